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
#include <QScopeGuard>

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

TTrevantCOM::TFrame TFieldCalibrationThread::ReadFrame(char* buf, int size)
{
    quint32 got = 0;
    return FTrevantCOM->ReadFrame(buf, quint32(size), got);
}

TFieldCalibrationThread::TAnswer TFieldCalibrationThread::SendFrameAcknowledged(std::initializer_list<quint8> commands,
                                                                             const QByteArray& frame, bool exitEnds)
{
    const quint16 sum = frameSum(frame);
    const auto exited = [&] { return exitEnds && DoExitClb.load(std::memory_order_acquire); };
    const quint32 kept = FTrevantCOM->WaitTime();
    TAnswer answer = TAnswer::None;
    for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost() && !exited() && answer == TAnswer::None;
         ++i) {
        for (quint8 command : commands)
            FTrevantCOM->SendCmd(command, false);
        FTrevantCOM->SendFrame(frame);
        // Where Exit is offered, the reply wait is taken in short reads that look at it.
        const qint64 until = monotonicMs() + kept;
        if (exitEnds)
            FTrevantCOM->SetWaitTime(qMin(kept, Timings().ShortReplyWaitMs));
        for (;;) {
            const TTrevantCOM::TAck ack = FTrevantCOM->ReadAcknowledgement(sum, true);
            if (ack != TTrevantCOM::TAck::None) {
                answer = ack == TTrevantCOM::TAck::Matched ? TAnswer::Acknowledged : TAnswer::WrongEcho;
                break;
            }
            if (!exitEnds || exited() || Terminated() || LineLost() || monotonicMs() >= until)
                break;
        }
        FTrevantCOM->SetWaitTime(kept);
    }
    return answer;
}

TTrevantCOM::TFrame TFieldCalibrationThread::RequestFinalResult(char* buf)
{
    // A result that came with a wrong sum, and no right one within the wait, ends the tries.
    TTrevantCOM::TFrame frame = TTrevantCOM::TFrame::None;
    for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost() && frame == TTrevantCOM::TFrame::None; ++i) {
        FTrevantCOM->SendCmd(CmdFinish, false);
        frame = ReadFrame(buf, ResultFrameSize);
    }
    return frame;
}

