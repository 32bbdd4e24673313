// The one routine every file is written through: whole or not at all, and why not.

#include "kernel/link/wholefile.h"

#include "support/filepermissions.h"
#include "support/filebytes.h"
#include "support/fulldisk.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using filebytes::content;
using filebytes::filesIn;
using filebytes::readAll;
using filebytes::writeFile;

namespace {

// The write calls this process has made so far (-1 where the system does not count them).
qint64 writeCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

constexpr int ReadOnly = int(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
constexpr int ReadOnlyFolder = ReadOnly | int(QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT
private slots:
    void aFileThatCannotBeWrittenKeepsTheEarlierOne_data();
    void aFileThatCannotBeWrittenKeepsTheEarlierOne();
    void withRoomTheWholeFileIsWritten_data();
    void withRoomTheWholeFileIsWritten();
    void aStreamThatFallsShortIsNotCommitted();
    void obstaclesAreSeenBeforeAnythingIsTried();
    void appendsKeepWholeRecords_data();
    void appendsKeepWholeRecords();
    void aFileWrittenBesideTakesItsNameInOneStep();
    void aFileMadeBesideIsReadByNoOneElseMeanwhile_data();
    void aFileMadeBesideIsReadByNoOneElseMeanwhile();
    void aFileSizeLimitFailsTheWriteNotTheProgram_data();
    void aFileSizeLimitFailsTheWriteNotTheProgram();
    void linksAreWrittenThroughToTheFileTheyEndAt_data();
    void linksAreWrittenThroughToTheFileTheyEndAt();
    void smallPiecesReachTheFileInFewCalls();
    void aNameThatStandsForADeviceIsWrittenToNotReplaced_data();
    void aNameThatStandsForADeviceIsWrittenToNotReplaced();
};

void TestWholeFile::aFileThatCannotBeWrittenKeepsTheEarlierOne_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("size");          // bytes of the new file
    QTest::addColumn<int>("earlierSize");   // bytes of the earlier file, 0: none
    QTest::addColumn<QString>("reason");    // a part of the reason given

    // The parameter image is 3,072 bytes: a limit above 3,072 lets it through.
    QTest::newRow("full file system, the parameter file") << "full" << 3072 << 3072 << "No space left on device";
    QTest::newRow("full file system, a small settings file") << "full" << 1 << 100 << "No space left on device";
    QTest::newRow("full file system, no earlier file") << "full" << 3072 << 0 << "No space left on device";
    QTest::newRow("size limit below the parameter file") << "limit 1000" << 3072 << 3072 << "File too large";
    QTest::newRow("size limit one byte short") << "limit 3071" << 3072 << 500 << "File too large";
    QTest::newRow("size limit below a report of 40 KB") << "limit 20000" << 40000 << 30000 << "File too large";
    QTest::newRow("size limit, no earlier file") << "limit 1000" << 3072 << 0 << "File too large";
    QTest::newRow("read-only file") << "read-only file" << 3072 << 3072 << "Permission denied: the file is read-only";
    // A writable file in a read-only folder is written in place (see tst_link_replacedfiles).
    QTest::newRow("read-only folder, the file read-only too") << "read-only folder and file" << 3072 << 3072
                                                             << "Permission denied: the file is read-only";
    QTest::newRow("read-only folder, no earlier file") << "read-only folder" << 3072 << 0 << "is read-only";
    QTest::newRow("a folder in the way") << "folder" << 3072 << 0 << "a folder of that name is in the way";
    QTest::newRow("a missing folder") << "missing folder" << 3072 << 0 << "does not exist";
}

// Whatever keeps the file from being written, the earlier file keeps every byte, no file is left
// beside it, and the failure names the file and says why.
void TestWholeFile::aFileThatCannotBeWrittenKeepsTheEarlierOne()
{
    QFETCH(QString, how);
    QFETCH(int, size);
    QFETCH(int, earlierSize);
    QFETCH(QString, reason);

    QTemporaryDir tmp;
    FullFileSystem full;
    QString folder = tmp.path() + QStringLiteral("/out");
    if (how == "full") {
        if (!full.mounted())
            QSKIP(qPrintable(full.why()));
        folder = full.path();
    }
    QVERIFY(QDir().mkpath(folder));
    QString name = folder + QStringLiteral("/x.prm");
    const QByteArray earlier = content(earlierSize, 'e');
    if (earlierSize > 0)
        QVERIFY(writeFile(name, earlier));
    if (how == "folder")
        QVERIFY(QDir().mkpath(name));
    if (how == "missing folder")
        name = folder + QStringLiteral("/gone/x.prm");
    if (how == "read-only file")
        QVERIFY(QFile::setPermissions(name, QFileDevice::Permissions(ReadOnly)));
    if (how == "read-only folder and file")
        QVERIFY(QFile::setPermissions(name, QFileDevice::Permissions(ReadOnly)));
    if (how.startsWith("read-only folder"))
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(ReadOnlyFolder)));
    if (how == "full")
        QVERIFY(full.fill());
    const QStringList before = filesIn(folder);

    FileWriteFailure failure;
    bool written = true;
    {
        const FilePermissionsHonoured honoured;
        std::unique_ptr<FileSizeLimit> limit;
        if (how.startsWith("limit ")) {
            limit = std::make_unique<FileSizeLimit>(how.mid(6).toInt());
            QVERIFY(limit->set());
        }
        written = writeFileWhole(name, content(size, 'n'), &failure);
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QVERIFY(!written);
    if (earlierSize > 0)
        QCOMPARE(readAll(folder + QStringLiteral("/x.prm")), earlier);
    QCOMPARE(filesIn(folder), before);
    QCOMPARE(failure.fileName, name);
    QVERIFY2(failure.reason.contains(reason), qPrintable(failure.reason));
    QVERIFY2(failure.text().contains(QDir::toNativeSeparators(name)) && failure.text().contains(failure.reason),
             qPrintable(failure.text()));
}

