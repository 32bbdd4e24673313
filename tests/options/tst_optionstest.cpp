// The test options on a recording host: what each program type offers, the baud codes, the
// record time, OK on untouched widgets (what was read is stored, values beyond the boxes
// included), what changed widgets store, the port list, the two OK warnings, and the
// baud-rate probe through a real kernel against the simulated device.

#include "optionsfixture.h"
#include "support/recordingdialoghost.h"
#include "support/simdevice.h"

#include "kernel/pkernel.h"
#include "options/optionstest.h"
#include "options/rangemark.h"
#include "params/pparam.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <cstring>
#include <memory>

using namespace optionstest;

namespace {

QByteArray portBytes(const TPrmData &image)
{
    return QByteArray(image.portName, int(sizeof image.portName));
}

struct Bench
{
    RecordingDialogHost host;
    QStringList ports{QStringLiteral("ttyS0"), QStringLiteral("ttyS1"), QStringLiteral("ttyUSB0")};
    std::unique_ptr<OptionsTest> dialog;

    Bench()
    {
        OptionsTest::setPortLister([this] { return ports; });
    }
    ~Bench()
    {
        dialog.reset();
        OptionsTest::setPortLister({});
    }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    TPrmData &image() const { return host.kernel()->workingParam()->image; }

    OptionsTest *open(const TPrmData &start)
    {
        image() = start;
        dialog = std::make_unique<OptionsTest>(&host);
        return dialog.get();
    }
    template <typename W> W *widget(const char *name) const
    {
        W *w = dialog->findChild<W *>(QLatin1StringView(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // OK as the button box gives it; the image after it.
    TPrmData ok()
    {
        dialog->accept();
        return image();
    }
    // Codes of the format buttons the program type offers: on a page still present (or in the
    // group box itself) and not hidden.
    QList<int> offeredCodes() const
    {
        auto *tabs = widget<QTabWidget>("outputDataFormatsTabs");
        QList<int> codes;
        for (const auto &[name, code] : kFormatButtons) {
            auto *b = widget<QRadioButton>(name);
            QWidget *page = b->parentWidget();
            const bool onPage = page != widget<QGroupBox>("outputDataFormat");
            if ((!onPage || tabs->indexOf(page) >= 0) && !b->isHidden())
                codes << code;
        }
        return codes;
    }
    QString checkedFormatButton() const
    {
        for (const auto &[name, code] : kFormatButtons)
            if (widget<QRadioButton>(name)->isChecked())
                return QString::fromLatin1(name);
        return {};
    }
};

// The bytes in which two images differ lie inside the one setting `field` (and some do).
bool differOnlyIn(const TPrmData &a, const TPrmData &b, const char *field)
{
    const ProgramSetting &s = setting(QLatin1String(field));
    const QStringList diffs = differences(a, b);
    for (const QString &d : diffs) {
        const int first = d.section(QLatin1String(".."), 0, 0).toInt();
        const int last = d.section(QLatin1String(".."), 1, 1).toInt();
        if (first < s.offset || last >= s.offset + s.width)
            return false;
    }
    return !diffs.isEmpty();
}

// OK changed exactly the field's bytes, or nothing at all when it was not to change.
bool changedOnly(const TPrmData &a, const TPrmData &b, const char *field, bool changed)
{
    return changed ? differOnlyIn(a, b, field) : differences(a, b).isEmpty();
}

QByteArray settingBytes(const TPrmData &image, const QString &field)
{
    const ProgramSetting &s = setting(field);
    return QByteArray(reinterpret_cast<const char *>(&image) + s.offset, s.width);
}

} // namespace

class TestOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void programTypeOffersItsPagesAndFormats_data();
    void programTypeOffersItsPagesAndFormats();
    void storedFormatChecksItsButtonAndOkStoresIt_data();
    void storedFormatChecksItsButtonAndOkStoresIt();
    void baudCodesShowAndStore_data();
    void baudCodesShowAndStore();
    void recordTimeShowsAndStoresSeconds_data();
    void recordTimeShowsAndStoresSeconds();
    void untouchedOkStoresWhatIsShown_data();
    void untouchedOkStoresWhatIsShown();
    void okKeepsWhatTheWidgetsCannotShow();
    void averagingCountShowsAsTheBoxTakesIt_data();
    void averagingCountShowsAsTheBoxTakesIt();
    void changedWidgetsStoreTheirFields_data();
    void changedWidgetsStoreTheirFields();
    void cancelStoresNothing();
    void portListFollowsThePortsPresent();
    void okWarnsAndAcceptsAnyway_data();
    void okWarnsAndAcceptsAnyway();
    void probeFindsTheDeviceAndStoresAtOnce();
    void probeFoundThenOkStoresIt();
    void probeAt921600IsKeptByOk();
    void probeShowsAndStoresTheRateFound_data();
    void probeShowsAndStoresTheRateFound();
    void silentDeviceChangesNothing_data();
    void silentDeviceChangesNothing();
    void probeKeepsOtherListenersOfTheKernel();
    void closingDuringAProbeGivesItUp_data();
    void closingDuringAProbeGivesItUp();
};

// ---- what each program type offers

void TestOptionsTest::programTypeOffersItsPagesAndFormats_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QList<int>>("codes");
    const QList<int> all = {11, 13, 29, 30, 31, 32, 37, 36, 24, 14, 12, 20, 21, 16, 38, 25, 17, 15, 18, 26, 27, 35, 28,
                            19, 33, 34};
    const QStringList threePages = {"TALVO", "Quillet", "IMU"};
    QTest::newRow("117 TALVO Pro") << 117 << threePages << all;
    QTest::newRow("96 RIV Ivez") << 96 << QStringList{"TALVO"} << QList<int>{11, 13, 29, 30, 31, 24, 14, 20, 21, 19};
    QTest::newRow("226 Pellor Demo") << 226 << QStringList{"TALVO"}
                                     << QList<int>{11, 13, 29, 37, 24, 14, 20, 21, 19, 33, 34};
    QTest::newRow("222 Quillet Demo") << 222 << QStringList{"Quillet"} << QList<int>{16, 25, 17, 15, 18, 19};
    QTest::newRow("215 MRU Demo") << 215 << QStringList{"Quillet"} << QList<int>{38, 25, 17, 15, 18, 19, 33, 34};
    QTest::newRow("60 IMU Demo") << 60 << QStringList{"IMU"} << QList<int>{26, 27, 35, 28};
    // Any other type keeps the pages; the buttons some types alone offer are hidden.
    QTest::newRow("another type") << 5 << threePages
                                  << QList<int>{11, 13, 29, 30, 31, 36, 24, 14, 12, 20, 21, 25, 17, 15, 18, 26, 27, 35,
                                                28, 19};
}

void TestOptionsTest::programTypeOffersItsPagesAndFormats()
{
    QFETCH(int, type);
    QFETCH(QStringList, pages);
    QFETCH(QList<int>, codes);
    Bench b;
    b.open(settingsImage(type));
    auto *tabs = b.widget<QTabWidget>("outputDataFormatsTabs");
    QStringList shown;
    for (int i = 0; i < tabs->count(); ++i)
        shown << tabs->tabText(i);
    QCOMPARE(shown, pages);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(b.offeredCodes(), codes);
    // The port tab and the operating mode stay whatever the format.
    QCOMPARE(b.widget<QTabWidget>("serialTabs")->count(), 1);
    QVERIFY(b.widget<QGroupBox>("operatingMode")->isEnabled());
}

void TestOptionsTest::storedFormatChecksItsButtonAndOkStoresIt_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("checked"); // the button checked at opening, empty for none
    QTest::addColumn<QString>("choose");  // the button the user checks, empty for none
    QTest::addColumn<int>("after");
    QTest::newRow("visible button") << 117 << 13 << "odfTalvoOPVTOutput" << "" << 13;
    QTest::newRow("hidden button in type 96 keeps its code") << 96 << 36 << "odfTalvoOPVTADOutput" << "" << 36;
    QTest::newRow("button on a removed page") << 60 << 13 << "odfTalvoOPVTOutput" << "" << 13;
    for (int code : {0, 2, 3, 6, 200})
        QTest::addRow("code %d has no button: OK keeps it", code) << 117 << code << "" << "" << code;
    QTest::newRow("code without a button, then a choice") << 117 << 6 << "" << "odfTSS1" << 19;
    QTest::newRow("hidden code, then a visible choice") << 96 << 36 << "odfTalvoOPVTADOutput" << "odfTalvoQPVTOutput"
                                                        << 24;
}

