#pragma once
// A kernel (never connected) with its calibration engine, the device set prepared for fits, and
// a feeder that hands the engine a position's records the way the kernel delivers them.

#include "magfield.h"

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "magcal/pmagfieldclb.h"
#include "params/pparam.h"

#include <cmath>
#include <functional>
#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace magtest {

// The steady clock the engine reads while a test hands it positions: each position's records a
// sample period apart, and positions `setUp` seconds apart (a hand setting up the next point),
// unless the test sets `now` itself. Off, it tells no time (the engine assumes how long setting a
// point up takes).
struct PointClock
{
    bool on = false;
    double now = 0.0;    // seconds
    double setUp = 50.0; // from one position's last record to the next one's first
    bool started = false;
    void install(PMagFieldClb* e)
    {
        e->setClock([this] { return on ? qint64(std::llround(now * 1000.0)) : qint64(-1); });
    }
    void nextPosition()
    {
        if (started)
            now += setUp;
        started = true;
    }
    static double periodOf(const PMagFieldClb* e)
    {
        const quint16 rate = e->kernel()->deviceParam()->image.Params.Period;
        return rate != 0 ? 1.0 / rate : 0.1;
    }
};

struct EngineBench
{
    PKernel k;
    PMagFieldClb* e = k.magFieldClb();
    Model model;
    PointClock clock;

    explicit EngineBench(int type = MagFieldClb3D)
    {
        clock.install(e);
        PParam* d = k.deviceParam();
        d->image.Params.Period = 100;
        d->image.Params.T_H = 0;
        d->image.Params.ClbMagDispThreshold = 1000;
        d->image.Params.ClbInclinationThreshold = 150;
        d->image.Params.ClbSuccessThreshold = 2500;
        e->calibrationType = type;
        setModel(model);
    }

