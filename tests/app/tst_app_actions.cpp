// The main window's form: the 53 actions with their texts, tool tips, shortcuts and icons, the
// six menus and four tool bars, which actions each program type shows, and enableActions.

#include "appfixture.h"

#include "app/mainwindow.h"
#include "kernel/pkernel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QToolBar>
#include <QTranslator>

#include <algorithm>

using namespace apptest;

namespace {

// One expected action of the form. The strings are literals, so rows can be copied freely without
// owning anything.
struct ActionRow
{
    // The action's object name, by which the tests look it up in the window. A null name marks a
    // separator, whose other fields are not read.
    const char* name;
    const char* text;
    const char* toolTip; // nullptr: none set, the text stands in
    // An empty string stands for no shortcut, since it makes an empty QKeySequence.
    const char* shortcut;
    const char* icon;    // file under ":/main-menu/main-menu/", nullptr: none
};

// Menu by menu, top to bottom; a row with a null name is a separator.
const QList<QPair<QString, QList<ActionRow>>>& menuRows()
{
    // The key of each menu is its object name, a bar and its title, as in "menuFile|File". One
    // string thus checks both in the menu bar, and the part before the bar finds the QMenu.
    static const QList<QPair<QString, QList<ActionRow>>> rows = {
        {"menuFile|File",
         {{"actionFileOpen", "Open...", "Open...", "F3", "0101-fileOpen.png"},
          {"actionFileEmulate", "Emulate...", "Emulate...", "F2", "0102-fileEmulate.png"},
          {"actionFileSaveAs", "Save as...", "Save as...", "Ctrl+S", "0103-fileSaveAs.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionFileExit", "Exit", nullptr, "Alt+X", "0104-fileExit.png"}}},
        {"menuRun|Run",
         {{"actionRunTrevant", "TALVO visualization", "TALVO visualization", "F4", "0201-runTrevant.png"},
          {"actionRunAdcData", "ADC data", "ADC data", "", "0202-runAdcData.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionRunStop", "Stop Trevant", "Stop TALVO", "F7", "0203-runStop.png"},
          {"actionRunFirmware", "Firmware", "Run firmware", "", "0204-runFirmware.png"},
          {"actionRunDevInfo", "Device Information", "Get Device Information", "", "0208-runDevInfo.png"},
          {"actionRunGetBit", "Get bit", "Run get bit", "", "0205-runGetBit.png"},
          {"actionRunLowPowerOn", "Low power on", "Run low power on", "", "0206-runLowPowerOn.png"},
          {"actionRunLowPowerOff", "Low power off", "Run low power off", "", "0207-runLowPowerOff.png"}}},
        {"menuParam|Parameters",
         {{"actionParamLoad", "Load parameters", "Load parameters", "", "0301-paramLoad.png"},
          {"actionParamRead", "Read parameters", "Read parameters", "", "0302-paramRead.png"},
          {"actionParamReadFull", "Read full parameters", "Read full parameters", "", "0304-paramReadFull.png"},
          {"actionParamUpdate", "Update parameters", "Update parameters", "", "0303-paramUpdate.png"},
          {"actionTrevantParamUpdate", "Update AHRS parameters", "Update AHRS parameters", "", "0310-trevantParamUpdate.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionCopyMagParameters", "Copy Mag parameters", "Copy Mag parameters on board", "", "0311-copyMagParameters.png"},
          {"actionCopyClbParameters", "Copy Clb parameters", "Copy Clb parameters on board", "", "0312-copyClbParameters.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionParamLoadBlock", "Load block parameters", "Load block parameters", "", "0305-paramLoadBlock.png"},
          {"actionParamReadBlock", "Read block parameters", "Read block parameters", "", "0306-paramReadBlock.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionParamRestore", "Restore parameters...", "Restore parameters...", "", "0307-paramRestore.png"},
          {"actionParamSave", "Save parameters...", "Save parameters...", "", "0308-paramSave.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionParamPreset", "Preset parameters...", "Preset parameters...", "", "0309-paramPreset.png"}}},
        {"menuPlugins|Plugins",
         {{"actionPluginsLumetra", "Lumetra...", "Lumetra...", "", "0401-pluginsLumetra.png"},
          {"actionPluginsEmbedded", "Embedded...", "Embedded...", "", "0402-pluginsEmbedded.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionPluginsCalibrationOnOpticalDividingHead", "Calibration on optical dividing head...",
           "Calibration on optical dividing head...", "", nullptr},
          {"actionPluginsCalibrationOnRotateTable", "Calibration on rotate table...", "Calibration on rotate table...", "", nullptr},
          {"actionPluginsCalibrationOnTestingArea", "Calibration on testing area...", "Calibration on testing area...", "", nullptr},
          {"actionPluginsCalibrationInHelmholtsCoils", "Calibration in Helmholts coils...",
           "Calibration in Helmholts coils...", "", nullptr},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionPluginsCalibrationMagField", "Mag field calibration...", "Mag field calibration...", "", nullptr},
          {"actionPluginsCalibrationAccField", "Acc field calibration...", "Acc field calibration...", "", nullptr},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionPluginsAccuracyAngles", "Angles accuracy...", "Angles accuracy...", "", nullptr},
          {"actionPluginsAccuracyTimer", "Timer accuracy...", "Timer accuracy...", "", nullptr}}},
        {"menuConvert|Convert",
         {{"actionConvertReport", "Report of experiment...", "Convert report of experiment...", "F8", "0501-convertReport.png"},
          {"actionConvertFullToClbReport", "Full -> Clb data...", "Convert report of experiment...", "", "0501-convertReport.png"},
          {"actionConvertToRawIMUData", "Convert to Raw IMU data...", "Convert to Raw IMU data", "", "0501-convertReport.png"},
          {"actionConvertLogDataToBinFile", "Convert log data to bin file...", "Convert log data to bin file", "",
           "0501-convertReport.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionConvertParamAmdToPrm", "*.amd -> *.prm...", "*.amd -> *.prm...", "", "0502-convertParamAmdToPrm.png"},
          {"actionConvertParamPrmToAmd", "*.prm -> *.amd...", "*.prm -> *.amd...", "", "0503-convertParamPrmToAmd.png"},
          {"actionConvertParamPrmToHdr", "*.prm -> *.hdr...", "*.prm -> *.hdr...", "", "0504-convertParamPrmToHdr.png"},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
          {"actionConvertRecorderCdxToTxt", "*.cdx -> *.txt...", "*.cdx -> *.txt...", "", "0505-convertRecorderCdxToTxt.png"},
          {"actionConvertRecorderCpxToTxt", "*.cpx -> *.txt...", "*.cpx -> *.txt...", "", "0506-convertRecorderCpxToTxt.png"}}},
        {"menuOptions|Options",
         {{"actionOptionsTest", "Test options...", "Test options...", "", "0601-optionsTest.png"},
          {"actionOptionsDevices", "Devices options...", "Devices options...", "", "0602-optionsDevices.png"},
          {"actionOptionsCorrection", "Correction options...", "Correction options...", "", "0603-optionsCorrection.png"},
          {"actionOptionsSensors", "Sensors options...", "Sensors options...", "", "0604-optionsSensors.png"},
          {"actionOptionsMultimodes", "Multimodes options...", "Multimodes options...", "", "0605-optionsMultimodes.png"},
          {"actionOptionsShotShockDetection", "Shot/shock detection options...", "Shot/shock detection options...", "",
           "0606-optionsShotShockDetection.png"},
          {"actionOptionsMagneticDisturbance", "Magnetic disturbance options...", "Magnetic disturbance options...", "",
           "0607-optionsMagneticDisturbance.png"},
          {"actionOptionsRollingCompensation", "Swaying compensation options...", "Swaying compensation options...", "",
           "0608-optionsRollingCompensation.png"},
          {"actionOptionsMagCalibration", "Magnetometers calibration options...", "Magnetometers calibration options...", "",
           "0609-optionsMagAutoCalibration.png"},
          {"actionOptionsVrSensor", "VR sensor options...", "VR sensor options...", "", "0610-optionsVrSensor.png"}}},
    };
    return rows;
}

// The rows of the six menus in one list, without the separators, for the tests that go action by
// action.
QList<ActionRow> allActions()
{
    QList<ActionRow> all;
    for (const auto& menu : menuRows())
        for (const ActionRow& r : menu.second)
            if (r.name)
                all.append(r);
    return all;
}

// Object names in the order given, with "-" for a separator, so a whole menu or tool bar can be
// compared with one list. Hidden actions are listed too, which keeps the result independent of
// program type and plug-in files.
QStringList namesOf(const QList<QAction*>& actions)
{
    QStringList names;
    for (QAction* a : actions)
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return names;
}

// Names of the known actions whose own visible flag is set. The window need not be shown for this,
// as the flag belongs to the action and not to a widget.
QSet<QString> visibleActions(MainWindow& w)
{
    QSet<QString> names;
    for (const ActionRow& r : allActions()) {
        QAction* a = w.findChild<QAction*>(QLatin1String(r.name));
        // An action that cannot be found counts as not visible, so it turns up as a missing entry
        // in the comparison instead of a crash.
        if (a && a->isVisible())
            names.insert(QLatin1String(r.name));
    }
    return names;
}

// Translates a few texts of the form, as a catalogue would.
class FormCatalogue : public QTranslator
{
public:
    // A QTranslator without a loaded file reports itself empty. Answering false makes Qt treat
    // this one as a catalogue with content when it is installed.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // Texts of other contexts, Qt's own among them, stay as they are: a null string means no
        // translation here.
        if (QByteArray(context) != "MainWindow")
            return QString();
        // The shortcut is a translatable text like any other, so a catalogue can move Open from F3
        // to Ctrl+O.
        if (QByteArray(source) == "F3")
            return QStringLiteral("Ctrl+O");
        if (QByteArray(source) == "Open...")
            return QStringLiteral("Ouvrir...");
        return QString();
    }
};

