// The package frame: checksum, the packages the program builds, the acknowledgement rule and
// the command table. Expected bytes come from hand-written fixtures and the simulated device's
// own packer.

#include "kernel/link/protocol.h"
#include "tests/support/simpacker.h"

#include <QSet>
#include <QTest>

// Runs the functions that build and check packages and compares their bytes with fixtures or a
// separate packer, so a mistake shared by builder and checker still shows. The rows fix the
// layout: two sync bytes, type, code, a 16-bit length, the payload and a 16-bit sum, both numbers
// low byte first. The length counts the whole package less its sync bytes, and the sum covers what
// lies between the sync bytes and itself. Qt Test calls a slot ending in _data first, then its
// partner once per row; the tests share no state.
class TestLinkProtocol : public QObject
{
    Q_OBJECT

private slots:
    void commandPackageBytes_data();
    void commandPackageBytes();
    void textPackageCarriesNoTerminator_data();
    void textPackageCarriesNoTerminator();
    void overlongTextGivesNoPackage();
    void parameterPackageSumKeepsLow16Bits();
    void fixedSizePackagesRefuseOtherSizes();
    void builtPackagesMatchTheDevicePacker_data();
    void builtPackagesMatchTheDevicePacker();
    void sumAndFrameChecks_data();
    void sumAndFrameChecks();
    void acknowledgementAcceptedWhateverItsEcho_data();
    void acknowledgementAcceptedWhateverItsEcho();
    void commandTableRows_data();
    void commandTableRows();
    void commandTableHasEachCodeOnce();
};

// The one payload byte is the command, so the length is 7 and the sum is 7 plus the command: 0x0B
// gives 0x0012, stored as 12 00, and 0xFF gives 0x0106, stored as 06 01. The last row fails if the
// sum is kept in a single byte.
void TestLinkProtocol::commandPackageBytes_data()
{
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("read parameters 0x0B") << quint8(0x0B) << sim::hex(sim::fixtures::ReadParams);
    QTest::newRow("stop 0xFE") << quint8(0xFE) << sim::hex(sim::fixtures::Stop);
    QTest::newRow("0x00") << quint8(0x00) << sim::hex("AA 55 00 00 07 00 00 07 00");
    QTest::newRow("0xFF carries into the high byte") << quint8(0xFF) << sim::hex("AA 55 00 00 07 00 FF 06 01");
}

void TestLinkProtocol::commandPackageBytes()
{
    QFETCH(quint8, command);
    QFETCH(QByteArray, expected);
    QCOMPARE(makeCommandPackage(command), expected);
    QCOMPARE(makeCommandPackage(command).size(), PProtocol::CommandPackageSize);
}

void TestLinkProtocol::textPackageCarriesNoTerminator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QString() << sim::hex("AA 55 00 00 06 00 06 00");
    QTest::newRow("7 characters, length 0x0D")
        << QStringLiteral("OEM7720") << sim::pack(0, 0, QByteArrayLiteral("OEM7720"));
    QTest::newRow("model command") << QStringLiteral("model OEM615")
                                   << sim::pack(0, 0, QByteArrayLiteral("model OEM615"));
    // In UTF-8 this character would take two bytes, and the length could no longer be worked out
    // from the number of characters.
    QTest::newRow("Latin-1 stays one byte") << QStringLiteral("\u00e9") << sim::pack(0, 0, QByteArray(1, char(0xE9)));
    QTest::newRow("outside Latin-1 becomes ?") << QStringLiteral("\u0416") << sim::pack(0, 0, QByteArrayLiteral("?"));
}

void TestLinkProtocol::textPackageCarriesNoTerminator()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const QByteArray package = makeTextPackage(text);
    QCOMPARE(package, expected);
    // Eight bytes of frame and one byte per character: a terminating zero would make both this
    // size and the length field one too large. "OEM7720" gives 15 bytes and a length of 13.
    QCOMPARE(package.size(), text.size() + 8);
    QCOMPARE(quint8(package[4]) | quint8(package[5]) << 8, int(text.size()) + 6);
}

void TestLinkProtocol::overlongTextGivesNoPackage()
{
    // The length field holds the payload size plus 6, so 65535 leaves room for 65529 payload
    // bytes.
    QCOMPARE(makeTextPackage(QString(PProtocol::MaxPayloadSize, QLatin1Char('x'))).size(),
             PProtocol::MaxPackageSize);
    // One more character would wrap the 16-bit length field.
    QVERIFY(makeTextPackage(QString(PProtocol::MaxPayloadSize + 1, QLatin1Char('x'))).isEmpty());
}

