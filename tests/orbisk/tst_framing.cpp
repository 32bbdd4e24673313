#include "orbisk/comportdatareader.h"
#include "orbisk/novatelframeassembler.h"
#include "orbisk/novatelcrc.h"

#include "novatelfixture.h"
#include "support/novatelreference.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace novatelfixture;

namespace {

// Feeds the stream to a reader in chunks of `chunkSize` bytes (0: one chunk) and collects what
// it emits, at the end what it still holds (as when the port closes) unless `release` is false.
// No event loop runs meanwhile, so nothing is let out by time.
QList<QByteArray> frameAll(const QByteArray &stream, int chunkSize, bool release = true)
{
    ComPortDataReader reader;
    QSignalSpy spy(&reader, &IDataReader::selectedNextPackage);
    if (chunkSize <= 0)
        chunkSize = int(qMax<qsizetype>(stream.size(), 1));
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        reader.receiveData(stream.mid(at, chunkSize));
    if (release)
        reader.releaseHeld();
    QList<QByteArray> out;
    for (const QList<QVariant> &args : std::as_const(spy))
        out.append(args.at(0).toByteArray());
    return out;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

QByteArray altered(QByteArray m, int at, char value)
{
    m[at] = value;
    return m;
}

// The CRC computed byte by byte with crc32Value, as the receiver defines it.
quint32 bitwiseCrc(QByteArrayView bytes)
{
    quint32 crc = 0;
    for (const char c : bytes)
        crc = (crc >> 8) ^ crc32Value((crc ^ uchar(c)) & 0xFFu);
    return crc;
}


// Every 28 bytes a long header whose length field makes the message exactly 65535 bytes long.
QByteArray hostileHeaders(qsizetype size)
{
    QByteArray header = message(42, body(72), 28, 65535 - 28 - 4).left(28);
    QByteArray s;
    while (s.size() < size)
        s += header;
    return s;
}

// A frame that ends on the same byte as `inner`, which it holds at its end: the bytes before
// `inner` are followed by their own CRC, which brings the CRC register back to zero, so the
// CRC of the whole is that of `inner`.
QByteArray frameEndingWith(const QByteArray &inner)
{
    QByteArray lead = message(78, body(16), 28, 16 + 4 + int(inner.size()) - 4).left(28 + 16);
    return withCrc(lead) + inner;
}

// Random bytes, fewer than `below` of them, a third of them sync bytes.
QByteArray syncNoise(QRandomGenerator &rng, int below)
{
    QByteArray noise(rng.bounded(1, below), '\0');
    for (char &c : noise)
        c = rng.bounded(3) == 0 ? char(0xAA) : char(rng.bounded(256));
    return noise;
}

} // namespace

class TestFraming : public QObject
{
    Q_OBJECT

private slots:
    void crcMatchesPublishedCheckValue();
    void crcOverMessageWithItsOwnCrcIsZero();
    void crcValidityNeedsFourBytes();
    void messageLengthReadsBytesEightAndNine();
    void tableCrcGivesTheBitwiseValues();
    void crcOfJoinedBlocksComesFromTheirCrcs();

    void builtInBestPosLogIsOneValidMessage();
    void builtInLogSplitOrDoubledFrames_data();
    void builtInLogSplitOrDoubledFrames();

    void framing_data();
    void framing();

