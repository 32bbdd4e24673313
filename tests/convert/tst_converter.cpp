// The conversion worker: the batch, the status and progress it reports, and what each
// per-file conversion writes or leaves behind when it fails.

#include "converterfixture.h"

#include "convert/ptextreport.h"
#include "decoding/navpayloads.h"
#include "decoding/pdata.h"
#include "kernel/programfolder.h"

#include "support/earlierfiles.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>

using namespace convtest;

namespace {

// One value for each per-file conversion; run() maps it to the worker's method and extensionOf()
// to the kind of input it reads.
enum class Op { BinToTxt, RdtToTxt, BinToClb, DatToTxt, BinToImu, LogToBin };
// What is wrong with the files of a failing conversion. Each row of failedFileLeaves() sets up one
// of these on top of an otherwise well-formed input.
enum class Fault { OutputCannotOpen, ParamsMissing, InputCannotOpen, UnknownDataCode, ShortBegset, CountDiffers };
// What stands at the output's path after a failure. Nothing also accepts a folder of that name,
// Removed does not; Empty is a file of zero bytes; TestReport is a file that ends after the
// parameter report; Kept still has its column header.
enum class Left { Nothing, Empty, TestReport, Removed, Kept };

// The text report, the calibration report and the raw inertial data are made from the same ".bin"
// input, so they share the default.
const char* extensionOf(Op op)
{
    switch (op) {
    case Op::RdtToTxt:
        return "rdt";
    case Op::DatToTxt:
        return "dat";
    case Op::LogToBin:
        return "log";
    default:
        return "bin";
    }
}

// Calls the conversion directly in the calling thread, so its signals reach a recorder of that
// thread before the call returns and no waiting is needed.
bool run(PConverter& c, Op op, const QString& file)
{
    switch (op) {
    case Op::BinToTxt:
        return c.convertBinToTxt(file);
    case Op::RdtToTxt:
        return c.convertRdtToTxt(file);
    case Op::BinToClb:
        return c.convertBinToClbReport(file);
    case Op::DatToTxt:
        return c.convertDatToTxt(file);
    case Op::BinToImu:
        return c.convertBinToImu(file);
    case Op::LogToBin:
        // A log takes two inputs, and the parameter file is expected as "s.prm" beside the log
        // whatever the log's own name is. A test that converts a log through here has to write it
        // under that name.
        return c.convertLogToBin(QFileInfo(file).absolutePath() + QStringLiteral("/s.prm"), file);
    }
    return false;
}

// Waits for the batch's finished(bool) while the test's thread handles its events.
bool waitFinished(const Recorder& r, int timeoutMs = 30000)
{
    // The worker emits from its own thread, so its signals are queued for the recorder's thread.
    // Waiting with qWait() handles those events; a plain sleep would hold them back until the
    // timeout. The result is true for any end of the batch, successful or not.
    QElapsedTimer t;
    t.start();
    while (r.results.isEmpty() && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return !r.results.isEmpty();
}


// Little-endian fields written into a payload by hand.
template <typename T>
void put(QByteArray& payload, int at, T value)
{
    // The bytes are copied as the host stores them, which gives little-endian fields on a
    // little-endian machine. The caller names the type, since a bare int would write four bytes
    // over the neighbouring field, and keeps the offset plus the size within the payload.
    std::memcpy(payload.data() + at, &value, sizeof value);
}

QString right(const QString& text, int width = 15)
{
    // A text longer than the width is kept whole, not cut, so an overlong value shifts the
    // expected line and shows up in the comparison.
    return text.rightJustified(width);
}

// The lines of a text report after its column header (the line that starts with `header`).
QStringList linesAfterHeader(const QStringList& lines, const QString& header, int* at = nullptr)
{
    // The list search wants the expression to match a whole line, hence the ".*" at its end. The
    // leading spaces keep out lines that begin with text, such as the alignment summary that
    // starts with "Initial alignment".
    const qsizetype i = lines.indexOf(QRegularExpression(QStringLiteral("^ +") + header + QStringLiteral("\\b.*")));
    if (at)
        *at = int(i);
    // Without a header the result is empty, so a check on the number of lines fails instead of
    // reading some other part of the report.
    return i < 0 ? QStringList() : lines.mid(i + 1);
}
} // namespace

// The declarations let the enumerations travel in test data columns. They stand outside the
// unnamed namespace because the macro specializes a template of Qt's at global scope.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Left)

class ConverterTest : public QObject
{
    Q_OBJECT
private slots:
    void statusShowsLongNamesShortened();
    void binReportHasHeadColumnsAndOneLinePerRecord();
    void progressIsThrottledOnLargeFiles();
    void emptySessionGivesHeadOnly();
    void formatWithoutRecordsSucceedsOnlyWhenNothingFollows();
    void failedFileLeaves_data();
    void failedFileLeaves();
    void recordFileCountsFromItsAlignmentRecord_data();
    void recordFileCountsFromItsAlignmentRecord();
    void calibrationReportNeedsSevenRecords_data();
    void calibrationReportNeedsSevenRecords();
    void adcSessionReport();
    void rawInertialDataAfterCompleteStatusWord_data();
    void rawInertialDataAfterCompleteStatusWord();
    void rawInertialDataOfOtherFormats();
    void logProgressCountsShortChunkAndEmptyRead();
    void logWithoutParametersOrDataWritesNothing();
    void logConversionTrueOnlyWhenSessionWritten();
    void batchAcceptsSuffixesByType();
    void batchGoesOnAfterAFailingFile();
    void emptyBatchAndUnknownType();
    void stopEndsTheBatchAndLeavesNoFileHeld();
    void destroyingARunningWorkerWaitsForIt();
    void failedWriteEndsTheFileAtOnce_data();
    void failedWriteEndsTheFileAtOnce();
    void batchProgramTypeDecidesTheHead_data();
    void batchProgramTypeDecidesTheHead();
    void filesWithDotsInTheirNamesKeepTheirOwnReports();
    void calibrationReportHasItsFirstSevenLinesWhole();
    void sensorsSessionShowsEachFieldInItsColumn();
    void conversionsOverEarlierFilesKeepWhatTheyWere_data();
    void conversionsOverEarlierFilesKeepWhatTheyWere();
};

// Names of up to 50 characters are shown as they are. From 51 on, the first 12 and the last 38
// stay with three dots between them, so a name of 51 characters gives a text of 12 + 3 + 38 = 53.
void ConverterTest::statusShowsLongNamesShortened()
{
    const QString fifty = QStringLiteral("/data/") + QString(40, QLatin1Char('a')) + QStringLiteral(".txt");
    QCOMPARE(fifty.size(), 50);
    QCOMPARE(PConverter::statusText(fifty), fifty);
    const QString fiftyOne = QStringLiteral("/data/b") + QString(40, QLatin1Char('a')) + QStringLiteral(".txt");
    QCOMPARE(PConverter::statusText(fiftyOne), fiftyOne.left(12) + "..." + fiftyOne.right(38));
    QCOMPARE(PConverter::statusText(fiftyOne).size(), 53);
}

void ConverterTest::binReportHasHeadColumnsAndOneLinePerRecord()
{
    QTemporaryDir dir;
    // The ten bytes after the third record are less than the 34 bytes of a further one, so they
    // add no line and the expected total stays 3.
    const QString bin = writeSession(dir.path(), "s", 0, samples(0, 3), QByteArray(10, '\x7F'));
    PConverter c;
    Recorder r(&c);
    QVERIFY(c.convertBinToTxt(bin));
    const QString txt = dir.filePath("s.txt");
    // For a report the status names the file being written, not the input.
    QCOMPARE(r.status, QStringList{PConverter::statusText(txt)});
    QCOMPARE(r.positions, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    PParam p;
    QVERIFY(p.loadPrm(dir.filePath("s.prm"), false));
    // The expected head is built from the same parameter file that the conversion reads, so the
    // checks do not depend on the wording of the report.
    const QStringList report = p.getTestReport();
    const QStringList lines = textLines(txt);
    // Test report, alignment summary and an empty line, column header, three records.
    QCOMPARE(lines.size(), report.size() + 2 + 1 + 3);
    QCOMPARE(lines.mid(0, report.size()), report);
    QVERIFY(lines.at(report.size()).startsWith("Initial alignment"));
    QVERIFY(lines.at(report.size() + 1).isEmpty());
    QVERIFY(lines.at(report.size() + 2).startsWith("        Heading          Pitch           Roll         Gyro_X"));
    // A line has sixteen columns of 15 characters and a status field of 22: 16 * 15 + 22 = 262.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(lines.at(report.size() + 3 + i).size(), 262);
    // The helper that splits the text drops one final line break, so the break after the last
    // record has to be checked on the raw bytes.
    QVERIFY(readFile(txt).endsWith("\n"));
}

void ConverterTest::progressIsThrottledOnLargeFiles()
{
    QTemporaryDir dir;
    QList<QByteArray> records = samples(6, 7);
    // Rounds of seven samples are repeated up to 5005 records and then cut to 5003. That is no
    // multiple of 5, so the last record falls between two regular progress reports and needs one
    // of its own: 5, 10 and so on to 5000 are 1000 reports, and 5003 is the next.
    while (records.size() < 5003)
        records += records.mid(0, 7);
    records = records.mid(0, 5003);
    PConverter c;
    Recorder r(&c);
    QVERIFY(c.convertBinToTxt(writeSession(dir.path(), "s", 6, records)));
    // A report whenever progress moved by a thousandth (5 records here), and the last record.
    QVERIFY(r.positions.size() >= 1000 && r.positions.size() <= 1001);
    QCOMPARE(r.positions.first(), qMakePair(5, 5003));
    QCOMPARE(r.positions.last(), qMakePair(5003, 5003));
    // Strictly rising positions also rule out that the last record is reported twice.
    for (qsizetype i = 1; i < r.positions.size(); ++i)
        QVERIFY(r.positions[i].first > r.positions[i - 1].first);
}

void ConverterTest::emptySessionGivesHeadOnly()
{
    QTemporaryDir dir;
    // The type 60 goes into the session's parameter file, and a direct conversion takes the type
    // from there.
    const QString bin = writeSession(dir.path(), "s", 0, {}, {}, 60);
    PConverter c;
    Recorder r(&c);
    QVERIFY(c.convertBinToTxt(bin));
    const QStringList lines = textLines(dir.filePath("s.txt"));
    // Under program type 60 the alignment head is one empty line.
    QVERIFY(lines.last().startsWith("        Heading"));
    QVERIFY(lines.at(lines.size() - 2).isEmpty());
    // No record was read, so there is no progress to report, yet the conversion succeeds.
    QVERIFY(r.positions.isEmpty());
}

void ConverterTest::formatWithoutRecordsSucceedsOnlyWhenNothingFollows()
{
    QTemporaryDir dir;
    PConverter c;
    // Format 5 has no records, so a session that ends with its alignment record is complete and
    // gets its report. A single byte behind that record makes the count differ: the conversion
    // fails and its report is removed.
    QVERIFY(c.convertBinToTxt(writeSession(dir.path(), "a", 5, {})));
    QVERIFY(QFile::exists(dir.filePath("a.txt")));
    QVERIFY(!c.convertBinToTxt(writeSession(dir.path(), "b", 5, {}, QByteArray(1, '\0'))));
    QVERIFY(!QFile::exists(dir.filePath("b.txt")));
}

void ConverterTest::failedFileLeaves_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Left>("left");
    // Each row gives what is left for the faults in the order of the fields. In the last two
    // fields Nothing means that the fault does not apply and no test row is made, whereas in the
    // output field it is a real expectation.
    const struct { Op op; const char* name; Left output, params, input, shortBegset, count; } rows[] = {
        {Op::BinToTxt, "bin", Left::Nothing, Left::Empty, Left::Removed, Left::TestReport, Left::Removed},
        {Op::RdtToTxt, "rdt", Left::Nothing, Left::Empty, Left::Empty, Left::TestReport, Left::Kept},
        {Op::BinToClb, "clb", Left::Nothing, Left::Empty, Left::Removed, Left::TestReport, Left::Removed},
        {Op::DatToTxt, "dat", Left::Nothing, Left::Empty, Left::Empty, Left::Nothing, Left::Nothing},
        {Op::BinToImu, "imu", Left::Nothing, Left::Empty, Left::Removed, Left::Empty, Left::Removed},
    };
    for (const auto& r : rows) {
        QTest::addRow("%s, output cannot be opened", r.name) << r.op << Fault::OutputCannotOpen << r.output;
        QTest::addRow("%s, parameters missing", r.name) << r.op << Fault::ParamsMissing << r.params;
        QTest::addRow("%s, input cannot be opened", r.name) << r.op << Fault::InputCannotOpen << r.input;
        // An ADC file has neither an alignment record nor a record count to check, so it gets no
        // row for these two faults.
        if (r.shortBegset != Left::Nothing)
            QTest::addRow("%s, alignment record short", r.name) << r.op << Fault::ShortBegset << r.shortBegset;
        if (r.count != Left::Nothing)
            QTest::addRow("%s, record count differs", r.name) << r.op << Fault::CountDiffers << r.count;
    }
    // This fault exists for record files alone, because they begin with a byte that names the
    // data.
    QTest::newRow("rdt, unknown data code") << Op::RdtToTxt << Fault::UnknownDataCode << Left::Empty;
}

void ConverterTest::failedFileLeaves()
{
    QFETCH(Op, op);
    QFETCH(Fault, fault);
    QFETCH(Left, left);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("s.") + extensionOf(op));
    const QString output = dir.filePath(op == Op::BinToImu ? "s.imu" : "s.txt");
    // Raw inertial data needs a format it can be made from, so that conversion gets a session of
    // format 13; format 0 serves the others.
    const int format = op == Op::BinToImu ? 13 : 0;

