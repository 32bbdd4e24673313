#pragma once
// The serial worker: a thread that alone owns the serial port. It opens the port with the
// settings it was given, hands every chunk it reads to its receivers (serialReceived, queued to
// the GUI thread) and writes the packages queued on it, one per cycle, in queue order.
//
// Times of the line are the worker's own (PLineTime::nowMs, taken in the worker thread): each
// chunk carries the time by which all of its bytes had come, and lineSeenUntilMs() tells up to
// when the worker has looked at the line, every chunk read by then already handed on. A reader
// judges what has not come by these times, never by when its own thread got to the chunk.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <deque>
#include <cstddef>

// The line settings, in Qt Serial Port's numbering: baud rate in bit/s, data bits,
// parity (0 none), stop bits (1 one), flow control (0 none).
struct P_SerialSettings
{
    qint32 baudRate = 0;
    qint32 dataBits = 0;
    qint32 parity = 0;
    qint32 stopBits = 0;
    qint32 flowControl = 0;
};
static_assert(sizeof(P_SerialSettings) == 20);
static_assert(offsetof(P_SerialSettings, flowControl) == 16);

class PSerial : public QThread
{
    Q_OBJECT
public:
    // How long open() waits for the worker's report, and close() for the thread to end.
    static constexpr int OpenTimeoutMs = 2000;
    static constexpr int CloseTimeoutMs = 1000;
    // Delay between open() and the start of the worker thread.
    static constexpr int StartDelayMs = 50;
    // One cycle: wait for input, then write at most one package.
    static constexpr int ReadWaitMs = 10;
    // Once input has come, the rest of a slice of the stream is let gather before it is read
    // (and while input keeps coming, each cycle sleeps this long, then reads what is there), so
    // that a fast stream is read a few hundred bytes at a time instead of every hundred bytes,
    // and no byte waits longer than this slice; input already this large is read at once.
    static constexpr int GatherMs = 8;
    static constexpr qint64 GatherBytes = 1024;
    static constexpr int WriteWaitMs = 100;
    // On stop, packages still queued are written first, for at most this long.
    static constexpr int FlushOnStopMs = 300;
    // Read errors in a row, without data, after which the line counts as gone (the device
    // vanished): the worker then ends by itself, as if stopped, and lastError() is
    // ResourceError.
    static constexpr int LostAfterFailedReads = 3;

    explicit PSerial(QObject* parent = nullptr);
    ~PSerial() override;

    // Copies the five values (a null pointer is ignored); they take effect at the next open().
    void setSettings(const P_SerialSettings* settings);
    P_SerialSettings settings() const { return m_settings; }
    QString portName() const { return m_portName; }
    // The port library's error code and text after the last opening attempt (or the error
    // that ended the last run).
    QSerialPort::SerialPortError lastError() const;
    QString lastErrorString() const;

    // Queue the 9-byte command package; always true. With quietAfterMs, whatever is queued
    // behind it is written no sooner than quietAfterMs after the command has left the line (its
    // write completed and its line time passed), however late the worker gets to write it: the
    // device sees that pause whatever the program's threads are doing.
    bool sendCommand(quint8 code, int quietAfterMs = 0);
    // Queue a copy of the bytes unchanged; always true.
    bool sendData(const char* data, int length);
    bool sendData(const QByteArray& data) { return sendData(data.constData(), int(data.size())); }
    // As sendCommand and sendData, returning the package's number (0: nothing queued).
    quint64 queueCommand(quint8 code, int quietAfterMs = 0);
    quint64 queueData(const QByteArray& data);
    // Takes the packages of these numbers out of the queue, where they still wait: they are never
    // written. What the worker has already taken (handed to the port, or being written) cannot be
    // taken back: `handed` counts those.
    struct Withdrawn
    {
        int dropped = 0;
        int handed = 0;
    };
    Withdrawn withdraw(const QList<quint64>& numbers);
    // Packages waiting to be written.
    int queuedCount() const;
    // Holds the worker back before its next write by ms, as a busy machine may (for tests).
    void delayNextWrite(int ms) { m_writeDelayMs = ms; }
    // The number of the last package queued (each one queued gets the next number; 0 before the
    // first).
    quint64 lastQueued() const;
    // The time (PLineTime::nowMs) by which the package numbered `queued`, and every one before
    // it, had left for the line (its write completed and its bytes' line time passed); -1 while
    // it still waits in the queue. A package dropped unsent (queued before the port opened)
    // counts as gone when it was dropped.
    qint64 leftLineAtMs(quint64 queued) const;

