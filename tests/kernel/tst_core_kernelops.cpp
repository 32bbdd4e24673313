// Device operations of the kernel against the simulated device over a pseudo-terminal: what the
// parameter operations store and send, the parameter block, the clear file, the GNSS receiver
// model list and choice, the built-in test while streaming, the takeover rule, aiding packages.

#include "kerneltestbench.h"

#include "kernel/paidingdataimitator.h"
#include "kernel/pfilenames.h"

#include "support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kerneltest;

// Most tests take a Bench, which joins a simulated device (dev) to a kernel (k) with its port
// open. They attach a spy before starting the operation, wait for its completion signal, whose
// first argument is the result, and then compare the device's log of commands and the two
// parameter sets. An operation on an idle link sends the stop command 0xFE before its own.
class TestKernelOps : public QObject
{
    Q_OBJECT

private slots:
    void transferTimeoutIsSevenSecondsAt4800()
    {
        SimDevice dev;
        dev.setBaudRate(4800);
        PKernel k;
        setPortName(k.workingParam(), dev.portName());
        k.workingParam()->image.baudCode = 1;
        QVERIFY(k.openPort());
        // An empty reply list keeps the device silent for 0x0B, so the read stays in its waiting
        // step and the timer can be looked at.
        dev.setReply(0x0B, {});
        QSignalSpy spy(&k, &PKernel::completeParamRead);
        k.paramRead();
        QVERIFY(waitForCommand(dev, 0x0B, 5000));
        // The device may have the command before the kernel has handled its own pending events;
        // this short wait lets them run before the timer is read.
        QTest::qWait(20);
        QCOMPARE(k.stepTimerInterval(), 7000);
        QVERIFY(k.isStepTimerActive());
        // No result yet: the operation is still waiting within its 7 seconds when the port is
        // closed.
        QVERIFY(spy.isEmpty());
        k.closePort();
    }

