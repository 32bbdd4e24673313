#include "options/boxrefusal.h"

#include "options/optionsmessage.h"
#include "options/typedbox.h"

#include <QAbstractSpinBox>

void BoxRefusal::refuse(const QString &text)
{
    m_text = text;
    m_untold = true;
    // Told once the handling that refused is over, by the box's own interface (the box may be gone).
    QPointer<QAbstractSpinBox> box = m_box;
    QMetaObject::invokeMethod(
        box.data(),
        [box] {
            if (TypedBox *typed = TypedBox::of(box.data()))
                typed->tellRefusalIfShown();
        },
        Qt::QueuedConnection);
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
    showOptionsMessage(dialog, dialog->windowTitle(), m_text);
}
