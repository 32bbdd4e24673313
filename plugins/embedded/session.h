#pragma once
// One device action of the calibration window: a thread at idle priority that owns the serial
// port while it runs, sends the action's commands and frames, takes the window's requests
// through flags and reports only through the shared state.

#include "plugins/devicelib/records.h"
#include "plugins/embedded/state.h"

#include "plugins/devicelib/trevantcom.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <initializer_list>
#include <memory>

namespace embedded {

using devicelib::TVEMStartClbPayload;

// Session kinds; the codes of the calibration runs are the device's start commands.
enum TSessionKind : quint8 {
    KindGet = 1,
    KindClear = 2,
    KindRead = 3,
    Kind2D = 0x21,
    Kind2D2T = 0x22,
    Kind3D = 0x23,
    KindZone3D = 0x24,
    KindVG3D = 0x25,
};

// The accumulation time coefficient: the progress bar is full at this per cent of the time.
quint16 GetAccumTimeCoeff(quint16 seconds);
// The 30-byte start frame and the 14-byte next-position frame.
QByteArray StartFrame(const TVEMStartClbPayload& payload);
QByteArray NextPositionFrame(float bias, quint16 unit);

class TFieldCalibrationThread : public QThread
{
    Q_OBJECT
public:
    // Disables every control and empties the status text; start() runs it (at idle priority).
    // Zone 3D writes its log into dataFolder (created when missing).
    TFieldCalibrationThread(quint8 kind, const TVEMStartClbPayload& payload, quint32 rate, const QString& port,
                            const QString& dataFolder, QObject* parent = nullptr);
    ~TFieldCalibrationThread() override;

    quint8 Kind() const { return FClbType; }
    // True from creation until the session has finished its work.
    bool Init() const { return FInit.load(); }
    // The Zone 3D log file written as the session ended (empty when none).
    QString LogFileName() const;

    // The window's requests.
    void RequestRead() { DoReadClb.store(true, std::memory_order_release); }
    void RequestNext(float bias, quint16 unit);
    void RequestStop() { DoStopClb.store(true, std::memory_order_release); }
    void RequestFinish() { DoFinishClb.store(true, std::memory_order_release); }
    void RequestAccept() { DoAcceptClb.store(true, std::memory_order_release); }
    void RequestExit() { DoExitClb.store(true, std::memory_order_release); }

protected:
    void run() override;

private:
    void Execute();
    void Finish(); // what ends the session: log, idle controls, progress 0

    bool Terminated() const { return isInterruptionRequested(); }
    bool Pause(quint32 ms); // false when asked to terminate meanwhile
    // One look for the user's request: waits the request poll time watching the line. False when
    // the line is lost meanwhile (said) or the session is asked to terminate.
    bool WatchForUser();
    // The user's Exit is pending.
    bool Exiting() const { return DoExitClb.load(std::memory_order_acquire); }
    // What a wait for the device ended with.
    enum class TAnswer {
        Acknowledged, // the acknowledgement that echoes what was sent
        WrongEcho,    // one that echoes nothing sent: the device took the frame wrongly
        None,         // none in time (in any attempt)
        Exited,       // the user's Exit ended the wait
    };
    // Every wait for the device below is taken in short reads, so that Exit, which every one of
    // them offers, ends it at once; Exit stays pending for the caller to act on.
    // The acknowledgement echoing `echo` found in the stream within the port's reply wait:
    // acknowledgements of what was sent before (a stop, an earlier frame, late or twice) are
    // passed over; with foreignEnds one that echoes nothing sent ends the wait (WrongEcho).
    TAnswer AwaitAcknowledgement(quint16 echo, bool foreignEnds);
    // The next frame of `size` bytes in the device's stream within waitMs: what comes before it
    // is passed over, what follows it is the next message; a frame with a wrong sum is passed
    // over too (WrongSum when no right one came).
    devicelib::TTrevantCOM::TFrame AwaitFrame(char* buf, int size, qint64 waitMs, bool* exited);
    // Up to the attempts: the commands, then `frame` (start, next position), then its
    // acknowledgement (AwaitAcknowledgement with foreignEnds).
    TAnswer SendFrameAcknowledged(std::initializer_list<quint8> commands, const QByteArray& frame);
    // The finish command up to the attempts, until the result (a 60-byte frame) comes.
    devicelib::TTrevantCOM::TFrame RequestFinalResult(char* buf, bool* exited);
    // With checkResponse, up to the attempts until the command's acknowledgement is found in the
    // stream; without, written once (Acknowledged when written).
    TAnswer SendCmdRepeated(quint8 cmd, bool checkResponse);
    // The line is gone (an unplugged adapter, a closed far end): every port operation fails at
    // once from then on, so the session says so and ends instead of retrying.
    bool LineLost() const;
    // "Cannot read from COM-port!", or, when the line is lost, that it was lost and what it cut;
    // false, for the caller to return.
    bool SayLost();
    QString CannotReadText() const;