    void relayedMessages_data();
    void relayedMessages();
    void messagesBehindAnOpenFrameWaitForItToSettle();
    void givingUpTheFirstHolderKeepsTheFramesBehindIt_data();
    void givingUpTheFirstHolderKeepsTheFramesBehindIt();
    void releasedMessagesNeverComeOutAgain();
    void heldMessagesWaitForTheLineTimeOfTheirClaim_data();
    void heldMessagesWaitForTheLineTimeOfTheirClaim();
    void hostileHeadersKeepLittleInMemory();
    void emittedMessageIsAnIndependentCopy();
    void validMessagesSurviveNoiseAndCorruption();
    void arbitraryBytesNeverCrashOrHang();
    void framesAsThePlainSearchDoes_data();
    void framesAsThePlainSearchDoes();
};

void TestFraming::crcMatchesPublishedCheckValue()
{
    const QByteArray text("123456789");
    QCOMPARE(calculateBlockCrc32(quint32(text.size()), reinterpret_cast<const uchar *>(text.constData())),
             0x2DFD2D88u);
    QCOMPARE(calculateBlockCrc32(0, nullptr), 0u);
    QCOMPARE(crc32Value(0), 0u);
    QCOMPARE(crc32Value(1), 0x77073096u);
}

void TestFraming::crcOverMessageWithItsOwnCrcIsZero()
{
    const QByteArray m = message(42, body(72));
    QCOMPARE(calculateBlockCrc32(quint32(m.size()), reinterpret_cast<const uchar *>(m.constData())),
             0u);
    QVERIFY(isCrcValid(m));
    QVERIFY(!isCrcValid(altered(m, 50, char(m.at(50) ^ 0x01))));
    QVERIFY(!isCrcValid(altered(m, m.size() - 1, char(m.at(m.size() - 1) ^ 0x80))));
}

void TestFraming::crcValidityNeedsFourBytes()
{
    QVERIFY(isCrcValid(QByteArray(4, '\0'))); // empty data, CRC 0
    QVERIFY(!isCrcValid(QByteArray(3, '\0')));
    QVERIFY(!isCrcValid(QByteArray()));
}

void TestFraming::messageLengthReadsBytesEightAndNine()
{
    QCOMPARE(ComPortDataReader::messageLength(QByteArray(9, '\x7f')), quint16(0));
    QByteArray b(10, '\0');
    b[8] = char(0x48);
    b[9] = char(0x01);
    QCOMPARE(ComPortDataReader::messageLength(b), quint16(0x0148));
}

void TestFraming::tableCrcGivesTheBitwiseValues()
{
    QRandomGenerator rng(11);
    QByteArray block(3000, '\0');
    for (char &c : block)
        c = char(rng.bounded(256));
    for (const qsizetype size : {qsizetype(1), qsizetype(7), qsizetype(104), qsizetype(3000)}) {
        const auto *bytes = reinterpret_cast<const uchar *>(block.constData());
        QCOMPARE(calculateBlockCrc32(quint32(size), bytes), bitwiseCrc(block.first(size)));
        // Carried on in two pieces, the CRC is the same.
        QCOMPARE(continueBlockCrc32(calculateBlockCrc32(quint32(size / 2), bytes), size - size / 2, bytes + size / 2),
                 bitwiseCrc(block.first(size)));
    }
}

void TestFraming::crcOfJoinedBlocksComesFromTheirCrcs()
{
    QRandomGenerator rng(12);
    QByteArray all(70000, '\0');
    for (char &c : all)
        c = char(rng.bounded(256));
    const QByteArrayView v(all);
    for (const qsizetype split : {qsizetype(0), qsizetype(1), qsizetype(28), qsizetype(4096), qsizetype(65535)}) {
        const QByteArrayView a = v.first(split);
        const QByteArrayView b = v.sliced(split, qMin<qsizetype>(65535, all.size() - split));
        QCOMPARE(crc32Shift(bitwiseCrc(a), quint32(b.size())) ^ bitwiseCrc(b), bitwiseCrc(v.first(a.size() + b.size())));
    }
    QCOMPARE(crc32Shift(0, 1000), 0u);
    QCOMPARE(crc32Shift(0x12345678u, 0), 0x12345678u);
}

void TestFraming::framing_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray m1 = message(42, body(72, 1));
    const QByteArray m2 = message(43, body(40, 2));
    const QByteArray m3 = message(101, body(12, 3));

    QTest::newRow("one message whole") << m1 << 0 << QList{m1};
    QTest::newRow("one byte per chunk") << m1 << 1 << QList{m1};
    QTest::newRow("two messages in one chunk") << m1 + m2 << 0 << QList{m1, m2};
    QTest::newRow("three messages in chunks of 7") << m1 + m2 + m3 << 7 << QList{m1, m2, m3};

    const QByteArray badBody = altered(m1, 40, char(m1.at(40) ^ 0x10));
    QTest::newRow("corrupted body dropped, next delivered") << badBody + m2 << 0 << QList{m2};
    QTest::newRow("corrupted body, byte per chunk") << badBody + m2 << 1 << QList{m2};
    const QByteArray badCrc = altered(m1, m1.size() - 2, char(m1.at(m1.size() - 2) ^ 0x01));
    QTest::newRow("corrupted CRC dropped, next delivered") << badCrc + m2 << 0 << QList{m2};

    // A stray 0xAA (or 0xAA 0x44) right before a message's sync bytes does not cost the message:
    // every 0xAA opens a frame of its own.
    QTest::newRow("noise without a sync byte") << bytes({0x01, 0x44, 0x12, 0x02}) + m1 << 0 << QList{m1};
    QTest::newRow("noise holding a lone 0xAA") << bytes({0x01, 0xAA, 0x02}) + m1 << 0 << QList{m1};
    QTest::newRow("noise ending in 0xAA") << bytes({0x01, 0xAA}) + m1 << 0 << QList{m1};
    QTest::newRow("noise ending in 0xAA 0x44") << bytes({0x05, 0xAA, 0x44}) + m1 << 1 << QList{m1};
    // Here the message's own 0xAA is taken as a header length (170): the false frame is still
    // open when the message ends and holds it until it fails at its 170th byte.
    QTest::newRow("noise ending in 0xAA 0x44 0x12") << bytes({0xAA, 0x44, 0x12}) + m1 + m2 << 0 << QList{m1, m2};
    QTest::newRow("noise ending in 0xAA 0x44 0x12, byte per chunk")
        << bytes({0xAA, 0x44, 0x12}) + m1 + m2 << 1 << QList{m1, m2};
    QTest::newRow("stray 0xAA before the sync bytes") << bytes({0xAA}) + m1 << 0 << QList{m1};

