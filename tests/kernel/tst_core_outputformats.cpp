// The output data format table and the checks of packages and sentences.

#include "kernel/poutputformats.h"
#include "tests/support/simpacker.h"

#include <QTest>

// Qt Test suite that pins the table of output formats and the functions that accept or reject
// received data. The first half looks formats up by numeric code or walks the whole table,
// comparing start commands, lengths, texts and codec slots with literal numbers, so a changed
// table entry shows up as a failed comparison. The second half feeds built or deliberately damaged
// byte arrays to the package, sum, frame and sentence checks and compares the yes or no answer.
// The test functions share no state and can run in any order or alone.
class TestOutputFormats : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by name: the "_data" slot runs first, then the test slot
    // runs once for each row. Renaming one of a pair without the other leaves the test without its
    // rows.
    void startCommandsByCode_data();
    void startCommandsByCode();
    void statusWordFormatsFollowTheBitMask();
    void thirtyCodesNameAFormat();
    void kindsAndPackageShapes_data();
    void kindsAndPackageShapes();
    void highResolutionSentencesAreTwoLonger();
    void textsOfTheFormats();
    void codesAboveTheTableBehaveAsNoFormat();
    void everyFormatHasItsSlots();

    void binaryPackageCheck_data();
    void binaryPackageCheck();
    void nmeaSum_data();
    void nmeaSum();
    void sentenceFrame_data();
    void sentenceFrame();
    void sentenceCheck_data();
    void sentenceCheck();
};

void TestOutputFormats::startCommandsByCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("start");
    // Each pair is a code and its expected start command. Codes that name no format, such as 1 or
    // 22, expect 0x80, the same as code 0. The last three rows, 39, 200 and 255, lie above the
    // highest format code and expect 0x80 too.
    const int table[][2] = {{0, 0x80},  {1, 0x80},  {2, 0x82},  {3, 0x83},  {4, 0x80},  {5, 0x80},
                            {6, 0x90},  {7, 0x80},  {8, 0x80},  {9, 0x80},  {10, 0x80}, {11, 0x50},
                            {12, 0x51}, {13, 0x52}, {14, 0x53}, {15, 0x31}, {16, 0x32}, {17, 0x33},
                            {18, 0x34}, {19, 0x35}, {20, 0x54}, {21, 0x55}, {22, 0x80}, {23, 0x80},
                            {24, 0x56}, {25, 0x36}, {26, 0x8C}, {27, 0x8D}, {28, 0x8E}, {29, 0x57},
                            {30, 0x58}, {31, 0x59}, {32, 0x60}, {33, 0x42}, {34, 0x43}, {35, 0x8F},
                            {36, 0x61}, {37, 0x64}, {38, 0x37}, {39, 0x80}, {200, 0x80}, {255, 0x80}};
    // The code becomes the row name, so a failure names the code and a single row can be run by
    // it.
    for (const auto &row : table)
        QTest::addRow("%d", row[0]) << row[0] << row[1];
}

void TestOutputFormats::startCommandsByCode()
{
    QFETCH(int, code);
    QFETCH(int, start);
    // The start command can be had from the function or from the table entry; both must give the
    // same value for a code.
    QCOMPARE(int(startCommandOf(code)), start);
    QCOMPARE(int(outputFormat(code).startCommand), start);
}

void TestOutputFormats::statusWordFormatsFollowTheBitMask()
{
    for (int code = 0; code < 256; ++code) {
        // The mask has bits 0, 11, 12, 15 and 26 set, so exactly those five codes carry a status
        // word. For code 12, 0x4009801 >> 12 is 0x4009, whose lowest bit is 1. The test against 26
        // comes first because shifting a 32-bit value by 32 or more is undefined, and the loop
        // runs to 255.
        const bool expected = code <= 26 && ((0x4009801u >> code) & 1u);
        // The message carries the code, since a failure inside the loop would otherwise not tell
        // which one broke.
        QVERIFY2(isStatusWordFormat(code) == expected, qPrintable(QString::number(code)));
    }
    QVERIFY(isStatusWordFormat(FullOutput) && isStatusWordFormat(TALVOSensors) && isStatusWordFormat(TALVOFull)
            && isStatusWordFormat(QuilletFull) && isStatusWordFormat(IMU_ADC));
}

