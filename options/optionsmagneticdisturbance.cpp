/*
 * Builds the magnetic disturbance dialog and carries its thresholds and time constants between
 * spin boxes and params->image. The form creates the rows, registers their captions with texts and
 * binds the boxes to image fields by name. The constructor fills the boxes through getOptions
 * before the dialog is shown. On OK, accept first commits typed text; QDialog::accept then emits
 * accepted, which runs setOptions to write the same image, while a rejected dialog writes nothing.
 */
#include "options/optionsmagneticdisturbance.h"

#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/optionssmallform.h"
#include "options/typedbox.h"
#include "params/pparam.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>

class OptionsMagneticDisturbanceForm
{
public:
    // Column 0 takes the labels and the next two the boxes, since a row may hold a pair of values.
    QGridLayout *gridLayout = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    // The rows setAvailabilities shows: labels and spin boxes.
    QList<QWidget *> shownRows;
    OptionBinder *binder = nullptr;
    // Collects captions while the form is built and sets them in apply(). The context given here
    // must equal the one in the QT_TRANSLATE_NOOP marks, or the translations are not found.
    OptionsTexts texts{"OptionsMagneticDisturbance"};

    // The dialog deletes the form before its base class deletes the widgets, so the binder never
    // outlasts them.
    ~OptionsMagneticDisturbanceForm() { delete binder; }

    void setupUi(QDialog *dialog)
    {
        using optionsform::doubleSpinBox;
        using optionssmall::addRow;
        dialog->setObjectName(QStringLiteral("OptionsMagneticDisturbance"));
        texts.add(dialog, QT_TRANSLATE_NOOP("OptionsMagneticDisturbance", "Magnetic disturbance options"));
        gridLayout = new QGridLayout(dialog);

        // These boxes are created ahead of their rows because the same pointer goes both to addRow
        // and into shownRows.
        QWidget *magAbs = doubleSpinBox(dialog, "Mag_abs_cut");
        QWidget *dI = doubleSpinBox(dialog, "dI_cut");
        QWidget *tm1 = doubleSpinBox(dialog, "Tm_cut_1");
        QWidget *tm2 = doubleSpinBox(dialog, "Tm_cut_2");
        QWidget *mCut = doubleSpinBox(dialog, "M_cut");
        // addRow returns the label, so label and box enter the list together and are shown
        // together.
        shownRows << addRow(gridLayout, texts, 0, "Mag_abs_cutLabel",
                            QT_TRANSLATE_NOOP("OptionsMagneticDisturbance", "Magnetic disturbance threshold (nT)"),
                            magAbs)
                  << magAbs;
        shownRows << addRow(gridLayout, texts, 1, "dI_cut_label",
                            QT_TRANSLATE_NOOP("OptionsMagneticDisturbance", "Relative inclination threshold"), dI)
                  << dI;
        // This row and the next are not entered in shownRows, so setAvailabilities does not touch
        // them.
        addRow(gridLayout, texts, 2, "Td_cutLabel",
               QT_TRANSLATE_NOOP("OptionsMagneticDisturbance", "Time constants of gyro BP filter (s)"),
               doubleSpinBox(dialog, "Td_cut_HP"), doubleSpinBox(dialog, "Td_cut_LP"));
        addRow(gridLayout, texts, 3, "DUS_cut1Label",
               QT_TRANSLATE_NOOP("OptionsMagneticDisturbance", "Gyro thresholds (deg/s)"),
               doubleSpinBox(dialog, "DUS_cut1"), doubleSpinBox(dialog, "DUS_cut2"));
        shownRows << addRow(gridLayout, texts, 4, "Tm_cut_1Label",
                            QT_TRANSLATE_NOOP("OptionsMagneticDisturbance",
                                              "Filter time constants for correction cutting"),
                            tm1, tm2)
                  << tm1 << tm2;
        shownRows << addRow(gridLayout, texts, 5, "M_cutLabel",
                            QT_TRANSLATE_NOOP("OptionsMagneticDisturbance", "Correction cutting threshold (nT)"),
                            mCut)
                  << mCut;
        buttonBox = optionsform::okCancel(dialog);
        // Row 6 follows rows 0 to 5 and spans the label column and both box columns.
        gridLayout->addWidget(buttonBox, 6, 0, 1, 3);

        using B = OptionBinding;
        // dI_cut is stored in units of 0.001, so its limit of 65 is a count of 65000. The other
        // fields are bound as plain decimals, with the number of decimals first and the range
        // after it.
        binder = new OptionBinder(dialog, {
            B::decimal("Mag_abs_cut", "Mag_abs_cut", 0, 0, 100000),
            B::fixedPoint("dI_cut", "dI_cut", 0.001, 3, 0, 65),
            B::decimal("Td_cut_HP", "Td_cut_HP", 2, 0, 99.99),
            B::decimal("Td_cut_LP", "Td_cut_LP", 2, 0, 99.99),
            B::decimal("DUS_cut1", "DUS_cut1", 2, 0, 99.99),
            B::decimal("DUS_cut2", "DUS_cut2", 2, 0, 99.99),
            B::decimal("Tm_cut_1", "Tm_cut_1", 4, 0, 99.99),
            B::decimal("Tm_cut_2", "Tm_cut_2", 4, 0, 99.99),
            B::decimal("M_cut", "M_cut", 0, 0, 1000000),
        });
        binder->configure();
        // Names are matched at run time, so a misspelt widget or field shows up as a logged
        // warning here and the dialog still opens.
        for (const QString &problem : binder->problems())
            qWarning("%s: %s not bound", qPrintable(dialog->objectName()), qPrintable(problem));
        texts.apply();
    }
};

OptionsMagneticDisturbance::OptionsMagneticDisturbance(PParam *params, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new OptionsMagneticDisturbanceForm)
{
    ui->setupUi(this);
    resize(0, 0);
    connect(this, &QDialog::accepted, this, &OptionsMagneticDisturbance::setOptions);
    this->params = params;
    // Reads through params, so the assignment above has to come first.
    getOptions();
    setAvailabilities();
}

OptionsMagneticDisturbance::~OptionsMagneticDisturbance()
{
    delete ui;
}

void OptionsMagneticDisturbance::getOptions()
{
    ui->binder->read(params->image);
}

void OptionsMagneticDisturbance::setAvailabilities()
{
    // Every program type is offered every row.
    for (QWidget *w : std::as_const(ui->shownRows))
        w->setVisible(true);
}

void OptionsMagneticDisturbance::setOptions()
{
    ui->binder->write(params->image);
}

void OptionsMagneticDisturbance::accept()
{
    // A refusal returns before accepted is emitted, which leaves the image unwritten.
    if (!TypedBox::commitAll(this))
        return;
    QDialog::accept();
}
