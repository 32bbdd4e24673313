// Session files of PData: names, the ".prm" / ".bin" / ".dat" / raw text files, the session
// length, failures that end a recording, and the snapshot table.

#include "pdatafixture.h"

#include "decoding/psessionrecords.h"
#include "kernel/pbegset.h"
#include "kernel/poutputformats.h"

#include "support/filepermissions.h"
#include "support/earlierfiles.h"
#include "support/fulldisk.h"
#include "kernel/link/wholefile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <future>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void setText(char *field, int width, const char *text)
{
    std::memset(field, 0, size_t(width));
    std::memcpy(field, text, qMin(size_t(width), std::strlen(text)));
}

// A format-0 payload: heading 90.00, pitch -1.00, roll 2.50, raw words, shock, shot, status.
QByteArray format0Payload(int sample)
{
    return Bytes()
        .u16(9000 + sample).i16(-100).i16(250)
        .i16(1).i16(2).i16(3).i16(16).i16(32).i16(48).i16(256).i16(512).i16(768)
        .u16(0).u16(0)
        .u16(0).u16(1000).u16(quint16(200 + (sample % 7)));
}

// A 58-byte initial-alignment package at rate byte 10.
QByteArray begsetPackage()
{
    QByteArray record(PBegset::RecordSize, '\0');
    const float heading = 12.5f;
    std::memcpy(record.data() + 36, &heading, 4);
    QByteArray p = QByteArray("\xAA\x55\x01\x0A", 4) + Bytes().u16(56).bytes() + record + QByteArray(2, '\0');
    quint32 sum = 0;
    for (int i = 2; i < p.size() - 2; ++i)
        sum += quint8(p[i]);
    p[p.size() - 2] = char(sum & 0xFF);
    p[p.size() - 1] = char((sum >> 8) & 0xFF);
    return p;
}

struct SessionFixture : DataFixture
{
    SessionFixture()
    {
        dir = tmp.path() + "/data/";
        d().setDataDir(dir);
        setText(param->image.Params.IDN, 8, "12345678");
        setText(param->image.Params.Device_Name, 8, "TALVO-X");
        param->image.OutputDataFormat = FullOutput;
        param->image.recordEnabled = 1;
        param->image.recording = 1;
        cur().running = 1;
    }

    // Decodes one format-0 sample through the table's slot and records it.
    void record(int sample)
    {
        const QByteArray pl = format0Payload(sample);
        outputFormat(FullOutput).decoder.fn(d(), pl.constData());
        d().writeBinRecord();
    }

    QStringList files() const { return QDir(dir).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir tmp;
    QString dir;
};

} // namespace

class TestSessionFiles : public QObject
{
    Q_OBJECT

private slots:
    void writersObeyTheGate_data();
    void writersObeyTheGate();
    void firstRecordWritesPrmBegsetAndRecord_data();
    void firstRecordWritesPrmBegsetAndRecord();
    void recordsEqualThePayloads();
    void baseNameFromIdnElseDeviceName_data();
    void baseNameFromIdnElseDeviceName();
    void secondSessionInTheSameSecondGetsASuffix();
    void recordDurationEndsTheSession();
    void zeroDurationRecordsUntilStopped();
    void codeWithoutFormatWritesNoRecords();
    void datRecordsRebuildTheAdcPayload();
    void rawTextIsCapturedByteForByte();
    void terminateTwiceWritesOneTraceLine();
    void folderThatCannotBeMadeEndsTheRecordingOnce();
    void fullDiskEndsTheRecordingAndKeepsWhatWasWritten();
    void failureIsReportedWithTheLockReleased_data();
    void failureIsReportedWithTheLockReleased();
    void sessionNamesRunningOutSaySo();
    void aRecordingReplacesTheFilesOfItsNameOnlyWhenItCanWriteThemAll_data();
    void aRecordingReplacesTheFilesOfItsNameOnlyWhenItCanWriteThemAll();
    void batchReachesTheDiskAtItsEnd_data();
    void batchReachesTheDiskAtItsEnd();
    void aRecordingWhoseFirstRecordCannotBeWrittenLeavesNothing_data();
    void aRecordingWhoseFirstRecordCannotBeWrittenLeavesNothing();
    void withRoomEveryRecordIsRecorded();
    void aRecordingOverEarlierFilesKeepsWhatTheyWere_data();
    void aRecordingOverEarlierFilesKeepsWhatTheyWere();
    void aFailedRecordingNamesTheFilesItReplaced();
    void aRecordingIsOnTheDiskWhenItEnds_data();
    void aRecordingIsOnTheDiskWhenItEnds();

    void snapshotWhileStoppedWritesNothing();
    void snapshotWithWritingOffIsTakenWithoutALine();
    void snapshotTableHeaderThenOneLinePerSnapshot();
    void snapshotColumnsHoldTheValuesTheirHeadersName();
    void snapshotHeadingError_data();
    void snapshotHeadingError();
    void snapshotHeadingsPrintWithinATurn_data();
    void snapshotHeadingsPrintWithinATurn();
    void snapshotThatCannotBeWrittenReportsFalse();
    void snapshotTableOnAFullDiskKeepsItsLines_data();
    void snapshotTableOnAFullDiskKeepsItsLines();
};

void TestSessionFiles::writersObeyTheGate_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("recordEnabled");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("written");
    QTest::newRow("all set") << true << true << true << true;
    QTest::newRow("recording enabled clear") << true << false << true << false;
    QTest::newRow("recording clear") << true << true << false << false;
    QTest::newRow("not running") << false << true << true << false;
}

void TestSessionFiles::writersObeyTheGate()
{
    QFETCH(bool, running);
    QFETCH(bool, recordEnabled);
    QFETCH(bool, recording);
    QFETCH(bool, written);
    SessionFixture f;
    f.cur().running = running;
    f.param->image.recordEnabled = recordEnabled;
    f.param->image.recording = recording;
    f.record(0);
    f.d().writeDatRecord();
    f.d().writeRawText("$PAPR\r\n", "nmea");
    QCOMPARE(f.files().size(), written ? 4 : 0);   // .prm, .bin, .dat, .nmea
    QCOMPARE(f.cur().recordCount, written ? 2u : 0u);
}

void TestSessionFiles::firstRecordWritesPrmBegsetAndRecord_data()
{
    QTest::addColumn<int>("blockType");
    QTest::addColumn<int>("begsetSize");
    QTest::newRow("basic") << 0 << 50;
    QTest::newRow("extended") << 1 << 128;
}

