// The devices options between the working set and the widgets: every widget shows what its
// field's load rule gives and OK stores what the widgets show by the store rules, so a second OK
// changes nothing; a changed widget stores its field and moves nothing else but the fields
// interlocked with it.

#include "devicesfixture.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>

#include <algorithm>
#include <climits>
#include <limits>

using namespace devicestest;
using namespace optionstest;

namespace {

// What a widget shows, in the form the tables give it.
QVariant shown(const QWidget *w, const QVariant &like)
{
    // The type of like matters for combo boxes alone: a string asks for the item's text, anything
    // else for its index. The tables give texts, so they don't depend on the order of items; the
    // test that copies one dialog into another passes QVariant(0) and copies indexes.
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return like.typeId() == QMetaType::QString ? QVariant(c->currentText()) : QVariant(c->currentIndex());
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *d = qobject_cast<const QDateEdit *>(w))
        return d->date();
    if (auto *s = qobject_cast<const QDoubleSpinBox *>(w))
        return s->value();
    if (auto *s = qobject_cast<const QSpinBox *>(w))
        return s->value();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->isChecked();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->isChecked();
    // A null widget or one of no listed kind gives an invalid QVariant, which differs from every
    // value in the tables, so such a row fails instead of passing unseen.
    return {};
}

// Sets a widget as a user would.
void change(QWidget *w, const QVariant &value)
{
    // The setters emit their change signals when the value really changes. Setting what is already
    // shown emits nothing, so picking the shown item again can't be tested through this helper;
    // itemPickedStoresItsCode uses pickItem for that. A null or unlisted widget falls through all
    // the casts and nothing is set.
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        const int i = value.typeId() == QMetaType::QString ? c->findText(value.toString()) : value.toInt();
        // findText() gives -1 for a text that is not in the list, and setCurrentIndex(-1) would
        // clear the selection without complaint. QVERIFY2 leaves this helper only: the failure is
        // recorded, but the calling test runs on.
        QVERIFY2(i >= 0 && i < c->count(), qPrintable(value.toString()));
        c->setCurrentIndex(i);
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        // setText() emits textChanged but not textEdited, so the dialog has to notice the edit by
        // the text and not by the key presses.
        e->setText(value.toString());
    } else if (auto *d = qobject_cast<QDateEdit *>(w)) {
        d->setDate(value.toDate());
    } else if (auto *s = qobject_cast<QDoubleSpinBox *>(w)) {
        s->setValue(value.toDouble());
    } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
        s->setValue(value.toInt());
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        g->setChecked(value.toBool());
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        b->setChecked(value.toBool());
    }
}

// Returns a copy of the field's bytes as they lie in the image, array fields whole. Being a copy,
// it outlives the image it was taken from, so the tests can pass the result of image() directly.
// The name has to be one that findImageField knows.
QByteArray fieldBytes(const TPrmData &image, const char *name)
{
    const PParamField *f = findImageField(QLatin1StringView(name));
    return QByteArray(reinterpret_cast<const char *>(&image) + f->offset, f->size());
}

// OK as the user presses it; a rate question is answered No, so the dialog closes.
void pressOk(DevicesBench &b)
{
    // The answer has to be in place before accept(), because the question comes up inside that
    // call.
    b.host.questionAnswers = {QMessageBox::No};
    b.dialog->accept();
    // An OK that is refused leaves the dialog open, and the image unwritten would then look like a
    // wrong store rule. Checking the result here names the real cause.
    QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
}

// What every named editing widget shows, texts and dates included.
QVariantMap everythingShown(const QWidget *dialog)
{
    // Extends shownValues by the kinds added below. The map is keyed by object name, so two
    // dialogs can be compared whatever order their children come in.
    QVariantMap m = shownValues(dialog);
    // Spin boxes and editable boxes hold an inner line edit with a name of Qt's own that starts
    // with "qt_". Those names repeat from box to box, so they would overwrite one another in the
    // map, and they only double what their box shows.
    for (const QLineEdit *e : dialog->findChildren<QLineEdit *>())
        if (!e->objectName().startsWith(QLatin1String("qt_")) && !e->objectName().isEmpty())
            m.insert(e->objectName(), e->text());
    for (const QDateEdit *d : dialog->findChildren<QDateEdit *>())
        m.insert(d->objectName(), d->date());
    // A group box that is not checkable has no value to store, so it is left out.
    for (const QGroupBox *g : dialog->findChildren<QGroupBox *>())
        if (g->isCheckable())
            m.insert(g->objectName(), g->isChecked());
    return m;
}

} // namespace

