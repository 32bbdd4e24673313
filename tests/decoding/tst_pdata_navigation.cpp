// Navigation formats: decode-then-encode gives back the payload bytes, the order of work of the
// decoders (reference position, offsets, GNSS velocity, barometer), the position-type classes,
// the declination in the shot word and the height scales.

#include "navfixtures.h"

#include <QtTest>

#include <cmath>
#include <functional>

using namespace navfix;

namespace {

// The expected offsets are checked to 1e-6 m, so this radius must equal the one used by the model.
constexpr double EarthRadius = 6371000.0;
constexpr double DegToRad = 3.141592653589793 / 180.0;

// The payload passes through the working record: the decoder fills d.current and the encoder reads
// it back. A field that the record loses or rounds therefore shows as a changed byte.
template <typename Pl>
QByteArray roundTrip(PData &d, void (PData::*dec)(const Pl &), void (PData::*encf)(const P_Data &, Pl &) const,
                     const QByteArray &payload)
{
    // The text stands in for a payload, so a refused decode fails the caller's comparison and
    // explains itself in the output.
    if (!d.decodeBytes(dec, payload))
        return "decode refused";
    return d.encodeBytes(encf, d.current);
}

// Decodes a payload of format `code` and encodes the working record back.
QByteArray roundTripFormat(PData &d, int code, const QByteArray &payload)
{
    // Each code needs its own matching pair. A new format has to be added here, in payloadOf() and
    // in NavigationFormats.
    switch (code) {
    case 11: return roundTrip(d, &PData::setTALVOSensorsOutputData, &PData::setReverseTALVOSensorsOutputData, payload);
    case 12: return roundTrip(d, &PData::setTALVOFullOutputData, &PData::setReverseTALVOFullOutputData, payload);
    case 13: return roundTrip(d, &PData::setTALVOOPVTOutputData, &PData::setReverseTALVOOPVTOutputData, payload);
    case 14: return roundTrip(d, &PData::setTALVOMinOutputData, &PData::setReverseTALVOMinOutputData, payload);
    case 24: return roundTrip(d, &PData::setTALVOQPVTOutputData, &PData::setReverseTALVOQPVTOutputData, payload);
    case 29: return roundTrip(d, &PData::setTALVOOPVT2AOutputData, &PData::setReverseTALVOOPVT2AOutputData, payload);
    case 30: return roundTrip(d, &PData::setTALVOOPVT2AHROutputData, &PData::setReverseTALVOOPVT2AHROutputData, payload);
    case 31: return roundTrip(d, &PData::setTALVOOPVT2AWOutputData, &PData::setReverseTALVOOPVT2AWOutputData, payload);
    case 32: return roundTrip(d, &PData::setTALVOOPVTHSSOutputData, &PData::setReverseTALVOOPVTHSSOutputData, payload);
    case 36: return roundTrip(d, &PData::setTALVOOPVTADOutputData, &PData::setReverseTALVOOPVTADOutputData, payload);
    case 37: return roundTrip(d, &PData::setTALVOOPVTHSSHROutputData, &PData::setReverseTALVOOPVTHSSHROutputData, payload);
    }
    // This cannot equal a real payload, so a code without a case fails the byte comparison.
    return "unknown";
}

// The three sub-records with the scales a format passes them.
QByteArray roundTripSubRecord(PData &d, int size, const QByteArray &payload)
{
    // Gyro and acceleration scales are counts per unit, while the magnetometer scale is nT per
    // count. The 30-byte record gets the coarser 100 and 10000, the two larger ones get these.
    const double kg = 100000, ka = 1000000, km = 10;
    if (size == 30) {
        P_TALVO_OrientSensorsOutputPL in, out{};
        // A payload of the wrong size yields an empty result, which then differs from the input.
        if (!payloadFromBytes(payload, in)) return {};
        d.setTALVOOrientSensorsOutputData(in, 100, 10000, km);
        // The output structure starts zeroed, so a field the encoder forgets comes out as zero
        // rather than as a random value that might match.
        d.setReverseTALVOOrientSensorsOutputData(d.current, out, 100, 10000, km);
        return payloadToBytes(out);
    }
    if (size == 42) {
        P_TALVO_OrientSensorsHROutputPL in, out{};
        if (!payloadFromBytes(payload, in)) return {};
        d.setTALVOOrientSensorsHROutputData(in, kg, ka, km);
        d.setReverseTALVOOrientSensorsHROutputData(d.current, out, kg, ka, km);
        return payloadToBytes(out);
    }
    // The 48-byte record has no size check of its own: any size other than 30 and 42 ends up here.
    P_TALVO_OrientHRSensorsHROutputPL in, out{};
    if (!payloadFromBytes(payload, in)) return {};
    d.setTALVOOrientHRSensorsHROutputData(in, kg, ka, km);
    d.setReverseTALVOOrientHRSensorsHROutputData(d.current, out, kg, ka, km);
    return payloadToBytes(out);
}

// The builders are called with their default arguments; tests that need special values call the
// builder directly or patch the returned bytes.
QByteArray payloadOf(int code)
{
    switch (code) {
    case 11: return format11();
    case 12: return format12();
    case 13: return format13();
    case 14: return format14();
    case 24: return format24();
    case 29: return format29();
    case 30: return format30();
    case 31: return format31();
    case 32: return format32();
    case 36: return format36();
    case 37: return format37();
    }
    return {};
}

// The data functions loop over this list, so a format added here gets its round-trip and
// package-count rows without further work.
const int NavigationFormats[] = {11, 12, 13, 14, 24, 29, 30, 31, 32, 36, 37};

// A BMP180 pressure sensor with the maker's example coefficients; the raw words of the fixtures
// (UP 23843, UT 27898) then read about 69964 Pa at 15.0 deg C.
void fitBmp180(DataFixture &f)
{
    auto &dev = f.param->image.Params;
    // The coefficients and the two raw words belong together: changing one of them moves the 69964
    // Pa and 15.0 degrees that the pressure tests expect.
    dev.AC1 = 408; dev.AC2 = -72; dev.AC3 = -14383; dev.AC4 = 32741; dev.AC5 = 32757; dev.AC6 = 23153;
    dev.B1 = 6190; dev.B2 = 4; dev.MB = -32768; dev.MC = -8711; dev.MD = 2868;
    dev.baro_enabled = 1;
    // Without a fitted sensor the sea-level pressure would stay at the standard 101325 Pa,
    // whatever the raw words say.
    f.param->image.DeviceInfo.Press_Sens = 1;
}

void setUpAndUt(QByteArray &payload, int offset)
{
    // The raw pressure comes first and the raw temperature follows two bytes later, so a single
    // offset per format is enough.
    patch<quint16>(payload, offset, 23843);
    patch<quint16>(payload, offset + 2, 27898);
}

} // namespace

