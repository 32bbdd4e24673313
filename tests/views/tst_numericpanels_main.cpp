// The main numeric panel: layout and format name by format, magnetometer items, highlight,
// GNSS angle column, decimals, status messages, scaling.

#include "paintrecorder.h"
#include "panelbench.h"

#include "views/runtrevantdata.h"
#include "views/runtrevanttab.h"

#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

namespace {
// The size at which one unit of the panel's layout is one pixel. The other sizes in the tests
// stretch this canvas, each direction by its own factor.
const QSize Canvas(380, 491);

}

class TestMainPanel : public QObject
{
    Q_OBJECT

    RunTrevantData *m_panel = nullptr;

    // Paints the panel from a snapshot of the bench into a recorder and returns the texts and
    // rectangles drawn. The values must be set in the bench before the call, since the snapshot is
    // taken here.
    Drawing draw(const PanelBench &b, QSize size = Canvas) { return record(*m_panel, b.snap(), size); }

private slots:
    // No kernel is needed, because draw() hands the panel its data. Without a parent the panel
    // belongs to the test, and cleanup() deletes it.
    void init() { m_panel = new RunTrevantData(nullptr, nullptr); }
    void cleanup() { delete m_panel; }

    void formatNameOrBackgroundOnly_data();
    void formatNameOrBackgroundOnly();
    void magnetometerItemsFollowDeviceType_data();
    void magnetometerItemsFollowDeviceType();
    void format2HighlightsDeviceColumnAt80();
    void orientationVariants_data();
    void orientationVariants();
    void framesCoverTheirCornersAndNoMore_data();
    void framesCoverTheirCornersAndNoMore();
    void imuAdditionalSection_data();
    void imuAdditionalSection();
    void gnssAnglePositionType_data();
    void gnssAnglePositionType();
    void sentenceVariantHasMoreDecimalsAndNoMagnetometer();
    void declinationRowBesideTemperatures_data();
    void declinationRowBesideTemperatures();
    void waveHeightRow_data();
    void waveHeightRow();
    void magneticFieldWithoutDecimals();
    void modeTexts_data();
    void modeTexts();
    void statusMessages_data();
    void statusMessages();
    void doublingWidthDoublesEveryX_data();
    void doublingWidthDoublesEveryX();
    void widgetPaintsFromKernel();
    void widestValuesKeepClearOfEveryLine_data();
    void widestValuesKeepClearOfEveryLine();
    void figuresJustBelowZeroPrintWithoutSign_data();
    void figuresJustBelowZeroPrintWithoutSign();
};

void TestMainPanel::formatNameOrBackgroundOnly_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");   // empty: background only
    // Codes with an empty name have no layout. 128 and 255 are there for the upper half of the
    // byte that holds the format.
    const QList<QPair<int, QString>> rows = {
        {0, "Full output data"}, {1, ""}, {2, "Quaternion of orientation"}, {3, "Orientation + sensors outputs"},
        {4, ""}, {5, ""}, {6, "Main data"}, {7, ""}, {8, ""}, {9, ""}, {10, ""},
        {11, "TALVO Sensors output data"}, {12, "TALVO ADC Data"}, {13, "TALVO OPVT output data"},
        {14, "TALVO Minimal output data"}, {15, "Quillet ADC Data"}, {16, "Quillet Calibrated data"},
        {17, "Quillet Minimal output data"}, {18, "Quillet NMEA"}, {19, "TSS1"}, {20, "TALVO NMEA"},
        {21, "INS Sensors NMEA"}, {22, ""}, {23, ""}, {24, "TALVO QPVT output data"},
        {25, "Quillet Quaternion data"}, {26, "IMU ADC Data"}, {27, "IMU Calibrated Data"}, {28, "IMU NMEA"},
        {29, "TALVO OPVT2A output data"}, {30, "TALVO OPVT2AHR output data"}, {31, "TALVO OPVT2AW output data"},
        {32, "TALVO OPVTHSS output data"}, {33, "TSS1+HEHDT"}, {34, "Seatex Data"}, {35, "IMU GA Data"},
        {36, "TALVO OPVTAD output data"}, {37, "TALVO OPVTHSSHR output"}, {38, "Quillet Calibrated HR data"},
        {39, ""}, {128, ""}, {255, ""},
    };
    for (const auto &[format, name] : rows)
        QTest::addRow("%d", format) << format << name;
}

void TestMainPanel::formatNameOrBackgroundOnly()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    // The braces matter: with round ones this line would declare a function named b instead of an
    // object.
    PanelBench b{quint8(format)};
    const Drawing d = draw(b);
    QVERIFY(!d.rects.isEmpty());
    // The background is drawn first. Its outline runs to 379 and 490 because a pen one unit wide
    // covers the last column and row of the 380 x 491 canvas.
    QCOMPARE(d.rects.first().device, QRectF(0, 0, 379, 490));
    QCOMPARE(d.rects.first().pen.color(), QColor(10, 40, 120));
    // Without a layout the background must be the only thing drawn, so the checks for frames and
    // labels do not apply.
    if (name.isEmpty()) {
        QCOMPARE(d.rects.size(), 1);
        QVERIFY(d.texts.isEmpty());
        return;
    }
    QCOMPARE(d.at(5, 395), name);
    QCOMPARE(d.at(5, 375), QString("Output data format:"));
    QVERIFY(d.hasRect(frameRect(0, 357, 376, 487)));
    // Every layout draws its orientation frame, full or narrow.
    QVERIFY(d.hasRect(frameRect(0, 2, 376, 123)) || d.hasRect(frameRect(0, 2, 231, 123)));
}

