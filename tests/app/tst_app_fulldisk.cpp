// Every file Kalvero writes, on a full disk (a small file system filled up, where the machine
// allows mounting one) and under a file-size limit below the file's size: the earlier file keeps
// every byte, no file is left behind, and the user is told which file could not be written and
// why. Beside each, the same command with room writes the whole file.
//
// The writers, found by looking for every way the code opens a file for writing: the parameter
// file (Parameters > Save, the ".amd" to ".prm" conversion, the settings at exit), the test report
// and register map conversions, the recorder-file conversions, the background conversions (text
// reports, calibration reports, raw inertial data, logs re-recorded as sessions), the snapshot
// picture and the debug log. The recording's files and the snapshot table are tried in the data
// model's tests, the calibration report in the calibration's, the cleared calibration's ".prm" in
// the kernel's.

#include "commandfixture.h"

#include "app/programfolder.h"
#include "app/tabs.h"
#include "convert/precorderfiles.h"
#include "kernel/link/wholefile.h"
#include "views/runtrevantfire.h"

#include "support/earlierfiles.h"
#include "support/filepermissions.h"
#include "support/fulldisk.h"
#include "support/simpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace apptest;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An earlier file of the name an output takes: bytes no writer would write.
QByteArray earlierBytes(const QString& name, int size = 700)
{
    QByteArray b = ("earlier " + name + " ").toLatin1();
    return b.repeated(size / b.size() + 1).left(size);
}

bool writePrm(const QString& path, int format, quint8 programType = 222)
{
    PParam p;
    p.image.OutputDataFormat = quint8(format);
    p.image.ProgramType = programType;
    p.image.Params.Period = 100;
    std::memcpy(p.image.Params.IDN, "SN000001", 8);
    return p.savePrm(path);
}

// A session: "<folder>/<base>.prm" and ".bin" with `count` records of `format`.
QString writeSession(const QString& folder, const QString& base, int format, int count)
{
    if (!writePrm(folder + "/" + base + ".prm", format))
        return {};
    QByteArray bytes = sim::begsetPackage(100).mid(6, 50);
    for (int i = 0; i < count; ++i)
        bytes += sim::formatSamplePayload(quint8(format), i % 64);
    const QString bin = folder + "/" + base + ".bin";
    return writeFile(bin, bytes) ? bin : QString();
}

QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

// What one writer needs: its inputs and the earlier outputs made in `folder` (returning the
// outputs' names), and the command that writes them, returning what the user is told.
struct Writer
{
    std::function<QStringList(const QString& folder)> prepare;
    std::function<QString(CommandBench& bench, const QString& folder)> write;
    qint64 limit = 1000;   // a file-size limit below the smallest output
    QString success;       // what the command says when it could write (empty: it says nothing)
};

// The window's conversion commands: the inputs chosen in the file dialog, one message for all.
QString runCommand(CommandBench& bench, const QString& action, const QStringList& answers)
{
    for (const QString& a : answers)
        bench.host->fileAnswers << a.split(QLatin1Char('|'));
    bench.host->infos.clear();
    bench.action(action)->trigger();
    if (!bench.waitIdle(60000))
        return QStringLiteral("the command did not end");
    return bench.infoTexts().value(0);
}

