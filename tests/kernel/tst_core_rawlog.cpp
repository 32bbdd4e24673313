// The raw serial-log reader: a capture of what the simulated device sent converts to the session
// the live run recorded; logs that begin mid-stream, with an alignment record of either kind, or
// with nothing recognisable; the conversion in a worker thread without an event loop.

#include "sessionfixture.h"

#include "kernel/pkernelrawdatareader.h"

#include "support/simsentences.h"

#include <QTemporaryDir>
#include <QThread>

using namespace sessiontest;

namespace {

// Comparing the written count with the size makes a short write fail like a failed open. The file
// is closed when f goes out of scope, so a reader that opens the path afterwards finds all bytes.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A ".prm" for a log: the format, the alignment kind and the rate.
QString writePrm(const QString& dir, quint8 format, quint8 alignKind, quint16 period = 100)
{
    // Gives back the path of the saved image, or an empty string if saving failed. The file name
    // is fixed, so a directory has room for one such image.
    PParam set;
    set.image.Params.Period = period;
    set.image.Params.InitAlign_block_type = alignKind;
    set.image.OutputDataFormat = format;
    const QString path = dir + "/log.prm";
    return set.savePrm(path) ? path : QString();
}

// Joins the packages numbered from to from + count - 1. The number fixes a package's content, so a
// test can compute the expected record i again with sim::formatSamplePayload(format, i).
QByteArray samples(quint8 format, int from, int count)
{
    QByteArray out;
    for (int i = from; i < from + count; ++i)
        out += sim::formatSample(format, i);
    return out;
}

// What one conversion left behind. A total still at -1 means the progress callback did not run.
struct Converted
{
    bool ok = false;
    QByteArray bin;
    QByteArray prm;
    qint64 chunks = 0;
    qint64 total = -1;
};

// Writes the log as capture.log and converts it; the results are expected beside it as
// capture_Converted.bin and .prm. Both are read back even when the conversion fails, so that a
// test can check that a failure left no session.
Converted convert(const QString& dir, const QByteArray& log, const QString& prm)
{
    Converted c;
    const QString path = dir + "/capture.log";
    if (!writeFile(path, log))
        return c;
    // Each call overwrites the last one, so chunks and total hold the final progress report.
    c.ok = PKernelRawDataReader::convert(path, prm, [&c](qint64 done, qint64 total) {
        c.chunks = done;
        c.total = total;
    });
    c.bin = readFile(dir + "/capture_Converted.bin");
    c.prm = readFile(dir + "/capture_Converted.prm");
    return c;
}

} // namespace

// Most cases go through files with the convert() helper above. Those that look at the stage, the
// parameters or the signals feed a reader directly with receiveRawData().
class TestRawLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariant, so both argument types have to be
        // registered before the first spy is made.
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }

    // Qt Test runs a slot ending in _data first, then the slot of the same name without the
    // ending, once for each row.
    void capturedLineConvertsToTheLiveSession_data();
    void capturedLineConvertsToTheLiveSession();
    void alignmentRecordDecidesItsKind_data();
    void alignmentRecordDecidesItsKind();
    void startAcknowledgementNamesTheFormat();
    void acknowledgementOfNoFormatIsIgnored();
    void logBeginningMidStreamTakesItsFormatFromTheFirstPackage();
    void logOfSentencesTakesTheFormatFromTheFirstSentence();
    void logWithNothingRecognisableFails();
    void missingParameterImageFails();
    void convertsInAWorkerThreadWithoutEventLoop();
    void progressEndsAtItsTotal_data();
    void progressEndsAtItsTotal();
    void logEndingBehindAFalseStartConvertsEveryRecord_data();
    void logEndingBehindAFalseStartConvertsEveryRecord();
};

void TestRawLog::capturedLineConvertsToTheLiveSession_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("TALVO full") << 12;
    QTest::newRow("Quillet calibrated HR") << 38;
    QTest::newRow("TALVO NMEA sentences") << 20;
    QTest::newRow("TSS1 with heading") << 33;
}

