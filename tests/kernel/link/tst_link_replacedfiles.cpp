// A file replaced keeps what it was besides its bytes: its mode, owner, group and second names;
// where a rename cannot keep them the file is written in place, its earlier bytes kept until the
// new ones are on the disk. On every disk users have, a write that fails leaves the earlier file
// byte for byte.

#include "kernel/link/diskroom.h"
#include "kernel/link/earlierbytes.h"
#include "kernel/link/wholefile.h"

#include "support/containerroot.h"
#include "support/disks.h"
#include "support/earlierfiles.h"
#include "support/filepermissions.h"
#include "support/filebytes.h"
#include "support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

using earlierfiles::Case;

using filebytes::content;
using filebytes::filesIn;
using filebytes::readAll;
using filebytes::writeFile;

namespace {

// Writes `bytes` to `name` as a whole file, or as a file that grows (records of 34 bytes, the
// first `firstPut` bytes of them put in place together, the rest appended after).
bool writeAs(const QString &how, const QString &name, const QByteArray &bytes, FileWriteFailure *failure,
             qint64 firstPut = 68)
{
    if (how == "whole")
        return writeFileWhole(name, bytes, failure);
    GrowingFile file;
    if (!file.open(name, failure))
        return false;
    const qint64 first = qMin<qint64>(firstPut, bytes.size());
    QList<qint64> ends;
    for (qint64 end = 34; end < first; end += 34)
        ends.append(end);
    ends.append(first);
    if (!file.append(bytes.constData(), first, ends, failure) || !file.put(failure))
        return false;
    for (qint64 at = first; at < bytes.size(); at += 34) {
        if (!file.append(bytes.constData() + at, qMin<qint64>(34, bytes.size() - at), {}, failure))
            return false;
    }
    return file.close(failure);
}

// The disks of the table. A disk the machine cannot make skips its rows.
struct Disk
{
    std::unique_ptr<FullFileSystem> tmpfs;
    std::unique_ptr<MadeDisk> made;
    QString why;

    explicit Disk(const QString &kind, qint64 tmpfsSize = 256 * 1024)
    {
        if (kind == "tmpfs" || kind == "no size") {
            tmpfs = std::make_unique<FullFileSystem>(tmpfsSize);
            if (!tmpfs->mounted())
                why = tmpfs->why();
        } else {
            const MadeDisk::Kind k = kind == "btrfs"            ? MadeDisk::Btrfs
                                     : kind.startsWith("ext4")  ? MadeDisk::Ext4WithReserve
                                     : kind == "FUSE FAT"       ? MadeDisk::FuseFat
                                                                : MadeDisk::FuseExfat;
            made = std::make_unique<MadeDisk>(k);
            if (!made->mounted())
                why = made->why();
        }
    }
    bool ready() const { return why.isEmpty(); }
    QString path() const { return tmpfs ? tmpfs->path() : made->path(); }
    bool fill() { return tmpfs ? tmpfs->fill() : made->fill(); }
    bool free(qint64 bytes) { return tmpfs ? tmpfs->free(bytes) : made->free(bytes); }
    static bool hardLinks(const QString &kind) { return !kind.startsWith("FUSE"); }
};

// Another program that fills the disk once the write has found its room.
Disk *g_fillingMade = nullptr;
void fillTheMadeDisk()
{
    if (g_fillingMade)
        g_fillingMade->fill();
}
void fillTheMadeDiskFor(const QString &)
{
    fillTheMadeDisk();
}

int g_madeCount = 0;
void countMadeBeside(const QString &)
{
    ++g_madeCount;
}

void reportNoSize(struct statvfs *report)
{
    report->f_blocks = 0;
    report->f_bfree = 0;
    report->f_bavail = 0;
}

long reportFatNameLimit(long)
{
    return 1530; // FAT and exFAT through the kernel: 255 characters of up to six bytes each
}


// Writes `bytes` over `name` in place (it has a second name) in a child process, which is killed
// once `killAt` of them are written. The child starts in `folder` when given, and its copy of the
// earlier bytes names `recordedProcess` as its writer when given. True once the child was killed
// there.
bool killedMidWrite(const QString &name, const QByteArray &bytes, qint64 killAt, const QString &folder = QString(),
                    quint32 recordedProcess = 0)
{
    static qint64 g_killAt = 0;
    g_killAt = killAt;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (!folder.isEmpty() && ::chdir(QFile::encodeName(folder).constData()) != 0)
            ::_exit(2);
        earlierbytes_testing::setRecordedProcess(recordedProcess);
        wholefile_testing::setWhileWritingInPlace([](qint64 written) {
            if (written >= g_killAt)
                ::raise(SIGKILL);
        });
        writeFileWhole(name, bytes);
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
} // namespace

class TestReplacedFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void aReplacedFileKeepsWhatItWas_data();
    void aReplacedFileKeepsWhatItWas();
    void aFileWrittenInPlaceNeedsRoomForItsNewBytes_data();
    void aFileWrittenInPlaceNeedsRoomForItsNewBytes();
    void aFailedWriteLeavesTheEarlierFileOnEveryDisk_data();
    void aFailedWriteLeavesTheEarlierFileOnEveryDisk();
    void aWriteWithRoomSucceedsOnEveryDisk_data();
    void aWriteWithRoomSucceedsOnEveryDisk();
    void aProgramEndedMidWriteLeavesWhatTheNextStartPutsBack_data();
    void aProgramEndedMidWriteLeavesWhatTheNextStartPutsBack();
    void everyLegalNameIsWrittenAndReplaced_data();
    void everyLegalNameIsWrittenAndReplaced();
    void reasonsSayWhatTheUserCanDo();
    void aFileThatCannotBeReadIsNotWrittenInPlace();
    void aLargeFileWrittenInPlaceIsWholeThroughAndThrough_data();
    void aLargeFileWrittenInPlaceIsWholeThroughAndThrough();
    void aCutWriteIsPutBackOnlyOverWhatItLeft_data();
    void aCutWriteIsPutBackOnlyOverWhatItLeft();
    void aWriterIsKnownByItsLockNotItsNumber_data();
    void aWriterIsKnownByItsLockNotItsNumber();
    void theFolderOfHeldFilesIsInTheUsersOwnHome_data();
    void theFolderOfHeldFilesIsInTheUsersOwnHome();
    void whatIsSaidWrittenIsOnAStickPulledAtOnce_data();
    void whatIsSaidWrittenIsOnAStickPulledAtOnce();
    void aWriteCutBeforeItsLengthIsSetIsPutBack_data();
    void aWriteCutBeforeItsLengthIsSetIsPutBack();
    void aCopyNotYetWholeGoesOnceItsWriterIsGone_data();
    void aCopyNotYetWholeGoesOnceItsWriterIsGone();

private:
    QTemporaryDir m_state;
};

