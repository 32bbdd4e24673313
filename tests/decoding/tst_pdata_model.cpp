// The data model: status-word bookkeeping, averaging into the output and one-second records,
// target ageing, derived navigation values, the built-in-test text, the initial-alignment object
// and the lock.

#include "pdatafixture.h"

#include "kernel/pbegset.h"

#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>

namespace {

// A format 6 sample: heading, pitch, roll in 0.01 degree.
QByteArray mainData(quint16 h, qint16 p, qint16 r, quint16 usw = 0)
{
    // The payload is 16 bytes, built in field order, so the status word sits at offset 10. A
    // heading argument of 100 decodes to 1.00 degree; the zeroed and constant fields are not
    // needed by these tests.
    return Bytes().u16(h).i16(p).i16(r).zeros(4).u16(usw).u16(0).i16(0);
}

// Status block with a sub-frame word, inside a format 0 payload.
QByteArray fullOutput(quint16 subFrameWord)
{
    // Three angle words, 18 zero bytes and four more words put the sub-frame word at offset 32,
    // the last two of 34 bytes. Changing the order here also moves the raw acceleration bytes that
    // a test below patches by offset.
    return Bytes().u16(0).i16(0).i16(0).zeros(18).u16(0).u16(0).u16(0).u16(0).u16(subFrameWord);
}

} // namespace

// Every test builds its own DataFixture, and Qt Test runs a data-driven test once per row, so no
// record, flag or parameter carries over from one case to the next.
class TestPDataModel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the slot of the same name plus _data by name alone, so both must
    // be renamed together.
    void statusWord_data();
    void statusWord();
    void supplyWord_data();
    void supplyWord();
    void subFrameWordsFillTheThermoWords();
    void indexSevenWordDoesNotStopTheCompensation();

    void resetClearsEverythingAndMarksNoTarget();
    void averagingCountBelowTwoPassesEverySample_data();
    void averagingCountBelowTwoPassesEverySample();
    void averagingCountNAveragesAllSamplesOfThePeriod();
    void oneSecondIsTheMeanOfTheLastPeriodSamples();
    void oneSecondWithPeriodZeroIsTheZeroRecord();

    void targetsAreClearedAfterOneSecond();
    void gnssStatusBitsOnlyAccumulate();
    void referencePositionAndOffsets();
    void seaLevelPressureWithoutSensorIsStandard();

    void builtInTestText_data();
    void builtInTestText();
    void initialAlignmentObjectFollowsTheParameter();

    void recordsTravelInQueuedSignals();
    void imuStatusWordMakesTheSensorAnglesTheAttitude();
    void terminateUnderTheLockDoesNotDeadlock();
    void readersCopyWhileAnotherThreadDecodes();
};

// The mode depends on bits 15 and 7 together: bit 15 clear gives 0 whatever bit 7 holds, bit 15
// alone gives 1, both give 2.
void TestPDataModel::statusWord_data()
{
    QTest::addColumn<quint16>("word");
    QTest::addColumn<quint8>("high");
    QTest::addColumn<quint8>("low");
    QTest::addColumn<quint8>("mode");
    QTest::newRow("readiness") << quint16(0x0000) << quint8(0x00) << quint8(0x00) << quint8(0);
    QTest::newRow("bit 7 without bit 15") << quint16(0x0080) << quint8(0x00) << quint8(0x80) << quint8(0);
    QTest::newRow("awake") << quint16(0x8000) << quint8(0x80) << quint8(0x00) << quint8(1);
    QTest::newRow("sleep") << quint16(0x8080) << quint8(0x80) << quint8(0x80) << quint8(2);
    QTest::newRow("all bits") << quint16(0xFFFF) << quint8(0xFF) << quint8(0xFF) << quint8(2);
    // Every bit is set except 15 and 7, which shows that the other fourteen do not influence the
    // mode.
    QTest::newRow("mixed") << quint16(0x7F7F) << quint8(0x7F) << quint8(0x7F) << quint8(0);
}

