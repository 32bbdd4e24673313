/*
 * Runs the dialog that takes a device through its magnetic calibration: the buttons pass settings
 * and requests on to the engine reached through the host's kernel. A timer polls the engine's
 * status word, whose bits decide which controls are open, so the dialog follows the engine instead
 * of keeping a run state of its own. When the engine reports a computed result, it is plotted,
 * graded against the device's threshold, and then kept for the next turn, put to the user as a
 * question, or just told. Clearing the device's calibration is a separate exchange over the port,
 * and a pending one keeps both clearing and starting closed. Closing, rejecting and destroying the
 * dialog share one way of abandoning a run.
 */
#include "magcal/pluginscalibrationmagfield.h"
#include "ui_pluginscalibrationmagfield.h"

#include "app/pdialoghost.h"
#include "kernel/link/headingtext.h"
#include "kernel/pkernel.h"
#include "magcal/pmagfieldclb.h"
#include "params/pparam.h"
#include "views/valuetext.h"

#include <QCloseEvent>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <array>

namespace {

// The program type that keeps the Zone 3D entry in the type list; setAvailabilities removes it for
// the others.
constexpr int TalvoPro = 117;

// The type list of the form, in its order, with the engine's type codes.
constexpr std::array<int, 5> kTypeCodes = {MagFieldClb2D, MagFieldClb2D2T, MagFieldClb3D, MagFieldClbZone3D,
                                           MagFieldClbVG3D};

// The plot's line sets: Zone 3D shows azimuths over pitch as markers, the others the module
// error per sample as lines.
struct PlotLineSpec
{
    const char* name;
    Qt::GlobalColor colour;
    float width;
};
// The array has room for the larger set, and lineCount tells how many entries are real: the module
// plot fills two, and its third is a blank that must not reach addLine.
struct PlotSetSpec
{
    const char* xTitle;
    const char* yTitle;
    int drawStyle;
    std::array<PlotLineSpec, 3> lines;
    int lineCount;
};
// The names are stored untranslated and go through tr() when the plot is built, so the context
// given here has to stay the class name. The order of the lines fixes the indices calculated()
// passes to addPoint: 0 true azimuth, 1 before, 2 after.
const PlotSetSpec kZonePlot = {QT_TRANSLATE_NOOP("PluginsCalibrationMagField", "Azimuth (deg)"),
                               QT_TRANSLATE_NOOP("PluginsCalibrationMagField", "Pitch (deg)"),
                               1,
                               {{{QT_TRANSLATE_NOOP("PluginsCalibrationMagField", "True azimuth"), Qt::red, 7.0f},
                                 {QT_TRANSLATE_NOOP("PluginsCalibrationMagField", "Before calibration"), Qt::green, 6.0f},
                                 {QT_TRANSLATE_NOOP("PluginsCalibrationMagField", "After calibration"), Qt::yellow, 5.0f}}},
                               3};
const PlotSetSpec kModulePlot = {"",
                                 QT_TRANSLATE_NOOP("PluginsCalibrationMagField", "Module error (nT)"),
                                 0,
                                 {{{QT_TRANSLATE_NOOP("PluginsCalibrationMagField", "Before calibration"), Qt::red, 4.0f},
                                   {QT_TRANSLATE_NOOP("PluginsCalibrationMagField", "After calibration"), Qt::green, 4.0f},
                                   {"", Qt::black, 0.0f}}},
                                 2};

// A figure that rounds to zero has no sign (a level point reads "0.0", never "-0.0").
QString fixed(double value, int decimals) { return valueText(value, decimals); }

} // namespace

