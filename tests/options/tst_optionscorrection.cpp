// "Correction options": what its six tabs show and OK stores for each field (the type value 5, the
// inverted estimation check box, floats in integer boxes, the INS-time pair, the heading
// correction and its check box), the tabs and widgets each program type shows while every field
// is still written, the bounds of the boxes against their fields, and the form itself.

#include "optionsfixture.h"

#include "options/optionscorrection.h"
#include "options/optionsmagneticdisturbance.h"
#include "options/optionsvrsensor.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include <cmath>

using namespace optionstest;

// Runs OptionsCorrection against parameter images held in a PParam and checks two ends: what the
// widgets show and which bytes of the image change. The usual path builds an image with
// correctionImage, alters it with apply, opens the dialog, reads or edits widgets, accepts or
// rejects, and compares with an expected copy through differences. The copy must be taken before
// accept(), because the dialog writes into the same image. Qt Test runs the slots one by one, and
// each builds its own PParam, so no state passes between them.
class TestOptionsCorrection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init by its name before the test functions, for the rows of a data-driven one
    // too. A slot called X_data supplies the rows of X, so both names must change together.
    void init();
    void okOnAConsistentImageChangesNoByte_data();
    void okOnAConsistentImageChangesNoByte();
    void cancelAndCloseChangeNothing_data();
    void cancelAndCloseChangeNothing();
    void storedValuesShownAndStoredBack_data();
    void storedValuesShownAndStoredBack();
    void enteredValueStored_data();
    void enteredValueStored();
    // Has no _data partner, so it runs once and sets up its own values.
    void headingCorrectionTypeRulesUseMags();
    void choiceStoresWhatItCarries_data();
    void choiceStoresWhatItCarries();
    void programTypeShows_data();
    void programTypeShows();
    void everyTabKept_data();
    void everyTabKept();
    void openingTwiceShowsTheSame();
    void sharedFieldsFollowTheDialogAcceptedLast();
    void formTextsAndFocusOrder();
};

namespace {

// Program types for the test of an untouched OK. programTypeShows_data and everyTabKept_data spell
// out the same seven values, so a new type has to be added in all three places.
constexpr int kTypes[] = {117, 60, 96, 215, 222, 226, 5};

// Every field of the dialog holds a value its widget shows exactly (the INS-time pair and
// Use_mags consistent with what the widgets show); every other byte a pattern.
TPrmData correctionImage(quint8 programType)
{
    // The order matters: the pattern is laid down first, and the program type and the table values
    // then overwrite their own bytes. Filling afterwards would destroy them. The pattern is there
    // so that a stray write beside a field shows up in differences.
    TPrmData image;
    fillPattern(image);
    image.ProgramType = programType;
    // Values are in the unit of the stored field, not of the widget: STD_Vh 255 appears as 2.55
    // and Sa 255 as 0.0255. The element is 0 for plain fields and counts 0 to 2 for ro_tp. The
    // INS-time pair is 600 and 255 because the smaller field stops at 255 when the time is larger.
    const struct { const char *field; int element; double value; } values[] = {
        // Horizon and azimuth correction.
        {"cor_G", 0, 3}, {"cor_A", 0, 4}, {"A_abs", 0, 1}, {"kG", 0, 0.5}, {"kGi", 0, -0.25}, {"Ta_cut_1", 0, 1.5},
        {"Ta_cut_2", 0, -2.125}, {"A_cut", 0, 0.0625}, {"wcG_max", 0, 0.001}, {"wcG_max_gain", 0, 200},
        {"kA", 0, 500.5}, {"kAi", 0, -999.75}, {"Tm_cut_1", 0, 0.125}, {"Tm_cut_2", 0, -2.0625}, {"M_cut", 0, 50000},
        {"wcA_max", 0, 0.5}, {"wcA_max_gain", 0, 7}, {"Mag_abs_cut", 0, 1234}, {"dI_cut", 0, 290},
        {"Td_cut_HP", 0, 12.5}, {"Td_cut_LP", 0, 0.75}, {"DUS_cut1", 0, 3.25}, {"DUS_cut2", 0, 40.5},
        // Kalman filter.
        {"STDw", 0, 0.5}, {"Sw", 0, 0.0125}, {"STDa", 0, 0.25}, {"Sa", 0, 255}, {"STDk", 0, 1.5},
        {"Alpha_K_est", 0, 1}, {"Alpha_K_init", 0, 255}, {"Sw_alpha", 0, 29}, {"STD_fi_la", 0, 65535},
        {"STD_Vh", 0, 255}, {"STD_h", 0, 100}, {"STD_Vv", 0, 1}, {"STD_fi_la_rtk", 0, 2}, {"STD_Vh_rtk", 0, 65535},
        {"STD_h_rtk", 0, 3}, {"STD_Vv_rtk", 0, 1234}, {"k_Sigma_coord", 0, 3}, {"k_Sigma_V", 0, 4},
        {"k_Sigma_Ku", 0, 5}, {"k_Sigma_Ku2A", 0, 255}, {"k_Sigma_coord_rtk", 0, 40000}, {"k_Sigma_V_rtk", 0, 5},
        {"k_Sigma_Ku_rtk", 0, 6}, {"k_Sigma_Ku2A_rtk", 0, 65535}, {"kR_coord", 0, 1}, {"kR_V", 0, 2},
        {"kR_Ku", 0, 3}, {"STD_fi_la_init", 0, 255}, {"STD_Vh_init", 0, 1}, {"Sw_init", 0, 100},
        {"Sa_init", 0, 255},
        // Settings.
        {"MultiType", 0, 2}, {"Fadc", 0, 100}, {"BIff", 0, 150}, {"TdLP", 0, 1.25}, {"DUS_LP_cut", 0, 99.5},
        {"hk_ext", 0, 255}, {"Dovrel1_data", 0, 2}, {"t_INS_max_new", 0, 600}, {"t_INS_max", 0, 255},
        {"Use_mags", 0, 0}, {"KF_H_meas", 0, 4}, {"Vh_cut", 0, 255}, {"ZUPT", 0, 1}, {"Vh_zupt", 0, 1},
        {"Vv_zupt", 0, 255}, {"Tv_zupt", 0, 100}, {"Stop_on_failure", 0, 1}, {"ms_pos_corr", 0, 0},
        {"catapult_start", 0, 1}, {"A_catapult_cut", 0, 255},
        // Estimator.
        {"Estimator", 0, 1}, {"A_cut_dr_est", 0, 0.5}, {"M_cut_dr_est", 0, -99999.5}, {"gainA", 0, 1.25},
        {"gainG", 0, -1000}, {"T_begin_est", 0, 12}, {"T_est", 0, 1000}, {"T_Wdr", 0, 1000}, {"dt_GE", 0, 65535},
        {"dK_id_GE", 0, 999.75},
        // Heave calculation.
        {"fh_HP", 0, 250}, {"fh_LP", 0, 2550}, {"ro_tp", 0, -250}, {"ro_tp", 1, 10000}, {"ro_tp", 2, -10000},
        {"Power_fft_min", 0, 0}, {"Power_fft_HSS", 0, 10}, {"F_fft", 0, 255}, {"Hs_wave", 0, 1}, {"HSS_res", 0, 0},
    };
    // A field added to the dialog needs a row in the table above; otherwise it holds pattern
    // bytes, which its widget may be unable to show exactly.
    for (const auto &v : values)
        setField(image, v.field, v.element, v.value);
    return image;
}

// "field=value" or "field[i]=value" entries separated by ";".
void apply(TPrmData &image, const QString &edits)
{
    // Three captures: the name, an optional one-digit index, and the rest as the value.
    // "ro_tp[1]=12000" gives "ro_tp", "1" and "12000"; "kG=12.5" leaves the index empty, and
    // toInt() of an empty text is 0, the element used for plain fields.
    static const QRegularExpression entry(QStringLiteral("^(\\w+)(?:\\[(\\d)\\])?=(.+)$"));
    // Empty parts are skipped, so an empty text leaves the image as it is. The data tables rely on
    // this: an empty "after" column means that OK changes nothing.
    for (const QString &e : edits.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = entry.match(e.trimmed());
        // On a malformed entry the macro records the failure and returns from this helper, not
        // from the test that called it. The test goes on with the entries applied so far but is
        // already marked as failed.
        QVERIFY2(m.hasMatch(), qPrintable(e));
        // The temporary byte array from toLatin1() lives until the end of this statement, so the
        // name pointer is valid throughout the setField call.
        setField(image, m.captured(1).toLatin1().constData(), m.captured(2).toInt(), m.captured(3).toDouble());
    }
}

bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// Searches the whole tree below the dialog and accepts widgets of whatever class, so one helper
// serves boxes, buttons, labels and tab pages. Gives null when the name is not found.
QWidget *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<QWidget *>(QLatin1StringView(name));
}

} // namespace

