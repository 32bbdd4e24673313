/*
 * Builds the correction options dialog in code, shows the parameter image's values in it and
 * writes them back when the user accepts. The widgets' object names tie the parts together:
 * bindings, visibility table and focus chain refer to widgets by name, so a renamed widget has to
 * be renamed there too. The constructor builds the form, adds rules for fields that a plain
 * binding cannot express, reads the image, and only then hides what the program type does not use.
 * On OK, typed text is committed first, then the accepted signal starts the write into the same
 * image. The heading correction type and the magnetometers box share a small remembered state,
 * which each read resets.
 */
#include "options/optionscorrection.h"

#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/optionstexts.h"
#include "options/typedbox.h"
#include "params/pparam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Only marks the literal for translation and yields it unchanged, which lets it stand in constexpr
// tables. The translated text is set later through `texts`, which is given the same context name.
#define TR(text) QT_TRANSLATE_NOOP("OptionsCorrection", text)

// The five buttons of a correction type group: name suffix, stored value, text.
struct TypeButton
{
    // Appended to "cor_G" or "cor_A" to form the button's object name, so "cor_G" and "PI" give
    // "cor_GPI".
    const char *suffix;
    int value;
    const char *text;
};
// The values run from 0 to 4 in table order, and typeButtonName() uses them as indexes into its
// name arrays. A new or moved row needs the same change in both arrays there.
constexpr TypeButton kTypeButtons[] = {
    {"Proportional", 0, TR("Proportional")},
    {"Constant", 1, TR("Constant")},
    {"Mixed", 2, TR("Mixed")},
    {"PI", 3, TR("PI")},
    {"OFK", 4, TR("OFK")},
};

// A correction type holds 5 for "Constant" with the reduced order estimator on.
constexpr int kConstantWithEstimator = 5;

// Widgets of the "Settings" and "Heave calculation" tabs each program type other than 117 shows.
struct Availability
{
    // Object name looked up with findChild; a name that matches no widget is skipped without a
    // message.
    const char *widget;
    enum Kind : quint8 { Never, OneOf, AllBut } kind;
    // AllBut reads typeA alone. A OneOf row for a single type repeats it, as the catapult rows do
    // with 96 and 96.
    int typeA;
    int typeB;

    // Answers for types other than 117, since setAvailabilities() returns before asking for that
    // one. The row {OneOf, 222, 215} gives true for 215 and false for 226; {AllBut, 60, 60} gives
    // false for 60 alone.
    bool shownIn(int type) const
    {
        switch (kind) {
        case Never: return false;
        case OneOf: return type == typeA || type == typeB;
        case AllBut: return type != typeA;
        }
        // Each enumerator returns inside the switch, so this is reached only with a value outside
        // the enum.
        return false;
    }
};
// Hiding a group box hides its contents too, so most rows name just the box. The INS time and
// catapult widgets stand loose in layouts, so their labels and boxes need rows of their own. A
// widget without a row keeps the visibility it was built with.
constexpr Availability kAvailabilities[] = {
    {"MultiTypeTitle", Availability::Never, 0, 0},
    {"FadcTitle", Availability::Never, 0, 0},
    {"BIffTitle", Availability::Never, 0, 0},
    {"gyroMultiLPFilter_GB", Availability::Never, 0, 0},
    {"Dovrel1_data_GB", Availability::Never, 0, 0},
    {"stopOnFailure_ChB", Availability::Never, 0, 0},
    {"ExtrapolationTimeTitle", Availability::OneOf, 222, 215},
    {"T_Ins_Max_Label", Availability::OneOf, 226, 96},
    {"T_Ins_Max_SB", Availability::OneOf, 226, 96},
    {"headingCorrection_GB", Availability::OneOf, 226, 96},
    {"ZuptOptions_GB", Availability::OneOf, 226, 96},
    {"timeStampCorrection_ChB", Availability::OneOf, 226, 96},
    {"catapultStart_ChB", Availability::OneOf, 96, 96},
    {"A_catapult_cut_LB", Availability::OneOf, 96, 96},
    {"A_catapult_cut_DSB", Availability::OneOf, 96, 96},
    {"calcHsWave_GB", Availability::OneOf, 226, 215},
    {"calcHsWave_ChB", Availability::OneOf, 226, 215},
    {"heaveHighResolution_ChB", Availability::AllBut, 60, 60},
    // The untitled frame around it, which would otherwise stand empty.
    {"groupBox_11", Availability::AllBut, 60, 60},
};

// The name of the label in front of a widget: the widget's stem with "_LB" for a widget named
// with a kind suffix, else the widget's name with "Label".
QString labelName(const QString &widget)
{
    // The match is case-sensitive. "Vh_cut_SB" becomes "Vh_cut_LB" and "Alpha_K_init_DSB" becomes
    // "Alpha_K_init_LB", while "kG" has no such suffix and becomes "kGLabel". "_DSB" does not
    // itself end in "_SB", so the order of the list does not matter.
    for (const char *suffix : {"_DSB", "_SB", "_CB", "_ChB"}) {
        if (widget.endsWith(QLatin1StringView(suffix)))
            return widget.left(widget.size() - int(qstrlen(suffix))) + QStringLiteral("_LB");
    }
    return widget + QStringLiteral("Label");
}

} // namespace

// Holds the widgets the dialog needs after construction, together with the binder and the texts.
// The widgets belong to their Qt parents and are not deleted here.
class OptionsCorrectionForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QTabWidget *optionsCorrectionTabs = nullptr;
    QWidget *cor_GTab = nullptr;
    QWidget *cor_ATab = nullptr;
    QWidget *kalmanFilterTab = nullptr;
    QWidget *settingsTab = nullptr;
    QWidget *estimatorTab = nullptr;
    QWidget *heaveTab = nullptr;
    // Set by typeGroup() through its reference parameter. getOptions() needs both "Constant"
    // buttons to show a stored type of 5, which has no button of its own.
    QRadioButton *cor_GConstant = nullptr;
    QRadioButton *cor_AConstant = nullptr;
    QRadioButton *EstimatorOff = nullptr;
    QRadioButton *EstimatorOn = nullptr;
    QComboBox *headingCorrectionType_CB = nullptr;
    QCheckBox *Use_mags_ChB = nullptr;
    // Has no row in bindings(): its range is set in buildSettings(), getOptions() fills it, and a
    // rule in the dialog's constructor stores it.
    QSpinBox *T_Ins_Max_SB = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    OptionBinder *binder = nullptr;
    // Collects widget and text pairs while the pages are built; setupUi() applies them in one go
    // at the end.
    OptionsTexts texts{"OptionsCorrection"};

    // The dialog's destructor body deletes the form, so the binder goes while the widgets it works
    // on still exist; Qt destroys the child widgets only afterwards.
    ~OptionsCorrectionForm() { delete binder; }

    // The order counts: the pages must exist before the build functions fill them, the widgets
    // must exist before the focus chain and the binder look for them, and the texts are applied
    // once all of them are registered.
    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("OptionsCorrection"));
        dialog->resize(652, 647);
        texts.add(dialog, TR("Correction options"));
        gridLayout = new QGridLayout(dialog);
        optionsCorrectionTabs = new QTabWidget(dialog);
        optionsCorrectionTabs->setObjectName(QStringLiteral("optionsCorrectionTabs"));
        gridLayout->addWidget(optionsCorrectionTabs, 0, 0, 1, 2);
        gridLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
        gridLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
        buttonBox = optionsform::okCancel(dialog);
        gridLayout->addWidget(buttonBox, 2, 0, 1, 2);

        cor_GTab = addPage("cor_GTab", TR("Horizon correction"));
        cor_ATab = addPage("cor_ATab", TR("Azimuth correction"));
        kalmanFilterTab = addPage("kalmanFilterTab", TR("Kalman filter"));
        settingsTab = addPage("settingsTab", TR("Settings"));
        estimatorTab = addPage("estimatorTab", TR("Estimator"));
        heaveTab = addPage("heaveTab", TR("Heave calculation"));
        buildHorizon();
        buildAzimuth();
        buildKalman();
        buildSettings();
        buildEstimator();
        buildHeave();
        setFocusOrder(dialog);

        binder = new OptionBinder(dialog, bindings());
        // A binding that fails is only logged below under the dialog's name, and the dialog opens
        // regardless. After renaming a widget or field, look for these warnings.
        binder->configure();
        for (const QString &problem : binder->problems())
            qWarning("%s: %s not bound", qPrintable(dialog->objectName()), qPrintable(problem));
        texts.apply();
        optionsCorrectionTabs->setCurrentIndex(2);
    }

