/*
 * Sorts events into user input and the rest, and keeps half-typed text across the rest. KeptText
 * copies text, cursor and selection before an event, and putBack restores them afterwards if
 * typing still goes on.
 */
#include "options/typedbox.h"

#include <QEvent>

bool TypedBox::isInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Drop:
    case QEvent::Shortcut:
    // Not input, but it destroys the box, so nothing may touch the box after the event is handled.
    case QEvent::DeferredDelete:
        return true;
    default:
        return false;
    }
}

TypedBox::KeptText::KeptText(QLineEdit *line, bool typing, const QEvent *event)
{
    // Leaves m_kept false, which makes putBack do nothing.
    if (!typing || !line || isInput(event))
        return;
    m_line = line;
    m_kept = true;
    m_text = line->text();
    m_cursor = line->cursorPosition();
    if (line->hasSelectedText()) {
        m_selectionStart = line->selectionStart();
        m_selectionLength = int(line->selectedText().size());
    }
}

void TypedBox::KeptText::putBack(bool typing) const
{
    if (!m_kept || !typing || !m_line || m_line->text() == m_text)
        return;
    // setText moves the cursor and drops the selection, so both are restored after it.
    m_line->setText(m_text);
    if (m_selectionStart >= 0)
        m_line->setSelection(m_selectionStart, m_selectionLength);
    else
        m_line->setCursorPosition(m_cursor);
}