void TestOptionsTest::storedFormatChecksItsButtonAndOkStoresIt()
{
    QFETCH(int, type);
    QFETCH(int, stored);
    QFETCH(QString, checked);
    QFETCH(QString, choose);
    QFETCH(int, after);
    TPrmData image = settingsImage(type);
    image.OutputDataFormat = quint8(stored);
    Bench b;
    b.open(image);
    QCOMPARE(b.checkedFormatButton(), checked);
    if (!choose.isEmpty())
        b.widget<QRadioButton>(choose.toLatin1().constData())->click();
    const TPrmData out = b.ok();
    QCOMPARE(int(out.OutputDataFormat), after);
    QVERIFY2(changedOnly(image, out, "OutputDataFormat", after != stored),
             qPrintable(differences(image, out).join(u' ')));
}

// ---- baud codes

void TestOptionsTest::baudCodesShowAndStore_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");  // empty: no item selected
    QTest::addColumn<QString>("choose"); // empty: untouched
    QTest::addColumn<int>("after");
    QTest::newRow("code 7") << 117 << 7 << "115200" << "" << 7;
    QTest::newRow("code 1 is 4800") << 117 << 1 << "4800" << "" << 1;
    QTest::newRow("code 9") << 117 << 9 << "460800" << "" << 9;
    // 0 and 7 both stand for 115200: the stored code stays while the box shows it.
    QTest::newRow("code 0 shows 115200, kept") << 117 << 0 << "115200" << "" << 0;
    QTest::newRow("code 10 shows 921600, stored as 10") << 117 << 10 << "921600" << "" << 10;
    QTest::newRow("code 11 beyond the rates shows itself") << 117 << 11 << "11" << "" << 11;
    QTest::newRow("code 200 shows itself") << 117 << 200 << "200" << "" << 200;
    QTest::newRow("type 60 code 2 is 9600") << 60 << 2 << "9600" << "" << 2;
    QTest::newRow("type 60 code 0 shows 115200, kept") << 60 << 0 << "115200" << "" << 0;
    // Picked by the user, the item stores its own code.
    QTest::newRow("type 60 code 0, 115200 picked: stored as 7") << 60 << 0 << "115200" << "115200" << 7;
    QTest::newRow("code 0, 9600 picked") << 117 << 0 << "115200" << "9600" << 2;
    QTest::newRow("type 60 code 1 shows 4800, stored as 1") << 60 << 1 << "4800" << "" << 1;
    QTest::newRow("type 60 code 10 shows 921600, stored as 10") << 60 << 10 << "921600" << "" << 10;
    QTest::newRow("choosing 230400") << 117 << 7 << "115200" << "230400" << 8;
    QTest::newRow("choosing 9600 over 921600") << 117 << 10 << "921600" << "9600" << 2;
    QTest::newRow("choosing 921600 back") << 117 << 10 << "921600" << "921600" << 10;
    QTest::newRow("type 60 choosing 230400") << 60 << 2 << "9600" << "230400" << 8;
    QTest::newRow("type 60 choosing 9600 over 4800") << 60 << 1 << "4800" << "9600" << 2;
}

