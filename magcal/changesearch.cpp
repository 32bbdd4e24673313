// Where a 2D run's iron changed (changesearch.h): the search of a turn as a whole, the base of
// regressors it is made beside, the changes it finds judged, and the whole run searched on a boat.

#include "magcal/changesearch.h"

#include "magcal/changesearch_p.h"
#include "magcal/leancoupling.h"
#include "magcal/verdictstats.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace magverdict {

using magfit::ellipseOf;
using magfit::levelSamples;

// How far (as a share of a change) the result, which lies at `mean` (of how far the fit's samples
// had gone), stands from the farthest state it is held against: the last, and any the iron stood in for a tenth of the turn
// or more (a state of a moment at the start, found a few samples off where it ended).
double servedShare(const std::vector<double>& gone, double mean)
{
    const std::size_t n = gone.size();
    if (n == 0)
        return 0.0;
    double before = 0.0, after = 0.0;
    for (double g : gone) {
        before += g == 0.0 ? 1.0 / double(n) : 0.0;
        after += g == 1.0 ? 1.0 / double(n) : 0.0;
    }
    double share = std::fabs(gone.back() - mean);
    if (before >= kHeldState)
        share = std::max(share, mean);
    if (after >= kHeldState)
        share = std::max(share, 1.0 - mean);
    return share;
}

TurnShape turnShape(const SearchedTurn& turn, const std::vector<double>& q, double fieldH)
{
    TurnShape out;
    if (std::all_of(q.begin(), q.end(), [](double v) { return v == 0.0; }))
        return out;
    const int n = turn.size();
    out.el = ellipseOf(q, n, [&turn](int i) -> const Vec3& { return turn.vector(i); }, fieldH);
    if (!out.el.ellipse)
        return out;
    out.angle.resize(std::size_t(n));
    out.radial.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const std::array<double, 2> g = out.el.corrected(turn.vector(i));
        out.angle[std::size_t(i)] = std::atan2(g[1], g[0]);
        out.radial[std::size_t(i)] = std::hypot(g[0], g[1]) - fieldH;
    }
    out.known = true;
    return out;
}

