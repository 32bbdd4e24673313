#include "plugins/embedded/session.h"

#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/services.h"
#include "plugins/devicelib/timings.h"
#include "plugins/devicelib/trevantcom.h"
#include "plugins/embedded/texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstring>

namespace embedded {

using devicelib::Timings;
using devicelib::TTrevantCOM;

namespace {

constexpr quint8 CmdStopAccumulation = 0x20;
constexpr quint8 CmdGetResult = 0x2A;
constexpr quint8 CmdNext = 0x2B;
constexpr quint8 CmdFinish = 0x2C;
constexpr quint8 CmdReadRaw = 0x2D;
constexpr quint8 CmdAccept = 0x2E;
constexpr quint8 CmdClear = 0x2F;
constexpr quint8 CmdStop = 0xFE;

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

QByteArray frame(const QByteArray& body)
{
    QByteArray f(6, '\0');
    f[0] = char(0xAA);
    f[1] = char(0x55);
    f[2] = 1;
    const int length = int(body.size()) + 6;
    f[4] = char(length & 0xFF);
    f[5] = char(length >> 8);
    f += body;
    const quint16 sum = TTrevantCOM::GetCheckSum(f.constData(), 2, int(f.size()) - 1);
    f.append(char(sum & 0xFF));
    f.append(char(sum >> 8));
    return f;
}

quint16 frameSum(const QByteArray& f)
{
    return quint16(quint8(f[f.size() - 2]) | quint8(f[f.size() - 1]) << 8);
}

} // namespace

quint16 GetAccumTimeCoeff(quint16 seconds)
{
    if (seconds <= 5)
        return 80;
    if (seconds <= 30)
        return 90;
    if (seconds <= 60)
        return 95;
    return 98;
}

QByteArray StartFrame(const TVEMStartClbPayload& payload)
{
    QByteArray body(sizeof payload, '\0');
    std::memcpy(body.data(), &payload, sizeof payload);
    return frame(body);
}

QByteArray NextPositionFrame(float bias, quint16 unit)
{
    QByteArray body(6, '\0');
    std::memcpy(body.data(), &bias, 4);
    std::memcpy(body.data() + 4, &unit, 2);
    return frame(body);
}

TFieldCalibrationThread::TFieldCalibrationThread(quint8 kind, const TVEMStartClbPayload& payload, quint32 rate,
                                                 const QString& port, const QString& dataFolder, QObject* parent)
    : QThread(parent)
    , FClbType(kind)
    , FClbPayload(payload)
    , FRate(rate)
    , FPort(port)
    , FDataFolder(dataFolder)
    , AccumTimeCoeff(GetAccumTimeCoeff(payload.AccumulationTime))
{
    SetButtons({});
    SetStatusText(QString());
}

TFieldCalibrationThread::~TFieldCalibrationThread()
{
    requestInterruption();
    wait();
}

QString TFieldCalibrationThread::LogFileName() const
{
    return isFinished() ? FLogFileName : QString();
}

void TFieldCalibrationThread::RequestNext(float bias, quint16 unit)
{
    // Read by the session only after it has seen the flag.
    FBias = bias;
    FRelativesPositionsIn = unit;
    DoNextClb.store(true, std::memory_order_release);
}

void TFieldCalibrationThread::run()
{
    FTrevantCOM = std::make_unique<TTrevantCOM>(FPort, FRate, true, this);
    Execute();
    Finish();
}

void TFieldCalibrationThread::Execute()
{
    if (!FTrevantCOM->Opened()) {
        SetStatusText(UiText(TxtCannotOpen));
        return;
    }
    Pause(Timings().SessionStartPauseMs);
    FTrevantCOM->SendCmd(CmdStop, false);
    switch (FClbType) {
    case KindGet:
        GetClb();
        break;
    case KindClear:
        ClearClb();
        break;
    case KindRead:
        ReadClbData();
        break;
    case Kind2D:
    case Kind3D:
    case KindVG3D:
        RunClb();
        break;
    case Kind2D2T:
        Run2D2TClb();
        break;
    case KindZone3D:
        RunZone3DClb();
        break;
    default:
        break;
    }
    FTrevantCOM->SendCmd(CmdStop, false);
}

void TFieldCalibrationThread::Finish()
{
    if (FClbType == KindZone3D)
        SaveZoneLog();
    FTrevantCOM.reset();
    SetButtons({BtnGet, BtnClear, BtnRead, BtnStart, BtnInputs});
    SetProgressPosition(0);
    FInit.store(false);
}

bool TFieldCalibrationThread::Pause(quint32 ms)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    while (!Terminated()) {
        const qint64 left = qint64(ms) - clock.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(quint32(qMin(left, slice)));
    }
    return false;
}

