// Runs of the sentence output formats against the simulated device: every format, in each of its
// lengths, streamed through a real run and recorded. The raw text capture must hold, byte for
// byte, the sentences of every accepted sample (only the "$PSXN" sentence of a Seatex group), and
// the ".bin" file the records that the format's own parser, decoder and encoder make of them;
// sentences that fail their check or their parser leave no trace in either file. Last, the
// high-resolution flag that a standard-length sentence clears before any check.

#include "runtestbench.h"

#include "decoding/sentenceparsers.h"
#include "decoding/sentencepayloads.h"

#include "support/simsentences.h"
#include "support/threadsanitizer.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>

using namespace runtest;

namespace {

constexpr int kAlignmentRecordSize = 50;

template <typename Record>
QByteArray bytesOf(const Record& record)
{
    QByteArray out(int(sizeof record), '\0');
    std::memcpy(out.data(), &record, sizeof record);
    return out;
}

// The sentences the simulated device sends for sample n of a format.
QList<QByteArray> sampleSentences(int format, bool highResolution, int n)
{
    const sim::SentenceSample s = sim::sentenceSample(n);
    switch (format) {
    case Quillet_NMEA: return {sim::paprShort(s, highResolution)};
    case TSS1: return {sim::tss1(s)};
    case TALVO_NMEA: return {sim::paprLong(s, highResolution)};
    case INSSensorsNMEA: return {sim::paps(s, highResolution)};
    case IMU_NMEA: return {sim::pgam(s)};
    case TSS1HEHDT: return {sim::tss1(s), sim::hehdt(s)};
    case SeatexCombined: return sim::seatexGroup(s);
    default: return {};
    }
}

// The NMEA sum worked out here, apart from the program's checks: the exclusive-or of the
// characters between "$" and "*", as two upper-case hexadecimal digits before CR LF.
bool nmeaSumIsRight(const QByteArray& sentence)
{
    const qsizetype star = sentence.lastIndexOf('*');
    if (!sentence.startsWith('$') || star < 1 || star != sentence.size() - 5 || !sentence.endsWith("\r\n"))
        return false;
    quint8 sum = 0;
    for (qsizetype i = 1; i < star; ++i)
        sum ^= quint8(sentence[i]);
    return sentence.mid(star + 1, 2) == QByteArray::number(sum, 16).rightJustified(2, '0').toUpper();
}

// What the format's parser, decoder slot and encoder slot make of one sample's sentences, on a
// data model of its own: the session record, and the parsed payload record in `parsed`. Empty
// when the parser rejects the sentences.
template <typename Record, typename Parse, typename Decode, typename Encode>
QByteArray throughSlots(PData& d, Parse parse, Decode decode, Encode encode, QByteArray* parsed)
{
    Record record{};
    if (!parse(record))
        return {};
    *parsed = bytesOf(record);
    (d.*decode)(record);
    Record out{};
    (d.*encode)(d.current, out);
    return bytesOf(out);
}

QByteArray expectedRecord(PData& d, int format, const QList<QByteArray>& s, QByteArray* parsed)
{
    switch (format) {
    case Quillet_NMEA:
        return throughSlots<P_Quillet_NMEA_PL>(
            d, [&](auto& r) { return d.parseQuillet_NMEA_Data(s[0], r); }, &PData::setQuillet_NMEA_Data,
            &PData::setReverseQuillet_NMEA_Data, parsed);
    case TSS1:
        return throughSlots<P_TSS1_PL>(
            d, [&](auto& r) { return parseTSS1Text(s[0], r); }, &PData::setTSS1Data, &PData::setReverseTSS1Data,
            parsed);
    case TALVO_NMEA:
        return throughSlots<P_TALVO_NMEA_PL>(
            d, [&](auto& r) { return d.parseTALVO_NMEA_Data(s[0], r); }, &PData::setTALVO_NMEA_Data,
            &PData::setReverseTALVONmeaData, parsed);
    case INSSensorsNMEA:
        return throughSlots<P_INS_Sensors_NMEA_PL>(
            d, [&](auto& r) { return d.parseINSSensorsNMEAData(s[0], r); }, &PData::setINSSensorsNMEAData,
            &PData::setReverseINSSensorsNMEAData, parsed);
    case IMU_NMEA:
        return throughSlots<P_IMU_NMEA_PL>(
            d, [&](auto& r) { return PData::parseIMU_NMEA_Data(s[0], r); }, &PData::setIMU_NMEA_Data,
            &PData::setReverseIMU_NMEA_Data, parsed);
    case TSS1HEHDT:
        return throughSlots<P_TSS1_HEHDT_PL>(
            d, [&](auto& r) { return PData::parseTSS1HEHDT_Data(s[0], s[1], r); }, &PData::setTSS1HEHDT_Data,
            &PData::setReverseTSS1HEHDT_Data, parsed);
    case SeatexCombined:
        return throughSlots<P_SeatexCombined_PL>(
            d, [&](auto& r) { return PData::parseSeatexCombinedData(std::span<const QByteArray, 6>(s.constData(), 6), r); },
            &PData::setSeatexCombinedData, &PData::setReverseSeatexCombinedData, parsed);
    default:
        return {};
    }
}

// A stream of sentences after the initial alignment, sent in turn once.
SimStream sentenceStream(const QList<QByteArray>& units)
{
    SimStream stream;
    stream.first = sim::begsetPackage(20);
    stream.units = units;
    stream.rateHz = 200;
    stream.count = int(units.size());
    return stream;
}

// Parameter memory for the sentence runs: the device reports high resolution with the fine
// height scale (HSS_res 1, h_bar_mode 2), so that a standard-length sentence must clear it.
QByteArray highResolutionMemory()
{
    QByteArray memory = cleanMemory();
    memory[offsetof(TVEMParamPayload, HSS_res)] = 1;
    memory[offsetof(TVEMParamPayload, h_bar_mode)] = 2;
    return memory;
}

struct SessionFiles
{
    QByteArray capture;
    QByteArray bin;
};

// The session of a stopped run: exactly one ".prm", one ".bin" and one capture of the
// extension, all of one base name.
SessionFiles sessionFiles(const RunBench& b, const QString& extension)
{
    const QStringList all = b.files("*");
    const QStringList bins = b.files("*.bin");
    if (bins.size() != 1 || all.size() != 3) {
        qWarning("session files: %s", qPrintable(all.join(' ')));
        return {};
    }
    const QString base = bins.first().chopped(4);
    if (!all.contains(base + ".prm") || !all.contains(base + "." + extension)) {
        qWarning("session files: %s", qPrintable(all.join(' ')));
        return {};
    }
    return {readFile(b.dataDir + base + "." + extension), readFile(b.dataDir + bins.first())};
}

// What the device sends in a run: the sentences of each sample, each sample followed by
// `rejected`, and what the capture of the accepted samples holds.
struct SentSamples
{
    QList<QList<QByteArray>> sent;
    QList<QByteArray> units;
    QByteArray capture;
};

SentSamples sentSamples(int format, bool highResolution, int count, const QList<QByteArray>& rejected = {})
{
    SentSamples out;
    for (int n = 0; n < count; ++n) {
        out.sent.append(sampleSentences(format, highResolution, n));
        out.units += out.sent.last();
        out.units += rejected;
        // The capture of a sample: both sentences of a TSS1 and "$HEHDT" pair, the "$PSXN"
        // sentence alone of a Seatex group, the sentence itself otherwise.
        for (int i = 0; i < (format == TSS1HEHDT ? 2 : 1); ++i)
            out.capture += out.sent.last()[i];
    }
    return out;
}

// Streams the units through a recorded run of the format until the device has sent them all
// and `samples` samples were shown; the run is stopped and its session files read.
SessionFiles recordRun(RunBench& b, int format, const QList<QByteArray>& units, int samples,
                       QSignalSpy* shown, int timeoutMs = 8000 * threadsanitizer::SlowerBy)
{
    const POutputFormat& row = outputFormat(format);
    b.setFormat(quint8(format));
    b.setRecording(true);
    b.dev.setStream(row.startCommand, sentenceStream(units));
    // Each wait that fails says which, so that a run that showed nothing tells a start that
    // failed from a device that did not stream and from samples that were not shown.
    const auto commandsSeen = [&] {
        QStringList commands;
        const qint64 now = b.dev.clockMs();
        for (const SimPackage& p : b.dev.received())
            commands << QStringLiteral("%1 %2 ms ago").arg(p.commandCode(), 0, 16).arg(now - p.atMs);
        return commands.join(", ");
    };
    if (!b.startRun(timeoutMs)) {
        qWarning("the run did not start (the device received %s)", qPrintable(commandsSeen()));
        return {};
    }
    if (!QTest::qWaitFor([&] { return b.dev.streamedUnits() == int(units.size()); }, timeoutMs * 2)) {
        qWarning("the device streamed %d of %d units", b.dev.streamedUnits(), int(units.size()));
        return {};
    }
    if (!QTest::qWaitFor([&] { return shown->size() >= samples; }, 3000 * threadsanitizer::SlowerBy)) {
        qWarning("%d of %d samples shown after the device streamed them all", int(shown->size()), samples);
        return {};
    }
    QTest::qWait(50);
    b.k.runStop();
    return sessionFiles(b, QString::fromLatin1(row.rawTextExtension));
}

// A kernel of its own whose device set is the one the run ended with: its data model decodes
// the sentences as the run's did.
struct ReferenceDecoder
{
    PKernel k;
    explicit ReferenceDecoder(const PKernel& run)
    {
        k.deviceParam()->image = run.deviceParam()->image;
        k.data()->reset();
        k.data()->curParamChanged();
    }
    PData& data() { return *k.data(); }
};

// The ".bin" file: the initial-alignment record, then one record per sample, each what the
// format's slots make of the sample's sentences.
void compareRecords(const QByteArray& bin, ReferenceDecoder& reference, int format,
                    const QList<QList<QByteArray>>& sent)
{
    const int size = outputFormat(format).binRecordSize;
    QCOMPARE(bin.size(), kAlignmentRecordSize + int(sent.size()) * size);
    QCOMPARE(bin.left(kAlignmentRecordSize), sim::begsetPackage(20).mid(6, kAlignmentRecordSize));
    for (int n = 0; n < sent.size(); ++n) {
        QByteArray parsed;
        QCOMPARE(bin.mid(kAlignmentRecordSize + n * size, size).toHex(' '),
                 expectedRecord(reference.data(), format, sent[n], &parsed).toHex(' '));
    }
}

} // namespace

