// Inertial-unit formats 26, 27 and 35 and the ADC-data record: decode-then-encode, the attitude
// of the raw format after seven sub-frames, its sea-level pressure at height 0, the pressure word
// of the calibrated format, and the ADC record's plain storage.

#include "navfixtures.h"

#include "kernel/pbegset.h"

#include <QtTest>

#include <cmath>

using namespace navfix;

namespace {

// Returns the bytes encoded from the record that decoding has just filled. A refusal gives a text
// that cannot equal a payload, so the calling comparison fails and does not compare an old record.
template <typename Pl>
QByteArray roundTrip(PData &d, void (PData::*dec)(const Pl &), void (PData::*encf)(const P_Data &, Pl &) const,
                     const QByteArray &payload)
{
    if (!d.decodeBytes(dec, payload))
        return "decode refused";
    return d.encodeBytes(encf, d.current);
}

QByteArray roundTripRecord(PData &d, const QString &record, const QByteArray &payload)
{
    if (record == "26") return roundTrip(d, &PData::setIMU_ADC_Data, &PData::setReverseIMU_ADC_Data, payload);
    if (record == "27") return roundTrip(d, &PData::setIMUClbData, &PData::setReverseIMUClbData, payload);
    if (record == "35") return roundTrip(d, &PData::setIMU_GA_Data, &PData::setReverseIMU_GA_Data, payload);
    if (record == "adc") return roundTrip(d, &PData::setAdcData, &PData::setReverseAdcData, payload);
    return "unknown";
}

// A calibrated unit: unit misalignment, plain scale factors, no offsets and no thermal terms,
// so that after the compensation acc = raw x 0.001 / g and the angles follow the raw counts.
struct ImuFixture : DataFixture
{
    // Sets only coefficient 0 of each axis. With these factors 5000 accelerometer counts become
    // 5000 x 0.001 / 9.8106 = 0.5097 g, the figure the attitude test expects.
    ImuFixture()
    {
        PParam &p = *param;
        for (int j = 0; j < 3; ++j) {
            p.gyroScaleFactor(j, 0) = 0.0001;
            p.accScaleFactor(j, 0) = 0.001;
            p.magScaleFactor(j, 0) = 1.0;
        }
        // Gyro drift from acceleration and the earth rate are zeroed, so neither adds to the
        // compensated gyro values.
        p.gyroGDrift.setZero();
        p.earthRate.setZero();
    }
};

// A device package around a payload: AA 55 01 code, length (size - 2), payload, byte sum of
// bytes 2 .. size-3.
QByteArray devicePackage(quint8 code, const QByteArray &payload)
{
    // The header takes 6 bytes and the sum 2, so the whole package is the payload plus 8 and the
    // length field, which leaves out two bytes, is the payload plus 6.
    QByteArray p = Bytes().u8(0xAA).u8(0x55).u8(1).u8(code).u16(quint16(payload.size() + 6)).raw(payload);
    quint32 sum = 0;
    // The sum starts after the AA 55 marker. Each byte is cast to quint8 because char may be
    // signed, and bytes above 0x7F would otherwise be subtracted.
    for (int i = 2; i < p.size(); ++i)
        sum += quint8(p[i]);
    return p + Bytes().u16(quint16(sum)).bytes();
}

// The unpack function of a format as one signature: the payload it copied, or "refused".
QByteArray unpack(int code, const QByteArray &package)
{
    // The record argument only carries the type; its contents are overwritten at once. It is taken
    // by value, so each run works on its own copy.
    auto run = [&](auto fn, auto record) -> QByteArray {
        // A fixed non-zero pattern fills the record first, so that even zeros written before a
        // refusal are seen as a change. With a zeroed record they would go unnoticed.
        std::memset(&record, 0x5A, sizeof record);
        const auto before = record;
        if (!fn(package, record))
            return std::memcmp(&before, &record, sizeof record) == 0 ? "refused" : "refused, record changed";
        return payloadToBytes(record);
    };
    if (code == 26) return run(&unpackImuAdcPackage, P_IMU_ADC_DataPl{});
    if (code == 27) return run(&unpackImuClbPackage, P_IMUClbDataPl{});
    return run(&unpackImuGaPackage, P_IMU_GA_DataPl{});
}

// Fits the pressure sensor with the example coefficients of its maker's data sheet. Together with
// the raw words 23843 and 27898 of format26() they give about 69964 Pa. The enable flags are left
// to the caller, because the rows vary them.
void fitBmp180(DataFixture &f)
{
    auto &dev = f.param->image.Params;
    dev.AC1 = 408; dev.AC2 = -72; dev.AC3 = -14383; dev.AC4 = 32741; dev.AC5 = 32757; dev.AC6 = 23153;
    dev.B1 = 6190; dev.B2 = 4; dev.MB = -32768; dev.MC = -8711; dev.MD = 2868;
    f.param->image.DeviceInfo.Press_Sens = 1;
}

} // namespace