    // A well-formed input first, then the fault.
    QByteArray content = op == Op::DatToTxt ? QByteArray(44, '\x01') : begsetRecord() + samples(format, 1).first();
    // A record file holds one code byte, the 50-byte alignment record and then complete packages
    // with head and sum, while a ".bin" file holds the bare payloads.
    if (op == Op::RdtToTxt)
        content = QByteArray(1, char(0x80)) + begsetRecord() + sim::pack(1, 0x80, samples(0, 1).first());
    QVERIFY(writePrm(dir.filePath("s.prm"), format));
    // Both forms of the parameters are written for every conversion, so that taking one away below
    // is the sole thing wrong.
    QVERIFY(writeFile(dir.filePath("s.rpm"), rpmOf(readFile(dir.filePath("s.prm")))));
    switch (fault) {
    case Fault::OutputCannotOpen:
        // A folder at the output's path makes opening fail for any user, also for one whom file
        // permissions do not stop.
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(output).fileName()));
        break;
    case Fault::ParamsMissing:
        // Record files take their parameters from ".rpm", the other conversions from ".prm".
        // Removing the wrong one would let the conversion succeed.
        QVERIFY(QFile::remove(dir.filePath(op == Op::RdtToTxt ? "s.rpm" : "s.prm")));
        break;
    case Fault::InputCannotOpen:
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(input).fileName()));   // a folder of that name
        break;
    case Fault::UnknownDataCode:
        content[0] = char(0x99);
        break;
    case Fault::ShortBegset:
        // The record file begins with its code byte, so 40 bytes leave 39 of the alignment record.
        // In a ".bin" file 49 bytes are just one short of the 50.
        content = op == Op::RdtToTxt ? content.left(40) : content.left(49);
        break;
    case Fault::CountDiffers:
        if (op == Op::RdtToTxt)
            content[0] = char(0x34);   // format 18: nothing is read, yet bytes follow
        else
            QVERIFY(writePrm(dir.filePath("s.prm"), 5));   // a format without records, bytes after
        break;
    }
    // With a folder standing at the input's path there is nothing to write.
    if (fault != Fault::InputCannotOpen)
        QVERIFY(writeFile(input, content));
    // A file beside the output shows that cleaning up after a failure touches nothing but the
    // conversion's own output.
    QVERIFY(writeFile(dir.filePath("other.txt"), "untouched"));

    PConverter c;
    QVERIFY(!run(c, op, input));
    const QFileInfo out(output);
    switch (left) {
    case Left::Nothing:
        // The folder that blocked the output is still there in that case, hence the second
        // condition.
        QVERIFY(!out.exists() || out.isDir());
        break;
    case Left::Removed:
        QVERIFY(!out.exists());
        break;
    case Left::Empty:
        // The output was opened before the fault was met, so an empty file remains, and this must
        // not be confused with no file.
        QVERIFY(out.exists());
        QCOMPARE(out.size(), 0);
        break;
    case Left::TestReport: {
        PParam p;
        QVERIFY(op == Op::RdtToTxt ? p.loadRpm(dir.filePath("s.rpm")) : p.loadPrm(dir.filePath("s.prm"), false));
        // Equal line counts mean that writing ended right after the test report, before the
        // alignment head.
        QCOMPARE(textLines(output).size(), p.getTestReport().size());
        break;
    }
    case Left::Kept:
        QVERIFY(textLines(output).last().trimmed().startsWith("Height"));   // the header of format 18
        break;
    }
    QCOMPARE(readFile(dir.filePath("other.txt")), QByteArray("untouched"));
}

