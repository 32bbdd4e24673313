/*
 * Paints one line with two captions and, beside them, the two values packed into one information
 * byte. A paint event takes a single snapshot from the kernel and passes it to draw, which reads
 * the device state from that snapshot alone, so both values belong to the same moment. The format
 * decides whether anything beyond the background appears, and hasExtendedSolution decides whether
 * values join the captions.
 */
#include "views/gnssextendeddata.h"

#include "app/fontscaler.h"
#include "views/panelsnapshot.h"
#include "views/windowedges.h"

#include <QPainter>

#include <algorithm>
#include <array>

namespace {

constexpr int DesignWidth = 586;
constexpr int DesignHeight = 27;
// Heights are scaled against 30 units, not 27: at the hinted size of 586 x 27 the vertical factor
// is 0.9, so the baseline at 20 lands on pixel 18.
constexpr qreal CanvasHeight = DesignHeight + 3;

// The position in the table is the code, so entries must keep their order. The strings are only
// marked here; textOf translates them at each lookup.
constexpr std::array<const char *, 7> PositionTypes = {
    QT_TRANSLATE_NOOP("GNSSExtendedData", "Single point"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "DGPS"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "SBAS"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "PPP"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "RTK (other)"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "RTK (narr. int)"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "Other"),
};

constexpr std::array<const char *, 6> IonoCorrections = {
    QT_TRANSLATE_NOOP("GNSSExtendedData", "Default"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "Klobuchar"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "SBAS"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "Multi-frq"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "DGPS"),
    QT_TRANSLATE_NOOP("GNSSExtendedData", "Blended"),
};

// The navigation formats that report the GNSS information byte.
constexpr std::array<quint8, 11> Formats = {11, 12, 13, 14, 24, 29, 30, 31, 32, 36, 37};

template <std::size_t N>
QString textOf(const std::array<const char *, N> &table, quint8 code)
{
    return code < N ? GNSSExtendedData::tr(table[code]) : QString();
}

} // namespace

GNSSExtendedData::GNSSExtendedData(PKernel *kernel, QWidget *parent)
    : QWidget(parent)
    , m_kernel(kernel)
    , m_fonts(FontScaler::instance(this))
{
    panel::repaintOnChange(this, m_kernel);
}

GNSSExtendedData::~GNSSExtendedData() = default;

QSize GNSSExtendedData::sizeHint() const
{
    return {DesignWidth, DesignHeight};
}

bool GNSSExtendedData::hasExtendedSolution(const PanelSnapshot &s)
{
    // Without this test an information byte of zero would be shown as "Single point" and
    // "Default", because code 0 is a real entry in both tables.
    return s.outputDataVariant && (s.output.gnssInfo2 & 0x03) == 0 && satellitesSeen(s) != 0;
}

QString GNSSExtendedData::positionTypeText(quint8 code)
{
    return textOf(PositionTypes, code);
}

QString GNSSExtendedData::ionoCorrectionText(quint8 code)
{
    return textOf(IonoCorrections, code);
}

void GNSSExtendedData::paintEvent(QPaintEvent *)
{
    // It fills every pixel of itself.
    WindowEdges::opaqueWhileWhole(this);
    const PanelSnapshot s = takePanelSnapshot(m_kernel);
    QPainter p(this);
    draw(p, size(), s);
}

void GNSSExtendedData::draw(QPainter &p, const QSize &size, const PanelSnapshot &s) const
{
    panel::fillBackground(p, s.theme, size.width(), size.height());
    // The background is filled first, in device pixels; from here on coordinates are design units.
    p.scale(size.width() / qreal(DesignWidth), size.height() / CanvasHeight);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (std::find(Formats.begin(), Formats.end(), s.format) == Formats.end())
        return;

    const bool known = hasExtendedSolution(s);
    const quint8 info = s.output.gnssInfo1;
    p.setFont(panel::arial(m_fonts, 14));
    p.setPen(QPen(panel::yellow, 1));
    panel::text(p, 7, 20, tr("GNSS position type: "));
    if (known) {
        p.setPen(QPen(panel::white, 1));
        // An info byte of 0x35 gives code 5, "RTK (narr. int)", here and code 3, "Multi-frq",
        // below.
        panel::text(p, 182, 20, positionTypeText(info & 0x0F));
    }
    p.setPen(QPen(panel::yellow, 1));
    panel::text(p, 306, 20, tr("PSR Iono Correction: "));
    if (known) {
        p.setPen(QPen(panel::white, 1));
        panel::text(p, 490, 20, ionoCorrectionText(quint8(info >> 4)));
    }
}
