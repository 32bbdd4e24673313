#pragma once
// Cuts the device's byte stream into whole units: binary packages of type 1 with a right sum,
// and text sentences ("$" heads of the known list, TSS1 records starting ":") ending in CR LF.
// State survives between chunks; units are emitted in stream order, one signal per unit.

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
    // count.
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
    QByteArray m_buffer;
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

    void reset() override;

    // The parser's state, for diagnostics and tests: 0 hunting, 1-5 package, 6-7 sentence.
    quint8 state() const { return m_state; }
    qint32 sentenceKind() const { return m_kind; }

public slots:
    void receiveData(QByteArray chunk) override;

private:
    enum State : quint8 {
        Hunting = 0,
        GotSync1 = 1,
        GotSync2 = 2,
        GotType = 3,
        LengthBytes = 4,
        Payload = 5,
        SentenceHead = 6,
        SentenceBody = 7,
    };

    void hunt(quint8 b);
    void headByte(quint8 b);
    void startSentence(quint8 b);
    qsizetype sentenceBytes(const quint8* data, qsizetype size);
    void finishPackage();
    // A header with an impossible length: hunting starts again at the byte after its 0xAA.
    void rehuntHeader();
    void feed(const quint8* data, qsizetype size);

    quint8 m_header[6] = {}; // the package header until the length is known
    quint8 m_state = Hunting;
    quint16 m_count = 0;       // sentence: bytes in the buffer; package: its length field
    quint16 m_lengthBytes = 0; // length bytes taken so far
    int m_writeIndex = 0;      // position of the last payload byte stored
    qint32 m_kind = NoSentence;
    quint16 m_headCandidates = 0; // heads still matching the "$" sentence being read
    bool m_sentenceHasZero = false;
};