void ConverterTest::recordFileCountsFromItsAlignmentRecord_data()
{
    QTest::addColumn<quint8>("code");
    QTest::addColumn<int>("packages");
    QTest::addColumn<int>("tail");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("lines");
    // Bytes behind the last package that do not make up a further one are left out of the count: 7
    // after three packages still give three lines. The row for 0x89 has no package at all, and
    // there the stray bytes make the conversion fail.
    QTest::newRow("0x84, three packages") << quint8(0x84) << 3 << 0 << true << 3;
    QTest::newRow("0x84, 7 bytes after") << quint8(0x84) << 3 << 7 << true << 3;
    QTest::newRow("0x80, 41 bytes after") << quint8(0x80) << 2 << 41 << true << 2;
    QTest::newRow("0x86, none") << quint8(0x86) << 0 << 0 << true << 0;
    QTest::newRow("0x91, main format") << quint8(0x91) << 4 << 5 << true << 4;
    QTest::newRow("0x34, nothing after") << quint8(0x34) << 0 << 0 << true << 0;
    QTest::newRow("0x89, bytes after") << quint8(0x89) << 0 << 7 << false << 0;
}

void ConverterTest::recordFileCountsFromItsAlignmentRecord()
{
    QFETCH(quint8, code);
    QFETCH(int, packages);
    QFETCH(int, tail);
    QFETCH(bool, result);
    QFETCH(int, lines);
    QTemporaryDir dir;
    QVERIFY(writePrm(dir.filePath("r.prm"), 0));
    QVERIFY(writeFile(dir.filePath("r.rpm"), rpmOf(readFile(dir.filePath("r.prm")))));
    // The parameter file says format 0 in each row. The payloads follow the code byte instead,
    // with format 6 for 0x90 and 0x91.
    const int format = code == 0x90 || code == 0x91 ? 6 : 0;
    QByteArray bytes = QByteArray(1, char(code)) + begsetRecord();
    for (const QByteArray& payload : samples(format, packages))
        bytes += sim::pack(1, code, payload);
    bytes += QByteArray(tail, '\x33');
    QVERIFY(writeFile(dir.filePath("r.rdt"), bytes));

    PConverter c;
    Recorder r(&c);
    QCOMPARE(c.convertRdtToTxt(dir.filePath("r.rdt")), result);
    const QStringList text = textLines(dir.filePath("r.txt"));
    // The column header begins with one of two names, depending on the format. It is looked for
    // also in the row that fails, since the report of a record file stays in place with its
    // header.
    const int header = int(text.indexOf(QRegularExpression("^ +(Heading|Height) .*")));
    QVERIFY(header > 0);
    QCOMPARE(text.size() - header - 1, lines);
    // Without records the list of positions may be empty, and taking its last entry would not be
    // allowed.
    if (lines > 0)
        QCOMPARE(r.positions.last(), qMakePair(lines, lines));
}

void ConverterTest::calibrationReportNeedsSevenRecords_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("result");
    // The report reads seven records ahead to complete the status word, so six are too few and
    // seven are the least that succeed. Format 3 succeeds without records and fails as soon as
    // there are some.
    QTest::newRow("six records") << 0 << 6 << false;
    QTest::newRow("seven records") << 0 << 7 << true;
    QTest::newRow("twenty records") << 0 << 20 << true;
    QTest::newRow("format 3, no record") << 3 << 0 << true;
    QTest::newRow("format 3, records") << 3 << 2 << false;
}

void ConverterTest::calibrationReportNeedsSevenRecords()
{
    QFETCH(int, format);
    QFETCH(int, records);
    QFETCH(bool, result);
    QTemporaryDir dir;
    const QList<QByteArray> payloads = samples(format, records);
    PConverter c;
    QCOMPARE(c.convertBinToClbReport(writeSession(dir.path(), "s", format, payloads)), result);
    const QString txt = dir.filePath("s.txt");
    // The report exists exactly when the conversion succeeded; a failed one leaves no file here.
    QCOMPARE(QFile::exists(txt), result);
    if (!result)
        return;
    const QStringList lines = textLines(txt);
    // The head of format 3 whatever the session's format.
    const int header = int(lines.indexOf(QRegularExpression("^ +Heading +Pitch +Roll +Rate_X .*")));
    QVERIFY(header > 0);
    QCOMPARE(lines.size() - header - 1, records);
    for (int i = 0; i < records; ++i) {
        // Heading, pitch and roll of every record, the first seven included.
        const QByteArray& p = payloads[i];
        // The casts to an unsigned byte keep values from 0x80 on from being extended with a sign
        // before the shift. The bytes 0x39 0x30 give 0x3039 = 12345, shown as 123.45. Heading is
        // unsigned and pitch is signed.
        const quint16 heading = quint16(quint8(p[0]) | quint8(p[1]) << 8);
        const qint16 pitch = qint16(quint8(p[2]) | quint8(p[3]) << 8);
        const QString line = lines.at(header + 1 + i);
        QCOMPARE(line.size(), 262);
        QCOMPARE(line.left(30), QString::asprintf("%15.2f%15.2f", heading / 100.0, pitch / 100.0));
    }
}

