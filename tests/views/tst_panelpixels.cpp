// The main numeric panel and the TALVO strip as the visualization page shows them in a window of
// every size the main window allows (from its minimum of 900 x 550 to 1920 x 1200), taken apart
// on pixels: no text's ink lies on a frame line or next to one. Sampled sizes here, among them
// the smallest windows (the minimum width under many heights, the minimum height over many
// widths, their panels sized by the page's rules for the room the window leaves it); with
// KALVERO_FULL_SWEEP set, every size on a grid of 20 x 25 pixels and every height and width
// along the minimum width and height (many minutes, in a Release build).

#include "panelbench.h"
#include "panelpixels.h"

#include "app/mainwindow.h"
#include "app/programfolder.h"
#include "app/tabs.h"
#include "app/fontscaler.h"
#include "views/panelsnapshot.h"
#include "views/runtalvodata.h"
#include "views/runtrevantdata.h"
#include "views/runtrevanttab.h"

#include <cmath>
#include <limits>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QColor theme(10, 40, 120);   // PanelBench's

} // namespace

class TestPanelPixels : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MainWindow> m_window;
    RunTrevantTab *m_page = nullptr;
    QSize m_chrome;   // the window's size less the page's central area

    // The main window's smallest size, and the largest the sweep goes to.
    static constexpr int MinWidth = 900, MinHeight = 550, MaxWidth = 1920, MaxHeight = 1200;

    // The window sizes a row resizes the window to: `sampled` spread over the widths from
    // `from` to `to`, or, with KALVERO_FULL_SWEEP set, every size of the grid in those widths.
    static QList<QSize> windowSizes(int sampled, int from, int to)
    {
        QList<QSize> sizes;
        if (qEnvironmentVariableIsSet("KALVERO_FULL_SWEEP")) {
            for (int w = from; w <= to; w += 20)
                for (int h = MinHeight; h <= MaxHeight; h += 25)
                    sizes << QSize(w, h);
            return sizes;
        }
        // The smallest window and two heights above it, then widths spread over the range, each
        // with a height of its own.
        if (from == MinWidth)
            sizes << QSize(MinWidth, MinHeight) << QSize(MinWidth, MinHeight + 25) << QSize(MinWidth, MinHeight + 50);
        for (int k = 1; k <= sampled; ++k) {
            const int w = from + k * (to - from) / sampled;
            const quint32 seed = quint32(w) * 2654435761u;
            sizes << QSize(w, MinHeight + 1 + int((seed >> 8) % quint32(MaxHeight - MinHeight)));
        }
        return sizes;
    }

    // The smallest windows, whose panels give their texts the least room: the minimum width
    // under every height and the minimum height over every width from `from` to `to`, the
    // first few one by one, then every 65th height and 45th width (one by one all along with
    // KALVERO_FULL_SWEEP).
    static QList<QSize> edgeSizes(int from, int to)
    {
        const bool full = qEnvironmentVariableIsSet("KALVERO_FULL_SWEEP");
        auto next = [full](int v, int min, int step) { return full || v < min + 5 ? v + 1 : v + step; };
        QList<QSize> sizes;
        if (from == MinWidth) {
            for (int h = MinHeight; h <= MaxHeight; h = next(h, MinHeight, 65))
                sizes << QSize(MinWidth, h);
        }
        for (int w = std::max(from, MinWidth + 1); w <= to; w = next(w, MinWidth, 45))
            sizes << QSize(w, MinHeight);
        return sizes;
    }

    // The page's central area as its panels show it: the main panel ends at its right edge,
    // the strip at its bottom.
    QSize centralArea() const
    {
        return QSize(m_page->mainPanel()->geometry().right() + 1, m_page->talvoPanel()->geometry().bottom() + 1);
    }

