// ".prm" and ".rpm" files: exact sizes, whole-image and keep-program-part loads, derived values
// recomputed on load, folder creation and byte-identical round trips.

#include "kernel/link/numeric.h"
#include "params/pparam.h"

#include "support/earlierfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {
// Copies the whole image, so the result serves as a snapshot that later changes to the set do not
// touch. Members of PParam outside the image, such as ironCalibrated, are not covered.
QByteArray imageBytes(const PParam &set)
{
    return QByteArray(reinterpret_cast<const char *>(&set.image), int(sizeof set.image));
}

// Comparing the written count with the size catches short writes as well as errors, which return
// -1. Empty input still creates the file, which the zero-size row needs. The file is closed when f
// goes out of scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers compare
// with content that is not empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The device's memory of `set` as the device sends it in answer to 0x0B: AA 55 01 0B, length
// 2054, the 2048 bytes, the low 16 bits of the sum of bytes 2 to 2053.
QByteArray rpmPackage(const PParam &set)
{
    // 06 08 is 0x0806, or 2054, low byte first. It counts everything but the two sync bytes: 4
    // header bytes, 2048 of memory and 2 of sum.
    QByteArray package("\xAA\x55\x01\x0B\x06\x08", 6);
    package += QByteArray(reinterpret_cast<const char *>(&set.image.Params), 2048);
    // The sum must be finished before its own bytes are appended: at this point the package has
    // 2054 bytes, so the loop ends at index 2053. The cast to quint8 keeps bytes from 0x80 up from
    // being added as negative numbers.
    quint32 sum = 0;
    for (int i = 2; i < package.size(); ++i)
        sum += quint8(package[i]);
    package += char(sum & 0xFF);
    package += char((sum >> 8) & 0xFF);
    // Now 2056 bytes long, with the sum at 2054 (low) and 2055 (high).
    return package;
}

// imuFw must fit into IMU_fw, as its own length decides how much is copied.
TDevInfoPayload deviceInfo(const char *imuFw, quint8 pressSens)
{
    TDevInfoPayload d;
    // The texts below are copied without their closing zero; clearing the record first supplies it
    // and gives the unset fields a fixed value.
    std::memset(&d, 0, sizeof d);
    std::memcpy(d.ID_sn, "INT00042", 8);
    std::memcpy(d.ID_fw, "INT fw 1.2", 10);
    std::memcpy(d.IMU_fw, imuFw, std::strlen(imuFw));
    d.Press_Sens = pressSens;
    d.GNSS_week = 1930;
    return d;
}

// A set as a parameter read leaves it: calibration, location, texts, program settings.
void populate(PParam &set)
{
    // Expects a new set: port name and other program settings are written over an image that is
    // still zero.
    TVEMParamPayload p;
    std::memset(&p, 0, sizeof p);
    // Unit matrices with a few extra terms outside the diagonal further down, so that exchanging
    // rows and columns would change the content.
    for (int i = 0; i < 3; ++i) {
        p.R_cp[i][i] = 1.0f;
        p.K_cp[i][i] = 1.0f;
        p.M_cp[i][i] = 1.0f;
        p.Tm_c[i][i] = 1.0f;
        // Gives 0.0125, 0.0135 and 0.0145, a different value for each axis.
        p.R_cm0[i] = 0.0125f + 0.001f * i;
        p.K_cm0[i] = 0.0005f;
        p.M_cm0[i] = 1.1f;
    }
    p.R_cp[0][1] = 0.002f;
    p.K_cp[2][0] = -0.003f;
    // The one hard-iron value that is not zero. It is enough for a loaded set to report
    // ironCalibrated as 1 and hardIron(1, 0) as 12.5.
    p.Hm0[1] = 12.5f;
    p.Latitude = 55.75f;
    p.Longitude = 37.62f;
    p.Altitude = 150.0f;
    p.Mdec_date = 2017.5f;
    p.AlAngles[0] = 1.5f;
    p.Period = 100;
    p.sensorsSet = 0x36;
    // Eight characters fill the field completely, so it has no closing zero.
    std::memcpy(p.IDN, "SN123456", 8);
    // Marks bytes in a reserved range, so comparisons of the whole image also notice when such
    // bytes get lost.
    std::memcpy(p.Reserved2 + 100, "\x01\x02\x03", 3);
    set.setParams(p);
    set.setDeviceInfo(deviceInfo("IMU v6.0.1.0 14.07.2016", 1));
    // Has to follow setParams(), since the scales depend on sensorsSet: 0x36 gives 200, 10000 and
    // 10.
    set.setSensorScales();
    set.setProgramType(117);
    set.image.OutputDataFormat = 24;
    std::memcpy(set.image.portName, "/dev/ttyUSB0", 12);
    set.image.baudCode = 8;
    set.image.recordDuration = 3600;
    set.image.averagingCount = 4;
    set.image.windowSize[0] = 1280;
    set.image.windowSize[1] = -1;
    // Days with a fraction, so .5 is noon; the value is exact in binary.
    set.image.CreationDate = 42000.5;
}
} // namespace

