// Orientation formats and shared blocks: decoding hand-made payloads, and decode-then-encode
// giving back the same bytes (the session files and the replay depend on it).

#include "pdatafixture.h"

#include <QtTest>

#include <cmath>

namespace {

// Decodes a payload into the model and encodes it back from the record just filled, so the caller
// can compare the bytes. The decoder and encoder must share one payload type Pl, so a mismatched
// pair does not compile. A refused payload gives a readable text instead of bytes, and the
// caller's comparison then fails on it.
template <typename Pl>
QByteArray roundTrip(PData &d, void (PData::*dec)(const Pl &), void (PData::*encf)(const P_Data &, Pl &) const,
                     const QByteArray &payload)
{
    if (!d.decodeBytes(dec, payload))
        return "decode refused";
    // The encoder reads only the decoded record, not the payload, so a bit that decoding drops or
    // rounds away shows up as a changed byte here.
    return d.encodeBytes(encf, d.current);
}

// Chooses the decoder and encoder pair by the record name of a data row. Most pairs go through
// roundTrip. The blocks further down are written out because their setters take scale arguments,
// which roundTrip's function pointer types have no place for. An unmatched name returns "unknown",
// which equals no payload, so a misspelt row fails instead of passing unnoticed.
QByteArray roundTripByName(PData &d, const QString &name, const QByteArray &payload)
{
    if (name == "0") return roundTrip(d, &PData::setFullOutputData, &PData::setReverseFullOutputData, payload);
    if (name == "2") return roundTrip(d, &PData::setQuaternionOfOrientationData, &PData::setReverseQuaternionOfOrientationData, payload);
    if (name == "3") return roundTrip(d, &PData::setOrientSensorsOutputCData, &PData::setReverseOrientSensorsOutputCData, payload);
    if (name == "6") return roundTrip(d, &PData::setMainData, &PData::setReverseMainData, payload);
    if (name == "15") return roundTrip(d, &PData::setQuilletFullOutputData, &PData::setReverseQuilletFullOutputData, payload);
    if (name == "16") return roundTrip(d, &PData::setQuilletCalibrOutputData, &PData::setReverseQuilletCalibrOutputData, payload);
    if (name == "17") return roundTrip(d, &PData::setQuilletMinOutputData, &PData::setReverseQuilletMinOutputData, payload);
    if (name == "25") return roundTrip(d, &PData::setQuilletQuaterOutputData, &PData::setReverseQuilletQuaterOutputData, payload);
    if (name == "38") return roundTrip(d, &PData::setQuilletCalibrHROutputData, &PData::setReverseQuilletCalibrHROutputData, payload);
    if (name == "HR orientation") return roundTrip(d, &PData::setOrientHRSensorsHROutputCData, &PData::setReverseOrientHRSensorsHROutputCData, payload);
    if (name == "angles") return roundTrip(d, &PData::setOrientationAngles, &PData::setReverseOrientationAngles, payload);
    if (name == "quaternion") return roundTrip(d, &PData::setQuaternionAngles, &PData::setReverseQuaternionAngles, payload);
    if (name == "raw sensors") return roundTrip(d, &PData::setRawGyroAccMagSensors, &PData::setReverseRawGyroAccMagSensors, payload);
    if (name == "shock shot") return roundTrip(d, &PData::setShockShot, &PData::setReverseShockShot, payload);
    if (name == "usw vdd utermo") return roundTrip(d, &PData::set_USW_Vdd_Utermo_AndCalcMagAccAngles, &PData::setReverse_USW_Vdd_Utermo, payload);
    if (name == "usw vinp temper") return roundTrip(d, &PData::set_USW_Vinp_Temper, &PData::setReverse_USW_Vinp_Temper, payload);
    if (name == "gnss status") return roundTrip(d, &PData::setGnssStatus, &PData::setReverseGnssStatus, payload);
    if (name == "gnss heading") return roundTrip(d, &PData::setGnssHeading, &PData::setReverseGnssHeading, payload);
    if (name == "gnss heading short") return roundTrip(d, &PData::setGnssHeadingShort, &PData::setReverseGnssHeadingShort, payload);
    if (name == "gnss pv") return roundTrip(d, &PData::setGnssPositionVelocity, &PData::setReverseGnssPositionVelocity, payload);
    if (name == "gnss pv hr") return roundTrip(d, &PData::setGnssPositionVelocityHR, &PData::setReverseGnssPositionVelocityHR, payload);
    if (name == "baro") return roundTrip(d, &PData::setBaro, &PData::setReverseBaro, payload);
    if (name == "nmea orientation") return roundTrip(d, &PData::setNmeaOrientation, &PData::setReverseNmeaOrientation, payload);
    if (name == "aiding") return roundTrip(d, &PData::setAidingData, &PData::setReverseAidingData, payload);
    // The scale arguments must be the same in both directions: decoding with 50 and encoding with
    // another value would return different counts. A payload that does not fit the structure gives
    // an empty array, which fails the comparison with the non-empty payload.
    if (name == "clb sensors") {
        P_GyroAccMagSensors s;
        if (!payloadFromBytes(payload, s)) return {};
        d.setClbGyroAccMagSensors(s, 50, 5000, 10);
        // The output starts zeroed, so a field the encoder leaves unset comes out as 0 and not as
        // stray memory. A payload with a non-zero word in that place then shows the omission.
        P_GyroAccMagSensors out{};
        d.setReverseClbGyroAccMagSensors(d.current, out, 50, 5000, 10);
        return payloadToBytes(out);
    }
    if (name == "clb hr sensors") {
        P_GyroAccHRSensors s;
        if (!payloadFromBytes(payload, s)) return {};
        d.setClbGyroAccHRSensors(s, 100000, 1000000);
        P_GyroAccHRSensors out{};
        d.setReverseClbGyroAccHRSensors(d.current, out, 100000, 1000000);
        return payloadToBytes(out);
    }
    // This block differs from the one before by a third scale for its 16-bit magnetometer words,
    // while gyro and accelerometer words stay 32 bits wide.
    if (name == "clb mag hr sensors") {
        P_GyroAccMagHRSensors s;
        if (!payloadFromBytes(payload, s)) return {};
        d.setClbGyroAccMagHRSensors(s, 100000, 1000000, 10);
        P_GyroAccMagHRSensors out{};
        d.setReverseClbGyroAccMagHRSensors(d.current, out, 100000, 1000000, 10);
        return payloadToBytes(out);
    }
    if (name == "ins pv" || name == "ins pv hr" || name == "hss") {
        // One scale serves whichever of the three blocks was named: 100 for "ins pv", 1000 for
        // "ins pv hr" and, as the remaining case, 10000 for "hss".
        const double s1 = name == "ins pv" ? 100 : name == "ins pv hr" ? 1000 : 10000;
        if (name == "ins pv") {
            P_InsPositionVelocity b;
            if (!payloadFromBytes(payload, b)) return {};
            d.setInsPositionVelocity(b, s1);
            P_InsPositionVelocity out{};
            d.setReverseInsPositionVelocity(d.current, out, s1);
            return payloadToBytes(out);
        }
        if (name == "ins pv hr") {
            P_InsPositionVelocityHR b;
            if (!payloadFromBytes(payload, b)) return {};
            d.setInsPositionVelocityHR(b, s1);
            P_InsPositionVelocityHR out{};
            d.setReverseInsPositionVelocityHR(d.current, out, s1);
            return payloadToBytes(out);
        }
        P_HeaveSurgeSway b;
        if (!payloadFromBytes(payload, b)) return {};
        // The heave block takes two scales. With 10000 and 1000 the words of hss() would read
        // -12345 / 10000 = -1.2345 for heave and 1500 / 1000 = 1.5 for surge, as in the
        // high-resolution row of the height and heave test.
        d.setHeaveSurgeSway(b, s1, 1000);
        P_HeaveSurgeSway out{};
        d.setReverseHeaveSurgeSway(d.current, out, s1, 1000);
        return payloadToBytes(out);
    }
    return "unknown";
}

// Hand-made payloads.
Bytes angles(quint16 h, qint16 p, qint16 r) { return Bytes().u16(h).i16(p).i16(r); }
// Nine 16-bit words in the order gyro, accelerometer, magnetometer, 18 bytes together. Rows that
// need no sensor values use zeros(18) in its place.
Bytes sensors(qint16 g0, qint16 g1, qint16 g2, qint16 a0, qint16 a1, qint16 a2, qint16 m0, qint16 m1, qint16 m2)
{
    return Bytes().i16(g0).i16(g1).i16(g2).i16(a0).i16(a1).i16(a2).i16(m0).i16(m1).i16(m2);
}
// The closing six bytes of many formats. The supply word packs two things: its top two bits choose
// the supply kind and the low 14 bits hold the value. 0x4BB8 is kind 1 with 0x0BB8 = 3000, decoded
// as 3.0.
Bytes uswVinpTemper(quint16 usw, quint16 supply, qint16 t) { return Bytes().u16(usw).u16(supply).i16(t); }
// Heave is the 32-bit word, followed by surge, sway and three more 16-bit words, 14 bytes in all.
// Surge and sway are opposite here, which lets a test check sway as the negative of surge.
Bytes hss() { return Bytes().i32(-12345).i16(1500).i16(-1500).i16(10).i16(-10).i16(0); }
Bytes baro() { return Bytes().u16(50000).i32(-1234); }

// 34 bytes: 6 of angles, 18 of sensors, 4 of shock and shot, and 6 of status, supply and sub-frame
// words. The last word carries its sub-frame index in the low three bits: 0xF01B is index 3 with
// the value 0xF018.
QByteArray format0()
{
    return Bytes()
        .raw(angles(35999, -4500, 17999))
        .raw(sensors(-1, 2, -32768, 100, -200, 16384, 300, -400, 500))
        .u16(0x8001).u16(0x0102)
        .u16(0x8085).u16(0x0C35).u16(0xF01B);
}

// As long as format 0, 34 bytes, but its sensor words are calibrated values and it ends with a
// temperature (-123 is -12.3 degrees) where format 0 has a sub-frame word.
QByteArray format3()
{
    return Bytes()
        .raw(angles(9000, 4500, -17999))
        .raw(sensors(1234, -1234, 0, 10000, -5000, 1, 5000, -5000, 123))
        .u16(7).u16(8)
        .raw(uswVinpTemper(0x1234, 0x4BB8, -123));
}

// 52 bytes. Angles, gyro and accelerometer words are 32 bits wide and only the magnetometer words
// stay at 16. The decoded units are 1/1000 degree, 1/100000 for the gyro and 1/1000000 for the
// accelerometer, so 1234567 reads as 12.34567.
QByteArray hrOrientation()
{
    return Bytes()
        .u32(359999).i32(-89999).i32(179999)
        .i32(1234567).i32(-1234567).i32(2147483647)
        .i32(1000000).i32(-2000000).i32(5)
        .i16(-300).i16(0).i16(32767)
        .u16(1).u16(2)
        .raw(uswVinpTemper(0x0001, 0x0FA0, 250));
}

} // namespace

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test body makes its own DataFixture, once per row, so package counts, sub-frame
// masks and the sea-level pressure taken in one test do not reach another.
class TestPDataFormats : public QObject
{
    Q_OBJECT

private slots:
    void decodeThenEncodeGivesTheSameBytes_data();
    void decodeThenEncodeGivesTheSameBytes();
    void shortPayloadsAreRefused();
    void fullOutputDecodesRawCountsAndStatusWords();
    void calibratedSensorsUseTheParameterScales();
    void clearedParameterSetGivesZeroNotInfinity_data();
    void clearedParameterSetGivesZeroNotInfinity();
    void heightAndHeaveScalesFollowTheParameters_data();
    void heightAndHeaveScalesFollowTheParameters();
    void quaternionFormatComputesTheAttitude();
    void lensetDeviceHasNoHeadingInQuaternionFormat();
    void quaternionOfOrientationTakesTheAnglesAsSent();
    void barometerWordIsPressureOrWaveHeight();
    void highResolutionOrientation();
    void quilletFullTakesSeaLevelPressureOnce();
    void quilletFullBarometerTakesTheHeaveAsKnownHeight_data();
    void quilletFullBarometerTakesTheHeaveAsKnownHeight();
    void formatWithoutAQuantityLeavesItsField();
};

