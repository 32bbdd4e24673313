// The calibration dialog, offscreen, found by its widgets' names, with a real kernel, its
// engine and the simulated device; results, questions and messages go to a recording host.

#include "dialogrig.h"

#include "views/trevantplot.h"
#include "views/trevantplotlegend.h"

#include "tests/views/paintrecorder.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace dialogtest;

namespace {

// The tail the dialog puts after a result text when it asks about it. It starts with its own line
// break, so an expected question is simply the graded text + kAsk.
const QString kAsk = QStringLiteral("\n------------------------------------\nAccept the calibration run?");

// Picks an entry by its text, because the place of a type in the list depends on the program type.
// If the text is missing, QVERIFY2 records the failure and by default returns from this helper
// only, so the calling test goes on with the old selection.
void select(QComboBox* combo, const QString& text)
{
    const int i = combo->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
}

// Reads out the whole list in order, so that comparing it with an expected list checks the order
// and the number of entries as well as their texts.
QStringList items(QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

} // namespace

// Each test function builds its own DialogRig, so no dialog, engine or device state passes from
// one row to the next. The tests work in two ways: some write the engine's fields and status word
// themselves and emit calculated(), which checks the dialog alone; others load a stream into the
// simulated device and press the dialog's buttons, so that the result comes from a real run. In
// both, the boxes that would have opened are read back from rig.host.
class TestMagCalDialog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills the table, and the slot without
    // that ending runs once for each row. Renaming one of a pair without the other breaks the
    // pairing.
    void typeListFollowsProgramType_data();
    void typeListFollowsProgramType();
    void plotLinesFollowType_data();
    void plotLinesFollowType();
    void biasUnitsConvert_data();
    void biasUnitsConvert();
    void controlsFollowStatusWord_data();
    void controlsFollowStatusWord();
    void resultIsGradedAndShown_data();
    void resultIsGradedAndShown();
    void zoneMarkersShowWholeAndClearOfTheLegend();
    void spoiledRunAfterAGoodOneLeavesAFreshPlot_data();
    void spoiledRunAfterAGoodOneLeavesAFreshPlot();
    void uncheckedPointIsNamedWithItsPlace_data();
    void uncheckedPointIsNamedWithItsPlace();
    void zoneAzimuthsReadWithinATurn();
    void uncheckedPointAdviceFollowed_data();
    void uncheckedPointAdviceFollowed();
    void pointsAreNamedByTheRunsMade();
    void twoTiltFirstPositionIsKeptWithoutQuestion();
    void faultWordIsShownWithoutQuestion();
    void unsolvableFitIsShownAsFailure();
    void shortTurnIsRefusedAndWritesNothing();
    void progressRunsToAccumulationTime();
    void leavingStopsTheDeviceAndResets_data();
    void leavingStopsTheDeviceAndResets();
    void zoneBiasInMilsAndLeavingWhileStarting();
    void failedLoadAfterAcceptIsShown();
    void clearSendsCommandAndShowsResult_data();
    void clearSendsCommandAndShowsResult();
    void clearCutByALostLineSaysSoOnce_data();
    void clearCutByALostLineSaysSoOnce();
};

void TestMagCalDialog::typeListFollowsProgramType_data()
{
    QTest::addColumn<int>("programType");
    QTest::addColumn<QStringList>("types");
    // The order counts, as the whole list is compared. Of the three program types tested, only 117
    // has Zone 3D, which moves VG3D from index 3 to index 4.
    const QStringList all{"2D", "2D-2T", "3D", "Zone 3D", "VG3D"};
    const QStringList noZone{"2D", "2D-2T", "3D", "VG3D"};
    QTest::newRow("117") << 117 << all;
    QTest::newRow("96") << 96 << noZone;
    QTest::newRow("215") << 215 << noZone;
}

// Checks the list and the opening state, then starts a run against a silent device. That shows two
// things in one go: the type code handed to the engine, and the message for a start that fails.
void TestMagCalDialog::typeListFollowsProgramType()
{
    QFETCH(int, programType);
    QFETCH(QStringList, types);
    DialogRig rig(programType);
    auto* type = rig.find<QComboBox>("calibrationType");
    QCOMPARE(items(type), types);
    QCOMPARE(type->currentText(), QStringLiteral("3D"));
    QCOMPARE(rig.dialog->windowTitle(), QStringLiteral("Magnetic field calibrations"));
    QCOMPARE(rig.dialog->size(), QSize(800, 550));
    // Start sends the code of the text selected, whatever its place in the list.
    rig.dev.setSilent(true);
    // The spy has to exist before the click, or a refusal signalled early would be missed and the
    // wait below would run out.
    QSignalSpy refused(rig.e, &PMagFieldClb::falseStart);
    // VG3D is the telling choice: it stands at index 4 for program type 117 and at index 3 for 96
    // and 215, so a code taken from the index would be wrong for one of the groups.
    select(type, "VG3D");
    rig.find<QPushButton>("startButton")->click();
    // Read straight after the click, with no event loop in between: the type must be set in the
    // engine before the click handler returns.
    QCOMPARE(rig.e->calibrationType, int(MagFieldClbVG3D));
    // The device does not answer, so the start can only end in falseStart. The 15 seconds leave
    // room for the kernel's own attempts to run out.
    QVERIFY(refused.wait(15000));
    QTRY_COMPARE(rig.host.infos.size(), 1);
    QCOMPARE(rig.host.infos.first().success, false);
    QCOMPARE(rig.host.infos.first().text, QStringLiteral("Cannot start calibration!"));
}

void TestMagCalDialog::plotLinesFollowType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("xTitle");
    QTest::addColumn<QString>("yTitle");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QColor>>("colours");
    QTest::addColumn<QList<double>>("widths");
    QTest::addColumn<int>("drawStyle");
    QTest::addColumn<bool>("referenceAzimuth");
    const QStringList module{"Before calibration", "After calibration"};
    const QList<QColor> redGreen{QColor(Qt::red), QColor(Qt::green)};
    // Four types share one set of lines: two module error curves with no title on the x axis. Only
    // Zone 3D, below, has three lines, titles on both axes and another draw style.
    for (const char* t : {"2D", "2D-2T", "3D", "VG3D"})
        QTest::newRow(t) << t << "" << "Module error (nT)" << module << redGreen << QList<double>{4, 4} << 0 << false;
    QTest::newRow("Zone 3D") << "Zone 3D" << "Azimuth (deg)" << "Pitch (deg)"
                             << QStringList{"True azimuth", "Before calibration", "After calibration"}
                             << QList<QColor>{QColor(Qt::red), QColor(Qt::green), QColor(Qt::yellow)}
                             << QList<double>{7, 6, 5} << 1 << true;
}

// Compares the plot's titles, draw style and lines with the row after a change of type, and the
// enabled state of the reference azimuth, which goes with the type as well.
void TestMagCalDialog::plotLinesFollowType()
{
    QFETCH(QString, type);
    QFETCH(QString, xTitle);
    QFETCH(QString, yTitle);
    QFETCH(QStringList, names);
    QFETCH(QList<QColor>, colours);
    QFETCH(QList<double>, widths);
    QFETCH(int, drawStyle);
    QFETCH(bool, referenceAzimuth);
    DialogRig rig(117);
    auto* plot = rig.find<TrevantPlot>("graph");
    // From another type's set, so that the switch is seen.
    select(rig.find<QComboBox>("calibrationType"), type == "Zone 3D" ? "3D" : "Zone 3D");
    // The plot is compared right after this call, so the change of type has to rebuild the lines
    // and titles within the selection signal itself.
    select(rig.find<QComboBox>("calibrationType"), type);
    QCOMPARE(plot->xAxisTitle(), xTitle);
    QCOMPARE(plot->yAxisTitle(), yTitle);
    QCOMPARE(plot->drawStyle(), drawStyle);
    // The number of lines is compared before the loop: on a mismatch QCOMPARE leaves the function,
    // so lines()[i] is not read past the end.
    QCOMPARE(plot->lines().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(plot->lines()[i]->name, names[i]);
        QCOMPARE(plot->lines()[i]->colour, colours[i]);
        QCOMPARE(plot->lines()[i]->width, widths[i]);
    }
    QCOMPARE(plot->updateMode(), 2);
    QVERIFY(plot->legend());
    // Waited for rather than read at once, unlike the plot above, because the enabled state of the
    // controls is refreshed by the dialog's poll.
    QTRY_COMPARE(rig.find<QDoubleSpinBox>("referenceAzimuth")->isEnabled(), referenceAzimuth);
    QCOMPARE(rig.find<QLabel>("referenceAzimuthLabel")->isEnabled(), referenceAzimuth);
}

void TestMagCalDialog::biasUnitsConvert_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("mils");
    QTest::addColumn<double>("back");
    // A turn has 6400 mils, so mils = degrees * 6400 / 360: 90 degrees give 1600, -45 give -800.
    // These rows come out as whole mils and so return unchanged.
    QTest::newRow("90") << 90.0 << 1600.0 << 90.0;
    QTest::newRow("-45") << -45.0 << -800.0 << -45.0;
    QTest::newRow("360") << 360.0 << 6400.0 << 360.0;
    // 1.234 degrees are 21.938 mils, shown as whole mils; back in degrees, 22 mils to 3 decimals.
    QTest::newRow("fraction rounds to whole mils") << 1.234 << 22.0 << 22.0 * 360.0 / 6400.0;
}