// Every test body builds a new fixture for each row. This matters most for the raw format, where
// the sub-frame mask and the sea-level pressure carry over from one package to the next.
class TestPDataImu : public QObject
{
    Q_OBJECT

private slots:
    void decodeThenEncodeGivesTheSameBytes_data();
    void decodeThenEncodeGivesTheSameBytes();
    void rawFormatAttitudeAfterSevenSubFrames_data();
    void rawFormatAttitudeAfterSevenSubFrames();
    void rawFormatTakesTheSeaLevelPressureAtHeightZero_data();
    void rawFormatTakesTheSeaLevelPressureAtHeightZero();
    void calibratedFormatAlwaysDoublesThePressureWord_data();
    void calibratedFormatAlwaysDoublesThePressureWord();
    void calibratedFormatDecodesSensorsAndStatus();
    void highResolutionFormatHasNoMagnetometerAndNoAngles();
    void packageChecksOfTheInertialUnitFormats_data();
    void packageChecksOfTheInertialUnitFormats();
    void adcRecordStoresTheSubFrameWordOnly_data();
    void adcRecordStoresTheSubFrameWordOnly();
};

void TestPDataImu::decodeThenEncodeGivesTheSameBytes_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("packages");
    QTest::newRow("format 26") << "26" << format26() << 1;
    // Index 7 belongs to none of the sub-frames 0 to 6, yet the word has to be encoded back
    // unchanged.
    QByteArray f26 = format26(7);
    patch<quint16>(f26, 26, 0xC0FF);   // supply kind 3
    QTest::newRow("format 26, index-7 word, supply kind 3") << "26" << f26 << 1;
    QTest::newRow("format 27") << "27" << format27() << 1;
    // The largest word decodes to 131070, which no longer fits 16 bits, so the encoder must halve
    // it before it narrows it.
    QTest::newRow("format 27, pressure word FFFF") << "27" << format27(0xFFFF) << 1;
    QTest::newRow("format 35") << "35" << format35() << 1;
    QTest::newRow("ADC record") << "adc" << adcRecord() << 1;
    QTest::newRow("ADC record, index 7") << "adc" << adcRecord(0xFFFF, -32768) << 1;
}

void TestPDataImu::decodeThenEncodeGivesTheSameBytes()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, payload);
    QFETCH(int, packages);
    DataFixture f;
    QCOMPARE(roundTripRecord(f.d(), record, payload).toHex(' '), payload.toHex(' '));
    // Only decoding counts a package; encoding the record again must leave the counter at 1.
    QCOMPARE(int(f.cur().packageCount), packages);
}

// The attitude needs all seven indices 0 to 6, in any order, and appears with the package after
// the one that completes the set. Seven distinct indices therefore give it at package 8, and one
// repeat moves it to 9. Index 7 does not stand in for a missing one, so that row never gets there.
void TestPDataImu::rawFormatAttitudeAfterSevenSubFrames_data()
{
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<int>("firstWithAttitude");   // 0: never
    QTest::newRow("indices 0 to 6") << QList<int>{0, 1, 2, 3, 4, 5, 6, 0, 1} << 8;
    QTest::newRow("indices 6 down to 0") << QList<int>{6, 5, 4, 3, 2, 1, 0, 6} << 8;
    QTest::newRow("a repeated index") << QList<int>{0, 1, 2, 2, 3, 4, 5, 6, 0} << 9;
    QTest::newRow("index 6 missing") << QList<int>{0, 1, 2, 3, 4, 5, 5, 4} << 0;
    QTest::newRow("index 7 in place of 6") << QList<int>{0, 1, 2, 3, 4, 5, 7, 0, 1} << 0;
}

