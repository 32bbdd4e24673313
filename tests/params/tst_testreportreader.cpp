// The test-report reader: a report in the reader's layout gives the values it holds; the
// documented edge cases; values that do not fit their fields fail the load. And the firmware
// version text.

#include "kernel/link/numeric.h"
#include "params/paramfields.h"
#include "params/pfirmwareversion.h"
#include "params/pparam.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {
// Builds a complete test report in memory, writes it to a temporary file and checks what
// loadTestReport() stores in a PParam. The reader goes by line position, so most failure tests
// replace or cut one line of the good report and then look at fields filled before and after that
// place. A load clears the image once the file is open, stores values line by line, stops at the
// first line that does not match, and hands the calibration matrices to their setters only after a
// full success. The last tests parse firmware version texts and need no report.
const QString B41(41, QLatin1Char(' '));

// A report in the reader's layout, 157 lines.
QStringList readerReport()
{
    QStringList l;
    l << "O24   Test report SN123456 (DevName)   Firmware Version IMU v6.0.1.0 14.07.201   Date\\Time 14.07.2016 12:33:45"
      << "Device type and Sensors set_____________ AHRS 81"
      << "ADC rate,Hz_____________________________ 100   200   300"
      << "Initial alignment time, s_______________ 60"
      << "Orientation data filter passband, Hz____ 2.55"
      << "VGyro filter gain, rad/s/(m/s2) kG______ 0.0125"
      << "Azimuth filter gain, rad/s kA___________ 0.5"
      << "VGyro correction rate, rad/s wcG_max____ 0.01"
      << "Azimuth correction rate, rad/s wcA_max__ 0.02"
      << "VGyro correction type __________________ PI"
      << "Azimuth correction type ________________ OFK"
      << "Estimator ______________________________ On"
      << "Magnetic declination ___________________ Mdec= 11.5   Latitude= 55.75   Longitude= 37.625   Altitude= 150.25   Date= 2017.5"
      << "VGyro correction cut variant____________ 2"
      << "Filter time constant (s)________________ Ta_cut_1 = 1.5   Ta_cut_2 = 2.5"
      << "Filter time constant (s)________________ Tm_cut_1 = 3.5   Tm_cut_2 = 4.5"
      << "Correction cutting threshold ___________ A_cut = 0.25   M_cut = 0.5   Mag_abs_cut = 0.75dI_cut = 0.005"
      << B41 + "DUS_cut1 = 1.25   DUS_cut2 = 2.25   Td_cut_HP = 3.25   Td_cut_LP = 4.25"
      << "I-filter coefficients (1/s2)____________ kGi = 0.125   kAi = 0.375"
      << "Gyro noise STD (deg/s)__________________ STDw = 0.01"
      << "Drift excitation noise STD (deg/s2)_____ Sw = 0.02"
      << "Accel noise STD (m/s2)__________________ STDa = 0.03"
      << "Magn noise STD (Gauss)__________________ STDk = 0.04"
      << "KF parameters___________________________ e0 = 0.5   SigmaGainAcc = 3   SigmaGainMag = 4"
      << "CE correction___________________________ A_est_cut = 1.5   M_est_cut = 2.5"
      << B41 + "k_G_est = 0.1   k_A_est = 0.2   T_est1 = 30   T_est2 = 60"
      << "Gyro drift estimation___________________ T_Wdr = 100   dt_GE = 0.25   dK_id_GE = 1.5"
      << "Multirate type and frequency increasing_ MultiType = 1   Fadc = 2"
      << "Multimode Options_______________________ T_f= 0.5   ksi= 0.7   Multi_Modes = 3"
      << B41 + "t_delay_fa= 10   t_delay_as= 20   t_delay_af= 30"
      << B41 + "T_limit_min= -40   T_limit_max= 65535   G_limit= 5"
      << B41 + "koef_otkl= 0.5   T_limit_sleep= 600   G_limit_sleep= 7"
      << B41 + "delta_UaksY = 8   time_average = 9   D_aks= 0.25"
      << "Shot/Shock detection____________________ Shot_detect=  1   shot_lock_time= 500"
      << B41 + "Acc_lim= 1.5   2.5   3.5   DUS_lim= 4.5   5.5"
      << B41 + "dDUS_lim = 11   dMag_lim = 12   dMag2_lim = 13"
      << "Weapon type_____________________________ W_type= 2"
      << "Rolling compensation____________________ ro = 0.125   -0.125   1.5   T1aa = 0.5   DUS_p = 0.75   toff = 4"
      << "OptoVEM options_________________________ DataDelay = 5   GyroLim = 100   RMSOpticLim = 1.25"
      << B41 + "RefCovLim = 0.0001   CountLim = 50   VarianceOptic = 0.0002"
      << B41 + "RefFrame_Manual = 1   MinInliers = 20   StrongMatchFraction = 0.75   MaxTrackingFailures = 3"
      << B41 + "OH_corrH = 0.5   OH_corrP = -0.25   OH_corrP0 = 1.5"
      << "OptoVEM mag autocalibration_____________ STmc_ii = 1.5   STmc_ij = 0.5   SHt0 = 100   SErr = 200"
      << B41 + "QTmc_ii = 0.5   QTmc_ij = 0.25   QHt0 = 300"
      << "CVEM options____________________________ DataDelay = 6   MeasurementRate = 50"
      << "Alignment angles, deg___________________ 1.5   -2.5   3.5"
      << "Target offsets, deg_____________________ 0.125   -0.25"
      << "Nominal temperature (code)______________ 1   2   3   4   5   6   7   8   -9";
    // 49..52 not examined
    l << "" << "GYROS PARAMETERS" << "" << "Scale factors, N_c (code/deg/s)";
    // The diagonal elements differ and one off-diagonal element is not zero, so swapped rows or
    // columns would show in the comparisons.
    l << "       0.020000        0.000100        0.000000"  // 53..55 N_c
      << "       0.000000        0.025000        0.000000"
      << "       0.000000        0.000000        0.040000";
    l << "G-drift coefficients, B_c (code/g)";               // 56
    l << "  1.0   0.0   0.0" << "  0.0   2.0   0.0" << "  0.0   0.0   3.0"; // 57..59
    l << "Biases (code)"                                      // 60
      << "Uw00 =   -1.5   2.5   3.25";                        // 61
    l << "" << "ACCELEROMETERS PARAMETERS" << "" << "Scale factors, Q_c (code/g)"; // 62..65
    // The third diagonal element, 4000, later gives K_cm0[2] = 9.8106 / 4000.
    l << "  1000.0  0.0  0.0" << "  0.0  2000.0  0.0" << "  0.0  0.0  4000.0";   // 66..68
    l << "Biases (code)" << "Ua00 = 10.5 -20.25 30";          // 69, 70
    l << "" << "" << "MAGNETOMETERS PARAMETERS" << "" << "Scale factors, H_c"; // 71..75
    l << "  0.5  0  0" << "  0  0.25  0" << "  0  0  0.125";  // 76..78
    l << "Biases (code)" << "Um00 = 100 200 -300";            // 79, 80
    // The number in this heading is data: it is read into InitClbType.
    l << "Soft-iron correction matrices (InitClbType = 2)";   // 81
    l << "headings";                                          // 82
    // Five 3 x 3 matrices stand side by side, so each text line carries one row of all five, 15
    // numbers. An element is m * 10 + r * 3 + c, plus 0.5 on the diagonal, which makes its place
    // readable from its value: matrix 2, row 1, column 1 holds 20 + 3 + 1 + 0.5 = 24.5.
    for (int r = 0; r < 3; ++r) {                             // 83..85
        QStringList v;
        for (int m = 0; m < 5; ++m)
            for (int c = 0; c < 3; ++c)
                v << QString::number(m * 10 + r * 3 + c + (r == c ? 0.5 : 0.0));
        l << "  " + v.join("   ");
    }
    l << "Hard-iron correction vectors" << "headings";        // 86, 87
    // Five vectors stand side by side, one component per line. The last column is negative, so its
    // third component is -(2 + 4) = -6.
    for (int r = 0; r < 3; ++r)                               // 88..90
        l << QStringLiteral(" %1 %2 %3 %4 %5").arg(r + 0.25).arg(r + 1).arg(r + 2).arg(r + 3).arg(-(r + 4));
    l << "Calibration type, points, success_______ 129  12  1"; // 91
    l << "" << "" << "PIECEWISE-LINEAR THERMO COMPENSATION" << "Gyros:" << "Biases correction, gl1"; // 92..96
    // Appends two lines of three values that count up from base, one 2 x 3 table. With base 10 the
    // element [1][2] is 15. The bases lie at least nine apart, so the tables share no value.
    auto table = [&l](double base) {
        l << QStringLiteral("%1 %2 %3").arg(base).arg(base + 1).arg(base + 2)
          << QStringLiteral("%1 %2 %3").arg(base + 3).arg(base + 4).arg(base + 5);
    };
    table(0.125);                                             // 97, 98 ga1
    l << "Scale factor correction, gl2";                      // 99
    table(10);                                                // 100, 101 ga2
    l << "" << "Accelerometers:" << "Biases correction, al1"; // 102..104
    table(20);                                                // 105, 106 aa1
    l << "Scale factor correction, al2";                      // 107
    table(30);                                                // 108, 109 aa2
    l << "" << "Magnetometers:" << "Biases correction, ml1";  // 110..112
    table(40);                                                // 113, 114 ma1
    l << "Scale factor correction, ml2";                      // 115
    table(50);                                                // 116, 117 ma2
    l << "" << "" << "POLYNOMIAL THERMO COMPENSATION" << "Gyros:" << "Biases correction, gp1"; // 118..122
    table(60);                                                // 123, 124 gpoly1
    l << "Scale factor correction, gp2";                      // 125
    table(70);                                                // 126, 127 gpoly2
    l << "" << "Accelerometers:" << "Biases correction, ap1"; // 128..130
    table(80);                                                // 131, 132 apoly1
    l << "Scale factor correction, ap2";                      // 133
    table(90);                                                // 134, 135 apoly2
    l << "" << "Magnetometers:" << "Biases correction, mp1";  // 136..138
    table(100);                                               // 139, 140 mpoly1
    l << "Scale factor correction, mp2";                      // 141
    table(110);                                               // 142, 143 mpoly2
    l << "" << "" << "Type of thermo compensation";           // 144..146
    // The digit stands inside a text on purpose: the reader has to find the 2 among the words.
    l << "type 2 of them";                                    // 147
    l << "" << "" << "THERMO SENSOR PARAMETERS" << "  (Gyros       Accels       Mags)"
      << "Scale factors, K_t (deg C/code)";                   // 148..152
    l << "  0.001   0.002   0.003";                           // 153
    l << "Biases, U0_t (deg C)";                              // 154
    l << "  25.5   -10.25   1.0";                             // 155
    // The trailing blank lines bring the report to its full 157 lines.
    l << "" << "";                                            // 156, 157
    return l;
}

