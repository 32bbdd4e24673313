// Why a calibration was refused, as the dialog says it: runs of every type, each spoilt in one way
// a user meets (samples no field gives, a magnet set down at the end, the iron changed half way, an
// offset drifting, too few samples, tilts alike, a reference typed wrong), through the engine and
// shown by the real dialog. The line under the grade names the check and what to do; the error
// figure is shown only where it is below 90 degrees.

#include "magcalbench.h"

#include "magcal/pluginscalibrationmagfield.h"
#include "support/recordingdialoghost.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace magtest;

namespace {

struct Sample
{
    Pose reported;
    V3 mag;
};

// One position: the device's poses and its iron at each sample.
struct Position
{
    std::vector<Pose> poses;
    std::function<Model(int i, int n)> iron;
    double reference = 0.0; // Zone 3D: the reference azimuth typed for it (bias 0)
    std::function<void(std::vector<Sample>*)> spoil = {};
};

std::vector<Sample> sampled(const Position& p, Noise& noise)
{
    std::vector<Sample> out;
    const int n = int(p.poses.size());
    for (int i = 0; i < n; ++i) {
        const Model m = p.iron(i, n);
        V3 v = m.run(p.poses[std::size_t(i)]);
        for (double& x : v)
            x += noise();
        out.push_back(Sample{p.poses[std::size_t(i)], v});
    }
    if (p.spoil)
        p.spoil(&out);
    return out;
}

Model device()
{
    Model m;
    m.M = M3{{{1.04, 0.02, -0.03}, {0.015, 0.96, 0.025}, {-0.02, 0.03, 1.03}}};
    m.b = V3{1500.0, -900.0, 600.0};
    return m;
}

// The same iron throughout; from `from` (a share of the run) on, its offset moved by `step` nT.
std::function<Model(int, int)> ironStepping(double from, V3 step)
{
    return [from, step](int i, int n) {
        Model m = device();
        if (i >= int(from * n))
            for (int a = 0; a < 3; ++a)
                m.b[std::size_t(a)] += step[std::size_t(a)];
        return m;
    };
}

// The offset moving steadily by `by` nT over the run.
std::function<Model(int, int)> ironDrifting(V3 by)
{
    return [by](int i, int n) {
        Model m = device();
        for (int a = 0; a < 3; ++a)
            m.b[std::size_t(a)] += by[std::size_t(a)] * double(i) / double(n);
        return m;
    };
}

const auto steady = ironStepping(2.0, V3{});

// Iron that couples the vertical field strongly into the horizontal axes.
const auto leaning = [](int, int) {
    Model m = device();
    m.M[0][2] = m.M[2][0] = 0.12;
    m.M[1][2] = m.M[2][1] = -0.1;
    return m;
};

// All axes read zero, but for every k-th sample.
std::function<void(std::vector<Sample>*)> zeroBut(int k)
{
    return [k](std::vector<Sample>* s) {
        for (std::size_t i = 0; i < s->size(); ++i)
            if (k == 0 || i % std::size_t(k) != 0)
                (*s)[i].mag = V3{0.0, 0.0, 0.0};
    };
}

// Zone 3D: positions level and tilted about a centre azimuth, (azimuth, pitch) offsets in degrees.
// (A point checked by no other and a reference typed wrong are made through the device in the
// dialog's own tests.)
std::vector<Position> zoneLayout(double centre, const std::vector<std::array<double, 2>>& spots)
{
    std::vector<Position> out;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        const double azimuth = std::fmod(centre + spots[k][0] + 360.0, 360.0);
        std::vector<Pose> poses;
        for (int i = 0; i < 100; ++i)
            poses.push_back(Pose{grid(std::fmod(azimuth + 0.03 * std::sin(i * 0.7) + 360.0, 360.0)),
                                 grid(spots[k][1] + 0.03 * std::cos(i * 0.9)), grid(0.03 * std::sin(i * 1.3))});
        out.push_back(Position{poses, steady, azimuth});
    }
    return out;
}

