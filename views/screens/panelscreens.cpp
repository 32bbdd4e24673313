// Saves PNGs of the numeric panels filled from session records of a few output data formats,
// for a person to look at (clipped texts, overlapping values, wrong colours). Not a test.
//
//   KalveroPanelScreens <output folder>
//
// Each format's records are encoded from one plausible sample by the format's session-record
// encoder, decoded back through its decoder slot as a replay does, averaged, and the panels are
// grabbed as the visualization tab shows them.

#include "app/mainwindow.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"
#include "views/gnssextendeddata.h"
#include "views/runtalvodata.h"
#include "views/runtrevantdata.h"
#include "views/screens/screenkit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QMutexLocker>
#include <QPixmap>
#include <QTextStream>

#include <cmath>

namespace {

// The widest values a device really gives: three-digit heading, a roll near -180, negative
// three-digit rates, magnetic components near the field's strength, sub-zero temperatures.
P_Data sample(quint8 format, int index)
{
    P_Data s{};
    const double t = index * 0.01;
    s.heading = 123.456 + t;
    s.pitch = -45.314;
    s.roll = -179.992;
    s.quaternion[0] = -0.4712;
    s.quaternion[1] = -0.0123;
    s.quaternion[2] = 0.0201;
    s.quaternion[3] = -0.8816;
    const double gyro[3] = {-123.42, 45.61, -2.37};
    const double acc[3] = {-1.2345, 0.5121, -0.9873};
    const double mag[3] = {-48123.6, 18234.4, -44872.2};
    for (int i = 0; i < 3; ++i) {
        s.gyroRaw[i] = screens::rawGyro(gyro[i]);
        s.accRaw[i] = screens::rawAcc(acc[i]);
        s.magRaw[i] = screens::rawMag(mag[i]);
        s.gyro[i] = gyro[i];
        s.acc[i] = acc[i];
        s.mag[i] = mag[i];
    }
    s.usw = 0x8000;
    s.vinp = 24.35;
    s.vdd = 3.301;
    s.supplyWord = screens::supplyWord(index, s.vinp, s.vdd);
    // Gyros, accelerometers and magnetometers at their temperatures, below zero for some.
    static constexpr double celsius[7] = {-12.3, 38.4, -5.6, -12.7, 41.2, 7.9, -18.5};
    s.lastSubFrameWord = screens::thermoWord(index, [](int sensor) { return celsius[sensor]; });
    s.temperatures[3] = -12.7;
    s.latitude = -55.7512345;
    s.longitude = -137.6184321 + t * 1e-5;
    s.height = -1152.37;
    s.insOffset[0] = -12345.67;
    s.insOffset[1] = 23456.78;
    s.insOffset[2] = -1152.37;
    s.vNorth = -123.45;
    s.vEast = -48.12;
    s.vUp = -10.02;
    s.gnssLatitude = -55.7512301;
    s.gnssLongitude = -137.6184377 + t * 1e-5;
    s.gnssHeight = -1152.91;
    s.gnssOffset[0] = -12345.12;
    s.gnssOffset[1] = 23456.34;
    s.gnssOffset[2] = -1152.91;
    s.gnssVNorth = -123.41;
    s.gnssVEast = -48.07;
    s.gnssVUp = -10.01;
    s.horSpeed = 131.2;
    s.trackGround = 338.5;
    s.verSpeed = -10.03;
    s.solnSVs = 12;
    s.gnssInfo1 = 0x35;
    s.gnssInfo2 = 0x00;
    s.gnssInfo2Copy = 0x00;
    s.gnssHeading = 359.99;
    s.anglesPosType = 33;
    // TSS1 gives heave in centimetres.
    s.heave = (format == 19 || format == 33) ? -999.0 : -12.153 + t;
    s.surge = -3.217;
    s.sway = 2.481;
    s.vHeave = -12.34;
    s.vSurge = -3.21;
    s.vSway = 2.48;
    s.horAcc = -12.12;
    s.verAcc = -9.81;
    s.nmeaHeight = -12.153;
    s.pressure = 101325.0;
    s.baroHeight = -123.4;
    s.baroTemperature = -12.3;
    return s;
}

bool fill(PKernel &kernel, quint8 format, int records)
{
    const POutputFormat &row = outputFormat(format);
    if (!row.encoder || !row.decoder || row.encoder.size != row.decoder.payloadSize)
        return false;
    PData &data = *kernel.data();
    QMutexLocker lock(data.mutex());
    data.reset();
    for (int i = 0; i < records; ++i) {
        QByteArray record(row.encoder.size, '\0');
        row.encoder.fn(data, sample(format, i), record.data());
        row.decoder.fn(data, record.constData());
        data.updateAverages();
    }
    data.current.running = 1;
    data.current.begsetReceived = 1;
    return true;
}

bool save(QWidget &panel, QSize size, const QString &path)
{
    panel.resize(size);
    return !size.isEmpty() && panel.grab().save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    screens::useProgramLook(app);
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: KalveroPanelScreens <output folder>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        err << "cannot create " << out << "\n";
        return 1;
    }