void ConverterTest::adcSessionReport()
{
    QTemporaryDir dir;
    QVERIFY(writePrm(dir.filePath("adc.prm"), 0));
    QByteArray bytes;
    for (int r = 0; r < 3; ++r) {
        for (int w = 0; w < 11; ++w) {
            // Each word tells its record and place: record 0 holds 100 to 109 and then 110 - 500 =
            // -390. The negative eleventh word makes it plain which column it lands in and that
            // words are read as signed.
            const qint16 word = qint16((r + 1) * 100 + w - (w == 10 ? 500 : 0));
            bytes.append(reinterpret_cast<const char*>(&word), 2);
        }
    }
    // A record has eleven words of 2 bytes, so 21 bytes are one short of a fourth.
    bytes += QByteArray(21, '\0');   // a record cut short: not read
    QVERIFY(writeFile(dir.filePath("adc.dat"), bytes));
    PConverter c;
    QVERIFY(c.convertDatToTxt(dir.filePath("adc.dat")));
    const QStringList lines = textLines(dir.filePath("adc.txt"));
    // One header and three records: this report has no parameter report at its top.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), formatAdcColumnHeader());
    // Nine sensor words, the status word (eleventh) under "Temperature", the tenth under "Zero".
    QCOMPARE(lines.at(1), QString("         100         101         102         103         104         105"
                                  "         106         107         108        -390         109"));
    QCOMPARE(lines.at(3).left(12), QString("         300"));
}

void ConverterTest::rawInertialDataAfterCompleteStatusWord_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("imuRecords");
    // Sub-frame k arrives with record k: the seventh record completes the status word.
    QTest::newRow("TALVOSensors skips the first complete") << 11 << 3;
    QTest::newRow("TALVOFull skips the first complete") << 12 << 3;
    // Formats without the seven-part word have it complete from the first record.
    QTest::newRow("TALVOOPVT") << 13 << 10;
    QTest::newRow("TALVOOPVTAD") << 36 << 10;
}

void ConverterTest::rawInertialDataAfterCompleteStatusWord()
{
    QFETCH(int, format);
    QFETCH(int, imuRecords);
    QTemporaryDir dir;
    const QList<QByteArray> payloads = samples(format, 10);
    PConverter c;
    Recorder r(&c);
    // The five bytes at the end are too few for a record and must add none to the output.
    QVERIFY(c.convertBinToImu(writeSession(dir.path(), "s", format, payloads, QByteArray(5, '\0'))));
    const QByteArray imu = readFile(dir.filePath("s.imu"));
    // With ten records, formats 11 and 12 reach a complete word at record 7 and skip it, so
    // records 8, 9 and 10 are written: 3. The other two formats write all ten.
    QCOMPARE(imu.size(), imuRecords * kImuRecordSize);
    // Progress counts the records read, not those written, so it reaches 10 of 10 also where three
    // came out.
    QCOMPARE(r.positions.last(), qMakePair(10, 10));
    if (format == 12) {
        // The first record written is that of record 8: its GNSS time in seconds.
        constexpr int msGpsAt = 80;
        // The assertion ties the plain offset to the structure the decoder uses: if a field before
        // it is moved or resized, this stops compiling instead of reading other bytes. Payload 7,
        // counted from zero, is record 8.
        static_assert(offsetof(P_TALVO_FullOutputDataPL, msGps) == msGpsAt);
        quint32 ms;
        std::memcpy(&ms, payloads[7].constData() + msGpsAt, 4);
        double seconds;
        std::memcpy(&seconds, imu.constData(), 8);
        QCOMPARE(seconds, ms / 1000.0);
    }
}

void ConverterTest::rawInertialDataOfOtherFormats()
{
    QTemporaryDir dir;
    PConverter c;
    // Format 14 yields no raw inertial data: with records behind the alignment record the
    // conversion fails and removes its file. Without any it succeeds and leaves an empty file.
    QVERIFY(!c.convertBinToImu(writeSession(dir.path(), "a", 14, samples(14, 2))));
    QVERIFY(!QFile::exists(dir.filePath("a.imu")));
    QVERIFY(c.convertBinToImu(writeSession(dir.path(), "b", 14, {})));
    QVERIFY(QFile::exists(dir.filePath("b.imu")));
    QCOMPARE(QFile(dir.filePath("b.imu")).size(), 0);
}

void ConverterTest::logProgressCountsShortChunkAndEmptyRead()
{
    QTemporaryDir dir;
    QVERIFY(writePrm(dir.filePath("p.prm"), 0));
    // The log is read in chunks of 200 bytes, and 450 / 200 gives an expected count of 2. The
    // reads bring 200, 200, 50 and no bytes, each counted as a step, so progress runs past the
    // expected count to 4 of 2.
    QVERIFY(writeFile(dir.filePath("line.log"), sim::noise(450, 42)));
    PConverter c;
    Recorder r(&c);
    QVERIFY(!c.convertLogToBin(dir.filePath("p.prm"), dir.filePath("line.log")));   // no package in it
    // For a log the status names the input, unlike the reports, which name their output.
    QCOMPARE(r.status, QStringList{PConverter::statusText(dir.filePath("line.log"))});
    QCOMPARE(r.positions, (QList<QPair<int, int>>{{1, 2}, {2, 2}, {3, 2}, {4, 2}}));
    QVERIFY(!QFile::exists(dir.filePath("line_Converted.bin")));
    QVERIFY(!QFile::exists(dir.filePath("line_Converted.prm")));
}

void ConverterTest::logWithoutParametersOrDataWritesNothing()
{
    QTemporaryDir dir;
    // A parameter file of 3071 bytes is refused like a missing one. Both are found before the log
    // is begun, so neither a status nor a position is reported.
    QVERIFY(writeFile(dir.filePath("short.prm"), QByteArray(3071, '\0')));
    QVERIFY(writeFile(dir.filePath("x.log"), sim::pack(1, 0x80, samples(0, 1).first())));
    PConverter c;
    Recorder r(&c);
    QVERIFY(!c.convertLogToBin(dir.filePath("short.prm"), dir.filePath("x.log")));
    QVERIFY(!c.convertLogToBin(dir.filePath("missing.prm"), dir.filePath("x.log")));
    QVERIFY(r.status.isEmpty());
    QVERIFY(r.positions.isEmpty());
    QVERIFY(writePrm(dir.filePath("p.prm"), 0));
    QVERIFY(!c.convertLogToBin(dir.filePath("p.prm"), dir.filePath("missing.log")));
    QVERIFY(r.status.isEmpty());
    // The pattern covers both files of a session, so no half of one may be left after any of the
    // three failures.
    QCOMPARE(QDir(dir.path()).entryList({"*_Converted*"}).size(), 0);
}

