// Program types, baud-rate codes, package lengths, output rates, sensor scales and the texts of
// codes, with the predicates on the image.

#include "params/paramrules.h"
#include "params/pparam.h"

#include <QTest>

// Exercises the static code tables and the image-based predicates and setters of PParam. The
// table-driven tests come in pairs: a _data slot fills rows with inputs and expected values, and
// Qt Test runs the slot of the same base name once per row. Tests that need state build a fresh
// PParam, write raw bytes into its image, call one setter or predicate and compare the result, so
// no test depends on the order of the others. Codes out of range are part of the tables, because
// their fallbacks are checked as strictly as the regular values.
class TestParamRules : public QObject
{
    Q_OBJECT

private slots:
    void programTypeCoercesOutputFormat_data();
    void programTypeCoercesOutputFormat();
    void baudCodesMapToRates_data();
    void baudCodesMapToRates();
    void baudRateListLeavesOutFastestAndImuDemoSlowest();
    void frameLengthsByFormat_data();
    void frameLengthsByFormat();
    void maxOutputRate_data();
    void maxOutputRate();
    void sensorScalesFromSensorsSet_data();
    void sensorScalesFromSensorsSet();
    void baroFormats_data();
    void baroFormats();
    void textsOfCodes();
    void baudCodeDiffersComparesTheRates_data();
    void baudCodeDiffersComparesTheRates();
    void devicePredicates();
    void setterShortcuts();
};

// Except for type 117, which keeps both of its formats, and the unknown type, each type has one
// row whose format is replaced and one whose format survives. The three colour columns hold the
// theme colour that the same setter call writes.
void TestParamRules::programTypeCoercesOutputFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("expectedFormat");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");

    QTest::newRow("IMU Demo replaces 13") << 60 << 13 << 27 << 0 << 119 << 139;
    QTest::newRow("IMU Demo keeps 35") << 60 << 35 << 35 << 0 << 119 << 139;
    QTest::newRow("TALVO Pro keeps a code without decoder") << 117 << 4 << 4 << 81 << 117 << 154;
    QTest::newRow("TALVO Pro keeps 38") << 117 << 38 << 38 << 81 << 117 << 154;
    QTest::newRow("RIV Ivez replaces 0") << 96 << 0 << 13 << 0 << 90 << 90;
    QTest::newRow("RIV Ivez keeps 36") << 96 << 36 << 36 << 0 << 90 << 90;
    // Accepted formats belong to the type: 30 is kept here for type 0 but becomes 13 for type 226.
    // The fallback differs too: 13 is the replacement for 96, 0 and 226, yet type 215 turns 13
    // into 38.
    QTest::newRow("type 0 coerces like RIV Ivez, black") << 0 << 27 << 13 << 0 << 0 << 0;
    QTest::newRow("type 0 keeps 30") << 0 << 30 << 30 << 0 << 0 << 0;
    QTest::newRow("Pellor Demo replaces 30") << 226 << 30 << 13 << 54 << 100 << 139;
    QTest::newRow("Pellor Demo keeps 37") << 226 << 37 << 37 << 54 << 100 << 139;
    QTest::newRow("MRU Demo replaces 13") << 215 << 13 << 38 << 54 << 100 << 139;
    QTest::newRow("MRU Demo keeps 34") << 215 << 34 << 34 << 54 << 100 << 139;
    QTest::newRow("Quillet Demo replaces 38") << 222 << 38 << 16 << 16 << 78 << 139;
    QTest::newRow("Quillet Demo keeps 25") << 222 << 25 << 25 << 16 << 78 << 139;
    // A type without rules leaves the format alone but still resets the colour to black.
    QTest::newRow("unknown type keeps format, black") << 5 << 2 << 2 << 0 << 0 << 0;
}

void TestParamRules::programTypeCoercesOutputFormat()
{
    QFETCH(int, type);
    QFETCH(int, format);
    QFETCH(int, expectedFormat);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);

    PParam set;
    set.image.themeColor[0] = 200; // overwritten, also to black
    // The format has to be in the image before the type is set, because setProgramType corrects
    // the format it finds there.
    set.image.OutputDataFormat = quint8(format);
    set.setProgramType(quint8(type));
    QCOMPARE(int(set.image.ProgramType), type);
    QCOMPARE(int(set.image.OutputDataFormat), expectedFormat);
    QCOMPARE(int(set.image.themeColor[0]), red);
    QCOMPARE(int(set.image.themeColor[1]), green);
    QCOMPARE(int(set.image.themeColor[2]), blue);
}

