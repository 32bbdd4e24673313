/*
 * Moves values between the widgets of an option dialog and a parameter image, keeping untouched
 * elements byte for byte. The constructor resolves the table rows into pairs of widget and field
 * element; read() saves an element's bytes and value, shows the value, and ends in settle(), which
 * records what the widgets show. write() asks touched() whether a widget still shows that: if so
 * the saved bytes go back, otherwise the widget's value is converted and stored, and the rules run
 * last. The working order is constructor, addRule(), configure(), read(), settle() again after
 * anything more is shown, then write().
 */
#include "options/optionbinder.h"

#include "kernel/link/numeric.h"
#include "options/numbertyping.h"
#include "options/optionsform.h"
#include "options/rangemark.h"
#include "options/typedspinbox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Elements are numbered row by row from 0: with 6 elements in 2 rows there are 3 columns, so
// element 4 gives "_11" (row 1, column 1). A field of one row gives "_4" for the same element.
QString elementName(const char *stem, const PParamField &field, int element)
{
    const QString base = QString::fromLatin1(stem) + QLatin1Char('_');
    if (field.rows > 1) {
        const int cols = field.count / field.rows;
        return base + QString::number(element / cols) + QString::number(element % cols);
    }
    return base + QString::number(element);
}

// The static_casts in read() and write() rest on this check, since a widget that fails it is not
// bound. Subclasses such as the typed spin boxes pass as their base class.
bool kindMatches(const QWidget *w, OptionBinding::Kind kind)
{
    switch (kind) {
    case OptionBinding::Integer: return qobject_cast<const QSpinBox *>(w) != nullptr;
    case OptionBinding::Decimal: return qobject_cast<const QDoubleSpinBox *>(w) != nullptr;
    case OptionBinding::Combo: return qobject_cast<const QComboBox *>(w) != nullptr;
    case OptionBinding::Check: return qobject_cast<const QCheckBox *>(w) != nullptr;
    case OptionBinding::Radio: return qobject_cast<const QRadioButton *>(w) != nullptr;
    }
    return false;
}

// The stored element as the widget reads it.
double storedValue(const TPrmData &image, const PParamField &field, int element, const OptionBinding &row)
{
    // 2147483647 and below stay as they are; 2147483648 becomes -2147483648 and 4294967295 becomes
    // -1. A double holds these whole numbers exactly.
    if ((row.flags & OptionBinding::AsSigned32) && field.type == PFieldType::U32) {
        const double v = paramFieldValue(&image, field, element);
        return v >= 2147483648.0 ? v - 4294967296.0 : v;
    }
    return paramFieldValue(&image, field, element);
}

void store(TPrmData &image, const PParamField &field, int element, double value)
{
    setParamFieldValue(&image, field, element, value);
}

// The largest magnitude a decimal box is widened to: beyond it the box would be too wide to read,
// and shows the number as text instead.
constexpr double kWidestDecimal = 1.0e10;

// What a decimal box stores for what it shows, as counts of `scale` (halves toward +infinity). The
// factor is taken as the whole number it is (100 for 0.01), so that 45.4 gives 4540 and not 4539.
double countsOf(double shown, double scale)
{
    const double factor = 1.0 / scale;
    const double whole = std::round(factor);
    // A factor that is not nearly whole is used as it is: a scale of 0.3 gives 3.33..., too far
    // from 3 to be replaced by it.
    const double f = std::abs(factor - whole) < 1e-9 * whole ? whole : factor;
    return roundHalfUp(shown * f);
}

// Sets a radio button without the group's exclusivity getting in the way (so that all of them
// can be left unchecked).
void setRadio(QAbstractButton *b, bool checked)
{
    const bool exclusive = b->autoExclusive();
    // Qt refuses to uncheck the checked button of an auto-exclusive set, so the property is off
    // during the change. It is put back afterwards so that a click still unchecks the other
    // buttons.
    b->setAutoExclusive(false);
    b->setChecked(checked);
    b->setAutoExclusive(exclusive);
}

} // namespace

// The result is in widget units: a U8 field with a scale of 0.1 gives 0 to 25.5 for a decimal box.
// Float fields return before the scaling, as `scale` applies to integer fields alone.
void OptionBinder::fieldRange(const PParamField &field, const OptionBinding &binding, double &low,
                              double &high)
{
    switch (field.type) {
    case PFieldType::U8: low = 0; high = 255; break;
    case PFieldType::I8: low = -128; high = 127; break;
    case PFieldType::U16: low = 0; high = 65535; break;
    case PFieldType::I16: low = -32768; high = 32767; break;
    case PFieldType::U32:
        if (binding.flags & OptionBinding::AsSigned32) {
            low = -2147483648.0;
            high = 2147483647.0;
        } else {
            low = 0;
            high = 4294967295.0;
        }
        break;
    case PFieldType::Char: low = 0; high = 255; break;
    case PFieldType::F32:
    case PFieldType::F64:
        low = -std::numeric_limits<double>::infinity();
        high = std::numeric_limits<double>::infinity();
        return;
    }
    if (binding.kind == OptionBinding::Decimal) {
        low *= binding.scale;
        high *= binding.scale;
    }
}

