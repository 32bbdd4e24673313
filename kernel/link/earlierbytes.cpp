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
#include <pwd.h>
#include <sys/file.h>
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

quint32 g_recordedProcess = 0;

// A copy starts with this block, which names the file it was taken from; the digests of the new
// bytes' pages (NewPageDigests) follow it, up to a block's edge, then the earlier bytes (at a
// block's edge and to the copy's end, so that a disk can share the file's blocks with it). A note
// in the folder of held files is such a block alone, naming a copy kept elsewhere (beside the file).
constexpr qint64 HeaderSize = 4096;
constexpr char Magic[8] = {'K', 'V', 'H', 'E', 'L', 'D', '2', '\n'};
constexpr qint64 Chunk = 1024 * 1024;
constexpr qint64 Page = NewPageDigests::Page;
constexpr qint64 FixedFields = 56; // before the path: magic, device, inode, sizes, process, lengths

struct Header
{
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;    // of the earlier bytes
    quint64 newSize = 0; // of the new bytes written over them
    quint32 pid = 0;
    QByteArray path;
    QByteArray elsewhere; // a note: the copy that holds the bytes

    qint64 digestBytes() const { return qint64((newSize + Page - 1) / Page) * 8; }
    // Where the earlier bytes start in a copy.
    qint64 bytesAt() const { return HeaderSize + (digestBytes() + Page - 1) / Page * Page; }
};

QByteArray headerBytes(const Header &h)
{
    QByteArray out(HeaderSize, '\0');
    char *p = out.data();
    std::memcpy(p, Magic, sizeof Magic);
    std::memcpy(p + 8, &h.device, 8);
    std::memcpy(p + 16, &h.inode, 8);
    std::memcpy(p + 24, &h.size, 8);
    std::memcpy(p + 32, &h.newSize, 8);
    std::memcpy(p + 40, &h.pid, 4);
    const quint32 length = quint32(h.path.size());
    std::memcpy(p + 44, &length, 4);
    std::memcpy(p + 48, h.path.constData(), size_t(h.path.size()));
    const quint32 elsewhere = quint32(h.elsewhere.size());
    std::memcpy(p + 48 + length, &elsewhere, 4);
    std::memcpy(p + 52 + length, h.elsewhere.constData(), size_t(h.elsewhere.size()));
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
    std::memcpy(&h->newSize, p + 32, 8);
    std::memcpy(&h->pid, p + 40, 4);
    std::memcpy(&length, p + 44, 4);
    if (length > HeaderSize - FixedFields || h->size > quint64(1) << 60 || h->newSize > quint64(1) << 60)
        return false;
    h->path = in.mid(48, length);
    quint32 elsewhere = 0;
    std::memcpy(&elsewhere, p + 48 + length, 4);
    if (elsewhere > HeaderSize - FixedFields - length)
        return false;
    h->elsewhere = in.mid(52 + length, elsewhere);
    struct stat st {};
    return ::fstat(fd, &st) == 0
        && quint64(st.st_size) == (h->elsewhere.isEmpty() ? quint64(h->bytesAt()) + h->size : quint64(HeaderSize));
}

// A digest of `size` bytes (a page, or the last one's part): the same on every machine and in
// every version of the program, as it is read back after the program that wrote it ended.
quint64 pageDigest(const char *bytes, qint64 size)
{
    constexpr quint64 K1 = 0x9E3779B185EBCA87ull;
    constexpr quint64 K2 = 0xC2B2AE3D27D4EB4Full;
    const auto turn = [](quint64 v, int r) { return (v << r) | (v >> (64 - r)); };
    quint64 h = 0x27D4EB2F165667C5ull ^ quint64(size);
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word = 0;
        std::memcpy(&word, bytes + i, 8);
        h = turn(h ^ (word * K2), 31) * K1;
    }
    for (; i < size; ++i)
        h = turn(h ^ (quint64(quint8(bytes[i])) * K1), 11) * K2;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// Moves all `size` bytes at `at` with `move` (pwrite or pread), again after a signal and after a
