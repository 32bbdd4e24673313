#pragma once
// The device session kernel. One object in the GUI thread that owns the link to the device (the
// serial worker and the package reader), the two parameter sets, the data model and the
// magnetic calibration engine, and that runs every device operation as a chain of step slots
// driven by one step timer and the package reader's signal. Every operation ends with exactly
// one completion signal.
//
// A caller connects to the completion signal, opens the port (openPort), calls the entry; its
// completion slot disconnects, closes the port (closePort) and shows the result.
//
// Only one operation owns the link at a time. An operation started while another one waits
// takes the link over; the displaced operation then completes with false at once. So does every
// other user of the step timer or the reader: a request-mode poll, a caller opening the port, the
// end of a run that sent no alignment record. An operation that another one runs first (the
// device-information request inside a parameter read) is part of it and displaces nothing. The
// displaced caller's completion slot may close the port as always: the link stays with the
// operation that took it.

#include "decoding/pdatarecord.h"
#include "kernel/formatrecognition.h"
#include "kernel/link/pserial.h"
#include "kernel/link/wholefile.h"
#include "kernel/pbegset.h"
#include "params/tprmdata.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class PData;
class PEmulator;
class PMagFieldClb;
class PParam;
class PTrevantCommandsDataReader;
class PTSS1AndHEHDTDataChecker;
class PSeatexCombinedDataChecker;
struct POutputFormat;

// How long the program waits for the device's answers; the transfer time-out depends on the
// line rate, since the 2056-byte parameter package takes long at low rates.
class PReplyTimeouts
{
public:
    static constexpr int InitialReplyMs = 2000;
    static constexpr int BaudChangeMs = 3000;

    // 7000 ms below 9600 bit/s, 4000 ms from 9600 to 115199 bit/s, 2000 ms above.
    void setByBaudRate(int baud);

    int replyTimeout() const { return m_reply; }
    int baudChangeTimeout() const { return m_baudChange; }

private:
    qint32 m_reply = InitialReplyMs;
    qint32 m_baudChange = BaudChangeMs;
};

// Processes the calling thread's events until ms milliseconds have passed (timers and queued
// signals keep running); the thread sleeps meanwhile. A quit posted meanwhile is not lost.
void waitWithEvents(int ms);

class PKernel : public QObject
{
    Q_OBJECT
public:
    // Answer time-outs of the operations (ms).
    static constexpr int ReplyMs = 1000;         // most replies and acknowledgements
    static constexpr int BitReplyMs = 3000;      // built-in test
    static constexpr int ModelListReplyMs = 3000; // GNSS receiver model list
    static constexpr int QuietMs = 100;          // after the stop command, before the next command
    // A run from the device with no package for this long (and for SilencePeriods of its output
    // periods) is told as silent; the line is looked at every SilenceCheckMs.
    static constexpr int SilenceMinMs = 2000;
    static constexpr int SilencePeriods = 5;
    static constexpr int SilenceCheckMs = 250;
    // The longest initial alignment a device can be set to (ptnv, seconds).
    static constexpr int LongestAlignmentS = 600;
    static constexpr int OpenAttempts = 3;
    static constexpr int PortWaitMs = 200;       // before each opening attempt

    // Every operation that owns the link while it waits.
    enum class Operation {
        RunTrevant,
        RunAdcData,
        RunTrevantFire,
        DevInfo,
        Firmware,
        GetBit,
        ParamRead,
        TrevantParamRead,
        ParamUpdate,
        TrevantParamUpdate,
        ParamLoad,
        CopyMagParameters,
        CopyClbParameters,
        ClearMagFieldClb,
        ParamLoadBlock,
        ParamReadBlock,
        GnssValidModels,
        GnssModel,
        ChangeCOM1bps,
        CheckCOM1bps,
        AutoStart,
        AutoStartBaudRateCheck,
    };
    Q_ENUM(Operation)

    explicit PKernel(QObject* parent = nullptr);
    ~PKernel() override;

