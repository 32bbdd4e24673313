#include "options/numbertyping.h"

#include "options/typedbox.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <limits>

namespace numbertyping {

namespace {

bool isSign(QChar c)
{
    return c == u'-' || c == u'+' || c == QChar(0x2212);
}

bool isHexDigit(QChar c)
{
    return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

Reading readDecimal(const QString &s)
{
    Reading r;
    r.verdict = Reading::NotANumber;
    qsizetype i = 0;
    const qsizetype n = s.size();
    QByteArray ascii;
    if (i < n && isSign(s[i])) {
        ascii += s[i] == u'+' ? '+' : '-';
        ++i;
    }
    QByteArray whole, fraction;
    while (i < n && s[i].isDigit() && s[i].unicode() < 128)
        whole += char(s[i++].unicode());
    bool point = false;
    if (i < n && (s[i] == u'.' || s[i] == u',')) {
        point = true;
        ++i;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128)
            fraction += char(s[i++].unicode());
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return r;
    ascii += whole.isEmpty() ? QByteArray("0") : whole;
    if (point && !fraction.isEmpty())
        ascii += '.' + fraction;
    long long exponent = 0;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        QByteArray e;
        if (i < n && isSign(s[i])) {
            e += s[i] == u'+' ? '+' : '-';
            ++i;
        }
        QByteArray digits;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128)
            digits += char(s[i++].unicode());
        if (digits.isEmpty())
            return r;
        // A longer exponent than this makes no number a box holds.
        if (digits.size() > 6)
            digits = "999999";
        e += digits;
        exponent = e.toLongLong();
        ascii += 'e' + e;
    }
    if (i != n)
        return r;
    bool ok = false;
    double value = ascii.toDouble(&ok);
    if (!ok) {
        // Beyond what a double holds: infinite (beyond every box) or, for a negative exponent, 0.
        const bool zero = std::all_of(whole.cbegin(), whole.cend(), [](char c) { return c == '0'; })
                       && std::all_of(fraction.cbegin(), fraction.cend(), [](char c) { return c == '0'; });
        const bool negative = ascii.startsWith('-');
        value = zero || exponent < 0 ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative)
            value = -value;
    }
    r.verdict = Reading::Number;
    r.value = value;
    // The decimals: those of the digits written, trailing zeros aside, moved by the exponent.
    QByteArray digits = whole + fraction;
    long long decimals = fraction.size() - exponent;
    while (!digits.isEmpty() && digits.endsWith('0')) {
        digits.chop(1);
        --decimals;
    }
    r.decimals = digits.isEmpty() ? 0 : int(std::clamp<long long>(decimals, 0, 1000));
    return r;
}

Reading readHexadecimal(const QString &s)
{
    Reading r;
    r.verdict = Reading::NotANumber;
    QString digits = s;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    else if (digits.startsWith(u'x', Qt::CaseInsensitive))
        digits = digits.mid(1);
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), isHexDigit))
        return r;
    double value = 0;
    for (QChar c : digits)
        value = value * 16 + QString(c).toInt(nullptr, 16);
    r.verdict = Reading::Number;
    r.value = value;
    return r;
}

} // namespace

Reading read(const QString &text, Form form)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    return form == Form::Hexadecimal ? readHexadecimal(s) : readDecimal(s);
}

} // namespace numbertyping

using namespace numbertyping;

namespace {

const char *const kContext = "NumberTyping";

QString tr(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

// Keys that change the text of a box (rather than stepping it or moving in it).
bool editsText(const QKeyEvent *event)
{
    for (QKeySequence::StandardKey k : {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
                                        QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
                                        QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine})
        if (event->matches(k))
            return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return;
}

} // namespace

namespace {
// Calls `editing` before the middle button's release pastes the selection into a text field.
class FieldEdits : public QObject
{
public:
    explicit FieldEdits(std::function<void()> editing) : m_editing(std::move(editing)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton)
            m_editing();
        return false;
    }

private:
    std::function<void()> m_editing;
};
} // namespace

