#include "orbisk/novatelmessagefilewriter.h"

#include "novatelfixture.h"

#include "support/earlierfiles.h"

#include <QDir>
#include <QSignalSpy>

#include <QTemporaryDir>
#include <QTest>

using namespace novatelfixture;
using State = NovatelMessageFileWriter::State;

Q_DECLARE_METATYPE(NovatelMessageFileWriter::State)

namespace {

// A writer in a temporary folder with a clock the test moves by hand; the stopwatch and the
// local time advance together.
struct WriterFixture
{
    QTemporaryDir dir;
    qint64 ms = 500000;
    QDateTime now{QDate(2026, 3, 5), QTime(14, 7, 9)};
    NovatelMessageFileWriter writer;

    WriterFixture()
    {
        writer.setClock({[this] { return ms; }, [this] { return now; }});
        writer.setDirectory(dir.path());
    }
    void advance(qint64 step)
    {
        ms += step;
        now = now.addMSecs(step);
    }
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    }
    QByteArray content(const QString &name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
};

QByteArray numbered(int n)
{
    return message(quint16(n), body(20 + n, n));
}

State stateNamed(const QString &name)
{
    if (name == "Armed")
        return State::Armed;
    if (name == "Recording")
        return State::Recording;
    if (name == "Draining")
        return State::Draining;
    return State::Idle;
}

} // namespace

class TestFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void startsIdleInTheProgramFolder();
    void transitions_data();
    void transitions();
    void fileIsNamedByTheLocalTimeOfItsFirstMessage();
    void everyMessageIsOnDiskAsSoonAsItIsWritten();
    void existingFileIsNeverTruncated();
    void missingFolderIsRefused();
    void fileThatCannotBeCreatedCostsOnlyItsMessages();
    void messageCutShortIsTakenBackAndRecordingGoesOn();
    void fullDiskKeepsTheFileItWasWriting_data();
    void fullDiskKeepsTheFileItWasWriting();
    void fullFileSystemKeepsWholeMessagesAndSaysWhy();
    void earlierLogsKeepWhatTheyWere_data();
    void earlierLogsKeepWhatTheyWere();
};

void TestFileWriter::startsIdleInTheProgramFolder()
{
    NovatelMessageFileWriter writer;
    QCOMPARE(writer.state(), State::Idle);
    QCOMPARE(writer.directory(), QCoreApplication::applicationDirPath());
    QVERIFY(!writer.isRecording());
}

// Steps: "start", "stop", "after" (stopRecordingAfter), "msg" (the next numbered message),
// "+N" (N ms pass); each followed by ">" and the state expected after it. `files` lists, per
// file in name order, the numbers of the messages it must hold.
void TestFileWriter::transitions_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("on and off without a message creates no file")
        << QStringList{"start>Armed", "+5000>Armed", "stop>Idle"} << QStringList{};
    QTest::newRow("idle messages are not written")
        << QStringList{"msg>Idle", "msg>Idle"} << QStringList{};
    QTest::newRow("first message opens, later ones append")
        << QStringList{"start>Armed", "msg>Recording", "+100>Recording", "msg>Recording", "msg>Recording"}
        << QStringList{"0,1,2"};
    QTest::newRow("stop while messages flow drains; next message closes unwritten")
        << QStringList{"start>Armed", "msg>Recording", "+1000>Recording", "stop>Draining",
                       "+500>Draining", "msg>Idle", "msg>Idle"}
        << QStringList{"0"};
    QTest::newRow("stop exactly 2000 ms after the last message still drains")
        << QStringList{"start>Armed", "msg>Recording", "+2000>Recording", "stop>Draining"}
        << QStringList{"0"};
    QTest::newRow("stop 2001 ms after the last message closes at once")
        << QStringList{"start>Armed", "msg>Recording", "+2001>Recording", "stop>Idle"}
        << QStringList{"0"};
    QTest::newRow("restart while draining appends to the same file")
        << QStringList{"start>Armed", "msg>Recording", "+300>Recording", "stop>Draining",
                       "+300>Draining", "start>Recording", "msg>Recording"}
        << QStringList{"0,1"};
    QTest::newRow("each recording gets its own file")
        << QStringList{"start>Armed", "msg>Recording", "stop>Draining", "+1000>Draining",
                       "msg>Idle", "+1000>Idle", "start>Armed", "msg>Recording"}
        << QStringList{"0", "2"};
    QTest::newRow("closing at once keeps recording armed")
        << QStringList{"start>Armed", "msg>Recording", "after>Armed", "+1000>Armed", "msg>Recording"}
        << QStringList{"0", "1"};
    QTest::newRow("closing at once while draining goes idle")
        << QStringList{"start>Armed", "msg>Recording", "stop>Draining", "after>Idle", "msg>Idle"}
        << QStringList{"0"};
}

