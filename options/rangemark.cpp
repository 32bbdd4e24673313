/*
 * Puts a temporary mark on a spin box or date-time box whose stored value it cannot show as its
 * own, and later takes it off. Order matters: an earlier mark is dropped, the constructor records
 * the box's own range, texts and palettes, the box is changed, and only then does watch() start
 * listening, so the mark's own changes do not end it. Both ways out, drop() and endByChange(),
 * restore the box through end() and differ in how the mark is deleted.
 */
#include "options/rangemark.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const char *const kContext = "RangeMark";

// A light amber behind the text of a box that holds a value outside its usual range.
const QColor kMarkColour(0xFF, 0xE4, 0x9C);

// Writes the limits as the box itself would, with its locale and decimals: 0 and 10 in a box with
// two decimals read "0.00 to 10.00" where the locale uses a point.
QString rangeText(const QAbstractSpinBox *box, const QVariant &minimum, const QVariant &maximum)
{
    QLocale locale = box->locale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    if (const auto *d = qobject_cast<const QDoubleSpinBox *>(box))
        return QCoreApplication::translate(kContext, "%1 to %2")
            .arg(locale.toString(minimum.toDouble(), 'f', d->decimals()),
                 locale.toString(maximum.toDouble(), 'f', d->decimals()));
    return QCoreApplication::translate(kContext, "%1 to %2").arg(locale.toString(minimum.toInt()),
                                                                  locale.toString(maximum.toInt()));
}

} // namespace

QString RangeMark::notSetText()
{
    return QCoreApplication::translate(kContext, "not set");
}

// Must run before the box's range or special text is altered, since what it reads here is what
// end() puts back. The box becomes the parent, so a mark still in place is deleted with it.
RangeMark::RangeMark(QAbstractSpinBox *box, const Look &look)
    : QObject(box), m_box(box), m_look(look)
{
    if (const auto *s = qobject_cast<QSpinBox *>(box)) {
        m_minimum = s->minimum();
        m_maximum = s->maximum();
    } else if (const auto *d = qobject_cast<QDoubleSpinBox *>(box)) {
        m_minimum = d->minimum();
        m_maximum = d->maximum();
    }
    m_specialText = box->specialValueText();
    m_toolTip = box->toolTip();
    // Tells a palette set on the box itself from an inherited one. An inherited palette must not
    // be written back as the box's own, or the box would stop following its parent.
    m_ownPalette = box->testAttribute(Qt::WA_SetPalette);
    m_palette = box->palette();

    QString tip;
    if (!look.beyond) {
        tip = QCoreApplication::translate(kContext, "Not set: the memory holds no number here (%1).\n"
                                                    "OK keeps it unless you enter a value.")
                  .arg(look.stored);
    } else if (look.kind == Kind::Precise && !look.typed.isEmpty()) {
        tip = QCoreApplication::translate(kContext, "The field holds %1, the nearest number it can hold to %2.\n"
                                                    "OK stores %1.")
                  .arg(look.stored, look.typed);
    } else if (look.kind == Kind::Precise) {
        tip = QCoreApplication::translate(kContext, "Stored value %1 has more digits than this box shows.\n"
                                                    "OK keeps it unless you change it.")
                  .arg(look.stored);
    } else if (look.kind == Kind::StandIn || !m_minimum.isValid()) {
        // A date-time box has no recorded limits, so it also gets the text that names no range.
        tip = QCoreApplication::translate(kContext, "Stored value %1 lies outside what this box can show.\n"
                                                    "OK keeps it unless you change it; a changed value stays "
                                                    "within the box's range.")
                  .arg(look.stored);
    } else {
        tip = QCoreApplication::translate(kContext, "Stored value %1 lies outside this box's usual range (%2).\n"
                                                    "OK keeps it unless you change it; a changed value stays "
                                                    "within that range.")
                  .arg(look.stored, rangeText(box, m_minimum, m_maximum));
    }
    box->setToolTip(tip);
    m_marked = look.beyond;
    if (look.beyond) {
        // The box and its text field (which a style sheet may keep from inheriting it).
        m_line = box->findChild<QLineEdit *>();
        if (m_line) {
            m_lineOwnPalette = m_line->testAttribute(Qt::WA_SetPalette);
            m_linePalette = m_line->palette();
        }
        for (QWidget *w : {static_cast<QWidget *>(box), static_cast<QWidget *>(m_line)}) {
            if (!w)
                continue;
            QPalette p = w->palette();
            // Text is set to black along with the background, so that it stays readable on amber
            // under a dark palette. Disabled colours are left as they are.
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
                p.setColor(g, QPalette::Base, kMarkColour);
                p.setColor(g, QPalette::Text, Qt::black);
            }
            w->setPalette(p);
        }
    }
}

