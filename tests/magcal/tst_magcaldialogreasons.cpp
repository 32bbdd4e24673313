// Why a calibration was refused, as the dialog says it: runs of every type, each spoilt in one way
// a user meets (samples no field gives, a magnet set down at the end, the iron changed half way, an
// offset drifting, too few samples, tilts alike, a reference typed wrong), through the engine and
// shown by the real dialog. The line under the grade names the check and what to do; the error
// figure is shown only where it is below 90 degrees. Beside them, every reason's line as the dialog
// shows it, and the points left out it counts.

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
    int period = 100;        // Hz
};

// Zone 3D positions set up a minute apart (100 samples at 10 Hz each) while the offset drifts by
// `rate` nT/s along `towards`.
std::vector<Position> zoneDrifting(double centre, const std::vector<std::array<double, 2>>& spots, double rate,
                                   V3 towards)
{
    std::vector<Position> out = zoneLayout(centre, spots);
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k].iron = [k, rate, towards](int i, int) {
            Model m = device();
            const double seconds = 70.0 * double(k) + i / 10.0;
            for (int a = 0; a < 3; ++a)
                m.b[std::size_t(a)] += rate * seconds * towards[std::size_t(a)];
            return m;
        };
    return out;
}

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
         "The magnetometers' offset drifted during the run: let the device warm up, keep iron away and run again$"},
        {"3D", MagFieldClb3D, [=] { return std::vector<Position>{{broadTilts(80, 0), steady}}; },
         "The points scatter too much for the attitudes turned through: tilt the device further, through more "
         "attitudes$", 600.0},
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
        {"VG3D", MagFieldClbVG3D, [=] { return std::vector<Position>{{broadTilts(300, 0), steady, 0.0, zeroBut(60)}}; },
         "\\d+ points read full scale, stuck, zero, no number or a reversed heading and were left out; too few "
         "remain: keep magnets away and run again$"},
        {"Zone 3D", MagFieldClbZone3D,
         [=] { return zoneLayout(120.0, std::vector<std::array<double, 2>>(seven.begin(), seven.begin() + 4)); },
         "The zone is least determined at azimuth [0-9.]+ deg, pitch -?[0-9.]+ deg, roll -?[0-9.]+ deg: set up the next "
         "one there$"},
        {"Zone 3D", MagFieldClbZone3D,
         [=] {
             std::vector<Position> p = zoneLayout(120.0, seven);
             p.back().spoil = zeroBut(0);
             return p;
         },
         leftOut},
        {"Zone 3D", MagFieldClbZone3D, [=] { return zoneDrifting(120.0, seven, 5.0, V3{0.6, -0.64, 0.48}); },
         "The magnetometers' offset drifted from point to point: let the device warm up, keep iron away and start "
         "again$",
         20.0, 2500, -1.0, 10},
        {"3D", MagFieldClb3D, [=] { return std::vector<Position>{{tumble(), ironStepping(0.5, V3{900.0, -1200.0, 0.0})}}; },
         "The iron near the device changed ([0-9.]+) s into the run: keep iron and magnets away and run again$", 20.0,
         2500, 0.5},
        {"2D", MagFieldClb2D, [=] { return std::vector<Position>{{turn(1440, 0.0, 0.0), ironDrifting(V3{4000.0, -3000.0, 0.0})}}; },
         "The magnetometers' offset drifted during the run: let the device warm up, keep iron away and run again$"},
        // A level turn and one tilted 15 deg, the offset drifting through both and between them.
        {"2D-2T", MagFieldClb2D2T,
         [=] {
             const auto drifting = [](double from) {
                 return [from](int i, int n) {
                     Model m = device();
                     const double share = from + double(i) / double(n);
                     m.b[0] += 1500.0 * share;
                     m.b[1] -= 1100.0 * share;
                     m.b[2] += 700.0 * share;
                     return m;
                 };
             };
             return std::vector<Position>{{turn(1440, 0.0, 0.0), drifting(0.0)}, {turn(1440, 15.0, 0.0), drifting(1.5)}};
         },
         "The magnetometers' offset drifted during the run: let the device warm up, keep iron away and run again$"},
    };
}

} // namespace