void TestOptionsTest::baudCodesShowAndStore()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(QString, shown);
    QFETCH(QString, choose);
    QFETCH(int, after);
    TPrmData image = settingsImage(type);
    image.baudCode = quint8(code);
    Bench b;
    b.open(image);
    auto *combo = b.widget<QComboBox>("trevantSerialBps_CB");
    // Rates outside the type's list are offered only as the stored one.
    QCOMPARE(combo->findText(QStringLiteral("4800")) >= 0, type != 60 || code == 1);
    QCOMPARE(combo->findText(QStringLiteral("921600")) >= 0, code == 10);
    QCOMPARE(combo->count(), (type == 60 ? 8 : 9) + (shown == QLatin1String("4800") && type == 60 ? 1 : 0)
                                 + (code >= 10 ? 1 : 0));
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->currentIndex(), combo->findText(shown));
    if (!choose.isEmpty())
        QVERIFY(pickItem(combo, choose));
    const TPrmData out = b.ok();
    QCOMPARE(int(out.baudCode), after);
    QVERIFY2(changedOnly(image, out, "baudCode", after != code),
             qPrintable(differences(image, out).join(u' ')));
}

// ---- record time

void TestOptionsTest::recordTimeShowsAndStoresSeconds_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed"); // empty: untouched
    QTest::addColumn<int>("after");
    QTest::newRow("3725 s") << 3725 << "01:02:05" << "" << 3725;
    QTest::newRow("no limit") << 0 << "00:00:00" << "" << 0;
    QTest::newRow("last second of a day") << 86399 << "23:59:59" << "" << 86399;
    // A time the box cannot show is shown in its place, as hours, minutes and seconds, and kept.
    QTest::newRow("a day or more shown as it is, kept") << 90000 << "25:00:00" << "" << 90000;
    QTest::newRow("a whole day is not no limit") << 86400 << "24:00:00" << "" << 86400;
    QTest::newRow("the longest time stored") << 2147483647 << "596523:14:07" << "" << 2147483647;
    QTest::newRow("negative shown as it is") << -5 << "-00:00:05" << "" << -5;
    QTest::newRow("typed over 25 h") << 90000 << "25:00:00" << "02:30:15" << 9015;
    QTest::newRow("typed no limit over a day") << 86400 << "24:00:00" << "00:00:00" << 0;
    QTest::newRow("typed time") << 0 << "00:00:00" << "10:00:01" << 36001;
}

void TestOptionsTest::recordTimeShowsAndStoresSeconds()
{
    QFETCH(int, seconds);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(int, after);
    TPrmData image = settingsImage(117);
    image.recordDuration = seconds;
    Bench b;
    b.open(image);
    auto *edit = b.widget<QTimeEdit>("recordTime");
    QCOMPARE(edit->displayFormat(), QStringLiteral("hh:mm:ss"));
    QCOMPARE(edit->text(), shown);
    if (!typed.isEmpty()) {
        // Typed as a person types it, over what the box shows.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), typed);
    }
    const TPrmData out = b.ok();
    QCOMPARE(out.recordDuration, qint32(after));
    QVERIFY2(changedOnly(image, out, "recordDuration", after != seconds),
             qPrintable(differences(image, out).join(u' ')));
}

// ---- OK on what the user did not touch

