/*
 * Lets the user pick serial ports and rates for several devices, reads each device and offers OK
 * only after a complete scan. The scan takes the devices in turn; each read goes through Request,
 * which shows the wait text, and a read that was not left goes on to ShowReadResult, which answers
 * with a sound, a message box or silence. The reads fill the shared CurrPrmData, and the scan
 * copies it to PrmData once a device is complete. SetReadView redirects the texts and boxes to
 * another window. SendHelmholtsCoils stands apart and writes one command to the port passed in.
 */
#include "plugins/accuracy/devicesdialog.h"

#include "plugins/accuracy/soundthread.h"
#include "plugins/accuracy/state.h"
#include "plugins/devicelib/mui.h"
#include "plugins/devicelib/timings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <cstring>

namespace accuracy {

using devicelib::TRequestFailure;

namespace {

// A fixed 8-byte text of the parameter memory up to its first zero byte.
QString fixedText(const char* field, int size)
{
    // The size bounds the loop because a text that fills the whole field has no zero byte after
    // it.
    int n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return QString::fromLocal8Bit(field, n);
}

// Leading and trailing blanks and control characters removed.
QString trimControls(const QString& text)
{
    // Works inwards from both ends: for " COM3" followed by a tab, first stops at 1 and last at 4,
    // so mid(1, 4) gives "COM3". For empty or all-blank text the indexes cross, the length becomes
    // 0 and the result is empty.
    int first = 0;
    int last = int(text.size()) - 1;
    while (first <= last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last >= first && text.at(last).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first + 1);
}

// Days since 30 December 1899, local time, the day fraction after the point.
double dayCount(const QDateTime& t)
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    // A day has 86400000 ms, so a span of 216000000 ms gives 2.5.
    return double(epoch.msecsTo(t)) / 86400000.0;
}

} // namespace

