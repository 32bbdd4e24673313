#include "options/numbertyping.h"

#include "options/boxplace.h"
#include "options/typedbox.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStyle>

#include <algorithm>
#include <charconv>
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

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The spaces people put between groups of digits ("1 000"), whatever the locale.
bool isGroupSpace(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

// A number from its digits: `whole`, `fraction` (after a decimal separator) and the digits of an
// exponent with its sign (empty for none).
Reading number(bool negative, const QByteArray &whole, const QByteArray &fraction, const QByteArray &exponentText)
{
    Reading r;
    QByteArray ascii = negative ? "-" : "";
    ascii += whole.isEmpty() ? QByteArray("0") : whole;
    if (!fraction.isEmpty())
        ascii += '.' + fraction;
    long long exponent = 0;
    if (!exponentText.isEmpty()) {
        exponent = exponentText.toLongLong();
        ascii += 'e' + exponentText;
    }
    bool ok = false;
    double value = ascii.toDouble(&ok);
    if (!ok) {
        // Beyond what a double holds: infinite (beyond every box) or, for a negative exponent, 0.
        const bool zero = std::all_of(whole.cbegin(), whole.cend(), [](char c) { return c == '0'; })
                       && std::all_of(fraction.cbegin(), fraction.cend(), [](char c) { return c == '0'; });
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

// Whether runs of digits are thousands grouped: a first group of one to three digits that does
// not begin with 0, then groups of three.
bool groupedByThousands(const QList<QByteArray> &runs)
{
    if (runs.isEmpty() || runs.first().isEmpty() || runs.first().size() > 3 || runs.first().startsWith('0'))
        return false;
    return std::all_of(runs.cbegin() + 1, runs.cend(), [](const QByteArray &r) { return r.size() == 3; });
}

Reading readDecimal(const QString &s, const QLocale &locale, bool decimalsShown)
{
    Reading none;
    none.verdict = Reading::NotANumber;
    const QString group = locale.groupSeparator();
    const QString point = locale.decimalPoint();
    const auto groups = [&](QChar c) {
        return isGroupSpace(c) || c == u'.' || c == u',' || (group.size() == 1 && c == group.at(0));
    };
    qsizetype i = 0;
    const qsizetype n = s.size();
    bool negative = false;
    if (i < n && isSign(s[i])) {
        negative = s[i] != u'+';
        ++i;
    }
    // Runs of digits with one separator between two of them (or before the first, after the
    // last: ".5", "5.").
    QList<QByteArray> runs{QByteArray()};
    QList<QChar> separators;
    while (i < n) {
        const QChar c = s[i];
        if (isAsciiDigit(c)) {
            runs.last() += char(c.unicode());
        } else if (groups(c)) {
            if (runs.last().isEmpty() && !separators.isEmpty())
                return none;
            separators << c;
            runs << QByteArray();
        } else {
            break;
        }
        ++i;
    }
    if (std::all_of(runs.cbegin(), runs.cend(), [](const QByteArray &r) { return r.isEmpty(); }))
        return none;
    QByteArray exponentText;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && isSign(s[i])) {
            exponentText += s[i] == u'+' ? '+' : '-';
            ++i;
        }
        QByteArray digits;
        while (i < n && isAsciiDigit(s[i]))
            digits += char(s[i++].unicode());
        if (digits.isEmpty())
            return none;
        // A longer exponent than this makes no number a box holds.
        if (digits.size() > 6)
            digits = "999999";
        exponentText += digits;
    }
    if (i != n)
        return none;

    const auto join = [](const QList<QByteArray> &parts) {
        QByteArray out;
        for (const QByteArray &p : parts)
            out += p;
        return out;
    };
    const auto grouped = [&](Reading r) {
        r.grouped = true;
        return r;
    };
    if (separators.isEmpty())
        return number(negative, runs.first(), {}, exponentText);
    const QChar last = separators.last();
    const bool decimal = (last == u'.' || last == u',') && separators.count(last) == 1;
    if (!decimal) {
        // Groups alone ("1,000,000", "1 000"), all by one separator.
        if (separators.count(separators.first()) != separators.size() || !groupedByThousands(runs))
            return none;
        return grouped(number(negative, join(runs), {}, exponentText));
    }
    if (separators.size() > 1) {
        // Groups, then the one separator of another kind that ends them: the decimal one
        // ("1,000.5", "1.000,5", "1 000,5").
        const QList<QChar> before = separators.first(separators.size() - 1);
        const QList<QByteArray> whole = runs.first(runs.size() - 1);
        if (before.count(before.first()) != before.size() || !groupedByThousands(whole))
            return none;
        return grouped(number(negative, join(whole), runs.last(), exponentText));
    }
    // One comma or point: a decimal one whatever the locale, but for exactly three digits after a
    // first group, which may be thousands grouped: read as the locale groups them, as its decimal
    // separator where the box shows decimals, and as neither where it does not say.
    const Reading asDecimal = number(negative, runs.at(0), runs.at(1), exponentText);
    if (runs.at(1).size() != 3 || !groupedByThousands(runs))
        return asDecimal;
    const Reading asGroups = grouped(number(negative, join(runs), {}, exponentText));
    if (group == QString(last))
        return asGroups;
    if (point == QString(last) && decimalsShown)
        return asDecimal;
    Reading both = asDecimal;
    both.verdict = Reading::Ambiguous;
    both.groupedValue = asGroups.value;
    return both;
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

Reading read(const QString &text, Form form, const QLocale &locale, bool decimalsShown)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    return form == Form::Hexadecimal ? readHexadecimal(s) : readDecimal(s, locale, decimalsShown);
}

FloatDigits shortestFloat(float f)
{
    FloatDigits d;
    char buffer[128];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::fixed);
    if (r.ec != std::errc())
        return d;
    d.text = QByteArray(buffer, int(r.ptr - buffer));
    const qsizetype dot = d.text.indexOf('.');
    d.decimals = dot < 0 ? 0 : int(d.text.size() - dot - 1);
    return d;
}

