// The aiding-data generator: package layout, scaling and rounding, kind order, test options.
// Expected bytes are written out by hand from the aiding package layout.

#include "kernel/paidingdataimitator.h"
#include "kernel/link/pserial.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, and adjacent literals join, so a
// record can be written as one string per field.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Sum of bytes 2 .. size-3, as the device checks it.
quint16 sumOf(const QByteArray& p)
{
    // Summed in 32 bits and cut to 16 at the end, so the check is the sum modulo 65536. The quint8
    // cast matters where char is signed: without it 0xFF would count as -1.
    quint32 s = 0;
    for (int i = 2; i < p.size() - 2; ++i)
        s += quint8(p[i]);
    return quint16(s);
}

// Completes a hand-written package, so the expected bytes take their sum from sumOf and not from
// the generator under test.
QByteArray withSum(QByteArray p)
{
    // sumOf leaves out the last two bytes, so two zero bytes stand in for the sum; without them
    // the end of the last record would be missed. The sum is then appended low byte first.
    const quint16 s = sumOf(p + QByteArray(2, 0));
    p.append(char(s & 0xFF));
    p.append(char(s >> 8));
    return p;
}

} // namespace

// Each test makes its own generator, so no measurement, kind or option carries over to the next.
// Tests that only build bytes pass a null serial link; the two that queue packages pass a PSerial.
class TestAiding : public QObject
{
    Q_OBJECT

private slots:
    void noKindGivesTheEmptyPackage()
    {
        PAidingDataImitator g(nullptr);
        // The length word counts everything after AA 55, its own two bytes and the sum included:
        // 01 62 07 00 00 6A 00 is 7 bytes. The sum is 01 + 62 + 07 + 00 + 00 = 6A.
        QCOMPARE(g.buildAidingPackage(), hex("AA5501620700006A00"));
        QCOMPARE(g.interval(), 1000);
        QVERIFY(!g.isActive());
    }

    void odometerRoundsHalvesTowardPlusInfinity_data()
    {
        QTest::addColumn<double>("metres");
        QTest::addColumn<QByteArray>("field");
        // Metres are sent as thousandths in a signed 32-bit field, low byte first. 0.0625 is exact
        // in binary, so the product is a true half and shows the rounding direction.
        QTest::newRow("0.0625") << 0.0625 << hex("3F000000");   // 62.5 -> 63
        QTest::newRow("-0.0625") << -0.0625 << hex("C2FFFFFF"); // -62.5 -> -62
        QTest::newRow("1.5") << 1.5 << hex("DC050000");
        // 2147483.648 * 1000 is 2147483648, one more than the field can hold, so 7FFFFFFF goes
        // out.
        QTest::newRow("above range saturates") << 2147483.648 << hex("FFFFFF7F");
        QTest::newRow("below range saturates") << -3000000.0 << hex("00000080");
        QTest::newRow("NaN") << qQNaN() << hex("00000000");
    }
    void odometerRoundsHalvesTowardPlusInfinity()
    {
        QFETCH(double, metres);
        QFETCH(QByteArray, field);
        PAidingDataImitator g(nullptr);
        g.setOdometerMeasurement(Odometer{metres});
        QCOMPARE(g.encodeItem(AidingOdometer), field);
        g.insertAidingDataType(AidingOdometer);
        // Length 0C: 4 bytes of head after AA 55, the count and one kind byte, 4 bytes of
        // odometer, 2 of sum, together 12.
        QCOMPARE(g.buildAidingPackage(), withSum(hex("AA5501620C00") + hex("0101") + field));
    }

    void everyKindIsEncodedByItsTable()
    {
        PAidingDataImitator g(nullptr);
        g.setAirSpeedMeasurement(AirSpeed{30.01f});
        QCOMPARE(g.encodeItem(AidingAirSpeed), hex("B90B"));
        g.setWindDataMeasurement(WindData{10.01f, -5.01f, 0.52f, 0.42f});
        QCOMPARE(g.encodeItem(AidingWind), hex("E903" "0BFE" "3400" "2A00"));
        // Angles are scaled by 1e7, altitude and latency by 1000, the three deviations by 100.
        // 123.4565 gives 123456.5 and so 123457, the same rounding of halves as the odometer.
        g.setExternalPositionMeasurement(
            ExternalPosition{55.75, -37.5, 123.4565, 3.68f, 25.36f, 123.65f, 65.535f});
        // 557500000, -375000000, 123457, 368, 2536, 12365, 65535
        QCOMPARE(g.encodeItem(AidingExternalPosition),
                 hex("60C63A21" "40F4A5E9" "41E20100" "7001" "E809" "4D30" "FFFF"));
        g.setDopplerShiftMeasurement(DopplerShift{-0.5, 0.25, -1.0005, -25.5f, 0.1f});
        // -5000000, 2500000, -1000 (-1000.5 -> -1000), -2550, 10
        QCOMPARE(g.encodeItem(AidingDopplerShift),
                 hex("C0B4B3FF" "A0252600" "18FCFFFF" "0AF6" "0A00"));
        // Kind numbers outside the table give an empty array, not a zero-filled record.
        QCOMPARE(g.encodeItem(0), QByteArray());
        QCOMPARE(g.encodeItem(6), QByteArray());
    }

