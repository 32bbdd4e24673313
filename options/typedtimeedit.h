#pragma once

// A time box that takes a time typed whole ("01:30:00", "1:30:00", "013000", see DateTimeTyping),
// over the time shown, or pasted; what is no time of day is refused where it is typed. "00:00:00"
// is a time like any other (for the record time: no limit).

#include <QTimeEdit>

#include <memory>

class DateTimeTyping;

class TypedTimeEdit : public QTimeEdit
{
    Q_OBJECT
    // Why the last value typed was refused (empty: nothing refused).
    Q_PROPERTY(QString refusal READ refusal)

public:
    explicit TypedTimeEdit(QWidget *parent = nullptr);
    ~TypedTimeEdit() override;

    // Takes a time still being typed, as Enter would; false when it is refused.
    bool commitTyping();
    // Whether a typed time was refused since this was last asked (its reason is shown again).
    bool takeRefusal();
    QString refusal() const;

protected:
    void stepBy(int steps) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    std::unique_ptr<DateTimeTyping> m_typing;
};
