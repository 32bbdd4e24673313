// The angle-accuracy window without devices: the tested angle by program type, the device
// buttons after the device dialog, the checking points and their nominal rows, the reference
// controls and the tilter table, the temperature points, and loading result files.

#include "anglesfixture.h"
#include "plugins/accuracy/anglestats.h"
#include "plugins/accuracy/termosettings.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using accuracy::TAnglesWindow;
using fixture::child;

namespace {

// Goes by isHidden() and not isVisible(): a button on a page that isn't in front is invisible but
// not hidden, and it belongs in the list. The captions keep the order of the array.
QStringList visibleCaptions(const std::array<QToolButton*, 16>& buttons)
{
    QStringList out;
    for (QToolButton* b : buttons)
        if (!b->isHidden())
            out << b->text();
    return out;
}

// A shown window in a data folder of the test.
struct Window
{
    // The order of the members matters: data folder, message boxes and ports are built before the
    // window and destroyed after it, so they are there for as long as the window lives.
    fixture::AngleEnvironment env;
    fixture::Boxes boxes;
    fixture::Ports ports{{}};
    TAnglesWindow window;
    // Program type and data path are set before the window is first shown. Type 0 stands for the
    // tests in which the type plays no part; it offers heading, pitch and roll at indexes 0, 1 and
    // 2.
    explicit Window(int programType = 0)
    {
        window.ProgramType = programType;
        window.SetDataPath(env.path());
        window.show();
    }
    // setCurrentIndex() does not emit activated(), the signal of a user's choice, so the handler
    // is called by hand.
    void chooseAngle(int index)
    {
        window.AccuracyType->setCurrentIndex(index);
        window.AccuracyTypeChange();
    }
    // The first button with this caption, hidden ones included, or -1. When two points have the
    // same angle, the lower position is found.
    int positionOf(const QString& caption)
    {
        for (int i = 0; i < 16; ++i)
            if (window.masPosAngles[std::size_t(i)]->text() == caption)
                return i;
        return -1;
    }
    // The last two parameters are in the reverse order of the table's indexes: row(0, 3, 0, 1) is
    // device 0 at temperature point 1.
    float row(int r, int position, int device = 0, int temperature = 0)
    {
        return window.Tables().TrevantData[r][position][temperature][device];
    }
    // The selected device's reference code and angles.
    qint32 code(int device) { return window.Tables().ValueCanter[device]; }
    // Heading, pitch and roll in that order, the ones edited in psi, teta and gamma. The angle is
    // the first index of the table and the device the second.
    QList<float> angles(int device)
    {
        auto& t = window.Tables().CanterAnglesText;
        return {t[0][device], t[1][device], t[2][device]};
    }
};

// Types text key by key, also characters that have no key of their own.
void type(QWidget* edit, const QString& text)
{
    // Key events pass the edit's validator, which setText() would skip, and the window sees the
    // text after each character. Qt::Key_unknown with the character as text also works for
    // characters outside the keyboard's keys.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A failed check returns from this helper but not from the test, which is marked as failed and
// goes on. The sizes are compared first, so a wrong count ends here before the loop can index past
// the shorter list.
void compareAngles(const QList<float>& actual, const QList<float>& expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int k = 0; k < actual.size(); ++k)
        QVERIFY2(qAbs(actual[k] - expected[k]) < 1e-5f,
                 qPrintable(QStringLiteral("angle %1: %2, expected %3").arg(k).arg(actual[k]).arg(expected[k])));
}

} // namespace

