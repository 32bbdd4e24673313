// A file replaced keeps what it was besides its bytes: its mode, owner, group and second names;
// where a rename cannot keep them the file is written in place, and only when its new bytes fit.

#include "kernel/link/wholefile.h"

#include "support/earlierfiles.h"
#include "support/filebytes.h"
#include "support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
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

FullFileSystem *g_filling = nullptr;
void fillTheDisk()
{
    if (g_filling)
        g_filling->fill();
}

} // namespace

class TestReplacedFiles : public QObject
{
    Q_OBJECT
private slots:
    void aReplacedFileKeepsWhatItWas_data();
    void aReplacedFileKeepsWhatItWas();
    void aFileWrittenInPlaceNeedsRoomForItsNewBytes_data();
    void aFileWrittenInPlaceNeedsRoomForItsNewBytes();
    void aWriteInPlaceThatFailsSaysWhatItLeft_data();
    void aWriteInPlaceThatFailsSaysWhatItLeft();
    void everyLegalNameIsWrittenAndReplaced_data();
    void everyLegalNameIsWrittenAndReplaced();
    void reasonsSayWhatTheUserCanDo();
    void aLargeFileWrittenInPlaceIsWholeThroughAndThrough_data();
    void aLargeFileWrittenInPlaceIsWholeThroughAndThrough();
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

void TestReplacedFiles::aWriteInPlaceThatFailsSaysWhatItLeft_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("whole file") << "whole";
    QTest::newRow("growing file") << "growing";
}

// A disk that fills up after the room was found (another program writing): the write in place
// fails, the file holds what reached it (a whole file: the first bytes; a growing one: whole
// records), and the reason says so.
void TestReplacedFiles::aWriteInPlaceThatFailsSaysWhatItLeft()
{
    QFETCH(QString, how);
    FullFileSystem fs(64 * 1024);
    if (!fs.mounted())
        QSKIP(qPrintable(fs.why()));
    const QString name = fs.filePath(QStringLiteral("x.bin"));
    QVERIFY(writeFile(name, content(100, 'e')));
    QVERIFY(::link(qPrintable(name), qPrintable(fs.filePath(QStringLiteral("second.bin")))) == 0);
    const QByteArray bytes = content(34 * 600, 'n');
    g_filling = &fs;
    wholefile_testing::setBeforeWriteInPlace(&fillTheDisk);
    FileWriteFailure failure;
    bool written = true;
    if (how == "whole") {
        written = writeFileWhole(name, bytes, &failure);
    } else {
        GrowingFile file;
        QList<qint64> ends;
        for (qint64 end = 34; end <= bytes.size(); end += 34)
            ends.append(end);
        written = file.open(name, &failure) && file.append(bytes.constData(), bytes.size(), ends, &failure)
            && file.put(&failure);
        QVERIFY(file.earlierChanged());
    }
    wholefile_testing::setBeforeWriteInPlace(nullptr);
    g_filling = nullptr;
    QVERIFY(!written);
    const QByteArray left = readAll(name);
    QVERIFY(left.size() < bytes.size());
    QCOMPARE(left, bytes.left(left.size()));
    if (how == "growing")
        QCOMPARE(left.size() % 34, 0);
    QVERIFY2(failure.reason.contains("No space left on device")
                 && failure.reason.contains(QStringLiteral("it was written in place and holds only the first %1 of its %2 new bytes")
                                                .arg(left.size())
                                                .arg(bytes.size())),
             qPrintable(failure.reason));
    QCOMPARE(filesIn(fs.path()), (QStringList{"second.bin", "x.bin"}));
}

void TestReplacedFiles::everyLegalNameIsWrittenAndReplaced_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("bytes");    // of the name
    QTest::addColumn<bool>("cyrillic");
    for (const char *how : {"whole", "growing"}) {
        for (int n = 249; n <= 255; ++n) {
            QTest::addRow("%s, %d bytes", how, n) << QString::fromLatin1(how) << n << false;
            QTest::addRow("%s, %d bytes, Cyrillic", how, n) << QString::fromLatin1(how) << n << true;
        }
    }
}

