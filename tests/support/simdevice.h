#pragma once
// The simulated device: a pseudo-terminal pair whose slave QSerialPort opens like a real port,
// and a responder thread on the master side that speaks the device package protocol.
//
//   SimDevice dev;                       // opened at once; dev.portName() is the slave path
//   dev.setBaudRate(115200);             // the device's own line rate
//   serial.open(dev.portName());         // the program side
//   serial.sendCommand(0x12);
//   QVERIFY(dev.waitForCommands(1));     // what the program sent is recorded
//
// The device answers a command only while the program has set the line to the device's rate
// (read from the slave's termios); bytes heard at another rate are counted as garbled and never
// parsed, and what the device sends then arrives as noise. The rate is sampled every few
// milliseconds: a program that opens the port at a wrong rate, writes and closes again within
// that time may be judged by the rate restored on close (the device's own). Everything the device sends comes
// from the hex fixtures and sim::pack (simpacker.h), never from the program's own code.
//
// Thread model: the configuration calls may come from any thread; the responder thread reads
// the configuration under a lock. Waiting helpers process the caller's Qt events, so queued
// signals of the program's serial worker keep flowing while a test waits.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// One package the device received (parsed from the line by its own framing).
struct SimPackage
{
    QByteArray bytes;
    bool sumOk = false;
    qint64 atMs = 0; // milliseconds since the device was made, when its last byte was read
    // The last time before that at which the device looked at the line and found it empty: the
    // last byte arrived after quietMs and at the latest at atMs + 1 (times are whole ms). A
    // starved device thread reads late, so atMs alone can make two packages seem closer in time
    // than they were sent; the two bounds give the largest gap their arrivals allow.
    qint64 quietMs = 0;
    bool isCommand() const; // a 9-byte type-0 package with a right sum
    quint8 commandCode() const; // its command byte (0 when it is no command)
};

// A data stream the device sends: optionally one first unit (the initial alignment), then the
// units in turn, cycling, at rateHz units per second.
struct SimStream
{
    QList<QByteArray> units;  // packages or sentences, sent in turn
    QByteArray first;         // sent once before the units; may be empty
    double rateHz = 100.0;    // units per second; 0 or less: as fast as the line allows
    int count = -1;           // units to send before stopping by itself, -1 without end
    bool acknowledgeStart = true; // a start command is first acknowledged (10-byte ack)
    int firstDelayMs = 0;     // the first unit follows the start after this long (the alignment)
    // The alignment starts only once the program has read what the device sent before it (the
    // start acknowledgement), as a real alignment of seconds lets any program do: a slow reader
    // never takes the acknowledgement and the first unit in one read.
    bool firstAfterRead = false;
    // The first unit leaves in the same write as the start acknowledgement, as a device with
    // nothing to align may send them: a reader takes both in one read.
    bool firstWithAcknowledgement = false;
    // The device resets right after it has acknowledged the start: neither the first unit (its
    // alignment record) nor any other follows, and it keeps listening.
    bool nothingAfterAcknowledgement = false;
};