// Codes 1 to 10 have a rate of their own. Everything else, 0 and negative numbers included, is
// expected to fall back to 115200, the rate of code 7.
void TestParamRules::baudCodesMapToRates_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rate");
    QTest::newRow("0") << 0 << 115200;
    QTest::newRow("1") << 1 << 4800;
    QTest::newRow("2") << 2 << 9600;
    QTest::newRow("3") << 3 << 14400;
    QTest::newRow("4") << 4 << 19200;
    QTest::newRow("5") << 5 << 38400;
    QTest::newRow("6") << 6 << 57600;
    QTest::newRow("7") << 7 << 115200;
    QTest::newRow("8") << 8 << 230400;
    QTest::newRow("9") << 9 << 460800;
    QTest::newRow("10") << 10 << 921600;
    QTest::newRow("11") << 11 << 115200;
    QTest::newRow("255") << 255 << 115200;
    // Cut down to one byte, 257 would be 1 and give 4800. The expected 115200 shows that the whole
    // int is looked at.
    QTest::newRow("257 is not code 1") << 257 << 115200;
    QTest::newRow("negative") << -1 << 115200;
}

void TestParamRules::baudCodesMapToRates()
{
    QFETCH(int, code);
    QFETCH(int, rate);
    QCOMPARE(PParam::baudRateFromCode(code), rate);
}

// The list omits 921600 for every type tried here, although code 10 maps to that rate. Type 60
// also loses 4800, which shifts all positions by one.
void TestParamRules::baudRateListLeavesOutFastestAndImuDemoSlowest()
{
    PParam set;
    const QStringList all{"4800", "9600", "14400", "19200", "38400", "57600", "115200", "230400", "460800"};
    QCOMPARE(set.baudRateList(), all);
    set.setProgramType(117);
    QCOMPARE(set.baudRateList(), all);
    set.setProgramType(60);
    // In the shortened list 115200 stands at position 5, and 5 + 2 = 7 is its code. With the full
    // list the offset would be 1, so code that turns a position into a baud code must know the
    // program type.
    QCOMPARE(set.baudRateList(), all.mid(1));
    // An entry's position plus 2 is its code in the IMU Demo type.
    QCOMPARE(PParam::baudRateFromCode(int(set.baudRateList().indexOf("115200")) + 2), 115200);
}

void TestParamRules::frameLengthsByFormat_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    // Each pair is a format code and its length in bytes. 42 is also the answer for codes past the
    // last special one, which rows 39 and 255 check.
    const int table[][2] = {{0, 42},   {1, 42},   {2, 42},   {3, 42},   {4, 42},   {5, 42},   {6, 24},
                            {7, 42},   {8, 42},   {9, 42},   {10, 42},  {11, 92},  {12, 102}, {13, 100},
                            {14, 50},  {15, 60},  {16, 62},  {17, 42},  {18, 60},  {19, 27},  {20, 95},
                            {21, 143}, {22, 42},  {23, 42},  {24, 102}, {25, 64},  {26, 38},  {27, 38},
                            {28, 115}, {29, 109}, {30, 137}, {31, 111}, {32, 153}, {33, 47},  {34, 63},
                            {35, 40},  {36, 185}, {37, 159}, {38, 80},  {39, 42},  {255, 42}};
    for (const auto &row : table)
        QTest::addRow("%d", row[0]) << row[0] << row[1];
}

void TestParamRules::frameLengthsByFormat()
{
    QFETCH(int, code);
    QFETCH(int, length);
    QCOMPARE(PParam::frameLength(quint8(code)), length);
}

// The expected rates fit baud / (11 * length). Results below 11 are cut to a whole number, as
// 9600/100 gives 8.7 and then 8; from 11 upwards they are cut to a multiple of 10, as 115200/100
// gives 104.7 and then 100.
void TestParamRules::maxOutputRate_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("rate");
    QTest::newRow("4800/42: 10.39 stays below 11") << 4800 << 42 << 10;
    QTest::newRow("9600/42: 20.78 to a multiple of 10") << 9600 << 42 << 20;
    QTest::newRow("921600/24") << 921600 << 24 << 3490;
    QTest::newRow("115200/100") << 115200 << 100 << 100;
    QTest::newRow("9600/100") << 9600 << 100 << 8;
    // 1210 / (11 * 10) is exactly 11, the smallest result that is already cut to a multiple of 10.
    QTest::newRow("exactly 11 becomes 10") << 11 * 11 * 10 << 10 << 10;
    QTest::newRow("baud 0") << 0 << 42 << 0;
    // A length of 0 must yield 0 and not reach the division.
    QTest::newRow("length 0 is no divisor") << 9600 << 0 << 0;
}

