/*
 * Builds the multimodes dialog from a table of rows and carries its values between spin boxes and
 * params->image. setupUi walks the table to create labels and boxes, then binds the boxes by
 * object name to image fields in a separate list, so table and list have to agree on the names.
 * The constructor reads the image into the boxes; on OK, accept commits typed text and the
 * accepted signal runs setOptions, which writes them back. There is no step that depends on the
 * program type.
 */
#include "options/optionsmultimodes.h"

#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/optionssmallform.h"
#include "options/typedbox.h"
#include "params/pparam.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

namespace {

// One row of the form: label, its caption, the widget (a decimal one when `decimal`).
struct Row
{
    // Object name of the label; the caption is the next member.
    const char *label;
    const char *text;
    // Null marks the row with two boxes, whose names setupUi supplies itself.
    const char *widget;
    // Not looked at when widget is null: that row gets two integer boxes.
    bool decimal;
};

// The order here is the order on screen. A new row also needs an entry in the binding list of
// setupUi, or its box is neither read nor written. The captions are just marked for translation
// here and looked up later through texts.
constexpr Row kRows[] = {
    {"T_fLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Multimode filter time constant (s)"), "T_f", true},
    {"ksiLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Multimode filter damping coefficient"), "ksi", true},
    {"Multi_ModesLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Switching of multimodes"), "Multi_Modes", false},
    {"t_delay_faLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Time delay (readiness to awake) (step)"),
     "t_delay_fa", false},
    {"t_delay_asLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Time delay (awake to sleep) (step)"), "t_delay_as",
     false},
    {"t_delay_afLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Time delay (awake to full) (step)"), "t_delay_af",
     false},
    {"T_limit_swLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Pitch thresholds (awake to readiness) (deg)"),
     nullptr, false}, // T_limit_minsw and T_limit_maxsw
    {"G_limitswLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Roll threshold (awake to readiness) (deg)"),
     "G_limitsw", false},
    {"koef_otklLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Scale factor"), "koef_otkl", true},
    {"T_limit_sleepswLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Pitch threshold (awake to sleep) (deg)"),
     "T_limit_sleepsw", false},
    {"G_limit_sleepswLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Roll threshold (awake to sleep) (deg)"),
     "G_limit_sleepsw", false},
    {"delta_UaksYLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Accelerometer threshold (from sleep) (code)"),
     "delta_UaksY", false},
    {"time_averageLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Averaging time (step)"), "time_average", false},
    {"D_aksLabel", QT_TRANSLATE_NOOP("OptionsMultimodes", "Accelerometers noise dispersion (m/s^2)^4"), "D_aks",
     true},
};

} // namespace

class OptionsMultimodesForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    OptionBinder *binder = nullptr;
    // Must name the same context as the QT_TRANSLATE_NOOP marks in kRows.
    OptionsTexts texts{"OptionsMultimodes"};

    // Reached from the dialog's destructor while the bound widgets are still alive.
    ~OptionsMultimodesForm() { delete binder; }

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("OptionsMultimodes"));
        texts.add(dialog, QT_TRANSLATE_NOOP("OptionsMultimodes", "Multimodes options"));
        gridLayout = new QGridLayout(dialog);
        // Counts the grid rows and ends as the row of the buttons: 14 table entries fill rows 0 to
        // 13, so the buttons land in row 14.
        int r = 0;
        for (const Row &row : kRows) {
            if (!row.widget) {
                optionssmall::addRow(gridLayout, texts, r, row.label, row.text,
                                     optionsform::spinBox(dialog, "T_limit_minsw"),
                                     optionsform::spinBox(dialog, "T_limit_maxsw"));
            } else {
                // The cast gives both arms of the conditional the type QWidget *, which addRow
                // takes for either kind of box.
                QWidget *w = row.decimal ? static_cast<QWidget *>(optionsform::doubleSpinBox(dialog, row.widget))
                                         : optionsform::spinBox(dialog, row.widget);
                optionssmall::addRow(gridLayout, texts, r, row.label, row.text, w);
            }
            ++r;
        }
        buttonBox = optionsform::okCancel(dialog);
        gridLayout->addWidget(buttonBox, r, 0, 1, 3);

        // The unsigned pitch and roll thresholds start at 0: their fields hold no negative value.
        using B = OptionBinding;
        // Fifteen bindings for fourteen rows, because the pitch row holds T_limit_minsw and
        // T_limit_maxsw. Roll runs from -179 to 180, as -180 would be a second name for the angle
        // 180.
        binder = new OptionBinder(dialog, {
            B::decimal("T_f", "T_f", 2, 0, 99.99),
            B::decimal("ksi", "ksi", 2, 0, 99.99),
            B::integer("Multi_Modes", "Multi_Modes", 0, 99),
            B::integer("t_delay_fa", "t_delay_fa", 0, 10000),
            B::integer("t_delay_as", "t_delay_as", 0, 10000),
            B::integer("t_delay_af", "t_delay_af", 0, 10000),
            B::integer("T_limit_minsw", "T_limit_minsw", -90, 90),
            B::integer("T_limit_maxsw", "T_limit_maxsw", -90, 90),
            B::integer("G_limitsw", "G_limitsw", -179, 180),
            B::decimal("koef_otkl", "koef_otkl", 1, 0, 100),
            B::integer("T_limit_sleepsw", "T_limit_sleepsw", 0, 90),
            B::integer("G_limit_sleepsw", "G_limit_sleepsw", 0, 180),
            B::integer("delta_UaksY", "delta_UaksY", 0, 20000),
            B::integer("time_average", "time_average", 0, 1000),
            B::decimal("D_aks", "D_aks", 1, 0, 1000),
        });
        binder->configure();
        // A name without a partner is found here at run time, not by the compiler; it is logged
        // and the dialog still opens.
        for (const QString &problem : binder->problems())
            qWarning("%s: %s not bound", qPrintable(dialog->objectName()), qPrintable(problem));
        // Comes after the last row, when each caption has been registered.
        texts.apply();
    }
};

OptionsMultimodes::OptionsMultimodes(PParam *params, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new OptionsMultimodesForm)
{
    ui->setupUi(this);
    resize(0, 0);
    // Connected to accepted alone, so Cancel does not reach setOptions.
    connect(this, &QDialog::accepted, this, &OptionsMultimodes::setOptions);
    this->params = params;
    getOptions();
}

OptionsMultimodes::~OptionsMultimodes()
{
    delete ui;
}

void OptionsMultimodes::getOptions()
{
    ui->binder->read(params->image);
}

void OptionsMultimodes::setOptions()
{
    ui->binder->write(params->image);
}

void OptionsMultimodes::accept()
{
    // Text still being typed has to be in its box before setOptions writes the boxes; on a refusal
    // accepted is not emitted.
    if (!TypedBox::commitAll(this))
        return;
    QDialog::accept();
}
