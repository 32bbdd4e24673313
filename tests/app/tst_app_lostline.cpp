// The real main window through a line lost under each of its device commands (parameter write
// and read, device information, firmware, block read, built-in test, the magnetic copies): cut
// at its start (the device gone as the stop before it arrives), in the middle (gone as the
// command arrives, nothing answered) and at the end (half of the answer, or the whole image of a
// write with no acknowledgement). The box says the connection was lost and names what was cut,
// once; after a write cut short it says that the device's parameters are unknown. With the
// device back the same command works.

#include "commandfixture.h"

#include "kernel/link/pserial.h"

#include "support/simpacker.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <unistd.h>

using namespace apptest;

namespace {

enum class Cut { Start, Middle, End };

struct Command
{
    const char* name;
    const char* action;
    quint8 command;        // the command whose answer the cut takes away
    int replySize;         // 10: an acknowledgement
    const char* cutText;   // the line naming what was cut
    bool writes;           // it writes to the device's parameter memory
    bool answeredByPackage; // a write whose image follows its command (0x0E)
};

const QList<Command>& commands()
{
    static const QList<Command> list = {
        {"parameter write", "actionParamLoad", 0x0E, 10, "Loading the parameters was cut off.", true, true},
        {"parameter read", "actionParamRead", 0x0B, 2056, "Reading the parameters was cut off.", false, false},
        {"device information", "actionRunDevInfo", 0x12, 174, "Reading the device information was cut off.", false,
         false},
        {"firmware", "actionRunFirmware", 0x1F, 58, "Reading the firmware version was cut off.", false, false},
        {"block read", "actionParamReadBlock", 0x41, 68, "Reading the block of parameters was cut off.", false, false},
        {"built-in test", "actionRunGetBit", 0x1A, 12, "The built-in test was cut off.", false, false},
        {"copy magnetic", "actionCopyMagParameters", 0xF7, 10, "Copying the magnetometers parameters was cut off.",
         true, false},
        {"copy calibration", "actionCopyClbParameters", 0xF8, 10, "Copying the calibration parameters was cut off.",
         true, false},
    };
    return list;
}

QByteArray replyOf(quint8 command, int size)
{
    if (size == 10)
        return sim::ack(command, quint16(7 + command));
    return sim::devicePackage(command, sim::noise(size - 8, command));
}

const QString kUnknown = QStringLiteral("The device's parameters are unknown now: please read them again.");

} // namespace

class TestLostLineCommands : public QObject
{
    Q_OBJECT

private slots:
    void cutCommandSaysSoOnceAndTheNextOneWorks_data();
    void cutCommandSaysSoOnceAndTheNextOneWorks();
};

void TestLostLineCommands::cutCommandSaysSoOnceAndTheNextOneWorks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("cut");
    for (int i = 0; i < commands().size(); ++i) {
        QTest::addRow("%s, cut at its start", commands().at(i).name) << i << int(Cut::Start);
        QTest::addRow("%s, cut in the middle", commands().at(i).name) << i << int(Cut::Middle);
        QTest::addRow("%s, cut at its end", commands().at(i).name) << i << int(Cut::End);
    }
}

void TestLostLineCommands::cutCommandSaysSoOnceAndTheNextOneWorks()
{
    QFETCH(int, index);
    QFETCH(int, cut);
    const Command& c = commands().at(index);
    CommandBench bench(TalvoPro);
    switch (Cut(cut)) {
    case Cut::Start:
        bench.dev.vanishOn(0xFE);
        break;
    case Cut::Middle:
        bench.dev.vanishOn(c.command);
        break;
    case Cut::End:
        if (c.answeredByPackage) {
            bench.dev.vanishOn(c.command, {}, true); // the whole image taken, no acknowledgement
        } else {
            const QByteArray reply = replyOf(c.command, c.replySize);
            bench.dev.vanishOn(c.command, reply.left(reply.size() / 2));
        }
        break;
    }
    // The lost line's number stays taken while the test looks at it: a pseudo-terminal made
    // meanwhile by a test beside this one could otherwise get it.
    const int heldNumber = ::open(QFile::encodeName(bench.dev.portName()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(heldNumber >= 0);

    bench.action(QLatin1String(c.action))->trigger();
    QVERIFY(bench.waitIdle(8000));
    QCOMPARE(bench.host->infos.size(), 1);
    QCOMPARE(bench.host->infos.first().success, false);
    QString expected = QStringLiteral("Connection to the device was lost!\n") + QLatin1String(c.cutText);
    // A write is unknown once its command has gone to the device.
    if (c.writes && Cut(cut) != Cut::Start)
        expected += QLatin1Char('\n') + kUnknown;
    QCOMPARE(bench.host->infos.first().text, expected);
    QCOMPARE(bench.cues, QStringList{completeSoundFile(false)});
    // Nothing of the command is left to report later.
    QVERIFY(bench.kernel()->activeOperations().isEmpty());
    QVERIFY(!bench.kernel()->isStepTimerActive());
    QTest::qWait(300);
    QCOMPARE(bench.host->infos.size(), 1);
    ::close(heldNumber);

    // The device back (on the port it now has): the same command works.
    SimDevice back;
    setPortName(bench.working()->image, back.portName());
    bench.action(QLatin1String(c.action))->trigger();
    QVERIFY(bench.waitIdle(8000));
    QVERIFY(back.receivedCommands().contains(c.command));
    QCOMPARE(bench.cues.size(), 2);
    QCOMPARE(bench.cues.last(), completeSoundFile(true));
    for (int i = 1; i < bench.host->infos.size(); ++i)
        QVERIFY2(bench.host->infos.at(i).success, qPrintable(bench.host->infos.at(i).text));
    QVERIFY(!bench.kernel()->lineLost());
}

QTEST_MAIN(TestLostLineCommands)
#include "tst_app_lostline.moc"
