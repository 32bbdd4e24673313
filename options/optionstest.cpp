#include "options/optionstest.h"
#include "ui_optionstest.h"

#include "app/pdialoghost.h"
#include "kernel/link/pserial.h"
#include "kernel/pkernel.h"
#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/optionsmessage.h"
#include "options/rangemark.h"
#include "options/typedbox.h"
#include "options/typedtimeedit.h"
#include "params/pparam.h"

#include <QButtonGroup>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int TalvoPro = 117;
constexpr int ImuDemo = 60;
constexpr int PortListMs = 1000;

enum Page : qint8 { TalvoPage = 0, QuilletPage = 1, ImuPage = 2, NoPage = -1 };

// One format button: the code it stands for, its page of the format tabs (none: directly in the
// group box), and the program types that offer it: only those of `only` when any is given,
// never those of `except`. A button on a page the program type removes is not offered either.
struct FormatButton
{
    const char *name;
    quint8 code;
};

struct FormatRow
{
    FormatButton button;
    Page page;
    std::array<int, 3> only;
    std::array<int, 2> except;
};

// The buttons in the order of the form.
constexpr FormatRow kFormats[] = {
    {{"odfTalvoSensorsOutput", 11}, TalvoPage, {}, {}},
    {{"odfTalvoOPVTOutput", 13}, TalvoPage, {}, {}},
    {{"odfTalvoOPVT2AOutput", 29}, TalvoPage, {}, {}},
    {{"odfTalvoOPVT2AHROutput", 30}, TalvoPage, {}, {226}},
    {{"odfTalvoOPVT2AWOutput", 31}, TalvoPage, {}, {226}},
    {{"odfTalvoOPVTHSSOutput", 32}, TalvoPage, {117}, {}},
    {{"odfTalvoOPVTHSSHROutput", 37}, TalvoPage, {117, 226}, {}},
    {{"odfTalvoOPVTADOutput", 36}, TalvoPage, {}, {96, 226}},
    {{"odfTalvoQPVTOutput", 24}, TalvoPage, {}, {}},
    {{"odfTalvoMinOutput", 14}, TalvoPage, {}, {}},
    {{"odfTalvoFullOutput", 12}, TalvoPage, {}, {96, 226}},
    {{"odfTalvoNmea", 20}, TalvoPage, {}, {}},
    {{"odfINSSensorsNmea", 21}, TalvoPage, {}, {}},
    {{"odfQuillet_CalibrOutput", 16}, QuilletPage, {117, 222}, {}},
    {{"odfQuillet_CalibrHROutput", 38}, QuilletPage, {117, 215}, {}},
    {{"odfQuillet_QuaternionOutput", 25}, QuilletPage, {}, {}},
    {{"odfQuillet_MinOutput", 17}, QuilletPage, {}, {}},
    {{"odfQuillet_FullOutput", 15}, QuilletPage, {}, {}},
    {{"odfQuillet_Nmea", 18}, QuilletPage, {}, {}},
    {{"odfIMURawData", 26}, ImuPage, {}, {}},
    {{"odfIMUClbData", 27}, ImuPage, {}, {}},
    {{"odfIMUGAData", 35}, ImuPage, {}, {}},
    {{"odfIMUNmeaData", 28}, ImuPage, {}, {}},
    {{"odfTSS1", 19}, NoPage, {}, {60}},
    {{"odfTSS1_HEHDT", 33}, NoPage, {117, 215, 226}, {}},
    {{"odfSeatexCombined", 34}, NoPage, {117, 215, 226}, {}},
};

// Pages of the format tabs a program type removes, in the order of removal.
QList<int> removedPages(int type)
{
    switch (type) {
    case 96: case 226: return {ImuPage, QuilletPage};
    case 222: case 215: return {ImuPage, TalvoPage};
    case ImuDemo: return {QuilletPage, TalvoPage};
    default: return {};
    }
}

bool typeListed(const auto &list, int type)
{
    return std::find(list.begin(), list.end(), type) != list.end();
}

bool buttonShown(const FormatRow &row, int type)
{
    const bool restricted = std::any_of(row.only.begin(), row.only.end(), [](int t) { return t != 0; });
    return (!restricted || typeListed(row.only, type)) && !typeListed(row.except, type);
}

OptionsTest::PortLister &portLister()
{
    static OptionsTest::PortLister lister = &availablePortNames;
    return lister;
}

// The name as shown keeps the field's bytes, those after its first zero byte included.
void setPortName(TPrmData &image, const QString &name)
{
    optionsform::setFixedText(image.portName, int(sizeof image.portName), name);
}

} // namespace

