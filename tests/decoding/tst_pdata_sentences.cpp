// Decoders and encoders of the sentence formats: hand-made records decode into the sample
// record, and decode-then-encode gives the same bytes (the session file stores the encoded
// record); sentences through the data model's parsers reach the sample record.

#include "pdatafixture.h"

#include "decoding/sentenceparsers.h"

#include <QtTest>

#include <array>
#include <cmath>

namespace {

// Wraps body in "$", "*", a checksum and CR LF. The checksum is the XOR of the bytes of body
// alone, so a caller passes the text without "$" and "*", and a test that alters a field still
// gets a matching checksum.
QByteArray nmea(const QByteArray &body)
{
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    // Padding keeps the checksum at two digits when the XOR is small: a body "AB" gives 0x41 ^
    // 0x42 = 0x03, written "03", not "3".
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// Pl is deduced from the two member pointers, so a decoder paired with the encoder of another
// record does not compile. The decoder leaves its result in d.current, and the encoder reads it
// from there; nothing else passes between them.
template <typename Pl>
QByteArray roundTrip(PData &d, void (PData::*dec)(const Pl &), void (PData::*encf)(const P_Data &, Pl &) const,
                     const QByteArray &payload)
{
    // A refusal comes back as text in place of the bytes, so the caller's comparison fails and
    // shows it.
    if (!d.decodeBytes(dec, payload))
        return "decode refused";
    return d.encodeBytes(encf, d.current);
}

// Maps a row's record name to its decoder and encoder pair. The names must match the strings in
// the data rows exactly; an unmatched one yields the text "unknown record", which fails the
// comparison instead of passing unnoticed. Numbers stand for whole formats, lower-case names for
// single sentences.
QByteArray roundTripByName(PData &d, const QString &name, const QByteArray &payload)
{
    if (name == "19") return roundTrip(d, &PData::setTSS1Data, &PData::setReverseTSS1Data, payload);
    if (name == "33") return roundTrip(d, &PData::setTSS1HEHDT_Data, &PData::setReverseTSS1HEHDT_Data, payload);
    if (name == "18") return roundTrip(d, &PData::setQuillet_NMEA_Data, &PData::setReverseQuillet_NMEA_Data, payload);
    if (name == "20") return roundTrip(d, &PData::setTALVO_NMEA_Data, &PData::setReverseTALVONmeaData, payload);
    if (name == "21") return roundTrip(d, &PData::setINSSensorsNMEAData, &PData::setReverseINSSensorsNMEAData, payload);
    if (name == "28") return roundTrip(d, &PData::setIMU_NMEA_Data, &PData::setReverseIMU_NMEA_Data, payload);
    if (name == "hehdt") return roundTrip(d, &PData::setHEHDT_Data, &PData::setReverseHEHDT_Data, payload);
    if (name == "gphdm") return roundTrip(d, &PData::setGPHDM_Data, &PData::setReverseGPHDM_Data, payload);
    if (name == "gpvtg") return roundTrip(d, &PData::setGPVTG_Data, &PData::setReverseGPVTG_Data, payload);
    if (name == "gpvbw") return roundTrip(d, &PData::setGPVBW_Data, &PData::setReverseGPVBW_Data, payload);
    if (name == "gpvhw") return roundTrip(d, &PData::setGPVHW_Data, &PData::setReverseGPVHW_Data, payload);
    return "unknown record";
}

// "$PAPR"-style orientation block: heading, pitch, roll, 4 unused bytes, USW, vinp, temperature.
QByteArray orientation(quint16 heading, qint16 pitch, qint16 roll, quint16 usw, qint16 vinp, qint16 temperature)
{
    // Pitch comes before roll here, while a TSS1 record has roll first. The unused bytes are zero,
    // so a round trip must give zeros back in that place.
    return Bytes().u16(heading).i16(pitch).i16(roll).zeros(4).u16(usw).i16(vinp).i16(temperature);
}

// Position, height and the letter flag (1), then the orientation block and a closing 32-bit word.
// The "PAPS" row appends six more words to these same bytes, so a change here alters two rows.
QByteArray talvo()
{
    return Bytes()
        .i32(-555083333).i32(1372050000).i32(15025).u32(1)
        .raw(orientation(35975, 450, -125, 0x8001, 1225, 255))
        .u32(987654);
}

// Takes the vertical word as unsigned, so rows can give its bit pattern, such as 0xFFF0; the
// record itself holds it as a signed number.
QByteArray tss1Record(quint8 hor, quint16 ver, qint16 heave, qint16 roll, qint16 pitch)
{
    return Bytes().u8(hor).u16(ver).i16(heave).i16(roll).i16(pitch);
}

// The order is fixed: the parser takes the group as an array, and tests replace sentences by index
// (2 is GPHDM, 3 GPVTG, 4 GPVBW, 5 GPVHW). Every heading differs (true 90.25, 91.5, 92.5; magnetic
// 85.5, 86.75, 88), so a result reveals which sentence it came from. The PSXN angles are in
// radians: 0.017453 is 1 degree and -0.034907 is -2 degrees.
std::array<QByteArray, 6> seatexGroup()
{
    return {nmea("PSXN,23,1,+0.017453,-0.034907,-01.250,0000123456,0.000,00"), nmea("GPHDT,090.25,T"),
            nmea("GPHDM,085.50,M"), nmea("GPVTG,091.50,T,086.75,M,012.13,N,022.46,K"),
            nmea("GPVBW,5.5,0.2,A,6.1,0.1,A"), nmea("GPVHW,92.5,T,88,M,1.1,N,2.0,K")};
}

} // namespace

// Every test builds its own DataFixture, so no sample record, average or reference position
// carries over from one test to the next. A slot ending in _data supplies the rows for the slot of
// the same name without that ending.
class TestPDataSentences : public QObject
{
    Q_OBJECT

private slots:
    void decodeThenEncodeGivesTheSameBytes_data();
    void decodeThenEncodeGivesTheSameBytes();
    void tss1DecodesAccelerationsHeaveAndAttitude();
    void tss1VerticalWordKeepsItsSign();
    void tss1EncoderTruncatesHeaveAndRoundsAngles();
    void tss1WithHehdtTakesTheHeading();
    void seatexGroupShowsVhwHeadingsAndEverySpeed();
    void seatexEncoderWritesEveryPart();
    void seatexWaterSpeedsReachTheAverage();
    void seatexMagneticHeadingAveragesAcrossNorth();
    void longPaprSetsPositionReferenceAndZeroVelocities();
    void papsAddsSensorsAndGpsTime();
    void pgamTakesItsAttitudeFromTheSensors();
    void nmeaHeightFollowsTheHeightScale_data();
    void nmeaHeightFollowsTheHeightScale();
    void singleSentenceSlotsNeitherCountNorAge();
    void formatDecodersCountAndAge_data();
    void formatDecodersCountAndAge();
};

void TestPDataSentences::decodeThenEncodeGivesTheSameBytes_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("TSS1") << "19" << tss1Record(0x0F, 0xFFF0, -12, -123, 456);
    // The ends of the ranges: all bits of the horizontal byte set, 0x8000 as the most negative
    // 16-bit vertical word, and 9999 as the largest value of a four-digit text field.
    QTest::newRow("TSS1 extremes") << "19" << tss1Record(0xFF, 0x8000, -9999, 9999, -9999);
    // Letter flags are 0 in the rows that carry them, because the encoders write 0; a row with
    // flag 1 would not come back unchanged.
    QTest::newRow("TSS1 + HEHDT") << "33" << (tss1Record(1, 2, 3, 4, 5) + Bytes().u16(35999).u8(0).bytes());
    // Heading 65535 fills the unsigned word, so a passage through a signed 16-bit value, or a wrap
    // to a compass range, would show as changed bytes.
    QTest::newRow("PAPR short") << "18"
                                << (Bytes().i32(-12345).u32(2).raw(orientation(65535, -9000, 18000, 0x0C01, 2405, -123))
                                        .bytes());
    QTest::newRow("PAPR long") << "20" << talvo();
    QTest::newRow("PAPS") << "21" << (talvo() + Bytes().i32(113).i32(-250).i32(1).i32(313).i32(-312).i32(15000).bytes());
    // 4000000000 is above 2147483647, the signed 32-bit limit, so the time word has to stay
    // unsigned on the way through the sample record.
    QTest::newRow("PGAM") << "28"
                          << Bytes().i32(125).i32(-112).i32(10050).i32(313).i32(-10000).i32(5000)
                                 .i32(48000).i32(-1200).i32(-30000).i32(101325).u32(4000000000u)
                                 .u16(0x0A0F).i16(505).i16(363).bytes();
    QTest::newRow("HEHDT") << "hehdt" << Bytes().u16(12345).u8(0).bytes();
    QTest::newRow("GPHDM") << "gphdm" << Bytes().u16(8550).u8(0).bytes();
    QTest::newRow("GPVTG") << "gpvtg" << Bytes().u16(9150).u8(0).u16(8675).u8(0).i32(1213).i32(-2246).bytes();
    // Each half starts with a status byte, 0 for the same reason as the letter flags; the water
    // speeds come first, then the ground speeds.
    QTest::newRow("GPVBW") << "gpvbw" << Bytes().u8(0).i32(550).i32(-20).u8(0).i32(610).i32(10).bytes();
    QTest::newRow("GPVHW") << "gpvhw" << Bytes().u16(9250).u8(0).u16(8800).u8(0).i32(110).i32(200).bytes();
}

