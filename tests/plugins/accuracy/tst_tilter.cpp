// Checking points, the nominal attitude of a point, reference codes and the tilter table.

#include "plugins/accuracy/tilter.h"

#include <QTest>

using namespace accuracy;

// The functions under test work on plain values and constant tables, so the tests share no state
// and can run in any order. Each data row carries its expected result as a literal, worked out
// apart from the code it checks.
class TestTilter : public QObject
{
    Q_OBJECT
private slots:
    // Each row lists only the points in use; the entries after them, up to kCheckingPoints, must
    // hold kUnusedPoint.
    void defaultPoints_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<QList<int>>("used");
        QTest::newRow("heading") << int(TestHeading)
                                 << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360};
        // Pitch has 15 points where heading and roll have 13: 80 and 100 stand in place of 90, and
        // 260 and 280 in place of 270, so no point has the pitch straight up or down.
        QTest::newRow("pitch") << int(TestPitch)
                               << QList<int>{0, 30, 60, 80, 100, 120, 150, 180, 210, 240, 260, 280, 300, 330, 360};
        QTest::newRow("roll") << int(TestRoll)
                              << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360};
    }
    void defaultPoints()
    {
        QFETCH(int, test);
        QFETCH(QList<int>, used);
        float points[kTestedAngles][kCheckingPoints];
        // No list contains -1, so a used point that ResetCheckingPoints failed to write is caught.
        for (auto& row : points)
            for (float& p : row)
                p = -1;
        ResetCheckingPoints(points);
        for (int i = 0; i < kCheckingPoints; ++i) {
            // For heading, indexes 0 to 12 come from the list and index 13 onwards expects
            // kUnusedPoint. Test numbers start at 1 and rows at 0, hence test - 1.
            const int expected = i < used.size() ? used.at(i) : kUnusedPoint;
            QCOMPARE(int(kDefaultCheckingPoints[test - 1][i]), expected);
            QCOMPARE(points[test - 1][i], float(expected));
        }
    }

    // A checking point is an angle on a full turn, while the nominal pitch stays within -90 to 90
    // and the roll within -180 to 180. A pitch point past the vertical is therefore expressed as a
    // smaller pitch with the roll turned by 180.
    void nominalAngles_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<float>("a");
        QTest::addColumn<float>("heading");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<float>("roll");
        QTest::newRow("heading 210") << int(TestHeading) << 210.f << 210.f << 0.f << 0.f;
        // Heading is passed on as it is: 360 stays 360 and does not become 0, unlike pitch 360
        // below.
        QTest::newRow("heading 360") << int(TestHeading) << 360.f << 360.f << 0.f << 0.f;
        QTest::newRow("pitch 80") << int(TestPitch) << 80.f << 0.f << 80.f << 0.f;
        QTest::newRow("pitch 90 still upright") << int(TestPitch) << 90.f << 0.f << 90.f << 0.f;
        // Between 90 and 270 the pitch is 180 - a with roll 180: 180 - 100 = 80 here, and 180 -
        // 210 = -30 in the next row. Both limits, 90 and 270, count as upright.
        QTest::newRow("pitch 100 upside down") << int(TestPitch) << 100.f << 0.f << 80.f << 180.f;
        QTest::newRow("pitch 210") << int(TestPitch) << 210.f << 0.f << -30.f << 180.f;
        // From 270 on the pitch is a - 360 with roll 0: 270 - 360 = -90.
        QTest::newRow("pitch 270 upright again") << int(TestPitch) << 270.f << 0.f << -90.f << 0.f;
        QTest::newRow("pitch 330") << int(TestPitch) << 330.f << 0.f << -30.f << 0.f;
        QTest::newRow("pitch 360") << int(TestPitch) << 360.f << 0.f << 0.f << 0.f;
        QTest::newRow("pitch below 0") << int(TestPitch) << -10.f << 0.f << 0.f << 0.f;
        QTest::newRow("roll 180") << int(TestRoll) << 180.f << 0.f << 0.f << 180.f;
        // Above 180 the roll is a - 360, so 210 gives -150, while 180 itself keeps its positive
        // sign.
        QTest::newRow("roll 210") << int(TestRoll) << 210.f << 0.f << 0.f << -150.f;
        QTest::newRow("roll 270") << int(TestRoll) << 270.f << 0.f << 0.f << -90.f;
        QTest::newRow("no such test") << 4 << 30.f << 0.f << 0.f << 0.f;
    }
    void nominalAngles()
    {
        QFETCH(int, test);
        QFETCH(float, a);
        QFETCH(float, heading);
        QFETCH(float, pitch);
        QFETCH(float, roll);
        const TNominalAngles n = NominalAngles(test, a);
        // QCOMPARE allows floats a relative difference, which leaves no room around zero: an
        // expected 0 has to come out as exactly 0.
        QCOMPARE(n.heading, heading);
        QCOMPARE(n.pitch, pitch);
        QCOMPARE(n.roll, roll);
    }

    // A code holds its parts as decimal digits, mode * 10000 + tilter * 100 + position: 3 * 10000
    // + 11 * 100 + 16 = 31116. Each row is checked in both directions.
    void referenceCodes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tilter");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("code");
        QTest::newRow("start value") << 1 << 1 << 1 << 10101;
        QTest::newRow("automatic, tilter 6, position 2") << 2 << 6 << 2 << 20602;
        QTest::newRow("manual, tilter 11, position 16") << 3 << 11 << 16 << 31116;
        QTest::newRow("automatic, tilter 9, position 3") << 2 << 9 << 3 << 20903;
        QTest::newRow("a code without mode") << 0 << 0 << 25 << 25;
    }
    void referenceCodes()
    {
        QFETCH(int, mode);
        QFETCH(int, tilter);
        QFETCH(int, position);
        QFETCH(int, code);
        QCOMPARE(EncodeReference(mode, tilter, position), code);
        const TReference r = DecodeReference(code);
        QCOMPARE(r.mode, mode);
        QCOMPARE(r.tilter, tilter);
        QCOMPARE(r.position, position);
        QCOMPARE(EncodeReference(r), code);
    }

    // Codes read from a file can be anything: they still split into parts that add up again.
    void oddCodesSplitBackIntoTheSameCode_data()
    {
        QTest::addColumn<int>("code");
        // Tilter and position may not be negative, so the mode has to round down: -1 splits into
        // mode -1, tilter 99, position 99, and -10000 + 9900 + 99 = -1. Division that rounds
        // towards zero would give position -1.
        QTest::newRow("negative") << -1;
        QTest::newRow("negative mode") << -20602;
        QTest::newRow("large") << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int. The parts are -214749,
        // 63 and 52; the mode's share alone, -2147490000, lies below the int range, and only
        // adding 6300 + 52 brings the sum back into it.
        QTest::newRow("smallest") << int(-2147483647 - 1);
    }
    void oddCodesSplitBackIntoTheSameCode()
    {
        QFETCH(int, code);
        const TReference r = DecodeReference(code);
        // With both parts held to 0..99, only one split of a code is possible, so the sum below
        // also settles the mode.
        QVERIFY(r.tilter >= 0 && r.tilter < 100);
        QVERIFY(r.position >= 0 && r.position < 100);
        QCOMPARE(EncodeReference(r), code);
    }

    // The entries of the tilters lie one after another in the table, so each first index is the
    // previous one plus that tilter's count: 8 + 9 = 17 for tilter 7. Tilters 2, 3 and 4 have
    // positions but no entries, which gives -1 and takes up no room.
    void tilterPositions_data()
    {
        QTest::addColumn<int>("tilter");
        QTest::addColumn<int>("positions");
        QTest::addColumn<int>("firstIndex");
        QTest::newRow("1") << 1 << 4 << 0;
        QTest::newRow("2") << 2 << 1 << -1;
        QTest::newRow("3") << 3 << 1 << -1;
        QTest::newRow("4") << 4 << 4 << -1;
        QTest::newRow("5") << 5 << 4 << 4;
        QTest::newRow("6") << 6 << 9 << 8;
        QTest::newRow("7") << 7 << 9 << 17;
        QTest::newRow("8") << 8 << 9 << 26;
        QTest::newRow("9") << 9 << 4 << 35;
        QTest::newRow("10") << 10 << 12 << 39;
        QTest::newRow("11") << 11 << 16 << 51;
        QTest::newRow("0") << 0 << 0 << -1;
        QTest::newRow("12") << 12 << 0 << -1;
    }
    void tilterPositions()
    {
        QFETCH(int, tilter);
        QFETCH(int, positions);
        QFETCH(int, firstIndex);
        QCOMPARE(TilterPositions(tilter), positions);
        QCOMPARE(TilterFirstIndex(tilter), firstIndex);
    }

    // The first and last entry of every tilter (a shifted or dropped value shows at a boundary),
    // tilters without entries, and positions beyond a tilter's count.
    void misalignment_data()
    {
        QTest::addColumn<int>("tilter");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("psi");
        QTest::addColumn<float>("teta");
        QTest::addColumn<float>("gamma");
        // The index is the tilter's first index + position - 1: for 6/7 further down, 8 + 7 - 1 =
        // 14.
        QTest::newRow("1/1") << 1 << 1 << 0 << 0.04f << 0.012f << 0.046f;
        QTest::newRow("1/4") << 1 << 4 << 3 << 0.038f << 0.009f << 0.018f;
        QTest::newRow("5/1") << 5 << 1 << 4 << -0.023f << -0.004f << 0.159f;
        QTest::newRow("5/4") << 5 << 4 << 7 << 0.105f << 0.022f << 0.041f;
        QTest::newRow("6/1") << 6 << 1 << 8 << 0.063f << 0.002f << 0.017f;
        QTest::newRow("6/7") << 6 << 7 << 14 << -0.115f << -0.003f << 0.008f;
        QTest::newRow("6/9") << 6 << 9 << 16 << 0.063f << 0.002f << 0.027f;
        QTest::newRow("7/1") << 7 << 1 << 17 << -0.026f << 0.015f << 0.057f;
        QTest::newRow("7/9") << 7 << 9 << 25 << 0.037f << -0.006f << 0.05f;
        QTest::newRow("8/1") << 8 << 1 << 26 << 0.046f << -0.005f << 0.052f;
        QTest::newRow("8/9") << 8 << 9 << 34 << -0.006f << -0.01f << 0.001f;
        // A real entry may be all zeros, just like the answer for a tilter without entries. Only
        // the index, 35 against -1, tells the two apart.
        QTest::newRow("9/1") << 9 << 1 << 35 << 0.f << 0.f << 0.f;
        QTest::newRow("9/3") << 9 << 3 << 37 << 180.f << 0.f << 0.f;
        QTest::newRow("9/4") << 9 << 4 << 38 << 180.f << 0.f << 0.f;
        QTest::newRow("10/1") << 10 << 1 << 39 << -0.041f << 0.015f << 0.012f;
        QTest::newRow("10/2") << 10 << 2 << 40 << -0.045f << 0.029f << -0.241f;
        QTest::newRow("10/12") << 10 << 12 << 50 << -0.001f << 0.023f << 0.039f;
        QTest::newRow("11/1") << 11 << 1 << 51 << 0.f << 0.f << 0.f;
        QTest::newRow("11/16") << 11 << 16 << 66 << 0.f << 0.f << 0.f;
        QTest::newRow("2/1 has no entries") << 2 << 1 << -1 << 0.f << 0.f << 0.f;
        QTest::newRow("3/1 has no entries") << 3 << 1 << -1 << 0.f << 0.f << 0.f;
        QTest::newRow("4/3 has no entries") << 4 << 3 << -1 << 0.f << 0.f << 0.f;
        QTest::newRow("no tilter 12") << 12 << 1 << -1 << 0.f << 0.f << 0.f;
        // Position 9 of tilter 6 moved to tilter 1 would read entry 8 (tilter 6's first): limited.
        QTest::newRow("1/9 limited to 1") << 1 << 9 << 0 << 0.04f << 0.012f << 0.046f;
        // A position out of range falls back to 1, not to the nearest valid one: the last entry,
        // 9/4, would give psi 180 instead of 0.
        QTest::newRow("9/5 limited to 1") << 9 << 5 << 35 << 0.f << 0.f << 0.f;
        QTest::newRow("10/13 limited to 1") << 10 << 13 << 39 << -0.041f << 0.015f << 0.012f;
        // Unlimited, position 0 would give 4 + 0 - 1 = 3, the last entry of tilter 1.
        QTest::newRow("5/0 limited to 1") << 5 << 0 << 4 << -0.023f << -0.004f << 0.159f;
        // Unlimited, this would be index 51 + 17 - 1 = 67, one past the last entry of the table.
        QTest::newRow("11/17 limited to 1") << 11 << 17 << 51 << 0.f << 0.f << 0.f;
    }
    void misalignment()
    {
        QFETCH(int, tilter);
        QFETCH(int, position);
        QFETCH(int, index);
        QFETCH(float, psi);
        QFETCH(float, teta);
        QFETCH(float, gamma);
        QCOMPARE(TilterEntryIndex(tilter, position), index);
        const TMisalignment m = TilterMisalignment(tilter, position);
        QCOMPARE(m.psi, psi);
        QCOMPARE(m.teta, teta);
        QCOMPARE(m.gamma, gamma);
        // An index of -1 must not be used as a subscript. Rows 0, 1 and 2 of the table hold psi,
        // teta and gamma.
        if (index >= 0) {
            QCOMPARE(kTilterTable[0][index], psi);
            QCOMPARE(kTilterTable[1][index], teta);
            QCOMPARE(kTilterTable[2][index], gamma);
        }
    }

    // Whatever position a device holds, it reads only its own tilter's entries.
    void noPositionReadsAnotherTiltersEntry()
    {
        for (int tilter = 1; tilter <= kTilters; ++tilter) {
            const int first = TilterFirstIndex(tilter);
            // Tilters without entries have no range to stay in; misalignment covers their -1.
            if (first < 0)
                continue;
            // The range goes below 1 and beyond 16, the largest number of positions a tilter has.
            for (int position = -3; position <= 20; ++position) {
                const int index = TilterEntryIndex(tilter, position);
                // For tilter 6 the index has to stay within 8 to 16. The message names the pair,
                // since a loop has no data row to identify the failure.
                QVERIFY2(index >= first && index < first + TilterPositions(tilter),
                         qPrintable(QStringLiteral("tilter %1 position %2").arg(tilter).arg(position)));
            }
        }
    }

    // The mode is kept and the tilter replaced. The position stays if the new tilter has that
    // many, otherwise it becomes 1: 9 fits the 12 positions of tilter 10, but not the 4 of tilter
    // 1.
    void moveToTilter_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("tilter");
        QTest::addColumn<int>("moved");
        QTest::newRow("automatic 6/9 to tilter 1: position 1") << 20609 << 1 << 20101;
        QTest::newRow("automatic 6/9 to tilter 10 keeps 9") << 20609 << 10 << 21009;
        QTest::newRow("none 1/1 to tilter 6") << 10101 << 6 << 10601;
        // What counts is the number of positions, not table entries: tilter 2 has one position, so
        // 2 becomes 1.
        QTest::newRow("manual 6/2 to tilter 2: position 1") << 30602 << 2 << 30201;
        QTest::newRow("manual 10/12 to tilter 11 keeps 12") << 31012 << 11 << 31112;
        QTest::newRow("automatic 11/16 to tilter 9: position 1") << 21116 << 9 << 20901;
    }
    void moveToTilter()
    {
        QFETCH(int, code);
        QFETCH(int, tilter);
        QFETCH(int, moved);
        QCOMPARE(MoveToTilter(code, tilter), moved);
    }
};

// Nothing here needs an event loop or a window, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestTilter)
#include "tst_tilter.moc"
