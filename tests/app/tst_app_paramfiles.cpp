// The parameter-file commands of the main window: restore (and the load after it), save (with
// the device read before it and the proposed name), and the three batch conversions, with their
// dialogs and one message per batch.

#include "commandfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace apptest;

namespace {

using Kind = RecordingDialogHost::FileDialogKind;

// Drives the window's parameter-file actions from outside and judges them by what they leave
// behind. A test builds a fresh CommandBench with a working set, queues the file names and button
// answers a user would give, triggers an action by its object name and waits until the bench is
// idle. It then compares the recorded dialogs, questions, message boxes and sound cues, the bytes
// the simulated device received, and the files on disk. Answers must be queued before the trigger,
// because the dialogs open during the command; where none is left, a file dialog counts as
// cancelled. The small helpers here build and read the files those checks use.
QString readerReportFile()
{
    return QStringLiteral(KALVERO_SOURCE_DIR "/tests/app/data/reader_report.amd");
}

// Makes the parent folder first, so a test can name a path in a folder that does not exist yet.
// The result of mkpath is not looked at: a folder that could not be made shows up as a failed
// open, and so as false. A short write returns false too, and a file already there is truncated.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a missing output fails the later size or content
// comparison instead of needing a check of its own.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts CR LF pairs, not pieces of text: a last line without its line end would not be counted,
// nor would a line ending in LF alone.
int lineCount(const QString& path)
{
    return int(readFile(path).count("\r\n"));
}

// A parameter file whose program part differs from the program's own settings everywhere the
// restore must keep them.
QByteArray foreignParamFile(const QByteArray& idn)
{
    PParam set;
    setIdn(set.image, idn);
    // Differs from the 100 that the restore test puts into its working set, so a restore that
    // copied nothing would be noticed in the device part.
    set.image.Params.Period = 200;
    setPortName(set.image, QStringLiteral("/dev/ttyFOREIGN"));
    set.image.baudCode = 3;
    set.image.ProgramType = 60;
    set.image.OutputDataFormat = 11;
    set.image.CreationDate = 45000.5; // a day in March 2023
    // The file is the raw memory image of the structure, sized by sizeof. The tests rely on that
    // being 3072 bytes, of which the first 2048 are the device part and the rest belongs to the
    // program.
    QByteArray bytes(int(sizeof set.image), '\0');
    std::memcpy(bytes.data(), &set.image, sizeof set.image);
    return bytes;
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row. The class has no fields, and the bench is a
// local of the test function, so no row sees the working set or the recorded dialogs of another.
class TestParamFileCommands : public QObject
{
    Q_OBJECT

private slots:
    void cancelledDialogChangesNothing_data();
    void cancelledDialogChangesNothing();
    void restoreTakesTheDevicePartOnly_data();
    void restoreTakesTheDevicePartOnly();
    void saveProposesTheSerialNumberOrTheName_data();
    void saveProposesTheSerialNumberOrTheName();
    void saveReadsTheDeviceFirst();
    void saveAfterAFailedReadWritesNothing();
    void saveThatCannotWriteSaysSo();
    void savedNameGetsTheSuffixItLacks_data();
    void savedNameGetsTheSuffixItLacks();
    void replacingTheSuffixedNameIsAsked_data();
    void replacingTheSuffixedNameIsAsked();
    void fileDialogAddsTheSuffixItself();
    void aFolderOfTheSavedNameIsRefusedFirst();
    void conversionWritesBesideTheInput_data();
    void conversionWritesBesideTheInput();
    void batchWithABadFileConvertsTheOthers_data();
    void batchWithABadFileConvertsTheOthers();
};

void TestParamFileCommands::cancelledDialogChangesNothing_data()
{
    QTest::addColumn<QString>("action");
    // The dialog kind is stored as int, so the enum needs no metatype declaration to travel
    // through the table; the test casts the recorded kind the same way before comparing.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");

    QTest::newRow("restore") << "actionParamRestore" << int(Kind::Open) << "Open file"
                             << "File of parameters (*.prm)";
    QTest::newRow("save") << "actionParamSave" << int(Kind::Save) << "Save file" << "File of parameters (*.prm)";
    QTest::newRow(".amd to .prm") << "actionConvertParamAmdToPrm" << int(Kind::OpenMany) << "Open files"
                                  << "Amd files (*.amd)";
    QTest::newRow(".prm to .amd") << "actionConvertParamPrmToAmd" << int(Kind::OpenMany) << "Open files"
                                  << "Files of parameters (*.prm)";
    QTest::newRow(".prm to .hdr") << "actionConvertParamPrmToHdr" << int(Kind::OpenMany) << "Open files"
                                  << "Files of parameters (*.prm)";
}

// No file answer is queued, so whichever dialog the action opens comes back cancelled. The working
// set, the device and the lists of boxes and cues must then look as they did before.
void TestParamFileCommands::cancelledDialogChangesNothing()
{
    QFETCH(QString, action);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QString, filter);

    CommandBench bench(TalvoPro, [](TPrmData& s) { setIdn(s, "SN777777"); });
    const QString data = bench.window->dataFolder();
    // Checked before the trigger, since the later isDir check proves that the command made the
    // folder only if it was absent here.
    QVERIFY(!QFileInfo::exists(data));
    const QByteArray before = deviceBytes(bench.working()->image);

    bench.action(action)->trigger();
    // idle() is enough without waiting: the cancelled command must be over by the time trigger()
    // returns.
    QVERIFY(bench.idle());
    QCOMPARE(bench.host->fileDialogs.size(), 1);
    const RecordingDialogHost::FileDialog d = bench.host->fileDialogs.first();
    QCOMPARE(int(d.kind), kind);
    QCOMPARE(d.caption, caption);
    QCOMPARE(d.filter, filter);
    // Only Save proposes a file name, here the serial number set above; the open dialogs start in
    // the folder itself. The name is appended directly, so dataFolder() has to end with a
    // separator.
    QCOMPARE(d.path, kind == int(Kind::Save) ? data + QStringLiteral("SN777777") : data);
    QVERIFY(QFileInfo(data).isDir()); // made before the dialog opened
    QVERIFY(bench.host->infos.isEmpty());
    QVERIFY(bench.cues.isEmpty());
    QCOMPARE(deviceBytes(bench.working()->image), before);
    QVERIFY(bench.dev.received().isEmpty());
}

void TestParamFileCommands::restoreTakesTheDevicePartOnly_data()
{
    // The column restored tells whether the working set takes the device part from the file, apart
    // from what the box says about a following load.
    QTest::addColumn<int>("programType");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QByteArray>("deviceIdn");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("3072 bytes in TALVO Pro") << TalvoPro << 3072 << QByteArray("SN000002") << true
                                             << QStringList{"Parameters were successfully restored!"};
    // One byte short of a whole file: nothing may be taken over, not even the device part,
    // although its 2048 bytes are all there.
    QTest::newRow("3071 bytes") << TalvoPro << 3071 << QByteArray("SN000002") << false
                                << QStringList{"Cannot restore parameters!"};
    // The file carries SN000001, so this row lets the load to the device pass the serial number
    // check.
    QTest::newRow("another type: the load follows, same serial number")
        << OtherType << 3072 << QByteArray("SN000001") << true << QStringList{"Parameters were successfully loaded!"};
    // Restore and load are separate steps. The serial number mismatch stops only the load, so the
    // working set has taken the file's device part by then and restored stays true.
    QTest::newRow("another type: the load follows, other serial number")
        << OtherType << 3072 << QByteArray("SN000002") << true
        << QStringList{"Cannot load parameters!\nDevice s/n does not match."};
}

void TestParamFileCommands::restoreTakesTheDevicePartOnly()
{
    QFETCH(int, programType);
    QFETCH(int, fileSize);
    QFETCH(QByteArray, deviceIdn);
    QFETCH(bool, restored);
    QFETCH(QStringList, boxes);

    // These values differ from those in the file: Period 100 against 200 shows that the device
    // part changed, and OutputDataFormat 12 against 11 shows that the program part did not.
    CommandBench bench(programType, [](TPrmData& s) {
        setIdn(s, "SN999999");
        s.Params.Period = 100;
        s.OutputDataFormat = 12;
    });
    bench.dev.setParamMemory(memoryWithIdn(deviceIdn));
    const TPrmData before = bench.working()->image;
    const QByteArray file = foreignParamFile("SN000001");
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(QStringLiteral("restore.prm"));
    // left(3072) passes the whole file and left(3071) drops its last byte, so the table alone
    // decides whether the file is complete.
    QVERIFY(writeFile(path, file.left(fileSize)));
    bench.host->fileAnswers << QStringList{path};

    bench.action(QStringLiteral("actionParamRestore"))->trigger();
    // Program types other than TALVO Pro go on to talk to the device after the file is read, so
    // the outcome is there only once the bench has become idle.
    QVERIFY(bench.waitIdle());
    QCOMPARE(bench.infoTexts(), boxes);

    const TPrmData& after = bench.working()->image;
    // Wrapping the names in QByteArray compares their text up to the terminating zero and not the
    // addresses of two buffers.
    QCOMPARE(QByteArray(after.portName), QByteArray(before.portName));
    QCOMPARE(after.baudCode, before.baudCode);
    QCOMPARE(after.ProgramType, before.ProgramType);
    QCOMPARE(after.OutputDataFormat, before.OutputDataFormat);
    // The file's first 2048 bytes must arrive unchanged, or the old device part must still be
    // there in full; a partly applied file fails in both cases.
    QCOMPARE(deviceBytes(after), restored ? file.left(2048) : deviceBytes(before));
    const bool loaded = boxes.first() == QLatin1String("Parameters were successfully loaded!");
    // 0x0E must reach the device exactly when the load is reported as successful. After a serial
    // number mismatch it must be absent, so the refusal has to come before it is sent.
    QCOMPARE(bench.deviceGot(0x0E), loaded);
    if (programType == TalvoPro)
        QVERIFY2(bench.dev.received().isEmpty(), "a TALVO Pro restore sends nothing");
}

void TestParamFileCommands::saveProposesTheSerialNumberOrTheName_data()
{
    QTest::addColumn<QByteArray>("idn");
    QTest::addColumn<QByteArray>("deviceName");
    QTest::addColumn<QString>("proposed"); // after the data folder

    // Both values are set here, which shows that the serial number wins over the device name.
    QTest::newRow("serial number") << QByteArray("SN123456") << QByteArray("DEV") << "SN123456";
    // Characters unfit for a file name become underscores one for one: the two dots, the slash,
    // the space and the star of "../x y*" give "___x_y_". The proposal can therefore not lead out
    // of the data folder.
    QTest::newRow("serial number made safe") << QByteArray("../x y*") << QByteArray("DEV") << "___x_y_";
    QTest::newRow("no serial number: the name") << QByteArray() << QByteArray("DEV 7") << "DEV_7";
    // With nothing to propose, the dialog still opens, on the bare folder path.
    QTest::newRow("neither: the data folder") << QByteArray() << QByteArray() << "";
}

void TestParamFileCommands::saveProposesTheSerialNumberOrTheName()
{
    QFETCH(QByteArray, idn);
    QFETCH(QByteArray, deviceName);
    QFETCH(QString, proposed);

    CommandBench bench(TalvoPro, [&](TPrmData& s) {
        setIdn(s, idn);
        setDeviceName(s, deviceName);
    });
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("saved.prm"));
    // The answer points to another folder than the proposed path, so the proposal is checked only
    // in the recorded dialog and the file has to follow the answer.
    bench.host->fileAnswers << QStringList{path};

