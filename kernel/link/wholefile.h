#pragma once
// Every file the programs write goes through here: a file is written whole or not at all, a file
// replaced keeps what it was besides its bytes, and a write that fails says which file and why.
//
// A whole file (a parameter image, a report, a picture, settings) is written beside its name and
// put in its place only once every byte has reached the disk; until then, and whenever anything
// fails, an earlier file of that name keeps its bytes and nothing new is left behind. Before it
// takes the name, the new file is given the earlier one's mode (setgid included), owner and group.
// (QSaveFile alone is not enough: with Qt 6.4 its commit() returns true after a flush that failed
// for want of space and puts a cut or empty file in place of the earlier one.)
//
// Where a rename would lose what the earlier file is besides its bytes (a second name, an owner,
// a group or a mode the new file cannot be given, an access list), or cannot be done at all (a
// folder that takes no new file, a sticky folder and another user's file) while the file itself
// can be written, the earlier file is written in place. Its earlier bytes are kept first
// (earlierbytes.h) and put back when the write fails, so that a failed write leaves it as it was
// and says so; where they cannot be kept so that they can be put back, or the room the new bytes
// need is seen to lack (diskroom.h), nothing is touched. On a disk that gives every file one mode
// and owner (FAT, exFAT), a mode it cannot set is nothing to keep: the file is replaced.
//
// A file that grows while it is written (a recording) takes whole records: a record that cannot
// be written whole is taken back out of the file, so that the file ends with its last whole
// record. It is synced, with its folder, when it is closed.
//
// A name beside a file always fits the file system's limit on names (the file's own name is
// shortened for it) and never is an existing file: a user's own "x.bin.part" stays as it is.
// A name that stands for a device (a character device, a pipe) is written to directly: there is
// no earlier file to keep, and a device is never replaced.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>

#include <sys/stat.h>

class QFileDevice;

// A write that failed: the file and the reason.
struct FileWriteFailure
{
    QString fileName;   // the file that could not be written
    QString reason;     // why: the system's words, with what stood in the way when it can be seen

    bool failed() const { return !fileName.isEmpty(); }
    // "Cannot write <file> (<reason>)." with the file in the platform's spelling.
    QString text() const;
    // The file in the platform's spelling.
    QString nativeFileName() const;
};

// The reason a write of `fileName` failed, from the system's text of the error met: what can be
// seen to stand in the way (a folder of that name, a read-only file, a read-only or missing
// folder, a sticky folder and another user's file) is said after the system's words.
// `systemText` may be empty when nothing was tried.
QString fileWriteReason(const QString &fileName, const QString &systemText);

// What can be seen, before anything is tried, to keep `fileName` from being written: a folder of
// that name, a read-only file, a read-only folder that would have to take a new file. Empty when
// nothing is seen. A folder that does not exist yet is no obstacle (it is made when the file is
// written); a writable file in a read-only folder is none either (it is written in place).
QString fileWriteObstacle(const QString &fileName);

// A whole file written through a device: open(), write to it (directly or through a stream),
// commit(). The file takes its name only when commit() succeeds; until then, after cancel() or
// when the object ends uncommitted, an earlier file of the name keeps its bytes and nothing new
// stays on the disk. Every write that falls short, a failed flush and a failed sync make
// commit() fail.
class WholeFile : public QIODevice
{
public:
    explicit WholeFile(const QString &fileName, QObject *parent = nullptr);
    ~WholeFile() override;

    QString fileName() const { return m_name; }
    // Opens for writing (QIODevice::Text may be added); false with failure() set when the file
    // cannot be written (a folder of that name, a read-only file, a read-only folder for a new
    // file, a missing folder).
    bool open(OpenMode mode = WriteOnly) override;
    // Puts the written bytes in place of the earlier file. False, with failure() set and the
    // earlier file as it was, unless every byte reached the file system (an earlier file written
    // in place whose earlier bytes could not be put back says where they are kept).
    bool commit();
    // Drops what was written; the earlier file keeps its bytes.
    void cancel();
    const FileWriteFailure &failure() const { return m_failure; }
    bool isSequential() const override { return true; }
    // The earlier file is written in place rather than replaced by a new one (known once open).
    bool writesInPlace() const { return m_way == Way::InPlace; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    enum class Way { None, Beside, InPlace, Device };
    void fail(int error, const QString &detail = QString());
    bool sendPending();
    bool hold(const char *bytes, qint64 size, int *error);
    void dropHeld();
    bool commitBeside();
    bool commitInPlace();
    void closeHandle();

    static constexpr qsizetype PendingChunk = 16 * 1024; // as a buffered file's own
    // Bytes for a file written in place wait in memory up to this size, then in a file with no
    // name in the system's temporary folder or beside the file; where neither takes them, the
    // write is refused.
    static constexpr qsizetype HeldInMemory = 16 * 1024 * 1024;

    QString m_name;
    QString m_target;      // the file the name stands for (through symbolic links)
    QString m_besideName;  // the new file beside it
    Way m_way = Way::None;
    int m_fd = -1;
    QByteArray m_pending;
    QByteArray m_held;       // in place: the bytes, up to HeldInMemory
    int m_spill = -1;        // in place: all of them, beyond HeldInMemory
    int m_spillPlace = -1;   // where: 0 the temporary folder, 1 beside the file
    QString m_spillFailure;  // why no place took them
    qint64 m_size = 0;                       // bytes written so far
    FileWriteFailure m_failure;
};

// The one routine for a whole file: `bytes` become the content of `fileName`, or nothing changes.
// False with *failure set (when given) on any failure.
bool writeFileWhole(const QString &fileName, const QByteArray &bytes, FileWriteFailure *failure = nullptr);

// Appends `size` bytes, made of records ending at `recordEnds` (offsets into `bytes`; empty: one
// record of `size` bytes), to a file opened unbuffered. When not all of them reach the
// file, the records cut short are taken back out of it (the file ends with its last whole
// record) and the result is false, with *failure set (when given) and *keptRecords the number of
// records that stayed (when given).
bool appendWhole(QFileDevice &file, const char *bytes, qint64 size, const QList<qint64> &recordEnds = {},
                 FileWriteFailure *failure = nullptr, qsizetype *keptRecords = nullptr);

// Everything written to `file` is on the storage, and so is its name in its folder (a file
// system that cannot sync is no failure). False with *failure set (naming `name`) otherwise.
bool syncWritten(QFileDevice &file, const QString &name, FileWriteFailure *failure = nullptr);

// A file that grows record by record (a recording, a run's data file) under `fileName`. Its
// first records are written beside the name, or, where a rename would lose what an earlier file
// of the name is (see above), held until put(); put() gives the file its name: by a rename that
// keeps the earlier file's mode, owner and group, or by writing the held records over the earlier
// file in place once they are known to fit. Until put() an earlier file keeps its bytes and
// drop() leaves nothing behind.
class GrowingFile
{
public:
    GrowingFile() = default;
    ~GrowingFile();
    GrowingFile(const GrowingFile &) = delete;
    GrowingFile &operator=(const GrowingFile &) = delete;

