// The TALVO numeric strip and the GNSS extended line: layouts by format, field sources, height
// labels and decimals, satellites and constellation marks, baro rows, scaling.

#include "paintrecorder.h"
#include "panelbench.h"

#include "views/gnssextendeddata.h"
#include "views/runtalvodata.h"
#include "views/runtrevanttab.h"

#include <QRegularExpression>
#include <QtTest>

#include <array>
#include <cmath>
#include <utility>

namespace {
// The sizes the tests draw at unless a row gives another. The outer frame ends one unit short of
// them, at 979 x 90 and 585 x 29, and both heights are 3 above the panels' size hints of 88 and
// 27. The base lines and frame coordinates expected below belong to these sizes.
const QSize Strip(980, 91);
const QSize Line(586, 30);

// The base lines of the strip's three data rows: 43, 62, 81 (on 83 the last row's descenders
// sit on the frames' bottom line).
constexpr std::array<int, 3> Rows = {43, 62, 81};

// The text that stands centred (within half a unit) in the frame from `left` to `right` on base
// line y; empty when none does.
QString centredTitle(const Drawing &d, int left, int right, qreal y)
{
    for (const DrawnText &t : d.texts) {
        // The recorded position is the left end of the base line, so the centre lies half the
        // text's advance further right. It is measured in the text's own font because a title may
        // be drawn smaller than the nominal size.
        const qreal centre = t.at.x() + QFontMetricsF(t.font).horizontalAdvance(t.text) / 2;
        // Dividing by 2.0 keeps the half unit: the frame from 1 to 190 has its centre at 95.5, and
        // an integer division would give 95 and use up the whole tolerance.
        if (qAbs(t.at.y() - y) < 0.01 && qAbs(centre - (left + right) / 2.0) < 0.5)
            return t.text;
    }
    // A null string compares equal to an empty one in QCOMPARE, so a missing title shows as a
    // mismatch with the expected text.
    return {};
}

}

// Checks what the two panels paint without comparing pixels. A test fills the device parameters
// and output record of a PanelBench, has one panel drawn from its snapshot into a Drawing, and
// then looks up texts, colours and frames by their coordinates. Labels and titles are expected in
// yellow (255, 255, 0), values in white and frame lines in (10, 40, 120), and several tests tell
// the kinds of text apart by these colours alone.
class TestTalvoPanels : public QObject
{
    Q_OBJECT

    RunTalvoData *m_strip = nullptr;
    GNSSExtendedData *m_line = nullptr;

    // Takes the snapshot and draws at the moment of the call, so a test sets its parameters and
    // record fields before it and keeps one Drawing for each state it compares.
    Drawing strip(const PanelBench &b, QSize size = Strip) { return record(*m_strip, b.snap(), size); }
    Drawing line(const PanelBench &b, QSize size = Line) { return record(*m_line, b.snap(), size); }

private slots:
    // Qt Test calls init and cleanup around every data row as well as every plain test, so each
    // row gets fresh panels and no state passes from one format to the next.
    void init()
    {
        m_strip = new RunTalvoData(nullptr, nullptr);
        m_line = new GNSSExtendedData(nullptr, nullptr);
    }
    // Runs also after a failed check, which returns early from the test function. That is why the
    // test bodies need no clean-up of their own.
    void cleanup()
    {
        delete m_strip;
        delete m_line;
    }

    // Qt Test finds the tests through these private slots. A slot whose name ends in _data is not
    // run as a test but fills the table for the slot of the same name without the suffix, so the
    // two names must change together.
    void sizeHints();
    void emptyStripFormats_data();
    void emptyStripFormats();
    void format11ReadsGnssFields13Inertial();
    void extendedSolutionRow_data();
    void extendedSolutionRow();
    void heightLabels_data();
    void heightLabels();
    void heightDecimals_data();
    void heightDecimals();
    void satelliteCounts_data();
    void satelliteCounts();
    void constellationMarks_data();
    void constellationMarks();
    void baroGroup_data();
    void baroGroup();
    void tss1HeaveInCentimetres();
    void doublingWidthDoublesEveryX_data();
    void doublingWidthDoublesEveryX();
    void everyGroupStandsInItsColumns_data();
    void everyGroupStandsInItsColumns();
    void labelsEndClearOfTheirValues_data();
    void labelsEndClearOfTheirValues();
    void columnsAndTitlesShareOneSize_data();
    void columnsAndTitlesShareOneSize();
    void widestTextsKeepClearOfTheirFrames_data();
    void widestTextsKeepClearOfTheirFrames();
    void widestFiguresPrintWholeAndZeroWithoutSign_data();
    void widestFiguresPrintWholeAndZeroWithoutSign();

    void gnssLineTexts_data();
    void gnssLineTexts();
    void gnssLineFormats_data();
    void gnssLineFormats();
};

void TestTalvoPanels::sizeHints()
{
    QCOMPARE(m_strip->sizeHint(), QSize(980, 88));
    QCOMPARE(m_line->sizeHint(), QSize(586, 27));
    // Each repaints itself every 100 ms.
    for (QWidget *panel : {static_cast<QWidget *>(m_strip), static_cast<QWidget *>(m_line)}) {
        // The timer is found as a child object of the panel, which ties its lifetime to the
        // panel's. It must already run after construction, as the panels are never shown here.
        const QList<QTimer *> timers = panel->findChildren<QTimer *>();
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers.first()->isActive());
        QCOMPARE(timers.first()->interval(), 100);
    }
}