// Each case starts from a new DataFixture. That matters because the reference position and the
// sea-level pressure are taken once per run and would otherwise leak into the next case.
class TestPDataNavigation : public QObject
{
    Q_OBJECT

private slots:
    void decodeThenEncodeGivesTheSameBytes_data();
    void decodeThenEncodeGivesTheSameBytes();
    void subRecordsDecodeThenEncodeGiveTheSameBytes_data();
    void subRecordsDecodeThenEncodeGiveTheSameBytes();
    void everyFormatCountsOnePackageAndAgesTheTargetsOnce_data();
    void everyFormatCountsOnePackageAndAgesTheTargetsOnce();
    void sensorsUseTheScalesOfTheirRecord_data();
    void sensorsUseTheScalesOfTheirRecord();
    void insHeightFollowsTheHeightScale_data();
    void insHeightFollowsTheHeightScale();
    void heaveOfTheHeaveFormatsFollowsTheResolution_data();
    void heaveOfTheHeaveFormatsFollowsTheResolution();
    void positionTypeClasses_data();
    void positionTypeClasses();
    void shotWordOfTheFullFormatIsTheDeclination_data();
    void shotWordOfTheFullFormatIsTheDeclination();
    void referencePositionIsTakenOncePerRun();
    void gnssVelocityComponentsFromSpeedAndTrack();
    void minimalFormatHasNoGnssPosition_data();
    void minimalFormatHasNoGnssPosition();
    void sensorsFormatSeaLevelPressureHeight_data();
    void sensorsFormatSeaLevelPressureHeight();
    void fullFormatSeaLevelPressureAtTheInsHeight();
    void knownHeightOutsideTheBarometricFormulaGivesStandardPressure_data();
    void knownHeightOutsideTheBarometricFormulaGivesStandardPressure();
    void quaternionFormatComputesAttitudeAndSensorAngles();
    void aidingFormatDecodesTheShortHeadingAndAidingData();
    void formatsWithTheBarometerRecordLeaveThePressureModelAlone();
};

void TestPDataNavigation::decodeThenEncodeGivesTheSameBytes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("highResolution");
    // Two rows per format make 22, and the three special payloads below bring the total to 25.
    for (int code : NavigationFormats) {
        QTest::addRow("format %d", code) << code << payloadOf(code) << false;
        // With HSS_res 1 and h_bar_mode 2 the scaled heights and the heave change their units.
        QTest::addRow("format %d, high-resolution heights", code) << code << payloadOf(code) << true;
    }
    // Position type 49 falls into the remainder class, and all info bits are set. The encoder must
    // give back both bytes although the class derived from them holds less.
    QTest::newRow("format 11, position type 49, all status bits") << 11 << format11(49, 0xFF, 0) << false;
    // The lowest 16-bit value checks that the shot word survives its way through a signed
    // declination of -327.68 degrees.
    QTest::newRow("format 12, shot word 0x8000") << 12 << format12(-32768) << false;
    QByteArray f14 = format14();
    // A heading above 360 degrees must not be wrapped, or the encoder would return another word.
    patch<quint16>(f14, 0, 0xFFFF);   // heading 655.35
    QTest::newRow("format 14, heading word FFFF") << 14 << f14 << false;
}