// m_kernel is initialized from m_host, and members are initialized in the order the class declares
// them, so m_host has to stay declared ahead of m_kernel.
PluginsCalibrationMagField::PluginsCalibrationMagField(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::PluginsCalibrationMagField>())
    , m_host(PDialogHost::of(parent))
    , m_kernel(m_host ? m_host->kernel() : nullptr)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(800, 550);
    // Codes go to the entries by position, so the form's list and kTypeCodes must keep the same
    // order. The second bound stops at the shorter of the two.
    for (int i = 0; i < ui->calibrationType->count() && i < int(kTypeCodes.size()); ++i)
        ui->calibrationType->setItemData(i, kTypeCodes[size_t(i)]);

    TrevantPlot* plot = ui->graph;
    plot->setBackgroundColor(palette().color(QPalette::Window));
    plot->setForegroundColor(Qt::black);
    plot->setUpdateMode(2);
    plot->setLegendVisible(true);
    plot->setLegendWidth(200);
    // findData needs the codes set above. A change of index also runs
    // on_calibrationType_currentIndexChanged, which builds the plot's lines, so this comes after
    // the plot's settings.
    ui->calibrationType->setCurrentIndex(ui->calibrationType->findData(int(MagFieldClb3D)));

    // Without a host there is no device to calibrate: the controls stay as the form left them.
    if (PMagFieldClb* e = engine()) {
        connect(e, &PMagFieldClb::falseStart, this, &PluginsCalibrationMagField::falseStart);
        connect(e, &PMagFieldClb::collectionCut, this, &PluginsCalibrationMagField::collectionCut);
        connect(e, &PMagFieldClb::calculated, this, &PluginsCalibrationMagField::calculated);
        connect(e, &PMagFieldClb::paramLoadFailed, this, &PluginsCalibrationMagField::paramLoadFailed);
        connect(e, &PMagFieldClb::reportNotWritten, this, [this](const QString& text) { tell(false, text); });
        connect(&m_statusTimer, &QTimer::timeout, this, &PluginsCalibrationMagField::getStatus);
        m_statusTimer.start(100);
    } else {
        ui->clearButton->setEnabled(false);
        ui->startButton->setEnabled(false);
    }
    setAvailabilities();
}

PluginsCalibrationMagField::~PluginsCalibrationMagField()
{
    m_statusTimer.stop();
    // Needed here too, since a dialog can be destroyed without having been closed or rejected
    // first.
    abandonCalibration();
    // A clearing still under way closes the port when it ends.
    if (m_clearConnection && m_kernel) {
        // The dialog's own slot would have closed the port but goes away with the dialog. The
        // replacement has the kernel as its context and captures only the kernel pointer, so it
        // outlives the dialog; being single-shot, it does not close the port again after a later
        // clearing.
        disconnect(m_clearConnection);
        PKernel* k = m_kernel;
        connect(k, &PKernel::completeClearMagFieldClb, k, [k](bool) { k->closePort(); }, Qt::SingleShotConnection);
    }
}

PMagFieldClb* PluginsCalibrationMagField::engine() const { return m_kernel ? m_kernel->magFieldClb() : nullptr; }

// The type is read from the entry's data and not from its index, which shifts once Zone 3D is
// taken out: VG3D then moves from index 4 to 3 but keeps its code.
int PluginsCalibrationMagField::selectedType() const { return ui->calibrationType->currentData().toInt(); }

bool PluginsCalibrationMagField::isZone3D() const { return selectedType() == MagFieldClbZone3D; }

// Without a host there is nowhere to show the text, and it is dropped.
void PluginsCalibrationMagField::tell(bool success, const QString& text)
{
    if (m_host)
        m_host->showInfo(success, text);
}

// ---------------------------------------------------------------------------------------------
// Form

void PluginsCalibrationMagField::setAvailabilities()
{
    // With no kernel the program type is unknown, and the list stays whole.
    if (!m_kernel || m_kernel->workingParam()->image.ProgramType == TalvoPro)
        return;
    const int zone = ui->calibrationType->findData(int(MagFieldClbZone3D));
    if (zone >= 0)
        ui->calibrationType->removeItem(zone);
}

// Rebuilds the plot for the chosen type. The old lines go first, because the two sets differ in
// number and meaning and calculated() addresses them by index; the points of an earlier result are
// not put back.
void PluginsCalibrationMagField::on_calibrationType_currentIndexChanged(int)
{
    const bool zone = isZone3D();
    ui->referenceAzimuthLabel->setEnabled(zone);
    ui->referenceAzimuth->setEnabled(zone);

    const PlotSetSpec& set = zone ? kZonePlot : kModulePlot;
    TrevantPlot* plot = ui->graph;
    plot->clearLines();
    plot->setXAxisTitle(tr(set.xTitle));
    plot->setYAxisTitle(tr(set.yTitle));
    for (int i = 0; i < set.lineCount; ++i) {
        const PlotLineSpec& line = set.lines[size_t(i)];
        plot->addLine(tr(line.name), QColor(line.colour), true, line.width);
    }
    plot->setDrawStyle(set.drawStyle);
    plot->calculateExtremums();
    plot->updatePlot();
}

