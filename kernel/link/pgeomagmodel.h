#pragma once

// World Magnetic Model 2015 (degree and order 12, linear secular variation from 2015.0) at one
// point and one date. Set the inputs, call calculate(), read the outputs.

class PGeoMagModel
{
public:
    PGeoMagModel() = default;
    // Geodetic latitude and longitude in degrees (north, east positive), altitude in metres above
    // the WGS-84 ellipsoid, calendar date.
    PGeoMagModel(double latitude, double longitude, double altitude, int year, int month, int day);

    void setLatitude(double latitude) { m_latitude = latitude; }
    void setLongitude(double longitude) { m_longitude = longitude; }
    void setAltitude(double altitude) { m_altitude = altitude; }
    void setYear(int year) { m_year = year; }
    void setMonth(int month) { m_month = month; }
    void setDay(int day) { m_day = day; }

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double altitude() const { return m_altitude; }
    int year() const { return m_year; }
    int month() const { return m_month; }
    int day() const { return m_day; }

    // Computes every output from the current inputs; until then the outputs keep their values.
    // The time is year + month / 12 + day / 365 - 2015.0 years (so 1 January 2015 is 0.0861).
    void calculate();

    double declination() const { return m_declination; }          // degrees, east positive
    double inclination() const { return m_inclination; }          // degrees, down positive
    double totalIntensity() const { return m_totalIntensity; }    // nT
    double horizontalIntensity() const { return m_horizontalIntensity; }
    double northComponent() const { return m_northComponent; }
    double eastComponent() const { return m_eastComponent; }
    double verticalComponent() const { return m_verticalComponent; } // down positive

    // Years since the model epoch for a date, as calculate() takes it.
    static double yearsSinceEpoch(int year, int month, int day);

private:
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    double m_altitude = 0.0;
    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
    double m_declination = 0.0;
    double m_inclination = 0.0;
    double m_totalIntensity = 0.0;
    double m_horizontalIntensity = 0.0;
    double m_northComponent = 0.0;
    double m_eastComponent = 0.0;
    double m_verticalComponent = 0.0;
};
