/*
 * Carries out one job with the device on a worker thread: reading or clearing the stored
 * calibration, reading raw data, or leading the user through a calibration run. run() opens the
 * port, Execute() picks the job by FClbType and puts a stop command before and after it, and
 * Finish() closes the port and gives the controls back. User requests come in as atomic flags that
 * the waiting loops poll, and results go out through State() under StateLock(). Long replies are
 * awaited in short slices, so that Exit, a lost line and termination are noticed meanwhile.
 */
#include "plugins/embedded/session.h"

#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/services.h"
#include "plugins/devicelib/timings.h"
#include "plugins/devicelib/trevantcom.h"
#include "plugins/embedded/outputleft.h"
#include "plugins/embedded/texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScopeGuard>

#include <cstring>
#include <utility>

namespace embedded {

using devicelib::Timings;
using devicelib::TTrevantCOM;

namespace {

// CmdStopAccumulation ends just the running accumulation, and a result is still awaited after it;
// CmdStop is the one sent around each job and to confirm an Exit.
constexpr quint8 CmdStopAccumulation = 0x20;
constexpr quint8 CmdGetResult = 0x2A;
constexpr quint8 CmdNext = 0x2B;
constexpr quint8 CmdFinish = 0x2C;
constexpr quint8 CmdReadRaw = 0x2D;
constexpr quint8 CmdAccept = 0x2E;
constexpr quint8 CmdClear = 0x2F;
constexpr quint8 CmdStop = 0xFE;

// Milliseconds since the first call, so only the difference of two values means something.
// Deadlines built on it do not move when the system clock is set.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// Wraps a body for sending: AA 55, 01, 00, the length and the sum, both low byte first, with the
// body between those two.
QByteArray frame(const QByteArray& body)
{
    QByteArray f(6, '\0');
    f[0] = char(0xAA);
    f[1] = char(0x55);
    f[2] = 1;
    // Counts the body and six bytes more, which is the whole frame less two: a 6-byte body gives
    // 12, sent as 0C 00, in a frame of 14 bytes.
    const int length = int(body.size()) + 6;
    f[4] = char(length & 0xFF);
    f[5] = char(length >> 8);
    f += body;
    // Taken before the sum bytes are appended, so size() - 1 is still the last byte of the body;
    // the start at 2 leaves out AA 55.
    const quint16 sum = TTrevantCOM::GetCheckSum(f.constData(), 2, int(f.size()) - 1);
    f.append(char(sum & 0xFF));
    f.append(char(sum >> 8));
    return f;
}

// Reads back the sum that frame() appended, which SendFrameAcknowledged expects as the echo. The
// frame must have at least two bytes.
quint16 frameSum(const QByteArray& f)
{
    // The quint8 casts keep a byte of 0x80 or more from being widened as a negative number and
    // spoiling the high byte. Bytes 34 12 give 0x1234.
    return quint16(quint8(f[f.size() - 2]) | quint8(f[f.size() - 1]) << 8);
}

QString CutRawData()
{
    return QStringLiteral("The raw data were not read.");
}

// An Accept cut may or may not have reached the device: what it holds is unknown.
QString CutAccept()
{
    return QStringLiteral("Accept was cut: Get shows what the device holds.");
}

} // namespace

// Progress units for each second of accumulation. A unit is 10 ms, so 100 would follow real time
// and a smaller value fills the bar early: 30 s gives 90, a maximum of 2700, reached after 27 s.
// The limits belong to the lower step: 5 gives 80, 6 gives 90.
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

// The payload goes out byte for byte as it lies in memory, so the order, sizes and packing of the
// members of TVEMStartClbPayload are the format on the line.
QByteArray StartFrame(const TVEMStartClbPayload& payload)
{
    QByteArray body(sizeof payload, '\0');
    std::memcpy(body.data(), &payload, sizeof payload);
    return frame(body);
}

// The body is the 4-byte bias followed by the 2-byte unit, both in the byte order of the host.
QByteArray NextPositionFrame(float bias, quint16 unit)
{
    QByteArray body(6, '\0');
    std::memcpy(body.data(), &bias, 4);
    std::memcpy(body.data() + 4, &unit, 2);
    return frame(body);
}

// Runs in the thread that creates the session and leaves the port alone: the port object is made
// in run(), on the worker thread.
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

// Blocks until run() has returned, because the worker uses the members of this object to its very
// end. A new waiting loop must therefore look at Terminated(), or closing hangs on it.
TFieldCalibrationThread::~TFieldCalibrationThread()
{
    requestInterruption();
    wait();
}

// The worker writes FLogFileName without a lock in SaveZoneLog, so the name is given out only once
// the thread has finished.
QString TFieldCalibrationThread::LogFileName() const
{
    return isFinished() ? FLogFileName : QString();
}

// Only the zone run sends these two values; the 2D - 2T run takes the same flag but sends zeros
// from SendNextPosition.
void TFieldCalibrationThread::RequestNext(float bias, quint16 unit)
{
    // Read by the session only after it has seen the flag.
    FBias = bias;
    FRelativesPositionsIn = unit;
    // The release store pairs with the acquire loads in the session, so a thread that sees the
    // flag sees both values too. Set before them, the flag could let a position go out with old
    // ones.
    DoNextClb.store(true, std::memory_order_release);
}

// Finish() runs after every return from Execute(), so the job methods may simply return early.
void TFieldCalibrationThread::run()
{
    FTrevantCOM = std::make_unique<TTrevantCOM>(FPort, FRate, true, this);
    Execute();
    Finish();
}

// Each job method sets its own closing status text; what is common to the jobs is done here.
void TFieldCalibrationThread::Execute()
{
    // FCut is the ending CannotReadText() adds when the line is lost. It is set before anything is
    // sent, so that a loss at any later step can say what was interrupted.
    switch (FClbType) {
    case KindGet:
        FCut = QStringLiteral("The stored calibration was not read.");
        break;
    case KindClear:
        FCut = QStringLiteral("Clear was cut: Get shows what the device holds.");
        break;
    case KindRead:
        FCut = CutRawData();
        break;
    default:
        FCut = QStringLiteral("The calibration was cut.");
        break;
    }
    if (!FTrevantCOM->Opened()) {
        SetStatusText(UiText(TxtCannotOpen));
        return;
    }
    // A raw-data frame the device was left sending comes to its end first: nothing else reaches
    // the device until then.
    switch (AwaitOutputEnd(*FTrevantCOM, [this] { return Exiting() || Terminated(); })) {
    case TOutputEnd::Quiet:
        break;
    case TOutputEnd::Left:
        // On termination the status text is left alone; the user's own Exit gets the text about
        // the output still running.
        if (!Terminated())
            SetStatusText(OutputLeftText());
        return;
    case TOutputEnd::LineLost:
        SayLost();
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
    // These three differ only in FClbType, which StartClb sends as the command code.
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
    // Reached however the job method returned, so the device is told to stop after a failure or an
    // Exit as well. No acknowledgement is awaited.
    FTrevantCOM->SendCmd(CmdStop, false);
}

// Puts the session's end in order: the log first, then the port, then the controls.
void TFieldCalibrationThread::Finish()
{
    // The log is saved however the run ended, so the positions logged before a cut or an Exit are
    // kept.
    if (FClbType == KindZone3D)
        SaveZoneLog();
    FTrevantCOM.reset();
    SetButtons({BtnGet, BtnClear, BtnRead, BtnStart, BtnInputs});
    SetProgressPosition(0);
    // Cleared last, when the port is closed and the controls are back.
    FInit.store(false);
}

// Sleeps in slices so that termination is noticed within one of them; returns false if that cut
// the pause short. With a slice of 50, a pause of 120 sleeps 50, 50 and 20.
bool TFieldCalibrationThread::Pause(quint32 ms)
{
    QElapsedTimer clock;
    clock.start();
    // A slice of at least 1 ms keeps the loop from spinning when the setting is 0.
    const qint64 slice = qMax<qint64>(1, Timings().WaitSliceMs);
    while (!Terminated()) {
        const qint64 left = qint64(ms) - clock.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(quint32(qMin(left, slice)));
    }
    return false;
}

// Waits one poll period while watching the line. True means just that the period has passed, not
// that a request came; false means termination or a lost line, which callers tell apart with
// LineLost().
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

// The port object exists only from the start of run() until Finish(), hence the test for null.
bool TFieldCalibrationThread::LineLost() const
{
    return FTrevantCOM && FTrevantCOM->LineLost();
}

// Depends on FCut at the moment of the call, so a method that changes FCut for a step must build
// the text before it puts the old value back.
QString TFieldCalibrationThread::CannotReadText() const
{
    if (LineLost())
        return QStringLiteral("Connection to the device was lost! ") + FCut;
    return UiText(TxtCannotRead);
}

// Returns false in all cases, so that a failing step can end with "return SayLost();". It serves
// silence as well as a lost line: CannotReadText() picks the words.
bool TFieldCalibrationThread::SayLost()
{
    SetStatusText(CannotReadText());
    return false;
}

// Waits for the port's current wait time as a whole, cut into short reads: with 3000 ms and short
// reads of 200 ms, Exit is noticed within about 200 ms. At least one read is made. None means that
// no acknowledgement came, which callers may answer by sending again.
TFieldCalibrationThread::TAnswer TFieldCalibrationThread::AwaitAcknowledgement(quint16 echo, bool foreignEnds)
{
    const quint32 kept = FTrevantCOM->WaitTime();
    const qint64 until = monotonicMs() + kept;
    FTrevantCOM->SetWaitTime(qMin(kept, Timings().ShortReplyWaitMs));
    TAnswer answer = TAnswer::None;
    for (;;) {
        const TTrevantCOM::TAck ack = FTrevantCOM->ReadAcknowledgement(echo, foreignEnds);
        // Looked at before Exit, so an answer that has arrived counts even if the user pressed
        // Exit during the same read.
        if (ack != TTrevantCOM::TAck::None) {
            answer = ack == TTrevantCOM::TAck::Matched ? TAnswer::Acknowledged : TAnswer::WrongEcho;
            break;
        }
        if (Exiting()) {
            answer = TAnswer::Exited;
            break;
        }
        if (Terminated() || LineLost() || monotonicMs() >= until)
            break;
    }
    // The loop is left by break and not by return, so the wait time is put back on every path;
    // later waits take it as their full length.
    FTrevantCOM->SetWaitTime(kept);
    return answer;
}

// Waits up to waitMs for a whole frame of `size` bytes, which `buf` must be able to hold. *exited
// tells an Exit from a plain timeout, since both may return None.
TTrevantCOM::TFrame TFieldCalibrationThread::AwaitFrame(char* buf, int size, qint64 waitMs, bool* exited)
{
    *exited = false;
    const quint32 kept = FTrevantCOM->WaitTime();
    const qint64 until = monotonicMs() + qMax<qint64>(0, waitMs);
    TTrevantCOM::TFrame frame = TTrevantCOM::TFrame::None;
    bool wrongSum = false;
    for (;;) {
        const qint64 left = until - monotonicMs();
        // Never waits past the deadline: with short reads of 200 ms, a wait of 500 ms is read as
        // about 200, 200 and 100, then once more with 0 for what is already there.
        FTrevantCOM->SetWaitTime(quint32(qBound<qint64>(0, left, Timings().ShortReplyWaitMs)));
        quint32 got = 0;
        frame = FTrevantCOM->ReadFrame(buf, quint32(size), got);
        if (frame == TTrevantCOM::TFrame::Found)
            break;
        // Remembered, since the next read may return None and hide that a damaged frame came.
        wrongSum = wrongSum || frame == TTrevantCOM::TFrame::WrongSum;
        if (Exiting()) {
            *exited = true;
            break;
        }
        if (Terminated() || LineLost() || left <= 0)
            break;
    }
    FTrevantCOM->SetWaitTime(kept);
    // Tells callers that the device did answer; RequestFinalResult does not ask again in that
    // case.
    if (frame != TTrevantCOM::TFrame::Found && wrongSum)
        frame = TTrevantCOM::TFrame::WrongSum;
    return frame;
}

// Sends the commands and then the frame as one sequence, and repeats all of it when nothing is
// acknowledged. A wrong echo is not retried: it goes back to the caller, who reports a wrong
// transfer.
TFieldCalibrationThread::TAnswer TFieldCalibrationThread::SendFrameAcknowledged(std::initializer_list<quint8> commands,
                                                                             const QByteArray& frame)
{
    const quint16 sum = frameSum(frame);
    TAnswer answer = TAnswer::None;
    for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost() && answer == TAnswer::None; ++i) {
        if (Exiting())
            return TAnswer::Exited;
        for (quint8 command : commands)
            FTrevantCOM->SendCmd(command, false);
        FTrevantCOM->SendFrame(frame);
        answer = AwaitAcknowledgement(sum, true);
    }
    return answer;
}

// `buf` must hold ResultFrameSize bytes. The request is repeated only after a wait in which no
// result came at all; the caller must look at *exited before it takes None for silence.
TTrevantCOM::TFrame TFieldCalibrationThread::RequestFinalResult(char* buf, bool* exited)
{
    // A result that came with a wrong sum, and no right one within the wait, ends the tries.
    *exited = false;
    TTrevantCOM::TFrame frame = TTrevantCOM::TFrame::None;
    for (int i = 0; i < Timings().Attempts && !Terminated() && !LineLost() && frame == TTrevantCOM::TFrame::None; ++i) {
        if ((*exited = Exiting()))
            break;
        FTrevantCOM->SendCmd(CmdFinish, false);
        frame = AwaitFrame(buf, ResultFrameSize, FTrevantCOM->WaitTime(), exited);
        if (*exited)
            break;
    }
    return frame;
}

// Without checkResponse the command goes out once, and Acknowledged then means merely that it was
// sent. With it, silence is retried and a wrong echo is returned at once.
TFieldCalibrationThread::TAnswer TFieldCalibrationThread::SendCmdRepeated(quint8 cmd, bool checkResponse)
{
    if (!checkResponse)
        return FTrevantCOM->SendCmd(cmd, false) ? TAnswer::Acknowledged : TAnswer::None;
    // At least one try is made even if the setting is 0, unlike in the two methods above.
    for (int i = 0; i < qMax(1, Timings().Attempts) && !Terminated() && !LineLost(); ++i) {
        if (Exiting())
            return TAnswer::Exited;
        quint16 echo = 0;
        // A failed send uses up a try and is not waited for, as no answer can come.
        if (!FTrevantCOM->SendCmdAwaited(cmd, echo))
            continue;
        const TAnswer answer = AwaitAcknowledgement(echo, false);
        if (answer != TAnswer::None)
            return answer;
    }
    return TAnswer::None;
}

void TFieldCalibrationThread::GetClb()
{
    {
        QMutexLocker lock(&StateLock());
        // Emptied first, so that a failed read does not leave the earlier result standing as if it
        // had just been read.
        State().ClbResult = TClbResult{};
    }
    SetButtons({BtnExit});
    SetStatusText(WaitingText(TxtGet));
    FTrevantCOM->SendCmd(CmdStop, false);
    FTrevantCOM->SendCmd(CmdGetResult, false);
    char buf[ResultFrameSize] = {};
    bool exited = false;
    // Only a whole reply with a right sum counts.
    const TTrevantCOM::TFrame frame = AwaitFrame(buf, ResultFrameSize, FTrevantCOM->WaitTime(), &exited);
    if (frame == TTrevantCOM::TFrame::Found) {
        QMutexLocker lock(&StateLock());
        // The result lies behind the 6-byte frame header. It is copied under the same lock that
        // raises ShowClbResult, so the flag is never seen with the old data.
        std::memcpy(&State().ClbResult, buf + 6, sizeof(TClbResult));
        State().ShowClbResult = true;
        State().StatusText.clear();
    } else {
        SetStatusText(exited ? QString() : CannotReadText());
    }
}

// The command is sent once and not repeated. A failed send, silence and a wrong echo all end in
// the text of CannotReadText().
void TFieldCalibrationThread::ClearClb()
{
    SetButtons({BtnExit});
    SetStatusText(WaitingText(TxtClear));
    FTrevantCOM->SendCmd(CmdStop, false);
    quint16 echo = 0;
    TAnswer answer = TAnswer::None;
    if (FTrevantCOM->SendCmdAwaited(CmdClear, echo))
        answer = AwaitAcknowledgement(echo, false);
    if (answer == TAnswer::Exited)
        SetStatusText(QString());
    else
        SetStatusText(answer == TAnswer::Acknowledged ? UiText(TxtCleared) : CannotReadText());
}

// Serves both as a job of its own and as a step of the 2D - 2T run. In the run the old FCut must
// come back afterwards, or a later loss would speak of raw data.
bool TFieldCalibrationThread::ReadClbData()
{
    const QString cut = FCut;
    FCut = CutRawData();
    SetButtons({BtnExit});
    SetStatusText(UiText(TxtReading));
    // The bar counts bytes of data, while the read reports bytes of the frame, which is longer by
    // its header and sum; hence the qMin in the callback.
    SetProgress(0, RawDataSize);
    QByteArray buf(RawFrameSize, '\0');
    FTrevantCOM->SendCmd(CmdReadRaw, false);
    // The frame is read for as long as it keeps arriving at a pace the line gives a device, with
    // pauses; the read ends when for a long reply wait nothing has brought it nearer (the device
    // fell silent, or sends only bytes that are no part of it), or on Exit.
    devicelib::TFrameWait wait;
    wait.Total = false;
    wait.StallMs = Timings().LongReplyWaitMs;
    wait.Pace = Timings().RawFramePace;
    wait.Ended = [this] { return Exiting(); };
    quint32 got = 0;
    const TTrevantCOM::TFrame frame = FTrevantCOM->ReadFrame(
        buf.data(), RawFrameSize, got, wait,
        [](quint32 bytes) { SetProgressPosition(qint32(qMin<quint32>(bytes, RawDataSize))); });
    // Given up while the frame may still be coming: the device sends the rest whatever the
    // program does, and the next command waits for its end.
    if (frame == TTrevantCOM::TFrame::None && (Exiting() || Terminated()) && !LineLost())
        NoteOutputLeft(FPort, FRate, qint64(RawFrameSize) - qint64(got));
    // Built while FCut still speaks of the raw data, one line before the old text returns.
    const QString cannotRead = CannotReadText();
    FCut = cut;
    QMutexLocker lock(&StateLock());
    State().ProgressPosition = 0;
    State().StatusText.clear();
    // Replaced whatever the read brought; ShowClbData is raised only for a whole frame with a
    // right sum.
    State().ClbRawData = buf.mid(6, RawDataSize);
    if (frame == TTrevantCOM::TFrame::Found)
        State().ShowClbData = true;
    else if (!Terminated() && !Exiting())
        State().StatusText = cannotRead;
    return frame == TTrevantCOM::TFrame::Found;
}

// Puts the device into the mode `code` and hands it the payload. On false the status text already
// says why, so the caller just returns. The 2D - 2T run passes false for the text, because there
// the user chooses a position first.
bool TFieldCalibrationThread::StartClb(quint8 code, bool setAlignmentText)
{
    SetButtons({BtnExit});
    SetStatusText(WaitingText(TxtStart));
    const TAnswer answer = SendFrameAcknowledged({CmdStop, code}, StartFrame(FClbPayload));
    if (answer != TAnswer::Acknowledged) {
        if (answer == TAnswer::Exited)
            SetStatusText(QString());
        else
            SetStatusText(answer == TAnswer::WrongEcho ? UiText(TxtWrongTransfer) : CannotReadText());
        return false;
    }
    if (setAlignmentText)
        SetStatusText(UiText(TxtInitialAlignment));
    return true;
}

// Ends a run on the user's Exit in one of three ways: End clears the text and leaves the stop to
// Execute(); Deny waits for the stop to be confirmed and says the result was denied; the remaining
// one confirms the stop and restores the text shown before.
void TFieldCalibrationThread::ExitRun(TExit onExit)
{
    // Must come before the stop is sent: SendCmdRepeated gives up as soon as it sees an Exit, so
    // the one being served would keep the command from going out. An Exit seen after this is a
    // second one.
    DoExitClb.store(false);
    if (onExit == TExit::End) {
        SetStatusText(QString());
        return;
    }
    // 2D - 2T leaves what the position showed when the device confirms the stop.
    QString shown;
    {
        QMutexLocker lock(&StateLock());
        shown = State().StatusText;
    }
    SetButtons({BtnExit});
    SetStatusText(WaitingText(TxtExit));
    const TAnswer answer = SendCmdRepeated(CmdStop, true);
    if (answer == TAnswer::Acknowledged)
        SetStatusText(onExit == TExit::Deny ? UiText(TxtDenied) : shown);
    else if (!Terminated())
        SayLost(); // not confirmed (a second Exit gave it up)
}

// Waits for the start record, which tells that the alignment is over and accumulation begins. On
// false the text has been set and the run is over.
bool TFieldCalibrationThread::WaitInitialAlignment(TExit onExit)
{
    quint16 ptnv;
    {
        QMutexLocker lock(&StateLock());
        ptnv = State().PrmData.Params.ptnv;
    }
    // ptnv counts seconds here: 60 with a margin of 10 allows 70000 ms. The widening comes before
    // the product, so it cannot overflow.
    const qint64 limitMs = (qint64(ptnv) + Timings().AlignMarginCalibrationS) * 1000;
    FStartMs = monotonicMs();
    // Exit is offered from the request before it (the start or the next position) on.
    // A start record is a whole 58-byte frame with a right sum: neither the acknowledgement
    // before it nor a result after it is taken for one. One with a wrong sum is passed over: a
    // right one may still come within the wait.
    char record[StartRecordSize];
    bool exited = false;
    const TTrevantCOM::TFrame frame = AwaitFrame(record, StartRecordSize, limitMs, &exited);
    if (frame != TTrevantCOM::TFrame::Found) {
        if (exited)
            ExitRun(onExit);
        else if (!Terminated())
            SayLost(); // no start record in time, or a damaged one: said, not silent
        return false;
    }
    // StopRun is offered from here on, since before the start record there is no accumulation to
    // stop.
    SetButtons({BtnStopRun, BtnExit});
    SetStatusText(UiText(TxtAccumulating));
    return true;
}

// Waits through accumulation and calculation for a frame of `size` bytes in `buf`. handleStop lets
// StopRun be served here; afterStop is for a caller that has already sent the stop, so the wait
// starts in the calculating phase. On false the wait time is restored and, unless terminated, the
// reason has been said.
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
    // Shared clean-up. Its false serves the failing paths; the successful end below ignores it.
    const auto leave = [&] {
        FTrevantCOM->SetWaitTime(kept);
        SetProgressPosition(0);
        return false;
    };
    bool calculating = false;
    // After StopRun the device calculates at once: only Exit is left to the user.
    const auto calculate = [&] {
        calculating = true;
        SetButtons({BtnExit});
        SetStatusText(UiText(TxtCalculating));
    };
    if (afterStop)
        calculate();
    for (;;) {
        if (Terminated()) {
            FTrevantCOM->SetWaitTime(kept);
            return false;
        }
        // The exchange takes each request once, and one made while the flag is being read is not
        // lost. A further StopRun sends the command again and restarts the deadline.
        if (handleStop && DoStopClb.exchange(false, std::memory_order_acq_rel)) {
            // No acknowledgement is awaited, as the answer is the result frame that the loop is
            // already reading for.
            SendCmdRepeated(CmdStopAccumulation, false);
            // The rest of the accumulation no longer takes place, so the time allowed for it is
            // dropped and the wait counts from now.
            deadline = monotonicMs() + Timings().LongReplyWaitMs;
            if (!calculating)
                calculate();
        }
        // Exit is offered all the way, also while the result of a StopRun is awaited.
        if (Exiting()) {
            // The full wait time has to be back before ExitRun: AwaitAcknowledgement takes the
            // current one as its whole limit and would otherwise give the stop a single short
            // wait.
            leave();
            ExitRun(onExit);
            return false;
        }
        const qint64 now = monotonicMs();
        // Milliseconds to units of 10 ms: 27000 ms is position 2700, which for 30 s of
        // accumulation is the maximum.
        const qint32 position = qint32(devicelib::Round((now - FStartMs) / 10.0));
        SetProgressPosition(position);
        if (position >= max && !calculating)
            calculate();
        // A frame with a wrong sum is passed over: the wait for a right one goes on.
        quint32 got = 0;
        if (FTrevantCOM->ReadFrame(buf, quint32(size), got) == TTrevantCOM::TFrame::Found)
            break;
        if (LineLost() || now >= deadline) {
            leave();
            return SayLost();
        }
    }
    leave();
    return true;
}

