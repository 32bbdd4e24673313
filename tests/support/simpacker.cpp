/*
 * Builds the byte packages a simulated device exchanges with the program, and damaged variants of
 * them for tests. pack() lays out the framing and takes the checksum from sum16(); command(),
 * ack() and the sample builders go through it. The sample builders look a format up in one
 * constant table and fill its payload with seeded noise, so equal arguments give equal bytes.
 */
#include "tests/support/simpacker.h"

#include <QtGlobal>

#include <cstring>

namespace sim {

QByteArray hex(const char* text)
{
    QByteArray out;
    // Holds the high digit until its partner arrives; -1 means none is waiting. Separators leave
    // it alone, so "A A" also reads as one byte, 0xAA.
    int nibble = -1;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == ',' || c == '\n' || c == '\t')
            continue;
        else
            qFatal("sim::hex: bad character '%c' in fixture", c);
        if (nibble < 0) {
            nibble = v;
        } else {
            out.append(char(nibble << 4 | v));
            nibble = -1;
        }
    }
    if (nibble >= 0)
        qFatal("sim::hex: odd number of digits in fixture");
    return out;
}

quint16 sum16(const QByteArray& package)
{
    quint32 s = 0;
    // The sum's own two bytes must stay out, or storing it would change it. For AA 55 00 00 07 00
    // 0B 12 00 it is 07 + 0B = 0x12.
    for (qsizetype i = 2; i + 2 < package.size(); ++i)
        s += quint8(package[i]);
    return quint16(s);
}

QByteArray pack(quint8 type, quint8 code, const QByteArray& payload)
{
    // Counts everything after AA 55: type, code, two length bytes, payload and two sum bytes. A
    // one-byte payload gives 7, in a 9-byte package.
    const int length = int(payload.size()) + 6;
    QByteArray p;
    p.reserve(length + 2);
    p.append(char(0xAA)).append(char(0x55)).append(char(type)).append(char(code));
    p.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF));
    p.append(payload);
    // Room for the sum has to exist before sum16() runs, since that leaves out the last two bytes
    // whatever they hold.
    p.append(2, '\0');
    const quint16 s = sum16(p);
    p[p.size() - 2] = char(s & 0xFF);
    p[p.size() - 1] = char(s >> 8);
    return p;
}

QByteArray command(quint8 code)
{
    return pack(0, 0, QByteArray(1, char(code)));
}

QByteArray ack(quint8 code, quint16 echo)
{
    QByteArray payload;
    payload.append(char(echo & 0xFF)).append(char(echo >> 8));
    return pack(1, code, payload);
}

QList<QByteArray> wholePackages(const QByteArray& bytes, quint8 code, int size)
{
    QList<QByteArray> found;
    for (qsizetype p = 0; p + size <= bytes.size();) {
        const QByteArray candidate = bytes.mid(p, size);
        if (quint8(candidate[0]) == 0xAA && quint8(candidate[1]) == 0x55 && candidate[2] == 1
            && quint8(candidate[3]) == code && (quint8(candidate[4]) | quint8(candidate[5]) << 8) == size - 2
            && sum16(candidate) == quint16(quint8(candidate[size - 2]) | quint8(candidate[size - 1]) << 8)) {
            found.append(candidate);
            p += size;
        } else {
            ++p;
        }
    }
    return found;
}

QByteArray withWrongSum(QByteArray package)
{
    if (package.size() < 2)
        return package;
    const qsizetype n = package.size();
    // The carry runs through both bytes and 0xFFFF wraps to 0, so the result always differs from
    // the stored sum.
    const quint16 s = quint16(quint8(package[n - 2]) | quint8(package[n - 1]) << 8) + 1;
    package[n - 2] = char(s & 0xFF);
    package[n - 1] = char(s >> 8);
    return package;
}

QByteArray withWrongSize(const QByteArray& package, int delta)
{
    if (package.size() < 8)
        return package;
    QByteArray payload = package.mid(6, package.size() - 8);
    // A cut larger than the payload is capped: 3 bytes with delta -5 become an empty payload.
    if (delta >= 0)
        payload.append(delta, '\0');
    else
        payload.chop(qMin<qsizetype>(-delta, payload.size()));
    return pack(quint8(package[2]), quint8(package[3]), payload);
}

