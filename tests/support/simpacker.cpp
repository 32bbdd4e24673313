#include "tests/support/simpacker.h"

#include <QtGlobal>

namespace sim {

QByteArray hex(const char* text)
{
    QByteArray out;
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
    for (qsizetype i = 2; i + 2 < package.size(); ++i)
        s += quint8(package[i]);
    return quint16(s);
}

QByteArray pack(quint8 type, quint8 code, const QByteArray& payload)
{
    const int length = int(payload.size()) + 6;
    QByteArray p;
    p.reserve(length + 2);
    p.append(char(0xAA)).append(char(0x55)).append(char(type)).append(char(code));
    p.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF));
    p.append(payload);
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

QByteArray withWrongSum(QByteArray package)
{
    if (package.size() < 2)
        return package;
    const qsizetype n = package.size();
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
    s.append(digits[x >> 4]).append(digits[x & 0x0F]).append("\r\n");
    return s;
}

QByteArray noise(int length, quint32 seed)
{
    QByteArray out(qMax(0, length), '\0');
    quint32 x = seed ? seed : 0x9E3779B9u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return out;
}

} // namespace sim