QMap<QString, Writer> writers()
{
    QMap<QString, Writer> w;
    w["parameter file"] = {
        [](const QString& f) {
            writeFile(f + "/x.prm", earlierBytes("x.prm", 3072));
            return QStringList{"x.prm"};
        },
        [](CommandBench&, const QString& f) {
            PParam set;
            FileWriteFailure failure;
            return set.savePrm(f + "/x.prm", &failure) ? QString() : failure.text();
        },
        1000, QString()};
    w["Parameters > Save"] = {
        [](const QString& f) {
            writeFile(f + "/saved.prm", earlierBytes("saved.prm", 3072));
            return QStringList{"saved.prm"};
        },
        [](CommandBench& bench, const QString& f) {
            bench.host->questionAnswers << QMessageBox::Yes; // replace the earlier file
            return runCommand(bench, "actionParamSave", {f + "/saved.prm"});
        },
        1000, "Parameters were successfully saved!"};
    w[".amd to .prm"] = {
        [](const QString& f) {
            QFile::copy(QStringLiteral(KALVERO_SOURCE_DIR "/tests/app/data/reader_report.amd"), f + "/r.amd");
            writeFile(f + "/r.prm", earlierBytes("r.prm"));
            return QStringList{"r.prm"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertParamAmdToPrm", {f + "/r.amd"});
        },
        1000, "Files *.amd were successfully converted into *.prm!"};
    w[".prm to .amd"] = {
        [](const QString& f) {
            writePrm(f + "/a.prm", 0);
            writeFile(f + "/a.amd", earlierBytes("a.amd"));
            return QStringList{"a.amd"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertParamPrmToAmd", {f + "/a.prm"});
        },
        1000, "Files *.prm were successfully converted into *.amd!"};
    w[".prm to .hdr"] = {
        [](const QString& f) {
            writePrm(f + "/h.prm", 0);
            writeFile(f + "/h.hdr", earlierBytes("h.hdr"));
            return QStringList{"h.hdr"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertParamPrmToHdr", {f + "/h.prm"});
        },
        1000, "Files *.prm were successfully converted into *.hdr!"};
    w["recorder calibration file"] = {
        [](const QString& f) {
            writeFile(f + "/calib.cd1", QByteArray(kRecorderDataFileSize, '\x11'));
            writeFile(f + "/calib-cd1.txt", earlierBytes("calib-cd1.txt"));
            return QStringList{"calib-cd1.txt"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertRecorderCdxToTxt", {f + "/calib.cd1"});
        },
        1000, "Files *.cd* were successfully converted into *.txt!"};
    w["recorder parameters file"] = {
        [](const QString& f) {
            writeFile(f + "/pos.cp1", QByteArray(kRecorderPositionFileSize, '\x11'));
            writeFile(f + "/pos-cp1.txt", earlierBytes("pos-cp1.txt"));
            return QStringList{"pos-cp1.txt"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertRecorderCpxToTxt", {f + "/pos.cp1"});
        },
        100, "Files *.cp* were successfully converted into *.txt!"};
    w["session to text report"] = {
        [](const QString& f) {
            writeSession(f, "s", 0, 30);
            writeFile(f + "/s.txt", earlierBytes("s.txt"));
            return QStringList{"s.txt"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertReport", {f + "/s.bin"});
        },
        1000, "Binary data files were successfully converted into *.txt!"};
    w["ADC record to text report"] = {
        [](const QString& f) {
            writePrm(f + "/adc.prm", 0);
            writeFile(f + "/adc.dat", QByteArray(22 * 60, '\x05'));
            writeFile(f + "/adc.txt", earlierBytes("adc.txt"));
            return QStringList{"adc.txt"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertReport", {f + "/adc.dat"});
        },
        1000, "Binary data files were successfully converted into *.txt!"};
    w["calibration report"] = {
        [](const QString& f) {
            writeSession(f, "full", 0, 20);
            writeFile(f + "/full.txt", earlierBytes("full.txt"));
            return QStringList{"full.txt"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertFullToClbReport", {f + "/full.bin"});
        },
        1000, "Binary data files were successfully converted into *.txt!"};
    w["raw inertial data"] = {
        [](const QString& f) {
            writeSession(f, "i", 13, 60);
            writeFile(f + "/i.imu", earlierBytes("i.imu"));
            return QStringList{"i.imu"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertToRawIMUData", {f + "/i.bin"});
        },
        1000, "Binary data files were successfully converted into *.imu!"};
    w["log re-recorded as a session"] = {
        [](const QString& f) {
            writePrm(f + "/device.prm", 0);
            QByteArray log = sim::begsetPackage(100);
            for (int i = 0; i < 40; ++i)
                log += sim::formatSample(0, i);
            writeFile(f + "/line.log", log);
            writeFile(f + "/line_Converted.bin", earlierBytes("line_Converted.bin"));
            writeFile(f + "/line_Converted.prm", earlierBytes("line_Converted.prm"));
            return QStringList{"line_Converted.bin", "line_Converted.prm"};
        },
        [](CommandBench& bench, const QString& f) {
            return runCommand(bench, "actionConvertLogDataToBinFile", {f + "/device.prm", f + "/line.log"});
        },
        1000, "Log data files were successfully converted into *.bin!"};
    w["snapshot picture"] = {
        [](const QString& f) {
            P_FireData fire{};
            fire.fireNo = 3;
            fire.time = QDateTime(QDate(2026, 12, 12), QTime(21, 30, 5)).toMSecsSinceEpoch();
            PKernel k;
            k.data()->setDataDir(f + "/");
            RunTrevantFire page(fire, &k, nullptr);
            const QString name = QFileInfo(page.imageFileName()).fileName();
            writeFile(f + "/" + name, earlierBytes(name));
            return QStringList{name};
        },
        [](CommandBench& bench, const QString& f) {
            P_FireData fire{};
            fire.fireNo = 3;
            fire.time = QDateTime(QDate(2026, 12, 12), QTime(21, 30, 5)).toMSecsSinceEpoch();
            bench.kernel()->data()->setDataDir(f + "/");
            bench.kernel()->deviceParam()->image.recordEnabled = 1;
            RunTrevantFire page(fire, bench.kernel(), nullptr);
            page.resize(863, 436);
            return page.saveImage() ? QString() : page.saveFailure().text();
        },
        500, QString()};
    return w;
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void everyWriterKeepsTheEarlierFileAndSaysWhy_data();
    void everyWriterKeepsTheEarlierFileAndSaysWhy();
    void withRoomEveryWriterWritesItsWholeFile_data();
    void withRoomEveryWriterWritesItsWholeFile();
    void settingsThatCannotBeSavedAtExitKeepTheEarlierFile_data();
    void settingsThatCannotBeSavedAtExitKeepTheEarlierFile();
    void settingsSavedAtExitOverEarlierOnesKeepWhatTheyWere_data();
    void settingsSavedAtExitOverEarlierOnesKeepWhatTheyWere();
    void settingsThatCannotBeSavedAreToldOnceAtStart_data();
    void settingsThatCannotBeSavedAreToldOnceAtStart();
    void debugLogStopsAndSaysWhy_data();
    void debugLogStopsAndSaysWhy();
};

void TestFullDisk::everyWriterKeepsTheEarlierFileAndSaysWhy_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("how");
    for (const QString& name : writers().keys()) {
        QTest::addRow("%s, full disk", qPrintable(name)) << name << "full";
        QTest::addRow("%s, size limit", qPrintable(name)) << name << "limit";
    }
}

void TestFullDisk::everyWriterKeepsTheEarlierFileAndSaysWhy()
{
    QFETCH(QString, writer);
    QFETCH(QString, how);
    const Writer w = writers().value(writer);
    FullFileSystem full(1024 * 1024);
    QTemporaryDir tmp;
    QString folder = tmp.path() + "/out";
    if (how == "full") {
        if (!full.mounted())
            QSKIP(qPrintable(full.why()));
        folder = full.path();
    }
    QVERIFY(QDir().mkpath(folder));
    CommandBench bench(TalvoPro);
    const QStringList outputs = w.prepare(folder);
    QMap<QString, QByteArray> earlier;
    for (const QString& o : outputs)
        earlier[o] = readFile(folder + "/" + o);
    const QStringList before = filesIn(folder);
    if (how == "full")
        QVERIFY(full.fill());

    QString told;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (how == "limit")
            limit = std::make_unique<FileSizeLimit>(w.limit);
        told = w.write(bench, folder);
    }
    for (const QString& o : outputs)
        QCOMPARE(readFile(folder + "/" + o), earlier.value(o));
    QCOMPARE(filesIn(folder), before);
    const QString reason = how == "full" ? "No space left on device" : "File too large";
    QVERIFY2(told.contains(reason), qPrintable(told));
    bool named = false;
    for (const QString& o : outputs)
        named = named || told.contains(QDir::toNativeSeparators(folder + "/" + o));
    QVERIFY2(named, qPrintable(told));
    if (!w.success.isEmpty())
        QCOMPARE(bench.host->infos.value(0).success, false);
}

void TestFullDisk::withRoomEveryWriterWritesItsWholeFile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("small");
    for (const QString& name : writers().keys()) {
        QTest::addRow("%s", qPrintable(name)) << name << false;
        QTest::addRow("%s, small file system with room", qPrintable(name)) << name << true;
    }
}

// Beside the failures: the same commands with room replace the earlier files whole and leave
// nothing else behind.
void TestFullDisk::withRoomEveryWriterWritesItsWholeFile()
{
    QFETCH(QString, writer);
    QFETCH(bool, small);
    const Writer w = writers().value(writer);
    FullFileSystem room(2 * 1024 * 1024);
    QTemporaryDir tmp;
    QString folder = tmp.path() + "/out";
    if (small) {
        if (!room.mounted())
            QSKIP(qPrintable(room.why()));
        folder = room.path();
    }
    QVERIFY(QDir().mkpath(folder));
    CommandBench bench(TalvoPro);
    const QStringList outputs = w.prepare(folder);
    const QStringList before = filesIn(folder);
    const QString told = w.write(bench, folder);
    QCOMPARE(told, w.success);
    QCOMPARE(filesIn(folder), before);
    for (const QString& o : outputs) {
        const QByteArray now = readFile(folder + "/" + o);
        QVERIFY2(!now.startsWith("earlier "), qPrintable(o));
        QVERIFY(!now.isEmpty());
    }
}

void TestFullDisk::settingsThatCannotBeSavedAtExitKeepTheEarlierFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("full disk") << "full";
    QTest::newRow("size limit") << "limit";
    QTest::newRow("room") << "room";
}

namespace {
QStringList warnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warnings << text;
}
} // namespace

// The settings file written at exit: on a full disk the earlier file keeps every byte and the
// warning says where and why; with room the file holds this run's settings.
void TestFullDisk::settingsThatCannotBeSavedAtExitKeepTheEarlierFile()
{
    QFETCH(QString, how);
    FullFileSystem full(256 * 1024);
    if (!full.mounted())
        QSKIP(qPrintable(full.why()));
    overrideProgramFolder(full.path());
    QVERIFY(QDir().mkpath(full.path() + "/configs"));
    const QString settings = full.path() + "/configs/default.prm";
    PParam earlierSet;
    earlierSet.image.windowSize[0] = 1000;
    earlierSet.image.windowSize[1] = 700;
    earlierSet.image.Params.Period = 77;
    QVERIFY(earlierSet.savePrm(settings));
    const QByteArray earlier = readFile(settings);
    auto window = std::make_unique<MainWindow>(TalvoPro);
    RecordingDialogHost host(window->kernel());
    window->setDialogResponder(&host);
    window->kernel()->workingParam()->image.Params.Period = 55;
    if (how == "full")
        QVERIFY(full.fill());
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (how == "limit")
            limit = std::make_unique<FileSizeLimit>(1000);
        window.reset();
    }
    qInstallMessageHandler(previous);
    overrideProgramFolder(QString());
    if (how == "room") {
        PParam saved;
        QVERIFY(saved.loadPrm(settings, false));
        QCOMPARE(int(saved.image.Params.Period), 55);
        QVERIFY(warnings.filter("settings").isEmpty());
        return;
    }
    QCOMPARE(readFile(settings), earlier);
    QCOMPARE(filesIn(full.path() + "/configs"), QStringList{"default.prm"});
    const QStringList said = warnings.filter("the settings could not be saved");
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QDir::toNativeSeparators(settings))
                 && said.first().contains(how == "full" ? "No space left on device" : "File too large")
                 && said.first().contains("left as it was"),
             qPrintable(said.first()));
}

void TestFullDisk::debugLogStopsAndSaysWhy_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("full disk") << "full";
    QTest::newRow("size limit") << "limit";
}

