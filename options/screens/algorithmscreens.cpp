// Saves PNGs of the algorithm option dialogs, for a person to look at (clipped labels,
// overlapping widgets, empty pages). Not a test.
//
//   AlgorithmOptionsScreens <output folder>
//
// Each dialog opens on a parameter image with plausible values; the correction options are saved
// once per tab page, and again in the program types that hide some of their widgets.

#include "app/mainstyle.h"
#include "options/optionscorrection.h"
#include "options/optionsmagneticdisturbance.h"
#include "options/optionsmultimodes.h"
#include "options/optionsrollingcompensation.h"
#include "options/optionsshotshockdetection.h"
#include "options/optionsvrsensor.h"
#include "options/screens/screensamples.h"
#include "params/pparam.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

bool save(QWidget *dialog, const QString &folder, const QString &name)
{
    // Shown as the program shows it: at the size the dialog gives itself.
    dialog->show();
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!dialog->grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << "saved " << path << '\n';
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setStyle(new MainStyle);
    if (argc < 2) {
        QTextStream(stderr) << "usage: AlgorithmOptionsScreens <output folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = true;

    using Make = std::function<std::unique_ptr<QDialog>(PParam *)>;
    const struct { const char *name; int type; Make make; } small[] = {
        {"magnetic-disturbance", 117, [](PParam *p) { return std::make_unique<OptionsMagneticDisturbance>(p, nullptr); }},
        {"multimodes", 117, [](PParam *p) { return std::make_unique<OptionsMultimodes>(p, nullptr); }},
        {"swaying-compensation", 117, [](PParam *p) { return std::make_unique<OptionsRollingCompensation>(p, nullptr); }},
        {"swaying-compensation-type-96", 96,
         [](PParam *p) { return std::make_unique<OptionsRollingCompensation>(p, nullptr); }},
        {"shot-shock-detection", 117, [](PParam *p) { return std::make_unique<OptionsShotShockDetection>(p, nullptr); }},
        {"vr-sensor", 117, [](PParam *p) { return std::make_unique<OptionsVrSensor>(p, nullptr); }},
    };
    for (const auto &s : small) {
        PParam set;
        set.image = screensamples::fillAlgorithms(quint8(s.type));
        auto dialog = s.make(&set);
        ok = save(dialog.get(), folder, QStringLiteral("options-%1").arg(QLatin1StringView(s.name))) && ok;
        // Values beyond the boxes and erased memory: shown as they are, marked, or not set.
        screensamples::putBeyond(set.image);
        auto beyond = s.make(&set);
        ok = save(beyond.get(), folder, QStringLiteral("options-%1-beyond").arg(QLatin1StringView(s.name))) && ok;
    }

    // The correction options: every tab page in the full program type, then what the other
    // program types keep.
    const struct { const char *page; const char *slug; } pages[] = {
        {"cor_GTab", "horizon"}, {"cor_ATab", "azimuth"}, {"kalmanFilterTab", "kalman"},
        {"settingsTab", "settings"}, {"estimatorTab", "estimator"}, {"heaveTab", "heave"}};
    for (int type : {117, 96, 222, 60, 215, 226}) {
        PParam set;
        set.image = screensamples::fillAlgorithms(quint8(type));
        OptionsCorrection dialog(&set, nullptr);
        auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("optionsCorrectionTabs"));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QString slug;
            for (const auto &p : pages) {
                if (tabs->widget(i)->objectName() == QLatin1StringView(p.page))
                    slug = QLatin1StringView(p.slug);
            }
            ok = save(&dialog, folder, QStringLiteral("options-correction-%1-type-%2").arg(slug).arg(type)) && ok;
        }
    }
    {
        PParam set;
        set.image = screensamples::fillAlgorithms(117);
        screensamples::putBeyond(set.image);
        OptionsCorrection dialog(&set, nullptr);
        auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("optionsCorrectionTabs"));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            ok = save(&dialog, folder, QStringLiteral("options-correction-%1-beyond").arg(tabs->widget(i)->objectName()))
                 && ok;
        }
    }
    return ok ? 0 : 1;
}
