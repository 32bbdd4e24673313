/*
 * Reduces a device's samples to table entries, writes those entries as text lines, reads such
 * lines back and keeps them in a file. CalcDeviceStatistics fills the tables and has to run before
 * FormatResultLine, which takes its numbers from there and not from the samples. In the other
 * direction LoadResultLines parses each line, stores it and formats it again from the tables. The
 * writer and the reader share the row list kLineRows, so a change of its order or length affects
 * both and makes existing files unreadable or misread.
 */
#include "plugins/accuracy/anglestats.h"

#include "plugins/devicelib/helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace accuracy {

namespace {

// The tables are plain arrays without bounds checks, so indices from callers pass through here
// before any access.
bool inTables(int position, int temperature, int device)
{
    return position >= 0 && position < kAnglePositions && temperature >= 0 &&
           temperature < kAngleTemperatures && device >= 0 && device < kAngleDevices;
}

// The columns of a matrix that every one of its 17 rows holds.
int columnsOf(const devicelib::TSmallintMatrix& samples)
{
    // Too few rows give 0 columns, which the statistics treat like a device without samples. Rows
    // of unequal length count up to the shortest: 100, 100 and 80 give 80.
    if (int(samples.size()) < kSampleRows)
        return 0;
    size_t columns = samples[0].size();
    for (int r = 1; r < kSampleRows; ++r)
        columns = std::min(columns, samples[r].size());
    return int(std::min<size_t>(columns, size_t(std::numeric_limits<int>::max())));
}

// Heading, pitch, roll of a column in degrees: heading unsigned hundredths, the others signed.
void anglesOf(const devicelib::TSmallintMatrix& samples, int s, double (&a)[3])
{
    // The cast matters above 327.67 degrees: 359.99 is the word 35999, which reads as -29537 when
    // taken as signed.
    a[0] = quint16(samples[0][s]) / 100.0;
    a[1] = samples[1][s] / 100.0;
    a[2] = samples[2][s] / 100.0;
}

// Rows of a result line after the reference code, in order.
constexpr int kLineRows[18] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 18, 19, 20, 21, 22, 23};

// A printf field ("%*d", "%*.*f"); a value wider than its field still gets one blank in front,
// so that it never runs into the field before it.
QString padded(const QString& text, int width)
{
    // A text exactly as wide as its field also gets the extra blank, so 7 characters in a field of
    // 7 take 8. ParseResultLine depends on that blank to split the fields.
    return text.size() < width ? text.rightJustified(width, QLatin1Char(' ')) : QLatin1Char(' ') + text;
}

QString intField(int value, int width)
{
    return padded(QString::number(value), width);
}

// Fixed notation with the default locale's decimal separator.
QString numberField(double value, int width, int decimals)
{
    QString text = QString::asprintf("%.*f", decimals, value);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return padded(text, width);
}

// A number as numberField writes it: the default locale's decimal separator, no grouping.
bool parseNumber(const QString& field, double* value)
{
    const QString point = QLocale().decimalPoint();
    QString text = field;
    if (point != QLatin1String(".")) {
        // Where the separator is a comma, "1,5" is read as 1.5 but "1.5" is refused, because after
        // the replacement the two could not be told apart.
        if (text.contains(QLatin1Char('.')))
            return false;
        text.replace(point, QLatin1String("."));
    }
    QLocale c = QLocale::c();
    // The C locale groups with commas, so without this option "1,234" would be read as 1234.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(text, &ok);
    // A value such as 1e39 fits a double but not the float the tables hold, so it is refused too.
    if (!ok || !std::isfinite(v) || !std::isfinite(float(v)))
        return false;
    *value = v;
    return true;
}

} // namespace