// The file is opened without text mode, so the line ends reach the disk exactly as given on every
// platform. That lets one test write bare line feeds.
bool writeLines(const QString &path, const QStringList &lines, const char *end = "\r\n")
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QString &line : lines)
        f.write(line.toLatin1() + end);
    return true;
}

// Looks at raw bytes instead of named fields, so a stray value in a field that no test names is
// found too. The image must be at least 3072 bytes long.
bool isZeroImage(const PParam &set)
{
    return QByteArray(reinterpret_cast<const char *>(&set.image), 3072) == QByteArray(3072, '\0');
}
} // namespace

class TestTestReportReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so a temporary directory
    // that could not be created fails the test before any file is written.
    void init() { QVERIFY(dir.isValid()); }
    void readsEveryExaminedLine();
    void lineEndsMayBeLfOnly();
    void missingFileLeavesSetUntouched();
    void emptyFileGivesZeros();
    void writersReportIsRefusedAtLineOne();
    void lineVariants_data();
    void lineVariants();
    void reportEndingAfterLine91Fails();
    void line147WithoutDigitStoresNoLaterValues();
    void headerFirmwareShorterThan22CharactersFails();
    void unreadableDateGivesInvalidDayCount();
    void firmwareVersions_data();
    void firmwareVersions();

