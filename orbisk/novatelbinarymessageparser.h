#pragma once

#include "orbisk/binarymessageparser.h"

// Keeps each NovAtel message whole and announces it.
class NovatelBinaryMessageParser : public BinaryMessageParser
{
    Q_OBJECT
public:
    explicit NovatelBinaryMessageParser(QObject *parent = nullptr);

    QByteArray lastMessage;

public slots:
    void parseBinaryMessage(QByteArray binaryMessage) override;

signals:
    void parsingProcessFinished();
};