void ConverterTest::logConversionTrueOnlyWhenSessionWritten()
{
    QTemporaryDir dir;
    // An image that asks for recording and a debug log: the log's own kernel keeps none.
    PParam p;
    // These settings would make a kernel record and write a debug log if it took them from the
    // image as they are.
    p.image.OutputDataFormat = 0;
    p.image.Params.Period = 100;
    p.image.recordEnabled = 1;
    p.image.debugLog = 1;
    QVERIFY(p.savePrm(dir.filePath("p.prm")));
    // The log holds complete packages as they come over the line; the conversion has to strip head
    // and sum from each.
    QByteArray log = sim::begsetPackage(100);
    for (int i = 0; i < 20; ++i)
        log += sim::formatSample(0, i);
    QVERIFY(writeFile(dir.filePath("a.log"), log));
    QVERIFY(writeFile(dir.filePath("b.log"), log));
    // A program folder of its own: tests running beside this one may write a debug log into the
    // shared build folder.
    QTemporaryDir folder;
    overrideProgramFolder(folder.path());
    // The folder is a global setting. The guard puts it back also when a failing check leaves the
    // function early; otherwise later tests would point at a folder that is already deleted.
    const auto restoreFolder = qScopeGuard([] { overrideProgramFolder(QString()); });
    // The path is asked for after the override, so it lies in the folder of this test.
    const QString debugLog = applicationDataDir() + QStringLiteral("debug.log");

    PConverter c;
    QVERIFY(c.convertLogToBin(dir.filePath("p.prm"), dir.filePath("a.log")));
    const QByteArray converted = readFile(dir.filePath("a_Converted.bin"));
    // The session holds the bare 50-byte alignment record and 20 payloads of 34 bytes: 50 + 680 =
    // 730 bytes. The first payload starts at offset 50.
    QCOMPARE(converted.size(), 50 + 20 * 34);
    QCOMPARE(converted.mid(50, 34), samples(0, 1).first());
    QVERIFY(!QFile::exists(debugLog));

    // The session cannot be written (a folder stands where its ".bin" goes): false.
    QVERIFY(QDir(dir.path()).mkdir("b_Converted.bin"));
    QVERIFY(!c.convertLogToBin(dir.filePath("p.prm"), dir.filePath("b.log")));

    // A stopped log conversion fails and closes what it wrote.
    c.requestStop();
    // The request to stop was made while nothing was running, and it still holds for the next
    // direct call. This worker can therefore not be used for a further successful check here.
    QVERIFY(!c.convertLogToBin(dir.filePath("p.prm"), dir.filePath("a.log")));
    // On systems that refuse to delete an open file, this shows that the stopped conversion has
    // closed its input.
    QVERIFY(QFile::remove(dir.filePath("a.log")));
}

void ConverterTest::batchAcceptsSuffixesByType()
{
    QTemporaryDir dir;
    const QString upper = writeSession(dir.path(), "session", 0, samples(0, 1));
    // The suffix is compared with its case, so ".BIN" is not taken for a session. The refusal
    // comes before the file is started, and therefore no status appears.
    QVERIFY(QFile::rename(upper, dir.filePath("session.BIN")));
    QVERIFY(writeFile(dir.filePath("nosuffix"), begsetRecord()));
    {
        PConverter c;
        Recorder r(&c);
        c.convert({dir.filePath("session.BIN"), dir.filePath("nosuffix")}, 222, PConverter::ConvertReport);
        QVERIFY(waitFinished(r));
        QCOMPARE(r.results, QList<bool>{false});
        QVERIFY(r.status.isEmpty());
        QVERIFY(r.positions.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("session.txt")));
        QVERIFY(!QFile::exists(dir.filePath("nosuffix.txt")));
    }
    // The other two conversions that read a session refuse the same name, and a parameter file
    // given as input as well.
    for (int type : {PConverter::ConvertFullToClbReport, PConverter::ConvertToRawIMUData}) {
        PConverter c;
        Recorder r(&c);
        c.convert({dir.filePath("session.BIN"), dir.filePath("session.prm")}, 222, type);
        QVERIFY(waitFinished(r));
        QCOMPARE(r.results, QList<bool>{false});
        QVERIFY(r.status.isEmpty());
    }
    // A log may have any name.
    PConverter c;
    Recorder r(&c);
    c.convertWithParamFile(dir.filePath("session.prm"), {dir.filePath("nosuffix"), dir.filePath("session.BIN")}, 222,
                           PConverter::ConvertLogDataToBinFile);
    QVERIFY(waitFinished(r));
    // Both logs were begun, which is what the status shows. Whether they hold usable data does not
    // matter for this check.
    QCOMPARE(r.status.size(), 2);
}

void ConverterTest::batchGoesOnAfterAFailingFile()
{
    QTemporaryDir dir;
    const QString first = writeSession(dir.path(), "one", 0, samples(0, 4));
    const QString second = writeSession(dir.path(), "two", 0, samples(0, 2), {});
    // The second file fails because its parameters are gone, with good files before and after it.
    QVERIFY(QFile::remove(dir.filePath("two.prm")));
    const QString third = writeSession(dir.path(), "three", 6, samples(6, 2));
    PConverter c;
    Recorder r(&c);
    c.convert({first, second, third}, 222, PConverter::ConvertReport);
    QVERIFY(waitFinished(r));
    // One failing file makes the result of the whole batch false, although the other two have
    // their reports.
    QCOMPARE(r.results, QList<bool>{false});
    QCOMPARE(r.status.size(), 3);
    QVERIFY(QFile::exists(dir.filePath("one.txt")));
    QCOMPARE(QFile(dir.filePath("two.txt")).size(), 0);
    QVERIFY(QFile::exists(dir.filePath("three.txt")));
    // Progress starts afresh at 1 of each file's own total.
    QCOMPARE(r.positions, (QList<QPair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}, {1, 2}, {2, 2}}));
    // finished(bool) is sent by the worker while its thread may still be on its way out, so the
    // end of the thread is waited for separately.
    QVERIFY(c.wait(5000));
}

void ConverterTest::emptyBatchAndUnknownType()
{
    QTemporaryDir dir;
    {
        PConverter c;
        Recorder r(&c);
        // With nothing to convert nothing can fail, so the batch reports success.
        c.convert({}, 222, PConverter::ConvertReport);
        QVERIFY(waitFinished(r));
        QCOMPARE(r.results, QList<bool>{true});
    }
    PConverter c;
    Recorder r(&c);
    // The number 4 is no conversion the worker knows. The file is good, so the failure comes from
    // the type alone, and it is found before a status or an output appears.
    c.convert({writeSession(dir.path(), "s", 0, samples(0, 1))}, 222, 4);
    QVERIFY(waitFinished(r));
    QCOMPARE(r.results, QList<bool>{false});
    QVERIFY(r.status.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("s.txt")));
}

void ConverterTest::stopEndsTheBatchAndLeavesNoFileHeld()
{
    QTemporaryDir dir;
    // Enough records that the conversion is still running when the stop comes.
    const QByteArray one = samples(0, 1).first();
    QList<QByteArray> many;
    // The list entries share the bytes of one array, so the list stays small in memory, while the
    // file gets 50 + 400000 * 34 = 13600050 bytes.
    for (int i = 0; i < 400000; ++i)
        many.append(one);
    const QString large = writeSession(dir.path(), "large", 0, many);
    const QString next = writeSession(dir.path(), "next", 0, samples(0, 2));
    PConverter c;
    Recorder r(&c);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // The timer ticks in the test's thread and can do so only while that thread handles events; a
    // convert() that blocked until the end would leave the count at 0.
    timer.start(1);
    c.convert({large, next}, 222, PConverter::ConvertReport);
    // The first position shows that the worker is inside the large file, so the stop hits a
    // conversion under way and not a batch that has yet to begin.
    QTRY_VERIFY_WITH_TIMEOUT(!r.positions.isEmpty(), 30000);
    c.requestStop();
    QVERIFY(waitFinished(r));
    QVERIFY(c.wait(5000));
    QVERIFY(c.isFinished());
    QCOMPARE(r.results, QList<bool>{false});
    // The last position lies below the record count, which shows that the conversion was cut off
    // and did not simply finish before the stop.
    QVERIFY(r.positions.last().first < 400000);
    QVERIFY(ticks > 0);   // the test's thread went on handling its events
    // The stopped ".bin" report is removed as one whose record count differs; the next file
    // was never started.
    QVERIFY(!QFile::exists(dir.filePath("large.txt")));
    QVERIFY(!QFile::exists(dir.filePath("next.txt")));
    // One status means that the second file was not even begun.
    QCOMPARE(r.status.size(), 1);
    // Nothing holds the input: it can be replaced at once.
    QVERIFY(QFile::remove(large));
}

