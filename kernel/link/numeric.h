#pragma once

// Stateless numeric helpers shared by Kalvero and Orbisk: angle units and wrapping, the house
// rounding rule (nearest, halves toward +infinity), package and NMEA sums, the parameter image's
// day count, decimal years, NMEA coordinate fields, statistics and the attitude matrix.

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

class PMatrix;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kMilsPerTurn = 6400.0;
// Day count of 1970-01-01 00:00 (days since 1899-12-30) and the 3-hour shift the image stores.
inline constexpr double kOleDate1970 = 25569.0;
inline constexpr double kOleDateShift = 0.125;
inline constexpr double kSecondsPerDay = 86400.0;

// ---- Angle units and wrapping (degrees unless the name says radians) ----

bool isNaN(double x);
double degToRad(double x);
double radToDeg(double x);
double degToMil(double x);
double milToDeg(double x);

// [0, 360). NaN and +-infinity give 0.
double wrapTo360(double x);
// [0, 2pi). NaN and +-infinity give 0.
double wrapTo2Pi(double x);
// [-180, 180], both ends kept as they are. NaN and +-infinity give 0.
double wrapTo180(double x);
// [-pi, pi], both ends kept. NaN and +-infinity give 0.
double wrapToPi(double x);
// The angle moved by whole turns to within 180 degrees of the reference (a difference of exactly
// 180 stays). NaN or infinity in either argument gives 0.
double unwrapTo(double angle, double reference);
double unwrapNear(double angle, double reference);

double squareOrZero(double x);

// NaN stays NaN; otherwise limited to [low, high].
void clampTo(float &value, float low, float high);

// ---- Rounding: nearest, halves toward +infinity (2.5 -> 3, -2.5 -> -2, -0.5 -> 0) ----
// Use these wherever a value is rounded; never qRound (which sends halves away from zero).

// Nearest integer as a double. NaN and infinities come back unchanged.
double roundHalfUp(double x);
// x rounded to `decimals` decimal places; a negative `decimals` returns x unchanged.
double roundTo(double x, int decimals);
// Nearest integer; NaN gives 0, values beyond the type's range saturate.
int roundToInt(double x);
qint64 roundToInt64(double x);

// ---- Checksums ----

// Sum of `count` unsigned bytes from data[offset]; count < 1 gives 0. Bytes outside `data` are
// not read (and not counted). The package checksum is the low 16 bits.
quint32 byteSum(QByteArrayView data, qsizetype offset, qsizetype count);
// data[offset] XOR the following count - 1 bytes (count 0 or 1 gives data[offset]); the NMEA
// sentence checksum over the bytes between '$' and '*'. An offset outside `data` gives 0.
int xorSum(QByteArrayView data, qsizetype offset, qsizetype count);

// ---- Day counts: days since 1899-12-30 00:00, shifted by 0.125 day against UTC ----

// An invalid date-time gives 0.
double dateTimeToOleDate(const QDateTime &t);
// Local-time QDateTime of the instant; a day count outside -2^31 .. 2^32 - 1 seconds from 1970
// (or NaN) gives an invalid QDateTime.
QDateTime oleDateToDateTime(double days);

// ---- Decimal years (as the device's Mdec_date stores them) ----

// A day past the month's end gives the month's last day; NaN or infinity gives an invalid date.
QDate decimalYearToDate(float y);
float roundDecimalYear(float y, const QDate &date);
float dateToDecimalYear(const QDate &date);

// ---- NMEA coordinate fields (hemisphere not included; callers apply the sign) ----

double parseNmeaCoordinate(const QString &text, quint8 degreeDigits);
double parseNmeaLatitude(const QString &text);   // ddmm.mmmm
double parseNmeaLongitude(const QString &text);  // dddmm.mmmm

// ---- Statistics ----

// Sample variance (n - 1) over list[first..last]; last < first gives 0, a single element NaN,
// a range outside the list NaN.
double variance(const QList<double> &list, int first, int last);
// Empty lists give NaN.
double minOf(const QList<double> &list);
double maxOf(const QList<double> &list);
double median(const QList<double> &list);

// ---- Attitude matrix ----

// Direction-cosine matrix of heading, pitch, roll (degrees) into the upper-left 3 x 3 block of m.
// A matrix smaller than 3 x 3 is replaced by a 3 x 3 one.
void anglesToMatrix(const double angles[3], PMatrix &m);
void anglesToMatrix(double heading, double pitch, double roll, PMatrix &m);