bool CalcDeviceStatistics(TAnglesTables& tables, const devicelib::TSmallintMatrix& samples,
                          int sampleCount, int progSetPoint, int position, int temperature,
                          int device)
{
    // Checked before the first write, so a refused call leaves the tables as they were.
    if (!inTables(position, temperature, device) || progSetPoint < 1 || progSetPoint > 3)
        return false;

    // Only columns the device's own matrix holds are read.
    const int n = std::max(0, std::min(sampleCount, columnsOf(samples)));

    double sums[15] = {};
    // Eight entries, because the channel is a 3-bit number; channel 7 is summed but has no table
    // row.
    double tempSums[8] = {};
    int tempCounts[8] = {};
    std::vector<double> tested; // the tested angle, unwrapped, for the noise
    tested.reserve(size_t(n));
    const int testedRow = progSetPoint - 1;

    double previous[3] = {};
    // Seeding with the first sample makes its difference zero, so the first column is never
    // shifted.
    if (n > 0)
        anglesOf(samples, 0, previous);
    for (int s = 0; s < n; ++s) {
        double current[3];
        anglesOf(samples, s, current);
        // Keeps a heading series continuous across north: 359.9 followed by 0.1 becomes 360.1, and
        // the mean is 360.0 instead of 180. Starting from 0.1, a following 359.9 becomes -0.1. The
        // mean is stored as it comes out, so it can lie slightly below 0 or reach 360 and more.
        if (std::fabs(current[0] - previous[0]) > 180)
            current[0] += previous[0] > 180 ? 360 : -360;
        // Rolls are signed, so the wrap is at 180: 179.9 followed by -179.9 becomes 180.1.
        if (std::fabs(current[2] - previous[2]) > 180)
            current[2] += previous[2] > 0 ? 360 : -360;
        for (int k = 0; k < 3; ++k)
            sums[k] += current[k];
        tested.push_back(current[testedRow]);
        // The unwrapped values are kept, so the following samples stay in the same turn as this
        // one.
        for (int k = 0; k < 3; ++k)
            previous[k] = current[k];

        // Matrix rows 3..11 go to table rows 6..14; sums is indexed by table row.
        for (int r = 3; r <= 11; ++r)
            sums[r + 3] += samples[r][s];

        // The low three bits name the channel and the remaining bits are the code, left unshifted:
        // 0x1235 is channel 5 with code 0x1230. Each column carries one channel, so every channel
        // needs its own count.
        const quint16 word = quint16(samples[kTemperatureWordRow][s]);
        const int channel = word & 7;
        tempSums[channel] += qint16(word & ~7u);
        ++tempCounts[channel];
    }

    auto row = [&](int r) -> float& { return tables.TrevantData[r][position][temperature][device]; };
    // Clearing first removes the results of an earlier run when this one has no samples.
    for (int r = 0; r < kAngleRows; ++r)
        row(r) = 0;

    double mean = 0;
    double noise = 0;
    if (n > 0) {
        for (int r : {0, 1, 2})
            row(r) = row(r + 3) = float(sums[r] / n);
        for (int r = 6; r <= 14; ++r)
            row(r) = float(sums[r] / n);
        // The count check avoids a division by zero for a channel that did not occur.
        for (int c = 0; c <= 6; ++c)
            row(15 + c) = tempCounts[c] ? float(devicelib::Round(tempSums[c] / tempCounts[c])) : 0.0f;
        mean = sums[testedRow] / n;
        double squares = 0;
        for (double v : tested)
            squares += (v - mean) * (v - mean);
        // Divides by n, not n - 1: samples 10.0 and 10.2 have the mean 10.1 and the noise 0.1.
        noise = std::sqrt(squares / n);
    }
    row(22) = row(23) = row(21);
    // Both copies of the tested angle hold the same samples, so their noise is the same.
    tables.STDAccur[0][position][temperature][device] = float(noise);
    tables.STDAccur[1][position][temperature][device] = float(noise);
    tables.DeviceDone[position][temperature][device] = n > 0;
    // The position is logged even without samples, and a full log does not make the call fail.
    // AnglesDone is not touched here.
    tables.logPosition(position);
    return true;
}

QString FormatResultLine(const TAnglesTables& tables, const QString& name, int position,
                         int temperature, int device)
{
    if (!inTables(position, temperature, device))
        return QString();
    // The last argument turns truncation off, so a long name widens the line instead of losing
    // characters.
    QString line = name.rightJustified(10, QLatin1Char(' '), false);
    line += intField(position, 3) + intField(temperature, 3) + intField(device, 3) +
            intField(tables.ValueCanter[device], 7);
    for (int i = 0; i < 18; ++i) {
        const double v = tables.TrevantData[kLineRows[i]][position][temperature][device];
        if (i < 6)
            line += numberField(v, 10, 3);
        else if (i < 12)
            line += numberField(v, 12, 3);
        else
            line += numberField(v, 7, 0);
    }
    return line;
}