private:
    // One directory serves all tests of this object and is removed together with it.
    QTemporaryDir dir;
    // Counted up for each report, so data rows sharing the directory never reuse a file name.
    int fileNo = 0;
    QString write(const QStringList &lines)
    {
        const QString path = dir.filePath(QStringLiteral("r%1.amd").arg(++fileNo));
        writeLines(path, lines);
        return path;
    }
};

void TestTestReportReader::readsEveryExaminedLine()
{
    PParam set;
    // This value and the port name below are not part of a report. They are set so that the zeros
    // checked after the load prove the image was cleared.
    set.image.ProgramType = 117; // replaced: the whole image is cleared first
    std::memcpy(set.image.portName, "COM1", 4);
    QVERIFY(set.loadTestReport(write(readerReport())));
    const TVEMParamPayload &p = set.image.Params;

    // QCOMPARE wants the same type on both sides, hence the casts of the narrow fields here and
    // below.
    QCOMPARE(int(set.image.OutputDataFormat), 24);
    // The serial number fills all eight bytes and leaves no room for a terminator, so the length
    // has to be given. The device name is one character shorter and is compared together with its
    // zero byte.
    QCOMPARE(QByteArray(p.IDN, 8), QByteArray("SN123456"));
    QCOMPARE(QByteArray(p.Device_Name, 8), QByteArray("DevName\0", 8));
    QCOMPARE(QByteArray(set.image.FirmVer), QByteArray("IMU v6.0.1.0 14.07.201"));
    QCOMPARE(double(set.image.CreationDate),
             dateTimeToOleDate(QDateTime::fromString("14.07.2016 12:33:45", "dd.MM.yyyy hh:mm:ss")));
    QCOMPARE(int(set.image.ProgramType), 0);
    QCOMPARE(set.image.portName[0], '\0');

    QCOMPARE(int(p.DeviceType), 1);
    QCOMPARE(int(p.sensorsSet), 81);
    QCOMPARE(int(p.Period_Brix), 100);
    QCOMPARE(int(p.Period), 200);
    QCOMPARE(int(p.cnt_Brix), 300);
    QCOMPARE(int(p.ptnv), 60);
    // Stored in hundredths: 2.55 becomes 255, the largest value the byte can hold.
    QCOMPARE(int(p.BIff), 255);
    QCOMPARE(float(p.kG), 0.0125f);
    QCOMPARE(float(p.wcA_max), 0.02f);
    // The correction types are stored as codes, 3 for PI and 4 for OFK.
    QCOMPARE(int(p.cor_G), 3);
    QCOMPARE(int(p.cor_A), 4);
    QCOMPARE(int(p.Estimator), 1);
    QCOMPARE(float(p.Mdec), 11.5f);
    QCOMPARE(float(p.Latitude), 55.75f);
    QCOMPARE(float(p.Longitude), 37.625f);
    QCOMPARE(float(p.Altitude), 150.25f);
    QCOMPARE(float(p.Mdec_date), 2017.5f);
    QCOMPARE(int(p.A_abs), 2);
    QCOMPARE(float(p.Tm_cut_2), 4.5f);
    QCOMPARE(float(p.Mag_abs_cut), 0.75f);
    // The report says 0.005 and the field counts thousandths, so 5 is stored.
    QCOMPARE(int(p.dI_cut), 5);
    QCOMPARE(float(p.Td_cut_LP), 4.25f);
    QCOMPARE(float(p.kAi), 0.375f);
    QCOMPARE(float(p.STDk), 0.04f);
    QCOMPARE(float(p.e0), 0.5f);
    QCOMPARE(int(p.koef_Sigma_Mag), 4);
    QCOMPARE(float(p.M_cut_dr_est), 2.5f);
    QCOMPARE(float(p.T_est), 60.0f);
    QCOMPARE(int(p.T_Wdr), 100);
    QCOMPARE(int(p.dt_GE), 25);
    QCOMPARE(int(p.Fadc), 2);
    QCOMPARE(int(p.Multi_Modes), 3);
    QCOMPARE(int(p.t_delay_af), 30);
    QCOMPARE(int(p.T_limit_minsw), -40);
    QCOMPARE(int(p.T_limit_maxsw), 65535);
    QCOMPARE(int(p.G_limit_sleepsw), 7);
    QCOMPARE(int(p.time_average), 9);
    QCOMPARE(float(p.D_aks), 0.25f);
    QCOMPARE(int(p.shot_lock_time), 500);
    QCOMPARE(float(p.DUS_lim[1]), 5.5f);
    QCOMPARE(int(p.dMag2_lim), 13);
    QCOMPARE(int(p.W_type), 2);
    QCOMPARE(int(p.ro[0]), 13);  // 12.5 rounds up
    QCOMPARE(int(p.ro[1]), -12); // -12.5 rounds toward +infinity
    QCOMPARE(int(p.ro[2]), 150);
    QCOMPARE(int(p.T1aa), 50);
    QCOMPARE(int(p.toff), 4);
    // The scale differs from field to field: 1.25 is stored as 125 here, while 0.0001 becomes
    // 10000 in the next field and -0.25 becomes -2500 in OH_corrP.
    QCOMPARE(int(p.RMS_optic_threshold_H), 125);
    QCOMPARE(int(p.RefCovLim_H), 10000);
    QCOMPARE(int(p.Do_H), 20000);
    QCOMPARE(int(p.Strong_match_fraction), 75);
    QCOMPARE(int(p.OH_corrP), -2500);
    QCOMPARE(int(p.STmc_ii), 150);
    QCOMPARE(int(p.QTmc_ij), 250);
    QCOMPARE(int(p.CVEM_rate), 50);
    QCOMPARE(float(p.AlAngles[1]), -2.5f);
    QCOMPARE(float(p.TargetOffsets[0]), 0.125f);
    // The line holds nine codes. The first goes to T_Nominal_0 and the other eight to
    // T_Nominal_1_8, whose last element shows that negative codes keep their sign.
    QCOMPARE(int(p.T_Nominal_0), 1);
    QCOMPARE(int(p.T_Nominal_1_8[7]), -9);

    QCOMPARE(float(set.image.N_c[0][1]), 0.0001f);
    QCOMPARE(float(p.B_c[2][2]), 3.0f);
    QCOMPARE(float(p.Uw00[2]), 3.25f);
    QCOMPARE(float(p.Ua00[1]), -20.25f);
    QCOMPARE(float(p.Um00[2]), -300.0f);
    QCOMPARE(int(p.InitClbType), 2);
    QCOMPARE(float(p.Tm_c[0][0]), 0.5f);
    // Third of the five matrices, row 1, column 1. The next check takes the last matrix, 40 + 6 +
    // 0 = 46.
    QCOMPARE(float(p.Tm_c_2D2T[1][1]), 24.5f);
    QCOMPARE(float(p.Tm_c_AC[2][0]), 46.0f);
    QCOMPARE(float(p.Hm0[0]), 0.25f);
    QCOMPARE(float(p.Hm0_AC[2]), -6.0f);
    QCOMPARE(int(p.CalibrType), 129);
    QCOMPARE(int(p.ClbCount), 12);
    QCOMPARE(float(p.ga1[0][0]), 0.125f);
    QCOMPARE(float(p.ga2[1][2]), 15.0f);
    QCOMPARE(float(p.ma2[0][1]), 51.0f);
    QCOMPARE(float(p.mpoly2[1][0]), 113.0f);
    QCOMPARE(int(p.ThermoCompType), 2);
    QCOMPARE(float(p.SFM), 0.003f);
    QCOMPARE(float(p.BiasA), -10.25f);

    // The calibration matrices went through their setters: the device fields follow them.
    QCOMPARE(float(p.R_cm0[1]), float(0.017453292519943295 / double(0.025f)));
    QCOMPARE(float(p.K_cm0[2]), float(9.8106 / 4000.0));
    // The reciprocal of the scale factor 0.5.
    QCOMPARE(float(p.M_cm0[0]), 2.0f);
    // The tolerance is tight enough to tell double from float: rounding 0.025 to a float first
    // would shift the result by about 1e-8. The setter therefore has to get the number as read
    // from the report, not the value stored in N_c.
    QVERIFY(qAbs(set.gyroScaleFactor(1, 0) - 0.017453292519943295 / 0.025) < 1e-9);
}

