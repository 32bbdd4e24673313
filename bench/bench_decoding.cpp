// Decoding throughput per output data format, in packages per second (items_per_second), from
// the payload bytes as the streaming step and the replay hand them over. The formats with raw
// sensors run the full raw-sensor compensation on every package. Run in a Release tree.

#include "bench/decodingbench.h"

#include <QByteArray>
#include <QList>
#include <memory>

namespace {

QByteArray angles() { return Bytes().u16(12345).i16(-123).i16(456); }
QByteArray sensors() { return Bytes().i16(120).i16(-340).i16(560).i16(100).i16(-200).i16(9900).i16(2000).i16(-1500).i16(4000); }
QByteArray statusTemp() { return Bytes().u16(0x8001).u16(0x0C35).i16(253); }
QByteArray hss() { return Bytes().i32(-1234).i16(150).i16(-150).i16(10).i16(-10).i16(0); }
QByteArray baro() { return Bytes().u16(50000).i32(-1234); }

// Seven format 0 payloads whose sub-frame words carry the indices 0..6: once seen, every
// package runs the compensation and the angles from the sensors.
QList<QByteArray> fullOutputCycle()
{
    QList<QByteArray> cycle;
    for (quint16 k = 0; k < 7; ++k)
        cycle << QByteArray(Bytes().raw(angles()).raw(sensors()).u16(1).u16(2).u16(0x8001).u16(0x0C35).u16(quint16(0x0800 + 8 * k + k)));
    return cycle;
}

QByteArray hrOrientation()
{
    return Bytes().u32(123456).i32(-1234).i32(4567).i32(1234567).i32(-234567).i32(34567)
        .i32(10000).i32(-20000).i32(990000).i16(2000).i16(-1500).i16(4000).u16(1).u16(2).raw(statusTemp());
}

struct Setup
{
    Setup() : param(std::make_unique<PParam>()), data(std::make_unique<PData>(param.get()))
    {
        calibrate(*param);
    }
    std::unique_ptr<PParam> param;
    std::unique_ptr<PData> data;
};

void Format0_FullOutputWithCompensation(benchmark::State &st) { runDecodeLoop<Setup>(st, &PData::setFullOutputData, fullOutputCycle()); }
void Format2_Quaternion(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setQuaternionOfOrientationData,
               {Bytes().raw(angles()).i16(7071).i16(0).i16(0).i16(7071).u16(1).u16(2).zeros(10).raw(statusTemp())});
}
void Format3_OrientSensors(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setOrientSensorsOutputCData, {Bytes().raw(angles()).raw(sensors()).u16(1).u16(2).raw(statusTemp())});
}
void Format6_Main(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setMainData, {Bytes().raw(angles()).zeros(4).raw(statusTemp())});
}
void Format15_QuilletFullWithCompensation(benchmark::State &st)
{
    QList<QByteArray> cycle;
    for (const QByteArray &p : fullOutputCycle())
        cycle << QByteArray(Bytes().raw(p).raw(hss()).u16(30000).u16(25000));
    runDecodeLoop<Setup>(st, &PData::setQuilletFullOutputData, cycle);
}
void Format16_QuilletCalibr(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setQuilletCalibrOutputData,
               {Bytes().raw(angles()).raw(sensors()).u16(1).u16(2).raw(statusTemp()).raw(hss()).raw(baro())});
}
void Format17_QuilletMin(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setQuilletMinOutputData, {Bytes().raw(angles()).raw(sensors()).i32(12345).raw(statusTemp())});
}
void Format25_QuilletQuater(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setQuilletQuaterOutputData,
               {Bytes().i16(7071).i16(100).i16(-200).i16(7071).raw(sensors()).u16(1).u16(2).raw(statusTemp()).raw(hss()).raw(baro())});
}
void Format38_QuilletCalibrHR(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setQuilletCalibrHROutputData, {Bytes().raw(hrOrientation()).raw(hss()).raw(baro())});
}

// Recording: one encoded record per package.
void Encode_Format38(benchmark::State &state)
{
    Setup s;
    s.data->decodeBytes(&PData::setQuilletCalibrHROutputData, Bytes().raw(hrOrientation()).raw(hss()).raw(baro()));
    for (auto _ : state) {
        QByteArray b = s.data->encodeBytes(&PData::setReverseQuilletCalibrHROutputData, s.data->current);
        benchmark::DoNotOptimize(b.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

// Averaging per package (averagingCount 10, one-second window of 100 read once per 10 packages,
// as a 10 Hz view timer at 100 Hz output would).
void UpdateAverages(benchmark::State &state)
{
    Setup s;
    s.param->image.averagingCount = 10;
    s.param->image.OutputDataFormat = 3;
    const QByteArray pl = Bytes().raw(angles()).raw(sensors()).u16(1).u16(2).raw(statusTemp());
    for (auto _ : state) {
        s.data->decodeBytes(&PData::setOrientSensorsOutputCData, pl);
        s.data->updateAverages();
        if (s.data->current.packageCount % 10 == 0)
            benchmark::DoNotOptimize(s.data->oneSecondRecord().heading);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(Format0_FullOutputWithCompensation);
BENCHMARK(Format2_Quaternion);
BENCHMARK(Format3_OrientSensors);
BENCHMARK(Format6_Main);
BENCHMARK(Format15_QuilletFullWithCompensation);
BENCHMARK(Format16_QuilletCalibr);
BENCHMARK(Format17_QuilletMin);
BENCHMARK(Format25_QuilletQuater);
BENCHMARK(Format38_QuilletCalibrHR);
BENCHMARK(Encode_Format38);
BENCHMARK(UpdateAverages);

BENCHMARK_MAIN();