void TestPDataModel::statusWord()
{
    QFETCH(quint16, word);
    QFETCH(quint8, high);
    QFETCH(quint8, low);
    QFETCH(quint8, mode);
    DataFixture f;
    f.d().setUsw(word);
    QCOMPARE(val(f.cur().usw), word);
    QCOMPARE(val(f.cur().uswHigh), high);
    QCOMPARE(val(f.cur().uswLow), low);
    QCOMPARE(val(f.cur().deviceMode), mode);
}

// The top two bits select the kind and the low 14 bits carry the value. 0x04B0 is kind 0 with 1200
// counts of 0.01 V, so 12.0 V.
void TestPDataModel::supplyWord_data()
{
    QTest::addColumn<quint16>("word");
    QTest::addColumn<quint8>("kind");
    QTest::addColumn<double>("supply");
    QTest::addColumn<double>("vinp");
    QTest::addColumn<double>("vdd");
    // The record starts with supply, vinp and vdd of 9 V from an earlier package.
    QTest::newRow("kind 0: input voltage") << quint16(0x04B0) << quint8(0) << 12.0 << 12.0 << 9.0;
    // The low 14 bits are all set: 16383 counts of 0.01 V give 163.83 V.
    QTest::newRow("kind 0: largest") << quint16(0x3FFF) << quint8(0) << 163.83 << 163.83 << 9.0;
    // Kind 1 counts in 0.001 V, so 3300 is 3.3 V. It goes to vdd and to the common supply voltage,
    // while vinp keeps its earlier 9 V.
    QTest::newRow("kind 1: internal voltage") << quint16(0x4000 | 3300) << quint8(1) << 3.3 << 9.0 << 3.3;
    QTest::newRow("kind 2: nothing else") << quint16(0x8123) << quint8(2) << 9.0 << 9.0 << 9.0;
    QTest::newRow("kind 3: nothing else") << quint16(0xFFFF) << quint8(3) << 9.0 << 9.0 << 9.0;
}

void TestPDataModel::supplyWord()
{
    QFETCH(quint16, word);
    QFETCH(quint8, kind);
    QFETCH(double, supply);
    QFETCH(double, vinp);
    QFETCH(double, vdd);
    DataFixture f;
    // The preset 9 V differs from the decoded voltages, so a field that a kind must leave alone
    // can be told from one that was written.
    f.cur().supplyVoltage = f.cur().vinp = f.cur().vdd = 9.0;
    f.d().setSupplyWord(word);
    // The whole word is kept, kind bits included, even for the kinds that update no voltage.
    QCOMPARE(val(f.cur().supplyWord), quint32(word));
    QCOMPARE(val(f.cur().supplyKind), kind);
    QCOMPARE(val(f.cur().supplyVoltage), supply);
    QCOMPARE(val(f.cur().vinp), vinp);
    QCOMPARE(val(f.cur().vdd), vdd);
}

// The low three bits of the word are the index and the rest is the value: 0x1236 is index 6 with
// value 0x1230. Each word also sets the mask bit of its index.
void TestPDataModel::subFrameWordsFillTheThermoWords()
{
    DataFixture f;
    f.d().setStatusWord(0x1236);   // index 6
    const P_Data &c = f.cur();
    QCOMPARE(val(c.subFrameIndex), quint8(6));
    QCOMPARE(val(c.thermoWords[6]), 0x1230);
    // Index 6 fills words 7 and 8 as well as its own.
    QCOMPARE(val(c.thermoWords[7]), 0x1230);
    QCOMPARE(val(c.thermoWords[8]), 0x1230);
    QCOMPARE(val(c.lastSubFrameWord), 0x1236);
    QCOMPARE(val(c.subFrameMask), quint8(0x40));
    f.d().setStatusWord(0xFFF9);   // index 1, negative
    // The word is signed: 0xFFF9 is -7, and clearing its index bits leaves 0xFFF8, which is -8.
    QCOMPARE(val(c.thermoWords[1]), -8);
    QCOMPARE(val(c.lastSubFrameWord), -7);
    // The previous mask is the one from before this word, so it still shows index 6 alone; the new
    // mask is 0x40 | 0x02 = 0x42.
    QCOMPARE(val(c.previousSubFrameMask), quint8(0x40));
    QCOMPARE(val(c.subFrameMask), quint8(0x42));
    f.d().setStatusWord(0x5557);   // index 7: replaced by the copy of word 6
    // The value 0x5550 carried by this word is dropped, yet its bit is still recorded: 0x42 | 0x80
    // = 0xC2.
    QCOMPARE(val(c.thermoWords[7]), 0x1230);
    QCOMPARE(val(c.subFrameMask), quint8(0xC2));
}