namespace {

// The bases of regressors a turn may be searched beside: the angle's terms and the lean's own
// (plain); with the neighbours' lean too (both); the neighbours' lean in place of the lean's own
// terms (tilted), to the second order (curved).
struct Bases
{
    Regressors plain, tilted, both, curved;
};

// The base a turn is searched beside, in s.X; false where the turn is too short to be searched.
bool chooseBase(TurnSearch& s, Bases& b)
{
    const int n = s.n;
    const bool leaning = s.leaning, few = s.few;
    const std::vector<double>& radial = s.radial;
    // Where it moves, the sums of the first kFirst candidates are taken once: those of the plain,
    // both and tilted bases (below) are among them.
    std::vector<double> firstSums;
    if (leaning)
        firstSums = candidateSums(n, kFirst, [&](int i, double* x) {
            double all[kCandidates];
            s.rowOf(i, all);
            std::copy(all, all + kFirst, x);
        });
    const auto firstOf = [&](std::vector<int> picked) { return pickedSums(firstSums, kFirst, picked); };
    const std::vector<double> plainSums = leaning ? firstOf({0, 1, 2, 3, 4, 5, 6, 7, 8}) : std::vector<double>();
    const int plainTerms = few ? 5 : kPlain;
    b.plain = regressors(n, plainTerms, 5, [&](int i, double* x) {
        double all[kCandidates];
        s.rowOf(i, all);
        std::copy(all, all + plainTerms, x);
    }, nullptr, {}, leaning ? &plainSums : nullptr);
    // Where the device rocks and says so, its neighbours' lean takes the place of the lean's own
    // terms (the angles' noise at the sample does not reach it).
    if (!b.plain.known || n - b.plain.cols - kZ < (few ? kFewestSearched - 5 - kZ : 8))
        return false;
    s.use(&b.plain);
    // The tilt's terms where the data ask for them beside the likeliest change: turns that rock
    // and say so need them; where they are not needed they would take up a change (a short turn
    // that rocks a little has few samples to tell a step from a smooth function of the tilt).
    // A turn whose lean moves (the device rocks and says so) is taken with its neighbours' lean in
    // place of the lean's own terms, to the second order where the data ask for it beside the
    // likeliest change (a nested test at about four standard deviations of what noise gives the
    // terms added).
    // (Only where the neighbours' lean tells the distances, beside the lean's own terms and the
    // likeliest change, beyond what noise makes of so many terms: a short turn that rocks a little
    // has too few samples to tell a step from a smooth function of its lean.)
    if (leaning) {
        b.both = regressors(n, kFirst, 5, [&](int i, double* x) {
            double all[kCandidates];
            s.rowOf(i, all);
            std::copy(all, all + kFirst, x);
        }, &b.plain, {}, &firstSums);
    }
    // (The tilted base, made where it is told below, is known where the plain one is: their first
    // columns are the same.)
    if (leaning && b.plain.known && n - b.both.cols - kZ >= 8 && b.both.known) {
        const std::vector<double>& r0 = s.X->residualsOf(radial);
        double rss = 0.0;
        for (double v : r0)
            rss += v * v;
        const double s2 = rss / double(n - s.kX);
        bool told = false;
        if (s2 > 1e-6) {
            const Found likeliest = s.search(r0, s2);
            const std::vector<double> gone = s.goneOf(likeliest);
            const double without = s.leftWith(gone).first;
            s.use(&b.both);
            const auto [left, freedom] = s.leftWith(gone);
            const double k = double(std::max(b.both.cols - b.plain.cols, 1));
            const double spread2 = freedom > 0 ? left / freedom : 0.0;
            told = spread2 > 0.0 && (without - left) / spread2 > k + 4.0 * std::sqrt(2.0 * k);
            // The other way round: a change the lean explains for the most part (a tilt that
            // moves slowly along the turn, as a ramp or a broad window of the iron would) is
            // judged beside it: the lean the device reports is taken before a change of the iron.
            double leanAlone = 0.0;
            for (double v : b.both.residualsOf(radial))
                leanAlone += v * v;
            if (!told && likeliest.ramp && spread2 > 0.0 && leanAlone - left < 0.5 * (rss - without))
                told = true;
        }
        if (told) {
            // Neither the plain base nor both are used again: the tilted one's rows take their store.
            std::shared_ptr<RowStore> spent = std::move(b.both.store);
            b.plain = Regressors();
            b.both = Regressors();
            std::vector<int> picked{0, 1, 2, 3, 4};
            for (int k = kPlain; k < kFirst; ++k)
                picked.push_back(k);
            const std::vector<double> tiltedSums = firstOf(picked);
            b.tilted = regressors(n, kFirst - 4, 5, [&](int i, double* x) {
                double all[kCandidates];
                s.rowOf(i, all);
                std::copy(all, all + 5, x);
                std::copy(all + kPlain, all + kFirst, x + 5);
            }, nullptr, std::move(spent), &tiltedSums);
        }
        s.use(told ? &b.tilted : &b.plain);
    }
    if (s.X == &b.tilted) {
        const std::vector<double>& r = s.X->residualsOf(radial);
        double rss = 0.0;
        for (double v : r)
            rss += v * v;
        const double s2 = rss / double(n - s.kX);
        if (s2 > 1e-6 && n - (kCandidates - 4) - kZ >= 8)
            b.curved = regressors(n, kCandidates - 4, 5, [&](int i, double* x) {
                double all[kCandidates];
                s.rowOf(i, all);
                std::copy(all, all + 5, x);
                std::copy(all + kPlain, all + kCandidates, x + 5);
            }, &b.tilted);
        if (s2 > 1e-6 && b.curved.known && b.curved.cols > b.tilted.cols && n - b.curved.cols - kZ >= 8) {
            const std::vector<double> gone = s.goneOf(s.search(r, s2));
            const double without = s.leftWith(gone).first;
            s.use(&b.curved);
            const auto [left, freedom] = s.leftWith(gone);
            const double k = double(b.curved.cols - b.tilted.cols);
            const double spread2 = freedom > 0 ? left / freedom : 0.0;
            if (!(spread2 > 0.0) || !((without - left) / spread2 > k + 4.0 * std::sqrt(2.0 * k))) {
                s.use(&b.tilted);
            }
        }
    }
    return true;
}

// The rest of the distances after the fit `ls` (its sum of squares).
double rssOf(const StreamedSystem& ls, int n)
{
    return ls.fullRank() ? ls.residualSpread() * ls.residualSpread() * double(n - ls.cols()) : 0.0;
}

// The move is told by a fit of the change's terms, or where one state is a moment's (a short arc,
// along which a move of the centre and a change of the field's size are nearly one term) by a fit
// of the centre's move alone: a step of the hard iron.
bool momentary(const std::vector<double>& gone, int n)
{
    double in = 0.0;
    for (double g : gone)
        in += g / n;
    return std::min(in, 1.0 - in) < kHeldState;
}

// The changes `found` (`gone`: how far each sample had gone in each), fitted with what the ellipse
// leaves (`with`), judged against the noise that fit leaves, grown by that noise's correlation
// along the run: angles that wander slowly off (or a device that rocks) move the distances to and
// fro, which a change fits in part and the rest still shows. `without[c]`: the sum of squares the
// fit leaves without change c. The change of the distances by (cos, sin) of the angle is the
// corrected centre moved the other way; levelled, through the inverse of the ellipse's matrix.
// Each change judged is added to *out.
void judged(const TurnSearch& s, const StreamedSystem& with, const std::vector<const std::vector<double>*>& gone,
            const std::vector<Found>& found, const std::vector<double>& without, int fitted,
            std::vector<IronChange>* out)
{
    const Ellipse& el = s.shape.el;
    const double spread = with.residualSpread();
    const double correlation = magfit::correlationFactor(with.residuals());
    const double noise = spread * spread * correlation;
    const int p = with.cols();
    const double rss1 = spread * spread * double(s.n - p);
    bool centre = false;
    for (const std::vector<double>* g : gone)
        centre = centre || momentary(*g, s.n);
    const int zc = centre ? 2 : kZ;
    // With every term of the changes the move's fit is the one judged (`with` is fitted so).
    std::optional<std::pair<StreamedSystem, std::vector<double>>> refit;
    if (zc != kZ)
        refit.emplace(s.fitWith(gone, zc));
    const StreamedSystem& moved = refit ? refit->first : with;
    const std::vector<double>& xm = refit ? refit->second : with.fit.x;
    if (!moved.fullRank())
        return;
    const double movedSpread = moved.residualSpread();
    const double sd = std::sqrt(movedSpread * movedSpread
                                * (refit ? magfit::correlationFactor(moved.residuals()) : correlation));
    const std::vector<double>& U = moved.noiseToSolution();
    const int pm = moved.cols();
    for (std::size_t c = 0; c < found.size(); ++c) {
        IronChange change;
        change.seen = s.few ? fisherSeen(found[c].seen, s.n - p) : found[c].seen;
        change.sure = kChangeSure * change.seen;
        if (s.n < kShortestTold)
            change.seen = change.sure;
        change.gone = *gone[c];
        change.ramp = found[c].ramp;
        change.rampWald = found[c].rampWald;
        change.searchWald = found[c].wald;
        for (int i = 0; i < fitted; ++i)
            change.mean += change.gone[std::size_t(i)] / fitted;
        change.wald = noise > 0.0 ? (without[c] - rss1) / noise : 0.0;
        // (On a grid, a change short of doubt: what it moves the distances by, root mean square
        // over its smaller state, against the grid's steps: kGridSteps.)
        if (s.turn.grid > 0.0) {
            double in = 0.0;
            for (double g : change.gone)
                in += g;
            const double smaller = std::max(std::min(in, double(s.n) - in), 1.0);
            const double moved = std::sqrt(std::max(without[c] - rss1, 0.0) / smaller);
            if (change.wald <= change.sure && moved <= kGridSteps * s.turn.grid)
                change.wald = 0.0;
        }
        const int at = s.kX + zc * int(c);
        change.move = levelledMove(el, -xm[std::size_t(at)], -xm[std::size_t(at + 1)]);
        for (int j = 0; j < pm && U.size() == std::size_t(pm * pm); ++j)
            change.noise.push_back(
                levelledMove(el, -sd * U[std::size_t(at * pm + j)], -sd * U[std::size_t((at + 1) * pm + j)]));
        out->push_back(std::move(change));
    }
}

} // namespace