    // A 16-bit field keeps the low 16 bits of its rounded value, so a value that fits either an
    // unsigned or a signed word reaches the device as it reads it.
    void sixteenBitFieldsKeepTheLowBits_data()
    {
        QTest::addColumn<float>("latency");
        QTest::addColumn<QByteArray>("latencyField");
        QTest::addColumn<float>("airSpeed");
        QTest::addColumn<QByteArray>("airSpeedField");
        QTest::newRow("65.535 s, 327.67 kt") << 65.535f << hex("FFFF") << 327.67f << hex("FF7F");
        // Unlike the 32-bit odometer, these fields wrap: 70 s is 70000, less 65536 leaves 4464 =
        // 0x1170. 400 kt is 40000 = 0x9C40, which a signed reader would see as negative.
        QTest::newRow("70 s, 400 kt") << 70.0f << hex("7011") << 400.0f << hex("409C");
        QTest::newRow("-1 s, -327.68 kt") << -1.0f << hex("18FC") << -327.68f << hex("0080");
        QTest::newRow("0.0015 s, 655.35 kt") << 0.0015f << hex("0200") << 655.35f << hex("FFFF");
        QTest::newRow("NaN") << float(qQNaN()) << hex("0000") << float(qQNaN()) << hex("0000");
    }
    void sixteenBitFieldsKeepTheLowBits()
    {
        QFETCH(float, latency);
        QFETCH(QByteArray, latencyField);
        QFETCH(float, airSpeed);
        QFETCH(QByteArray, airSpeedField);
        PAidingDataImitator g(nullptr);
        ExternalPosition p;
        p.latency = latency;
        p.latitudeStd = 400.0f; // 40000: beyond a signed word, within an unsigned one
        g.setExternalPositionMeasurement(p);
        const QByteArray item = g.encodeItem(AidingExternalPosition);
        QCOMPARE(item.size(), 20);
        // The record is three 4-byte fields followed by four 2-byte ones, so the first deviation
        // starts at byte 12 and the latency at 18.
        QCOMPARE(item.mid(18), latencyField);
        QCOMPARE(item.mid(12, 2), hex("409C"));
        g.setAirSpeedMeasurement(AirSpeed{airSpeed});
        QCOMPARE(g.encodeItem(AidingAirSpeed), airSpeedField);
    }

    void kindsGoOutInTheOrderTheyWereSwitchedOn()
    {
        PAidingDataImitator g(nullptr);
        g.setOdometerMeasurement(Odometer{1.0});
        g.setWindDataMeasurement(WindData{1.0f, 2.0f, 3.0f, 4.0f});
        g.insertAidingDataType(AidingWind);
        g.insertAidingDataType(AidingOdometer);
        g.insertAidingDataType(AidingWind); // already there: no change
        // Kind 3 stays ahead of kind 1: the list keeps the order of insertion, not of number, and
        // a repeated insert neither moves nor doubles an entry.
        QCOMPARE(g.enabledTypes(), (QList<quint8>{3, 1}));
        const QByteArray wind = hex("6400C8002C019001");
        const QByteArray odo = hex("E8030000");
        // The kind bytes come first, all together, then the records in the same order. Length 15
        // is 4 + 3 + 12 + 2 = 21.
        QCOMPARE(g.buildAidingPackage(), withSum(hex("AA5501621500") + hex("020301") + wind + odo));

        // Switching a kind off removes its entry, and switching it on again appends it at the end,
        // so wind now follows the odometer.
        g.insertAidingDataType(AidingWind, false);
        g.insertAidingDataType(AidingWind, true);
        QCOMPARE(g.enabledTypes(), (QList<quint8>{1, 3}));
        QCOMPARE(g.buildAidingPackage(), withSum(hex("AA5501621500") + hex("020103") + odo + wind));

        g.insertAidingDataType(9); // not a kind
        QCOMPARE(g.enabledTypes(), (QList<quint8>{1, 3}));
    }

