#pragma once

// One snapshot page of the "Snapshots" tab: the measured heading, pitch and roll, the targets
// given for the snapshot and the system headings, drawn on a white page from the page's own
// copy of the snapshot record (it never changes after the page is made), and saved as a JPEG
// in the session's data folder when file writing is enabled.

#include "decoding/pdatarecord.h"

#include <QList>
#include <QRectF>
#include <QString>
#include "kernel/link/wholefile.h"

#include <QWidget>

class PKernel;
class QPainter;

class RunTrevantFire : public QWidget
{
    Q_OBJECT
public:
    static constexpr int CanvasWidth = 863;
    static constexpr int CanvasHeight = 436;

    // One text of the page: rectangle in logical units, alignment and FontScaler position.
    struct Text
    {
        QString text;
        QRectF rect;
        int alignment = 0;
        int fontPosition = 0;
    };

    RunTrevantFire(const P_FireData& fire, PKernel* kernel, QWidget* parent);

    const P_FireData& fire() const { return m_fire; }

    // The texts of the page for a snapshot record: labels, values ("%1°", two decimals), the
    // "Target:" row only when a target is a number, a target cell only for a number.
    static QList<Text> pageTexts(const P_FireData& fire);
    // The page drawn on a w x h device: white with a one-pixel black frame, content scaled by
    // min(h / 436, w / 863).
    void paintPage(QPainter* painter, const QSize& size) const;

    // The image file of the page: "<data folder>fire-<snapshot time>-no-<number>.jpg".
    QString imageFileName() const;
    // Writes the page as a JPEG when the device set's file writing is enabled, whole or not at
    // all. False when the folder cannot be made or the image cannot be written (saveFailure()
    // says which file and why, and a warning goes to standard error); true when written or when
    // writing is off.
    bool saveImage();
    const FileWriteFailure& saveFailure() const { return m_saveFailure; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    P_FireData m_fire;
    PKernel* m_kernel = nullptr;
    FileWriteFailure m_saveFailure;
};
