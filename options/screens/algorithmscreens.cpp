// Saves PNGs of the algorithm option dialogs, for a person to look at (clipped labels,
// overlapping widgets, empty pages). Not a test.
//
//   AlgorithmOptionsScreens <output folder>
//
// Each dialog opens on a parameter image with plausible values; the correction options are saved
// once per tab page, and again in the program types that hide some of their widgets.

#include "options/optionscorrection.h"
#include "options/optionsmagneticdisturbance.h"
#include "options/optionsmultimodes.h"
#include "options/optionsrollingcompensation.h"
#include "options/optionsshotshockdetection.h"
#include "options/optionsvrsensor.h"
#include "params/paramfields.h"
#include "params/pparam.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

TPrmData plausibleImage(quint8 programType)
{
    TPrmData image{};
    image.ProgramType = programType;
    const struct { const char *field; int element; double value; } values[] = {
        {"cor_G", 0, 2}, {"cor_A", 0, 3}, {"A_abs", 0, 1}, {"kG", 0, 0.05}, {"kGi", 0, 0.0025},
        {"Ta_cut_1", 0, 1.5}, {"Ta_cut_2", 0, 3}, {"A_cut", 0, 0.3}, {"wcG_max", 0, 0.005}, {"wcG_max_gain", 0, 10},
        {"kA", 0, 0.02}, {"kAi", 0, 0.0004}, {"Tm_cut_1", 0, 2}, {"Tm_cut_2", 0, 4}, {"M_cut", 0, 3000},
        {"wcA_max", 0, 0.002}, {"wcA_max_gain", 0, 5}, {"Mag_abs_cut", 0, 5000}, {"dI_cut", 0, 150},
        {"Td_cut_HP", 0, 10}, {"Td_cut_LP", 0, 0.5}, {"DUS_cut1", 0, 2.5}, {"DUS_cut2", 0, 20},
        {"STDw", 0, 0.05}, {"Sw", 0, 0.001}, {"STDa", 0, 0.02}, {"Sa", 0, 10}, {"STDk", 0, 2},
        {"Alpha_K_init", 0, 50}, {"Sw_alpha", 0, 5}, {"STD_fi_la", 0, 250}, {"STD_Vh", 0, 10}, {"STD_h", 0, 500},
        {"STD_Vv", 0, 20}, {"STD_fi_la_rtk", 0, 2}, {"STD_Vh_rtk", 0, 20}, {"STD_h_rtk", 0, 5},
        {"STD_Vv_rtk", 0, 30}, {"k_Sigma_coord", 0, 3}, {"k_Sigma_V", 0, 3}, {"k_Sigma_Ku", 0, 4},
        {"k_Sigma_Ku2A", 0, 4}, {"k_Sigma_coord_rtk", 0, 40000}, {"k_Sigma_V_rtk", 0, 30000},
        {"k_Sigma_Ku_rtk", 0, 6}, {"k_Sigma_Ku2A_rtk", 0, 6}, {"kR_coord", 0, 4}, {"kR_V", 0, 4}, {"kR_Ku", 0, 2},
        {"STD_fi_la_init", 0, 100}, {"STD_Vh_init", 0, 50}, {"Sw_init", 0, 10}, {"Sa_init", 0, 20},
        {"MultiType", 0, 1}, {"Fadc", 0, 4}, {"BIff", 0, 150}, {"TdLP", 0, 0.25}, {"DUS_LP_cut", 0, 3},
        {"hk_ext", 0, 20}, {"Dovrel1_data", 0, 1}, {"t_INS_max_new", 0, 600}, {"t_INS_max", 0, 255},
        {"Use_mags", 0, 1}, {"KF_H_meas", 0, 2}, {"Vh_cut", 0, 30}, {"ZUPT", 0, 1}, {"Vh_zupt", 0, 10},
        {"Vv_zupt", 0, 5}, {"Tv_zupt", 0, 50}, {"Stop_on_failure", 0, 1}, {"ms_pos_corr", 0, 1},
        {"catapult_start", 0, 1}, {"A_catapult_cut", 0, 25},
        {"Estimator", 0, 1}, {"A_cut_dr_est", 0, 0.2}, {"M_cut_dr_est", 0, 2000}, {"gainA", 0, 0.5},
        {"gainG", 0, 0.5}, {"T_begin_est", 0, 30}, {"T_est", 0, 300}, {"T_Wdr", 0, 100}, {"dt_GE", 0, 1500},
        {"dK_id_GE", 0, 5},
        {"fh_HP", 0, 3}, {"fh_LP", 0, 100}, {"ro_tp", 0, 150}, {"ro_tp", 1, -320}, {"ro_tp", 2, 1250},
        {"Power_fft_min", 0, 8}, {"Power_fft_HSS", 0, 10}, {"F_fft", 0, 5}, {"Hs_wave", 0, 1}, {"HSS_res", 0, 1},
        {"T_f", 0, 1.5}, {"ksi", 0, 0.7}, {"Multi_Modes", 0, 1}, {"t_delay_fa", 0, 100}, {"t_delay_as", 0, 3000},
        {"t_delay_af", 0, 50}, {"T_limit_minsw", 0, -45}, {"T_limit_maxsw", 0, 60}, {"G_limitsw", 0, 170},
        {"koef_otkl", 0, 1.2}, {"T_limit_sleepsw", 0, 80}, {"G_limit_sleepsw", 0, 175}, {"delta_UaksY", 0, 300},
        {"time_average", 0, 100}, {"D_aks", 0, 0.5},
        {"ro", 0, -150}, {"ro", 1, 2540}, {"ro", 2, 75}, {"T1aa", 0, 200}, {"DUS_p", 0, 1.5}, {"toff", 0, 3},
        {"Shot_detect", 0, 1}, {"W_type", 0, 2}, {"Acc_lim", 0, 1.5}, {"Acc_lim", 1, 2}, {"Acc_lim", 2, 8.25},
        {"DUS_lim", 0, 30}, {"DUS_lim", 1, 100}, {"shot_lock_time", 0, 250}, {"dDUS_lim", 0, 20000},
        {"dMag_lim", 0, 1500}, {"dMag2_lim", 0, 3000}, {"count_shock_max", 0, 10},
    };
    for (const auto &v : values) {
        if (const PParamField *f = findImageField(QLatin1StringView(v.field)))
            setParamFieldValue(&image, *f, v.element, v.value);
    }
    return image;
}

bool save(QWidget *dialog, const QString &folder, const QString &name)
{
    dialog->show();
    QApplication::processEvents();
    dialog->adjustSize();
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
    if (argc < 2) {
        QTextStream(stderr) << "usage: KalveroOptionsScreens <output folder>\n";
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
        set.image = plausibleImage(quint8(s.type));
        auto dialog = s.make(&set);
        ok = save(dialog.get(), folder, QStringLiteral("options-%1").arg(QLatin1StringView(s.name))) && ok;
    }

    // The correction options: every tab page in the full program type, then what the other
    // program types keep.
    const struct { const char *page; const char *slug; } pages[] = {
        {"cor_GTab", "horizon"}, {"cor_ATab", "azimuth"}, {"kalmanFilterTab", "kalman"},
        {"settingsTab", "settings"}, {"estimatorTab", "estimator"}, {"heaveTab", "heave"}};
    for (int type : {117, 96, 222, 60, 215, 226}) {
        PParam set;
        set.image = plausibleImage(quint8(type));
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
    return ok ? 0 : 1;
}
