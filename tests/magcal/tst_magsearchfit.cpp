// A turn's changes of the iron fitted through the whitened base's sums, and the search's statistic
// of a change, against the full least squares over the same columns: a level turn that leans a
// little, its hard iron stepping part way, searched beside the ellipse's and the lean's terms.

#include "magcal/changesearch_p.h"
#include "magcal/magfitsteps.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace magverdict;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kH = 20000.0;

// A level turn of n samples, a little ellipse-shaped with its centre off, the pitch and roll
// swaying by a degree, 30 nT of noise, and the hard iron moving by (400, -250) nT: a step at 60 %
// of the turn, or evenly over it.
struct Turn
{
    QList<Vec3> h;
    QList<double> pitch, roll;
    QList<Vec3> none;
    QList<double> noAngles;
    Turn(int n, bool ramp)
    {
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0.0, 30.0);
        for (int i = 0; i < n; ++i) {
            const double t = 2 * kPi * 1.3 * i / n;
            const double moved = ramp ? (i + 0.5) / n : (i >= 3 * n / 5 ? 1.0 : 0.0);
            h.append(Vec3{1.05 * kH * std::cos(t) + 900.0 + 400.0 * moved + noise(gen),
                          0.96 * kH * std::sin(t) - 600.0 - 250.0 * moved + noise(gen), 0.0});
            pitch.append(0.017 * std::sin(2 * kPi * 5.0 * i / n));
            roll.append(0.017 * std::cos(2 * kPi * 3.0 * i / n));
        }
    }
    SearchedTurn searched() const { return SearchedTurn{h, pitch, roll, none, noAngles, noAngles}; }
};

// The changes' terms at sample i as the fit takes them: each change's `gone` times cos, sin of the
// sample's angle and 1 (the first zc of them).
std::vector<double> changeRow(const TurnSearch& s, const std::vector<const std::vector<double>*>& changes, int zc,
                              int i)
{
    double z[kZ];
    s.zOf(i, z);
    std::vector<double> w;
    for (const std::vector<double>* g : changes)
        for (int k = 0; k < zc; ++k)
            w.push_back((*g)[std::size_t(i)] * z[k]);
    return w;
}

} // namespace

class TestMagSearchFit : public QObject
{
    Q_OBJECT
private slots:
    void changesFit_data();
    void changesFit();
};

void TestMagSearchFit::changesFit_data()
{
    QTest::addColumn<int>("zc");
    QTest::addColumn<QList<int>>("steps"); // each change a step from that share (percent) of the turn on
    QTest::addColumn<bool>("ramp");        // the first change a ramp over the turn instead, as the iron's
    // One change with its three terms or the centre's move alone, two changes, a ramp beside a step.
    QTest::newRow("a step, three terms") << 3 << QList<int>{60} << false;
    QTest::newRow("a step, the centre's move") << 2 << QList<int>{60} << false;
    QTest::newRow("a ramp, three terms") << 3 << QList<int>{0} << true;
    QTest::newRow("two steps, three terms") << 3 << QList<int>{60, 25} << false;
    QTest::newRow("two steps, the centre's move") << 2 << QList<int>{60, 25} << false;
    QTest::newRow("a ramp and a step, the centre's move") << 2 << QList<int>{0, 80} << true;
}