void TestParamRules::maxOutputRate()
{
    QFETCH(int, baud);
    QFETCH(int, length);
    QFETCH(int, rate);
    QCOMPARE(PParam::maxOutputRateFor(baud, length), rate);
}

// Values 1 to 5 are looked up as whole codes. Larger ones split into halves: the upper four bits
// select the gyro scale, the lower four the accelerometer scale. So 5 gives 5000 for the
// accelerometer while 0x95, with the same lower half, gives 2000.
void TestParamRules::sensorScalesFromSensorsSet_data()
{
    QTest::addColumn<int>("sensorsSet");
    QTest::addColumn<int>("gyro");
    QTest::addColumn<int>("acc");
    QTest::newRow("0") << 0 << 10 << 10000;
    QTest::newRow("1") << 1 << 100 << 10000;
    QTest::newRow("2") << 2 << 50 << 10000;
    QTest::newRow("3") << 3 << 20 << 10000;
    QTest::newRow("4") << 4 << 100 << 5000;
    QTest::newRow("5") << 5 << 400 << 5000;
    // The upper half 5 gives gyro 100. The lower half 10 has no entry, so the accelerometer falls
    // back to 10000; the gyro fallback in the next row is 10.
    QTest::newRow("0x5A: acc code 10 beyond table") << 0x5A << 100 << 10000;
    QTest::newRow("0xA3: gyro code 10 beyond table") << 0xA3 << 10 << 4000;
    QTest::newRow("0x36") << 0x36 << 200 << 10000;
    QTest::newRow("0x06: gyro 0, acc 6") << 0x06 << 10 << 10000;
    QTest::newRow("0x95") << 0x95 << 10 << 2000;
    QTest::newRow("0xFF") << 0xFF << 10 << 10000;
}

void TestParamRules::sensorScalesFromSensorsSet()
{
    QFETCH(int, sensorsSet);
    QFETCH(int, gyro);
    QFETCH(int, acc);
    PParam set;
    set.image.Params.sensorsSet = quint8(sensorsSet);
    // Writing sensorsSet alone does not update the scales; this call derives them from the byte.
    // The magnetometer scale is 10 whatever the row.
    set.setSensorScales();
    QCOMPARE(int(set.image.gyroScale), gyro);
    QCOMPARE(int(set.image.accScale), acc);
    QCOMPARE(int(set.image.magScale), 10);
}

void TestParamRules::baroFormats_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("baro");
    // Walking through all codes from 0 to 40 also proves the negative cases, so a format wrongly
    // added to the predicate fails its row.
    for (int c = 0; c <= 40; ++c) {
        const bool baro = c == 13 || c == 16 || c == 24 || c == 25 || c == 29 || c == 30 || c == 31 ||
                          c == 32 || c == 36 || c == 37 || c == 38;
        QTest::addRow("%d", c) << c << baro;
    }
    QTest::newRow("255") << 255 << false;
}

void TestParamRules::baroFormats()
{
    QFETCH(int, code);
    QFETCH(bool, baro);
    QCOMPARE(PParam::hasBaroData(quint8(code)), baro);
    // The member overload must agree with the static one when it takes the code from the image.
    PParam set;
    set.image.OutputDataFormat = quint8(code);
    QCOMPARE(set.hasBaroData(), baro);
}

void TestParamRules::textsOfCodes()
{
    QCOMPARE(PParam::pressureSensorText(0), QString("absent"));
    QCOMPARE(PParam::pressureSensorText(1), QString("type1"));
    QCOMPARE(PParam::pressureSensorText(2), QString("type2"));
    QCOMPARE(PParam::pressureSensorText(3), QString("absent"));
    QCOMPARE(PParam::baroEnabledText(0), QString("disabled"));
    QCOMPARE(PParam::baroEnabledText(1), QString("primary"));
    QCOMPARE(PParam::baroEnabledText(2), QString("secondary"));
    // An unknown baro code yields an empty text, unlike an unknown pressure sensor code, which
    // reads as absent.
    QCOMPARE(PParam::baroEnabledText(3), QString());
    QCOMPARE(PParam::externalSensorText(1), QString("OBD-Link"));
    QCOMPARE(PParam::externalSensorText(2), QString("absent"));
    QCOMPARE(PParam::outputAxesText(1), QString("IMU"));
    QCOMPARE(PParam::outputAxesText(0), QString("Object"));

    // The members without an argument read their codes from two places: the sensor kinds from
    // DeviceInfo, the baro mode and output axes from Params.
    PParam set;
    set.image.DeviceInfo.Press_Sens = 2;
    set.image.DeviceInfo.External_Sens = 1;
    set.image.Params.baro_enabled = 1;
    set.image.Params.Sensors_output_axes = 1;
    QCOMPARE(set.pressureSensorText(), QString("type2"));
    QCOMPARE(set.externalSensorText(), QString("OBD-Link"));
    QCOMPARE(set.baroEnabledText(), QString("primary"));
    QCOMPARE(set.outputAxesText(), QString("IMU"));
}