    void testSetsEnableOdometerAndWind()
    {
        PAidingDataImitator g(nullptr);
        g.testSets();
        // k = 2, kinds 1 and 3, then 4 + 8 bytes of records
        const QByteArray odo = hex("FFFFFF7F");                // 2147483648 saturates
        const QByteArray wind = hex("13D3" "270A" "4E00" "5300"); // -11501, 2599, 78, 83
        QCOMPARE(g.buildAidingPackage(), withSum(hex("AA5501621500") + hex("020103") + odo + wind));
        // testSets fills in the other kinds too without enabling them; encodeItem encodes a kind
        // whether or not it is in the list.
        QCOMPARE(g.encodeItem(AidingAirSpeed), hex("DA02"));
        QCOMPARE(g.encodeItem(AidingExternalPosition),
                 hex("5E1CA035" "FB62BB94" "A02F6300" "7001" "E809" "4D30" "FFFF"));
        QCOMPARE(g.encodeItem(AidingDopplerShift), hex("5E1CA035" "FB62BB94" "A02F6300" "0AF6" "0A00"));
    }

    void wrongSumOptionEndsEveryPackageInAA55()
    {
        PAidingDataImitator g(nullptr);
        g.setWrongCS(true);
        // Only the two sum bytes are replaced by AA 55; the length word still reads 7.
        QCOMPARE(g.buildAidingPackage(), hex("AA550162070000AA55"));
        g.setOdometerMeasurement(Odometer{0.0625});
        g.insertAidingDataType(AidingOdometer);
        QVERIFY(g.buildAidingPackage().endsWith(hex("AA55")));
        g.setWrongCS(false);
        QCOMPARE(g.buildAidingPackage(), withSum(hex("AA5501620C00") + hex("0101") + hex("3F000000")));
    }

    void garbageFollowsThePackage()
    {
        PAidingDataImitator g(nullptr);
        QCOMPARE(g.buildPackages().size(), 1);
        g.setGarbage(true);
        const QList<QByteArray> list = g.buildPackages();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0), hex("AA5501620700006A00"));
        // One stray FE, then a package whose byte after AA 55 is 00 where the generator's own
        // packages carry 01. It holds kinds 2 and 3, air speed and wind.
        QCOMPARE(list.at(1), hex("FEAA5500621300020203B90BE9030BFE34002A009303"));
        // The 21-byte package inside it is well formed, with a right sum.
        const QByteArray inner = list.at(1).mid(1);
        QCOMPARE(inner.size(), 21);
        QCOMPARE(sumOf(inner), quint16(quint8(inner[19]) | (quint8(inner[20]) << 8)));
    }

    void ticksQueueOnTheSerialWorker()
    {
        // Declared before the generator, so it is destroyed after it and the pointer passed in
        // stays valid.
        PSerial serial;
        PAidingDataImitator g(&serial);
        g.setGarbage(true);
        // The slot is called directly, so no timer or event loop is involved. Each package is
        // queued as an item of its own: two with garbage on, then one more without.
        g.outputTimerTimeout();
        QCOMPARE(serial.queuedCount(), 2);
        g.setGarbage(false);
        g.outputTimerTimeout();
        QCOMPARE(serial.queuedCount(), 3);
    }

    void timerTicksAtTheInterval()
    {
        PSerial serial;
        PAidingDataImitator g(&serial);
        g.setInterval(30);
        g.start();
        QVERIFY(g.isActive());
        // The wait runs the event loop, without which the timer could not fire. Two ticks need
        // about 60 ms; the 2 s limit leaves room for a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(serial.queuedCount() >= 2, 2000);
        g.setInterval(20); // a running timer goes on with the new period
        QVERIFY(g.isActive());
        g.stop();
        QVERIFY(!g.isActive());
        const int n = serial.queuedCount();
        // Five periods of 20 ms with the event loop running: a timer that had not stopped would
        // raise the count.
        QTest::qWait(100);
        QCOMPARE(serial.queuedCount(), n);
    }
};

// A guiless main gives a QCoreApplication, enough for the timer's event loop without a display.
// The moc output is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAiding)
#include "tst_core_aiding.moc"