    // A length field that claims more than the message holds makes the frame reach into the
    // messages behind it; they wait for it to fail, and then all of them come out.
    const QByteArray longLength = altered(m1, 8, char(100));
    QTest::newRow("corrupted length before a valid message")
        << longLength + m2 + m3 << 0 << QList{m2, m3};
    QTest::newRow("corrupted length before a valid message, byte per chunk")
        << longLength + m2 + m3 << 1 << QList{m2, m3};
    QList<QByteArray> many;
    for (int i = 0; i < 30; ++i)
        many.append(message(quint16(200 + i), body(60, i)));
    QTest::newRow("corrupted length spanning thirty messages")
        << message(42, body(72, 1), 28, 2000) + concat(many) << 64 << many;
    QTest::newRow("shorter length field loses only its own message")
        << message(42, body(72, 1), 28, 10).left(38) + body(40) + m2 << 0 << QList{m2};

    // A claimed length that makes the message longer than 65535 bytes is refused at once (not
    // wrapped to a short frame): the message right behind it does not wait.
    QTest::newRow("total beyond 65535 refused, next delivered")
        << message(42, body(72, 1), 28, 0xFFFF) + m2 << 0 << QList{m2};
    QTest::newRow("total of exactly 65536 refused, next delivered")
        << message(42, body(72, 1), 28, 65536 - 32).left(28) + m2 << 0 << QList{m2};
    QTest::newRow("header length below five")
        << bytes({0xAA, 0x44, 0x12, 0x03}) + m1 << 0 << QList{m1};

    // Whole frames that overlap: the one that holds the other is the message.
    const QByteArray outer = message(77, m2 + body(30, 4)); // m2 is its body's start
    QTest::newRow("a message at the start of a longer whole message")
        << outer + m3 << 0 << QList{outer, m3};
    QTest::newRow("a message at the start of a longer whole message, chunks of 5")
        << outer + m3 << 5 << QList{outer, m3};
    const QByteArray sameEnd = frameEndingWith(m2);
    QVERIFY(isCrcValid(sameEnd));
    QVERIFY(sameEnd.endsWith(m2));
    QTest::newRow("two whole frames ending on one byte: the longer")
        << sameEnd + m3 << 0 << QList{sameEnd, m3};

    // Frames that carry no length field still frame as they always did.
    const QByteArray tiny = message(0, {}, 5);
    QTest::newRow("header length 5 gives a 9-byte frame") << tiny + m1 << 0 << QList{tiny, m1};
    QCOMPARE(tiny.size(), 9);
}

void TestFraming::framing()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, chunkSize);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(frameAll(stream, chunkSize), expected);
}

// A relay logs its own messages with another receiver's bytes in their bodies: a whole message
// carried inside is the relay's business, the log keeps the relay's message. Checked by hand and
// against the plain search, however the stream is chunked.
void TestFraming::relayedMessages_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray m1 = message(42, body(72, 1));
    const QByteArray m2 = message(43, body(40, 2));
    const QByteArray m3 = message(101, body(12, 3));

    const QByteArray outer = relayed(900, m2, 1);
    QTest::newRow("a whole message inside a relayed one") << outer + m3 << QList{outer, m3};
    const QByteArray two = relayed(901, m2 + m3, 2);
    QTest::newRow("two whole messages inside a relayed one") << m1 + two + m3 << QList{m1, two, m3};
    const QByteArray deep = relayed(902, relayed(903, m2, 3), 4);
    QTest::newRow("a relay of a relay") << deep + m1 << QList{deep, m1};

    // The relay cuts m1 across two of its messages: neither half is a message, both relayed
    // messages are kept.
    const QByteArray first = relayed(904, m1.left(50), 5);
    const QByteArray second = relayed(905, m1.mid(50), 6);
    QTest::newRow("a message cut across two relayed ones") << first + second + m3 << QList{first, second, m3};

    // A damaged relayed message lets out the whole message it held, and what follows it.
    QTest::newRow("relayed message with a damaged body of its own")
        << altered(outer, 30, char(outer.at(30) ^ 0x21)) + m3 << QList{m2, m3};
    QTest::newRow("relayed message with a damaged CRC")
        << altered(outer, int(outer.size()) - 1, char(outer.at(outer.size() - 1) ^ 0x01)) + m3 << QList{m2, m3};
    // Its length field claims 40 more bytes: the false frame ends inside m1 and fails there.
    const QByteArray tooLong = message(906, body(6, 7) + m2 + body(5, 8), 28, 6 + int(m2.size()) + 5 + 40);
    QTest::newRow("relayed message with a corrupt length")
        << tooLong + m3 + m1 << QList{m2, m3, m1};
    // A message inside the damaged one holds one of its own: the holder wins over its contents.
    const QByteArray middle = relayed(907, m3, 9);
    QTest::newRow("damaged relayed message holding a relayed one")
        << altered(relayed(908, middle, 10), 30, char(0x7F)) + m1 << QList{middle, m1};
    const QByteArray damagedInner = relayed(909, altered(m2, 40, char(m2.at(40) ^ 0x08)), 11);
    QTest::newRow("relayed message carrying a damaged one") << damagedInner + m3 << QList{damagedInner, m3};
}