void TestTalvoPanels::emptyStripFormats_data()
{
    QTest::addColumn<int>("format");
    // Formats for which the strip has no group to draw. The value 200 stands for numbers far above
    // the known ones and still fits the quint8 that the bench takes.
    for (int format : {0, 1, 2, 3, 6, 10, 22, 35, 39, 200})
        QTest::addRow("%d", format) << format;
}

void TestTalvoPanels::emptyStripFormats()
{
    QFETCH(int, format);
    // The braces matter: with parentheses the line would declare a function taking a quint8
    // parameter named format, not an object. The same holds for the other benches built from a
    // fetched format.
    PanelBench b{quint8(format)};
    const Drawing d = strip(b);
    // The single rectangle is the outer frame. It is painted first for every format, which
    // doublingWidthDoublesEveryX relies on when it skips the first rectangle.
    QCOMPARE(d.rects.size(), 1);
    QCOMPARE(d.rects.first().device, QRectF(0, 0, 979, 90));
    QCOMPARE(d.rects.first().pen.color(), QColor(10, 40, 120));
    QVERIFY(d.texts.isEmpty());
}

// Gives each pair of GNSS and inertial fields two different values, so a column that reads the
// wrong source prints the wrong number. For example, latitude must read 55.1234567 in format 11
// and 44.7654321 in format 13.
void TestTalvoPanels::format11ReadsGnssFields13Inertial()
{
    for (int format : {11, 13}) {
        PanelBench b{quint8(format)};
        P_Data &r = b.out();
        r.gnssLatitude = 55.1234567;
        r.latitude = 44.7654321;
        r.gnssOffset[0] = 1.5;
        r.insOffset[0] = -2.25;
        r.gnssVNorth = 3.5;
        r.vNorth = 4.5;
        const Drawing d = strip(b);
        const bool gnss = format == 11;
        QCOMPARE(centredTitle(d, 1, 190, 20), QString("Position abs (deg,m)"));
        QCOMPARE(d.at(60, 43), gnss ? QString("55.1234567") : QString("44.7654321"));
        // The leading spaces are part of the expected text: offsets are padded to nine characters
        // and velocities to six, so that the decimal points of a column line up. Without the
        // padding the lookup would return a different string and fail.
        QCOMPARE(d.at(249, 43), gnss ? QString("     1.50") : QString("    -2.25"));
        QCOMPARE(d.at(407, 43), gnss ? QString("  3.50") : QString("  4.50"));
        // "GNSS pos." shows the GNSS offsets in both.
        QCOMPARE(centredTitle(d, 611, 765, 20), QString("GNSS pos. (m)"));
        QCOMPARE(d.at(670, 43), QString("     1.50"));
        QCOMPARE(centredTitle(d, 777, 976, 20), QString("Baro data"));
        QVERIFY(d.hasRect(frameRect(488, 0, 607, 87)));
    }
}

void TestTalvoPanels::extendedSolutionRow_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("shown");
    // Variant 1 takes the extended solution row away in format 13 but not in format 11, while
    // variants 0 and 2 leave it in place. The pairs show that the format and the variant decide
    // together.
    QTest::newRow("11 variant 1") << 11 << 1 << true;
    QTest::newRow("13 variant 1") << 13 << 1 << false;
    QTest::newRow("13 variant 0") << 13 << 0 << true;
    QTest::newRow("29 variant 2") << 29 << 2 << true;
}

void TestTalvoPanels::extendedSolutionRow()
{
    QFETCH(int, format);
    QFETCH(int, variant);
    QFETCH(bool, shown);
    PanelBench b{quint8(format)};
    b.dev().image.Params.Output_Data_Variant = quint8(variant);
    b.out().gnssInfo1Bits = 3;
    const Drawing d = strip(b);
    // Label and value are checked separately, so a row that loses only one of them also fails. The
    // lookup gives an empty string where nothing is drawn, which is the expected result for a
    // hidden row.
    QCOMPARE(d.at(493, 81), shown ? QString("Ext.sol.") : QString());
    QCOMPARE(d.at(563, 81), shown ? QString("3") : QString());
}

