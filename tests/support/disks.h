#pragma once
// Disks users have, made small for a test: a loop-mounted btrfs (copy-on-write), an ext4 with a
// root reserve, a FAT stick and an exFAT stick through their FUSE drivers. Each is made in a fresh
// image file, mounted on a fresh folder and gone with the object. fill() takes every byte this
// process may still write (on btrfs, what the disk frees once it has written are taken too);
// free() gives some back, as another program deleting a file would.
//
// The sticks sit on a loop device, as on a block device: what their drivers write waits in the
// system's cache of it until sent, and pulledNow() shows what reached it.
//
// Making one needs root (a loop device, mount) and the disk's tools (mkfs.btrfs from btrfs-progs,
// mkfs.vfat from dosfstools, fusefat, mkfs.exfat from exfatprogs, mount.exfat-fuse from exfat-fuse;
// scripts/deps.sh installs them); where the machine does not allow it, mounted() is false and why()
// says so, and the test skips with that message.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class MadeDisk
{
public:
    enum Kind { Btrfs, Ext4WithReserve, FuseFat, FuseExfat };

    explicit MadeDisk(Kind kind, qint64 bytes = 0)
        : m_kind(kind)
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("making a disk needs root; run the test as root to try it");
            return;
        }
        if (!m_parent.isValid()) {
            m_why = QStringLiteral("no temporary folder for the disk");
            return;
        }
        ::chmod(QFile::encodeName(m_parent.path()).constData(), 0755); // for the users a test acts as
        m_image = m_parent.path() + QStringLiteral("/disk.img");
        m_path = m_parent.path() + QStringLiteral("/disk");
        QDir().mkpath(m_path);
        const qint64 size = bytes > 0 ? bytes : defaultSize(kind);
        QFile image(m_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(size)) {
            m_why = QStringLiteral("no room for the disk's image");
            return;
        }
        image.close();
        switch (kind) {
        case Btrfs:
            if (run(QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q"), QStringLiteral("-f"), m_image},
                    QStringLiteral("btrfs-progs"))
                && run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_path}))
                m_mounted = true;
            break;
        case Ext4WithReserve:
            if (run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"),
                                                  QStringLiteral("5"), m_image},
                    QStringLiteral("e2fsprogs"))
                && run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_path}))
                m_mounted = true;
            break;
        case FuseFat: {
            // On a block device, as a stick is: what the driver writes waits in the system's cache
            // of the device until it is sent to it.
            QString device;
            if (run(QStringLiteral("mkfs.vfat"), {m_image}, QStringLiteral("dosfstools"))
                && run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, QString(),
                       &device)) {
                m_loop = device.trimmed();
                if (run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), m_loop, m_path},
                        QStringLiteral("fusefat")))
                    m_mounted = true;
            }
            break;
        }
        case FuseExfat: {
            QString device;
            if (run(QStringLiteral("mkfs.exfat"), {m_image}, QStringLiteral("exfatprogs"))
                && run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, QString(),
                       &device)) {
                m_loop = device.trimmed();
                if (run(QStringLiteral("mount.exfat-fuse"), {m_loop, m_path}, QStringLiteral("exfat-fuse")))
                    m_mounted = true;
            }
            break;
        }
        }
        if (m_mounted)
            ::chmod(QFile::encodeName(m_path).constData(), 0777);
    }
    ~MadeDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        if (!m_loop.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }
    MadeDisk(const MadeDisk &) = delete;
    MadeDisk &operator=(const MadeDisk &) = delete;

    // The stick as it is if it is pulled now: what reached its device (not what waits in the
    // system's caches for it), plugged in elsewhere, read-only. Only for FUSE sticks.
    std::unique_ptr<MadeDisk> pulledNow() const { return std::unique_ptr<MadeDisk>(new MadeDisk(m_kind, m_image)); }

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    // Takes every byte this process may still write, with a hidden filler file.
    bool fill()
    {
        const QByteArray filler = QFile::encodeName(filePath(QStringLiteral(".filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(64 * 1024, 'f');
        for (int round = 0; round < 6; ++round) {
            for (const qsizetype piece : {qsizetype(64 * 1024), qsizetype(4096), qsizetype(512), qsizetype(1)}) {
                while (::write(fd, block.constData(), size_t(piece)) == ssize_t(piece)) {
                }
            }
            ::fsync(fd);
            ::syncfs(fd);
        }
        ::close(fd);
        return full();
    }
    // Gives about `bytes` back, as a program deleting a file would: the filler shrinks (a full
    // copy-on-write disk may refuse that: it goes then, and a new one takes all but `bytes`).
    bool free(qint64 bytes)
    {
        const QString name = filePath(QStringLiteral(".filler"));
        QFile filler(name);
        const qint64 size = filler.size();
        if (!filler.resize(qMax<qint64>(0, size - bytes))) {
            if (!QFile::remove(name))
                return false;
            settle();
            const qint64 keep = available() - bytes;
            const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const QByteArray block(64 * 1024, 'f');
            for (qint64 done = 0; done < keep;) {
                const ssize_t n = ::write(fd, block.constData(), size_t(qMin<qint64>(block.size(), keep - done)));
                if (n <= 0)
                    break;
                done += n;
            }
            ::fsync(fd);
            ::close(fd);
        }
        settle();
        return true;
    }
    // Whether not one more byte fits in a file that has blocks of its own.
    bool full() const
    {
        const QByteArray filler = QFile::encodeName(filePath(QStringLiteral(".filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return false;
        const QByteArray page(4096, 'p');
        const bool refused = ::write(fd, page.constData(), 1) != 1 || ::fsync(fd) != 0;
        ::close(fd);
        return refused;
    }
    // Whatever the disk does once written (a copy-on-write disk frees blocks then) is done.
    void settle() const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
    // The room this user may use, as the disk says it.
    qint64 available() const
    {
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(m_path).constData(), &s) != 0)
            return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

private:
    // A copy of the image `image` as its device holds it, mounted read-only.
    MadeDisk(Kind kind, const QString &image)
        : m_kind(kind)
    {
        m_image = m_parent.path() + QStringLiteral("/disk.img");
        m_path = m_parent.path() + QStringLiteral("/disk");
        QDir().mkpath(m_path);
        if (!QFile::copy(image, m_image)) {
            m_why = QStringLiteral("the stick's image could not be copied");
            return;
        }
        QString device;
        if (kind == FuseFat) {
            m_mounted = run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("ro"), m_image, m_path});
        } else if (kind == FuseExfat
                   && run(QStringLiteral("losetup"),
                          {QStringLiteral("-f"), QStringLiteral("-r"), QStringLiteral("--show"), m_image}, QString(),
                          &device)) {
            m_loop = device.trimmed();
            m_mounted =
                run(QStringLiteral("mount.exfat-fuse"), {QStringLiteral("-o"), QStringLiteral("ro"), m_loop, m_path});
        }
    }

    static qint64 defaultSize(Kind kind)
    {
        switch (kind) {
        case Btrfs: return 112 * 1024 * 1024; // about the least a btrfs takes (its data: some 30 MB)
        case Ext4WithReserve: return 8 * 1024 * 1024;
        case FuseFat: return 2 * 1024 * 1024;
        case FuseExfat: return 4 * 1024 * 1024;
        }
        return 8 * 1024 * 1024;
    }

    bool run(const QString &program, const QStringList &arguments, const QString &package = QString(),
             QString *out = nullptr)
    {
        if (QStandardPaths::findExecutable(program).isEmpty()
            && QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()) {
            m_why = QStringLiteral("%1 is not installed%2; scripts/deps.sh installs it")
                        .arg(program, package.isEmpty() ? QString() : QStringLiteral(" (") + package + QLatin1Char(')'));
            return false;
        }
        QProcess process;
        QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        process.start(path, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            m_why = QStringLiteral("%1 failed here: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
            return false;
        }
        if (out)
            *out = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }

    Kind m_kind;
    QTemporaryDir m_parent;
    QString m_image;
    QString m_path;
    QString m_loop;
    QString m_why;
    bool m_mounted = false;
};