// Visible in every program type, whatever plug-ins are present.
const QStringList always = {"actionFileOpen", "actionFileSaveAs", "actionFileExit", "actionRunTrevant", "actionRunStop",
                            "actionRunDevInfo", "actionParamLoadBlock", "actionParamReadBlock", "actionParamRestore",
                            "actionParamSave", "actionConvertReport", "actionConvertLogDataToBinFile",
                            "actionOptionsTest", "actionOptionsDevices"};
// Expected for type 117 and in none of the other five types tested, with or without plug-in files.
const QStringList talvoProOnly = {
    "actionFileEmulate", "actionRunAdcData", "actionRunFirmware", "actionRunGetBit", "actionRunLowPowerOn",
    "actionRunLowPowerOff", "actionParamLoad", "actionParamRead", "actionParamUpdate", "actionTrevantParamUpdate",
    "actionCopyMagParameters", "actionCopyClbParameters", "actionParamReadFull", "actionConvertParamAmdToPrm",
    "actionConvertParamPrmToAmd", "actionConvertParamPrmToHdr", "actionConvertRecorderCdxToTxt",
    "actionConvertRecorderCpxToTxt", "actionConvertFullToClbReport", "actionOptionsMultimodes",
    "actionOptionsShotShockDetection", "actionOptionsMagneticDisturbance", "actionOptionsVrSensor"};