std::vector<IronChange> likeliestChanges(const SearchedTurn& turn, const TurnShape& shape, double mp, double mr,
                                         int fitted, SearchAngles angles)
{
    const std::vector<IronChange> none;
    const int n = turn.size();
    fitted = std::clamp(fitted, 1, n);
    if (n < kFewestSearched || !turn.consistent())
        return none;
    // The turn's ellipse, and each sample's distance from it along its radius (nT) at its angle
    // about the centre: the iron changed by a vector moves the distances after the change by that
    // vector's part along the radius.
    if (!shape.known)
        return none;
    TurnSearch s(turn, shape, mp, mr);
    // A sample's own angle holds the part of its noise across the radius, which the ellipse's
    // correction makes correlated with the part along it (its distance). Where the lean's terms
    // come in, over a long smooth turn they nearly repeat each other, and their small differences,
    // taken at the own angle, are that noise: they take up a share of the distances' noise and
    // leave the rest, unevenly along the run, to the search (a change of the iron that is not
    // there). Where a change is found so and the terms at the own angle take up more of the
    // distances than at the angle the neighbours show, beyond what noise makes of so many terms,
    // the search is made again at the neighbours' angle.
    if (s.leaning && angles == SearchAngles::Neighbours)
        s.trig = s.neighboursTrig();
    Bases bases;
    if (!chooseBase(s, bases))
        return none;
    const std::vector<double>& r = s.X->residualsOf(s.radial);
    double rss0 = 0.0;
    for (double v : r)
        rss0 += v * v;
    double s2 = rss0 / double(n - s.kX); // the spread of the distances the search is on (nT^2)
    if (!(s2 > 1e-6)) // below a micro-nT: no noise to tell a change by
        return none;
    const Found first = s.search(r, s2);
    const std::vector<double> firstGone = s.goneOf(first);
    const auto [alone, aloneX] = s.fitWith({&firstGone});
    if (!alone.fullRank())
        return none;
    if (!(std::fabs(determinantOf(shape.el)) > 0.0))
        return none;
    std::vector<IronChange> out;
    judged(s, alone, {&firstGone}, {first}, {rss0}, fitted, &out);
    // Iron that changes twice (on, then otherwise) fits no single change: its rest, left in the
    // distances, reads as noise far from white that hides the first. A second change is looked
    // for in what the first leaves where the first stands out, and taken where it stands out
    // beyond doubt (what a change leaves that it does not fit, a soft-iron step's or the angles'
    // slow wander, reaches a few times the threshold); both are judged together.
    s2 = alone.residualSpread() * alone.residualSpread();
    if (!s.few && first.wald > first.seen && s2 > 1e-6) {
        const Found second = s.search(alone.residuals(), s2);
        if (second.wald > kChangeSure * second.seen) {
            const std::vector<double> secondGone = s.goneOf(second);
            const auto [both, bothX] = s.fitWith({&firstGone, &secondGone});
            const auto secondAlone = s.fitWith({&secondGone}).first;
            if (both.fullRank() && secondAlone.fullRank())
                judged(s, both, {&firstGone, &secondGone}, {first, second}, {rssOf(secondAlone, n), rssOf(alone, n)},
                       fitted, &out);
        }
    }
    if (angles == SearchAngles::Decided && s.leaning && n <= kAngleSearchedAgain
        && std::any_of(out.begin(), out.end(), [](const IronChange& c) { return c.wald > c.seen; })) {
        std::vector<int> picked{0, 1, 2, 3, 4};
        const Regressors* X = s.X;
        for (int k = X == &bases.plain ? 5 : kPlain;
             k < (X == &bases.plain ? kPlain : X == &bases.tilted ? kFirst : kCandidates); ++k)
            picked.push_back(k);
        // A change the search still finds at the neighbours' angle is not the own angle's noise:
        // there the search at the own angle stands (the neighbours' angle spreads a slow change of
        // the iron over a weaker statistic, and its move is told less well).
        if (s.ownAngleNoisy(picked, rss0)) {
            std::vector<IronChange> atSeen = likeliestChanges(turn, shape, mp, mr, fitted, SearchAngles::Neighbours);
            if (std::none_of(atSeen.begin(), atSeen.end(), [](const IronChange& c) { return c.wald > c.seen; }))
                return atSeen;
        }
    }
    return out;
}

