#include "convert/precorderfiles.h"

#include "convert/ptextreport.h"
#include "kernel/link/wholefile.h"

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

// Opens the text file (written whole at the end) and the input. False when the text file cannot
// be written (*failure says why); an input that cannot be opened is left closed.
bool openPair(const QString& fileName, WholeFile& text, QFile& in, FileWriteFailure* failure)
{
    if (!text.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (failure)
            *failure = text.failure();
        return false;
    }
    in.setFileName(fileName);
    in.open(QIODevice::ReadOnly);
    return true;
}

// Puts the text in place of an earlier file when all of it reached the file system; otherwise
// the earlier file keeps its bytes and *failure says why.
bool finish(WholeFile& text, const QString& content, FileWriteFailure* failure)
{
    QTextStream out(&text);
    out << content;
    out.flush();
    if (out.status() == QTextStream::Ok && text.commit())
        return true;
    text.cancel();
    if (failure)
        *failure = text.failure();
    return false;
}

// A recorder file that cannot be converted leaves its text file empty.
bool emptied(WholeFile& text, FileWriteFailure* failure)
{
    finish(text, QString(), failure);
    return false;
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

bool convertRecorderCdxToTxt(const QString& fileName, FileWriteFailure* failure)
{
    WholeFile text(recorderTextFileName(fileName));
    QFile in;
    if (!openPair(fileName, text, in, failure))
        return false;
    QByteArray bytes;
    if (!in.isOpen() || !readWhole(in, kRecorderDataFileSize, bytes))
        return emptied(text, failure);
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
    return finish(text, content, failure);
}

bool convertRecorderCpxToTxt(const QString& fileName, FileWriteFailure* failure)
{
    WholeFile text(recorderTextFileName(fileName));
    QFile in;
    if (!openPair(fileName, text, in, failure))
        return false;
    if (!in.isOpen())
        return emptied(text, failure);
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
    if (!converted)
        return emptied(text, failure);
    return finish(text, content, failure);
}
