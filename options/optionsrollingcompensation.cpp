/*
 * Builds the swaying compensation dialog and carries the lever arm and filter settings between
 * spin boxes and params->image. The form puts the three lever boxes into a group and the other
 * settings into rows below, then binds them all to image fields by object name. The constructor
 * reads the image and afterwards hides the rows that ProgramType does not offer. On OK, accept
 * commits typed text and the accepted signal runs setOptions, which writes the image.
 */
#include "options/optionsrollingcompensation.h"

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

class OptionsRollingCompensationForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QGroupBox *roTitle = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    // Labels and widgets of the rows only the full program type offers.
    QList<QWidget *> fullRows;
    OptionBinder *binder = nullptr;
    // Gathers captions during setupUi; its context string has to match that of the
    // QT_TRANSLATE_NOOP marks.
    OptionsTexts texts{"OptionsRollingCompensation"};

    // The dialog's destructor calls this before Qt removes the child widgets the binder was set up
    // with.
    ~OptionsRollingCompensationForm() { delete binder; }

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("OptionsRollingCompensation"));
        texts.add(dialog, QT_TRANSLATE_NOOP("OptionsRollingCompensation", "Swaying compensation options"));
        gridLayout = new QGridLayout(dialog);

        roTitle = new QGroupBox(dialog);
        roTitle->setObjectName(QStringLiteral("roTitle"));
        texts.add(roTitle, QT_TRANSLATE_NOOP("OptionsRollingCompensation", "Device mounting lever (m)"));
        auto *lever = new QHBoxLayout(roTitle);
        // The digit in each widget name is the element of the ro array it edits, so ro_1, Forward,
        // is element 1. The bindings below repeat this pairing.
        const struct { const char *label; const char *text; const char *widget; } levers[] = {
            {"ro_0Label", QT_TRANSLATE_NOOP("OptionsRollingCompensation", "Right"), "ro_0"},
            {"ro_1Label", QT_TRANSLATE_NOOP("OptionsRollingCompensation", "Forward"), "ro_1"},
            {"ro_2Label", QT_TRANSLATE_NOOP("OptionsRollingCompensation", "Up"), "ro_2"},
        };
        for (const auto &l : levers) {
            QLabel *label = optionsform::label(roTitle, l.label);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            texts.add(label, l.text);
            lever->addWidget(label);
            lever->addWidget(optionsform::doubleSpinBox(roTitle, l.widget));
        }
        // Spans the three grid columns that the rows below use for a label and up to two boxes.
        gridLayout->addWidget(roTitle, 0, 0, 1, 3);

        QWidget *t1aa = optionsform::doubleSpinBox(dialog, "T1aa");
        QWidget *dusP = optionsform::doubleSpinBox(dialog, "DUS_p");
        QWidget *toff = optionsform::spinBox(dialog, "toff");
        // addRow returns the label, so hiding the members of fullRows hides label and box together
        // and leaves no stray caption.
        fullRows << optionssmall::addRow(gridLayout, texts, 1, "T1aaLabel",
                                         QT_TRANSLATE_NOOP("OptionsRollingCompensation",
                                                           "Time constant of HP filter (s)"),
                                         t1aa)
                 << t1aa;
        fullRows << optionssmall::addRow(gridLayout, texts, 2, "DUS_pLabel",
                                         QT_TRANSLATE_NOOP("OptionsRollingCompensation",
                                                           "Gyros threshold for acceleration compensation (deg/s)"),
                                         dusP)
                 << dusP;
        fullRows << optionssmall::addRow(gridLayout, texts, 3, "toffLabel",
                                         QT_TRANSLATE_NOOP("OptionsRollingCompensation",
                                                           "Time delay of acceleration compensation switch-off (s)"),
                                         toff)
                 << toff;
        buttonBox = optionsform::okCancel(dialog);
        gridLayout->addWidget(buttonBox, 4, 0, 1, 3);

        // The levers stop at what their 16-bit hundredths hold (+-327.67 m), T1aa at 2.55 s.
        using B = OptionBinding;
        // Each at() picks one element of ro. A signed 16-bit count ends at 32767, and 32767 x 0.01
        // = 327.67; one byte ends at 255, and 255 x 0.01 = 2.55. That is why the 1000 and 10
        // written here are not the limits the user meets.
        binder = new OptionBinder(dialog, {
            B::fixedPoint("ro_0", "ro", 0.01, 2, -1000, 1000).at(0),
            B::fixedPoint("ro_1", "ro", 0.01, 2, -1000, 1000).at(1),
            B::fixedPoint("ro_2", "ro", 0.01, 2, -1000, 1000).at(2),
            B::fixedPoint("T1aa", "T1aa", 0.01, 2, 0, 10),
            B::decimal("DUS_p", "DUS_p", 2, 0, 100),
            B::integer("toff", "toff", 0, 100),
        });
        binder->configure();
        // Widget and field names are strings, so a mismatch appears as a warning in the log and
        // not as a build error.
        for (const QString &problem : binder->problems())
            qWarning("%s: %s not bound", qPrintable(dialog->objectName()), qPrintable(problem));
        texts.apply();
    }
};

OptionsRollingCompensation::OptionsRollingCompensation(PParam *params, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new OptionsRollingCompensationForm)
{
    ui->setupUi(this);
    resize(0, 0);
    connect(this, &QDialog::accepted, this, &OptionsRollingCompensation::setOptions);
    this->params = params;
    getOptions();
    // Looks at ProgramType alone, so it does not depend on the values read before it.
    setAvailabilities();
}

OptionsRollingCompensation::~OptionsRollingCompensation()
{
    delete ui;
}

void OptionsRollingCompensation::getOptions()
{
    ui->binder->read(params->image);
}

// Hides boxes without unbinding them: for a type other than 117 the hidden fields still take part
// in the binder's read and write. The lever group is not in the list and stays visible.
void OptionsRollingCompensation::setAvailabilities()
{
    const bool full = params->image.ProgramType == 117;
    for (QWidget *w : std::as_const(ui->fullRows))
        w->setVisible(full);
}

void OptionsRollingCompensation::setOptions()
{
    ui->binder->write(params->image);
}

void OptionsRollingCompensation::accept()
{
    // Leaving here keeps the image unwritten, since setOptions hangs on the accepted signal.
    if (!TypedBox::commitAll(this))
        return;
    QDialog::accept();
}