// Changes the unit to mils and back with a value in the box. Mils are shown without decimals, so
// the way back starts from the rounded value and the original fraction is lost.
void TestMagCalDialog::biasUnitsConvert()
{
    QFETCH(double, degrees);
    QFETCH(double, mils);
    QFETCH(double, back);
    DialogRig rig(117);
    auto* bias = rig.find<QDoubleSpinBox>("bias");
    auto* unit = rig.find<QComboBox>("biasType");
    QCOMPARE(items(unit), (QStringList{"(deg)", "(mils)"}));
    QCOMPARE(bias->decimals(), 3);
    bias->setValue(degrees);
    unit->setCurrentIndex(1);
    // The value is converted within the unit change itself, as nothing here lets the event loop
    // run. With decimals() at 0 the box holds 22 for 1.234 degrees, not 21.938.
    QCOMPARE(bias->value(), mils);
    QCOMPARE(bias->decimals(), 0);
    QCOMPARE(bias->singleStep(), 100.0);
    unit->setCurrentIndex(0);
    QCOMPARE(bias->decimals(), 3);
    QCOMPARE(bias->singleStep(), 1.0);
    // The degrees box rounds to 3 decimals, so it may differ from the exact value by half of the
    // last one. The fraction row needs all of that: 22 mils are 1.2375 degrees, a tie that shows
    // as 1.237 or 1.238. The 1e-12 takes up floating point error at this limit.
    QVERIFY2(std::fabs(bias->value() - back) <= 0.0005 + 1e-12, qPrintable(QString::number(bias->value(), 'f', 6)));
}

void TestMagCalDialog::controlsFollowStatusWord_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<quint16>("status");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    // The groups are named after what enables them together. They are joined with + in the rows,
    // so a control can be expected on or off by its group.
    const QStringList idleInputs{"calibrationTypeLabel", "calibrationType", "accumulationTimeLabel",
                                 "accumulationTime", "clearButton", "startButton"};
    const QStringList position{"nextButton", "stopButton", "acceptButton", "exitButton"};
    const QStringList biasControls{"biasLabel", "bias", "biasType"};
    const QStringList azimuth{"referenceAzimuthLabel", "referenceAzimuth"};
    // With no run started the inputs are open and all buttons that act on a run are shut. The
    // reference azimuth is the one input that also depends on the type: off for 3D, on for Zone 3D
    // in the next row.
    QTest::newRow("idle 3D") << "3D" << quint16(0) << idleInputs << position + biasControls + azimuth;
    QTest::newRow("idle Zone 3D") << "Zone 3D" << quint16(0) << idleInputs + azimuth << position + biasControls;
    // 0x0122 is bits 1, 5 and 8: IS_STARTED, NEXT_REQUESTED and EXIT_REQUESTED. The bias opens
    // here because a position is awaited and the type is Zone 3D; both are needed.
    QTest::newRow("Zone 3D waits for a position")
        << "Zone 3D" << quint16(0x0122) << QStringList{"nextButton", "exitButton"} + biasControls
        << idleInputs + azimuth + QStringList{"stopButton", "acceptButton"};
    // The same word as the row above with another type: the bias group stays shut, so it cannot be
    // driven by NEXT_REQUESTED alone.
    QTest::newRow("2D-2T waits: no bias") << "2D-2T" << quint16(0x0122) << QStringList{"nextButton", "exitButton"}
                                           << idleInputs + biasControls + QStringList{"stopButton", "acceptButton"};
    // 0x014A is bits 1, 3, 6 and 8: started, accumulating, with Stop and Exit requested.
    QTest::newRow("accumulating") << "3D" << quint16(0x014A) << QStringList{"stopButton", "exitButton"}
                                  << idleInputs + QStringList{"nextButton", "acceptButton"};
    // 0x0183 is bits 0, 1, 7 and 8: SUCCESS, started, with Accept and Exit requested.
    QTest::newRow("result offered") << "3D" << quint16(0x0183) << QStringList{"acceptButton", "exitButton"}
                                    << idleInputs + QStringList{"nextButton", "stopButton"};
    // 0x03FF sets all ten bits. The four run buttons then follow their own bits, while the inputs
    // stay shut because IS_STARTED is among them.
    QTest::newRow("every bit") << "Zone 3D" << quint16(0x03FF) << position + biasControls << idleInputs + azimuth;
}

// Puts a status word into the idle engine without any run and waits until the dialog has caught
// up. The dialog polls the word, so no signal is needed, but the controls change only later.
void TestMagCalDialog::controlsFollowStatusWord()
{
    QFETCH(QString, type);
    QFETCH(quint16, status);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    DialogRig rig(117);
    select(rig.find<QComboBox>("calibrationType"), type);
    rig.e->statusWord = status;
    // The place in this array is the bit number, and the array of texts below uses the same order.
    // A new status bit has to go into both at the same index, and into the loops that count to 10.
    const char* labels[] = {"statusSuccess",         "statusIsStarted",     "statusInitAlignment",
                            "statusDataAccumulating", "statusDataCalculating", "statusNextRequested",
                            "statusStopRequested",    "statusAcceptRequested", "statusExitRequested",
                            "statusRfReliable"};
    const char* names[] = {"SUCCESS",          "IS_STARTED",     "INIT_ALIGNMENT", "DATA_ACCUMULATING",
                           "DATA_CALCULATING", "NEXT_REQUESTED", "STOP_REQUESTED", "ACCEPT_REQUESTED",
                           "EXIT_REQUESTED",   "RF_RELIABLE"};
    // One poll later every control shows the word.
    auto shown = [&] {
        // Bit k of the word must match label k, in both directions: a label lit without its bit
        // fails as much as one left dark.
        for (int k = 0; k < 10; ++k)
            if (rig.find<QLabel>(labels[k])->isEnabled() != bool(status & (1u << k)))
                return false;
        for (const QString& n : enabled)
            if (!rig.dialog->findChild<QWidget*>(n)->isEnabled())
                return false;
        for (const QString& n : disabled)
            if (rig.dialog->findChild<QWidget*>(n)->isEnabled())
                return false;
        return true;
    };
    // Waits for the complete picture, labels and controls together, so that a state caught halfway
    // through an update is not taken for the result.
    QTRY_VERIFY(shown());
    for (int k = 0; k < 10; ++k) {
        QCOMPARE(rig.find<QLabel>(labels[k])->text(), QString::fromLatin1(names[k]));
        QVERIFY2(rig.find<QLabel>(labels[k])->isEnabled() == bool(status & (1u << k)), labels[k]);
    }
    for (const QString& n : enabled)
        QVERIFY2(rig.dialog->findChild<QWidget*>(n)->isEnabled(), qPrintable(n));
    for (const QString& n : disabled)
        QVERIFY2(!rig.dialog->findChild<QWidget*>(n)->isEnabled(), qPrintable(n));
    // No run stands behind the word, so it is taken back to idle before the rig is destroyed.
    rig.e->statusWord = 0;
}