void TestReplacedFiles::aReplacedFileKeepsWhatItWas_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("kind");
    for (const char *how : {"whole", "growing"}) {
        const int rows[] = {int(Case::Mode600), int(Case::Mode640), int(Case::Setgid2664), int(Case::OtherOwnerInGroup),
                            int(Case::HardLink), int(Case::WritableInReadOnlyFolder), int(Case::StickyOthersFile),
                            int(Case::LongName), int(Case::OwnPart)};
        const char *titles[] = {"mode 600", "mode 640", "mode 2664", "another owner in the group", "a hard link",
                                "a writable file in a read-only folder", "a sticky folder, another user's file",
                                "a name of 255 bytes", "the user's own name.part"};
        for (int i = 0; i < 9; ++i)
            QTest::addRow("%s file, %s", how, titles[i]) << QString::fromLatin1(how) << rows[i];
    }
}

// As an ordinary user, over each earlier file users have: the new bytes in place, and the file's
// mode, owner, group and links as they were; nothing else left in the folder.
void TestReplacedFiles::aReplacedFileKeepsWhatItWas()
{
    QFETCH(QString, how);
    QFETCH(int, kind);
    earlierfiles::Folder folder{Case(kind)};
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const QString name = folder.name(QStringLiteral("x"), QStringLiteral("bin"));
    QVERIFY(folder.place({name}));
    const QByteArray bytes = content(3072 + 17, 'n');
    QString said;
    const bool written = folder.runAsUser(
        [&](QString *text) {
            FileWriteFailure failure;
            const bool ok = writeAs(how, name, bytes, &failure);
            *text = failure.reason;
            return ok;
        },
        &said);
    QVERIFY2(written, qPrintable(said));
    const QString wrong = folder.check({{name, bytes}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestReplacedFiles::aFileWrittenInPlaceNeedsRoomForItsNewBytes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("disk");      // "full": a full file system; "limit N": a file-size limit
    QTest::addColumn<bool>("hardLink");     // a second name: written in place
    QTest::addColumn<int>("newSize");
    QTest::addColumn<QString>("reason");    // empty: written
    for (const char *how : {"whole", "growing"}) {
        const QString h = QString::fromLatin1(how);
        QTest::addRow("%s, in place, full disk, more bytes than the file holds", how)
            << h << "full" << true << 9000 << "No space left on device";
        QTest::addRow("%s, in place, full disk, as many bytes as the file holds", how) << h << "full" << true << 3072 << "";
        QTest::addRow("%s, in place, size limit below the new bytes", how)
            << h << "limit 3000" << true << 3072 << "File too large";
        QTest::addRow("%s, in place, size limit at the new bytes", how) << h << "limit 3072" << true << 3072 << "";
        // Good cases beside: a rename keeps everything and still leaves the earlier file whole.
        QTest::addRow("%s, beside, full disk", how) << h << "full" << false << 9000 << "No space left on device";
        QTest::addRow("%s, beside, size limit below the new bytes", how) << h << "limit 3000" << false << 3072
                                                                        << "File too large";
    }
}

// A file written in place changes only once its new bytes are known to fit: on a full disk and
// past a file-size limit it keeps its bytes and its mode, and nothing is left beside it.
void TestReplacedFiles::aFileWrittenInPlaceNeedsRoomForItsNewBytes()
{
    QFETCH(QString, how);
    QFETCH(QString, disk);
    QFETCH(bool, hardLink);
    QFETCH(int, newSize);
    QFETCH(QString, reason);
    FullFileSystem fs(48 * 1024);
    QTemporaryDir tmp;
    QString folder = tmp.path();
    if (disk == "full") {
        if (!fs.mounted())
            QSKIP(qPrintable(fs.why()));
        folder = fs.path();
    }
    const QString name = folder + QStringLiteral("/x.prm");
    const QByteArray earlier = content(3072, 'e');
    QVERIFY(writeFile(name, earlier));
    QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    if (hardLink)
        QVERIFY(::link(qPrintable(name), qPrintable(folder + QStringLiteral("/second.prm"))) == 0);
    if (disk == "full")
        QVERIFY(fs.fill());
    const QStringList before = filesIn(folder);
    const QByteArray bytes = content(newSize, 'n');
    FileWriteFailure failure;
    bool written = false;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (disk.startsWith("limit "))
            limit = std::make_unique<FileSizeLimit>(disk.mid(6).toInt());
        written = writeAs(how, name, bytes, &failure, bytes.size()); // a growing file: all of it before it is put
    }
    QCOMPARE(filesIn(folder), before);
    struct stat st {};
    QVERIFY(::stat(qPrintable(name), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    if (reason.isEmpty()) {
        QVERIFY2(written, qPrintable(failure.reason));
        QCOMPARE(readAll(name), bytes);
    } else {
        QVERIFY(!written);
        QCOMPARE(readAll(name), earlier);
        QCOMPARE(failure.fileName, name);
        QVERIFY2(failure.reason.contains(reason), qPrintable(failure.reason));
        QVERIFY2(!failure.reason.contains("Unknown error"), qPrintable(failure.reason));
    }
    if (hardLink)
        QCOMPARE(readAll(folder + QStringLiteral("/second.prm")), readAll(name));
}

void TestReplacedFiles::initTestCase()
{
    // Copies of earlier bytes kept while files are written in place go to a folder of this test.
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
}

void TestReplacedFiles::cleanup()
{
    // No write leaves a copy of earlier bytes behind once it has ended, whatever it met.
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    wholefile_testing::setBeforeWriteInPlace(nullptr);
    wholefile_testing::setMadeBeside(nullptr);
    diskroom_testing::setDiskReport(nullptr);
    diskroom_testing::setNameLimitReport(nullptr);
    g_fillingMade = nullptr;
}

void TestReplacedFiles::aFailedWriteLeavesTheEarlierFileOnEveryDisk_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("state");   // "full", "nearly full": room for part of it; "rival": room, then
                                          // another program fills the disk after the check
    QTest::addColumn<int>("newSize");
    QTest::addColumn<QString>("reason");  // a part of what is said
    const QString refused = QStringLiteral("the file was left as it was");
    const QString putBack = QStringLiteral("its earlier bytes were put back, and the file is as it was");
    for (const char *how : {"whole", "growing"}) {
        const QString h = QString::fromLatin1(how);
        // A disk that writes a file's new bytes over its own blocks.
        QTest::addRow("%s, tmpfs, full, more bytes", how) << h << "tmpfs" << "full" << 9000 << refused;
        QTest::addRow("%s, tmpfs, nearly full", how) << h << "tmpfs" << "nearly full" << 60000 << refused;
        QTest::addRow("%s, tmpfs, a rival fills it after the check", how) << h << "tmpfs" << "rival" << 150000 << putBack;
        // A copy-on-write disk: even the same bytes over the file need new blocks.
        QTest::addRow("%s, btrfs, full, as many bytes as the file holds", how) << h << "btrfs" << "full" << 3072
                                                                              << "0 are free to this user";
        QTest::addRow("%s, btrfs, nearly full", how) << h << "btrfs" << "nearly full" << 300000 << refused;
        QTest::addRow("%s, btrfs, a rival fills it after the check", how) << h << "btrfs" << "rival" << 2000000 << putBack;
        // Root of a container, who may not use the reserve its checks say root has.
        QTest::addRow("%s, ext4 with a reserve, container root, full to the reserve", how)
            << h << "ext4 reserve, container root" << "full" << 100000 << "are free to this user";
        QTest::addRow("%s, ext4, full, more bytes", how) << h << "ext4" << "full" << 9000 << refused;
        QTest::addRow("%s, ext4, nearly full", how) << h << "ext4" << "nearly full" << 300000 << refused;
        QTest::addRow("%s, ext4, a rival fills it after the check", how) << h << "ext4" << "rival" << 1000000 << putBack;
        // Sticks: written beside and renamed (no mode or owner to keep); the earlier file is never touched.
        // (The FAT driver says a full disk "Operation not permitted": what the disk says is added.)
        QTest::addRow("%s, FUSE FAT, full", how) << h << "FUSE FAT" << "full" << 3072 << "has no room left";
        QTest::addRow("%s, FUSE FAT, a rival fills it", how) << h << "FUSE FAT" << "rival" << 200000 << "has no room left";
        QTest::addRow("%s, FUSE FAT, nearly full", how) << h << "FUSE FAT" << "nearly full" << 200000 << "has no room left";
        QTest::addRow("%s, FUSE exFAT, full", how) << h << "FUSE exFAT" << "full" << 3072 << "No space left on device";
        QTest::addRow("%s, FUSE exFAT, nearly full", how) << h << "FUSE exFAT" << "nearly full" << 200000
                                                         << "No space left on device";
        QTest::addRow("%s, FUSE exFAT, a rival fills it", how) << h << "FUSE exFAT" << "rival" << 200000
                                                             << "No space left on device";
        // A disk that does not say its size is not taken to have room for a write in place.
        QTest::addRow("%s, a disk that reports no size", how) << h << "no size" << "room" << 3072
                                                             << "the disk does not say how much room it has";
        QTest::addRow("%s, a full disk that reports no size", how) << h << "no size" << "full" << 1000
                                                                  << "the disk does not say how much room it has";
    }
}

// Whatever the disk and whatever fills it, a write that fails leaves the earlier file byte for
// byte, under both its names, leaves nothing beside it, and says what happened truly.
void TestReplacedFiles::aFailedWriteLeavesTheEarlierFileOnEveryDisk()
{
    QFETCH(QString, how);
    QFETCH(QString, disk);
    QFETCH(QString, state);
    QFETCH(int, newSize);
    QFETCH(QString, reason);
    Disk d(disk);
    if (!d.ready())
        QSKIP(qPrintable(d.why));
    const bool container = disk.contains("container root");
    const QString folder = d.path() + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/x.prm");
    const QString second = folder + QStringLiteral("/second.prm");
    const QByteArray earlier = content(3072, 'e');
    QVERIFY(writeFile(name, earlier));
    if (d.hardLinks(disk))
        QVERIFY(::link(qPrintable(name), qPrintable(second)) == 0);
    if (container) {
        for (const QString &path : {folder, name, second})
            QVERIFY(::chown(qPrintable(path), containerroot::ContainerUser, containerroot::ContainerUser) == 0);
    }
    if (state == "full" && !container)
        QVERIFY(d.fill());
    if (state == "nearly full") {
        QVERIFY(d.fill());
        QVERIFY(d.free(newSize / 3));
    }
    if (state == "rival") {
        g_fillingMade = &d;
        wholefile_testing::setBeforeWriteInPlace(&fillTheMadeDisk);
        wholefile_testing::setMadeBeside(&fillTheMadeDiskFor);
    }
    if (disk == "no size")
        diskroom_testing::setDiskReport(&reportNoSize);
    const QStringList before = filesIn(folder);
    const QByteArray bytes = content(newSize, 'n');
    QString said;
    bool written = true;
    const auto write = [&](QString *text) {
        FileWriteFailure failure;
        const bool ok = writeAs(how, name, bytes, &failure, bytes.size());
        *text = failure.reason;
        return ok;
    };
    if (container) {
        // Filled as the container's root fills it: up to the reserve.
        written = containerroot::runAsContainerRoot(
            [&](QString *text) {
                if (!d.fill()) {
                    *text = QStringLiteral("the disk could not be filled");
                    return true;
                }
                return write(text);
            },
            &said);
    } else {
        written = write(&said);
    }
    QVERIFY2(!written, qPrintable(said));
    QCOMPARE(readAll(name), earlier);
    if (d.hardLinks(disk)) {
        QCOMPARE(readAll(second), earlier);
        struct stat st {};
        QVERIFY(::stat(qPrintable(name), &st) == 0);
        QCOMPARE(st.st_nlink, nlink_t(2));
    }
    QCOMPARE(filesIn(folder), before);
    QVERIFY2(said.contains(reason), qPrintable(said));
    QVERIFY2(!said.contains("Unknown error") && !said.contains("holds only"), qPrintable(said));
}

void TestReplacedFiles::aWriteWithRoomSucceedsOnEveryDisk_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("newSize");
    QTest::addColumn<bool>("inPlace"); // written over the earlier file (its second name sees the new bytes)
    for (const char *how : {"whole", "growing"}) {
        const QString h = QString::fromLatin1(how);
        // The same bytes over a hard-linked file on a full disk that rewrites in place need no block.
        QTest::addRow("%s, ext4, full, as many bytes as the file holds", how) << h << "ext4" << "full" << 3072 << true;
        QTest::addRow("%s, tmpfs, full, fewer bytes", how) << h << "tmpfs" << "full" << 1000 << true;
        QTest::addRow("%s, btrfs, room", how) << h << "btrfs" << "room" << 200000 << true;
        QTest::addRow("%s, ext4 with a reserve, container root, room", how)
            << h << "ext4 reserve, container root" << "room" << 100000 << true;
        // Sticks: a file grows, shrinks and is replaced with no mode to give it.
        QTest::addRow("%s, FUSE FAT, a longer file", how) << h << "FUSE FAT" << "room" << 5000 << false;
        QTest::addRow("%s, FUSE FAT, a shorter file", how) << h << "FUSE FAT" << "room" << 1000 << false;
        QTest::addRow("%s, FUSE exFAT, a longer file", how) << h << "FUSE exFAT" << "room" << 100000 << false;
    }
}

// With room, every disk takes the write: in place where the file has a second name, beside and
// renamed on a stick (a mode that cannot be set there is nothing to keep).
void TestReplacedFiles::aWriteWithRoomSucceedsOnEveryDisk()
{
    QFETCH(QString, how);
    QFETCH(QString, disk);
    QFETCH(QString, state);
    QFETCH(int, newSize);
    QFETCH(bool, inPlace);
    Disk d(disk);
    if (!d.ready())
        QSKIP(qPrintable(d.why));
    const bool container = disk.contains("container root");
    const QString folder = d.path() + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/x.prm");
    const QString second = folder + QStringLiteral("/second.prm");
    QVERIFY(writeFile(name, content(3072, 'e')));
    if (d.hardLinks(disk))
        QVERIFY(::link(qPrintable(name), qPrintable(second)) == 0);
    if (container) {
        for (const QString &path : {folder, name, second})
            QVERIFY(::chown(qPrintable(path), containerroot::ContainerUser, containerroot::ContainerUser) == 0);
    }
    struct stat was {};
    QVERIFY(::stat(qPrintable(name), &was) == 0);
    if (state == "full")
        QVERIFY(d.fill());
    const QStringList before = filesIn(folder);
    const QByteArray bytes = content(newSize, 'n');
    g_madeCount = 0;
    wholefile_testing::setMadeBeside(&countMadeBeside);
    QString said;
    const auto write = [&](QString *text) {
        FileWriteFailure failure;
        const bool ok = writeAs(how, name, bytes, &failure, qMin(68, newSize));
        *text = failure.reason;
        return ok;
    };
    const bool written = container ? containerroot::runAsContainerRoot(write, &said) : write(&said);
    QVERIFY2(written, qPrintable(said));
    QCOMPARE(readAll(name), bytes);
    QCOMPARE(filesIn(folder), before);
    struct stat now {};
    QVERIFY(::stat(qPrintable(name), &now) == 0);
    if (inPlace) {
        QCOMPARE(now.st_ino, was.st_ino);
        QCOMPARE(readAll(second), bytes);
        QCOMPARE(now.st_nlink, nlink_t(2));
    } else {
        QVERIFY(!container); // a container's root is not counted here
        QCOMPARE(g_madeCount, 1);
    }
}

void TestReplacedFiles::aProgramEndedMidWriteLeavesWhatTheNextStartPutsBack_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("next"); // "start": the programs' start; "write": the next write of the file
    QTest::newRow("tmpfs, the next start") << "tmpfs" << "start";
    QTest::newRow("tmpfs, the next write of the file") << "tmpfs" << "write";
    QTest::newRow("btrfs, the next start") << "btrfs" << "start";
}