// Expected for every tested type but 60. The magnetic field calibration stands here and not in the
// plug-in lists because it shows even when no plug-in file exists.
const QStringList notImuDemo = {"actionParamPreset", "actionPluginsCalibrationMagField", "actionOptionsCorrection",
                                "actionOptionsRollingCompensation", "actionOptionsMagCalibration"};
// Need their plug-in file and show in every tested type but 60.
const QStringList pluginsNotImu = {"actionPluginsLumetra", "actionPluginsEmbedded", "actionPluginsAccuracyAngles"};
// Need both their plug-in file and type 117. The timer entry shares the Accuracy file with the
// angles entry above, which has no such tie to the type.
const QStringList pluginsTalvoPro = {"actionPluginsCalibrationOnOpticalDividingHead",
                                     "actionPluginsCalibrationOnRotateTable", "actionPluginsCalibrationOnTestingArea",
                                     "actionPluginsCalibrationInHelmholtsCoils", "actionPluginsCalibrationAccField",
                                     "actionPluginsAccuracyTimer"};

} // namespace

// Checks the form through a real MainWindow, built anew in each test or data row. The
// ProgramFolder is declared before the window each time: it redirects the program folder to a
// temporary directory, and the window, destroyed first, still saves its settings there and not in
// a real folder. Slots ending in _data supply the rows for the slot of the same name.
class TestActions : public QObject
{
    Q_OBJECT

private slots:
    void formHas53ActionsWithTheirTextsTipsShortcutsAndIcons();
    void menusHoldTheirEntriesInOrder();
    void toolBarsHoldTheirActions();
    void windowKeepsItsMinimumSizeAndTitle();
    void visibleActionsFollowProgramTypeAndPlugins_data();
    void visibleActionsFollowProgramTypeAndPlugins();
    void eachPluginFileShowsOnlyItsOwnEntries_data();
    void eachPluginFileShowsOnlyItsOwnEntries();
    void menuBarShowsOnlyMenusWithAVisibleEntry_data();
    void menuBarShowsOnlyMenusWithAVisibleEntry();
    void enableActionsLeavesGetBitInRequestMode_data();
    void enableActionsLeavesGetBitInRequestMode();
    void exitClosesTheWindowThroughItsOrdinaryClose();
    void catalogueTranslatesTextsAndShortcuts();
};

