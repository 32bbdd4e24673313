#include "plugins/devicelib/trevantcom.h"

#include "plugins/devicelib/timings.h"

#include "kernel/link/framesearch.h"
#include "kernel/link/protocol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace devicelib {

namespace {

constexpr qint64 MaxReadPerPass = 65536;

// A device that is gone (adapter unplugged, far end closed) makes every read fail at once.
bool lineLost(const QSerialPort& port)
{
    return port.error() == QSerialPort::ResourceError || port.error() == QSerialPort::ReadError;
}

} // namespace

// Runs of digits compare by their value, everything else character by character.
bool PortNameLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not count for the value.
            qsizetype si = i;
            qsizetype sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            const QStringView da = QStringView(a).mid(si, ei - si);
            const QStringView db = QStringView(b).mid(sj, ej - sj);
            if (da.size() != db.size())
                return da.size() < db.size();
            const int c = da.compare(db);
            if (c != 0)
                return c < 0;
            if (ei - i != ej - j)
                return ei - i < ej - j;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

namespace {

bool isCharacterDevice(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace

TTrevantCOM::TTrevantCOM(const QString& Port, quint32 Rate, bool IsOverlapped, QThread* Parent)
    : FPortName(Port)
    , FRate(Rate)
    , FWaitTime(Rate < Timings().FastRate ? Timings().ReplyWaitSlowMs : Timings().ReplyWaitFastMs)
    , FParentThread(Parent)
    , FOverlapped(IsOverlapped)
{
    FCom = InitCom(Port, Rate, IsOverlapped);
    FOpened = FCom != nullptr;
}

TTrevantCOM::~TTrevantCOM()
{
    if (FCom && FCom->isOpen())
        FCom->close();
}

std::unique_ptr<QSerialPort> TTrevantCOM::InitCom(const QString& Port, quint32 Baud, bool IsOverlapped)
{
    if (Port.isEmpty() || Baud == 0 || Baud > quint32(std::numeric_limits<qint32>::max()))
        return nullptr;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(Port);
    // Qt sets rates without a name of their own (14400) through the driver's custom speed.
    const bool configured = port->setBaudRate(qint32(Baud), QSerialPort::AllDirections)
        && port->setDataBits(QSerialPort::Data8) && port->setParity(QSerialPort::NoParity)
        && port->setStopBits(QSerialPort::OneStop) && port->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured || !port->open(QIODevice::ReadWrite))
        return nullptr;
    if (IsOverlapped && !port->clear(QSerialPort::AllDirections)) {
        port->close();
        return nullptr;
    }
    return port;
}

bool TTrevantCOM::lost()
{
    if (!FLost && FCom && (!FCom->isOpen() || lineLost(*FCom)))
        FLost = true;
    return FLost;
}

bool TTrevantCOM::stopRequested(bool canCheckTerminated) const
{
    return canCheckTerminated && FParentThread && FParentThread->isInterruptionRequested();
}

// Takes what the driver holds into the port's queue without waiting.
bool TTrevantCOM::pollQueued()
{
    if (!FCom)
        return false;
    FCom->waitForReadyRead(0);
    if (FCom->error() == QSerialPort::TimeoutError)
        FCom->clearError();
    return FCom->bytesAvailable() > 0;
}

bool TTrevantCOM::waitForByte(qint64 ms, bool canCheckTerminated, bool* stopped)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    for (;;) {
        if (FCom->bytesAvailable() > 0)
            return true;
        if (stopRequested(canCheckTerminated)) {
            *stopped = true;
            return false;
        }
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || lost())
            return false;
        FCom->waitForReadyRead(int(qMin(left, slice)));
        if (FCom->error() == QSerialPort::TimeoutError)
            FCom->clearError();
    }
}