// A program killed while it writes a file in place (its new bytes part written) leaves the earlier
// bytes on a disk, naming the file: the next start puts them back, or the next write of that file
// does before it writes; the file is then byte for byte what it was, under both names.
void TestReplacedFiles::aProgramEndedMidWriteLeavesWhatTheNextStartPutsBack()
{
    QFETCH(QString, disk);
    QFETCH(QString, next);
    Disk d(disk, 16 * 1024 * 1024);
    if (!d.ready())
        QSKIP(qPrintable(d.why));
    const QString name = d.path() + QStringLiteral("/report.txt");
    const QString second = d.path() + QStringLiteral("/second.txt");
    const QByteArray earlier = content(3 * 1024 * 1024 + 17, 'e');
    QVERIFY(writeFile(name, earlier));
    QVERIFY(::link(qPrintable(name), qPrintable(second)) == 0);
    const QByteArray bytes = content(5 * 1024 * 1024, 'n');
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        wholefile_testing::setWhileWritingInPlace([](qint64 written) {
            if (written >= 2 * 1024 * 1024)
                ::raise(SIGKILL);
        });
        writeFileWhole(name, bytes);
        ::_exit(0);
    }
    int status = 0;
    QVERIFY(::waitpid(child, &status, 0) == child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const QByteArray cut = readAll(name);
    QVERIFY(cut != earlier);
    QCOMPARE(cut.left(2 * 1024 * 1024), bytes.left(2 * 1024 * 1024)); // killed in the middle, as meant
    // What was kept: in the folder of held files, or beside the file with a note there naming it.
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files).size(), 1);
    if (next == "start") {
        QStringList failed;
        QCOMPARE(putBackCutShortFiles(&failed), QStringList{name});
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join('\n')));
    } else {
        WholeFile file(name);
        QVERIFY2(file.open(), qPrintable(file.failure().reason));
        QCOMPARE(readAll(name), earlier); // put back before anything new is written
        file.cancel();
    }
    QCOMPARE(readAll(name), earlier);
    QCOMPARE(readAll(second), earlier);
    QCOMPARE(filesIn(d.path()), (QStringList{"report.txt", "second.txt"}));
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files), QStringList());
}

