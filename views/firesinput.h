#pragma once

// The modal dialog "Snapshot": the target heading (with a bias in degrees or mils), pitch and
// roll the user expects at a snapshot, each of which can be left out, prefilled from the
// device's current angles. OK hands the targets to the kernel and starts the snapshot.

#include <QDialog>

class PKernel;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QSpacerItem;
class QTabWidget;

class FiresInput : public QDialog
{
    Q_OBJECT
public:
    struct Form
    {
        QGridLayout* FiresInputGridLayout = nullptr;
        QTabWidget* FireDataInputTabWidget = nullptr;
        QWidget* targetHeadingTab = nullptr;
        QGridLayout* gridLayout_2 = nullptr;
        QGridLayout* targetHeadingGridLayout = nullptr;
        QCheckBox* targetHeadingCheckBox = nullptr;
        QDoubleSpinBox* targetHeading = nullptr;
        QLabel* targetHeadingLabel1 = nullptr;
        QLabel* targetHeadingLabel2 = nullptr;
        QDoubleSpinBox* targetHeadingBias = nullptr;
        QComboBox* targetHeadingBiasType = nullptr;
        QCheckBox* targetPitchCheckBox = nullptr;
        QDoubleSpinBox* targetPitch = nullptr;
        QLabel* targetPitchLabel = nullptr;
        QCheckBox* targetRollCheckBox = nullptr;
        QDoubleSpinBox* targetRoll = nullptr;
        QLabel* targetRollLabel = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
        void setupUi(QDialog* dialog);
        void retranslateUi(QDialog* dialog);
    };

    // The parent is the main window, whose kernel the dialog keeps.
    explicit FiresInput(QWidget* parent);
    FiresInput(PKernel* kernel, QWidget* parent);
    ~FiresInput() override;

    // Fills the fields from the working record's angles: at the first snapshot of a session the
    // current angles with no bias; later the earlier target heading stays and the bias shows how
    // far the device has turned from it.
    void loadCurrentAngles();

    const Form& form() const { return m_ui; }

public slots:
    void on_targetHeadingBiasType_currentIndexChanged(int index);
    void on_buttonBox_accepted();
    void on_FireDataInputTabWidget_currentChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();

    Form m_ui;
    PKernel* m_kernel = nullptr;
};
