#include "params/paramfields.h"

#include "kernel/link/numeric.h"

#include <cmath>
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
    const int n = zero ? int(static_cast<const char *>(zero) - p) : width;
    return QString::fromLatin1(p, n);
}

QString fixedText(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    double v = roundTo(value, decimals); // halves toward +infinity
    if (v == 0.0)
        v = 0.0; // no "-0.00"
    return QString::number(v, 'f', decimals);
}