void TestMainPanel::magnetometerItemsFollowDeviceType_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<bool>("magnetometers");
    for (int format : {0, 11, 13, 26, 29, 24}) {
        for (int type : {1, 2, 5}) {
            // Types 2 and 5 are the ones without magnetometer items; type 1 stands for the types
            // that have them.
            QTest::addRow("format %d type %d", format, type) << format << type << (type != 2 && type != 5);
        }
    }
}

void TestMainPanel::magnetometerItemsFollowDeviceType()
{
    QFETCH(int, format);
    QFETCH(int, deviceType);
    QFETCH(bool, magnetometers);
    PanelBench b{quint8(format)};
    b.dev().image.Params.DeviceType = quint8(deviceType);
    // Calibrated, running and past the alignment: the conditions under which the iron message
    // would appear, so its absence can only come from the device type.
    b.dev().ironCalibrated = 1;
    b.now().running = 1;
    b.now().begsetReceived = 1;
    // Two values that occur nowhere else in the drawing, so each can be found by its text: 123.46
    // and 1.50.
    b.out().accMagHeading = 123.456;
    b.out().accMagPitch = 1.5;
    const Drawing d = draw(b);

    QCOMPARE(d.has("Magn (nT)"), magnetometers);
    QCOMPARE(d.has("Total magnetic field:"), magnetometers);
    QCOMPARE(d.has("Soft/hard iron corrected!"), magnetometers);
    // has() compares whole texts: for format 0 and type 2 "Mag" must be missing while "Mag/Acc" is
    // still there.
    if (format == 0 || format == 11 || format == 26)
        QCOMPARE(d.has("Mag"), magnetometers);
    if (format == 0 || format == 11 || format == 13 || format == 29 || format == 24)
        QCOMPARE(d.has("Mdec (deg)"), magnetometers);
    // Format 26 leaves its orientation frame empty, so it has no computed angles to look for.
    if (format != 26) {
        // The computed heading goes, the computed pitch and the column header stay.
        QCOMPARE(d.has("123.46"), magnetometers);
        QVERIFY(d.has("1.50"));
        QVERIFY(d.has("Mag/Acc"));
    }
}

void TestMainPanel::format2HighlightsDeviceColumnAt80()
{
    // Values are chosen to show the decimals and the rounding: 10.004 prints as 10.00, 0.70716 as
    // 0.7072 and -0.12344 as -0.1234.
    PanelBench b(2);
    b.out().heading = 10.004;
    b.out().quaternion[0] = 0.70716;
    b.out().quaternion[3] = -0.12344;
    const Drawing d = draw(b);

    // The highlight starts two units left of the device column at x 80 and is 74 units wide.
    const QRectF highlight = frameRect(78, 42, 152, 102);
    bool found = false;
    // The loop does not stop at the first match, so a second rectangle at the same place must have
    // the same pen.
    for (const DrawnRect &r : d.rects) {
        if (r.rect == highlight) {
            found = true;
            QCOMPARE(r.pen.color(), QColor(0, 255, 255));
            QCOMPARE(r.pen.widthF(), 2.0);
            QCOMPARE(r.pen.capStyle(), Qt::SquareCap);
            QCOMPARE(r.pen.joinStyle(), Qt::BevelJoin);
        }
    }
    QVERIFY(found);
    QVERIFY(!d.has("Mag/Acc"));
    QCOMPARE(d.at(80, 38), QString("TALVO"));
    QCOMPARE(d.at(80, 59), QString("10.00"));
    QCOMPARE(d.find("10.00")->font.bold(), true);
    // The quaternion of orientation fills the middle section.
    QCOMPARE(d.at(120, 145), QString("Quaternion of orientation"));
    QCOMPARE(d.at(5, 225), QString("Lk3"));
    // The four components stand 20 units apart from y 165, so the last, quaternion[3], is at 225.
    QCOMPARE(d.at(80, 165), QString("0.7072"));
    QCOMPARE(d.at(80, 225), QString("-0.1234"));
}