class TestTextRuns : public QObject
{
    Q_OBJECT

private slots:
    void everySentenceFormatIsCapturedAndRecordedAsDecoded_data();
    void everySentenceFormatIsCapturedAndRecordedAsDecoded();
    void rejectedSentencesLeaveNoTraceInTheSession_data();
    void rejectedSentencesLeaveNoTraceInTheSession();
    void sentencesArrivingInPiecesAreCapturedWhole_data();
    void sentencesArrivingInPiecesAreCapturedWhole();
    void standardLengthClearsHighResolutionWhateverTheCheck_data();
    void standardLengthClearsHighResolutionWhateverTheCheck();
};

void TestTextRuns::everySentenceFormatIsCapturedAndRecordedAsDecoded_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("highResolution");
    QTest::addColumn<QList<int>>("lengths");      // of the sentences of one sample
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("capturedSentences");   // of each sample, from its first
    QTest::addColumn<int>("keptBytes");           // leading record bytes kept as parsed
    // The heading flag of "$HEHDT" and the Seatex group's unit conversions are not decoded, so
    // their records keep only part of what was parsed.
    QTest::newRow("18 $PAPR 58") << 18 << false << QList<int>{58} << "nmea" << 1 << 24;
    QTest::newRow("18 $PAPR 60 high resolution") << 18 << true << QList<int>{60} << "nmea" << 1 << 24;
    QTest::newRow("19 TSS1 27") << 19 << false << QList<int>{27} << "tss1" << 1 << 9;
    QTest::newRow("20 $PAPR 93") << 20 << false << QList<int>{93} << "nmea" << 1 << 36;
    QTest::newRow("20 $PAPR 95 high resolution") << 20 << true << QList<int>{95} << "nmea" << 1 << 36;
    QTest::newRow("21 $PAPS 141") << 21 << false << QList<int>{141} << "nmea" << 1 << 60;
    QTest::newRow("21 $PAPS 143 high resolution") << 21 << true << QList<int>{143} << "nmea" << 1 << 60;
    QTest::newRow("28 $PGAM 115") << 28 << false << QList<int>{115} << "nmea" << 1 << 50;
    QTest::newRow("33 TSS1 27 + $HEHDT 20") << 33 << false << QList<int>{27, 20} << "tss1_hehdt" << 2 << 11;
    QTest::newRow("34 Seatex group") << 34 << false << QList<int>{63, 20, 20, 47, 31, 35} << "seatex" << 1 << 0;
}