void TestPDataSentences::decodeThenEncodeGivesTheSameBytes()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, payload);
    DataFixture f;
    // Both sides are compared as spaced hex, so a failure prints readable bytes and the changed
    // field can be found by its offset.
    QCOMPARE(roundTripByName(f.d(), record, payload).toHex(' '), payload.toHex(' '));
}

void TestPDataSentences::tss1DecodesAccelerationsHeaveAndAttitude()
{
    DataFixture f;
    // TSS1 carries no heading. The old value of 77 must be cleared to 0, or a heading from an
    // earlier record would pass as part of this sample.
    f.cur().heading = 77.0;
    P_TSS1_PL r;
    QVERIFY(parseTSS1Text(":0F0010 -0012F-0123  0456\r\n", r));
    f.d().setTSS1Data(r);
    // The accelerations are hex in the text: 0F is 15 and 0010 is 16, each multiplied by its own
    // step. The other fields are decimal: heave -0012 is taken as it stands, while roll -0123 is
    // in hundredths and gives -1.23.
    QCOMPARE(val(f.cur().horAcc), 15 * 0.0383);
    QCOMPARE(val(f.cur().verAcc), 16 * 0.000625);
    QCOMPARE(val(f.cur().heave), -12.0);
    QCOMPARE(val(f.cur().roll), -1.23);
    QCOMPARE(val(f.cur().pitch), 4.56);
    QCOMPARE(val(f.cur().heading), 0.0);
    QCOMPARE(val(f.cur().packageCount), 1u);
    // 127 has the seven low bits set. One record is a complete sample, so the current and the
    // previous mask both show it as full.
    QCOMPARE(int(f.cur().subFrameMask), 127);
    QCOMPARE(int(f.cur().previousSubFrameMask), 127);
}

