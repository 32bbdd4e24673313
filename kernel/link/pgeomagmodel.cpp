/*
 * Sums a spherical harmonic series of degree and order 12 to get the magnetic field at one point
 * and date. calculate() starts from the coefficient table on each call: it rescales the
 * coefficients, turns the geodetic position into a geocentric one, adds up the field term by term
 * and turns the vector back to geodetic axes. Angles and intensities come from that vector last.
 * The working arrays are local, so the object keeps only inputs and outputs, and a changed input
 * shows in the outputs only after the next calculate().
 */
#include "kernel/link/pgeomagmodel.h"

#include "kernel/link/wmm2015coefficients.h"

#include <algorithm>
#include <cmath>

namespace {

using WmmRow = wmm2015::CoefficientRow;
constexpr const auto& kWmm2015 = wmm2015::Coefficients;

// Also sizes the arrays of calculate(): n and m of a table row index them unchecked, so neither
// may exceed this.
constexpr int kMaxOrder = 12;
constexpr int kSize = kMaxOrder + 1;
constexpr double kEpoch = 2015.0;

// WGS-84 ellipsoid (km) and the geomagnetic reference radius.
constexpr double kA = 6378.137;
constexpr double kB = 6356.7523142;
constexpr double kA2 = kA * kA;
constexpr double kB2 = kB * kB;
constexpr double kC2 = kA2 - kB2;
constexpr double kA4 = kA2 * kA2;
constexpr double kC4 = kA4 - kB2 * kB2;
constexpr double kRe = 6371.2;

constexpr double kDegToRad = 0.0174532925199433;

} // namespace

PGeoMagModel::PGeoMagModel(double latitude, double longitude, double altitude, int year, int month,
                           int day)
    : m_latitude(latitude)
    , m_longitude(longitude)
    , m_altitude(altitude)
    , m_year(year)
    , m_month(month)
    , m_day(day)
{
}

double PGeoMagModel::yearsSinceEpoch(int year, int month, int day)
{
    // Month and day are used as they stand, counted from 1: 1 July 2017 gives 2 + 0.5833 + 0.0027
    // = 2.5861.
    return year + month / 12.0 + day / 365.0 - kEpoch;
}

