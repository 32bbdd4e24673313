// A calibration is offered for acceptance only when it is sound. Well-posed calibrations of
// every type, noise-free and with a real device's noise, keep the figures they have always had;
// near-degenerate ones, which noise makes look exact, are never offered.

#include "magdraws.h"

#include "kernel/link/numeric.h"
#include "magcal/lsqsolver.h"

#include <QtTest>

#include <array>
#include <cmath>
#include <limits>

using namespace magtest;

namespace {

// Well-posed calibrations of each type, noise-free or with the noise of a real device: 25 nT on
// each magnetometer axis and 0.05 degrees on each reported angle.
constexpr double kMagNoise = 25.0;
constexpr double kAngleNoise = 0.05;

struct Snapshot
{
    QString name;
    std::array<double, 9> softIron;
    std::array<double, 3> hardIron;
    double calibrationError, headingAccuracy, angularAccuracy, usedPointsPercent;
    int accuracyCode, grade;
    quint16 statusWord;
};

Snapshot snapshot(const QString& name, const PMagFieldClb* e)
{
    Snapshot s;
    s.name = name;
    for (int i = 0; i < 9; ++i)
        s.softIron[std::size_t(i)] = e->Tm_c(i / 3, i % 3);
    for (int i = 0; i < 3; ++i)
        s.hardIron[std::size_t(i)] = e->Hm0(i, 0);
    s.calibrationError = e->calibrationError;
    s.headingAccuracy = e->headingAccuracy;
    s.angularAccuracy = e->angularAccuracy;
    s.usedPointsPercent = e->usedPointsPercent;
    s.accuracyCode = e->accuracyCode;
    s.grade = e->grade;
    s.statusWord = e->statusWord;
    return s;
}

// Each scenario's results, position by position, every run kept.
QList<Snapshot> wellPosed(int type, bool noisy)
{
    const double noise = noisy ? kMagNoise : 0.0, angles = noisy ? kAngleNoise : 0.0;
    QList<Snapshot> out;
    EngineBench bench(type);
    PMagFieldClb* e = bench.e;
    Model m;
    switch (type) {
    case MagFieldClb3D:
        m.M = M3{{{1.05, 0.03, -0.02}, {0.01, 0.97, 0.04}, {-0.03, 0.02, 1.02}}};
        m.b = V3{1200.0, -800.0, 350.0};
        m.A = mounting(12.5, -4.0, 7.25);
        bench.setModel(m);
        bench.calculate(broadTilts(), noise, angles);
        out << snapshot("3D", e);
        break;
    case MagFieldClb2D:
        m.M = M3{{{1.08, 0.05, 0}, {0.05, 0.93, 0}, {0, 0, 1}}};
        m.b = V3{900.0, -1500.0, 0.0};
        bench.setModel(m);
        bench.calculate(turn(720, 0.0, 0.0), noise, angles);
        out << snapshot("2D", e);
        break;
    case MagFieldClb2D2T: {
        m.M = M3{{{1.06, 0.04, -0.03}, {0.04, 0.95, 0.02}, {-0.03, 0.02, 1.03}}};
        m.b = V3{700.0, -400.0, 1100.0};
        bench.setModel(m);
        const double tilts[][2] = {{8.0, 0.0}, {0.0, -9.0}, {-6.0, 5.0}};
        for (int pos = 0; pos < 3; ++pos) {
            bench.calculate(turn(500, tilts[pos][0], tilts[pos][1]), noise, angles);
            out << snapshot(QStringLiteral("2D-2T position %1").arg(pos + 1), e);
            e->markRunAccepted();
        }
        break;
    }
    case MagFieldClbZone3D: {
        m.M = M3{{{1.07, -0.04, 0.03}, {0.02, 0.94, -0.05}, {-0.04, 0.03, 1.03}}};
        m.b = V3{-950.0, 1320.0, -410.0};
        m.A = mounting(-8.5, 3.0, 11.0);
        bench.setModel(m);
        const double declination = 7.25;
        bench.k.deviceParam()->image.Params.Mdec = float(declination);
        // The corners of a zone (100 to 140 degrees, -30 to 30 of pitch), its centre, one outside.
        const double positions[][3] = {{100, -30, 5.25}, {100, 30, -10.5}, {140, -30, 12.5},
                                       {140, 30, 0},     {120, 0, -4.75},  {60, 15.5, 20}};
        for (int pos = 0; pos < 6; ++pos) {
            const double* p = positions[pos];
            e->referenceAzimuth = p[0];
            e->bias = 0.0;
            bench.calculate(std::vector<Pose>(20, Pose{p[0] - declination, p[1], p[2]}), noise, angles);
            out << snapshot(QStringLiteral("Zone 3D position %1").arg(pos + 1), e);
            e->markRunAccepted();
        }
        break;
    }
    default: {
        const V3 field = placed(bench.k.deviceParam());
        m.M = M3{{{1.04, 0.06, -0.03}, {-0.02, 0.96, 0.05}, {0.04, -0.01, 1.01}}};
        m.b = V3{1500.0, -650.0, 820.0};
        m.E = field[0];
        m.H = field[1];
        m.Z = field[2];
        m.A = mounting(15.0, -6.5, 4.25);
        bench.setModel(m);
        bench.calculate(broadTilts(), noise, angles);
        out << snapshot("VG3D", e);
        break;
    }
    }
    return out;
}

// The figures of the scenarios above as the engine has always computed them (the noisy ones with
// libstdc++'s normal distribution). The first 2D-2T position and the first three Zone 3D positions
// are no calibration on their own and are not listed.
const Snapshot kPinned[] = {
    {"3D",
     {1.0500000000000376, 0.03000000000000054, -0.020000000000001406,
      0.010000000000001522, 0.97000000000003439, 0.040000000000002388,
      -0.030000000000000374, 0.020000000000000448, 1.0200000000000382},
     {1199.999999999995, -799.99999999999966, 349.99999999999272},
     4.1836756281554699e-11, 0, 0.10000000000000001, 99.551569506726452, 1, 0, 0x008b},
    {"2D",
     {1.0799999999999996, 0.050000000000000044, 0,
      0.050000000000000155, 0.93000000000000049, 0,
      0, 0, 1},
     {899.99999999999852, -1499.9999999999991, 0},
     9.0949470177292824e-12, 0.10000000000000001, 0, 98.611111111111114, 1, 1, 0x008b},
    {"2D-2T position 2",
     {1.0600000000000098, 0.040000000000001028, -0.029999999999999017,
      0.040000000000000986, 0.95000000000000973, 0.019999999999999837,
      -0.029999999999998701, 0.020000000000001492, 1.0300000000000067},
     {699.99999999990825, -400.00000000000665, 1099.9999999996583},
     1.6370904631912708e-11, 0.10000000000000001, 0, 98, 1, 1, 0x00ab},
    {"2D-2T position 3",
     {1.0600000000000087, 0.040000000000000098, -0.030000000000002924,
      0.040000000000000209, 0.9500000000000095, 0.019999999999994671,
      -0.029999999999998774, 0.020000000000001249, 1.0300000000000038},
     {700.00000000008549, -399.99999999975034, 1099.9999999997167},
     9.0949470177292824e-12, 0.10000000000000001, 0, 98, 1, 1, 0x00ab},
    {"Zone 3D position 4",
     {1.0700000000342615, -0.039999999996823202, 0.03000000003036556,
      0.020000000013598748, 0.93999999999413231, -0.050000000047790989,
      -0.039999999976133939, 0.029999999968957681, 1.0299999998930858},
     {-950.00000125529243, 1320.0000023018254, -409.99999563248355},
     0, 1.9966250874858815e-10, 0.10000000000000001, 5, 0, 1, 0x002a},
    {"Zone 3D position 5",
     {1.0700000000225129, -0.040000000013567592, 0.029999999966216696,
      0.020000000014869849, 0.93999999999594441, -0.050000000040847724,
      -0.039999999976194113, 0.029999999968871479, 1.029999999892756},
     {-949.99999870011732, 1320.0000019371178, -409.99999550891101},
     0, 4.7523940338578541e-10, 0.10000000000000001, 5, 0, 1, 0x00ab},
    {"Zone 3D position 6",
     {1.070000000008122, -0.040000000009026655, 0.029999999979267392,
      0.019999999997109566, 0.94000000000154904, -0.050000000024741205,
      -0.04000000000789921, 0.029999999978875213, 1.0299999999215097},
     {-949.99999912116255, 1320.0000012984051, -409.99999647781971},
     0, 8.6343021621360094e-10, 0.10000000000000001, 5, 0, 1, 0x00ab},
    {"VG3D",
     {1.0399999999999994, 0.06000000000000056, -0.030000000000002025,
      -0.019999999999999539, 0.96000000000000052, 0.049999999999998358,
      0.039999999999999425, -0.010000000000001688, 1.0100000000000082},
     {1500.0000000000655, -649.99999999991451, 819.99999999966349},
     2.0008883439004421e-11, 0, 0.10000000000000001, 99.551569506726452, 1, 0, 0x008b},
    {"3D, noisy",
     {1.0498574803708824, 0.030021392113739512, -0.019897071285559176,
      0.0099565085833261732, 0.9699189402157733, 0.04001370828890996,
      -0.029835375920051768, 0.020099457083733049, 1.0197231292955879},
     {1191.1292293264562, -804.59320658742604, 363.4465700126334},
     158.40668730339348, 0, 0.45361930756413538, 99.551569506726452, 5, 0, 0x008b},
    {"2D, noisy",
     {1.0800474995174238, 0.050049670388811966, 0,
      0.050036541494417046, 0.92981087484954439, 0,
      0, 0, 1},
     {900.54037375443272, -1496.1340638198255, 0},
     145.23204985705888, 0.41605917534215103, 0, 98.611111111111114, 4, 4, 0x008b},
    {"2D-2T position 2, noisy",
     {1.0601943956917195, 0.040090446359281676, -0.03012689219076204,
      0.040079561857659235, 0.94985738420923771, 0.020044476310478246,
      -0.02987749328082984, 0.019998597352790495, 1.0301955505505329},
     {697.70428587235347, -398.82845480385487, 1091.9087553731747},
     128.63674734113556, 0.3685171356468892, 0, 98, 4, 4, 0x00ab},
    {"2D-2T position 3, noisy",
     {1.0601788377615369, 0.040089114236296637, -0.030056407823868401,
      0.040081569977706996, 0.94985682347768952, 0.020029120824114982,
      -0.029881425373269491, 0.019979941698743241, 1.0301121480980773},
     {695.55351522472949, -398.20237461430753, 1095.4153413895422},
     127.81266187587244, 0.36615630469100718, 0, 98, 4, 4, 0x00ab},
    {"Zone 3D position 4, noisy",
     {1.0699605092529352, -0.039997983139499781, 0.029860698539020805,
      0.020002884096747647, 0.9400341911243264, -0.049754538012640327,
      -0.039981039991075086, 0.029834867760295126, 1.0299894507355514},
     {-952.00321874758538, 1317.7450325916675, -406.61931263125774},
     0, 1.3517365005100146e-10, 0.10000000000000001, 10, 0, 1, 0x002a},
    {"Zone 3D position 5, noisy",
     {1.0699801245232454, -0.039970029942961199, 0.029967790036019796,
      0.019996112945193014, 0.94002454173753547, -0.049791505780355141,
      -0.039977924874412762, 0.029839307029647006, 1.0300064580212769},
     {-956.20723137277855, 1319.4729883269597, -407.54100395611835},
     0, 0.00064436733265438306, 0.10000000000000001, 10, 0, 1, 0x00ab},
    {"Zone 3D position 6, noisy",
     {1.0699783971441845, -0.039969484856145883, 0.0299693566004555,
      0.019993039908340407, 0.94002551145629087, -0.049788718835465581,
      -0.039980346424328746, 0.02984007116703899, 1.0300086541310141},
     {-956.26007525923524, 1319.3670915336647, -407.61416528882182},
     0, 0.00012662358707160593, 0.10000000000000001, 10, 0, 1, 0x00ab},
    {"VG3D, noisy",
     {1.0399867440083326, 0.059968704579404147, -0.029930141070743904,
      -0.019985390042775081, 0.96001762840227234, 0.049961361203453764,
      0.03993625141933102, -0.010013084875594117, 1.0099239003067351},
     {1497.1684163697109, -649.90942728475466, 823.52582727000424},
     168.21996072744969, 0, 0.62783116966688202, 99.551569506726452, 6, 0, 0x008b},
};

bool near(double got, double want)
{
    return std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want));
}

