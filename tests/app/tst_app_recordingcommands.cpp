// The File menu's recording commands through the real main window: a recorded ".bin" session
// replayed into the visualization page (no port touched), a ".dat" session with that page open,
// suffixes that start nothing, the name of the next recording, and the viewer.

#include "appfixture.h"

#include "app/mainwindow.h"
#include "app/statuspanel.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/link/pserial.h"
#include "kernel/pemulator.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "views/runadcdatatab.h"
#include "views/runtrevanttab.h"
#include "views/trevantplot.h"

#include "support/filepermissions.h"
#include "support/fulldisk.h"
#include "support/simdevice.h"
#include "support/simpacker.h"
#include "support/recordingdialoghost.h"

#include <QAction>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <cstring>

#include <memory>

using namespace apptest;

namespace {

constexpr int ReplayWaitMs = 60000;

// A session ".prm" and its data file, written by hand.
void writeSession(const QString& base, const QString& suffix, quint8 format, quint16 period, const QByteArray& body)
{
    PParam set;
    set.image.Params.Period = period;
    set.image.OutputDataFormat = format;
    QVERIFY(set.savePrm(base + ".prm"));
    QFile f(base + "." + suffix);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
}

QByteArray binBody(int records)
{
    QByteArray body = sim::begsetPackage(100).mid(6, 50);
    for (int i = 0; i < records; ++i)
        body += sim::formatSamplePayload(12, i);
    return body;
}

struct Choice
{
    bool save;
    QString title;
    QString proposed;
    QString filter;
};

struct Bench
{
    ProgramFolder folder;
    QTemporaryDir sessions;
    SimDevice dev;
    // Answers the main window's result boxes, so no modal box waits for a person.
    std::unique_ptr<RecordingDialogHost> host;
    std::unique_ptr<MainWindow> w;
    QList<Choice> asked;
    QString answer;

    explicit Bench(int programType = 117)
    {
        dev.setBaudRate(115200);
        folder.writeSettings([this](TPrmData& s) {
            setPortName(s, dev.portName());
            s.baudCode = 7;
            s.averagingCount = 1;
            s.OutputDataFormat = 12;
        });
        w = std::make_unique<MainWindow>(programType);
        host = std::make_unique<RecordingDialogHost>(w->kernel());
        w->setDialogResponder(host.get());
        w->resize(1200, 900);
        w->show();
        w->setFileChooser([this](bool save, const QString& title, const QString& proposed, const QString& filter) {
            asked.append({save, title, proposed, filter});
            return answer;
        });
    }
    ~Bench()
    {
        if (w)
            w->kernel()->closePort();
    }
    QString path(const QString& name) const { return sessions.path() + "/" + name; }
    QAction* mainAction(const char* name) const { return w->findChild<QAction*>(QLatin1String(name)); }
    RunTrevantTab* trevantTab() const
    {
        return qobject_cast<RunTrevantTab*>(w->tabs()->pageOfKind(Tabs::RunTrevant));
    }
    bool replaying() const { return w->kernel()->emulator()->isRunning(); }
};

int pointsOf(const TrevantPlot* plot)
{
    int n = 0;
    for (const PlotLine* l : plot->lines())
        n = qMax(n, int(l->points.size()));
    return n;
}

} // namespace

class TestRecordingCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }
    void replayOfABinSessionFillsTheVisualizationPage();
    void replayOfADatSessionGoesToTheAdcPageOnly();
    void otherSuffixesStartNothing_data();
    void otherSuffixesStartNothing();
    void saveAsAsksBeforeReplacingAnyFileTheRecordingWrites_data();
    void saveAsAsksBeforeReplacingAnyFileTheRecordingWrites();
    void saveAsRefusesANameWhoseFileWouldTakeAFoldersPlace_data();
    void saveAsRefusesANameWhoseFileWouldTakeAFoldersPlace();
    void saveAsNamesTheNextRecordingOnly();
    void saveAsRefusesAReadOnlyFileOrFolderBeforeAsking_data();
    void saveAsRefusesAReadOnlyFileOrFolderBeforeAsking();
    void aRecordingRefusedAfterWriteIsShownAndReleasesWrite_data();
    void aRecordingRefusedAfterWriteIsShownAndReleasesWrite();
    void openShowsTheViewerAndCancelChangesNothing();
};