// Records a live run, then converts the bytes the device sent in it, with the image that run
// saved. Both session files must come out byte for byte the same.
void TestRawLog::capturedLineConvertsToTheLiveSession()
{
    QFETCH(int, format);
    constexpr int samples = 150;
    SimStream stream = sim::formatStream(quint8(format), 100, 70, samples);
    // For a sentence format the units are built anew from numbered samples: one sentence per
    // sample for format 20, a TSS1 record and its heading sentence for format 33.
    if (!outputFormat(format).isBinary()) {
        stream.units.clear();
        for (int n = 0; n < samples; ++n) {
            const sim::SentenceSample s = sim::sentenceSample(n);
            if (format == 20)
                stream.units += sim::paprLong(s);
            else
                stream.units += {sim::tss1(s), sim::hehdt(s)};
        }
        // The rate counts units, not samples. Format 33 has 300 units for 150 samples, so 100 *
        // 300 / 150 = 200 units a second keep the pairs at 100 a second.
        stream.rateHz = 100.0 * double(stream.units.size()) / samples;
        stream.count = int(stream.units.size());
    }
    QTemporaryDir live;
    const Live run = recordLiveStream(live.path(), quint8(format), stream, 1, 86400);
    QVERIFY(!run.bin.isEmpty());
    // Checks that the live run itself is whole; otherwise two equally short files would pass the
    // comparison below.
    QCOMPARE(readFile(run.bin).size(), PBegset::RecordSize + samples * int(outputFormat(format).binRecordSize));
    // The device's whole side of the line: replies to the run's start exchange, the start
    // acknowledgement, the alignment record, the data.
    QVERIFY(run.sent.size() > 2056 + samples * 20);

    QTemporaryDir out;
    const Converted c = convert(out.path(), run.sent, run.prm);
    QVERIFY(c.ok);
    QCOMPARE(c.bin, readFile(run.bin));
    QCOMPARE(c.prm, readFile(run.prm));
    // The division rounds up, since a last chunk that is not full counts as one too.
    QCOMPARE(c.chunks, (run.sent.size() + PKernelRawDataReader::ChunkSize - 1) / PKernelRawDataReader::ChunkSize);
    QCOMPARE(c.total, c.chunks);
}

void TestRawLog::alignmentRecordDecidesItsKind_data()
{
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("imageKind");
    QTest::newRow("basic record, image says extended") << false << 1;
    QTest::newRow("extended record, image says basic") << true << 0;
}