void TestFileWriter::transitions()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, files);

    WriterFixture f;
    int next = 0;
    for (const QString &step : std::as_const(steps)) {
        const QString op = step.section('>', 0, 0);
        const State expected = stateNamed(step.section('>', 1, 1));
        if (op == "start")
            f.writer.startRecording();
        else if (op == "stop")
            f.writer.stopRecording();
        else if (op == "after")
            f.writer.stopRecordingAfter();
        else if (op == "msg")
            f.writer.showBinaryMessage(numbered(next++));
        else if (op.startsWith('+'))
            f.advance(op.mid(1).toLongLong());
        else
            QFAIL(qPrintable("unknown step " + op));
        QVERIFY2(f.writer.state() == expected, qPrintable("after step " + step));
    }

    const QStringList names = f.files();
    QCOMPARE(names.size(), files.size());
    for (int i = 0; i < names.size(); ++i) {
        QByteArray expected;
        for (const QString &n : files.at(i).split(','))
            expected += numbered(n.toInt());
        QCOMPARE(f.content(names.at(i)), expected);
    }
}

void TestFileWriter::fileIsNamedByTheLocalTimeOfItsFirstMessage()
{
    WriterFixture f;
    f.writer.startRecording();
    f.advance(61000); // armed at 14:07:09, first message at 14:08:10
    f.writer.showBinaryMessage(numbered(0));
    f.advance(5000);
    f.writer.showBinaryMessage(numbered(1));
    QCOMPARE(f.files(), QStringList{"2026-03-05-14-08-10.gps"});
    QCOMPARE(f.writer.fileName(), f.dir.filePath("2026-03-05-14-08-10.gps"));
}

void TestFileWriter::everyMessageIsOnDiskAsSoonAsItIsWritten()
{
    WriterFixture f;
    f.writer.startRecording();
    QByteArray sent;
    for (int i = 0; i < 5; ++i) {
        f.writer.showBinaryMessage(numbered(i));
        sent += numbered(i);
        QCOMPARE(f.content(f.files().value(0)), sent); // read through a second handle
    }
    QVERIFY(sent.startsWith("\xAA\x44\x12"));
}

void TestFileWriter::existingFileIsNeverTruncated()
{
    WriterFixture f;
    const QString name = "2026-03-05-14-07-09";
    for (const QString &taken : {name + ".gps", name + "_1.gps"}) {
        QFile earlier(f.dir.filePath(taken));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier recording");
    }
    f.writer.startRecording();
    f.writer.showBinaryMessage(numbered(0));
    QCOMPARE(f.files(), (QStringList{name + ".gps", name + "_1.gps", name + "_2.gps"}));
    QCOMPARE(f.content(name + ".gps"), QByteArray("earlier recording"));
    QCOMPARE(f.content(name + "_1.gps"), QByteArray("earlier recording"));
    QCOMPARE(f.content(name + "_2.gps"), numbered(0));

    // Two recordings begun within the same second.
    f.writer.stopRecording();
    f.writer.stopRecordingAfter();
    f.writer.startRecording();
    f.writer.showBinaryMessage(numbered(1));
    QCOMPARE(f.content(name + "_3.gps"), numbered(1));
    QCOMPARE(f.content(name + "_2.gps"), numbered(0));
}

void TestFileWriter::missingFolderIsRefused()
{
    WriterFixture f;
    QVERIFY(!f.writer.setDirectory(f.dir.filePath("absent")));
    QVERIFY(!f.writer.setDirectory(QString()));
    QCOMPARE(f.writer.directory(), f.dir.path());
    QVERIFY(QDir(f.dir.path()).mkdir("sub"));
    QVERIFY(f.writer.setDirectory(f.dir.filePath("sub")));
    f.writer.startRecording();
    f.writer.showBinaryMessage(numbered(0));
    QCOMPARE(QDir(f.dir.filePath("sub")).entryList(QDir::Files).size(), 1);
}

