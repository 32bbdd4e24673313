#pragma once
// Zone 3D's positions: the heading error to expect inside the zone the positions span, and each
// position's typed reference checked by the others.
// From each position's mean vector and attitude (the fit measured = P (expected, 10000), one
// least-squares problem per measured axis), the scatter of each position's samples, and the
// references typed (a reference and a bias a position). The noise: the residuals of the three axes
// pooled, or each position's means' scatter where it is larger (a few positions more than four
// leave few residuals); the references carry an uncertainty of their own as large as the
// residuals show, and no smaller than a reference set up by hand is off. A reference is checked by the others where it is left free: apart beyond
// Student's t of what the others' noise lets it be (few degrees of freedom), it is named; what
// goes beyond three standard deviations of that noise counts in the prediction, and where that
// alone refuses the result, the position least checked is the one to set up a partner for; where
// the noise refuses it, the attitude of the zone it leaves least determined.
// Positions are set up one by one: their noise is not correlated along a run.

#include "magcal/headingnoise.h"
#include "magcal/lsqsolver.h"

#include <QList>

#include <array>
#include <functional>
#include <vector>

namespace magverdict {

struct ZonePositions
{
    QList<double> references; // each position's true azimuth typed (the reference and its bias, degrees)
    QList<double> pitch, roll; // each position's mean pitch and roll (degrees)
    // Every position's samples in turn, `blocks` of them a position: pitch, roll (degrees) and the
    // magnetic vector (nT); `samplesTold`: the blocks tell every sample's position.
    std::array<QList<double>, 5> samples;
    QList<int> blocks;
    bool samplesTold = false;
    Mat3 alignment{}; // the object frame from the sensor's
    double declination = 0.0; // degrees
    Vec3 field{}; // east, north, up (nT)
    double fieldT = 0.0;
    double samplePeriod = 0.0; // seconds from one sample to the next (0: not known)
    // When each position's first and last sample were taken (seconds on one steady clock; empty
    // where not known): how far apart the positions were set up.
    QList<std::array<double, 2>> taken;
    // The field position k's sensor should measure at a reference azimuth, and the rows of every
    // position's least squares for given references (the fit's steps, run again).
    std::function<Vec3(double reference, qsizetype k)> expected;
    std::function<std::array<magfit::LeastSquares, 3>(const QList<double>& references)> systems;
};

struct ZoneVerdict
{
    double predicted = 0.0; // the heading error to expect (degrees; infinite where not known)
    // The error the positions' noise alone makes, before what the others cannot check of each
    // reference was added.
    double checked = 0.0;
    bool positionsChecked = false; // each reference was checked by the others (more than four, their noise known)
    qsizetype disagreeing = -1; // the position the others put apart beyond their noise
    qsizetype leastChecked = -1; // the position whose reference the others check least
    // Where in the zone the heading is least determined: the attitude (its heading magnetic) the
    // positions' noise, and what the others leave unchecked, reach most; a position set up there
    // does the most. Not known without a result whose headings can be told.
    bool leastDeterminedKnown = false;
    Attitude leastDetermined{};
};

ZoneVerdict zoneVerdict(const ZonePositions& in);

// Whether the magnetometers' offset drifted while the positions were taken (a device still warming):
// each position's samples (a device held still) move along a line in time, the same in every
// position whatever its attitude (the offset moves in the sensor, the field turns with the
// attitude). The common slope of the positions' lines, weighted by each line's noise, beyond a
// chi-square of three terms at one in a thousand (kDriftSeen); needs the samples told apart.
// What a drift seen does to the result: each position's mean moved to the offset at the end of
// the last as the slope carries it, at the times the positions were taken (where they are not
// known, their samples back to back: the least time they took), the zone fitted again, the largest
// heading change inside the zone; only where the slope is told well enough for a warming drift to
// show.
struct ZoneDrift
{
    bool seen = false;
    bool likely = false; // beyond a chi-square of three terms at one in twenty
    bool told = false; // the slope told well enough for a warming drift to show
    double statistic = 0.0;
    Vec3 slope{}; // the offset's common slope (nT a sample, the sensor's axes)
    double effect = 0.0; // the largest heading change it makes inside the zone, seen and told (degrees)
    double pointSeconds = 0.0; // the positions' samples, seconds a position on average (told only)
    bool timed = false; // the effect is at the times the positions were taken
};
ZoneDrift zoneDrift(const ZonePositions& in);

} // namespace magverdict
