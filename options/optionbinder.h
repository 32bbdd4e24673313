#pragma once

// Binds the widgets of an option dialog to fields of the parameter image: one table row per
// widget (or per matrix or vector of widgets), naming the widget by its object name and the field
// by its name in the parameter field table, so no offset or width is typed twice.
//
// configure() gives every bound widget its decimals, range and step (never beyond what the field
// holds), read() fills the widgets from an image, write() stores them back.
//
// Only what the user changed is stored from a widget. When the dialog has filled its widgets
// (read(), then settle() after whatever the dialog itself shows), the binder takes what each one
// shows as what the user did not touch. On write() a widget that still shows that gives back the
// bytes read, to the last bit, whether or not it is visible, enabled or on a removed page, whatever
// item a load rule showed for the value, and whatever its box can show: a value beyond a spin box's
// range is shown as it is in a box widened to hold it, a value finer than the box shows is shown
// rounded, both marked (see RangeMark), and kept; erased memory (a NaN, or a number no box could
// hold) is shown as not set. A widget the user changed (and did not change back) stores what it
// shows (a typed box, see TypedSpinBox, the finer number typed into it where the field holds it);
// a box whose mark ended counts as changed whatever it then shows, one that shows its read mark
// again (a step back) as unchanged. An item the user picks in a list
// counts as changed even where it is the item shown at first: a code a load rule showed as that
// item (a 0 standing for the default rate, say) is then stored as the item's own code, as the
// user chose it.
//
// Fields a dialog stores by rules of its own (several widgets to one field, codes with a rule
// of their own) join the same scheme through addRule().

#include "params/paramfields.h"
#include "params/tprmdata.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QAbstractSpinBox;

#include <functional>
#include <limits>

struct OptionBinding
{
    enum Kind : quint8 {
        Integer, // QSpinBox: the stored value
        Decimal, // QDoubleSpinBox: a float field, or a fixed-point field times `scale`
        Combo,   // QComboBox: current index = stored value; a value without an item is shown as an
                 // extra item naming it, which stores that value back
        Check,   // QCheckBox: checked when the stored value is not 0; stores 0, or a value that is
                 // not 0 (the stored one, else 1)
        Radio    // QRadioButton standing for the stored value `value`; one row per button. With no
                 // button checked (a stored value without one) OK keeps the stored value
    };
    enum Flag : quint8 {
        NoFlags = 0,
        // Every element of the field: widgets <widget>_<i> for a vector, <widget>_<r><c> for a
        // matrix (rows of the field table), instead of the one element `index`.
        Elements = 0x01,
        // A 32-bit unsigned field read and written as a signed one (2^31 and more read negative).
        AsSigned32 = 0x02,
        // Radio: this button is also checked for a stored value no button stands for, and while it
        // stays checked OK keeps that value (otherwise no button is checked for it).
        CheckedForOthers = 0x08,
        // Check: checked when the stored value is 0; stores 0 when checked, a value that is not 0
        // otherwise.
        Inverted = 0x20
    };

    const char *widget;     // object name (the stem with Elements)
    const char *field;      // device or program-part field name
    Kind kind = Integer;
    double scale = 1.0;     // Decimal on an integer field: the value of one count (0.1, 0.01, ...)
    int decimals = 0;       // Decimal only
    double step = 1.0;      // spin boxes
    double minimum = 0.0;   // spin boxes: the form's range (narrowed to the field's)
    double maximum = 99.0;
    int value = 0;          // Radio: the stored value the button stands for
    int index = 0;          // element of the field without Elements
    quint8 flags = NoFlags;

    // Rows of each kind; flags as above.
    static constexpr OptionBinding integer(const char *widget, const char *field, double minimum, double maximum,
                                           double step = 1, quint8 flags = NoFlags)
    {
        return {widget, field, Integer, 1.0, 0, step, minimum, maximum, 0, 0, flags};
    }
    // A float field.
    static constexpr OptionBinding decimal(const char *widget, const char *field, int decimals, double minimum,
                                           double maximum, double step = 1, quint8 flags = NoFlags)
    {
        return {widget, field, Decimal, 1.0, decimals, step, minimum, maximum, 0, 0, flags};
    }
    // An integer field holding counts of `scale` (0.1, 0.01, ...), shown as count x scale.
    static constexpr OptionBinding fixedPoint(const char *widget, const char *field, double scale, int decimals,
                                              double minimum, double maximum, double step = 1)
    {
        return {widget, field, Decimal, scale, decimals, step, minimum, maximum, 0, 0, NoFlags};
    }
    static constexpr OptionBinding combo(const char *widget, const char *field, quint8 flags = NoFlags)
    {
        return {widget, field, Combo, 1.0, 0, 1, 0, 0, 0, 0, flags};
    }
    static constexpr OptionBinding check(const char *widget, const char *field, quint8 flags = NoFlags)
    {
        return {widget, field, Check, 1.0, 0, 1, 0, 0, 0, 0, flags};
    }
    static constexpr OptionBinding radio(const char *widget, const char *field, int value, quint8 flags = NoFlags)
    {
        return {widget, field, Radio, 1.0, 0, 1, 0, 0, value, 0, flags};
    }
    // The same row for element `i` of an array field (without Elements).
    constexpr OptionBinding at(int i) const
    {
        OptionBinding b = *this;
        b.index = i;
        return b;
    }
};

