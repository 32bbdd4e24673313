// Recognition of a running output stream: sentences by head and length, binary packages by data
// code and by length and sum, the TSS1/"$HEHDT" pair and the Seatex group.

#include "kernel/formatrecognition.h"

#include "tests/support/simpacker.h"

#include <QSignalSpy>
#include <QTest>

using namespace PFormatRecognition;


namespace {

// "$" + head + "," + filler + "*hh\r\n", exactly `total` characters.
QByteArray sentenceOf(const QByteArray& head, int total)
{
    // The sum adds '$', '*', two digits and the line end, 6 characters in all, so a total of 93
    // needs a body of 87. The filler is the digits 0 to 9 over and over. The final cut matters
    // where head and comma are already longer than the body may be.
    QByteArray body = head + ",";
    const int bodyLength = total - 6;
    int i = 0;
    while (body.size() < bodyLength)
        body.append(char('0' + (i++ % 10)));
    return sim::nmea(body.left(bodyLength));
}

// Changes the first checksum digit to one that surely differs, and leaves length, head and line
// end alone, so that a refusal can come from the checksum only. The sentence must contain a '*'.
QByteArray withBrokenChecksum(QByteArray s)
{
    const qsizetype star = s.lastIndexOf('*');
    s[star + 1] = s[star + 1] == '0' ? '1' : '0';
    return s;
}

// The first half of a format 33 pair; hehdt below is the partner that completes it.
const QByteArray tss1 = QByteArray(sim::fixtures::Tss1Record);
const QByteArray hehdt = sim::nmea("HEHDT,123.45,T"); // 20 characters

// Gives the sentence at a position of the group, 0 to 5, in the order in which the checker expects
// them. The position is not checked here.
QByteArray seatex(int position)
{
    static const char* bodies[] = {
        "PSXN,23,1,0.02,0.03,0.04,0.05,0.06,0.07",
        "GPHDT,123.4,T", "GPHDM,120.1,M", "GPVTG,10.0,T,8.0,M,5.0,N,9.3,K",
        "GPVBW,1.0,0.5,A,1.0,0.5,A", "GPVHW,1.0,T,8.0,M,5.0,N,9,K"};
    return sim::nmea(bodies[position]);
}

// A binary package of `length` bytes with the data code in byte 3 and a right sum; `fill`
// chooses the payload bytes.
QByteArray binaryPackage(quint8 code, int length, quint32 fill = 7)
{
    // Framing takes 8 of the bytes, so length must be at least 8: a package of 60 has 52 bytes of
    // noise as payload.
    return sim::devicePackage(code, sim::noise(length - 8, fill));
}

// Sets one byte and then writes the sum again, low byte first, into the last two bytes. Without
// that the package would be refused for its sum before the changed byte could matter. The offset
// must lie before those two bytes, which are overwritten.
QByteArray withByte(QByteArray package, int offset, quint8 value)
{
    package[offset] = char(value);
    const quint16 s = sim::sum16(package);
    package[package.size() - 2] = char(s & 0xFF);
    package[package.size() - 1] = char(s >> 8);
    return package;
}

} // namespace

// Covers the three free functions and the two checkers. A checker has two entries: identify()
// finds the format and reports it by signal, while acceptSentence() collects the sentences of a
// stream whose format is known. The tests keep the two apart, because they differ in what they
// store and whether they start the wait.
class TestRecognition : public QObject
{
    Q_OBJECT

private slots:
    // The spies hand the format back through a QVariant, which needs the type registered before
    // the first spy is made.
    void initTestCase() { qRegisterMetaType<P_OutputDataFormat>("P_OutputDataFormat"); }

    void sentencesAreRecognisedByHeadAndLength_data();
    void sentencesAreRecognisedByHeadAndLength();

    void binaryPackagesAreRecognisedByDataCode_data();
    void binaryPackagesAreRecognisedByDataCode();
    void resolutionByteIsTakenOnlyFromAPackageWithARightSum_data();
    void resolutionByteIsTakenOnlyFromAPackageWithARightSum();
    void startBytesOfOrientationFormatsAreUnknown_data();
    void startBytesOfOrientationFormatsAreUnknown();

