// The report of an accepted calibration and the parameter fields it leaves in the device set and
// its ".prm", without a device (the load that follows fails and says so).

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "magcal/pmagfieldclb.h"
#include "params/pparam.h"

#include "support/earlierfiles.h"
#include "support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Reads four bytes at a byte offset as a little-endian float. Going through an integer and memcpy
// lets the offset be unaligned (510 is not a multiple of 4) and avoids reading the bytes through a
// float pointer. There is no bounds check, so at + 4 must not exceed the array's size.
float floatAt(const QByteArray& b, int at)
{
    const quint32 bits = qFromLittleEndian<quint32>(b.constData() + at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Copies the float's bytes in host order to a byte offset, which need not be aligned. floatAt
// reads little-endian, so the two agree on a little-endian host.
void setFloat(char* base, std::size_t offset, float v)
{
    std::memcpy(base + offset, &v, 4);
}

// An engine holding a finished calibration of the given type, with recognisable values.
struct ReportRig
{
    // The kernel comes first because e is initialised from it. Members are destroyed in reverse
    // order, so it also outlives the temporary directory.
    PKernel k;
    PMagFieldClb* e = k.magFieldClb();
    QTemporaryDir tmp;
    QString dataDir;

    explicit ReportRig(int type)
    {
        // The data directory is a subdirectory of the temporary one and ends in a slash, because
        // tests append file names to it directly.
        dataDir = tmp.path() + "/data/";
        k.data()->setDataDir(dataDir);
        k.setRecordEnabled(true);
        TVEMParamPayload& p = k.deviceParam()->image.Params;
        // Copies eight characters with no terminator. The tests expect the names of the report and
        // parameter files to begin with them.
        std::memcpy(p.IDN, "SIM00042", 8);
        char* base = reinterpret_cast<char*>(&p);
        setFloat(base, offsetof(TVEMParamPayload, Mdec), 10.5f);
        setFloat(base, offsetof(TVEMParamPayload, AlAngles), 1.0f);
        setFloat(base, offsetof(TVEMParamPayload, AlAngles) + 4, 2.5f);
        setFloat(base, offsetof(TVEMParamPayload, AlAngles) + 8, -3.0f);
        // Calibration errors are graded against this threshold. With 100 here, the error of 150
        // set below reads "Good calibration" in a 3D report.
        p.ClbSuccessThreshold = 100;
        // Held in tenths: 5 is reported as "T_H = 0.5".
        p.T_H = 5;
        // A zero here is reported as "n/a", and so is the zero azimuth zone minimum on the next
        // line.
        p.PR_treshold_LC = 0;
        p.Az_Zone_min = 0;
        p.P_Zone_min = 20;
        p.Zone_ctr_lim = 5;

        e->calibrationType = type;
        // No two mirrored elements are equal, so a report or image that swapped rows and columns
        // would fail the comparisons.
        const double t[3][3] = {{1.05, 0.03, -0.02}, {0.01, 0.97, 0.04}, {-0.03, 0.02, 1.02}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                e->Tm_c(i, j) = t[i][j];
        e->Hm0(0, 0) = 1200;
        e->Hm0(1, 0) = -800;
        e->Hm0(2, 0) = 350.5;
        e->fieldT = 49244.2;
        e->fieldH = 20000.25;
        e->fieldZ = -45000.125;
        e->cutThreshold = 1000;
        e->inclinationThreshold = 1.5;
        e->calibrationError = 150;
    }

    // Fills in one measured position for the 3D report and gives the output series uneven lengths.
    // The last three series hold one value and the others two, so the second output row must show
    // 0.000000 in the last three columns.
    void onePosition()
    {
        e->positionSampleCounts = {600};
        // Printed as sixteen binary digits, highest bit first: 0x2001 becomes 0010000000000001.
        e->positionStatusWords = {0x2001};
        e->positionMag0X = {123.456789};
        e->positionMag0Y = {-5.5};
        e->positionMag0Z = {0.0};
        e->positionAlignmentRoll = {1.25};
        e->positionAlignmentPitch = {-0.5};
        e->allPositionsSeries[0] = {1.5, 0.0};
        e->allPositionsSeries[1] = {-2.25, 10.0};
        e->allPositionsSeries[2] = {100.5, 1.0};
        e->allPositionsSeries[3] = {-200.25, 2.0};
        e->allPositionsSeries[4] = {300.0, 3.0};
        e->allPositionsSeries[5] = {1000.0};
        e->allPositionsSeries[6] = {2000.5};
        e->allPositionsSeries[7] = {-3000.125};
    }
};

// The part of the report that the full-text tests share: matrix, vector and field as ReportRig
// sets them. Changing those values in the rig means changing this text too, column widths
// included.
const char* const kHead =
    "Calibration Parameters:\n"
    "Tm_c\n"
    "       1.050000000000000    0.030000000000000   -0.020000000000000\n"
    "       0.010000000000000    0.970000000000000    0.040000000000000\n"
    "      -0.030000000000000    0.020000000000000    1.020000000000000\n"
    "Hm0\n"
    "    1200.000000000000000 -800.000000000000000  350.500000000000000\n"
    "\n"
    "Current magnetic field:\n"
    "    T = 49244.2000, H = 20000.2500, Z = -45000.1250\n"
    "\n";

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. Each test builds its own ReportRig, so no calibration state
// passes from one to the next.
class TestMagReport : public QObject
{
    Q_OBJECT
private slots:
    void threeDReport();
    void twoD2TReport();
    void zoneReportParts();
    void azimuthsAndHeadingsReadWithinATurn();
    void gradeTexts_data();
    void gradeTexts();
    void acceptWritesFieldsReportAndPrm_data();
    void acceptWritesFieldsReportAndPrm();
    void withoutRecordingTheDeviceSetStillTakesTheResult();
    void aReportThatCannotBeWrittenIsSaidAndLeavesNothing_data();
    void aReportThatCannotBeWrittenIsSaidAndLeavesNothing();
    void aReportOverEarlierFilesKeepsWhatTheyWere_data();
    void aReportOverEarlierFilesKeepsWhatTheyWere();
};

// Compares the whole 3D report as one string, so spacing, blank lines and section order all count.
// No reference azimuth is set, which the report shows as NaN.
void TestMagReport::threeDReport()
{
    ReportRig rig(MagFieldClb3D);
    rig.onePosition();
    const QString want = QString("    3D CALIBRATION BY ELLIPSOID\n\n") + kHead
                         + "Ref. Azimuth:\n"
                           "    NaN\n"
                           "\n"
                           "Magnetic declination:\n"
                           "    10.50\n"
                           "\n"
                           "Positions:\n"
                           "    #1: 600 points, Mag0 = 123.456789  -5.500000   0.000000, Tilt0 =  1.2500 -0.5000, USW = "
                           "0010000000000001\n"
                           "\n"
                           "Alignment angles:\n"
                           "    1.00 2.50 -3.00\n"
                           "\n"
                           "Cut threshold:\n"
                           "    1000\n"
                           "\n"
                           "Inclination threshold:\n"
                           "    1.5\n"
                           "\n"
                           "H_filter parameters:\n"
                           "    T_H = 0.5\n"
                           "    PR_threshold_LC = n/a\n"
                           "\n"
                           "Calibration accuracy:\n"
                           "    Good calibration\n"
                           "\n"
                           "Sensor Output:\n"
                           "      1.50     -2.25     100.500000    -200.250000     300.000000    1000.000000    2000.500000"
                           "   -3000.125000\n"
                           "      0.00     10.00       1.000000       2.000000       3.000000       0.000000       0.000000"
                           "       0.000000\n";
    // The lines are joined without a final line break, so one is added to match the expected text.
    QCOMPARE(rig.e->reportLines().join('\n') + '\n', want);
}

// Checks what differs for 2D-2T: three positions, an accuracy for each run in place of a grade
// text, and no PR_threshold_LC line. No output series is filled, so the report ends at the "Sensor
// Output:" heading.
void TestMagReport::twoD2TReport()
{
    ReportRig rig(MagFieldClb2D2T);
    rig.e->positionSampleCounts = {300, 310, 320};
    // One word with no bits, one with bit 13 and one with bit 0, so a reversed bit order in the
    // USW column would show.
    rig.e->positionStatusWords = {0, 0x2000, 1};
    rig.e->positionMag0X = rig.e->positionMag0Y = rig.e->positionMag0Z = {0.0, 0.0, 0.0};
    rig.e->positionAlignmentRoll = rig.e->positionAlignmentPitch = {0.0, 0.0, 0.0};
    rig.e->runHeadingAccuracies = {0.5, 1.25, 3.0};
    const QString zeros = " Mag0 =   0.000000   0.000000   0.000000, Tilt0 =  0.0000  0.0000,";
    const QString want = QString("    2D-2T CALIBRATION BY ELLIPS\n\n") + kHead
                         + "Ref. Azimuth:\n    NaN\n\n"
                           "Magnetic declination:\n    10.50\n\n"
                           "Positions:\n"
                         + "    #1: 300 points," + zeros + " USW = 0000000000000000\n"
                         + "    #2: 310 points," + zeros + " USW = 0010000000000000\n"
                         + "    #3: 320 points," + zeros + " USW = 0000000000000001\n"
                         + "\n"
                           "Alignment angles:\n    1.00 2.50 -3.00\n\n"
                           "Cut threshold:\n    1000\n\n"
                           "Inclination threshold:\n    1.5\n\n"
                           "H_filter parameters:\n    T_H = 0.5\n\n"
                           "Calibration accuracy:\n"
                           "    +/- 0.50  +/- 1.25  +/- 3.00  \n"
                           "\n"
                           "Sensor Output:\n";
    QCOMPARE(rig.e->reportLines().join('\n') + '\n', want);
}

void TestMagReport::zoneReportParts()
{
    ReportRig rig(MagFieldClbZone3D);
    rig.e->positionSampleCounts = {100, 120};
    rig.e->positionStatusWords = {0, 0};
    rig.e->positionReferenceAzimuths = {10.0, 20.5};
    // Just one end of each range is set. The line checked below runs azimuth from, azimuth to,
    // pitch from, pitch to, so the two ends left alone must come out as "n/a" in first and last
    // place.
    rig.e->zoneAzimuthTo = 45.0;
    rig.e->zonePitchFrom = -10.0;
    // The zone report takes its output rows from positionMeans. Two values in each list make two
    // rows, and the last one must read 2 in all eight columns.
    for (auto& l : rig.e->positionMeans)
        l = {1.0, 2.0};
    const QStringList lines = rig.e->reportLines();
    QCOMPARE(lines.first(), QString("    Zone-3D CALIBRATION BY ELLIPSOID"));
    QVERIFY(lines.contains("    10.00 20.50"));
    QVERIFY(lines.contains("    #1: 100 points, USW = 0000000000000000"));
    // QStringList::contains matches whole lines, so this fragment has to be looked for in the
    // joined text. The heading on the next line is a full line and can be looked up directly.
    QVERIFY(!lines.join('\n').contains(" Mag0 = "));
    QVERIFY(!lines.contains("Cut threshold:"));
    const int zone = int(lines.indexOf("Zone settings (Az_Zone_min, P_Zone_min, Zone_ctr_lim):"));
    QVERIFY(zone > 0);
    // The line after the heading holds the three settings of the rig: 0 becomes "n/a", then 20 and
    // 5.
    QCOMPARE(lines[zone + 1], QString("    n/a 20 5"));
    QVERIFY(lines.contains("    Successful calibration"));
    const int detected = int(lines.indexOf("Detected calibration zone (Azimuth, Pitch):"));
    QVERIFY(detected > 0);
    QCOMPARE(lines[detected + 1], QString("    n/a 45.0 -10.0 n/a"));
    QCOMPARE(lines.last(), QString("      2.00      2.00       2.000000       2.000000       2.000000       2.000000"
                                   "       2.000000       2.000000"));
}

// The references typed, the zone's azimuths and the VG3D positions' headings are rounded, then
// read within the turn (0.00..359.99 at two decimals, 0.0..359.9 at one); the pitch beside them
// keeps its sign.
void TestMagReport::azimuthsAndHeadingsReadWithinATurn()
{
    ReportRig zone(MagFieldClbZone3D);
    zone.e->positionSampleCounts = {1, 1, 1, 1, 1};
    zone.e->positionStatusWords = {0, 0, 0, 0, 0};
    // Values on both sides of the rounding limit at each end of the turn. 359.995 rounds to 360.00
    // and wraps to 0.00, -0.004 rounds to zero and must lose its sign, and -0.005 rounds to -0.01
    // and wraps to 359.99.
    zone.e->positionReferenceAzimuths = {359.994, 359.995, 359.999, -0.004, -0.005};
    // At one decimal 359.96 rounds to 360.0 and reads 0.0, while -0.06 rounds to -0.1 and reads
    // 359.9. Wrapping before rounding would let 360.0 through.
    zone.e->zoneAzimuthFrom = 359.96;
    zone.e->zoneAzimuthTo = -0.06;
    // A pitch is not wrapped, so -0.04 must stay "-0.0" and not turn into 0.0 or 360.0.
    zone.e->zonePitchFrom = -0.04;
    zone.e->zonePitchTo = 12.0;
    const QStringList lines = zone.e->reportLines();
    // As printf rounds: 359.995 is held as 359.99500000000000455, -0.005 as -0.0050000000000000001.
    QVERIFY2(lines.contains("    359.99 0.00 0.00 0.00 359.99"), qPrintable(lines.join('\n')));
    const int detected = int(lines.indexOf("Detected calibration zone (Azimuth, Pitch):"));
    QVERIFY(detected > 0);
    QCOMPARE(lines[detected + 1], QString("    0.0 359.9 -0.0 12.0"));

    ReportRig vg3d(MagFieldClbVG3D);
    // For VG3D the first output column comes from this list and the second from series 0. The same
    // -0.005 is put in both, to show that the heading wraps to 359.99 while the value beside it
    // stays -0.01.
    vg3d.e->allPositionsHeading = {359.999, -0.005};
    vg3d.e->allPositionsSeries[0] = {-0.005, 1.0};
    for (int k = 1; k < 8; ++k)
        vg3d.e->allPositionsSeries[size_t(k)] = {0.0, 0.0};
    const QStringList v = vg3d.e->reportLines();
    const int output = int(v.indexOf("Sensor Output:"));
    // Makes sure both output rows exist before they are indexed, since an index past the end of
    // the list is not allowed.
    QVERIFY(output > 0 && output + 2 < v.size());
    QVERIFY2(v[output + 1].startsWith("      0.00     -0.01"), qPrintable(v[output + 1]));
    QVERIFY2(v[output + 2].startsWith("    359.99      1.00"), qPrintable(v[output + 2]));
}

// Error values against the rig's threshold of 100. The limits themselves belong to the better
// grade: 100 is still excellent and 300 still acceptable, while 300.5 is unsuccessful.
void TestMagReport::gradeTexts_data()
{
    QTest::addColumn<double>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("at the threshold") << 100.0 << "Excellent calibration";
    QTest::newRow("150") << 150.0 << "Good calibration";
    QTest::newRow("300") << 300.0 << "Acceptable calibration";
    QTest::newRow("300.5") << 300.5 << "Unsuccessful calibration";
    // Comparisons with NaN are false, so a chain of "greater than" tests could let it through with
    // a good grade. This row requires the worst one.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "Unsuccessful calibration";
}

void TestMagReport::gradeTexts()
{
    QFETCH(double, error);
    QFETCH(QString, text);
    ReportRig rig(MagFieldClb3D);
    rig.e->calibrationError = error;
    QVERIFY(rig.e->reportLines().contains("    " + text));
    // Once the angular accuracy is known it is reported instead of the grade text. 1.25 is exact
    // in binary, so it is a true tie when rounded to one decimal.
    rig.e->accuracyKnown = 1;
    rig.e->angularAccuracy = 1.25;
    // Rendered as the C library renders it: the tie goes to the even digit.
    QVERIFY(rig.e->reportLines().contains("    +/- 1.2  "));
}

// Expected places and values for each calibration type. A matrix takes 36 bytes (nine floats) and
// its vector follows: 1680 + 36 = 1716 and 1728 + 36 = 1764. The zone type writes to the second
// set, the others to the first.
void TestMagReport::acceptWritesFieldsReportAndPrm_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("matrixAt");
    QTest::addColumn<int>("vectorAt");
    QTest::addColumn<int>("initType");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("success");
    QTest::addColumn<QString>("suffix");
    // The grade is 7, the accuracy code 13: each type stores the one it rates by.
    QTest::newRow("2D") << 17 << 1680 << 1716 << 2 << 1 << 7 << "_2D";
    QTest::newRow("2D-2T") << 18 << 1680 << 1716 << 2 << 3 << 7 << "_2D_2T";
    QTest::newRow("3D") << 19 << 1680 << 1716 << 2 << 1 << 13 << "_3D";
    QTest::newRow("Zone 3D") << 20 << 1728 << 1764 << 3 << 3 << 7 << "_Zone_3D";
}

// Accepts a finished calibration of each type, then checks the status word, the report's name and
// text, and the bytes of the parameter image written beside it.
void TestMagReport::acceptWritesFieldsReportAndPrm()
{
    QFETCH(int, type);
    QFETCH(int, matrixAt);
    QFETCH(int, vectorAt);
    QFETCH(int, initType);
    QFETCH(int, count);
    QFETCH(int, success);
    QFETCH(QString, suffix);
    ReportRig rig(type);
    rig.e->positionSampleCounts = {10, 20, 30};
    rig.e->positionStatusWords = {0, 0, 0};
    // A finished calibration: an ellipse fitted, and for 2D-2T the positions merged.
    rig.e->fitSucceeded = 1;
    if (type == MagFieldClb2D2T) {
        for (auto& l : rig.e->positionMeans)
            l = {0.0, 0.0, 0.0};
    }
    rig.e->grade = 7;
    rig.e->accuracyCode = 13;
    // The state accept() is called in here: a started calibration with acceptance requested.
    // Afterwards the whole word must be zero.
    rig.e->statusWord = IS_STARTED | ACCEPT_REQUESTED;
    // The spy is set up before accept() so that a failure signalled during the call is counted
    // too. The check below takes either case: already signalled, or signalled within ten seconds.
    QSignalSpy failed(rig.e, &PMagFieldClb::paramLoadFailed);
    QVERIFY(rig.e->accept());
    QCOMPARE(rig.e->statusWord, quint16(0));
    // No device here: the load fails, and that is said.
    QVERIFY(failed.count() == 1 || failed.wait(10000));

    const QStringList reports = QDir(rig.dataDir).entryList({"SIM00042_MagField_*" + suffix + ".amd"}, QDir::Files);
    QCOMPARE(reports.size(), 1);
    // The wildcard above is too loose by itself, as "*_3D.amd" would also match a name ending in
    // "_Zone_3D.amd". Here the six digits must be followed at once by the suffix.
    QVERIFY(QRegularExpression("^SIM00042_MagField_\\d{6}" + suffix + "\\.amd$").match(reports[0]).hasMatch());
    QFile report(rig.dataDir + reports[0]);
    // Opened without the Text flag, so line endings are not translated and a carriage return in
    // the file would be seen.
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    QVERIFY(!text.contains('\r'));
    QVERIFY(text.startsWith(PMagFieldClb::reportTitle(type).toUtf8() + "\n\nCalibration Parameters:\n"));
    // No output series is filled in this test, so nothing may follow the heading.
    QVERIFY(text.endsWith("Sensor Output:\n"));

    QString prmName = reports[0];
    prmName.replace(".amd", ".prm");
    QFile prm(rig.dataDir + prmName);
    QVERIFY(prm.open(QIODevice::ReadOnly));
    const QByteArray image = prm.readAll();
    QCOMPARE(image.size(), 3072);
    // The rig's matrix and vector narrowed to float, in row order. They must appear twice in the
    // image: at 510 and 546 for every type, and in the set that belongs to the type.
    const float t[9] = {1.05f, 0.03f, -0.02f, 0.01f, 0.97f, 0.04f, -0.03f, 0.02f, 1.02f};
    const float h[3] = {1200.0f, -800.0f, 350.5f};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(floatAt(image, 510 + 4 * i), t[i]);
        QCOMPARE(floatAt(image, matrixAt + 4 * i), t[i]);
    }
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(floatAt(image, 546 + 4 * i), h[i]);
        QCOMPARE(floatAt(image, vectorAt + 4 * i), h[i]);
    }
    // The other set stays as it was.
    const int otherMatrix = matrixAt == 1680 ? 1728 : 1680;
    QCOMPARE(floatAt(image, otherMatrix), 0.0f);
    // The type byte has its top bit set and the type number less 16 below it: 3D is 19, which
    // gives 0x83.
    QCOMPARE(int(quint8(image[718])), 0x80 + type - 16);
    QCOMPARE(int(quint8(image[719])), count);
    QCOMPARE(int(quint8(image[720])), success);
    QCOMPARE(int(quint8(image[1617])), initType);
}