// On true the result is in State() and Accept is offered, though nothing has been accepted yet.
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
    // Text and flag are set in one hold of the lock, after the result was copied above, so whoever
    // sees ShowClbResult finds the new result.
    State().StatusText = UiText(TxtAcceptOrDeny);
    State().UsedPtsMode = true;
    State().ShowClbResult = true;
    return true;
}

// True means the session is over, false that WaitAcceptOrExit goes on waiting.
bool TFieldCalibrationThread::AcceptRequested(bool offerAgain)
{
    // Cleared at once, so that a request the device does not answer is not repeated by the loop
    // without the user.
    DoAcceptClb.store(false);
    SetButtons({BtnExit});
    SetStatusText(WaitingText(TxtAccept));
    // While Accept is under way, a lost line must be reported with the words for an uncertain
    // Accept.
    const QString cut = std::exchange(FCut, CutAccept());
    const TAnswer answer = SendCmdRepeated(CmdAccept, true);
    // Restored unless the line went with Accept unanswered; SayLost() below then still uses the
    // uncertain-Accept text.
    if (answer != TAnswer::None || !LineLost())
        FCut = cut;
    if (answer == TAnswer::Acknowledged) {
        SetStatusText(UiText(TxtAccepted));
        return true;
    }
    // The Exit flag is still set, and WaitAcceptOrExit serves it right after this return.
    if (answer == TAnswer::Exited)
        return false; // Exit follows
    if (Terminated())
        return true;
    SayLost();
    if (!offerAgain || LineLost())
        return true;
    SetButtons({BtnAccept, BtnExit});
    return false;
}

