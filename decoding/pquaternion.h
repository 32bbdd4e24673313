#pragma once

// Orientation quaternion to heading, pitch and roll. Near the singular attitudes the heading
// or the roll is undefined; the converter then keeps the last good value, which is why it is a
// small stateful value type owned by the data model.

class PQuaternion
{
public:
    PQuaternion() = default;

    // Clears the five angles; the quaternion is left as it is.
    void reset();
    // Reads q0..q3 (in the order received) and writes heading, pitch, roll (radians) and the
    // previous heading and roll.
    void toEulerAngles();

    double q0 = 0.0;
    double q1 = 0.0;
    double q2 = 0.0;
    double q3 = 0.0;
    double heading = 0.0;           // [0, 2*pi)
    double pitch = 0.0;             // [-pi/2, pi/2]
    double roll = 0.0;              // [-pi, pi)
    double previousHeading = 0.0;
    double previousRoll = 0.0;
};

// Heading, pitch and roll (degrees) from an acceleration and a magnetic-field vector. Without
// magnetometers the heading is 0; otherwise the magnetic heading plus the declination (degrees),
// wrapped into [0, 360). A zero acceleration vector gives a NaN pitch and a heading of 0.
struct PAccMagAngles
{
    double heading;
    double pitch;
    double roll;
};
PAccMagAngles accMagAngles(const double acc[3], const double mag[3], bool hasMagnetometers,
                           double declinationDeg);
