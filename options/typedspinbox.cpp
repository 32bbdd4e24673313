/*
 * Spin boxes for whole and decimal numbers that leave typing, stepping and refusals to a
 * NumberTyping object, and the commit of all typed boxes in a dialog. While typing is active, Qt's
 * own validation and correction are held back and the text is judged only when commit() runs, on
 * leaving the box or through commitAll. Events that are not user input are wrapped in KeptText, so
 * that Qt's rewriting of the value does not lose the text. The two classes follow the same paths
 * and differ mainly in how a value becomes text, so a change to one usually belongs in the other.
 */
#include "options/typedspinbox.h"

#include "options/numbertyping.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <cmath>
#include <limits>

namespace {

// `hint` widened so that the box shows `text` whole, with the room the box leaves around its
// text (the same a box gives the texts of its range), at any device pixel ratio.
QSize fitText(const QAbstractSpinBox *box, QSize hint, const QString &text, const QStyleOptionSpinBox &option,
              int height)
{
    // Fractional metrics are rounded up only once, at the end: an advance of 40.3 gives 41, plus 2
    // makes 43. Rounding down could cut off the last character.
    const QFontMetricsF metrics(box->font());
    // A space and the cursor's room, as the box's own hint has them.
    const int width = int(std::ceil(metrics.horizontalAdvance(text + QLatin1Char(' ')))) + 2;
    // The style adds the frame and the buttons to the bare text size.
    const QSize needed = box->style()->sizeFromContents(QStyle::CT_SpinBox, &option, QSize(width, height), box);
    // Only the width can grow; the height stays that of Qt's hint.
    return QSize(std::max(hint.width(), needed.width()), hint.height());
}

} // namespace

// ---- whole numbers

TypedSpinBox::TypedSpinBox(QWidget *parent)
    : QSpinBox(parent),
      m_typing(std::make_unique<NumberTyping>(this, lineEdit(), [this](double v) { return textFromValue(int(v)); }))
{
    // Runs on every change of the value. The size hints depend on the text shown, so the layout
    // has to be told to ask for them again.
    connect(this, &QSpinBox::valueChanged, this, [this] {
        m_typing->changedElsewhere();
        updateGeometry();
    });
}

// Defined here, where NumberTyping is a complete type, as the unique_ptr needs to delete it.
TypedSpinBox::~TypedSpinBox() = default;

void TypedSpinBox::setResolution(double step)
{
    m_typing->setResolution(step);
}

double TypedSpinBox::number() const
{
    return m_typing->number();
}

void TypedSpinBox::setHexadecimal()
{
    m_typing->setForm(numbertyping::Form::Hexadecimal);
}

// A missing m_typing counts as not typing, so validate() and fixup() then behave as in a plain
// QSpinBox.
bool TypedSpinBox::typing() const
{
    return m_typing && m_typing->active();
}

bool TypedSpinBox::commitTyping()
{
    return m_typing->commit();
}

// Taking is not a mere query: use refusal() to read the reason without consuming it.
bool TypedSpinBox::takeRefusal()
{
    return m_typing->refusal().take();
}

void TypedSpinBox::tellRefusalIfShown()
{
    m_typing->refusal().tellIfShown();
}

QString TypedSpinBox::refusal() const
{
    return m_typing->refusal().text();
}

void TypedSpinBox::forgetSteps()
{
    m_typing->forgetSteps();
}

// Replaces Qt's stepping altogether, and stepEnabled() asks the same object, so the buttons' state
// agrees with what a step would do.
void TypedSpinBox::stepBy(int steps)
{
    m_typing->stepBy(steps);
}

QAbstractSpinBox::StepEnabled TypedSpinBox::stepEnabled() const
{
    return m_typing->stepEnabled();
}

// Qt's hint is made for the texts of the range; a value shown from beyond it can be longer, so the
// current text is measured too.
QSize TypedSpinBox::sizeHint() const
{
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return fitText(this, QSpinBox::sizeHint(), text(), option, lineEdit()->sizeHint().height());
}

QSize TypedSpinBox::minimumSizeHint() const
{
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return fitText(this, QSpinBox::minimumSizeHint(), text(), option, lineEdit()->minimumSizeHint().height());
}