bool TTrevantCOM::write(const char* data, qint64 length)
{
    if (!FOpened || lost())
        return false;
    if (length == 0)
        return true;
    if (FCom->write(data, length) != length)
        return false;
    QElapsedTimer clock;
    clock.start();
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    while (FCom->bytesToWrite() > 0) {
        const qint64 left = qint64(FWaitTime) - clock.elapsed();
        if (left <= 0 || lost())
            return false;
        if (!FCom->waitForBytesWritten(int(qMin(left, slice)))) {
            if (lost() || (FCom->error() != QSerialPort::TimeoutError && FCom->error() != QSerialPort::NoError))
                return false;
            FCom->clearError();
        }
    }
    return true;
}

bool TTrevantCOM::SendByte(quint8 FByte)
{
    const char c = char(FByte);
    return write(&c, 1);
}

bool TTrevantCOM::SendBuf(const void* PBuf, quint32 Len)
{
    if (Len > 0 && !PBuf)
        return false;
    return write(static_cast<const char*>(PBuf), qint64(Len));
}

QByteArray TTrevantCOM::CommandPackage(quint8 Cmd)
{
    QByteArray p(9, '\0');
    p[0] = char(0xAA);
    p[1] = char(0x55);
    p[2] = 0;
    p[3] = 0;
    p[4] = 7;
    p[5] = 0;
    p[6] = char(Cmd);
    const quint16 sum = GetCheckSum(p.constData(), 2, 6);
    p[7] = char(sum & 0xFF);
    p[8] = char(sum >> 8);
    return p;
}

void TTrevantCOM::holdAllQueued()
{
    while (FOpened && !lost() && holdQueued() == MaxReadPerPass) {
    }
}

void TTrevantCOM::noteSent(quint16 echo, bool awaited)
{
    if (awaited) {
        holdAllQueued();
        FSentAt = FReceived;
    }
    if (FSentCount == int(FSent.size())) {
        std::move(FSent.begin() + 1, FSent.end(), FSent.begin());
        --FSentCount;
    }
    FSent[std::size_t(FSentCount++)] = echo;
}

bool TTrevantCOM::wasSent(quint16 echo) const
{
    return std::find(FSent.begin(), FSent.begin() + FSentCount, echo) != FSent.begin() + FSentCount;
}

bool TTrevantCOM::SendCmd(quint8 Cmd, bool CheckResponse)
{
    const QByteArray package = CommandPackage(Cmd);
    noteSent(GetCheckSum(package.constData(), 2, 6));
    const bool written = write(package.constData(), package.size());
    if (!CheckResponse)
        return written;
    // A write that failed simply gets no acknowledgement. Only the reply's own bytes are taken:
    // what the device sent after it in the same burst (the first data package) stays queued.
    char reply[10] = {};
    quint32 count = 0;
    GetBuf(reply, sizeof reply, sizeof reply, count, true, true, true);
    const quint16 echo = quint16(quint8(reply[6]) | quint8(reply[7]) << 8);
    return echo == GetCheckSum(package.constData(), 2, 6);
}

bool TTrevantCOM::SendCmdAcknowledged(quint8 Cmd)
{
    quint16 echo = 0;
    return SendCmdAwaited(Cmd, echo) && ReadAcknowledgement(echo) == TAck::Matched;
}

bool TTrevantCOM::SendCmdAwaited(quint8 Cmd, quint16& Echo)
{
    const QByteArray package = CommandPackage(Cmd);
    Echo = GetCheckSum(package.constData(), 2, 6);
    noteSent(Echo, true);
    return write(package.constData(), package.size());
}

bool TTrevantCOM::SendFrame(const QByteArray& Frame)
{
    const qsizetype n = Frame.size();
    if (n >= 2)
        noteSent(quint16(quint8(Frame[n - 2]) | quint8(Frame[n - 1]) << 8), true);
    return write(Frame.constData(), n);
}