    // ---- parts the windows reach through the kernel
    PParam* workingParam() const { return m_workingParam; }
    PParam* deviceParam() const { return m_deviceParam; }
    PData* data() const { return m_data; }
    PSerial* serial() const { return m_serial; }
    PMagFieldClb* magFieldClb() const { return m_magFieldClb; }
    PTrevantCommandsDataReader* reader() const { return m_reader; }
    // The sentence-group checkers (TSS1 with "$HEHDT", the Seatex group).
    PTSS1AndHEHDTDataChecker* tss1Checker() const { return m_tss1Checker; }
    PSeatexCombinedDataChecker* seatexChecker() const { return m_seatexChecker; }
    const PReplyTimeouts& replyTimeouts() const { return m_timeouts; }
    P_SerialSettings serialSettings() const { return m_settings; }
    QByteArray loadBuffer() const { return m_loadBuffer; }
    bool skipsAllowed() const { return m_skipsAllowed; }
    // The step timer, for diagnostics and tests.
    int stepTimerInterval() const { return m_stepTimer.interval(); }
    bool isStepTimerActive() const { return m_stepTimer.isActive(); }
    // The operations waiting now, outermost first (empty while idle or streaming).
    QList<Operation> activeOperations() const { return m_ops; }

    // ---- a lost line and what it cut
    // The line was lost (the serial worker ended by itself) and the port has not been opened
    // since: an operation that has just failed was cut by it, and says so with lineLostText().
    bool lineLost() const;
    // The lost line ended a run streaming from the device: the run's page tells it (runLineLost),
    // and an operation cut with it (a built-in test) says nothing of its own.
    bool lineLostInRun() const { return m_cut.lost && m_cut.run; }
    // "Connection to the device was lost!", then what it cut: the records a recording kept, the
    // operation that waited or the stop asked for, and after a write to the device's memory cut
    // short, that the device's parameters are unknown and should be read again.
    QString lineLostText() const;

    // ---- output a plug-in left the device sending
    // A plug-in left the device on `port` at `baud` sending the rest of a raw-data frame:
    // `bytesLeft` more bytes, come within `withinMs` from now at the latest. While they may still
    // be coming, an operation that fails while the line brought bytes but no unit of the
    // device's own output says so (failureText). A unit with a check of its own read on the line
    // (a package, a sentence with its sum: the device answers or streams again), the frame's
    // bytes all seen, or its time passed, ends it.
    void noteOutputLeft(const QString& port, qint32 baud, qint64 bytesLeft, qint64 withinMs);
    // The last operation failed while such a frame was still coming.
    bool outputLeftComing() const;
    // What a failed operation tells: the lost line's text when the line was lost (see above);
    // else `failure`, with a line saying that the device still sends its raw data while it does.
    QString failureText(const QString& failure) const;
    // A write to the device's parameter memory failed after some of it had been handed to the
    // port (it may reach the device, whole or in part, whenever the device reads): what the
    // device holds is unknown until a whole read or load succeeds.
    bool deviceMemoryUnknown() const { return m_memoryUnknown; }

    // ---- a run from the device that has gone silent
    // Every run from the device is watched (format data, ADC data, a start waiting for its
    // initial-alignment record): no package has come for runSilenceLimitMs() of line time while
    // the device should send; the run and its recording go on. runSilence tells each change.
    // (In request mode, once aligned, the device sends only what it is asked for.)
    bool isRunSilent() const { return m_silent; }
    // Several output periods of the device set, at least SilenceMinMs.
    int silenceLimitMs() const;
    // Before its initial-alignment record: the device's alignment time (ptnv seconds, at most
    // LongestAlignmentS) and silenceLimitMs().
    int alignmentLimitMs() const;
    // The limit that holds for the run now.
    int runSilenceLimitMs() const;

    // ---- the link
    // An operation still waiting completes with false. Closes the port, sets the line from the
    // working set (its baud-rate code; 8 data bits, no parity, one stop bit, no flow control) and
    // makes up to three attempts to open its port, each after 200 ms. On success the reply
    // time-outs follow the line rate.
    bool openPort();
    // Ends the exchange and closes the port; the worker first writes what is still queued (a
    // stop command). Processes no events, so it is safe on the way out of the program. An
    // operation still waiting is given up without a completion signal: its caller is the one
    // closing the port (a rate search given up leaves the baud-rate code it began with). Called
    // from the completion slot of an operation being displaced, it does nothing.
    void closePort();

    // ---- step machinery
    void stopTimer();
    void restartTimer(int ms, const char* slot);
    void restartTimer(int ms, void (PKernel::*slot)());
    void resetExchange();

    // ---- session names
    void newSessionNames();
    void clearSessionNames();