bool ParseResultLine(const QString& line, TResultLine* result, QString* error)
{
    // Returns false itself, so each check can report its message and leave in one statement.
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };

    // Fields from the end: the last 22 are numbers, the text before them is the name.
    const QString text = line.trimmed();
    // The start offsets let the name be cut from the text as a whole, which keeps blanks inside
    // it.
    QList<qsizetype> starts;
    QStringList fields;
    {
        qsizetype i = 0;
        while (i < text.size()) {
            while (i < text.size() && text.at(i).isSpace())
                ++i;
            if (i >= text.size())
                break;
            const qsizetype start = i;
            while (i < text.size() && !text.at(i).isSpace())
                ++i;
            starts.append(start);
            fields.append(text.mid(start, i - start));
        }
    }
    if (fields.size() < kResultLineNumbers)
        return fail(QStringLiteral("not a result line: %1 fields, 23 expected").arg(fields.size()));

    // A name of two words gives 24 fields and first = 2; without a name first is 0 and the name is
    // empty.
    const qsizetype first = fields.size() - kResultLineNumbers;
    TResultLine r;
    r.name = text.left(starts.at(first)).trimmed();

    int ints[4];
    static const char* const intNames[4] = {"position", "temperature point", "device", "reference code"};
    for (int k = 0; k < 4; ++k) {
        bool ok = false;
        ints[k] = fields.at(first + k).toInt(&ok);
        if (!ok)
            return fail(QStringLiteral("the %1 \"%2\" is not an integer").arg(QLatin1String(intNames[k]), fields.at(first + k)));
    }
    r.position = ints[0];
    r.temperature = ints[1];
    r.device = ints[2];
    r.code = ints[3];
    if (r.position < 0 || r.position >= kAnglePositions)
        return fail(QStringLiteral("position %1 outside 0..15").arg(r.position));
    if (r.temperature < 0 || r.temperature >= kAngleTemperatures)
        return fail(QStringLiteral("temperature point %1 outside 0..3").arg(r.temperature));
    if (r.device < 0 || r.device >= kAngleDevices)
        return fail(QStringLiteral("device %1 outside 0..15").arg(r.device));

    for (int i = 0; i < 18; ++i) {
        const QString& field = fields.at(first + 4 + i);
        double v = 0;
        // The message counts fields from 1: after a one-word name the first value is field 6,
        // behind the name, three indices and the code.
        if (!parseNumber(field, &v))
            return fail(QStringLiteral("field %1 \"%2\" is not a number").arg(first + 5 + i).arg(field));
        r.values[i] = float(v);
    }
    // Copied only after every field has passed, so a bad line leaves the caller's result alone.
    if (result)
        *result = r;
    return true;
}

TLoadResult LoadResultLines(TAnglesTables& tables, const QStringList& lines)
{
    TLoadResult out;
    bool any = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        // Set before parsing, so a file with nothing but bad lines reports errors and does not
        // count as empty.
        any = true;
        TResultLine r;
        QString message;
        if (!ParseResultLine(lines.at(i), &r, &message)) {
            out.errors.append({i + 1, message});
            continue;
        }
        // Code and name are kept per device, not per position, so the last good line of a device
        // decides both.
        tables.ValueCanter[r.device] = r.code;
        // Rows 6..8 and 15..17 are not part of a line and keep whatever the tables held before.
        for (int k = 0; k < 18; ++k)
            tables.TrevantData[kLineRows[k]][r.position][r.temperature][r.device] = r.values[k];
        tables.AnglesDone[r.position][r.temperature] = true;
        tables.DeviceDone[r.position][r.temperature][r.device] = true;
        tables.logPosition(r.position);
        out.names[r.device] = r.name;
        out.highestDevice = std::max(out.highestDevice, r.device);
        out.lines.append(FormatResultLine(tables, r.name, r.position, r.temperature, r.device));
    }
    out.empty = !any;
    return out;
}

// The name is exact to the minute, so two openings within one minute share a file; write() then
// joins their lines.
QString TResultFile::FileNameFor(const QString& dataPath, const QDateTime& created)
{
    return QDir(dataPath).filePath(QStringLiteral("Accuracy_") +
                                   created.toString(QStringLiteral("yyyyMMddhhmm")) +
                                   QStringLiteral(".txt"));
}

TResultFile::TResultFile(const QString& dataPath, const QDateTime& created)
    : m_fileName(FileNameFor(dataPath, created.isValid() ? created : devicelib::Now()))
{
}

TResultFile::TWrite TResultFile::add(const QString& line)
{
    return add(QStringList{line});
}

TResultFile::TWrite TResultFile::add(const QStringList& lines)
{
    // An empty list still retries lines left over from a failed write; with nothing pending the
    // disk is not touched.
    if (lines.isEmpty() && !m_pending)
        return Written;
    m_lines += lines;
    m_pending = true;
    return write();
}

// Takes in an existing file once, before the first save, then rewrites the file from memory. If
// that file cannot be read, nothing is saved, so its lines are not overwritten, and the next call
// tries again.
TResultFile::TWrite TResultFile::write()
{
    bool ok = true;
    // A file of this name from an earlier opening of the window keeps its lines.
    if (!m_merged) {
        if (QFileInfo::exists(m_fileName)) {
            QStringList earlier;
            ok = devicelib::LoadTextFile(m_fileName, &earlier);
            if (!ok)
                m_failure = {m_fileName, QStringLiteral("the earlier file cannot be read")};
            if (ok) {
                m_lines = earlier + m_lines;
                // Stays set even if the save below fails; otherwise a retry would put the earlier
                // lines in front twice.
                m_merged = true;
            }
        } else {
            // Also marks the case without a file, so that lines saved by this object are not read
            // back and doubled.
            m_merged = true;
        }
    }
    if (ok) {
        QDir().mkpath(QFileInfo(m_fileName).absolutePath());
        ok = devicelib::SaveTextFile(m_fileName, m_lines, &m_failure);
    }
    if (ok) {
        m_pending = false;
        m_failing = false;
        return Written;
    }
    // Only the first failure in a row gives Failed; a successful write resets this, so a later
    // failure is reported anew.
    const TWrite result = m_failing ? StillFailing : Failed;
    m_failing = true;
    return result;
}

} // namespace accuracy
