/*
 * Evaluates a spherical harmonic field model up to degree and order 12 at one place and time, and
 * converts dates to and from day counts and decimal years. ComputeWMM2015 turns the input's day
 * count into a date and then a model time, and passes it to ComputeWMM2015At, which does the whole
 * evaluation in local arrays and keeps nothing between calls. The decimal year functions stand
 * apart from the model: rounding there is checked by converting back. ModelTime counts months and
 * days from one and DateToDecimalYear from zero, so their values are not interchangeable.
 */
#include "plugins/embedded/wmm.h"

#include "kernel/link/wmm2015coefficients.h"

#include <cmath>

namespace embedded {

namespace {

constexpr int MaxOrder = 12;
constexpr int Size = MaxOrder + 1;
constexpr float Epoch = float(wmm2015::Epoch);
constexpr float DegToRad = 0.017453292f;
constexpr float A = 6378.137f;
constexpr float B = 6356.7523142f;
constexpr float Re = 6371.2f;

const QDate& dayZero()
{
    static const QDate zero(1899, 12, 30);
    return zero;
}

} // namespace

float DateToDayCount(const QDate& date)
{
    // 1 January 1900 gives 2. An invalid date shares the value 0 with 30 December 1899 itself.
    return date.isValid() ? float(dayZero().daysTo(date)) : 0.0f;
}

QDate DayCountToDate(double dayCount)
{
    // Turning away NaN, infinities and huge counts first keeps the cast to qint64 in range. Floor
    // rather than truncation makes -0.5 the day 29 December 1899.
    if (!std::isfinite(dayCount) || std::fabs(dayCount) > 1e8)
        return QDate();
    return dayZero().addDays(qint64(std::floor(dayCount)));
}

float ModelTime(const QDate& date)
{
    return float(date.year() + date.month() / 12.0 + date.day() / 365.0);
}

TWMMResult ComputeWMM2015(const TWMMInput& input)
{
    return ComputeWMM2015At(input, ModelTime(DayCountToDate(input.Date)));
}

TWMMResult ComputeWMM2015At(const TWMMInput& input, float t)
{
    TWMMResult result{};
    const float phi = input.Latitude * DegToRad;
    const float lambda = input.Longitude * DegToRad;
    // Kilometres, the unit of the ellipsoid's axes and of Re.
    const float h = input.Altitude / 1000.0f;
    const float dt = t - Epoch;

    // Two triangles share each matrix: g of degree n and order m sits at [m][n], h at [n][m - 1].
    // For n = 2, m = 1 these are [1][2] and [2][0], so the two never collide.
    float c[Size][Size] = {};
    float cd[Size][Size] = {};
    float s[Size][Size] = {};
    float k[Size][Size] = {};
    for (const auto& row : wmm2015::Coefficients) {
        const int n = int(std::lround(row.n));
        const int m = int(std::lround(row.m));
        c[m][n] = float(row.g);
        cd[m][n] = float(row.gDot);
        if (m > 0) {
            c[n][m - 1] = float(row.h);
            cd[n][m - 1] = float(row.hDot);
        }
    }

    // Schmidt semi-normalised to unnormalised, and the recursion constants.
    s[0][0] = 1.0f;
    for (int n = 1; n <= MaxOrder; ++n) {
        s[0][n] = s[0][n - 1] * float(2 * n - 1) / float(n);
        for (int m = 0; m <= n; ++m) {
            k[m][n] = float((n - 1) * (n - 1) - m * m) / float((2 * n - 1) * (2 * n - 3));
            if (m > 0) {
                // The factor 2 enters once, at m = 1, and reaches the higher orders through s[m -
                // 1][n]. For n = 2 the factors come to 1.5, 1.732 and 0.866.
                const int j = m == 1 ? 2 : 1;
                s[m][n] = s[m - 1][n] * std::sqrt(float((n - m + 1) * j) / float(n + m));
                c[n][m - 1] *= s[m][n];
                cd[n][m - 1] *= s[m][n];
            }
            c[m][n] *= s[m][n];
            cd[m][n] *= s[m][n];
        }
    }
    k[1][1] = 0.0f;

    // Geodetic to geocentric.
    const float a2 = A * A;
    const float b2 = B * B;
    const float c2 = a2 - b2;
    const float a4 = a2 * a2;
    const float c4 = a4 - b2 * b2;
    const float sinPhi = std::sin(phi);
    const float cosPhi = std::cos(phi);
    const float sin2 = sinPhi * sinPhi;
    const float cos2 = cosPhi * cosPhi;
    const float q = std::sqrt(a2 - c2 * sin2);
    const float q1 = h * q;
    const float q2 = ((q1 + a2) / (q1 + b2)) * ((q1 + a2) / (q1 + b2));
    const float ct = sinPhi / std::sqrt(q2 * cos2 + sin2);
    // Rounding can take ct * ct slightly above 1, and the root would then be NaN.
    const float st = std::sqrt(std::fmax(0.0f, 1.0f - ct * ct));
    const float r = std::sqrt(h * h + 2.0f * q1 + (a4 - c4 * sin2) / (q * q));
    const float d = std::sqrt(a2 * cos2 + b2 * sin2);
    // Cosine and sine of the angle between the geocentric and the geodetic vertical, used at the
    // end to turn the field back to geodetic axes.
    const float ca = (h + d) / r;
    const float sa = c2 * cosPhi * sinPhi / (r * d);

    float P[Size][Size] = {};
    float dP[Size][Size] = {};
    float pp[Size] = {};
    P[0][0] = 1.0f;
    pp[0] = 1.0f;
    float bTheta = 0.0f;
    float bLambda = 0.0f;
    float bR = 0.0f;
    float bPole = 0.0f;
    // At a pole bLambda / st would be 0 / 0. Latitudes so near a pole that ct rounds to 1 or -1
    // take this way too.
    const bool atPole = st == 0.0f;
    for (int n = 1; n <= MaxOrder; ++n) {
        const float ar = std::pow(Re / r, float(n + 2));
        for (int m = 0; m <= n; ++m) {
            if (n == m) {
                P[m][n] = st * P[m - 1][n - 1];
                dP[m][n] = st * dP[m - 1][n - 1] + ct * P[m - 1][n - 1];
            } else if (n == 1 && m == 0) {
                P[m][n] = ct * P[0][0];
                dP[m][n] = ct * dP[0][0] - st * P[0][0];
            } else {
                // For m = n - 1 the degree n - 2 has no term of order m, so it counts as zero.
                const float p2 = m > n - 2 ? 0.0f : P[m][n - 2];
                const float dp2 = m > n - 2 ? 0.0f : dP[m][n - 2];
                P[m][n] = ct * P[m][n - 1] - k[m][n] * p2;
                dP[m][n] = ct * dP[m][n - 1] - st * P[m][n - 1] - k[m][n] * dp2;
            }
            const float tcg = c[m][n] + dt * cd[m][n];
            float a = tcg;
            float b = 0.0f;
            if (m > 0) {
                const float tch = c[n][m - 1] + dt * cd[n][m - 1];
                const float cosm = std::cos(float(m) * lambda);
                const float sinm = std::sin(float(m) * lambda);
                a = tcg * cosm + tch * sinm;
                b = tcg * sinm - tch * cosm;
            }
            bTheta -= ar * a * dP[m][n];
            bLambda += float(m) * b * ar * P[m][n];
            bR += float(n + 1) * a * ar * P[m][n];
            if (atPole && m == 1) {
                // P[1][n] with its factor st divided out, by the same recursion. Higher orders
                // keep a factor st after the division and vanish at the pole.
                pp[n] = n == 1 ? pp[0] : ct * pp[n - 1] - k[1][n] * pp[n - 2];
                bPole += b * ar * pp[n];
            }
        }
    }
    bLambda = atPole ? bPole : bLambda / st;

    const float x = -bTheta * ca - bR * sa;
    const float y = bLambda;
    const float z = bTheta * sa - bR * ca;
    const float hh = std::sqrt(x * x + y * y);
    const float f = std::sqrt(hh * hh + z * z);
    const float decl = std::atan2(y, x) / DegToRad;
    // A purely vertical field has no z / hh, so the sign of z alone gives 90 or -90.
    const float incl = hh == 0.0f ? (z >= 0 ? 90.0f : -90.0f) : std::atan(z / hh) / DegToRad;

    result.Mdec = decl;
    result.Inclination = incl;
    result.F = f;
    const float dr = decl * DegToRad;
    const float ir = incl * DegToRad;
    result.H = f * std::cos(ir);
    result.X = f * std::cos(ir) * std::cos(dr);
    result.Y = f * std::cos(ir) * std::sin(dr);
    result.Z = f * std::sin(ir);
    return result;
}

QDate DecimalYearToDate(float x)
{
    if (!std::isfinite(x) || x < 1.0f || x >= 65536.0f)
        return QDate();
    const quint16 year = quint16(std::floor(x));
    const double f = double(x - float(year));
    const int month = qBound(1, int(std::floor(12.0 * f + 1.0)), 12);
    const double days = (f - (month - 1) / 12.0) * 365.0;
    // 2015.5 gives f = 0.5, month 7 and 0 days past its start, hence 1 July 2015.
    const int day = int(std::nearbyint(days)) + 1;
    const QDate first(year, month, 1);
    if (!first.isValid())
        return QDate();
    // A fraction past the month's end (31 February) keeps to the month's last day.
    return QDate(year, month, qBound(1, day, first.daysInMonth()));
}

float RoundDecimalYear(const QDate& date, float x)
{
    // A thousandth of a year is 0.365 days, so rounding can slip over a month's edge: 1 February
    // 2015 is 2015.0833, the rounded 2015.083 reads back as 31 January, and 2015.084 as 1 February
    // again.
    float rounded = float(std::nearbyint(double(x) * 1000.0) / 1000.0);
    const QDate back = DecimalYearToDate(rounded);
    if (!back.isValid() || back.day() != date.day() || back.month() != date.month())
        rounded = float(double(rounded) + 0.001);
    return rounded;
}

float DateToDecimalYear(const QDate& date)
{
    if (!date.isValid())
        return 0.0f;
    const float x = float(date.year() + (date.month() - 1) / 12.0 + (date.day() - 1) / 365.0);
    return RoundDecimalYear(date, x);
}

} // namespace embedded
