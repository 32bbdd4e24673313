#pragma once

// A date box whose first day stands for a date that is not set (shown as its special text). A
// person can leave that state as with any date: typing a date ("02.07.2015", "2.7.2015" or
// "02072015"), which starts from a day that takes every day and month typed in order, or stepping,
// whose first step lands on today, in the section the cursor was put in (the special text laid out
// as the display format gives its dates). Anywhere in the box, a separator typed right after the box
// moved on by itself (a section typed whole) is passed over rather than taken for the next one.

#include <QDateEdit>

class OptionalDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit OptionalDateEdit(QWidget *parent = nullptr);

    // Whether the box shows no date (its first day).
    bool isUnset() const { return date() == minimumDate(); }
    // Shows today's date (within the box's range, never its first day).
    void setToday();

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
};