class TestMagCalDialogReasons : public QObject
{
    Q_OBJECT
private slots:
    void refusalSaysWhy_data();
    void refusalSaysWhy();
    void everyReasonHasItsLine_data();
    void everyReasonHasItsLine();
    void pointsLeftOutAreCounted_data();
    void pointsLeftOutAreCounted();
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
    bench.k.deviceParam()->image.Params.Period = quint16(c.period);
    bench.k.workingParam()->image.ProgramType = 117; // every type offered
    RecordingDialogHost host(&bench.k);
    PluginsCalibrationMagField dialog(&host);
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("calibrationType"));
    QVERIFY(types && types->findText(QLatin1String(c.type)) >= 0);
    types->setCurrentIndex(types->findText(QLatin1String(c.type)));
    PMagFieldClb* e = bench.e;
    Noise noise(c.noise, 4242u + quint32(index));
    const std::vector<Position> positions = c.positions();
    // What the last position shows: its question, or the message it tells.
    QString text;
    for (const Position& p : positions) {
        e->referenceAzimuth = p.reference;
        e->bias = 0.0;
        host.questionAnswers = {QMessageBox::Yes};
        const qsizetype asked = host.questions.size(), told = host.infos.size();
        calculatedFrom(e, sampled(p, noise));
        text = host.questions.size() > asked ? host.questions.last().text
               : host.infos.size() > told    ? host.infos.last().text
                                             : QString();
        // A Zone 3D position that asks for another point is kept, as Next keeps it for the next.
        if (c.code == MagFieldClbZone3D && host.questions.size() == asked)
            e->markRunAccepted();
    }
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

namespace {

// The engine left as a calculation leaves it: a refused result of the type for `why`, seven points
// left out, the iron changing 12.3 s into the run (sample 123 at 10 Hz), point 3 checked by no
// other, point 2 disagreeing, the next point asked for at 123.4 / -5.6 / 7.8 deg; offered instead
// where `offered`. The dialog grades it; the text it shows.
QString shownFor(int type, Refusal why, bool offered = false, int leftOut = 7)
{
    EngineBench bench(type);
    bench.setModel(device());
    bench.k.deviceParam()->image.Params.Period = 10;
    bench.k.workingParam()->image.ProgramType = 117; // every type offered
    RecordingDialogHost host(&bench.k);
    host.questionAnswers = {QMessageBox::No};
    PluginsCalibrationMagField dialog(&host);
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("calibrationType"));
    const char* names[] = {"2D", "2D-2T", "3D", "Zone 3D", "VG3D"};
    types->setCurrentIndex(types->findText(QLatin1String(names[type - MagFieldClb2D])));
    PMagFieldClb* e = bench.e;
    e->calibrationType = type;
    e->statusWord = IS_STARTED | (type == MagFieldClb2D2T || type == MagFieldClbZone3D ? NEXT_REQUESTED : 0)
                    | (offered ? ACCEPT_REQUESTED : 0);
    e->sampleCount = 200;
    e->usedPointsPercent = 80.0;
    e->calibrationError = 100.0;
    e->headingAccuracy = 0.4;
    e->angularAccuracy = 0.4;
    e->accuracyKnown = 1;
    e->predictedHeadingError = 4.2;
    e->refusal = offered ? Refusal::None : why;
    e->refusalAt = 123;
    e->leftOutSamples = leftOut;
    e->uncheckedPosition = 3;
    e->disagreeingPosition = 2;
    e->nextPointKnown = 1;
    e->nextPointAzimuth = 123.4;
    e->nextPointPitch = -5.6;
    e->nextPointRoll = 7.8;
    emit e->calculated(offered);
    return host.questions.isEmpty() ? (host.infos.isEmpty() ? QString() : host.infos.last().text)
                                    : host.questions.last().text;
}

} // namespace

