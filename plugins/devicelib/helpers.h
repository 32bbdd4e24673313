#pragma once
// Small helpers the plug-ins share: rounding, numbers and dates in the user's locale, 8-bit text
// files, safe file names and a clock that tests can set.

#include "kernel/link/wholefile.h"
#include "kernel/pfilenames.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace devicelib {

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). NaN gives 0;
// values beyond the 64-bit range are held at its ends.
qint64 Round(double value);

// A number with `decimals` digits after the decimal separator of the default locale, without
// group separators; digits and signs are ASCII in every locale.
QString FormatFloat(double value, int decimals);
// A heading as FormatFloat writes a number, rounded first and then brought into [0, 360).
QString FormatHeading(double value, int decimals);
// A number typed in the default locale; false in *ok (and 0) when it is none.
double ParseFloat(const QString& text, bool* ok = nullptr);
// The default locale's short date, with ASCII digits.
QString FormatDate(const QDate& date);

// Text files of 8-bit characters in the locale's encoding, lines ending with "\r\n". Saving
// replaces the file only once all of it is written; false when it cannot be written (an earlier
// file then keeps its bytes, and *failure, when given, says which file and why).
bool SaveTextFile(const QString& fileName, const QStringList& lines, FileWriteFailure* failure = nullptr);
// Lines split at "\r\n" or "\n" (a final empty line is dropped); false when it cannot be read.
bool LoadTextFile(const QString& fileName, QStringList* lines);

// Device and user text reduced to letters, digits, '-' and '_': the program's one rule.
using ::fileNameSafe;

// The local time now. Tests set a clock of their own; an empty function restores the system's.
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);

} // namespace devicelib