// A row or element that can't be bound is noted in m_problems and passed over, while the others
// are still bound. Bound keeps the pointer findImageField() returns, so the field description must
// outlive the binder.
OptionBinder::OptionBinder(QWidget *form, QList<OptionBinding> bindings)
    : m_form(form), m_bindings(std::move(bindings))
{
    for (int r = 0; r < m_bindings.size(); ++r) {
        const OptionBinding &row = m_bindings.at(r);
        const PParamField *field = findImageField(QLatin1StringView(row.field));
        // Of the types fieldRange() knows, this leaves the integers and F32. The comparisons in
        // read() that narrow to float count on it.
        if (!field || field->type == PFieldType::F64 || field->type == PFieldType::Char) {
            m_problems << QStringLiteral("field %1").arg(QLatin1StringView(row.field));
            continue;
        }
        const bool all = row.flags & OptionBinding::Elements;
        const int first = all ? 0 : row.index;
        const int last = all ? field->count - 1 : row.index;
        // read() and write() work out addresses from the element number without checking it again,
        // so this test keeps their copies inside the field.
        if (first < 0 || last >= field->count) {
            m_problems << QStringLiteral("element %1 of %2").arg(row.index).arg(QLatin1StringView(row.field));
            continue;
        }
        for (int e = first; e <= last; ++e) {
            const QString name = all ? elementName(row.widget, *field, e) : QString::fromLatin1(row.widget);
            QWidget *w = m_form->findChild<QWidget *>(name);
            if (!w || !kindMatches(w, row.kind)) {
                m_problems << QStringLiteral("widget %1").arg(name);
                continue;
            }
            m_bound.append(Bound{w, field, e, r, {}, 0});
            watchPicks(w);
        }
    }
}

// The connections have the list as their context and so last as long as it does, while their
// lambda uses this binder. Without the disconnect, a pick made after the binder is gone would
// reach a destroyed object.
OptionBinder::~OptionBinder()
{
    for (const QMetaObject::Connection &c : std::as_const(m_picks))
        QObject::disconnect(c);
}

// Widgets other than lists are ignored. A list that is both in a row and in a rule is connected
// twice, which does no harm because m_edited is a set.
void OptionBinder::watchPicks(QWidget *widget)
{
    // A list tells a pick apart from a change the program makes: only the user's emits activated,
    // also for the item already shown.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        m_picks << QObject::connect(combo, &QComboBox::activated, combo, [this, combo] { m_edited.insert(combo); });
}

// Call this before read(): showNumber() compares a value with the box's range to decide whether to
// mark it.
void OptionBinder::configure()
{
    for (const Bound &b : std::as_const(m_bound)) {
        const OptionBinding &row = m_bindings.at(b.row);
        double low, high;
        fieldRange(*b.field, row, low, high);
        // The narrower limit wins at either end: a row maximum of 300 on a U8 field becomes 255.
        const double minimum = std::max(row.minimum, low);
        const double maximum = std::min(row.maximum, high);
        if (auto *spin = qobject_cast<QSpinBox *>(b.widget.data())) {
            // An integer spin box holds an int whatever the field.
            constexpr double intLow = std::numeric_limits<int>::min();
            constexpr double intHigh = std::numeric_limits<int>::max();
            // Bounds are rounded inward, so 0.5 to 9.7 becomes 1 to 9. The clamp comes before the
            // cast because converting a double beyond int, such as a U32 maximum of 4294967295, is
            // undefined.
            spin->setRange(int(std::clamp(std::ceil(minimum), intLow, intHigh)),
                           int(std::clamp(std::floor(maximum), intLow, intHigh)));
            spin->setSingleStep(int(row.step));
        } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(b.widget.data())) {
            // Decimals first: the spin box rounds its bounds to them.
            dspin->setDecimals(row.decimals);
            dspin->setRange(minimum, maximum);
            dspin->setSingleStep(row.step);
        }
    }
}

