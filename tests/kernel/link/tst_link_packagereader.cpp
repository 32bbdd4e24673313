// The package reader: whole units out of a byte stream cut at any place.

#include "kernel/link/packagereader.h"
#include "tests/support/simpacker.h"
#include "tests/support/simsentences.h"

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

// A false start: a package header of type 1 claiming `claimed` bytes, nothing else of it.
QByteArray falseHeader(int claimed)
{
    QByteArray h = sim::hex("AA 55 01 00 00 00");
    h[4] = char((claimed - 2) & 0xFF);
    h[5] = char((claimed - 2) >> 8);
    return h;
}

// A reader on a line at `baud` whose clock the test sets.
struct ClockedReader
{
    PTrevantCommandsDataReader reader;
    qint64 now = 0;
    Units units;
    explicit ClockedReader(qint32 baud = 115200)
    {
        reader.setLineSettings(P_SerialSettings{baud, 8, 0, 1, 0});
        reader.setClock([this] { return now; });
        QObject::connect(&reader, &PCommandsDataReader::selectedNextPackage,
                         [this](const QByteArray& unit) { units.append(unit); });
    }
};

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

    // A unit begun holds what follows it until a real unit lies whole behind it.
    void falseClaimGivesWayToTheRealUnitBehindIt_data();
    void falseClaimGivesWayToTheRealUnitBehindIt();
    void unitThatStallsIsNeverCutForLateness_data();
    void unitThatStallsIsNeverCutForLateness();
    void onlyUnitsWithTheirOwnCheckAreRealBehindAClaim_data();
    void onlyUnitsWithTheirOwnCheckAreRealBehindAClaim();
    void settleReadsWhatAUnitBegunHid();
    // Skips: one per fault that a delivered unit separates from the next.
    void skipsCountEachFault_data();
    void skipsCountEachFault();
    void whatLiesBetweenTwoUnitsIsOneFault_data();
    void whatLiesBetweenTwoUnitsIsOneFault();
    void faultGivenUpIsCountedWhenTheUnitBehindItComes();
    void checkedUnitsAreCounted();

    // Times are the line's: a chunk's is when it was read.
    void unitTimesAreTheChunksReadTimes();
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
    const QByteArray good = data42(9);
    reader.receiveData(bad + good + bad + good + bad);
    QCOMPARE(reader.skips(), 3u);
    reader.clearSkips();
    QCOMPARE(reader.skips(), 0u);
    reader.receiveData(good + bad);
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

// Stray bytes that begin a unit (a sentence head, a package header with a length field), then a
// real unit behind them: the unit begun gives way as soon as the real one behind it is whole, in
// the chunk that completes it, whatever the clock says and however the stream is cut. A claim
// cannot be real with a whole package behind it before its own bytes have come.
void TestLinkPackageReader::falseClaimGivesWayToTheRealUnitBehindIt_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<quint32>("skips");
    QTest::newRow(":") << QByteArray(":") << 1u;
    QTest::newRow("$PAPS") << QByteArray("$PAPS") << 1u;
    // A sentence too long to count gives way as well, and counts nothing.
    QTest::newRow("$GPVTG") << QByteArray("$GPVTG,1") << 0u;
    QTest::newRow("half a $PAPR") << QByteArray("$PAPR,123.45,") << 1u;
    QTest::newRow("claim of 60") << falseHeader(60) << 1u;
    QTest::newRow("claim of 2056") << falseHeader(2056) << 1u;
    // AA 55 01 with the reply's first bytes as code and length: 55 01 -> 341 + 2 bytes.
    QTest::newRow("AA 55 01") << sim::hex("AA 55 01") << 1u;
    QTest::newRow("half a record") << data42(12).left(21) << 1u;
}

