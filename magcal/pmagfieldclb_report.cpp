// The report of an accepted calibration, its parameter fields and the load into the device.

#include "magcal/pmagfieldclb.h"

#include "decoding/pdata.h"
#include "kernel/link/headingtext.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QDir>
#include <QFile>
#include <QTime>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Fixed-point with p decimals as the C library renders it (ties of the binary value to even),
// right-aligned in w characters (w 0: no fill; negative: left-aligned).
QString f(double v, int w, int p)
{
    char buffer[400];
    // snprintf returns the length the full text needs, or a negative number on an error, so the
    // clamp on the next line keeps the length inside the buffer: an error gives an empty string,
    // an overlong text is cut at 399 characters. The largest double has 309 digits before the
    // point, so with a sign, the point and 15 decimals it takes 326 and still fits.
    const int n = std::snprintf(buffer, sizeof buffer, "%*.*f", w, p, v);
    return QString::fromLatin1(buffer, qBound(0, n, int(sizeof buffer) - 1));
}

// A heading as f() writes a number, rounded first and then brought into [0, 360).
QString fh(double v, int w, int p)
{
    // NaN and infinity have no place on the circle, so they are printed as plain numbers.
    if (!std::isfinite(v))
        return f(v, w, p);
    // The order matters near north: 359.996 with two decimals rounds to 360.00 and is then written
    // 0.00, where wrapping first would leave 360.00 in the report.
    return headingText(v, p).rightJustified(w, QLatin1Char(' '));
}

// The report's columns come from separate lists that may differ in length; an entry past the end
// of one reads as 0.0, so a row is still written whole. Only the upper end is tested: i must not
// be negative.
double at(const QList<double>& l, qsizetype i)
{
    return i < l.size() ? l[i] : 0.0;
}

// The packed record's float fields, written through their byte offsets.
void storeMatrix(TVEMParamPayload& p, std::size_t offset, const PMatrix& m)
{
    // Narrowed to float and laid out row by row: element (1, 2) goes to index 5.
    float values[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            values[3 * i + j] = float(m(i, j));
    // Copied as bytes because a field of a packed record may not be aligned for a float, and
    // access through a float pointer would then be undefined. The offset must be that of a field
    // of nine floats, as nothing here checks it.
    std::memcpy(reinterpret_cast<char*>(&p) + offset, values, sizeof values);
}

// Takes the first column of v, rows 0 to 2, and writes twelve bytes at the offset.
void storeVector(TVEMParamPayload& p, std::size_t offset, const PMatrix& v)
{
    float values[3];
    for (int i = 0; i < 3; ++i)
        values[i] = float(v(i, 0));
    std::memcpy(reinterpret_cast<char*>(&p) + offset, values, sizeof values);
}

} // namespace

// Ends the base name that save() gives both of its files; a type not listed adds nothing, and the
// name then ends with the time.
QString PMagFieldClb::reportSuffix(int type)
{
    switch (type) {
    case MagFieldClb2D: return QStringLiteral("_2D");
    case MagFieldClb2D2T: return QStringLiteral("_2D_2T");
    case MagFieldClb3D: return QStringLiteral("_3D");
    case MagFieldClbZone3D: return QStringLiteral("_Zone_3D");
    case MagFieldClbVG3D: return QStringLiteral("_VG3D");
    default: return QString();
    }
}

// An empty title makes reportLines() leave out both the title and the blank line after it.
QString PMagFieldClb::reportTitle(int type)
{
    switch (type) {
    case MagFieldClb2D: return QStringLiteral("    2D CALIBRATION BY ELLIPS");
    case MagFieldClb2D2T: return QStringLiteral("    2D-2T CALIBRATION BY ELLIPS");
    case MagFieldClb3D: return QStringLiteral("    3D CALIBRATION BY ELLIPSOID");
    case MagFieldClbZone3D: return QStringLiteral("    Zone-3D CALIBRATION BY ELLIPSOID");
    case MagFieldClbVG3D: return QStringLiteral("    VG3D CALIBRATION BY ELLIPSOID");
    default: return QString();
    }
}

