#pragma once
// A magnetometer model of the tests' own: a sensor with soft-iron matrix M and hard-iron vector
// b in a device mounted at rotation A, turned through a trajectory in a field of horizontal
// intensity H (pointing north, or with an east component E) and vertical component Z (up
// positive). A perfect calibration
// maps the measured vector m back to the true field f: f = M (m - b).

#include <QByteArray>
#include <QtEndian>

#include <array>
#include <cstring>
#include <cmath>
#include <random>
#include <vector>

namespace magtest {

using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;

inline constexpr double Pi = 3.141592653589793;

inline M3 mul(const M3& a, const M3& b)
{
    M3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i][j] += a[i][k] * b[k][j];
    return c;
}
inline V3 mul(const M3& a, const V3& v)
{
    V3 r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            r[i] += a[i][k] * v[k];
    return r;
}
inline M3 tr(const M3& a)
{
    M3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = a[j][i];
    return t;
}
inline M3 inv(const M3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                       + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
    return r;
}
inline M3 identity()
{
    return M3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// Device frame (X right, Y forward, Z up) to east-north-up; heading clockwise from north, pitch
// raises Y, roll turns about Y (degrees).
inline M3 attitude(double heading, double pitch, double roll)
{
    const double p = heading * Pi / 180, t = pitch * Pi / 180, g = roll * Pi / 180;
    const double cp = std::cos(p), sp = std::sin(p), ct = std::cos(t), st = std::sin(t), cg = std::cos(g),
                 sg = std::sin(g);
    return M3{{{cp * cg + sp * st * sg, sp * ct, cp * sg - sp * st * cg},
               {cp * st * sg - sp * cg, cp * ct, -sp * sg - cp * st * cg},
               {-ct * sg, st, ct * cg}}};
}

// Rotation about Z by a, then X by b, then Y by c (degrees): Rz(a) Rx(b) Ry(c).
inline M3 mounting(double a, double b, double c)
{
    const double ra = a * Pi / 180, rb = b * Pi / 180, rc = c * Pi / 180;
    const M3 z{{{std::cos(ra), -std::sin(ra), 0}, {std::sin(ra), std::cos(ra), 0}, {0, 0, 1}}};
    const M3 x{{{1, 0, 0}, {0, std::cos(rb), -std::sin(rb)}, {0, std::sin(rb), std::cos(rb)}}};
    const M3 y{{{std::cos(rc), 0, std::sin(rc)}, {0, 1, 0}, {-std::sin(rc), 0, std::cos(rc)}}};
    return mul(mul(z, x), y);
}

struct Pose
{
    double heading, pitch, roll; // degrees, on the 0.01 degree grid
};

// Angles on the device's 0.01 degree grid.
inline double grid(double deg)
{
    return std::round(deg * 100.0) / 100.0;
}

struct Model
{
    M3 M = identity(); // soft iron, sensor frame
    V3 b{};            // hard iron, sensor frame, nT
    M3 A = identity(); // mounting: object vector = A x sensor vector
    double H = 20000, Z = -45000;
    double E = 0; // east component, for a field that does not point north

    double T() const { return std::sqrt(E * E + H * H + Z * Z); }
    // The sensor's measured vector at a pose.
    V3 sensor(const Pose& p) const
    {
        const V3 fObject = mul(tr(attitude(p.heading, p.pitch, p.roll)), V3{E, H, Z});
        const V3 fSensor = mul(tr(A), fObject);
        const V3 m = mul(inv(M), fSensor);
        return V3{m[0] + b[0], m[1] + b[1], m[2] + b[2]};
    }
    // The measured vector after the mounting rotation (what the data model hands the engine).
    V3 run(const Pose& p) const { return mul(A, sensor(p)); }
};

// Broad tilts: headings turning while pitch and roll swing through +-60 degrees, then a level
// full turn of `levelSamples` samples and 10 more level samples at the end.
inline std::vector<Pose> broadTilts(int tiltedSamples = 1500, int levelSamples = 720)
{
    std::vector<Pose> out;
    for (int i = 0; i < tiltedSamples; ++i) {
        const double s = double(i) / tiltedSamples;
        out.push_back({grid(std::fmod(s * 360.0 * 5.0, 360.0)), grid(60.0 * std::sin(2 * Pi * s * 3.0)),
                       grid(55.0 * std::sin(2 * Pi * s * 2.0 + 0.7))});
    }
    for (int i = 0; i < levelSamples + 10; ++i)
        out.push_back({grid(std::fmod(i * 360.0 / levelSamples, 360.0)), 0.0, 0.0});
    return out;
}

// A full turn at a fixed pitch and roll.
inline std::vector<Pose> turn(int samples, double pitch, double roll, double from = 0.0, double span = 360.0)
{
    std::vector<Pose> out;
    for (int i = 0; i < samples; ++i)
        out.push_back({grid(std::fmod(from + i * span / samples + 360.0, 360.0)), grid(pitch), grid(roll)});
    return out;
}

// Seeded Gaussian noise of the given deviation (nT, or degrees for the angles).
struct Noise
{
    std::mt19937 gen;
    std::normal_distribution<double> dist;
    explicit Noise(double sigma, unsigned seed = 20261214u) : gen(seed), dist(0.0, sigma) {}
    double operator()() { return dist(gen); }
};

// The simulated device's magnetometer and parameter memory.
constexpr double kNtPerCount = 2.0;
inline const float kZero[3] = {100.0f, -50.0f, 30.0f}; // magnetometer zero, counts

inline void putFloat(QByteArray& b, int at, float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    qToLittleEndian(bits, b.data() + at);
}

// Parameter memory: identification, output rate, a magnetometer with 2 nT per count and a known
// zero, a place and date for the field model.
inline QByteArray deviceMemory(quint16 period)
{
    QByteArray m(2048, '\0');
    m.replace(2040, 8, QByteArray("SIM00042"));
    m.replace(610, 8, QByteArray("TRV-SIM\0", 8));
    m[18] = char(period & 0xFF);
    m[19] = char(period >> 8);
    for (int i = 0; i < 3; ++i) {
        putFloat(m, 154 + 4 * (3 * i + i), 1.0f);     // M_cp identity
        putFloat(m, 190 + 4 * i, kZero[i]);            // Um00
        putFloat(m, 498 + 4 * i, float(kNtPerCount)); // M_cm0
    }
    putFloat(m, 218, 55.75f);  // Latitude
    putFloat(m, 562, 37.6f);   // Longitude
    putFloat(m, 566, 150.0f);  // Altitude
    putFloat(m, 582, 2019.5f); // Mdec_date
    return m;
}

} // namespace magtest