TFDeviceProperties::TFDeviceProperties(QWidget* owner)
    : QDialog(owner), PrmData(MaxDevices), FMUI(std::make_unique<devicelib::TMUI>())
{
    setObjectName(QStringLiteral("FDeviceProperties"));
    FSoundThread = new TSoundThread(TSoundThread::ProgramSoundDir(), this);

    auto* grid = new QGridLayout;
    Label1 = new QLabel;
    Label1->setObjectName(QStringLiteral("Label1"));
    DeviceNum = new QSpinBox;
    DeviceNum->setObjectName(QStringLiteral("DeviceNum"));
    DeviceNum->setRange(1, MaxDevices);
    DeviceNum->setValue(1);
    if (auto* edit = DeviceNum->findChild<QLineEdit*>())
        edit->setReadOnly(true); // arrows only
    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(DeviceNum);
    top->addStretch(1);

    Label31 = new QLabel;
    Label31->setObjectName(QStringLiteral("Label31"));
    Label32 = new QLabel;
    Label32->setObjectName(QStringLiteral("Label32"));
    Label33 = new QLabel;
    Label33->setObjectName(QStringLiteral("Label33"));
    grid->addWidget(Label31, 0, 0);
    grid->addWidget(Label32, 0, 1);
    grid->addWidget(Label33, 0, 2);
    const QStringList bauds = {QStringLiteral("4800"),   QStringLiteral("9600"),   QStringLiteral("14400"),
                               QStringLiteral("19200"),  QStringLiteral("38400"),  QStringLiteral("57600"),
                               QStringLiteral("115200"), QStringLiteral("230400"), QStringLiteral("460800")};
    for (int i = 0; i < MaxDevices; ++i) {
        // Two digits with a leading zero, so the first row's widgets are named VEMName01, VEMCOM01
        // and VEMBr01.
        const QString digits = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        VEMName[i] = new QLineEdit(t(293));
        VEMName[i]->setObjectName(QStringLiteral("VEMName") + digits);
        mas_ComBox_Port[i] = new QComboBox;
        mas_ComBox_Port[i]->setObjectName(QStringLiteral("VEMCOM") + digits);
        mas_ComBox_Port[i]->setMinimumContentsLength(10);
        mas_ComBox_Baud[i] = new QComboBox;
        mas_ComBox_Baud[i]->setObjectName(QStringLiteral("VEMBr") + digits);
        mas_ComBox_Baud[i]->addItems(bauds);
        mas_ComBox_Baud[i]->setCurrentIndex(int(bauds.indexOf(QStringLiteral("115200"))));
        // Grid row 0 holds the headings, so device i stands in row i + 1.
        grid->addWidget(VEMName[i], i + 1, 0);
        grid->addWidget(mas_ComBox_Port[i], i + 1, 1);
        grid->addWidget(mas_ComBox_Baud[i], i + 1, 2);
    }

    cbHCC = new QCheckBox;
    cbHCC->setObjectName(QStringLiteral("cbHCC"));
    ComHCC = new QComboBox;
    ComHCC->setObjectName(QStringLiteral("ComHCC"));
    ComHCC->setMinimumContentsLength(10);
    BaudHCC = new QComboBox;
    BaudHCC->setObjectName(QStringLiteral("BaudHCC"));
    BaudHCC->addItem(QStringLiteral("38400"));
    BaudHCC->setCurrentIndex(0);
    auto* coils = new QHBoxLayout;
    coils->addWidget(cbHCC);
    coils->addWidget(ComHCC);
    coils->addWidget(BaudHCC);
    coils->addStretch(1);

    bRefresh = new QPushButton;
    bRefresh->setObjectName(QStringLiteral("bRefresh"));
    VEMScan = new QPushButton;
    VEMScan->setObjectName(QStringLiteral("VEMScan"));
    VEMOK = new QPushButton;
    VEMOK->setObjectName(QStringLiteral("VEMOK"));
    VEMOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bRefresh);
    buttons->addStretch(1);
    buttons->addWidget(VEMScan);
    buttons->addWidget(VEMOK);

    lbWait = new QLabel;
    lbWait->setObjectName(QStringLiteral("lbWait"));
    lbWait->setWordWrap(true);
    lbWait->setVisible(false);

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(grid);
    main->addLayout(coils);
    main->addStretch(1);
    main->addWidget(lbWait);
    main->addLayout(buttons);

    setWindowTitle(t(282));
    Label1->setText(t(283));
    Label31->setText(t(83));
    Label32->setText(t(72));
    Label33->setText(t(73));
    cbHCC->setText(t(307));
    bRefresh->setText(t(357));
    VEMScan->setText(t(284));
    VEMOK->setText(t(68));
    // Hidden to match the unchecked cbHCC; from here on its toggled signal shows and hides both
    // boxes.
    ComHCC->setVisible(false);
    BaudHCC->setVisible(false);

    connect(bRefresh, &QPushButton::clicked, this, &TFDeviceProperties::FillCOMLists);
    connect(VEMScan, &QPushButton::clicked, this, &TFDeviceProperties::VEMScanClick);
    connect(VEMOK, &QPushButton::clicked, this, &TFDeviceProperties::VEMOKClick);
    connect(DeviceNum, &QSpinBox::valueChanged, this, &TFDeviceProperties::DeviceNumChange);
    connect(cbHCC, &QCheckBox::toggled, this, [this](bool on) {
        ComHCC->setVisible(on);
        BaudHCC->setVisible(on);
    });

    FillCOMLists();
    // The spin box got its value before its signal was connected, so the rows are brought into
    // line by hand: only the first is shown and OK starts disabled.
    DeviceNumChange();
}

TFDeviceProperties::~TFDeviceProperties()
{
    // The thread object is a child of this dialog and is deleted with it, so it has to have ended
    // before the base class destructor deletes the children.
    FSoundThread->TerminateAndWait();
}

QString TFDeviceProperties::t(int n) const
{
    return FMUI->text(n);
}

void TFDeviceProperties::showEvent(QShowEvent* event)
{
    // Decided at each show, so a ProgramType set after construction still counts.
    cbHCC->setVisible(ProgramType == 117);
    QDialog::showEvent(event);
}