// Asks the device to confirm the stop. Returns true when the session is over and false when the
// user may choose again, as AcceptRequested does.
bool TFieldCalibrationThread::ExitRequested(bool offerAgain)
{
    DoExitClb.store(false);
    SetButtons({BtnExit});
    SetStatusText(WaitingText(TxtExit));
    const TAnswer answer = SendCmdRepeated(CmdStop, true);
    if (answer == TAnswer::Acknowledged) {
        SetStatusText(UiText(TxtDenied));
        return true;
    }
    if (Terminated())
        return true;
    SayLost();
    // A second Exit gives the confirmation up; nothing reaches a device that has gone.
    if (answer == TAnswer::Exited || !offerAgain || LineLost()) {
        DoExitClb.store(false);
        return true;
    }
    SetButtons({BtnAccept, BtnExit});
    return false;
}

// Each step sets its own status text before it returns false, so there is nothing left to say
// here.
void TFieldCalibrationThread::RunClb()
{
    if (!StartClb(FClbType, true) || !WaitInitialAlignment(TExit::Deny) || !AccumulateClb())
        return;
    // Accept or Exit. A request the device does not acknowledge is forgotten and waiting goes
    // on: said in the status bar, with Accept and Exit offered again (the window disabled every
    // control when the request was made).
    WaitAcceptOrExit(true);
}