void TestTalvoPanels::heightLabels_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("hBarMode");
    QTest::addColumn<int>("b");
    QTest::addColumn<QPointF>("where");
    QTest::addColumn<QString>("label");
    // The third row of the first navigation group. The other positions in the table belong to
    // layouts that put the height elsewhere, such as (604, 81) for formats 20 and 21.
    const QPointF nav(5, 81);
    QTest::newRow("13 mode 2") << 13 << 2 << 0 << nav << "Heave";
    QTest::newRow("13 mode 1") << 13 << 1 << 0 << nav << "Alt.";
    QTest::newRow("29 mode 3") << 29 << 3 << 0 << nav << "Heave";
    // Formats 11, 32 and 37 keep "Alt." in the position group even in mode 2, where format 13
    // changes to "Heave". The linear motion group of 32 and 37 says "Heave" whatever the mode, so
    // one strip can carry both labels.
    QTest::newRow("11 mode 2") << 11 << 2 << 0 << nav << "Alt.";
    QTest::newRow("32 mode 2") << 32 << 2 << 0 << nav << "Alt.";
    QTest::newRow("37 mode 2") << 37 << 2 << 0 << nav << "Alt.";
    QTest::newRow("14 mode 2") << 14 << 2 << 0 << QPointF(374, 81) << "Heave";
    QTest::newRow("20 follows B") << 20 << 0 << 2 << QPointF(604, 81) << "Heave";
    // Formats 20 and 21 take the label from nmeaB and not from h_bar_mode: B is 1 here, so the
    // label stays "Alt." although the mode is 2.
    QTest::newRow("21 B 1, mode 2") << 21 << 2 << 1 << QPointF(604, 81) << "Alt.";
    // Only the low byte of B counts: 0x102 has the low byte 2 and gives "Heave", as a plain 2 does
    // in format 20.
    QTest::newRow("21 B low byte") << 21 << 0 << 0x102 << QPointF(604, 81) << "Heave";
    QTest::newRow("32 linear motion") << 32 << 0 << 0 << QPointF(782, 43) << "Heave";
    QTest::newRow("37 linear motion") << 37 << 1 << 0 << QPointF(782, 43) << "Heave";
    QTest::newRow("15 linear motion mode 2") << 15 << 2 << 0 << QPointF(432, 43) << "Heave";
    QTest::newRow("16 linear motion mode 0") << 16 << 0 << 0 << QPointF(432, 43) << "Altitude";
    QTest::newRow("16 linear rate mode 2") << 16 << 2 << 0 << QPointF(625, 43) << "Heave";
    QTest::newRow("17 mode 2") << 17 << 2 << 0 << QPointF(842, 40) << "Heave (m)";
    QTest::newRow("17 mode 0") << 17 << 0 << 0 << QPointF(842, 40) << "Altitude (m)";
    QTest::newRow("18 follows B") << 18 << 0 << 2 << QPointF(842, 40) << "Heave (m)";
    QTest::newRow("34") << 34 << 0 << 0 << QPointF(842, 40) << "Heave (m)";
}

void TestTalvoPanels::heightLabels()
{
    QFETCH(int, format);
    QFETCH(int, hBarMode);
    QFETCH(int, b);
    QFETCH(QPointF, where);
    QFETCH(QString, label);
    // Named bench and not b as elsewhere, because QFETCH declares a local variable with the name
    // of each column and this table has a column b.
    PanelBench bench{quint8(format)};
    bench.dev().image.Params.h_bar_mode = quint8(hBarMode);
    bench.out().nmeaB = quint32(b);
    const Drawing d = strip(bench);
    QCOMPARE(d.at(where.x(), where.y()), label);
    // The pointer from find is used without a check because the comparison above has already found
    // the label; had it failed, the test would have returned there.
    QCOMPARE(d.find(label)->color, QColor(255, 255, 0));
}

void TestTalvoPanels::heightDecimals_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("hssRes");
    QTest::addColumn<int>("hBarMode");
    QTest::addColumn<QPointF>("where");
    QTest::addColumn<QString>("value");
    const double h = 12.345678;
    Q_UNUSED(h);
    const QPointF nav(60, 81);
    // These formats give four decimals only when high resolution and a heave mode come together:
    // 12.345678 prints as 12.3457 in mode 2 and as 12.35 in mode 1, although HSS_res is 1 in both
    // rows.
    for (int format : {13, 24, 29, 31}) {
        QTest::addRow("%d high resolution heave", format) << format << 1 << 2 << nav << "12.3457";
        QTest::addRow("%d high resolution altitude", format) << format << 1 << 1 << nav << "12.35";
    }
    // Here the ordinary resolution has three decimals and not two, so 12.345678 rounds to 12.346.
    for (int format : {30, 36}) {
        QTest::addRow("%d high resolution heave", format) << format << 1 << 2 << nav << "12.3457";
        QTest::addRow("%d ordinary", format) << format << 0 << 2 << nav << "12.346";
    }
    // HSS_res and the heave mode are both set in these rows, so they show that neither adds
    // decimals to the position group of these formats.
    for (int format : {11, 12, 32, 37})
        QTest::addRow("%d always 2", format) << format << 1 << 2 << nav << "12.35";
    for (int format : {17, 18}) {
        QTest::addRow("%d high resolution heave", format) << format << 1 << 2 << QPointF(867, 63) << "12.3457";
        QTest::addRow("%d ordinary", format) << format << 0 << 2 << QPointF(867, 63) << "12.35";
    }
    for (int format : {20, 21}) {
        QTest::addRow("%d high resolution heave", format) << format << 1 << 2 << QPointF(659, 81) << "12.3457";
        QTest::addRow("%d ordinary", format) << format << 0 << 2 << QPointF(659, 81) << "12.35";
    }
    QTest::newRow("14 always 2") << 14 << 1 << 2 << QPointF(429, 81) << "12.35";
}

void TestTalvoPanels::heightDecimals()
{
    QFETCH(int, format);
    QFETCH(int, hssRes);
    QFETCH(int, hBarMode);
    QFETCH(QPointF, where);
    QFETCH(QString, value);
    PanelBench b{quint8(format)};
    b.dev().image.Params.HSS_res = quint8(hssRes);
    b.dev().image.Params.h_bar_mode = quint8(hBarMode);
    // The formats take their height from different fields. All three get the same number because
    // this test is about the decimals; which source a format reads plays no part in it.
    b.out().height = 12.345678;
    b.out().gnssHeight = 12.345678;
    b.out().nmeaHeight = 12.345678;
    const Drawing d = strip(b);
    QCOMPARE(d.at(where.x(), where.y()), value);
    QCOMPARE(d.find(value)->color, QColor(255, 255, 255));
}

