#pragma once

// One line above the numeric strip naming the GNSS position solution type and the pseudorange
// ionospheric correction of the navigation formats, from the first GNSS information byte;
// painted ten times a second on a 586 x 30 design canvas.

#include <QWidget>

class FontScaler;
class PKernel;
class QPainter;
struct PanelSnapshot;

class GNSSExtendedData : public QWidget
{
    Q_OBJECT
public:
    GNSSExtendedData(PKernel *kernel, QWidget *parent);
    ~GNSSExtendedData() override;

    QSize sizeHint() const override;

    // Draws the whole panel for a device of `size` pixels from one snapshot.
    void draw(QPainter &p, const QSize &size, const PanelSnapshot &s) const;

    // The device reports its extended solution: variant output, a solution (state bits 0 and 1
    // of GNSS_info_2 clear) and satellites counted.
    static bool hasExtendedSolution(const PanelSnapshot &s);
    // Texts of the codes of GNSS_info_1 (low and high four bits); empty outside the tables.
    static QString positionTypeText(quint8 code);
    static QString ionoCorrectionText(quint8 code);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PKernel *m_kernel = nullptr;
    FontScaler *m_fonts = nullptr;
};