void TestWholeFile::withRoomTheWholeFileIsWritten_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("earlierSize");
    QTest::newRow("a new file") << "" << 3072 << 0;
    QTest::newRow("over a longer earlier file") << "" << 3072 << 10000;
    QTest::newRow("an empty file over an earlier one") << "" << 0 << 3072;
    QTest::newRow("size limit just at the file's size") << "limit 3072" << 3072 << 3072;
    QTest::newRow("a small file system with room") << "tmpfs" << 3072 << 3072;
    QTest::newRow("through a symbolic link") << "symlink" << 3072 << 100;
}

void TestWholeFile::withRoomTheWholeFileIsWritten()
{
    QFETCH(QString, how);
    QFETCH(int, size);
    QFETCH(int, earlierSize);
    QTemporaryDir tmp;
    FullFileSystem small;
    QString folder = tmp.path();
    if (how == "tmpfs") {
        if (!small.mounted())
            QSKIP(qPrintable(small.why()));
        folder = small.path();
    }
    QString name = folder + QStringLiteral("/x.prm");
    QString target = name;
    if (how == "symlink") {
        target = folder + QStringLiteral("/real.prm");
        QVERIFY(QFile::link(target, name));
    }
    if (earlierSize > 0)
        QVERIFY(writeFile(target, content(earlierSize, 'e')));
    const QByteArray bytes = content(size, 'n');
    FileWriteFailure failure;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (how.startsWith("limit "))
            limit = std::make_unique<FileSizeLimit>(how.mid(6).toInt());
        QVERIFY2(writeFileWhole(name, bytes, &failure), qPrintable(failure.text()));
    }
    QVERIFY(!failure.failed());
    QCOMPARE(readAll(target), bytes);
    if (how == "symlink") {
        QVERIFY(QFileInfo(name).isSymLink());
        QCOMPARE(filesIn(folder), (QStringList{"real.prm", "x.prm"}));
    } else {
        QCOMPARE(filesIn(folder), QStringList{"x.prm"});
    }
}