QString PMagFieldClb::optionalCountText(quint8 value)
{
    return value == 0 ? QStringLiteral("n/a") : QString::number(value);
}

// Only an exact zero or a null pointer counts as no value: 0.04 is written as 0.0, not as n/a.
QString PMagFieldClb::optionalValueText(const double* value)
{
    return (!value || *value == 0.0) ? QStringLiteral("n/a") : f(*value, 0, 1);
}

// Builds the text from the members and the device's parameter record without changing either.
// Entries carry no line ends, which save() adds, and an empty entry becomes the blank line between
// sections.
QStringList PMagFieldClb::reportLines() const
{
    const TVEMParamPayload& p = deviceSet()->image.Params;
    const int type = calibrationType;
    const bool zone = type == MagFieldClbZone3D;
    const bool vg3d = type == MagFieldClbVG3D;
    const bool planar = type == MagFieldClb2D || type == MagFieldClb2D2T;
    QStringList out;

    // 1.
    const QString title = reportTitle(type);
    if (!title.isEmpty())
        out << title << QString();
    // 2-4.
    out << QStringLiteral("Calibration Parameters:") << QStringLiteral("Tm_c");
    // Printed from the double members, so the report shows more digits than the floats save() puts
    // into the record.
    for (int r = 0; r < 3; ++r)
        out << QStringLiteral("    %1 %2 %3").arg(f(Tm_c(r, 0), 20, 15), f(Tm_c(r, 1), 20, 15), f(Tm_c(r, 2), 20, 15));
    out << QStringLiteral("Hm0")
        << QStringLiteral("    %1 %2 %3").arg(f(Hm0(0, 0), 20, 15), f(Hm0(1, 0), 20, 15), f(Hm0(2, 0), 20, 15))
        << QString();
    // 5.
    out << QStringLiteral("Current magnetic field:")
        << QStringLiteral("    T = %1, H = %2, Z = %3").arg(f(fieldT, 0, 4), f(fieldH, 0, 4), f(fieldZ, 0, 4));
    if (vg3d) {
        out << QStringLiteral("    X = %1, Y = %2, Z = %3")
                   .arg(f(geoMagModel.northComponent(), 0, 4), f(geoMagModel.eastComponent(), 0, 4),
                        f(geoMagModel.verticalComponent(), 0, 4));
    }
    out << QString();
    // 6.
    out << QStringLiteral("Ref. Azimuth:");
    if (zone) {
        QString line = QStringLiteral("   ");
        for (double a : positionReferenceAzimuths)
            line += QStringLiteral(" %1").arg(fh(a, 0, 2));
        out << line;
    } else {
        out << QStringLiteral("    NaN");
    }
    out << QString();
    // 7.
    out << QStringLiteral("Magnetic declination:") << QStringLiteral("    %1").arg(f(p.Mdec, 0, 2)) << QString();
    // 8.
    out << QStringLiteral("Positions:");
    // The sample counts decide how many positions are listed; a position without a status word is
    // shown with USW 0.
    for (qsizetype i = 0; i < positionSampleCounts.size(); ++i) {
        const quint16 usw = i < positionStatusWords.size() ? positionStatusWords[i] : 0;
        QString mag0;
        if (!zone) {
            mag0 = QStringLiteral(" Mag0 = %1 %2 %3, Tilt0 = %4 %5,")
                       .arg(f(at(positionMag0X, i), 10, 6), f(at(positionMag0Y, i), 10, 6),
                            f(at(positionMag0Z, i), 10, 6), f(at(positionAlignmentRoll, i), 7, 4),
                            f(at(positionAlignmentPitch, i), 7, 4));
        }
        // The status word is padded to all its 16 bits, so that a bit keeps its column from line
        // to line: 5 is written 0000000000000101.
        out << QStringLiteral("    #%1: %2 points,%3 USW = %4")
                   .arg(i + 1)
                   .arg(positionSampleCounts[i])
                   .arg(mag0, QString::number(usw, 2).rightJustified(16, QLatin1Char('0')));
    }
    out << QString();
    // 9.
    out << QStringLiteral("Alignment angles:")
        << QStringLiteral("    %1 %2 %3").arg(f(p.AlAngles[0], 0, 2), f(p.AlAngles[1], 0, 2), f(p.AlAngles[2], 0, 2))
        << QString();
    // 10.
    if (zone) {
        out << QStringLiteral("Zone settings (Az_Zone_min, P_Zone_min, Zone_ctr_lim):")
            << QStringLiteral("    %1 %2 %3")
                   .arg(optionalCountText(p.Az_Zone_min), optionalCountText(p.P_Zone_min),
                        optionalCountText(p.Zone_ctr_lim))
            << QString();
    } else {
        // T_H is held in tenths, so a stored 15 is printed as 1.5.
        out << QStringLiteral("Cut threshold:") << QStringLiteral("    %1").arg(quint32(cutThreshold)) << QString()
            << QStringLiteral("Inclination threshold:") << QStringLiteral("    %1").arg(f(inclinationThreshold, 0, 1))
            << QString() << QStringLiteral("H_filter parameters:")
            << QStringLiteral("    %1 = %2").arg(QStringLiteral("T_H"), f(p.T_H * 0.1, 0, 1));
        if (type == MagFieldClb3D || vg3d)
            out << QStringLiteral("    %1 = %2").arg(QStringLiteral("PR_threshold_LC"), optionalCountText(p.PR_treshold_LC));
        if (vg3d)
            out << QStringLiteral("    %1 = %2").arg(QStringLiteral("HK"), f(samplePeriod, 0, 4));
        out << QString();
    }
    // 11.
    out << QStringLiteral("Calibration accuracy:");
    QString accuracy = QStringLiteral("    ");
    // The order of the branches decides what is shown: a planar type lists one figure per run, any
    // other type with a known accuracy shows that figure, and only without one does Zone 3D get
    // its fixed sentence and the rest a grade.
    if (planar) {
        for (double a : runHeadingAccuracies)
            accuracy += QStringLiteral("+/- %1  ").arg(f(a, 0, 2));
    } else if (accuracyKnown) {
        accuracy += QStringLiteral("+/- %1  ").arg(f(angularAccuracy, 0, 1));
    } else if (zone) {
        accuracy += tr("Successful calibration");
    } else {
        // The grades are bands of one, two and three times the threshold, upper ends included:
        // with a threshold of 2, an error of 2 is excellent, 3.5 good, 6 acceptable and 6.1
        // unsuccessful. A NaN error fails each comparison and ends as unsuccessful.
        const double T = p.ClbSuccessThreshold;
        const double e = calibrationError;
        if (e <= T)
            accuracy += tr("Excellent calibration");
        else if (e <= 2 * T)
            accuracy += tr("Good calibration");
        else if (e <= 3 * T)
            accuracy += tr("Acceptable calibration");
        else
            accuracy += tr("Unsuccessful calibration");
    }
    out << accuracy << QString();
    // 12.
    if (zone) {
        // The azimuth bounds are tested for zero before formatting, since a real bound can also
        // print as 0.0: 359.97 rounds to 360.0 and wraps.
        out << QStringLiteral("Detected calibration zone (Azimuth, Pitch):")
            << QStringLiteral("    %1 %2 %3 %4")
                   .arg(zoneAzimuthFrom == 0.0 ? optionalValueText(nullptr) : fh(zoneAzimuthFrom, 0, 1),
                        zoneAzimuthTo == 0.0 ? optionalValueText(nullptr) : fh(zoneAzimuthTo, 0, 1),
                        optionalValueText(&zonePitchFrom), optionalValueText(&zonePitchTo))
            << QString();
    }
    // 13.
    out << QStringLiteral("Sensor Output:");
    if (zone) {
        // One row per position: the first two series with two decimals, then six with six
        // decimals.
        for (qsizetype i = 0; i < positionMeans[0].size(); ++i) {
            QString line = f(at(positionMeans[0], i), 10, 2) + f(at(positionMeans[1], i), 10, 2);
            for (int k = 2; k < 8; ++k)
                line += f(at(positionMeans[k], i), 15, 6);
            out << line;
        }
    } else {
        const QList<double>& pitch = allPositionsSeries[0];
        // The first series sets the number of rows; VG3D alone puts the heading in front of it.
        for (qsizetype i = 0; i < pitch.size(); ++i) {
            QString line;
            if (vg3d)
                line += fh(at(allPositionsHeading, i), 10, 2);
            line += f(pitch[i], 10, 2) + f(at(allPositionsSeries[1], i), 10, 2);
            for (int k = 2; k < 8; ++k)
                line += f(at(allPositionsSeries[k], i), 15, 6);
            out << line;
        }
    }
    return out;
}

