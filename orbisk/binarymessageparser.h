#pragma once

#include <QByteArray>
#include <QObject>

// Takes one complete binary message at a time.
class BinaryMessageParser : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    virtual void parseBinaryMessage(QByteArray binaryMessage) = 0;
};
