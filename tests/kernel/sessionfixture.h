#pragma once
// Shared by the replay and raw-log tests: a session recorded live from the simulated device.

#include "kerneltestbench.h"

#include "kernel/poutputformats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sessiontest {

using namespace kerneltest;

constexpr int kBookkeeping = int(offsetof(P_Data, heading)); // run state and counters

inline QByteArray cleanMemory(quint16 period)
{
    QByteArray m(2048, '\0');
    m.replace(2040, 8, QByteArray("SIM00042"));
    m[18] = char(period & 0xFF);
    m[19] = char(period >> 8);
    return m;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The measured part of an output record (the run's bookkeeping left out).
inline QByteArray measured(const P_Data& d)
{
    return QByteArray(reinterpret_cast<const char*>(&d) + kBookkeeping, int(sizeof d) - kBookkeeping);
}

inline QList<QByteArray> measured(const QList<QList<QVariant>>& spy)
{
    QList<QByteArray> out;
    for (const QList<QVariant>& args : spy)
        out.append(measured(args.at(0).value<P_Data>()));
    return out;
}

struct Live
{
    QList<QByteArray> averaged;
    QString bin;
    QString prm;
    QByteArray sent; // every byte the device sent: the raw log of the line
};

// A run of `format` whose device sends `stream` after the start command, recorded into `dir`.
inline Live recordLiveStream(const QString& dir, quint8 format, const SimStream& stream, quint16 averaging,
                             qint32 recordDuration = 0, int expectedRecords = 0)
{
    Live live;
    SimDevice dev;
    dev.setParamMemory(cleanMemory(100));
    dev.setStream(startCommandOf(format), stream);
    PKernel k;
    setPortName(k.workingParam(), dev.portName());
    k.workingParam()->image.baudCode = 7;
    k.workingParam()->image.OutputDataFormat = format;
    k.workingParam()->image.averagingCount = averaging;
    k.workingParam()->image.recordDuration = recordDuration;
    k.data()->setDataDir(dir + "/");
    k.setRecordEnabled(true);
    QObject::connect(&k, qOverload<bool>(&PKernel::completeRunTrevant), &k, [&k](bool ok) {
        if (ok)
            k.setRecording(true);
    });
    if (!k.openPort())
        return live;
    QSignalSpy records(&k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy started(&k, qOverload<bool>(&PKernel::completeRunTrevant));
    k.data()->reset();
    k.runTrevant();
    if (!started.wait(30000) || !started.first().first().toBool())
        return live;
    QElapsedTimer clock;
    clock.start();
    while (dev.isStreaming() && clock.elapsed() < 20000)
        QTest::qWait(20);
    dev.waitForSent(10000);
    // The last packages on their way: every byte the device wrote taken by the program.
    if (expectedRecords > 0)
        static_cast<void>(QTest::qWaitFor([&] { return records.count() >= expectedRecords; }, 20000));
    else
        static_cast<void>(QTest::qWaitFor([&] { return k.reader()->streamPosition() == dev.sentBytes(); }, 20000));
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    k.runStop();
    k.closePort();
    live.averaged = measured(records);
    live.sent = dev.sentData();
    const QStringList bins = QDir(dir).entryList({"*.bin"}, QDir::Files);
    if (bins.size() == 1) {
        live.bin = dir + "/" + bins.first();
        live.prm = dir + "/" + QFileInfo(bins.first()).completeBaseName() + ".prm";
    }
    return live;
}

// A run of `count` packages of a binary `format` at 100 Hz, recorded into `dir`.
inline Live recordLive(const QString& dir, quint8 format, int count, quint16 averaging, qint32 recordDuration = 0)
{
    return recordLiveStream(dir, format, sim::formatStream(format, 100, 70, count), averaging, recordDuration,
                            count / qMax<int>(1, averaging));
}

} // namespace sessiontest