// Names up to the file system's limit are written, and replaced, however long the name beside
// them would be; a name one byte over the limit is refused with the system's reason.
void TestReplacedFiles::everyLegalNameIsWrittenAndReplaced()
{
    QFETCH(QString, how);
    QFETCH(int, bytes);
    QFETCH(bool, cyrillic);
    QTemporaryDir tmp;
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
    const QString name = tmp.filePath(stem + QStringLiteral(".bin"));
    QCOMPARE(QFile::encodeName(QFileInfo(name).fileName()).size(), qsizetype(bytes));
    FileWriteFailure failure;
    QVERIFY2(writeAs(how, name, content(500, 'a'), &failure), qPrintable(failure.reason));
    QVERIFY2(writeAs(how, name, content(700, 'b'), &failure), qPrintable(failure.reason));
    QCOMPARE(readAll(name), content(700, 'b'));
    QCOMPARE(filesIn(tmp.path()), QStringList{QFileInfo(name).fileName()});
    if (bytes == 255) {
        QVERIFY(!writeAs(how, name + QLatin1Char('x'), content(10, 'c'), &failure));
        QVERIFY2(failure.reason.contains("File name too long"), qPrintable(failure.reason));
        QCOMPARE(filesIn(tmp.path()), QStringList{QFileInfo(name).fileName()});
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

void TestReplacedFiles::aLargeFileWrittenInPlaceIsWholeThroughAndThrough_data()
{
    QTest::addColumn<qint64>("tempFolderSize"); // 0: the system's; else a small file system of that size
    QTest::addColumn<bool>("filled");
    QTest::newRow("the system's temporary folder") << qint64(0) << false;
    QTest::newRow("a full temporary folder") << qint64(64 * 1024) << true;
    QTest::newRow("a temporary folder that fills up") << qint64(17 * 1024 * 1024) << false;
}

// A file written in place holds its new bytes until they are known to fit; a large one (a day's
// report) holds them in a temporary file rather than in memory, and comes out whole, in order.
// A temporary folder that is full, or fills up, keeps no file from being written: the bytes wait
// in memory instead.
void TestReplacedFiles::aLargeFileWrittenInPlaceIsWholeThroughAndThrough()
{
    QFETCH(qint64, tempFolderSize);
    QFETCH(bool, filled);
    QTemporaryDir tmp;
    std::unique_ptr<FullFileSystem> tempFolder;
    const QByteArray systemTemp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        if (systemTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", systemTemp);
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
    QVERIFY(writeFile(name, content(1000, 'e')));
    QVERIFY(::link(qPrintable(name), qPrintable(tmp.filePath(QStringLiteral("second.txt")))) == 0);
    QByteArray all;
    WholeFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QVERIFY(file.writesInPlace());
    for (int i = 0; i < 300; ++i) {
        const QByteArray piece = content(60000 + i, char(i));
        QCOMPARE(file.write(piece), qint64(piece.size()));
        all += piece;
        if (i == 150)
            QCOMPARE(readAll(name), content(1000, 'e')); // nothing of it before the commit
    }
    QVERIFY2(file.commit(), qPrintable(file.failure().reason));
    QVERIFY(all.size() > 16 * 1024 * 1024);
    QCOMPARE(readAll(name), all);
    QCOMPARE(readAll(tmp.filePath(QStringLiteral("second.txt"))), all);
    QCOMPARE(filesIn(tmp.path()), (QStringList{"day.txt", "second.txt"}));
    if (tempFolder)
        QCOMPARE(filesIn(tempFolder->path()), QStringList());
}

QTEST_GUILESS_MAIN(TestReplacedFiles)
#include "tst_link_replacedfiles.moc"