// Refilling drops the earlier choice: every box goes back to the first port, or to no selection
// when the system has none.
void TFDeviceProperties::FillCOMLists()
{
    const QStringList ports = SystemPorts();
    for (QComboBox* box : mas_ComBox_Port) {
        box->clear();
        box->addItems(ports);
        box->setCurrentIndex(ports.isEmpty() ? -1 : 0);
    }
    ComHCC->clear();
    ComHCC->addItems(ports);
    ComHCC->setCurrentIndex(ports.isEmpty() ? -1 : 0);
}

void TFDeviceProperties::DeviceNumChange()
{
    // A scan covers only the number of devices set when it started, so a new number withdraws OK
    // until the next scan succeeds.
    VEMOK->setEnabled(false);
    for (int i = 0; i < MaxDevices; ++i) {
        const bool shown = i < DeviceNum->value();
        VEMName[i]->setVisible(shown);
        mas_ComBox_Port[i]->setVisible(shown);
        mas_ComBox_Baud[i]->setVisible(shown);
    }
}

namespace {

// What each read asks for, as its wait and a lost line name it.
struct TReadText
{
    const char* reading;
    const char* cut;
};
// Indexed by TWhat, so the rows have to stay in the order of that enumeration.
constexpr TReadText ReadTexts[] = {
    {"Reading device information", "The device information was not read."},
    {"Reading device parameters", "The device parameters were not read."},
    {"Reading the firmware version", "The firmware version was not read."},
};

} // namespace

// Used when a read is started from another window. A null boxParent puts the error boxes back over
// this dialog, and an empty function sends the wait texts back to lbWait.
void TFDeviceProperties::SetReadView(QWidget* boxParent, TWaitShown shown)
{
    FBoxParent = boxParent;
    FShown = std::move(shown);
}

void TFDeviceProperties::LeaveRead()
{
    FWait.Leave();
}

void TFDeviceProperties::ShowWait(const QString& text)
{
    // An empty text means the wait is over. It is passed on as well, so the other window's
    // function has to handle it by removing its text.
    if (FShown) {
        FShown(text);
        return;
    }
    lbWait->setText(text);
    lbWait->setVisible(!text.isEmpty());
}

// Runs one read with its wait text and returns true only when it finished with result 0. The
// caller's function gets the progress object and a place for the kind of failure, which chooses
// the message afterwards.
bool TFDeviceProperties::Request(TWhat what,
                                 const std::function<int(devicelib::TProgress*, TRequestFailure*)>& request,
                                 bool sound)
{
    TRequestFailure failure = TRequestFailure::None;
    // Starts as a failure, so only a 0 stored by the run counts as success.
    int result = 1;
    const int attempts = qMax(1, devicelib::Timings().Attempts);
    const QString reading = FWaitPrefix + QLatin1String(ReadTexts[what].reading);
    const bool done = FWait.Run([&](devicelib::TProgress* progress) { return request(progress, &failure); },
                                [&](int attempt) {
                                    // The attempt is named from the second one on: with the prefix
                                    // "COM3: " and three attempts, the second try of the
                                    // parameters reads "COM3: Reading device parameters (attempt 2
                                    // of 3)." followed by text 123.
                                    ShowWait(attempt > 1 ? QStringLiteral("%1 (attempt %2 of %3). %4")
                                                               .arg(reading)
                                                               .arg(attempt)
                                                               .arg(attempts)
                                                               .arg(t(123))
                                                         : reading + QStringLiteral(". ") + t(123));
                                },
                                &result);
    ShowWait(QString());
    // Left by the user: nothing to say.
    return done && ShowReadResult(result, failure, sound, what);
}

