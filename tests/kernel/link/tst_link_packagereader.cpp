// The package reader: whole units out of a byte stream cut at any place.

#include "kernel/link/packagereader.h"
#include "tests/support/simpacker.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

using Units = QList<QByteArray>;

// Feeds chunks to a fresh reader and collects what it emits.
struct ReaderRun
{
    Units units;
    quint32 skips = 0;
};

ReaderRun feed(const QList<QByteArray>& chunks)
{
    PTrevantCommandsDataReader reader;
    ReaderRun run;
    QObject::connect(&reader, &PCommandsDataReader::selectedNextPackage,
                     [&run](const QByteArray& unit) { run.units.append(unit); });
    for (const QByteArray& chunk : chunks)
        reader.receiveData(chunk);
    run.skips = reader.skips();
    return run;
}

QList<QByteArray> bytewise(const QByteArray& stream)
{
    QList<QByteArray> chunks;
    for (char c : stream)
        chunks.append(QByteArray(1, c));
    return chunks;
}

QList<QByteArray> randomSplit(const QByteArray& stream, quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<QByteArray> chunks;
    qsizetype at = 0;
    while (at < stream.size()) {
        const qsizetype n = 1 + rng.bounded(17);
        chunks.append(stream.mid(at, n));
        at += n;
    }
    return chunks;
}

QByteArray data42(quint8 seed)
{
    return sim::devicePackage(0x80, sim::noise(34, seed));
}

// The packages of a stream that holds no sentence, worked out apart from the reader: at each byte
// in turn, a package is there when AA 55 01 starts it, its length field holds 6 to 2054 and its
// sum is right; it is taken and the search goes on behind it. Where one that has begun has not
// arrived whole, nothing behind it can be taken yet.
Units referencePackages(const QByteArray& stream)
{
    Units units;
    const auto byte = [&](qsizetype i) { return quint8(stream[i]); };
    for (qsizetype p = 0; p + 6 <= stream.size();) {
        const int length = byte(p + 4) | byte(p + 5) << 8;
        if (byte(p) == 0xAA && byte(p + 1) == 0x55 && byte(p + 2) == 0x01 && length >= 6 && length <= 2054) {
            if (p + length + 2 > stream.size())
                break;
            const QByteArray candidate = stream.mid(p, length + 2);
            if (sim::sum16(candidate) == quint16(byte(p + length) | byte(p + length + 1) << 8)) {
                units.append(candidate);
                p += candidate.size();
                continue;
            }
        }
        ++p;
    }
    return units;
}

// A sentence of exactly total bytes: head, filler, CR LF.
QByteArray sentence(const QByteArray& head, int total)
{
    return (head + QByteArray(total - int(head.size()) - 2, 'x') + "\r\n");
}

} // namespace

class TestLinkPackageReader : public QObject
{
    Q_OBJECT

private slots:
    void unitsFromStream_data();
    void unitsFromStream();
    void largestPackageIsEmitted();
    void packageBehindAFalseStartIsRead_data();
    void packageBehindAFalseStartIsRead();
    void impossibleLengthIsABrokenHeader_data();
    void impossibleLengthIsABrokenHeader();
    void resetDropsThePartialUnit();
    void receiverMayResetBetweenUnitsOfOneChunk();
    void clearSkipsStartsTheCountAgain();
    void sentenceLimitsPerKind_data();
    void sentenceLimitsPerKind();
    void hexTextAndTrace();
};

