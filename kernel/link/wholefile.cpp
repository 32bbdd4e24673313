#include "kernel/link/wholefile.h"

#include "kernel/link/diskroom.h"
#include "kernel/link/earlierbytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

void (*g_beforeWriteInPlace)() = nullptr;
int (*g_beforeSync)(const QString &) = nullptr;
void (*g_madeBeside)(const QString &) = nullptr;
void (*g_whileWritingInPlace)(qint64) = nullptr;

// A reason with no system error in it: what stands in the way is said in words alone.
constexpr int NoSystemError = -1;

// The kind every FUSE disk reports (statfs).
constexpr unsigned long FuseMagic = 0x65735546;

QString tr(const char *text)
{
    return QCoreApplication::translate("FileWrite", text);
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The file a name stands for: a symbolic link is written through, into the file it points to.
// A link to a file not there yet, directly or through other links, names the file the last link
// points to; the links stay links.
QString targetOf(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isSymLink())
        return fileName;
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    QString path = info.absoluteFilePath();
    constexpr int kMaxLinks = 40; // as the system follows them
    for (int i = 0; i < kMaxLinks; ++i) {
        const QFileInfo link(path);
        if (!link.isSymLink())
            break;
        path = link.symLinkTarget();
    }
    return path;
}

// A name that stands for something other than a file or a folder: a device, a pipe, a socket.
bool isSpecial(const QString &target)
{
    const QFileInfo info(target);
    return info.exists() && !info.isFile() && !info.isDir();
}

// Opens the device or pipe `target` stands for, for writing. A pipe no program reads from is
// refused at once (ENXIO, *detail saying so) rather than waited on: the window would hang until
// a reader came. The descriptor, or -1 with *error set.
int openDevice(const QString &target, int flags, int *error, QString *detail)
{
    const int fd = ::open(encoded(target).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0) {
        *error = errno;
        if (errno == ENXIO) {
            struct stat info {};
            if (::stat(encoded(target).constData(), &info) == 0 && S_ISFIFO(info.st_mode))
                *detail = tr("no program reads from the pipe");
        }
        return -1;
    }
    // Written as a file is: a write waits for the reader rather than falling short.
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

QString folderOf(const QString &target)
{
    return QFileInfo(target).absolutePath();
}

// A sticky folder (1777) lets only a file's owner (or the folder's) rename or remove it.
QString stickyObstacle(const QString &target)
{
    struct stat file {};
    struct stat folder {};
    const QString dir = folderOf(target);
    if (::stat(encoded(target).constData(), &file) != 0 || ::stat(encoded(dir).constData(), &folder) != 0)
        return {};
    if (!(folder.st_mode & S_ISVTX) || file.st_uid == ::geteuid() || folder.st_uid == ::geteuid())
        return {};
    return tr("the folder %1 is shared (sticky) and the file belongs to another user, who alone can replace it")
        .arg(QDir::toNativeSeparators(dir));
}

// What can be seen to stand in the way of writing `fileName`, with the system's error code for
// it; empty when nothing is seen. A missing folder counts only when `missingFolder` is set.
QString seenObstacle(const QString &fileName, bool missingFolder, int *code)
{
    const QFileInfo info(targetOf(fileName));
    if (info.isDir()) {
        *code = EISDIR;
        return tr("a folder of that name is in the way");
    }
    const QString folder = info.absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir()) {
        if (!missingFolder)
            return {};
        *code = ENOENT;
        return tr("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder));
    }
    if (info.exists()) {
        // A writable file is written beside its name or, where that cannot be, in place.
        if (info.isWritable())
            return {};
        *code = EACCES;
        return tr("the file is read-only");
    }
    // A new file: the folder must take it.
    if (!folderInfo.isWritable()) {
        *code = EACCES;
        return tr("the folder %1 is read-only").arg(QDir::toNativeSeparators(folder));
    }
    return {};
}

// The reason for an error met while writing `fileName`: what can be seen, else the system's
// words with what explains them.
QString reasonFor(const QString &fileName, int error, const QString &detail = QString())
{
    int code = 0;
    const QString seen = seenObstacle(fileName, true, &code);
    if (!seen.isEmpty())
        return qt_error_string(code) + QStringLiteral(": ") + seen;
    if (error == NoSystemError)
        return detail;
    const QString text = qt_error_string(error != 0 ? error : EIO);
    if (error == EPERM || error == EACCES) {
        const QString sticky = stickyObstacle(targetOf(fileName));
        if (!sticky.isEmpty())
            return text + QStringLiteral(": ") + sticky;
    }
    if (detail.isEmpty() && (error == EPERM || error == EACCES || error == EIO)) {
        // Some drivers (FAT through FUSE) say a full disk so.
        struct statvfs disk {};
        const QString folder = folderOf(targetOf(fileName));
        if (::statvfs(encoded(folder).constData(), &disk) == 0 && disk.f_blocks > 0 && disk.f_bavail == 0)
            return text + QStringLiteral(": ") + tr("the disk holding %1 has no room left").arg(QDir::toNativeSeparators(folder));
    }
    return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
}

// Writes all of `size` bytes to `fd`, as many calls as it takes. The bytes written; *error is
// the system's error when that is fewer.
qint64 writeAll(int fd, const char *bytes, qint64 size, int *error)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    return done;
}

