#pragma once
// What the accuracy tests share: the device's parameter memory with the fields the plug-in reads,
// shortened waits, and the error boxes and port list taken over by the test.

#include "plugins/accuracy/state.h"
#include "plugins/devicelib/timings.h"
#include "tests/support/threadsanitizer.h"

#include <QByteArray>
#include <QStringList>

#include <cstring>

namespace fixture {

struct Memory
{
    quint16 period = 100;
    quint16 ptnv = 0;
    quint8 blockType = 0;
    QByteArray idn;        // up to 8 characters
    QByteArray deviceName; // up to 8 characters
};

inline QByteArray paramMemory(const Memory& m)
{
    QByteArray bytes(2048, '\0');
    std::memcpy(bytes.data() + 18, &m.period, 2);
    std::memcpy(bytes.data() + 20, &m.ptnv, 2);
    bytes[966] = char(m.blockType);
    std::memcpy(bytes.data() + 2040, m.idn.constData(), std::size_t(qMin<qsizetype>(8, m.idn.size())));
    std::memcpy(bytes.data() + 610, m.deviceName.constData(), std::size_t(qMin<qsizetype>(8, m.deviceName.size())));
    return bytes;
}

// How long a test waits for a condition (samples arrived, a run ended): only a failing test
// waits it out, so it can be far above what a loaded two-core machine needs.
constexpr int ConditionWaitMs = 60000 * threadsanitizer::SlowerBy;

// Shorter than the device's, yet far above what a loaded two-core machine needs for a reply: a
// test that runs a wait out (a silent device) pays it, every other test only waits for what
// arrives. `slower` stretches the waits that judge a device by the time it takes, for a machine
// that runs the program that much slower.
inline void shortWaits(int slower = 1)
{
    devicelib::Timings() = devicelib::TTimings{};
    devicelib::Timings().ReplyWaitFastMs = quint32(3000 * slower);
    devicelib::Timings().ReplyWaitSlowMs = quint32(3000 * slower);
    devicelib::Timings().LongReplyWaitMs = quint32(3000 * slower);
    devicelib::Timings().AlignMarginRunS = quint32(3 * slower);
    devicelib::Timings().Attempts = 2;
    devicelib::Timings().StopRepeatPauseMs = 5;
    devicelib::Timings().CommandPauseMs = 5;
    devicelib::Timings().CoilCommandPauseMs = 20;
    devicelib::Timings().SoundAfterCueMs = 50;
    // A streaming device is taken as silent only after far more than a loaded machine delays a
    // frame.
    devicelib::Timings().SilenceMinMs = quint32(1500 * slower);
}

// Error boxes land in a list; the port list is the one given.
struct Boxes
{
    QStringList texts;
    Boxes()
    {
        accuracy::SetErrorBoxSink([this](const QString& text) { texts.append(text); });
    }
    ~Boxes() { accuracy::SetErrorBoxSink({}); }
};

struct Ports
{
    explicit Ports(const QStringList& ports)
    {
        accuracy::SetPortListSource([ports](const QString&) { return ports; });
    }
    ~Ports() { accuracy::SetPortListSource({}); }
};

} // namespace fixture