// Type 117 is used, but hidden actions are looked up as well, so the plug-in entries are checked
// although the folder holds no plug-in file.
void TestActions::formHas53ActionsWithTheirTextsTipsShortcutsAndIcons()
{
    ProgramFolder folder;
    MainWindow w(117);
    const QList<ActionRow> rows = allActions();
    // The table and the window are counted separately. With both at 53 and each row found by name
    // below, the window can hold no action that the table lacks.
    QCOMPARE(rows.size(), 53);
    QCOMPARE(w.findChildren<QAction*>(QRegularExpression("^action")).size(), 53);
    int shortcuts = 0;
    for (const ActionRow& r : rows) {
        QAction* a = w.findChild<QAction*>(QLatin1String(r.name));
        QVERIFY2(a, r.name);
        QCOMPARE(a->text(), QString::fromLatin1(r.text));
        // QAction gives its text as the tool tip when none is set, without ampersands and dots of
        // an ellipsis. The one row with a null tool tip, Exit, has neither, so its plain text can
        // be compared.
        QCOMPARE(a->toolTip(), QString::fromLatin1(r.toolTip ? r.toolTip : r.text));
        QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(r.shortcut)));
        QVERIFY2(!a->isCheckable(), r.name);
        // Counted over the window's actions and compared with 7 at the end: F3, F2, Ctrl+S, Alt+X,
        // F4, F7 and F8.
        if (!a->shortcut().isEmpty())
            ++shortcuts;
        if (r.icon) {
            const QString resource = QStringLiteral(":/main-menu/main-menu/") + QLatin1String(r.icon);
            // The file named in the row must load from the resources, and the action must carry an
            // icon as well.
            QVERIFY2(!QPixmap(resource).isNull(), r.icon);
            QVERIFY2(!a->icon().isNull(), r.name);
        } else {
            // A null icon in the row is a claim of its own: the action must have none.
            QVERIFY2(a->icon().isNull(), r.name);
        }
    }
    QCOMPARE(shortcuts, 7);
}

