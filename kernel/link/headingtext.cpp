#include "kernel/link/headingtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// The value rounded to `decimals` as a count of the last decimal's units (|degrees| < 720).
std::int64_t roundedUnits(double degrees, int decimals, HeadingRounding rounding)
{
    if (rounding == HeadingRounding::HalvesUp) {
        // The numeric module's roundTo(), as a count: the product rounded, halves up.
        const double d = degrees * std::pow(10.0, decimals);
        if (d >= 0.0)
            return std::int64_t(d + 0.5);
        const std::int64_t t = std::int64_t(d - 1.0);
        return t + std::int64_t(d - double(t) + 0.5);
    }
    // Rounded as printed, then read back.
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed, decimals);
    std::int64_t units = 0;
    bool negative = false;
    for (const char *c = text; c < r.ptr; ++c) {
        if (*c == '-')
            negative = true;
        else if (*c >= '0' && *c <= '9')
            units = units * 10 + (*c - '0');
    }
    return negative ? -units : units;
}

} // namespace

std::size_t headingChars(char *out, std::size_t capacity, double degrees, int decimals, HeadingRounding rounding)
{
    decimals = std::clamp(decimals, 0, 15);
    char text[400];
    if (!std::isfinite(degrees)) {
        const auto r = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed, decimals);
        const std::size_t n = std::min(std::size_t(r.ptr - text), capacity);
        std::copy_n(text, n, out);
        return n;
    }
    // Whole turns taken off exactly (fmod rounds nothing), so the rounding below is that of the
    // value itself less those turns.
    if (std::fabs(degrees) >= 720.0)
        degrees = std::fmod(degrees, 360.0);
    std::int64_t units = roundedUnits(degrees, decimals, rounding);
    std::int64_t unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    const std::int64_t turn = 360 * unit;
    units %= turn;
    if (units < 0)
        units += turn;
    // The units back as fixed-point text.
    char digits[32];
    const auto d = std::to_chars(digits, digits + sizeof digits, units);
    std::size_t length = std::size_t(d.ptr - digits);
    char result[40];
    std::size_t n = 0;
    if (length <= std::size_t(decimals)) {
        // "0." and leading zeros of the fraction.
        result[n++] = '0';
        if (decimals > 0)
            result[n++] = '.';
        for (std::size_t i = length; i < std::size_t(decimals); ++i)
            result[n++] = '0';
        std::copy_n(digits, length, result + n);
        n += length;
    } else {
        const std::size_t whole = length - std::size_t(decimals);
        std::copy_n(digits, whole, result + n);
        n += whole;
        if (decimals > 0) {
            result[n++] = '.';
            std::copy_n(digits + whole, std::size_t(decimals), result + n);
            n += std::size_t(decimals);
        }
    }
    n = std::min(n, capacity);
    std::copy_n(result, n, out);
    return n;
}

QString headingText(double degrees, int decimals, HeadingRounding rounding)
{
    // Not a number or infinite: as the string class prints it ("nan" whatever its sign bit, as
    // erased memory holds it).
    if (!std::isfinite(degrees))
        return QString::number(degrees, 'f', std::clamp(decimals, 0, 15));
    char text[400];
    const std::size_t n = headingChars(text, sizeof text, degrees, decimals, rounding);
    return QString::fromLatin1(text, qsizetype(n));
}