void TestPDataNavigation::decodeThenEncodeGivesTheSameBytes()
{
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(bool, highResolution);
    DataFixture f;
    if (highResolution) {
        // Both settings are needed: with HSS_res alone the INS heights keep their standard scale.
        f.param->image.Params.HSS_res = 1;
        f.param->image.Params.h_bar_mode = 2;
    }
    // Hex text with spaces lets a failure show which byte differs.
    QCOMPARE(roundTripFormat(f.d(), code, payload).toHex(' '), payload.toHex(' '));
}

void TestPDataNavigation::subRecordsDecodeThenEncodeGiveTheSameBytes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("30 bytes, parameter scales") << 30 << orientSensors();
    QTest::newRow("42 bytes, high-resolution sensors") << 42 << orientSensorsHR();
    QTest::newRow("48 bytes, high-resolution attitude") << 48 << orientHRSensorsHR();
}

void TestPDataNavigation::subRecordsDecodeThenEncodeGiveTheSameBytes()
{
    QFETCH(int, size);
    QFETCH(QByteArray, payload);
    // This guards the builder, since roundTripSubRecord() chooses the record type by this size.
    QCOMPARE(payload.size(), size);
    DataFixture f;
    QCOMPARE(roundTripSubRecord(f.d(), size, payload).toHex(' '), payload.toHex(' '));
    // A sub-record decoder counts the package by itself, so a format decoder that calls one must
    // not count again.
    QCOMPARE(val(f.cur().packageCount), 1u);
}

void TestPDataNavigation::everyFormatCountsOnePackageAndAgesTheTargetsOnce_data()
{
    QTest::addColumn<int>("code");
    for (int code : NavigationFormats)
        QTest::addRow("format %d", code) << code;
}

void TestPDataNavigation::everyFormatCountsOnePackageAndAgesTheTargetsOnce()
{
    QFETCH(int, code);
    DataFixture f;
    // An age of 1 stands for a running target. The two packages below must bring it to exactly 3;
    // ageing in both a format and its sub-record would give 5.
    f.cur().targetAge = 1;
    f.cur().targetHeading = 10.0;
    // The round trip also encodes, so the counts below show too that encoding leaves the package
    // counter and the target age alone.
    roundTripFormat(f.d(), code, payloadOf(code));
    roundTripFormat(f.d(), code, payloadOf(code));
    QCOMPARE(val(f.cur().packageCount), 2u);
    QCOMPARE(val(f.cur().targetAge), 3u);
    QCOMPARE(val(f.cur().targetHeading), 10.0);
}

void TestPDataNavigation::sensorsUseTheScalesOfTheirRecord_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("gyro0");
    QTest::addColumn<double>("acc1");
    QTest::addColumn<double>("mag0");
    // Parameter scales: 100 counts per deg/s, 10000 per g, 10 nT per count.
    QTest::newRow("format 13") << 13 << 12.34 << -0.5 << 50000.0;
    QTest::newRow("format 24") << 24 << 12.34 << -0.5 << 50000.0;
    QTest::newRow("format 29") << 29 << 12.34 << -0.5 << 50000.0;
    QTest::newRow("format 31") << 31 << 12.34 << -0.5 << 50000.0;
    // Fixed high-resolution scales for gyro and acc; the magnetometer keeps the parameter scale.
    QTest::newRow("format 30") << 30 << 12.34567 << -2.0 << -3000.0;
    QTest::newRow("format 32") << 32 << 12.34567 << -2.0 << -3000.0;
    QTest::newRow("format 36") << 36 << 12.34567 << -2.0 << -3000.0;
    QTest::newRow("format 37") << 37 << 12.34567 << -2.0 << -3000.0;
}

void TestPDataNavigation::sensorsUseTheScalesOfTheirRecord()
{
    QFETCH(int, code);
    QFETCH(double, gyro0);
    QFETCH(double, acc1);
    QFETCH(double, mag0);
    DataFixture f;
    f.param->image.gyroScale = 100;   // the high-resolution records must not use these
    f.param->image.accScale = 10000;
    roundTripFormat(f.d(), code, payloadOf(code));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.gyro[0]), gyro0);
    QCOMPARE(val(c.acc[1]), acc1);
    QCOMPARE(val(c.mag[0]), mag0);
    // The magnitude must be computed from the scaled components of the same package, not from raw
    // counts.
    QCOMPARE(val(c.magAbs), std::sqrt(c.mag[0] * c.mag[0] + c.mag[1] * c.mag[1] + c.mag[2] * c.mag[2]));
    // 127 has the bits 0 to 6 set, which counts as a complete set of sub-frames, so the sensor
    // angles can be computed from the first package on.
    QCOMPARE(val(c.subFrameMask), quint8(127));
    // The angles from the sensors are computed by every one of these formats.
    QVERIFY(c.accMagPitch != 0.0);
}