void TestPDataImu::rawFormatAttitudeAfterSevenSubFrames()
{
    QFETCH(QList<int>, indices);
    QFETCH(int, firstWithAttitude);
    ImuFixture f;
    int n = 0;
    for (int index : indices) {
        // Counted from 1, to match firstWithAttitude.
        ++n;
        QVERIFY(f.d().decodeBytes(&PData::setIMU_ADC_Data, format26(index)));
        const P_Data &c = f.cur();
        if (firstWithAttitude == 0 || n < firstWithAttitude) {
            QCOMPARE(val(c.heading), 0.0);
            QCOMPARE(val(c.pitch), 0.0);
            QCOMPARE(val(c.roll), 0.0);
            // The compensated acceleration must stay 0 as well until the set is complete, so that
            // half-calibrated values never appear.
            QCOMPARE(val(c.acc[1]), 0.0);
        } else {
            // acc Y 5000, Z 8660 counts: 30 degrees of pitch, no roll.
            QVERIFY2(std::fabs(c.pitch - 30.0) < 0.01, qPrintable(QString::number(c.pitch)));
            QVERIFY(std::fabs(c.roll) < 1e-9);
            // The raw format sends no angles of its own, so the main angles are the ones computed
            // from the accelerometer and magnetometer.
            QCOMPARE(val(c.heading), val(c.accMagHeading));
            QCOMPARE(val(c.pitch), val(c.accMagPitch));
            QCOMPARE(val(c.roll), val(c.accMagRoll));
            QVERIFY(std::fabs(c.acc[1] - 5.0 / 9.8106) < 1e-9);
        }
    }
    QCOMPARE(int(f.cur().packageCount), indices.size());
}

// The unit's own pressure becomes the reference only with a sensor fitted and at least one of the
// two enable flags set. In the other rows the standard 101325 is used, and the reference counts as
// taken all the same.
void TestPDataImu::rawFormatTakesTheSeaLevelPressureAtHeightZero_data()
{
    QTest::addColumn<bool>("sensor");
    QTest::addColumn<int>("baroEnabled");
    QTest::addColumn<int>("gnssEnabled");
    QTest::addColumn<bool>("ownPressure");
    QTest::newRow("sensor, barometer enabled") << true << 1 << 0 << true;
    QTest::newRow("sensor, GNSS enabled") << true << 0 << 1 << true;
    QTest::newRow("sensor, both disabled") << true << 0 << 0 << false;
    QTest::newRow("no sensor") << false << 1 << 1 << false;
}

void TestPDataImu::rawFormatTakesTheSeaLevelPressureAtHeightZero()
{
    QFETCH(bool, sensor);
    QFETCH(int, baroEnabled);
    QFETCH(int, gnssEnabled);
    QFETCH(bool, ownPressure);
    DataFixture f;
    if (sensor)
        fitBmp180(f);
    f.param->image.Params.baro_enabled = quint8(baroEnabled);
    f.param->image.Params.GNSS_enabled = quint8(gnssEnabled);
    QVERIFY(f.d().decodeBytes(&PData::setIMU_ADC_Data, format26()));
    const P_Data &c = f.cur();
    QVERIFY(f.d().seaLevelPressureTaken);
    // The raw words are stored in every row, with or without a sensor.
    QCOMPARE(int(c.up), 23843);
    QCOMPARE(int(c.ut), 27898);
    if (ownPressure) {
        QVERIFY2(std::fabs(c.pressure - 69964.0) < 5.0, qPrintable(QString::number(c.pressure)));
        // The height is taken as 0 for the first package, so the reference equals the measured
        // pressure and the barometric height comes out as 0.
        QCOMPARE(val(c.seaLevelPressure), val(c.pressure));
        QVERIFY2(std::fabs(c.baroHeight) < 1e-6, qPrintable(QString::number(c.baroHeight)));
    } else {
        QCOMPARE(val(c.seaLevelPressure), 101325.0);
    }
    // The second package keeps the run's reference.
    const double p0 = c.seaLevelPressure;
    // c refers to the live record, which this decoding rewrites. The reference was therefore
    // copied to p0 beforehand.
    QVERIFY(f.d().decodeBytes(&PData::setIMU_ADC_Data, format26(4)));
    QCOMPARE(val(f.cur().seaLevelPressure), p0);
}

