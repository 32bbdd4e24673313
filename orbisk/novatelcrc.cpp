/*
 * Computes the CRC a byte at a time from a lookup table, and carries a CRC over a run of zero
 * bytes by polynomial multiplication instead of a loop over them. Both tables are function-local
 * statics, filled once on first use even when threads race. A message is checked by running its
 * body through the table loop and comparing the result with its trailer.
 */
#include "orbisk/novatelcrc.h"

#include <array>

namespace {

constexpr quint32 Polynomial = 0xEDB88320u;

// crc32Value of every byte value: one table step replaces eight shifts.
const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n)
            t[n] = crc32Value(n);
        return t;
    }();
    return table;
}

// Product of two polynomials modulo the CRC polynomial, in the reflected bit order (the top bit
// is x^0).
quint32 multiplyModP(quint32 a, quint32 b)
{
    quint32 product = 0;
    for (quint32 m = 1u << 31; m != 0 && a != 0; m >>= 1) {
        if (a & m) {
            product ^= b;
            a ^= m;
        }
        // Multiplies b by x: the bit shifted out is x^32, whose remainder is Polynomial.
        b = (b & 1u) ? (b >> 1) ^ Polynomial : b >> 1;
    }
    return product;
}

// x^(8 * 2^k) modulo the CRC polynomial: the effect of 2^k zero bytes.
const std::array<quint32, 32> &zeroBytePowers()
{
    static const std::array<quint32, 32> powers = [] {
        std::array<quint32, 32> p{};
        p[0] = 1u << 23; // x^8
        // Squaring doubles the exponent: p[1] is x^16 (two zero bytes), p[2] is x^32 (four).
        for (size_t k = 1; k < p.size(); ++k)
            p[k] = multiplyModP(p[k - 1], p[k - 1]);
        return p;
    }();
    return powers;
}

} // namespace

quint32 crc32Value(quint32 value)
{
    for (int bit = 0; bit < 8; ++bit) {
        if (value & 1u)
            value = (value >> 1) ^ Polynomial;
        else
            value >>= 1;
    }
    return value;
}

const quint32 *crc32Table()
{
    return crcTable().data();
}

quint32 continueBlockCrc32(quint32 crc, qsizetype count, const uchar *bytes)
{
    const std::array<quint32, 256> &table = crcTable();
    for (qsizetype i = 0; i < count; ++i)
        crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFFu];
    return crc;
}

quint32 calculateBlockCrc32(quint32 count, const uchar *bytes)
{
    return continueBlockCrc32(0, qsizetype(count), bytes);
}

quint32 crc32Shift(quint32 crc, quint32 count)
{
    const std::array<quint32, 32> &powers = zeroBytePowers();
    // The binary digits of count pick the powers: 5 zero bytes multiply by powers[0] and
    // powers[2]. A zero crc stays zero, so the loop can stop.
    for (size_t k = 0; count != 0 && crc != 0; ++k, count >>= 1) {
        if (count & 1u)
            crc = multiplyModP(crc, powers[k]);
    }
    return crc;
}

bool isCrcValid(const QByteArray &message)
{
    const qsizetype size = message.size();
    // Keeps body from going negative. Exactly four bytes leave an empty body with CRC 0, so four
    // zero bytes pass.
    if (size < 4)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(message.constData());
    const qsizetype body = size - 4;
    const quint32 stored = quint32(bytes[body]) | (quint32(bytes[body + 1]) << 8)
                           | (quint32(bytes[body + 2]) << 16) | (quint32(bytes[body + 3]) << 24);
    return calculateBlockCrc32(quint32(body), bytes) == stored;
}