void TestPDataNavigation::insHeightFollowsTheHeightScale_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("heightOffset");
    QTest::addColumn<int>("hssRes");
    QTest::addColumn<int>("hBarMode");
    QTest::addColumn<double>("divisor");
    // standard and scaled are the divisors that turn the height word into metres, without and with
    // both high-resolution settings.
    struct Row { int code; int offset; double standard; double scaled; };
    // Standard INS blocks: height at block + 8; high-resolution blocks: at block + 16.
    const Row rows[] = {
        {12, 34 + 8, 100, 100},        // not scaled
        {14, 12 + 8, 100, 100},        // not scaled
        {13, 30 + 8, 100, 10000},
        {24, 32 + 8, 100, 10000},
        {29, 30 + 8, 100, 10000},
        {31, 30 + 8, 100, 10000},
        {30, 42 + 16, 1000, 10000},
        {36, 42 + 16, 1000, 10000},
        {32, 42 + 16, 1000, 1000},     // not scaled
        {37, 48 + 16, 1000, 1000},     // not scaled
    };
    for (const Row &r : rows) {
        // HSS_res 0 with barometric mode 2, and the reverse in the next row, show that neither
        // setting alone changes the scale.
        QTest::addRow("format %d, standard", r.code) << r.code << r.offset << 0 << 2 << r.standard;
        QTest::addRow("format %d, high resolution, barometric mode 0", r.code) << r.code << r.offset << 1 << 0 << r.standard;
        QTest::addRow("format %d, high resolution, barometric mode 2", r.code) << r.code << r.offset << 1 << 2 << r.scaled;
    }
}

void TestPDataNavigation::insHeightFollowsTheHeightScale()
{
    QFETCH(int, code);
    QFETCH(int, heightOffset);
    QFETCH(int, hssRes);
    QFETCH(int, hBarMode);
    QFETCH(double, divisor);
    DataFixture f;
    f.param->image.Params.HSS_res = quint8(hssRes);
    f.param->image.Params.h_bar_mode = quint8(hBarMode);
    QByteArray payload = payloadOf(code);
    // The same word reads as -12345.67 m with divisor 100, -1234.567 m with 1000 and -123.4567 m
    // with 10000. Being negative, it also checks the sign.
    patch<qint32>(payload, heightOffset, -1234567);
    // Decoder and encoder have to choose the same divisor; a setting honoured by one of them alone
    // would change the word.
    QCOMPARE(roundTripFormat(f.d(), code, payload).toHex(' '), payload.toHex(' '));
    QCOMPARE(val(f.cur().height), -1234567 / divisor);
}

void TestPDataNavigation::heaveOfTheHeaveFormatsFollowsTheResolution_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("hssOffset");
    QTest::addColumn<int>("hssRes");
    QTest::addColumn<int>("hBarMode");
    QTest::addColumn<double>("heave");
    QTest::addColumn<double>("surge");
    for (int code : {32, 37}) {
        // The heave block of format 37 starts 6 bytes later, the same shift as its INS block has
        // in the table above (48 against 42).
        const int offset = code == 32 ? 74 : 80;
        // The heave word -123456 is divided by 100 here and by 10000 in high resolution, while the
        // surge becomes only ten times smaller.
        QTest::addRow("format %d, standard", code) << code << offset << 0 << 2 << -1234.56 << 15.0;
        // Unlike the INS height, the heave ignores the barometric mode.
        QTest::addRow("format %d, high resolution, barometric mode 0", code) << code << offset << 1 << 0 << -12.3456 << 1.5;
        QTest::addRow("format %d, high resolution, barometric mode 2", code) << code << offset << 1 << 2 << -12.3456 << 1.5;
    }
}

void TestPDataNavigation::heaveOfTheHeaveFormatsFollowsTheResolution()
{
    QFETCH(int, code);
    QFETCH(int, hssOffset);
    QFETCH(int, hssRes);
    QFETCH(int, hBarMode);
    QFETCH(double, heave);
    QFETCH(double, surge);
    DataFixture f;
    f.param->image.Params.HSS_res = quint8(hssRes);
    f.param->image.Params.h_bar_mode = quint8(hBarMode);
    QByteArray payload = payloadOf(code);
    // The heave alone is patched; surge, sway and heave velocity come from the fixture payload.
    patch<qint32>(payload, hssOffset, -123456);
    roundTripFormat(f.d(), code, payload);
    QCOMPARE(val(f.cur().heave), heave);
    QCOMPARE(val(f.cur().surge), surge);
    QCOMPARE(val(f.cur().sway), -surge);
    // The velocity is expected to be 0.1 in every row, so the resolution setting must not touch
    // it.
    QCOMPARE(val(f.cur().vHeave), 0.1);
}