void TestTestReportReader::lineEndsMayBeLfOnly()
{
    const QString path = dir.filePath("lf.amd");
    QVERIFY(writeLines(path, readerReport(), "\n"));
    PParam set;
    QVERIFY(set.loadTestReport(path));
    QCOMPARE(int(set.image.Params.Period), 200);
}

void TestTestReportReader::missingFileLeavesSetUntouched()
{
    PParam set;
    set.image.Params.Period = 77;
    // The file is opened before the image is cleared, so a failed open leaves the old values in
    // place.
    QVERIFY(!set.loadTestReport(dir.filePath("none.amd")));
    QCOMPARE(int(set.image.Params.Period), 77);
}

void TestTestReportReader::emptyFileGivesZeros()
{
    PParam set;
    set.image.Params.Period = 77;
    // Here the open succeeds and the image is cleared, then line one is missing. Unlike with a
    // missing file, the old Period is lost.
    QVERIFY(!set.loadTestReport(write({})));
    QVERIFY(isZeroImage(set));
}

void TestTestReportReader::writersReportIsRefusedAtLineOne()
{
    PParam source;
    source.image.ProgramType = 117;
    source.image.Params.Period = 50;
    const QString path = dir.filePath("written.amd");
    QVERIFY(source.saveTestReport(path));
    PParam set;
    // The text written by saveTestReport() has a different layout from the one the reader expects.
    // The load stops at line one, after the clearing, so the set ends up all zero.
    QVERIFY(!set.loadTestReport(path));
    QVERIFY(isZeroImage(set));
}