    bench.action(QStringLiteral("actionParamSave"))->trigger();
    QVERIFY(bench.waitIdle());
    QCOMPARE(bench.host->fileDialogs.size(), 1);
    QCOMPARE(bench.host->fileDialogs.first().path, bench.window->dataFolder() + proposed);
    QCOMPARE(bench.infoTexts(), QStringList{"Parameters were successfully saved!"});
    QVERIFY(bench.dev.received().isEmpty()); // TALVO Pro saves the working set as it is
    const QByteArray saved = readFile(path);
    QCOMPARE(saved.size(), 3072);
    QCOMPARE(saved.left(2048), deviceBytes(bench.working()->image));
}

// The working set starts with SN000001 and the device holds DEVSN042. Finding the device's number
// in the proposed name shows that the read was complete before the dialog opened, not merely
// before the file was written.
void TestParamFileCommands::saveReadsTheDeviceFirst()
{
    CommandBench bench(OtherType, [](TPrmData& s) { setIdn(s, "SN000001"); });
    QByteArray memory = memoryWithIdn("DEVSN042");
    // Changes one more byte of the device memory, so the comparison of the saved file covers a
    // parameter besides the serial number.
    memory[18] = char(25); // Period
    bench.dev.setParamMemory(memory);
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("device.prm"));
    bench.host->fileAnswers << QStringList{path};

    bench.action(QStringLiteral("actionParamSave"))->trigger();
    QVERIFY(bench.waitIdle());
    QCOMPARE(bench.infoTexts(), QStringList{"Parameters were successfully saved!"});
    QCOMPARE(bench.host->fileDialogs.first().path, bench.window->dataFolder() + QStringLiteral("DEVSN042"));
    QCOMPARE(readFile(path).left(2048), memory);
    // The command must close the port it opened for the read.
    QVERIFY(!bench.kernel()->serial()->isPortOpen());
}

