#include "views/runadcdatatab.h"

#include "decoding/pdata.h"
#include "kernel/pemulator.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/datanotice.h"
#include "views/plotlinesets.h"
#include "views/trevantplot.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMutexLocker>
#include <QToolBar>

RunAdcDataTab::RunAdcDataTab(PKernel* kernel, QWidget* parent)
    : QMainWindow(parent)
    , m_kernel(kernel)
{
    setObjectName(QStringLiteral("RunAdcDataTab"));
    resize(222, 176);
    setWindowTitle(QStringLiteral("MainWindow"));
    setContextMenuPolicy(Qt::NoContextMenu);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    addToolBar(Qt::LeftToolBarArea, m_toolBar);
    auto makeAction = [this](const char* name, const QString& text, const char* icon, bool checkable) {
        auto* a = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(text);
        a->setCheckable(checkable);
        m_toolBar->addAction(a);
        return a;
    };
    m_actionStart = makeAction("actionStart", tr("Start"), ":/tabs-buttons/tabs-buttons/01-start.png", false);
    m_actionStop = makeAction("actionStop", tr("Stop"), ":/tabs-buttons/tabs-buttons/02-stop.png", false);
    m_actionWrite = makeAction("actionWrite", tr("Write"), ":/tabs-buttons/tabs-buttons/06-write.png", true);
    connect(m_actionStart, &QAction::triggered, this, &RunAdcDataTab::on_actionStart_triggered);
    connect(m_actionStop, &QAction::triggered, this, &RunAdcDataTab::on_actionStop_triggered);
    connect(m_actionWrite, &QAction::triggered, this, &RunAdcDataTab::on_actionWrite_triggered);

    const PParam* working = kernel->workingParam();
    m_plot = new TrevantPlot(this);
    const quint8* c = working->image.themeColor;
    m_plot->setBackgroundColor(QColor(c[0], c[1], c[2], 255));
    m_plot->setUpdateMode(1);
    m_plot->setXAxisTitle(tr("Time (s)"));
    m_plot->setYAxisTitle(QString());
    m_plot->setLegendVisible(true);
    m_plot->setLegendWidth(100);
    m_plot->addAdcLines(working->image.ProgramType);
    setCentralWidget(m_plot);
    m_dataNotice = new DataNotice(m_plot);

    enableActions(true);

    connect(kernel->emulator(), &QThread::started, this, &RunAdcDataTab::initStart);
    m_displayTimer.setInterval(DisplayIntervalMs);
    connect(&m_displayTimer, &QTimer::timeout, this, &RunAdcDataTab::displayWritingStatus);
}

RunAdcDataTab::~RunAdcDataTab() = default;

bool RunAdcDataTab::running() const
{
    QMutexLocker lock(m_kernel->data()->mutex());
    return m_kernel->data()->current.running != 0;
}

bool RunAdcDataTab::emulating() const
{
    QMutexLocker lock(m_kernel->data()->mutex());
    return m_kernel->data()->current.replaying != 0;
}

void RunAdcDataTab::enableActions(bool enable)
{
    const bool run = running();
    m_actionStart->setEnabled(enable && !run);
    m_actionStop->setEnabled(enable && run);
    m_actionWrite->setEnabled(enable && run && !emulating());
    emit enableMainActions(enable && !run);
}

void RunAdcDataTab::on_actionStart_triggered()
{
    if (running()) {
        emit showInfo(false, tr("TALVO is already started!"));
        return;
    }
    initStart();
    m_kernel->openPort();
    m_kernel->runAdcData();
}

void RunAdcDataTab::armReplay()
{
    m_replayArmed = true;
    // A replay that cannot start reports only its end, and no start to wait for.
    connect(m_kernel, &PKernel::completeRunStop, this, &RunAdcDataTab::completeRunStop, Qt::UniqueConnection);
}