void changesBeyondNoise(const std::vector<IronChange>& changes, const LevelledHardIron& movedBy,
                        const HeadingProbe& probe, std::vector<double>* seenOut)
{
    std::vector<double>& seen = *seenOut;
    for (const IronChange& change : changes) {
        if (!(change.wald > change.seen))
            continue;
        // The result lies between the states, at the mean of how far the samples had gone.
        // It serves the iron the device keeps (the last state), and is held against every
        // state the iron stood in for a tenth of the turn or more: a state left at the very
        // start of a turn is a moment's, one at its very end is what the device keeps.
        const double share = servedShare(change.gone, change.mean);
        // Along a short arc of one state only the move's radial part is told (the fit itself
        // follows that part only, where the state is a few of its samples); across it the move
        // may be anything. Where the iron kept is such a state (the last, a minority of the
        // turn) and the change is there beyond doubt, the result's error against the iron the
        // device keeps is not known.
        double C[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
        for (const std::array<double, 2>& m : change.noise)
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b)
                    C[a][b] += m[std::size_t(a)] * m[std::size_t(b)];
        const magfit::SymmetricEigen e =
            magfit::symmetricEigen(Mat3{{{C[0][0], C[0][1], 0.0}, {C[1][0], C[1][1], 0.0}, {0.0, 0.0, 0.0}}});
        bool unknownKept = false;
        for (int k = 0; k < 3 && std::fabs(change.gone.back() - change.mean) > 0.5; ++k) {
            const double sd = std::sqrt(std::max(e.values[std::size_t(k)], 0.0));
            const std::array<double, 2> v{e.vectors[0][std::size_t(k)], e.vectors[1][std::size_t(k)]};
            if (std::hypot(v[0], v[1]) < 0.5)
                continue; // the padding axis
            const Moved one = movedBy(share * sd * v[0], share * sd * v[1]);
            for (std::size_t a = 0; a < seen.size(); ++a) {
                const double c = probe.change(a, one);
                unknownKept = unknownKept || !(c * c <= kHalvesResolve * kHalvesResolve);
            }
        }
        const bool sure = change.wald > change.sure;
        if (sure && unknownKept) {
            std::fill(seen.begin(), seen.end(), kNoPrediction);
            continue;
        }
        // Told from noise by the search, the change counts where it stands beyond three
        // standard deviations of its noise, as the halves do, and where its noise leaves the
        // difference of the states resolved (as the halves' is) within kHalvesResolve. A
        // change the search tells from noise beyond doubt (kChangeSure) counts as far as it
        // goes beyond its noise, however roughly its noise leaves it resolved: a ramp of the
        // iron over the turn is found surely, yet the half change between its ends, where the
        // result lies, is resolved to a degree or two; the iron at any heading is uncertain by
        // what the change does there.
        // (Each component of the noise taken both ways, its half difference: a component's
        // sign is the solver's choice.)
        std::vector<double> expected(seen.size(), 0.0);
        for (const std::array<double, 2>& m : change.noise) {
            const Moved up = movedBy(share * m[0], share * m[1]), down = movedBy(-share * m[0], -share * m[1]);
            for (std::size_t a = 0; a < seen.size(); ++a) {
                const double d = (probe.change(a, up) - probe.change(a, down)) / 2.0;
                expected[a] += d * d;
            }
        }
        double roughest = 0.0;
        for (double x : expected)
            roughest = std::max(roughest, x);
        const bool resolved = roughest <= 4.0 * share * share * kHalvesResolve * kHalvesResolve;
        const Moved counted = movedBy(share * change.move[0], share * change.move[1]);
        for (std::size_t a = 0; a < seen.size() && (sure || resolved); ++a) {
            const double d = probe.change(a, counted);
            const double excess = d * d - (sure ? 1.0 : kBeyondNoise) * expected[a];
            if (std::isfinite(excess) && excess > 0.0)
                seen[a] = std::max(seen[a], excess);
        }
    }
}

