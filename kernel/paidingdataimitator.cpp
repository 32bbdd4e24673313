/*
 * Turns stored measurement values into binary packages on a timer tick. The setters only replace
 * values and flags; the tick reads them, encodes each enabled kind through putI32 and put16, wraps
 * the body with makePackage and passes the bytes to the serial object. The list of enabled kinds
 * gives the count, the kind bytes and the record order of the body. Nothing goes out until start()
 * runs the timer, unless the tick slot is called directly.
 */
#include "kernel/paidingdataimitator.h"

#include "kernel/link/numeric.h"
#include "kernel/link/protocol.h"
#include "kernel/link/pserial.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// value x scale, rounded to the nearest integer (halves toward +infinity) and limited to
// [low, high]; NaN gives 0.
qint64 scaled(double value, double scale, qint64 low, qint64 high)
{
    const double r = roundHalfUp(value * scale);
    // NaN must be caught first: both comparisons below are false for it, and converting it to an
    // integer is undefined.
    if (std::isnan(r))
        return 0;
    if (r <= double(low))
        return low;
    if (r >= double(high))
        return high;
    return qint64(r);
}

void putI32(QByteArray& out, double value, double scale)
{
    // Saturates: the 2147483.648 m of testSets() at scale 1000 is one above the maximum and goes
    // out as 2147483647.
    const auto v = qint32(scaled(value, scale, std::numeric_limits<qint32>::min(),
                                 std::numeric_limits<qint32>::max()));
    char b[4];
    qToLittleEndian<qint32>(v, b);
    out.append(b, 4);
}

// A 16-bit field carries the low 16 bits of the rounded 32-bit value: a value that fits a signed
// or an unsigned word goes out as the device reads it (40000 as 40 9C, -1000 as 18 FC).
void put16(QByteArray& out, double value, double scale)
{
    const auto v = qint32(scaled(value, scale, std::numeric_limits<qint32>::min(),
                                 std::numeric_limits<qint32>::max()));
    char b[2];
    // Masking wraps instead of saturating: -115.01 kt at scale 100 is -11501, sent as 13 D3, and
    // 70000 would go out as 4464.
    qToLittleEndian<quint16>(quint16(quint32(v) & 0xFFFFu), b);
    out.append(b, 2);
}

} // namespace

const QByteArray& PAidingDataImitator::garbageSequence()
{
    static const QByteArray bytes = QByteArray::fromHex(
        "FEAA5500621300020203B90BE9030BFE34002A009303");
    return bytes;
}

PAidingDataImitator::PAidingDataImitator(PSerial* serial, QObject* parent)
    : QObject(parent)
    , m_serial(serial)
    , m_outputTimer(this)
{
    m_outputTimer.setInterval(m_interval);
    connect(&m_outputTimer, &QTimer::timeout, this, &PAidingDataImitator::outputTimerTimeout);
}

void PAidingDataImitator::setOdometerMeasurement(Odometer value) { m_odometer = value; }
void PAidingDataImitator::setAirSpeedMeasurement(AirSpeed value) { m_airSpeed = value; }
void PAidingDataImitator::setWindDataMeasurement(WindData value) { m_wind = value; }
void PAidingDataImitator::setExternalPositionMeasurement(ExternalPosition value) { m_externalPosition = value; }
void PAidingDataImitator::setDopplerShiftMeasurement(DopplerShift value) { m_doppler = value; }

void PAidingDataImitator::insertAidingDataType(AidingDataType kind, bool enable)
{
    const quint8 k = quint8(kind);
    if (enable) {
        // Keeps the list free of duplicates. Switching a kind off and on again moves it to the
        // end: 1, 3 becomes 3, 1.
        if (!m_enabled.contains(k))
            m_enabled.append(k);
    } else {
        m_enabled.removeAll(k);
    }
}

void PAidingDataImitator::insertAidingDataType(int kind, bool enable)
{
    // The range is checked before the cast, which keeps only the low byte: 257 would otherwise
    // pass as kind 1.
    if (kind < AidingOdometer || kind > AidingDopplerShift)
        return;
    insertAidingDataType(AidingDataType(kind), enable);
}

void PAidingDataImitator::setInterval(int ms)
{
    m_interval = ms;
    m_outputTimer.setInterval(ms);
}