void ConverterTest::destroyingARunningWorkerWaitsForIt()
{
    QTemporaryDir dir;
    const QByteArray one = samples(0, 1).first();
    QList<QByteArray> many;
    for (int i = 0; i < 400000; ++i)
        many.append(one);
    const QString large = writeSession(dir.path(), "large", 0, many);
    auto* c = new PConverter;
    QThread* thread = c;
    bool started = false;
    connect(c, &PConverter::positionChanged, this, [&started] { started = true; });
    c->convert({large}, 222, PConverter::ConvertFullToClbReport);
    // The worker has to be in the middle of the file when it is deleted, or the test would show
    // nothing about waiting.
    QTRY_VERIFY_WITH_TIMEOUT(started, 30000);
    QVERIFY(thread->isRunning());
    delete c;   // returns only once the thread has ended
    // The destructor also ends the conversion early: the calibration report is gone, as after any
    // failure, and the input below is no longer held.
    QVERIFY(!QFile::exists(dir.filePath("large.txt")));
    QVERIFY(QFile::remove(large));
}

void ConverterTest::failedWriteEndsTheFileAtOnce_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("output");   // the file whose writes fail
    QTest::newRow("bin report") << Op::BinToTxt << "s.txt";
    QTest::newRow("record file report") << Op::RdtToTxt << "s.txt";
    QTest::newRow("calibration report") << Op::BinToClb << "s.txt";
    QTest::newRow("ADC report") << Op::DatToTxt << "s.txt";
    QTest::newRow("raw inertial data") << Op::BinToImu << "s.imu";
    // For a log, the session's ".bin" is the file whose writes fail.
    QTest::newRow("log to session") << Op::LogToBin << "s_Converted.bin";
}

// A disk that fills up: every write to the output fails (it is /dev/full). The conversion of
// the file stops at the first failed write and reports false, instead of reading the rest of
// the input into a stream buffer that can no longer be emptied (memory growing with the input).
void ConverterTest::failedWriteEndsTheFileAtOnce()
{
    QFETCH(Op, op);
    QFETCH(QString, output);
    // The device is found on Linux; elsewhere the test is skipped, since nothing else here makes
    // each write fail.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("no /dev/full here");
    constexpr int records = 20000;
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("s.") + extensionOf(op));
    // The format has to suit the content made below: 13 can give raw inertial data, and 6 belongs
    // to the code 0x90 used for the record file.
    const int format = op == Op::BinToImu ? 13 : op == Op::RdtToTxt ? 6 : 0;
    QVERIFY(writePrm(dir.filePath("s.prm"), format));
    QVERIFY(writeFile(dir.filePath("s.rpm"), rpmOf(readFile(dir.filePath("s.prm")))));
    // Seventy payloads are repeated to fill the input. Seventy is ten rounds of seven, so the
    // seven-part status word goes on without a break where the list starts again.
    const QList<QByteArray> payloads = samples(format, 70);
    QByteArray content;
    if (op == Op::DatToTxt) {
        // ADC records have no head or sum, so any bytes will do, at 22 to a record.
        content = sim::noise(records * 22, 0xDA7);
    } else if (op == Op::RdtToTxt) {
        content = QByteArray(1, char(0x90)) + begsetRecord();
        for (int i = 0; i < records; ++i)
            content += sim::pack(1, 0x90, payloads[i % 70]);
    } else if (op == Op::LogToBin) {
        content = sim::begsetPackage(100);
        for (int i = 0; i < records; ++i)
            content += sim::formatSample(0, i % 70);
    } else {
        content = begsetRecord();
        for (int i = 0; i < records; ++i)
            content += payloads[i % 70];
    }
    QVERIFY(writeFile(input, content));
    // The output's name becomes a link to the device, so the file opens as usual and the failure
    // appears when the buffered lines are written out.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(output)));

    PConverter c;
    Recorder r(&c);
    QVERIFY(!run(c, op, input));
    // Progress ends far before the end of the input (records, or 200-byte chunks of a log): a
    // few buffers' worth of lines at most.
    const int reached = r.positions.isEmpty() ? 0 : r.positions.last().first;
    // The limit is 2000. For a log the positions are chunks, not records, but 20000 payloads of 34
    // bytes already fill 3400 chunks of 200 bytes, so staying below the limit means an early end
    // there too. A conversion that reported no position counts as 0.
    QVERIFY2(reached < records / 10, qPrintable(QString::number(reached)));
}

void ConverterTest::batchProgramTypeDecidesTheHead_data()
{
    QTest::addColumn<int>("programType");
    QTest::addColumn<QStringList>("head");   // the lines between the test report and the columns
    QTest::addColumn<QString>("shockNames");
    const QString summary = QStringLiteral("Initial alignment ______________________ Heading =     45.500        "
                                           "Roll =      1.250       Pitch =     -0.500");
    const QStringList full = {QString(), QStringLiteral("                       Initial alignment"),
                              QStringLiteral("     Heading =     45.500        Roll =      1.250       Pitch =     "
                                             "-0.500         USW = 00000000 00000000"),
                              QStringLiteral("    Udus_srX =      0.010    Udus_srY =      0.020    Udus_srZ =      0.030"),
                              QStringLiteral("    Uaks_srX =      0.000    Uaks_srY =      0.000    Uaks_srZ =      1.000"),
                              QStringLiteral("    Umag_srX =    100.000    Umag_srY =    200.000    Umag_srZ =    300.000"),
                              QString()};
    // The session was recorded as program type 222; the batch's type is the one shown.
    QTest::newRow("TALVO Pro") << 117 << full << "          Shock           Shot";
    // The head and the names of the two columns vary separately: this type has the short summary
    // with the shock names, 215 the same summary with the reserved names, and 60 has no summary at
    // all.
    QTest::newRow("RIV Ivez") << 96 << QStringList{summary, QString()} << "          Shock           Shot";
    QTest::newRow("IMU Demo") << 60 << QStringList{QString()} << "        Reserv1        Reserv2";
    QTest::newRow("MRU Demo") << 215 << QStringList{summary, QString()} << "        Reserv1        Reserv2";
}

void ConverterTest::batchProgramTypeDecidesTheHead()
{
    QFETCH(int, programType);
    QFETCH(QStringList, head);
    QFETCH(QString, shockNames);
    QTemporaryDir dir;
    const QString bin = writeSession(dir.path(), "s", 0, samples(0, 2), {}, 222);
    PConverter c;
    Recorder r(&c);
    c.convert({bin}, quint8(programType), PConverter::ConvertReport);
    QVERIFY(waitFinished(r));
    QCOMPARE(r.results, QList<bool>{true});

    PParam recorded;
    QVERIFY(recorded.loadPrm(dir.filePath("s.prm"), false));
    // The file on disk still says 222. The type is changed in this copy, because the test report
    // too has to be the one for the batch's type.
    recorded.image.ProgramType = quint8(programType);
    const QStringList report = recorded.getTestReport();
    const QStringList lines = textLines(dir.filePath("s.txt"));
    QCOMPARE(lines.mid(0, report.size()), report);
    QCOMPARE(lines.mid(report.size(), head.size()), head);
    const QString columns = lines.at(report.size() + head.size());
    // Twelve columns of 15 characters come first, so the names start at 180, and the two of them
    // take 30 characters.
    QCOMPARE(columns.mid(12 * 15, 30), shockNames);
    // After the report and the head come one line of column names and the two records, with
    // nothing else in between.
    QCOMPARE(lines.size(), report.size() + head.size() + 1 + 2);
}

