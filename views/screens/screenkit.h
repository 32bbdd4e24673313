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

#include <cstdio>
#include <functional>

namespace screens {

using Sample = std::function<P_Data(int index)>;
using ImageEdit = std::function<void(TPrmData&)>;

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