void TestLinkPackageReader::unitsFromStream_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Units>("expected");
    QTest::addColumn<quint32>("skips");

    const QByteArray a = sim::hex(sim::fixtures::FullOutputData);
    const QByteArray b = data42(2);
    const QByteArray tss1 = QByteArray(sim::fixtures::Tss1Record);
    const QByteArray papr = sentence("$PAPR", 60);
    const QByteArray hehdt = sim::nmea("HEHDT,123.4,T");

    QTest::newRow("one data package") << a << Units{a} << 0u;
    QTest::newRow("units of one chunk in stream order")
        << (a + tss1 + b + papr + hehdt) << Units{a, tss1, b, papr, hehdt} << 0u;
    QTest::newRow("wrong sum dropped and counted, next package read")
        << (sim::withWrongSum(a) + b) << Units{b} << 1u;
    QTest::newRow("AA AA 55 01: the second AA starts the package") << (QByteArray(1, char(0xAA)) + a) << Units{a} << 0u;
    QTest::newRow("AA 55 AA 55 01: the third byte starts the package")
        << (sim::hex("AA 55") + a) << Units{a} << 0u;
    QTest::newRow("AA 55 then $: the sentence is read") << (sim::hex("AA 55") + papr) << Units{papr} << 0u;
    QTest::newRow("type 0 (a command) dropped without skip")
        << (sim::hex(sim::fixtures::ReadParams) + a) << Units{a} << 0u;
    QTest::newRow("length 0 dropped without skip") << (sim::hex("AA 55 01 80 00 00") + a) << Units{a} << 0u;
    QTest::newRow("length 5 (no room for a sum) never emitted") << (sim::hex("AA 55 01 FA 05 00 01") + a) << Units{a} << 0u;
    QTest::newRow("AA, $ and : inside a package are data")
        << sim::devicePackage(0x80, QByteArray("\xAA\x55\x01$PAPR:") + QByteArray(20, 'z'))
        << Units{sim::devicePackage(0x80, QByteArray("\xAA\x55\x01$PAPR:") + QByteArray(20, 'z'))} << 0u;
    QTest::newRow("junk before and between units")
        << (QByteArray("\x01\x02\x55\x03") + a + QByteArray("\xFF\x00\x55\x01") + b) << Units{a, b} << 0u;

    QTest::newRow("TSS1 record of 27 bytes") << tss1 << Units{tss1} << 0u;
    QTest::newRow(": unit unended at 27 bytes dropped and counted")
        << (QByteArray(":") + QByteArray(40, 'A') + a) << Units{a} << 1u;
    QTest::newRow("$HEHDT passes the six-character test") << hehdt << Units{hehdt} << 0u;
    QTest::newRow("$GPXYZ dropped without skip") << (QByteArray("$GPXYZ,1,2\r\n") + papr) << Units{papr} << 0u;
    QTest::newRow("a junk $ does not swallow the next package")
        << (QByteArray("$") + a) << Units{a} << 0u;
    QTest::newRow("$ inside a sentence does not start another")
        << (QByteArray("$PAPR,$PAPS,1\r\n")) << Units{QByteArray("$PAPR,$PAPS,1\r\n")} << 0u;
    QTest::newRow("a zero byte hides the end")
        << (QByteArray("$PAPR,1") + QByteArray(1, '\0') + "2\r\n" + QByteArray(95, 'y') + tss1) << Units{tss1} << 1u;
    // A sentence that never ends is passed over like a false start: a package that begins
    // inside it is read.
    QTest::newRow("a package inside an unended sentence is read")
        << (QByteArray("$PAPR,1,2") + a + QByteArray(90, 'y') + b) << Units{a, b} << 1u;
    QTest::newRow("CR alone does not end a sentence")
        << QByteArray("$PGAM,1\r2\r\n") << Units{QByteArray("$PGAM,1\r2\r\n")} << 0u;
}

void TestLinkPackageReader::unitsFromStream()
{
    QFETCH(QByteArray, stream);
    QFETCH(Units, expected);
    QFETCH(quint32, skips);

    const ReaderRun whole = feed({stream});
    QCOMPARE(whole.units, expected);
    QCOMPARE(whole.skips, skips);

    // Any chunking gives the same units and the same count.
    const ReaderRun single = feed(bytewise(stream));
    QCOMPARE(single.units, expected);
    QCOMPARE(single.skips, skips);
    for (quint32 seed = 1; seed <= 20; ++seed) {
        const ReaderRun split = feed(randomSplit(stream, seed));
        QCOMPARE(split.units, expected);
        QCOMPARE(split.skips, skips);
    }
}

void TestLinkPackageReader::largestPackageIsEmitted()
{
    // The parameter package is the longest the device sends.
    const QByteArray big = sim::devicePackage(0x0B, sim::noise(2048, 9));
    QCOMPARE(big.size(), 2056);
    const QByteArray next = data42(3);
    const ReaderRun run = feed(randomSplit(big + next, 5));
    QCOMPARE(run.units, (Units{big, next}));
    QCOMPARE(run.skips, 0u);
}

