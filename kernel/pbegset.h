#pragma once

// Initial-alignment records. A device that starts streaming first reports the result of its
// initial alignment: the attitude it found, the mean sensor readings during the alignment and
// its status word (basic 50-byte record in a 58-byte package), and in the extended variant
// temperatures, pressure-sensor means, position, velocity and gravity (128-byte record in a
// 136-byte package). A ".bin" session file begins with the record in the package layout.

#include "kernel/pbegsetrecord.h"

#include <QByteArray>
#include <QMetaType>
#include <QStringList>
#include <QtGlobal>
#include <cstddef>
#include <type_traits>

class QIODevice;

// The decoded initial-alignment value carried by completeRunTrevant(P_Begset).
#pragma pack(push, 1)
struct P_Begset
{
    double heading;
    double pitch;
    double roll;
    double gyro[3];
    double acc[3];
    double mag[3];
    quint16 usw;
    quint8 uswHigh;
    quint8 uswLow;
};
#pragma pack(pop)

static_assert(sizeof(P_Begset) == 100);
static_assert(offsetof(P_Begset, usw) == 96);
static_assert(std::is_trivially_copyable_v<P_Begset>);

Q_DECLARE_METATYPE(P_Begset)

class PBegset
{
public:
    static constexpr int RecordSize = 50;
    static constexpr int PackageSize = 58;

    PBegset();
    virtual ~PBegset();

    // Accepts a package of exactly packageSize() bytes whose byte sum of bytes 2..N-3 equals
    // the 16-bit value in its last two bytes; then takes the value and the rate byte.
    virtual bool fromPackage(const QByteArray &package);
    // Writes the record in its package layout and flushes.
    virtual void write(QIODevice *device) const;
    // Reads the record back; true only when it arrived whole. The rate is not touched.
    virtual bool read(QIODevice *device);
    virtual QStringList toLine() const;
    virtual QStringList toText() const;
    virtual int recordSize() const { return RecordSize; }
    virtual int packageSize() const { return PackageSize; }
    virtual bool isExtended() const { return false; }

    // Value from a 50-byte record, each float rounded to a multiple of 0.001.
    void update(const PBegsetRecord &record);
    void update(const char *record50);
    // Heading unrounded (automatic start puts the first joined sample's heading here).
    void setHeading(double heading) { m_value.heading = heading; }

    quint8 rate() const { return m_rate; }
    const P_Begset &value() const { return m_value; }
    // The record as write() lays it out (floats in package order).
    PBegsetRecord record() const;

protected:
    // Fields in the package's check: exact size and byte sum.
    bool checkPackage(const QByteArray &package) const;

    quint8 m_rate = 0;
    P_Begset m_value{};
};

class ExtendedBegset : public PBegset
{
public:
    static constexpr int RecordSize = 128;
    static constexpr int PackageSize = 136;
    static constexpr int ExtensionSize = 78;

    ExtendedBegset();

    bool fromPackage(const QByteArray &package) override;
    void write(QIODevice *device) const override;
    bool read(QIODevice *device) override;
    QStringList toLine() const override;
    QStringList toText() const override;
    int recordSize() const override { return RecordSize; }
    int packageSize() const override { return PackageSize; }
    bool isExtended() const override { return true; }

    // Reads the 78-byte extension; stores it only when it arrived whole.
    bool readExtension(QIODevice *device);
    // A 128-byte record: the basic value from its first 50 bytes, the extension from the rest.
    void updateExtended(const char *record128);
    void setExtension(const PBegsetExtension &extension) { m_extension = extension; }
    void setExtension(const char *extension78);
    const PBegsetExtension &extension() const { return m_extension; }

private:
    PBegsetExtension m_extension{};
};