void TestLinkPackageReader::falseClaimGivesWayToTheRealUnitBehindIt()
{
    QFETCH(QByteArray, stray);
    QFETCH(quint32, skips);
    const QByteArray reply = sim::devicePackage(0x1A, sim::hex("10 00 01 02")); // 12 bytes
    // Behind a package begun a sentence with its sum is real too (behind a sentence begun, a
    // sentence would end that one).
    QList<QByteArray> reals{reply};
    if (quint8(stray[0]) == 0xAA)
        reals.append(sim::nmea("HEHDT,123.4,T"));
    for (const QByteArray& real : std::as_const(reals)) {
        // On a line at 9600 bit/s, the real unit a minute after the stray bytes.
        ClockedReader r(9600);
        r.reader.receiveChunk(stray, 0);
        r.now = 60000;
        QVERIFY(r.units.isEmpty());
        r.reader.receiveChunk(real, 60000);
        QCOMPARE(r.units, Units{real});
        QCOMPARE(r.reader.skips(), skips);
        QCOMPARE(r.reader.heldBytes(), qsizetype(0));
        // Any chunking, without a clock (bytes from a file).
        const QByteArray stream = stray + real;
        for (const QList<QByteArray>& chunks : {bytewise(stream), randomSplit(stream, 11), randomSplit(stream, 12)}) {
            const ReaderRun run = feed(chunks);
            QCOMPARE(run.units, Units{real});
            QCOMPARE(run.skips, skips);
        }
    }
}

// A relay (a radio or Bluetooth serial link) holds a unit's last bytes for seconds and then lets
// them go: the unit comes whole with a right sum and is taken, with no skip, however late, since
// nothing real came behind it meanwhile. The units behind it follow in order.
void TestLinkPackageReader::unitThatStallsIsNeverCutForLateness_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cut");     // bytes of it before the stall
    QTest::addColumn<int>("stallMs"); // how long the rest is held
    QTest::newRow("42 at 9600, cut after its header, 1.2 s") << 9600 << 42 << 6 << 1200;
    QTest::newRow("42 at 9600, cut in its sum, 3 s") << 9600 << 42 << 41 << 3000;
    QTest::newRow("2056 at 9600, cut half-way, 3 s") << 9600 << 2056 << 1028 << 3000;
    QTest::newRow("2056 at 4800, cut half-way, 1.01 s past its line time") << 4800 << 2056 << 1028 << 5300;
    QTest::newRow("185 at 921600, cut after 3 bytes, 0.9 s") << 921600 << 185 << 3 << 900;
    QTest::newRow("a sentence at 115200, cut before CR LF, 2 s") << 115200 << 0 << 40 << 2000;
}

void TestLinkPackageReader::unitThatStallsIsNeverCutForLateness()
{
    QFETCH(int, baud);
    QFETCH(int, size);
    QFETCH(int, cut);
    QFETCH(int, stallMs);
    const QByteArray unit = size > 0 ? sim::devicePackage(0x0B, sim::noise(size - 8, quint32(size)))
                                     : sim::nmea("PAPR,123.45,-1.20,2.50,0.0,0.0,0.0,1");
    const QByteArray next = data42(8);
    const QByteArray after = data42(9);
    ClockedReader r(baud);
    r.reader.receiveChunk(unit.left(cut), 0);
    r.now = stallMs;
    QVERIFY(r.units.isEmpty());
    r.reader.receiveChunk(unit.mid(cut) + next, stallMs);
    r.reader.receiveChunk(after, stallMs + 1);
    QCOMPARE(r.units, (Units{unit, next, after}));
    QCOMPARE(r.reader.skips(), 0u);
    QCOMPARE(r.reader.lastUnitArrivalMs(), qint64(stallMs + 1));
}

// What counts as real behind a claim: a package with a right sum, or a "$" sentence with a right
// NMEA sum. Bytes that only look like a unit (a TSS1 record, which has no sum; a sentence without
// its sum or with a wrong one; a package with a wrong sum) leave the claim standing: a real
// reply's payload may hold such text, and its rest then comes whole. The claim is decided by its
// own bytes instead.
void TestLinkPackageReader::onlyUnitsWithTheirOwnCheckAreRealBehindAClaim_data()
{
    QTest::addColumn<QByteArray>("behind");
    QTest::addColumn<bool>("real");
    QTest::newRow("a package") << data42(20) << true;
    QTest::newRow("an acknowledgement") << sim::ack(0x0E, 0x15) << true;
    QTest::newRow("a sentence with its sum") << sim::nmea("PAPR,1,2,3") << true;
    QTest::newRow("a sentence with a lower-case sum") << sim::nmea("PAPR,1,2,3").toLower().replace("$papr", "$PAPR")
                                                      << true;
    QTest::newRow("a TSS1 record's form") << QByteArray(sim::fixtures::Tss1Record) << false;
    QTest::newRow("a TSS1 record") << sim::tss1(sim::SentenceSample{}) << false;
    QTest::newRow("a sentence without a sum") << QByteArray("$PAPR,1,2,3\r\n") << false;
    QByteArray wrong = sim::nmea("PAPR,1,2,3");
    wrong[wrong.size() - 3] = wrong[wrong.size() - 3] == '0' ? '1' : '0';
    QTest::newRow("a sentence with a wrong sum") << wrong << false;
    QTest::newRow("a package with a wrong sum") << sim::withWrongSum(data42(21)) << false;
    QTest::newRow("a package of type 0") << sim::pack(0, 0x80, sim::noise(34, 5)) << false;
}

