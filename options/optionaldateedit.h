#pragma once

// A date box whose first day stands for a date that is not set (shown as its special text). A
// date is typed whole, in any of the forms people type (see DateTimeTyping), over a date shown as
// into the box that shows none, or pasted; an impossible date is refused where it is typed, and an
// emptied box is not set again.
//
// Steps: out of "not set" either way onto today, in the part the cursor was put in (the special
// text laid out as the display format gives its dates); from a date shown in place of one beyond
// the box's dates (a mark), a step toward them goes to their nearest end and a step away changes
// nothing; within them as the box steps its parts, never onto "not set". A step that undoes the
// last one (the same part, the other way) returns what the box showed before it, its mark
// included, so Up then Down brings back the date read, or "not set".

#include "options/typedbox.h"
#include "options/rangemark.h"

#include <QDateEdit>

#include <memory>
#include <optional>

class DateTimeTyping;

class OptionalDateEdit : public QDateEdit, public TypedBox
{
    Q_OBJECT
    // Why the last value typed was refused (empty: nothing refused since typing began).
    Q_PROPERTY(QString refusal READ refusal)

public:
    explicit OptionalDateEdit(QWidget *parent = nullptr);
    ~OptionalDateEdit() override;

    // Whether the box shows no date (its first day).
    bool isUnset() const { return date() == minimumDate(); }
    // Whether the box shows a date in place of one beyond its dates.
    bool showsStandIn() const;
    // Shows today's date (within the box's range, never its first day).
    void setToday();

    bool commitTyping() override;
    bool takeRefusal() override;
    void tellRefusalIfShown() override;
    QString refusal() const override;
    void forgetSteps() override;

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Qt's own events leave what is being typed as it is (see TypedBox::KeptText).
    bool event(QEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    struct Shown
    {
        QDate date;
        std::optional<RangeMark::Look> look;
    };
    struct Step
    {
        int steps;
        Section section; // the part stepped, as the box stands after the step
        Shown before;
    };
    Shown current() const;
    void show(const Shown &shown);
    std::optional<Step> reversal(int steps) const;

    std::unique_ptr<DateTimeTyping> m_typing;
    QList<Step> m_steps;
    bool m_applying = false;
};