private:
    // The page is created without a parent because addTab() hands it to the tab widget. The tab
    // starts with an empty title, and the tab widget is passed to `texts` so that the text can go
    // on the tab.
    QWidget *addPage(const char *name, const char *text)
    {
        auto *page = new QWidget;
        page->setObjectName(QLatin1StringView(name));
        optionsCorrectionTabs->addTab(page, QString());
        texts.add(page, text, optionsCorrectionTabs);
        return page;
    }

    // A null title gives a plain frame and registers no text, as for the noise table and the two
    // check box frames of the heave page.
    QGroupBox *group(QWidget *parent, const char *name, const char *title)
    {
        auto *box = new QGroupBox(parent);
        box->setObjectName(QLatin1StringView(name));
        if (title)
            texts.add(box, title);
        return box;
    }

    // Callers choose only the horizontal alignment; vertical centring is added here.
    QLabel *label(QWidget *parent, const QString &name, const char *text, Qt::Alignment align = Qt::AlignRight)
    {
        auto *l = new QLabel(parent);
        l->setObjectName(name);
        l->setAlignment(align | Qt::AlignVCenter);
        texts.add(l, text);
        return l;
    }

    // A label at (row, column) of `grid`, `widget` right of it.
    void pair(QGridLayout *grid, int row, int column, QWidget *widget, const char *text, const char *name = nullptr)
    {
        // The label gets the same parent as the widget, so the widget must already sit in the box
        // that owns `grid`. An explicit name overrides the derived one where the derived one would
        // not fit.
        const QString n = name ? QString::fromLatin1(name) : labelName(widget->objectName());
        grid->addWidget(label(widget->parentWidget(), n, text), row, column);
        grid->addWidget(widget, row, column + 1);
    }

    // No range is set by these two helpers; the limits stand in the widget's row in bindings(). A
    // new box therefore needs a row there, or a range set by hand as for T_Ins_Max_SB.
    static QDoubleSpinBox *dspin(QWidget *parent, const char *name) { return optionsform::doubleSpinBox(parent, name); }
    static QSpinBox *spin(QWidget *parent, const char *name) { return optionsform::spinBox(parent, name); }

    // With null text the box has no caption of its own and relies on a label beside it.
    // rightToLeft puts the indicator to the right of the text.
    QCheckBox *check(QWidget *parent, const char *name, const char *text, bool rightToLeft)
    {
        auto *c = new QCheckBox(parent);
        c->setObjectName(QLatin1StringView(name));
        if (text)
            texts.add(c, text);
        if (rightToLeft)
            c->setLayoutDirection(Qt::RightToLeft);
        return c;
    }

    QRadioButton *radio(QWidget *parent, const QString &name, const char *text)
    {
        auto *r = new QRadioButton(parent);
        r->setObjectName(name);
        texts.add(r, text);
        return r;
    }

    // The "Type" group of a correction: five buttons one below the other.
    QGroupBox *typeGroup(QWidget *parent, const char *stem, QRadioButton *&constant)
    {
        // The joined name is a temporary that lives until the end of this statement. That is long
        // enough, because group() copies it into the object name.
        QGroupBox *box = group(parent, (QByteArray(stem) + "Title").constData(), TR("Type"));
        auto *v = new QVBoxLayout(box);
        for (const TypeButton &b : kTypeButtons) {
            // The shared parent makes the five buttons exclusive among themselves, apart from the
            // radio buttons of other boxes. The joined name must equal the one typeButtonName()
            // returns for the same value, or the binding will not find the button.
            QRadioButton *r = radio(box, QLatin1StringView(stem) + QLatin1StringView(b.suffix), b.text);
            v->addWidget(r);
            if (b.value == 1)
                constant = r;
        }
        v->addStretch(1);
        return box;
    }

    // A group of label-and-box rows.
    struct Entry
    {
        // Created with the page as parent and moved into the group box by rows(), square() or
        // line().
        QWidget *widget;
        const char *text;
    };
    QGroupBox *rows(QWidget *parent, const char *name, const char *title, std::initializer_list<Entry> entries)
    {
        QGroupBox *box = group(parent, name, title);
        auto *g = new QGridLayout(box);
        int r = 0;
        for (const Entry &e : entries) {
            // Must come before pair(), which takes the label's parent from the widget. Otherwise
            // the label would be created on the page instead of in the box, and hiding the box
            // would not hide it.
            e.widget->setParent(box);
            pair(g, r++, 0, e.widget, e.text);
        }
        return box;
    }

    // The type group spans rows 0 to 2 and "Cut on" rows 3 and 4, level with the four parameter
    // groups in column 1. The spacers in column 2 and row 5 take up the spare space, so the groups
    // stay at the top left.
    void buildHorizon()
    {
        QWidget *p = cor_GTab;
        auto *g = new QGridLayout(p);
        g->addWidget(typeGroup(p, "cor_G", cor_GConstant), 0, 0, 3, 1);
        QGroupBox *cutOn = group(p, "A_absTitle", TR("Cut on"));
        auto *cv = new QVBoxLayout(cutOn);
        // These two buttons have a parent box of their own, so choosing one does not uncheck a
        // correction type.
        cv->addWidget(radio(cutOn, QStringLiteral("A_absHorizon"), TR("Horizon acceleration")));
        cv->addWidget(radio(cutOn, QStringLiteral("A_absAbsolute"), TR("Absolute acceleration")));
        g->addWidget(cutOn, 3, 0, 2, 1);
        g->addWidget(rows(p, "kGTitle", TR("Filter gains"),
                          {{dspin(p, "kG"), TR("kG (1/s)")}, {dspin(p, "kGi"), TR("kGi (1/s^2)")}}),
                     0, 1);
        g->addWidget(rows(p, "Ta_cutTitle", TR("Cutting filter time constants"),
                          {{dspin(p, "Ta_cut_1"), TR("Ta_cut_1 (s)")}, {dspin(p, "Ta_cut_2"), TR("Ta_cut_2 (s)")}}),
                     1, 1);
        g->addWidget(rows(p, "A_cutTitle", TR("Cutting threshold"), {{dspin(p, "A_cut"), TR("A_cut (m/s^2)")}}), 2, 1);
        g->addWidget(rows(p, "wcG_maxTitle", TR("Constant rate"),
                          {{dspin(p, "wcG_max"), TR("wcG_max (rad/s)")},
                           {spin(p, "wcG_max_gain_SB"), TR("wcG_max_gain")}}),
                     3, 1, 2, 1);
        g->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
        g->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);
    }

    // Columns 0 and 1 follow the horizon page. The groups without a counterpart there go in
    // columns 2 and 3.
    void buildAzimuth()
    {
        QWidget *p = cor_ATab;
        auto *g = new QGridLayout(p);
        g->addWidget(typeGroup(p, "cor_A", cor_AConstant), 0, 0, 3, 1);
        g->addWidget(rows(p, "kATitle", TR("Filter gains"),
                          {{dspin(p, "kA"), TR("kA (1/s)")}, {dspin(p, "kAi"), TR("kAi (1/s^2)")}}),
                     0, 1);
        g->addWidget(rows(p, "Tm_cutTitle", TR("Cutting filter time constants"),
                          {{dspin(p, "Tm_cut_1"), TR("Tm_cut_1 (s)")}, {dspin(p, "Tm_cut_2"), TR("Tm_cut_2 (s)")}}),
                     1, 1);
        g->addWidget(rows(p, "M_cutTitle", TR("Cutting threshold"), {{dspin(p, "M_cut"), TR("M_cut (nT)")}}), 2, 1);
        g->addWidget(rows(p, "wcA_maxTitle", TR("Constant rate"),
                          {{dspin(p, "wcA_max"), TR("wcA_max (rad/s)")},
                           {spin(p, "wcA_max_gain_SB"), TR("wcA_max_gain")}}),
                     3, 1, 2, 1);
        g->addWidget(rows(p, "groupBox_2", TR("Long-term mag disturbance"),
                          {{dspin(p, "Mag_abs_cut"), TR("Mag_abs_cut (nT)")}, {dspin(p, "dI_cut"), TR("I_cut")}}),
                     0, 2, 1, 2);
        g->addWidget(rows(p, "groupBox", TR("Time constants of gyro BP filter"),
                          {{dspin(p, "Td_cut_HP"), TR("Td_cut_HP (s)")}, {dspin(p, "Td_cut_LP"), TR("Td_cut_LP (s)")}}),
                     1, 2, 1, 2);
        g->addWidget(rows(p, "groupBox_3", TR("Gyro threshold"),
                          {{dspin(p, "DUS_cut1"), TR("DUS_cut_1 (deg/s)")},
                           {dspin(p, "DUS_cut2"), TR("DUS_cut_2 (deg/s)")}}),
                     2, 2, 1, 2);
        g->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);
    }

    // Two by two label-and-box pairs.
    QGroupBox *square(QWidget *parent, const char *name, const char *title, std::initializer_list<Entry> entries)
    {
        QGroupBox *box = group(parent, name, title);
        auto *g = new QGridLayout(box);
        int i = 0;
        for (const Entry &e : entries) {
            e.widget->setParent(box);
            // Fills row by row, two grid columns to a pair: entry 0 goes to row 0, columns 0 and
            // 1, and entry 3 to row 1, columns 2 and 3.
            pair(g, i / 2, (i % 2) * 2, e.widget, e.text);
            ++i;
        }
        return box;
    }

    // Label-and-box pairs side by side in one row.
    QGroupBox *line(QWidget *parent, const char *name, const char *title, std::initializer_list<Entry> entries)
    {
        QGroupBox *box = group(parent, name, title);
        auto *g = new QGridLayout(box);
        int c = 0;
        for (const Entry &e : entries) {
            e.widget->setParent(box);
            pair(g, 0, c, e.widget, e.text);
            // Each pair takes a label column and a box column, so the third pair stands in columns
            // 4 and 5.
            c += 2;
        }
        return box;
    }

    void buildKalman()
    {
        QWidget *p = kalmanFilterTab;
        auto *g = new QGridLayout(p);

        auto *top = new QHBoxLayout;
        QGroupBox *noise = group(p, "groupBox_4", nullptr);
        auto *ng = new QGridLayout(noise);
        ng->setSpacing(6);
        // The headings span the columns the pairs below use: the measurement pairs stand in
        // columns 2 and 3, the excitation pairs in 5 and 6.
        ng->addWidget(label(noise, QStringLiteral("measurementNoise_LB"), TR("Measurement noise STD"), Qt::AlignHCenter),
                      0, 2, 1, 3);
        ng->addWidget(label(noise, QStringLiteral("excitationNoise_LB"), TR("Excitation noise STD"), Qt::AlignHCenter),
                      0, 5, 1, 2);
        // One row per sensor: row label, measurement box with its label text, excitation box with
        // its label text. The compass has no excitation noise, so its last two entries are null
        // and its right-hand cells stay empty.
        const struct { const char *row; const char *text; const char *measured; const char *mText;
                       const char *excited; const char *eText; } sensors[] = {
            {"gyroscope_LB", TR("Gyroscope (deg/s)"), "STDw", TR("STDw"), "Sw", TR("Sw")},
            {"accelerometer_LB", TR("Accelerometer (m/s^2)"), "STDa", TR("STDa"), "Sa_SB", TR("Sa")},
            {"magnCompass_LB", TR("Magn.Compass (deg)"), "STDk", TR("STDk"), nullptr, nullptr},
        };
        // Row 0 holds the two headings.
        int r = 1;
        for (const auto &s : sensors) {
            ng->addWidget(label(noise, QLatin1StringView(s.row), s.text, Qt::AlignLeft), r, 0);
            pair(ng, r, 2, dspin(noise, s.measured), s.mText);
            if (s.excited)
                pair(ng, r, 5, dspin(noise, s.excited), s.eText);
            ++r;
        }
        top->addWidget(noise);

        QGroupBox *misalign = group(p, "groupBox_9", TR("Heading misalignment"));
        auto *mg = new QGridLayout(misalign);
        QCheckBox *estimation = check(misalign, "Alpha_K_est_Chb", nullptr, false);
        // The box has no text, because its caption is the label in front of it, so it is held to a
        // small square instead of stretching across its cell.
        estimation->setFixedSize(17, 17);
        // The label is named explicitly because "_Chb" differs in case from the "_ChB" that
        // labelName() knows; the derived name would be "Alpha_K_est_ChbLabel".
        pair(mg, 0, 0, estimation, TR("Estimation"), "Alpha_K_est_LB");
        pair(mg, 1, 0, dspin(misalign, "Alpha_K_init_DSB"), TR("Initial misalign. (deg)"));
        pair(mg, 2, 0, dspin(misalign, "Sw_alpha_DSB"), TR("Misalign. noise (deg/s)"));
        top->addWidget(misalign);
        g->addLayout(top, 0, 0, 1, 2);

        // The four squares form two rows, with the RTK counterpart on the right. Left and right
        // show the same label texts, so only the "_RTK" in the object names tells the boxes apart
        // when they are bound.
        g->addWidget(square(p, "groupBox_5", TR("GNSS receiver sensor noise STD"),
                            {{dspin(p, "STD_Fi_La_DSB"), TR("STD_fi_la (m)")},
                             {dspin(p, "STD_Vh_DSB"), TR("STD_Vh (m/s)")},
                             {dspin(p, "STD_h_DSB"), TR("STD_h (m)")},
                             {dspin(p, "STD_Vv_DSB"), TR("STD_Vv (m/s)")}}),
                     1, 0);
        g->addWidget(square(p, "RTKMode_GB", TR("RTK mode"),
                            {{dspin(p, "STD_Fi_La_RTK_DSB"), TR("STD_fi_la (m)")},
                             {dspin(p, "STD_Vh_RTK_DSB"), TR("STD_Vh (m/s)")},
                             {dspin(p, "STD_h_RTK_DSB"), TR("STD_h (m)")},
                             {dspin(p, "STD_Vv_RTK_DSB"), TR("STD_Vv (m/s)")}}),
                     1, 1);
        g->addWidget(square(p, "groupBox_7", TR("Residuals thresholds"),
                            {{spin(p, "k_Sigma_coord_SB"), TR("k_Sigma_coord")},
                             {spin(p, "k_Sigma_V_SB"), TR("k_Sigma_V")},
                             {spin(p, "k_Sigma_Ku_SB"), TR("k_Sigma_Ku")},
                             {spin(p, "k_Sigma_Ku_2A_SB"), TR("k_Sigma_Ku(2A)")}}),
                     2, 0);
        g->addWidget(square(p, "groupBox_12", TR("RTK mode"),
                            {{spin(p, "k_Sigma_coord_RTK_SB"), TR("k_Sigma_coord")},
                             {spin(p, "k_Sigma_V_RTK_SB"), TR("k_Sigma_V")},
                             {spin(p, "k_Sigma_Ku_RTK_SB"), TR("k_Sigma_Ku")},
                             {spin(p, "k_Sigma_Ku_2A_RTK_SB"), TR("k_Sigma_Ku(2A)")}}),
                     2, 1);
        QGroupBox *coeff = line(p, "groupBox_6", TR("Coeff. increasing of noises variation "),
                                {{spin(p, "kR_coord_SB"), TR("kR_coord")},
                                 {spin(p, "kR_V_SB"), TR("kR_V")},
                                 {spin(p, "kR_Ku_SB"), TR("kR_Ku")}});
        // line() has already installed a layout on the box, so layout() is not null here. Only the
        // top and bottom margins are reduced; left and right keep the style's values.
        QMargins m = coeff->layout()->contentsMargins();
        coeff->layout()->setContentsMargins(m.left(), 2, m.right(), 4);
        g->addWidget(coeff, 3, 0, 1, 2);
        // These boxes take decimals in spite of the "_SB" in their names, so they are made with
        // dspin() and bound as fixed-point values.
        QGroupBox *cov = line(p, "groupBox_8", TR("Elements of initial cov. matrix P"),
                              {{dspin(p, "STD_fi_la_init_SB"), TR("STD_fi_la_init")},
                               {dspin(p, "STD_Vh_init_SB"), TR("STD_Vh_init")},
                               {dspin(p, "Sw_init_SB"), TR("<html><head/><body><p>Sw_init</p></body></html>")},
                               {dspin(p, "Sa_init_SB"), TR("<html><head/><body><p>Sa_init</p></body></html>")}});
        m = cov->layout()->contentsMargins();
        cov->layout()->setContentsMargins(m.left(), 2, m.right(), 2);
        g->addWidget(cov, 4, 0, 1, 2);
    }

    // Two columns of groups. The stretch at the end of each keeps the groups that remain at the
    // top when setAvailabilities() hides others, and the one in the outer layout keeps both
    // columns to the left.
    void buildSettings()
    {
        QWidget *p = settingsTab;
        auto *h = new QHBoxLayout(p);
        auto *left = new QVBoxLayout;
        auto *right = new QVBoxLayout;
        h->addLayout(left);
        h->addLayout(right);
        h->addStretch(1);

        left->addWidget(rows(p, "MultiTypeTitle", TR("Multirate type"), {{spin(p, "MultiType"), TR("MultiType")}}));
        left->addWidget(rows(p, "FadcTitle", TR("Number of multirate points"), {{spin(p, "Fadc"), TR("Fadc")}}));
        left->addWidget(rows(p, "BIffTitle", TR("Orientation data filter passband"), {{dspin(p, "BIff"), TR("BIff (Hz)")}}));
        left->addWidget(rows(p, "gyroMultiLPFilter_GB", TR("Gyro multipurpose LP filter"),
                             {{dspin(p, "TdLP_DSB"), TR("Time constant (s) ")},
                              {dspin(p, "DUS_LP_cut_DSB"), TR("Cutting threshold (deg/s)")}}));
        left->addWidget(rows(p, "ExtrapolationTimeTitle", TR("Extrapolation time"), {{dspin(p, "Hk_ext"), TR("hk_ext (s)")}}));
        QGroupBox *dovrel = group(p, "Dovrel1_data_GB", TR("Dovrel1 data"));
        auto *dh = new QHBoxLayout(dovrel);
        dh->addStretch(1);
        auto *dovrelCombo = new QComboBox(dovrel);
        dovrelCombo->setObjectName(QStringLiteral("Dovrel1_data_CB"));
        texts.items(dovrelCombo, {TR("Heave PR"), TR("Heave"), TR("PR")});
        dh->addWidget(dovrelCombo);
        left->addWidget(dovrel);
        left->addStretch(1);

        auto *insRow = new QHBoxLayout;
        T_Ins_Max_SB = spin(p, "T_Ins_Max_SB");
        // The upper limit is the largest value of the 16-bit field it is stored in. A stored time
        // of 0 lies below the range, which is why getOptions() shows the value through
        // showNumber().
        T_Ins_Max_SB->setRange(1, 65535);
        // Named by hand: the visibility table looks for "T_Ins_Max_Label", whereas labelName()
        // would give "T_Ins_Max_LB".
        insRow->addWidget(label(p, QStringLiteral("T_Ins_Max_Label"), TR("Max INS time (s) ")));
        insRow->addWidget(T_Ins_Max_SB);
        right->addLayout(insRow);

        QGroupBox *heading = group(p, "headingCorrection_GB", TR("Heading correction"));
        auto *hg = new QGridLayout(heading);
        headingCorrectionType_CB = new QComboBox(heading);
        headingCorrectionType_CB->setObjectName(QStringLiteral("headingCorrectionType_CB"));
        // "Magnetometers" must stay the first item, because
        // processHeadingCorrectionTypeIndexChanged() recognises it by index 0.
        texts.items(headingCorrectionType_CB,
                    {TR("Magnetometers"), TR("AHRS"), TR("GNSS track"), TR("Dual GNSS"), TR("Combined")});
        pair(hg, 0, 0, headingCorrectionType_CB, TR("Corr. type"));
        Use_mags_ChB = check(heading, "Use_mags_ChB", TR("Use_mags"), true);
        hg->addWidget(Use_mags_ChB, 1, 0, 1, 2, Qt::AlignRight);
        pair(hg, 2, 0, dspin(heading, "Vh_cut_SB"), TR("Vh track min (m/s)"));
        right->addWidget(heading);

        QGroupBox *zupt = group(p, "ZuptOptions_GB", TR("ZUPT options"));
        auto *zg = new QGridLayout(zupt);
        auto *zuptCombo = new QComboBox(zupt);
        zuptCombo->setObjectName(QStringLiteral("Zupt_CB"));
        texts.items(zuptCombo, {TR("Disabled"), TR("Enabled")});
        pair(zg, 0, 0, zuptCombo, TR("ZUPT"));
        pair(zg, 1, 0, dspin(zupt, "Vh_zupt_DSB"), TR("Vh_zupt"));
        pair(zg, 2, 0, dspin(zupt, "Vv_zupt_DSB"), TR("Vv_zupt"));
        pair(zg, 3, 0, dspin(zupt, "Tv_zupt_DSB"), TR("Tv_zupt"));
        zg->addWidget(check(zupt, "stopOnFailure_ChB", TR("Stop on failure"), true), 4, 0, 1, 2, Qt::AlignRight);
        zg->addWidget(check(zupt, "timeStampCorrection_ChB", TR("Time stamp correction"), true), 5, 0, 1, 2,
                      Qt::AlignRight);
        // The check box, label and number box share a plain layout, which cannot be hidden as a
        // whole. Each has its own row in the visibility table, so they show for type 96 while the
        // rest of the ZUPT group also shows for 226.
        auto *catapult = new QHBoxLayout;
        catapult->addWidget(check(zupt, "catapultStart_ChB", TR("Catapult start"), true));
        catapult->addStretch(1);
        catapult->addWidget(label(zupt, QStringLiteral("A_catapult_cut_LB"), TR("A cut (g)")));
        catapult->addWidget(dspin(zupt, "A_catapult_cut_DSB"));
        zg->addLayout(catapult, 6, 0, 1, 2);
        right->addWidget(zupt);
        right->addStretch(1);
    }

    // The on and off buttons share the parent `reduced` and so exclude each other. What they show
    // can come from the Estimator field or from a correction type of 5; getOptions() and the last
    // rule in the constructor keep the two in step.
    void buildEstimator()
    {
        QWidget *p = estimatorTab;
        auto *g = new QGridLayout(p);
        QGroupBox *reduced = group(p, "reducedOrderEstimator", TR("Reduced order estimator"));
        auto *rg = new QGridLayout(reduced);
        auto *onOff = new QHBoxLayout;
        EstimatorOff = radio(reduced, QStringLiteral("EstimatorOff"), TR("Off"));
        EstimatorOn = radio(reduced, QStringLiteral("EstimatorOn"), TR("On"));
        // Gives the pair a definite state before the first read.
        EstimatorOff->setChecked(true);
        onOff->addWidget(EstimatorOff);
        onOff->addWidget(EstimatorOn);
        rg->addLayout(onOff, 0, 0, 1, 2);
        pair(rg, 1, 0, dspin(reduced, "A_cut_dr_est"), TR("Cutting threshold G"));
        pair(rg, 2, 0, dspin(reduced, "M_cut_dr_est"), TR("Cutting threshold A"));
        pair(rg, 3, 0, dspin(reduced, "gainA"), TR("Gain A"));
        pair(rg, 4, 0, dspin(reduced, "gainG"), TR("Gain M"));
        pair(rg, 5, 0, spin(reduced, "T_begin_est"), TR("Time begin (s)"));
        pair(rg, 6, 0, spin(reduced, "T_est"), TR("Time end (s)"));
        g->addWidget(reduced, 0, 0, 2, 1);
        g->addWidget(rows(p, "gyroDriftEstimator", TR("Gyro drift estimator"),
                          {{spin(p, "T_Wdr"), TR("Filter time constant (s)")},
                           {dspin(p, "dt_GE"), TR("Heading change time (s)")},
                           {dspin(p, "dK_id_GE"), TR("Heading threshold (deg)")}}),
                     0, 1);
        g->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
        g->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    }

    void buildHeave()
    {
        QWidget *p = heaveTab;
        auto *v = new QVBoxLayout(p);
        v->addWidget(rows(p, "cutoffFrequenciesGB", TR("Cutoff frequencies for band-pass filter (Hz)"),
                          {{dspin(p, "fh_HP_SB"), TR("fh_HP")}, {dspin(p, "fh_LP_SB"), TR("fh_LP")}}));
        // The three boxes are bound to elements 0, 1 and 2 of one field, ro_tp, in the order
        // right, forward, up.
        v->addWidget(rows(p, "targetPositionGB", TR("Position of monitoring point relative to the IMU (m)"),
                          {{dspin(p, "targetPosRightSB"), TR("Right")},
                           {dspin(p, "targetPosForwardSB"), TR("Forward")},
                           {dspin(p, "targetPosUpSB"), TR("Up")}}));
        v->addWidget(rows(p, "groupBox_10", TR("FFT settings"),
                          {{spin(p, "Power_fft_min_SB"), TR("Power_fft_min")},
                           {spin(p, "Power_fft_HSS_SB"), TR("Power_fft_HSS")},
                           {dspin(p, "F_fft_SB"), TR("F_fft")}}));
        // The frame and the check box inside it both have rows in the visibility table, for the
        // same types.
        QGroupBox *hs = group(p, "calcHsWave_GB", nullptr);
        (new QVBoxLayout(hs))->addWidget(check(hs, "calcHsWave_ChB", TR("Significant wave height calculation"), false));
        v->addWidget(hs);
        QGroupBox *high = group(p, "groupBox_11", nullptr);
        (new QVBoxLayout(high))->addWidget(check(high, "heaveHighResolution_ChB", TR("Heave high resolution"), false));
        v->addWidget(high);
        v->addStretch(1);
    }

    // Tab widget, horizon type and "Cut on" buttons, horizon boxes, azimuth type buttons, azimuth
    // boxes, the estimator tab's widgets, the button box.
    void setFocusOrder(QDialog *dialog)
    {
        const char *const chain[] = {
            "optionsCorrectionTabs", "cor_GProportional", "cor_GConstant", "cor_GMixed", "cor_GPI", "cor_GOFK",
            "A_absHorizon", "A_absAbsolute", "kG", "kGi", "Ta_cut_1", "Ta_cut_2", "A_cut", "wcG_max",
            "cor_AProportional", "cor_AConstant", "cor_AMixed", "cor_API", "cor_AOFK", "kA", "kAi", "Tm_cut_1",
            "Tm_cut_2", "M_cut", "wcA_max", "EstimatorOff", "EstimatorOn", "A_cut_dr_est", "M_cut_dr_est", "gainA",
            "gainG", "T_begin_est", "T_est", "T_Wdr", "dt_GE", "dK_id_GE", "buttonBox"};
        QWidget *previous = nullptr;
        // Links each name to the one before it. If a name finds no widget, `previous` becomes null
        // and the next widget gets no link either, so the chain splits at that point and carries
        // on after it.
        for (const char *name : chain) {
            QWidget *w = dialog->findChild<QWidget *>(QLatin1StringView(name));
            if (previous && w)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }

    // Every bound widget, in the order getOptions reads and setOptions writes: Use_mags before
    // KF_H_meas, so that the heading correction type has the last word on the check box.
    // T_Ins_Max_SB (two fields) is the dialog's own.
    static QList<OptionBinding> bindings()
    {
        using B = OptionBinding;
        // In many of the fixed-point rows below, the upper limit is the largest count the field
        // holds times its unit: 255 times 0.01 gives 2.55, and 65535 times 0.01 gives 655.35. If a
        // field changes its width or unit, its row has to change with it.
        QList<B> rows;
        // The field has the same name as the stem, and its five buttons each stand for one value.
        // No button stands for 5, so getOptions() handles that value after the read.
        for (const char *stem : {"cor_G", "cor_A"}) {
            const char *field = stem;
            // The names come from the static arrays in typeButtonName() and not from joining stem
            // and suffix here, so the pointers stay valid for as long as a binding may keep them.
            for (const TypeButton &b : kTypeButtons)
                rows << B::radio(typeButtonName(stem, b.value), field, b.value);
        }
        rows << B::radio("A_absHorizon", "A_abs", 0) << B::radio("A_absAbsolute", "A_abs", 1);
        // For boxes named exactly like their field. Where the two names differ, as for "Sa_SB" and
        // "Sa", the row spells out both.
        const auto f4 = [](const char *name, double low, double high) { return B::decimal(name, name, 4, low, high); };
        // Horizon correction.
        rows << f4("kG", -10, 10) << f4("kGi", -10, 10) << f4("Ta_cut_1", -10, 10) << f4("Ta_cut_2", -10, 10)
             << f4("A_cut", -10, 10) << f4("wcG_max", -10, 10)
             << B::integer("wcG_max_gain_SB", "wcG_max_gain", 0, 255);
        // Azimuth correction.
        rows << f4("kA", -1000, 1000) << f4("kAi", -1000, 1000) << f4("Tm_cut_1", -1000, 1000)
             << f4("Tm_cut_2", -1000, 1000) << B::decimal("M_cut", "M_cut", 0, 0, 1000000)
             << f4("wcA_max", -1000, 1000) << B::integer("wcA_max_gain_SB", "wcA_max_gain", 0, 255)
             << B::decimal("Mag_abs_cut", "Mag_abs_cut", 0, 0, 100000)
             << B::fixedPoint("dI_cut", "dI_cut", 0.001, 3, 0, 65)
             << B::decimal("Td_cut_HP", "Td_cut_HP", 2, 0, 99.99) << B::decimal("Td_cut_LP", "Td_cut_LP", 2, 0, 99.99)
             << B::decimal("DUS_cut1", "DUS_cut1", 2, 0, 99.99) << B::decimal("DUS_cut2", "DUS_cut2", 2, 0, 99.99);
        // Kalman filter.
        rows << f4("STDw", -1000, 1000) << f4("Sw", -1000, 1000) << f4("STDa", -1000, 1000)
             << B::fixedPoint("Sa_SB", "Sa", 0.0001, 4, 0, 0.0255, 0.0001) << f4("STDk", -1000, 1000)
             << B::check("Alpha_K_est_Chb", "Alpha_K_est", B::Inverted)
             << B::fixedPoint("Alpha_K_init_DSB", "Alpha_K_init", 0.1, 1, 0, 25.5, 0.1)
             << B::fixedPoint("Sw_alpha_DSB", "Sw_alpha", 0.01, 2, 0, 2.55, 0.01)
             << B::fixedPoint("STD_Fi_La_DSB", "STD_fi_la", 0.01, 2, 0, 655.35, 0.01)
             << B::fixedPoint("STD_Vh_DSB", "STD_Vh", 0.01, 2, 0, 2.55, 0.01)
             << B::fixedPoint("STD_h_DSB", "STD_h", 0.01, 2, 0, 655.35, 0.01)
             << B::fixedPoint("STD_Vv_DSB", "STD_Vv", 0.01, 2, 0, 2.55, 0.01)
             << B::fixedPoint("STD_Fi_La_RTK_DSB", "STD_fi_la_rtk", 0.01, 2, 0, 655.35, 0.01)
             << B::fixedPoint("STD_Vh_RTK_DSB", "STD_Vh_rtk", 0.001, 3, 0, 65.535, 0.001)
             << B::fixedPoint("STD_h_RTK_DSB", "STD_h_rtk", 0.01, 2, 0, 655.35, 0.01)
             << B::fixedPoint("STD_Vv_RTK_DSB", "STD_Vv_rtk", 0.001, 3, 0, 65.535, 0.001)
             << B::integer("k_Sigma_coord_SB", "k_Sigma_coord", 0, 255)
             << B::integer("k_Sigma_V_SB", "k_Sigma_V", 0, 255) << B::integer("k_Sigma_Ku_SB", "k_Sigma_Ku", 0, 255)
             << B::integer("k_Sigma_Ku_2A_SB", "k_Sigma_Ku2A", 0, 255)
             << B::integer("k_Sigma_coord_RTK_SB", "k_Sigma_coord_rtk", 0, 65535)
             << B::integer("k_Sigma_V_RTK_SB", "k_Sigma_V_rtk", 0, 65535)
             << B::integer("k_Sigma_Ku_RTK_SB", "k_Sigma_Ku_rtk", 0, 65535)
             << B::integer("k_Sigma_Ku_2A_RTK_SB", "k_Sigma_Ku2A_rtk", 0, 65535)
             << B::integer("kR_coord_SB", "kR_coord", 0, 255) << B::integer("kR_V_SB", "kR_V", 0, 255)
             << B::integer("kR_Ku_SB", "kR_Ku", 0, 255)
             << B::fixedPoint("STD_fi_la_init_SB", "STD_fi_la_init", 0.001, 3, 0, 0.255, 0.001)
             << B::fixedPoint("STD_Vh_init_SB", "STD_Vh_init", 0.001, 3, 0, 0.255, 0.001)
             << B::fixedPoint("Sw_init_SB", "Sw_init", 0.001, 3, 0, 0.255, 0.001)
             << B::fixedPoint("Sa_init_SB", "Sa_init", 0.0001, 4, 0, 0.0255, 0.0001);
        // Settings. BIff stops at 2.55 Hz, what its byte of hundredths holds.
        rows << B::integer("MultiType", "MultiType", 0, 100) << B::integer("Fadc", "Fadc", 0, 100)
             << B::fixedPoint("BIff", "BIff", 0.01, 2, 0, 10, 0.1)
             << B::decimal("TdLP_DSB", "TdLP", 2, 0, 100, 0.01)
             << B::decimal("DUS_LP_cut_DSB", "DUS_LP_cut", 2, 0, 100, 0.01)
             << B::fixedPoint("Hk_ext", "hk_ext", 0.001, 3, 0, 0.255, 0.001)
             << B::combo("Dovrel1_data_CB", "Dovrel1_data") << B::check("Use_mags_ChB", "Use_mags")
             << B::combo("headingCorrectionType_CB", "KF_H_meas")
             << B::fixedPoint("Vh_cut_SB", "Vh_cut", 0.1, 1, 0, 25.5, 0.1) << B::combo("Zupt_CB", "ZUPT")
             << B::fixedPoint("Vh_zupt_DSB", "Vh_zupt", 0.01, 2, 0, 2.55, 0.01)
             << B::fixedPoint("Vv_zupt_DSB", "Vv_zupt", 0.01, 2, 0, 2.55, 0.01)
             << B::fixedPoint("Tv_zupt_DSB", "Tv_zupt", 0.01, 2, 0, 2.55, 0.01)
             << B::check("stopOnFailure_ChB", "Stop_on_failure") << B::check("timeStampCorrection_ChB", "ms_pos_corr")
             << B::check("catapultStart_ChB", "catapult_start")
             << B::fixedPoint("A_catapult_cut_DSB", "A_catapult_cut", 0.1, 1, 0, 25.5, 1);
        // Estimator; the float fields T_begin_est and T_est in integer boxes (truncated toward
        // zero). dt_GE stops at 655.35 s, what its 16-bit hundredths hold.
        rows << B::radio("EstimatorOff", "Estimator", 0, B::CheckedForOthers)
             << B::radio("EstimatorOn", "Estimator", 1) << f4("A_cut_dr_est", -1000, 1000)
             << f4("M_cut_dr_est", -100000, 100000) << f4("gainA", -1000, 1000) << f4("gainG", -1000, 1000)
             << B::integer("T_begin_est", "T_begin_est", 0, 1000) << B::integer("T_est", "T_est", 0, 1000)
             << B::integer("T_Wdr", "T_Wdr", 0, 1000) << B::fixedPoint("dt_GE", "dt_GE", 0.01, 2, 0, 1000)
             << B::decimal("dK_id_GE", "dK_id_GE", 2, 0, 1000);
        // Heave calculation.
        rows << B::fixedPoint("fh_HP_SB", "fh_HP", 0.01, 2, 0, 2.5, 0.01)
             << B::fixedPoint("fh_LP_SB", "fh_LP", 0.01, 2, 0, 25.5, 0.01)
             << B::fixedPoint("targetPosRightSB", "ro_tp", 0.01, 2, -100, 100).at(0)
             << B::fixedPoint("targetPosForwardSB", "ro_tp", 0.01, 2, -100, 100).at(1)
             << B::fixedPoint("targetPosUpSB", "ro_tp", 0.01, 2, -100, 100).at(2)
             << B::integer("Power_fft_min_SB", "Power_fft_min", 0, 255)
             << B::integer("Power_fft_HSS_SB", "Power_fft_HSS", 0, 255)
             << B::fixedPoint("F_fft_SB", "F_fft", 0.01, 2, 0, 2.55, 0.01) << B::check("calcHsWave_ChB", "Hs_wave")
             << B::check("heaveHighResolution_ChB", "HSS_res");
        return rows;
    }

    // Any stem other than "cor_G" selects the azimuth names. The value is used directly as an
    // index, so it must lie between 0 and 4; 5, the type with the estimator on, must not be
    // passed.
    static const char *typeButtonName(const char *stem, int value)
    {
        static const char *const horizon[] = {"cor_GProportional", "cor_GConstant", "cor_GMixed", "cor_GPI", "cor_GOFK"};
        static const char *const azimuth[] = {"cor_AProportional", "cor_AConstant", "cor_AMixed", "cor_API", "cor_AOFK"};
        return (qstrcmp(stem, "cor_G") == 0 ? horizon : azimuth)[value];
    }
};