void TestPDataFormats::decodeThenEncodeGivesTheSameBytes_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("payload");

    // The stream operator of a row checks the value's type against the column when the test runs.
    // A builder chain therefore has to be turned into a QByteArray explicitly, while functions
    // such as format0() already return one.
    QTest::newRow("format 0") << "0" << format0();
    // The low three bits of 0xFFFF give index 7, outside the seven sub-frames 0 to 6. The word
    // must still come back whole. The supply word 0xC0FF has both top bits set, which is supply
    // kind 3.
    QTest::newRow("format 0, index-7 word") << "0"
        << QByteArray(Bytes().raw(angles(0, 0, 0)).zeros(18).u16(0).u16(0).u16(0).u16(0xC0FF).u16(0xFFFF));
    // The payload is 34 bytes: 6 of angles, 8 of quaternion, 4 of shock and shot, 10 zeros and the
    // 6 closing bytes. The quaternion is not of unit length, so a decoder that normalised what it
    // stores would change the bytes.
    QTest::newRow("format 2") << "2"
        << QByteArray(Bytes().raw(angles(18000, -1, 1)).i16(10000).i16(0).i16(-5000).i16(32767)
                          .u16(0xFFFF).u16(0).zeros(10).raw(uswVinpTemper(0x8080, 0x4BB8, -123)));
    QTest::newRow("format 3") << "3" << format3();
    QTest::newRow("format 6") << "6" << QByteArray(Bytes().raw(angles(12345, -9000, 9000)).zeros(4).raw(uswVinpTemper(0x8000, 0x8123, 999)));
    // The heading word 65535 is far above 35999, the last hundredth of a full turn. It has to
    // survive as it is: wrapping 655.35 degrees to 295.35 would encode as 29535.
    QTest::newRow("format 6, heading word FFFF") << "6" << QByteArray(Bytes().raw(angles(0xFFFF, 32767, -32768)).zeros(4).raw(uswVinpTemper(0, 0xC000, -32768)));
    QTest::newRow("format 15") << "15" << QByteArray(Bytes().raw(format0()).raw(hss()).u16(30000).u16(25000));
    QTest::newRow("format 16") << "16" << QByteArray(Bytes().raw(format3()).raw(hss()).raw(baro()));
    QTest::newRow("format 17") << "17"
        << QByteArray(Bytes().raw(angles(100, 200, -300)).raw(sensors(1, 2, 3, 4, 5, 6, 7, 8, 9)).i32(-123456)
                          .raw(uswVinpTemper(0x0102, 0x0203, 45)));
    QTest::newRow("format 25") << "25"
        << QByteArray(Bytes().i16(7071).i16(0).i16(0).i16(7071)
                          .raw(sensors(-100, 200, -300, 10000, 0, -10000, 1, -1, 2)).u16(3).u16(4)
                          .raw(uswVinpTemper(0x00FF, 0x1388, -5)).raw(hss()).raw(baro()));
    QTest::newRow("format 38") << "38" << QByteArray(Bytes().raw(hrOrientation()).raw(hss()).raw(baro()));
    QTest::newRow("HR orientation") << "HR orientation" << hrOrientation();

    QTest::newRow("angles") << "angles" << QByteArray(angles(65535, -32768, 32767));
    QTest::newRow("quaternion") << "quaternion" << QByteArray(Bytes().i16(-32768).i16(32767).i16(1).i16(-1));
    QTest::newRow("raw sensors") << "raw sensors" << QByteArray(sensors(-32768, 32767, 0, -1, 1, 2, 3, 4, 5));
    QTest::newRow("calibrated sensors") << "clb sensors" << QByteArray(sensors(-32768, 32767, 0, -1, 1, 2, 3, 4, -5));
    // The smallest 32-bit integer is written as -2147483647 - 1 because the literal 2147483648
    // does not fit an int. Both ends of the range go through a division and a multiplication by
    // the scale and must return exactly.
    QTest::newRow("HR gyro and acc") << "clb hr sensors" << QByteArray(Bytes().i32(-2147483647 - 1).i32(2147483647).i32(1).i32(-1).i32(123456789).i32(0));
    // Counts one step from the scale, such as 99999 and 100001 with a scale of 100000, are
    // sensitive to rounding. A product that lands just below the whole number would lose a count
    // if the encoder cut off the fraction.
    QTest::newRow("HR gyro, acc and mag") << "clb mag hr sensors"
        << QByteArray(Bytes().i32(99999).i32(-99999).i32(100001).i32(999999).i32(-1000001).i32(7).i16(-32768).i16(32767).i16(0));
    QTest::newRow("shock and shot") << "shock shot" << QByteArray(Bytes().u16(0xFFFF).u16(0x8000));
    QTest::newRow("status with sub-frame word") << "usw vdd utermo" << QByteArray(Bytes().u16(0xFFFF).u16(0x7FFF).u16(0x8006));
    QTest::newRow("status with temperature") << "usw vinp temper" << QByteArray(uswVinpTemper(0x00FF, 0xFFFF, -1));
    QTest::newRow("INS position and velocity") << "ins pv" << QByteArray(Bytes().i32(557512345).i32(-1234567891).i32(-12345).i32(100).i32(-100).i32(2147483647));
    // Latitude and longitude are 64-bit here. 55751234567 is beyond the 32-bit range, so a 32-bit
    // step anywhere on the way would spoil it.
    QTest::newRow("INS position and velocity HR") << "ins pv hr" << QByteArray(Bytes().i64(55751234567LL).i64(-179999999999LL).i32(150123).i32(1).i32(-1).i32(0));
    QTest::newRow("GNSS position and velocity") << "gnss pv" << QByteArray(Bytes().i32(-899999999).i32(1799999999).i32(-50).i32(12345).u16(35999).i32(-7));
    QTest::newRow("GNSS position and velocity HR") << "gnss pv hr" << QByteArray(Bytes().i64(89999999999LL).i64(-1LL).i32(-123456).i32(0).u16(65535).i32(99));
    QTest::newRow("GNSS status") << "gnss status" << QByteArray(Bytes().u8(12).u8(0xF5).u8(0x0A).u16(0x0304));
    QTest::newRow("GNSS heading") << "gnss heading" << QByteArray(Bytes().u8(50).u16(35999).u16(10).u16(20).u16(30));
    QTest::newRow("GNSS heading, short") << "gnss heading short" << QByteArray(Bytes().u8(255).u16(1).u16(65535));
    QTest::newRow("barometer") << "baro" << QByteArray(Bytes().u16(65535).i32(-2147483647 - 1));
    QTest::newRow("heave, surge, sway") << "hss" << QByteArray(Bytes().i32(-2147483647).i16(-32768).i16(32767).i16(1).i16(-1).i16(0));
    QTest::newRow("sentence orientation") << "nmea orientation" << QByteArray(Bytes().raw(angles(36000, -1, 1)).zeros(4).u16(0x8421).i16(1234).i16(-56));
    QTest::newRow("aiding data") << "aiding"
        << QByteArray(Bytes().i32(-123456).u16(65535).i16(-32768).i16(32767).u16(1).u16(2)
                          .i32(557512345).i32(-375678901).i32(-100500).u16(3).u16(4).u16(5).u16(65535)
                          .i32(1).i32(-1).i32(2147483647).i16(-12345).u16(54321).u16(0xBEEF));
}