void TestPDataNavigation::positionTypeClasses_data()
{
    QTest::addColumn<int>("positionType");
    QTest::addColumn<int>("info1Bits");
    QTest::addColumn<int>("solutionClass");
    // Types next to the listed ones, such as 19, 49 and 66, are included because they fall into
    // class 6; a test by range would put them in a neighbouring class.
    const struct { int type; int cls; } types[] = {
        {16, 0}, {17, 1}, {18, 2}, {20, 3}, {64, 3}, {65, 3}, {68, 4}, {69, 4}, {77, 4}, {78, 4},
        {32, 5}, {33, 5}, {34, 5}, {48, 5}, {50, 5}, {49, 6}, {0, 6}, {19, 6}, {66, 6}, {255, 6},
    };
    for (const auto &t : types)
        QTest::addRow("type %d", t.type) << t.type << 0 << t.cls;
    // Bits 4-6 come from the info bits shifted by 3; bit 7 is always clear.
    QTest::newRow("type 16, info bits 3") << 16 << 3 << 0x10;   // bit 3 of the shifted bits is cut off
    // 0x0E << 3 is exactly 0x70, so together with class 5 the result is 0x75.
    QTest::newRow("type 50, info bits 0x0E") << 50 << 0x0E << (0x70 | 5);
    // 0xFF << 3 is 0x7F8, of which the mask keeps 0x70: the upper info bits are lost and bit 7
    // stays clear.
    QTest::newRow("type 49, info bits 0xFF") << 49 << 0xFF << (0x70 | 6);
}

void TestPDataNavigation::positionTypeClasses()
{
    QFETCH(int, positionType);
    QFETCH(int, info1Bits);
    QFETCH(int, solutionClass);
    DataFixture f;
    const QByteArray payload = format11(quint8(positionType), quint8(info1Bits));
    // Many types share one class, so the bytes can come back only if the record keeps the type and
    // the info bits beside it.
    QCOMPARE(roundTripFormat(f.d(), 11, payload).toHex(' '), payload.toHex(' '));
    QCOMPARE(int(f.cur().gnssSolutionClass), solutionClass);
    QCOMPARE(int(f.cur().gnssPositionType), positionType);
    QCOMPARE(int(f.cur().gnssInfo1Bits), info1Bits);
    QCOMPARE(int(f.cur().solnSVs), 14);
}

void TestPDataNavigation::shotWordOfTheFullFormatIsTheDeclination_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("shot");
    QTest::addColumn<double>("mdec");
    // The same 16 bits are read twice: unsigned for the shot field, 65536 - 250 = 65286, and
    // signed in 0.01 degree for the declination, -2.5.
    QTest::newRow("-250") << -250 << 65286 << -2.5;
    QTest::newRow("0") << 0 << 0 << 0.0;
    QTest::newRow("1") << 1 << 1 << 0.01;
    QTest::newRow("32767") << 32767 << 32767 << 327.67;
    // This is the sign boundary: one step after 32767 the declination jumps from 327.67 to
    // -327.68, while the unsigned shot value simply goes on.
    QTest::newRow("-32768") << -32768 << 32768 << -327.68;
}

void TestPDataNavigation::shotWordOfTheFullFormatIsTheDeclination()
{
    QFETCH(int, word);
    QFETCH(int, shot);
    QFETCH(double, mdec);
    DataFixture f;
    QVERIFY(f.d().decodeBytes(&PData::setTALVOFullOutputData, format12(qint16(word))));
    QCOMPARE(int(f.cur().shot), shot);
    QCOMPARE(val(f.cur().mdec), mdec);
    // The encoder writes the word from the declination, not from the shot field.
    P_Data d = f.cur();
    // The two fields are made to disagree on purpose. An encoder using the shot field would write
    // 11 11 instead of the declination.
    d.shot = 0x1111;
    d.mdec = -1.23;
    const QByteArray out = f.d().encodeBytes(&PData::setReverseTALVOFullOutputData, d);
    // -1.23 degrees is -123 counts, 0xFF85, stored low byte first at offset 26.
    QCOMPARE(out.mid(26, 2).toHex(), QByteArray("85ff"));   // -123
}

