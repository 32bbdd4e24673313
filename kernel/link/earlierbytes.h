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
// Putting back must not fail for want of room, whatever filled the disk meanwhile: on a disk that
// writes a file's new bytes over its own blocks (ext4, tmpfs, FAT), writing the earlier bytes
// back needs none; on any other disk (a copy-on-write or an unknown one) only a copy that shares
// the file's blocks can be put back without room (by sharing them again), so there a file whose
// earlier bytes cannot be kept that way is not held, and is not to be written in place.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class EarlierBytes
{
public:
    EarlierBytes() = default;
    ~EarlierBytes();
    EarlierBytes(const EarlierBytes &) = delete;
    EarlierBytes &operator=(const EarlierBytes &) = delete;

    // Keeps what the file open at `fd` (for reading and writing) holds; `target` is its name.
    // Empty once they are kept so that they can be put back; else why they cannot be.
    QString hold(int fd, const QString &target);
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
    QString m_copyName;
    QString m_noteName;    // a note in the folder of held files naming a copy kept beside the file
    bool m_shared = false; // the copy shares the file's blocks
    bool m_kept = false;   // the copy stays: it could not be put back
    bool m_inMemory = false;
    QByteArray m_bytes;    // in memory
    qint64 m_size = 0;
};

// The user's folder of the copies: $XDG_STATE_HOME (or ~/.local/state) + "/morvane/held".
QString heldFilesFolder();

// Puts back every earlier file whose write in place was cut short and whose copy is in the user's
// folder of held files; a copy whose file has since been replaced goes, one whose file is not
// there (a stick not plugged in) stays. The names of the files put back; *failed (when given)
// the reasons of those that could not be.
QStringList putBackCutShortFiles(QStringList *failed = nullptr);

// At a program's start: putBackCutShortFiles(), each file put back and each that could not be
// said on the program's log (standard error).
void putBackCutShortFilesAtStart();

// The same for one file about to be written (`target`, the file a name stands for), with a copy
// in the folder of held files or beside it. True when there was none or it was put back; false
// with *why when a copy of its earlier bytes could not be put back.
bool putBackCutShort(const QString &target, QString *why);