QString floatText(float f, const QLocale &locale)
{
    if (!std::isfinite(f))
        return QString::number(double(f));
    // The significant digits of the shortest form, written by the locale as 'g' writes them.
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::scientific);
    const QByteArray text(buffer, int(r.ptr - buffer));
    const QByteArray mantissa = text.left(text.indexOf('e'));
    int digits = 0;
    for (char c : mantissa)
        digits += c >= '0' && c <= '9';
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(double(f), 'g', std::max(digits, 1));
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
    const QString name = boxplace::name(m_box);
    QString text = name.isEmpty() ? why : name + QLatin1String(": ") + why;
    const RangeMark *mark = RangeMark::of(m_box);
    text += QLatin1Char('\n') + (mark && mark->notSet() ? tr("The box takes %1. It stays not set.").arg(takes())
                                                       : tr("The box takes %1. It keeps %2.").arg(takes(), m_line->text()));
    m_refusal.refuse(text);
    return false;
}

Reading NumberTyping::readText(const QString &text) const
{
    return read(text, m_form, m_box->locale(), decimals() > 0);
}

QString NumberTyping::plainNumber(double value, int digits) const
{
    QLocale locale = m_box->locale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', digits);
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
    const Reading r = readText(typed);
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
    QString quoted = QStringLiteral("\u201C%1\u201D").arg(typed);
    if (r.verdict == Reading::NotANumber)
        return refuse(m_form == Form::Hexadecimal ? tr("%1 is no hexadecimal number.").arg(quoted)
                                                  : tr("%1 is no number.").arg(quoted));
    if (r.verdict == Reading::Ambiguous)
        return refuse(tr("%1 could be read as %2 or as %3.")
                          .arg(quoted, plainNumber(r.value, r.decimals), plainNumber(r.groupedValue, 0)));
    // The thousands grouped: the number as it was read.
    if (r.grouped)
        quoted += tr(" (read as %1)").arg(plainNumber(r.value, r.decimals));
    // The number the box showed, typed again: nothing changes.
    const Reading before = readText(m_before);
    if (before.verdict == Reading::Number && before.value == r.value) {
        restore();
        return true;
    }
    // The number the box showed when it was filled: the value read, as it was shown.
    if (m_hasSettled && m_settled.look && m_settled.look->kind != RangeMark::Kind::StandIn) {
        const Reading settled = readText(m_settledText);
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
    m_steps.clear();
    const double value = r.value + 0.0;
    QLocale locale = m_box->locale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    if (holdsFloat()) {
        const float held = float(value);
        if (shortestFloat(held).text.toDouble() != value) {
            // No float holds the number as typed: the box shows the one the field stores, marked.
            showPlain(double(held));
            const TypedBox::OwnChange own(m_applying);
            RangeMark::precise(m_box, double(held), floatText(held, locale), typed);
            return true;
        }
    }
    const bool finer = integral() ? r.value != std::trunc(r.value) : r.decimals > decimals();
    showPlain(value);
    if (finer) {
        const TypedBox::OwnChange own(m_applying);
        RangeMark::precise(m_box, value,
                           holdsFloat() ? floatText(float(value), locale)
                                        : locale.toString(value, 'g', QLocale::FloatingPointShortest));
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
    if (steps == 0 || m_refusal.holdsSteps())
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
