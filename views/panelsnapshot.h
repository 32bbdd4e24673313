#pragma once

// What one repaint of a numeric panel reads, copied at once under the data model's lock: the
// output and working records, the working set's format and theme colour, and the few device-set
// values and decimal rules the panels use. A paint draws from this copy only.

#include "decoding/pdatarecord.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cstring>
#include <vector>

class FontScaler;
class PKernel;
class QPainter;

struct PanelSnapshot
{
    P_Data output{};            // the averaged record the views show
    P_Data working{};           // the latest sample: flags, counters, mode
    quint8 format = 0;          // working set's OutputDataFormat
    QColor theme{0, 0, 0};      // working set's theme colour

    // Device set
    bool hasMagnetometers = true;
    bool hsWave = false;
    bool outputDataVariant = false;
    bool ironCorrected = false;
    bool recordEnabled = false;
    bool recording = false;
    quint8 hBarMode = 0;
    quint8 estimator = 0;
    quint16 corA = 0;
    quint16 corG = 0;
    float tEst = 0.0f;
    quint16 period = 0;
    float mdec = 0.0f;

    // The data model's decimal rules (HSS_res, h_bar_mode of the device set)
    int angleDecimals = 2;
    int angleDecimalsMin3 = 3;
    int resolutionDecimals = 2;
    int resolutionDecimalsMax3 = 2;

    bool operator==(const PanelSnapshot &) const = default;
};

// Two copies of a record are the same when they hold the same bytes (a NaN that stays is no
// change); the record is packed, so no padding takes part.
inline bool operator==(const P_Data &a, const P_Data &b)
{
    return std::memcmp(&a, &b, sizeof(P_Data)) == 0;
}

// One consistent copy for a paint; a kernel without sets gives the zero snapshot.
PanelSnapshot takePanelSnapshot(const PKernel *kernel);

// Satellite counts as the panels name them: format 11 carries "#SVs" and "#solnSVs" in bytes of
// their own, the other navigation formats one count of satellites in the solution.
quint8 satellitesSeen(const PanelSnapshot &s);
quint8 satellitesInSolution(const PanelSnapshot &s);

// Drawing helpers shared by the panels.
class QWidget;

namespace panel {

inline const QColor yellow{255, 255, 0};
inline const QColor white{255, 255, 255};
inline const QColor red{255, 0, 0};
inline const QColor cyan{0, 255, 255};

// A panel looks at the data model ten times a second, by a timer it owns, and repaints when
// what it shows (its snapshot) differs from the last look; a resize or an expose repaints it
// anyway.
void repaintOnChange(QWidget *panel, const PKernel *kernel);

// "Arial" at the size the scaler gives for a nominal point size.
QFont arial(const FontScaler *scaler, int nominal, bool bold = false);
// Fixed-point text with the program's rounding, right-aligned in `width` characters (0: none).
QString fixed(double value, int decimals, int width = 0);
// Fills the painter's device with the theme colour: pen and solid brush of that colour, which
// stay set, and the rectangle (0, 0)-(width - 1, height - 1) in device pixels.
void fillBackground(QPainter &p, const QColor &theme, int width, int height);
// Text with its base line starting at (x, y).
void text(QPainter &p, qreal x, qreal y, const QString &s);

// The device pixels of the frame lines drawn so far (each line a rectangle of pixels), which
// texts keep clear of.
using LinePixels = std::vector<QRect>;
// A frame with both corners included, (x1, y1)-(x2, y2), in the painter's pen; its four lines'
// device pixels, as the painter draws them there, go to `lines`.
void frame(QPainter &p, int x1, int y1, int x2, int y2, LinePixels *lines = nullptr);

// A text at its base-line point and the logical x it must end by.
struct Placed
{
    qreal x;
    qreal y;
    QString text;
    qreal limit;
};
// A text as drawn: its font, base-line point and text, and the device pixels certainly holding
// its ink (inkBound()).
struct DrawnText
{
    QFont font;
    QPointF at;
    QString text;
    QRect bound;
};
using DrawnTexts = std::vector<DrawnText>;
// Texts that share one size (a column, a row of headers, the values of a section), drawn in the
// painter's pen: the scaler's size of `nominal`, or the next smaller one at which every text
// ends by its limit, `clearance` line heights before it, and its ink, as the painter renders it
// on its device, keeps a pixel of the background between it and every line of `lines` (above,
// below and either side) and between it and the ink of every other text, of these and of
// `drawn` (the texts drawn before them), so that a size that fits the width never takes a text
// into its neighbour's row. A text whose ink would come nearer a line is moved away by the few
// device pixels that takes, where nothing else is then met; the largest size that fits the
// width, at the places given, where no size does. `centred`: each text is centred between its x
// and its limit. What is drawn is added to `drawn`.
void drawFitted(QPainter &p, const FontScaler *scaler, int nominal, bool bold, const std::vector<Placed> &items,
                qreal clearance, const LinePixels &lines, DrawnTexts *drawn, bool centred = false);
// Whether two texts' inks, as `p` renders them, keep a pixel of background between them.
bool inksApart(const QPainter &p, const DrawnText &a, const DrawnText &b);
// The device pixels that `text` in `font` at the base-line point `at` touches at all, as `p`
// renders it on its device (empty when none).
QRect textInk(const QPainter &p, const QFont &font, QPointF at, const QString &text);
// Device pixels that certainly hold every pixel textInk() would find, found from the font's
// metrics alone (a text far from every line need not be drawn aside); empty when the painter
// turns or shears.
QRect inkBound(const QPainter &p, const QFont &font, QPointF at, const QString &text);

} // namespace panel