void TestMainPanel::orientationVariants_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("frameRight");   // orientation frame (0, 2)-(frameRight, 123)
    // The zeros in this column and the next are flags, not positions: they tell the test which
    // texts must be missing.
    QTest::addColumn<int>("device");       // x of the device column; 0: empty frame
    QTest::addColumn<int>("second");       // x of "Mag/Acc"; 0: none
    QTest::newRow("0") << 0 << 376 << 110 << 195;
    QTest::newRow("13") << 13 << 376 << 110 << 195;
    QTest::newRow("29") << 29 << 376 << 80 << 155;
    QTest::newRow("24 narrow") << 24 << 231 << 80 << 155;
    QTest::newRow("25 narrow") << 25 << 231 << 80 << 155;
    QTest::newRow("6") << 6 << 376 << 110 << 0;
    QTest::newRow("33") << 33 << 376 << 110 << 0;
    QTest::newRow("26 empty") << 26 << 376 << 0 << 0;
    QTest::newRow("27 empty") << 27 << 376 << 0 << 0;
    QTest::newRow("35 empty") << 35 << 376 << 0 << 0;
}

void TestMainPanel::orientationVariants()
{
    QFETCH(int, format);
    QFETCH(int, frameRight);
    QFETCH(int, device);
    QFETCH(int, second);
    PanelBench b{quint8(format)};
    b.out().heading = 45.5;
    b.out().quaternion[1] = 0.25;
    const Drawing d = draw(b);
    QVERIFY(d.hasRect(frameRect(0, 2, frameRight, 123)));
    // Only the narrow frame, which ends at 231, leaves room for the quaternion frame that starts
    // at 235.
    const bool narrow = frameRight == 231;
    QCOMPARE(d.hasRect(frameRect(235, 2, 376, 123)), narrow);
    // at() gives a null string where nothing is drawn, so this one comparison covers both the wide
    // and the narrow layouts.
    QCOMPARE(d.at(260, 20), narrow ? QString("Quaternion") : QString());
    QCOMPARE(d.at(275, 62), narrow ? QString("0.2500") : QString());
    if (device == 0) {
        // Nothing inside the frame: no title, labels, values or highlight.
        for (const DrawnText &t : d.texts)
            QVERIFY2(t.at.y() > 123, qPrintable(t.text));
        // Neither of the two places the highlight can take, for the device column at 110 or at 80,
        // may be used.
        QVERIFY(!d.hasRect(frameRect(108, 42, 182, 102)));
        QVERIFY(!d.hasRect(frameRect(78, 42, 152, 102)));
        return;
    }
    QCOMPARE(d.at(narrow ? 15 : 95, 20), QString("Orientation angles (deg)"));
    QCOMPARE(d.at(device, 38), QString("TALVO"));
    QCOMPARE(d.at(device, 59), QString("45.50"));
    // The highlight moves with its column: 108 to 182 for x 110, and 78 to 152 for x 80.
    QVERIFY(d.hasRect(frameRect(device - 2, 42, device + 72, 102)));
    QCOMPARE(d.has("Mag/Acc"), second != 0);
    if (second != 0)
        QCOMPARE(d.at(second, 38), QString("Mag/Acc"));

    // The header's ink keeps a clear pixel row above the highlight's top line (a pen two units
    // wide on y 42), at the default size and at the size a 900 x 550 window gives.
    for (const QSize size : {Canvas, RunTrevantTab::mainPanelRect(QSize(858, 440)).size()}) {
        const Drawing sized = draw(b, size);
        for (const DrawnText &t : sized.texts) {
            if (t.text != "TALVO")
                continue;
            // Only the vertical factor counts here, since the gap is measured in pixel rows.
            const qreal sy = size.height() / qreal(Canvas.height());
            // The font's metrics are in units of the layout and the baseline is already in pixels,
            // so only the metrics are scaled.
            const qreal inkBottom = t.device.y() + QFontMetricsF(t.font).tightBoundingRect(t.text).bottom() * sy;
            // At the default size the line begins at 41. Ink that ends at 39.3 touches rows up to
            // 40, which leaves the row from 40 to 41 clear; ink that ends at 40.2 would fail.
            const qreal lineTop = (42 - 1) * sy;
            // Rows the ink and the line touch, antialiased: a row between them stays clear.
            QVERIFY2(std::floor(lineTop) - std::ceil(inkBottom) >= 1,
                     qPrintable(QString("%1 x %2: ink to %3, line from %4").arg(size.width()).arg(size.height())
                                    .arg(inkBottom).arg(lineTop)));
        }
    }
}

void TestMainPanel::framesCoverTheirCornersAndNoMore_data()
{
    // Frames (x1, y1)-(x2, y2) of the panel's section table: x2 - x1 + 1 units wide and
    // y2 - y1 + 1 high.
    QTest::addColumn<int>("format");
    // A flat list, four numbers to a frame, which the test walks in steps of four.
    QTest::addColumn<QList<int>>("frames");   // x1, y1, x2, y2 of each
    QTest::newRow("24: narrow orientation, quaternion, sensors, additional, bottom")
        << 24 << QList<int>{0, 2, 231, 123, 235, 2, 376, 123, 0, 127, 376, 248, 0, 252, 376, 353, 0, 357, 376, 487};
    QTest::newRow("0: temperatures and additional side by side")
        << 0 << QList<int>{0, 2, 376, 123, 0, 252, 199, 353, 203, 252, 376, 353};
}

