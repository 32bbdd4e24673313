#pragma once
// The World Magnetic Model 2015 in single precision at one point, and the date conversions of
// the device's date fields, which carry dates as decimal years.
//
// Dates are day counts: days since 30 December 1899, the whole part being the date.

#include <QDate>
#include <QtGlobal>

namespace embedded {

#pragma pack(push, 1)
struct TWMMInput
{
    float Latitude;  // degrees, geodetic
    float Longitude; // degrees
    float Altitude;  // metres above the ellipsoid
    float Date;      // day count
};

struct TWMMResult
{
    float Mdec;        // declination, degrees
    float Inclination; // degrees
    float F;           // total intensity, nT
    float H;           // horizontal intensity
    float X;           // north
    float Y;           // east
    float Z;           // vertical, down positive
};
#pragma pack(pop)
static_assert(sizeof(TWMMInput) == 16);
static_assert(sizeof(TWMMResult) == 28);

// Day count of a date and back (an invalid date gives 0 and an invalid date).
float DateToDayCount(const QDate& date);
QDate DayCountToDate(double dayCount);

// The model time of a date: year + month / 12 + day / 365 (1 January 2015 gives 2015.0861).
float ModelTime(const QDate& date);

// The field at the input's place and date.
TWMMResult ComputeWMM2015(const TWMMInput& input);
// The field at the input's place (its date is not used) at the model time t, in years.
TWMMResult ComputeWMM2015At(const TWMMInput& input, float t);

// The date of a decimal year. A fraction that leads past the last day of its month gives the
// month's last day; a value outside the years 1 to 65535 gives an invalid date.
QDate DecimalYearToDate(float x);
// x rounded to thousandths, moved up by 0.001 when it would not lead back to the day and month of date.
float RoundDecimalYear(const QDate& date, float x);
// year + (month - 1) / 12 + (day - 1) / 365, rounded so that it leads back to the same date.
float DateToDecimalYear(const QDate& date);

} // namespace embedded
