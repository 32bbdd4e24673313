// Pressure-altimeter models: the makers' worked examples, the guards of the integer compensation
// and the altitude, the coefficient texts and the factory.

#include "params/pparam.h"
#include "params/ppressurealtimeter.h"

#include <QTest>

#include <memory>

namespace {
struct Words
{
    // The members are filled by position in the brace initialisers, so reordering them would move
    // values to other coefficients without a compile error.
    qint16 ac1, ac2, ac3;
    // These three need the unsigned range: the BMP280 example puts 36477 in ac4, more than a
    // qint16 can hold.
    quint16 ac4, ac5, ac6;
    qint16 b1, b2, mb, mc, md;
};

// The BMP180 datasheet's worked example.
constexpr Words kBmp180Example{408, -72, -14383, 32741, 32757, 23153, 6190, 4, -32768, -8711, 2868};

// Writes the eleven shared words and nothing else, so dig_P9 and dig_P10 keep what they held. A
// BMP_180 that already exists does not see the change until loadCoefficients() is called.
void storeWords(PParam &set, const Words &w)
{
    TVEMParamPayload &p = set.image.Params;
    p.AC1 = w.ac1; p.AC2 = w.ac2; p.AC3 = w.ac3;
    p.AC4 = w.ac4; p.AC5 = w.ac5; p.AC6 = w.ac6;
    p.B1 = w.b1; p.B2 = w.b2; p.MB = w.mb; p.MC = w.mc; p.MD = w.md;
}

// The BMP280 datasheet's worked example, in the shared words and dig_P9.
void storeBmp280Example(PParam &set)
{
    // The BMP280 names lie over the BMP180 words: AC1 to AC3 hold dig_T1 to dig_T3, and AC4 to MD
    // hold dig_P1 to dig_P8. AC5 is unsigned while dig_P2 is signed, so -10685 is stored as 54851
    // and read back as -10685.
    storeWords(set, Words{27504, 26435, -1000, 36477, quint16(-10685), 3024, 2855, 140, -7, 15500, -14600});
    set.image.Params.dig_P9 = 6000;
}
} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data only supplies rows for
// the slot named without that ending, so the two names must stay in step.
class TestPressureAltimeter : public QObject
{
    Q_OBJECT

private slots:
    void bmp180WorkedExample();
    void bmp180ExtremeWordsComputeWithoutOverflow();
    void bmp180ZeroDivisorKeepsReadings_data();
    void bmp180ZeroDivisorKeepsReadings();
    void bmp280WorkedExample();
    void bmp280IgnoresDigP10();
    void bmp280ZeroDivisorGivesZeroPressure();
    void altitudeFormula_data();
    void altitudeFormula();
    void nonPositiveSeaLevelPressureKeepsAltitude_data();
    void nonPositiveSeaLevelPressureKeepsAltitude();
    void skipAltitudeKeepsPreviousExceptAbsent();
    void absentModelReadsZero();
    void coefficientTexts();
    void loadCoefficientsRefreshes();
    void absentModelKeepsItsOwnSet();
    void factoryMakesModelByKind();
};

void TestPressureAltimeter::bmp180WorkedExample()
{
    PParam set;
    storeWords(set, kBmp180Example);
    BMP_180 m(&set);
    QCOMPARE(m.sensorKind(), 1);
    QCOMPARE(m.temperature, 0.0);
    QVERIFY(m.compute(23843, 27898, 101325.0, false));
    QCOMPARE(m.temperature, 15.0);
    QCOMPARE(m.pressure, 69966.0);
    QVERIFY(qAbs(m.altitude - 3016.43) < 0.005);
}

void TestPressureAltimeter::bmp180ExtremeWordsComputeWithoutOverflow()
{
    // Products here exceed 32 bits ((UT - AC6) x AC5, B6 x B6); the result is the exact one.
    PParam set;
    // AC6 = 0 makes UT - AC6 as large as it gets: 65535 x 65535 = 4294836225, beyond a signed
    // 32-bit integer. X1 is then 131068 and the temperature still comes out as 816.0. MD is 1 and
    // not 0, because a zero MD is refused.
    storeWords(set, Words{-32768, -32768, -32768, 65535, 65535, 0, -32768, -32768, 0, -32768, 1});
    BMP_180 m(&set);
    QVERIFY(m.compute(65535, 65535, 101325.0, true));
    QCOMPARE(m.temperature, 816.0);
    QCOMPARE(m.pressure, 72829.0);
}

