#pragma once

// The text report of a recorded session: the column header and the data line of every output
// data format, the initial-alignment head, the ADC-data columns and the calibration report line,
// and the record writer of raw inertial data (".imu").
//
// Every function reads the current (working) record of the data model given and the flags of
// its parameter set at each call; none keeps state. Numbers are rendered in the C locale as the
// C conversions %f and %g give them.

#include <QString>
#include <QStringList>

class PData;
class PParam;
class QIODevice;

// The column-header line of the data model's output data format, program type and flags;
// empty for a code without a column list.
QString formatColumnHeader(const PData &data);
// The data line of the current record (no line end); empty for a code without a column list.
QString formatRecordLine(const PData &data);

// Header fragments whose names follow one flag of the parameter set.
QString positionHeader(const PParam &param);
QString motionHeader(const PParam &param);
QString motionRateHeader(const PParam &param);
QString pressureHeader(const PParam &param);
QString gnssInfoHeader(const PParam &param);
QString gnssSatellitesHeader(const PParam &param);

// The initial-alignment head of a report, by the program type of the data model's set.
QStringList formatBegsetHeader(const PData &data);
// The ".dat" report: eleven 12-character columns.
QString formatAdcColumnHeader();
QString formatAdcLine(const PData &data);
// One line of the calibration report of a FullOutput session.
QString formatClbReportLine(const PData &data);

// Raw inertial data: one 32-byte record (time in s as f64, gyro rates in 0.0001 deg/s and
// accelerations in 0.0001 m/s^2 as i32) for the current record, once all seven parts of the
// status word have arrived; with skipFirst the first such record is dropped. False only when
// the record could not be written whole.
inline constexpr int kImuRecordSize = 32;
bool writeImuRecord(PData &data, QIODevice &file, bool skipFirst);

// A number as %f gives it, right-aligned in width (a wider text is written whole); the low
// `digits` bits of a value as binary digits.
QString fixedField(double value, int width, int decimals);
QString binaryField(quint32 value, int digits);