void TestTextRuns::everySentenceFormatIsCapturedAndRecordedAsDecoded()
{
    QFETCH(int, format);
    QFETCH(bool, highResolution);
    QFETCH(QList<int>, lengths);
    QFETCH(QString, extension);
    QFETCH(int, capturedSentences);
    QFETCH(int, keptBytes);
    const int samples = 24;
    const POutputFormat& row = outputFormat(format);
    QCOMPARE(QString::fromLatin1(row.rawTextExtension), extension);
    QCOMPARE(int(row.rawTextSentences), capturedSentences);

    // The simulated device's sentences: the lengths of the format table, right NMEA sums.
    const SentSamples sent = sentSamples(format, highResolution, samples);
    for (const QList<QByteArray>& s : sent.sent) {
        QCOMPARE(int(s.size()), int(row.sentenceCount));
        for (int i = 0; i < s.size(); ++i) {
            QCOMPARE(int(s[i].size()), lengths.at(i));
            // The format table agrees where it fixes the length.
            const int tableLength = highResolution ? row.sentences[i].lengthHr : row.sentences[i].length;
            if (tableLength != 0)
                QCOMPARE(int(s[i].size()), tableLength);
            QVERIFY(s[i].startsWith(row.sentences[i].head));
            QVERIFY(s[i].endsWith("\r\n"));
            if (s[i].startsWith('$'))
                QVERIFY2(nmeaSumIsRight(s[i]), s[i].constData());
        }
    }

    RunBench b;
    b.dev.setParamMemory(highResolutionMemory());
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    const SessionFiles files = recordRun(b, format, sent.units, samples, &data);
    QCOMPARE(int(data.size()), samples);
    // A standard-length sentence tells that the device is not in high resolution; the
    // formats without a high-resolution variant leave the flag as the device set it.
    QCOMPARE(int(b.k.deviceParam()->image.Params.HSS_res), row.hasHighResolutionVariant() && !highResolution ? 0 : 1);
    QCOMPARE(files.capture, sent.capture);

    ReferenceDecoder reference(b.k);
    PData& d = reference.data();
    // The fine height of the high-resolution sentences is kept at its four decimals.
    if (row.hasHighResolutionVariant())
        QCOMPARE(d.heightScale(), highResolution ? 10000.0 : 100.0);
    compareRecords(files.bin, reference, format, sent.sent);
    if (QTest::currentTestFailed())
        return;

    ReferenceDecoder again(b.k);
    const int size = row.binRecordSize;
    for (int n = 0; n < samples; ++n) {
        QByteArray parsed;
        expectedRecord(again.data(), format, sent.sent[n], &parsed);
        const QByteArray record = files.bin.mid(kAlignmentRecordSize + n * size, size);
        QCOMPARE(record.left(keptBytes).toHex(' '), parsed.left(keptBytes).toHex(' '));

        // The views get the same sample (no averaging). The record is packed: its fields are
        // copied before they are compared.
        const P_Data shown = data.at(n).first().value<P_Data>();
        const P_Data& decoded = again.data().current;
        const quint32 count = shown.packageCount;
        const double angles[] = {shown.heading, shown.pitch, shown.roll};
        const double expected[] = {decoded.heading, decoded.pitch, decoded.roll};
        QCOMPARE(count, quint32(n + 1));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(angles[i], expected[i]);
    }

    if (format == SeatexCombined) {
        // The water speeds of "$GPVBW" and "$GPVHW" reach the session file.
        auto at = [&](int n, std::size_t offset) {
            qint32 v;
            std::memcpy(&v, files.bin.constData() + kAlignmentRecordSize + n * size + offset, sizeof v);
            return v;
        };
        constexpr std::size_t vbw = offsetof(P_SeatexCombined_PL, gpvbw) + offsetof(P_GPVBW_PL, water);
        constexpr std::size_t vhw = offsetof(P_SeatexCombined_PL, gpvhw) + offsetof(P_GPVHW_PL, speed);
        int moving = 0;
        for (int n = 0; n < samples; ++n) {
            const sim::SentenceSample s = sim::sentenceSample(n);
            QCOMPARE(at(n, vbw + offsetof(P_LT_Speed, longitudinal)), qint32(std::lround(s.waterLong * 100)));
            QCOMPARE(at(n, vbw + offsetof(P_LT_Speed, transverse)), qint32(std::lround(s.waterTrans * 100)));
            QCOMPARE(at(n, vhw + offsetof(P_SpeedInKnotsKph, knots)), qint32(std::lround(s.waterKnots * 100)));
            QCOMPARE(at(n, vhw + offsetof(P_SpeedInKnotsKph, kmh)), qint32(std::lround(s.waterKmh * 100)));
            moving += s.waterLong != 0 ? 1 : 0;
        }
        QVERIFY(moving > 0);
    }
}

