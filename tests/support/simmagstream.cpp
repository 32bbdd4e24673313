#include "simmagstream.h"

#include "simpacker.h"

namespace sim {

namespace {
void put16(QByteArray& b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
} // namespace

QByteArray fullOutputPackage(const FullOutputSample& s, int part)
{
    // Attitude, gyro, accelerometer and magnetometer words, shock, shot, status word, supply
    // word, multiplexed status part.
    QByteArray payload(34, '\0');
    put16(payload, 0, s.heading);
    put16(payload, 2, quint16(s.pitch));
    put16(payload, 4, quint16(s.roll));
    put16(payload, 16, 1000); // accelerometer Z: about one g, not read by the calibration
    for (int i = 0; i < 3; ++i)
        put16(payload, 18 + 2 * i, quint16(s.mag[i]));
    put16(payload, 28, s.usw);
    put16(payload, 30, 1000);
    put16(payload, 32, quint16(part & 7));
    return pack(1, 0x80, payload);
}

SimStream fullOutputStream(const QList<FullOutputSample>& samples, int periodHz, double rateHz)
{
    SimStream st;
    st.first = begsetPackage(quint8(periodHz >= 1 && periodHz <= 255 ? periodHz : 0));
    for (qsizetype i = 0; i < samples.size(); ++i)
        st.units.append(fullOutputPackage(samples[i], int(i % 7)));
    st.rateHz = rateHz;
    return st;
}

} // namespace sim