void TestReplacedFiles::everyLegalNameIsWrittenAndReplaced_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("bytes");    // of the name
    QTest::addColumn<bool>("cyrillic");
    QTest::addColumn<QString>("disk"); // "tmpfs"; "reports 1530": a disk that says it takes names of 1530 bytes
                                       // (as FAT and exFAT through the kernel do) but takes 255; "FUSE exFAT"
    for (const char *how : {"whole", "growing"}) {
        for (const char *disk : {"tmpfs", "reports 1530"}) {
            for (int n = 249; n <= 255; ++n) {
                QTest::addRow("%s, %s, %d bytes", how, disk, n) << QString::fromLatin1(how) << n << false << disk;
                QTest::addRow("%s, %s, %d bytes, Cyrillic", how, disk, n) << QString::fromLatin1(how) << n << true << disk;
            }
        }
        // 251 to 255 characters of two bytes: legal on an exFAT stick, though its driver says 255.
        for (int n = 498; n <= 506; n += 2)
            QTest::addRow("%s, FUSE exFAT, %d bytes, Cyrillic", how, n) << QString::fromLatin1(how) << n << true << "FUSE exFAT";
    }
}

// Names up to the file system's limit are written, and replaced, however long the name beside
// them would be; a name one byte over the limit is refused with the system's reason.
void TestReplacedFiles::everyLegalNameIsWrittenAndReplaced()
{
    QFETCH(QString, how);
    QFETCH(int, bytes);
    QFETCH(bool, cyrillic);
    QFETCH(QString, disk);
    QTemporaryDir tmp;
    std::unique_ptr<MadeDisk> stick;
    QString folder = tmp.path();
    if (disk == "reports 1530")
        diskroom_testing::setNameLimitReport(&reportFatNameLimit);
    if (disk == "FUSE exFAT") {
        stick = std::make_unique<MadeDisk>(MadeDisk::FuseExfat);
        if (!stick->mounted())
            QSKIP(qPrintable(stick->why()));
        folder = stick->path();
    }
    QString stem;
    int used = 4; // ".bin"
    if (cyrillic) {
        if ((bytes - used) % 2 != 0) {
            stem += QLatin1Char('a');
            ++used;
        }
        while (used < bytes) {
            stem += QChar(0x0416);
            used += 2;
        }
    } else {
        stem = QString(bytes - used, QLatin1Char('s'));
    }
    const QString name = folder + QLatin1Char('/') + stem + QStringLiteral(".bin");
    QCOMPARE(QFile::encodeName(QFileInfo(name).fileName()).size(), qsizetype(bytes));
    FileWriteFailure failure;
    QVERIFY2(writeAs(how, name, content(500, 'a'), &failure), qPrintable(failure.reason));
    QVERIFY2(writeAs(how, name, content(700, 'b'), &failure), qPrintable(failure.reason));
    QCOMPARE(readAll(name), content(700, 'b'));
    QCOMPARE(filesIn(folder), QStringList{QFileInfo(name).fileName()});
    if (bytes == 255 && disk != "FUSE exFAT") {
        QVERIFY(!writeAs(how, name + QLatin1Char('x'), content(10, 'c'), &failure));
        QVERIFY2(failure.reason.contains("File name too long"), qPrintable(failure.reason));
        QCOMPARE(filesIn(folder), QStringList{QFileInfo(name).fileName()});
    }
}

