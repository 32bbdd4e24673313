#pragma once

#include <QByteArray>
#include <QtGlobal>

// The 32-bit CRC that NovAtel receivers append to their binary messages: the reflected
// polynomial 0xEDB88320 started from 0 and not inverted at the end (unlike zlib's CRC-32).

// One byte's worth of the CRC shift register, computed bit by bit.
quint32 crc32Value(quint32 value);

// CRC over `count` bytes; 0 for no bytes. Table-driven; gives crc32Value's values.
quint32 calculateBlockCrc32(quint32 count, const uchar *bytes);

// crc32Value of every byte value, for table-driven loops: crc := (crc >> 8) ^ table[(crc ^ b) & 0xFF].
const quint32 *crc32Table();

// Continues a CRC over `count` more bytes: calculateBlockCrc32 of a whole block equals this
// over its second part started from the CRC of its first part.
quint32 continueBlockCrc32(quint32 crc, qsizetype count, const uchar *bytes);

// The CRC register `crc` carried on over `count` zero bytes. The CRC has no start value and no
// final inversion, so it is linear: CRC(A + B) = crc32Shift(CRC(A), size of B) ^ CRC(B).
quint32 crc32Shift(quint32 crc, quint32 count);

// True when the CRC of all bytes but the last four equals those four bytes read as a
// little-endian unsigned number. A message shorter than four bytes is never valid.
bool isCrcValid(const QByteArray &message);
