#pragma once
// The legend in the upper left corner of a TrevantPlot: a swatch, the mean, the deviation and
// the name of every visible line. A click switches between the full size and a compact size
// whose larger side is the compact width.

#include <QWidget>

class TrevantPlot;

class TrevantPlotLegend : public QWidget
{
    Q_OBJECT

public:
    explicit TrevantPlotLegend(TrevantPlot* plot);

    // Recomputes size and position from the plot's visible lines and scale, then repaints.
    void updateLegend();
    void setWidth(int width);

    double legendScale() const { return m_legendScale; }
    bool isFullSize() const { return m_fullSize; }
    int compactWidth() const { return m_compactWidth; }
    // The size in legend units at scale 1 (text width + 340 by text height + 40); empty when no
    // line is visible.
    QSizeF fullSize() const { return m_full; }
    // The size it takes in the plot's logical units (compact or full); empty when no line is
    // visible.
    QSizeF sizeInPlotUnits() const { return m_size; }
    // Names of the rows, in line order.
    QStringList rowNames() const;
    // Size of a legend whose full size is `full`: itself when fullSize, else scaled so that its
    // larger side is compactWidth; `scale` receives the factor.
    static QSizeF legendSize(const QSizeF& full, bool fullSize, int compactWidth, double* scale);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TrevantPlot* m_plot = nullptr;
    double m_legendScale = 1.0;
    bool m_fullSize = true;
    int m_compactWidth = 200;
    double m_pressX = 0.0;
    double m_pressY = 0.0;
    QSizeF m_full;
    QSizeF m_size;
};