// The debug log takes whole lines: one that cannot be written leaves the log as it was, stops
// the log (one report, naming the file and why) until it is switched on again.
void TestFullDisk::debugLogStopsAndSaysWhy()
{
    QFETCH(QString, how);
    FullFileSystem full;
    QTemporaryDir tmp;
    const QString programFolder = how == "full" ? full.path() : tmp.path();
    if (how == "full" && !full.mounted())
        QSKIP(qPrintable(full.why()));
    overrideProgramFolder(programFolder);
    const QString log = programFolder + "/data/debug.log";
    {
        PKernel k;
        k.setRecordEnabled(true);
        k.setDebugLog(true);
        k.writeDebugLog(QStringLiteral("a line before"));
        const QByteArray earlier = readFile(log);
        QVERIFY(earlier.endsWith("a line before\n"));
        QSignalSpy failed(&k, &PKernel::debugLogFailed);
        if (how == "full")
            QVERIFY(full.fill());
        QByteArray before = earlier;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (how == "limit")
                limit = std::make_unique<FileSizeLimit>(earlier.size() + 5);
            // The log's last page may take a few lines after the disk is full.
            const QString line = QStringLiteral("a line that does not fit ").repeated(8);
            for (int i = 0; i < 100 && failed.isEmpty(); ++i) {
                before = readFile(log);
                k.writeDebugLog(line);
            }
            k.writeDebugLog(QStringLiteral("x"));
        }
        QCOMPARE(readFile(log), before);
        QCOMPARE(failed.size(), 1);
        const QString message = failed.first().first().toString();
        QVERIFY2(message.startsWith("Debug log stopped: cannot write " + QDir::toNativeSeparators(log) + " (")
                     && message.contains(how == "full" ? "No space left on device" : "File too large"),
                 qPrintable(message));
        // Switched on again with room, it goes on.
        if (how == "full")
            QVERIFY(full.free(16 * 1024));
        k.setDebugLog(true);
        k.writeDebugLog(QStringLiteral("again"));
        QVERIFY(readFile(log).endsWith("again\n"));
        QCOMPARE(failed.size(), 1);
    }
    overrideProgramFolder(QString());
}