void selectComboItemByText(QComboBox *combo, const QString &text)
{
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void OptionsTest::setPortLister(PortLister lister)
{
    portLister() = lister ? std::move(lister) : PortLister(&availablePortNames);
}

QTime OptionsTest::recordTimeFromSeconds(qint32 seconds)
{
    constexpr qint32 day = 24 * 3600;
    if (seconds < 0 || seconds >= day)
        return {};
    return QTime(0, 0).addSecs(seconds);
}

QString OptionsTest::durationText(qint32 seconds)
{
    const qint64 s = std::abs(qint64(seconds));
    return QStringLiteral("%1%2:%3:%4")
        .arg(seconds < 0 ? QStringLiteral("-") : QString())
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

qint32 OptionsTest::secondsFromRecordTime(const QTime &time)
{
    return time.hour() * 3600 + time.minute() * 60 + time.second();
}

// ---- opening

OptionsTest::OptionsTest(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(new Ui::OptionsTest),
      parentWindow(parent),
      host(PDialogHost::of(parent)),
      kernel(host ? host->kernel() : nullptr)
{
    ui->setupUi(this);
    resize(0, 0);

    formatGroup = new QButtonGroup(this);
    formatGroup->setExclusive(true);
    for (const FormatRow &row : kFormats) {
        auto *button = findChild<QAbstractButton *>(QLatin1StringView(row.button.name));
        Q_ASSERT(button);
        formatGroup->addButton(button, row.button.code);
        connect(button, &QAbstractButton::toggled, this, &OptionsTest::odfChanged);
    }
    connect(this, &QDialog::accepted, this, &OptionsTest::setOptions);

    // Without a host (never so in the program) the dialog works on a kernel of its own.
    if (!kernel)
        kernel = new PKernel(this);
    params = kernel->workingParam();
    binder = std::make_unique<OptionBinder>(this, QList<OptionBinding>{});
    addRules();

    updateSerialLists();
    connect(&portListTimer, &QTimer::timeout, this, &OptionsTest::updateSerialLists);
    portListTimer.start(PortListMs);

    fillBaudRateList();
    getOptions();
    setAvailabilities();
}

OptionsTest::~OptionsTest()
{
    giveUpProbe();
    delete ui;
}

int OptionsTest::programType() const
{
    return params->image.ProgramType;
}

void OptionsTest::fillBaudRateList()
{
    ui->trevantSerialBps_CB->clear();
    ui->trevantSerialBps_CB->addItems(params->baudRateList());
    optionsform::fitComboToItems(ui->trevantSerialBps_CB);
}

void OptionsTest::updateSerialLists()
{
    const QStringList present = portLister()();
    if (present == serialPorts)
        return;
    ui->vemSerial->hidePopup();
    const QString current = ui->vemSerial->currentText();
    serialPorts = present;
    ui->vemSerial->clear();
    ui->vemSerial->addItems(serialPorts);
    // The stored port stays offered while the system does not list it (a pseudo-terminal, a
    // link to an adapter, an adapter unplugged for a while).
    if (!storedPort.isEmpty() && !serialPorts.contains(storedPort))
        ui->vemSerial->addItem(storedPort);
    optionsform::fitComboToItems(ui->vemSerial);
    selectComboItemByText(ui->vemSerial, current);
}

void OptionsTest::odfChanged(bool)
{
    if (ui->serialTabs->count() > 1)
        ui->serialTabs->removeTab(1);
    ui->operatingMode->setEnabled(true);
}

// ---- working set -> widgets

void OptionsTest::readBaudCode()
{
    QComboBox *combo = ui->trevantSerialBps_CB;
    optionsform::removeStoredValueItem(combo);
    const int code = params->image.baudCode;
    if (code == 0) {
        selectComboItemByText(combo, QStringLiteral("115200"));
        return;
    }
    const int index = code - (programType() == ImuDemo ? 2 : 1);
    if (index >= 0 && index < combo->count()) {
        combo->setCurrentIndex(index);
        return;
    }
    // A code the list has no item for (921600, 4800 in the IMU Demo type) is shown by its rate,
    // a code beyond the rate table as itself, and stored back.
    const bool rate = code <= 10;
    optionsform::selectStoredValueItem(combo, code, QString::number(rate ? PParam::baudRateFromCode(code) : code));
}

void OptionsTest::addRules()
{
    const auto store = [this](QWidget *w, OptionBinder::Store rule) { binder->addRule({w}, std::move(rule)); };
    store(ui->vemSerial, [this](TPrmData &img) { setPortName(img, ui->vemSerial->currentText()); });
    store(ui->trevantSerialBps_CB, [this](TPrmData &img) { img.baudCode = shownBaudCode(); });
    // A flag that is set keeps the value it was set with.
    const auto flag = [&](QCheckBox *box, quint8 TPrmData::*field) {
        store(box, [box, field](TPrmData &img) {
            quint8 &stored = img.*field;
            stored = !box->isChecked() ? 0 : stored != 0 ? stored : 1;
        });
    };
    flag(ui->allowDataSaving, &TPrmData::recordEnabled);
    flag(ui->enableDebugLog, &TPrmData::debugLog);
    flag(ui->allowAutoStart, &TPrmData::autoStartOnLaunch);
    flag(ui->allowCreateSeparateRunFolder, &TPrmData::sessionSubfolder);
    store(ui->recordTime, [this](TPrmData &img) { img.recordDuration = secondsFromRecordTime(ui->recordTime->time()); });
    // A count the user enters lies within 1..1000 (the spin box's range); one read beyond it is kept.
    store(ui->averageData, [this](TPrmData &img) { img.averagingCount = quint16(ui->averageData->value()); });
    binder->addRule({ui->omContinuous, ui->omOnRequest}, [this](TPrmData &img) {
        if (ui->omOnRequest->isChecked())
            img.requestMode = 1;
        else if (ui->omContinuous->isChecked())
            img.requestMode = 0;
    });
    // The group is exclusive: the code of the checked button. With none checked (a stored code
    // without a button) the stored code stays.
    binder->addRule(formatButtons(), [this](TPrmData &img) {
        for (QAbstractButton *b : formatGroup->buttons())
            if (b->isChecked())
                img.OutputDataFormat = quint8(formatGroup->id(b));
    });
}

QList<QWidget *> OptionsTest::formatButtons() const
{
    QList<QWidget *> out;
    for (QAbstractButton *b : formatGroup->buttons())
        out << b;
    return out;
}

void OptionsTest::getOptions()
{
    const TPrmData &img = params->image;
    std::memcpy(opened.port, img.portName, sizeof opened.port);
    opened.baudCode = img.baudCode;
    storedPort = optionsform::fixedText(img.portName, int(sizeof img.portName));
    serialPorts.clear();
    updateSerialLists();
    selectComboItemByText(ui->vemSerial, storedPort);
    readBaudCode();
    ui->allowDataSaving->setChecked(img.recordEnabled != 0);
    ui->enableDebugLog->setChecked(img.debugLog != 0);
    ui->allowAutoStart->setChecked(img.autoStartOnLaunch != 0);
    ui->allowCreateSeparateRunFolder->setChecked(img.sessionSubfolder != 0);
    {
        // A duration the box cannot show is shown in its place, marked.
        RangeMark::drop(ui->recordTime);
        const QTime time = recordTimeFromSeconds(img.recordDuration);
        ui->recordTime->setTime(time.isValid() ? time : QTime(0, 0));
        if (!time.isValid())
            binder->showStandIn(ui->recordTime, durationText(img.recordDuration),
                                tr("%1 s (%2)").arg(img.recordDuration).arg(durationText(img.recordDuration)), true,
                                img.recordDuration);
    }
    // 0 is the count a cleared set holds, the program's own default: no averaging, which the box
    // says as 1. OK keeps the 0 unless the user changes the box.
    binder->showNumber(ui->averageData, img.averagingCount == 0 ? 1 : img.averagingCount);

    // A mode other than 0 and 1 checks neither button, so they may both be unchecked here.
    for (QRadioButton *b : {ui->omContinuous, ui->omOnRequest})
        b->setAutoExclusive(false);
    // A mode other than 0 and 1 checks neither button and is kept.
    ui->omContinuous->setChecked(img.requestMode == 0);
    ui->omOnRequest->setChecked(img.requestMode == 1);
    for (QRadioButton *b : {ui->omContinuous, ui->omOnRequest})
        b->setAutoExclusive(true);

    // Hidden buttons are checked like visible ones; a code without a button checks none.
    formatGroup->setExclusive(false);
    for (QAbstractButton *b : formatGroup->buttons())
        b->setChecked(formatGroup->id(b) == img.OutputDataFormat);
    formatGroup->setExclusive(true);
    binder->settle();
}

void OptionsTest::setAvailabilities()
{
    const int type = programType();
    for (int page : removedPages(type))
        ui->outputDataFormatsTabs->removeTab(page);
    for (const FormatRow &row : kFormats)
        if (!buttonShown(row, type))
            findChild<QAbstractButton *>(QLatin1StringView(row.button.name))->hide();
}

// ---- widgets -> working set

int OptionsTest::shownBaudCode() const
{
    qint64 kept = 0;
    if (optionsform::storedValueItem(ui->trevantSerialBps_CB, &kept))
        return int(kept);
    return ui->trevantSerialBps_CB->currentIndex() + (programType() == ImuDemo ? 2 : 1);
}

void OptionsTest::readOutputDataFormat()
{
    // The format the user chose, where the user chose one (see addRules).
    const QList<QWidget *> buttons = formatButtons();
    if (!std::any_of(buttons.cbegin(), buttons.cend(), [this](const QWidget *b) { return binder->touched(b); }))
        return;
    for (QAbstractButton *b : formatGroup->buttons())
        if (b->isChecked())
            params->image.OutputDataFormat = quint8(formatGroup->id(b));
}

void OptionsTest::setOptions()
{
    binder->write(params->image);
    params->notifyChanged();
}

// ---- the baud-rate probe

void OptionsTest::setSerialWidgetsEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->vemSerialLabel), static_cast<QWidget *>(ui->vemSerial),
                       static_cast<QWidget *>(ui->trevantSerialBps_LB), static_cast<QWidget *>(ui->trevantSerialBps_CB),
                       static_cast<QWidget *>(ui->checkCOM1bps_Btn)})
        w->setEnabled(enabled);
}