// Qt Test drops these patterns when a test function ends, so they are set here again instead of
// once for the whole run. A warning that matches turns into a test failure even if the test's own
// checks pass.
void TestOptionsCorrection::init()
{
    // The dialog warns about every table row that found no widget or field.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("not bound")));
}

void TestOptionsCorrection::okOnAConsistentImageChangesNoByte_data()
{
    QTest::addColumn<int>("type");
    for (int type : kTypes)
        QTest::addRow("type %d", type) << type;
}

void TestOptionsCorrection::okOnAConsistentImageChangesNoByte()
{
    QFETCH(int, type);
    PParam set;
    set.image = correctionImage(quint8(type));
    // Copied before the dialog exists, so a write made during construction would count as a
    // difference as well.
    const TPrmData before = set.image;
    // The spy also stands before the dialog, so it counts a changed() sent while the dialog opens.
    // The final count of 0 therefore says that an OK without edits does not announce a change.
    QSignalSpy changed(&set, &PParam::changed);
    OptionsCorrection dialog(&set, nullptr);
    // Clicks the real button, which also tests its connection to accept(). The later tests call
    // accept() directly.
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(differences(before, set.image), QStringList());
    QCOMPARE(changed.count(), 0);
}

void TestOptionsCorrection::cancelAndCloseChangeNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("close");
    QTest::newRow("Cancel") << 117 << false;
    QTest::newRow("close button") << 117 << true;
    QTest::newRow("Cancel in type 96") << 96 << false;
}

void TestOptionsCorrection::cancelAndCloseChangeNothing()
{
    QFETCH(int, type);
    QFETCH(bool, close);
    PParam set;
    // Type 96 has the Settings tab alone, so its row also covers edits to widgets on pages that
    // are not in the tab widget; findChildren still reaches them.
    set.image = correctionImage(quint8(type));
    // Values OK would normalise, so that any write would show.
    apply(set.image, QStringLiteral("cor_G=5;kG=12.5;STDw=-2000;T_begin_est=12.9;KF_H_meas=0"));
    const TPrmData before = set.image;
    OptionsCorrection dialog(&set, nullptr);
    dialog.show();
    // QDialog turns a close request into reject() while it is visible, so the dialog has to be on
    // screen before close() is called below.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A box at its minimum goes to its maximum and any other box to its minimum, so each box with
    // a real range ends on a new value.
    for (QSpinBox *s : dialog.findChildren<QSpinBox *>())
        s->setValue(s->value() == s->minimum() ? s->maximum() : s->minimum());
    for (QDoubleSpinBox *s : dialog.findChildren<QDoubleSpinBox *>())
        s->setValue(s->value() == s->minimum() ? s->maximum() : s->minimum());
    for (QComboBox *c : dialog.findChildren<QComboBox *>())
        c->setCurrentIndex(c->count() - 1);
    // Done after the combo boxes: a change of the heading correction type sets the Use_mags box by
    // itself and could undo a toggle made earlier.
    for (QCheckBox *c : dialog.findChildren<QCheckBox *>())
        c->setChecked(!c->isChecked());
    // One button from each of the four groups; checking it releases the others of its group. The
    // cor_G of 5 set above shows "Constant" and the estimator on, so cor_GOFK and EstimatorOff are
    // real changes.
    for (const char *name : {"cor_GOFK", "cor_AMixed", "A_absHorizon", "EstimatorOff"})
        dialog.findChild<QRadioButton *>(name)->setChecked(true);
    if (close)
        dialog.close();
    else
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(differences(before, set.image), QStringList());
}

