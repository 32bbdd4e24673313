/*
 * Runs the live page of a measuring session: a tool bar, five views of which one is large and the
 * rest thumbnails, data panels and the overlays for failures and warnings. A live start or a
 * replay goes through initStart(), which clears the old run and connects to the kernel; the start
 * report then sets up plots and timers, and records flow through showRecord() into the data plot.
 * A stop, a lost line or the end of a replay leads to endRun(), which undoes those connections.
 * Buttons follow the running and replaying flags in the data model, read under its mutex.
 */
#include "views/runtrevanttab.h"

#include "app/cues.h"
#include "app/mainwindow.h"
#include "app/statuspanel.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pemulator.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/aidingdataimitator.h"
#include "views/datanotice.h"
#include "views/firesinput.h"
#include "views/gnssextendeddata.h"
#include "views/plotlinesets.h"
#include "views/runtalvodata.h"
#include "views/runtrevantdata.h"
#include "views/runtrevant3dmodel.h"
#include "views/runtrevantcockpit.h"
#include "views/runtrevantoverlays.h"
#include "views/trevantplot.h"

#include <QAction>
#include <QEasingCurve>
#include <QEvent>
#include <QEventTransition>
#include <QIcon>
#include <QMutexLocker>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QState>
#include <QStateMachine>
#include <QToolBar>

#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr int TalvoPro = 117;
constexpr int RivIvez = 96;
constexpr int ImuDemo = 60;
constexpr int MruDemo = 215;
constexpr int QuilletDemo = 222;
constexpr int FullWordMask = 127;
constexpr int SecondsPerDay = 24 * 60 * 60;

const char* const iconSatelliteOn = ":/tabs-buttons/tabs-buttons/14-satelliteOn.png";
const char* const iconSatelliteOff = ":/tabs-buttons/tabs-buttons/15-satelliteOff.png";

// Decides, with the function below, how many points a tick adds to the position plot: format 12
// gives two, format 14 one, and a format in neither list none.
bool carriesInsAndGnssPositions(int format)
{
    switch (format) {
    case 11: case 12: case 13: case 24: case 29: case 30: case 31: case 32: case 36: case 37:
        return true;
    default:
        return false;
    }
}

bool carriesInsPositionOnly(int format)
{
    return format == 14 || format == 20 || format == 21;
}

// Stands in for the 3-D model where the platform offers no OpenGL context (the offscreen
// platform, a display without GL): the theme colour and the view's name, so the layout stays whole.
class LiveViewPlaceholder : public QWidget
{
public:
    LiveViewPlaceholder(PKernel* kernel, const QString& caption, QWidget* parent)
        : QWidget(parent), m_kernel(kernel), m_caption(caption)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const quint8* c = m_kernel->workingParam()->image.themeColor;
        p.fillRect(rect(), QColor(c[0], c[1], c[2]));
        p.setPen(Qt::yellow);
        // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so the
        // rectangle is shrunk to keep the right and bottom edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_caption);
    }

private:
    PKernel* m_kernel;
    QString m_caption;
};

} // namespace

// The cockpit paints with QPainter alone: it needs no OpenGL.
QWidget* createTrevantLiveView(TrevantLiveView kind, PKernel* kernel, QWidget* parent)
{
    switch (kind) {
    case TrevantLiveView::Model3D:
        // An empty renderer name is taken to mean that no OpenGL context can be had, and the
        // placeholder is used instead.
        if (OpenGLView::machineRenderer().isEmpty())
            return new LiveViewPlaceholder(kernel, QStringLiteral("3-D model"), parent);
        return new RunTrevant3DModel(kernel, parent);
    case TrevantLiveView::Cockpit:
        return new RunTrevantCockpit(kernel, parent);
    }
    return nullptr;
}

// ---- geometry ---------------------------------------------------------------------------------

QRect RunTrevantTab::thumbnailRect(int view)
{
    return QRect(ThumbnailStep * view, 0, ThumbnailSize, ThumbnailSize);
}

QRect RunTrevantTab::largeRect(const QSize& size)
{
    // The panels divide the height into ninths that meet. With a 900 x 900 area this view is 530
    // wide and ends at y = 730, whatever the thumbnail size, because that size is taken off its
    // height again.
    const int bigW = int(std::ceil(size.width() * 5.3 / 9.0));
    const int bigH = int(std::ceil(size.height() * 7.3 / 9.0));
    return QRect(0, ThumbnailSize, bigW, bigH - ThumbnailSize);
}

QRect RunTrevantTab::mainPanelRect(const QSize& size)
{
    // For 900 x 900 this gives x = 547, width 353 and height 770, which leaves 17 pixels beside
    // the large view and ends where the bottom panel begins.
    const int a = int(std::floor(size.width() * 3.533 / 9.0));
    const int b = int(std::floor(size.height() * 7.7 / 9.0));
    return QRect(size.width() - a, 0, a, b);
}

QRect RunTrevantTab::talvoPanelRect(const QSize& size)
{
    // For a height of 900 the strip is 130 high and starts at 770, across the full width.
    const int d = int(std::floor(size.height() * 1.3 / 9.0));
    return QRect(0, size.height() - d, size.width(), d);
}

QRect RunTrevantTab::gnssPanelRect(const QSize& size, int talvoHeight)
{
    // Stacked directly on the bottom panel: for 900 x 900 and a bottom panel 130 high it covers y
    // = 730 to 770, the gap under the large view.
    const int e = int(std::floor(size.width() * 5.45 / 9.0));
    const int f = int(std::floor(size.height() * 0.4 / 9.0));
    return QRect(0, size.height() - talvoHeight - f, e, f);
}

