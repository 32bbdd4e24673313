#pragma once
// The checking points of the angle-accuracy test (up to 15 tilter angles per tested angle, 999
// marking a point not in use), the accumulation time per position and the temperature channel
// the temperature chart shows.

#include "plugins/accuracy/tilter.h"

#include <QDialog>
#include <QValidator>

#include <array>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace devicelib {
class TMUI;
}

namespace accuracy {

// What the number edits of the angle test accept: digits, '-', '.' and the default locale's
// decimal separator (so numbers the program writes in that locale stay editable).
class TAngleTextValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

class TAnglesDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int Edits = 16;
    static constexpr int Points = kCheckingPoints;
    static constexpr float NoPoint = float(kUnusedPoint);

    explicit TAnglesDialog(QWidget* owner = nullptr);
    ~TAnglesDialog() override;

    // Stores points 0..14 of the tested angle ProgSetPoint: a text that is empty or no number
    // (default locale) gives 999. Then closes with OK.
    void btnOKClick();
    // The temperature channel shown, 0..8 (gyroscopes X..Z, accelerometers, magnetometers).
    int TempSensorIndex() const;
    void SetTempSensorIndex(int index);

    quint16 ProgSetPoint = 1;
    qint32 ProgramType = 0;
    float BasicAccurAngles[3][Points] = {};
    std::array<QLineEdit*, Edits> masACP{};
    QSpinBox* timekalibr = nullptr;
    QGroupBox* rgTempSensor = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<devicelib::TMUI> FMUI;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label5 = nullptr;
    QButtonGroup* FTempSensorGroup = nullptr;
    std::array<QRadioButton*, 9> FTempSensorItems{};
    QPushButton* btnOK = nullptr;
};

} // namespace accuracy
