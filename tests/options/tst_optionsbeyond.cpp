// Values a box cannot hold, and what the user does with them: erased memory (NaN) shown as not set
// and any number typed into it stored, 0 included; a scale matrix typed whole over erased memory
// stored and derived; a value beyond a box's range shown as it is, marked, stepped toward the range
// to its nearest end (never away), a typed value beyond the range refused; choices that set other boxes picked away and back, by keys, the
// wheel and the mouse, leaving those boxes as read; and the fields derived from one edited element
// of a scale matrix of full precision, against a calculation of their own.

#include "bindingsfixture.h"

#include "options/rangemark.h"
#include "options/typedspinbox.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QWheelEvent>

#include <array>
#include <cmath>
#include <limits>

using namespace bindingstest;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// ---- a calculation of its own: 3 x 3 matrices in long double

using M3 = std::array<std::array<long double, 3>, 3>;

M3 floats(const TPrmData &image, const char *name)
{
    M3 m{};
    for (int k = 0; k < 9; ++k)
        m[k / 3][k % 3] = static_cast<long double>(float(field(image, name, k)));
    return m;
}

// The inverse by cofactors.
M3 inverse(const M3 &a)
{
    const long double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
                          - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                          + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    M3 c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            c[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    }
    return c;
}

M3 product(const M3 &a, const M3 &b)
{
    M3 p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p[i][j] += a[i][k] * b[k][j];
    return p;
}

// Whether a float the device holds is the value worked out, to its last bit or the one beside it.
bool sameFloat(double stored, long double want)
{
    const float w = float(want);
    return float(stored) == w || std::nextafter(w, std::numeric_limits<float>::infinity()) == float(stored)
        || std::nextafter(w, -std::numeric_limits<float>::infinity()) == float(stored);
}

// Sensor models of full precision: no element is exact at six decimals, the off-diagonals least.
TPrmData fullPrecisionSensors(quint8 type)
{
    TPrmData image = sensorsStart(type);
    const double n[9] = {80.12345678, 0.0123456789, -0.0345678912, 0.0456789123, 79.87654321, 0.0198765432,
                         -0.0212345678, 0.0311111111, 81.2468013579};
    const double b[9] = {0.512345678, 0.0234567891, -0.00456789123, -0.0321987654, 0.254321987, 0.0011223344,
                         0.00987654321, 0.0156789123, 0.126543219};
    for (int k = 0; k < 9; ++k) {
        setField(image, "N_c", k, n[k]);
        setField(image, "B_c", k, b[k]);
    }
    return image;
}

// A number as the box's locale writes it ("2.5" is "2,5" with a decimal comma).
QString inLocale(const QAbstractSpinBox *box, QString text)
{
    return text.replace(QLatin1Char('.'), box->locale().decimalPoint());
}

// Types `text` (a number written with a point) into a box as a person does, in the box's locale,
// and leaves the box.
void typeInto(QAbstractSpinBox *box, const QString &text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, inLocale(box, text));
    box->clearFocus();
}

// Turns the wheel over a widget by `steps` notches (up for positive), one event a notch.
void wheel(QWidget *w, int steps)
{
    const QPoint at = w->rect().center();
    for (int i = 0; i < std::abs(steps); ++i) {
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, steps > 0 ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    }
}

// Picks item `index` of a combo box from its open list, as with the mouse.
void pickWithMouse(QComboBox *combo, int index)
{
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    QTRY_VERIFY(view->isVisible());
    const QRect r = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTRY_VERIFY(!view->isVisible());
}

} // namespace

