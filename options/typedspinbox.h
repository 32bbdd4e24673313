#pragma once

// The integer and decimal spin boxes of the option dialogs: a number is typed in full and judged
// when the box is left, Enter is pressed or OK asks, and steps start from what the box shows (see
// NumberTyping for the rules). Each box is as wide as the text it shows, however long.

#include "options/typedbox.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

#include <memory>

class NumberTyping;

class TypedSpinBox : public QSpinBox, public TypedBox
{
    Q_OBJECT
    // Why the last value typed was refused (empty: nothing refused since typing began).
    Q_PROPERTY(QString refusal READ refusal)

public:
    explicit TypedSpinBox(QWidget *parent = nullptr);
    ~TypedSpinBox() override;

    // What the box's field holds (see NumberTyping::setResolution): 0 for a float.
    void setResolution(double step);
    // The number the box stands for: its value, or the finer one it holds.
    double number() const;

    bool commitTyping() override;
    bool takeRefusal() override;
    void tellRefusalIfShown() override;
    QString refusal() const override;
    void forgetSteps() override;

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // An input method's text, which the box hands its field directly, is typing.
    bool event(QEvent *event) override;

protected:
    // The box reads what is typed as a hexadecimal number.
    void setHexadecimal();
    bool typing() const;

    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    std::unique_ptr<NumberTyping> m_typing;
};

class TypedDoubleSpinBox : public QDoubleSpinBox, public TypedBox
{
    Q_OBJECT
    Q_PROPERTY(QString refusal READ refusal)

public:
    explicit TypedDoubleSpinBox(QWidget *parent = nullptr);
    ~TypedDoubleSpinBox() override;

    // What the box's field holds (see NumberTyping::setResolution): 0 for a float, the scale of a
    // field of counts. A number finer than the box shows that the field holds is taken as typed
    // (and shown rounded, marked).
    void setResolution(double step);
    // The number the box stands for: its value, or the finer one it holds.
    double number() const;

    bool commitTyping() override;
    bool takeRefusal() override;
    void tellRefusalIfShown() override;
    QString refusal() const override;
    void forgetSteps() override;

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool event(QEvent *event) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    // A float field's value as the shortest decimal that reads back as the float, where the box
    // shows that many decimals.
    QString textFromValue(double value) const override;

private:
    std::unique_ptr<NumberTyping> m_typing;
};