// Reasons a user can act on: another user's file in a sticky folder is said to be read-only (it
// is: the user may not write it) or, where the system refuses a replace, to belong to another
// user of a shared folder; never "Unknown error".
void TestReplacedFiles::reasonsSayWhatTheUserCanDo()
{
    earlierfiles::Folder folder{Case::StickyOthersFile};
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const QString theirs = folder.name(QStringLiteral("theirs"), QStringLiteral("prm"));
    const QString shared = folder.name(QStringLiteral("shared"), QStringLiteral("prm"));
    QVERIFY(folder.place({theirs, shared}));
    QVERIFY(::chmod(qPrintable(theirs), 0644) == 0);
    QString said;
    QVERIFY(folder.runAsUser([&](QString *text) {
        FileWriteFailure failure;
        const bool written = writeFileWhole(theirs, "mine", &failure);
        *text = failure.reason + QLatin1Char('\n') + fileWriteReason(shared, qt_error_string(EPERM));
        return !written;
    }, &said));
    const QString readOnly = said.section(QLatin1Char('\n'), 0, 0);
    const QString refused = said.section(QLatin1Char('\n'), 1);
    QVERIFY2(readOnly == "Permission denied: the file is read-only", qPrintable(readOnly));
    QVERIFY2(refused.startsWith("Operation not permitted: the folder ") && refused.contains("is shared (sticky)")
                 && refused.contains("belongs to another user"),
             qPrintable(refused));
}

// A file this user may write but not read (mode 222) cannot have its earlier bytes kept: where it
// would be written in place (a second name), it is not touched, and the reason says why.
void TestReplacedFiles::aFileThatCannotBeReadIsNotWrittenInPlace()
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("drop.bin"));
    const QByteArray earlier = content(2000, 'e');
    QVERIFY(writeFile(name, earlier));
    QVERIFY(::link(qPrintable(name), qPrintable(tmp.filePath(QStringLiteral("second.bin")))) == 0);
    QVERIFY(::chmod(qPrintable(name), 0222) == 0);
    FileWriteFailure failure;
    bool written = true;
    {
        const FilePermissionsHonoured honoured;
        written = writeFileWhole(name, content(100, 'n'), &failure);
    }
    QVERIFY(::chmod(qPrintable(name), 0644) == 0);
    QVERIFY(!written);
    QCOMPARE(readAll(name), earlier);
    QVERIFY2(failure.reason == QStringLiteral("the file is to be written in place, and this user may write the file but "
                                              "not read it, so its earlier bytes cannot be kept; it was left as it was"),
             qPrintable(failure.reason));
    QCOMPARE(filesIn(tmp.path()), (QStringList{"drop.bin", "second.bin"}));
}

void TestReplacedFiles::aLargeFileWrittenInPlaceIsWholeThroughAndThrough_data()
{
    QTest::addColumn<qint64>("tempFolderSize"); // 0: the system's; else a small file system of that size
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("lockedFolder");     // the file's folder takes no new file
    QTest::newRow("the system's temporary folder") << qint64(0) << false << false;
    QTest::newRow("a full temporary folder") << qint64(64 * 1024) << true << false;
    QTest::newRow("a temporary folder that fills up") << qint64(17 * 1024 * 1024) << false << false;
    QTest::newRow("a full temporary folder, a folder that takes no file") << qint64(64 * 1024) << true << true;
}

// A file written in place holds its new bytes until they are known to fit; a large one (a day's
// report) holds them in a file, not in memory: in the system's temporary folder, or beside the
// file where that folder is full or fills up, and comes out whole, in order. Where neither folder
// takes them, the write is refused once they are more than memory is to hold, and says why; the
// earlier file stays as it was.
void TestReplacedFiles::aLargeFileWrittenInPlaceIsWholeThroughAndThrough()
{
    QFETCH(qint64, tempFolderSize);
    QFETCH(bool, filled);
    QFETCH(bool, lockedFolder);
    QTemporaryDir tmp;
    std::unique_ptr<FullFileSystem> tempFolder;
    const QByteArray systemTemp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        if (systemTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", systemTemp);
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0700);
    });
    if (tempFolderSize > 0) {
        tempFolder = std::make_unique<FullFileSystem>(tempFolderSize);
        if (!tempFolder->mounted())
            QSKIP(qPrintable(tempFolder->why()));
        if (filled)
            QVERIFY(tempFolder->fill());
        qputenv("TMPDIR", QFile::encodeName(tempFolder->path()));
    }
    const QString name = tmp.filePath(QStringLiteral("day.txt"));
    const QByteArray earlier = content(1000, 'e');
    QVERIFY(writeFile(name, earlier));
    QVERIFY(::link(qPrintable(name), qPrintable(tmp.filePath(QStringLiteral("second.txt")))) == 0);
    if (lockedFolder)
        QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 0555) == 0);
    std::unique_ptr<FilePermissionsHonoured> honoured;
    if (lockedFolder)
        honoured = std::make_unique<FilePermissionsHonoured>();
    QByteArray all;
    WholeFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QVERIFY(file.writesInPlace());
    bool refused = false;
    for (int i = 0; i < 300 && !refused; ++i) {
        const QByteArray piece = content(60000 + i, char(i));
        refused = file.write(piece) != qint64(piece.size());
        all += piece;
        if (i == 150)
            QCOMPARE(readAll(name), earlier); // nothing of it before the commit
    }
    const bool committed = file.commit();
    honoured.reset();
    if (lockedFolder) {
        QVERIFY(refused && !committed);
        QVERIFY2(file.failure().reason.contains(QStringLiteral("more than can be held in memory"))
                     && file.failure().reason.contains(QDir::toNativeSeparators(tempFolder->path()))
                     && file.failure().reason.endsWith(QStringLiteral("the file was left as it was")),
                 qPrintable(file.failure().reason));
        QCOMPARE(readAll(name), earlier);
    } else {
        QVERIFY2(!refused && committed, qPrintable(file.failure().reason));
        QVERIFY(all.size() > 16 * 1024 * 1024);
        QCOMPARE(readAll(name), all);
        QCOMPARE(readAll(tmp.filePath(QStringLiteral("second.txt"))), readAll(name));
    }
    QCOMPARE(filesIn(tmp.path()), (QStringList{"day.txt", "second.txt"}));
    if (tempFolder)
        QCOMPARE(filesIn(tempFolder->path()), QStringList());
}


