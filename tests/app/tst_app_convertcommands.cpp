// The Convert menu of the main window: the four background conversions with their status text
// and progress bar in the status panel and one message at the end, the recorder-file batches with
// one message for all, the dialogs that start them, and a window closed while a conversion runs.

#include "commandfixture.h"

#include "app/statuspanel.h"
#include "convert/pconverter.h"

#include "support/simpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <cstring>

using namespace apptest;

namespace {

// Creates the folder first, so callers can write into a data folder that does not exist yet. A
// file that does not open and a short write both return false.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives 0 for a missing file as well as for an empty one. Where that difference matters, the
// caller must also ask whether the file exists.
qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

bool writePrm(const QString& path, int format)
{
    PParam p;
    p.image.OutputDataFormat = quint8(format);
    p.image.ProgramType = 222;
    p.image.Params.Period = 100;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return p.savePrm(path);
}

// "<folder>/<base>.prm" and "<folder>/<base>.bin": the alignment record, then `count` sample
// records of `format` as the simulated device sends them (beyond 64, the same 64 again).
QString writeSession(const QString& folder, const QString& base, int format, int count)
{
    // Returns the path of the .bin file, or an empty string when either file could not be written.
    // Callers collect the paths and check for the empty string.
    const QString bin = folder + base + QStringLiteral(".bin");
    if (!writePrm(folder + base + QStringLiteral(".prm"), format))
        return {};
    // Drops the first 6 bytes of the package and keeps the 50 after them: a session file holds the
    // bare record, whereas writeLog keeps the whole package.
    QByteArray bytes = sim::begsetPackage(100).mid(6, 50);
    // At most 64 payloads are built and then repeated, which keeps the large sessions quick to
    // write. For 300000 records, record 64 takes payload 0 again and record 65 payload 1.
    const int distinct = std::min(count, 64);
    QList<QByteArray> payloads;
    for (int i = 0; i < distinct; ++i)
        payloads.append(sim::formatSamplePayload(quint8(format), i));
    // With a count of 0 there is no first payload to measure, hence the test of distinct. The loop
    // below then does not run either, so the remainder is never taken with 0.
    bytes.reserve(bytes.size() + count * (distinct ? payloads.first().size() : 0));
    for (int i = 0; i < count; ++i)
        bytes += payloads.at(i % distinct);
    return writeFile(bin, bytes) ? bin : QString();
}

// A raw serial log: the alignment package and `count` data packages of format 0.
QString writeLog(const QString& path, int count)
{
    // Unlike a session, the log keeps the complete packages with their framing, since finding them
    // in the byte stream is part of what the conversion has to do.
    QByteArray bytes = sim::begsetPackage(100);
    for (int i = 0; i < count; ++i)
        bytes += sim::formatSample(0, i);
    return writeFile(path, bytes) ? path : QString();
}

// A recorder file of `size` bytes: the recorder writes its parameters files in 38 or 60 bytes,
// its calibration data files in 352008; it never writes another size.
QString writeRecorderFile(const QString& path, int size)
{
    // The content is one repeated byte, because the tests depend on the size alone. Size 0 gives
    // an empty file and still counts as written.
    QByteArray bytes(size, '\x11');
    return writeFile(path, bytes) ? path : QString();
}

// What the status panel showed each time its progress bar moved.
struct PanelSnapshot
{
    QString status;
    // Taken from isHidden and not from isVisible, which would be false for a shown bar in a window
    // that is itself not on the screen.
    bool barShown = false;
    int value = 0;
    int maximum = 0;
};

// Records the panel each time the progress bar changes its value. It must be created before the
// conversion is triggered, or the first changes are lost; a change of the text alone leaves no
// snapshot.
struct PanelWatch
{
    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
    QList<PanelSnapshot> snapshots;
    QMetaObject::Connection watching;

    explicit PanelWatch(StatusPanel* panel)
        : label(panel->findChild<QLabel*>(QStringLiteral("statusLabel"))),
          bar(panel->findChild<QProgressBar*>(QStringLiteral("progressBar")))
    {
        // QProgressBar emits valueChanged only when the value differs from the one before, so
        // equal steps are not recorded twice. The function uses this object, so the connection has
        // to end with it.
        watching = QObject::connect(bar, &QProgressBar::valueChanged, bar, [this](int value) {
            snapshots.append({label->text(), !bar->isHidden(), value, bar->maximum()});
        });
    }
    // The window may outlive the watch.
    ~PanelWatch() { QObject::disconnect(watching); }
    // A copy would share the connection: the function would still fill the first object, and
    // destroying the copy would cut it off.
    PanelWatch(const PanelWatch&) = delete;
    PanelWatch& operator=(const PanelWatch&) = delete;

