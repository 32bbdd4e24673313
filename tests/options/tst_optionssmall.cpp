// The five small algorithm dialogs (magnetic disturbance, multimodes, swaying compensation,
// shot/shock detection, VR sensor): what they show and store for each field, the widgets' bounds
// against what the fields hold, the VR sensor mode beside the weapon type, the rows each program
// type shows, and that OK on a consistent image, Cancel and the close button change no byte.

#include "optionsfixture.h"

#include "options/optionsmagneticdisturbance.h"
#include "options/optionsmultimodes.h"
#include "options/optionsrollingcompensation.h"
#include "options/optionsshotshockdetection.h"
#include "options/optionsvrsensor.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using namespace optionstest;

// Drives the five option dialogs against an in-memory parameter image and compares the complete
// image afterwards, so that a write to an unrelated field fails a test as surely as a wrong value.
// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, which fills its table of rows; init() runs before each row. Most tests follow one path:
// build an image with smallImage(), open the dialog on it, act on its widgets, then compare the
// image with an expected copy. Each row starts from its own PParam, so rows share no state and can
// run alone.
class TestOptionsSmall : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void okOnAConsistentImageChangesNoByte_data();
    void okOnAConsistentImageChangesNoByte();
    void cancelAndCloseChangeNothing_data();
    void cancelAndCloseChangeNothing();
    void storedValueShownAndStoredBack_data();
    void storedValueShownAndStoredBack();
    void enteredValueStored_data();
    void enteredValueStored();
    void widgetsOfferNoMoreThanTheFieldHolds_data();
    void widgetsOfferNoMoreThanTheFieldHolds();
    void vrSensorModeOnStoresOneOffKeepsAnother_data();
    void vrSensorModeOnStoresOneOffKeepsAnother();
    void programTypeRows_data();
    void programTypeRows();
    void formNamesAndTexts_data();
    void formNamesAndTexts();
    void slotsInOrder_data();
    void slotsInOrder();
};

namespace {

// Program types the dialogs are opened with. In programTypeRows_data() 117 is the one for which
// the swaying compensation dialog hides nothing, which is why tests that edit widgets use 117.
constexpr int kTypes[] = {117, 60, 96, 215, 222, 226, 5};

// Builds the dialog whose class name is given, owned by the caller. An unknown name gives null,
// and the callers dereference the result unchecked, so each name in a data table has to match one
// of these branches. The dialog works on the caller's set, which therefore has to be declared
// before it and so be destroyed after it.
std::unique_ptr<QDialog> open(const QByteArray &dialog, PParam *set)
{
    if (dialog == "OptionsMagneticDisturbance")
        return std::make_unique<OptionsMagneticDisturbance>(set, nullptr);
    if (dialog == "OptionsMultimodes")
        return std::make_unique<OptionsMultimodes>(set, nullptr);
    if (dialog == "OptionsRollingCompensation")
        return std::make_unique<OptionsRollingCompensation>(set, nullptr);
    if (dialog == "OptionsShotShockDetection")
        return std::make_unique<OptionsShotShockDetection>(set, nullptr);
    if (dialog == "OptionsVrSensor")
        return std::make_unique<OptionsVrSensor>(set, nullptr);
    return nullptr;
}

// Names accepted by open(); the tables that cover every dialog loop over this list. They are also
// the expected object names of the forms, as okOnAConsistentImageChangesNoByte() checks.
const QByteArrayList kDialogs = {"OptionsMagneticDisturbance", "OptionsMultimodes", "OptionsRollingCompensation",
                                 "OptionsShotShockDetection", "OptionsVrSensor"};

// Every field of the five dialogs holds a value its widget shows exactly; every other byte a
// pattern. W_type 1, the VR sensor mode, is a weapon type both dialogs that edit it store back.
TPrmData smallImage(quint8 programType)
{
    TPrmData image;
    // The pattern goes in first, since it covers the image and would otherwise overwrite the
    // program type and the values set below.
    fillPattern(image);
    image.ProgramType = programType;
    // Values as the field stores them, not as the widget shows them: dI_cut 290 appears as 0.29,
    // ro -150 as -1.5 and BIff 150 as 1.5. The element is the index into an array field and 0 for
    // a plain one. The fractions, such as 0.125 and 2.0625, are exact in binary, so neither float
    // nor double storage changes them. Keep new values inside the widget's range and decimals, or
    // the tests that expect an unmarked, exact value lose their footing.
    const struct { const char *field; int element; double value; } values[] = {
        {"Mag_abs_cut", 0, 1234}, {"dI_cut", 0, 290}, {"Td_cut_HP", 0, 12.5}, {"Td_cut_LP", 0, 0.75},
        {"DUS_cut1", 0, 3.25}, {"DUS_cut2", 0, 40.5}, {"Tm_cut_1", 0, 0.125}, {"Tm_cut_2", 0, 2.0625},
        {"M_cut", 0, 50000},
        {"T_f", 0, 1.5}, {"ksi", 0, 0.75}, {"Multi_Modes", 0, 3}, {"t_delay_fa", 0, 100}, {"t_delay_as", 0, 2000},
        {"t_delay_af", 0, 10000}, {"T_limit_minsw", 0, -45}, {"T_limit_maxsw", 0, 60}, {"G_limitsw", 0, 170},
        {"koef_otkl", 0, 12.5}, {"T_limit_sleepsw", 0, 80}, {"G_limit_sleepsw", 0, 175}, {"delta_UaksY", 0, 20000},
        {"time_average", 0, 1000}, {"D_aks", 0, 999.5},
        {"ro", 0, -150}, {"ro", 1, 32767}, {"ro", 2, -32768}, {"T1aa", 0, 255}, {"DUS_p", 0, 1.25}, {"toff", 0, 100},
        {"Shot_detect", 0, 2}, {"W_type", 0, 1}, {"Acc_lim", 0, 1.25}, {"Acc_lim", 1, 0.5}, {"Acc_lim", 2, 99.75},
        {"DUS_lim", 0, 10.5}, {"DUS_lim", 1, 100}, {"shot_lock_time", 0, 10000}, {"dDUS_lim", 0, 65535},
        {"dMag_lim", 0, 1000}, {"dMag2_lim", 0, 0}, {"count_shock_max", 0, 255},
        {"BIff", 0, 150},
    };
    for (const auto &v : values)
        setField(image, v.field, v.element, v.value);
    return image;
}

// Compares with a tolerance that is relative to the expected value b, but absolute once b is
// within 1: for 2e6 it allows 0.002, for 0.29 it allows 1e-9. That absorbs the rounding of scaled
// values such as 290 / 1000 without hiding a wrong last decimal.
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

} // namespace