bool attitudeStepped(const SearchedTurn& turn, const IronChange& change, double fieldZ)
{
    const int n = turn.size();
    if (change.ramp || int(change.gone.size()) != n || !turn.consistent())
        return false;
    // One step, from the first state to the second: where it came.
    int split = -1;
    for (int i = 0; i < n; ++i) {
        const double g = change.gone[std::size_t(i)];
        if (g != 0.0 && g != 1.0)
            return false;
        if (g == 1.0 && split < 0)
            split = i;
        if (g == 0.0 && split >= 0)
            return false;
    }
    if (split < kLeanStepSamples || split > n - kLeanStepSamples)
        return false;
    // The reported lean's jump at a sample: kLeanStepSamples either side, a line through each with
    // one slope, and the step between them (the slope takes up a hand's wobble where it bends the
    // lean smoothly). Placed at the run's sample numbers where known: the fit keeps a selection,
    // and the lean moves across the gaps between its samples.
    const auto leanAt = [&](int i) { return leanAlongAxes(turn.pitchAt(i), turn.rollAt(i)); };
    const bool placed = turn.at && turn.at->size() == n;
    const auto placeOf = [&](int i) { return placed ? double((*turn.at)[i]) : double(i); };
    const auto jumpAt = [&](int at) {
        std::array<double, 2> before{}, after{}, slope{};
        double xb = 0.0, xa = 0.0, sxx = 0.0;
        for (int k = 0; k < kLeanStepSamples; ++k) {
            xb += placeOf(at - kLeanStepSamples + k) / kLeanStepSamples;
            xa += placeOf(at + k) / kLeanStepSamples;
        }
        for (int k = 0; k < kLeanStepSamples; ++k) {
            const std::array<double, 2> b = leanAt(at - kLeanStepSamples + k), a = leanAt(at + k);
            const double ub = placeOf(at - kLeanStepSamples + k) - xb, ua = placeOf(at + k) - xa;
            sxx += ub * ub + ua * ua;
            for (std::size_t j = 0; j < 2; ++j) {
                before[j] += b[j] / kLeanStepSamples;
                after[j] += a[j] / kLeanStepSamples;
                slope[j] += ub * b[j] + ua * a[j];
            }
        }
        const double across = sxx > 0.0 ? (xa - xb) / sxx : 0.0;
        return std::array<double, 2>{after[0] - before[0] - across * slope[0], after[1] - before[1] - across * slope[1]};
    };
    // The largest within as many samples of the split (a search places a step within a few
    // samples); and the largest away from it: a wobble fast for the turn's samples (several times a
    // turn, or a turn of few samples) jumps as much all along, and a step of the reference stands
    // out from it.
    std::array<double, 2> jump{};
    double elsewhere = 0.0;
    for (int at = kLeanStepSamples; at <= n - kLeanStepSamples; ++at) {
        // (Across a gap of the selection the lean moves as it will: no jump is told there.)
        if (placeOf(at + kLeanStepSamples - 1) - placeOf(at - kLeanStepSamples) > kLeanStepGap * 2 * kLeanStepSamples)
            continue;
        const std::array<double, 2> d = jumpAt(at);
        if (std::abs(at - split) <= kLeanStepSamples) {
            if (std::hypot(d[0], d[1]) > std::hypot(jump[0], jump[1]))
                jump = d;
        } else if (std::abs(at - split) > 2 * kLeanStepSamples) {
            elsewhere = std::max(elsewhere, std::hypot(d[0], d[1]));
        }
    }
    if (std::hypot(jump[0], jump[1]) <= kLeanStepAbove * elsewhere)
        return false;
    const std::array<double, 2> d{fieldZ * jump[0], fieldZ * jump[1]};
    const double size = std::hypot(d[0], d[1]), moved = std::hypot(change.move[0], change.move[1]);
    const double along = std::fabs(d[0] * change.move[0] + d[1] * change.move[1]);
    return size > 0.0 && moved > 0.0 && moved <= kLeanStepMatch * size && size <= kLeanStepMatch * moved
           && along >= std::sqrt(0.5) * size * moved;
}