void TestPDataNavigation::referencePositionIsTakenOncePerRun()
{
    DataFixture f;
    QByteArray payload = format13();
    // The first package both sets the reference and is measured against it, so its offsets are
    // exactly zero.
    QVERIFY(f.d().decodeBytes(&PData::setTALVOOPVTOutputData, payload));
    QVERIFY(f.d().referencePositionTaken);
    QCOMPARE(val(f.cur().refGnssPosition[0]), 55.7512);
    QCOMPARE(val(f.cur().refInsPosition[0]), val(f.cur().latitude));
    QCOMPARE(val(f.cur().gnssOffset[0]), 0.0);
    QCOMPARE(val(f.cur().insOffset[2]), 0.0);

    // 0.0001 degree further north, 1 m higher.
    patch<qint32>(payload, 54, 557512000 + 1000);
    // The height word goes from -50 to +50, and 100 counts of 0.01 m are the 1 m expected below.
    patch<qint32>(payload, 54 + 8, -50 + 100);
    // The INS latitude is shifted by the same 1000 counts of 1e-7 degree, so both offsets are
    // compared with one expected value.
    patch<qint32>(payload, 30, 557512345 + 1000);
    QVERIFY(f.d().decodeBytes(&PData::setTALVOOPVTOutputData, payload));
    QCOMPARE(val(f.cur().refGnssPosition[0]), 55.7512);
    // 0.0001 degree of latitude is about 11.12 m on this sphere.
    const double north = 1e-4 * DegToRad * EarthRadius;
    QVERIFY(std::fabs(f.cur().gnssOffset[0] - north) < 1e-6);
    // The longitude was not changed, so the east offset stays zero within rounding.
    QVERIFY(std::fabs(f.cur().gnssOffset[1]) < 1e-9);
    QVERIFY(std::fabs(f.cur().gnssOffset[2] - 1.0) < 1e-9);
    QVERIFY(std::fabs(f.cur().insOffset[0] - north) < 1e-6);

    // A reset starts a new run with a new reference.
    f.d().reset();
    QVERIFY(f.d().decodeBytes(&PData::setTALVOOPVTOutputData, payload));
    // The payload is the shifted one, but it is now its own reference. An offset of about 11 m
    // here would mean that the old reference survived the reset.
    QCOMPARE(val(f.cur().gnssOffset[0]), 0.0);
}

void TestPDataNavigation::gnssVelocityComponentsFromSpeedAndTrack()
{
    // Formats 11 and 14 are left out. For 14, the next test checks that the components keep their
    // earlier values.
    for (int code : {12, 13, 24, 29, 30, 31, 32, 36, 37}) {
        DataFixture f;
        // Expected values are computed from the decoded speed and track, so the fixture payloads
        // may hold different velocities per format.
        roundTripFormat(f.d(), code, payloadOf(code));
        const P_Data &c = f.cur();
        // The format code is the message, because a loop does not name the failing case as a data
        // row would.
        QVERIFY2(std::fabs(c.gnssVNorth - c.horSpeed * std::cos(c.trackGround * DegToRad)) < 1e-12, qPrintable(QString::number(code)));
        QVERIFY(std::fabs(c.gnssVEast - c.horSpeed * std::sin(c.trackGround * DegToRad)) < 1e-12);
        QCOMPARE(val(c.gnssVUp), val(c.verSpeed));
    }
    // Track 90 degrees: all east.
    DataFixture f;
    QVERIFY(f.d().decodeBytes(&PData::setTALVOOPVTOutputData, format13()));
    QCOMPARE(val(f.cur().horSpeed), 12.34);
    // With the whole speed of 12.34 going east, swapped sine and cosine would show at once.
    QVERIFY(std::fabs(f.cur().gnssVEast - 12.34) < 1e-12);
    QVERIFY(std::fabs(f.cur().gnssVNorth) < 1e-12);
    QCOMPARE(val(f.cur().gnssVUp), -0.07);
}

// This format brings no GNSS position, so the reference is taken from whatever the GNSS fields
// hold at that moment: zeros after a reset, or values left from an earlier format.
void TestPDataNavigation::minimalFormatHasNoGnssPosition_data()
{
    QTest::addColumn<double>("earlierGnssLatitude");
    QTest::addColumn<double>("earlierGnssHeight");
    QTest::newRow("after reset: zero reference") << 0.0 << 0.0;
    QTest::newRow("fields hold an earlier value") << 55.0 << 12.5;
}