// The pattern is set here and not once for the whole class because Qt Test drops it when a test
// function ends.
void TestOptionsSmall::init()
{
    // A dialog warns about every table row that found no widget or field.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("not bound")));
}

// Crosses the five dialogs with the seven program types, 35 rows, so that rows hidden for a type
// are covered as well as shown ones.
void TestOptionsSmall::okOnAConsistentImageChangesNoByte_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<int>("type");
    for (const QByteArray &d : kDialogs) {
        for (int type : kTypes)
            QTest::addRow("%s %d", d.constData(), type) << d << type;
    }
}

void TestOptionsSmall::okOnAConsistentImageChangesNoByte()
{
    QFETCH(QByteArray, dialog);
    QFETCH(int, type);
    PParam set;
    set.image = smallImage(quint8(type));
    const TPrmData before = set.image;
    // The spy is attached before the dialog opens, so a change signalled while the widgets are
    // being filled counts too.
    QSignalSpy changed(&set, &PParam::changed);
    auto d = open(dialog, &set);
    QCOMPARE(d->objectName(), QString::fromLatin1(dialog));
    // Called directly on the dialog, so no window has to be shown for this test.
    d->accept();
    QCOMPARE(differences(before, set.image), QStringList());
    // Checked apart from the bytes: a dialog that wrote the same values back and still announced a
    // change would pass the comparison above and fail here.
    QCOMPARE(changed.count(), 0);
}

// Two ways out for each dialog, ten rows: the Cancel button and closing the window.
void TestOptionsSmall::cancelAndCloseChangeNothing_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<bool>("close");
    for (const QByteArray &d : kDialogs) {
        QTest::addRow("%s Cancel", d.constData()) << d << false;
        QTest::addRow("%s close button", d.constData()) << d << true;
    }
}

void TestOptionsSmall::cancelAndCloseChangeNothing()
{
    QFETCH(QByteArray, dialog);
    QFETCH(bool, close);
    PParam set;
    set.image = smallImage(117);
    // Values OK would normalise, so that a write would show.
    setField(set.image, "Mag_abs_cut", 0, 1234.56);
    // These values do not fit their boxes as they stand: 200 is above the 180 of G_limitsw, 1.234
    // has a digit more than the 1.23 DUS_p shows, and 150 is above the 100 of DUS_lim_1. A dialog
    // without the field in question simply has to leave it alone.
    setField(set.image, "G_limitsw", 0, 200);
    setField(set.image, "DUS_p", 0, 1.234);
    setField(set.image, "DUS_lim", 1, 150);
    // Copied only after the edits above, otherwise they would be reported as differences made by
    // the dialog.
    const TPrmData before = set.image;
    auto d = open(dialog, &set);
    // QDialog turns a close into a reject only while it is visible, so the window has to be on
    // screen for the close rows to take that path.
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // Change every editing widget.
    for (QSpinBox *s : d->findChildren<QSpinBox *>())
        s->setValue(s->value() == s->minimum() ? s->maximum() : s->minimum());
    // A box at its minimum goes to its maximum and any other to its minimum, so the value moves
    // wherever it started: dMag2_lim goes from 0 to 65535, dDUS_lim from 65535 to 0. The double
    // boxes need this loop of their own because QDoubleSpinBox does not derive from QSpinBox.
    for (QDoubleSpinBox *s : d->findChildren<QDoubleSpinBox *>())
        s->setValue(s->value() == s->minimum() ? s->maximum() : s->minimum());
    if (auto *on = d->findChild<QRadioButton *>("VROn"))
        on->setChecked(true);
    if (close)
        d->close();
    else
        d->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QCOMPARE(differences(before, set.image), QStringList());
}