void TestOptionsTest::untouchedOkStoresWhatIsShown_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("field"); // the field OK normalises, empty for none
    QTest::addColumn<int>("after");
    QTest::newRow("settings the widgets show") << 117 << "" << "" << 0;
    QTest::newRow("every type: 96") << 96 << "" << "" << 0;
    QTest::newRow("every type: 60") << 60 << "" << "" << 0;
    QTest::newRow("port name of 20 characters without a zero") << 117 << "long port" << "" << 0;
    QTest::newRow("baud code 10") << 117 << "baud 10" << "" << 0;
    QTest::newRow("baud code 10 in type 60") << 60 << "baud 10" << "" << 0;
    QTest::newRow("baud code 1 in type 60") << 60 << "baud 1" << "" << 0;
    QTest::newRow("record time of a day") << 117 << "record 86400" << "" << 0;
    QTest::newRow("record time beyond a day") << 117 << "record 200000" << "" << 0;
    QTest::newRow("record time below 0") << 117 << "record -5" << "" << 0;
    QTest::newRow("baud code 0") << 117 << "baud 0" << "" << 0;
    QTest::newRow("baud code 0 in type 60") << 60 << "baud 0" << "" << 0;
    for (int code : {2, 3, 6})
        QTest::addRow("format %d without a button", code) << 117 << QStringLiteral("format %1").arg(code) << "" << 0;
    QTest::newRow("format 0") << 117 << "format 0" << "" << 0;
    QTest::newRow("request mode 2") << 117 << "request 2" << "" << 0;
    QTest::newRow("request mode 1") << 117 << "request 1" << "" << 0;
    // 0 (no averaging, as 1) shown as 1 and kept; beyond the box's 1..1000 shown as it is,
    // marked, and kept.
    QTest::newRow("averaging 0 kept") << 117 << "averaging 0" << "" << 0;
    QTest::newRow("averaging 1000") << 117 << "averaging 1000" << "" << 0;
    QTest::newRow("averaging beyond 1000 kept") << 117 << "averaging 5000" << "" << 0;
}

void TestOptionsTest::untouchedOkStoresWhatIsShown()
{
    QFETCH(int, type);
    QFETCH(QString, edit);
    QFETCH(QString, field);
    QFETCH(int, after);
    TPrmData image = settingsImage(type);
    const QString what = edit.section(QLatin1Char(' '), 0, 0);
    const int value = edit.section(QLatin1Char(' '), 1, 1).toInt();
    if (edit == QLatin1String("long port"))
        std::memcpy(image.portName, "ttyUSB_01234567890AB", 20);
    else if (what == QLatin1String("baud"))
        image.baudCode = quint8(value);
    else if (what == QLatin1String("record"))
        image.recordDuration = value;
    else if (what == QLatin1String("format"))
        image.OutputDataFormat = quint8(value);
    else if (what == QLatin1String("request"))
        image.requestMode = quint8(value);
    else if (what == QLatin1String("averaging"))
        image.averagingCount = quint16(value);

    Bench b;
    b.ports << QStringLiteral("ttyUSB_01234567890AB");
    b.open(image);
    QSignalSpy changed(b.host.kernel()->workingParam(), &PParam::changed);
    const TPrmData out = b.ok();
    QCOMPARE(changed.count(), 1);
    TPrmData expected = image;
    if (!field.isEmpty())
        setSetting(expected, field, after);
    QCOMPARE(differences(expected, out), QStringList());
    QCOMPARE(b.host.questions.size(), 0);
}

// A stored port the system does not list (a pseudo-terminal, a link to an adapter, an adapter
// unplugged for a while) is shown after the ports present and kept; flag bytes other than 0 and 1
// show checked and are kept.
void TestOptionsTest::okKeepsWhatTheWidgetsCannotShow()
{
    TPrmData image = settingsImage(117);
    setPort(image, "ttyACM7");
    image.recordEnabled = image.autoStartOnLaunch = 7;
    image.debugLog = image.sessionSubfolder = 0;
    Bench b;
    b.open(image);
    auto *port = b.widget<QComboBox>("vemSerial");
    QCOMPARE(port->count(), 4);
    QCOMPARE(port->currentIndex(), 3);
    QCOMPARE(port->currentText(), QStringLiteral("ttyACM7"));
    QVERIFY(b.widget<QCheckBox>("allowDataSaving")->isChecked());
    const TPrmData out = b.ok();
    QCOMPARE(portBytes(out), QByteArray("ttyACM7").leftJustified(20, '\0'));
    QCOMPARE(differences(image, out), QStringList());

    // An empty stored name offers no extra item and stays empty.
    TPrmData none = settingsImage(117);
    setPort(none, QByteArray());
    Bench c;
    c.open(none);
    QCOMPARE(c.widget<QComboBox>("vemSerial")->count(), 3);
    QCOMPARE(c.widget<QComboBox>("vemSerial")->currentIndex(), -1);
    QCOMPARE(differences(none, c.ok()), QStringList());
}

// The averaging count a cleared set holds, 0, is the program's own default (no averaging, as 1
// is): the box shows 1, unmarked, and an untouched OK keeps the 0; a step up from it stores 2.
// Beside it: 1 and 1000 are shown as they are, unmarked; 1001 and 5000 are shown as they are,
// marked beyond the range, and kept.
void TestOptionsTest::averagingCountShowsAsTheBoxTakesIt_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<int>("afterStepUp");
    QTest::newRow("0, the default") << 0 << "1" << false << 2;
    QTest::newRow("1") << 1 << "1" << false << 2;
    QTest::newRow("1000") << 1000 << "1000" << false << 1000;
    QTest::newRow("1001") << 1001 << "1001" << true << 1001;
    QTest::newRow("5000") << 5000 << "5000" << true << 5000;
}

