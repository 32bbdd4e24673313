// The least time bytes take on the serial line, against figures worked out by hand: a character
// is a start bit, its data bits, a parity bit when there is one and its stop bits (one and a half
// taken as one), at the line's rate, rounded up to whole milliseconds.

#include "kernel/link/linetime.h"

#include <QSerialPort>
#include <QtTest>

#include <thread>

class TestLineTime : public QObject
{
    Q_OBJECT

private slots:
    void lineTimeOfBytes_data();
    void lineTimeOfBytes();
    void clockIsOneForEveryThread();
};

void TestLineTime::lineTimeOfBytes_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("ms");
    const int n = QSerialPort::NoParity;
    const int e = QSerialPort::EvenParity;
    const int o = QSerialPort::OddParity;
    const int mark = QSerialPort::MarkParity;
    const int one = QSerialPort::OneStop;
    const int two = QSerialPort::TwoStop;
    const int oneHalf = QSerialPort::OneAndHalfStop;
    // 8N1: 10 bits a byte.
    QTest::newRow("4800 8N1, 42 bytes: 87.5 ms") << 4800 << 8 << n << one << qint64(42) << qint64(88);
    QTest::newRow("9600 8N1, 42 bytes: 43.75 ms") << 9600 << 8 << n << one << qint64(42) << qint64(44);
    QTest::newRow("9600 8N1, 2056 bytes: 2141.7 ms") << 9600 << 8 << n << one << qint64(2056) << qint64(2142);
    QTest::newRow("9600 8N1, 48 bytes: exactly 50 ms") << 9600 << 8 << n << one << qint64(48) << qint64(50);
    QTest::newRow("115200 8N1, 185 bytes: 16.06 ms") << 115200 << 8 << n << one << qint64(185) << qint64(17);
    QTest::newRow("921600 8N1, 42 bytes: 0.46 ms") << 921600 << 8 << n << one << qint64(42) << qint64(1);
    QTest::newRow("921600 8N1, 1 byte") << 921600 << 8 << n << one << qint64(1) << qint64(1);
    // A parity bit, a second stop bit: 11 bits; seven data bits with parity: 10.
    QTest::newRow("9600 8E1, 42 bytes: 48.1 ms") << 9600 << 8 << e << one << qint64(42) << qint64(49);
    QTest::newRow("9600 8N2, 42 bytes: 48.1 ms") << 9600 << 8 << n << two << qint64(42) << qint64(49);
    QTest::newRow("9600 7E1, 42 bytes: 43.75 ms") << 9600 << 7 << e << one << qint64(42) << qint64(44);
    QTest::newRow("9600 7O2, 42 bytes: 48.1 ms") << 9600 << 7 << o << two << qint64(42) << qint64(49);
    QTest::newRow("9600 7M1, 42 bytes: 43.75 ms") << 9600 << 7 << mark << one << qint64(42) << qint64(44);
    QTest::newRow("9600 8N1.5, taken as 8N1") << 9600 << 8 << n << oneHalf << qint64(42) << qint64(44);
    QTest::newRow("19200 5N1, 10 bytes: 3.65 ms") << 19200 << 5 << n << one << qint64(10) << qint64(4);
    // Data bits not set: eight.
    QTest::newRow("9600, data bits unset") << 9600 << 0 << n << one << qint64(42) << qint64(44);
    QTest::newRow("no bytes") << 9600 << 8 << n << one << qint64(0) << qint64(0);
    QTest::newRow("unknown rate") << 0 << 8 << n << one << qint64(42) << qint64(-1);
}

void TestLineTime::lineTimeOfBytes()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(qint64, bytes);
    QFETCH(qint64, ms);
    P_SerialSettings line{};
    line.baudRate = baud;
    line.dataBits = dataBits;
    line.parity = parity;
    line.stopBits = stopBits;
    QCOMPARE(PLineTime::ms(line, bytes), ms);
}

// The serial worker stamps chunks and the window thread judges them on one clock: a time taken
// in one thread is never ahead of one taken after it in another.
void TestLineTime::clockIsOneForEveryThread()
{
    for (int i = 0; i < 50; ++i) {
        qint64 other = -1;
        std::thread t([&other] { other = PLineTime::nowMs(); });
        t.join();
        const qint64 here = PLineTime::nowMs();
        QVERIFY2(other <= here, qPrintable(QStringLiteral("%1 > %2").arg(other).arg(here)));
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 start = PLineTime::nowMs();
    QTest::qWait(120);
    const qint64 passed = PLineTime::nowMs() - start;
    // Milliseconds: within the elapsed timer's own reading of the same wait.
    QVERIFY(passed >= 115);
    QVERIFY(passed <= elapsed.elapsed() + 1);
}

QTEST_GUILESS_MAIN(TestLineTime)
#include "tst_link_linetime.moc"
