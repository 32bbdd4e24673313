// The legend's figures and the plot's value labels as printed: every figure whole and the value
// (read back from the painted text, its ink against its cell on the pixels), none "-0", at the
// smallest and usual plot sizes and at pixel ratios 1, 1.25 and 2; a plot cleared for a new run
// or never fed prints no figure and no label.

#include "params/pparam.h"
#include "views/plotfonts.h"
#include "views/trevantplot.h"
#include "views/trevantplotlegend.h"

#include "paintrecorder.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <climits>
#include <cmath>

namespace {

// A line whose points have the mean and population deviation given: two points mean -/+ std.
struct Figures
{
    const char* name;
    double mean;
    double std;
};

// The widest figures the lines of a device's formats hold: a pressure in pascals, a receiver's
// height far below the geoid, the no-data value (0x7FFFFFFF mm), a height whose deviation has six
// digits before the point, a mean just below zero.
const QList<Figures> widest = {
    {"Baro Press. (Pa)", 101325.1234, 0.5},
    {"Height GNSS (m)", 17927.2907, 195216.1111},
    {"Altitude (m)", -15206345.3, 12.5},
    {"Latitude GNSS (deg)", 2147483.647, 0.0},
    {"Heave (m)", -0.00003, 0.00002},
    {"Linear rate heave (m/s)", -15206345.3, 195216.1111},
    // A 32-bit float line at the float's largest values: no decimal fits, a smaller font does.
    {"Air Speed (kt)", 3.0e38, 1.0e37},
};

// Ordinary figures: the legend as laid out by its own widths.
const QList<Figures> ordinary = {
    {"TALVO heading (deg)", 123.4567, 1.2345},
    {"Gyro X (deg/s)", -0.5, 0.25},
    {"Temperature (deg C)", 23.0625, 0.0312},
};

void feed(TrevantPlot& plot, const QList<Figures>& lines)
{
    for (const Figures& f : lines) {
        const int line = int(plot.lines().size());
        plot.addLine(QString::fromLatin1(f.name), Qt::blue, true, 4);
        plot.addPoint(line, {0.0, f.mean - f.std});
        plot.addPoint(line, {1.0, f.mean + f.std});
    }
}

// Whether `text` is `value` printed whole in fixed notation: every digit before the point, and
// within half a unit of its last decimal; no sign on a zero.
QString wholeFault(const QString& text, double value)
{
    static const QRegularExpression fixed(QStringLiteral("^-?\\d+(\\.(\\d+))?$"));
    const QRegularExpressionMatch m = fixed.match(text);
    if (!m.hasMatch())
        return QStringLiteral("\"%1\" is not a fixed-point number").arg(text);
    const int decimals = int(m.captured(2).size());
    const double unit = std::pow(10.0, -decimals);
    const double read = text.toDouble();
    if (std::fabs(read - value) > unit * 0.5 * (1.0 + 1e-9) + std::fabs(value) * 1e-15)
        return QStringLiteral("\"%1\" for %2").arg(text).arg(value, 0, 'g', 17);
    if (text.startsWith(QLatin1Char('-')) && read == 0.0)
        return QStringLiteral("\"%1\": a zero with a sign").arg(text);
    return {};
}

// The device pixels the ink of `text` covers, drawn as the legend draws it: at its base line in
// legend units, on a device `k` pixels a legend unit.
QRect inkOf(const QString& text, const QFont& font, QPointF at, double k)
{
    const QFontMetricsF metrics(font);
    const QRectF bound = metrics.boundingRect(text).translated(at);
    const int left = int(std::floor(bound.left() * k)) - 8;
    const int right = int(std::ceil(bound.right() * k)) + 8;
    const int top = int(std::floor(bound.top() * k)) - 8;
    const int bottom = int(std::ceil(bound.bottom() * k)) + 8;
    QImage image(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(-left, -top);
        p.scale(k, k);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(at, text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 40)
                ink |= QRect(x + left, y + top, 1, 1);
        }
    }
    return ink;
}