void TestOptionsTest::averagingCountShowsAsTheBoxTakesIt()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(bool, marked);
    QFETCH(int, afterStepUp);
    TPrmData image = settingsImage(117);
    image.averagingCount = quint16(stored);
    {
        Bench b;
        b.open(image);
        auto *box = b.widget<QSpinBox>("averageData");
        QCOMPARE(box->text(), shown);
        QCOMPARE(RangeMark::of(box) != nullptr, marked);
        QCOMPARE(b.ok().averagingCount, quint16(stored));
    }
    Bench b;
    b.open(image);
    auto *box = b.widget<QSpinBox>("averageData");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(b.ok().averagingCount, quint16(afterStepUp));
}

// ---- what changed widgets store

void TestOptionsTest::changedWidgetsStoreTheirFields_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("bytes"); // the field's bytes after OK

    const auto u8 = [](int v) { return QByteArray(1, char(v)); };
    QTest::newRow("port") << "vemSerial" << QVariant(QStringLiteral("ttyUSB0")) << "portName"
                          << QByteArray("ttyUSB0").leftJustified(20, '\0');
    QTest::newRow("data saving off") << "allowDataSaving" << QVariant(false) << "recordEnabled" << u8(0);
    QTest::newRow("debug log on") << "enableDebugLog" << QVariant(true) << "debugLog" << u8(1);
    QTest::newRow("auto start off") << "allowAutoStart" << QVariant(false) << "autoStartOnLaunch" << u8(0);
    QTest::newRow("separate folder on") << "allowCreateSeparateRunFolder" << QVariant(true) << "sessionSubfolder"
                                        << u8(1);
    QTest::newRow("averaging") << "averageData" << QVariant(1000) << "averagingCount" << QByteArray("\xE8\x03", 2);
    QTest::newRow("on request") << "omOnRequest" << QVariant(true) << "requestMode" << u8(1);
    QTest::newRow("format") << "odfTalvoMinOutput" << QVariant(true) << "OutputDataFormat" << u8(14);
    QTest::newRow("record time") << "recordTime" << QVariant(QTime(0, 0, 7)) << "recordDuration"
                                 << QByteArray("\x07\0\0\0", 4);
}

void TestOptionsTest::changedWidgetsStoreTheirFields()
{
    QFETCH(QString, widget);
    QFETCH(QVariant, value);
    QFETCH(QString, field);
    QFETCH(QByteArray, bytes);
    const TPrmData image = settingsImage(117);
    Bench b;
    b.open(image);
    QWidget *w = b.widget<QWidget>(widget.toLatin1().constData());
    if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentIndex(c->findText(value.toString()));
    else if (auto *t = qobject_cast<QTimeEdit *>(w))
        t->setTime(value.toTime());
    else if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(value.toInt());
    else if (auto *r = qobject_cast<QRadioButton *>(w))
        r->click();
    else if (auto *x = qobject_cast<QCheckBox *>(w))
        x->setChecked(value.toBool());
    const TPrmData out = b.ok();
    QCOMPARE(settingBytes(out, field), bytes);
    QVERIFY(differOnlyIn(image, out, field.toLatin1().constData()));
}

void TestOptionsTest::cancelStoresNothing()
{
    const TPrmData image = settingsImage(117);
    Bench b;
    b.open(image);
    QSignalSpy changed(b.host.kernel()->workingParam(), &PParam::changed);
    b.widget<QCheckBox>("enableDebugLog")->setChecked(true);
    b.widget<QRadioButton>("odfTSS1")->click();
    b.widget<QComboBox>("trevantSerialBps_CB")->setCurrentIndex(0);
    b.dialog->reject();
    QCOMPARE(differences(image, b.image()), QStringList());
    QCOMPARE(changed.count(), 0);
}

// ---- the port list

void TestOptionsTest::portListFollowsThePortsPresent()
{
    Bench b;
    b.open(settingsImage(117));
    auto *combo = b.widget<QComboBox>("vemSerial");
    const auto items = [combo] {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    };
    QCOMPARE(items(), b.ports);
    QCOMPARE(combo->currentText(), QStringLiteral("ttyS1"));

    // A port appears and another vanishes, within about a second; the selected one stays.
    b.ports = {QStringLiteral("ttyS1"), QStringLiteral("ttyACM0")};
    QTRY_COMPARE_WITH_TIMEOUT(items(), b.ports, 3000);
    QCOMPARE(combo->currentText(), QStringLiteral("ttyS1"));

    // The stored port vanishes: it stays offered, after the ports present, and selected.
    b.ports = {QStringLiteral("ttyACM0")};
    QTRY_COMPARE_WITH_TIMEOUT(items(), b.ports + QStringList{QStringLiteral("ttyS1")}, 3000);
    QCOMPARE(combo->currentText(), QStringLiteral("ttyS1"));
    // It comes back: listed once, in the system's order, still selected.
    b.ports = {QStringLiteral("ttyS1"), QStringLiteral("ttyACM0")};
    QTRY_COMPARE_WITH_TIMEOUT(items(), b.ports, 3000);
    QCOMPARE(combo->currentText(), QStringLiteral("ttyS1"));

    // A port the user chose that vanishes is not kept: nothing is selected, and OK stores no port.
    combo->setCurrentIndex(combo->findText(QStringLiteral("ttyACM0")));
    b.ports = {QStringLiteral("ttyS1")};
    QTRY_COMPARE_WITH_TIMEOUT(items(), b.ports, 3000);
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(portBytes(b.ok()), QByteArray(20, '\0'));
}

