#pragma once
// Where the program writes its files, and how outside text becomes part of a file name.

#include <QString>

// The data folder: the absolute folder of the program file followed by "/data/".
QString applicationDataDir();

// Text that comes from the device or from a file (IDN, Device_Name, model names, typed names)
// reduced to what a file name may safely hold: ASCII letters, digits, '-' and '_'; every other
// character becomes '_'. The length is kept.
QString fileNameSafe(const QString& text);