void TestFraming::relayedMessages()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(testsupport::plainNovatelFrames(stream, true), expected);
    for (const int chunk : {0, 1, 7, 64})
        QCOMPARE(frameAll(stream, chunk), expected);
}

// A length field that claims 3000 body bytes, then messages: they wait, in order, until the
// false frame fails on its last claimed byte, and come out then, all of them; the messages
// behind it come out as they end. A frame that claims 60000 bytes holds the messages behind it
// until they are let out; letting them out gives it up.
void TestFraming::messagesBehindAnOpenFrameWaitForItToSettle()
{
    NovatelFrameAssembler framing;
    QList<QByteArray> out;
    const auto sink = [&out](const QByteArray &m) { out.append(m); };
    const QByteArray corrupt = message(42, body(72, 1), 28, 3000);
    framing.push(corrupt, sink);
    QCOMPARE(framing.openFrames(), 1);

    QList<QByteArray> sent;
    qsizetype fed = corrupt.size();
    for (int i = 0; i < 20; ++i) {
        const QByteArray m = message(quint16(200 + i), body(40 + i, i));
        sent.append(m);
        framing.push(m, sink);
        fed += m.size();
        QCOMPARE(framing.heldMessages(), i + 1);
    }
    QCOMPARE(out, QList<QByteArray>{});
    const qsizetype frameEnd = 28 + 3000 + 4;
    QVERIFY(fed < frameEnd);
    framing.push(QByteArray(frameEnd - fed - 1, '\x01'), sink);
    QCOMPARE(out, QList<QByteArray>{});
    framing.push(QByteArray(1, '\x01'), sink); // the claimed CRC: wrong
    QCOMPARE(out, sent);
    QCOMPARE(framing.heldMessages(), 0);
    QCOMPARE(framing.openFrames(), 0);
    const QByteArray next = message(300, body(10, 7));
    framing.push(next, sink);
    QCOMPARE(out.last(), next);

    NovatelFrameAssembler farReaching;
    out.clear();
    const QByteArray far = message(43, body(8), 28, 60000);
    farReaching.push(far + sent.first() + sent.last(), sink);
    QCOMPARE(out, QList<QByteArray>{});
    qint64 start = -1;
    qint64 claimedEnd = -1;
    QVERIFY(farReaching.firstHolder(&start, &claimedEnd));
    QCOMPARE(start, 0);
    QCOMPARE(claimedEnd, 28 + 60000 + 4);
    QCOMPARE(farReaching.firstHeldEnd(), far.size() + sent.first().size());
    farReaching.releaseHeld(sink);
    QCOMPARE(out, (QList{sent.first(), sent.last()}));
    QVERIFY(!farReaching.firstHolder(&start, &claimedEnd));
    QCOMPARE(farReaching.firstHeldEnd(), -1);
    // The frame is given up: what ends behind it comes out at once.
    QCOMPARE(farReaching.openFrames(), 0);
    farReaching.push(next, sink);
    QCOMPARE(farReaching.heldMessages(), 0);
    QCOMPARE(out.last(), next);
}

// Giving up the earliest frame that holds messages gives up that frame alone: a relay that
// holds its carried log behind it keeps it and comes out whole; given up in turn, it never comes
// out, its carried log having come out instead. Either way every byte comes out once, in stream
// order.
void TestFraming::givingUpTheFirstHolderKeepsTheFramesBehindIt_data()
{
    QTest::addColumn<bool>("relayGivenUp");
    QTest::newRow("the relay kept") << false;
    QTest::newRow("the relay given up in turn") << true;
}