OptionsCorrection::OptionsCorrection(PParam *params, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new OptionsCorrectionForm)
{
    ui->setupUi(this);
    connectSignals();
    // Asks for the smallest size the layout allows, so the dialog does not keep the 652 by 647 set
    // in setupUi().
    resize(0, 0);
    // Borrowed, not owned: the destructor leaves it alone, so the caller must keep it alive as
    // long as the dialog. It must be set before getOptions() and setAvailabilities(), which both
    // read through it.
    this->params = params;
    // The maximum INS time: the 16-bit field, and the byte older devices read (at most 255).
    ui->binder->addRule({ui->T_Ins_Max_SB}, [this](TPrmData &image) {
        const int insTime = ui->T_Ins_Max_SB->value();
        image.Params.t_INS_max_new = quint16(insTime);
        // The limit comes before the narrowing: a time of 300 is stored here as 255, whereas a
        // bare cast to a byte would leave 44.
        image.Params.t_INS_max = quint8(std::min(insTime, 255));
    });
    // A heading correction type the user chooses stores the magnetometers flag as its box then
    // shows it ("Magnetometers" checks it); a flag that is set keeps the value it was set with.
    ui->binder->addRule({ui->headingCorrectionType_CB}, [this](TPrmData &image) {
        quint8 &v = image.Params.Use_mags;
        // An unchecked box stores 0. A checked one keeps a flag that is already nonzero, so a 3
        // stays 3, and turns a 0 into 1.
        v = !ui->Use_mags_ChB->isChecked() ? 0 : v != 0 ? v : 1;
    });
    // A type value of 5 is "Constant" with the reduced order estimator on, and shows the estimator
    // "On". Turned off by the user, the estimator turns such a 5 into a plain "Constant"; a 5 the
    // user replaces leaves the estimator stored as it is shown, on.
    QList<QWidget *> typesAndEstimator{ui->EstimatorOn, ui->EstimatorOff};
    // Picks out the ten type buttons by name prefix, which leaves out the "Cut on" and estimator
    // buttons. It needs the finished form, so it has to follow setupUi().
    for (QRadioButton *b : findChildren<QRadioButton *>())
        if (b->objectName().startsWith(QLatin1String("cor_G")) || b->objectName().startsWith(QLatin1String("cor_A")))
            typesAndEstimator << b;
    ui->binder->addRule(typesAndEstimator, [this](TPrmData &image) {
        TVEMParamPayload &p = image.Params;
        // The estimator may be shown on merely because a type is 5, so its state alone does not
        // tell whether the user asked for it; touched() makes the difference.
        const bool estimatorChosen = ui->binder->touched(ui->EstimatorOn) || ui->binder->touched(ui->EstimatorOff);
        if (estimatorChosen && ui->EstimatorOff->isChecked()) {
            // Each type is converted on its own: with cor_G at 5 and cor_A at 2, turning the
            // estimator off leaves 1 and 2.
            if (p.cor_G == kConstantWithEstimator)
                p.cor_G = 1;
            if (p.cor_A == kConstantWithEstimator)
                p.cor_A = 1;
        } else if (!estimatorChosen && ui->EstimatorOn->isChecked() && p.cor_G != kConstantWithEstimator
                   && p.cor_A != kConstantWithEstimator) {
            // Reached when neither type is 5 any longer. If cor_G was the only 5 and the user
            // picks "Mixed", nothing else would record that the estimator is on. While the other
            // type is still 5, that value carries the state and the field is left alone.
            p.Estimator = 1;
        }
    });
    ui->optionsCorrectionTabs->setCurrentIndex(0);
    // The signals are already connected, so changes made to the heading type during the read can
    // run its slot as well.
    getOptions();
    // Comes after the read, and before the layouts are settled so that their size reflects only
    // what remains visible.
    setAvailabilities();
    // Sized to the pages and fields this program type shows.
    optionsform::settleLayouts(this);
}

