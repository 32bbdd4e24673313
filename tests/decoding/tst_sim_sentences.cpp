// The simulated device's sentences: each format at its exact length with a right NMEA sum, cut
// whole by the package reader, parsed back to the values the device put in, and streamed over
// the pseudo-terminal unchanged.

#include "decoding/sentenceparsers.h"
#include "kernel/link/packagereader.h"
#include "kernel/link/pserial.h"
#include "tests/support/simdevice.h"
#include "tests/support/simsentences.h"

#include <QtTest>

#include <array>
#include <cmath>

namespace {

// The sentences of one sample of a format, in the order the device sends them.
QList<QByteArray> sentencesOf(const QString &format, const sim::SentenceSample &s)
{
    // The two variants of formats 18, 20 and 21 share a builder; its second argument, true,
    // selects the high resolution form.
    if (format == "18") return {sim::paprShort(s)};
    if (format == "18 high resolution") return {sim::paprShort(s, true)};
    if (format == "20") return {sim::paprLong(s)};
    if (format == "20 high resolution") return {sim::paprLong(s, true)};
    if (format == "21") return {sim::paps(s)};
    if (format == "21 high resolution") return {sim::paps(s, true)};
    if (format == "28") return {sim::pgam(s)};
    if (format == "19") return {sim::tss1(s)};
    // The order is part of the contract: parsedHeading() passes sentence 0 as the TSS1 record and
    // sentence 1 as the HEHDT one.
    if (format == "33") return {sim::tss1(s), sim::hehdt(s)};
    // "34" has no test of its own, so an unknown name also yields this group; a new format needs
    // its branch above.
    return sim::seatexGroup(s);
}

// Nearest integer for the expected values (no value here lies on a half).
int near(double v)
{
    // Rounding rather than truncating matters because doubles fall just short of decimal products:
    // 0.29 * 100 is held as 28.999999999999996, which must give 29, not 28.
    return int(std::lround(v));
}

// These names are both the row names of the data-driven tests and the keys that sentencesOf() and
// parsedHeading() compare, so the spelling must agree in all three places.
const QStringList kFormats = {"18", "18 high resolution", "20", "20 high resolution", "21", "21 high resolution",
                              "28", "19", "33", "34"};

// Units the package reader cuts from `bytes`, fed in slices of `slice` bytes.
QList<QByteArray> cut(const QByteArray &bytes, int slice, quint32 *skips = nullptr)
{
    // A new reader for each call, so no held bytes or skip count pass from one slice size to the
    // next.
    PTrevantCommandsDataReader reader;
    QList<QByteArray> units;
    // The lambda has no context object, so it runs directly inside the emitting call, and the list
    // can be returned straight after the loop.
    QObject::connect(&reader, &PCommandsDataReader::selectedNextPackage,
                     [&units](const QByteArray &u) { units.append(u); });
    // `slice` must be positive or the loop does not advance. mid() shortens the last slice: 20
    // bytes in slices of 7 go in as 7, 7 and 6.
    for (qsizetype at = 0; at < bytes.size(); at += slice)
        reader.receiveData(bytes.mid(at, slice));
    if (skips)
        *skips = reader.skips();
    return units;
}

// The heading the sample's first sentence carries, as its parser gives it (0.01 degree).
int parsedHeading(const QString &format, const QList<QByteArray> &sentences, bool *ok)
{
    *ok = true;
    // The scale does not change the unit of the heading, which stays 0.01 degree in both variants;
    // it does change the height, as sentencesParseToTheValuesSent() shows.
    const double scale = format.endsWith("high resolution") ? 10000 : 100;
    // Matching the start of the name covers the normal and the high resolution variant in one
    // branch.
    if (format.startsWith("18")) {
        P_Quillet_NMEA_PL r;
        *ok = parseQuilletNmeaSentence(sentences[0], scale, r);
        return r.orientation.heading;
    }
    if (format.startsWith("20")) {
        P_TALVO_NMEA_PL r;
        *ok = parseTalvoNmeaSentence(sentences[0], scale, r);
        return r.orientation.heading;
    }
    if (format.startsWith("21")) {
        P_INS_Sensors_NMEA_PL r;
        *ok = parseInsSensorsNmeaSentence(sentences[0], scale, r);
        return r.nav.orientation.heading;
    }
    if (format == "33") {
        P_TSS1_HEHDT_PL r;
        *ok = parseTSS1HehdtSentences(sentences[0], sentences[1], r);
        return r.hehdt.heading;
    }
    if (format == "34") {
        std::array<QByteArray, 6> group;
        // value() gives an empty sentence for a missing index, so a short group reaches the parser
        // and is judged there instead of failing on the list access.
        for (int i = 0; i < 6; ++i)
            group[size_t(i)] = sentences.value(i);
        P_SeatexCombined_PL r;
        *ok = parseSeatexSentences(group, r);
        return r.gphdt.heading;
    }
    if (format == "28") {
        P_IMU_NMEA_PL r;
        *ok = parseImuNmeaSentence(sentences[0], r);
        // -1 tells the caller there is no heading to compare; the parser's verdict still goes out
        // through `ok`.
        return -1;
    }
    // What remains is "19", a TSS1 record alone, which likewise returns -1.
    P_TSS1_PL r;
    *ok = parseTSS1Text(sentences[0], r);
    return -1;
}

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name with "_data" adds. The
// class has no fields: each test builds its own samples, readers and devices, so the tests do not
// depend on their order.
class TestSimSentences : public QObject
{
    Q_OBJECT

private slots:
    void everySentenceHasItsLengthAndSum_data();
    void everySentenceHasItsLengthAndSum();
    void readerCutsEverySentenceWhole_data();
    void readerCutsEverySentenceWhole();
    void sentencesParseToTheValuesSent();
    void seatexGroupParsesToTheValuesSent();
    void deviceStreamsEverySentenceFormat_data();
    void deviceStreamsEverySentenceFormat();
};

// Lengths count the whole sentence with its closing CR LF. In each of the three pairs the high
// resolution form is two bytes longer, as with 58 and 60 for the short PAPR.
void TestSimSentences::everySentenceHasItsLengthAndSum_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("length");
    const sim::SentenceSample s;
    QTest::newRow("PAPR short") << sim::paprShort(s) << QByteArray("$PAPR") << 58;
    QTest::newRow("PAPR short, high resolution") << sim::paprShort(s, true) << QByteArray("$PAPR") << 60;
    QTest::newRow("PAPR long") << sim::paprLong(s) << QByteArray("$PAPR") << 93;
    QTest::newRow("PAPR long, high resolution") << sim::paprLong(s, true) << QByteArray("$PAPR") << 95;
    QTest::newRow("PAPS") << sim::paps(s) << QByteArray("$PAPS") << 141;
    QTest::newRow("PAPS, high resolution") << sim::paps(s, true) << QByteArray("$PAPS") << 143;
    QTest::newRow("PGAM") << sim::pgam(s) << QByteArray("$PGAM") << 115;
    QTest::newRow("TSS1") << sim::tss1(s) << QByteArray(":") << 27;
    QTest::newRow("HEHDT") << sim::hehdt(s) << QByteArray("$HEHDT") << 20;
    // The rows below pin the order inside the group as well as the lengths, since each index is
    // tied to one head.
    const QList<QByteArray> group = sim::seatexGroup(s);
    QTest::newRow("PSXN") << group[0] << QByteArray("$PSXN") << 63;
    QTest::newRow("GPHDT") << group[1] << QByteArray("$GPHDT") << 20;
    QTest::newRow("GPHDM") << group[2] << QByteArray("$GPHDM") << 20;
    QTest::newRow("GPVTG") << group[3] << QByteArray("$GPVTG") << 47;
    QTest::newRow("GPVBW") << group[4] << QByteArray("$GPVBW") << 31;
    QTest::newRow("GPVHW") << group[5] << QByteArray("$GPVHW") << 35;
}