qint64 writeAll(QIODevice &device, const char *bytes, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = device.write(bytes + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

QString errorOf(const QFileDevice &file)
{
    return file.error() != QFileDevice::NoError ? file.errorString() : QString();
}

// A sync a file system cannot do is no failure.
bool syncFailed(int fd, const QString &path, int *error)
{
    if (fd < 0)
        return false;
    if (g_beforeSync) {
        if (const int simulated = g_beforeSync(path); simulated != 0) {
            *error = simulated;
            return true;
        }
    }
    if (::fsync(fd) == 0)
        return false;
    if (errno == EINVAL || errno == ENOTSUP || errno == EROFS || errno == EBADF)
        return false;
    *error = errno;
    return true;
}

// The folder's entry of a file just named is on the storage too. A FUSE driver may say a file and
// its folder are synced while what it wrote for them waits in the system's cache of its device
// (FAT through FUSE): there everything written is sent to the disks, as unmounting would.
bool folderSyncFailed(const QString &target, int *error)
{
    const QString folder = folderOf(target);
    const int dir = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool failed = syncFailed(dir, folder, error);
    struct statfs disk {};
    if (!failed && ::fstatfs(dir, &disk) == 0 && (unsigned long)(disk.f_type) == FuseMagic)
        ::sync();
    ::close(dir);
    return failed;
}

// The name beside `target` for its n-th try: "<name>.part", "<name>.part2", ..., shortened so that
// it fits the file system's limit on a name, in bytes and in characters (the name's own characters
// are cut, never split), and by `shorter` characters more.
QString besideName(const QString &target, int n, int shorter = 0)
{
    const QString folder = QFileInfo(target).absolutePath();
    const QString suffix = n == 1 ? QStringLiteral(".part") : QStringLiteral(".part") + QString::number(n);
    return folder + QLatin1Char('/') + diskroom::fittedName(folder, QString(), QFileInfo(target).fileName(), suffix, shorter);
}

// A new file beside `target`, under a name no file has (a user's own "<name>.part" is never
// touched). Its descriptor and *name, or -1 with *error set (and *name untouched). When it is to
// take an earlier file's place it is made readable by this user alone until it is given that
// file's mode, so a private file's new bytes are never open to others, not even for a moment.
int createBeside(const QString &target, QString *name, int *error, bool replacing, bool readable = false)
{
    constexpr int kMaxTries = 1000;
    constexpr int kShorterStep = 16; // characters, for a disk that refuses a name it says it takes
    int shorter = 0;
    for (int n = 1; n <= kMaxTries; ++n) {
        const QString tried = besideName(target, n, shorter);
        const int fd = ::open(encoded(tried).constData(), (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC,
                              replacing ? 0600 : 0666);
        if (fd >= 0) {
            *name = tried;
            if (g_madeBeside)
                g_madeBeside(tried);
            return fd;
        }
        if (errno == ENAMETOOLONG && QFileInfo(tried).fileName().size() > kShorterStep + 8) {
            shorter += kShorterStep;
            --n;
            continue;
        }
        if (errno != EEXIST) {
            *error = errno;
            return -1;
        }
    }
    *error = EEXIST;
    return -1;
}

// Something a rename would not carry over: an access list or another attribute of the file's
// own (the system's security labels are given to a new file by the system).
bool hasOwnAttributes(const QString &target)
{
    const QByteArray path = encoded(target);
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    if (size <= 0)
        return false;
    QByteArray names(size, '\0');
    const ssize_t got = ::listxattr(path.constData(), names.data(), size_t(names.size()));
    if (got <= 0)
        return false;
    for (const QByteArray &attribute : names.left(got).split('\0')) {
        if (!attribute.isEmpty() && !attribute.startsWith("security."))
            return true;
    }
    return false;
}

// Whether a new file put in place of `earlier` by a rename can keep what it is: no second name,
// no attribute of its own, a folder that takes a new file and lets this user rename over it.
// (Whether the new file can take its owner, group and mode is tried on it: giveAttributes.)
bool renameCanKeep(const struct stat &earlier, const QString &target)
{
    if (earlier.st_nlink > 1 || hasOwnAttributes(target))
        return false;
    const QString dir = folderOf(target);
    if (::access(encoded(dir).constData(), W_OK | X_OK) != 0)
        return false;
    return stickyObstacle(target).isEmpty();
}

// Opens an earlier file to be written in place: for reading too where it can be read, so that
// its earlier bytes can be kept (a file this user may only write cannot be, and is refused then).
int openInPlace(const QByteArray &target)
{
    const int fd = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::open(target.constData(), O_WRONLY | O_CLOEXEC);
}

// Gives the new file `fd` the earlier file's owner, group and mode (setgid included); false when
// it does not end with all of them (an owner or group this user cannot give, a setgid bit the
// system drops for a group that is not the user's). On a disk that gives every file one owner and
// mode (FAT, exFAT) and refuses to change them, the new file has what the earlier one had: there
// is nothing to keep.
bool giveAttributes(int fd, const struct stat &earlier)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid) {
        const uid_t uid = now.st_uid == earlier.st_uid ? uid_t(-1) : earlier.st_uid;
        const gid_t gid = now.st_gid == earlier.st_gid ? gid_t(-1) : earlier.st_gid;
        (void)::fchown(fd, uid, gid); // what it gave is seen below
        if (::fstat(fd, &now) != 0)
            return false;
    }
    // After the owner: a change of owner clears the setgid bit.
    if ((now.st_mode & 07777) != (earlier.st_mode & 07777))
        (void)::fchmod(fd, earlier.st_mode & 07777);
    if (::fstat(fd, &now) != 0)
        return false;
    return now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid
        && (now.st_mode & 07777) == (earlier.st_mode & 07777);
}

// Reads up to `max` of the new bytes from `at` on into `into`: the bytes read, or -1 (or 0 before
// their end) with *error set.
using NewBytes = std::function<qint64(qint64 at, char *into, qint64 max, int *error)>;

// Writes `size` new bytes (from `next`) over the file open at `fd` (for reading and writing) from
// its start. The earlier bytes are kept first (EarlierBytes) and put back when the write fails,
// so that a failure leaves the file as it was; the write is refused before anything is touched
// where its room is seen to lack or its earlier bytes cannot be kept. True once the new bytes are
// on the disk; else *error and *detail say why and what the file holds, and *asItWas whether it
// holds its earlier bytes.
bool writeInPlace(int fd, const QString &target, qint64 size, const NewBytes &next, int *error, QString *detail,
                  bool *asItWas = nullptr)
{
    bool untouched = true;
    const auto leave = qScopeGuard([&] {
        if (asItWas)
            *asItWas = untouched;
    });
    if (const QString lack = diskroom::lackOfRoom(fd, size, error); !lack.isEmpty()) {
        *detail = lack + tr("; the file was left as it was");
        if (*error == 0)
            *error = NoSystemError;
        return false;
    }
    // What the new bytes are, page by page, is kept with the earlier ones: a copy is put back only
    // over what this write could have left.
    NewPageDigests newBytes;
    {
        QByteArray piece(qsizetype(qBound<qint64>(qint64(1), size, qint64(1024 * 1024))), Qt::Uninitialized);
        for (qint64 at = 0; at < size;) {
            const qint64 got = next(at, piece.data(), qMin<qint64>(piece.size(), size - at), error);
            if (got <= 0) {
                if (got == 0)
                    *error = EIO;
                *detail = tr("its new bytes could not be read back (%1); the file was left as it was")
                              .arg(qt_error_string(*error));
                *error = NoSystemError;
                return false;
            }
            newBytes.add(piece.constData(), got);
            at += got;
        }
    }
    EarlierBytes earlier;
    if (const QString why = earlier.hold(fd, target, newBytes); !why.isEmpty()) {
        *error = NoSystemError;
        *detail = tr("the file is to be written in place, and %1; it was left as it was").arg(why);
        return false;
    }
    if (g_beforeWriteInPlace)
        g_beforeWriteInPlace();
    untouched = false;
    qint64 written = 0;
    bool whole = true;
    QByteArray chunk(qsizetype(qBound<qint64>(qint64(1), size, qint64(1024 * 1024))), Qt::Uninitialized);
    while (whole && written < size) {
        const qint64 got = next(written, chunk.data(), qMin<qint64>(chunk.size(), size - written), error);
        if (got <= 0) {
            if (got == 0)
                *error = EIO;
            whole = false;
            break;
        }
        for (qint64 done = 0; done < got;) {
            const ssize_t n = ::pwrite(fd, chunk.constData() + done, size_t(got - done), off_t(written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *error = n < 0 ? errno : ENOSPC;
                whole = false;
                break;
            }
            done += n;
            written += n;
        }
        if (g_whileWritingInPlace)
            g_whileWritingInPlace(written);
    }
    // The earlier bytes beyond the new ones go only once the new ones are on the disk; a file of
    // the new length is not cut again (a disk may refuse that, and nothing would change).
    struct stat st {};
    if (whole && syncFailed(fd, target, error))
        whole = false;
    if (whole && ::fstat(fd, &st) == 0 && st.st_size > size) {
        if (::ftruncate(fd, size) != 0) {
            *error = errno;
            whole = false;
        } else if (syncFailed(fd, target, error)) {
            whole = false;
        }
    }
    if (whole) {
        earlier.release();
        return true;
    }
    const QString failed =
        tr("it was written in place and the write failed after %1 of its %2 new bytes").arg(written).arg(size);
    QString why;
    if (earlier.putBack(fd, &why)) {
        untouched = true;
        *detail = failed + tr("; its earlier bytes were put back, and the file is as it was");
    } else if (!earlier.keptIn().isEmpty()) {
        *detail = failed
            + tr("; its earlier bytes could not be put back (%1) and are kept in %2, from where they are put back "
                 "when the file is next written or the program next starts")
                  .arg(why, QDir::toNativeSeparators(earlier.keptIn()));
    } else {
        *detail = failed + tr("; its earlier bytes could not be put back (%1)").arg(why);
    }
    return false;
}

} // namespace

void failWritesPastTheFileSizeLimit()
{
    struct sigaction now {};
    if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

void wholefile_testing::setBeforeWriteInPlace(void (*hook)())
{
    g_beforeWriteInPlace = hook;
}

void wholefile_testing::setBeforeSync(int (*hook)(const QString &path))
{
    g_beforeSync = hook;
}

void wholefile_testing::setMadeBeside(void (*hook)(const QString &path))
{
    g_madeBeside = hook;
}

void wholefile_testing::setWhileWritingInPlace(void (*hook)(qint64 written))
{
    g_whileWritingInPlace = hook;
}

QString FileWriteFailure::nativeFileName() const
{
    return QDir::toNativeSeparators(fileName);
}

QString FileWriteFailure::text() const
{
    return tr("Cannot write %1 (%2).").arg(nativeFileName(), reason);
}

QString fileWriteReason(const QString &fileName, const QString &systemText)
{
    int code = 0;
    const QString seen = seenObstacle(fileName, true, &code);
    if (!seen.isEmpty())
        return qt_error_string(code) + QStringLiteral(": ") + seen;
    if (systemText.isEmpty())
        return qt_error_string(EIO);
    for (const int error : {EPERM, EACCES}) {
        if (systemText == qt_error_string(error))
            return reasonFor(fileName, error);
    }
    return systemText;
}

QString fileWriteObstacle(const QString &fileName)
{
    int code = 0;
    const QString seen = seenObstacle(fileName, false, &code);
    return seen.isEmpty() ? QString() : qt_error_string(code) + QStringLiteral(": ") + seen;
}

// ---- a whole file

WholeFile::WholeFile(const QString &fileName, QObject *parent)
    : QIODevice(parent)
    , m_name(fileName)
{
}

WholeFile::~WholeFile()
{
    cancel();
}

bool WholeFile::open(OpenMode mode)
{
    cancel();
    m_failure = {};
    m_size = 0;
    m_target = targetOf(m_name);
    const QByteArray target = encoded(m_target);
    if (isSpecial(m_target)) {
        m_way = Way::Device;
        int error = 0;
        QString detail;
        m_fd = openDevice(m_target, O_TRUNC, &error, &detail);
        if (m_fd < 0) {
            fail(error, detail);
            m_way = Way::None;
            return false;
        }
        return QIODevice::open(WriteOnly | (mode & Text));
    }
    int code = 0;
    if (!seenObstacle(m_name, true, &code).isEmpty()) {
        fail(code);
        return false;
    }
    if (QString why; !putBackCutShort(m_target, &why)) {
        fail(NoSystemError, why);
        return false;
    }
    struct stat earlier {};
    const bool hadEarlier = ::stat(target.constData(), &earlier) == 0;
    m_way = Way::InPlace;
    if (!hadEarlier || renameCanKeep(earlier, m_target)) {
        int error = 0;
        m_fd = createBeside(m_target, &m_besideName, &error, hadEarlier);
        if (m_fd < 0 && !hadEarlier) {
            fail(error);
            return false;
        }
        if (m_fd >= 0 && hadEarlier && !giveAttributes(m_fd, earlier)) {
            ::close(m_fd);
            ::unlink(encoded(m_besideName).constData());
            m_besideName.clear();
            m_fd = -1;
        }
        if (m_fd >= 0)
            m_way = Way::Beside;
    }
    if (m_way == Way::InPlace) {
        // Opened now, so that a file that cannot be written is said before anything is written;
        // nothing of it changes before commit(). Never created: an earlier file it stands for.
        // Read too, so that its earlier bytes can be kept until the new ones are on the disk.
        m_fd = openInPlace(target);
        if (m_fd < 0) {
            fail(errno);
            m_way = Way::None;
            return false;
        }
    }
    return QIODevice::open(WriteOnly | (mode & Text));
}

qint64 WholeFile::readData(char *, qint64)
{
    return -1;
}

// Small pieces are gathered before they go to the file: a file written in many of them (a
// converted day of records) costs a system call per chunk, not per piece. A chunk that does not
// go whole fails the write it is sent with, or the commit.
qint64 WholeFile::writeData(const char *data, qint64 size)
{
    if (m_failure.failed())
        return -1;
    if (m_pending.size() + size > PendingChunk && !sendPending())
        return -1;
    if (size >= PendingChunk) {
        m_pending = QByteArray::fromRawData(data, qsizetype(size));
        const bool sent = sendPending();
        m_pending = QByteArray();
        return sent ? size : -1;
    }
    m_pending.append(data, size);
    return size;
}

// Beside and to a device, the gathered bytes go to the file; in place they are held (in memory,
// then in a temporary file) until commit() knows they fit.
bool WholeFile::sendPending()
{
    if (m_failure.failed())
        return false;
    if (m_pending.isEmpty())
        return true;
    const qint64 size = m_pending.size();
    int error = 0;
    bool whole = true;
    if (m_way != Way::InPlace) {
        whole = writeAll(m_fd, m_pending.constData(), size, &error) == size;
    } else {
        whole = hold(m_pending.constData(), size, &error);
    }
    m_pending.resize(0); // the room stays for the next chunk
    if (!whole) {
        fail(error, m_way == Way::InPlace ? m_spillFailure + tr("; the file was left as it was") : QString());
        return false;
    }
    m_size += size;
    return true;
}

// In place, the new bytes wait in memory up to HeldInMemory, then in a file with no name: in the
// system's temporary folder or, where that takes no more (full, read-only, on a disk that fails),
// beside the file. Where neither takes them, more than HeldInMemory are refused: memory stays
// bounded whatever the folders take.
bool WholeFile::hold(const char *bytes, qint64 size, int *error)
{
    if (m_spill < 0 && m_size + size <= HeldInMemory) {
        m_held.append(bytes, qsizetype(size));
        return true;
    }
    if (m_spill >= 0 && writeAll(m_spill, bytes, size, error) == size)
        return true;
    // A place (first or next) for all of them: what is held so far moves there.
    QStringList tried;
    for (int place = m_spillPlace + 1; place < 2; ++place) {
        const QString folder = place == 0 ? QDir::tempPath() : QFileInfo(m_target).absolutePath();
        int made = -1;
        int madeError = 0;
        if (place == 0) {
            made = ::open(encoded(folder).constData(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
            if (made < 0 && errno != EISDIR && errno != EOPNOTSUPP) {
                madeError = errno;
            } else if (made < 0) {
                // A folder whose disk makes no file without a name: one made and unnamed at once.
                QByteArray name = encoded(folder + QStringLiteral("/held-XXXXXX"));
                made = ::mkostemp(name.data(), O_CLOEXEC);
                madeError = errno;
                if (made >= 0)
                    ::unlink(name.constData());
            }
        } else {
            QString name;
            made = createBeside(m_target, &name, &madeError, true, true);
            if (made >= 0)
                ::unlink(encoded(name).constData());
        }
        bool moved = made >= 0;
        if (moved && m_spill >= 0) {
            QByteArray chunk(1024 * 1024, Qt::Uninitialized);
            for (qint64 at = 0; moved && at < m_size;) {
                const ssize_t n = ::pread(m_spill, chunk.data(), size_t(qMin<qint64>(chunk.size(), m_size - at)), off_t(at));
                moved = n > 0 && writeAll(made, chunk.constData(), n, &madeError) == n;
                at += qMax<ssize_t>(n, 0);
            }
        } else if (moved) {
            moved = writeAll(made, m_held.constData(), m_held.size(), &madeError) == m_held.size();
        }
        moved = moved && writeAll(made, bytes, size, &madeError) == size;
        if (moved) {
            if (m_spill >= 0)
                ::close(m_spill);
            m_spill = made;
            m_spillPlace = place;
            m_held = QByteArray();
            return true;
        }
        if (made >= 0)
            ::close(made);
        tried.append(tr("%1 (%2)").arg(QDir::toNativeSeparators(folder), qt_error_string(madeError ? madeError : ENOSPC)));
        m_spillPlace = place;
    }
    *error = NoSystemError;
    m_spillFailure = tr("its %1 new bytes are more than can be held in memory (%2 bytes) until the file can be "
                        "written in place, and no folder took them: %3")
                         .arg(m_size + size)
                         .arg(HeldInMemory)
                         .arg(tried.join(QStringLiteral(", ")));
    return false;
}

void WholeFile::fail(int error, const QString &detail)
{
    if (!m_failure.failed())
        m_failure = {m_name, reasonFor(m_name, error, detail)};
}

void WholeFile::closeHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool WholeFile::commit()
{
    if (!isOpen())
        return false;
    sendPending();
    bool done = false;
    if (!m_failure.failed()) {
        switch (m_way) {
        case Way::Beside:
            done = commitBeside();
            break;
        case Way::InPlace:
            done = commitInPlace();
            break;
        case Way::Device:
            closeHandle();
            done = true;
            break;
        case Way::None:
            break;
        }
    }
    if (!done) {
        cancel();
        return false;
    }
    dropHeld();
    m_way = Way::None;
    QIODevice::close();
    return true;
}

bool WholeFile::commitBeside()
{
    int error = 0;
    if (syncFailed(m_fd, m_target, &error)) {
        fail(error);
        return false;
    }
    closeHandle();
    if (std::rename(encoded(m_besideName).constData(), encoded(m_target).constData()) != 0) {
        fail(errno);
        return false;
    }
    m_besideName.clear();
    folderSyncFailed(m_target, &error); // the bytes are whole under their name either way
    return true;
}

bool WholeFile::commitInPlace()
{
    int error = 0;
    QString detail;
    const NewBytes next = [this](qint64 at, char *into, qint64 max, int *readError) -> qint64 {
        if (m_spill < 0) {
            const qint64 n = qMin<qint64>(max, m_held.size() - at);
            std::memcpy(into, m_held.constData() + at, size_t(n));
            return n;
        }
        for (;;) {
            const ssize_t n = ::pread(m_spill, into, size_t(max), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                *readError = errno;
            return n;
        }
    };
    const bool whole = writeInPlace(m_fd, m_target, m_size, next, &error, &detail);
    closeHandle();
    if (!whole) {
        fail(error, detail);
        return false;
    }
    return true;
}

void WholeFile::dropHeld()
{
    m_held.clear();
    if (m_spill >= 0)
        ::close(m_spill);
    m_spill = -1;
    m_spillPlace = -1;
    m_spillFailure.clear();
}

void WholeFile::cancel()
{
    m_pending.clear();
    dropHeld();
    closeHandle();
    if (!m_besideName.isEmpty()) {
        ::unlink(encoded(m_besideName).constData());
        m_besideName.clear();
    }
    m_way = Way::None;
    if (isOpen())
        QIODevice::close();
}

bool writeFileWhole(const QString &fileName, const QByteArray &bytes, FileWriteFailure *failure)
{
    WholeFile file(fileName);
    if (file.open() && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (failure)
        *failure = file.failure();
    return false;
}

// ---- a file that grows

bool appendWhole(QFileDevice &file, const char *bytes, qint64 size, const QList<qint64> &recordEnds,
                 FileWriteFailure *failure, qsizetype *keptRecords)
{
    const qint64 before = file.pos();
    file.unsetError();
    const qint64 written = writeAll(file, bytes, size);
    if (written == size && file.flush() && file.error() == QFileDevice::NoError) {
        if (keptRecords)
            *keptRecords = recordEnds.isEmpty() ? 1 : recordEnds.size();
        return true;
    }
    const QString reason = fileWriteReason(file.fileName(), errorOf(file));
    qint64 whole = 0;
    qsizetype kept = 0;
    for (const qint64 end : recordEnds) {
        if (end > written)
            break;
        whole = end;
        ++kept;
    }
    file.resize(before + whole);
    file.seek(before + whole);
    file.unsetError();
    if (keptRecords)
        *keptRecords = kept;
    if (failure)
        *failure = {file.fileName(), reason};
    return false;
}

bool syncWritten(QFileDevice &file, const QString &name, FileWriteFailure *failure)
{
    int error = 0;
    if (!file.isOpen() || (!syncFailed(file.handle(), targetOf(name), &error) && !folderSyncFailed(targetOf(name), &error)))
        return true;
    if (failure)
        *failure = {name, reasonFor(name, error)};
    return false;
}

GrowingFile::~GrowingFile()
{
    if (m_put && !m_nameAtEnd)
        closeHandle();
    else
        drop();
}

void GrowingFile::closeHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FileWriteFailure GrowingFile::failed(int error, const QString &detail) const
{
    return {m_name, reasonFor(m_name, error, detail)};
}

bool GrowingFile::open(const QString &fileName, FileWriteFailure *failure)
{
    drop();
    m_name = fileName;
    m_target = targetOf(fileName);
    m_besideName.clear();
    m_inPlace = m_device = m_put = m_hadEarlier = m_changedInPlace = m_nameAtEnd = false;
    m_size = 0;
    m_held.clear();
    m_heldEnds.clear();
    const QByteArray target = encoded(m_target);
    const auto failWith = [&](int error) {
        if (failure)
            *failure = failed(error);
        return false;
    };
    if (isSpecial(m_target)) {
        m_device = true;
        int error = 0;
        QString detail;
        m_fd = openDevice(m_target, 0, &error, &detail);
        if (m_fd < 0 && failure)
            *failure = failed(error, detail);
        return m_fd >= 0;
    }
    int code = 0;
    if (!seenObstacle(fileName, true, &code).isEmpty())
        return failWith(code);
    if (QString why; !putBackCutShort(m_target, &why)) {
        if (failure)
            *failure = failed(NoSystemError, why);
        return false;
    }
    struct stat earlier {};
    m_hadEarlier = ::stat(target.constData(), &earlier) == 0;
    if (!m_hadEarlier || renameCanKeep(earlier, m_target)) {
        int error = 0;
        m_fd = createBeside(m_target, &m_besideName, &error, m_hadEarlier);
        if (m_fd < 0 && !m_hadEarlier)
            return failWith(error);
        if (m_fd >= 0 && (!m_hadEarlier || giveAttributes(m_fd, earlier)))
            return true;
        if (m_fd >= 0) {
            closeHandle();
            ::unlink(encoded(m_besideName).constData());
        }
        m_besideName.clear();
    }
    // In place: the earlier file is opened now (never created, never cut) and changes only at put().
    m_inPlace = true;
    m_fd = openInPlace(target);
    return m_fd >= 0 || failWith(errno);
}

qint64 GrowingFile::size() const
{
    return m_inPlace && !m_put && !m_changedInPlace ? m_held.size() : m_size;
}

// Writes the records at the end of what the file holds; records cut short are taken back out.
bool GrowingFile::write(const char *bytes, qint64 size, const QList<qint64> &recordEnds, FileWriteFailure *failure,
                        qsizetype *keptRecords)
{
    int error = 0;
    const qint64 written = writeAll(m_fd, bytes, size, &error);
    if (written == size) {
        m_size += size;
        if (keptRecords)
            *keptRecords = recordEnds.isEmpty() ? 1 : recordEnds.size();
        return true;
    }
    qint64 whole = 0;
    qsizetype kept = 0;
    for (const qint64 end : recordEnds) {
        if (end > written)
            break;
        whole = end;
        ++kept;
    }
    if (!m_device) {
        if (::ftruncate(m_fd, m_size + whole) != 0 || ::lseek(m_fd, m_size + whole, SEEK_SET) < 0)
            whole = written; // cannot be taken back: what is there stays counted
    }
    m_size += whole;
    if (keptRecords)
        *keptRecords = kept;
    if (failure)
        *failure = failed(error);
    return false;
}

bool GrowingFile::append(const char *bytes, qint64 size, const QList<qint64> &recordEnds, FileWriteFailure *failure,
                         qsizetype *keptRecords)
{
    if (m_fd < 0) {
        if (failure)
            *failure = failed(EBADF);
        return false;
    }
    if (m_inPlace && !m_put) {
        const qint64 base = m_held.size();
        m_held.append(bytes, size);
        if (recordEnds.isEmpty()) {
            m_heldEnds.append(base + size);
        } else {
            for (const qint64 end : recordEnds)
                m_heldEnds.append(base + end);
        }
        if (keptRecords)
            *keptRecords = recordEnds.isEmpty() ? 1 : recordEnds.size();
        return true;
    }
    return write(bytes, size, recordEnds, failure, keptRecords);
}

bool GrowingFile::put(FileWriteFailure *failure, qsizetype *keptRecords)
{
    if (m_put || m_fd < 0)
        return m_put;
    if (m_device) {
        m_put = true;
        return true;
    }
    if (!m_inPlace) {
        // A FUSE driver may keep no file apart from its name (FAT through FUSE): what is written
        // through a handle after its file was renamed is dropped, and a file opened again may not
        // grow. There the file takes its name when it ends (sync(), close()).
        struct statfs disk {};
        if (::fstatfs(m_fd, &disk) == 0 && (unsigned long)(disk.f_type) == FuseMagic) {
            m_put = true;
            m_nameAtEnd = true;
            return true;
        }
        if (std::rename(encoded(m_besideName).constData(), encoded(m_target).constData()) != 0) {
            if (failure)
                *failure = failed(errno);
            return false;
        }
        m_besideName.clear();
        m_put = true;
        return true;
    }
    // The held records go over the earlier file, or it stays as it was.
    const QByteArray held = std::exchange(m_held, {});
    const QList<qint64> ends = std::exchange(m_heldEnds, {});
    int error = 0;
    QString detail;
    const NewBytes next = [&held](qint64 at, char *into, qint64 max, int *) -> qint64 {
        const qint64 n = qMin<qint64>(max, held.size() - at);
        std::memcpy(into, held.constData() + at, size_t(n));
        return n;
    };
    bool asItWas = true;
    if (!writeInPlace(m_fd, m_target, held.size(), next, &error, &detail, &asItWas)) {
        m_changedInPlace = !asItWas;
        m_held = held;
        m_heldEnds = ends;
        if (keptRecords)
            *keptRecords = 0;
        if (failure)
            *failure = failed(error, detail);
        return false;
    }
    m_changedInPlace = true;
    m_size = held.size();
    if (::lseek(m_fd, m_size, SEEK_SET) < 0) {
        if (failure)
            *failure = failed(errno);
        return false;
    }
    if (keptRecords)
        *keptRecords = ends.size();
    m_put = true;
    return true;
}

// A file whose name was put off until its end (on a FUSE disk) takes it now.
bool GrowingFile::nameAtEndFailed(int *error)
{
    if (!m_nameAtEnd)
        return false;
    if (std::rename(encoded(m_besideName).constData(), encoded(m_target).constData()) != 0) {
        *error = errno;
        return true;
    }
    m_nameAtEnd = false;
    m_besideName.clear();
    return false;
}

void GrowingFile::drop()
{
    if (m_put && m_nameAtEnd) {
        // Put: it takes its name, closed first (see sync()).
        int error = 0;
        syncFailed(m_fd, m_target, &error);
        closeHandle();
        if (!nameAtEndFailed(&error))
            folderSyncFailed(m_target, &error);
    }
    m_held.clear();
    m_heldEnds.clear();
    closeHandle();
    if (!m_besideName.isEmpty() && !m_put) {
        const QFileInfo info(m_besideName);
        if (info.isFile() && !info.isSymLink())
            ::unlink(encoded(m_besideName).constData());
    }
    m_besideName.clear();
}

bool GrowingFile::sync(FileWriteFailure *failure)
{
    if (m_fd < 0 || !m_put || m_device)
        return true;
    int error = 0;
    bool failedNow = syncFailed(m_fd, m_target, &error);
    // A file whose name waits for its end (on a FUSE disk) ends here: its driver may write what it
    // keeps of the file (its clusters' chain) only once the file is closed, and that must be on the
    // disk with the rest.
    if (m_nameAtEnd)
        closeHandle();
    // A file put takes its name even when its sync fails, as it would have at put().
    if (int renameError = 0; nameAtEndFailed(&renameError) && !failedNow) {
        failedNow = true;
        error = renameError;
    }
    if (!failedNow && !folderSyncFailed(m_target, &error))
        return true;
    if (failure)
        *failure = failed(error);
    return false;
}

bool GrowingFile::close(FileWriteFailure *failure)
{
    if (m_fd < 0)
        return true;
    if (!m_put) {
        drop();
        return true;
    }
    const bool synced = sync(failure);
    closeHandle();
    return synced;
}
