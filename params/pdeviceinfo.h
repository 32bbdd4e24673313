#pragma once

// The texts of the device-information record.

#include <QString>

class PParam;

class PDeviceInfo
{
public:
    PDeviceInfo() = default;
    // Filled from the set's own device-information record.
    explicit PDeviceInfo(const PParam &set);

    QString serialNumber;
    QString firmwareVersion;
    QString pressureSensor;
    QString imuType;
    QString imuSerialNumber;
    QString imuFirmwareVersion;
    QString gnssModel;
    QString gnssSerialNumber;
    QString gnssHardware;
    QString gnssFirmwareVersion;
    QString gnssWeek;
    QString gnssDataRate;
    QString externalSensor;
};