// Compensation waits for the sub-frames 0 to 6. Bit 7 in the mask must not make a complete set
// look incomplete, which a plain comparison with 0x7F would do.
void TestPDataModel::indexSevenWordDoesNotStopTheCompensation()
{
    DataFixture f;
    // Unit calibration: gyro counts are deg/s in radians, acc counts are m/s^2.
    for (int j = 0; j < 3; ++j) {
        // With a factor of 1.0 a count stands for 1 m/s^2, so the expected result is the raw count
        // divided by 9.8106 alone.
        f.param->accScaleFactor(j, 0) = 1.0;
        f.param->gyroScaleFactor(j, 0) = 1.0;
        f.param->magScaleFactor(j, 0) = 1.0;
    }
    const auto decode = [&](quint16 word) {
        QByteArray pl = fullOutput(word);
        // The raw accelerations start at offset 12 with two bytes per axis, so Z is 4 bytes in.
        // Setting the low byte alone is enough for a count of 100.
        pl[12 + 4] = char(100);   // accRaw Z = 100
        QVERIFY(f.d().decodeBytes(&PData::setFullOutputData, pl));
    };
    decode(0x0007);   // index 7 first: sets bit 7
    // Indices 0 to 6 add the seven missing bits to bit 7, which brings the mask to 0xFF.
    for (quint16 k = 0; k < 7; ++k)
        decode(k);
    QCOMPARE(val(f.cur().subFrameMask), quint8(0xFF));
    QCOMPARE(val(f.cur().acc[2]), 0.0);   // the package that completed the set computes nothing
    // The index is a repeat, so the mask stays 0xFF; this package finds the set already complete
    // and computes the acceleration, about 10.19 g.
    decode(0x0003);
    QCOMPARE(val(f.cur().acc[2]), 100.0 / 9.8106);
    QVERIFY(subFramesComplete(f.cur().subFrameMask));
}

void TestPDataModel::resetClearsEverythingAndMarksNoTarget()
{
    DataFixture f;
    QVERIFY(f.d().decodeBytes(&PData::setMainData, mainData(100, 200, 300, 0x8000)));
    // This puts the sample into the averaged and one-second data, so the zero checks after the
    // reset prove that both were emptied.
    f.d().updateAverages();
    // The once-per-run flags are raised by hand, because the sample decoded above is not meant to
    // set them.
    f.d().referencePositionTaken = f.d().seaLevelPressureTaken = f.d().altimeterChecked = true;
    f.d().bit.temperature = 5;
    f.d().reset();
    const P_Data c = f.d().currentRecord();
    QCOMPARE(val(c.packageCount), 0u);
    QCOMPARE(val(c.heading), 0.0);
    // 1000 lies outside the range of an angle and marks "no target". Zero could not serve, since
    // it is a valid heading.
    QCOMPARE(val(c.targetHeading), 1000.0);
    QCOMPARE(val(c.targetPitch), 1000.0);
    QCOMPARE(val(c.targetRoll), 1000.0);
    QCOMPARE(val(f.d().averagedRecord().heading), 0.0);
    QCOMPARE(val(f.d().oneSecondRecord().heading), 0.0);
    QVERIFY(!f.d().referencePositionTaken && !f.d().seaLevelPressureTaken && !f.d().altimeterChecked);
    QCOMPARE(val(f.d().bit.temperature), qint16(0));
}

void TestPDataModel::averagingCountBelowTwoPassesEverySample_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("0 (cleared set)") << 0;
    QTest::newRow("1") << 1;
}