bool TFieldCalibrationThread::WatchForUser()
{
    QElapsedTimer clock;
    clock.start();
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    while (!Terminated()) {
        const qint64 left = qint64(Timings().RequestPollMs) - clock.elapsed();
        if (left <= 0)
            return true;
        // A device that goes while the user decides is said at once, not at the next request.
        if (!FTrevantCOM->WatchLine(quint32(qMin(left, slice))))
            return SayLost();
    }
    return false;
}

bool TFieldCalibrationThread::LineLost() const
{
    return FTrevantCOM && FTrevantCOM->LineLost();
}

bool TFieldCalibrationThread::SayLost()
{
    SetStatusText(UiText(TxtCannotRead));
    return false;
}

bool TFieldCalibrationThread::Read(void* buf, quint32 size, quint32& got)
{
    got = 0;
    const bool ok = FTrevantCOM->GetBuf(buf, size, size, got, true, false, true);
    got = qMin(got, size);
    return ok;
}

bool TFieldCalibrationThread::SendCmdRepeated(quint8 cmd, bool checkResponse)
{
    const int attempts = checkResponse ? qMax(1, Timings().Attempts) : 1;
    for (int i = 0; i < attempts && !Terminated() && !LineLost(); ++i) {
        if (FTrevantCOM->SendCmd(cmd, checkResponse))
            return true;
    }
    return false;
}

bool TFieldCalibrationThread::SumMatches(const char* f, int size)
{
    quint16 stored;
    std::memcpy(&stored, f + size - 2, 2);
    return TTrevantCOM::GetCheckSum(f, 2, size - 3) == stored;
}

quint16 TFieldCalibrationThread::EchoOf(const char* ack)
{
    quint16 echo;
    std::memcpy(&echo, ack + 6, 2);
    return echo;
}

void TFieldCalibrationThread::GetClb()
{
    {
        QMutexLocker lock(&StateLock());
        State().ClbResult = TClbResult{};
    }
    FTrevantCOM->SendCmd(CmdStop, false);
    FTrevantCOM->SendCmd(CmdGetResult, false);
    char buf[ResultFrameSize] = {};
    quint32 got = 0;
    // Only a whole reply counts: the zeroed buffer of a reply cut after its header would sum
    // to its own zero checksum.
    const bool whole = Read(buf, sizeof buf, got) && got == quint32(ResultFrameSize);
    if (whole && SumMatches(buf, ResultFrameSize)) {
        QMutexLocker lock(&StateLock());
        std::memcpy(&State().ClbResult, buf + 6, sizeof(TClbResult));
        State().ShowClbResult = true;
    } else {
        SetStatusText(UiText(TxtCannotRead));
    }
}

void TFieldCalibrationThread::ClearClb()
{
    FTrevantCOM->SendCmd(CmdStop, false);
    const bool ok = FTrevantCOM->SendCmd(CmdClear, true);
    SetStatusText(UiText(ok ? TxtCleared : TxtCannotRead));
}