// Opens a dialog on one chosen stored value and accepts it untouched. Widget and field are
// separate columns because their names can differ: ro_1 edits element 1 of ro, and sbShockCountMax
// edits count_shock_max.
void TestOptionsSmall::storedValueShownAndStoredBack_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("element");
    // The stored and after columns are in the field's own unit, shown is in the widget's. In these
    // rows after equals stored, as a value nobody edited must survive OK to its last digit.
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("shown");
    QTest::addColumn<double>("after");

    // Wraps the names in QByteArray because Qt Test requires the type of each streamed value to
    // match its column exactly; a bare const char pointer would not.
    const auto row = [](const char *name, const char *dialog, int type, const char *widget, const char *field,
                        int element, double stored, double shown, double after) {
        QTest::newRow(name) << QByteArray(dialog) << type << QByteArray(widget) << QByteArray(field) << element
                            << stored << shown << after;
    };
    // A number within its box's range is shown rounded to the box's decimals and kept to the
    // last digit; one beyond it is shown as it is (the box widened, marked) and kept as well.
    const char *md = "OptionsMagneticDisturbance";
    row("disturbance 1234.56", md, 117, "Mag_abs_cut", "Mag_abs_cut", 0, 1234.56, 1235, 1234.56);
    // The field counts thousandths, so 65535 shows as 65.535, which is above the box's normal
    // maximum of 65 and thus also a case of a widened box.
    row("inclination 65535", md, 96, "dI_cut", "dI_cut", 0, 65535, 65.535, 65535);
    row("inclination 290", md, 60, "dI_cut", "dI_cut", 0, 290, 0.29, 290);
    // The box has four decimals and shows 0.1235, yet the field must keep 0.12346 and not the
    // rounded number.
    row("cut filter 0.12346", md, 117, "Tm_cut_1", "Tm_cut_1", 0, 0.12346, 0.1235, 0.12346);
    row("cut filter above 99.99", md, 222, "Tm_cut_2", "Tm_cut_2", 0, 150, 150, 150);
    row("BP filter above 99.99", md, 117, "Td_cut_HP", "Td_cut_HP", 0, 150, 150, 150);
    row("gyro threshold 1.234", md, 215, "DUS_cut2", "DUS_cut2", 0, 1.234, 1.23, 1.234);
    row("correction cut above the range", md, 117, "M_cut", "M_cut", 0, 2e6, 2e6, 2e6);
    row("correction cut negative", md, 117, "M_cut", "M_cut", 0, -5, -5, -5);

    const char *mm = "OptionsMultimodes";
    row("pitch min -45", mm, 117, "T_limit_minsw", "T_limit_minsw", 0, -45, -45, -45);
    row("pitch min -32768", mm, 60, "T_limit_minsw", "T_limit_minsw", 0, -32768, -32768, -32768);
    row("pitch max 200", mm, 117, "T_limit_maxsw", "T_limit_maxsw", 0, 200, 200, 200);
    // Guards the signedness of the field: read as a signed 16-bit number, 65535 would show as -1.
    row("pitch max 65535 reads unsigned", mm, 117, "T_limit_maxsw", "T_limit_maxsw", 0, 65535, 65535, 65535);
    row("roll 200", mm, 96, "G_limitsw", "G_limitsw", 0, 200, 200, 200);
    // The same guard for one byte, where a signed reading of 255 would also give -1.
    row("roll 255 reads unsigned", mm, 117, "G_limitsw", "G_limitsw", 0, 255, 255, 255);
    row("roll 0", mm, 117, "G_limitsw", "G_limitsw", 0, 0, 0, 0);
    row("scale factor 12.34", mm, 117, "koef_otkl", "koef_otkl", 0, 12.34, 12.3, 12.34);
    row("switching 150", mm, 117, "Multi_Modes", "Multi_Modes", 0, 150, 150, 150);
    row("delay above 10000", mm, 226, "t_delay_af", "t_delay_af", 0, 60000, 60000, 60000);
    row("noise 1000.04", mm, 117, "D_aks", "D_aks", 0, 1000.04, 1000, 1000.04);

    const char *rc = "OptionsRollingCompensation";
    row("lever -150", rc, 117, "ro_0", "ro", 0, -150, -1.5, -150);
    // The lever is stored in hundredths, so the ends of the signed 16-bit range, 32767 and -32768,
    // show as 327.67 and -327.68, exactly the bounds of the box.
    row("lever 32767", rc, 117, "ro_1", "ro", 1, 32767, 327.67, 32767);
    row("lever -32768", rc, 96, "ro_2", "ro", 2, -32768, -327.68, -32768);
    row("HP filter 255", rc, 117, "T1aa", "T1aa", 0, 255, 2.55, 255);
    row("HP filter 1", rc, 117, "T1aa", "T1aa", 0, 1, 0.01, 1);
    // For types other than 117 the row is hidden, but its widget is still filled and its field
    // must still come through OK unchanged.
    row("hidden gyro threshold 1.234", rc, 96, "DUS_p", "DUS_p", 0, 1.234, 1.23, 1.234);
    // 200 is above the box's maximum of 100, so this covers a hidden row and an out-of-range value
    // together.
    row("hidden switch-off 200, kept", rc, 60, "toff", "toff", 0, 200, 200, 200);
    row("shown switch-off 200", rc, 117, "toff", "toff", 0, 200, 200, 200);
    row("hidden HP filter 77", rc, 215, "T1aa", "T1aa", 0, 77, 0.77, 77);

    const char *ss = "OptionsShotShockDetection";
    row("accelerometer 1.234", ss, 117, "Acc_lim_0", "Acc_lim", 0, 1.234, 1.23, 1.234);
    row("accelerometer 2 above 99.99", ss, 117, "Acc_lim_2", "Acc_lim", 2, 500, 500, 500);
    row("gyro 150", ss, 117, "DUS_lim_1", "DUS_lim", 1, 150, 150, 150);
    row("gyro 12.34", ss, 96, "DUS_lim_0", "DUS_lim", 0, 12.34, 12.3, 12.34);
    row("mag increment 65535", ss, 117, "dMag_lim", "dMag_lim", 0, 65535, 65535, 65535);
    row("angular acceleration 65535", ss, 60, "dDUS_lim", "dDUS_lim", 0, 65535, 65535, 65535);
    row("weapon type 2", ss, 117, "W_type", "W_type", 0, 2, 2, 2);
    row("weapon type 150", ss, 117, "W_type", "W_type", 0, 150, 150, 150);
    row("shock count 255", ss, 117, "sbShockCountMax", "count_shock_max", 0, 255, 255, 255);
    row("lock time 65535", ss, 117, "shot_lock_time", "shot_lock_time", 0, 65535, 65535, 65535);

    const char *vr = "OptionsVrSensor";
    row("passband 150", vr, 117, "BIff", "BIff", 0, 150, 1.5, 150);
    row("passband 255", vr, 96, "BIff", "BIff", 0, 255, 2.55, 255);
    row("passband 29", vr, 117, "BIff", "BIff", 0, 29, 0.29, 29);
    row("gyro threshold 1 above 99.99", vr, 117, "DUS_cut1", "DUS_cut1", 0, 1000, 1000, 1000);
}

