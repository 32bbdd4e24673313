// A raw-data frame a plug-in left the device sending: the device answers nothing until it has sent
// the rest, and an operation that fails meanwhile says so. The note holds only for its port and
// rate, only while bytes that are no unit of the device's own output come, only within its time
// and its byte count; a unit with a check of its own (the device answers or streams again), a
// quiet line, or a lost line tell something else. The device's bytes are the truth: a frame's
// rest of noise with no unit in it, scanned apart from the program.

#include "kerneltestbench.h"

using namespace kerneltest;

namespace {

// The rest of a raw-data frame: noise in which no byte may start a unit.
QByteArray frameRest(int bytes, quint32 seed)
{
    QByteArray b = sim::noise(bytes, seed);
    for (char& c : b)
        if (c == char(0xAA) || c == '$' || c == ':')
            c = 0x11;
    return b;
}

const QString kStillSends = QStringLiteral("The device still sends its raw data: try again later!");

} // namespace

class TestOutputLeft : public QObject
{
    Q_OBJECT
private slots:
    void failureSaysWhatTheLineCarries_data();
    void failureSaysWhatTheLineCarries();
};

void TestOutputLeft::failureSaysWhatTheLineCarries_data()
{
    QTest::addColumn<QString>("port");     // "" the device's
    QTest::addColumn<int>("baud");
    QTest::addColumn<qint64>("bytesLeft");
    QTest::addColumn<qint64>("withinMs");
    QTest::addColumn<QString>("line");     // what the device sends meanwhile
    QTest::addColumn<bool>("stillSends");
    QTest::newRow("the frame's rest comes") << "" << 115200 << qint64(300000) << qint64(60000) << "rest" << true;
    QTest::newRow("a note of another port") << "/dev/ttyS7" << 115200 << qint64(300000) << qint64(60000) << "rest" << false;
    QTest::newRow("a note of another rate") << "" << 57600 << qint64(300000) << qint64(60000) << "rest" << false;
    QTest::newRow("its time has passed") << "" << 115200 << qint64(300000) << qint64(1) << "rest" << false;
    QTest::newRow("fewer bytes left than came") << "" << 115200 << qint64(500) << qint64(60000) << "rest" << false;
    QTest::newRow("a quiet line") << "" << 115200 << qint64(300000) << qint64(60000) << "quiet" << false;
    QTest::newRow("the device streams its output") << "" << 115200 << qint64(300000) << qint64(60000) << "packages"
                                                   << false;
    QTest::newRow("the device sends sentences with their sums")
        << "" << 115200 << qint64(300000) << qint64(60000) << "sentences" << false;
    QTest::newRow("no note") << "" << 115200 << qint64(0) << qint64(0) << "rest" << false;
}

void TestOutputLeft::failureSaysWhatTheLineCarries()
{
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(qint64, bytesLeft);
    QFETCH(qint64, withinMs);
    QFETCH(QString, line);
    QFETCH(bool, stillSends);
    Bench b;
    b.k.noteOutputLeft(port.isEmpty() ? b.dev.portName() : port, baud, bytesLeft, withinMs);
    if (withinMs == 1)
        QTest::qWait(20);
    // What the device sends while the request waits (its answer would come only behind it).
    if (line == QStringLiteral("rest")) {
        b.dev.sendRaw(frameRest(20000, 3));
    } else if (line == QStringLiteral("packages")) {
        SimStream s;
        for (int i = 0; i < 10; ++i)
            s.units.append(sim::formatSample(0, i));
        s.rateHz = 100;
        b.dev.startStreaming(s);
        b.dev.setStreamThroughStop(true);
    } else if (line == QStringLiteral("sentences")) {
        b.dev.sendRaw(frameRest(2000, 4) + sim::nmea("PAPR,1.00,2.00,3.00") + frameRest(2000, 5));
    }
    b.dev.setSilent(line != QStringLiteral("packages") && line != QStringLiteral("rest"));
    b.dev.setReply(0x12, {});
    QSignalSpy done(&b.k, &PKernel::completeRunDevInfo);
    b.k.runDevInfo();
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(0).at(0).toBool(), false);
    const QString failure = QStringLiteral("Cannot read device information!");
    QCOMPARE(b.k.failureText(failure), stillSends ? failure + QLatin1Char('\n') + kStillSends : failure);
    QCOMPARE(b.k.outputLeftComing(), stillSends);

    // A lost line tells itself, whatever was noted.
    b.dev.vanish();
    QSignalSpy again(&b.k, &PKernel::completeRunDevInfo);
    b.k.runDevInfo();
    QVERIFY(again.wait(20000));
    QCOMPARE(b.k.failureText(failure), b.k.lineLostText());
}

QTEST_GUILESS_MAIN(TestOutputLeft)
#include "tst_core_outputleft.moc"