void TestOutputFormats::thirtyCodesNameAFormat()
{
    // Codes 0 to 38 are 39 values; taking away the nine listed below leaves the 30 expected here.
    // A new format changes both this count and that list.
    const QList<quint8> codes = formatCodes();
    QCOMPARE(codes.size(), 30);
    for (quint8 none : {1, 4, 5, 7, 8, 9, 10, 22, 23}) {
        QVERIFY(!codes.contains(none));
        QVERIFY(!outputFormat(none).isFormat());
        // A code without a format still has a usable rate length, 42, which is also the package
        // length of code 0. Its record size is 0.
        QCOMPARE(int(outputFormat(none).rateLength), 42);
        QCOMPARE(int(outputFormat(none).binRecordSize), 0);
    }
    for (quint8 code : codes)
        QCOMPARE(int(outputFormat(code).code), int(code));
}

void TestOutputFormats::kindsAndPackageShapes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    // The length is that of the whole binary package. Sentence formats have 0 here, though their
    // record size in "bin" is still set.
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("codeInByte3");
    QTest::addColumn<int>("bin");
    QTest::addColumn<QString>("extension");
    const auto bin = int(PFormatKind::Binary);
    const auto one = int(PFormatKind::Sentence);
    const auto group = int(PFormatKind::SentenceGroup);
    // In the binary rows the record size equals the package length less 8 bytes of framing: 42 - 8
    // = 34 here, 185 - 8 = 177 for code 36.
    QTest::newRow("0: no code byte") << 0 << bin << 42 << false << 34 << QString();
    QTest::newRow("6") << 6 << bin << 24 << false << 16 << QString();
    QTest::newRow("12") << 12 << bin << 102 << true << 94 << QString();
    QTest::newRow("24: as long as 12") << 24 << bin << 102 << true << 94 << QString();
    QTest::newRow("26") << 26 << bin << 38 << true << 30 << QString();
    QTest::newRow("27: as long as 26") << 27 << bin << 38 << true << 30 << QString();
    QTest::newRow("35") << 35 << bin << 40 << true << 32 << QString();
    QTest::newRow("36") << 36 << bin << 185 << true << 177 << QString();
    QTest::newRow("18") << 18 << one << 0 << false << 24 << "nmea";
    QTest::newRow("19") << 19 << one << 0 << false << 9 << "tss1";
    QTest::newRow("28") << 28 << one << 0 << false << 50 << "nmea";
    QTest::newRow("33") << 33 << group << 0 << false << 12 << "tss1_hehdt";
    QTest::newRow("34") << 34 << group << 0 << false << 84 << "seatex";
}

void TestOutputFormats::kindsAndPackageShapes()
{
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(int, length);
    QFETCH(bool, codeInByte3);
    QFETCH(int, bin);
    QFETCH(QString, extension);
    const POutputFormat &f = outputFormat(code);
    QCOMPARE(int(f.kind), kind);
    QCOMPARE(int(f.packageLength), length);
    QCOMPARE(f.dataCodeInByte3, codeInByte3);
    QCOMPARE(int(f.binRecordSize), bin);
    // A binary format has no extension; QString treats null and empty text as equal, so either
    // form matches the QString() in the rows.
    QCOMPARE(QString::fromLatin1(f.rawTextExtension), extension);
    // Sentence rows have length 0, for which length - 8 would be -8, so the payload is compared
    // for binary formats alone.
    if (f.isBinary())
        QCOMPARE(f.payloadSize(), length - 8);
}

void TestOutputFormats::highResolutionSentencesAreTwoLonger()
{
    QList<int> withVariant;
    for (const POutputFormat &f : outputFormats()) {
        if (f.hasHighResolutionVariant()) {
            withVariant.append(f.code);
            // The sum of a quint16 and 2 is an int, and QCOMPARE wants both sides of one type,
            // hence the cast.
            QCOMPARE(f.sentences[0].lengthHr, quint16(f.sentences[0].length + 2));
            // The rate rule assumes the longer sentence.
            QCOMPARE(f.rateLength, f.sentences[0].lengthHr);
        }
    }
    // The list is filled in table order, so this pins which formats have a variant and also that
    // they come in ascending order of code.
    QCOMPARE(withVariant, (QList<int>{18, 20, 21}));
    // Format 33 counts both of its sentences, 34 its "$PSXN" sentence alone.
    QCOMPARE(int(outputFormat(TSS1HEHDT).rateLength),
             outputFormat(TSS1HEHDT).sentences[0].length + outputFormat(TSS1HEHDT).sentences[1].length);
    QCOMPARE(QByteArray(outputFormat(SeatexCombined).sentences[5].head), QByteArray("$GPVHW"));
    QCOMPARE(int(outputFormat(SeatexCombined).rateLength), 63);
}