void TestRecordingCommands::replayOfABinSessionFillsTheVisualizationPage()
{
    Bench b;
    writeSession(b.path("S"), "bin", 12, 100, binBody(150));
    b.answer = b.path("S.bin");
    b.mainAction("actionFileEmulate")->trigger();
    QCOMPARE(b.asked.size(), 1);
    QCOMPARE(b.asked[0].title, QString("Open file"));
    QCOMPARE(b.asked[0].filter, QString("Data file (*.bin *.dat)"));
    QCOMPARE(b.asked[0].proposed, b.w->dataFolder());
    QVERIFY(QDir(b.w->dataFolder()).exists());

    RunTrevantTab* tab = b.trevantTab();
    QVERIFY(tab);
    QCOMPARE(b.w->tabs()->currentKind(), int(Tabs::RunTrevant));
    QSignalSpy info(tab, &RunTrevantTab::showInfo);
    auto act = [tab](const char* n) { return tab->findChild<QAction*>(QLatin1String(n)); };
    // Records reach the data plot while only Stop is enabled.
    QTRY_VERIFY_WITH_TIMEOUT(pointsOf(tab->dataPlot()) >= 10, ReplayWaitMs);
    QVERIFY(act("actionStop")->isEnabled());
    for (const char* n : {"actionStart", "actionWrite", "actionFire", "actionGNSSSwitchOn", "actionAidingDataImitation"})
        QVERIFY2(!act(n)->isEnabled(), n);
    QVERIFY(!b.mainAction("actionFileOpen")->isEnabled());
    // The replay ends by itself; the page returns to idle.
    QTRY_VERIFY_WITH_TIMEOUT(act("actionStart")->isEnabled(), ReplayWaitMs);
    QVERIFY(!act("actionStop")->isEnabled());
    QVERIFY(b.mainAction("actionFileOpen")->isEnabled());
    QCOMPARE(b.w->kernel()->emulator()->replayedRecords(), 150);
    QVERIFY(!info.isEmpty());
    QVERIFY(info.last().at(0).toBool());
    // No port was opened or closed for it.
    QVERIFY(!b.w->kernel()->serial()->isPortOpen());
    QVERIFY(b.dev.receivedBytes().isEmpty());
}

void TestRecordingCommands::replayOfADatSessionGoesToTheAdcPageOnly()
{
    Bench b;
    QByteArray body;
    for (int i = 0; i < 40; ++i)
        body += sim::adcPackage(i).mid(6, 22);
    writeSession(b.path("A"), "dat", 0, 50, body);
    b.w->tabs()->showRunTrevantTab();
    RunTrevantTab* tab = b.trevantTab();
    QVERIFY(tab);
    QSignalSpy trevantInfo(tab, &RunTrevantTab::showInfo);
    QSignalSpy stopped(b.w->kernel(), &PKernel::completeRunStop);
    QSignalSpy adcStarted(b.w->kernel(), qOverload<bool>(&PKernel::completeRunAdcData));

    b.answer = b.path("A.dat");
    b.mainAction("actionFileEmulate")->trigger();
    QCOMPARE(b.w->tabs()->currentKind(), int(Tabs::RunAdcData));
    auto* adc = qobject_cast<RunAdcDataTab*>(b.w->tabs()->pageOfKind(Tabs::RunAdcData));
    QVERIFY(adc);
    QVERIFY(stopped.wait(ReplayWaitMs));
    QVERIFY(stopped.first().first().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(adc->startAction()->isEnabled(), ReplayWaitMs);
    QCOMPARE(b.w->kernel()->emulator()->replayedRecords(), 40);
    QCOMPARE(adcStarted.size(), 1);
    // The visualization page took no part.
    QCOMPARE(trevantInfo.size(), 0);
    QCOMPARE(pointsOf(tab->dataPlot()), 0);
    QVERIFY(tab->findChild<QAction*>("actionStart")->isEnabled());
    QVERIFY(b.mainAction("actionFileOpen")->isEnabled());
}

void TestRecordingCommands::otherSuffixesStartNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("BIN in capitals") << "S.BIN";
    QTest::newRow("txt") << "S.txt";
    QTest::newRow("cancelled") << "";
}