void TFieldCalibrationThread::ReadClbData()
{
    SetButtons({});
    SetStatusText(UiText(TxtReading));
    SetProgress(0, RawDataSize);
    QByteArray buf(RawFrameSize, '\0');
    FTrevantCOM->SendCmd(CmdReadRaw, false);
    // Reads in slices, so the progress moves; a wait for the long reply time without a byte
    // gives up (the device does not send the data).
    const quint32 kept = FTrevantCOM->WaitTime();
    FTrevantCOM->SetWaitTime(Timings().LongReplyWaitMs);
    quint32 got = 0;
    bool silent = false;
    while (!Terminated() && got < quint32(RawFrameSize)) {
        const quint32 before = got;
        const quint32 want = qMin<quint32>(RawFrameSize, got + 16384);
        FTrevantCOM->GetBuf(buf.data(), RawFrameSize, want, got, false, true, true);
        SetProgressPosition(qint32(got));
        if ((got == before || LineLost()) && !Terminated()) {
            silent = true;
            break;
        }
    }
    FTrevantCOM->SetWaitTime(kept);
    const bool complete = got >= quint32(RawFrameSize) && SumMatches(buf.constData(), RawFrameSize);
    QMutexLocker lock(&StateLock());
    State().ProgressPosition = 0;
    State().StatusText.clear();
    State().ClbRawData = buf.mid(6, RawDataSize);
    if (complete)
        State().ShowClbData = true;
    else if (silent || got > 0)
        State().StatusText = UiText(TxtCannotRead);
}

bool TFieldCalibrationThread::StartClb(quint8 code, bool setAlignmentText)
{
    const QByteArray start = StartFrame(FClbPayload);
    char ack[AckSize] = {};
    quint32 got = 0;
    for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost(); ++i) {
        FTrevantCOM->SendCmd(CmdStop, false);
        FTrevantCOM->SendCmd(code, false);
        FTrevantCOM->SendBuf(start.constData(), quint32(start.size()));
        if (Read(ack, sizeof ack, got))
            break;
    }
    if (got < quint32(AckSize)) {
        SetStatusText(UiText(TxtCannotRead));
        return false;
    }
    if (EchoOf(ack) != frameSum(start)) {
        SetStatusText(UiText(TxtWrongTransfer));
        return false;
    }
    if (setAlignmentText)
        SetStatusText(UiText(TxtInitialAlignment));
    return true;
}

bool TFieldCalibrationThread::WaitInitialAlignment()
{
    quint16 ptnv;
    {
        QMutexLocker lock(&StateLock());
        ptnv = State().PrmData.Params.ptnv;
    }
    const qint64 limitMs = (qint64(ptnv) + Timings().AlignMarginCalibrationS) * 1000;
    FStartMs = monotonicMs();
    char record[StartRecordSize];
    quint32 got = 0;
    do {
        if (Terminated())
            return false;
        const qint64 elapsed = monotonicMs() - FStartMs;
        Read(record, sizeof record, got);
        if (got < quint32(StartRecordSize) && LineLost())
            return SayLost();
        if (elapsed >= limitMs && got < quint32(StartRecordSize)) {
            // No start record in time: said, not silent.
            SetStatusText(UiText(TxtCannotRead));
            return false;
        }
    } while (got < quint32(StartRecordSize));
    SetButtons({BtnStopRun, BtnExit});
    SetStatusText(UiText(TxtAccumulating));
    return true;
}