void TestOptionsCorrection::storedValuesShownAndStoredBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("stored"); // fields set in the consistent image
    QTest::addColumn<QString>("shown");  // widget=value (true/false for buttons)
    QTest::addColumn<QString>("after");  // fields OK stores; every other byte stays

    // The last argument is applied over an image that already has the stored values. Repeating a
    // stored value, as in "cor_G=1", therefore expects the same bytes as an empty text; a
    // different value would mean that OK rewrites the field.
    const auto row = [](const char *name, int type, const char *stored, const char *shown, const char *after) {
        QTest::newRow(name) << type << QString::fromLatin1(stored) << QString::fromLatin1(shown)
                            << QString::fromLatin1(after);
    };
    // Correction types and the estimator. A 5 shows "Constant" with the estimator on, and stays 5
    // (and the estimator byte as it is) while neither group is touched.
    row("cor_G 5", 117, "cor_G=5;Estimator=0", "cor_GConstant=true;EstimatorOn=true;EstimatorOff=false", "");
    // The estimator byte is 3, which alone would show "Off". The type value 5 overrides it, so
    // "On" is checked while the 3 stays stored.
    row("cor_A 5", 117, "cor_A=5;Estimator=3", "cor_AConstant=true;EstimatorOn=true", "");
    // Type 215 has no correction or estimator tab, yet the widgets of those pages are filled by
    // the same rule.
    row("cor_G 5 in type 215", 215, "cor_G=5;Estimator=0", "cor_GConstant=true;EstimatorOn=true", "");
    // None of the five buttons stands for 7, so the whole group stays unchecked, and OK must not
    // take that as a choice.
    row("cor_A 7", 117, "cor_A=7",
        "cor_AProportional=false;cor_AConstant=false;cor_AMixed=false;cor_API=false;cor_AOFK=false", "");
    // 13 is 8 + 4 + 1 and contains both bits of 5 (4 + 1). The row fails if 5 is recognised by a
    // bit mask instead of by the whole value.
    row("cor_G 13 (bit 2 of 5 but not 5)", 117, "cor_G=13", "cor_GConstant=false;cor_GProportional=false", "");
    // The same button as for 5, but here the estimator buttons follow their own byte: 0 shows
    // "Off". "Constant" by itself does not imply the estimator.
    row("cor_G 1", 117, "cor_G=1;Estimator=0", "cor_GConstant=true;EstimatorOff=true", "cor_G=1;Estimator=0");
    row("A_abs 2: no button, kept", 117, "A_abs=2", "A_absHorizon=false;A_absAbsolute=false", "");
    row("A_abs 0", 117, "A_abs=0", "A_absHorizon=true;A_absAbsolute=false", "A_abs=0");
    // "On" stands for exactly 1 in the byte. Other values show "Off" and are kept until the user
    // chooses.
    row("Estimator 2: Off, kept", 117, "Estimator=2", "EstimatorOff=true;EstimatorOn=false", "");
    // Floats, fixed point and integers; a value beyond its box is shown as it is (the box widened)
    // and kept.
    row("kG 12.5, beyond the box: shown as it is, kept", 117, "kG=12.5", "kG=12.5", "");
    // Shown rounded to the box's decimals, every digit kept.
    row("kG 0.123456", 117, "kG=0.123456", "kG=0.1235", "");
    row("kG 4.12270737", 96, "kG=4.12270737", "kG=4.1227", "");
    // This box rounds: 1234.6 is shown as 1235. Compare T_begin_est below, where the fraction is
    // cut off.
    row("Mag_abs_cut 1234.6", 117, "Mag_abs_cut=1234.6", "Mag_abs_cut=1235", "");
    row("Td_cut_HP 150", 117, "Td_cut_HP=150", "Td_cut_HP=150", "");
    // The box shows thousandths, so 65535, the largest 16-bit value, reads 65.535. It lies beyond
    // the box's own range and must come back unchanged.
    row("dI_cut 65535", 117, "dI_cut=65535", "dI_cut=65.535", "");
    row("dI_cut 290", 117, "dI_cut=290", "dI_cut=0.29", "dI_cut=290");
    // The scale differs from field to field: 255 reads 2.55 here, 0.0255 for Sa and 25.5 for
    // Alpha_K_init. A wrong factor in the dialog shows up in the "shown" column.
    row("STD_Vh 255", 117, "STD_Vh=255", "STD_Vh_DSB=2.55", "STD_Vh=255");
    row("STD_Vh 29", 117, "STD_Vh=29", "STD_Vh_DSB=0.29", "STD_Vh=29");
    row("Sa 255", 117, "Sa=255", "Sa_SB=0.0255", "Sa=255");
    row("STD_Vh_rtk 65535", 117, "STD_Vh_rtk=65535", "STD_Vh_RTK_DSB=65.535", "STD_Vh_rtk=65535");
    // 40000 is above 32767, so the row fails if the field is read as a signed 16-bit number, which
    // would give -25536.
    row("k_Sigma_coord_rtk 40000", 117, "k_Sigma_coord_rtk=40000", "k_Sigma_coord_RTK_SB=40000",
        "k_Sigma_coord_rtk=40000");
    row("STDw -2000", 117, "STDw=-2000", "STDw=-2000", "");
    // The box is inverted: checked means 0. Any other value leaves it unchecked, and a 7 is not
    // turned into 1 while the box is untouched.
    row("Alpha_K_est 0", 117, "Alpha_K_est=0", "Alpha_K_est_Chb=true", "Alpha_K_est=0");
    row("Alpha_K_est 7", 117, "Alpha_K_est=7", "Alpha_K_est_Chb=false", "");
    // Integer boxes over float fields cut towards zero: 12.9 shows 12, -3.5 shows -3 and -0.9
    // shows 0. The stored fraction survives an OK without edits.
    row("T_begin_est 12.9", 117, "T_begin_est=12.9", "T_begin_est=12", "");
    row("T_begin_est -3.5", 117, "T_begin_est=-3.5", "T_begin_est=-3", "");
    row("T_est -0.9", 117, "T_est=-0.9", "T_est=0", "");
    row("T_est 5000", 117, "T_est=5000", "T_est=5000", "");
    // ro_tp is signed and shown divided by 100, so -250 reads -2.5. The rows below take it past
    // the range of the box and down to -32768, the lowest signed 16-bit value, which reads
    // -327.68.
    row("ro_tp -250", 117, "ro_tp[0]=-250", "targetPosRightSB=-2.5", "ro_tp[0]=-250");
    row("ro_tp 12000", 117, "ro_tp[1]=12000", "targetPosForwardSB=120", "");
    row("ro_tp -32768", 60, "ro_tp[2]=-32768", "targetPosUpSB=-327.68", "");
    row("F_fft 255", 117, "F_fft=255", "F_fft_SB=2.55", "F_fft=255");
    row("fh_HP 255", 117, "fh_HP=255", "fh_HP_SB=2.55", "");
    row("Alpha_K_init 255", 117, "Alpha_K_init=255", "Alpha_K_init_DSB=25.5", "Alpha_K_init=255");
    row("Sa_init 255", 117, "Sa_init=255", "Sa_init_SB=0.0255", "Sa_init=255");
    // Type 96 hides this box, but it is still filled from the field, so its value can be checked
    // and OK leaves 255 in place.
    row("BIff 255, hidden", 96, "BIff=255", "BIff=2.55", "BIff=255");
    row("dt_GE 65535", 117, "dt_GE=65535", "dt_GE=655.35", "dt_GE=65535");
    row("M_cut_dr_est 2e5", 117, "M_cut_dr_est=200000", "M_cut_dr_est=200000", "");
    // The value is too small for the box's decimals and shows as 0. OK must not store that 0 over
    // it.
    row("gainA 0.00004", 117, "gainA=0.00004", "gainA=0", "");
    // Combos.
    // Codes without an item: an extra last item naming them, kept.
    row("Dovrel1_data 3", 117, "Dovrel1_data=3", "Dovrel1_data_CB=3", "");
    row("ZUPT 2", 226, "ZUPT=2", "Zupt_CB=2", "");
    // "Magnetometers" checks the disabled box; the stored flag stays while the type is left alone.
    row("KF_H_meas 0 with Use_mags 0", 117, "KF_H_meas=0;Use_mags=0", "headingCorrectionType_CB=0;Use_mags_ChB=true",
        "");
    // The list has five items, 0 to 4. A stored 9 gets the extra item at index 5, so the index
    // shown is not the code; storing the index would turn 9 into 5.
    row("KF_H_meas 9 with Use_mags 0", 96, "KF_H_meas=9;Use_mags=0", "headingCorrectionType_CB=5;Use_mags_ChB=false",
        "");
    row("KF_H_meas 2 with Use_mags 0", 117, "KF_H_meas=2;Use_mags=0", "headingCorrectionType_CB=2;Use_mags_ChB=false",
        "");
    // The consistent image has heading type 4, so the box follows the flag. A nonzero flag shows
    // checked and stays 7 instead of becoming 1.
    row("Use_mags 7", 117, "Use_mags=7", "Use_mags_ChB=true", "");
    // Check boxes: a set flag keeps its value.
    row("HSS_res 7", 117, "HSS_res=7", "heaveHighResolution_ChB=true", "");
    row("hidden Stop_on_failure 200", 226, "Stop_on_failure=200", "stopOnFailure_ChB=true", "");
    // The INS-time pair: both fields stay while the box shows the time they give.
    row("INS time 0 and 40", 117, "t_INS_max_new=0;t_INS_max=40", "T_Ins_Max_SB=40", "");
    row("INS time 600", 226, "t_INS_max_new=600;t_INS_max=3", "T_Ins_Max_SB=600", "");
    row("INS time 255", 117, "t_INS_max_new=255;t_INS_max=255", "T_Ins_Max_SB=255", "");
    row("INS time both 0, below the box: shown, kept", 117, "t_INS_max_new=0;t_INS_max=0", "T_Ins_Max_SB=0", "");
    // t_INS_max stays 0 although an entered time of this size would store 255 there. The pair is
    // left alone as long as the time shown is not changed.
    row("INS time 65535", 96, "t_INS_max_new=65535;t_INS_max=0", "T_Ins_Max_SB=65535", "");
}

