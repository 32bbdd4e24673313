/*
 * Asks for one of six program types and turns the choice into a numeric code. One table pairs each
 * type's text with its code, so the combo index links what the user sees to what programType
 * returns. The constructor lets the form build, fill and connect the widgets. The code is read
 * from the combo box itself, so it is the same whether the dialog was accepted or closed; a caller
 * tells the two apart by the dialog's result.
 */
#include "app/programtypeselector.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QSpacerItem>

namespace {

struct ProgramTypeItem
{
    const char* text;
    int code;
};

// The order here is the combo order. The texts are only marked for translation and are looked up
// in retranslateUi, so the context name must match the one used there.
constexpr ProgramTypeItem programTypes[ProgramTypeSelector::TypeCount] = {
    {QT_TRANSLATE_NOOP("ProgramTypeSelector", "TALVO Pro"), 117},
    {QT_TRANSLATE_NOOP("ProgramTypeSelector", "RIV Ivez"), 96},
    {QT_TRANSLATE_NOOP("ProgramTypeSelector", "Quillet Demo"), 222},
    {QT_TRANSLATE_NOOP("ProgramTypeSelector", "IMU Demo"), 60},
    {QT_TRANSLATE_NOOP("ProgramTypeSelector", "MRU Demo"), 215},
    {QT_TRANSLATE_NOOP("ProgramTypeSelector", "Pellor Demo"), 226},
};

} // namespace

int ProgramTypeSelector::codeOfIndex(int index)
{
    // An index outside 0 to 5, such as the -1 of a combo box without a selection, gives the first
    // code, 117; index 2 gives 222.
    if (index < 0 || index >= TypeCount)
        return programTypes[0].code;
    return programTypes[index].code;
}

void ProgramTypeSelector::Form::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("ProgramTypeSelector"));
    dialog->resize(197, 105);
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(15, 15, 15, 15);

    programType = new QComboBox(dialog);
    programType->setObjectName(QStringLiteral("programType"));
    // The items start empty because setItemText changes existing items and adds none;
    // retranslateUi then fills them.
    for (int i = 0; i < TypeCount; ++i)
        programType->addItem(QString());
    gridLayout->addWidget(programType, 0, 0, 1, 3);

    gridLayout->addItem(new QSpacerItem(167, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0, 1, 3);

    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0);
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    gridLayout->addWidget(buttonBox, 2, 1);
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 2);

    retranslateUi(dialog);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    programType->setCurrentIndex(0);
}

void ProgramTypeSelector::Form::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("ProgramTypeSelector", "Select program type"));
    for (int i = 0; i < TypeCount; ++i)
        programType->setItemText(i, QCoreApplication::translate("ProgramTypeSelector", programTypes[i].text));
}

ProgramTypeSelector::ProgramTypeSelector(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint | Qt::Dialog),
      m_ui(new Form)
{
    m_ui->setupUi(this);
}

ProgramTypeSelector::~ProgramTypeSelector()
{
    // Form merely holds pointers: the widgets are children of the dialog and are destroyed with
    // it.
    delete m_ui;
}

int ProgramTypeSelector::programType() const
{
    return codeOfIndex(m_ui->programType->currentIndex());
}
