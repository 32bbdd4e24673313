#pragma once
// What the screenshot programs share. Made-up recorded sessions, written as a recording leaves them: the
// ".prm" parameter image beside a ".bin" (an initial-alignment record, then the records of one
// output data format, each made by that format's session-record encoder) or a ".dat" (ADC
// records made by the ADC run's encoder). The records come from a sample function, so that each
// picture can show the movement it needs.

#include "app/kalveroapp.h"
#include "app/mainstyle.h"
#include "app/pdialoghost.h"
#include "app/programfolder.h"
#include "decoding/pdatarecord.h"
#include "kernel/pemulator.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <QByteArray>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <functional>

namespace screens {

using Sample = std::function<P_Data(int index)>;
using ImageEdit = std::function<void(TPrmData&)>;

// ---- A calibrated device, so that the pictures show real values rather than zeros.
// Full scales of the raw sensor words (16 bits): 300 deg/s, 10 g, 100000 nT; the thermo sensors
// give 0.01 deg C per code (the low three bits of their word name the sensor).
inline constexpr double RawGyroFullScale = 300.0;
inline constexpr double RawAccFullScale = 10.0;
inline constexpr double RawMagFullScale = 100000.0;
inline constexpr double ThermoDegreesPerCode = 0.01;

// Sensor scales of the default sensor set, identity axis matrices with the full scales above
// on their diagonals, and the thermo-sensor scales: what a calibrated device carries in its
// parameter memory. `set` derives its matrices from them, as after a read from the device.
inline void calibrateSensors(PParam& set)
{
    TVEMParamPayload p = set.image.Params;
    constexpr double pi = 3.14159265358979323846;
    constexpr double g = 9.8106;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            p.R_cp[i][j] = p.K_cp[i][j] = p.M_cp[i][j] = i == j ? 1.0f : 0.0f;
        }
        p.R_cm0[i] = float(RawGyroFullScale / 32767.0 * pi / 180.0); // rad/s per code
        p.K_cm0[i] = float(RawAccFullScale / 32767.0 * g);           // m/s2 per code
        p.M_cm0[i] = float(RawMagFullScale / 32767.0);               // nT per code
    }
    p.SFG = p.SFA = p.SFM = float(ThermoDegreesPerCode);
    p.BiasG = p.BiasA = p.BiasM = 0.0f;
    set.setParams(p);
    set.setSensorScales();
}

inline qint32 rawGyro(double degreesPerSecond) { return qint32(std::lround(degreesPerSecond / RawGyroFullScale * 32767.0)); }
inline qint32 rawAcc(double gs) { return qint32(std::lround(gs / RawAccFullScale * 32767.0)); }
inline qint32 rawMag(double nanotesla) { return qint32(std::lround(nanotesla / RawMagFullScale * 32767.0)); }

// The multiplexed thermo word of record `index`: sensor index % 7 (gyros X, Y, Z, accelerometers
// X, Y, Z, magnetometers) at the temperature `celsius(sensor)`.
inline qint32 thermoWord(int index, const std::function<double(int sensor)>& celsius)
{
    const int sensor = index % 7;
    const int code = int(std::lround(celsius(sensor) / ThermoDegreesPerCode));
    return qint32(qint16(quint16((quint16(code) & 0xFFF8) | quint16(sensor))));
}

// The supply word of record `index`: the input voltage (0.01 V) and the stabilised voltage
// (0.001 V) in turn, as the device multiplexes them.
inline quint16 supplyWord(int index, double vinp, double vstab)
{
    return index % 2 == 0 ? quint16(std::lround(vinp * 100.0) & 0x3FFF)
                          : quint16(0x4000 | (std::lround(vstab * 1000.0) & 0x3FFF));
}

// `base` + ".prm" and `base` + ".bin" (format != AdcFormat) or ".dat" (format == AdcFormat), with
// `records` records at `rateHz` records per second.
inline constexpr int AdcFormat = -1;

inline bool writeSession(const QString& base, int format, int records, int rateHz, const Sample& sample,
                         const ImageEdit& edit = {})
{
    const bool adc = format == AdcFormat;
    const PRecordEncoder encoder = adc ? adcDataRun().encoder : outputFormat(quint8(format)).encoder;
    if (!encoder)
        return false;
    PParam set;
    calibrateSensors(set);
    set.image.Params.Period = quint16(rateHz);
    set.image.Params.DeviceType = 1;
    set.image.OutputDataFormat = adc ? 0 : quint8(format);
    set.image.ProgramType = 117;
    if (edit)
        edit(set.image);
    if (!set.savePrm(base + QStringLiteral(".prm")))
        return false;
    PKernel encoderKernel;
    encoderKernel.deviceParam()->image = set.image;
    QFile f(base + (adc ? QStringLiteral(".dat") : QStringLiteral(".bin")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The initial-alignment record of a ".bin": all zero, as a device that reports no means.
    if (!adc && f.write(QByteArray(50, '\0')) != 50)
        return false;
    QByteArray chunk;
    QByteArray record(encoder.size, '\0');
    for (int i = 0; i < records; ++i) {
        encoder.fn(*encoderKernel.data(), sample(i), record.data());
        chunk += record;
        if (chunk.size() >= (1 << 20) || i + 1 == records) {
            if (f.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return true;
}

// The style and style sheet the program starts with (the sheet shipped beside the executable).
inline void useProgramLook(QApplication& app)
{
    app.setStyle(new MainStyle);
    app.setStyleSheet(loadStyleSheet(QCoreApplication::applicationDirPath()));
}

// Makes `folder` the program folder, with the base and device models the build puts beside the
// program in its "configs/" (the 3-D view draws them).
inline void useProgramFolder(const QString& folder)
{
    overrideProgramFolder(folder);
    QDir(folder).mkpath(QStringLiteral("configs"));
    for (const char* model : {"base.mgl", "model.mgl"}) {
        const QString name = QStringLiteral("/configs/") + QLatin1String(model);
        QFile::copy(QCoreApplication::applicationDirPath() + name, folder + name);
    }
}

// How long a picture waits for what it shows: the waits are on conditions, this is only their bound
// on a busy machine.
inline constexpr int WaitMs = 120000;

// Delivers what is pending (layouts, resizes, repaints) before a picture is taken.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Answers the main window's boxes and questions without a person: texts go to the error output,
// questions get their Escape button, file dialogs choose nothing.
class PrintingHost : public PDialogHost
{
public:
    explicit PrintingHost(PKernel* kernel) : m_kernel(kernel) {}
    PKernel* kernel() const override { return m_kernel; }
    void showInfo(bool success, const QString& text) override
    {
        if (!text.isEmpty())
            std::fprintf(stderr, "%s box: %s\n", success ? "information" : "error", qPrintable(text));
    }
    QMessageBox::StandardButton question(QMessageBox::Icon, const QString&, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        std::fprintf(stderr, "question: %s\n", qPrintable(text));
        return QMessageBox::Cancel;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override { return {}; }

private:
    PKernel* m_kernel;
};

} // namespace screens
