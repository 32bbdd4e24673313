// The cockpit instruments painted into images: colours of the horizon under pitch and roll,
// the card and roll-scale labels that come to the top, the zero pose before all seven status
// parts arrived, and the fit of the 600 x 450 canvas into other sizes.

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/runtrevantcockpit.h"

#include <QFont>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QTest>

namespace {

// The three channels differ, so a swapped order would show. Written in hex it is #0c2238, the
// colour the "background" row expects.
const QColor theme(12, 34, 56);

// Paints one pose at the default size of 600 x 450, where the scale is 1 and a canvas coordinate
// is also a pixel coordinate; the other tests rely on that.
QImage cockpitImage(double heading, double pitch, double roll, QSize size = QSize(600, 450))
{
    // The image starts with undefined contents, so whole-picture comparisons need paintCockpit to
    // cover every pixel, the area around the instruments included.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    RunTrevantCockpit::paintCockpit(&p, size, theme, heading, pitch, roll);
    return image;
}

// The dark (label) pixels of a patch, as a bit string.
QBitArray darkPixels(const QImage& image, const QRect& patch)
{
    QBitArray bits(patch.width() * patch.height());
    int i = 0;
    // Row by row from the top left, so bits of two images correspond only when both were read with
    // the same patch. The limit of 70 lies below the label backgrounds (#785d54 has gray 100,
    // #70b1d4 gray 160), but the theme colour has gray 29 and would count as dark: a patch must
    // stay on the instruments.
    for (int y = patch.top(); y <= patch.bottom(); ++y)
        for (int x = patch.left(); x <= patch.right(); ++x)
            bits.setBit(i++, qGray(image.pixel(x, y)) < 70);
    return bits;
}

int differences(const QBitArray& a, const QBitArray& b)
{
    // XOR leaves a bit set where exactly one of the two patches is dark.
    return int((a ^ b).count(true));
}

// An upright label as the instruments write it: "Arial", 12 points, bold, black, text origin
// at `origin`, on a patch of `background`.
QBitArray uprightLabel(const QString& text, QPointF origin, const QColor& background, const QRect& patch)
{
    // As large as the canvas at scale 1, so origin and patch mean the same place here as in a
    // cockpit image.
    QImage image(600, 450, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(QFont(QStringLiteral("Arial"), 12, QFont::Bold));
    p.setPen(Qt::black);
    p.drawText(origin, text);
    p.end();
    return darkPixels(image, patch);
}

} // namespace

// Each test with a _data function runs once per row of it. Most paint through cockpitImage with an
// explicit pose; only the status test goes through a kernel and a cockpit object.
class TestCockpit : public QObject
{
    Q_OBJECT
private slots:
    void horizonColours_data()
    {
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("roll");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QString>("colour");
        QTest::newRow("level, sky") << 0.0 << 0.0 << QPoint(440, 210) << "#3185ac";
        QTest::newRow("level, ground") << 0.0 << 0.0 << QPoint(440, 290) << "#785d54";
        // The attitude centre is at (400, 250) and a degree of pitch is 1.8 units: at +30 the
        // horizon is at 250 + 54 = 304, so y 290, ground when level, turns to sky while y 320
        // stays ground.
        QTest::newRow("pitch +30: the horizon moves 54 down") << 30.0 << 0.0 << QPoint(440, 290) << "#3185ac";
        QTest::newRow("pitch -30: the horizon moves 54 up") << -30.0 << 0.0 << QPoint(440, 210) << "#785d54";
        QTest::newRow("pitch +30, below the new horizon") << 30.0 << 0.0 << QPoint(440, 320) << "#785d54";
        QTest::newRow("roll 90: sky on the left") << 0.0 << 90.0 << QPoint(340, 190) << "#3185ac";
        QTest::newRow("roll 90: ground on the right") << 0.0 << 90.0 << QPoint(460, 310) << "#785d54";
        // This point is also above the centre and would be sky when level, so ground here shows
        // which way the picture turns.
        QTest::newRow("roll -90: ground on the left") << 0.0 << -90.0 << QPoint(340, 190) << "#785d54";
        QTest::newRow("outer band, sky") << 0.0 << 0.0 << QPoint(527, 123) << "#70b1d4";
        QTest::newRow("outer band, ground") << 0.0 << 0.0 << QPoint(527, 377) << "#a18077";
        QTest::newRow("card") << 0.0 << 0.0 << QPoint(100 + 60, 150 + 60) << "#785d54";
        QTest::newRow("dial") << 0.0 << 0.0 << QPoint(100 + 40, 150 - 40) << "#3185ac";
        QTest::newRow("background") << 0.0 << 0.0 << QPoint(590, 20) << "#0c2238";
    }
    void horizonColours()
    {
        QFETCH(double, pitch);
        QFETCH(double, roll);
        QFETCH(QPoint, pixel);
        QFETCH(QString, colour);
        QCOMPARE(cockpitImage(0, pitch, roll).pixelColor(pixel), QColor(colour));
    }