void TestTextRuns::rejectedSentencesLeaveNoTraceInTheSession_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QList<QByteArray>>("rejected");   // sent after every good sample
    const sim::SentenceSample other = sim::sentenceSample(7);
    QByteArray wrongSum = sim::paprShort(other);
    wrongSum[wrongSum.size() - 3] = wrongSum[wrongSum.size() - 3] == '0' ? '1' : '0';
    QByteArray pgamWrongSum = sim::pgam(other);
    pgamWrongSum[pgamWrongSum.size() - 4] = pgamWrongSum[pgamWrongSum.size() - 4] == 'A' ? 'B' : 'A';
    QTest::newRow("18: wrong checksum") << 18 << QList<QByteArray>{wrongSum};
    QTest::newRow("18: 14-part $PAPR, parser rejects") << 18 << QList<QByteArray>{sim::paprLong(other)};
    QTest::newRow("20: 9-part $PAPR, parser rejects") << 20 << QList<QByteArray>{sim::paprShort(other)};
    QTest::newRow("21: $PAPR instead of $PAPS") << 21 << QList<QByteArray>{sim::paprLong(other)};
    QTest::newRow("28: wrong checksum") << 28 << QList<QByteArray>{pgamWrongSum};
    QTest::newRow("19: $HEHDT between the records") << 19 << QList<QByteArray>{sim::hehdt(other)};
    QTest::newRow("33: TSS1 record without its partner") << 33 << QList<QByteArray>{sim::tss1(other)};
    QTest::newRow("33: $HEHDT without a TSS1 record") << 33 << QList<QByteArray>{sim::hehdt(other)};
    QTest::newRow("34: group broken off") << 34 << sim::seatexGroup(other).mid(0, 4);
    QTest::newRow("34: group without its $PSXN") << 34 << sim::seatexGroup(other).mid(1);
    QList<QByteArray> swapped = sim::seatexGroup(other);
    swapped.swapItemsAt(2, 3);
    QTest::newRow("34: group out of order") << 34 << swapped;
}