// DoExitClb is not among them: an Exit made during the last request must still end the session.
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

// Returns with the flags still set, and the caller decides which to serve first. DoStopClb is not
// waited for, since nothing is running here. On a lost line WatchForUser has already said so.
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

TFieldCalibrationThread::TAnswer TFieldCalibrationThread::SendNextPosition()
{
    SetButtons({BtnExit});
    SetStatusText(UiText(TxtInitialAlignment));
    return SendFrameAcknowledged({CmdNext}, NextPositionFrame(0.0f, 0));
}

// On true the position is stored, marked for showing and counted. A stopped position is counted
// here as well, so a caller must not count it again.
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

// Acknowledged here means that a good result has arrived, not that the device accepted it. Silence
// and a wrong sum both come back as None.
TFieldCalibrationThread::TAnswer TFieldCalibrationThread::FinishClb()
{
    {
        QMutexLocker lock(&StateLock());
        State().ClbResult = TClbResult{};
    }
    // The device calculates its final result.
    SetButtons({BtnExit});
    SetStatusText(UiText(TxtCalculating));
    char buf[ResultFrameSize] = {};
    bool exited = false;
    if (RequestFinalResult(buf, &exited) != TTrevantCOM::TFrame::Found)
        return exited ? TAnswer::Exited : TAnswer::None;
    {
        QMutexLocker lock(&StateLock());
        std::memcpy(&State().ClbResult, buf + 6, sizeof(TClbResult));
    }
    // Done before Accept is enabled: a request left from earlier would otherwise be taken as the
    // user's decision on this result.
    ClearUserRequests();
    SetButtons({BtnAccept, BtnExit});
    QMutexLocker lock(&StateLock());
    State().StatusText = UiText(TxtAcceptOrDeny);
    State().ShowClbResult = true;
    return TAnswer::Acknowledged;
}