OptionsCorrection::~OptionsCorrection()
{
    // Also deletes the binder. The parameters are not touched, as they belong to the caller.
    delete ui;
}

void OptionsCorrection::connectSignals()
{
    // QDialog emits accepted only when the dialog is closed with OK, so Cancel or the close button
    // leaves the image as it was.
    connect(this, &QDialog::accepted, this, &OptionsCorrection::setOptions);
    connect(ui->headingCorrectionType_CB, &QComboBox::currentIndexChanged, this,
            &OptionsCorrection::processHeadingCorrectionTypeIndexChanged);
}

// Type 117 shows everything setupUi() built. Other types keep the Settings page, with some of its
// widgets hidden, and in most cases the heave page.
void OptionsCorrection::setAvailabilities()
{
    const int type = params->image.ProgramType;
    if (type == 117)
        return;

    // Removed pages stay children of the tab widget: they are still read and written.
    QList<QWidget *> kept{ui->settingsTab};
    // Type 226, for example, keeps Settings and Heave calculation, while 96 and 222 are left with
    // Settings alone.
    if (type != 96 && type != 222)
        kept << ui->heaveTab;
    for (QWidget *page : {ui->cor_GTab, ui->cor_ATab, ui->kalmanFilterTab, ui->settingsTab, ui->estimatorTab,
                          ui->heaveTab}) {
        // The index is looked up afresh for each page, because every removal shifts the pages
        // behind it.
        if (!kept.contains(page))
            ui->optionsCorrectionTabs->removeTab(ui->optionsCorrectionTabs->indexOf(page));
    }

    for (const Availability &a : kAvailabilities) {
        // A widget that is explicitly hidden stays hidden when its page is shown later. The lookup
        // covers the whole dialog by name, so object names have to be unique.
        if (QWidget *w = findChild<QWidget *>(QLatin1StringView(a.widget)))
            w->setVisible(a.shownIn(type));
    }
}

