/*
 * Builds the sensor dialog, a set of tab pages for calibration matrices, thermal compensation,
 * thermometer scales and range settings, and carries their values to and from params->image. Build
 * functions create the pages and collect captions and list items, which retranslateUi then sets;
 * bindings() pairs the boxes with image fields by name. The range byte sensorsSet is handled apart
 * from those bindings, by decodeSensorsSet and a binder rule. On OK, accept refuses a changed
 * matrix with unset elements; otherwise setOptions writes the image and has params recompute the
 * fields derived from changed matrices.
 */
#include "options/optionssensors.h"

#include "kernel/link/pmatrix.h"
#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/optionsmessage.h"
#include "options/rangemark.h"
#include "options/typedbox.h"
#include "params/pparam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <cstring>
#include <vector>

namespace {

// Used for lookups at run time; it has to equal the literal in the QT_TRANSLATE_NOOP marks, which
// cannot take it from here.
const char *const kContext = "OptionsSensors";

// The 2 x 3 thermal-compensation fields: sensor page, model page, field, title, row labels.
struct ThermoGroup
{
    int sensor; // 0 gyros, 1 accelerometers, 2 magnetometers
    int model;  // 0 piecewise-linear, 1 polynomial
    // Serves as image field name, as name of the group box and as the stem of its label names.
    const char *field;
    const char *title;
    // The row texts are captions beside the boxes and take no part in the bindings, so they do not
    // scale the numbers shown.
    const char *row0;
    const char *row1;
};

// Three sensors times two models times two groups gives twelve entries. bindings() lists the same
// twelve field names again, so an entry added here needs its name there, or its boxes stay
// unbound.
constexpr ThermoGroup kThermoGroups[] = {
    {0, 0, "ga1", QT_TRANSLATE_NOOP("OptionsSensors", "Bias, ga1"), "x 1e-00", "x 1e-00"},
    {0, 0, "ga2", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors, ga2"), "x 1e-06", "x 1e-06"},
    {0, 1, "gpoly1", QT_TRANSLATE_NOOP("OptionsSensors", "Bias, gpoly1"), "x 1e-00", "x 1e-06"},
    {0, 1, "gpoly2", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors, gpoly2"), "x 1e-06", "x 1e-12"},
    {1, 0, "aa1", QT_TRANSLATE_NOOP("OptionsSensors", "Bias, aa1"), "x 1e-00", "x 1e-00"},
    {1, 0, "aa2", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors, aa2"), "x 1e-06", "x 1e-06"},
    {1, 1, "apoly1", QT_TRANSLATE_NOOP("OptionsSensors", "Bias, apoly1"), "x 1e-00", "x 1e-06"},
    {1, 1, "apoly2", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors, apoly2"), "x 1e-06", "x 1e-12"},
    {2, 0, "ma1", QT_TRANSLATE_NOOP("OptionsSensors", "Bias, ma1"), "x 1e-00", "x 1e-00"},
    {2, 0, "ma2", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors, ma2"), "x 1e-06", "x 1e-06"},
    {2, 1, "mpoly1", QT_TRANSLATE_NOOP("OptionsSensors", "Bias, mpoly1"), "x 1e-00", "x 1e-06"},
    {2, 1, "mpoly2", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors, mpoly2"), "x 1e-06", "x 1e-12"},
};

// The five iron-correction sets: page, tab text, soft-iron field, hard-iron field.
struct IronSet
{
    const char *page;
    const char *text;
    const char *soft;
    const char *hard;
    const char *softTitle;
    const char *hardTitle;
};

// One entry makes both a tab page in buildMagnetometers and two bindings in bindings(), so a new
// set needs no change elsewhere in this form. The order is the order of the tabs.
constexpr IronSet kIronSets[] = {
    {"ironCorrectionVemTab", QT_TRANSLATE_NOOP("OptionsSensors", "TALVO"), "Tm_c", "Hm0",
     QT_TRANSLATE_NOOP("OptionsSensors", "Soft, Tm_c"), QT_TRANSLATE_NOOP("OptionsSensors", "Hard, Hm0")},
    {"ironCorrectionOptoVemTab", QT_TRANSLATE_NOOP("OptionsSensors", "OptoVEM"), "Tm_c_OptoVEM", "Hm0_OptoVEM",
     QT_TRANSLATE_NOOP("OptionsSensors", "Soft, Tm_c_OptoVEM"), QT_TRANSLATE_NOOP("OptionsSensors", "Hard, Hm0_OptoVEM")},
    {"ironCorrection2D2TTab", QT_TRANSLATE_NOOP("OptionsSensors", "2D-2T"), "Tm_c_2D2T", "Hm0_2D2T",
     QT_TRANSLATE_NOOP("OptionsSensors", "Soft, Tm_c_2D2T"), QT_TRANSLATE_NOOP("OptionsSensors", "Hard, Hm0_2D2T")},
    {"ironCorrectionZoneTab", QT_TRANSLATE_NOOP("OptionsSensors", "Zone"), "Tm_c_Z", "Hm0_Z",
     QT_TRANSLATE_NOOP("OptionsSensors", "Soft, Tm_c_Z"), QT_TRANSLATE_NOOP("OptionsSensors", "Hard, Hm0_Z")},
    {"ironCorrectionAutoClbTab", QT_TRANSLATE_NOOP("OptionsSensors", "Auto calibration"), "Tm_c_AC", "Hm0_AC",
     QT_TRANSLATE_NOOP("OptionsSensors", "Soft, Tm_c_AC"), QT_TRANSLATE_NOOP("OptionsSensors", "Hard, Hm0_AC")},
};

// The page has no parent yet; addPage hands it to a tab widget, which takes ownership.
QWidget *page(const char *name)
{
    auto *w = new QWidget;
    w->setObjectName(QLatin1StringView(name));
    return w;
}

QTabWidget *tabs(QWidget *parent, const char *name)
{
    auto *t = new QTabWidget(parent);
    t->setObjectName(QLatin1StringView(name));
    return t;
}

QComboBox *combo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1StringView(name));
    return c;
}

QLabel *centredLabel(QWidget *parent, const char *name)
{
    QLabel *l = optionsform::label(parent, name);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A settings group whose grid has vertical spacing 1 and margins 0 above and 4 below.
QGridLayout *tightGrid(QGroupBox *box)
{
    auto *g = new QGridLayout(box);
    g->setVerticalSpacing(1);
    // Left and right margins are kept as the style gives them; just top and bottom are replaced.
    const QMargins m = g->contentsMargins();
    g->setContentsMargins(m.left(), 0, m.right(), 4);
    return g;
}

QGroupBox *groupBox(QWidget *parent, const char *name)
{
    auto *b = new QGroupBox(parent);
    b->setObjectName(QLatin1StringView(name));
    return b;
}

// Gyro and accelerometer range codes (item index + 1; 0 for the first item) of a stored range
// byte: the byte's halves, or one of the single codes of older devices.
void decodeSensorsSet(quint8 v, int &gyro, int &acc)
{
    // The single codes 0 to 5 have an empty upper half, so they cannot be confused with a pair
    // whose gyro code is 1 or more. Code 4, for instance, means gyro code 5, the 300 deg/s item,
    // and accelerometer code 2, the 6G item.
    switch (v) {
    case 0: case 1: gyro = 5; acc = 1; return;
    case 2: gyro = 6; acc = 1; return;
    case 3: gyro = 8; acc = 1; return;
    case 4: gyro = 5; acc = 2; return;
    case 5: gyro = 2; acc = 2; return;
    default:
        // 0x85 splits into gyro code 8 and accelerometer code 5, the last items of the two lists.
        // A half can reach 15, more than either list has items, which is why showRangeCode can add
        // one.
        gyro = v >> 4;
        acc = v & 0x0F;
    }
}

// Shows a range code: its item, the first item for 0, or an extra item for a code beyond the list.
void showRangeCode(QComboBox *combo, int code)
{
    // Must come first: an extra item left from an earlier read would raise count() and let a code
    // beyond the list pass as a regular one.
    optionsform::removeStoredValueItem(combo);
    // The gyro list has 8 items, so code 8 selects index 7 and code 9 gets an extra item.
    if (code <= combo->count())
        combo->setCurrentIndex(code == 0 ? 0 : code - 1);
    else
        optionsform::selectStoredValueItem(combo, code, QString::number(code));
}

// The range code a combo stores: its item index + 1, or the code of its extra item.
int rangeCode(const QComboBox *combo)
{
    qint64 code = 0;
    // The extra item's position says nothing about its code: code 12 would sit ninth in the gyro
    // list, and index + 1 would turn it into 9.
    if (optionsform::storedValueItem(combo, &code))
        return int(code);
    return combo->currentIndex() + 1;
}

} // namespace

// While the pages are built, captions and list items are merely collected; retranslateUi sets
// them. The members keep those widgets that the dialog or a later step has to reach again; the
// rest are found by object name.
class OptionsSensorsForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QTabWidget *optionsSensorsTabs = nullptr;
    QTabWidget *ironCorrectionTabs = nullptr;
    QTabWidget *thermoCompensationTabs = nullptr;
    QTabWidget *thermoCompensationGTabs = nullptr;
    QTabWidget *thermoCompensationATabs = nullptr;
    QTabWidget *thermoCompensationMTabs = nullptr;
    QComboBox *gyroSensorSet = nullptr;
    QComboBox *accSensorSet = nullptr;
    QComboBox *accelBandWidth_CB = nullptr;
    QLabel *accLabel = nullptr;
    QLabel *accLabel_2 = nullptr;
    QLabel *gyroLabel_2 = nullptr;
    QGroupBox *sensorVariantBox = nullptr;
    QGroupBox *rotatedSensors_GB = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    OptionBinder *binder = nullptr;

    // Called while the dialog's child widgets still exist, ahead of the base class that deletes
    // them.
    ~OptionsSensorsForm() { delete binder; }

    // Creates pages, binder and texts in that order, since the binder is given names of widgets
    // that must exist and the texts go to widgets registered by the build functions.
    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("OptionsSensors"));
        dialog->resize(714, 513);
        gridLayout = new QGridLayout(dialog);
        optionsSensorsTabs = tabs(dialog, "optionsSensorsTabs");
        gridLayout->addWidget(optionsSensorsTabs, 0, 0, 1, 3);
        buttonBox = optionsform::okCancel(dialog);
        gridLayout->addWidget(buttonBox, 1, 2);
        caption(dialog, QT_TRANSLATE_NOOP("OptionsSensors", "Sensors options"));

        // The order of the pages matters: for program type 60 setAvailabilities removes indices 0
        // to 4 and counts on Settings being the sixth page.
        addPage(optionsSensorsTabs, buildGyros(), QT_TRANSLATE_NOOP("OptionsSensors", "Gyros"));
        addPage(optionsSensorsTabs, buildAccelerometers(), QT_TRANSLATE_NOOP("OptionsSensors", "Accelerometers"));
        addPage(optionsSensorsTabs, buildMagnetometers(), QT_TRANSLATE_NOOP("OptionsSensors", "Magnetometers"));
        addPage(optionsSensorsTabs, buildThermoCompensation(),
                QT_TRANSLATE_NOOP("OptionsSensors", "Thermo compensation"));
        addPage(optionsSensorsTabs, buildThermoSensors(), QT_TRANSLATE_NOOP("OptionsSensors", "Thermo sensors"));
        addPage(optionsSensorsTabs, buildSettings(), QT_TRANSLATE_NOOP("OptionsSensors", "Settings"));

        binder = new OptionBinder(dialog, bindings());
        binder->configure();
        // Fills the combo boxes, so it has to run before getOptions selects items in them.
        retranslateUi(dialog);
    }

    // Chooses the setter by the kind of widget. The combo boxes are cleared and refilled, so a
    // call after getOptions would lose their selections and would need a new read.
    void retranslateUi(QDialog *)
    {
        const auto tr = [](const char *text) { return QCoreApplication::translate(kContext, text); };
        for (const Caption &c : std::as_const(captions)) {
            // Tabs are tested first, because a page is a plain QWidget and would otherwise fall
            // through to setWindowTitle, the branch meant for the dialog. The index is looked up
            // anew because pages can be removed; a removed page gives -1, which setTabText
            // ignores.
            if (c.tabs)
                c.tabs->setTabText(c.tabs->indexOf(c.widget), tr(c.text));
            else if (auto *box = qobject_cast<QGroupBox *>(c.widget))
                box->setTitle(tr(c.text));
            else if (auto *label = qobject_cast<QLabel *>(c.widget))
                label->setText(tr(c.text));
            else if (auto *button = qobject_cast<QAbstractButton *>(c.widget))
                button->setText(tr(c.text));
            else
                c.widget->setWindowTitle(tr(c.text));
        }
        // Items without a translation mark, such as "25 Hz", go through the same lookup and come
        // back unchanged when no translation exists.
        for (const Items &i : std::as_const(items)) {
            i.combo->clear();
            for (const char *text : i.texts)
                i.combo->addItem(tr(text));
        }
    }

private:
    struct Caption
    {
        QWidget *widget;
        // Just the pointer is kept, so the text has to outlive the form; string literals do.
        const char *text;
        QTabWidget *tabs = nullptr; // the text is the tab text of `widget` in these tabs
    };
    struct Items
    {
        QComboBox *combo;
        // The position in this vector becomes the item index, and with it the value the combo box
        // stands for.
        std::vector<const char *> texts;
    };
    std::vector<Caption> captions;
    std::vector<Items> items;

    void caption(QWidget *w, const char *text) { captions.push_back({w, text}); }
    // The tab starts with an empty text; storing t with the caption is what tells retranslateUi to
    // set a tab text instead of a title.
    void addPage(QTabWidget *t, QWidget *p, const char *text)
    {
        t->addTab(p, QString());
        captions.push_back({p, text, t});
    }
    // The field name is passed on both as group name and as field name, so the boxes can be found
    // again from it: accept looks for N_c_12 as row 1, column 2 of N_c. The three-element vectors
    // are requested with cols 0.
    QGroupBox *matrixGroup(QWidget *parent, const char *field, const char *title, int rows, int cols)
    {
        QGroupBox *box = optionsform::spinGroup(parent, field, field, rows, cols);
        caption(box, title);
        return box;
    }

    QWidget *buildGyros()
    {
        QWidget *p = page("gyrosTab");
        auto *g = new QGridLayout(p);
        g->addWidget(matrixGroup(p, "N_c", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors (code/(deg/s)), N_c"), 3, 3), 0, 0);
        g->addWidget(matrixGroup(p, "Uw00", QT_TRANSLATE_NOOP("OptionsSensors", "Bias (code), Uw00"), 3, 0), 0, 1);
        g->addWidget(matrixGroup(p, "B_c", QT_TRANSLATE_NOOP("OptionsSensors", "G-sensitivity (code/g), B_c"), 3, 3), 1, 0);
        // An empty stretching row below the groups keeps them at the top of the page.
        g->setRowStretch(2, 1);
        return p;
    }

    QWidget *buildAccelerometers()
    {
        QWidget *p = page("accelerometersTab");
        auto *g = new QGridLayout(p);
        g->addWidget(matrixGroup(p, "Q_c", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors (code/g), Q_c"), 3, 3), 0, 0);
        g->addWidget(matrixGroup(p, "Ua00", QT_TRANSLATE_NOOP("OptionsSensors", "Bias (code), Ua00"), 3, 0), 0, 1);
        g->setRowStretch(1, 1);
        return p;
    }

    // Stacks three parts: the scale and bias groups, the iron correction tabs and the results of
    // the last field calibration.
    QWidget *buildMagnetometers()
    {
        QWidget *p = page("magnetometersTab");
        auto *g = new QGridLayout(p);
        g->addWidget(matrixGroup(p, "M_c", QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors (code/nT), M_c"), 3, 3), 0, 0);
        g->addWidget(matrixGroup(p, "Um00", QT_TRANSLATE_NOOP("OptionsSensors", "Bias (code), Um00"), 3, 0), 0, 1);

        QGroupBox *iron = groupBox(p, "ironCorrection");
        caption(iron, QT_TRANSLATE_NOOP("OptionsSensors", "Iron correction"));
        auto *ironLayout = new QGridLayout(iron);
        ironCorrectionTabs = tabs(iron, "ironCorrectionTabs");
        ironLayout->addWidget(ironCorrectionTabs, 0, 0);
        // Each set gets a page with its 3 x 3 soft-iron matrix beside its three-element hard-iron
        // vector; the stretch keeps the two together on the left.
        for (const IronSet &set : kIronSets) {
            QWidget *ip = page(set.page);
            auto *h = new QHBoxLayout(ip);
            h->addWidget(matrixGroup(ip, set.soft, set.softTitle, 3, 3));
            h->addWidget(matrixGroup(ip, set.hard, set.hardTitle, 3, 0));
            h->addStretch(1);
            addPage(ironCorrectionTabs, ip, set.text);
        }
        g->addWidget(iron, 1, 0, 1, 3);

        QGroupBox *last = groupBox(p, "lastFieldCalibration");
        caption(last, QT_TRANSLATE_NOOP("OptionsSensors", "Last field calibration"));
        auto *h = new QHBoxLayout(last);
        // The spin names are also the field names in bindings(), where their ranges are given.
        const struct { const char *label; const char *spin; const char *text; } results[] = {
            {"CalibrTypeLabel", "CalibrType", QT_TRANSLATE_NOOP("OptionsSensors", "Type")},
            {"ClbCountLabel", "ClbCount", QT_TRANSLATE_NOOP("OptionsSensors", "Number of points")},
            {"ClbSuccessLabel", "ClbSuccess", QT_TRANSLATE_NOOP("OptionsSensors", "Success")},
        };
        for (const auto &r : results) {
            QLabel *l = optionsform::label(last, r.label);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            caption(l, r.text);
            h->addWidget(l);
            h->addWidget(optionsform::spinBox(last, r.spin));
        }
        g->addWidget(last, 2, 0);
        g->setRowStretch(3, 1);
        return p;
    }

    // Nests tabs two deep: the outer tabs choose the sensor, the inner ones the model, and each
    // model page receives the two groups that kThermoGroups lists for that pair.
    QWidget *buildThermoCompensation()
    {
        QWidget *p = page("thermoCompensationTab");
        auto *g = new QGridLayout(p);

        QGroupBox *type = groupBox(p, "ThermoCompType");
        caption(type, QT_TRANSLATE_NOOP("OptionsSensors", "Thermo compensation type"));
        auto *typeLayout = new QHBoxLayout(type);
        const QMargins m = typeLayout->contentsMargins();
        typeLayout->setContentsMargins(m.left(), 2, m.right(), 3);
        // The two buttons share one parent, so Qt lets just one be checked. bindings() ties both
        // to the field ThermoCompType, with value 0 for the first and 1 for the second.
        for (const auto &[name, text] : {std::pair{"ThermoCompTypeA", QT_TRANSLATE_NOOP("OptionsSensors", "Piecewise-linear")},
                                         std::pair{"ThermoCompTypeP", QT_TRANSLATE_NOOP("OptionsSensors", "Polynomial")}}) {
            auto *b = new QRadioButton(type);
            b->setObjectName(QLatin1StringView(name));
            caption(b, text);
            typeLayout->addWidget(b);
        }
        g->addWidget(type, 0, 0);

        thermoCompensationTabs = tabs(p, "thermoCompensationTabs");
        g->addWidget(thermoCompensationTabs, 1, 0, 1, 2);
        // The nine nominal temperatures are spread over three pages: the gyros take the field
        // T_Nominal_0 and elements 0 and 1 of T_Nominal_1_8, the accelerometers elements 2 to 4,
        // the magnetometers 5 to 7. The last digit in a box name is the element, not the sensor
        // axis.
        const struct {
            const char *page; const char *text; const char *tabs; const char *linear; const char *poly;
            const char *nominal; const char *spins[3];
        } sensors[] = {
            {"gyrosCompensationTab", QT_TRANSLATE_NOOP("OptionsSensors", "Gyros"), "thermoCompensationGTabs",
             "thermoCompensationGATab", "thermoCompensationGPTab", "gyrosT_Nominal",
             {"T_Nominal_0", "T_Nominal_1_8_0", "T_Nominal_1_8_1"}},
            {"accelerometersCompensationTab", QT_TRANSLATE_NOOP("OptionsSensors", "Accelerometers"),
             "thermoCompensationATabs", "thermoCompensationAATab", "thermoCompensationAPTab", "accelerometersT_Nominal",
             {"T_Nominal_1_8_2", "T_Nominal_1_8_3", "T_Nominal_1_8_4"}},
            {"magnetometersCompensationTab", QT_TRANSLATE_NOOP("OptionsSensors", "Magnetometers"),
             "thermoCompensationMTabs", "thermoCompensationMATab", "thermoCompensationMPTab", "magnetometersT_Nominal",
             {"T_Nominal_1_8_5", "T_Nominal_1_8_6", "T_Nominal_1_8_7"}},
        };
        // Addresses of the form's members, in the order of the sensors table, so that the loop can
        // store each new tab widget in its own member.
        QTabWidget **modelTabs[] = {&thermoCompensationGTabs, &thermoCompensationATabs, &thermoCompensationMTabs};
        for (int s = 0; s < 3; ++s) {
            QWidget *sp = page(sensors[s].page);
            auto *sg = new QGridLayout(sp);
            QTabWidget *mt = tabs(sp, sensors[s].tabs);
            *modelTabs[s] = mt;
            sg->addWidget(mt, 0, 0);
            // Indexed by ThermoGroup::model, so the linear page has to stay at 0 and the
            // polynomial one at 1.
            QWidget *modelPages[2] = {page(sensors[s].linear), page(sensors[s].poly)};
            // A layout constructed with a widget installs itself there, so the pointer need not be
            // kept; the groups are added through mp->layout() below.
            for (QWidget *mp : modelPages)
                new QVBoxLayout(mp);
            // Scans the whole table for each sensor; entries of the same model keep their table
            // order, so bias stands above scale factors.
            for (const ThermoGroup &tg : kThermoGroups) {
                if (tg.sensor != s)
                    continue;
                QWidget *mp = modelPages[tg.model];
                QGroupBox *box = optionsform::spinGroup(mp, tg.field, tg.field, 2, 3);
                caption(box, tg.title);
                // Relies on spinGroup giving the box a grid layout; the cast does not check it.
                // The three values of a row take columns 0 to 2, which leaves column 3 for the
                // multiplier label.
                auto *grid = static_cast<QGridLayout *>(box->layout());
                for (int r = 0; r < 2; ++r) {
                    // Gives ga1_0Label and ga1_1Label for the field ga1. The byte array is a named
                    // variable so that the characters stay valid while label() uses them.
                    const QByteArray name = QByteArray(tg.field) + (r == 0 ? "_0Label" : "_1Label");
                    QLabel *l = optionsform::label(box, name.constData());
                    caption(l, r == 0 ? tg.row0 : tg.row1);
                    grid->addWidget(l, r, 3);
                }
                mp->layout()->addWidget(box);
            }
            addPage(mt, modelPages[0], QT_TRANSLATE_NOOP("OptionsSensors", "Piecewise-linear"));
            addPage(mt, modelPages[1], QT_TRANSLATE_NOOP("OptionsSensors", "Polynomial"));

            QGroupBox *nominal = groupBox(sp, sensors[s].nominal);
            caption(nominal, QT_TRANSLATE_NOOP("OptionsSensors", "Nominal temperatures (code), T_Nominal"));
            auto *nl = new QHBoxLayout(nominal);
            for (const char *spin : sensors[s].spins)
                nl->addWidget(optionsform::spinBox(nominal, spin));
            // The nominal temperatures sit below the model tabs and not inside them, so they stay
            // in view whichever model is chosen.
            sg->addWidget(nominal, 1, 0);
            sg->setRowStretch(2, 1);
            addPage(thermoCompensationTabs, sp, sensors[s].text);
        }
        return p;
    }

    // Lays out a small table with one row per sensor, a scale factor column and a bias column;
    // each box name is also its field name in bindings().
    QWidget *buildThermoSensors()
    {
        QWidget *p = page("thermoSensorsTab");
        auto *g = new QGridLayout(p);
        QLabel *sf = optionsform::label(p, "SFLabel");
        caption(sf, QT_TRANSLATE_NOOP("OptionsSensors", "Scale factors (deg C/code)"));
        QLabel *bias = optionsform::label(p, "BiasLabel");
        caption(bias, QT_TRANSLATE_NOOP("OptionsSensors", "Bias (deg C)"));
        g->addWidget(sf, 0, 1);
        g->addWidget(bias, 0, 2);
        const struct { const char *label; const char *text; const char *sf; const char *bias; } rows[] = {
            {"termoGLabel", QT_TRANSLATE_NOOP("OptionsSensors", "Gyros"), "SFG", "BiasG"},
            {"termoALabel", QT_TRANSLATE_NOOP("OptionsSensors", "Accelerometers"), "SFA", "BiasA"},
            {"termoMLabel", QT_TRANSLATE_NOOP("OptionsSensors", "Magnetometers"), "SFM", "BiasM"},
        };
        // Row 0 holds the column headings, so the sensors take rows 1 to 3 and r ends at 4, the
        // empty row that gets the stretch.
        int r = 1;
        for (const auto &row : rows) {
            QLabel *l = optionsform::label(p, row.label);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            caption(l, row.text);
            g->addWidget(l, r, 0);
            g->addWidget(optionsform::doubleSpinBox(p, row.sf), r, 1);
            g->addWidget(optionsform::doubleSpinBox(p, row.bias), r, 2);
            ++r;
        }
        g->setRowStretch(r, 1);
        g->setColumnStretch(3, 1);
        return p;
    }

    // The page that remains for program type 60. Its combo boxes are entered in items and stay
    // empty until retranslateUi runs.
    QWidget *buildSettings()
    {
        QWidget *p = page("rangeBandWidthTab");
        auto *g = new QGridLayout(p);

        QGroupBox *range = groupBox(p, "sensorSetBox");
        caption(range, QT_TRANSLATE_NOOP("OptionsSensors", "Range"));
        QGridLayout *rg = tightGrid(range);
        gyroLabel_2 = centredLabel(range, "gyroLabel_2");
        caption(gyroLabel_2, QT_TRANSLATE_NOOP("OptionsSensors", "Gyro"));
        accLabel = centredLabel(range, "accLabel");
        caption(accLabel, QT_TRANSLATE_NOOP("OptionsSensors", "Acc"));
        gyroSensorSet = combo(range, "gyroSensorSet");
        accSensorSet = combo(range, "accSensorSet");
        rg->addWidget(gyroLabel_2, 0, 0, 1, 2);
        rg->addWidget(accLabel, 0, 2);
        rg->addWidget(gyroSensorSet, 1, 0, 1, 2);
        rg->addWidget(accSensorSet, 1, 2);
        // The position gives the range code, index + 1: the fifth text, 300 deg/s, is code 5.
        // Inserting or moving an entry would change what a stored sensorsSet means.
        items.push_back({gyroSensorSet, {"Gyro 0062 deg/s", "Gyro 0075 deg/s", "Gyro 0120 deg/s", "Gyro 0240 deg/s",
                                         "Gyro 0300 deg/s", "Gyro 0450 deg/s", "Gyro 0500 deg/s", "Gyro 0950 deg/s"}});
        // The same rule as for the gyros: "Accel 6G" is second and so has code 2.
        items.push_back({accSensorSet, {"Accel 2G", "Accel 6G", "Accel 8G", "Accel 10G", "Accel 15G"}});
        g->addWidget(range, 0, 0);

        sensorVariantBox = groupBox(p, "sensorVariantBox");
        caption(sensorVariantBox, QT_TRANSLATE_NOOP("OptionsSensors", "SensorVariant"));
        QGridLayout *vg = tightGrid(sensorVariantBox);
        QLabel *accLabel_3 = centredLabel(sensorVariantBox, "accLabel_3");
        caption(accLabel_3, QT_TRANSLATE_NOOP("OptionsSensors", "Acc"));
        QLabel *magLabel = centredLabel(sensorVariantBox, "magLabel");
        caption(magLabel, QT_TRANSLATE_NOOP("OptionsSensors", "Mag"));
        QComboBox *accVariant = combo(sensorVariantBox, "accSensorVariant");
        QComboBox *magVariant = combo(sensorVariantBox, "magSensorVariant");
        vg->addWidget(accLabel_3, 0, 0);
        vg->addWidget(magLabel, 0, 1, 1, 2);
        vg->addWidget(accVariant, 1, 0);
        vg->addWidget(magVariant, 1, 1, 1, 2);
        items.push_back({accVariant, {QT_TRANSLATE_NOOP("OptionsSensors", "IMU Internal"),
                                      QT_TRANSLATE_NOOP("OptionsSensors", "IMU External")}});
        items.push_back({magVariant, {QT_TRANSLATE_NOOP("OptionsSensors", "IMU Internal"),
                                      QT_TRANSLATE_NOOP("OptionsSensors", "IMU External"),
                                      QT_TRANSLATE_NOOP("OptionsSensors", "Absent")}});
        g->addWidget(sensorVariantBox, 0, 1);

        QGroupBox *band = groupBox(p, "bandWidthBox");
        caption(band, QT_TRANSLATE_NOOP("OptionsSensors", "Bandwidth"));
        QGridLayout *bg = tightGrid(band);
        QLabel *gyroLabel_3 = centredLabel(band, "gyroLabel_3");
        caption(gyroLabel_3, QT_TRANSLATE_NOOP("OptionsSensors", "Gyro"));
        accLabel_2 = centredLabel(band, "accLabel_2");
        caption(accLabel_2, QT_TRANSLATE_NOOP("OptionsSensors", "Acc"));
        QComboBox *gyroBand = combo(band, "gyroBandWidth_CB");
        accelBandWidth_CB = combo(band, "accelBandWidth_CB");
        accelBandWidth_CB->setFixedWidth(95);
        bg->addWidget(gyroLabel_3, 0, 0, 1, 2);
        bg->addWidget(accLabel_2, 0, 2);
        bg->addWidget(gyroBand, 1, 0, 1, 2);
        bg->addWidget(accelBandWidth_CB, 1, 2);
        items.push_back({gyroBand, {QT_TRANSLATE_NOOP("OptionsSensors", "No"), "10 Hz", "25 Hz", "50 Hz", "75 Hz",
                                    "100 Hz", "200 Hz"}});
        // A single choice, and setAvailabilities disables the box for each program type.
        items.push_back({accelBandWidth_CB, {QT_TRANSLATE_NOOP("OptionsSensors", "Default")}});
        g->addWidget(band, 1, 0);

        rotatedSensors_GB = groupBox(p, "rotatedSensors_GB");
        caption(rotatedSensors_GB, QT_TRANSLATE_NOOP("OptionsSensors", "Rotated Sensors"));
        auto *rot = new QGridLayout(rotatedSensors_GB);
        QLabel *vesko = optionsform::label(rotatedSensors_GB, "Vesko_LB");
        caption(vesko, QT_TRANSLATE_NOOP("OptionsSensors", "Vesko"));
        QLabel *adxl = optionsform::label(rotatedSensors_GB, "ADXL355_LB");
        caption(adxl, QT_TRANSLATE_NOOP("OptionsSensors", "ADXL355"));
        // One check box stands for both labels, so it spans their two rows and carries no text of
        // its own.
        auto *rotate = new QCheckBox(rotatedSensors_GB);
        rotate->setObjectName(QStringLiteral("rotateVesko_ADXL355_CB"));
        rotate->setFixedWidth(15);
        rotate->setLayoutDirection(Qt::RightToLeft);
        rot->addWidget(vesko, 0, 0);
        rot->addWidget(adxl, 1, 0);
        rot->addWidget(rotate, 0, 1, 2, 1);
        g->addWidget(rotatedSensors_GB, 1, 1);

        QGroupBox *output = groupBox(p, "outputVariant_GB");
        caption(output, QT_TRANSLATE_NOOP("OptionsSensors", "Output variant"));
        auto *og = new QGridLayout(output);
        QComboBox *outputVariant = combo(output, "outputVariant_CB");
        og->addWidget(outputVariant, 0, 0);
        // The binding to Output_var stores the choice, so the order of these three is part of the
        // stored format.
        items.push_back({outputVariant, {QT_TRANSLATE_NOOP("OptionsSensors", "Instant angular rate and acceleration"),
                                         QT_TRANSLATE_NOOP("OptionsSensors", "Average angular rate and acceleration"),
                                         QT_TRANSLATE_NOOP("OptionsSensors", "Delta Theta and Delta Velocity")}});
        g->addWidget(output, 2, 0);
        g->setRowStretch(3, 1);
        g->setColumnStretch(2, 1);
        return p;
    }

    // Every bound widget, in the order the fields are read and written. The range byte
    // sensorsSet, two combos in the halves of one byte, is the dialog's own.
    static QList<OptionBinding> bindings()
    {
        using B = OptionBinding;
        // One name serves as field and as stem of the box names, and B::Elements lets a single row
        // cover all elements of the array.
        const auto floats = [](const char *field, int decimals) {
            return B::decimal(field, field, decimals, -100000, 100000, 1, B::Elements);
        };
        // The magnetometer scale and bias get 10 decimals and the others 6, as a scale in codes
        // per nT can be far smaller than one per g or per deg/s.
        QList<B> rows = {floats("N_c", 6), floats("Uw00", 6), floats("B_c", 6), floats("Q_c", 6),
                         floats("Ua00", 6), floats("M_c", 10), floats("Um00", 10)};
        for (const IronSet &set : kIronSets)
            rows << floats(set.soft, 6) << floats(set.hard, 6);
        rows << B::integer("CalibrType", "CalibrType", 0, 255) << B::integer("ClbCount", "ClbCount", 0, 255)
             << B::integer("ClbSuccess", "ClbSuccess", 0, 1);
        rows << B::radio("ThermoCompTypeA", "ThermoCompType", 0)
             << B::radio("ThermoCompTypeP", "ThermoCompType", 1);
        // Has to hold the same names as kThermoGroups; a field missing here would show boxes that
        // are never filled or stored.
        for (const char *f : {"ga1", "ga2", "gpoly1", "gpoly2", "aa1", "aa2", "apoly1", "apoly2", "ma1", "ma2",
                              "mpoly1", "mpoly2"})
            rows << floats(f, 6);
        // Two fields for nine boxes: T_Nominal_0 is a single value, T_Nominal_1_8 an array whose
        // eight elements go to boxes ending in 0 to 7.
        rows << B::integer("T_Nominal_0", "T_Nominal_0", -50000, 50000)
             << B::integer("T_Nominal_1_8", "T_Nominal_1_8", -50000, 50000, 1, B::Elements);
        for (const char *f : {"SFG", "SFA", "SFM"})
            rows << B::decimal(f, f, 6, -100, 100);
        for (const char *f : {"BiasG", "BiasA", "BiasM"})
            rows << B::decimal(f, f, 2, -1000, 1000);
        rows << B::combo("accSensorVariant", "Accel_var") << B::combo("magSensorVariant", "Mag_var")
             << B::check("rotateVesko_ADXL355_CB", "rotated_sensors")
             << B::combo("gyroBandWidth_CB", "Gyro_Bandwidth") << B::combo("accelBandWidth_CB", "Accel_Bandwidth")
             << B::combo("outputVariant_CB", "Output_var");
        return rows;
    }
};

// Here the availabilities are set before the values are read, which works because they depend on
// ProgramType and not on a selected item. The rule for the range byte is added before the first
// read. params is used by each later step and is not owned by the dialog.
OptionsSensors::OptionsSensors(PParam *params, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new OptionsSensorsForm)
{
    ui->setupUi(this);
    resize(0, 0);
    // accepted is the one signal that leads to setOptions, so a cancelled dialog stores nothing.
    connect(this, &QDialog::accepted, this, &OptionsSensors::setOptions);
    this->params = params;
    // High nibble: gyro range code, low nibble: accelerometer range code; a code beyond a list
    // goes back as it came.
    ui->binder->addRule({ui->gyroSensorSet, ui->accSensorSet}, [this](TPrmData &image) {
        // Gyro item 5 and accelerometer item 2 give 5 x 16 + 2 = 82, or 0x52, which
        // decodeSensorsSet splits back into 5 and 2. Codes of extra items come from one half of a
        // byte, at most 15, so they cannot spill into the other half.
        image.Params.sensorsSet = quint8((rangeCode(ui->gyroSensorSet) * 16 + rangeCode(ui->accSensorSet)) & 0xFF);
    });
    setAvailabilities();
    // Set after setAvailabilities, so that index 0 is the first page still present: Gyros in
    // general, Settings for program type 60.
    for (QTabWidget *t : {ui->optionsSensorsTabs, ui->ironCorrectionTabs, ui->thermoCompensationTabs,
                          ui->thermoCompensationGTabs, ui->thermoCompensationATabs, ui->thermoCompensationMTabs})
        t->setCurrentIndex(0);
    getOptions();
    optionsform::settleLayouts(this);
}

OptionsSensors::~OptionsSensors()
{
    delete ui;
}

// Narrows the form for the program type and has no way back, so it is meant for one call per
// dialog.
void OptionsSensors::setAvailabilities()
{
    const quint8 type = params->image.ProgramType;
    if (type == 60) {
        // Counts down because each removal moves the later pages one place forward; what remains
        // is Settings. removeTab does not delete a page, so the bound boxes on it still exist.
        for (int i = 4; i >= 0; --i)
            ui->optionsSensorsTabs->removeTab(i);
        for (QWidget *w : std::initializer_list<QWidget *>{ui->accLabel, ui->gyroLabel_2, ui->accSensorSet, ui->gyroSensorSet})
            w->setEnabled(false);
    }
    // Applies to each program type, unlike the conditions around it.
    ui->accLabel_2->setEnabled(false);
    ui->accelBandWidth_CB->setEnabled(false);
    // The hidden groups hold bound widgets, so their fields still take part in the binder's read
    // and write.
    if (type != 117) {
        ui->sensorVariantBox->setVisible(false);
        ui->rotatedSensors_GB->setVisible(false);
    }
}

// Reads the bound fields first, then shows the range byte that no binding covers. settle comes
// last, so that setting the two range lists from code does not count as a change by the user.
void OptionsSensors::getOptions()
{
    ui->binder->read(params->image);
    // Left without a value here because each path through decodeSensorsSet sets both.
    int gyro, acc;
    decodeSensorsSet(params->image.Params.sensorsSet, gyro, acc);
    showRangeCode(ui->gyroSensorSet, gyro);
    showRangeCode(ui->accSensorSet, acc);
    ui->binder->settle();
}

// Runs on accepted. The order matters: the image is written first, because the matrices handed to
// params below are taken from it, and the program's own matrices are derived last from the result.
void OptionsSensors::setOptions()
{
    TPrmData &image = params->image;
    ui->binder->write(image);

    // The device fields derived from a scale matrix (and P_c from the g-sensitivity B_c too) follow
    // it when the user changed it; a calibration left alone keeps its fields as the device stores
    // them, also where a box stored a value it could not show as shown.
    const auto changed = [this](const char *name) { return ui->binder->fieldTouched(QLatin1StringView(name)); };
    // The nine floats lie row after row, so v[5] is m[1][2]; copying them gives PMatrix a flat
    // array in that order.
    const auto matrix = [](const float (&m)[3][3]) {
        float v[9];
        std::memcpy(v, m, sizeof v);
        return PMatrix(3, 3, v);
    };
    // A matrix the working set refuses keeps the derived fields.
    QStringList kept;
    // Setting the gyro matrix also covers P_c, as the names in the message show, so the branch for
    // B_c is needed just when N_c itself was left alone.
    if (changed("N_c")) {
        if (!params->setGyroScaleMatrix(matrix(image.N_c)))
            kept << QStringLiteral("N_c (R_cp, R_cm0, P_c)");
    } else if (changed("B_c")) {
        // Derives P_c from the new B_c and the unchanged N_c. A refusal is reported under N_c,
        // since P_c needs the inverse of that matrix.
        if (!params->deriveGyroGSensitivity())
            kept << QStringLiteral("N_c (P_c)");
    }
    // The && keeps the setter from being called for a matrix the user did not change.
    if (changed("Q_c") && !params->setAccScaleMatrix(matrix(image.Q_c)))
        kept << QStringLiteral("Q_c (K_cp, K_cm0)");
    if (changed("M_c") && !params->setMagScaleMatrix(matrix(image.M_c)))
        kept << QStringLiteral("M_c (M_cp, M_cm0)");
    // The program's own matrices follow every field OK stored.
    params->deriveMatrices();
    // The values are stored by now, so this only informs. QDialog hides itself before it emits
    // accepted, hence the message goes over the parent and not over this dialog.
    if (!kept.isEmpty()) {
        showOptionsMessage(parentWidget(), windowTitle(),
                           QCoreApplication::translate(kContext,
                                                       "These scale-factor matrices are singular or have a zero on "
                                                       "their diagonal, so the device fields derived from them were "
                                                       "kept:\n%1")
                               .arg(kept.join(QLatin1Char('\n'))));
    }
}

// Passes two checks before closing: typed text must be accepted, and a matrix about to be used for
// derived fields must have all its elements. Asking which fields were touched comes after
// commitAll, so text typed last counts too.
void OptionsSensors::accept()
{
    if (!TypedBox::commitAll(this))
        return;
    // The matrices OK derives fields from: a changed scale matrix, and for a changed g-sensitivity
    // B_c also the gyro scale matrix N_c (P_c = N_c^-1 B_c).
    const auto changed = [this](const char *name) { return ui->binder->fieldTouched(QLatin1StringView(name)); };
    QStringList derivedFrom;
    // A single condition for both fields, so N_c is entered once even if N_c and B_c were both
    // changed.
    if (changed("N_c") || changed("B_c"))
        derivedFrom << QStringLiteral("N_c");
    if (changed("B_c"))
        derivedFrom << QStringLiteral("B_c");
    // Q_c and M_c stand alone: their derived fields need no second matrix.
    if (changed("Q_c"))
        derivedFrom << QStringLiteral("Q_c");
    if (changed("M_c"))
        derivedFrom << QStringLiteral("M_c");
    // Collects all missing elements first, so that one message names them together.
    QStringList unset;
    for (const QString &matrix : std::as_const(derivedFrom)) {
        // k runs through the matrix row by row: k = 5 gives row 1, column 2 and so the box N_c_12.
        for (int k = 0; k < 9; ++k) {
            const QString name = QStringLiteral("%1_%2%3").arg(matrix).arg(k / 3).arg(k % 3);
            const RangeMark *mark = RangeMark::of(findChild<QWidget *>(name));
            // A box without a mark is not reported; just one whose mark says not set is.
            if (mark && mark->notSet())
                unset << name;
        }
    }
    // The dialog is still open here, so unlike in setOptions it is itself the parent of the
    // message.
    if (!unset.isEmpty()) {
        showOptionsMessage(this, windowTitle(),
                           QCoreApplication::translate(kContext,
                                                       "These elements are not set: %1.\nA changed matrix is derived "
                                                       "from all its elements (P_c from N_c and B_c): enter them, or "
                                                       "Cancel.")
                               .arg(unset.join(QLatin1String(", "))));
        // Leaves before accepted is emitted: the entries stay in the boxes and the image is
        // unchanged.
        return;
    }
    // Emits accepted, which runs setOptions.
    QDialog::accept();
}