// The first figure that differs, or nothing.
QString difference(const Snapshot& got, const Snapshot& want)
{
    const auto text = [](const char* what, int i, double v) {
        return QStringLiteral("%1[%2] %3").arg(QLatin1String(what)).arg(i).arg(v, 0, 'g', 17);
    };
    for (int i = 0; i < 9; ++i)
        if (!near(got.softIron[std::size_t(i)], want.softIron[std::size_t(i)]))
            return text("Tm_c", i, got.softIron[std::size_t(i)]);
    for (int i = 0; i < 3; ++i)
        if (!near(got.hardIron[std::size_t(i)], want.hardIron[std::size_t(i)]))
            return text("Hm0", i, got.hardIron[std::size_t(i)]);
    const double figures[][2] = {{got.calibrationError, want.calibrationError},
                                 {got.headingAccuracy, want.headingAccuracy},
                                 {got.angularAccuracy, want.angularAccuracy},
                                 {got.usedPointsPercent, want.usedPointsPercent}};
    for (int i = 0; i < 4; ++i)
        if (!near(figures[i][0], figures[i][1]))
            return text("error, heading, angular, used", i, figures[i][0]);
    if (got.accuracyCode != want.accuracyCode || got.grade != want.grade)
        return QStringLiteral("code %1 grade %2").arg(got.accuracyCode).arg(got.grade);
    if (got.statusWord != want.statusWord)
        return QStringLiteral("status %1").arg(got.statusWord, 4, 16, QLatin1Char('0'));
    return {};
}

