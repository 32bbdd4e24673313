#pragma once
// What the run generators of the magnetic tests share: their draws, the wrap of a heading, the
// device's place, and the worst heading error over turns.

#include "magcalbench.h"

#include "kernel/link/numeric.h"
#include "kernel/link/pgeomagmodel.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <random>

namespace magtest {

template<typename Engine>
double uniform(Engine& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

template<typename Engine>
double gauss(Engine& rng, double sd)
{
    return sd > 0 ? std::normal_distribution<double>(0.0, sd)(rng) : 0.0;
}

inline double wrap360(double deg)
{
    const double w = std::fmod(deg, 360.0);
    return w < 0 ? w + 360.0 : w;
}

// Iron a device carries, drawn: symmetric soft iron coupling every axis (within `scale` of one on
// the diagonal, within `off` beside it), a hard-iron vector within `hard` nT on each axis, the
// device mounted a few degrees turned; the horizontal and vertical field of a place.
template<typename Engine>
Model drawnIron(Engine& rng, double off, double scale, double hard)
{
    Model m;
    for (int i = 0; i < 3; ++i) {
        m.M[i][i] = 1.0 + uniform(rng, -scale, scale);
        for (int j = 0; j < i; ++j)
            m.M[i][j] = m.M[j][i] = uniform(rng, -off, off);
        m.b[i] = uniform(rng, -hard, hard);
    }
    m.A = mounting(uniform(rng, -4, 4), uniform(rng, -3, 3), uniform(rng, -3, 3));
    m.H = uniform(rng, 15000, 22000);
    m.Z = -uniform(rng, 40000, 50000);
    return m;
}

// The device at a place with an east part in its field, mid-2018 (VG3D reads the model's field);
// the model field there (east, north, up).
inline V3 placed(PParam* d)
{
    auto& p = d->image.Params;
    p.Latitude = 59.5f;
    p.Longitude = 10.75f;
    p.Altitude = 150.0f;
    p.Mdec_date = 2018.5f;
    const QDate date = decimalYearToDate(p.Mdec_date);
    PGeoMagModel g(p.Latitude, p.Longitude, p.Altitude, date.year(), date.month(), date.day());
    g.calculate();
    return V3{g.eastComponent(), g.northComponent(), -g.verticalComponent()};
}

// Worst over full turns (every 5 degrees) at level and at +-pitch and +-roll.
inline double worstTurns(const PMagFieldClb* e, const Model& m, double pitch, double roll)
{
    double worst = 0.0;
    const double tilts[][2] = {{0, 0}, {pitch, 0}, {-pitch, 0}, {0, roll}, {0, -roll}};
    for (const auto& t : tilts)
        for (int a = 0; a < 360; a += 5)
            worst = std::max(worst, headingOff(e, m, Pose{double(a), t[0], t[1]}));
    return worst;
}

} // namespace magtest
