// Inertial-unit formats (raw ADC counts, calibrated sensors, high-resolution gyro and
// accelerometer) and the raw record of the ADC-data run. An inertial unit has no attitude of
// its own: in the raw format the angles from accelerometers and magnetometers become it.

#include "decoding/pdata.h"

#include "kernel/link/numeric.h"
#include "params/pparam.h"

#include <cstring>

namespace {

template <typename T>
T enc(double v, double scale)
{
    return T(quint64(roundToInt64(v * scale)));
}

qint16 low16(qint32 v)
{
    return qint16(quint16(quint32(v)));
}

// A device package of length n with its payload record from byte 6.
template <typename Pl>
bool unpackPackage(QByteArrayView package, Pl &record)
{
    constexpr qsizetype n = qsizetype(sizeof(Pl)) + 8;
    if (package.size() < n)
        return false;
    const quint16 stored = quint16(quint8(package[n - 2]) | (quint8(package[n - 1]) << 8));
    if (quint16(byteSum(package, 2, n - 4)) != stored)
        return false;
    std::memcpy(&record, package.data() + 6, sizeof(Pl));
    return true;
}

} // namespace

bool unpackImuAdcPackage(QByteArrayView package, P_IMU_ADC_DataPl &record)
{
    return unpackPackage(package, record);
}

bool unpackImuClbPackage(QByteArrayView package, P_IMUClbDataPl &record)
{
    return unpackPackage(package, record);
}

bool unpackImuGaPackage(QByteArrayView package, P_IMU_GA_DataPl &record)
{
    return unpackPackage(package, record);
}

// Format 26
void PData::setIMU_ADC_Data(const P_IMU_ADC_DataPl &pl)
{
    ++current.packageCount;
    for (int i = 0; i < 3; ++i) {
        current.gyroRaw[i] = pl.gyroRaw[i];
        current.accRaw[i] = pl.accRaw[i];
        current.magRaw[i] = pl.magRaw[i];
    }
    current.shock = pl.shock;
    current.up = pl.up;
    current.ut = pl.ut;
    if (!seaLevelPressureTaken)
        initSeaLevelPressure(0.0);
    updateBarometer(false);
    // The compensation's Earth-rate removal still sees the previous package's attitude here.
    set_USW_Vdd_Utermo_AndCalcMagAccAnglesForIMU(pl.status);
    ageTargetAngles();
}

void PData::setReverseIMU_ADC_Data(const P_Data &d, P_IMU_ADC_DataPl &pl) const
{
    for (int i = 0; i < 3; ++i) {
        pl.gyroRaw[i] = low16(d.gyroRaw[i]);
        pl.accRaw[i] = low16(d.accRaw[i]);
        pl.magRaw[i] = low16(d.magRaw[i]);
    }
    pl.up = d.up;
    pl.ut = d.ut;
    pl.shock = d.shock;
    setReverse_USW_Vdd_Utermo(d, pl.status);
}

// Format 27
void PData::setIMUClbData(const P_IMUClbDataPl &pl)
{
    ++current.packageCount;
    decodeSensorsWithParamScales(pl.sensors);
    current.pressure = 2.0 * pl.pressure;   // always Pa: this format has no wave-height mode
    current.shock = pl.shock;
    current.shot = pl.shot;
    set_USW_Vinp_Temper(pl.status);
    ageTargetAngles();
}

void PData::setReverseIMUClbData(const P_Data &d, P_IMUClbDataPl &pl) const
{
    encodeSensorsWithParamScales(d, pl.sensors);
    pl.pressure = enc<quint16>(d.pressure, 0.5);
    pl.shock = d.shock;
    pl.shot = d.shot;
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// Format 35
void PData::setIMU_GA_Data(const P_IMU_GA_DataPl &pl)
{
    ++current.packageCount;
    setClbGyroAccHRSensors(pl.sensors, 100000.0, 1000000.0);
    current.shock = pl.shock;
    set_USW_Vinp_Temper(pl.status);
    ageTargetAngles();
}

void PData::setReverseIMU_GA_Data(const P_Data &d, P_IMU_GA_DataPl &pl) const
{
    setReverseClbGyroAccHRSensors(d, pl.sensors, 100000.0, 1000000.0);
    pl.shock = d.shock;
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// ADC-data run
void PData::setAdcData(const P_RunAdcDataPl &pl)
{
    ++current.packageCount;
    for (int i = 0; i < 3; ++i) {
        current.gyroRaw[i] = pl.gyroRaw[i];
        current.accRaw[i] = pl.accRaw[i];
        current.magRaw[i] = pl.magRaw[i];
    }
    current.adcTemperature = pl.temperature;
    setStatusWord(pl.subFrame);
}

void PData::setReverseAdcData(const P_Data &d, P_RunAdcDataPl &pl) const
{
    for (int i = 0; i < 3; ++i) {
        pl.gyroRaw[i] = low16(d.gyroRaw[i]);
        pl.accRaw[i] = low16(d.accRaw[i]);
        pl.magRaw[i] = low16(d.magRaw[i]);
    }
    pl.temperature = low16(d.adcTemperature);
    pl.subFrame = quint16(quint32(d.lastSubFrameWord));
}