void OptionBinder::read(const TPrmData &image)
{
    for (int i = 0; i < m_bound.size(); ++i) {
        Bound &b = m_bound[i];
        const int width = b.field->elementSize();
        // Kept as raw bytes, not as a number, so that write() can return an untouched element
        // without any conversion. This happens even when the widget has been deleted.
        b.bytes = QByteArray(reinterpret_cast<const char *>(&image) + b.field->offset + b.element * width, width);
        if (!b.widget)
            continue;
        const OptionBinding &row = m_bindings.at(b.row);
        const double v = storedValue(image, *b.field, b.element, row);
        // In the field's own units, before any scaling; write() needs it for flags and radio
        // buttons.
        b.value = v;
        switch (row.kind) {
        case OptionBinding::Integer: {
            auto *box = static_cast<QSpinBox *>(b.widget.data());
            if (auto *typed = qobject_cast<TypedSpinBox *>(box))
                typed->setResolution(b.field->isFloat() ? 0.0 : 1.0);
            showNumber(box, v);
            // A float with a fraction in a box of whole numbers: more digits than it shows.
            if (!RangeMark::of(box) && std::isfinite(v) && double(box->value()) != v)
                RangeMark::precise(box, v, numbertyping::floatText(float(v), box->locale()));
            break;
        }
        case OptionBinding::Decimal: {
            auto *box = static_cast<QDoubleSpinBox *>(b.widget.data());
            if (auto *typed = qobject_cast<TypedDoubleSpinBox *>(box))
                typed->setResolution(b.field->isFloat() ? 0.0 : row.scale);
            // A float is shown as stored; an integer is a count, so 454 with a scale of 0.1 is
            // shown as 45.4.
            showNumber(box, b.field->isFloat() ? v : v * row.scale);
            if (RangeMark::of(box) || !std::isfinite(v))
                break;
            // A value with more digits than the box shows: shown rounded, marked.
            QLocale locale = box->locale();
            locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
            // Compared as floats because the nearest float to 0.1 differs from the double 0.1 in
            // the box, and would otherwise be marked. A stored 1.234 in a box of two decimals
            // shows 1.23 and is marked.
            if (b.field->isFloat() && float(box->value()) != float(v)) {
                RangeMark::precise(box, v, numbertyping::floatText(float(v), locale));
            } else if (!b.field->isFloat() && countsOf(box->value(), row.scale) != v) {
                // Finds the fewest decimals that write the scale in full, at most 12: 0.01 and
                // 0.25 both need 2. A count of 1234 with scale 0.01 in a box of one decimal shows
                // 12.3, which is 1230 counts, so it is marked with the text 12.34.
                int digits = 0;
                while (digits < 12 && std::abs(row.scale * std::pow(10.0, digits) - std::round(row.scale * std::pow(10.0, digits))) > 1e-9)
                    ++digits;
                RangeMark::precise(box, v * row.scale, locale.toString(v * row.scale, 'f', digits));
            }
            break;
        }
        case OptionBinding::Combo: {
            auto *combo = static_cast<QComboBox *>(b.widget.data());
            // An extra item left by an earlier read() must go first, or count() below would
            // include it and a value could select it by index.
            optionsform::removeStoredValueItem(combo);
            if (v >= 0 && v < combo->count())
                combo->setCurrentIndex(int(v));
            else
                optionsform::selectStoredValueItem(combo, qint64(v), QString::number(qint64(v)));
            break;
        }
        case OptionBinding::Check: {
            const bool set = v != 0;
            static_cast<QCheckBox *>(b.widget.data())->setChecked((row.flags & OptionBinding::Inverted) ? !set : set);
            break;
        }
        // With buttons for 0 and 1 and a stored 5, both end unchecked, unless one has
        // CheckedForOthers.
        case OptionBinding::Radio: {
            // Decided once per group: its rows share the field and element.
            const bool checked = groupHasValue(b, v) ? row.value == v : bool(row.flags & OptionBinding::CheckedForOthers);
            setRadio(static_cast<QAbstractButton *>(b.widget.data()), checked);
            break;
        }
        }
    }
    // Done once after the loop, so that changes made to one widget by handlers of another being
    // filled are part of the recorded state.
    settle();
}

