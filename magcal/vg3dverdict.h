#pragma once
// VG3D: how far the heading-offset fit's result can be trusted. Its last step fits C (Tm_c m + b)
// to the model field turned by the heading offset, with the reported heading, pitch and roll:
// the noise of that step's residuals (grown by their correlation along the run) moves its result
// through the inverse of its normal matrix, the offset's own part left out (the device never
// shows it); the halves of the run, each fitted in the whole's heading frame, are compared with
// the whole beyond that noise (partsBeyondNoise).
// From the selected samples of a range: heading, pitch and roll (degrees), magnetic vector (nT).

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

} // namespace magverdict