bool TFieldCalibrationThread::AccumulateFrame(char* buf, int size, bool handleStop, TExit onExit)
{
    const qint32 max = qint32(FClbPayload.AccumulationTime) * AccumTimeCoeff;
    {
        QMutexLocker lock(&StateLock());
        State().ProgressMax = max;
        State().ProgressPosition = 0;
    }
    FStartMs = monotonicMs();
    const quint32 kept = FTrevantCOM->WaitTime();
    FTrevantCOM->SetWaitTime(Timings().ShortReplyWaitMs);
    const auto leave = [&] {
        FTrevantCOM->SetWaitTime(kept);
        SetProgressPosition(0);
        return false;
    };
    quint32 got = 0;
    bool calculating = false;
    do {
        if (Terminated()) {
            FTrevantCOM->SetWaitTime(kept);
            return false;
        }
        if (handleStop && DoStopClb.exchange(false, std::memory_order_acq_rel)) {
            FTrevantCOM->SetWaitTime(Timings().LongReplyWaitMs);
            SendCmdRepeated(CmdStopAccumulation, false);
        }
        // Exit is offered all the way, also while the result of a StopRun is awaited.
        if (DoExitClb.exchange(false, std::memory_order_acq_rel)) {
            if (onExit == TExit::End) {
                SetStatusText(QString());
                return leave();
            }
            SendCmdRepeated(CmdStop, true);
            if (LineLost())
                SayLost();
            else if (onExit == TExit::Deny)
                SetStatusText(UiText(TxtDenied));
            return leave();
        }
        const qint32 position = qint32(devicelib::Round((monotonicMs() - FStartMs) / 10.0));
        SetProgressPosition(position);
        if (position >= max && !calculating) {
            calculating = true;
            SetButtons({BtnExit});
            SetStatusText(UiText(TxtCalculating));
            FTrevantCOM->SetWaitTime(Timings().LongReplyWaitMs);
        }
        Read(buf, quint32(size), got);
        if (got < quint32(size) && LineLost()) {
            leave();
            return SayLost();
        }
    } while (got < quint32(size));
    leave();
    if (!SumMatches(buf, size)) {
        SetStatusText(UiText(TxtCannotRead));
        return false;
    }
    return true;
}

bool TFieldCalibrationThread::AccumulateClb()
{
    {
        QMutexLocker lock(&StateLock());
        State().ClbResult = TClbResult{};
    }
    char buf[ResultFrameSize] = {};
    if (!AccumulateFrame(buf, ResultFrameSize, true, TExit::Deny))
        return false;
    {
        QMutexLocker lock(&StateLock());
        std::memcpy(&State().ClbResult, buf + 6, sizeof(TClbResult));
    }
    SetButtons({BtnAccept, BtnExit});
    QMutexLocker lock(&StateLock());
    State().StatusText = UiText(TxtAcceptOrDeny);
    State().UsedPtsMode = true;
    State().ShowClbResult = true;
    return true;
}

void TFieldCalibrationThread::RunClb()
{
    if (!StartClb(FClbType, true) || !WaitInitialAlignment() || !AccumulateClb())
        return;
    // Accept or Exit. A request the device does not acknowledge is forgotten and waiting goes
    // on: said in the status bar, with Accept and Exit offered again (the window disabled every
    // control when the request was made).
    while (!Terminated()) {
        bool unanswered = false;
        if (DoAcceptClb.load(std::memory_order_acquire)) {
            if (SendCmdRepeated(CmdAccept, true)) {
                SetStatusText(UiText(TxtAccepted));
                return;
            }
            unanswered = true;
        }
        if (DoExitClb.load(std::memory_order_acquire)) {
            if (SendCmdRepeated(CmdStop, true)) {
                SetStatusText(UiText(TxtDenied));
                return;
            }
            unanswered = true;
        }
        if (unanswered && LineLost()) {
            SayLost();
            return;
        }
        if (unanswered && !Terminated()) {
            DoAcceptClb.store(false);
            DoExitClb.store(false);
            SetButtons({BtnAccept, BtnExit});
            SetStatusText(UiText(TxtCannotRead));
            continue;
        }
        if (!WatchForUser()) {
            if (LineLost())
                return;
            break;
        }
    }
    SetStatusText(QString());
}

void TFieldCalibrationThread::ClearUserRequests()
{
    DoReadClb.store(false);
    DoNextClb.store(false);
    DoFinishClb.store(false);
    DoAcceptClb.store(false);
}

