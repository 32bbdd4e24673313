// The package reader: whole units out of a byte stream cut at any place.

#include "kernel/link/packagereader.h"
#include "tests/support/simpacker.h"

#include <QElapsedTimer>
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
    // The clock moves to t and the reader looks at what it holds.
    void at(qint64 t)
    {
        now = t;
        reader.releaseOverdue();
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

    // The clock: a unit begun that cannot complete is passed over.
    void unitBegunIsPassedOverOnceItsClaimCannotHaveCome_data();
    void unitBegunIsPassedOverOnceItsClaimCannotHaveCome();
    void packageAtTheLinesPaceIsNotCut_data();
    void packageAtTheLinesPaceIsNotCut();
    void awaitedReplyIsHeldUntilTheWaitEnds();
    void settleReadsWhatAUnitBegunHid();
    void heldUnitsComeOutOnAQuietLine();
    void withoutALineRateNothingIsGivenUpByTheClock();
    // Skips: one per fault that a delivered unit separates from the next.
    void skipsCountEachFault_data();
    void skipsCountEachFault();
    void whatLiesBetweenTwoUnitsIsOneFault_data();
    void whatLiesBetweenTwoUnitsIsOneFault();
    void faultPassedOverByTheClockIsCountedThen();

    // Times are the line's: a chunk's is when it was read, "now" how far the line was read.
    void chunksReadInTimeAreNotLateWhenTakenLate();
    void overdueOnlyOnceTheLineHasBeenReadPastTheDeadline();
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

// On a quiet line, a short reply behind stray bytes that begin a unit: the unit begun is passed
// over once the line time of what it claims (10 bits a byte, rounded up to the millisecond) and
// the one-second margin have passed since its first byte came, and not a millisecond sooner.
void TestLinkPackageReader::unitBegunIsPassedOverOnceItsClaimCannotHaveCome_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dueMs"); // worked out by hand
    QTest::addColumn<quint32>("skips");
    // ':' waits for a TSS1 record of 27 bytes: 270 bits at 115200 bit/s = 2.3 ms -> 3.
    QTest::newRow(": at 115200") << QByteArray(":") << 115200 << 1003 << 1u;
    // "$PAPS" for 143 bytes: 1430 bits = 12.4 ms -> 13.
    QTest::newRow("$PAPS at 115200") << QByteArray("$PAPS") << 115200 << 1013 << 1u;
    // A sentence too long to count keeps the reply no longer, and counts nothing.
    QTest::newRow("$GPVTG at 115200") << QByteArray("$GPVTG,1") << 115200 << 1005 << 0u;
    // Half a sentence left from a run that just stopped: "$PAPR" waits for 95 bytes, 8.3 ms -> 9.
    QTest::newRow("half a $PAPR at 115200") << QByteArray("$PAPR,123.45,") << 115200 << 1009 << 1u;
    // Headers claiming 60 and 2056 bytes: 5.2 ms -> 6, 178.5 ms -> 179.
    QTest::newRow("claim of 60 at 115200") << falseHeader(60) << 115200 << 1006 << 1u;
    QTest::newRow("claim of 2056 at 115200") << falseHeader(2056) << 115200 << 1179 << 1u;
    // At 9600 bit/s the same claim needs 2141.7 ms -> 2142.
    QTest::newRow("claim of 2056 at 9600") << falseHeader(2056) << 9600 << 3142 << 1u;
    QTest::newRow("claim of 60 at 921600") << falseHeader(60) << 921600 << 1001 << 1u;
    // AA 55 01 with the reply's first bytes as code and length: 55 01 -> 341 + 2 bytes, 29.8 ms.
    QTest::newRow("AA 55 01 at 115200") << sim::hex("AA 55 01") << 115200 << 1030 << 1u;
}

void TestLinkPackageReader::unitBegunIsPassedOverOnceItsClaimCannotHaveCome()
{
    QFETCH(QByteArray, stray);
    QFETCH(int, baud);
    QFETCH(int, dueMs);
    QFETCH(quint32, skips);
    const QByteArray reply = sim::devicePackage(0x1A, sim::hex("10 00 01 02")); // 12 bytes
    ClockedReader r(baud);
    r.now = 0;
    r.reader.receiveData(stray + reply);
    QVERIFY(r.units.isEmpty());
    r.at(dueMs - 1);
    QVERIFY2(r.units.isEmpty(), "given up before its claim could have come");
    r.at(dueMs);
    QCOMPARE(r.units, Units{reply});
    QCOMPARE(r.reader.skips(), skips);
    QCOMPARE(r.reader.heldBytes(), qsizetype(0));

    // A longer margin holds it longer by as much.
    ClockedReader longer(baud);
    longer.reader.setHoldMarginMs(3000);
    longer.reader.receiveData(stray + reply);
    longer.at(dueMs + 1999);
    QVERIFY(longer.units.isEmpty());
    longer.at(dueMs + 2000);
    QCOMPARE(longer.units, Units{reply});

    // Its deadline runs from the chunk that brought its first byte, not from later chunks.
    ClockedReader later(baud);
    later.reader.receiveData(stray);
    later.now = 500;
    later.reader.receiveData(reply);
    later.at(dueMs - 1);
    QVERIFY(later.units.isEmpty());
    later.at(dueMs);
    QCOMPARE(later.units, Units{reply});
}