void TestMainPanel::framesCoverTheirCornersAndNoMore()
{
    QFETCH(int, format);
    QFETCH(QList<int>, frames);
    PanelBench b{quint8(format)};
    const Drawing d = draw(b);
    // The units a frame's one-unit pen covers, from its left or top edge to its right or bottom.
    struct Cover
    {
        qreal left, top, right, bottom;
    };
    QList<Cover> covers;
    for (qsizetype i = 0; i < frames.size(); i += 4) {
        const int x1 = frames[i], y1 = frames[i + 1], x2 = frames[i + 2], y2 = frames[i + 3];
        const QString name = QString("(%1, %2)-(%3, %4)").arg(x1).arg(y1).arg(x2).arg(y2);
        // The search skips the background and goes by the top left corner and the yellow pen only.
        // A frame of the wrong size is therefore still found and reported with the size it has.
        auto found = std::find_if(d.rects.cbegin() + 1, d.rects.cend(), [&](const DrawnRect &r) {
            return r.rect.left() == x1 && r.rect.top() == y1 && r.pen.color() == QColor(255, 255, 0);
        });
        QVERIFY2(found != d.rects.cend(), qPrintable(name));
        // A pen is centred on its line, so half its width lies outside the rectangle on each side.
        const qreal half = found->pen.widthF() / 2;
        QCOMPARE(found->pen.widthF(), 1.0);
        // For (0, 2)-(231, 123) the pen covers -0.5 to 231.5, which is 232 units, or 231 - 0 + 1.
        const Cover c{found->rect.left() - half, found->rect.top() - half, found->rect.right() + half,
                      found->rect.bottom() + half};
        QVERIFY2(c.right - c.left == x2 - x1 + 1 && c.bottom - c.top == y2 - y1 + 1,
                 qPrintable(QString("%1 covers %2 x %3").arg(name).arg(c.right - c.left).arg(c.bottom - c.top)));
        covers.append(c);
    }
    if (format == 24) {
        // Three units between the narrow orientation frame and the quaternion frame beside it,
        // and between the stacked sections.
        QCOMPARE(covers[1].left - covers[0].right, 3.0);
        QCOMPARE(covers[2].top - covers[0].bottom, 3.0);
        QCOMPARE(covers[4].top - covers[3].bottom, 3.0);
    }
}

void TestMainPanel::imuAdditionalSection_data()
{
    QTest::addColumn<int>("format");
    // Where the Mdec row is shown, Vinp stands one row lower, at 328 instead of 309.
    QTest::addColumn<int>("vinpRow");
    QTest::addColumn<bool>("mdec");
    // The section's rows stand on 290, 309, 328 and 347.
    QTest::newRow("27") << 27 << 309 << false;
    QTest::newRow("28") << 28 << 309 << false;
    QTest::newRow("35") << 35 << 309 << false;
    QTest::newRow("6 short") << 6 << 328 << true;
    QTest::newRow("16 with wave height") << 16 << 328 << true;
}

void TestMainPanel::imuAdditionalSection()
{
    QFETCH(int, format);
    QFETCH(int, vinpRow);
    QFETCH(bool, mdec);
    PanelBench b{quint8(format)};
    b.dev().image.Params.Mdec = -3.5f;
    b.out().vinp = 11.994;
    // 31.25 lies exactly halfway between two figures and has to print as 31.3; rounding halves to
    // even would give 31.2.
    b.out().temperatures[3] = 31.25;
    const Drawing d = draw(b);
    QCOMPARE(d.at(120, 270), QString("Additional"));
    QCOMPARE(d.at(185, 290), QString("31.3"));
    // Label and value are checked on the same row, so a value that slipped to the row beside it is
    // noticed.
    QCOMPARE(d.at(5, vinpRow), QString("Vinp (V)"));
    QCOMPARE(d.at(185, vinpRow), QString("11.99"));
    QCOMPARE(d.has("Mdec (deg)"), mdec);
    QCOMPARE(d.has("-3.50"), mdec);
}

void TestMainPanel::gnssAnglePositionType_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<quint32>("posType");
    QTest::addColumn<QString>("text");   // empty: no GNSS column
    QTest::newRow("29 narrow_int") << 29 << 50u << "narrow_int";
    // Codes 16 and 0 both print as "none", so an angle without a solution leaves no gap in the
    // column.
    QTest::newRow("29 code 16") << 29 << 16u << "none";
    QTest::newRow("29 code 0") << 29 << 0u << "none";
    QTest::newRow("29 l1_float") << 29 << 32u << "l1_float";
    // Only 0x30 = 48 is looked up and the 0x01 above it is ignored.
    QTest::newRow("29 low byte only") << 29 << 0x0130u << "l1_int";
    QTest::newRow("37 ionofree") << 37 << 33u << "ionofree_float";
    QTest::newRow("13 no column") << 13 << 50u << "";
}