// Result 0 is success and 1 a failure that gets a box; any other value returns false without a
// message.
bool TFDeviceProperties::ShowReadResult(int result, TRequestFailure failure, bool sound, TWhat what)
{
    if (result == 0) {
        if (sound)
            FSoundThread->Play(SOUND_COMPLETE);
        return true;
    }
    if (result != 1)
        return false;
    // The box names what failed: the port, the reply, its sum, or the line and what it cut. It
    // stands over the window that asked.
    QWidget* parent = FBoxParent ? FBoxParent : this;
    // A lost line also says what was cut off: during the firmware read the box ends with "The
    // firmware version was not read."
    if (failure == TRequestFailure::LineLost) {
        ShowErrorBox(parent, QStringLiteral("Connection to the device was lost! ") + QLatin1String(ReadTexts[what].cut));
        return false;
    }
    // Text 125 stands for every failure not singled out below.
    int text = 125;
    if (failure == TRequestFailure::NoCompleteReply)
        text = 133;
    else if (failure == TRequestFailure::WrongSum)
        text = 134;
    ShowErrorBox(parent, t(text));
    return false;
}

// Reads the device information and then the parameters into CurrPrmData. Each goes into a local
// first, so a failed read leaves its own part of the record as it was. When the second read fails,
// the record holds new information beside the earlier parameters, so it may be used only after
// true is returned.
bool TFDeviceProperties::VEMParamRead(const QString& PortName, quint32 PortRate)
{
    devicelib::TDevInfoPayload info{};
    if (!Request(WhatDeviceInfo, [&](devicelib::TProgress* progress, TRequestFailure* failure) {
            return devicelib::ReadDeviceInfo(PortName, PortRate, info, progress, failure);
        }, false))
        return false;
    CurrPrmData.DeviceInfo = info;

    devicelib::TVEMParamPayload params{};
    if (!Request(WhatParameters, [&](devicelib::TProgress* progress, TRequestFailure* failure) {
            return devicelib::ReadParamBlock(PortName, PortRate, params, progress, failure);
        }, false))
        return false;
    CurrPrmData.Params = params;
    // Has to follow the assignment of Params, as it works on the record that now holds them.
    devicelib::ComputeSensorMatrices(CurrPrmData);
    CurrPrmData.CreationDate = dayCount(QDateTime::currentDateTime());
    CurrPrmData.OutputDataFormat = 0;

    // Joins the separate first value and the array of eight into nine entries: T_Nominal_1_8[0]
    // goes to index 1 and T_Nominal_1_8[7] to index 8.
    Termonominal[0] = CurrPrmData.Params.T_Nominal_0;
    for (int i = 0; i < 8; ++i)
        Termonominal[std::size_t(i + 1)] = CurrPrmData.Params.T_Nominal_1_8[i];
    return true;
}

