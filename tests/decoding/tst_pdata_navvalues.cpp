// Navigation formats read from hand-made packages: values of fields that a decode-then-encode
// round trip cannot judge (a scale or an order mistaken the same way both ways), and the averaged
// record of two samples: heave, surge and sway with their velocities, and the headings across
// north.

#include "navfixtures.h"

#include <QtTest>

#include <cmath>

using namespace navfix;

namespace {

// Heave, surge and sway block: heave i32, surge, sway, their velocities i16.
QByteArray hssBlock(qint32 heave, qint16 surge, qint16 sway, qint16 vHeave, qint16 vSurge, qint16 vSway)
{
    return Bytes().i32(heave).i16(surge).i16(sway).i16(vHeave).i16(vSurge).i16(vSway);
}

// GNSS position and velocity with its ground track (0.01 deg).
QByteArray gnssPVHRTrack(quint16 track)
{
    return Bytes().i64(55751234000LL).i64(37612345678LL).i32(-123456).i32(500).u16(track).i32(99);
}
QByteArray gnssPVTrack(quint16 track)
{
    return Bytes().i32(557512000).i32(376123456).i32(-50).i32(1234).u16(track).i32(-7);
}
QByteArray gnssHeadingOf(quint16 heading) { return Bytes().u8(50).u16(heading).u16(10).u16(20).u16(30); }

// One sample of a format: the heave block and the two headings vary, the rest is fixed.
struct NavSample
{
    qint32 heave;
    qint16 surge, sway, vHeave, vSurge, vSway;
    quint16 track, heading; // 0.01 deg
};

QByteArray payload(int code, const NavSample& s)
{
    const QByteArray hss = hssBlock(s.heave, s.surge, s.sway, s.vHeave, s.vSurge, s.vSway);
    switch (code) {
    case 29:
        return Bytes().raw(orientSensors()).raw(insPV()).raw(gnssPVTrack(s.track)).u32(2000).raw(gnssStatus())
            .raw(gnssHeadingOf(s.heading)).raw(baro()).u8(1);
    case 32:
        return Bytes().raw(orientSensorsHR()).raw(insPVHR()).raw(hss).raw(gnssPVHRTrack(s.track)).u32(5000)
            .u16(2346).raw(gnssStatus()).raw(gnssHeadingOf(s.heading)).raw(baro()).u8(1);
    case 37:
        return Bytes().raw(orientHRSensorsHR()).raw(insPVHR()).raw(hss).raw(gnssPVHRTrack(s.track)).u32(7000)
            .u16(2347).raw(gnssStatus()).raw(gnssHeadingOf(s.heading)).raw(baro()).u8(1);
    }
    return {};
}

bool decode(PData& d, int code, const QByteArray& p)
{
    switch (code) {
    case 29: return d.decodeBytes(&PData::setTALVOOPVT2AOutputData, p);
    case 32: return d.decodeBytes(&PData::setTALVOOPVTHSSOutputData, p);
    case 37: return d.decodeBytes(&PData::setTALVOOPVTHSSHROutputData, p);
    }
    return false;
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

} // namespace

class TestPDataNavValues : public QObject
{
    Q_OBJECT

private slots:
    void format11GnssRmsIsInMillimetres()
    {
        DataFixture f;
        QVERIFY(f.d().decodeBytes(&PData::setTALVOSensorsOutputData, format11()));
        // 1500, 2500 and 65535 mm: latitude, longitude, height
        QCOMPARE(val(f.cur().gnssRms[0]), 1.5);
        QCOMPARE(val(f.cur().gnssRms[1]), 2.5);
        QCOMPARE(val(f.cur().gnssRms[2]), 65.535);
    }

    void gnssHeadingLatenciesKeepTheirOrder_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("29") << 29;
        QTest::newRow("32") << 32;
        QTest::newRow("37") << 37;
    }
    void gnssHeadingLatenciesKeepTheirOrder()
    {
        QFETCH(int, code);
        DataFixture f;
        QVERIFY(decode(f.d(), code, payload(code, NavSample{100, 50, -100, 1, 2, 3, 9000, 12345})));
        QCOMPARE(val(f.cur().latencyHead), quint16(10));
        QCOMPARE(val(f.cur().latencyPos), quint16(20));
        QCOMPARE(val(f.cur().latencyVel), quint16(30));
        QCOMPARE(val(f.cur().gnssHeading), 123.45);
    }

    void aidingWindKeepsNorthBeforeEast()
    {
        DataFixture f;
        QByteArray p = format36();
        const int aidingAt = int(p.size()) - int(aiding().size());
        patch<qint16>(p, aidingAt + 6, qint16(-1234)); // north wind
        patch<qint16>(p, aidingAt + 8, qint16(567));   // east wind
        patch<quint16>(p, aidingAt + 10, 89);          // north wind STD
        patch<quint16>(p, aidingAt + 12, 12);          // east wind STD
        QVERIFY(f.d().decodeBytes(&PData::setTALVOOPVTADOutputData, p));
        QCOMPARE(val(f.cur().northWind), -12.34f);
        QCOMPARE(val(f.cur().eastWind), 5.67f);
        QCOMPARE(val(f.cur().northWindStd), 0.89f);
        QCOMPARE(val(f.cur().eastWindStd), 0.12f);
    }

    // Two samples averaged: heave 1 and 3 give 2, and headings 359 and 1 give 0, not 180.
    void heaveAndHeadingsAverage_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("carriesHeave");
        QTest::newRow("29: headings") << 29 << false;
        QTest::newRow("32: heave and headings") << 32 << true;
        QTest::newRow("37: heave and headings") << 37 << true;
    }
    void heaveAndHeadingsAverage()
    {
        QFETCH(int, code);
        QFETCH(bool, carriesHeave);
        DataFixture f;
        f.param->image.OutputDataFormat = quint8(code);
        f.param->image.averagingCount = 2;
        const NavSample first{100, 50, -100, 10, -20, 30, 35900, 35900};
        const NavSample second{300, 150, -300, 30, -40, 50, 100, 100};
        QVERIFY(decode(f.d(), code, payload(code, first)));
        const P_Data a = f.d().current;
        QVERIFY(!f.d().updateAverages());
        QVERIFY(decode(f.d(), code, payload(code, second)));
        const P_Data b = f.d().current;
        QVERIFY(f.d().updateAverages());
        const P_Data m = f.d().averaged;

        if (carriesHeave) {
            QVERIFY(a.heave != 0.0 && a.heave != b.heave);
            QVERIFY2(near(m.heave, (a.heave + b.heave) / 2), qPrintable(QString::number(m.heave)));
            QVERIFY(near(m.surge, (a.surge + b.surge) / 2));
            QVERIFY(near(m.sway, (a.sway + b.sway) / 2));
            QVERIFY(near(m.vHeave, (a.vHeave + b.vHeave) / 2));
            QVERIFY(near(m.vSurge, (a.vSurge + b.vSurge) / 2));
            QVERIFY(near(m.vSway, (a.vSway + b.vSway) / 2));
            QVERIFY(m.vSway != 0.0);
        }
        QVERIFY2(near(m.trackGround, 0.0), qPrintable(QString::number(m.trackGround)));
        QVERIFY2(near(m.gnssHeading, 0.0), qPrintable(QString::number(m.gnssHeading)));
    }
};

QTEST_MAIN(TestPDataNavValues)
#include "tst_pdata_navvalues.moc"
