#pragma once

// Binds the widgets of an option dialog to fields of the parameter image: one table row per
// widget (or per matrix or vector of widgets), naming the widget by its object name and the field
// by its name in the parameter field table, so no offset or width is typed twice.
//
// configure() gives every bound widget its decimals, range and step (never beyond what the field
// holds), read() fills the widgets from an image, write() stores them back. Hidden widgets and
// widgets on removed pages are read and written like visible ones. A spin box still showing what
// read() put there stores the value read: its field keeps every digit the box rounds away (and
// the sign of a zero). Only a stored value the box cannot hold (beyond its range, NaN) is stored
// as the box shows it.

#include "params/paramfields.h"
#include "params/tprmdata.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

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

    // Sets decimals, range and step of every bound spin box (the constructor finds the widgets;
    // names that find no widget of the row's kind, or no field, are collected in problems()).
    void configure();
    // Fills the widgets from the image, in table order, and remembers what each spin box shows.
    void read(const TPrmData &image);
    // Stores the widgets into the image, in table order; a spin box left as read() filled it
    // stores the value read, to the last bit (see above).
    void write(TPrmData &image) const;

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
        // Spin boxes: the value read, what read() left shown, and whether the value read lies
        // within the box's range (so that it is shown, rounded at most, and kept while the box
        // stays so).
        double stored = 0;
        double loaded = 0;
        bool keepable = false;
    };
    // Whether a radio button of `b`'s group stands for the value `v`.
    bool groupHasValue(const Bound &b, double v) const;

    QWidget *m_form;
    QList<OptionBinding> m_bindings;
    QList<Bound> m_bound;
    QStringList m_problems;
};