// The grade of a result as the engine leaves it: what the dialog says, and whether it asks.
void TestMagCalDialog::resultIsGradedAndShown_data()
{
    // The columns fall into two parts: what the engine left behind (from ok to samples, and named)
    // and what the dialog should make of it (asks, success, text). A row that sets a field the
    // grading should ignore shows that it is ignored.
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<double>("error");
    QTest::addColumn<bool>("accuracyKnown");
    QTest::addColumn<quint16>("fault");
    QTest::addColumn<bool>("rotation");
    QTest::addColumn<bool>("zone");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("named"); // Zone 3D: the point whose reference the others put apart
    // ClbSuccessThreshold 100; heading accuracy 1.26, angular accuracy 0.84, 45.4 % used.
    const QString unsuccessful = "Unsuccessful calibration. Try again!";
    // The four tails carry the figures the test writes into the engine, rounded for display:
    // heading accuracy 1.26 reads 1.3, angular accuracy 0.84 reads 0.8, the predicted heading
    // error 2.46 reads 2.5, and 45.4 percent reads 45%.
    const QString twoD = "\nCalibration error : +/- 1.3\nUsed points: 45%";
    const QString threeD = "\nCalibration error : n/a\nUsed points: 45%";
    const QString known = "\nCalibration error : +/- 0.8\nUsed points: 45%";
    const QString predicted = "\nCalibration error : +/- 2.5\nUsed points: 45%";
    // Why a result the engine offered is graded unsuccessful.
    const QString beyond = "\nThe calibrated field still varies beyond three thresholds: keep away from iron and run again";
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // The limit is three times the threshold of 100 and belongs to the good side: 300.0 still
    // succeeds, and 300.5 in the next row does not.
    row("2D within 3T") << "2D" << true << true << 300.0 << false << quint16(0) << false << false << 10 << false
                        << true << "Successful calibration" + twoD << 0;
    row("2D above 3T") << "2D" << true << true << 300.5 << false << quint16(0) << false << false << 10 << false
                       << false << unsuccessful + beyond + twoD << 0;
    // An error of 10 is far below the threshold, yet the run fails because the engine did not
    // offer it. The text then shows the predicted heading error in place of the achieved one.
    row("2D not offered") << "2D" << false << false << 10.0 << false << quint16(0) << false << false << 10 << false
                          << false << unsuccessful + predicted << 0;
    // 2D-2T asks even about a refused result, so that the user decides whether the position is
    // kept. Plain 2D only informs, as the row above shows.
    row("2D-2T not offered, asks") << "2D-2T" << false << false << 10.0 << false << quint16(0) << false << false << 10
                                   << true << false << unsuccessful + predicted + kAsk << 0;
    row("2D-2T asks") << "2D-2T" << true << true << 50.0 << false << quint16(0) << false << false << 10 << true
                      << true << "Successful calibration" + twoD + kAsk << 0;
    // 3D is graded in steps: an error of 100, the threshold itself, is still excellent, 150 is
    // good, 300 is acceptable, and 300.5 is unsuccessful. Without a known accuracy the error reads
    // n/a.
    row("3D excellent") << "3D" << true << true << 100.0 << false << quint16(0) << false << false << 10 << false
                        << true << "Excellent calibration" + threeD << 0;
    row("3D good") << "3D" << true << true << 150.0 << false << quint16(0) << false << false << 10 << false << true
                   << "Good calibration" + threeD << 0;
    row("3D acceptable") << "3D" << true << true << 300.0 << false << quint16(0) << false << false << 10 << false
                         << true << "Acceptable calibration" + threeD << 0;
    row("3D unsuccessful") << "3D" << true << true << 300.5 << false << quint16(0) << false << false << 10 << false
                           << false << unsuccessful + beyond + threeD << 0;
    // The error figure is 0 because there is none. Graded by that number alone it would be
    // excellent, so the missing offer has to be looked at first.
    row("VG3D not offered, no error figure") << "VG3D" << false << false << 0.0 << false << quint16(0) << false
                                             << false << 10 << false << false << unsuccessful + predicted << 0;
    // An infinite error also makes the prediction infinite in this test. There is then no figure
    // to show, so the text falls back to the three thresholds message and n/a.
    row("3D not offered, no prediction") << "3D" << false << false << qInf() << false << quint16(0) << false << false
                                         << 10 << false << false << unsuccessful + beyond + threeD << 0;
    // Once the accuracy is known, the wording is plain "Successful" rather than a step of the 3D
    // scale, which would call an error of 50 excellent, and the angular accuracy takes the place
    // of n/a.
    row("3D accuracy known") << "3D" << true << true << 50.0 << true << quint16(0) << false << false << 10 << false
                             << true << "Successful calibration" + known << 0;
    row("VG3D accuracy known, not offered") << "VG3D" << false << false << 50.0 << true << quint16(0) << false
                                            << false << 10 << false << false << unsuccessful + predicted << 0;
    // All else in this row is good: ok, offered, an error of 10, and a type that asks. The
    // rotation flag must still win over all of it and suppress the question.
    row("rotation required") << "2D-2T" << true << true << 10.0 << false << quint16(0) << true << false << 10
                             << false << false << "Calibration failure!\nRotation of the device is required!" << 0;
    // The fault word is written as 16 binary digits, highest bit first: 0x0004 becomes a single 1
    // in the third place from the right. It also keeps 2D-2T from asking.
    row("fault word, no question") << "2D-2T" << false << false << 0.0 << false << quint16(0x0004) << false << false
                                   << 10 << false << false << "Non-zero USW was detected: 0000000000000100" << 0;
    row("Zone 3D, no zone") << "Zone 3D" << true << true << 0.0 << true << quint16(0) << false << false << 10 << true
                            << true << "Successful calibration" + kAsk << 0;
    // With a detected zone the text gives the angular accuracy and the limits of the zone, taken
    // from the four zone fields the test sets. Without one, in the row above, only the success
    // line is left.
    row("Zone 3D with its zone") << "Zone 3D" << true << true << 0.0 << true << quint16(0) << false << true << 10
                                 << true << true
                                 << "Calibration accuracy: +/- 0.8 deg\nin calibration zone:\n azimuth   100.0   "
                                    "140.0 deg\n pitch        -30.0   30.0  deg"
                                        + kAsk << 0;
    // For Zone 3D a result that is not offered is not a failure by itself: with no refusal set,
    // the dialog asks for another point. The next row sets a refusal and a point number and gets
    // the failure text instead.
    row("Zone 3D needs points") << "Zone 3D" << false << false << 0.0 << false << quint16(0) << false << false << 10
                                << false << false
                                << "More relative points are needed to complete calibration!\nPlease set up another point" << 0;
    row("Zone 3D, a point's reference apart") << "Zone 3D" << false << false << 0.0 << false << quint16(0) << false
                                              << false << 10 << false << false
                                              << unsuccessful + "\nThe reference azimuth of point 3 disagrees with the others: check it and start again"
                                              << 3;
    // Apart from the samples this row equals the excellent 3D row. A count of 0 alone silences the
    // dialog, while the plot is still filled, because ok is true.
    row("no samples: nothing said") << "3D" << true << true << 100.0 << false << quint16(0) << false << false << 0
                                    << false << true << QString() << 0;
}

// Leaves a finished result in the engine as the row describes it, emits calculated() by hand, and
// reads the plot and the recorded boxes at once. This relies on the dialog's slot running inside
// the emit.
void TestMagCalDialog::resultIsGradedAndShown()
{
    QFETCH(QString, type);
    QFETCH(bool, ok);
    QFETCH(bool, offered);
    QFETCH(double, error);
    QFETCH(bool, accuracyKnown);
    QFETCH(quint16, fault);
    QFETCH(bool, rotation);
    QFETCH(bool, zone);
    QFETCH(int, samples);
    QFETCH(bool, asks);
    QFETCH(bool, success);
    QFETCH(QString, text);
    QFETCH(int, named);
    DialogRig rig(117);
    select(rig.find<QComboBox>("calibrationType"), type);
    // Sets the unit in which the rows are written: with a threshold of 100, the errors 100, 150
    // and 300 are 1, 1.5 and 3 thresholds.
    rig.k->deviceParam()->image.Params.ClbSuccessThreshold = 100;
    PMagFieldClb* e = rig.e;
    // The offer is passed as the ACCEPT_REQUESTED bit, separately from ok, which travels as the
    // argument of the signal.
    e->statusWord = quint16(IS_STARTED | EXIT_REQUESTED | (offered ? ACCEPT_REQUESTED : 0));
    e->sampleCount = samples;
    e->calibrationError = error;
    e->headingAccuracy = 1.26;
    e->angularAccuracy = 0.84;
    // Refused by the heading error it predicts: that is the figure a refused result shows.
    e->predictedHeadingError = std::isinf(error) ? error : 2.46;
    e->usedPointsPercent = 45.4;
    e->accuracyKnown = accuracyKnown;
    e->rotationRequired = rotation;
    e->statusWordFault = fault != 0;
    e->lastStatusWord = fault;
    e->zoneDetected = zone;
    e->disagreeingPosition = quint8(named);
    // The refusal and the point number go together: only a row that names a point sets
    // ReferenceApart.
    e->refusal = named ? Refusal::ReferenceApart : Refusal::None;
    e->zoneAzimuthFrom = 100;
    e->zoneAzimuthTo = 140;
    e->zonePitchFrom = -30;
    e->zonePitchTo = 30;
    // Plotted over their index, so these three values become (0, 300), (1, -200) and (2, 100) on
    // the first line.
    e->moduleErrorBefore = {300, -200, 100};
    e->moduleErrorAfter = {3, -2, 1};
    // The four zone lists are parallel: entry i of each belongs to the same point. The plot takes
    // the azimuth as x and the pitch as y, so the first point of the "before" line is (104, -30).
    e->zonePitch = {-30, 30, -30, 30};
    e->zoneTrueAzimuth = {100, 100, 140, 140};
    e->zoneAzimuthBefore = {104, 97, 143, 136};
    e->zoneAzimuthAfter = {100.2, 99.9, 140.1, 139.8};
    // The answer is laid ready whether or not a question is expected; the host's list of questions
    // tells later whether it was used.
    rig.host.questionAnswers << QMessageBox::Yes;

    emit e->calculated(ok);

    // The plot: module errors of a result that succeeded; Zone 3D azimuths whatever the result.
    const QList<PlotLine*>& lines = rig.find<TrevantPlot>("graph")->lines();
    if (type == "Zone 3D") {
        QCOMPARE(lines.size(), qsizetype(3));
        QCOMPARE(lines[0]->points.toList(), (QList<QPointF>{{100, -30}, {100, 30}, {140, -30}, {140, 30}}));
        QCOMPARE(lines[1]->points.toList(), (QList<QPointF>{{104, -30}, {97, 30}, {143, -30}, {136, 30}}));
        QCOMPARE(lines[2]->points.size(), qsizetype(4));
    } else {
        QCOMPARE(lines.size(), qsizetype(2));
        // With ok false both lines must be empty, although the engine's error lists are filled:
        // the dialog may not plot them merely because they are there.
        QCOMPARE(lines[0]->points.toList(), ok ? (QList<QPointF>{{0, 300}, {1, -200}, {2, 100}}) : QList<QPointF>{});
        QCOMPARE(lines[1]->points.toList(), ok ? (QList<QPointF>{{0, 3}, {1, -2}, {2, 1}}) : QList<QPointF>{});
    }

    // An empty expected text stands for "no box at all", so both lists are checked.
    if (text.isEmpty()) {
        QVERIFY(rig.host.infos.isEmpty());
        QVERIFY(rig.host.questions.isEmpty());
    } else if (asks) {
        QVERIFY(rig.host.infos.isEmpty());
        QCOMPARE(rig.host.questions.size(), 1);
        const auto& q = rig.host.questions.first();
        QCOMPARE(q.text, text);
        QCOMPARE(q.title, QStringLiteral("Information"));
        QCOMPARE(q.icon, QMessageBox::Question);
        QCOMPARE(q.buttons, QMessageBox::No | QMessageBox::Yes);
        QCOMPARE(q.defaultButton, QMessageBox::Yes);
        // The Yes given by the host has to reach the engine as runAccepted, since the engine goes
        // by it when it keeps or drops a position.
        QCOMPARE(e->runAccepted, quint8(1));
    } else {
        QVERIFY(rig.host.questions.isEmpty());
        QCOMPARE(rig.host.infos.size(), 1);
        QCOMPARE(rig.host.infos.first().text, text);
        QCOMPARE(rig.host.infos.first().success, success);
        // A refused run (fault word, too little rotation) takes back its offer.
        if (fault || rotation)
            QVERIFY(!(e->statusWord & ACCEPT_REQUESTED));
    }
    e->statusWord = 0;
}

namespace {

// What the plot shows: every text it paints (its legend's with it), in order.
QStringList paintedTexts(TrevantPlot* plot)
{
    // The device has the plot's own size, so the painting is laid out as on the screen and the
    // texts are those a user would see.
    RecordingDevice device(plot->size());
    // QWidget::render() paints child widgets as well by default, which brings the legend's texts
    // into the same list.
    plot->render(&device);
    QStringList texts;
    for (const DrawnText& t : device.engine().texts)
        texts << t.text;
    return texts;
}

} // namespace

