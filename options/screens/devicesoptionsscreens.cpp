// Saves a PNG of every tab of the devices options for each program type, for a person to look
// at (clipped labels, overlapping widgets, empty lists). Not a test.
//
//   KalveroDevicesOptionsScreens <output folder>

#include "app/mainstyle.h"
#include "kernel/pkernel.h"
#include "options/optionsdevices.h"
#include "options/screens/screensamples.h"
#include "params/pparam.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setStyle(new MainStyle);
    if (argc < 2) {
        QTextStream(stderr) << "usage: KalveroDevicesOptionsScreens <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    PKernel kernel;
    int failures = 0;
    for (const auto &t : screensamples::kProgramTypes) {
        screensamples::fillDevices(kernel.workingParam()->image, t.code);
        // Shown as the program shows it: at the size the dialog gives itself.
        OptionsDevices dialog(&kernel, nullptr);
        auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("optionsDeviceTabs"));
        dialog.show();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (int k = 0; k < 5; ++k)
                QApplication::processEvents();
            const QString file = out.filePath(QStringLiteral("devices-options-%1-%2.png")
                                                  .arg(QLatin1StringView(t.name), tabs->widget(i)->objectName()));
            if (!dialog.grab().save(file)) {
                QTextStream(stderr) << "cannot save " << file << "\n";
                ++failures;
            }
        }
        dialog.hide();
    }
    {
        // Values beyond the boxes and erased memory: shown as they are, marked, or not set.
        screensamples::fillDevices(kernel.workingParam()->image, 117);
        screensamples::putBeyond(kernel.workingParam()->image);
        OptionsDevices dialog(&kernel, nullptr);
        auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("optionsDeviceTabs"));
        dialog.show();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (int k = 0; k < 5; ++k)
                QApplication::processEvents();
            const QString file =
                out.filePath(QStringLiteral("devices-options-beyond-%1.png").arg(tabs->widget(i)->objectName()));
            if (!dialog.grab().save(file)) {
                QTextStream(stderr) << "cannot save " << file << "\n";
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
