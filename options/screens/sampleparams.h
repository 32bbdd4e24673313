/*
 * Fills a PParam with one fixed set of sensor and calibration values for a given program type. The
 * set is cleared first, the float groups are copied into the payload by address, the single fields
 * are assigned, and the three scale matrices go in through the set's own setters. Whatever is not
 * named here keeps what clear() left.
 */
#pragma once
// A parameter set for the screenshot programs, with values of the sizes a device holds.

#include "kernel/link/pmatrix.h"
#include "params/pparam.h"

#include <cstring>
#include <initializer_list>

namespace screens {

// The bytes are copied, so the field needs no particular type or alignment. No size is passed: the
// list alone decides how much is written, so six values from &p.ga1 cover 24 bytes starting there,
// and the payload must have that many floats in a row.
inline void setFloats(void *field, std::initializer_list<float> values)
{
    auto *p = static_cast<char *>(field);
    for (float v : values) {
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    }
}

// A parameter set with values of the sizes a device holds.
inline void fillSampleParams(PParam &set, quint8 programType)
{
    // Has to come first, since it would wipe anything written before it.
    set.clear();
    TVEMParamPayload &p = set.image.Params;
    setFloats(&p.B_c, {0.012345f, -0.000321f, 0.0f, 0.0005f, 0.01f, 0.0f, 0.0f, 0.0f, 0.011f});
    setFloats(&p.Uw00, {-12.5f, 3.25f, 0.75f});
    setFloats(&p.Ua00, {101.5f, -55.25f, 17.0f});
    setFloats(&p.Um00, {0.0012345678f, -0.5f, 12.25f});
    setFloats(&p.Tm_c, {1.012f, 0.003f, -0.001f, 0.002f, 0.998f, 0.0f, 0.0f, 0.001f, 1.005f});
    setFloats(&p.Hm0, {-1250.5f, 310.25f, 42.0f});
    setFloats(&p.ga1, {0.1f, -0.2f, 0.3f, 0.01f, 0.02f, -0.03f});
    setFloats(&p.apoly2, {-99999.5f, 12.5f, 0.0f, 3.0f, 2.0f, 1.0f});
    p.T_Nominal_0 = -1234;
    setFloats(&p.SFG, {0.123457f});
    setFloats(&p.BiasG, {-273.15f});
    p.sensorsSet = 0x35;
    p.ThermoCompType = 1;
    p.CalibrType = 3;
    p.ClbCount = 12;
    p.ClbSuccess = 1;
    p.InitClbType = 3;
    p.ClbMagDispThreshold = 250000;
    p.ClbInclinationThreshold = 4537;
    p.ClbSuccessThreshold = 1500;
    p.T_H = 255;
    p.PR_treshold_LC = 30;
    p.Az_Zone_min = 45;
    p.P_Zone_min = 20;
    p.Zone_ctr_lim = 10;
    const float n[9] = {80.123456f, 0.25f, -0.125f, 0.5f, 79.75f, 0.375f, -0.25f, 0.125f, 81.0f};
    const float q[9] = {4000.5f, 1.5f, -2.5f, 0.75f, 3999.25f, 0.0f, 12.5f, 0.0f, 4001.0f};
    const float m[9] = {0.0123456789f, 0.0000123457f, 0.0f, 0.0f, 0.0119876543f, 0.0f, 0.0f, 0.0f, 0.0125f};
    set.setGyroScaleMatrix(PMatrix(3, 3, n));
    set.setAccScaleMatrix(PMatrix(3, 3, q));
    set.setMagScaleMatrix(PMatrix(3, 3, m));
    set.image.ProgramType = programType;
}

} // namespace screens