void TestSessionFiles::firstRecordWritesPrmBegsetAndRecord()
{
    QFETCH(int, blockType);
    QFETCH(int, begsetSize);
    SessionFixture f;
    f.param->image.Params.InitAlign_block_type = quint8(blockType);
    f.d().curParamChanged();
    if (blockType == 0)
        QVERIFY(f.d().begset()->fromPackage(begsetPackage()));
    f.record(0);

    const QString base = f.d().baseName();
    QVERIFY(base.startsWith(f.dir));
    const QByteArray prm = readAll(base + ".prm");
    QCOMPARE(prm.size(), 3072);
    QCOMPARE(prm, QByteArray(reinterpret_cast<const char *>(&f.param->image), 3072));
    const QByteArray bin = readAll(base + ".bin");
    QCOMPARE(bin.size(), begsetSize + 34);
    if (blockType == 0)
        QCOMPARE(bin.left(50), begsetPackage().mid(6, 50));
    QCOMPARE(bin.mid(begsetSize), format0Payload(0));
    QCOMPARE(f.cur().recordCount, 1u);
}

void TestSessionFiles::recordsEqualThePayloads()
{
    SessionFixture f;
    QByteArray expected;
    for (int i = 0; i < 25; ++i) {
        f.record(i);
        expected += format0Payload(i);
    }
    const QByteArray bin = readAll(f.d().baseName() + ".bin");
    QCOMPARE(bin.size(), 50 + 25 * 34);
    QCOMPARE(bin.mid(50), expected);
}

void TestSessionFiles::baseNameFromIdnElseDeviceName_data()
{
    QTest::addColumn<QByteArray>("idn");
    QTest::addColumn<QByteArray>("deviceName");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("IDN") << QByteArray("12345678") << QByteArray("TALVO") << "12345678";
    QTest::newRow("empty IDN") << QByteArray() << QByteArray("TALVO-X9") << "TALVO-X9";
    QTest::newRow("IDN unsafe for a file name") << QByteArray("../a b*") << QByteArray("TALVO") << "___a_b_";
    QTest::newRow("both empty") << QByteArray() << QByteArray() << "";
}

void TestSessionFiles::baseNameFromIdnElseDeviceName()
{
    QFETCH(QByteArray, idn);
    QFETCH(QByteArray, deviceName);
    QFETCH(QString, prefix);
    SessionFixture f;
    setText(f.param->image.Params.IDN, 8, idn.constData());
    setText(f.param->image.Params.Device_Name, 8, deviceName.constData());
    QVERIFY(f.d().makeBaseName());
    const QString name = f.d().baseName().mid(f.dir.size());
    const QRegularExpression re("^" + QRegularExpression::escape(prefix) + R"(-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d$)");
    QVERIFY2(re.match(name).hasMatch(), qPrintable(name));
    // The name stays until the session ends.
    QVERIFY(f.d().makeBaseName());
    QCOMPARE(f.d().baseName().mid(f.dir.size()), name);
}

void TestSessionFiles::secondSessionInTheSameSecondGetsASuffix()
{
    SessionFixture f;
    QString first;
    QString second;
    QString third;
    // Three sessions in a row; retried when the clock turned a second in between.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt in a folder of its own: an earlier attempt's files in the same second
        // would push every name on by one.
        f.dir = f.tmp.path() + QString("/data%1/").arg(attempt);
        f.d().setDataDir(f.dir);
        const QDateTime start = QDateTime::currentDateTime();
        for (QString *name : {&first, &second, &third}) {
            f.cur().running = 1;
            f.record(0);
            f.record(1);
            *name = f.d().baseName();
            f.d().terminate();
        }
        if (QDateTime::currentDateTime().toSecsSinceEpoch() == start.toSecsSinceEpoch())
            break;
    }
    QCOMPARE(second, first + "_2");
    QCOMPARE(third, first + "_3");
    for (const QString &b : {first, second, third})
        QCOMPARE(readAll(b + ".bin").size(), 50 + 2 * 34);
}

void TestSessionFiles::recordDurationEndsTheSession()
{
    SessionFixture f;
    f.param->image.Params.Period = 10;
    f.param->image.recordDuration = 2;
    QStringList trace;
    f.d().setDebugLogSink([&](const QString &t) { trace << t; });
    int i = 0;
    while (f.cur().running && i < 100)
        f.record(i++);
    QCOMPARE(i, 20);
    QCOMPARE(f.cur().recordCount, 20u);
    QCOMPARE(trace, QStringList{"PData::terminate()"});
    QVERIFY(f.d().baseName().isEmpty());
    f.record(i);   // after the end nothing more is written
    const QStringList files = f.files();
    QCOMPARE(files.size(), 2);
    QCOMPARE(QFileInfo(f.dir + files.filter(".bin").value(0)).size(), qint64(50 + 20 * 34));
}

void TestSessionFiles::zeroDurationRecordsUntilStopped()
{
    SessionFixture f;
    f.param->image.Params.Period = 10;
    f.param->image.recordDuration = 0;
    for (int i = 0; i < 60; ++i)
        f.record(i);
    QVERIFY(f.cur().running);
    QCOMPARE(f.cur().recordCount, 60u);
    // A negative duration is no limit either.
    f.param->image.recordDuration = -1;
    f.record(60);
    QVERIFY(f.cur().running);
}

void TestSessionFiles::codeWithoutFormatWritesNoRecords()
{
    SessionFixture f;
    f.param->image.OutputDataFormat = 22;
    f.d().writeBinRecord();
    QCOMPARE(readAll(f.d().baseName() + ".bin").size(), 50);   // the initial-alignment record alone
    QCOMPARE(f.cur().recordCount, 0u);
}

void TestSessionFiles::datRecordsRebuildTheAdcPayload()
{
    SessionFixture f;
    QByteArray expected;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            f.cur().gyroRaw[k] = -1000 * (k + 1) - i;
            f.cur().accRaw[k] = 70000 + k;   // only the low 16 bits are the device's
            f.cur().magRaw[k] = k - 5;
        }
        f.cur().adcTemperature = 1234 + i;
        f.cur().lastSubFrameWord = -8;
        f.d().writeDatRecord();
        Bytes b;
        for (int k = 0; k < 3; ++k)
            b.i16(qint16(-1000 * (k + 1) - i));
        for (int k = 0; k < 3; ++k)
            b.i16(qint16(quint16(70000 + k)));
        for (int k = 0; k < 3; ++k)
            b.i16(qint16(k - 5));
        b.i16(qint16(1234 + i)).i16(-8);
        expected += b.bytes();
    }
    QCOMPARE(readAll(f.d().baseName() + ".dat"), expected);
    QCOMPARE(readAll(f.d().baseName() + ".prm").size(), 3072);
    QVERIFY(!QFile::exists(f.d().baseName() + ".bin"));
}

