/*
 * Computes its results from the arguments alone and keeps no state between calls. The public wrap
 * functions pick a range and hand it to one of two helpers, and unwrapTo() builds on wrapTo180()
 * for angles far apart. Rounding rests on roundHalfUp(), which roundTo(), the integer versions and
 * the decimal-year conversions go through. dateToDecimalYear() has its rounded result checked by
 * reading it back with decimalYearToDate(), so those two must keep the same day and month scale.
 */
#include "kernel/link/numeric.h"

#include "kernel/link/pmatrix.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every double at or beyond 2^52 in magnitude is a whole number.
constexpr double kWholeFrom = 4503599627370496.0;

// Up to this many turns an angle is wrapped one turn at a time, as the device software always has;
// further out the exact remainder brings it within one turn first (constant time, same value).
constexpr double kStepTurns = 64.0;
// Larger than kStepTurns, so a value that skipped fmod is fully wrapped before the count runs out.
constexpr int kStepLimit = 80;

// Into [0, turn).
double wrapFromZero(double x, double turn)
{
    if (!std::isfinite(x))
        return 0.0;
    // fmod keeps the sign of x, so a negative remainder is still lifted by the second loop: -23050
    // becomes -10, then 350.
    if (std::fabs(x) >= kStepTurns * turn)
        x = std::fmod(x, turn);
    for (int i = 0; i < kStepLimit && x >= turn; ++i)
        x -= turn;
    for (int i = 0; i < kStepLimit && x < 0.0; ++i)
        x += turn;
    // A tiny negative value plus one turn rounds to the turn itself, which is 0.
    return x >= turn ? 0.0 : x;
}

// Into [-half, half] with turn = 2 * half.
double wrapAroundZero(double x, double half, double turn)
{
    if (!std::isfinite(x))
        return 0.0;
    if (std::fabs(x) >= kStepTurns * turn)
        x = std::fmod(x, turn);
    // The strict comparisons here and below keep both ends: 180 and -180 stay as they are, while
    // 540 becomes 180.
    for (int i = 0; i < kStepLimit && x > half; ++i)
        x -= turn;
    for (int i = 0; i < kStepLimit && x < -half; ++i)
        x += turn;
    return x;
}

} // namespace

bool isNaN(double x)
{
    return x != x;
}

double degToRad(double x)
{
    return x / 180.0 * kPi;
}

double radToDeg(double x)
{
    return x / kPi * 180.0;
}

double degToMil(double x)
{
    return x / 360.0 * kMilsPerTurn;
}

double milToDeg(double x)
{
    return x / kMilsPerTurn * 360.0;
}

double wrapTo360(double x)
{
    return wrapFromZero(x, 360.0);
}

double wrapTo2Pi(double x)
{
    return wrapFromZero(x, kTwoPi);
}

double wrapTo180(double x)
{
    return wrapAroundZero(x, 180.0, 360.0);
}

double wrapToPi(double x)
{
    return wrapAroundZero(x, kPi, kTwoPi);
}

double unwrapTo(double angle, double reference)
{
    if (!std::isfinite(angle) || !std::isfinite(reference))
        return 0.0;
    const double diff = angle - reference;
    // Far apart, both angles are first reduced to within half a turn, and the shortest signed
    // difference is added to the reference. For 36010 against 350 that is 10 - (-10) = 20, giving
    // 370.
    if (!std::isfinite(diff) || std::fabs(diff) >= kStepTurns * 360.0)
        angle = reference + wrapTo180(wrapTo180(angle) - wrapTo180(reference));
    // Bounded: near the top of the double range a turn may be lost to rounding.
    for (int i = 0; i < kStepLimit && std::fabs(angle - reference) > 180.0; ++i) {
        // One turn toward the reference: 10 against 350 becomes 370, which is 20 away.
        const double next = reference > angle ? angle + 360.0 : angle - 360.0;
        if (next == angle)
            break;
        angle = next;
    }
    return angle;
}

double unwrapNear(double angle, double reference)
{
    return unwrapTo(angle, reference);
}

double squareOrZero(double x)
{
    return isNaN(x) ? 0.0 : x * x;
}

void clampTo(float &value, float low, float high)
{
    if (value != value)
        return;
    if (value > high)
        value = high;
    else if (value < low)
        value = low;
}

double roundHalfUp(double x)
{
    // Written as a negated "less than" so that NaN is caught too; what passes is small enough for
    // the casts to qint64 below.
    if (!(std::fabs(x) < kWholeFrom))
        return x; // NaN, infinity or already whole
    if (x >= 0.0)
        return static_cast<double>(static_cast<qint64>(x + 0.5));
    // The cast truncates toward zero, so t lies below x by at most 1 and the second cast works on
    // a positive number, where truncating is rounding down. For -2.5, t is -3 and the second term
    // is 1, giving -2.
    const qint64 t = static_cast<qint64>(x - 1.0);
    return static_cast<double>(t + static_cast<qint64>(x - static_cast<double>(t) + 0.5));
}