// A false start (AA 55 01 and a length field, then noise) or a package with a wrong sum, with the
// real package behind it at every offset up to the false start's length and a few bytes more:
// the reader emits what an independent framer finds, which is every real package, in any
// chunking. Each false start counts as one skip.
void TestLinkPackageReader::packageBehindAFalseStartIsRead_data()
{
    QTest::addColumn<int>("claimed"); // the false start's package size
    QTest::addColumn<int>("size");    // the real package's
    QTest::newRow("42 behind 42") << 42 << 42;
    QTest::newRow("42 behind 102") << 102 << 42;
    QTest::newRow("10 behind 60") << 60 << 10;
    QTest::newRow("185 behind 58") << 58 << 185;
    QTest::newRow("2056 behind 2056") << 2056 << 2056;
}

void TestLinkPackageReader::packageBehindAFalseStartIsRead()
{
    QFETCH(int, claimed);
    QFETCH(int, size);
    QByteArray header = sim::hex("AA 55 01 80 00 00");
    header[4] = char((claimed - 2) & 0xFF);
    header[5] = char((claimed - 2) >> 8);
    for (int k = 0; k <= claimed + 4; ++k) {
        if (claimed > 200 && k > 8 && k < claimed - 14)
            continue;
        // No noise byte can start a unit of its own: a false start is the only one.
        QByteArray noise = sim::noise(k, quint32(k + 1));
        for (char& c : noise)
            if (c == char(0xAA) || c == '$' || c == ':')
                c = 0x11;
        const QByteArray real = sim::devicePackage(0x80, sim::noise(size - 8, quint32(7000 + k)));
        // Packages behind it, at least as long as the false start claims to be, so that it is
        // decided.
        Units expected{real};
        QByteArray tail;
        while (tail.size() < claimed) {
            expected.append(data42(quint8(k + tail.size())));
            tail += expected.last();
        }
        QByteArray damaged = sim::devicePackage(0x51, sim::noise(claimed - 8, quint32(9000 + k)));
        damaged[claimed / 2] = char(quint8(damaged[claimed / 2]) ^ 0x10);
        for (const QByteArray& stream : {header + noise + real + tail, damaged + noise + real + tail}) {
            QCOMPARE(referencePackages(stream), expected);
            const ReaderRun whole = feed({stream});
            QVERIFY2(whole.units == expected, qPrintable(QStringLiteral("offset %1").arg(k)));
            QCOMPARE(whole.skips, 1u);
            for (quint32 seed = 1; seed <= 4; ++seed) {
                const ReaderRun split = feed(randomSplit(stream, seed * 31 + quint32(k)));
                QVERIFY2(split.units == whole.units && split.skips == 1u,
                         qPrintable(QStringLiteral("offset %1, chunking %2").arg(k).arg(seed)));
            }
        }
    }
}

void TestLinkPackageReader::impossibleLengthIsABrokenHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("followers");

    // One corrupted length byte in front of a stream of small packages: trusting the length
    // (65295) would swallow the next 7,255 of them.
    QTest::newRow("length FF0F before 8000 packages") << sim::hex("AA 55 01 80 0F FF") << 8000;
    QTest::newRow("length 2055, one past the parameter package") << sim::hex("AA 55 01 0B 07 08") << 300;
    QTest::newRow("length FFFF") << sim::hex("AA 55 01 80 FF FF") << 300;
    // The bytes after the broken header's first sync byte are hunted again: here the header
    // ends one byte early, so the first follower's 0xAA becomes its second length byte; that
    // 0xAA is found again and the follower read whole.
    QTest::newRow("a follower's sync byte taken as a length byte") << sim::hex("AA AA 55 01 80 FF") << 300;
}

void TestLinkPackageReader::impossibleLengthIsABrokenHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(int, followers);

    Units expected;
    QByteArray stream = header;
    for (int i = 0; i < followers; ++i) {
        // 9-byte packages with a one-byte payload, all different in their code and payload.
        const QByteArray unit = sim::devicePackage(quint8(0x40 + i % 64), QByteArray(1, char(i / 64)));
        expected.append(unit);
        stream += unit;
    }
    for (const QList<QByteArray>& chunks : {QList<QByteArray>{stream}, randomSplit(stream, 7)}) {
        const ReaderRun run = feed(chunks);
        QCOMPARE(run.units.size(), followers);
        QCOMPARE(run.units, expected);
        QCOMPARE(run.skips, 1u);
    }
}

