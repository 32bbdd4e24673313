/*
 * Turns checking points into nominal angles, and reference codes into table corrections. A code is
 * split into mode, tilter and position; the position is limited to what the tilter has, added to
 * the tilter's first index, and the result picks one column of the three-row table. The functions
 * keep no state, and apart from ResetCheckingPoints, which fills the caller's array, they only
 * return values. Unknown tilters give neutral results: no positions, index -1 and a zero
 * misalignment.
 */
#include "plugins/accuracy/tilter.h"

namespace accuracy {

// The first and third rows have 13 points and are filled up with 999; the pitch row uses all 15,
// with 80, 100, 260 and 280 in place of 90 and 270.
const qint16 kDefaultCheckingPoints[kTestedAngles][kCheckingPoints] = {
    {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360, 999, 999},
    {0, 30, 60, 80, 100, 120, 150, 180, 210, 240, 260, 280, 300, 330, 360},
    {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360, 999, 999},
};

// The 999 fillers are copied too, so a reader of the array must skip them before asking for
// nominal angles.
void ResetCheckingPoints(float (&points)[kTestedAngles][kCheckingPoints])
{
    for (int t = 0; t < kTestedAngles; ++t)
        for (int i = 0; i < kCheckingPoints; ++i)
            points[t][i] = float(kDefaultCheckingPoints[t][i]);
}

float NominalHeading(float a)
{
    return a;
}

// The angle rises to 90, falls through 0 at 180 to -90 at 270, and rises back to 0 at 360: 120
// gives 60, 240 gives -60 and 300 gives -60. The branches meet without a jump at 90 and 270.
float NominalPitch(float a)
{
    if (a < 0)
        return 0;
    if (a <= 90)
        return a;
    if (a <= 270)
        return 180 - a;
    return a - 360;
}

// 180 stays 180, while 210 becomes -150.
float NominalRoll(float a)
{
    return a <= 180 ? a : a - 360;
}

TNominalAngles NominalAngles(int progSetPoint, float a)
{
    TNominalAngles n;
    switch (progSetPoint) {
    case TestHeading:
        n.heading = NominalHeading(a);
        break;
    case TestPitch:
        n.pitch = NominalPitch(a);
        // Point 120 thus gives pitch 60 with roll 180, which tells it from point 60, with the same
        // pitch and roll 0.
        n.roll = (a > 90 && a < 270) ? 180.0f : 0.0f;
        break;
    case TestRoll:
        n.roll = NominalRoll(a);
        break;
    default:
        break;
    }
    return n;
}

qint32 EncodeReference(int mode, int tilter, int position)
{
    // The sum is formed in 64 bits so that it cannot overflow before the narrowing. The parts are
    // not range-checked: position 100 of tilter 1 in mode 1 gives 10200, which reads back as
    // tilter 2, position 0.
    return qint32(qint64(mode) * 10000 + qint64(tilter) * 100 + position);
}

qint32 EncodeReference(const TReference& reference)
{
    return EncodeReference(reference.mode, reference.tilter, reference.position);
}

namespace {

// Division rounded toward minus infinity, so that every code splits back into the same sum.
qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division drops the fraction toward zero, so an inexact quotient of operands with
    // different signs is lowered by one: -1 by 100 gives -1, not 0.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

TReference DecodeReference(qint32 code)
{
    TReference r;
    const qint64 c = code;
    const qint64 mode = floorDiv(c, 10000);
    const qint64 tilter = floorDiv(c - mode * 10000, 100);
    r.mode = int(mode);
    r.tilter = int(tilter);
    r.position = int(c - mode * 10000 - tilter * 100);
    return r;
}

// psi, then teta, then gamma of every entry, tilter after tilter (1, 5, 6, 7, 8, 9, 10, 11).
const float kTilterTable[3][kTilterEntries] = {
    {0.04f,   0.082f,  0.029f,  0.038f,                                              // 1
     -0.023f, 0.061f,  0.091f,  0.105f,                                              // 5
     0.063f,  0.046f,  0.044f,  0.062f,  0.041f,  0.049f,  -0.115f, 0.061f,  0.063f, // 6
     -0.026f, -0.007f, 0.006f,  0.034f,  0.042f,  -0.004f, 0.066f,  0.068f,  0.037f, // 7
     0.046f,  -0.017f, 0.054f,  -0.039f, -0.032f, 0.0f,    -0.035f, -0.032f, -0.006f, // 8
     0.0f,    0.0f,    180.0f,  180.0f,                                              // 9
     -0.041f, -0.045f, -0.073f, -0.065f, -0.018f, -0.08f,  -0.076f, -0.044f, -0.006f,
     0.006f,  -0.003f, -0.001f,                                                      // 10
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.0f},                                                                          // 11
    {0.012f,  -0.01f,  -0.01f,  0.009f,                                              // 1
     -0.004f, 0.002f,  -0.007f, 0.022f,                                              // 5
     0.002f,  0.005f,  -0.005f, 0.012f,  -0.054f, -0.02f,  -0.003f, 0.007f,  0.002f, // 6
     0.015f,  0.022f,  0.035f,  0.014f,  0.016f,  0.024f,  0.021f,  0.015f,  -0.006f, // 7
     -0.005f, 0.009f,  0.021f,  -0.017f, -0.012f, -0.004f, -0.015f, -0.013f, -0.01f, // 8
     0.0f,    0.0f,    0.0f,    0.0f,                                                // 9
     0.015f,  0.029f,  0.021f,  0.011f,  0.023f,  0.022f,  0.018f,  0.003f,  0.028f,
     0.04f,   0.022f,  0.023f,                                                       // 10
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.0f},                                                                          // 11
    {0.046f,  0.01f,   0.03f,   0.018f,                                              // 1
     0.159f,  0.144f,  0.082f,  0.041f,                                              // 5
     0.017f,  -0.008f, -0.057f, 0.018f,  0.019f,  -0.053f, 0.008f,  0.023f,  0.027f, // 6
     0.057f,  0.005f,  0.022f,  0.037f,  0.027f,  0.047f,  0.024f,  0.051f,  0.05f,  // 7
     0.052f,  0.032f,  0.012f,  -0.005f, 0.002f,  -0.003f, -0.006f, 0.005f,  0.001f, // 8
     0.0f,    0.0f,    0.0f,    0.0f,                                                // 9
     0.012f,  -0.241f, 0.012f,  0.012f,  -0.019f, 0.025f,  0.022f,  0.063f,  -0.006f,
     0.014f,  0.059f,  0.039f,                                                       // 10
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.0f},                                                                          // 11
};

namespace {

// Where a tilter's run of table columns starts and how long it is. The number of positions counts
// even without table entries, since it also limits the position in a code.
struct TTilter
{
    int firstIndex; // -1: no table entries
    int positions;
};

constexpr TTilter kTilters_[kTilters] = {
    {0, 4}, {-1, 1}, {-1, 1}, {-1, 4}, {4, 4}, {8, 9}, {17, 9}, {26, 9}, {35, 4}, {39, 12}, {51, 16},
};

// Checked at compile time: runs must join without gap or overlap and end at kTilterEntries. Tilter
// 6 starts at 8 with 9 positions, so tilter 7 must start at 17. Tilters without entries take up no
// columns and are passed over.
constexpr bool tilterTableFits()
{
    int next = 0;
    for (const TTilter& t : kTilters_) {
        if (t.firstIndex < 0)
            continue;
        if (t.firstIndex != next)
            return false;
        next += t.positions;
    }
    return next == kTilterEntries;
}
static_assert(tilterTableFits(), "every tilter's entries follow the previous tilter's");

} // namespace

int TilterPositions(int tilter)
{
    if (tilter < 1 || tilter > kTilters)
        return 0;
    return kTilters_[tilter - 1].positions;
}

int TilterFirstIndex(int tilter)
{
    if (tilter < 1 || tilter > kTilters)
        return -1;
    return kTilters_[tilter - 1].firstIndex;
}

// For an unknown tilter the maximum is 0, so every position becomes 1.
int LimitTilterPosition(int tilter, int position)
{
    return (position < 1 || position > TilterPositions(tilter)) ? 1 : position;
}

// Positions count from 1 and indices from 0: tilter 7, position 3 gives 17 + 3 - 1 = 19, and its
// position 12, being out of range, gives 17.
int TilterEntryIndex(int tilter, int position)
{
    const int first = TilterFirstIndex(tilter);
    if (first < 0)
        return -1;
    return first + LimitTilterPosition(tilter, position) - 1;
}

TMisalignment TilterMisalignment(int tilter, int position)
{
    TMisalignment m;
    const int index = TilterEntryIndex(tilter, position);
    if (index < 0)
        return m;
    m.psi = kTilterTable[0][index];
    m.teta = kTilterTable[1][index];
    m.gamma = kTilterTable[2][index];
    return m;
}

// 20609 moved to tilter 10 becomes 21009; moved to tilter 5, which has 4 positions, it becomes
// 20501. The new tilter number itself is encoded as given.
qint32 MoveToTilter(qint32 code, int tilter)
{
    const TReference r = DecodeReference(code);
    return EncodeReference(r.mode, tilter, LimitTilterPosition(tilter, r.position));
}

} // namespace accuracy