class TestParamFiles : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before each test and each data row, so a missing temporary folder is
    // reported at once and not as a failed save.
    void init() { QVERIFY(dir.isValid()); }
    void savedLoadedSavedIsByteIdentical();
    void prmOfWrongSizeIsRefused_data();
    void prmOfWrongSizeIsRefused();
    void loadRecomputesWhatTheFileCarriesDerived();
    void loadKeepingProgramPart();
    void rpmLoadsDevicePart();
    void rpmThatIsNoParameterPackageIsRefused_data();
    void rpmThatIsNoParameterPackageIsRefused();
    void rpmOfWrongSizeIsRefused_data();
    void rpmOfWrongSizeIsRefused();
    void saveCreatesOneFolderLevel();
    void saveReplacesAnEarlierFileWhole();
    void filesSavedOverEarlierOnesKeepWhatTheyWere_data();
    void filesSavedOverEarlierOnesKeepWhatTheyWere();

private:
    // One folder serves all tests, so files left by one are there for the next. No other test may
    // create "a", which saveCreatesOneFolderLevel() expects to be absent.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestParamFiles::savedLoadedSavedIsByteIdentical()
{
    PParam set;
    populate(set);
    QVERIFY(set.savePrm(path("first.prm")));
    const QByteArray first = readFile(path("first.prm"));
    QCOMPARE(first.size(), 3072);
    // The file is the image itself, without header or trailer.
    QCOMPARE(first, imageBytes(set));

    PParam again;
    QVERIFY(again.loadPrm(path("first.prm"), false));
    QVERIFY(again.savePrm(path("second.prm")));
    // Loading recomputes derived values, so this holds only if they come out bit for bit as they
    // were saved, and if neither load nor save touches the creation date.
    QCOMPARE(readFile(path("second.prm")), first);
}

void TestParamFiles::prmOfWrongSizeIsRefused_data()
{
    QTest::addColumn<int>("size");
    // One byte less and one byte more than the 3072 that are accepted.
    QTest::newRow("3071") << 3071;
    QTest::newRow("3073") << 3073;
    QTest::newRow("empty") << 0;
    // -1 stands for a file that is never written.
    QTest::newRow("missing") << -1;
}

void TestParamFiles::prmOfWrongSizeIsRefused()
{
    QFETCH(int, size);
    PParam source;
    populate(source);
    QByteArray bytes = imageBytes(source);
    const QString file = path(QStringLiteral("size%1.prm").arg(size));
    if (size >= 0) {
        // Shortens the valid image or extends it with a filler byte, so that in the 3071 and 3073
        // rows the length alone is wrong.
        bytes.resize(size, '\x5a');
        QVERIFY(writeFile(file, bytes));
    }

    PParam set;
    // Values other than zero, so that a refused load which cleared the image first would show.
    set.setProgramType(60);
    set.image.Params.Period = 7;
    const QByteArray before = imageBytes(set);
    QVERIFY(!set.loadPrm(file, false));
    // Both ways of loading must refuse the file, and the snapshot has to survive both calls.
    QVERIFY(!set.loadPrm(file, true));
    QCOMPARE(imageBytes(set), before);
}