// Checks both directions in one pass: the number the widget shows after opening, then the image
// after OK.
void TestOptionsSmall::storedValueShownAndStoredBack()
{
    QFETCH(QByteArray, dialog);
    QFETCH(int, type);
    QFETCH(QByteArray, widget);
    QFETCH(QByteArray, field);
    QFETCH(int, element);
    QFETCH(double, stored);
    QFETCH(double, shown);
    QFETCH(double, after);

    PParam set;
    set.image = smallImage(quint8(type));
    setField(set.image, field.constData(), element, stored);
    // The expected image is a full copy, so the comparison at the end also catches a write to a
    // neighbouring field or array element.
    TPrmData expected = set.image;
    auto d = open(dialog, &set);
    // Looked up by widget name; a name that is not found yields an invalid QVariant, which the
    // next check reports with the name instead of comparing against 0.
    const QVariant value = shownValues(d.get()).value(QString::fromLatin1(widget));
    QVERIFY2(value.isValid(), widget.constData());
    QVERIFY2(near(value.toDouble(), shown), qPrintable(value.toString()));
    d->accept();

    setField(expected, field.constData(), element, after);
    QCOMPARE(differences(expected, set.image), QStringList());
}

// Entered is in the widget's unit and after in the field's. Many rows go past a limit on purpose,
// to show that the number stops at the bound of the box and does not wrap around in the field.
void TestOptionsSmall::enteredValueStored_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<double>("entered");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("element");
    QTest::addColumn<double>("after");

    const auto row = [](const char *name, const char *dialog, const char *widget, double entered, const char *field,
                        int element, double after) {
        QTest::newRow(name) << QByteArray(dialog) << QByteArray(widget) << entered << QByteArray(field) << element
                            << after;
    };
    row("lever -1.5 m", "OptionsRollingCompensation", "ro_0", -1.5, "ro", 0, -150);
    row("lever 327.67 m", "OptionsRollingCompensation", "ro_1", 327.67, "ro", 1, 32767);
    // 1000 is clamped to 327.67 by the box and stored as 32767.
    row("lever 1000 m stops at 327.67", "OptionsRollingCompensation", "ro_2", 1000, "ro", 2, 32767);
    row("lever -1000 m stops at -327.68", "OptionsRollingCompensation", "ro_0", -1000, "ro", 0, -32768);
    row("HP filter 2.55 s", "OptionsRollingCompensation", "T1aa", 2.55, "T1aa", 0, 255);
    row("HP filter 10 s stops at 2.55", "OptionsRollingCompensation", "T1aa", 10, "T1aa", 0, 255);
    // In double arithmetic 0.29 * 100 comes out just below 29, so converting by truncation would
    // store 28; the row demands rounding.
    row("HP filter 0.29 s", "OptionsRollingCompensation", "T1aa", 0.29, "T1aa", 0, 29);
    row("angular acceleration 100000 stops at 65535", "OptionsShotShockDetection", "dDUS_lim", 100000, "dDUS_lim", 0,
        65535);
    // Without the limit, 70000 would wrap to 4464 in 16 bits.
    row("mag increment 70000", "OptionsShotShockDetection", "dMag_lim", 70000, "dMag_lim", 0, 65535);
    row("mag 2nd increment 65535", "OptionsShotShockDetection", "dMag2_lim", 65535, "dMag2_lim", 0, 65535);
    // One past the maximum, the value that would wrap to 0.
    row("mag 2nd increment 65536", "OptionsShotShockDetection", "dMag2_lim", 65536, "dMag2_lim", 0, 65535);
    row("passband 2.55 Hz", "OptionsVrSensor", "BIff", 2.55, "BIff", 0, 255);
    row("passband 10 Hz stops at 2.55", "OptionsVrSensor", "BIff", 10, "BIff", 0, 255);
    // 2.56 would be 256 hundredths, one more than a byte holds, and would wrap to 0.
    row("passband 2.56 Hz", "OptionsVrSensor", "BIff", 2.56, "BIff", 0, 255);
    row("pitch max -30 stops at 0", "OptionsMultimodes", "T_limit_maxsw", -30, "T_limit_maxsw", 0, 0);
    row("roll -100 stops at 0", "OptionsMultimodes", "G_limitsw", -100, "G_limitsw", 0, 0);
    row("roll 180", "OptionsMultimodes", "G_limitsw", 180, "G_limitsw", 0, 180);
    // The box keeps three decimals, so 0.0015 becomes 0.002 there and 2 thousandths in the field.
    row("inclination 0.0015", "OptionsMagneticDisturbance", "dI_cut", 0.0015, "dI_cut", 0, 2);
}

