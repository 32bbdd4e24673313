#pragma once
// Shared by the kernel's operation tests: a simulated device with a kernel whose port is open
// on it, the table of operations, and small helpers.

#include "decoding/pdata.h"
#include "kernel/link/numeric.h"
#include "kernel/link/packagereader.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include "support/simdevice.h"
#include "support/simpacker.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <functional>

namespace kerneltest {

inline void setPortName(PParam* set, const QString& name)
{
    std::memset(set->image.portName, 0, sizeof set->image.portName);
    const QByteArray bytes = name.toLatin1().left(int(sizeof set->image.portName));
    std::memcpy(set->image.portName, bytes.constData(), size_t(bytes.size()));
}

inline QByteArray imageBytes(const PParam* set)
{
    return QByteArray(reinterpret_cast<const char*>(&set->image), int(sizeof set->image));
}

// A device-information record with recognisable text fields.
inline QByteArray devInfoRecord()
{
    QByteArray r = sim::noise(166, 0x5151);
    const QByteArray imuFw = QByteArray("IMU-FW 3.14").leftJustified(40, '\0');
    r.replace(58, 40, imuFw);
    return r;
}

// Parameter memory with a given IDN and Device_Name; the rest deterministic noise.
inline QByteArray paramMemory(const QByteArray& idn, const QByteArray& deviceName)
{
    QByteArray m = sim::noise(2048, 0x7777);
    m.replace(2040, 8, idn.leftJustified(8, '\0').left(8));
    m.replace(610, 8, deviceName.leftJustified(8, '\0').left(8));
    return m;
}

inline quint32 le32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
// A float read back from the wire's scaled integers.
inline bool near(float value, double expected) { return qAbs(double(value) - expected) < 1e-5; }

inline qint16 le16(const QByteArray& b, int at) { return qFromLittleEndian<qint16>(b.constData() + at); }

// One device operation as the tests drive it.
struct OpCase
{
    const char* name;
    std::function<void(PKernel&)> start;
    void (PKernel::*completion)(bool);
    quint8 command;     // the command whose reply is awaited
    int timeoutMs;      // at 115200 bit/s
    int replySize;      // 10 for an acknowledgement
    std::function<void(PKernel&)> prepare = {}; // e.g. the model list for the model choice
};

inline const QList<OpCase>& opCases()
{
    static const QList<OpCase> cases = {
        {"device information", [](PKernel& k) { k.runDevInfo(); }, &PKernel::completeRunDevInfo, 0x12, 1000, 174},
        {"firmware", [](PKernel& k) { k.runFirmware(); }, &PKernel::completeRunFirmware, 0x1F, 1000, 58},
        {"built-in test", [](PKernel& k) { k.runGetBit(); }, &PKernel::completeRunGetBit, 0x1A, 3000, 12},
        {"parameter read", [](PKernel& k) { k.paramRead(); }, &PKernel::completeParamRead, 0x0B, 2000, 2056},
        {"Trevant parameter read", [](PKernel& k) { k.trevantParamRead(); }, &PKernel::completeTrevantParamRead,
         0x0B, 2000, 2056},
        {"parameter update", [](PKernel& k) { k.paramUpdate(); }, &PKernel::completeParamUpdate, 0x0B, 2000, 2056},
        {"Trevant parameter update", [](PKernel& k) { k.trevantParamUpdate(); },
         &PKernel::completeTrevantParamUpdate, 0x0B, 2000, 2056},
        {"parameter load", [](PKernel& k) { k.paramLoad(k.workingParam()->image.Params); },
         &PKernel::completeParamLoad, 0x0E, 2000, 10},
        {"copy magnetic", [](PKernel& k) { k.copyMagParameters(); }, &PKernel::completeCopyMagParameters, 0xF7,
         1000, 10},
        {"copy calibration", [](PKernel& k) { k.copyClbParameters(); }, &PKernel::completeCopyClbParameters, 0xF8,
         1000, 10},
        {"clear magnetic calibration", [](PKernel& k) { k.clearMagFieldClb(); }, &PKernel::completeClearMagFieldClb,
         0x2F, 1000, 10},
        {"block load", [](PKernel& k) { k.paramLoadBlock(); }, &PKernel::completeParamLoadBlock, 0x40, 1000, 10},
        {"block read", [](PKernel& k) { k.paramReadBlock(); }, &PKernel::completeParamReadBlock, 0x41, 1000, 68},
        {"model list", [](PKernel& k) { k.getNovatelGNSS_ValidModels(); },
         &PKernel::completeGetNovatelGNSS_ValidModels, 0xA0, 3000, -1},
        {"model choice", [](PKernel& k) { k.setNovatelGNSS_Model(QStringLiteral("OEM719")); },
         &PKernel::completeSetNovatelGNSS_Model, 0xA1, 1000, 10,
         [](PKernel& k) {
             // The list the choice is checked against.
             QSignalSpy list(&k, &PKernel::completeGetNovatelGNSS_ValidModels);
             k.getNovatelGNSS_ValidModels();
             QVERIFY(list.wait(5000));
         }},
    };
    return cases;
}

// The good reply the simulated device gives to a command, built with its own packer.
inline QByteArray goodReply(quint8 command, int size)
{
    if (size == 10)
        return sim::ack(command, quint16(7 + command));
    if (size < 0)
        return sim::devicePackage(command, "OEM615,OEM719");
    return sim::devicePackage(command, sim::noise(size - 8, command));
}

// Fixture: a simulated device and a kernel whose port is open on it.
struct Bench
{
    SimDevice dev;
    PKernel k;
    Bench()
    {
        setPortName(k.workingParam(), dev.portName());
        k.workingParam()->image.baudCode = 7;
        QVERIFY(k.openPort());
    }
    ~Bench() { k.closePort(); }
};

inline bool waitForCommand(const SimDevice& dev, quint8 code, int timeoutMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (dev.receivedCommands().contains(code))
            return true;
        QTest::qWait(5);
    }
    return false;
}

} // namespace kerneltest
