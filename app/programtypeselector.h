#pragma once

// The dialog that asks which program type to run: six types in a combo box and one OK button.

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QGridLayout;

class ProgramTypeSelector : public QDialog
{
    Q_OBJECT
public:
    // Program type codes by combo index.
    static constexpr int TypeCount = 6;
    static int codeOfIndex(int index);

    explicit ProgramTypeSelector(QWidget* parent = nullptr);
    ~ProgramTypeSelector() override;

    // The program type code of the current combo index.
    int programType() const;

    struct Form
    {
        QGridLayout* gridLayout = nullptr;
        QComboBox* programType = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
        void setupUi(QDialog* dialog);
        void retranslateUi(QDialog* dialog);
    };

private:
    Form* m_ui;
};