    // The status texts in the order they were shown, each once.
    QStringList statusTexts() const
    {
        // Only neighbours are merged: texts a, a, b give a, b, while a, b, a would stay as three
        // entries. A return to an earlier file would therefore show up in the comparison.
        QStringList texts;
        for (const PanelSnapshot& s : snapshots)
            if (texts.isEmpty() || texts.last() != s.status)
                texts << s.status;
        return texts;
    }
};

// Folds the kind, caption and filter of a dialog into one string, so that a whole sequence of
// dialogs can be compared as a list, as in "many: Open files: Data files (*.bin)".
QString dialogText(const RecordingDialogHost::FileDialog& d)
{
    const char* kind = d.kind == RecordingDialogHost::FileDialogKind::Open       ? "one"
                       : d.kind == RecordingDialogHost::FileDialogKind::OpenMany ? "many"
                                                                                 : "save";
    return QStringLiteral("%1: %2: %3").arg(QLatin1String(kind), d.caption, d.filter);
}

// Names the input files of a row. The files themselves can only be written once the bench exists,
// so the table carries this value and the test's switch does the writing.
enum class Batch {
    TwoSessionsToText,
    SessionWithoutParametersToText,
    AdcRecordToText,
    FullSessionToCalibrationReport,
    ShortSessionToCalibrationReport,
    SessionToRawInertialData,
    SessionOfAnotherFormatToRawInertialData,
    LogToSession,
    NoiseToSession,
};

} // namespace

// Lets the enum be stored in a QVariant, which a test column needs. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Batch)

class TestConvertCommands : public QObject
{
    Q_OBJECT

private slots:
    void cancelledDialogEndsSilently_data();
    void cancelledDialogEndsSilently();
    void backgroundConversionShowsProgressThenOneBox_data();
    void backgroundConversionShowsProgressThenOneBox();
    void recorderBatchTriesEveryFile_data();
    void recorderBatchTriesEveryFile();
    void closingTheWindowStopsTheConversion_data();
    void closingTheWindowStopsTheConversion();
    void builtInTestWaitsForTheConversion();
};

void TestConvertCommands::cancelledDialogEndsSilently_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("chooseParameters"); // the log command's first dialog answered
    QTest::addColumn<QStringList>("dialogs");

    const QString many = QStringLiteral("many: Open files: ");
    QTest::newRow("text reports") << "actionConvertReport" << false
                                  << QStringList{many + "Data files (*.bin *.dat *.rdt)"};
    QTest::newRow("calibration reports") << "actionConvertFullToClbReport" << false
                                         << QStringList{many + "Data files (*.bin)"};
    QTest::newRow("raw inertial data") << "actionConvertToRawIMUData" << false
                                       << QStringList{many + "Data files (*.bin)"};
    // The log command opens two dialogs in turn. Cancelling the first, for the parameters, must
    // end it without asking for the logs; the next row answers the first and cancels the second.
    QTest::newRow("log: no parameters, no log dialog")
        << "actionConvertLogDataToBinFile" << false << QStringList{"one: Open files: Prm file (*.prm)"};
    QTest::newRow("log: parameters chosen, logs not")
        << "actionConvertLogDataToBinFile" << true
        << QStringList{"one: Open files: Prm file (*.prm)", many + "Log data (*.*)"};
    QTest::newRow("recorder calibration files")
        << "actionConvertRecorderCdxToTxt" << false << QStringList{many + "Recorder calibration files (*.cd*)"};
    QTest::newRow("recorder parameters files")
        << "actionConvertRecorderCpxToTxt" << false << QStringList{many + "Recorder parameters files (*.cp*)"};
}