// Loops until the user's decision has been carried out or given up. offerAgain decides whether a
// request the device leaves unanswered ends the session or gives the user another choice.
void TFieldCalibrationThread::WaitAcceptOrExit(bool offerAgain)
{
    for (;;) {
        while (!DoAcceptClb.load(std::memory_order_acquire) && !Exiting()) {
            if (Terminated() || !WatchForUser()) {
                // After a loss the text set by WatchForUser must stay; on termination it is
                // cleared.
                if (!LineLost())
                    SetStatusText(QString());
                return;
            }
        }
        // If both requests stand, Exit wins: SendCmdRepeated sees it before sending Accept and
        // returns Exited, AcceptRequested returns false, and the next test serves the Exit.
        if (DoAcceptClb.load(std::memory_order_acquire) && AcceptRequested(offerAgain))
            return;
        if (Exiting() && ExitRequested(offerAgain))
            return;
    }
}

// Each pass serves one request, tested in the order read, next, finish, accept, exit; a failure
// the user can recover from is kept in `said` and shown on the next pass.
void TFieldCalibrationThread::Run2D2TClb()
{
    if (!StartClb(Kind2D2T, false))
        return;
    // A failure of the last request, shown until the user makes the next.
    QString said;
    for (;;) {
        // Requests are cleared before the controls that make them are enabled, so that none
        // made from then on is lost.
        ClearUserRequests();
        SetButtons({BtnRead, BtnNext, BtnFinish, BtnExit});
        SetStatusText(said.isEmpty() ? UiText(TxtSelectNext) : said);
        said.clear();
        if (!WaitUserRequest())
            return;
        if (DoReadClb.load(std::memory_order_acquire)) {
            const bool read = ReadClbData();
            // ReadClbData has already set the text for the loss, with the words for raw data;
            // setting it again here would use those of the run.
            if (LineLost())
                return;
            if (Exiting()) {
                SetStatusText(QString());
                return;
            }
            if (!read)
                said = CannotReadText();
            continue;
        }
        if (DoNextClb.load(std::memory_order_acquire)) {
            const TAnswer answer = SendNextPosition();
            if (answer == TAnswer::Exited) {
                SetStatusText(QString());
                return;
            }
            if (answer != TAnswer::Acknowledged) {
                if (LineLost()) {
                    SayLost();
                    return;
                }
                said = answer == TAnswer::WrongEcho ? UiText(TxtWrongTransfer) : CannotReadText();
                continue;
            }
            // A failure after the position was acknowledged ends the session, whereas an
            // unanswered request above returns to the choice.
            if (!WaitInitialAlignment(TExit::Stop) || !GetNextResponse(true, TExit::Stop))
                return;
            continue;
        }
        if (DoFinishClb.load(std::memory_order_acquire)) {
            const TAnswer answer = FinishClb();
            if (answer == TAnswer::Exited) {
                SetStatusText(QString());
                return;
            }
            if (answer != TAnswer::Acknowledged) {
                if (LineLost()) {
                    SayLost();
                    return;
                }
                said = CannotReadText();
                continue;
            }
            // With false, an Accept or Exit that the device does not confirm ends the session.
            WaitAcceptOrExit(false);
            return;
        }
        if (DoAcceptClb.load(std::memory_order_acquire)) {
            DoAcceptClb.store(false);
            SetButtons({BtnExit});
            SetStatusText(WaitingText(TxtAccept));
            FCut = CutAccept();
            const TAnswer answer = SendCmdRepeated(CmdAccept, true);
            if (answer == TAnswer::Exited)
                SetStatusText(QString());
            else
                SetStatusText(answer == TAnswer::Acknowledged ? UiText(TxtAccepted) : CannotReadText());
            return;
        }
        if (Exiting()) {
            SetStatusText(QString());
            return;
        }
    }
}

