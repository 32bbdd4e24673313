#pragma once
// Every file the programs write goes through here: a file is written whole or not at all, and a
// write that fails says which file and why.
//
// A whole file (a parameter image, a report, a picture, settings) is written beside its name and
// put in its place only once every byte has reached the file system; until then, and whenever
// anything fails, an earlier file of that name keeps its bytes and nothing new is left behind.
// (QSaveFile alone is not enough: with Qt 6.4 its commit() returns true after a flush that failed
// for want of space and puts a cut or empty file in place of the earlier one.)
//
// A file that grows while it is written (a recording, a log) takes whole records: a record that
// cannot be written whole is taken back out of the file, so that the file ends with its last
// whole record.

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QFile>
#include <QSaveFile>
#include <QString>

class QFile;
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
// folder) is said after the system's words. `systemText` may be empty when nothing was tried.
QString fileWriteReason(const QString &fileName, const QString &systemText);

// What can be seen, before anything is tried, to keep `fileName` from being written: a folder of
// that name, a read-only file, a read-only folder. Empty when nothing is seen. A folder that does
// not exist yet is no obstacle (it is made when the file is written).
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

    QString fileName() const { return m_file.fileName(); }
    // Opens for writing (QIODevice::Text may be added); false with failure() set when the file
    // cannot be written (a folder of that name, a read-only file or folder, a missing folder).
    bool open(OpenMode mode = WriteOnly) override;
    // Puts the written bytes in place of the earlier file. False, with failure() set and nothing
    // changed on the disk, unless every byte reached the file system.
    bool commit();
    // Drops what was written; the earlier file keeps its bytes.
    void cancel();
    const FileWriteFailure &failure() const { return m_failure; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(const QString &systemText);
    QFileDevice &device();
    // Sends what was gathered to the file; false (failure() set) when it did not go whole.
    bool writePending();

    static constexpr qsizetype PendingChunk = 16 * 1024; // as a buffered file's own
    QByteArray m_pending;

    QSaveFile m_file;
    // A name that stands for a device (a character device, a pipe) is written to directly: there
    // is no earlier file to keep, and a device is never replaced.
    QFile m_direct;
    bool m_isDirect = false;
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

// Creates a new, empty file beside `fileName` (named after it, never an existing file) and opens
// it in `file` for writing (unbuffered), so that a file that grows can take its first records
// before it replaces an earlier one. A name that stands for a device is opened itself. False
// with *failure set (naming `fileName`) when none can be made.
bool openFileBeside(QFile &file, const QString &fileName, FileWriteFailure *failure = nullptr);
// Closes a file opened by openFileBeside that is not to take its name, and removes it (a device
// opened in its place stays as it is).
void dropFileBeside(QFile &file);

// Puts the file `from` in place of `to` in one step (an earlier `to` is replaced whole). An open
// descriptor of `from` keeps writing to the same file under its new name. False with *failure
// set (naming `to`) when it cannot be done; nothing changes then.
bool replaceFile(const QString &from, const QString &to, FileWriteFailure *failure = nullptr);