class TestOptionsBeyond : public QObject
{
    Q_OBJECT

private slots:
    // Erased memory shows "not set"; whatever the user types or steps to is a change and is
    // stored as the box then shows it, 0 included; a box left alone keeps the NaN.
    void erasedBoxTakesAnyNumber_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("after"); // NaN: kept
        QTest::newRow("left alone") << "" << kNan;
        QTest::newRow("0 typed") << "type:0" << 0.0;
        QTest::newRow("0.000000 typed") << "type:0.000000" << 0.0;
        QTest::newRow("-0 typed") << "type:-0" << 0.0;
        QTest::newRow("2.5 typed") << "type:2.5" << 2.5;
        QTest::newRow("Up: 0") << "up" << 0.0;
        QTest::newRow("Down: 0") << "down" << 0.0;
        QTest::newRow("Up, then Down: not set again") << "up,down" << kNan;
        QTest::newRow("Down, then Up: not set again") << "down,up" << kNan;
        QTest::newRow("Up twice: 1") << "up,up" << 1.0;
        QTest::newRow("the wheel: 0") << "wheel" << 0.0;
        QTest::newRow("an arrow clicked: 0") << "arrow" << 0.0;
        QTest::newRow("set by the program") << "set:7" << 7.0;
    }
    void erasedBoxTakesAnyNumber()
    {
        QFETCH(QString, action);
        QFETCH(double, after);
        PParam set;
        set.image = sensorsStart(117);
        setField(set.image, "Uw00", 1, kNan);
        const TPrmData before = set.image;
        OptionsSensors dialog(&set, nullptr);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *box = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("Uw00_1"));
        QCOMPARE(box->text(), RangeMark::notSetText());
        for (const QString &step : action.split(u',', Qt::SkipEmptyParts)) {
            if (step.startsWith(QLatin1String("type:")))
                typeInto(box, step.mid(5));
            else if (step == QLatin1String("up"))
                QTest::keyClick(box, Qt::Key_Up);
            else if (step == QLatin1String("down"))
                QTest::keyClick(box, Qt::Key_Down);
            else if (step == QLatin1String("wheel"))
                wheel(box, -1);
            else if (step == QLatin1String("arrow"))
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, 3));
            else if (step.startsWith(QLatin1String("set:")))
                box->setValue(step.mid(4).toDouble());
        }
        if (std::isnan(after)) {
            QCOMPARE(box->text(), RangeMark::notSetText());
        } else {
            QVERIFY(!RangeMark::of(box));
            QCOMPARE(box->value(), after);
        }
        dialog.accept();
        TPrmData expected = before;
        if (!std::isnan(after))
            setField(expected, "Uw00", 1, after);
        QCOMPARE(differences(expected, set.image), QStringList());
    }

    // A gyro scale matrix typed whole over erased memory (N_c = diag(80, 64, 50), zeros
    // elsewhere), with its g-sensitivity typed as zeros or left erased: N_c is stored as typed and
    // R_cp, R_cm0 (and P_c from a typed B_c) derived from it; nothing is refused.
    // R_cp = N^-1 diag(N) = I, R_cm0 = (pi/180) / (80, 64, 50), P_c = N^-1 0 = 0.
    void matrixTypedOverErasedMemory_data()
    {
        QTest::addColumn<bool>("sensitivityTyped");
        QTest::newRow("B_c typed as zeros") << true;
        QTest::newRow("B_c left erased") << false;
    }
    void matrixTypedOverErasedMemory()
    {
        QFETCH(bool, sensitivityTyped);
        MessageRecorder messages;
        PParam set;
        std::memset(&set.image, 0xFF, sizeof set.image);
        set.image.ProgramType = 117;
        const TPrmData before = set.image;
        {
            OptionsSensors dialog(&set, nullptr);
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            const char *const typed[9] = {"80", "0", "0", "0", "64", "0", "0", "0", "50"};
            for (int k = 0; k < 9; ++k) {
                auto *box = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("N_c_%1%2").arg(k / 3).arg(k % 3));
                QCOMPARE(box->text(), RangeMark::notSetText());
                typeInto(box, QLatin1String(typed[k]));
                if (sensitivityTyped)
                    typeInto(dialog.findChild<QDoubleSpinBox *>(QStringLiteral("B_c_%1%2").arg(k / 3).arg(k % 3)),
                             QStringLiteral("0"));
            }
            dialog.accept();
        }
        QCOMPARE(messages.messages.size(), 0);
        const double diagonal[3] = {80, 64, 50};
        const double degree = 3.141592653589793 / 180;
        QStringList wrong;
        for (int k = 0; k < 9; ++k) {
            const int r = k / 3, c = k % 3;
            if (field(set.image, "N_c", k) != (r == c ? diagonal[r] : 0.0))
                wrong << QStringLiteral("N_c[%1] %2").arg(k).arg(field(set.image, "N_c", k));
            if (field(set.image, "R_cp", k) != (r == c ? 1.0 : 0.0))
                wrong << QStringLiteral("R_cp[%1] %2").arg(k).arg(field(set.image, "R_cp", k));
            if (sensitivityTyped && field(set.image, "P_c", k) != 0.0)
                wrong << QStringLiteral("P_c[%1] %2").arg(k).arg(field(set.image, "P_c", k));
            if (sensitivityTyped && field(set.image, "B_c", k) != 0.0)
                wrong << QStringLiteral("B_c[%1] %2").arg(k).arg(field(set.image, "B_c", k));
        }
        for (int i = 0; i < 3; ++i)
            if (float(field(set.image, "R_cm0", i)) != float(degree / diagonal[i]))
                wrong << QStringLiteral("R_cm0[%1] %2").arg(i).arg(field(set.image, "R_cm0", i));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        TPrmData expected = before;
        copyFields(expected, set.image, {"N_c", "R_cp", "R_cm0"});
        if (sensitivityTyped)
            copyFields(expected, set.image, {"B_c", "P_c"});
        QCOMPARE(differences(expected, set.image), QStringList());
    }

    // One element of a full-precision gyro scale matrix edited: N_c holds the other elements'
    // floats as read, and R_cp, R_cm0 and P_c are those of that matrix and the stored B_c, worked
    // out here in long double (to the float the device holds, or the one beside it).
    void derivedFromFullPrecisionFloats_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<double>("value");
        QTest::newRow("an off-diagonal element") << "N_c_01" << 0.5;
        QTest::newRow("a diagonal element") << "N_c_11" << 64.25;
        QTest::newRow("the g-sensitivity") << "B_c_20" << 0.25;
    }
    void derivedFromFullPrecisionFloats()
    {
        QFETCH(QString, widget);
        QFETCH(double, value);
        MessageRecorder messages;
        PParam set;
        set.image = fullPrecisionSensors(117);
        const TPrmData before = set.image;
        {
            OptionsSensors dialog(&set, nullptr);
            dialog.findChild<QDoubleSpinBox *>(widget)->setValue(value);
            dialog.accept();
        }
        QCOMPARE(messages.messages.size(), 0);
        // The matrices as read, with the one element edited.
        TPrmData read = before;
        const int k = widget.right(2).left(1).toInt() * 3 + widget.right(1).toInt();
        setField(read, widget.startsWith(QLatin1String("B_c")) ? "B_c" : "N_c", k, value);
        const M3 n = floats(read, "N_c");
        const M3 b = floats(read, "B_c");
        const M3 ni = inverse(n);
        M3 diag{};
        for (int i = 0; i < 3; ++i)
            diag[i][i] = n[i][i];
        const M3 rcp = product(ni, diag);
        const M3 pc = product(ni, b);
        const long double degree = 3.141592653589793238462643383279502884L / 180;
        const bool scale = widget.startsWith(QLatin1String("N_c"));
        QStringList wrong;
        for (int e = 0; e < 9; ++e) {
            const int r = e / 3, c = e % 3;
            if (float(field(set.image, "N_c", e)) != float(n[r][c]))
                wrong << QStringLiteral("N_c[%1]").arg(e);
            if (scale && !sameFloat(field(set.image, "R_cp", e), rcp[r][c]))
                wrong << QStringLiteral("R_cp[%1] %2, not %3").arg(e).arg(field(set.image, "R_cp", e), 0, 'g', 9)
                             .arg(double(rcp[r][c]), 0, 'g', 9);
            if (!sameFloat(field(set.image, "P_c", e), pc[r][c] * degree / 9.8106L))
                wrong << QStringLiteral("P_c[%1] %2, not %3").arg(e).arg(field(set.image, "P_c", e), 0, 'g', 9)
                             .arg(double(pc[r][c] * degree / 9.8106L), 0, 'g', 9);
        }
        for (int i = 0; scale && i < 3; ++i)
            if (!sameFloat(field(set.image, "R_cm0", i), degree / n[i][i]))
                wrong << QStringLiteral("R_cm0[%1]").arg(i);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        TPrmData expected = before;
        copyFields(expected, set.image, {"N_c", "B_c", "P_c"});
        if (scale)
            copyFields(expected, set.image, {"R_cp", "R_cm0"});
        QCOMPARE(differences(expected, set.image), QStringList());
    }

    // A value beyond a box's range is shown as it is, marked, and kept while the box is left
    // alone; a user who changes it gets the box's range: a step toward it to its nearest end (a
    // step away changes nothing), a typed value within it; a typed value beyond it is refused and
    // the box keeps the value read; a value the program sets is held at the range's end.
    void beyondTheRangeShownThenHeldWithinIt_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("after");
        QTest::newRow("65535 left alone") << "T_limit_maxsw" << "T_limit_maxsw" << 65535.0 << "65535" << "" << 65535.0;
        QTest::newRow("65535, Down: 90") << "T_limit_maxsw" << "T_limit_maxsw" << 65535.0 << "65535" << "down" << 90.0;
        QTest::newRow("65535, Up: away, kept") << "T_limit_maxsw" << "T_limit_maxsw" << 65535.0 << "65535" << "up"
                                               << 65535.0;
        QTest::newRow("65535, 45 typed") << "T_limit_maxsw" << "T_limit_maxsw" << 65535.0 << "65535" << "type:45" << 45.0;
        QTest::newRow("65535, 120 typed: refused, kept") << "T_limit_maxsw" << "T_limit_maxsw" << 65535.0 << "65535"
                                                         << "type:120" << 65535.0;
        QTest::newRow("65535, 100 set: 90") << "T_limit_maxsw" << "T_limit_maxsw" << 65535.0 << "65535" << "set:100"
                                            << 90.0;
        QTest::newRow("227 left alone") << "Multi_Modes" << "Multi_Modes" << 227.0 << "227" << "" << 227.0;
        QTest::newRow("227, the wheel down: 99") << "Multi_Modes" << "Multi_Modes" << 227.0 << "227" << "wheel" << 99.0;
        QTest::newRow("227, the wheel up: away, kept") << "Multi_Modes" << "Multi_Modes" << 227.0 << "227" << "wheel up"
                                                       << 227.0;
        QTest::newRow("one step past, left alone") << "t_delay_fa" << "t_delay_fa" << 10001.0 << "10001" << ""
                                                   << 10001.0;
        QTest::newRow("one step past, typed back within") << "t_delay_fa" << "t_delay_fa" << 10001.0 << "10001"
                                                          << "type:10000" << 10000.0;
        QTest::newRow("a float one hundredth past") << "koef_otkl" << "koef_otkl" << 100.1 << "100.1" << "" << double(100.1f);
        QTest::newRow("a float below, Up: 0") << "D_aks" << "D_aks" << -3.614367961883545 << "-3.6" << "up" << 0.0;
        QTest::newRow("a float below, Down: away, kept") << "D_aks" << "D_aks" << -3.614367961883545 << "-3.6" << "down"
                                                          << -3.614367961883545;
        QTest::newRow("a value within edits as before") << "T_limit_maxsw" << "T_limit_maxsw" << 45.0 << "45" << "up"
                                                        << 46.0;
    }
    void beyondTheRangeShownThenHeldWithinIt()
    {
        QFETCH(QString, widget);
        QFETCH(QString, field);
        QFETCH(double, stored);
        QFETCH(QString, shown);
        QFETCH(QString, action);
        QFETCH(double, after);
        MessageRecorder messages;
        PParam set;
        fillPattern(set.image);
        set.image.ProgramType = 117;
        setField(set.image, qPrintable(field), 0, stored);
        const TPrmData before = set.image;
        OptionsMultimodes dialog(&set, nullptr);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *box = dialog.findChild<QAbstractSpinBox *>(widget);
        QCOMPARE(box->text(), inLocale(box, shown));
        const bool beyond = stored != 45.0;
        QCOMPARE(RangeMark::of(box) != nullptr, beyond);
        if (beyond) {
            // The stored value in the tool tip, written as the box writes numbers.
            const QString value = inLocale(box, QString::number(optionstest::field(before, qPrintable(field)), 'g', 10));
            QVERIFY2(box->toolTip().contains(value), qPrintable(box->toolTip()));
        }
        if (action == QLatin1String("down"))
            QTest::keyClick(box, Qt::Key_Down);
        else if (action == QLatin1String("up"))
            QTest::keyClick(box, Qt::Key_Up);
        else if (action == QLatin1String("wheel"))
            wheel(box, -1);
        else if (action == QLatin1String("wheel up"))
            wheel(box, 1);
        else if (action.startsWith(QLatin1String("type:")))
            typeInto(box, action.mid(5));
        else if (action.startsWith(QLatin1String("set:")) && qobject_cast<QSpinBox *>(box))
            static_cast<QSpinBox *>(box)->setValue(action.mid(4).toInt());
        // A value kept stays marked; a refusal says why, names the box and what it keeps.
        const bool kept = after == stored;
        if (!action.isEmpty())
            QCOMPARE(RangeMark::of(box) != nullptr, kept && beyond);
        const bool refused = action == QLatin1String("type:120");
        QCOMPARE(box->property("refusal").toString().isEmpty(), !refused);
        dialog.accept();
        if (refused) {
            // Not yet told when OK was pressed: OK tells it, and keeps the dialog open once.
            QVERIFY(dialog.isVisible());
            QCOMPARE(messages.messages.size(), 1);
            // Named as the form shows the box: the label of the pair it is the second of.
            QVERIFY2(messages.messages.first().text.startsWith(
                         QStringLiteral("Pitch thresholds (awake to readiness) (deg) \u203A column 2: ")),
                     qPrintable(messages.messages.first().text));
            QVERIFY2(messages.messages.first().text.contains(QLatin1String("0 to 90"))
                         && messages.messages.first().text.contains(QLatin1String("It keeps 65535")),
                     qPrintable(messages.messages.first().text));
            dialog.accept();
        } else {
            QCOMPARE(messages.messages.size(), 0);
        }
        TPrmData expected = before;
        if (!kept)
            setField(expected, qPrintable(field), 0, after);
        QCOMPARE(differences(expected, set.image), QStringList());
    }

    // The heading correction type picked away to "Magnetometers" (which checks and disables the
    // magnetometers box) and back, by keys, the wheel or the mouse: OK stores the image as read.
    void headingTypePickedAwayAndBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("useMags");
        for (const char *how : {"keys", "wheel", "mouse"}) {
            QTest::addRow("%s, box unchecked", how) << how << 0;
            QTest::addRow("%s, box set to 3", how) << how << 3;
        }
    }
    void headingTypePickedAwayAndBack()
    {
        QFETCH(QString, how);
        QFETCH(int, useMags);
        PParam set;
        fillPattern(set.image);
        set.image.ProgramType = 96;
        set.image.Params.KF_H_meas = 1;
        set.image.Params.Use_mags = quint8(useMags);
        const TPrmData before = set.image;
        OptionsCorrection dialog(&set, nullptr);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *type = dialog.findChild<QComboBox *>(QStringLiteral("headingCorrectionType_CB"));
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("Use_mags_ChB"));
        QCOMPARE(box->isChecked(), useMags != 0);
        type->setFocus();
        if (how == QLatin1String("keys")) {
            QTest::keyClick(type, Qt::Key_Up);
            QVERIFY(box->isChecked() && !box->isEnabled());
            QTest::keyClick(type, Qt::Key_Down);
        } else if (how == QLatin1String("wheel")) {
            wheel(type, 1);
            QCOMPARE(type->currentIndex(), 0);
            wheel(type, -1);
        } else {
            pickWithMouse(type, 0);
            QCOMPARE(type->currentIndex(), 0);
            pickWithMouse(type, 1);
        }
        QCOMPARE(type->currentIndex(), 1);
        QCOMPARE(box->isChecked(), useMags != 0);
        QVERIFY(box->isEnabled());
        dialog.accept();
        QCOMPARE(differences(before, set.image), QStringList());
    }

    // Port 2's and port 3's data set picked to "No" (which sets the data rate to "No") and back,
    // and port 2's rate picked to "No" (which sets the data set to "No") and back: the other box
    // shows what it showed, and OK stores the image as read.
    void portChoicePickedAwayAndBack_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("how");
        for (const char *how : {"keys", "wheel", "mouse"}) {
            QTest::addRow("port 2 NMEA set at 4 Hz, %s", how) << "GNSS_COM2_DataSet_CB" << "GNSS_COM2_DataRate_CB" << 2
                                                               << 3 << how;
            QTest::addRow("port 2 raw data at 5 Hz, %s", how) << "GNSS_COM2_DataSet_CB" << "GNSS_COM2_DataRate_CB" << 1
                                                               << 4 << how;
            QTest::addRow("port 2 rate 5 Hz, %s", how) << "GNSS_COM2_DataRate_CB" << "GNSS_COM2_DataSet_CB" << 1 << 4
                                                        << how;
            QTest::addRow("port 3 GPRMC at 4 Hz, %s", how) << "GNSS_COM3_DataSet_CB" << "GNSS_COM3_DataRate_CB" << 2 << 3
                                                            << how;
        }
    }
    void portChoicePickedAwayAndBack()
    {
        QFETCH(QString, combo);
        QFETCH(QString, other);
        QFETCH(int, set);
        QFETCH(int, rate);
        QFETCH(QString, how);
        TPrmData image = devicestest::representableImage(117);
        const bool port2 = combo.contains(QLatin1String("COM2"));
        if (port2) {
            image.Params.GNSS_COM2_data_set = quint8(set);
            image.Params.GNSS_COM2_data_rate = quint8(rate);
        } else {
            image.Params.GNSS_COM3_data_set = quint8(set);
            image.Params.GNSS_COM3_data_rate = quint8(rate);
        }
        devicestest::DevicesBench b;
        b.open(image);
        b.dialog->show();
        b.dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b.dialog.get()));
        auto *picked = b.widget<QComboBox>(qPrintable(combo));
        auto *follows = b.widget<QComboBox>(qPrintable(other));
        const int first = picked->currentIndex();
        const int shown = follows->currentIndex();
        // The page that holds them in front.
        auto *tabs = b.widget<QTabWidget>("optionsDeviceTabs");
        for (QWidget *p = picked->parentWidget(); p; p = p->parentWidget())
            if (tabs->indexOf(p) >= 0)
                tabs->setCurrentWidget(p);
        picked->setFocus();
        if (how == QLatin1String("keys")) {
            QTest::keyClick(picked, Qt::Key_Home);
            QCOMPARE(picked->currentIndex(), 0);
            QCOMPARE(follows->currentIndex(), 0);
            for (int i = 0; i < first; ++i)
                QTest::keyClick(picked, Qt::Key_Down);
        } else if (how == QLatin1String("wheel")) {
            wheel(picked, first);
            QCOMPARE(picked->currentIndex(), 0);
            QCOMPARE(follows->currentIndex(), 0);
            wheel(picked, -first);
        } else {
            pickWithMouse(picked, 0);
            QCOMPARE(follows->currentIndex(), 0);
            pickWithMouse(picked, first);
        }
        QCOMPARE(picked->currentIndex(), first);
        QCOMPARE(follows->currentIndex(), shown);
        pressOk(b);
        QCOMPARE(differences(image, b.image()), QStringList());
    }

private:
    static void pressOk(devicestest::DevicesBench &b)
    {
        b.host.questionAnswers = {QMessageBox::No};
        b.dialog->accept();
        QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestOptionsBeyond)
#include "tst_optionsbeyond.moc"