void TestFraming::givingUpTheFirstHolderKeepsTheFramesBehindIt()
{
    QFETCH(bool, relayGivenUp);
    NovatelFrameAssembler framing;
    QList<QByteArray> out;
    const auto sink = [&out](const QByteArray &m) { out.append(m); };
    const QByteArray corrupt = message(42, body(72, 1), 28, 60000);
    const QByteArray m1 = message(43, body(40, 2));
    const QByteArray inner = message(101, body(12, 3));
    const QByteArray relay = relayed(910, inner, 4);
    const QByteArray m2 = message(44, body(30, 5));
    const qsizetype innerEnd = 28 + 6 + inner.size(); // within the relay
    QVERIFY(relay.mid(28 + 6, inner.size()) == inner);

    qint64 start = -1;
    qint64 claimedEnd = -1;
    QVERIFY(!framing.firstHolder(&start, &claimedEnd));
    framing.giveUpFirstHolder(sink); // holds nothing: nothing given up
    framing.push(corrupt.left(20), sink);
    framing.giveUpFirstHolder(sink);
    QCOMPARE(framing.openFrames(), 1);
    framing.push(corrupt.mid(20) + m1, sink);
    QVERIFY(framing.firstHolder(&start, &claimedEnd));
    QCOMPARE(start, 0);
    QCOMPARE(claimedEnd, 28 + 60000 + 4);
    framing.push(relay.left(innerEnd + 3), sink);
    QCOMPARE(framing.heldMessages(), 2);
    QCOMPARE(out, QList<QByteArray>{});

    framing.giveUpFirstHolder(sink);
    QCOMPARE(out, QList{m1});
    QCOMPARE(framing.heldMessages(), 1);
    const qint64 relayStart = corrupt.size() + m1.size();
    QVERIFY(framing.firstHolder(&start, &claimedEnd));
    QCOMPARE(start, relayStart);
    QCOMPARE(claimedEnd, relayStart + relay.size());
    if (relayGivenUp) {
        framing.giveUpFirstHolder(sink);
        QCOMPARE(out, (QList{m1, inner}));
        QVERIFY(!framing.firstHolder(&start, &claimedEnd));
    }
    framing.push(relay.mid(innerEnd + 3) + m2, sink);
    QCOMPARE(out, relayGivenUp ? (QList{m1, inner, m2}) : (QList{m1, relay, m2}));
    QCOMPARE(framing.heldMessages(), 0);
    // The false frame never comes back, whatever arrives where it would end.
    framing.push(QByteArray(60100, '\x01') + m2, sink);
    QCOMPARE(out.size(), 4);
    QCOMPARE(out.last(), m2);
}

// Logs, relays carrying logs, corrupt lengths reaching over both, and noise, fed in random
// chunks with held messages let out at random moments: what comes out is valid messages that lie
// one after the other in the stream, never overlapping (no byte twice, none out of order); each
// log sent comes out, or the relay that carried it does when it was not given up meanwhile.
void TestFraming::releasedMessagesNeverComeOutAgain()
{
    QRandomGenerator rng(5757);
    int givenUp = 0;
    int relaysOut = 0;
    for (int round = 0; round < 40; ++round) {
        QByteArray stream;
        QList<QByteArray> sent;    // the whole messages sent at the top level, in order
        QList<QByteArray> carried; // for each, the message a relay carries (empty for a log)
        for (int i = 0; i < 50; ++i) {
            const QByteArray log = message(quint16(rng.bounded(2000)), body(rng.bounded(0, 200), i));
            switch (rng.bounded(6)) {
            case 0: // a corrupt length reaching over what follows
                stream += message(quint16(i), body(20, i), 28, rng.bounded(100, 5000)).left(28 + 20);
                break;
            case 1:
                stream += syncNoise(rng, 8);
                break;
            case 2:
            case 3: {
                const QByteArray relay = relayed(quint16(3000 + i), log, i);
                stream += relay;
                sent.append(relay);
                carried.append(log);
                break;
            }
            default:
                stream += log;
                sent.append(log);
                carried.append(QByteArray());
            }
        }
        NovatelFrameAssembler framing;
        QList<QByteArray> out;
        const auto sink = [&out](const QByteArray &m) { out.append(m); };
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype n = qMin<qsizetype>(rng.bounded(1, 300), stream.size() - at);
            framing.push(QByteArrayView(stream).sliced(at, n), sink);
            at += n;
            switch (rng.bounded(8)) {
            case 0:
                framing.releaseHeld(sink);
                break;
            case 1:
                framing.giveUpFirstHolder(sink);
                break;
            default:
                break;
            }
        }
        framing.releaseHeld(sink);

        qsizetype from = 0;
        for (const QByteArray &m : std::as_const(out)) {
            QVERIFY(m.size() >= 8);
            QCOMPARE(qFromLittleEndian<quint32>(m.constData() + m.size() - 4), crc(m.first(m.size() - 4)));
            const qsizetype found = stream.indexOf(m, from);
            QVERIFY2(found >= 0, "a message twice, overlapping another or out of order");
            from = found + m.size();
        }
        qsizetype next = 0;
        for (qsizetype i = 0; i < sent.size(); ++i) {
            if (next < out.size() && out.at(next) == sent.at(i)) {
                relaysOut += carried.at(i).isEmpty() ? 0 : 1;
                ++next;
            } else {
                // Given up after its log came out by time.
                QVERIFY2(!carried.at(i).isEmpty() && next < out.size() && out.at(next) == carried.at(i),
                         qPrintable(QStringLiteral("round %1, message %2 lost").arg(round).arg(i)));
                ++givenUp;
                ++next;
            }
        }
        QCOMPARE(next, out.size());
    }
    // Both ways were taken.
    QVERIFY(givenUp > 0);
    QVERIFY(relaysOut > 0);
}