// A file written through a stream (a report line by line) that meets the limit half way is not
// put in place, however the stream buffered it.
void TestWholeFile::aStreamThatFallsShortIsNotCommitted()
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("report.txt"));
    const QByteArray earlier = content(5000, 'r');
    QVERIFY(writeFile(name, earlier));
    WholeFile file(name);
    {
        const FileSizeLimit limit(50000);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&file);
        for (int i = 0; i < 4000; ++i)
            out << QStringLiteral("line %1 of a report that does not fit").arg(i, 6) << '\n';
        out.flush();
        QVERIFY(!file.commit());
    }
    QVERIFY2(file.failure().reason.contains("File too large"), qPrintable(file.failure().reason));
    QCOMPARE(readAll(name), earlier);
    QCOMPARE(filesIn(tmp.path()), QStringList{"report.txt"});

    // Cancelled or dropped uncommitted: nothing changes either.
    {
        WholeFile dropped(name);
        QVERIFY(dropped.open());
        QVERIFY(dropped.write("new") == 3);
    }
    WholeFile cancelled(name);
    QVERIFY(cancelled.open());
    QVERIFY(cancelled.write("new") == 3);
    cancelled.cancel();
    QCOMPARE(readAll(name), earlier);
    QCOMPARE(filesIn(tmp.path()), QStringList{"report.txt"});
}

// What can be seen is said before anything is tried: a folder of the name, a read-only file, a
// read-only folder; a folder not yet made is no obstacle.
void TestWholeFile::obstaclesAreSeenBeforeAnythingIsTried()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QVERIFY(QDir().mkpath(dir + "/folder.bin"));
    QVERIFY(writeFile(dir + "/ro.bin", "x"));
    QVERIFY(QFile::setPermissions(dir + "/ro.bin", QFileDevice::Permissions(ReadOnly)));
    QVERIFY(QDir().mkpath(dir + "/locked"));
    QVERIFY(writeFile(dir + "/locked/w.bin", "x"));
    QVERIFY(QFile::setPermissions(dir + "/locked", QFileDevice::Permissions(ReadOnlyFolder)));
    QString folder, file, readOnlyFolder, inReadOnlyFolder, fine, notYet;
    {
        const FilePermissionsHonoured honoured;
        folder = fileWriteObstacle(dir + "/folder.bin");
        file = fileWriteObstacle(dir + "/ro.bin");
        readOnlyFolder = fileWriteObstacle(dir + "/locked/new.bin");
        inReadOnlyFolder = fileWriteObstacle(dir + "/locked/w.bin");
        fine = fileWriteObstacle(dir + "/new.bin");
        notYet = fileWriteObstacle(dir + "/later/new.bin");
    }
    QFile::setPermissions(dir + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(folder.contains("a folder of that name is in the way"), qPrintable(folder));
    QVERIFY2(file.contains("Permission denied: the file is read-only"), qPrintable(file));
    QVERIFY2(readOnlyFolder.contains("Permission denied: the folder") && readOnlyFolder.contains("locked"),
             qPrintable(readOnlyFolder));
    // A writable file in a read-only folder is written in place: nothing stands in its way.
    QVERIFY2(inReadOnlyFolder.isEmpty(), qPrintable(inReadOnlyFolder));
    QVERIFY(fine.isEmpty());
    QVERIFY(notYet.isEmpty());
}

void TestWholeFile::appendsKeepWholeRecords_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("limit");        // file size limit for "limit"
    QTest::addColumn<int>("keptRecords");  // of the five appended
    QTest::addColumn<QString>("reason");
    // 50 bytes before (on the full file system, a page less 50), five records of 34 bytes.
    QTest::newRow("limit inside the third record") << "limit" << 50 + 34 * 2 + 17 << 2 << "File too large";
    QTest::newRow("limit at the end of the fourth") << "limit" << 50 + 34 * 4 << 4 << "File too large";
    QTest::newRow("limit inside the first") << "limit" << 60 << 0 << "File too large";
    // The file's last page (4,096 bytes) has 50 bytes left when the file system fills up.
    QTest::newRow("full file system") << "full" << 0 << 1 << "No space left on device";
    QTest::newRow("room for all") << "" << 0 << 5 << "";
}

