#pragma once
// Output data format 0 streams of the simulated device along a trajectory the test chooses:
// each unit carries the attitude in hundredths of a degree and the magnetometer words the test
// computed from its own field and sensor model. The status word's seven parts cycle (part index
// = unit index mod 7, temperature words zero); a unit may carry a unit status word of its own.

#include "simdevice.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace sim {

struct FullOutputSample
{
    quint16 heading = 0; // 0.01 degree
    qint16 pitch = 0;    // 0.01 degree
    qint16 roll = 0;     // 0.01 degree
    qint16 mag[3] = {0, 0, 0};
    quint16 usw = 0;
};

// One 42-byte format-0 package (data code 0x80) of the sample; `part` is the status-word part
// index (0..6) the package carries.
QByteArray fullOutputPackage(const FullOutputSample& sample, int part);

// The stream after format 0's start command: the initial-alignment package with rate byte
// `periodHz`, then the samples in turn, cycling, at rateHz.
SimStream fullOutputStream(const QList<FullOutputSample>& samples, int periodHz, double rateHz);

} // namespace sim
