// The calibration's collection hears a lost line and a silent device, in every calibration type,
// at each step of a position: while the device aligns (before its initial-alignment record) and
// while the records accumulate. The dialog says which, once, where the user looks, and leaves the
// collection ready to start again (Start, or Next where the type keeps positions): Stop and Accept
// are not offered, nothing is calculated, no "Rotation of the device is required!" and no "Cannot
// stop calibration!". A silent device is told to stop; the cut position's files are gone. The
// calibration then starts again on a device that sends. Counted from the sending side: the
// records the device sent, the commands it received.

#include "dialogrig.h"

#include "support/simpacker.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QThread>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

using namespace dialogtest;

namespace {

void select(QComboBox* combo, const QString& text)
{
    const int i = combo->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
}

enum class Cut { LineLost, Silent };
enum class Step { Aligning, Accumulating };

} // namespace

Q_DECLARE_METATYPE(Cut)
Q_DECLARE_METATYPE(Step)

class TestMagCalDialogCut : public QObject
{
    Q_OBJECT
private slots:
    void collectionCutIsToldAndLeft_data();
    void collectionCutIsToldAndLeft();
    void cutOfALaterPointKeepsTheEarlierOnes_data();
    void cutOfALaterPointKeepsTheEarlierOnes();
    void stopThatFindsTheLineLostSaysItOnce();
    void startCutByALostLineSaysSo();
};

void TestMagCalDialogCut::collectionCutIsToldAndLeft_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<Cut>("cut");
    QTest::addColumn<Step>("step");
    for (const char* type : {"2D", "2D-2T", "3D", "Zone 3D", "VG3D"}) {
        QTest::addRow("%s, line lost while aligning", type) << type << Cut::LineLost << Step::Aligning;
        QTest::addRow("%s, line lost at sample 101", type) << type << Cut::LineLost << Step::Accumulating;
        QTest::addRow("%s, no alignment record", type) << type << Cut::Silent << Step::Aligning;
        QTest::addRow("%s, silent after 101 records", type) << type << Cut::Silent << Step::Accumulating;
    }
}

