#include "options/typedtimeedit.h"

#include "options/datetimetyping.h"

TypedTimeEdit::TypedTimeEdit(QWidget *parent)
    : QTimeEdit(parent), m_typing(std::make_unique<DateTimeTyping>(this, lineEdit(), DateTimeTyping::Time, false))
{
}

TypedTimeEdit::~TypedTimeEdit() = default;

bool TypedTimeEdit::commitTyping()
{
    return m_typing->commit(true);
}

bool TypedTimeEdit::takeRefusal()
{
    return m_typing->takeRefusal();
}

QString TypedTimeEdit::refusal() const
{
    return m_typing->refusal();
}

void TypedTimeEdit::stepBy(int steps)
{
    m_typing->commit(false);
    QTimeEdit::stepBy(steps);
}

void TypedTimeEdit::keyPressEvent(QKeyEvent *event)
{
    if (!m_typing->keyPress(event))
        QTimeEdit::keyPressEvent(event);
}

void TypedTimeEdit::focusOutEvent(QFocusEvent *event)
{
    m_typing->commit(true);
    QTimeEdit::focusOutEvent(event);
}

QValidator::State TypedTimeEdit::validate(QString &input, int &pos) const
{
    if (m_typing && m_typing->active())
        return m_typing->validate(input);
    return QTimeEdit::validate(input, pos);
}

void TypedTimeEdit::fixup(QString &input) const
{
    if (m_typing && m_typing->active())
        return;
    QTimeEdit::fixup(input);
}