    // ---- settings flags (both parameter sets); each returns true
    bool setRecordEnabled(bool on);
    bool setRecording(bool on);
    bool setSessionSubfolder(bool on);
    bool setDebugLog(bool on);

    // Target angles of the current sample (degrees); a NaN leaves its target as it is.
    void setTargetAngles(double heading, double pitch, double roll);

    // ---- debug log "debug.log" in the data folder (only with recordEnabled and debugLog); a
    // line that cannot be written ends the log (debugLogFailed) until it is switched on again
    void writeDebugLog(const QString& text);
    void removeDebugLog();

    // ---- operations
    // Stop command 0xFE; ends a recording. Completes at once: true when the command was queued
    // on an open port.
    void runStop();
    void runDevInfo();
    void runFirmware();
    void runGetBit();
    // One-way commands: the low-power switches complete at once (false on a port that is not
    // open); the GNSS and VG3D commands return whether they reached an open port.
    void runLowPowerOn();
    void runLowPowerOff();
    bool runGnssSwitchOn();
    bool runGnssSwitchOff();
    bool runVG3DClbStart();
    bool runVG3DClbStop();

    void paramRead();
    void trevantParamRead();
    void paramUpdate();
    void trevantParamUpdate();
    void paramLoad(TVEMParamPayload params);
    void copyMagParameters();
    void copyClbParameters();
    void clearMagFieldClb();

    void paramLoadBlock();
    void paramReadBlock();
    // The 68-byte parameter-block package built from the working set (what paramLoadBlock sends).
    QByteArray makeParamBlock() const;

    void getNovatelGNSS_ValidModels();
    // Chooses a receiver model from the last model list; a name that is not in that list is
    // refused (completion false, nothing sent).
    void setNovatelGNSS_Model(const QString& name);
    QStringList gnssValidModels() const { return m_gnssValidModels; }
    QString gnssCommandText() const { return m_gnssCommandText; }

    // Name of the parameter file the clearing of the magnetic calibration saves, for the time t.
    QString clearMagFieldClbFileName(const QTime& t) const;
    // Why the last clearing could not save that file (none when it could, or saved none).
    const FileWriteFailure& clearMagFieldClbFailure() const { return m_clearMagFieldClbFailure; }

    // Captured bytes go to the package reader as if the serial worker had received them.
    void receiveRawData(const QByteArray& bytes);

    // ---- runs: start, request-mode polls, snapshot, streaming (pkernel_runs.cpp)
    // Trevant run: "rp" to the debug log, skips allowed and cleared, then the parameter read, the
    // start command 200 ms later and its acknowledgement; completeRunTrevant(bool).
    void runTrevant();
    // ADC-data run: "ra", skips allowed, the parameter read, 0x06 100 ms later;
    // completeRunAdcData(bool).
    void runAdcData();
    // Request mode: asks the device for a sample (and, for a status-word format, again every
    // 40 ms until the seven parts of the status word had arrived).
    void runTrevantRequest();
    // Snapshot: the targets (degrees, NaN for none) now, the table line `delayMs` later;
    // completeRunTrevantFire(bool).
    void runTrevantFire(int delayMs, double heading, double pitch, double roll);
    // The start command of the device set's output data format (0x80 for a code without one).
    quint8 startCommand() const;
    // The start command of a run in request mode.
    static quint8 requestStartCommand();
    // The device set's format is one whose status word arrives in seven parts.
    bool isStatusWordFormat() const;
    // Copies the reader's skip count into the sample record while a run counts skips, else
    // clears it.
    void updateSkips();

    // Emitters for the replay thread (queued to the GUI thread).
    void emitCompleteRunTrevant(bool ok) { emit completeRunTrevant(ok); }
    void emitCompleteRunTrevant(P_Begset begset) { emit completeRunTrevant(begset); }
    void emitCompleteRunTrevant(P_Data data) { emit completeRunTrevant(data); }
    void emitCompleteRunAdcData(bool ok) { emit completeRunAdcData(ok); }
    void emitCompleteRunAdcData(P_Data data) { emit completeRunAdcData(data); }
    void emitCompleteRunStop(bool ok) { emit completeRunStop(ok); }

    // ---- recognition of a running stream, baud-rate operations, automatic start, replay
    static constexpr int HighestBaudCode = 10;         // 921600 bit/s
    static constexpr int CheckBaudProbeMs = 300;       // answer to 0xC3 at one rate
    static constexpr int NextProbeMs = 10;             // between two probes of a search
    static constexpr int AutoStartListenMs = 2000;     // listening for a recognisable package
    static constexpr int FirstStreamProbeDelayMs = 100;