void TestSimSentences::everySentenceHasItsLengthAndSum()
{
    QFETCH(QByteArray, sentence);
    QFETCH(QByteArray, head);
    QFETCH(int, length);
    QCOMPARE(sentence.size(), length);
    QVERIFY(sentence.startsWith(head));
    QVERIFY(sentence.endsWith("\r\n"));
    if (head == ":")
        return; // TSS1 has no sum
    // "*", two digits, CR and LF make five bytes, so in a 20-byte HEHDT the star is at 15.
    // indexOf() finds the first star, so an earlier one in the fields would fail here.
    const qsizetype star = sentence.indexOf('*');
    QCOMPARE(star, sentence.size() - 5);
    // The sum is the XOR of the bytes between "$" and "*", both left out, hence the start at 1.
    quint8 x = 0;
    for (qsizetype i = 1; i < star; ++i)
        x ^= quint8(sentence[i]);
    // Padding keeps a small sum at two digits: 10 is written "0A", not "A".
    QCOMPARE(sentence.mid(star + 1, 2), QByteArray::number(x, 16).rightJustified(2, '0').toUpper());
}

void TestSimSentences::readerCutsEverySentenceWhole_data()
{
    QTest::addColumn<QString>("format");
    for (const QString &f : kFormats)
        QTest::newRow(qPrintable(f)) << f;
}