class OptionBinder
{
public:
    // Widgets are looked up by object name among the children of `form` (usually the dialog).
    OptionBinder(QWidget *form, QList<OptionBinding> bindings);
    ~OptionBinder();
    OptionBinder(const OptionBinder &) = delete;
    OptionBinder &operator=(const OptionBinder &) = delete;

    // Sets decimals, range and step of every bound spin box (the constructor finds the widgets;
    // names that find no widget of the row's kind, or no field, are collected in problems()).
    void configure();
    // Fills the widgets from the image, in table order, remembers the bytes read, then settles.
    void read(const TPrmData &image);
    // Takes what every widget of the rows and rules shows now as what the user has not touched.
    // A dialog that shows more after read() (handlers run by loading, items a program type
    // removes, values of its own) calls this once it has shown everything.
    void settle();
    // Stores the rows into the image, in table order (an untouched widget its bytes read, see
    // above), then runs the rules whose widgets were touched, in the order they were added.
    void write(TPrmData &image) const;

    // A field the dialog stores itself from `widgets`: `store` runs on write() only when one of
    // them shows other than it did at settle(), or was edited (marked edited, or a marked box the
    // user edited).
    using Store = std::function<void(TPrmData &)>;
    void addRule(QList<QWidget *> widgets, Store store);
    // Shows a value read into a spin box of a rule: as it is within the box's range, in the box
    // widened to hold it and marked beyond it, as not set where it is no number (NaN, infinity) or
    // a number no box could hold; `stored` names the value in a mark's tool tip (the number as
    // read when empty). Editing a marked box counts as a change.
    void showNumber(QAbstractSpinBox *box, double value, const QString &stored = {});
    // Shows `text` in place of a value the box cannot hold (a date or duration beyond it: `beyond`,
    // marked; a value that is no value: not marked); editing the box counts as a change.
    // `value`: the number a value beyond stands for (a date's Julian day, a duration's seconds).
    void showStandIn(QAbstractSpinBox *box, const QString &text, const QString &stored, bool beyond,
                     double value = std::numeric_limits<double>::quiet_NaN());
    // Whether a widget of the rows or rules shows other than it did at settle(), or was marked.
    bool touched(const QWidget *widget) const;
    // Whether the user changed a widget bound to an element of the named field.
    bool fieldTouched(QLatin1StringView field) const;
    // Counts a widget as changed by the user until the next settle(): a value the program found
    // on the user's request ("Auto"), which OK stores even where it shows what was shown.
    void markEdited(const QWidget *widget);

    // Widget names or field names of rows that could not be bound; empty for a sound table.
    QStringList problems() const { return m_problems; }
    const QList<OptionBinding> &bindings() const { return m_bindings; }

    // The interval of values a field's elements hold, in the units a widget shows (the field's
    // integer range times `scale`); +-infinity bounds for a float field.
    static void fieldRange(const PParamField &field, const OptionBinding &binding, double &low,
                           double &high);

private:
    struct Bound
    {
        QPointer<QWidget> widget;
        const PParamField *field;
        int element;
        int row; // into m_bindings
        // The element's bytes and value as read.
        QByteArray bytes;
        double value = 0;
    };
    struct Rule
    {
        QList<QPointer<QWidget>> widgets;
        Store store;
    };
    // Whether a radio button of `b`'s group stands for the value `v`.
    bool groupHasValue(const Bound &b, double v) const;
    // Whether the user changed the row's widget (for a radio button: any button of its group).
    bool rowTouched(const Bound &b) const;

    QWidget *m_form;
    QList<OptionBinding> m_bindings;
    QList<Bound> m_bound;
    QList<Rule> m_rules;
    QStringList m_problems;
    // Marks a list edited whenever the user picks an item in it.
    void watchPicks(QWidget *widget);

    // What each widget showed at settle(), and the widgets marked edited since.
    QHash<const QWidget *, QVariant> m_settled;
    QSet<const QWidget *> m_edited;
    QList<QMetaObject::Connection> m_picks;
};