void OptionsCorrection::getOptions()
{
    const TVEMParamPayload &p = params->image.Params;
    // Forgets a check state held from an earlier read. This has to happen before the binder reads,
    // because a heading type set during the read can run the slot, which would otherwise keep or
    // give back the old state.
    useMagsHeld = false;
    ui->Use_mags_ChB->setEnabled(true);
    ui->binder->read(params->image);

    // A type of 5 is "Constant" with the reduced order estimator on.
    if (p.cor_G == kConstantWithEstimator)
        ui->cor_GConstant->setChecked(true);
    if (p.cor_A == kConstantWithEstimator)
        ui->cor_AConstant->setChecked(true);
    // One type of 5 is enough to show the estimator on, even if the Estimator field itself was
    // read as 0. The last rule in the constructor settles that difference when the image is
    // written.
    if (p.cor_G == kConstantWithEstimator || p.cor_A == kConstantWithEstimator)
        ui->EstimatorOn->setChecked(true);

    // Both zero (no time) lies below the box's range: shown as it is, and kept.
    ui->binder->showNumber(ui->T_Ins_Max_SB, p.t_INS_max_new != 0 ? p.t_INS_max_new : p.t_INS_max);

    // "Magnetometers" checks the disabled Use_mags box.
    processHeadingCorrectionTypeIndexChanged(ui->headingCorrectionType_CB->currentIndex());
    // Stays last, after all the changes the code above makes to the widgets, so that they belong
    // to the state being settled and are not left for later.
    ui->binder->settle();
}

