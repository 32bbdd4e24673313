/*
 * Decodes initial-alignment packages into a rounded value, stores that value as a binary record,
 * reads it back and formats it as text. A package passes checkPackage first; its record, starting
 * at byte 6, then goes through update() into m_value, which write() and the text methods use. The
 * extended class hands the first 50 bytes to the same base code and keeps the other 78 unchanged
 * in m_extension. The virtual packageSize() lets both classes share one check.
 */
#include "kernel/pbegset.h"

#include "kernel/link/headingtext.h"
#include "kernel/link/numeric.h"

#include <QFileDevice>
#include <QIODevice>
#include <cstring>

namespace {

// value = round(raw × 1000) × 0.001, halves toward +infinity; the product is exact in double.
double roundToThousandths(float raw)
{
    // For example, 12.3456 gives 12345.6, then 12346, then 12.346; the negative half -0.0625 gives
    // -62.5, then -62, then -0.062.
    const double x = double(raw) * 1000.0;
    if (x != x)
        return x;   // NaN stays NaN: the device reported no value
    return double(roundHalfUp(x)) * 0.001;
}

QString fixed(double v, int width, int decimals)
{
    // The width is a minimum: shorter numbers are padded on the left, longer ones are not cut.
    return QStringLiteral("%1").arg(v, width, 'f', decimals, QLatin1Char(' '));
}

// A heading: rounded, then within [0, 360).
QString heading(double v, int width, int decimals)
{
    return headingText(v, decimals).rightJustified(width, QLatin1Char(' '));
}

QString bits8(quint8 b)
{
    return QStringLiteral("%1").arg(uint(b), 8, 2, QLatin1Char('0'));
}

quint16 storedSum(const QByteArray &package)
{
    const int n = int(package.size());
    // Low byte first: 34 12 reads as 0x1234. The quint8 casts stop a negative char from setting
    // the upper bits. The package must hold at least two bytes, which checkPackage ensures by
    // testing the size first.
    return quint16(quint8(package.at(n - 2)) | (quint8(package.at(n - 1)) << 8));
}

} // namespace

PBegset::PBegset() = default;
PBegset::~PBegset() = default;

bool PBegset::checkPackage(const QByteArray &package) const
{
    const int n = packageSize();
    if (package.size() != n)
        return false;
    // The sum leaves out the first two bytes and the stored sum itself, so 54 of 58 bytes count in
    // the basic package and 132 of 136 in the extended one. It is compared modulo 65536.
    return quint16(byteSum(package, 2, n - 4)) == storedSum(package);
}

bool PBegset::fromPackage(const QByteArray &package)
{
    // A rejected package leaves both the value and the rate as they were.
    if (!checkPackage(package))
        return false;
    update(package.constData() + 6);
    m_rate = quint8(package.at(3));
    return true;
}

void PBegset::update(const char *record50)
{
    PBegsetRecord r;
    // The caller must supply 50 readable bytes. Copying them avoids any alignment demand on the
    // source, which may point into the middle of a package.
    std::memcpy(&r, record50, sizeof r);
    update(r);
}

void PBegset::update(const PBegsetRecord &r)
{
    m_value.heading = roundToThousandths(r.Heading);
    m_value.pitch = roundToThousandths(r.Pitch);
    m_value.roll = roundToThousandths(r.Roll);
    for (int i = 0; i < 3; ++i) {
        m_value.gyro[i] = roundToThousandths(r.Gyros[i]);
        m_value.acc[i] = roundToThousandths(r.Accelerometers[i]);
        m_value.mag[i] = roundToThousandths(r.Magnetometers[i]);
    }
    m_value.usw = r.USW;
    // A status word of 0x1234 gives 0x12 here and 0x34 in uswLow.
    m_value.uswHigh = quint8(r.USW >> 8);
    m_value.uswLow = quint8(r.USW & 0xFF);
}

// Narrows the stored doubles back to float, so the result carries the rounded values rather than
// the bits first received. A heading placed by setHeading() is not rounded to thousandths here,
// but is when the record is read back through update().
PBegsetRecord PBegset::record() const
{
    PBegsetRecord r;
    for (int i = 0; i < 3; ++i) {
        r.Gyros[i] = float(m_value.gyro[i]);
        r.Accelerometers[i] = float(m_value.acc[i]);
        r.Magnetometers[i] = float(m_value.mag[i]);
    }
    r.Heading = float(m_value.heading);
    r.Roll = float(m_value.roll);
    r.Pitch = float(m_value.pitch);
    r.USW = m_value.usw;
    return r;
}

void PBegset::write(QIODevice *device) const
{
    if (!device)
        return;
    const PBegsetRecord r = record();
    char bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    device->write(bytes, sizeof bytes);
    // QIODevice itself has no flush, so file devices are picked out by the cast; for others, such
    // as a memory buffer, it yields null and the step is skipped.
    if (auto *f = qobject_cast<QFileDevice *>(device))
        f->flush();
}