// The image names one alignment kind and the log carries the other. The record must win, and
// correct the image, while the output format in the image stays as loaded.
void TestRawLog::alignmentRecordDecidesItsKind()
{
    QFETCH(bool, extended);
    QFETCH(int, imageKind);
    QTemporaryDir dir;
    const QByteArray log = sim::begsetPackage(100, extended) + samples(12, 0, 20);

    PKernelRawDataReader reader;
    QVERIFY(reader.deviceParam()->loadPrm(writePrm(dir.path(), 12, quint8(imageKind)), false));
    reader.data()->curParamChanged();
    {
        // The reader is fed directly here, so the test resets the data and marks a run as going
        // itself. The block ends the lock before receiveRawData() is called.
        QMutexLocker lock(reader.data()->mutex());
        reader.data()->reset();
        reader.data()->current.running = 1;
    }
    // The signal is overloaded, so qOverload picks it by its argument. The counts are read without
    // waiting: all 21 signals must come during receiveRawData().
    QSignalSpy begset(&reader, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QSignalSpy records(&reader, qOverload<P_Data>(&PKernel::completeRunTrevant));
    reader.receiveRawData(log);
    QCOMPARE(reader.stage(), qint32(PKernelRawDataReader::Streaming));
    QCOMPARE(int(reader.deviceParam()->image.Params.InitAlign_block_type), extended ? 1 : 0);
    QCOMPARE(reader.data()->begset()->isExtended(), extended);
    QCOMPARE(int(reader.deviceParam()->image.OutputDataFormat), 12); // the image's format stays
    QCOMPARE(begset.count(), 1);
    QCOMPARE(records.count(), 20);

    // The preset 9 shows that a package which is no alignment record leaves the caller's value
    // alone.
    uchar kind = 9;
    QVERIFY(!PKernelRawDataReader::identifyBegset(samples(12, 0, 1), kind));
    QCOMPARE(int(kind), 9);
}

void TestRawLog::startAcknowledgementNamesTheFormat()
{
    // A package of format 15 has 60 bytes, of which 52 are payload, and the session opens with a
    // 50-byte alignment record. 30 packages therefore give 50 + 30 * 52 = 1610 bytes.
    QTemporaryDir dir;
    // The image names format 0; the device acknowledged the start of format 15.
    const QByteArray log = sim::ack(0x31, 0x38) + sim::begsetPackage(100) + samples(15, 0, 30);
    const Converted c = convert(dir.path(), log, writePrm(dir.path(), 0, 0));
    QVERIFY(c.ok);
    QCOMPARE(c.bin.size(), 50 + 30 * 52);
    QCOMPARE(c.bin.mid(50, 52), sim::formatSamplePayload(15, 0));
    TPrmData image;
    // The size must match before the memcpy, which would otherwise read past the end of a short
    // file; a failed QCOMPARE leaves the function.
    QCOMPARE(c.prm.size(), int(sizeof image));
    std::memcpy(&image, c.prm.constData(), sizeof image);
    QCOMPARE(int(image.OutputDataFormat), 15);
}

void TestRawLog::acknowledgementOfNoFormatIsIgnored()
{
    // After an acknowledgement whose code names no output format the reader must go on waiting for
    // the start, with the image's format untouched and no alignment record noted.
    PKernelRawDataReader reader;
    reader.deviceParam()->image.OutputDataFormat = 12;
    reader.receiveRawData(sim::ack(0x80, 0x87));
    QCOMPARE(reader.stage(), qint32(PKernelRawDataReader::AwaitingStartAck));
    QVERIFY(!reader.formatKnown());
    QCOMPARE(int(reader.deviceParam()->image.OutputDataFormat), 12);
    QCOMPARE(int(reader.data()->currentRecord().begsetReceived), 0);
}

void TestRawLog::logBeginningMidStreamTakesItsFormatFromTheFirstPackage()
{
    QTemporaryDir dir;
    // Cut in the middle of a package, then whole packages of format 29.
    const QByteArray log = samples(29, 0, 1).mid(40) + samples(29, 1, 40);
    // The log has no acknowledgement and no alignment record, yet the session still begins with 50
    // bytes for one. Package 1 is spent on naming the format, so 39 of the 40 whole packages are
    // stored and the first is number 2.
    const Converted c = convert(dir.path(), log, writePrm(dir.path(), 0, 0));
    QVERIFY(c.ok);
    // The package that named the format is not decoded; every later one is.
    const int size = outputFormat(29).binRecordSize;
    QCOMPARE(c.bin.size(), 50 + 39 * size);
    QCOMPARE(c.bin.mid(50, size), sim::formatSamplePayload(29, 2));
}

void TestRawLog::logOfSentencesTakesTheFormatFromTheFirstSentence()
{
    QByteArray log;
    for (int i = 0; i < 12; ++i)
        log += sim::paprLong(sim::sentenceSample(i), true);
    PKernelRawDataReader reader;
    {
        QMutexLocker lock(reader.data()->mutex());
        reader.data()->reset();
        reader.data()->current.running = 1;
    }
    // The cut spoils the first of the 12 sentences. The next one names the format and is not
    // counted, which leaves 10 packages.
    reader.receiveRawData(log.mid(30)); // begins inside a sentence
    QCOMPARE(reader.stage(), qint32(PKernelRawDataReader::Streaming));
    QCOMPARE(int(reader.formatCode()), 20);
    QCOMPARE(int(reader.deviceParam()->image.OutputDataFormat), 20);
    QCOMPARE(int(reader.workingParam()->image.Params.HSS_res), 1);
    if (outputFormat(20).isDecodable())
        QCOMPARE(int(reader.data()->currentRecord().packageCount), 10);
}

void TestRawLog::logWithNothingRecognisableFails()
{
    QTemporaryDir dir;
    // The image names format 12, but that alone is not enough: without a recognisable start in the
    // log the conversion must fail.
    const Converted c = convert(dir.path(), sim::noise(5000, 77) + sim::ack(0x80, 0x87), writePrm(dir.path(), 12, 0));
    QVERIFY(!c.ok);
    QVERIFY(c.bin.isEmpty());
}

void TestRawLog::missingParameterImageFails()
{
    QTemporaryDir dir;
    // The log itself would convert; the missing image is the one reason to fail.
    const Converted c = convert(dir.path(), sim::begsetPackage(100) + samples(12, 0, 5), dir.path() + "/none.prm");
    QVERIFY(!c.ok);
    QVERIFY(c.bin.isEmpty());
}

void TestRawLog::convertsInAWorkerThreadWithoutEventLoop()
{
    QTemporaryDir dir;
    const QString prm = writePrm(dir.path(), 12, 0);
    const QString path = dir.path() + "/capture.log";
    QVERIFY(writeFile(path, sim::ack(0x51, 0x58) + sim::begsetPackage(100) + samples(12, 0, 300)));

    bool ok = false;
    qint64 chunks = 0;
    // QThread::create() runs the function without exec(), so nothing in the conversion may depend
    // on queued signals or timers. ok and chunks need no lock, because they are read after wait()
    // has returned.
    QThread* worker = QThread::create([&] {
        ok = PKernelRawDataReader::convert(path, prm, [&chunks](qint64 done, qint64) { chunks = done; });
    });
    worker->start(QThread::LowestPriority); // as the converter runs it
    QVERIFY(worker->wait(30000));
    delete worker;
    QVERIFY(ok);
    // 300 packages of 102 bytes are 30600 bytes, which at 200 bytes a chunk makes at least 153
    // chunks.
    QVERIFY(chunks > 150);
    QCOMPARE(readFile(dir.path() + "/capture_Converted.bin").size(), 50 + 300 * 94);
}

void TestRawLog::progressEndsAtItsTotal_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunks");
    // The rows sit on both sides of the 200-byte chunk border: 400 bytes fill two chunks, and one
    // byte more needs a third.
    QTest::newRow("shorter than one chunk") << 126 << 1;
    QTest::newRow("one whole chunk") << 200 << 1;
    QTest::newRow("two whole chunks") << 400 << 2;
    QTest::newRow("one byte into a third chunk") << 401 << 3;
}

