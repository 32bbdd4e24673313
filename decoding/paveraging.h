#pragma once

// Averaging of sample records. The mean record of a list of samples follows per-field rules
// that depend on the output data format: flags and status bits are ORed, counters and
// times taken from the newest sample, angles averaged across the 0/360 (heading) or the
// +-180 (roll) seam, raw counts averaged as truncated integers, and every field that no rule
// names for the format is zero in the mean record.

#include "decoding/pdatarecord.h"

#include <QList>

// The mean record of `samples` (oldest first) under the rules of `outputDataFormat`. An empty
// list gives the all-zero record.
P_Data meanOfSamples(const QList<P_Data> &samples, quint8 outputDataFormat);