// Converts the shown bias when its unit changes, index 1 being mils at 6400 to the circle: 90
// degrees becomes 1600 mils. The slot relies on the index really having changed, since a second
// run for the same unit would convert the value twice.
void PluginsCalibrationMagField::on_biasType_currentIndexChanged(int index)
{
    QDoubleSpinBox* b = ui->bias;
    if (index == 1) {
        // The value is converted before the decimals go, because setDecimals(0) rounds what the
        // box holds: 5.625 degrees must give 100 mils, while a box already rounded to 6 would give
        // 107.
        const double mils = b->value() * 6400.0 / 360.0;
        b->setDecimals(0);
        b->setSingleStep(100);
        b->setValue(mils);
    } else {
        const double degrees = b->value() * 360.0 / 6400.0;
        // The decimals come back before the value is set; in a box still without decimals, 100
        // mils would be stored as 6 degrees instead of 5.625.
        b->setDecimals(3);
        b->setSingleStep(1);
        b->setValue(degrees);
    }
}

// ---------------------------------------------------------------------------------------------
// Clearing the device's magnetic calibration

void PluginsCalibrationMagField::on_clearButton_clicked()
{
    // One clearing at a time; the dialog's own connection only (the engine may be loading).
    if (!m_kernel || m_clearConnection)
        return;
    // Connected before the clearing is asked for, so that an answer arriving at once is not
    // missed. The stored connection doubles as the mark of a clearing under way, which getStatus
    // and the destructor read.
    m_clearConnection = connect(m_kernel, &PKernel::completeClearMagFieldClb, this,
                                &PluginsCalibrationMagField::completeClearMagFieldClb);
    // Closed at once and not at the next poll; getStatus then keeps both buttons closed for as
    // long as m_clearConnection stands.
    ui->clearButton->setEnabled(false);
    ui->startButton->setEnabled(false);
    m_kernel->openPort();
    m_kernel->clearMagFieldClb();
}

void PluginsCalibrationMagField::completeClearMagFieldClb(bool ok)
{
    // The connection is dropped before getStatus is called below, since getStatus takes a standing
    // connection for a clearing under way and would leave the Clear and Start buttons closed.
    disconnect(m_clearConnection);
    m_clearConnection = {};
    if (m_kernel)
        m_kernel->closePort();
    getStatus();
    // The device is cleared whatever became of the copy of its parameters kept on the disk.
    const FileWriteFailure kept = m_kernel ? m_kernel->clearMagFieldClbFailure() : FileWriteFailure{};
    // A clearing cut by a lost line says so, and that the device's parameters are unknown.
    if (!ok && m_kernel && m_kernel->lineLost()) {
        tell(false, m_kernel->lineLostText());
        return;
    }
    // The success shown is that of the device alone; a failed write of the kept copy only adds its
    // text as a further line, even under a successful clearing.
    tell(ok, (ok ? tr("Magnetic field calibration parameters\nwere cleared successfully!")
                 : tr("Cannot clear magnetic field\ncalibration parameters!"))
                 + (kept.failed() ? QLatin1Char('\n') + kept.text() : QString()));
}

// ---------------------------------------------------------------------------------------------
// Buttons

void PluginsCalibrationMagField::on_startButton_clicked()
{
    PMagFieldClb* e = engine();
    if (!e)
        return;
    // The last result leaves the plot before anything can be refused, so a failed start also ends
    // with an empty plot. The settings go in ahead of start(), and the first one refused ends the
    // attempt with its own message.
    ui->graph->clearData();
    if (!e->setAccumulationTime(quint16(ui->accumulationTime->value()))) {
        tell(false, tr("Cannot set accumulation time!"));
        return;
    }
    // The bar counts milliseconds, as m_progressClock does: an accumulation time of 60 s gives a
    // maximum of 60000.
    ui->clbProgressBar->setMaximum(ui->accumulationTime->value() * 1000);
    if (!e->setReferenceAzimuth(float(ui->referenceAzimuth->value()))) {
        tell(false, tr("Cannot set reference azimuth!"));
        return;
    }
    if (!e->start(selectedType()))
        tell(false, tr("Cannot start calibration!"));
}

void PluginsCalibrationMagField::on_nextButton_clicked()
{
    PMagFieldClb* e = engine();
    if (!e)
        return;
    // The bias is sent as typed, with the unit beside it (1 for mils, 0 for degrees), so nothing
    // is converted here. It must be accepted before next() is called, or the point would be taken
    // without it.
    if (isZone3D() && !e->setBias(ui->biasType->currentIndex() == 1 ? 1 : 0, float(ui->bias->value()))) {
        tell(false, tr("Cannot set bias!"));
        return;
    }
    // Each 2D-2T turn is plotted by itself, so the previous turn's points are cleared before the
    // next one.
    if (selectedType() == MagFieldClb2D2T)
        ui->graph->clearData();
    // The clock restarts only for a point the engine has taken on; a refused one leaves the
    // running count alone.
    if (e->next())
        m_progressClock.start();
    else
        tell(false, tr("Cannot continue calibration!"));
}

