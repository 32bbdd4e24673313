/*
 * Lets the user enter heading, pitch and roll and, on OK, hands them to the kernel and starts a
 * fire with them. Form builds the widgets and their texts, and build then connects the handlers by
 * object name, so the names are part of the wiring. The heading is entered as a value plus a bias
 * in degrees or mils; the bias is converted when the unit changes and turned back into degrees on
 * OK. Without a kernel the dialog opens, but loading and accepting do nothing.
 */
#include "views/firesinput.h"

#include "app/mainwindow.h"
#include "decoding/pdata.h"
#include "kernel/link/numeric.h"
#include "kernel/pkernel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QTabWidget>

#include <limits>

namespace {

QString tr_(const char* text)
{
    return QCoreApplication::translate("FiresInput", text);
}

// The range is set before the decimals, which is harmless only while the limits are whole numbers:
// setRange rounds to the decimals in force, two by default.
QDoubleSpinBox* spinBox(QWidget* parent, const char* name, double min, double max, int decimals)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setDecimals(decimals);
    box->setSingleStep(1.0);
    return box;
}

// Right to left puts the tick box after its text, next to the field it governs. All start ticked,
// so by default every angle is sent.
QCheckBox* checkBox(QWidget* parent, const char* name)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setLayoutDirection(Qt::RightToLeft);
    box->setChecked(true);
    return box;
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

void FiresInput::Form::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("FiresInput"));
    dialog->resize(386, 181);
    FiresInputGridLayout = new QGridLayout(dialog);
    FiresInputGridLayout->setObjectName(QStringLiteral("FiresInputGridLayout"));

    FireDataInputTabWidget = new QTabWidget(dialog);
    FireDataInputTabWidget->setObjectName(QStringLiteral("FireDataInputTabWidget"));
    targetHeadingTab = new QWidget();
    targetHeadingTab->setObjectName(QStringLiteral("targetHeadingTab"));
    gridLayout_2 = new QGridLayout(targetHeadingTab);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    targetHeadingGridLayout = new QGridLayout();
    targetHeadingGridLayout->setObjectName(QStringLiteral("targetHeadingGridLayout"));
    targetHeadingGridLayout->setContentsMargins(-1, -1, 0, -1);

    QWidget* page = targetHeadingTab;
    targetHeadingCheckBox = checkBox(page, "targetHeadingCheckBox");
    targetHeading = spinBox(page, "targetHeading", 0, 360, 2);
    targetHeadingLabel1 = label(page, "targetHeadingLabel1");
    targetHeadingLabel2 = label(page, "targetHeadingLabel2");
    targetHeadingBias = spinBox(page, "targetHeadingBias", -6400, 6400, 3);
    targetHeadingBias->setMinimumWidth(80);
    targetHeadingBiasType = new QComboBox(page);
    targetHeadingBiasType->setObjectName(QStringLiteral("targetHeadingBiasType"));
    // Wide enough for "(mils)": the dialog's designed width would squeeze it to its arrow.
    targetHeadingBiasType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    targetHeadingBiasType->setMinimumContentsLength(6);
    // Two empty items hold the places that retranslateUi fills through setItemText. Their order is
    // fixed: the handlers take index 1 as mils.
    targetHeadingBiasType->addItem(QString());
    targetHeadingBiasType->addItem(QString());
    targetPitchCheckBox = checkBox(page, "targetPitchCheckBox");
    targetPitch = spinBox(page, "targetPitch", -90, 90, 2);
    targetPitchLabel = label(page, "targetPitchLabel");
    targetRollCheckBox = checkBox(page, "targetRollCheckBox");
    targetRoll = spinBox(page, "targetRoll", -180, 180, 2);
    targetRollLabel = label(page, "targetRollLabel");

    targetHeadingGridLayout->addWidget(targetHeadingCheckBox, 0, 0);
    targetHeadingGridLayout->addWidget(targetHeading, 0, 1);
    targetHeadingGridLayout->addWidget(targetHeadingLabel1, 0, 2);
    targetHeadingGridLayout->addWidget(targetHeadingLabel2, 0, 3);
    targetHeadingGridLayout->addWidget(targetHeadingBias, 0, 4);
    targetHeadingGridLayout->addWidget(targetHeadingBiasType, 0, 5);
    targetHeadingGridLayout->addWidget(targetPitchCheckBox, 1, 0);
    targetHeadingGridLayout->addWidget(targetPitch, 1, 1);
    targetHeadingGridLayout->addWidget(targetPitchLabel, 1, 2);
    targetHeadingGridLayout->addWidget(targetRollCheckBox, 2, 0);
    targetHeadingGridLayout->addWidget(targetRoll, 2, 1);
    targetHeadingGridLayout->addWidget(targetRollLabel, 2, 2);
    gridLayout_2->addLayout(targetHeadingGridLayout, 0, 0);
    gridLayout_2->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    FireDataInputTabWidget->addTab(targetHeadingTab, QString());

    FiresInputGridLayout->addWidget(FireDataInputTabWidget, 0, 0);
    FiresInputGridLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    FiresInputGridLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    FiresInputGridLayout->addWidget(buttonBox, 3, 0, 1, 2);

    // The roll row follows the pitch row, so the keyboard reaches every field.
    QWidget* order[] = {FireDataInputTabWidget, targetHeadingCheckBox, targetHeading, targetHeadingBias,
                        targetHeadingBiasType, targetPitchCheckBox, targetPitch, targetRollCheckBox,
                        targetRoll, buttonBox};
    // setTabOrder links one pair at a time, so the pairs must run from first to last; the ten
    // widgets give nine calls.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Comes after the combo items and the tab exist, because it addresses them by index.
    retranslateUi(dialog);
    // Made before connectSlotsByName runs, so on OK the dialog is accepted first and
    // on_buttonBox_accepted runs after that.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    FireDataInputTabWidget->setCurrentIndex(0);
}