void TestPDataSentences::tss1VerticalWordKeepsItsSign()
{
    DataFixture f;
    P_TSS1_PL r;
    // FFF0 must be read as a 16-bit two's complement number, -16, and not as 65520. Encoding has
    // to restore the same bit pattern.
    QVERIFY(parseTSS1Text(":00FFF0  0000  0000  0000\r\n", r));
    f.d().setTSS1Data(r);
    QCOMPARE(val(f.cur().verAcc), -16 * 0.000625);
    P_TSS1_PL back{};
    f.d().setReverseTSS1Data(f.cur(), back);
    QCOMPARE(quint16(back.verAcc), quint16(0xFFF0));
}

void TestPDataSentences::tss1EncoderTruncatesHeaveAndRoundsAngles()
{
    DataFixture f;
    P_Data d{};
    // Truncation goes toward zero: -12.7 gives -12, where rounding would give -13.
    d.heave = -12.7;
    // The angles become -112.5 and 112.5 hundredths and are stored as -112 and 113: a half goes
    // upward, not away from zero. The accelerations, set to 2.5 and -2.5 steps, follow the same
    // rule and give 3 and -2. 1.125 is exact in binary, so these are true halves.
    d.roll = -1.125;
    d.pitch = 1.125;
    d.horAcc = 2.5 * 0.0383;
    d.verAcc = -2.5 * 0.000625;
    P_TSS1_PL r{};
    f.d().setReverseTSS1Data(d, r);
    QCOMPARE(int(r.heave), -12);
    QCOMPARE(int(r.roll), -112);
    QCOMPARE(int(r.pitch), 113);
    QCOMPARE(int(r.horAcc), 3);
    QCOMPARE(int(r.verAcc), -2);
    // A heave beyond the word or not a number does not overflow the conversion.
    d.heave = std::nan("");
    // Converting NaN to an integer is undefined in C++, so the encoder needs a defined result. r
    // still holds -12 from the first call, so a 0 proves that the field was written again.
    f.d().setReverseTSS1Data(d, r);
    QCOMPARE(int(r.heave), 0);
}

