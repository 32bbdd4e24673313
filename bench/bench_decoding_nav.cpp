// Decoding throughput of the navigation and inertial-unit formats and of the ADC-data record, in
// packages per second (items_per_second), from the payload bytes as the streaming step and the
// replay hand them over. The parameter set is calibrated and has a pressure sensor fitted, so
// that the raw formats run the compensation and the barometer model on every package.
// Run in a Release tree.

#include "bench/decodingbench.h"

#include <QByteArray>
#include <QList>
#include <memory>

namespace {

// These helpers each give one block of a payload, and the formats below are chains of such blocks.
// Order and field widths must match what the decoding method reads, since the bytes carry no field
// marks. This block has 6 bytes.
QByteArray angles() { return Bytes().u16(12345).i16(-123).i16(456); }
QByteArray sensors() { return Bytes().i16(120).i16(-340).i16(560).i16(100).i16(-200).i16(9900).i16(2000).i16(-1500).i16(4000); }
// Six 32-bit values and three 16-bit ones, 30 bytes against the 18 of sensors().
QByteArray hrSensors()
{
    return Bytes().i32(1234567).i32(-234567).i32(34567).i32(10000).i32(-20000).i32(990000).i16(2000).i16(-1500).i16(4000);
}
QByteArray statusTemp() { return Bytes().u16(0x8001).u16(0x0C35).i16(253); }
QByteArray insPV() { return Bytes().i32(557512345).i32(376123456).i32(15012).i32(100).i32(-100).i32(5); }
// Carries the first two values of insPV with two more digits and the third with one more:
// 55751234567 / 100 gives 557512345 and 150123 / 10 gives 15012. The first two no longer fit in 32
// bits, so the block grows from 24 to 32 bytes.
QByteArray insPVHR() { return Bytes().i64(55751234567LL).i64(37612345678LL).i32(150123).i32(100).i32(-100).i32(5); }
QByteArray gnssPV() { return Bytes().i32(557512000).i32(376123000).i32(15000).i32(1234).u16(9000).i32(-7); }
// The same widening for gnssPV, from 22 to 30 bytes: 55751200000 is 557512000 with two more
// digits.
QByteArray gnssPVHR() { return Bytes().i64(55751200000LL).i64(37612300000LL).i32(150000).i32(1234).u16(9000).i32(-7); }
QByteArray gnssStatus() { return Bytes().u8(12).u8(0xF5).u8(0x0A).u16(120); }
QByteArray gnssHeading() { return Bytes().u8(50).u16(12345).u16(10).u16(20).u16(30); }
QByteArray baro() { return Bytes().u16(50000).i32(15012); }
QByteArray hss() { return Bytes().i32(-1234).i16(150).i16(-150).i16(10).i16(-10).i16(0); }
// The longest block, 52 bytes, appended whole to the format 36 record.
QByteArray aiding()
{
    return Bytes().i32(123456).u16(1000).i16(-300).i16(200).u16(10).u16(10).i32(557512345).i32(376123456)
        .i32(150000).u16(3).u16(4).u16(5).u16(100).i32(557512000).i32(376123000).i32(150500).i16(-1234)
        .u16(12).u16(1);
}
// Angles, sensors and status make 6 + 18 + 6 = 30 bytes; the HR variant below has 42 because of
// its wider sensor block.
QByteArray orientSensors() { return Bytes().raw(angles()).raw(sensors()).raw(statusTemp()); }
QByteArray orientSensorsHR() { return Bytes().raw(angles()).raw(hrSensors()).raw(statusTemp()); }

// Seven leading full-output records whose sub-frame words carry the indices 0..6: once seen,
// every package runs the compensation and the angles from the sensors.
QList<QByteArray> fullOutputCycle()
{
    QList<QByteArray> cycle;
    // Each record has 34 bytes. The last word holds k in its lowest three bits and again in the
    // next three: k = 5 adds 45 and gives 0x082D. The -250 is cast because the field is written as
    // an unsigned word, with the bits of the negative number kept.
    for (quint16 k = 0; k < 7; ++k)
        cycle << QByteArray(Bytes().raw(angles()).raw(sensors()).u16(1).u16(quint16(-250)).u16(0x8001).u16(0x0C35)
                                .u16(quint16(0x0800 + 8 * k + k)));
    return cycle;
}

struct Setup
{
    // PData receives a pointer to the parameter set, so param has to be built first; the
    // initializers run in the order in which the members are declared.
    Setup() : param(std::make_unique<PParam>()), data(std::make_unique<PData>(param.get()))
    {
        calibrate(*param);
        // References into the parameter set, so the assignments below change what the decoder
        // reads. They follow calibrate, which therefore cannot overwrite them.
        TPrmData &img = param->image;
        auto &dev = img.Params;
        // A BMP180 pressure sensor.
        dev.AC1 = 408; dev.AC2 = -72; dev.AC3 = -14383; dev.AC4 = 32741; dev.AC5 = 32757; dev.AC6 = 23153;
        dev.B1 = 6190; dev.B2 = 4; dev.MB = -32768; dev.MC = -8711; dev.MD = 2868;
        dev.baro_enabled = 1;
        img.DeviceInfo.Press_Sens = 1;
    }
    // Must stay declared above data: members are destroyed in reverse order, so the decoder goes
    // while its parameters still exist.
    std::unique_ptr<PParam> param;
    std::unique_ptr<PData> data;
};

// Appends the same tail to all seven leading records, so only the leading part with its sub-frame
// word differs from package to package.
QList<QByteArray> withCycle(const QByteArray &tail)
{
    QList<QByteArray> cycle;
    for (const QByteArray &p : fullOutputCycle())
        cycle << p + tail;
    return cycle;
}

void Format11_SensorsWithCompensationAndBarometer(benchmark::State &st)
{
    // The tail has 50 bytes, which makes packages of 34 + 50 = 84 bytes.
    const QByteArray tail = Bytes().i32(557512000).i32(376123000).i32(15000).u16(1500).u16(2500).u16(3500)
                                .i32(1234).u16(9000).i32(-7).u32(123456).u8(14).u8(7).u8(50).u8(9).u8(1).u8(0).u8(0)
                                .u8(3).u8(0x31).u8(0x37).u16(250).u16(23843).u16(27898).u8(1).u8(0);
    runDecodeLoop<Setup>(st, &PData::setTALVOSensorsOutputData, withCycle(tail));
}
void Format12_FullWithCompensationAndBarometer(benchmark::State &st)
{
    // The tail has 24 + 22 + 4 + 5 + 4 + 1 = 60 bytes, for packages of 94.
    const QByteArray tail = Bytes().raw(insPV()).raw(gnssPV()).u32(123456).raw(gnssStatus()).u16(23843).u16(27898).u8(1);
    runDecodeLoop<Setup>(st, &PData::setTALVOFullOutputData, withCycle(tail));
}
void Format13_OPVT(benchmark::State &st)
{
    // One payload of 92 bytes is enough here, as this format has no sub-frame word that changes
    // between packages.
    runDecodeLoop<Setup>(st, &PData::setTALVOOPVTOutputData,
               {Bytes().raw(orientSensors()).raw(insPV()).raw(gnssPV()).u32(1000).raw(gnssStatus()).raw(baro()).u8(1)});
}
void Format14_Min(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setTALVOMinOutputData, {Bytes().raw(angles()).raw(statusTemp()).raw(insPV()).u32(1000).u8(9).u8(1)});
}
void Format24_QPVT(benchmark::State &st)
{
    // Four 16-bit words replace the three angles of format 13, so the package is 2 bytes longer,
    // 94 in all.
    runDecodeLoop<Setup>(st, &PData::setTALVOQPVTOutputData,
               {Bytes().i16(7071).i16(100).i16(-200).i16(7071).raw(sensors()).raw(statusTemp()).raw(insPV()).raw(gnssPV())
                    .u32(1000).raw(gnssStatus()).raw(baro()).u8(1)});
}
void Format29_OPVT2A(benchmark::State &st)
{
    // Format 13 with the 9-byte heading block put before the barometer block: 101 bytes.
    runDecodeLoop<Setup>(st, &PData::setTALVOOPVT2AOutputData,
               {Bytes().raw(orientSensors()).raw(insPV()).raw(gnssPV()).u32(1000).raw(gnssStatus()).raw(gnssHeading())
                    .raw(baro()).u8(1)});
}
void Format30_OPVT2AHR(benchmark::State &st)
{
    // The block order of format 29 with the wider sensor, position and GNSS blocks: 129 bytes
    // instead of 101.
    runDecodeLoop<Setup>(st, &PData::setTALVOOPVT2AHROutputData,
               {Bytes().raw(orientSensorsHR()).raw(insPVHR()).raw(gnssPVHR()).u32(1000).raw(gnssStatus())
                    .raw(gnssHeading()).raw(baro()).u8(1)});
}
void Format31_OPVT2AW(benchmark::State &st)
{
    // Differs from format 29 by one 16-bit word after the 32-bit 1000, for 103 bytes.
    runDecodeLoop<Setup>(st, &PData::setTALVOOPVT2AWOutputData,
               {Bytes().raw(orientSensors()).raw(insPV()).raw(gnssPV()).u32(1000).u16(2345).raw(gnssStatus())
                    .raw(gnssHeading()).raw(baro()).u8(1)});
}
void Format32_OPVTHSS(benchmark::State &st)
{
    // The hss block stands between the two position blocks, not at the end as in the Quillet
    // formats.
    runDecodeLoop<Setup>(st, &PData::setTALVOOPVTHSSOutputData,
               {Bytes().raw(orientSensorsHR()).raw(insPVHR()).raw(hss()).raw(gnssPVHR()).u32(1000).u16(2345)
                    .raw(gnssStatus()).raw(gnssHeading()).raw(baro()).u8(1)});
}
void Format36_OPVTAD(benchmark::State &st)
{
    // A shorter 5-byte group takes the place of gnssHeading, and the aiding block closes the
    // package at 177 bytes.
    runDecodeLoop<Setup>(st, &PData::setTALVOOPVTADOutputData,
               {Bytes().raw(orientSensorsHR()).raw(insPVHR()).raw(gnssPVHR()).u32(1000).raw(gnssStatus())
                    .u8(4).u16(12345).u16(20).raw(baro()).u8(1).raw(aiding())});
}
void Format37_OPVTHSSHR(benchmark::State &st)
{
    // Starts with 32-bit angles that have one more digit than angles(), 123456 against 12345. They
    // take 12 bytes instead of 6, so the package has 151 bytes where format 32 has 145.
    runDecodeLoop<Setup>(st, &PData::setTALVOOPVTHSSHROutputData,
               {Bytes().u32(123456).i32(-1234).i32(4567).raw(hrSensors()).raw(statusTemp()).raw(insPVHR()).raw(hss())
                    .raw(gnssPVHR()).u32(1000).u16(2345).raw(gnssStatus()).raw(gnssHeading()).raw(baro()).u8(1)});
}
void Format26_ImuAdcWithCompensationAndBarometer(benchmark::State &st)
{
    // These packages start with the sensors and carry no angles, so the shared fullOutputCycle
    // cannot be used; the last word follows the same pattern of k.
    QList<QByteArray> cycle;
    for (quint16 k = 0; k < 7; ++k)
        cycle << QByteArray(Bytes().raw(sensors()).u16(23843).u16(27898).u16(1).u16(0x0001).u16(0x4BB8)
                                .u16(quint16(0x0800 + 8 * k + k)));
    runDecodeLoop<Setup>(st, &PData::setIMU_ADC_Data, cycle);
}
void Format27_ImuCalibrated(benchmark::State &st)
{
    runDecodeLoop<Setup>(st, &PData::setIMUClbData, {Bytes().raw(sensors()).u16(50000).u16(1).u16(2).raw(statusTemp())});
}
void Format35_ImuGyroAcc(benchmark::State &st)
{
    // Six 32-bit sensor values, then one word and the status block: 24 + 2 + 6 = 32 bytes.
    runDecodeLoop<Setup>(st, &PData::setIMU_GA_Data,
               {Bytes().i32(1234567).i32(-234567).i32(34567).i32(10000).i32(-20000).i32(990000).u16(1).raw(statusTemp())});
}
void AdcDataRecord(benchmark::State &st)
{
    // The shortest record here, 18 + 2 + 2 = 22 bytes, again cycled over the seven sub-frame
    // indices.
    QList<QByteArray> cycle;
    for (quint16 k = 0; k < 7; ++k)
        cycle << QByteArray(Bytes().raw(sensors()).i16(2048).u16(quint16(0x0800 + 8 * k + k)));
    runDecodeLoop<Setup>(st, &PData::setAdcData, cycle);
}