void TestPDataFormats::decodeThenEncodeGivesTheSameBytes()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, payload);
    DataFixture f;
    // The comparison is made on spaced hex text, so a failure prints the differing bytes. A
    // refusal text is turned into hex too and appears in that form in the output.
    QCOMPARE(roundTripByName(f.d(), record, payload).toHex(' '), payload.toHex(' '));
}

// A payload one byte too short must be refused without counting a package, while surplus bytes
// after a complete payload are accepted. The lengths are taken from the structures: 34 bytes for
// format 0, and 52 + 14 + 6 = 72 for format 38.
void TestPDataFormats::shortPayloadsAreRefused()
{
    DataFixture f;
    QVERIFY(!f.d().decodeBytes(&PData::setFullOutputData, format0().left(33)));
    QVERIFY(!f.d().decodeBytes(&PData::setQuilletCalibrHROutputData, QByteArray(71, '\0')));
    // Both refusals are checked through the counter: it must still be 0 here and becomes 1 only
    // after the accepted payload below.
    QCOMPARE(val(f.cur().packageCount), 0u);
    QVERIFY(f.d().decodeBytes(&PData::setFullOutputData, format0() + "extra"));
    QCOMPARE(val(f.cur().packageCount), 1u);
}

// Follows the words of format0() into the record. Angles are hundredths of a degree (35999 is
// 359.99) and sensor words are stored as raw counts. The calibrated values stay 0, because the raw
// format needs all sub-frames before it can compensate.
void TestPDataFormats::fullOutputDecodesRawCountsAndStatusWords()
{
    DataFixture f;
    QVERIFY(f.d().decodeBytes(&PData::setFullOutputData, format0()));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.packageCount), 1u);
    QCOMPARE(val(c.heading), 359.99);
    QCOMPARE(val(c.pitch), -45.0);
    QCOMPARE(val(c.roll), 179.99);
    QCOMPARE(val(c.gyroRaw[0]), -1);
    QCOMPARE(val(c.gyroRaw[2]), -32768);
    QCOMPARE(val(c.accRaw[2]), 16384);
    QCOMPARE(val(c.magRaw[1]), -400);
    QCOMPARE(val(c.shock), quint16(0x8001));
    QCOMPARE(val(c.shot), quint16(0x0102));
    QCOMPARE(val(c.usw), quint16(0x8085));
    QCOMPARE(val(c.deviceMode), quint8(2));
    QCOMPARE(val(c.supplyKind), quint8(0));
    // The supply word 0x0C35 has clear top bits, which is kind 0, so its value goes to vinp: 3125
    // / 100 = 31.25.
    QCOMPARE(val(c.vinp), 31.25);
    QCOMPARE(val(c.subFrameIndex), quint8(3));
    // The stored thermal word has the three index bits cleared and keeps its sign: 0xF018 read as
    // a signed 16-bit number is -4072. The last word is kept with its index as well, so that
    // encoding can return 0xF01B.
    QCOMPARE(val(c.thermoWords[3]), qint32(qint16(0xF018)));
    QCOMPARE(val(c.lastSubFrameWord), qint32(qint16(0xF01B)));
    // Bit 3 stands for sub-frame 3, so one package gives 1 << 3 = 0x08. A complete set of indices
    // 0 to 6 would be 127.
    QCOMPARE(val(c.subFrameMask), quint8(0x08));
    // Seven sub-frames have not been seen: nothing is calibrated yet.
    QCOMPARE(val(c.gyro[0]), 0.0);
    QCOMPARE(val(c.accMagPitch), 0.0);
}