void TestTextRuns::rejectedSentencesLeaveNoTraceInTheSession()
{
    QFETCH(int, format);
    QFETCH(QList<QByteArray>, rejected);
    const int samples = 12;
    const SentSamples sent = sentSamples(format, false, samples, rejected);
    RunBench b;
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    const SessionFiles files = recordRun(b, format, sent.units, samples, &data);
    QCOMPARE(int(data.size()), samples);
    QCOMPARE(files.capture, sent.capture);
    ReferenceDecoder reference(b.k);
    compareRecords(files.bin, reference, format, sent.sent);
}

void TestTextRuns::sentencesArrivingInPiecesAreCapturedWhole_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("21 $PAPS") << 21;
    QTest::newRow("33 TSS1 + $HEHDT") << 33;
    QTest::newRow("34 Seatex group") << 34;
}

void TestTextRuns::sentencesArrivingInPiecesAreCapturedWhole()
{
    QFETCH(int, format);
    const int samples = 6;
    const SentSamples sent = sentSamples(format, false, samples);
    RunBench b;
    SimFaults faults;
    faults.chunkSizes = {1, 17, 5, 40};   // line ends, heads and sums split between reads
    faults.chunkGapMs = 1;
    b.dev.setFaults(faults);
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    const SessionFiles files = recordRun(b, format, sent.units, samples, &data);
    QCOMPARE(int(data.size()), samples);
    QCOMPARE(files.capture, sent.capture);
    ReferenceDecoder reference(b.k);
    compareRecords(files.bin, reference, format, sent.sent);
}

