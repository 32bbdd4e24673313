/*
 * Builds the magnetometer calibration dialog and carries its values between the widgets and
 * params->image. The form class creates the widgets and a binder that pairs widget names with
 * field names, so both sides meet through strings, not pointers. The dialog's constructor builds
 * the form, reads the image into it and then adapts the start list and the zone rows to
 * ProgramType, which has to come after the read. OK goes through accept, whose QDialog::accept
 * emits accepted, and that signal runs setOptions to write the image. A rejected dialog emits no
 * accepted, so it leaves the image as it was.
 */
#include "options/optionsmagclb.h"

#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/typedbox.h"
#include "params/pparam.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

// Holds pointers for the dialog; the widgets themselves belong to the dialog through Qt's parent
// chain, so the binder is all this class deletes.
class OptionsMagClbForm
{
public:
    QGridLayout *grid = nullptr;
    QGroupBox *magFieldClb = nullptr;
    QComboBox *InitClbType = nullptr;
    QLabel *InitClbTypeLabel = nullptr;
    QLabel *ClbMagDispThresholdLabel = nullptr;
    QLabel *ClbInclinationThresholdLabel = nullptr;
    QLabel *ClbSuccessThresholdLabel = nullptr;
    QLabel *lblHfilterTimeConstant = nullptr;
    QLabel *lblPitchRollThreshold = nullptr;
    QLabel *lblZoneAzimuthMin = nullptr;
    QLabel *lblZonePitchMin = nullptr;
    QLabel *lblZoneCentreThreshold = nullptr;
    // The zone boxes are kept as plain QWidget pointers because the dialog merely shows or hides
    // them; their values travel through the binder by name.
    QWidget *Az_Zone_min = nullptr;
    QWidget *P_Zone_min = nullptr;
    QWidget *Zone_ctr_lim = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    OptionBinder *binder = nullptr;

    // Runs from the dialog's destructor body, before the QDialog base deletes the child widgets,
    // so the binder goes while the widgets it was given still exist.
    ~OptionsMagClbForm() { delete binder; }

    // Call once on a fresh dialog: it creates the widgets, then the binder that refers to them by
    // object name, then sets the texts. Renaming a widget here means renaming it in the binding
    // list too.
    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("OptionsMagClb"));
        grid = new QGridLayout(dialog);
        magFieldClb = new QGroupBox(dialog);
        magFieldClb->setObjectName(QStringLiteral("magFieldClb"));
        magFieldClb->setAlignment(Qt::AlignHCenter);
        auto *columns = new QHBoxLayout(magFieldClb);
        auto *left = new QGridLayout;
        auto *right = new QGridLayout;
        columns->addLayout(left);
        columns->addSpacing(12);
        columns->addLayout(right);

        // Stays empty until retranslateUi adds the items.
        InitClbType = new QComboBox(magFieldClb);
        InitClbType->setObjectName(QStringLiteral("InitClbType"));
        InitClbTypeLabel = optionsform::addRow(left, 0, "InitClbTypeLabel", InitClbType);
        ClbMagDispThresholdLabel = optionsform::addRow(left, 1, "ClbMagDispThresholdLabel",
                                                       optionsform::spinBox(magFieldClb, "ClbMagDispThreshold"));
        ClbInclinationThresholdLabel = optionsform::addRow(
            left, 2, "ClbInclinationThresholdLabel", optionsform::doubleSpinBox(magFieldClb, "ClbInclinationThreshold"));
        ClbSuccessThresholdLabel = optionsform::addRow(left, 3, "ClbSuccessThresholdLabel",
                                                       optionsform::spinBox(magFieldClb, "ClbSuccessThreshold"));
        // Row 4 is the first one below the four used rows, so it takes the spare height and the
        // rows stay together at the top.
        left->setRowStretch(4, 1);

        lblHfilterTimeConstant = optionsform::addRow(right, 0, "lblHfilterTimeConstant",
                                                     optionsform::doubleSpinBox(magFieldClb, "T_H"));
        lblPitchRollThreshold = optionsform::addRow(right, 1, "lblPitchRollThreshold",
                                                    optionsform::spinBox(magFieldClb, "PR_treshold_LC"));
        Az_Zone_min = optionsform::spinBox(magFieldClb, "Az_Zone_min");
        lblZoneAzimuthMin = optionsform::addRow(right, 2, "lblZoneAzimuthMin", Az_Zone_min);
        P_Zone_min = optionsform::spinBox(magFieldClb, "P_Zone_min");
        lblZonePitchMin = optionsform::addRow(right, 3, "lblZonePitchMin", P_Zone_min);
        Zone_ctr_lim = optionsform::spinBox(magFieldClb, "Zone_ctr_lim");
        lblZoneCentreThreshold = optionsform::addRow(right, 4, "lblZoneCentreThreshold", Zone_ctr_lim);
        // Rows stay at the top when the zone rows are hidden.
        right->setRowStretch(5, 1);

        grid->addWidget(magFieldClb, 0, 0);
        buttonBox = optionsform::okCancel(dialog);
        grid->addWidget(buttonBox, 1, 0);

        using B = OptionBinding;
        // The first string is a widget's object name, the second the image field. T_H is stored in
        // units of 0.1, so its limit of 25.5 is a count of 255; ClbInclinationThreshold is stored
        // in units of 0.01, so 90 degrees is 9000.
        binder = new OptionBinder(dialog, {
            B::combo("InitClbType", "InitClbType"),
            B::integer("ClbMagDispThreshold", "ClbMagDispThreshold", 0, 1000000, 1000, B::AsSigned32),
            B::fixedPoint("ClbInclinationThreshold", "ClbInclinationThreshold", 0.01, 1, 0, 90),
            B::integer("ClbSuccessThreshold", "ClbSuccessThreshold", 0, 10000, 500),
            B::fixedPoint("T_H", "T_H", 0.1, 1, 0, 25.5),
            B::integer("PR_treshold_LC", "PR_treshold_LC", 0, 100),
            B::integer("Az_Zone_min", "Az_Zone_min", 0, 100),
            B::integer("P_Zone_min", "P_Zone_min", 0, 100),
            B::integer("Zone_ctr_lim", "Zone_ctr_lim", 0, 100),
        });
        binder->configure();

        retranslateUi(dialog);
        // The form starts on the first item; getOptions chooses the stored one.
        InitClbType->setCurrentIndex(0);
    }

    // Refills the start list as well as the captions, so a later call would drop the selection,
    // bring back items that setAvailabilities removed and need another read.
    void retranslateUi(QDialog *dialog)
    {
        const auto tr = [](const char *text) { return QCoreApplication::translate("OptionsMagClb", text); };
        dialog->setWindowTitle(tr("Magnetometers calibration options"));
        // The doubled ampersand shows as one; a single one would mark a shortcut letter in the
        // title.
        magFieldClb->setTitle(tr("Magnetometers calibration on hard && soft iron"));
        InitClbTypeLabel->setText(tr("Start with"));
        ClbMagDispThresholdLabel->setText(tr("Mag Disp threshold (nT^2)"));
        ClbInclinationThresholdLabel->setText(tr("Inclination threshold (deg)"));
        ClbSuccessThresholdLabel->setText(tr("Success threshold (nT)"));
        lblHfilterTimeConstant->setText(tr("H-filter time constant (s)"));
        lblPitchRollThreshold->setText(tr("Pitch/Roll threshold (deg)"));
        lblZoneAzimuthMin->setText(tr("Zone azimuth min (deg)"));
        lblZonePitchMin->setText(tr("Zone pitch min (deg)"));
        lblZoneCentreThreshold->setText(tr("Zone centre threshold (deg)"));
        InitClbType->clear();
        // An item's position is the stored value: the third item, index 2, stands for 2.
        // Reordering the items would change the meaning of stored settings, and setAvailabilities
        // removes the last two by index.
        InitClbType->addItems({tr("Last TALVO Clb"), tr("Factory Clb"), tr("2D/2T, 3D, VG3D, 2D Clb"),
                               tr("Zone Clb"), tr("Previous Auto Clb")});
    }
};