void TestOptionsCorrection::storedValuesShownAndStoredBack()
{
    QFETCH(int, type);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, after);

    PParam set;
    set.image = correctionImage(quint8(type));
    apply(set.image, stored);
    // Starts from the image with the stored values in it, so bytes that "after" does not name are
    // expected to keep those values.
    TPrmData expected = set.image;
    apply(expected, after);

    OptionsCorrection dialog(&set, nullptr);
    // Read before accept(), so these are the values the dialog shows on opening.
    const QVariantMap values = shownValues(&dialog);
    for (const QString &s : shown.split(QLatin1Char(';'))) {
        const QString name = s.section('=', 0, 0);
        const QString want = s.section('=', 1);
        const QVariant value = values.value(name);
        QVERIFY2(value.isValid(), qPrintable(name));
        // Buttons report a bool and are compared as such; spin boxes report numbers and combo
        // boxes their index, both compared through near.
        if (value.typeId() == QMetaType::Bool)
            QCOMPARE(value.toBool(), want == QLatin1String("true"));
        else
            QVERIFY2(near(value.toDouble(), want.toDouble()), qPrintable(name + QLatin1String(": ") + value.toString()));
    }
    dialog.accept();
    QCOMPARE(differences(expected, set.image), QStringList());
}

void TestOptionsCorrection::enteredValueStored_data()
{
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<double>("entered");
    QTest::addColumn<QString>("after");

    QTest::newRow("Power_fft_HSS 20") << QByteArray("Power_fft_HSS_SB") << 20.0 << "Power_fft_HSS=20";
    QTest::newRow("STD_Vh 2.55") << QByteArray("STD_Vh_DSB") << 2.55 << "STD_Vh=255";
    // Guards the conversion back to an integer: 0.29 * 100 is slightly below 29 in double
    // arithmetic, so cutting the fraction would store 28. The 2.55 and 0.57 rows have the same
    // edge.
    QTest::newRow("STD_Vh 0.29") << QByteArray("STD_Vh_DSB") << 0.29 << "STD_Vh=29";
    QTest::newRow("Vh_zupt 0.57") << QByteArray("Vh_zupt_DSB") << 0.57 << "Vh_zupt=57";
    QTest::newRow("BIff 2.55") << QByteArray("BIff") << 2.55 << "BIff=255";
    QTest::newRow("BIff 10 stops at 2.55") << QByteArray("BIff") << 10.0 << "BIff=255";
    // 2.56 would be 256, one more than a byte holds, and would wrap to 0. The box stops at 2.55,
    // so 255 is stored.
    QTest::newRow("BIff 2.56 stops at 2.55") << QByteArray("BIff") << 2.56 << "BIff=255";
    QTest::newRow("dt_GE 655.35") << QByteArray("dt_GE") << 655.35 << "dt_GE=65535";
    // The same limit for a 16-bit field: 655.35 is 65535, and setValue() brings a larger entry
    // down to it.
    QTest::newRow("dt_GE 1000 stops at 655.35") << QByteArray("dt_GE") << 1000.0 << "dt_GE=65535";
    QTest::newRow("dt_GE 12.34") << QByteArray("dt_GE") << 12.34 << "dt_GE=1234";
    QTest::newRow("ro_tp -1.5 m") << QByteArray("targetPosUpSB") << -1.5 << "ro_tp[2]=-150";
    QTest::newRow("hk_ext 0.001") << QByteArray("Hk_ext") << 0.001 << "hk_ext=1";
    QTest::newRow("T_begin_est 999") << QByteArray("T_begin_est") << 999.0 << "T_begin_est=999";
    // The first time that the smaller field cannot hold: t_INS_max_new takes 256 while t_INS_max
    // stops at 255. Up to 255 both fields get the same number, as the next row shows for 1.
    QTest::newRow("INS time 256") << QByteArray("T_Ins_Max_SB") << 256.0 << "t_INS_max_new=256;t_INS_max=255";
    QTest::newRow("INS time 0 stops at 1") << QByteArray("T_Ins_Max_SB") << 0.0 << "t_INS_max_new=1;t_INS_max=1";
    QTest::newRow("Sw_alpha 1.23") << QByteArray("Sw_alpha_DSB") << 1.23 << "Sw_alpha=123";
    QTest::newRow("A_catapult_cut 2.5") << QByteArray("A_catapult_cut_DSB") << 2.5 << "A_catapult_cut=25";
}