    void labelUnderTheTopIndex_data()
    {
        QTest::addColumn<double>("heading");
        QTest::addColumn<double>("roll");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QRect>("patch");
        // Both patches surround the place below an instrument's top index: x 88 to 112 around the
        // card's centre at 100, x 375 to 424 around the attitude centre at 400. Wider labels start
        // further left, hence the different origins.
        const QRect card(88, 61, 25, 15);
        const QRect band(375, 61, 50, 13);
        QTest::newRow("heading 0: N") << 0.0 << 0.0 << "N" << QPointF(94, 74) << "#785d54" << card;
        QTest::newRow("heading 90: E") << 90.0 << 0.0 << "E" << QPointF(94, 74) << "#785d54" << card;
        QTest::newRow("heading 180: S") << 180.0 << 0.0 << "S" << QPointF(94, 74) << "#785d54" << card;
        QTest::newRow("heading 270: W") << 270.0 << 0.0 << "W" << QPointF(92, 74) << "#785d54" << card;
        // A negative heading must wrap round: -90 gives the same label as 270.
        QTest::newRow("heading -90: W") << -90.0 << 0.0 << "W" << QPointF(92, 74) << "#785d54" << card;
        QTest::newRow("roll 0: 0") << 0.0 << 0.0 << "0" << QPointF(396, 74) << "#70b1d4" << band;
        QTest::newRow("roll 30: 30") << 0.0 << 30.0 << "30" << QPointF(391, 74) << "#70b1d4" << band;
        QTest::newRow("roll -60: -60") << 0.0 << -60.0 << "-60" << QPointF(386, 74) << "#70b1d4" << band;
    }
    void labelUnderTheTopIndex()
    {
        QFETCH(double, heading);
        QFETCH(double, roll);
        QFETCH(QString, label);
        QFETCH(QPointF, origin);
        QFETCH(QString, background);
        QFETCH(QRect, patch);
        const QBitArray drawn = darkPixels(cockpitImage(heading, 0, roll), patch);
        const QBitArray expected = uprightLabel(label, origin, QColor(background), patch);
        // Without enough dark pixels in the expected label, two almost empty patches would pass as
        // equal.
        QVERIFY(expected.count(true) > 10);
        const int diff = differences(drawn, expected);
        // A few pixels may differ at the edges of the glyphs.
        QVERIFY2(diff <= 6, qPrintable(QStringLiteral("%1 pixels differ").arg(diff)));
        // The comparison tells labels apart: the label of the zero pose is not the one expected.
        const QBitArray zero = darkPixels(cockpitImage(0, 0, 0), patch);
        // With diff 2 the zero pose must differ by more than 3 * 4 = 12 pixels, with diff 6 by
        // more than 18. Rows that are the zero pose themselves are left out, as they would be
        // compared with their own picture.
        if (heading != 0 || roll != 0)
            QVERIFY(differences(zero, expected) > 3 * qMax(diff, 4));
    }

