#include "orbisk/novatelcrc.h"

quint32 crc32Value(quint32 value)
{
    for (int bit = 0; bit < 8; ++bit) {
        if (value & 1u)
            value = (value >> 1) ^ 0xEDB88320u;
        else
            value >>= 1;
    }
    return value;
}

quint32 calculateBlockCrc32(quint32 count, const uchar *bytes)
{
    quint32 crc = 0;
    for (quint32 i = 0; i < count; ++i)
        crc = (crc >> 8) ^ crc32Value((crc ^ bytes[i]) & 0xFFu);
    return crc;
}

bool isCrcValid(const QByteArray &message)
{
    const qsizetype size = message.size();
    if (size < 4)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(message.constData());
    const qsizetype body = size - 4;
    const quint32 stored = quint32(bytes[body]) | (quint32(bytes[body + 1]) << 8)
                           | (quint32(bytes[body + 2]) << 16) | (quint32(bytes[body + 3]) << 24);
    return calculateBlockCrc32(quint32(body), bytes) == stored;
}