// Recording: one encoded record per package of the largest navigation record.
void Encode_Format36(benchmark::State &state)
{
    Setup s;
    const QByteArray pl = Bytes().raw(orientSensorsHR()).raw(insPVHR()).raw(gnssPVHR()).u32(1000).raw(gnssStatus())
                              .u8(4).u16(12345).u16(20).raw(baro()).u8(1).raw(aiding());
    // One decode before the timed loop fills data->current with a full record, so the loop
    // measures encoding alone.
    s.data->decodeBytes(&PData::setTALVOOPVTADOutputData, pl);
    for (auto _ : state) {
        QByteArray b = s.data->encodeBytes(&PData::setReverseTALVOOPVTADOutputData, s.data->current);
        // Using the result's bytes keeps the optimizer from dropping an encoding whose output
        // nobody reads.
        benchmark::DoNotOptimize(b.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// A benchmark function runs only if it is registered here; its name is what a --benchmark_filter
// pattern is matched against.
BENCHMARK(Format11_SensorsWithCompensationAndBarometer);
BENCHMARK(Format12_FullWithCompensationAndBarometer);
BENCHMARK(Format13_OPVT);
BENCHMARK(Format14_Min);
BENCHMARK(Format24_QPVT);
BENCHMARK(Format29_OPVT2A);
BENCHMARK(Format30_OPVT2AHR);
BENCHMARK(Format31_OPVT2AW);
BENCHMARK(Format32_OPVTHSS);
BENCHMARK(Format36_OPVTAD);
BENCHMARK(Format37_OPVTHSSHR);
BENCHMARK(Format26_ImuAdcWithCompensationAndBarometer);
BENCHMARK(Format27_ImuCalibrated);
BENCHMARK(Format35_ImuGyroAcc);
BENCHMARK(AdcDataRecord);
BENCHMARK(Encode_Format36);

BENCHMARK_MAIN();