void TestMainPanel::gnssAnglePositionType()
{
    QFETCH(int, format);
    QFETCH(quint32, posType);
    QFETCH(QString, text);
    PanelBench b{quint8(format)};
    b.out().anglesPosType = posType;
    b.out().gnssHeading = 271.255;
    const Drawing d = draw(b);
    // Without the GNSS column the device and computed angles keep their wider places, x 110 and
    // 195.
    if (text.isEmpty()) {
        QVERIFY(!d.has("Angle pos. type"));
        QVERIFY(!d.has("GNSS"));
        QCOMPARE(d.at(195, 38), QString("Mag/Acc"));
        QVERIFY(d.hasRect(frameRect(108, 42, 182, 102)));
        return;
    }
    QCOMPARE(d.at(240, 97), QString("Angle pos. type"));
    QCOMPARE(d.at(240, 116), text);
    QCOMPARE(d.at(240, 60), QString("271.26"));
    // To make room for GNSS at 240 the computed angles move from 195 to 155, and the highlight
    // moves left with the device column.
    QCOMPARE(d.at(155, 38), QString("Mag/Acc"));
    QVERIFY(d.hasRect(frameRect(78, 42, 152, 102)));
}

void TestMainPanel::sentenceVariantHasMoreDecimalsAndNoMagnetometer()
{
    PanelBench b(21);
    b.out().gyro[0] = 12.3456;
    b.out().acc[2] = 0.54321;
    // Values other than zero, so that the missing texts below can be looked for by their figures
    // as well as by their labels.
    b.out().mag[0] = 500.0;
    b.out().magAbs = 48000.0;
    const Drawing d = draw(b);
    QVERIFY(!d.has("Magn (nT)"));
    QVERIFY(!d.has("Total magnetic field:"));
    QVERIFY(!d.has("500"));
    QVERIFY(!d.has("48000"));
    QCOMPARE(d.at(30, 165), QString("Rate (deg/s)"));
    // The sentence format shows one decimal more than format 13 below: 12.35 against 12.3 for the
    // rate, and 0.5432 against 0.543 for the acceleration.
    QCOMPARE(d.at(80, 185), QString("12.35"));
    QCOMPARE(d.at(155, 225), QString("0.5432"));

    // The same values in a calibrated format: one and three decimals.
    PanelBench c(13);
    c.out().gyro[0] = 12.3456;
    c.out().acc[2] = 0.54321;
    const Drawing e = draw(c);
    QCOMPARE(e.at(80, 185), QString("12.3"));
    QCOMPARE(e.at(155, 225), QString("0.543"));
}

void TestMainPanel::declinationRowBesideTemperatures_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("shown");
    QTest::newRow("0") << 0 << true;
    QTest::newRow("11") << 11 << true;
    QTest::newRow("12") << 12 << true;
    QTest::newRow("15") << 15 << true;
    QTest::newRow("26") << 26 << false;
}

void TestMainPanel::declinationRowBesideTemperatures()
{
    QFETCH(int, format);
    QFETCH(bool, shown);
    PanelBench b{quint8(format)};
    // 7.125 is exact in a float and lies halfway, so it has to round up to 7.13.
    b.dev().image.Params.Mdec = 7.125f;
    b.out().vinp = 12.0;
    b.out().vdd = 3.3;
    b.out().temperatures[8] = 25.06;
    const Drawing d = draw(b);
    // Where the row is not shown its place stays empty: Vinp and the voltage below it keep their
    // rows at 310 and 330 in each format.
    QCOMPARE(d.at(207, 290), shown ? QString("Mdec (deg)") : QString());
    QCOMPARE(d.at(310, 290), shown ? QString("7.13") : QString());
    QCOMPARE(d.at(310, 310), QString("12.00"));
    QCOMPARE(d.at(310, 330), QString("3.300"));
    QCOMPARE(d.at(140, 350), QString("25.1"));
}

void TestMainPanel::waveHeightRow_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("hsWave");
    QTest::addColumn<bool>("shown");
    QTest::newRow("13 Hs_wave 1") << 13 << 1 << true;
    QTest::newRow("13 Hs_wave 0") << 13 << 0 << false;
    QTest::newRow("29 Hs_wave 1") << 29 << 1 << true;
    QTest::newRow("38 Hs_wave 1") << 38 << 1 << true;
    // The setting alone is not enough: formats 3, 17 and 27 have no such row even with Hs_wave at
    // 1.
    QTest::newRow("3 Hs_wave 1") << 3 << 1 << false;
    QTest::newRow("17 Hs_wave 1") << 17 << 1 << false;
    QTest::newRow("27 Hs_wave 1") << 27 << 1 << false;
}

void TestMainPanel::waveHeightRow()
{
    QFETCH(int, format);
    QFETCH(int, hsWave);
    QFETCH(bool, shown);
    PanelBench b{quint8(format)};
    b.dev().image.Params.Hs_wave = quint8(hsWave);
    // The wave height is read from the pressure field of the output record: 1.2468 prints as 1.25.
    b.out().pressure = 1.2468;
    const Drawing d = draw(b);
    QCOMPARE(d.at(5, 347), shown ? QString("Wave Hs (m)") : QString());
    QCOMPARE(d.at(185, 347), shown ? QString("1.25") : QString());
}