void TestPDataSentences::tss1WithHehdtTakesTheHeading()
{
    DataFixture f;
    P_TSS1_HEHDT_PL r;
    // The two texts form one record, which counts as one package. Here the heading comes from the
    // second sentence, whereas plain TSS1 leaves it at 0.
    QVERIFY(PData::parseTSS1HEHDT_Data(":0F0010 -0012F-0123  0456\r\n", nmea("HEHDT,270.01,T"), r));
    f.d().setTSS1HEHDT_Data(r);
    QCOMPARE(val(f.cur().heading), 270.01);
    QCOMPARE(val(f.cur().roll), -1.23);
    QCOMPARE(val(f.cur().packageCount), 1u);
    P_TSS1_HEHDT_PL back{};
    f.d().setReverseTSS1HEHDT_Data(f.cur(), back);
    QCOMPARE(int(back.hehdt.heading), 27001);
    QCOMPARE(int(back.hehdt.letterFlag), 0);
}

void TestPDataSentences::seatexGroupShowsVhwHeadingsAndEverySpeed()
{
    DataFixture f;
    const auto group = seatexGroup();
    P_SeatexCombined_PL r;
    QVERIFY(PData::parseSeatexCombinedData(group, r));
    f.d().setSeatexCombinedData(r);
    const P_Data &c = f.cur();
    QCOMPARE(val(c.packageCount), 1u);
    QCOMPARE(int(c.psxnValue1), 23);
    QCOMPARE(int(c.psxnValue2), 1);
    QCOMPARE(val(c.psxnTimestamp), 123456u);
    // The sentence gives radians to six decimals, so the angle is only near a whole degree:
    // 0.017453 is about 0.99998. Hence the tolerance of 1e-4.
    QVERIFY(std::abs(c.roll - 1.0) < 1e-4);
    QVERIFY(std::abs(c.pitch + 2.0) < 1e-4);
    QCOMPARE(val(c.heave), -1.25);
    // The headings of "$GPVHW", not those of "$GPHDT"/"$GPHDM" or the track of "$GPVTG".
    QCOMPARE(val(c.heading), 92.5);
    QCOMPARE(val(c.magneticHeading), 88.0);
    // Speeds over ground come from two sentences: knots and km/h from "$GPVTG", longitudinal and
    // transverse from the second half of "$GPVBW".
    QCOMPARE(val(c.groundSpeedKnots), 12.13);
    QCOMPARE(val(c.groundSpeedKmh), 22.46);
    QCOMPARE(val(c.groundSpeedLong), 6.1);
    QCOMPARE(val(c.groundSpeedTrans), 0.1);
    // Speeds through water from "$GPVBW" and "$GPVHW".
    QCOMPARE(val(c.waterSpeedLong), 5.5);
    QCOMPARE(val(c.waterSpeedTrans), 0.2);
    QCOMPARE(val(c.waterSpeedKnots), 1.1);
    QCOMPARE(val(c.waterSpeedKmh), 2.0);
    QCOMPARE(int(c.subFrameMask), 127);
}