NumberTyping::NumberTyping(QAbstractSpinBox *box, QLineEdit *line, std::function<QString(double)> textOf)
    : m_box(box), m_line(line), m_textOf(std::move(textOf)), m_refusal(box)
{
    // A member of the box's own: it goes before the box and its field do, and stops watching then.
    m_lineWatch = std::make_unique<FieldEdits>([this] { beginQuietly(); });
    m_line->installEventFilter(m_lineWatch.get());
}

NumberTyping::~NumberTyping() = default;

bool NumberTyping::endsTyping(const QFocusEvent *event)
{
    return event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason;
}

bool NumberTyping::keyPress(QKeyEvent *event)
{
    if (m_box->isReadOnly())
        return false;
    if (!m_active) {
        if (editsText(event))
            begin();
        return false;
    }
    if (isEnter(event) && !commit()) {
        // The dialog stays open: the refusal is told.
        event->accept();
        return true;
    }
    return false;
}

void NumberTyping::begin()
{
    m_active = true;
    m_refusal.clear();
    m_before = m_line->text();
    // A marked box's text is no number typed: a new one replaces it whole.
    if (RangeMark::of(m_box))
        m_line->selectAll();
}

void NumberTyping::beginQuietly()
{
    if (!m_active && !m_box->isReadOnly()) {
        m_active = true;
        m_refusal.clear();
        m_before = m_line->text();
    }
}

void NumberTyping::endIfUnchanged()
{
    if (m_active && m_line->text() == m_before)
        m_active = false;
}

double NumberTyping::shownValue() const
{
    if (const auto *s = qobject_cast<const QSpinBox *>(m_box))
        return s->value();
    if (const auto *d = qobject_cast<const QDoubleSpinBox *>(m_box))
        return d->value();
    return 0;
}

double NumberTyping::number() const
{
    const RangeMark *mark = RangeMark::of(m_box);
    if (mark && mark->look().kind == RangeMark::Kind::Precise)
        return mark->look().value;
    return shownValue();
}

double NumberTyping::step() const
{
    if (const auto *s = qobject_cast<const QSpinBox *>(m_box))
        return s->singleStep();
    if (const auto *d = qobject_cast<const QDoubleSpinBox *>(m_box))
        return d->singleStep();
    return 1;
}

double NumberTyping::resolution() const
{
    if (m_resolution >= 0)
        return m_resolution;
    return integral() ? 1.0 : std::pow(10.0, -decimals());
}

int NumberTyping::decimals() const
{
    const auto *d = qobject_cast<const QDoubleSpinBox *>(m_box);
    return d ? d->decimals() : 0;
}

bool NumberTyping::integral() const
{
    return qobject_cast<const QSpinBox *>(m_box) != nullptr;
}

void NumberTyping::ownRange(double &low, double &high) const
{
    if (const RangeMark *mark = RangeMark::of(m_box); mark && mark->ownMinimum().isValid()) {
        low = mark->ownMinimum().toDouble();
        high = mark->ownMaximum().toDouble();
        return;
    }
    if (const auto *s = qobject_cast<const QSpinBox *>(m_box)) {
        low = s->minimum();
        high = s->maximum();
    } else if (const auto *d = qobject_cast<const QDoubleSpinBox *>(m_box)) {
        low = d->minimum();
        high = d->maximum();
    } else {
        low = high = 0;
    }
}

QString NumberTyping::numberText(double value) const
{
    if (m_textOf && !std::isnan(value))
        return m_textOf(value);
    QLocale locale = m_box->locale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals());
}