// Copies the inputs under the lock and formats the text after releasing it.
void TFieldCalibrationThread::AddZoneHeader()
{
    TWMMInput input;
    TWMMResult wmm;
    float al[3];
    {
        QMutexLocker lock(&StateLock());
        input = State().WMMInput;
        wmm = State().WMMResult;
        // Takes the three angles as raw bytes, so AlAngles must start with three consecutive
        // floats.
        std::memcpy(al, &State().PrmData.Params.AlAngles, sizeof al);
    }
    // Kept for the whole run, so that all position rows use the same value as the header even if
    // the shared state changes later.
    FMdec = wmm.Mdec;
    FZoneClbData += ZoneLogHeader(input, wmm, al);
}

// Leads through up to nine positions, then the final result, adding to the log text on the way.
// Unlike the 2D - 2T run it waits for no start record: accumulation is timed from the
// acknowledgement of Next.
void TFieldCalibrationThread::RunZone3DClb()
{
    AddZoneHeader();
    SetButtons({BtnExit});
    SetStatusText(WaitingText(TxtStart));
    const TAnswer started = SendFrameAcknowledged({CmdStop, KindZone3D}, StartFrame(FClbPayload));
    if (started != TAnswer::Acknowledged) {
        if (started == TAnswer::Exited)
            SetStatusText(QString());
        else
            SetStatusText(started == TAnswer::WrongEcho ? UiText(TxtWrongTransfer) : CannotReadText());
        return;
    }
    SetStatusText(QString());
    // A failure of the last request, shown until the user makes the next.
    QString said;
    FPosCounter = 0;
    const qint32 max = qint32(FClbPayload.AccumulationTime) * AccumTimeCoeff;
    const qint32 limit = (qint32(FClbPayload.AccumulationTime) + 2) * AccumTimeCoeff;
    while (!Terminated()) {
        // A request left from the last position must not start or stop the next one. DoExitClb
        // stays, so an Exit made meanwhile is still seen below.
        DoNextClb.store(false);
        DoStopClb.store(false);
        // FPosCounter is the number of positions measured: Finish is offered from four on, and
        // Next up to eight, so that the ninth is the last.
        if (FPosCounter < 4)
            SetButtons({BtnNext, BtnExit, BtnBias});
        else if (FPosCounter <= 8)
            SetButtons({BtnNext, BtnExit, BtnBias, BtnFinish});
        else if (FPosCounter == 9)
            SetButtons({BtnExit, BtnBias, BtnFinish});
        else
            SetButtons({BtnExit, BtnBias});
        if (!said.isEmpty())
            SetStatusText(said);
        else if (FPosCounter < 9)
            SetStatusText(UiText(TxtSelectNext));
        else if (FPosCounter == 9)
            SetStatusText(UiText(TxtFinishCalibration));
        said.clear();

        for (;;) {
            if (Terminated()) {
                FTrevantCOM->SendCmd(CmdStop, false);
                return;
            }
            if (DoNextClb.load(std::memory_order_acquire) || DoExitClb.load(std::memory_order_acquire)
                || DoFinishClb.load(std::memory_order_acquire))
                break;
            // False without a lost line means termination, which the test at the top of the loop
            // then handles.
            if (!WatchForUser() && LineLost())
                return;
        }
        // Tested before the other two, so an Exit wins over a Next or Finish made at the same
        // time.
        if (DoExitClb.load(std::memory_order_acquire)) {
            SetStatusText(QString());
            return;
        }
        if (DoNextClb.load(std::memory_order_acquire)) {
            // StopRun is offered before Next is acknowledged; one pressed that early stays in its
            // flag and is taken in the reading loop below.
            SetButtons({BtnStopRun, BtnExit});
            SetStatusText(UiText(TxtAccumulating));
            // The acquire load that saw DoNextClb makes the values stored by RequestNext visible
            // here.
            const TAnswer answer = SendFrameAcknowledged({CmdNext}, NextPositionFrame(FBias, FRelativesPositionsIn));
            if (answer == TAnswer::None && LineLost()) {
                SayLost();
                return;
            }
            // Exiting() is tested as well, since the acknowledgement may have arrived together
            // with the user's Exit.
            if (answer == TAnswer::Exited || Exiting()) {
                SetStatusText(QString());
                return;
            }
            if (answer != TAnswer::Acknowledged) {
                said = answer == TAnswer::WrongEcho ? UiText(TxtWrongTransfer) : CannotReadText();
                continue;
            }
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
            // Restores the wait time on every return and continue below; the later waits for
            // acknowledgements and the final result rely on the full one.
            const auto keptWait = qScopeGuard([&] { FTrevantCOM->SetWaitTime(kept); });
            do {
                if (Terminated())
                    return;
                const qint32 position = qint32(devicelib::Round((monotonicMs() - FStartMs) / 10.0));
                SetProgressPosition(position);
                // A position result with a wrong sum is passed over while the wait lasts.
                quint32 got = 0;
                frame = FTrevantCOM->ReadFrame(buf, PositionFrameSize, got);
                if (frame == TTrevantCOM::TFrame::Found)
                    break;
                if (LineLost()) {
                    SayLost();
                    return;
                }
                if (position >= limit) {
                    // No position result in time: said, not silent.
                    SetStatusText(CannotReadText());
                    return;
                }
                if (DoExitClb.load(std::memory_order_acquire)) {
                    SetStatusText(QString());
                    return;
                }
                if (DoStopClb.exchange(false, std::memory_order_acq_rel)) {
                    // The command is sent here, so GetNextResponse is called with handleStop false
                    // and afterStop true: it allows just the long reply wait.
                    FTrevantCOM->SendCmd(CmdStopAccumulation, false);
                    // Exit ends the wait for the stopped position's result too.
                    if (!GetNextResponse(false, TExit::End, true))
                        return; // a stopped position without a good result ends the session
                    stopped = true;
                }
            } while (!stopped);
            // GetNextResponse has already stored and counted this position; going on would copy
            // from a `buf` that holds no frame.
            if (stopped) {
                Pause(Timings().RequestPollMs);
                continue;
            }
            SetProgressPosition(0);
            if (frame != TTrevantCOM::TFrame::Found) {
                SetStatusText(CannotReadText());
                return;
            }
            TPositionResult result;
            // A local copy lets the log row be formatted without holding the lock.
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
            // The device calculates its final result.
            SetButtons({BtnExit});
            SetStatusText(UiText(TxtCalculating));
            bool exited = false;
            const TTrevantCOM::TFrame frame = RequestFinalResult(buf, &exited);
            if (exited) {
                SetStatusText(QString());
                return;
            }
            if (frame == TTrevantCOM::TFrame::None && LineLost()) {
                SayLost();
                return;
            }
            if (frame != TTrevantCOM::TFrame::Found) {
                // The top of the loop does not clear this flag; left set, it would ask for the
                // result again without the user.
                DoFinishClb.store(false);
                said = CannotReadText();
                continue;
            }
            TClbResult result;
            std::memcpy(&result, buf + 6, sizeof result);
            // Logged before the user decides, so the log holds the result even if it is then
            // denied.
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
            WaitAcceptOrExit(false);
            return;
        }
    }
}

void TFieldCalibrationThread::SaveZoneLog()
{
    QDir().mkpath(FDataFolder);
    // The folder is joined without a separator, so FDataFolder must end with one.
    const QString stem = FDataFolder + QStringLiteral("EmbZoneClb-")
        + devicelib::Now().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    // An earlier log of the same second is kept: the later one gets a suffix.
    QString name = stem + QStringLiteral(".csv");
    // The second log of a second becomes "-2.csv" and the third "-3.csv"; the bound keeps the
    // search finite.
    for (int i = 2; QFileInfo::exists(name) && i < 1000; ++i)
        name = stem + QStringLiteral("-%1.csv").arg(i);
    FileWriteFailure failure;
    // The name is kept only after a successful save, so LogFileName() does not point to a log that
    // could not be written; a failure replaces the closing text of the run.
    if (devicelib::SaveTextFile(name, FZoneClbData, &failure))
        FLogFileName = name;
    else
        SetStatusText(CannotWriteText(name, failure.reason));
}

} // namespace embedded