void TestConvertCommands::cancelledDialogEndsSilently()
{
    QFETCH(QString, action);
    QFETCH(bool, chooseParameters);
    QFETCH(QStringList, dialogs);

    CommandBench bench(TalvoPro);
    const QString data = bench.window->dataFolder();
    // The folder must not be there yet, otherwise the later check that the command made it would
    // prove nothing.
    QVERIFY(!QFileInfo::exists(data));
    // Writing the parameters file creates the data folder too, so in this row the folder exists
    // before the command starts.
    if (chooseParameters) {
        QVERIFY(writePrm(data + QStringLiteral("device.prm"), 0));
        bench.host->fileAnswers << QStringList{data + QStringLiteral("device.prm")};
    }

    bench.action(action)->trigger();
    // Checked without waiting: a cancelled dialog must leave the commands available as soon as the
    // trigger returns.
    QVERIFY(bench.idle());
    QStringList shown;
    for (const RecordingDialogHost::FileDialog& d : bench.host->fileDialogs) {
        shown << dialogText(d);
        // Each dialog has to start in the data folder.
        QCOMPARE(d.path, data);
    }
    QCOMPARE(shown, dialogs);
    QVERIFY(QFileInfo(data).isDir()); // made before the first dialog opened
    QVERIFY(bench.host->infos.isEmpty());
    QVERIFY(bench.cues.isEmpty());
    QVERIFY(!bench.window->findChild<PConverter*>());
    // Apart from the parameters file that the test wrote itself, cancelling must leave no file
    // behind.
    QCOMPARE(QDir(data).entryList(QDir::Files), chooseParameters ? QStringList{"device.prm"} : QStringList());
}

void TestConvertCommands::backgroundConversionShowsProgressThenOneBox_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<Batch>("batch");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");
    // For the conversions of .bin and .dat files this is the name of the output; for logs it is
    // the name of the input, as in line.log.
    QTest::addColumn<QStringList>("statusEndings"); // each file's status text, in order
    QTest::addColumn<QStringList>("written");       // non-empty outputs in the data folder

    const QString txtOk = QStringLiteral("Binary data files were successfully converted into *.txt!");
    const QString txtFailed = QStringLiteral("Cannot convert binary data files into *.txt!");

    QTest::newRow("two sessions to text") << "actionConvertReport" << Batch::TwoSessionsToText << true << txtOk
                                          << QStringList{"a.txt", "b.txt"} << QStringList{"a.txt", "b.txt"};
    QTest::newRow("ADC record to text") << "actionConvertReport" << Batch::AdcRecordToText << true << txtOk
                                        << QStringList{"adc.txt"} << QStringList{"adc.txt"};
    // The first session has lost its .prm file and never shows a status text, yet the batch goes
    // on to b. One failed file is enough for the failure message.
    QTest::newRow("a session without parameters fails, the next converts")
        << "actionConvertReport" << Batch::SessionWithoutParametersToText << false << txtFailed
        << QStringList{"b.txt"} << QStringList{"b.txt"};
    QTest::newRow("full session to calibration report")
        << "actionConvertFullToClbReport" << Batch::FullSessionToCalibrationReport << true << txtOk
        << QStringList{"full.txt"} << QStringList{"full.txt"};
    // Three samples are too few where the row above passes with 20. The file fails before any
    // progress is shown, so both lists are empty.
    QTest::newRow("session too short for a calibration report")
        << "actionConvertFullToClbReport" << Batch::ShortSessionToCalibrationReport << false << txtFailed
        << QStringList{} << QStringList{};
    QTest::newRow("session to raw inertial data")
        << "actionConvertToRawIMUData" << Batch::SessionToRawInertialData << true
        << "Binary data files were successfully converted into *.imu!" << QStringList{"s.imu"}
        << QStringList{"s.imu"};
    // Differs from the row above in the data format, 14 instead of 13, and ends in failure without
    // a status text.
    QTest::newRow("a format without raw inertial data")
        << "actionConvertToRawIMUData" << Batch::SessionOfAnotherFormatToRawInertialData << false
        << "Cannot convert binary data files into *.imu!" << QStringList{} << QStringList{};
    QTest::newRow("log to session") << "actionConvertLogDataToBinFile" << Batch::LogToSession << true
                                    << "Log data files were successfully converted into *.bin!"
                                    << QStringList{"line.log"}
                                    << QStringList{"line_Converted.bin", "line_Converted.prm"};
    // Progress is shown while the noise is searched, so a status text is expected although nothing
    // usable is written.
    QTest::newRow("noise to session") << "actionConvertLogDataToBinFile" << Batch::NoiseToSession << false
                                      << "Cannot convert log data files into *.bin!" << QStringList{"noise.log"}
                                      << QStringList{};
}

