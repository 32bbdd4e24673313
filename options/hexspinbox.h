#pragma once

// An integer spin box that shows and takes its value in hexadecimal with the prefix "0x" (the
// CAN identifier of the devices options). Text put into its field is one to four of the characters
// 0-9, A-F, a-f and x; the value is what follows the one x (0x1f is 31), 0 for any other text.
// What a user types is typed whole and judged when the box is left (see TypedSpinBox): a
// hexadecimal number with or without "0x", within the range, or refused.

#include "options/typedspinbox.h"

class QRegularExpressionValidator;

class HexSpinBox : public TypedSpinBox
{
    Q_OBJECT

public:
    explicit HexSpinBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;

private:
    QRegularExpressionValidator *validator;
};
