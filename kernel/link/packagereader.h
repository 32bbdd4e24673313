#pragma once
// Cuts the device's byte stream into whole units: binary packages of type 1 with a right sum,
// and text sentences ("$" heads of the known list, TSS1 records starting ":") ending in CR LF.
// Packages are found as every reader of device bytes finds them (framesearch.h): a false start
// or a package with a wrong sum is passed over one byte at a time, so that a package beginning
// inside it is still read. Bytes not yet decided are held between chunks; units are emitted in
// stream order, one signal per unit, the same whatever the chunking.
//
// A unit begun that cannot complete is passed over like a false start, so that nothing whole
// behind it is held for long or lost: once its claimed bytes (a package's length field, a
// sentence's longest length) cannot have come any more, that is when their line time at the
// line's rate (from the chunk that brought its first byte) plus the hold margin has passed, and
// at once when settle() says that nothing more is to complete it (an exchange's wait has ended,
// the run has stopped). Without a line rate (bytes read from a file) the reader has no clock: a
// unit begun waits for its bytes, for settle() or for reset().
//
// Every time is the line's: a chunk carries the time the serial worker read it, and "now" is the
// time up to which the line is known to have been read (the newest chunk taken in, or what the
// worker reports it has looked at, its chunks taken in first). A thread that gets to the chunks
// late (a long paint, a dialog, a slow disk) therefore never makes a unit overdue.

#include "kernel/link/pserial.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

class PCommandsDataReader : public QObject
{
    Q_OBJECT
public:
    explicit PCommandsDataReader(QObject* parent = nullptr);

    // Back to hunting for the start of a unit.
    virtual void reset() = 0;

    // Faults the reader passed over since the last clearSkips(): what lies between two units
    // delivered and is passed over (packages with a wrong sum or a length field longer than any
    // device package, over-long sentences of the kinds that count, units begun that could not
    // complete) is one fault however it is made up, counted when the first of it is passed over.
    // A unit given up by settle() (the end of a wait or of the run) counts only once a unit
    // behind it has come: a run cut short at its last unit has no fault.
    quint32 skips() const { return m_skips; }
    // The count starts again; a fault begun before it is not the new count's.
    void clearSkips()
    {
        m_skips = 0;
        m_faultOpen = false;
    }

    // " aa 55 01" : every byte as a blank and two lower-case hex digits.
    static QString hexText(const QByteArray& data);
    // Writes hexText between two lines of 26 asterisks to the debug output.
    static void traceHex(const QByteArray& data);

public slots:
    virtual void receiveData(QByteArray chunk) = 0;

signals:
    void selectedNextPackage(QByteArray unit);
    // skips() has grown (once per fault, when it is passed over).
    void skipCounted();
    // Around the units of one chunk: what they cause (records written) can be gathered per chunk.
    void chunkBegins();
    void chunkEnds();

protected:
    QByteArray m_buffer; // the bytes of the stream not yet decided, from the first of them
    quint32 m_skips = 0;
    bool m_faultOpen = false; // a fault was counted since the last unit delivered
};

class PTrevantCommandsDataReader : public PCommandsDataReader
{
    Q_OBJECT
public:
    // Sentence kinds selected by the head of a sentence.
    enum SentenceKind : qint32 {
        NoSentence = 0,
        PAPR = 1,
        PAPS = 2,
        TSS1 = 3,
        PGAM = 4,
        HEHDT = 5,
        PSXN = 6,
        GPHDT = 7,
        GPHDM = 8,
        GPVTG = 9,
        GPVBW = 10,
        GPVHW = 11,
    };
    // Longest sentence kept, from its "$" or ":" to its line feed; 0 for NoSentence.
    static int longestSentence(int kind);
    // Whether a sentence of this kind that reaches its longest length unended counts as a skip.
    static bool overlongCountsAsSkip(int kind);

    explicit PTrevantCommandsDataReader(QObject* parent = nullptr);

    // Drops the unit begun (the bytes held). From a receiver of a unit it drops nothing: what
    // follows that unit in the stream is read on.
    void reset() override;