// With the fixture's parameters a gyro count is 1/100, an accelerometer count 1/10000 and a
// magnetometer count 10 units: 1234 gives 12.34, -5000 gives -0.5 and 5000 gives 50000. The pitch
// from the sensors follows from the acceleration, atan(-0.5 / 1) = -26.565 degrees.
void TestPDataFormats::calibratedSensorsUseTheParameterScales()
{
    DataFixture f;
    QVERIFY(f.d().decodeBytes(&PData::setOrientSensorsOutputCData, format3()));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.gyro[0]), 12.34);
    QCOMPARE(val(c.gyro[1]), -12.34);
    QCOMPARE(val(c.acc[0]), 1.0);
    QCOMPARE(val(c.acc[1]), -0.5);
    QCOMPARE(val(c.mag[0]), 50000.0);
    QCOMPARE(val(c.mag[2]), 1230.0);
    QCOMPARE(val(c.magAbs), std::sqrt(50000.0 * 50000.0 * 2 + 1230.0 * 1230.0));
    QCOMPARE(val(c.temperatures[3]), -12.3);
    QCOMPARE(val(c.supplyKind), quint8(1));
    // Supply kind 1 sends the value to vdd, where kind 0 sent it to vinp. The divisor differs too:
    // 3000 is 3.0 here, while 3125 was 31.25 there.
    QCOMPARE(val(c.vdd), 3.0);
    QCOMPARE(val(c.supplyVoltage), 3.0);
    // A calibrated format has no sub-frames to wait for, so both masks are set to the full 127 at
    // once.
    QCOMPARE(val(c.subFrameMask), quint8(127));
    QCOMPARE(val(c.previousSubFrameMask), quint8(127));
    // Angles from the sensors: acc (1, -0.5, 0.0001) g.
    QVERIFY(std::fabs(c.accMagPitch - (-26.565)) < 0.01);
}