// Compares first the menu bar as a whole and then each menu's content. Both are ordered lists, so
// a moved entry or separator fails like a missing one.
void TestActions::menusHoldTheirEntriesInOrder()
{
    ProgramFolder folder;
    MainWindow w(117);
    QStringList menuNames;
    // Each action of the menu bar is taken to open a menu; its menu's object name and its own
    // title are joined in the form of the table's keys.
    for (QAction* a : w.menuBar()->actions())
        menuNames << a->menu()->objectName() + "|" + a->text();
    QStringList expectedMenus;
    for (const auto& menu : menuRows())
        expectedMenus << menu.first;
    QCOMPARE(menuNames, expectedMenus);

    for (const auto& menu : menuRows()) {
        // The part before the bar, "menuFile" of "menuFile|File", is the object name to look for.
        QMenu* m = w.findChild<QMenu*>(menu.first.section('|', 0, 0));
        QVERIFY(m);
        QStringList expected;
        // Separators become "-" here as in namesOf, so their places are compared too.
        for (const ActionRow& r : menu.second)
            expected << (r.name ? QString::fromLatin1(r.name) : QStringLiteral("-"));
        QCOMPARE(namesOf(m->actions()), expected);
    }
}

// The four bars are a selection of the menus' actions, and an action on a bar is the same object
// as in its menu. The expected lists hold no "-", so a separator on a bar would fail the
// comparison.
void TestActions::toolBarsHoldTheirActions()
{
    ProgramFolder folder;
    MainWindow w(117);
    const QList<QPair<QString, QStringList>> expected = {
        {"toolBarRun", {"actionRunTrevant", "actionRunAdcData", "actionRunStop"}},
        {"toolBarParam",
         {"actionParamLoad", "actionParamRead", "actionParamReadFull", "actionParamUpdate", "actionTrevantParamUpdate",
          "actionParamRestore", "actionParamSave"}},
        {"toolBarConvert", {"actionConvertReport"}},
        {"toolBarOptions",
         {"actionOptionsTest", "actionOptionsDevices", "actionOptionsCorrection", "actionOptionsSensors",
          "actionOptionsMultimodes", "actionOptionsShotShockDetection", "actionOptionsMagneticDisturbance",
          "actionOptionsRollingCompensation", "actionOptionsMagCalibration"}},
    };
    const QList<QToolBar*> bars = w.findChildren<QToolBar*>();
    // Equal counts, together with the lookup of each expected bar by name, leave no room for an
    // unexpected bar.
    QCOMPARE(bars.size(), expected.size());
    for (const auto& e : expected) {
        QToolBar* bar = w.findChild<QToolBar*>(e.first);
        QVERIFY2(bar, qPrintable(e.first));
        QCOMPARE(namesOf(bar->actions()), e.second);
        QVERIFY(!bar->isMovable());
        QCOMPARE(w.toolBarArea(bar), Qt::TopToolBarArea);
        QVERIFY(bar->windowTitle().isEmpty());
        QCOMPARE(bar->iconSize(), QSize(22, 22));
    }
}

void TestActions::windowKeepsItsMinimumSizeAndTitle()
{
    ProgramFolder folder;
    MainWindow w(222);
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Morvane TALVO"));
    QCOMPARE(w.contextMenuPolicy(), Qt::NoContextMenu);
    // QWidget::resize keeps to the minimum size, so asking for 400 by 300 yields the minimum
    // itself, 900 by 550. This works without showing the window.
    w.resize(400, 300);
    QCOMPARE(w.size(), QSize(900, 550));
}