void TestMagSearchFit::changesFit()
{
    QFETCH(int, zc);
    QFETCH(QList<int>, steps);
    QFETCH(bool, ramp);
    const int n = 1203;
    const Turn turn(n, ramp);
    const SearchedTurn searched = turn.searched();
    magfit::LeastSquares conic = magfit::conicSystem(turn.h);
    const TurnShape shape = turnShape(searched, conic.solve(), kH);
    QVERIFY(shape.known);
    TurnSearch s(searched, shape, 0.0, 0.0);
    const Regressors X = regressors(n, kPlain, 5, [&](int i, double* x) {
        double all[kCandidates];
        s.rowOf(i, all);
        std::copy(all, all + kPlain, x);
    });
    QVERIFY(X.known);
    s.use(&X);

    std::vector<std::vector<double>> gone;
    for (qsizetype c = 0; c < steps.size(); ++c) {
        std::vector<double> g(std::size_t(n), 0.0);
        for (int i = 0; i < n; ++i)
            g[std::size_t(i)] = c == 0 && ramp ? (i + 0.5) / n : (i >= steps[c] * n / 100 ? 1.0 : 0.0);
        gone.push_back(g);
    }
    std::vector<const std::vector<double>*> changes;
    for (const std::vector<double>& g : gone)
        changes.push_back(&g);

    // The truth: the base's rows and the changes' terms in one least squares, every row given.
    const int p = X.cols + zc * int(changes.size());
    magfit::LeastSquares full(n, p);
    for (int i = 0; i < n; ++i) {
        std::copy(X.row(i), X.row(i) + X.cols, full.row(i));
        const std::vector<double> w = changeRow(s, changes, zc, i);
        std::copy(w.begin(), w.end(), full.row(i) + X.cols);
        full.rhs(i) = s.radial[std::size_t(i)];
    }
    const std::vector<double> truth = full.solve();
    QVERIFY(full.fullRank());

    const auto [fit, x] = s.fitWith(changes, zc);
    QVERIFY(fit.fullRank());
    QCOMPARE(fit.cols(), p);
    double largest = 0.0;
    for (double v : truth)
        largest = std::max(largest, std::fabs(v));
    for (int k = 0; k < p; ++k)
        QVERIFY2(std::fabs(x[std::size_t(k)] - truth[std::size_t(k)]) <= 1e-8 * largest,
                 qPrintable(QString("term %1: %2, the full fit %3").arg(k).arg(x[std::size_t(k)]).arg(truth[std::size_t(k)])));
    QVERIFY(std::fabs(fit.residualSpread() - full.residualSpread()) <= 1e-9 * full.residualSpread());
    QCOMPARE(int(fit.residuals().size()), n);
    for (int i = 0; i < n; ++i)
        QVERIFY2(std::fabs(fit.residuals()[std::size_t(i)] - full.residuals()[std::size_t(i)]) <= 1e-7 * full.residualSpread(),
                 qPrintable(QString("sample %1").arg(i)));
    // The noise reaching the solution: the same covariance (its columns' signs are the solver's).
    const std::vector<double>& U = fit.noiseToSolution();
    const std::vector<double>& V = full.noiseToSolution();
    QCOMPARE(U.size(), V.size());
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b) {
            double cu = 0.0, cv = 0.0, scale = 0.0;
            for (int j = 0; j < p; ++j) {
                cu += U[std::size_t(a * p + j)] * U[std::size_t(b * p + j)];
                cv += V[std::size_t(a * p + j)] * V[std::size_t(b * p + j)];
                scale += V[std::size_t(a * p + j)] * V[std::size_t(a * p + j)] + V[std::size_t(b * p + j)] * V[std::size_t(b * p + j)];
            }
            QVERIFY2(std::fabs(cu - cv) <= 1e-8 * scale, qPrintable(QString("covariance %1, %2").arg(a).arg(b)));
        }

    // A single change of three terms: the search's statistic and what is left with it, from the
    // sums of a pass, are the full fit's drop of the sum of squares.
    if (changes.size() == 1 && zc == kZ) {
        const std::vector<double>& r = X.residualsOf(s.radial);
        double rss0 = 0.0;
        for (double v : r)
            rss0 += v * v;
        const double rss1 = full.residualSpread() * full.residualSpread() * (n - p);
        const auto [left, freedom] = s.leftWith(gone[0]);
        QCOMPARE(freedom, n - p);
        QVERIFY(std::fabs(left - rss1) <= 1e-8 * rss0);
        // The change found as the iron moved, its statistic the fit's.
        const double s2 = rss0 / (n - X.cols);
        const Found found = s.search(r, s2);
        QCOMPARE(found.ramp, ramp);
        if (!ramp) {
            QCOMPARE(found.from, steps[0] * n / 100);
            QCOMPARE(found.to, n);
        }
        QVERIFY2(std::fabs(found.wald - (rss0 - rss1) / s2) <= 1e-7 * found.wald,
                 qPrintable(QString("statistic %1, the fit's %2").arg(found.wald).arg((rss0 - rss1) / s2)));
    }
}

QTEST_APPLESS_MAIN(TestMagSearchFit)
#include "tst_magsearchfit.moc"