bool TFieldCalibrationThread::WaitUserRequest()
{
    for (;;) {
        if (Terminated())
            return false;
        if (DoReadClb.load(std::memory_order_acquire) || DoNextClb.load(std::memory_order_acquire)
            || DoFinishClb.load(std::memory_order_acquire) || DoAcceptClb.load(std::memory_order_acquire)
            || DoExitClb.load(std::memory_order_acquire))
            return true;
        if (!WatchForUser())
            return false;
    }
}

bool TFieldCalibrationThread::SendNextPosition()
{
    SetStatusText(UiText(TxtInitialAlignment));
    const QByteArray next = NextPositionFrame(0.0f, 0);
    char ack[AckSize] = {};
    quint32 got = 0;
    for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost(); ++i) {
        FTrevantCOM->SendCmd(CmdNext, false);
        FTrevantCOM->SendBuf(next.constData(), quint32(next.size()));
        if (Read(ack, sizeof ack, got))
            break;
    }
    return got == quint32(AckSize) && EchoOf(ack) == frameSum(next);
}

bool TFieldCalibrationThread::GetNextResponse(bool handleStop, TExit onExit)
{
    {
        QMutexLocker lock(&StateLock());
        State().PositionResult = TPositionResult{};
    }
    char buf[PositionFrameSize] = {};
    if (!AccumulateFrame(buf, PositionFrameSize, handleStop, onExit))
        return false;
    {
        QMutexLocker lock(&StateLock());
        std::memcpy(&State().PositionResult, buf + 6, sizeof(TPositionResult));
        State().ShowPositionResult = true;
    }
    ++FPosCounter;
    Pause(Timings().RequestPollMs);
    return true;
}

bool TFieldCalibrationThread::FinishClb()
{
    {
        QMutexLocker lock(&StateLock());
        State().ClbResult = TClbResult{};
        State().StatusText = UiText(TxtAcceptOrDeny);
    }
    char buf[ResultFrameSize] = {};
    quint32 got = 0;
    for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost(); ++i) {
        FTrevantCOM->SendCmd(CmdFinish, false);
        if (Read(buf, sizeof buf, got))
            break;
    }
    if (got < quint32(ResultFrameSize) || !SumMatches(buf, ResultFrameSize))
        return false;
    {
        QMutexLocker lock(&StateLock());
        std::memcpy(&State().ClbResult, buf + 6, sizeof(TClbResult));
    }
    ClearUserRequests();
    SetButtons({BtnAccept, BtnExit});
    QMutexLocker lock(&StateLock());
    State().ShowClbResult = true;
    return true;
}

// After a final result: Accept (0x2E) or Exit (0xFE), each confirmed by the device; what the
// device answered stays in the status bar.
void TFieldCalibrationThread::WaitAcceptOrExit()
{
    while (!DoAcceptClb.load(std::memory_order_acquire) && !DoExitClb.load(std::memory_order_acquire)) {
        if (Terminated() || !WatchForUser())
            return;
    }
    if (DoAcceptClb.load(std::memory_order_acquire)) {
        SetStatusText(UiText(SendCmdRepeated(CmdAccept, true) ? TxtAccepted : TxtCannotRead));
        return;
    }
    if (DoExitClb.load(std::memory_order_acquire)) {
        SetStatusText(UiText(SendCmdRepeated(CmdStop, true) ? TxtDenied : TxtCannotRead));
        return;
    }
    SetStatusText(QString());
}

