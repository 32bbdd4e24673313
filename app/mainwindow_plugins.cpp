// The plug-in commands of the main window: the libraries of the program folder's "plugins/"
// folder, called through their exported C functions.

#include "app/mainwindow.h"
#include "app/programfolder.h"

#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "plugins/pluginapi.h"

#include <QByteArray>
#include <QLibrary>

#include <cstring>

namespace {

template<typename F>
F as(void (*f)())
{
    return reinterpret_cast<F>(f);
}

// Program types whose field calibration runs as the full program's (222).
int embeddedProgramType(int type)
{
    switch (type) {
    case 60:
    case 96:
    case 215:
    case 226:
        return 222;
    default:
        return type;
    }
}

} // namespace

void MainWindow::runPlugin(const QString& library, const QList<PluginCall>& calls)
{
    enableActions(false);
    // Never unloaded: the library stays loaded until the program ends, and the next command
    // finds it loaded.
    QLibrary lib(pluginFilePath(library));
    for (const PluginCall& call : calls) {
        if (auto f = lib.resolve(call.name))
            call.invoke(f);
    }
    enableActions(true);
}

QList<MainWindow::PluginCall> MainWindow::serialNameAndRateCalls() const
{
    const TPrmData& image = m_kernel->workingParam()->image;
    // The port name is read within its 20 bytes, whether or not a zero ends it.
    const QByteArray name(image.portName, int(qstrnlen(image.portName, sizeof(image.portName))));
    const int rate = PParam::baudRateFromCode(image.baudCode);
    return {
        {"SetSerialName", [name](void (*f)()) { as<PluginSetNameFn>(f)(name.constData()); }},
        {"SetSerialBaudRate", [rate](void (*f)()) { as<PluginSetIntFn>(f)(rate); }},
    };
}

void MainWindow::on_actionPluginsLumetra_triggered()
{
    runPlugin(QStringLiteral("Lumetra"), {{"Exec", [](void (*f)()) { as<PluginExecFn>(f)(); }}});
}

void MainWindow::on_actionPluginsEmbedded_triggered()
{
    const TPrmData& image = m_kernel->workingParam()->image;
    const int type = embeddedProgramType(image.ProgramType);
    const float latitude = image.Params.Latitude;
    const float longitude = image.Params.Longitude;
    const float altitude = image.Params.Altitude;
    const float mdecDate = image.Params.Mdec_date;
    QList<PluginCall> calls = {{"SetProgramType", [type](void (*f)()) { as<PluginSetIntFn>(f)(type); }}};
    calls += serialNameAndRateCalls();
    calls += {
        {"SetAccumulationTime", [](void (*f)()) { as<PluginSetTimeFn>(f)(10); }},
        {"SetLatitude", [latitude](void (*f)()) { as<PluginSetFloatFn>(f)(latitude); }},
        {"SetLongitude", [longitude](void (*f)()) { as<PluginSetFloatFn>(f)(longitude); }},
        {"SetAltitude", [altitude](void (*f)()) { as<PluginSetFloatFn>(f)(altitude); }},
        {"SetMdecDate", [mdecDate](void (*f)()) { as<PluginSetFloatFn>(f)(mdecDate); }},
        {"Exec", [](void (*f)()) { as<PluginExecFn>(f)(); }},
    };
    // A read of the raw data given up in the window leaves the device sending the rest of it,
    // answering nothing else meanwhile: the kernel is told, so that what fails meanwhile says so.
    const QByteArray port(image.portName, int(qstrnlen(image.portName, sizeof(image.portName))));
    const int rate = PParam::baudRateFromCode(image.baudCode);
    calls += {{"OutputLeft", [this, port, rate](void (*f)()) {
                   long long bytesLeft = 0;
                   long long withinMs = 0;
                   if (as<PluginOutputLeftFn>(f)(port.constData(), rate, &bytesLeft, &withinMs))
                       m_kernel->noteOutputLeft(QString::fromLatin1(port), rate, bytesLeft, withinMs);
                   else
                       m_kernel->noteOutputLeft({}, 0, 0, 0);
               }}};
    runPlugin(QStringLiteral("Embedded"), calls);
}

void MainWindow::on_actionPluginsCalibrationOnOpticalDividingHead_triggered()
{
    runPlugin(QStringLiteral("Calibration"), {{"ExecOptDivHead", [](void (*f)()) { as<PluginExecFn>(f)(); }}});
}

void MainWindow::on_actionPluginsCalibrationOnRotateTable_triggered()
{
    runPlugin(QStringLiteral("Calibration"), {{"ExecRotTable", [](void (*f)()) { as<PluginExecFn>(f)(); }}});
}

void MainWindow::on_actionPluginsCalibrationOnTestingArea_triggered()
{
    runPlugin(QStringLiteral("Calibration"), {{"ExecTestArea", [](void (*f)()) { as<PluginExecFn>(f)(); }}});
}

void MainWindow::on_actionPluginsCalibrationInHelmholtsCoils_triggered()
{
    runPlugin(QStringLiteral("Calibration"),
              {{"ExecHelmholtsCoils", [](void (*f)()) { as<PluginExecFn>(f)(); }}});
}

void MainWindow::on_actionPluginsCalibrationAccField_triggered()
{
    runPlugin(QStringLiteral("Calibration"), {{"ExecAccField", [](void (*f)()) { as<PluginExecFn>(f)(); }}});
}

void MainWindow::on_actionPluginsAccuracyAngles_triggered()
{
    const int type = m_kernel->workingParam()->image.ProgramType;
    runPlugin(QStringLiteral("Accuracy"), {
                                              {"SetProgramType", [type](void (*f)()) { as<PluginSetIntFn>(f)(type); }},
                                              {"ExecAngles", [](void (*f)()) { as<PluginExecFn>(f)(); }},
                                          });
}

void MainWindow::on_actionPluginsAccuracyTimer_triggered()
{
    QList<PluginCall> calls = serialNameAndRateCalls();
    calls += {{"ExecTimer", [](void (*f)()) { as<PluginExecFn>(f)(); }}};
    runPlugin(QStringLiteral("Accuracy"), calls);
}
