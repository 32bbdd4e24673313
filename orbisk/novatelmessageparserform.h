#pragma once

#include "orbisk/inovatelmessageparserview.h"

#include <QString>
#include <QWidget>

namespace Ui {
class NovatelMessageParserForm;
}

// Each byte as a blank and two lower-case hexadecimal digits: 0xAA 0x44 gives " aa 44".
QString hexDump(const QByteArray &message);

// A view that appends every message as one paragraph of hexadecimal bytes.
class NovatelMessageParserForm : public QWidget, public INovatelMessageParserView
{
    Q_OBJECT
public:
    explicit NovatelMessageParserForm(QWidget *parent = nullptr);
    ~NovatelMessageParserForm() override;

    void showBinaryMessage(const QByteArray &message) override;

private:
    Ui::NovatelMessageParserForm *ui;
};