// Faults the device injects into what it sends. Counters count down per unit sent.
struct SimFaults
{
    bool silent = false;           // answers nothing and streams nothing (keeps listening)
    int wrongSums = 0;             // next N units get a wrong sum (-1: all)
    int wrongSizes = 0;            // next N units are repacked with wrongSizeDelta payload bytes
    int wrongSizeDelta = -1;
    QByteArray junkBetween;        // written between any two units (counted: junkWritten())
    QList<int> chunkSizes;         // write in slices of these sizes, cycling; empty: whole writes
    int chunkGapMs = 2;            // pause between slices, so the program reads them apart
    QList<int> chunkGapsMs;        // the pause after each slice of chunkSizes, cycling with them
                                   // (a device that pauses after some slices); empty: chunkGapMs
    int vanishAfterUnits = -1;     // close the master (the device vanishes) after N units sent,
                                   // once the program has read them (at most 5 s later)
    int cutNextUnitAt = -1;        // the cable pulled inside the next unit queued: only its first
                                   // N bytes go out (0: none), then the device vanishes as above
    int noiseAfterUnits = -1;      // after N units sent, each further unit goes out as noise of
                                   // its own length: bytes, but never a valid package
    int bytesAfterStop = 0;        // a stream that the stop command ends still sends this many
                                   // bytes of its units (its output still in flight), from the
                                   // middle of a unit on
    // The device resets in the middle of its stream: after every resetEveryUnits whole stream
    // units, the unit due goes out only as its first half, followed by resetBytes (what the
    // device sends as it starts again: a banner, 0xFF, zeros, a package header), and the stream
    // goes on with the next unit. At most resetCount resets (-1: no limit); with
    // silentAfterReset the device sends nothing more after the last one (as setSilent(true)).
    int resetEveryUnits = 0;
    int resetCount = -1;
    QByteArray resetBytes;
    bool silentAfterReset = false;
    // A relay between the device and the program (a radio or Bluetooth serial link): after
    // every relayPassBytes bytes it has let through at the line's pace, it holds whatever the
    // device sends for the next of relayHoldsMs (cycling), then lets all it holds go at once, in
    // one burst. Nothing is lost or changed. 0 or no holds: no relay.
    int relayPassBytes = 0;
    QList<int> relayHoldsMs;
};

class SimDevice : public QObject
{
    Q_OBJECT
public:
    // Default reply contents (sizes as the protocol gives them).
    static constexpr int ParamMemorySize = 2048;
    static constexpr int ParamBlockSize = 60;
    static constexpr int DevInfoSize = 166;
    static constexpr int FirmwareSize = 50;
    static constexpr int BitSize = 4;

    explicit SimDevice(QObject* parent = nullptr);
    ~SimDevice() override;

    // --- the line ----------------------------------------------------------------------------
    bool isOpen() const;              // the pty pair exists and has not vanished
    QString portName() const;         // the slave path, for QSerialPort / PSerial::open
    // The device's own rate (default 115200). While the program does not hold the port the
    // slave is set to it too, as a freshly plugged line would be. Command 0xC2 moves it to the
    // rate of the code in parameter memory byte 946 after the acknowledgement.
    void setBaudRate(qint32 baud);
    qint32 baudRate() const;
    qint32 lineBaudRate() const;      // the rate the program set on the slave (termios)
    void setPaced(bool on);           // pace output to the line rate: baud / 10 bytes per second (default on)
    // A wire with nothing at its far end: while no program holds the port, what the device sends
    // goes on at its pace and is lost, as a real device's output is when no port listens. Off by
    // default: the line then keeps what its buffer holds and the device waits while it is full.
    void setOutputLostWhileReleased(bool on);

    // --- replies -----------------------------------------------------------------------------
    // Default table: each command of the protocol table that waits for an acknowledgement gets
    // one (echoing the command's sum); 0x0B, 0x12, 0x1A, 0x1F, 0x41, 0xA0 get their reply
    // package built from the contents below; 0x0E, 0x40 and 0xA1 wait for the package that
    // follows them, store it and acknowledge it; one-way commands get nothing.
    void setParamMemory(const QByteArray& memory);   // 2048 bytes, answered to 0x0B
    QByteArray paramMemory() const;                  // as last loaded by 0x0E
    void setParamBlock(const QByteArray& block);     // 60 bytes, answered to 0x41
    QByteArray paramBlock() const;                   // as last loaded by 0x40
    void setDevInfo(const QByteArray& info);         // 166 bytes, answered to 0x12
    void setFirmwareText(const QByteArray& text);    // up to 50 characters, zero-filled, 0x1F
    void setBitResult(const QByteArray& result);     // 4 bytes, answered to 0x1A
    void setGnssModels(const QByteArray& commaText); // answered to 0xA0
    QByteArray lastTextCommand() const;              // payload of the last text package after 0xA1
    // Overrides: the exact bytes to send in answer to a command (several units allowed; an
    // empty list means "answer nothing"). clearReply() returns the command to the default.
    void setReply(quint8 command, const QList<QByteArray>& units);
    void clearReply(quint8 command);
    // Full control: called in the responder thread for every package received at the right
    // rate (after recording); return true when it handled the package (its units are sent),
    // false to fall through to the table.
    using Handler = std::function<bool(const SimPackage& received, QList<QByteArray>* answer)>;
    void setHandler(Handler handler);