bool TTrevantCOM::GetBuf(void* PBuf, quint32 BufSize, quint32 NBytes, quint32& RBytes, bool PreClear,
                         bool CanOverflow, bool CanCheckTerminated)
{
    QElapsedTimer clock;
    clock.start();
    if (PreClear)
        RBytes = 0;
    char* out = static_cast<char*>(PBuf);
    if (!out)
        BufSize = 0;
    // Takes the bytes of one pass into the caller's buffer; returns how many were taken.
    const auto take = [&](const QByteArray& chunk) {
        const qint64 taken = chunk.size();
        if (taken <= 0)
            return qint64(0);
        qint64 copy = taken;
        if (!CanOverflow)
            copy = RBytes < NBytes ? qMin<qint64>(taken, NBytes - RBytes) : 0;
        copy = qMin<qint64>(copy, RBytes < BufSize ? BufSize - RBytes : 0);
        if (copy > 0)
            std::memcpy(out + RBytes, chunk.constData(), size_t(copy));
        const quint64 count = quint64(RBytes) + quint64(taken);
        RBytes = quint32(qMin<quint64>(count, std::numeric_limits<quint32>::max()));
        return taken;
    };
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    for (;;) {
        if (clock.elapsed() > qint64(FWaitTime))
            return false;
        if (stopRequested(CanCheckTerminated))
            return false;
        if (!FOpened) {
            // Nothing can arrive: the wait runs out (a stop request still ends it).
            QThread::msleep(quint32(qMin<qint64>(slice, qint64(FWaitTime) - clock.elapsed() + 1)));
            continue;
        }
        qint64 taken = 0;
        if (heldSize() > 0) {
            // What a frame search read beyond its frame comes first.
            qint64 want = heldSize();
            if (CanOverflow)
                want = qMin<qint64>(want, RBytes < BufSize ? BufSize - RBytes : 0);
            taken = take(QByteArray::fromRawData(held(), qsizetype(want)));
            dropHeld(qsizetype(taken));
        } else {
            pollQueued();
            if (FOverlapped && FCom->bytesAvailable() == 0) {
                bool stopped = false;
                if (!waitForByte(qint64(FWaitTime), CanCheckTerminated, &stopped))
                    return false;
            }
            const qint64 queued = FCom->bytesAvailable();
            if (queued > 0) {
                qint64 want = qMin(queued, MaxReadPerPass);
                if (CanOverflow)
                    want = qMin<qint64>(want, RBytes < BufSize ? BufSize - RBytes : 0);
                if (want > 0) {
                    const QByteArray chunk = FCom->read(want);
                    FReceived += chunk.size();
                    taken = take(chunk);
                }
            }
        }
        if (RBytes >= NBytes)
            return true;
        if (lost())
            return false; // the device is gone: nothing more will come
        if (!FOverlapped && taken == 0) {
            // Nothing new: wait for the next byte or one slice, then the next pass.
            const qint64 left = qint64(FWaitTime) - clock.elapsed() + 1;
            if (left > 0)
                FCom->waitForReadyRead(int(qMin(left, slice)));
            if (FCom->error() == QSerialPort::TimeoutError)
                FCom->clearError();
        }
    }
}

qint64 TTrevantCOM::holdQueued()
{
    if (!pollQueued())
        return 0;
    const QByteArray chunk = FCom->read(qMin(FCom->bytesAvailable(), MaxReadPerPass));
    if (FHeldFrom > 0 && FHeldFrom >= FHeld.size() / 2) {
        FHeld.remove(0, FHeldFrom);
        FHeldFrom = 0;
    }
    FHeld.append(chunk);
    FReceived += chunk.size();
    return chunk.size();
}

void TTrevantCOM::dropHeld(qsizetype n)
{
    FHeldFrom += qMin(n, heldSize());
    if (FHeldFrom == FHeld.size()) {
        FHeld.clear();
        FHeldFrom = 0;
    }
}