// Here the word is a pressure in steps of 2 in both settings of Hs_wave, unlike the barometer
// block, where the wave-height setting divides the word by 100. 50000 is 100000 in either row.
void TestPDataImu::calibratedFormatAlwaysDoublesThePressureWord_data()
{
    QTest::addColumn<int>("hsWave");
    QTest::addColumn<int>("word");
    QTest::addColumn<double>("pressure");
    QTest::newRow("pressure mode") << 0 << 50000 << 100000.0;
    QTest::newRow("wave-height mode") << 1 << 50000 << 100000.0;
    QTest::newRow("largest word") << 1 << 65535 << 131070.0;
    QTest::newRow("zero") << 0 << 0 << 0.0;
}

void TestPDataImu::calibratedFormatAlwaysDoublesThePressureWord()
{
    QFETCH(int, hsWave);
    QFETCH(int, word);
    QFETCH(double, pressure);
    DataFixture f;
    f.param->image.Params.Hs_wave = quint8(hsWave);
    const QByteArray payload = format27(quint16(word));
    // The encoder has to ignore Hs_wave too, otherwise the wave-height rows would not give their
    // bytes back.
    QCOMPARE(roundTripRecord(f.d(), "27", payload).toHex(' '), payload.toHex(' '));
    QCOMPARE(val(f.cur().pressure), pressure);
}

void TestPDataImu::calibratedFormatDecodesSensorsAndStatus()
{
    DataFixture f;
    // Presets that the format must not touch: it has calibrated sensors but no angles, so both
    // have to be there after decoding.
    f.cur().accMagPitch = 42.0;
    f.cur().heading = 12.0;
    QVERIFY(f.d().decodeBytes(&PData::setIMUClbData, format27()));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.gyro[0]), 12.34);
    QCOMPARE(val(c.acc[0]), 1.0);
    QCOMPARE(val(c.mag[1]), -50000.0);
    QCOMPARE(val(c.magAbs), std::sqrt(50000.0 * 50000.0 * 2 + 1230.0 * 1230.0));
    QCOMPARE(int(c.shock), 7);
    QCOMPARE(int(c.shot), 8);
    QCOMPARE(int(c.usw), 0x1234);
    QCOMPARE(val(c.vdd), 3.0);
    QCOMPARE(val(c.temperatures[3]), -12.3);
    QCOMPARE(int(c.subFrameMask), 127);
    // No angles computed.
    QCOMPARE(val(c.accMagPitch), 42.0);
    QCOMPARE(val(c.heading), 12.0);
}

// The presets show what format 35 leaves alone: magnetometer, its magnitude and the sensor angles.
// The target age does move, from 1 to 2, because an accepted package ages the target.
void TestPDataImu::highResolutionFormatHasNoMagnetometerAndNoAngles()
{
    DataFixture f;
    f.cur().mag[0] = 5.0;
    f.cur().magAbs = 5.0;
    f.cur().accMagPitch = 42.0;
    f.cur().targetAge = 1;
    f.param->image.gyroScale = 1;   // fixed scales: the parameter scales do not matter
    f.param->image.accScale = 1;
    QVERIFY(f.d().decodeBytes(&PData::setIMU_GA_Data, format35()));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.gyro[0]), 12.34567);
    // The smallest 32-bit word, -2147483648, divided by the fixed 100000. With the parameter scale
    // of 1 set above, the result would be the bare count.
    QCOMPARE(val(c.gyro[2]), -21474.83648);
    QCOMPARE(val(c.acc[1]), -2.0);
    QCOMPARE(val(c.acc[2]), 0.000005);
    QCOMPARE(int(c.shock), 0xFFFF);
    QCOMPARE(val(c.temperatures[3]), -0.1);
    QCOMPARE(val(c.mag[0]), 5.0);
    QCOMPARE(val(c.magAbs), 5.0);
    QCOMPARE(val(c.accMagPitch), 42.0);
    QCOMPARE(int(c.targetAge), 2);
}

