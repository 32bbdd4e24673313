#pragma once
// What the disk under a file can take: the room this user may use on it, whether it rewrites a
// file's blocks where they are (so that bytes written over a file need no new block), and how
// long a name in a folder may be.
//
// The room is what the system says this user may use: the blocks a file system keeps for root
// count only for a process that may use them (root with the right to, which a container often
// drops). A disk that copies what it rewrites (btrfs, ZFS, XFS with shared blocks, a log-structured
// disk), and any disk whose kind is not known here (FUSE, a network share, an overlay), is taken
// to need new blocks for every byte written; a disk that does not report its size is taken to have
// no room. These answers only spare the user a write that would fail: what protects a file never
// rests on them.

#include <QString>

#include <sys/statvfs.h>

namespace diskroom {

// The room the disk under the file open at `fd` has for `size` bytes written over that file from
// its start. Empty when they fit; else what stands in the way, and *error the system's code for it
// (0 where no system error says it).
QString lackOfRoom(int fd, qint64 size, int *error);

// Whether the disk under `fd` rewrites a file's blocks where they are: bytes written over a file's
// own blocks then need no room, and writing the earlier bytes back cannot fail for want of it.
bool rewritesInPlace(int fd);

// Whether this process may use the blocks a file system keeps for root.
bool mayUseRootReserve();

// The longest name `folder` takes, in bytes of its encoding and in characters (counted as UTF-16
// units, as FAT, exFAT and NTFS count them). A limit the system reports beyond what any disk takes
// (FAT and exFAT through the kernel say 1530 bytes) is held to 255 characters all the same.
struct NameLimit
{
    qsizetype bytes = 255;
    qsizetype characters = 255;
};
NameLimit nameLimit(const QString &folder);

// `prefix` + `name` + `suffix` as a name in `folder`, within its limit: the name's own characters
// are cut from its end (a character is never split) until the whole fits, and `shorter` more
// (for a disk that refuses a name it says it takes). Only the name, without the folder.
QString fittedName(const QString &folder, const QString &prefix, const QString &name, const QString &suffix,
                   int shorter = 0);

} // namespace diskroom

namespace diskroom_testing {
// Called with what the system said of a disk (its size and room) before it is used: a test makes
// a disk say what another kind says (no size). Null (the default) in the programs.
void setDiskReport(void (*hook)(struct statvfs *report));
// Called with the name limit the system reported for a folder; the result is taken instead (a
// test makes a disk report FAT's 1530). Null in the programs.
void setNameLimitReport(long (*hook)(long reported));
} // namespace diskroom_testing