void TestPDataFormats::clearedParameterSetGivesZeroNotInfinity_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("format 3") << "3" << format3();
    QTest::newRow("format 17") << "17" << QByteArray(Bytes().raw(angles(0, 0, 0)).raw(sensors(1, 2, 3, 4, 5, 6, 7, 8, 9)).i32(5).raw(uswVinpTemper(0, 0, 0)));
    QTest::newRow("format 38") << "38" << QByteArray(Bytes().raw(hrOrientation()).raw(hss()).raw(baro()));
}

// A cleared parameter set leaves the sensor scales at 0, and dividing by them would put infinity
// or NaN in the record. The decoders must give 0 instead.
void TestPDataFormats::clearedParameterSetGivesZeroNotInfinity()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, payload);
    DataFixture f;
    f.param->clear();   // sensor scales 0
    // Used only to pick the decoder by name. The returned bytes are ignored, because counts that
    // were decoded with a zero scale cannot be recovered.
    roundTripByName(f.d(), record, payload);
    const P_Data &c = f.cur();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(std::isfinite(c.acc[i]));
        QVERIFY(std::isfinite(c.mag[i]));
        QCOMPARE(val(c.mag[i]), 0.0);
        // Format 38 is left out because its gyro scale is fixed and does not come from the
        // parameters, so 1234567 still decodes to 12.34567. For the same reason the accelerometer
        // is only checked to be finite, while the magnetometer must be 0 in every row.
        if (record != "38")
            QCOMPARE(val(c.gyro[i]), 0.0);
    }
    QVERIFY(std::isfinite(c.magAbs));
    // The averages stay numbers.
    f.d().updateAverages();
    // One infinity or NaN in a running sum would stay there for good, so the averages are checked
    // separately from the record.
    const P_Data avg = f.d().averagedRecord();
    QVERIFY(std::isfinite(avg.gyro[0]) && std::isfinite(avg.acc[0]) && std::isfinite(avg.magAbs));
}

