#pragma once
// The device dialog of the accuracy tests: up to 16 devices (port and baud rate of each), a scan
// that reads each device's information, parameters and firmware text into one parameter image
// per row, and the port of the Helmholtz-coil controller. Also the single parameter read the
// timer window uses and the routine that sends one line to the coil controller.

#include "plugins/accuracy/devicewait.h"
#include "plugins/devicelib/records.h"
#include "plugins/devicelib/services.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSerialPort;
class QSpinBox;

namespace devicelib {
class TMUI;
}

namespace accuracy {

class TSoundThread;
using devicelib::TPrmData;

struct TComPort
{
    QString Port; // at most 20 characters
    qint32 Rate = -1; // -1 when the baud text is no number
};

class TFDeviceProperties : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxDevices = 16;

    explicit TFDeviceProperties(QWidget* owner = nullptr);
    ~TFDeviceProperties() override;

    // Reads the device information and the parameter memory into CurrPrmData.
    bool VEMParamRead(const QString& PortName, quint32 PortRate);
    // Reads the firmware text into CurrPrmData (cut to 40 characters).
    bool VEMFirmwareRead(const QString& PortName, quint32 PortRate);
    // Each read waits in a thread of its own while the windows stay responsive: what it waits
    // for (and the attempt) is shown, and the user can leave it. The dialog shows it on a line
    // of its own and its failure boxes stand over it; a window that reads through the dialog
    // without showing it gives its own place for both. `shown` gets an empty text when the wait
    // is over.
    using TWaitShown = std::function<void(const QString& text)>;
    void SetReadView(QWidget* boxParent, TWaitShown shown);
    // Leaves the read under way: it fails without a box. A scan stops there.
    void LeaveRead();
    bool Reading() const { return FWait.Running(); }
    bool Scanning() const { return FScanning; }
    // Sends Value (the low byte of each character) and a carriage return, byte by byte. A failed
    // write closes the port, shows "Cannot write to COM-port!" and sends nothing more. Pauses
    // 300 ms before returning; true when every byte was written.
    bool SendHelmholtsCoils(QSerialPort* Port, const QString& Value);

    void FillCOMLists();
    void VEMScanClick();
    void VEMOKClick();
    void DeviceNumChange();

    // Controls the owners read.
    QSpinBox* DeviceNum = nullptr;
    std::array<QLineEdit*, MaxDevices> VEMName{};
    QCheckBox* cbHCC = nullptr;
    QComboBox* ComHCC = nullptr;
    QComboBox* BaudHCC = nullptr;

    std::vector<TPrmData> PrmData;      // one image per row
    TPrmData CurrPrmData{};             // the device read last
    std::array<qint16, 9> Termonominal{};
    std::array<TComPort, MaxDevices> mas_ComPort_all;
    int ProgramType = 117;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What a read asks the device for.
    enum TWhat { WhatDeviceInfo, WhatParameters, WhatFirmware };
    // Runs one request with its wait shown; false when it failed (its box shown) or was left.
    bool Request(TWhat what, const std::function<int(devicelib::TProgress*, devicelib::TRequestFailure*)>& request,
                 bool sound);
    // 0: success (the completion cue when asked); 1: the error box naming the failure.
    bool ShowReadResult(int result, devicelib::TRequestFailure failure, bool sound, TWhat what);
    void ShowWait(const QString& text);
    QString t(int n) const;

    std::unique_ptr<devicelib::TMUI> FMUI;
    TSoundThread* FSoundThread = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label31 = nullptr;
    QLabel* Label32 = nullptr;
    QLabel* Label33 = nullptr;
    std::array<QComboBox*, MaxDevices> mas_ComBox_Port{};
    std::array<QComboBox*, MaxDevices> mas_ComBox_Baud{};
    QPushButton* bRefresh = nullptr;
    QPushButton* VEMScan = nullptr;
    QPushButton* VEMOK = nullptr;
    QLabel* lbWait = nullptr;
    TDeviceWait FWait;
    QWidget* FBoxParent = nullptr;
    TWaitShown FShown;
    // A scan under way shows which row it reads; Stop (the scan button meanwhile) leaves it.
    bool FScanning = false;
    QString FWaitPrefix;
};

} // namespace accuracy