// ---- the two OK warnings

void TestOptionsTest::okWarnsAndAcceptsAnyway_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("com1");     // the device's port code
    QTest::addColumn<int>("format");   // stored format
    QTest::addColumn<int>("hBarMode");
    QTest::addColumn<bool>("onRequest");
    QTest::addColumn<QStringList>("warnings");
    const QString rate = QStringLiteral("Too high measurement rate is set for this\noutput data format!");
    const QString tss1 = QStringLiteral("Change Vertical position parameter to Heave,\notherwise all TSS1 data will be zero!");
    // Format 13 packages are 100 bytes long: 115200 bit/s allow floor(115200 / 1100) = 104 -> 100.
    QTest::newRow("rate above the format's limit") << 200 << 7 << 13 << 2 << false << QStringList{rate};
    QTest::newRow("rate at the limit") << 100 << 7 << 13 << 2 << false << QStringList();
    QTest::newRow("rate within 921600 bit/s") << 200 << 10 << 13 << 2 << false << QStringList();
    QTest::newRow("TSS1 on request, baro altitude") << 1 << 7 << 19 << 0 << true << QStringList{tss1};
    QTest::newRow("TSS1 on request, relative altitude") << 1 << 7 << 19 << 1 << true << QStringList{tss1};
    QTest::newRow("TSS1 on request, heave") << 1 << 7 << 19 << 2 << true << QStringList();
    QTest::newRow("TSS1 continuous") << 1 << 7 << 19 << 0 << false << QStringList();
    QTest::newRow("both") << 800 << 1 << 19 << 0 << true << QStringList{rate, tss1};
}