bool PBegset::read(QIODevice *device)
{
    if (!device)
        return false;
    char bytes[RecordSize];
    // A short read or an error (-1) leaves the value unchanged, though bytes already taken from a
    // sequential device are gone.
    if (device->read(bytes, RecordSize) != RecordSize)
        return false;
    update(bytes);
    return true;
}

QStringList PBegset::toLine() const
{
    return {QStringLiteral("Initial alignment ______________________ Heading = %1        Roll = %2       Pitch = %3")
                .arg(heading(m_value.heading, 10, 3), fixed(m_value.roll, 10, 3), fixed(m_value.pitch, 10, 3))};
}

QStringList PBegset::toText() const
{
    const P_Begset &v = m_value;
    // The record is packed: its values are passed by value, never through pointers.
    auto triple = [](const char *name, double x, double y, double z) {
        // One arg call with all strings substitutes them together, so inserted text is not
        // searched for place markers.
        return QStringLiteral("    %1X = %2    %1Y = %3    %1Z = %4")
            .arg(QLatin1String(name), fixed(x, 10, 3), fixed(y, 10, 3), fixed(z, 10, 3));
    };
    // The status word is printed low byte first, each byte as eight binary digits.
    return {
        QStringLiteral("                       Initial alignment"),
        QStringLiteral("     Heading = %1        Roll = %2       Pitch = %3         USW = %4 %5")
            .arg(heading(v.heading, 10, 3), fixed(v.roll, 10, 3), fixed(v.pitch, 10, 3), bits8(v.uswLow), bits8(v.uswHigh)),
        triple("Udus_sr", v.gyro[0], v.gyro[1], v.gyro[2]),
        triple("Uaks_sr", v.acc[0], v.acc[1], v.acc[2]),
        triple("Umag_sr", v.mag[0], v.mag[1], v.mag[2]),
    };
}

// ---------------------------------------------------------------------------------------------

ExtendedBegset::ExtendedBegset() = default;

// Repeats the base sequence instead of calling it, because the base would take the basic 50 bytes
// alone. The extension starts at package byte 56 and ends just before the two sum bytes.
bool ExtendedBegset::fromPackage(const QByteArray &package)
{
    if (!checkPackage(package))
        return false;
    updateExtended(package.constData() + 6);
    m_rate = quint8(package.at(3));
    return true;
}

void ExtendedBegset::updateExtended(const char *record128)
{
    update(record128);
    setExtension(record128 + PBegset::RecordSize);
}

void ExtendedBegset::setExtension(const char *extension78)
{
    std::memcpy(&m_extension, extension78, sizeof m_extension);
}

void ExtendedBegset::write(QIODevice *device) const
{
    if (!device)
        return;
    const PBegsetRecord r = record();
    char bytes[RecordSize];
    // The basic part is rebuilt from the rounded value, while the extension goes out byte for byte
    // as it was stored; 50 + 78 bytes fill the buffer.
    std::memcpy(bytes, &r, sizeof r);
    std::memcpy(bytes + sizeof r, &m_extension, sizeof m_extension);
    device->write(bytes, sizeof bytes);
    if (auto *f = qobject_cast<QFileDevice *>(device))
        f->flush();
}

bool ExtendedBegset::read(QIODevice *device)
{
    // The basic part is stored before the extension is read, so when only the extension is short
    // the result is false with a new basic value and the old extension.
    if (!PBegset::read(device))
        return false;
    return readExtension(device);
}

bool ExtendedBegset::readExtension(QIODevice *device)
{
    if (!device)
        return false;
    char bytes[ExtensionSize];
    if (device->read(bytes, ExtensionSize) != ExtensionSize)
        return false;
    setExtension(bytes);
    return true;
}

QStringList ExtendedBegset::toLine() const
{
    return PBegset::toLine();
}

QStringList ExtendedBegset::toText() const
{
    QStringList lines = PBegset::toText();
    const PBegsetExtension &e = m_extension;
    QString temps = QStringLiteral("    Temperature = %1").arg(e.Temperature[0]);
    for (int i = 1; i < 9; ++i)
        temps += QStringLiteral("   %1").arg(e.Temperature[i]);
    // The labels Reserved1 and Reserved2 count from one, while the fields behind them, Reserved0
    // and Reserved1, count from zero.
    lines << temps
          << QStringLiteral("    UT_sr = %1    UP_sr = %2").arg(e.UT_sr).arg(e.UP_sr)
          << QStringLiteral("    Lat = %1    Long = %2    Alt = %3")
                 .arg(e.Latitude, 0, 'f', 9).arg(e.Longitude, 0, 'f', 9).arg(e.Altitude, 0, 'f', 3)
          << QStringLiteral("    V_East = %1    V_North = %2    V_Up = %3")
                 .arg(double(e.VEast), 0, 'f', 2).arg(double(e.VNorth), 0, 'f', 2).arg(double(e.VUp), 0, 'f', 2)
          << QStringLiteral("    g_true = %1    Reserved1 = %2    Reserved2 = %3")
                 .arg(e.GTrue, 0, 'f', 6).arg(double(e.Reserved0), 0, 'f', 6).arg(double(e.Reserved1), 0, 'f', 6);
    return lines;
}
