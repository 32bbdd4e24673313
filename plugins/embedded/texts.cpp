/*
 * Turns text numbers, device records and model values into the strings that the status bar, the
 * response memo and the Zone 3D log show. UiText looks texts up in a replaceable table behind its
 * own lock; the line builders keep no state and depend only on their arguments and the number
 * formatting. Memo lines are padded into columns, whereas log lines separate their fields with
 * semicolons. The builders return lists and leave the writing to their callers.
 */
#include "plugins/embedded/texts.h"

#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/mui.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstring>

namespace embedded {

namespace {

QMutex& tableLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<const devicelib::TMUI>& tableSlot()
{
    static std::shared_ptr<const devicelib::TMUI> table;
    return table;
}

const QStringList& builtIn()
{
    // Built once, on the first lookup made without a table.
    static const QStringList texts = devicelib::TMUI::Defaults();
    return texts;
}

QString num(double v, int decimals)
{
    return Num(v, decimals);
}

// Copies the bytes out because a record field need not be aligned for T. There is no bounds check:
// offset plus the size of T must lie within raw.
template<typename T>
T at(const QByteArray& raw, qsizetype offset)
{
    T v;
    std::memcpy(&v, raw.constData() + offset, sizeof v);
    return v;
}

} // namespace

void SetTextTable(std::shared_ptr<const devicelib::TMUI> table)
{
    QMutexLocker lock(&tableLock());
    // A null table brings the built-in texts back.
    tableSlot() = std::move(table);
}

QString UiText(int n)
{
    QString text;
    {
        QMutexLocker lock(&tableLock());
        // A table in force replaces the built-in texts as a whole: a text it leaves empty is not
        // looked up among them. Without a table, a number out of range gives an empty string.
        if (tableSlot())
            text = tableSlot()->text(n);
        else
            text = builtIn().value(n);
    }
    if (text.isEmpty() && n == TxtFinishCalibration)
        return QStringLiteral("Please, finish calibration!");
    if (text.isEmpty() && n == TxtCannotReadParameters)
        return QStringLiteral("Cannot read device parameters!");
    return text;
}

QString WaitingText(int n)
{
    // UiText takes the table lock on each call, so this must not run with that lock held.
    return UiText(n) + QStringLiteral(". ") + UiText(TxtPleaseWait);
}

QString CannotWriteText(const QString& fileName, const QString& reason)
{
    if (reason.isEmpty())
        return QStringLiteral("Cannot write %1!").arg(fileName);
    // Both values go in with a single arg call, so a file name that itself contains "%2" is not
    // mistaken for the place of the reason.
    return QStringLiteral("Cannot write %1 (%2)!").arg(fileName, reason);
}

QString ReadingParametersText()
{
    return QStringLiteral("Reading device parameters...");
}

QString OutputLeftWaitingText()
{
    return QStringLiteral("Waiting for the end of the raw data. ") + UiText(TxtPleaseWait);
}

QString OutputLeftText()
{
    return QStringLiteral("The device still sends its raw data: try again later!");
}

QString Num(double value, int decimals, int width)
{
    // The width is a minimum and nothing is cut off. With 5 decimals and width 8, -0.12345 fills
    // the column exactly, while -12.34567 takes 9 characters and shifts what follows.
    return devicelib::FormatFloat(value, decimals).rightJustified(width);
}

QString WordToBitString(quint16 w)
{
    QString s;
    // Runs from the highest bit down, so 0x8001 gives 1000000000000001.
    for (int bit = 15; bit >= 0; --bit)
        s.append(w & (1u << bit) ? QLatin1Char('1') : QLatin1Char('0'));
    return s;
}

QStringList ClbResultLines(const TClbResult& r, bool usedPtsMode)
{
    QStringList l;
    // The type is shown as two upper-case hex digits, so a 3D run (0x23) reads 23 and a Get (1)
    // reads 01.
    l << QStringLiteral("ClbType    = %1").arg(QString::number(r.ClbType, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    l << QStringLiteral("UsedPos    = %1").arg(r.UsedPos);
    // Either label is padded to 9 characters, which with the two blanks puts the equals sign in
    // the same column as on the other lines. The per cent sign in the label is followed by a
    // letter, so arg does not take it for a place marker.
    l << QStringLiteral("%1  = %2")
             .arg(QString(usedPtsMode ? QStringLiteral("%UsedPts") : QStringLiteral("Reserved")).leftJustified(9))
             .arg(r.UsedPts);
    l << QStringLiteral("Success    = %1").arg(r.Success);
    for (int row = 0; row < 3; ++row) {
        // The 13 blanks are as long as the first row's label, which keeps the matrix columns
        // aligned.
        const QString lead = row == 0 ? QStringLiteral("Tm_c       = ") : QString(13, QLatin1Char(' '));
        l << lead + Num(r.Tm_c[row][0], 5, 8) + QLatin1Char(' ') + Num(r.Tm_c[row][1], 5, 8) + QLatin1Char(' ')
                + Num(r.Tm_c[row][2], 5, 8);
    }
    l << QStringLiteral("Hm0        = ") + Num(r.Hm0[0], 2, 7) + QLatin1Char(' ') + Num(r.Hm0[1], 2, 7)
            + QLatin1Char(' ') + Num(r.Hm0[2], 2, 7);
    l << QString();
    return l;
}

QStringList PositionResultLines(const TPositionResult& r, bool is2D2T)
{
    QStringList l;
    l << QStringLiteral("ClbType    = %1").arg(QString::number(r.ClbType, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    l << QStringLiteral("CurrPos    = %1").arg(r.CurrPos);
    l << (is2D2T ? QStringLiteral("%UsedPts   = %1") : QStringLiteral("RemPos     = %1")).arg(r.RemPos);
    l << QStringLiteral("Success    = %1").arg(r.Success);
    auto three = [](const float v[3]) {
        return Num(v[0], 4, 10) + QLatin1Char(' ') + Num(v[1], 4, 10) + QLatin1Char(' ') + Num(v[2], 4, 10);
    };
    l << QStringLiteral("Angles     = ") + three(r.Angles);
    l << QStringLiteral("Mags       = ") + three(r.Mags);
    l << QStringLiteral("USW        = ") + WordToBitString(r.USW);
    l << QString();
    return l;
}

QStringList RawDataLines(const QByteArray& raw, bool vg3d)
{
    QStringList l;
    const int recordSize = vg3d ? 20 : 16;
    // A full block of 352000 bytes holds 17600 records of 20 bytes or 22000 of 16. Shorter data
    // give fewer lines, and an incomplete last record is dropped, which keeps the reads below
    // within the array.
    const int count = qMin<int>(vg3d ? 17600 : 22000, int(raw.size() / recordSize));
    l.reserve(count);
    const QChar blank = QLatin1Char(' ');
    for (int i = 0; i < count; ++i) {
        const qsizetype o = qsizetype(i) * recordSize;
        QString line = QString::number(i).rightJustified(5) + blank;
        // The longer record has the same first 16 bytes, followed by a word at offset 16 that is
        // printed right after the index. Its last two bytes are not printed.
        if (vg3d)
            line += QString::number(at<quint16>(raw, o + 16)).rightJustified(6) + blank;
        // Two signed words at offsets 0 and 2, then three floats at 4, 8 and 12.
        line += QString::number(at<qint16>(raw, o)).rightJustified(6) + blank
            + QString::number(at<qint16>(raw, o + 2)).rightJustified(6) + blank + Num(at<float>(raw, o + 4), 5, 10)
            + blank + Num(at<float>(raw, o + 8), 5, 10) + blank + Num(at<float>(raw, o + 12), 5, 10);
        l.append(line);
    }
    return l;
}

QStringList StartHeaderLines(float latitude, float longitude, float altitude, const QDate& date,
                             const TWMMResult& wmm, const TPrmData& prm)
{
    const auto& p = prm.Params;
    QStringList l;
    l << QStringLiteral("Latitude               = ") + num(latitude, 2);
    l << QStringLiteral("Longitude              = ") + num(longitude, 2);
    l << QStringLiteral("Altitude               = ") + num(altitude, 2);
    l << QStringLiteral("Date                   = ") + devicelib::FormatDate(date);
    l << QStringLiteral("RHor                   = ") + num(wmm.H, 4);
    l << QStringLiteral("RX                     = ") + num(wmm.X, 4);
    l << QStringLiteral("RY                     = ") + num(wmm.Y, 4);
    l << QStringLiteral("RZ                     = ") + num(wmm.Z, 4);
    l << QStringLiteral("Mdec                   = ") + num(wmm.Mdec, 2);
    const float al0 = p.AlAngles[0];
    const float al1 = p.AlAngles[1];
    const float al2 = p.AlAngles[2];
    l << QStringLiteral("Alignment angles       = ") + num(al0, 2) + QStringLiteral("   ") + num(al1, 2)
            + QStringLiteral("   ") + num(al2, 2);
    l << QStringLiteral("Cut threshold          = %1").arg(qint32(p.ClbMagDispThreshold));
    // Stored in hundredths and shown with one decimal: 250 becomes 2.5. The filter time constant
    // below is stored in tenths, so 15 becomes 1.5.
    l << QStringLiteral("Inclination threshold  = ") + num(p.ClbInclinationThreshold / 100.0, 1);
    l << QStringLiteral("Success threshold      = %1").arg(p.ClbSuccessThreshold);
    l << QStringLiteral("H-filter time constant = ") + num(p.T_H / 10.0, 1);
    l << QStringLiteral("Pitch/Roll threshold   = %1").arg(p.PR_treshold_LC);
    l << QStringLiteral("Zone azimuth min       = %1").arg(p.Az_Zone_min);
    l << QStringLiteral("Zone pitch min         = %1").arg(p.P_Zone_min);
    l << QStringLiteral("Zone centre threshold  = %1").arg(p.Zone_ctr_lim);
    l << QString();
    return l;
}

QStringList ZoneLogHeader(const TWMMInput& input, const TWMMResult& wmm, const float alAngles[3])
{
    const QChar sep = QLatin1Char(';');
    QStringList l;
    l << QStringLiteral("Coordinates");
    l << num(input.Latitude, 2) + sep + num(input.Longitude, 2) + sep + num(input.Altitude, 2) + sep
            + devicelib::FormatDate(DayCountToDate(input.Date));
    // Z is logged with its sign reversed, unlike RZ in the start header, which shows it unchanged.
    // The empty string before each title separates the blocks.
    l << QString() << QStringLiteral("WMM") << num(wmm.H, 2) + sep + num(-wmm.Z, 2);
    l << QString() << QStringLiteral("Magnetic declination") << num(wmm.Mdec, 2);
    l << QString() << QStringLiteral("AlAngles")
      << num(alAngles[0], 2) + sep + num(alAngles[1], 2) + sep + num(alAngles[2], 2);
    // These column names must stay in the order in which ZoneLogPosition writes its fields.
    l << QString() << QStringLiteral("Outputs") << QStringLiteral("Heading;Pitch;Roll;MagX;MagY;MagZ;Success");
    return l;
}

QString ZoneLogPosition(const TPositionResult& r, float mdec)
{
    const QChar sep = QLatin1Char(';');
    // The declination is added to the heading only; pitch and roll are logged as the device sent
    // them. The sum is made in double before formatting.
    return devicelib::FormatHeading(double(r.Angles[0]) + double(mdec), 3) + sep + num(r.Angles[1], 3) + sep + num(r.Angles[2], 3) + sep
        + num(r.Mags[0], 7) + sep + num(r.Mags[1], 7) + sep + num(r.Mags[2], 7) + sep + QString::number(r.Success);
}

QStringList ZoneLogResult(const TClbResult& r)
{
    const QChar sep = QLatin1Char(';');
    QStringList l;
    // The block opens with the numero sign, given by its code point, and the number of used
    // positions.
    l << QString() << QString(QChar(0x2116)) + QString::number(r.UsedPos) << QStringLiteral("Tm_c");
    for (int row = 0; row < 3; ++row)
        l << num(r.Tm_c[row][0], 7) + sep + num(r.Tm_c[row][1], 7) + sep + num(r.Tm_c[row][2], 7);
    l << QString() << QStringLiteral("Hm0") << num(r.Hm0[0], 3) + sep + num(r.Hm0[1], 3) + sep + num(r.Hm0[2], 3);
    return l;
}

} // namespace embedded
