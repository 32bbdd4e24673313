// The recorder's calibration data and parameters files as texts.

#include "convert/precorderfiles.h"
#include "kernel/link/wholefile.h"

#include "support/earlierfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a missing text
// shows up in the caller as a failed comparison with the expected text.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing empties a file that is already there. The byte count is compared so that a
// short write counts as a failure, and the file closes when f goes out of scope, before a
// converter opens it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Copies with memcpy because fields stand at offsets that do not suit their type's alignment, such
// as the floats from offset 10. The bytes go in the machine's own order, and the caller must keep
// offset plus the value's size within the array.
template <typename T>
void put(QByteArray& bytes, int offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A calibration data package: head, records (i, -i, i/2, -i/4, 1000 - i), sum; record 7 set by
// hand.
QByteArray dataFile(int size = kRecorderDataFileSize)
{
    QByteArray b(size, '\x55');
    // A record takes 16 bytes, two qint16 and three floats. The size condition stops before a
    // record that would not fit: for size 0 it asks 22 <= 0, so nothing is written into the empty
    // array.
    for (int i = 0; i < kRecorderDataRecords && 6 + 16 * i + 16 <= size; ++i) {
        const int at = 6 + 16 * i;
        put<qint16>(b, at, qint16(i));
        put<qint16>(b, at + 2, qint16(-i));
        put<float>(b, at + 4, float(i) / 2);
        // For i = 0 this is a negative zero, which is why the first expected line shows -0.00000
        // in this column.
        put<float>(b, at + 8, -float(i) / 4);
        put<float>(b, at + 12, 1000.0f - float(i));
    }
    // Record 7 takes bytes 118 to 133, so 134 bytes are needed. Its values break the pattern,
    // which would have given 7, -7, 3.5, -1.75 and 993.
    if (size >= 6 + 16 * 8) {
        put<qint16>(b, 6 + 16 * 7, -3);
        put<qint16>(b, 6 + 16 * 7 + 2, 12);
        put<float>(b, 6 + 16 * 7 + 4, 1.5f);
        put<float>(b, 6 + 16 * 7 + 8, -0.25f);
        put<float>(b, 6 + 16 * 7 + 12, 1000.0f);
    }
    return b;
}

QByteArray positionFile(quint8 clbType, quint16 usw)
{
    QByteArray b(kRecorderPositionFileSize, '\x77');
    b[6] = char(clbType);
    b[7] = 3;
    b[8] = 5;
    b[9] = 1;
    // -0.00005f and 0.005f lie just below their ties: %f rounds them down.
    const float values[6] = {12.5f, -3.25f, 0.0f, 48123.456f, -0.00005f, 100.0f};
    for (int i = 0; i < 6; ++i)
        put<float>(b, 10 + 4 * i, values[i]);
    // The word follows the six floats, 10 + 6 * 4 = 34. It is shown as 16 binary digits, so 5
    // reads 0000000000000101.
    put<quint16>(b, 34, usw);
    return b;
}

QByteArray resultFile()
{
    QByteArray b(kRecorderResultFileSize, '\x11');
    b[6] = 17;
    b[7] = 12;
    b[8] = 0;
    b[9] = 1;
    const float tm[9] = {1.0f, 0.01234f, -0.5f, 0.0f, 0.98765f, 0.000004f, -1.0f, 2.5f, 123.456789f};
    // The nine floats end at byte 45 and the three below start at 46. With five decimals 0.000004f
    // reads 0.00000.
    for (int i = 0; i < 9; ++i)
        put<float>(b, 10 + 4 * i, tm[i]);
    put<float>(b, 46, -1234.567f);
    put<float>(b, 50, 0.005f);
    put<float>(b, 54, 98765.4f);
    return b;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot it is named after once for
// each row, so the two names must stay paired.
class RecorderFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void dataFileGivesOneLinePerRecord();
    void dataFileOfAnotherSizeGivesEmptyText_data();
    void dataFileOfAnotherSizeGivesEmptyText();
    void positionResultText();
    void calibrationResultText();
    void parametersFileOfAnotherSizeGivesEmptyText_data();
    void parametersFileOfAnotherSizeGivesEmptyText();
    void textIsNamedWithTheSuffix();
    void textsOverEarlierOnesKeepWhatTheyWere_data();
    void textsOverEarlierOnesKeepWhatTheyWere();
};

void RecorderFilesTest::dataFileGivesOneLinePerRecord()
{
    QTemporaryDir dir;
    const QString in = dir.filePath("calib.cdx");
    QVERIFY(writeFile(in, dataFile()));
    QVERIFY(convertRecorderCdxToTxt(in));
    const QByteArray text = readAll(dir.filePath("calib-cdx.txt"));
    // Splitting gives one piece more than there are line ends. The count equals the number of
    // records only while the last one has no line end; a final one would add an empty piece.
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), kRecorderDataRecords);
    // The fields are 5, 6, 6, 10, 10 and 10 characters wide with a blank between them. That blank
    // keeps values apart even where they outgrow their fields.
    QCOMPARE(lines.at(0), QByteArray("    0      0      0    0.00000   -0.00000 1000.00000"));
    QCOMPARE(lines.at(7), QByteArray("    7     -3     12    1.50000   -0.25000 1000.00000"));
    QCOMPARE(lines.at(100), QByteArray("  100    100   -100   50.00000  -25.00000  900.00000"));
    // The last record has no line end; values wider than their fields are written whole.
    QVERIFY(!text.endsWith('\n'));
    QCOMPARE(lines.last(), QByteArray("21999  21999 -21999 10999.50000 -5499.75000 -20999.00000"));
}