// A silent device makes the read fail. The command must end there with one box and one failure
// cue; the queued answer would let a wrongly opened dialog go through and leave never.prm behind.
void TestParamFileCommands::saveAfterAFailedReadWritesNothing()
{
    CommandBench bench(OtherType);
    bench.dev.setSilent(true);
    bench.host->fileAnswers << QStringList{bench.folder.path(QStringLiteral("never.prm"))};

    bench.action(QStringLiteral("actionParamSave"))->trigger();
    QVERIFY(bench.waitIdle());
    QCOMPARE(bench.infoTexts(), QStringList{"Cannot read parameters!"});
    QVERIFY(bench.host->fileDialogs.isEmpty());
    QVERIFY(!QFileInfo::exists(bench.folder.path(QStringLiteral("never.prm"))));
    QCOMPARE(bench.cues, QStringList{completeSoundFile(false)});
}

void TestParamFileCommands::saveThatCannotWriteSaysSo()
{
    CommandBench bench(TalvoPro);
    // A folder that cannot be made: a plain file stands where it would be.
    const QString blocker = bench.folder.path(QStringLiteral("blocker"));
    QVERIFY(writeFile(blocker, "x"));
    bench.host->fileAnswers << QStringList{blocker + QStringLiteral("/inside/saved.prm")};

    bench.action(QStringLiteral("actionParamSave"))->trigger();
    QVERIFY(bench.waitIdle());
    // The system's message, then which file and why.
    const QString saved = QDir::toNativeSeparators(blocker + QStringLiteral("/inside/saved.prm"));
    // Only the start of the text is compared, up to the opening bracket, because the reason inside
    // the brackets is worded by the system.
    QCOMPARE(bench.infoTexts().size(), 1);
    QVERIFY2(bench.infoTexts().first().startsWith(QStringLiteral("Cannot save parameters!\nCannot write ") + saved + " ("),
             qPrintable(bench.infoTexts().first()));
    QCOMPARE(bench.host->infos.first().success, false);
}