void TestTalvoPanels::satelliteCounts_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QPointF>("where");
    QTest::addColumn<QString>("text");
    // Format 11 prints two separate counts, 12 and 9. The other two formats print the one solution
    // count on both sides of the slash, giving 7/7, even though the fields with 12 and 9 are
    // filled for them too.
    QTest::newRow("11 two bytes") << 11 << QPointF(553, 43) << "12/9";
    QTest::newRow("13 one count") << 13 << QPointF(553, 43) << "7/7";
    QTest::newRow("14 minimal") << 14 << QPointF(922, 43) << "7/7";
}

void TestTalvoPanels::satelliteCounts()
{
    QFETCH(int, format);
    QFETCH(QPointF, where);
    QFETCH(QString, text);
    PanelBench b{quint8(format)};
    b.out().gnssInfo2 = 12;       // format 11: "#SVs"
    b.out().gnssInfo2Copy = 9;    // format 11: "#solnSVs"
    b.out().solnSVs = 7;          // the other formats' count in the solution
    const Drawing d = strip(b);
    QCOMPARE(d.at(where.x(), where.y()), text);
    // The label stands 60 units left of its value in both layouts: 553 - 60 = 493 in the
    // navigation strip and 922 - 60 = 862 in the minimal one.
    QCOMPARE(d.at(where.x() - 60, 43), QString("#Sat"));
}

// Each byte carries two constellations, and one set bit within a constellation's mask is enough
// for its mark. The rows cover several bits at once, single bits, and bits that belong to no mark.
void TestTalvoPanels::constellationMarks_data()
{
    QTest::addColumn<int>("gpsGlo");
    QTest::addColumn<int>("galBei");
    QTest::addColumn<QStringList>("marks");   // at x 493, 526, 556, 583
    QTest::newRow("none") << 0 << 0 << QStringList{"", "", "", ""};
    QTest::newRow("GPS and Galileo") << 0x07 << 0x01 << QStringList{"GPS", "", "Gal", ""};
    QTest::newRow("single GPS bit 2") << 0x04 << 0 << QStringList{"GPS", "", "", ""};
    QTest::newRow("GLONASS bit 5, BeiDou bit 4") << 0x20 << 0x10 << QStringList{"", "GLO", "", "Bei"};
    // 0xC8 is the complement of 0x37 and 0xCE that of 0x31, the two values of the last row.
    // Together the two rows place every bit of both bytes either inside or outside the masks.
    QTest::newRow("bits outside the masks") << 0xC8 << 0xCE << QStringList{"", "", "", ""};
    QTest::newRow("all") << 0x37 << 0x31 << QStringList{"GPS", "GLO", "Gal", "Bei"};
}

void TestTalvoPanels::constellationMarks()
{
    QFETCH(int, gpsGlo);
    QFETCH(int, galBei);
    QFETCH(QStringList, marks);
    PanelBench b(12);
    b.out().gnssSignals = quint8(gpsGlo);
    b.out().gnssExtStatus = quint8(galBei);
    const Drawing d = strip(b);
    const int xs[] = {493, 526, 556, 583};
    // Each mark has its own fixed column, so an absent one leaves a gap and the others do not move
    // up.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(d.at(xs[i], 62), marks.at(i));
}

// The rows a format shows are fixed by the format, except that Hs_wave removes the pressure row in
// 13 and 16. Formats 11, 15 and 26 are run with Hs_wave set to prove that they keep it. A missing
// row leaves its place empty, so temperature stays on the third base line even where altitude is
// absent.
void TestTalvoPanels::baroGroup_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("hsWave");
    QTest::addColumn<QStringList>("labels");   // the three rows at x 782
    QTest::addColumn<QStringList>("values");   // at x 903
    const QStringList all = {"Alt. (m)", "Press. (Pa)", "Temp. (degC)"};
    const QStringList allValues = {"-3.5", "101325", "21.3"};
    QTest::newRow("11 Hs_wave ignored") << 11 << 1 << all << allValues;
    QTest::newRow("12") << 12 << 0 << all << allValues;
    QTest::newRow("15") << 15 << 1 << all << allValues;
    QTest::newRow("13") << 13 << 0 << QStringList{"Alt. (m)", "Press. (Pa)", ""} << QStringList{"-3.5", "101325", ""};
    QTest::newRow("13 Hs_wave") << 13 << 1 << QStringList{"Alt. (m)", "", ""} << QStringList{"-3.5", "", ""};
    QTest::newRow("16 Hs_wave") << 16 << 1 << QStringList{"Alt. (m)", "", ""} << QStringList{"-3.5", "", ""};
    QTest::newRow("26") << 26 << 1 << QStringList{"", "Press. (Pa)", "Temp. (degC)"} << QStringList{"", "101325", "21.3"};
    QTest::newRow("27") << 27 << 0 << QStringList{"", "Press. (Pa)", ""} << QStringList{"", "101325", ""};
}