// Keys that NumberTyping does not handle go on to Qt.
void TypedSpinBox::keyPressEvent(QKeyEvent *event)
{
    if (!m_typing->keyPress(event))
        QSpinBox::keyPressEvent(event);
}

void TypedSpinBox::focusInEvent(QFocusEvent *event)
{
    // The base handler is bypassed, because it may select the whole text on entering by Tab. The
    // line edit still needs the event for its cursor, hence the direct send.
    if (m_typing->active()) {
        // Back from a menu or another window: the text as it was typed.
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusInEvent(event);
        return;
    }
    QSpinBox::focusInEvent(event);
}

void TypedSpinBox::focusOutEvent(QFocusEvent *event)
{
    // The base handler would interpret the text, write the value again and emit editingFinished,
    // ending an entry that is only interrupted.
    if (m_typing->active() && !NumberTyping::endsTyping(event)) {
        // A menu or another window: the typing goes on when the focus comes back.
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusOutEvent(event);
        return;
    }
    // Lives until the function returns, so the reason for leaving is known during both the commit
    // and the base handler.
    const BoxRefusal::Leaving leaving(event->reason());
    // Before the base handler, which writes the box's text from its value: the typed number must
    // have been taken by then.
    m_typing->commit();
    QSpinBox::focusOutEvent(event);
}

void TypedSpinBox::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu runs inside the base call and may paste or cut, so typing must have begun before it
    // opens. If the text is the same afterwards, the typing is ended again.
    m_typing->beginQuietly();
    QSpinBox::contextMenuEvent(event);
    m_typing->endIfUnchanged();
}

bool TypedSpinBox::event(QEvent *event)
{
    // Composed input does not arrive as key presses, so typing is begun here.
    if (event->type() == QEvent::InputMethod)
        m_typing->beginQuietly();
    // Input is meant to change the text, so it is not undone. Deletion takes this way too, since
    // `kept` would otherwise reach for the box after it is gone.
    if (TypedBox::isInput(event))
        return QSpinBox::event(event);
    const KeptText kept(lineEdit(), typing(), event);
    const bool done = QSpinBox::event(event);
    // typing() is asked again: if the event itself ended the typing, as a focus change can, the
    // newly written value stands.
    kept.putBack(typing());
    return done;
}

QValidator::State TypedSpinBox::validate(QString &input, int &pos) const
{
    // Intermediate lets any keystroke through, also text that is out of range or not yet a number;
    // the decision falls at commit.
    if (typing())
        return QValidator::Intermediate;
    return QSpinBox::validate(input, pos);
}

void TypedSpinBox::fixup(QString &input) const
{
    // The typed text is left alone, so that a wrong entry can be refused with its reason instead
    // of being silently corrected.
    if (!typing())
        QSpinBox::fixup(input);
}

// ---- decimal numbers

TypedDoubleSpinBox::TypedDoubleSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent),
      m_typing(std::make_unique<NumberTyping>(this, lineEdit(), [this](double v) { return textFromValue(v); }))
{
    // The same pairing as in the whole-number box: NumberTyping learns of the change, and the
    // layout asks for the size again.
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
        m_typing->changedElsewhere();
        updateGeometry();
    });
}

TypedDoubleSpinBox::~TypedDoubleSpinBox() = default;

void TypedDoubleSpinBox::setResolution(double step)
{
    m_typing->setResolution(step);
}

double TypedDoubleSpinBox::number() const
{
    return m_typing->number();
}

bool TypedDoubleSpinBox::commitTyping()
{
    return m_typing->commit();
}

bool TypedDoubleSpinBox::takeRefusal()
{
    return m_typing->refusal().take();
}

void TypedDoubleSpinBox::tellRefusalIfShown()
{
    m_typing->refusal().tellIfShown();
}

QString TypedDoubleSpinBox::refusal() const
{
    return m_typing->refusal().text();
}

void TypedDoubleSpinBox::forgetSteps()
{
    m_typing->forgetSteps();
}

void TypedDoubleSpinBox::stepBy(int steps)
{
    m_typing->stepBy(steps);
}

QAbstractSpinBox::StepEnabled TypedDoubleSpinBox::stepEnabled() const
{
    return m_typing->stepEnabled();
}

// Measured with the text now shown, whose number of decimals can vary from value to value.
QSize TypedDoubleSpinBox::sizeHint() const
{
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return fitText(this, QDoubleSpinBox::sizeHint(), text(), option, lineEdit()->sizeHint().height());
}

