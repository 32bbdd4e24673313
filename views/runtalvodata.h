#pragma once

// The numeric strip of the visualization tab for the navigation and motion formats: absolute
// and relative position, velocity, GNSS status, barometric data, heave, surge and sway, and the
// TSS1 accelerations, painted ten times a second on a 980 x 91 design canvas.

#include <QWidget>

class FontScaler;
class PKernel;
class QPainter;
struct PanelSnapshot;

class RunTalvoData : public QWidget
{
    Q_OBJECT
public:
    RunTalvoData(PKernel *kernel, QWidget *parent);
    ~RunTalvoData() override;

    QSize sizeHint() const override;

    // Draws the whole panel for a device of `size` pixels from one snapshot.
    void draw(QPainter &p, const QSize &size, const PanelSnapshot &s) const;

    // The label of a height row: "Heave" when the mode byte is greater than 1, otherwise
    // "Alt." (short form) or "Altitude".
    static QString heightLabel(quint8 mode, bool shortForm);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Paint;
    void drawBaroGroup(Paint &d) const;
    void drawLinearMotionGroup(Paint &d, int left) const;
    void drawLinearRateGroup(Paint &d, int left) const;

    PKernel *m_kernel = nullptr;
    FontScaler *m_fonts = nullptr;
};
