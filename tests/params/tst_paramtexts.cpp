// The register map and the test report of two fixtures (an all-zero set and a populated one),
// compared line by line with texts written out from the layout rules; saving them; the device
// information, firmware and parameter-block texts.

#include "kernel/link/numeric.h"
#include "params/paramfields.h"
#include "params/pdeviceinfo.h"
#include "params/pparam.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <ctime>

namespace {
// The report prints the creation date in local time: pin it.
const bool utc = [] {
    // The lambda runs while statics are initialised, before main, so the zone is in place before a
    // report converts its first date. tzset makes the C library read the changed variable.
    qputenv("TZ", "UTC");
    tzset();
    return true;
}();

// Reads a golden file as lines without their LF. A file that cannot be opened yields one line
// naming it, so the comparison fails with a message that tells which file is absent.
QStringList goldenLines(const QString &name)
{
    QFile f(QFINDTESTDATA("data/" + name));
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing golden file %1>").arg(name)};
    QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    // Text ending in LF splits into one empty extra element: "a\\nb\\n" gives a, b and an empty
    // string. Only that one is dropped, so real blank lines before it still count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Any name other than "populated" leaves the set as clear() made it. The checks inside return from
// this helper only, though a failure still marks the running test as failed.
void loadFixture(PParam &set, const QString &fixture)
{
    set.clear();
    if (fixture == QLatin1String("populated")) {
        QFile f(QFINDTESTDATA("data/populated.prm"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The length is checked first because the copy below always reads 3072 bytes.
        QCOMPARE(bytes.size(), 3072);
        std::memcpy(&set.image, bytes.constData(), 3072); // as stored, nothing recomputed
    }
}

// Compares the common part before the sizes, so a missing or extra line shows up as the first text
// that moved and not just as two unequal counts.
void compareLines(const QStringList &actual, const QStringList &expected)
{
    for (int i = 0; i < qMin(actual.size(), expected.size()); ++i) {
        if (actual.at(i) != expected.at(i)) {
            // Both texts go into a single arg call, which fills them in one pass. Chained calls
            // would replace a %3 that happens to occur in the actual line.
            const QByteArray msg = QStringLiteral("line %1 differs:\n   actual: [%2]\n expected: [%3]")
                                       .arg(i + 1).arg(actual.at(i), expected.at(i)).toUtf8();
            QFAIL(msg.constData());
        }
    }
    QCOMPARE(actual.size(), expected.size());
}

// Gives a payload with all codes 0 and all texts empty, so a test sets just the fields it checks
// and no stray stack bytes reach the texts.
TDevInfoPayload zeroDeviceInfo()
{
    TDevInfoPayload d;
    std::memset(&d, 0, sizeof d);
    return d;
}
} // namespace

// Tests the texts PParam produces from its image at three levels: whole outputs against golden
// files, single report lines for chosen field values, and the bytes of saved files. The helpers
// above load fixtures and compare lines, and each test works on its own PParam. Most lines are
// addressed by their index in the report, so inserting a line there shifts the indexes in several
// tests as well as the golden files.
class TestParamTexts : public QObject
{
    Q_OBJECT

private slots:
    void registerMapMatchesGolden_data();
    void registerMapMatchesGolden();
    void testReportMatchesGolden_data();
    void testReportMatchesGolden();
    void testReportLengthByProgramType_data();
    void testReportLengthByProgramType();
    void reportValueTexts();
    void reportTakesWholeCodesAndLateDates();
    void fixedTextRoundsHalvesTowardPlusInfinity_data();
    void fixedTextRoundsHalvesTowardPlusInfinity();
    void savedTextsEndEveryLineWithCrLf();
    void saveReplacesLongerFile();
    void saveIntoMissingFolderFails();
    void deviceInfoTexts();
    void firmwareTextIsTheImuFirmware();
    void paramBlockStoredAndShown();
    void paramBlockTooShortIsRefused();
    void changedIsEmittedOnlyByNotify();
};

void TestParamTexts::registerMapMatchesGolden_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("all zero") << "zero";
    QTest::newRow("populated") << "populated";
}

void TestParamTexts::registerMapMatchesGolden()
{
    QFETCH(QString, fixture);
    PParam set;
    loadFixture(set, fixture);
    const QStringList lines = set.getRegisterMap();
    QCOMPARE(lines.size(), 364);
    // The minimum width is checked apart from the golden text, so it also guards against a golden
    // file regenerated from badly laid out lines.
    for (const QString &line : lines)
        QVERIFY(line.size() >= 39);
    compareLines(lines, goldenLines(QStringLiteral("registermap_%1.hdr").arg(fixture)));
}

void TestParamTexts::testReportMatchesGolden_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("programType");
    // Two fixtures times three types give six rows, each with its own file, such as
    // testreport_zero_117.amd.
    for (const char *fixture : {"zero", "populated"})
        for (int type : {117, 96, 60})
            QTest::newRow(qPrintable(QStringLiteral("%1, type %2").arg(QLatin1String(fixture)).arg(type)))
                << QString::fromLatin1(fixture) << type;
}

void TestParamTexts::testReportMatchesGolden()
{
    QFETCH(QString, fixture);
    QFETCH(int, programType);
    PParam set;
    loadFixture(set, fixture);
    set.image.ProgramType = quint8(programType); // not setProgramType: the format stays
    compareLines(set.getTestReport(), goldenLines(QStringLiteral("testreport_%1_%2.amd").arg(fixture).arg(programType)));
}

// Only type 117 prints the full 182 lines. Type 60 prints 4, and the remaining types, unknown ones
// included, share a 7-line form.
void TestParamTexts::testReportLengthByProgramType_data()
{
    QTest::addColumn<int>("programType");
    QTest::addColumn<int>("lines");
    QTest::newRow("TALVO Pro") << 117 << 182;
    QTest::newRow("IMU Demo") << 60 << 4;
    QTest::newRow("no type") << 0 << 7;
    QTest::newRow("RIV Ivez") << 96 << 7;
    QTest::newRow("Pellor Demo") << 226 << 7;
    QTest::newRow("unknown") << 255 << 7;
}

void TestParamTexts::testReportLengthByProgramType()
{
    QFETCH(int, programType);
    QFETCH(int, lines);
    PParam set;
    loadFixture(set, QStringLiteral("populated"));
    set.image.ProgramType = quint8(programType);
    QCOMPARE(set.getTestReport().size(), lines);
}

void TestParamTexts::reportValueTexts()
{
    PParam set;
    set.image.ProgramType = 117;
    set.image.Params.DeviceType = 7;
    set.image.Params.sensorsSet = 0x05;
    set.image.Params.cor_G = 6;
    // Code 3 has no text, so the Pressure Sensor line is expected to have nothing between its
    // label and h_bar_mode.
    set.image.Params.baro_enabled = 3;
    set.image.Params.t_INS_max = 30;
    set.image.Params.GNSS_enabled = 1;
    set.image.Params.Alpha_K_est = 0;
    // A flag prints as 0 or 1: the stored 7 must appear as 1.
    set.image.Params.Use_mags = 7;
    // The raw integers are scaled when printed: 255 becomes 2.55 and an ro of -150 becomes -1.50
    // in hundredths, while hk_ext is in thousandths, so 7 becomes 0.007.
    set.image.Params.BIff = 255;
    set.image.Params.hk_ext = 7;
    set.image.Params.ro[0] = -150;
    QStringList r = set.getTestReport();
    QCOMPARE(r.at(6), QString("Device type and Sensors set_____________ UNKNOWN 05"));
    QCOMPARE(r.at(15), QString("VGyro correction type __________________ UNKNOWN"));
    QCOMPARE(r.at(49), QString("Pressure Sensor_________________________  h_bar_mode = 0 "));
    QCOMPARE(r.at(53), QString("Max time of SINS auto mode (s)__________ t_INS_max = 30"));
    QVERIFY(r.at(48).startsWith("GNSS receiver___________________________ enabled Fgps = "));
    QVERIFY(r.at(66).startsWith("   Heading misalignment estimation______ enabled "));
    QVERIFY(r.at(65).contains(" Use_mags = 1 "));
    QCOMPARE(r.at(10), QString("Orientation filtering and extrapolation_ 2.55 hk_ext = 0.007"));
    QVERIFY(r.at(39).startsWith("Rolling compensation____________________ ro = -1.50   0.00   0.00"));

    // A nonzero t_INS_max_new takes precedence: the line that showed 30 from t_INS_max now shows
    // 45.
    set.image.Params.t_INS_max_new = 45;
    set.image.Params.Output_Data_Variant = 1;
    set.image.Params.Mdec_AUTO = 0;
    // The report is a list of finished strings, so it has to be built again after the fields
    // change.
    r = set.getTestReport();
    QCOMPARE(r.at(53), QString("Max time of SINS auto mode (s)__________ t_INS_max = 45"));
    QVERIFY(r.at(48).startsWith("GNSS receiver___________________________ enabled ext_info Fgps = "));
    QVERIFY(r.at(18).contains("Mdec= 0.00 (fixed) "));

    // A value that itself looks like a placeholder is printed as it is.
    std::memcpy(set.image.Params.IDN, "%2%1", 4);
    // If the line were filled by chained arg calls, the %2 inside the serial number would be
    // replaced by the next value. The firmware version is empty here, so the line ends in a space.
    QCOMPARE(set.getTestReport().at(1), QString("Integrated device s/n: %2%1 firmware version: "));
}

void TestParamTexts::reportTakesWholeCodesAndLateDates()
{
    PParam set;
    set.image.ProgramType = 117;
    // 259 is 0x103, whose low byte is 3, the code that prints PI for cor_A below. Reading one byte
    // would give the wrong text.
    set.image.Params.cor_G = 259; // a 16-bit field: not "PI"
    set.image.Params.cor_A = 3;
    // The creation date is an unsigned 32-bit second count: it goes past 2038.
    const qint64 secs = QDateTime(QDate(2040, 5, 6), QTime(7, 8, 9), Qt::UTC).toSecsSinceEpoch();
    // The field is a day count with a fraction, hence the division by 86400. The half second keeps
    // the value midway between two whole seconds, so rounding in the double cannot tip the printed
    // time to a neighbour.
    set.image.CreationDate = 25569.125 + (double(secs) + 0.5) / 86400.0; // half a second in
    const QStringList r = set.getTestReport();
    QCOMPARE(r.at(15), QString("VGyro correction type __________________ UNKNOWN"));
    QCOMPARE(r.at(16), QString("Azimuth correction type ________________ PI"));
    QVERIFY2(r.at(0).contains("Date\\Time 06.05.2040 07:08:09,"), qPrintable(r.at(0)));
}

// A tie goes to the larger number, not away from zero: 2.5 gives 3 but -2.5 gives -2. With 13
// decimals the positive half ends in 563 and the negative one in 562.
void TestParamTexts::fixedTextRoundsHalvesTowardPlusInfinity_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    // 2^-14 = 0.00006103515625 is exact: its 14th decimal is a true half.
    QTest::newRow("2.5, 0") << 2.5 << 0 << "3";
    QTest::newRow("-2.5, 0") << -2.5 << 0 << "-2";
    QTest::newRow("small half, 13") << 0.00006103515625 << 13 << "0.0000610351563";
    QTest::newRow("small negative half, 13") << -0.00006103515625 << 13 << "-0.0000610351562";
    // Adding 1000 leaves the sum exactly representable, so the tie is still a true one at this
    // size.
    QTest::newRow("large half, 13") << 1000.00006103515625 << 13 << "1000.0000610351563";
    QTest::newRow("large negative half, 13") << -1000.00006103515625 << 13 << "-1000.0000610351562";
    QTest::newRow("large, no half, 13") << 1000.1 << 13 << "1000.1000000000000";
    // The hex form pins the exact double: 0x1.f4p+9 is 1000 and the tail adds 0x527 times 2^-43,
    // about 1.4995e-10. The digits 1499 are followed by 529, so they round up and carry into 1500.
    QTest::newRow("large, carries, 13") << 0x1.f400000000527p+9 << 13 << "1000.0000000001500"; // ...1499529...
}