void TestOptionsTest::okWarnsAndAcceptsAnyway()
{
    QFETCH(int, period);
    QFETCH(int, com1);
    QFETCH(int, format);
    QFETCH(int, hBarMode);
    QFETCH(bool, onRequest);
    QFETCH(QStringList, warnings);
    TPrmData image = settingsImage(117);
    image.Params.Period = quint16(period);
    image.Params.COM1_bps_TALVO = quint8(com1);
    image.Params.h_bar_mode = quint8(hBarMode);
    image.OutputDataFormat = quint8(format);
    image.requestMode = onRequest ? 1 : 0;
    Bench b;
    b.open(image);
    QSignalSpy accepted(b.dialog.get(), &QDialog::accepted);
    b.ok();
    QStringList seen;
    for (const RecordingDialogHost::Question &q : std::as_const(b.host.questions)) {
        seen << q.text;
        QCOMPARE(q.icon, QMessageBox::Warning);
        QCOMPARE(q.title, QString());
        QCOMPARE(q.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QCOMPARE(seen, warnings);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
    QCOMPARE(differences(image, b.image()), QStringList());
}

// ---- the baud-rate probe against the simulated device

namespace {

// The settings name another port (ttyS0 at 115200); the user picks the device's port in the dialog.
TPrmData openAndPickDevicePort(Bench &b, const SimDevice &dev)
{
    b.ports = {QStringLiteral("ttyS0"), dev.portName()};
    TPrmData image = settingsImage(117);
    setPort(image, "ttyS0");
    image.baudCode = 7;
    b.open(image);
    auto *port = b.widget<QComboBox>("vemSerial");
    port->setCurrentIndex(port->findText(dev.portName()));
    return image;
}

} // namespace

void TestOptionsTest::probeFindsTheDeviceAndStoresAtOnce()
{
    SimDevice dev;
    dev.setBaudRate(230400);
    Bench b;
    // The user picks the device's port and asks for its rate.
    const TPrmData image = openAndPickDevicePort(b, dev);
    QSignalSpy done(b.host.kernel(), &PKernel::completeCheckCOM1bps);
    b.widget<QToolButton>("checkCOM1bps_Btn")->click();
    for (const char *name : {"vemSerialLabel", "vemSerial", "trevantSerialBps_LB", "trevantSerialBps_CB", "checkCOM1bps_Btn"})
        QVERIFY2(!b.widget<QWidget>(name)->isEnabled(), name);
    // The shown port is stored before the probe answers.
    QCOMPARE(portBytes(b.image()), dev.portName().toLatin1().leftJustified(20, '\0'));
    QVERIFY(done.wait(20000));

    QCOMPARE(b.host.infos.size(), 1);
    QVERIFY(b.host.infos.first().success);
    QCOMPARE(b.host.infos.first().text, QStringLiteral("Serial port baud rate 230400 was successfully determined!"));
    QCOMPARE(int(b.image().baudCode), 8);
    QCOMPARE(b.widget<QComboBox>("trevantSerialBps_CB")->currentText(), QStringLiteral("230400"));
    for (const char *name : {"vemSerialLabel", "vemSerial", "trevantSerialBps_LB", "trevantSerialBps_CB", "checkCOM1bps_Btn"})
        QVERIFY2(b.widget<QWidget>(name)->isEnabled(), name);
    QVERIFY(!b.host.kernel()->serial()->isPortOpen());
    QVERIFY(dev.receivedCommands().contains(0xC3));

    // Cancel gives back the port and code the dialog opened on: every byte as it was.
    b.dialog->reject();
    QCOMPARE(differences(image, b.image()), QStringList());
}

// OK after the probe found the device stores the port and the rate found.
void TestOptionsTest::probeFoundThenOkStoresIt()
{
    SimDevice dev;
    dev.setBaudRate(230400);
    Bench b;
    const TPrmData image = openAndPickDevicePort(b, dev);
    QSignalSpy done(b.host.kernel(), &PKernel::completeCheckCOM1bps);
    b.widget<QToolButton>("checkCOM1bps_Btn")->click();
    QVERIFY(done.wait(20000));
    QVERIFY(b.host.infos.first().success);
    const TPrmData out = b.ok();
    TPrmData expected = image;
    expected.baudCode = 8;
    setPort(expected, dev.portName().toLatin1());
    QCOMPARE(differences(expected, out), QStringList());
}

// A device at 921600 bit/s, a rate the list does not offer: the probe finds it, the list shows
// it, OK keeps code 10, and the next port open runs at that rate.
void TestOptionsTest::probeAt921600IsKeptByOk()
{
    SimDevice dev;
    dev.setBaudRate(921600);
    Bench b;
    b.ports = {dev.portName()};
    TPrmData image = settingsImage(117);
    setPort(image, dev.portName().toLatin1());
    image.baudCode = 7;
    image.Params.COM1_bps_TALVO = 10;
    b.open(image);
    auto *rates = b.widget<QComboBox>("trevantSerialBps_CB");
    QCOMPARE(rates->findText(QStringLiteral("921600")), -1);
    QSignalSpy done(b.host.kernel(), &PKernel::completeCheckCOM1bps);
    b.widget<QToolButton>("checkCOM1bps_Btn")->click();
    QVERIFY(done.wait(30000));
    QCOMPARE(b.host.infos.size(), 1);
    QCOMPARE(b.host.infos.first().text, QStringLiteral("Serial port baud rate 921600 was successfully determined!"));
    QCOMPARE(rates->currentText(), QStringLiteral("921600"));
    QCOMPARE(rates->findText(QStringLiteral("921600")), rates->count() - 1);

    // The user changes only the output format and presses OK.
    b.widget<QRadioButton>("odfTalvoMinOutput")->click();
    const TPrmData out = b.ok();
    QCOMPARE(int(out.baudCode), 10);
    QCOMPARE(int(out.OutputDataFormat), 14);
    QCOMPARE(portBytes(out), dev.portName().toLatin1().leftJustified(20, '\0'));

    // The next open reaches the device at its rate.
    PKernel *kernel = b.host.kernel();
    QSignalSpy updated(kernel, &PKernel::completeParamUpdate);
    QVERIFY(kernel->openPort());
    QCOMPARE(dev.lineBaudRate(), 921600);
    kernel->paramUpdate();
    QVERIFY(updated.wait(20000));
    QVERIFY(updated.first().first().toBool());
    kernel->closePort();
}

// A stored code without a rate of its own is tried at 115200: where the device answers, the box
// shows 115200 and OK stores its code; a code with its own rate but no item stays itself.
void TestOptionsTest::probeShowsAndStoresTheRateFound_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rate"); // the device's
    QTest::addColumn<int>("after");
    QTest::newRow("code 200") << 117 << 200 << 115200 << 7;
    QTest::newRow("code 11") << 226 << 11 << 115200 << 7;
    QTest::newRow("code 200 in type 60") << 60 << 200 << 115200 << 7;
    QTest::newRow("code 0") << 117 << 0 << 115200 << 7;
    QTest::newRow("code 1 in type 60: 4800 without an item") << 60 << 1 << 4800 << 1;
    QTest::newRow("code 200, the device at 230400") << 117 << 200 << 230400 << 8;
}

void TestOptionsTest::probeShowsAndStoresTheRateFound()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(int, rate);
    QFETCH(int, after);
    SimDevice dev;
    dev.setBaudRate(rate);
    Bench b;
    b.ports = {dev.portName()};
    TPrmData image = settingsImage(type);
    setPort(image, dev.portName().toLatin1());
    image.baudCode = quint8(code);
    b.open(image);
    auto *rates = b.widget<QComboBox>("trevantSerialBps_CB");
    QSignalSpy done(b.host.kernel(), &PKernel::completeCheckCOM1bps);
    b.widget<QToolButton>("checkCOM1bps_Btn")->click();
    QVERIFY(done.wait(60000));
    QCOMPARE(b.host.infos.size(), 1);
    QCOMPARE(b.host.infos.first().text,
             QStringLiteral("Serial port baud rate %1 was successfully determined!").arg(rate));
    QCOMPARE(rates->currentText(), QString::number(rate));
    QCOMPARE(rates->findText(QString::number(code)), -1);
    QCOMPARE(int(b.ok().baudCode), after);
}