void TestRecordingCommands::otherSuffixesStartNothing()
{
    QFETCH(QString, name);
    Bench b;
    writeSession(b.path("S"), "BIN", 12, 100, binBody(10));
    b.answer = name.isEmpty() ? QString() : b.path(name);
    QSignalSpy stopped(b.w->kernel(), &PKernel::completeRunStop);
    b.mainAction("actionFileEmulate")->trigger();
    QCOMPARE(b.w->tabs()->count(), 0);
    QVERIFY(!b.replaying());
    QVERIFY(!stopped.wait(300));
    QVERIFY(b.mainAction("actionFileEmulate")->isEnabled());
}

// The recording's save dialog is told "bin", and the recording writes its files under the chosen
// name without its suffix: "x", "x.bin" and "x.BIN" all write x.bin and x.prm (and, for a sentence
// format, the capture x.nmea). One question names every one of them that exists, as spelled on
// disk; files under other spellings are left alone and never asked about. No shows the dialog
// again (cancelled here): the next recording is named automatically and every file keeps its
// bytes.
void TestRecordingCommands::saveAsAsksBeforeReplacingAnyFileTheRecordingWrites_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<QString>("baseName"); // after Yes (or no question)
    QTest::addColumn<QString>("pages");    // the run pages open: "" (none), "adc", "visualization", "both"

    const QString one = QStringLiteral("%1 already exists.\nDo you want to replace it?");
    QTest::newRow("a parameter file of the name") << "x" << QStringList{"x.prm"} << 12 << one.arg("x.prm") << "x" << "";
    QTest::newRow("a parameter file of the name, typed with the suffix")
        << "x.bin" << QStringList{"x.prm"} << 12 << one.arg("x.prm") << "x" << "";
    QTest::newRow("both files of an earlier recording")
        << "x" << QStringList{"x.bin", "x.prm"} << 12
        << "x.bin and x.prm already exist.\nDo you want to replace them?" << "x" << "";
    QTest::newRow("the suffix in capitals, a recording spelled as written")
        << "A.BIN" << QStringList{"A.bin"} << 12 << one.arg("A.bin") << "A" << "";
    QTest::newRow("the suffix in capitals, only a file spelled so")
        << "A.BIN" << QStringList{"A.BIN"} << 12 << QString() << "A" << "";
    QTest::newRow("a dot in the name") << "run.2024" << QStringList{"run.2024.bin"} << 12 << one.arg("run.2024.bin")
                                       << "run.2024" << "";
    QTest::newRow("a file under the typed name only") << "x" << QStringList{"x"} << 12 << QString() << "x" << "";
    // An ADC recording's ".dat" is named only where an ADC-data run can write it: with its page open.
    QTest::newRow("a capture of a sentence format beside an ADC recording, no run page open")
        << "x" << QStringList{"x.dat", "x.nmea", "x.txt"} << 20 << one.arg("x.nmea") << "x" << "";
    QTest::newRow("an ADC recording and a capture of a sentence format, the ADC-data page open")
        << "x" << QStringList{"x.dat", "x.nmea", "x.txt"} << 20
        << "x.dat and x.nmea already exist.\nDo you want to replace them?" << "x" << "adc";
    QTest::newRow("an ADC recording beside the next, both run pages open")
        << "x" << QStringList{"x.bin", "x.dat"} << 12 << "x.bin and x.dat already exist.\nDo you want to replace them?"
        << "x" << "both";
    QTest::newRow("an ADC recording beside the next, the visualization page open")
        << "x" << QStringList{"x.dat"} << 12 << QString() << "x" << "visualization";
    QTest::newRow("a capture of a format without one") << "x" << QStringList{"x.nmea"} << 12 << QString() << "x" << "";
    QTest::newRow("nothing there") << "x.bin" << QStringList{} << 12 << QString() << "x" << "";
}