void TestReplacedFiles::aCutWriteIsPutBackOnlyOverWhatItLeft_data()
{
    QTest::addColumn<QString>("change");  // what another program did to the file after the kill
    QTest::addColumn<QString>("next");    // "start": the programs' start; "write": the next write of the file
    QTest::addColumn<bool>("relative");   // written by a name relative to the program's folder, started elsewhere
    QTest::addColumn<bool>("putBack");
    QTest::newRow("nothing changed since, the next start") << "none" << "start" << false << true;
    QTest::newRow("nothing changed, written by a relative name, the next start in another folder")
        << "none" << "start" << true << true;
    QTest::newRow("nothing changed, the file numbered anew (a stick plugged in again)") << "renumbered" << "start" << false
                                                                                       << true;
    QTest::newRow("emptied, as a putting back cut short leaves it") << "emptied" << "start" << false << true;
    QTest::newRow("restored from a backup over it, the next start") << "restored" << "start" << false << false;
    QTest::newRow("restored from a backup over it, the next write of the file") << "restored" << "write" << false << false;
    QTest::newRow("ten of its bytes changed by another program") << "edited" << "start" << false << false;
    QTest::newRow("grown by another program") << "grown" << "start" << false << false;
    QTest::newRow("deleted and made again under its name") << "made again" << "start" << false << false;
}

// A program killed while it wrote a file in place left a copy of the earlier bytes. The next start
// (or the next write of the file) puts it back over what that write left, whatever folder it
// starts in and whatever number the file has since; never over bytes another program wrote since:
// those stay, the copy goes, and the start says so.
void TestReplacedFiles::aCutWriteIsPutBackOnlyOverWhatItLeft()
{
    QFETCH(QString, change);
    QFETCH(QString, next);
    QFETCH(bool, relative);
    QFETCH(bool, putBack);
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    const QString name = tmp.filePath(QStringLiteral("report.txt"));
    const QString second = tmp.filePath(QStringLiteral("second.txt"));
    const QByteArray earlier = content(3 * 1024 * 1024 + 17, 'e');
    const QByteArray bytes = content(5 * 1024 * 1024, 'n');
    QVERIFY(writeFile(name, earlier));
    QVERIFY(::link(qPrintable(name), qPrintable(second)) == 0);
    QVERIFY(killedMidWrite(relative ? QStringLiteral("report.txt") : name, bytes, 2 * 1024 * 1024,
                           relative ? tmp.path() : QString()));
    const QByteArray cut = readAll(name);
    QCOMPARE(cut.left(2 * 1024 * 1024), bytes.left(2 * 1024 * 1024));
    QCOMPARE(cut.mid(3 * 1024 * 1024), earlier.mid(3 * 1024 * 1024)); // killed in the middle, as meant
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files).size(), 1);
    const QByteArray theirs = content(123457, 't');
    if (change == "renumbered") {
        QVERIFY(writeFile(name + QStringLiteral(".new"), cut));
        QVERIFY(::rename(qPrintable(name + QStringLiteral(".new")), qPrintable(name)) == 0);
    } else if (change == "emptied") {
        QVERIFY(::truncate(qPrintable(name), 0) == 0);
    } else if (change == "restored") {
        QVERIFY(writeFile(name, theirs)); // opened, cut and written: the same file
    } else if (change == "edited") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(3 * 1024 * 1024 + 5) && file.write("0123456789") == 10);
    } else if (change == "grown") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::Append) && file.write(theirs) == theirs.size());
    } else if (change == "made again") {
        QVERIFY(QFile::remove(name) && QFile::remove(second));
        QVERIFY(writeFile(name, theirs));
    }
    const QByteArray left = readAll(name);
    const QByteArray again = content(2000, 'a');
    QStringList notBack;
    QStringList back;
    if (next == "start") {
        const QString started = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        back = putBackCutShortFiles(&notBack);
        QVERIFY(QDir::setCurrent(started));
    } else {
        WholeFile file(name);
        QVERIFY2(file.open(), qPrintable(file.failure().reason));
        QCOMPARE(readAll(name), left); // nothing put back over it
        QVERIFY(file.write(again) == again.size());
        QVERIFY2(file.commit(), qPrintable(file.failure().reason));
    }
    if (putBack) {
        QCOMPARE(back, QStringList{name});
        QVERIFY2(notBack.isEmpty(), qPrintable(notBack.join('\n')));
        QCOMPARE(readAll(name), earlier);
        if (change != "renumbered")
            QCOMPARE(readAll(second), earlier);
    } else if (next == "start") {
        QCOMPARE(back, QStringList());
        QCOMPARE(readAll(name), left);
        QCOMPARE(notBack.size(), 1);
        QVERIFY2(notBack.first().contains(name) && notBack.first().contains("has since been changed by another program")
                     && notBack.first().contains("were not put back"),
                 qPrintable(notBack.first()));
    } else {
        QCOMPARE(readAll(name), again);
    }
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files), QStringList());
}

void TestReplacedFiles::aWriterIsKnownByItsLockNotItsNumber_data()
{
    QTest::addColumn<bool>("atWork"); // the writer still writes; else it was killed, its number given since to another
    QTest::newRow("killed, its number since another program's") << false;
    QTest::newRow("still at work") << true;
}

