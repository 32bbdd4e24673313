/*
 * Builds a modal-style dialog in code and connects its widgets to the parameter image the caller
 * passes in. The form creates the widgets, gathers their captions and sets up a binder for the
 * three numeric boxes; the dialog then adds its own rule for the On/Off pair. On opening, values
 * go from the image to the widgets. On OK, typed text is committed first, and the accepted signal
 * then has the binder write to the same image. Cancelling emits no accepted signal, so nothing is
 * written.
 */
#include "options/optionsvrsensor.h"

#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/optionstexts.h"
#include "options/typedbox.h"
#include "params/pparam.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

// Layouts and widgets belong to the dialog through Qt parenting; the binder is the one object this
// class deletes itself. The spin boxes have no member here and are reached through the binder by
// object name.
class OptionsVrSensorForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QGroupBox *gbOptionsVrSensor = nullptr;
    QGroupBox *BIffTitle = nullptr;
    QGroupBox *gbVrSensorMode = nullptr;
    QRadioButton *VROn = nullptr;
    QRadioButton *VROff = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    OptionBinder *binder = nullptr;
    OptionsTexts texts{"OptionsVrSensor"};

    // Runs from the dialog's destructor body, before QDialog destroys its child widgets, so the
    // binder goes while they still exist.
    ~OptionsVrSensorForm() { delete binder; }

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("OptionsVrSensor"));
        texts.add(dialog, QT_TRANSLATE_NOOP("OptionsVrSensor", "VR sensor options"));
        gridLayout = new QGridLayout(dialog);

        gbOptionsVrSensor = new QGroupBox(dialog);
        gbOptionsVrSensor->setObjectName(QStringLiteral("gbOptionsVrSensor"));
        auto *outer = new QVBoxLayout(gbOptionsVrSensor);

        BIffTitle = new QGroupBox(gbOptionsVrSensor);
        BIffTitle->setObjectName(QStringLiteral("BIffTitle"));
        texts.add(BIffTitle, QT_TRANSLATE_NOOP("OptionsVrSensor", "Orientation data filter passband"));
        auto *biff = new QHBoxLayout(BIffTitle);
        QLabel *biffLabel = optionsform::label(BIffTitle, "BIffLabel");
        biffLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        texts.add(biffLabel, QT_TRANSLATE_NOOP("OptionsVrSensor", "BIff (Hz)"));
        biff->addWidget(biffLabel);
        biff->addWidget(optionsform::doubleSpinBox(BIffTitle, "BIff"));
        outer->addWidget(BIffTitle);

        gbVrSensorMode = new QGroupBox(gbOptionsVrSensor);
        gbVrSensorMode->setObjectName(QStringLiteral("gbVrSensorMode"));
        texts.add(gbVrSensorMode, QT_TRANSLATE_NOOP("OptionsVrSensor", "VR sensor mode"));
        auto *mode = new QGridLayout(gbVrSensorMode);
        auto *buttons = new QHBoxLayout;
        VROn = new QRadioButton(gbVrSensorMode);
        VROn->setObjectName(QStringLiteral("VROn"));
        texts.add(VROn, QT_TRANSLATE_NOOP("OptionsVrSensor", "On"));
        VROff = new QRadioButton(gbVrSensorMode);
        VROff->setObjectName(QStringLiteral("VROff"));
        texts.add(VROff, QT_TRANSLATE_NOOP("OptionsVrSensor", "Off"));
        buttons->addStretch(1);
        buttons->addWidget(VROn);
        buttons->addWidget(VROff);
        buttons->addStretch(1);
        mode->addLayout(buttons, 0, 0, 1, 2);
        // Row 1 holds no widget; it is a gap of 8 pixels between the radio buttons and the
        // thresholds.
        mode->setRowMinimumHeight(1, 8);
        QLabel *dusLabel = optionsform::label(gbVrSensorMode, "DUS_cut1Label");
        dusLabel->setAlignment(Qt::AlignCenter);
        texts.add(dusLabel, QT_TRANSLATE_NOOP("OptionsVrSensor", "Gyro thresholds (deg/s)"));
        mode->addWidget(dusLabel, 2, 0, 1, 2);
        mode->addWidget(optionsform::doubleSpinBox(gbVrSensorMode, "DUS_cut1"), 3, 0);
        mode->addWidget(optionsform::doubleSpinBox(gbVrSensorMode, "DUS_cut2"), 3, 1);
        outer->addWidget(gbVrSensorMode);
        gridLayout->addWidget(gbOptionsVrSensor, 0, 0);

        buttonBox = optionsform::okCancel(dialog);
        gridLayout->addWidget(buttonBox, 1, 0);

        // BIff stops at 2.55 Hz, what its byte of hundredths holds. W_type is the dialog's own.
        using B = OptionBinding;
        // Created after the spin boxes, whose object names these entries must match. With the 0.01
        // unit, a stored 125 stands for 1.25 Hz.
        binder = new OptionBinder(dialog, {
            B::fixedPoint("BIff", "BIff", 0.01, 2, 0, 10, 0.1),
            B::decimal("DUS_cut1", "DUS_cut1", 2, 0, 99.99),
            B::decimal("DUS_cut2", "DUS_cut2", 2, 0, 99.99),
        });
        binder->configure();
        // A binding that fails is only logged; the dialog still opens.
        for (const QString &problem : binder->problems())
            qWarning("%s: %s not bound", qPrintable(dialog->objectName()), qPrintable(problem));
        // The captions were only collected so far; this puts them on the widgets.
        texts.apply();
    }
};

OptionsVrSensor::OptionsVrSensor(PParam *params, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new OptionsVrSensorForm)
{
    // Has to come first: the rule and getOptions() below use the binder and radio buttons it
    // creates.
    ui->setupUi(this);
    resize(0, 0);
    connect(this, &QDialog::accepted, this, &OptionsVrSensor::setOptions);
    this->params = params;
    // W_type is also the weapon type of the shot/shock detection; here 1 is the VR sensor mode.
    // "Off" keeps another weapon type, and turns the VR sensor mode into 0.
    ui->binder->addRule({ui->VROn, ui->VROff}, [this](TPrmData &image) {
        quint8 &type = image.Params.W_type;
        // For example, a stored 3 stays 3 with Off and becomes 1 with On, while a stored 1 becomes
        // 0 with Off.
        if (ui->VROn->isChecked())
            type = 1;
        else if (type == 1)
            type = 0;
    });
    getOptions();
}

OptionsVrSensor::~OptionsVrSensor()
{
    delete ui;
}

void OptionsVrSensor::getOptions()
{
    ui->binder->read(params->image);
    // Every value other than 1 shows as Off, including other weapon types.
    if (params->image.Params.W_type == 1)
        ui->VROn->setChecked(true);
    else
        ui->VROff->setChecked(true);
    // Comes last, so that the radio button set just above is part of the state being settled.
    ui->binder->settle();
}

void OptionsVrSensor::setOptions()
{
    ui->binder->write(params->image);
}

void OptionsVrSensor::accept()
{
    // Returning here skips QDialog::accept(), so the accepted signal is not sent and setOptions()
    // does not run.
    if (!TypedBox::commitAll(this))
        return;
    QDialog::accept();
}
