#pragma once
// Cuts the device's byte stream into whole units: binary packages of type 1 with a right sum,
// and text sentences ("$" heads of the known list, TSS1 records starting ":") ending in CR LF.
// Packages are found as every reader of device bytes finds them (framesearch.h): a false start
// or a package with a wrong sum is passed over one byte at a time, so that a package beginning
// inside it is still read. Bytes not yet decided are held between chunks; units are emitted in
// stream order, one signal per unit, the same whatever the chunking. The reader has no clock: a
// header whose length field claims more bytes than have come (up to the longest package) holds
// every unit behind it until they come or reset() drops it, also on a line that has gone quiet.

#include <QByteArray>
#include <QObject>
#include <QString>

class PCommandsDataReader : public QObject
{
    Q_OBJECT
public:
    explicit PCommandsDataReader(QObject* parent = nullptr);

    // Back to hunting for the start of a unit.
    virtual void reset() = 0;

    // Units the reader threw away since the last clearSkips(): packages with a wrong sum or a
    // length field longer than any device package, and over-long sentences of the kinds that
    // count (one that begins inside another thrown away is not counted again).
    quint32 skips() const { return m_skips; }
    void clearSkips() { m_skips = 0; }

    // " aa 55 01" : every byte as a blank and two lower-case hex digits.
    static QString hexText(const QByteArray& data);
    // Writes hexText between two lines of 26 asterisks to the debug output.
    static void traceHex(const QByteArray& data);

public slots:
    virtual void receiveData(QByteArray chunk) = 0;

signals:
    void selectedNextPackage(QByteArray unit);
    // Around the units of one chunk: what they cause (records written) can be gathered per chunk.
    void chunkBegins();
    void chunkEnds();

protected:
    QByteArray m_buffer; // the bytes of the stream not yet decided, from the first of them
    quint32 m_skips = 0;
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

    // The parser's state, for diagnostics and tests: 0 hunting, 1-5 package (1 the sync byte,
    // 2 both sync bytes, 3 the type, 4 length bytes, 5 the payload), 6-7 sentence (head, body).
    quint8 state() const;
    qint32 sentenceKind() const;

public slots:
    void receiveData(QByteArray chunk) override;

private:
    enum class Text : quint8 { NoSentence, Partial, Sentence, Overlong };
    // Judges the bytes from p as a sentence: its length and kind when whole or overlong.
    static Text judgeSentence(const quint8* p, qsizetype avail, qsizetype* length, qint32* kind);
    void scan();

    bool m_feeding = false; // units are being emitted from the held bytes
    // Bytes from the start of the held ones that lie inside a unit already thrown away and
    // counted: what begins there and is thrown away too is the same fault, not counted again.
    qsizetype m_counted = 0;
};