    // True while the worker runs with its port open and has not been told to stop.
    bool isPortOpen() const;
    // The time (PLineTime::nowMs) up to which the running worker has taken in everything the
    // line brought: every byte that had come by then is in a chunk already emitted. -1 before
    // the first look; it stays where it was once the worker has ended.
    qint64 lineSeenUntilMs() const { return m_lineSeenMs.load(std::memory_order_acquire); }

public slots:
    // Ends a previous run, starts the worker on portName 50 ms later and waits (processing
    // events) up to 2000 ms for its report. False when the port did not open in time; the
    // worker is then stopped before the call returns.
    bool open(const QString& portName);
    // Tells the worker to stop and waits up to 1000 ms (without processing events) for its
    // thread to end. Always true.
    bool close();
    // Tells the worker to stop and returns at once.
    void stop();
    // Starts the worker thread, at the caller's priority, unless it runs already.
    void beginStep1();

signals:
    void serialPortOpened(bool opened);
    // A chunk of the line; every byte of it had come by readAtMs (PLineTime::nowMs, the worker's).
    void serialReceived(QByteArray data, qint64 readAtMs);
    // The worker ended by itself because the line was lost (the device or its adapter went
    // away); lastError() is then ResourceError. Emitted from the worker thread, after the port
    // was closed; never for a stop the program asked for.
    void lineLost();

protected:
    void run() override;

private:
    bool stopRequested() const;
    void setError(QSerialPort::SerialPortError error, const QString& text);
    // A package to write and the pause the line must keep after it.
    struct Outgoing
    {
        QByteArray bytes;
        int quietAfterMs = 0;
        quint64 number = 0;
    };
    // The next package, unless the pause after the last one written still runs (then false,
    // with *waitMs the time left).
    bool takeNext(Outgoing* package, qint64* waitMs = nullptr);
    // Notes m_lastGone and its time in m_goneTimes (m_queueMutex held).
    void noteGone();
    void writePackage(QSerialPort& port, const Outgoing& package, int waitMs);
    void flushQueue(QSerialPort& port);

    P_SerialSettings m_settings;
    QString m_portName;
    QSerialPort::SerialPortError m_lastError = QSerialPort::NoError;
    QString m_lastErrorString;
    bool m_stop = true;       // guarded by m_stopMutex
    bool m_portOpen = false;  // guarded by m_stopMutex
    std::atomic<quint64> m_startToken{0}; // voids a pending start after close()
    P_SerialSettings m_runSettings;         // what the running worker uses, copied at its start
    QString m_runPortName;
    mutable QMutex m_stopMutex;
    mutable QMutex m_queueMutex;
    mutable QMutex m_errorMutex;
    QList<Outgoing> m_queue; // guarded by m_queueMutex
    quint64 m_lastQueued = 0;    // guarded by m_queueMutex
    quint64 m_lastGone = 0;      // guarded by m_queueMutex: the last package written or dropped
    quint64 m_lastTaken = 0;     // guarded by m_queueMutex: the last package the worker took to write
    qint64 m_lastGoneAtMs = -1;  // guarded by m_queueMutex: when it had left (PLineTime::nowMs)
    // guarded by m_queueMutex: the recent packages' numbers (rising) and when each had left, so a
    // wait asks for its own package's time, not that of traffic queued after it.
    std::deque<std::pair<quint64, qint64>> m_goneTimes;
    // Worker thread: the line stays quiet until then (ms of m_lineClock), -1 for no pause.
    qint64 m_quietUntilMs = -1;
    QElapsedTimer m_lineClock;
    std::atomic<int> m_writeDelayMs{0};
    std::atomic<qint64> m_lineSeenMs{-1};
};

// Names of the serial ports present, in the order Qt Serial Port lists them.
QStringList availablePortNames();