void TestOptionsCorrection::enteredValueStored()
{
    QFETCH(QByteArray, widget);
    QFETCH(double, entered);
    QFETCH(QString, after);

    PParam set;
    set.image = correctionImage(117);
    TPrmData expected = set.image;
    apply(expected, after);
    OptionsCorrection dialog(&set, nullptr);
    QWidget *w = child(&dialog, widget.constData());
    QVERIFY2(w, widget.constData());
    // Rows may name integer or double spin boxes only, since whatever is not a QSpinBox is cast to
    // QDoubleSpinBox without a check. Rows for integer boxes need whole numbers because the
    // fraction is cut off here.
    if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(int(entered));
    else
        static_cast<QDoubleSpinBox *>(w)->setValue(entered);
    dialog.accept();
    QCOMPARE(differences(expected, set.image), QStringList());
}

void TestOptionsCorrection::headingCorrectionTypeRulesUseMags()
{
    PParam set;
    set.image = correctionImage(117);
    // The two fields disagree on purpose: type 0 is "Magnetometers", which shows the box checked,
    // while the stored flag is 0. The test can then tell the rule of the type from the value that
    // was read.
    set.image.Params.KF_H_meas = 0;
    set.image.Params.Use_mags = 0;
    OptionsCorrection dialog(&set, nullptr);
    auto *type = dialog.findChild<QComboBox *>("headingCorrectionType_CB");
    auto *mags = dialog.findChild<QCheckBox *>("Use_mags_ChB");
    QVERIFY(mags->isChecked());
    QVERIFY(!mags->isEnabled());

    type->setCurrentIndex(1); // "AHRS": enabled, the flag as read (unchecked)
    QVERIFY(mags->isEnabled());
    QVERIFY(!mags->isChecked());
    // This state has to survive the visit to "Magnetometers" that follows; it is what the box
    // shows again when "Dual GNSS" is chosen.
    mags->setChecked(true);
    type->setCurrentIndex(0); // "Magnetometers": checked and disabled again
    QVERIFY(mags->isChecked());
    QVERIFY(!mags->isEnabled());
    type->setCurrentIndex(3); // "Dual GNSS": as the user left it before; unchecked, OK stores 0
    QVERIFY(mags->isEnabled());
    QVERIFY(mags->isChecked());
    mags->setChecked(false);
    dialog.accept();
    // The index of the chosen item is the stored code: "Dual GNSS" is item 3.
    QCOMPARE(int(set.image.Params.KF_H_meas), 3);
    QCOMPARE(int(set.image.Params.Use_mags), 0);

    // Opened on a type other than "Magnetometers" the box keeps the stored state, enabled.
    OptionsCorrection again(&set, nullptr);
    QVERIFY(!again.findChild<QCheckBox *>("Use_mags_ChB")->isChecked());
    QVERIFY(again.findChild<QCheckBox *>("Use_mags_ChB")->isEnabled());

    // "Magnetometers" chosen by hand applies its rule: the flag is stored set.
    again.findChild<QComboBox *>("headingCorrectionType_CB")->setCurrentIndex(0);
    again.accept();
    QCOMPARE(int(set.image.Params.KF_H_meas), 0);
    QCOMPARE(int(set.image.Params.Use_mags), 1);
}

