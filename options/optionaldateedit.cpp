#include "options/optionaldateedit.h"

#include "options/datetimetyping.h"
#include "options/typedbox.h"

#include <QCoreApplication>
#include <QFocusEvent>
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
    // A date set by anyone else (typed and taken, or by the program) is where steps start afresh.
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (!m_applying)
            m_steps.clear();
    });
}

OptionalDateEdit::~OptionalDateEdit() = default;

bool OptionalDateEdit::showsStandIn() const
{
    const RangeMark *mark = RangeMark::of(this);
    return mark && mark->showsStandIn();
}

bool OptionalDateEdit::commitTyping()
{
    return m_typing->commit();
}

bool OptionalDateEdit::takeRefusal()
{
    return m_typing->refusal().take();
}

void OptionalDateEdit::tellRefusalIfShown()
{
    m_typing->refusal().tellIfShown();
}

QString OptionalDateEdit::refusal() const
{
    return m_typing->refusal().text();
}

void OptionalDateEdit::forgetSteps()
{
    m_steps.clear();
}

OptionalDateEdit::Shown OptionalDateEdit::current() const
{
    Shown s;
    s.date = date();
    if (const RangeMark *mark = RangeMark::of(this))
        s.look = mark->look();
    return s;
}

void OptionalDateEdit::show(const Shown &shown)
{
    const TypedBox::OwnChange own(m_applying);
    RangeMark::drop(this);
    if (shown.look)
        RangeMark::apply(this, *shown.look);
    else
        setDate(shown.date);
}

std::optional<OptionalDateEdit::Step> OptionalDateEdit::reversal(int steps) const
{
    if (!m_steps.isEmpty() && m_steps.last().steps == -steps && m_steps.last().section == currentSection())
        return m_steps.last();
    return std::nullopt;
}

void OptionalDateEdit::stepBy(int steps)
{
    // A wheel that reports finer than notches asks for no step until a notch is full.
    if (steps == 0 || m_typing->refusal().holdsSteps())
        return;
    // A date still being typed is taken first; a refusal is all that happens.
    if (!m_typing->commit())
        return;
    if (const std::optional<Step> back = reversal(steps)) {
        m_steps.removeLast();
        show(back->before);
        setSelectedSection(currentSection());
        return;
    }
    const Shown before = current();
    const QDate first = minimumDate().addDays(1);
    if (showsStandIn()) {
        // A date beyond the box's dates: toward them to their nearest end, away not at all.
        const QDate stood = QDate::fromJulianDay(qint64(RangeMark::of(this)->look().value));
        QDate to;
        if (stood.isValid() && stood < first && steps > 0)
            to = first;
        else if (stood.isValid() && stood > maximumDate() && steps < 0)
            to = maximumDate();
        if (!to.isValid())
            return;
        {
            const TypedBox::OwnChange own(m_applying);
            RangeMark::drop(this);
            setDate(to);
        }
        m_steps.append({steps, currentSection(), before});
        setSelectedSection(currentSection());
        return;
    }
    if (isUnset()) {
        // Out of "not set" either way, onto a day a person would pick. The section the user put the
        // cursor in (the special text is laid out as the date) is the one the next steps change;
        // with the whole text selected, the first.
        const QLineEdit *line = lineEdit();
        const Section at = line->hasSelectedText() ? NoSection : formatSectionAt(displayFormat(), line->cursorPosition());
        {
            const TypedBox::OwnChange own(m_applying);
            setToday();
        }
        if (at != NoSection && (displayedSections() & at))
            setCurrentSection(at);
        setSelectedSection(currentSection());
        m_steps.append({steps, currentSection(), before});
        return;
    }
    {
        const TypedBox::OwnChange own(m_applying);
        QDateEdit::stepBy(steps);
        // Never onto "not set" by a step: the nearest day is the first.
        if (isUnset())
            setDate(first);
    }
    if (date() != before.date)
        m_steps.append({steps, currentSection(), before});
}

void OptionalDateEdit::setToday()
{
    setDate(std::clamp(QDate::currentDate(), minimumDate().addDays(1), maximumDate()));
}

QAbstractSpinBox::StepEnabled OptionalDateEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    const StepEnabled both = StepUpEnabled | StepDownEnabled;
    if (m_typing->active() || isUnset())
        return both;
    StepEnabled e = StepNone;
    if (!m_steps.isEmpty() && m_steps.last().section == currentSection())
        e |= m_steps.last().steps > 0 ? StepDownEnabled : StepUpEnabled;
    if (showsStandIn()) {
        const QDate stood = QDate::fromJulianDay(qint64(RangeMark::of(this)->look().value));
        if (stood.isValid() && stood < minimumDate().addDays(1))
            e |= StepUpEnabled;
        if (stood.isValid() && stood > maximumDate())
            e |= StepDownEnabled;
        return e;
    }
    StepEnabled own = QDateEdit::stepEnabled();
    // The first day steps no lower: below it lies "not set".
    if (date() == minimumDate().addDays(1))
        own &= ~StepEnabled(StepDownEnabled);
    return e | own;
}

void OptionalDateEdit::keyPressEvent(QKeyEvent *event)
{
    if (!m_typing->keyPress(event))
        QDateEdit::keyPressEvent(event);
}

void OptionalDateEdit::focusInEvent(QFocusEvent *event)
{
    if (m_typing->active()) {
        // Back from another window: the text as it was typed.
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusInEvent(event);
        return;
    }
    QDateEdit::focusInEvent(event);
}

void OptionalDateEdit::focusOutEvent(QFocusEvent *event)
{
    if (m_typing->active() && event->reason() == Qt::ActiveWindowFocusReason) {
        // Another window in front (the dialog minimised): the typing goes on when it comes back.
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusOutEvent(event);
        return;
    }
    const BoxRefusal::Leaving leaving(event->reason());
    m_typing->commit();
    QDateEdit::focusOutEvent(event);
}

bool OptionalDateEdit::event(QEvent *event)
{
    if (TypedBox::isInput(event))
        return QDateEdit::event(event);
    const KeptText kept(lineEdit(), m_typing->active(), event);
    const bool done = QDateEdit::event(event);
    kept.putBack(m_typing->active());
    return done;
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