// short count; a call that moves nothing fails with `none`.
template<typename Bytes, typename Move>
bool allAt(Move move, int fd, Bytes *bytes, qint64 size, qint64 at, int none, int *error)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = move(fd, bytes + done, size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : none;
            return false;
        }
        done += n;
    }
    return true;
}

bool writeAllAt(int fd, const char *bytes, qint64 size, qint64 at, int *error)
{
    return allAt(::pwrite, fd, bytes, size, at, ENOSPC, error); // nothing written: the disk is full
}

bool readAllAt(int fd, char *bytes, qint64 size, qint64 at, int *error)
{
    return allAt(::pread, fd, bytes, size, at, EIO, error); // nothing read: the file ends short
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

// Whether the program that made the copy open at `fd` still writes with it: it holds a lock on
// the copy while it lives, which goes with it however it ends, whatever process the system later
// gives its number. Where the disk keeps no locks, its number is asked. Once false, the lock is
// this caller's until it closes `fd`.
bool writerAtWork(int fd, quint32 pid)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return false;
    if (errno == EWOULDBLOCK)
        return true;
    return processAlive(pid);
}

// Makes a copy of the `size` bytes of `fd` under `name` (through a ".part" name until it is whole
// and synced). Sharing blocks where the disk can; else writing them, where `mayWrite`. The copy's
// descriptor and *shared, or -1 with *error.
int makeCopy(int fd, const Header &header, const QByteArray &digests, const QString &name, bool mayWrite, bool *shared,
             int *error)
{
    const QString part = name + QStringLiteral(".part");
    const int copy = ::open(encoded(part).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (copy < 0) {
        *error = errno;
        return -1;
    }
    // Held while this program lives: the copy's writer is at work (writerAtWork()).
    (void)::flock(copy, LOCK_EX | LOCK_NB);
    const qint64 at = header.bytesAt();
    QByteArray head = headerBytes(header) + digests;
    head.append(QByteArray(at - head.size(), '\0'));
    bool made = writeAllAt(copy, head.constData(), head.size(), 0, error);
    *shared = false;
    if (made && header.size > 0) {
        *shared = shareBlocks(fd, 0, copy, at, error);
        if (!*shared)
            made = mayWrite && ::ftruncate(copy, at) == 0 && copyBytes(fd, 0, copy, at, qint64(header.size), error);
    }
    struct stat st {};
    made = made && ::fstat(copy, &st) == 0 && quint64(st.st_size) == quint64(at) + header.size && synced(copy, error)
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

// Whether the file open at `fd` holds what a write in place of ours, cut short, could have left
// in it (or its putting back, cut short too): no more bytes than the longer of the earlier and the
// new ones, no fewer than the shorter (or none), and each page the earlier bytes' or the new ones'
// (by their digests), as the copy `copy` holds them.
bool leftByCutWrite(int fd, int copy, const Header &h)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const qint64 size = st.st_size;
    const qint64 earlier = qint64(h.size);
    const qint64 written = qint64(h.newSize);
    if (size != 0 && (size < qMin(earlier, written) || size > qMax(earlier, written)))
        return false;
    QByteArray digests(qsizetype(h.digestBytes()), Qt::Uninitialized);
    int error = 0;
    if (!readAllAt(copy, digests.data(), digests.size(), HeaderSize, &error))
        return false;
    QByteArray mine(Chunk, Qt::Uninitialized);
    QByteArray theirs(Chunk, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += Chunk) {
        const qint64 n = qMin(Chunk, size - at);
        const qint64 kept = qBound<qint64>(0, earlier - at, n);
        if (!readAllAt(fd, mine.data(), n, at, &error)
            || !readAllAt(copy, theirs.data(), kept, h.bytesAt() + at, &error))
            return false;
        for (qint64 page = 0; page < n; page += Page) {
            const qint64 length = qMin(Page, n - page);
            const qint64 from = at + page;
            if (from + length <= earlier
                && std::memcmp(mine.constData() + page, theirs.constData() + page, size_t(length)) == 0)
                continue;
            const qint64 index = from / Page;
            quint64 digest = 0;
            if (from < written)
                std::memcpy(&digest, digests.constData() + index * 8, 8);
            if (from < written && length == qMin(Page, written - from)
                && pageDigest(mine.constData() + page, length) == digest)
                continue;
            // The page where the shorter of the two ends, the file not yet cut to its length: the
            // new bytes' end and the earlier bytes after it (a write cut before its last cut), or
            // the earlier bytes' end and whatever the write had put after it (a putting back cut
            // the same way; those bytes go when it is put back).
            const qint64 newEnd = written - from;
            if (newEnd > 0 && newEnd < length && from + length <= earlier
                && pageDigest(mine.constData() + page, newEnd) == digest
                && std::memcmp(mine.constData() + page + newEnd, theirs.constData() + page + newEnd,
                               size_t(length - newEnd)) == 0)
                continue;
            const qint64 earlierEnd = earlier - from;
            if (earlierEnd > 0 && earlierEnd < length && written >= from + length
                && std::memcmp(mine.constData() + page, theirs.constData() + page, size_t(earlierEnd)) == 0)
                continue;
            return false;
        }
    }
    return true;
}

enum class PutBack {
    Nothing, // no copy of ours, a writer still at work, or a file not there (its copy waits)
    Done,    // the file holds its earlier bytes again; the copy is gone
    Changed, // the file was changed since by another program: left as it is; the copy is gone
    Failed,  // the earlier bytes could not be put back: the copy stays
};

// Puts back the copy `copyName` into the file it was taken from (`into`, when given, names it):
// removes the copy once it is back, or when its file has since been changed; it stays when its
// file is not there (a disk not plugged in) or its writer still runs. *file names the file;
// *why says what failed, or that the file was changed.
PutBack putBackCopy(const QString &copyName, const QString &into, QString *why, QString *file)
{
    file->clear();
    const int copy = ::open(encoded(copyName).constData(), O_RDONLY | O_CLOEXEC);
    if (copy < 0)
        return PutBack::Nothing;
    Header h;
    if (!readHeader(copy, &h) || writerAtWork(copy, h.pid)) {
        ::close(copy);
        return PutBack::Nothing; // not whole, not one of ours, or its writer still at work
    }
    if (!h.elsewhere.isEmpty()) {
        // A note: the copy is beside the file; it goes with the note once put back.
        ::close(copy);
        Header kept;
        const QString keptName = QFile::decodeName(h.elsewhere);
        const int keptCopy = ::open(encoded(keptName).constData(), O_RDONLY | O_CLOEXEC);
        const int openError = errno;
        if (keptCopy < 0 || !readHeader(keptCopy, &kept) || kept.inode != h.inode || !kept.elsewhere.isEmpty()) {
            if (keptCopy >= 0)
                ::close(keptCopy);
            if (keptCopy >= 0 || openError == ENOENT)
                ::unlink(encoded(copyName).constData()); // its copy is gone or another's
            return PutBack::Nothing;
        }
        ::close(keptCopy);
        const PutBack done = putBackCopy(keptName, into.isEmpty() ? QFile::decodeName(h.path) : into, why, file);
        if (done == PutBack::Done || done == PutBack::Changed)
            ::unlink(encoded(copyName).constData());
        return done;
    }
    const QString path = into.isEmpty() ? QFile::decodeName(h.path) : into;
    *file = path;
    int error = 0;
    const int fd = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        ::close(copy);
        file->clear();
        return PutBack::Nothing; // its disk is not there: the copy waits for it
    }
    if (fd < 0)
        error = errno;
    if (fd >= 0 && !leftByCutWrite(fd, copy, h)) {
        // Newer bytes than the copy's, whoever wrote them: they stay.
        ::close(fd);
        ::close(copy);
        ::unlink(encoded(copyName).constData());
        syncFolder(folderOf(copyName));
        if (why)
            *why = tr("a write of %1 was cut short, and the file has since been changed by another program: the "
                      "earlier bytes kept from before that write were not put back over it")
                       .arg(QDir::toNativeSeparators(path));
        return PutBack::Changed;
    }
    // Its blocks shared again where the disk does not rewrite in place; else written over.
    const bool back = fd >= 0
        && putBytesBack(fd, qint64(h.size), copy, h.bytesAt(), !diskroom::rewritesInPlace(fd), {}, &error);
    if (fd >= 0)
        ::close(fd);
    if (!back) {
        ::close(copy);
        if (why)
            *why = tr("an earlier write of %1 was cut short, and its earlier bytes, kept in %2, could not be put back "
                      "(%3)")
                       .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(copyName), qt_error_string(error));
        return PutBack::Failed;
    }
    ::unlink(encoded(copyName).constData());
    ::close(copy);
    syncFolder(folderOf(copyName));
    return PutBack::Done;
}

} // namespace