void TestTalvoPanels::baroGroup()
{
    QFETCH(int, format);
    QFETCH(int, hsWave);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, values);
    PanelBench b{quint8(format)};
    b.dev().image.Params.Hs_wave = quint8(hsWave);
    // The inputs are chosen to show the rounding: -3.46 becomes -3.5 with one decimal, 101325.4
    // becomes 101325 with none, and 21.26 becomes 21.3.
    b.out().baroHeight = -3.46;
    b.out().pressure = 101325.4;
    b.out().baroTemperature = 21.26;
    const Drawing d = strip(b);
    QCOMPARE(centredTitle(d, 777, 976, 20), QString("Baro data"));
    QVERIFY(d.hasRect(frameRect(777, 0, 976, 87)));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(d.at(782, Rows[i]), labels.at(i));
        QCOMPARE(d.at(903, Rows[i]), values.at(i));
    }
}

void TestTalvoPanels::tss1HeaveInCentimetres()
{
    for (int format : {19, 33}) {
        PanelBench b{quint8(format)};
        // The heave field already holds centimetres in these formats: -12.6 is printed rounded to
        // -13 and is not multiplied by 100. The accelerations keep two decimals in a field of six
        // characters.
        b.out().heave = -12.6;
        b.out().horAcc = 0.0383;
        b.out().verAcc = -1.5;
        const Drawing d = strip(b);
        QCOMPARE(centredTitle(d, 821, 975, 40), QString("Heave (cm)"));
        QCOMPARE(centredTitle(d, 596, 817, 20), QString("Linear acceleration (m/s2)"));
        QCOMPARE(d.at(887, 63), QString("-13"));
        QCOMPARE(d.at(720, 48), QString("  0.04"));
        QCOMPARE(d.at(720, 68), QString(" -1.50"));
        QVERIFY(d.hasRect(frameRect(821, 0, 975, 87)));
    }
}

void TestTalvoPanels::doublingWidthDoublesEveryX_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("line");
    for (int format : {11, 14, 16, 19, 21, 32})
        QTest::addRow("strip %d", format) << format << false;
    QTest::newRow("line 13") << 13 << true;
}

void TestTalvoPanels::doublingWidthDoublesEveryX()
{
    QFETCH(int, format);
    QFETCH(bool, line);
    PanelBench b{quint8(format)};
    // The extended line draws its values only with a variant other than 0, a nonzero solution
    // count and a known type byte. Without these settings it would show just its two captions, and
    // the value columns would go untested.
    b.dev().image.Params.Output_Data_Variant = 1;
    b.out().solnSVs = 5;
    b.out().gnssInfo1 = 0x45;
    const QSize size = line ? Line : Strip;
    const QSize wide(size.width() * 2, size.height());
    // The fetched bool named line hides the member function of the same name, so the function has
    // to be called through this.
    const Drawing one = line ? this->line(b, size) : strip(b, size);
    const Drawing two = line ? this->line(b, wide) : strip(b, wide);
    // Guards against comparing two nearly empty drawings. Four is exactly what the extended line
    // gives here: two captions and two values.
    QVERIFY(one.texts.size() >= 4);
    QCOMPARE(two.texts.size(), one.texts.size());
    for (int i = 0; i < one.texts.size(); ++i) {
        QCOMPARE(two.texts[i].text, one.texts[i].text);
        QCOMPARE(two.texts[i].device.x(), 2 * one.texts[i].device.x());
        // Only the width changes, so the vertical positions must stay as they are; horizontal and
        // vertical scaling are independent.
        QCOMPARE(two.texts[i].device.y(), one.texts[i].device.y());
    }
    // Starts at 1 to leave out the outer frame, which ends one unit short of the width: 979 at a
    // width of 980, but 1959 rather than 1958 at 1960.
    for (int i = 1; i < one.rects.size(); ++i)
        QCOMPARE(two.rects[i].device.right(), 2 * one.rects[i].device.right());
}

namespace {

// One group of a layout as the strip's layout tables give it: frame left..right, the title's
// base line (the title stands centred in the frame), the label and value columns, and the labels
// of the three rows (empty: no label in that row; a row with a label has a value).
struct GroupColumns
{
    // The tables below fill this struct by position, so the order of the fields must not change
    // without them: title, left, right, title row, label column, value column, labels.
    const char *title;
    int left, right, titleRow, labelX, valueX;
    QStringList labels;
};
using Layout = QList<GroupColumns>;

// The four groups that the navigation formats have in common. What stands to their right from x
// 777 depends on the format, baro data in 12 and linear motion in 32, and is added to this list
// row by row.
const Layout navigation = {
    {"Position abs (deg,m)", 1, 190, 20, 5, 60, {"Lat", "Long", "Alt."}},
    {"Position rel. (m)", 194, 348, 20, 199, 249, {"North", "East", "Up"}},
    {"Velocity (m/s)", 352, 475, 20, 357, 407, {"North", "East", "Up"}},
    {"GNSS pos. (m)", 611, 765, 20, 615, 670, {"North", "East", "Up"}},
};

} // namespace
// Lets a Layout travel through a test column, which stores its values by meta-type. The macro has
// to stand outside any namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(Layout)