void OptionsTest::on_checkCOM1bps_Btn_clicked()
{
    if (probe)
        return;
    portListTimer.stop();
    // The kernel probes the port and code the working set holds: the shown ones go there at once,
    // what was there is given back unless the probe finds the device.
    std::memcpy(probeStart.port, params->image.portName, sizeof probeStart.port);
    probeStart.baudCode = params->image.baudCode;
    setPortName(params->image, ui->vemSerial->currentText());
    params->image.baudCode = quint8(shownBaudCode());
    setSerialWidgetsEnabled(false);
    probe = connect(kernel, &PKernel::completeCheckCOM1bps, this, &OptionsTest::completeCheckCOM1bps);
    kernel->runCheckCOM1bps();
}

void OptionsTest::completeCheckCOM1bps(bool ok)
{
    // Only the probe's own connection: the main window's connections to the kernel stay.
    disconnect(probe);
    probe = {};
    kernel->closePort();
    if (ok) {
        // The code of the rate found: a code without a rate of its own (0, or beyond the table)
        // was tried at 115200. The box shows it, and OK stores it as the user's choice.
        params->image.baudCode = quint8(PParam::baudCodeFromRate(PParam::baudRateFromCode(params->image.baudCode)));
        readBaudCode();
        binder->markEdited(ui->trevantSerialBps_CB);
    } else {
        // Nothing found: nothing changed, and the box shows what it showed.
        restoreProbeStart();
    }
    showInfo(ok, ok ? tr("Serial port baud rate %1 was successfully determined!")
                          .arg(PParam::baudRateFromCode(params->image.baudCode))
                    : tr("Cannot determine serial port baud rate!"));
    setSerialWidgetsEnabled(true);
    portListTimer.start(PortListMs);
}

