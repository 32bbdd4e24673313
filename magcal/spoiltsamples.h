#pragma once
// Which samples of a run no field of the run can give: they are left out of every fit and every
// check of the run, wherever they stand in it (the first, the last), and counted.
// - a value that is not a number (the magnetometer's; pitch and roll; the heading where the fit
//   uses it);
// - all three axes exactly zero;
// - an axis whose raw word the device read at the end of its range (full scale), or, where no raw
//   word says so, that reads one value beyond the field's magnitude at its run's end in a quarter
//   of the run or more while the others move (a sensor swamped);
// - a sample far off the surface the rest of the run lies on (beyond kFarOff of the field's
//   magnitude: an axis driven to full scale, a spike), alone, or in a stretch the field comes
//   back from (a magnet passing by);
// - an axis stuck at one value: a stretch of samples repeating it while the rest of the run's
//   surface says it should have moved (off that surface beyond its noise), or, in a level turn,
//   while the other axes move and it leaves the line of its neighbours in time, or, at the very
//   end of a run through many attitudes (no neighbour after it), while it leaves the bend of the
//   samples before it and the other axes keep to theirs, moving; a device held still throughout
//   reads its field on a stuck axis;
// - a lone jump: a sample apart from the line of its neighbours in time; at a level turn's start,
//   its first two or three samples off the surface together, the field back after them;
// - VG3D: a heading the field contradicts by far (headingContradicted, told against the fit).
// The surface is the run's own, fitted to the samples not already left out: a level turn's
// levelled horizontal ellipse and the plane its vertical lies in (2D, 2D-2T), the ellipsoid of a run through many
// attitudes (3D, VG3D), the point of a device held still (a Zone 3D position).
// Assumes: a field that lasts two samples or more at the run's end is one the device keeps (a
// magnet set down beside it): it stays for the checks of the run's end. One sample alone cannot
// tell a magnet that stays from a reading gone wrong; it is left out, the last included. A device
// held still, values on a coarse grid, a slow device repeat values on the surface: no stretch of
// them is stuck; nor is any where the samples do not determine the surface (too few, all on a line). Magnetic vectors in nT, angles in degrees.

#include "magcal/magfitsteps.h"

#include <QList>

#include <cstdint>
#include <vector>

