#pragma once
// The angle-accuracy window's result tables: what one opening of the window has measured or
// loaded, per row, checking point (position), temperature point and device. The statistics of a
// finished position write them, the result file restores them and the evaluation reads them.

#include <QtGlobal>

namespace accuracy {

constexpr int kAngleDevices = 16;
constexpr int kAnglePositions = 16;
constexpr int kAngleTemperatures = 4;
constexpr int kAngleRows = 24;
// Element 0 of the position log counts the entries; the entries follow.
constexpr int kPositionLogSize = 10000;
constexpr int kPositionLogEntries = kPositionLogSize - 1;

struct TAnglesTables
{
    // Rows 0..2 mean heading, pitch, roll (degrees; the nominal angles before a measurement),
    // 3..5 the same again, 6..8 mean gyroscope, 9..11 mean accelerometer, 12..14 mean
    // magnetometer words, 15..23 mean temperature codes of channels 0..8 (22 and 23 repeat 21).
    float TrevantData[kAngleRows][kAnglePositions][kAngleTemperatures][kAngleDevices] = {};
    // Noise of the tested angle (0) and of its second copy (1), degrees.
    float STDAccur[2][kAnglePositions][kAngleTemperatures][kAngleDevices] = {};
    bool AnglesDone[kAnglePositions][kAngleTemperatures] = {};
    // The device has results of its own at the position and temperature point (measured with
    // samples, or loaded); a device that failed in a run has none there.
    bool DeviceDone[kAnglePositions][kAngleTemperatures][kAngleDevices] = {};
    // Reference code of each device: mode * 10000 + tilter * 100 + tilter position.
    qint32 ValueCanter[kAngleDevices] = {};
    // Reference correction angles psi, teta, gamma per device, degrees.
    float CanterAnglesText[3][kAngleDevices] = {};
    // Reference heading, pitch, roll per position and device, and the same with the base tilt.
    float AnglesCorrTilter[3][kAnglePositions][kAngleDevices] = {};
    float AnglesCorrTilter_WoIncl[3][kAnglePositions][kAngleDevices] = {};
    // Measured positions in order: [0] counts, [1..] one position index per device and position.
    quint16 PositionCounter[kPositionLogSize] = {};

    TAnglesTables()
    {
        for (qint32& code : ValueCanter)
            code = 10101;
    }

    // Appends a measured position; false when the log is full (it keeps its first entries).
    bool logPosition(int position)
    {
        if (PositionCounter[0] >= kPositionLogEntries)
            return false;
        PositionCounter[++PositionCounter[0]] = quint16(position);
        return true;
    }
};

} // namespace accuracy