    PEmulator* emulator() const { return m_emulator; }
    // A sentence or sentence group that names its format; sets the working set's HSS_res for
    // the formats whose sentence length tells the resolution.
    bool identifyTextFormat(const QByteArray& package, P_OutputDataFormat& format);
    // A binary package by its data code (see PFormatRecognition::identifyBinaryPackage); the
    // resolution byte of formats 15, 16, 25 and 38 goes into the working set's HSS_res.
    bool identifyBinaryPackage(const QByteArray& package, P_OutputDataFormat& format, bool& known);

    // 0xC2: the device changes its COM1 rate; on its acknowledgement the working set's baud-rate
    // code takes the value of COM1_bps_TALVO (the port stays open at the old rate).
    void runChangeCOM1bps();
    // 0xC3 at the stored rate, then at every other rate once (from 9600 bit/s in program type
    // 60, else from 4800), 300 ms each; ends with the port open at the rate found, or code 7.
    void runCheckCOM1bps();
    // Listens up to 2000 ms for a package that names the output data format of a stream the
    // device already sends, then joins it without a start command.
    void autoStart();
    // An automatic start at the stored rate, then at every other rate once; on success the
    // working set's code names the rate (the caller joins with autoStart). A search that finds
    // no stream, or is given up, leaves the code it began with.
    void runCheckAutoStartBaudRate();

public slots:
    void allowGettingSkips() { m_skipsAllowed = true; }

    // The serial worker ended by itself: the line is gone. What had come whole before is read
    // first; then an operation that waits completes with false, and a running session ends: its
    // recording is closed and runLineLost reports it (no stop completes: none was asked for). The
    // port is closed from then on (serial()->lastError() is ResourceError): Stop and the
    // operations behave as on a closed port, and openPort() tries the line anew.
    void onLineLost();

    // ---- runs (pkernel_runs.cpp)
    void runTrevantStep1();
    void runTrevantStep2(bool ok);
    void runTrevantStep3();
    void runTrevantStep4(bool ok);
    void runTrevantStep5();
    void runTrevantStep6(QByteArray package);
    void runTrevantStep51(QByteArray package);
    void runTrevantStep52();
    void runTrevantStep7();
    // The streaming step: one package or sentence of a Trevant run.
    void runTrevantStep8(QByteArray package);

    void runTrevantRequestStep1();
    void runTrevantRequestStep2();
    void runTrevantRequestStep3();

    void runTrevantFireStep1(int delayMs);
    void runTrevantFireStep2();

    void runAdcDataStep1();
    void runAdcDataStep2(bool ok);
    void runAdcDataStep3();
    void runAdcDataStep4(QByteArray package);
    void runAdcDataStep5();
    // The streaming step of an ADC-data run.
    void runAdcDataStep6(QByteArray package);

    void runDevInfoStep1();
    void runDevInfoStep2(bool ok);
    void runDevInfoStep3();
    void runDevInfoStep4(QByteArray package);
    void runDevInfoStep5();

    void runFirmwareStep1();
    void runFirmwareStep2(bool ok);
    void runFirmwareStep3();
    void runFirmwareStep4(QByteArray package);
    void runFirmwareStep5();

    void runGetBitStep1();
    void runGetBitStep2(bool ok);
    void runGetBitStep3();
    void runGetBitStep4(QByteArray package);
    void runGetBitStep5();

    void paramReadStep1();
    void paramReadStep2(bool ok);
    void paramReadStep3();
    void paramReadStep4(QByteArray package);
    void paramReadStep5();

    void trevantParamReadStep1();
    void trevantParamReadStep2(bool ok);
    void trevantParamReadStep3();
    void trevantParamReadStep4(QByteArray package);
    void trevantParamReadStep5();

    void paramUpdateStep1();
    void paramUpdateStep2(bool ok);
    void trevantParamUpdateStep1();
    void trevantParamUpdateStep2(bool ok);

    void paramLoadStep1();
    void paramLoadStep2(bool ok);
    void paramLoadStep3();
    void paramLoadStep4(QByteArray package);
    void paramLoadStep5();