void TestPDataModel::averagingCountBelowTwoPassesEverySample()
{
    QFETCH(int, count);
    DataFixture f;
    // A count of 0 must act like 1, as there is no period of zero samples to wait for.
    f.param->image.averagingCount = quint16(count);
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(f.d().decodeBytes(&PData::setMainData, mainData(quint16(i * 100), 0, 0)));
        QVERIFY(f.d().updateAverages());
        // The whole record is compared byte by byte, so raw words and counters must pass through
        // as well as the scaled angles.
        QCOMPARE(std::memcmp(&f.d().averaged, &f.d().current, sizeof(P_Data)), 0);
    }
}

void TestPDataModel::averagingCountNAveragesAllSamplesOfThePeriod()
{
    DataFixture f;
    f.param->image.averagingCount = 3;
    // This matches the format 6 samples that mainData() builds.
    f.param->image.OutputDataFormat = 6;
    // The values are uneven so that a wrong period shows: the first three average to 3.0, which
    // equals none of them.
    const qint16 pitches[] = {100, 200, 600, 1000, 2000, 3000};
    QList<bool> completes;
    QList<double> means;
    for (qint16 p : pitches) {
        QVERIFY(f.d().decodeBytes(&PData::setMainData, mainData(0, p, 0)));
        const bool done = f.d().updateAverages();
        completes << done;
        if (done)
            means << f.d().averaged.pitch;
    }
    QCOMPARE(completes, (QList<bool>{false, false, true, false, false, true}));
    // Samples 1..3 and 4..6: the completing sample is part of its period.
    QCOMPARE(means.size(), 2);
    // (1 + 2 + 6) / 3 = 3.
    QCOMPARE(means[0], 3.0);
    // (10 + 20 + 30) / 3 = 20. Sums left over from the first period would change this value.
    QCOMPARE(means[1], 20.0);
    // The package counter is not averaged: it holds the count of the completing sample, 6, not the
    // mean 5.
    QCOMPARE(val(f.d().averaged.packageCount), 6u);
}

// The one-second record is a sliding mean over the last Period samples, here 2, and is available
// from the first sample on, unlike the block average above.
void TestPDataModel::oneSecondIsTheMeanOfTheLastPeriodSamples()
{
    DataFixture f;
    f.param->image.Params.Period = 2;
    f.param->image.OutputDataFormat = 6;
    QList<double> pitches;
    QList<double> headings;
    const quint16 h[] = {35900, 100, 200};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(f.d().decodeBytes(&PData::setMainData, mainData(h[i], qint16((i + 1) * 100), 0)));
        // This call adds the sample to the one-second history, so it has to come before the record
        // is read.
        f.d().updateAverages();
        const P_Data one = f.d().oneSecondRecord();
        pitches << one.pitch;
        headings << one.heading;
    }
    // The first value is the mean of one sample; then (1 + 2) / 2 = 1.5 and (2 + 3) / 2 = 2.5,
    // with the oldest sample dropped.
    QCOMPARE(pitches, (QList<double>{1.0, 1.5, 2.5}));
    QCOMPARE(headings[0], 359.0);
    // Headings are averaged across north. A plain mean of 359 and 1 would give 180, the opposite
    // direction.
    QCOMPARE(headings[1], 0.0);   // 359 and 1
    QCOMPARE(headings[2], 1.5);
}

// With Period 0 there are no samples to average. The result must be an all-zero record, with a
// package count of 0 although one package was decoded.
void TestPDataModel::oneSecondWithPeriodZeroIsTheZeroRecord()
{
    DataFixture f;
    f.param->image.Params.Period = 0;
    QVERIFY(f.d().decodeBytes(&PData::setMainData, mainData(100, 100, 100)));
    f.d().updateAverages();
    const P_Data one = f.d().oneSecondRecord();
    QCOMPARE(val(one.heading), 0.0);
    QCOMPARE(val(one.packageCount), 0u);
}