void TestOptionsSmall::enteredValueStored()
{
    QFETCH(QByteArray, dialog);
    QFETCH(QByteArray, widget);
    QFETCH(double, entered);
    QFETCH(QByteArray, field);
    QFETCH(int, element);
    QFETCH(double, after);

    PParam set;
    set.image = smallImage(117);
    TPrmData expected = set.image;
    auto d = open(dialog, &set);
    QWidget *w = d->findChild<QWidget *>(QString::fromLatin1(widget));
    QVERIFY2(w, widget.constData());
    // The table holds doubles for both kinds of box, hence the cast to int here. Whatever is not a
    // QSpinBox is taken to be a QDoubleSpinBox without a check, so the table may name no other
    // kind of widget. setValue() clamps to the range of the box, which is what the rows that stop
    // at a bound rely on.
    if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(int(entered));
    else
        static_cast<QDoubleSpinBox *>(w)->setValue(entered);
    d->accept();
    setField(expected, field.constData(), element, after);
    QCOMPARE(differences(expected, set.image), QStringList());
}

// Bounds are in the widget's unit and derive from the field where that is the tighter limit: ro
// gives -32768 / 100 to 32767 / 100, T1aa and BIff give 255 / 100.
void TestOptionsSmall::widgetsOfferNoMoreThanTheFieldHolds_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals"); // -1: an integer spin box

    // The widget name alone is the row's tag, so a widget name shared by two dialogs would give
    // two rows with the same tag.
    const auto row = [](const char *dialog, const char *widget, double minimum, double maximum, int decimals) {
        QTest::addRow("%s", widget) << QByteArray(dialog) << QByteArray(widget) << minimum << maximum << decimals;
    };
    row("OptionsMultimodes", "T_limit_maxsw", 0, 90, -1);
    row("OptionsMultimodes", "T_limit_minsw", -90, 90, -1);
    row("OptionsMultimodes", "G_limitsw", 0, 180, -1);
    row("OptionsMultimodes", "koef_otkl", 0, 100, 1);
    row("OptionsMultimodes", "Multi_Modes", 0, 99, -1);
    row("OptionsRollingCompensation", "ro_0", -327.68, 327.67, 2);
    row("OptionsRollingCompensation", "ro_2", -327.68, 327.67, 2);
    row("OptionsRollingCompensation", "T1aa", 0, 2.55, 2);
    row("OptionsRollingCompensation", "toff", 0, 100, -1);
    row("OptionsShotShockDetection", "dDUS_lim", 0, 65535, -1);
    row("OptionsShotShockDetection", "dMag_lim", 0, 65535, -1);
    row("OptionsShotShockDetection", "dMag2_lim", 0, 65535, -1);
    row("OptionsShotShockDetection", "sbShockCountMax", 0, 255, -1);
    row("OptionsShotShockDetection", "DUS_lim_1", 0, 100, 1);
    row("OptionsVrSensor", "BIff", 0, 2.55, 2);
    // 65 with three decimals stays below the 65.535 that the field could hold.
    row("OptionsMagneticDisturbance", "dI_cut", 0, 65, 3);
    row("OptionsMagneticDisturbance", "Tm_cut_1", 0, 99.99, 4);
    // Zero decimals still means a double box; only -1 selects the integer kind.
    row("OptionsMagneticDisturbance", "M_cut", 0, 1000000, 0);
}