// One position fed and calculated; with a heading offset the device stands that much further
// round than the reference or report says. The signal's value.
bool position(EngineBench& bench, const std::vector<Pose>& poses, double headingOffset = 0.0)
{
    bench.feed(poses, 0, kMagNoise, headingOffset, kAngleNoise);
    QSignalSpy spy(bench.e, &PMagFieldClb::calculated);
    bench.e->calculate();
    return spy.count() == 1 && spy.first().first().toBool();
}

// A soft-iron matrix and hard-iron vector of a result, row by row.
PMatrix matrix(const QList<double>& v, int rows)
{
    PMatrix m(rows, rows == 3 && v.size() == 9 ? 3 : 1);
    for (qsizetype i = 0; i < v.size(); ++i)
        m(int(i) / m.cols(), int(i) % m.cols()) = v[i];
    return m;
}

} // namespace

class TestMagSoundness : public QObject
{
    Q_OBJECT
private slots:
    void wellPosedFiguresStay_data();
    void wellPosedFiguresStay();
    void nearDegenerateIsNotOffered_data();
    void nearDegenerateIsNotOffered();
    void keptFirstTwoTiltPositionIsNeverOfferedAlone();
    void soundResult_data();
    void soundResult();
    void positionsNotToldApartAreNotOffered_data();
    void positionsNotToldApartAreNotOffered();
    void residualsComeInRowOrder();
    void correlationCountsSamplesPerIndependentOne_data();
    void correlationCountsSamplesPerIndependentOne();
    void planarIronThatMovedIsSeen_data();
    void planarIronThatMovedIsSeen();
    void stillIronsVerticalNoiseCountsForNothing();
};