// Two different codes count as equal when they mean the same rate: 0 and 7 are both 115200, while
// 0 and 10 are 115200 against 921600.
void TestParamRules::baudCodeDiffersComparesTheRates_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("program");
    QTest::addColumn<bool>("differs");
    QTest::newRow("both 0") << 0 << 0 << false;
    QTest::newRow("0 and 7") << 0 << 7 << false;
    QTest::newRow("7 and 0") << 7 << 0 << false;
    QTest::newRow("0 and 10") << 0 << 10 << true;
    QTest::newRow("equal") << 9 << 9 << false;
    QTest::newRow("different") << 8 << 9 << true;
    // Codes without a rate of their own stand for 115200, as 0 does.
    QTest::newRow("196 and 7") << 196 << 7 << false;
    QTest::newRow("7 and 11") << 7 << 11 << false;
    QTest::newRow("196 and 0") << 196 << 0 << false;
    QTest::newRow("196 and 9") << 196 << 9 << true;
    QTest::newRow("10 and 200") << 10 << 200 << true;
}

void TestParamRules::baudCodeDiffersComparesTheRates()
{
    QFETCH(int, device);
    QFETCH(int, program);
    QFETCH(bool, differs);
    PParam set;
    // The device's code lives in the parameter block and the program's own code directly in the
    // image; the predicate compares these two.
    set.image.Params.COM1_bps_TALVO = quint8(device);
    set.image.baudCode = quint8(program);
    QCOMPARE(set.baudCodeDiffers(), differs);
}

void TestParamRules::devicePredicates()
{
    PParam set;
    QCOMPARE(set.lastDeviceType, quint8(255));
    QVERIFY(set.deviceTypeChanged()); // 0 differs from 255
    // Remembers the current type, 0, as the last one seen, so the change flag stays down until
    // DeviceType moves again.
    set.storeDeviceType();
    QVERIFY(!set.deviceTypeChanged());
    set.image.Params.DeviceType = 5;
    QVERIFY(set.deviceTypeChanged());
    QVERIFY(set.isLensetDevice());
    QVERIFY(!set.hasMagnetometers());
    set.image.Params.DeviceType = 2;
    QVERIFY(!set.hasMagnetometers());
    QVERIFY(!set.isLensetDevice());
    set.image.Params.DeviceType = 1;
    QVERIFY(set.hasMagnetometers());

    QVERIFY(!set.isHighResolution());
    set.image.Params.HSS_res = 1;
    QVERIFY(set.isHighResolution());
    // Only the value 1 means high resolution; another nonzero value does not.
    set.image.Params.HSS_res = 2;
    QVERIFY(!set.isHighResolution());
    set.image.Params.Hs_wave = 1;
    QVERIFY(set.isHsWave());
    set.image.Params.Output_Data_Variant = 1;
    QVERIFY(set.isOutputDataVariant());

    // Kinds other than 1 and 2 are reported as 0, so callers can test the kind without knowing the
    // stray values.
    for (int kind : {0, 3, 255}) {
        set.image.DeviceInfo.Press_Sens = quint8(kind);
        QCOMPARE(set.pressureSensorKind(), 0);
        QVERIFY(!set.hasPressureSensor());
    }
    for (int kind : {1, 2}) {
        set.image.DeviceInfo.Press_Sens = quint8(kind);
        QCOMPARE(set.pressureSensorKind(), kind);
        QVERIFY(set.hasPressureSensor());
    }
}

void TestParamRules::setterShortcuts()
{
    PParam set;
    set.setPeriod(400);
    QCOMPARE(int(set.image.Params.Period), 400);
    set.resetBaudCode();
    // The reset writes the explicit code 7, not 0, though both stand for 115200.
    QCOMPARE(int(set.image.baudCode), 7);
}

QTEST_GUILESS_MAIN(TestParamRules)
#include "tst_paramrules.moc"
