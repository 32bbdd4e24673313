/*
 * Turns a quaternion, or an acceleration and a magnetic-field vector, into heading, pitch and
 * roll. The quaternion path works in radians and carries heading and roll from one call to the
 * next, for attitudes that leave them undefined. The accelerometer path keeps no state and returns
 * degrees; it finds pitch and roll first because the heading needs them.
 */
#include "decoding/pquaternion.h"

#include "kernel/link/numeric.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;
constexpr double Singular = 0.0001;
}

void PQuaternion::reset()
{
    heading = pitch = roll = 0.0;
    previousHeading = previousRoll = 0.0;
}

void PQuaternion::toEulerAngles()
{
    const double a = 2.0 * (q1 * q2 - q0 * q3);
    const double b = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
    // For a unit quaternion both terms shrink with the cosine of pitch, so close to 90 degrees up
    // or down their ratio means nothing and the last heading stands; right after reset() that is
    // 0.
    if (std::fabs(a) < Singular && std::fabs(b) < Singular) {
        heading = previousHeading;
    } else if (std::fabs(a) > std::fabs(b)) {
        // Dividing by the larger term keeps the ratio within 1 and the divisor away from zero.
        heading = Pi / 2.0 - std::atan(b / a);
        if (a < 0.0)
            heading += Pi;
    } else {
        // With a = b = -0.5, atan(1) is 45 degrees and b < 0 adds 180, giving 225.
        heading = std::atan(a / b);
        if (b >= 0.0 && a < 0.0)
            heading += TwoPi;
        if (b < 0.0)
            heading += Pi;
    }

    double s = 2.0 * (q2 * q3 + q0 * q1);
    // Rounding can push s just past 1, where asin would return NaN.
    if (s > 1.0)
        s = 1.0;
    else if (s < -1.0)
        s = -1.0;
    pitch = std::asin(s);

    const double c = 2.0 * (q1 * q3 - q0 * q2);
    const double d = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
    if (std::fabs(c) < Singular && std::fabs(d) < Singular) {
        roll = previousRoll;
    } else if (std::fabs(d) < std::fabs(c)) {
        roll = std::atan(d / c) + Pi / 2.0;
        if (c >= 0.0)
            roll -= Pi;
    } else {
        roll = -std::atan(c / d);
        if (d < 0.0 && c < 0.0)
            roll = Pi - std::atan(c / d);
        else if (d < 0.0 && c >= 0.0)
            roll = -std::atan(c / d) - Pi;
    }

    previousHeading = heading;
    previousRoll = roll;
}

PAccMagAngles accMagAngles(const double acc[3], const double mag[3], bool hasMagnetometers,
                           double declinationDeg)
{
    const double ax = acc[0], ay = acc[1], az = acc[2];
    const double norm = std::sqrt(ax * ax + ay * ay + az * az);
    // No acceleration at all (a record without accelerometers): level, not NaN, so panels, averages
    // and written sentences stay numbers.
    const double theta = norm > 0.0 ? std::asin(std::clamp(ay / norm, -1.0, 1.0)) : 0.0;

    double gamma = 0.0;
    if (std::fabs(ax) < 0.001 && std::fabs(az) < 0.001) {
        gamma = 0.0;
    } else if (std::fabs(ax) <= std::fabs(az)) {
        gamma = -std::atan(ax / az);
        if (az < 0.0)
            gamma = ax < 0.0 ? Pi - std::atan(ax / az) : -std::atan(ax / az) - Pi;
    } else {
        gamma = std::atan(az / ax) + Pi / 2.0;
        if (ax >= 0.0)
            gamma -= Pi;
    }

    double psi = 0.0;
    if (hasMagnetometers) {
        const double mx = mag[0], my = mag[1], mz = mag[2];
        // Rotates the field by roll and pitch into the horizontal plane, so that tilt does not
        // shift the heading. A level field along +y gives 0 degrees, along +x 270.
        const double x = mx * std::cos(gamma) + mz * std::sin(gamma);
        const double y = mx * std::sin(theta) * std::sin(gamma) + my * std::cos(theta)
                         - mz * std::sin(theta) * std::cos(gamma);
        double psiM;
        if (std::fabs(y) > std::fabs(x)) {
            psiM = -std::atan(x / y);
            if (y >= 0.0 && x > 0.0)
                psiM = TwoPi - std::atan(x / y);
            if (y < 0.0)
                psiM += Pi;
        } else {
            psiM = std::atan(y / x) + Pi / 2.0;
            if (x >= 0.0)
                psiM += Pi;
        }
        psi = wrapTo2Pi(psiM + declinationDeg / 180.0 * Pi);
    }

    return {psi * 180.0 / Pi, theta * 180.0 / Pi, gamma * 180.0 / Pi};
}