    void lengthAndSumPicksTheFirstFittingFormat_data();
    void lengthAndSumPicksTheFirstFittingFormat();

    void tss1WithHeadingPartnerIsFormat33();
    void twoTss1RecordsInARowAreFormat19AtOnce();
    void loneTss1RecordIsFormat19AfterThePartnerWait();
    void failedPartnerStopsTheWait_data();
    void failedPartnerStopsTheWait();
    void otherLengthLeavesTheWaitRunning();
    void tss1IdentificationStoresNothing();

    void tss1PairIsAssembledForStreaming();
    void tss1RecordAfterALostPartnerBeginsTheNextPair();

    void seatexGroupIsRecognisedOnlyComplete();
    void seatexSentenceOutOfOrderRestartsTheGroup();
    void seatexLostSentenceCostsOneGroup();
    void resetKeepsTheStoredSentences();
};

// ---- sentences ------------------------------------------------------------------------------

void TestRecognition::sentencesAreRecognisedByHeadAndLength_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<int>("format");
    // For PAPR and PAPS, two characters more mean high resolution: PAPR with 93 characters gives
    // format 20 and 0, with 95 format 20 and 1. PGAM has one length and says nothing about the
    // resolution.
    QTest::addColumn<int>("hssRes");

    QTest::newRow("PAPR 93: TALVO NMEA") << sentenceOf("PAPR", 93) << true << 20 << 0;
    QTest::newRow("PAPR 95: TALVO NMEA high resolution") << sentenceOf("PAPR", 95) << true << 20 << 1;
    QTest::newRow("PAPS 141: INS sensors") << sentenceOf("PAPS", 141) << true << 21 << 0;
    QTest::newRow("PAPS 143: INS sensors high resolution") << sentenceOf("PAPS", 143) << true << 21 << 1;
    QTest::newRow("PAPR 58: Quillet NMEA") << sentenceOf("PAPR", 58) << true << 18 << 0;
    QTest::newRow("PAPR 60: Quillet NMEA high resolution") << sentenceOf("PAPR", 60) << true << 18 << 1;
    QTest::newRow("PGAM 115: IMU NMEA") << sentenceOf("PGAM", 115) << true << 28 << HssResUnchanged;

    // From here on each row must be refused. The near misses spoil one thing at a time: the
    // checksum, the length, the head for that length, or the line end.
    QTest::newRow("PAPR 93 with a wrong checksum") << withBrokenChecksum(sentenceOf("PAPR", 93)) << false << -1 << HssResUnchanged;
    QTest::newRow("PAPR of no known length") << sentenceOf("PAPR", 94) << false << -1 << HssResUnchanged;
    QTest::newRow("PAPS of the PAPR length") << sentenceOf("PAPS", 93) << false << -1 << HssResUnchanged;
    QTest::newRow("PGAM 114") << sentenceOf("PGAM", 114) << false << -1 << HssResUnchanged;
    // Replacing the last two characters keeps the length at 95 and the checksum right, so the
    // missing line end is the one thing wrong.
    QTest::newRow("PAPR without line end") << sentenceOf("PAPR", 95).chopped(2) + "xx" << false << -1 << HssResUnchanged;
    QTest::newRow("heading sentence alone") << hehdt << false << -1 << HssResUnchanged;
    QTest::newRow("binary package") << binaryPackage(0x50, 92) << false << -1 << HssResUnchanged;
    QTest::newRow("empty") << QByteArray() << false << -1 << HssResUnchanged;
}

void TestRecognition::sentencesAreRecognisedByHeadAndLength()
{
    QFETCH(QByteArray, package);
    QFETCH(bool, recognised);
    QFETCH(int, format);
    QFETCH(int, hssRes);

    // Fresh checkers for each row, since they remember sentences and a row must not depend on the
    // one before it.
    PTSS1AndHEHDTDataChecker tss1Checker;
    PSeatexCombinedDataChecker seatexChecker;
    P_OutputDataFormat found = P_OutputDataFormat(99);
    // A value that means nothing here: it shows that the resolution is written on a refusal too,
    // as HssResUnchanged. The format is compared only after a success.
    int hss = 42;
    QCOMPARE(identifyTextFormat(package, tss1Checker, seatexChecker, found, hss), recognised);
    QCOMPARE(hss, hssRes);
    if (recognised)
        QCOMPARE(int(found), format);
}