    void ladderStaysLevelWhenRolled()
    {
        // At roll 30 the pitch ladder's "0" rung (x -15..15 at the centre) is still horizontal:
        // its pixels left and right of the centre lie on the same row.
        const QImage image = cockpitImage(0, 10, 30);
        // Pitch +10 puts the "0" rung 18 units below the centre and the "+2" rung 18 above.
        for (int y : {250 + 18, 250 - 18}) {
            // Rungs tilted by 30 degrees would be about 7 rows off at 12 units from the centre (12
            // * tan 30), and these pixels would show sky or ground, both lighter than 70.
            QVERIFY(qGray(image.pixel(400 - 12, y)) < 70);
            QVERIFY(qGray(image.pixel(400 + 12, y)) < 70);
        }
    }

    void zeroPoseUntilAllStatusPartsArrived_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("shown");
        QTest::newRow("six parts") << 0x3F << false;
        QTest::newRow("none") << 0x00 << false;
        QTest::newRow("all seven") << 127 << true;
        // Bit 7 is set besides the seven needed, so the mask must be tested for its low seven
        // bits, not for equality with 127.
        QTest::newRow("all seven and an index-7 word") << 0xFF << true;
    }
    void zeroPoseUntilAllStatusPartsArrived()
    {
        QFETCH(int, mask);
        QFETCH(bool, shown);
        PKernel kernel;
        const quint8 rgb[3] = {quint8(theme.red()), quint8(theme.green()), quint8(theme.blue())};
        // The kernel's theme must match the one cockpitImage uses, or the pictures would differ in
        // their background.
        std::copy(rgb, rgb + 3, kernel.workingParam()->image.themeColor);
        {
            QMutexLocker lock(kernel.data()->mutex());
            P_Data& out = kernel.data()->averaged;
            out.previousSubFrameMask = quint8(mask);
            out.heading = 90;
            out.pitch = 30;
            out.roll = 30;
            // The working record is not what the cockpit shows.
            kernel.data()->current.previousSubFrameMask = 127;
            kernel.data()->current.heading = 45;
        }
        RunTrevantCockpit cockpit(&kernel, nullptr);
        QImage image(600, 450, QImage::Format_RGB32);
        {
            QPainter p(&image);
            cockpit.paintCockpit(&p, image.size());
        }
        // The current record has a full mask and heading 45, so reading the pose or the mask from
        // it would fail in these rows.
        QCOMPARE(image, shown ? cockpitImage(90, 30, 30) : cockpitImage(0, 0, 0));
    }

    void canvasFitsTheWidget_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("drawn");
        // The scale is the smaller of the two ratios: min(1200 / 600, 450 / 450) = 1. The canvas
        // stays in the top left corner and is not centred.
        QTest::newRow("1200 x 450: scale 1, left half") << QSize(1200, 450) << QRect(0, 0, 600, 450);
        QTest::newRow("600 x 900: scale 1, top") << QSize(600, 900) << QRect(0, 0, 600, 450);
        QTest::newRow("600 x 450") << QSize(600, 450) << QRect(0, 0, 600, 450);
    }
    void canvasFitsTheWidget()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, drawn);
        const QImage image = cockpitImage(30, 5, -10, size);
        QCOMPARE(image.copy(drawn), cockpitImage(30, 5, -10));
        // With the canvas painted over in the theme colour, whatever still differs from a plain
        // image was drawn outside it.
        QImage rest = image;
        {
            QPainter p(&rest);
            // The outline of the attitude disc touches the canvas edge and spills half a pixel.
            p.fillRect(drawn.adjusted(0, 0, 1, 1), theme);
        }
        QImage plain(size, QImage::Format_RGB32);
        plain.fill(theme);
        QCOMPARE(rest, plain);
    }

    void halfSizeDrawsAtHalfScale()
    {
        const QImage half = cockpitImage(0, 0, 0, QSize(300, 225));
        // At scale 0.5 this is canvas point (440, 210), and the next is (440, 290): the sky and
        // ground points of the level rows above.
        QCOMPARE(half.pixelColor(220, 105), QColor(QStringLiteral("#3185ac")));
        QCOMPARE(half.pixelColor(220, 145), QColor(QStringLiteral("#785d54")));
        QCOMPARE(half.pixelColor(298, 223), theme);
    }
};

QTEST_MAIN(TestCockpit)
#include "tst_cockpit.moc"