// The two ways to spoil a run are told apart because the dialog shows different messages for them;
// the plot has to end up empty in both.
void TestMagCalDialog::spoiledRunAfterAGoodOneLeavesAFreshPlot_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("faultWord");   // spoiled by a status word, else by a failed fit
    QTest::newRow("2D, fit failed") << "2D" << false;
    QTest::newRow("2D, status word") << "2D" << true;
    QTest::newRow("3D, fit failed") << "3D" << false;
}

// A good run (module error 584.4732 before, 0.5744 after), then a spoiled one, then Exit: the plot
// reads as it did when the dialog opened: no curve, no figure in its legend, no value label.
void TestMagCalDialog::spoiledRunAfterAGoodOneLeavesAFreshPlot()
{
    QFETCH(QString, type);
    QFETCH(bool, faultWord);
    DialogRig rig(117);
    select(rig.find<QComboBox>("calibrationType"), type);
    rig.dialog->show();
    auto* plot = rig.find<TrevantPlot>("graph");
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog.get()));
    // The reference for all later comparisons. It is taken after the type is selected and the
    // window exposed, since both could change what is painted.
    const QStringList fresh = paintedTexts(plot);
    const QStringList freshY = plot->yLabels();
    for (const QString& label : freshY)
        QVERIFY2(label.isEmpty(), qPrintable(freshY.join(" | ")));
    // Makes sure the reference itself holds no zero figures; otherwise a plot that shows zeros for
    // missing data would pass as fresh.
    QVERIFY(!fresh.contains(QStringLiteral("0.00")) && !fresh.contains(QStringLiteral("0.0")));

    PMagFieldClb* e = rig.e;
    rig.k->deviceParam()->image.Params.ClbSuccessThreshold = 100;
    e->statusWord = quint16(IS_STARTED | EXIT_REQUESTED | ACCEPT_REQUESTED);
    e->sampleCount = 10;
    e->calibrationError = 50;
    e->predictedHeadingError = 0.5;
    e->usedPointsPercent = 90;
    // Before: 584.4732 +/- 10; after: 0.5744 +/- 0.25 (population deviations of the pairs).
    e->moduleErrorBefore = {574.4732, 594.4732};
    e->moduleErrorAfter = {0.3244, 0.8244};
    // The good run is given directly to the dialog. Its error of 50 is half the threshold and the
    // offer is set, so the curves are drawn and the legend is filled.
    emit e->calculated(true);
    QList<TrevantPlotLegend::Row> rows = plot->legend()->rows();
    QCOMPARE(rows.size(), qsizetype(2));
    QCOMPARE(rows[0].mean, QStringLiteral("584.4732"));
    QCOMPARE(rows[1].mean, QStringLiteral("0.5744"));
    QCOMPARE(rows[1].std, QStringLiteral("0.2500"));
    // Shows that paintedTexts() really catches the legend's figures. Without this, the later
    // comparison with the fresh plot could pass while seeing nothing.
    QVERIFY(paintedTexts(plot).contains(QStringLiteral("0.5744")));

    // The spoiled run.
    e->statusWord = quint16(IS_STARTED | EXIT_REQUESTED);
    e->statusWordFault = faultWord;
    e->lastStatusWord = faultWord ? 0x0004 : 0;
    // The spoiled run leaves data behind on purpose. A plot that drew it would show means of 1500
    // and 1.5, and one that merely kept the old curves would show the good run's figures; both
    // differ from the fresh plot.
    e->moduleErrorBefore = {1000, 2000};
    e->moduleErrorAfter = {1, 2};
    emit e->calculated(false);
    // One box came from the good run and at least one more must come from the spoiled one, which
    // shows that the second signal was handled.
    QVERIFY(rig.host.infos.size() >= 2);
    for (const TrevantPlotLegend::Row& row : plot->legend()->rows())
        QVERIFY2(row.mean.isEmpty() && row.std.isEmpty(), qPrintable(row.mean + " " + row.std));
    QCOMPARE(paintedTexts(plot), fresh);
    QCOMPARE(plot->yLabels(), freshY);

    // Exit.
    auto* exit = rig.find<QPushButton>("exitButton");
    // The button follows EXIT_REQUESTED through the poll, so it is waited for: click() on a
    // disabled button does nothing.
    QTRY_VERIFY(exit->isEnabled());
    exit->click();
    // Lets events queued by the click be handled before the plot is read again.
    QCoreApplication::processEvents();
    QCOMPARE(paintedTexts(plot), fresh);
    QCOMPARE(plot->yLabels(), freshY);
    // QStringList(n, QString()) is a list of n empty strings: the number of labels may be
    // anything, but all must be blank.
    QCOMPARE(plot->xLabels(), QStringList(plot->xLabels().size(), QString()));
    e->statusWord = 0;
    e->statusWordFault = false;
}

// The calibration zone's azimuths, rounded to a tenth, read within 0.0..359.9: 359.96 and -0.04
// both read 0.0 (the zone about north).
void TestMagCalDialog::zoneAzimuthsReadWithinATurn()
{
    DialogRig rig(117);
    select(rig.find<QComboBox>("calibrationType"), "Zone 3D");
    PMagFieldClb* e = rig.e;
    e->statusWord = quint16(IS_STARTED | EXIT_REQUESTED | ACCEPT_REQUESTED);
    e->sampleCount = 10;
    e->accuracyKnown = true;
    e->angularAccuracy = 0.84;
    e->zoneDetected = true;
    // Both ends lie just beside north, from either side. 359.96 rounds to 360.0, which has to wrap
    // to 0.0, and -0.04 rounds to zero, which must neither keep its minus sign nor become 360.0.
    e->zoneAzimuthFrom = 359.96;
    e->zoneAzimuthTo = -0.04;
    e->zonePitchFrom = -30;
    e->zonePitchTo = 30;
    e->zonePitch = {-30, 30, -30, 30};
    e->zoneTrueAzimuth = {350, 350, 10, 10};
    e->zoneAzimuthBefore = {351, 349, 11, 9};
    e->zoneAzimuthAfter = {350.1, 349.9, 10.1, 9.9};
    rig.host.questionAnswers << QMessageBox::Yes;
    emit e->calculated(true);
    QCOMPARE(rig.host.questions.size(), 1);
    // The columns are padded to a fixed width, so "0.0" is followed by more spaces than "100.0"
    // would be. The spaces are part of the comparison.
    QCOMPARE(rig.host.questions.first().text,
             "Calibration accuracy: +/- 0.8 deg\nin calibration zone:\n azimuth   0.0     0.0   deg\n pitch        -30.0   "
             "30.0  deg" + kAsk);
    e->statusWord = 0;
}

void TestMagCalDialog::uncheckedPointIsNamedWithItsPlace_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("roll");
    QTest::addColumn<QString>("place");
    // Ordinary rounding to a tenth: 137.26 gives 137.3, -14.96 gives -15.0 and 5.04 gives 5.0.
    QTest::newRow("tilted") << 137.26 << -14.96 << 5.04 << "azimuth 137.3 deg, pitch -15.0 deg, roll 5.0 deg";
    // A level point a hair below zero reads as level, without a sign; a hair more keeps it.
    QTest::newRow("level, just below zero") << 12.0 << -0.03 << -0.04 << "azimuth 12.0 deg, pitch 0.0 deg, roll 0.0 deg";
    QTest::newRow("level, just above zero") << 12.0 << 0.04 << 0.0 << "azimuth 12.0 deg, pitch 0.0 deg, roll 0.0 deg";
    // -0.06 rounds to -0.1, which is no longer zero, so the sign has to stay. Together with the
    // rows above this fixes where the sign is dropped: after rounding, not before.
    QTest::newRow("a tenth below zero") << 12.0 << -0.06 << -0.06 << "azimuth 12.0 deg, pitch -0.1 deg, roll -0.1 deg";
    // An azimuth is rounded to a tenth, then read within 0.0..359.9.
    for (double azimuth : {359.994, 359.995, 359.999, -0.004, -0.005, 359.96})
        QTest::addRow("azimuth %.3f", azimuth) << azimuth << 1.0 << 2.0 << "azimuth 0.0 deg, pitch 1.0 deg, roll 2.0 deg";
    // Rounds down to 359.9, the largest azimuth that may be shown, and so is not wrapped.
    QTest::newRow("azimuth 359.94") << 359.94 << 1.0 << 2.0 << "azimuth 359.9 deg, pitch 1.0 deg, roll 2.0 deg";
    // Rounding comes first and gives -0.1; a full turn is then added, which gives 359.9. Pitch and
    // roll keep such a value negative, an azimuth does not.
    QTest::newRow("azimuth -0.06") << -0.06 << 1.0 << 2.0 << "azimuth 359.9 deg, pitch 1.0 deg, roll 2.0 deg";
}

// Another point asked for because one point's reference no other checks: the text names that
// point and where the next one goes (the text the dialog shows for more points, then its own line).
void TestMagCalDialog::uncheckedPointIsNamedWithItsPlace()
{
    QFETCH(double, azimuth);
    QFETCH(double, pitch);
    QFETCH(double, roll);
    QFETCH(QString, place);
    DialogRig rig(117);
    select(rig.find<QComboBox>("calibrationType"), "Zone 3D");
    PMagFieldClb* e = rig.e;
    // NEXT_REQUESTED without ACCEPT_REQUESTED: the run goes on with another point and there is
    // nothing to accept yet, so the dialog has to inform and not ask.
    e->statusWord = quint16(IS_STARTED | EXIT_REQUESTED | NEXT_REQUESTED);
    e->sampleCount = 10;
    // Counted from 1, as the text shows it: 4 here reads "Point 4". The refusal kind and
    // nextPointKnown below are set along with it, as the place is only shown when there is one.
    e->uncheckedPosition = 4;
    e->refusal = Refusal::PointUnchecked;
    e->nextPointKnown = 1;
    e->nextPointAzimuth = azimuth;
    e->nextPointPitch = pitch;
    e->nextPointRoll = roll;
    emit e->calculated(false);
    QVERIFY(rig.host.questions.isEmpty());
    QCOMPARE(rig.host.infos.size(), 1);
    QCOMPARE(rig.host.infos.first().success, false);
    QCOMPARE(rig.host.infos.first().text,
             QStringLiteral("More relative points are needed to complete calibration!\nPlease set up another point\n"
                            "Point 4 is checked by no other: set up the next one at ")
                 + place);
    e->statusWord = 0;
}