// Six program types, each with and without the four plug-in files, make twelve rows. Every
// expected list is put together from the shared lists above, so a new action has to be added to
// the list that fits its rule as well as to the table.
void TestActions::visibleActionsFollowProgramTypeAndPlugins_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("plugins");
    QTest::addColumn<QStringList>("visible");

    // Kept apart from the shared lists because its set of types is another one: 117, 96 and 226.
    const QStringList rawImu = {"actionConvertToRawIMUData"};
    // Shown for types 117 and 60 only among those tested.
    const QStringList sensors = {"actionOptionsSensors"};
    for (bool plugins : {false, true}) {
        const char* suffix = plugins ? "with all plug-in files" : "without plug-in files";
        // Empty without plug-in files, so the rows below can add it in both cases.
        const QStringList notImuPlugins = plugins ? pluginsNotImu : QStringList();
        QTest::addRow("TALVO Pro, %s", suffix)
            << 117 << plugins
            << always + talvoProOnly + notImuDemo + sensors + rawImu + notImuPlugins
                   + (plugins ? pluginsTalvoPro : QStringList());
        QTest::addRow("RIV Ivez, %s", suffix) << 96 << plugins << always + notImuDemo + rawImu + notImuPlugins;
        QTest::addRow("Quillet Demo, %s", suffix) << 222 << plugins << always + notImuDemo + notImuPlugins;
        // The expected list is the same in both passes: for this type plug-in files make no
        // difference.
        QTest::addRow("IMU Demo, %s", suffix) << 60 << plugins << always + sensors;
        QTest::addRow("MRU Demo, %s", suffix) << 215 << plugins << always + notImuDemo + notImuPlugins;
        QTest::addRow("Pellor Demo, %s", suffix) << 226 << plugins << always + notImuDemo + rawImu + notImuPlugins;
    }
}

void TestActions::visibleActionsFollowProgramTypeAndPlugins()
{
    QFETCH(int, type);
    QFETCH(bool, plugins);
    QFETCH(QStringList, visible);

    ProgramFolder folder;
    // Four files stand for all nine plug-in entries that depend on a file, as some files serve
    // several entries.
    if (plugins)
        for (const char* name : {"Lumetra", "Embedded", "Calibration", "Accuracy"})
            folder.addPlugin(QLatin1String(name));
    // The program type chosen at start wins over the one in the settings file.
    folder.writeSettings([](TPrmData& s) { s.ProgramType = 117; });
    MainWindow w(type);
    // The settings file says 117, so for the other types this shows that the constructor's
    // argument has replaced the stored value.
    QCOMPARE(int(w.kernel()->workingParam()->image.ProgramType), type);
    // Sets, because only membership matters here; the order of entries is the matter of
    // menusHoldTheirEntriesInOrder.
    const QSet<QString> expected(visible.begin(), visible.end());
    const QSet<QString> actual = visibleActions(w);
    // Two differences in place of one comparison tell the failures apart: the first is not empty
    // when an action shows that should be hidden, the second when one is missing.
    QCOMPARE(actual - expected, QSet<QString>());
    QCOMPARE(expected - actual, QSet<QString>());
}

// One plug-in file at a time, so that an entry tied to the wrong file shows up, which the rows
// with all files or none cannot reveal.
void TestActions::eachPluginFileShowsOnlyItsOwnEntries_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("Lumetra, RIV Ivez") << "Lumetra" << 96 << QStringList{"actionPluginsLumetra"};
    QTest::newRow("Embedded, TALVO Pro") << "Embedded" << 117 << QStringList{"actionPluginsEmbedded"};
    QTest::newRow("Accuracy, MRU Demo") << "Accuracy" << 215 << QStringList{"actionPluginsAccuracyAngles"};
    // The same file gives two entries for type 117 but one for type 215 above, since the timer
    // entry also depends on the type.
    QTest::newRow("Accuracy, TALVO Pro") << "Accuracy" << 117
                                         << QStringList{"actionPluginsAccuracyAngles", "actionPluginsAccuracyTimer"};
    QTest::newRow("Calibration, TALVO Pro")
        << "Calibration" << 117
        << QStringList{"actionPluginsCalibrationOnOpticalDividingHead", "actionPluginsCalibrationOnRotateTable",
                       "actionPluginsCalibrationOnTestingArea", "actionPluginsCalibrationInHelmholtsCoils",
                       "actionPluginsCalibrationAccField"};
    // The file is there, yet its five entries belong to type 117 alone, so nothing shows.
    QTest::newRow("Calibration, Pellor Demo") << "Calibration" << 226 << QStringList{};
    QTest::newRow("Embedded, IMU Demo") << "Embedded" << 60 << QStringList{};
}

