// The statistics tables of the verdict (verdictstats.h).

#include "magcal/verdictstats.h"

#include "kernel/link/numeric.h"

#include <algorithm>
#include <cmath>

namespace magverdict {

namespace {

// Where a tail `beyond(x)`, falling as x grows, comes down to `tails`: from `lo`, `hi` doubled
// until it is there (up to `most`), then halved between them.
template <typename Beyond>
double whereBeyond(const Beyond& beyond, double tails, double lo, double hi, double most)
{
    while (beyond(hi) > tails && hi < most)
        hi *= 2.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (beyond(mid) > tails ? lo : hi) = mid;
    }
    return hi;
}

} // namespace

// By its continued fraction.
double incompleteBeta(double a, double b, double x)
{
    if (!(x > 0.0))
        return 0.0;
    if (!(x < 1.0))
        return 1.0;
    if (x > (a + 1.0) / (a + b + 2.0))
        return 1.0 - incompleteBeta(b, a, 1.0 - x);
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x)
                                  + b * std::log1p(-x)) / a;
    const double tiny = 1e-300;
    double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
    d = 1.0 / (std::fabs(d) < tiny ? tiny : d);
    double f = d;
    for (int m = 1; m <= 300; ++m) {
        for (int k = 0; k < 2; ++k) {
            const double num = k == 0 ? m * (b - m) * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m))
                                      : -(a + m) * (a + b + m) * x / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
            d = 1.0 + num * d;
            d = 1.0 / (std::fabs(d) < tiny ? tiny : d);
            c = 1.0 + num / c;
            c = std::fabs(c) < tiny ? tiny : c;
            f *= c * d;
            if (k == 1 && std::fabs(c * d - 1.0) < 1e-12)
                return front * f;
        }
    }
    return front * f;
}

double studentBeyond(int freedom, double tails)
{
    const double v = double(std::max(freedom, 1));
    return whereBeyond([v](double t) { return incompleteBeta(v / 2.0, 0.5, v / (v + t * t)); }, tails, 0.0, 1.0, 1e9);
}

double fisherSeen(double seen, int freedom)
{
    const double v = double(std::max(freedom, 1));
    // P(chi2(3) > seen), and P(3 F(3, v) > w) as the incomplete beta gives it.
    const double x = seen / 2.0;
    const double tail = std::erfc(std::sqrt(x)) + 2.0 * std::sqrt(x / kPi) * std::exp(-x);
    return whereBeyond([v](double w) { return incompleteBeta(v / 2.0, 1.5, v / (v + w)); }, tail, seen, 2.0 * seen, 1e12);
}

} // namespace magverdict
