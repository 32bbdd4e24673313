/*
 * Joins a simulated device, a temporary program folder, a main window and a recording dialog host
 * into one bench for command tests. The device's port name goes into the settings file before the
 * window is built, so the window gets the port from its settings. A test triggers an action, waits
 * with waitIdle and then looks at the recorded boxes, cues or received commands. The free
 * functions prepare parameter images and device bytes.
 */
#pragma once
// A main window of its own program folder talking to a simulated device, with its boxes and
// file dialogs answered by a recording host and its sound cues recorded.

#include "appfixture.h"

#include "app/cues.h"
#include "app/mainwindow.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include "support/recordingdialoghost.h"
#include "support/simdevice.h"

#include <QAction>
#include <QMutexLocker>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>

namespace apptest {

constexpr int TalvoPro = 117;
constexpr int OtherType = 96;
constexpr int IdnOffset = 2040;

struct CommandBench
{
    // Members are destroyed in reverse order, so the device and the folder outlive the window,
    // which saves its settings when destroyed.
    SimDevice dev;
    ProgramFolder folder;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<RecordingDialogHost> host;
    QStringList cues;

    // `edit` runs after the port and baud code are set, so it may override them.
    explicit CommandBench(int programType, const std::function<void(TPrmData&)>& edit = {})
    {
        folder.writeSettings([&](TPrmData& s) {
            setPortName(s, dev.portName());
            s.baudCode = 7;
            if (edit)
                edit(s);
        });
        window = std::make_unique<MainWindow>(programType);
        host = std::make_unique<RecordingDialogHost>(window->kernel());
        window->setDialogResponder(host.get());
        setCueObserver([this](const QString& file) { cues << file; });
    }
    ~CommandBench()
    {
        // The observer captures this bench and must not outlast it. The window was given a raw
        // pointer to the host, a later member that would otherwise be destroyed first, so the
        // window goes here.
        setCueObserver({});
        window.reset();
    }
    CommandBench(const CommandBench&) = delete;
    CommandBench& operator=(const CommandBench&) = delete;

    PKernel* kernel() const { return window->kernel(); }
    PParam* working() const { return window->kernel()->workingParam(); }
    QAction* action(const QString& name) const { return window->findChild<QAction*>(name); }

    // The commands are usable again (every command disables them until it has finished).
    bool idle() const { return action(QStringLiteral("actionParamSave"))->isEnabled(); }
    bool waitIdle(int timeoutMs = 8000) const
    {
        return QTest::qWaitFor([this] { return idle(); }, timeoutMs);
    }

    QStringList infoTexts() const
    {
        QStringList t;
        for (const RecordingDialogHost::Info& i : host->infos)
            t << i.text;
        return t;
    }

    bool deviceGot(quint8 command) const { return dev.receivedCommands().contains(command); }

    void setRunning(bool on)
    {
        PData* data = kernel()->data();
        QMutexLocker lock(data->mutex());
        data->current.running = on ? 1 : 0;
    }
};

// A device parameter memory of zero bytes but for the serial number.
inline QByteArray memoryWithIdn(const QByteArray& idn)
{
    QByteArray memory(SimDevice::ParamMemorySize, '\0');
    // Padding and cutting to exactly 8 bytes keeps the memory's size: "TV-0417" gets one zero
    // byte.
    memory.replace(IdnOffset, 8, idn.leftJustified(8, '\0').left(8));
    return memory;
}

inline void setIdn(TPrmData& image, const QByteArray& idn)
{
    const QByteArray bytes = idn.leftJustified(8, '\0').left(8);
    std::memcpy(image.Params.IDN, bytes.constData(), 8);
}

inline void setDeviceName(TPrmData& image, const QByteArray& name)
{
    // A name of 8 characters fills the field and leaves no terminating zero.
    const QByteArray bytes = name.leftJustified(8, '\0').left(8);
    std::memcpy(image.Params.Device_Name, bytes.constData(), 8);
}

inline QByteArray deviceBytes(const TPrmData& image)
{
    QByteArray bytes(int(sizeof image.Params), '\0');
    std::memcpy(bytes.data(), &image.Params, sizeof image.Params);
    return bytes;
}

} // namespace apptest