// "run.1.bin" and "run.2.bin" are two sessions with parameters of their own ("run.1.prm",
// "run.2.prm"); each gives its own report beside it.
void ConverterTest::filesWithDotsInTheirNamesKeepTheirOwnReports()
{
    QTemporaryDir dir;
    // The two sessions differ in format and in length, so a report made with the other's
    // parameters or records could not pass the counts and line widths below.
    const QString first = writeSession(dir.path(), "run.1", 6, samples(6, 3));
    const QString second = writeSession(dir.path(), "run.2", 0, samples(0, 5));
    PConverter c;
    Recorder r(&c);
    c.convert({first, second}, 222, PConverter::ConvertReport);
    QVERIFY(waitFinished(r));
    QCOMPARE(r.results, QList<bool>{true});
    QCOMPARE(r.status, (QStringList{PConverter::statusText(dir.filePath("run.1.txt")),
                                    PConverter::statusText(dir.filePath("run.2.txt"))}));
    // Cutting the name at its first dot would give "run.txt" for both sessions, and the second
    // report would overwrite the first.
    QVERIFY(!QFile::exists(dir.filePath("run.txt")));
    const QStringList one = linesAfterHeader(textLines(dir.filePath("run.1.txt")), "Heading");
    const QStringList two = linesAfterHeader(textLines(dir.filePath("run.2.txt")), "Heading");
    QCOMPARE(one.size(), 3);
    QCOMPARE(two.size(), 5);
    QCOMPARE(one.first().size(), 97);    // format 6
    QCOMPARE(two.first().size(), 262);   // format 0
}

// The first seven lines of a calibration report already show the whole multiplexed status word
// (the seven sub-frames are read ahead): the temperature column is the mean of the temperatures
// of sub-frames 3, 4 and 5 from the first line on.
void ConverterTest::calibrationReportHasItsFirstSevenLinesWhole()
{
    // Sub-frame words: index k in bits 0..2; parts 3, 4 and 5 hold 256, 512 and 1024 counts,
    // 138, 266 and 522 degrees: 308.67 on average.
    const quint16 subFrames[7] = {0x0800, 0x1001, 0x1802, 0x0103, 0x0204, 0x0405, 0x2006};
    QList<QByteArray> records;
    // Nine records against seven sub-frames: the last two take up sub-frames 0 and 1 again, so
    // lines after the first complete word are checked as well.
    for (int r = 0; r < 9; ++r) {
        QByteArray payload(34, '\0');
        put<quint16>(payload, 0, quint16(1000 + 100 * r));   // heading 10.00 + r
        put<qint16>(payload, 2, qint16(-200 - r));           // pitch
        put<qint16>(payload, 4, qint16(300 + 7 * r));        // roll
        for (int w = 0; w < 9; ++w)
            put<qint16>(payload, 6 + 2 * w, qint16(40 * w - 150 + r));
        put<quint16>(payload, 24, quint16(r + 1));           // shock
        // The word is stored unsigned and shown signed: 65535 appears as -1 and 65534 as -2.
        put<quint16>(payload, 26, quint16(65535 - r));       // shot: -1 - r as a signed word
        // The low byte changes with the record and the high byte is fixed, so a swap of the two
        // bytes in the report would show.
        put<quint16>(payload, 28, quint16(0x3C00 | (0xA0 + r)));   // USW
        put<quint16>(payload, 30, quint16(1234 + r));        // supply word, kind 0: 12.34 V + r/100
        put<quint16>(payload, 32, subFrames[r % 7]);
        records << payload;
    }
    QTemporaryDir dir;
    const QString bin = writeSession(dir.path(), "clb", 0, records, {}, 117);
    PParam p;
    QVERIFY(p.loadPrm(dir.filePath("clb.prm"), false));
    p.image.Params.SFA = 0.5f;   // accelerometer thermo words: 0.5 degrees per count, +10 degrees
    p.image.Params.BiasA = 10.0f;
    // The changed image is saved over the session's own file, because the conversion reads the
    // parameters from there. With 0.5 degrees per count and 10 added, 256, 512 and 1024 counts
    // become 138, 266 and 522.
    QVERIFY(p.savePrm(dir.filePath("clb.prm")));
    PConverter c;
    QVERIFY(c.convertBinToClbReport(bin));
    const QStringList lines = linesAfterHeader(textLines(dir.filePath("clb.txt")), "Heading");
    QCOMPARE(lines.size(), 9);
    for (int r = 0; r < 9; ++r) {
        const QString line = lines.at(r);
        QCOMPARE(line.size(), 16 * 15 + 22);
        QCOMPARE(line.left(45), right(QString::number(10 + r) + ".00") + right(QString::asprintf("%.2f", -(200 + r) / 100.0))
                                    + right(QString::asprintf("%.2f", (300 + 7 * r) / 100.0)));
        QCOMPARE(line.mid(180, 30), right(QString::number(r + 1)) + right(QString::number(-1 - r)));
        // The mean is (138 + 266 + 522) / 3 = 308.67, shown with one decimal. It is the same in
        // each line, because no line waits for sub-frames that come later in the file.
        QCOMPARE(line.mid(210, 15), right(QStringLiteral("308.7")));
        QCOMPARE(line.mid(225, 15), right(QString::asprintf("%.3f", (1234 + r) / 100.0)));
        // The low byte is printed first, then the high byte 0x3C as 00111100. In the first line
        // the low byte is 0xA0, printed as 10100000.
        QCOMPARE(line.right(22), QStringLiteral("     ") + QString::number(0xA0 + r, 2).rightJustified(8, QLatin1Char('0'))
                                     + QStringLiteral(" 00111100"));
    }
}