void TestActions::eachPluginFileShowsOnlyItsOwnEntries()
{
    QFETCH(QString, plugin);
    QFETCH(int, type);
    QFETCH(QStringList, shown);

    ProgramFolder folder;
    folder.addPlugin(plugin);
    // A file under the other platforms' names counts for nothing.
    QDir(folder.dir.path()).mkpath("plugins");
    // The temporary QFile creates an empty file and closes it at the end of the statement. In the
    // rows for other plug-ins it would bring up the Lumetra entry if the name's ending were not
    // taken into account.
    QFile(folder.path("plugins/Lumetra.dll")).open(QIODevice::WriteOnly);
    MainWindow w(type);
    QStringList visiblePlugins;
    // The magnetic calibration is left out because it follows the program type and not a file; it
    // would otherwise appear in every row but the one for type 60.
    for (QAction* a : w.findChild<QMenu*>("menuPlugins")->actions())
        if (!a->isSeparator() && a->isVisible() && a->objectName() != "actionPluginsCalibrationMagField")
            visiblePlugins << a->objectName();
    // A list comparison, so the entries must also come in the menu's order.
    QCOMPARE(visiblePlugins, shown);
}

// The Plugins menu is the one whose presence varies between these rows; the other five titles are
// expected in all of them.
void TestActions::menuBarShowsOnlyMenusWithAVisibleEntry_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("plugins");
    QTest::addColumn<QStringList>("titles");

    const QStringList all = {"File", "Run", "Parameters", "Plugins", "Convert", "Options"};
    const QStringList withoutPlugins = {"File", "Run", "Parameters", "Convert", "Options"};
    // IMU Demo hides every plug-in entry and the magnetic calibration, whatever files lie there.
    QTest::newRow("IMU Demo, all plug-in files") << 60 << true << withoutPlugins;
    // With the row above this shows that for type 60 the menu stays away both with and without
    // files.
    QTest::newRow("IMU Demo, no plug-in files") << 60 << false << withoutPlugins;
    // Without plug-in files the magnetic calibration alone keeps the menu.
    QTest::newRow("RIV Ivez, no plug-in files") << 96 << false << all;
    // The usual case, in which the menu has many visible entries.
    QTest::newRow("TALVO Pro, all plug-in files") << 117 << true << all;
}

void TestActions::menuBarShowsOnlyMenusWithAVisibleEntry()
{
    QFETCH(int, type);
    QFETCH(bool, plugins);
    QFETCH(QStringList, titles);

    ProgramFolder folder;
    if (plugins)
        for (const char* name : {"Lumetra", "Embedded", "Calibration", "Accuracy"})
            folder.addPlugin(QLatin1String(name));
    MainWindow w(type);
    QStringList shown;
    // The window is never shown here. The visible flag of a menu bar's action is its own, so it
    // can be read all the same.
    for (QAction* a : w.menuBar()->actions()) {
        if (a->isVisible())
            shown << a->text().remove(QLatin1Char('&'));
        // Every title shown opens a menu with an entry to choose.
        if (a->isVisible() && a->menu()) {
            // Separators do not count as entries, so a menu left with nothing but separators would
            // fail.
            const QList<QAction*> entries = a->menu()->actions();
            QVERIFY2(std::any_of(entries.begin(), entries.end(), [](QAction* e) { return e->isVisible() && !e->isSeparator(); }),
                     qPrintable(a->text()));
        }
    }
    // The order of the titles is compared along with their presence.
    QCOMPARE(shown, titles);
}

// Only the value 1 is expected to keep the action enabled. The row with 2 makes sure that the test
// is for exactly 1 and not for any value other than 0.
void TestActions::enableActionsLeavesGetBitInRequestMode_data()
{
    QTest::addColumn<int>("requestMode");
    QTest::addColumn<bool>("getBitEnabled");
    QTest::newRow("request mode") << 1 << true;
    QTest::newRow("streaming mode") << 0 << false;
    QTest::newRow("other value") << 2 << false;
}