void TestSessionFiles::rawTextIsCapturedByteForByte()
{
    SessionFixture f;
    f.param->image.OutputDataFormat = TSS1HEHDT;
    const QByteArray a = ":00FF00 0012 -0100 0200\r\n$HEHDT,123.4,T*00\r\n";
    const QByteArray b = ":00FF00 0013 -0100 0200\r\n$HEHDT,123.5,T*00\r\n";
    f.d().writeRawText(a, "tss1_hehdt");
    f.d().writeRawText(b, "tss1_hehdt");
    QCOMPARE(readAll(f.d().baseName() + ".tss1_hehdt"), a + b);
}

void TestSessionFiles::terminateTwiceWritesOneTraceLine()
{
    SessionFixture f;
    QStringList trace;
    f.d().setDebugLogSink([&](const QString &t) { trace << t; });
    f.record(0);
    f.d().terminate();
    f.d().terminate();
    QCOMPARE(trace.size(), 1);
    QVERIFY(!f.cur().running);
}

void TestSessionFiles::folderThatCannotBeMadeEndsTheRecordingOnce()
{
    SessionFixture f;
    QFile blocker(f.tmp.path() + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.d().setDataDir(blocker.fileName() + "/data/");
    QSignalSpy failed(f.data.get(), &PData::recordingFailed);
    for (int i = 0; i < 5; ++i) {
        f.record(i);
        f.d().writeRawText("x\r\n", "nmea");
    }
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains("blocker"));
    QCOMPARE(f.param->image.recording, quint8(0));
    QVERIFY(f.cur().running);   // the run goes on
    QCOMPARE(f.cur().recordCount, 0u);
    // Switching recording on again tries anew.
    f.param->image.recording = 1;
    f.record(9);
    QCOMPARE(failed.size(), 2);
}

void TestSessionFiles::fullDiskEndsTheRecordingAndKeepsWhatWasWritten()
{
    SessionFixture f;
    QSignalSpy failed(f.data.get(), &PData::recordingFailed);
    // A file size limit stands in for a full disk: writes beyond it fail (EFBIG).
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 4000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int i = 0;
    for (; i < 200 && failed.isEmpty(); ++i)
        f.record(i);
    for (int k = 0; k < 10; ++k)
        f.record(k);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(failed.size(), 1);
    QVERIFY(f.cur().running);
    QCOMPARE(f.param->image.recording, quint8(0));
    const QStringList bins = f.files().filter(".bin");
    QCOMPARE(bins.size(), 1);
    const QByteArray bin = readAll(f.dir + bins.first());
    // Every record counted is in the file, whole.
    QVERIFY(bin.size() <= 4000);
    QCOMPARE(qint64(bin.size()) - 50, qint64(f.cur().recordCount) * 34);
    QVERIFY(f.cur().recordCount > 100);
    // The message says which file, why, and what was kept: the records written, by count.
    const QString message = failed.at(0).at(0).toString();
    const QString binName = QDir::toNativeSeparators(f.dir + bins.first());
    QVERIFY2(message.startsWith("Recording stopped: cannot write " + binName + " (File too large)!"), qPrintable(message));
    QVERIFY2(message.contains(QString("\nWritten: %1 (%2 records), ").arg(binName).arg(f.cur().recordCount)),
             qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(f.dir + bins.first().chopped(4) + ".prm")), qPrintable(message));
    QCOMPARE(f.files(), QStringList({bins.first(), bins.first().chopped(4) + ".prm"}));
}

void TestSessionFiles::failureIsReportedWithTheLockReleased_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("bin") << "bin";
    QTest::newRow("dat") << "dat";
    QTest::newRow("raw text") << "raw text";
}

void TestSessionFiles::failureIsReportedWithTheLockReleased()
{
    QFETCH(QString, writer);
    SessionFixture f;
    QFile blocker(f.tmp.path() + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.d().setDataDir(blocker.fileName() + "/data/");
    // A receiver in another thread that needs the lock would wait for ever if the signal came
    // while the writer held it: the slot asks a second thread whether the lock is free.
    QList<bool> lockFree;
    QRecursiveMutex *mutex = f.d().mutex();
    QObject::connect(f.data.get(), &PData::recordingFailed, f.data.get(),
                     [&](const QString &) {
                         lockFree << std::async(std::launch::async, [mutex] {
                                         const bool free = mutex->tryLock();
                                         if (free)
                                             mutex->unlock();
                                         return free;
                                     }).get();
                     },
                     Qt::DirectConnection);
    if (writer == "bin")
        f.record(0);
    else if (writer == "dat")
        f.d().writeDatRecord();
    else
        f.d().writeRawText("x\r\n", "nmea");
    QCOMPARE(lockFree, QList<bool>{true});
}

void TestSessionFiles::sessionNamesRunningOutSaySo()
{
    SessionFixture f;
    QVERIFY(QDir().mkpath(f.dir));
    // Every name of the second the session is named in is in use already. Filling a second's
    // 1000 names may take longer than a second on a busy machine: two seconds ahead of the
    // clock are filled, further ahead while the clock outruns the filling, and the recording
    // begins once the clock has reached the first of them, a whole filled second to spare.
    const auto fill = [&](qint64 second) {
        const QString stem = f.dir + "12345678"
            + QDateTime::fromSecsSinceEpoch(second).toString("-yyyy-MM-dd-hh-mm-ss");
        for (int n = 1; n <= 1000; ++n) {
            QFile file(stem + (n == 1 ? QString() : QString("_%1").arg(n)) + ".bin");
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        return true;
    };
    qint64 first = -1;
    for (int lead = 1; lead <= 21 && first < 0; lead += 2) {
        const qint64 start = QDateTime::currentSecsSinceEpoch() + lead;
        QVERIFY(fill(start));
        QVERIFY(fill(start + 1));
        if (QDateTime::currentSecsSinceEpoch() <= start)
            first = start;
    }
    QVERIFY2(first >= 0, "the clock outran the filling of the names");
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() >= first, 30000);
    QSignalSpy failed(f.data.get(), &PData::recordingFailed);
    f.record(0);
    QCOMPARE(failed.size(), 1);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.contains("every session name of this second is taken"), qPrintable(message));
    QVERIFY2(!message.contains("folder"), qPrintable(message));
    QCOMPARE(f.param->image.recording, quint8(0));
}

