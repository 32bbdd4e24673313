#pragma once

#include <QByteArray>

// Something that shows or stores a NovAtel message. Views are destroyed through their own
// class, never through this interface.
class INovatelMessageParserView
{
public:
    virtual void showBinaryMessage(const QByteArray &message) = 0;

protected:
    ~INovatelMessageParserView() = default;
};