void RunAdcDataTab::initStart()
{
    PData* data = m_kernel->data();
    const bool replay = m_kernel->emulator()->isRunning() || emulating();
    // A replay of another kind of session belongs to the visualization tab.
    if (replay && QFileInfo(m_kernel->emulator()->fileName()).suffix() != QLatin1String("dat"))
        return;
    enableActions(false);
    m_plot->clearData();
    {
        // The replay prepared the data model before its thread started (this slot runs queued
        // after that): a reset now would clear its run flag and end it.
        QMutexLocker lock(data->mutex());
        if (!(data->current.running && data->current.replaying))
            data->reset();
    }
    m_kernel->newSessionNames();
    // Queued: the kernel reports the start from inside its package reader's delivery, and a failure
    // closes the port and shows a box, which must not happen under the reader.
    connect(m_kernel, qOverload<bool>(&PKernel::completeRunAdcData), this,
            qOverload<bool>(&RunAdcDataTab::completeRunAdcData),
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // The records follow the start report at once (a replay sends them from its own thread): taken
    // queued from now on, they wait behind the report instead of going to no one until it is seen.
    connect(m_kernel, qOverload<P_Data>(&PKernel::completeRunAdcData), this,
            qOverload<P_Data>(&RunAdcDataTab::completeRunAdcData),
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void RunAdcDataTab::completeRunAdcData(bool success)
{
    disconnect(m_kernel, qOverload<bool>(&PKernel::completeRunAdcData), this,
               qOverload<bool>(&RunAdcDataTab::completeRunAdcData));
    if (!success)
        disconnect(m_kernel, nullptr, this, nullptr);
    m_replayArmed = false;
    QString message;
    if (success) {
        connect(m_kernel, &PKernel::completeRunStop, this, &RunAdcDataTab::completeRunStop, Qt::UniqueConnection);
        // Queued like the records, which it follows.
        connect(m_kernel, &PKernel::runLineLost, this, &RunAdcDataTab::completeRunLineLost,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(m_kernel, &PKernel::runSilence, m_dataNotice, &DataNotice::setSilent, Qt::UniqueConnection);
        m_displayTimer.start(DisplayIntervalMs);
        const PParam* device = m_kernel->deviceParam();
        // A loaded averaging count of 0 means no averaging.
        const int averaging = qMax<int>(1, device->image.averagingCount);
        m_plot->setMaxPointCount(int(device->image.Params.Period) * PointSeconds / averaging);
    } else {
        m_kernel->closePort();
        // A start cut by a lost line, or met by a raw-data frame still coming, says so.
        message = m_kernel->failureText(tr("Cannot start adc data!"));
    }
    emit showInfo(success, message);
    enableActions(true);
}

void RunAdcDataTab::completeRunAdcData(P_Data record)
{
    if (!subFramesComplete(record.previousSubFrameMask))
        return;
    // A rate of 0 gives no time (0) rather than an infinite one.
    const double time = plotRecordTime(record, m_kernel->deviceParam()->image.Params.Period);
    m_plot->addAdcPoints(time, record, m_kernel->workingParam()->image.ProgramType);
}

void RunAdcDataTab::on_actionStop_triggered()
{
    enableActions(false);
    if (emulating())
        m_kernel->emulator()->stopEmulation();
    else
        m_kernel->runStop();
}

void RunAdcDataTab::completeRunStop(bool success)
{
    // Records that came before the stop and still wait in the queue are shown; none after it.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    disconnect(m_kernel, nullptr, this, nullptr);
    if (m_replayArmed) {
        // The replay ended before its start: the session could not be replayed.
        m_replayArmed = false;
        emit showInfo(false, tr("Cannot start adc data!"));
        enableActions(true);
        return;
    }
    // A stop that met a lost line during the run: the line's own report ends the run and says
    // so, once.
    if (!success && m_kernel->lineLostInRun()) {
        if (running())
            return; // the report is on its way
        endRun();
        enableActions(true);
        return;
    }
    endRun();
    QString message;
    if (!success)
        message = m_kernel->failureText(tr("Cannot properly stop adc data!"));
    emit showInfo(success, message);
    enableActions(true);
}

void RunAdcDataTab::completeRunLineLost(bool recording, quint32 records)
{
    Q_UNUSED(recording);
    Q_UNUSED(records);
    disconnect(m_kernel, nullptr, this, nullptr);
    endRun();
    // The kernel's words: what the file kept, and what else the line cut.
    emit showInfo(false, m_kernel->lineLostText());
    enableActions(true);
}

void RunAdcDataTab::endRun()
{
    disconnect(m_kernel, &PKernel::runSilence, m_dataNotice, nullptr);
    m_dataNotice->clearNotice();
    m_kernel->closePort();
    m_actionWrite->setChecked(false);
    m_displayTimer.stop();
    emit displayWritingStatus();
    m_kernel->clearSessionNames();
}

void RunAdcDataTab::on_actionWrite_triggered(bool checked)
{
    m_kernel->setRecording(checked);
    if (checked && !m_displayTimer.isActive() && running())
        m_displayTimer.start(DisplayIntervalMs);
}

void RunAdcDataTab::releaseWrite()
{
    m_actionWrite->setChecked(false);
    m_kernel->setRecording(false);
    m_displayTimer.stop();
}
