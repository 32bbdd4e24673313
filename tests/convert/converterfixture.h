#pragma once
// Sessions, record files and logs written by hand for the conversion tests, and a recorder of
// the conversion worker's signals.

#include "convert/pconverter.h"
#include "params/pparam.h"

#include "support/simpacker.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <cstring>

namespace convtest {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QStringList textLines(const QString& path)
{
    QString text = QString::fromUtf8(readFile(path));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The 50-byte initial-alignment record as the device sends it (sim fixture).
inline QByteArray begsetRecord()
{
    return sim::begsetPackage(100).mid(6, 50);
}

// A parameter image with the output data format and program type of a session.
inline bool writePrm(const QString& path, int format, quint8 programType = 222)
{
    PParam p;
    p.image.OutputDataFormat = quint8(format);
    p.image.ProgramType = programType;
    p.image.Params.Period = 100;
    return p.savePrm(path);
}

// "<dir>/<base>.prm" and "<dir>/<base>.bin": the alignment record, the records, then `tail`
// bytes of a record cut short.
inline QString writeSession(const QString& dir, const QString& base, int format, const QList<QByteArray>& records,
                            const QByteArray& tail = {}, quint8 programType = 222)
{
    const QString bin = dir + QLatin1Char('/') + base + QStringLiteral(".bin");
    if (!writePrm(dir + QLatin1Char('/') + base + QStringLiteral(".prm"), format, programType))
        return {};
    QByteArray bytes = begsetRecord();
    for (const QByteArray& r : records)
        bytes += r;
    bytes += tail;
    return writeFile(bin, bytes) ? bin : QString();
}

// `count` sample records of a binary format from the simulated device's own payloads.
inline QList<QByteArray> samples(int format, int count)
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i)
        out.append(sim::formatSamplePayload(quint8(format), i));
    return out;
}

// A saved parameter package: head, the 2048-byte device part of the image, sum.
inline QByteArray rpmOf(const QByteArray& prm)
{
    return sim::pack(1, 0x0B, prm.left(2048));
}

// What a worker emitted, in order; positions as (done, expected).
class Recorder : public QObject
{
public:
    explicit Recorder(PConverter* c, Qt::ConnectionType type = Qt::AutoConnection)
    {
        connect(c, &PConverter::statusChanged, this, [this](const QString& s) { status.append(s); }, type);
        connect(c, &PConverter::positionChanged, this,
                [this](int p, int t) { positions.append({p, t}); }, type);
        connect(c, &PConverter::finished, this, [this](bool ok) { results.append(ok); }, type);
    }
    QStringList status;
    QList<QPair<int, int>> positions;
    QList<bool> results;
};

} // namespace convtest