// Uses the largest byte throughout to drive the sum far past 16 bits. The header adds 15 and the
// memory 2048 * 255 = 522240; of the total 0x7F80F only 0xF80F is stored. The length 06 08 is
// 0x0806, or 2048 + 6.
void TestLinkProtocol::parameterPackageSumKeepsLow16Bits()
{
    const QByteArray memory(PProtocol::ParamMemorySize, char(0xFF));
    const QByteArray package = makeParamPackage(memory);
    QCOMPARE(package.size(), PProtocol::ParamPackageSize);
    QCOMPARE(package.left(6), sim::hex("AA 55 01 00 06 08"));
    const quint32 fullSum = 0x01 + 0x00 + 0x06 + 0x08 + 2048u * 0xFF;
    QVERIFY(fullSum > 0xFFFF);
    QCOMPARE(storedSum(package), quint16(fullSum));
    QCOMPARE(package, sim::pack(1, 0, memory));
    QVERIFY(hasValidSum(package));
}

// Both parameter builders take exactly one payload size, 2048 or 60 bytes, and answer anything
// else with an empty array, so a caller has to check for empty before sending. The block's length
// byte 0x42 is 60 + 6.
void TestLinkProtocol::fixedSizePackagesRefuseOtherSizes()
{
    QVERIFY(makeParamPackage(QByteArray(2047, 0)).isEmpty());
    QVERIFY(makeParamPackage(QByteArray(2049, 0)).isEmpty());
    QVERIFY(makeParamBlockPackage(QByteArray(59, 0)).isEmpty());
    QCOMPARE(makeParamBlockPackage(QByteArray(60, 0)).size(), PProtocol::ParamBlockPackageSize);
    QCOMPARE(makeParamBlockPackage(QByteArray(60, 0)).left(6), sim::hex("AA 55 01 00 42 00"));
    QVERIFY(makePackage(1, 0, QByteArray(PProtocol::MaxPayloadSize + 1, 0)).isEmpty());
}

// The payload sizes run from nothing to the most the length field can describe, so both ends of
// the general builder are compared with the device's packer.
void TestLinkProtocol::builtPackagesMatchTheDevicePacker_data()
{
    QTest::addColumn<quint8>("type");
    QTest::addColumn<quint8>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty payload") << quint8(1) << quint8(0) << QByteArray();
    QTest::newRow("aiding package") << quint8(1) << quint8(PProtocol::CodeAiding) << sim::noise(37, 3);
    QTest::newRow("parameter block") << quint8(1) << quint8(0) << sim::noise(60, 4);
    QTest::newRow("largest") << quint8(1) << quint8(0x80) << sim::noise(PProtocol::MaxPayloadSize, 5);
}

void TestLinkProtocol::builtPackagesMatchTheDevicePacker()
{
    QFETCH(quint8, type);
    QFETCH(quint8, code);
    QFETCH(QByteArray, payload);
    const QByteArray package = makePackage(type, code, payload);
    QCOMPARE(package, sim::pack(type, code, payload));
    QVERIFY(isWholePackage(package));
}

// Keeps the two checks apart: hasValidSum looks at the sum alone, while isWholePackage also wants
// the right sync bytes and a length that matches the size. Rows where the first holds and the
// second does not show which of them caught the fault.
void TestLinkProtocol::sumAndFrameChecks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("sumOk");
    QTest::addColumn<bool>("whole");
    const QByteArray data = sim::hex(sim::fixtures::FullOutputData);
    QTest::newRow("data package fixture") << data << true << true;
    QTest::newRow("wrong sum") << sim::withWrongSum(data) << false << false;
    QByteArray payloadHit = data;
    payloadHit[20] = char(payloadHit[20] + 1);
    QTest::newRow("changed payload byte") << payloadHit << false << false;
    QByteArray lengthOff = data;
    lengthOff[4] = char(lengthOff[4] + 1);
    // Adding one to a summed byte raises the sum by one, so its low byte, at index 40 of this
    // 42-byte fixture, goes up as well. Another fixture size would need another index.
    lengthOff[40] = char(lengthOff[40] + 1); // sum fixed up, length field now wrong
    QTest::newRow("length field disagrees with size") << lengthOff << true << false;
    QByteArray badSync = data;
    // The sync bytes are outside the sum, which is why it still holds here.
    badSync[1] = 0x56;
    QTest::newRow("bad second sync byte") << badSync << true << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("7 bytes") << sim::hex("AA 55 01 00 05 00 06") << false << false;
}

void TestLinkProtocol::sumAndFrameChecks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, sumOk);
    QFETCH(bool, whole);
    QCOMPARE(hasValidSum(bytes), sumOk);
    QCOMPARE(isWholePackage(bytes), whole);
    // Shorter input has no room for a sum to be written. For the rest, a freshly set sum must pass
    // the check, and the computed value must not depend on the sum bytes already there, since
    // `bytes` may still carry a wrong one.
    if (bytes.size() >= PProtocol::Overhead) {
        QByteArray fixed = bytes;
        setPackageSum(fixed);
        QVERIFY(hasValidSum(fixed));
        QCOMPARE(packageSum(fixed), sim::sum16(bytes));
    }
}