void OptionsCorrection::setOptions()
{
    // Writes into the caller's image in place. accept() has committed the typed text by then, so
    // the boxes hold their final values.
    ui->binder->write(params->image);
}

void OptionsCorrection::processHeadingCorrectionTypeIndexChanged(int index)
{
    // Heading from the magnetometers always uses them; another type gives the box back as it was
    // before (as read, unless the user changed it then).
    if (index == 0) {
        // The slot can run twice in a row with index 0, once by signal during a read and once by
        // the direct call in getOptions(). Without this test, the second run would remember the
        // check mark forced by the first, and a box read as unchecked would come back checked.
        if (!useMagsHeld) {
            useMagsBefore = ui->Use_mags_ChB->isChecked();
            useMagsHeld = true;
        }
        ui->Use_mags_ChB->setEnabled(false);
        ui->Use_mags_ChB->setChecked(true);
    } else {
        ui->Use_mags_ChB->setEnabled(true);
        // Only the first change away from "Magnetometers" gives the state back. Going from "AHRS"
        // to "GNSS track", for instance, leaves the box as the user set it. An index of -1, with
        // nothing selected, also takes this branch.
        if (useMagsHeld) {
            useMagsHeld = false;
            ui->Use_mags_ChB->setChecked(useMagsBefore);
        }
    }
}

void OptionsCorrection::accept()
{
    // Text still being typed has to become a value before the binder reads the boxes. If a box
    // cannot be committed, the dialog stays open and nothing is written.
    if (!TypedBox::commitAll(this))
        return;
    // Closes the dialog and emits accepted, which runs setOptions().
    QDialog::accept();
}