void TestOutputFormats::textsOfTheFormats()
{
    QCOMPARE(outputFormat(FullOutput).view(), QString("Full output data"));
    QCOMPARE(outputFormat(FullOutput).option(), QString());
    // The option text keeps its trailing space while the view text of the same format has none;
    // the two are compared exactly, so trimming the option breaks this line.
    QCOMPARE(outputFormat(TALVO_NMEA).option(), QString("TALVO NMEA "));
    QCOMPARE(outputFormat(TALVO_NMEA).view(), QString("TALVO NMEA"));
    QCOMPARE(outputFormat(TALVOOPVTHSSHR).view(), QString("TALVO OPVTHSSHR output"));
    QCOMPARE(outputFormat(TALVOFull).option(), QString("TALVO ADC Data"));
    QCOMPARE(outputFormat(OrientSensorsOutputC).view(), QString("Orientation + sensors outputs"));
    int options = 0;
    for (const POutputFormat &f : outputFormats()) {
        if (f.isFormat())
            QVERIFY2(!f.view().isEmpty(), f.name);
        if (!f.option().isEmpty())
            ++options;
    }
    QCOMPARE(options, 26);   // every format but 0, 2, 3 and 6
}

void TestOutputFormats::codesAboveTheTableBehaveAsNoFormat()
{
    const POutputFormat &f = outputFormat(39);
    QVERIFY(!f.isFormat());
    QVERIFY(!f.isDecodable());
    QCOMPARE(int(f.startCommand), 0x80);
    QCOMPARE(int(f.rateLength), 42);
    // Compares addresses, not contents: a negative code must lead to the very same entry as 255.
    QCOMPARE(&outputFormat(-1), &outputFormat(255));
}

void TestOutputFormats::everyFormatHasItsSlots()
{
    for (const POutputFormat &f : outputFormats()) {
        if (!f.isFormat())
            continue;
        QVERIFY2(f.isDecodable(), f.name);
        QVERIFY2(bool(f.encoder), f.name);
        // The encoder must write as many bytes as the table states for a record; for a binary
        // format the decoder must likewise take exactly the payload of the package. Changing a
        // length in one place alone fails here.
        QCOMPARE(int(f.encoder.size), int(f.binRecordSize));
        if (f.isBinary())
            QCOMPARE(int(f.decoder.payloadSize), f.payloadSize());
    }
    // The ADC data run is reached through its own function and not by the loop above, so its slots
    // and sizes are checked separately.
    QVERIFY(bool(adcDataRun().decoder));
    QCOMPARE(int(adcDataRun().decoder.payloadSize), PAdcDataRun::PayloadSize);
    QCOMPARE(int(adcDataRun().encoder.size), PAdcDataRun::DatRecordSize);
}

// ---- checks ----------------------------------------------------------------------------------

void TestOutputFormats::binaryPackageCheck_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("accepted");
    const QByteArray fixture = sim::hex(sim::fixtures::FullOutputData);
    QTest::newRow("exact") << fixture << 42 << true;
    // The sum is looked for at n-2, not at the end of the array, so three extra bytes behind a
    // valid package of 42 do no harm.
    QTest::newRow("longer, sum at n-2") << fixture + QByteArray("\x01\x02\x03", 3) << 42 << true;
    QTest::newRow("one short") << fixture.left(41) << 42 << false;
    QTest::newRow("wrong sum") << sim::withWrongSum(fixture) << 42 << false;
    // With n = 24 the two bytes taken as the sum are ordinary bytes from inside the longer
    // package, so they do not match.
    QTest::newRow("sum of another length") << fixture << 24 << false;
    QTest::newRow("empty") << QByteArray() << 42 << false;
    QTest::newRow("length below a frame") << fixture << 7 << false;
    const QByteArray tiny = sim::devicePackage(0x8C, QByteArray());
    // Eight bytes is the smallest package: frame and sum around a payload of 8 - 8 = 0 bytes. The
    // row above, with n = 7, falls just below it.
    QTest::newRow("empty payload") << tiny << 8 << true;
}

void TestOutputFormats::binaryPackageCheck()
{
    QFETCH(QByteArray, package);
    QFETCH(int, n);
    QFETCH(bool, accepted);
    QCOMPARE(checkFormatPackage(package, n), accepted);
}