void TestParamFileCommands::savedNameGetsTheSuffixItLacks_data()
{
    // A name already ending in .prm, in either case, is kept. To other names .prm is added after
    // whatever follows the last dot, so "IMU_v1.2" gives "IMU_v1.2.prm" and not "IMU_v1.prm". A
    // trailing dot is not doubled: "b." gives "b.prm".
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("the proposed name, no suffix") << "SIM00042" << "SIM00042.prm";
    QTest::newRow("with the suffix") << "a.prm" << "a.prm";
    QTest::newRow("with the suffix in capitals") << "A.PRM" << "A.PRM";
    QTest::newRow("a trailing dot") << "b." << "b.prm";
    QTest::newRow("a version after a dot") << "IMU_v1.2" << "IMU_v1.2.prm";
    QTest::newRow("a year after a dot") << "run.2024" << "run.2024.prm";
    QTest::newRow("another suffix") << "c.old" << "c.old.prm";
    QTest::newRow("the suffix inside the name") << "a.prm.bak" << "a.prm.bak.prm";
    QTest::newRow("a dot in the folder only") << "dir.d/d" << "dir.d/d.prm";
}

// A parameter file saved under any name is found again by the Restore dialog, whose filter is
// "*.prm"; the save dialog is told the suffix, so that it adds it itself where it can.
void TestParamFileCommands::savedNameGetsTheSuffixItLacks()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);

    CommandBench bench(TalvoPro, [](TPrmData& s) { setIdn(s, "SIM00042"); });
    QTemporaryDir out;
    // Needed by the row that types "dir.d/d", where the dot in the folder name must not be taken
    // for the start of a suffix.
    QVERIFY(QDir(out.path()).mkpath(QStringLiteral("dir.d")));
    bench.host->fileAnswers << QStringList{out.filePath(typed)};
    bench.action(QStringLiteral("actionParamSave"))->trigger();
    QVERIFY(bench.waitIdle());
    QCOMPARE(bench.host->fileDialogs.size(), 1);
    QCOMPARE(bench.host->fileDialogs.first().suffix, QString("prm"));
    QCOMPARE(bench.infoTexts(), QStringList{"Parameters were successfully saved!"});
    QCOMPARE(readFile(out.filePath(written)).size(), 3072);
    // The file must exist under the final name alone, not also under the name as typed.
    if (typed != written)
        QVERIFY(!QFileInfo::exists(out.filePath(typed)));
    QVERIFY(bench.host->questions.isEmpty());

    const QString folder = QFileInfo(out.filePath(written)).absolutePath();
    // QDir matches name filters without regard to case unless told otherwise, so "A.PRM" is found
    // by "*.prm" too.
    QVERIFY(QDir(folder).entryList({QStringLiteral("*.prm")}, QDir::Files).contains(QFileInfo(written).fileName()));
}

