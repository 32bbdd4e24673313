#include "kernel/link/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileWrite", text);
}

// The file a name stands for: a symbolic link is written through, into the file it points to.
QString targetOf(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isSymLink())
        return fileName;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// A name that stands for something other than a file or a folder: a device, a pipe, a socket.
bool isSpecial(const QString &target)
{
    const QFileInfo info(target);
    return info.exists() && !info.isFile() && !info.isDir();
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
    if (info.exists() && !info.isWritable()) {
        *code = EACCES;
        return tr("the file is read-only");
    }
    // A file is written beside its name and then put in its place: the folder must take files.
    if (!folderInfo.isWritable()) {
        *code = EACCES;
        return tr("the folder %1 is read-only").arg(QDir::toNativeSeparators(folder));
    }
    return {};
}

// Writes all of `size` bytes, as many calls as it takes; a call that writes nothing ends it
// (the device then holds the system's reason). The bytes written.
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

// Everything written to an open file is on the storage (a failed sync is a failed write; a file
// system that cannot sync is no failure).
bool synced(QFileDevice &file, QString *reason)
{
#if defined(Q_OS_UNIX)
    const int fd = file.handle();
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) {
        *reason = qt_error_string(errno);
        return false;
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(reason);
#endif
    return true;
}

} // namespace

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
    return systemText.isEmpty() ? qt_error_string(EIO) : systemText;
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
    , m_file(fileName)
{
}

WholeFile::~WholeFile()
{
    cancel();
}

QFileDevice &WholeFile::device()
{
    if (m_isDirect)
        return m_direct;
    return m_file;
}

bool WholeFile::open(OpenMode mode)
{
    m_failure = {};
    const OpenMode fileMode = WriteOnly | (mode & Text) | Unbuffered;
    const QString target = targetOf(m_file.fileName());
    m_isDirect = isSpecial(target);
    if (m_isDirect)
        m_direct.setFileName(target);
    if (!device().open(fileMode)) {
        fail(device().errorString());
        return false;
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
    if (m_pending.size() + size > PendingChunk && !writePending())
        return -1;
    if (size >= PendingChunk) {
        if (writeAll(device(), data, size) != size) {
            fail(errorOf(device()));
            return -1;
        }
        return size;
    }
    m_pending.append(data, size);
    return size;
}

bool WholeFile::writePending()
{
    const bool whole = !m_failure.failed() && writeAll(device(), m_pending.constData(), m_pending.size()) == m_pending.size();
    m_pending.resize(0); // the room stays for the next chunk
    if (!whole)
        fail(errorOf(device()));
    return whole;
}

void WholeFile::fail(const QString &systemText)
{
    if (!m_failure.failed())
        m_failure = {m_file.fileName(), fileWriteReason(m_file.fileName(), systemText)};
}

bool WholeFile::commit()
{
    if (!isOpen())
        return false;
    QString reason;
    writePending();
    if (!m_failure.failed() && (!device().flush() || device().error() != QFileDevice::NoError))
        fail(errorOf(device()));
    if (!m_failure.failed() && !m_isDirect && !synced(m_file, &reason))
        fail(reason);
    if (m_failure.failed()) {
        cancel();
        return false;
    }
    QIODevice::close();
    if (m_isDirect) {
        m_direct.close();
        return true;
    }
    if (!m_file.commit()) {
        fail(errorOf(m_file));
        return false;
    }
    return true;
}

void WholeFile::cancel()
{
    m_pending.clear();
    if (m_file.isOpen())
        m_file.cancelWriting(); // the save file's bytes are dropped and its file removed
    if (m_file.isOpen())
        m_file.commit();
    if (m_direct.isOpen())
        m_direct.close();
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

bool openFileBeside(QFile &file, const QString &fileName, FileWriteFailure *failure)
{
    constexpr int kMaxTries = 1000;
    const QString target = targetOf(fileName);
    QString systemText;
    if (isSpecial(target)) {
        file.setFileName(target);
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return true;
        if (failure)
            *failure = {fileName, fileWriteReason(fileName, errorOf(file))};
        return false;
    }
    for (int n = 1; n <= kMaxTries; ++n) {
        const QString name = target + (n == 1 ? QStringLiteral(".part") : QStringLiteral(".part%1").arg(n));
        if (file.isOpen())
            file.close();
        file.setFileName(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        systemText = errorOf(file);
        if (!QFileInfo(name).exists() && !QFileInfo(name).isSymLink())
            break;
    }
    if (failure)
        *failure = {fileName, fileWriteReason(fileName, systemText)};
    return false;
}

void dropFileBeside(QFile &file)
{
    if (file.isOpen())
        file.close();
    const QFileInfo info(file.fileName());
    if (info.isFile() && !info.isSymLink())
        file.remove();
}

bool replaceFile(const QString &from, const QString &to, FileWriteFailure *failure)
{
    // A device opened in place of a file is in place already.
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(targetOf(to)).absoluteFilePath())
        return true;
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(targetOf(to)).constData()) == 0)
        return true;
    const QString systemText = qt_error_string(errno);
    if (failure)
        *failure = {to, fileWriteReason(to, systemText)};
    return false;
}