// The held messages' wait, step by step on a clock of the test's own: at each step the clock
// reads `ms`, `bytes` arrive (when there are any), the reader looks for frames overdue, and what
// it has emitted by then is `out`. The holds were worked out by hand: a frame's bytes at the
// line's rate (a start bit, the data bits, a parity bit, the stop bits per byte), rounded up to
// the millisecond, and a second more, counted from the chunk in which the frame began.
namespace {
struct Step
{
    qint64 ms;
    QByteArray bytes;
    QList<QByteArray> out;
};
} // namespace
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(P_SerialSettings)

void TestFraming::heldMessagesWaitForTheLineTimeOfTheirClaim_data()
{
    QTest::addColumn<P_SerialSettings>("line");
    QTest::addColumn<QList<Step>>("steps");

    const QByteArray m1 = message(43, body(40, 2));
    const QByteArray m2 = message(44, body(50, 3));
    const QByteArray m3 = message(45, body(60, 4));
    const auto claim = [](int bodyBytes) { return message(42, body(16, 1), 28, bodyBytes).left(28); };
    const P_SerialSettings at115200{115200, 8, 0, 1, 0};

    // 60032 bytes of 10 bits at 115200 bit/s: 5211.1 ms, so 5212 + 1000 from the first chunk;
    // later chunks do not put it off.
    QTest::newRow("a claim of 60000 at 115200")
        << at115200
        << QList<Step>{{1000, claim(60000) + m1, {}},
                       {1200, m2, {}},
                       {4000, m3, {}},
                       {7211, {}, {}},
                       {7212, {}, {m1, m2, m3}}};
    // 2032 bytes of 10 bits at 9600: 2116.7 ms.
    QTest::newRow("a claim of 2000 at 9600")
        << P_SerialSettings{9600, 8, 0, 1, 0}
        << QList<Step>{{0, claim(2000) + m1, {}}, {3116, {}, {}}, {3117, {}, {m1}}};
    // 65032 bytes of 12 bits (even parity, two stop bits) at 921600: 846.8 ms.
    QTest::newRow("a claim of 65000 at 921600, 8E2")
        << P_SerialSettings{921600, 8, 2, 2, 0}
        << QList<Step>{{50, claim(65000) + m1, {}}, {1896, {}, {}}, {1897, {}, {m1}}};
    // 60032 bytes of 9 bits at 115200: 4690 ms exactly.
    QTest::newRow("a claim of 60000 at 115200, 7N1")
        << P_SerialSettings{115200, 7, 0, 1, 0}
        << QList<Step>{{0, claim(60000) + m1, {}}, {5689, {}, {}}, {5690, {}, {m1}}};

    // A relay of 20124 bytes (1746.9 ms at 115200) whose last bytes come at the last moment: whole,
    // and its carried log never on its own.
    const QByteArray carried = message(46, body(60, 5));
    const QByteArray relay = relayed(920, carried, 6, 20124 - 28 - 6 - int(carried.size()) - 4);
    const qsizetype afterCarried = 28 + 6 + carried.size() + 10;
    QTest::newRow("a relay of 20124 bytes at 115200, whole at the last moment")
        << at115200
        << QList<Step>{{0, relay.left(afterCarried), {}},
                       {1200, relay.mid(afterCarried, 12000), {}},
                       {2746, {}, {}},
                       {2746, relay.mid(afterCarried + 12000), {relay}},
                       {9000, m1, {relay, m1}}};
    QTest::newRow("a relay of 20124 bytes at 115200, a byte short at its time")
        << at115200
        << QList<Step>{{0, relay.left(afterCarried), {}},
                       {2746, relay.mid(afterCarried, relay.size() - afterCarried - 1), {}},
                       {2747, {}, {carried}},
                       {2800, relay.right(1) + m1, {carried, m1}}};
    // A false claim of 3032 bytes (263.2 ms) over a log and the start of a relay: the claim goes
    // at its time, the relay, begun 100 ms later, keeps its carried log and comes out whole.
    QTest::newRow("the earliest frame goes at its time, a relay behind it stays")
        << at115200
        << QList<Step>{{0, claim(3000) + m1, {}},
                       {100, relay.left(afterCarried), {}},
                       {1263, {}, {}},
                       {1264, {}, {m1}},
                       {2000, relay.mid(afterCarried) + m2, {m1, relay, m2}}};
    // Two false claims, the second begun inside the first: each goes at its own time, and what
    // lies behind the second waits for it alone (60032 bytes: 5211.1 ms).
    QTest::newRow("two overlapping claims, each at its own time")
        << at115200
        << QList<Step>{{0, claim(3000) + m1 + claim(60000) + m2, {}},
                       {1263, {}, {}},
                       {1264, {}, {m1}},
                       {6211, {}, {m1}},
                       {6212, {}, {m1, m2}}};
    // The largest frame there is: 65535 bytes, 5688.8 ms at 115200.
    QTest::newRow("a claim of 65535 bytes at 115200")
        << at115200 << QList<Step>{{0, claim(65503) + m1, {}}, {6688, {}, {}}, {6689, {}, {m1}}};
    // A relay of 20124 bytes that carries another relay, which carries a log: the outer one
    // comes out whole, neither the inner relay nor its log on its own.
    const QByteArray innerRelay = relayed(921, carried, 8, 300);
    const QByteArray outer = relayed(922, innerRelay, 9, 20124 - 28 - 6 - int(innerRelay.size()) - 4);
    QCOMPARE(outer.size(), 20124);
    const qsizetype afterInner = 28 + 6 + innerRelay.size() + 10;
    QTest::newRow("a relay carrying a relay, whole at the last moment")
        << at115200
        << QList<Step>{{0, outer.left(afterInner), {}},
                       {1500, outer.mid(afterInner, 10000), {}},
                       {2746, {}, {}},
                       {2746, outer.mid(afterInner + 10000), {outer}},
                       {3000, m1, {outer, m1}}};
}

