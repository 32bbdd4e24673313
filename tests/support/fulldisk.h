#pragma once
// The two ways a test meets a full disk.
//
// FullFileSystem: a small tmpfs mounted on a fresh folder, filled up by fill() so that no byte
// more fits (files that are to be there before, an earlier file, are made first). Mounting needs
// root; where the machine does not allow it, mounted() is false and why() says so: the test then
// skips with that message. The file system goes away with the object.
//
// FileSizeLimit: while it lives, a file of this process cannot grow beyond `bytes` (RLIMIT_FSIZE,
// with SIGXFSZ ignored, so that the write fails with EFBIG instead of ending the process).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

class FullFileSystem
{
public:
    explicit FullFileSystem(qint64 bytes = 64 * 1024)
    {
        if (!m_parent.isValid()) {
            m_why = QStringLiteral("no temporary folder for the file system");
            return;
        }
        m_path = m_parent.path() + QStringLiteral("/full");
        QDir().mkpath(m_path);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = QStringLiteral("a full file system needs a tmpfs, which cannot be mounted here (%1); "
                                   "run the test as root to try it")
                        .arg(qt_error_string(errno));
            return;
        }
        m_mounted = true;
    }
    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    // The folder the file system is mounted on, with no trailing "/".
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    // Takes every byte left with a hidden filler file; true once not one byte more fits.
    bool fill()
    {
        QFile filler(filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }
        filler.close();
        QFile probe(filePath(QStringLiteral(".probe")));
        const bool full = probe.open(QIODevice::WriteOnly) && probe.write("p", 1) == 1 && !probe.flush();
        probe.close();
        probe.remove();
        return full;
    }
    // Gives `bytes` back (the filler shrinks), so that files of about that size fit again.
    bool free(qint64 bytes)
    {
        QFile filler(filePath(QStringLiteral(".filler")));
        return filler.resize(qMax<qint64>(0, filler.size() - bytes));
    }
    // The files of the folder, the filler not counted (hidden files are), sorted.
    QStringList files(const QString &folder = QString()) const
    {
        QStringList names = QDir(folder.isEmpty() ? m_path : folder)
                                .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

private:
    QTemporaryDir m_parent;
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};

class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        if (m_set) {
            rlimit limited = m_saved;
            limited.rlim_cur = rlim_t(bytes);
            m_set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};
