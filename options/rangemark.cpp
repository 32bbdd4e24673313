#include "options/rangemark.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const char *const kContext = "RangeMark";

// A light amber behind the text of a box that holds a value outside its usual range.
const QColor kMarkColour(0xFF, 0xE4, 0x9C);

// Keys that change the text of a box (rather than stepping it or moving in it).
bool editsText(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut))
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// Whether a mouse press lands on a box's up or down arrow.
bool onArrow(const QAbstractSpinBox *box, const QPoint &at)
{
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame
                       | QStyle::SC_SpinBoxEditField;
    option.buttonSymbols = box->buttonSymbols();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = box->hasFrame();
    const QStyle::SubControl hit = box->style()->hitTestComplexControl(QStyle::CC_SpinBox, &option, at, box);
    return hit == QStyle::SC_SpinBoxUp || hit == QStyle::SC_SpinBoxDown;
}

bool stepsByKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: return true;
    default: return false;
    }
}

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

RangeMark::RangeMark(QAbstractSpinBox *box, const QString &stored, bool standIn, bool beyond)
    : QObject(box), m_box(box), m_stored(stored), m_standIn(standIn)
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
    m_ownPalette = box->testAttribute(Qt::WA_SetPalette);
    m_palette = box->palette();

    QString tip;
    if (!beyond) {
        tip = QCoreApplication::translate(kContext, "Not set: the memory holds no number here (%1).\n"
                                                    "OK keeps it unless you enter a value.")
                  .arg(stored);
    } else if (standIn || !m_minimum.isValid()) {
        tip = QCoreApplication::translate(kContext, "Stored value %1 lies outside what this box can show.\n"
                                                    "OK keeps it unless you change it; a changed value stays "
                                                    "within the box's range.")
                  .arg(stored);
    } else {
        tip = QCoreApplication::translate(kContext, "Stored value %1 lies outside this box's usual range (%2).\n"
                                                    "OK keeps it unless you change it; a changed value stays "
                                                    "within that range.")
                  .arg(stored, rangeText(box, m_minimum, m_maximum));
    }
    box->setToolTip(tip);
    m_marked = beyond;
    if (beyond) {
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
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
                p.setColor(g, QPalette::Base, kMarkColour);
                p.setColor(g, QPalette::Text, Qt::black);
            }
            w->setPalette(p);
        }
    }
}

RangeMark *RangeMark::widen(QAbstractSpinBox *box, double value, const QString &stored)
{
    drop(box);
    auto *mark = new RangeMark(box, stored, false, true);
    if (auto *s = qobject_cast<QSpinBox *>(box)) {
        constexpr double low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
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

RangeMark *RangeMark::standIn(QAbstractSpinBox *box, const QString &text, const QString &stored, bool beyond)
{
    drop(box);
    auto *mark = new RangeMark(box, stored, true, beyond);
    if (auto *s = qobject_cast<QSpinBox *>(box)) {
        if (s->minimum() > std::numeric_limits<int>::min())
            s->setMinimum(s->minimum() - 1);
        s->setSpecialValueText(text);
        s->setValue(s->minimum());
    } else if (auto *d = qobject_cast<QDoubleSpinBox *>(box)) {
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

void RangeMark::watch()
{
    QAbstractSpinBox *box = m_box;
    box->installEventFilter(this);
    const auto edited = [this] { endByEdit(); };
    if (auto *s = qobject_cast<QSpinBox *>(box))
        m_connections << connect(s, &QSpinBox::valueChanged, this, edited);
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
        m_connections << connect(d, &QDoubleSpinBox::valueChanged, this, edited);
    else if (auto *t = qobject_cast<QDateTimeEdit *>(box))
        m_connections << connect(t, &QDateTimeEdit::dateTimeChanged, this, edited);
    // A date or time box is typed whole (see DateTimeTyping), which ends the mark when what was
    // typed is taken and keeps it when it is refused; its text while typing is no edit yet.
    if (!qobject_cast<QDateTimeEdit *>(box))
        if (auto *line = box->findChild<QLineEdit *>())
            m_connections << connect(line, &QLineEdit::textEdited, this, edited);
}

RangeMark *RangeMark::of(const QWidget *box)
{
    if (!box)
        return nullptr;
    const QList<RangeMark *> marks = box->findChildren<RangeMark *>(Qt::FindDirectChildrenOnly);
    for (RangeMark *m : marks)
        if (m->m_active)
            return m;
    return nullptr;
}

void RangeMark::drop(QAbstractSpinBox *box)
{
    if (RangeMark *m = of(box)) {
        m->end(false);
        delete m;
    }
}

void RangeMark::leave(QWidget *box)
{
    if (RangeMark *m = of(box)) {
        m->end(true);
        delete m;
    }
}

void RangeMark::end(bool edited)
{
    if (!m_active)
        return;
    m_active = false;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    QAbstractSpinBox *box = m_box;
    if (box) {
        box->removeEventFilter(this);
        box->setToolTip(m_toolTip);
        if (m_marked) {
            box->setPalette(m_ownPalette ? m_palette : QPalette());
            if (m_line)
                m_line->setPalette(m_lineOwnPalette ? m_linePalette : QPalette());
        }
        // The special text first: a box at the one step below its range shows its number, and
        // then its minimum, never the text again.
        box->setSpecialValueText(m_specialText);
        if (auto *s = qobject_cast<QSpinBox *>(box))
            s->setRange(m_minimum.toInt(), m_maximum.toInt());
        else if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
            d->setRange(m_minimum.toDouble(), m_maximum.toDouble());
    }
    if (edited && box)
        emit left(box);
}

void RangeMark::endByEdit()
{
    end(true);
    // Its own handlers are on the stack: deleted once they are done, no longer the box's.
    setParent(nullptr);
    deleteLater();
}

bool RangeMark::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_active || watched != m_box || m_box->isReadOnly() || !m_box->isEnabled())
        return false;
    QAbstractSpinBox *box = m_box;
    const bool number = qobject_cast<QSpinBox *>(box) || qobject_cast<QDoubleSpinBox *>(box);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (editsText(key) && number) {
            // A new value from the first key on: the box's own range, its whole text replaced.
            endByEdit();
            box->selectAll();
            return false;
        }
        if (number && stepsByKey(key)) {
            firstStep();
            return true;
        }
        return false;
    }
    case QEvent::Wheel:
        if (number) {
            firstStep();
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (number && onArrow(box, static_cast<QMouseEvent *>(event)->position().toPoint())) {
            firstStep();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void RangeMark::firstStep()
{
    // A first step takes the box into its own range: a value beyond it to its nearest end, a box
    // that showed no number to 0 (or the end of its range nearest to 0).
    QAbstractSpinBox *box = m_box;
    const bool none = m_standIn;
    endByEdit();
    if (!none)
        return;
    if (auto *s = qobject_cast<QSpinBox *>(box))
        s->setValue(std::clamp(0, s->minimum(), s->maximum()));
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
        d->setValue(std::clamp(0.0, d->minimum(), d->maximum()));
    box->selectAll();
}