void PGeoMagModel::calculate()
{
    // Coefficients as [m][n] for g and [n][m - 1] for h, unnormalised below.
    double c[kSize][kSize] = {};
    double cd[kSize][kSize] = {};
    double snorm[kSize][kSize] = {};
    double k[kSize][kSize] = {};
    double fn[kSize] = {};
    double fm[kSize] = {};

    // One array holds both sets: g fills the diagonal and above, h the part below. For n = 3, m =
    // 2, g goes to c[2][3] and h to c[3][1]. There is no h for m = 0, whose column would be -1.
    for (const WmmRow &row : kWmm2015) {
        c[row.m][row.n] = row.g;
        cd[row.m][row.n] = row.gDot;
        if (row.m != 0) {
            c[row.n][row.m - 1] = row.h;
            cd[row.n][row.m - 1] = row.hDot;
        }
    }

    // Schmidt semi-normalised to unnormalised, and the Legendre recursion constants.
    snorm[0][0] = 1.0;
    for (int n = 1; n <= kMaxOrder; ++n) {
        snorm[0][n] = snorm[0][n - 1] * (2 * n - 1) / n;
        // The factor 2 enters once, at the step from m = 0 to m = 1; later steps inherit it
        // through snorm[m - 1][n]. For n = 2: 1.5, then 1.5 * sqrt(4 / 3) = 1.732, then 1.732 *
        // sqrt(1 / 4) = 0.866.
        int j = 2;
        for (int m = 0; m <= n; ++m) {
            k[m][n] = static_cast<double>((n - 1) * (n - 1) - m * m) / ((2 * n - 1) * (2 * n - 3));
            if (m > 0) {
                const double flnmj = static_cast<double>((n - m + 1) * j) / (n + m);
                snorm[m][n] = snorm[m - 1][n] * std::sqrt(flnmj);
                j = 1;
                c[n][m - 1] *= snorm[m][n];
                cd[n][m - 1] *= snorm[m][n];
            }
            c[m][n] *= snorm[m][n];
            cd[m][n] *= snorm[m][n];
        }
        fn[n] = n + 1;
        fm[n] = n;
    }
    k[1][1] = 0.0;

    const double dt = yearsSinceEpoch(m_year, m_month, m_day);
    // Kilometres, to match the ellipsoid constants.
    const double alt = m_altitude / 1000.0;
    const double rlat = m_latitude * kDegToRad;
    const double rlon = m_longitude * kDegToRad;
    const double srlat = std::sin(rlat);
    const double crlat = std::cos(rlat);
    const double srlat2 = srlat * srlat;
    const double crlat2 = crlat * crlat;

    // Geodetic to spherical coordinates.
    const double q = std::sqrt(kA2 - kC2 * srlat2);
    const double q1 = alt * q;
    const double q2 = ((q1 + kA2) / (q1 + kB2)) * ((q1 + kA2) / (q1 + kB2));
    // Cosine and sine of the geocentric colatitude. At latitude 90 ct rounds to 1 and st is
    // exactly 0, which the pole tests below rely on.
    const double ct = srlat / std::sqrt(q2 * crlat2 + srlat2);
    const double st = std::sqrt(std::max(0.0, 1.0 - ct * ct)); // ct may round just past 1
    const double r = std::sqrt(alt * alt + 2.0 * q1 + (kA4 - kC4 * srlat2) / (q * q));
    const double d = std::sqrt(kA2 * crlat2 + kB2 * srlat2);
    // Cosine and sine of the angle between the geodetic and the geocentric vertical.
    const double ca = (alt + d) / r;
    const double sa = kC2 * crlat * srlat / (r * d);

    double sp[kSize] = {};
    double cp[kSize] = {};
    cp[0] = 1.0;
    sp[1] = std::sin(rlon);
    cp[1] = std::cos(rlon);
    // Sines and cosines of m times the longitude, by the angle sum formulas.
    for (int m = 2; m <= kMaxOrder; ++m) {
        sp[m] = sp[1] * cp[m - 1] + cp[1] * sp[m - 1];
        cp[m] = cp[1] * cp[m - 1] - sp[1] * sp[m - 1];
    }

    double p[kSize][kSize] = {};
    double dp[kSize][kSize] = {};
    double tc[kSize][kSize] = {};
    double pp[kSize] = {};
    p[0][0] = 1.0;
    pp[0] = 1.0;

    const double aor = kRe / r;
    double ar = aor * aor;
    double br = 0.0, bt = 0.0, bp = 0.0, bpp = 0.0;
    for (int n = 1; n <= kMaxOrder; ++n) {
        // Multiplied before use, so degree n is weighted by aor to the power n + 2: the cube for n
        // = 1.
        ar *= aor;
        for (int m = 0; m <= n; ++m) {
            // Unnormalised associated Legendre functions and their derivatives.
            if (n == m) {
                p[m][n] = st * p[m - 1][n - 1];
                dp[m][n] = st * dp[m - 1][n - 1] + ct * p[m - 1][n - 1];
            } else if (n == 1 && m == 0) {
                p[m][n] = ct * p[m][n - 1];
                dp[m][n] = ct * dp[m][n - 1] - st * p[m][n - 1];
            } else {
                // Here m = n - 1, an order above the degree n - 2, where the function is zero.
                if (m > n - 2) {
                    p[m][n - 2] = 0.0;
                    dp[m][n - 2] = 0.0;
                }
                p[m][n] = ct * p[m][n - 1] - k[m][n] * p[m][n - 2];
                dp[m][n] = ct * dp[m][n - 1] - st * p[m][n - 1] - k[m][n] * dp[m][n - 2];
            }

            // Coefficients at the date.
            tc[m][n] = c[m][n] + dt * cd[m][n];
            if (m != 0)
                tc[n][m - 1] = c[n][m - 1] + dt * cd[n][m - 1];

            const double par = ar * p[m][n];
            double temp1, temp2;
            if (m == 0) {
                temp1 = tc[m][n] * cp[m];
                temp2 = tc[m][n] * sp[m];
            } else {
                temp1 = tc[m][n] * cp[m] + tc[n][m - 1] * sp[m];
                temp2 = tc[m][n] * sp[m] - tc[n][m - 1] * cp[m];
            }
            bt -= ar * temp1 * dp[m][n];
            bp += fm[m] * temp2 * par;
            br += fn[n] * temp1 * par;

            // At a geographic pole the east component comes from the m = 1 terms alone.
            if (st == 0.0 && m == 1) {
                // pp[n] is p[1][n] with the factor st divided out, so it stays finite where st is
                // 0.
                if (n == 1)
                    pp[n] = pp[n - 1];
                else
                    pp[n] = ct * pp[n - 1] - k[m][n] * pp[n - 2];
                const double parp = ar * pp[n];
                bpp += fm[m] * temp2 * parp;
            }
        }
    }
    // Dividing by st at a pole would be 0 / 0.
    if (st == 0.0)
        bp = bpp;
    else
        bp /= st;

    // Spherical to geodetic axes.
    const double bx = -bt * ca - br * sa;
    const double by = bp;
    const double bz = bt * sa - br * ca;
    const double bh = std::sqrt(bx * bx + by * by);
    const double ti = std::sqrt(bh * bh + bz * bz);

    m_declination = std::atan2(by, bx) / kDegToRad;
    m_inclination = std::atan2(bz, bh) / kDegToRad;
    m_totalIntensity = ti;

    const double dec = m_declination * kDegToRad;
    const double dip = m_inclination * kDegToRad;
    m_horizontalIntensity = ti * std::cos(dip);
    m_northComponent = ti * std::cos(dip) * std::cos(dec);
    m_eastComponent = m_horizontalIntensity * std::sin(dec);
    m_verticalComponent = ti * std::sin(dip);
}
