#pragma once

// The look of a box that holds a value read from the device (or the settings) that it cannot show
// as one of its own: a value beyond its range (the box widened to hold it), a value with more
// digits than it shows (a precise mark: the box shows it rounded), or a text in place of a value
// ("not set" for erased memory, a number too wide for the box, a date or duration it has no place
// for). A mark is amber (but "not set") and its tool tip names what is stored. It knows the box's
// own range, which typing and stepping judge by.
//
// A mark is a look, not a behaviour: the typed boxes (TypedSpinBox, the date and time boxes) decide
// when a mark ends and put a mark back where stepping returns to it. A mark also ends when the
// program sets the box to another value (a value found on the user's request), and the box then
// takes back its own range. A mark installs no event filter: it reaches its box only through its
// own connection to the box's value, which goes with the box.

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cmath>
#include <limits>

class QAbstractSpinBox;
class QLineEdit;
class QWidget;

class RangeMark : public QObject
{
    Q_OBJECT

public:
    enum class Kind : quint8 { Widened, StandIn, Precise };
    // What a mark shows, enough to show it again.
    struct Look
    {
        Kind kind = Kind::Widened;
        // The number the mark stands for: the value beyond the range, the one with more digits, a
        // number too wide for the box, a date's Julian day or a duration's seconds; NaN for "not set".
        double value = std::numeric_limits<double>::quiet_NaN();
        QString text;   // a stand-in's text
        QString stored; // the stored value as the tool tip names it
        bool beyond = true; // false for "not set"
        // Precise: the number typed that the field holds only as `value` (a float nearest to it).
        QString typed;
        bool operator==(const Look &o) const
        {
            return kind == o.kind && text == o.text && stored == o.stored && beyond == o.beyond && typed == o.typed
                && (value == o.value || (std::isnan(value) && std::isnan(o.value)));
        }
    };

    // The text of a box over erased memory.
    static QString notSetText();

    // Widens a QSpinBox or QDoubleSpinBox to hold `value`, beyond its own range, and shows it.
    static RangeMark *widen(QAbstractSpinBox *box, double value, const QString &stored);
    // Shows `text` in place of a value the box cannot hold. A number box gets one step below its
    // minimum to stand for it; a date or time box stands at its minimum. `beyond`: the stored value
    // is a value outside the box's range (marked, `value` the number it is), not an absent one
    // (erased memory).
    static RangeMark *standIn(QAbstractSpinBox *box, const QString &text, const QString &stored, bool beyond,
                              double value = std::numeric_limits<double>::quiet_NaN());
    // Marks a QDoubleSpinBox or QSpinBox that shows `value` rounded to what it shows. With `typed`:
    // the box holds `value` for the number typed, which its field cannot hold as it is.
    static RangeMark *precise(QAbstractSpinBox *box, double value, const QString &stored, const QString &typed = {});
    // Shows a look again.
    static RangeMark *apply(QAbstractSpinBox *box, const Look &look);
    // Gives a box back its own range, texts and look (before the box is filled again, or when an
    // edit ends the mark).
    static void drop(QAbstractSpinBox *box);
    // The active mark of a box, if any.
    static RangeMark *of(const QWidget *box);

    const Look &look() const { return m_look; }
    bool showsStandIn() const { return m_look.kind == Kind::StandIn; }
    bool notSet() const { return m_look.kind == Kind::StandIn && !m_look.beyond; }
    QString stored() const { return m_look.stored; }
    // The box's own range (a number box; invalid for a date or time box).
    QVariant ownMinimum() const { return m_minimum; }
    QVariant ownMaximum() const { return m_maximum; }

private:
    RangeMark(QAbstractSpinBox *box, const Look &look);
    void watch();
    void end();
    // Ends the mark from its own handler: deleted once that is done.
    void endByChange();

    QPointer<QAbstractSpinBox> m_box;
    Look m_look;
    QVariant m_value; // the box's value while it shows the mark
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
    bool m_active = true;
    QList<QMetaObject::Connection> m_connections;
};