void TestMainPanel::magneticFieldWithoutDecimals()
{
    PanelBench b(0);
    b.out().mag[0] = 48123.6;
    // Rounds to zero and must print as "0", without the minus sign.
    b.out().mag[1] = -0.4;
    b.out().magAbs = 48123.5;
    const Drawing d = draw(b);
    QCOMPARE(d.at(250, 185), QString("48124"));
    QCOMPARE(d.at(250, 205), QString("0"));
    QCOMPARE(d.at(250, 242), QString("48124"));
}

void TestMainPanel::modeTexts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "READINESS";
    QTest::newRow("1") << 1 << "AWAKE";
    QTest::newRow("2") << 2 << "SLEEP";
    // Codes past 2 have no name; the label stays and the text beside it is empty.
    QTest::newRow("3") << 3 << "";
    QTest::newRow("255") << 255 << "";
}

void TestMainPanel::modeTexts()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    PanelBench b(6);
    // Each row differs from the output record's mode of 1 except the row for mode 1 itself, so
    // reading the wrong record would show.
    b.now().deviceMode = quint8(mode);
    b.out().deviceMode = 1;   // the mode follows the working record
    const Drawing d = draw(b);
    QCOMPARE(d.at(260, 375), QString("Mode:"));
    QCOMPARE(d.at(260, 395), text);
}

void TestMainPanel::statusMessages_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("estimator");
    QTest::addColumn<int>("corG");
    QTest::addColumn<float>("tEst");
    QTest::addColumn<quint32>("counter");
    QTest::addColumn<bool>("begset");
    QTest::addColumn<QStringList>("rows");   // texts at y 415, 435, 455, 475
    // The two lines of the warning push the messages about the file and the iron correction down
    // by one row, from 435 and 455 to 455 and 475.
    const QStringList adjusting = {"Don't move TALVO", "while its parameters being adjusted!",
                                   "Data are writing in file!", "Soft/hard iron corrected!"};
    const QStringList ordinary = {"", "Data are writing in file!", "Soft/hard iron corrected!", ""};
    QTest::newRow("estimator, first sample") << true << 1 << 0 << 2.5f << 0u << true << adjusting;
    // With T_est 2.5 and Period 100 the warning lasts 250 samples, counted from 0: 249 is the last
    // with it and 250 the first without.
    QTest::newRow("estimator, sample 249") << true << 1 << 0 << 2.5f << 249u << true << adjusting;
    QTest::newRow("estimator, sample 250") << true << 1 << 0 << 2.5f << 250u << true << ordinary;
    QTest::newRow("cor_G 5, sample 100") << true << 0 << 5 << 2.5f << 100u << true << adjusting;
    // As a float 2.55 is 2.54999995, and a hundred times that is 254.999995, cut to 254. If the
    // product were rounded to a float it would be 255, and sample 254 would still show the
    // warning.
    QTest::newRow("2.55 truncates to 254") << true << 1 << 0 << 2.55f << 254u << true << ordinary;
    QTest::newRow("2.55, sample 253") << true << 1 << 0 << 2.55f << 253u << true << adjusting;
    QTest::newRow("no trigger") << true << 0 << 0 << 2.5f << 0u << true << ordinary;
    // NaN gives no usable limit, and the panel then behaves as if the adjusting time were over.
    QTest::newRow("NaN T_est") << true << 1 << 0 << float(NAN) << 0u << true << ordinary;
    QTest::newRow("alignment pending")
        << true << 0 << 0 << 2.5f << 0u << false
        << QStringList{"Initial alignment. Please wait!", "Data are writing in file!", "Soft/hard iron corrected!", ""};
    // The estimator is on and the counter is at 0, yet nothing is shown: a device that is not
    // running overrides the other conditions.
    QTest::newRow("not running") << false << 1 << 0 << 2.5f << 0u << false << QStringList{"", "", "", ""};
}

void TestMainPanel::statusMessages()
{
    QFETCH(bool, running);
    QFETCH(int, estimator);
    QFETCH(int, corG);
    QFETCH(float, tEst);
    QFETCH(quint32, counter);
    QFETCH(bool, begset);
    QFETCH(QStringList, rows);
    PanelBench b(13);
    auto &p = b.dev().image.Params;
    // Either a set Estimator or a cor_G above zero, 5 in its row, is enough for the warning.
    p.Estimator = quint8(estimator);
    p.cor_G = quint16(corG);
    p.T_est = tEst;
    p.Period = 100;
    // Recording and iron correction are on in every row, so the differences between rows come only
    // from the columns of the table.
    b.dev().image.recordEnabled = 1;
    b.dev().image.recording = 1;
    b.dev().ironCalibrated = 1;
    b.now().running = running ? 1 : 0;
    b.now().packageCount = counter;
    b.now().begsetReceived = begset ? 1 : 0;
    const Drawing d = draw(b);
    // Empty rows are compared too, so a message left standing in a row that should be blank is
    // caught.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(d.at(5, 415 + 20 * i), rows.at(i));
    for (const QString &row : rows) {
        if (!row.isEmpty()) {
            QCOMPARE(d.find(row)->color, QColor(255, 0, 0));
            QVERIFY(d.find(row)->font.bold());
        }
    }
}