void PluginsCalibrationMagField::on_stopButton_clicked()
{
    PMagFieldClb* e = engine();
    // A missing engine is passed over in silence; only a refusal by the engine is told. Accept and
    // Exit below work the same way.
    if (e && !e->stop())
        tell(false, tr("Cannot stop calibration!"));
}

void PluginsCalibrationMagField::on_acceptButton_clicked()
{
    PMagFieldClb* e = engine();
    if (e && !e->accept())
        tell(false, tr("Cannot accept calibration!"));
}

void PluginsCalibrationMagField::on_exitButton_clicked()
{
    PMagFieldClb* e = engine();
    if (e && !e->exit())
        tell(false, tr("Cannot exit calibration!"));
}

// ---------------------------------------------------------------------------------------------
// Status poll

void PluginsCalibrationMagField::getStatus()
{
    // If the engine gives no status word the controls stay as they are, which also leaves the
    // constructor's closed buttons closed when there is no engine.
    PMagFieldClb* e = engine();
    quint16 status = 0;
    if (!e || !e->getStatusWord(&status))
        return;

    // The order is that of the status bits, label k showing bit k: a word of 5 (bits 0 and 2)
    // lights statusSuccess and statusInitAlignment. A label moved in this list would show another
    // bit.
    QLabel* const labels[] = {ui->statusSuccess,         ui->statusIsStarted,       ui->statusInitAlignment,
                              ui->statusDataAccumulating, ui->statusDataCalculating, ui->statusNextRequested,
                              ui->statusStopRequested,    ui->statusAcceptRequested, ui->statusExitRequested,
                              ui->statusRfReliable};
    for (int k = 0; k < int(std::size(labels)); ++k)
        labels[k]->setEnabled(status & (1u << k));

    // The type and the times can be changed only between runs; calculated() reads the type from
    // the form again, so a change during a run would have the result graded as another type.
    const bool idle = !(status & IS_STARTED);
    const bool zone = isZone3D();
    // While the device's calibration is being cleared nothing else may use the port.
    const bool clearing = bool(m_clearConnection);
    ui->calibrationTypeLabel->setEnabled(idle);
    ui->calibrationType->setEnabled(idle);
    ui->accumulationTimeLabel->setEnabled(idle);
    ui->accumulationTime->setEnabled(idle);
    ui->clearButton->setEnabled(idle && !clearing);
    ui->startButton->setEnabled(idle && !clearing);
    ui->referenceAzimuthLabel->setEnabled(idle && zone);
    ui->referenceAzimuth->setEnabled(idle && zone);
    // The bias belongs to a Zone 3D point about to be taken, so it opens only while the engine
    // waits for Next.
    const bool biasOpen = (status & NEXT_REQUESTED) && zone;
    ui->biasLabel->setEnabled(biasOpen);
    ui->bias->setEnabled(biasOpen);
    ui->biasType->setEnabled(biasOpen);
    ui->nextButton->setEnabled(status & NEXT_REQUESTED);
    ui->stopButton->setEnabled(status & STOP_REQUESTED);
    ui->acceptButton->setEnabled(status & ACCEPT_REQUESTED);
    ui->exitButton->setEnabled(status & EXIT_REQUESTED);

    // The clock counts from the end of the alignment.
    if (status & INIT_ALIGNMENT)
        m_progressClock.start();
    // Outside accumulation the bar stands at zero, so it falls back as soon as a point or run has
    // its data.
    int progress = 0;
    if (status & DATA_ACCUMULATING) {
        // The clock may never have been started if the alignment began and ended between two
        // polls; the count then starts at the first poll that sees data.
        if (!m_progressClock.isValid())
            m_progressClock.start();
        // Held at the maximum, because accumulation may outlast the set time: 61000 ms on a bar of
        // 60000 shows as full.
        progress = int(std::min<qint64>(m_progressClock.elapsed(), ui->clbProgressBar->maximum()));
    }
    ui->clbProgressBar->setValue(progress);
}