void TestLinkPackageReader::onlyUnitsWithTheirOwnCheckAreRealBehindAClaim()
{
    QFETCH(QByteArray, behind);
    QFETCH(bool, real);
    // A 174-byte reply (the device information) begun: a sixth of it, then the bytes behind.
    const QByteArray reply = sim::devicePackage(0x12, QByteArray("TRV-SIM v2.0.40").leftJustified(166, '\0'));
    ClockedReader r(115200);
    r.reader.receiveChunk(reply.left(29) + behind, 0);
    if (real) {
        // The claim was false: passed over, what is behind it read.
        QVERIFY(r.units.contains(behind));
        QVERIFY(!r.units.contains(reply));
    } else {
        QVERIFY(r.units.isEmpty());
        QVERIFY(r.reader.heldBytes() > 0);
    }

    // Inside a real reply whose rest comes seconds later, such bytes are its payload: the reply
    // is taken whole. (A whole package with a right sum inside a payload would be taken for the
    // real one: the device's replies hold none.)
    if (real)
        return;
    const QByteArray carrying = sim::devicePackage(0x1F, behind.leftJustified(50, '\0'));
    ClockedReader late(115200);
    late.reader.receiveChunk(carrying.left(5), 0);
    late.reader.receiveChunk(carrying.mid(5, 50), 1);
    late.now = 5000;
    late.reader.receiveChunk(carrying.mid(55), 5000);
    QCOMPARE(late.units, Units{carrying});
    QCOMPARE(late.reader.skips(), 0u);
}

// settle(): nothing more is to come for what has begun. The unit begun is passed over at once
// and every unit behind it read; a unit cut short with nothing behind it is no fault.
void TestLinkPackageReader::settleReadsWhatAUnitBegunHid()
{
    const QByteArray a = data42(10);
    // What a stray hides until it is decided: a unit without a check of its own (a TSS1 record).
    const QByteArray b = QByteArray(sim::fixtures::Tss1Record);
    // Strays that the bytes behind them do not decide (a zero byte hides a sentence's end).
    for (const QByteArray& stray : {falseHeader(2056), falseHeader(100), QByteArray("$PAPS,1", 8)}) {
        // Without a clock (bytes from a file) as with one.
        for (bool clocked : {false, true}) {
            PTrevantCommandsDataReader reader;
            if (clocked)
                reader.setLineSettings(P_SerialSettings{115200, 8, 0, 1, 0});
            Units got;
            connect(&reader, &PCommandsDataReader::selectedNextPackage, &reader,
                    [&](const QByteArray& unit) { got.append(unit); });
            reader.receiveData(a + stray + b + a.left(20));
            QCOMPARE(got, Units{a});
            reader.settle();
            QCOMPARE(got, (Units{a, b}));
            QCOMPARE(reader.skips(), 1u);
            // The last unit, cut short, is given up too: nothing hides behind it.
            QCOMPARE(reader.heldBytes(), qsizetype(0));
            reader.receiveData(a);
            QCOMPARE(got, (Units{a, b, a}));
            QCOMPARE(reader.skips(), 1u);
        }
    }

    // From a receiver (the stop ordered by a unit): the rest of the chunk is settled.
    PTrevantCommandsDataReader reader;
    Units got;
    connect(&reader, &PCommandsDataReader::selectedNextPackage, &reader, [&](const QByteArray& unit) {
        got.append(unit);
        if (got.size() == 1)
            reader.settle();
    });
    reader.receiveData(a + falseHeader(60) + b);
    QCOMPARE(got, (Units{a, b}));
    QCOMPARE(reader.skips(), 1u);
}

