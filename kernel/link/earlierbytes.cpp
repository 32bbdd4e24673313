#include "kernel/link/earlierbytes.h"

#include "kernel/link/diskroom.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileWrite", text);
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A copy starts with this block, which names the file it was taken from; the bytes follow it
// (at a block's edge, so that a disk can share the file's blocks with it). A note in the folder of
// held files is such a block alone, naming a copy kept elsewhere (beside the file).
constexpr qint64 HeaderSize = 4096;
constexpr char Magic[8] = {'K', 'V', 'H', 'E', 'L', 'D', '1', '\n'};
constexpr qint64 Chunk = 1024 * 1024;

struct Header
{
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;
    quint32 pid = 0;
    QByteArray path;
    QByteArray elsewhere; // a note: the copy that holds the bytes
};

QByteArray headerBytes(const Header &h)
{
    QByteArray out(HeaderSize, '\0');
    char *p = out.data();
    std::memcpy(p, Magic, sizeof Magic);
    std::memcpy(p + 8, &h.device, 8);
    std::memcpy(p + 16, &h.inode, 8);
    std::memcpy(p + 24, &h.size, 8);
    std::memcpy(p + 32, &h.pid, 4);
    const quint32 length = quint32(h.path.size());
    std::memcpy(p + 36, &length, 4);
    std::memcpy(p + 40, h.path.constData(), size_t(h.path.size()));
    const quint32 elsewhere = quint32(h.elsewhere.size());
    std::memcpy(p + 40 + length, &elsewhere, 4);
    std::memcpy(p + 44 + length, h.elsewhere.constData(), size_t(h.elsewhere.size()));
    return out;
}

bool readHeader(int fd, Header *h)
{
    QByteArray in(HeaderSize, '\0');
    if (::pread(fd, in.data(), size_t(HeaderSize), 0) != HeaderSize || std::memcmp(in.constData(), Magic, sizeof Magic) != 0)
        return false;
    const char *p = in.constData();
    quint32 length = 0;
    std::memcpy(&h->device, p + 8, 8);
    std::memcpy(&h->inode, p + 16, 8);
    std::memcpy(&h->size, p + 24, 8);
    std::memcpy(&h->pid, p + 32, 4);
    std::memcpy(&length, p + 36, 4);
    if (length > HeaderSize - 44)
        return false;
    h->path = in.mid(40, length);
    quint32 elsewhere = 0;
    std::memcpy(&elsewhere, p + 40 + length, 4);
    if (elsewhere > HeaderSize - 44 - length)
        return false;
    h->elsewhere = in.mid(44 + length, elsewhere);
    struct stat st {};
    return ::fstat(fd, &st) == 0 && quint64(st.st_size) == HeaderSize + (h->elsewhere.isEmpty() ? h->size : 0);
}

bool writeAllAt(int fd, const char *bytes, qint64 size, qint64 at, int *error)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool readAllAt(int fd, char *bytes, qint64 size, qint64 at, int *error)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Copies `size` bytes from `from` at `fromAt` to `to` at `toAt`, a piece at a time.
bool copyBytes(int from, qint64 fromAt, int to, qint64 toAt, qint64 size, int *error)
{
    QByteArray chunk(qsizetype(qMin(size, Chunk)), Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = qMin<qint64>(chunk.size(), size - done);
        if (!readAllAt(from, chunk.data(), n, fromAt + done, error) || !writeAllAt(to, chunk.constData(), n, toAt + done, error))
            return false;
        done += n;
    }
    return true;
}

// The whole of `from` from `fromAt` on becomes the content of `to` from `toAt` on, sharing its
// blocks: no byte is written and no room is taken.
bool shareBlocks(int from, qint64 fromAt, int to, qint64 toAt, int *error)
{
    file_clone_range range {};
    range.src_fd = from;
    range.src_offset = quint64(fromAt);
    range.src_length = 0; // to its end
    range.dest_offset = quint64(toAt);
    if (::ioctl(to, FICLONERANGE, &range) == 0)
        return true;
    *error = errno;
    return false;
}

bool synced(int fd, int *error)
{
    if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS)
        return true;
    *error = errno;
    return false;
}