void TestOptionsSmall::widgetsOfferNoMoreThanTheFieldHolds()
{
    QFETCH(QByteArray, dialog);
    QFETCH(QByteArray, widget);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);

    PParam set;
    // The image must hold values within range here, since a stored value beyond a box widens it
    // and the bounds read below would no longer be the normal ones.
    set.image = smallImage(117);
    auto d = open(dialog, &set);
    QWidget *w = d->findChild<QWidget *>(QString::fromLatin1(widget));
    QVERIFY2(w, widget.constData());
    if (decimals < 0) {
        auto *s = qobject_cast<QSpinBox *>(w);
        QVERIFY(s);
        QCOMPARE(s->minimum(), int(minimum));
        QCOMPARE(s->maximum(), int(maximum));
        QCOMPARE(s->singleStep(), 1);
    } else {
        auto *s = qobject_cast<QDoubleSpinBox *>(w);
        QVERIFY(s);
        QCOMPARE(s->decimals(), decimals);
        // Bounds such as 327.67 have no exact binary form, so they are compared with near() and
        // not for equality.
        QVERIFY(near(s->minimum(), minimum));
        QVERIFY(near(s->maximum(), maximum));
    }
}

// On stands for weapon type 1 alone. Off covers the rest, so choosing it has to write a number
// only when the stored one was 1, and that number is 0.
void TestOptionsSmall::vrSensorModeOnStoresOneOffKeepsAnother_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("choose"); // "", "VROn" or "VROff"
    QTest::addColumn<bool>("ok");
    // The state right after opening, before the choice is made: the row that switches 1 to Off
    // therefore still expects On here.
    QTest::addColumn<bool>("shownOn");
    QTest::addColumn<int>("after");

    QTest::newRow("1: On, OK stores 1") << 1 << "" << true << true << 1;
    // Off stands for every weapon type but 1 and keeps it.
    QTest::newRow("2: Off, OK keeps 2") << 2 << "" << true << false << 2;
    QTest::newRow("255: Off, OK keeps 255") << 255 << "" << true << false << 255;
    QTest::newRow("0: Off, OK keeps 0") << 0 << "" << true << false << 0;
    QTest::newRow("1 switched Off: 0") << 1 << "VROff" << true << true << 0;
    QTest::newRow("2 switched On: 1") << 2 << "VROn" << true << false << 1;
    QTest::newRow("2 switched On, then Cancel") << 2 << "VROn" << false << false << 2;
}

void TestOptionsSmall::vrSensorModeOnStoresOneOffKeepsAnother()
{
    QFETCH(int, stored);
    QFETCH(QString, choose);
    QFETCH(bool, ok);
    QFETCH(bool, shownOn);
    QFETCH(int, after);

    PParam set;
    set.image = smallImage(117);
    set.image.Params.W_type = quint8(stored);
    TPrmData expected = set.image;
    OptionsVrSensor dialog(&set, nullptr);
    QCOMPARE(dialog.findChild<QRadioButton *>("VROn")->isChecked(), shownOn);
    QCOMPARE(dialog.findChild<QRadioButton *>("VROff")->isChecked(), !shownOn);
    // An empty choice leaves both buttons alone, which tests that OK by itself does not turn a 2
    // or a 255 into 0.
    if (!choose.isEmpty())
        dialog.findChild<QRadioButton *>(choose)->click();
    // Goes through the real buttons, so their connection to accept and reject is tested along with
    // the stored value.
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    expected.Params.W_type = quint8(after);
    QCOMPARE(differences(expected, set.image), QStringList());

    // The shot/shock detection options then show that weapon type, as it is beyond their box.
    OptionsShotShockDetection shots(&set, nullptr);
    // A second dialog opened on the same set must see what the first one left there, for example 0
    // after 1 was switched Off, or still 2 after Cancel.
    QCOMPARE(shots.findChild<QSpinBox *>("W_type")->value(), after);
}