void TestMagSoundness::wellPosedFiguresStay_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("noisy");
    QTest::addColumn<int>("pinned"); // results of the scenario listed in kPinned
    const struct
    {
        const char* name;
        int type;
        int pinned;
    } types[] = {{"3D", MagFieldClb3D, 1},
                 {"2D", MagFieldClb2D, 1},
                 {"2D-2T", MagFieldClb2D2T, 2},
                 {"Zone 3D", MagFieldClbZone3D, 3},
                 {"VG3D", MagFieldClbVG3D, 1}};
    for (bool noisy : {false, true})
        for (const auto& t : types)
            QTest::addRow("%s%s", t.name, noisy ? ", noisy" : "") << t.type << noisy << t.pinned;
}

void TestMagSoundness::wellPosedFiguresStay()
{
    QFETCH(int, type);
    QFETCH(bool, noisy);
    QFETCH(int, pinned);
    int compared = 0;
    for (const Snapshot& got : wellPosed(type, noisy)) {
        const QString name = got.name + (noisy ? QStringLiteral(", noisy") : QString());
        const Snapshot* want = nullptr;
        for (const Snapshot& s : kPinned)
            if (s.name == name)
                want = &s;
        if (!want)
            continue;
        ++compared;
        const QString diff = difference(got, *want);
        QVERIFY2(diff.isEmpty(), qPrintable(name + QStringLiteral(": ") + diff));
        // Offered, with SUCCESS, as always; but four Zone 3D positions, whose exact fit leaves no
        // residual to tell how far their references are off.
        const bool offered = !got.name.startsWith(QStringLiteral("Zone 3D position 4"));
        QCOMPARE(bool(got.statusWord & ACCEPT_REQUESTED), offered);
        QCOMPARE(bool(got.statusWord & SUCCESS), offered);
    }
    QCOMPARE(compared, pinned);
}

// Data that a device's noise makes look exact: the fit runs and even looks good by its own
// figures, but its result is not determined by the data and must not be offered.
void TestMagSoundness::nearDegenerateIsNotOffered_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("scenario");
    QTest::addColumn<bool>("rotation");    // refused as a turn too short
    QTest::addColumn<bool>("keptForNext"); // a first 2D-2T position good enough to keep
    QTest::newRow("2D-2T, one position level") << int(MagFieldClb2D2T) << 0 << false << true;
    QTest::newRow("2D-2T, one position tilted") << int(MagFieldClb2D2T) << 1 << false << true;
    QTest::newRow("2D-2T, one position, 0.5 degrees of angle noise") << int(MagFieldClb2D2T) << 2 << false << true;
    QTest::newRow("2D, a 60 degree turn") << int(MagFieldClb2D) << 3 << false << false;
    QTest::newRow("2D, a 90 degree turn fitted by an ellipse") << int(MagFieldClb2D) << 4 << true << false;
    QTest::newRow("2D-2T, one position wobbling 6 degrees, tolerated") << int(MagFieldClb2D2T) << 6 << false << true;
    QTest::newRow("2D, a hyperbola") << int(MagFieldClb2D) << 7 << false << false;
}