void OptionBinder::showNumber(QAbstractSpinBox *box, double value, const QString &stored)
{
    // Clears the mark of an earlier value, so that read() can ask RangeMark::of() afterwards
    // whether this value got one.
    RangeMark::drop(box);
    QLocale locale = box->locale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const QString named = !stored.isEmpty() ? stored
                        : std::isnan(value)  ? QStringLiteral("NaN")
                                             : locale.toString(value, 'g', 10);
    // Tested before the ranges: a NaN fails every comparison below and would end up shown as a
    // number beyond the box.
    if (!std::isfinite(value)) {
        RangeMark::standIn(box, RangeMark::notSetText(), named, false);
        return;
    }
    bool holds = false;
    if (auto *spin = qobject_cast<QSpinBox *>(box)) {
        // The value is compared before it is truncated: 99.5 in a box ending at 99 counts as
        // beyond it and widens the box, although it would truncate to 99.
        if (value >= spin->minimum() && value <= spin->maximum()) {
            // A float in an integer box: truncated toward zero.
            spin->setValue(int(value));
            return;
        }
        // An int box can be widened only to what an int holds: 3000000000 from a U32 field is
        // shown as text instead.
        holds = std::trunc(value) >= std::numeric_limits<int>::min() && std::trunc(value) <= std::numeric_limits<int>::max();
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(box)) {
        if (value >= spin->minimum() && value <= spin->maximum()) {
            spin->setValue(value);
            return;
        }
        holds = std::abs(value) < kWidestDecimal;
    } else {
        // Other boxes, such as date boxes, keep their value here and only lose their mark;
        // showStandIn() serves those.
        return;
    }
    if (!holds)
        RangeMark::standIn(box, named, named, true, value);
    else
        RangeMark::widen(box, value, named);
}

void OptionBinder::showStandIn(QAbstractSpinBox *box, const QString &text, const QString &stored, bool beyond,
                               double value)
{
    RangeMark::standIn(box, text, stored, beyond, value);
}

void OptionBinder::settle()
{
    m_settled.clear();
    // Marks set by picks or markEdited() are forgotten here, so a value found on the user's
    // request must be marked after the last settle().
    m_edited.clear();
    const auto take = [this](QWidget *w) {
        m_settled.insert(w, optionsform::shownState(w));
        // Stepping back ends at what the box shows now.
        if (TypedBox *typed = TypedBox::of(w))
            typed->forgetSteps();
    };
    for (const Bound &b : std::as_const(m_bound))
        if (b.widget)
            take(b.widget.data());
    for (const Rule &r : std::as_const(m_rules))
        for (const QPointer<QWidget> &w : std::as_const(r.widgets))
            if (w)
                take(w.data());
}

// Nothing is settled here: a widget first named in a rule after the last settle() counts as
// touched until the next one. The widgets are held weakly, so they may be deleted before the
// binder.
void OptionBinder::addRule(QList<QWidget *> widgets, Store store)
{
    Rule r;
    for (QWidget *w : widgets) {
        r.widgets << w;
        watchPicks(w);
    }
    r.store = std::move(store);
    m_rules << r;
}

bool OptionBinder::touched(const QWidget *widget) const
{
    // A deleted widget counts as untouched, so it can't set off a rule.
    if (!widget)
        return false;
    if (m_edited.contains(widget))
        return true;
    const auto it = m_settled.constFind(widget);
    // A widget that was never settled counts as touched, so write() stores what it shows instead
    // of bytes that were never read.
    if (it == m_settled.cend())
        return true;
    const QVariant now = optionsform::shownState(widget);
    if (now == *it)
        return false;
    // Changed back to the value a box showed for one read with more digits (marked then, no
    // longer): the value read.
    const QVariantList settled = it->toList();
    // For a marked box the settled state is a list of five, with the plain state first and the
    // kind of mark second. If 12.34 was shown as 12.3 and the user types 13 and then 12.3 again,
    // the box counts as untouched and 12.34 is kept. Other kinds of mark count as changed once
    // they end.
    return !(settled.size() == 5 && settled.at(1).toInt() == int(RangeMark::Kind::Precise) && now == settled.at(0));
}

void OptionBinder::markEdited(const QWidget *widget)
{
    m_edited.insert(widget);
}

// Radio buttons are judged as a group because write() visits every row of it. If the user moves
// from button 0 to button 1, button 2 still shows what it did; judged alone, its row would copy
// the old bytes over the 1 just stored.
bool OptionBinder::rowTouched(const Bound &b) const
{
    if (m_bindings.at(b.row).kind != OptionBinding::Radio)
        return touched(b.widget.data());
    for (const Bound &o : m_bound) {
        if (o.field == b.field && o.element == b.element && m_bindings.at(o.row).kind == OptionBinding::Radio
            && touched(o.widget.data()))
            return true;
    }
    return false;
}

// One changed element is enough for the whole field. Only table rows are searched, so a field
// stored solely by a rule gives false.
bool OptionBinder::fieldTouched(QLatin1StringView field) const
{
    return std::any_of(m_bound.cbegin(), m_bound.cend(), [&](const Bound &b) {
        return b.widget && QLatin1StringView(b.field->name) == field && rowTouched(b);
    });
}

