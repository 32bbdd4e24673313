// Saves PNGs of the numeric panels filled from session records of a few output data formats,
// for a person to look at (clipped texts, overlapping values, wrong colours). Not a test.
//
//   KalveroPanelScreens <output folder>
//
// Each format's records are encoded from one plausible sample by the format's session-record
// encoder, decoded back through its decoder slot as a replay does, averaged, and the panels are
// grabbed as the visualization tab shows them.

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"
#include "views/gnssextendeddata.h"
#include "views/runtalvodata.h"
#include "views/runtrevantdata.h"

#include <QApplication>
#include <QDir>
#include <QMutexLocker>
#include <QPixmap>
#include <QTextStream>

#include <cmath>

namespace {

P_Data sample(quint8 format, int index)
{
    P_Data s{};
    const double t = index * 0.01;
    s.heading = 123.456 + t;
    s.pitch = -2.314;
    s.roll = 1.072;
    s.quaternion[0] = 0.4712;
    s.quaternion[1] = -0.0123;
    s.quaternion[2] = 0.0201;
    s.quaternion[3] = 0.8816;
    const qint32 gyroRaw[3] = {120, -51, 310};
    const qint32 accRaw[3] = {1200, -3400, 29980};
    const qint32 magRaw[3] = {1823, -231, 4487};
    for (int i = 0; i < 3; ++i) {
        s.gyroRaw[i] = gyroRaw[i];
        s.accRaw[i] = accRaw[i];
        s.magRaw[i] = magRaw[i];
    }
    s.gyro[0] = 0.12;
    s.gyro[1] = -0.05;
    s.gyro[2] = 0.31;
    s.acc[0] = 0.012;
    s.acc[1] = -0.034;
    s.acc[2] = 0.998;
    s.mag[0] = 18234.4;
    s.mag[1] = -2311.7;
    s.mag[2] = 44872.2;
    s.usw = 0x8000;
    s.vinp = 12.06;
    s.vdd = 3.301;
    s.temperatures[3] = 24.6;
    s.latitude = 55.7512345;
    s.longitude = 37.6184321 + t * 1e-5;
    s.height = 152.37;
    s.vNorth = 1.23;
    s.vEast = -0.48;
    s.vUp = 0.02;
    s.gnssLatitude = 55.7512301;
    s.gnssLongitude = 37.6184377 + t * 1e-5;
    s.gnssHeight = 152.91;
    s.horSpeed = 1.31;
    s.trackGround = 338.5;
    s.verSpeed = 0.03;
    s.solnSVs = 12;
    s.gnssInfo1 = 0x35;
    s.gnssInfo2 = 0x00;
    s.gnssInfo2Copy = 0x00;
    // TSS1 gives heave in centimetres.
    s.heave = (format == 19 || format == 33) ? 15.3 + t : 0.153 + t;
    s.horAcc = 0.12;
    s.verAcc = -0.31;
    s.nmeaHeight = 0.153;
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
    return panel.grab().save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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

    PKernel kernel;
    PParam &work = *kernel.workingParam();
    PParam &dev = *kernel.deviceParam();
    work.setProgramType(117);
    auto &p = dev.image.Params;
    p.Period = 100;
    p.DeviceType = 1;
    p.Mdec = 11.37f;
    p.Output_Data_Variant = 1;
    dev.image.recordEnabled = 1;
    dev.image.recording = 1;

    RunTrevantData main(&kernel, nullptr);
    RunTalvoData strip(&kernel, nullptr);
    GNSSExtendedData line(&kernel, nullptr);

    int failures = 0;
    for (quint8 format : {quint8(0), quint8(12), quint8(21), quint8(33)}) {
        work.image.OutputDataFormat = format;
        dev.image.OutputDataFormat = format;
        if (!fill(kernel, format, 50)) {
            err << "format " << format << ": no session-record encoder and decoder\n";
            ++failures;
            continue;
        }
        const QString base = QStringLiteral("%1/numeric-panels-format-%2").arg(out).arg(format);
        const bool saved = save(main, QSize(380, 491), base + QStringLiteral("-main.png"))
                           && save(strip, QSize(980, 88), base + QStringLiteral("-talvo.png"))
                           && save(line, QSize(586, 27), base + QStringLiteral("-gnss.png"));
        if (!saved) {
            err << "cannot write " << base << "-*.png\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