void TestTestReportReader::lineVariants_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");

    // An unknown word is not an error: the load goes on and the code becomes 0. The same holds for
    // a word in the wrong case.
    QTest::newRow("device type word unknown") << 2 << "Device type and Sensors set_____________ Lenset 5" << true << "DeviceType" << 0;
    QTest::newRow("estimator lower case") << 12 << "Estimator ______________________________ on" << true << "Estimator" << 0;
    QTest::newRow("correction PI") << 10 << "VGyro correction type __________________ PI" << true << "cor_G" << 3;
    QTest::newRow("correction pi lower case") << 10 << "VGyro correction type __________________ pi" << true << "cor_G" << 0;
    QTest::newRow("correction CE is not read") << 11 << "Azimuth correction type ________________ CE" << true << "cor_A" << 0;
    QTest::newRow("2.55 fits a byte in hundredths") << 5 << "Orientation data filter passband, Hz____ 2.55" << true << "BIff" << 255;
    // 2.56 would be 256 hundredths, one more than a byte holds. The load fails; the value is
    // neither cut nor wrapped.
    QTest::newRow("2.56 does not fit") << 5 << "Orientation data filter passband, Hz____ 2.56" << false << "BIff" << 0;
    QTest::newRow("negative into unsigned byte") << 37 << "Weapon type_____________________________ W_type= -1" << false << "W_type" << 0;
    QTest::newRow("256 into a byte") << 28 << "Multirate type and frequency increasing_ MultiType = 256   Fadc = 2" << false << "MultiType" << 0;
    QTest::newRow("65536 into 16 bits") << 4 << "Initial alignment time, s_______________ 65536" << false << "ptnv" << 0;
    // The number is too long for any integer type, so the conversion itself has to fail and not
    // just the range check of the field.
    QTest::newRow("too many digits") << 4 << "Initial alignment time, s_______________ 99999999999999999999999" << false << "ptnv" << 0;
    QTest::newRow("empty number fails") << 6 << "VGyro filter gain, rad/s/(m/s2) kG______ " << false << "kG" << 0;
    QTest::newRow("matrix row starting with a letter fails") << 53 << "x 1 2 3" << false << "Period" << 200;
    // Each number is taken whole, as the report holds it, or the line does not match.
    QTest::newRow("exponent on a calibration line")
        << 53 << "       2e-2        0.000100        0.000000" << false << "Period" << 200;
    QTest::newRow("decimal comma on a calibration line")
        << 53 << "       0,02        0.000100        0.000000" << false << "Period" << 200;
    QTest::newRow("no digits on a calibration line") << 153 << "  -   .   -" << false << "Period" << 200;
    // A minus sign cannot start a new number directly after a digit, so a blank is needed between
    // columns.
    QTest::newRow("two numbers run together") << 155 << "  25.5-10.25   1.0" << false << "Period" << 200;
    QTest::newRow("exponent after a caption") << 6 << "VGyro filter gain, rad/s/(m/s2) kG______ 2e-2" << false << "kG" << 0;
    QTest::newRow("decimal comma after a caption") << 5 << "Orientation data filter passband, Hz____ 0,02" << false << "BIff" << 0;
    QTest::newRow("integer with a fraction") << 4 << "Initial alignment time, s_______________ 60.5" << false << "ptnv" << 0;
    QTest::newRow("integer line with an exponent") << 147 << "2e1" << false << "Period" << 200;
    // Period is the second number on the line, and its digits are followed by a letter. Nothing of
    // the line is stored, so Period stays 0.
    QTest::newRow("integer run into a word") << 3 << "ADC rate,Hz_____________________________ 100   200x   300" << false << "Period" << 0;
    QTest::newRow("point without a fraction") << 5 << "Orientation data filter passband, Hz____ 1." << true << "BIff" << 100;
    QTest::newRow("fraction without digits before the point") << 5 << "Orientation data filter passband, Hz____ .5" << true << "BIff" << 50;
    // A letter right after a number is accepted here because the expected caption itself goes on
    // with dI_cut at that point.
    QTest::newRow("number followed by a word of the caption")
        << 17 << "Correction cutting threshold ___________ A_cut = 0.25   M_cut = 0.5   Mag_abs_cut = 0.75dI_cut = 0.007"
        << true << "dI_cut" << 7;
    QTest::newRow("matrix row with a negative fraction") << 155 << "  -.5   -10.25   1.0" << true << "Period" << 200;
    // Captions are compared exactly: one added blank before Hz is enough to refuse the line.
    QTest::newRow("caption changed") << 3 << "ADC rate, Hz____________________________ 1   2   3" << false << "Period" << 0;
    // Text after the last expected number is ignored once a blank separates it, unlike 60.5 above,
    // where the rest belongs to the number.
    QTest::newRow("extra text after the match") << 4 << "Initial alignment time, s_______________ 61 s" << true << "ptnv" << 61;
}