// Each test builds its own Window and works it through its widgets and slots. The results are read
// from the window's tables, its captions and the result file, so tests don't depend on one
// another.
class TestAnglesWindow : public QObject
{
    Q_OBJECT
private slots:
    // Captions such as "30.00" and typed numbers depend on the default locale, so each test starts
    // under C whatever the system uses. Some tests switch to a comma locale; cleanup() takes that
    // back even when they fail.
    void init() { QLocale::setDefault(QLocale::c()); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void formIsFixedAndStartsIdle()
    {
        Window w;
        QCOMPARE(w.window.size(), QSize(794, 584));
        QCOMPARE(w.window.minimumSize(), w.window.maximumSize());
        QCOMPARE(w.window.windowTitle(), QString("Angles accuracy"));
        QCOMPARE(visibleCaptions(w.window.mas_name_VEM), QStringList{"No Name"});
        // The one device shown is still "No Name", and neither a run nor loading is offered until
        // it has a name.
        QVERIFY(!w.window.btnAcc->isEnabled());
        QVERIFY(!w.window.btnLoad->isEnabled());
        QVERIFY(!w.window.btnStopAcc->isEnabled());
        QVERIFY(!w.window.PCAccuracy->isTabVisible(5));
        QCOMPARE(w.window.PCAccuracy->currentIndex(), 0);
        QCOMPARE(w.window.AnglesDialog()->timekalibr->value(), 20);
        // The name carries the minute the window was created, so this can hold only with the clock
        // fixed at 14:23 on 4 May 2026.
        QCOMPARE(w.window.ResultFileName(), w.env.path() + "Accuracy_202605041423.txt");
        // Exclusive groups: pressing another position releases the first.
        w.window.masPosAngles[3]->click();
        QVERIFY(!w.window.masPosAngles[0]->isChecked());
        QCOMPARE(w.window.I_Pos, quint16(3));
    }

    void programTypeChoosesTheTestedAngles_data()
    {
        QTest::addColumn<int>("programType");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<int>>("setPoints");
        QTest::addColumn<int>("temperatureChannel");
        QTest::addColumn<bool>("magnetometers");
        // Without heading the list starts with pitch, so index 0 means tested angle 2. The tested
        // angle can't be worked out as index + 1 for this type.
        QTest::newRow("60 has no heading test") << 60 << QStringList{"Pitch", "Roll"} << QList<int>{2, 3} << 3 << false;
        QTest::newRow("others test all three") << 117 << QStringList{"Heading", "Pitch", "Roll"} << QList<int>{1, 2, 3}
                                               << 6 << true;
    }
    void programTypeChoosesTheTestedAngles()
    {
        QFETCH(int, programType);
        QFETCH(QStringList, items);
        QFETCH(QList<int>, setPoints);
        QFETCH(int, temperatureChannel);
        QFETCH(bool, magnetometers);
        Window w(programType);
        QStringList shown;
        for (int i = 0; i < w.window.AccuracyType->count(); ++i)
            shown << w.window.AccuracyType->itemText(i);
        QCOMPARE(shown, items);
        QCOMPARE(w.window.AnglesDialog()->TempSensorIndex(), temperatureChannel);
        for (int i = 0; i < setPoints.size(); ++i) {
            w.chooseAngle(i);
            QCOMPARE(int(w.window.ProgSetPoint), setPoints[i]);
        }
        // The dialog is modal, so the call that opens it doesn't return until it closes. The
        // checks are passed in to run while it is open, and the last argument opens it.
        fixture::answerModal(
            w.window.AnglesDialog(),
            [&] {
                QCOMPARE(!child<QRadioButton>(w.window.AnglesDialog(), "rgTempSensor6")->isHidden(), magnetometers);
                // Sensor 3 is offered for both program types, while sensor 6 appears only where
                // the magnetometers are present.
                QCOMPARE(!child<QRadioButton>(w.window.AnglesDialog(), "rgTempSensor3")->isHidden(), true);
            },
            [&] { w.window.AccPropertClick(); });
    }

    void testedAngleNamesThePages_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<bool>("thirdPage");
        QTest::addColumn<QString>("group");
        QTest::newRow("heading") << 0
                                 << QStringList{"Heading error (deg)", "Pitch (deg)", "Roll (deg)",
                                                "Current Heading (deg) (A1)", "Temperature (code)"}
                                 << true << "Heading";
        QTest::newRow("pitch") << 1
                               << QStringList{"Pitch error (deg)", "Roll (deg)", "Heading (deg)",
                                              "Current Pitch (deg) (A1)", "Temperature (code)"}
                               << false << "Pitch";
        QTest::newRow("roll") << 2
                              << QStringList{"Roll error (deg)", "Pitch (deg)", "Heading (deg)",
                                             "Current Roll (deg) (A1)", "Temperature (code)"}
                              << false << "Roll";
    }
    void testedAngleNamesThePages()
    {
        QFETCH(int, index);
        QFETCH(QStringList, pages);
        QFETCH(bool, thirdPage);
        QFETCH(QString, group);
        Window w;
        // The devices are named before the angle is chosen, because the caption of the fourth page
        // contains the first device's name.
        fixture::setDevices(w.window, {"A1"});
        w.chooseAngle(index);
        QStringList shown;
        for (int i = 0; i < 5; ++i)
            shown << w.window.PCAccuracy->tabText(i);
        QCOMPARE(shown, pages);
        // The third page keeps its title for every tested angle, but it is shown for heading
        // alone.
        QCOMPARE(w.window.PCAccuracy->isTabVisible(2), thirdPage);
        QCOMPARE(w.window.gbErrors->title(), group);
    }