void TestPDataSentences::seatexEncoderWritesEveryPart()
{
    DataFixture f;
    P_Data d{};
    d.psxnValue1 = 7;
    d.psxnValue2 = 0xFFFE;
    // The record stores the time as a signed word, so this value reads as -1 there; decoding must
    // turn it back into 0xFFFFFFFF.
    d.psxnTimestamp = 0xFFFFFFFFu;
    d.roll = 90.0;
    d.pitch = -45.0;
    d.heave = 0.125;
    d.heading = 359.995;
    d.magneticHeading = 10.004;
    // 1.005 has no exact binary form and lies slightly below it, so its hundredths fall short of
    // 100.5 and round to 100, not 101.
    d.groundSpeedKnots = 1.005;
    d.groundSpeedKmh = -2.5;
    d.waterSpeedKnots = 3.25;
    d.waterSpeedKmh = 6.02;
    // 12.5 hundredths give 13 and -12.5 give -12, the same upward rounding of halves as in the
    // TSS1 encoder.
    d.groundSpeedLong = 0.125;
    d.groundSpeedTrans = -0.125;
    d.waterSpeedLong = 4.0;
    d.waterSpeedTrans = -1.5;
    P_SeatexCombined_PL r{};
    f.d().setReverseSeatexCombinedData(d, r);
    QCOMPARE(int(r.psxn.psxnValue1), 7);
    QCOMPARE(int(r.psxn.psxnValue2), 0xFFFE);
    QCOMPARE(int(r.psxn.psxnTimestamp), -1);
    QCOMPARE(val(r.psxn.roll), M_PI / 2);
    QCOMPARE(val(r.psxn.pitch), -M_PI / 4);
    QCOMPARE(val(r.psxn.heave), 0.125);
    // The sample record has one true heading, and the encoder writes it to three places, including
    // the track of "$GPVTG". The result stays 36000 and is not wrapped to 0.
    for (const P_HeadingRecord &h : {r.gphdt, r.gpvtg.trueHeading, r.gpvhw.trueHeading}) {
        QCOMPARE(int(h.heading), 36000); // 35999.5 rounds up
        QCOMPARE(int(h.letterFlag), 0);
    }
    // 10.004 degrees is 1000.4 hundredths and rounds down to 1000.
    for (const P_HeadingRecord &h : {r.gphdm, r.gpvtg.magneticHeading, r.gpvhw.magneticHeading})
        QCOMPARE(int(h.heading), 1000);
    QCOMPARE(int(r.gpvtg.speed.knots), 100);
    QCOMPARE(int(r.gpvtg.speed.kmh), -250);
    QCOMPARE(int(r.gpvhw.speed.knots), 325);
    QCOMPARE(int(r.gpvhw.speed.kmh), 602);
    QCOMPARE(int(r.gpvbw.ground.longitudinal), 13);
    QCOMPARE(int(r.gpvbw.ground.transverse), -12);
    QCOMPARE(int(r.gpvbw.water.longitudinal), 400);
    QCOMPARE(int(r.gpvbw.water.transverse), -150);
    QCOMPARE(int(r.gpvbw.water.status), 0);
    QCOMPARE(int(r.gpvbw.ground.status), 0);

    // Decoding the encoded record gives the sample back (to the record's resolution).
    DataFixture g;
    // A second fixture is used, so the values checked can only come from the encoded record.
    // Fields held in hundredths return exactly; roll goes through radians and needs a small
    // tolerance.
    g.d().setSeatexCombinedData(r);
    QCOMPARE(val(g.cur().waterSpeedKnots), 3.25);
    QCOMPARE(val(g.cur().waterSpeedTrans), -1.5);
    QVERIFY(std::abs(g.cur().roll - 90.0) < 1e-12);
    QCOMPARE(val(g.cur().psxnTimestamp), 0xFFFFFFFFu);
}

void TestPDataSentences::seatexWaterSpeedsReachTheAverage()
{
    DataFixture f;
    // With a count of 2, the first updateAverages() returns false and the second returns true,
    // when the average is ready to read.
    f.param->image.averagingCount = 2;
    f.param->image.OutputDataFormat = 34;
    auto group = seatexGroup();
    P_SeatexCombined_PL r;
    QVERIFY(PData::parseSeatexCombinedData(group, r));
    f.d().setSeatexCombinedData(r);
    QVERIFY(!f.d().updateAverages());
    // Only the water speeds change between the samples. The means are (5.5 + 7.5) / 2 = 6.5, (0.2
    // + 0.4) / 2 = 0.3, (1.1 + 1.3) / 2 = 1.2 and (2.0 + 2.4) / 2 = 2.2.
    group[4] = nmea("GPVBW,7.5,0.4,A,6.1,0.1,A");
    group[5] = nmea("GPVHW,92.5,T,88,M,1.3,N,2.4,K");
    QVERIFY(PData::parseSeatexCombinedData(group, r));
    f.d().setSeatexCombinedData(r);
    QVERIFY(f.d().updateAverages());
    const P_Data a = f.d().averagedRecord();
    QVERIFY(std::abs(a.waterSpeedLong - 6.5) < 1e-9);
    QVERIFY(std::abs(a.waterSpeedTrans - 0.3) < 1e-9);
    QVERIFY(std::abs(a.waterSpeedKnots - 1.2) < 1e-9);
    QVERIFY(std::abs(a.waterSpeedKmh - 2.2) < 1e-9);
}