void TestParamFiles::loadRecomputesWhatTheFileCarriesDerived()
{
    PParam source;
    populate(source);
    const PParam &computed = source;
    QByteArray bytes = imageBytes(source);
    // Stale derived values in the file: N_c, FirmVer and the scales.
    TPrmData img;
    // The stale values go into a copy, so source keeps the computed ones for comparison.
    std::memcpy(&img, bytes.constData(), sizeof img);
    img.N_c[0][0] = 999.0f;
    std::memcpy(img.FirmVer, "stale firmware", 14);
    img.gyroScale = 1;
    img.accScale = 2;
    img.magScale = 3;
    bytes = QByteArray(reinterpret_cast<const char *>(&img), int(sizeof img));
    QVERIFY(writeFile(path("stale.prm"), bytes));

    PParam set;
    QVERIFY(set.loadPrm(path("stale.prm"), false));
    // float() passes copies, because QCOMPARE takes references and a field of the record may not
    // be aligned.
    QCOMPARE(float(set.image.N_c[0][0]), float(computed.image.N_c[0][0]));
    // This text was stored as IMU_fw in the device-information record, so the load takes it from
    // there and not from the stale FirmVer.
    QCOMPARE(QByteArray(set.image.FirmVer), QByteArray("IMU v6.0.1.0 14.07.2016"));
    QCOMPARE(int(set.image.gyroScale), 200); // sensorsSet 0x36
    QCOMPARE(int(set.image.accScale), 10000);
    QCOMPARE(int(set.image.magScale), 10);
    // This flag and the hard-iron vector lie outside the image, so the load has to rebuild them
    // from the parameters.
    QCOMPARE(set.ironCalibrated, quint8(1)); // Hm0 holds a calibration
    QCOMPARE(set.hardIron(1, 0), 12.5);
    QVERIFY(set.gyroScaleFactor(0, 0) != 0.0);
}

void TestParamFiles::loadKeepingProgramPart()
{
    PParam fileSet;
    populate(fileSet);
    // Replaces the record from populate(), so the text and the sensor value expected below can
    // have come from this file alone.
    fileSet.setDeviceInfo(deviceInfo("file IMU fw", 2));
    QVERIFY(fileSet.savePrm(path("preset.prm")));

    PParam set;
    // From here on each setting differs from what populate() put into the file (60 against 117, 35
    // against 24, COM7 against /dev/ttyUSB0), so each check tells which side won.
    set.setProgramType(60);
    set.image.OutputDataFormat = 35;
    std::memcpy(set.image.portName, "COM7", 4);
    set.image.baudCode = 9;
    set.image.averagingCount = 16;
    set.image.DeviceInfo.GNSS_week = 7;
    set.image.CreationDate = 1.0;
    // These 623 bytes run from 2449 to the end of the 3072-byte image. They are neither kept nor
    // taken over: the load must leave them zero.
    std::memset(set.image.unused2449, 0x77, sizeof set.image.unused2449);

    // The load stamps the current time, so it is bracketed by two clock readings.
    const double before = dateTimeToOleDate(QDateTime::currentDateTime());
    QVERIFY(set.loadPrm(path("preset.prm"), true));
    const double after = dateTimeToOleDate(QDateTime::currentDateTime());

    QCOMPARE(0, std::memcmp(&set.image.Params, &fileSet.image.Params, sizeof set.image.Params));
    QCOMPARE(int(set.image.ProgramType), 60);
    QCOMPARE(int(set.image.OutputDataFormat), 35);
    QCOMPARE(QByteArray(set.image.portName), QByteArray("COM7"));
    QCOMPARE(int(set.image.baudCode), 9);
    QCOMPARE(int(set.image.averagingCount), 16);
    // The device-information record and the firmware text come from the file.
    QCOMPARE(int(set.image.DeviceInfo.GNSS_week), 1930);
    QCOMPARE(int(set.image.DeviceInfo.Press_Sens), 2);
    QCOMPARE(QByteArray(set.image.FirmVer), QByteArray("file IMU fw"));
    const double created = set.image.CreationDate;
    // The tolerance of 1e-6 day is about 86 ms.
    QVERIFY(created >= before - 1e-6 && created <= after + 1e-6);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(set.image.unused2449), 623), QByteArray(623, '\0'));
    // The kept set had no sensorsSet of its own; 200 follows from the 0x36 that was just loaded.
    QCOMPARE(int(set.image.gyroScale), 200);
}