void TestPDataImu::packageChecksOfTheInertialUnitFormats_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QByteArray>("payload");   // empty: refused
    const struct { int code; quint8 start; QByteArray payload; } formats[] = {
        {26, 0x8C, format26()}, {27, 0x8D, format27()}, {35, 0x8F, format35()},
    };
    for (const auto &f : formats) {
        const QByteArray package = devicePackage(f.start, f.payload);
        QTest::addRow("format %d", f.code) << f.code << package << f.payload;
        // Surplus bytes are allowed, so a package can be checked at the head of a longer buffer.
        // The j ends the hex escape before it, as it is not a hex digit.
        QTest::addRow("format %d, bytes after the package", f.code) << f.code << package + "\xAA\x55junk" << f.payload;
        QTest::addRow("format %d, one byte short", f.code) << f.code << package.chopped(1) << QByteArray();
        QByteArray wrong = package;
        // Byte 10 lies in the payload, which starts at byte 6. Changing it leaves the stored sum
        // behind.
        wrong[10] = char(wrong[10] + 1);
        QTest::addRow("format %d, wrong sum", f.code) << f.code << wrong << QByteArray();
        QByteArray wrongHigh = package;
        // The last byte is the high half of the sum. Flipping one bit there shows that all 16 bits
        // are compared and not just the low byte.
        wrongHigh[package.size() - 1] = char(wrongHigh[package.size() - 1] ^ 0x01);
        QTest::addRow("format %d, wrong high byte of the sum", f.code) << f.code << wrongHigh << QByteArray();
        QTest::addRow("format %d, empty", f.code) << f.code << QByteArray() << QByteArray();
    }
    // 26 and 27 share the length: each check takes the other's package (byte 3 is not checked).
    QTest::newRow("format 27 package, format 26 check") << 26 << devicePackage(0x8D, format27()) << format27();
}

void TestPDataImu::packageChecksOfTheInertialUnitFormats()
{
    QFETCH(int, code);
    QFETCH(QByteArray, package);
    QFETCH(QByteArray, payload);
    // An empty payload in the row stands for a refusal that left the record untouched; a refusal
    // that changed it returns another text and fails.
    QCOMPARE(unpack(code, package).toHex(' '), payload.isEmpty() ? QByteArray("refused").toHex(' ') : payload.toHex(' '));
}

// The word of sub-frame 6 is stored in three elements, 6, 7 and 8, which is how seven sub-frames
// fill all nine thermal words.
void TestPDataImu::adcRecordStoresTheSubFrameWordOnly_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("changedElements");
    QTest::newRow("index 6 also fills 7 and 8") << 6 << QList<int>{6, 7, 8};
    QTest::newRow("index 2") << 2 << QList<int>{2};
    QTest::newRow("index 0") << 0 << QList<int>{0};
}

void TestPDataImu::adcRecordStoresTheSubFrameWordOnly()
{
    QFETCH(int, index);
    QFETCH(QList<int>, changedElements);
    ImuFixture f;
    P_Data &c = f.cur();
    // The value 1 marks untouched elements. A stored word has its low three bits cleared, so it
    // can never be 1.
    for (int k = 0; k < 9; ++k)
        c.thermoWords[k] = 1;
    c.subFrameMask = 127;       // a complete set: still no compensation here
    c.gyro[0] = 3.0;
    c.targetAge = 1;
    // 0x1230 has its low three bits clear, so the index fits in without changing the value: index
    // 6 gives 0x1236, stored as 0x1230.
    const quint16 word = quint16(0x1230 | index);
    QVERIFY(f.d().decodeBytes(&PData::setAdcData, adcRecord(word, -1234)));
    for (int k = 0; k < 9; ++k)
        QCOMPARE(int(c.thermoWords[k]), changedElements.contains(k) ? 0x1230 : 1);
    QCOMPARE(int(c.subFrameIndex), index);
    QCOMPARE(int(c.lastSubFrameWord), int(word));
    QCOMPARE(int(c.adcTemperature), -1234);
    QCOMPARE(int(c.gyroRaw[2]), -32768);
    QCOMPARE(int(c.accRaw[0]), 32767);
    // The complete mask would let the raw format compensate, but this record only stores: the gyro
    // keeps its preset and the target does not age, although the package is counted.
    QCOMPARE(val(c.gyro[0]), 3.0);
    QCOMPARE(int(c.targetAge), 1);
    QCOMPARE(int(c.packageCount), 1);
}

QTEST_GUILESS_MAIN(TestPDataImu)
#include "tst_pdata_imu.moc"