// An acknowledgement is recognised by its size of exactly 10 bytes, 8 of frame and 2 of echo, and
// by its own valid sum. The echo is the sum of the command being answered, 0x0B + 7 = 0x0012 for
// the first row, but neither it nor the code byte decides acceptance.
void TestLinkProtocol::acknowledgementAcceptedWhateverItsEcho_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("fixture, echo of 0x0B") << sim::hex(sim::fixtures::AckReadParams) << true;
    QTest::newRow("echo of another command") << sim::ack(0x0B, 0x1234) << true;
    QTest::newRow("any code byte") << sim::ack(0x99, 0x0012) << true;
    QTest::newRow("wrong own sum") << sim::withWrongSum(sim::ack(0x0B, 0x0012)) << false;
    QTest::newRow("9 bytes") << sim::devicePackage(0, QByteArray(1, 0)) << false;
    QTest::newRow("11 bytes") << sim::devicePackage(0, QByteArray(3, 0)) << false;
}

void TestLinkProtocol::acknowledgementAcceptedWhateverItsEcho()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QCOMPARE(isAcknowledgement(bytes), accepted);
}

void TestLinkProtocol::commandTableRows_data()
{
    QTest::addColumn<quint8>("code");
    QTest::addColumn<int>("reply");
    QTest::addColumn<int>("replySize");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("sentWith");
    // 2056 bytes at ten bits each take about 4.3 s at 4800 baud and 0.18 s at 115200, so no single
    // number of milliseconds suits the two commands that move the whole parameter memory.
    QTest::newRow("0x0B read parameters") << quint8(0x0B) << int(PReplyKind::Package) << 2056 << ReplyTimeoutByBaud << 0;
    QTest::newRow("0x0E load parameters") << quint8(0x0E) << int(PReplyKind::Ack) << 10 << ReplyTimeoutByBaud << 2056;
    QTest::newRow("0x40 load block") << quint8(0x40) << int(PReplyKind::Ack) << 10 << 1000 << 68;
    QTest::newRow("0x41 read block") << quint8(0x41) << int(PReplyKind::Package) << 68 << 1000 << 0;
    QTest::newRow("0x12 device information") << quint8(0x12) << int(PReplyKind::Package) << 174 << 1000 << 0;
    QTest::newRow("0x1A built-in test") << quint8(0x1A) << int(PReplyKind::Package) << 12 << 3000 << 0;
    QTest::newRow("0x1F firmware") << quint8(0x1F) << int(PReplyKind::Package) << 58 << 1000 << 0;
    QTest::newRow("0xFE stop, no reply") << quint8(0xFE) << int(PReplyKind::None) << 0 << 0 << 0;
    QTest::newRow("0xC2 change baud") << quint8(0xC2) << int(PReplyKind::Ack) << 10 << 3000 << 0;
    QTest::newRow("0xC3 check baud") << quint8(0xC3) << int(PReplyKind::Ack) << 10 << 300 << 0;
    // The reply size is 0 here although a reply comes, just as it is for the stop command that
    // gets none. Read the reply kind before the size.
    QTest::newRow("0xA0 model list") << quint8(0xA0) << int(PReplyKind::TextPackage) << 0 << 3000 << 0;
    QTest::newRow("0xA1 choose model") << quint8(0xA1) << int(PReplyKind::Ack) << 10 << 1000 << -1;
}

void TestLinkProtocol::commandTableRows()
{
    QFETCH(quint8, code);
    QFETCH(int, reply);
    QFETCH(int, replySize);
    QFETCH(int, timeout);
    QFETCH(int, sentWith);
    const PCommandInfo* info = commandInfo(code);
    // A code that is not in the table gives a null pointer, so this has to come before the fields
    // are read.
    QVERIFY(info);
    QCOMPARE(int(info->reply), reply);
    QCOMPARE(info->replySize, replySize);
    QCOMPARE(info->timeoutMs, timeout);
    QCOMPARE(info->sentWithSize, sentWith);
}

// Walks the whole table, including the codes that have no row in commandTableRows_data, so a
// second entry for a code cannot hide behind the first one found.
void TestLinkProtocol::commandTableHasEachCodeOnce()
{
    QSet<quint8> codes;
    for (const PCommandInfo& info : commandTable()) {
        QVERIFY2(!codes.contains(info.code), qPrintable(QString::number(info.code, 16)));
        codes.insert(info.code);
        // A timeout of 0 means that no reply is expected, and only that. ReplyTimeoutByBaud
        // therefore has to be a value other than 0.
        QCOMPARE(info.reply == PReplyKind::None, info.timeoutMs == 0);
    }
    // Adding or removing a command means changing this number too.
    QCOMPARE(codes.size(), 23);
    QVERIFY(!commandInfo(0x80)); // format start commands live in the format table
}

QTEST_GUILESS_MAIN(TestLinkProtocol)
#include "tst_link_protocol.moc"