void TestSessionFiles::aRecordingReplacesTheFilesOfItsNameOnlyWhenItCanWriteThemAll_data()
{
    // The recording's family: "bin" (records), "dat" (ADC records), "nmea" (a sentence format:
    // records and the capture of the sentences).
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("blocked"); // the file that cannot be written; empty when none
    QTest::addColumn<QString>("how");     // "read-only" or "folder"
    QTest::addColumn<QStringList>("earlier"); // files of the name there before

    QTest::newRow("a read-only x.bin beside an earlier x.prm") << "bin" << "x.bin" << "read-only" << QStringList{"x.bin", "x.prm"};
    QTest::newRow("a read-only x.dat beside an earlier x.prm") << "dat" << "x.dat" << "read-only" << QStringList{"x.dat", "x.prm"};
    QTest::newRow("a folder named x.bin beside an earlier x.prm") << "bin" << "x.bin" << "folder" << QStringList{"x.prm"};
    QTest::newRow("a folder named x.prm beside an earlier x.bin") << "bin" << "x.prm" << "folder" << QStringList{"x.bin"};
    QTest::newRow("a folder named x.prm, no data file before") << "dat" << "x.prm" << "folder" << QStringList{};
    QTest::newRow("a read-only x.prm beside an earlier x.bin") << "bin" << "x.prm" << "read-only" << QStringList{"x.bin", "x.prm"};
    QTest::newRow("a read-only x.prm, no data file before") << "dat" << "x.prm" << "read-only" << QStringList{"x.prm"};

    QTest::newRow("sentences: a read-only x.bin beside an earlier x.nmea and x.prm")
        << "nmea" << "x.bin" << "read-only" << QStringList{"x.bin", "x.nmea", "x.prm"};
    QTest::newRow("sentences: a read-only x.bin, no capture before")
        << "nmea" << "x.bin" << "read-only" << QStringList{"x.bin", "x.prm"};
    QTest::newRow("sentences: a folder named x.bin beside an earlier x.nmea")
        << "nmea" << "x.bin" << "folder" << QStringList{"x.nmea"};
    QTest::newRow("sentences: a read-only x.prm beside an earlier x.nmea and x.bin")
        << "nmea" << "x.prm" << "read-only" << QStringList{"x.bin", "x.nmea", "x.prm"};
    QTest::newRow("sentences: a folder named x.prm, nothing before") << "nmea" << "x.prm" << "folder" << QStringList{};
    QTest::newRow("sentences: a read-only x.nmea beside an earlier x.bin and x.prm")
        << "nmea" << "x.nmea" << "read-only" << QStringList{"x.bin", "x.nmea", "x.prm"};
    QTest::newRow("sentences: a folder named x.nmea beside an earlier x.bin")
        << "nmea" << "x.nmea" << "folder" << QStringList{"x.bin"};

    QTest::newRow("earlier x.bin and x.prm replaced") << "bin" << "" << "" << QStringList{"x.bin", "x.prm"};
    QTest::newRow("earlier x.dat and x.prm replaced") << "dat" << "" << "" << QStringList{"x.dat", "x.prm"};
    QTest::newRow("sentences: earlier x.bin, x.nmea and x.prm replaced")
        << "nmea" << "" << "" << QStringList{"x.bin", "x.nmea", "x.prm"};
}

// A recording named x whose data file, capture file or parameter file cannot be written fails
// at its first record, saying which file, and leaves every earlier file of the name as it was,
// creating none: it changes files only once it can write them all. One that can write them
// replaces every earlier file of the name.
void TestSessionFiles::aRecordingReplacesTheFilesOfItsNameOnlyWhenItCanWriteThemAll()
{
    QFETCH(QString, family);
    QFETCH(QString, blocked);
    QFETCH(QString, how);
    QFETCH(QStringList, earlier);
    SessionFixture f;
    if (family == "nmea")
        f.param->image.OutputDataFormat = Quillet_NMEA;
    QVERIFY(QDir().mkpath(f.dir));
    const auto earlierBytes = [](const QString &name) { return ("earlier " + name).toLatin1(); };
    for (const QString &name : std::as_const(earlier)) {
        QFile file(f.dir + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlierBytes(name)) == earlierBytes(name).size());
    }
    if (how == "folder")
        QVERIFY(QDir().mkpath(f.dir + blocked));
    else if (how == "read-only")
        QVERIFY(QFile::setPermissions(f.dir + blocked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    f.d().setBaseName(f.dir + "x");
    QSignalSpy failed(f.data.get(), &PData::recordingFailed);
    const QByteArray sentence = "$PAPR,1,2,3*00\r\n";
    {
        const FilePermissionsHonoured honoured;
        // As the streaming step records a sample.
        if (family == "nmea")
            f.d().writeRawText(sentence, "nmea");
        if (family == "dat")
            f.d().writeDatRecord();
        else
            f.d().writeBinRecord();
    }
    const QString data = f.dir + (family == "dat" ? "x.dat" : "x.bin");

    if (blocked.isEmpty()) {
        QCOMPARE(failed.size(), 0);
        QCOMPARE(f.cur().recordCount, 1u);
        QCOMPARE(readAll(f.dir + "x.prm").size(), 3072);
        QCOMPARE(readAll(data).size(), family == "dat" ? 22 : 50 + (family == "nmea" ? 24 : 34));
        if (family == "nmea")
            QCOMPARE(readAll(f.dir + "x.nmea"), sentence);
        QCOMPARE(f.files(), earlier);
        return;
    }
    QCOMPARE(failed.size(), 1);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.contains(blocked), qPrintable(message));
    if (how == "read-only" && blocked != "x.prm")
        QVERIFY2(message.contains("Permission denied"), qPrintable(message));
    QCOMPARE(f.param->image.recording, quint8(0));
    QVERIFY(f.cur().running);
    QCOMPARE(f.cur().recordCount, 0u);
    if (how == "folder")
        QVERIFY(QFileInfo(f.dir + blocked).isDir());
    for (const QString &name : std::as_const(earlier))
        QCOMPARE(readAll(f.dir + name), earlierBytes(name));
    QCOMPARE(f.files(), earlier);
}

// Records collected between beginRecordBatch and endRecordBatch reach the file at the end (or
// when the session ends inside the batch); a full disk keeps the whole records that fit and
// counts only those.
void TestSessionFiles::batchReachesTheDiskAtItsEnd_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("durationRecords"); // session length in records, 0: none
    QTest::addColumn<int>("sizeLimit");       // file size limit, 0: none
    QTest::addColumn<int>("recordsInFile");
    QTest::addColumn<bool>("failed");
    QTest::newRow("written at the end") << 6 << 0 << 0 << 6 << false;
    QTest::newRow("session ends inside the batch") << 6 << 4 << 0 << 4 << false;
    QTest::newRow("disk full half way through a record") << 6 << 0 << 50 + 34 * 7 / 2 << 3 << true;
}