void TestRawLog::progressEndsAtItsTotal()
{
    QFETCH(int, size);
    QFETCH(int, chunks);
    QTemporaryDir dir;
    const QString path = dir.path() + "/capture.log";
    QVERIFY(writeFile(path, sim::noise(size, 31)));

    QList<QPair<qint64, qint64>> calls;
    // The result is not looked at, because the log is noise; what counts is one progress call for
    // each chunk, in order.
    PKernelRawDataReader::convert(path, writePrm(dir.path(), 12, 0),
                                  [&calls](qint64 done, qint64 total) { calls.append({done, total}); });
    QCOMPARE(calls.size(), chunks);
    for (int i = 0; i < chunks; ++i) {
        QCOMPARE(calls.at(i).first, qint64(i + 1));
        // A caller may divide by the total: it is never 0 and never below the position.
        QCOMPARE(calls.at(i).second, qint64(chunks));
    }
}

// A log whose last records lie behind a header that claims more bytes than the file has left:
// the end of the file completes nothing, and every whole record in it is converted. Junk at the
// very end hides nothing.
void TestRawLog::logEndingBehindAFalseStartConvertsEveryRecord_data()
{
    // A false start: a package header of type 1 claiming `claimed` bytes, nothing else of it.
    const auto falseHeader = [](int claimed) {
        // The length field, low byte first in bytes 4 and 5, holds the claimed size less 2. A
        // claim of 2056 gives 2054 = 0x0806, stored as 06 08.
        QByteArray h = sim::hex("AA 55 01 00 00 00");
        h[4] = char((claimed - 2) & 0xFF);
        h[5] = char((claimed - 2) >> 8);
        return h;
    };
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("records"); // whole records in the log, counted as it was built
    // Header and records together have 6 + 10 * 60 = 606 bytes, far fewer than claimed, so a
    // reader waiting for the rest would lose these records. With the 30 before them the count is
    // 40.
    QTest::newRow("claim of 2056 before the last 10 records") << falseHeader(2056) + samples(15, 30, 10) << 40;
    QTest::newRow("claim of 100 before the last record") << falseHeader(100) + samples(15, 30, 1) << 31;
    QTest::newRow("claim of 2056 at the very end") << falseHeader(2056) << 30;
    QTest::newRow("':' and '$' at the very end") << QByteArray(":$") << 30;
    QTest::newRow("half a record at the very end") << samples(15, 30, 1).left(30) << 30;
}

void TestRawLog::logEndingBehindAFalseStartConvertsEveryRecord()
{
    QFETCH(QByteArray, tail);
    QFETCH(int, records);
    QTemporaryDir dir;
    const QByteArray log = sim::ack(0x31, 0x38) + sim::begsetPackage(100) + samples(15, 0, 30) + tail;
    const Converted c = convert(dir.path(), log, writePrm(dir.path(), 0, 0));
    QVERIFY(c.ok);
    QCOMPARE(c.bin.size(), 50 + records * 52);
    // Comparing each record with its own number also finds one that was lost, doubled or moved,
    // which the size alone might not show.
    for (int i = 0; i < records; ++i)
        QVERIFY2(c.bin.mid(50 + i * 52, 52) == sim::formatSamplePayload(15, i), qPrintable(QString::number(i)));
}

QTEST_GUILESS_MAIN(TestRawLog)
#include "tst_core_rawlog.moc"