void TestPDataSentences::seatexMagneticHeadingAveragesAcrossNorth()
{
    DataFixture f;
    f.param->image.averagingCount = 2;
    f.param->image.OutputDataFormat = 34;
    auto group = seatexGroup();
    // All three sentences with a magnetic heading get the same value, so the test does not depend
    // on which of them the decoder prefers.
    group[2] = nmea("GPHDM,359.00,M");
    group[3] = nmea("GPVTG,091.50,T,359.00,M,012.13,N,022.46,K");
    group[5] = nmea("GPVHW,92.5,T,359,M,1.1,N,2.0,K");
    P_SeatexCombined_PL r;
    QVERIFY(PData::parseSeatexCombinedData(group, r));
    f.d().setSeatexCombinedData(r);
    QCOMPARE(val(f.cur().magneticHeading), 359.0);
    QVERIFY(!f.d().updateAverages());
    group[2] = nmea("GPHDM,001.00,M");
    group[3] = nmea("GPVTG,091.50,T,001.00,M,012.13,N,022.46,K");
    group[5] = nmea("GPVHW,92.5,T,1,M,1.1,N,2.0,K");
    QVERIFY(PData::parseSeatexCombinedData(group, r));
    f.d().setSeatexCombinedData(r);
    QCOMPARE(val(f.cur().magneticHeading), 1.0);
    QVERIFY(f.d().updateAverages());
    const double m = f.d().averagedRecord().magneticHeading;
    // The plain mean of 359 and 1 is 180, the opposite direction. A result just under 360 would
    // fail too: the average has to come out as 0.
    QVERIFY2(std::abs(m) < 1e-9, qPrintable(QString::number(m))); // not 180
}

void TestPDataSentences::longPaprSetsPositionReferenceAndZeroVelocities()
{
    DataFixture f;
    // The sentence has no velocities. Non-zero values set beforehand show that the decoder clears
    // them instead of leaving old ones beside a new position.
    f.cur().vEast = 1;
    f.cur().vNorth = 2;
    f.cur().vUp = 3;
    P_TALVO_NMEA_PL r;
    // Coordinates are degrees and minutes: 5530.0000 is 55 + 30 / 60 = 55.5. The letter "b" after
    // the height becomes 1, and the last field, 8001, is hex. Roll precedes pitch in the text.
    QVERIFY(f.d().parseTALVO_NMEA_Data(
        nmea("PAPR,5530.0000,N,03700.0000,E,0150.25,b,-001.25,+004.50,359.75,12345678,25.5,12.25,8001"), r));
    f.d().setTALVO_NMEA_Data(r);
    // This reference follows the live sample record, so the checks after the second sentence read
    // the new values through it.
    const P_Data &c = f.cur();
    QCOMPARE(val(c.packageCount), 1u);
    QCOMPARE(val(c.latitude), 55.5);
    QCOMPARE(val(c.longitude), 37.0);
    QCOMPARE(val(c.nmeaHeight), 150.25);
    QCOMPARE(val(c.height), 150.25);
    QCOMPARE(val(c.nmeaB), 1u);
    QCOMPARE(val(c.vEast), 0.0);
    QCOMPARE(val(c.vNorth), 0.0);
    QCOMPARE(val(c.vUp), 0.0);
    QCOMPARE(val(c.timestamp), 12345678u);
    QCOMPARE(val(c.heading), 359.75);
    QCOMPARE(val(c.roll), -1.25);
    QCOMPARE(val(c.usw), quint16(0x8001));
    QCOMPARE(val(c.vinp), 12.25);
    QCOMPARE(val(c.temperatures[3]), 25.5);
    QVERIFY(f.d().referencePositionTaken);
    // The first position becomes the reference, so its own offset is zero.
    QCOMPARE(val(c.refInsPosition[0]), 55.5);
    QCOMPARE(val(c.insOffset[0]), 0.0);

    // The next sentence is measured against the first position.
    QVERIFY(f.d().parseTALVO_NMEA_Data(
        nmea("PAPR,5530.0600,N,03700.0000,E,0151.25,b,-001.25,+004.50,359.75,12345679,25.5,12.25,8001"), r));
    f.d().setTALVO_NMEA_Data(r);
    QCOMPARE(val(c.refInsPosition[0]), 55.5);
    // The latitude moved by 0.06 minutes, which is 0.001 degrees, or about 111.2 m on a sphere of
    // radius 6371000 m. The height rose from 150.25 to 151.25, hence an offset of 1.
    QVERIFY(std::abs(c.insOffset[0] - 0.001 * M_PI / 180 * 6371000) < 1e-3);
    QVERIFY(std::abs(c.insOffset[2] - 1.0) < 1e-9);
}

