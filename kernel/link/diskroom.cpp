#include "kernel/link/diskroom.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

void (*g_diskReport)(struct statvfs *) = nullptr;
long (*g_nameLimitReport)(long) = nullptr;

QString tr(const char *text)
{
    return QCoreApplication::translate("FileWrite", text);
}

// Kinds of disk that write a file's new bytes over its own blocks (by their statfs magic).
constexpr unsigned long RewriteInPlace[] = {
    0xEF53,     // ext2, ext3, ext4
    0x01021994, // tmpfs
    0x858458F6, // ramfs
    0x4D44,     // FAT through the kernel
    0x2011BAB0, // exFAT through the kernel
    0x5346544E, // NTFS through the kernel
    0x3153464A, // JFS
    0x52654973, // ReiserFS
};

// Whether this process is in the system's first user namespace, where uid 0 is the system's root.
bool inFirstUserNamespace()
{
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return true; // no namespaces to be in
    const QList<QByteArray> fields = map.readAll().simplified().split(' ');
    return fields.size() == 3 && fields[0] == "0" && fields[1] == "0" && fields[2] == "4294967295";
}

bool hasEffectiveCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// The blocks ext4 keeps for itself, beyond root's reserve, which the free blocks it reports count
// (its "reserved clusters", shown under /sys/fs/ext4/<device>/). 0 where they cannot be read.
quint64 ext4OwnBlocks(dev_t device)
{
    const QString link = QFile::symLinkTarget(QStringLiteral("/sys/dev/block/%1:%2").arg(major(device)).arg(minor(device)));
    if (link.isEmpty())
        return 0;
    QFile clusters(QStringLiteral("/sys/fs/ext4/") + link.section(QLatin1Char('/'), -1) + QStringLiteral("/reserved_clusters"));
    if (!clusters.open(QIODevice::ReadOnly))
        return 0;
    return clusters.readAll().trimmed().toULongLong();
}

} // namespace

void diskroom_testing::setDiskReport(void (*hook)(struct statvfs *))
{
    g_diskReport = hook;
}

void diskroom_testing::setNameLimitReport(long (*hook)(long))
{
    g_nameLimitReport = hook;
}

namespace diskroom {

bool mayUseRootReserve()
{
    // The reserve is root's (its owner by default) and that of whoever has the right to use the
    // system's resources; both only as the system's own root, never inside a container's
    // namespace.
    if (!inFirstUserNamespace())
        return false;
    return ::geteuid() == 0 || hasEffectiveCapability(CAP_SYS_RESOURCE);
}

bool rewritesInPlace(int fd)
{
    struct statfs disk {};
    if (::fstatfs(fd, &disk) != 0)
        return false;
    for (const unsigned long kind : RewriteInPlace) {
        if ((unsigned long)(disk.f_type) == kind)
            return true;
    }
    return false;
}

QString lackOfRoom(int fd, qint64 size, int *error)
{
    *error = 0;
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && quint64(size) > limit.rlim_cur) {
        *error = EFBIG;
        return tr("its %1 bytes are over the file-size limit of %2 bytes").arg(size).arg(quint64(limit.rlim_cur));
    }
    struct statvfs disk {};
    struct stat file {};
    const bool known = ::fstatvfs(fd, &disk) == 0 && ::fstat(fd, &file) == 0;
    if (known && g_diskReport)
        g_diskReport(&disk);
    if (!known || disk.f_blocks == 0)
        return tr("the disk does not say how much room it has, so its %1 new bytes cannot be known to fit").arg(size);
    const quint64 block = disk.f_frsize > 0 ? disk.f_frsize : (disk.f_bsize > 0 ? disk.f_bsize : 4096);
    // Only ext2, ext3 and ext4 keep blocks for root; elsewhere what is free beyond the available
    // is the disk's own (btrfs's metadata) and no user's.
    struct statfs kind {};
    const bool reserves = ::fstatfs(fd, &kind) == 0 && (unsigned long)(kind.f_type) == 0xEF53;
    quint64 freeBlocks = disk.f_bavail;
    if (reserves && mayUseRootReserve()) {
        const quint64 own = ext4OwnBlocks(file.st_dev);
        freeBlocks = qMax<quint64>(disk.f_bavail, disk.f_bfree > own ? disk.f_bfree - own : 0);
    }
    // Bytes written over the file's own blocks need no new ones only where the disk writes them
    // there.
    const quint64 own = rewritesInPlace(fd) ? quint64(file.st_blocks) * 512 : 0;
    const quint64 room = freeBlocks * block + own;
    const quint64 needed = (quint64(size) + block - 1) / block * block;
    if (needed <= room)
        return {};
    *error = ENOSPC;
    return tr("its %1 bytes need %2 bytes of the disk, %3 are free to this user").arg(size).arg(needed).arg(room);
}

NameLimit nameLimit(const QString &folder)
{
    NameLimit limit;
    long reported = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (g_nameLimitReport)
        reported = g_nameLimitReport(reported);
    if (reported > 0)
        limit.bytes = reported;
    return limit;
}

QString fittedName(const QString &folder, const QString &prefix, const QString &name, const QString &suffix,
                   int shorter)
{
    const NameLimit limit = nameLimit(folder);
    const auto fits = [&](const QString &whole) {
        return QFile::encodeName(whole).size() <= limit.bytes && whole.size() <= limit.characters;
    };
    QString stem = name;
    const auto cutOne = [&stem] {
        qsizetype at = stem.size() - 1;
        if (at > 0 && stem.at(at).isLowSurrogate() && stem.at(at - 1).isHighSurrogate())
            --at;
        stem.truncate(at);
    };
    while (!stem.isEmpty() && !fits(prefix + stem + suffix))
        cutOne();
    for (int i = 0; i < shorter && !stem.isEmpty(); ++i)
        cutOne();
    return prefix + stem + suffix;
}

} // namespace diskroom