void TFieldCalibrationThread::Run2D2TClb()
{
    if (!StartClb(Kind2D2T, false))
        return;
    for (;;) {
        // Requests are cleared before the controls that make them are enabled, so that none
        // made from then on is lost.
        ClearUserRequests();
        SetButtons({BtnRead, BtnNext, BtnFinish, BtnExit});
        SetStatusText(UiText(TxtSelectNext));
        if (!WaitUserRequest())
            return;
        if (DoReadClb.load(std::memory_order_acquire)) {
            ReadClbData();
            if (LineLost())
                return;
            continue;
        }
        if (DoNextClb.load(std::memory_order_acquire)) {
            if (!SendNextPosition()) {
                if (LineLost()) {
                    SayLost();
                    return;
                }
                continue;
            }
            if (!WaitInitialAlignment() || !GetNextResponse(true, TExit::Stop))
                return;
            continue;
        }
        if (DoFinishClb.load(std::memory_order_acquire)) {
            if (!FinishClb()) {
                if (LineLost()) {
                    SayLost();
                    return;
                }
                continue;
            }
            WaitAcceptOrExit();
            return;
        }
        if (DoAcceptClb.load(std::memory_order_acquire)) {
            SetStatusText(UiText(SendCmdRepeated(CmdAccept, true) ? TxtAccepted : TxtCannotRead));
            return;
        }
        if (DoExitClb.load(std::memory_order_acquire)) {
            SetStatusText(QString());
            return;
        }
    }
}

void TFieldCalibrationThread::AddZoneHeader()
{
    TWMMInput input;
    TWMMResult wmm;
    float al[3];
    {
        QMutexLocker lock(&StateLock());
        input = State().WMMInput;
        wmm = State().WMMResult;
        std::memcpy(al, &State().PrmData.Params.AlAngles, sizeof al);
    }
    FMdec = wmm.Mdec;
    FZoneClbData += ZoneLogHeader(input, wmm, al);
}