    void copyMagParametersStep1();
    void copyMagParametersStep2(bool ok);
    void copyMagParametersStep3();
    void copyMagParametersStep4(QByteArray package);
    void copyMagParametersStep5();

    void copyClbParametersStep1();
    void copyClbParametersStep2(bool ok);
    void copyClbParametersStep3();
    void copyClbParametersStep4(QByteArray package);
    void copyClbParametersStep5();

    void clearMagFieldClbStep1();
    void clearMagFieldClbStep2(bool ok);
    void clearMagFieldClbStep3();
    void clearMagFieldClbStep4(QByteArray package);
    void clearMagFieldClbStep5();
    void clearMagFieldClbStep6();
    void clearMagFieldClbStep7(bool ok);

    void paramLoadBlockStep1();
    void paramLoadBlockStep2(bool ok);
    void paramLoadBlockStep3();
    void paramLoadBlockStep4(QByteArray package);
    void paramLoadBlockStep5();

    void paramReadBlockStep1();
    void paramReadBlockStep2(bool ok);
    void paramReadBlockStep3();
    void paramReadBlockStep4(QByteArray package);
    void paramReadBlockStep5();

    void getNovatelGNSS_ValidModelsStep1();
    void getNovatelGNSS_ValidModelsStep2(bool ok);
    void getNovatelGNSS_ValidModelsStep3();
    void getNovatelGNSS_ValidModelsStep4(QByteArray package);
    void getNovatelGNSS_ValidModelsStep5();

    void setNovatelGNSS_ModelStep1();
    void setNovatelGNSS_ModelStep2(bool ok);
    void setNovatelGNSS_ModelStep3();
    void setNovatelGNSS_ModelStep4(QByteArray package);
    void setNovatelGNSS_ModelStep5();

    // ---- recognition, baud-rate operations, automatic start
    void resolveAutoStartOutputDataFormat(QByteArray package);
    bool resolveAutoStartFormatForTxtData(QByteArray package);
    void resolveAutoStartFormatForBinData(QByteArray package);
    void resolvePreviousAutoStartOutputDataFormat(QByteArray package);

    void runChangeCOM1bpsStep1();
    void runChangeCOM1bpsStep2(QByteArray package);
    void runChangeCOM1bpsStep3();

    void runCheckCOM1bpsStep1();
    void runCheckCOM1bpsStep2(QByteArray package);
    void runCheckCOM1bpsStep3();

    void autoStartStep1();
    void autoStartStep2(P_OutputDataFormat format);
    void autoStartStep3(bool ok, P_OutputDataFormat format = P_OutputDataFormat{});
    void autoStartStep4();
    void autoStartStep5();

    void runCheckAutoStartBaudRateStep1();
    void runCheckAutoStartBaudRateStep2(bool ok);

signals:
    void completeRunTrevant(bool ok);
    void completeRunTrevant(P_Begset begset);
    void completeRunTrevant(P_Data data);
    void completeRunTrevantFire(bool ok);
    void completeRunAdcData(bool ok);
    void completeRunAdcData(P_Data data);
    void completeRunStop(bool ok);
    void completeRunFirmware(bool ok);
    void completeRunGetBit(bool ok);
    void completeRunDevInfo(bool ok);
    void completeRunLowPowerOn(bool ok);
    void completeRunLowPowerOff(bool ok);
    void completeParamLoad(bool ok);
    void completeParamRead(bool ok);
    void completeTrevantParamRead(bool ok);
    void completeParamUpdate(bool ok);
    void completeTrevantParamUpdate(bool ok);
    void completeCopyMagParameters(bool ok);
    void completeCopyClbParameters(bool ok);
    void completeParamLoadBlock(bool ok);
    void completeParamReadBlock(bool ok);
    void completeAutoStart(bool ok);
    void completeClearMagFieldClb(bool ok);
    void completeSetNovatelGNSS_Model(bool ok);
    void completeGetNovatelGNSS_ValidModels(bool ok);
    void completeChangeCOM1bps(bool ok);
    void completeCheckCOM1bps(bool ok);
    void completeAutoStartBaudRateCheck(bool ok);
    // A session file could not be written: the recording has ended (the run goes on). The text
    // says which file and why.
    void recordingFailed(const QString& message);
    // The line was lost while the device streamed: the run has ended, as a stop would end it.
    // `recording`: a recording was on; its files are closed and hold `records` records.
    void runLineLost(bool recording, quint32 records);
    // A run from the device has had no package for silenceLimitMs() (true), or packages come
    // again after such a silence (false). Not emitted when a run ends.
    void runSilence(bool silent);
    // A line of the debug log could not be written: the log has stopped. The text says which
    // file and why.
    void debugLogFailed(const QString& message);
    // The output data format of a running stream has been recognised.
    void identifyAutoStartODF(P_OutputDataFormat format);

protected:
    // ---- operation bookkeeping, for the operations' steps
    using Step = void (PKernel::*)();
    using ChainedStep = void (PKernel::*)(bool);
    using ReplyStep = void (PKernel::*)(QByteArray);