// Records appended to a file that grows stay whole: those cut short are taken out again.
void TestWholeFile::appendsKeepWholeRecords()
{
    QFETCH(QString, how);
    QFETCH(int, limit);
    QFETCH(int, keptRecords);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    FullFileSystem full;
    QString folder = tmp.path();
    if (how == "full") {
        if (!full.mounted())
            QSKIP(qPrintable(full.why()));
        folder = full.path();
    }
    QFile file(folder + QStringLiteral("/s.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray head = content(how == "full" ? 4096 - 50 : 50, 'h');
    QCOMPARE(file.write(head), qint64(head.size()));
    if (how == "full")
        QVERIFY(full.fill());
    const QByteArray records = content(5 * 34, 'r');
    const QList<qint64> ends{34, 68, 102, 136, 170};
    FileWriteFailure failure;
    qsizetype kept = -1;
    bool whole = false;
    {
        std::unique_ptr<FileSizeLimit> sizeLimit;
        if (how == "limit")
            sizeLimit = std::make_unique<FileSizeLimit>(limit);
        whole = appendWhole(file, records.constData(), records.size(), ends, &failure, &kept);
    }
    QCOMPARE(whole, keptRecords == 5);
    QCOMPARE(kept, qsizetype(keptRecords));
    QCOMPARE(file.pos(), qint64(head.size() + 34 * keptRecords));
    file.close();
    QCOMPARE(readAll(file.fileName()), head + records.left(34 * keptRecords));
    if (!whole)
        QVERIFY2(failure.reason.contains(reason), qPrintable(failure.reason));
}

// A file that grows is written beside its name and takes it in one step: until then an earlier
// file keeps its bytes; a symbolic link keeps pointing to the file it names.
void TestWholeFile::aFileWrittenBesideTakesItsNameInOneStep()
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("s.bin"));
    const QByteArray earlier = content(300, 'e');
    QVERIFY(writeFile(name, earlier));
    GrowingFile file;
    FileWriteFailure failure;
    QVERIFY(file.open(name, &failure));
    QVERIFY(!file.writesInPlace());
    QVERIFY(file.append("first", 5));
    QCOMPARE(readAll(name), earlier);
    QCOMPARE(filesIn(tmp.path()).size(), 2); // the new file beside it
    QVERIFY2(file.put(&failure), qPrintable(failure.reason));
    QVERIFY(file.append(" second", 7)); // the same file, under its new name
    QVERIFY(file.close(&failure));
    QCOMPARE(readAll(name), QByteArray("first second"));
    QCOMPARE(filesIn(tmp.path()), QStringList{"s.bin"});

    // Through a link.
    const QString real = tmp.filePath(QStringLiteral("real.bin"));
    const QString link = tmp.filePath(QStringLiteral("link.bin"));
    QVERIFY(writeFile(real, earlier));
    QVERIFY(QFile::link(real, link));
    GrowingFile other;
    QVERIFY(other.open(link, &failure));
    QVERIFY(other.append("via link", 8));
    QVERIFY(other.put(&failure));
    QVERIFY(other.close(&failure));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(real), QByteArray("via link"));

    // Dropped before it took its name: nothing of it stays, the earlier file keeps its bytes.
    GrowingFile dropped;
    QVERIFY(dropped.open(real, &failure));
    QVERIFY(dropped.append("never", 5));
    dropped.drop();
    QCOMPARE(readAll(real), QByteArray("via link"));
    QCOMPARE(filesIn(tmp.path()), (QStringList{"link.bin", "real.bin", "s.bin"}));

    // A name taken by a folder is not written.
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("dir.bin"))));
    GrowingFile third;
    QVERIFY(!third.open(tmp.filePath(QStringLiteral("dir.bin")), &failure));
    QVERIFY2(failure.reason.contains("a folder of that name is in the way"), qPrintable(failure.reason));
    QVERIFY(QFileInfo(tmp.filePath(QStringLiteral("dir.bin"))).isDir());
}

void TestWholeFile::aFileSizeLimitFailsTheWriteNotTheProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a whole file over an earlier one") << "whole";
    QTest::newRow("a file that grows past the limit") << "growing";
}