void PAidingDataImitator::start()
{
    m_outputTimer.setInterval(m_interval);
    // The first tick comes one full interval later; calling this on a running timer begins the
    // interval anew.
    m_outputTimer.start();
}

void PAidingDataImitator::stop()
{
    m_outputTimer.stop();
}

void PAidingDataImitator::setWrongCS(bool on) { m_wrongCS = on; }
void PAidingDataImitator::setGarbage(bool on) { m_garbage = on; }

// Record lengths follow from the field writers: 4 bytes for odometer, 2 for air speed, 8 for wind,
// 20 for external position and 16 for Doppler shift.
QByteArray PAidingDataImitator::encodeItem(quint8 kind) const
{
    QByteArray out;
    switch (kind) {
    case AidingOdometer:
        putI32(out, m_odometer.distance, 1000.0);
        break;
    case AidingAirSpeed:
        put16(out, m_airSpeed.airSpeed, 100.0);
        break;
    case AidingWind:
        put16(out, m_wind.northWind, 100.0);
        put16(out, m_wind.eastWind, 100.0);
        put16(out, m_wind.northWindStd, 100.0);
        put16(out, m_wind.eastWindStd, 100.0);
        break;
    case AidingExternalPosition:
        putI32(out, m_externalPosition.latitude, 1e7);
        putI32(out, m_externalPosition.longitude, 1e7);
        putI32(out, m_externalPosition.altitude, 1000.0);
        put16(out, m_externalPosition.latitudeStd, 100.0);
        put16(out, m_externalPosition.longitudeStd, 100.0);
        put16(out, m_externalPosition.altitudeStd, 100.0);
        put16(out, m_externalPosition.latency, 1000.0);
        break;
    case AidingDopplerShift:
        putI32(out, m_doppler.latitude, 1e7);
        putI32(out, m_doppler.longitude, 1e7);
        putI32(out, m_doppler.altitude, 1000.0);
        put16(out, m_doppler.shift, 100.0);
        put16(out, m_doppler.shiftStd, 100.0);
        break;
    default:
        break;
    }
    return out;
}

QByteArray PAidingDataImitator::buildAidingPackage() const
{
    QByteArray body;
    // Body layout is count, all kind bytes, then all records. Odometer and wind give 02 01 03
    // followed by 4 + 8 bytes, 15 in all; with nothing enabled the body is a single zero byte.
    body.append(char(quint8(m_enabled.size())));
    for (quint8 k : m_enabled)
        body.append(char(k));
    for (quint8 k : m_enabled)
        body.append(encodeItem(k));
    QByteArray package = makePackage(PProtocol::TypeData, PProtocol::CodeAiding, body);
    // Done after makePackage so that length and body stay intact and just the last two bytes
    // change; the size test keeps both indexes valid.
    if (m_wrongCS && package.size() >= PProtocol::Overhead) {
        package[package.size() - 2] = char(PProtocol::Sync1);
        package[package.size() - 1] = char(PProtocol::Sync2);
    }
    return package;
}

QList<QByteArray> PAidingDataImitator::buildPackages() const
{
    QList<QByteArray> packages;
    packages.append(buildAidingPackage());
    if (m_garbage)
        packages.append(garbageSequence());
    return packages;
}

void PAidingDataImitator::outputTimerTimeout()
{
    m_packages.clear();
    m_items.clear();
    for (quint8 k : m_enabled)
        m_items.append({k, encodeItem(k)});
    m_packages = buildPackages();
    // Without a serial object the tick still refreshes m_items and m_packages, but sends nothing.
    if (!m_serial)
        return;
    for (const QByteArray& p : std::as_const(m_packages))
        m_serial->sendData(p);
}

void PAidingDataImitator::testSets()
{
    m_odometer.distance = 2147483.648;
    m_airSpeed.airSpeed = 7.3f;
    m_wind = {-115.01f, 25.99f, 0.78f, 0.83f};
    m_externalPosition = {89.968547, -179.96587568, 6500.256, 3.68f, 25.36f, 123.65f, 65.535f};
    m_doppler = {89.968547, -179.96587568, 6500.256, -25.5f, 0.1f};
    // External position and Doppler shift receive values above but are not switched on here; kinds
    // enabled earlier stay enabled.
    insertAidingDataType(AidingOdometer, true);
    insertAidingDataType(AidingWind, true);
}
