#include "options/optionaldateedit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {
// Where typing into a box without a date starts: 31 December of the last leap year before this
// one, so that a day typed first (31, 29) and the month typed next both stay as typed (the box
// keeps its text a valid date at every key).
QDate typingStart()
{
    int year = QDate::currentDate().year() - 1;
    while (!QDate::isLeapYear(year))
        --year;
    return QDate(year, 12, 31);
}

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
    : QDateEdit(parent)
{
}

void OptionalDateEdit::stepBy(int steps)
{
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
    const QString text = event->text();
    const QChar c = text.size() == 1 ? text.at(0) : QChar();
    if (!isReadOnly() && !c.isNull() && c.isPrint() && !c.isSpace()) {
        if (isUnset()) {
            // A digit replaces "not set", the day section first as in a box that shows a date;
            // anything else has no date to go into.
            if (!c.isDigit()) {
                event->accept();
                return;
            }
            setDate(std::clamp(typingStart(), minimumDate().addDays(1), maximumDate()));
            setCurrentSection(DaySection);
            setSelectedSection(DaySection);
        } else if (!c.isDigit()) {
            // A separator right after one: the box moved on when the section before it was typed
            // whole.
            const QLineEdit *line = lineEdit();
            const int at = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            if (at > 0 && line->text().at(at - 1) == c) {
                event->accept();
                return;
            }
        }
    }
    QDateEdit::keyPressEvent(event);
}