// Every figure the legend paints: the text is the row's value whole, and its ink lies inside its
// cell at each pixel ratio; the cells do not overlap, the names start after them, and the legend
// stays inside the plot. One message per fault.
QStringList legendFaults(TrevantPlot& plot, const QList<Figures>& lines, const QList<double>& ratios)
{
    QStringList faults;
    TrevantPlotLegend* legend = plot.legend();
    const QList<TrevantPlotLegend::Row> rows = legend->rows();
    if (rows.size() != lines.size())
        return {QStringLiteral("%1 rows for %2 lines").arg(rows.size()).arg(lines.size())};
    RecordingDevice device(legend->size());
    legend->render(&device);
    const Drawing drawn{device.engine().texts, device.engine().rects};
    const double k = legend->legendScale() * plot.drawingScale();
    const QString where = QStringLiteral("plot %1 x %2, legend %3: ").arg(plot.width()).arg(plot.height())
                              .arg(legend->isFullSize() ? "full" : "compact");
    if (legend->x() + legend->width() > plot.width())
        faults << where + QStringLiteral("the legend ends at %1, past the plot's %2").arg(legend->x() + legend->width()).arg(plot.width());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TrevantPlotLegend::Row& row = rows[i];
        if (row.meanCell.right() > row.stdCell.left())
            faults << where + QStringLiteral("row %1: the cells overlap").arg(i);
        const struct
        {
            QString text;
            double value;
            QRectF cell;
        } cells[2] = {{row.mean, lines[i].mean, row.meanCell}, {row.std, lines[i].std, row.stdCell}};
        for (const auto& c : cells) {
            const QString fault = wholeFault(c.text, c.value);
            if (!fault.isEmpty())
                faults << where + fault;
            // The text as painted, inside its cell's band.
            const DrawnText* painted = nullptr;
            for (const DrawnText& t : drawn.texts) {
                if (t.text == c.text && t.at.y() > c.cell.top() && t.at.y() <= c.cell.bottom() + 1.0
                    && t.at.x() >= c.cell.left() - 200.0 && t.at.x() < c.cell.right())
                    painted = &t;
            }
            if (!painted) {
                faults << where + QStringLiteral("\"%1\" of row %2 is not painted in its cell").arg(c.text).arg(i);
                continue;
            }
            for (double ratio : ratios) {
                const double kr = k * ratio;
                const QRect ink = inkOf(painted->text, painted->font, painted->at, kr);
                const int cellFrom = int(std::floor(c.cell.left() * kr));
                const int cellTo = int(std::ceil(c.cell.right() * kr)) - 1;
                if (ink.left() < cellFrom || ink.right() > cellTo)
                    faults << where + QStringLiteral("\"%1\" at ratio %2: ink over device columns %3..%4, its cell %5..%6")
                                          .arg(c.text).arg(ratio).arg(ink.left()).arg(ink.right()).arg(cellFrom).arg(cellTo);
                // Inside the legend, which its plot clips it to.
                const int last = int(std::floor(legend->height() * ratio)) - 1;
                if (ink.bottom() > last)
                    faults << where + QStringLiteral("\"%1\" at ratio %2: ink down to device row %3, the legend ends at %4")
                                          .arg(c.text).arg(ratio).arg(ink.bottom()).arg(last);
            }
        }
    }
    // The names start after the figures.
    const double names = rows.constFirst().stdCell.right();
    for (const Figures& f : lines) {
        const std::optional<DrawnText> name = drawn.find(QString::fromLatin1(f.name));
        if (!name || name->at.x() < names)
            faults << where + QStringLiteral("\"%1\" starts inside the figures").arg(f.name);
    }
    return faults;
}

} // namespace

