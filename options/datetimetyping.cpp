/*
 * Lets a person type a whole date or time into a QDateTimeEdit, which by itself edits section by
 * section. The free functions split the text into groups of digits and judge them as a Reading,
 * without touching a widget. DateTimeTyping works with the box: the first typing key makes it
 * remember the value and text shown, further keys go straight to the line edit, and the changed
 * text is read again. A final reading is taken or refused at once, others wait for commit(). Both
 * outcomes end the typing before they write to the box.
 */
#include "options/datetimetyping.h"

#include "options/boxplace.h"
#include "options/rangemark.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace datetimetyping {

namespace {

bool isSeparator(QChar c, bool time)
{
    return time ? c == u':' || c == u'.' : c == u'.' || c == u'/' || c == u'-' || c == u',';
}

// An empty group counts as no digits, so a doubled or trailing separator ("2..2015", "2.7.") gives
// no reading.
bool allDigits(const QString &s)
{
    return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.isDigit(); });
}

// The groups of digits between separators; empty when a character is neither.
QStringList groups(const QString &text, bool time)
{
    QStringList out{QString()};
    for (QChar c : text) {
        if (c.isDigit())
            out.last() += c;
        else if (isSeparator(c, time))
            out << QString();
        else
            return {};
    }
    return out;
}

// 00..79 are this century's, 80..99 the last one's.
int fullYear(const QString &digits)
{
    const int y = digits.toInt();
    // Four digits stand as written; 15 becomes 2015 and 85 becomes 1985.
    if (digits.size() != 2)
        return y;
    return y < 80 ? 2000 + y : 1900 + y;
}

// Built from the bare numbers, not from a QDate, so that a day that does not exist (29.02.2015)
// can still be named in a refusal.
QString dateName(int d, int m, int y)
{
    return QStringLiteral("%1.%2.%3").arg(d, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(y, 4, 10, QLatin1Char('0'));
}

QString timeName(int h, int m, int s)
{
    return QStringLiteral("%1:%2:%3").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

Reading judgeDate(int d, int m, int y, bool final, const QDate &first, const QDate &last)
{
    Reading r;
    r.final = final;
    r.named = dateName(d, m, y);
    const QDate date(y, m, d);
    // Validity comes first: an invalid date has no place before or after the bounds, which
    // themselves belong to the range.
    if (!date.isValid()) {
        r.verdict = Verdict::Impossible;
    } else if (date < first || date > last) {
        r.verdict = Verdict::Outside;
    } else {
        r.verdict = Verdict::Complete;
        r.date = date;
    }
    return r;
}

// A time has no bounds to check here, so it is Complete or Impossible, never Outside.
Reading judgeTime(int h, int m, int s, bool final)
{
    Reading r;
    r.final = final;
    r.named = timeName(h, m, s);
    const QTime time(h, m, s);
    if (!time.isValid()) {
        r.verdict = Verdict::Impossible;
    } else {
        r.verdict = Verdict::Complete;
        r.time = time;
    }
    return r;
}

} // namespace

Reading readDate(const QString &text, QDateTimeEdit::Section section, const QDate &shown, const QDate &first,
                 const QDate &last)
{
    const QStringList g = groups(text, false);
    // Six digits are not final, because two more can change the year: 020720 is 02.07.2020 until
    // it grows to 02072015.
    if (g.size() == 1 && allDigits(g[0]) && (g[0].size() == 6 || g[0].size() == 8)) {
        const QString &s = g[0];
        return judgeDate(s.left(2).toInt(), s.mid(2, 2).toInt(), fullYear(s.mid(4)), s.size() == 8, first, last);
    }
    // A year of one or three digits matches no form, so 2.7.201 on the way to 2.7.2015 stays
    // Incomplete.
    if (g.size() == 3 && allDigits(g[0]) && allDigits(g[1]) && allDigits(g[2]) && g[0].size() <= 2 && g[1].size() <= 2
        && (g[2].size() == 2 || g[2].size() == 4))
        return judgeDate(g[0].toInt(), g[1].toInt(), fullYear(g[2]), g[2].size() == 4, first, last);
    // Digits alone, typed into one part of a date shown.
    if (g.size() == 1 && allDigits(g[0]) && shown.isValid()) {
        const QString &s = g[0];
        const int v = s.toInt();
        // The other parts come from `shown` unadjusted: 2 typed in the month of 31.01.2015 is
        // judged as 31.02.2015 and is Impossible, not moved to the month's last day.
        switch (section) {
        case QDateTimeEdit::DaySection:
            if (s.size() <= 2)
                return judgeDate(v, shown.month(), shown.year(), false, first, last);
            break;
        case QDateTimeEdit::MonthSection:
            if (s.size() <= 2)
                return judgeDate(shown.day(), v, shown.year(), false, first, last);
            break;
        case QDateTimeEdit::YearSection:
            if (s.size() == 2 || s.size() == 4)
                return judgeDate(shown.day(), shown.month(), fullYear(s), false, first, last);
            break;
        default:
            break;
        }
    }
    return {};
}

Reading readTime(const QString &text, QDateTimeEdit::Section section, const QTime &shown)
{
    const QStringList g = groups(text, true);
    if (g.size() == 1 && allDigits(g[0]) && g[0].size() == 6) {
        const QString &s = g[0];
        return judgeTime(s.left(2).toInt(), s.mid(2, 2).toInt(), s.mid(4).toInt(), true);
    }
    // One digit of seconds can still grow (1:30:5 to 1:30:50), so the reading is final at two.
    if (g.size() == 3 && std::all_of(g.cbegin(), g.cend(), [](const QString &p) { return allDigits(p) && p.size() <= 2; }))
        return judgeTime(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[2].size() == 2);
    if (g.size() == 1 && allDigits(g[0]) && g[0].size() <= 2 && shown.isValid()) {
        const int v = g[0].toInt();
        switch (section) {
        case QDateTimeEdit::HourSection: return judgeTime(v, shown.minute(), shown.second(), false);
        case QDateTimeEdit::MinuteSection: return judgeTime(shown.hour(), v, shown.second(), false);
        case QDateTimeEdit::SecondSection: return judgeTime(shown.hour(), shown.minute(), v, false);
        default: break;
        }
    }
    return {};
}

} // namespace datetimetyping