int RunTrevantTab::pointLimit(int period, int averagingCount)
{
    // A count of 0 (a loaded image) means no averaging; a rate of 0 keeps no limit of its own.
    const int averaging = averagingCount > 0 ? averagingCount : 1;
    // Multiplying before dividing keeps the integer result exact for longer: a period of 100 with
    // averaging 4 gives 25 points for each plotted second.
    return qMax(0, period) * PlotSeconds / averaging;
}

int RunTrevantTab::alignmentSeconds(quint16 ptnv, quint8 estimator, quint16 corG, quint16 corA, float tEst)
{
    // With ptnv 300, estimator 1 and tEst 60.5 the sum is 360.5 and the result 360. A tEst that is
    // NaN or infinite is ignored, a negative sum becomes 0, and a sum of 95535 is cut to 86399.
    double total = ptnv;
    if (estimator == 1 || corG == 5 || corA == 5) {
        if (std::isfinite(tEst))
            total = double(ptnv) + double(tEst);
    }
    // The display is a time of day: it ends before the next midnight.
    return int(std::trunc(qBound(0.0, total, double(SecondsPerDay - 1))));
}

// ---- construction -----------------------------------------------------------------------------

RunTrevantTab::RunTrevantTab(MainWindow* mainWindow)
    : QMainWindow(nullptr), m_mainWindow(mainWindow), m_kernel(mainWindow->kernel())
{
    // Comes first because the views and panels below take the central widget as their parent.
    buildForm();

    m_model3D = createTrevantLiveView(TrevantLiveView::Model3D, m_kernel, m_centralWidget);
    m_cockpit = createTrevantLiveView(TrevantLiveView::Cockpit, m_kernel, m_centralWidget);
    m_snapshotsPlot = new TrevantPlot(m_centralWidget);
    m_snapshotsPlot->setObjectName(QStringLiteral("snapshotsPlot"));
    m_dataPlot = new TrevantPlot(m_centralWidget);
    m_dataPlot->setObjectName(QStringLiteral("dataPlot"));
    m_positionPlot = new TrevantPlot(m_centralWidget);
    m_positionPlot->setObjectName(QStringLiteral("positionPlot"));
    m_runTrevantData = new RunTrevantData(m_kernel, m_centralWidget);
    m_runTalvoData = new RunTalvoData(m_kernel, m_centralWidget);
    m_gnssExtendedData = new GNSSExtendedData(m_kernel, m_centralWidget);
    // The overlays are children of the page, not of the central widget, so they can be raised
    // above everything inside it.
    m_warnings = new RunTrevantWarnings(m_kernel, this);
    m_failures = new RunTrevantFailures(m_kernel, this);
    m_dataNotice = new DataNotice(m_centralWidget);
    // In the row of thumbnails, beside them and above the large view; where the row leaves no
    // room for it, at the top right of the large view, clear of the thumbnails and of the plot's
    // legend at the view's top left.
    m_dataNotice->setArea([](const QSize& size, const QSize& word) {
        // QRect::right() is the last pixel inside, hence the + 1. In the fallback a word 60 wide
        // over a view 530 wide starts at x = 530 - 60 - 8 = 462.
        const QRect large = largeRect(size);
        const int left = thumbnailRect(ViewCount - 1).right() + 1;
        const QRect row(left, 0, large.right() + 1 - left, ThumbnailSize);
        if (row.width() >= word.width() + 16)
            return row;
        return QRect(qMax(large.left(), large.right() + 1 - word.width() - 8), large.top(), word.width(), word.height());
    });
    // Made without a parent, so the destructor has to delete it.
    m_aidingDialog = new AidingDataImitator(m_kernel->serial(), nullptr);

    const quint8* c = m_kernel->workingParam()->image.themeColor;
    const QColor theme(c[0], c[1], c[2], 255);
    // With a selector, so that the colour stays on this widget and reaches no child window.
    m_centralWidget->setStyleSheet(QStringLiteral("QWidget#centralwidget { background-color: rgb(%1, %2, %3); }")
                                       .arg(c[0])
                                       .arg(c[1])
                                       .arg(c[2]));

    m_snapshotsPlot->setBackgroundColor(theme);
    m_snapshotsPlot->setXAxisTitle(tr("Snapshots (No.)"));
    m_snapshotsPlot->setYAxisTitle(tr("Heading error (deg)"));
    m_snapshotsPlot->setTitle(tr("Snapshots"));
    m_snapshotsPlot->setDrawStyle(2);
    m_snapshotsPlot->addLine(tr("Heading error (deg)"), Qt::red, true, 4);

    m_dataPlot->setBackgroundColor(theme);
    m_dataPlot->setUpdateMode(1);
    m_dataPlot->setXAxisTitle(tr("Time (s)"));
    m_dataPlot->setYAxisTitle(tr("Data"));
    m_dataPlot->setXQuarterLabels(true);
    m_dataPlot->setTitle(tr("Plots"));
    m_dataPlot->setLegendVisible(true);
    m_dataPlot->setLegendWidth(150);

    m_positionPlot->setBackgroundColor(theme);
    m_positionPlot->setDrawStyle(1);
    m_positionPlot->setXAxisTitle(tr("Metres East"));
    m_positionPlot->setYAxisTitle(tr("Metres North"));
    m_positionPlot->setXQuarterLabels(true);
    m_positionPlot->setXLabelPrecision(2);
    m_positionPlot->setTitle(tr("Position"));
    m_positionPlot->setLegendVisible(true);
    m_positionPlot->setLegendWidth(150);

    createViewStateMachine();
    setAvailabilities();
    setVisibilities();
    enableActions(true);

    // One snapshot dialog for the page's life: the target, the bias unit and the angles left out
    // stay as the user set them from one snapshot to the next.
    m_snapshotDialog = new FiresInput(m_kernel, m_mainWindow);

    // The replay reaches this page through armReplay(), called by whoever starts it: the page
    // does not listen to the replay thread's start, which a replay of another kind also gives.
    PParam* working = m_kernel->workingParam();
    // A changed working set may mean another device type or format, so the plot lines are rebuilt
    // and the line choices saved for the former set are dropped.
    connect(working, &PParam::changed, this, &RunTrevantTab::setVisibilities);
    connect(working, &PParam::changed, this, &RunTrevantTab::clearTrevantLinesVisibilities);
    connect(&m_writingStatusTimer, &QTimer::timeout, m_mainWindow, &MainWindow::displayWritingStatus);
    StatusPanel* panel = m_mainWindow->statusPanel();
    if (panel) {
        connect(panel, &StatusPanel::showWarnings, m_warnings, &QWidget::show);
        connect(m_warnings, &RunTrevantWarnings::enableWarningsIcon, panel, &StatusPanel::enableWarningsIcon);
        connect(panel, &StatusPanel::showFailures, m_failures, &QWidget::show);
        connect(m_failures, &RunTrevantFailures::enableFailuresIcon, panel, &StatusPanel::enableFailuresIcon);
    }
    if (Tabs* tabs = m_mainWindow->tabs(); tabs && panel) {
        connect(tabs, &Tabs::tabRunTrevantActive, panel, &StatusPanel::showWarningsIcon);
        connect(tabs, &Tabs::tabRunTrevantActive, panel, &StatusPanel::showFailuresIcon);
    }
    connect(this, &RunTrevantTab::initialProcessProgressBarIsShowing, m_mainWindow,
            &MainWindow::setWritingStatusShowingBehavior);
    connect(&m_alignmentTimer, &QTimer::timeout, this, &RunTrevantTab::displayInitialAlignmentStatus);
    connect(&m_soundTimer, &QTimer::timeout, this, &RunTrevantTab::playUswErrors);
    connect(&m_relativePositionTimer, &QTimer::timeout, this, &RunTrevantTab::addReletivePositionOnGraph);
    m_writingStatusTimer.setInterval(WritingStatusMs);
    m_relativePositionTimer.setInterval(RelativePositionMs);
    m_alignmentTimer.setInterval(AlignmentMs);
    // Runs for the whole life of the page; playUswErrors() does nothing outside a run.
    m_soundTimer.start(SoundMs);

    bool autoStarted = false;
    {
        // The lock is confined to this block because initStart() below takes the same mutex.
        QMutexLocker lock(m_kernel->data()->mutex());
        autoStarted = m_kernel->data()->current.autoStarted != 0;
    }
    if (autoStarted) {
        // The main window's automatic start has found a running stream: take it over.
        initStart();
        completeRunTrevant(true);
    }
}

