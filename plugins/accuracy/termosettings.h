#pragma once
// The names of the temperature points of the angle-accuracy test: normal, minimum and maximum
// temperature. The fourth point is named like the first (it is the return to normal).

#include <QDialog>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace devicelib {
class TMUI;
}

namespace accuracy {

class TFTermoSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TFTermoSettings(QWidget* owner = nullptr);
    ~TFTermoSettings() override;

    QLineEdit* TempSetName01 = nullptr;
    QLineEdit* TempSetName02 = nullptr;
    QLineEdit* TempSetName03 = nullptr;
    // The edits naming temperature points 1..4 (the fourth is TempSetName01 again).
    std::array<QLineEdit*, 4> MasTempSet{};

private:
    std::unique_ptr<devicelib::TMUI> FMUI;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* TempSetOK = nullptr;
};

} // namespace accuracy