// A choice the user makes also stores what it carries for the fields shown with it, so that the
// dialog opened again shows what the user saw at OK: a type value of 5 ("Constant" with the
// reduced order estimator on) turned into 1 when the user turns the estimator off, the estimator
// stored on when the user replaces the 5 that showed it on, the magnetometers flag as its box
// shows it once the heading correction type is chosen.
void TestOptionsCorrection::choiceStoresWhatItCarries_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("edits"); // widget=value: an index, or true/false
    QTest::addColumn<QString>("after"); // the fields that change
    // The estimator byte is already 0, so cor_G is the one field to change: 5 would show the
    // estimator on again at the next opening, while 1 keeps "Constant" without it.
    QTest::newRow("estimator off over cor_G 5") << 117 << "cor_G=5;Estimator=0" << "EstimatorOff=true"
                                                << "cor_G=1";
    // "Off" stands for every value but 1: the 3 stays.
    QTest::newRow("estimator off over cor_A 5") << 117 << "cor_A=5;Estimator=3" << "EstimatorOff=true" << "cor_A=1";
    QTest::newRow("estimator off over both 5") << 117 << "cor_G=5;cor_A=5;Estimator=1" << "EstimatorOff=true"
                                               << "cor_G=1;cor_A=1;Estimator=0";
    // Edits run from left to right. "Mixed" replaces the 5 with 2, which leaves no type value that
    // holds the estimator on, and "Off" then has to clear the stored 1.
    QTest::newRow("estimator off, cor_G 5 made Mixed") << 117 << "cor_G=5;Estimator=1"
                                                       << "cor_GMixed=true;EstimatorOff=true" << "cor_G=2;Estimator=0";
    // The byte says 0, but the user saw "On" because of the 5. With the 5 gone the byte alone
    // decides, so it must become 1 to keep what was shown.
    QTest::newRow("cor_G 5 made Mixed, the estimator left on") << 117 << "cor_G=5;Estimator=0" << "cor_GMixed=true"
                                                               << "cor_G=2;Estimator=1";
    QTest::newRow("cor_A 5 made PI, the estimator left on") << 117 << "cor_A=5;Estimator=2" << "cor_API=true"
                                                            << "cor_A=3;Estimator=1";
    // cor_A is still 5 and goes on showing the estimator on, so the estimator byte does not need
    // to change and stays 0.
    QTest::newRow("cor_G 5 made Mixed beside cor_A 5") << 117 << "cor_G=5;cor_A=5;Estimator=0" << "cor_GMixed=true"
                                                       << "cor_G=2";
    // Ends on the state it started from, so the 5 has to survive the detour; storing 1 as soon as
    // "Off" is chosen would lose it.
    QTest::newRow("estimator off and on again over cor_G 5: untouched") << 117 << "cor_G=5;Estimator=0"
                                                                        << "EstimatorOff=true;EstimatorOn=true" << "";
    QTest::newRow("estimator on by hand") << 117 << "cor_G=3;Estimator=0" << "EstimatorOn=true" << "Estimator=1";
    QTest::newRow("estimator off by hand") << 117 << "cor_G=3;Estimator=1" << "EstimatorOff=true" << "Estimator=0";
    // Both types show the heading correction group, 117 among all six tabs and 96 with the
    // Settings tab alone.
    for (int type : {117, 96}) {
        // Leaving "Magnetometers" gives the box back as read.
        QTest::addRow("type %d: AHRS chosen over Magnetometers, the box as read", type)
            << type << "KF_H_meas=0;Use_mags=0" << "headingCorrectionType_CB=1" << "KF_H_meas=1";
        QTest::addRow("type %d: AHRS chosen over Magnetometers, the box checked", type)
            << type << "KF_H_meas=0;Use_mags=0" << "headingCorrectionType_CB=1;Use_mags_ChB=true"
            << "KF_H_meas=1;Use_mags=1";
        QTest::addRow("type %d: AHRS chosen over Magnetometers, the box cleared", type)
            << type << "KF_H_meas=0;Use_mags=0" << "headingCorrectionType_CB=1;Use_mags_ChB=false" << "KF_H_meas=1";
        // The box comes back checked because the flag is nonzero, and an untouched box keeps the 5
        // instead of storing 1.
        QTest::addRow("type %d: AHRS chosen over a flag of 5", type)
            << type << "KF_H_meas=0;Use_mags=5" << "headingCorrectionType_CB=1" << "KF_H_meas=1";
        QTest::addRow("type %d: Magnetometers chosen over a cleared flag", type)
            << type << "KF_H_meas=2;Use_mags=0" << "headingCorrectionType_CB=0" << "KF_H_meas=0;Use_mags=1";
        QTest::addRow("type %d: Dual GNSS and back: untouched", type)
            << type << "KF_H_meas=0;Use_mags=0" << "headingCorrectionType_CB=3;headingCorrectionType_CB=0" << "";
    }
}

void TestOptionsCorrection::choiceStoresWhatItCarries()
{
    QFETCH(int, type);
    QFETCH(QString, stored);
    QFETCH(QString, edits);
    QFETCH(QString, after);
    PParam set;
    set.image = correctionImage(quint8(type));
    apply(set.image, stored);
    TPrmData expected = set.image;
    apply(expected, after);
    QVariantMap shown;
    {
        OptionsCorrection dialog(&set, nullptr);
        // The order of the edits counts: Use_mags_ChB is disabled under "Magnetometers", so its
        // edit can only follow the one that changes the type.
        for (const QString &e : edits.split(QLatin1Char(';'))) {
            const QString name = e.section(QLatin1Char('='), 0, 0);
            const QString value = e.section(QLatin1Char('='), 1);
            QWidget *w = child(&dialog, qPrintable(name));
            // setChecked() and setCurrentIndex() work on disabled widgets too. Asking for
            // isEnabled() keeps the rows to edits that the user could make.
            QVERIFY2(w && w->isEnabled(), qPrintable(name));
            if (auto *combo = qobject_cast<QComboBox *>(w))
                combo->setCurrentIndex(value.toInt());
            else
                static_cast<QAbstractButton *>(w)->setChecked(value == QLatin1String("true"));
        }
        // Taken before accept(), so this is the state the user would see when pressing OK. The
        // dialog opened afterwards has to show exactly this.
        shown = shownValues(&dialog);
        dialog.accept();
    }
    QCOMPARE(differences(expected, set.image), QStringList());
    OptionsCorrection again(&set, nullptr);
    QCOMPARE(shownValues(&again), shown);
}

void TestOptionsCorrection::programTypeShows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QStringList>("hidden"); // of the widgets that a program type may hide

    const QStringList all = {"Horizon correction", "Azimuth correction", "Kalman filter", "Settings", "Estimator",
                             "Heave calculation"};
    const QStringList settingsHeave = {"Settings", "Heave calculation"};
    // Hidden in each row below except 117. The lists that follow are added to it, so a row reads
    // as the groups its type does not use.
    const QStringList never = {"MultiTypeTitle", "FadcTitle", "BIffTitle", "gyroMultiLPFilter_GB", "Dovrel1_data_GB",
                               "stopOnFailure_ChB"};
    const QStringList ins = {"T_Ins_Max_Label", "T_Ins_Max_SB", "headingCorrection_GB", "ZuptOptions_GB",
                             "timeStampCorrection_ChB"};
    const QStringList catapult = {"catapultStart_ChB", "A_catapult_cut_LB", "A_catapult_cut_DSB"};
    const QStringList hs = {"calcHsWave_GB", "calcHsWave_ChB"};
    const QStringList extrapolation = {"ExtrapolationTimeTitle"};
    // Missing from the rows of 96 and 222 although these have no heave tab: removing a page does
    // not hide the widgets on it one by one, and isHidden() reports a widget's own state.
    const QStringList high = {"heaveHighResolution_ChB", "groupBox_11"};

    QTest::newRow("117") << 117 << all << QStringList();
    QTest::newRow("96") << 96 << QStringList{"Settings"} << (never + extrapolation + hs);
    QTest::newRow("222") << 222 << QStringList{"Settings"} << (never + ins + catapult + hs);
    QTest::newRow("60") << 60 << settingsHeave << (never + extrapolation + ins + catapult + hs + high);
    QTest::newRow("215") << 215 << settingsHeave << (never + ins + catapult);
    QTest::newRow("226") << 226 << settingsHeave << (never + extrapolation + catapult);
    QTest::newRow("5") << 5 << settingsHeave << (never + extrapolation + ins + catapult + hs);
}

