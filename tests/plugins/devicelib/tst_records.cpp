// The plug-ins' record layouts: what the device and the ".prm"/".bin" files rely on.

#include "plugins/devicelib/records.h"
#include "plugins/devicelib/trevantcom.h"

#include <QTest>

#include <cstring>

using namespace devicelib;

// Pins the byte layout of records that are copied whole to and from raw bytes, so a change of
// packing, field order or field size shows up here. Sizes come from a table; the other tests fill
// a record and look at its bytes, or copy a received package into a record and look at its fields.
// The frames built here share one form: a 6-byte header, the payload and a 2-byte sum that covers
// byte 2 up to the last payload byte. Multi-byte values are expected low byte first.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void recordSizes_data();
    void recordSizes();
    void startPayloadFieldsSitAtUnalignedOffsets();
    void begsetFrameSumCoversBytes2To55();
    void extendedFrameCarriesThePayloadFromByte6();
    void shtatDataFrameMatchesTheDevicesPackage();
};

void TestRecords::recordSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("expected");
    QTest::newRow("P_Header") << int(sizeof(P_Header)) << 6;
    QTest::newRow("TCheckSum") << int(sizeof(TCheckSum)) << 2;
    QTest::newRow("TVEMBegsetPayload") << int(sizeof(TVEMBegsetPayload)) << 50;
    QTest::newRow("TBegsetExtraPayload") << int(sizeof(TBegsetExtraPayload)) << 78;
    QTest::newRow("TExtendedBegsetPayload") << int(sizeof(TExtendedBegsetPayload)) << 128;
    // A frame is its payload plus 8 bytes: 6 of header and 2 of sum, so 50 gives 58, 128 gives 136
    // and 34 gives 42. Any padding would break these sums.
    QTest::newRow("TVEMBegset") << int(sizeof(TVEMBegset)) << 58;
    QTest::newRow("TExtendedBegset") << int(sizeof(TExtendedBegset)) << 136;
    QTest::newRow("P_ShtatDataPayload") << int(sizeof(P_ShtatDataPayload)) << 34;
    QTest::newRow("P_ShtatData") << int(sizeof(P_ShtatData)) << 42;
    QTest::newRow("TDevInfoPayload") << int(sizeof(TDevInfoPayload)) << 166;
    QTest::newRow("TPrmData") << int(sizeof(TPrmData)) << 3072;
    QTest::newRow("TVEMStartClbPayload") << int(sizeof(TVEMStartClbPayload)) << 22;
}

void TestRecords::recordSizes()
{
    QFETCH(int, size);
    QFETCH(int, expected);
    QCOMPARE(size, expected);
}

void TestRecords::startPayloadFieldsSitAtUnalignedOffsets()
{
    TVEMStartClbPayload p{};
    p.RefAzimuth = 12.5f;
    p.AccumulationTime = 0x1234;
    const float coords[4] = {55.75f, 37.625f, 150.0f, 2026.5f};
    // The floats begin at byte 6, which is no multiple of 4; copying bytes avoids access through a
    // misaligned float pointer. With natural alignment they would move to byte 8.
    std::memcpy(p.Coordinates, coords, sizeof coords);
    unsigned char bytes[22];
    std::memcpy(bytes, &p, sizeof bytes);
    QCOMPARE(int(bytes[4]), 0x34);
    QCOMPARE(int(bytes[5]), 0x12);
    const int offsets[4] = {6, 10, 14, 18};
    for (int i = 0; i < 4; ++i) {
        float v = 0;
        std::memcpy(&v, bytes + offsets[i], 4);
        QCOMPARE(v, coords[i]);
    }
}

void TestRecords::begsetFrameSumCoversBytes2To55()
{
    unsigned char payload[50];
    for (int i = 0; i < 50; ++i)
        payload[i] = (unsigned char)(200 + i);
    TVEMBegset frame{};
    // The length counts everything after the two sync bytes: 58 - 2 = 56.
    frame.Header = {SyncWord, 1, 0, 56};
    std::memcpy(&frame.Payload, payload, sizeof payload);
    unsigned char bytes[58];
    std::memcpy(bytes, &frame, sizeof bytes);
    // Both bounds are inclusive. The sum is taken from a copy whose sum field is still zero, which
    // does no harm because bytes 56 and 57 lie outside the range; the frame is then copied again
    // to bring the sum into bytes.
    frame.CheckSum.CheckSum = TTrevantCOM::GetCheckSum(bytes, 2, 55);
    std::memcpy(bytes, &frame, sizeof bytes);

    QCOMPARE(int(bytes[0]), 0xAA);
    QCOMPARE(int(bytes[1]), 0x55);
    // Bytes 3 and 5 are zero and add nothing. The payload bytes 200 to 249 add up to 11225, so the
    // sum is 57 + 11225 = 11282.
    quint32 sum = 1 + 56; // type and length bytes
    for (int i = 0; i < 50; ++i)
        sum += payload[i];
    QCOMPARE(int(bytes[56] | bytes[57] << 8), int(sum & 0xFFFF));
    QCOMPARE(std::memcmp(bytes + 6, payload, 50), 0);
}

void TestRecords::extendedFrameCarriesThePayloadFromByte6()
{
    TVEMBegsetPayload basic{};
    basic.Heading = 45.5f;
    basic.USW = 0xBEEF;
    TExtendedBegset frame{};
    frame.Payload.BasicBegset = basic;
    frame.Payload.ExtraBegset.Latitude = 55.5;
    unsigned char bytes[136];
    std::memcpy(bytes, &frame, sizeof bytes);
    float heading = 0;
    // 6 bytes of header, then offset 36 in the basic payload. The word read below fills that
    // payload's last two bytes, 48 and 49.
    std::memcpy(&heading, bytes + 6 + 36, 4);
    QCOMPARE(heading, 45.5f);
    QCOMPARE(int(bytes[6 + 48] | bytes[6 + 49] << 8), 0xBEEF);
    double latitude = 0;
    // The extra payload follows the 50 basic bytes directly, which puts the double at byte 82,
    // again not aligned.
    std::memcpy(&latitude, bytes + 6 + 50 + 26, 8);
    QCOMPARE(latitude, 55.5);
}

void TestRecords::shtatDataFrameMatchesTheDevicesPackage()
{
    // Heading 90.00, pitch -1.00, roll 2.50 as the device sends them (hundredths of a degree).
    const unsigned char package[42] = {
        0xAA, 0x55, 0x01, 0x80, 0x28, 0x00, 0x28, 0x23, 0x9C, 0xFF, 0xFA, 0x00, 0x01, 0x00,
        0x02, 0x00, 0x03, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x00, 0x01, 0x00, 0x02,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0xC8, 0x00, 0xA8, 0x05};
    P_ShtatData frame{};
    std::memcpy(&frame, package, sizeof frame);
    QCOMPARE(frame.Header.Header, SyncWord);
    QCOMPARE(int(frame.Header.MessageLength), 40);
    // Bytes 28 23 read low first are 0x2328 = 9000. The next pair, 9C FF, is 0xFF9C, which is -100
    // only when taken as a signed 16-bit value.
    QCOMPARE(int(frame.Payload.Data[0]), 9000);
    QCOMPARE(int(frame.Payload.Data[1]), -100);
    QCOMPARE(int(frame.Payload.Data[2]), 250);
    QCOMPARE(int(frame.Payload.Data[15]), 1000);
    // The package ends in A8 05, so the sum over bytes 2 to 39 must be 0x05A8 = 1448.
    QCOMPARE(frame.CheckSum.CheckSum, TTrevantCOM::GetCheckSum(package, 2, 39));
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