// Five level positions, four corners and the centre, one corner's reference typed 3 degrees off,
// made through the dialog as users make them: the reference azimuth typed once at Start, each
// position's own azimuth given by the bias beside it (its azimuth less the reference, in the unit
// chosen). Where another point is asked for, the place shown is the named point's: where it stood
// as typed for it (0 to 360) and its pitch. The advice followed (the bias typed from the azimuth
// shown), no point is named twice, and the mistyped point is found.
void TestMagCalDialog::uncheckedPointAdviceFollowed_data()
{
    QTest::addColumn<double>("reference"); // typed at Start
    QTest::addColumn<QList<double>>("azimuths"); // where the device truly stands, run by run
    QTest::addColumn<bool>("mils");
    QTest::addColumn<double>("declination");
    // Builds the five azimuths about a centre. The added 360 keeps the argument of fmod positive:
    // about 2.5 the corner at -15 is -12.5 and becomes 347.5, while 120 - 15 stays 105.
    const auto around = [](double centre) {
        QList<double> out;
        for (double d : {0.0, -15.0, 15.0, -15.0, 15.0})
            out << std::fmod(centre + d + 360.0, 360.0);
        return out;
    };
    // The first row keeps clear of north, the second has corners at 347.5 and 17.5 with the
    // reference on the other side of north, and the third adds the rounding to whole mils and a
    // declination.
    QTest::newRow("reference 0, the azimuths in the bias") << 0.0 << around(120) << false << 0.0;
    QTest::newRow("across north, reference 350") << 350.0 << around(2.5) << false << 0.0;
    QTest::newRow("bias in mils, declination -11") << 0.0 << around(2.5) << true << -11.0;
}

// Makes the five runs, then obeys the dialog as long as it asks for a point at a given place, and
// expects the run to end by naming the mistyped point. Every text is produced by the engine from
// streamed poses; the test writes no result fields.
void TestMagCalDialog::uncheckedPointAdviceFollowed()
{
    QFETCH(double, reference);
    QFETCH(QList<double>, azimuths);
    QFETCH(bool, mils);
    QFETCH(double, declination);
    // Belongs to the azimuth offsets 0, -15, 15, -15, 15 by index, which gives the centre followed
    // by the four corners. Advised points are appended further down, so the index stays the point
    // number less one.
    QList<double> pitches{0, -15, 15, 15, -15};
    // A point number counted from 1, as in the messages: the second run, the corner at -15 in both
    // angles.
    const int off = 2; // its reference typed 3 degrees off
    DialogRig rig(117);
    if (declination != 0.0) {
        QByteArray memory = deviceMemory(100);
        putFloat(memory, 558, float(declination)); // Mdec
        rig.dev.setParamMemory(memory);
        // The horizontal field is kept aside because the next lines split it into an east and a
        // north part. Its size stays the same: at -11 degrees E is about -0.191 h and H about
        // 0.982 h. E has to be worked out from h, not from the new H.
        const double h = rig.model.H;
        rig.model.E = h * std::sin(declination * Pi / 180.0);
        rig.model.H = h * std::cos(declination * Pi / 180.0);
    }
    select(rig.find<QComboBox>("calibrationType"), "Zone 3D");
    rig.find<QSpinBox>("accumulationTime")->setValue(1);
    auto* next = rig.find<QPushButton>("nextButton");
    auto* bias = rig.find<QDoubleSpinBox>("bias");
    rig.find<QDoubleSpinBox>("referenceAzimuth")->setValue(reference);
    if (mils)
        select(rig.find<QComboBox>("biasType"), "(mils)");
    rig.find<QPushButton>("startButton")->click();
    // One position: the device stands at its azimuth and pitch, the user types the bias; the text
    // the run ends with.
    const auto run = [&](double azimuth, double pitch, double roll, double typo) {
        // The QTRY macros leave the enclosing function with a plain return, which a function
        // returning a text does not allow, so each is wrapped in a lambda of its own. A timeout is
        // then recorded as a failure, but the run continues.
        [&] { QTRY_VERIFY(bias->isEnabled()); }();
        // The bias is the shortest way from the reference to the azimuth, within -180 to 180: 5
        // degrees with a reference of 350 gives 15, not -345. The typo goes into the bias only;
        // the poses below use the true azimuth.
        const double b = std::remainder(azimuth + typo - reference, 360.0);
        // The mils box takes whole numbers, so the value is rounded as a user would do it: 2.5
        // degrees are 44.4 mils and 44 is typed, which is 2.475 degrees.
        bias->setValue(mils ? std::round(b * 6400.0 / 360.0) : b);
        // The device stands nearly still: 150 poses that wobble by 0.05 degrees. The three angles
        // use different rates so that they do not move in step. The azimuth is wrapped because the
        // wobble may cross north.
        std::vector<Pose> poses;
        for (int i = 0; i < 150; ++i)
            poses.push_back(Pose{grid(std::fmod(azimuth + 360.0 + 0.05 * std::sin(i * 0.7), 360.0)),
                                 grid(pitch + 0.05 * std::cos(i * 0.9)), grid(roll + 0.05 * std::sin(i * 1.3))});
        rig.stream(poses);
        // Assigned rather than appended, so an answer not used by an earlier run cannot be taken
        // for this one.
        rig.host.questionAnswers = {QMessageBox::Yes};
        // Counted before Next is pressed. The run has ended once the two lists together have grown
        // by one, whichever kind of box it was.
        const qsizetype questions = rig.host.questions.size(), infos = rig.host.infos.size();
        [&] { QTRY_VERIFY(next->isEnabled()); }();
        next->click();
        [&] { QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size() + rig.host.questions.size(), infos + questions + 1, 20000); }();
        return rig.host.questions.size() > questions ? rig.host.questions.last().text : rig.host.infos.last().text;
    };
    QString last;
    QList<double> typed; // each run's azimuth as typed for it
    for (qsizetype k = 0; k < azimuths.size(); ++k) {
        // k counts from 0 and off from 1, so the typo falls on k = 1.
        const double typo = k + 1 == off ? 3.0 : 0.0;
        last = run(azimuths[k], pitches[k], 0.0, typo);
        typed << azimuths[k] + typo;
    }
    // Anchored at the end of the text, as the advice is its last line. The signs and decimals are
    // captured too, since the numbers are read back and followed literally.
    static const QRegularExpression advice(QStringLiteral(
        "\nPoint (\\d+) is checked by no other: set up the next one at azimuth ([-0-9.]+) deg, pitch ([-0-9.]+) deg, "
        "roll ([-0-9.]+) deg$"));
    QList<int> named;
    // Each pass obeys the advice in the last text and replaces that text by the new run's. The
    // loop ends at the first text that gives no place to go to.
    for (QRegularExpressionMatch m = advice.match(last); m.hasMatch(); m = advice.match(last)) {
        // Limits the loop: three advised points are allowed, and a fourth request fails the test
        // instead of going on for ever.
        QVERIFY2(named.size() < 3, qPrintable(last));
        const int point = m.captured(1).toInt();
        // Checks the range before the number is used as an index below, and refuses a point that
        // was already named: having followed the advice, the user must not be sent back to it.
        QVERIFY2(point >= 1 && point <= typed.size() && !named.contains(point), qPrintable(last));
        named << point;
        const double azimuth = m.captured(2).toDouble(), pitch = m.captured(3).toDouble(),
                     roll = m.captured(4).toDouble();
        QVERIFY2(azimuth >= 0.0 && azimuth < 360.0, qPrintable(last));
        // Compared with the azimuth as typed, typo included, because that is all the engine knows.
        // remainder() takes the short way round, so 0.0 against 359.97 differs by 0.03. Showing
        // tenths allows an error of 0.05.
        QVERIFY2(std::fabs(std::remainder(azimuth - typed[point - 1], 360.0)) <= 0.05 + 1e-9,
                 qPrintable(QStringLiteral("%1\n(point %2 stood at %3)").arg(last).arg(point).arg(typed[point - 1])));
        // Wider than for the azimuth: besides the rounding of the text there is the 0.05 degree
        // wobble in the streamed pitch.
        QVERIFY2(std::fabs(pitch - pitches[point - 1]) <= 0.1, qPrintable(last));
        QVERIFY2(std::fabs(roll) <= 0.1, qPrintable(last));
        // The new point is placed exactly where the text says, without a typo, and recorded in
        // both lists, because a later text may name it by its number.
        last = run(azimuth, pitch, roll, 0.0);
        typed << azimuth;
        pitches << pitch;
    }
    // Without at least one advice the loop checked nothing, even if the mistyped point was found
    // straight away.
    QVERIFY2(!named.isEmpty(), qPrintable(last));
    QVERIFY2(last.endsWith(QStringLiteral("\nThe reference azimuth of point %1 disagrees with the others: check it and start again").arg(off)),
             qPrintable(last));
    rig.find<QPushButton>("exitButton")->click();
}