OptionsMagClb::OptionsMagClb(PParam *params, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new OptionsMagClbForm)
{
    ui->setupUi(this);
    resize(0, 0);
    connect(this, &QDialog::accepted, this, &OptionsMagClb::setOptions);
    this->params = params;
    // Needs params set, and must precede setAvailabilities, which takes the stored start from the
    // list's current index.
    getOptions();
    setAvailabilities();
    optionsform::settleLayouts(this);
}

OptionsMagClb::~OptionsMagClb()
{
    delete ui;
}

// Meant for one call after the read: items it removes are not put back for another program type.
// Type 117 gets five starts and the zone rows, type 60 the first three starts and no zone rows.
void OptionsMagClb::setAvailabilities()
{
    const quint8 type = params->image.ProgramType;
    ui->magFieldClb->setVisible(true);
    if (type == 60 || type == 96 || type == 215 || type == 222 || type == 226) {
        // A stored start these types do not offer stays, as the item naming it.
        QComboBox *start = ui->InitClbType;
        // Index and text are taken before the removal, because removing the current item moves the
        // selection to another one.
        const int stored = start->currentIndex();
        const QString name = start->currentText();
        // The higher index goes first; removing 3 first would move item 4 down to 3 and leave it
        // in the list.
        start->removeItem(4);
        start->removeItem(3);
        // With 4 stored, items 0 to 2 remain, so value 4 comes back as an extra item under its old
        // text. With 1 stored nothing is added, and a list that already has an extra item keeps
        // that one.
        if (stored > 2 && !optionsform::storedValueItem(start))
            optionsform::selectStoredValueItem(start, stored, name);
    }
    const bool zone = type == 117;
    for (QWidget *w : {static_cast<QWidget *>(ui->lblZoneAzimuthMin), ui->Az_Zone_min,
                       static_cast<QWidget *>(ui->lblZonePitchMin), ui->P_Zone_min,
                       static_cast<QWidget *>(ui->lblZoneCentreThreshold), ui->Zone_ctr_lim})
        w->setVisible(zone);
    // The list as this program type shows it is what the user has not touched.
    ui->binder->settle();
}

void OptionsMagClb::getOptions()
{
    ui->binder->read(params->image);
}

void OptionsMagClb::setOptions()
{
    ui->binder->write(params->image);
}

void OptionsMagClb::accept()
{
    // Returning here skips QDialog::accept, so accepted is not emitted and setOptions does not
    // run.
    if (!TypedBox::commitAll(this))
        return;
    QDialog::accept();
}