QString heldFilesFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        // The user's home: as the environment says, else as the system's list of users does (a
        // program started by a service has no HOME); none is "/", the system's own folder.
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
            const struct passwd *user = ::getpwuid(::geteuid());
            home = user && user->pw_dir ? QFile::decodeName(user->pw_dir) : QString();
        }
        if (home.isEmpty() || !QDir::isAbsolutePath(home) || QDir(home).isRoot())
            return {};
        state = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(state + QStringLiteral("/morvane/held"));
}

EarlierBytes::~EarlierBytes()
{
    release();
}

QString EarlierBytes::hold(int fd, const QString &target, const NewPageDigests &newBytes)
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
    header.newSize = quint64(newBytes.size());
    header.pid = g_recordedProcess != 0 ? g_recordedProcess : quint32(::getpid());
    // Whole, so that a program started in another folder finds it.
    header.path = encoded(QFileInfo(target).absoluteFilePath());
    const QByteArray digests = newBytes.digests();
    m_size = qint64(st.st_size);
    m_bytesAt = header.bytesAt();
    // Where the disk rewrites in place, any copy can be put back; elsewhere only one that shares
    // the file's blocks.
    const bool anyCopy = diskroom::rewritesInPlace(fd);
    int error = 0;
    QString tried;
    if (header.path.size() <= (HeaderSize - FixedFields) / 2) {
        const QString folder = heldFilesFolder();
        if (!folder.isEmpty() && QDir().mkpath(folder)) {
            ::chmod(encoded(folder).constData(), 0700);
            m_copyName = copyNameInFolder(header.device, header.inode);
            m_copy = makeCopy(fd, header, digests, m_copyName, anyCopy, &m_shared, &error);
        } else {
            error = folder.isEmpty() ? ENOENT : EACCES;
        }
        if (m_copy < 0) {
            tried = folder.isEmpty() ? tr("a folder of held files (the user has no home folder)")
                                     : tr("%1 (%2)").arg(QDir::toNativeSeparators(folder), qt_error_string(error));
            error = 0;
            m_copyName = besideCopyName(target);
            m_copy = makeCopy(fd, header, digests, m_copyName, anyCopy, &m_shared, &error);
            if (m_copy < 0 && error == ENAMETOOLONG) {
                m_copyName = besideCopyName(target, 16);
                m_copy = makeCopy(fd, header, digests, m_copyName, anyCopy, &m_shared, &error);
            }
            if (m_copy < 0) {
                tried += tr(", beside it (%1)").arg(qt_error_string(error));
            } else if (!folder.isEmpty() && QDir(folder).exists()) {
                // The next start finds it through a note in the folder of held files, which takes
                // its name only once whole.
                Header note = header;
                note.elsewhere = encoded(m_copyName);
                const QByteArray bytes = headerBytes(note);
                const QString noteName = copyNameInFolder(header.device, header.inode);
                const QString notePart = noteName + QStringLiteral(".part");
                const int fd = ::open(encoded(notePart).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                int noteError = 0;
                if (fd >= 0 && writeAllAt(fd, bytes.constData(), bytes.size(), 0, &noteError) && synced(fd, &noteError)
                    && ::rename(encoded(notePart).constData(), encoded(noteName).constData()) == 0) {
                    m_noteName = noteName;
                    syncFolder(folder);
                } else if (fd >= 0) {
                    ::unlink(encoded(notePart).constData());
                }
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
    if (putBytesBack(fd, m_size, m_copy, m_bytesAt, m_shared, m_bytes, &error)) {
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
    m_bytesAt = 0;
}

QStringList putBackCutShortFiles(QStringList *notBack)
{
    QStringList back;
    const QString held = heldFilesFolder();
    if (held.isEmpty())
        return back;
    const QDir folder(held);
    const QStringList names = folder.entryList({QStringLiteral("*.held"), QStringLiteral("*.held.part")}, QDir::Files);
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        if (name.endsWith(QLatin1String(".part"))) {
            // A copy or note not yet whole: its file was not touched. Gone once its writer is (its
            // lock gone with it, whatever process has its number since).
            const quint32 pid = name.section(QLatin1Char('-'), -1).section(QLatin1Char('.'), 0, 0).toUInt();
            const int part = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
            if (part >= 0 && !writerAtWork(part, pid) && pid != quint32(::getpid()))
                ::unlink(encoded(path).constData());
            if (part >= 0)
                ::close(part);
            continue;
        }
        QString why;
        QString file;
        switch (putBackCopy(path, QString(), &why, &file)) {
        case PutBack::Done:
            back.append(file);
            break;
        case PutBack::Changed:
        case PutBack::Failed:
            if (notBack)
                notBack->append(why);
            break;
        case PutBack::Nothing:
            break;
        }
    }
    return back;
}

void putBackCutShortFilesAtStart()
{
    QStringList notBack;
    for (const QString &file : putBackCutShortFiles(&notBack))
        qWarning("A write of %s was cut short (the program ended in it): its earlier bytes were put back.",
                 qPrintable(QDir::toNativeSeparators(file)));
    for (const QString &why : notBack)
        qWarning("%s.", qPrintable(why));
}

bool putBackCutShort(const QString &target, QString *why)
{
    struct stat st {};
    if (::stat(encoded(target).constData(), &st) != 0)
        return true;
    // Its copies: taken from this file, or naming it (a disk that numbers its files anew each time
    // it is plugged in gives the file another number).
    QStringList copies;
    const QByteArray path = encoded(QFileInfo(target).absoluteFilePath());
    if (const QString held = heldFilesFolder(); !held.isEmpty()) {
        const QDir folder(held);
        for (const QString &name : folder.entryList({QStringLiteral("*.held")}, QDir::Files)) {
            const QString copy = folder.filePath(name);
            const int fd = ::open(encoded(copy).constData(), O_RDONLY | O_CLOEXEC);
            Header h;
            if (fd >= 0 && readHeader(fd, &h)
                && ((h.device == quint64(st.st_dev) && h.inode == quint64(st.st_ino)) || h.path == path))
                copies.append(copy);
            if (fd >= 0)
                ::close(fd);
        }
    }
    for (const int shorter : {0, 16}) {
        const QString beside = besideCopyName(target, shorter);
        if (QFileInfo::exists(beside))
            copies.append(beside);
    }
    for (const QString &copy : copies) {
        QString file;
        QString said;
        if (putBackCopy(copy, target, &said, &file) == PutBack::Failed) {
            if (why)
                *why = said;
            return false;
        }
    }
    return true;
}

void NewPageDigests::add(const char *bytes, qint64 size)
{
    m_size += size;
    while (size > 0) {
        if (m_page.isEmpty() && size >= Page) {
            const quint64 digest = pageDigest(bytes, Page);
            m_done.append(reinterpret_cast<const char *>(&digest), 8);
            bytes += Page;
            size -= Page;
            continue;
        }
        const qint64 n = qMin<qint64>(Page - m_page.size(), size);
        m_page.append(bytes, qsizetype(n));
        bytes += n;
        size -= n;
        if (m_page.size() == Page) {
            const quint64 digest = pageDigest(m_page.constData(), Page);
            m_done.append(reinterpret_cast<const char *>(&digest), 8);
            m_page.clear();
        }
    }
}

QByteArray NewPageDigests::digests() const
{
    if (m_page.isEmpty())
        return m_done;
    const quint64 digest = pageDigest(m_page.constData(), m_page.size());
    return m_done + QByteArray(reinterpret_cast<const char *>(&digest), 8);
}

void earlierbytes_testing::setRecordedProcess(quint32 pid)
{
    g_recordedProcess = pid;
}
