#pragma once
// The plot, panel and page texts in "Arial", by position 1..12 of the program's font scaler
// (nominal sizes 10, 12, 14, 16, 18, 20, 26, 30, 34, 40, 46, 130 points fitted to the screen in
// use).

#include <QFont>

class FontScaler;
class QPaintDevice;
class QString;

int plotFontSize(int position);
QFont plotFont(int position, bool bold = false);

// The position of a nominal size (0 when the scaler has none).
int fontPositionOfNominal(int nominal);

// "Arial" at the scaler's size of `position`, or, where `text` and `clearance` times the font's
// line height after it would take more than `room` logical units of `device`, at the next
// smaller position at which they do not (the smallest one when none does).
QFont fittedArial(const FontScaler* scaler, int position, bool bold, const QString& text, qreal room, qreal clearance,
                  const QPaintDevice* device);