// A fault before every unit of a stream: each one counted once, whatever its claim, against
// the count of faults the stream was built with; faults that overlap with nothing delivered
// between them are one.
void TestLinkPackageReader::skipsCountEachFault_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("units");
    QTest::addColumn<quint32>("skips");
    for (int claimed : {42, 60, 102, 2056}) {
        QByteArray stream;
        const int n = 300;
        for (int i = 0; i < n; ++i)
            stream += falseHeader(claimed) + data42(quint8(i));
        QTest::addRow("claim of %d before each of %d units", claimed, n) << stream << n << quint32(n);
    }
    {
        QByteArray stream;
        for (int i = 0; i < 200; ++i)
            stream += sim::withWrongSum(data42(quint8(i))) + data42(quint8(i + 1));
        QTest::newRow("a wrong sum before each of 200 units") << stream << 200 << 200u;
    }
    {
        // Three false starts inside one another, then the unit: one fault.
        QByteArray stream;
        for (int i = 0; i < 100; ++i)
            stream += falseHeader(60) + "xx" + falseHeader(80) + "y" + falseHeader(70) + data42(quint8(i));
        QTest::newRow("nested false starts before each of 100 units") << stream << 100 << 100u;
    }
    {
        QByteArray stream;
        for (int i = 0; i < 100; ++i)
            stream += data42(quint8(i));
        QTest::newRow("a clean stream") << stream << 100 << 0u;
    }
}

void TestLinkPackageReader::skipsCountEachFault()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, units);
    QFETCH(quint32, skips);
    for (const QList<QByteArray>& chunks : {QList<QByteArray>{stream}, randomSplit(stream, 3), randomSplit(stream, 4)}) {
        PTrevantCommandsDataReader reader;
        int got = 0;
        connect(&reader, &PCommandsDataReader::selectedNextPackage, &reader, [&](const QByteArray&) { ++got; });
        for (const QByteArray& chunk : chunks)
            reader.receiveData(chunk);
        // The last units wait behind the last false claim until the run stops.
        reader.settle();
        QCOMPARE(got, units);
        QCOMPARE(reader.skips(), skips);
    }
}

// A device that resets in the middle of a unit: half of it, then what the device sends as it
// starts again, and nothing whole between them: one fault, however it is made up and however
// the stream is cut. Faults a unit separates stay apart.
void TestLinkPackageReader::whatLiesBetweenTwoUnitsIsOneFault_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("units");
    QTest::addColumn<quint32>("skips");
    const QByteArray a = data42(20);
    const QByteArray b = data42(21);
    const QByteArray bad = sim::withWrongSum(data42(22));
    const QByteArray banner("Morvane TALVO boot 2.0.40 ok, self test passed\r\n");
    QTest::newRow("two wrong sums in a row") << (a + bad + bad + b) << 2 << 1u;
    QTest::newRow("half a unit, a banner") << (a + b.left(21) + banner + a) << 2 << 1u;
    QTest::newRow("half a unit, a banner, a false header") << (a + b.left(21) + banner + falseHeader(60) + b + a + b)
                                                           << 4 << 1u;
    QTest::newRow("half a unit, 0xFF") << (a + b.left(21) + QByteArray(16, char(0xFF)) + a) << 2 << 1u;
    QTest::newRow("half a unit, zeros") << (a + b.left(21) + QByteArray(32, '\0') + a) << 2 << 1u;
    QTest::newRow("half a unit, a false header") << (a + b.left(21) + falseHeader(60) + a + b) << 3 << 1u;
    QTest::newRow("half a unit, an overlong sentence, a wrong sum")
        << (a + b.left(21) + sentence("$PAPR", 120) + bad + a) << 2 << 1u;
    // Beside them: faults a unit separates are two.
    QTest::newRow("a wrong sum, a unit, a wrong sum") << (a + bad + b + bad + a) << 3 << 2u;
    {
        QByteArray stream = a;
        for (int i = 0; i < 50; ++i)
            stream += data42(quint8(i)).left(21) + banner + data42(quint8(i + 1)) + data42(quint8(i + 2));
        QTest::newRow("a reset after every two of 100 units") << stream << 101 << 50u;
    }
}