void TestPDataModel::targetsAreClearedAfterOneSecond()
{
    DataFixture f;
    f.param->image.Params.Period = 10;
    f.cur().targetHeading = 90.0;
    // The age starts at 1, as for a target that has just arrived, and each decoded package adds
    // one.
    f.cur().targetAge = 1;
    QList<quint32> ages;
    for (int i = 0; i < 11; ++i) {
        QVERIFY(f.d().decodeBytes(&PData::setMainData, mainData(0, 0, 0)));
        ages << f.cur().targetAge;
    }
    // Period 10 means ten packages a second. Age 11 is still kept; the next package clears the
    // target and sets the age to 0.
    QCOMPARE(ages, (QList<quint32>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
    QCOMPARE(val(f.cur().targetHeading), 1000.0);
    // Clearing concerns the whole target, so the roll is checked although the test set the heading
    // alone.
    QCOMPARE(val(f.cur().targetRoll), 1000.0);
}

void TestPDataModel::gnssStatusBitsOnlyAccumulate()
{
    DataFixture f;
    P_GnssStatus s{};
    s.solnSVs = 9;
    s.gnssInfo1 = 0x10 | 0x80 | 0x02 | 0x0C;   // signals 7, ext 0x30, status class 6, bits 2-3
    // gnssInfo1 is 0x9E here. Its low three bits give status class 6, and bits 2-3 give 3.
    s.gnssInfo2 = 5;
    f.d().setGnssStatus(s);
    const P_Data &c = f.cur();
    QCOMPARE(val(c.gnssSignals), quint8(0x07));
    QCOMPARE(val(c.gnssExtStatus), quint8(0x30));
    QCOMPARE(val(c.gnssStatusA), quint8(6));
    QCOMPARE(val(c.gnssInfo1Bits), quint8(3));
    QCOMPARE(val(c.gnssSolutionClass), quint8(9));
    QCOMPARE(val(c.gnssInfo2Copy), quint8(5));
    s.gnssInfo1 = 0x20 | 0x40 | 0x03;            // bit 4 and bit 7 clear now
    f.d().setGnssStatus(s);
    // The bits of both calls are joined: 0x07 | 0x30 = 0x37, although bits 4 and 7 are clear in
    // the second status.
    QCOMPARE(val(c.gnssSignals), quint8(0x37));
    QCOMPARE(val(c.gnssExtStatus), quint8(0x31));
    // The class accumulates too: the new low bits are 3, and 6 | 3 = 7.
    QCOMPARE(val(c.gnssStatusA), quint8(7));
    // This field is replaced at each call, so it shows the latest byte, 0x63, with no trace of the
    // first one.
    QCOMPARE(val(c.gnssInfo1Unpacked), quint8(0x63));
}

void TestPDataModel::referencePositionAndOffsets()
{
    DataFixture f;
    P_Data &c = f.cur();
    // At latitude 60 the cosine is 0.5, so a degree of longitude is half as long as a degree of
    // latitude.
    c.gnssLatitude = 60.0;
    c.gnssLongitude = 30.0;
    c.gnssHeight = 100.0;
    c.latitude = 60.0;
    c.longitude = 30.0;
    c.height = 50.0;
    // One call stores both references, GNSS and INS. The fields are changed afterwards so that the
    // offsets become non-zero.
    f.d().setReference();
    QVERIFY(f.d().referencePositionTaken);
    c.gnssLatitude = 60.001;
    c.gnssLongitude = 30.002;
    c.gnssHeight = 90.0;
    c.longitude = 29.999;
    f.d().computePositionOffsets();
    // This is the length of one degree of latitude on the sphere, about 111195 m.
    const double r = 6371000.0 * M_PI / 180.0;
    QVERIFY(std::fabs(c.gnssOffset[0] - 0.001 * r) < 1e-6);
    // The cosine is taken at the current GNSS latitude. With the reference latitude 60.0 the
    // result would differ by about 3 mm, far above the tolerance.
    QVERIFY(std::fabs(c.gnssOffset[1] - 0.002 * r * std::cos(60.001 * M_PI / 180.0)) < 1e-6);
    QCOMPARE(val(c.gnssOffset[2]), -10.0);
    // The INS offset uses the INS latitude, still 60.0, hence the factor 0.5: about 55.6 m to the
    // west.
    QVERIFY(std::fabs(c.insOffset[1] + 0.001 * r * 0.5) < 1e-6);
    QCOMPARE(val(c.insOffset[0]), 0.0);

    c.horSpeed = 10.0;
    c.trackGround = 90.0;
    c.verSpeed = -1.5;
    f.d().computeGnssVelocity();
    // The cosine of 90 degrees is not exactly zero in floating point, so the north component needs
    // a tolerance.
    QVERIFY(std::fabs(c.gnssVNorth) < 1e-12);
    QCOMPARE(val(c.gnssVEast), 10.0);
    QCOMPARE(val(c.gnssVUp), -1.5);
}

void TestPDataModel::seaLevelPressureWithoutSensorIsStandard()
{
    DataFixture f;
    f.cur().pressure = 90000.0;
    f.param->image.Params.baro_enabled = 1;
    QCOMPARE(f.d().seaLevelPressureFor(500.0), 101325.0);   // no pressure sensor
    f.param->image.DeviceInfo.Press_Sens = 2;
    // The known height is used to bring the measured pressure down to sea level: 90000 Pa at 500 m
    // gives about 95.5 kPa.
    QVERIFY(std::fabs(f.d().seaLevelPressureFor(500.0) - 90000.0 / std::pow(1 - 500.0 / 44330, 5.255)) < 1e-6);
    // The sensor stays fitted here, so the return to 101325 Pa comes from the two switches alone.
    f.param->image.Params.baro_enabled = 0;
    f.param->image.Params.GNSS_enabled = 0;
    QCOMPARE(f.d().seaLevelPressureFor(500.0), 101325.0);   // both disabled
}

void TestPDataModel::builtInTestText_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("text");
    // The temperature is a little-endian word in 0.01 degree: e2 09 is 2530, shown as 25.3 without
    // a trailing zero. Of the status bytes 05 80, the second is printed first.
    QTest::newRow("25.3") << QByteArray::fromHex("e2090580")
                          << QStringList{"Temperature = 25.3 (deg C)", "USW (L/H) = 10000000/00000101"};
    QTest::newRow("25.34") << QByteArray::fromHex("e6090000")
                           << QStringList{"Temperature = 25.34 (deg C)", "USW (L/H) = 00000000/00000000"};
    // 18 fc is 0xFC18, or -1000 as a signed word, shown as -10.
    QTest::newRow("negative") << QByteArray::fromHex("18fcff01")
                              << QStringList{"Temperature = -10 (deg C)", "USW (L/H) = 00000001/11111111"};
}

void TestPDataModel::builtInTestText()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, text);
    DataFixture f;
    P_GetBitPl bit;
    QVERIFY(payloadFromBytes(reply, bit));
    f.d().setGetBit(bit);
    QCOMPARE(f.d().getBitText(), text);
}