struct Case
{
    const char* type;
    int code;
    std::function<std::vector<Position>()> positions;
    const char* line; // the line that says why (a pattern, from its start)
    double noise = 20.0;
    int threshold = 2500; // ClbSuccessThreshold, nT
    double changedAt = -1.0; // where the line says the iron changed, a share of the run (-1: not said)
};

QList<Case> table()
{
    const V3 magnet{4000.0, -3000.0, 2500.0};
    const auto tumble = [] { return broadTilts(1500, 720); };
    const auto level = [] { return turn(1440, 0.0, 0.0); };
    // Ten samples of a level turn, then a turn tilted 25 deg.
    const auto fewLevel = [] {
        std::vector<Pose> p = turn(10, 0.0, 0.0);
        const std::vector<Pose> tilted = turn(18, 25.0, 0.0);
        p.insert(p.end(), tilted.begin(), tilted.end());
        return p;
    };
    const std::vector<std::array<double, 2>> seven{{-15, -15}, {15, -15}, {15, 15}, {-15, 15}, {0, 0}, {7, -5}, {-6, 9}};
    const char* leftOut = "\\d+ points read full scale, stuck, zero or no number and were left out; too few remain: ";
    return {
        {"3D", MagFieldClb3D, [=] { return std::vector<Position>{{broadTilts(300, 0), steady, 0.0, zeroBut(60)}}; }, leftOut},
        {"3D", MagFieldClb3D, [=] { return std::vector<Position>{{tumble(), ironStepping(0.97, magnet)}}; },
         "The iron near the device changed ([0-9.]+) s into the run: ", 20.0, 2500, 0.97},
        {"3D", MagFieldClb3D, [=] { return std::vector<Position>{{tumble(), ironStepping(0.25, magnet)}}; },
         "The iron near the device changed ([0-9.]+) s into the run: ", 20.0, 2500, 0.25},
        {"3D", MagFieldClb3D, [=] { return std::vector<Position>{{tumble(), ironDrifting(magnet)}}; },
         "The magnetometers' offset moved during the run: "},
        {"3D", MagFieldClb3D, [=] { return std::vector<Position>{{broadTilts(80, 0), steady}}; },
         "The points scatter too much for the turns made: ", 600.0},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{level(), steady}}; },
         "The calibrated field still varies beyond three thresholds: ", 20.0, 2},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{turn(300, 0.0, 0.0), steady, 0.0, zeroBut(100)}}; }, leftOut},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{level(), ironStepping(0.5, magnet)}}; },
         "The iron near the device changed [0-9.]+ s into the run: "},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{level(), ironStepping(0.3, magnet)}}; },
         "The iron near the device changed [0-9.]+ s into the run: "},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{level(), ironStepping(0.7, V3{1500.0, 1000.0, 0.0})}}; },
         "The iron near the device changed [0-9.]+ s into the run: "},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{turn(300, 0.0, 0.0), ironStepping(0.45, magnet)}}; },
         "The iron near the device changed [0-9.]+ s into the run: "},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{level(), ironStepping(0.97, magnet)}}; },
         "The last points moved away from the rest: "},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{turn(40, 0.0, 0.0), steady}}; },
         "The points scatter too much for the turn made: ", 2500.0},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{fewLevel(), steady}}; },
         "Too few level points to check the run: "},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{turn(720, 12.0, 0.0), leaning}}; },
         "The turn leaned: "},
        {"2D-2T", MagFieldClb2D2T,
         [=] { return std::vector<Position>{{turn(720, 10.0, 0.0), steady}, {turn(720, 10.0, 0.0), steady}}; },
         "The turns are tilted alike: "},
        {"VG3D", MagFieldClbVG3D, [=] { return std::vector<Position>{{broadTilts(300, 0), steady, 0.0, zeroBut(60)}}; }, leftOut},
        {"Zone 3D", MagFieldClbZone3D, [=] { return zoneLayout(120.0, seven); },
         "The zone is least determined at azimuth [0-9.]+ deg, pitch -?[0-9.]+ deg, roll -?[0-9.]+ deg: "},
        {"Zone 3D", MagFieldClbZone3D,
         [=] {
             std::vector<Position> p = zoneLayout(120.0, seven);
             p.back().spoil = zeroBut(0);
             return p;
         },
         leftOut},
    };
}

} // namespace