void TestFraming::heldMessagesWaitForTheLineTimeOfTheirClaim()
{
    QFETCH(P_SerialSettings, line);
    QFETCH(QList<Step>, steps);
    ComPortDataReader reader;
    reader.setLineSettings(line);
    qint64 now = 0;
    reader.setClock([&now] { return now; });
    QList<QByteArray> out;
    connect(&reader, &IDataReader::selectedNextPackage, &reader, [&out](const QByteArray &m) { out.append(m); });
    for (const Step &step : std::as_const(steps)) {
        now = step.ms;
        reader.receiveData(step.bytes);
        reader.releaseOverdue();
        QVERIFY2(out == step.out, qPrintable(QStringLiteral("at %1 ms: %2 messages out, %3 expected")
                                                 .arg(step.ms).arg(out.size()).arg(step.out.size())));
    }
}

// A header announcing a 65535-byte message every 28 bytes keeps every frame open for 64 KB: what
// is held stays within a few longest messages, however long the stream.
void TestFraming::hostileHeadersKeepLittleInMemory()
{
    const QByteArray stream = hostileHeaders(1 << 20);
    NovatelFrameAssembler framing;
    int messages = 0;
    qsizetype most = 0;
    for (qsizetype at = 0; at < stream.size(); at += 4096) {
        framing.push(QByteArrayView(stream).sliced(at, qMin<qsizetype>(4096, stream.size() - at)),
                     [&messages](const QByteArray &) { ++messages; });
        most = qMax(most, framing.pendingBytes());
    }
    QCOMPARE(messages, 0);
    QVERIFY2(most <= 3 * 65536, qPrintable(QString::number(most)));
    QVERIFY2(framing.openFrames() <= 65536 / 28 + 1, qPrintable(QString::number(framing.openFrames())));
}

// A receiver that keeps a message keeps it as it was, whatever the reader does next; and a
// directly connected receiver has the message before the reader looks at the next byte.
void TestFraming::emittedMessageIsAnIndependentCopy()
{
    ComPortDataReader reader;
    QList<QByteArray> kept;
    connect(&reader, &IDataReader::selectedNextPackage, &reader, [&](const QByteArray &m) {
        kept.append(m);
    });
    const QByteArray m1 = message(42, body(72, 1));
    const QByteArray m2 = message(43, body(72, 2));
    reader.receiveData(m1 + m2.left(30));
    QCOMPARE(kept, QList{m1});
    reader.receiveData(m2.mid(30));
    QCOMPARE(kept, (QList{m1, m2}));
}

void TestFraming::builtInBestPosLogIsOneValidMessage()
{
    ComPortDataReader reader;
    QSignalSpy spy(&reader, &IDataReader::selectedNextPackage);
    reader.testSend();
    QCOMPARE(spy.count(), 1);
    const QByteArray m = spy.at(0).at(0).toByteArray();
    QCOMPARE(m, ComPortDataReader::testMessage());
    QCOMPARE(m.size(), 104);
    QVERIFY(m.startsWith("\xAA\x44\x12\x1C"));
    QCOMPARE(qFromLittleEndian<quint16>(m.constData() + 4), quint16(42)); // BESTPOS
    QCOMPARE(qFromLittleEndian<quint16>(m.constData() + 8), quint16(72));
    QCOMPARE(qFromLittleEndian<quint32>(m.constData() + 100), crc(m.left(100)));
}

