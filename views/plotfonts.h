#pragma once
// Point sizes of the font "Arial" for the plot texts, addressed by position 1..12 (nominal
// sizes 10, 12, 14, 16, 18, 20, 26, 30, 34, 40, 46, 130 points). Each size is fitted once, on
// first use, to a pixel-height limit of the screen: the first of n, n - 2, n - 4, ... whose
// font height does not exceed the limit (never below 1 point).

#include <QFont>

int plotFontSize(int position);
QFont plotFont(int position, bool bold = false);