void TestMagSoundness::nearDegenerateIsNotOffered()
{
    QFETCH(int, type);
    QFETCH(int, scenario);
    QFETCH(bool, rotation);
    QFETCH(bool, keptForNext);
    EngineBench bench(type);
    PMagFieldClb* e = bench.e;
    Model m;
    m.M = M3{{{1.04, 0.02, -0.03}, {0.015, 0.96, 0.025}, {-0.02, 0.03, 1.03}}};
    m.b = V3{1500.0, -900.0, 600.0};
    m.H = 15000;
    m.Z = -50000;
    bool ok = true;
    switch (scenario) {
    case 0:
    case 1:
        bench.setModel(m);
        ok = position(bench, turn(500, scenario == 1 ? 7.0 : 0.0, 0.0));
        break;
    case 2:
        bench.setModel(m);
        ok = bench.calculate(turn(500, 0.0, 0.0), kMagNoise, 0.5);
        break;
    case 3:
        bench.setModel(m);
        ok = position(bench, turn(500, 0.0, 0.0, 105.0, 60.0));
        break;
    case 4:
        // A strong hard iron: the 90 degrees of the turn fill three quadrants about the middle of
        // their span, and the ellipse fitted to them is conditioned well enough.
        m.M = M3{{{1.10, 0.06, 0}, {0.06, 0.90, 0}, {0, 0, 1}}};
        m.b = V3{-4000.0, 2500.0, 0.0};
        bench.setModel(m);
        ok = position(bench, turn(500, 0.0, 0.0, 190.0, 90.0));
        break;
    case 6: {
        // With a tolerance of 10 degrees every sample of a turn whose tilt wobbles by 6 degrees is
        // level, and the fit of the one position is well conditioned; its vertical is still
        // guesswork (7 degrees of heading error at 30 degrees of tilt).
        bench.setModel(m);
        bench.k.deviceParam()->image.Params.ClbInclinationThreshold = 1000;
        std::vector<Pose> poses;
        for (int i = 0; i < 500; ++i) {
            const double t = 2 * Pi * i / 500;
            poses.push_back({grid(i * 360.0 / 500), grid(6.0 * std::sin(3 * t)), grid(6.0 * std::cos(2 * t + 0.4))});
        }
        ok = position(bench, poses);
        break;
    }
    case 7: {
        // Level samples on both branches of x^2 / a^2 - y^2 / b^2 = 1 about (400, -300): four
        // quadrants, a conic fitted exactly, and no ellipse.
        bench.setModel(m);
        bench.feed({});
        for (int i = 0; i < 400; ++i) {
            const double t = -1.0 + 2.0 * (i % 200) / 199.0, side = i < 200 ? 1.0 : -1.0;
            e->runHeading.append(0.0);
            e->runPitch.append(0.0);
            e->runRoll.append(0.0);
            e->runMagX.append(400.0 + side * 16000.0 * std::cosh(t));
            e->runMagY.append(-300.0 + side * 14000.0 * std::sinh(t));
            e->runMagZ.append(-50000.0);
        }
        e->sampleCount = 400;
        QSignalSpy spy(e, &PMagFieldClb::calculated);
        e->calculate();
        ok = spy.first().first().toBool();
        break;
    }
    default:
        break;
    }
    QCOMPARE(ok, false);
    QVERIFY(!(e->statusWord & (ACCEPT_REQUESTED | SUCCESS)));
    QCOMPARE(e->fitSucceeded, quint8(0));
    QCOMPARE(e->rotationRequired, quint8(rotation ? 1 : 0));
    QCOMPARE(e->anotherPositionNeeded, quint8(keptForNext ? 1 : 0));
    QCOMPARE(bool(e->statusWord & NEXT_REQUESTED), type != MagFieldClb2D);
    // The result it came to, asked for all the same, is refused (a turn too short leaves none).
    if (!rotation) {
        e->statusWord |= ACCEPT_REQUESTED;
        QVERIFY(!e->accept());
    }
}

void TestMagSoundness::keptFirstTwoTiltPositionIsNeverOfferedAlone()
{
    EngineBench bench(MagFieldClb2D2T);
    PMagFieldClb* e = bench.e;
    Model m;
    m.M = M3{{{1.06, 0.04, -0.03}, {0.04, 0.95, 0.02}, {-0.03, 0.02, 1.03}}};
    m.b = V3{700.0, -400.0, 1100.0};
    bench.setModel(m);
    QVERIFY(!position(bench, turn(500, 8.0, 0.0)));
    QCOMPARE(e->anotherPositionNeeded, quint8(1));
    e->markRunAccepted();
    // The second position makes a result; refused, the first alone is not offered again.
    QVERIFY(position(bench, turn(500, 0.0, -9.0)));
    QVERIFY(e->statusWord & ACCEPT_REQUESTED);
    QCOMPARE(e->anotherPositionNeeded, quint8(0));
    e->rejectRun();
    QVERIFY(!(e->statusWord & ACCEPT_REQUESTED));
    QVERIFY(!e->accept());
    // Taken and kept, the second is offered again after a third is refused.
    QVERIFY(position(bench, turn(500, 0.0, -9.0)));
    e->markRunAccepted();
    const PMatrix kept = e->Tm_c;
    QVERIFY(position(bench, turn(500, -6.0, 5.0)));
    e->rejectRun();
    QVERIFY(e->statusWord & ACCEPT_REQUESTED);
    QCOMPARE(e->Tm_c, kept);
}

void TestMagSoundness::soundResult_data()
{
    QTest::addColumn<QList<double>>("softIron");
    QTest::addColumn<QList<double>>("hardIron");
    QTest::addColumn<double>("predicted");
    QTest::addColumn<bool>("sound");
    const QList<double> soft{1.06, 0.04, -0.03, 0.04, 0.95, 0.02, -0.03, 0.02, 1.03};
    const QList<double> hard{700.0, -400.0, 1100.0};
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // cos and sin of 100 degrees: a turn by 100 degrees about Z keeps det 1.
    const double c = -0.17364817766693033, s = 0.98480775301220802;
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    row("a small heading error to expect") << soft << hard << 0.4 << true;
    row("a heading error at the limit") << soft << hard << 1.75 << true;
    row("a heading error beyond the limit") << soft << hard << 1.76 << false;
    row("no solution") << soft << hard << inf << false;
    row("not a number in Tm_c") << QList<double>{1.06, 0.04, -0.03, 0.04, nan, 0.02, -0.03, 0.02, 1.03} << hard
                                << 0.4 << false;
    row("infinite hard iron") << soft << QList<double>{700.0, inf, 1100.0} << 0.4 << false;
    row("a reflection") << QList<double>{1.06, 0.04, -0.03, 0.04, 0.95, 0.02, 0.03, -0.02, -1.03} << hard << 0.4
                        << false;
    row("two axes turned over") << QList<double>{-1.06, 0.04, -0.03, 0.04, -0.95, 0.02, -0.03, 0.02, 1.03} << hard
                                << 0.4 << false;
    row("turned 100 degrees about Z") << QList<double>{c, -s, 0, s, c, 0, 0, 0, 1.02} << hard << 0.4 << false;
    row("nearly singular") << QList<double>{1.06, 0.04, 0, 0.04, 0.95, 0, 0, 0, 1e-12} << hard << 0.4 << false;
    row("zero") << QList<double>(9, 0.0) << hard << 0.4 << false;
}