void TestParamFiles::rpmLoadsDevicePart()
{
    PParam source;
    populate(source);
    const QByteArray package = rpmPackage(source);
    // 6 bytes before the memory, 2048 of memory and 2 of sum.
    QCOMPARE(package.size(), 2056);
    QVERIFY(writeFile(path("frame.rpm"), package));

    PParam set;
    set.setProgramType(96);
    std::memcpy(set.image.portName, "ttyS1", 5);
    // The package carries the parameter memory alone, so device information and firmware text must
    // stay as set here. A ".prm" load replaces both.
    set.image.DeviceInfo.Press_Sens = 2;
    std::memcpy(set.image.FirmVer, "kept", 4);
    const double before = dateTimeToOleDate(QDateTime::currentDateTime());
    QVERIFY(set.loadRpm(path("frame.rpm")));

    QCOMPARE(0, std::memcmp(&set.image.Params, &source.image.Params, 2048));
    QCOMPARE(int(set.image.ProgramType), 96);
    QCOMPARE(QByteArray(set.image.portName), QByteArray("ttyS1"));
    QCOMPARE(int(set.image.DeviceInfo.Press_Sens), 2);
    QCOMPARE(QByteArray(set.image.FirmVer), QByteArray("kept"));
    QVERIFY(double(set.image.CreationDate) >= before - 1e-6);
    // N_c is not part of the 2048 bytes sent, so equality shows it was computed from them.
    QCOMPARE(float(set.image.N_c[0][0]), float(source.image.N_c[0][0]));
    QCOMPARE(int(set.image.gyroScale), 200);
    QCOMPARE(set.ironCalibrated, quint8(1));
}

void TestParamFiles::rpmThatIsNoParameterPackageIsRefused_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");
    // Offset 2054 is the low byte of the sum, the first byte after the memory.
    QTest::newRow("wrong sum") << 2054 << -1;
    // The sum starts at byte 2, so the two sync rows keep a valid sum and only the sync check can
    // refuse them.
    QTest::newRow("first sync byte") << 0 << 0xAB;
    QTest::newRow("second sync byte") << 1 << 0x56;
    QTest::newRow("type 0") << 2 << 0x00;
    // 05 08 is 0x0805, or 2053, one less than the real length.
    QTest::newRow("length 2053") << 4 << 0x05;
    QTest::newRow("length high byte") << 5 << 0x09;
    QTest::newRow("a payload byte changed") << 700 << -1;
}

void TestParamFiles::rpmThatIsNoParameterPackageIsRefused()
{
    QFETCH(int, offset);
    QFETCH(int, value);
    PParam source;
    populate(source);
    QByteArray package = rpmPackage(source);
    // -1: the byte is changed by one, so that only the sum no longer holds.
    package[offset] = char(value < 0 ? quint8(package[offset]) ^ 0x01 : value);
    // The size is still 2056, so the file cannot be refused for its length.
    QVERIFY(writeFile(path("bad.rpm"), package));

    PParam set;
    const QByteArray before = imageBytes(set);
    QVERIFY(!set.loadRpm(path("bad.rpm")));
    QCOMPARE(imageBytes(set), before);
}

void TestParamFiles::rpmOfWrongSizeIsRefused_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("2055") << 2055;
    QTest::newRow("2057") << 2057;
    // 3072 is the size of the other file type, as if the user had picked the wrong kind of file.
    QTest::newRow("a .prm") << 3072;
    QTest::newRow("missing") << -1;
}

void TestParamFiles::rpmOfWrongSizeIsRefused()
{
    QFETCH(int, size);
    const QString file = path(QStringLiteral("size%1.rpm").arg(size));
    if (size >= 0)
        QVERIFY(writeFile(file, QByteArray(size, '\x11')));
    PParam set;
    // Filled first, so a refused load that cleared or partly overwrote the image would show.
    populate(set);
    const QByteArray before = imageBytes(set);
    QVERIFY(!set.loadRpm(file));
    QCOMPARE(imageBytes(set), before);
}