// Nine Zone 3D runs through the dialog and the device, the sixth answered No, the ninth's reference
// typed 4 degrees off: the message names the ninth run, and Accept is offered exactly when the
// last answer was a question.
void TestMagCalDialog::pointsAreNamedByTheRunsMade()
{
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    select(rig.find<QComboBox>("calibrationType"), "Zone 3D");
    rig.find<QSpinBox>("accumulationTime")->setValue(1);
    auto* next = rig.find<QPushButton>("nextButton");
    auto* accept = rig.find<QPushButton>("acceptButton");
    auto* bias = rig.find<QDoubleSpinBox>("bias");
    // The reference is set once; each position's true azimuth is given by the bias beside it.
    rig.find<QDoubleSpinBox>("referenceAzimuth")->setValue(100.0);
    rig.find<QPushButton>("startButton")->click();
    // Azimuth, pitch and roll of each position, spread over 100 to 140 degrees about the zone. The
    // first four are near its corners.
    const double spots[][3] = {{100, -15, 2}, {140, 15, -3}, {100, 15, 1}, {140, -15, 0}, {120, 0, 2},
                               {120, 15, -2}, {110, -8, 3}, {135, 5, -1}, {105, 6, 1}};
    QString last;
    bool kept = false; // a result offered and kept
    for (int k = 0; k < 9; ++k) {
        const double typo = k == 8 ? 4.0 : 0.0;
        QTRY_VERIFY(bias->isEnabled());
        // What the user types is the azimuth less the reference of 100. For the ninth position
        // that would be 5, and the typo makes it 9.
        bias->setValue(spots[k][0] + typo - 100.0);
        std::vector<Pose> poses;
        for (int i = 0; i < 150; ++i)
            poses.push_back(Pose{grid(spots[k][0] + 0.05 * std::sin(i * 0.7)), grid(spots[k][1] + 0.05 * std::cos(i * 0.9)),
                                 grid(spots[k][2] + 0.05 * std::sin(i * 1.3))});
        rig.stream(poses);
        rig.host.questionAnswers = {k == 5 ? QMessageBox::No : QMessageBox::Yes};
        const qsizetype questions = rig.host.questions.size(), infos = rig.host.infos.size();
        QTRY_VERIFY(next->isEnabled());
        next->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size() + rig.host.questions.size(), infos + questions + 1, 20000);
        // Tells a question from a mere message: a question means that the run was judged good
        // enough to be offered.
        const bool asked = rig.host.questions.size() > questions;
        last = asked ? rig.host.questions.last().text : rig.host.infos.last().text;
        // From the fifth position on the sound runs are offered; the sixth is answered No.
        QCOMPARE(asked, k >= 4 && k < 8);
        // Follows what the dialog should have on offer. It becomes true at the fifth run; the No
        // at the sixth drops that run only, so the earlier offer stands; the ninth run is not
        // asked about, which ends it.
        kept = (asked && k != 5) || (k == 5 && kept);
        QTRY_VERIFY(next->isEnabled());
        QTRY_COMPARE(accept->isEnabled(), kept && k < 8);
    }
    // Nine runs less the one answered No leaves eight stored. The ninth run is therefore the
    // eighth stored position, and a message that counted stored positions would name point 8
    // rather than 9.
    QCOMPARE(e->positionMeans[0].size(), qsizetype(8));
    QVERIFY2(last.endsWith(QStringLiteral("\nThe reference azimuth of point 9 disagrees with the others: check it and start again")),
             qPrintable(last));
    rig.find<QPushButton>("exitButton")->click();
}

// Zone 3D points at the corners of their range: every marker shows whole inside the plot area,
// and none lies under the legend in its upper left corner.
void TestMagCalDialog::zoneMarkersShowWholeAndClearOfTheLegend()
{
    DialogRig rig(117);
    rig.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog.get()));
    select(rig.find<QComboBox>("calibrationType"), "Zone 3D");
    PMagFieldClb* e = rig.e;
    e->statusWord = quint16(IS_STARTED | NEXT_REQUESTED);
    // Four corners and the middle of the zone. The corners set the ends of both axes, which is
    // where a marker is most easily cut off.
    e->zonePitch = {-30, 30, -30, 30, 0};
    e->zoneTrueAzimuth = {100, 100, 140, 140, 120};
    e->zoneAzimuthBefore = {104, 97, 143, 136, 121};
    e->zoneAzimuthAfter = {100.2, 99.9, 140.1, 139.8, 120.3};
    emit e->calculated(false);

    auto* plot = rig.find<TrevantPlot>("graph");
    // The marker positions are only known after a paint, so one is forced here before they are
    // read.
    plot->grab();   // a paint, which places the markers
    const double s = plot->drawingScale();
    // The plot area in drawn pixels, with its corner at the origin, which is how drawnMarkers()
    // gives its points.
    const QRectF area(QPointF(0, 0), plot->plotArea().size() * s);
    // The legend in the same pixels as the markers: relative to the plot area's corner.
    const QRectF legend = QRectF(plot->legend()->geometry())
                              .translated(-TrevantPlot::LeftMargin * s, -TrevantPlot::TopMargin * s);
    QVERIFY(plot->legend()->isVisible() && !legend.isEmpty());
    int markers = 0;
    for (int line = 0; line < 3; ++line) {
        // For markers the width of a line serves as the radius: 7, 6 and 5 for the three Zone 3D
        // lines. The box about the centre is therefore twice that wide.
        const double r = plot->lines()[line]->width;
        for (const QPointF& c : plot->drawnMarkers(line)) {
            const QRectF box(c - QPointF(r, r), QSizeF(2 * r, 2 * r));
            const QString where = QString("line %1, marker at (%2, %3) of radius %4").arg(line).arg(c.x()).arg(c.y()).arg(r);
            QVERIFY2(area.contains(box), qPrintable(where + QString(" in an area %1 x %2").arg(area.width()).arg(area.height())));
            QVERIFY2(!box.intersects(legend), qPrintable(where + " under the legend"));
            ++markers;
        }
    }
    // Three lines with five points each. This also makes sure that the loops above had markers to
    // check.
    QCOMPARE(markers, 15);
    e->statusWord = 0;
}

// Walks through a whole 2D-2T session: first position kept silently, second refused by the user,
// another second kept, and Exit during a third. After each step it compares the engine's count of
// positions, the files and the Accept button.
void TestMagCalDialog::twoTiltFirstPositionIsKeptWithoutQuestion()
{
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    select(rig.find<QComboBox>("calibrationType"), "2D-2T");
    rig.find<QSpinBox>("accumulationTime")->setValue(3);
    auto* next = rig.find<QPushButton>("nextButton");
    auto* accept = rig.find<QPushButton>("acceptButton");
    // Used in order: No for the first question, Yes for the second. The first position takes none
    // of them, as it is not asked about.
    rig.host.questionAnswers << QMessageBox::No << QMessageBox::Yes;

    rig.find<QPushButton>("startButton")->click();
    QCOMPARE(e->statusWord, quint16(0x0122));
    // The bar counts milliseconds: 3 seconds of accumulation give 3000.
    QCOMPARE(rig.find<QProgressBar>("clbProgressBar")->maximum(), 3000);

    // The first position cannot be judged alone: it is kept without a question, with the text
    // the first Zone 3D positions show, and nothing is offered yet.
    rig.stream(turn(330, 7.0, 0.0));
    QTRY_VERIFY(next->isEnabled());
    next->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size(), 1, 20000);
    QCOMPARE(rig.host.infos[0].success, false);
    QCOMPARE(rig.host.infos[0].text,
             QStringLiteral("More relative points are needed to complete calibration!\nPlease set up another point"));
    QVERIFY(rig.host.questions.isEmpty());
    // Kept now, because the engine's base name moves on with the next run and the files of this
    // one are checked again later.
    const QString first = e->baseName;
    QVERIFY(first.endsWith("_2D_2T_1"));
    // Set as if the user had agreed, although no question was put: a first position is kept
    // without being asked about.
    QCOMPARE(e->runAccepted, quint8(1));
    QVERIFY(QFile::exists(first + ".bin"));
    QVERIFY(QFile::exists(first + ".prm"));
    QTRY_VERIFY(next->isEnabled());
    QVERIFY(!accept->isEnabled());

    // The second position makes a result, offered and asked about. No: the second run's files
    // go, the first stays kept, and alone it is still not offered.
    rig.stream(turn(330, 0.0, -8.0));
    next->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.questions.size(), 1, 20000);
    // Only the beginning and the end are compared, since the error figure between them comes from
    // the fit.
    QVERIFY2(rig.host.questions[0].text.startsWith("Successful calibration\nCalibration error : +/- "),
             qPrintable(rig.host.questions[0].text));
    QVERIFY(rig.host.questions[0].text.endsWith(kAsk));
    const QString second = e->baseName;
    QVERIFY(second.endsWith("_2D_2T_2"));
    // A refused position leaves no trace: its .bin and .prm files are gone, and the number and
    // list of positions fall back to one.
    QVERIFY(!QFile::exists(second + ".bin"));
    QVERIFY(!QFile::exists(second + ".prm"));
    QVERIFY(QFile::exists(first + ".bin"));
    QCOMPARE(e->positionNumber, quint8(1));
    QCOMPARE(e->positionSampleCounts.size(), qsizetype(1));
    QVERIFY(!(e->statusWord & ACCEPT_REQUESTED));
    QTRY_VERIFY(next->isEnabled());
    QVERIFY(!accept->isEnabled());

    // Another second position, kept: the two are offered.
    rig.stream(turn(330, -5.0, 6.0));
    next->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.questions.size(), 2, 20000);
    // The replacement counts as position 2 again, since the refused one gave its number back.
    QCOMPARE(e->positionNumber, quint8(2));
    QTRY_VERIFY(accept->isEnabled());
    QCOMPARE(rig.host.infos.size(), 1);

    // While a next position accumulates, Accept is not offered. The device sends at a tenth of
    // its rate: the 300 samples the position needs take 30 s, so a test thread that looks late
    // still finds it accumulating.
    rig.stream(turn(100, 4.0, 4.0), 100, 10.0);
    next->click();
    // Read right after the click: the earlier offer has to be withdrawn at once, not when the new
    // run starts or at the next poll.
    QVERIFY(!(e->statusWord & ACCEPT_REQUESTED));
    // Called when the wait below gives up, to tell in the failure message how far the run had come
    // and which boxes were shown.
    const auto said = [&] {
        QStringList texts;
        for (const auto& info : rig.host.infos)
            texts << info.text;
        return QString("status word %1, %2 samples; said: %3")
            .arg(e->statusWord, 4, 16, QLatin1Char('0'))
            .arg(e->sampleCount)
            .arg(texts.join(" | "));
    };
    // (The count is the last position's until the run has started.)
    QTRY_VERIFY2_WITH_TIMEOUT((e->statusWord & DATA_ACCUMULATING) && e->sampleCount > 0, qPrintable(said()), 20000);
    // Guards the check on Accept below: it only means something while the position is still being
    // recorded.
    QVERIFY(e->sampleCount < e->sampleTarget);
    QTRY_VERIFY(rig.find<QPushButton>("stopButton")->isEnabled());
    QVERIFY(!accept->isEnabled());

    // Exit in the middle of a position resets the status word at once and opens no box, so the
    // number of messages stays at one.
    rig.find<QPushButton>("exitButton")->click();
    QCOMPARE(e->statusWord, quint16(0));
    QCOMPARE(rig.host.infos.size(), 1);
}