    // The line the bytes come from: at a known rate the reader judges by the clock which unit
    // begun cannot complete any more. Without one (rate 0, the default) it has no clock.
    void setLineSettings(const P_SerialSettings& line);
    P_SerialSettings lineSettings() const { return m_line; }
    // Beyond the line time of its claimed bytes, how long a unit begun may take to come whole.
    void setHoldMarginMs(int ms);
    // Where the reader takes its time from (PLineTime::nowMs); tests replace it. A chunk handed
    // over without a time of its own (receiveData) came at this time.
    void setClock(std::function<qint64()> monotonicMs);
    // Up to when the line has been read (the serial worker's lineSeenUntilMs), on the clock's
    // scale; every chunk read by then is delivered to the reader's queue. Without one the
    // clock's now stands for it (chunks handed over by hand are all there is).
    void setLineSeen(std::function<qint64()> seenUntilMs);
    // While an exchange waits for a package of `size` bytes (0: none, AnySize: a reply of no
    // fixed size), a package begun that may be it (its header claims that size, or has not come
    // whole) is not given up by the clock: the exchange's own wait bounds it, and settle()
    // decides it at its end.
    static constexpr quint32 AnySize = 0xFFFFFFFFu;
    void setAwaitedSize(quint32 size);
    quint32 awaitedSize() const { return m_awaited; }
    // Nothing more is to complete what has begun (the wait for a reply has ended, the run has
    // stopped): every unit begun is passed over one byte, and what follows it is read again
    // and emitted. From a receiver of a unit it takes effect once that unit's chunk is read on.
    void settle();
    // Chunks already delivered to the reader's queue (the serial worker's, queued) are taken in
    // now: a decision about what has come must not miss what has come.
    void takeQueuedChunks();

    // The line time of the newest chunk taken in, and of the chunk that brought the last byte of
    // the last unit delivered (-1 before any).
    qint64 lineNowMs() const { return m_lineNow; }
    qint64 lastUnitArrivalMs() const { return m_lastUnitAt; }

    // Bytes taken in since the reader was made (the stream position of the next byte) and the
    // bytes of them not yet decided.
    qint64 streamPosition() const { return m_base + m_buffer.size(); }
    qsizetype heldBytes() const { return m_buffer.size(); }

    // The parser's state, for diagnostics and tests: 0 hunting, 1-5 package (1 the sync byte,
    // 2 both sync bytes, 3 the type, 4 length bytes, 5 the payload), 6-7 sentence (head, body).
    quint8 state() const;
    qint32 sentenceKind() const;

public slots:
    // A chunk that came now (by the clock).
    void receiveData(QByteArray chunk) override;
    // A chunk whose bytes had all come by readAtMs (the serial worker's time of reading it).
    void receiveChunk(QByteArray chunk, qint64 readAtMs);
    // Gives up the units begun whose claimed bytes cannot come any more by the clock; the
    // reader's own timer calls it when the first of them is due.
    void releaseOverdue();

private:
    enum class Text : quint8 { NoSentence, Partial, Sentence, Overlong };
    // Judges the bytes from p as a sentence: its length and kind when whole or overlong.
    static Text judgeSentence(const quint8* p, qsizetype avail, qsizetype* length, qint32* kind);
    void scan();
    void take(const QByteArray& chunk, qint64 readAtMs);
    qint64 arrivalOf(qsizetype held) const;
    // A fault passed over now: counted unless it belongs to the one counted since the last unit.
    void countFault();
    void watchHeld(qint64 deadline);

    bool m_feeding = false; // units are being emitted from the held bytes
    bool m_settling = false; // settle() asked: nothing held waits any more
    // settle() gave up a unit begun: a fault once a unit behind it has come (a run cut short at
    // its last unit by a stop has none).
    bool m_faultPending = false;

    P_SerialSettings m_line{};
    int m_holdMarginMs;
    quint32 m_awaited = 0;
    qint64 m_base = 0; // stream position of the first held byte
    std::function<qint64()> m_clock;
    std::function<qint64()> m_lineSeen;
    qint64 m_lineNow = -1;    // the line is known to have been read up to this time
    qint64 m_lastUnitAt = -1; // the time of the chunk that completed the last unit delivered
    // The chunks that brought the held bytes: the stream position just past each and the time
    // it came (only while the reader has a clock).
    struct Arrival
    {
        qint64 end;
        qint64 ms;
    };
    std::deque<Arrival> m_arrivals;
    QTimer m_holdTimer;
    qint64 m_holdDeadline = -1; // when the timer is due (m_clock), -1 when it is not running
};