void TestRecordingCommands::saveAsAsksBeforeReplacingAnyFileTheRecordingWrites()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, existing);
    QFETCH(int, format);
    QFETCH(QString, question);
    QFETCH(QString, baseName);
    QFETCH(QString, pages);

    Bench b;
    b.w->setFileChooser({});
    if (pages == "adc" || pages == "both")
        b.w->tabs()->showRunAdcDataTab();
    if (pages == "visualization" || pages == "both")
        b.w->tabs()->showRunTrevantTab();
    b.w->kernel()->workingParam()->image.OutputDataFormat = quint8(format);
    const auto before = [](const QString& name) { return QByteArray("an earlier file: ") + name.toLatin1(); };
    for (const QString& name : existing) {
        QFile earlier(b.path(name));
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(before(name)) == before(name).size());
    }
    const auto unchanged = [&] {
        for (const QString& name : existing) {
            QFile f(b.path(name));
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != before(name))
                return false;
        }
        return QDir(b.sessions.path()).entryList(QDir::Files).size() == existing.size();
    };

    if (!question.isEmpty()) {
        b.host->fileAnswers << QStringList{b.path(typed)}; // then: cancelled
        b.host->questionAnswers << QMessageBox::No;
        b.mainAction("actionFileSaveAs")->trigger();
        QCOMPARE(b.host->fileDialogs.size(), 2);
        QCOMPARE(b.host->fileDialogs.first().suffix, QString("bin"));
        QCOMPARE(b.host->fileDialogs.first().filter, QString("Data file (*.bin)"));
        QCOMPARE(b.host->fileDialogs.at(1).path, b.path(typed));
        QCOMPARE(b.host->questions.size(), 1);
        QCOMPARE(b.host->questions.first().text, question);
        QCOMPARE(b.host->questions.first().defaultButton, QMessageBox::No);
        QCOMPARE(b.w->kernel()->data()->baseName(), QString());
        QVERIFY(unchanged());
        b.host->questionAnswers << QMessageBox::Yes;
    }
    b.host->fileAnswers << QStringList{b.path(typed)};
    b.mainAction("actionFileSaveAs")->trigger();
    QCOMPARE(b.host->questions.size(), question.isEmpty() ? 0 : 2);
    QCOMPARE(b.w->kernel()->data()->baseName(), b.path(baseName));
    QVERIFY(unchanged()); // nothing is written before the recording
}

void TestRecordingCommands::saveAsRefusesANameWhoseFileWouldTakeAFoldersPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("box"); // empty: the name is taken at once

    const QString one = QStringLiteral("%1 is a folder and cannot be written.\nPlease choose another name.");
    QTest::newRow("a folder named x.prm") << "x" << QStringList{"x.prm"} << QStringList{} << 12 << one.arg("x.prm");
    QTest::newRow("a folder named x.prm beside an earlier x.bin")
        << "x.bin" << QStringList{"x.prm"} << QStringList{"x.bin"} << 12 << one.arg("x.prm");
    QTest::newRow("folders named x.bin and x.prm")
        << "x" << QStringList{"x.bin", "x.prm"} << QStringList{} << 12
        << "x.bin and x.prm are folders and cannot be written.\nPlease choose another name.";
    // The visualization page records ".bin": a folder named x.dat is in no file's way (the ADC-data
    // page names its ".dat", see saveAsAsksBeforeReplacingAnyFileTheRecordingWrites).
    QTest::newRow("a folder named x.dat, no ADC-data page open")
        << "x" << QStringList{"x.dat"} << QStringList{} << 12 << QString();
    QTest::newRow("a folder named x.nmea in a format that captures into it")
        << "x" << QStringList{"x.nmea"} << QStringList{"x.prm"} << 20 << one.arg("x.nmea");
    QTest::newRow("a folder named x.nmea in a format that captures nothing")
        << "x" << QStringList{"x.nmea"} << QStringList{} << 12 << QString();
    QTest::newRow("a folder of the typed name") << "x" << QStringList{"x"} << QStringList{} << 12 << QString();
}

