/*
 * Shows a red or green label floating over its parent, outside any layout. setSilent picks the
 * text and colour, and a single-shot timer takes the green one away; an event filter on the parent
 * calls place again when the parent is resized.
 */
#include "views/datanotice.h"

#include <QEvent>

DataNotice::DataNotice(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("dataNotice"));
    setAlignment(Qt::AlignCenter);
    setMargin(6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_again.setSingleShot(true);
    connect(&m_again, &QTimer::timeout, this, &DataNotice::clearNotice);
    if (parent)
        parent->installEventFilter(this);
    hide();
}

void DataNotice::setSilent(bool silent)
{
    if (silent) {
        // A timer left from an earlier return of data would otherwise hide the red notice.
        m_again.stop();
        setText(tr("No data from the device"));
        setStyleSheet(QStringLiteral("QLabel { background-color: rgb(170, 0, 0); color: white; font-weight: bold; }"));
    } else {
        setText(tr("Data from the device again"));
        setStyleSheet(QStringLiteral("QLabel { background-color: rgb(0, 110, 0); color: white; font-weight: bold; }"));
        m_again.start(AgainShownMs);
    }
    // Must precede place, which computes with the label's new width.
    adjustSize();
    place();
    show();
    raise();
}

void DataNotice::clearNotice()
{
    m_again.stop();
    clear();
    hide();
}

bool DataNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

void DataNotice::setArea(std::function<QRect(const QSize&, const QSize&)> area)
{
    m_area = std::move(area);
    if (isVisible())
        place();
}

void DataNotice::place()
{
    QWidget* p = parentWidget();
    if (!p)
        return;
    const QRect area = m_area ? m_area(p->size(), size()) : p->rect();
    // Centred; where the area is narrower than the word, it ends at the area's right edge.
    const int x = qMin(area.left() + (area.width() - width()) / 2, area.right() + 1 - width());
    // With an area from 200 to 299 and a word 160 wide, centring gives 170 and the right edge 140,
    // so x is 140.
    move(qMax(0, x), qMax(0, area.top()) + 8);
}