void TestSessionFiles::batchReachesTheDiskAtItsEnd()
{
    QFETCH(int, samples);
    QFETCH(int, durationRecords);
    QFETCH(int, sizeLimit);
    QFETCH(int, recordsInFile);
    QFETCH(bool, failed);
    SessionFixture f;
    QSignalSpy failures(f.data.get(), &PData::recordingFailed);
    f.param->image.Params.Period = 1;
    f.param->image.recordDuration = durationRecords;
    f.record(0); // opens the session: parameter file, alignment record, first record
    const QString bin = f.dir + f.files().filter(".bin").value(0);
    QCOMPARE(QFileInfo(bin).size(), qint64(50 + 34));

    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    if (sizeLimit > 0) {
        rlimit limited = old;
        limited.rlim_cur = rlim_t(sizeLimit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    f.d().beginRecordBatch();
    f.d().beginRecordBatch(); // nested: only the outer end writes
    for (int i = 1; i < samples && f.cur().running; ++i)
        f.record(i);
    f.d().endRecordBatch();
    if (f.cur().running)
        QCOMPARE(QFileInfo(bin).size(), qint64(50 + 34));
    f.d().endRecordBatch();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    const QByteArray content = readAll(bin);
    QCOMPARE(content.size(), 50 + 34 * recordsInFile);
    QCOMPARE(int(f.cur().recordCount), recordsInFile);
    QCOMPARE(failures.size(), failed ? 1 : 0);
    // The records are those of the samples, in order.
    QByteArray expected;
    for (int i = 0; i < recordsInFile; ++i)
        expected += format0Payload(i);
    QCOMPARE(content.mid(50), expected);
}

void TestSessionFiles::aRecordingWhoseFirstRecordCannotBeWrittenLeavesNothing_data()
{
    QTest::addColumn<QString>("family");      // "bin", "dat" or "nmea"
    QTest::addColumn<QString>("how");         // "full" (a full file system) or "limit N"
    QTest::addColumn<bool>("named");          // named x by Save As, over earlier files
    QTest::addColumn<bool>("batch");          // the first records collected as a chunk's are
    QTest::addColumn<QString>("failing");     // the file named by the message
    QTest::addColumn<QString>("reason");

    QTest::newRow("full disk, automatic name") << "bin" << "full" << false << false << ".bin" << "No space left on device";
    QTest::newRow("full disk, records of a chunk") << "bin" << "full" << false << true << ".bin" << "No space left on device";
    QTest::newRow("full disk, over earlier x.bin and x.prm") << "bin" << "full" << true << false << "x.bin"
                                                             << "No space left on device";
    QTest::newRow("full disk, ADC records over earlier x.dat and x.prm") << "dat" << "full" << true << false << "x.dat"
                                                                         << "No space left on device";
    QTest::newRow("full disk, sentences over earlier x.bin, x.nmea and x.prm")
        << "nmea" << "full" << true << false << "x.nmea" << "No space left on device";
    // The record fits under the limit, the 3,072-byte parameter file does not.
    QTest::newRow("limit below the parameter file") << "bin" << "limit 1000" << false << false << ".prm" << "File too large";
    QTest::newRow("limit below the parameter file, over earlier files")
        << "bin" << "limit 1000" << true << false << "x.prm" << "File too large";
    QTest::newRow("limit below the parameter file, records of a chunk")
        << "bin" << "limit 1000" << true << true << "x.prm" << "File too large";
    QTest::newRow("limit inside the first record") << "bin" << "limit 60" << false << false << ".bin" << "File too large";
    QTest::newRow("limit inside the alignment record") << "bin" << "limit 20" << true << false << "x.bin" << "File too large";
}

// A recording that cannot write its first record whole (a full disk, a file-size limit below a
// file's size) leaves no file it made, empty or not, keeps every earlier file byte for byte, and
// says which file, why, and that nothing was kept. The run goes on with Write released.
void TestSessionFiles::aRecordingWhoseFirstRecordCannotBeWrittenLeavesNothing()
{
    QFETCH(QString, family);
    QFETCH(QString, how);
    QFETCH(bool, named);
    QFETCH(bool, batch);
    QFETCH(QString, failing);
    QFETCH(QString, reason);

    SessionFixture f;
    FullFileSystem full;
    if (how == "full") {
        if (!full.mounted())
            QSKIP(qPrintable(full.why()));
        f.dir = full.path() + "/data/";
        f.d().setDataDir(f.dir);
    }
    if (family == "nmea")
        f.param->image.OutputDataFormat = Quillet_NMEA;
    QVERIFY(QDir().mkpath(f.dir));
    QStringList earlier;
    if (named) {
        earlier = family == "dat" ? QStringList{"x.dat", "x.prm"}
                : family == "nmea" ? QStringList{"x.bin", "x.nmea", "x.prm"}
                                   : QStringList{"x.bin", "x.prm"};
        for (const QString &name : std::as_const(earlier)) {
            QFile file(f.dir + name);
            const QByteArray bytes = ("earlier " + name).toLatin1().repeated(40);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        f.d().setBaseName(f.dir + "x");
    }
    const auto earlierBytes = [](const QString &name) { return ("earlier " + name).toLatin1().repeated(40); };
    if (how == "full")
        QVERIFY(full.fill());

    QSignalSpy failed(f.data.get(), &PData::recordingFailed);
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (how.startsWith("limit "))
            limit = std::make_unique<FileSizeLimit>(how.mid(6).toInt());
        if (batch)
            f.d().beginRecordBatch();
        for (int i = 0; i < 3; ++i) {
            if (family == "nmea")
                f.d().writeRawText("$PAPR,1,2,3*00\r\n", "nmea");
            if (family == "dat")
                f.d().writeDatRecord();
            else
                f.record(i);
        }
        if (batch)
            f.d().endRecordBatch();
    }
    QCOMPARE(failed.size(), 1);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.startsWith("Recording stopped: cannot write "), qPrintable(message));
    QVERIFY2(message.contains(failing + " (") && message.contains(reason), qPrintable(message));
    QVERIFY2(message.endsWith("Nothing of this recording was written; no file was changed."), qPrintable(message));
    QCOMPARE(f.files(), earlier);
    for (const QString &name : std::as_const(earlier))
        QCOMPARE(readAll(f.dir + name), earlierBytes(name));
    QCOMPARE(f.cur().recordCount, 0u);
    QCOMPARE(f.param->image.recording, quint8(0));
    QVERIFY(f.cur().running);
    f.d().terminate();
    QCOMPARE(f.files(), earlier);

    // With room again, Write pressed anew records under a name of its own.
    if (how == "full")
        QVERIFY(full.free(32 * 1024));
    f.cur().running = 1;
    f.param->image.recording = 1;
    if (family == "dat")
        f.d().writeDatRecord();
    else
        f.record(7);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(f.cur().recordCount, 1u);
    f.d().terminate();
    QCOMPARE(f.files().size(), earlier.size() + 2);
}

// Beside the failures: a recording with room records every record, whole, in the session's files
// under their names (nothing left beside them), on a small file system as on any.
void TestSessionFiles::withRoomEveryRecordIsRecorded()
{
    SessionFixture f;
    FullFileSystem small;
    if (small.mounted()) {
        f.dir = small.path() + "/data/";
        f.d().setDataDir(f.dir);
    }
    QSignalSpy failed(f.data.get(), &PData::recordingFailed);
    constexpr int Records = 300;   // 50 + 300 x 34 bytes and the parameter file fit in 64 KB
    for (int i = 0; i < Records; ++i) {
        if (i % 25 == 0)
            f.d().beginRecordBatch();
        f.record(i);
        if (i % 25 == 24)
            f.d().endRecordBatch();
    }
    f.d().terminate();
    QCOMPARE(failed.size(), 0);
    QCOMPARE(f.cur().recordCount, quint32(Records));
    const QStringList files = f.files();
    QCOMPARE(files.size(), 2);
    QVERIFY(files[0].endsWith(".bin") && files[1].endsWith(".prm"));
    const QByteArray bin = readAll(f.dir + files[0]);
    QCOMPARE(bin.size(), 50 + 34 * Records);
    QByteArray expected;
    for (int i = 0; i < Records; ++i)
        expected += format0Payload(i);
    QCOMPARE(bin.mid(50), expected);
    QCOMPARE(readAll(f.dir + files[1]).size(), 3072);
}

// ---- snapshot table -----------------------------------------------------------------------------

namespace {

// Samples with the given heading fed through the averaging, so that the one-second record holds
// them.
void feed(SessionFixture &f, double heading, int samples = 3)
{
    for (int i = 0; i < samples; ++i) {
        ++f.cur().packageCount;
        f.cur().heading = heading;
        f.cur().pitch = 1.5;
        f.cur().roll = -2.25;
        f.d().updateAverages();
    }
}

QStringList tableLines(SessionFixture &f)
{
    return QString::fromLatin1(readAll(f.d().fireFileName())).split('\n', Qt::SkipEmptyParts);
}

void setTargets(SessionFixture &f, float h, float p, float r)
{
    f.d().fire.targetHeading = h;
    f.d().fire.targetPitch = p;
    f.d().fire.targetRoll = r;
}

} // namespace

void TestSessionFiles::aRecordingOverEarlierFilesKeepsWhatTheyWere_data()
{
    earlierfiles::addRows();
}

// A recording named over an earlier x.bin and x.prm, by an ordinary user, over each earlier file
// users have: both hold the recording (the alignment record and the payloads as the device sent
// them; the parameter image), and keep their mode, owner, group and links.
void TestSessionFiles::aRecordingOverEarlierFilesKeepsWhatTheyWere()
{
    QFETCH(int, kind);
    earlierfiles::Folder folder{earlierfiles::Case(kind)};
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const QString bin = folder.name("x", "bin");
    const QString prm = folder.name("x", "prm");
    QVERIFY(folder.place({bin, prm}));
    SessionFixture f;
    constexpr int Records = 40;
    QString said;
    const bool recorded = folder.runAsUser(
        [&](QString *text) {
            QObject::connect(f.data.get(), &PData::recordingFailed, f.data.get(),
                             [text](const QString &message) { *text = message; });
            f.d().setBaseName(PData::recordingBaseName(bin));
            for (int i = 0; i < Records; ++i) {
                if (i == 10)
                    f.d().beginRecordBatch();
                f.record(i);
                if (i == 29)
                    f.d().endRecordBatch();
            }
            f.d().terminate();
            return text->isEmpty() && f.cur().recordCount == quint32(Records);
        },
        &said);
    QVERIFY2(recorded, qPrintable(said));
    QByteArray payloads;
    for (int i = 0; i < Records; ++i)
        payloads += format0Payload(i);
    const QByteArray binBytes = readAll(bin);
    QCOMPARE(binBytes.size(), 50 + 34 * Records);
    QCOMPARE(binBytes.mid(50), payloads);
    const QByteArray image(reinterpret_cast<const char *>(&f.param->image), sizeof f.param->image);
    const QString wrong = folder.check({{bin, binBytes}, {prm, image}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// A recording whose parameter image replaced the earlier x.prm and whose data file then could not
// take its first records (written in place, a disk without room for them) names x.prm as
// replaced, and x.bin, which keeps its bytes, as kept.
void TestSessionFiles::aFailedRecordingNamesTheFilesItReplaced()
{
    FullFileSystem fs(64 * 1024);
    if (!fs.mounted())
        QSKIP(qPrintable(fs.why()));
    SessionFixture f;
    const QString bin = fs.filePath("x.bin");
    const QString prm = fs.filePath("x.prm");
    QVERIFY(QFile(bin).open(QIODevice::WriteOnly));
    QVERIFY(::link(qPrintable(bin), qPrintable(fs.filePath("second.bin"))) == 0); // written in place
    {
        QFile earlier(prm);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(QByteArray(3072, 'p')) == 3072);
    }
    QVERIFY(fs.fill());
    QVERIFY(fs.free(4096)); // room for the new parameter image beside the earlier one
    QSignalSpy failed(f.data.get(), &PData::recordingFailed);
    f.d().setBaseName(fs.filePath("x"));
    f.d().beginRecordBatch();
    for (int i = 0; i < 200; ++i) // 6,850 bytes before the first commit: more than the disk has
        f.record(i);
    f.d().endRecordBatch();
    QCOMPARE(failed.size(), 1);
    const QString message = failed.at(0).at(0).toString();
    const QString expected = QStringLiteral("Recording stopped: cannot write %1 (No space left on device: ")
                                 .arg(QDir::toNativeSeparators(bin));
    QVERIFY2(message.startsWith(expected), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("\nReplaced: %1.\nKept: %2.").arg(QDir::toNativeSeparators(prm),
                                                                               QDir::toNativeSeparators(bin))),
             qPrintable(message));
    QVERIFY2(!message.contains("Kept: " + QDir::toNativeSeparators(prm)), qPrintable(message));
    QCOMPARE(readAll(bin), QByteArray());
    QCOMPARE(readAll(prm).size(), 3072);
    QVERIFY(readAll(prm) != QByteArray(3072, 'p'));
    QCOMPARE(f.cur().recordCount, 0u);
    QCOMPARE(fs.files(), (QStringList{"second.bin", "x.bin", "x.prm"}));
}

namespace {
QStringList g_synced;
int g_syncError = 0;
int noteSync(const QString &path)
{
    g_synced.append(path);
    return g_syncError;
}
} // namespace

void TestSessionFiles::aRecordingIsOnTheDiskWhenItEnds_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("syncFails");
    QTest::newRow("stopped") << "stop" << false;
    QTest::newRow("its length reached") << "length" << false;
    QTest::newRow("stopped, the disk failing the sync") << "stop" << true;
}

// Whenever a recording ends (Stop, its length, a failure) its files and their folder are synced
// before the recording says what it holds; a sync that fails is a failed recording, said as such.
void TestSessionFiles::aRecordingIsOnTheDiskWhenItEnds()
{
    QFETCH(QString, end);
    QFETCH(bool, syncFails);
    SessionFixture f;
    f.param->image.Params.Period = 1;
    f.param->image.recordDuration = end == "length" ? 5 : 0;
    QStringList syncedAtFailure;
    QObject::connect(f.data.get(), &PData::recordingFailed, f.data.get(),
                     [&](const QString &) { syncedAtFailure = g_synced; });
    QSignalSpy failed(f.data.get(), &PData::recordingFailed);
    g_synced.clear();
    g_syncError = 0;
    wholefile_testing::setBeforeSync(&noteSync);
    for (int i = 0; i < 5; ++i)
        f.record(i);
    const QStringList whileRecording = g_synced.filter(".bin");
    g_syncError = syncFails ? EIO : 0; // the disk fails once the records are written
    if (end == "stop")
        f.d().terminate();
    wholefile_testing::setBeforeSync(nullptr);
    QVERIFY2(whileRecording.isEmpty() || end == "length", qPrintable(whileRecording.join(' ')));
    const QString bin = f.dir + f.files().filter(".bin").value(0);
    QVERIFY(f.files().filter(".bin").size() == 1);
    QVERIFY2(g_synced.contains(bin), qPrintable(g_synced.join(' ')));
    QVERIFY2(g_synced.contains(QDir(f.dir).absolutePath()), qPrintable(g_synced.join(' ')));
    if (!syncFails) {
        QCOMPARE(failed.size(), 0);
        QCOMPARE(f.cur().recordCount, 5u);
        return;
    }
    QCOMPARE(failed.size(), 1);
    QVERIFY(syncedAtFailure.contains(bin));
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("Recording stopped: cannot write %1 (Input/output error)!")
                                    .arg(QDir::toNativeSeparators(bin))),
             qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("\nWritten: %1 (5 records), %2.")
                                  .arg(QDir::toNativeSeparators(bin), QDir::toNativeSeparators(bin.chopped(4) + ".prm"))),
             qPrintable(message));
}

