/*
 * Builds a modal-style form for shot and shock detection settings and moves its values to and from
 * params->image. The constructor lays out the widgets, binds them by object name to parameter
 * fields and fills them through getOptions. On OK, accept first commits text still being typed,
 * and only then does QDialog emit accepted, which runs setOptions. Closing the dialog any other
 * way leaves params->image as it was. The form object and the dialog share one binder, so the read
 * and the write cover the same set of fields.
 */
#include "options/optionsshotshockdetection.h"

#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/optionssmallform.h"
#include "options/typedbox.h"
#include "params/pparam.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpinBox>

class OptionsShotShockDetectionForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QGroupBox *shot = nullptr;
    QGroupBox *shock = nullptr;
    QGridLayout *shotGridLayout = nullptr;
    QGridLayout *shockGridLayout = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    OptionBinder *binder = nullptr;
    // The same context name as in the QT_TRANSLATE_NOOP calls below, under which the translation
    // tools file those strings; change them together.
    OptionsTexts texts{"OptionsShotShockDetection"};

    // The widgets belong to the dialog through Qt parentage, so only the binder is deleted here.
    ~OptionsShotShockDetectionForm() { delete binder; }

    // Creates the widgets first and the binder after them, since the binder is given only the
    // dialog and names.
    void setupUi(QDialog *dialog)
    {
        using optionsform::doubleSpinBox;
        using optionsform::spinBox;
        using optionssmall::addRow;
        dialog->setObjectName(QStringLiteral("OptionsShotShockDetection"));
        texts.add(dialog, QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Shot/shock detection options"));
        gridLayout = new QGridLayout(dialog);

        shot = new QGroupBox(dialog);
        shot->setObjectName(QStringLiteral("shot"));
        texts.add(shot, QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Shot"));
        shotGridLayout = new QGridLayout(shot);
        shotGridLayout->setObjectName(QStringLiteral("shotGridLayout"));
        addRow(shotGridLayout, texts, 0, "Shot_detectLabel",
               QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Type of shot detection"), spinBox(shot, "Shot_detect"));
        addRow(shotGridLayout, texts, 1, "W_typeLabel", QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Weapon type"),
               spinBox(shot, "W_type"));
        addRow(shotGridLayout, texts, 2, "Acc_limLabel",
               QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Accelerometers thresholds (g)"),
               vectorRow(shot, "Acc_lim", 3));
        addRow(shotGridLayout, texts, 3, "DUS_limLabel",
               QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Gyros threshold (deg/s)"), vectorRow(shot, "DUS_lim", 2));
        addRow(shotGridLayout, texts, 4, "shot_lock_timeLabel",
               QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Shot lock time (ms)"), spinBox(shot, "shot_lock_time"));
        gridLayout->addWidget(shot, 0, 0);

        shock = new QGroupBox(dialog);
        shock->setObjectName(QStringLiteral("shock"));
        texts.add(shock, QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Shock"));
        shockGridLayout = new QGridLayout(shock);
        shockGridLayout->setObjectName(QStringLiteral("shockGridLayout"));
        addRow(shockGridLayout, texts, 0, "dDUS_limLabel",
               QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Angular acceleration threshold (deg/s^2)"),
               spinBox(shock, "dDUS_lim"));
        addRow(shockGridLayout, texts, 1, "dMag_limLabel",
               QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Mag. field increment threshold (nT)"),
               spinBox(shock, "dMag_lim"));
        addRow(shockGridLayout, texts, 2, "dMag2_limLabel",
               QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Mag. field 2nd increment threshold (nT)"),
               spinBox(shock, "dMag2_lim"));
        addRow(shockGridLayout, texts, 3, "lblShockCountMax",
               QT_TRANSLATE_NOOP("OptionsShotShockDetection", "Shock count max"), spinBox(shock, "sbShockCountMax"));
        gridLayout->addWidget(shock, 1, 0);

        buttonBox = optionsform::okCancel(dialog);
        gridLayout->addWidget(buttonBox, 2, 0);

        // The shock thresholds stop at 65535, what their 16-bit fields hold.
        using B = OptionBinding;
        // In each binding the first string names the widget and the second the parameter field;
        // they differ for sbShockCountMax, which is bound to count_shock_max. With B::Elements the
        // name is a stem: Acc_lim stands for the boxes Acc_lim_0 to Acc_lim_2 made by vectorRow. A
        // widget renamed above must be renamed here too.
        binder = new OptionBinder(dialog, {
            B::integer("Shot_detect", "Shot_detect", 0, 99),
            B::integer("W_type", "W_type", 0, 99),
            B::decimal("Acc_lim", "Acc_lim", 2, 0, 99.99, 1, B::Elements),
            B::decimal("DUS_lim", "DUS_lim", 1, 0, 100, 1, B::Elements),
            B::integer("shot_lock_time", "shot_lock_time", 0, 10000),
            B::integer("dDUS_lim", "dDUS_lim", 0, 100000),
            B::integer("dMag_lim", "dMag_lim", 0, 100000),
            B::integer("dMag2_lim", "dMag2_lim", 0, 100000),
            B::integer("sbShockCountMax", "count_shock_max", 0, 255),
        });
        binder->configure();
        // A binding that fails is only logged, and the dialog still opens with the others.
        for (const QString &problem : binder->problems())
            qWarning("%s: %s not bound", qPrintable(dialog->objectName()), qPrintable(problem));
        texts.apply();
    }

private:
    // Decimal spin boxes <stem>_0 .. <stem>_<n-1> in one row; returns the row's holder.
    static QWidget *vectorRow(QWidget *parent, const char *stem, int n)
    {
        // The holder lets several boxes occupy the single widget place that addRow takes.
        auto *holder = new QWidget(parent);
        auto *h = new QHBoxLayout(holder);
        // Without margins of its own, the row lines up with the plain spin boxes above and below
        // it.
        h->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < n; ++i) {
            // Starting from a QByteArray makes + join text; a bare char pointer plus '_' would be
            // pointer arithmetic. Stem "DUS_lim" with n = 2 gives DUS_lim_0 and DUS_lim_1.
            const QByteArray name = QByteArray(stem) + '_' + QByteArray::number(i);
            h->addWidget(optionsform::doubleSpinBox(holder, name.constData()));
        }
        return holder;
    }
};

OptionsShotShockDetection::OptionsShotShockDetection(PParam *params, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new OptionsShotShockDetectionForm)
{
    ui->setupUi(this);
    // The layout's minimum size wins over 0 by 0, so the dialog opens as small as its contents
    // allow.
    resize(0, 0);
    connect(this, &QDialog::accepted, this, &OptionsShotShockDetection::setOptions);
    // Must be set before getOptions, which dereferences it without a null check. The dialog does
    // not own it, so it has to outlive the dialog.
    this->params = params;
    getOptions();
}

OptionsShotShockDetection::~OptionsShotShockDetection()
{
    // Runs before the QDialog base destructor deletes the child widgets, so the binder goes while
    // they still exist.
    delete ui;
}

void OptionsShotShockDetection::getOptions()
{
    ui->binder->read(params->image);
}

void OptionsShotShockDetection::setOptions()
{
    // Reached only through the accepted signal, after accept has committed the typed text.
    ui->binder->write(params->image);
}

void OptionsShotShockDetection::accept()
{
    // If a box can't be committed, accepted is never emitted: the dialog stays open and nothing is
    // written.
    if (!TypedBox::commitAll(this))
        return;
    QDialog::accept();
}