void TestPDataNavigation::minimalFormatHasNoGnssPosition()
{
    QFETCH(double, earlierGnssLatitude);
    QFETCH(double, earlierGnssHeight);
    DataFixture f;
    f.cur().gnssLatitude = earlierGnssLatitude;
    f.cur().gnssHeight = earlierGnssHeight;
    f.cur().horSpeed = 10.0;
    // The 7.0 is a marker. Recomputing from speed 10 could not give it along with the unset track,
    // so an unwanted update would show.
    f.cur().gnssVNorth = 7.0;
    QByteArray payload = format14();
    QVERIFY(f.d().decodeBytes(&PData::setTALVOMinOutputData, payload));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.refGnssPosition[0]), earlierGnssLatitude);
    QCOMPARE(val(c.refGnssPosition[1]), 0.0);
    QCOMPARE(val(c.refGnssPosition[2]), earlierGnssHeight);
    QCOMPARE(val(c.gnssOffset[0]), 0.0);
    QCOMPARE(val(c.gnssOffset[2]), 0.0);
    QCOMPARE(val(c.refInsPosition[0]), 55.7512345);
    QCOMPARE(val(c.height), -1234.56);
    // No GNSS velocity in this format: the components are not recomputed.
    QCOMPARE(val(c.gnssVNorth), 7.0);
    QCOMPARE(int(c.solnSVs), 9);
    // In this format the solution class is simply the satellite count, unlike format 11, where it
    // is built from the position type.
    QCOMPARE(int(c.gnssSolutionClass), 9);
    QCOMPARE(int(c.gnssInfo2Copy), 0x0A);
    // The value is above 2147483647, so it checks that the time is read as unsigned.
    QCOMPARE(val(c.msGps), 4000000000u);
    QCOMPARE(val(c.temperatures[3]), -12.3);

    // The INS moves; the GNSS offset stays what the unchanged fields give.
    patch<qint32>(payload, 12, 557512345 + 1000);
    QVERIFY(f.d().decodeBytes(&PData::setTALVOMinOutputData, payload));
    QVERIFY(std::fabs(c.insOffset[0] - 1e-4 * DegToRad * EarthRadius) < 1e-6);
    QCOMPARE(val(c.gnssOffset[0]), 0.0);
}

void TestPDataNavigation::sensorsFormatSeaLevelPressureHeight_data()
{
    QTest::addColumn<int>("info2Copy");
    QTest::addColumn<double>("expectedHeight");
    // Receiver height 42 m, parameter altitude 150 m.
    QTest::newRow("no receiver height: parameter altitude") << 0 << 150.0;
    QTest::newRow("receiver height") << 1 << 42.0;
}

void TestPDataNavigation::sensorsFormatSeaLevelPressureHeight()
{
    QFETCH(int, info2Copy);
    QFETCH(double, expectedHeight);
    DataFixture f;
    fitBmp180(f);
    f.param->image.Params.Altitude = 150.0f;
    QByteArray payload = format11(50, 3, quint8(info2Copy));
    // The raw barometer words of format 11 are at offset 78; format 12 has them at 89.
    setUpAndUt(payload, 78);
    QVERIFY(f.d().decodeBytes(&PData::setTALVOSensorsOutputData, payload));
    const P_Data &c = f.cur();
    QVERIFY2(std::fabs(c.pressure - 69964.0) < 5.0, qPrintable(QString::number(c.pressure)));
    // The expected reference is the measured pressure reduced from the known height: about 71.2
    // kPa for 150 m and 70.3 kPa for 42 m.
    const double p0 = c.pressure / std::pow(1.0 - expectedHeight / 44330.0, 5.255);
    QVERIFY2(std::fabs(c.seaLevelPressure - p0) < 1e-6 * p0, qPrintable(QString::number(c.seaLevelPressure)));
    // Using that reference, the barometric height of the same package must lead back to the known
    // height.
    QVERIFY2(std::fabs(c.baroHeight - expectedHeight) < 0.05, qPrintable(QString::number(c.baroHeight)));

    // Taken once per run.
    const double taken = c.seaLevelPressure;
    // The second payload reports no receiver height, so a repeated calculation would use 500 m and
    // give a clearly different reference.
    f.param->image.Params.Altitude = 500.0f;
    QVERIFY(f.d().decodeBytes(&PData::setTALVOSensorsOutputData, format11(50, 3, 0)));
    QCOMPARE(val(c.seaLevelPressure), taken);
}

void TestPDataNavigation::fullFormatSeaLevelPressureAtTheInsHeight()
{
    DataFixture f;
    fitBmp180(f);
    QByteArray payload = format12();
    // The height word counts 0.01 m, so 10000 is 100 m. This format takes its known height from
    // the INS, not from the altitude parameter.
    patch<qint32>(payload, 34 + 8, 10000);   // INS height 100 m
    setUpAndUt(payload, 89);
    QVERIFY(f.d().decodeBytes(&PData::setTALVOFullOutputData, payload));
    QVERIFY(f.d().seaLevelPressureTaken);
    QVERIFY2(std::fabs(f.cur().baroHeight - 100.0) < 0.05, qPrintable(QString::number(f.cur().baroHeight)));
    // 15.0 degrees results from the raw temperature word and the coefficients, which shows that
    // the pressure model ran.
    QCOMPARE(val(f.cur().baroTemperature), 15.0);

    // Without a pressure sensor the standard pressure is the reference.
    DataFixture g;
    // The same payload goes to a fixture without the sensor set-up, so the difference comes from
    // the parameters alone.
    QVERIFY(g.d().decodeBytes(&PData::setTALVOFullOutputData, payload));
    QCOMPARE(val(g.cur().seaLevelPressure), 101325.0);
}

