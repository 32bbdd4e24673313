#pragma once

// A value read from the device (or the settings) that an editing box cannot show within its own
// range: the box is widened to hold it, or shows a text in its place ("not set" for erased
// memory, a date or duration the box has no place for), and is marked, its tool tip naming what is
// stored. The mark lasts until the box is edited (typed into, stepped, pasted, or set by the
// program on the user's request): then the box takes back its own range and texts, the value it
// shows is held within that range, and the edit counts as a change of the field whatever the box
// then shows. A first key typed into a marked number box replaces its whole text; a first step
// brings a number box into its range (a value beyond it to the nearest end, "not set" to 0). A
// date or time box typed into keeps its mark until what was typed is taken (a refusal keeps it).

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QVariant>

class QAbstractSpinBox;
class QEvent;
class QLineEdit;
class QWidget;

class RangeMark : public QObject
{
    Q_OBJECT

public:
    // The text of a box over erased memory.
    static QString notSetText();

    // Widens a QSpinBox or QDoubleSpinBox to hold `value`, beyond its own range, and shows it.
    static RangeMark *widen(QAbstractSpinBox *box, double value, const QString &stored);
    // Shows `text` in place of a value the box cannot hold. A number box gets one step below its
    // minimum to stand for it; a date or time box stands at its minimum. `beyond`: the stored value
    // is a value outside the box's range (marked), not an absent one (erased memory).
    static RangeMark *standIn(QAbstractSpinBox *box, const QString &text, const QString &stored, bool beyond);
    // Gives a box back its own range, texts and look without counting as an edit (before the box
    // is filled again).
    static void drop(QAbstractSpinBox *box);
    // Ends the mark as an edit would (the box's own range applies from here).
    static void leave(QWidget *box);
    // The active mark of a box, if any.
    static RangeMark *of(const QWidget *box);

    bool showsStandIn() const { return m_standIn; }
    QString stored() const { return m_stored; }

signals:
    // The box was edited: its own range applies again.
    void left(QWidget *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RangeMark(QAbstractSpinBox *box, const QString &stored, bool standIn, bool beyond);
    void watch();
    // Ends the mark; `edited`: as an edit (left() is emitted).
    void end(bool edited);
    // A step out of the mark (a key, the wheel, an arrow clicked).
    void firstStep();
    // Ends the mark as an edit from the mark's own handlers.
    void endByEdit();

    QPointer<QAbstractSpinBox> m_box;
    QVariant m_minimum;
    QVariant m_maximum;
    QString m_specialText;
    QString m_toolTip;
    QPalette m_palette;
    bool m_ownPalette = false;
    bool m_marked = false; // the look changed
    QPointer<QLineEdit> m_line;
    QPalette m_linePalette;
    bool m_lineOwnPalette = false;
    QString m_stored;
    bool m_standIn = false;
    bool m_active = true;
    QList<QMetaObject::Connection> m_connections;
};