void TestOptionsCorrection::programTypeShows()
{
    QFETCH(int, type);
    QFETCH(QStringList, tabs);
    QFETCH(QStringList, hidden);

    PParam set;
    set.image = correctionImage(quint8(type));
    OptionsCorrection dialog(&set, nullptr);
    auto *tabWidget = dialog.findChild<QTabWidget *>("optionsCorrectionTabs");
    QStringList shown;
    for (int i = 0; i < tabWidget->count(); ++i)
        shown << tabWidget->tabText(i);
    QCOMPARE(shown, tabs);
    QCOMPARE(tabWidget->currentIndex(), 0);

    // The union of the groups in the data function. A widget that becomes hideable must be listed
    // in both places: here to be looked at, there to be expected.
    const QStringList mayHide = {"MultiTypeTitle", "FadcTitle", "BIffTitle", "gyroMultiLPFilter_GB",
                                 "Dovrel1_data_GB", "stopOnFailure_ChB", "ExtrapolationTimeTitle",
                                 "T_Ins_Max_Label", "T_Ins_Max_SB", "headingCorrection_GB", "ZuptOptions_GB",
                                 "timeStampCorrection_ChB", "catapultStart_ChB", "A_catapult_cut_LB",
                                 "A_catapult_cut_DSB", "calcHsWave_GB", "calcHsWave_ChB", "heaveHighResolution_ChB",
                                 "groupBox_11"};
    QStringList isHidden;
    for (const QString &name : mayHide) {
        QWidget *w = dialog.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        // The dialog is not shown in this test, so isVisible() would be false for every widget.
        // isHidden() is true just for those hidden themselves, not for those on a hidden or
        // removed page.
        if (w->isHidden())
            isHidden << name;
    }
    // Both lists are sorted because the rows join their groups in another order than mayHide; only
    // the set of names matters.
    isHidden.sort();
    hidden.sort();
    QCOMPARE(isHidden, hidden);

    // The pages of removed tabs keep their widgets, and OK writes them (below).
    for (const char *name : {"cor_GTab", "cor_ATab", "kalmanFilterTab", "estimatorTab", "heaveTab", "kG", "STDw",
                             "T_begin_est", "F_fft_SB"})
        QVERIFY2(child(&dialog, name), name);
}

// OK keeps every field, whether the program type shows its widget, hides it or removes its page,
// and whether or not its box can hold the value (beyond its range, shown as it is, marked).
void TestOptionsCorrection::everyTabKept_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("after");
    // kA, STDw, T_begin_est and ro_tp on pages 1, 2, 4 and 5; MultiType and the INS time on
    // page 3, the first hidden outside 117, the second shown in 117, 96 and 226 only.
    for (int type : {117, 60, 96, 215, 222, 226, 5})
        QTest::addRow("type %d", type) << type << QString();
}

// Under type 96, for example, kA, STDw, T_begin_est and ro_tp sit on pages that are not in the tab
// widget, yet their odd values must come through OK unchanged.
void TestOptionsCorrection::everyTabKept()
{
    QFETCH(int, type);
    QFETCH(QString, after);
    // One value per tab (and per widget a type may hide) that a box cannot hold or a list has no
    // item for.
    const QString stored = QStringLiteral(
        "cor_G=5;Estimator=0;A_abs=9;kA=2000;STDw=-2000;Alpha_K_est=4;MultiType=200;Dovrel1_data=3;BIff=255;"
        "hk_ext=255;Stop_on_failure=9;catapult_start=3;t_INS_max_new=0;t_INS_max=0;KF_H_meas=0;Use_mags=0;"
        "T_begin_est=-3.5;Hs_wave=5;HSS_res=7;ro_tp[0]=12000");
    PParam set;
    set.image = correctionImage(quint8(type));
    apply(set.image, stored);
    TPrmData expected = set.image;
    if (!after.isEmpty())
        apply(expected, after);
    OptionsCorrection dialog(&set, nullptr);
    dialog.accept();
    QCOMPARE(differences(expected, set.image), QStringList());
}

// Uses values that the widgets cannot show faithfully, such as cor_G 7 without a button and kG
// with six decimals. Neither dialog is accepted, so a difference would mean that opening alone
// altered the image.
void TestOptionsCorrection::openingTwiceShowsTheSame()
{
    PParam set;
    set.image = correctionImage(60);
    apply(set.image, QStringLiteral("cor_A=5;cor_G=7;A_abs=2;KF_H_meas=0;Use_mags=0;kG=0.123456;t_INS_max_new=0"));
    QVariantMap first;
    {
        OptionsCorrection dialog(&set, nullptr);
        first = shownValues(&dialog);
    }
    OptionsCorrection again(&set, nullptr);
    QCOMPARE(shownValues(&again), first);
}

void TestOptionsCorrection::sharedFieldsFollowTheDialogAcceptedLast()
{
    // One PParam serves four dialogs in turn, each opened after the one before it has been
    // accepted, so each reads what the last OK stored.
    PParam set;
    set.image = correctionImage(117);
    {
        OptionsCorrection dialog(&set, nullptr);
        // -500.25, 7.5 and 9.25 have exact binary forms, so they pass through a float field
        // without rounding and can be compared directly.
        dialog.findChild<QDoubleSpinBox *>("Tm_cut_1")->setValue(-500.25);
        dialog.findChild<QDoubleSpinBox *>("DUS_cut2")->setValue(7.5);
        dialog.findChild<QDoubleSpinBox *>("BIff")->setValue(0.5);
        dialog.accept();
    }
    QCOMPARE(field(set.image, "Tm_cut_1"), -500.25);
    {
        // The magnetic disturbance options show the correction's values, also one beyond their
        // own range (marked), and keep them.
        OptionsMagneticDisturbance dialog(&set, nullptr);
        QCOMPARE(dialog.findChild<QDoubleSpinBox *>("Tm_cut_1")->value(), -500.25);
        QCOMPARE(dialog.findChild<QDoubleSpinBox *>("DUS_cut2")->value(), 7.5);
        dialog.accept();
    }
    QCOMPARE(field(set.image, "Tm_cut_1"), -500.25);
    {
        OptionsVrSensor dialog(&set, nullptr);
        QCOMPARE(dialog.findChild<QDoubleSpinBox *>("BIff")->value(), 0.5);
        // Changes a field that the correction dialog stored earlier; the correction dialog opened
        // last has to show 9.25 and not its own 7.5.
        dialog.findChild<QDoubleSpinBox *>("DUS_cut2")->setValue(9.25);
        dialog.accept();
    }
    OptionsCorrection again(&set, nullptr);
    QCOMPARE(again.findChild<QDoubleSpinBox *>("Tm_cut_1")->value(), -500.25);
    QCOMPARE(again.findChild<QDoubleSpinBox *>("DUS_cut2")->value(), 9.25);
    // 0.5 is stored as 50, in hundredths. The sensor dialog showed the value and was accepted
    // without editing it, so it must still be there.
    QCOMPARE(int(set.image.Params.BIff), 50);
}

