// The printed text of a heading: rounded to its decimals first, then within [0, 360), so that no
// heading ever reads "360.00" and none reads below zero.

#include "kernel/link/headingtext.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

float erasedFloat()
{
    const quint32 bits = 0xFFFFFFFFu;
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

class TestHeadingText : public QObject
{
    Q_OBJECT

private slots:
    void textByHand_data();
    void textByHand();
    void everyTextLiesInATurnAndReadsTheValue();
    void shortBufferTakesTheTextsStart();
};

void TestHeadingText::textByHand_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("halvesUp");   // the same by the program's rounding
    // The double nearest each value, rounded to the decimal nearest it (and, by the program's
    // rounding, its product with the power of ten rounded halves up), then less a turn.
    QTest::newRow("359.994") << 359.994 << 2 << "359.99" << "359.99";
    // 359.995 is held as 359.99500000000000454...
    QTest::newRow("359.995") << 359.995 << 2 << "0.00" << "0.00";
    QTest::newRow("359.999") << 359.999 << 2 << "0.00" << "0.00";
    QTest::newRow("360") << 360.0 << 2 << "0.00" << "0.00";
    QTest::newRow("-0.004") << -0.004 << 2 << "0.00" << "0.00";
    // -0.005 is held as -0.00500000000000000010...: -0.01, a hundredth below north.
    QTest::newRow("-0.005") << -0.005 << 2 << "359.99" << "0.00";
    QTest::newRow("-0.006") << -0.006 << 2 << "359.99" << "359.99";
    QTest::newRow("-0.0") << -0.0 << 2 << "0.00" << "0.00";
    QTest::newRow("0") << 0.0 << 2 << "0.00" << "0.00";
    QTest::newRow("118.9") << 118.9 << 2 << "118.90" << "118.90";
    QTest::newRow("0.05") << 0.05 << 2 << "0.05" << "0.05";
    QTest::newRow("359.99") << 359.99 << 2 << "359.99" << "359.99";
    QTest::newRow("-90 is 270") << -90.0 << 2 << "270.00" << "270.00";
    QTest::newRow("725.25") << 725.25 << 2 << "5.25" << "5.25";
    QTest::newRow("-1079.999 (three turns less a thousandth)") << -1079.999 << 2 << "0.00" << "0.00";
    QTest::newRow("a float's 359.999") << double(359.999f) << 2 << "0.00" << "0.00";
    QTest::newRow("a float's 359.995") << double(359.995f) << 2 << "359.99" << "359.99";
    QTest::newRow("a float's -0.005") << double(-0.005f) << 2 << "0.00" << "0.00";
    QTest::newRow("one decimal: 359.96") << 359.96 << 1 << "0.0" << "0.0";
    QTest::newRow("one decimal: 359.94") << 359.94 << 1 << "359.9" << "359.9";
    QTest::newRow("three decimals: 359.9996") << 359.9996 << 3 << "0.000" << "0.000";
    QTest::newRow("three decimals: 12.3456") << 12.3456 << 3 << "12.346" << "12.346";
    // 359.5 is held exactly: a tie, to the even 360.
    QTest::newRow("no decimals: 359.5") << 359.5 << 0 << "0" << "0";
    QTest::newRow("no decimals: 358.5") << 358.5 << 0 << "358" << "359";
    // 271.255 is held as 271.25499999999999545, and times 100 is 27125.5 as a double.
    QTest::newRow("271.255") << 271.255 << 2 << "271.25" << "271.26";
    QTest::newRow("no decimals: 12.7") << 12.7 << 0 << "13" << "13";
    // 2^40 turns and a quarter and a bit: held exactly, whole turns taken off exactly.
    QTest::newRow("2^40 turns and 45.25") << std::ldexp(360.0, 40) + 45.25 << 2 << "45.25" << "45.25";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 2 << "nan" << "nan";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << "inf" << "inf";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 2 << "-inf" << "-inf";
    // Erased memory: a float of all ones, a not-a-number with its sign bit set, which the string
    // class prints as every other not-a-number.
    QTest::newRow("erased memory") << double(erasedFloat()) << 2 << "nan" << "nan";
}

void TestHeadingText::textByHand()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QFETCH(QString, halvesUp);
    QCOMPARE(headingText(value, decimals), text);
    QCOMPARE(headingText(value, decimals, HeadingRounding::HalvesUp), halvesUp);
}

// A sweep of headings near north and beyond a turn either way, at 0 to 4 decimals, by both
// roundings: every text is
// a plain decimal number in [0, 360) with the decimals asked for, and lies within half a unit of
// its last decimal of the value less whole turns (measured round the circle).
void TestHeadingText::everyTextLiesInATurnAndReadsTheValue()
{
    const QRegularExpression plain(QStringLiteral("^(0|[1-9][0-9]{0,2})(\\.[0-9]+)?$"));
    int checked = 0;
    for (int decimals = 0; decimals <= 4; ++decimals) {
        const double unit = std::pow(10.0, -decimals);
        for (double base : {-720.0, -360.0, 0.0, 360.0, 1440.0}) {
            for (int k = -2000; k <= 2000; ++k) {
                const double value = base + k * 0.000731;
                const QString text = headingText(value, decimals, k % 2 ? HeadingRounding::Nearest : HeadingRounding::HalvesUp);
                const QString where = QString("%1 at %2: %3").arg(value, 0, 'g', 17).arg(decimals).arg(text);
                QVERIFY2(plain.match(text).hasMatch(), qPrintable(where));
                QCOMPARE(text.contains(QLatin1Char('.')) ? int(text.size() - text.indexOf(QLatin1Char('.')) - 1) : 0, decimals);
                const double read = text.toDouble();
                QVERIFY2(read >= 0.0 && read < 360.0, qPrintable(where));
                const double apart = std::fabs(std::remainder(read - value, 360.0));
                QVERIFY2(apart <= unit / 2 + 1e-9, qPrintable(where));
                ++checked;
            }
        }
    }
    QVERIFY(checked > 100000);
}

void TestHeadingText::shortBufferTakesTheTextsStart()
{
    char text[4];
    QCOMPARE(headingChars(text, sizeof text, 118.9, 2), std::size_t(4));
    QCOMPARE(QByteArray(text, 4), QByteArray("118."));
    QCOMPARE(headingChars(text, 0, 118.9, 2), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestHeadingText)
#include "tst_link_headingtext.moc"