// With recording off, accept() must leave the data directory without files, yet still put the
// result in the device set and go on to the load. A 3D result is rated by its accuracy code, hence
// the 9.
void TestMagReport::withoutRecordingTheDeviceSetStillTakesTheResult()
{
    ReportRig rig(MagFieldClb3D);
    rig.k.setRecordEnabled(false);
    rig.e->accuracyCode = 9;
    rig.e->statusWord = IS_STARTED | ACCEPT_REQUESTED;
    QSignalSpy loads(&rig.k, &PKernel::completeParamLoad);
    QVERIFY(rig.e->accept());
    QVERIFY(loads.count() == 1 || loads.wait(10000));
    QVERIFY(QDir(rig.dataDir).entryList(QDir::Files).isEmpty());
    const TVEMParamPayload& p = rig.k.deviceParam()->image.Params;
    QCOMPARE(p.ClbSuccess, quint8(9));
    QCOMPARE(p.CalibrType, quint8(0x83));
    // Copies the set out of memory so that it can be read with the same byte offsets as a ".prm"
    // file.
    QByteArray image(reinterpret_cast<const char*>(&p), int(sizeof p));
    QCOMPARE(floatAt(image, 510), 1.05f);
    // 1716 is the start of the vector and 8 skips two floats, so this is its third element, 350.5.
    QCOMPARE(floatAt(image, 1716 + 8), 350.5f);
}