// Disables the actions as a running command would, checks each one, then enables them again. Type
// 117 is used because the get bit action is hidden in the other types, and a hidden action counts
// as disabled whatever the mode.
void TestActions::enableActionsLeavesGetBitInRequestMode()
{
    QFETCH(int, requestMode);
    QFETCH(bool, getBitEnabled);

    ProgramFolder folder;
    // Written before the window is built, so that the window starts with this mode.
    folder.writeSettings([&](TPrmData& s) { s.requestMode = quint8(requestMode); });
    MainWindow w(117);
    w.enableActions(false);
    for (const ActionRow& r : allActions()) {
        QAction* a = w.findChild<QAction*>(QLatin1String(r.name));
        // Every other action is expected to be disabled, the stop action included.
        const bool expected = QByteArray(r.name) == "actionRunGetBit" ? getBitEnabled : false;
        QVERIFY2(a->isEnabled() == expected, r.name);
    }
    // The menus themselves stay enabled, so they can still be opened while their entries are
    // greyed.
    for (QMenu* m : w.menuBar()->findChildren<QMenu*>())
        QVERIFY(m->isEnabled());
    // A tool-bar button follows its action.
    QToolBar* bar = w.findChild<QToolBar*>("toolBarRun");
    QVERIFY(!bar->widgetForAction(w.findChild<QAction*>("actionRunTrevant"))->isEnabled());

    // The folder has no plug-in files, so several plug-in entries are hidden and stay disabled
    // after this call; the check below allows for them.
    w.enableActions(true);
    for (const ActionRow& r : allActions()) {
        QAction* a = w.findChild<QAction*>(QLatin1String(r.name));
        QVERIFY2(a->isEnabled() || !a->isVisible(), r.name); // a hidden action counts as disabled
    }
}

// Follows the settings through the end of a window's life: nothing is on disk after the close, and
// the file appears once the window object is gone. No settings file is written beforehand, since
// otherwise its absence after the close could not be checked.
void TestActions::exitClosesTheWindowThroughItsOrdinaryClose()
{
    ProgramFolder folder;
    {
        MainWindow w(215);
        w.show();
        // Waiting until the window is really on the screen makes the later check for its being
        // hidden mean something.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The trigger runs the connected slot directly, so the window is already closed on the
        // next line.
        w.findChild<QAction*>("actionFileExit")->trigger();
        QVERIFY(!w.isVisible());
        QVERIFY(!QFile::exists(folder.settings())); // saved at destruction, not at close
    }
    // Checked after the block, when the window has been destroyed. The exact size matters to the
    // next line too: readSettings gives a zeroed image when the size does not match.
    QCOMPARE(folder.settingsSize(), qint64(3072));
    // The type was only ever passed to the constructor, so finding it in the file shows that it is
    // saved with the settings.
    QCOMPARE(int(folder.readSettings().ProgramType), 215);
}

void TestActions::catalogueTranslatesTextsAndShortcuts()
{
    ProgramFolder folder;
    FormCatalogue catalogue;
    // Installed before the window is built, so the form gets its texts from the catalogue at
    // construction.
    qApp->installTranslator(&catalogue);
    {
        // The block ends the window's life before the catalogue is removed, so the window does not
        // have to deal with a change of language.
        MainWindow w(117);
        QAction* open = w.findChild<QAction*>("actionFileOpen");
        QCOMPARE(open->text(), QStringLiteral("Ouvrir..."));
        // "F3" has gone through the catalogue and come back as "Ctrl+O".
        QCOMPARE(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        // The catalogue returns a null string for "F2", so the source text stays in force.
        QCOMPARE(w.findChild<QAction*>("actionFileEmulate")->shortcut(), QKeySequence(Qt::Key_F2));
    }
    // The application object is shared by all tests, so an installed catalogue would also change
    // the texts of windows built later.
    qApp->removeTranslator(&catalogue);
}

// Supplies a main with a QApplication, which the widgets need. The include after it brings in
// moc's output, required because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(TestActions)
#include "tst_app_actions.moc"
