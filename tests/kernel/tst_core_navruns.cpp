// Recorded runs of navigation formats and of the raw inertial-unit format through the simulated
// device: the device streams hand-made payloads with real positions (packed by its own packer),
// the kernel's streaming step decodes them through the format table, and the session file holds
// per package exactly the payload the device sent.

#include "runtestbench.h"

#include "tests/decoding/navfixtures.h"

#include <QtTest>

using namespace runtest;

namespace {

// Payload `i` of a format's stream: the fixture with a per-sample change that every record
// keeps (the first byte: heading or q0; for format 26 the sub-frame index, cycling 0..6).
QByteArray streamPayload(quint8 code, int i)
{
    using namespace navfix;
    QByteArray p;
    switch (code) {
    case 11: p = format11(); break;
    case 12: p = format12(); break;
    case 13: p = format13(); break;
    case 14: p = format14(); break;
    case 24: p = format24(); break;
    case 26: return format26(i % 7, qint16(5000 + i), 8660);
    case 27: p = format27(); break;
    case 29: p = format29(); break;
    case 30: p = format30(); break;
    case 31: p = format31(); break;
    case 32: p = format32(); break;
    case 35: p = format35(); break;
    case 36: p = format36(); break;
    case 37: p = format37(); break;
    }
    p[0] = char(i);
    return p;
}

SimStream navStream(quint8 code, int rateHz, int count, int distinct)
{
    SimStream s;
    s.first = sim::begsetPackage(quint8(rateHz));
    for (int i = 0; i < distinct; ++i)
        s.units.append(sim::devicePackage(startCommandOf(code), streamPayload(code, i)));
    s.rateHz = rateHz;
    s.count = count;
    return s;
}

} // namespace

class TestNavRuns : public QObject
{
    Q_OBJECT

private slots:
    void recordedRunHoldsThePayloadsSent_data();
    void recordedRunHoldsThePayloadsSent();
};

void TestNavRuns::recordedRunHoldsThePayloadsSent_data()
{
    QTest::addColumn<int>("format");
    for (int code : {11, 12, 13, 14, 24, 26, 27, 29, 30, 31, 32, 35, 36, 37})
        QTest::addRow("format %d", code) << code;
}

void TestNavRuns::recordedRunHoldsThePayloadsSent()
{
    QFETCH(int, format);
    const quint8 code = quint8(format);
    const int count = 40;
    const int distinct = 20;
    RunBench b;
    b.setFormat(code);
    b.setRecording(true);
    b.dev.setStream(startCommandOf(code), navStream(code, 100, count, distinct));
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(QTest::qWaitFor([&] { return data.size() == count; }, 5000));
    const P_Data last = qvariant_cast<P_Data>(data.last().first());
    QSignalSpy stopped(&b.k, &PKernel::completeRunStop);
    b.k.runStop();
    QCOMPARE(stopped.size(), 1);

    QCOMPARE(int(last.packageCount), count);
    // The output record is emitted before its sample is written.
    QCOMPARE(int(last.recordCount), count - 1);
    QCOMPARE(int(b.k.data()->currentRecord().recordCount), count);
    if (code != 26 && code != 27 && code != 35) {
        // The positions decoded on the way are real ones (format 11 carries only the GNSS one).
        const double latitude = code == TALVOSensors ? last.gnssLatitude : last.latitude;
        QVERIFY2(qAbs(latitude - 55.75) < 0.01, qPrintable(QString::number(latitude)));
    }

    const QStringList bins = b.files("*.bin");
    QCOMPARE(bins.size(), 1);
    const QString base = b.dataDir + bins.first().chopped(4);
    const QByteArray bin = readFile(base + ".bin");
    const int s = outputFormat(code).binRecordSize;
    QCOMPARE(bin.size(), 50 + count * s);
    for (int i = 0; i < count; ++i)
        QCOMPARE(bin.mid(50 + i * s, s).toHex(' '), streamPayload(code, i % distinct).toHex(' '));
}

QTEST_GUILESS_MAIN(TestNavRuns)
#include "tst_core_navruns.moc"