bool leansMostOfRun(const PlanarSamples& run, const QList<double>& pitch, const QList<double>& roll, double mp, double mr)
{
    const std::array<double, 2> median = leanAlongAxes(mp, mr);
    double band = 0.0;
    for (qsizetype i = 0; i < pitch.size() && i < roll.size(); ++i) {
        const std::array<double, 2> own = leanAlongAxes(pitch[i], roll[i]);
        band = std::max(band, std::hypot(own[0] - median[0], own[1] - median[1]));
    }
    const qsizetype t = std::min(run.pitch.size(), run.roll.size());
    qsizetype within = 0;
    for (qsizetype i = 0; i < t; ++i) {
        const std::array<double, 2> own = leanAlongAxes(run.pitch[i], run.roll[i]);
        within += std::hypot(own[0] - median[0], own[1] - median[1]) <= band ? 1 : 0;
    }
    return t > 0 && 2 * within <= t;
}

std::vector<IronChange> rawChanges(const PlanarSamples& run, double mp, double mr, const Ellipse& el, const Vec3& z,
                                   const std::vector<double>& conic, double fieldH, double fieldZ, const QList<int>& runAt,
                                   const QList<int>* at, int count)
{
    const int t = int(run.x.size());
    if (count < 1 || !at || at->size() < count || runAt.size() != t)
        return {};
    const std::array<double, 2> median = leanAlongAxes(mp, mr);
    QList<magfit::Levelling> R;
    QList<Vec3> levelledRun;
    levelSamples(run.pitch, run.roll, run.x, run.y, run.z, &R, &levelledRun);
    std::vector<double> verticalOffs(std::size_t(t), 0.0);
    for (int i = 0; i < t; ++i)
        verticalOffs[std::size_t(i)] = verticalOff(levelledRun[i], run.pitch[i], run.roll[i], el, z, fieldZ);
    const int staying = farVerticalFrom(verticalOffs, fieldH);
    QList<Vec3> rh;
    QList<double> rp, rr;
    QList<int> ra;
    for (int i = 0; i < t; ++i) {
        const std::array<double, 2> own = leanAlongAxes(run.pitch[i], run.roll[i]);
        const std::array<double, 2> lean{own[0] - median[0], own[1] - median[1]};
        const Vec3& v = levelledRun[i];
        if (!(std::hypot(lean[0], lean[1]) <= kRawLean))
            continue;
        const std::array<double, 2> g = el.corrected(v);
        if (noTurnSample(v, std::hypot(g[0], g[1]), verticalOffs[std::size_t(i)], i >= staying, fieldH))
            continue;
        const std::array<double, 2> by = leanShift(lean, g, z, el, fieldZ);
        rh.append(Vec3{v[0] - by[0], v[1] - by[1], v[2]});
        rp.append(run.pitch[i]);
        rr.append(run.roll[i]);
        ra.append(runAt[i]);
    }
    const QList<Vec3> none;
    const QList<double> noAngles;
    const SearchedTurn turn{rh, rp, rr, none, noAngles, noAngles, &ra};
    const TurnShape shape = turnShape(turn, conic, fieldH);
    std::vector<IronChange> out = likeliestChanges(turn, shape, mp, mr, turn.size());
    // Each fit sample in the state of the run sample at or before it.
    for (IronChange& change : out) {
        change.seen = change.sure;
        change.mean = 0.0;
        for (std::size_t i = 0; i < change.gone.size() && i < std::size_t(ra.size()); ++i)
            if (change.gone[i] >= 0.5) {
                change.at = ra[qsizetype(i)];
                break;
            }
        for (int i = 0; i < count; ++i) {
            const int j = int(std::upper_bound(ra.begin(), ra.end(), (*at)[i]) - ra.begin()) - 1;
            change.mean += change.gone[std::size_t(std::max(j, 0))] / count;
        }
    }
    return out;
}

} // namespace magverdict