// Every reason a refusal gives, in every type that gives it, has its line: the reason and what to
// do, in full (a line emptied or swapped for another fails its row).
void TestMagCalDialogReasons::everyReasonHasItsLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Refusal>("why");
    QTest::addColumn<QString>("line");
    const QString leftOut = QStringLiteral("7 points read full scale, stuck, zero or no number and were left out; too "
                                           "few remain: keep magnets away and run again");
    const QString changed = QStringLiteral("The iron near the device changed 12.3 s into the run: keep iron and "
                                           "magnets away and run again");
    const QString drifted = QStringLiteral("The magnetometers' offset drifted during the run: let the device warm up, "
                                           "keep iron away and run again");
    const QString lastMoved = QStringLiteral("The last points moved away from the rest: keep the device and the iron "
                                             "near it still to the end");
    const QString wandered = QStringLiteral("The iron or the angles drifted during the run: hold the device steady, "
                                            "away from moving iron");
    const QString module = QStringLiteral("The calibrated field still varies beyond three thresholds: keep away from "
                                          "iron and run again");
    const QString attitudes = QStringLiteral("The points scatter too much for the attitudes turned through: tilt the "
                                             "device further, through more attitudes");
    const QString noEllipsoid = QStringLiteral("The points close no ellipsoid: turn the device through all attitudes");
    for (int type : {int(MagFieldClb2D), int(MagFieldClb2D2T)}) {
        const char* t = type == MagFieldClb2D ? "2D" : "2D-2T";
        QTest::addRow("%s, too few left", t) << type << Refusal::TooFewLeft << leftOut;
        QTest::addRow("%s, scatter", t) << type << Refusal::Scatter
                                        << QStringLiteral("The points scatter too much for the turn made: turn more "
                                                          "slowly, for longer");
        QTest::addRow("%s, no ellipse", t) << type << Refusal::NoShape
                                           << QStringLiteral("The points close no ellipse: make a full turn, level");
        QTest::addRow("%s, last samples", t) << type << Refusal::LastSamples << lastMoved;
        QTest::addRow("%s, iron changed", t) << type << Refusal::IronChanged << changed;
        QTest::addRow("%s, wandered", t) << type << Refusal::Wandered << wandered;
        QTest::addRow("%s, offset drifted", t) << type << Refusal::OffsetDrifted << drifted;
        QTest::addRow("%s, leaning", t) << type << Refusal::Leaning << QStringLiteral("The turn leaned: turn the device level");
        QTest::addRow("%s, too few level", t) << type << Refusal::TooFewLevel
                                              << QStringLiteral("Too few level points to check the run: turn the device "
                                                                "level, more slowly");
        QTest::addRow("%s, module error", t) << type << Refusal::ModuleError << module;
    }
    QTest::addRow("2D-2T, tilts alike") << int(MagFieldClb2D2T) << Refusal::TiltsTooClose
                                        << QStringLiteral("The turns are tilted alike: tilt the next turn further");
    for (int type : {int(MagFieldClb3D), int(MagFieldClbVG3D)}) {
        const char* t = type == MagFieldClb3D ? "3D" : "VG3D";
        QTest::addRow("%s, too few left", t)
            << type << Refusal::TooFewLeft
            << (type == MagFieldClb3D ? leftOut
                                      : QStringLiteral("7 points read full scale, stuck, zero, no number or a reversed "
                                                       "heading and were left out; too few remain: keep magnets away "
                                                       "and run again"));
        QTest::addRow("%s, scatter", t) << type << Refusal::Scatter << attitudes;
        QTest::addRow("%s, no ellipsoid", t) << type << Refusal::NoShape << noEllipsoid;
        QTest::addRow("%s, last samples", t) << type << Refusal::LastSamples << lastMoved;
        QTest::addRow("%s, iron changed", t) << type << Refusal::IronChanged << changed;
        QTest::addRow("%s, wandered", t) << type << Refusal::Wandered << wandered;
        QTest::addRow("%s, offset drifted", t) << type << Refusal::OffsetDrifted << drifted;
        QTest::addRow("%s, module error", t) << type << Refusal::ModuleError << module;
    }
    const int zone = MagFieldClbZone3D;
    QTest::newRow("Zone 3D, too few left") << zone << Refusal::TooFewLeft << leftOut;
    QTest::newRow("Zone 3D, a point unchecked")
        << zone << Refusal::PointUnchecked
        << QStringLiteral("Point 3 is checked by no other: set up the next one at azimuth 123.4 deg, pitch -5.6 deg, "
                          "roll 7.8 deg");
    QTest::newRow("Zone 3D, least determined")
        << zone << Refusal::ZoneUndetermined
        << QStringLiteral("The zone is least determined at azimuth 123.4 deg, pitch -5.6 deg, roll 7.8 deg: set up the "
                          "next one there");
    QTest::newRow("Zone 3D, a reference apart")
        << zone << Refusal::ReferenceApart
        << QStringLiteral("The reference azimuth of point 2 disagrees with the others: check it and start again");
    QTest::newRow("Zone 3D, offset drifted")
        << zone << Refusal::OffsetDrifted
        << QStringLiteral("The magnetometers' offset drifted from point to point: let the device warm up, keep iron "
                          "away and start again");
    QTest::newRow("Zone 3D, points apart where a place was asked for")
        << zone << Refusal::Scatter
        << QStringLiteral("A point set up where one was asked for did not settle the zone: check the reference "
                          "azimuths, keep iron away and start again");
}