// ---- binary packages ------------------------------------------------------------------------

void TestRecognition::binaryPackagesAreRecognisedByDataCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("format");

    // The fields are in the order code, format, length, but the test's columns are code, length,
    // format; the loop below swaps them. Formats 12 and 24 share the length 102, and 26 and 27
    // share 38, so for these the code alone decides.
    const struct { int code, format, length; } rows[] = {
        {0x31, 15, 60}, {0x32, 16, 62}, {0x33, 17, 42}, {0x36, 25, 64}, {0x37, 38, 80},
        {0x50, 11, 92}, {0x51, 12, 102}, {0x52, 13, 100}, {0x53, 14, 50}, {0x56, 24, 102},
        {0x57, 29, 109}, {0x58, 30, 137}, {0x59, 31, 111}, {0x60, 32, 153}, {0x61, 36, 185},
        {0x64, 37, 159}, {0x8C, 26, 38}, {0x8D, 27, 38}, {0x8F, 35, 40},
    };
    for (const auto& r : rows)
        QTest::addRow("code %02X: format %d", r.code, r.format) << r.code << r.length << r.format;
}

// The function gives two answers: whether the code is known, and whether the package is taken. A
// known code with a wrong sum or a missing byte yields the format through found while the result
// is false.
void TestRecognition::binaryPackagesAreRecognisedByDataCode()
{
    QFETCH(int, code);
    QFETCH(int, length);
    QFETCH(int, format);

    const QByteArray package = binaryPackage(quint8(code), length);
    P_OutputDataFormat found = P_OutputDataFormat(99);
    bool known = false;
    int hss = 0;
    QVERIFY(identifyBinaryPackage(package, found, known, hss));
    QVERIFY(known);
    QCOMPARE(int(found), format);

    // Bytes beyond the format's length are not looked at.
    QVERIFY(identifyBinaryPackage(package + "junk", found, known, hss));

    // Wrong sum or too short: the code is still known, the package is not taken.
    found = P_OutputDataFormat(99);
    // found was set back to 99 just before, so the format compared below must come from this
    // refused call and not from the successful ones.
    QVERIFY(!identifyBinaryPackage(sim::withWrongSum(package), found, known, hss));
    QVERIFY(known);
    QCOMPARE(int(found), format);
    QVERIFY(!identifyBinaryPackage(package.left(length - 1), found, known, hss));
    QVERIFY(known);
    // After the successful calls the resolution is not compared, since the payload is noise and
    // some formats read it from there. After a refusal it must be HssResUnchanged for all of them.
    QCOMPARE(hss, HssResUnchanged);
}

void TestRecognition::resolutionByteIsTakenOnlyFromAPackageWithARightSum_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("offset");

    // Offsets count from the first byte of the package, header included, and differ between
    // formats. An offset wrong by one would read a neighbouring payload byte.
    QTest::newRow("Quillet full, byte 32") << 0x31 << 60 << 32;
    QTest::newRow("Quillet calibrated, byte 32") << 0x32 << 62 << 32;
    QTest::newRow("Quillet quaternion, byte 34") << 0x36 << 64 << 34;
    QTest::newRow("Quillet calibrated HR, byte 50") << 0x37 << 80 << 50;
}

void TestRecognition::resolutionByteIsTakenOnlyFromAPackageWithARightSum()
{
    QFETCH(int, code);
    QFETCH(int, length);
    QFETCH(int, offset);

    P_OutputDataFormat found = P_OutputDataFormat(0);
    bool known = false;
    int hss = HssResUnchanged;
    for (quint8 value : {quint8(0), quint8(1)}) {
        // The payload is noise, so the byte must be set to a known value; withByte() also puts the
        // sum right again, without which the package would be refused.
        const QByteArray package = withByte(binaryPackage(quint8(code), length), offset, value);
        QVERIFY(identifyBinaryPackage(package, found, known, hss));
        QCOMPARE(hss, int(value));
        // The same bytes with a wrong sum say nothing about the resolution.
        QVERIFY(!identifyBinaryPackage(sim::withWrongSum(package), found, known, hss));
        QVERIFY(known);
        QCOMPARE(hss, HssResUnchanged);
    }

    // A format without the flag leaves it alone.
    QVERIFY(identifyBinaryPackage(binaryPackage(0x33, 42), found, known, hss));
    QCOMPARE(hss, HssResUnchanged);
}

