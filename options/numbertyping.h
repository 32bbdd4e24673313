#pragma once

// What a number box (an integer, decimal or hexadecimal spin box of the option dialogs) takes from
// the user: a number typed in full, or a step.
//
// Typing: the first key that changes the text begins it (over a marked box it replaces the whole
// text); from then on the box holds the text as typed, whatever it is, and its value does not
// move. The text is judged whole when the box is left, Enter is pressed, the box is stepped or the
// dialog asks (OK): a number the box takes is stored as typed; the digits the box showed typed
// again change nothing (a marked value stays marked); an emptied box that shows, or read, "not set"
// is "not set"; anything else (no number, out of the box's own range, a fraction in a box of whole
// numbers, more decimals than a box of counts holds, empty) is refused: the box goes back to what
// it showed, and a message says why, what the box takes and what it keeps (see BoxRefusal).
// Numbers are read as people type them: a decimal comma or point whatever the locale, an exponent
// ("1e3"), a sign, thousands grouped ("1,000", "1.000", "1 000"; see read()); a number that may be
// read two ways is refused naming both. A number finer than the box shows that its field holds (a
// float, hundredths in a box of tenths) is kept whole and marked as such (RangeMark::precise); a
// float field shows the shortest decimal that reads back as the float it holds, and a number typed
// that no float holds as it is, the float it stores, marked (RangeMark::nearest). The
// digits the box showed when it was filled, typed again after a change, stand for the value read:
// the box shows it again as it was, marked as it was.
//
// Stepping (arrow keys, the wheel, the arrow buttons, the context menu) starts from what the box
// shows: within the box's own range by the box's step, held at its ends; from a value beyond the
// range, a step toward the range goes to the range's nearest end and a step away changes nothing;
// from "not set" to 0 (or the end of the range nearest to it). A step that undoes the last one
// returns what the box showed before it, its mark and the value it stood for included, so Up then
// Down brings back the value read.

#include "options/boxrefusal.h"
#include "options/rangemark.h"

#include <QAbstractSpinBox>
#include <QList>
#include <QLocale>
#include <QString>
#include <QValidator>

#include <functional>
#include <memory>
#include <optional>

class QFocusEvent;
class QKeyEvent;
class QLineEdit;
class QObject;

namespace numbertyping {

enum class Form : quint8 { Decimal, Hexadecimal };

struct Reading
{
    // Ambiguous: one comma or point before three digits that may be a decimal separator or group
    // the thousands ("1.000" in a box of whole numbers): `value` is the one reading, `groupedValue`
    // the other.
    enum Verdict : quint8 { Empty, NotANumber, Number, Ambiguous } verdict = Empty;
    double value = 0;
    int decimals = 0; // the decimals of the number, trailing zeros aside (0.50 has 1, 5e-3 has 3)
    bool grouped = false; // read with its thousands grouped
    double groupedValue = 0;
};

// A number as typed, spaces around it aside. A decimal comma or point is taken whatever the
// locale; thousands may be grouped by spaces, commas or points, or the locale's own separator
// ("1,000,000", "1 000", "1.000,5", "1,000.5"). One comma or point before exactly three digits
// after a first group ("1,000", "65,535") is read as the locale reads it: as its group separator,
// or as its decimal separator where the box shows decimals (`decimalsShown`); else (a box of
// whole numbers, a separator the locale has no use for) the number is Ambiguous.
Reading read(const QString &text, Form form, const QLocale &locale = QLocale::c(), bool decimalsShown = true);

// The shortest decimal that reads back as `f`, without an exponent ("0.1" for 0.1f), and its
// count of decimals.
struct FloatDigits
{
    QByteArray text;
    int decimals = 0;
};
FloatDigits shortestFloat(float f);
// The shortest text in `locale` that reads back as `f` ("0,1", "1e+30").
QString floatText(float f, const QLocale &locale);

} // namespace numbertyping

class NumberTyping
{
public:
    // `line`: the box's own text field. `textOf`: the text the box shows for a value.
    NumberTyping(QAbstractSpinBox *box, QLineEdit *line, std::function<QString(double)> textOf);
    ~NumberTyping();

    void setForm(numbertyping::Form form) { m_form = form; }
    // What the box's field holds: numbers in steps of `step` (1 for whole numbers, 0.01 for
    // hundredths), or any number (0, a float). A typed number finer than the box shows but held
    // by the field is taken as typed, shown rounded and marked. Unset: what the box shows.
    void setResolution(double step) { m_resolution = step; }
    // Whether the box's field is a float (a resolution of 0).
    bool holdsFloat() const { return m_resolution == 0; }

    bool active() const { return m_active; }
    // Before the box handles a key: true when the key is taken here (a refused Enter).
    bool keyPress(QKeyEvent *event);
    // Whether the focus leaving for `event` ends typing (not for a menu or another window).
    static bool endsTyping(const QFocusEvent *event);
    // Typing that begins other than by a key to the box (the context menu's Paste or Delete, the
    // selection pasted by the middle button, an input method): the text as it is, nothing selected.
    void beginQuietly();
    // After the context menu: no typing began where the text is as it was.
    void endIfUnchanged();
    // Takes what was typed; false when it was refused.
    bool commit();
    BoxRefusal &refusal() { return m_refusal; }

    // Steps the box as the rules above say.
    void stepBy(int steps);
    QAbstractSpinBox::StepEnabled stepEnabled() const;
    // What the box shows now is where stepping back ends, and what an emptied box returns to.
    void forgetSteps();
    // The value changed by someone else than this (the program): stepping back starts here.
    void changedElsewhere();

    // The number the box stands for: its value, or the value of a precise mark.
    double number() const;

private:
    struct Shown
    {
        double value = 0;
        std::optional<RangeMark::Look> look;
    };
    struct Step
    {
        int steps;
        Shown before;
    };

    void begin();
    Shown current() const;
    void show(const Shown &shown);
    void showPlain(double value);
    // Shows again what the box showed before typing began.
    void restore();
    bool refuse(const QString &why);
    // A number typed into this box, as the box's locale and decimals read it.
    numbertyping::Reading readText(const QString &text) const;
    QString plainNumber(double value, int digits) const;
    std::optional<Shown> next(int steps) const;
    double shownValue() const;
    double step() const;
    double resolution() const;
    int decimals() const;
    bool integral() const;
    void ownRange(double &low, double &high) const;
    QString takes() const;
    QString numberText(double value) const;

    QAbstractSpinBox *m_box;
    QLineEdit *m_line;
    // Watches the text field for the middle button's paste (it goes to the field, not the box; an
    // input method's text goes through the box, see the boxes' event()).
    std::unique_ptr<QObject> m_lineWatch;
    std::function<QString(double)> m_textOf;
    numbertyping::Form m_form = numbertyping::Form::Decimal;
    double m_resolution = -1; // below 0: what the box shows
    bool m_active = false;
    bool m_applying = false;
    QString m_before;
    QList<Step> m_steps;
    Shown m_settled;
    QString m_settledText;
    bool m_hasSettled = false;
    BoxRefusal m_refusal;
};