void TestSimSentences::readerCutsEverySentenceWhole()
{
    QFETCH(QString, format);
    QList<QByteArray> sent;
    for (int n = 0; n < 10; ++n)
        sent += sentencesOf(format, sim::sentenceSample(n));
    const QByteArray stream = sent.join();
    // Single bytes put a boundary at every position, 7 makes slices straddle sentence ends, and
    // the full size delivers all the sentences in one call.
    for (int slice : {1, 7, int(stream.size())}) {
        // Starts at 1 so that the check for 0 passes only if cut() really wrote the count.
        quint32 skips = 1;
        QCOMPARE(cut(stream, slice, &skips), sent);
        QCOMPARE(skips, 0u);
    }
}

void TestSimSentences::sentencesParseToTheValuesSent()
{
    // The fixed values make the expected integers exact, and the negative latitude and longitude
    // show that the sign survives the trip through text.
    sim::SentenceSample s = sim::sentenceSample(3);
    s.latitude = -55.5;
    s.longitude = -37.25;
    s.height = 123.5;
    s.validity = 'A';

    P_Quillet_NMEA_PL q;
    QVERIFY(parseQuilletNmeaSentence(sim::paprShort(s), 100, q));
    // 123.5 at scale 100 is 12350; at 10000, below, it is 1235000, while the heading is still in
    // hundredths.
    QCOMPARE(int(q.height), 12350);
    QVERIFY(parseQuilletNmeaSentence(sim::paprShort(s, true), 10000, q));
    QCOMPARE(int(q.height), 1235000);
    QCOMPARE(int(q.orientation.heading), near(s.heading * 100));
    QCOMPARE(int(q.orientation.usw), int(s.usw));

    P_TALVO_NMEA_PL t;
    QVERIFY(parseTalvoNmeaSentence(sim::paprLong(s, true), 10000, t));
    // Positions come out in 1e-7 degree: -55.5 becomes -555000000. Even 180 degrees, 1800000000,
    // fits a 32-bit int.
    QCOMPARE(int(t.latitude), -555000000);
    QCOMPARE(int(t.longitude), -372500000);
    QCOMPARE(int(t.height), 1235000);
    QCOMPARE(int(t.nmeaB), 2); // 'A'
    QCOMPARE(int(t.timestamp), int(s.timestamp));
    QCOMPARE(int(t.orientation.vinp), near(s.vinp * 100));

    P_INS_Sensors_NMEA_PL p;
    QVERIFY(parseInsSensorsNmeaSentence(sim::paps(s), 100, p));
    QCOMPARE(int(p.gyro[0]), near(s.gyro[0] * 100));
    // Accelerations are expected in 1/10000 although the sentence is parsed at scale 100, which
    // gives the gyro values and angles in 1/100.
    QCOMPARE(int(p.acc[2]), near(s.acc[2] * 10000));
    QCOMPARE(int(p.nav.orientation.roll), near(s.roll * 100));

    P_IMU_NMEA_PL g;
    QVERIFY(parseImuNmeaSentence(sim::pgam(s), g));
    QCOMPARE(int(g.mag[1]), int(s.mag[1]));
    QCOMPARE(int(g.pressure), int(s.pressure));
    QCOMPARE(int(g.temperature), near(s.temperature * 10));

    P_TSS1_HEHDT_PL th;
    QVERIFY(parseTSS1HehdtSentences(sim::tss1(s), sim::hehdt(s), th));
    QCOMPARE(int(th.tss1.horAcc), int(s.horAcc));
    QCOMPARE(int(th.tss1.verAcc), int(s.verAcc));
    QCOMPARE(int(th.tss1.heave), int(s.heaveCm));
    QCOMPARE(int(th.tss1.roll), near(s.roll * 100));
    QCOMPARE(int(th.tss1.pitch), near(s.pitch * 100));
    QCOMPARE(int(th.hehdt.heading), near(s.heading * 100));
    QCOMPARE(int(th.hehdt.letterFlag), 1);
}