void TestParamTexts::fixedTextRoundsHalvesTowardPlusInfinity()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(fixedText(value, decimals), text);
}

void TestParamTexts::savedTextsEndEveryLineWithCrLf()
{
    QTemporaryDir dir;
    PParam set;
    loadFixture(set, QStringLiteral("populated"));
    set.image.ProgramType = 117;
    const QString hdr = dir.filePath("set.hdr");
    const QString amd = dir.filePath("set.amd");
    QVERIFY(set.saveRegisterMap(hdr));
    QVERIFY(set.saveTestReport(amd));
    // The expected lines come from the same object after saving, so this checks the file format
    // alone; the wording is covered by the golden tests.
    for (const auto &[path, lines] : {std::pair{hdr, set.getRegisterMap()}, std::pair{amd, set.getTestReport()}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes, (lines.join("\r\n") + "\r\n").toLatin1());
        // The comparison above would also pass with a bare LF inside a line. Equal counts prove
        // that every LF belongs to a CRLF.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    }
}

void TestParamTexts::saveReplacesLongerFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.amd");
    {
        // The inner scope closes the file, which flushes the 50000 bytes to disk before the report
        // is saved over them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(50000, 'x'));
    }
    PParam set;
    set.image.ProgramType = 60;
    QVERIFY(set.saveTestReport(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Comparing the complete content fails if any old bytes remain after the new text.
    QCOMPARE(f.readAll(), (set.getTestReport().join("\r\n") + "\r\n").toLatin1());
}

void TestParamTexts::saveIntoMissingFolderFails()
{
    QTemporaryDir dir;
    PParam set;
    QVERIFY(!set.saveRegisterMap(dir.filePath("missing/set.hdr")));
    QVERIFY(!set.saveTestReport(dir.filePath("missing/set.amd")));
    // A failed save must not create the folder as a side effect.
    QVERIFY(!QFile::exists(dir.filePath("missing")));
    QVERIFY(!set.saveTestReport(dir.path())); // a folder cannot be written as a file
}

void TestParamTexts::deviceInfoTexts()
{
    TDevInfoPayload d = zeroDeviceInfo();
    // Eight characters fill the serial number without a closing zero, so the reader has to stop at
    // the end of the field. The same goes for the 16 characters of GNSS_hw below.
    std::memcpy(d.ID_sn, "ABCDEFGH", 8); // no terminator
    std::memcpy(d.ID_fw, "int fw", 6);
    d.IMU_type = 9;
    d.Press_Sens = 0;
    d.External_Sens = 1;
    d.GNSS_data_rate = 20;
    d.GNSS_week = 1930;
    std::memcpy(d.GNSS_hw, "HW-16-CHARACTERS", 16);
    std::memcpy(d.IMU_fw, "imu fw", 6);
    PDeviceInfo info;
    QVERIFY(info.serialNumber.isEmpty());
    PParam::parseDeviceInfo(d, info);
    QCOMPARE(info.serialNumber, QString("ABCDEFGH"));
    QCOMPARE(info.imuType, QString("UNKNOWN"));
    QCOMPARE(info.pressureSensor, QString("absent"));
    QCOMPARE(info.externalSensor, QString("OBD-Link"));
    QCOMPARE(info.gnssDataRate, QString("20Hz"));
    QCOMPARE(info.gnssWeek, QString("1930"));
    QCOMPARE(info.gnssModel, QString());
    QCOMPARE(info.gnssHardware, QString("HW-16-CHARACTERS"));

    PParam set;
    set.setDeviceInfo(d);
    // PDeviceInfo can also be built straight from a set, taking the device information stored in
    // its image.
    QCOMPARE(PDeviceInfo(set).serialNumber, QString("ABCDEFGH"));
    const QStringList text = set.getDeviceInfoText();
    // The GNSS entry contains an LF of its own, so six entries make seven lines when shown.
    QCOMPARE(text.size(), 6);
    QCOMPARE(text.at(0), QString("Integrated device s/n: ABCDEFGH firmware version: int fw"));
    QCOMPARE(text.at(1), QString("*IMU: UNKNOWN s/n  firmware version: imu fw"));
    QCOMPARE(text.at(2), QString("*GNSS receiver: HW-16-CHARACTERS model:  s/n:  firmware version: \n maximum data rate: 20Hz"));
    QCOMPARE(text.at(3), QString("*GPS reference week number: 1930"));
    QCOMPARE(text.at(4), QString("*Pressure sensor: absent"));
    QCOMPARE(text.at(5), QString("*External sensor: OBD-Link"));

    // Codes 0 to 6 have names; 7 is the first without one and reads UNKNOWN.
    for (int code = 0; code <= 7; ++code) {
        static const char *const names[] = {"VEM", "AHRS", "VG", "MC", "Parvix", "Lenset", "Kovra", "UNKNOWN"};
        QCOMPARE(PParam::deviceTypeText(quint8(code)), QString(names[code]));
    }
}

void TestParamTexts::firmwareTextIsTheImuFirmware()
{
    PParam set;
    TDevInfoPayload d = zeroDeviceInfo();
    // The two firmware fields get different texts so that the result shows which one is used:
    // IMU_fw, not ID_fw.
    std::memcpy(d.ID_fw, "integrated", 10);
    std::memset(d.IMU_fw, 'F', 40); // all 40 characters, no terminator
    set.setDeviceInfo(d);
    QCOMPARE(set.getFirmwareText(), QStringList{QString(40, 'F')});

    QByteArray reply("XXXX v6.0.1.0 14.07.1789");
    reply.append(QByteArray(50 - reply.size(), '\0'));
    reply[45] = 'Z'; // beyond the 40 bytes kept
    set.setFirmVer(reply);
    QCOMPARE(set.getFirmwareText(), QStringList{"XXXX v6.0.1.0 14.07.1789"});
    // The previous reply was 24 characters long. Expecting just v1 proves that none of it shows
    // behind the shorter text.
    set.setFirmVer(QByteArray("v1", 2)); // short payload: zero-padded
    QCOMPARE(set.getFirmwareText(), QStringList{"v1"});
}

void TestParamTexts::paramBlockStoredAndShown()
{
    QByteArray b(60, '\0');
    // Values are stored low byte first; -150 is 0xFF6A and becomes the bytes 6A FF.
    auto put16 = [&b](int at, int v) { b[at] = char(v & 0xff); b[at + 1] = char((v >> 8) & 0xff); };
    auto put32 = [&b](int at, qint64 v) { for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xff); };
    put16(0, 200);
    put16(2, 60);
    put32(4, -1234);      // Mdec -12.34
    // Latitude and longitude are integers in units of 1e-7 degrees: 555000000 reads as 55.5, and
    // -376000000 in the next field as -37.6.
    put32(8, 555000000);  // Latitude 55.5
    put32(12, -376000000);
    put32(16, 15025);     // Altitude 150.25
    b[20] = 16; b[21] = 6; b[22] = 1;
    put16(23, -150);
    put16(25, 250);
    put16(27, 1);
    put16(29, -150);
    put16(31, 20);
    put16(33, 3);
    put16(35, 100);
    put16(37, -200);
    put16(39, 0);
    // The two cutoff bytes have different scales: 25 shows as 0.25 in hundredths, 200 as 20.0 in
    // tenths. 200 does not fit a signed char, so the byte has to be read as unsigned.
    b[41] = 2; b[42] = 25; b[43] = 200;
    put16(44, -5);
    put16(46, 6);
    put16(48, 7);
    // The name fills bytes 50 to 57 with no closing zero, directly before the baro byte at 58, so
    // its text must end after eight characters.
    std::memcpy(b.data() + 50, "NAME5678", 8);
    b[58] = 1;

    PParam set;
    // Starts from a latitude other than the incoming 55.5, so an earth rate recomputed from the
    // new position would differ from the copy taken next.
    set.image.Params.Latitude = 10.0f;
    const PMatrix earthRate = set.earthRate;
    QVERIFY(set.setParamBlock(b));
    const TVEMParamPayload &p = set.image.Params;
    QCOMPARE(int(p.Period), 200);
    QCOMPARE(float(p.Latitude), 55.5f);
    QCOMPARE(float(p.Mdec), float(-1234 * 0.01));
    // The three date bytes 16, 6 and 1 are stored as one decimal year, with 2000 added to the
    // first.
    QCOMPARE(float(p.Mdec_date), dateToDecimalYear(QDate(2016, 6, 1)));
    QCOMPARE(int(p.fh_LP), 200);
    QCOMPARE(int(p.ro_tp[0]), -5);
    QVERIFY(set.earthRate == earthRate); // nothing re-derived

    const QStringList t = set.getParamBlockText();
    QCOMPARE(t.size(), 26);
    const QStringList expected = {
        "Measurement rate (Hz)        = 200",
        "Initial alignment time (s)   = 60",
        "Magnetic declination (deg)   = -12.34",
        "Latitude (deg)               = 55.5000",
        "Longitude (deg)              = -37.6000",
        "Altitude (m)                 = 150.25",
        "Date (Year from 2000)        = 16",
        "Date (Month)                 = 6",
        "Date (Day)                   = 1",
        "Alignment angle A1 (deg)     = -1.50",
        "Alignment angle A2 (deg)     = 2.50",
        "Alignment angle A3 (deg)     = 0.01",
        "AHRS mount, right (m)        = -1.50",
        "AHRS mount, forward (m)      = 0.20",
        "AHRS mount, up (m)           = 0.03",
        "Antenna pos., right (m)      = 1.00",
        "Antenna pos., forward (m)    = -2.00",
        "Antenna pos., up (m)         = 0.00",
        "Barometric altitude          = 2",
        "Cutoff freq. for Heave HP filter = 0.25",
        "Cutoff freq. for Heave LP filter = 20.0",
        "Target position, right (m)   = -0.05",
        "Target position, forward (m) = 0.06",
        "Target position, up (m)      = 0.07",
        "Device name                  = NAME5678",
        "Baro enabled                 = 1",
    };
    compareLines(t, expected);
}

void TestParamTexts::paramBlockTooShortIsRefused()
{
    PParam set;
    set.image.Params.Period = 5;
    // Period is the first field, so even a partial copy of these bytes would turn it into 0x7F7F,
    // which is 32639.
    QVERIFY(!set.setParamBlock(QByteArray(20, '\x7f')));
    QCOMPARE(int(set.image.Params.Period), 5);
}

// Changing the set is silent, even through clear(). Code that edits it must call notifyChanged()
// itself once it is done, which lets several changes lead to one signal.
void TestParamTexts::changedIsEmittedOnlyByNotify()
{
    PParam set;
    int count = 0;
    connect(&set, &PParam::changed, this, [&count] { ++count; });
    set.setProgramType(117);
    set.setParams(set.image.Params);
    set.clear();
    QCOMPARE(count, 0);
    set.notifyChanged();
    QCOMPARE(count, 1);
}

QTEST_GUILESS_MAIN(TestParamTexts)
#include "tst_paramtexts.moc"