void TestPressureAltimeter::bmp180ZeroDivisorKeepsReadings_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("ut");
    QTest::newRow("all coefficients 0") << 0 << 27898;
    // Here X1 is 4743, so X1 + MD is not zero, and the model still has to refuse: a zero MD is
    // rejected by itself. The next row shows the same for X1.
    QTest::newRow("MD 0") << 1 << 27898;
    QTest::newRow("X1 0 (UT equals AC6)") << 2 << 23153;
    QTest::newRow("X1 + MD 0") << 3 << 27898;
    QTest::newRow("B4 0 (AC4 0)") << 4 << 27898;
}

void TestPressureAltimeter::bmp180ZeroDivisorKeepsReadings()
{
    QFETCH(int, which);
    QFETCH(int, ut);

    PParam set;
    storeWords(set, kBmp180Example);
    BMP_180 m(&set);
    QVERIFY(m.compute(23843, 27898, 101325.0, false));
    // The good call above gives non-zero readings, so a refused call that cleared them would be
    // noticed.
    const double t = m.temperature, p = m.pressure, a = m.altitude;

    Words w = kBmp180Example;
    switch (which) {
    case 0: w = Words{}; break;
    case 1: w.md = 0; break;
    case 2: break;
    case 3: w.md = qint16(-((27898 - 23153) * 32757 / 32768)); break; // X1 is 4743
    case 4: w.ac4 = 0; break;
    }
    // The model holds its own copy of the words, so both the store and the reload are needed
    // before the changed word takes effect.
    storeWords(set, w);
    m.loadCoefficients(&set);
    QVERIFY(!m.compute(23843, quint16(ut), 101325.0, false));
    QCOMPARE(m.temperature, t);
    QCOMPARE(m.pressure, p);
    QCOMPARE(m.altitude, a);
}

void TestPressureAltimeter::bmp280WorkedExample()
{
    PParam set;
    storeBmp280Example(set);
    BMP_280 m(&set);
    QCOMPARE(m.sensorKind(), 2);
    // adc_T 519888 is the datasheet's temperature reading (32493 << 4).
    QVERIFY(m.compute(25947, 32493, 101325.0, false));
    QVERIFY(qAbs(m.temperature - 25.08247793081682) < 1e-9);
    QVERIFY(qAbs(m.pressure - 100652.57629951368) < 1e-6);
    QVERIFY(qAbs(m.altitude - 56.133401069877394) < 1e-6);
    // tFine is the temperature before its division by 5120, here about 128422.3, and the pressure
    // compensation uses it.
    QVERIFY(qAbs(m.tFine - 25.08247793081682 * 5120.0) < 1e-6);
}

void TestPressureAltimeter::bmp280IgnoresDigP10()
{
    PParam set;
    storeBmp280Example(set);
    BMP_280 a(&set);
    // Model a has already copied its words and b copies them afterwards, so the two differ in
    // dig_P10 alone and must agree on every reading.
    set.image.Params.dig_P10 = -12345;
    BMP_280 b(&set);
    QCOMPARE(b.dig_P10, qint16(-12345));
    for (const auto &[up, ut] : {std::pair{25947, 32493}, std::pair{20000, 30000}, std::pair{65535, 0}}) {
        QVERIFY(a.compute(quint16(up), quint16(ut), 101325.0, false));
        QVERIFY(b.compute(quint16(up), quint16(ut), 101325.0, false));
        QCOMPARE(a.temperature, b.temperature);
        QCOMPARE(a.pressure, b.pressure);
        QCOMPARE(a.altitude, b.altitude);
    }
}

