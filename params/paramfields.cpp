/*
 * Finds table rows by name, moves single elements between raw memory and double, and formats
 * numbers as fixed-point text. The access functions trust the row for the position and type and
 * check only the element index. Values pass through as stored counts, without the row's unit
 * applied.
 */
#include "params/paramfields.h"

#include "kernel/link/numeric.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const PParamField *findParamField(QAnyStringView name)
{
    for (const PParamField &f : kParamFields) {
        if (QAnyStringView::equal(name, QLatin1StringView(f.name)))
            return &f;
    }
    return nullptr;
}

const PParamField *findImageField(QAnyStringView name)
{
    // Device fields are searched first, so a device name would win over an equal program-part
    // name.
    if (const PParamField *f = findParamField(name))
        return f;
    for (const PParamField &f : kProgramFields) {
        if (QAnyStringView::equal(name, QLatin1StringView(f.name)))
            return &f;
    }
    return nullptr;
}

namespace {
template <typename T> T readAt(const unsigned char *p)
{
    // Copying bytes works at any address, while a cast pointer would need p aligned for T; the
    // bytes are taken in the host's order.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void writeAt(unsigned char *p, T v) { std::memcpy(p, &v, sizeof v); }

// Integer part of a double as a 64-bit value, without undefined conversions.
qint64 truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double t = std::trunc(v);
    // The limit lies just below 2^63, about 9.223e18, beyond which the cast to qint64 would be
    // undefined.
    if (t >= 9.2e18 || t <= -9.2e18)
        return 0;
    return qint64(t);
}
} // namespace

double paramFieldValue(const void *memory, const PParamField &field, int index)
{
    if (index < 0 || index >= field.count)
        return 0.0;
    const auto *p = static_cast<const unsigned char *>(memory) + field.offset + index * field.elementSize();
    switch (field.type) {
    case PFieldType::U8: return readAt<quint8>(p);
    case PFieldType::U16: return readAt<quint16>(p);
    case PFieldType::U32: return readAt<quint32>(p);
    case PFieldType::I8: return readAt<qint8>(p);
    case PFieldType::I16: return readAt<qint16>(p);
    case PFieldType::F32: return readAt<float>(p);
    case PFieldType::F64: return readAt<double>(p);
    case PFieldType::Char: return readAt<quint8>(p);
    }
    return 0.0;
}

void setParamFieldValue(void *memory, const PParamField &field, int index, double value)
{
    if (index < 0 || index >= field.count)
        return;
    auto *p = static_cast<unsigned char *>(memory) + field.offset + index * field.elementSize();
    // Going through 64 bits makes the narrowing wrap predictably: 300 stored in a U8 becomes 44,
    // and -1.7 stored in an I16 becomes 0xFFFF, which reads back as -1. Float fields take value
    // itself instead.
    const quint64 bits = quint64(truncated(value));
    switch (field.type) {
    case PFieldType::U8: case PFieldType::I8: case PFieldType::Char: writeAt<quint8>(p, quint8(bits)); break;
    case PFieldType::U16: case PFieldType::I16: writeAt<quint16>(p, quint16(bits)); break;
    case PFieldType::U32: writeAt<quint32>(p, quint32(bits)); break;
    case PFieldType::F32: writeAt<float>(p, float(value)); break;
    case PFieldType::F64: writeAt<double>(p, value); break;
    }
}

QString paramFieldText(const void *memory, const PParamField &field)
{
    const auto *p = static_cast<const char *>(memory) + field.offset;
    const int width = field.size();
    const void *zero = std::memchr(p, 0, size_t(width));
    // A text that fills its field has no zero byte, so the full width is its length.
    const int n = zero ? int(static_cast<const char *>(zero) - p) : width;
    return QString::fromLatin1(p, n);
}

namespace {

// Rounds the exact decimal digits of value to `decimals` places, halves toward +infinity, for a
// value too large for roundTo() to scale without losing its last bits.
QString exactFixedText(double value, int decimals)
{
    // A double this large has at most a few dozen binary places: 96 decimals hold them all.
    char buf[512];
    // The largest double has 309 integer digits; with the point and 96 decimals that makes 406
    // characters, which fit the buffer.
    const int n = std::snprintf(buf, sizeof buf, "%.*f", 96, std::fabs(value));
    if (n <= 0 || n >= int(sizeof buf))
        return QString::number(value, 'f', decimals);
    QByteArray digits(buf, n);
    const qsizetype point = digits.indexOf('.');
    const QByteArray rest = digits.mid(point + 1 + decimals);
    QByteArray kept = digits.left(point) + digits.mid(point + 1, decimals);
    const bool negative = value < 0.0;
    // Away from zero for a positive half or more; for a negative value only beyond a half.
    bool up = !rest.isEmpty() && rest[0] >= '5';
    // An exact half of a negative value stays, since rounding toward +infinity means a smaller
    // magnitude: with one decimal, 1125899906842624.25 ends in .3, but -1125899906842624.25 ends
    // in .2.
    if (negative && !rest.isEmpty() && rest[0] == '5')
        up = rest.mid(1).count('0') != rest.size() - 1;
    if (up) {
        // The carry runs left through the nines: with one decimal, 99.9 is held as "999" and
        // becomes "000", then "1000".
        qsizetype i = kept.size() - 1;
        for (; i >= 0 && kept[i] == '9'; --i)
            kept[i] = '0';
        if (i >= 0)
            kept[i] = char(kept[i] + 1);
        else
            kept.prepend('1');
    }
    // Counted from the right after the carry, because a prepended digit moves the point: "1000"
    // with one decimal is 100.0.
    const qsizetype whole = kept.size() - decimals;
    QByteArray out = kept.left(whole);
    if (decimals > 0)
        out += '.' + kept.mid(whole);
    const bool zero = kept.count('0') == kept.size();
    if (negative && !zero)
        out.prepend('-');
    return QString::fromLatin1(out);
}

} // namespace

QString fixedText(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    // From 2^52 on, neighbouring doubles are at least 1 apart, so the scaled value has no fraction
    // bits left to round by.
    if (std::isfinite(value) && std::fabs(value) * std::pow(10.0, decimals) >= 4503599627370496.0
        && decimals <= 30)
        return exactFixedText(value, decimals);
    double v = roundTo(value, decimals); // halves toward +infinity
    if (v == 0.0)
        v = 0.0; // no "-0.00"
    return QString::number(v, 'f', decimals);
}