void TestRecognition::startBytesOfOrientationFormatsAreUnknown_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::newRow("full output 0x80") << 0x80 << 42;
    QTest::newRow("quaternion 0x82") << 0x82 << 42;
    QTest::newRow("orientation and sensors 0x83") << 0x83 << 42;
    QTest::newRow("main data 0x90") << 0x90 << 24;
    QTest::newRow("IMU NMEA start byte 0x8E") << 0x8E << 42;
    QTest::newRow("acknowledgement code 0x0B") << 0x0B << 10;
}

// The presets are chosen to be wrong: known starts true and must be cleared, hss starts at 0 and
// must become HssResUnchanged, while found must keep its 99.
void TestRecognition::startBytesOfOrientationFormatsAreUnknown()
{
    QFETCH(int, code);
    QFETCH(int, length);

    const QByteArray package = binaryPackage(quint8(code), length);
    P_OutputDataFormat found = P_OutputDataFormat(99);
    bool known = true;
    int hss = 0;
    QVERIFY(!identifyBinaryPackage(package, found, known, hss));
    QVERIFY(!known);
    QCOMPARE(int(found), 99);
    // The length rule does not look at the code, so a 42-byte package with one of these codes may
    // still be taken, as format 17. That is allowed; what must not happen is a result of 0, 2, 3
    // or 6.
    QCOMPARE(hss, HssResUnchanged);

    // Not one of them is ever taken for its own format, whatever the length rule finds.
    if (identifyByLengthAndSum(package, found))
        QVERIFY(found != 0 && found != 2 && found != 3 && found != 6);
}

void TestRecognition::lengthAndSumPicksTheFirstFittingFormat_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<int>("format");

    // Most rows carry the code 0x00, which belongs to no format in the code table, so length and
    // sum have to decide alone.
    QTest::newRow("92 bytes: 11") << binaryPackage(0x00, 92) << true << 11;
    // Formats 12 and 24 both have 102 bytes. The first in the search order wins, so without a
    // telling code the answer is 12.
    QTest::newRow("102 bytes of format 24 with another code: 12") << binaryPackage(0x11, 102) << true << 12;
    QTest::newRow("100: 13") << binaryPackage(0x00, 100) << true << 13;
    QTest::newRow("109: 29") << binaryPackage(0x00, 109) << true << 29;
    QTest::newRow("137: 30") << binaryPackage(0x00, 137) << true << 30;
    QTest::newRow("111: 31") << binaryPackage(0x00, 111) << true << 31;
    QTest::newRow("50: 14") << binaryPackage(0x00, 50) << true << 14;
    QTest::newRow("60: 15") << binaryPackage(0x00, 60) << true << 15;
    QTest::newRow("62: 16") << binaryPackage(0x00, 62) << true << 16;
    QTest::newRow("80: 38") << binaryPackage(0x00, 80) << true << 38;
    QTest::newRow("64: 25") << binaryPackage(0x00, 64) << true << 25;
    QTest::newRow("42: 17") << binaryPackage(0x00, 42) << true << 17;
    QTest::newRow("38 bytes of format 27 with another code: 26") << binaryPackage(0x22, 38) << true << 26;
    QTest::newRow("40: 35") << binaryPackage(0x00, 40) << true << 35;
    // Format 32 has this length and is found by its code 0x60, but the search by length leaves it
    // out.
    QTest::newRow("153 bytes are not tried") << binaryPackage(0x00, 153) << false << -1;
    QTest::newRow("wrong sum") << sim::withWrongSum(binaryPackage(0x00, 92)) << false << -1;
    QTest::newRow("short") << binaryPackage(0x00, 30) << false << -1;
    QTest::newRow("empty") << QByteArray() << false << -1;
}