// Stretches the range just far enough. In an integer box of 0 to 100, a stored 250.7 gives the
// range 0 to 250 and the value 250, while the mark still remembers 0 to 100.
RangeMark *RangeMark::widen(QAbstractSpinBox *box, double value, const QString &stored)
{
    // Restores the box first; otherwise the new mark would record the stretched range of the old
    // one as the box's own.
    drop(box);
    Look look;
    look.kind = Kind::Widened;
    look.value = value;
    look.stored = stored;
    auto *mark = new RangeMark(box, look);
    if (auto *s = qobject_cast<QSpinBox *>(box)) {
        constexpr double low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
        // Clamped before the cast, because converting a double beyond the int range is undefined:
        // 3000000000 becomes 2147483647.
        const int v = int(std::clamp(std::trunc(value), low, high));
        s->setRange(std::min(s->minimum(), v), std::max(s->maximum(), v));
        s->setValue(v);
    } else if (auto *d = qobject_cast<QDoubleSpinBox *>(box)) {
        d->setRange(std::min(d->minimum(), value), std::max(d->maximum(), value));
        d->setValue(value);
    }
    mark->watch();
    return mark;
}

// Relies on Qt showing the special text whenever a box stands at its minimum.
RangeMark *RangeMark::standIn(QAbstractSpinBox *box, const QString &text, const QString &stored, bool beyond,
                              double value)
{
    drop(box);
    Look look;
    look.kind = Kind::StandIn;
    look.value = value;
    look.text = text;
    look.stored = stored;
    look.beyond = beyond;
    auto *mark = new RangeMark(box, look);
    if (auto *s = qobject_cast<QSpinBox *>(box)) {
        // The minimum moves down by one so that the text does not hide a real value: 0 to 100
        // becomes -1 to 100, and -1 shows the text. At the lowest int there is no room below, and
        // the minimum itself carries the text.
        if (s->minimum() > std::numeric_limits<int>::min())
            s->setMinimum(s->minimum() - 1);
        s->setSpecialValueText(text);
        s->setValue(s->minimum());
    } else if (auto *d = qobject_cast<QDoubleSpinBox *>(box)) {
        // One unit of the last decimal shown, such as 0.01 with two decimals, is the smallest step
        // that stays apart from the real minimum after the box rounds.
        d->setMinimum(d->minimum() - std::pow(10.0, -d->decimals()));
        d->setSpecialValueText(text);
        d->setValue(d->minimum());
    } else if (auto *t = qobject_cast<QDateTimeEdit *>(box)) {
        t->setSpecialValueText(text);
        t->setDateTime(t->minimumDateTime());
    }
    mark->watch();
    return mark;
}

// Leaves the box's value alone: the caller must have set it already, since watch() takes whatever
// the box shows as the marked value.
RangeMark *RangeMark::precise(QAbstractSpinBox *box, double value, const QString &stored, const QString &typed)
{
    drop(box);
    Look look;
    look.kind = Kind::Precise;
    look.value = value;
    look.stored = stored;
    look.typed = typed;
    auto *mark = new RangeMark(box, look);
    mark->watch();
    return mark;
}