void TestMagReport::aReportThatCannotBeWrittenIsSaidAndLeavesNothing_data()
{
    // Either "full", or "limit " followed by a size in bytes, which the test reads from the sixth
    // character on.
    QTest::addColumn<QString>("how");
    // The order matters: the test matches these one by one with the lines of the message, report
    // first and image second.
    QTest::addColumn<QStringList>("failing"); // the suffixes of the files named
    QTest::newRow("full disk") << "full" << QStringList{".amd", ".prm"};
    // The report (a few hundred bytes) fits, the 3,072-byte parameter image does not.
    QTest::newRow("size limit below the parameter image") << "limit 2000" << QStringList{".prm"};
    QTest::newRow("size limit below the report") << "limit 100" << QStringList{".amd", ".prm"};
}

// The report of an accepted calibration and the ".prm" beside it are written whole or not at all;
// one that cannot be written leaves no file and is said (which file, why) while the result still
// goes to the device.
void TestMagReport::aReportThatCannotBeWrittenIsSaidAndLeavesNothing()
{
    QFETCH(QString, how);
    QFETCH(QStringList, failing);
    // Declared before the rig so that it is destroyed after it, when the kernel no longer uses the
    // directory.
    FullFileSystem full;
    if (how == "full" && !full.mounted())
        QSKIP(qPrintable(full.why()));
    ReportRig rig(MagFieldClb3D);
    if (how == "full") {
        rig.dataDir = full.path() + "/";
        rig.k.data()->setDataDir(rig.dataDir);
    }
    // The directory has to exist before the disk is filled, because making it may need space as
    // well.
    QVERIFY(QDir().mkpath(rig.dataDir));
    rig.onePosition();
    rig.e->fitSucceeded = 1;
    rig.e->statusWord = IS_STARTED | ACCEPT_REQUESTED;
    if (how == "full")
        QVERIFY(full.fill());
    QSignalSpy notWritten(rig.e, &PMagFieldClb::reportNotWritten);
    QSignalSpy loadFailed(rig.e, &PMagFieldClb::paramLoadFailed);
    {
        // The limit is held for the inner block alone, so it is lifted before the checks and does
        // not affect what else the program writes.
        std::unique_ptr<FileSizeLimit> limit;
        if (how.startsWith("limit "))
            limit = std::make_unique<FileSizeLimit>(how.mid(6).toInt());
        QVERIFY(rig.e->accept());
    }
    // Both failures must arrive in one signal, as one text with a line for each file.
    QCOMPARE(notWritten.size(), 1);
    const QString text = notWritten.first().first().toString();
    // The system's own wording for the two errors, so the reason in the message must come from the
    // failed write.
    const QString reason = how == "full" ? "No space left on device" : "File too large";
    const QStringList lines = text.split('\n');
    QCOMPARE(lines.size(), failing.size());
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines[i].startsWith("Cannot write " + QDir::toNativeSeparators(rig.dataDir) + "SIM00042_MagField_"),
                 qPrintable(lines[i]));
        QVERIFY2(lines[i].contains("_3D" + failing[i] + " (" + reason + ")"), qPrintable(lines[i]));
    }
    const QStringList left = QDir(rig.dataDir).entryList(QDir::Files);
    // When both files fail, the directory must be empty, with no partly written or temporary file.
    // When just the image fails, the report may stay but no ".prm" may.
    if (failing.size() == 2)
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    else
        QCOMPARE(left.filter(".prm").size(), 0);
    // The result still went into the device set, and its load was tried (no device here).
    QVERIFY(loadFailed.count() == 1 || loadFailed.wait(10000));
}