void TestParamFileCommands::replacingTheSuffixedNameIsAsked_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("existing"); // files there before the save
    // NoButton marks the rows in which no question may come up; no answer is queued for them.
    QTest::addColumn<int>("answer");           // to the question, when one is asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("a version after a dot, replaced")
        << "IMU_v1.2" << QStringList{"IMU_v1.2.prm"} << int(QMessageBox::Yes) << true << true;
    QTest::newRow("a version after a dot, kept")
        << "IMU_v1.2" << QStringList{"IMU_v1.2.prm"} << int(QMessageBox::No) << true << false;
    QTest::newRow("a trailing dot, kept") << "b." << QStringList{"b.prm"} << int(QMessageBox::No) << true << false;
    QTest::newRow("a version after a dot, no such file")
        << "IMU_v1.2" << QStringList{} << int(QMessageBox::NoButton) << false << true;
    // The dialog asks nothing itself: the name it returns with the suffix is asked about here.
    QTest::newRow("the dialog's own name, kept")
        << "SIM00042.prm" << QStringList{"SIM00042.prm"} << int(QMessageBox::No) << true << false;
    QTest::newRow("the dialog's own name, replaced")
        << "SIM00042.prm" << QStringList{"SIM00042.prm"} << int(QMessageBox::Yes) << true << true;
    // Both spellings are present, and the question must name A.PRM, the name as typed, since its
    // suffix counts as given and is not rewritten in small letters.
    QTest::newRow("the suffix in capitals, the file written as named")
        << "A.PRM" << QStringList{"A.PRM", "A.prm"} << int(QMessageBox::No) << true << false;
    // Only the suffixed name counts: a file under the typed name is another file, never asked
    // about, also beside the file that is.
    QTest::newRow("a file under the typed name only")
        << "run.2024" << QStringList{"run.2024"} << int(QMessageBox::NoButton) << false << true;
    QTest::newRow("files under the typed and the suffixed name, kept")
        << "IMU_v1.2" << QStringList{"IMU_v1.2", "IMU_v1.2.prm"} << int(QMessageBox::No) << true << false;
    QTest::newRow("files under the typed and the suffixed name, replaced")
        << "IMU_v1.2" << QStringList{"IMU_v1.2", "IMU_v1.2.prm"} << int(QMessageBox::Yes) << true << true;
}