void TestMagCalDialog::faultWordIsShownWithoutQuestion()
{
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    select(rig.find<QComboBox>("calibrationType"), "2D-2T");
    rig.find<QSpinBox>("accumulationTime")->setValue(3);
    // The last argument is the status word sent with the records. It is the same 0x0004 that the
    // expected text below spells out in binary.
    rig.stream(turn(330, 7.0, 0.0), 100, 1000.0, -2, 0x0004);
    rig.find<QPushButton>("startButton")->click();
    QTRY_VERIFY(rig.find<QPushButton>("nextButton")->isEnabled());
    rig.find<QPushButton>("nextButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size(), 1, 20000);
    QCOMPARE(rig.host.infos.first().success, false);
    QCOMPARE(rig.host.infos.first().text, QStringLiteral("Non-zero USW was detected: 0000000000000100"));
    QVERIFY(rig.host.questions.isEmpty());
    // A position spoiled by a fault word is dropped like a refused one: no file remains and the
    // position is not counted, although the user was not asked.
    QVERIFY(!QFile::exists(e->baseName + ".bin"));
    QCOMPARE(e->positionNumber, quint8(0));
    rig.find<QPushButton>("exitButton")->click();
}

void TestMagCalDialog::unsolvableFitIsShownAsFailure()
{
    // A magnetometer that reads nothing while the device turns and tilts: no sample is left to
    // fit, the engine offers nothing, and the dialog must not call that an excellent
    // calibration (its error figure stays 0).
    DialogRig rig(96);
    select(rig.find<QComboBox>("calibrationType"), "VG3D");
    rig.find<QSpinBox>("accumulationTime")->setValue(6);
    QList<sim::FullOutputSample> dead;
    // The attitudes are those of a proper calibration, so the missing magnetic field is the only
    // thing wrong with this run.
    for (const Pose& p : broadTilts(600, 0)) {
        sim::FullOutputSample s;
        // Angles are sent as whole hundredths of a degree: 123.45 degrees go out as 12345.
        s.heading = quint16(std::lround(p.heading * 100));
        s.pitch = qint16(std::lround(p.pitch * 100));
        s.roll = qint16(std::lround(p.roll * 100));
        // Each axis is set to its own zero reading from kZero rather than to a plain 0, so that it
        // stands for no field.
        for (int a = 0; a < 3; ++a)
            s.mag[a] = qint16(kZero[a]);
        dead.append(s);
    }
    rig.dev.setStream(0x80, sim::fullOutputStream(dead, 100, 1000.0));
    QSignalSpy calc(rig.e, &PMagFieldClb::calculated);
    rig.find<QPushButton>("startButton")->click();
    QVERIFY(calc.wait(20000));
    QCOMPARE(calc.first().first().toBool(), false);
    QVERIFY(!(rig.e->statusWord & ACCEPT_REQUESTED));
    QCOMPARE(rig.host.infos.size(), 1);
    QCOMPARE(rig.host.infos.first().success, false);
    // Every sample reads all axes zero: each is left out, and the message says so (VG3D names the
    // reversed headings it leaves out too).
    static const QRegularExpression leftOut(QStringLiteral(
        "^Unsuccessful calibration. Try again!\n(\\d+) points read full scale, stuck, zero, no number or a reversed "
        "heading and were left out; too few remain: keep magnets away and run again\nCalibration error : n/a\n"));
    const QRegularExpressionMatch m = leftOut.match(rig.host.infos.first().text);
    QVERIFY2(m.hasMatch(), qPrintable(rig.host.infos.first().text));
    // The number in the text must be the full number of samples, which shows that none of them was
    // left in the fit.
    QCOMPARE(m.captured(1).toInt(), rig.e->sampleCount);
    QTRY_VERIFY(!rig.find<QPushButton>("acceptButton")->isEnabled());
    rig.find<QPushButton>("exitButton")->click();
}

void TestMagCalDialog::shortTurnIsRefusedAndWritesNothing()
{
    // A 2D calibration through a 60 degree turn: three quadrants about the middle of the span,
    // two about the centre of the ellipse fitted to it. The run is refused as a turn too short,
    // nothing is offered, and nothing is written.
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    select(rig.find<QComboBox>("calibrationType"), "2D");
    rig.find<QSpinBox>("accumulationTime")->setValue(3);
    rig.stream(turn(330, 0.0, 0.0, 105.0, 60.0));
    // Taken before the run, so that the device's parameters can be compared byte for byte at the
    // end.
    const QByteArray memory = rig.dev.paramMemory();
    QSignalSpy calc(e, &PMagFieldClb::calculated);
    rig.find<QPushButton>("startButton")->click();
    QVERIFY(calc.wait(20000));
    QCOMPARE(calc.first().first().toBool(), false);
    QVERIFY(!(e->statusWord & (ACCEPT_REQUESTED | SUCCESS)));
    QCOMPARE(rig.host.infos.size(), 1);
    QCOMPARE(rig.host.infos.first().success, false);
    QCOMPARE(rig.host.infos.first().text, QStringLiteral("Calibration failure!\nRotation of the device is required!"));
    QVERIFY(rig.host.questions.isEmpty());
    QTRY_VERIFY(rig.find<QPushButton>("exitButton")->isEnabled());
    QVERIFY(!rig.find<QPushButton>("acceptButton")->isEnabled());
    // Goes to the engine directly, past the disabled button: the refusal has to hold there as
    // well, not just in the dialog.
    QVERIFY(!e->accept());
    QCOMPARE(rig.dev.paramMemory(), memory);
    // Together with the unchanged device memory above this covers both places a run could write
    // to.
    QVERIFY(QDir(rig.dataDir).entryList(QDir::Files).isEmpty());
    rig.find<QPushButton>("exitButton")->click();
    QCOMPARE(e->statusWord, quint16(0));
}

// Watches the progress bar through one slow position, first live and then by the recorded list of
// its values.
void TestMagCalDialog::progressRunsToAccumulationTime()
{
    // One second of accumulation at 100 Hz takes the device two seconds at 50 records a second:
    // the bar reaches its maximum and stays there until the position ends.
    DialogRig rig(117);
    select(rig.find<QComboBox>("calibrationType"), "3D");
    rig.find<QSpinBox>("accumulationTime")->setValue(1);
    // 50 records a second, while one second at 100 Hz asks for 100 records: the position takes
    // about two seconds, and the bar, which runs by time, is full after one.
    rig.stream(broadTilts(400, 0), 100, 50.0);
    auto* bar = rig.find<QProgressBar>("clbProgressBar");
    QSignalSpy calc(rig.e, &PMagFieldClb::calculated);
    // Keeps each value the bar takes, as a look at the bar from time to time could miss a step
    // back.
    QSignalSpy values(bar, &QProgressBar::valueChanged);
    rig.find<QPushButton>("startButton")->click();
    QCOMPARE(bar->maximum(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.e->statusWord & DATA_ACCUMULATING, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 1000, 5000);
    // Still accumulating: the records take twice the accumulation time.
    QVERIFY(rig.e->statusWord & DATA_ACCUMULATING);
    QVERIFY(calc.wait(10000));
    QTRY_COMPARE(bar->value(), 0);
    // The bar rose through the position to its maximum, stayed there, and fell to 0 at its end.
    QList<int> shown;
    for (const QList<QVariant>& v : values)
        shown << v.first().toInt();
    // At least a value on the way, the maximum and the final 0, so that the indexing below stays
    // within the list.
    QVERIFY2(shown.size() >= 3, qPrintable(QString::number(shown.size())));
    QCOMPARE(shown.last(), 0);
    // valueChanged is emitted only on a change, so 1000 directly before the closing 0 means that
    // the bar stayed at its maximum in between.
    QCOMPARE(shown[shown.size() - 2], 1000);
    QVERIFY(shown.first() > 0 && shown.first() < 1000);
    // The closing 0 is left out of the range, as it is the one step down that is allowed.
    QVERIFY(std::is_sorted(shown.begin(), shown.end() - 1));
    rig.find<QPushButton>("exitButton")->click();
}

void TestMagCalDialog::leavingStopsTheDeviceAndResets_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Esc") << 0;
    QTest::newRow("close button") << 1;
    QTest::newRow("reject()") << 2;
}

// Leaves a running calibration in three ways that must come to the same: the window closes, the
// status word is cleared, the device stops, and the kernel's settings return to what they were
// before Start.
void TestMagCalDialog::leavingStopsTheDeviceAndResets()
{
    QFETCH(int, how);
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    // An arbitrary marker value: a run uses its own duration, and finding 77 again afterwards
    // shows that the user's setting was put back.
    rig.k->deviceParam()->image.recordDuration = 77;
    const QString savedBase = e->savedBaseName();
    select(rig.find<QComboBox>("calibrationType"), "3D");
    // Long enough that the position cannot end by itself while the test is leaving.
    rig.find<QSpinBox>("accumulationTime")->setValue(60);
    rig.stream(broadTilts(400, 0));
    rig.dialog->show();
    QSignalSpy calc(e, &PMagFieldClb::calculated);
    rig.find<QPushButton>("startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(e->statusWord & DATA_ACCUMULATING, 10000);
    // Waits for real samples, so that leaving interrupts a run that is under way and not one about
    // to begin.
    QTRY_VERIFY_WITH_TIMEOUT(e->sampleCount > 20, 5000);
    QVERIFY(rig.dev.isStreaming());

    if (how == 0)
        QTest::keyClick(rig.dialog.get(), Qt::Key_Escape);
    else if (how == 1)
        rig.dialog->close();
    else
        rig.dialog->reject();

    QVERIFY(!rig.dialog->isVisible());
    QCOMPARE(e->statusWord, quint16(0));
    // The status word is cleared at once, but the stop command still has to reach the device, so
    // this one is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dev.isStreaming(), 3000);
    QCOMPARE(rig.k->deviceParam()->image.recordDuration, 77);
    QCOMPARE(rig.k->data()->baseName(), savedBase);
    QCOMPARE(rig.k->workingParam()->image.OutputDataFormat, quint8(2));
    // An abandoned run must not deliver a result afterwards: calculated() has to stay quiet for
    // 300 ms.
    QVERIFY(!calc.wait(300));
}

// Covers the passing of the reference azimuth and a bias in mils to the engine, then closes the
// dialog in the gap between pressing Next and the device's answer.
void TestMagCalDialog::zoneBiasInMilsAndLeavingWhileStarting()
{
    DialogRig rig(117);
    PMagFieldClb* e = rig.e;
    select(rig.find<QComboBox>("calibrationType"), "Zone 3D");
    rig.find<QDoubleSpinBox>("referenceAzimuth")->setValue(12.5);
    rig.find<QSpinBox>("accumulationTime")->setValue(60);
    rig.stream(turn(300, 10.0, 0.0));
    rig.dialog->show();
    rig.find<QPushButton>("startButton")->click();
    QCOMPARE(e->statusWord, quint16(IS_STARTED | NEXT_REQUESTED | EXIT_REQUESTED));
    QCOMPARE(e->referenceAzimuth, 12.5);
    auto* bias = rig.find<QDoubleSpinBox>("bias");
    QTRY_VERIFY(bias->isEnabled());
    QVERIFY(rig.find<QComboBox>("biasType")->isEnabled());
    rig.find<QComboBox>("biasType")->setCurrentIndex(1);
    // Half a turn in mils, which has to reach the engine as 180 degrees.
    bias->setValue(3200);

    // The signal is overloaded, so qOverload picks the version that carries the bool. The spy is
    // set before Next because the answer may come soon after.
    QSignalSpy started(rig.k, qOverload<bool>(&PKernel::completeRunTrevant));
    rig.find<QPushButton>("nextButton")->click();
    QCOMPARE(e->bias, 180.0);
    // Leaving before the device has answered: the run is stopped as soon as it starts.
    QCOMPARE(e->statusWord, quint16(IS_STARTED));
    QTest::keyClick(rig.dialog.get(), Qt::Key_Escape);
    QVERIFY(!rig.dialog->isVisible());
    // The start already under way completes although the dialog is gone, and with success; the
    // engine then has to stop the device itself.
    QVERIFY(started.wait(10000));
    QCOMPARE(started.first().first().toBool(), true);
    QCOMPARE(e->statusWord, quint16(0));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dev.isStreaming(), 3000);
    QCOMPARE(rig.k->data()->baseName(), e->savedBaseName());
}

void TestMagCalDialog::failedLoadAfterAcceptIsShown()
{
    DialogRig rig(117);
    select(rig.find<QComboBox>("calibrationType"), "3D");
    rig.find<QSpinBox>("accumulationTime")->setValue(6);
    rig.stream(broadTilts(600, 0));
    QSignalSpy calc(rig.e, &PMagFieldClb::calculated);
    rig.find<QPushButton>("startButton")->click();
    QVERIFY(calc.wait(20000));
    QCOMPARE(calc.first().first().toBool(), true);
    QCOMPARE(rig.host.infos.size(), 1);
    QCOMPARE(rig.host.infos.first().success, true);
    auto* accept = rig.find<QPushButton>("acceptButton");
    QTRY_VERIFY(accept->isEnabled());

    // Silenced only now, after a good run, so the one thing that fails is loading the parameters
    // after Accept.
    rig.dev.setSilent(true);
    QSignalSpy loaded(rig.k, &PKernel::completeParamLoad);
    accept->click();
    // The calibration ends at the click itself; the load goes on without it, and its failure
    // arrives later as a second box.
    QCOMPARE(rig.e->statusWord, quint16(0));
    QVERIFY(loaded.wait(10000));
    QCOMPARE(loaded.first().first().toBool(), false);
    QTRY_COMPARE(rig.host.infos.size(), 2);
    QCOMPARE(rig.host.infos.last().success, false);
    QCOMPARE(rig.host.infos.last().text, QStringLiteral("Cannot load parameters!"));
}

void TestMagCalDialog::clearSendsCommandAndShowsResult_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");
    QTest::newRow("device clears") << true << true
                                   << "Magnetic field calibration parameters\nwere cleared successfully!";
    QTest::newRow("device silent") << false << false << "Cannot clear magnetic field\ncalibration parameters!";
}