void syncFolder(const QString &folder)
{
    const int dir = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Whether the file open at `fd` holds `size` bytes equal to those of `copy` from `copyAt` on
// (or to `bytes`, when `copy` is -1).
bool holds(int fd, qint64 size, int copy, qint64 copyAt, const QByteArray &bytes, int *error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size != size) {
        *error = EIO;
        return false;
    }
    QByteArray mine(qsizetype(qMin(size, Chunk)), Qt::Uninitialized);
    QByteArray theirs(copy >= 0 ? mine.size() : 0, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = qMin<qint64>(mine.size(), size - done);
        if (!readAllAt(fd, mine.data(), n, done, error))
            return false;
        if (copy >= 0 && !readAllAt(copy, theirs.data(), n, copyAt + done, error))
            return false;
        const char *want = copy >= 0 ? theirs.constData() : bytes.constData() + done;
        if (std::memcmp(mine.constData(), want, size_t(n)) != 0) {
            *error = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Puts `size` earlier bytes, from the copy `copy` (at `copyAt`, sharing blocks where `shared`) or
// from `bytes`, back into the file open at `fd`, and reads them back.
bool putBytesBack(int fd, qint64 size, int copy, qint64 copyAt, bool shared, const QByteArray &bytes, int *error)
{
    bool back = false;
    if (copy >= 0 && shared) {
        // Its blocks shared again: the file is emptied first (its new blocks go), then takes the
        // copy's, which need no room.
        back = ::ftruncate(fd, 0) == 0 && shareBlocks(copy, copyAt, fd, 0, error);
    }
    if (!back) {
        // Written over the blocks the file has (on a disk that rewrites in place, none is new),
        // then cut to the earlier length.
        back = copy >= 0 ? copyBytes(copy, copyAt, fd, 0, size, error) : writeAllAt(fd, bytes.constData(), size, 0, error);
        struct stat st {};
        if (back && ::fstat(fd, &st) == 0 && st.st_size != size && ::ftruncate(fd, size) != 0) {
            *error = errno;
            back = false;
        }
    }
    return back && synced(fd, error) && holds(fd, size, copy, copyAt, bytes, error);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// The hidden name beside `target` that holds a copy of its earlier bytes.
QString besideCopyName(const QString &target, int shorter = 0)
{
    const QString folder = folderOf(target);
    return folder + QLatin1Char('/')
        + diskroom::fittedName(folder, QStringLiteral("."), QFileInfo(target).fileName(), QStringLiteral(".held"), shorter);
}

QString copyNameInFolder(quint64 device, quint64 inode)
{
    return heldFilesFolder() + QStringLiteral("/%1-%2-%3.held").arg(device, 0, 16).arg(inode, 0, 16).arg(::getpid());
}

bool processAlive(quint32 pid)
{
    return pid != 0 && quint32(::getpid()) != pid && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Makes a copy of the `size` bytes of `fd` under `name` (through a ".part" name until it is whole
// and synced). Sharing blocks where the disk can; else writing them, where `mayWrite`. The copy's
// descriptor and *shared, or -1 with *error.
int makeCopy(int fd, const Header &header, const QString &name, bool mayWrite, bool *shared, int *error)
{
    const QString part = name + QStringLiteral(".part");
    const int copy = ::open(encoded(part).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (copy < 0) {
        *error = errno;
        return -1;
    }
    const QByteArray head = headerBytes(header);
    bool made = writeAllAt(copy, head.constData(), head.size(), 0, error);
    *shared = false;
    if (made && header.size > 0) {
        *shared = shareBlocks(fd, 0, copy, HeaderSize, error);
        if (!*shared) {
            made = mayWrite && ::ftruncate(copy, HeaderSize) == 0 && copyBytes(fd, 0, copy, HeaderSize, qint64(header.size), error);
        }
    }
    struct stat st {};
    made = made && ::fstat(copy, &st) == 0 && quint64(st.st_size) == HeaderSize + header.size && synced(copy, error)
        && ::rename(encoded(part).constData(), encoded(name).constData()) == 0;
    if (!made) {
        if (*error == 0)
            *error = errno != 0 ? errno : EIO;
        ::close(copy);
        ::unlink(encoded(part).constData());
        return -1;
    }
    syncFolder(folderOf(name));
    return copy;
}

// Puts back the copy `copyName` into the file it was taken from (`into`, when given, names it):
// removes the copy once it is back, or when its file has since been replaced; it stays when its
// file is not there (a disk not plugged in) or its writer still runs. *backInto names the file
// put back (empty when none was).
bool putBackCopy(const QString &copyName, const QString &into, QString *why, QString *backInto)
{
    backInto->clear();
    const int copy = ::open(encoded(copyName).constData(), O_RDONLY | O_CLOEXEC);
    if (copy < 0)
        return true;
    Header h;
    if (!readHeader(copy, &h) || processAlive(h.pid)) {
        ::close(copy);
        return true; // not whole, not one of ours, or its writer still at work
    }
    QString note;
    if (!h.elsewhere.isEmpty()) {
        // A note: the copy is beside the file; it goes with the note once put back.
        ::close(copy);
        note = copyName;
        Header kept;
        const QString keptName = QFile::decodeName(h.elsewhere);
        const int keptCopy = ::open(encoded(keptName).constData(), O_RDONLY | O_CLOEXEC);
        if (keptCopy < 0 || !readHeader(keptCopy, &kept) || kept.inode != h.inode || !kept.elsewhere.isEmpty()) {
            if (keptCopy >= 0)
                ::close(keptCopy);
            if (keptCopy >= 0 || errno == ENOENT)
                ::unlink(encoded(note).constData()); // its copy is gone or another's
            return true;
        }
        ::close(keptCopy);
        const bool done = putBackCopy(keptName, into.isEmpty() ? QFile::decodeName(h.path) : into, why, backInto);
        if (done)
            ::unlink(encoded(note).constData());
        return done;
    }
    const QString path = into.isEmpty() ? QFile::decodeName(h.path) : into;
    struct stat st {};
    if (::stat(encoded(path).constData(), &st) != 0) {
        ::close(copy);
        return true; // its disk is not there: the copy waits for it
    }
    if (quint64(st.st_ino) != h.inode) {
        ::close(copy);
        ::unlink(encoded(copyName).constData()); // the file was replaced since
        return true;
    }
    int error = 0;
    const int fd = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        error = errno;
    // Its blocks shared again where the disk does not rewrite in place; else written over.
    const bool back = fd >= 0
        && putBytesBack(fd, qint64(h.size), copy, HeaderSize, !diskroom::rewritesInPlace(fd), {}, &error);
    if (fd >= 0)
        ::close(fd);
    ::close(copy);
    if (!back) {
        if (why)
            *why = tr("an earlier write of %1 was cut short, and its earlier bytes, kept in %2, could not be put back "
                      "(%3)")
                       .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(copyName), qt_error_string(error));
        return false;
    }
    ::unlink(encoded(copyName).constData());
    *backInto = path;
    return true;
}

} // namespace

QString heldFilesFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/morvane/held");
}

EarlierBytes::~EarlierBytes()
{
    release();
}

QString EarlierBytes::hold(int fd, const QString &target)
{
    release();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return qt_error_string(errno);
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY)
        return tr("this user may write the file but not read it, so its earlier bytes cannot be kept");
    Header header;
    header.device = quint64(st.st_dev);
    header.inode = quint64(st.st_ino);
    header.size = quint64(st.st_size);
    header.pid = quint32(::getpid());
    header.path = encoded(target);
    m_size = qint64(st.st_size);
    // Where the disk rewrites in place, any copy can be put back; elsewhere only one that shares
    // the file's blocks.
    const bool anyCopy = diskroom::rewritesInPlace(fd);
    int error = 0;
    QString tried;
    if (header.path.size() <= (HeaderSize - 48) / 2) {
        const QString folder = heldFilesFolder();
        if (QDir().mkpath(folder)) {
            ::chmod(encoded(folder).constData(), 0700);
            m_copyName = copyNameInFolder(header.device, header.inode);
            m_copy = makeCopy(fd, header, m_copyName, anyCopy, &m_shared, &error);
        } else {
            error = EACCES;
        }
        if (m_copy < 0) {
            tried = tr("%1 (%2)").arg(QDir::toNativeSeparators(folder), qt_error_string(error));
            error = 0;
            m_copyName = besideCopyName(target);
            m_copy = makeCopy(fd, header, m_copyName, anyCopy, &m_shared, &error);
            if (m_copy < 0 && error == ENAMETOOLONG) {
                m_copyName = besideCopyName(target, 16);
                m_copy = makeCopy(fd, header, m_copyName, anyCopy, &m_shared, &error);
            }
            if (m_copy < 0) {
                tried += tr(", beside it (%1)").arg(qt_error_string(error));
            } else if (QDir(folder).exists()) {
                // The next start finds it through a note in the folder of held files.
                Header note = header;
                note.elsewhere = encoded(m_copyName);
                const QByteArray bytes = headerBytes(note);
                const QString noteName = copyNameInFolder(header.device, header.inode);
                const int fd = ::open(encoded(noteName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                int noteError = 0;
                if (fd >= 0 && writeAllAt(fd, bytes.constData(), bytes.size(), 0, &noteError) && synced(fd, &noteError))
                    m_noteName = noteName;
                else if (fd >= 0)
                    ::unlink(encoded(noteName).constData());
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    if (m_copy >= 0)
        return {};
    m_copyName.clear();
    if (!anyCopy) {
        return tr("the disk may need new blocks to write its earlier bytes back (it copies what it rewrites, or its "
                  "kind is not known here), and a copy sharing its blocks could be kept neither in %1")
            .arg(tried);
    }
    if (m_size <= InMemory) {
        m_bytes.resize(qsizetype(m_size));
        if (readAllAt(fd, m_bytes.data(), m_size, 0, &error)) {
            m_inMemory = true;
            return {};
        }
        m_bytes = QByteArray();
        return tr("its earlier bytes could not be read to be kept (%1)").arg(qt_error_string(error));
    }
    return tr("its %1 earlier bytes are more than can be held in memory, and a copy of them could be kept neither "
              "in %2")
        .arg(m_size)
        .arg(tried);
}

bool EarlierBytes::putBack(int fd, QString *why)
{
    if (m_copy < 0 && !m_inMemory) {
        *why = tr("nothing of them was kept");
        return false;
    }
    int error = 0;
    if (putBytesBack(fd, m_size, m_copy, HeaderSize, m_shared, m_bytes, &error)) {
        release();
        return true;
    }
    *why = qt_error_string(error);
    m_kept = m_copy >= 0;
    return false;
}

void EarlierBytes::release()
{
    if (m_copy >= 0)
        ::close(m_copy);
    m_copy = -1;
    // Gone for good before the write is said to be done: a copy that came back after a power cut
    // would be put back over the new bytes.
    if (!m_copyName.isEmpty() && !m_kept && ::unlink(encoded(m_copyName).constData()) == 0)
        syncFolder(folderOf(m_copyName));
    if (!m_noteName.isEmpty() && !m_kept && ::unlink(encoded(m_noteName).constData()) == 0)
        syncFolder(folderOf(m_noteName));
    m_copyName.clear();
    m_noteName.clear();
    m_kept = false;
    m_shared = false;
    m_inMemory = false;
    m_bytes = QByteArray();
    m_size = 0;
}

QStringList putBackCutShortFiles(QStringList *failed)
{
    QStringList back;
    const QDir folder(heldFilesFolder());
    const QStringList names = folder.entryList({QStringLiteral("*.held"), QStringLiteral("*.held.part")}, QDir::Files);
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        if (name.endsWith(QLatin1String(".part"))) {
            // A copy not yet whole: its file was not touched. Gone once its writer is.
            const quint32 pid = name.section(QLatin1Char('-'), -1).section(QLatin1Char('.'), 0, 0).toUInt();
            if (!processAlive(pid) && pid != quint32(::getpid()))
                ::unlink(encoded(path).constData());
            continue;
        }
        QString why;
        QString file;
        if (!putBackCopy(path, QString(), &why, &file)) {
            if (failed)
                failed->append(why);
        } else if (!file.isEmpty()) {
            back.append(file);
        }
    }
    return back;
}

void putBackCutShortFilesAtStart()
{
    QStringList failed;
    for (const QString &file : putBackCutShortFiles(&failed))
        qWarning("A write of %s was cut short (the program ended in it): its earlier bytes were put back.",
                 qPrintable(QDir::toNativeSeparators(file)));
    for (const QString &why : failed)
        qWarning("%s.", qPrintable(why));
}

bool putBackCutShort(const QString &target, QString *why)
{
    struct stat st {};
    if (::stat(encoded(target).constData(), &st) != 0)
        return true;
    const QString prefix = QStringLiteral("%1-%2-").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16);
    const QDir folder(heldFilesFolder());
    QStringList copies;
    for (const QString &name : folder.entryList({prefix + QStringLiteral("*.held")}, QDir::Files))
        copies.append(folder.filePath(name));
    for (const int shorter : {0, 16}) {
        const QString beside = besideCopyName(target, shorter);
        if (QFileInfo::exists(beside))
            copies.append(beside);
    }
    for (const QString &copy : copies) {
        QString file;
        if (!putBackCopy(copy, target, why, &file))
            return false;
    }
    return true;
}
