// The devices options form as its designer file builds it (items in index order, ranges, start
// states, focus chain, texts in the "OptionsDevices" context), and what each program type leaves
// of it in the dialog.

#include "devicesfixture.h"
#include "ui_optionsdevices.h"

#include <QTranslator>

using namespace devicestest;

namespace {

// Builds the bare designer form on a plain QDialog, without the code that adapts it to a program
// type. The pointers in ui refer to children owned by dialog, so they are valid only as long as
// this object lives.
struct Form
{
    QDialog dialog;
    Ui::OptionsDevices ui;
    Form() { ui.setupUi(&dialog); }
    template <typename W> W *get(const QString &name) const
    {
        // The search covers all descendants and needs both the object name and the class to match,
        // so a spin box asked for as a QComboBox comes back null.
        W *w = dialog.findChild<W *>(name);
        // A missing widget aborts the whole test program instead of failing one row. This helper
        // returns a value, so the QVERIFY macros, which do a bare return, cannot be used here.
        if (!w)
            qFatal("no widget %s", qPrintable(name));
        return w;
    }
};

// Returns the texts in index order, so comparing the result checks both the wording and the
// position of each entry. An empty combo gives an empty list.
QStringList items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Marks every text of one context, to show which texts go through it.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // A text of the form's context comes back in angle brackets, such as "GNSS receiver" as
        // "<GNSS receiver>". For other contexts the null string tells Qt that this translator has
        // no entry, and the source text is used.
        return qstrcmp(context, "OptionsDevices") == 0 ? QStringLiteral("<%1>").arg(QString::fromUtf8(source)) : QString();
    }
    // A QTranslator with no file loaded reports itself as empty, and installTranslator returns
    // false for such a one. The texts here are computed in translate(), so the class has to say
    // that it has content.
    bool isEmpty() const override { return false; }
};

} // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name plus
// "_data", which fills the table first. Renaming one of a pair without the other breaks that link,
// and QFETCH then finds no data.
class TestOptionsDevicesForm : public QObject
{
    Q_OBJECT

private slots:
    void comboItemsInIndexOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        const QStringList rates = {"No", "1 Hz", "2 Hz", "4 Hz", "5 Hz", "10 Hz", "20 Hz"};
        // Drops the leading "No", leaving the six entries from "1 Hz" to "20 Hz" for the sentence
        // combos.
        const QStringList sentenceRates = rates.mid(1);
        const QStringList com3 = {"9600", "19200", "38400", "57600", "115200", "230400", "460800"};
        QStringList periods = {"0.05", "0.1", "0.2", "0.25", "0.5"};
        // Adds "1.0" to "20.0" after the five fractions, 25 entries in all. Index 4 is therefore
        // "0.5" and index 5 is "1.0", the boundary that startStates checks again.
        for (int s = 1; s <= 20; ++s)
            periods << QStringLiteral("%1.0").arg(s);
        QTest::newRow("DeviceType") << "DeviceType"
                                    << QStringList{"Reserved1", "AHRS", "VG", "MC", "Parvix", "Lenset", "Kovra"};
        // The form itself offers ten rates up to 921600. The dialog shows a shorter list, which
        // listsByProgramType checks, so the two tables differ on purpose.
        QTest::newRow("COM1_bps_CB") << "COM1_bps_CB"
                                     << QStringList{"4800", "9600", "14400", "19200", "38400", "57600", "115200",
                                                    "230400", "460800", "921600"};
        QTest::newRow("algorithmType_CB") << "algorithmType_CB"
                                          << QStringList{"DEFAULT", "INS", "Quillet", "Dovrel", "VG", "IMU", "VR"};
        QTest::newRow("CANBps_CB") << "CANBps_CB"
                                   << QStringList{"10K", "20K", "50K", "100K", "125K", "250K", "500K", "1M"};
        QTest::newRow("autoStart_CB") << "autoStart_CB" << QStringList{"No Auto start"};
        // The form leaves this combo and the next one without entries; listsByProgramType shows
        // what they hold once the dialog is open. The row tag carries the word "empty", while the
        // name column stays the plain object name used for the lookup.
        QTest::newRow("verticalPosition_CB empty") << "verticalPosition_CB" << QStringList{};
        QTest::newRow("GNSSModels_ComboBox empty") << "GNSSModels_ComboBox" << QStringList{};
        QTest::newRow("altitude_var_CB") << "altitude_var_CB" << QStringList{"MSL", "WGS84"};
        QTest::newRow("GNSS_COM2_DataSet_CB") << "GNSS_COM2_DataSet_CB" << QStringList{"No", "Raw GNSS", "NMEA Set"};
        QTest::newRow("GNSS_COM3_DataSet_CB") << "GNSS_COM3_DataSet_CB" << QStringList{"No", "Raw GNSS", "GPRMC"};
        QTest::newRow("GNSS_COM2_DataRate_CB") << "GNSS_COM2_DataRate_CB" << rates;
        QTest::newRow("GNSS_COM3_DataRate_CB") << "GNSS_COM3_DataRate_CB" << rates;
        QTest::newRow("GNSS_COM2_bps_CB") << "GNSS_COM2_bps_CB" << QStringList{"9600", "115200", "230400", "460800"};
        QTest::newRow("GNSS_COM3_bps_CB") << "GNSS_COM3_bps_CB" << com3;
        QTest::newRow("GNSS_COM3_bps_CB_2") << "GNSS_COM3_bps_CB_2" << com3;
        // addRow takes a printf-style format for the tag, so "GGA" gives the row
        // "GGA_DataRate_CB", and the same name is built as a QString for the lookup.
        for (const char *s : {"GGA", "GSA", "RMC", "VTG", "ZDA"})
            QTest::addRow("%s_DataRate_CB", s) << QStringLiteral("%1_DataRate_CB").arg(QLatin1StringView(s)) << sentenceRates;
        QTest::newRow("useSBAS_CB") << "useSBAS_CB"
                                    << QStringList{"Auto SBAS", "Any SBAS", "WAAS", "EGNOS", "MSAS", "GAGAN", "QZSS"};
        QTest::newRow("useDGPS_CB") << "useDGPS_CB" << QStringList{"Auto", "RTCMv2", "RTCMv3"};
        QTest::newRow("baroAltimeter_CB") << "baroAltimeter_CB"
                                          << QStringList{"Disabled", "Primary altitude sensor", "Secondary altitude sensor"};
        QTest::newRow("odometer_CB") << "odometer_CB" << QStringList{"Disabled", "OBD_Link"};
        QTest::newRow("COM4_bps_CB") << "COM4_bps_CB"
                                     << QStringList{"4800", "9600", "14400", "19200", "38400", "57600", "115200",
                                                    "230400", "460800"};
        QTest::newRow("markPolarity_CB") << "markPolarity_CB" << QStringList{"Negative", "Positive"};
        QTest::newRow("ppsControlPolarity_CB") << "ppsControlPolarity_CB" << QStringList{"Negative", "Positive"};
        QTest::newRow("ppsControlPeriod_CB") << "ppsControlPeriod_CB" << periods;
    }
    void comboItemsInIndexOrder()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        Form f;
        const QComboBox *combo = f.get<QComboBox>(name);
        QCOMPARE(items(combo), expected);
        // QComboBox selects index 0 by itself when the first item goes into an empty list, and
        // reports -1 while it has none. An expected list with entries therefore also means that
        // the form preselects nothing else.
        QCOMPARE(combo->currentIndex(), expected.isEmpty() ? -1 : 0);
    }

    void spinRangesAndStarts_data()
    {
        // Limits, step and start are doubles so that one table can serve QDoubleSpinBox and
        // QSpinBox alike. The column types must match the QFETCH types in the test exactly.
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("start");
        QTest::newRow("Period") << "Period" << 1.0 << 800.0 << 0 << 1.0 << 1.0;
        QTest::newRow("ptnv") << "ptnv" << 0.0 << 600.0 << 0 << 1.0 << 0.0;
        QTest::newRow("Latitude") << "Latitude" << -90.0 << 90.0 << 4 << 1.0 << 0.0;
        // The range is not symmetric: it ends at 180 but begins at -179.99, so -180 cannot be
        // entered.
        QTest::newRow("Longitude") << "Longitude" << -179.99 << 180.0 << 4 << 1.0 << 0.0;
        QTest::newRow("Altitude") << "Altitude" << 0.0 << 3000.0 << 2 << 1.0 << 0.0;
        QTest::newRow("Mdec") << "Mdec" << -360.0 << 1000.0 << 2 << 1.0 << 0.0;
        QTest::newRow("AlAngles_0") << "AlAngles_0" << -180.0 << 180.0 << 2 << 1.0 << 0.0;
        QTest::newRow("AlAngles_1") << "AlAngles_1" << -90.0 << 90.0 << 2 << 1.0 << 0.0;
        QTest::newRow("AlAngles_2") << "AlAngles_2" << -180.0 << 180.0 << 2 << 1.0 << 0.0;
        for (const char *n : {"roGpsRight_SB", "roGpsForward_SB", "roGpsUp_SB"})
            QTest::newRow(n) << QString::fromLatin1(n) << -100.0 << 100.0 << 2 << 1.0 << 0.0;
        QTest::newRow("CANDeviceIdentifier_HSB") << "CANDeviceIdentifier_HSB" << 0.0 << 127.0 << 0 << 1.0 << 0.0;
        QTest::newRow("Fgps_SB") << "Fgps_SB" << 0.0 << 255.0 << 0 << 1.0 << 0.0;
        // With two decimals and a step of 0.01, the range from 0 to 2.55 takes 255 steps.
        QTest::newRow("STD_h_bar_DSB") << "STD_h_bar_DSB" << 0.0 << 2.55 << 2 << 0.01 << 0.0;
        QTest::newRow("COM4_DataRate_SB") << "COM4_DataRate_SB" << 0.0 << 200.0 << 0 << 1.0 << 0.0;
        QTest::newRow("k_Sigma_V_ODOM_SB") << "k_Sigma_V_ODOM_SB" << 0.0 << 255.0 << 0 << 1.0 << 0.0;
        QTest::newRow("STD_Vh_ODOM_DSB") << "STD_Vh_ODOM_DSB" << 0.0 << 2.55 << 2 << 0.01 << 0.0;
        QTest::newRow("markOffset_SB") << "markOffset_SB" << 0.0 << 65535.0 << 0 << 1.0 << 0.0;
        // The start value equals the minimum of 2, as a spin box cannot hold a value below its
        // range. Changing the minimum would move the start as well.
        QTest::newRow("markPeriod_SB") << "markPeriod_SB" << 2.0 << 65535.0 << 0 << 1.0 << 2.0;
        QTest::newRow("ppsControlPulseWidth_SB") << "ppsControlPulseWidth_SB" << 0.0 << 65535.0 << 0 << 1.0 << 1000.0;
    }
    void spinRangesAndStarts()
    {
        QFETCH(QString, name);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, decimals);
        QFETCH(double, step);
        QFETCH(double, start);
        Form f;
        // The table does not say which class a name belongs to. The double version is tried first
        // and gives null for an integer box; the else branch then uses get(), which aborts if the
        // name is not a QSpinBox either.
        if (auto *d = f.dialog.findChild<QDoubleSpinBox *>(name)) {
            QCOMPARE(d->minimum(), minimum);
            // QCOMPARE allows doubles a tiny relative difference, so limits such as 2.55 need not
            // match bit for bit.
            QCOMPARE(d->maximum(), maximum);
            QCOMPARE(d->decimals(), decimals);
            QCOMPARE(d->singleStep(), step);
            QCOMPARE(d->value(), start);
        } else {
            auto *s = f.get<QSpinBox>(name);
            QCOMPARE(s->minimum(), int(minimum));
            QCOMPARE(s->maximum(), int(maximum));
            // Checks the row rather than the widget, since an integer box has no decimals. Without
            // it, a row with 2 decimals and limits -90.0 and 90.0 would still pass after the int
            // casts if its widget became a QSpinBox.
            QCOMPARE(decimals, 0);
            QCOMPARE(s->singleStep(), int(step));
            QCOMPARE(s->value(), int(start));
        }
    }

    void startStates()
    {
        Form f;
        QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Devices options"));
        QCOMPARE(f.dialog.size(), QSize(869, 721));
        // This has to come before the loop: a failed QCOMPARE leaves the function, so widget(i) is
        // never called on a page that does not exist and would give null.
        QCOMPARE(f.ui.optionsDeviceTabs->count(), 5);
        const QStringList pages = {"talvoTab", "gnssReceiverTab", "pressureSensorTab", "ExternalSensorTab", "TriggersTab"};
        const QStringList texts = {"TALVO", "GNSS receiver", "Pressure sensor", "External sensor", "Triggers"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(f.ui.optionsDeviceTabs->widget(i)->objectName(), pages.at(i));
            QCOMPARE(f.ui.optionsDeviceTabs->tabText(i), texts.at(i));
        }
        QCOMPARE(f.ui.optionsDeviceTabs->currentIndex(), 0);

        for (QGroupBox *g : f.dialog.findChildren<QGroupBox *>()) {
            // Just these three groups may carry a check box in their title, and they start
            // checked. A new checkable group in the form fails here until it is added to the
            // condition.
            const bool checkable = g == f.ui.useCANAdapter_GB || g == f.ui.markInputsControl_GB || g == f.ui.ppsControl_GB;
            QCOMPARE(g->isCheckable(), checkable);
            if (checkable)
                QVERIFY2(g->isChecked(), qPrintable(g->objectName()));
        }
        // Covers check boxes and radio buttons anywhere in the form, so even an exclusive radio
        // group starts with no choice made. Push buttons that cannot be checked are skipped.
        for (QAbstractButton *b : f.dialog.findChildren<QAbstractButton *>())
            if (b->isCheckable())
                QVERIFY2(!b->isChecked(), qPrintable(b->objectName()));

        // The list has 25 entries, so a limit of 30 lets the popup show them without scrolling.
        QCOMPARE(f.ui.ppsControlPeriod_CB->maxVisibleItems(), 30);
        QCOMPARE(f.ui.ppsControlPeriod_CB->itemText(4), QStringLiteral("0.5"));
        QCOMPARE(f.ui.ppsControlPeriod_CB->itemText(5), QStringLiteral("1.0"));
        QCOMPARE(f.ui.Device_Name->maxLength(), 8);
        QCOMPARE(f.ui.IDN->maxLength(), 8);
        QCOMPARE(f.ui.firmware->maxLength(), 40);
        QVERIFY(f.ui.firmware->isReadOnly());
        QVERIFY(f.ui.firmware->text().isEmpty());
        QCOMPARE(f.ui.Mdec_date->displayFormat(), QStringLiteral("dd.MM.yyyy"));
        // The day comes first in the display format, so it is the section that the arrow keys
        // change at the start.
        QCOMPARE(f.ui.Mdec_date->currentSection(), QDateTimeEdit::DaySection);
        QCOMPARE(f.ui.CANDeviceIdentifier_HSB->prefix(), QString());
        QCOMPARE(f.ui.CANDeviceIdentifier_HSB->suffix(), QString());
        QCOMPARE(f.ui.GNSSInfo_LB->text(), QStringLiteral("TextLabel"));
        // The two trailing spaces belong to the text; the comparison is exact and fails if they
        // are trimmed.
        QCOMPARE(f.ui.gnssEnabled_ChB->text(), QStringLiteral("GNSS enabled  "));
        QCOMPARE(f.ui.Fgps_LB->text(), QStringLiteral("Set measurement rate (Hz) "));
        QCOMPARE(f.ui.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }

    // The chain from the tab widget on, in the form's order (widgets outside it may sit between).
    void focusChain()
    {
        Form f;
        const QStringList chain = {"optionsDeviceTabs", "DeviceType", "Period", "ptnv", "Device_Name", "IDN",
                                   "firmware", "Latitude", "Longitude", "Altitude", "Mdec_date", "autoButton",
                                   "AlAngles_0", "AlAngles_1", "AlAngles_2", "verticalPosition_CB", "autoStart_CB",
                                   "Fgps_SB", "GNSS_COM2_DataRate_CB", "GNSS_corr_type_NO_RB",
                                   "GNSS_corr_type_AUTO_RB", "GNSS_corr_type_SBAS_RB", "GNSS_corr_type_DGPS_RB",
                                   "useSBAS_CB", "useDGPS_CB", "GNSSModelsList_Button", "GNSSModels_ComboBox"};
        QWidget *start = f.get<QWidget>(chain.first());
        QStringList seen;
        QWidget *w = start;
        // The focus chain is a ring, so the walk ends when it is back at the start. The test comes
        // after the step because w equals start at the beginning, and a plain while loop would not
        // run at all.
        do {
            // Keeps the first sighting of each listed name and ignores other widgets, such as the
            // line edits inside spin boxes. If Period and ptnv changed places, seen would hold
            // them swapped; a name outside the ring would leave seen shorter. Either way the final
            // comparison fails.
            if (chain.contains(w->objectName()) && !seen.contains(w->objectName()))
                seen << w->objectName();
            w = w->nextInFocusChain();
        } while (w && w != start);
        QCOMPARE(seen, chain);
    }

    void textsGoThroughTheFormContext()
    {
        MarkingTranslator marker;
        // The translator must be in place before Form is built, because setupUi fetches the texts
        // while it runs.
        QCoreApplication::installTranslator(&marker);
        Form f;
        // The widgets already hold their marked texts, and a plain QDialog does not fetch them
        // again when the translator goes. Removing it before the checks keeps a failed QCOMPARE
        // from leaving it installed on return.
        QCoreApplication::removeTranslator(&marker);
        QCOMPARE(f.dialog.windowTitle(), QStringLiteral("<Devices options>"));
        QCOMPARE(f.ui.optionsDeviceTabs->tabText(1), QStringLiteral("<GNSS receiver>"));
        QCOMPARE(f.ui.PeriodLabel->text(), QStringLiteral("<Measurement rate (Hz)>"));
        // Index 4 is the same entry as in comboItemsInIndexOrder, which shows that combo items are
        // translated too, and not just labels and titles.
        QCOMPARE(f.ui.DeviceType->itemText(4), QStringLiteral("<Parvix>"));
        QCOMPARE(f.ui.markInputsControl_GB->title(), QStringLiteral("<Mark inputs control>"));
    }

    void tabsLeftByProgramType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("tabs");
        const QString all = "talvoTab gnssReceiverTab pressureSensorTab ExternalSensorTab TriggersTab";
        QTest::newRow("117") << 117 << all.split(' ');
        QTest::newRow("60") << 60 << QStringList{"talvoTab"};
        // Types 215 and 222 lose gnssReceiverTab and ExternalSensorTab. The remaining pages close
        // up, so TriggersTab moves from index 4 to 2, and pages must be identified by object name,
        // not by index.
        QTest::newRow("215") << 215 << QStringList{"talvoTab", "pressureSensorTab", "TriggersTab"};
        QTest::newRow("222") << 222 << QStringList{"talvoTab", "pressureSensorTab", "TriggersTab"};
        QTest::newRow("96") << 96 << QStringList{"talvoTab", "gnssReceiverTab", "pressureSensorTab", "TriggersTab"};
        QTest::newRow("226") << 226 << QStringList{"talvoTab", "gnssReceiverTab", "pressureSensorTab", "TriggersTab"};
    }
    void tabsLeftByProgramType()
    {
        QFETCH(int, type);
        QFETCH(QStringList, tabs);
        DevicesBench b;
        b.open(typeImage(type));
        auto *t = b.widget<QTabWidget>("optionsDeviceTabs");
        QStringList left;
        // Reads the pages that are still in the tab widget, so a removed page is absent from the
        // list and the order of the rest is checked as well.
        for (int i = 0; i < t->count(); ++i)
            left << t->widget(i)->objectName();
        QCOMPARE(left, tabs);
        QCOMPARE(t->currentIndex(), 0);
        const Qt::WindowFlags flags = b.dialog->windowFlags();
        QVERIFY(flags.testFlags(Qt::WindowTitleHint | Qt::WindowCloseButtonHint));
        // The mask is tested as a whole, so any one of the minimize, maximize or help bits makes
        // it fail. The line before needs both of its flags set.
        QVERIFY(!(flags & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)));
    }

    // Shown (not hidden) widgets and enabled ones, by program type.
    void availabilityByProgramType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("shownIn"); // program types in which it is not hidden
        const QList<int> all = {117, 60, 215, 222, 96, 226};
        QTest::newRow("algorithmType_LB") << "algorithmType_LB" << QList<int>{117};
        QTest::newRow("algorithmType_CB") << "algorithmType_CB" << QList<int>{117};
        for (const char *n : {"Device_NameLabel", "Device_Name", "alignmentAngles", "magneticModel"})
            QTest::newRow(n) << QString::fromLatin1(n) << QList<int>{117, 215, 222, 96, 226};
        QTest::newRow("sensorsOutputAxes_ChB") << "sensorsOutputAxes_ChB" << QList<int>{117, 96};
        QTest::newRow("verticalPosition_GroupBox") << "verticalPosition_GroupBox" << QList<int>{117, 222, 226};
        for (const char *n : {"noDataAvr_GroupBox", "hBarModeChangeAllowing_CB", "pressureSensorNoiseSTD_GB"})
            QTest::newRow(n) << QString::fromLatin1(n) << QList<int>{117};
        QTest::newRow("antennaPosition_GB") << "antennaPosition_GB" << QList<int>{117, 96, 226};
        QTest::newRow("MdecAuto_CB") << "MdecAuto_CB" << QList<int>{117, 96, 226};
        QTest::newRow("extInitAlignedData_LB") << "extInitAlignedData_LB" << QList<int>{117, 215, 222, 96, 226};
        QTest::newRow("extInitAlignedData_CB") << "extInitAlignedData_CB" << QList<int>{117, 215, 222, 96, 226};
        // Type 60 is listed although tabsLeftByProgramType leaves it only talvoTab. Not hidden
        // means that the widget itself was not hidden; it does not mean that the user can reach
        // it.
        QTest::newRow("markInputsControl_GB") << "markInputsControl_GB" << QList<int>{117, 60, 215, 96, 226};
        QTest::newRow("ppsControl_GB") << "ppsControl_GB" << all;
    }
    void availabilityByProgramType()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, shownIn);
        for (int type : {117, 60, 215, 222, 96, 226}) {
            // A new bench for each type keeps the state set for one type from reaching the next.
            DevicesBench b;
            b.open(typeImage(type));
            QWidget *w = b.dialog->findChild<QWidget *>(name);
            // The widget has to exist for each type, even where it is not shown: the dialog may
            // hide it but not delete it.
            QVERIFY(w);
            // The two sides must differ: hidden and not listed, or listed and not hidden.
            // isHidden() is used because isVisible() would also be false for widgets on a tab page
            // that is not the current one.
            QVERIFY2(w->isHidden() != shownIn.contains(type), qPrintable(QStringLiteral("type %1").arg(type)));
        }
    }

    void enabledByProgramType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("deviceTypeEnabled");
        QTest::addColumn<bool>("namesReadOnly");
        QTest::addColumn<bool>("gnssEnabledEnabled");
        QTest::newRow("117") << 117 << true << false << true;
        QTest::newRow("60") << 60 << false << true << true;
        QTest::newRow("215") << 215 << false << true << true;
        // Types 96 and 226 keep gnssReceiverTab but have this check box disabled, while 60 and 215
        // lose that page and leave the box enabled. The two settings are independent.
        QTest::newRow("96") << 96 << false << true << false;
        QTest::newRow("226") << 226 << false << true << false;
    }
    void enabledByProgramType()
    {
        QFETCH(int, type);
        QFETCH(bool, deviceTypeEnabled);
        QFETCH(bool, namesReadOnly);
        QFETCH(bool, gnssEnabledEnabled);
        DevicesBench b;
        b.open(typeImage(type));
        QCOMPARE(b.widget<QComboBox>("DeviceType")->isEnabled(), deviceTypeEnabled);
        // The form starts with firmware read-only, as startStates checks, yet type 117 expects it
        // to be editable. The dialog therefore has to set the state both ways, not just lock
        // fields.
        for (const char *n : {"Device_Name", "IDN", "firmware"})
            QCOMPARE(b.widget<QLineEdit>(n)->isReadOnly(), namesReadOnly);
        QCOMPARE(b.widget<QCheckBox>("gnssEnabled_ChB")->isEnabled(), gnssEnabledEnabled);
    }

    // The lists the dialog builds: port rates, vertical position and automatic start.
    void listsByProgramType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("com1");
        QTest::addColumn<QStringList>("vertical");
        const QStringList rates = {"4800", "9600", "14400", "19200", "38400", "57600", "115200", "230400", "460800"};
        QTest::newRow("117") << 117 << rates << QStringList{"Baro altitude", "Relative altitude", "Heave"};
        // Type 60 has no 4800, so 9600 sits at index 0 here and at index 1 for the other types. An
        // index in this combo does not stand for the same rate in each type.
        QTest::newRow("60") << 60 << rates.mid(1) << QStringList{"Baro altitude", "Relative altitude", "Heave"};
        QTest::newRow("222") << 222 << rates << QStringList{"Baro altitude", "Relative altitude"};
        // The position of an entry depends on the type: "Heave" is at index 1 here, at index 2 for
        // 117, 60 and 215, and absent for 222.
        QTest::newRow("96") << 96 << rates << QStringList{"Altitude", "Heave"};
        QTest::newRow("226") << 226 << rates << QStringList{"Altitude", "Heave"};
        QTest::newRow("215") << 215 << rates << QStringList{"Baro altitude", "Relative altitude", "Heave"};
    }
    void listsByProgramType()
    {
        QFETCH(int, type);
        QFETCH(QStringList, com1);
        QFETCH(QStringList, vertical);
        DevicesBench b;
        b.open(typeImage(type));
        QCOMPARE(items(b.widget<QComboBox>("COM1_bps_CB")), com1);
        QCOMPARE(items(b.widget<QComboBox>("verticalPosition_CB")), vertical);
        // The form leaves this combo empty, so the single prompt entry comes from the dialog, and
        // it is the same for each type in the table.
        QCOMPARE(items(b.widget<QComboBox>("GNSSModels_ComboBox")), QStringList{"Choose model"});
    }
};

QTEST_MAIN(TestOptionsDevicesForm)
#include "tst_optionsdevices_form.moc"