    // --- the device's own state, as the commands left it --------------------------------------
    // The one-way switches: low power 0xB0 on / 0xBA off, GNSS receiver 0x71 on / 0x72 off
    // (on at power-up), VG3D calibration 0x26 start / 0x27 stop.
    bool lowPower() const;
    bool gnssOn() const;
    bool vg3dCalibrating() const;
    // Device-side copies of the magnetic (0xF7) and calibration (0xF8) parameters done so far.
    int magCopies() const;
    int clbCopies() const;
    // Clearings of the magnetic calibration (0x2F): each sets the soft-iron matrix of the
    // parameter memory (bytes 510..545) to the identity and the hard-iron vector (546..557) to 0.
    int magClears() const;
    // Aiding packages received (type 1, code 0x62), in order.
    QList<SimPackage> receivedAiding() const;

    // --- streaming ---------------------------------------------------------------------------
    // The stream a start command begins; the stop command 0xFE ends any stream.
    void setStream(quint8 startCommand, const SimStream& stream);
    // Request mode: the request start command 0xC1 is acknowledged and, stream.firstDelayMs
    // later, answered with stream.first (the initial alignment); then every pollCommand (the
    // format's start command) is answered with the next of stream.units, cycling.
    void setRequestStream(quint8 pollCommand, const SimStream& stream);
    int requestsAnswered() const;
    // Streams at once, without a start command (a device already running at power-up).
    void startStreaming(const SimStream& stream);
    void stopStreaming();
    // A device that keeps streaming through requests: the stop command 0xFE no longer ends a
    // stream, and the answers to commands go out between its units.
    void setStreamThroughStop(bool on);
    bool isStreaming() const;
    int streamedUnits() const;  // units of the current or last stream sent so far
    // How many times SimFaults::junkBetween was put between two units so far.
    int junkWritten() const;
    // Resets (SimFaults::resetEveryUnits) the device has gone through so far.
    int resetsDone() const;
    // Holds of the relay (SimFaults::relayPassBytes) let go so far.
    int relayHoldsDone() const;

    // --- faults ------------------------------------------------------------------------------
    void setFaults(const SimFaults& faults);
    SimFaults faults() const;
    void setSilent(bool on);
    // The device stops reading its input (its firmware stuck, its buffer full): what the program
    // writes stays in the line's buffers until it reads again, and the program's writes stall
    // once they are full.
    void setDeaf(bool on) { m_deaf = on; wake(); }
    // The device vanishes now: the master side is closed; the program's reads fail.
    void vanish();
    // The device is power-cycled now: what it was sending stops where it is (the rest of a
    // frame, a stream, answers and units still to come), it sends startUp as it starts, and then
    // runs as at power-up; with `then` holding units, it streams them at once (a device set to
    // send its output without a start command).
    void powerCycle(const QByteArray& startUp = {}, const SimStream& then = {});
    // The device vanishes as it receives `command` (or, with afterItsPackage, the package that
    // follows it: the parameter image after 0x0E), instead of answering: it writes lastBytes
    // (e.g. the first half of its reply), and vanishes once the program has read them.
    void vanishOn(quint8 command, const QByteArray& lastBytes = {}, bool afterItsPackage = false);
    // Writes bytes as they are (junk, hand-made packages), still paced and chunked.
    void sendRaw(const QByteArray& bytes);
    // Queues a unit (package or raw bytes) delayMs from now, after what is due before it. A stop
    // command 0xFE that the table handles drops what is still pending; so does dropLater().
    void sendLater(const QByteArray& unit, int delayMs);
    // As sendLater, and besides held back until the program has read everything the device wrote
    // before it: a frame that follows a reply never reaches the program in the same read as
    // that reply, however late the program reads. Units go out in the order of their times.
    void sendAfterRead(const QByteArray& unit, int delayMs);
    // Writes the unit in a write of its own right after what is queued before it, without
    // waiting for the program to read that: two writes a moment apart.
    void sendRightAfter(const QByteArray& unit);
    void dropLater();