    void setModel(const Model& m)
    {
        model = m;
        PParam* d = k.deviceParam();
        d->geoT = m.T();
        d->geoH = m.H;
        d->geoZ = m.Z;
        PMatrix a(3, 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a(i, j) = m.A[i][j];
        d->alignment = a;
    }

    // One position: the alignment record, then one record per pose (status word `usw`), as the
    // kernel delivers them while the engine accumulates. With a heading offset the device stands
    // at the pose's heading plus the offset (degrees) while it reports the pose's heading. Noise:
    // on each magnetometer axis (nT) and on each reported angle (degrees, then on the 0.01 grid).
    void feed(const std::vector<Pose>& poses, quint16 usw = 0, double noise = 0.0, double headingOffset = 0.0,
              double angleNoise = 0.0)
    {
        Noise n(noise > 0 ? noise : 1.0);
        Noise a(angleNoise > 0 ? angleNoise : 1.0, 19700101u);
        feedWith(poses, usw, headingOffset, noise > 0 ? NoiseSource([&n] { return n(); }) : NoiseSource(),
                 angleNoise > 0 ? NoiseSource([&a] { return a(); }) : NoiseSource());
    }

    // feed() with noise drawn from the caller's sources (none where a source is empty): three
    // angle draws, then three magnetometer draws, per pose.
    using NoiseSource = std::function<double()>;
    void feedWith(const std::vector<Pose>& poses, quint16 usw, double headingOffset, const NoiseSource& magNoise,
                  const NoiseSource& angleNoise)
    {
        e->clearRunSeries();
        e->statusWord |= IS_STARTED;
        e->awaitingAlignment = 1;
        e->sampleCount = 0;
        e->sampleTarget = int(poses.size());
        P_Begset b{};
        e->completeRunTrevant(b);
        clock.nextPosition();
        const double period = PointClock::periodOf(e);
        for (const Pose& p : poses) {
            P_Data r{};
            r.heading = p.heading;
            r.pitch = p.pitch;
            r.roll = p.roll;
            if (angleNoise) {
                r.heading = grid(std::fmod(p.heading + angleNoise() + 360.0, 360.0));
                r.pitch = grid(p.pitch + angleNoise());
                r.roll = grid(p.roll + angleNoise());
            }
            const V3 m = model.run(Pose{p.heading + headingOffset, p.pitch, p.roll});
            for (int i = 0; i < 3; ++i)
                r.magScaledOutputAxes[i] = m[i] + (magNoise ? magNoise() : 0.0);
            r.usw = usw;
            r.previousSubFrameMask = 127;
            e->completeRunTrevant(r);
            clock.now += period;
        }
    }

    // feed() then calculate(); the signal's value.
    bool calculate(const std::vector<Pose>& poses, double noise = 0.0, double angleNoise = 0.0)
    {
        feed(poses, 0, noise, 0.0, angleNoise);
        QSignalSpy spy(e, &PMagFieldClb::calculated);
        e->calculate();
        if (spy.count() != 1)
            return false;
        return spy.first().first().toBool();
    }
};

// The heading error (degrees) a device with iron m shows at a true pose with the result held.
inline double headingOff(const PMagFieldClb* e, const Model& m, const Pose& p)
{
    const V3 s = m.sensor(p);
    V3 f{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            f[std::size_t(i)] += e->Tm_c(i, j) * (s[std::size_t(j)] - e->Hm0(j, 0));
    const V3 enu = mul(attitude(p.heading, p.pitch, p.roll), mul(m.A, f));
    if (!(std::hypot(enu[0], enu[1]) > 1.0))
        return 180.0;
    const double d = std::remainder(std::atan2(enu[0], enu[1]) * 180 / Pi - std::atan2(m.E, m.H) * 180 / Pi, 360.0);
    return std::isfinite(d) ? std::fabs(d) : 180.0;
}

// The draws a family runs: its first `ctest` in CTest with those once judged wrongly
// (`caught`), or its first `full` with every draw asked for.
inline std::vector<int> familyDraws(bool everyDraw, int ctest, int full, const std::vector<int>& caught)
{
    std::vector<int> draws;
    for (int draw = 0; draw < (everyDraw ? full : ctest); ++draw)
        draws.push_back(draw);
    for (int draw : caught)
        if (!everyDraw && draw >= ctest)
            draws.push_back(draw);
    return draws;
}

// Hands the engine one position as the kernel does (the alignment record, then a record per
// sample: its reported angles and its magnetometer counts) and calculates; whether the result is
// offered for acceptance. With a clock, the records are taken on it (installed by the caller).
template <typename Samples>
bool calculatedFrom(PMagFieldClb* e, const Samples& samples, PointClock* clock = nullptr)
{
    e->clearRunSeries();
    // As the next position's start does: an earlier position's offer is not this one's.
    e->statusWord = (e->statusWord | IS_STARTED) & ~quint16(ACCEPT_REQUESTED);
    e->awaitingAlignment = 1;
    e->sampleCount = 0;
    e->sampleTarget = int(samples.size());
    e->completeRunTrevant(P_Begset{});
    if (clock)
        clock->nextPosition();
    const double period = PointClock::periodOf(e);
    for (const auto& s : samples) {
        P_Data r{};
        r.heading = s.reported.heading;
        r.pitch = s.reported.pitch;
        r.roll = s.reported.roll;
        for (int k = 0; k < 3; ++k)
            r.magScaledOutputAxes[k] = s.mag[std::size_t(k)];
        r.previousSubFrameMask = 127;
        e->completeRunTrevant(r);
        if (clock)
            clock->now += period;
    }
    QSignalSpy spy(e, &PMagFieldClb::calculated);
    e->calculate();
    return spy.count() == 1 && (e->statusWord & ACCEPT_REQUESTED) != 0;
}

inline double relativeError(const PMatrix& got, const M3& want)
{
    double worst = 0, scale = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            worst = std::max(worst, std::fabs(got(i, j) - want[i][j]));
            scale = std::max(scale, std::fabs(want[i][j]));
        }
    return worst / scale;
}

inline double vectorError(const PMatrix& got, const V3& want)
{
    double worst = 0;
    for (int i = 0; i < 3; ++i)
        worst = std::max(worst, std::fabs(got(i, 0) - want[i]));
    return worst;
}

} // namespace magtest
