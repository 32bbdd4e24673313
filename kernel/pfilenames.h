#pragma once
// Text that comes from the device or from a file (IDN, Device_Name, model names, typed names)
// reduced to what a file name may safely hold. The data folder itself is applicationDataDir()
// (decoding/pdata.h).

#include <QString>

// ASCII letters, digits, '-' and '_' are kept; every other character becomes '_'. The length is
// kept.
QString fileNameSafe(const QString& text);