namespace {

// The longest text sentence the device sends, from its "$" or ":" to its line feed, and the
// shortest one taken for a sentence.
constexpr qsizetype LongestSentence = 100;
constexpr qsizetype ShortestSentence = 8;

// Counts the whole units of the device's other output at the start of `other` (bytes a frame
// search passed over, in stream order): packages of any size with a right sum and text sentences
// of printable characters ending in CR LF. What may still become one stays in `other` for the
// bytes that follow; everything before it goes.
int takeOtherOutput(QByteArray& other)
{
    const PFrameSearch::Rule anyPackage{-1, 0, quint32(PProtocol::LongestDevicePackage)};
    const auto* d = reinterpret_cast<const quint8*>(other.constData());
    const qsizetype n = other.size();
    int units = 0;
    qsizetype i = 0;
    while (i < n) {
        if (d[i] == PProtocol::Sync1) {
            quint32 size = 0;
            const PFrameSearch::Verdict v = PFrameSearch::judge(d + i, n - i, anyPackage, &size);
            if (v == PFrameSearch::Verdict::Whole) {
                ++units;
                i += qsizetype(size);
                continue;
            }
            if (v == PFrameSearch::Verdict::Partial)
                break;
        } else if (d[i] == '$' || d[i] == ':') {
            qsizetype k = i + 1;
            while (k < n && k - i < LongestSentence && d[k] >= 0x20 && d[k] <= 0x7E)
                ++k;
            if (k + 1 < n && d[k] == '\r' && d[k + 1] == '\n' && k + 2 - i >= ShortestSentence) {
                ++units;
                i = k + 2;
                continue;
            }
            if ((k == n || (k + 1 == n && d[k] == '\r')) && k - i < LongestSentence)
                break; // may still end in CR LF
        }
        ++i;
    }
    other.remove(0, i);
    return units;
}

} // namespace

