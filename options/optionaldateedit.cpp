#include "options/optionaldateedit.h"

#include "options/datetimetyping.h"

#include <QLineEdit>

#include <algorithm>

namespace {
// The section of a display format at a position of the text it gives (a position after a section,
// or on the separator after it, counts for that section).
QDateTimeEdit::Section formatSectionAt(const QString &format, int position)
{
    for (int p = std::min(position, int(format.size()) - 1); p >= 0; --p) {
        switch (format.at(p).unicode()) {
        case 'd': return QDateTimeEdit::DaySection;
        case 'M': return QDateTimeEdit::MonthSection;
        case 'y': return QDateTimeEdit::YearSection;
        default: break;
        }
    }
    return QDateTimeEdit::NoSection;
}
} // namespace

OptionalDateEdit::OptionalDateEdit(QWidget *parent)
    : QDateEdit(parent), m_typing(std::make_unique<DateTimeTyping>(this, lineEdit(), DateTimeTyping::Date, true))
{
}

OptionalDateEdit::~OptionalDateEdit() = default;

bool OptionalDateEdit::commitTyping()
{
    return m_typing->commit(true);
}

bool OptionalDateEdit::takeRefusal()
{
    return m_typing->takeRefusal();
}

QString OptionalDateEdit::refusal() const
{
    return m_typing->refusal();
}

void OptionalDateEdit::stepBy(int steps)
{
    m_typing->commit(false);
    if (!isUnset()) {
        QDateEdit::stepBy(steps);
        return;
    }
    // Out of "not set" either way, onto a day a person would pick. The section the user put the
    // cursor in (the special text is laid out as the date) is the one the next steps change;
    // with the whole text selected, the first.
    const QLineEdit *line = lineEdit();
    const Section at = line->hasSelectedText() ? NoSection : formatSectionAt(displayFormat(), line->cursorPosition());
    setToday();
    if (at != NoSection && (displayedSections() & at))
        setCurrentSection(at);
    setSelectedSection(currentSection());
}

void OptionalDateEdit::setToday()
{
    setDate(std::clamp(QDate::currentDate(), minimumDate().addDays(1), maximumDate()));
}

QAbstractSpinBox::StepEnabled OptionalDateEdit::stepEnabled() const
{
    if (isUnset() && !isReadOnly())
        return StepUpEnabled | StepDownEnabled;
    return QDateEdit::stepEnabled();
}

void OptionalDateEdit::keyPressEvent(QKeyEvent *event)
{
    if (!m_typing->keyPress(event))
        QDateEdit::keyPressEvent(event);
}

void OptionalDateEdit::focusOutEvent(QFocusEvent *event)
{
    m_typing->commit(true);
    QDateEdit::focusOutEvent(event);
}

QValidator::State OptionalDateEdit::validate(QString &input, int &pos) const
{
    if (m_typing && m_typing->active())
        return m_typing->validate(input);
    return QDateEdit::validate(input, pos);
}

void OptionalDateEdit::fixup(QString &input) const
{
    if (m_typing && m_typing->active())
        return;
    QDateEdit::fixup(input);
}