void TestMagSoundness::soundResult()
{
    QFETCH(QList<double>, softIron);
    QFETCH(QList<double>, hardIron);
    QFETCH(double, predicted);
    QFETCH(bool, sound);
    QCOMPARE(PMagFieldClb::resultSound(matrix(softIron, 3), matrix(hardIron, 3), predicted), sound);

    // accept() writes no other.
    if (!sound) {
        EngineBench bench(MagFieldClb3D);
        bench.e->Tm_c = matrix(softIron, 3);
        bench.e->Hm0 = matrix(hardIron, 3);
        bench.e->predictedHeadingError = predicted;
        bench.e->statusWord = IS_STARTED | ACCEPT_REQUESTED;
        QVERIFY(!bench.e->accept());
        QCOMPARE(bench.e->statusWord, quint16(IS_STARTED | ACCEPT_REQUESTED));
    }
}

// Positions whose samples cannot be told apart (the position records do not add up to the merged
// samples) leave each position's noise unknown: the result is not offered on it, whatever its
// fit; told apart, the same positions are offered.
void TestMagSoundness::positionsNotToldApartAreNotOffered_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("toldApart");
    for (bool apart : {true, false}) {
        QTest::addRow("2D-2T, %s", apart ? "told apart" : "not told apart") << int(MagFieldClb2D2T) << apart;
        QTest::addRow("Zone 3D, %s", apart ? "told apart" : "not told apart") << int(MagFieldClbZone3D) << apart;
    }
}

void TestMagSoundness::positionsNotToldApartAreNotOffered()
{
    QFETCH(int, type);
    QFETCH(bool, toldApart);
    EngineBench bench(type);
    Model m;
    m.M = M3{{{1.04, 0.02, -0.03}, {0.02, 0.96, 0.025}, {-0.03, 0.025, 1.03}}};
    m.b = V3{900.0, -600.0, 400.0};
    bench.setModel(m);
    PMagFieldClb* e = bench.e;
    bool offered = false;
    if (type == MagFieldClb2D2T) {
        for (double roll : {0.0, 12.0}) {
            offered = bench.calculate(turn(400, 0.0, roll), kMagNoise, kAngleNoise);
            // Kept as the dialog keeps a position; without it the engine's record of the first
            // position is taken over by the second.
            if (toldApart)
                e->markRunAccepted();
        }
    } else {
        const double positions[][3] = {{100, -30, 5.25}, {100, 30, -10.5}, {140, -30, 12.5},
                                       {140, 30, 0},     {120, 0, -4.75},  {60, 15.5, 20}};
        for (const auto& p : positions) {
            e->referenceAzimuth = p[0];
            e->bias = 0.0;
            offered = bench.calculate(std::vector<Pose>(20, Pose{p[0], p[1], p[2]}), kMagNoise, kAngleNoise);
            if (toldApart)
                e->markRunAccepted();
        }
    }
    QCOMPARE(offered, toldApart);
    QCOMPARE(bool(e->statusWord & ACCEPT_REQUESTED), toldApart);
    QCOMPARE(std::isinf(e->predictedHeadingError), !toldApart);
}

// The residuals a solve leaves are b - A x row by row, worked out here from a copy of the rows.
void TestMagSoundness::residualsComeInRowOrder()
{
    const int n = 40, p = 3;
    magfit::LeastSquares ls(n, p);
    std::vector<double> a(static_cast<std::size_t>(n * p), 0.0), b(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.37;
        const double row[3] = {1.0, std::sin(t), t * t / 100.0};
        for (int k = 0; k < p; ++k)
            ls.row(i)[k] = a[std::size_t(i * p + k)] = row[k];
        ls.rhs(i) = b[std::size_t(i)] = 2.0 - 3.0 * row[1] + 0.5 * row[2] + std::cos(7.0 * t);
    }
    const std::vector<double> x = ls.solve();
    QVERIFY(ls.fullRank());
    QCOMPARE(ls.residuals().size(), std::size_t(n));
    double rss = 0.0;
    for (int i = 0; i < n; ++i) {
        double r = b[std::size_t(i)];
        for (int k = 0; k < p; ++k)
            r -= a[std::size_t(i * p + k)] * x[std::size_t(k)];
        QVERIFY2(std::fabs(ls.residuals()[std::size_t(i)] - r) < 1e-12, qPrintable(QString::number(i)));
        rss += r * r;
    }
    QVERIFY(std::fabs(ls.residualSpread() - std::sqrt(rss / (n - p))) < 1e-12);
}