    // The device set is put together from three sources: the first 2048 bytes from the device's
    // memory, the device information record from the 0x12 reply, and the program settings from the
    // working set. The working set gets unusual values first, so that each copied field can be
    // told from a default.
    void parameterReadFillsTheDeviceSet()
    {
        Bench b;
        PParam* w = b.k.workingParam();
        PParam* d = b.k.deviceParam();
        w->image.OutputDataFormat = 6;
        w->image.ProgramType = 117;
        w->image.requestMode = 1;
        w->image.recordDuration = 60;
        w->image.averagingCount = 4;
        w->image.recordEnabled = 1;
        w->image.windowSize[0] = 800;
        w->image.sessionSubfolder = 1;
        w->image.unused2449[10] = 0x5A;
        // This filler differs from the record the device sends. It shows both that the device set
        // takes the received record and that the working set keeps its own.
        std::memset(&w->image.DeviceInfo, 0x33, sizeof w->image.DeviceInfo);
        const QByteArray memory = paramMemory("12345678", "DEVNAME1");
        const QByteArray info = devInfoRecord();
        b.dev.setParamMemory(memory);
        b.dev.setDevInfo(info);

        QSignalSpy spy(&b.k, &PKernel::completeParamRead);
        // The creation date is the time of the read, so it must lie between two clock readings.
        // OLE dates count in days, and the tolerance of 1e-6 is about 0.09 seconds.
        const double before = dateTimeToOleDate(QDateTime::currentDateTime());
        b.k.paramRead();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(b.dev.receivedCommands(), (QList<quint8>{0xFE, 0x12, 0x0B}));

        const QByteArray img = imageBytes(d);
        QCOMPARE(img.mid(0, 2048), memory);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&d->image.DeviceInfo), 166), info);
        // The firmware text is also cut out of the device information: 40 bytes from offset 58 of
        // the record.
        QCOMPARE(QByteArray(d->image.FirmVer, 40), info.mid(58, 40));
        QVERIFY(d->image.CreationDate >= before - 1e-6);
        QVERIFY(d->image.CreationDate <= dateTimeToOleDate(QDateTime::currentDateTime()) + 1e-6);
        // The program settings are the working set's.
        QCOMPARE(int(d->image.OutputDataFormat), 6);
        QCOMPARE(int(d->image.ProgramType), 117);
        QCOMPARE(int(d->image.requestMode), 1);
        QCOMPARE(qint32(d->image.recordDuration), 60);
        QCOMPARE(int(d->image.averagingCount), 4);
        QCOMPARE(int(d->image.recordEnabled), 1);
        QCOMPARE(int(d->image.windowSize[0]), 800);
        QCOMPARE(int(d->image.sessionSubfolder), 1);
        QCOMPARE(int(d->image.baudCode), 7);
        QCOMPARE(QByteArray(d->image.portName, 20), QByteArray(w->image.portName, 20));
        // Even the unused bytes behind the settings are taken over from the working set, so
        // nothing stored there is lost by a read.
        QCOMPARE(int(d->image.unused2449[10]), 0x5A);
        // The working set did not change.
        QCOMPARE(int(w->image.DeviceInfo.Press_Sens), 0x33);
        QVERIFY(imageBytes(w).mid(0, 2048) != memory);
    }

    // A reply is checked before it is stored, so a damaged one makes the operation fail and leaves
    // the 2048 bytes of the device set as they were.
    void failedParameterReadKeepsTheDeviceMemory()
    {
        Bench b;
        const QByteArray memory = paramMemory("12345678", "DEVNAME1");
        b.dev.setParamMemory(memory);
        QByteArray broken = sim::devicePackage(0x0B, memory);
        // XOR with 1 changes the byte whatever its value is, which a fixed replacement would not
        // guarantee.
        broken[100] = char(broken[100] ^ 0x01); // one wrong byte: the sum no longer holds
        b.dev.setReply(0x0B, {broken});
        const QByteArray before = imageBytes(b.k.deviceParam()).mid(0, 2048);
        QSignalSpy spy(&b.k, &PKernel::completeParamRead);
        b.k.paramRead();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QCOMPARE(imageBytes(b.k.deviceParam()).mid(0, 2048), before);
    }

    // This read asks for the firmware text with 0x1F in place of the device information with 0x12.
    // With no record received, the device set takes DeviceInfo from the working set, and FirmVer
    // holds the reply filled up with zeros to 40 bytes.
    void trevantParameterReadKeepsTheFirmwareText()
    {
        Bench b;
        b.dev.setFirmwareText("TREVANT FW 7.7.1");
        const QByteArray memory = paramMemory("87654321", "");
        b.dev.setParamMemory(memory);
        std::memset(&b.k.workingParam()->image.DeviceInfo, 0x44, 166);
        QSignalSpy spy(&b.k, &PKernel::completeTrevantParamRead);
        b.k.trevantParamRead();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(b.dev.receivedCommands(), (QList<quint8>{0xFE, 0x1F, 0x0B}));
        const PParam* d = b.k.deviceParam();
        QCOMPARE(QByteArray(d->image.FirmVer, 40), QByteArray("TREVANT FW 7.7.1").leftJustified(40, '\0'));
        QCOMPARE(imageBytes(d).mid(0, 2048), memory);
        QCOMPARE(int(d->image.DeviceInfo.Press_Sens), 0x44); // the working set's record
    }

    // The reply has 50 characters and the field 40, so "ABCDEFGHIJ" is dropped. A text this long
    // leaves no closing zero in the field; read it with a length of 40, as here.
    void firmwareStoresFortyBytesOnly()
    {
        Bench b;
        b.dev.setFirmwareText(QByteArray("0123456789012345678901234567890123456789ABCDEFGHIJ"));
        QSignalSpy spy(&b.k, &PKernel::completeRunFirmware);
        b.k.runFirmware();
        QVERIFY(spy.wait(3000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(QByteArray(b.k.deviceParam()->image.FirmVer, 40),
                 QByteArray("0123456789012345678901234567890123456789"));
    }

    // An update is a parameter read followed by a copy of the device set over the working set, so
    // the whole images must match, program settings included.
    void parameterUpdateMakesTheWorkingImageIdentical_data()
    {
        QTest::addColumn<bool>("trevant");
        QTest::newRow("update") << false;
        QTest::newRow("Trevant update") << true;
    }
    void parameterUpdateMakesTheWorkingImageIdentical()
    {
        QFETCH(bool, trevant);
        Bench b;
        b.dev.setParamMemory(paramMemory("UPD00001", "UPDATE"));
        QSignalSpy spy(&b.k, trevant ? &PKernel::completeTrevantParamUpdate : &PKernel::completeParamUpdate);
        if (trevant)
            b.k.trevantParamUpdate();
        else
            b.k.paramUpdate();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(imageBytes(b.k.workingParam()), imageBytes(b.k.deviceParam()));
        // Equal images alone could also mean that nothing was read. The 8 bytes at offset 2040
        // hold the identifier given to paramMemory(), which shows that the device's data arrived.
        QCOMPARE(imageBytes(b.k.workingParam()).mid(2040, 8), QByteArray("UPD00001"));
    }

    // The payload goes to the device from a buffer of its own and not by way of either set, so a
    // caller can send parameters without disturbing what is being edited or what was last read.
    void parameterLoadSendsTheCommandAndThePackage()
    {
        Bench b;
        const QByteArray memory = paramMemory("LOAD0001", "LOADER");
        TVEMParamPayload p;
        std::memcpy(&p, memory.constData(), sizeof p);
        const QByteArray workingBefore = imageBytes(b.k.workingParam());
        const QByteArray deviceBefore = imageBytes(b.k.deviceParam());
        QSignalSpy spy(&b.k, &PKernel::completeParamLoad);
        b.k.paramLoad(p);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        const QList<SimPackage> got = b.dev.received();
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(0).bytes, sim::hex(sim::fixtures::Stop));
        QCOMPARE(got.at(1).bytes, sim::command(0x0E));
        QCOMPARE(got.at(2).bytes, sim::pack(1, 0, memory));
        // The 2048 payload bytes gain a header of 6 and a checksum of 2.
        QCOMPARE(got.at(2).bytes.size(), 2056);
        QCOMPARE(b.dev.paramMemory(), memory);
        QCOMPARE(b.k.loadBuffer(), memory);
        // The load changes neither set.
        QCOMPARE(imageBytes(b.k.workingParam()), workingBefore);
        QCOMPARE(imageBytes(b.k.deviceParam()), deviceBefore);
    }

    // The block is a short form of the parameters with scaled integers, little-endian. Here each
    // value is traced to its place in the package, where an offset is the offset in the block plus
    // the 6 header bytes. The inputs are chosen so that rounding shows.
    void parameterBlockLoadBytes()
    {
        Bench b;
        TVEMParamPayload& p = b.k.workingParam()->image.Params;
        p.Period = 100;
        p.ptnv = 30;
        p.Mdec = 11.125f;
        p.Latitude = 55.75f;
        p.Longitude = -37.5f;
        p.Altitude = 150.5f;
        p.Mdec_date = 2015.5f;
        const float angles[3] = {-0.125f, 1.0f, 0.0f};
        // The arrays are written as bytes at their offsets, which asks nothing of their alignment
        // inside the payload.
        std::memcpy(reinterpret_cast<char*>(&p) + offsetof(TVEMParamPayload, AlAngles), angles, sizeof angles);
        const qint16 ro[3] = {1, -2, 3};
        std::memcpy(reinterpret_cast<char*>(&p) + offsetof(TVEMParamPayload, ro), ro, sizeof ro);
        p.h_bar_mode = 2;
        p.fh_HP = 7;
        p.fh_LP = 125;
        p.baro_enabled = 1;
        // A name is set on purpose, so that the zeros checked in its place below cannot come from
        // an empty field.
        std::memcpy(p.Device_Name, "ABCDEFGH", 8);

        QSignalSpy spy(&b.k, &PKernel::completeParamLoadBlock);
        b.k.paramLoadBlock();
        QVERIFY(spy.wait(3000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        const QList<SimPackage> got = b.dev.received();
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(1).bytes, sim::command(0x40));
        const QByteArray blk = got.at(2).bytes;
        QCOMPARE(blk.size(), 68);
        // The length field 0x0042 is 66: the whole package of 68 bytes without the two marker
        // bytes AA 55.
        QCOMPARE(blk.left(6), sim::hex("AA 55 01 00 42 00"));
        QCOMPARE(qFromLittleEndian<quint16>(blk.constData() + 6), quint16(100));
        QCOMPARE(qFromLittleEndian<quint16>(blk.constData() + 8), quint16(30));
        // The declination is sent in hundredths: 11.125 becomes 1112.5. Latitude and longitude are
        // scaled by 10,000,000, so 55.75 becomes 557500000, and the altitude of 150.5 goes as
        // 15050 hundredths.
        QCOMPARE(qint32(le32(blk, 10)), 1113);        // 1112.5 rounds up
        QCOMPARE(qint32(le32(blk, 14)), 557500000);
        QCOMPARE(qint32(le32(blk, 18)), -375000000);
        QCOMPARE(qint32(le32(blk, 22)), 15050);
        // The date travels as three bytes: year less 2000, month, day. The fraction .5 of 2015.5
        // is the middle of the year.
        QCOMPARE(blk.mid(26, 3), sim::hex("0F 07 01")); // 1 July 2015
        QCOMPARE(le16(blk, 29), qint16(-12));           // -12.5 rounds toward +infinity
        QCOMPARE(le16(blk, 31), qint16(100));
        QCOMPARE(blk.mid(35, 6), sim::hex("0100 FEFF 0300"));
        QCOMPARE(quint8(blk[47]), quint8(2));
        QCOMPARE(quint8(blk[48]), quint8(7));
        // The low-pass value has one byte and is sent in tens: 125 becomes 12.5.
        QCOMPARE(quint8(blk[49]), quint8(13));          // 12.5 rounds up
        QCOMPARE(blk.mid(56, 8), QByteArray(8, '\0'));  // the name is never sent
        QCOMPARE(quint8(blk[64]), quint8(1));
        QCOMPARE(quint8(blk[65]), quint8(0));
        // The last two bytes hold the checksum, low byte first.
        QCOMPARE(sim::sum16(blk), qFromLittleEndian<quint16>(blk.constData() + 66));
        // The device keeps the 60 bytes between header and checksum.
        QCOMPARE(b.dev.paramBlock(), blk.mid(6, 60));
    }

    // The reverse of the block load, with the same layout counted without the header: period at 0,
    // latitude at 8, low-pass byte at 43, name at 50, barometer flag at 58. The values go into the
    // device set, and the working set must stay the same.
    void parameterBlockReadStoresTheBlock()
    {
        Bench b;
        QByteArray block(60, '\0');
        qToLittleEndian<quint16>(50, block.data() + 0);
        qToLittleEndian<qint32>(557500000, block.data() + 8);
        block[43] = char(13);
        block.replace(50, 8, "DEV00042");
        block[58] = char(1);
        b.dev.setParamBlock(block);
        const QByteArray workingBefore = imageBytes(b.k.workingParam());
        QSignalSpy spy(&b.k, &PKernel::completeParamReadBlock);
        b.k.paramReadBlock();
        QVERIFY(spy.wait(3000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        const TVEMParamPayload& p = b.k.deviceParam()->image.Params;
        QCOMPARE(int(p.Period), 50);
        QVERIFY(near(p.Latitude, 55.75));
        // The received 13 is multiplied by ten.
        QCOMPARE(int(p.fh_LP), 130); // the byte in tenths
        QCOMPARE(QByteArray(p.Device_Name, 8), QByteArray("DEV00042"));
        QCOMPARE(int(p.baro_enabled), 1);
        QCOMPARE(imageBytes(b.k.workingParam()), workingBefore);
    }

    // One byte in tens cannot give back every value: 7 is sent as 1 and returns as 10, and 125
    // returns as 130. The largest byte, 255, stands for 2550, so 4000 must be held at that limit
    // and not wrap round.
    void parameterBlockLoadThenReadGivesTheValuesBack_data()
    {
        QTest::addColumn<int>("fhLP");
        QTest::newRow("125") << 125;
        QTest::newRow("0") << 0;
        QTest::newRow("7") << 7;
        QTest::newRow("2550") << 2550;
        QTest::newRow("beyond the byte") << 4000;
    }
    void parameterBlockLoadThenReadGivesTheValuesBack()
    {
        QFETCH(int, fhLP);
        Bench b;
        TVEMParamPayload& w = b.k.workingParam()->image.Params;
        w.Period = 200;
        w.Latitude = 55.75f;
        w.Longitude = -37.5f;
        w.Mdec = -7.25f;
        w.fh_LP = quint16(fhLP);
        QSignalSpy load(&b.k, &PKernel::completeParamLoadBlock);
        b.k.paramLoadBlock();
        QVERIFY(load.wait(3000));
        QVERIFY(load.at(0).at(0).toBool());
        // The read starts only after the load has reported; started earlier, it would displace the
        // load.
        QSignalSpy read(&b.k, &PKernel::completeParamReadBlock);
        b.k.paramReadBlock();
        QVERIFY(read.wait(3000));
        QVERIFY(read.at(0).at(0).toBool());
        const TVEMParamPayload& d = b.k.deviceParam()->image.Params;
        QCOMPARE(int(d.Period), 200);
        QVERIFY(near(d.Latitude, 55.75));
        QVERIFY(near(d.Longitude, -37.5));
        QVERIFY(near(d.Mdec, -7.25));
        const int expected = qMin(fhLP, 2550);
        // Rounding to the nearest ten is off by 5 at most, which is the tolerance here.
        QVERIFY2(qAbs(int(d.fh_LP) - expected) <= 5, qPrintable(QString::number(d.fh_LP)));
    }

    // The identifier names the file, and the device name steps in when it is empty. Unsafe
    // characters become underscores one by one: "D:\*?" gives "D" and four underscores, and the
    // fifth belongs to "_MagField". The time 14:25:01 appears as 142501.
    void clearFileNameComesFromIdnOrDeviceName_data()
    {
        QTest::addColumn<QByteArray>("idn");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("IDN") << QByteArray("12345678") << QByteArray("DEVNAME") << "12345678_MagField_142501_CLEAR.prm";
        QTest::newRow("empty IDN") << QByteArray() << QByteArray("DEV00001") << "DEV00001_MagField_142501_CLEAR.prm";
        QTest::newRow("unsafe IDN") << QByteArray("../a b/c") << QByteArray("X") << "___a_b_c_MagField_142501_CLEAR.prm";
        QTest::newRow("unsafe name") << QByteArray() << QByteArray("D:\\*?") << "D_____MagField_142501_CLEAR.prm";
    }
    void clearFileNameComesFromIdnOrDeviceName()
    {
        QFETCH(QByteArray, idn);
        QFETCH(QByteArray, name);
        QFETCH(QString, file);
        PKernel k;
        TVEMParamPayload& p = k.deviceParam()->image.Params;
        std::memset(p.IDN, 0, 8);
        std::memset(p.Device_Name, 0, 8);
        // Both fields have 8 bytes, and a value of full length such as "12345678" has no closing
        // zero. They are cleared first so that a shorter value ends properly.
        std::memcpy(p.IDN, idn.constData(), size_t(qMin<qsizetype>(idn.size(), 8)));
        std::memcpy(p.Device_Name, name.constData(), size_t(qMin<qsizetype>(name.size(), 8)));
        QCOMPARE(k.clearMagFieldClbFileName(QTime(14, 25, 1)), applicationDataDir() + file);
    }

    void clearSavesTheDeviceSetOnlyWithRecordEnabled_data()
    {
        QTest::addColumn<bool>("recordEnabled");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void clearSavesTheDeviceSetOnlyWithRecordEnabled()
    {
        QFETCH(bool, recordEnabled);
        const QString dir = applicationDataDir();
        // The device's identifier is "CLR/0001" and its slash becomes an underscore in the file
        // name. The star stands for the time of day, which the test cannot know beforehand.
        const QStringList pattern{QStringLiteral("CLR_0001_MagField_*_CLEAR.prm")};
        // Files left by an earlier run would spoil the count of exactly one, or of none, below.
        for (const QString& f : QDir(dir).entryList(pattern))
            QFile::remove(dir + f);
        Bench b;
        b.k.setRecordEnabled(recordEnabled);
        b.dev.setParamMemory(paramMemory("CLR/0001", "CLEARED"));
        QSignalSpy spy(&b.k, &PKernel::completeClearMagFieldClb);
        b.k.clearMagFieldClb();
        QVERIFY(spy.wait(6000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        // Clearing is one command, 0x2F, followed by a whole parameter read with its own stop. The
        // device set is therefore fresh when it is saved.
        QCOMPARE(b.dev.receivedCommands(), (QList<quint8>{0xFE, 0x2F, 0xFE, 0x12, 0x0B}));
        const QStringList files = QDir(dir).entryList(pattern);
        if (!recordEnabled) {
            QVERIFY(files.isEmpty());
            return;
        }
        QCOMPARE(files.size(), 1);
        // The device cleared its calibration, and the read brought it into the device set.
        QCOMPARE(b.dev.magClears(), 1);
        const char* raw = reinterpret_cast<const char*>(&b.k.deviceParam()->image.Params);
        float tm[9];
        float hm[3];
        std::memcpy(tm, raw + offsetof(TVEMParamPayload, Tm_c), sizeof tm);
        std::memcpy(hm, raw + offsetof(TVEMParamPayload, Hm0), sizeof hm);
        // A cleared calibration is the neutral one: the identity matrix and a zero offset. The
        // floats are copied out of the payload as bytes, so alignment does not matter.
        QCOMPARE(QList<float>(tm, tm + 9), (QList<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        QCOMPARE(QList<float>(hm, hm + 3), (QList<float>{0, 0, 0}));
        QFile f(dir + files.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is the plain image of the device set, all of it, with no header of its own.
        QCOMPARE(f.readAll(), imageBytes(b.k.deviceParam()));
        f.close();
        QFile::remove(dir + files.first());
    }

    // The device is cleared whatever becomes of the copy of its parameters: a copy that cannot be
    // written (a file-size limit below its 3,072 bytes) leaves no file and says which and why.
    void clearThatCannotKeepItsCopySaysWhy()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString folder = tmp.path() + QStringLiteral("/data/");
        Bench b;
        b.k.setRecordEnabled(true);
        b.k.data()->setDataDir(folder);
        b.dev.setParamMemory(paramMemory("CLR/0003", "CLEARED"));
        QSignalSpy spy(&b.k, &PKernel::completeClearMagFieldClb);
        {
            // The limit applies only inside this block, which lasts until the operation has
            // reported, so the checks below run without it.
            const FileSizeLimit limit(1000);
            b.k.clearMagFieldClb();
            QVERIFY(spy.wait(6000));
        }
        // The result speaks for the device alone and stays true. The lost copy is reported apart
        // from it, through clearMagFieldClbFailure().
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(b.dev.magClears(), 1);
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
        const FileWriteFailure failure = b.k.clearMagFieldClbFailure();
        QVERIFY(failure.fileName.startsWith(folder + QStringLiteral("CLR_0003_MagField_")));
        // This is the system's own text for a file-size error, so the reason comes from the failed
        // write itself.
        QVERIFY2(failure.reason.contains(QStringLiteral("File too large")), qPrintable(failure.reason));
    }

    void clearSavesInTheDataModelsFolder()
    {
        // A session folder that does not exist yet: the clear file goes there, beside the run
        // files, and not into the program's data folder.
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString folder = tmp.path() + QStringLiteral("/data-session/");
        const QString appDir = applicationDataDir();
        const QStringList pattern{QStringLiteral("CLR_0002_MagField_*_CLEAR.prm")};
        // The program's data folder must hold no match at the end, so older files with this
        // identifier go first.
        for (const QString& f : QDir(appDir).entryList(pattern))
            QFile::remove(appDir + f);
        Bench b;
        b.k.setRecordEnabled(true);
        b.k.data()->setDataDir(folder);
        b.dev.setParamMemory(paramMemory("CLR/0002", "CLEARED"));
        QSignalSpy spy(&b.k, &PKernel::completeClearMagFieldClb);
        b.k.clearMagFieldClb();
        QVERIFY(spy.wait(6000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(QDir(folder).entryList(pattern).size(), 1);
        QVERIFY(QDir(appDir).entryList(pattern).isEmpty());
        // The name is built on the data model's current folder, so setDataDir() moves later clear
        // files as well.
        QVERIFY(b.k.clearMagFieldClbFileName(QTime(9, 8, 7)).startsWith(folder));
    }

    void clearGoesOnWithAWholeParameterRead()
    {
        Bench b;
        // The first package answers the right command but has the wrong size. It must be passed
        // over without ending the wait, so that the good acknowledgement behind it counts.
        b.dev.setReply(0x2F, {sim::withWrongSize(sim::ack(0x2F, 0x36), 2), sim::ack(0x2F, 0x36)});
        b.dev.setReply(0x12, {});
        QSignalSpy spy(&b.k, &PKernel::completeClearMagFieldClb);
        b.k.clearMagFieldClb();
        QVERIFY(spy.wait(3000));
        // The acknowledgement (after a package of another size) leads to the parameter read,
        // whose device information does not come.
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        // This tells the two possible failures apart: 0x12 is sent only after the clear was
        // acknowledged, so the false result came from the read.
        QVERIFY(b.dev.receivedCommands().contains(0x12));
    }

    // The text is cut at each comma and nothing is trimmed or dropped, so the entries stand as the
    // receiver sent them. An empty text gives a list with one empty entry, not an empty list.
    void modelListKeepsEmptyEntries_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("models");
        QTest::newRow("plain") << QByteArray("OEM615,OEM719") << QStringList{"OEM615", "OEM719"};
        QTest::newRow("two commas") << QByteArray("A,B,,C") << QStringList{"A", "B", "", "C"};
        QTest::newRow("trailing comma") << QByteArray("A,B,") << QStringList{"A", "B", ""};
        QTest::newRow("blanks kept") << QByteArray(" a ,b") << QStringList{" a ", "b"};
        QTest::newRow("empty text") << QByteArray() << QStringList{""};
    }
    void modelListKeepsEmptyEntries()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, models);
        Bench b;
        b.dev.setGnssModels(text);
        QSignalSpy spy(&b.k, &PKernel::completeGetNovatelGNSS_ValidModels);
        b.k.getNovatelGNSS_ValidModels();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(b.k.gnssValidModels(), models);
    }

    // While the kernel waits for the list, packages of other kinds may still come in. They are
    // skipped until the package that answers 0xA0 arrives.
    void modelListIgnoresDataPackagesAndSentences()
    {
        Bench b;
        const QByteArray data = sim::hex(sim::fixtures::FullOutputData);
        const QByteArray sentence = sim::nmea("HEHDT,123.4,T");
        b.dev.setReply(0xA0, {data, sentence, sim::devicePackage(0xA0, "L1,L2")});
        QSignalSpy spy(&b.k, &PKernel::completeGetNovatelGNSS_ValidModels);
        b.k.getNovatelGNSS_ValidModels();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(b.k.gnssValidModels(), (QStringList{"L1", "L2"}));
    }

    // The stored list is replaced only by a good reply. A data package alone is no answer, so the
    // second request fails and the first list stays available for a model choice.
    void modelListTimeoutKeepsThePreviousList()
    {
        Bench b;
        QSignalSpy spy(&b.k, &PKernel::completeGetNovatelGNSS_ValidModels);
        b.k.getNovatelGNSS_ValidModels();
        QVERIFY(spy.wait(5000));
        const QStringList first = b.k.gnssValidModels();
        QCOMPARE(first, (QStringList{"OEM615", "OEM719", "OEM7720"}));
        b.dev.setReply(0xA0, {sim::hex(sim::fixtures::FullOutputData)});
        b.k.getNovatelGNSS_ValidModels();
        QVERIFY(spy.wait(5000));
        // The same spy sees both requests, so the second result is at index 1.
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QCOMPARE(b.k.gnssValidModels(), first);
    }

    // The name is cleaned of control characters and compared with the list without regard to case.
    // What is sent is the list's own spelling: "oem719" goes out as "model OEM719".
    void modelChoiceSendsTheTextCommand_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("L1") << "L1" << QByteArray("model L1");
        QTest::newRow("control characters removed") << "L1\r\n" << QByteArray("model L1");
        QTest::newRow("spelled as listed") << "oem719" << QByteArray("model OEM719");
    }
    void modelChoiceSendsTheTextCommand()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        Bench b;
        b.dev.setGnssModels("L1,OEM719");
        QSignalSpy list(&b.k, &PKernel::completeGetNovatelGNSS_ValidModels);
        // A model is accepted only if it is in the stored list, so the list must be fetched first.
        b.k.getNovatelGNSS_ValidModels();
        QVERIFY(list.wait(5000));
        // Forgets the list request, so that the three packages counted below are those of the
        // choice: stop, 0xA1, and the text.
        b.dev.clearReceived();
        QSignalSpy spy(&b.k, &PKernel::completeSetNovatelGNSS_Model);
        b.k.setNovatelGNSS_Model(name);
        QVERIFY(spy.wait(3000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(b.k.gnssCommandText(), QString::fromLatin1(text));
        const QList<SimPackage> got = b.dev.received();
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(1).bytes, sim::command(0xA1));
        QCOMPARE(got.at(2).bytes, sim::pack(0, 0, text));
        QCOMPARE(b.dev.lastTextCommand(), text);
        if (name == QLatin1String("L1")) {
            // "model L1" has 8 characters, and header and checksum add 8 more. The length field
            // leaves out the two marker bytes, hence 14.
            QCOMPARE(got.at(2).bytes.size(), 16);
            QCOMPARE(quint8(got.at(2).bytes[4]), quint8(14));
        }
    }

    // Removing the control characters turns the second name into "L1freset", which is not in the
    // list, so no part of it is sent.
    void modelChoiceOutsideTheListSendsNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << "L2";
        QTest::newRow("injected command") << "L1\r\nfreset";
        QTest::newRow("empty") << "";
    }
    void modelChoiceOutsideTheListSendsNothing()
    {
        QFETCH(QString, name);
        Bench b;
        // The list has an empty entry on purpose: an empty name would match it, yet must still be
        // refused.
        b.dev.setGnssModels("L1,,OEM719");
        QSignalSpy list(&b.k, &PKernel::completeGetNovatelGNSS_ValidModels);
        b.k.getNovatelGNSS_ValidModels();
        QVERIFY(list.wait(5000));
        b.dev.clearReceived();
        QSignalSpy spy(&b.k, &PKernel::completeSetNovatelGNSS_Model);
        b.k.setNovatelGNSS_Model(name);
        // The refusal comes before the call returns, so no wait is needed for the signal.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QVERIFY(!b.dev.waitForPackages(1, 300));
    }

    void builtInTestStoresTheReply()
    {
        Bench b;
        // The temperature is the first two bytes, low byte first, in hundredths: 0x09E2 is 2530,
        // shown as 25.3. The other two bytes are shown as binary digits.
        b.dev.setBitResult(sim::hex("E2 09 05 80"));
        QSignalSpy spy(&b.k, &PKernel::completeRunGetBit);
        b.k.runGetBit();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(b.dev.receivedCommands(), (QList<quint8>{0xFE, 0x1A}));
        const QStringList text = b.k.data()->getBitText();
        QCOMPARE(text.value(0), QStringLiteral("Temperature = 25.3 (deg C)"));
        QCOMPARE(text.value(1), QStringLiteral("USW (L/H) = 10000000/00000101"));
    }

    // With a run in progress the test must share the link: it sends its command without a stop,
    // picks its reply out of the stream, and leaves the run's packages flowing to the reader.
    void builtInTestWhileStreamingLeavesTheRunAlone()
    {
        Bench b;
        // A run in progress: the serial worker feeds the reader, whose packages go to the run.
        {
            // The lock covers the one assignment and ends with the block, before any kernel call
            // that might need the same mutex.
            QMutexLocker lock(b.k.data()->mutex());
            b.k.data()->current.running = 1;
        }
        QObject::connect(b.k.serial(), &PSerial::serialReceived, b.k.reader(),
                         &PTrevantCommandsDataReader::receiveChunk);
        QList<QByteArray> streamed;
        QObject::connect(b.k.reader(), &PCommandsDataReader::selectedNextPackage, &b.k,
                         [&streamed](const QByteArray& p) {
                             // Counts only packages of the streamed size, so the reply to the
                             // built-in test does not enter the tally.
                             if (p.size() == 42)
                                 streamed.append(p);
                         });
        SimStream stream;
        stream.units = {sim::hex(sim::fixtures::FullOutputData)};
        stream.rateHz = 100;
        b.dev.startStreaming(stream);
        QTRY_VERIFY(streamed.size() >= 5);

        b.dev.setBitResult(sim::hex("10 00 01 02"));
        QSignalSpy spy(&b.k, &PKernel::completeRunGetBit);
        b.k.runGetBit();
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(b.dev.receivedCommands(), QList<quint8>{0x1A}); // no stop command
        // The count at the end of the test operation is the base: five more packages must follow,
        // or the operation has cut the run off from its data.
        const int atEnd = int(streamed.size());
        QTRY_VERIFY(streamed.size() >= atEnd + 5); // the run goes on
        b.dev.stopStreaming();
        // Lets packages that are still on their way arrive before the totals are compared.
        QTest::qWait(100);
        // every chunk reached the reader once: no package twice
        QVERIFY(streamed.size() <= b.dev.streamedUnits());
    }

    // Each copy is a single command that the device carries out in its own memory. Nothing comes
    // back into the sets, so a caller who wants the new values has to read the parameters again.
    // The second copy waits for the first, as it would otherwise displace it.
    void copiesAreDoneByTheDevice()
    {
        Bench b;
        QSignalSpy mag(&b.k, &PKernel::completeCopyMagParameters);
        QSignalSpy clb(&b.k, &PKernel::completeCopyClbParameters);
        const QByteArray before = imageBytes(b.k.deviceParam()) + imageBytes(b.k.workingParam());
        b.k.copyMagParameters();
        QVERIFY(mag.wait(3000));
        b.k.copyClbParameters();
        QVERIFY(clb.wait(3000));
        QVERIFY(mag.at(0).at(0).toBool());
        QVERIFY(clb.at(0).at(0).toBool());
        QCOMPARE(b.dev.magCopies(), 1);
        QCOMPARE(b.dev.clbCopies(), 1);
        QCOMPARE(b.dev.receivedCommands(), (QList<quint8>{0xFE, 0xF7, 0xFE, 0xF8}));
        QCOMPARE(imageBytes(b.k.deviceParam()) + imageBytes(b.k.workingParam()), before);
    }

    void secondOperationTakesTheLinkOver()
    {
        Bench b;
        // The silent device keeps the first request pending, so that there is something to
        // displace.
        b.dev.setReply(0x12, {});
        QSignalSpy devInfo(&b.k, &PKernel::completeRunDevInfo);
        QSignalSpy firmware(&b.k, &PKernel::completeRunFirmware);
        b.k.runDevInfo();
        QVERIFY(waitForCommand(b.dev, 0x12));
        b.k.runFirmware();
        QCOMPARE(devInfo.size(), 1); // at once
        QCOMPARE(devInfo.at(0).at(0).toBool(), false);
        QVERIFY(firmware.wait(3000));
        QCOMPARE(firmware.at(0).at(0).toBool(), true);
        QTest::qWait(1200); // the displaced request's time-out would have come by now
        // The displaced operation has reported once and must not do so again when its old time-out
        // would have run out; nor may that time-out disturb the new operation.
        QCOMPARE(devInfo.size(), 1);
        QCOMPARE(firmware.size(), 1);
    }

    // An update runs a parameter read, which in turn runs a device information request. Stopping
    // the device at 0x0B leaves the chain two deep, with the innermost part already finished.
    void takeoverOfAChainReportsTheOuterOperation()
    {
        Bench b;
        b.dev.setReply(0x0B, {});
        QSignalSpy update(&b.k, &PKernel::completeParamUpdate);
        QSignalSpy read(&b.k, &PKernel::completeParamRead);
        QSignalSpy devInfo(&b.k, &PKernel::completeRunDevInfo);
        QSignalSpy copy(&b.k, &PKernel::completeCopyMagParameters);
        b.k.paramUpdate();
        QVERIFY(waitForCommand(b.dev, 0x0B));
        QCOMPARE(devInfo.size(), 1); // the chained request completed inside the update
        QCOMPARE(devInfo.at(0).at(0).toBool(), true);
        // The list runs from the outermost operation to the innermost; the finished device
        // information request is no longer in it.
        QCOMPARE(b.k.activeOperations(),
                 (QList<PKernel::Operation>{PKernel::Operation::ParamUpdate, PKernel::Operation::ParamRead}));
        b.k.copyMagParameters();
        QCOMPARE(update.size(), 1);
        QCOMPARE(update.at(0).at(0).toBool(), false);
        QCOMPARE(read.size(), 0); // only the caller's operation reports
        QVERIFY(copy.wait(3000));
        QCOMPARE(copy.at(0).at(0).toBool(), true);
        // Gives a late report from the abandoned chain time to show itself.
        QTest::qWait(2200);
        QCOMPARE(update.size(), 1);
        QCOMPARE(read.size(), 0);
    }

    // Closing the port drops the pending operation without any signal, so code that waits for a
    // completion must not count on one after closePort(). A later request on the reopened port
    // works as usual.
    void operationGivenUpByClosingThePortNeverReports()
    {
        Bench b;
        b.dev.setReply(0x12, {});
        QSignalSpy first(&b.k, &PKernel::completeRunDevInfo);
        b.k.runDevInfo();
        QVERIFY(waitForCommand(b.dev, 0x12));
        b.k.closePort();
        QVERIFY(b.k.activeOperations().isEmpty());
        // Gives the device its normal answer back, so the second request can succeed.
        b.dev.clearReply(0x12);
        QVERIFY(b.k.openPort());
        QSignalSpy second(&b.k, &PKernel::completeRunDevInfo);
        b.k.runDevInfo();
        QVERIFY(second.wait(3000));
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.at(0).at(0).toBool(), true);
        QTest::qWait(1200);
        QCOMPARE(first.size(), 1); // only the second request's true
    }

    // The takeover rule holds for operations started from outside. The request that paramRead()
    // starts itself must not displace its caller: both report success, once each.
    void chainedOperationIsNotDisplaced()
    {
        Bench b;
        QSignalSpy read(&b.k, &PKernel::completeParamRead);
        QSignalSpy devInfo(&b.k, &PKernel::completeRunDevInfo);
        b.k.paramRead();
        QVERIFY(read.wait(5000));
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0).at(0).toBool(), true);
        QCOMPARE(devInfo.size(), 1);
        QCOMPARE(devInfo.at(0).at(0).toBool(), true);
    }

    void aidingPackagesReachTheDeviceByteForByte()
    {
        Bench b;
        PAidingDataImitator g(b.k.serial());
        g.setOdometerMeasurement(Odometer{0.0625});
        g.setWindDataMeasurement(WindData{10.01f, -5.01f, 0.52f, 0.42f});
        g.insertAidingDataType(AidingWind);
        g.insertAidingDataType(AidingOdometer);
        g.setGarbage(true);
        // The timer's slot is called directly, so exactly two packages go out and the test does
        // not depend on the timer's period.
        g.outputTimerTimeout();
        g.setGarbage(false);
        g.setWrongCS(true);
        g.outputTimerTimeout();
        // Two data types, then their codes in the order of insertion, wind before odometer, then
        // the data in the same order. Wind is in hundredths: 10.01 is 1001 or E9 03, and -5.01 is
        // -501 or 0B FE. The odometer is in thousandths: 0.0625 gives 62.5, sent as 63 or 3F.
        const QByteArray body = sim::hex("02 03 01  E9 03 0B FE 34 00 2A 00  3F 00 00 00");
        const QByteArray first = sim::pack(1, 0x62, body);
        // A wrong checksum changes nothing but the last two bytes, which become AA 55.
        QByteArray second = first;
        second[second.size() - 2] = char(0xAA);
        second[second.size() - 1] = char(0x55);
        const QByteArray garbage = sim::hex("FE AA 55 00 62 13 00 02 02 03 B9 0B E9 03 0B FE 34 00 2A 00 93 03");
        // The garbage follows the first package only, as it is switched off before the second
        // call.
        const QByteArray expected = first + garbage + second;
        QTRY_COMPARE(b.dev.receivedBytes(), expected);
        const QList<SimPackage> aiding = b.dev.receivedAiding();
        // The device finds two aiding packages in this stream: the garbage between them is not
        // counted, and the second is recognised in spite of its bad checksum.
        QCOMPARE(aiding.size(), 2);
        QCOMPARE(aiding.at(0).bytes, first);
        QVERIFY(aiding.at(0).sumOk);
        QVERIFY(!aiding.at(1).sumOk);
    }
};

QTEST_GUILESS_MAIN(TestKernelOps)
#include "tst_core_kernelops.moc"