void TestTalvoPanels::everyGroupStandsInItsColumns_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<Layout>("groups");
    const GroupColumns baro{"Baro data", 777, 976, 20, 782, 903, {"Alt. (m)", "Press. (Pa)", "Temp. (degC)"}};
    QTest::newRow("navigation, 12") << 12 << (navigation + Layout{baro});
    QTest::newRow("navigation, 32") << 32
                                    << (navigation
                                        + Layout{{"Linear motion (m)", 777, 966, 20, 782, 852, {"Heave", "Surge", "Sway"}}});
    QTest::newRow("minimal, 14") << 14
                                 << Layout{{"Position abs (deg,m)", 370, 559, 20, 374, 429, {"Lat", "Long", "Alt."}},
                                           {"Position rel. (m)", 563, 717, 20, 568, 618, {"North", "East", "Up"}},
                                           {"Velocity (m/s)", 721, 844, 20, 726, 776, {"North", "East", "Up"}},
                                           {"GNSS data", 857, 976, 20, 862, 922, {"#Sat", "", ""}}};
    QTest::newRow("NMEA, 20") << 20
                              << Layout{{"Position abs (deg,m)", 596, 814, 20, 604, 659, {"Lat", "Long", "Alt."}},
                                        {"Position rel. (m)", 822, 976, 20, 827, 877, {"North", "East", "Up"}}};
    // "Altitude" is expected without setting h_bar_mode, so this row depends on the bench starting
    // in a mode that is not a heave mode; heightLabels covers the change to "Heave".
    QTest::newRow("motion, 15") << 15
                                << Layout{{"Linear motion (m)", 427, 616, 20, 432, 502, {"Altitude", "Surge", "Sway"}},
                                          {"Linear rate (m/s)", 620, 773, 20, 625, 695, {"Altitude", "Surge", "Sway"}},
                                          baro};
    QTest::newRow("baro only, 26") << 26
                                   << Layout{{"Baro data", 777, 976, 20, 782, 903, {"", "Press. (Pa)", "Temp. (degC)"}}};
}

// Moving a frame, a title, a label or a value column of any group shows here.
void TestTalvoPanels::everyGroupStandsInItsColumns()
{
    QFETCH(int, format);
    QFETCH(Layout, groups);
    PanelBench b{quint8(format)};
    const Drawing d = strip(b);
    for (const GroupColumns &g : groups) {
        const QString where = QString("%1 in format %2").arg(g.title).arg(format);
        QVERIFY2(d.hasRect(frameRect(g.left, 0, g.right, 87)), qPrintable(where + ": frame"));
        QCOMPARE(centredTitle(d, g.left, g.right, g.titleRow), QString(g.title));
        for (int row = 0; row < 3; ++row) {
            const int y = Rows[size_t(row)];
            QCOMPARE(d.at(g.labelX, y), g.labels[row]);
            // Ties each value to its label in both directions: a labelled row must have a value,
            // and a row without a label must have none. For the "GNSS data" group of format 14
            // this means that only the first row is filled.
            QVERIFY2(d.at(g.valueX, y).isEmpty() == g.labels[row].isEmpty(),
                     qPrintable(QString("%1: value of row %2").arg(where).arg(y)));
        }
    }
}

void TestTalvoPanels::labelsEndClearOfTheirValues_data()
{
    QTest::addColumn<int>("format");
    for (int format : {11, 12, 14, 15, 20, 26, 32})
        QTest::addRow("%d", format) << format;
}

// A label that would run into its value column at the nominal size is drawn smaller: whatever
// the fonts of the machine, every label ends at least half its line height before its value.
void TestTalvoPanels::labelsEndClearOfTheirValues()
{
    QFETCH(int, format);
    PanelBench b{quint8(format)};
    b.dev().image.Params.h_bar_mode = 2;   // "Heave", the longest height label
    const Drawing d = strip(b);
    int checked = 0;
    for (const DrawnText &label : d.texts) {
        if (label.color != QColor(255, 255, 0) || label.at.y() == 20)
            continue;
        // The nearest value on the label's row to its right.
        qreal value = 1e9;
        // Takes the smallest x to the right on the same base line. The row also holds values of
        // the groups further right, and measuring against one of those would let a label run
        // through its own value unnoticed.
        for (const DrawnText &t : d.texts) {
            if (t.color == QColor(255, 255, 255) && t.at.y() == label.at.y() && t.at.x() > label.at.x())
                value = std::min(value, t.at.x());
        }
        if (value == 1e9)
            continue;
        const QFontMetricsF metrics(label.font);
        const qreal end = label.at.x() + metrics.horizontalAdvance(label.text);
        // With a label at x 5, its value at 60 and a line height of 14, the text must end at 53 or
        // before. The tiny addend only absorbs floating-point error when the label ends exactly at
        // the limit.
        QVERIFY2(end + 0.5 * metrics.height() <= value + 1e-9,
                 qPrintable(QString("%1 at %2 ends at %3, its value stands at %4").arg(label.text).arg(label.at.x()).arg(end).arg(value)));
        ++checked;
    }
    // Keeps the test from passing because the colours or rows no longer match and every label was
    // skipped.
    QVERIFY(checked >= 2);
}

void TestTalvoPanels::columnsAndTitlesShareOneSize_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    for (int format : {11, 12, 13, 14, 15, 19, 20, 26, 32, 33}) {
        QTest::addRow("%d, 980 x 88", format) << format << QSize(980, 88);
        // The strip of a 900 x 550 window, whose visualization page is about 858 x 440.
        const QSize at900 = RunTrevantTab::talvoPanelRect(QSize(858, 440)).size();
        QTest::addRow("%d, %d x %d", format, at900.width(), at900.height()) << format << at900;
    }
}