// White noise counts one sample per independent one; a first-order process of correlation rho
// (1 + rho) / (1 - rho), also where that is beyond the lags summed one by one (rho 0.99: 199); a
// step between the halves of a run about as many as the run holds; the ends of two runs are never
// paired.
void TestMagSoundness::correlationCountsSamplesPerIndependentOne_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("white") << "white" << 0.8 << 1.3;
    QTest::newRow("first order, rho 0.5") << "rho 0.5" << 2.2 << 3.9;
    QTest::newRow("first order, rho 0.9") << "rho 0.9" << 12.0 << 27.0;
    QTest::newRow("first order, rho 0.99") << "rho 0.99" << 100.0 << 400.0;
    QTest::newRow("a step half-way") << "step" << 400.0 << 4000.0;
    QTest::newRow("the step in runs of one sample") << "runs" << 1.0 << 1.0;
    QTest::newRow("nothing left") << "zero" << 1.0 << 1.0;
}

void TestMagSoundness::correlationCountsSamplesPerIndependentOne()
{
    QFETCH(QString, kind);
    QFETCH(double, low);
    QFETCH(double, high);
    const int n = 4000;
    Noise noise(1.0, 4711u);
    std::vector<double> r(static_cast<std::size_t>(n), 0.0);
    std::vector<int> runs;
    double state = 0.0;
    const double rho = kind == "rho 0.5" ? 0.5 : kind == "rho 0.99" ? 0.99 : 0.9;
    for (int i = 0; i < n; ++i) {
        const double w = noise();
        if (kind == "white")
            r[std::size_t(i)] = w;
        else if (kind.startsWith("rho")) {
            state = rho * state + std::sqrt(1 - rho * rho) * w;
            r[std::size_t(i)] = state;
        } else if (kind == "step")
            r[std::size_t(i)] = (i < n / 2 ? 1.0 : -1.0) + 0.1 * w;
        else if (kind == "runs")
            // Alternating runs of 2: paired across their ends, each lag-1 pair would look
            // anti-correlated and each lag-2 pair correlated.
            r[std::size_t(i)] = ((i / 2) % 2 ? 5.0 : -5.0) * 0.0 + w;
        else
            r[std::size_t(i)] = 0.0;
    }
    if (kind == "runs")
        runs.assign(std::size_t(n), 1);
    const double f = magfit::correlationFactor(r, runs);
    QVERIFY2(f >= low && f <= high, qPrintable(QString::number(f)));
}

// A level 2D turn of 300 samples with a real device's noise. The iron that stands still, even where
// it couples the vertical axis (the levelled vertical then follows the heading), is offered as
// before; iron that steps (half-way or at a third of the turn) or drifts by 2000 nT, on every
// axis, is seen in the levelled vertical and refused or predicted degrees off; a drift of 200 nT
// stays offered. Pitch (or roll) reported a degree off on average and wandering by a degree to and
// fro twelve times over the turn levels the turn tilted: the ellipse takes the vertical field times
// the tilt into its hard iron (over two degrees of heading at this dip), unseen in the fit, and
// the vertical's wander tells that a tilt error that large may be there (predicted 0.4 degrees
// when it was not counted); white angle noise of half a degree tells nothing of the kind. On a
// turn of 60 samples the same wander goes round in five samples and is not told from noise yet.
void TestMagSoundness::planarIronThatMovedIsSeen_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("at");
    QTest::addColumn<double>("drift");
    QTest::addColumn<bool>("coupled");
    QTest::addColumn<double>("angleNoise"); // degrees, white
    QTest::addColumn<double>("angleOff");   // degrees: the mean error of one angle, and its wander
    QTest::addColumn<int>("wanders");       // which angle: 1 pitch, 2 roll
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("lowest");     // the least predicted error, degrees
    QTest::addColumn<double>("highest");    // the most
    const double limit = PMagFieldClb::kMaxPredictedHeadingError;
    QTest::newRow("still") << 0.0 << 0.0 << 0.0 << false << kAngleNoise << 0.0 << 1 << 300 << 0.0 << 0.3;
    QTest::newRow("still, coupling the vertical") << 0.0 << 0.0 << 0.0 << true << kAngleNoise << 0.0 << 1 << 300 << 0.0 << 0.3;
    QTest::newRow("a step half-way") << 2000.0 << 0.5 << 0.0 << false << kAngleNoise << 0.0 << 1 << 300 << limit << 1e9;
    QTest::newRow("a step at a third") << 2000.0 << 1.0 / 3.0 << 0.0 << true << kAngleNoise << 0.0 << 1 << 300 << limit << 1e9;
    QTest::newRow("a drift of 2000 nT") << 0.0 << 0.0 << 2000.0 << false << kAngleNoise << 0.0 << 1 << 300 << 1.0 << 1e9;
    QTest::newRow("a drift of 200 nT") << 0.0 << 0.0 << 200.0 << false << kAngleNoise << 0.0 << 1 << 300 << 0.0 << 0.6;
    QTest::newRow("pitch slowly a degree off") << 0.0 << 0.0 << 0.0 << false << kAngleNoise << 1.0 << 1 << 300 << 1.0 << 1e9;
    QTest::newRow("roll slowly a degree off") << 0.0 << 0.0 << 0.0 << false << kAngleNoise << 1.0 << 2 << 300 << 1.0 << 1e9;
    QTest::newRow("pitch slowly a degree off, 60 samples") << 0.0 << 0.0 << 0.0 << false << kAngleNoise << 1.0 << 1 << 60 << 1.0 << 1e9;
    QTest::newRow("white angle noise") << 0.0 << 0.0 << 0.0 << false << 0.5 << 0.0 << 1 << 300 << 0.0 << 0.3;
    QTest::newRow("white angle noise, coupling the vertical") << 0.0 << 0.0 << 0.0 << true << 0.5 << 0.0 << 1 << 300 << 0.0 << 0.3;
}

