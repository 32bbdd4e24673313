// Conversions of what the simulated device sent: sessions recorded from its streams, its line
// as a raw log, the same samples as a record file. Every line is checked against the test's own
// decoding of the payloads the device sent.

#include "converterfixture.h"

#include "kernel/sessionfixture.h"

#include "decoding/navpayloads.h"
#include "decoding/payloads.h"
#include "kernel/poutputformats.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace convtest;

namespace {

quint16 u16(const QByteArray& b, int at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

qint16 i16(const QByteArray& b, int at)
{
    return qint16(u16(b, at));
}

quint32 u32(const QByteArray& b, int at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

QString cFixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return QString::fromLatin1(text);
}

QString bits8(quint8 v)
{
    return QStringLiteral("%1").arg(v, 8, 2, QLatin1Char('0'));
}

// The payloads of the data packages of `format` on the line, in order: frames the device's own
// packer made (head AA 55 01, the start command in byte 3, the format's length, a right sum).
QList<QByteArray> sentPayloads(const QByteArray& line, int format)
{
    const sim::SimFormat* f = sim::simFormat(quint8(format));
    QList<QByteArray> out;
    for (qsizetype i = 0; f && i + f->length <= line.size();) {
        const QByteArray frame = line.mid(i, f->length);
        if (quint8(frame[0]) == 0xAA && quint8(frame[1]) == 0x55 && quint8(frame[2]) == 1
            && quint8(frame[3]) == f->start && u16(frame, f->length - 2) == sim::sum16(frame)) {
            out.append(frame.mid(6, f->length - 8));
            i += f->length;
        } else {
            ++i;
        }
    }
    return out;
}

QList<QByteArray> binRecords(const QString& bin, int size, int begsetSize = 50)
{
    const QByteArray bytes = readFile(bin).mid(begsetSize);
    QList<QByteArray> out;
    for (qsizetype i = 0; i + size <= bytes.size(); i += size)
        out.append(bytes.mid(i, size));
    return out;
}

// The data lines of a report: every line after the column header.
QStringList dataLines(const QString& txt)
{
    const QStringList lines = textLines(txt);
    const int header = int(lines.indexOf(QRegularExpression("^ +Heading +Pitch +Roll .*")));
    return header < 0 ? QStringList() : lines.mid(header + 1);
}

QStringList tokens(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The values a FullOutput line shows, decoded here from the payload. The supply voltage is the
// last one decoded (kind 0: input voltage in 0.01 V, kind 1: supply in 0.001 V).
struct OwnDecoder
{
    double supply = 0;

    QStringList fullOutput(const QByteArray& p)
    {
        // The heading in hundredths of a degree, a word beyond a turn (the simulated device sends
        // any word) read within it: 41077 is 410.77 degrees, 50.77.
        QStringList t{cFixed((u16(p, 0) % 36000) / 100.0, 2), cFixed(i16(p, 2) / 100.0, 2), cFixed(i16(p, 4) / 100.0, 2)};
        for (int i = 0; i < 9; ++i)
            t << QString::number(i16(p, 6 + 2 * i));
        t << QString::number(i16(p, 24)) << QString::number(i16(p, 26));
        const quint16 word = u16(p, 30);
        if (word >> 14 == 0)
            supply = (word & 0x3FFF) / 100.0;
        else if (word >> 14 == 1)
            supply = (word & 0x3FFF) / 1000.0;
        t << QString::number(i16(p, 32)) << cFixed(supply, 3);
        t << bits8(quint8(p[28])) << bits8(quint8(p[29]));
        return t;
    }

    // TALVOFull: the full-output part (the shot word is the declination in 0.01 degree), then
    // the GNSS time, the status block and what follows it.
    QStringList talvoFull(const QByteArray& p)
    {
        QStringList t = fullOutput(p);
        t[13] = cFixed(i16(p, 26) / 100.0, 2);
        const QStringList position(12, QStringLiteral("*"));
        t << position;
        t << QString::number(u32(p, 80)) << QString::number(quint8(p[84])) << bits8(quint8(p[85]))
          << QString::number(quint8(p[86])) << QString::number(quint8(p[87])) << QString::number(quint8(p[88]))
          << QString::number(u16(p, 89)) << QString::number(u16(p, 91)) << QString::number(quint8(p[93]));
        return t;
    }
};
static_assert(offsetof(P_TALVO_FullOutputDataPL, msGps) == 80);
static_assert(offsetof(P_TALVO_FullOutputDataPL, gnssStatus) == 84);
static_assert(offsetof(P_TALVO_FullOutputDataPL, up) == 89);
static_assert(offsetof(P_TALVO_FullOutputDataPL, newGps) == 93);

// Compares the line with the expected values; "*" takes any value.
bool sameValues(const QStringList& line, const QStringList& expected)
{
    if (line.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (expected[i] != QLatin1String("*") && expected[i] != line[i])
            return false;
    }
    return true;
}

bool runBatch(const QStringList& files, int type, const QString& prm = {})
{
    PConverter c;
    Recorder r(&c);
    if (prm.isEmpty())
        c.convert(files, 222, type);
    else
        c.convertWithParamFile(prm, files, 222, type);
    QElapsedTimer t;
    t.start();
    while (r.results.isEmpty() && t.elapsed() < 30000)
        QTest::qWait(5);
    return r.results.value(0, false);
}

} // namespace

class ConverterDeviceTest : public QObject
{
    Q_OBJECT
private slots:
    void recordedSessionLinesHoldTheSentValues_data();
    void recordedSessionLinesHoldTheSentValues();
    void deviceLineAsLogBecomesConvertedSession();
    void recordFileAndSessionGiveTheSameLines();
    void recordedFullOutputGivesCalibrationReport();
};

void ConverterDeviceTest::recordedSessionLinesHoldTheSentValues_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("FullOutput") << 0;
    QTest::newRow("TALVOFull") << 12;
}

void ConverterDeviceTest::recordedSessionLinesHoldTheSentValues()
{
    QFETCH(int, format);
    QTemporaryDir dir;
    const sessiontest::Live live = sessiontest::recordLive(dir.path(), quint8(format), 40, 1);
    QVERIFY(!live.bin.isEmpty());
    const QList<QByteArray> sent = sentPayloads(live.sent, format);
    const QList<QByteArray> recorded = binRecords(live.bin, outputFormat(format).binRecordSize);
    QVERIFY(recorded.size() >= 30);
    const qsizetype first = sent.indexOf(recorded.first());
    QVERIFY(first >= 0);
    QCOMPARE(recorded, sent.mid(first, recorded.size()));

    QVERIFY(runBatch({live.bin}, PConverter::ConvertReport));
    const QStringList lines = dataLines(QFileInfo(live.bin).path() + "/" + QFileInfo(live.bin).completeBaseName() + ".txt");
    QCOMPARE(lines.size(), recorded.size());
    OwnDecoder own;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& payload = sent[first + i];
        QStringList expected = format == 0 ? own.fullOutput(payload) : own.talvoFull(payload);
        QStringList shown = tokens(lines[i]);
        if (format == 12) {
            // Position and GNSS values may be wider than their columns: the 18 values before
            // them and the 9 after them are compared by place.
            QCOMPARE(lines[i].left(262).size(), 262);
            shown = tokens(lines[i].left(262)) + QStringList(12, QStringLiteral("*")) + tokens(lines[i].right(143));
        }
        QVERIFY2(sameValues(shown, expected),
                 qPrintable(QStringLiteral("record %1: %2 / %3").arg(i).arg(lines[i], expected.join(' '))));
    }
}