void RecorderFilesTest::dataFileOfAnotherSizeGivesEmptyText_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one byte short") << kRecorderDataFileSize - 1;
    QTest::newRow("one byte long") << kRecorderDataFileSize + 1;
    QTest::newRow("empty") << 0;
}

void RecorderFilesTest::dataFileOfAnotherSizeGivesEmptyText()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString text = dir.filePath("calib-cdx.txt");
    // The earlier text makes the size check below mean something: the failed conversion has to
    // empty it, not just leave the folder as it was.
    QVERIFY(writeFile(text, "earlier text"));
    QVERIFY(writeFile(dir.filePath("calib.cdx"), dataFile(size)));
    QVERIFY(!convertRecorderCdxToTxt(dir.filePath("calib.cdx")));
    // QFile::size is 0 for a missing file too, so existence needs its own check.
    QVERIFY(QFile::exists(text));
    QCOMPARE(QFile(text).size(), 0);
}

void RecorderFilesTest::positionResultText()
{
    QTemporaryDir dir;
    const QString in = dir.filePath("pos.cpx");
    QVERIFY(writeFile(in, positionFile(10, 5)));
    QVERIFY(convertRecorderCpxToTxt(in));
    QCOMPARE(readAll(dir.filePath("pos-cpx.txt")), QByteArray("ClbType    = 0a\n"
                                                              "CurrPos    = 3\n"
                                                              "RemPos     = 5\n"
                                                              "Success    = 1\n"
                                                              "Angles     =    12.5000    -3.2500     0.0000\n"
                                                              "Mags       = 48123.4570    -0.0000   100.0000\n"
                                                              "USW        = 0000000000000101"));
}

void RecorderFilesTest::calibrationResultText()
{
    QTemporaryDir dir;
    const QString in = dir.filePath("all.cpx");
    QVERIFY(writeFile(in, resultFile()));
    QVERIFY(convertRecorderCpxToTxt(in));
    QCOMPARE(readAll(dir.filePath("all-cpx.txt")), QByteArray("ClbType    = 11\n"
                                                              "UsedPos    = 12\n"
                                                              "Reserved   = 0\n"
                                                              "Success    = 1\n"
                                                              "Tm_c       =  1.00000  0.01234 -0.50000\n"
                                                              "              0.00000  0.98765  0.00000\n"
                                                              "             -1.00000  2.50000 123.45679\n"
                                                              "Hm0        = -1234.57    0.00 98765.40"));
}