void TestMagSoundness::planarIronThatMovedIsSeen()
{
    QFETCH(double, step);
    QFETCH(double, at);
    QFETCH(double, drift);
    QFETCH(bool, coupled);
    QFETCH(double, angleNoise);
    QFETCH(double, angleOff);
    QFETCH(int, wanders);
    QFETCH(int, samples);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    EngineBench bench(MagFieldClb2D);
    Model m;
    m.M = M3{{{1.04, 0.02, coupled ? -0.03 : 0.0}, {0.02, 0.96, coupled ? 0.025 : 0.0}, {coupled ? -0.03 : 0.0, coupled ? 0.025 : 0.0, 1.0}}};
    m.b = V3{900.0, -600.0, 0.0};
    bench.setModel(m);
    const std::vector<Pose> poses = turn(samples, 0.0, 0.0);
    const double n = double(poses.size());
    Noise mag(kMagNoise, 4711u), ang(angleNoise, 815u);
    int calls = 0, angleCalls = 0;
    const V3 towards{0.6, -0.48, 0.64};
    const auto magnetic = [&] {
        const int i = calls / 3, axis = calls % 3;
        ++calls;
        return mag() + (i >= at * n ? step : 0.0) * towards[std::size_t(axis)]
               + drift * (i / n) * towards[std::size_t(axis)];
    };
    // Heading, pitch, roll for each pose.
    const auto angular = [&] {
        const int i = angleCalls / 3, axis = angleCalls % 3;
        ++angleCalls;
        return ang() + (axis == wanders ? angleOff * (1.0 + std::sin(2 * Pi * 12.0 * i / n)) : 0.0);
    };
    bench.feedWith(poses, 0, 0.0, magnetic, angular);
    PMagFieldClb* e = bench.e;
    QSignalSpy spy(e, &PMagFieldClb::calculated);
    e->calculate();
    QCOMPARE(spy.count(), 1);
    const double predicted = e->predictedHeadingError;
    QEXPECT_FAIL("pitch slowly a degree off, 60 samples",
                 "not caught yet: 50 samples reach the fit, and a wander of five samples a period shows in the "
                 "levelled vertical at two standard deviations of white noise (predicted 0.47)",
                 Continue);
    QVERIFY2(predicted >= lowest && predicted <= highest, qPrintable(QString::number(predicted)));
    QCOMPARE(bool(e->statusWord & ACCEPT_REQUESTED), predicted <= PMagFieldClb::kMaxPredictedHeadingError);
}

// The noise of the levelled vertical is no wandering of the iron: over twelve draws of a still 2D
// turn of 60 samples with 300 nT of noise, the heading error predicted with the vertical axis
// noisy is the one predicted with it quiet (the horizontal axes the same), but for a rare draw
// that looks like a step beyond its noise.
void TestMagSoundness::stillIronsVerticalNoiseCountsForNothing()
{
    Model m;
    m.M = M3{{{1.04, 0.02, 0.0}, {0.02, 0.96, 0.0}, {0.0, 0.0, 1.0}}};
    m.b = V3{900.0, -600.0, 0.0};
    const auto predicted = [&](quint32 seed, bool verticalNoise) {
        EngineBench bench(MagFieldClb2D);
        bench.setModel(m);
        Noise mag(300.0, seed);
        int calls = 0;
        const auto magnetic = [&] {
            const double v = mag();
            return calls++ % 3 == 2 && !verticalNoise ? 0.0 : v;
        };
        bench.feedWith(turn(60, 0.0, 0.0), 0, 0.0, magnetic, EngineBench::NoiseSource());
        bench.e->calculate();
        return bench.e->predictedHeadingError;
    };
    int same = 0;
    for (quint32 seed = 1; seed <= 12; ++seed) {
        const double quiet = predicted(seed, false), noisy = predicted(seed, true);
        QVERIFY(std::isfinite(quiet) && quiet > 0.0);
        same += noisy == quiet ? 1 : 0;
    }
    QVERIFY2(same >= 11, qPrintable(QString::number(same)));
}

QTEST_GUILESS_MAIN(TestMagSoundness)
#include "tst_magsoundness.moc"