// A label drawn smaller to keep clear of its value takes its column with it, and a title drawn
// smaller to stay inside its frame takes the strip's other titles with it: one size for each
// column of labels, one for the titles.
void TestTalvoPanels::columnsAndTitlesShareOneSize()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    PanelBench b{quint8(format)};
    b.dev().image.Params.h_bar_mode = 2;   // "Heave", the longest height label
    const Drawing d = record(*m_strip, b.snap(), size);
    // Titles stand on row 20; TSS1's heave title on row 40 beside its acceleration title.
    const auto isTitle = [](const DrawnText &t) { return t.at.y() == 20 || t.text == "Heave (cm)"; };
    QMap<QString, qreal> sizes;   // column (or "titles") -> size of its first text
    int compared = 0;
    for (const DrawnText &t : d.texts) {
        if (t.color != QColor(255, 255, 0))
            continue;
        // Labels are grouped by their left edge, so groups side by side may differ in size while
        // the rows of one column may not. The first text of a column sets its size and each later
        // one is compared with it.
        const QString column = isTitle(t) ? QString("titles") : QString("labels at x %1").arg(t.at.x());
        if (!sizes.contains(column)) {
            sizes.insert(column, t.font.pointSizeF());
            continue;
        }
        QVERIFY2(t.font.pointSizeF() == sizes.value(column),
                 qPrintable(QString("\"%1\" at %2 points, the %3 at %4").arg(t.text).arg(t.font.pointSizeF()).arg(column).arg(sizes.value(column))));
        ++compared;
    }
    // A column with a single text compares nothing. In format 26 the only title just sets its
    // size, and the one comparison comes from the labels "Press. (Pa)" and "Temp. (degC)", which
    // share x 782.
    QVERIFY(compared >= 1);
}

void TestTalvoPanels::widestTextsKeepClearOfTheirFrames_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    // The strip of a 900 x 550 window, whose visualization page is about 858 x 440.
    const QSize at900 = RunTrevantTab::talvoPanelRect(QSize(858, 440)).size();
    for (int format : {11, 12, 13, 14, 15, 17, 18, 19, 20, 26, 28, 32, 33, 34}) {
        QTest::addRow("%d, 980 x 88", format) << format << QSize(980, 88);
        QTest::addRow("%d, %d x %d", format, at900.width(), at900.height()) << format << at900;
    }
}

// With the widest values, every text of the strip ends before the line or text to its right
// and keeps a clear pixel row from the frame lines above and below it, at the strip's own size
// and in a 900 x 550 window, whatever the machine's fonts.
void TestTalvoPanels::widestTextsKeepClearOfTheirFrames()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    PanelBench b{quint8(format)};
    fillWidestStripValues(b);
    const Drawing d = strip(b, size);
    QVERIFY(d.texts.size() >= 2);
    QStringList faults = textsPastTheLineOnTheirRight(d, QColor(10, 40, 120));
    // The vertical check needs the scale between the drawn height and the 91 units of the layout,
    // for example 88 / 91, or about 0.967, at the strip's own size hint.
    faults << textsOnLines(d, size.height() / qreal(Strip.height()), QColor(10, 40, 120));
    // The helpers return a list of faults, so one run names every text that collides and not just
    // the first.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestTalvoPanels::widestFiguresPrintWholeAndZeroWithoutSign_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    const QSize at900 = RunTrevantTab::talvoPanelRect(QSize(858, 440)).size();
    for (int format : {11, 12, 13, 14, 15, 17, 20, 26, 30, 32, 37}) {
        QTest::addRow("%d, 980 x 88", format) << format << QSize(980, 88);
        QTest::addRow("%d, %d x %d", format, at900.width(), at900.height()) << format << at900;
    }
}