void TestOptionsCorrection::formTextsAndFocusOrder()
{
    PParam set;
    set.image = correctionImage(117);
    OptionsCorrection dialog(&set, nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("OptionsCorrection"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Correction options"));
    // The mask picks out the title, close and minimise/maximise hints and ignores other flags. The
    // result must hold the first two and no minimise or maximise button.
    QCOMPARE(dialog.windowFlags() & (Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint),
             Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Slots in their order, all private.
    const QMetaObject *mo = dialog.metaObject();
    QByteArrayList own;
    // methodOffset() skips what is inherited from QDialog and its bases. A signal would fail the
    // access check, since signals are public, and a new or moved slot changes the list compared
    // below.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        QCOMPARE(mo->method(i).access(), QMetaMethod::Private);
        own << mo->method(i).methodSignature();
    }
    QCOMPARE(own, (QByteArrayList{"connectSignals()", "setAvailabilities()", "getOptions()", "setOptions()",
                                  "processHeadingCorrectionTypeIndexChanged(int)"}));

    // Group titles, button texts, combo items.
    const struct { const char *name; const char *text; } texts[] = {
        {"cor_GTitle", "Type"}, {"cor_ATitle", "Type"}, {"A_absTitle", "Cut on"}, {"kGTitle", "Filter gains"},
        {"Ta_cutTitle", "Cutting filter time constants"}, {"wcA_maxTitle", "Constant rate"},
        {"groupBox_2", "Long-term mag disturbance"}, {"groupBox_4", ""}, {"groupBox_9", "Heading misalignment"},
        {"groupBox_6", "Coeff. increasing of noises variation "}, {"groupBox_8", "Elements of initial cov. matrix P"},
        {"RTKMode_GB", "RTK mode"}, {"groupBox_12", "RTK mode"}, {"headingCorrection_GB", "Heading correction"},
        {"cutoffFrequenciesGB", "Cutoff frequencies for band-pass filter (Hz)"}, {"calcHsWave_GB", ""},
        {"cor_GProportional", "Proportional"}, {"cor_AOFK", "OFK"}, {"A_absAbsolute", "Absolute acceleration"},
        {"EstimatorOn", "On"}, {"EstimatorOff", "Off"}, {"Use_mags_ChB", "Use_mags"},
        {"catapultStart_ChB", "Catapult start"}, {"A_catapult_cut_LB", "A cut (g)"},
        {"T_Ins_Max_Label", "Max INS time (s) "}, {"Alpha_K_est_Chb", ""},
    };
    for (const auto &t : texts) {
        QWidget *w = child(&dialog, t.name);
        QVERIFY2(w, t.name);
        QString text;
        // Three kinds are handled: group boxes, labels and, for the rest, buttons. The last cast
        // is used without a check, so a row must name a widget of one of these kinds.
        if (auto *g = qobject_cast<QGroupBox *>(w))
            text = g->title();
        else if (auto *l = qobject_cast<QLabel *>(w))
            text = l->text();
        else
            text = qobject_cast<QAbstractButton *>(w)->text();
        QCOMPARE(text, QString::fromLatin1(t.text));
    }
    QStringList items;
    auto *heading = dialog.findChild<QComboBox *>("headingCorrectionType_CB");
    // The position of an item is the code stored in KF_H_meas, so a reordered list would change
    // the meaning of images already stored. The image holds 4 here, a known code, so no extra item
    // is added.
    for (int i = 0; i < heading->count(); ++i)
        items << heading->itemText(i);
    QCOMPARE(items, (QStringList{"Magnetometers", "AHRS", "GNSS track", "Dual GNSS", "Combined"}));

    // The two rich-text labels display their plain names.
    int rich = 0;
    for (QLabel *l : dialog.findChildren<QLabel *>()) {
        if (!l->text().startsWith(QLatin1String("<html>")))
            continue;
        // QLabel uses this same test to choose between plain and rich text in its automatic mode;
        // if it failed, the tags would be displayed.
        QVERIFY(Qt::mightBeRichText(l->text()));
        QTextDocument doc;
        doc.setHtml(l->text());
        QVERIFY(doc.toPlainText() == QLatin1String("Sw_init") || doc.toPlainText() == QLatin1String("Sa_init"));
        ++rich;
    }
    // Without this count the loop would pass even if no label were rich text.
    QCOMPARE(rich, 2);

    // Check boxes whose text stands left of the box; the estimation box has no text and 17 x 17.
    for (const char *name : {"Use_mags_ChB", "stopOnFailure_ChB", "timeStampCorrection_ChB", "catapultStart_ChB"})
        QCOMPARE(child(&dialog, name)->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(child(&dialog, "Alpha_K_est_Chb")->size(), QSize(17, 17));
    QVERIFY(dialog.findChild<QRadioButton *>("EstimatorOff"));

    // Focus order: the named widgets follow one another in the focus chain in this order.
    const QStringList order = {
        "optionsCorrectionTabs", "cor_GProportional", "cor_GConstant", "cor_GMixed", "cor_GPI", "cor_GOFK",
        "A_absHorizon", "A_absAbsolute", "kG", "kGi", "Ta_cut_1", "Ta_cut_2", "A_cut", "wcG_max",
        "cor_AProportional", "cor_AConstant", "cor_AMixed", "cor_API", "cor_AOFK", "kA", "kAi", "Tm_cut_1",
        "Tm_cut_2", "M_cut", "wcA_max", "EstimatorOff", "EstimatorOn", "A_cut_dr_est", "M_cut_dr_est", "gainA",
        "gainG", "T_begin_est", "T_est", "T_Wdr", "dt_GE", "dK_id_GE", "buttonBox"};
    QStringList chain;
    QWidget *start = child(&dialog, "optionsCorrectionTabs");
    QWidget *w = start;
    // The focus chain is a ring, so the walk ends when it is back at the tab widget. The start is
    // itself the first name in the list, hence a loop that tests after the first pass.
    do {
        if (order.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    QCOMPARE(chain, order);
}

// Provides main() with an application object, which widgets need. The moc file has to be included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestOptionsCorrection)
#include "tst_optionscorrection.moc"