    void GetClb();
    void ClearClb();
    // True when the raw data came whole with a right sum.
    bool ReadClbData();
    bool StartClb(quint8 code, bool setAlignmentText);
    // What Exit does while the device aligns, accumulates or calculates.
    enum class TExit {
        Deny, // the stop command with its acknowledgement awaited, said as denied (2D, 3D, VG3D)
        Stop, // the stop command with its acknowledgement awaited; the status as the position left it
              // (2D - 2T)
        End,  // the session ends with an empty status text (Zone 3D after StopRun)
    };
    // Exit taken: the stop, awaited as `onExit` says; a second Exit gives its confirmation up.
    // A stop the device does not confirm is said.
    void ExitRun(TExit onExit);
    // The start record, within the alignment time and the margin; Exit offered.
    bool WaitInitialAlignment(TExit onExit);
    // Follows an accumulation on the progress bar until the device's frame of `size` bytes came
    // whole and its sum matches. StopRun is passed on when `handleStop`; Exit always ends it.
    // The frame is awaited for the accumulation time and one long reply wait after it, or one
    // long reply wait after StopRun (`afterStop`: sent before the wait began); a device that
    // sends no such frame by then, whatever else it sends, ends the session and is said.
    bool AccumulateFrame(char* buf, int size, bool handleStop, TExit onExit, bool afterStop = false);
    bool AccumulateClb();
    void RunClb();
    void ClearUserRequests();
    bool WaitUserRequest();
    TAnswer SendNextPosition();
    bool GetNextResponse(bool handleStop, TExit onExit, bool afterStop = false);
    // The final result of 2D - 2T (Acknowledged when it came with a right sum).
    TAnswer FinishClb();
    // Accept (0x2E) or Exit (0xFE), each confirmed by the device; what the device answered stays
    // in the status bar.
    // offerAgain: a request the device does not confirm is said and offered again (2D, 3D,
    // VG3D); else it ends the session, said.
    void WaitAcceptOrExit(bool offerAgain);
    // Accept asked for: true when the session is to end (the device confirmed it, or did not and
    // it is not offered again); false when Exit follows or it is offered again.
    bool AcceptRequested(bool offerAgain);
    // Exit asked for after a result: the stop, confirmed by the device, said as denied. True when
    // the session is to end (also when a second Exit gave the confirmation up).
    bool ExitRequested(bool offerAgain);
    void Run2D2TClb();
    void RunZone3DClb();
    void AddZoneHeader();
    void SaveZoneLog();

    QStringList FZoneClbData;
    std::atomic<bool> FInit{true};
    quint8 FClbType;
    TVEMStartClbPayload FClbPayload;
    qint32 FPosCounter = 0;
    qint64 FStartMs = 0;
    std::unique_ptr<devicelib::TTrevantCOM> FTrevantCOM;
    quint32 FRate;
    QString FPort;
    QString FDataFolder;
    QString FLogFileName;
    std::atomic<bool> DoReadClb{false};
    std::atomic<bool> DoNextClb{false};
    std::atomic<bool> DoStopClb{false};
    std::atomic<bool> DoFinishClb{false};
    std::atomic<bool> DoAcceptClb{false};
    std::atomic<bool> DoExitClb{false};
    quint16 FRelativesPositionsIn = 0;
    float FBias = 0.0f;
    quint16 AccumTimeCoeff;
    float FMdec = 0.0f; // the declination the log adds to headings
    // What a lost line cuts in the step under way, as the status says it.
    QString FCut;
};

} // namespace embedded
