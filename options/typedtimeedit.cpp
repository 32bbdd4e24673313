#include "options/typedtimeedit.h"

#include "options/datetimetyping.h"
#include "options/typedbox.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLastSecond = 24 * 3600 - 1;

int secondsOf(const QTime &t)
{
    return t.hour() * 3600 + t.minute() * 60 + t.second();
}

} // namespace

TypedTimeEdit::TypedTimeEdit(QWidget *parent)
    : QTimeEdit(parent), m_typing(std::make_unique<DateTimeTyping>(this, lineEdit(), DateTimeTyping::Time, false))
{
    // A time set by anyone else (typed and taken, or by the program) is where steps start afresh.
    connect(this, &QTimeEdit::timeChanged, this, [this] {
        if (!m_applying)
            m_steps.clear();
    });
}

TypedTimeEdit::~TypedTimeEdit() = default;

bool TypedTimeEdit::commitTyping()
{
    return m_typing->commit();
}

bool TypedTimeEdit::takeRefusal()
{
    return m_typing->refusal().take();
}

void TypedTimeEdit::tellRefusalIfShown()
{
    m_typing->refusal().tellIfShown();
}

QString TypedTimeEdit::refusal() const
{
    return m_typing->refusal().text();
}

void TypedTimeEdit::forgetSteps()
{
    m_steps.clear();
}

TypedTimeEdit::Shown TypedTimeEdit::current() const
{
    Shown s;
    s.time = time();
    if (const RangeMark *mark = RangeMark::of(this))
        s.look = mark->look();
    return s;
}

void TypedTimeEdit::show(const Shown &shown)
{
    const TypedBox::OwnChange own(m_applying);
    RangeMark::drop(this);
    if (shown.look)
        RangeMark::apply(this, *shown.look);
    else
        setTime(shown.time);
}

std::optional<TypedTimeEdit::Step> TypedTimeEdit::reversal(int steps) const
{
    if (!m_steps.isEmpty() && m_steps.last().steps == -steps && m_steps.last().section == currentSection())
        return m_steps.last();
    return std::nullopt;
}

std::optional<int> TypedTimeEdit::next(int steps) const
{
    if (const RangeMark *mark = RangeMark::of(this); mark && mark->showsStandIn()) {
        // A duration beyond the day's times: toward them to their nearest end, away not at all.
        const double stood = mark->look().value;
        if (stood > kLastSecond && steps < 0)
            return kLastSecond;
        if (stood < 0 && steps > 0)
            return 1;
        return std::nullopt;
    }
    const int from = secondsOf(time());
    int unit = 1;
    switch (currentSection()) {
    case HourSection: unit = 3600; break;
    case MinuteSection: unit = 60; break;
    default: break;
    }
    // 00:00:00 stands for no time: a step leaves it upward only, and none reaches it.
    if (from == 0 && steps < 0)
        return std::nullopt;
    const int to = int(std::clamp<qint64>(qint64(from) + qint64(steps) * unit, 1, kLastSecond));
    if (to == from)
        return std::nullopt;
    return to;
}

void TypedTimeEdit::stepBy(int steps)
{
    // A wheel that reports finer than notches asks for no step until a notch is full.
    if (steps == 0 || m_typing->refusal().holdsSteps())
        return;
    // A time still being typed is taken first; a refusal is all that happens.
    if (!m_typing->commit())
        return;
    const Section section = currentSection();
    if (const std::optional<Step> back = reversal(steps)) {
        m_steps.removeLast();
        show(back->before);
        setCurrentSection(section);
        setSelectedSection(section);
        return;
    }
    const std::optional<int> to = next(steps);
    if (!to)
        return;
    const Shown before = current();
    {
        const TypedBox::OwnChange own(m_applying);
        RangeMark::drop(this);
        setTime(QTime(0, 0).addSecs(*to));
    }
    if (section != NoSection)
        setCurrentSection(section);
    setSelectedSection(currentSection());
    m_steps.append({steps, currentSection(), before});
}

QAbstractSpinBox::StepEnabled TypedTimeEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    if (m_typing->active())
        return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (reversal(1) || next(1))
        e |= StepUpEnabled;
    if (reversal(-1) || next(-1))
        e |= StepDownEnabled;
    return e;
}

void TypedTimeEdit::keyPressEvent(QKeyEvent *event)
{
    if (!m_typing->keyPress(event))
        QTimeEdit::keyPressEvent(event);
}

void TypedTimeEdit::focusInEvent(QFocusEvent *event)
{
    if (m_typing->active()) {
        // Back from another window: the text as it was typed.
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusInEvent(event);
        return;
    }
    QTimeEdit::focusInEvent(event);
}

void TypedTimeEdit::focusOutEvent(QFocusEvent *event)
{
    if (m_typing->active() && event->reason() == Qt::ActiveWindowFocusReason) {
        // Another window in front (the dialog minimised): the typing goes on when it comes back.
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusOutEvent(event);
        return;
    }
    const BoxRefusal::Leaving leaving(event->reason());
    m_typing->commit();
    QTimeEdit::focusOutEvent(event);
}

bool TypedTimeEdit::event(QEvent *event)
{
    if (TypedBox::isInput(event))
        return QTimeEdit::event(event);
    const KeptText kept(lineEdit(), m_typing->active(), event);
    const bool done = QTimeEdit::event(event);
    kept.putBack(m_typing->active());
    return done;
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