void TestOutputFormats::nmeaSum_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<bool>("right");
    const QByteArray good = sim::nmea("HEHDT,123.45,T");
    QTest::newRow("right") << good << true;
    QByteArray wrong = good;
    // The sentence ends in two digits, CR and LF, so size - 3 is the last digit of the sum. Here
    // the sum is 1E and becomes 10; a digit that is already 0 would become 1, so the result always
    // differs.
    wrong[wrong.size() - 3] = wrong[wrong.size() - 3] == '0' ? '1' : '0';
    QTest::newRow("wrong digit") << wrong << false;
    QByteArray lower = good;
    // Only the two sum digits are lowered, 1E to 1e. Lowering the whole sentence would change the
    // characters that are summed and so the sum itself.
    lower.replace(lower.size() - 4, 2, lower.mid(lower.size() - 4, 2).toLower());
    QTest::newRow("lower-case digits") << lower << true;
    // Nothing stands between "$" and "*", which would xor to 0 and agree with the stated 00; the
    // line is refused for its shape, not its sum.
    QTest::newRow("five characters") << QByteArray("$*00\n") << false;
    // xor of "AB" is 3; the stated sum "03".
    QTest::newRow("six characters") << QByteArray("$AB*03\r\n") << true;
    // An unreadable sum counts as 0: right exactly when the characters xor to 0.
    QTest::newRow("unreadable, xor 0") << QByteArray("$AA*ZZ\r\n") << true;
    QTest::newRow("unreadable, xor not 0") << QByteArray("$AB*ZZ\r\n") << false;
}

void TestOutputFormats::nmeaSum()
{
    QFETCH(QByteArray, sentence);
    QFETCH(bool, right);
    QCOMPARE(checkNmeaSum(sentence), right);
}

void TestOutputFormats::sentenceFrame_data()
{
    // The row with a zero byte passes its length, 8, to QByteArray; without it the constructor
    // would stop at the zero and the line end would never be in the data.
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("framed");
    QTest::newRow("tss1") << QByteArray(sim::fixtures::Tss1Record) << QByteArray(":") << true;
    QTest::newRow("other head") << QByteArray(sim::fixtures::Tss1Record) << QByteArray("$") << false;
    QTest::newRow("case counts") << QByteArray("$papr,1*00\r\n") << QByteArray("$PAPR") << false;
    QTest::newRow("no CR") << QByteArray(":XX\n") << QByteArray(":") << false;
    // The text ends at its first zero byte: the line end behind it does not count.
    QTest::newRow("zero inside") << QByteArray(":XX\0YY\r\n", 8) << QByteArray(":") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray(":") << false;
}

void TestOutputFormats::sentenceFrame()
{
    QFETCH(QByteArray, sentence);
    QFETCH(QByteArray, head);
    QFETCH(bool, framed);
    QCOMPARE(checkSentenceFrame(sentence, head, "\r\n"), framed);
}

void TestOutputFormats::sentenceCheck_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("accepted");
    const QByteArray papr = sim::nmea("PAPR,1,2,3");
    QTest::newRow("right") << papr << QByteArray("$PAPR") << true;
    QTest::newRow("other head") << papr << QByteArray("$PAPS") << false;
    // Replacing 1 by 4 changes the xor by 5 while the stated sum stays, so the head is right and
    // the sum alone causes the refusal.
    QTest::newRow("wrong sum") << sim::nmea("PAPR,1,2,3").replace(",1,", ",4,") << QByteArray("$PAPR") << false;
    // The sentence must be longer than its head plus two characters.
    const QByteArray shortest = sim::nmea("PA");   // "$PA*hh\r\n": 8 characters
    // The head is "$PA*hh", 6 characters, and 6 + 2 = 8 is not less than the sentence's 8. With
    // "$PA" in the next row, 3 + 2 = 5 is, and the same sentence passes.
    QTest::newRow("head + 2 not longer") << shortest << shortest.left(6) << false;
    QTest::newRow("head + 2 longer") << shortest << QByteArray("$PA") << true;
}

void TestOutputFormats::sentenceCheck()
{
    QFETCH(QByteArray, sentence);
    QFETCH(QByteArray, head);
    QFETCH(bool, accepted);
    QCOMPARE(checkSentence(sentence, head), accepted);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestOutputFormats)
#include "tst_core_outputformats.moc"