// A copy is put back once its writer is gone, whatever process has its number since (after a
// restart of the machine numbers begin again), and never while its writer still writes.
void TestReplacedFiles::aWriterIsKnownByItsLockNotItsNumber()
{
    QFETCH(bool, atWork);
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("report.txt"));
    const QByteArray earlier = content(3 * 1024 * 1024 + 17, 'e');
    const QByteArray bytes = content(5 * 1024 * 1024, 'n');
    QVERIFY(writeFile(name, earlier));
    QVERIFY(::link(qPrintable(name), qPrintable(tmp.filePath(QStringLiteral("second.txt")))) == 0);
    if (!atWork) {
        // Another program, alive, with the number the killed writer had.
        const pid_t other = ::fork();
        QVERIFY(other >= 0);
        if (other == 0) {
            ::pause();
            ::_exit(0);
        }
        const auto end = qScopeGuard([other] {
            ::kill(other, SIGKILL);
            ::waitpid(other, nullptr, 0);
        });
        QVERIFY(killedMidWrite(name, bytes, 2 * 1024 * 1024, QString(), quint32(other)));
        QCOMPARE(readAll(name).left(2 * 1024 * 1024), bytes.left(2 * 1024 * 1024));
        QStringList notBack;
        QCOMPARE(putBackCutShortFiles(&notBack), QStringList{name});
        QVERIFY2(notBack.isEmpty(), qPrintable(notBack.join('\n')));
        QCOMPARE(readAll(name), earlier);
        QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files), QStringList());
        return;
    }
    // A writer that stops in the middle of its write until it is told to go on.
    int go[2];
    QVERIFY(::pipe(go) == 0);
    static int g_go = -1;
    g_go = go[0];
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(go[1]);
        wholefile_testing::setWhileWritingInPlace([](qint64 written) {
            char c = 0;
            if (written == 2 * 1024 * 1024)
                (void)::read(g_go, &c, 1);
        });
        ::_exit(writeFileWhole(name, bytes) ? 0 : 1);
    }
    ::close(go[0]);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(name).left(2 * 1024 * 1024) == bytes.left(2 * 1024 * 1024), 60000);
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files).size(), 1);
    // Another program starts meanwhile.
    QStringList notBack;
    QCOMPARE(putBackCutShortFiles(&notBack), QStringList());
    QVERIFY2(notBack.isEmpty(), qPrintable(notBack.join('\n')));
    QCOMPARE(readAll(name).left(2 * 1024 * 1024), bytes.left(2 * 1024 * 1024));
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files).size(), 1);
    QVERIFY(::write(go[1], "g", 1) == 1);
    ::close(go[1]);
    int status = 0;
    QVERIFY(::waitpid(child, &status, 0) == child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(readAll(name), bytes);
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files), QStringList());
}

void TestReplacedFiles::theFolderOfHeldFilesIsInTheUsersOwnHome_data()
{
    QTest::addColumn<QString>("state"); // XDG_STATE_HOME; "-": not set
    QTest::addColumn<QString>("home");  // HOME; "-": not set
    QTest::addColumn<QString>("folder"); // "<user>": the home the system's list of users gives; empty: none
    QTest::newRow("the state folder the user set") << "/srv/state" << "/home/ann" << "/srv/state/morvane/held";
    QTest::newRow("no state folder set") << "-" << "/home/ann" << "/home/ann/.local/state/morvane/held";
    QTest::newRow("a state folder not whole") << "state" << "/home/ann" << "/home/ann/.local/state/morvane/held";
    QTest::newRow("no home set (a program a service starts)") << "-" << "-" << "<user>/.local/state/morvane/held";
    QTest::newRow("a home of /") << "-" << "/" << "";
}

// The copies go to the user's own folder, never to one in the system's root that a program run as
// root without a home would make; with no home at all they are kept beside their files, and a
// write in place still keeps the earlier bytes and leaves nothing behind.
void TestReplacedFiles::theFolderOfHeldFilesIsInTheUsersOwnHome()
{
    QFETCH(QString, state);
    QFETCH(QString, home);
    QFETCH(QString, folder);
    const QByteArray stateWas = qgetenv("XDG_STATE_HOME");
    const QByteArray homeWas = qgetenv("HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_STATE_HOME", stateWas);
        if (homeWas.isNull())
            qunsetenv("HOME");
        else
            qputenv("HOME", homeWas);
    });
    const auto set = [](const char *variable, const QString &value) {
        if (value == "-")
            qunsetenv(variable);
        else
            qputenv(variable, QFile::encodeName(value));
    };
    set("XDG_STATE_HOME", state);
    set("HOME", home);
    if (folder.startsWith("<user>")) {
        const struct passwd *user = ::getpwuid(::geteuid());
        if (!user || !user->pw_dir || QByteArray(user->pw_dir) == "/")
            QSKIP("this user has no home in the system's list of users");
        folder.replace("<user>", QFile::decodeName(user->pw_dir));
    }
    QCOMPARE(heldFilesFolder(), folder);
    if (!folder.isEmpty())
        return;
    // No folder of held files: a write in place keeps the earlier bytes beside the file.
    const bool rootHadOne = QFileInfo::exists(QStringLiteral("/.local"));
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("x.prm"));
    QVERIFY(writeFile(name, content(3072, 'e')));
    QVERIFY(::link(qPrintable(name), qPrintable(tmp.filePath(QStringLiteral("second.prm")))) == 0);
    FileWriteFailure failure;
    QVERIFY2(writeFileWhole(name, content(5000, 'n'), &failure), qPrintable(failure.reason));
    QCOMPARE(readAll(tmp.filePath(QStringLiteral("second.prm"))), content(5000, 'n'));
    QCOMPARE(filesIn(tmp.path()), (QStringList{"second.prm", "x.prm"}));
    QCOMPARE(QFileInfo::exists(QStringLiteral("/.local")), rootHadOne);
}

void TestReplacedFiles::whatIsSaidWrittenIsOnAStickPulledAtOnce_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("how"); // "new": a new whole file; "over": a whole file over an earlier one; "recording"
    for (const char *disk : {"FUSE FAT", "FUSE exFAT"}) {
        QTest::addRow("%s, a new file", disk) << disk << "new";
        QTest::addRow("%s, a file over an earlier one", disk) << disk << "over";
        QTest::addRow("%s, a recording", disk) << disk << "recording";
    }
}