void TestMagCalDialogCut::collectionCutIsToldAndLeft()
{
    QFETCH(QString, type);
    QFETCH(Cut, cut);
    QFETCH(Step, step);
    const bool positions = type == QStringLiteral("2D-2T") || type == QStringLiteral("Zone 3D");
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    // The device aligns for 1 s before its record (ptnv).
    QByteArray memory = deviceMemory(100);
    memory[20] = 1;
    rig.dev.setParamMemory(memory);
    select(rig.find<QComboBox>("calibrationType"), type);
    rig.find<QSpinBox>("accumulationTime")->setValue(6); // 600 records at 100 Hz
    SimStream stream = rig.streamOf(turn(700, 0.0, 0.0), 100, 100.0);
    if (step == Step::Aligning && cut == Cut::Silent)
        stream.nothingAfterAcknowledgement = true;
    else if (step == Step::Aligning)
        stream.firstDelayMs = 60000; // still aligning when the line goes
    else if (cut == Cut::Silent)
        stream.count = 101;
    rig.dev.setStream(0x80, stream);
    QSignalSpy calculated(e, &PMagFieldClb::calculated);
    QSignalSpy cuts(e, &PMagFieldClb::collectionCut);

    rig.find<QPushButton>("startButton")->click();
    if (positions) {
        QTRY_VERIFY(rig.find<QPushButton>("nextButton")->isEnabled());
        rig.find<QPushButton>("nextButton")->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(e->statusWord & (INIT_ALIGNMENT | DATA_ACCUMULATING), 10000);
    QTRY_VERIFY(rig.find<QPushButton>("stopButton")->isEnabled());
    rig.dev.clearReceived();
    if (cut == Cut::LineLost) {
        if (step == Step::Accumulating)
            QTRY_VERIFY_WITH_TIMEOUT(e->sampleCount > 100, 10000);
        rig.dev.vanish();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!rig.host.infos.isEmpty(), 15000);

    // Told once, which it was and what to do.
    const QString what = cut == Cut::LineLost ? QStringLiteral("Connection to the device was lost!")
                         : step == Step::Aligning ? QStringLiteral("The device sent no initial alignment!")
                                                  : QStringLiteral("No data from the device!");
    const QString then = positions ? (cut == Cut::LineLost ? QStringLiteral("The point was cut off: set it up and press Next.")
                                                           : QStringLiteral("The point was stopped: set it up and press Next."))
                                   : (cut == Cut::LineLost ? QStringLiteral("The calibration run was cut off: start it again.")
                                                           : QStringLiteral("The calibration run was stopped: start it again."));
    QCOMPARE(rig.host.infos.size(), 1);
    QCOMPARE(rig.host.infos[0].success, false);
    QCOMPARE(rig.host.infos[0].text, what + QLatin1Char('\n') + then);
    QCOMPARE(cuts.size(), 1);
    QCOMPARE(cuts.at(0).at(0).toBool(), cut == Cut::LineLost);
    QCOMPARE(cuts.at(0).at(1).toBool(), step == Step::Accumulating);
    if (step == Step::Accumulating && cut == Cut::Silent)
        QCOMPARE(rig.dev.streamedUnits(), 101);

    // The collection is left: ready to start again, nothing to stop or accept.
    QCOMPARE(e->statusWord, positions ? quint16(IS_STARTED | NEXT_REQUESTED | EXIT_REQUESTED) : quint16(0));
    QTRY_VERIFY(rig.find<QPushButton>(positions ? "nextButton" : "startButton")->isEnabled());
    QVERIFY(!rig.find<QPushButton>("stopButton")->isEnabled());
    QVERIFY(!rig.find<QPushButton>("acceptButton")->isEnabled());
    QCOMPARE(rig.find<QProgressBar>("clbProgressBar")->value(), 0);
    QCOMPARE(int(rig.k->data()->currentRecord().running), 0);
    QCOMPARE(e->positionNumber, quint8(0));
    QCOMPARE(rig.k->workingParam()->image.OutputDataFormat, quint8(2));
    QVERIFY(!e->stop());
    QVERIFY(!calculated.wait(300));
    QVERIFY(rig.host.questions.isEmpty());
    QCOMPARE(rig.host.infos.size(), 1);
    // A silent device was told to stop; its files, and a lost run's, are gone.
    if (cut == Cut::Silent)
        QVERIFY(rig.dev.receivedCommands().contains(quint8(0xFE)));
    QVERIFY2(QDir(rig.dataDir).entryList(QDir::Files).isEmpty(),
             qPrintable(QDir(rig.dataDir).entryList(QDir::Files).join(", ")));
    if (cut == Cut::LineLost) {
        rig.find<QPushButton>("exitButton")->click();
        return;
    }

    // Started again on a device that sends: the position is collected.
    rig.stream(turn(700, 0.0, 0.0), 100, 100.0);
    rig.find<QPushButton>(positions ? "nextButton" : "startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(e->statusWord & DATA_ACCUMULATING, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(e->sampleCount > 50, 10000);
    QCOMPARE(rig.host.infos.size(), 1);
    rig.find<QPushButton>("exitButton")->click();
    QCOMPARE(e->statusWord, quint16(0));
}

// Two-tilt calibration: the first point is collected and kept; the second point's collection is
// cut (the device falls silent after 101 records, or the line goes at sample 101). Only the second
// point goes: the first keeps its files and its place, the dialog offers Next for the point cut,
// and (for a device that sends again) the next point makes a result of the two.
void TestMagCalDialogCut::cutOfALaterPointKeepsTheEarlierOnes_data()
{
    QTest::addColumn<Cut>("cut");
    QTest::newRow("silent after 101 records") << Cut::Silent;
    QTest::newRow("line lost at sample 101") << Cut::LineLost;
}

void TestMagCalDialogCut::cutOfALaterPointKeepsTheEarlierOnes()
{
    QFETCH(Cut, cut);
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    select(rig.find<QComboBox>("calibrationType"), "2D-2T");
    rig.find<QSpinBox>("accumulationTime")->setValue(3);
    auto* next = rig.find<QPushButton>("nextButton");
    rig.host.questionAnswers << QMessageBox::Yes;
    rig.find<QPushButton>("startButton")->click();

    rig.stream(turn(330, 7.0, 0.0));
    QTRY_VERIFY(next->isEnabled());
    next->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size(), 1, 20000);
    const QString first = e->baseName;
    QVERIFY(first.endsWith("_2D_2T_1"));
    QVERIFY(QFile::exists(first + ".bin"));
    const qint64 firstSize = QFileInfo(first + ".bin").size();
    QCOMPARE(e->positionNumber, quint8(1));
    QTRY_VERIFY(next->isEnabled());

    SimStream stream = rig.streamOf(turn(330, 0.0, -8.0), 100, 100.0);
    if (cut == Cut::Silent)
        stream.count = 101;
    rig.dev.setStream(0x80, stream);
    next->click();
    QTRY_VERIFY_WITH_TIMEOUT(e->statusWord & DATA_ACCUMULATING, 10000);
    const QString second = e->baseName;
    QVERIFY(second.endsWith("_2D_2T_2"));
    if (cut == Cut::LineLost) {
        QTRY_VERIFY_WITH_TIMEOUT(e->sampleCount > 100, 10000);
        rig.dev.vanish();
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size(), 2, 15000);
    QCOMPARE(rig.host.infos[1].text, cut == Cut::Silent
                                         ? QStringLiteral("No data from the device!\n"
                                                          "The point was stopped: set it up and press Next.")
                                         : QStringLiteral("Connection to the device was lost!\n"
                                                          "The point was cut off: set it up and press Next."));
    // The first point stands as it was; the second is gone.
    QCOMPARE(e->positionNumber, quint8(1));
    QCOMPARE(e->positionSampleCounts.size(), qsizetype(1));
    QCOMPARE(QFileInfo(first + ".bin").size(), firstSize);
    QVERIFY(QFile::exists(first + ".prm"));
    QVERIFY(!QFile::exists(second + ".bin"));
    QVERIFY(!QFile::exists(second + ".prm"));
    QCOMPARE(e->statusWord & quint16(IS_STARTED | NEXT_REQUESTED | EXIT_REQUESTED),
             quint16(IS_STARTED | NEXT_REQUESTED | EXIT_REQUESTED));
    QTRY_VERIFY(next->isEnabled());
    QVERIFY(!rig.find<QPushButton>("stopButton")->isEnabled());
    if (cut == Cut::LineLost)
        return;

    // The device sends again: the next point and the first make a result, asked about.
    rig.stream(turn(330, -5.0, 6.0));
    next->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.questions.size(), 1, 20000);
    QCOMPARE(e->positionNumber, quint8(2));
    QCOMPARE(e->positionSampleCounts.size(), qsizetype(2));
    QVERIFY(QFile::exists(first + ".bin"));
    QTRY_VERIFY(rig.find<QPushButton>("acceptButton")->isEnabled());
    QCOMPARE(rig.host.infos.size(), 2);
}