    // Entry of an operation: takes the link over from an operation that waits (which then
    // completes with false), unless this one was started by chainTo() as part of another.
    void beginOperation(Operation op);
    // End of an operation: it leaves the list of waiting operations and emits its completion.
    void finishOperation(Operation op, bool ok);
    void emitCompletion(Operation op, bool ok);

    // Step1 of the exchange pattern: the stop command, then step2 with its result.
    void chainToStop(Operation op, ChainedStep step2);
    // Runs another operation first; its completion signal reaches step2.
    void chainTo(Operation op, void (PKernel::*completion)(bool), ChainedStep step2, Step otherStep1);
    // Step2: undoes the chain of op; on success the send step follows after `delayMs`.
    void afterChain(Operation op, bool ok, Step sendStep, int delayMs = QuietMs);
    // Send step: the reader reset and connected to replyStep, the serial worker to the reader.
    void prepareExchange(ReplyStep replyStep);
    // A package of the operation waiting now: noted, so that a failure takes it back where it
    // still waits in the worker's queue. memoryWrite: it writes the device's parameter memory.
    void sendOpCommand(quint8 code, int quietAfterMs = 0, bool memoryWrite = false);
    void sendOpData(const QByteArray& data, bool memoryWrite = false);
    // The operation waiting now has failed: none of its packages still queued goes out any more;
    // a memory write of it already with the port leaves the device's memory unknown.
    void withdrawOperation();
    // The wait for a reply has ended: what the reader holds cannot complete any more and is
    // passed over, and what it hid is read now. True when a reply among it ended the exchange.
    bool replyReadAtWaitEnd();
    // Reply of an acknowledged command: ignored unless 10 bytes; ends op with its own sum test.
    void finishOnAcknowledgement(Operation op, const QByteArray& package);
    // Time-out step.
    void failOnTimeout(Operation op);
    // At the end of a reply wait: the wait is counted from when the command left for the line,
    // not from when it was queued. While it (or anything queued before the wait began) is still
    // unwritten, or its time has not yet passed since it left, the step timer is started again
    // for the rest and true returned; false once the time is over or the port is no longer open.
    // Asked before the reader is settled: a reply half come when the queued time ran out is
    // still coming.
    bool replyWaitGoesOn();

    bool isDeviceRunning() const;
    bool linkOpen() const;
    // The built-in test's exchange ends; during a run the run's connections stay.
    void endGetBitExchange();

private:
    void dropChain(Operation op);
    void closeLink(bool abandonOperations);
    // openPort for an operation that opens the port itself while it waits.
    bool openLink();
    // The waiting operation, if any, gives the link up and completes with false.
    void displaceWaitingOperation();
    // The waiting operations are dropped with their chains, without a completion; a rate search
    // among them restores the baud-rate code it began with.
    void giveUpOperations();
    bool m_displacing = false; // the displaced operation's completion is being emitted

    // ---- the lost line (pkernel_lostline.cpp)
    // Handles a line found lost: what came whole is read, the operation that waits fails and a
    // run streaming ends as a lost line. `stopAsked`: the user's stop found it.
    void takeLineLost(bool stopAsked);
    // The worker ended by itself and its report has not been handled yet.
    bool lostUnreported() const;
    struct LineCut
    {
        bool lost = false;
        bool hasOperation = false;
        Operation operation = Operation::DevInfo;
        bool stop = false;
        bool run = false;
        bool recording = false;
        quint32 records = 0;
        bool memoryUnknown = false;
    };
    LineCut m_cut;
    struct OutputLeft
    {
        QString port;
        qint32 baud = 0;
        qint64 bytesLeft = 0;
        qint64 untilMs = -1;          // PLineTime::nowMs(); -1: no note
        qint64 streamAt = 0;          // the reader's stream position when noted
        quint64 checkedUnitsAt = 0;   // and its count of checked units
    };
    OutputLeft m_outputLeft;
    // The reader's stream position when the operation waiting now began.
    qint64 m_operationStreamAt = 0;
    // A write to the device's parameter memory has been queued by the operation waiting now.
    bool m_memoryWriteSent = false;
    // The packages the operation waiting now has queued (with the ones it runs first, but not the
    // stop sent first), and those of them that write the device's parameter memory.
    QList<quint64> m_opPackages;
    QList<quint64> m_opMemoryWrites;
    bool m_memoryUnknown = false;    // see deviceMemoryUnknown()
    bool m_failureLeftMemoryUnknown = false; // the last failure of an operation made it so

