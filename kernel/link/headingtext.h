#pragma once

// The printed text of a heading, azimuth or course: the value rounded to its decimals first, by
// the rounding of the place that prints it, then brought into [0, 360) by whole turns, so that
// what is printed lies in the range the angle has: 359.999 prints "0.00" at two decimals, -0.006
// prints "359.99", and a heading that rounds to zero has no sign. A value that is not a number
// or infinite prints as the string class prints it (headingText()) or as printf does
// (headingChars(), the converter's columns).
//
// Qt Core only, so that the plug-ins' library compiles it in beside the program.

#include <QString>

#include <cstddef>

enum class HeadingRounding {
    // To the decimal nearest the double, as the string class, printf and the converter print
    // every value.
    Nearest,
    // Halves toward +infinity, of the value times the power of ten (the program's rounding, as
    // the numeric panels print every value).
    HalvesUp,
};

// Writes the text into `out` (at most `capacity` characters, no terminating zero) and returns its
// length; `decimals` is taken within 0..15.
std::size_t headingChars(char *out, std::size_t capacity, double degrees, int decimals,
                         HeadingRounding rounding = HeadingRounding::Nearest);
QString headingText(double degrees, int decimals, HeadingRounding rounding = HeadingRounding::Nearest);
