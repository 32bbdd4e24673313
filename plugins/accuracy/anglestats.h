#pragma once
// What a finished position leaves behind: each device's samples reduced to means, temperature
// codes and the noise of the tested angle in the result tables, one result line per device, the
// result file that keeps those lines, and the reading of result lines back into the tables.

#include "kernel/link/wholefile.h"
#include "plugins/accuracy/anglestables.h"
#include "plugins/devicelib/records.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace accuracy {

// Sample matrix rows of the angle test.
constexpr int kSampleRows = 17;
constexpr int kTemperatureWordRow = 16;
// Fields of a result line: the name and 22 numbers.
constexpr int kResultLineNumbers = 22;

// The statistics of one device at (position, temperature point): rows 0..23 and both noise
// entries of it are rewritten from the first `sampleCount` columns of `samples` (fewer when the
// matrix holds fewer), and the position is appended to the position log. Headings (row 0,
// unsigned hundredths) and rolls (row 2) are unwrapped against the previous sample; pitch is
// not. Temperature codes are rounded halves to even; a channel without samples stores 0, no
// samples give zero means and noise and leave the device without results there (DeviceDone).
// False (nothing changed) when an index is outside the tables or `progSetPoint` is not 1..3.
bool CalcDeviceStatistics(TAnglesTables& tables, const devicelib::TSmallintMatrix& samples,
                          int sampleCount, int progSetPoint, int position, int temperature,
                          int device);

// The result line of (position, temperature point, device): name right-aligned in 10 (longer in
// full), the indices, the reference code, rows 0..5, 9..14 and 18..23, decimal separator of the
// default locale; a value wider than its field gets one blank in front. An empty text for
// indices outside the tables.
QString FormatResultLine(const TAnglesTables& tables, const QString& name, int position,
                         int temperature, int device);

// One result line read back.
struct TResultLine
{
    QString name;
    int position = 0;
    int temperature = 0;
    int device = 0;
    qint32 code = 0;
    // Rows 0..5, 9..14, 18..23 in that order.
    float values[18] = {};
};
// Fields are separated by runs of blanks; the last 22 are numbers (default locale, no group
// separators, finite in single precision), everything before them the name (which may hold
// blanks or be empty). False with a message, and *result untouched, when it is no result line
// or an index is outside 0..15 (position, device) or 0..3 (temperature point).
bool ParseResultLine(const QString& line, TResultLine* result, QString* error = nullptr);

struct TLoadError
{
    int line = 0; // 1-based line of the file
    QString message;
};

struct TLoadResult
{
    bool empty = false;        // the file held no line
    QList<TLoadError> errors;  // lines skipped
    QMap<int, QString> names;  // device index -> name read (the last one)
    int highestDevice = -1;    // -1 when nothing was loaded
    QStringList lines;         // the loaded lines formatted again from the tables
};

// Loads result lines into the tables: codes, rows, AnglesDone, DeviceDone and the position log of every
// good line; bad lines are skipped and listed; blank lines are passed over.
TLoadResult LoadResultLines(TAnglesTables& tables, const QStringList& lines);

// The result file of one opening of the window: every line is kept in memory and the whole file
// is rewritten (replaced only once it is complete) whenever lines are added, so a failed write
// loses nothing and is retried with the next line. Lines already in a file of the same name are
// kept in front of the new ones.
class TResultFile
{
public:
    enum TWrite {
        Written,      // the file holds every line
        Failed,       // this write failed after the last one succeeded: tell the user
        StillFailing  // failed again; already told
    };

    // "Accuracy_" + created as "yyyyMMddhhmm" + ".txt" in the data folder.
    static QString FileNameFor(const QString& dataPath, const QDateTime& created);

    // The name from the clock of devicelib::Now() unless a time is given.
    explicit TResultFile(const QString& dataPath, const QDateTime& created = QDateTime());

    QString fileName() const { return m_fileName; }
    const QStringList& lines() const { return m_lines; }
    bool pending() const { return m_pending; }

    TWrite add(const QString& line);
    TWrite add(const QStringList& lines);
    // Why the last write failed.
    const FileWriteFailure& failure() const { return m_failure; }

private:
    TWrite write();

    QString m_fileName;
    QStringList m_lines;
    bool m_merged = false;  // lines of an earlier file of this name taken in
    bool m_pending = false; // lines not yet in the file
    bool m_failing = false; // the last write failed
    FileWriteFailure m_failure;
};

} // namespace accuracy