bool TFieldCalibrationThread::SendCmdRepeated(quint8 cmd, bool checkResponse)
{
    if (!checkResponse)
        return FTrevantCOM->SendCmd(cmd, false);
    for (int i = 0; i < qMax(1, Timings().Attempts) && !Terminated() && !LineLost(); ++i) {
        if (FTrevantCOM->SendCmdAcknowledged(cmd))
            return true;
    }
    return false;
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
    // Only a whole reply with a right sum counts.
    if (ReadFrame(buf, ResultFrameSize) == TTrevantCOM::TFrame::Found) {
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
    const bool ok = FTrevantCOM->SendCmdAcknowledged(CmdClear);
    SetStatusText(UiText(ok ? TxtCleared : TxtCannotRead));
}

void TFieldCalibrationThread::ReadClbData()
{
    SetButtons({});
    SetStatusText(UiText(TxtReading));
    SetProgress(0, RawDataSize);
    QByteArray buf(RawFrameSize, '\0');
    FTrevantCOM->SendCmd(CmdReadRaw, false);
    // The frame is read for as long as it keeps arriving, at whatever pace; the read ends when
    // for a long reply wait no byte has brought it nearer: the device fell silent, or sends
    // only bytes that are no part of it.
    quint32 got = 0;
    const TTrevantCOM::TFrame frame = FTrevantCOM->ReadFrame(
        buf.data(), RawFrameSize, got, devicelib::TFrameWait{false, Timings().LongReplyWaitMs},
        [](quint32 bytes) { SetProgressPosition(qint32(qMin<quint32>(bytes, RawDataSize))); });
    QMutexLocker lock(&StateLock());
    State().ProgressPosition = 0;
    State().StatusText.clear();
    State().ClbRawData = buf.mid(6, RawDataSize);
    if (frame == TTrevantCOM::TFrame::Found)
        State().ShowClbData = true;
    else if (!Terminated())
        State().StatusText = UiText(TxtCannotRead);
}

bool TFieldCalibrationThread::StartClb(quint8 code, bool setAlignmentText)
{
    const TAnswer answer = SendFrameAcknowledged({CmdStop, code}, StartFrame(FClbPayload));
    if (answer != TAnswer::Acknowledged) {
        SetStatusText(UiText(answer == TAnswer::WrongEcho ? TxtWrongTransfer : TxtCannotRead));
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
    const quint32 kept = FTrevantCOM->WaitTime();
    // A start record is a whole 58-byte frame with a right sum: neither the acknowledgement
    // before it nor a result after it is taken for one. One with a wrong sum is passed over: a
    // right one may still come within the wait.
    char record[StartRecordSize];
    TTrevantCOM::TFrame frame = TTrevantCOM::TFrame::None;
    while (!Terminated() && frame != TTrevantCOM::TFrame::Found) {
        const qint64 left = limitMs - (monotonicMs() - FStartMs);
        if (left < 0 || LineLost())
            break;
        FTrevantCOM->SetWaitTime(quint32(left));
        frame = ReadFrame(record, StartRecordSize);
    }
    FTrevantCOM->SetWaitTime(kept);
    if (frame != TTrevantCOM::TFrame::Found) {
        // No start record in time, or a damaged one: said, not silent.
        if (!Terminated())
            SetStatusText(UiText(TxtCannotRead));
        return false;
    }
    SetButtons({BtnStopRun, BtnExit});
    SetStatusText(UiText(TxtAccumulating));
    return true;
}

bool TFieldCalibrationThread::AccumulateFrame(char* buf, int size, bool handleStop, TExit onExit, bool afterStop)
{
    const qint32 max = qint32(FClbPayload.AccumulationTime) * AccumTimeCoeff;
    {
        QMutexLocker lock(&StateLock());
        State().ProgressMax = max;
        State().ProgressPosition = 0;
    }
    FStartMs = monotonicMs();
    // The device sends nothing while it accumulates and calculates; the frame is awaited up to
    // here, and bytes that are not the frame move nothing.
    qint64 deadline = FStartMs + Timings().LongReplyWaitMs
                      + (afterStop ? 0 : qint64(FClbPayload.AccumulationTime) * 1000);
    // Short reads, so that StopRun and Exit are seen at once also while the device calculates.
    const quint32 kept = FTrevantCOM->WaitTime();
    FTrevantCOM->SetWaitTime(Timings().ShortReplyWaitMs);
    const auto leave = [&] {
        FTrevantCOM->SetWaitTime(kept);
        SetProgressPosition(0);
        return false;
    };
    bool calculating = false;
    for (;;) {
        if (Terminated()) {
            FTrevantCOM->SetWaitTime(kept);
            return false;
        }
        if (handleStop && DoStopClb.exchange(false, std::memory_order_acq_rel)) {
            SendCmdRepeated(CmdStopAccumulation, false);
            deadline = monotonicMs() + Timings().LongReplyWaitMs;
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
        const qint64 now = monotonicMs();
        const qint32 position = qint32(devicelib::Round((now - FStartMs) / 10.0));
        SetProgressPosition(position);
        if (position >= max && !calculating) {
            calculating = true;
            SetButtons({BtnExit});
            SetStatusText(UiText(TxtCalculating));
        }
        // A frame with a wrong sum is passed over: the wait for a right one goes on.
        if (ReadFrame(buf, size) == TTrevantCOM::TFrame::Found)
            break;
        if (LineLost() || now >= deadline) {
            leave();
            return SayLost();
        }
    }
    leave();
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
    // A StopRun that came when there was nothing to stop (an unanswered Next, a result that had
    // just come) would stop the next position the moment it began.
    DoStopClb.store(false);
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
    return SendFrameAcknowledged({CmdNext}, NextPositionFrame(0.0f, 0)) == TAnswer::Acknowledged;
}

bool TFieldCalibrationThread::GetNextResponse(bool handleStop, TExit onExit, bool afterStop)
{
    {
        QMutexLocker lock(&StateLock());
        State().PositionResult = TPositionResult{};
    }
    char buf[PositionFrameSize] = {};
    if (!AccumulateFrame(buf, PositionFrameSize, handleStop, onExit, afterStop))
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
    if (RequestFinalResult(buf) != TTrevantCOM::TFrame::Found)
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
    const TAnswer started = SendFrameAcknowledged({CmdStop, KindZone3D}, StartFrame(FClbPayload));
    if (started != TAnswer::Acknowledged) {
        SetStatusText(UiText(started == TAnswer::WrongEcho ? TxtWrongTransfer : TxtCannotRead));
        return;
    }
    FPosCounter = 0;
    const qint32 max = qint32(FClbPayload.AccumulationTime) * AccumTimeCoeff;
    const qint32 limit = (qint32(FClbPayload.AccumulationTime) + 2) * AccumTimeCoeff;
    while (!Terminated()) {
        DoNextClb.store(false);
        DoStopClb.store(false);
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
            const TAnswer answer =
                SendFrameAcknowledged({CmdNext}, NextPositionFrame(FBias, FRelativesPositionsIn), true);
            if (answer == TAnswer::None && LineLost()) {
                SayLost();
                return;
            }
            if (DoExitClb.load(std::memory_order_acquire)) {
                SetStatusText(QString());
                return;
            }
            if (answer != TAnswer::Acknowledged)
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
            TTrevantCOM::TFrame frame = TTrevantCOM::TFrame::None;
            // Short reads, so that StopRun and Exit are seen at once.
            const quint32 kept = FTrevantCOM->WaitTime();
            FTrevantCOM->SetWaitTime(Timings().ShortReplyWaitMs);
            const auto keptWait = qScopeGuard([&] { FTrevantCOM->SetWaitTime(kept); });
            do {
                if (Terminated())
                    return;
                const qint32 position = qint32(devicelib::Round((monotonicMs() - FStartMs) / 10.0));
                SetProgressPosition(position);
                // A position result with a wrong sum is passed over while the wait lasts.
                frame = ReadFrame(buf, PositionFrameSize);
                if (frame == TTrevantCOM::TFrame::Found)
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
                    if (!GetNextResponse(false, TExit::End, true))
                        return; // a stopped position without a good result ends the session
                    stopped = true;
                }
            } while (!stopped);
            if (stopped) {
                Pause(Timings().RequestPollMs);
                continue;
            }
            SetProgressPosition(0);
            if (frame != TTrevantCOM::TFrame::Found) {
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
            const TTrevantCOM::TFrame frame = RequestFinalResult(buf);
            if (frame == TTrevantCOM::TFrame::None && LineLost()) {
                SayLost();
                return;
            }
            if (frame != TTrevantCOM::TFrame::Found) {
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
    FileWriteFailure failure;
    if (devicelib::SaveTextFile(name, FZoneClbData, &failure))
        FLogFileName = name;
    else
        SetStatusText(CannotWriteText(name, failure.reason));
}

} // namespace embedded