void TestConvertCommands::backgroundConversionShowsProgressThenOneBox()
{
    QFETCH(QString, action);
    QFETCH(Batch, batch);
    QFETCH(bool, success);
    QFETCH(QString, text);
    QFETCH(QStringList, statusEndings);
    QFETCH(QStringList, written);

    CommandBench bench(TalvoPro);
    const QString data = bench.window->dataFolder();
    QStringList files;
    switch (batch) {
    case Batch::TwoSessionsToText:
        files << writeSession(data, "a", 0, 30) << writeSession(data, "b", 6, 12);
        break;
    case Batch::SessionWithoutParametersToText:
        files << writeSession(data, "a", 0, 30) << writeSession(data, "b", 0, 5);
        // Removed after both sessions were written, because writeSession always creates the
        // parameters file along with the data.
        QVERIFY(QFile::remove(data + QStringLiteral("a.prm")));
        break;
    case Batch::AdcRecordToText: {
        QVERIFY(writePrm(data + QStringLiteral("adc.prm"), 0));
        // 198 bytes, where each byte at an even offset holds its own offset and those between stay
        // zero: 0, 0, 2, 0, 4, 0 and so on. This gives the record differing values without a
        // device.
        QByteArray words(22 * 9, '\0');
        for (int i = 0; i < words.size(); i += 2)
            words[i] = char(i);
        QVERIFY(writeFile(data + QStringLiteral("adc.dat"), words));
        files << data + QStringLiteral("adc.dat");
        break;
    }
    case Batch::FullSessionToCalibrationReport:
        files << writeSession(data, "full", 0, 20);
        break;
    case Batch::ShortSessionToCalibrationReport:
        files << writeSession(data, "short", 0, 3);
        break;
    case Batch::SessionToRawInertialData:
        files << writeSession(data, "s", 13, 10);
        break;
    case Batch::SessionOfAnotherFormatToRawInertialData:
        files << writeSession(data, "t", 14, 4);
        break;
    case Batch::LogToSession:
        files << writeLog(data + QStringLiteral("line.log"), 40);
        break;
    case Batch::NoiseToSession:
        QVERIFY(writeFile(data + QStringLiteral("noise.log"), sim::noise(3000, 7)));
        files << data + QStringLiteral("noise.log");
        break;
    }
    // The writing helpers return an empty path on failure; this catches it here instead of as a
    // confusing conversion error.
    QVERIFY(!files.contains(QString()));
    const QString prm = data + QStringLiteral("device.prm");
    // The log command asks for the parameters file first, so that answer has to be queued ahead of
    // the data files.
    if (action == QLatin1String("actionConvertLogDataToBinFile")) {
        QVERIFY(writePrm(prm, 0));
        bench.host->fileAnswers << QStringList{prm};
    }
    bench.host->fileAnswers << files;
    // Taken after all the inputs are written, so that whatever is added later is the work of the
    // conversion.
    const QStringList before = QDir(data).entryList(QDir::Files);

    PanelWatch panel(bench.window->statusPanel());
    bench.action(action)->trigger();
    // The conversion runs in the background, so the command must return with the bench still busy.
    QVERIFY(!bench.idle()); // the commands wait for the completion
    QVERIFY(bench.waitIdle(60000));

    // While the worker ran: its status text beside a shown bar, within the file's total, each
    // file's progress reaching its end.
    QStringList endings;
    for (const QString& status : panel.statusTexts()) {
        // The part after the last slash. If the status had no slash, the name would be the whole
        // text and the check two lines on would fail, so a path is required.
        const QString name = status.section(QLatin1Char('/'), -1);
        endings << name;
        QVERIFY2(status.endsWith(QLatin1Char('/') + name), qPrintable(status));
    }
    QCOMPARE(endings, statusEndings);
    for (int i = 0; i < panel.snapshots.size(); ++i) {
        const PanelSnapshot& s = panel.snapshots.at(i);
        // The bar moves before it is shown the first time, and stays shown until the end.
        QVERIFY(i == 0 || s.barShown);
        // Zero never appears: the bar has to have moved beyond its start for a snapshot, and it
        // must not pass the total of the file.
        QVERIFY2(s.value > 0 && s.value <= s.maximum, qPrintable(QStringLiteral("%1 of %2").arg(s.value).arg(s.maximum)));
        // The last snapshot of a file is the last of all or one followed by another status text.
        // For a, a, b these are the second a and the b.
        const bool lastOfFile = i + 1 == panel.snapshots.size() || panel.snapshots.at(i + 1).status != s.status;
        // Restricted to files that have an output under the name in the status. The log rows fall
        // outside, since the status names line.log and the output is line_Converted.bin.
        if (lastOfFile && written.contains(s.status.section(QLatin1Char('/'), -1)))
            QCOMPARE(s.value, s.maximum);
    }
    // Without this a successful conversion that never moved the bar would pass, because the loops
    // above would have nothing to check.
    if (success)
        QVERIFY(!panel.snapshots.isEmpty());

    // After it: the panel cleared, the worker gone, one message with its cue.
    QCOMPARE(panel.label->text(), QString());
    QVERIFY(panel.bar->isHidden());
    QVERIFY(!bench.window->findChild<PConverter*>());
    QCOMPARE(bench.host->infos.size(), 1);
    QCOMPARE(bench.host->infos.first().success, success);
    QCOMPARE(bench.host->infos.first().text, text);
    QCOMPARE(bench.cues.size(), 1);
    for (const QString& out : written)
        QVERIFY2(fileSize(data + out) > 0, qPrintable(out));
    // What is left after removing the earlier names is what the conversion created. A failed file
    // may leave an empty output, but none with content beyond the expected ones.
    QStringList created = QDir(data).entryList(QDir::Files);
    for (const QString& f : before)
        created.removeOne(f);
    for (const QString& f : std::as_const(created))
        if (!written.contains(f))
            QVERIFY2(fileSize(data + f) == 0, qPrintable(f + QStringLiteral(" should be empty or absent")));
}