QSize TypedDoubleSpinBox::minimumSizeHint() const
{
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return fitText(this, QDoubleSpinBox::minimumSizeHint(), text(), option, lineEdit()->minimumSizeHint().height());
}

void TypedDoubleSpinBox::keyPressEvent(QKeyEvent *event)
{
    if (!m_typing->keyPress(event))
        QDoubleSpinBox::keyPressEvent(event);
}

void TypedDoubleSpinBox::focusInEvent(QFocusEvent *event)
{
    // Returning to unfinished typing: the line edit gets its cursor back, and the base handler's
    // selection of the text is avoided.
    if (m_typing->active()) {
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusInEvent(event);
        return;
    }
    QDoubleSpinBox::focusInEvent(event);
}

void TypedDoubleSpinBox::focusOutEvent(QFocusEvent *event)
{
    if (m_typing->active() && !NumberTyping::endsTyping(event)) {
        // A menu or another window: the typing goes on when the focus comes back.
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusOutEvent(event);
        return;
    }
    // Made before the commit and kept to the end of the function, so that it spans the base
    // handler too.
    const BoxRefusal::Leaving leaving(event->reason());
    m_typing->commit();
    QDoubleSpinBox::focusOutEvent(event);
}

void TypedDoubleSpinBox::contextMenuEvent(QContextMenuEvent *event)
{
    m_typing->beginQuietly();
    QDoubleSpinBox::contextMenuEvent(event);
    m_typing->endIfUnchanged();
}

bool TypedDoubleSpinBox::event(QEvent *event)
{
    if (event->type() == QEvent::InputMethod)
        m_typing->beginQuietly();
    if (TypedBox::isInput(event))
        return QDoubleSpinBox::event(event);
    // The text is copied before Qt handles the event, and the state of typing is read afresh after
    // it.
    const KeptText kept(lineEdit(), m_typing->active(), event);
    const bool done = QDoubleSpinBox::event(event);
    kept.putBack(m_typing->active());
    return done;
}

QValidator::State TypedDoubleSpinBox::validate(QString &input, int &pos) const
{
    if (m_typing && m_typing->active())
        return QValidator::Intermediate;
    return QDoubleSpinBox::validate(input, pos);
}

void TypedDoubleSpinBox::fixup(QString &input) const
{
    if (!(m_typing && m_typing->active()))
        QDoubleSpinBox::fixup(input);
}

QString TypedDoubleSpinBox::textFromValue(double value) const
{
    // The limit keeps the narrowing to float within range. NaN fails the comparison and falls
    // through to Qt's own text, as does infinity.
    if (m_typing && m_typing->holdsFloat() && std::abs(value) <= double(std::numeric_limits<float>::max())) {
        const float held = float(value);
        const int digits = numbertyping::shortestFloat(held).decimals;
        // A float needing more decimals than the box allows is left to Qt, which rounds it to
        // decimals(). Otherwise only the needed digits are shown: with six decimals allowed, 0.1
        // reads "0.1" and not "0.100000".
        if (digits <= decimals()) {
            QLocale l = locale();
            // Works on a copy of the locale, so leaving out the group separators does not alter
            // the box's own.
            if (!isGroupSeparatorShown())
                l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
            return l.toString(double(held), 'f', digits);
        }
    }
    return QDoubleSpinBox::textFromValue(value);
}

// ---- every typed box of a dialog

bool TypedBox::commitAll(QWidget *dialog)
{
    // The search goes through all levels, hidden tab pages included, and covers date and time
    // boxes, which also derive from QAbstractSpinBox.
    const QList<QAbstractSpinBox *> boxes = dialog->findChildren<QAbstractSpinBox *>();
    // Every box is committed before any refusal is looked at, so one refused box does not keep the
    // others from taking their values. The results are ignored here because the second loop asks
    // for refusals. Spin boxes that are not TypedBox give null and are skipped.
    for (QAbstractSpinBox *box : boxes)
        if (TypedBox *typed = of(box))
            typed->commitTyping();
    // Stops at the first untold refusal, so those of later boxes stay untold and can come up at
    // the next call.
    for (QAbstractSpinBox *box : boxes)
        if (TypedBox *typed = of(box); typed && typed->takeRefusal())
            return false;
    return true;
}