    // False with *failure set (naming `fileName`) when the file cannot be written at all.
    bool open(const QString &fileName, FileWriteFailure *failure = nullptr);
    bool isOpen() const { return m_fd >= 0; }
    // The name the file takes.
    QString fileName() const { return m_name; }
    // The bytes written (or held) so far.
    qint64 size() const;
    bool isPut() const { return m_put; }
    // An earlier file of the name was there when the file was opened.
    bool hadEarlier() const { return m_hadEarlier; }
    // The earlier file no longer holds what it held: it was replaced, or written in place.
    bool earlierChanged() const { return m_hadEarlier && (m_put || m_changedInPlace); }
    bool writesInPlace() const { return m_inPlace; }

    // As appendWhole(); *failure names fileName().
    bool append(const char *bytes, qint64 size, const QList<qint64> &recordEnds = {},
                FileWriteFailure *failure = nullptr, qsizetype *keptRecords = nullptr);
    // Gives the file its name (on a FUSE disk, whose drivers may lose what is written to a file
    // renamed while open, the name is given when the file ends: sync(), close()). False with
    // *failure set when it cannot; a file written beside
    // stays beside (drop() removes it); an earlier file written in place that fails gets its
    // earlier bytes back (*keptRecords, when given, is then 0), and the reason says so.
    bool put(FileWriteFailure *failure = nullptr, qsizetype *keptRecords = nullptr);
    // Ends a file that is not to take its name: a file beside is removed, records held are
    // dropped; an earlier file keeps what it holds.
    void drop();
    // Everything written to a file put is on the storage, and so is its name. False with
    // *failure set when the sync fails. A file whose name waits for its end (a FUSE disk) ends
    // here: it is closed, then named.
    bool sync(FileWriteFailure *failure = nullptr);
    // Ends the file: a file put is synced (with its folder) and closed, one not put is dropped.
    // False with *failure set when the sync fails.
    bool close(FileWriteFailure *failure = nullptr);

private:
    bool write(const char *bytes, qint64 size, const QList<qint64> &recordEnds, FileWriteFailure *failure,
               qsizetype *keptRecords);
    FileWriteFailure failed(int error, const QString &detail = QString()) const;
    bool nameAtEndFailed(int *error);
    void closeHandle();

    int m_fd = -1;         // beside: the new file; in place: the earlier file; or the device
    qint64 m_size = 0;     // bytes in the file
    QString m_name;
    QString m_target;
    QString m_besideName;
    bool m_inPlace = false;
    bool m_device = false;
    bool m_put = false;
    bool m_hadEarlier = false;
    bool m_changedInPlace = false;
    bool m_nameAtEnd = false; // put, but takes its name when it ends (a FUSE disk)
    QByteArray m_held;     // in place, until put(): the records, ending at m_heldEnds
    QList<qint64> m_heldEnds;
};

// A write past the file-size limit (ulimit -f) fails with "File too large", which its writer
// says, instead of the system ending the program there (its default for that signal) with the
// earlier file's new bytes half written beside it. Every program calls this once at its start; a
// handler the program was given is left as it is.
void failWritesPastTheFileSizeLimit();

namespace wholefile_testing {
// Called by a write in place after its room was found and before its first byte is written: a
// test fills the disk there to see what such a write leaves. Null (the default) in the programs.
void setBeforeWriteInPlace(void (*hook)());
// Called with the file's (or the folder's) path before each sync of a written file: a test sees
// which are synced, and when; a non-zero result is taken as the sync's error (a disk that fails).
void setBeforeSync(int (*hook)(const QString &path));
// Called with the path of a new file made beside the one it is to replace, as soon as it is made
// and before it is given the earlier file's owner and mode: a test sees who may read it meanwhile.
void setMadeBeside(void (*hook)(const QString &path));
// Called after each piece of new bytes written in place, with the bytes written so far: a test
// ends the program there, as a kill would, to see what it leaves. Null in the programs.
void setWhileWritingInPlace(void (*hook)(qint64 written));
} // namespace wholefile_testing
