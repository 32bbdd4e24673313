#pragma once

// A time box that takes a time typed whole ("01:30:00", "1:30:00", "013000", see DateTimeTyping),
// over the time shown, or pasted; what is no time of day is refused where it is typed. "00:00:00"
// stands for no time (for the record time: no limit): it is typed, never stepped to.
//
// Steps change the part the cursor is in, from the time shown: never onto or through 00:00:00 and
// never around the day (held at 00:00:01 and 23:59:59); from 00:00:00 only up. From a duration
// shown in place of a time (a mark: a day or more, a negative one), a step toward the day's times
// goes to their nearest end and a step away changes nothing. A step that undoes the last one (the
// same part, the other way) returns what the box showed before it, its mark included.

#include "options/rangemark.h"
#include "options/typedbox.h"

#include <QTimeEdit>

#include <memory>
#include <optional>

class DateTimeTyping;

class TypedTimeEdit : public QTimeEdit, public TypedBox
{
    Q_OBJECT
    // Why the last value typed was refused (empty: nothing refused since typing began).
    Q_PROPERTY(QString refusal READ refusal)

public:
    explicit TypedTimeEdit(QWidget *parent = nullptr);
    ~TypedTimeEdit() override;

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
        QTime time;
        std::optional<RangeMark::Look> look;
    };
    struct Step
    {
        int steps;
        Section section;
        Shown before;
    };
    Shown current() const;
    void show(const Shown &shown);
    // The seconds a step leads to, if it moves the box (not a step back).
    std::optional<int> next(int steps) const;
    std::optional<Step> reversal(int steps) const;

    std::unique_ptr<DateTimeTyping> m_typing;
    QList<Step> m_steps;
    bool m_applying = false;
};
