#pragma once
// Checking points of the angle test, the nominal attitude each point stands for, and the
// reference of a device: a code naming how its attitude is corrected, with the built-in table of
// calibrated tilter misalignments.

#include <QtGlobal>

namespace accuracy {

// The tested angle (the window's ProgSetPoint).
enum TTestedAngle : int { TestHeading = 1, TestPitch = 2, TestRoll = 3 };

constexpr int kTestedAngles = 3;
constexpr int kCheckingPoints = 15;
// A checking point not in use.
constexpr int kUnusedPoint = 999;

// The built-in checking points per tested angle (index ProgSetPoint - 1), degrees.
extern const qint16 kDefaultCheckingPoints[kTestedAngles][kCheckingPoints];
// BasicAccurAngles from the built-in points.
void ResetCheckingPoints(float (&points)[kTestedAngles][kCheckingPoints]);

// Nominal angles of tilter angle a (degrees).
float NominalHeading(float a);
// a for 0..90, 180 - a up to 270, a - 360 above; a below 0 gives 0.
float NominalPitch(float a);
// a up to 180, a - 360 above.
float NominalRoll(float a);

struct TNominalAngles
{
    float heading = 0;
    float pitch = 0;
    float roll = 0;
};
// The nominal heading, pitch and roll of point a in a test (rows 0..2 of a position before it is
// measured): only the tested angle's own value, except that a pitch point between 90 and 270
// (exclusive) holds the device upside down, roll 180. An unknown test gives zeros.
TNominalAngles NominalAngles(int progSetPoint, float a);

// Reference modes.
enum TReferenceMode : int { ReferenceNone = 1, ReferenceAuto = 2, ReferenceManual = 3 };
constexpr qint32 kDefaultReference = 10101;

struct TReference
{
    int mode = ReferenceNone;
    int tilter = 1;
    int position = 1;
};
// mode * 10000 + tilter * 100 + position.
qint32 EncodeReference(int mode, int tilter, int position);
qint32 EncodeReference(const TReference& reference);
// The code split back (floored divisions).
TReference DecodeReference(qint32 code);

// The tilters 1..11 and their table of misalignments: three rows (psi, teta, gamma) of 67
// values, degrees.
constexpr int kTilters = 11;
constexpr int kTilterEntries = 67;
extern const float kTilterTable[3][kTilterEntries];

// Positions of a tilter (the maximum of its position control); 0 for a tilter outside 1..11.
int TilterPositions(int tilter);
// First table index of a tilter; -1 for tilters without entries (2, 3, 4) and outside 1..11.
int TilterFirstIndex(int tilter);
// A position outside 1..TilterPositions(tilter) becomes 1.
int LimitTilterPosition(int tilter, int position);
// Table index of (tilter, position) with the position limited; -1 when the tilter has no entries.
int TilterEntryIndex(int tilter, int position);

struct TMisalignment
{
    float psi = 0;
    float teta = 0;
    float gamma = 0;
};
// The calibrated misalignment of (tilter, position), position limited; zeros without entries.
TMisalignment TilterMisalignment(int tilter, int position);

// A code moved to another tilter: mode kept, position limited to the new tilter's positions.
qint32 MoveToTilter(qint32 code, int tilter);

} // namespace accuracy