void TFieldCalibrationThread::RunZone3DClb()
{
    AddZoneHeader();
    const QByteArray start = StartFrame(FClbPayload);
    char ack[AckSize] = {};
    quint32 got = 0;
    for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost(); ++i) {
        FTrevantCOM->SendCmd(CmdStop, false);
        FTrevantCOM->SendCmd(KindZone3D, false);
        FTrevantCOM->SendBuf(start.constData(), quint32(start.size()));
        if (Read(ack, sizeof ack, got))
            break;
    }
    if (got < quint32(AckSize)) {
        SetStatusText(UiText(TxtCannotRead));
        return;
    }
    if (EchoOf(ack) != frameSum(start)) {
        SetStatusText(UiText(TxtWrongTransfer));
        return;
    }
    FPosCounter = 0;
    const qint32 max = qint32(FClbPayload.AccumulationTime) * AccumTimeCoeff;
    const qint32 limit = (qint32(FClbPayload.AccumulationTime) + 2) * AccumTimeCoeff;
    while (!Terminated()) {
        DoNextClb.store(false);
        if (FPosCounter < 4)
            SetButtons({BtnNext, BtnExit, BtnBias});
        else if (FPosCounter <= 8)
            SetButtons({BtnNext, BtnExit, BtnBias, BtnFinish});
        else if (FPosCounter == 9)
            SetButtons({BtnExit, BtnBias, BtnFinish});
        else
            SetButtons({BtnExit, BtnBias});
        if (FPosCounter < 9)
            SetStatusText(UiText(TxtSelectNext));
        else if (FPosCounter == 9)
            SetStatusText(UiText(TxtFinishCalibration));

        for (;;) {
            if (Terminated()) {
                FTrevantCOM->SendCmd(CmdStop, false);
                return;
            }
            if (DoNextClb.load(std::memory_order_acquire) || DoExitClb.load(std::memory_order_acquire)
                || DoFinishClb.load(std::memory_order_acquire))
                break;
            if (!WatchForUser() && LineLost())
                return;
        }
        if (DoExitClb.load(std::memory_order_acquire)) {
            SetStatusText(QString());
            return;
        }
        if (DoNextClb.load(std::memory_order_acquire)) {
            SetButtons({BtnStopRun, BtnExit});
            SetStatusText(UiText(TxtAccumulating));
            const QByteArray next = NextPositionFrame(FBias, FRelativesPositionsIn);
            got = 0;
            for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost(); ++i) {
                FTrevantCOM->SendCmd(CmdNext, false);
                FTrevantCOM->SendBuf(next.constData(), quint32(next.size()));
                if (Read(ack, sizeof ack, got))
                    break;
            }
            if (got < quint32(AckSize) && LineLost()) {
                SayLost();
                return;
            }
            if (got < quint32(AckSize) || EchoOf(ack) != frameSum(next))
                continue;
            {
                QMutexLocker lock(&StateLock());
                State().PositionResult = TPositionResult{};
                State().ProgressMax = max;
                State().ProgressPosition = 0;
            }
            FStartMs = monotonicMs();
            char buf[PositionFrameSize] = {};
            bool stopped = false;
            got = 0;
            do {
                if (Terminated())
                    return;
                const qint32 position = qint32(devicelib::Round((monotonicMs() - FStartMs) / 10.0));
                SetProgressPosition(position);
                Read(buf, sizeof buf, got);
                if (got == quint32(PositionFrameSize))
                    break;
                if (LineLost()) {
                    SayLost();
                    return;
                }
                if (position >= limit) {
                    // No position result in time: said, not silent.
                    SetStatusText(UiText(TxtCannotRead));
                    return;
                }
                if (DoExitClb.load(std::memory_order_acquire)) {
                    SetStatusText(QString());
                    return;
                }
                if (DoStopClb.exchange(false, std::memory_order_acq_rel)) {
                    FTrevantCOM->SendCmd(CmdStopAccumulation, false);
                    // Exit ends the wait for the stopped position's result too.
                    if (!GetNextResponse(false, TExit::End))
                        return; // a stopped position without a good result ends the session
                    stopped = true;
                }
            } while (!stopped);
            if (stopped) {
                Pause(Timings().RequestPollMs);
                continue;
            }
            SetProgressPosition(0);
            if (!SumMatches(buf, PositionFrameSize)) {
                SetStatusText(UiText(TxtCannotRead));
                return;
            }
            TPositionResult result;
            std::memcpy(&result, buf + 6, sizeof result);
            {
                QMutexLocker lock(&StateLock());
                State().PositionResult = result;
                State().ShowPositionResult = true;
            }
            FZoneClbData += ZoneLogPosition(result, FMdec);
            ++FPosCounter;
            Pause(Timings().RequestPollMs);
            continue;
        }
        if (DoFinishClb.load(std::memory_order_acquire)) {
            {
                QMutexLocker lock(&StateLock());
                State().ClbResult = TClbResult{};
            }
            char buf[ResultFrameSize] = {};
            got = 0;
            for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost(); ++i) {
                FTrevantCOM->SendCmd(CmdFinish, false);
                if (Read(buf, sizeof buf, got))
                    break;
            }
            if (got < quint32(ResultFrameSize) && LineLost()) {
                SayLost();
                return;
            }
            if (got < quint32(ResultFrameSize) || !SumMatches(buf, ResultFrameSize)) {
                DoFinishClb.store(false);
                continue;
            }
            TClbResult result;
            std::memcpy(&result, buf + 6, sizeof result);
            FZoneClbData += ZoneLogResult(result);
            ClearUserRequests();
            SetButtons({BtnAccept, BtnExit});
            {
                QMutexLocker lock(&StateLock());
                State().ClbResult = result;
                State().ShowClbResult = true;
                State().StatusText = UiText(TxtAcceptOrDeny);
            }
            // The result reaches the device only when the user accepts it.
            WaitAcceptOrExit();
            return;
        }
    }
}

void TFieldCalibrationThread::SaveZoneLog()
{
    QDir().mkpath(FDataFolder);
    const QString stem = FDataFolder + QStringLiteral("EmbZoneClb-")
        + devicelib::Now().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    // An earlier log of the same second is kept: the later one gets a suffix.
    QString name = stem + QStringLiteral(".csv");
    for (int i = 2; QFileInfo::exists(name) && i < 1000; ++i)
        name = stem + QStringLiteral("-%1.csv").arg(i);
    if (devicelib::SaveTextFile(name, FZoneClbData))
        FLogFileName = name;
    else
        SetStatusText(CannotWriteText(name));
}

} // namespace embedded