class TestMagCalDialogReasons : public QObject
{
    Q_OBJECT
private slots:
    void refusalSaysWhy_data();
    void refusalSaysWhy();
};

void TestMagCalDialogReasons::refusalSaysWhy_data()
{
    QTest::addColumn<int>("index");
    const QList<Case> cases = table();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(cases[i].type), QLatin1String(cases[i].line))))
            << i;
}

void TestMagCalDialogReasons::refusalSaysWhy()
{
    QFETCH(int, index);
    const Case c = table()[index];
    EngineBench bench(c.code);
    bench.setModel(device());
    bench.k.deviceParam()->image.Params.ClbSuccessThreshold = c.threshold;
    bench.k.workingParam()->image.ProgramType = 117; // every type offered
    RecordingDialogHost host(&bench.k);
    PluginsCalibrationMagField dialog(&host);
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("calibrationType"));
    QVERIFY(types && types->findText(QLatin1String(c.type)) >= 0);
    types->setCurrentIndex(types->findText(QLatin1String(c.type)));
    PMagFieldClb* e = bench.e;
    Noise noise(c.noise, 4242u + quint32(index));
    const std::vector<Position> positions = c.positions();
    for (const Position& p : positions) {
        e->referenceAzimuth = p.reference;
        e->bias = 0.0;
        host.questionAnswers = {QMessageBox::Yes};
        calculatedFrom(e, sampled(p, noise));
    }
    const QString text = host.questions.isEmpty() ? (host.infos.isEmpty() ? QString() : host.infos.last().text)
                                                  : host.questions.last().text;
    // (A result whose module error is beyond three thresholds is offered by the engine; the dialog
    // grades it.)
    QVERIFY2(!(e->statusWord & ACCEPT_REQUESTED) || c.code == MagFieldClb2D2T || c.threshold != 2500, qPrintable(text));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The grade (or the request for another point), then the line that says why.
    const qsizetype at = lines.indexOf(QStringLiteral("Unsuccessful calibration. Try again!")) >= 0
                             ? lines.indexOf(QStringLiteral("Unsuccessful calibration. Try again!")) + 1
                             : lines.indexOf(QStringLiteral("Please set up another point")) + 1;
    QVERIFY2(at > 0 && at < lines.size(), qPrintable(text));
    const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("^") + QLatin1String(c.line)).match(lines[at]);
    QVERIFY2(said.hasMatch(), qPrintable(text));
    if (c.changedAt >= 0.0) {
        // The seconds from the run's start to the first sample the change moved, within 2 % of the run.
        const double period = bench.k.deviceParam()->image.Params.Period;
        const int samples = int(positions.front().poses.size());
        QVERIFY(period > 0);
        QVERIFY2(std::fabs(said.captured(1).toDouble() - c.changedAt * samples / period) <= 0.02 * samples / period,
                 qPrintable(text + QStringLiteral(" (changed at %1 s)").arg(c.changedAt * samples / period)));
    }
    // The figure: the heading error predicted where below 90 degrees, else none.
    static const QRegularExpression figure(QStringLiteral("^Calibration error : (?:n/a|\\+/- ([0-9.]+))$"));
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("Calibration error"))) {
            const QRegularExpressionMatch m = figure.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            if (m.hasCaptured(1))
                QVERIFY2(m.captured(1).toDouble() < 90.0, qPrintable(text));
        }
}

QTEST_MAIN(TestMagCalDialogReasons)
#include "tst_magcaldialogreasons.moc"