// A sensors session (format 11) whose every field holds a value of its own: each column of the
// report shows its own field, from the record's bytes through the decoder.
void ConverterTest::sensorsSessionShowsEachFieldInItsColumn()
{
    QByteArray payload(84, '\0');
    put<quint16>(payload, 0, 12345);            // heading 123.45
    put<qint16>(payload, 2, -1234);             // pitch -12.34
    put<qint16>(payload, 4, 2345);              // roll 23.45
    // The nine words run from -1000 to -1088 in steps of 11, so two columns that changed places
    // would be noticed.
    for (int w = 0; w < 9; ++w)
        put<qint16>(payload, 6 + 2 * w, qint16(-1000 - 11 * w));   // gyro, acc, mag counts
    put<quint16>(payload, 24, 401);             // shock
    put<quint16>(payload, 26, 402);             // shot
    put<quint16>(payload, 28, 0x5AC3);          // USW: low 0xC3, high 0x5A
    put<quint16>(payload, 30, 1187);            // supply word, kind 0: 11.87 V
    // The three low bits give the index, 0x7FF1 & 7 = 1. This report prints the word whole as a
    // signed number, 32753.
    put<quint16>(payload, 32, 0x7FF1);          // sub-frame word, index 1
    put<qint32>(payload, 34, 557512345);        // GNSS latitude 55.7512345
    put<qint32>(payload, 38, 376123456);        // longitude 37.6123456
    put<qint32>(payload, 42, 15678);            // height 156.78
    put<quint16>(payload, 46, 1111);            // RMS 1.111, 2.222, 3.333
    put<quint16>(payload, 48, 2222);
    put<quint16>(payload, 50, 3333);
    put<qint32>(payload, 52, 1234);             // horizontal speed 12.34
    put<quint16>(payload, 56, 35999);           // track 359.99
    put<qint32>(payload, 58, -567);             // vertical speed -5.67
    put<quint32>(payload, 62, 123456789);       // ms of the GNSS solution
    const quint8 status[10] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}; // TS .. GPS_GLO
    for (int b = 0; b < 10; ++b)
        payload[66 + b] = char(status[b]);
    // The two latencies share one word: the low byte 0x15 is 21 and the high byte 0x2A is 42.
    put<quint16>(payload, 76, 0x2A15);          // latency: 21 (position), 42 (velocity)
    put<quint16>(payload, 78, 30001);           // UP
    put<quint16>(payload, 80, 30002);           // UT
    payload[82] = 7;                            // New_GPS

    QTemporaryDir dir;
    PConverter c;
    QVERIFY(c.convertBinToTxt(writeSession(dir.path(), "nav", 11, {payload}, {}, 222)));
    const QStringList lines = linesAfterHeader(textLines(dir.filePath("nav.txt")), "Heading");
    QCOMPARE(lines.size(), 1);
    // The expected line is put together column by column in the order of the report and compared
    // whole, so a wrong width fails as well as a wrong value. The columns are 15 characters wide,
    // except the status field and the two latencies of 19.
    QString expected = right("123.45") + right("-12.34") + right("23.45");
    for (int w = 0; w < 9; ++w)
        expected += right(QString::number(-1000 - 11 * w));
    expected += right("401") + right("402") + right(QString::number(qint16(0x7FF1))) + right("11.870")
                + QStringLiteral("     11000011 01011010");
    // The height is printed with seven decimals like latitude and longitude, although the record
    // holds it in hundredths.
    expected += right("55.7512345") + right("37.6123456") + right("156.7800000") + right("1.111") + right("2.222")
                + right("3.333") + right("12.34") + right("359.99") + right("-5.67") + right("123456789");
    for (quint8 b : status)
        expected += right(QString::number(b));
    expected += right("21", 19) + right("42", 19) + right("30001") + right("30002") + right("7");
    QCOMPARE(lines.first(), expected);
}

// This main creates an application object without a graphical interface, so the tests need no
// display. It still handles events, which the signals queued from the worker's thread depend on.
QTEST_GUILESS_MAIN(ConverterTest)
void ConverterTest::conversionsOverEarlierFilesKeepWhatTheyWere_data()
{
    // Both enumerations are stored as plain int and cast back in the test, so the cases need no
    // declaration as a column type.
    QTest::addColumn<int>("op");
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
    const QList<std::pair<const char *, Op>> ops{
        {"text report", Op::BinToTxt}, {"raw inertial data", Op::BinToImu}, {"log to a recording", Op::LogToBin}};
    // Each conversion meets each case, 3 * 9 = 27 rows, named for example "text report, mode 600".
    for (const auto &[opTitle, op] : ops) {
        for (const auto &[title, kind] : cases)
            QTest::addRow("%s, %s", opTitle, title) << int(op) << int(kind);
    }
}

// A conversion run by an ordinary user over each earlier file users have: its files hold what the
// same conversion writes in a fresh folder, and keep the earlier files' mode, owner, group and
// links; nothing else is left in the folder (a log's recording: its ".bin" and its ".prm").
void ConverterTest::conversionsOverEarlierFilesKeepWhatTheyWere()
{
    QFETCH(int, op);
    QFETCH(int, kind);
    earlierfiles::Folder folder{earlierfiles::Case(kind)};
    // Some cases may not be possible where the test runs; the folder then says why and the row is
    // skipped, not failed.
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const Op conversion = Op(op);
    // The inputs: a session (".bin" and ".prm"), or a log with the image of its device.
    const QString longest = QStringLiteral("Converted.bin");
    // The stem is taken from the name the folder proposes. completeBaseName() removes just the
    // last suffix, so other dots in the name stay.
    const QString stem = QFileInfo(folder.name(QStringLiteral("s"), QStringLiteral("bin"), longest)).completeBaseName();
    QByteArray log = sim::begsetPackage(100);
    for (int i = 0; i < 20; ++i)
        log += sim::formatSample(12, i);
    QStringList outputs;
    if (conversion == Op::BinToTxt)
        outputs = {stem + QStringLiteral(".txt")};
    else if (conversion == Op::BinToImu)
        outputs = {stem + QStringLiteral(".imu")};
    else
        outputs = {stem + QStringLiteral("_Converted.bin"), stem + QStringLiteral("_Converted.prm")};
    // Called twice with different folders, it writes the same input both times, so the reference
    // and the tested conversion start from equal bytes. For a log the parameters are named
    // "s.prm", because run() looks for them under that name.
    const auto makeInputs = [&](const QString &dir) {
        if (conversion == Op::LogToBin)
            return writePrm(dir + QStringLiteral("/s.prm"), 12, 117) && writeFile(dir + QLatin1Char('/') + stem + ".log", log);
        return !writeSession(dir, stem, 12, samples(12, 30), {}, 117).isEmpty();
    };
    const QString input = QStringLiteral("/") + stem + QLatin1String(conversion == Op::LogToBin ? ".log" : ".bin");

    // What the conversion writes where no earlier file is.
    QTemporaryDir fresh;
    QVERIFY(makeInputs(fresh.path()));
    {
        PConverter c;
        QVERIFY(run(c, conversion, fresh.path() + input));
    }
    QMap<QString, QByteArray> expected;
    for (const QString &name : std::as_const(outputs)) {
        // The key is the path in the tested folder, the value the bytes written in the fresh one,
        // so the later check compares across the two folders.
        expected.insert(folder.path() + QLatin1Char('/') + name, readFile(fresh.path() + QLatin1Char('/') + name));
        // The map is sorted by key, and ".bin" is added before ".prm", so last() is the entry just
        // inserted. An empty reference would let a conversion that writes nothing pass.
        QVERIFY(!expected.last().isEmpty());
    }

    QTemporaryDir made;
    QVERIFY(makeInputs(made.path()));
    // The inputs are made in a plain folder and then handed over one by one, so that the tested
    // folder decides how they are placed there.
    for (const QString &name : QDir(made.path()).entryList(QDir::Files))
        QVERIFY(folder.placeInput(folder.path() + QLatin1Char('/') + name, readFile(made.path() + QLatin1Char('/') + name)));
    // The earlier files are put at each output path before the conversion starts, so each output
    // meets an existing file.
    QVERIFY(folder.place(expected.keys()));
    QString said;
    // The worker is created inside the function that is run as the other user. Its failures are
    // passed out as text, so that a failing row can say which write went wrong.
    const bool converted = folder.runAsUser(
        [&](QString *text) {
            PConverter c;
            const bool ok = run(c, conversion, folder.path() + input);
            for (const FileWriteFailure &failure : c.writeFailures())
                *text += failure.text();
            return ok;
        },
        &said);
    QVERIFY2(converted, qPrintable(said));
    // An empty answer means that contents, attributes and the list of files are as expected;
    // otherwise the text describes the difference.
    const QString wrong = folder.check(expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

#include "tst_converter.moc"