void TestSimSentences::seatexGroupParsesToTheValuesSent()
{
    const sim::SentenceSample s = sim::sentenceSample(7);
    const QList<QByteArray> list = sim::seatexGroup(s);
    std::array<QByteArray, 6> group;
    // std::copy does not check the end of the array, so the group must not exceed six sentences;
    // their order is the one the parser takes.
    std::copy(list.begin(), list.end(), group.begin());
    P_SeatexCombined_PL r;
    QVERIFY(parseSeatexSentences(group, r));
    QCOMPARE(int(r.psxn.psxnValue1), int(s.psxnValue1));
    QCOMPARE(int(r.psxn.psxnTimestamp), int(s.psxnTimestamp));
    // The PSXN roll and heave are compared as doubles without scaling, and QCOMPARE allows for
    // rounding; the headings and speeds below are integers in hundredths.
    QCOMPARE(double(r.psxn.roll), s.rollRad);
    QCOMPARE(double(r.psxn.heave), s.heave);
    QCOMPARE(int(r.gphdm.heading), near(s.magneticHeading * 100));
    QCOMPARE(int(r.gpvtg.speed.knots), near(s.groundKnots * 100));
    QCOMPARE(int(r.gpvbw.water.longitudinal), near(s.waterLong * 100));
    QCOMPARE(int(r.gpvbw.water.transverse), near(s.waterTrans * 100));
    QCOMPARE(int(r.gpvbw.ground.status), 1);
    QCOMPARE(int(r.gpvhw.trueHeading.heading), near(s.waterHeading * 100));
    QCOMPARE(int(r.gpvhw.speed.knots), near(s.waterKnots * 100));
    QCOMPARE(int(r.gpvhw.speed.kmh), near(s.waterKmh * 100));
}

void TestSimSentences::deviceStreamsEverySentenceFormat_data()
{
    // Columns and rows go to the test being prepared, so both tests cover the same formats.
    readerCutsEverySentenceWhole_data();
}

void TestSimSentences::deviceStreamsEverySentenceFormat()
{
    QFETCH(QString, format);
    SimDevice device;
    device.setBaudRate(115200);
    PSerial serial;
    P_SerialSettings settings{115200, 8, 0, 1, 0};
    serial.setSettings(&settings);
    PTrevantCommandsDataReader reader;
    // The chain from port to reader to list is connected before the port opens, and streaming
    // starts last, so no unit can arrive unobserved.
    QObject::connect(&serial, &PSerial::serialReceived, &reader, &PCommandsDataReader::receiveData);
    QList<QByteArray> units;
    QObject::connect(&reader, &PCommandsDataReader::selectedNextPackage,
                     [&units](const QByteArray &u) { units.append(u); });
    QVERIFY(serial.open(device.portName()));

    constexpr int Samples = 12;
    SimStream stream;
    for (int n = 0; n < Samples; ++n)
        stream.units += sentencesOf(format, sim::sentenceSample(n));
    stream.count = int(stream.units.size());
    stream.rateHz = 0; // as fast as the line allows
    device.startStreaming(stream);
    // The wait runs the event loop that delivers the serial data and ends once the counts match.
    // The largest stream, format 34, is 12 * 216 = 2592 bytes, about 0.23 s at 115200 baud with
    // ten bits to a byte, so 5 s leaves ample room.
    QTRY_COMPARE_WITH_TIMEOUT(units.size(), stream.units.size(), 5000);
    QCOMPARE(units, stream.units);
    QCOMPARE(reader.skips(), 0u);

    // Each sample of a format gives the same number of sentences, so the division is exact: 72 /
    // 12 = 6 for "34", whose sample 2 is then units 12 to 17.
    const int perSample = int(stream.units.size()) / Samples;
    for (int n = 0; n < Samples; ++n) {
        const QList<QByteArray> sample = units.mid(n * perSample, perSample);
        bool ok = false;
        const int heading = parsedHeading(format, sample, &ok);
        QVERIFY(ok);
        // Negative means the format's parser gives no heading; for those formats a successful
        // parse is enough.
        if (heading >= 0)
            QCOMPARE(heading, near(sim::sentenceSample(n).heading * 100));
    }
}

QTEST_GUILESS_MAIN(TestSimSentences)
#include "tst_sim_sentences.moc"