void RecorderFilesTest::parametersFileOfAnotherSizeGivesEmptyText_data()
{
    QTest::addColumn<int>("size");
    // The sizes lie one byte to either side of 38 and 60, with 0 and 40 added.
    for (int size : {0, 37, 39, 40, 59, 61})
        QTest::addRow("%d bytes", size) << size;
}

void RecorderFilesTest::parametersFileOfAnotherSizeGivesEmptyText()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString text = dir.filePath("p-cpx.txt");
    QVERIFY(writeFile(text, "earlier text"));
    // Type byte 1 converts in a file of the right size, as textIsNamedWithTheSuffix shows, so here
    // it is the size that makes the conversion fail.
    QVERIFY(writeFile(dir.filePath("p.cpx"), QByteArray(size, '\x01')));
    QVERIFY(!convertRecorderCpxToTxt(dir.filePath("p.cpx")));
    QCOMPARE(QFile(text).size(), 0);
}

void RecorderFilesTest::textIsNamedWithTheSuffix()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("calib.cp1"), positionFile(1, 0)));
    QVERIFY(convertRecorderCpxToTxt(dir.filePath("calib.cp1")));
    QVERIFY(QFile::exists(dir.filePath("calib-cp1.txt")));
    QCOMPARE(recorderTextFileName(dir.filePath("a.b.cdx")), dir.filePath("a.b-cdx.txt"));
    // A missing input leaves an empty text; a folder that cannot hold the text gives false.
    QVERIFY(!convertRecorderCdxToTxt(dir.filePath("missing.cdx")));
    QCOMPARE(QFile(dir.filePath("missing-cdx.txt")).size(), 0);
    QVERIFY(!convertRecorderCpxToTxt(dir.filePath("no-folder/x.cpx")));
}

void RecorderFilesTest::textsOverEarlierOnesKeepWhatTheyWere_data()
{
    // The rows must supply the int column "kind" that the test fetches and casts to
    // earlierfiles::Case.
    earlierfiles::addRows();
}

// A calibration data file converted by an ordinary user over each earlier text users have: the
// text holds what the conversion writes in a fresh folder, and keeps the earlier text's mode,
// owner, group and links.
void RecorderFilesTest::textsOverEarlierOnesKeepWhatTheyWere()
{
    QFETCH(int, kind);
    earlierfiles::Folder folder{earlierfiles::Case(kind)};
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const QString in = folder.name("calib", "cdx", "cdx.txt"); // the text, "<stem>-cdx.txt", is the longest name
    const QString text = recorderTextFileName(in);
    // A failure in here gives an empty array, which the static then holds for the remaining rows,
    // so the check below fails for each of them instead of comparing with nothing.
    static const QByteArray expected = [] { // the same for every row: converted once
        QTemporaryDir fresh;
        if (!writeFile(fresh.filePath("calib.cdx"), dataFile()) || !convertRecorderCdxToTxt(fresh.filePath("calib.cdx")))
            return QByteArray();
        return readAll(fresh.filePath("calib-cdx.txt"));
    }();
    QVERIFY(!expected.isEmpty());
    QVERIFY(folder.placeInput(in, dataFile()));
    QVERIFY(folder.place({text}));
    QString said;
    const bool converted = folder.runAsUser(
        [&](QString* reason) {
            // The reason is handed out through the lambda's argument and ends up in said, so that
            // a failed conversion is reported with its cause.
            FileWriteFailure failure;
            const bool ok = convertRecorderCdxToTxt(in, &failure);
            *reason = failure.reason;
            return ok;
        },
        &said);
    QVERIFY2(converted, qPrintable(said));
    const QString wrong = folder.check({{text, expected}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

QTEST_GUILESS_MAIN(RecorderFilesTest)
#include "tst_recorderfiles.moc"