// A name under which the recording would write a file where a folder stands is refused with a
// box naming the folders, before any question about replacing files; the dialog comes again with
// the name as typed, and another name is taken as usual. Nothing is touched. A folder where the
// recording writes nothing is no reason to refuse.
void TestRecordingCommands::saveAsRefusesANameWhoseFileWouldTakeAFoldersPlace()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(int, format);
    QFETCH(QString, box);

    Bench b;
    b.w->setFileChooser({});
    b.w->kernel()->workingParam()->image.OutputDataFormat = quint8(format);
    for (const QString& name : folders)
        QVERIFY(QDir().mkpath(b.path(name)));
    const QByteArray before("an earlier recording");
    for (const QString& name : files) {
        QFile earlier(b.path(name));
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(before) == before.size());
    }
    b.host->fileAnswers << QStringList{b.path(typed)} << QStringList{b.path("y")};
    b.mainAction("actionFileSaveAs")->trigger();

    if (box.isEmpty()) {
        QVERIFY(b.host->questions.isEmpty());
        QCOMPARE(b.host->fileDialogs.size(), 1);
        QCOMPARE(b.w->kernel()->data()->baseName(), PData::recordingBaseName(b.path(typed)));
    } else {
        QCOMPARE(b.host->questions.size(), 1);
        QCOMPARE(b.host->questions.first().text, box);
        QCOMPARE(b.host->questions.first().icon, QMessageBox::Warning);
        QCOMPARE(b.host->questions.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(b.host->fileDialogs.size(), 2);
        QCOMPARE(b.host->fileDialogs.at(1).path, b.path(typed));
        QCOMPARE(b.w->kernel()->data()->baseName(), b.path("y"));
    }
    for (const QString& name : folders)
        QVERIFY(QFileInfo(b.path(name)).isDir());
    for (const QString& name : files) {
        QFile f(b.path(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

void TestRecordingCommands::saveAsNamesTheNextRecordingOnly()
{
    Bench b;
    b.dev.setParamMemory([] {
        QByteArray m(2048, '\0');
        m.replace(2040, 8, QByteArray("SIM00042"));
        m[18] = 100;
        return m;
    }());
    b.w->kernel()->workingParam()->image.recordEnabled = 1;
    std::memcpy(b.w->kernel()->workingParam()->image.Params.IDN, "AB/C\0\0\0\0", 8);
    b.answer = b.path("x.bin");
    b.mainAction("actionFileSaveAs")->trigger();
    QCOMPARE(b.asked.size(), 1);
    QVERIFY(b.asked[0].save);
    QCOMPARE(b.asked[0].title, QString("Save file"));
    QCOMPARE(b.asked[0].filter, QString("Data file (*.bin)"));
    // The proposal: data folder, the IDN made safe for a file name, the present time.
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(b.w->dataFolder())
                                + "AB_C-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$")
                 .match(b.asked[0].proposed)
                 .hasMatch(),
             qPrintable(b.asked[0].proposed));
    QCOMPARE(b.w->kernel()->data()->baseName(), b.path("x"));
    QVERIFY(!QFile::exists(b.path("x.bin"))); // nothing written yet
    QVERIFY(b.mainAction("actionFileSaveAs")->isEnabled());

    // The next recording writes x.bin and x.prm.
    b.dev.setStream(startCommandOf(12), sim::formatStream(12, 100));
    b.w->tabs()->showRunTrevantTab();
    RunTrevantTab* tab = b.trevantTab();
    QVERIFY(tab);
    QSignalSpy info(tab, &RunTrevantTab::showInfo);
    tab->on_actionStart_triggered();
    QTRY_VERIFY_WITH_TIMEOUT(!info.isEmpty(), 8000);
    QVERIFY(info.first().first().toBool());
    tab->findChild<QAction*>("actionWrite")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(b.path("x.bin")).size() > 50 + 96 * 5, 5000);
    tab->on_actionStop_triggered();
    QTRY_VERIFY_WITH_TIMEOUT(info.size() >= 2, 5000);
    QVERIFY(QFile::exists(b.path("x.prm")));
    // The run's end forgets the name: the next recording is named automatically.
    QCOMPARE(b.w->kernel()->data()->baseName(), QString());
}

void TestRecordingCommands::saveAsRefusesAReadOnlyFileOrFolderBeforeAsking_data()
{
    QTest::addColumn<QString>("readOnly");   // "x.bin", "x.prm" or "folder"
    QTest::addColumn<QString>("box");
    QTest::newRow("a read-only x.bin")
        << "x.bin" << "x.bin cannot be written (Permission denied: the file is read-only).\nPlease choose another name.";
    QTest::newRow("a read-only x.prm")
        << "x.prm" << "x.prm cannot be written (Permission denied: the file is read-only).\nPlease choose another name.";
    // A writable file in a read-only folder is written in place: only a file the folder would
    // have to take anew is refused, and only the files the recording writes are named.
    QTest::newRow("a read-only folder, x.prm not there") << "folder" << "";
    QTest::newRow("a read-only folder, both files there") << "folder, both" << "";
}

// A file the recording cannot write, and that can be seen (a read-only file, a read-only folder),
// is named before any question about replacing; the dialog comes again and nothing is touched.
void TestRecordingCommands::saveAsRefusesAReadOnlyFileOrFolderBeforeAsking()
{
    QFETCH(QString, readOnly);
    QFETCH(QString, box);
    Bench b;
    b.w->setFileChooser({});
    const QString folder = b.path("locked");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray before("an earlier recording");
    const QStringList present = readOnly == "folder" ? QStringList{"x.bin"} : QStringList{"x.bin", "x.prm"};
    for (const QString& name : readOnly == "folder, both" ? QStringList{"x.bin", "x.prm"} : present) {
        QFile earlier(folder + "/" + name);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(before) == before.size());
    }
    const auto readOnlyMode = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (readOnly.startsWith("folder"))
        QVERIFY(QFile::setPermissions(folder, readOnlyMode | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    else
        QVERIFY(QFile::setPermissions(folder + "/" + readOnly, readOnlyMode));
    b.host->fileAnswers << QStringList{folder + "/x"} << QStringList{b.path("y")};
    if (readOnly == "folder, both")
        b.host->questionAnswers << QMessageBox::Yes;
    {
        const FilePermissionsHonoured honoured;
        b.mainAction("actionFileSaveAs")->trigger();
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(b.host->questions.size(), 1);
    const QString text = b.host->questions.first().text;
    if (readOnly == "folder, both") {
        // Both are written in place: the question is the one before replacing them.
        QCOMPARE(text, QString("x.bin and x.prm already exist.\nDo you want to replace them?"));
        QCOMPARE(b.host->fileDialogs.size(), 1);
        QCOMPARE(b.w->kernel()->data()->baseName(), folder + "/x");
        return;
    }
    if (readOnly == "folder") {
        const QString why = "(Permission denied: the folder " + QDir::toNativeSeparators(folder) + " is read-only)";
        QCOMPARE(text, "x.prm cannot be written " + why + ".\nPlease choose another name.");
    } else {
        QCOMPARE(text, box);
    }
    QCOMPARE(b.host->questions.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(b.host->fileDialogs.size(), 2);
    QCOMPARE(b.w->kernel()->data()->baseName(), b.path("y"));
    for (const QString& name : present) {
        QFile f(folder + "/" + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

void TestRecordingCommands::aRecordingRefusedAfterWriteIsShownAndReleasesWrite_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder made where the data file goes") << "folder" << "a folder of that name is in the way";
    QTest::newRow("a full disk, over earlier x.bin and x.prm") << "full" << "No space left on device";
    QTest::newRow("a full disk, no earlier files") << "full, new" << "No space left on device";
}

// The real main window: Save As names the recording, the run starts, Write is pressed, and the
// recording cannot be written. The window says so at once (the data model's message: which file,
// why, what was kept), releases Write and stops showing a writing time; the run goes on, and
// every earlier file keeps its bytes.
void TestRecordingCommands::aRecordingRefusedAfterWriteIsShownAndReleasesWrite()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    FullFileSystem full;
    if (how.startsWith("full") && !full.mounted())
        QSKIP(qPrintable(full.why()));
    Bench b;
    b.dev.setParamMemory([] {
        QByteArray m(2048, '\0');
        m.replace(2040, 8, QByteArray("SIM00042"));
        m[18] = 100;
        return m;
    }());
    b.w->kernel()->workingParam()->image.recordEnabled = 1;
    const QString folder = how.startsWith("full") ? full.path() : b.sessions.path();
    const QByteArray before = QByteArray("an earlier recording ").repeated(30);
    QStringList earlier;
    if (how == "full") {
        earlier = QStringList{"x.bin", "x.prm"};
        for (const QString& name : std::as_const(earlier)) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
        }
        b.host->questionAnswers << QMessageBox::Yes;
    }
    b.answer = folder + "/x.bin";
    b.mainAction("actionFileSaveAs")->trigger();
    QCOMPARE(b.w->kernel()->data()->baseName(), folder + "/x");
    if (how == "folder")
        QVERIFY(QDir().mkpath(folder + "/x.bin")); // after the name was chosen
    if (how.startsWith("full"))
        QVERIFY(full.fill());

    b.dev.setStream(startCommandOf(12), sim::formatStream(12, 100));
    b.w->tabs()->showRunTrevantTab();
    RunTrevantTab* tab = b.trevantTab();
    QVERIFY(tab);
    QSignalSpy info(tab, &RunTrevantTab::showInfo);
    tab->on_actionStart_triggered();
    QTRY_VERIFY_WITH_TIMEOUT(!info.isEmpty(), 8000);
    QVERIFY(info.first().first().toBool());
    QVERIFY(tab->isWritingStatusTimerActive());
    QAction* write = tab->findChild<QAction*>("actionWrite");
    b.host->infos.clear();
    write->trigger();
    QVERIFY(write->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(!b.host->infos.isEmpty(), 8000);

    QCOMPARE(b.host->infos.size(), 1);
    QCOMPARE(b.host->infos.first().success, false);
    const QString message = b.host->infos.first().text;
    const QString name = QDir::toNativeSeparators(folder + "/x.bin");
    QVERIFY2(message.startsWith("Recording stopped: cannot write " + name + " (") && message.contains(reason),
             qPrintable(message));
    QVERIFY2(message.endsWith("Nothing of this recording was written; no file was changed."), qPrintable(message));
    QVERIFY(!write->isChecked());
    QVERIFY(!tab->isWritingStatusTimerActive());
    QCOMPARE(int(b.w->kernel()->workingParam()->image.recording), 0);
    QCOMPARE(int(b.w->kernel()->deviceParam()->image.recording), 0);
    QVERIFY(!b.w->statusPanel()->findChild<QLabel*>("statusLabel")->text().contains("Writing time"));
    // The run goes on, and nothing more is tried or said.
    QVERIFY(b.w->kernel()->data()->currentRecord().running);
    QTest::qWait(300);
    QCOMPARE(b.host->infos.size(), 1);
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (how == "folder")
        earlier = QStringList{"x.bin"}; // the folder
    QCOMPARE(files, earlier);
    for (const QString& n : std::as_const(earlier)) {
        if (how == "folder")
            break;
        QFile f(folder + "/" + n);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
    tab->on_actionStop_triggered();
    QTRY_VERIFY_WITH_TIMEOUT(info.size() >= 2, 5000);
}

void TestRecordingCommands::openShowsTheViewerAndCancelChangesNothing()
{
    Bench b;
    writeSession(b.path("S"), "bin", 12, 100, binBody(20));
    b.answer = QString();
    b.mainAction("actionFileOpen")->trigger();
    QCOMPARE(b.w->tabs()->count(), 0);
    QVERIFY(b.mainAction("actionFileOpen")->isEnabled());
    b.answer = b.path("S.bin");
    b.mainAction("actionFileOpen")->trigger();
    QCOMPARE(b.w->tabs()->currentKind(), int(Tabs::FileDataViewer));
    b.mainAction("actionFileOpen")->trigger();
    QCOMPARE(b.w->tabs()->count(), 1); // the viewer is reused
    QVERIFY(!b.replaying());
    QVERIFY(b.mainAction("actionFileOpen")->isEnabled());
}

QTEST_MAIN(TestRecordingCommands)
#include "tst_app_recordingcommands.moc"