void TestConvertCommands::recorderBatchTriesEveryFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("sizes"); // of the chosen files, in dialog order
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");

    // The one size accepted for calibration data files; the last row shortens it by 16 bytes to
    // 351992, which must fail.
    const int data = 352008;
    QTest::newRow("three parameters files, the middle one of another size")
        << "actionConvertRecorderCpxToTxt" << QList<int>{38, 41, 60} << false << "Cannot convert *.cp* into *.txt!";
    // The bad file comes first here, so a batch that stopped at the first failure would leave the
    // other two without output.
    QTest::newRow("three parameters files, the first one of another size")
        << "actionConvertRecorderCpxToTxt" << QList<int>{0, 38, 60} << false << "Cannot convert *.cp* into *.txt!";
    QTest::newRow("two parameters files") << "actionConvertRecorderCpxToTxt" << QList<int>{60, 38} << true
                                          << "Files *.cp* were successfully converted into *.txt!";
    QTest::newRow("one calibration data file") << "actionConvertRecorderCdxToTxt" << QList<int>{data} << true
                                               << "Files *.cd* were successfully converted into *.txt!";
    QTest::newRow("calibration data files, the last one cut short")
        << "actionConvertRecorderCdxToTxt" << QList<int>{data, data - 16} << false << "Cannot convert *.cd* into *.txt!";
}

void TestConvertCommands::recorderBatchTriesEveryFile()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, sizes);
    QFETCH(bool, success);
    QFETCH(QString, text);

    CommandBench bench(TalvoPro);
    const QString data = bench.window->dataFolder();
    // The extension follows from the action name, and it appears again in the name of the output.
    const QString suffix = action.contains(QLatin1String("Cpx")) ? QStringLiteral("cpx") : QStringLiteral("cdx");
    QStringList files;
    for (int i = 0; i < sizes.size(); ++i)
        files << writeRecorderFile(data + QStringLiteral("rec%1.%2").arg(i).arg(suffix), sizes.at(i));
    bench.host->fileAnswers << files;

    bench.action(action)->trigger();
    // Unlike the four background conversions, these batches are finished when the trigger returns,
    // so nothing is awaited.
    QVERIFY(bench.idle()); // done in the command itself
    QCOMPARE(bench.host->fileDialogs.size(), 1);
    QCOMPARE(bench.host->infos.size(), 1);
    QCOMPARE(bench.host->infos.first().success, success);
    QCOMPARE(bench.host->infos.first().text, text);
    QCOMPARE(bench.cues.size(), 1);
    // Every file was tried: those of a recorder size have their text, the others an empty one.
    for (int i = 0; i < sizes.size(); ++i) {
        // The extension becomes part of the name: rec0.cpx gives rec0-cpx.txt.
        const QString out = data + QStringLiteral("rec%1-%2.txt").arg(i).arg(suffix);
        const bool whole = sizes.at(i) == 38 || sizes.at(i) == 60 || sizes.at(i) == 352008;
        // Needed beside the size check, because fileSize gives 0 for a missing file as well and
        // could not show that the file was tried.
        QVERIFY2(QFileInfo::exists(out), qPrintable(out));
        QCOMPARE(fileSize(out) > 0, whole);
    }
}