// A group is the radio rows that share a field and an element; the buttons' parents in the form
// play no part.
bool OptionBinder::groupHasValue(const Bound &b, double v) const
{
    for (const Bound &o : m_bound) {
        const OptionBinding &orow = m_bindings.at(o.row);
        if (o.field == b.field && o.element == b.element && orow.kind == OptionBinding::Radio && orow.value == v)
            return true;
    }
    return false;
}

// Writes into the image it is given, so fields without a row or rule keep what they hold there.
// The binder itself is left unchanged, and a second write() without settle() stores the same
// widgets again.
void OptionBinder::write(TPrmData &image) const
{
    auto *bytes = reinterpret_cast<char *>(&image);
    for (int i = 0; i < m_bound.size(); ++i) {
        const Bound &b = m_bound.at(i);
        // With its widget deleted, the row leaves the image's element as it is, without restoring
        // the bytes read.
        if (!b.widget)
            continue;
        const OptionBinding &row = m_bindings.at(b.row);
        if (!rowTouched(b)) {
            // Left alone: the bytes read, whatever the widget shows or whether it is seen.
            std::memcpy(bytes + b.field->offset + b.element * b.bytes.size(), b.bytes.constData(), size_t(b.bytes.size()));
            continue;
        }
        // A changed box holds a value within its own range (a number finer than the box shows
        // that the field holds is stored as typed).
        const auto *typed = qobject_cast<const TypedDoubleSpinBox *>(b.widget.data());
        const auto *typedWhole = qobject_cast<const TypedSpinBox *>(b.widget.data());
        const double exact = typed ? typed->number() : typedWhole ? typedWhole->number() : 0.0;
        switch (row.kind) {
        case OptionBinding::Integer:
            store(image, *b.field, b.element,
                  typedWhole && b.field->isFloat() ? exact : static_cast<QSpinBox *>(b.widget.data())->value());
            break;
        case OptionBinding::Decimal: {
            // Adding +0 turns a zero rounded from a tiny negative value into +0.
            const double shown = (typed ? exact : static_cast<QDoubleSpinBox *>(b.widget.data())->value()) + 0.0;
            // A float takes the number unscaled. With a scale of 0.1, 12.25 is 122.5 counts and is
            // stored as 123, while -12.25 is stored as -122.
            if (b.field->isFloat())
                store(image, *b.field, b.element, shown);
            else
                // Fixed point: value / scale to the nearest count, halves toward +infinity.
                store(image, *b.field, b.element, countsOf(shown, row.scale));
            break;
        }
        case OptionBinding::Combo: {
            const auto *combo = static_cast<QComboBox *>(b.widget.data());
            qint64 kept = 0;
            // The extra item stores the value it names, not its index. A list with no current item
            // stores nothing.
            if (optionsform::storedValueItem(combo, &kept))
                store(image, *b.field, b.element, double(kept));
            else if (combo->currentIndex() >= 0)
                store(image, *b.field, b.element, combo->currentIndex());
            break;
        }
        case OptionBinding::Check: {
            const bool checked = static_cast<QCheckBox *>(b.widget.data())->isChecked();
            // A flag read as 4 is stored as 4 when set; one read as 0 or NaN is stored as 1.
            const bool set = (row.flags & OptionBinding::Inverted) ? !checked : checked;
            // A flag that is set keeps the value it was set with.
            store(image, *b.field, b.element, !set ? 0.0 : b.value != 0 && !std::isnan(b.value) ? b.value : 1.0);
            break;
        }
        case OptionBinding::Radio: {
            // Of a touched group, only the row of the checked button stores, so the order of the
            // rows doesn't matter.
            if (!static_cast<QAbstractButton *>(b.widget.data())->isChecked())
                break;
            // The button that also stands for values without a button of their own keeps such a
            // value; with no button checked nothing is stored.
            if (!(row.flags & OptionBinding::CheckedForOthers) || groupHasValue(b, b.value))
                store(image, *b.field, b.element, row.value);
            else
                std::memcpy(bytes + b.field->offset + b.element * b.bytes.size(), b.bytes.constData(),
                            size_t(b.bytes.size()));
            break;
        }
        }
    }
    // Rules come after the rows, so they see the row values already in the image and win where
    // both store the same field. One touched widget is enough to run a rule.
    for (const Rule &r : m_rules) {
        const bool changed = std::any_of(r.widgets.cbegin(), r.widgets.cend(),
                                         [this](const QPointer<QWidget> &w) { return touched(w.data()); });
        if (changed)
            r.store(image);
    }
}