// A program started under a file-size limit (ulimit -f) below a file it writes, with the
// system's default for the signal that limit sends: the write fails and says why, the program
// goes on, the earlier file keeps its bytes and nothing is left beside it. Run in a child
// process, as the program would be.
void TestWholeFile::aFileSizeLimitFailsTheWriteNotTheProgram()
{
    QFETCH(QString, how);
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("x.bin"));
    const QByteArray earlier = content(700, 'e');
    QVERIFY(writeFile(name, earlier));
    const QByteArray bytes = content(5000, 'n');
    const auto run = [&]() -> int {
        std::signal(SIGXFSZ, SIG_DFL);
        failWritesPastTheFileSizeLimit();
        const rlimit limit{1000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        FileWriteFailure failure;
        if (how == "whole") {
            if (writeFileWhole(name, bytes, &failure))
                return 3;
        } else {
            GrowingFile file;
            if (!file.open(name, &failure) || !file.append(bytes.constData(), 500) || !file.put(&failure))
                return 4;
            QList<qint64> ends;
            for (qint64 end = 100; end <= 4500; end += 100)
                ends.append(end);
            qsizetype kept = 0;
            if (file.append(bytes.constData() + 500, 4500, ends, &failure, &kept) || kept != 5 || !file.close())
                return 5;
        }
        return failure.reason.contains(QStringLiteral("File too large")) ? 0 : 6;
    };
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(run());
    int status = 0;
    QVERIFY(::waitpid(child, &status, 0) == child);
    QVERIFY2(!WIFSIGNALED(status), qPrintable(QStringLiteral("the program was ended by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
    if (how == "whole") {
        QCOMPARE(readAll(name), earlier);
    } else {
        QCOMPARE(readAll(name), bytes.left(1000)); // the first record and the five whole ones after it
    }
    QCOMPARE(filesIn(tmp.path()), QStringList{"x.bin"});
}

void TestWholeFile::linksAreWrittenThroughToTheFileTheyEndAt_data()
{
    // links: "name>points to" in the order they are made, inside the test's folder; the first is
    // the name written; `file` is where the bytes must land.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("earlier");
    for (const char *how : {"whole", "growing"}) {
        QTest::addRow("%s, a link to a file", how) << how << QStringList{"x.prm>real.prm"} << "real.prm" << true;
        QTest::addRow("%s, a link to a file not there yet", how)
            << how << QStringList{"x.prm>real.prm"} << "real.prm" << false;
        QTest::addRow("%s, two relative links to a file", how)
            << how << QStringList{"x.prm>mid.prm", "mid.prm>real.prm"} << "real.prm" << true;
        QTest::addRow("%s, two relative links to a file not there yet", how)
            << how << QStringList{"x.prm>mid.prm", "mid.prm>real.prm"} << "real.prm" << false;
        QTest::addRow("%s, links through another folder to a file not there yet", how)
            << how << QStringList{"x.prm>other/mid.prm", "other/mid.prm>../store/real.prm"} << "store/real.prm"
            << false;
    }
}

// A symbolic link, or a chain of them, is written through into the file the last one names,
// whether that file is there yet or not; every link stays a link and nothing else is made.
void TestWholeFile::linksAreWrittenThroughToTheFileTheyEndAt()
{
    QFETCH(QString, how);
    QFETCH(QStringList, links);
    QFETCH(QString, file);
    QFETCH(bool, earlier);
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    QVERIFY(dir.mkpath(QStringLiteral("other")) && dir.mkpath(QStringLiteral("store")));
    for (const QString &link : links) {
        const QStringList ends = link.split(QLatin1Char('>'));
        const QString at = dir.filePath(ends[0]);
        // Relative to the link's own folder, as a user's "ln -s" makes it.
        QVERIFY(::symlink(QFile::encodeName(ends[1]).constData(), QFile::encodeName(at).constData()) == 0);
    }
    const QString target = dir.filePath(file);
    if (earlier)
        QVERIFY(writeFile(target, content(500, 'e')));
    const QString name = dir.filePath(QStringLiteral("x.prm"));
    const QByteArray bytes = content(3072, 'n');
    FileWriteFailure failure;
    if (how == "whole") {
        QVERIFY2(writeFileWhole(name, bytes, &failure), qPrintable(failure.text()));
    } else {
        GrowingFile grown;
        QVERIFY2(grown.open(name, &failure), qPrintable(failure.text()));
        QVERIFY(grown.append(bytes.constData(), 1000));
        QVERIFY2(grown.put(&failure), qPrintable(failure.text()));
        QVERIFY(grown.append(bytes.constData() + 1000, bytes.size() - 1000));
        QVERIFY2(grown.close(&failure), qPrintable(failure.text()));
    }
    QCOMPARE(readAll(target), bytes);
    QStringList made;
    for (const QString &link : links) {
        const QString at = dir.filePath(link.split(QLatin1Char('>'))[0]);
        QVERIFY2(QFileInfo(at).isSymLink(), qPrintable(at + QStringLiteral(" is no longer a link")));
        made.append(QFileInfo(at).fileName());
    }
    made.append(QFileInfo(target).fileName());
    made.sort();
    QStringList found;
    for (const QString &sub : {QString(), QStringLiteral("other"), QStringLiteral("store")})
        found += QDir(dir.filePath(sub)).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    found.sort();
    QCOMPARE(found, made);
}

// A file made of many small pieces (a day of 32-byte records converted) is not written a piece
// per system call: 20,000 records in a few calls, all of them in the file, in order; and with a
// size limit inside them, nothing of it replaces the earlier file.
void TestWholeFile::smallPiecesReachTheFileInFewCalls()
{
    if (writeCalls() < 0)
        QSKIP("the system does not count write calls here");
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("run.imu"));
    QByteArray all;
    const qint64 before = writeCalls();
    {
        WholeFile file(name);
        QVERIFY(file.open());
        for (int i = 0; i < 20000; ++i) {
            const QByteArray record = content(32, char(i));
            QCOMPARE(file.write(record), qint64(32));
            all += record;
        }
        QVERIFY(file.commit());
    }
    const qint64 calls = writeCalls() - before;
    QVERIFY2(calls < 200, qPrintable(QStringLiteral("%1 write calls for 20,000 records").arg(calls)));
    QCOMPARE(readAll(name), all);

    const QByteArray earlier = content(700, 'e');
    QVERIFY(writeFile(name, earlier));
    WholeFile file(name);
    {
        const FileSizeLimit limit(20000 * 32 - 5);
        QVERIFY(file.open());
        for (int i = 0; i < 20000; ++i)
            file.write(content(32, char(i)));
        QVERIFY(!file.commit());
    }
    QVERIFY2(file.failure().reason.contains("File too large"), qPrintable(file.failure().reason));
    QCOMPARE(readAll(name), earlier);
    QCOMPARE(filesIn(tmp.path()), QStringList{"run.imu"});
}

void TestWholeFile::aNameThatStandsForADeviceIsWrittenToNotReplaced_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("device");
    for (const char *how : {"whole", "growing"}) {
        QTest::addRow("%s, a link to the null device", how) << how << "null";
        QTest::addRow("%s, a pipe a program reads from", how) << how << "pipe with a reader";
        QTest::addRow("%s, a pipe no program reads from", how) << how << "pipe";
    }
}

// A name that stands for a device or a pipe (a user's "mkfifo", a link to /dev/null) is written
// to: it stays what it is and nothing is made beside it. A pipe no program reads from is refused
// at once, saying so, rather than waited on for ever. Run in a child process, so that a write
// that waits cannot hang the test.
void TestWholeFile::aNameThatStandsForADeviceIsWrittenToNotReplaced()
{
    QFETCH(QString, how);
    QFETCH(QString, device);
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("x.prm"));
    const QByteArray path = QFile::encodeName(name);
    int reader = -1;
    if (device == "null") {
        QVERIFY(::symlink("/dev/null", path.constData()) == 0);
    } else {
        QVERIFY(::mkfifo(path.constData(), 0644) == 0);
        if (device == "pipe with a reader")
            reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    }
    struct stat before {};
    QVERIFY(::lstat(path.constData(), &before) == 0);
    const QByteArray bytes = content(3000, 'n'); // less than a pipe holds
    const auto run = [&]() -> int {
        FileWriteFailure failure;
        bool written = false;
        if (how == "whole") {
            written = writeFileWhole(name, bytes, &failure);
        } else {
            GrowingFile file;
            written = file.open(name, &failure) && file.append(bytes.constData(), 1000) && file.put(&failure)
                && file.append(bytes.constData() + 1000, 2000, {1000, 2000}, &failure) && file.close(&failure);
        }
        if (device == "pipe")
            return !written && failure.reason.contains(QStringLiteral("no program reads from the pipe")) ? 0 : 3;
        return written ? 0 : 4;
    };
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(run());
    int status = 0;
    const QDeadlineTimer deadline(20000);
    bool ended = false;
    while (!(ended = ::waitpid(child, &status, WNOHANG) == child) && !deadline.hasExpired())
        QTest::qWait(20);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        if (reader >= 0)
            ::close(reader);
        QFAIL("the write waited for a reader that never came");
    }
    QVERIFY(WIFEXITED(status));
    if (reader >= 0) {
        QByteArray got(2 * bytes.size(), '\0');
        const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
        ::close(reader);
        QCOMPARE(got.left(qMax<ssize_t>(n, 0)), bytes);
    }
    QCOMPARE(WEXITSTATUS(status), 0);
    struct stat after {};
    QVERIFY(::lstat(path.constData(), &after) == 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"x.prm"});
}