TTrevantCOM::TFrame TTrevantCOM::ReadFrame(void* PBuf, quint32 Size, quint32& RBytes, const TFrameWait& Wait,
                                           const std::function<void(quint32)>& Progress)
{
    QElapsedTimer clock;
    clock.start();
    RBytes = 0;
    char* out = static_cast<char*>(PBuf);
    if (!out || Size < 8)
        return TFrame::None;
    const PFrameSearch::Rule rule{-1, Size, Size};
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    constexpr qint64 never = std::numeric_limits<qint64>::max() / 4;
    const bool paced = Wait.StallMs > 0 && Wait.Pace > 0 && FRate > 0;
    // The milliseconds n bytes take on the line, times the pace.
    const auto pacedMs = [&](quint64 n) { return qint64(n * 10000u / FRate) * qint64(Wait.Pace); };
    const qint64 overall = paced ? qint64(Wait.StallMs) + pacedMs(Size) : never;
    quint32 told = 0;
    // The frame begun: where it starts in the stream (bytes dropped before it), the most of it
    // that has arrived, when it was first seen and when it last grew. Progress is a frame whose
    // header is whole growing, while it stands, and the device's other output.
    quint64 dropped = 0;
    quint64 begunAt = std::numeric_limits<quint64>::max();
    quint32 most = 0;
    qint64 begunSince = 0;
    qint64 grewAt = 0;
    // A device may send the frame in bursts with pauses of seconds between them: a pause after a
    // burst of some size does not count against the frame's pace (the stall limit bounds it),
    // while a trickle of a few bytes at a time is judged by the time it takes.
    constexpr qint64 pauseMs = 500;
    constexpr quint32 burstBytes = 4096;
    qint64 paused = 0;
    quint32 burstFrom = 0;
    qint64 progressAt = 0;
    QByteArray other;
    const auto passOver = [&](qsizetype n) {
        if (paced && n > 0) {
            other.append(held(), n);
            if (takeOtherOutput(other) > 0)
                progressAt = clock.elapsed();
        }
        dropHeld(n);
        dropped += quint64(n);
    };
    bool wrongSum = false;
    // A limit is judged on what has arrived by the time it passes, not on what this thread had
    // looked at (it may have been held up meanwhile): the bytes queued are taken and looked at
    // once before a frame begun is passed over or the search ends.
    bool looked = false;
    const auto takeQueued = [&] {
        if (looked || !FOpened)
            return false;
        looked = true;
        qint64 taken = 0;
        for (;;) {
            const qint64 n = holdQueued();
            taken += n;
            if (n < MaxReadPerPass)
                break;
        }
        return taken > 0;
    };
    for (;;) {
        const PFrameSearch::Found found =
            PFrameSearch::find(reinterpret_cast<const quint8*>(held()), heldSize(), rule);
        if (found.wrongSums > 0) {
            // Kept for a caller that stores whatever arrived; the search goes on behind it.
            std::memcpy(out, held() + found.lastWrongAt, Size);
            wrongSum = true;
        }
        passOver(found.at);
        if (found.whole) {
            std::memcpy(out, held(), Size);
            dropHeld(qsizetype(Size));
            RBytes = Size;
            return TFrame::Found;
        }
        const quint32 begun = quint32(heldSize());
        if (Progress && begun != told)
            Progress(told = begun);
        const qint64 now = clock.elapsed();
        const bool standing = found.size > 0;
        qint64 paceLeft = never;
        if (standing) {
            if (dropped != begunAt) {
                begunAt = dropped;
                most = 0;
                begunSince = now;
                paused = 0;
                burstFrom = 0;
            }
            const bool pausing = most - burstFrom >= burstBytes && now - grewAt >= pauseMs;
            if (begun > most) {
                if (pausing) {
                    paused += now - grewAt;
                    burstFrom = most;
                }
                most = begun;
                grewAt = now;
            }
            // In a pause the stall limit alone bounds the wait.
            if (paced && !(pausing && grewAt != now)) {
                paceLeft = begunSince + paused + qint64(Wait.StallMs) + pacedMs(begun) - now;
                if (paceLeft < 0) {
                    if (takeQueued())
                        continue;
                    // Too slow for the frame: noise behind a header-shaped start.
                    passOver(1);
                    begunAt = std::numeric_limits<quint64>::max();
                    continue;
                }
            }
        }
        const qint64 left = Wait.Total ? qint64(FWaitTime) - now : never;
        const qint64 stallLeft =
            Wait.StallMs > 0 ? qint64(Wait.StallMs) - (now - (standing ? qMax(progressAt, grewAt) : progressAt))
                             : never;
        // The time in which the whole frame can still come bounds the wait for it to begin; a
        // frame begun is followed at its own pace.
        const qint64 overallLeft = standing ? never : overall - now;
        const bool ended = Wait.Ended && Wait.Ended();
        if (left < 0 || stallLeft < 0 || overallLeft < 0 || ended || stopRequested(true) || (FOpened && lost())) {
            // What came before the end (the line going, the time running out) is still taken.
            if (takeQueued())
                continue;
            break;
        }
        looked = false;
        qint64 waitMs = qMin(qMin(qMin(left, stallLeft), qMin(overallLeft, paceLeft)), qint64(slice) * 1000) + 1;
        if (Wait.Ended)
            waitMs = qMin(waitMs, slice);
        if (!FOpened) {
            // Nothing can arrive: the wait runs out (a stop request still ends it).
            QThread::msleep(quint32(qMin(slice, waitMs)));
            continue;
        }
        if (holdQueued() > 0)
            continue;
        bool stopped = false;
        waitForByte(waitMs, true, &stopped);
    }
    if (wrongSum) {
        RBytes = Size;
        return TFrame::WrongSum;
    }
    // The stream now starts with the frame begun, which stays there.
    RBytes = quint32(heldSize());
    std::memcpy(out, held(), RBytes);
    return TFrame::None;
}

TTrevantCOM::TAck TTrevantCOM::ReadAcknowledgement(quint16 Echo, bool ForeignEnds)
{
    QElapsedTimer clock;
    clock.start();
    const quint32 wait = FWaitTime;
    TAck found = TAck::None;
    for (;;) {
        const qint64 left = qint64(wait) - clock.elapsed();
        if (left < 0)
            break;
        FWaitTime = quint32(left);
        char ack[10];
        quint32 got = 0;
        if (ReadFrame(ack, sizeof ack, got) != TFrame::Found)
            break;
        // The frame found is the bytes just before what is held now.
        if (FReceived - heldSize() - qint64(sizeof ack) < FSentAt)
            continue;
        const quint16 echo = quint16(quint8(ack[6]) | quint8(ack[7]) << 8);
        if (echo == Echo) {
            found = TAck::Matched;
            break;
        }
        if (ForeignEnds && !wasSent(echo)) {
            found = TAck::Foreign;
            break;
        }
    }
    FWaitTime = wait;
    return found;
}