RunTrevantTab::~RunTrevantTab()
{
    // Timers and kernel signals are cut off before anything is deleted, so no slot can run on a
    // half-destroyed page.
    m_alignmentTimer.stop();
    m_soundTimer.stop();
    m_writingStatusTimer.stop();
    m_relativePositionTimer.stop();
    disconnect(m_kernel, nullptr, this, nullptr);
    // Goes before the views, since its transitions watch them and its states hold their geometry.
    if (m_machine) {
        m_machine->stop();
        delete m_machine;
        m_machine = nullptr;
    }
    // Deleting a child by hand also removes it from its Qt parent, so the parent's destructor does
    // not delete it a second time.
    delete m_snapshotDialog;
    delete m_warnings;
    delete m_failures;
    delete m_runTrevantData;
    delete m_runTalvoData;
    delete m_gnssExtendedData;
    delete m_model3D;
    delete m_cockpit;
    delete m_snapshotsPlot;
    delete m_dataPlot;
    delete m_positionPlot;
    delete m_aidingDialog;
}

void RunTrevantTab::buildForm()
{
    setObjectName(QStringLiteral("RunTrevantTab"));
    resize(500, 400);
    setWindowTitle(QStringLiteral("MainWindow"));
    setContextMenuPolicy(Qt::NoContextMenu);

    m_centralWidget = new QWidget(this);
    m_centralWidget->setObjectName(QStringLiteral("centralwidget"));
    m_centralWidget->setAttribute(Qt::WA_StyledBackground, true);
    setCentralWidget(m_centralWidget);
    // Lets eventFilter() see the central widget's own resize events.
    m_centralWidget->installEventFilter(this);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    addToolBar(Qt::LeftToolBarArea, m_toolBar);
    // Each call appends to the tool bar, so the order of the calls is the order of the buttons.
    auto makeAction = [this](const char* name, const QString& text, const QString& toolTip, const char* icon,
                             bool checkable) {
        auto* a = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(toolTip);
        a->setCheckable(checkable);
        m_toolBar->addAction(a);
        return a;
    };
    m_actionStart = makeAction("actionStart", tr("Start"), tr("Start"), ":/tabs-buttons/tabs-buttons/01-start.png", false);
    m_actionStop = makeAction("actionStop", tr("Stop"), tr("Stop"), ":/tabs-buttons/tabs-buttons/02-stop.png", false);
    m_toolBar->addSeparator();
    m_actionRequest =
        makeAction("actionRequest", tr("Request"), tr("Request"), ":/tabs-buttons/tabs-buttons/05-request.png", false);
    m_actionWrite = makeAction("actionWrite", tr("Write"), tr("Write"), ":/tabs-buttons/tabs-buttons/06-write.png", true);
    m_actionFire =
        makeAction("actionFire", tr("Snapshot..."), tr("Snapshot..."), ":/tabs-buttons/tabs-buttons/07-fire.png", false);
    m_actionGNSSSwitchOn = makeAction("actionGNSSSwitchOn", tr("GNSS Switch On/Off"),
                                      tr("GNSS Switch On/Off imitation"), iconSatelliteOn, true);
    m_actionVG3DClb = makeAction("actionVG3DClb", tr("Start/Stop VG3D Clb"), tr("Start/Stop VG3D Clb"),
                                 ":/tabs-buttons/tabs-buttons/10-vg3d-clb.png", true);
    m_actionAidingDataImitation =
        makeAction("actionAidingDataImitation", tr("Aiding Data Imitation"), tr("Aiding Data Imitation"),
                   ":/tabs-buttons/tabs-buttons/12-change-clb-type.png", false);

    // triggered is emitted when the user activates an action but not by setChecked(), so endRun()
    // and releaseWrite() can reset the toggle buttons without running these slots.
    connect(m_actionStart, &QAction::triggered, this, &RunTrevantTab::on_actionStart_triggered);
    connect(m_actionStop, &QAction::triggered, this, &RunTrevantTab::on_actionStop_triggered);
    connect(m_actionRequest, &QAction::triggered, this, &RunTrevantTab::on_actionRequest_triggered);
    connect(m_actionWrite, &QAction::triggered, this, &RunTrevantTab::on_actionWrite_triggered);
    connect(m_actionFire, &QAction::triggered, this, &RunTrevantTab::on_actionFire_triggered);
    connect(m_actionGNSSSwitchOn, &QAction::triggered, this, &RunTrevantTab::on_actionGNSSSwitchOn_triggered);
    connect(m_actionVG3DClb, &QAction::triggered, this, &RunTrevantTab::on_actionVG3DClb_triggered);
    connect(m_actionAidingDataImitation, &QAction::triggered, this,
            &RunTrevantTab::on_actionAidingDataImitation_triggered);
}