namespace {
mode_t g_modeWhenMade = 0;
int g_madeCount = 0;
void noteModeWhenMade(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        g_modeWhenMade = st.st_mode & 07777;
    ++g_madeCount;
}
} // namespace

// A new file made beside an earlier one is open to no one but this user until it has the earlier
// file's mode, so a private file's new bytes are never readable by others, even for a moment.
// A file with no earlier one is made with the mode the user's umask gives, as any new file.
void TestWholeFile::aFileMadeBesideIsReadByNoOneElseMeanwhile_data()
{
    QTest::addColumn<bool>("growing");
    QTest::addColumn<int>("earlierMode"); // -1: no earlier file
    QTest::addColumn<int>("madeMode");
    QTest::addColumn<int>("finalMode");
    for (const bool growing : {false, true}) {
        const char *kind = growing ? "growing file" : "whole file";
        QTest::addRow("%s over 600", kind) << growing << 0600 << 0600 << 0600;
        QTest::addRow("%s over 640", kind) << growing << 0640 << 0600 << 0640;
        QTest::addRow("%s over 664", kind) << growing << 0664 << 0600 << 0664;
        QTest::addRow("%s, a new one", kind) << growing << -1 << 0644 << 0644;
    }
}

void TestWholeFile::aFileMadeBesideIsReadByNoOneElseMeanwhile()
{
    QFETCH(bool, growing);
    QFETCH(int, earlierMode);
    QFETCH(int, madeMode);
    QFETCH(int, finalMode);
    const mode_t oldMask = ::umask(022);
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("private.bin"));
    if (earlierMode >= 0) {
        QVERIFY(writeFile(name, content(100, 'e')));
        QVERIFY(::chmod(QFile::encodeName(name).constData(), mode_t(earlierMode)) == 0);
    }
    g_modeWhenMade = 0;
    g_madeCount = 0;
    wholefile_testing::setMadeBeside(&noteModeWhenMade);
    bool written = false;
    if (growing) {
        GrowingFile file;
        FileWriteFailure failure;
        written = file.open(name, &failure) && file.append("new", 3) && file.put(&failure) && file.close(&failure);
    } else {
        WholeFile file(name);
        written = file.open(QIODevice::WriteOnly) && file.write("new", 3) == 3 && file.commit();
    }
    wholefile_testing::setMadeBeside(nullptr);
    ::umask(oldMask);
    QVERIFY(written);
    QCOMPARE(g_madeCount, 1);
    QCOMPARE(int(g_modeWhenMade), madeMode);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(name).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), finalMode);
    QCOMPARE(readAll(name), QByteArray("new"));
}

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_link_wholefile.moc"