// The height and heave divisor is 10000 only when HSS_res is 1 and h_bar_mode is 2, and 100 in the
// other rows: -123456 gives -12.3456 or -1234.56. The surge divisor depends on HSS_res alone, so
// 1500 gives 1.5 or 15.0.
void TestPDataFormats::heightAndHeaveScalesFollowTheParameters_data()
{
    QTest::addColumn<int>("hssRes");
    QTest::addColumn<int>("hBarMode");
    QTest::addColumn<double>("nmeaHeight");
    QTest::addColumn<double>("heave");
    QTest::addColumn<double>("surge");
    QTest::newRow("standard") << 0 << 2 << -1234.56 << -123.45 << 15.0;
    QTest::newRow("high resolution, barometric mode 0") << 1 << 0 << -1234.56 << -123.45 << 1.5;
    QTest::newRow("high resolution, barometric mode 2") << 1 << 2 << -12.3456 << -1.2345 << 1.5;
}

void TestPDataFormats::heightAndHeaveScalesFollowTheParameters()
{
    QFETCH(int, hssRes);
    QFETCH(int, hBarMode);
    QFETCH(double, nmeaHeight);
    QFETCH(double, heave);
    QFETCH(double, surge);
    DataFixture f;
    f.param->image.Params.HSS_res = quint8(hssRes);
    f.param->image.Params.h_bar_mode = quint8(hBarMode);
    // Format 17 carries the height word and format 16, decoded next into the same record, carries
    // the heave block. Two packages are needed to see both scales.
    QVERIFY(f.d().decodeBytes(&PData::setQuilletMinOutputData,
                              Bytes().raw(angles(0, 0, 0)).raw(sensors(0, 0, 0, 0, 0, 10000, 0, 0, 0)).i32(-123456)
                                  .raw(uswVinpTemper(0, 0, 0))));
    QCOMPARE(val(f.cur().nmeaHeight), nmeaHeight);
    QVERIFY(f.d().decodeBytes(&PData::setQuilletCalibrOutputData, Bytes().raw(format3()).raw(hss()).raw(baro())));
    QCOMPARE(val(f.cur().heave), heave);
    QCOMPARE(val(f.cur().surge), surge);
    QCOMPARE(val(f.cur().sway), -surge);
    // The heave velocity keeps its divisor of 100 in every row: 10 is 0.1 whatever the two
    // parameters say.
    QCOMPARE(val(f.cur().vHeave), 0.1);
}

// The quaternion is a quarter turn about Z and must give heading 270, as heading grows in the
// opposite sense to the rotation. Its two components are equal, so the angle is exact in spite of
// the rounding to 0.7071 and the limit can be 1e-9.
void TestPDataFormats::quaternionFormatComputesTheAttitude()
{
    DataFixture f;
    const QByteArray pl = Bytes().i16(7071).i16(0).i16(0).i16(7071)
                              .raw(sensors(0, 0, 0, 0, 0, 10000, 0, 100, 0)).u16(0).u16(0)
                              .raw(uswVinpTemper(0, 0, 0)).raw(hss()).raw(baro());
    QVERIFY(f.d().decodeBytes(&PData::setQuilletQuaterOutputData, pl));
    QCOMPARE(val(f.cur().quaternion[0]), 0.7071);
    QVERIFY(std::fabs(f.cur().heading - 270.0) < 1e-9);
    // QCOMPARE compares doubles relative to their size, which leaves almost no room around 0. A
    // computed angle near 0 is therefore checked against an absolute limit.
    QVERIFY(std::fabs(f.cur().pitch) < 1e-9);
    QCOMPARE(val(f.cur().accMagHeading), 0.0);   // field along +Y: magnetic north
    QCOMPARE(val(f.cur().pressure), 100000.0);
    QCOMPARE(val(f.cur().baroHeight), -12.34);
}

