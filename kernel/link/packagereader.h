#pragma once
// Cuts the device's byte stream into whole units: binary packages of type 1 with a right sum,
// and text sentences ("$" heads of the known list, TSS1 records starting ":") ending in CR LF.
// Packages are found as every reader of device bytes finds them (framesearch.h): a false start
// or a package with a wrong sum is passed over one byte at a time, so that a package beginning
// inside it is still read. Bytes not yet decided are held between chunks; units are emitted in
// stream order, one signal per unit, the same whatever the chunking.
//
// A unit begun (a package whose claimed bytes have not all come, a sentence not yet ended) holds
// what follows it, since it may be real: a radio or Bluetooth link can hold a record's last bytes
// for seconds and then let them go, and the record is whole. The hold gives way when a real unit
// lies whole behind the claim: a package with a right sum, or a "$" sentence with a right NMEA
// sum. The claim was false then (a real package cannot have another behind it before its own
// bytes have come), and it is passed over one byte, like a false start, so that nothing whole
// behind it is lost. A false claim with nothing real behind it is decided by its own bytes (a
// package's length, a sentence's longest length), or by settle() when nothing more is to come (an
// exchange's wait has ended, the run has stopped). No unit is given up for its lateness alone.
//
// Every time is the line's: a chunk carries the time the serial worker read it, so that a thread
// that gets to the chunks late (a long paint, a dialog, a slow disk) never makes data late.

#include "kernel/link/pserial.h"

#include <QByteArray>
#include <QObject>
#include <QString>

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

    // The line the bytes come from: on a line with a rate (not 0, the default: bytes read from a
    // file) the reader keeps the time each chunk came, for lastUnitArrivalMs().
    void setLineSettings(const P_SerialSettings& line);
    P_SerialSettings lineSettings() const { return m_line; }
    // Where the reader takes its time from (PLineTime::nowMs); tests replace it. A chunk handed
    // over without a time of its own (receiveData) came at this time.
    void setClock(std::function<qint64()> monotonicMs);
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
    // Units delivered so far that carry a check of their own: packages (their sum), "$"
    // sentences with a right NMEA sum and TSS1 records of their fixed form. Bytes of no unit (a
    // raw-data frame's middle) make none.
    quint64 checkedUnits() const { return m_checkedUnits; }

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

private:
    enum class Text : quint8 { NoSentence, Partial, Sentence, Overlong };
    // Judges the bytes from p as a sentence: its length and kind when whole or overlong.
    static Text judgeSentence(const quint8* p, qsizetype avail, qsizetype* length, qint32* kind);
    void scan();
    void take(const QByteArray& chunk, qint64 readAtMs);
    qint64 arrivalOf(qsizetype held) const;
    // A fault passed over now: counted unless it belongs to the one counted since the last unit.
    void countFault();
    // Whether a real unit lies whole in the held bytes behind the unit begun at `claim`.
    bool realUnitBehind(qsizetype claim);

    bool m_feeding = false; // units are being emitted from the held bytes
    bool m_settling = false; // settle() asked: nothing held waits any more
    // settle() gave up a unit begun: a fault once a unit behind it has come (a run cut short at
    // its last unit by a stop has none).
    bool m_faultPending = false;

    P_SerialSettings m_line{};
    qint64 m_base = 0; // stream position of the first held byte
    // Held bytes before this stream position, behind the unit begun, start no real unit however
    // many bytes follow them: the search behind a claim goes on from here.
    qint64 m_behindFrom = 0;
    std::function<qint64()> m_clock;
    qint64 m_lineNow = -1;    // the line is known to have been read up to this time
    qint64 m_lastUnitAt = -1; // the time of the chunk that completed the last unit delivered
    quint64 m_checkedUnits = 0;
    // The chunks that brought the held bytes: the stream position just past each and the time
    // it came (only while the reader has a clock).
    struct Arrival
    {
        qint64 end;
        qint64 ms;
    };
    std::deque<Arrival> m_arrivals;
};