void TestMagReport::aReportOverEarlierFilesKeepsWhatTheyWere_data()
{
    earlierfiles::addRows();
}

// A calibration accepted by an ordinary user over an earlier report and image of the same name
// (made in the same second), of each kind users have: they hold what an acceptance writes where
// no earlier file is, and keep the earlier files' mode, owner, group and links.
void TestMagReport::aReportOverEarlierFilesKeepsWhatTheyWere()
{
    QFETCH(int, kind);
    if (earlierfiles::Case(kind) == earlierfiles::Case::LongName)
        QSKIP("the report's name is the program's own (the device, the time): never 255 bytes");
    earlierfiles::Folder folder{earlierfiles::Case(kind)};
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    // One complete acceptance into the given directory. It counts as successful if accept()
    // returns true and no report failure was signalled. It is used both for the reference files
    // and for the run as an ordinary user.
    const auto accept = [](const QString& dataDir, QString* notWritten) {
        ReportRig rig(MagFieldClb3D);
        rig.dataDir = dataDir;
        rig.k.data()->setDataDir(dataDir);
        rig.onePosition();
        rig.e->fitSucceeded = 1;
        rig.e->statusWord = IS_STARTED | ACCEPT_REQUESTED;
        QObject::connect(rig.e, &PMagFieldClb::reportNotWritten, rig.e, [notWritten](const QString& text) {
            *notWritten = text;
        });
        return rig.e->accept() && notWritten->isEmpty();
    };
    // What an acceptance writes where no earlier file is.
    QTemporaryDir fresh;
    QString said;
    QVERIFY(accept(fresh.path() + "/", &said));
    // Both names share a stem, so sorting by name puts the ".amd" first and the ".prm" second. The
    // two reads below depend on that.
    const QStringList made = QDir(fresh.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(made.size(), 2);
    const QByteArray amd = earlierfiles::readAll(fresh.path() + "/" + made[0]);
    const QByteArray prm = earlierfiles::readAll(fresh.path() + "/" + made[1]);

    // The report is named after the second it is written in: earlier files for the seconds the
    // acceptance may fall in.
    QStringList names;
    const QTime now = QTime::currentTime();
    // Covers the current second and the three after it, so placing the files and accepting must be
    // done within that time. addSecs wraps past midnight, as a clock time in a name does.
    for (int s = 0; s < 4; ++s) {
        const QString stem = folder.path() + "/SIM00042_MagField_" + now.addSecs(s).toString("hhmmss") + "_3D";
        names << stem + ".amd" << stem + ".prm";
    }
    QVERIFY(folder.place(names));
    // Contents after placing and before accepting, used to find out which second's pair was
    // overwritten.
    QMap<QString, QByteArray> before;
    for (const QString& name : std::as_const(names))
        before.insert(name, earlierfiles::readAll(name));
    QVERIFY2(folder.runAsUser([&](QString* text) { return accept(folder.path() + "/", text); }, &said),
             qPrintable(said));
    QMap<QString, QByteArray> expected;
    // Names are stored in pairs, report then image. A change in either file marks the pair as the
    // one written, and both must then hold the reference contents.
    for (int i = 0; i < names.size(); i += 2) {
        if (earlierfiles::readAll(names[i]) != before.value(names[i]) || earlierfiles::readAll(names[i + 1]) != before.value(names[i + 1])) {
            expected.insert(names[i], amd);
            expected.insert(names[i + 1], prm);
        }
    }
    // Exactly one pair must have changed. Zero means the acceptance fell outside the prepared
    // seconds or wrote nothing; more means it touched files of another second.
    QCOMPARE(expected.size(), 2);
    const QString wrong = folder.check(expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Runs the tests under a QCoreApplication: no display is needed, and there is still an event loop
// for the waits on signals.
QTEST_GUILESS_MAIN(TestMagReport)
#include "tst_magreport.moc"