void TestSessionFiles::snapshotWhileStoppedWritesNothing()
{
    SessionFixture f;
    feed(f, 10.0);
    f.cur().running = 0;
    QVERIFY(!f.d().writeFireTestRecord());
    QCOMPARE(f.d().fire.fireNo, 1);
    QCOMPARE(f.d().fire.measuredHeading, 10.0f);
    QVERIFY(f.d().fireFileName().isEmpty());
    QVERIFY(f.files().isEmpty());
}

void TestSessionFiles::snapshotWithWritingOffIsTakenWithoutALine()
{
    SessionFixture f;
    f.param->image.recordEnabled = 0;
    feed(f, 10.0);
    QVERIFY(f.d().writeFireTestRecord());
    QCOMPARE(f.d().fire.fireNo, 1);
    QVERIFY(f.files().isEmpty());
}

void TestSessionFiles::snapshotTableHeaderThenOneLinePerSnapshot()
{
    SessionFixture f;
    f.param->image.OutputDataFormat = TALVOFull;
    feed(f, 10.0);
    setTargets(f, NAN, NAN, NAN);
    QVERIFY(f.d().writeFireTestRecord());
    const QString name = QFileInfo(f.d().fireFileName()).fileName();
    QVERIFY2(QRegularExpression(R"(^TestFullData-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.csv$)").match(name).hasMatch(),
             qPrintable(name));
    QCOMPARE(QFileInfo(f.d().fireFileName()).absolutePath() + "/", f.dir);
    QStringList lines = tableLines(f);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0],
             QString("Snapshot_P12,hrs:min:sec,Measured_H,Measured_P,Measured_R,Mag_H,Target_H,Target_P,Target_R,"
                     "Mag_Dec,Vdd,USW(L),USW(H),Lat,Long,Alt,Lat_GNSS,Long_GNSS,Height_GNSS,ms_gps,"
                     "GNSS_info_1,GNSS_info_2,soln_SVs,anglesPosType,Heading_GNSS"));
    QStringList cols = lines[1].split(',');
    QCOMPARE(cols.size(), 25);
    QCOMPARE(cols[0], QString("1"));
    QVERIFY(QRegularExpression(R"(^\d\d:\d\d:\d\d$)").match(cols[1]).hasMatch());
    QCOMPARE(cols[2], QString("10.00"));
    QCOMPARE(cols[3], QString("1.50"));
    QCOMPARE(cols[4], QString("-2.25"));
    QCOMPARE(cols[6], QString("nan"));
    QCOMPARE(f.d().fire.headingError, 0.0f);

    feed(f, 20.0, 10);
    QVERIFY(f.d().writeFireTestRecord());
    lines = tableLines(f);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[2].split(',').value(0), QString("2"));
    QCOMPARE(lines[2].split(',').value(2), QString("20.00"));

    // A new session starts a new table.
    f.d().terminate();
    QVERIFY(f.d().fireFileName().isEmpty());
}