    // The panels' sizes on the visualization page of a window at the program's default size.
    QSize mainAt900, stripAt900, lineAt900;
    {
        QTemporaryDir folder;
        if (!folder.isValid()) {
            err << "cannot create a program folder\n";
            return 1;
        }
        screens::useProgramFolder(folder.path());
        MainWindow window(117);
        window.resize(900, 550);
        window.show();
        window.tabs()->showRunTrevantTab();
        screens::settle();
        QWidget *page = window.tabs()->pageOfKind(Tabs::RunTrevant);
        auto *m = page ? page->findChild<RunTrevantData *>() : nullptr;
        auto *t = page ? page->findChild<RunTalvoData *>() : nullptr;
        auto *g = page ? page->findChild<GNSSExtendedData *>() : nullptr;
        if (!m || !t || !g) {
            err << "the visualization page has no numeric panels\n";
            return 1;
        }
        mainAt900 = m->size();
        stripAt900 = t->size();
        lineAt900 = g->size();
    }

    PKernel kernel;
    PParam &work = *kernel.workingParam();
    PParam &dev = *kernel.deviceParam();
    work.setProgramType(117);
    screens::calibrateSensors(dev);
    auto &p = dev.image.Params;
    p.Period = 100;
    p.DeviceType = 1;
    p.Mdec = -11.37f;
    p.Output_Data_Variant = 1;
    p.Hs_wave = 0;
    dev.image.recordEnabled = 1;
    dev.image.recording = 1;

    RunTrevantData main(&kernel, nullptr);
    RunTalvoData strip(&kernel, nullptr);
    GNSSExtendedData line(&kernel, nullptr);

    // Every layout of the two panels: the main panel's sections (full sensors, quaternion,
    // sentence, calibrated with GNSS angle, narrow with quaternion, TSS1, IMU) and the strip's
    // groups (navigation, minimal, NMEA, motion, single value, TSS1, barometric).
    const quint8 formats[] = {0, 2, 12, 13, 14, 15, 16, 17, 18, 19, 21, 24, 25, 26, 27, 28, 29, 30, 33, 34, 38};
    int failures = 0;
    for (quint8 format : formats) {
        work.image.OutputDataFormat = format;
        dev.image.OutputDataFormat = format;
        if (!fill(kernel, format, 50)) {
            err << "format " << format << ": no session-record encoder and decoder\n";
            ++failures;
            continue;
        }
        const QString base = QStringLiteral("%1/numeric-panels-format-%2").arg(out).arg(format);
        const struct
        {
            QWidget *panel;
            QSize size;
            QString suffix;
        } shots[] = {
            {&main, QSize(380, 491), QStringLiteral("-main.png")},
            {&main, mainAt900, QStringLiteral("-main-900x550.png")},
            {&strip, QSize(980, 88), QStringLiteral("-talvo.png")},
            {&strip, stripAt900, QStringLiteral("-talvo-900x550.png")},
            {&line, QSize(586, 27), QStringLiteral("-gnss.png")},
        };
        for (const auto &shot : shots) {
            const QString path = base + shot.suffix;
            QFile::remove(path);
            if (save(*shot.panel, shot.size, path)) {
                QTextStream(stdout) << "saved " << path << Qt::endl;
            } else {
                err << "cannot write " << path << "\n";
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