void ConverterDeviceTest::deviceLineAsLogBecomesConvertedSession()
{
    QTemporaryDir dir;
    const sessiontest::Live live = sessiontest::recordLive(dir.path(), 0, 40, 1);
    QVERIFY(!live.prm.isEmpty());
    QTemporaryDir logs;
    const QString log = logs.filePath("line.cap");
    QVERIFY(writeFile(log, live.sent));
    QVERIFY(runBatch({log}, PConverter::ConvertLogDataToBinFile, live.prm));
    const QString converted = logs.filePath("line_Converted.bin");
    QVERIFY(QFile::exists(logs.filePath("line_Converted.prm")));
    const QList<QByteArray> sent = sentPayloads(live.sent, 0);
    QCOMPARE(sent.size(), 40);
    QCOMPARE(binRecords(converted, 34), sent);
    // The converted session converts in turn.
    QVERIFY(runBatch({converted}, PConverter::ConvertReport));
    QCOMPARE(dataLines(logs.filePath("line_Converted.txt")).size(), 40);
}

void ConverterDeviceTest::recordFileAndSessionGiveTheSameLines()
{
    QTemporaryDir dir;
    const sessiontest::Live live = sessiontest::recordLive(dir.path(), 0, 30, 1);
    QVERIFY(!live.bin.isEmpty());
    // The record file of the same samples: data code, alignment record, whole packages.
    QByteArray rdt(1, char(0x84));
    rdt += readFile(live.bin).left(50);
    for (const QByteArray& payload : binRecords(live.bin, 34))
        rdt += sim::pack(1, 0x80, payload);
    QTemporaryDir other;
    QVERIFY(writeFile(other.filePath("same.rdt"), rdt));
    QVERIFY(writeFile(other.filePath("same.rpm"), rpmOf(readFile(live.prm))));
    QVERIFY(runBatch({live.bin, other.filePath("same.rdt")}, PConverter::ConvertReport));
    const QStringList fromBin = dataLines(QString(live.bin).replace(".bin", ".txt"));
    const QStringList fromRdt = dataLines(other.filePath("same.txt"));
    QVERIFY(fromBin.size() >= 20);
    QCOMPARE(fromRdt, fromBin);
}

void ConverterDeviceTest::recordedFullOutputGivesCalibrationReport()
{
    QTemporaryDir dir;
    const sessiontest::Live live = sessiontest::recordLive(dir.path(), 0, 30, 1);
    QVERIFY(!live.bin.isEmpty());
    QVERIFY(runBatch({live.bin}, PConverter::ConvertFullToClbReport));
    const QList<QByteArray> recorded = binRecords(live.bin, 34);
    const QStringList lines = dataLines(QString(live.bin).replace(".bin", ".txt"));
    QCOMPARE(lines.size(), recorded.size());
    // Format 3's header stands over lines of heading, pitch, roll, ..., Vdd and USW.
    const QStringList head = textLines(QString(live.bin).replace(".bin", ".txt"));
    QVERIFY(head.contains(QRegularExpression("^ +Heading +Pitch +Roll +Rate_X .* +Vdd +USW \\(L/H\\)$")));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& p = recorded[i];
        const QStringList t = tokens(lines[i]);
        QCOMPARE(t.size(), 18);
        QCOMPARE(t.mid(0, 3), (QStringList{cFixed(u16(p, 0) / 100.0, 2), cFixed(i16(p, 2) / 100.0, 2),
                                            cFixed(i16(p, 4) / 100.0, 2)}));
        QCOMPARE(t.mid(12, 2), (QStringList{QString::number(i16(p, 24)), QString::number(i16(p, 26))}));
        QCOMPARE(t.mid(16, 2), (QStringList{bits8(quint8(p[28])), bits8(quint8(p[29]))}));
    }
}

QTEST_GUILESS_MAIN(ConverterDeviceTest)
#include "tst_converter_device.moc"