// A stick pulled as soon as a file is said to be written holds it, whole, under its name: what
// its driver wrote for it does not wait in the system's cache of the stick.
void TestReplacedFiles::whatIsSaidWrittenIsOnAStickPulledAtOnce()
{
    QFETCH(QString, disk);
    QFETCH(QString, how);
    Disk d(disk);
    if (!d.ready())
        QSKIP(qPrintable(d.why));
    const QString folder = d.path() + QStringLiteral("/data");
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/run.bin");
    if (how == "over") {
        QVERIFY(writeFile(name, content(3000, 'e')));
        ::sync(); // the earlier file is on the stick
    }
    const QByteArray bytes = content(300 * 1000 + 17, 'n');
    FileWriteFailure failure;
    QVERIFY2(writeAs(how == "recording" ? "growing" : "whole", name, bytes, &failure, 1000),
             qPrintable(failure.reason));
    const std::unique_ptr<MadeDisk> pulled = d.made->pulledNow();
    if (!pulled->mounted())
        QSKIP(qPrintable(pulled->why()));
    QCOMPARE(filesIn(pulled->filePath(QStringLiteral("data"))), QStringList{"run.bin"});
    QCOMPARE(readAll(pulled->filePath(QStringLiteral("data/run.bin"))), bytes);
}

void TestReplacedFiles::aWriteCutBeforeItsLengthIsSetIsPutBack_data()
{
    QTest::addColumn<qint64>("earlierSize");
    QTest::addColumn<qint64>("newSize");
    QTest::addColumn<QString>("cut");    // "write": killed after the last new byte, before the earlier tail is cut;
                                          // "putting back": the earlier bytes written back, the new tail not yet cut
    QTest::addColumn<qint64>("editAt");  // another program then changes one byte there (-1: none)
    QTest::addColumn<bool>("putBack");
    // Lengths off a page's edge, so that one page holds the end of one and the rest of the other.
    QTest::newRow("shorter new bytes, killed before the tail is cut") << qint64(3 * 1024 * 1024 + 1000)
                                                                      << qint64(1024 * 1024 + 4097) << "write" << qint64(-1)
                                                                      << true;
    QTest::newRow("shorter new bytes, on a page's edge") << qint64(3 * 1024 * 1024 + 1000) << qint64(1024 * 1024 + 4096)
                                                         << "write" << qint64(-1) << true;
    QTest::newRow("shorter new bytes, cut, and a byte of the earlier tail changed since")
        << qint64(3 * 1024 * 1024 + 1000) << qint64(1024 * 1024 + 4097) << "write" << qint64(1024 * 1024 + 4200) << false;
    QTest::newRow("shorter new bytes, cut, and a byte of the torn page's new part changed since")
        << qint64(3 * 1024 * 1024 + 1000) << qint64(1024 * 1024 + 4097) << "write" << qint64(1024 * 1024 + 4096) << false;
    QTest::newRow("longer new bytes, a putting back cut before the new tail is cut")
        << qint64(1024 * 1024 + 4097) << qint64(3 * 1024 * 1024 + 1000) << "putting back" << qint64(-1) << true;
    QTest::newRow("longer new bytes, a putting back cut, and a byte of its earlier part changed since")
        << qint64(1024 * 1024 + 4097) << qint64(3 * 1024 * 1024 + 1000) << "putting back" << qint64(1024 * 1024 + 4096)
        << false;
}

// A write in place over a longer file ends with the file cut to the new length; a program killed
// between its last byte and that cut (the disk's sync before it can take seconds) leaves a page
// holding the end of the new bytes and the rest of the earlier ones. Putting back cut the same way
// leaves the earlier bytes' end and the rest of the new ones. Both are what a cut write leaves:
// the next start puts the earlier file back; a byte changed since by another program keeps it.
void TestReplacedFiles::aWriteCutBeforeItsLengthIsSetIsPutBack()
{
    QFETCH(qint64, earlierSize);
    QFETCH(qint64, newSize);
    QFETCH(QString, cut);
    QFETCH(qint64, editAt);
    QFETCH(bool, putBack);
    QTemporaryDir tmp;
    const QString name = tmp.filePath(QStringLiteral("report.txt"));
    const QString second = tmp.filePath(QStringLiteral("second.txt"));
    const QByteArray earlier = content(earlierSize, 'e');
    const QByteArray bytes = content(newSize, 'n');
    QVERIFY(writeFile(name, earlier));
    QVERIFY(::link(qPrintable(name), qPrintable(second)) == 0);
    QVERIFY(killedMidWrite(name, bytes, newSize));
    QByteArray left = bytes + earlier.mid(newSize);
    QCOMPARE(readAll(name), left); // every new byte written, the length not yet set
    if (cut == "putting back") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.write(earlier) == earlier.size());
        left = earlier + bytes.mid(earlierSize);
    }
    if (editAt >= 0) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(editAt) && file.write("#") == 1);
        left[editAt] = '#';
    }
    QCOMPARE(readAll(name), left);
    QStringList notBack;
    const QStringList back = putBackCutShortFiles(&notBack);
    if (putBack) {
        QCOMPARE(back, QStringList{name});
        QVERIFY2(notBack.isEmpty(), qPrintable(notBack.join('\n')));
        QCOMPARE(readAll(name), earlier);
        QCOMPARE(readAll(second), earlier);
    } else {
        QCOMPARE(back, QStringList());
        QCOMPARE(notBack.size(), 1);
        QCOMPARE(readAll(name), left);
    }
    QCOMPARE(QDir(heldFilesFolder()).entryList(QDir::Files), QStringList());
}

void TestReplacedFiles::aCopyNotYetWholeGoesOnceItsWriterIsGone_data()
{
    QTest::addColumn<bool>("atWork"); // its writer holds its lock; else it was killed, its number another's since
    QTest::addColumn<bool>("stays");
    QTest::newRow("its writer killed, its number since another program's") << false << false;
    QTest::newRow("its writer still at work") << true << true;
}

// A program killed while it made a copy of earlier bytes (before their file was touched) leaves
// the copy not yet whole: the next start removes it once its writer is gone, known by its lock,
// whatever process has the number in its name since.
void TestReplacedFiles::aCopyNotYetWholeGoesOnceItsWriterIsGone()
{
    QFETCH(bool, atWork);
    QFETCH(bool, stays);
    QVERIFY(QDir().mkpath(heldFilesFolder()));
    // Named with a process number alive now: this test's parent's.
    const QString part = heldFilesFolder() + QStringLiteral("/803-2a41-%1.held.part").arg(::getppid());
    QVERIFY(writeFile(part, content(5000, 'h')));
    int writer = -1;
    if (atWork) {
        writer = ::open(qPrintable(part), O_RDONLY | O_CLOEXEC);
        QVERIFY(writer >= 0 && ::flock(writer, LOCK_EX | LOCK_NB) == 0);
    }
    QStringList notBack;
    QCOMPARE(putBackCutShortFiles(&notBack), QStringList());
    QVERIFY2(notBack.isEmpty(), qPrintable(notBack.join('\n')));
    QCOMPARE(QFileInfo::exists(part), stays);
    if (writer >= 0)
        ::close(writer);
    QFile::remove(part);
}

QTEST_GUILESS_MAIN(TestReplacedFiles)
#include "tst_link_replacedfiles.moc"