using namespace datetimetyping;

namespace {

const char *const kContext = "DateTimeTyping";

// DateTimeTyping is no QObject and has no tr() of its own; its texts are looked up under kContext,
// which translations must use as well.
QString tr(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

// The part of a display format at a position of the text it gives (a position after a part, or
// on the separator after it, counts for that part).
QDateTimeEdit::Section formatSectionAt(const QString &format, int position)
{
    for (int p = std::min(position, int(format.size()) - 1); p >= 0; --p) {
        switch (format.at(p).unicode()) {
        case 'd': return QDateTimeEdit::DaySection;
        case 'M': return QDateTimeEdit::MonthSection;
        case 'y': return QDateTimeEdit::YearSection;
        case 'h': case 'H': return QDateTimeEdit::HourSection;
        case 'm': return QDateTimeEdit::MinuteSection;
        case 's': return QDateTimeEdit::SecondSection;
        default: break;
        }
    }
    return QDateTimeEdit::NoSection;
}

bool isPrintableKey(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return text.size() == 1 && text.at(0).isPrint();
}

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return;
}

// Keys that move in the text or select in it while typing.
bool movesInText(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End: return true;
    default: return event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Undo)
                    || event->matches(QKeySequence::Redo) || event->matches(QKeySequence::Copy);
    }
}

} // namespace

DateTimeTyping::DateTimeTyping(QDateTimeEdit *box, QLineEdit *line, Kind kind, bool unset)
    : m_box(box), m_line(line), m_kind(kind), m_unset(unset), m_refusal(box)
{
}