void TestMainPanel::doublingWidthDoublesEveryX_data()
{
    QTest::addColumn<int>("format");
    for (int format : {0, 2, 21, 24, 29, 33})
        QTest::addRow("%d", format) << format;
}

// Twice as wide, the canvas stretches: every text in its order, at the same height, twice as far
// from the left. A text whose ink, stretched, would come to a pixel of a line or of another text
// may take a smaller size and stand up to the few units a move takes from its place.
void TestMainPanel::doublingWidthDoublesEveryX()
{
    QFETCH(int, format);
    PanelBench b{quint8(format)};
    const Drawing one = draw(b, Canvas);
    const Drawing two = draw(b, QSize(Canvas.width() * 2, Canvas.height()));
    QCOMPARE(two.texts.size(), one.texts.size());
    // Guards against a pass on a drawing with next to no text in it.
    QVERIFY(one.texts.size() > 10);
    int same = 0;
    for (int i = 0; i < one.texts.size(); ++i) {
        QCOMPARE(two.texts[i].text, one.texts[i].text);
        // A text with the same size and height was not moved, so its x must be exactly doubled.
        if (two.texts[i].font.pointSizeF() == one.texts[i].font.pointSizeF() && two.texts[i].device.y() == one.texts[i].device.y()) {
            QCOMPARE(two.texts[i].device.x(), 2 * one.texts[i].device.x());
            ++same;
        } else {
            // For a text that was refitted the bounds are 4 points up in size, 4 pixels in height
            // and 8 pixels across, which is 4 units at double width.
            QVERIFY2(two.texts[i].font.pointSizeF() <= one.texts[i].font.pointSizeF() + 4, qPrintable(one.texts[i].text));
            QVERIFY2(std::fabs(two.texts[i].device.y() - one.texts[i].device.y()) <= 4.0, qPrintable(one.texts[i].text));
            QVERIFY2(std::fabs(two.texts[i].device.x() - 2 * one.texts[i].device.x()) <= 8.0, qPrintable(one.texts[i].text));
        }
    }
    // At least half of the texts must pass the exact check, so a general shift cannot hide behind
    // the looser bounds.
    QVERIFY(same >= one.texts.size() / 2);
    // Starts after the background, whose left edge is 0 at either width.
    for (int i = 1; i < one.rects.size(); ++i)
        QCOMPARE(two.rects[i].device.left(), 2 * one.rects[i].device.left());
}

void TestMainPanel::widgetPaintsFromKernel()
{
    // The widget takes format, theme and records from the kernel at each paint.
    PanelBench b(1);
    // Declared after the bench, so the widget is destroyed before the kernel it reads from.
    RunTrevantData widget(&b.kernel, nullptr);
    const QList<QTimer *> timers = widget.findChildren<QTimer *>();
    // The widget repaints on one timer of its own, ten times a second.
    QCOMPARE(timers.size(), 1);
    QVERIFY(timers.first()->isActive());
    QCOMPARE(timers.first()->interval(), 100);
    // About half the canvas, so (95, 120) lies near the middle, well away from the outline.
    widget.resize(190, 245);
    QImage image = widget.grab().toImage();
    QCOMPARE(image.pixelColor(95, 120), QColor(10, 40, 120));

    b.work().image.OutputDataFormat = 6;
    // Written into the bench's records only; nothing tells the widget about the change.
    b.out().heading = 359.995;
    const PanelSnapshot s = b.snap();
    QCOMPARE(s.format, quint8(6));
    const double heading = s.output.heading;
    QCOMPARE(heading, 359.995);
    // grab() paints at once, so the new format must show without waiting for the timer.
    image = widget.grab().toImage();
    // The frames are one unit wide and the widget has half the size, so their yellow may be
    // blended with the blue behind it. The limits accept such a pixel but not the background of
    // (10, 40, 120).
    bool yellow = false;
    for (int y = 0; y < image.height() && !yellow; ++y)
        for (int x = 0; x < image.width() && !yellow; ++x)
            yellow = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() > 200
                     && image.pixelColor(x, y).blue() < 100;
    QVERIFY(yellow);   // the frames of the layout
}

// The widest values a device really sends, at the panel's own size and at the size the
// visualization page of a 900 x 550 window gives it.
void TestMainPanel::widestValuesKeepClearOfEveryLine_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    // The tab's central area in a 900 x 550 window: the menu, tool and status bars and the tab
    // bar take the rest.
    const QSize at900 = RunTrevantTab::mainPanelRect(QSize(858, 440)).size();
    for (int format : {0, 2, 13, 19, 21, 24, 26, 27, 28, 29, 30, 33}) {
        QTest::addRow("format %d, 380 x 491", format) << format << Canvas;
        // The size is part of the row's name because each format is tried twice and the rows must
        // be told apart.
        QTest::addRow("format %d, %d x %d", format, at900.width(), at900.height()) << format << at900;
    }
}

