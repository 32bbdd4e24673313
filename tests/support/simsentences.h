#pragma once
// The simulated device's text sentences: every sentence output format at the exact length the
// device sends it, with a right NMEA sum where the sentence has one. Built with fixed-width
// printf fields and sim::nmea, apart from the program's parsers; a value that does not fit its
// field aborts the test run (the samples are written by hand).
//
// Lengths, from the head to the line feed: "$PAPR" short 58 (high resolution 60), long 93 (95),
// "$PAPS" 141 (143), "$PGAM" 115, TSS1 27, "$HEHDT" 20; the Seatex group "$PSXN" 63, "$GPHDT"
// and "$GPHDM" 20, "$GPVTG" 47, "$GPVBW" 31, "$GPVHW" 35.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace sim {

// One sample in engineering units. The defaults fit every field.
struct SentenceSample
{
    // "$PAPR", "$PAPS"
    double latitude = 55.50833333;   // degrees, south negative
    double longitude = 37.205;       // degrees, west negative
    double height = 123.4567;        // m (two decimals, four at high resolution)
    char validity = 'a';
    double roll = -12.34;            // degrees
    double pitch = 45.67;
    double heading = 359.75;
    quint32 timestamp = 12345678;
    double temperature = 25.5;       // deg C
    double vinp = 12.25;             // V
    quint16 usw = 0x0C01;
    double gyro[3] = {1.25, -2.5, 100.5};      // deg/s
    double acc[3] = {0.0312, -0.0312, 1.0};    // g
    // "$PGAM"
    qint32 mag[3] = {20000, -1200, 40000};     // nT
    qint32 pressure = 101325;                  // Pa
    // TSS1
    quint8 horAcc = 0x0F;            // counts of 0.0383 m/s^2
    qint16 verAcc = -16;             // counts of 0.000625 m/s^2
    qint16 heaveCm = -12;
    char tss1Status = 'F';
    // Seatex group
    quint16 psxnValue1 = 23;
    quint16 psxnValue2 = 1;
    double rollRad = 0.017453;
    double pitchRad = -0.034907;
    double heave = -1.25;
    qint32 psxnTimestamp = 123456;
    double magneticHeading = 85.5;
    double trackTrue = 91.5, trackMagnetic = 86.75;
    double groundKnots = 12.13, groundKmh = 22.46;
    double waterLong = 5.5, waterTrans = 0.2;  // knots, 0 to 9.9
    double groundLong = 6.1, groundTrans = 0.1;
    double waterHeading = 92.5;                // "$GPVHW" true heading, 10 to 99.9
    double waterMagneticHeading = 88;          // 10 to 99
    double waterKnots = 1.1, waterKmh = 2.0;   // 0 to 9.9
};

QByteArray paprShort(const SentenceSample& s, bool highResolution = false);   // format 18
QByteArray paprLong(const SentenceSample& s, bool highResolution = false);    // format 20
QByteArray paps(const SentenceSample& s, bool highResolution = false);        // format 21
QByteArray pgam(const SentenceSample& s);                                      // format 28
QByteArray tss1(const SentenceSample& s);                                      // format 19
QByteArray hehdt(const SentenceSample& s);                                     // with TSS1: format 33
// "$PSXN", "$GPHDT", "$GPHDM", "$GPVTG", "$GPVBW", "$GPVHW" (format 34).
QList<QByteArray> seatexGroup(const SentenceSample& s);

// A sample whose values move with n, every field still fitting.
SentenceSample sentenceSample(int n);

} // namespace sim