// A folder that is gone costs the messages that arrive while it is gone, each counted; recording
// goes on and the first message after the folder is back opens a file.
void TestFileWriter::fileThatCannotBeCreatedCostsOnlyItsMessages()
{
    WriterFixture f;
    QVERIFY(QDir(f.dir.path()).mkdir("gone"));
    QVERIFY(f.writer.setDirectory(f.dir.filePath("gone")));
    QVERIFY(QDir(f.dir.filePath("gone")).removeRecursively());

    QSignalSpy failed(&f.writer, &NovatelMessageFileWriter::writeFailed);
    f.writer.startRecording();
    f.writer.showBinaryMessage(numbered(0));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), f.dir.filePath("gone/2026-03-05-14-07-09.gps"));
    QCOMPARE(failed.at(0).at(1).toLongLong(), 1);
    QVERIFY2(failed.at(0).at(2).toString().contains("the folder " + QDir::toNativeSeparators(f.dir.filePath("gone"))
                                                    + " does not exist"),
             qPrintable(failed.at(0).at(2).toString()));
    QCOMPARE(f.writer.state(), State::Armed);
    f.advance(1000);
    f.writer.showBinaryMessage(numbered(1));
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed.at(1).at(1).toLongLong(), 2);
    QCOMPARE(f.writer.lostMessages(), 2);

    QVERIFY(QDir(f.dir.path()).mkdir("gone"));
    f.advance(1000);
    f.writer.showBinaryMessage(numbered(2));
    f.writer.showBinaryMessage(numbered(3));
    QCOMPARE(failed.count(), 2);
    QCOMPARE(f.writer.lostMessages(), 0);
    QCOMPARE(f.writer.state(), State::Recording);
    const QStringList files = QDir(f.dir.filePath("gone")).entryList(QDir::Files);
    QCOMPARE(files, QStringList{"2026-03-05-14-07-11.gps"});
    QFile written(f.dir.filePath("gone/" + files.first()));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), numbered(2) + numbered(3));
}

// A write that fails half way (here: the file may not grow past two and a half messages) leaves
// the file with its whole messages only; the lost message is counted and the next one that fits
// goes into the same file, behind them.
void TestFileWriter::messageCutShortIsTakenBackAndRecordingGoesOn()
{
    WriterFixture f;
    const QByteArray m = message(7, body(200));
    QSignalSpy failed(&f.writer, &NovatelMessageFileWriter::writeFailed);
    f.writer.startRecording();
    {
        FileSizeLimit limit(rlim_t(m.size() * 5 / 2));
        f.writer.showBinaryMessage(m);
        f.writer.showBinaryMessage(m);
        f.writer.showBinaryMessage(m); // crosses the limit half way
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), f.dir.filePath("2026-03-05-14-07-09.gps"));
        QCOMPARE(failed.at(0).at(1).toLongLong(), 1);
        QCOMPARE(failed.at(0).at(2).toString(), QString("File too large"));
        QCOMPARE(f.writer.state(), State::Recording);
        f.writer.showBinaryMessage(numbered(1)); // fits below the limit
    }
    QCOMPARE(failed.count(), 1);
    QCOMPARE(f.writer.lostMessages(), 0);
    QCOMPARE(f.files(), QStringList{"2026-03-05-14-07-09.gps"});
    QCOMPARE(f.content("2026-03-05-14-07-09.gps"), m + m + numbered(1));
}

void TestFileWriter::fullDiskKeepsTheFileItWasWriting_data()
{
    QTest::addColumn<int>("fits");
    QTest::newRow("full from the first message") << 0;
    QTest::newRow("full after two messages") << 2;
}

// A disk that fills up while the receiver sends four messages a second: every message after the
// last that fitted is lost and counted against the file being written, no other file is begun,
// and a file that took nothing is gone once it is closed. Room again, the same file goes on.
void TestFileWriter::fullDiskKeepsTheFileItWasWriting()
{
    QFETCH(int, fits);
    WriterFixture f;
    const QByteArray m = message(7, body(200)); // 232 bytes
    const QString name = "2026-03-05-14-07-09.gps";
    QSignalSpy failed(&f.writer, &NovatelMessageFileWriter::writeFailed);
    f.writer.startRecording();
    {
        FileSizeLimit limit(rlim_t(232 * fits + 116));
        for (int i = 0; i < fits + 40; ++i) {
            f.writer.showBinaryMessage(m);
            f.advance(250);
        }
        QCOMPARE(failed.count(), 40);
        for (int k = 0; k < 40; ++k) {
            QCOMPARE(failed.at(k).at(0).toString(), f.dir.filePath(name));
            QCOMPARE(failed.at(k).at(1).toLongLong(), k + 1);
        }
        QCOMPARE(f.writer.state(), State::Recording);
        QCOMPARE(f.files(), QStringList{name});
        QCOMPARE(f.content(name), m.repeated(fits));
    }
    f.writer.showBinaryMessage(numbered(1));
    QCOMPARE(f.writer.lostMessages(), 0);
    QCOMPARE(f.files(), QStringList{name});
    QCOMPARE(f.content(name), m.repeated(fits) + numbered(1));

    // Switched off while every write fails: nothing is left of a file that took nothing.
    f.writer.stopRecording();
    f.advance(3000);
    f.writer.showBinaryMessage(numbered(2)); // closes the file
    f.advance(1000);
    f.writer.startRecording();
    {
        FileSizeLimit limit(0);
        f.writer.showBinaryMessage(m);
        f.writer.showBinaryMessage(m);
        QCOMPARE(failed.count(), 42);
        QCOMPARE(failed.at(41).at(0).toString(), f.dir.filePath("2026-03-05-14-07-23.gps"));
        QCOMPARE(f.files(), (QStringList{name, "2026-03-05-14-07-23.gps"}));
        f.writer.stopRecordingAfter();
    }
    QCOMPARE(f.files(), QStringList{name});
}