void TestTestReportReader::lineVariants()
{
    QFETCH(int, line);
    QFETCH(QString, text);
    QFETCH(bool, loads);
    QFETCH(QString, field);
    QFETCH(int, value);

    QStringList report = readerReport();
    // Line numbers start at 1 and list indexes at 0.
    report[line - 1] = text;
    PParam set;
    QCOMPARE(set.loadTestReport(write(report)), loads);
    const PParamField *f = findParamField(field);
    // An unknown field name gives a null pointer, so a misspelt name in a row stops here, before
    // the pointer is used.
    QVERIFY(f);
    QCOMPARE(paramFieldValue(&set.image, *f), double(value));
    if (!loads) {
        // From the failing line on nothing is stored.
        if (line <= 153)
            QCOMPARE(double(set.image.Params.SFG), 0.0);
        QCOMPARE(double(set.image.Params.BiasG), 0.0);
        if (line <= 48)
            QCOMPARE(double(set.image.Params.T_Nominal_0), 0.0);
    } else if (line == 155) {
        QCOMPARE(float(set.image.Params.BiasG), -0.5f);
    }
    if (line == 53) {
        // A row is stored whole or not at all. The third number is valid in these rows, yet it
        // must not be stored either.
        QCOMPARE(float(set.image.N_c[0][0]), 0.0f);
        QCOMPARE(float(set.image.N_c[0][2]), 0.0f);
    }
}