QByteArray nmea(const QByteArray& body)
{
    quint8 x = 0;
    for (char c : body)
        x ^= quint8(c);
    static const char digits[] = "0123456789ABCDEF";
    QByteArray s = "$" + body + "*";
    // Both digits are written even when the first is 0, so a sentence is 6 characters longer than
    // its body.
    s.append(digits[x >> 4]).append(digits[x & 0x0F]).append("\r\n");
    return s;
}

QByteArray noise(int length, quint32 seed)
{
    QByteArray out(qMax(0, length), '\0');
    // Xorshift cannot leave a zero state and would give only zero bytes, so seed 0 is replaced.
    quint32 x = seed ? seed : 0x9E3779B9u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return out;
}

// ---- output formats --------------------------------------------------------------------

namespace {

// Lengths count the whole package, 8 bytes more than the payload, while offsets count from the
// payload's start. Format 2 has a 34-byte payload whose bytes 18 to 27 stay zero.
const SimFormat kFormats[] = {
    {0, 0x80, 42, 32},  {2, 0x82, 42, -1, 18, 10}, {3, 0x83, 42, -1}, {6, 0x90, 24, -1, 6, 4},
    {11, 0x50, 92, 32, 83, 1}, {12, 0x51, 102, 32}, {13, 0x52, 100, -1}, {14, 0x53, 50, -1},
    {15, 0x31, 60, 32}, {16, 0x32, 62, -1},  {17, 0x33, 42, -1},  {24, 0x56, 102, -1},
    {25, 0x36, 64, -1}, {26, 0x8C, 38, 28},  {27, 0x8D, 38, -1},  {29, 0x57, 109, -1},
    {30, 0x58, 137, -1}, {31, 0x59, 111, -1}, {32, 0x60, 153, -1}, {35, 0x8F, 40, -1},
    {36, 0x61, 185, -1}, {37, 0x64, 159, -1}, {38, 0x37, 80, -1},
};

void putFloat(QByteArray& b, int at, float v)
{
    std::memcpy(b.data() + at, &v, 4);
}

} // namespace

const SimFormat* simFormat(quint8 code)
{
    for (const SimFormat& f : kFormats) {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

QList<quint8> simBinaryFormats()
{
    QList<quint8> codes;
    for (const SimFormat& f : kFormats)
        codes.append(f.code);
    return codes;
}

QByteArray begsetPackage(quint8 rate, bool extended)
{
    QByteArray record(extended ? 128 : 50, '\0');
    // The twelve floats fill bytes 0 to 47; the last two of the 50 stay zero as the status word.
    const float values[12] = {0.01f, 0.02f, 0.03f, 0.0f, 0.0f, 1.0f, 100.0f, 200.0f, 300.0f, 45.5f, 1.25f, -0.5f};
    for (int i = 0; i < 12; ++i)
        putFloat(record, 4 * i, values[i]);
    if (extended)
        record.replace(50, 78, noise(78, 0xBE65E7));
    return pack(1, rate, record);
}

QByteArray formatSamplePayload(quint8 code, int index)
{
    const SimFormat* f = simFormat(code);
    if (!f)
        return {};
    // Consecutive indexes get consecutive seeds, and the added 1 keeps format 0 at index 0 off the
    // zero seed.
    QByteArray payload = noise(f->length - 8, quint32(code) * 100003u + quint32(index) + 1u);
    if (f->unusedOffset >= 0)
        payload.replace(f->unusedOffset, f->unusedLength, QByteArray(f->unusedLength, '\0'));
    if (f->subFrameOffset >= 0) {
        char& low = payload[f->subFrameOffset];
        // The upper five bits stay noise; index 9 stores 2 in the lower three.
        low = char((quint8(low) & 0xF8) | quint8(index % 7));
    }
    return payload;
}

QByteArray formatSample(quint8 code, int index)
{
    const SimFormat* f = simFormat(code);
    return f ? pack(1, f->start, formatSamplePayload(code, index)) : QByteArray();
}

QByteArray adcPackage(int index)
{
    return pack(1, 0x06, noise(22, 0xADC00000u + quint32(index)));
}

} // namespace sim