bool TTrevantCOM::WatchLine(quint32 ms)
{
    if (!FOpened) {
        QThread::msleep(ms);
        return true;
    }
    if (lost())
        return false;
    // Returns early when bytes arrive or the line goes; the bytes stay in the port's queue.
    FCom->waitForReadyRead(int(qMin<quint32>(ms, quint32(std::numeric_limits<int>::max()))));
    if (FCom->error() == QSerialPort::TimeoutError)
        FCom->clearError();
    return !lost();
}

qint64 TTrevantCOM::Discard(quint32 ms, QByteArray* Taken)
{
    qint64 dropped = heldSize();
    if (Taken)
        Taken->append(held(), heldSize());
    FHeld.clear();
    FHeldFrom = 0;
    QElapsedTimer clock;
    clock.start();
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    for (;;) {
        if (FOpened && !lost() && pollQueued()) {
            const QByteArray chunk = FCom->read(qMin(FCom->bytesAvailable(), MaxReadPerPass));
            FReceived += chunk.size();
            dropped += chunk.size();
            if (Taken)
                Taken->append(chunk);
        }
        const qint64 left = qint64(ms) - clock.elapsed();
        if (left <= 0 || stopRequested(true) || (FOpened && lost()))
            return dropped;
        if (!FOpened) {
            QThread::msleep(quint32(qMin(left, slice)));
            continue;
        }
        if (FCom->bytesAvailable() == 0) {
            FCom->waitForReadyRead(int(qMin(left, slice)));
            if (FCom->error() == QSerialPort::TimeoutError)
                FCom->clearError();
        }
    }
}

bool TTrevantCOM::ClearCom()
{
    FHeld.clear();
    FHeldFrom = 0;
    if (!FOpened || lost())
        return false;
    pollQueued();
    if (FCom->bytesAvailable() == 0 && FCom->bytesToWrite() == 0)
        return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (clock.elapsed() > qint64(FWaitTime))
            return false;
        if (!FCom->clear(QSerialPort::AllDirections) || lost())
            return false;
        pollQueued();
        if (FCom->bytesAvailable() == 0 && FCom->bytesToWrite() == 0)
            return true;
    }
}

bool TTrevantCOM::ClearStat()
{
    QElapsedTimer clock;
    clock.start();
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    for (;;) {
        if (FOpened) {
            if (lost())
                return false;
            FCom->clearError();
            pollQueued();
            if (FCom->bytesAvailable() >= 500)
                return true;
        }
        const qint64 left = qint64(FWaitTime) - clock.elapsed();
        if (left <= 0)
            return false;
        if (FOpened)
            FCom->waitForReadyRead(int(qMin(left, slice)));
        else
            QThread::msleep(quint32(qMin(left, slice)));
    }
}

quint16 TTrevantCOM::GetCheckSum(const void* Mas, qint32 First, qint32 Last)
{
    if (!Mas || First > Last || First < 0)
        return 0;
    const auto* bytes = static_cast<const quint8*>(Mas);
    quint32 sum = 0;
    for (qint64 i = First; i <= Last; ++i)
        sum += bytes[i];
    return quint16(sum);
}

QStringList TTrevantCOM::GetSystemCOMList(const QString& HandedName)
{
    QStringList names;
    QStringList locations;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        names.append(info.portName());
        locations.append(info.systemLocation());
    }
    if (!HandedName.isEmpty() && !names.contains(HandedName) && !locations.contains(HandedName)) {
        const QString path = HandedName.startsWith(QLatin1Char('/')) ? HandedName
                                                                     : QStringLiteral("/dev/") + HandedName;
        if (isCharacterDevice(path))
            names.append(HandedName);
    }
    std::stable_sort(names.begin(), names.end(), PortNameLess);
    return names;
}

} // namespace devicelib