void TestPressureAltimeter::bmp280ZeroDivisorGivesZeroPressure()
{
    PParam set;
    storeBmp280Example(set);
    set.image.Params.AC4 = 0; // dig_P1
    BMP_280 m(&set);
    // Unlike the BMP_180, this model reports success on a zero divisor and gives pressure 0. The
    // altitude formula then yields its upper limit, 44330 x (1 - 0).
    QVERIFY(m.compute(25947, 32493, 101325.0, false));
    QCOMPARE(m.pressure, 0.0);
    QCOMPARE(m.altitude, 44330.0);
}

void TestPressureAltimeter::altitudeFormula_data()
{
    QTest::addColumn<double>("pressure");
    QTest::addColumn<double>("p0");
    QTest::addColumn<double>("altitude");
    QTest::newRow("at sea level") << 101325.0 << 101325.0 << 0.0;
    QTest::newRow("half of p0") << 50662.5 << 101325.0 << 5478.012426022834;
    // Only the ratio of pressure to p0 counts, so this row expects the same altitude as the one
    // before it.
    QTest::newRow("other p0") << 50000.0 << 100000.0 << 5478.012426022834;
}

void TestPressureAltimeter::altitudeFormula()
{
    QFETCH(double, pressure);
    QFETCH(double, p0);
    QFETCH(double, altitude);
    QVERIFY(qAbs(PPressureAltimeter::altitudeFor(pressure, p0) - altitude) < 1e-6);
}

void TestPressureAltimeter::nonPositiveSeaLevelPressureKeepsAltitude_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("p0");
    QTest::newRow("BMP_180, 0") << 1 << 0.0;
    QTest::newRow("BMP_180, negative") << 1 << -5.0;
    QTest::newRow("BMP_280, 0") << 2 << 0.0;
    // NaN compares false with everything, so a guard written as p0 <= 0 would let it through. The
    // guard has to accept only p0 > 0.
    QTest::newRow("BMP_280, NaN") << 2 << qQNaN();
}

void TestPressureAltimeter::nonPositiveSeaLevelPressureKeepsAltitude()
{
    QFETCH(int, kind);
    QFETCH(double, p0);
    PParam set;
    if (kind == 1)
        storeWords(set, kBmp180Example);
    else
        storeBmp280Example(set);
    std::unique_ptr<PPressureAltimeter> m(set.createPressureAltimeter(kind));
    QVERIFY(m->compute(23843, 27898, 90000.0, false));
    const double before = m->altitude;
    QVERIFY(qIsFinite(before));
    // The raw readings differ from those of the first call, so an altitude computed again from
    // them would not match by chance.
    QVERIFY(m->compute(25947, 32493, p0, false));
    QCOMPARE(m->altitude, before);
    QVERIFY(m->pressure > 0.0); // the other readings are still computed
}

void TestPressureAltimeter::skipAltitudeKeepsPreviousExceptAbsent()
{
    PParam set;
    storeWords(set, kBmp180Example);
    BMP_180 m180(&set);
    QVERIFY(m180.compute(23843, 27898, 101325.0, false));
    const double a180 = m180.altitude;
    QVERIFY(m180.compute(20000, 27000, 101325.0, true));
    QCOMPARE(m180.altitude, a180);
    // Shows that the second call did compute a new pressure and skipped the altitude alone.
    QVERIFY(m180.pressure != 69966.0);

    storeBmp280Example(set);
    BMP_280 m280(&set);
    QVERIFY(m280.compute(25947, 32493, 101325.0, false));
    const double a280 = m280.altitude;
    QVERIFY(m280.compute(20000, 30000, 101325.0, true));
    QCOMPARE(m280.altitude, a280);

    AbsentPressureAltimeter none(&set);
    none.altitude = 12.0;
    // The absent model sets altitude to 0 even when told to skip it, so no old value survives.
    QVERIFY(none.compute(1, 2, 101325.0, true));
    QCOMPARE(none.altitude, 0.0);
}

void TestPressureAltimeter::absentModelReadsZero()
{
    PParam set;
    AbsentPressureAltimeter m(&set);
    QCOMPARE(m.sensorKind(), 0);
    m.temperature = m.pressure = m.altitude = 5.0;
    QVERIFY(m.compute(23843, 27898, 101325.0, false));
    QCOMPARE(m.temperature, 0.0);
    QCOMPARE(m.pressure, 0.0);
    QCOMPARE(m.altitude, 0.0);
}

