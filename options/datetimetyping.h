#pragma once

// Dates and times typed into a date or time box as people type them, whole, rather than section by
// section: a first key replaces what the box shows (after a click, Ctrl+A or focus alike), and the
// box then holds the text as typed, whatever it is, until it is taken. A date is taken in the forms "02.07.2015",
// "2.7.2015", "02072015", "2.7.15" and "020715" (also with "/" or "-"; a two-digit year 00 to 79
// is 20xx, 80 to 99 19xx), a time as "01:30:00", "1:30:00" or "013000". A form that no key more
// can change (a four-digit year, eight or six digits of a time) is taken or refused at once; the
// others when the box is left (not for another window in front: the typing goes on when the
// dialog comes back), Enter is pressed, the box is stepped or the dialog asks. Digits
// alone that are no whole date or time, typed where the cursor stood in one part of the value,
// set that part. What is no date or time of the box (29.02.2015, 31.04.2016, 24:00:00, outside
// the box's dates, half a date, letters) is refused where it is typed: the box keeps what it showed
// and a message says why (see BoxRefusal). The text the box showed, typed again, changes nothing. An emptied date box that has a "not set" state (its
// first day) returns to it.

#include "options/boxrefusal.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QString>
#include <QValidator>

class QKeyEvent;
class QLineEdit;

namespace datetimetyping {

enum class Verdict : quint8 {
    Incomplete, // no whole date or time (yet)
    Complete,   // a date or time of the box
    Impossible, // no day of the calendar, no time of day
    Outside     // a date before or after the box's dates
};

struct Reading
{
    Verdict verdict = Verdict::Incomplete;
    bool final = false; // no further key can make it another value
    QDate date;
    QTime time;
    QString named; // the value as read, for a refusal ("29.02.2015")
};

// A typed date. `section`: the part of `shown` the typing began in, for digits alone that are no
// whole date (NoSection: whole dates only). Dates are those from `first` to `last`.
Reading readDate(const QString &text, QDateTimeEdit::Section section, const QDate &shown, const QDate &first,
                 const QDate &last);
// A typed time of day.
Reading readTime(const QString &text, QDateTimeEdit::Section section, const QTime &shown);

} // namespace datetimetyping

// The typing of one date or time box, driven by the box's own event handlers.
class DateTimeTyping
{
public:
    enum Kind : quint8 { Date, Time };
    // `unset`: the box's first day stands for "not set", which an emptied box returns to.
    DateTimeTyping(QDateTimeEdit *box, QLineEdit *line, Kind kind, bool unset);

    bool active() const { return m_active; }
    // Takes the keys of typing; false for a key the box handles itself (steps, Tab, a key
    // that does not type).
    bool keyPress(QKeyEvent *event);
    // The text as typed is kept while typing lasts, whatever it is.
    QValidator::State validate(const QString &text) const;
    // Takes what was typed; on a refusal the box keeps what it showed, says why, and this is false.
    bool commit();
    BoxRefusal &refusal() { return m_refusal; }

private:
    void begin(QKeyEvent *event);
    // A form no key can change is taken or refused at once.
    void evaluate();
    datetimetyping::Reading read(bool withSection) const;
    void finish(const datetimetyping::Reading &r);
    void refuse(const datetimetyping::Reading &r, const QString &typed);
    QString keptText() const;
    void paste();

    QDateTimeEdit *m_box;
    QLineEdit *m_line;
    Kind m_kind;
    bool m_unset;
    bool m_active = false;
    QDateTime m_kept;
    QString m_keptShown; // the text of a value beyond the box shown in place of one
    QString m_keptText;  // what the box showed when typing began
    QDateTimeEdit::Section m_section = QDateTimeEdit::NoSection;
    BoxRefusal m_refusal;
};