    // --- record of what the program sent -----------------------------------------------------
    QList<SimPackage> received() const;  // every package framed, in order (wrong sums too)
    qint64 clockMs() const { return nowMs(); } // the clock of SimPackage::atMs
    QList<quint8> receivedCommands() const;
    QByteArray receivedBytes() const;    // every byte heard at the device's rate
    qint64 garbledBytes() const;         // bytes heard while the line was at another rate
    void clearReceived();
    qint64 sentBytes() const;            // bytes the device has written so far
    // Every byte the device has written, as written (noise at a wrong rate included): the raw
    // serial log a capture of the line would hold.
    QByteArray sentData() const;
    // The line rates the program set while it held the port, one entry per opening (the rate
    // it settled on): the order in which a baud-rate search probed.
    QList<qint32> heldRates() const;
    void clearHeldRates();
    // Process Qt events until n packages (or n commands) have arrived; false on time-out.
    bool waitForPackages(int n, int timeoutMs = 3000) const;
    bool waitForCommands(int n, int timeoutMs = 3000) const;
    // Process Qt events until the device has written everything it has queued.
    bool waitForSent(int timeoutMs = 3000) const;
    // Process Qt events until the device has read and framed every byte the program has written
    // to the line so far (a starved device thread may not have read the last ones yet).
    bool waitForRead(int timeoutMs = 3000) const;
    // Bytes the device has written that the program has not read yet (the port's input queue).
    int unreadBytes() const;
    // Waits until the program's input queue holds n bytes (all of a write has arrived there);
    // false on time-out. Qt events are not processed meanwhile, so that a port living in the
    // waiting thread does not take the bytes in.
    bool waitForUnread(int n, int timeoutMs = 3000) const;

signals:
    // Emitted from the responder thread for every package received.
    void packageReceived(QByteArray bytes);

private:
    void runResponder();
    void wake();
    void onBytes(const QByteArray& bytes);
    void onPackage(const SimPackage& package);
    void applyCommand(quint8 code); // lock held
    QList<QByteArray> defaultAnswer(const SimPackage& package);
    void queueUnits(const QList<QByteArray>& units); // applies the unit faults, lock held
    void queueUnit(QByteArray unit);                 // lock held
    // Inserts the unit due delayMs from now into a list kept in the order of due times.
    void queueAt(QList<QPair<qint64, QByteArray>>* list, const QByteArray& unit, int delayMs);
    void pumpOutput();
    void pumpStream();
    void closeFds();
    qint32 programRate(); // lock held
    bool outputRateSettled() const; // lock held
    qint64 nowMs() const;
    double preciseNowMs() const;

    mutable std::recursive_mutex m_mutex; // recursive: a handler may call back into the device
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    int m_master = -1;
    int m_slave = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    QString m_portName;
    qint64 m_startNs = 0;
    qint64 m_lineQuietMs = 0; // responder thread: when a read last found the line empty
    std::atomic<int> m_reading{0}; // bytes taken from the line are not framed yet
    std::atomic<bool> m_deaf{false};