void TestOptionsSmall::programTypeRows_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("hidden");

    // Each hidden field counts twice, as label and as editor, because the test looks at every
    // named widget. A row that loses its editor but keeps its label would fail.
    const QStringList swaying = {"T1aaLabel", "T1aa", "DUS_pLabel", "DUS_p", "toffLabel", "toff"};
    for (int type : kTypes) {
        QTest::addRow("swaying %d", type) << QByteArray("OptionsRollingCompensation") << type
                                          << (type == 117 ? QStringList() : swaying);
        // The other four dialogs expect nothing hidden for any of these types, so a row that
        // vanishes by mistake is caught there too.
        for (const QByteArray &d : kDialogs) {
            if (d != "OptionsRollingCompensation")
                QTest::addRow("%s %d", d.constData(), type) << d << type << QStringList();
        }
    }
}

void TestOptionsSmall::programTypeRows()
{
    QFETCH(QByteArray, dialog);
    QFETCH(int, type);
    QFETCH(QStringList, hidden);

    PParam set;
    set.image = smallImage(quint8(type));
    auto d = open(dialog, &set);
    d->show();
    // isVisible() is false for every child until the window itself is shown, so without this step
    // each widget would count as hidden.
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QStringList shownNot;
    for (QWidget *w : d->findChildren<QWidget *>()) {
        // Skips unnamed widgets and Qt's own helpers, such as the line edit inside a spin box,
        // whose names begin with qt_.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (!w->isVisible())
            shownNot << w->objectName();
    }
    // findChildren() returns widgets in object tree order, not in the table's order, so both lists
    // are sorted before the comparison.
    shownNot.sort();
    hidden.sort();
    QCOMPARE(shownNot, hidden);
}

void TestOptionsSmall::formNamesAndTexts_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("texts"); // objectName=text of labels, group boxes and buttons

    QTest::newRow("magnetic disturbance")
        << QByteArray("OptionsMagneticDisturbance") << "Magnetic disturbance options"
        << QStringList{"Mag_abs_cutLabel=Magnetic disturbance threshold (nT)",
                       "dI_cut_label=Relative inclination threshold",
                       "Td_cutLabel=Time constants of gyro BP filter (s)", "DUS_cut1Label=Gyro thresholds (deg/s)",
                       "Tm_cut_1Label=Filter time constants for correction cutting",
                       "M_cutLabel=Correction cutting threshold (nT)"};
    QTest::newRow("multimodes")
        << QByteArray("OptionsMultimodes") << "Multimodes options"
        << QStringList{"T_fLabel=Multimode filter time constant (s)", "ksiLabel=Multimode filter damping coefficient",
                       "Multi_ModesLabel=Switching of multimodes",
                       "t_delay_faLabel=Time delay (readiness to awake) (step)",
                       "t_delay_asLabel=Time delay (awake to sleep) (step)",
                       "t_delay_afLabel=Time delay (awake to full) (step)",
                       "T_limit_swLabel=Pitch thresholds (awake to readiness) (deg)",
                       "G_limitswLabel=Roll threshold (awake to readiness) (deg)", "koef_otklLabel=Scale factor",
                       "T_limit_sleepswLabel=Pitch threshold (awake to sleep) (deg)",
                       "G_limit_sleepswLabel=Roll threshold (awake to sleep) (deg)",
                       "delta_UaksYLabel=Accelerometer threshold (from sleep) (code)",
                       "time_averageLabel=Averaging time (step)",
                       "D_aksLabel=Accelerometers noise dispersion (m/s^2)^4"};
    QTest::newRow("swaying compensation")
        << QByteArray("OptionsRollingCompensation") << "Swaying compensation options"
        << QStringList{"roTitle=Device mounting lever (m)", "ro_0Label=Right", "ro_1Label=Forward", "ro_2Label=Up",
                       "T1aaLabel=Time constant of HP filter (s)",
                       "DUS_pLabel=Gyros threshold for acceleration compensation (deg/s)",
                       "toffLabel=Time delay of acceleration compensation switch-off (s)"};
    QTest::newRow("shot/shock detection")
        << QByteArray("OptionsShotShockDetection") << "Shot/shock detection options"
        << QStringList{"shot=Shot", "shock=Shock", "Shot_detectLabel=Type of shot detection",
                       "W_typeLabel=Weapon type", "Acc_limLabel=Accelerometers thresholds (g)",
                       "DUS_limLabel=Gyros threshold (deg/s)", "shot_lock_timeLabel=Shot lock time (ms)",
                       "dDUS_limLabel=Angular acceleration threshold (deg/s^2)",
                       "dMag_limLabel=Mag. field increment threshold (nT)",
                       "dMag2_limLabel=Mag. field 2nd increment threshold (nT)",
                       "lblShockCountMax=Shock count max"};
    QTest::newRow("VR sensor")
        << QByteArray("OptionsVrSensor") << "VR sensor options"
        << QStringList{"gbOptionsVrSensor=", "BIffTitle=Orientation data filter passband", "BIffLabel=BIff (Hz)",
                       "gbVrSensorMode=VR sensor mode", "VROn=On", "VROff=Off",
                       "DUS_cut1Label=Gyro thresholds (deg/s)"};
}