bool DateTimeTyping::keyPress(QKeyEvent *event)
{
    if (m_box->isReadOnly())
        return false;
    const bool paste = event->matches(QKeySequence::Paste);
    const bool erase = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
                    || event->matches(QKeySequence::Cut);
    const bool printable = isPrintableKey(event);
    if (!m_active) {
        if (!paste && !erase && !printable)
            return false;
        const bool showsNothing = !m_box->specialValueText().isEmpty() && m_line->text() == m_box->specialValueText();
        // A value read that the box shows in place of one of its own (beyond its range) is erased
        // whole; nothing is erased in a box that shows no value.
        const RangeMark *mark = RangeMark::of(m_box);
        const bool standIn = showsNothing && mark && mark->showsStandIn();
        // Swallowed without begin(): the text that stands for no value must not be edited as if it
        // had been typed.
        if (erase && showsNothing && !standIn) {
            event->accept();
            return true;
        }
        // begin() has to read the cursor and selection before selectAll() replaces them;
        // afterwards typing would look like one over the whole text, and digits alone could not
        // set a single part.
        begin(event);
        if (paste || printable || standIn)
            m_line->selectAll();
    } else if (isEnter(event)) {
        // Enter takes what was typed; a refusal keeps the dialog open, its reason told.
        if (!commit()) {
            event->accept();
            return true;
        }
        return false;
    } else if (!paste && !erase && !printable && !movesInText(event)) {
        // Steps, Tab and the like: what was typed is taken first.
        commit();
        // commit() may have refused, but typing is over either way, so the key goes on to the box
        // in both cases.
        return false;
    }
    // Keys go to the line edit itself, past the box's handling by sections; a paste is checked as
    // a whole first.
    if (paste)
        this->paste();
    else
        QCoreApplication::sendEvent(m_line, event);
    event->accept();
    // Does nothing if paste() has just refused, since that ended the typing.
    evaluate();
    return true;
}

void DateTimeTyping::begin(QKeyEvent *)
{
    m_active = true;
    m_refusal.clear();
    // The state to go back to, read before the key reaches the line. The text is trimmed because
    // evaluate() and commit() compare it with trimmed text.
    m_kept = m_box->dateTime();
    m_keptText = m_line->text().trimmed();
    const bool showsNothing = !m_box->specialValueText().isEmpty() && m_line->text() == m_box->specialValueText();
    // A value shown in place of one of the box's own is what a refusal keeps.
    const RangeMark *mark = RangeMark::of(m_box);
    m_keptShown = showsNothing && mark && mark->showsStandIn() ? m_line->text() : QString();
    // With everything selected, or no value shown, no part is meant, and 5 alone is no whole date.
    // With the cursor in the day, 5 sets the day, though the line by then holds just the 5.
    const bool all = m_line->hasSelectedText() && m_line->selectedText().size() == m_line->text().size();
    m_section = showsNothing || all
                    ? QDateTimeEdit::NoSection
                    : formatSectionAt(m_box->displayFormat(),
                                      m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition());
}

void DateTimeTyping::paste()
{
    const QString clip = QGuiApplication::clipboard()->text().trimmed();
    // Works out the resulting text on a copy, so a clipboard that does not fit never reaches the
    // line.
    QString result = m_line->text();
    if (m_line->hasSelectedText())
        result.replace(m_line->selectionStart(), m_line->selectedText().size(), clip);
    else
        result.insert(m_line->cursorPosition(), clip);
    // A pasted text that holds what no date or time has, or is longer than one, is refused at once.
    const bool time = m_kind == Time;
    // The longest forms are 01:30:00 with 8 characters and 02.07.2015 with 10. The limit is on the
    // whole text after the paste, not on the clipboard alone.
    const bool fits = result.size() <= (time ? 8 : 10)
                   && std::all_of(result.cbegin(), result.cend(), [time](QChar c) { return c.isDigit() || isSeparator(c, time); });
    if (!fits) {
        refuse(Reading(), clip);
        return;
    }
    m_line->insert(clip);
}

QValidator::State DateTimeTyping::validate(const QString &) const
{
    return QValidator::Intermediate;
}

Reading DateTimeTyping::read(bool withSection) const
{
    const QString text = m_line->text().trimmed();
    // evaluate() asks without the section and commit() with it, so digits alone set a part when
    // typing ends, not while more may follow.
    const QDateTimeEdit::Section section = withSection ? m_section : QDateTimeEdit::NoSection;
    if (m_kind == Time)
        return readTime(text, section, m_kept.time());
    // The first day stands for no date where the box has that state.
    const QDate first = m_unset ? m_box->minimumDate().addDays(1) : m_box->minimumDate();
    // Without a date in the box, digits alone have nothing to complete: an invalid `shown` makes
    // readDate() skip the parts.
    const QDate shown = m_unset && m_kept.date() == m_box->minimumDate() ? QDate() : m_kept.date();
    return readDate(text, section, shown, first, m_box->maximumDate());
}