void TestFraming::builtInLogSplitOrDoubledFrames_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("messages");
    const QByteArray log = ComPortDataReader::testMessage();
    QTest::newRow("one byte per chunk") << log << 1 << 1;
    QTest::newRow("twice in one chunk") << log + log << 0 << 2;
    QTest::newRow("twice, chunks of 3") << log + log << 3 << 2;
}

void TestFraming::builtInLogSplitOrDoubledFrames()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, chunkSize);
    QFETCH(int, messages);
    const QList<QByteArray> out = frameAll(stream, chunkSize);
    QCOMPARE(out, QList<QByteArray>(messages, ComPortDataReader::testMessage()));
}

// Valid messages mixed with random noise (sync bytes included) and with damaged messages
// (any byte, length fields included) all come out, in order, however the stream is chunked.
void TestFraming::validMessagesSurviveNoiseAndCorruption()
{
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 20; ++round) {
        QByteArray stream;
        QList<QByteArray> expected;
        for (int i = 0; i < 60; ++i) {
            const QByteArray m = message(quint16(rng.bounded(2000)), body(rng.bounded(0, 300), i));
            switch (rng.bounded(4)) {
            case 0:
                stream += syncNoise(rng, 12);
                break;
            case 1: { // a damaged message
                QByteArray bad = m;
                const int at = rng.bounded(3, int(bad.size()));
                bad[at] = char(bad.at(at) ^ (1 + rng.bounded(255)));
                stream += bad;
                break;
            }
            default:
                stream += m;
                expected.append(m);
            }
        }
        const int chunk = rng.bounded(1, 400);
        QCOMPARE(frameAll(stream, chunk), expected);
    }
}

// Random bytes thick with sync sequences and random header and length fields: nothing comes
// out, nothing is read outside a buffer (the tests run under AddressSanitizer), and it ends.
void TestFraming::arbitraryBytesNeverCrashOrHang()
{
    QRandomGenerator rng(7);
    QByteArray stream(120000, '\0');
    for (char &c : stream)
        c = char(rng.bounded(256));
    for (int at = 0; at + 10 < stream.size(); at += rng.bounded(50, 700)) {
        stream[at] = char(0xAA);
        stream[at + 1] = char(0x44);
        stream[at + 2] = char(0x12);
        stream[at + 3] = char(rng.bounded(3) == 0 ? 28 : rng.bounded(256));
    }
    QCOMPARE(frameAll(stream, 1500), QList<QByteArray>{});
    QCOMPARE(frameAll(stream, 1), QList<QByteArray>{});
}

// Streams thick with frames that start inside rejected frames, compared with the plain search.
void TestFraming::framesAsThePlainSearchDoes_data()
{
    QTest::addColumn<QByteArray>("stream");

    QRandomGenerator rng(99);
    QByteArray mixed;
    for (int i = 0; i < 200; ++i) {
        const int header = rng.bounded(3) ? 28 : rng.bounded(10, 40);
        QByteArray m = message(quint16(i), body(rng.bounded(0, 400), i), header);
        switch (rng.bounded(5)) {
        case 0: // a length field that reaches into the messages behind
            m[8] = char(rng.bounded(256));
            m[9] = char(rng.bounded(4));
            break;
        case 1: // a body byte off
            m[m.size() / 2] = char(m.at(m.size() / 2) ^ 0x04);
            break;
        case 2: // a message cut short
            m.truncate(rng.bounded(1, int(m.size())));
            break;
        default:
            break;
        }
        mixed += m;
        if (rng.bounded(4) == 0)
            mixed += bytes({0xAA, 0x44});
    }
    QTest::newRow("messages, damaged and whole, overlapping") << mixed;

    QByteArray nested;
    QList<QByteArray> inner;
    for (int i = 0; i < 20; ++i)
        inner.append(message(quint16(i), body(30, i)));
    // Headers whose frames each reach over the next header and several messages.
    for (int i = 0; i < 20; ++i)
        nested += message(quint16(500 + i), body(10), 28, 300).left(28) + inner.at(i);
    nested += QByteArray(400, '\0');
    QTest::newRow("rejected frames nested in rejected frames") << nested;

    QTest::newRow("a 65535-byte frame announced every 28 bytes, a message behind")
        << hostileHeaders(3000) + ComPortDataReader::testMessage() + QByteArray(70000, '\x01')
               + ComPortDataReader::testMessage();
}

void TestFraming::framesAsThePlainSearchDoes()
{
    QFETCH(QByteArray, stream);
    for (const bool release : {false, true}) {
        const QList<QByteArray> expected = testsupport::plainNovatelFrames(stream, release);
        QVERIFY(!expected.isEmpty());
        for (const int chunk : {0, 1, 64, 1000})
            QCOMPARE(frameAll(stream, chunk, release), expected);
    }
}

QTEST_GUILESS_MAIN(TestFraming)
#include "tst_framing.moc"