void TestOptionsSmall::formNamesAndTexts()
{
    QFETCH(QByteArray, dialog);
    QFETCH(QString, title);
    QFETCH(QStringList, texts);

    PParam set;
    set.image = smallImage(117);
    auto d = open(dialog, &set);
    QCOMPARE(d->windowTitle(), title);
    // The mask picks out just three hints and expects two of them: a title and a close button, but
    // no minimise or maximise button. Other window flags are ignored.
    QCOMPARE(d->windowFlags() & (Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint),
             Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    for (const QString &t : texts) {
        const QString name = t.section('=', 0, 0);
        // Takes everything after the first equals sign, so a text that contains one itself stays
        // whole.
        const QString text = t.section('=', 1);
        QWidget *w = d->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        if (auto *l = qobject_cast<QLabel *>(w)) {
            QCOMPARE(l->text(), text);
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            QCOMPARE(g->title(), text);
        } else {
            // QAbstractButton covers push buttons and radio buttons alike. A listed widget of
            // another kind gives null here and fails with its name.
            auto *b = qobject_cast<QAbstractButton *>(w);
            QVERIFY2(b, qPrintable(name));
            QCOMPARE(b->text(), text);
        }
    }
    // The labels in front of their rows stand right-aligned and vertically centred (the centred
    // caption over the VR sensor's gyro thresholds excepted).
    for (QLabel *l : d->findChildren<QLabel *>()) {
        // The loop visits every named label in the form, not just those listed in the table, so a
        // new label must be aligned the same way or be excepted here.
        if (l->objectName().isEmpty() || (dialog == "OptionsVrSensor" && l->objectName() == "DUS_cut1Label"))
            continue;
        QCOMPARE(l->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    }
}

void TestOptionsSmall::slotsInOrder_data()
{
    QTest::addColumn<QByteArray>("dialog");
    // Signatures as the meta-object reports them, in the order in which the class declares its
    // slots.
    QTest::addColumn<QByteArrayList>("slotNames");
    QTest::newRow("magnetic disturbance") << QByteArray("OptionsMagneticDisturbance")
                                          << QByteArrayList{"getOptions()", "setAvailabilities()", "setOptions()"};
    QTest::newRow("multimodes") << QByteArray("OptionsMultimodes") << QByteArrayList{"getOptions()", "setOptions()"};
    QTest::newRow("swaying compensation") << QByteArray("OptionsRollingCompensation")
                                          << QByteArrayList{"getOptions()", "setAvailabilities()", "setOptions()"};
    QTest::newRow("shot/shock detection") << QByteArray("OptionsShotShockDetection")
                                          << QByteArrayList{"getOptions()", "setOptions()"};
    QTest::newRow("VR sensor") << QByteArray("OptionsVrSensor") << QByteArrayList{"getOptions()", "setOptions()"};
}

void TestOptionsSmall::slotsInOrder()
{
    QFETCH(QByteArray, dialog);
    QFETCH(QByteArrayList, slotNames);
    PParam set;
    set.image = smallImage(117);
    auto d = open(dialog, &set);
    const QMetaObject *mo = d->metaObject();
    QByteArrayList own;
    // Starting at methodOffset() leaves out what QDialog and its bases bring along, so only the
    // dialog's own methods are looked at.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        QCOMPARE(m.access(), QMetaMethod::Private);
        // A signal or an invokable method added to a dialog also appears in this range and fails
        // here, before the lists are compared.
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        own << m.methodSignature();
    }
    // Compares names, count and order at once, so adding, renaming or moving a slot means updating
    // the table too.
    QCOMPARE(own, slotNames);
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// moc output, required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestOptionsSmall)
#include "tst_optionssmall.moc"