namespace magfit {

// The span a turn's samples take along one axis. Samples read while a magnet passed, or with an
// axis held at full scale, lie beyond the turn, apart from it by a gap no turn leaves between
// neighbouring values: among the outer tenth at each end, the values beyond the innermost gap
// wider than `gap` are left out, and always the most extreme one (a run may hold still for most
// of its samples and turn in a few, so no share of the run is left out as such). Values that are
// no numbers are not counted, nor those `skip` marks (where given).
struct Span
{
    double lo = 0.0, hi = 0.0;
};
Span turnSpan(const QList<double>& values, double gap, const std::vector<std::uint8_t>* skip = nullptr);

// How the samples of a run lie: a level turn, turned about the vertical (levelled with their
// angles); a run through many attitudes; a device held still.
enum class RunShape { LevelTurn, Tumble, Still };

// Why a sample was left out.
enum class Spoilt : std::uint8_t { None, NotNumber, Zero, FullScale, Far, Stuck, Contradicted };

// A sensor swamped with no raw word to say so: an axis at one value beyond the field's magnitude
// in this share of the run's samples or more (and kHeldAtEnd at least), the other axes moving
// (spoiltSamples).
constexpr double kSwamped = 0.25;
constexpr int kHeldAtEnd = 3;
// A share of the field's magnitude: a sample further off the run's surface is far; the samples
// about it further off than kBack are with it (a magnet passing comes and goes).
constexpr double kFarOff = 0.25;
constexpr double kBack = kFarOff / 4;
// ... and beyond this many standard deviations of the run's own distances from its surface.
constexpr double kOwnNoise = 3.0;
// Off the surface of a run through many attitudes, or of a device held still, a sample is far
// already beyond this many standard deviations of the run's distances from it, and kJumpOff.
constexpr double kJumpNoise = 20.0;
constexpr double kJumpOff = 0.05;
// A level turn's lone jump: apart from the line of its neighbours in time beyond this many of the
// run's own distances from theirs, and kLevelJumpOff of the field.
constexpr double kLevelJumpNoise = 6.0;
constexpr double kLevelJumpOff = 0.01;
// A lone jump's neighbours lie off their own lines by half as much: at least this share of it.
constexpr double kJumpSeen = 0.25;
// The first or last sample is a lone jump only where the next sample in lies off the line of the
// two beyond it by less than a third of the jump (a jump of that next sample shows at the end
// sample twice over): that distance, times kEndPair, is held against the jump as a neighbour's.
constexpr double kEndPair = 2.0;
// A stretch of repeated values is stuck where a sample of it lies off the surface beyond this many
// standard deviations of the run's own distances from it, and beyond kStuckOff of the field.
constexpr double kStuckNoise = 10.0;
constexpr double kStuckOff = 0.005;
// A level turn's stretch of repeated values is stuck, too, where it leaves the line of its
// neighbours in time beyond kStuckNoise of the axis's noise (and kStuckOff of the field) while
// another axis moves: over at most this many samples.
constexpr int kStuckLine = 10;
// The fewest samples on each side of a stretch that tell the curve the axis goes on along across
// it (a cubic, and a jump between the sides where the iron stepped).
constexpr int kStuckSide = 5;
// A stretch repeating one value at the very end of a run through many attitudes is stuck, too,
// where that many repeats in a row come by chance, as often as the axis repeats its value along
// the rest of the run, less than this often in the run's samples.
constexpr double kRepeatsUnlikely = 1e-3;

struct RunSamples
{
    const QList<double>& x;
    const QList<double>& y;
    const QList<double>& z;
    const QList<double>& pitch;
    const QList<double>& roll;
    const QList<double>* heading = nullptr;        // checked for numbers where given
    const QList<std::uint8_t>* fullScale = nullptr; // a raw word at the end of its range, per sample
};

struct SpoiltSamples
{
    std::vector<std::uint8_t> kind; // Spoilt, per sample of the run
    int count = 0;                  // left out

    bool out(qsizetype i) const
    {
        return i >= 0 && std::size_t(i) < kind.size() && kind[std::size_t(i)] != std::uint8_t(Spoilt::None);
    }
    // Left out for this reason.
    int counted(Spoilt why) const;
};

// `fieldT`: the field's magnitude (nT); where not known, the run's own scale is taken.
SpoiltSamples spoiltSamples(const RunSamples& run, RunShape shape, double fieldT);

// The grid an axis's values lie on (a coarse sensor's step, nT): the smallest step between its
// distinct values, where at least kGridShare of the steps between neighbouring distinct values
// are whole multiples of it among kGridValues distinct values or more; 0 where they lie on none.
// Samples `skip` marks are not counted.
constexpr std::size_t kGridValues = 8;
constexpr double kGridShare = 0.95;
double gridStep(const QList<double>& values, const std::vector<std::uint8_t>& skip);

// VG3D: a heading the field contradicts by far. The fit's corrected field C (T m + b), turned into
// east-north-up with the reported heading, pitch and roll, points beyond kContradicted (radians)
// from the horizontal of the model field g the fit turned: no field gives that sample. A heading
// source that reverses (a GNSS course at low speed reads 180 degrees off for a few seconds) gives
// such samples; a result any field gives keeps every good sample within a few degrees, and iron
// strong enough to turn the heading by a right angle leaves nothing to calibrate.
constexpr double kContradicted = 1.5707963267948966;
bool headingContradicted(const Mat3& T, const Vec3& b, const Vec3& g, double heading, double pitch, double roll,
                         const Vec3& m);

} // namespace magfit
