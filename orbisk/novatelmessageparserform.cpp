/*
 * Renders message bytes as text through a digit table and hands the result to the text edit of the
 * Qt Designer form.
 */
#include "orbisk/novatelmessageparserform.h"

#include "ui_novatelmessageparserform.h"

QString hexDump(const QByteArray &message)
{
    static constexpr char Digits[] = "0123456789abcdef";
    QString text;
    text.reserve(message.size() * 3);
    for (const char c : message) {
        // Where char is signed, 0xAA is negative and its shifted value would index before the
        // table; as uchar it gives 10 and 10.
        const auto byte = uchar(c);
        text.append(QLatin1Char(' '));
        text.append(QLatin1Char(Digits[byte >> 4]));
        text.append(QLatin1Char(Digits[byte & 0x0F]));
    }
    return text;
}

NovatelMessageParserForm::NovatelMessageParserForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::NovatelMessageParserForm)
{
    ui->setupUi(this);
}

NovatelMessageParserForm::~NovatelMessageParserForm()
{
    delete ui;
}

void NovatelMessageParserForm::showBinaryMessage(const QByteArray &message)
{
    ui->textEdit->append(hexDump(message));
}
