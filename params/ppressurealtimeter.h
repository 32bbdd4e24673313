#pragma once

// Pressure-altimeter models: turn the barometric sensor's raw pressure and temperature words into
// a temperature (deg C), a pressure (Pa) and a barometric altitude (m). One class per sensor kind;
// made by PParam::createPressureAltimeter, owned and deleted through the base by the caller.

#include <QString>
#include <QtGlobal>

class PParam;

class PPressureAltimeter
{
public:
    virtual ~PPressureAltimeter() = default;

    // Copies the model's coefficients again from the parameter image.
    virtual void loadCoefficients(const PParam *param);
    // Computes the readings from the raw words UP and UT and the sea-level pressure p0 (Pa);
    // the altitude only when skipAltitude is false and p0 is above 0. True when the readings
    // are valid; on false the readings keep their previous values.
    virtual bool compute(quint16 UP, quint16 UT, double p0, bool skipAltitude) = 0;
    // 1 BMP_180, 2 BMP_280, 0 no sensor: the codes of the pressure-sensor field.
    virtual int sensorKind() const = 0;
    virtual QString coefficientsLine1() const = 0;
    virtual QString coefficientsLine2() const = 0;

    PPressureAltimeter(const PPressureAltimeter &) = delete;
    PPressureAltimeter &operator=(const PPressureAltimeter &) = delete;

    // 44330 x (1 - (pressure / p0)^(1/5.255)); p0 must be above 0.
    static double altitudeFor(double pressure, double p0);

    PParam &param;            // the parameter set the model was made for; not owned
    double temperature = 0.0; // deg C
    double pressure = 0.0;    // Pa
    double altitude = 0.0;    // m

protected:
    explicit PPressureAltimeter(PParam *set) : param(*set) {}
    // The altitude from the current pressure unless skipped or p0 is not a usable divisor.
    void updateAltitude(double p0, bool skipAltitude);
};

// Bosch BMP180: the maker's integer compensation.
class BMP_180 : public PPressureAltimeter
{
public:
    explicit BMP_180(PParam *set);
    void loadCoefficients(const PParam *param) override;
    bool compute(quint16 UP, quint16 UT, double p0, bool skipAltitude) override;
    int sensorKind() const override { return 1; }
    QString coefficientsLine1() const override;
    QString coefficientsLine2() const override;

    qint16 AC1 = 0, AC2 = 0, AC3 = 0;
    quint16 AC4 = 0, AC5 = 0, AC6 = 0;
    qint16 B1 = 0, B2 = 0, MB = 0, MC = 0, MD = 0;
};

// Bosch BMP280: the maker's double-precision compensation.
class BMP_280 : public PPressureAltimeter
{
public:
    explicit BMP_280(PParam *set);
    void loadCoefficients(const PParam *param) override;
    bool compute(quint16 UP, quint16 UT, double p0, bool skipAltitude) override;
    int sensorKind() const override { return 2; }
    QString coefficientsLine1() const override;
    QString coefficientsLine2() const override;

    quint16 dig_T1 = 0;
    qint16 dig_T2 = 0, dig_T3 = 0;
    quint16 dig_P1 = 0;
    qint16 dig_P2 = 0, dig_P3 = 0, dig_P4 = 0, dig_P5 = 0, dig_P6 = 0, dig_P7 = 0, dig_P8 = 0;
    qint16 dig_P9 = 0, dig_P10 = 0; // dig_P10 is printed only
    double tFine = 0.0;             // fine temperature of the last compute
};

// No pressure sensor fitted: readings are 0; the coefficient words serve only its texts.
class AbsentPressureAltimeter : public PPressureAltimeter
{
public:
    explicit AbsentPressureAltimeter(PParam *set);
    // Copies the words from the set it was made for; the argument is ignored.
    void loadCoefficients(const PParam *param) override;
    bool compute(quint16 UP, quint16 UT, double p0, bool skipAltitude) override;
    int sensorKind() const override { return 0; }
    QString coefficientsLine1() const override;
    QString coefficientsLine2() const override;

    qint16 AC1 = 0, AC2 = 0, AC3 = 0;
    quint16 AC4 = 0, AC5 = 0, AC6 = 0;
    qint16 B1 = 0, B2 = 0, MB = 0, MC = 0, MD = 0;
};