// ---------------------------------------------------------------------------------------------
// Engine reports

void PluginsCalibrationMagField::falseStart()
{
    const QString failure = tr("Cannot start calibration!");
    tell(false, m_kernel ? m_kernel->failureText(failure) : failure);
}

void PluginsCalibrationMagField::collectionCut(bool lineLost, bool aligned)
{
    // The controls follow the engine at once, not at the next poll.
    getStatus();
    const PMagFieldClb* e = engine();
    // An engine waiting for Next still holds its run, and only the current point has to be
    // repeated; otherwise the whole run starts again. The text below is chosen by this.
    const bool positions = e && (e->statusWord & NEXT_REQUESTED);
    // A lost line is named first, whatever the alignment did; only with the line up does it matter
    // whether data or the alignment itself failed to come.
    const QString what = lineLost ? tr("Connection to the device was lost!")
                         : aligned ? tr("No data from the device!")
                                   : tr("The device sent no initial alignment!");
    const QString then = positions ? (lineLost ? tr("The point was cut off: set it up and press Next.")
                                               : tr("The point was stopped: set it up and press Next."))
                                   : (lineLost ? tr("The calibration run was cut off: start it again.")
                                               : tr("The calibration run was stopped: start it again."));
    tell(false, what + QLatin1Char('\n') + then);
}

void PluginsCalibrationMagField::paramLoadFailed() { tell(false, tr("Cannot load parameters!")); }

