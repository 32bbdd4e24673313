#pragma once
// The legend in the upper left corner of a TrevantPlot: a swatch, the mean, the deviation and
// the name of every visible line. A click switches between the full size and a compact size
// whose larger side is the compact width.
//
// Every figure is printed whole: the mean and deviation columns are 129 and 159 legend units
// wide, and a column widens to the widest figure of its rows (the names move right); a figure
// that would take the legend past the plot's right edge gets fewer decimals, and where even no
// decimal fits, a smaller font. A column keeps the width it grew to while its rows stay, so that
// a figure moving between widths does not shake the legend; it starts afresh with the rows (lines
// added, shown, hidden, cleared) and the plot's size. The legend is never lower than its rows. A
// line without points (a new line, or one cleared for a new run) shows no figures. A figure that
// rounds to zero has no sign.

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>

class TrevantPlot;

class TrevantPlotLegend : public QWidget
{
    Q_OBJECT

public:
    explicit TrevantPlotLegend(TrevantPlot* plot);

    // Recomputes size and position from the plot's visible lines and scale, then repaints. The
    // columns start again from their own widths.
    void updateLegend();
    // The figures may have changed (statistics computed again): the columns widen where a figure
    // needs it, then the legend repaints.
    void refresh();
    // The next refresh starts the columns afresh (the plot was cleared for a new run).
    void restartColumns() { m_restart = true; }
    void setWidth(int width);

    double legendScale() const { return m_legendScale; }
    bool isFullSize() const { return m_fullSize; }
    int compactWidth() const { return m_compactWidth; }
    // The size in legend units at scale 1 (its names' text height + 40, and at least 32 a row +
    // 40); empty when no line is visible.
    QSizeF fullSize() const { return m_full; }
    // The size it takes in the plot's logical units (compact or full); empty when no line is
    // visible.
    QSizeF sizeInPlotUnits() const { return m_size; }
    // Names of the rows, in line order.
    QStringList rowNames() const;
    // Size of a legend whose full size is `full`: itself when fullSize, else scaled so that its
    // larger side is compactWidth; `scale` receives the factor.
    static QSizeF legendSize(const QSizeF& full, bool fullSize, int compactWidth, double* scale);

    // What a row shows, in legend units: the figures as printed (empty without points), the cells
    // they are centred in, and the size of their font relative to the legend's.
    struct Row
    {
        QString mean;
        QString std;
        QRectF meanCell;
        QRectF stdCell;
        double meanFont = 1.0;
        double stdFont = 1.0;
    };
    QList<Row> rows() const;
    // The spec widths of the two columns.
    static constexpr double MeanWidth = 129.0;
    static constexpr double StdWidth = 159.0;
    static constexpr int Decimals = 4;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // One figure: the value, whether the line has one (points), its text with every decimal and
    // the legend units a cell needs for it; and as it is printed (the same, or with fewer decimals,
    // or in a smaller font, relative to the legend's).
    struct Figure
    {
        double value = 0.0;
        bool shown = false;
        QString full;
        double fullWidth = 0.0;
        QString text;
        double font = 1.0;
        double width = 0.0;
    };
    struct Cached
    {
        const void* line = nullptr;
        Figure mean;
        Figure std;
    };
    Figure figure(double value, bool shown) const;
    // The figure printed in a column that may take at most `cap` legend units.
    void fit(Figure* f, double cap) const;
    double cellWidth(const QString& text, double font) const;
    // The widest the two columns may grow before the legend passes the plot's right edge, given
    // the widest figures with every decimal.
    void columnCaps(double meanNeed, double stdNeed, double* meanCap, double* stdCap) const;
    // Figures of the visible lines; true when a column's width changed.
    bool measure(bool restart);
    void placeGeometry();

    TrevantPlot* m_plot = nullptr;
    double m_legendScale = 1.0;
    bool m_fullSize = true;
    int m_compactWidth = 200;
    double m_pressX = 0.0;
    double m_pressY = 0.0;
    QSizeF m_full;
    QSizeF m_size;
    QFont m_font;
    std::optional<QFontMetricsF> m_metrics;
    double m_namesWidth = 0.0;
    double m_namesHeight = 0.0;
    int m_rows = 0;
    double m_meanWidth = MeanWidth;
    double m_stdWidth = StdWidth;
    QList<Cached> m_figures;
    bool m_restart = false;
};