double roundTo(double x, int decimals)
{
    if (decimals < 0)
        return x;
    const double s = std::pow(10.0, decimals);
    const double d = x * s;
    // Beyond the double's precision there is nothing left to round.
    if (!(std::fabs(d) < kWholeFrom))
        return x;
    // Example: -1.25 at one decimal is scaled to -12.5, rounded to -12 and returned as -1.2.
    return roundHalfUp(d) / s;
}

int roundToInt(double x)
{
    const double r = roundHalfUp(x);
    if (r != r)
        return 0;
    // The limits are tested before the cast, because converting a double outside the range of int
    // is undefined.
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

qint64 roundToInt64(double x)
{
    const double r = roundHalfUp(x);
    if (r != r)
        return 0;
    // The largest qint64 has no exact double. This constant is 2^63, the first double above the
    // range, so ">=" separates exactly what fits from what does not.
    if (r >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (r <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(r);
}

quint32 byteSum(QByteArrayView data, qsizetype offset, qsizetype count)
{
    if (count < 1)
        return 0;
    const qsizetype size = data.size();
    const qsizetype begin = std::max<qsizetype>(offset, 0);
    // Comparing offset with size - count avoids an overflow in offset + count. A negative offset
    // still uses up part of the count: offset -2 with count 5 sums at most bytes 0 to 2.
    const qsizetype end = offset > size - count ? size : std::min(offset + count, size);
    const auto *bytes = reinterpret_cast<const uchar *>(data.data());
    quint32 sum = 0;
    for (qsizetype i = begin; i < end; ++i)
        sum += bytes[i];
    return sum;
}

int xorSum(QByteArrayView data, qsizetype offset, qsizetype count)
{
    const qsizetype size = data.size();
    if (offset < 0 || offset >= size)
        return 0;
    const auto *bytes = reinterpret_cast<const uchar *>(data.data());
    int sum = bytes[offset];
    // The count is compared with the room left, so a huge count cannot overflow the addition.
    const qsizetype end = count > size - offset ? size : offset + count;
    for (qsizetype i = offset + 1; i < end; ++i)
        sum ^= bytes[i];
    return sum;
}

double dateTimeToOleDate(const QDateTime &t)
{
    if (!t.isValid())
        return 0.0;
    // Whole seconds only; milliseconds are dropped. 1970-01-01 00:00 UTC gives 25569.125, and
    // oleDateToDateTime() subtracts the same two constants.
    return static_cast<double>(t.toSecsSinceEpoch()) / kSecondsPerDay + kOleDate1970 + kOleDateShift;
}

QDateTime oleDateToDateTime(double days)
{
    const double secs = (days - kOleDate1970 - kOleDateShift) * kSecondsPerDay;
    // The device's second count is unsigned 32-bit (good until 2106); earlier days are kept too.
    if (!(secs > -2147483649.0 && secs < 4294967296.0))
        return QDateTime();
    // The limits above are exclusive, so after the cast drops the fraction the count lies within
    // -2^31 .. 2^32 - 1. NaN fails that test as well.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secs));
}

QDate decimalYearToDate(float y)
{
    if (!std::isfinite(y) || y > 1.0e7f)
        return QDate();
    // There is no year 0: an all-zero image (Mdec_date 0) and anything earlier give the first
    // day of the calendar.
    if (y < 1.0f)
        return QDate(1, 1, 1);
    const int year = static_cast<int>(std::floor(y));
    const float f = y - static_cast<float>(year);
    // The year is split into twelve equal months: a fraction of 0.5 gives 0.5 * 12 + 1 = 7, July.
    // The clamp holds the result to a real month.
    const int month = std::clamp(static_cast<int>(std::floor(f * 12.0f + 1.0f)), 1, 12);
    // What is left after the month's start is counted in 365ths of a year: for 2020.3, month 4
    // starts at 0.25, and 0.05 * 365 rounds to 18, giving 19 April.
    int day = roundToInt((static_cast<double>(f) - (month - 1) / 12.0) * 365.0) + 1;
    const QDate first(year, month, 1);
    if (!first.isValid())
        return QDate();
    // A twelfth of 365 days is about 30.4, so the day can come out as 31 in a shorter month.
    day = std::clamp(day, 1, first.daysInMonth());
    return QDate(year, month, day);
}

float roundDecimalYear(float y, const QDate &date)
{
    // Three decimals are coarse enough to land on the day before. 1 February 2023 is 2023.0833,
    // rounded to 2023.083, which reads back as 31 January; the added thousandth gives 2023.084,
    // which reads back as 1 February.
    const float r = static_cast<float>(roundHalfUp(static_cast<double>(y) * 1000.0) / 1000.0);
    const QDate back = decimalYearToDate(r);
    if (back.day() == date.day() && back.month() == date.month())
        return r;
    return r + 0.001f;
}

float dateToDecimalYear(const QDate &date)
{
    if (!date.isValid())
        return std::numeric_limits<float>::quiet_NaN();
    // Uses the same twelfths and 365ths as decimalYearToDate(), in leap years too; changing one
    // side alone would break the round trip.
    const double y = date.year() + (date.month() - 1) / 12.0 + (date.day() - 1) / 365.0;
    return roundDecimalYear(static_cast<float>(y), date);
}

double parseNmeaCoordinate(const QString &text, quint8 degreeDigits)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QString &whole = parts.first();
    const double degrees = whole.left(degreeDigits).toDouble();
    // Minutes are the last two digits before the point: "4807.038" with two degree digits is 48 +
    // (7 + 0.038) / 60, about 48.1173.
    const double minutes = whole.right(2).toDouble();
    const double fraction = parts.size() > 1 ? (QStringLiteral("0.") + parts.at(1)).toDouble() : 0.0;
    return degrees + (minutes + fraction) / 60.0;
}

double parseNmeaLatitude(const QString &text)
{
    return parseNmeaCoordinate(text, 2);
}

double parseNmeaLongitude(const QString &text)
{
    return parseNmeaCoordinate(text, 3);
}

double variance(const QList<double> &list, int first, int last)
{
    // Tested before the range check, so a reversed range gives 0 even when its indexes lie outside
    // the list.
    if (last < first)
        return 0.0;
    if (first < 0 || last >= list.size() || first == last)
        return kNaN;
    double sum = 0.0;
    for (int i = first; i <= last; ++i)
        sum += list.at(i);
    const double mean = sum / (last - first + 1);
    double squares = 0.0;
    for (int i = first; i <= last; ++i) {
        const double d = list.at(i) - mean;
        squares += d * d;
    }
    return squares / (last - first);
}

double minOf(const QList<double> &list)
{
    if (list.isEmpty())
        return kNaN;
    // A comparison with NaN is false, so a NaN further on is passed over, but one in first place
    // stays the result.
    double m = list.first();
    for (qsizetype i = 1; i < list.size(); ++i)
        if (list.at(i) < m)
            m = list.at(i);
    return m;
}

double maxOf(const QList<double> &list)
{
    if (list.isEmpty())
        return kNaN;
    // NaN is treated as in minOf(): it decides the result only in first place.
    double m = list.first();
    for (qsizetype i = 1; i < list.size(); ++i)
        if (list.at(i) > m)
            m = list.at(i);
    return m;
}

double median(const QList<double> &list)
{
    const qsizetype n = list.size();
    if (n == 0)
        return kNaN;
    QList<double> s = list;
    if (std::any_of(s.cbegin(), s.cend(), [](double v) { return v != v; })) {
        // NaN never compares greater, so the neighbour-exchange passes leave it where they meet it;
        // keep that order exactly (a library sort needs a strict ordering NaN does not give).
        for (qsizetype pass = 0; pass < n; ++pass)
            for (qsizetype i = 0; i + 1 < n; ++i)
                if (s[i] > s[i + 1])
                    std::swap(s[i], s[i + 1]);
    } else {
        // The middle elements as a full sort puts them: equal values are indistinguishable but
        // for the sign of a zero, for which the stable order of the exchange passes decides.
        const auto middle = s.begin() + n / 2;
        // Nothing before the middle is greater than it afterwards, so for an even count the lower
        // middle value is the maximum of the front part, and no full sort is needed.
        std::nth_element(s.begin(), middle, s.end());
        const double upper = *middle;
        const double lower = n % 2 == 1 ? upper : *std::max_element(s.begin(), middle);
        if (upper != 0.0 && lower != 0.0)
            return n % 2 == 1 ? upper : (lower + upper) * 0.5;
        // Reached when a middle value is zero. nth_element may have reordered zeros of different
        // sign, so the sort starts again from the untouched list.
        s = list;
        std::stable_sort(s.begin(), s.end());
    }
    if (n % 2 == 1)
        return s.at(n / 2);
    return (s.at(n / 2 - 1) + s.at(n / 2)) * 0.5;
}

void anglesToMatrix(double heading, double pitch, double roll, PMatrix &m)
{
    // A larger matrix is kept, and its elements outside the upper-left block are not written.
    if (m.isEmpty() || m.rows() < 3 || m.cols() < 3)
        m = PMatrix(3, 3);
    const double psi = heading / 180.0 * kPi;
    const double theta = pitch / 180.0 * kPi;
    const double gamma = roll / 180.0 * kPi;
    const double sp = std::sin(psi), cp = std::cos(psi);
    const double st = std::sin(theta), ct = std::cos(theta);
    const double sg = std::sin(gamma), cg = std::cos(gamma);

    // With all angles zero the block is the identity. A heading of 90 alone gives, up to rounding,
    // the rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
    m(0, 0) = cp * cg + sp * st * sg;
    m(0, 1) = sp * ct;
    m(0, 2) = cp * sg - sp * st * cg;
    m(1, 0) = -sp * cg + cp * st * sg;
    m(1, 1) = cp * ct;
    m(1, 2) = -sp * sg - cp * st * cg;
    m(2, 0) = -ct * sg;
    m(2, 1) = st;
    m(2, 2) = ct * cg;
}

void anglesToMatrix(const double angles[3], PMatrix &m)
{
    anglesToMatrix(angles[0], angles[1], angles[2], m);
}