void TestPDataSentences::papsAddsSensorsAndGpsTime()
{
    DataFixture f;
    P_INS_Sensors_NMEA_PL r;
    QVERIFY(f.d().parseINSSensorsNMEAData(
        nmea("PAPS,5530.0000,S,03700.0000,W,0150.25,a,-001.25,+004.50,359.75,+001.25,-002.50,+100.00,"
             "+0.0312,-0.0312,+1.0000,12345678,25.5,12.25,0C01"),
        r));
    f.d().setINSSensorsNMEAData(r);
    const P_Data &c = f.cur();
    // The letters S and W make the coordinates negative; the digits themselves have no sign.
    QCOMPARE(val(c.latitude), -55.5);
    QCOMPARE(val(c.longitude), -37.0);
    // The sentence has a single time field, which fills both the GPS time and the timestamp.
    QCOMPARE(val(c.msGps), 12345678u);
    QCOMPARE(val(c.timestamp), 12345678u);
    QCOMPARE(val(c.gyro[0]), 1.25);
    QCOMPARE(val(c.gyro[1]), -2.5);
    QCOMPARE(val(c.gyro[2]), 100.0);
    QCOMPARE(val(c.acc[0]), 0.0312);
    QCOMPARE(val(c.acc[1]), -0.0312);
    QCOMPARE(val(c.acc[2]), 1.0);
    QCOMPARE(val(c.packageCount), 1u);
}

void TestPDataSentences::pgamTakesItsAttitudeFromTheSensors()
{
    DataFixture f;
    P_IMU_NMEA_PL r;
    QVERIFY(PData::parseIMU_NMEA_Data(
        nmea("PGAM,+0001.25,-0001.50,+0100.50,+0.0000,+0.0000,+1.0000,+20000,+00000,+40000,101325,12345678,"
             "+36.2,05.05,8A0F"),
        r));
    f.d().setIMU_NMEA_Data(r);
    const P_Data &c = f.cur();
    QCOMPARE(val(c.packageCount), 1u);
    QCOMPARE(val(c.gyro[2]), 100.5);
    QCOMPARE(val(c.acc[2]), 1.0);
    QCOMPARE(val(c.mag[0]), 20000.0);
    QCOMPARE(val(c.mag[2]), 40000.0);
    // The magnitude is derived by the decoder, not read: the field (20000, 0, 40000) gives about
    // 44721.4.
    QCOMPARE(val(c.magAbs), std::sqrt(20000.0 * 20000.0 + 40000.0 * 40000.0));
    QCOMPARE(val(c.pressure), 101325.0);
    QCOMPARE(val(c.timestamp), 12345678u);
    QCOMPARE(val(c.msGps), 12345678u);
    QCOMPARE(val(c.usw), quint16(0x8A0F));
    // The high byte of the status word 0x8A0F is also kept by itself.
    QCOMPARE(int(c.uswHigh), 0x8A);
    QCOMPARE(val(c.vinp), 5.05);
    QCOMPARE(val(c.temperatures[3]), 36.2);
    QCOMPARE(int(c.subFrameMask), 127);
    // Level, the field pointing north and down: the attitude is the acc/mag attitude.
    QCOMPARE(val(c.heading), val(c.accMagHeading));
    QCOMPARE(val(c.pitch), val(c.accMagPitch));
    QCOMPARE(val(c.roll), val(c.accMagRoll));
    QVERIFY(std::abs(c.pitch) < 1e-9);
    QVERIFY(std::abs(c.roll) < 1e-9);
}

void TestPDataSentences::nmeaHeightFollowsTheHeightScale_data()
{
    QTest::addColumn<int>("hssRes");
    QTest::addColumn<int>("hBarMode");
    QTest::addColumn<QByteArray>("heightPart");
    QTest::addColumn<double>("height");
    QTest::newRow("standard") << 0 << 2 << QByteArray("0123.45") << 123.45;
    QTest::newRow("high resolution, barometer mode 2") << 1 << 2 << QByteArray("0123.4567") << 123.4567;
    // The finer scale needs both settings: resolution 1 and barometer mode 2. With another mode,
    // two decimals are kept and the rest is cut off, so 123.4567 becomes 123.45, where rounding
    // would give 123.46.
    QTest::newRow("high resolution, other mode") << 1 << 1 << QByteArray("0123.4567") << 123.45;
}

void TestPDataSentences::nmeaHeightFollowsTheHeightScale()
{
    QFETCH(int, hssRes);
    QFETCH(int, hBarMode);
    QFETCH(QByteArray, heightPart);
    QFETCH(double, height);
    DataFixture f;
    // The settings must be in place before parsing, because the parser already scales the height
    // by them.
    f.param->image.Params.HSS_res = quint8(hssRes);
    f.param->image.Params.h_bar_mode = quint8(hBarMode);
    P_Quillet_NMEA_PL r;
    QVERIFY(f.d().parseQuillet_NMEA_Data(nmea("PAPR," + heightPart + ",a,-12.34,+45.67,359.75,25.5,12.2,0C01"), r));
    f.d().setQuillet_NMEA_Data(r);
    QVERIFY(std::abs(f.cur().nmeaHeight - height) < 1e-9);
    QCOMPARE(val(f.cur().nmeaB), 0u);
    P_Quillet_NMEA_PL back{};
    f.d().setReverseQuillet_NMEA_Data(f.cur(), back);
    // The raw height comes back only if the encoder picks the same scale as the parser and the
    // decoder.
    QCOMPARE(val(back.height), val(r.height));
}