void TestLinkPackageReader::whatLiesBetweenTwoUnitsIsOneFault()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, units);
    QFETCH(quint32, skips);
    QList<QList<QByteArray>> chunkings{{stream}, bytewise(stream)};
    for (quint32 seed = 1; seed <= 6; ++seed)
        chunkings.append(randomSplit(stream, seed));
    for (const QList<QByteArray>& chunks : std::as_const(chunkings)) {
        const ReaderRun run = feed(chunks);
        QCOMPARE(int(run.units.size()), units);
        QCOMPARE(run.skips, skips);
    }
}

// Half a unit and then nothing real on the line: held, no fault yet (its rest may still come);
// once a unit comes behind it, it is passed over and the fault counted then, once. The false start
// behind it is the same fault; after a unit, the next one is another.
void TestLinkPackageReader::faultGivenUpIsCountedWhenTheUnitBehindItComes()
{
    ClockedReader r(115200);
    QSignalSpy counted(&r.reader, &PCommandsDataReader::skipCounted);
    const QByteArray a = data42(30);
    r.reader.receiveData(a.left(21));
    r.now = 60000;
    r.reader.receiveData(falseHeader(60).left(4));
    QCOMPARE(r.reader.skips(), 0u);
    QCOMPARE(counted.size(), 0);
    r.reader.receiveData(a);
    QCOMPARE(r.units, Units{a});
    QCOMPARE(r.reader.skips(), 1u);
    QCOMPARE(counted.size(), 1);
    r.reader.receiveData(a.left(30) + falseHeader(60) + a);
    QCOMPARE(r.units, (Units{a, a}));
    QCOMPARE(r.reader.skips(), 2u);
    QCOMPARE(counted.size(), 2);

    // Given up at the end of a wait with nothing behind it: no fault (a run cut short).
    ClockedReader settled(115200);
    settled.reader.receiveData(a.left(21));
    settled.reader.settle();
    QCOMPARE(settled.reader.skips(), 0u);
}

// The units that carry a check of their own are counted apart: packages, and "$" sentences with a
// right sum; a TSS1 record or a sentence without a sum is delivered but not counted.
void TestLinkPackageReader::checkedUnitsAreCounted()
{
    PTrevantCommandsDataReader reader;
    // A package, a sentence with its sum, a TSS1 record of its form and an acknowledgement count;
    // text of a TSS1 record's length without its form, and a sentence without a sum, do not.
    reader.receiveData(data42(1) + QByteArray(sim::fixtures::Tss1Record) + sim::nmea("HEHDT,1.0,T")
                       + QByteArray("$PAPR,1,2\r\n") + sim::tss1(sim::SentenceSample{}) + sim::ack(0x12, 0x19));
    QCOMPARE(reader.checkedUnits(), quint64(4));
}

// A unit's time is that of the chunk that brought its last byte, as the serial worker read it,
// however late the window thread takes the chunks.
void TestLinkPackageReader::unitTimesAreTheChunksReadTimes()
{
    const QByteArray a = data42(40);
    const QByteArray next = data42(41);
    ClockedReader r(9600);
    r.reader.receiveChunk(a.left(10), 0);
    r.now = 5000; // the window thread comes back
    r.reader.receiveChunk(a.mid(10, 10), 11);
    r.reader.receiveChunk(a.mid(20), 45);
    QCOMPARE(r.reader.lastUnitArrivalMs(), qint64(45));
    r.reader.receiveChunk(next, 90);
    QCOMPARE(r.units, (Units{a, next}));
    QCOMPARE(r.reader.skips(), 0u);
    QCOMPARE(r.reader.lineNowMs(), qint64(90));
    QCOMPARE(r.reader.lastUnitArrivalMs(), qint64(90));

    // Handed over without a time of their own, chunks came when handed over.
    ClockedReader late(9600);
    late.reader.receiveChunk(a.left(10), 0);
    late.now = 5000;
    late.reader.receiveData(a.mid(10) + next);
    QCOMPARE(late.units, (Units{a, next}));
    QCOMPARE(late.reader.skips(), 0u);
    QCOMPARE(late.reader.lastUnitArrivalMs(), qint64(5000));
}

QTEST_GUILESS_MAIN(TestLinkPackageReader)
#include "tst_link_packagereader.moc"
