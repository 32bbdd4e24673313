#include "plugins/embedded/outputleft.h"

#include "kernel/link/framesearch.h"
#include "kernel/link/protocol.h"
#include "plugins/devicelib/timings.h"
#include "plugins/embedded/state.h"
#include "plugins/embedded/texts.h"

#include <QElapsedTimer>
#include <QMutexLocker>

namespace embedded {

using devicelib::Timings;

namespace {

qint64 steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// The milliseconds n bytes take on the line (10 bits a byte).
qint64 lineMs(qint64 n, quint32 rate)
{
    return rate > 0 ? n * 10000 / qint64(rate) : 0;
}

// When the rest may still be coming at the slowest pace a read of the frame follows, with the
// pauses a long reply wait allows: beyond it, nothing that comes is part of it.
qint64 latestEnd(const TOutputLeft& note)
{
    return note.AtMs + Timings().LongReplyWaitMs + qint64(qMax(1u, Timings().RawFramePace)) * lineMs(note.BytesLeft, note.Rate);
}

bool standsFor(const TOutputLeft& note, const QString& port, quint32 rate)
{
    return !note.Port.isEmpty() && note.Port == port && note.Rate == rate && steadyMs() < latestEnd(note);
}

} // namespace

void NoteOutputLeft(const QString& port, quint32 rate, qint64 bytesLeft)
{
    QMutexLocker lock(&StateLock());
    TOutputLeft& note = State().OutputLeft;
    note = TOutputLeft{};
    if (port.isEmpty() || rate == 0 || bytesLeft <= 0)
        return;
    note.Port = port;
    note.Rate = rate;
    note.BytesLeft = bytesLeft;
    note.AtMs = steadyMs();
}

bool OutputLeftPending(const QString& port, quint32 rate)
{
    QMutexLocker lock(&StateLock());
    return standsFor(State().OutputLeft, port, rate);
}

bool OutputLeftFor(const QString& port, quint32 rate, qint64* bytesLeft, qint64* withinMs)
{
    QMutexLocker lock(&StateLock());
    const TOutputLeft& note = State().OutputLeft;
    if (!standsFor(note, port, rate))
        return false;
    if (bytesLeft)
        *bytesLeft = note.BytesLeft;
    if (withinMs)
        *withinMs = latestEnd(note) - steadyMs();
    return true;
}

TOutputEnd AwaitOutputEnd(devicelib::TTrevantCOM& com, const std::function<bool()>& leave)
{
    TOutputLeft note;
    TButtonStates buttons;
    QString status;
    qint32 position = 0;
    qint32 max = 0;
    {
        QMutexLocker lock(&StateLock());
        TSharedState& s = State();
        if (!standsFor(s.OutputLeft, com.PortName(), com.Rate())) {
            // A note of another port stands for that port; one whose time has passed goes.
            if (s.OutputLeft.Port == com.PortName())
                s.OutputLeft = TOutputLeft{};
            return TOutputEnd::Quiet;
        }
        note = s.OutputLeft;
        buttons = s.ButtonStates;
        status = s.StatusText;
        position = s.ProgressPosition;
        max = s.ProgressMax;
    }
    SetButtons({BtnExit});
    SetStatusText(OutputLeftWaitingText());
    const qint32 shownMax = qint32(qMin<qint64>(note.BytesLeft, 0x7fffffff));
    const qint64 openedAt = steadyMs();
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    // The most the line can have carried while no port listened (and what was on its way as the
    // read was left): gone unheard. Only seen bytes and this can tell that the rest has come; a
    // device that pauses longer than the short quiet before that is still sending it.
    const qint64 passedUnheard = (qMax<qint64>(0, openedAt - note.AtMs) + slice) * qint64(note.Rate) / 10000;
    SetProgress(qint32(qMin<qint64>(passedUnheard, shownMax)), shownMax);
    const qint64 latest = latestEnd(note);
    qint64 seen = 0;
    qint64 heardAt = openedAt;
    TOutputEnd end = TOutputEnd::Quiet;
    // The bytes dropped that may still begin a unit of the device's own output.
    QByteArray looked;
    static const PFrameSearch::Rule anyPackage{PProtocol::TypeData, 0, quint32(PProtocol::LongestDevicePackage)};
    for (;;) {
        if (leave && leave()) {
            end = TOutputEnd::Left;
            break;
        }
        if (com.LineLost()) {
            end = TOutputEnd::LineLost;
            break;
        }
        const qint64 dropped = com.Discard(quint32(slice), &looked);
        const qint64 now = steadyMs();
        if (dropped > 0) {
            seen += dropped;
            heardAt = now;
            // A package with a right sum, a sentence with its sum, a TSS1 record: the device sends
            // its own output (it was reset, or its frame has ended) and sends the frame no more.
            const PFrameSearch::Checked found = PFrameSearch::findChecked(
                reinterpret_cast<const quint8*>(looked.constData()), looked.size(), anyPackage, true);
            if (found.at >= 0)
                break;
            looked.remove(0, found.keepFrom);
        }
        SetProgressPosition(qint32(qMin<qint64>(passedUnheard + seen, shownMax)));
        const qint64 quiet = now - heardAt;
        const bool mayHaveEnded = passedUnheard + seen >= note.BytesLeft;
        if (seen >= note.BytesLeft || (quiet >= qint64(Timings().OutputQuietMs) && mayHaveEnded)
            || quiet >= qint64(Timings().LongReplyWaitMs) || now >= latest)
            break;
    }
    if (end != TOutputEnd::Quiet)
        return end;
    {
        QMutexLocker lock(&StateLock());
        TSharedState& s = State();
        s.OutputLeft = TOutputLeft{};
        s.StatusText = status;
        s.ProgressPosition = position;
        s.ProgressMax = max;
    }
    SetButtonStates(buttons);
    return TOutputEnd::Quiet;
}

} // namespace embedded
