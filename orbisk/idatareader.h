#pragma once

#include <QByteArray>
#include <QObject>

// A source of complete messages cut from a byte stream.
class IDataReader : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void selectedNextPackage(QByteArray array);
};