// Every text ends before the nearest line or text to its right on its row (frames, the
// highlight around the device's angles, the next column), and keeps a clear pixel row from the
// frame lines above and below it (descenders, the digits of the last row in the highlight),
// whatever the machine's fonts: a text that would not fit is drawn at a smaller size. The texts
// of a column share one size.
void TestMainPanel::widestValuesKeepClearOfEveryLine()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    PanelBench b{quint8(format)};
    // Filled before draw(), which takes the snapshot.
    fillWidestMainValues(b);
    const Drawing d = draw(b, size);
    QVERIFY(!d.texts.isEmpty());

    QStringList faults = textsPastTheLineOnTheirRight(d, QColor(10, 40, 120));
    // The second check works in pixel rows and so needs the vertical factor; both are given the
    // background's colour.
    faults << textsOnLines(d, size.height() / qreal(Canvas.height()), QColor(10, 40, 120));
    // The faults are gathered and reported together, so one run shows every text that does not
    // fit.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    // One size for each column of values in a section: the device's angles (bold), the
    // computed angles, the columns of the sensor outputs and the quaternion (regular).
    for (const auto &[top, bottom] : {std::pair{0.0, 124.0}, std::pair{127.0, 249.0}}) {
        // The x of the value columns in the layouts. Device angles stand at 80 or 110, computed
        // ones at 155, and 250 is the magnetometer column.
        for (qreal x : {80.0, 110.0, 155.0, 250.0}) {
            // Bold and regular are kept apart: x 80 holds the bold device angles in one section
            // and regular sensor values in the other.
            for (bool bold : {false, true}) {
                // Stays empty where a format has no such column, and the comparison below then has
                // nothing to do.
                QList<qreal> sizes;
                for (const DrawnText &t : d.texts)
                    if (qAbs(t.at.x() - x) < Drawing::Moved && t.at.y() > top && t.at.y() < bottom
                        && t.color == QColor(255, 255, 255) && t.font.bold() == bold)
                        sizes << t.font.pointSizeF();
                // Each size is compared with the first, so one value shrunk on its own breaks the
                // column.
                for (qreal s : sizes)
                    QCOMPARE(s, sizes.first());
            }
        }
    }
}

void TestMainPanel::figuresJustBelowZeroPrintWithoutSign_data()
{
    QTest::addColumn<int>("format");
    for (int format : {0, 2, 13, 19, 21, 26, 27, 28, 30, 33})
        QTest::addRow("format %d", format) << format;
}

// Every value of the panel just below zero (-0.00003): none prints as a zero with a sign, and
// beside them a value that does not round to zero (-0.006 in the angles) keeps its sign; every
// text still ends before the line or text to its right.
void TestMainPanel::figuresJustBelowZeroPrintWithoutSign()
{
    QFETCH(int, format);
    PanelBench b{quint8(format)};
    // The widest values go in first and the lines below replace the figures under test, so the
    // rest of the panel stays as crowded as it can be.
    fillWidestMainValues(b);
    P_Data &r = b.out();
    r.heading = r.accMagHeading = r.gnssHeading = -0.00003;
    // Prints as -0.01 with two decimals: the panel may drop the sign only where the rounded figure
    // is zero.
    r.pitch = r.roll = r.accMagPitch = -0.006;
    r.accMagRoll = -0.00003;
    for (int i = 0; i < 4; ++i)
        r.quaternion[i] = -0.00003;
    for (int i = 0; i < 3; ++i)
        r.gyro[i] = r.acc[i] = r.mag[i] = -0.00003;
    // A magnitude, so it is given just above zero.
    r.magAbs = 0.00003;
    for (int i = 0; i < 9; ++i)
        r.temperatures[i] = -0.00003;
    r.pressure = -0.00003;
    const Drawing d = draw(b, Canvas);
    // Matches "-0", "-0.00" and "-.0" but not "-0.01", because no digit other than 0 may follow
    // the sign.
    static const QRegularExpression signedZero(QStringLiteral("^-0*(\\.0*)?$"));
    QStringList faults = textsPastTheLineOnTheirRight(d, QColor(10, 40, 120));
    bool negative = false;
    for (const DrawnText &t : d.texts) {
        if (signedZero.match(t.text.trimmed()).hasMatch())
            faults << QString("\"%1\" at (%2, %3): a zero with a sign").arg(t.text).arg(t.at.x()).arg(t.at.y());
        // Remembers whether any text kept its sign, so a panel that dropped every minus would not
        // pass.
        negative = negative || t.text.trimmed().startsWith(QStringLiteral("-0.01"));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    // Formats 26 and 27, for example, have an empty orientation frame, so no angle of -0.01 can
    // appear there.
    if (format != 19 && format != 33 && format != 26 && format != 27 && format != 28)
        QVERIFY2(negative, "a value below zero that does not round to zero keeps its sign");
}

// Widgets, fonts and grab() need a QApplication, which this macro creates.
QTEST_MAIN(TestMainPanel)
#include "tst_numericpanels_main.moc"
