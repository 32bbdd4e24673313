#include "kernel/link/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

void (*g_beforeWriteInPlace)() = nullptr;
int (*g_beforeSync)(const QString &) = nullptr;
void (*g_madeBeside)(const QString &) = nullptr;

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
    const QString text = qt_error_string(error != 0 ? error : EIO);
    if (error == EPERM || error == EACCES) {
        const QString sticky = stickyObstacle(targetOf(fileName));
        if (!sticky.isEmpty())
            return text + QStringLiteral(": ") + sticky;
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

// The folder's entry of a file just named is on the storage too.
bool folderSyncFailed(const QString &target, int *error)
{
    const QString folder = folderOf(target);
    const int dir = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool failed = syncFailed(dir, folder, error);
    ::close(dir);
    return failed;
}

// The name beside `target` for its n-th try: "<name>.part", "<name>.part2", ..., shortened so that
// it fits the file system's limit on a name (the name's own characters are cut, never split).
QString besideName(const QString &target, int n)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QByteArray suffix = n == 1 ? QByteArrayLiteral(".part") : ".part" + QByteArray::number(n);
    QByteArray name = encoded(info.fileName());
    long limit = ::pathconf(encoded(folder).constData(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    if (name.size() + suffix.size() > limit) {
        qsizetype cut = qMax<qsizetype>(0, qsizetype(limit) - suffix.size());
        // A UTF-8 character is never split: its continuation bytes go with it.
        while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return folder + QLatin1Char('/') + QFile::decodeName(name + suffix);
}

// A new file beside `target`, under a name no file has (a user's own "<name>.part" is never
// touched). Its descriptor and *name, or -1 with *error set (and *name untouched). When it is to
// take an earlier file's place it is made readable by this user alone until it is given that
// file's mode, so a private file's new bytes are never open to others, not even for a moment.
int createBeside(const QString &target, QString *name, int *error, bool replacing)
{
    constexpr int kMaxTries = 1000;
    for (int n = 1; n <= kMaxTries; ++n) {
        const QString tried = besideName(target, n);
        const int fd = ::open(encoded(tried).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            replacing ? 0600 : 0666);
        if (fd >= 0) {
            *name = tried;
            if (g_madeBeside)
                g_madeBeside(tried);
            return fd;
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

// Gives the new file `fd` the earlier file's owner, group and mode (setgid included); false when
// it cannot take all of them (an owner or group this user cannot give, a setgid bit the system
// drops for a group that is not the user's).
bool giveAttributes(int fd, const struct stat &earlier)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid) {
        const uid_t uid = now.st_uid == earlier.st_uid ? uid_t(-1) : earlier.st_uid;
        const gid_t gid = now.st_gid == earlier.st_gid ? gid_t(-1) : earlier.st_gid;
        if (::fchown(fd, uid, gid) != 0)
            return false;
    }
    // After the owner: a change of owner clears the setgid bit.
    if (::fchmod(fd, earlier.st_mode & 07777) != 0 || ::fstat(fd, &now) != 0)
        return false;
    return now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid
        && (now.st_mode & 07777) == (earlier.st_mode & 07777);
}

// Whether `size` bytes written over the file open at `fd` fit: the file-size limit, and the room
// on its disk (the blocks the file holds now are written over and count as room). *error and
// *detail say why not.
bool roomFor(int fd, qint64 size, int *error, QString *detail)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && quint64(size) > limit.rlim_cur) {
        *error = EFBIG;
        *detail = tr("its %1 bytes are over the file-size limit of %2 bytes; the file was left as it was")
                      .arg(size)
                      .arg(quint64(limit.rlim_cur));
        return false;
    }
    struct statvfs disk {};
    struct stat file {};
    if (::fstatvfs(fd, &disk) != 0 || ::fstat(fd, &file) != 0 || disk.f_blocks == 0)
        return true; // nothing known of the disk: the writes themselves are checked
    const quint64 block = disk.f_frsize > 0 ? disk.f_frsize : 4096;
    const quint64 freeBlocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    const quint64 room = freeBlocks * block + quint64(file.st_blocks) * 512;
    const quint64 needed = (quint64(size) + block - 1) / block * block;
    if (needed <= room)
        return true;
    *error = ENOSPC;
    *detail = tr("its %1 bytes need %2 bytes of the disk, %3 are free; the file was left as it was")
                  .arg(size)
                  .arg(needed)
                  .arg(room);
    return false;
}

QString inPlaceLeft(qint64 written, qint64 size)
{
    return tr("it was written in place and holds only the first %1 of its %2 new bytes").arg(written).arg(size);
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
        m_fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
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
        fail(error, m_way == Way::InPlace
                        ? tr("its new bytes could not be held until the file could be written in place; "
                             "the file was left as it was")
                        : QString());
        return false;
    }
    m_size += size;
    return true;
}

// In place, the new bytes wait in memory up to HeldInMemory, then in a temporary file in the
// system's temporary folder; where that folder does not take them (full, read-only, on a disk
// that fails), they wait in memory, as the earlier file is still to be written.
bool WholeFile::hold(const char *bytes, qint64 size, int *error)
{
    if (!m_spill && !m_heldInMemoryOnly && m_size + size > HeldInMemory) {
        auto spill = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/held-XXXXXX"));
        int ignored = 0;
        if (spill->open() && writeAll(spill->handle(), m_held.constData(), m_held.size(), &ignored) == m_held.size()) {
            m_spill = std::move(spill);
            m_held = QByteArray();
        } else {
            m_heldInMemoryOnly = true;
        }
    }
    if (!m_spill) {
        m_held.append(bytes, qsizetype(size));
        return true;
    }
    int ignored = 0;
    if (writeAll(m_spill->handle(), bytes, size, &ignored) == size)
        return true;
    // The temporary folder filled up: what it holds comes back to memory.
    QByteArray back(qsizetype(m_size), Qt::Uninitialized);
    qint64 read = 0;
    while (read < m_size) {
        const ssize_t n = ::pread(m_spill->handle(), back.data() + read, size_t(m_size - read), off_t(read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : EIO;
            return false;
        }
        read += n;
    }
    m_spill.reset();
    m_heldInMemoryOnly = true;
    m_held = std::move(back);
    m_held.append(bytes, qsizetype(size));
    return true;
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
    m_held.clear();
    m_spill.reset();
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
    if (!roomFor(m_fd, m_size, &error, &detail)) {
        fail(error, detail);
        return false;
    }
    if (g_beforeWriteInPlace)
        g_beforeWriteInPlace();
    qint64 written = 0;
    bool whole = true;
    if (!m_spill) {
        written = writeAll(m_fd, m_held.constData(), m_held.size(), &error);
        whole = written == m_held.size();
    } else {
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        while (whole && written < m_size) {
            const ssize_t got = ::pread(m_spill->handle(), chunk.data(), size_t(qMin<qint64>(chunk.size(), m_size - written)),
                                        off_t(written));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                error = got < 0 ? errno : EIO;
                whole = false;
                break;
            }
            const qint64 n = writeAll(m_fd, chunk.constData(), got, &error);
            written += n;
            whole = n == got;
        }
    }
    // The file ends where its new bytes end, also when not all of them reached it.
    if (::ftruncate(m_fd, written) != 0 && whole) {
        error = errno;
        whole = false;
    }
    if (whole && syncFailed(m_fd, m_target, &error))
        whole = false;
    closeHandle();
    if (!whole) {
        fail(error, inPlaceLeft(written, m_size));
        return false;
    }
    return true;
}

void WholeFile::cancel()
{
    m_pending.clear();
    m_held.clear();
    m_spill.reset();
    m_heldInMemoryOnly = false;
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
    if (m_put)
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
    m_inPlace = m_device = m_put = m_hadEarlier = m_changedInPlace = false;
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
    m_fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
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
        if (std::rename(encoded(m_besideName).constData(), encoded(m_target).constData()) != 0) {
            if (failure)
                *failure = failed(errno);
            return false;
        }
        m_besideName.clear();
        m_put = true;
        return true;
    }
    int error = 0;
    QString detail;
    if (!roomFor(m_fd, m_held.size(), &error, &detail)) {
        if (failure)
            *failure = failed(error, detail);
        return false;
    }
    if (g_beforeWriteInPlace)
        g_beforeWriteInPlace();
    m_changedInPlace = true;
    m_size = 0;
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) < 0) {
        if (failure)
            *failure = failed(errno);
        return false;
    }
    const QByteArray held = std::exchange(m_held, {});
    const QList<qint64> ends = std::exchange(m_heldEnds, {});
    qsizetype kept = 0;
    FileWriteFailure met;
    const bool whole = write(held.constData(), held.size(), ends, &met, &kept);
    if (keptRecords)
        *keptRecords = kept;
    if (!whole) {
        if (failure) {
            *failure = met;
            failure->reason += tr("; it was written in place and holds only the first %1 of its %2 new bytes, "
                                  "in whole records")
                                   .arg(m_size)
                                   .arg(held.size());
        }
        return false;
    }
    m_put = true;
    return true;
}

void GrowingFile::drop()
{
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
    if (!syncFailed(m_fd, m_target, &error) && !folderSyncFailed(m_target, &error))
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