void TestPDataSentences::singleSentenceSlotsNeitherCountNorAge()
{
    DataFixture f;
    f.cur().targetAge = 1;
    f.cur().targetHeading = 10;
    PData &d = f.d();
    // The values differ from call to call, so each check sees the latest sentence and not a
    // leftover: heading goes 10, 30, 50. Records hold hundredths, so 1000 is 10 degrees.
    d.setHEHDT_Data(P_HEHDT_PL{1000, 1});
    QCOMPARE(val(f.cur().heading), 10.0);
    d.setGPHDM_Data(P_GPHDM_PL{2000, 1});
    QCOMPARE(val(f.cur().magneticHeading), 20.0);
    d.setGPVTG_Data(P_GPVTG_PL{{3000, 1}, {4000, 1}, {150, 300}});
    QCOMPARE(val(f.cur().heading), 30.0);
    QCOMPARE(val(f.cur().magneticHeading), 40.0);
    QCOMPARE(val(f.cur().groundSpeedKmh), 3.0);
    // The water half comes first, then the ground half, so -100 is the transverse water speed and
    // 200 the longitudinal ground speed.
    d.setGPVBW_Data(P_GPVBW_PL{{1, 100, -100}, {1, 200, -200}});
    QCOMPARE(val(f.cur().waterSpeedTrans), -1.0);
    QCOMPARE(val(f.cur().groundSpeedLong), 2.0);
    d.setGPVHW_Data(P_GPVHW_PL{{5000, 1}, {6000, 1}, {250, 450}});
    QCOMPARE(val(f.cur().heading), 50.0);
    QCOMPARE(val(f.cur().waterSpeedKnots), 2.5);
    QCOMPARE(val(f.cur().waterSpeedKmh), 4.5);
    // This record has no heading, so the 50 left by the previous call must be cleared to 0.
    d.setSeatexData(P_Seatex_PL{1, 2, 0.0, 0.0, 3.0, 4});
    QCOMPARE(val(f.cur().heading), 0.0);
    QCOMPARE(val(f.cur().heave), 3.0);
    // After six decodes the count is still 0 and the age still 1: these slots only fill in fields,
    // while the decoders of whole formats mark a new sample.
    QCOMPARE(val(f.cur().packageCount), 0u);
    QCOMPARE(val(f.cur().targetAge), 1u);
}

void TestPDataSentences::formatDecodersCountAndAge_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("19") << "19";
    QTest::newRow("33") << "33";
    QTest::newRow("18") << "18";
    QTest::newRow("20") << "20";
    QTest::newRow("21") << "21";
    QTest::newRow("28") << "28";
    QTest::newRow("34") << "34";
}

void TestPDataSentences::formatDecodersCountAndAge()
{
    QFETCH(QString, record);
    DataFixture f;
    f.cur().targetAge = 1;
    PData &d = f.d();
    // Two passes tell counting from merely setting the value to 1. Records made of several
    // sentences, "33" and "34", must still add one per record and not one per sentence. The final
    // else takes "34", and would also take any new row that has no branch of its own.
    for (int i = 0; i < 2; ++i) {
        if (record == "19") d.setTSS1Data(P_TSS1_PL{});
        else if (record == "33") d.setTSS1HEHDT_Data(P_TSS1_HEHDT_PL{});
        else if (record == "18") d.setQuillet_NMEA_Data(P_Quillet_NMEA_PL{});
        else if (record == "20") d.setTALVO_NMEA_Data(P_TALVO_NMEA_PL{});
        else if (record == "21") d.setINSSensorsNMEAData(P_INS_Sensors_NMEA_PL{});
        else if (record == "28") d.setIMU_NMEA_Data(P_IMU_NMEA_PL{});
        else d.setSeatexCombinedData(P_SeatexCombined_PL{});
    }
    QCOMPARE(val(f.cur().packageCount), 2u);
    // The age starts at 1 and grows by one with each decoded record: 1, 2, 3.
    QCOMPARE(val(f.cur().targetAge), 3u);
}

// The guiless main creates a QCoreApplication, so these tests run without a display. The moc
// include below is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPDataSentences)
#include "tst_pdata_sentences.moc"