void TestRecognition::lengthAndSumPicksTheFirstFittingFormat()
{
    QFETCH(QByteArray, package);
    QFETCH(bool, recognised);
    QFETCH(int, format);

    P_OutputDataFormat found = P_OutputDataFormat(99);
    QCOMPARE(identifyByLengthAndSum(package, found), recognised);
    if (recognised)
        QCOMPARE(int(found), format);
}

// ---- TSS1 and "$HEHDT" ----------------------------------------------------------------------

void TestRecognition::tss1WithHeadingPartnerIsFormat33()
{
    // The TSS1 record alone decides nothing: it moves the state to 1 and starts the wait. The
    // heading sentence then settles format 33, reports it once by signal and by the return value,
    // and ends the wait.
    PTSS1AndHEHDTDataChecker checker;
    QSignalSpy spy(&checker, &PTSS1AndHEHDTDataChecker::identifyAutoStartODF);
    P_OutputDataFormat format = P_OutputDataFormat(0);
    QVERIFY(!checker.identify(tss1, format));
    QCOMPARE(checker.state(), 1);
    QVERIFY(checker.isWaitingForPartner());
    QVERIFY(checker.identify(hehdt, format));
    QCOMPARE(int(format), 33);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(spy.at(0).at(0).value<P_OutputDataFormat>()), 33);
    QCOMPARE(checker.state(), 0);
    QVERIFY(!checker.isWaitingForPartner());
    // wait() returns false when no signal comes in the time given. Waiting 100 ms past the partner
    // wait shows that its timer was really stopped; otherwise format 19 would follow the 33.
    QVERIFY(!spy.wait(PTSS1AndHEHDTDataChecker::PartnerWaitMs + 100)); // no late 19
}

void TestRecognition::twoTss1RecordsInARowAreFormat19AtOnce()
{
    PTSS1AndHEHDTDataChecker checker;
    QSignalSpy spy(&checker, &PTSS1AndHEHDTDataChecker::identifyAutoStartODF);
    P_OutputDataFormat format = P_OutputDataFormat(0);
    QVERIFY(!checker.identify(tss1, format));
    // A second record where the partner should be shows that there is no heading sentence in the
    // stream. Format 19 is settled without waiting, and the timer must stop, or it would report
    // the format again.
    QVERIFY(checker.identify(tss1, format));
    QCOMPARE(int(format), 19);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!checker.isWaitingForPartner());
}

void TestRecognition::loneTss1RecordIsFormat19AfterThePartnerWait()
{
    PTSS1AndHEHDTDataChecker checker;
    QSignalSpy spy(&checker, &PTSS1AndHEHDTDataChecker::identifyAutoStartODF);
    P_OutputDataFormat format = P_OutputDataFormat(0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!checker.identify(tss1, format));
    // The call itself returned false, so the answer can come only by signal when the timer runs
    // out. spy.wait() runs the event loop that the timer needs.
    QVERIFY(spy.wait(2000));
    // The clock was started before identify(), so it covers the whole wait. The 5 ms allow for a
    // timer that fires a little early.
    QVERIFY(clock.elapsed() >= PTSS1AndHEHDTDataChecker::PartnerWaitMs - 5);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(spy.at(0).at(0).value<P_OutputDataFormat>()), 19);
}

void TestRecognition::failedPartnerStopsTheWait_data()
{
    QTest::addColumn<QByteArray>("partner");
    // Each row has the length of a heading sentence, 20, or of a TSS1 record, 27, but fails the
    // check that belongs to it.
    QTest::newRow("20 characters, wrong checksum") << withBrokenChecksum(hehdt);
    QTest::newRow("20 characters, other head") << sim::nmea("GPHDT,123.45,T");
    QTest::newRow("27 characters without the colon") << QByteArray("XXXAAAA MHHHHQMRRRRSMPPPP\r\n");
}