void TestTestReportReader::reportEndingAfterLine91Fails()
{
    PParam set;
    QVERIFY(!set.loadTestReport(write(readerReport().mid(0, 91))));
    QCOMPARE(int(set.image.Params.CalibrType), 129); // line 91 was read
    QCOMPARE(double(set.image.Params.ga1[0][0]), 0.0);
}

void TestTestReportReader::line147WithoutDigitStoresNoLaterValues()
{
    QStringList report = readerReport();
    report[146] = "Type of thermo compensation: none";
    PParam set;
    QVERIFY(!set.loadTestReport(write(report)));
    QCOMPARE(double(set.image.Params.SFG), 0.0);
    QCOMPARE(double(set.image.Params.BiasM), 0.0);
    // After a failed load the set can hold new matrices next to device fields that are still zero,
    // so a caller must not go on using it when false is returned.
    QCOMPARE(float(set.image.N_c[1][1]), 0.025f); // stored, but not passed to the setters
    QCOMPARE(float(set.image.Params.R_cm0[1]), 0.0f);
    QCOMPARE(float(set.image.Params.mpoly2[1][2]), 115.0f);
}

void TestTestReportReader::headerFirmwareShorterThan22CharactersFails()
{
    QStringList report = readerReport();
    // The firmware text here has only 12 characters. The header does not match, so not even the
    // format number 24 is stored.
    report[0] = "O24   Test report SN123456 (DevName)   Firmware Version IMU v6.0.1.0   Date\\Time 14.07.2016 12:33:45";
    PParam set;
    QVERIFY(!set.loadTestReport(write(report)));
    QVERIFY(isZeroImage(set));
}

