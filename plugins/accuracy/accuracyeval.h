#pragma once
// The evaluation of one device of the angle-accuracy test: the reference attitude of each measured
// position from the device's averaged accelerometer and magnetometer words, its own calibration
// and temperature model and the misalignment of its reference, then the error of the tested angle
// against the nominal angle of each checking point, per temperature point, as the window's charts
// and result texts show them.

#include "plugins/accuracy/anglestables.h"
#include "plugins/devicelib/records.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace accuracy {

// Misalignment psi, teta, gamma in degrees of a tilter position (zero for tilters without table
// entries).
using TTilterAngles = std::function<std::array<double, 3>(int tilter, int position)>;

// The window's inputs besides its tables.
struct TAccuracyInputs
{
    int ProgSetPoint = 1;          // tested angle: 1 heading, 2 pitch, 3 roll
    bool TermoAccuracy = false;    // "Termo accuracy": all four temperature points, else point 0
    int TemperatureChannel = 5;    // the angles dialog's temperature channel, 0..8
    bool Coils = false;            // the device dialog's coil controller box
    QStringList Points;            // texts of the point edits, in order (empty: no point)
    devicelib::TPrmData PrmData{}; // the device's parameter image
    TTilterAngles TilterAngles;    // the tilter table; empty: no misalignment
};

// What the window shows after an evaluation. Each chart has one series per temperature point,
// x the checking point in degrees, in ascending x.
struct TAccuracyResult
{
    using TSeries = QList<QPointF>;
    std::array<TSeries, kAngleTemperatures> Chart1; // error of the tested angle
    std::array<TSeries, kAngleTemperatures> Chart2; // temperature of the chosen channel
    std::array<TSeries, kAngleTemperatures> Chart4; // page 1: pitch (heading, roll test), roll (pitch test)
    std::array<TSeries, kAngleTemperatures> Chart5; // page 2: roll (heading test only)
    std::array<TSeries, kAngleTemperatures> Chart6; // heading error with the tilt of the base position
    QString TrevantRMS = QStringLiteral(" 0.00");
    QString TrevantMinMax = QStringLiteral(" -0.000..+0.000 (+/-0.000)");
    int NumOfPoints = 0;
    bool Evaluated = false; // some temperature point had measured positions
    int NumOfTD = 1;
    // Nominal temperature codes of channels 3..8 for the device dialog (entries 0..2 unused).
    std::array<qint16, 9> Termonominal{};
};

// Evaluates device `device` (0..15): writes its reference attitude of every logged position into
// tables.AnglesCorrTilter and tables.AnglesCorrTilter_WoIncl and gives the charts and texts.
// Only positions with AnglesDone and the device's own DeviceDone are plotted. A position at or
// beyond the number of points is skipped for the reference and not plotted; a position whose
// temperature model has a zero denominator gets no reference and is not plotted.
TAccuracyResult EvaluateAccuracy(TAnglesTables& tables, int device, const TAccuracyInputs& in);

} // namespace accuracy