// The widest figures a line of a device's records holds: heights far below the geoid
// (-15206345.3 m) and at the no-data value (2147483.647 m), a pressure of 101325.1234 Pa, and
// velocities, offsets and heave just below zero. Every text ends before the line or text to its
// right and clears the frames; the heights print whole (read back within half a unit of their last
// decimal, every digit before the point); none reads as a zero with a sign.
void TestTalvoPanels::widestFiguresPrintWholeAndZeroWithoutSign()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    PanelBench b{quint8(format)};
    // The general widest values go in first and the special figures of this test after them, so
    // that these are the ones that stand in the record.
    fillWidestStripValues(b);
    P_Data &r = b.out();
    r.height = -15206345.3;
    r.gnssHeight = 2147483.647;
    r.nmeaHeight = -15206345.3;
    r.pressure = 101325.1234;
    // At four decimals or fewer -0.00003 rounds to zero, and plain number formatting would keep
    // the sign and print "-0.0000" or "-0.00".
    r.vNorth = r.vEast = r.vUp = r.gnssVNorth = r.gnssVEast = r.gnssVUp = -0.00003;
    r.heave = r.surge = r.sway = r.vHeave = r.vSurge = r.vSway = -0.00003;
    for (int i = 0; i < 3; ++i)
        r.insOffset[i] = r.gnssOffset[i] = -0.00003;
    const Drawing d = strip(b, size);
    QVERIFY(d.texts.size() >= 2);
    QStringList faults = textsPastTheLineOnTheirRight(d, QColor(10, 40, 120));
    faults << textsOnLines(d, size.height() / qreal(Strip.height()), QColor(10, 40, 120));
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.(\\d*))?$"));
    // Matches a minus sign followed by nothing but zeros and an optional point, such as "-0",
    // "-0.00" or "-.0". A text like "-0.01" has another digit and does not match.
    static const QRegularExpression signedZero(QStringLiteral("^-0*(\\.0*)?$"));
    for (const DrawnText &t : d.texts) {
        // Values are padded with leading spaces, which the anchored expressions would not accept.
        const QString text = t.text.trimmed();
        if (signedZero.match(text).hasMatch())
            faults << QString("\"%1\" at (%2, %3): a zero with a sign").arg(t.text).arg(t.at.x()).arg(t.at.y());
        // A text with a height's digits is that height whole.
        for (const auto &[digits, height] : {std::pair{QStringLiteral("5206345"), -15206345.3},
                                             std::pair{QStringLiteral("47483"), 2147483.647}}) {
            if (!text.contains(digits))
                continue;
            const QRegularExpressionMatch m = number.match(text);
            // The decimals printed set the tolerance: "2147483.65" has two, so the unit is 0.01
            // and the difference of 0.003 lies within the allowed 0.005. A text without decimals
            // has a unit of 1. The extra 1e-6 below covers binary rounding at the exact half.
            const double unit = m.hasMatch() ? std::pow(10.0, -int(m.captured(2).size())) : 0.0;
            if (!m.hasMatch() || std::fabs(text.toDouble() - height) > unit * 0.5 + 1e-6)
                faults << QString("\"%1\" at (%2, %3): not %4 whole").arg(t.text).arg(t.at.x()).arg(t.at.y()).arg(height, 0, 'f', 4);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestTalvoPanels::gnssLineTexts_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("info1");
    QTest::addColumn<int>("info2");
    QTest::addColumn<int>("satellites");
    QTest::addColumn<QString>("positionType");   // empty: not drawn
    QTest::addColumn<QString>("iono");
    QTest::newRow("0x45") << 1 << 0x45 << 0 << 8 << "RTK (narr. int)" << "DGPS";
    // Bits 2 to 7 of the second byte do not hide the texts: 0xF0 here and 0x0C in the next row
    // cover all six. Only bits 0 and 1 do, each tested alone further down.
    QTest::newRow("0x00") << 1 << 0x00 << 0xF0 << 8 << "Single point" << "Default";
    QTest::newRow("0x56") << 1 << 0x56 << 0x0C << 8 << "Other" << "Blended";
    // One byte yields both texts, and a value outside the tables removes both, not just the one
    // that has no entry.
    QTest::newRow("0x97 outside the tables") << 1 << 0x97 << 0 << 8 << "" << "";
    QTest::newRow("0x6F outside the tables") << 1 << 0x6F << 0 << 8 << "" << "";
    QTest::newRow("state bit 0") << 1 << 0x45 << 0x01 << 8 << "" << "";
    QTest::newRow("state bit 1") << 1 << 0x45 << 0x02 << 8 << "" << "";
    QTest::newRow("no satellites") << 1 << 0x45 << 0 << 0 << "" << "";
    QTest::newRow("variant 0") << 0 << 0x45 << 0 << 8 << "" << "";
}

void TestTalvoPanels::gnssLineTexts()
{
    QFETCH(int, variant);
    QFETCH(int, info1);
    QFETCH(int, info2);
    QFETCH(int, satellites);
    QFETCH(QString, positionType);
    QFETCH(QString, iono);
    PanelBench b(13);
    b.dev().image.Params.Output_Data_Variant = quint8(variant);
    b.out().gnssInfo1 = quint8(info1);
    b.out().gnssInfo2 = quint8(info2);
    b.out().solnSVs = quint8(satellites);
    const Drawing d = line(b);
    // The captions are expected in every row, including those where the values are suppressed.
    // Their trailing space is part of the text, and a lookup without it would not match.
    QCOMPARE(d.at(7, 20), QString("GNSS position type: "));
    QCOMPARE(d.at(306, 20), QString("PSR Iono Correction: "));
    QCOMPARE(d.at(182, 20), positionType);
    QCOMPARE(d.at(490, 20), iono);
    // The two caption columns are the only yellow ones; whatever else the line draws must be
    // white.
    for (const DrawnText &t : d.texts)
        QCOMPARE(t.color, (t.at.x() == 7 || t.at.x() == 306) ? QColor(255, 255, 0) : QColor(255, 255, 255));
}

void TestTalvoPanels::gnssLineFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("captions");
    // Runs through all numbers from 0 to 40, so a format that wrongly gains or loses the line is
    // caught even if no other test uses it.
    for (int format = 0; format <= 40; ++format) {
        const bool nav = QList<int>{11, 12, 13, 14, 24, 29, 30, 31, 32, 36, 37}.contains(format);
        QTest::addRow("%d", format) << format << nav;
    }
    QTest::newRow("255") << 255 << false;
}

void TestTalvoPanels::gnssLineFormats()
{
    QFETCH(int, format);
    QFETCH(bool, captions);
    PanelBench b{quint8(format)};
    const Drawing d = line(b);
    // The frame is drawn for every format; only the captions depend on it, and the two appear or
    // vanish together.
    QCOMPARE(d.rects.first().device, QRectF(0, 0, 585, 29));
    QCOMPARE(d.has("GNSS position type: "), captions);
    QCOMPARE(d.has("PSR Iono Correction: "), captions);
    if (!captions)
        QVERIFY(d.texts.isEmpty());
}

// Supplies main with the application object, which must exist before any widget or font metrics is
// created. The moc output is included below because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(TestTalvoPanels)
#include "tst_numericpanels_talvo.moc"