// A probe that finds nothing changes nothing: the box shows the rate it showed, OK keeps the code
// (the kernel leaves its reset code, 7, in the working set while it searches), and Cancel too.
void TestOptionsTest::silentDeviceChangesNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("picked"); // picked before the probe, empty: none
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("after");
    QTest::newRow("460800, then Cancel") << 9 << "460800" << "" << false << 9;
    QTest::newRow("460800, then OK") << 9 << "460800" << "" << true << 9;
    QTest::newRow("code 0, then OK") << 0 << "115200" << "" << true << 0;
    QTest::newRow("code 200, then OK") << 200 << "200" << "" << true << 200;
    QTest::newRow("9600 picked, then OK stores it") << 9 << "9600" << "9600" << true << 2;
    QTest::newRow("9600 picked, then Cancel") << 9 << "9600" << "9600" << false << 9;
}

void TestOptionsTest::silentDeviceChangesNothing()
{
    QFETCH(int, code);
    QFETCH(QString, shown);
    QFETCH(QString, picked);
    QFETCH(bool, accept);
    QFETCH(int, after);
    SimDevice dev;
    dev.setSilent(true);
    Bench b;
    b.ports = {dev.portName()};
    TPrmData image = settingsImage(117);
    setPort(image, dev.portName().toLatin1());
    image.baudCode = quint8(code);
    b.open(image);
    auto *rates = b.widget<QComboBox>("trevantSerialBps_CB");
    if (!picked.isEmpty())
        rates->setCurrentIndex(rates->findText(picked));
    QSignalSpy done(b.host.kernel(), &PKernel::completeCheckCOM1bps);
    b.widget<QToolButton>("checkCOM1bps_Btn")->click();
    QVERIFY(done.wait(30000));

    QCOMPARE(b.host.infos.size(), 1);
    QVERIFY(!b.host.infos.first().success);
    QCOMPARE(b.host.infos.first().text, QStringLiteral("Cannot determine serial port baud rate!"));
    QCOMPARE(int(b.image().baudCode), code);
    QCOMPARE(rates->currentText(), shown);
    QVERIFY(rates->isEnabled());
    TPrmData expected = image;
    expected.baudCode = quint8(after);
    if (accept) {
        QCOMPARE(differences(expected, b.ok()), QStringList());
    } else {
        b.dialog->reject();
        QCOMPARE(differences(expected, b.image()), QStringList());
    }
}

void TestOptionsTest::probeKeepsOtherListenersOfTheKernel()
{
    SimDevice dev;
    Bench b;
    b.ports = {dev.portName()};
    TPrmData image = settingsImage(117);
    setPort(image, dev.portName().toLatin1());
    b.open(image);
    PKernel *kernel = b.host.kernel();
    int heard = 0;
    QObject listener;
    QObject::connect(kernel, &PKernel::completeCheckCOM1bps, &listener, [&heard] { ++heard; });
    QSignalSpy updates(kernel, &PKernel::completeParamUpdate);
    QSignalSpy done(kernel, &PKernel::completeCheckCOM1bps);
    auto *button = b.widget<QToolButton>("checkCOM1bps_Btn");
    button->click();
    QVERIFY(done.wait(20000));
    QVERIFY(button->isEnabled());
    button->click();
    QVERIFY(done.wait(20000));
    QCOMPARE(heard, 2);
    QCOMPARE(b.host.infos.size(), 2);
    // Another signal of the kernel still reaches its listener.
    kernel->openPort();
    kernel->paramUpdate();
    QVERIFY(updates.wait(20000));
    kernel->closePort();
}

void TestOptionsTest::closingDuringAProbeGivesItUp_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("Cancel") << false;
    QTest::newRow("OK") << true;
}

void TestOptionsTest::closingDuringAProbeGivesItUp()
{
    QFETCH(bool, accept);
    SimDevice dev;
    dev.setSilent(true);
    Bench b;
    b.ports = {dev.portName()};
    TPrmData image = settingsImage(117);
    setPort(image, dev.portName().toLatin1());
    image.baudCode = 9;
    b.open(image);
    QSignalSpy done(b.host.kernel(), &PKernel::completeCheckCOM1bps);
    b.widget<QToolButton>("checkCOM1bps_Btn")->click();
    // Closed while the search has moved on to other codes.
    QTRY_VERIFY_WITH_TIMEOUT(b.image().baudCode != 9, 5000);
    if (accept)
        b.dialog->accept();
    else
        b.dialog->reject();
    QVERIFY(b.host.kernel()->activeOperations().isEmpty());
    QVERIFY(!b.host.kernel()->serial()->isPortOpen());
    // The code the probe started from, not the one it was trying.
    QCOMPARE(int(b.image().baudCode), 9);
    QCOMPARE(differences(image, b.image()), QStringList());
    QVERIFY(!done.wait(1500));
    QCOMPARE(b.host.infos.size(), 0);
}

QTEST_MAIN(TestOptionsTest)
#include "tst_optionstest.moc"
