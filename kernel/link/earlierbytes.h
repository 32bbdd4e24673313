#pragma once
// What an earlier file holds, kept while new bytes are written over it in place, so that a write
// that fails, or a program ended in the middle of one, never takes the earlier file's bytes.
//
// The bytes are kept in a copy on a disk: in the user's folder of held files (heldFilesFolder())
// or, where that folder takes none, beside the file under a hidden name (with a note naming it in
// the folder of held files, where that folder takes one); on a disk that shares
// blocks between files (btrfs, XFS) the copy shares the file's blocks and takes no room. A copy
// on a disk is written whole, and synced, before the first new byte is; it names the file it was
// taken from, so that a program ended while it wrote (killed, a power cut) leaves the earlier
// bytes where the next start (putBackCutShortFiles) or the next write of that file
// (putBackCutShort) finds them and puts them back. Where no disk takes a copy, a file of at most
// 16 MB is held in memory: it is put back when the write fails, but not after the program ends.
//
// A copy is put back only over what the write cut short could have left: each page of the file
// (4096 bytes) its earlier bytes or the new ones (known by a digest of each new page, kept with
// the copy), and a length between the two. A file another program has changed since (restored
// from a backup, made again under its name) holds newer bytes than the copy: it is left as it is,
// and the copy goes. The program that made a copy holds a lock on it while it writes: a copy is
// never put back under a writer still at work, and a writer gone is known as gone whatever process
// has its number since.
//
// Putting back must not fail for want of room, whatever filled the disk meanwhile: on a disk that
// writes a file's new bytes over its own blocks (ext4, tmpfs, FAT), writing the earlier bytes
// back needs none; on any other disk (a copy-on-write or an unknown one) only a copy that shares
// the file's blocks can be put back without room (by sharing them again), so there a file whose
// earlier bytes cannot be kept that way is not held, and is not to be written in place.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The new bytes of a write in place, as a digest of each page of 4096 bytes: given in order, in
// pieces of any size.
class NewPageDigests
{
public:
    static constexpr qint64 Page = 4096;
    void add(const char *bytes, qint64 size);
    qint64 size() const { return m_size; }
    // 8 bytes to a page, the last page's (shorter) included.
    QByteArray digests() const;

private:
    QByteArray m_done;
    QByteArray m_page;
    qint64 m_size = 0;
};

class EarlierBytes
{
public:
    EarlierBytes() = default;
    ~EarlierBytes();
    EarlierBytes(const EarlierBytes &) = delete;
    EarlierBytes &operator=(const EarlierBytes &) = delete;

    // Keeps what the file open at `fd` (for reading and writing) holds; `target` is its name and
    // `newBytes` what is to be written over it. Empty once they are kept so that they can be put
    // back; else why they cannot be.
    QString hold(int fd, const QString &target, const NewPageDigests &newBytes);
    // Puts the earlier bytes back into the file open at `fd`: true once the file is read back to
    // hold them, and its copy is gone. Else *why says what failed and a copy on a disk stays
    // (keptIn()), to be put back by the next start or the next write of the file.
    bool putBack(int fd, QString *why);
    // The new bytes are on the disk: the copy goes.
    void release();
    // Where the earlier bytes stay after putBack() failed; empty when they were in memory.
    QString keptIn() const { return m_kept ? m_copyName : QString(); }

    // Files of up to this size are held in memory where no disk takes a copy.
    static constexpr qint64 InMemory = 16 * 1024 * 1024;

private:
    int m_copy = -1;       // the copy on a disk
    qint64 m_bytesAt = 0;  // where the earlier bytes start in it
    QString m_copyName;
    QString m_noteName;    // a note in the folder of held files naming a copy kept beside the file
    bool m_shared = false; // the copy shares the file's blocks
    bool m_kept = false;   // the copy stays: it could not be put back
    bool m_inMemory = false;
    QByteArray m_bytes;    // in memory
    qint64 m_size = 0;
};

// The user's folder of the copies: $XDG_STATE_HOME (or the user's home + "/.local/state") +
// "/morvane/held". Empty where the user has no home of their own (none in the environment or the
// system's list of users, or "/"): copies are then kept beside their files only.
QString heldFilesFolder();

// Puts back every earlier file whose write in place was cut short and whose copy is in the user's
// folder of held files; a copy whose file has since been changed by another program (or replaced
// by one) goes, one whose file is not there (a stick not plugged in) stays. The names of the files
// put back; *notBack (when given) says, one line each, which could not be put back and why, and
// which were left as another program changed them.
QStringList putBackCutShortFiles(QStringList *notBack = nullptr);

// At a program's start: putBackCutShortFiles(), each file put back and each that could not be
// said on the program's log (standard error).
void putBackCutShortFilesAtStart();

// The same for one file about to be written (`target`, the file a name stands for), with a copy
// in the folder of held files (taken from that file, or naming it) or beside it. True when there
// was none, it was put back, or the file was changed since (the copy goes); false with *why when a
// copy of its earlier bytes could not be put back.
bool putBackCutShort(const QString &target, QString *why);

namespace earlierbytes_testing {
// The process number a copy records as its writer's (0, the default: this process's own): a test
// makes it a number the system has since given to another process.
void setRecordedProcess(quint32 pid);
} // namespace earlierbytes_testing
