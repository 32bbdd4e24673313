#pragma once

// A date box whose first day stands for a date that is not set (shown as its special text). A
// date is typed whole, in any of the forms people type (see DateTimeTyping), over a date shown as
// into the box that shows none, or pasted; an impossible date is refused where it is typed, and an
// emptied box is not set again. Stepping out of "not set" lands on today, in the part the cursor
// was put in (the special text laid out as the display format gives its dates).

#include <QDateEdit>

#include <memory>

class DateTimeTyping;

class OptionalDateEdit : public QDateEdit
{
    Q_OBJECT
    // Why the last value typed was refused (empty: nothing refused).
    Q_PROPERTY(QString refusal READ refusal)

public:
    explicit OptionalDateEdit(QWidget *parent = nullptr);
    ~OptionalDateEdit() override;

    // Whether the box shows no date (its first day).
    bool isUnset() const { return date() == minimumDate(); }
    // Shows today's date (within the box's range, never its first day).
    void setToday();
    // Takes a date still being typed, as Enter would; false when it is refused.
    bool commitTyping();
    // Whether a typed date was refused since this was last asked (its reason is shown again).
    bool takeRefusal();
    // Why the last typed date was refused.
    QString refusal() const;

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    std::unique_ptr<DateTimeTyping> m_typing;
};