    void deviceDialogNamesAndShowsTheDevices_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("runnable");
        QTest::newRow("three named") << QStringList{"A1", "A2", "A3"} << true << QStringList{"A1", "A2", "A3"} << true;
        // The first device decides: with "No Name" there, the window can't run or load, although
        // the second device has a name.
        QTest::newRow("first unnamed") << QStringList{"No Name", "B2"} << true << QStringList{"No Name", "B2"}
                                       << false;
        // Closing the device dialog without OK still takes over the names and the number of
        // devices, so the buttons change and the run is enabled.
        QTest::newRow("cancelled still renames") << QStringList{"C1", "C2"} << false << QStringList{"C1", "C2"} << true;
    }
    void deviceDialogNamesAndShowsTheDevices()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, ok);
        QFETCH(QStringList, buttons);
        QFETCH(bool, runnable);
        Window w;
        fixture::setDevices(w.window, names, ok);
        QCOMPARE(visibleCaptions(w.window.mas_name_VEM), buttons);
        QCOMPARE(w.window.btnAcc->isEnabled(), runnable);
        QCOMPARE(w.window.btnLoad->isEnabled(), runnable);
    }

    void coilControllerShowsTheTabOnlyForHeading_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("tab");
        QTest::newRow("heading") << 0 << true;
        QTest::newRow("pitch") << 1 << false;
    }
    void coilControllerShowsTheTabOnlyForHeading()
    {
        QFETCH(int, index);
        QFETCH(bool, tab);
        Window w(117);
        w.chooseAngle(index);
        // The box is ticked before setDevices() runs the device dialog, and the tab is checked
        // after it. Whether the tab appears depends on the angle chosen by then.
        w.window.DeviceProperties()->cbHCC->setChecked(true);
        fixture::setDevices(w.window, {"A1"});
        QCOMPARE(w.window.PCAccuracy->isTabVisible(5), tab);
        w.chooseAngle(index == 0 ? 1 : 0); // a later change of the angle leaves it
        QCOMPARE(w.window.PCAccuracy->isTabVisible(5), tab);
    }

    void defaultPointsByTestedAngle_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("heading") << 0
                                 << QStringList{"0.00",   "30.00",  "60.00",  "90.00",  "120.00", "150.00", "180.00",
                                                "210.00", "240.00", "270.00", "300.00", "330.00", "360.00"};
        // Pitch avoids 90 and 270, where the device points straight up or down, and takes the
        // points 10 degrees to either side: 80 and 100, 260 and 280. That makes 15 points, against
        // 13 for heading and roll.
        QTest::newRow("pitch") << 1
                               << QStringList{"0.00",   "30.00",  "60.00",  "80.00",  "100.00",
                                              "120.00", "150.00", "180.00", "210.00", "240.00",
                                              "260.00", "280.00", "300.00", "330.00", "360.00"};
        QTest::newRow("roll") << 2
                              << QStringList{"0.00",   "30.00",  "60.00",  "90.00",  "120.00", "150.00", "180.00",
                                             "210.00", "240.00", "270.00", "300.00", "330.00", "360.00"};
    }
    void defaultPointsByTestedAngle()
    {
        QFETCH(int, index);
        QFETCH(QStringList, captions);
        Window w;
        w.chooseAngle(index);
        QCOMPARE(visibleCaptions(w.window.masPosAngles), captions);
        // The default lists have at most 15 points, so the sixteenth button has nothing to show
        // for any tested angle.
        QVERIFY(w.window.masPosAngles[15]->isHidden());
    }

    // A point cleared in the dialog is no point: its button goes, the others keep theirs.
    void clearedPointIsHidden()
    {
        Window w;
        TAnglesWindow& win = w.window;
        fixture::answerModal(
            win.AnglesDialog(),
            [&] {
                win.AnglesDialog()->masACP[5]->clear();
                win.AnglesDialog()->btnOKClick();
            },
            [&] { win.AccPropertClick(); });
        // 999 marks a slot without a point. It is stored in place: the slots behind it don't move
        // up, so position numbers keep their angles, and 360.00 is still on button 12.
        QCOMPARE(win.AnglesDialog()->BasicAccurAngles[0][5], 999.0f);
        QVERIFY(win.masPosAngles[5]->isHidden());
        QCOMPARE(win.masPosAngles[4]->text(), QString("120.00"));
        QCOMPARE(win.masPosAngles[6]->text(), QString("180.00"));
        QVERIFY(!win.masPosAngles[12]->isHidden());
        // Closed without OK: the points stay.
        fixture::answerModal(
            win.AnglesDialog(), [&] { win.AnglesDialog()->masACP[6]->setText("7"); }, [&] { win.AccPropertClick(); });
        QCOMPARE(win.masPosAngles[6]->text(), QString("180.00"));
    }

    void pointTextsThatAreNoNumbersAreDropped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<float>("stored");
        QTest::newRow("number") << "45.5" << 45.5f;
        // The edit accepts a minus because a number may follow it. Left alone it is no number, so
        // the slot ends up without a point, as if it had been cleared.
        QTest::newRow("minus alone") << "-" << 999.0f;
        QTest::newRow("two points") << "1.2.3" << 999.0f;
        // Here the x never gets into the edit, so the remaining text "45" is a valid number. The
        // row above differs: its characters are accepted, and the text fails as a whole.
        QTest::newRow("letters filtered") << "4x5" << 45.0f;
    }
    void pointTextsThatAreNoNumbersAreDropped()
    {
        QFETCH(QString, typed);
        QFETCH(float, stored);
        Window w;
        accuracy::TAnglesDialog* dialog = w.window.AnglesDialog();
        fixture::answerModal(
            dialog,
            [&] {
                dialog->masACP[2]->clear();
                // Typed and not set, so that the edit's filter takes part. The default text is
                // cleared first, or the keys would be added to it.
                QTest::keyClicks(dialog->masACP[2], typed);
                dialog->btnOKClick();
            },
            [&] { w.window.AccPropertClick(); });
        QCOMPARE(dialog->BasicAccurAngles[0][2], stored);
    }

    void nominalRowsOfAPoint_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("point");
        QTest::addColumn<QList<float>>("rows"); // heading, pitch, roll
        // Past 90 degrees the device is tilted over its back: pitch is 180 - 210 = -30 and roll
        // turns to 180.
        QTest::newRow("pitch 210") << 1 << 210.0f << QList<float>{0, -30, 180};
        // From 270 on the device is upright again: pitch is 270 - 360 = -90 and roll is 0. At 330
        // the pitch is -30 once more, the same as at 210, and only the roll tells the two apart.
        QTest::newRow("pitch 270") << 1 << 270.0f << QList<float>{0, -90, 0};
        QTest::newRow("pitch 330") << 1 << 330.0f << QList<float>{0, -30, 0};
        QTest::newRow("pitch 100") << 1 << 100.0f << QList<float>{0, 80, 180};
        // Roll points above 180 are stored as negative angles, 270 - 360 = -90, whereas heading
        // keeps 210 as it is.
        QTest::newRow("roll 270") << 2 << 270.0f << QList<float>{0, 0, -90};
        QTest::newRow("heading 210") << 0 << 210.0f << QList<float>{210, 0, 0};
    }
    void nominalRowsOfAPoint()
    {
        QFETCH(int, index);
        QFETCH(float, point);
        QFETCH(QList<float>, rows);
        Window w;
        // The point is set before the angle is chosen, since that is when buttons and rows are
        // filled. Pitch 270 is no default point, so it exists only through this slot; the other
        // angles are default points too, and positionOf() finds the default one first.
        w.window.AnglesDialog()->BasicAccurAngles[index][14] = point;
        w.chooseAngle(index);
        const int p = w.positionOf(QString::number(point, 'f', 2));
        QVERIFY(p >= 0);
        // The first and last device and temperature point stand for the whole range: the nominal
        // angles don't depend on either, and rows 3..5 repeat rows 0..2.
        for (int device : {0, 15})
            for (int temperature : {0, 3})
                for (int k = 0; k < 3; ++k) {
                    QCOMPARE(w.row(k, p, device, temperature), rows[k]);
                    QCOMPARE(w.row(k + 3, p, device, temperature), rows[k]);
                }
        for (int k = 0; k < 3; ++k)
            QCOMPARE(w.window.Tables().AnglesCorrTilter[k][p][7], rows[k]);
    }

    void automaticReferenceTakesTheTilterTable_data()
    {
        QTest::addColumn<int>("tilter");
        QTest::addColumn<int>("position");
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QList<float>>("angles");
        QTest::addColumn<QStringList>("texts");
        // The code is 20000 for the automatic mode + 100 * tilter + position, here 20000 + 900 + 3
        // = 20903.
        QTest::newRow("tilter 9 position 3") << 9 << 3 << 20903 << QList<float>{180, 0, 0}
                                             << QStringList{"180.000", "0.000", "0.000"};
        QTest::newRow("tilter 10 position 2") << 10 << 2 << 21002 << QList<float>{-0.045f, 0.029f, -0.241f}
                                              << QStringList{"-0.045", "0.029", "-0.241"};
        // A tilter without entries in the table still gets its code, but its angles are 0.
        QTest::newRow("tilter 4 has no entries") << 4 << 4 << 20404 << QList<float>{0, 0, 0}
                                                 << QStringList{"0.000", "0.000", "0.000"};
    }
    void automaticReferenceTakesTheTilterTable()
    {
        QFETCH(int, tilter);
        QFETCH(int, position);
        QFETCH(qint32, code);
        QFETCH(QList<float>, angles);
        QFETCH(QStringList, texts);
        Window w;
        // In automatic mode the angles come from the table, so tilter and position can be set
        // while the angle edits are locked and just show the result.
        w.window.rbC01->click();
        QVERIFY(w.window.se01->isEnabled());
        QVERIFY(!w.window.psi->isEnabled());
        // The tilter goes first: changing it puts the position back to 1 and sets a new maximum,
        // so a position set earlier would be lost.
        w.window.se01->setValue(tilter);
        w.window.se02->setValue(position);
        QCOMPARE(w.code(0), code);
        compareAngles(w.angles(0), angles);
        QCOMPARE((QStringList{w.window.psi->text(), w.window.teta->text(), w.window.gamma->text()}), texts);
    }

    void tilterPositionsLimitItsControl_data()
    {
        QTest::addColumn<int>("tilter");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("tilter 6") << 6 << 9 << true;
        QTest::newRow("tilter 11") << 11 << 16 << true;
        // With a single position there is nothing to choose, so the control is disabled and not
        // merely limited to 1.
        QTest::newRow("tilter 2") << 2 << 1 << false;
    }
    void tilterPositionsLimitItsControl()
    {
        QFETCH(int, tilter);
        QFETCH(int, maximum);
        QFETCH(bool, enabled);
        Window w;
        w.window.rbC01->click();
        w.window.se02->setValue(3);
        w.window.se01->setValue(tilter);
        // The position goes back to 1 even for a tilter that has a position 3, as tilters 6 and 11
        // do.
        QCOMPARE(w.window.se02->value(), 1);
        QCOMPARE(w.window.se02->maximum(), maximum);
        QCOMPARE(w.window.se02->isEnabled(), enabled);
    }

    // All devices move to the new tilter; only those in automatic mode take its angles.
    void tilterChangeMovesEveryDevice()
    {
        Window w;
        TAnglesWindow& win = w.window;
        fixture::setDevices(win, {"A1", "A2", "A3"});
        // Device 1 stays in mode 1, device 2 gets typed angles, and device 0 becomes automatic
        // last, so it is the selected one when the tilter changes.
        win.mas_name_VEM[1]->click(); // mode 1 (none) as it starts
        win.mas_name_VEM[2]->click();
        win.rbC02->click();
        win.psi->setText("1.5");
        win.teta->setText("2.5");
        win.gamma->setText("-3.5");
        win.mas_name_VEM[0]->click();
        win.rbC01->click();
        win.se01->setValue(6);
        // The first digit is the mode: 2 automatic, 1 none, 3 typed. The tilter becomes 06 for all
        // three devices, and the mode of each is kept.
        QCOMPARE(w.code(0), 20601);
        QCOMPARE(w.code(1), 10601);
        QCOMPARE(w.code(2), 30601);
        compareAngles(w.angles(0), {0.063f, 0.002f, 0.017f});
        compareAngles(w.angles(1), {0, 0, 0});
        // The typed angles survive the change of tilter, as the table is used for the automatic
        // mode alone.
        compareAngles(w.angles(2), {1.5f, 2.5f, -3.5f});
        // Selecting a device shows its reference.
        win.mas_name_VEM[2]->click();
        QVERIFY(win.rbC02->isChecked());
        QVERIFY(win.psi->isEnabled());
        QVERIFY(!win.se01->isEnabled());
        QCOMPARE(win.teta->text(), QString("2.5"));
        // Showing a device fills the same controls that edit it, so their change handlers must not
        // write a different code back.
        QCOMPARE(w.code(2), 30601);
    }

    // A device moved to a tilter with fewer positions takes position 1 of it, never another
    // tilter's table entry.
    void tilterChangeLimitsEveryDevicesPosition_data()
    {
        QTest::addColumn<int>("fromTilter");
        QTest::addColumn<int>("fromPosition");
        QTest::addColumn<int>("toTilter");
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QList<float>>("angles");
        // Position 9 is beyond tilter 1, so position 1 is taken. The angles must be tilter 1's
        // own; tilter 6's first entry would be 0.063, 0.002, 0.017.
        QTest::newRow("6/9 to 1: position 1, not tilter 6's first")
            << 6 << 9 << 1 << 20101 << QList<float>{0.04f, 0.012f, 0.046f};
        // Position 3 exists on tilter 5 as well, so a device that is not selected keeps it. Only
        // the selected device's position control goes back to 1.
        QTest::newRow("6/3 to 5 keeps position 3") << 6 << 3 << 5 << 20503 << QList<float>{0.091f, -0.007f, 0.082f};
        QTest::newRow("10/12 to 9: position 1") << 10 << 12 << 9 << 20901 << QList<float>{0, 0, 0};
        QTest::newRow("11/16 to 3: no entries") << 11 << 16 << 3 << 20301 << QList<float>{0, 0, 0};
    }
    void tilterChangeLimitsEveryDevicesPosition()
    {
        QFETCH(int, fromTilter);
        QFETCH(int, fromPosition);
        QFETCH(int, toTilter);
        QFETCH(qint32, code);
        QFETCH(QList<float>, angles);
        Window w;
        TAnglesWindow& win = w.window;
        fixture::setDevices(win, {"A1", "A2"});
        // The device under test is set up first and then left, so the tilter is changed while
        // device 0 is selected. Device 1 has to follow without its controls being shown.
        win.mas_name_VEM[1]->click();
        win.rbC01->click();
        win.se01->setValue(fromTilter);
        win.se02->setValue(fromPosition);
        // Makes sure the starting position was really reached: a spin box silently limits a value
        // above its maximum, and the test would then begin somewhere else.
        QCOMPARE(w.code(1), 20000 + fromTilter * 100 + fromPosition);
        win.mas_name_VEM[0]->click();
        win.rbC01->click();
        win.se01->setValue(toTilter);
        QCOMPARE(w.code(1), code);
        compareAngles(w.angles(1), angles);
    }

    void typedAnglesFollowTheEdits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<float>("teta");
        // A text that is no number yet leaves the stored angle alone, so starting a negative
        // number doesn't set the angle to 0 for a moment.
        QTest::newRow("minus alone keeps the angle") << "-" << "-" << 1.25f;
        QTest::newRow("negative number") << "-2.5" << "-2.5" << -2.5f;
        QTest::newRow("letters filtered") << "3a" << "3" << 3.0f;
        QTest::newRow("empty keeps the angle") << "" << "" << 1.25f;
        // The angle follows the text while it is typed: "1", "1." and "1.2" are numbers, "1.2."
        // and "1.2.3" are not, so the last valid value 1.2 stays.
        QTest::newRow("no number keeps the angle") << "1.2.3" << "1.2.3" << 1.2f;
        // U+0663 is the Arabic-Indic digit three. Unicode counts it as a digit, but the edit
        // accepts only 0 to 9.
        QTest::newRow("digits beyond Latin-1 filtered") << QString::fromUtf8("2\u0663") << "2" << 2.0f;
    }
    void typedAnglesFollowTheEdits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(float, teta);
        Window w;
        w.window.rbC02->click();
        QVERIFY(w.window.teta->isEnabled());
        w.window.teta->setText("1.25");
        // Emptying the edit must not clear the stored angle either: the rows that expect 1.25
        // depend on it.
        w.window.teta->clear();
        type(w.window.teta, typed);
        QCOMPARE(w.window.teta->text(), shown);
        QCOMPARE(w.window.Tables().CanterAnglesText[1][0], teta);
        QCOMPARE(w.code(0), 30101);
    }

    void temperaturePointsAreShownWithTheCheckBox()
    {
        Window w;
        TAnglesWindow& win = w.window;
        win.Temper_clb_CB->click();
        for (QToolButton* b : win.Mas_TermoSB)
            QVERIFY(!b->isHidden());
        QVERIFY(!win.TempSettings->isHidden() && win.TempSettings->isEnabled());
        QVERIFY(!win.bLumetra->isHidden());
        win.Mas_TermoSB[2]->click();
        QCOMPARE(win.I_Temper, quint16(2));
        fixture::answerModal(
            win.TermoSettings(),
            [&] {
                win.TermoSettings()->TempSetName01->setText("+25");
                win.TermoSettings()->TempSetName03->setText("+60");
                win.TermoSettings()->accept();
            },
            [&] { win.TempSettingsClick(); });
        QStringList captions;
        for (QToolButton* b : win.Mas_TermoSB)
            captions << b->text();
        // Only the first and third names were changed. The fourth point repeats the first one's
        // name, so it changes from the same edit, and the second keeps its default "-30".
        QCOMPARE(captions, (QStringList{"+25", "-30", "+60", "+25"}));
        // The charts name their series after the temperature points, so a new name has to reach
        // them as well as the buttons.
        QCOMPARE(TAnglesWindow::Series(win.Chart1, 2)->name(), QString("+60"));
        QCOMPARE(TAnglesWindow::Series(win.Chart6, 3)->name(), QString("+25"));
        win.Temper_clb_CB->click();
        for (QToolButton* b : win.Mas_TermoSB)
            QVERIFY(b->isHidden());
        QVERIFY(win.TempSettings->isHidden());
        QVERIFY(win.bLumetra->isHidden());
        // Clearing the check box hides the points but doesn't select another one: the window still
        // works at point 2.
        QCOMPARE(win.I_Temper, quint16(2));
    }

    void coilCommandsRoundHalvesToEven_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("0") << 0.0 << QStringList{"X20000", "Y0", "Z46000"};
        // X is 20000 * cos and Y is -20000 * sin of the angle, while Z stays constant. At 30
        // degrees X is 17320.508, sent as 17321, and Y is -10000.
        QTest::newRow("30") << 30.0 << QStringList{"X17321", "Y-10000", "Z46000"};
        QTest::newRow("90") << 90.0 << QStringList{"X0", "Y-20000", "Z46000"};
        // In floating point, sin(180) is not quite 0, so Y comes out as a tiny negative number. It
        // must be sent as "Y0", not "Y-0".
        QTest::newRow("180") << 180.0 << QStringList{"X-20000", "Y0", "Z46000"};
        QTest::newRow("270") << 270.0 << QStringList{"X0", "Y20000", "Z46000"};
        QTest::newRow("360") << 360.0 << QStringList{"X20000", "Y0", "Z46000"};
    }
    void coilCommandsRoundHalvesToEven()
    {
        QFETCH(double, degrees);
        QFETCH(QStringList, commands);
        QCOMPARE(TAnglesWindow::CoilCommands(degrees), commands);
    }

    // Loaded lines restore the tables and the device names and land in the window's result
    // file written as they were read.
    void loadedLinesAreWrittenAgainUnchanged_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << "C";
        QTest::newRow("comma") << "de_DE";
    }
    void loadedLinesAreWrittenAgainUnchanged()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        const QChar dp = QLocale().decimalPoint().at(0);
        // The lines are written with points and turned into the form of the current locale, since
        // loading expects that locale's decimal point.
        auto n = [&](const char* text) { return QString::fromLatin1(text).replace('.', dp); };
        const QStringList lines{
            n("        A1  3  1  0  20601    90.125    -0.500     1.250    90.125    -0.500     1.250"
              "     -12.500     100.000    4000.250     350.000    -120.000     410.750    800    808    816"
              "   1024   1024   1024"),
            n("     TV-17 12  0  2  10101   359.990    80.000   180.000   359.990    80.000   180.000"
              "       0.000       0.000       0.000       0.000       0.000       0.000      0      0      0"
              "      0      0      0")};
        Window w;
        const QString file = w.env.path() + "earlier.txt";
        QVERIFY(devicelib::SaveTextFile(file, lines));
        // Stands in for the file dialog and also checks what it is given: with a wrong folder or
        // filter it returns an empty name, as if cancelled, and the comparisons below fail.
        w.window.SetOpenFileDialog([&](QWidget*, const QString&, const QString& folder, const QString& filter) {
            return folder == w.env.path() && filter == "Text File (*.txt)" ? file : QString();
        });
        // The slot is called directly, because the button stays disabled while the first device
        // has no name.
        w.window.btnLoadClick();
        QVERIFY2(w.boxes.texts.isEmpty(), qPrintable(w.boxes.texts.join('\n')));
        QCOMPARE(w.window.ResultLines(), lines);
        QStringList written;
        QVERIFY(devicelib::LoadTextFile(w.window.ResultFileName(), &written));
        QCOMPARE(written, lines);
        QCOMPARE(w.window.mas_name_VEM[2]->text(), QString("TV-17"));
        QVERIFY(!w.window.mas_name_VEM[2]->isHidden());
        // The lines name devices 0 and 2. The number of devices follows the highest index, 2 + 1 =
        // 3, so device 1 is counted although no line mentions it.
        QCOMPARE(w.window.DeviceProperties()->DeviceNum->value(), 3);
        QCOMPARE(w.code(0), 20601);
        QCOMPARE(w.row(0, 3, 0, 1), 90.125f);
        // Row 11 is the third sensor mean of the line: rows 6..8 are not part of a line, so its
        // values continue with row 9 after the angles.
        QCOMPARE(w.row(11, 3, 0, 1), 4000.25f);
        QVERIFY(w.window.Tables().AnglesDone[12][0]);
        QCOMPARE(w.window.Tables().PositionCounter[0], quint16(2));
    }

    void badLinesAndEmptyFilesAreReported_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<int>("loaded");
        const QString good = "        A1  3  1  0  20601    90.125    -0.500     1.250    90.125    -0.500     1.250"
                             "     -12.500     100.000    4000.250     350.000    -120.000     410.750    800    808"
                             "    816   1024   1024   1024";
        QString badDevice = good;
        // "16" takes the place of " 0", so the columns don't move and the device number is the
        // only thing wrong with the line.
        badDevice.replace("  3  1  0  ", "  3  1 16  ");
        QString badNumber = good;
        badNumber.replace("4000.250", "4000.2x0");
        QTest::newRow("empty file") << QStringList{} << QStringList{"holds no result line"} << 0;
        // The good line between the two bad ones is loaded all the same, and the numbers in the
        // message are those of the file's lines.
        QTest::newRow("device 16 and a broken number")
            << QStringList{badDevice, good, badNumber} << QStringList{"line 1:", "line 3:"} << 1;
        QTest::newRow("name with a blank loads") << QStringList{QString(good).replace("        A1", "   No Name")}
                                                 << QStringList{} << 1;
    }
    void badLinesAndEmptyFilesAreReported()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, reported);
        QFETCH(int, loaded);
        Window w;
        const QString file = w.env.path() + "bad.txt";
        QVERIFY(devicelib::SaveTextFile(file, lines));
        w.window.SetOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return file; });
        w.window.btnLoadClick();
        // One box reports all the bad lines of a file together, and a file without faults shows
        // none.
        QCOMPARE(w.boxes.texts.size(), reported.isEmpty() ? 0 : 1);
        for (const QString& part : reported)
            QVERIFY2(w.boxes.texts.first().contains(part), qPrintable(w.boxes.texts.first()));
        QCOMPARE(w.window.ResultLines().size(), loaded);
        // Only loaded lines are logged as positions, so the count equals the number of result
        // lines.
        QCOMPARE(int(w.window.Tables().PositionCounter[0]), loaded);
    }

    void cancelledLoadChangesNothing()
    {
        Window w;
        // An empty name is how a file dialog reports that it was cancelled. Unlike an empty file,
        // this needs no message.
        w.window.SetOpenFileDialog([](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
        w.window.btnLoadClick();
        QVERIFY(w.boxes.texts.isEmpty());
        QVERIFY(w.window.ResultLines().isEmpty());
        QVERIFY(!QFile::exists(w.window.ResultFileName()));
    }
};

// Widgets and charts need a full QApplication, which this macro creates.
QTEST_MAIN(TestAnglesWindow)
#include "tst_angleswindow.moc"