void TestConvertCommands::closingTheWindowStopsTheConversion_data()
{
    QTest::addColumn<bool>("destroy"); // the window deleted rather than closed

    QTest::newRow("closed") << false;
    QTest::newRow("deleted") << true;
}

void TestConvertCommands::closingTheWindowStopsTheConversion()
{
    QFETCH(bool, destroy);

    CommandBench bench(TalvoPro);
    const QString data = bench.window->dataFolder();
    // Large enough that the conversion is still running when the window is closed. If it finished
    // earlier, the checks before the closing would fail.
    constexpr int Records = 300000;
    const QString large = writeSession(data, "large", 0, Records);
    QVERIFY(!large.isEmpty());
    const QString next = writeSession(data, "next", 0, 5);
    bench.host->fileAnswers << QStringList{large, next};

    PanelWatch panel(bench.window->statusPanel());
    bench.action(QStringLiteral("actionConvertReport"))->trigger();
    // The QPointer turns null when the object is deleted, which is how the test sees afterwards
    // that the worker is gone. A plain pointer would be left dangling.
    const QPointer<PConverter> converter = bench.window->findChild<PConverter*>();
    QVERIFY(converter);
    // Waits until the worker has really begun; closing earlier would only test a conversion that
    // had not started writing.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.snapshots.isEmpty(), 30000);
    QVERIFY(converter->isRunning());
    QVERIFY(!panel.bar->isHidden());
    QVERIFY(panel.label->text().endsWith(QLatin1String("/large.txt")));
    QVERIFY(panel.snapshots.last().value < Records);

    if (destroy) {
        // The panel's label and bar go with the window, so they may not be touched after this;
        // their checks stand in the other branch.
        bench.window.reset();
    } else {
        QVERIFY(bench.window->close());
        QCOMPARE(panel.label->text(), QString());
        QVERIFY(panel.bar->isHidden());
        QVERIFY(bench.idle());
    }
    // The worker was stopped and waited for: it is gone once the window has let go of it.
    QVERIFY(!converter);
    // Delivers what the worker may have queued before it was stopped. The second round takes
    // events posted during the first, so a late completion message would show up in the next
    // check.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(bench.host->infos.isEmpty());
    // The stopped report is removed as unfinished; the next file was never started.
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("large.txt")));
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("next.txt")));
    // Repeated after the events were handled: a late progress signal must not bring the bar back
    // in the window that was closed but still exists.
    if (!destroy) {
        QVERIFY(panel.bar->isHidden());
        QVERIFY(bench.host->infos.isEmpty());
    }
}

// In request mode the built-in test stays enabled while other commands run; during a conversion
// it is ignored, so that its end cannot enable the commands and start a second conversion.
void TestConvertCommands::builtInTestWaitsForTheConversion()
{
    CommandBench bench(TalvoPro, [](TPrmData& s) { s.requestMode = 1; });
    const QString data = bench.window->dataFolder();
    const QString large = writeSession(data, "large", 0, 300000);
    QVERIFY(!large.isEmpty());
    bench.host->fileAnswers << QStringList{large};

    // Declared after the bench and so destroyed before it: the watch lets go of the bar while the
    // window still exists.
    PanelWatch panel(bench.window->statusPanel());
    bench.action(QStringLiteral("actionConvertReport"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.snapshots.isEmpty(), 30000);
    // The precondition of the test: the action can be triggered at all while the conversion has
    // the other commands disabled.
    QVERIFY(bench.action(QStringLiteral("actionRunGetBit"))->isEnabled());

    bench.action(QStringLiteral("actionRunGetBit"))->trigger();
    QVERIFY(bench.kernel()->activeOperations().isEmpty()); // no device operation started
    // If the built-in test had been let through, its completion would have enabled this action
    // again while the worker was still busy.
    QVERIFY(!bench.action(QStringLiteral("actionConvertReport"))->isEnabled());
    // One worker, still the first. It is left running at the end of the test and is stopped when
    // the bench deletes the window.
    QCOMPARE(bench.window->findChildren<PConverter*>().size(), 1);
    QVERIFY(bench.host->infos.isEmpty());
}

QTEST_MAIN(TestConvertCommands)
#include "tst_app_convertcommands.moc"
