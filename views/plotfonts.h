#pragma once
// The plot texts in "Arial", by position 1..12 of the program's font scaler (nominal sizes 10,
// 12, 14, 16, 18, 20, 26, 30, 34, 40, 46, 130 points fitted to the screen in use).

#include <QFont>

int plotFontSize(int position);
QFont plotFont(int position, bool bold = false);
