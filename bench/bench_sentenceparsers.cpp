// Throughput of the sentence parsers and the sentence decoders: one sentence (or one sample's
// group of sentences) parsed into its record and decoded into the sample record per iteration.
// Reported as sentence bytes per second (MB/s).

#include "decoding/pdata.h"
#include "decoding/sentenceparsers.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <array>
#include <memory>

namespace {

// Frames a sentence body given without its "$": XORs the body's characters into one byte and
// appends it as two hex digits. For "HEHDT,270.01,T" the XOR is 0x1B, so the result is
// "$HEHDT,270.01,T*1B" and a line end.
QByteArray nmea(const QByteArray &body)
{
    quint8 x = 0;
    for (char c : body)
        x ^= quint8(c);
    // QByteArray::number gives lower-case digits and no leading zero, so a checksum of 0x0b would
    // come out as "b"; the padding and toUpper make it "0B".
    return "$" + body + "*" + QByteArray::number(x, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

const QByteArray kPaprShort = nmea("PAPR,0123.45,a,-012.34,+045.67,359.75,25.5,12.2,0C01");
const QByteArray kPaprLong =
    nmea("PAPR,5530.5000,N,03712.3000,E,0150.25,a,-001.25,+004.50,359.75,12345678,25.5,12.25,8001");
const QByteArray kPaps = nmea("PAPS,5530.5000,S,03712.3000,W,0150.25,a,-001.25,+004.50,359.75,+001.50,-002.25,"
                              "+100.00,+0.0312,-0.0312,+1.0000,12345678,25.5,12.25,0C01");
const QByteArray kPgam = nmea("PGAM,+0001.25,-0001.50,+0100.50,+0.0312,-1.0000,+0.5000,+48000,-01200,-30000,"
                              "101325,12345678,+36.2,05.05,0A0F");
// Written out whole, not through nmea(), because this sentence starts with ":" and carries no "*"
// checksum.
const QByteArray kTss1 = ":0F0010 -0012F-0123  0456\r\n";
const QByteArray kHehdt = nmea("HEHDT,270.01,T");
// The order matters: the group goes to parseSeatexCombinedData as it stands, and the CheckParse
// benchmarks pick GPHDT and GPVTG from it by index 1 and 3.
const std::array<QByteArray, 6> kSeatex = {
    nmea("PSXN,23,1,+0.012300,-0.045600,-01.250,0000123456,0.000,00"), nmea("GPHDT,090.25,T"),
    nmea("GPHDM,085.50,M"), nmea("GPVTG,091.50,T,086.75,M,012.13,N,022.46,K"), nmea("GPVBW,5.5,0.2,A,6.1,0.1,A"),
    nmea("GPVHW,92.5,T,88,M,1.1,N,2.0,K")};

// The decoder's surroundings for one benchmark run. data is built from param's raw pointer, so
// param has to stay declared first: it is then constructed before data and destroyed after it.
struct Setup
{
    Setup() : param(std::make_unique<PParam>()), data(std::make_unique<PData>(param.get()))
    {
        // Set after PData has been constructed, so its constructor still sees the parameters as
        // PParam left them.
        param->image.Params.Period = 100;
        param->image.Params.DeviceType = 1;
    }
    std::unique_ptr<PParam> param;
    std::unique_ptr<PData> data;
};

// Setup and the record are made once, outside the timed loop, so each iteration works on what the
// previous one left in them. The decoder runs only when parse returns true, but the iteration is
// counted either way: a sample that no longer parses would show up as a faster result, not as an
// error.
template <typename Pl, typename Parse>
void parseAndDecode(benchmark::State &state, qsizetype bytes, Parse parse, void (PData::*decoder)(const Pl &))
{
    Setup s;
    Pl record{};
    for (auto _ : state) {
        if (parse(*s.data, record))
            (s.data.get()->*decoder)(record);
        benchmark::DoNotOptimize(s.data->current.heading);
    }
    // One item is one iteration, so the six sentences of the Seatex group count as a single item.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
}

void Format18_PaprShort(benchmark::State &st)
{
    parseAndDecode<P_Quillet_NMEA_PL>(
        st, kPaprShort.size(), [](PData &d, auto &r) { return d.parseQuillet_NMEA_Data(kPaprShort, r); },
        &PData::setQuillet_NMEA_Data);
}
void Format20_PaprLong(benchmark::State &st)
{
    parseAndDecode<P_TALVO_NMEA_PL>(
        st, kPaprLong.size(), [](PData &d, auto &r) { return d.parseTALVO_NMEA_Data(kPaprLong, r); },
        &PData::setTALVO_NMEA_Data);
}
void Format21_Paps(benchmark::State &st)
{
    parseAndDecode<P_INS_Sensors_NMEA_PL>(
        st, kPaps.size(), [](PData &d, auto &r) { return d.parseINSSensorsNMEAData(kPaps, r); },
        &PData::setINSSensorsNMEAData);
}
void Format28_Pgam(benchmark::State &st)
{
    parseAndDecode<P_IMU_NMEA_PL>(
        st, kPgam.size(), [](PData &, auto &r) { return PData::parseIMU_NMEA_Data(kPgam, r); },
        &PData::setIMU_NMEA_Data);
}
void Format19_Tss1(benchmark::State &st)
{
    parseAndDecode<P_TSS1_PL>(
        st, kTss1.size(), [](PData &, auto &r) { return parseTSS1Text(kTss1, r); }, &PData::setTSS1Data);
}
void Format33_Tss1Hehdt(benchmark::State &st)
{
    parseAndDecode<P_TSS1_HEHDT_PL>(
        st, kTss1.size() + kHehdt.size(),
        [](PData &, auto &r) { return PData::parseTSS1HEHDT_Data(kTss1, kHehdt, r); }, &PData::setTSS1HEHDT_Data);
}
void Format34_SeatexGroup(benchmark::State &st)
{
    // The whole group is parsed per iteration, so the byte rate needs the sum of all six lengths.
    qsizetype bytes = 0;
    for (const QByteArray &s : kSeatex)
        bytes += s.size();
    parseAndDecode<P_SeatexCombined_PL>(
        st, bytes, [](PData &, auto &r) { return PData::parseSeatexCombinedData(kSeatex, r); },
        &PData::setSeatexCombinedData);
}

// What one received sentence costs before decoding: its checksum and frame checked, then its
// parts parsed into the record. Reported as sentences per second (items_per_second).
template <typename Pl, typename Parse>
void checkAndParse(benchmark::State &state, const QByteArray &sentence, QByteArrayView head, Parse parse)
{
    Pl record{};
    for (auto _ : state) {
        // The && skips the parse when the checksum or head does not match, so `head` must fit the
        // sentence or only the check is timed.
        const bool ok = checkSentence(sentence, head) && parse(sentence, record);
        benchmark::DoNotOptimize(ok);
        // Makes the whole record count as used, so the compiler cannot drop the parser's writes to
        // it.
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * sentence.size());
}

void CheckParse_Gphdt(benchmark::State &st)
{
    checkAndParse<P_HeadingRecord>(st, kSeatex[1], "$GPHDT",
                                   [](const QByteArray &s, auto &r) { return parseHeadingSentence(s, 'T', r); });
}
void CheckParse_Gpvtg(benchmark::State &st)
{
    checkAndParse<P_GPVTG_PL>(st, kSeatex[3], "$GPVTG", [](const QByteArray &s, auto &r) { return parseGpvtgSentence(s, r); });
}
void CheckParse_PaprLong(benchmark::State &st)
{
    // No Setup exists here, so the parser gets the number 100 directly.
    checkAndParse<P_TALVO_NMEA_PL>(st, kPaprLong, "$PAPR", [](const QByteArray &s, auto &r) {
        return parseTalvoNmeaSentence(s, 100, r);
    });
}
void CheckParse_Paps(benchmark::State &st)
{
    checkAndParse<P_INS_Sensors_NMEA_PL>(st, kPaps, "$PAPS", [](const QByteArray &s, auto &r) {
        return parseInsSensorsNmeaSentence(s, 100, r);
    });
}

} // namespace

BENCHMARK(CheckParse_Gphdt);
BENCHMARK(CheckParse_Gpvtg);
BENCHMARK(CheckParse_PaprLong);
BENCHMARK(CheckParse_Paps);
BENCHMARK(Format18_PaprShort);
BENCHMARK(Format20_PaprLong);
BENCHMARK(Format21_Paps);
BENCHMARK(Format28_Pgam);
BENCHMARK(Format19_Tss1);
BENCHMARK(Format33_Tss1Hehdt);
BENCHMARK(Format34_SeatexGroup);

// Supplies main(), which creates no Qt application object; what is benchmarked here has to work
// without one.
BENCHMARK_MAIN();
