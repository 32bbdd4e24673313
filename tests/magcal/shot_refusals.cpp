// Saves PNGs of the boxes the magnetic field calibration dialog shows when a run is refused, for
// a person to look at (the line that says why, under the grade, must show whole). Each run is
// made up, fed to the engine as the kernel feeds it and graded by the real dialog; its message is
// then shown in a box built as the main window builds its result boxes. Not a test.
//
//   magcal_refusals_shot <output folder>

#include "magcalbench.h"

#include "kernel/link/messageboxpaths.h"
#include "magcal/pluginscalibrationmagfield.h"
#include "support/recordingdialoghost.h"
#include "support/shotsave.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QTextStream>

#include <array>
#include <cmath>
#include <functional>

using namespace magtest;

namespace {

struct Sample
{
    Pose reported;
    V3 mag;
};

Model device()
{
    Model m;
    m.M = M3{{{1.04, 0.02, -0.03}, {0.015, 0.96, 0.025}, {-0.02, 0.03, 1.03}}};
    m.b = V3{1500.0, -900.0, 600.0};
    return m;
}

// The device's samples over `poses`, its offset moved by `step` from `from` (a share of the run)
// on, every sample but each k-th reading zero where k > 0; its offset drifting by `drift` nT a
// sample from `start` samples on.
std::vector<Sample> run(const std::vector<Pose>& poses, Noise& noise, double from = 2.0, V3 step = {}, int zeroBut = 0,
                        V3 drift = {}, int start = 0)
{
    std::vector<Sample> out;
    const int n = int(poses.size());
    for (int i = 0; i < n; ++i) {
        Model m = device();
        if (i >= int(from * n))
            for (int a = 0; a < 3; ++a)
                m.b[std::size_t(a)] += step[std::size_t(a)];
        for (int a = 0; a < 3; ++a)
            m.b[std::size_t(a)] += drift[std::size_t(a)] * double(start + i);
        V3 v = m.run(poses[std::size_t(i)]);
        for (double& x : v)
            x += noise();
        if (zeroBut > 0 && i % zeroBut != 0)
            v = V3{0.0, 0.0, 0.0};
        out.push_back(Sample{poses[std::size_t(i)], v});
    }
    return out;
}

// Zone 3D positions about azimuth 120: (azimuth, pitch) offsets in degrees, each held still.
std::vector<std::pair<double, std::vector<Pose>>> zone(const std::vector<std::array<double, 2>>& spots)
{
    std::vector<std::pair<double, std::vector<Pose>>> out;
    for (const auto& spot : spots) {
        const double azimuth = 120.0 + spot[0];
        std::vector<Pose> poses;
        for (int i = 0; i < 100; ++i)
            poses.push_back(Pose{grid(azimuth + 0.03 * std::sin(i * 0.7)), grid(spot[1] + 0.03 * std::cos(i * 0.9)),
                                 grid(0.03 * std::sin(i * 1.3))});
        out.emplace_back(azimuth, poses);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    QDir().mkpath(out);
    QTextStream err(stderr);

    const V3 magnet{4000.0, -3000.0, 2500.0};
    struct Shot
    {
        const char* file;
        const char* type;
        int code;
        std::function<void(PMagFieldClb*, Noise&)> positions;
        int period = 100; // Hz
    };
    const auto one = [](std::vector<Sample> s) {
        return [s](PMagFieldClb* e, Noise&) { calculatedFrom(e, s); };
    };
    Noise draw(20.0, 4242u);
    const Shot shots[] = {
        {"refusal-2d-iron-changed", "2D", MagFieldClb2D, one(run(turn(1440, 0.0, 0.0), draw, 0.5, magnet))},
        {"refusal-2d-last-points", "2D", MagFieldClb2D, one(run(turn(1440, 0.0, 0.0), draw, 0.97, magnet))},
        {"refusal-3d-left-out", "3D", MagFieldClb3D, one(run(broadTilts(300, 0), draw, 2.0, {}, 60))},
        {"refusal-3d-iron-changed", "3D", MagFieldClb3D, one(run(broadTilts(1500, 720), draw, 0.97, magnet))},
        {"refusal-2d-2t-tilts-alike", "2D-2T", MagFieldClb2D2T,
         [](PMagFieldClb* e, Noise& n) {
             calculatedFrom(e, run(turn(720, 10.0, 0.0), n));
             calculatedFrom(e, run(turn(720, 10.0, 0.0), n));
         }},
        {"refusal-zone-3d-next-point", "Zone 3D", MagFieldClbZone3D,
         [](PMagFieldClb* e, Noise& n) {
             for (const auto& [azimuth, poses] : zone({{-15, -15}, {15, -15}, {15, 15}, {-15, 15}})) {
                 e->referenceAzimuth = azimuth;
                 e->bias = 0.0;
                 calculatedFrom(e, run(poses, n));
                 e->markRunAccepted();
             }
         }},
        // The offset drifting 5 nT/s, the points a minute apart (10 Hz).
        {"refusal-zone-3d-drift", "Zone 3D", MagFieldClbZone3D,
         [](PMagFieldClb* e, Noise& n) {
             int start = 0;
             for (const auto& [azimuth, poses] :
                  zone({{-15, -15}, {15, -15}, {15, 15}, {-15, 15}, {0, 0}, {7, -5}, {-6, 9}})) {
                 e->referenceAzimuth = azimuth;
                 e->bias = 0.0;
                 calculatedFrom(e, run(poses, n, 2.0, {}, 0, V3{0.3, -0.32, 0.24}, start));
                 e->markRunAccepted();
                 start += 700;
             }
         },
         10},
        {"refusal-3d-drift", "3D", MagFieldClb3D, one(run(broadTilts(1500, 720), draw, 2.0, {}, 0, V3{1.3, -1.0, 0.8}))},
        {"refusal-3d-attitudes", "3D", MagFieldClb3D,
         [](PMagFieldClb* e, Noise&) {
             Noise loud(600.0, 4244u);
             calculatedFrom(e, run(broadTilts(80, 0), loud));
         }},
        {"refusal-vg3d-left-out", "VG3D", MagFieldClbVG3D, one(run(broadTilts(300, 0), draw, 2.0, {}, 60))},
    };
    int failures = 0;
    for (const Shot& shot : shots) {
        EngineBench bench(shot.code);
        bench.setModel(device());
        bench.k.deviceParam()->image.Params.Period = quint16(shot.period);
        bench.k.workingParam()->image.ProgramType = 117; // every type offered
        RecordingDialogHost host(&bench.k);
        host.questionAnswers = {QMessageBox::Yes, QMessageBox::Yes};
        PluginsCalibrationMagField dialog(&host);
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("calibrationType"));
        types->setCurrentIndex(types->findText(QLatin1String(shot.type)));
        Noise noise(20.0, 4243u);
        shot.positions(bench.e, noise);
        // The last thing the dialog said: a question where the run is offered for acceptance.
        QMessageBox box;
        if (!host.questions.isEmpty() && host.infos.isEmpty()) {
            const RecordingDialogHost::Question& q = host.questions.last();
            box.setIcon(q.icon);
            box.setWindowTitle(q.title);
            box.setStandardButtons(q.buttons);
            box.setDefaultButton(q.defaultButton);
            setMessageNamingFiles(box, q.text);
        } else if (!host.infos.isEmpty()) {
            const RecordingDialogHost::Info& i = host.infos.last();
            box.setIconPixmap(QPixmap(i.success ? QStringLiteral(":/message-icons/message-icons/01-info.png")
                                                : QStringLiteral(":/message-icons/message-icons/02-error.png")));
            box.setWindowTitle(i.success ? QStringLiteral("Information") : QStringLiteral("Error"));
            box.setTextFormat(Qt::PlainText);
            setMessageNamingFiles(box, i.text);
        } else {
            err << shot.file << ": the dialog said nothing" << Qt::endl;
            ++failures;
            continue;
        }
        if (!saveShot(box, out, QLatin1String(shot.file), err))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