class TestPlotLegend : public QObject
{
    Q_OBJECT

private slots:
    void widestFiguresArePrintedWholeInTheirCells_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("compact");
        // The smallest plots a page gives, the usual ones, a large one; the compact legends of
        // the viewer (100) and the calibration dialog (200).
        for (const QSize size : {QSize(300, 220), QSize(450, 300), QSize(900, 500), QSize(1200, 700), QSize(1900, 1000)}) {
            for (bool compact : {false, true})
                QTest::newRow(qPrintable(QString("%1 x %2%3").arg(size.width()).arg(size.height()).arg(compact ? ", compact" : "")))
                    << size << compact;
        }
    }

    void widestFiguresArePrintedWholeInTheirCells()
    {
        QFETCH(QSize, size);
        QFETCH(bool, compact);
        TrevantPlot plot;
        plot.resize(size);
        plot.setLegendVisible(true);
        plot.setLegendWidth(size.width() > 1000 ? 100 : 200);
        plot.show();
        feed(plot, widest);
        if (compact)
            QTest::mouseClick(plot.legend(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(plot.legend()->isFullSize(), !compact);
        const QStringList faults = legendFaults(plot, widest, {1.0, 1.25, 2.0});
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The line sets of the formats a user records (twelve lines of each switched on, as far as
    // the set has them), each line holding one of the widest figures in turn.
    void everyLineSetPrintsTheWidestFiguresWhole_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        for (int format : {0, 12, 13, 19, 26, 32, 36, 37}) {
            for (const QSize size : {QSize(300, 220), QSize(900, 500)})
                QTest::newRow(qPrintable(QString("format %1, %2 x %3").arg(format).arg(size.width()).arg(size.height())))
                    << format << size;
        }
    }

    void everyLineSetPrintsTheWidestFiguresWhole()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);
        TrevantPlot plot;
        plot.resize(size);
        plot.setLegendVisible(true);
        plot.show();
        PParam params;
        params.image.Params.DeviceType = 1;
        plot.addDataLines(nullptr, &params, 117, uchar(format));
        QVERIFY(!plot.lines().isEmpty());
        QList<QByteArray> names;
        QList<Figures> shown;
        const QList<QAction*> actions = plot.contextMenu()->actions();
        for (qsizetype i = 0; i < plot.lines().size(); ++i) {
            const bool on = i < 12;
            actions[i]->setChecked(on);
            plot.actionTriggered(actions[i]);
            if (on)
                names << plot.lines()[i]->name.toLatin1();
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            const Figures& f = widest[i % widest.size()];
            shown.append({names[i].constData(), f.mean, f.std});
            plot.addPoint(int(i), {0.0, f.mean - f.std});
            plot.addPoint(int(i), {1.0, f.mean + f.std});
        }
        const QStringList faults = legendFaults(plot, shown, {1.0, 1.25, 2.0});
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Beside them: ordinary figures keep their four decimals in cells 129 and 159 units wide,
    // the names at 330.
    void ordinaryFiguresKeepTheLegendsOwnLayout()
    {
        TrevantPlot plot;
        plot.resize(900, 500);
        plot.setLegendVisible(true);
        plot.show();
        feed(plot, ordinary);
        const QList<TrevantPlotLegend::Row> rows = plot.legend()->rows();
        QCOMPARE(rows.size(), qsizetype(3));
        QCOMPARE(rows[0].mean, QStringLiteral("123.4567"));
        QCOMPARE(rows[0].std, QStringLiteral("1.2345"));
        QCOMPARE(rows[1].mean, QStringLiteral("-0.5000"));
        QCOMPARE(rows[2].std, QStringLiteral("0.0312"));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const double r = 30 + 32 * i;
            QCOMPARE(rows[i].meanCell, QRectF(QPointF(40, r + 6), QPointF(169, r + 37)));
            QCOMPARE(rows[i].stdCell, QRectF(QPointF(170, r + 6), QPointF(329, r + 37)));
            QCOMPARE(rows[i].meanFont, 1.0);
        }
        RecordingDevice device(plot.legend()->size());
        plot.legend()->render(&device);
        const Drawing drawn{device.engine().texts, device.engine().rects};
        QVERIFY(drawn.has(QStringLiteral("Name")));
        QCOMPARE(drawn.find(QStringLiteral("Name"))->at.x(), 330.0);
        QCOMPARE(drawn.find(QStringLiteral("Gyro X (deg/s)"))->at, QPointF(330, 30 + 2 * 32));
        double names = 0.0;
        for (const Figures& f : ordinary)
            names = std::max(names, QFontMetricsF(plotFont(6), plot.legend()).boundingRect(QString::fromLatin1(f.name)).width());
        QCOMPARE(plot.legend()->fullSize().width() - 340.0, names);
        const QStringList faults = legendFaults(plot, ordinary, {1.0, 1.25, 2.0});
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // A mean that rounds to zero has no sign, whichever side of zero it lies; beside it, a
    // mean that does not round to zero keeps its sign.
    void figuresThatRoundToZeroHaveNoSign_data()
    {
        QTest::addColumn<double>("mean");
        QTest::addColumn<QString>("text");
        QTest::newRow("-0.00003") << -0.00003 << "0.0000";
        QTest::newRow("-0.00004999") << -0.00004999 << "0.0000";
        QTest::newRow("+0.00003") << 0.00003 << "0.0000";
        QTest::newRow("-0.00006") << -0.00006 << "-0.0001";
        QTest::newRow("-1e-300") << -1e-300 << "0.0000";
    }

    void figuresThatRoundToZeroHaveNoSign()
    {
        QFETCH(double, mean);
        QFETCH(QString, text);
        TrevantPlot plot;
        plot.resize(900, 500);
        plot.setLegendVisible(true);
        plot.show();
        plot.addLine("Heave (m)", Qt::blue, true, 4);
        plot.addPoint(0, {0.0, mean});
        QCOMPARE(plot.legend()->rows().constFirst().mean, text);
        QCOMPARE(plot.legend()->rows().constFirst().std, QStringLiteral("0.0000"));
        RecordingDevice device(plot.legend()->size());
        plot.legend()->render(&device);
        const Drawing drawn{device.engine().texts, device.engine().rects};
        QVERIFY(drawn.has(text));
    }

    // A line without points shows no figures: a new line, and a line cleared for a new run
    // (the legend as for a fresh plot); its new points bring them back.
    void clearedPlotShowsNoFiguresUntilNewPoints()
    {
        TrevantPlot plot;
        plot.resize(900, 500);
        plot.setLegendVisible(true);
        plot.show();
        plot.addLine("Before calibration", Qt::red, true, 4);
        plot.addLine("After calibration", Qt::blue, true, 4);
        for (const TrevantPlotLegend::Row& row : plot.legend()->rows())
            QVERIFY(row.mean.isEmpty() && row.std.isEmpty());
        plot.addPoint(0, {0, 584.4732});
        plot.addPoint(1, {0, 0.5744});
        QCOMPARE(plot.legend()->rows()[1].mean, QStringLiteral("0.5744"));
        plot.clearData();
        for (const TrevantPlotLegend::Row& row : plot.legend()->rows())
            QVERIFY2(row.mean.isEmpty() && row.std.isEmpty(), qPrintable(row.mean + " " + row.std));
        QVERIFY(!plot.lines()[1]->counted);
        RecordingDevice device(plot.size());
        plot.render(&device);
        QStringList texts;
        for (const DrawnText& t : device.engine().texts)
            texts << t.text;
        QVERIFY2(!texts.contains(QStringLiteral("0.5744")) && !texts.contains(QStringLiteral("0.0000")),
                 qPrintable(texts.join(" | ")));
        plot.addPoint(1, {0, 2.5});
        QCOMPARE(plot.legend()->rows()[1].mean, QStringLiteral("2.5000"));
        QVERIFY(plot.legend()->rows()[0].mean.isEmpty());
    }

    // A column widened for a wide figure keeps its width while the rows stay (the legend does not
    // shake as a figure moves between widths), and starts afresh when the plot is cleared.
    void columnsKeepTheirWidthUntilThePlotIsCleared()
    {
        TrevantPlot plot;
        plot.resize(900, 500);
        plot.setLegendVisible(true);
        plot.setMaxPointCount(1);
        plot.show();
        plot.addLine("Baro Press. (Pa)", Qt::blue, true, 4);
        plot.addPoint(0, {0.0, 12.5});
        const double spec = TrevantPlotLegend::MeanWidth;
        QCOMPARE(plot.legend()->rows().constFirst().meanCell.width(), spec);
        const int narrow = plot.legend()->width();
        plot.addPoint(0, {1.0, -15206345.3});
        const double wide = plot.legend()->rows().constFirst().meanCell.width();
        QVERIFY2(wide > spec, qPrintable(QString::number(wide)));
        QVERIFY(plot.legend()->width() > narrow);
        plot.addPoint(0, {2.0, 12.5});
        QCOMPARE(plot.legend()->rows().constFirst().mean, QStringLiteral("12.5000"));
        QCOMPARE(plot.legend()->rows().constFirst().meanCell.width(), wide);
        plot.clearData();
        QCOMPARE(plot.legend()->rows().constFirst().meanCell.width(), spec);
        QCOMPARE(plot.legend()->width(), narrow);
    }

    // The axis labels of a line of a float's largest values: the lowest and highest label of the
    // Y axis printed whole, each within the axis and apart from the other (their ink, as the
    // painter renders the recorded texts, along the axis).
    void axisLabelsOfTheWidestValuesStandWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("high");
        QTest::newRow("300 x 220, 3e38") << QSize(300, 220) << 3.0e38;
        QTest::newRow("900 x 500, 3e38") << QSize(900, 500) << 3.0e38;
        QTest::newRow("900 x 500, -15206345.3") << QSize(900, 500) << -15206345.3;
    }

    void axisLabelsOfTheWidestValuesStandWhole()
    {
        QFETCH(QSize, size);
        QFETCH(double, high);
        TrevantPlot plot;
        plot.resize(size);
        plot.show();
        plot.addLine("a", Qt::blue, true, 4);
        plot.addPoint(0, {0.0, 0.0});
        plot.addPoint(0, {1.0, high});
        const QStringList y = plot.yLabels();
        QVERIFY2(wholeFault(y.constLast(), std::max(0.0, high)).isEmpty() && wholeFault(y.constFirst(), std::min(0.0, high)).isEmpty(),
                 qPrintable(y.join(" | ")));
        RecordingDevice device(size);
        plot.render(&device);
        const Drawing drawn{device.engine().texts, device.engine().rects};
        const std::optional<DrawnText> low = drawn.find(y.constFirst());
        const std::optional<DrawnText> top = drawn.find(y.constLast());
        QVERIFY2(low && top, qPrintable(y.join(" | ")));
        // The texts run upwards: in the painter's turned frame, on a device s pixels a unit.
        const double s = plot.drawingScale();
        auto along = [&](const DrawnText& t) {
            const QFontMetricsF metrics(t.font);
            const QRectF bound = metrics.boundingRect(t.text).translated(t.at);
            QTransform turn;
            turn.scale(s, s);
            turn.rotate(270);
            const QRect box = turn.mapRect(bound).toAlignedRect().adjusted(-8, -8, 8, 8);
            QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing, true);
                p.translate(-box.topLeft());
                p.setTransform(turn, true);
                p.setFont(t.font);
                p.setPen(Qt::black);
                p.drawText(t.at, t.text);
            }
            int from = INT_MAX, to = INT_MIN;
            for (int r = 0; r < image.height(); ++r)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, r)) > 40) {
                        from = std::min(from, r + box.top());
                        to = std::max(to, r + box.top());
                    }
            return std::pair{from, to};
        };
        const auto [lowFrom, lowTo] = along(*low);
        const auto [topFrom, topTo] = along(*top);
        const int axisTop = int(std::floor(TrevantPlot::TopMargin * s)) - 1;
        const int axisBottom = int(std::ceil((TrevantPlot::TopMargin + plot.plotArea().height()) * s));
        const QString seen = QString("lowest label rows %1..%2, highest %3..%4, axis %5..%6")
                                 .arg(lowFrom).arg(lowTo).arg(topFrom).arg(topTo).arg(axisTop).arg(axisBottom);
        QVERIFY2(topFrom >= axisTop && lowTo <= axisBottom && topTo < lowFrom, qPrintable(seen));
    }

    // A plot with no point to show prints no value labels (never a column of "0.00"); beside
    // it, a line whose values are all zero prints its zero.
    void emptyPlotPrintsNoValueLabels()
    {
        const QRegularExpression zeros(QStringLiteral("^-?0(\\.0*)?$"));
        auto painted = [](TrevantPlot& plot) {
            RecordingDevice device(plot.size());
            plot.render(&device);
            QStringList texts;
            for (const DrawnText& t : device.engine().texts)
                texts << t.text;
            return texts;
        };
        TrevantPlot plot;
        plot.resize(800, 550);
        plot.setXQuarterLabels(true);
        plot.setLegendVisible(true);
        plot.show();
        plot.addLine("a", Qt::red, true, 4);
        plot.addLine("b", Qt::blue, false, 4);
        // The hidden line's points are not shown: still nothing to label.
        plot.addPoint(1, {1.0, 5.0});
        for (const QStringList& labels : {plot.yLabels(), plot.xLabels()}) {
            for (const QString& l : labels)
                QVERIFY2(l.isEmpty(), qPrintable(labels.join(" | ")));
        }
        QCOMPARE(plot.yLabels().size(), qsizetype(5));
        for (const QString& t : painted(plot))
            QVERIFY2(!zeros.match(t).hasMatch(), qPrintable(painted(plot).join(" | ")));

        plot.addPoint(0, {0.0, 0.0});
        plot.addPoint(0, {1.0, 0.0});
        QCOMPARE(plot.yLabels(), QStringList({"0.00", "0.00", "0.00", "0.00", "0.00"}));
        QVERIFY(painted(plot).contains(QStringLiteral("0.00")));
        plot.clearData();
        for (const QString& l : plot.yLabels())
            QVERIFY(l.isEmpty());
    }
};

QTEST_MAIN(TestPlotLegend)
#include "tst_plotlegend.moc"
