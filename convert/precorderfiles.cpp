#include "convert/precorderfiles.h"

#include "convert/ptextreport.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstring>

namespace {

constexpr int kHeadSize = 6;

// The package's values lie at unaligned offsets: copied out, never read through a cast pointer.
template <typename T>
T valueAt(const QByteArray& bytes, int offset)
{
    T v;
    std::memcpy(&v, bytes.constData() + offset, sizeof v);
    return v;
}

float floatAt(const QByteArray& bytes, int offset)
{
    return valueAt<float>(bytes, offset);
}

// The whole input when it is exactly `size` bytes long and one read returns them all.
bool readWhole(QFile& in, qint64 size, QByteArray& bytes)
{
    if (in.size() != size)
        return false;
    bytes = in.read(size);
    return bytes.size() == size;
}

// Opens the text file (truncated) and the input; false when either cannot be opened.
bool openPair(const QString& fileName, QFile& text, QFile& in)
{
    text.setFileName(recorderTextFileName(fileName));
    if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    in.setFileName(fileName);
    if (!in.open(QIODevice::ReadOnly)) {
        text.close();
        return false;
    }
    return true;
}

// Writes the text and reports whether all of it reached the file; a text that did not is taken
// back, so that a failure always leaves an empty file.
bool finish(QFile& text, const QString& content)
{
    QTextStream out(&text);
    out << content;
    out.flush();
    const bool ok = out.status() == QTextStream::Ok && text.error() == QFileDevice::NoError && text.flush();
    if (!ok)
        text.resize(0);
    text.close();
    return ok;
}

QString hex2(quint8 v)
{
    return QStringLiteral("%1").arg(uint(v), 2, 16, QLatin1Char('0'));
}

} // namespace

QString recorderTextFileName(const QString& fileName)
{
    const QFileInfo info(fileName);
    return QStringLiteral("%1/%2-%3.txt").arg(info.absolutePath(), info.completeBaseName(), info.suffix());
}

bool convertRecorderCdxToTxt(const QString& fileName)
{
    QFile text;
    QFile in;
    if (!openPair(fileName, text, in))
        return false;
    QByteArray bytes;
    if (!readWhole(in, kRecorderDataFileSize, bytes))
        return false;
    in.close();

    QString content;
    content.reserve(kRecorderDataRecords * 52);
    for (int i = 0; i < kRecorderDataRecords; ++i) {
        const int at = kHeadSize + 16 * i;
        content += QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(i, 5)
                       .arg(valueAt<qint16>(bytes, at), 6)
                       .arg(valueAt<qint16>(bytes, at + 2), 6)
                       .arg(fixedField(floatAt(bytes, at + 4), 10, 5), fixedField(floatAt(bytes, at + 8), 10, 5),
                            fixedField(floatAt(bytes, at + 12), 10, 5));
        if (i + 1 < kRecorderDataRecords)
            content += QLatin1Char('\n');
    }
    return finish(text, content);
}

bool convertRecorderCpxToTxt(const QString& fileName)
{
    QFile text;
    QFile in;
    if (!openPair(fileName, text, in))
        return false;
    QByteArray bytes;
    QString content;
    bool converted = false;
    if (readWhole(in, kRecorderPositionFileSize, bytes)) {
        // Result of one calibration position.
        const auto angles = [&](int at) {
            return QStringLiteral("%1 %2 %3")
                .arg(fixedField(floatAt(bytes, at), 10, 4), fixedField(floatAt(bytes, at + 4), 10, 4),
                     fixedField(floatAt(bytes, at + 8), 10, 4));
        };
        content = QStringLiteral("ClbType    = %1\n").arg(hex2(quint8(bytes[6])))
                  + QStringLiteral("CurrPos    = %1\n").arg(uint(quint8(bytes[7])))
                  + QStringLiteral("RemPos     = %1\n").arg(uint(quint8(bytes[8])))
                  + QStringLiteral("Success    = %1\n").arg(uint(quint8(bytes[9])))
                  + QStringLiteral("Angles     = %1\n").arg(angles(10))
                  + QStringLiteral("Mags       = %1\n").arg(angles(22))
                  + QStringLiteral("USW        = %1").arg(binaryField(valueAt<quint16>(bytes, 34), 16));
        converted = true;
    }
    in.seek(0);
    if (readWhole(in, kRecorderResultFileSize, bytes)) {
        // Result of the whole calibration: Tm_c by rows and Hm0.
        const auto row = [&](int at, int width, int decimals) {
            return QStringLiteral("%1 %2 %3")
                .arg(fixedField(floatAt(bytes, at), width, decimals),
                     fixedField(floatAt(bytes, at + 4), width, decimals),
                     fixedField(floatAt(bytes, at + 8), width, decimals));
        };
        content = QStringLiteral("ClbType    = %1\n").arg(hex2(quint8(bytes[6])))
                  + QStringLiteral("UsedPos    = %1\n").arg(uint(quint8(bytes[7])))
                  + QStringLiteral("Reserved   = %1\n").arg(uint(quint8(bytes[8])))
                  + QStringLiteral("Success    = %1\n").arg(uint(quint8(bytes[9])))
                  + QStringLiteral("Tm_c       = %1\n").arg(row(10, 8, 5))
                  + QStringLiteral("             %1\n").arg(row(22, 8, 5))
                  + QStringLiteral("             %1\n").arg(row(34, 8, 5))
                  + QStringLiteral("Hm0        = %1").arg(row(46, 7, 2));
        converted = true;
    }
    in.close();
    if (!converted) {
        text.close();
        return false;
    }
    return finish(text, content);
}
