#pragma once
// Imitates an outside aiding source (odometer, air speed, wind, external position, Doppler shift
// of a locator) for a navigation device: at a fixed period it builds one aiding package from the
// measurement kinds switched on and queues it on the serial worker, between whatever else the
// program sends. Two test options spoil the package's sum and add a piece of garbage after it.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QTimer>

class PSerial;

// Measurement records, by value; the units are the ones the dialog shows.
struct Odometer
{
    double distance = 0; // m
};

struct AirSpeed
{
    float airSpeed = 0; // kt
};

struct WindData
{
    float northWind = 0; // kt
    float eastWind = 0;
    float northWindStd = 0;
    float eastWindStd = 0;
};

struct ExternalPosition
{
    double latitude = 0;  // deg
    double longitude = 0; // deg
    double altitude = 0;  // m
    float latitudeStd = 0;  // m
    float longitudeStd = 0; // m
    float altitudeStd = 0;  // m
    float latency = 0;      // s
};

struct DopplerShift
{
    double latitude = 0;  // locator, deg
    double longitude = 0; // deg
    double altitude = 0;  // m
    float shift = 0;      // cm/s
    float shiftStd = 0;   // cm/s
};

// The kind byte of each measurement in the package.
enum AidingDataType : quint8 {
    AidingOdometer = 1,
    AidingAirSpeed = 2,
    AidingWind = 3,
    AidingExternalPosition = 4,
    AidingDopplerShift = 5,
};

Q_DECLARE_METATYPE(Odometer)
Q_DECLARE_METATYPE(AirSpeed)
Q_DECLARE_METATYPE(WindData)
Q_DECLARE_METATYPE(ExternalPosition)
Q_DECLARE_METATYPE(DopplerShift)
Q_DECLARE_METATYPE(AidingDataType)

class PAidingDataImitator : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultIntervalMs = 1000;
    // Sent after every package while the garbage option is on: one stray byte, then a
    // well-formed package of type 0 that the device must not take as aiding data.
    static const QByteArray& garbageSequence();

    // Encoded record of one kind from the current values (little-endian, scaled, rounded
    // half toward +infinity to a 32-bit value, which saturates; a 16-bit field keeps its low 16
    // bits). Empty for an unknown kind.
    QByteArray encodeItem(quint8 kind) const;
    // The aiding package from the kinds switched on, in their order.
    QByteArray buildAidingPackage() const;
    // What one tick queues: the aiding package, then the garbage when that option is on.
    QList<QByteArray> buildPackages() const;

    explicit PAidingDataImitator(PSerial* serial, QObject* parent = nullptr);

    int interval() const { return m_interval; }
    bool isActive() const { return m_outputTimer.isActive(); }
    bool wrongCS() const { return m_wrongCS; }
    bool garbage() const { return m_garbage; }
    QList<quint8> enabledTypes() const { return m_enabled; }

public slots:
    void setOdometerMeasurement(Odometer value);
    void setAirSpeedMeasurement(AirSpeed value);
    void setWindDataMeasurement(WindData value);
    void setExternalPositionMeasurement(ExternalPosition value);
    void setDopplerShiftMeasurement(DopplerShift value);

    // Enabling appends the kind unless it is there already; disabling removes it. The list's
    // order is the order of the kinds in the package.
    void insertAidingDataType(AidingDataType kind, bool enable = true);
    void insertAidingDataType(int kind, bool enable = true);

    void setInterval(int ms);
    void start();
    void stop();
    void setWrongCS(bool on);
    void setGarbage(bool on);

    // One tick: build and queue.
    void outputTimerTimeout();
    // A fixed set of values with odometer and wind switched on.
    void testSets();

private:
    PSerial* m_serial = nullptr;
    QTimer m_outputTimer;
    int m_interval = DefaultIntervalMs;
    bool m_wrongCS = false;
    bool m_garbage = false;
    Odometer m_odometer;
    AirSpeed m_airSpeed;
    WindData m_wind;
    ExternalPosition m_externalPosition;
    DopplerShift m_doppler;
    QList<QPair<quint8, QByteArray>> m_items;
    QList<quint8> m_enabled;
    QList<QByteArray> m_packages;
};