// The formula divides by (1 - h / 44330) raised to 5.255. At 44330 m the base is zero and the
// result infinite; above that the base is negative and the power is not a number.
void TestPDataNavigation::knownHeightOutsideTheBarometricFormulaGivesStandardPressure_data()
{
    QTest::addColumn<qint32>("heightWord");   // INS height of format 12, 0.01 m
    QTest::addColumn<bool>("standard");
    // The last whole metre inside the formula: the base is 1 / 44330, still positive, so the huge
    // result is kept.
    QTest::newRow("44329 m") << 4432900 << false;
    QTest::newRow("44330 m") << 4433000 << true;
    QTest::newRow("100 km") << 10000000 << true;
    // This is about 21475 km, the largest height the word can carry.
    QTest::newRow("largest word") << 2147483647 << true;
}

void TestPDataNavigation::knownHeightOutsideTheBarometricFormulaGivesStandardPressure()
{
    QFETCH(qint32, heightWord);
    QFETCH(bool, standard);
    DataFixture f;
    fitBmp180(f);
    QByteArray payload = format12();
    patch<qint32>(payload, 34 + 8, heightWord);
    setUpAndUt(payload, 89);
    QVERIFY(f.d().decodeBytes(&PData::setTALVOFullOutputData, payload));
    const double p0 = f.cur().seaLevelPressure;
    // This check comes first because it covers both kinds of row, and its message shows the value
    // that failed.
    QVERIFY2(std::isfinite(p0), qPrintable(QString::number(p0)));
    if (standard)
        QCOMPARE(p0, 101325.0);
    else
        QVERIFY(p0 > 1e6);   // a real, if very large, reference
    // The height computed from the reference has to stay finite too, or the bad value would just
    // move one step further.
    QVERIFY(std::isfinite(f.cur().baroHeight));
}

void TestPDataNavigation::quaternionFormatComputesAttitudeAndSensorAngles()
{
    DataFixture f;
    QVERIFY(f.d().decodeBytes(&PData::setTALVOQPVTOutputData, format24()));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.quaternion[0]), 0.7071);
    // The format carries a quaternion instead of angles, so heading and pitch are results of a
    // conversion and are compared with a tolerance.
    QVERIFY(std::fabs(c.heading - 270.0) < 1e-9);
    QVERIFY(std::fabs(c.pitch) < 1e-9);
    // acc (1, -0.5, 0.0001) g
    QVERIFY(std::fabs(c.accMagPitch - (-26.565)) < 0.01);
    QCOMPARE(val(c.latitude), 55.7512345);
    QCOMPARE(val(c.pressure), 100000.0);
    QCOMPARE(val(c.baroHeight), -12.34);
}

void TestPDataNavigation::aidingFormatDecodesTheShortHeadingAndAidingData()
{
    DataFixture f;
    // 777 is a marker that shows whether the decoder leaves a field alone when its payload has no
    // word for it.
    f.cur().latencyPos = 777;
    QVERIFY(f.d().decodeBytes(&PData::setTALVOOPVTADOutputData, format36()));
    const P_Data &c = f.cur();
    QCOMPARE(val(c.anglesPosType), 4u);
    QCOMPARE(val(c.gnssHeading), 123.45);
    // The highest 16-bit value checks that the latency is unsigned; read as signed it would be -1.
    QCOMPARE(val(c.latencyHead), quint16(65535));
    QCOMPARE(val(c.latencyPos), quint16(777));   // not in the short heading block
    QCOMPARE(val(c.odometer), -123.456);
    QCOMPARE(val(c.newAidingData), quint16(0xBEEF));
    // Nine decimals survive here, against seven in the standard INS blocks such as the one of
    // format 24.
    QCOMPARE(val(c.latitude), 55.751234567);
    QCOMPARE(val(c.height), 150.123);
    QCOMPARE(val(c.gnssHeight), -123.456);
    QCOMPARE(int(c.newGps), 1);
}

void TestPDataNavigation::formatsWithTheBarometerRecordLeaveThePressureModelAlone()
{
    // These formats bring pressure and height ready-made; 11, 12 and 14 are not in the list.
    for (int code : {13, 24, 29, 30, 31, 32, 36, 37}) {
        DataFixture f;
        // The sensor is fitted on purpose: without it the pressure model would have little to do,
        // and the test could not show that it was left alone.
        fitBmp180(f);
        roundTripFormat(f.d(), code, payloadOf(code));
        QVERIFY2(!f.d().seaLevelPressureTaken, qPrintable(QString::number(code)));
        // The values are the ones in the record. The model with these coefficients would put about
        // 69964 Pa in place of 100000 only when given the raw words of the fixtures.
        QCOMPARE(val(f.cur().pressure), 100000.0);
        QCOMPARE(val(f.cur().baroHeight), -12.34);
        // The temperature stays at zero, because it comes from the pressure model and not from
        // these payloads.
        QCOMPARE(val(f.cur().baroTemperature), 0.0);
    }
}

// Each test source has its own main and becomes a separate program, so the two test classes share
// no process state.
QTEST_GUILESS_MAIN(TestPDataNavigation)
#include "tst_pdata_navigation.moc"