// The plot is drawn first, then the grading sets message, result, keepForNext and m_askAcceptance,
// and the last step acts on these four. The ok flag counts for the module plot and for Zone 3D;
// the other types are graded by whether the engine offers the result.
void PluginsCalibrationMagField::calculated(bool ok)
{
    PMagFieldClb* e = engine();
    if (!e)
        return;
    const bool zone = isZone3D();
    const int type = selectedType();
    // A result the engine did not offer for acceptance (a failed solve, a singular or
    // non-finite matrix) is a failure whatever its figures say.
    quint16 status = 0;
    e->getStatusWord(&status);
    const bool offered = status & ACCEPT_REQUESTED;

    // 1. Plot.
    TrevantPlot* plot = ui->graph;
    plot->clearData();
    if (!zone) {
        if (ok) {
            // Only samples with an error on both sides are drawn, so lists of unequal length
            // cannot be read past their end.
            const qsizetype n = std::min(e->moduleErrorBefore.size(), e->moduleErrorAfter.size());
            for (qsizetype i = 0; i < n; ++i) {
                plot->addPoint(0, QPointF(double(i), e->moduleErrorBefore[i]));
                plot->addPoint(1, QPointF(double(i), e->moduleErrorAfter[i]));
            }
        }
    } else {
        const qsizetype n = std::min(e->zonePitch.size(), e->zoneTrueAzimuth.size());
        // The computed azimuths are drawn only from four points on and when both lists reach every
        // drawn point; with three points the plot shows the true azimuths alone.
        const bool compared = e->zonePitch.size() > 3 && e->zoneAzimuthBefore.size() >= n
                              && e->zoneAzimuthAfter.size() >= n;
        for (qsizetype i = 0; i < n; ++i) {
            plot->addPoint(0, QPointF(e->zoneTrueAzimuth[i], e->zonePitch[i]));
            if (compared) {
                plot->addPoint(1, QPointF(e->zoneAzimuthBefore[i], e->zonePitch[i]));
                plot->addPoint(2, QPointF(e->zoneAzimuthAfter[i], e->zonePitch[i]));
            }
        }
    }
    plot->calculateExtremums();
    plot->updatePlot();

    // 2. Grade.
    const double T = m_kernel->deviceParam()->image.Params.ClbSuccessThreshold;
    QString message;
    // A member, so an answer still wanted after an earlier result must not carry over to this one.
    m_askAcceptance = false;
    bool result = false;
    const QString unsuccessful = tr("Unsuccessful calibration. Try again!");
    const QString errorText = tr("Calibration error ");
    const QString usedText = tr("Used points");
    const QString morePoints =
        tr("More relative points are needed to complete calibration!\nPlease set up another point");
    // Why a result is refused and what to do, in one line (empty where nothing refused it).
    const bool planar = type == MagFieldClb2D || type == MagFieldClb2D2T;
    // Turns a refusal into its text, taking the figures from the engine at the moment of the call.
    // Planar turns, Zone 3D points and free rotations call for different remedies, so one refusal
    // can have several texts. Without a default case, a compiler warning about switches can point
    // out a newly added Refusal.
    const auto why = [&](Refusal r) -> QString {
        switch (r) {
        case Refusal::None:
            return {};
        case Refusal::TooFewLeft:
            return (type == MagFieldClbVG3D
                        ? tr("%1 points read full scale, stuck, zero, no number or a reversed heading and were left "
                             "out; too few remain: keep magnets away and run again")
                        : tr("%1 points read full scale, stuck, zero or no number and were left out; too few remain: "
                             "keep magnets away and run again"))
                .arg(e->leftOutSamples);
        case Refusal::Scatter:
            // (Zone 3D: what refuses the points where the place to set up the next one was asked for
            // already.)
            return planar ? tr("The points scatter too much for the turn made: turn more slowly, for longer")
                   : zone ? tr("A point set up where one was asked for did not settle the zone: check the reference "
                               "azimuths, keep iron away and start again")
                          : tr("The points scatter too much for the attitudes turned through: tilt the device further, "
                               "through more attitudes");
        case Refusal::NoShape:
            return planar ? tr("The points close no ellipse: make a full turn, level")
                          : tr("The points close no ellipsoid: turn the device through all attitudes");
        case Refusal::LastSamples:
            return tr("The last points moved away from the rest: keep the device and the iron near it still to the end");
        case Refusal::IronChanged: {
            // refusalAt counts samples and is divided by Period to give seconds: sample 250 at 10
            // gives 25.0 s. A negative refusalAt or a Period of zero or less leaves the time out
            // of the text.
            const double period = m_kernel->deviceParam()->image.Params.Period;
            if (e->refusalAt >= 0 && period > 0)
                return tr("The iron near the device changed %1 s into the run: keep iron and magnets away and run "
                          "again")
                    .arg(fixed(e->refusalAt / period, 1));
            return tr("The iron near the device changed during the run: keep iron and magnets away and run again");
        }
        case Refusal::Wandered:
            return tr("The iron or the angles drifted during the run: hold the device steady, away from moving iron");
        case Refusal::OffsetDrifted:
            return zone ? tr("The magnetometers' offset drifted from point to point: let the device warm up, keep "
                             "iron away and start again")
                        : tr("The magnetometers' offset drifted during the run: let the device warm up, keep iron "
                             "away and run again");
        case Refusal::Leaning:
            return tr("The turn leaned: turn the device level");
        case Refusal::TooFewLevel:
            return tr("Too few level points to check the run: turn the device level, more slowly");
        case Refusal::TiltsTooClose:
            return tr("The turns are tilted alike: tilt the next turn further");
        case Refusal::ModuleError:
            return tr("The calibrated field still varies beyond three thresholds: keep away from iron and run again");
        case Refusal::PointUnchecked:
            // The first arg fills %1 with the point's number; the three texts then fill %2 to %4
            // in a single pass.
            return tr("Point %1 is checked by no other: set up the next one at azimuth %2 deg, pitch %3 deg, roll %4 deg")
                .arg(e->uncheckedPosition)
                .arg(headingText(e->nextPointAzimuth, 1), fixed(e->nextPointPitch, 1), fixed(e->nextPointRoll, 1));
        case Refusal::ZoneUndetermined:
            return tr("The zone is least determined at azimuth %1 deg, pitch %2 deg, roll %3 deg: set up the next "
                      "one there")
                .arg(headingText(e->nextPointAzimuth, 1), fixed(e->nextPointPitch, 1), fixed(e->nextPointRoll, 1));
        case Refusal::ReferenceApart:
            return tr("The reference azimuth of point %1 disagrees with the others: check it and start again")
                .arg(e->disagreeingPosition);
        }
        return {};
    };
    // The samples no field gives that the fit left out, where there were any.
    const QString leftOut =
        e->leftOutSamples > 0 && e->refusal != Refusal::TooFewLeft
            ? QLatin1Char('\n')
                  + (type == MagFieldClbVG3D
                         ? tr("Points left out (full scale, stuck, zero, no number or reversed heading): %1")
                         : tr("Points left out (full scale, stuck, zero or no number): %1"))
                        .arg(e->leftOutSamples)
            : QString();
    bool keepForNext = false;
    // A fault in the status word comes before any grade: however good the figures look, the run is
    // rejected and no question is asked. The word is shown as 16 binary digits, so 5 reads
    // 0000000000000101.
    if (e->statusWordFault) {
        message = QStringLiteral("%1: %2").arg(tr("Non-zero USW was detected"),
                                               QStringLiteral("%1").arg(e->lastStatusWord, 16, 2, QLatin1Char('0')));
        e->rejectRun();
        result = false;
    } else if (!zone) {
        const QString used = fixed(e->usedPointsPercent, 0);
        // The grade, why a refused result was refused, the error figure ("+/- x" or "n/a") and the
        // share of points used.
        const auto graded = [&](const QString& grade, const QString& reason, const QString& figure) {
            // The texts are put in with one call, so a percent sign inside one of them is not
            // taken for a place marker. The last percent sign has no digit after it and stays as
            // it is: a share of 95 reads 95%.
            return QStringLiteral("%1%2\n%3: %4\n%5: %6%").arg(grade, reason.isEmpty() ? QString() : QLatin1Char('\n') + reason,
                                                              errorText, figure, usedText, used)
                   + leftOut;
        };
        const auto plusMinus = [](double v) { return QStringLiteral("+/- ") + fixed(v, 1); };
        // What refused a result the engine offers: its module error beyond three thresholds.
        const QString moduleError = why(Refusal::ModuleError);
        // Both rotation cases reject the run at once. Where too few samples remained, the reason
        // for leaving them out is told instead, since asking for more rotation would not help.
        if (e->rotationRequired && e->refusal != Refusal::TooFewLeft) {
            message = tr("Calibration failure!\nRotation of the device is required!");
            e->rejectRun();
            result = false;
        } else if (e->rotationRequired) {
            message = graded(unsuccessful, why(e->refusal), tr("n/a"));
            e->rejectRun();
            result = false;
        } else {
            // The limit itself still passes; an error that is not a number fails the comparison
            // and counts as unsuccessful.
            result = offered && e->calibrationError <= 3 * T;
            // Tested before the case of a result not offered, which would otherwise call a
            // well-fitting first turn unsuccessful only because the engine cannot offer it yet.
            if (type == MagFieldClb2D2T && e->anotherPositionNeeded && e->calibrationError <= 3 * T) {
                // A first position that fitted well cannot be judged alone: it is kept for the
                // next one, as the first Zone 3D positions are (with why, where its tilt was the
                // last one's).
                message = morePoints;
                if (e->refusal == Refusal::TiltsTooClose)
                    message += QLatin1Char('\n') + why(e->refusal);
                keepForNext = true;
            } else if (!offered) {
                // A refused result's figure is the heading error it predicts, which refused it,
                // where it tells one (below 90 degrees).
                const double predicted = e->predictedHeadingError;
                // The engine's own refusal is named first; the module error is given only where
                // there was none and the error is beyond three thresholds. With neither, the
                // message has no reason line.
                const QString reason = e->refusal != Refusal::None ? why(e->refusal)
                                       : e->calibrationError > 3 * T ? moduleError
                                                                     : QString();
                // A prediction of 90 degrees or more, or one that is not a number, shows as n/a.
                message = graded(unsuccessful, reason, predicted < 90.0 ? plusMinus(predicted) : tr("n/a"));
                // Even an unsuccessful 2D-2T turn is put to the user, whose answer decides whether
                // that run is kept or rejected.
                if (type == MagFieldClb2D2T)
                    m_askAcceptance = true;
            } else if (type == MagFieldClb2D || type == MagFieldClb2D2T) {
                message = graded(result ? tr("Successful calibration") : unsuccessful, result ? QString() : moduleError,
                                 plusMinus(e->headingAccuracy));
                if (type == MagFieldClb2D2T)
                    m_askAcceptance = true;
            } else if (!e->accuracyKnown) {
                // With no accuracy to show, the grade comes from the module error in steps of the
                // threshold, limits included: with T = 2, an error of 2.0 is excellent, 4.0 good,
                // 6.0 acceptable and 6.1 unsuccessful.
                QString grade;
                if (e->calibrationError <= T)
                    grade = tr("Excellent calibration");
                else if (e->calibrationError <= 2 * T)
                    grade = tr("Good calibration");
                else if (e->calibrationError <= 3 * T)
                    grade = tr("Acceptable calibration");
                else
                    grade = unsuccessful;
                message = graded(grade, grade == unsuccessful ? moduleError : QString(), tr("n/a"));
            } else {
                message = graded(tr("Successful calibration"), QString(), plusMinus(e->angularAccuracy));
            }
        }
    } else if (ok && offered) {
        m_askAcceptance = true;
        result = true;
        if (!e->zoneDetected) {
            message = tr("Successful calibration");
        } else {
            // All eleven texts go in with one call, where %10 and %11 are read as two-digit
            // markers. leftJustified pads but does not cut, so a longer translation shifts its row
            // without losing letters.
            message = QStringLiteral("%1: +/- %2 deg\n%3:\n %4%5%6%7\n %8%9%10%11")
                          .arg(tr("Calibration accuracy"), fixed(e->angularAccuracy, 1), tr("in calibration zone"),
                               tr("azimuth").leftJustified(10), headingText(e->zoneAzimuthFrom, 1).leftJustified(8),
                               headingText(e->zoneAzimuthTo, 1).leftJustified(5), QStringLiteral(" deg"),
                               tr("pitch").leftJustified(13), fixed(e->zonePitchFrom, 1).leftJustified(8),
                               fixed(e->zonePitchTo, 1).leftJustified(5), QStringLiteral(" deg"));
        }
        message += leftOut;
    } else if (e->refusal == Refusal::ReferenceApart || e->refusal == Refusal::TooFewLeft
               || e->refusal == Refusal::OffsetDrifted || e->refusal == Refusal::Scatter) {
        // The other points put this point's typed reference apart, the offset drifted from point to
        // point, or a point set up where one was asked for did not settle the zone: another point
        // does not mend it.
        message = QStringLiteral("%1\n%2").arg(unsuccessful, why(e->refusal));
        result = false;
    } else {
        // Which point no other checks, or where the zone is least determined: where the next goes.
        message = morePoints;
        const QString where = why(e->refusal);
        if (!where.isEmpty())
            message += QLatin1Char('\n') + where;
        message += leftOut;
        result = false;
    }

    // 3. Ask or tell.
    if (!e->hasSamples())
        return;
    // Comes before the question, as a first turn is kept without asking. It is told as not
    // successful because the calibration still needs its next position.
    if (keepForNext) {
        e->markRunAccepted();
        tell(false, message);
    } else if (m_askAcceptance && m_host) {
        // The question waits in an event loop of its own, so the poll and the device's signals go
        // on and may change the run before the answer comes. This is why the engine and its status
        // are fetched afresh below.
        const QMessageBox::StandardButton answer = m_host->question(
            QMessageBox::Question, tr("Information"),
            message + QStringLiteral("\n------------------------------------") + QLatin1Char('\n')
                + tr("Accept the calibration run?"),
            QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
        // A calibration abandoned while the question was open has no run left to keep.
        PMagFieldClb* now = engine();
        quint16 after = 0;
        if (!now || !now->getStatusWord(&after) || !(after & IS_STARTED))
            return;
        // Anything but Yes rejects the run, including closing the box.
        if (answer == QMessageBox::Yes)
            now->markRunAccepted();
        else
            now->rejectRun();
    } else {
        tell(result, message);
    }
}

// ---------------------------------------------------------------------------------------------
// Leaving

void PluginsCalibrationMagField::abandonCalibration()
{
    PMagFieldClb* e = engine();
    quint16 status = 0;
    if (!e || !e->getStatusWord(&status))
        return;
    // A run that can be exited is exited at once, and nothing has to be left waiting for the
    // device.
    if (status & EXIT_REQUESTED) {
        e->exit();
        return;
    }
    // A run still starting (the device asked to stream, its answer not in yet) cannot be exited
    // yet: it is exited as soon as the device has started.
    if ((status & IS_STARTED) && !m_abandonConnection) {
        // The engine is the connection's context and the lambda captures nothing of the dialog, so
        // the exit still happens after the dialog is gone. The stored connection keeps a repeated
        // call from adding a second exit. If the start fails there is nothing to exit, and the
        // single shot is spent.
        m_abandonConnection = connect(
            m_kernel, qOverload<bool>(&PKernel::completeRunTrevant), e,
            [e](bool started) {
                if (started)
                    e->exit();
            },
            Qt::SingleShotConnection);
    }
}

// Escape reaches the dialog here without a close event, so the run has to be abandoned on this
// path as well.
void PluginsCalibrationMagField::reject()
{
    abandonCalibration();
    QDialog::reject();
}

// For a visible dialog QDialog::closeEvent itself calls reject(), so one closing abandons the run
// twice; abandonCalibration must stay fit for repeated calls.
void PluginsCalibrationMagField::closeEvent(QCloseEvent* event)
{
    abandonCalibration();
    QDialog::closeEvent(event);
}
