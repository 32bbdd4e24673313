#pragma once
// A kernel whose parameter sets and records a test fills before taking a panel's snapshot.

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/panelsnapshot.h"

struct PanelBench
{
    PKernel kernel;

    explicit PanelBench(quint8 format)
    {
        work().image.OutputDataFormat = format;
        work().image.themeColor[0] = 10;
        work().image.themeColor[1] = 40;
        work().image.themeColor[2] = 120;
        dev().image.Params.DeviceType = 1;
    }
    PParam &work() { return *kernel.workingParam(); }
    PParam &dev() { return *kernel.deviceParam(); }
    P_Data &out() { return kernel.data()->averaged; }
    P_Data &now() { return kernel.data()->current; }
    PanelSnapshot snap() const { return takePanelSnapshot(&kernel); }
};

// The main panel's widest values a device really sends, every status message shown.
inline void fillWidestMainValues(PanelBench &b)
{
    auto &p = b.dev().image.Params;
    p.Mdec = -11.37f;
    p.Hs_wave = 1;
    p.Estimator = 1;
    p.T_est = 10.0f;
    p.Period = 100;
    b.dev().image.recordEnabled = 1;
    b.dev().image.recording = 1;
    b.dev().ironCalibrated = 1;
    P_Data &r = b.out();
    r.heading = 118.44;
    r.pitch = -89.99;
    r.roll = -179.99;
    r.accMagHeading = 123.95;
    r.accMagPitch = -89.99;
    r.accMagRoll = -179.99;
    r.gnssHeading = 359.99;
    r.anglesPosType = 33; // "ionofree_float"
    for (int i = 0; i < 4; ++i)
        r.quaternion[i] = -0.9999;
    for (int i = 0; i < 3; ++i) {
        r.gyro[i] = -299.99;
        r.acc[i] = -9.9999;
        r.mag[i] = -99999.0;
    }
    r.magAbs = 173203.0;
    for (int i = 0; i < 9; ++i)
        r.temperatures[i] = -40.0;
    r.vinp = 36.00;
    r.vdd = 3.301;
    r.pressure = -12.34;
    b.now().running = 1;
    b.now().deviceMode = 2;
}

// The widest values a device really sends (a position near the date line in the southern
// hemisphere, a high altitude, offsets of tens of kilometres, high-resolution heights), and the
// labels' longest forms.
inline void fillWidestStripValues(PanelBench &b)
{
    auto &p = b.dev().image.Params;
    p.HSS_res = 1;
    p.h_bar_mode = 2;
    P_Data &r = b.out();
    r.latitude = r.gnssLatitude = -89.1234567;
    r.longitude = r.gnssLongitude = -179.6184272;
    r.height = r.gnssHeight = -12345.6789;
    for (int i = 0; i < 3; ++i) {
        r.insOffset[i] = -99999.99;
        r.gnssOffset[i] = -99999.99;
    }
    r.vNorth = r.vEast = r.vUp = r.gnssVNorth = r.gnssVEast = r.gnssVUp = -999.99;
    r.solnSVs = r.gnssInfo2 = r.gnssInfo2Copy = 99;
    r.gnssInfo1Bits = 255;
    r.gnssSignals = 0x37;
    r.gnssExtStatus = 0x31;
    r.baroHeight = -1234.5;
    r.pressure = 110000.0;
    r.baroTemperature = -40.0;
    r.heave = r.surge = r.sway = -99.9999;
    r.vHeave = r.vSurge = r.vSway = -99.99;
    r.nmeaHeight = -12345.6789;
    r.horAcc = r.verAcc = -99.99;
}

// Every value the two panels show set to `v`: angles, quaternion, sensors, temperatures, supply,
// position, offsets, velocities, GNSS and barometric values, heave, surge and sway.
inline void fillEveryValue(PanelBench &b, double v)
{
    b.dev().image.Params.Mdec = float(v);
    P_Data &r = b.out();
    r.heading = r.pitch = r.roll = v;
    r.accMagHeading = r.accMagPitch = r.accMagRoll = v;
    r.gnssHeading = v;
    for (int i = 0; i < 4; ++i)
        r.quaternion[i] = v;
    for (int i = 0; i < 3; ++i) {
        r.gyro[i] = r.acc[i] = r.mag[i] = v;
        r.insOffset[i] = r.gnssOffset[i] = v;
    }
    r.magAbs = v;
    for (int i = 0; i < 9; ++i)
        r.temperatures[i] = v;
    r.vinp = r.vdd = v;
    r.latitude = r.gnssLatitude = r.longitude = r.gnssLongitude = v;
    r.height = r.gnssHeight = r.nmeaHeight = v;
    r.vNorth = r.vEast = r.vUp = r.gnssVNorth = r.gnssVEast = r.gnssVUp = v;
    r.baroHeight = r.pressure = r.baroTemperature = v;
    r.heave = r.surge = r.sway = r.vHeave = r.vSurge = r.vSway = v;
    r.horAcc = r.verAcc = v;
}
