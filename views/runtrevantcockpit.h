#pragma once

// The cockpit instruments of the visualization tab: a heading indicator (a compass card turning
// under a fixed aircraft outline) and an attitude indicator (artificial horizon, roll scale,
// pitch ladder), side by side on a logical canvas of 600 x 450 fitted to the widget. Painted
// with QPainter from the output record: on its OpenGL surface where a graphics card draws (four
// samples a pixel), else as a raster picture, antialiased alike, with no OpenGL at all (software
// OpenGL costs more for the same picture). Every 40 ms it looks whether the angles or the theme
// colour changed and draws a frame only then. The two instruments are plain routines on a
// QPainter, so they paint into an image as well.

#include "views/openglview.h"

#include <QColor>
#include <QSizeF>

#include <bit>

class PKernel;
class QPainter;
class QTimer;

class RunTrevantCockpit : public OpenGLView
{
    Q_OBJECT
public:
    static constexpr int CanvasWidth = 600;
    static constexpr int CanvasHeight = 450;

    RunTrevantCockpit(PKernel* kernel, QWidget* parent);
    ~RunTrevantCockpit() override;

    // Both instruments on a device of `size` pixels (the painter's), from the output record (the
    // zero pose until the seven parts of the status word have been seen) on the theme colour.
    void paintCockpit(QPainter* painter, const QSizeF& size) const;

    // The whole cockpit for given angles (degrees) on `background`, which fills `size`.
    static void paintCockpit(QPainter* painter, const QSizeF& size, const QColor& background,
                             double heading, double pitch, double roll);
    // The instruments in logical units, centred at (100, 150) and (400, 250).
    static void paintHeadingIndicator(QPainter* painter, double heading);
    static void paintAttitudeIndicator(QPainter* painter, double pitch, double roll);

protected:
    void paintGL() override;

private:
    // What a frame shows: the angles (the zero pose until all status parts arrived) and the
    // background.
    struct Shown
    {
        double heading = 0, pitch = 0, roll = 0;
        QRgb background = 0;
        // Bit for bit: a NaN angle that stays is no change.
        bool operator==(const Shown& o) const
        {
            return std::bit_cast<quint64>(heading) == std::bit_cast<quint64>(o.heading)
                && std::bit_cast<quint64>(pitch) == std::bit_cast<quint64>(o.pitch)
                && std::bit_cast<quint64>(roll) == std::bit_cast<quint64>(o.roll) && background == o.background;
        }
    };
    Shown shown() const;
    void updateIfChanged();

    PKernel* m_kernel = nullptr;
    QTimer* m_timer = nullptr;
    Shown m_lastShown;
};