// A sentence of a partner's length that is no valid partner ends the attempt: the state returns to
// 0 and the timer stops, so this TSS1 record leads to no report of format 19.
void TestRecognition::failedPartnerStopsTheWait()
{
    QFETCH(QByteArray, partner);
    PTSS1AndHEHDTDataChecker checker;
    QSignalSpy spy(&checker, &PTSS1AndHEHDTDataChecker::identifyAutoStartODF);
    P_OutputDataFormat format = P_OutputDataFormat(0);
    QVERIFY(!checker.identify(tss1, format));
    QVERIFY(!checker.identify(partner, format));
    QCOMPARE(checker.state(), 0);
    QVERIFY(!checker.isWaitingForPartner());
    QCOMPARE(spy.count(), 0);
}

// Unlike a failed partner, a sentence of 93 characters resets the state but leaves the timer
// running, and format 19 is still reported when it ends. State and wait are therefore separate,
// and state 0 does not mean that no report will come.
void TestRecognition::otherLengthLeavesTheWaitRunning()
{
    PTSS1AndHEHDTDataChecker checker;
    QSignalSpy spy(&checker, &PTSS1AndHEHDTDataChecker::identifyAutoStartODF);
    P_OutputDataFormat format = P_OutputDataFormat(0);
    QVERIFY(!checker.identify(tss1, format));
    QVERIFY(!checker.identify(sentenceOf("PAPR", 93), format));
    QCOMPARE(checker.state(), 0);
    QVERIFY(checker.isWaitingForPartner());
    QVERIFY(spy.wait(2000));
    QCOMPARE(int(spy.at(0).at(0).value<P_OutputDataFormat>()), 19);
}

void TestRecognition::tss1IdentificationStoresNothing()
{
    PTSS1AndHEHDTDataChecker checker;
    P_OutputDataFormat format = P_OutputDataFormat(0);
    // The results are ignored because only the side effect matters: identify() finds the pair but
    // keeps neither sentence. Keeping them is the work of acceptSentence().
    checker.identify(tss1, format);
    checker.identify(hehdt, format);
    QVERIFY(checker.tss1Record().isEmpty());
    QVERIFY(checker.hehdtSentence().isEmpty());
}

void TestRecognition::tss1PairIsAssembledForStreaming()
{
    PTSS1AndHEHDTDataChecker checker;
    QVERIFY(!checker.acceptSentence(hehdt)); // a partner with no record before it
    QVERIFY(!checker.acceptSentence(tss1));
    // The heading sentence completes the pair, and both halves can then be read from the checker.
    QVERIFY(checker.acceptSentence(hehdt));
    QCOMPARE(checker.tss1Record(), tss1);
    QCOMPARE(checker.hehdtSentence(), hehdt);
    QVERIFY(!checker.isWaitingForPartner()); // streaming never arms the wait

    // A record whose partner fails its check gives no pair.
    QVERIFY(!checker.acceptSentence(tss1));
    // The failed partner gives up the stored first half. The valid heading sentence after it must
    // not be joined to that record, since it belongs to a later sample.
    QVERIFY(!checker.acceptSentence(withBrokenChecksum(hehdt)));
    QVERIFY(!checker.acceptSentence(hehdt));
}

void TestRecognition::tss1RecordAfterALostPartnerBeginsTheNextPair()
{
    // This record has the colon and the 27 characters of a TSS1 record, so it is accepted as one.
    const QByteArray second = ":YYAAAA MHHHHQMRRRRSMPPPP\r\n";
    PTSS1AndHEHDTDataChecker checker;
    QVERIFY(!checker.acceptSentence(tss1));
    QVERIFY(!checker.acceptSentence(second)); // the partner of the first was lost
    QVERIFY(checker.acceptSentence(hehdt));
    // The heading belongs to the record directly before it. Keeping the first record would join
    // values of two different samples.
    QCOMPARE(checker.tss1Record(), second);
}

// ---- Seatex group ---------------------------------------------------------------------------