bool TFDeviceProperties::VEMFirmwareRead(const QString& PortName, quint32 PortRate)
{
    QString text;
    if (!Request(WhatFirmware, [&](devicelib::TProgress* progress, TRequestFailure* failure) {
            // The only read that asks for the sound. It comes last for a device in the scan, so
            // the sound is heard once per device and not after each of the three reads.
            return devicelib::ReadFirmwareVersion(PortName, PortRate, text, progress, failure);
        }, true))
        return false;
    // Cut to the field's size so the copy cannot run past it. The field is zeroed first, so a
    // shorter version leaves nothing of the previous device's behind; one that fills the field has
    // no closing zero.
    const QByteArray bytes = text.toLocal8Bit().left(int(sizeof(CurrPrmData.FirmVer)));
    std::memset(CurrPrmData.FirmVer, 0, sizeof(CurrPrmData.FirmVer));
    std::memcpy(CurrPrmData.FirmVer, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

void TFDeviceProperties::VEMScanClick()
{
    // The scan button reads Stop while a scan runs: it leaves the scan.
    if (FScanning) {
        LeaveRead();
        return;
    }
    FScanning = true;
    VEMOK->setEnabled(false);
    VEMScan->setText(t(7));
    // Clicks still arrive while a read is under way, as the Stop use of this button shows, so the
    // controls that would change the rows or refill the port lists are disabled. The scan button
    // itself stays enabled.
    for (QWidget* w : std::initializer_list<QWidget*>{DeviceNum, bRefresh, cbHCC})
        w->setEnabled(false);
    const int count = DeviceNum->value();
    // Puts the placeholder back, so a name from an earlier scan cannot pass for one read now.
    for (int i = 0; i < count; ++i)
        VEMName[i]->setText(t(293));

    // Ports and rates are copied before the first read, so a box changed during the scan has no
    // effect on it. "115200" is stored as 115200, text that is no number as -1.
    for (int i = 0; i < MaxDevices; ++i) {
        mas_ComPort_all[i].Port = trimControls(mas_ComBox_Port[i]->currentText()).left(20);
        bool ok = false;
        const int rate = mas_ComBox_Baud[i]->currentText().toInt(&ok);
        mas_ComPort_all[i].Rate = ok ? rate : -1;
    }

    bool all = true;
    for (int k = 0; k < count; ++k) {
        const TComPort& port = mas_ComPort_all[k];
        // A rate that is no number opens nothing: the read reports the port.
        const quint32 rate = port.Rate > 0 ? quint32(port.Rate) : 0;
        FWaitPrefix = port.Port + QStringLiteral(": ");
        // The firmware is read only after the parameters succeeded. A failure or a Stop ends the
        // whole scan, and the remaining devices are not tried.
        const bool read = VEMParamRead(port.Port, rate) && VEMFirmwareRead(port.Port, rate);
        FWaitPrefix.clear();
        if (!read) {
            all = false;
            break;
        }
        // Stored only when the device was read completely. If the third of four devices fails,
        // entries 0 and 1 are new, 2 and 3 keep their earlier content, and OK stays disabled.
        PrmData[std::size_t(k)] = CurrPrmData;
        const QString idn = fixedText(CurrPrmData.Params.IDN, int(sizeof(CurrPrmData.Params.IDN)));
        // The device name stands in when the IDN field is empty.
        VEMName[k]->setText(!idn.isEmpty() ? idn
                                           : fixedText(CurrPrmData.Params.Device_Name,
                                                       int(sizeof(CurrPrmData.Params.Device_Name))));
    }

    if (all) {
        // A row that still shows the placeholder keeps OK disabled even after a complete scan.
        bool named = true;
        for (int k = 0; k < count; ++k)
            named = named && VEMName[k]->text() != t(293);
        VEMOK->setEnabled(named);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{DeviceNum, bRefresh, cbHCC})
        w->setEnabled(true);
    VEMScan->setText(t(284));
    VEMScan->setEnabled(true);
    FScanning = false;
}

void TFDeviceProperties::done(int result)
{
    // Closing the dialog leaves a read under way (the scan then stops there).
    LeaveRead();
    QDialog::done(result);
}

void TFDeviceProperties::VEMOKClick()
{
    for (int k = 0; k < DeviceNum->value(); ++k) {
        // The names can be edited by hand, so trailing spaces are removed here, just before the
        // dialog is accepted, and not when the names are read.
        QString name = VEMName[k]->text();
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        VEMName[k]->setText(name);
    }
    accept();
}

// Sends one command closed by a carriage return and returns false after showing a box if the port
// is null, not open or fails. A failure also closes the port, so further commands on it fail at
// the open check until it is opened again.
bool TFDeviceProperties::SendHelmholtsCoils(QSerialPort* Port, const QString& Value)
{
    QByteArray bytes;
    bytes.reserve(Value.size() + 1);
    for (QChar c : Value)
        bytes.append(char(c.unicode() & 0xFF));
    bytes.append('\r');

    bool ok = Port != nullptr && Port->isOpen();
    // One byte at a time, each handed over before the next: "Z46000" with its carriage return
    // makes seven writes. Waiting here pushes out the port's write buffer without an event loop,
    // and the first failure ends the loop.
    for (int i = 0; ok && i < bytes.size(); ++i) {
        ok = Port->write(bytes.constData() + i, 1) == 1
             && (Port->bytesToWrite() == 0
                 || Port->waitForBytesWritten(int(devicelib::Timings().ReplyWaitFastMs)));
    }
    if (!ok) {
        if (Port)
            Port->close();
        ShowErrorBox(this, t(132));
    }
    // Blocks the calling thread after every command, failed ones included, so commands sent in a
    // row are spaced by at least this pause.
    QThread::msleep(devicelib::Timings().CoilCommandPauseMs);
    return ok;
}

} // namespace accuracy