// Pass a copy of the look, not the reference that look() of the box's present mark returns: that
// mark is deleted before the look is fully read.
RangeMark *RangeMark::apply(QAbstractSpinBox *box, const Look &look)
{
    switch (look.kind) {
    case Kind::Widened: return widen(box, look.value, look.stored);
    case Kind::StandIn: return standIn(box, look.text, look.stored, look.beyond, look.value);
    case Kind::Precise: {
        // Dropped before the value is set, so that the value meets the box's own range and special
        // text and does not set off the old mark's handler.
        drop(box);
        if (auto *s = qobject_cast<QSpinBox *>(box))
            s->setValue(int(std::trunc(look.value)));
        else if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
            d->setValue(look.value);
        return precise(box, look.value, look.stored, look.typed);
    }
    }
    return nullptr;
}

namespace {
QVariant valueOf(const QAbstractSpinBox *box)
{
    if (const auto *s = qobject_cast<const QSpinBox *>(box))
        return s->value();
    if (const auto *d = qobject_cast<const QDoubleSpinBox *>(box))
        return d->value();
    if (const auto *t = qobject_cast<const QDateTimeEdit *>(box))
        return t->dateTime();
    return {};
}
} // namespace

void RangeMark::watch()
{
    // A value set by the program (on the user's request) ends the mark: the box's own range
    // applies. The same value signalled again (Enter in the box) is no new value.
    QAbstractSpinBox *box = m_box;
    // Read after the box has been filled, and possibly rounded or clamped, so it is the shown
    // value and not the stored one that later signals are compared with.
    m_value = valueOf(box);
    const auto changed = [this] { endByChange(); };
    if (auto *s = qobject_cast<QSpinBox *>(box))
        m_connections << connect(s, &QSpinBox::valueChanged, this, changed);
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
        m_connections << connect(d, &QDoubleSpinBox::valueChanged, this, changed);
    else if (auto *t = qobject_cast<QDateTimeEdit *>(box))
        m_connections << connect(t, &QDateTimeEdit::dateTimeChanged, this, changed);
}

RangeMark *RangeMark::of(const QWidget *box)
{
    if (!box)
        return nullptr;
    const QList<RangeMark *> marks = box->findChildren<RangeMark *>(Qt::FindDirectChildrenOnly);
    // A mark that has ended may still be a child of the box while end() restores it, so only an
    // active one counts.
    for (RangeMark *m : marks)
        if (m->m_active)
            return m;
    return nullptr;
}

void RangeMark::drop(QAbstractSpinBox *box)
{
    if (RangeMark *m = of(box)) {
        // Deleting alone would leave the box stretched and coloured, because the restoring is done
        // in end() and not in a destructor.
        m->end();
        delete m;
    }
}

void RangeMark::end()
{
    if (!m_active)
        return;
    // Cleared before the box is touched: handlers that run during the restoring then find no mark
    // through of(), and a second call returns at once.
    m_active = false;
    // Disconnected before the range is restored, since setRange() may clamp the value and signal a
    // change, which would lead back into endByChange().
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    QAbstractSpinBox *box = m_box;
    if (!box)
        return;
    box->setToolTip(m_toolTip);
    if (m_marked) {
        // An empty palette clears the box's own setting and lets it inherit again.
        box->setPalette(m_ownPalette ? m_palette : QPalette());
        if (m_line)
            m_line->setPalette(m_lineOwnPalette ? m_linePalette : QPalette());
    }
    // The special text first: a box at the one step below its range shows its number, and then its
    // minimum, never the text again.
    box->setSpecialValueText(m_specialText);
    if (auto *s = qobject_cast<QSpinBox *>(box))
        s->setRange(m_minimum.toInt(), m_maximum.toInt());
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
        d->setRange(m_minimum.toDouble(), m_maximum.toDouble());
}

// With a box widened to 250 over 0 to 100, a new value of 50 ends the mark and stays, while 200
// ends it and is then clamped to 100.
void RangeMark::endByChange()
{
    if (m_box && valueOf(m_box) == m_value)
        return;
    end();
    // Its own handler is on the stack: deleted once it is done, no longer the box's.
    setParent(nullptr);
    deleteLater();
}
