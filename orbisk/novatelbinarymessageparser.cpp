/*
 * Stores each message before signalling, so a directly connected slot already finds it in
 * lastMessage.
 */
#include "orbisk/novatelbinarymessageparser.h"

NovatelBinaryMessageParser::NovatelBinaryMessageParser(QObject *parent)
    : BinaryMessageParser(parent)
{
}

void NovatelBinaryMessageParser::parseBinaryMessage(QByteArray binaryMessage)
{
    lastMessage = std::move(binaryMessage);
    emit parsingProcessFinished();
}
