#pragma once

#include <QByteArray>
#include <QtGlobal>

// The 32-bit CRC that NovAtel receivers append to their binary messages: the reflected
// polynomial 0xEDB88320 started from 0 and not inverted at the end (unlike zlib's CRC-32).

// One byte's worth of the CRC shift register, computed bit by bit.
quint32 crc32Value(quint32 value);

// CRC over `count` bytes; 0 for no bytes.
quint32 calculateBlockCrc32(quint32 count, const uchar *bytes);

// True when the CRC of all bytes but the last four equals those four bytes read as a
// little-endian unsigned number. A message shorter than four bytes is never valid.
bool isCrcValid(const QByteArray &message);