QString NumberTyping::takes() const
{
    double low, high;
    ownRange(low, high);
    const QString from = numberText(low), to = numberText(high);
    if (m_form == Form::Hexadecimal)
        return tr("hexadecimal numbers from %1 to %2").arg(from, to);
    const double r = resolution();
    if (r == 1.0)
        return tr("whole numbers from %1 to %2").arg(from, to);
    if (r <= 0)
        return tr("numbers from %1 to %2").arg(from, to);
    QLocale locale = m_box->locale();
    int digits = 0;
    while (digits < 12 && std::abs(r * std::pow(10.0, digits) - std::round(r * std::pow(10.0, digits))) > 1e-9)
        ++digits;
    return tr("numbers from %1 to %2 in steps of %3").arg(from, to, locale.toString(r, 'f', digits));
}

NumberTyping::Shown NumberTyping::current() const
{
    Shown s;
    s.value = shownValue();
    if (const RangeMark *mark = RangeMark::of(m_box))
        s.look = mark->look();
    return s;
}

void NumberTyping::show(const Shown &shown)
{
    const TypedBox::OwnChange own(m_applying);
    if (shown.look) {
        RangeMark::apply(m_box, *shown.look);
        return;
    }
    showPlain(shown.value);
}

void NumberTyping::showPlain(double value)
{
    const TypedBox::OwnChange own(m_applying);
    RangeMark::drop(m_box);
    if (auto *s = qobject_cast<QSpinBox *>(m_box))
        s->setValue(int(value));
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(m_box))
        d->setValue(value);
}

void NumberTyping::restore()
{
    const TypedBox::OwnChange own(m_applying);
    // The value as it is: the box writes its own text again.
    if (auto *s = qobject_cast<QSpinBox *>(m_box))
        s->setValue(s->value());
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(m_box))
        d->setValue(d->value());
}

bool NumberTyping::refuse(const QString &why)
{
    restore();
    const QString name = m_box->objectName();
    QString text = name.isEmpty() ? why : name + QLatin1String(": ") + why;
    const RangeMark *mark = RangeMark::of(m_box);
    text += QLatin1Char('\n') + (mark && mark->notSet() ? tr("The box takes %1. It stays not set.").arg(takes())
                                                       : tr("The box takes %1. It keeps %2.").arg(takes(), m_line->text()));
    m_refusal.refuse(text);
    return false;
}

bool NumberTyping::commit()
{
    if (!m_active)
        return true;
    m_active = false;
    const QString typed = m_line->text().trimmed();
    if (typed == m_before.trimmed()) {
        restore();
        return true;
    }
    const Reading r = read(typed, m_form);
    const RangeMark *mark = RangeMark::of(m_box);
    if (r.verdict == Reading::Empty) {
        // A box that shows no number, or read none, has no number again.
        if (mark && mark->notSet()) {
            restore();
            return true;
        }
        if (m_hasSettled && m_settled.look && m_settled.look->kind == RangeMark::Kind::StandIn
            && !m_settled.look->beyond) {
            m_steps.clear();
            show(m_settled);
            return true;
        }
        return refuse(tr("The box needs a number."));
    }
    const QString quoted = QStringLiteral("\u201C%1\u201D").arg(typed);
    if (r.verdict == Reading::NotANumber)
        return refuse(m_form == Form::Hexadecimal ? tr("%1 is no hexadecimal number.").arg(quoted)
                                                  : tr("%1 is no number.").arg(quoted));
    // The number the box showed, typed again: nothing changes.
    const Reading before = read(m_before, m_form);
    if (before.verdict == Reading::Number && before.value == r.value) {
        restore();
        return true;
    }
    // The number the box showed when it was filled: the value read, as it was shown.
    if (m_hasSettled && m_settled.look && m_settled.look->kind != RangeMark::Kind::StandIn) {
        const Reading settled = read(m_settledText, m_form);
        if (settled.verdict == Reading::Number && settled.value == r.value) {
            m_steps.clear();
            show(m_settled);
            return true;
        }
    }
    const double r0 = resolution();
    if (integral() && r0 == 1.0 && r.value != std::trunc(r.value))
        return refuse(tr("%1 is no whole number.").arg(quoted));
    double low, high;
    ownRange(low, high);
    if (!(r.value >= low && r.value <= high))
        return refuse(tr("%1 lies outside what the box takes.").arg(quoted));
    if (r0 > 0) {
        const double counts = r.value / r0;
        if (std::abs(counts - std::round(counts)) > 1e-6)
            return refuse(tr("%1 is finer than the box takes.").arg(quoted));
    }
    const bool finer = integral() ? r.value != std::trunc(r.value) : r.decimals > decimals();
    m_steps.clear();
    const double value = r.value + 0.0;
    showPlain(value);
    if (finer) {
        const TypedBox::OwnChange own(m_applying);
        QLocale locale = m_box->locale();
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
        RangeMark::precise(m_box, value, locale.toString(value, 'g', QLocale::FloatingPointShortest));
    }
    return true;
}