// A real small file system filling up while messages arrive: the log keeps whole messages only,
// each lost one is said with the system's reason, and room again lets the same file go on.
void TestFileWriter::fullFileSystemKeepsWholeMessagesAndSaysWhy()
{
    FullFileSystem full(64 * 1024);
    if (!full.mounted())
        QSKIP(qPrintable(full.why()));
    WriterFixture f;
    QVERIFY(f.writer.setDirectory(full.path()));
    QSignalSpy failed(&f.writer, &NovatelMessageFileWriter::writeFailed);
    f.writer.startRecording();
    const QByteArray m = message(7, body(3000)); // larger than what a page leaves free
    f.writer.showBinaryMessage(m);
    QVERIFY(full.fill());
    for (int i = 0; i < 3; ++i) {
        f.advance(250);
        f.writer.showBinaryMessage(m);
    }
    QCOMPARE(failed.count(), 3);
    QCOMPARE(failed.at(0).at(2).toString(), QString("No space left on device"));
    const QString name = "2026-03-05-14-07-09.gps";
    QFile file(full.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m);
    file.close();
    QVERIFY(full.free(16 * 1024));
    f.writer.showBinaryMessage(numbered(1));
    QCOMPARE(failed.count(), 3);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m + numbered(1));
    QCOMPARE(full.files(), QStringList{name});
}

void TestFileWriter::earlierLogsKeepWhatTheyWere_data()
{
    earlierfiles::addRows();
}

// A log begun by an ordinary user in the second of an earlier log of each kind users have: the
// earlier log keeps its bytes and what it is besides them, and the new one, under the next free
// name, holds the messages; in a read-only folder none is made, and the reason says why.
void TestFileWriter::earlierLogsKeepWhatTheyWere()
{
    QFETCH(int, kind);
    if (earlierfiles::Case(kind) == earlierfiles::Case::LongName)
        QSKIP("a log's name is the program's own (its time): never 255 bytes");
    earlierfiles::Folder folder{earlierfiles::Case(kind)};
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const QString earlier = folder.path() + "/2026-03-05-14-07-09.gps";
    const QString next = folder.path() + "/2026-03-05-14-07-09_1.gps";
    QVERIFY(folder.place({earlier}));
    QString said;
    const bool logged = folder.runAsUser(
        [&](QString *text) {
            WriterFixture f;
            QObject::connect(&f.writer, &NovatelMessageFileWriter::writeFailed, &f.writer,
                             [text](const QString &, qint64, const QString &reason) { *text = reason; });
            f.writer.setDirectory(folder.path());
            f.writer.startRecording();
            for (int n = 1; n <= 3; ++n) {
                f.writer.showBinaryMessage(numbered(n));
                f.advance(100);
            }
            f.writer.stopRecording();
            f.writer.showBinaryMessage(numbered(4));
            return text->isEmpty();
        },
        &said);
    if (earlierfiles::Case(kind) == earlierfiles::Case::WritableInReadOnlyFolder) {
        QVERIFY(!logged);
        QVERIFY2(said.startsWith("Permission denied: the folder ") && said.endsWith(" is read-only"), qPrintable(said));
        const QString wrong = folder.check({});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        return;
    }
    QVERIFY2(logged, qPrintable(said));
    const QString wrong = folder.check({}, {next});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(earlierfiles::readAll(next), numbered(1) + numbered(2) + numbered(3));
}

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_filewriter.moc"
