#pragma once
// VG3D: how far the heading-offset fit's result can be trusted. Its last step fits C (Tm_c m + b)
// to the model field turned by the heading offset, with the reported heading, pitch and roll:
// the noise of that step's residuals (grown by their correlation along the run) moves its result
// through the inverse of its normal matrix, the offset's own part left out (the device never
// shows it); the halves of the run, each fitted in the whole's heading frame, are compared with
// the whole beyond that noise (partsBeyondNoise); a step along the run and an offset drifting
// through it, which the halves tell only in part, are held against the result as the iron the
// device keeps (stepKeptBeyondNoise, driftKeptBeyondNoise).
// From the selected samples of a range: heading, pitch and roll (degrees), magnetic vector (nT).

#include "magcal/ellipsoidparts.h"
#include "magcal/headingnoise.h"
#include "magcal/magfitsteps.h"

#include <QList>

namespace magverdict {

// The selected samples the fit took.
struct SelectedSamples
{
    const QList<double>& heading;
    const QList<double>& pitch;
    const QList<double>& roll;
    const QList<double>& x;
    const QList<double>& y;
    const QList<double>& z;
};

// A heading-offset fit over the selected samples from `from` up to `to`, with how its noise moves
// it; `wholePsi`: the heading offset of the whole run's fit, whose frame the result is turned to.
PartFit headingOffsetPart(const magfit::HeadingOffsetFit& fit, double wholePsi, const SelectedSamples& s,
                          qsizetype from, qsizetype to);

// An offset drifting along the run (the magnetometers warming; `drift` as offsetDrift finds it about
// the result T (m - h)): the fit of the whole run lands on the offset of its middle, while the
// device keeps the one of its end, half the drift beyond it. The result held against that offset,
// what it goes beyond kBeyondNoise times the drift's noise there (heading variance per served
// attitude of `probe`); none where no drift is seen.
std::vector<double> driftKeptBeyondNoise(const HeadingProbe& probe, const Mat3& T, const Vec3& h, const OffsetDrift& drift);

// A step of the iron along the run that stays (a magnet set down, a door shut): the fit of the
// whole run lands between the iron before it and the iron after it, while the device keeps the
// one after. The result held against the offset the samples of m from `from` on ask for
// (tailOffset: their corrected module the field's, their levelled vertical the whole's), what it
// goes beyond kBeyondNoise times that offset's noise, no more than the later half of them shows
// (the change stays); none where they put it nowhere beyond their noise. (A step late in the run
// moves neither half far enough to be told, nor comes late enough for the scan of the run's end.)
std::vector<double> stepKeptBeyondNoise(const HeadingProbe& probe, const Mat3& T, const Vec3& h, const QList<Sample>& m,
                                        double fieldT, int from);

} // namespace magverdict