void OptionsTest::restoreProbeStart()
{
    std::memcpy(params->image.portName, probeStart.port, sizeof probeStart.port);
    params->image.baudCode = probeStart.baudCode;
}

void OptionsTest::giveUpProbe()
{
    if (!probe)
        return;
    disconnect(probe);
    probe = {};
    if (!kernel)
        return;
    kernel->closePort();
    restoreProbeStart();
    setSerialWidgetsEnabled(true);
}

void OptionsTest::showInfo(bool success, const QString &text)
{
    showOptionsInfo(host, parentWindow, success, text);
}

// ---- OK

void OptionsTest::checkMeasurementRate()
{
    const TVEMParamPayload &p = params->image.Params;
    const int limit = PParam::maxOutputRateFor(PParam::baudRateFromCode(p.COM1_bps_TALVO),
                                               PParam::frameLength(params->image.OutputDataFormat));
    if (p.Period > limit)
        showOptionsMessage(parentWindow, QString(), tr("Too high measurement rate is set for this\noutput data format!"));
}

void OptionsTest::checkTss1VerticalPosition()
{
    const TPrmData &img = params->image;
    if ((img.Params.h_bar_mode == 0 || img.Params.h_bar_mode == 1) && img.OutputDataFormat == 19
        && ui->omOnRequest->isChecked())
        showOptionsMessage(parentWindow, QString(),
                           tr("Change Vertical position parameter to Heave,\notherwise all TSS1 data will be zero!"));
}

void OptionsTest::done(int result)
{
    giveUpProbe();
    if (result != QDialog::Accepted) {
        // What a probe found goes only with OK.
        std::memcpy(params->image.portName, opened.port, sizeof opened.port);
        params->image.baudCode = opened.baudCode;
    }
    QDialog::done(result);
}

void OptionsTest::accept()
{
    // What is still being typed is taken; a refusal keeps the dialog open, its reason told.
    if (!TypedBox::commitAll(this))
        return;
    readOutputDataFormat();
    checkMeasurementRate();
    checkTss1VerticalPosition();
    QDialog::accept();
}