private slots:
    void initTestCase()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        overrideProgramFolder(m_folder->path());
        m_window = std::make_unique<MainWindow>(117);
        m_window->resize(1000, 700);
        m_window->show();
        m_window->tabs()->showRunTrevantTab();
        m_page = qobject_cast<RunTrevantTab *>(m_window->tabs()->pageOfKind(Tabs::RunTrevant));
        QVERIFY(m_page);
        QCOMPARE(m_window->minimumSize(), QSize(MinWidth, MinHeight));
        // Nothing smaller: the window keeps its minimum.
        m_window->resize(MinWidth - 40, MinHeight - 40);
        QCoreApplication::processEvents();
        QCOMPARE(m_window->size(), QSize(MinWidth, MinHeight));
        m_chrome = m_window->size() - centralArea();
        QVERIFY(m_chrome.width() > 0 && m_chrome.height() > 0);
    }
    void cleanupTestCase()
    {
        m_window.reset();
        overrideProgramFolder(QString());
        m_folder.reset();
    }

    void textsKeepClearOfFrameLines_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("ratio");   // device pixels a pixel of the screen
        QTest::addColumn<int>("sampled");    // window sizes looked at
        QTest::addColumn<int>("fromWidth");
        QTest::addColumn<int>("toWidth");
        QTest::addColumn<bool>("edges");     // also the minimum width and height
        // The whole sweep in bands of widths, each a row of its own.
        const bool full = qEnvironmentVariableIsSet("KALVERO_FULL_SWEEP");
        auto rows = [&](const char *name, int format, double ratio, int sampled, bool edges) {
            if (!full) {
                QTest::addRow("%s", name) << format << ratio << sampled << MinWidth << MaxWidth << edges;
                return;
            }
            for (int from = MinWidth; from < MaxWidth; from += 120)
                QTest::addRow("%s, widths %d to %d", name, from, std::min(MaxWidth, from + 119))
                    << format << ratio << sampled << from << std::min(MaxWidth, from + 119) << edges;
        };
        for (int format : {0, 13, 24, 27, 33})
            rows(qPrintable(QString("format %1").arg(format)), format, 1.0, 24, true);
        for (int format : {12, 26, 30, 34})
            rows(qPrintable(QString("format %1").arg(format)), format, 1.0, 8, false);
        for (double ratio : {1.25, 1.5})
            for (int format : {0, 13, 33})
                rows(qPrintable(QString("format %1 at %2").arg(format).arg(ratio)), format, ratio, 6, false);
    }

    // Every text of the main panel and of the strip, with the widest values a device sends,
    // keeps at least a pixel of the background between its ink and every frame line (the
    // frames, the highlight around the device's angles), above, below and either side.
    void textsKeepClearOfFrameLines()
    {
        QFETCH(int, format);
        QFETCH(double, ratio);
        QFETCH(int, sampled);
        QFETCH(int, fromWidth);
        QFETCH(int, toWidth);
        QFETCH(bool, edges);
        PanelBench b{quint8(format)};
        fillWidestMainValues(b);
        fillWidestStripValues(b);
        const PanelSnapshot s = b.snap();
        QStringList faults;
        int rendered = 0;
        auto look = [&](QSize size, QSize main, QSize strip) {
            for (const QString &fault : textInkOnLines(paintLayers(*m_page->mainPanel(), s, main, ratio), theme))
                faults << QString("%1 x %2, main panel %3 x %4: %5").arg(size.width()).arg(size.height())
                              .arg(main.width()).arg(main.height()).arg(fault);
            for (const QString &fault : textInkOnLines(paintLayers(*m_page->talvoPanel(), s, strip, ratio), theme))
                faults << QString("%1 x %2, strip %3 x %4: %5").arg(size.width()).arg(size.height())
                              .arg(strip.width()).arg(strip.height()).arg(fault);
            rendered += 2;
        };
        // The window laid out at each size: its menus, bars and frame take the same room at
        // every size, and the panels have the page's rectangles.
        for (const QSize &size : windowSizes(sampled, fromWidth, toWidth)) {
            m_window->resize(size);
            QCoreApplication::processEvents();
            QCOMPARE(m_window->size(), size);
            QCOMPARE(size - centralArea(), m_chrome);
            QCOMPARE(m_page->mainPanel()->geometry(), RunTrevantTab::mainPanelRect(centralArea()));
            QCOMPARE(m_page->talvoPanel()->geometry(), RunTrevantTab::talvoPanelRect(centralArea()));
            look(size, m_page->mainPanel()->size(), m_page->talvoPanel()->size());
        }
        // The smallest windows, many more of them: the panels' sizes from that room.
        if (edges) {
            for (const QSize &size : edgeSizes(fromWidth, toWidth)) {
                const QSize central = size - m_chrome;
                look(size, RunTrevantTab::mainPanelRect(central).size(), RunTrevantTab::talvoPanelRect(central).size());
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(QString("%1 faults in %2 pictures, the first:\n").arg(faults.size()).arg(rendered)
                                              + faults.mid(0, 12).join('\n')));
    }

    void valuesKeepToTheirRowsAndApart_data()
    {
        QTest::addColumn<double>("value");   // every value the panels show
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("ratio");
        // The narrowest value (the largest size fits its width), the widest an angle gives, and
        // the picture program's.
        for (double value : {0.0, -359.99, 118.9})
            for (QSize window : {QSize(900, 550), QSize(1270, 780), QSize(1920, 1080)})
                for (double ratio : {1.0, 1.25, 2.0})
                    QTest::addRow("%.2f, %dx%d at %.2f", value, window.width(), window.height(), ratio)
                        << value << window << ratio;
        // The other ratios screens have, at window sizes off any grid: the narrowest value, a
        // roll's widest, five digits and not a number in every field, and each field's widest
        // as a device sends it (infinity here); every pairing with KALVERO_FULL_SWEEP.
        const bool full = qEnvironmentVariableIsSet("KALVERO_FULL_SWEEP");
        const QList<double> values{0.0, -179.99, 12345.6, std::nan(""), std::numeric_limits<double>::infinity()};
        const QList<QSize> windows{QSize(901, 551), QSize(1093, 617), QSize(1366, 768), QSize(1917, 1079)};
        const QList<double> ratios{1.1, 1.33, 1.5, 1.75};
        for (qsizetype v = 0; v < values.size(); ++v)
            for (qsizetype w = 0; w < windows.size(); ++w)
                for (qsizetype r = 0; r < ratios.size(); ++r) {
                    // Each value once, at a ratio and a window that turn with it.
                    if (full || (r == v % ratios.size() && w == v % windows.size()))
                        QTest::addRow("%g, %dx%d at %.2f", values[v], windows[w].width(), windows[w].height(), ratios[r])
                            << values[v] << windows[w] << ratios[r];
                }
    }

    // Every value of the main panel and the strip, whatever its width: its ink keeps a pixel of
    // the background from every other text's, and starts below the base line of the text above
    // it in its column (the device's heading, pitch and roll, bold, among them), for the layouts
    // with the device's column at 110 and 80, beside the computed angles, the GNSS column and the
    // quaternion. The headings print in their range.
    void valuesKeepToTheirRowsAndApart()
    {
        QFETCH(double, value);
        QFETCH(QSize, window);
        QFETCH(double, ratio);
        m_window->resize(window);
        QCoreApplication::processEvents();
        QCOMPARE(m_window->size(), window);
        QStringList faults;
        for (int format : {0, 2, 6, 24, 29, 13, 32}) {
            PanelBench b{quint8(format)};
            fillWidestMainValues(b);
            fillWidestStripValues(b);
            if (!std::isinf(value))
                fillEveryValue(b, value);
            const PanelSnapshot s = b.snap();
            const PanelLayers main = paintLayers(*m_page->mainPanel(), s, m_page->mainPanel()->size(), ratio);
            for (const QString &fault : textsOutOfTheirRows(main))
                faults << QString("format %1, main panel: %2").arg(format).arg(fault);
            for (const QString &fault : textsOutOfTheirRows(paintLayers(*m_page->talvoPanel(), s, m_page->talvoPanel()->size(), ratio)))
                faults << QString("format %1, strip: %2").arg(format).arg(fault);
            // The device's angles, in drawing order: the heading within a turn.
            QStringList texts;
            for (const LayerEngine::Text &t : main.drawn)
                texts << t.text;
            // (By hand for the narrowest and the widest angle; the other values are there for
            // their widths.)
            if (value == 0.0 || value == -359.99 || value == 118.9) {
                const QString heading = value == 0.0 ? "0.00" : value < 0 ? "0.01" : "118.90";
                const QString other = value == 0.0 ? "0.00" : value < 0 ? "-359.99" : "118.90";
                const QStringList angles{heading, other, other};
                bool found = false;
                for (qsizetype i = 0; i + 2 < texts.size() && !found; ++i)
                    found = texts.mid(i, 3) == angles;
                if (!found)
                    faults << QString("format %1: no device angles %2 among %3").arg(format).arg(angles.join(", "), texts.join(" | "));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(QString("%1 faults, the first:\n").arg(faults.size()) + faults.mid(0, 12).join('\n')));
    }

    // A text the panels find far from every line by its font's metrics alone is not drawn aside:
    // what the metrics give must hold all the ink the text has, as the painter renders it, for
    // every printable character, the panels' widest values, in the panels' fonts, at the scales
    // and sub-pixel places the panels take on any screen.
    void inkBoundHoldsTheInkOfEveryText()
    {
        QStringList texts = {QStringLiteral("-179.99"), QStringLiteral("-15206345.3"), QStringLiteral("NaN"),
                             QStringLiteral("Total magnetic field:"), QStringLiteral("Wave Hs (m)"),
                             QString::fromUtf8("\u00b0\u00b5\u00c5\u00e7jgyQ|")};
        for (int c = 33; c < 127; c += 10) {
            QString t;
            for (int k = c; k < std::min(127, c + 10); ++k)
                t += QChar(k);
            texts << t;
        }
        QImage image(8, 8, QImage::Format_RGB32);
        int checked = 0;
        QStringList faults;
        for (int nominal : {8, 12, 14, 16, 18, 24}) {
            for (bool bold : {false, true}) {
                const QFont font = panel::arial(FontScaler::instance(), nominal, bold);
                for (double scale : {0.37, 0.62, 1.0, 1.33, 2.2, 3.1}) {
                    for (double phase : {0.0, 0.45, 0.8}) {
                        QPainter p(&image);
                        p.setRenderHint(QPainter::Antialiasing, true);
                        p.translate(40.0 + phase, 60.0 + phase * 0.6);
                        p.scale(scale, scale);
                        for (const QString &t : std::as_const(texts)) {
                            const QPointF at(13.0 + phase / scale, 57.0 + phase / scale * 0.3);
                            const QRect ink = panel::textInk(p, font, at, t);
                            const QRect bound = panel::inkBound(p, font, at, t);
                            ++checked;
                            if (!ink.isEmpty() && !bound.contains(ink) && faults.size() < 10)
                                faults << QString("\"%1\" nominal %2%3 at scale %4, phase %5: ink %6,%7 %8x%9 outside %10,%11 %12x%13")
                                              .arg(t).arg(nominal).arg(bold ? " bold" : "").arg(scale).arg(phase)
                                              .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                                              .arg(bound.x()).arg(bound.y()).arg(bound.width()).arg(bound.height());
                        }
                    }
                }
            }
        }
        QVERIFY(checked > 1000);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_MAIN(TestPanelPixels)
#include "tst_panelpixels.moc"