void TestLinkPackageReader::resetDropsThePartialUnit()
{
    const QByteArray a = sim::hex(sim::fixtures::FullOutputData);
    PTrevantCommandsDataReader reader;
    QSignalSpy spy(&reader, &PCommandsDataReader::selectedNextPackage);
    reader.receiveData(a.left(20));
    QCOMPARE(reader.state(), quint8(5));
    reader.reset();
    QCOMPARE(reader.state(), quint8(0));
    reader.receiveData(a.mid(20));
    QCOMPARE(spy.count(), 0);
    reader.receiveData(a);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), a);
}

void TestLinkPackageReader::receiverMayResetBetweenUnitsOfOneChunk()
{
    // Operation steps reset the reader from the slot that receives a unit.
    const QByteArray a = data42(4);
    const QByteArray b = data42(5);
    PTrevantCommandsDataReader reader;
    Units got;
    connect(&reader, &PCommandsDataReader::selectedNextPackage, &reader, [&](const QByteArray& unit) {
        got.append(unit);
        reader.reset();
    });
    reader.receiveData(a + b);
    QCOMPARE(got, (Units{a, b}));
}

void TestLinkPackageReader::clearSkipsStartsTheCountAgain()
{
    PTrevantCommandsDataReader reader;
    const QByteArray bad = sim::withWrongSum(data42(6));
    reader.receiveData(bad + bad + bad);
    QCOMPARE(reader.skips(), 3u);
    reader.clearSkips();
    QCOMPARE(reader.skips(), 0u);
    reader.receiveData(bad);
    QCOMPARE(reader.skips(), 1u);
}

void TestLinkPackageReader::sentenceLimitsPerKind_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("longest");
    QTest::addColumn<bool>("counted");
    QTest::newRow("$PAPR") << QByteArray("$PAPR") << 95 << true;
    QTest::newRow("$PAPS") << QByteArray("$PAPS") << 143 << true;
    QTest::newRow(":") << QByteArray(":") << 27 << true;
    QTest::newRow("$PGAM") << QByteArray("$PGAM") << 115 << true;
    QTest::newRow("$HEHDT") << QByteArray("$HEHDT") << 20 << true;
    QTest::newRow("$PSXN") << QByteArray("$PSXN") << 63 << false;
    QTest::newRow("$GPHDT") << QByteArray("$GPHDT") << 20 << false;
    QTest::newRow("$GPHDM") << QByteArray("$GPHDM") << 20 << false;
    QTest::newRow("$GPVTG") << QByteArray("$GPVTG") << 47 << false;
    QTest::newRow("$GPVBW") << QByteArray("$GPVBW") << 31 << false;
    QTest::newRow("$GPVHW") << QByteArray("$GPVHW") << 35 << false;
}

void TestLinkPackageReader::sentenceLimitsPerKind()
{
    QFETCH(QByteArray, head);
    QFETCH(int, longest);
    QFETCH(bool, counted);

    // Ending exactly at the longest length: kept.
    const QByteArray fits = sentence(head, longest);
    QCOMPARE(feed({fits}).units, Units{fits});

    // Still unended at the longest length: thrown away; what follows is read.
    const QByteArray tooLong = sentence(head, longest + 1);
    const QByteArray next = data42(7);
    const ReaderRun run = feed(bytewise(tooLong + next));
    QCOMPARE(run.units, Units{next});
    QCOMPARE(run.skips, counted ? 1u : 0u);
}

void TestLinkPackageReader::hexTextAndTrace()
{
    QCOMPARE(PCommandsDataReader::hexText(sim::hex("AA 55 0B 00 FF")), QStringLiteral(" aa 55 0b 00 ff"));
    QCOMPARE(PCommandsDataReader::hexText(QByteArray()), QString());
    QTest::ignoreMessage(QtDebugMsg, "**************************\n aa 55\n**************************");
    PCommandsDataReader::traceHex(sim::hex("AA 55"));
}

QTEST_GUILESS_MAIN(TestLinkPackageReader)
#include "tst_link_packagereader.moc"
