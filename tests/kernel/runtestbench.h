#pragma once
// Shared by the run tests: a simulated device with clean parameter memory and a kernel whose port
// is open on it, its session folder in a temporary directory, and spies on the run signals.

#include "kerneltestbench.h"

#include "kernel/poutputformats.h"
#include "support/threadsanitizer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

namespace runtest {

using namespace kerneltest;

// Parameter memory: zeros, with an IDN, a device name and an output rate.
inline QByteArray cleanMemory(quint16 period = 100)
{
    QByteArray m(2048, '\0');
    m.replace(2040, 8, QByteArray("SIM00042"));
    m.replace(610, 8, QByteArray("TRV-SIM\0", 8));
    m[18] = char(period & 0xFF);
    m[19] = char(period >> 8);
    return m;
}

inline qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The packages of `code` and `size` in what the device wrote, found apart from the program.
inline QList<QByteArray> packagesSent(const QByteArray& sent, quint8 code, int size)
{
    return sim::wholePackages(sent, code, size);
}

// The records of a ".bin" file (after its 50-byte alignment record) or a ".dat" file.
inline QList<QByteArray> recordsOf(const QByteArray& file, int header, int size)
{
    QList<QByteArray> records;
    for (qsizetype at = header; at + size <= file.size(); at += size)
        records.append(file.mid(at, size));
    return records;
}

struct RunBench
{
    SimDevice dev;
    PKernel k;
    QTemporaryDir tmp;
    QString dataDir;

    explicit RunBench(qint32 baud = 115200, quint8 baudCode = 7, quint16 period = 100)
    {
        dev.setBaudRate(baud);
        dev.setParamMemory(cleanMemory(period));
        setPortName(k.workingParam(), dev.portName());
        k.workingParam()->image.baudCode = baudCode;
        k.workingParam()->image.averagingCount = 1;
        dataDir = tmp.path() + "/data/";
        k.data()->setDataDir(dataDir);
        QVERIFY(k.openPort());
    }
    ~RunBench() { k.closePort(); }

    void setFormat(quint8 code) { k.workingParam()->image.OutputDataFormat = code; }
    // Recording as the run view switches it: enabled now, the Write action on as soon as the
    // run has started (the start's stop command switches it off).
    void setRecording(bool on)
    {
        k.setRecordEnabled(on);
        QObject::disconnect(recordOnStart);
        QObject::disconnect(recordOnAdcStart);
        if (!on)
            return;
        auto writeOn = [this](bool ok) {
            if (ok)
                k.setRecording(true);
        };
        recordOnStart = QObject::connect(&k, qOverload<bool>(&PKernel::completeRunTrevant), &k, writeOn);
        recordOnAdcStart = QObject::connect(&k, qOverload<bool>(&PKernel::completeRunAdcData), &k, writeOn);
    }
    QMetaObject::Connection recordOnStart;
    QMetaObject::Connection recordOnAdcStart;
    // The stream of a binary format after its start command.
    void streamFormat(quint8 code, int rateHz, int count = -1)
    {
        dev.setStream(startCommandOf(code), sim::formatStream(code, rateHz, 70, count));
    }
    // Resets the data model as the run view does, starts the run; the start's result. The wait only
    // bounds the test: it stretches where the sanitizer slows the link's threads.
    bool startRun(int timeoutMs = 5000)
    {
        QSignalSpy started(&k, qOverload<bool>(&PKernel::completeRunTrevant));
        k.data()->reset();
        k.runTrevant();
        if (!started.wait(timeoutMs * threadsanitizer::SlowerBy))
            return false;
        return started.first().first().toBool();
    }
    QStringList files(const QString& pattern) const
    {
        return QDir(dataDir).entryList({pattern}, QDir::Files, QDir::Name);
    }
    // The command packages the device received, with the time each arrived.
    QList<SimPackage> commands() const
    {
        QList<SimPackage> out;
        for (const SimPackage& p : dev.received()) {
            if (p.isCommand())
                out.append(p);
        }
        return out;
    }
    // The largest time between the arrivals of two commands that the device's reads allow: the
    // later one's read time (its whole millisecond, hence + 1) less the last time the device
    // found the line empty before reading the earlier one. -1 when either is missing.
    qint64 commandGapAtMost(quint8 earlier, quint8 later) const
    {
        const SimPackage* a = nullptr;
        const SimPackage* b = nullptr;
        const QList<SimPackage> sent = commands();
        for (const SimPackage& p : sent) {
            if (!a && p.commandCode() == earlier)
                a = &p;
            else if (a && !b && p.commandCode() == later)
                b = &p;
        }
        return a && b ? b->atMs + 1 - a->quietMs : -1;
    }
    int commandCount(quint8 code) const { return int(dev.receivedCommands().count(code)); }
};

} // namespace runtest