void TestPDataModel::initialAlignmentObjectFollowsTheParameter()
{
    DataFixture f;
    QVERIFY(f.d().begset());
    QVERIFY(!f.d().begset()->isExtended());
    PBegset *first = f.d().begset();
    f.d().curParamChanged();
    // The addresses are compared: an object of the right kind must not be replaced, as that would
    // lose what it holds. After the kind changes below, this pointer is no longer used.
    QCOMPARE(f.d().begset(), first);   // right kind: kept
    f.param->image.Params.InitAlign_block_type = 1;
    f.d().curParamChanged();
    QVERIFY(f.d().begset()->isExtended());
    QCOMPARE(f.d().begset()->recordSize(), 128);
    // Type 2 goes back to the plain object, so a check for "not zero" would choose wrongly.
    f.param->image.Params.InitAlign_block_type = 2;
    f.d().curParamChanged();
    QVERIFY(!f.d().begset()->isExtended());
}

void TestPDataModel::recordsTravelInQueuedSignals()
{
    // The lookups by name below depend on this registration.
    PData::registerMetaTypes();
    for (const char *name : {"P_Data", "P_Begset", "P_FireData"})
        QVERIFY2(QMetaType::fromName(name).isValid(), name);
    // The size fixes the record layout. 1059 is no multiple of 8 although the record holds
    // doubles, so padding added by a changed packing would show here.
    QCOMPARE(QMetaType::fromName("P_Data").sizeOf(), 1059);
    QCOMPARE(QMetaType::fromName("P_Begset").sizeOf(), 100);

    // A record copied through a QVariant (as a queued connection does) arrives whole.
    DataFixture f;
    QVERIFY(f.d().decodeBytes(&PData::setMainData, mainData(12345, -100, 100, 0x8421)));
    const QVariant v = QVariant::fromValue(f.d().currentRecord());
    const P_Data back = v.value<P_Data>();
    QCOMPARE(std::memcmp(&back, &f.d().current, sizeof back), 0);
}