void TestParamFiles::saveCreatesOneFolderLevel()
{
    PParam set;
    populate(set);
    // Both "a" and "a/b" are missing here. The save has to fail, and the next line checks that it
    // did not leave "a" behind.
    QVERIFY(!set.savePrm(path("a/b/x.prm")));
    QVERIFY(!QDir(path("a")).exists());
    QVERIFY(set.savePrm(path("a/x.prm")));
    // "a" exists since the previous save, so just one level is missing and the same path now
    // works.
    QVERIFY(set.savePrm(path("a/b/x.prm")));
    QCOMPARE(readFile(path("a/b/x.prm")), imageBytes(set));
    QVERIFY(!set.savePrm(dir.path())); // a folder is not a file
}

void TestParamFiles::saveReplacesAnEarlierFileWhole()
{
    QDir().mkdir(path("configs"));
    const QString file = path("configs/default.prm");
    // 5000 bytes are more than the 3072 written next, so overwriting without shortening would
    // leave a tail of x.
    QVERIFY(writeFile(file, QByteArray(5000, 'x')));
    PParam set;
    populate(set);
    QVERIFY(set.savePrm(file));
    QCOMPARE(readFile(file), imageBytes(set));
    // Nothing but the file is left behind in its folder.
    QCOMPARE(QDir(path("configs")).entryList(QDir::Files | QDir::Hidden), QStringList{"default.prm"});
}

void TestParamFiles::filesSavedOverEarlierOnesKeepWhatTheyWere_data()
{
    QTest::addColumn<QString>("writer");
    // The enum travels as an int and is turned back into a Case by the test.
    QTest::addColumn<int>("kind");
    const QList<std::pair<const char *, earlierfiles::Case>> cases{
        {"mode 600", earlierfiles::Case::Mode600},
        {"mode 640", earlierfiles::Case::Mode640},
        {"mode 2664", earlierfiles::Case::Setgid2664},
        {"another owner in the group", earlierfiles::Case::OtherOwnerInGroup},
        {"a hard link", earlierfiles::Case::HardLink},
        {"a writable file in a read-only folder", earlierfiles::Case::WritableInReadOnlyFolder},
        {"a sticky folder, another user's file", earlierfiles::Case::StickyOthersFile},
        {"a name of 255 bytes", earlierfiles::Case::LongName},
        {"the user's own name.part", earlierfiles::Case::OwnPart},
    };
    // Three writers with nine cases each make 27 rows.
    for (const char *writer : {"prm", "amd", "hdr"}) {
        for (const auto &[title, kind] : cases)
            QTest::addRow("%s, %s", writer, title) << QString::fromLatin1(writer) << int(kind);
    }
}

// The parameter file, the test report and the register map saved by an ordinary user over each
// earlier file users have: the new content (the image byte for byte; the report's and the map's
// lines, each ended by CR LF), and the earlier file's mode, owner, group and links.
void TestParamFiles::filesSavedOverEarlierOnesKeepWhatTheyWere()
{
    QFETCH(QString, writer);
    QFETCH(int, kind);
    earlierfiles::Folder folder{earlierfiles::Case(kind)};
    // Some cases may not be possible where the test runs; these rows are skipped with the reason
    // and do not fail.
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const QString name = folder.name(QStringLiteral("params"), writer);
    QVERIFY(folder.place({name}));
    PParam set;
    populate(set);
    set.image.ProgramType = 117;
    // Built before the save from the same set, so it does not depend on the file being checked.
    QByteArray expected = imageBytes(set);
    if (writer != "prm") {
        expected.clear();
        for (const QString &line : writer == "amd" ? set.getTestReport() : set.getRegisterMap())
            expected += line.toLatin1() + "\r\n";
    }
    QString said;
    // The result of the lambda comes back as the return value, and the text it stores arrives in
    // said, so a failed save reports its reason.
    const bool saved = folder.runAsUser(
        [&](QString *text) {
            FileWriteFailure failure;
            const bool ok = writer == "prm" ? set.savePrm(name, &failure)
                          : writer == "amd" ? set.saveTestReport(name, &failure)
                                            : set.saveRegisterMap(name, &failure);
            *text = failure.reason;
            return ok;
        },
        &said);
    QVERIFY2(saved, qPrintable(said));
    // An empty text means that content and file properties are as expected.
    const QString wrong = folder.check({{name, expected}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Needs no display: a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestParamFiles)
#include "tst_paramfiles.moc"