// Clears the calibration once with a listener of the test's own on the kernel, checks that the
// listener survives, and clears again. The same outcome is expected both times.
void TestMagCalDialog::clearSendsCommandAndShowsResult()
{
    QFETCH(bool, answers);
    QFETCH(bool, success);
    QFETCH(QString, text);
    DialogRig rig(117);
    rig.dev.setSilent(!answers);
    // Someone else listening to the kernel keeps listening after the clearing.
    int stops = 0;
    QObject listener;
    QObject::connect(rig.k, &PKernel::completeRunStop, &listener, [&stops](bool) { ++stops; });

    auto* clear = rig.find<QPushButton>("clearButton");
    clear->click();
    // Shut at once, so that neither a second clearing nor a run can be started while the first is
    // under way.
    QVERIFY(!clear->isEnabled());
    QVERIFY(!rig.find<QPushButton>("startButton")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size(), 1, 10000);
    QCOMPARE(rig.host.infos.first().success, success);
    QCOMPARE(rig.host.infos.first().text, text);
    // The command is received in both rows; in the silent one the device merely does not act on it
    // or answer.
    QVERIFY(rig.dev.receivedCommands().contains(quint8(0x2F)));
    QCOMPARE(rig.dev.magClears(), answers ? 1 : 0);
    // A parameter file marked CLEAR is written only when the device really cleared, so its number
    // follows the device's own count.
    QCOMPARE(QDir(rig.dataDir).entryList({"SIM00042_MagField_*_CLEAR.prm"}, QDir::Files).size(), answers ? 1 : 0);
    QTRY_VERIFY(clear->isEnabled());

    // The count is taken just before a stop of the test's own, as the clearing may have raised it
    // too. One more afterwards means that the dialog, in taking off its own connection, left the
    // listener's in place.
    const int before = stops;
    rig.k->runStop();
    QCOMPARE(stops, before + 1);
    // A second clearing finds only its own connection again.
    clear->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size(), 2, 10000);
    QCOMPARE(rig.host.infos.last().text, text);
}

// The line goes as the device gets the clearing command, or after its acknowledgement while
// the parameters are read back: one box, the lost line's, naming the clearing and saying that
// the device's parameters are unknown. With the device back, the clearing works.
void TestMagCalDialog::clearCutByALostLineSaysSoOnce_data()
{
    QTest::addColumn<int>("command");
    // The two commands mark the two stages: 0x2F clears, and 0x0B reads the parameters back. The
    // text expected is the same for both, since in neither case is it known what the device holds.
    QTest::newRow("at the clearing command") << 0x2F;
    QTest::newRow("in the read after it") << 0x0B;
}

// Loses the device in the middle of a clearing, expects one box only, then brings in a second
// device under another port name and clears that.
void TestMagCalDialog::clearCutByALostLineSaysSoOnce()
{
    QFETCH(int, command);
    DialogRig rig(117);
    rig.dev.vanishOn(quint8(command));
    // The test holds the port open itself until the lost line has been dealt with. O_NOCTTY keeps
    // the port from becoming the controlling terminal, and O_NONBLOCK keeps open() from waiting on
    // the line.
    const int heldNumber = ::open(QFile::encodeName(rig.dev.portName()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(heldNumber >= 0);
    auto* clear = rig.find<QPushButton>("clearButton");
    clear->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size(), 1, 10000);
    QCOMPARE(rig.host.infos.first().success, false);
    QCOMPARE(rig.host.infos.first().text,
             QStringLiteral("Connection to the device was lost!\nClearing the magnetic field calibration was cut off.\n"
                            "The device's parameters are unknown now: please read them again."));
    // Gives a second box, such as the ordinary "Cannot clear" one, time to appear before the count
    // is compared again.
    QTest::qWait(300);
    QCOMPARE(rig.host.infos.size(), 1);
    QTRY_VERIFY(clear->isEnabled());
    ::close(heldNumber);

    // A new device in place of the lost one, at the speed set on the next line. The dialog and the
    // kernel are the same as before, so this shows that they recovered.
    SimDevice back;
    back.setBaudRate(921600);
    const QByteArray name = back.portName().toLatin1();
    // The whole field is zeroed first: the name is copied without a terminator, and a shorter name
    // would otherwise keep the tail of the old one.
    std::memset(rig.k->workingParam()->image.portName, 0, sizeof rig.k->workingParam()->image.portName);
    std::memcpy(rig.k->workingParam()->image.portName, name.constData(), size_t(name.size()));
    clear->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.infos.size(), 2, 10000);
    QCOMPARE(rig.host.infos.last().success, true);
    QCOMPARE(back.magClears(), 1);
}

// Provides main(), which creates the application object and runs the slots. The .moc file has to
// be included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestMagCalDialog)
#include "tst_magcaldialog.moc"