QWidget* RunTrevantTab::view(int index) const
{
    // An index out of range yields null, which the callers test for.
    return index >= 0 && index < ViewCount ? m_views[size_t(index)] : nullptr;
}

FiresInput* RunTrevantTab::snapshotDialog() const
{
    return m_snapshotDialog;
}

bool RunTrevantTab::running() const
{
    // Takes the data mutex itself; the callers here do so without holding it, and a caller that
    // did would deadlock on a non-recursive mutex.
    QMutexLocker lock(m_kernel->data()->mutex());
    return m_kernel->data()->current.running != 0;
}

bool RunTrevantTab::emulating() const
{
    QMutexLocker lock(m_kernel->data()->mutex());
    return m_kernel->data()->current.replaying != 0;
}

// ---- layout -----------------------------------------------------------------------------------

void RunTrevantTab::setCurrentView(int view)
{
    // Reached through the "currentView" property each time a view state is entered. Raising the
    // view keeps it above the others while it grows.
    m_currentView = view;
    if (QWidget* w = this->view(view))
        w->raise();
}

void RunTrevantTab::createViewStateMachine()
{
    // The order fixes the view numbers used throughout: the same index selects the view, its
    // thumbnail place and its state.
    m_views = {m_model3D, m_cockpit, m_snapshotsPlot, m_dataPlot, m_positionPlot};
    for (int i = 0; i < ViewCount; ++i)
        m_views[size_t(i)]->setGeometry(thumbnailRect(i));
    for (QState*& s : m_states)
        s = new QState;
    // Every state gets a transition for each view, its own included, so a click on any thumbnail
    // leads straight to that view from wherever the machine is.
    for (QState* s : m_states)
        for (int v = 0; v < ViewCount; ++v) {
            auto* t = new QEventTransition(m_views[size_t(v)], QEvent::MouseButtonRelease);
            t->setTargetState(m_states[size_t(v)]);
            s->addTransition(t);
        }
    m_machine = new QStateMachine(this);
    for (QState* s : m_states)
        m_machine->addState(s);
    // A default animation applies to any transition that changes the property, so these cover
    // every pair of states.
    for (QWidget* v : m_views) {
        auto* a = new QPropertyAnimation(v, "geometry", this);
        a->setEasingCurve(QEasingCurve::InOutCubic);
        a->setDuration(AnimationMs);
        m_machine->addDefaultAnimation(a);
    }
    // An ImuDemo starts on the data plot because setVisibilities() hides the 3-D model for it.
    const int first = m_kernel->workingParam()->image.ProgramType == ImuDemo ? DataView : Model3DView;
    m_machine->setInitialState(m_states[size_t(first)]);
    // The machine enters its first state later, from the event loop, so the current view is set by
    // hand for any layout that comes before.
    setCurrentView(first);
    m_machine->start();
}

void RunTrevantTab::updateViewStates()
{
    const QSize size = m_centralWidget->size();
    const QRect big = largeRect(size);
    for (int s = 0; s < ViewCount; ++s) {
        // In state s, view s has the large rectangle and the others their thumbnail places.
        for (int v = 0; v < ViewCount; ++v)
            m_states[size_t(s)]->assignProperty(m_views[size_t(v)], "geometry", v == s ? big : thumbnailRect(v));
        m_states[size_t(s)]->assignProperty(this, "currentView", s);
    }
    // Properties assigned to a state take effect on entry, not while it is already active, so the
    // large view is resized directly. Thumbnails do not depend on the window size.
    if (QWidget* w = view(m_currentView))
        w->setGeometry(big);
}