void TestSessionFiles::snapshotColumnsHoldTheValuesTheirHeadersName()
{
    SessionFixture f;
    f.param->image.OutputDataFormat = TALVOOPVT2A;
    f.param->image.Params.Mdec = 7.25f;
    f.cur().vinp = 12.5;
    f.cur().vdd = 3.3;
    f.cur().uswLow = 0x05;
    f.cur().uswHigh = 0x80;
    f.cur().solnSVs = 9;
    f.cur().gnssSolutionClass = 9;
    f.cur().gnssInfo1 = f.cur().gnssInfo1Copy = 0xA5;
    f.cur().gnssInfo2 = f.cur().gnssInfo2Copy = 0x03;
    f.cur().anglesPosType = 0x132;
    f.cur().msGps = 123456;
    f.cur().latitude = 55.123456789;
    f.cur().gnssHeight = 100.25;
    feed(f, 10.0);
    setTargets(f, 11, 2, -2);
    QVERIFY(f.d().writeFireTestRecord());
    const QStringList cols = tableLines(f).value(1).split(',');
    QCOMPARE(cols.size(), 25);
    QCOMPARE(cols[9], QString("7.25"));          // Mag_Dec
    QCOMPARE(cols[10], QString("3.300"));        // Vdd
    QCOMPARE(cols[11], QString("00000101"));     // USW(L)
    QCOMPARE(cols[12], QString("10000000"));     // USW(H)
    QCOMPARE(cols[13], QString("55.123456789")); // Lat
    QCOMPARE(cols[18], QString("100.2500000"));  // Height_GNSS
    QCOMPARE(cols[19], QString("123456"));       // ms_gps
    QCOMPARE(cols[20], QString("10100101"));     // GNSS_info_1
    QCOMPARE(cols[21], QString("00000011"));     // GNSS_info_2
    QCOMPARE(cols[22], QString("9"));            // soln_SVs
    QCOMPARE(cols[23], QString("50"));           // anglesPosType, low byte
    QCOMPARE(f.d().fire.vinp, 12.5f);
}