void TestPDataModel::imuStatusWordMakesTheSensorAnglesTheAttitude()
{
    DataFixture f;
    // The factor cancels the division by 9.8106 in the compensation, so a raw count of -1 becomes
    // -1 g.
    for (int j = 0; j < 3; ++j)
        f.param->accScaleFactor(j, 0) = 9.8106;   // one count is 1 g
    f.cur().heading = 123.0;
    f.cur().accRaw[0] = -1;                        // right side down
    // All seven sub-frames are marked as received, because the compensation does not run on an
    // incomplete set.
    f.cur().subFrameMask = 0x7F;
    P_USW_Vdd_Utermo st{};
    st.subFrame = 2;
    f.d().set_USW_Vdd_Utermo_AndCalcMagAccAnglesForIMU(st);
    QCOMPARE(val(f.cur().roll), 90.0);
    QCOMPARE(val(f.cur().roll), val(f.cur().accMagRoll));
    // The heading of 123 set above must be gone, replaced by the one computed from the sensors.
    QCOMPARE(val(f.cur().heading), val(f.cur().accMagHeading));
    QCOMPARE(val(f.cur().subFrameIndex), quint8(2));
}

void TestPDataModel::terminateUnderTheLockDoesNotDeadlock()
{
    DataFixture f;
    QTemporaryDir dir;
    QStringList trace;
    f.d().setDebugLogSink([&](const QString &line) { trace << line; });
    {
        // A writer running under the lock reaches the session length and ends the recording.
        QMutexLocker lock(f.d().mutex());
        f.cur().running = 1;
        f.d().setBaseName(dir.filePath("session"));
        // The caller already holds the lock. If terminate() waited for it again, the test would
        // hang here instead of failing.
        f.d().terminate();
        QCOMPARE(val(f.cur().running), quint8(0));
    }
    QVERIFY(f.d().baseName().isEmpty());
    QCOMPARE(trace, QStringList{"PData::terminate()"});
    f.d().terminate();   // a second call does nothing
    QCOMPARE(trace.size(), 1);
}

void TestPDataModel::readersCopyWhileAnotherThreadDecodes()
{
    DataFixture f;
    f.param->image.averagingCount = 4;
    f.param->image.Params.Period = 50;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // A view timer in another thread reads copies; each copy must be one whole sample.
    QThread *reader = QThread::create([&] {
        while (!stop) {
            const P_Data c = f.d().currentRecord();
            // Pitch and roll are sent with the same value, so a copy in which they differ was
            // taken in the middle of an update.
            if (c.pitch != c.roll)
                ++torn;
            (void)f.d().oneSecondRecord();
            (void)f.d().averagedRecord();
        }
    });
    reader->start();
    for (int i = 0; i < 3000; ++i) {
        // The lock covers decoding and averaging together, so a reader sees the record before or
        // after the whole step.
        QMutexLocker lock(f.d().mutex());
        const qint16 v = qint16(i % 1000);
        f.d().decodeBytes(&PData::setMainData, mainData(0, v, v));
        f.d().updateAverages();
    }
    // The flag must be set before wait(), or the reader loop would not end and wait() would block.
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(torn.load(), 0);
    QCOMPARE(val(f.d().currentRecord().packageCount), 3000u);
}

// The guiless main creates a core application without a window system. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPDataModel)
#include "tst_pdata_model.moc"
