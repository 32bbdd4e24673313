#include "options/boxrefusal.h"

#include "options/boxplace.h"
#include "options/optionsmessage.h"
#include "options/typedbox.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QMouseEvent>

#include <functional>

namespace {

// Whether the focus is leaving a box for a press of the mouse elsewhere.
bool leavingForPointer = false;

// Calls `done` once the pointer action under way is over: the release of the last button held, or
// (the focus came with the wheel, not a press) a wheel turn or key.
class AfterPointer : public QObject
{
public:
    AfterPointer(QObject *parent, std::function<void()> done) : QObject(parent), m_done(std::move(done))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!m_done)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (static_cast<const QMouseEvent *>(event)->buttons() != Qt::NoButton)
                return false;
            break;
        case QEvent::Wheel:
        case QEvent::KeyPress:
            break;
        default:
            return false;
        }
        qApp->removeEventFilter(this);
        // After the release has done its work (a click, a dialog closed by it).
        QMetaObject::invokeMethod(parent(), std::exchange(m_done, {}), Qt::QueuedConnection);
        deleteLater();
        return false;
    }

private:
    std::function<void()> m_done;
};

} // namespace

BoxRefusal::Leaving::Leaving(Qt::FocusReason reason) : m_was(leavingForPointer)
{
    leavingForPointer = reason == Qt::MouseFocusReason;
}

BoxRefusal::Leaving::~Leaving()
{
    leavingForPointer = m_was;
}

void BoxRefusal::refuse(const QString &text)
{
    m_text = text;
    m_untold = true;
    // Told once the handling that refused is over, by the box's own interface (the box may be gone).
    QPointer<QAbstractSpinBox> box = m_box;
    const auto tell = [box] {
        if (TypedBox *typed = TypedBox::of(box.data()))
            typed->tellRefusalIfShown();
    };
    if (!box)
        return;
    if (leavingForPointer || QGuiApplication::mouseButtons() != Qt::NoButton)
        new AfterPointer(box.data(), tell);
    else
        QMetaObject::invokeMethod(box.data(), tell, Qt::QueuedConnection);
}

bool BoxRefusal::take()
{
    if (!m_untold)
        return false;
    tell();
    return true;
}

void BoxRefusal::tellIfShown()
{
    if (m_untold && m_box && m_box->window()->isVisible())
        tell();
}

bool BoxRefusal::holdsSteps() const
{
    return m_untold && QGuiApplication::mouseButtons() != Qt::NoButton;
}

void BoxRefusal::clear()
{
    m_text.clear();
    m_untold = false;
}

void BoxRefusal::tell()
{
    m_untold = false;
    if (!m_box)
        return;
    QWidget *dialog = m_box->window();
    boxplace::bringForward(m_box);
    showOptionsMessage(dialog, dialog->windowTitle(), m_text);
}