// The dialog asks nothing: one question names the file really written (the suffixed name) when
// it exists, and keeping it shows the dialog again with the name as typed.
void TestParamFileCommands::replacingTheSuffixedNameIsAsked()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, existing);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);

    CommandBench bench(TalvoPro, [](TPrmData& s) { setIdn(s, "SIM00042"); });
    QTemporaryDir out;
    // The file's own name is added to this text, so each existing file has different content and a
    // save that hit the wrong one is noticed.
    const QByteArray before("the only copy of a calibrated unit's parameters");
    for (const QString& name : existing)
        QVERIFY(writeFile(out.filePath(name), before + name.toLatin1()));
    bench.host->fileAnswers << QStringList{out.filePath(typed)}; // then: cancelled
    if (answer != QMessageBox::NoButton)
        bench.host->questionAnswers << QMessageBox::StandardButton(answer);
    bench.action(QStringLiteral("actionParamSave"))->trigger();
    QVERIFY(bench.waitIdle());

    // The expected name comes from the program's own suffix rule; savedNameGetsTheSuffixItLacks
    // holds that rule to literal names.
    const QString target = out.filePath(PDialogHost::saveSuffixed(typed, QStringLiteral("prm")));
    if (asked) {
        QCOMPARE(bench.host->questions.size(), 1);
        const RecordingDialogHost::Question& q = bench.host->questions.first();
        QCOMPARE(q.text, QFileInfo(target).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"));
        QCOMPARE(q.icon, QMessageBox::Warning);
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default, so pressing Enter without reading keeps the existing file.
        QCOMPARE(q.defaultButton, QMessageBox::No);
    } else {
        QVERIFY(bench.host->questions.isEmpty());
    }
    if (replaced) {
        QCOMPARE(bench.host->fileDialogs.size(), 1);
        QCOMPARE(bench.infoTexts(), QStringList{"Parameters were successfully saved!"});
        QCOMPARE(readFile(target).size(), 3072);
    } else {
        // Asked again, starting from the name as typed; cancelled there: nothing written, no box.
        QCOMPARE(bench.host->fileDialogs.size(), 2);
        QCOMPARE(bench.host->fileDialogs.at(1).path, out.filePath(typed));
        QCOMPARE(bench.infoTexts(), QStringList{});
    }
    for (const QString& name : existing) {
        // Only the target of a confirmed save may change. With "IMU_v1.2" typed and Yes answered,
        // IMU_v1.2.prm is replaced while the file IMU_v1.2 must keep its bytes.
        if (!replaced || out.filePath(name) != target)
            QCOMPARE(readFile(out.filePath(name)), before + name.toLatin1());
    }
}