// A package whose bytes come at the line's pace is never cut, however long it is: its hold is
// the line time of its claim (2142 ms at 9600 bit/s), not a fixed second. Fed later than its
// line time and the margin allow, it is passed over and what follows it is read.
void TestLinkPackageReader::packageAtTheLinesPaceIsNotCut_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("lateMs"); // the last chunk this much after its line time
    QTest::addColumn<bool>("whole");
    QTest::newRow("2056 at 9600, at the line's pace") << 9600 << 2056 << 0 << true;
    QTest::newRow("2056 at 4800, at the line's pace") << 4800 << 2056 << 0 << true;
    QTest::newRow("2056 at 9600, last chunk 999 ms late") << 9600 << 2056 << 999 << true;
    QTest::newRow("2056 at 9600, last chunk 1010 ms late") << 9600 << 2056 << 1010 << false;
    QTest::newRow("185 at 4800, at the line's pace") << 4800 << 185 << 0 << true;
    QTest::newRow("185 at 4800, last chunk 1010 ms late") << 4800 << 185 << 1010 << false;
}

void TestLinkPackageReader::packageAtTheLinesPaceIsNotCut()
{
    QFETCH(int, baud);
    QFETCH(int, size);
    QFETCH(int, lateMs);
    QFETCH(bool, whole);
    const QByteArray big = sim::devicePackage(0x0B, sim::noise(size - 8, 31));
    const QByteArray next = data42(8);
    ClockedReader r(baud);
    // The first byte, then 64-byte chunks, each when its last byte has come at 10 bits a byte.
    for (qsizetype at = 0; at < big.size(); at = at == 0 ? 1 : at + 64) {
        const qsizetype end = qMin(at == 0 ? 1 : at + 64, big.size());
        qint64 t = (end * 10 * 1000 + baud - 1) / baud;
        if (end == big.size())
            t += lateMs;
        r.at(t);
        r.reader.receiveData(big.mid(at, end - at));
    }
    r.reader.receiveData(next);
    QCOMPARE(r.units, whole ? (Units{big, next}) : (Units{next}));
}

// While an exchange waits for a package of its size, one begun of that size is held past its
// line time (a device pausing in its reply) until the wait ends: settle() then gives it up.
void TestLinkPackageReader::awaitedReplyIsHeldUntilTheWaitEnds()
{
    const QByteArray big = sim::devicePackage(0x0B, sim::noise(2048, 32));
    ClockedReader r(9600);
    r.reader.setAwaitedSize(2056);
    r.reader.receiveData(big.left(1000));
    r.at(3500); // 1.36 s past its line time and the margin
    QVERIFY(r.units.isEmpty());
    QVERIFY(r.reader.heldBytes() > 0);
    r.reader.receiveData(big.mid(1000));
    QCOMPARE(r.units, Units{big});

    // A header of another size is judged by the clock meanwhile.
    ClockedReader other(115200);
    other.reader.setAwaitedSize(2056);
    const QByteArray ack = sim::ack(0x0E, 0x15);
    other.reader.receiveData(falseHeader(60) + ack);
    other.at(1006);
    QCOMPARE(other.units, Units{ack});

    // The wait is over: the size is no longer held, and the clock lets it go.
    ClockedReader ended(115200);
    ended.reader.setAwaitedSize(12);
    const QByteArray bit = sim::devicePackage(0x1A, sim::hex("10 00 01 02"));
    ended.reader.receiveData(falseHeader(12).left(5));
    ended.at(5000);
    QVERIFY(ended.units.isEmpty()); // a header not yet whole may still be the reply
    ended.reader.setAwaitedSize(0);
    ended.reader.receiveData(bit);
    QCOMPARE(ended.units, Units{bit});
}