void TestRecognition::seatexGroupIsRecognisedOnlyComplete()
{
    PSeatexCombinedDataChecker checker;
    QSignalSpy spy(&checker, &PSeatexCombinedDataChecker::identifyAutoStartODF);
    P_OutputDataFormat format = P_OutputDataFormat(0);
    for (int k = 0; k < 5; ++k) {
        QVERIFY(!checker.identify(seatex(k), format));
        // The state counts the sentences matched so far and so names the position expected next.
        QCOMPARE(checker.state(), k + 1);
    }
    QCOMPARE(spy.count(), 0);
    QVERIFY(checker.identify(seatex(5), format));
    QCOMPARE(int(format), 34);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(spy.at(0).at(0).value<P_OutputDataFormat>()), 34);
    // A complete group puts the state back to 0 for the next one but keeps the six sentences, so
    // the caller can read them after identify() has returned true.
    QCOMPARE(checker.state(), 0);
    for (int k = 0; k < 6; ++k)
        QCOMPARE(checker.sentence(k), seatex(k));

    // Through the kernel-side order too.
    PTSS1AndHEHDTDataChecker tss1Checker;
    // The same checker serves again without a reset, because the finished group left it at state
    // 0.
    int hss = 0;
    for (int k = 0; k < 5; ++k)
        QVERIFY(!identifyTextFormat(seatex(k), tss1Checker, checker, format, hss));
    QVERIFY(identifyTextFormat(seatex(5), tss1Checker, checker, format, hss));
    QCOMPARE(int(format), 34);
}

void TestRecognition::seatexSentenceOutOfOrderRestartsTheGroup()
{
    PSeatexCombinedDataChecker checker;
    QVERIFY(!checker.acceptSentence(seatex(0)));
    QVERIFY(!checker.acceptSentence(seatex(1)));
    // Position 2 was expected and position 3 came. The whole group is dropped, and counting starts
    // again at the next first sentence.
    QVERIFY(!checker.acceptSentence(seatex(3))); // "$GPHDM" skipped
    QCOMPARE(checker.state(), 0);
    for (int k = 4; k < 6; ++k)
        QVERIFY(!checker.acceptSentence(seatex(k))); // the rest of that group counts for nothing
    for (int k = 0; k < 5; ++k)
        QVERIFY(!checker.acceptSentence(seatex(k)));
    QVERIFY(checker.acceptSentence(seatex(5)));

    // A sentence with a wrong checksum breaks the group as well.
    QVERIFY(!checker.acceptSentence(seatex(0)));
    // The checksum is tested as well as the head: the right sentence at the right place still
    // breaks the group when its sum is wrong.
    QVERIFY(!checker.acceptSentence(withBrokenChecksum(seatex(1))));
    QCOMPARE(checker.state(), 0);
}

// Here the sentence that breaks the group is itself the first of the next one. It must be counted
// as that and not merely reset the state; otherwise the loss would cost the following group too.
void TestRecognition::seatexLostSentenceCostsOneGroup()
{
    PSeatexCombinedDataChecker checker;
    for (int k = 0; k < 4; ++k)
        QVERIFY(!checker.acceptSentence(seatex(k)));
    // "$GPVBW" and "$GPVHW" lost: the next group follows at once and is taken whole.
    int groups = 0;
    for (int k = 0; k < 6; ++k)
        groups += checker.acceptSentence(seatex(k)) ? 1 : 0;
    QCOMPARE(groups, 1);
}

void TestRecognition::resetKeepsTheStoredSentences()
{
    PSeatexCombinedDataChecker seatexChecker;
    seatexChecker.acceptSentence(seatex(0));
    seatexChecker.acceptSentence(seatex(1));
    seatexChecker.reset();
    QCOMPARE(seatexChecker.state(), 0);
    // reset() clears the progress and leaves the texts. An index past the last position, such as
    // 6, gives an empty text.
    QCOMPARE(seatexChecker.sentence(1), seatex(1));
    QVERIFY(seatexChecker.sentence(6).isEmpty());

    PTSS1AndHEHDTDataChecker tss1Checker;
    tss1Checker.acceptSentence(tss1);
    tss1Checker.reset();
    QCOMPARE(tss1Checker.state(), 0);
    QCOMPARE(tss1Checker.tss1Record(), tss1);
    // The TSS1 record can still be read but no longer counts as a first half, so a stored text
    // does not mean that a pair is open.
    QVERIFY(!tss1Checker.acceptSentence(hehdt)); // the pair was given up
}

// This main creates a QCoreApplication, which the partner timer and spy.wait() need for their
// events, and works without a display.
QTEST_GUILESS_MAIN(TestRecognition)
#include "tst_core_recognition.moc"