// A folder stands where the file would be written ("IMU_v1.2" saves "IMU_v1.2.prm"): a box says
// so, before any question about replacing a file, and the dialog comes again with the name as
// typed; another name is then saved as usual.
void TestParamFileCommands::aFolderOfTheSavedNameIsRefusedFirst()
{
    CommandBench bench(TalvoPro, [](TPrmData& s) { setIdn(s, "SIM00042"); });
    QTemporaryDir out;
    QVERIFY(QDir().mkpath(out.filePath("IMU_v1.2.prm")));
    // Two answers of one name each, used in turn: the first leads to the folder and is refused,
    // the second goes to the dialog shown again and ends as IMU_v1.3.prm.
    bench.host->fileAnswers << QStringList{out.filePath("IMU_v1.2")} << QStringList{out.filePath("IMU_v1.3")};
    bench.action(QStringLiteral("actionParamSave"))->trigger();
    QVERIFY(bench.waitIdle());

    // The refusal is recorded as a question with a lone Ok button. A count of one also shows that
    // no question about replacing followed it.
    QCOMPARE(bench.host->questions.size(), 1);
    const RecordingDialogHost::Question& q = bench.host->questions.first();
    QCOMPARE(q.text, QStringLiteral("IMU_v1.2.prm is a folder and cannot be written.\nPlease choose another name."));
    QCOMPARE(q.icon, QMessageBox::Warning);
    QCOMPARE(q.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(bench.host->fileDialogs.size(), 2);
    QCOMPARE(bench.host->fileDialogs.at(1).path, out.filePath("IMU_v1.2"));
    QCOMPARE(bench.infoTexts(), QStringList{"Parameters were successfully saved!"});
    QCOMPARE(readFile(out.filePath("IMU_v1.3.prm")).size(), 3072);
    QVERIFY(QFileInfo(out.filePath("IMU_v1.2.prm")).isDir());
}

// Without a stand-in, Save shows a file dialog for saving that adds "prm" to a name without a
// suffix itself and asks nothing before replacing: its question would be about the name it
// returns ("IMU_v1.2"), not about the file really written ("IMU_v1.2.prm").
void TestParamFileCommands::fileDialogAddsTheSuffixItself()
{
    CommandBench bench(TalvoPro, [](TPrmData& s) { setIdn(s, "SIM00042"); });
    // Takes the recording host away, so Save opens a real QFileDialog whose options can be read.
    bench.window->setDialogResponder(nullptr);
    QString suffix;
    // This and the next variable start with the opposite of the expected value, so the checks fail
    // if the dialog was never inspected.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    bool confirms = true;
    QTimer poll;
    // The modal dialog keeps trigger() from returning, so the code that examines it has to run
    // from a timer inside the dialog's own event loop. Until a QFileDialog is the active modal
    // widget the cast gives null and the next tick tries again.
    connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        suffix = dialog->defaultSuffix();
        mode = dialog->acceptMode();
        confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        // Closing the dialog is what lets trigger() return; without it the test would hang.
        dialog->reject();
        poll.stop();
    });
    poll.start(20);
    bench.action(QStringLiteral("actionParamSave"))->trigger();
    QVERIFY(bench.waitIdle());
    // The timer is stopped only after a dialog was found and read, so a timer still running means
    // that none appeared.
    QVERIFY(!poll.isActive());
    QCOMPARE(suffix, QString("prm"));
    QCOMPARE(mode, QFileDialog::AcceptSave);
    QVERIFY(!confirms); // the window asks, about the file really written
}

void TestParamFileCommands::conversionWritesBesideTheInput_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("box");

    QTest::newRow(".prm to .amd") << "actionConvertParamPrmToAmd" << "a.prm" << "a.amd"
                                  << "Files *.prm were successfully converted into *.amd!";
    // Only the last suffix is exchanged: "b.old.prm" becomes "b.old.hdr", not "b.hdr".
    QTest::newRow(".prm to .hdr, two dots") << "actionConvertParamPrmToHdr" << "b.old.prm" << "b.old.hdr"
                                            << "Files *.prm were successfully converted into *.hdr!";
    QTest::newRow(".amd to .prm") << "actionConvertParamAmdToPrm" << "r.amd" << "r.prm"
                                  << "Files *.amd were successfully converted into *.prm!";
}

