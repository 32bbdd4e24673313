#pragma once
// The fixed-point text of a value as the views print it: the string class's decimal formatting
// with `decimals` decimals, and a value that rounds to zero without a sign ("0.0000", never
// "-0.0000").

#include <QString>

QString valueText(double value, int decimals);