std::optional<NumberTyping::Shown> NumberTyping::next(int steps) const
{
    if (!m_steps.isEmpty() && m_steps.last().steps == -steps)
        return m_steps.last().before;
    double low, high;
    ownRange(low, high);
    const RangeMark *mark = RangeMark::of(m_box);
    Shown to;
    if (mark && mark->notSet()) {
        to.value = std::clamp(0.0, low, high);
        return to;
    }
    // A value beyond the range moves to its nearest end, or not at all; one within it by steps.
    const bool standsFor = mark && mark->look().kind != RangeMark::Kind::Precise && !std::isnan(mark->look().value);
    const double from = standsFor ? mark->look().value : shownValue();
    if (from > high) {
        if (steps > 0)
            return std::nullopt;
        to.value = high;
        return to;
    }
    if (from < low) {
        if (steps < 0)
            return std::nullopt;
        to.value = low;
        return to;
    }
    double v = std::clamp(from + steps * step(), low, high);
    if (!integral())
        v = QString::number(v, 'f', decimals()).toDouble();
    if (v == shownValue() && !(mark && mark->look().kind == RangeMark::Kind::Precise))
        return std::nullopt;
    to.value = v;
    return to;
}

void NumberTyping::stepBy(int steps)
{
    // A wheel that reports finer than notches asks for no step until a notch is full.
    if (steps == 0)
        return;
    // What is being typed is taken first; a refusal is all that happens.
    if (m_active && !commit())
        return;
    const bool back = !m_steps.isEmpty() && m_steps.last().steps == -steps;
    const std::optional<Shown> to = next(steps);
    if (!to)
        return;
    if (back) {
        m_steps.removeLast();
        show(*to);
    } else {
        m_steps.append({steps, current()});
        // Onto the value shown for one read with more digits: that value, as it was shown.
        const bool read = m_hasSettled && m_settled.look && m_settled.look->kind == RangeMark::Kind::Precise
                       && !to->look && to->value == m_settled.value;
        show(read ? m_settled : *to);
    }
    if (m_box->style()->styleHint(QStyle::SH_SpinBox_SelectOnStep, nullptr, m_box, nullptr))
        m_box->selectAll();
}

QAbstractSpinBox::StepEnabled NumberTyping::stepEnabled() const
{
    if (m_box->isReadOnly())
        return QAbstractSpinBox::StepNone;
    // Text typed is taken before a step: either way may then be possible.
    if (m_active && m_line->text() != m_before)
        return QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    QAbstractSpinBox::StepEnabled e = QAbstractSpinBox::StepNone;
    if (next(1))
        e |= QAbstractSpinBox::StepUpEnabled;
    if (next(-1))
        e |= QAbstractSpinBox::StepDownEnabled;
    return e;
}

void NumberTyping::forgetSteps()
{
    m_steps.clear();
    m_settled = current();
    m_settledText = m_line->text();
    m_hasSettled = true;
}

void NumberTyping::changedElsewhere()
{
    if (m_applying)
        return;
    m_steps.clear();
}