// Stop pressed as the line goes, before its report is in: the stop finds the line lost, the
// collection is cut and said so once; no "Cannot stop calibration!", nothing calculated.
void TestMagCalDialogCut::stopThatFindsTheLineLostSaysItOnce()
{
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    select(rig.find<QComboBox>("calibrationType"), "3D");
    rig.find<QSpinBox>("accumulationTime")->setValue(60);
    rig.stream(broadTilts(400, 0), 100, 100.0);
    QSignalSpy calculated(e, &PMagFieldClb::calculated);
    rig.find<QPushButton>("startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(e->sampleCount > 20, 10000);
    QTRY_VERIFY(rig.find<QPushButton>("stopButton")->isEnabled());
    rig.dev.vanish();
    // The worker sees the dead line within a few reads; its report is queued, not yet taken (no
    // event is processed meanwhile).
    QElapsedTimer waited;
    waited.start();
    while (rig.k->serial()->isPortOpen() && waited.elapsed() < 10000)
        QThread::msleep(5);
    QVERIFY(!rig.k->serial()->isPortOpen());
    QCOMPARE(e->statusWord & DATA_ACCUMULATING, int(DATA_ACCUMULATING));
    rig.find<QPushButton>("stopButton")->click();
    QTRY_COMPARE(rig.host.infos.size(), 1);
    QCOMPARE(rig.host.infos[0].text, QStringLiteral("Connection to the device was lost!\n"
                                                    "The calibration run was cut off: start it again."));
    QCOMPARE(e->statusWord, quint16(0));
    QVERIFY(!calculated.wait(300));
    QCOMPARE(rig.host.infos.size(), 1);
    QTRY_VERIFY(rig.find<QPushButton>("startButton")->isEnabled());
}

// The line lost while the run starts (the device's parameters half sent): the dialog says the
// start was cut by it, not a bare "Cannot start calibration!", and Start is offered again.
void TestMagCalDialogCut::startCutByALostLineSaysSo()
{
    DialogRig rig(117);
    select(rig.find<QComboBox>("calibrationType"), "2D");
    rig.stream(turn(700, 0.0, 0.0), 100, 100.0);
    rig.dev.vanishOn(0x0B, sim::devicePackage(0x0B, deviceMemory(100)).left(1000));
    rig.find<QPushButton>("startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.host.infos.isEmpty(), 10000);
    QCOMPARE(rig.host.infos.size(), 1);
    QCOMPARE(rig.host.infos[0].text,
             QStringLiteral("Connection to the device was lost!\nStarting the device was cut off."));
    QCOMPARE(rig.e->statusWord, quint16(0));
    QTRY_VERIFY(rig.find<QPushButton>("startButton")->isEnabled());
}

QTEST_MAIN(TestMagCalDialogCut)
#include "tst_magcaldialogcut.moc"