void TestMagCalDialogReasons::everyReasonHasItsLine()
{
    QFETCH(int, type);
    QFETCH(Refusal, why);
    QFETCH(QString, line);
    const QString text = shownFor(type, why);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Under the grade, or under the request for another point (Zone 3D asks for it where the
    // line names a place, and says the run failed where another point does not mend it).
    const bool place = why == Refusal::PointUnchecked || why == Refusal::ZoneUndetermined;
    const QString above = place ? QStringLiteral("Please set up another point")
                                : QStringLiteral("Unsuccessful calibration. Try again!");
    const qsizetype at = lines.indexOf(above);
    QVERIFY2(at >= 0 && at + 1 < lines.size(), qPrintable(text));
    QCOMPARE(lines[at + 1], line);
    // The line says one reason; another reason's line is not there too.
    QCOMPARE(text.count(line), qsizetype(1));
}

// "Points left out" on an offered result counts the samples the engine left out; VG3D names the
// reversed headings it leaves out too. None is said where none was left out.
void TestMagCalDialogReasons::pointsLeftOutAreCounted_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<QString>("line");
    QTest::newRow("2D, 1") << int(MagFieldClb2D) << 1
                           << QStringLiteral("Points left out (full scale, stuck, zero or no number): 1");
    QTest::newRow("3D, 11") << int(MagFieldClb3D) << 11
                            << QStringLiteral("Points left out (full scale, stuck, zero or no number): 11");
    QTest::newRow("VG3D, 64") << int(MagFieldClbVG3D) << 64
                              << QStringLiteral("Points left out (full scale, stuck, zero, no number or reversed "
                                                "heading): 64");
    QTest::newRow("3D, none") << int(MagFieldClb3D) << 0 << QString();
}

void TestMagCalDialogReasons::pointsLeftOutAreCounted()
{
    QFETCH(int, type);
    QFETCH(int, leftOut);
    QFETCH(QString, line);
    const QString text = shownFor(type, Refusal::None, true, leftOut);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (line.isEmpty())
        QVERIFY2(!text.contains(QStringLiteral("Points left out")), qPrintable(text));
    else
        QVERIFY2(lines.contains(line), qPrintable(text));
}

QTEST_MAIN(TestMagCalDialogReasons)
#include "tst_magcaldialogreasons.moc"