void FiresInput::Form::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(tr_("Snapshot"));
    targetHeadingCheckBox->setText(tr_("Heading"));
    targetHeadingLabel1->setText(tr_("(deg)"));
    targetHeadingLabel2->setText(tr_("+"));
    targetHeadingBiasType->setItemText(0, tr_("(deg)"));
    targetHeadingBiasType->setItemText(1, tr_("(mils)"));
    targetPitchCheckBox->setText(tr_("Pitch"));
    targetPitchLabel->setText(tr_("(deg)"));
    targetRollCheckBox->setText(tr_("Roll"));
    targetRollLabel->setText(tr_("(deg)"));
    FireDataInputTabWidget->setTabText(FireDataInputTabWidget->indexOf(targetHeadingTab), tr_("Device Angles"));
}

// A parent that is null or not a MainWindow yields a null kernel, which the methods using it check
// for.
FiresInput::FiresInput(QWidget* parent)
    : FiresInput(qobject_cast<MainWindow*>(parent) ? qobject_cast<MainWindow*>(parent)->kernel() : nullptr, parent)
{
}

FiresInput::FiresInput(PKernel* kernel, QWidget* parent) : QDialog(parent), m_kernel(kernel)
{
    build();
}

FiresInput::~FiresInput() = default;

void FiresInput::build()
{
    setWindowFlags((windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowContextHelpButtonHint);
    m_ui.setupUi(this);
    // Matches slots named on_object_signal to child widgets, so it must follow setupUi, which
    // creates and names them. Renaming a widget breaks its link without a compile error. The index
    // change caused by filling the combo box came earlier and does not reach the handler.
    QMetaObject::connectSlotsByName(this);
}

void FiresInput::loadCurrentAngles()
{
    if (!m_kernel)
        return;
    const P_Data current = m_kernel->data()->currentRecord();
    const P_FireData fire = m_kernel->data()->fireRecord();
    double heading = current.heading;
    double bias = 0.0;
    // With a non-zero fireNo the entered heading stays and the bias takes up the difference to the
    // current one. With 350 entered and 10 current, the bias is -340, and the sum is 10 again.
    // Otherwise the current heading is taken over with a bias of 0.
    if (fire.fireNo != 0) {
        bias = heading - m_ui.targetHeading->value();
        // The difference is in degrees, so it is converted if the bias box is showing mils.
        if (m_ui.targetHeadingBiasType->currentIndex() == 1)
            bias = degToMil(bias);
        heading = m_ui.targetHeading->value();
    }
    m_ui.targetHeading->setValue(heading);
    m_ui.targetHeadingBias->setValue(bias);
    m_ui.targetPitch->setValue(current.pitch);
    m_ui.targetRoll->setValue(current.roll);
}

void FiresInput::on_targetHeadingBiasType_currentIndexChanged(int index)
{
    // Read before setDecimals, which rounds the value in the box: 2.5 degrees would become a whole
    // number before the conversion.
    double bias = m_ui.targetHeadingBias->value();
    if (index == 1) {
        bias = degToMil(bias);
        m_ui.targetHeadingBias->setDecimals(0);
        m_ui.targetHeadingBias->setSingleStep(100);
    } else {
        bias = milToDeg(bias);
        m_ui.targetHeadingBias->setDecimals(3);
        m_ui.targetHeadingBias->setSingleStep(1);
    }
    // Set after the new decimals, so the converted value is rounded to the precision of the new
    // unit: whole mils, or thousandths of a degree.
    m_ui.targetHeadingBias->setValue(bias);
}

void FiresInput::on_buttonBox_accepted()
{
    if (!m_kernel || m_ui.FireDataInputTabWidget->currentIndex() != 0)
        return;
    // Stands for an unticked angle in both kernel calls. NaN compares unequal even to itself, so
    // it has to be tested with isnan, while 0 remains a valid angle.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    double bias = m_ui.targetHeadingBias->value();
    if (m_ui.targetHeadingBiasType->currentIndex() == 1)
        bias = milToDeg(bias);
    // The bias is in degrees by now. The sum can leave the circle, as 350 + 20 = 370 does, hence
    // the wrap.
    const double heading = m_ui.targetHeadingCheckBox->isChecked() ? wrapTo360(m_ui.targetHeading->value() + bias) : none;
    const double pitch = m_ui.targetPitchCheckBox->isChecked() ? m_ui.targetPitch->value() : none;
    const double roll = m_ui.targetRollCheckBox->isChecked() ? m_ui.targetRoll->value() : none;
    m_kernel->setTargetAngles(heading, pitch, roll);
    m_kernel->runTrevantFire(1000, heading, pitch, roll);
}

void FiresInput::on_FireDataInputTabWidget_currentChanged(int index)
{
    Q_UNUSED(index);
}

void FiresInput::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}