void TestTextRuns::standardLengthClearsHighResolutionWhateverTheCheck_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<int>("hssBefore");
    QTest::addColumn<bool>("sample");
    QTest::addColumn<int>("hssAfter");
    const sim::SentenceSample s = sim::sentenceSample(4);
    auto wrongSum = [](QByteArray sentence) {
        char& digit = sentence[sentence.size() - 3];
        digit = digit == '0' ? '1' : '0';
        return sentence;
    };
    QTest::newRow("18: 58 characters") << 18 << sim::paprShort(s) << 1 << true << 0;
    QTest::newRow("18: 58 characters, wrong checksum") << 18 << wrongSum(sim::paprShort(s)) << 1 << false << 0;
    QTest::newRow("18: 60 characters keep 1") << 18 << sim::paprShort(s, true) << 1 << true << 1;
    QTest::newRow("18: 60 characters do not set it") << 18 << sim::paprShort(s, true) << 0 << true << 0;
    QTest::newRow("18: 93 characters leave it") << 18 << sim::paprLong(s) << 1 << false << 1;
    QTest::newRow("21: 141 characters") << 21 << sim::paps(s) << 1 << true << 0;
    QTest::newRow("21: 141 characters, wrong checksum") << 21 << wrongSum(sim::paps(s)) << 1 << false << 0;
    QTest::newRow("21: 143 characters keep 1") << 21 << sim::paps(s, true) << 1 << true << 1;
    QTest::newRow("21: 143 characters do not set it") << 21 << sim::paps(s, true) << 0 << true << 0;
    QTest::newRow("28: no high-resolution variant") << 28 << sim::pgam(s) << 1 << true << 1;
    QTest::newRow("19: no high-resolution variant") << 19 << sim::tss1(s) << 1 << true << 1;
}

// One sentence straight into the streaming step of a running, aligned kernel.
void TestTextRuns::standardLengthClearsHighResolutionWhateverTheCheck()
{
    QFETCH(int, format);
    QFETCH(QByteArray, sentence);
    QFETCH(int, hssBefore);
    QFETCH(bool, sample);
    QFETCH(int, hssAfter);
    PKernel k;
    TPrmData& dev = k.deviceParam()->image;
    dev.OutputDataFormat = quint8(format);
    dev.Params.HSS_res = quint8(hssBefore);
    dev.averagingCount = 1;
    k.data()->reset();
    {
        QMutexLocker lock(k.data()->mutex());
        k.data()->current.running = 1;
        k.data()->current.begsetReceived = 1;
    }
    QSignalSpy data(&k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    k.runTrevantStep8(sentence);
    QCOMPARE(int(data.size()), sample ? 1 : 0);
    QCOMPARE(int(dev.Params.HSS_res), hssAfter);
}

QTEST_GUILESS_MAIN(TestTextRuns)
#include "tst_core_textruns.moc"