// The tests follow one path: build an image, open the dialog on it, edit widgets or leave them,
// press OK, and compare the working set with an expected image. The comparison mostly covers the
// whole image, so a field that moves without reason fails a test even if the row never names it.
// Functions ending in _data supply the rows for the test of the same name, which QTest runs once
// per row with a new bench.
class TestOptionsDevicesFields : public QObject
{
    Q_OBJECT

private slots:
    // OK stores what the widgets show: reopened on what OK stored, the dialog shows the same, and
    // a second OK changes nothing. Only the mapped fields change, and a representable image (but
    // for the codes 0 of default items) not at all.
    void okStoresWhatIsShown_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        // Six types by five kinds of image make 30 rows. The number in kind has to match the
        // choice made in okStoresWhatIsShown, where 0 to 4 pick the function that builds the
        // image.
        for (int type : {117, 60, 96, 215, 222, 226}) {
            QTest::addRow("defaults, type %d", type) << type << 0;
            QTest::addRow("device prm, type %d", type) << type << 1;
            QTest::addRow("byte pattern, type %d", type) << type << 2;
            QTest::addRow("unrepresentable values, type %d", type) << type << 3;
            QTest::addRow("representable values, type %d", type) << type << 4;
        }
    }
    // Runs two dialogs one after the other, the second on the image the first one stored. The
    // first OK may still change mapped fields; after it, the image has to be stable, which the
    // second OK proves.
    void okStoresWhatIsShown()
    {
        QFETCH(int, type);
        QFETCH(int, kind);
        const quint8 t = quint8(type);
        const TPrmData image = kind == 0 ? typeImage(t)
                             : kind == 1 ? devicePrm(t)
                             : kind == 2 ? patternImage(t)
                             : kind == 3 ? unrepresentableImage(t)
                                         : representableImage(t);
        DevicesBench first;
        first.open(image);
        // Taken before OK, so it records what loading alone put on the screen.
        QVariantMap shownFirst = everythingShown(first.dialog.get());
        pressOk(first);
        const TPrmData once = first.image();
        // Holds for all five kinds: whatever the mapped fields contain, the bytes that no widget
        // stands for come through an OK unchanged.
        QCOMPARE(differencesOutside(image, once, mappedFields()), QList<int>());
        // Only the representable images promise that the mapped fields themselves stay as they
        // were, measured against the normalised image. For the other kinds a change inside the
        // mapped fields is allowed here.
        if (kind == 4)
            QCOMPARE(differences(normalised(image), once), QStringList());

        // Shown equals stored: reopened on what OK stored, the dialog shows the same, and a
        // second OK stores the same bytes.
        DevicesBench second;
        second.open(once);
        const QVariantMap shownSecond = everythingShown(second.dialog.get());
        // value() gives an invalid QVariant for a name the second dialog does not have, so a
        // widget that has gone missing fails the check as well.
        for (auto it = shownFirst.cbegin(); it != shownFirst.cend(); ++it)
            QVERIFY2(shownSecond.value(it.key()) == it.value(), qPrintable(it.key()));
        pressOk(second);
        // twice holds the image after the first OK, which is what the second one is expected to
        // leave.
        const TPrmData twice = once;
        QCOMPARE(differences(twice, second.image()).join(u' '), QString());
    }

    void cancelWritesNothing()
    {
        DevicesBench b;
        const TPrmData image = representableImage(117);
        b.open(image);
        change(b.widget<QWidget>("Period"), 55);
        // Index 1 is "Raw GNSS", while the image loads with the NMEA set. This edit therefore also
        // runs the interlocks that would clear the sentence bits on OK, and reject() has to drop
        // their effect along with the edit itself.
        change(b.widget<QWidget>("GNSS_COM2_DataSet_CB"), 1);
        b.dialog->reject();
        QCOMPARE(differences(image, b.image()), QStringList());
    }

    // Every widget set by hand to what another image showed stores that image's fields: loading
    // and storing are each other's inverse for every representable value.
    void widgetsSetByHandStoreWhatTheyShow_data()
    {
        QTest::addColumn<int>("type");
        for (int type : {117, 60, 96, 215, 222, 226})
            QTest::addRow("type %d", type) << type;
    }
    // Uses two dialogs of the same type: from is only read, to is set widget by widget to what
    // from shows. If loading and storing undo each other, the image stored by to has the mapped
    // fields of the source.
    void widgetsSetByHandStoreWhatTheyShow()
    {
        QFETCH(int, type);
        const TPrmData source = representableImage(quint8(type));
        DevicesBench from;
        from.open(source);
        // Widgets in load order, so that the interlocks leave the last word to the loaded value.
        const QStringList order = {
            "DeviceType", "COM1_bps_CB", "algorithmType_CB", "Period", "ptnv", "Device_Name", "IDN",
            "extInitAlignedData_CB", "noDataAvr_CB", "AlAngles_0", "AlAngles_1", "AlAngles_2", "sensorsOutputAxes_ChB",
            "roGpsRight_SB", "roGpsForward_SB", "roGpsUp_SB", "Mdec", "Latitude", "Longitude", "Altitude", "Mdec_date",
            "MdecAuto_CB", "autoStart_CB", "verticalPosition_CB", "hBarModeChangeAllowing_CB", "useCANAdapter_GB",
            "CANDeviceIdentifier_HSB", "CANBps_CB", "baroAltimeter_CB", "STD_h_bar_DSB", "gnssEnabled_ChB", "Fgps_SB",
            "altitude_var_CB", "GNSS_COM2_DataSet_CB", "GGA_CB", "GSA_CB", "RMC_CB", "VTG_CB", "ZDA_CB", "HDT_CB",
            "GGA_DataRate_CB", "GSA_DataRate_CB", "RMC_DataRate_CB", "VTG_DataRate_CB", "ZDA_DataRate_CB",
            "GNSS_COM2_DataRate_CB", "GNSS_COM2_bps_CB", "GNSS_COM3_bps_CB", "GNSS_corr_type_SBAS_RB", "useDGPS_CB",
            "useSBAS_CB", "gnssExtendedInfo_ChB", "markInputsControl_GB", "markPolarity_CB", "markOffset_SB",
            "markPeriod_SB", "ppsControl_GB", "ppsControlPolarity_CB", "ppsControlPulseWidth_SB", "ppsControlPeriod_CB",
            "GNSS_COM3_DataSet_CB", "GNSS_COM3_DataRate_CB", "odometer_CB", "COM4_DataRate_SB", "COM4_bps_CB",
            "k_Sigma_V_ODOM_SB", "STD_Vh_ODOM_DSB"};
        // Codes whose load rule shows the source's item for a zero start elsewhere, so that every
        // widget is set by hand (a widget left showing what it showed keeps its bytes).
        TPrmData start = typeImage(type);
        // Several codes share an item with 0: port 1 shows 115200 for 0 and for 7. Had the start 0
        // and the source 7, both dialogs would show the same, change() would emit nothing and the
        // 0 would stay. Code 2, which is 9600, avoids that.
        start.Params.COM1_bps_TALVO = 2;
        // The same for port 3, where 0 and 5 both show 115200, and below for port 4 with 0 and 7,
        // and for the PPS period, where 0 and 6 both show 1.0.
        start.Params.GNSS_COM3_bps = 1;
        start.Params.ODOM_COM4_bps = 1;
        start.Params.PPS_period = 1;
        // In types 96 and 226 the modes 0 and 1 both show "Altitude"; starting from 2 makes
        // setting that item a real change.
        start.Params.h_bar_mode = 2;
        DevicesBench to;
        to.open(start);
        for (const QString &name : order) {
            const QWidget *w = from.dialog->findChild<QWidget *>(name);
            QVERIFY2(w, qPrintable(name));
            // QVariant(0) is no string, so combo boxes are copied by index. That works because
            // both dialogs are open on the same type.
            change(to.dialog->findChild<QWidget *>(name), shown(w, QVariant(0)));
        }
        // A separate pass after all widgets are set: an interlock run by a later widget may move
        // an earlier one, and a check inside the first loop would miss that.
        for (const QString &name : order)
            QCOMPARE(shown(to.dialog->findChild<QWidget *>(name), QVariant(0)), shown(from.dialog->findChild<QWidget *>(name), QVariant(0)));
        pressOk(to);
        // Only the mapped fields are compared. The rest of the image comes from typeImage and not
        // from the source, so it may differ.
        for (const QString &f : mappedFields())
            QVERIFY2(fieldBytes(to.image(), qPrintable(f)) == fieldBytes(source, qPrintable(f)), qPrintable(f));
    }

    // A stored value as the widget shows it, and what OK stores when the widget is left alone.
    void loadedValueShownAndStored_data()
    {
        // The columns hold the loaded value, the widget and what it shows, and the value after an
        // OK without any edit. In all rows after equals stored: a widget nobody touched never
        // rewrites its field, even when it shows something rounded, a default item or a number
        // outside its list.
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("element");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QByteArray>("widget");
        QTest::addColumn<QVariant>("shows");
        QTest::addColumn<double>("after");
        // The array element comes last with a default of 0, so the rows for plain fields can leave
        // it out; the forward lever arm passes 1.
        auto row = [](const char *name, int type, const char *field, double stored, const char *widget, QVariant shows,
                      double after, int element = 0) {
            QTest::newRow(name) << type << QByteArray(field) << element << stored << QByteArray(widget) << shows << after;
        };
        // A spin box cuts a value to its range when it is set. For 1000 to appear, the range has
        // to give way to the loaded value; otherwise the box would show its maximum and OK might
        // store that.
        row("Period above the maximum: shown as it is, kept", 96, "Period", 1000, "Period", 1000, 1000);
        row("Period above the maximum of type 117", 117, "Period", 1000, "Period", 1000, 1000);
        row("Period 0: shown as it is, kept", 117, "Period", 0, "Period", 0, 0);
        // A code without an item is shown as itself, by its rate, and kept.
        row("COM1 code 10 shows 921600, stored as 10", 117, "COM1_bps_TALVO", 10, "COM1_bps_CB", QString("921600"), 10);
        row("COM1 code 10 in type 60 shows 921600", 60, "COM1_bps_TALVO", 10, "COM1_bps_CB", QString("921600"), 10);
        row("COM1 code 1 in type 60 shows 4800, stored as 1", 60, "COM1_bps_TALVO", 1, "COM1_bps_CB", QString("4800"), 1);
        // Code 10 has a rate and is shown by it, as 921600. Code 12 has none, so the bare number
        // is shown.
        row("COM1 code 12 beyond the rates shows itself", 117, "COM1_bps_TALVO", 12, "COM1_bps_CB", QString("12"), 12);
        row("COM1 code 2 in type 60", 60, "COM1_bps_TALVO", 2, "COM1_bps_CB", QString("9600"), 2);
        // Code 0 stands for the default item; left alone it stays 0.
        row("COM1 code 0 is 115200, kept", 117, "COM1_bps_TALVO", 0, "COM1_bps_CB", QString("115200"), 0);
        row("COM1 code 0 in type 60, kept", 60, "COM1_bps_TALVO", 0, "COM1_bps_CB", QString("115200"), 0);
        row("COM1 code 0 in type 226, kept", 226, "COM1_bps_TALVO", 0, "COM1_bps_CB", QString("115200"), 0);
        row("COM3 bps 0 is 115200, kept", 117, "GNSS_COM3_bps", 0, "GNSS_COM3_bps_CB_2", QString("115200"), 0);
        // Port 3's rate has two boxes, one on the data side and one on the correction side, both
        // fed by this one field. An extra item for an unknown code has to appear in both.
        row("COM3 bps 8 shows itself, kept", 117, "GNSS_COM3_bps", 8, "GNSS_COM3_bps_CB", QString("8"), 8);
        row("COM3 bps 8 on the correction side too", 117, "GNSS_COM3_bps", 8, "GNSS_COM3_bps_CB_2", QString("8"), 8);
        row("COM4 bps 10 shows 921600, kept", 117, "ODOM_COM4_bps", 10, "COM4_bps_CB", QString("921600"), 10);
        row("COM4 bps 0 is 115200, kept", 117, "ODOM_COM4_bps", 0, "COM4_bps_CB", QString("115200"), 0);
        // The item "1.0" belongs to code 6, as the row that picks it shows. Loading 0 displays
        // that item without turning the 0 into a 6.
        row("PPS period 0 is 1.0, kept", 117, "PPS_period", 0, "ppsControlPeriod_CB", QString("1.0"), 0);
        row("PPS period 26 shows itself, kept", 117, "PPS_period", 26, "ppsControlPeriod_CB", QString("26"), 26);
        row("h_bar_mode 2 in type 96 is Heave", 96, "h_bar_mode", 2, "verticalPosition_CB", QString("Heave"), 2);
        row("h_bar_mode 0 in type 226 is Altitude, kept", 226, "h_bar_mode", 0, "verticalPosition_CB", QString("Altitude"), 0);
        row("h_bar_mode 0 in type 96 (group hidden), kept", 96, "h_bar_mode", 0, "verticalPosition_CB", QString("Altitude"), 0);
        // The items depend on the type: mode 2 is "Heave" in types 96 and 226, while type 222 has
        // no such item and shows the number.
        row("h_bar_mode 2 in type 222 (no Heave item) shows itself", 222, "h_bar_mode", 2, "verticalPosition_CB",
            QString("2"), 2);
        row("h_bar_mode 5 in type 96 shows itself", 96, "h_bar_mode", 5, "verticalPosition_CB", QString("5"), 5);
        // The lever arm is stored in centimetres and shown in metres: -150 / 100 = -1.5. The next
        // row gives -15000 / 100 = -150.0, which is beyond the box's usual 100 m.
        row("ro_gps -150 cm", 117, "ro_gps", -150, "roGpsRight_SB", -1.5, -150);
        row("ro_gps beyond 100 m shown as it is, kept", 117, "ro_gps", -15000, "roGpsRight_SB", -150.0, -15000);
        row("COM2 bps code 3 shows itself, kept", 117, "GNSS_COM2_bps", 3, "GNSS_COM2_bps_CB", QString("3"), 3);
        // The codes of this field don't follow the order of the rates: 0 is 115200, 2 is 460800
        // and 4 is 9600. Code 3 has no item. A store rule that went by the position in a sorted
        // list would therefore be wrong.
        row("COM2 bps code 2 is 460800", 117, "GNSS_COM2_bps", 2, "GNSS_COM2_bps_CB", QString("460800"), 2);
        row("COM2 bps code 4 is 9600", 117, "GNSS_COM2_bps", 4, "GNSS_COM2_bps_CB", QString("9600"), 4);
        // This switch works in reverse: 0 checks the group. Other values uncheck it, 1 as well as
        // the 4 further down, and stay as stored while the group is left alone.
        row("PPS switch 0 checks the group", 117, "PPS_switch", 0, "ppsControl_GB", true, 0);
        row("PPS switch 1 unchecks the group", 117, "PPS_switch", 1, "ppsControl_GB", false, 1);
        row("Use_CAN 0", 117, "Use_CAN", 0, "useCANAdapter_GB", false, 0);
        row("DeviceType 9 shows itself, kept", 117, "DeviceType", 9, "DeviceType", QString("9"), 9);
        row("DeviceType 6 is Kovra", 117, "DeviceType", 6, "DeviceType", QString("Kovra"), 6);
        row("Algorithm_type 12 shows itself, kept", 117, "Algorithm_type", 12, "algorithmType_CB", QString("12"), 12);
        row("GGA rate 6 shows itself, kept", 117, "GGA_data_rate", 6, "GGA_DataRate_CB", QString("6"), 6);
        row("CAN baud 8 shows itself, kept", 117, "CAN_bps", 8, "CANBps_CB", QString("8"), 8);
        row("port 2 rate 9 shows itself, kept", 117, "GNSS_COM2_data_rate", 9, "GNSS_COM2_DataRate_CB", QString("9"), 9);
        row("port 2 data set 5 shows itself, kept", 117, "GNSS_COM2_data_set", 5, "GNSS_COM2_DataSet_CB", QString("5"), 5);
        // A port sending at a rate shows a data set: left alone, the stored "No" stays.
        row("port 2 data set 0 at a rate shows Raw GNSS, kept", 117, "GNSS_COM2_data_set", 0, "GNSS_COM2_DataSet_CB",
            QString("Raw GNSS"), 0);
        // The two ports fall back to different sets when they have a rate but no data set: port 2
        // shows code 1, "Raw GNSS", and port 3 shows code 2, "GPRMC".
        row("port 3 data set 0 at a rate shows GPRMC, kept", 96, "GNSS_COM3_data_set", 0, "GNSS_COM3_DataSet_CB",
            QString("GPRMC"), 0);
        row("negative Altitude shown as it is, kept", 117, "Altitude", -35.5, "Altitude", -35.5, -35.5);
        // Shown to the box's decimals, every digit kept.
        row("Latitude shown to 4 decimals, kept", 117, "Latitude", double(55.123456f), "Latitude", 55.1235,
            double(55.123456f));
        // Element 1 is the forward lever arm: -1234 / 100 = -12.34, so both decimals of the box
        // are in use.
        row("ro_gps -1234 cm shown to 2 decimals", 117, "ro_gps", -1234, "roGpsForward_SB", -12.34, -1234, 1);
        row("Latitude 95 shown as it is, kept", 117, "Latitude", 95, "Latitude", 95.0, 95);
        row("Mdec beyond the range shown as it is, kept", 117, "Mdec", 1234.5, "Mdec", 1234.5, 1234.5);
        // Checkable widgets read odd values by different rules. Here 1 alone checks and 2 does
        // not, whereas for the mark switch and for the averaging flag a value above 1 still
        // checks.
        row("Output_Data_Variant 1 checks", 117, "Output_Data_Variant", 1, "gnssExtendedInfo_ChB", true, 1);
        row("Output_Data_Variant 2 unchecks, kept", 117, "Output_Data_Variant", 2, "gnssExtendedInfo_ChB", false, 2);
        row("MARK_switch 3 checks the group, kept", 117, "MARK_switch", 3, "markInputsControl_GB", true, 3);
        row("PPS switch 4 unchecks the group, kept", 117, "PPS_switch", 4, "ppsControl_GB", false, 4);
        row("no data avr 2 checks, kept", 117, "no_data_avr", 2, "noDataAvr_CB", true, 2);
        // Under the CAN group, which only "TALVO Minimal Data" shows: unseen, kept.
        row("CAN identifier 200 under the hidden group, kept", 117, "CAN_dev_ID", 200, "CANDeviceIdentifier_HSB", 200, 200);
        // Stored in centimetres, shown in metres: 35 / 100 = 0.35.
        row("STD_h_bar 35 cm", 117, "STD_h_bar", 35, "STD_h_bar_DSB", 0.35, 35);
        row("Sensors_output_axes 0 checks (inverted)", 117, "Sensors_output_axes", 0, "sensorsOutputAxes_ChB", true, 0);
        row("AutoStart 0x53 in type 117", 117, "AutoStart", 0x53, "autoStart_CB", QString("TALVO Minimal Data"), 0x53);
        // A format the type does not offer is shown by its name, a byte without a name as itself.
        row("AutoStart 0x53 in type 60: not offered, kept", 60, "AutoStart", 0x53, "autoStart_CB",
            QString("TALVO Minimal Data"), 0x53);
        row("AutoStart 0x53 in type 215: not offered, kept", 215, "AutoStart", 0x53, "autoStart_CB",
            QString("TALVO Minimal Data"), 0x53);
        row("AutoStart 0x53 in type 222: not offered, kept", 222, "AutoStart", 0x53, "autoStart_CB",
            QString("TALVO Minimal Data"), 0x53);
        // 0x99 is 9 * 16 + 9 = 153. An unnamed format is shown in decimal.
        row("AutoStart 0x99: no name, kept", 117, "AutoStart", 0x99, "autoStart_CB", QString("153"), 0x99);
        row("AutoStart 0", 117, "AutoStart", 0, "autoStart_CB", QString("No Auto start"), 0);
        row("SBAS control 0 is Auto SBAS, kept", 117, "SBAScontrol", 0, "useSBAS_CB", QString("Auto SBAS"), 0);
        row("SBAS control 9 shows itself, kept", 117, "SBAScontrol", 9, "useSBAS_CB", QString("9"), 9);
        row("correction format 9 shows itself, kept", 117, "GNSS_corr_format", 9, "useDGPS_CB", QString("9"), 9);
    }
    // Loads one value, reads the widget before OK and the field after it, and then compares the
    // whole image, so a load that disturbs a neighbouring field fails too.
    void loadedValueShownAndStored()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, field);
        QFETCH(int, element);
        QFETCH(double, stored);
        QFETCH(QByteArray, widget);
        QFETCH(QVariant, shows);
        QFETCH(double, after);
        TPrmData image = representableImage(quint8(type));
        image.Params.GNSS_corr_type = 1; // every correction choice enabled
        setField(image, field.constData(), element, stored);
        DevicesBench b;
        b.open(image);
        // Passing the expected value as the pattern makes a combo box answer with its text in the
        // rows that expect a text.
        const QVariant got = shown(b.widget<QWidget>(widget.constData()), shows);
        // As doubles the two go through QCOMPARE's fuzzy comparison, so a value such as 55.1235
        // need not match to the last bit.
        if (shows.typeId() == QMetaType::Double)
            QCOMPARE(got.toDouble(), shows.toDouble());
        else
            QCOMPARE(got, shows);
        pressOk(b);
        // The name is qualified because QFETCH has declared a local variable called field, which
        // hides the function.
        QCOMPARE(optionstest::field(b.image(), field.constData(), element), after);
        TPrmData expected = image;
        setField(expected, field.constData(), element, after);
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // An item the user picks stores its code, also the item shown at first for a code that its
    // load rule shows as that item: the screen says "Raw GNSS" or "Auto SBAS", and the user who
    // picks it wants the device to hold it. Picked away and back, the same. A code without an item
    // picked as its own extra item, and an item whose code is stored, change nothing.
    void itemPickedStoresItsCode_data()
    {
        // The columns stored and after are lists of the form field=value, separated by semicolons.
        // An empty after means that the picks change nothing.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("stored"); // field=value;...
        QTest::addColumn<QByteArray>("widget");
        QTest::addColumn<QStringList>("picks"); // item texts, picked in turn
        QTest::addColumn<QString>("after");     // the fields that change
        const auto row = [](const char *name, int type, const char *stored, const char *widget, QStringList picks,
                            const char *after) {
            QTest::newRow(name) << type << QString::fromLatin1(stored) << QByteArray(widget) << picks
                                << QString::fromLatin1(after);
        };
        // 115200 is already on the screen for code 0, so the pick does not change the box's index.
        // Only the act of picking tells the dialog that the user wants the item's own code, 7.
        row("115200 over COM1 code 0", 117, "COM1_bps_TALVO=0", "COM1_bps_CB", {"115200"}, "COM1_bps_TALVO=7");
        row("115200 over COM1 code 0 in type 60", 60, "COM1_bps_TALVO=0", "COM1_bps_CB", {"115200"},
            "COM1_bps_TALVO=7");
        // Ends on the item shown at first, but after a real change of index. The result is the
        // same 7, so picking away and back does not bring the 0 back.
        row("9600, then 115200, over COM1 code 0", 117, "COM1_bps_TALVO=0", "COM1_bps_CB", {"9600", "115200"},
            "COM1_bps_TALVO=7");
        row("Altitude over h_bar_mode 0 in type 226", 226, "h_bar_mode=0", "verticalPosition_CB", {"Altitude"},
            "h_bar_mode=1");
        // Type 1 is stored along with the system because the SBAS box has to be enabled before a
        // user can pick in it.
        row("Auto SBAS over SBAS system 0 under AUTO", 117, "GNSS_corr_type=1;SBAScontrol=0", "useSBAS_CB",
            {"Auto SBAS"}, "SBAScontrol=1");
        row("1.0 over PPS period 0", 117, "PPS_period=0", "ppsControlPeriod_CB", {"1.0"}, "PPS_period=6");
        row("115200 over port 4 code 0", 117, "ODOM_COM4_bps=0", "COM4_bps_CB", {"115200"}, "ODOM_COM4_bps=7");
        // Port 3 has its own code table: 115200 is 5 here and 7 on ports 1 and 4.
        row("115200 over port 3 code 0", 117, "GNSS_COM3_bps=0", "GNSS_COM3_bps_CB", {"115200"}, "GNSS_COM3_bps=5");
        // Raw data on port 2 sends no sentences: the set's bits go, the bits above them stay.
        row("Raw GNSS over port 2's data set 0 at a rate", 117,
            "GNSS_COM2_data_set=0;GNSS_COM2_data_rate=3;NMEA_logs_COM2=1031", "GNSS_COM2_DataSet_CB", {"Raw GNSS"},
            "GNSS_COM2_data_set=1;NMEA_logs_COM2=1024");
        row("GPRMC over port 3's data set 0 at a rate", 96, "GNSS_COM3_data_set=0;GNSS_COM3_data_rate=4",
            "GNSS_COM3_DataSet_CB", {"GPRMC"}, "GNSS_COM3_data_set=2");
        // Code 5 has no item, so the box shows an extra item "5". Picking 460800 leaves it and
        // stores that rate's code, 2.
        row("460800 over port 2's receiver code 5, shown as itself", 117, "GNSS_COM2_bps=5", "GNSS_COM2_bps_CB", {"460800"},
            "GNSS_COM2_bps=2");
        // The rows from here on pick the item that stands for the stored code, so writing its code
        // and leaving the field alone come to the same bytes.
        row("the extra item of PPS period 26", 117, "PPS_period=26", "ppsControlPeriod_CB", {"26"}, "");
        row("230400 over COM1 code 8", 117, "COM1_bps_TALVO=8", "COM1_bps_CB", {"230400"}, "");
        row("Heave over h_bar_mode 2 in type 226", 226, "h_bar_mode=2", "verticalPosition_CB", {"Heave"}, "");
    }
    // Differs from changedWidgetStoresItsField in how the edit is made: pickItem picks an item
    // even if it is the current one, which setCurrentIndex() would ignore.
    void itemPickedStoresItsCode()
    {
        QFETCH(int, type);
        QFETCH(QString, stored);
        QFETCH(QByteArray, widget);
        QFETCH(QStringList, picks);
        QFETCH(QString, after);
        // Splits "a=1;b=2" into fields and sets element 0 of each. Empty parts are skipped, so an
        // empty string leaves the image as it is.
        const auto apply = [](TPrmData &image, const QString &fields) {
            for (const QString &f : fields.split(u';', Qt::SkipEmptyParts))
                setField(image, qPrintable(f.section(u'=', 0, 0)), 0, f.section(u'=', 1).toDouble());
        };
        TPrmData image = representableImage(quint8(type));
        apply(image, stored);
        DevicesBench b;
        b.open(image);
        b.dialog->show();
        // The dialog is shown and the box checked to be enabled, since the picks stand for those
        // of a user, who can't pick in a hidden or disabled box.
        QVERIFY(QTest::qWaitForWindowExposed(b.dialog.get()));
        auto *combo = b.widget<QComboBox>(widget.constData());
        QVERIFY(combo->isEnabled());
        for (const QString &text : picks)
            QVERIFY2(pickItem(combo, text), qPrintable(text));
        pressOk(b);
        TPrmData expected = image;
        // For the row with sentences on port 2, 1031 = 1024 + 7: the 7 lies in the bits that have
        // boxes and goes with the choice of raw data, the 1024 lies above them and stays.
        apply(expected, after);
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // Covers the fixed-size text fields at their edges: a text that fills the field without a
    // terminating zero, one followed by leftover bytes, and one that is only displayed.
    void textFields()
    {
        TPrmData image = representableImage(117);
        // Eight characters fill the field and leave no room for a zero, so the load has to stop at
        // the field's size and not search for a terminator.
        std::memcpy(image.Params.IDN, "ABCDEFGH", 8);
        // Holds the text "AB" followed by further bytes. The box shows the text up to its end;
        // what lies behind it has to survive an OK.
        std::memcpy(image.Params.Device_Name, kNameWithTail, 8);
        std::memcpy(image.DeviceInfo.ID_fw, QByteArray(40, 'v').constData(), 40);
        DevicesBench b;
        b.open(image);
        QCOMPARE(b.widget<QLineEdit>("IDN")->text(), QStringLiteral("ABCDEFGH"));
        QCOMPARE(b.widget<QLineEdit>("Device_Name")->text(), QStringLiteral("AB"));
        QCOMPARE(b.widget<QLineEdit>("firmware")->text(), QString(40, QLatin1Char('v')));
        b.widget<QLineEdit>("IDN")->setText(QStringLiteral("XY"));
        // The firmware text is for display: the expected image below takes over the change to IDN
        // but not this one.
        b.widget<QLineEdit>("firmware")->setText(QStringLiteral("edited"));
        pressOk(b);
        // The length is given because the literal contains zeros; without it the array would end
        // after "XY" and the check of the padding would be lost.
        QCOMPARE(fieldBytes(b.image(), "IDN"), QByteArray("XY\0\0\0\0\0\0", 8));
        // Untouched: every byte kept, those after the text's end too.
        TPrmData expected = image;
        std::memcpy(expected.Params.IDN, "XY\0\0\0\0\0\0", 8);
        QCOMPARE(differences(expected, b.image()), QStringList());

        // Changed and changed back to the text shown, the bytes stay; another text is stored
        // followed by zero bytes.
        DevicesBench retyped;
        retyped.open(image);
        change(retyped.widget<QWidget>("Device_Name"), QStringLiteral("ABC"));
        change(retyped.widget<QWidget>("Device_Name"), QStringLiteral("AB"));
        pressOk(retyped);
        QCOMPARE(fieldBytes(retyped.image(), "Device_Name"), QByteArray(kNameWithTail, 8));
        // Opening the same image again brings the original bytes back, so the second edit starts
        // from the field with its tail and not from the result of the first.
        retyped.open(image);
        change(retyped.widget<QWidget>("Device_Name"), QStringLiteral("ABZ"));
        pressOk(retyped);
        // Three characters and five zeros. A new text clears the rest of the field, so nothing of
        // the old tail stays behind it.
        QCOMPARE(fieldBytes(retyped.image(), "Device_Name"), QByteArray("ABZ\0\0\0\0\0", 8));
    }

    // A changed widget stores its field by the rules; the other fields move only when the
    // dialog's interlocks move them.
    void changedWidgetStoresItsField_data()
    {
        // The before map is laid over a representable image ahead of loading, and after lists the
        // complete effect of the one edit, interlocks included. A field missing from after has to
        // keep its value, so a row is also a statement about what does not move.
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariantMap>("before"); // fields set in the loaded image
        QTest::addColumn<QByteArray>("widget");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariantMap>("after"); // fields expected after OK; nothing else moves
        using M = QVariantMap;
        QTest::newRow("COM1 115200 chosen over code 10") << 117 << M{{"COM1_bps_TALVO", 10}} << QByteArray("COM1_bps_CB")
                                                         << QVariant("115200") << M{{"COM1_bps_TALVO", 7}};
        // The code belongs to the rate and not to the type: 115200 is 7 here as it is in type 117.
        QTest::newRow("COM1 115200 chosen in type 60") << 60 << M{{"COM1_bps_TALVO", 1}} << QByteArray("COM1_bps_CB")
                                                       << QVariant("115200") << M{{"COM1_bps_TALVO", 7}};
        QTest::newRow("COM1 9600 chosen in type 60") << 60 << M{} << QByteArray("COM1_bps_CB") << QVariant("9600")
                                                     << M{{"COM1_bps_TALVO", 2}};
        QTest::newRow("Period typed") << 117 << M{} << QByteArray("Period") << QVariant(25) << M{{"Period", 25}};
        QTest::newRow("Period typed over one beyond the maximum") << 96 << M{{"Period", 1000}} << QByteArray("Period")
                                                                   << QVariant(50) << M{{"Period", 50}};
        QTest::newRow("Kovra chosen") << 117 << M{} << QByteArray("DeviceType") << QVariant("Kovra") << M{{"DeviceType", 6}};
        QTest::newRow("Heave chosen in type 96") << 96 << M{} << QByteArray("verticalPosition_CB") << QVariant("Heave")
                                                 << M{{"h_bar_mode", 2}};
        QTest::newRow("Altitude chosen in type 226") << 226 << M{{"h_bar_mode", 2}} << QByteArray("verticalPosition_CB")
                                                     << QVariant("Altitude") << M{{"h_bar_mode", 1}};
        // Code 1 has a different name here than in type 226, where it is "Altitude". The code
        // stored is the same.
        QTest::newRow("Relative altitude in type 117") << 117 << M{} << QByteArray("verticalPosition_CB")
                                                       << QVariant("Relative altitude") << M{{"h_bar_mode", 1}};
        QTest::newRow("lever arm -1.5 m") << 117 << M{} << QByteArray("roGpsUp_SB") << QVariant(-1.5) << M{{"ro_gps[2]", -150}};
        // In double arithmetic 0.29 * 100 is slightly below 29, so cutting off the fraction would
        // store 28. The store rule has to round.
        QTest::newRow("lever arm 0.29 m rounds to 29 cm") << 117 << M{} << QByteArray("roGpsForward_SB") << QVariant(0.29)
                                                          << M{{"ro_gps[1]", 29}};
        QTest::newRow("COM2 bps 460800") << 117 << M{} << QByteArray("GNSS_COM2_bps_CB") << QVariant("460800")
                                         << M{{"GNSS_COM2_bps", 2}};
        QTest::newRow("COM2 bps 9600") << 117 << M{} << QByteArray("GNSS_COM2_bps_CB") << QVariant("9600")
                                       << M{{"GNSS_COM2_bps", 4}};
        QTest::newRow("COM2 bps 115200 over code 3") << 117 << M{{"GNSS_COM2_bps", 3}} << QByteArray("GNSS_COM2_bps_CB")
                                                     << QVariant("115200") << M{{"GNSS_COM2_bps", 0}};
        // The inverted switch seen from the editing side: checking stores 0 and, in the next row,
        // unchecking stores 1. The mark group after them is not inverted and stores 0 when
        // unchecked.
        QTest::newRow("PPS group checked stores 0") << 117 << M{{"PPS_switch", 1}} << QByteArray("ppsControl_GB")
                                                    << QVariant(true) << M{{"PPS_switch", 0}};
        QTest::newRow("PPS group unchecked stores 1") << 117 << M{} << QByteArray("ppsControl_GB") << QVariant(false)
                                                      << M{{"PPS_switch", 1}};
        QTest::newRow("mark group unchecked") << 117 << M{} << QByteArray("markInputsControl_GB") << QVariant(false)
                                              << M{{"MARK_switch", 0}};
        QTest::newRow("PPS period 0.05") << 117 << M{} << QByteArray("ppsControlPeriod_CB") << QVariant("0.05")
                                         << M{{"PPS_period", 1}};
        QTest::newRow("COM4 bps 4800") << 117 << M{} << QByteArray("COM4_bps_CB") << QVariant("4800") << M{{"ODOM_COM4_bps", 1}};
        // An NMEA set without any sentence would send nothing, so choosing it turns on GGA, VTG
        // and ZDA: 0x01 + 0x08 + 0x10 = 0x19. The rate moves from "No" to 1, which is 1 Hz.
        QTest::newRow("NMEA set chosen with no sentence") << 117
            << M{{"GNSS_COM2_data_set", 0}, {"GNSS_COM2_data_rate", 0}, {"NMEA_logs_COM2", 0}}
            << QByteArray("GNSS_COM2_DataSet_CB") << QVariant("NMEA Set")
            << M{{"GNSS_COM2_data_set", 2}, {"GNSS_COM2_data_rate", 1}, {"NMEA_logs_COM2", 0x19}};
        // The rate is not listed in after: going from sentences to raw data keeps it, and only the
        // data set and the sentence bits move.
        QTest::newRow("NMEA set left for raw data") << 117 << M{} << QByteArray("GNSS_COM2_DataSet_CB")
                                                    << QVariant("Raw GNSS")
                                                    << M{{"GNSS_COM2_data_set", 1}, {"NMEA_logs_COM2", 0}};
        // The image starts with 0x07 and the HDT box stands for 0x20, so the word becomes 0x07 +
        // 0x20 = 0x27.
        QTest::newRow("NMEA sentence added keeps the others") << 117 << M{} << QByteArray("HDT_CB") << QVariant(true)
                                                              << M{{"NMEA_logs_COM2", 0x27}};
        // Unchecking GGA takes away bit 0x01 alone. The upper byte has no boxes, so it has to be
        // carried over from the stored word.
        QTest::newRow("NMEA bits without a box stay when a sentence changes") << 117 << M{{"NMEA_logs_COM2", 0xFF07}}
            << QByteArray("GGA_CB") << QVariant(false) << M{{"NMEA_logs_COM2", 0xFF06}};
        // Data set and rate go together: "No" for one brings "No" for the other, here from the
        // side of the data set and in the next row from the side of the rate.
        QTest::newRow("port 2 to No") << 117 << M{} << QByteArray("GNSS_COM2_DataSet_CB") << QVariant("No")
                                      << M{{"GNSS_COM2_data_set", 0}, {"GNSS_COM2_data_rate", 0}, {"NMEA_logs_COM2", 0}};
        QTest::newRow("port 2 rate No ends its data set") << 117 << M{{"GNSS_COM2_data_set", 1}} << QByteArray("GNSS_COM2_DataRate_CB")
                                                          << QVariant("No")
                                                          << M{{"GNSS_COM2_data_set", 0}, {"GNSS_COM2_data_rate", 0},
                                                               {"NMEA_logs_COM2", 0}};
        QTest::newRow("both ports raw: port 3 stored as No") << 117 << M{{"GNSS_COM3_data_set", 1}}
            << QByteArray("GNSS_COM2_DataSet_CB") << QVariant("Raw GNSS")
            << M{{"GNSS_COM2_data_set", 1}, {"GNSS_COM3_data_set", 0}, {"NMEA_logs_COM2", 0}};
        // The port chosen last does not win: raw data picked on port 3 while port 2 already sends
        // it is stored as 0 for port 3.
        QTest::newRow("port 3 raw chosen beside raw port 2") << 117 << M{{"GNSS_COM2_data_set", 1}, {"NMEA_logs_COM2", 0}}
            << QByteArray("GNSS_COM3_DataSet_CB") << QVariant("Raw GNSS") << M{{"GNSS_COM3_data_set", 0}};
        QTest::newRow("port 3 rate chosen") << 117 << M{} << QByteArray("GNSS_COM3_DataRate_CB") << QVariant("20 Hz")
                                            << M{{"GNSS_COM3_data_rate", 6}};
        // Port 3 is silenced first because this box is disabled while the port sends data, as
        // portThreeDataKeepsACheckedDgps shows. The field it changes is the one the data-side box
        // shows as well.
        QTest::newRow("correction-side COM3 bps moves both") << 117 << M{{"GNSS_COM3_data_rate", 0}, {"GNSS_COM3_data_set", 0}}
            << QByteArray("GNSS_COM3_bps_CB_2") << QVariant("19200") << M{{"GNSS_COM3_bps", 2}};
        // A new correction type clears what it doesn't use and fills in what it needs: the DGPS
        // format goes to 0, and the SBAS system, stored as 0, becomes 1, "Auto SBAS".
        QTest::newRow("SBAS chosen over DGPS") << 117
            << M{{"GNSS_corr_type", 3}, {"GNSS_corr_format", 2}, {"SBAScontrol", 0}, {"GNSS_COM3_data_rate", 0},
                 {"GNSS_COM3_data_set", 0}}
            << QByteArray("GNSS_corr_type_SBAS_RB") << QVariant(true)
            << M{{"GNSS_corr_type", 2}, {"GNSS_corr_format", 0}, {"SBAScontrol", 1}};
        QTest::newRow("DGPS chosen over SBAS") << 117 << M{{"GNSS_COM3_data_rate", 0}, {"GNSS_COM3_data_set", 0}}
            << QByteArray("GNSS_corr_type_DGPS_RB") << QVariant(true)
            << M{{"GNSS_corr_type", 3}, {"GNSS_corr_format", 0}, {"SBAScontrol", 0}};
        QTest::newRow("no correction chosen") << 117 << M{{"GNSS_corr_type", 1}, {"GNSS_corr_format", 2}}
            << QByteArray("GNSS_corr_type_NO_RB") << QVariant(true)
            << M{{"GNSS_corr_type", 0}, {"GNSS_corr_format", 0}, {"SBAScontrol", 0}};
        // Type 7 checks no button, so choosing one here starts from an empty group and replaces
        // the 7.
        QTest::newRow("correction chosen over type 7") << 117 << M{{"GNSS_corr_type", 7}, {"GNSS_COM3_data_rate", 0},
                                                               {"GNSS_COM3_data_set", 0}}
            << QByteArray("GNSS_corr_type_AUTO_RB") << QVariant(true) << M{{"GNSS_corr_type", 1}};
        QTest::newRow("SBAS system chosen") << 117 << M{} << QByteArray("useSBAS_CB") << QVariant("GAGAN") << M{{"SBAScontrol", 6}};
        QTest::newRow("Minimal Data auto start") << 117 << M{} << QByteArray("autoStart_CB") << QVariant("TALVO Minimal Data")
                                                 << M{{"AutoStart", 0x53}};
        QTest::newRow("IMU NMEA auto start in type 60") << 60 << M{} << QByteArray("autoStart_CB") << QVariant("IMU NMEA")
                                                        << M{{"AutoStart", 0x8E}};
        QTest::newRow("IMU auto start over 0x53 in type 60") << 60 << M{{"AutoStart", 0x53}} << QByteArray("autoStart_CB")
                                                             << QVariant("IMU ADC Data") << M{{"AutoStart", 0x8C}};
        QTest::newRow("STD_h_bar 0.35 m") << 117 << M{{"STD_h_bar", 0}} << QByteArray("STD_h_bar_DSB") << QVariant(0.35)
                                          << M{{"STD_h_bar", 35}};
        // Another case for rounding: 2.55 * 100 comes out slightly below 255 as a double, and
        // cutting it off would store 254.
        QTest::newRow("STD_Vh_ODOM 2.55 m/s") << 117 << M{} << QByteArray("STD_Vh_ODOM_DSB") << QVariant(2.55)
                                              << M{{"STD_Vh_ODOM", 255}};
        QTest::newRow("Altitude typed over a negative one") << 117 << M{{"Altitude", -35.0}} << QByteArray("Altitude")
                                                            << QVariant(12.5) << M{{"Altitude", 12.5}};
        // The stored 200 has to give way to a value typed later; 0x2A is 42.
        QTest::newRow("CAN identifier") << 117 << M{{"CAN_dev_ID", 200}} << QByteArray("CANDeviceIdentifier_HSB")
                                        << QVariant(0x2A) << M{{"CAN_dev_ID", 0x2A}};
        // The field is inverted, so unchecking the box stores 1. The switch in the next row is
        // inverted too, and checking its box stores 0.
        QTest::newRow("apply to sensors output checked stores 0") << 117 << M{} << QByteArray("sensorsOutputAxes_ChB")
                                                                  << QVariant(false) << M{{"Sensors_output_axes", 1}};
        QTest::newRow("vertical position change allowed stores 0") << 117 << M{{"h_bar_mode_change", 1}}
            << QByteArray("hBarModeChangeAllowing_CB") << QVariant(true) << M{{"h_bar_mode_change", 0}};
        QTest::newRow("extended info unchecked") << 117 << M{} << QByteArray("gnssExtendedInfo_ChB") << QVariant(false)
                                                 << M{{"Output_Data_Variant", 0}};
        // 65535 is the largest value of 16 bits, so the row would show a narrower store or a sign
        // lost on the way.
        QTest::newRow("mark period") << 117 << M{} << QByteArray("markPeriod_SB") << QVariant(65535) << M{{"MARK_timeguard", 65535}};
        QTest::newRow("declination typed") << 117 << M{} << QByteArray("Mdec") << QVariant(-7.25) << M{{"Mdec", -7.25}};
        // Visibility does not decide what is stored. A store rule that skipped hidden widgets
        // would lose a value the dialog had accepted.
        QTest::newRow("hidden widget in type 60 still stores") << 60 << M{} << QByteArray("AlAngles_1") << QVariant(-45.5)
                                                               << M{{"AlAngles[1]", -45.5}};
    }
    // Makes one change with change() and compares the whole image. The widget is set even if it is
    // hidden or disabled, which the row for type 60 makes use of.
    void changedWidgetStoresItsField()
    {
        QFETCH(int, type);
        QFETCH(QVariantMap, before);
        QFETCH(QByteArray, widget);
        QFETCH(QVariant, value);
        QFETCH(QVariantMap, after);
        const auto apply = [](TPrmData &image, const QVariantMap &fields) {
            for (auto it = fields.begin(); it != fields.end(); ++it) {
                const QString name = it.key().section(QLatin1Char('['), 0, 0);
                // Reads the element from keys such as "ro_gps[2]": the part after the bracket is
                // "2]", and without its last character it gives 2. A key without a bracket means
                // element 0.
                const int element = it.key().contains(QLatin1Char('[')) ? it.key().section(QLatin1Char('['), 1).chopped(1).toInt() : 0;
                setField(image, qPrintable(name), element, it.value().toDouble());
            }
        };
        TPrmData image = representableImage(quint8(type));
        apply(image, before);
        DevicesBench b;
        b.open(image);
        change(b.widget<QWidget>(widget.constData()), value);
        pressOk(b);
        // The expected image starts from normalised(image), as for the representable images in
        // okStoresWhatIsShown, and the row's own changes go on top.
        TPrmData expected = normalised(image);
        apply(expected, after);
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // A DGPS correction already chosen stays chosen, and stored, while port 3 sends data.
    void portThreeDataKeepsACheckedDgps()
    {
        TPrmData image = representableImage(117);
        image.Params.GNSS_corr_type = 3;
        image.Params.GNSS_corr_format = 2;
        // Port 3 has to be idle at the start, or the correction choices checked next would be
        // disabled from the beginning.
        image.Params.GNSS_COM3_data_set = 0;
        image.Params.GNSS_COM3_data_rate = 0;
        DevicesBench b;
        b.open(image);
        QVERIFY(b.widget<QRadioButton>("GNSS_corr_type_AUTO_RB")->isEnabled());
        // The port was idle, so choosing a data set also has to give it a rate; the next line
        // expects the lowest one, 1 Hz.
        change(b.widget<QWidget>("GNSS_COM3_DataSet_CB"), QString("GPRMC"));
        QCOMPARE(b.widget<QComboBox>("GNSS_COM3_DataRate_CB")->currentText(), QStringLiteral("1 Hz"));
        for (const char *n : {"GNSS_corr_type_AUTO_RB", "GNSS_corr_type_DGPS_RB", "useDGPS_CB", "GNSS_COM3_bps_CB_2",
                              "GNSS_COM3_bps_LB_2"})
            QVERIFY2(!b.widget<QWidget>(n)->isEnabled(), n);
        QVERIFY(b.widget<QComboBox>("GNSS_COM3_bps_CB")->isEnabled());
        // A disabled button keeps its checked state. The dialog must neither switch the correction
        // off nor skip it when storing, which the two field checks after OK confirm.
        QVERIFY(b.widget<QRadioButton>("GNSS_corr_type_DGPS_RB")->isChecked());
        pressOk(b);
        QCOMPARE(b.image().Params.GNSS_corr_type, quint8(3));
        QCOMPARE(b.image().Params.GNSS_corr_format, quint8(2));
        // Code 2 is "GPRMC" and rate code 1 is 1 Hz: the data set chosen and the rate that came
        // with it.
        QCOMPARE(b.image().Params.GNSS_COM3_data_set, quint8(2));
        QCOMPARE(b.image().Params.GNSS_COM3_data_rate, quint8(1));
    }

    // Port 2's NMEA set: its own rates, the common rate disabled but kept at 1 Hz at least.
    void portTwoInterlocks()
    {
        // Checks the enabled states while the dialog is open and never presses OK; what these
        // interlocks store is covered by the rows of changedWidgetStoresItsField.
        TPrmData image = representableImage(117);
        image.Params.GNSS_COM2_data_set = 0;
        image.Params.GNSS_COM2_data_rate = 0;
        DevicesBench b;
        b.open(image);
        auto *set = b.widget<QComboBox>("GNSS_COM2_DataSet_CB");
        auto *rate = b.widget<QComboBox>("GNSS_COM2_DataRate_CB");
        QVERIFY(!b.widget<QGroupBox>("NMEA_Set_GB")->isEnabled());
        QVERIFY(!b.widget<QComboBox>("GNSS_COM2_bps_CB")->isEnabled());
        set->setCurrentIndex(2);
        QVERIFY(b.widget<QGroupBox>("NMEA_Set_GB")->isEnabled());
        // Disabled because the sentences have rate boxes of their own. It still goes to index 1,
        // since a port left at "No" would count as not sending.
        QVERIFY(!rate->isEnabled());
        QCOMPARE(rate->currentIndex(), 1);
        QVERIFY(b.widget<QComboBox>("GNSS_COM2_bps_CB")->isEnabled());
        // The way back undoes all of it: the rate returns to "No", and the sentence group and the
        // port's speed are disabled again.
        set->setCurrentIndex(0);
        QCOMPARE(rate->currentIndex(), 0);
        QVERIFY(!b.widget<QGroupBox>("NMEA_Set_GB")->isEnabled());
        QVERIFY(!b.widget<QComboBox>("GNSS_COM2_bps_CB")->isEnabled());
    }

    // Loading ends with a port that has a rate sending some data set.
    void loadGivesARatedPortItsDataSet_data()
    {
        // The first four columns are stored codes, the last four the texts expected on the screen.
        // Nothing is stored here; that such fields are kept by OK is tested in
        // loadedValueShownAndStored.
        QTest::addColumn<int>("set2");
        QTest::addColumn<int>("rate2");
        QTest::addColumn<int>("set3");
        QTest::addColumn<int>("rate3");
        QTest::addColumn<QString>("shown2");
        QTest::addColumn<QString>("shownRate2");
        QTest::addColumn<QString>("shown3");
        QTest::addColumn<QString>("shownRate3");
        // Rate code 3 is shown as 4 Hz and code 2 as 2 Hz. Neither port has a data set, so each
        // shows its own fallback.
        QTest::newRow("rates without data sets") << 0 << 3 << 0 << 2 << "Raw GNSS" << "4 Hz" << "GPRMC" << "2 Hz";
        // Port 2's stored rate "No" ends its data set; port 3's leaves it.
        QTest::newRow("data sets without rates") << 1 << 0 << 2 << 0 << "No" << "No" << "GPRMC" << "No";
        QTest::newRow("nothing on either port") << 0 << 0 << 0 << 0 << "No" << "No" << "No" << "No";
    }
    void loadGivesARatedPortItsDataSet()
    {
        QFETCH(int, set2);
        QFETCH(int, rate2);
        QFETCH(int, set3);
        QFETCH(int, rate3);
        QFETCH(QString, shown2);
        QFETCH(QString, shownRate2);
        QFETCH(QString, shown3);
        QFETCH(QString, shownRate3);
        TPrmData image = representableImage(117);
        image.Params.GNSS_COM2_data_set = quint8(set2);
        image.Params.GNSS_COM2_data_rate = quint8(rate2);
        image.Params.GNSS_COM3_data_set = quint8(set3);
        image.Params.GNSS_COM3_data_rate = quint8(rate3);
        DevicesBench b;
        b.open(image);
        QCOMPARE(b.widget<QComboBox>("GNSS_COM2_DataSet_CB")->currentText(), shown2);
        QCOMPARE(b.widget<QComboBox>("GNSS_COM2_DataRate_CB")->currentText(), shownRate2);
        QCOMPARE(b.widget<QComboBox>("GNSS_COM3_DataSet_CB")->currentText(), shown3);
        QCOMPARE(b.widget<QComboBox>("GNSS_COM3_DataRate_CB")->currentText(), shownRate3);
    }

    // A correction type above 3 checks no button and is kept, with the SBAS system and the
    // format as stored (an SBAS system 0 too, which shows "Auto SBAS"); a system chosen is stored.
    void correctionTypeBeyondThreeChecksNothingAndIsKept_data()
    {
        // The empty string leaves the box alone. after is the SBAS system expected in the image;
        // the type 7 and the format 2 stay as loaded in all three rows.
        QTest::addColumn<QString>("sbas"); // chosen SBAS system, empty for none
        QTest::addColumn<int>("after");
        QTest::newRow("untouched") << QString() << 0;
        QTest::newRow("GAGAN chosen") << QStringLiteral("GAGAN") << 6;
        QTest::newRow("Auto SBAS chosen back: as loaded, kept") << QStringLiteral("Auto SBAS") << 0;
    }
    void correctionTypeBeyondThreeChecksNothingAndIsKept()
    {
        QFETCH(QString, sbas);
        QFETCH(int, after);
        TPrmData image = representableImage(117);
        image.Params.GNSS_corr_type = 7;
        image.Params.SBAScontrol = 0;
        image.Params.GNSS_corr_format = 2;
        DevicesBench b;
        b.open(image);
        // No button may stand for type 7. One checked in its place would be stored on OK and
        // overwrite the 7.
        for (const char *n : {"GNSS_corr_type_NO_RB", "GNSS_corr_type_AUTO_RB", "GNSS_corr_type_SBAS_RB", "GNSS_corr_type_DGPS_RB"})
            QVERIFY2(!b.widget<QRadioButton>(n)->isChecked(), n);
        auto *system = b.widget<QComboBox>("useSBAS_CB");
        QCOMPARE(system->currentText(), QStringLiteral("Auto SBAS"));
        if (!sbas.isEmpty()) {
            // "GAGAN" is set in both editing rows, so that going back to "Auto SBAS" is a real
            // change of index and not a call without effect.
            change(system, QStringLiteral("GAGAN"));
            // For "Auto SBAS" this restores the item shown on loading, and the 0 is kept. That
            // differs from a pick made through pickItem, which stores the item's code 1.
            change(system, sbas);
        }
        pressOk(b);
        TPrmData expected = image;
        expected.Params.SBAScontrol = quint8(after);
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // Port 2's rate without an item shows itself and leaves the data set and its sentences as
    // they are; OK keeps them all.
    void portTwoRateWithoutAnItemIsKept()
    {
        TPrmData image = representableImage(117);
        // 9 is no known rate but not "No" either, so the interlock that ends the data set at rate
        // 0 must not run for it on loading.
        image.Params.GNSS_COM2_data_rate = 9;
        DevicesBench b;
        b.open(image);
        QCOMPARE(b.widget<QComboBox>("GNSS_COM2_DataRate_CB")->currentText(), QStringLiteral("9"));
        QCOMPARE(b.widget<QComboBox>("GNSS_COM2_DataSet_CB")->currentText(), QStringLiteral("NMEA Set"));
        QVERIFY(b.widget<QGroupBox>("NMEA_Set_GB")->isEnabled());
        pressOk(b);
        QCOMPARE(differences(image, b.image()), QStringList());
    }

    // The sentence bits: the boxes as loaded keep the stored word (bits without a box, none set
    // in an NMEA set, bits of a port without the NMEA set); a change stores the boxes and keeps
    // the bits above them.
    void sentenceBitsKeptUnlessChanged_data()
    {
        // The six sentence boxes cover the bits 0x3F, and the remaining ten bits, 0xFFC0, have no
        // box. The rows combine a stored word with no edit, one box toggled, or another data set
        // chosen.
        QTest::addColumn<int>("dataSet");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("edit"); // "", a box to toggle, or a data set to choose
        QTest::addColumn<int>("after");
        QTest::newRow("bits above the boxes") << 2 << 0xFFC7 << "" << 0xFFC7;
        // Loading does not add the default sentences; they come in when a change leaves the set
        // empty, as in the row that switches the last box off.
        QTest::newRow("none in an NMEA set") << 2 << 0 << "" << 0;
        QTest::newRow("raw data set with sentences") << 1 << 0x07 << "" << 0x07;
        // Unchecking GSA takes away bit 0x02: 0xFFC7 - 2 = 0xFFC5.
        QTest::newRow("GSA off keeps the bits above") << 2 << 0xFFC7 << "GSA_CB" << 0xFFC5;
        QTest::newRow("last box off: GGA, VTG and ZDA") << 2 << 0x01 << "GGA_CB" << 0x19;
        // Raw data clears the boxes' bits, here 7, and keeps the bit above them, 0x8000.
        QTest::newRow("raw chosen over the NMEA set") << 2 << 0x8007 << "Raw GNSS" << 0x8000;
        // One sentence is already stored, so choosing the NMEA set keeps it and does not bring in
        // the default three.
        QTest::newRow("NMEA set chosen over raw") << 1 << 0x0002 << "NMEA Set" << 0x0002;
    }
    void sentenceBitsKeptUnlessChanged()
    {
        QFETCH(int, dataSet);
        QFETCH(int, stored);
        QFETCH(QString, edit);
        QFETCH(int, after);
        TPrmData image = representableImage(117);
        image.Params.GNSS_COM2_data_set = quint8(dataSet);
        image.Params.NMEA_logs_COM2 = quint16(stored);
        // Port 3 is set to "GPRMC", so that choosing raw data on port 2 can't also run the rule
        // for two raw ports.
        image.Params.GNSS_COM3_data_set = 2;
        DevicesBench b;
        b.open(image);
        // The ending tells the two kinds of edit apart: names of check boxes end in "_CB", the
        // texts of the data sets don't. A box is toggled, so the row need not say which state it
        // starts in.
        if (edit.endsWith(QLatin1String("_CB"))) {
            auto *box = b.widget<QCheckBox>(qPrintable(edit));
            box->setChecked(!box->isChecked());
        } else if (!edit.isEmpty()) {
            change(b.widget<QWidget>("GNSS_COM2_DataSet_CB"), edit);
        }
        pressOk(b);
        // Only the sentence word is compared, because choosing another data set rightly moves that
        // field too.
        QCOMPARE(int(b.image().Params.NMEA_logs_COM2), after);
    }

    // Both ports with raw data: stored so, it is shown so and kept; chosen so by hand on either
    // port, OK sends raw data on port 2 only.
    void bothPortsRawGoToPortTwoWhenChosen_data()
    {
        // The first row leaves a stored conflict alone, the next two create it from either side,
        // and the last one shows that port 3 may send raw data when port 2 does not.
        QTest::addColumn<int>("port2");
        QTest::addColumn<int>("port3");
        QTest::addColumn<QByteArray>("chosen"); // the data set picked as "Raw GNSS", empty: none
        QTest::addColumn<int>("port3After");
        QTest::newRow("stored so, untouched: kept") << 1 << 1 << QByteArray() << 1;
        QTest::newRow("port 2 chosen raw") << 2 << 1 << QByteArray("GNSS_COM2_DataSet_CB") << 0;
        QTest::newRow("port 3 chosen raw") << 1 << 2 << QByteArray("GNSS_COM3_DataSet_CB") << 0;
        QTest::newRow("port 3 raw beside port 2's NMEA set") << 2 << 2 << QByteArray("GNSS_COM3_DataSet_CB") << 1;
    }
    void bothPortsRawGoToPortTwoWhenChosen()
    {
        QFETCH(int, port2);
        QFETCH(int, port3);
        QFETCH(QByteArray, chosen);
        QFETCH(int, port3After);
        TPrmData image = representableImage(117);
        image.Params.GNSS_COM2_data_set = quint8(port2);
        image.Params.NMEA_logs_COM2 = 0;
        image.Params.GNSS_COM3_data_set = quint8(port3);
        DevicesBench b;
        b.open(image);
        // Checked before any edit: a stored raw port 3 is shown as raw even beside a raw port 2,
        // so loading must not resolve the conflict by itself.
        if (port3 == 1)
            QCOMPARE(b.widget<QComboBox>("GNSS_COM3_DataSet_CB")->currentText(), QStringLiteral("Raw GNSS"));
        if (!chosen.isEmpty())
            change(b.widget<QWidget>(chosen.constData()), QStringLiteral("Raw GNSS"));
        pressOk(b);
        // Port 2 becomes raw when its own box was the one changed and otherwise keeps what was
        // stored. It never yields to port 3.
        QCOMPARE(int(b.image().Params.GNSS_COM2_data_set), chosen == "GNSS_COM2_DataSet_CB" ? 1 : port2);
        QCOMPARE(int(b.image().Params.GNSS_COM3_data_set), port3After);
    }

    void correctionChoicesEnableTheirFormats_data()
    {
        QTest::addColumn<QByteArray>("radio");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("sbas");
        QTest::addColumn<bool>("dgps");
        QTest::newRow("none") << QByteArray("GNSS_corr_type_NO_RB") << 0 << false << false;
        QTest::newRow("auto") << QByteArray("GNSS_corr_type_AUTO_RB") << 1 << true << true;
        QTest::newRow("SBAS") << QByteArray("GNSS_corr_type_SBAS_RB") << 2 << true << false;
        QTest::newRow("DGPS") << QByteArray("GNSS_corr_type_DGPS_RB") << 3 << false << true;
    }
    // Chosen, or loaded with port 3 idle (whose handler runs after the correction type's), and
    // after port 3 sent data for a while: the format boxes follow the correction type.
    void correctionChoicesEnableTheirFormats()
    {
        QFETCH(QByteArray, radio);
        QFETCH(int, type);
        QFETCH(bool, sbas);
        QFETCH(bool, dgps);
        TPrmData image = representableImage(117);
        image.Params.GNSS_COM3_data_set = 0;
        image.Params.GNSS_COM3_data_rate = 0;
        // Type 7 leaves all four buttons unchecked, so checking any of them, "none" included, is a
        // change and runs the handler.
        image.Params.GNSS_corr_type = 7;
        DevicesBench b;
        b.open(image);
        b.widget<QRadioButton>(radio.constData())->setChecked(true);
        QCOMPARE(b.widget<QComboBox>("useSBAS_CB")->isEnabled(), sbas);
        QCOMPARE(b.widget<QComboBox>("useDGPS_CB")->isEnabled(), dgps);

        // The second half reaches the same state by loading instead of clicking. Both ways have to
        // end with the same boxes enabled.
        image.Params.GNSS_corr_type = quint8(type);
        DevicesBench loaded;
        loaded.open(image);
        QCOMPARE(loaded.widget<QComboBox>("useSBAS_CB")->isEnabled(), sbas);
        QCOMPARE(loaded.widget<QComboBox>("useDGPS_CB")->isEnabled(), dgps);
        // Data on port 3 disables the DGPS format under every correction type, also under those
        // that would otherwise allow it.
        change(loaded.widget<QWidget>("GNSS_COM3_DataSet_CB"), QString("GPRMC"));
        QVERIFY(!loaded.widget<QComboBox>("useDGPS_CB")->isEnabled());
        // With the rate at "No" the port is idle again, and the box returns to what the correction
        // type says. For none and SBAS that means it stays disabled, so a handler that merely
        // enabled it would fail in those rows.
        change(loaded.widget<QWidget>("GNSS_COM3_DataRate_CB"), QString("No"));
        QCOMPARE(loaded.widget<QComboBox>("useDGPS_CB")->isEnabled(), dgps);
    }

    // The CAN adapter group follows the formats the type offers: a stored Minimal Data shown as
    // the extra item of a type without that format brings no group.
    void canGroupFollowsTheOfferedFormats_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("shown");
        for (int type : {117, 96, 226})
            QTest::addRow("type %d offers Minimal Data", type) << type << true;
        for (int type : {60, 215, 222})
            QTest::addRow("type %d does not", type) << type << false;
    }
    // All six types show the same text for 0x53, whether as a regular item or as an extra one. The
    // group must therefore depend on the list of formats the type offers and not on the text
    // shown.
    void canGroupFollowsTheOfferedFormats()
    {
        QFETCH(int, type);
        QFETCH(bool, shown);
        TPrmData image = representableImage(quint8(type));
        image.Params.AutoStart = 0x53;
        DevicesBench b;
        b.open(image);
        QCOMPARE(b.widget<QComboBox>("autoStart_CB")->currentText(), QStringLiteral("TALVO Minimal Data"));
        // The dialog is never shown in this test, so isVisible() would be false for every widget.
        // isHidden() tells whether the group itself was hidden.
        QCOMPARE(!b.widget<QGroupBox>("useCANAdapter_GB")->isHidden(), shown);
        pressOk(b);
        QCOMPARE(differences(image, b.image()), QStringList());
    }

    // Mdec_date: a date the box cannot show is shown as not set; a date left alone keeps its
    // decimal year to the last bit; a date picked stores the Part's decimal year, and "not set"
    // picked over a date stores 0.
    void declinationDate_data()
    {
        // The null date has two meanings: in shown it stands for "not set", in picked for no edit.
        // To pick "not set", a row uses the box's first day.
        QTest::addColumn<float>("stored");
        QTest::addColumn<QDate>("shown");  // null: not set
        QTest::addColumn<QDate>("picked"); // null: left alone; 14.09.1752, the box's first day: not set
        QTest::addColumn<float>("after");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // none is an invalid QDate. first has to equal the box's minimum date, which the test
        // checks, since a date box displays its special text at the minimum.
        const QDate none, first(1752, 9, 14);
        QTest::newRow("0: not set, kept") << 0.0f << none << none << 0.0f;
        QTest::newRow("NaN: not set, kept") << nan << none << none << nan;
        QTest::newRow("-5: not set, kept") << -5.0f << none << none << -5.0f;
        // A date before the box's first day is shown in place of one (see the typing tests), kept.
        QTest::newRow("1e8, no date: not set, kept") << 1.0e8f << none << none << 1.0e8f;
        QTest::newRow("infinity: not set, kept") << std::numeric_limits<float>::infinity() << none << none
                                                 << std::numeric_limits<float>::infinity();
        // 2021 + 0.1234131 (the float): month 2, day round(0.0400798 * 365) + 1 = 16.
        QTest::newRow("2021.123456 shows 16.02.2021, kept") << 2021.123456f << QDate(2021, 2, 16) << none << 2021.123456f;
        // 0.16 is one twelfth plus 0.0767, so month 2; 0.0767 * 365 rounds to 28, and adding 1
        // gives day 29. February 2015 has 28 days, so the last of them is shown.
        QTest::newRow("2015.16 shows 28.02.2015, kept") << 2015.16f << QDate(2015, 2, 28) << none << 2015.16f;
        // Computed anew, 16.02.2021 would be 2021 + 1/12 + 15/365 = 2021.124. Keeping 2021.123456
        // shows that an unchanged date is not converted again.
        QTest::newRow("the day shown picked again, kept") << 2021.123456f << QDate(2021, 2, 16) << QDate(2021, 2, 16)
                                                          << 2021.123456f;
        // 2 July 2015 is 2015 + 6/12 + 1/365 = 2015.50274, to three decimals 2015.503.
        QTest::newRow("a date picked") << 2021.123456f << QDate(2021, 2, 16) << QDate(2015, 7, 2) << 2015.503f;
        QTest::newRow("a date picked where none was set") << 0.0f << none << QDate(2015, 7, 2) << 2015.503f;
        QTest::newRow("not set picked over a date") << 2021.123456f << QDate(2021, 2, 16) << first << 0.0f;
        // "Not set" over a stored 2021.123456 writes 0, but over a value already shown as not set
        // it changes nothing, so the NaN stays.
        QTest::newRow("not set picked where none was set, kept") << nan << none << first << nan;
    }
    // Loads a decimal year, checks the date and the text in the box, picks a date if the row has
    // one, and compares the image after OK.
    void declinationDate()
    {
        QFETCH(float, stored);
        QFETCH(QDate, shown);
        QFETCH(QDate, picked);
        QFETCH(float, after);
        TPrmData image = representableImage(117);
        image.Params.Mdec_date = stored;
        DevicesBench b;
        b.open(image);
        auto *box = b.widget<QDateEdit>("Mdec_date");
        QCOMPARE(box->minimumDate(), QDate(1752, 9, 14));
        if (shown.isValid()) {
            QCOMPARE(box->date(), shown);
            // The text is checked besides the date: a box at its minimum has a valid date too, and
            // only the text tells whether it shows that or the dashes.
            QCOMPARE(box->text(), shown.toString(QStringLiteral("dd.MM.yyyy")));
        } else {
            QCOMPARE(box->text(), QStringLiteral("--.--.----"));
        }
        if (picked.isValid())
            box->setDate(picked);
        pressOk(b);
        TPrmData expected = image;
        expected.Params.Mdec_date = after;
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // A date typed into the box that shows no date ("--.--.----"), as a person types it: shown and
    // stored (year + (month - 1) / 12 + (day - 1) / 365, to three decimals). Text that is no date
    // is refused when the box is left: it is not set again, and the stored value as it was.
    void dateTypedWhereNoneIsSet_data()
    {
        // The stored column varies among 0, NaN and -5, all of which show the dashes, so typing
        // has to work from each kind of "not set".
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("shown"); // null: still not set
        QTest::addColumn<float>("after");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // 2015 + 6/12 + 1/365 = 2015.50274.
        QTest::newRow("02.07.2015") << 0.0f << "02.07.2015" << QDate(2015, 7, 2) << 2015.503f;
        // Days and months of one digit are accepted without a leading zero, and the next row does
        // without the dots. Both give the same date as the full form.
        QTest::newRow("2.7.2015") << nan << "2.7.2015" << QDate(2015, 7, 2) << 2015.503f;
        QTest::newRow("02072015") << -5.0f << "02072015" << QDate(2015, 7, 2) << 2015.503f;
        // 2019 + 11/12 + 30/365 = 2019.99886: a day 31 and a month 12 typed first both stay.
        QTest::newRow("31.12.2019") << 0.0f << "31.12.2019" << QDate(2019, 12, 31) << 2019.999f;
        // 2016 + 1/12 + 28/365 = 2016.16005: the 29th of a leap February.
        QTest::newRow("29.02.2016") << 0.0f << "29.02.2016" << QDate(2016, 2, 29) << 2016.160f;
        // 2030 + 10/12 + 29/365 = 2030.91279.
        QTest::newRow("30.11.2030") << 0.0f << "30.11.2030" << QDate(2030, 11, 30) << 2030.913f;
        // The typed text is no date, so the value stays as it was stored, 0 here and NaN in the
        // next row.
        QTest::newRow("letters") << 0.0f << "x.-" << QDate() << 0.0f;
        QTest::newRow("letters over NaN") << nan << "ab" << QDate() << nan;
    }
    // Types into a dialog that is on the screen. Valid text is taken over as it is typed; other
    // text stays until the box loses the focus and is refused then.
    void dateTypedWhereNoneIsSet()
    {
        QFETCH(float, stored);
        QFETCH(QString, typed);
        QFETCH(QDate, shown);
        QFETCH(float, after);
        TPrmData image = representableImage(117);
        image.Params.Mdec_date = stored;
        DevicesBench b;
        b.open(image);
        b.dialog->show();
        // Focus and key events need a window that is really there, so the test waits for it before
        // it types.
        QVERIFY(QTest::qWaitForWindowExposed(b.dialog.get()));
        auto *box = b.widget<QDateEdit>("Mdec_date");
        QCOMPARE(box->text(), QStringLiteral("--.--.----"));
        box->setFocus();
        // The keys arrive one by one, so the box sees each unfinished text, such as "31.1", and
        // must neither reject nor correct it before the rest has come.
        QTest::keyClicks(box, typed);
        if (shown.isValid()) {
            QCOMPARE(box->date(), shown);
            QCOMPARE(box->text(), shown.toString(QStringLiteral("dd.MM.yyyy")));
        } else {
            QCOMPARE(box->text(), typed);
            // Moving the focus to another widget is what makes the box judge the text. The check
            // just above shows that the letters were still there until then.
            b.widget<QWidget>("autoButton")->setFocus();
            QCOMPARE(box->text(), QStringLiteral("--.--.----"));
            // The box goes back to the dashes but keeps a text about the refusal in this property.
            QVERIFY(!box->property("refusal").toString().isEmpty());
            // Told once, titled as the dialog, before OK is pressed.
            QTRY_COMPARE(b.host.questions.size(), 1);
            QCOMPARE(b.host.questions.first().title, b.dialog->windowTitle());
        }
        pressOk(b);
        TPrmData expected = image;
        expected.Params.Mdec_date = after;
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // The first step out of "not set", either way and by any step, lands on today; the next one
    // steps from there, but a step back the other way in the same part is "not set" again.
    // With the cursor put into a part of "--.--.----" (as a click puts it), the steps after the
    // first change that part of the date.
    void firstStepWhereNoneIsSetLandsOnToday_data()
    {
        // keys are pressed in turn. The offsets say how far the expected date lies from today, and
        // INT_MIN in days means that the box has to be back at "not set".
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("cursor"); // -1: the box focused, its text selected
        QTest::addColumn<int>("days");   // after today
        QTest::addColumn<int>("months");
        QTest::addColumn<int>("years");
        QTest::newRow("Up") << QList<int>{Qt::Key_Up} << -1 << 0 << 0 << 0;
        QTest::newRow("Down") << QList<int>{Qt::Key_Down} << -1 << 0 << 0 << 0;
        // Page Up makes a spin box step by ten. The first step still lands on today, so its size
        // has to be ignored.
        QTest::newRow("Page Up") << QList<int>{Qt::Key_PageUp} << -1 << 0 << 0 << 0;
        QTest::newRow("Up twice") << QList<int>{Qt::Key_Up, Qt::Key_Up} << -1 << 1 << 0 << 0;
        // Two opposite steps in the same part cancel each other and end at "not set", not at the
        // day before or after today.
        QTest::newRow("Up, then Down: not set") << QList<int>{Qt::Key_Up, Qt::Key_Down} << -1 << INT_MIN << 0 << 0;
        QTest::newRow("Down, then Up: not set") << QList<int>{Qt::Key_Down, Qt::Key_Up} << -1 << INT_MIN << 0 << 0;
        QTest::newRow("in the year, Up, then Down: not set") << QList<int>{Qt::Key_Up, Qt::Key_Down} << 8 << INT_MIN << 0
                                                              << 0;
        // The second Up has moved on to tomorrow, so Down leads back to today and not out of the
        // date.
        QTest::newRow("Up, Up, then Down") << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Down} << -1 << 0 << 0 << 0;
        QTest::newRow("in the day, Up twice") << QList<int>{Qt::Key_Up, Qt::Key_Up} << 1 << 1 << 0 << 0;
        // Position 4 lies in the month: in "--.--.----" the day takes positions 0 to 2, the month
        // 3 to 5 and the year 6 to 10, counting the place behind each part as its own. The first
        // Up gives today and the second adds a month.
        QTest::newRow("in the month, Up twice") << QList<int>{Qt::Key_Up, Qt::Key_Up} << 4 << 0 << 1 << 0;
        QTest::newRow("after the month, Down twice") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 5 << 0 << -1 << 0;
        QTest::newRow("in the year, Down twice") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 8 << 0 << 0 << -1;
        // Position 10 is behind the last character and counts as the year. Three steps make two
        // years, since the first one only lands on today.
        QTest::newRow("at the end, Up three times") << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up} << 10 << 0 << 0
                                                    << 2;
        QTest::newRow("at the start, Page Up") << QList<int>{Qt::Key_PageUp} << 0 << 0 << 0 << 0;
    }
    // Presses the keys in a box that shows no date and computes the expected one from today's
    // date. Rows that end at "not set" are checked and finished first.
    void firstStepWhereNoneIsSetLandsOnToday()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, cursor);
        QFETCH(int, days);
        QFETCH(int, months);
        QFETCH(int, years);
        TPrmData image = representableImage(117);
        image.Params.Mdec_date = 0.0f;
        DevicesBench b;
        b.open(image);
        b.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.dialog.get()));
        auto *box = b.widget<QDateEdit>("Mdec_date");
        box->setFocus();
        // The cursor belongs to the line edit inside the date box. Placing it also drops the
        // selection that the focus made, as a click would.
        if (cursor >= 0)
            box->findChild<QLineEdit *>()->setCursorPosition(cursor);
        // Read before and after the keys. If midnight falls between the two, either day is
        // accepted further down.
        const QDate before = QDate::currentDate();
        for (int key : keys)
            QTest::keyClick(box, Qt::Key(key));
        const QDate after = QDate::currentDate(); // a step made across midnight lands on either day
        if (days == INT_MIN) {
            QCOMPARE(box->text(), QStringLiteral("--.--.----"));
            pressOk(b);
            QCOMPARE(differences(image, b.image()), QStringList());
            return;
        }
        // A step changes its part of the date alone, within that part's range (no carry: Up on the
        // 31st stays on the 31st, Up in December stays in December); a day beyond the month's
        // last is its last.
        const auto stepped = [&](const QDate &today) {
            // The month is limited before the day, because the day's upper limit depends on it. On
            // 31 March, one month down gives February, and the day becomes 28, or 29 in a leap
            // year.
            const int year = today.year() + years;
            const int month = std::clamp(today.month() + months, 1, 12);
            return QDate(year, month, std::clamp(today.day() + days, 1, QDate(year, month, 1).daysInMonth()));
        };
        QVERIFY2(box->date() == stepped(before) || box->date() == stepped(after), qPrintable(box->text()));
        pressOk(b);
        // Three decimals are enough to find the day again: rounding moves the value by at most
        // 0.0005 years, about 0.18 days, and the conversion back rounds to whole days.
        QCOMPARE(decimalYearToDate(b.image().Params.Mdec_date), box->date());
        TPrmData expected = image;
        // The stored number depends on the day the test runs, so it is taken from the result after
        // the line above has checked it. The comparison then covers the other fields.
        expected.Params.Mdec_date = b.image().Params.Mdec_date;
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // The SBAS system and the DGPS format under a correction type that disables their boxes keep
    // their values while the type and the boxes are left alone; a type chosen applies its rule.
    void disabledCorrectionBoxesKeepTheirFields_data()
    {
        // All rows load the system 5, "MSAS", and the format 1, "RTCMv2", so a 0 in the last two
        // columns marks a field that the chosen type has cleared.
        QTest::addColumn<int>("type");    // stored GNSS_corr_type
        QTest::addColumn<QString>("choose"); // radio button chosen, then (with "+back") the stored one again
        QTest::addColumn<int>("sbas");    // SBAScontrol after OK
        QTest::addColumn<int>("format");  // GNSS_corr_format after OK
        QTest::newRow("No, left alone") << 0 << QString() << 5 << 1;
        QTest::newRow("DGPS, left alone: the SBAS system kept") << 3 << QString() << 5 << 1;
        QTest::newRow("SBAS, left alone: the format kept") << 2 << QString() << 5 << 1;
        QTest::newRow("AUTO, left alone") << 1 << QString() << 5 << 1;
        // Each type chosen clears what it does not use: "No" both fields, DGPS the system and SBAS
        // the format. AUTO uses both and therefore clears nothing.
        QTest::newRow("No chosen over AUTO") << 1 << QStringLiteral("GNSS_corr_type_NO_RB") << 0 << 0;
        QTest::newRow("DGPS chosen over SBAS") << 2 << QStringLiteral("GNSS_corr_type_DGPS_RB") << 0 << 1;
        QTest::newRow("SBAS chosen over DGPS") << 3 << QStringLiteral("GNSS_corr_type_SBAS_RB") << 5 << 0;
        QTest::newRow("AUTO chosen over No shows both as stored") << 0 << QStringLiteral("GNSS_corr_type_AUTO_RB") << 5 << 1;
        QTest::newRow("AUTO chosen, then No again: as loaded") << 0 << QStringLiteral("GNSS_corr_type_AUTO_RB+back") << 5
                                                               << 1;
    }
    // Loads a type with both fields filled, optionally chooses a button and the stored one again,
    // and checks that clearing happens for a chosen type and not for boxes that are merely
    // disabled.
    void disabledCorrectionBoxesKeepTheirFields()
    {
        QFETCH(int, type);
        QFETCH(QString, choose);
        QFETCH(int, sbas);
        QFETCH(int, format);
        // The position in this array is the type's code: 0 for none, 1 for AUTO, 2 for SBAS and 3
        // for DGPS. The lookups below depend on that order.
        static const char *const radios[] = {"GNSS_corr_type_NO_RB", "GNSS_corr_type_AUTO_RB", "GNSS_corr_type_SBAS_RB",
                                             "GNSS_corr_type_DGPS_RB"};
        TPrmData image = representableImage(117);
        // With data on port 3 the AUTO and DGPS buttons would be disabled, and their rows would
        // test that interlock instead.
        image.Params.GNSS_COM3_data_set = 0;
        image.Params.GNSS_COM3_data_rate = 0;
        image.Params.GNSS_corr_type = quint8(type);
        image.Params.SBAScontrol = 5;
        image.Params.GNSS_corr_format = 1;
        DevicesBench b;
        b.open(image);
        // Both boxes show their stored values under every type, also while disabled. A user who
        // then chooses AUTO sees what the device holds.
        QCOMPARE(b.widget<QComboBox>("useSBAS_CB")->currentText(), QStringLiteral("MSAS"));
        QCOMPARE(b.widget<QComboBox>("useDGPS_CB")->currentText(), QStringLiteral("RTCMv2"));
        if (!choose.isEmpty()) {
            // Takes the name in front of the plus sign, or the whole text if there is none. With
            // "+back" the stored type's button is checked again right after it.
            b.widget<QRadioButton>(qPrintable(choose.section(u'+', 0, 0)))->setChecked(true);
            if (choose.endsWith(QLatin1String("+back")))
                b.widget<QRadioButton>(radios[type])->setChecked(true);
        }
        pressOk(b);
        TPrmData expected = image;
        // The expected type is read from the button that is checked at the end, so the table needs
        // no column for it. For "+back" that is the loaded type again.
        for (int t = 0; t < 4; ++t)
            if (b.widget<QRadioButton>(radios[t])->isChecked())
                expected.Params.GNSS_corr_type = quint8(t);
        expected.Params.SBAScontrol = quint8(sbas);
        expected.Params.GNSS_corr_format = quint8(format);
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // Follows the group while the format changes in an open dialog, there and back, and then for
    // two other codes on loading.
    void canGroupOnlyForMinimalData()
    {
        DevicesBench b;
        TPrmData image = representableImage(117);
        image.Params.AutoStart = 0x53;
        b.open(image);
        auto *can = b.widget<QGroupBox>("useCANAdapter_GB");
        QVERIFY(!can->isHidden());
        change(b.widget<QWidget>("autoStart_CB"), QString("TALVO NMEA"));
        QVERIFY(can->isHidden());
        change(b.widget<QWidget>("autoStart_CB"), QString("TALVO Minimal Data"));
        QVERIFY(!can->isHidden());

        // 0x99 has no name and appears as an extra item; it must hide the group just as a
        // different format does. A new bench per code makes sure that the state comes from loading
        // and not from an earlier change.
        for (quint8 code : {quint8(0x50), quint8(0x99)}) {
            DevicesBench other;
            image.Params.AutoStart = code;
            other.open(image);
            QVERIFY(other.widget<QGroupBox>("useCANAdapter_GB")->isHidden());
        }
    }

    // The switch field is inverted: the loaded 1 leaves the box unchecked and the position
    // disabled. Checking the box has to enable it at once, without waiting for OK.
    void verticalPositionFollowsItsSwitch()
    {
        TPrmData image = representableImage(117);
        image.Params.h_bar_mode_change = 1;
        DevicesBench b;
        b.open(image);
        QVERIFY(!b.widget<QComboBox>("verticalPosition_CB")->isEnabled());
        b.widget<QCheckBox>("hBarModeChangeAllowing_CB")->setChecked(true);
        QVERIFY(b.widget<QComboBox>("verticalPosition_CB")->isEnabled());
    }
};

// Supplies main() with the application object that the widgets need before the first dialog is
// built, and runs the private slots of the class as tests.
QTEST_MAIN(TestOptionsDevicesFields)
#include "tst_optionsdevices_fields.moc"