void RunTrevantTab::layoutViews()
{
    // A resize may come before the constructor has made the panels; there is nothing to place
    // then.
    if (!m_runTalvoData)
        return;
    updateViewStates();
    const QSize size = m_centralWidget->size();
    m_runTrevantData->setGeometry(mainPanelRect(size));
    // Must precede the GNSS panel, which is placed from the height this panel really has; a size
    // limit on the widget could make it differ from the height asked for.
    m_runTalvoData->setGeometry(talvoPanelRect(size));
    m_gnssExtendedData->setGeometry(gnssPanelRect(size, m_runTalvoData->height()));
    m_warnings->placeOverlay();
    m_failures->placeOverlay();
}

void RunTrevantTab::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutViews();
}

bool RunTrevantTab::eventFilter(QObject* watched, QEvent* event)
{
    // The central widget gets its size from the tab's layout, possibly after the tab's own
    // resize: the views follow the central widget.
    if (watched == m_centralWidget && event->type() == QEvent::Resize)
        layoutViews();
    // The event is passed on, so the central widget still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

// ---- availability -----------------------------------------------------------------------------

void RunTrevantTab::setAvailabilities()
{
    const int type = m_kernel->workingParam()->image.ProgramType;
    m_quilletDemo = type == QuilletDemo;
    m_imuDemo = type == ImuDemo;
    m_mruDemo = type == MruDemo;
    // These demo types get no position plot, and addReletivePositionOnGraph() uses the same three
    // flags to add no points.
    m_positionPlot->setVisible(!(m_quilletDemo || m_imuDemo || m_mruDemo));
}

void RunTrevantTab::setVisibilities()
{
    PParam* working = m_kernel->workingParam();
    const int type = working->image.ProgramType;
    const uchar format = working->image.OutputDataFormat;
    m_actionRequest->setVisible(working->image.requestMode == 1);
    m_actionFire->setVisible(type != ImuDemo);
    m_actionGNSSSwitchOn->setVisible(type == TalvoPro);
    m_actionVG3DClb->setVisible(type == RivIvez || type == TalvoPro);
    m_actionAidingDataImitation->setVisible(type == TalvoPro);
    m_model3D->setVisible(type != ImuDemo);
    m_cockpit->setVisible(type != ImuDemo);
    m_snapshotsPlot->setVisible(type != ImuDemo);

    // The set of lines depends on type and format, so the old ones go first; otherwise each change
    // of parameters would add another set. This uses the working set's format, and a successful
    // start rebuilds the lines from the device set's.
    m_dataPlot->clearLines();
    m_dataPlot->addDataLines(m_kernel->data(), m_kernel->deviceParam(), uchar(type), format);
    m_positionPlot->clearLines();
    m_positionPlot->addPositionLines(uchar(type), format);
}

void RunTrevantTab::enableActions(bool enable)
{
    // The argument can only restrict. With true during a replay, Stop is enabled while Start and
    // the device commands stay off; with false, everything is off until a later call.
    const bool run = running();
    const bool emul = emulating();
    m_actionStart->setEnabled(enable && !run);
    m_actionStop->setEnabled(enable && run);
    const bool commands = enable && run && !emul;
    for (QAction* a : {m_actionRequest, m_actionWrite, m_actionFire, m_actionGNSSSwitchOn, m_actionVG3DClb,
                       m_actionAidingDataImitation})
        a->setEnabled(commands);
    m_mainWindow->enableActions(enable && !run);
}

void RunTrevantTab::clearTrevantLinesVisibilities()
{
    m_dataPlot->clearSavedLinesVisibilities();
}

void RunTrevantTab::applySavedTrevantLinesVisibilities()
{
    // Line choices saved under another device type may not fit the new lines, so they are dropped
    // before applying.
    if (m_kernel->deviceParam()->deviceTypeChanged())
        m_dataPlot->clearSavedLinesVisibilities();
    m_dataPlot->applySavedLinesVisibilities();
}

// ---- run road ---------------------------------------------------------------------------------

void RunTrevantTab::dropKernelConnections()
{
    // Removes every connection from the kernel to this page at once. Those to other receivers,
    // such as the data notice, stay and are removed in endRun().
    disconnect(m_kernel, nullptr, this, nullptr);
    // Assigning a new vector also gives back the memory, which clear() would keep.
    m_early = std::vector<P_Data>();
}

void RunTrevantTab::on_actionStart_triggered()
{
    if (running()) {
        emit showInfo(false, tr("TALVO is already started!"));
        return;
    }
    {
        // Must happen before initStart(), which reads this flag to decide whether the data model
        // may be reset, and before the buttons are set from it.
        QMutexLocker lock(m_kernel->data()->mutex());
        m_kernel->data()->current.replaying = 0;
    }
    m_replayArmed = false;
    if (Tabs* tabs = m_mainWindow->tabs())
        tabs->closeRunTrevantFireTab();
    initStart();
    // A port that did not open lets the start run into its acknowledgement time-out.
    m_kernel->openPort();
    // Comes after initStart(), so the connection for the start report is in place before a report
    // can come.
    m_kernel->runTrevant();
}

void RunTrevantTab::armReplay()
{
    m_replayArmed = true;
    // Stays false until the start report; completeRunStop() uses it to tell a replay that ended
    // from one that did not begin.
    m_replayStarted = false;
    initStart();
    // A replay that cannot start reports only its end.
    connect(m_kernel, &PKernel::completeRunStop, this, &RunTrevantTab::completeRunStop, Qt::UniqueConnection);
}

void RunTrevantTab::initStart()
{
    enableActions(false);
    m_snapshotsPlot->clearData();
    m_dataPlot->clearData();
    m_positionPlot->clearData();
    m_recordArrived = false;
    // Until this turns true again, arriving records are put aside in m_early.
    m_started = false;
    m_early.clear();
    m_keyFailureReported = false;
    PData* data = m_kernel->data();
    {
        // A stream that an automatic start joined, or a replay under way, owns the data model.
        QMutexLocker lock(data->mutex());
        // A start by the button arrives here with running at 0, so joined is false and the model
        // is reset. In an automatic start or a replay already running, a reset would wipe data in
        // use.
        const bool joined = data->current.running && (data->current.autoStarted || data->current.replaying);
        if (!joined)
            data->reset();
    }
    m_kernel->newSessionNames();
    // Queued: the kernel reports the start from inside its package reader's delivery, and this
    // slot lets the main window process events; run directly, the packages that follow the
    // acknowledgement in the same chunk would be taken from under the reader.
    connect(m_kernel, qOverload<bool>(&PKernel::completeRunTrevant), this,
            qOverload<bool>(&RunTrevantTab::completeRunTrevant),
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // The records follow the start report at once (in the same chunk, or from a replay's thread):
    // taken from now on, those that come before the report is seen wait for it. Directly from the
    // kernel (thousands a second; a replay's thread queues them).
    connect(m_kernel, qOverload<P_Data>(&PKernel::completeRunTrevant), this,
            qOverload<P_Data>(&RunTrevantTab::completeRunTrevant), Qt::UniqueConnection);
}

void RunTrevantTab::completeRunTrevant(bool success)
{
    // One start gives one report; the next initStart() connects again.
    disconnect(m_kernel, qOverload<bool>(&PKernel::completeRunTrevant), this,
               qOverload<bool>(&RunTrevantTab::completeRunTrevant));
    if (!success)
        dropKernelConnections();
    if (!success) {
        // Saved first because the flag is cleared before the message is chosen. A replay did not
        // open the port through this page, so the port is left alone.
        const bool replayed = m_replayArmed;
        if (!replayed)
            m_kernel->closePort();
        m_replayArmed = false;
        // A start cut by a lost line, or met by a raw-data frame still coming, says so.
        const QString failure = tr("Cannot start TALVO!");
        emit showInfo(false, replayed ? failure : m_kernel->failureText(failure));
        enableActions(true);
        return;
    }
    m_replayStarted = true;
    // Set before the waiting records are shown, so that records delivered from now on go straight
    // to the plot.
    m_started = true;
    connect(m_kernel, &PKernel::completeRunTrevantFire, this, &RunTrevantTab::completeRunTrevantFire,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // After armReplay() this connection already exists, and UniqueConnection makes the second
    // attempt fail: the earlier one stays, with its automatic type.
    connect(m_kernel, &PKernel::completeRunStop, this, &RunTrevantTab::completeRunStop,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_kernel, &PKernel::runLineLost, this, &RunTrevantTab::completeRunLineLost,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_kernel, &PKernel::runSilence, m_dataNotice, &DataNotice::setSilent, Qt::UniqueConnection);
    // The sender is the overlay, so dropKernelConnections() does not reach this connection. It is
    // kept as a handle and dropped before being made anew, so there is just one.
    disconnect(m_keyFailureConnection);
    m_keyFailureConnection = connect(m_failures, &RunTrevantFailures::keyFailureIsDetected, this,
                                     &RunTrevantTab::processKeyFailureIsDetected);
    m_writingStatusTimer.start(WritingStatusMs);
    m_relativePositionTimer.start(RelativePositionMs);

    bool autoStarted = false;
    {
        QMutexLocker lock(m_kernel->data()->mutex());
        autoStarted = m_kernel->data()->current.autoStarted != 0;
    }
    const TPrmData& device = m_kernel->deviceParam()->image;
    // A stream joined while running gets no alignment countdown; instead, skips are counted once
    // the delay has passed. The kernel is the timer's context, so the call is dropped if the
    // kernel is gone by then.
    if (autoStarted) {
        QTimer::singleShot(SkipCountingDelayMs, m_kernel, &PKernel::allowGettingSkips);
    } else {
        startInitialAlignment(device.Params.ptnv);
        m_alignmentTimer.start(AlignmentMs);
    }

    // The lines and the records fed into them follow one format: the device set's, as the
    // start has just read it.
    const uchar type = m_kernel->workingParam()->image.ProgramType;
    // Saving has to come before clearLines(), which removes the lines, and applying after
    // addDataLines(), when there are lines to apply the choices to.
    m_dataPlot->saveLinesVisibilities();
    m_dataPlot->clearLines();
    m_dataPlot->addDataLines(m_kernel->data(), m_kernel->deviceParam(), type, device.OutputDataFormat);
    applySavedTrevantLinesVisibilities();
    m_dataPlot->setMaxPointCount(pointLimit(device.Params.Period, device.averagingCount));
    m_positionPlot->clearLines();
    m_positionPlot->addPositionLines(type, device.OutputDataFormat);

    // The records that came before the report, in their order, into the lines just made.
    const std::vector<P_Data> early = std::exchange(m_early, {});
    for (const P_Data& record : early)
        showRecord(record);

    emit showInfo(true, QString());
    enableActions(true);
}

void RunTrevantTab::completeRunTrevant(P_Data record)
{
    // A record before the start report would meet plot lines that are about to be cleared and
    // built again for the device's format.
    if (!m_started) {
        m_early.push_back(record);
        return;
    }
    showRecord(record);
}

void RunTrevantTab::showRecord(const P_Data& record)
{
    // Only a record whose mask is exactly 127 is plotted; one with 63 is not. Either kind marks
    // that data have arrived, which lets the position plot begin.
    if (record.previousSubFrameMask == FullWordMask) {
        PParam* device = m_kernel->deviceParam();
        const double time = plotRecordTime(record, device->image.Params.Period);
        m_dataPlot->addDataPoints(time, record, device, m_kernel->workingParam()->image.ProgramType,
                                  device->image.OutputDataFormat);
    }
    m_recordArrived = true;
}

void RunTrevantTab::on_actionStop_triggered()
{
    // The buttons stay off until the stop report or a lost line turns them on again.
    enableActions(false);
    if (emulating())
        m_kernel->emulator()->stopEmulation();
    else
        m_kernel->runStop();
    completeStartInitialAlignment();
}

void RunTrevantTab::completeRunStop(bool success)
{
    // Worked out before endRun(), which clears m_replayArmed; the choice of message further down
    // still needs it.
    const bool replay = m_replayArmed || emulating();
    if (m_replayArmed && !m_replayStarted) {
        // The replay ended before it began: the session could not be replayed.
        dropKernelConnections();
        m_replayArmed = false;
        emit showInfo(false, tr("Cannot start TALVO!"));
        enableActions(true);
        return;
    }
    // A stop that met a lost line during the run: the line's own report has ended the run and
    // says so, once.
    if (!success && !replay && m_kernel->lineLostInRun())
        return;
    QString message;
    // A replay's end report ends it whatever it says: its thread is over.
    if (success || replay)
        endRun(replay);
    // Runs after a failed live stop too. In that case endRun() was skipped, so the port and the
    // connections are kept and Stop can be used again if the run goes on.
    m_kernel->deviceParam()->storeDeviceType();
    completeStartInitialAlignment();
    if (!success)
        message = replay ? tr("Cannot stop TALVO!") : m_kernel->failureText(tr("Cannot stop TALVO!"));
    emit showInfo(success, message);
    enableActions(true);
}

void RunTrevantTab::completeRunLineLost(bool recording, quint32 records)
{
    // Queued like the records: those that came before the line went have been shown.
    endRun(false);
    m_kernel->deviceParam()->storeDeviceType();
    completeStartInitialAlignment();
    Q_UNUSED(recording);
    Q_UNUSED(records);
    // The kernel's words: what the file kept, and what else the line cut.
    emit showInfo(false, m_kernel->lineLostText());
    enableActions(true);
}

void RunTrevantTab::endRun(bool replay)
{
    dropKernelConnections();
    // The notice is its own receiver, so the connection is removed here, and the text is cleared
    // since no later signal would do it.
    disconnect(m_kernel, &PKernel::runSilence, m_dataNotice, nullptr);
    m_dataNotice->clearNotice();
    disconnect(m_keyFailureConnection);
    if (!replay)
        m_kernel->closePort();
    // Resets the buttons' look alone; no command goes to the device, because setChecked() does not
    // emit triggered.
    m_actionWrite->setChecked(false);
    m_actionGNSSSwitchOn->setChecked(false);
    m_actionGNSSSwitchOn->setIcon(QIcon(QString::fromLatin1(iconSatelliteOn)));
    m_actionVG3DClb->setChecked(false);
    m_writingStatusTimer.stop();
    m_relativePositionTimer.stop();
    // One last refresh by hand, as the timer that did it has just stopped.
    m_mainWindow->displayWritingStatus();
    // Nothing more goes out for a run that has ended.
    m_aidingDialog->stopImitation();
    m_replayArmed = false;
}

// ---- initial alignment ------------------------------------------------------------------------

void RunTrevantTab::startInitialAlignment(ushort ptnv)
{
    const TVEMParamPayload& p = m_kernel->deviceParam()->image.Params;
    // A total of 360 gives an end time of 00:06:00 and 360000 ms. The cap below one day matters
    // here: QTime wraps at midnight, and the largest value, 86399000 ms, still fits an int.
    const int total = alignmentSeconds(ptnv, p.Estimator, p.cor_G, p.cor_A, p.T_est);
    m_alignmentEnd = QTime(0, 0).addSecs(total);
    m_alignmentCurrent = QTime(0, 0, 0, 0);
    m_alignmentElapsedMs = 0;
    m_alignmentTotalMs = total * 1000;
    m_alignmentClock.start();
    emit initialProcessProgressBarIsShowing(true);
}

void RunTrevantTab::displayInitialAlignmentStatus()
{
    // restart() returns the time really passed since the last tick, so late timer events do not
    // slow the countdown.
    const int dt = int(m_alignmentClock.restart());
    const int sinceStart = m_alignmentCurrent.msecsSinceStartOfDay() + dt;
    // The shown time stops at the end value while the elapsed count may pass it. With 359950 ms
    // elapsed, a 100 ms step makes 360050: the text reads 00:06:00.000 and the countdown finishes
    // in this tick.
    m_alignmentCurrent = QTime::fromMSecsSinceStartOfDay(qMin(sinceStart, m_alignmentEnd.msecsSinceStartOfDay()));
    m_alignmentText = tr("Initial alignment time:") + QStringLiteral(" (")
        + m_alignmentCurrent.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral(") ")
        + m_alignmentEnd.toString(QStringLiteral("hh:mm:ss"));
    m_alignmentElapsedMs += dt;
    if (StatusPanel* panel = m_mainWindow->statusPanel()) {
        panel->setStatus(m_alignmentText);
        panel->setProgress(m_alignmentElapsedMs, m_alignmentTotalMs);
    }
    if (m_alignmentElapsedMs >= m_alignmentTotalMs)
        completeStartInitialAlignment();
}

void RunTrevantTab::completeStartInitialAlignment()
{
    // Reached from the countdown's own end, the Stop button, the stop report and a lost line, so
    // it can run several times for one run and must not assume that a countdown is active.
    if (StatusPanel* panel = m_mainWindow->statusPanel()) {
        panel->setStatus(QString());
        panel->setProgress(0, 0);
    }
    m_alignmentTimer.stop();
    m_alignmentElapsedMs = 0;
    emit initialProcessProgressBarIsShowing(false);
}

// ---- commands during a run --------------------------------------------------------------------

void RunTrevantTab::on_actionRequest_triggered()
{
    m_kernel->runTrevantRequest();
}

void RunTrevantTab::on_actionWrite_triggered(bool checked)
{
    m_kernel->setRecording(checked);
    // releaseWrite() may have stopped this timer in the middle of a run; recording again needs it
    // back.
    if (checked && m_started && running() && !m_writingStatusTimer.isActive())
        m_writingStatusTimer.start(WritingStatusMs);
}

void RunTrevantTab::releaseWrite()
{
    m_actionWrite->setChecked(false);
    // Needed as a separate call, since unchecking the button from code does not run
    // on_actionWrite_triggered().
    m_kernel->setRecording(false);
    m_writingStatusTimer.stop();
}

void RunTrevantTab::on_actionFire_triggered()
{
    if (running()) {
        // OK stores the targets and takes the snapshot; Cancel takes none.
        m_snapshotDialog->loadCurrentAngles();
        m_snapshotDialog->exec();
        return;
    }
    // The session has ended (a key failure): no targets to ask.
    const double none = std::numeric_limits<double>::quiet_NaN();
    // NaN stands for a target not given; the snapshot page shows a target only when it is a
    // number.
    m_kernel->setTargetAngles(none, none, none);
    m_kernel->runTrevantFire(1000, none, none, none);
}

void RunTrevantTab::completeRunTrevantFire(bool success)
{
    if (!success) {
        // The file error is added on a second line only if one was recorded; a snapshot can also
        // fail for other reasons.
        const FileWriteFailure failure = m_kernel->data()->snapshotWriteFailure();
        emit showInfo(false, tr("Snapshot completed unsuccessfully!")
                                 + (failure.failed() ? QLatin1Char('\n') + failure.text() : QString()));
        return;
    }
    if (Tabs* tabs = m_mainWindow->tabs())
        tabs->showRunTrevantFireTab();
    const P_FireData fire = m_kernel->data()->fireRecord();
    // The snapshot number is the x value and the heading error the y value.
    m_snapshotsPlot->addPoint(0, QPointF(fire.fireNo, fire.headingError));
}

void RunTrevantTab::on_actionGNSSSwitchOn_triggered(bool checked)
{
    // The button is inverted: checked means that GNSS is switched off, and the icon follows.
    if (checked) {
        m_kernel->runGnssSwitchOff();
        m_actionGNSSSwitchOn->setIcon(QIcon(QString::fromLatin1(iconSatelliteOff)));
    } else {
        m_kernel->runGnssSwitchOn();
        m_actionGNSSSwitchOn->setIcon(QIcon(QString::fromLatin1(iconSatelliteOn)));
    }
}

void RunTrevantTab::on_actionVG3DClb_triggered(bool checked)
{
    if (checked)
        m_kernel->runVG3DClbStart();
    else
        m_kernel->runVG3DClbStop();
}

void RunTrevantTab::on_actionAidingDataImitation_triggered()
{
    if (!m_aidingDialog->isVisible())
        m_aidingDialog->show();
}

void RunTrevantTab::processKeyFailureIsDetected(ushort usw)
{
    // The overlay repeats the report every poll while the failure lasts: one box per session.
    if (m_keyFailureReported)
        return;
    m_keyFailureReported = true;
    m_kernel->data()->terminate();
    // The gyroscope bit is tested first, so a status word of 12, with bits 2 and 3 both set, is
    // reported as a gyroscope failure; 8 gives the accelerometer text.
    const QString failure = (usw & (1u << 2)) ? tr("Gyroscopes failure") : tr("Accelerometers failure");
    emit showInfo(false, QStringLiteral("%1 %2\n%3").arg(failure, tr("was detected!"), tr("Device has been stopped.")));
}

void RunTrevantTab::addReletivePositionOnGraph()
{
    // Without a record yet, the averaged offsets would not come from this run.
    if (m_quilletDemo || m_mruDemo || m_imuDemo || !m_recordArrived)
        return;
    const int format = m_kernel->deviceParam()->image.OutputDataFormat;
    const bool both = carriesInsAndGnssPositions(format);
    if (!both && !carriesInsPositionOnly(format))
        return;
    const P_Data out = m_kernel->data()->averagedRecord();
    // Offsets are north, east, up; the plot's X is east.
    m_positionPlot->addPoint(0, QPointF(out.insOffset[1], out.insOffset[0]));
    if (both)
        m_positionPlot->addPoint(1, QPointF(out.gnssOffset[1], out.gnssOffset[0]));
}

void RunTrevantTab::playUswErrors()
{
    // The sound timer keeps ticking between runs, when the last status word may still hold error
    // bits.
    if (!running())
        return;
    playUswSound(m_kernel->data()->oneSecondRecord().usw);
}
