#pragma once

// Shared by the decoding benchmarks: the payload builder of the decoding tests, a calibrated
// parameter set (so the raw formats run the whole compensation) and the decoding loop.

#include "decoding/pdata.h"
#include "params/pparam.h"
#include "tests/decoding/pdatafixture.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

// Scales, period and a temperature-dependent calibration of every sensor.
inline void calibrate(PParam &param)
{
    param.image.gyroScale = 100;
    param.image.accScale = 10000;
    param.image.magScale = 10;
    param.image.Params.Period = 100;
    param.image.Params.DeviceType = 1;
    param.image.Params.T_Nominal_0 = 2048;
    for (int j = 0; j < 3; ++j) {
        param.gyroScaleFactor(j, 0) = 0.0001;
        param.accScaleFactor(j, 0) = 0.001;
        param.magScaleFactor(j, 0) = 1.0;
        param.gyroBiasTemp(1, j) = 0.01;
        param.accScaleTemp(0, j) = 20.0;
    }
    param.earthRate(1, 0) = 7.29e-5;
}

// Decodes the payloads round and round, after one warm-up pass that completes the sub-frame set.
template <typename Setup, typename Pl>
void runDecodeLoop(benchmark::State &state, void (PData::*decoder)(const Pl &), const QList<QByteArray> &payloads)
{
    Setup s;
    for (const QByteArray &p : payloads)
        s.data->decodeBytes(decoder, p);
    qsizetype i = 0;
    for (auto _ : state) {
        s.data->decodeBytes(decoder, payloads[i]);
        if (++i == payloads.size())
            i = 0;
        benchmark::DoNotOptimize(s.data->current.heading);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * payloads.first().size());
}