// settle(): nothing more is to come for what has begun. The unit begun is passed over at once
// and every unit behind it read; a unit cut short with nothing behind it is no fault.
void TestLinkPackageReader::settleReadsWhatAUnitBegunHid()
{
    const QByteArray a = data42(10);
    const QByteArray b = data42(11);
    // Strays that the bytes behind them do not decide.
    for (const QByteArray& stray : {falseHeader(2056), falseHeader(100), QByteArray("$PAPS,1,2")}) {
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

// With an event loop the reader's own timer lets out what a unit begun holds on a quiet line.
void TestLinkPackageReader::heldUnitsComeOutOnAQuietLine()
{
    PTrevantCommandsDataReader reader;
    reader.setLineSettings(P_SerialSettings{115200, 8, 0, 1, 0});
    reader.setHoldMarginMs(50);
    QSignalSpy spy(&reader, &PCommandsDataReader::selectedNextPackage);
    const QByteArray reply = sim::devicePackage(0x1A, sim::hex("10 00 01 02"));
    QElapsedTimer t;
    t.start();
    reader.receiveData(QByteArray(":") + reply);
    QVERIFY(spy.isEmpty());
    QVERIFY(spy.wait(2000));
    QVERIFY2(t.elapsed() >= 50, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(spy.at(0).at(0).toByteArray(), reply);
}

void TestLinkPackageReader::withoutALineRateNothingIsGivenUpByTheClock()
{
    const QByteArray reply = sim::devicePackage(0x1A, sim::hex("10 00 01 02"));
    PTrevantCommandsDataReader reader;
    qint64 now = 0;
    reader.setClock([&now] { return now; });
    QSignalSpy spy(&reader, &PCommandsDataReader::selectedNextPackage);
    reader.receiveData(falseHeader(60) + reply);
    now = 1000000;
    reader.releaseOverdue();
    QVERIFY(spy.isEmpty());
    // More bytes decide it, as before.
    reader.receiveData(QByteArray(60, 'x'));
    QCOMPARE(spy.size(), 1);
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

// Half a unit and then nothing on the line: once the clock passes over it, the skip is counted,
// with no unit behind it (a run that records nothing shows its fault). The false start behind it
// is the same fault; after a unit, the next one is another.
void TestLinkPackageReader::faultPassedOverByTheClockIsCountedThen()
{
    ClockedReader r(115200);
    QSignalSpy counted(&r.reader, &PCommandsDataReader::skipCounted);
    const QByteArray a = data42(30);
    r.reader.receiveData(a.left(21));
    r.at(1003); // 42 bytes: 3.7 ms -> 4, and the margin
    QCOMPARE(r.reader.skips(), 0u);
    r.at(1004);
    QCOMPARE(r.reader.skips(), 1u);
    QCOMPARE(counted.size(), 1);
    r.reader.receiveData(falseHeader(60));
    r.at(3000);
    QCOMPARE(r.reader.skips(), 1u);
    QCOMPARE(counted.size(), 1);
    r.reader.receiveData(a);
    QCOMPARE(r.units, Units{a});
    r.reader.receiveData(a.left(30));
    r.at(5000);
    QCOMPARE(r.reader.skips(), 2u);
    QCOMPARE(counted.size(), 2);

    // Given up at the end of a wait with nothing behind it: no fault (a run cut short).
    ClockedReader settled(115200);
    settled.reader.receiveData(a.left(21));
    settled.reader.settle();
    QCOMPARE(settled.reader.skips(), 0u);
}

// A unit half read when the window thread stopped taking chunks: the rest came in time, in chunks
// read at their line times, taken seconds later. Judged by when they were read, the unit is
// whole; the same chunks handed over as if they had come when taken are late, and the unit is
// passed over.
void TestLinkPackageReader::chunksReadInTimeAreNotLateWhenTakenLate()
{
    const QByteArray a = data42(40);
    const QByteArray next = data42(41);
    ClockedReader r(9600);
    r.reader.receiveChunk(a.left(10), 0);
    r.now = 5000; // the window thread comes back
    r.reader.receiveChunk(a.mid(10, 10), 11);
    r.reader.receiveChunk(a.mid(20), 45);
    r.reader.receiveChunk(next, 90);
    QCOMPARE(r.units, (Units{a, next}));
    QCOMPARE(r.reader.skips(), 0u);
    QCOMPARE(r.reader.lineNowMs(), qint64(90));
    QCOMPARE(r.reader.lastUnitArrivalMs(), qint64(90));

    ClockedReader late(9600);
    late.reader.receiveChunk(a.left(10), 0);
    late.now = 5000;
    late.reader.receiveData(a.mid(10, 10));
    late.reader.receiveData(a.mid(20) + next);
    QCOMPARE(late.units, Units{next});
    QCOMPARE(late.reader.skips(), 1u);
}

// The reader's own timer: what it holds is overdue only once the line has been read past the
// deadline (the serial worker's report), whatever the clock of the window thread says.
void TestLinkPackageReader::overdueOnlyOnceTheLineHasBeenReadPastTheDeadline()
{
    const QByteArray reply = sim::devicePackage(0x1A, sim::hex("10 00 01 02"));
    ClockedReader r(115200);
    qint64 seen = 0;
    r.reader.setLineSeen([&seen] { return seen; });
    r.reader.receiveChunk(falseHeader(60) + reply, 0);
    r.now = 60000; // the window thread is late; the worker has read up to `seen`
    seen = 1005;
    r.reader.releaseOverdue();
    QVERIFY(r.units.isEmpty());
    seen = 1006; // 60 bytes: 5.2 ms -> 6, and the margin
    r.reader.releaseOverdue();
    QCOMPARE(r.units, Units{reply});
    QCOMPARE(r.reader.skips(), 1u);
}

QTEST_GUILESS_MAIN(TestLinkPackageReader)
#include "tst_link_packagereader.moc"