// The order of the steps counts: the fields are stored before the .prm image is written and before
// the load, so both carry the new calibration. A file that can't be written doesn't stop the load;
// its message is kept and reported at the end.
void PMagFieldClb::save()
{
    PParam* set = deviceSet();
    TVEMParamPayload& p = set->image.Params;
    const int type = calibrationType;
    // With recording off neither file is written, but the fields are still stored and loaded.
    const bool record = set->image.recordEnabled != 0;
    QString base;
    QStringList notWritten;

    // 1. The report.
    if (record) {
        const QString folder = dataFolder();
        QDir().mkpath(folder);
        // The name is built once and used for both files, so the report and its parameter image
        // share one time stamp.
        base = folder + identifier() + QStringLiteral("_MagField_")
               + QTime::currentTime().toString(QStringLiteral("hhmmss")) + reportSuffix(type);
        QByteArray text;
        for (const QString& line : reportLines())
            text += line.toUtf8() + '\n';
        FileWriteFailure failure;
        if (!writeFileWhole(base + QStringLiteral(".amd"), text, &failure))
            notWritten.append(failure.text());
    }

    // 2. The parameter fields.
    storeMatrix(p, offsetof(TVEMParamPayload, Tm_c), Tm_c);
    storeVector(p, offsetof(TVEMParamPayload, Hm0), Hm0);
    // Besides the common fields, the result goes into the copy kept for its kind, and the other
    // kind's copy stays as it was.
    if (type == MagFieldClbZone3D) {
        storeMatrix(p, offsetof(TVEMParamPayload, Tm_c_Z), Tm_c);
        storeVector(p, offsetof(TVEMParamPayload, Hm0_Z), Hm0);
        p.InitClbType = 3;
    } else {
        storeMatrix(p, offsetof(TVEMParamPayload, Tm_c_2D2T), Tm_c);
        storeVector(p, offsetof(TVEMParamPayload, Hm0_2D2T), Hm0);
        p.InitClbType = 2;
    }
    // Type 16 gives 0x80 and type 17 gives 0x81; the byte holds the result without wrapping for
    // types 16 to 143.
    p.CalibrType = quint8(0x80 + type - 16);
    if (type == MagFieldClb2D2T || type == MagFieldClbZone3D)
        p.ClbCount = quint8(qMin<qsizetype>(positionSampleCounts.size(), 255));
    else
        p.ClbCount = 1;
    // The two ellipsoid types without zones store the accuracy code, the others the grade.
    p.ClbSuccess = (type == MagFieldClb3D || type == MagFieldClbVG3D) ? accuracyCode : grade;

    // 3. The parameter image beside the report.
    if (record) {
        FileWriteFailure failure;
        if (!set->savePrm(base + QStringLiteral(".prm"), &failure))
            notWritten.append(failure.text());
    }

    // 4. The load into the device.
    dropConnections();
    // Connected before the load is started, so that a completion signalled early is not missed.
    // The old connections go first because Qt calls a slot once for each connection, and a second
    // save would otherwise have it run twice.
    m_connections << connect(m_kernel, &PKernel::completeParamLoad, this, &PMagFieldClb::completeParamLoad);
    m_kernel->openPort();
    m_kernel->paramLoad(p);
    // Sent after the load has been requested, with one line for each file that failed.
    if (!notWritten.isEmpty())
        emit reportNotWritten(notWritten.join(QLatin1Char('\n')));
}