void TestFullDisk::settingsSavedAtExitOverEarlierOnesKeepWhatTheyWere_data()
{
    earlierfiles::addRows();
}

// The settings written at exit by an ordinary user's Kalvero over an earlier settings file of each
// kind users have (a shared installation's, a linked one): the settings of this run, and the
// earlier file's mode, owner, group and links.
void TestFullDisk::settingsSavedAtExitOverEarlierOnesKeepWhatTheyWere()
{
    QFETCH(int, kind);
    if (earlierfiles::Case(kind) == earlierfiles::Case::LongName)
        QSKIP("the settings file's name is the program's own: never 255 bytes");
    earlierfiles::Folder folder{earlierfiles::Case(kind), QStringLiteral("configs")};
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const QString settings = folder.path() + "/default.prm";
    QVERIFY(folder.place({settings}));
    const auto runOnce = [] {
        auto window = std::make_unique<MainWindow>(TalvoPro);
        RecordingDialogHost host(window->kernel());
        window->setDialogResponder(&host);
        window->kernel()->workingParam()->image.Params.Period = 55;
        window.reset();
    };
    // What a run saves where no earlier settings are.
    QTemporaryDir fresh;
    overrideProgramFolder(fresh.path());
    runOnce();
    const QByteArray expected = readFile(fresh.path() + "/configs/default.prm");
    QCOMPARE(expected.size(), 3072);
    overrideProgramFolder(folder.root());
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    QString said;
    const bool saved = folder.runAsUser(
        [&](QString* text) {
            runOnce();
            *text = warnings.join('\n');
            return warnings.filter("settings").isEmpty();
        },
        &said);
    qInstallMessageHandler(previous);
    overrideProgramFolder(QString());
    QVERIFY2(saved, qPrintable(said));
    const QString wrong = folder.check({{settings, expected}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestFullDisk::settingsThatCannotBeSavedAreToldOnceAtStart_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason"); // empty: nothing is said
    QTest::newRow("a read-only settings folder") << "read-only folder" << "the folder <configs> is read-only";
    QTest::newRow("a read-only settings file") << "read-only file" << "the file is read-only";
    QTest::newRow("no settings folder in a read-only program folder") << "read-only program folder"
                                                                     << "the folder <program> is read-only";
    // Good cases beside: a folder that takes the file, a folder the first save makes.
    QTest::newRow("a writable settings folder") << "writable" << "";
    QTest::newRow("no settings folder in a writable program folder") << "no settings folder" << "";
}

// Settings that cannot be saved (a program folder of a shared installation, a read-only file)
// are said once, at start, in a box naming the folder and why; where they can be, nothing is said.
void TestFullDisk::settingsThatCannotBeSavedAreToldOnceAtStart()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QTemporaryDir program;
    const QString configs = program.path() + "/configs";
    if (how != "read-only program folder" && how != "no settings folder")
        QVERIFY(QDir().mkpath(configs));
    if (how == "read-only file" || how == "writable") {
        PParam earlier;
        QVERIFY(earlier.savePrm(configs + "/default.prm"));
    }
    if (how == "read-only file")
        QVERIFY(QFile::setPermissions(configs + "/default.prm", QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    if (how == "read-only folder")
        QVERIFY(::chmod(qPrintable(configs), 0555) == 0);
    if (how == "read-only program folder")
        QVERIFY(::chmod(qPrintable(program.path()), 0555) == 0);
    overrideProgramFolder(program.path());
    QList<RecordingDialogHost::Info> infos;
    {
        const FilePermissionsHonoured honoured;
        auto window = std::make_unique<MainWindow>(TalvoPro);
        RecordingDialogHost host(window->kernel());
        window->setDialogResponder(&host);
        QCoreApplication::processEvents(); // the start's queued calls
        infos = host.infos;
        const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
        window.reset(); // at exit: no box
        qInstallMessageHandler(previous);
        QCOMPARE(host.infos.size(), infos.size());
    }
    overrideProgramFolder(QString());
    ::chmod(qPrintable(program.path()), 0755);
    ::chmod(qPrintable(configs), 0755);
    if (reason.isEmpty()) {
        QVERIFY2(infos.isEmpty(), qPrintable(infos.value(0).text));
        return;
    }
    QCOMPARE(infos.size(), 1);
    QVERIFY(!infos.first().success);
    const QString text = infos.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("The settings cannot be saved in %1 (").arg(QDir::toNativeSeparators(configs)))
                 && text.contains(QString(reason)
                                      .replace("<configs>", QDir::toNativeSeparators(configs))
                                      .replace("<program>", QDir::toNativeSeparators(program.path())))
                 && text.endsWith("the options and the window's place will not be kept when the program closes."),
             qPrintable(text));
}

QTEST_MAIN(TestFullDisk)
#include "tst_app_fulldisk.moc"
