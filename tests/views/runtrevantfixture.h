#pragma once
// Shared by the visualization page's tests: the real main window in a program folder of its
// own, its port on the simulated device, and the page opened through the tab widget.

#include "app/appfixture.h"

#include "app/mainwindow.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/link/pserial.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"
#include "views/runtrevanttab.h"

#include "support/simdevice.h"
#include "support/simpacker.h"
#include "support/simsentences.h"
#include "support/recordingdialoghost.h"

#include <QEvent>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <memory>

namespace trevanttest {

using namespace apptest;

// The device's parameter memory: an IDN, a rate and the alignment fields.
struct Memory
{
    quint16 period = 100;
    quint16 ptnv = 0;
    quint8 estimator = 0;
    float tEst = 0;
    quint16 corG = 0;
    quint16 corA = 0;
    quint8 deviceType = 0;

    QByteArray bytes() const
    {
        QByteArray m(2048, '\0');
        m.replace(2040, 8, QByteArray("SIM00042"));
        qToLittleEndian<quint16>(corA, m.data() + 14);
        qToLittleEndian<quint16>(corG, m.data() + 16);
        qToLittleEndian<quint16>(period, m.data() + 18);
        qToLittleEndian<quint16>(ptnv, m.data() + 20);
        std::memcpy(m.data() + 638, &tEst, 4);
        m[644] = char(deviceType);
        m[645] = char(estimator);
        return m;
    }
};

// What the device streams after the start command of `format`.
inline SimStream streamOf(quint8 format, int rateHz = 100)
{
    if (sim::simFormat(format))
        return sim::formatStream(format, rateHz);
    SimStream s;
    s.first = sim::begsetPackage(quint8(rateHz));
    for (int i = 0; i < 20; ++i) {
        const sim::SentenceSample sample = sim::sentenceSample(i);
        if (format == 21)
            s.units.append(sim::paps(sample));
        else if (format == 33)
            s.units << sim::tss1(sample) << sim::hehdt(sample);
    }
    s.rateHz = format == 33 ? rateHz * 2 : rateHz;
    return s;
}

struct TabBench
{
    ProgramFolder folder;
    SimDevice dev;
    // Answers the main window's result boxes, so no modal box waits for a person.
    std::unique_ptr<RecordingDialogHost> host;
    std::unique_ptr<MainWindow> w;
    RunTrevantTab* tab = nullptr;
    std::unique_ptr<QSignalSpy> info;

    explicit TabBench(int programType = 117, quint8 format = 12, quint16 averaging = 1, const Memory& memory = {},
                      const std::function<void(TPrmData&)>& edit = {})
    {
        dev.setBaudRate(115200);
        dev.setParamMemory(memory.bytes());
        folder.writeSettings([&](TPrmData& s) {
            setPortName(s, dev.portName());
            s.baudCode = 7;
            s.averagingCount = averaging;
            s.OutputDataFormat = format;
            if (edit)
                edit(s);
        });
        w = std::make_unique<MainWindow>(programType);
        host = std::make_unique<RecordingDialogHost>(w->kernel());
        w->setDialogResponder(host.get());
        w->resize(1300, 1000);
        w->show();
        w->tabs()->showRunTrevantTab();
        tab = qobject_cast<RunTrevantTab*>(w->tabs()->pageOfKind(Tabs::RunTrevant));
        if (tab)
            info = std::make_unique<QSignalSpy>(tab, &RunTrevantTab::showInfo);
    }
    ~TabBench()
    {
        if (w)
            w->kernel()->closePort();
    }
    TabBench(const TabBench&) = delete;
    TabBench& operator=(const TabBench&) = delete;

    PKernel* kernel() const { return w->kernel(); }
    void stream(quint8 format, int rateHz = 100) { dev.setStream(startCommandOf(format), streamOf(format, rateHz)); }
    // A start that is acknowledged and aligned, then no records: the status word stays the test's.
    void quietStream(quint8 format) { dev.setStream(startCommandOf(format), sim::formatStream(format, 100, 1, 0)); }
    QAction* action(const char* name) const { return tab->findChild<QAction*>(QLatin1String(name)); }
    QAction* mainAction(const char* name) const { return w->findChild<QAction*>(QLatin1String(name)); }
    P_Data current() const { return kernel()->data()->currentRecord(); }
    bool waitInfo(int n, int ms = 10000) const { return QTest::qWaitFor([&] { return info->size() >= n; }, ms); }
    bool infoSuccess(int i) const { return info->at(i).at(0).toBool(); }
    QString infoText(int i) const { return info->at(i).at(1).toString(); }
    // Start and its result.
    bool start()
    {
        const qsizetype before = info->size();
        tab->on_actionStart_triggered();
        return waitInfo(int(before) + 1) && infoSuccess(int(before));
    }
    bool stop()
    {
        const qsizetype before = info->size();
        tab->on_actionStop_triggered();
        return waitInfo(int(before) + 1) && infoSuccess(int(before));
    }
};

// The status word, skips and Seatex message number as the one-second record gives them.
inline void setStatus(PKernel* k, quint16 usw, quint32 skips = 0, quint16 psxn = 0)
{
    PData* data = k->data();
    QMutexLocker lock(data->mutex());
    k->deviceParam()->image.Params.Period = 1;
    data->current.usw = usw;
    data->current.skipCount = skips;
    data->current.psxnValue1 = psxn;
    data->updateAverages();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace trevanttest