// The input lies outside the data folder, so an output written to the wrong place is noticed. What
// the output must contain depends on its suffix and is checked in three branches, largely against
// results PParam gives for the same input.
void TestParamFileCommands::conversionWritesBesideTheInput()
{
    QFETCH(QString, action);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, box);

    CommandBench bench(TalvoPro);
    QTemporaryDir elsewhere;
    const QString in = elsewhere.filePath(input);
    if (input.endsWith(QLatin1String(".amd")))
        QVERIFY(QFile::copy(readerReportFile(), in));
    else
        QVERIFY(writeFile(in, foreignParamFile("SN000001"))); // program type 60 inside
    bench.host->fileAnswers << QStringList{in};

    bench.action(action)->trigger();
    // Conversions work on files alone and are finished when trigger() returns, so no waiting is
    // needed.
    QVERIFY(bench.idle());
    QCOMPARE(bench.infoTexts(), QStringList{box});
    QVERIFY(bench.host->infos.first().success);
    const QString out = elsewhere.filePath(output);
    QVERIFY2(QFileInfo::exists(out), qPrintable(out));
    QVERIFY(!QFileInfo::exists(bench.window->dataFolder() + output));

    if (output.endsWith(QLatin1String(".amd"))) {
        // The full report of TALVO Pro (182 lines), whatever program type the file holds (60,
        // whose short report has 4), of the file's own values.
        const QStringList lines = QString::fromLatin1(readFile(out)).split(QStringLiteral("\r\n"));
        // Splitting text that ends with CR LF leaves one empty piece after the last line, hence
        // 183 pieces for 182 lines.
        QCOMPARE(lines.size(), 182 + 1);
        QVERIFY(lines.last().isEmpty()); // every line ends with CR LF
        QVERIFY2(QRegularExpression(QStringLiteral("^P11   Test report Date\\\\Time \\d\\d\\.\\d\\d\\.\\d{4} "
                                                   "\\d\\d:\\d\\d:\\d\\d, GPS reference week number 0$"))
                     .match(lines.at(0))
                     .hasMatch(),
                 qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("Integrated device s/n: SN000001 firmware version: "));
        // The 200 matches the Period that foreignParamFile wrote; the bench's own working set is
        // not the source of the report.
        QCOMPARE(lines.at(8), QStringLiteral("ADC rate,Hz_____________________________ 0   200   0"));
        PParam talvo;
        QVERIFY(talvo.loadPrm(in, false));
        // The file says 60, which would select the short report, so the type is set on the loaded
        // copy before the expected lines are made.
        talvo.image.ProgramType = TalvoPro;
        QCOMPARE(lines.mid(0, 182), talvo.getTestReport());
    } else if (output.endsWith(QLatin1String(".hdr"))) {
        PParam set;
        QVERIFY(set.loadPrm(in, false));
        // The .hdr output has one line for each entry of the register map.
        QCOMPARE(lineCount(out), int(set.getRegisterMap().size()));
    } else {
        PParam expected;
        QVERIFY(expected.loadTestReport(readerReportFile()));
        const QByteArray written = readFile(out);
        QCOMPARE(written.size(), 3072);
        // Only the device part is compared with the report read directly; for the program part
        // behind it the total size is the only check.
        QCOMPARE(written.left(2048), deviceBytes(expected.image));
    }
}

void TestParamFileCommands::batchWithABadFileConvertsTheOthers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("outSuffix");
    QTest::addColumn<QString>("box");

    QTest::newRow(".amd to .prm") << "actionConvertParamAmdToPrm" << "amd" << "prm"
                                  << "Cannot convert *.amd into *.prm!";
    QTest::newRow(".prm to .hdr") << "actionConvertParamPrmToHdr" << "prm" << "hdr"
                                  << "Cannot convert *.prm into *.hdr!";
}

void TestParamFileCommands::batchWithABadFileConvertsTheOthers()
{
    QFETCH(QString, action);
    QFETCH(QString, suffix);
    QFETCH(QString, outSuffix);
    QFETCH(QString, box);

    CommandBench bench(TalvoPro);
    QTemporaryDir dir;
    QStringList inputs;
    // The bad file is in the middle: the first output shows that earlier work is kept, the third
    // that the batch goes on after a failure.
    for (const char* base : {"first", "second", "third"}) {
        const QString in = dir.filePath(QLatin1String(base) + QLatin1Char('.') + suffix);
        inputs << in;
        if (QLatin1String(base) == QLatin1String("second"))
            QVERIFY(writeFile(in, suffix == QLatin1String("amd") ? QByteArray("not a report\r\n")
                                                                 : QByteArray(3071, '\0')));
        else if (suffix == QLatin1String("amd"))
            QVERIFY(QFile::copy(readerReportFile(), in));
        else
            QVERIFY(writeFile(in, foreignParamFile("SN000001")));
    }
    // One answer holding three paths, as from a dialog that allows several files to be chosen.
    bench.host->fileAnswers << inputs;

    bench.action(action)->trigger();
    QVERIFY(bench.idle());
    QCOMPARE(bench.infoTexts(), QStringList{box}); // one message for the batch
    // A single failed file makes the whole batch count as failed, although two outputs were
    // written; box and cue both say so, once.
    QCOMPARE(bench.host->infos.first().success, false);
    QCOMPARE(bench.cues, QStringList{completeSoundFile(false)});
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("first.") + outSuffix)));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("second.") + outSuffix)));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("third.") + outSuffix)));
}

// Supplies main() with the application object that the window and its dialogs need. The class is
// declared in a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TestParamFileCommands)
#include "tst_app_paramfiles.moc"
