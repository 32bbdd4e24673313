#pragma once

// The main numeric panel of the visualization tab: orientation, quaternion, sensor outputs,
// temperatures, supply voltages, the format name, the device's mode and status messages,
// painted ten times a second on a 380 x 491 logical canvas stretched to the widget.

#include <QWidget>

class FontScaler;
class PKernel;
class QPainter;
struct PanelSnapshot;

class RunTrevantData : public QWidget
{
    Q_OBJECT
public:
    RunTrevantData(PKernel *kernel, QWidget *parent);
    ~RunTrevantData() override;

    // Draws the whole panel for a device of `size` pixels from one snapshot.
    void draw(QPainter &p, const QSize &size, const PanelSnapshot &s) const;

    // The name drawn under "Output data format:"; empty for a code without a layout.
    static QString formatName(quint8 format);
    // The text of the GNSS angle solution's position type (its low byte); "none" when unknown.
    static QString positionTypeText(quint32 anglesPosType);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PKernel *m_kernel = nullptr;
    FontScaler *m_fonts = nullptr;
};
