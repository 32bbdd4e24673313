// The navigation and inertial-unit formats in the session files: the format table's decoder and
// encoder slots of each format record, per package, exactly the payload the device sent; the
// ADC-data run records its payloads in the ".dat" file.

#include "navfixtures.h"

#include "kernel/poutputformats.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace navfix;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The format's fixture payload, changed per sample in a field every format carries at its end
// or in its sub-frame word, so that a record written twice or out of order shows.
QByteArray samplePayload(int code, int sample)
{
    QByteArray p;
    switch (code) {
    case 11: p = format11(); break;
    case 12: p = format12(); break;
    case 13: p = format13(); break;
    case 14: p = format14(); break;
    case 24: p = format24(); break;
    case 26: return format26(sample % 7);
    case 27: p = format27(quint16(1000 + sample)); return p;
    case 29: p = format29(); break;
    case 30: p = format30(); break;
    case 31: p = format31(); break;
    case 32: p = format32(); break;
    case 35: p = format35(); patch<quint16>(p, 24, quint16(sample)); return p;
    case 36: p = format36(); break;
    case 37: p = format37(); break;
    }
    // The first byte is the low byte of the heading (or of q0) in every navigation record.
    p[0] = char(sample);
    return p;
}

const int Formats[] = {11, 12, 13, 14, 24, 26, 27, 29, 30, 31, 32, 35, 36, 37};

struct RecordingFixture : DataFixture
{
    explicit RecordingFixture(int code)
    {
        dir = tmp.path() + "/data/";
        d().setDataDir(dir);
        std::memcpy(param->image.Params.IDN, "00000042", 8);
        param->image.OutputDataFormat = quint8(code);
        param->image.recordEnabled = 1;
        param->image.recording = 1;
        cur().running = 1;
    }
    QTemporaryDir tmp;
    QString dir;
};

} // namespace

class TestNavSessionRecords : public QObject
{
    Q_OBJECT

private slots:
    void tableRowsTakeTheirSlots_data();
    void tableRowsTakeTheirSlots();
    void binRecordsEqualThePayloads_data();
    void binRecordsEqualThePayloads();
    void adcRunRecordsEqualThePayloads();
};

void TestNavSessionRecords::tableRowsTakeTheirSlots_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("recordSize");
    const struct { int code; int size; } rows[] = {
        {11, 84}, {12, 94}, {13, 92}, {14, 42}, {24, 94}, {26, 30}, {27, 30}, {29, 101}, {30, 129},
        {31, 103}, {32, 145}, {35, 32}, {36, 177}, {37, 151},
    };
    for (const auto &r : rows)
        QTest::addRow("format %d", r.code) << r.code << r.size;
}

void TestNavSessionRecords::tableRowsTakeTheirSlots()
{
    QFETCH(int, code);
    QFETCH(int, recordSize);
    const POutputFormat &f = outputFormat(quint8(code));
    QVERIFY(f.isDecodable());
    QCOMPARE(int(f.decoder.payloadSize), f.packageLength - 8);
    QCOMPARE(int(f.decoder.payloadSize), recordSize);   // the payload is the record
    QVERIFY(bool(f.encoder));
    QCOMPARE(int(f.encoder.size), recordSize);
    QCOMPARE(int(f.binRecordSize), recordSize);
    QCOMPARE(samplePayload(code, 0).size(), recordSize);
}

void TestNavSessionRecords::binRecordsEqualThePayloads_data()
{
    QTest::addColumn<int>("code");
    for (int code : Formats)
        QTest::addRow("format %d", code) << code;
}

void TestNavSessionRecords::binRecordsEqualThePayloads()
{
    QFETCH(int, code);
    RecordingFixture f(code);
    const POutputFormat &format = outputFormat(quint8(code));
    QByteArray expected;
    const int samples = 12;
    for (int i = 0; i < samples; ++i) {
        const QByteArray payload = samplePayload(code, i);
        format.decoder.fn(f.d(), payload.constData());
        f.d().updateAverages();
        f.d().writeBinRecord();
        expected += payload;
    }
    QCOMPARE(int(f.cur().packageCount), samples);
    QCOMPARE(int(f.cur().recordCount), samples);
    const QByteArray bin = readAll(f.d().baseName() + ".bin");
    QCOMPARE(bin.size(), 50 + samples * format.binRecordSize);
    QCOMPARE(bin.mid(50).toHex(' '), expected.toHex(' '));
    QCOMPARE(readAll(f.d().baseName() + ".prm").size(), 3072);
}

void TestNavSessionRecords::adcRunRecordsEqualThePayloads()
{
    RecordingFixture f(0);
    const PAdcDataRun &run = adcDataRun();
    QVERIFY(bool(run.decoder));
    QCOMPARE(int(run.decoder.payloadSize), PAdcDataRun::PayloadSize);
    QByteArray expected;
    for (int i = 0; i < 9; ++i) {
        const QByteArray payload = adcRecord(quint16(0x1230 | (i % 8)), qint16(-1234 + i));
        run.decoder.fn(f.d(), payload.constData());
        f.d().writeDatRecord();
        expected += payload;
    }
    QCOMPARE(int(f.cur().packageCount), 9);
    QCOMPARE(readAll(f.d().baseName() + ".dat").toHex(' '), expected.toHex(' '));
}

QTEST_GUILESS_MAIN(TestNavSessionRecords)
#include "tst_nav_sessionrecords.moc"