void DateTimeTyping::evaluate()
{
    // The text the box showed, typed again, is no new value (a date beyond the box included).
    if (!m_active || m_line->text().trimmed() == m_keptText)
        return;
    const Reading r = read(false);
    if (!r.final)
        return;
    if (r.verdict == Verdict::Complete)
        finish(r);
    else
        refuse(r, m_line->text().trimmed());
}

bool DateTimeTyping::commit()
{
    // Nothing pending counts as success, so callers may ask at any time.
    if (!m_active)
        return true;
    const QString typed = m_line->text().trimmed();
    // Compared before any reading, because the shown text may itself be no date the box takes (a
    // special text, a value beyond the range). finish() is not called, so no range mark is
    // dropped.
    if (typed == m_keptText) {
        m_active = false;
        return true;
    }
    if (typed.isEmpty() && m_unset && m_kind == Date) {
        // Spaces alone type no date and erase none: only an emptied box has no date again.
        if (!m_line->text().isEmpty()) {
            if (m_kept.date() != m_box->minimumDate()) {
                refuse(Reading(), typed);
                return false;
            }
            m_active = false;
            m_box->setDate(m_kept.date());
            return true;
        }
        // Made by hand, because the first day read as typed text would be Outside: read() lets the
        // dates begin a day later.
        Reading none;
        none.verdict = Verdict::Complete;
        none.date = m_box->minimumDate();
        finish(none);
        return true;
    }
    const Reading r = read(true);
    if (r.verdict == Verdict::Complete) {
        finish(r);
        return true;
    }
    refuse(r, typed);
    return false;
}

void DateTimeTyping::finish(const Reading &r)
{
    // Comes first, so that whatever the box's change signals call finds active() false and a
    // nested commit() returns at once.
    m_active = false;
    // A value taken ends a mark of a value beyond the box: an edit, whatever the box then shows.
    RangeMark::drop(m_box);
    if (m_kind == Time)
        m_box->setTime(r.time);
    else
        m_box->setDate(r.date);
}

QString DateTimeTyping::keptText() const
{
    if (!m_keptShown.isEmpty())
        return tr("The box keeps %1.").arg(m_keptShown);
    if (m_unset && m_kept.date() == m_box->minimumDate())
        return tr("The box keeps no date.");
    return tr("The box keeps %1.").arg(m_kept.toString(m_box->displayFormat()));
}

void DateTimeTyping::refuse(const Reading &r, const QString &typed)
{
    // Typing ends before the value is put back, for the same reason as in finish().
    m_active = false;
    QString why;
    const bool time = m_kind == Time;
    switch (r.verdict) {
    case Verdict::Impossible:
        why = time ? tr("%1 is no time of day.").arg(r.named) : tr("%1 is no day of the calendar.").arg(r.named);
        break;
    case Verdict::Outside:
        why = tr("%1 lies outside the dates this box takes (%2 to %3).")
                  .arg(r.named, (m_unset ? m_box->minimumDate().addDays(1) : m_box->minimumDate()).toString(m_box->displayFormat()),
                       m_box->maximumDate().toString(m_box->displayFormat()));
        break;
    case Verdict::Incomplete:
    // The callers never refuse a Complete reading; it stands here so that the switch covers each
    // verdict.
    case Verdict::Complete:
        if (typed.isEmpty())
            why = time ? tr("The box needs a time: type it as 01:30:00 or 013000.")
                       : tr("The box needs a date: type it as 02.07.2015, 2.7.15 or 020715.");
        else
            why = time ? tr("\"%1\" is no whole time: type a time as 01:30:00 or 013000.").arg(typed)
                       : tr("\"%1\" is no whole date: type a date as 02.07.2015, 2.7.15 or 020715.").arg(typed);
        break;
    }
    // The box shows what it showed before.
    if (time)
        m_box->setTime(m_kept.time());
    else
        m_box->setDate(m_kept.date());
    const QString name = boxplace::name(m_box);
    // For a box named Start this gives "Start: 29.02.2015 is no day of the calendar. The box keeps
    // 02.07.2015." BoxRefusal shows it later, not inside this call.
    m_refusal.refuse((name.isEmpty() ? QString() : name + QLatin1String(": ")) + why + QLatin1Char(' ') + keptText());
}