void TestTestReportReader::unreadableDateGivesInvalidDayCount()
{
    QStringList report = readerReport();
    report[0] = "O24   Test report SN123456 (DevName)   Firmware Version IMU v6.0.1.0 14.07.201   Date\\Time 99.99.2016 12:33:45";
    PParam set;
    QVERIFY(set.loadTestReport(write(report)));
    // A date with valid digits but no such day does not stop the load. It is stored as whatever
    // the conversion gives for an invalid QDateTime.
    QCOMPARE(double(set.image.CreationDate), dateTimeToOleDate(QDateTime()));
}

void TestTestReportReader::firmwareVersions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("release");
    QTest::addColumn<int>("build");

    QTest::newRow("reference") << "XXXX v6.0.1.0 14.07.1789" << true << 6 << 0 << 1 << 0;
    QTest::newRow("another") << "XXXX v4.9.9.3 12.10.1492" << true << 4 << 9 << 9 << 3;
    QTest::newRow("no letter v") << "XXXX 6.0.1.0 14.07.1789" << false << 0 << 0 << 0 << 0;
    QTest::newRow("three numbers") << "XXXX v6.0.1 14.07.1789" << false << 0 << 0 << 0 << 0;
    QTest::newRow("two parts") << "XXXX v6.0.1.0" << false << 0 << 0 << 0 << 0;
    // Two blanks count as two separators with an empty part between them, so the version is no
    // longer found where it is expected.
    QTest::newRow("two blanks in a row") << "XXXX  v6.0.1.0 14.07.1789" << false << 0 << 0 << 0 << 0;
    QTest::newRow("build with letters") << "XXXX v6.0.1.2b 14.07.1789" << true << 6 << 0 << 1 << 2;
    // The letters are dropped and the remaining digits are read as one number: 0rc1 becomes 01,
    // that is 1. In the same way 2b above gives 2, and a build without any digit is refused.
    QTest::newRow("build 0rc1") << "XXXX v6.0.1.0rc1 14.07.1789" << true << 6 << 0 << 1 << 1;
    QTest::newRow("build letters only") << "XXXX v6.0.1.b 14.07.1789" << false << 0 << 0 << 0 << 0;
    QTest::newRow("capital V") << "XXXX V6.0.1.0 14.07.1789" << false << 0 << 0 << 0 << 0;
    QTest::newRow("empty") << "" << false << 0 << 0 << 0 << 0;
    // Letters are tolerated in the build number alone.
    QTest::newRow("letter in minor") << "XXXX v6.x.1.0 14.07.1789" << false << 0 << 0 << 0 << 0;
}

void TestTestReportReader::firmwareVersions()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, release);
    QFETCH(int, build);
    // The constructor cannot return a failure, so it reports one through valid and leaves the four
    // numbers at 0.
    const PFirmwareVersion v(text);
    QCOMPARE(v.valid, valid);
    QCOMPARE(v.major, major);
    QCOMPARE(v.minor, minor);
    QCOMPARE(v.release, release);
    QCOMPARE(v.build, build);

    // Starts from a valid version, so that a failed parse() that wrote to its output would change
    // the build number from 4.
    PFirmwareVersion out(QStringLiteral("XXXX v1.2.3.4 01.01.2000"));
    QCOMPARE(PFirmwareVersion::parse(text, out), valid);
    if (!valid)
        QCOMPARE(out.build, 4); // untouched on failure
}

QTEST_GUILESS_MAIN(TestTestReportReader)
#include "tst_testreportreader.moc"
