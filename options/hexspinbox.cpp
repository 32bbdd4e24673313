/*
 * Turns a spin box's number into text such as 0x7F and back, leaving text still being typed to
 * TypedSpinBox.
 */
#include "options/hexspinbox.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

HexSpinBox::HexSpinBox(QWidget *parent)
    : TypedSpinBox(parent)
{
    setHexadecimal();
    setRange(0, 127);
    validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0x0-9A-Fa-f]{1,4}")), this);
    // The base class wrote its text before this class's conversion existed.
    lineEdit()->setText(textFromValue(value()));
}

QValidator::State HexSpinBox::validate(QString &text, int &pos) const
{
    // While typing, the field may hold text the pattern would reject, so the base class judges it.
    if (typing())
        return TypedSpinBox::validate(text, pos);
    return validator->validate(text, pos);
}

int HexSpinBox::valueFromText(const QString &text) const
{
    const QStringList parts = text.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2)
        return 0;
    bool ok = false;
    const int value = parts.at(1).toInt(&ok, 16);
    return ok ? value : 0;
}

QString HexSpinBox::textFromValue(int value) const
{
    // Just the digits become capitals: valueFromText() splits at a small x, so 127 must give 0x7F,
    // not 0X7F.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}
