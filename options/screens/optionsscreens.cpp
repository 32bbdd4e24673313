// Saves a PNG of each option dialog and each of its tab pages (nested pages included) to the
// folder given as the first argument, in the program's style, for a person to look at.

#include "app/kalveroapp.h"
#include "app/mainstyle.h"
#include "app/pdialoghost.h"
#include "app/programfolder.h"
#include "kernel/pkernel.h"
#include "options/optionsmagclb.h"
#include "options/optionsmessage.h"
#include "options/optionssensors.h"
#include "options/optionstest.h"
#include "options/parampreset.h"
#include "options/screens/screensamples.h"
#include "params/pparam.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

// Pictures that should have been written and were not; any makes the program end with 1.
int failures = 0;

// Saves a picture of the dialog on each combination of its tab pages.
void saveEveryPage(QDialog *dialog, const QString &folder, const QString &name)
{
    screensamples::walkPages(dialog, name, [&](const QString &page) {
        QApplication::processEvents();
        const QString path = folder + QLatin1Char('/') + page + QLatin1String(".png");
        QFile::remove(path);
        if (dialog->grab().save(path) && QFileInfo(path).size() > 0) {
            QTextStream(stdout) << "saved " << path << Qt::endl;
        } else {
            QTextStream(stderr) << "cannot save " << path << Qt::endl;
            ++failures;
        }
    });
}

void shoot(const QString &folder, const QString &name, quint8 type,
           const std::function<QDialog *(PParam *)> &make, bool beyond = false)
{
    PParam set;
    screensamples::fillSensors(set, type);
    if (beyond)
        screensamples::putBeyond(set.image);
    std::unique_ptr<QDialog> dialog(make(&set));
    dialog->show();
    QApplication::processEvents();
    saveEveryPage(dialog.get(), folder, name + QLatin1Char('-') + QString::number(type));
}

// Hosts the dialogs that reach the kernel through their parent; nothing waits for a person.
class ScreenHost : public QWidget, public PDialogHost
{
public:
    ScreenHost() : m_kernel(new PKernel(this)) {}
    PKernel *kernel() const override { return m_kernel; }
    void showInfo(bool, const QString &text) override { QTextStream(stderr) << text << Qt::endl; }
    QMessageBox::StandardButton question(QMessageBox::Icon, const QString &, const QString &text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton answer) override
    {
        QTextStream(stderr) << text << Qt::endl;
        return answer;
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QStringList openFileNames(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &, const QString &) override { return {}; }

private:
    PKernel *m_kernel;
};

// A dialog made on a host whose working set holds the sample of `type`; `prepare` may set
// widgets before the pictures are taken.
void shootHosted(const QString &folder, const QString &name, quint8 type,
                 const std::function<QDialog *(QWidget *)> &make, const std::function<void(QDialog *)> &prepare = {},
                 bool beyond = false)
{
    ScreenHost host;
    PParam *set = host.kernel()->workingParam();
    screensamples::fillSettings(*set, type);
    if (beyond)
        screensamples::putBeyond(set->image);
    std::unique_ptr<QDialog> dialog(make(&host));
    if (prepare)
        prepare(dialog.get());
    dialog->show();
    QApplication::processEvents();
    saveEveryPage(dialog.get(), folder, name + QLatin1Char('-') + QString::number(type));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setStyle(new MainStyle);
    app.setStyleSheet(loadStyleSheet(programFolder()));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "cannot create " << folder << Qt::endl;
        return 1;
    }
    // Nothing here waits for a person.
    setOptionsMessageHandler([](QWidget *, const QString &, const QString &text) {
        QTextStream(stderr) << text << Qt::endl;
    });

    for (quint8 type : {117, 60, 96})
        shoot(folder, QStringLiteral("options-sensors"), type, [](PParam *p) { return new OptionsSensors(p, nullptr); });
    for (quint8 type : {117, 96})
        shoot(folder, QStringLiteral("options-magclb"), type, [](PParam *p) { return new OptionsMagClb(p, nullptr); });
    // Values beyond the boxes and erased memory: shown as they are, marked, or not set.
    shoot(folder, QStringLiteral("options-sensors-beyond"), 117, [](PParam *p) { return new OptionsSensors(p, nullptr); },
          true);
    shoot(folder, QStringLiteral("options-magclb-beyond"), 117, [](PParam *p) { return new OptionsMagClb(p, nullptr); },
          true);
    OptionsTest::setPortLister(&screensamples::ports);
    for (quint8 type : {117, 96, 226, 222, 215, 60})
        shootHosted(folder, QStringLiteral("options-test"), type, [](QWidget *host) { return new OptionsTest(host); });
    shootHosted(folder, QStringLiteral("options-test-beyond"), 117, [](QWidget *host) { return new OptionsTest(host); },
                {}, true);
    for (quint8 type : {117, 96})
        shootHosted(folder, QStringLiteral("options-preset"), type, [](QWidget *host) { return new ParamPreset(host); });
    // "Load from file" with a file loaded: the group boxes and the accelerometer file's button.
    shootHosted(folder, QStringLiteral("options-preset-file"), 117, [](QWidget *host) { return new ParamPreset(host); },
                [](QDialog *d) {
                    d->findChild<QRadioButton *>(QStringLiteral("loadFromFile"))->setChecked(true);
                    static_cast<ParamPreset *>(d)->showParametersWidgetsAndCheck();
                });
    return failures == 0 ? 0 : 1;
}
