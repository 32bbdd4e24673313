#pragma once

// Shared fixture of the data-model tests: a parameter set with plain scales and a data model on
// it, a little-endian packer for hand-made payloads (never the production encoders), and value
// copies of packed fields for QCOMPARE.

#include "decoding/pdata.h"
#include "params/pparam.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>
#include <memory>

// Packed fields are read into values before QCOMPARE binds references to them.
template <typename T>
T val(T x)
{
    return x;
}

// Little-endian payload builder.
class Bytes
{
public:
    Bytes &u8(quint8 v) { m_b.append(char(v)); return *this; }
    Bytes &u16(quint16 v) { return le(v, 2); }
    Bytes &i16(qint16 v) { return le(quint16(v), 2); }
    Bytes &u32(quint32 v) { return le(v, 4); }
    Bytes &i32(qint32 v) { return le(quint32(v), 4); }
    Bytes &i64(qint64 v) { return le(quint64(v), 8); }
    Bytes &zeros(int n) { m_b.append(QByteArray(n, '\0')); return *this; }
    Bytes &raw(const QByteArray &b) { m_b.append(b); return *this; }
    QByteArray bytes() const { return m_b; }
    operator QByteArray() const { return m_b; }

private:
    Bytes &le(quint64 v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_b.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    QByteArray m_b;
};

struct DataFixture
{
    DataFixture()
        : param(std::make_unique<PParam>()), data(std::make_unique<PData>(param.get()))
    {
        param->image.gyroScale = 100;
        param->image.accScale = 10000;
        param->image.magScale = 10;
        param->image.Params.Period = 10;
        param->image.Params.DeviceType = 1;   // with magnetometers
    }

    PData &d() { return *data; }
    P_Data &cur() { return data->current; }

    std::unique_ptr<PParam> param;
    std::unique_ptr<PData> data;
};