    // ---- the silence of a run (pkernel_lostline.cpp)
    // A run has started (adc: an ADC-data run, which has no alignment record).
    void watchRunData(bool adc = false);
    void noteRunData();
    void checkRunSilence();
    void onSkipCounted();
    QTimer m_silenceTimer;
    bool m_silent = false;
    bool m_watchedAdc = false;
    qint64 m_lastDataMs = -1; // line time of the last package of the run (or its start)

    // ---- recognition, automatic start, replay
    void createReplay();
    void deleteReplay();
    void dropAutoStartConnections();
    void clearSkipsAfterJoin();
    PEmulator* m_emulator = nullptr;
    QList<QMetaObject::Connection> m_autoStartConnections;
    int m_searchStartCode = 7; // the code a baud-rate search began with

    PSerial* m_serial = nullptr;
    PParam* m_workingParam = nullptr;
    PParam* m_deviceParam = nullptr;
    PData* m_data = nullptr;
    PMagFieldClb* m_magFieldClb = nullptr;
    QTimer m_stepTimer;
    QByteArray m_loadBuffer;
    P_SerialSettings m_settings;
    bool m_skipsAllowed = false;
    bool m_autoStartBaudFirstTry = false;
    bool m_checkCOM1FirstTry = false;
    QStringList m_gnssValidModels;
    QString m_gnssCommandText;
    bool m_debugLogFailed = false;
    FileWriteFailure m_clearMagFieldClbFailure;
    PReplyTimeouts m_timeouts;
    PTrevantCommandsDataReader* m_reader = nullptr;

    QList<Operation> m_ops;                      // waiting operations, outermost first
    bool m_nextIsChained = false;                // the next beginOperation belongs to m_ops.last()
    QHash<int, QMetaObject::Connection> m_chain; // per operation: its Step1 -> Step2 connection
    QMetaObject::Connection m_replyConnection;   // reader -> the reply step waiting now
    quint64 m_timerStops = 0;                    // stopTimer() calls so far
    quint64 m_waitAfterPackage = 0;              // the last package queued when the timer started
    qint64 m_waitLeftAtMs = -1;                  // when that package had left (-1: not yet known)
    qint64 m_waitStartMs = 0;                    // when the timer started (PLineTime::nowMs)
    int m_waitMs = 0;                            // the step timer's time as started
    quint64 m_stops = 0;                         // runStop() calls so far

    // ---- runs (pkernel_runs.cpp)
    void connectRunSignals();
    void onRecordingFailed(const QString& message);
    // Streaming step, after a package was decoded: emit the output record, record, and start the
    // stop when the recording ended the session with this package.
    void completeSample(bool averaged, const P_Data& output, const QByteArray& rawText,
                        const char* rawTextExtension, bool adcData);
    // A first package that is no initial-alignment record: the run ends as a failed stop.
    void endRunWithoutAlignment();
    // Text formats of several sentences per sample (33, 34): the checker of the format keeps the
    // sentences of the group begun; true with the sentences of a complete group, in the format's
    // order (pkernel_groups.cpp).
    bool takeSentenceGroup(quint8 format, const QByteArray& sentence, QList<QByteArray>* group);
    void resetSentenceCheckers();
    void createSentenceCheckers();
    int m_requestPollsLeft = 0;
    QList<QByteArray> m_heldPackages; // request mode: packages between the ack and streaming
    PTSS1AndHEHDTDataChecker* m_tss1Checker = nullptr;     // children of the kernel
    PSeatexCombinedDataChecker* m_seatexChecker = nullptr;
};