// For device type 5 the heading in the record must be 0 whatever the quaternion says, while pitch
// is still taken from it. Two packages show this: one turned about Z and one about X.
void TestPDataFormats::lensetDeviceHasNoHeadingInQuaternionFormat()
{
    DataFixture f;
    f.param->image.Params.DeviceType = 5;
    // 30 degrees about X: pitch 30 from the quaternion, heading forced to 0.
    const qint16 c = qint16(std::lround(std::cos(M_PI / 12) * 10000)), s = qint16(std::lround(std::sin(M_PI / 12) * 10000));
    // The angle in c and s is half the rotation, 15 degrees, giving 9659 and 2588. Here s is the Z
    // component, so this first package is a pure 30 degree turn in heading. In the second package
    // s moves to the X component and becomes pitch.
    const QByteArray pl = Bytes().i16(c).i16(0).i16(0).i16(s)
                              .raw(sensors(0, 0, 0, 0, 0, 10000, 0, 100, 0)).u16(0).u16(0)
                              .raw(uswVinpTemper(0, 0, 0)).raw(hss()).raw(baro());
    QVERIFY(f.d().decodeBytes(&PData::setQuilletQuaterOutputData, pl));
    QCOMPARE(val(f.cur().heading), 0.0);
    // The converter keeps the heading it computed, which shows that the 0 in the record was forced
    // and was not the result of the quaternion.
    QVERIFY(f.d().quaternionConverter().heading > 5.0);   // the quaternion did have a heading
    const QByteArray pitched = Bytes().i16(c).i16(s).i16(0).i16(0)
                                   .raw(sensors(0, 0, 0, 0, 0, 10000, 0, 100, 0)).u16(0).u16(0)
                                   .raw(uswVinpTemper(0, 0, 0)).raw(hss()).raw(baro());
    QVERIFY(f.d().decodeBytes(&PData::setQuilletQuaterOutputData, pitched));
    QVERIFY(std::fabs(f.cur().pitch - 30.0) < 0.01);
    QCOMPARE(val(f.cur().heading), 0.0);
    QCOMPARE(val(f.cur().accMagHeading), 0.0);   // no magnetometers
}

// This format sends angles and a quaternion side by side, and each is stored as sent. The two
// disagree on purpose, 45 degrees against identity, so a heading computed from the quaternion
// would be noticed. The preset 42 shows that no sensor angles are computed.
void TestPDataFormats::quaternionOfOrientationTakesTheAnglesAsSent()
{
    DataFixture f;
    f.cur().accMagHeading = 42.0;
    QVERIFY(f.d().decodeBytes(&PData::setQuaternionOfOrientationData,
                              Bytes().raw(angles(4500, 100, -100)).i16(10000).i16(0).i16(0).i16(0)
                                  .u16(0).u16(0).zeros(10).raw(uswVinpTemper(0, 0, 215))));
    QCOMPARE(val(f.cur().heading), 45.0);   // not the identity quaternion's 0
    QCOMPARE(val(f.cur().quaternion[0]), 1.0);
    QCOMPARE(val(f.cur().accMagHeading), 42.0);
    QCOMPARE(val(f.cur().temperatures[3]), 21.5);
}

// Hs_wave decides what the first word means. At 0 it is a pressure in steps of 2, so 50000 is
// 100000; at 1 it is a height in hundredths, so the same word is 500.0. The encoder must look at
// the same parameter, or 500.0 would not return to 50000.
void TestPDataFormats::barometerWordIsPressureOrWaveHeight()
{
    DataFixture f;
    P_Baro b{};
    b.pressure = 50000;
    b.height = 12345;
    f.d().setBaro(b);
    QCOMPARE(val(f.cur().pressure), 100000.0);
    QCOMPARE(val(f.cur().baroHeight), 123.45);
    f.param->image.Params.Hs_wave = 1;
    f.d().setBaro(b);
    QCOMPARE(val(f.cur().pressure), 500.0);
    P_Baro out{};
    f.d().setReverseBaro(f.cur(), out);
    QCOMPARE(val(out.pressure), quint16(50000));
}

void TestPDataFormats::highResolutionOrientation()
{
    DataFixture f;
    QVERIFY(f.d().decodeBytes(&PData::setOrientHRSensorsHROutputCData, hrOrientation()));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.heading), 359.999);
    QCOMPARE(val(c.pitch), -89.999);
    QCOMPARE(val(c.gyro[0]), 12.34567);
    QCOMPARE(val(c.acc[1]), -2.0);
    // The magnetometer has no finer words in this format and uses the same factor as format 3:
    // -300 x 10 = -3000.
    QCOMPARE(val(c.mag[0]), -3000.0);
    QCOMPARE(val(c.temperatures[3]), 25.0);
    QCOMPARE(val(c.shot), quint16(2));
}

