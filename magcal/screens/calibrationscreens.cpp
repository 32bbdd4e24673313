// Saves PNGs of the magnetic field calibration dialog in each calibration type, hosted by a
// recording host with a kernel of its own (no device), for a person to look at (clipped texts,
// overlapping controls, an empty plot). Not a test.
//
//   KalveroCalibrationScreens <output folder>
//
// Each picture shows the type selected, the plot's lines filled with a made-up result so that
// the legend and the axes show; the multi-position types are started, so that the controls of
// a position (bias, Next, Exit) are enabled as the user sees them.

#include "kernel/pkernel.h"
#include "magcal/pluginscalibrationmagfield.h"
#include "magcal/pmagfieldclb.h"
#include "params/pparam.h"
#include "views/trevantplot.h"

#include "tests/support/recordingdialoghost.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

#include <cmath>

namespace {

// The dialog polls the engine's status word: true once its controls show the state `engine` is in.
bool showsEngineState(const PluginsCalibrationMagField& dialog, const PMagFieldClb& engine)
{
    quint16 status = 0;
    if (!engine.getStatusWord(&status))
        return false;
    auto* started = dialog.findChild<QLabel*>(QStringLiteral("statusIsStarted"));
    auto* next = dialog.findChild<QPushButton*>(QStringLiteral("nextButton"));
    return started && next && started->isEnabled() == bool(status & IS_STARTED)
        && next->isEnabled() == bool(status & NEXT_REQUESTED);
}

void fillPlot(TrevantPlot* plot, bool zone)
{
    if (zone) {
        const double pitches[] = {-30, 30, -30, 30, 0};
        const double azimuths[] = {100, 100, 140, 140, 120};
        for (int i = 0; i < 5; ++i) {
            plot->addPoint(0, QPointF(azimuths[i], pitches[i]));
            plot->addPoint(1, QPointF(azimuths[i] + 6.0 * std::sin(i + 1.0), pitches[i]));
            plot->addPoint(2, QPointF(azimuths[i] + 0.4 * std::cos(i + 1.0), pitches[i]));
        }
    } else {
        for (int i = 0; i < 600; ++i) {
            plot->addPoint(0, QPointF(i, 900.0 * std::sin(i * 0.031) + 150.0 * std::sin(i * 0.21)));
            plot->addPoint(1, QPointF(i, 40.0 * std::sin(i * 0.17)));
        }
    }
    plot->calculateExtremums();
    plot->updatePlot();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    QDir().mkpath(out);
    QTextStream err(stderr);

    RecordingDialogHost host;
    host.kernel()->workingParam()->image.ProgramType = 117; // every type offered
    struct Shot
    {
        int type;
        const char* file;
    };
    const Shot shots[] = {{MagFieldClb2D, "calibration-2d"},
                          {MagFieldClb2D2T, "calibration-2d-2t"},
                          {MagFieldClb3D, "calibration-3d"},
                          {MagFieldClbZone3D, "calibration-zone-3d"},
                          {MagFieldClbVG3D, "calibration-vg3d"}};
    int failures = 0;
    for (const Shot& shot : shots) {
        PluginsCalibrationMagField dialog(&host);
        auto* type = dialog.findChild<QComboBox*>(QStringLiteral("calibrationType"));
        auto* plot = dialog.findChild<TrevantPlot*>(QStringLiteral("graph"));
        type->setCurrentIndex(type->findData(shot.type));
        dialog.show();
        // The positions of 2D-2T and Zone 3D wait for Next without a device.
        PMagFieldClb* engine = host.kernel()->magFieldClb();
        if (shot.type == MagFieldClb2D2T || shot.type == MagFieldClbZone3D)
            engine->start(shot.type);
        fillPlot(plot, shot.type == MagFieldClbZone3D);
        if (!QTest::qWaitFor([&] { return showsEngineState(dialog, *engine); }, 60000)) {
            err << shot.file << ": the dialog did not show the calibration's state" << Qt::endl;
            ++failures;
        }
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        const QString path = out + QStringLiteral("/%1.png").arg(QLatin1String(shot.file));
        if (!dialog.grab().save(path)) {
            err << "cannot save " << path << Qt::endl;
            ++failures;
        }
        engine->reset();
        dialog.hide();
    }
    return failures == 0 ? 0 : 1;
}
