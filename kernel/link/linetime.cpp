/*
 * Turns byte counts into line time and supplies the steady clock that time is compared on.
 */
#include "kernel/link/linetime.h"

#include <chrono>

namespace PLineTime {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 ms(const P_SerialSettings& line, qint64 bytes)
{
    if (line.baudRate <= 0)
        return -1;
    const qint64 bits = 1 + (line.dataBits > 0 ? line.dataBits : 8) + (line.parity != 0 ? 1 : 0)
                        + (line.stopBits == 2 ? 2 : 1);
    // Adding baudRate - 1 rounds up: one 10-bit character at 9600 baud is (10000 + 9599) / 9600 =
    // 2 ms.
    return (qMax<qint64>(0, bytes) * bits * 1000 + line.baudRate - 1) / line.baudRate;
}

} // namespace PLineTime