    // configuration (m_mutex)
    qint32 m_baud = 115200;
    bool m_paced = true;
    bool m_lostWhileReleased = false;
    SimFaults m_faults;
    QByteArray m_paramMemory;
    QByteArray m_paramBlock;
    QByteArray m_devInfo;
    QByteArray m_firmware;
    QByteArray m_bit;
    QByteArray m_gnssModels;
    QByteArray m_lastText;
    bool m_lowPower = false;
    bool m_gnssOn = true;
    bool m_vg3d = false;
    int m_magCopies = 0;
    int m_clbCopies = 0;
    int m_magClears = 0;
    QMap<quint8, QList<QByteArray>> m_replies;
    Handler m_handler;
    QMap<quint8, SimStream> m_streams;
    quint8 m_pollCommand = 0;
    SimStream m_requestStream;
    int m_requestIndex = 0;
    int m_requestsAnswered = 0;
    bool m_streamThroughStop = false;
    QList<QPair<qint64, QByteArray>> m_delayed; // units to queue at a time (ms), in order
    QList<QPair<qint64, QByteArray>> m_afterRead; // the same, each once the line is read empty
    QByteArray m_firstAfterRead;                // the first unit, held until the program has read

    // responder state (m_mutex)
    QByteArray m_in;             // bytes not yet framed
    int m_awaitingFollow = 0;    // command whose following package is awaited (0x0E, 0x40, 0xA1)
    QByteArray m_out;            // bytes waiting to be written
    int m_chunkIndex = 0;
    int m_sliceLeft = 0;
    qint64 m_vanishAtByte = -1;
    qint64 m_vanishDeadlineMs = -1; // vanish once the program has read the last bytes
    qint64 m_nextChunkMs = 0;
    qsizetype m_wholeUntil = 0;  // the first bytes of m_out that leave in one write
    QList<qsizetype> m_writeEnds; // offsets in m_out where a write ends (sendRightAfter)
    double m_byteCredit = 0;
    qint64 m_lastPumpNs = 0;
    bool m_streaming = false;
    SimStream m_stream;
    int m_streamIndex = 0;
    int m_streamSent = 0;
    double m_nextUnitMs = 0; // when the next stream unit is due (ms since the device was made)
    int m_unitsSent = 0;
    int m_junkWritten = 0;
    int m_resetsDone = 0;
    int m_unitsSinceReset = 0;
    qint64 m_relayPassed = 0;      // bytes the relay let through since its last hold
    qint64 m_relayHoldUntilMs = -1; // the relay holds until then; -1: it lets bytes through
    qint64 m_relayBurst = 0;       // bytes it lets go at once after a hold
    int m_relayHolds = 0;
    quint32 m_noiseSeed = 12345;
    bool m_vanished = false;
    int m_vanishOnCommand = -1;
    bool m_vanishAfterFollow = false;
    QByteArray m_vanishLastBytes;
    qint32 m_heldRate = 0;        // the line rate last seen while the program held the port
    qint64 m_heldRateSinceNs = 0; // since when it has held that rate
    bool m_listening = false;     // a program holds the line (or has just let it go)
    qint32 m_pendingBaud = 0;     // the rate 0xC2 moves to once its acknowledgement is out
    bool m_sawHeld = false;
    qint64 m_releasedAtMs = 0;

    // record (m_mutex)
    QList<SimPackage> m_received;
    QByteArray m_receivedBytes;
    qint64 m_garbled = 0;
    qint64 m_sent = 0;
    QByteArray m_sentData;
    QList<qint32> m_heldRates;
};

namespace sim {
// A stream of a binary output format as the device sends it after the format's start command:
// the initial-alignment package with the rate byte rateHz (extended: 136 bytes), then samples
// 0, 1, 2 ... (see formatSample) at rateHz, `distinct` different ones cycling; count as in
// SimStream.
SimStream formatStream(quint8 code, int rateHz, int distinct = 70, int count = -1, bool extended = false);
// An ADC-data stream (no initial alignment): adcPackage(0), (1), ... at rateHz.
SimStream adcStream(int rateHz, int distinct = 70, int count = -1);
} // namespace sim