void TestPressureAltimeter::coefficientTexts()
{
    PParam set;
    storeWords(set, kBmp180Example);
    BMP_180 m180(&set);
    QCOMPARE(m180.coefficientsLine1(), QString("AC1 = 408 AC2 = -72 AC3 = -14383 AC4 = 32741 AC5 = 32757"));
    QCOMPARE(m180.coefficientsLine2(), QString("AC6 = 23153 VB1 = 6190 VB2 = 4 MB = -32768 MC = -8711 MD = 2868"));
    AbsentPressureAltimeter none(&set);
    QCOMPARE(none.coefficientsLine1(), m180.coefficientsLine1());
    QCOMPARE(none.coefficientsLine2(), m180.coefficientsLine2());

    storeBmp280Example(set);
    // Set after the example words, which would otherwise overwrite it with 27504.
    set.image.Params.AC1 = qint16(-1); // dig_T1 is unsigned: 65535
    set.image.Params.dig_P10 = -3;
    BMP_280 m280(&set);
    QCOMPARE(m280.coefficientsLine1(),
             QString("dig_T1 = 65535 dig_T2 = 26435 dig_T3 = -1000 dig_P1 = 36477 dig_P2 = -10685"));
    QCOMPARE(m280.coefficientsLine2(),
             QString("dig_P3 = 3024 dig_P4 = 2855 dig_P5 = 140 dig_P6 = -7 dig_P7 = 15500 dig_P8 = -14600 "
                     "dig_P9 = 6000 dig_P10 = -3"));
}

void TestPressureAltimeter::loadCoefficientsRefreshes()
{
    PParam set;
    BMP_180 m(&set);
    QVERIFY(!m.compute(23843, 27898, 101325.0, false)); // all zero: no divisor
    storeWords(set, kBmp180Example);
    // A store into the set does not reach a live model, so whoever edits coefficients has to call
    // loadCoefficients() as well.
    QCOMPARE(m.AC1, qint16(0)); // copied only at construction or load
    m.loadCoefficients(&set);
    QVERIFY(m.compute(23843, 27898, 101325.0, false));
    QCOMPARE(m.pressure, 69966.0);
}

void TestPressureAltimeter::absentModelKeepsItsOwnSet()
{
    PParam own;
    storeWords(own, kBmp180Example);
    PParam other;
    AbsentPressureAltimeter m(&own);
    // The absent model ignores the set passed here and goes on showing the words of the one it was
    // built with.
    m.loadCoefficients(&other);
    QCOMPARE(m.coefficientsLine1(), QString("AC1 = 408 AC2 = -72 AC3 = -14383 AC4 = 32741 AC5 = 32757"));
}

void TestPressureAltimeter::factoryMakesModelByKind()
{
    PParam set;
    for (int kind : {0, 1, 2}) {
        std::unique_ptr<PPressureAltimeter> m(set.createPressureAltimeter(kind));
        QVERIFY(m);
        QCOMPARE(m->sensorKind(), kind);
        // The model refers to the set and does not copy it, so the set must outlive the model. The
        // caller owns the model.
        QVERIFY(&m->param == &set);
    }
    // An explicit unknown kind gives a null pointer, whereas the overload without arguments falls
    // back to the absent model for an unknown Press_Sens code such as 7.
    QVERIFY(set.createPressureAltimeter(3) == nullptr);
    QVERIFY(set.createPressureAltimeter(-1) == nullptr);

    for (int code : {0, 1, 2, 7}) {
        set.image.DeviceInfo.Press_Sens = quint8(code);
        std::unique_ptr<PPressureAltimeter> m(set.createPressureAltimeter());
        QVERIFY(m);
        QCOMPARE(m->sensorKind(), code == 7 ? 0 : code);
    }
}

QTEST_GUILESS_MAIN(TestPressureAltimeter)
#include "tst_pressurealtimeter.moc"