// The first package sets the reference pressure and the flag that it is taken, and later packages
// must leave it alone. The raw sensor words are stored even though no pressure is worked out from
// them.
void TestPDataFormats::quilletFullTakesSeaLevelPressureOnce()
{
    // No pressure sensor fitted: the reference pressure is the standard one.
    DataFixture f;
    const QByteArray pl = Bytes().raw(format0()).raw(hss()).u16(30000).u16(25000);
    QVERIFY(f.d().decodeBytes(&PData::setQuilletFullOutputData, pl));
    QVERIFY(f.d().seaLevelPressureTaken);
    QCOMPARE(val(f.cur().seaLevelPressure), 101325.0);
    QCOMPARE(val(f.cur().up), quint16(30000));
    QCOMPARE(val(f.cur().ut), quint16(25000));
    QCOMPARE(val(f.cur().pressure), 0.0);
    // 1.0 serves as a marker. If the second package took the reference again, the standard 101325
    // would replace it.
    f.cur().seaLevelPressure = 1.0;
    QVERIFY(f.d().decodeBytes(&PData::setQuilletFullOutputData, pl));
    QCOMPARE(val(f.cur().seaLevelPressure), 1.0);   // taken once per run
}

void TestPDataFormats::quilletFullBarometerTakesTheHeaveAsKnownHeight_data()
{
    QTest::addColumn<qint32>("heaveWord");
    QTest::addColumn<double>("height");
    QTest::newRow("heave 0") << 0 << 0.0;
    // The word is in hundredths of a metre with the fixture's parameters, so 10000 is 100 m.
    QTest::newRow("heave 100 m") << 10000 << 100.0;
}

// The first package uses its heave as the known height and works the sea-level pressure back from
// it, so the barometric height must equal the heave: 0 or 100 m. The reference is then equal to or
// above the measured pressure, which is what the check on p0 relies on.
void TestPDataFormats::quilletFullBarometerTakesTheHeaveAsKnownHeight()
{
    QFETCH(qint32, heaveWord);
    QFETCH(double, height);
    DataFixture f;
    // A BMP180 fitted after the data model was made: the first package brings the right model.
    auto &dev = f.param->image.Params;
    dev.AC1 = 408; dev.AC2 = -72; dev.AC3 = -14383; dev.AC4 = 32741; dev.AC5 = 32757; dev.AC6 = 23153;
    dev.B1 = 6190; dev.B2 = 4; dev.MB = -32768; dev.MC = -8711; dev.MD = 2868;
    dev.baro_enabled = 1;
    f.param->image.DeviceInfo.Press_Sens = 1;
    // Checked before any decoding: the altimeter still has no sensor model, and the first package
    // has to replace it before the pressure is computed.
    QCOMPARE(f.d().altimeter()->sensorKind(), 0);
    const QByteArray pl = Bytes().raw(format0()).i32(heaveWord).zeros(10).u16(23843).u16(27898);
    QVERIFY(f.d().decodeBytes(&PData::setQuilletFullOutputData, pl));
    QCOMPARE(f.d().altimeter()->sensorKind(), 1);
    // The sensor maker's example readings: about 69964 Pa at 15.0 deg C.
    QVERIFY2(std::fabs(f.cur().pressure - 69964.0) < 5.0, qPrintable(QString::number(f.cur().pressure)));
    QCOMPARE(val(f.cur().baroTemperature), 15.0);
    QVERIFY2(std::fabs(f.cur().baroHeight - height) < 0.01, qPrintable(QString::number(f.cur().baroHeight)));
    const double p0 = f.cur().seaLevelPressure;
    QVERIFY(p0 >= f.cur().pressure);
    // Later packages keep the run's sea-level pressure.
    QVERIFY(f.d().decodeBytes(&PData::setQuilletFullOutputData, Bytes().raw(format0()).i32(0).zeros(10).u16(23843).u16(27898)));
    // The later package sends heave 0. In the 100 m row, taking the reference again would lower it
    // to the measured pressure, so this comparison would fail.
    QCOMPARE(val(f.cur().seaLevelPressure), p0);
}

// A decoder writes only what its format carries. Format 6 has neither position nor gyro, so values
// left by earlier packages of other formats must remain in the record.
void TestPDataFormats::formatWithoutAQuantityLeavesItsField()
{
    DataFixture f;
    f.cur().latitude = 55.5;
    f.cur().gyro[0] = 3.0;
    QVERIFY(f.d().decodeBytes(&PData::setMainData, Bytes().raw(angles(100, 0, 0)).zeros(4).raw(uswVinpTemper(0, 0, 0))));
    QCOMPARE(val(f.cur().latitude), 55.5);
    QCOMPARE(val(f.cur().gyro[0]), 3.0);
}

// Runs the tests with a QCoreApplication, without a GUI. The moc file has to be included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPDataFormats)
#include "tst_pdata_formats.moc"