void TestSessionFiles::snapshotHeadingError_data()
{
    QTest::addColumn<double>("measured");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("error");
    QTest::newRow("target 359, measured 1") << 1.0 << 359.0 << 2.0;
    QTest::newRow("target 1, measured 359") << 359.0 << 1.0 << -2.0;
    QTest::newRow("target 90, measured 80") << 80.0 << 90.0 << -10.0;
}

void TestSessionFiles::snapshotHeadingError()
{
    QFETCH(double, measured);
    QFETCH(double, target);
    QFETCH(double, error);
    SessionFixture f;
    feed(f, measured);
    setTargets(f, float(target), NAN, NAN);
    QVERIFY(f.d().writeFireTestRecord());
    QCOMPARE(double(f.d().fire.headingError), error);
}

void TestSessionFiles::snapshotHeadingsPrintWithinATurn_data()
{
    // One value for every heading column of the table (the device's, the magnetic one, the
    // target and the GNSS heading), each printed at two decimals: rounded first, then within
    // 0.00 .. 359.99, and never "-0.00". The target is a float as the dialog stores it.
    QTest::addColumn<double>("heading");
    QTest::addColumn<double>("magnetic");
    QTest::addColumn<float>("target");
    QTest::addColumn<double>("gnss");
    QTest::addColumn<QStringList>("printed"); // Measured_H, Mag_H, Target_H, Heading_GNSS
    QTest::newRow("just below a turn") << 359.999 << 359.994 << 359.999f << -0.004
                                       << QStringList{"0.00", "359.99", "0.00", "0.00"};
    QTest::newRow("just below north") << -0.004 << -0.006 << -0.006f << 359.995
                                      << QStringList{"0.00", "359.99", "359.99", "0.00"};
    // Good cases beside them: values well inside the turn print as before.
    QTest::newRow("inside the turn") << 12.345 << 359.25 << 180.5f << 0.5
                                     << QStringList{"12.35", "359.25", "180.50", "0.50"};
}

void TestSessionFiles::snapshotHeadingsPrintWithinATurn()
{
    QFETCH(double, heading);
    QFETCH(double, magnetic);
    QFETCH(float, target);
    QFETCH(double, gnss);
    QFETCH(QStringList, printed);
    SessionFixture f;
    f.param->image.OutputDataFormat = TALVOOPVT2A;
    f.cur().accMagHeading = magnetic;
    f.cur().gnssHeading = gnss;
    feed(f, heading);
    setTargets(f, target, NAN, NAN);
    QVERIFY(f.d().writeFireTestRecord());
    const QStringList cols = tableLines(f).value(1).split(',');
    QCOMPARE(cols.size(), 25);
    QCOMPARE((QStringList{cols[2], cols[5], cols[6], cols[24]}), printed);
}

void TestSessionFiles::snapshotThatCannotBeWrittenReportsFalse()
{
    SessionFixture f;
    QFile blocker(f.tmp.path() + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.d().setDataDir(blocker.fileName() + "/");
    feed(f, 10.0);
    QVERIFY(!f.d().writeFireTestRecord());
    QCOMPARE(f.d().fire.fireNo, 1);
}

void TestSessionFiles::snapshotTableOnAFullDiskKeepsItsLines_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("first");  // the table's first line fails, else the third
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk, first line") << "full" << true << "No space left on device";
    QTest::newRow("full disk, third line") << "full" << false << "No space left on device";
    QTest::newRow("size limit, first line") << "limit 100" << true << "File too large";
    QTest::newRow("size limit, third line") << "limit" << false << "File too large";
}

// A snapshot line that cannot be written is not written at all: the table keeps the lines it
// had, byte for byte, a table that never took a line is not left behind, and the failure says
// which file and why.
void TestSessionFiles::snapshotTableOnAFullDiskKeepsItsLines()
{
    QFETCH(QString, how);
    QFETCH(bool, first);
    QFETCH(QString, reason);
    SessionFixture f;
    FullFileSystem full;
    if (how == "full") {
        if (!full.mounted())
            QSKIP(qPrintable(full.why()));
        f.dir = full.path() + "/data/";
        f.d().setDataDir(f.dir);
    }
    QVERIFY(QDir().mkpath(f.dir));
    feed(f, 10.0);
    QByteArray before;
    if (!first) {
        QVERIFY(f.d().writeFireTestRecord());
        QVERIFY(f.d().writeFireTestRecord());
        before = readAll(f.d().fireFileName());
    }
    if (how == "full")
        QVERIFY(full.fill());
    bool written = true;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (how == "limit 100")
            limit = std::make_unique<FileSizeLimit>(100);
        else if (how == "limit")
            limit = std::make_unique<FileSizeLimit>(before.size() + 20);
        written = f.d().writeFireTestRecord();
        // The table's last page may still take a few lines after the disk is full.
        for (int i = 0; written && !first && i < 100; ++i) {
            before = readAll(f.d().fireFileName());
            written = f.d().writeFireTestRecord();
        }
    }
    QVERIFY(!written);
    const FileWriteFailure failure = f.d().snapshotWriteFailure();
    QVERIFY2(failure.reason.contains(reason), qPrintable(failure.reason));
    QCOMPARE(failure.fileName, f.d().fireFileName());
    if (first) {
        QVERIFY(f.files().isEmpty());
    } else {
        QCOMPARE(readAll(f.d().fireFileName()), before);
        QCOMPARE(f.files().size(), 1);
    }
}

QTEST_GUILESS_MAIN(TestSessionFiles)
#include "tst_sessionfiles.moc"
