/*
 * Runs the modal calibration dialog of the plug-in: it builds the form, reads the device's
 * parameters on first show and passes the user's commands to a calibration session. Both the
 * parameter read and the session work in threads of their own; the window only collects inputs,
 * starts them and asks them to stop. Results come back through State(), guarded by StateLock(),
 * and RefreshWindow copies them into the widgets on a timer and after direct changes. A parameter
 * read and a session use the same port, so a session is started only when no read is in progress.
 * FormClose ends both threads before the window goes.
 */
#include "plugins/embedded/mainwindow.h"

#include "kernel/link/messageboxpaths.h"
#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/mui.h"
#include "plugins/devicelib/services.h"
#include "plugins/devicelib/timings.h"
#include "plugins/devicelib/trevantcom.h"
#include "plugins/embedded/outputleft.h"
#include "plugins/embedded/texts.h"
#include "plugins/embedded/wmm.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace embedded {

namespace {

// The tool bar's images, drawn here: 0 Get, 1 Clear, 2 Read, 3 Start, 4 Next, 5 StopRun and
// Finish, 6 Accept, 7 Exit, 8 Clear response, 9 Save response.
QIcon toolIcon(int index)
{
    // One colour for each image, picked by the same index as the switch below. The lookup comes
    // before the switch, so index must lie in 0 to 9; a new image needs an entry here as well as a
    // case.
    static const QColor colours[] = {QColor(0x1f, 0x6f, 0xb5), QColor(0xb5, 0x4a, 0x1f), QColor(0x2e, 0x8b, 0x57),
                                     QColor(0x2e, 0x8b, 0x57), QColor(0x1f, 0x6f, 0xb5), QColor(0xb0, 0x30, 0x30),
                                     QColor(0x2e, 0x8b, 0x57), QColor(0x80, 0x20, 0x20), QColor(0x70, 0x70, 0x70),
                                     QColor(0x1f, 0x6f, 0xb5)};
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colours[index]);
    p.drawRoundedRect(QRectF(1, 1, 20, 20), 4, 4);
    QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::white);
    switch (index) {
    case 0: // down arrow
        p.drawLine(QPointF(11, 5), QPointF(11, 13));
        p.drawPolygon(QPolygonF({QPointF(6, 12), QPointF(16, 12), QPointF(11, 17)}));
        break;
    case 1: // cross
        p.drawLine(QPointF(6, 6), QPointF(16, 16));
        p.drawLine(QPointF(16, 6), QPointF(6, 16));
        break;
    case 2: // lines of data
        // Gives y = 6, 11 and 16: three lines inside the 20-pixel tile.
        for (int y = 6; y <= 16; y += 5)
            p.drawLine(QPointF(6, y), QPointF(16, y));
        break;
    case 3: // play
        p.drawPolygon(QPolygonF({QPointF(7, 5), QPointF(17, 11), QPointF(7, 17)}));
        break;
    case 4: // next
        p.drawPolygon(QPolygonF({QPointF(4, 6), QPointF(11, 11), QPointF(4, 16)}));
        p.drawPolygon(QPolygonF({QPointF(11, 6), QPointF(18, 11), QPointF(11, 16)}));
        break;
    case 5: // stop
        p.drawRect(QRectF(7, 7, 8, 8));
        break;
    case 6: // check
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(5, 11), QPointF(9, 15), QPointF(17, 6)}));
        break;
    case 7: // power
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at 120 degrees and sweeps 300, ending at 60, which leaves the gap at the
        // top for the stroke drawn next.
        p.drawArc(QRectF(5, 6, 12, 12), 120 * 16, 300 * 16);
        p.drawLine(QPointF(11, 4), QPointF(11, 11));
        break;
    case 8: // page with a cross
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(6, 4, 10, 14));
        p.drawLine(QPointF(8, 9), QPointF(14, 15));
        p.drawLine(QPointF(14, 9), QPointF(8, 15));
        break;
    default: // disk
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(5, 5, 12, 12));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 5, 6, 4));
        break;
    }
    return QIcon(pixmap);
}

// Makes a field without a parent; the layout it is added to gives it one. The spin box clamps and
// rounds what setValue gives it: with 2 decimals 7.126 is kept as 7.13, and value() returns the
// rounded number.
QDoubleSpinBox* numberEdit(const QString& name, int decimals, double range)
{
    auto* e = new QDoubleSpinBox;
    e->setObjectName(name);
    e->setDecimals(decimals);
    e->setRange(-range, range);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setGroupSeparatorShown(false);
    return e;
}

} // namespace

// Makes two requests in turn, each of which returns 0 on success. When the second fails, PrmData
// already holds the new DeviceInfo beside its former Params, and the matrices are not recomputed,
// so a caller must not take a false result as "nothing changed".
bool ReadDeviceParameters(const QString& PortName, quint32 Rate, TPrmData& PrmData, devicelib::TRequestFailure* Failure)
{
    devicelib::TProgress progress{0};
    devicelib::TDevInfoPayload info{};
    if (devicelib::ReadDeviceInfo(PortName, Rate, info, &progress, Failure) != 0)
        return false;
    PrmData.DeviceInfo = info;
    devicelib::TVEMParamPayload params{};
    if (devicelib::ReadParamBlock(PortName, Rate, params, &progress, Failure) != 0)
        return false;
    PrmData.Params = params;
    devicelib::ComputeSensorMatrices(PrmData);
    return true;
}

// Builds the widgets without texts or values. ExecWindow assigns the start values after
// construction, so nothing here may depend on them; FormShow uses them at the first show.
TMainWindow::TMainWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , DataFolder(devicelib::GetDataFolder())
{
    setObjectName(QStringLiteral("TMainWindow"));
    BuildForm();
    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setInterval(int(devicelib::Timings().RefreshMs));
    connect(FRefreshTimer, &QTimer::timeout, this, &TMainWindow::RefreshWindow);
}

// Covers a window destroyed without passing through done(). After done() the call returns at once,
// because FClosed is set.
TMainWindow::~TMainWindow()
{
    FormClose();
}

void TMainWindow::BuildForm()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    setFont(font);
    setMinimumSize(800, 400);
    resize(914, 471);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setMovable(false);
    tbMain->setIconSize(QSize(22, 22));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QFont barFont = font;
    barFont.setPixelSize(12);
    tbMain->setFont(barFont);
    // Actions are made without a caption, which FormShow sets from the text table. The action is
    // returned so that the slots can tell the buttons apart by pointer.
    auto action = [this](const char* name, int image) {
        auto* a = new QAction(toolIcon(image), QString(), this);
        a->setObjectName(QLatin1String(name));
        tbMain->addAction(a);
        return a;
    };
    tbGet = action("tbGet", 0);
    tbClear = action("tbClear", 1);
    tbRead = action("tbRead", 2);
    tbMain->addSeparator()->setObjectName(QStringLiteral("tbSep0"));
    tbStart = action("tbStart", 3);
    tbStopRun = action("tbStopRun", 5);
    tbNext = action("tbNext", 4);
    tbFinish = action("tbFinish", 5);
    tbAccept = action("tbAccept", 6);
    tbExit = action("tbExit", 7);
    tbMain->addSeparator()->setObjectName(QStringLiteral("tbSep1"));
    tbClearResponse = action("tbClearResponse", 8);
    tbSaveResponse = action("tbSaveResponse", 9);
    root->addWidget(tbMain);

    // These four begin work and go to RunButtonClicked; the next five steer work already in
    // progress and go to FinishButtonClicked. A new button belongs in exactly one of the two
    // lists, or it does nothing or acts twice.
    for (QAction* a : {tbGet, tbClear, tbRead, tbStart})
        connect(a, &QAction::triggered, this, [this, a] { RunButtonClicked(a); });
    for (QAction* a : {tbNext, tbStopRun, tbFinish, tbAccept, tbExit})
        connect(a, &QAction::triggered, this, [this, a] { FinishButtonClicked(a); });
    connect(tbClearResponse, &QAction::triggered, this, &TMainWindow::ClearResponse);
    connect(tbSaveResponse, &QAction::triggered, this, &TMainWindow::SaveResponse);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gpCalibration"));
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setColumnStretch(0, 35);
    grid->setColumnStretch(1, 65);
    grid->setRowStretch(0, 227);
    grid->setRowStretch(1, 773);
    root->addLayout(grid, 1);

    const QString groupStyle = QStringLiteral(
        "QGroupBox { border: 3px double maroon; margin-top: 12px; padding-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top center; color: maroon; padding: 0 4px; }");
    auto group = [&](const char* name) {
        auto* g = new QGroupBox(this);
        g->setObjectName(QLatin1String(name));
        g->setStyleSheet(groupStyle);
        return g;
    };
    auto label = [](const char* name) {
        auto* l = new QLabel;
        l->setObjectName(QLatin1String(name));
        return l;
    };

    gbPreferences = group("gbPreferences");
    auto* prefs = new QFormLayout(gbPreferences);
    cbCOMPort = new QComboBox;
    cbCOMPort->setObjectName(QStringLiteral("cbCOMPort"));
    cbCalibrationType = new QComboBox;
    cbCalibrationType->setObjectName(QStringLiteral("cbCalibrationType"));
    lbCOMPort = label("lbCOMPort");
    lbCalibrationType = label("lbCalibrationType");
    prefs->addRow(lbCOMPort, cbCOMPort);
    prefs->addRow(lbCalibrationType, cbCalibrationType);
    grid->addWidget(gbPreferences, 0, 0);

    gbInputData = group("gbInputData");
    auto* inputs = new QFormLayout(gbInputData);
    inputs->setVerticalSpacing(3);
    edRefAzimuth = numberEdit(QStringLiteral("edRefAzimuth"), 1, 100000);
    seAccumulationTime = new QTimeEdit;
    seAccumulationTime->setObjectName(QStringLiteral("seAccumulationTime"));
    seAccumulationTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // The start frame holds the time in 16 bits.
    seAccumulationTime->setTimeRange(QTime(0, 0, 0), QTime(0, 0, 0).addSecs(65535));
    edMdec = numberEdit(QStringLiteral("edMdec"), 2, 360);
    edMdec->setEnabled(false);
    edMdecAuto = new QPushButton(QStringLiteral("Auto"));
    edMdecAuto->setObjectName(QStringLiteral("edMdecAuto"));
    edMdecAuto->setFixedWidth(40);
    edMdecAuto->setEnabled(false);
    connect(edMdecAuto, &QPushButton::clicked, this, &TMainWindow::AutoDeclination);
    auto* mdecBox = new QWidget;
    auto* mdecRow = new QHBoxLayout(mdecBox);
    mdecRow->setContentsMargins(0, 0, 0, 0);
    mdecRow->addWidget(edMdec, 1);
    mdecRow->addWidget(edMdecAuto);
    edLatitude = numberEdit(QStringLiteral("edLatitude"), 2, 99999);
    edLongitude = numberEdit(QStringLiteral("edLongitude"), 2, 99999);
    edAltitude = numberEdit(QStringLiteral("edAltitude"), 2, 99999);
    // RefreshWindow never switches these fields, so they stay disabled while the other inputs come
    // and go with BtnInputs. Their values come from FormShow and, after a successful read, from
    // ShowParameters.
    for (QDoubleSpinBox* e : {edLatitude, edLongitude, edAltitude})
        e->setEnabled(false);
    dtpDate = new QDateEdit(QDate(2010, 12, 20));
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setEnabled(false);
    cbRelativePositionsIn = new QComboBox;
    cbRelativePositionsIn->setObjectName(QStringLiteral("cbRelativePositionsIn"));
    edBias = numberEdit(QStringLiteral("edBias"), 1, 100000);
    lbRefAzimuth = label("lbRefAzimuth");
    lbAccumulationTime = label("lbAccumulationTime");
    lbMdec = label("lbMdec");
    lbLatitude = label("lbLatitude");
    lbLongitude = label("lbLongitude");
    lbAltitude = label("lbAltitude");
    lbDate = label("lbDate");
    lbRelativePositionsIn = label("lbRelativePositionsIn");
    lbBias = label("lbBias");
    inputs->addRow(lbRefAzimuth, edRefAzimuth);
    inputs->addRow(lbAccumulationTime, seAccumulationTime);
    inputs->addRow(lbMdec, mdecBox);
    inputs->addRow(lbLatitude, edLatitude);
    inputs->addRow(lbLongitude, edLongitude);
    inputs->addRow(lbAltitude, edAltitude);
    inputs->addRow(lbDate, dtpDate);
    inputs->addRow(lbRelativePositionsIn, cbRelativePositionsIn);
    inputs->addRow(lbBias, edBias);
    QFont inputFont = font;
    inputFont.setPixelSize(13);
    gbInputData->setFont(inputFont);
    gbPreferences->setFont(inputFont);
    grid->addWidget(gbInputData, 1, 0);

    gbResponse = group("gbResponse");
    auto* response = new QVBoxLayout(gbResponse);
    mResponse = new QPlainTextEdit;
    mResponse->setObjectName(QStringLiteral("mResponse"));
    mResponse->setReadOnly(true);
    mResponse->setLineWrapMode(QPlainTextEdit::NoWrap);
    mResponse->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mResponse->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPixelSize(13);
    memoFont.setBold(true);
    mResponse->setFont(memoFont);
    QPalette pal = mResponse->palette();
    pal.setColor(QPalette::Text, QColor(0, 0, 0x80));
    mResponse->setPalette(pal);
    response->addWidget(mResponse);
    gbResponse->setFont(inputFont);
    mResponse->setFont(memoFont);
    // Spans both rows of the second column, so the response stands beside the preferences and the
    // input data together.
    grid->addWidget(gbResponse, 0, 1, 2, 1);
    // A group's style sheet keeps the form's Arial bold from what the group holds: the labels
    // and fields take their group's font themselves.
    for (QGroupBox* g : {gbPreferences, gbInputData})
        for (QWidget* w : g->findChildren<QWidget*>())
            w->setFont(g->font());

    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setSizeGripEnabled(false);
    sbText = new QLabel;
    sbText->setObjectName(QStringLiteral("sbText"));
    sbText->setMinimumWidth(250);
    // The status bar sets its first panel 2 pixels from the window's edge: the text starts in
    // line with the group boxes' borders instead.
    sbText->setContentsMargins(4, 0, 0, 0);
    sbProgress = new QProgressBar;
    sbProgress->setObjectName(QStringLiteral("sbProgress"));
    sbProgress->setFixedWidth(100);
    sbProgress->setTextVisible(true);
    sbMain->addWidget(sbText, 1);
    sbMain->addPermanentWidget(sbProgress);
    QFont statusFont = font;
    statusFont.setPixelSize(13);
    sbMain->setFont(statusFont);
    root->addWidget(sbMain);
}

// The type is recognised by its visible text, compared with the names FormShow stored when it
// filled the box. Names and items must therefore be set together, and no two may read the same:
// RunButtonClicked takes the first that matches.
bool TMainWindow::Is2DSelected() const
{
    return cbCalibrationType->currentText() == CLb2DName;
}

bool TMainWindow::Is2D2TSelected() const
{
    return cbCalibrationType->currentText() == CLb2D2TName;
}

bool TMainWindow::Is3DSelected() const
{
    return cbCalibrationType->currentText() == CLb3DName;
}

bool TMainWindow::IsZone3DSelected() const
{
    return cbCalibrationType->currentText() == Zone3DName;
}

bool TMainWindow::IsVG3DSelected() const
{
    return cbCalibrationType->currentText() == VG3DName;
}

// Yields the session only while its Init() is true. A session object that exists but answers false
// counts as none, for the buttons as well as for StartSession, which disposes of it.
TFieldCalibrationThread* TMainWindow::Session() const
{
    return FieldCalibrationThread && FieldCalibrationThread->Init() ? FieldCalibrationThread.data() : nullptr;
}

void TMainWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window hidden and shown again keeps its fields and starts no second parameter read. FShown
    // also tells FormClose that there is something to close.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMainWindow::FormShow()
{
    // The table must be in place before the first UiText call below. The window keeps its own
    // reference and withdraws the table in FormClose.
    FTexts = std::make_shared<devicelib::TMUI>();
    SetTextTable(FTexts);
    auto t = [](int n) { return UiText(n); };
    const QChar blank = QLatin1Char(' ');
    setWindowTitle(t(500) + blank + t(10));
    tbGet->setText(t(598));
    tbClear->setText(t(536));
    tbRead->setText(t(599));
    tbStart->setText(t(6));
    tbNext->setText(t(503));
    tbStopRun->setText(t(683));
    tbFinish->setText(t(682));
    tbAccept->setText(t(504));
    tbExit->setText(t(2));
    tbClearResponse->setText(t(618));
    tbSaveResponse->setText(t(619));
    gbPreferences->setTitle(t(600));
    gbInputData->setTitle(t(505));
    gbResponse->setTitle(t(597));
    lbCOMPort->setText(t(601));
    lbCalibrationType->setText(t(98));
    lbRefAzimuth->setText(t(423) + blank + t(59));
    lbAccumulationTime->setText(t(97));
    lbMdec->setText(QStringLiteral("Magnetic declination (deg)"));
    lbLatitude->setText(t(87) + blank + t(59));
    lbLongitude->setText(t(88) + blank + t(59));
    lbAltitude->setText(t(89) + blank + t(94));
    lbDate->setText(t(122));
    lbRelativePositionsIn->setText(t(502));
    lbBias->setText(t(175));

    cbCOMPort->clear();
    cbCOMPort->addItems(devicelib::TTrevantCOM::GetSystemCOMList(SerialName));
    const int portIndex = cbCOMPort->findText(SerialName);
    // Preselects the port the host handed over, otherwise the first one listed; -1 leaves the box
    // without a choice when the host has no ports.
    cbCOMPort->setCurrentIndex(portIndex >= 0 ? portIndex : (cbCOMPort->count() > 0 ? 0 : -1));

    CLb2DName = t(99);
    CLb2D2TName = t(99) + QStringLiteral(" - ") + t(617);
    CLb3DName = t(100);
    Zone3DName = t(422);
    VG3DName = t(686);
    cbCalibrationType->clear();
    cbCalibrationType->addItems({CLb2DName, CLb2D2TName, CLb3DName, Zone3DName, VG3DName});
    // Item 2 is the 3D calibration, so a change to the order of the items above changes the
    // default too.
    cbCalibrationType->setCurrentIndex(2);

    seAccumulationTime->setTime(QTime(0, 0, 0).addSecs(AccumulationTime));
    edLatitude->setValue(Latitude);
    edLongitude->setValue(Longitude);
    edAltitude->setValue(Altitude);
    cbRelativePositionsIn->clear();
    // The index of the choice, not its text, goes to the session with the Next command, so the
    // order of these two items is part of what is sent.
    cbRelativePositionsIn->addItems({t(59), t(425)});
    cbRelativePositionsIn->setCurrentIndex(0);

    {
        // State() does not belong to the window, so the status and progress are reset before the
        // timer's first refresh can show what was there before.
        QMutexLocker lock(&StateLock());
        State().StartStatusText.clear();
        State().ProgressMax = 100;
        State().ProgressPosition = 0;
    }
    mResponse->clear();
    FRefreshTimer->start();
    // Returns at once; ShowParameters runs later in this thread, when the reader has finished. The
    // timer is already running, so the read's status and progress can be seen meanwhile.
    ReadParameters([this](bool read) { ShowParameters(read); });
}

// The calibration site the device holds, or, when its parameters could not be read, the fields
// hidden and the status said; then the idle controls.
void TMainWindow::ShowParameters(bool read)
{
    QString startStatus;
    if (read) {
        TPrmData prm;
        {
            // The lock is held only for the copy. The fields are then filled from prm, so no
            // widget work keeps another thread waiting for the state.
            QMutexLocker lock(&StateLock());
            prm = State().PrmData;
        }
        const QDate date = DecimalYearToDate(prm.Params.Mdec_date);
        // A date the device's value cannot give leaves the field as it is; on first show that is
        // the date set in BuildForm.
        if (date.isValid())
            dtpDate->setDate(date);
        // From here on the device's values replace the start values that FormShow put into the
        // latitude, longitude and altitude fields.
        edMdec->setValue(prm.Params.Mdec);
        edLatitude->setValue(prm.Params.Latitude);
        edLongitude->setValue(prm.Params.Longitude);
        edAltitude->setValue(prm.Params.Altitude);
    } else {
        // Hidden fields keep their values, and RunButtonClicked still reads them: the coordinates
        // then sent are the start values from FormShow.
        for (QWidget* w : std::initializer_list<QWidget*>{edMdec, edMdecAuto, edLongitude, edLatitude, edAltitude,
                                                          dtpDate})
            w->hide();
        startStatus = UiText(TxtCannotReadParameters);
    }
    SetButtons({BtnGet, BtnClear, BtnRead, BtnStart, BtnInputs});
    {
        // StartStatusText is set along with the status because the handler in ReadParameters,
        // which goes on after this callback, compares it to decide whether a more exact cause
        // should replace it.
        QMutexLocker lock(&StateLock());
        State().StartStatusText = startStatus;
        State().StatusText = startStatus;
    }
    RefreshWindow();
}

// Reads the parameters in a thread of its own and calls done in the window's thread, with true
// only if both requests succeeded and Exit was not pressed. The caller must make sure that no
// earlier read is running, since its thread object is replaced here.
void TMainWindow::ReadParameters(std::function<void(bool)> done)
{
    TPrmData prm;
    {
        QMutexLocker lock(&StateLock());
        prm = State().PrmData;
    }
    // Up to the attempts of two requests: Exit gives the read up.
    SetButtons({BtnExit});
    SetStatusText(ReadingParametersText());
    RefreshWindow();
    // The image is read into a copy that the thread owns; it reaches the shared state once the
    // thread has ended.
    auto image = std::make_shared<TPrmData>(prm);
    // The thread writes these flags and the window reads them only after finished, so they need no
    // lock. Both lambdas share ownership, which keeps them alive even if the window closes first.
    auto read = std::make_shared<bool>(false);
    auto left = std::make_shared<bool>(false);
    auto lost = std::make_shared<bool>(false);
    FParamReadExited = false;
    // Port and rate are copied here, in the window's thread, because the reader must not touch the
    // widgets.
    FParamReader.reset(QThread::create([image, read, left, lost, port = PortPath(), rate = quint32(SerialRate)] {
        // A raw-data frame the device was left sending comes to its end first.
        if (OutputLeftPending(port, rate)) {
            // The port is held exclusively, so com lives only in this block: it has to be closed
            // before ReadDeviceParameters opens the same port. If it does not open, the read below
            // is tried all the same and reports its own failure.
            devicelib::TTrevantCOM com(port, rate, false, QThread::currentThread());
            if (com.Opened()) {
                // The predicate lets Exit or a closing window end this wait too, through the
                // thread's interruption request.
                const TOutputEnd end =
                    AwaitOutputEnd(com, [] { return QThread::currentThread()->isInterruptionRequested(); });
                if (end != TOutputEnd::Quiet) {
                    *left = end == TOutputEnd::Left;
                    *lost = end == TOutputEnd::LineLost;
                    // Leaves *read false, so the window treats the read as failed; the two flags
                    // tell it why. No request is made, since the raw data may still be arriving or
                    // the line is gone.
                    return;
                }
            }
        }
        devicelib::TRequestFailure failure = devicelib::TRequestFailure::None;
        *read = ReadDeviceParameters(port, rate, *image, &failure);
        *lost = failure == devicelib::TRequestFailure::LineLost;
    }));
    // A plain pointer kept only to recognise this read later; FParamReader remains the owner.
    QThread* reader = FParamReader.get();
    // With the window as context the handler runs in the window's thread, where it may touch
    // widgets and replace the reader.
    connect(reader, &QThread::finished, this, [this, reader, image, read, left, lost, done = std::move(done)] {
        if (FParamReader.get() != reader)
            return; // the window closed meanwhile
        // Everything this call needs is taken before the thread object (and this connection)
        // goes. An Exit that came as the read ended still gives it up.
        const bool ok = *read && !FParamReadExited;
        const std::function<void(bool)> then = done;
        {
            // The image is stored whatever the outcome, and before the callback, which looks for
            // it in State(). After a read that failed at its second request it holds the new
            // DeviceInfo with the former Params.
            QMutexLocker lock(&StateLock());
            State().PrmData = *image;
        }
        // finished is emitted from the thread just before it ends, and a QThread must not be
        // destroyed while running, hence the wait before the reset. The reset precedes the
        // callback, which may start a session on the same port.
        FParamReader->wait();
        FParamReader.reset();
        then(ok);
        // The wait for the device's raw data was left, or the line went: said so, not as a
        // read the device did not answer.
        if (*left || (*lost && !ok)) {
            // Said after the callback, because the callback writes the general "cannot read"
            // status and would cover this one. Output left coming takes precedence over a lost
            // line.
            const QString said = *left ? OutputLeftText()
                                       : QStringLiteral("Connection to the device was lost! The device parameters were not read.");
            {
                QMutexLocker lock(&StateLock());
                // Replaced only where ShowParameters has put the general text. A read made for
                // Start does not set StartStatusText, so some other text there stays.
                if (State().StartStatusText == UiText(TxtCannotReadParameters))
                    State().StartStatusText = said;
                State().StatusText = said;
            }
            RefreshWindow();
        }
    });
    // Started last: with the connection already made, even a read that ends at once cannot finish
    // unheard.
    reader->start();
}

QString TMainWindow::PortPath() const
{
    return cbCOMPort->currentText().left(255);
}

// Starts a session on the chosen port; callers check first that Session() is null. The thread gets
// copies of the payload, port and rate, so later changes to the fields do not reach it.
void TMainWindow::StartSession(quint8 kind, const TVEMStartClbPayload& payload)
{
    // An ended session may still be here when its finished handler has not run yet. Deleting it
    // clears that handler's guard, so it is not deleted twice.
    if (FieldCalibrationThread && !FieldCalibrationThread->Init()) {
        FieldCalibrationThread->wait();
        delete FieldCalibrationThread.data();
    }
    auto* session = new TFieldCalibrationThread(kind, payload, quint32(SerialRate), PortPath(), DataFolder);
    FieldCalibrationThread = session;
    QPointer<TFieldCalibrationThread> guard(session);
    connect(session, &QThread::finished, this, [this, guard] {
        // The window keeps no ended session: deleted once its thread has finished (unless the
        // window has already done so).
        if (!guard)
            return;
        if (FieldCalibrationThread == guard)
            FieldCalibrationThread = nullptr;
        // The handler is serving this object's own signal, so deletion is left to the event loop
        // instead of being done on the spot.
        guard->deleteLater();
    });
    // Not Linux's idle class, which a busy machine starves while the device keeps sending.
    session->start(QThread::LowestPriority);
}

// Collects the inputs for whichever of the four buttons was pressed, then starts a session of the
// matching kind. Get, Clear and Start do so only when none is running; Read is also passed to a
// running one.
void TMainWindow::RunButtonClicked(QAction* sender)
{
    // The port is the parameter read's until it ends.
    if (ReadingParameters())
        return;
    {
        QMutexLocker lock(&StateLock());
        State().PositionResult = TPositionResult{};
        State().ClbResult = TClbResult{};
    }
    TVEMStartClbPayload payload{};
    TWMMInput input{};
    input.Latitude = float(edLatitude->value());
    input.Longitude = float(edLongitude->value());
    input.Altitude = float(edAltitude->value());
    input.Date = DateToDayCount(dtpDate->date());
    TWMMResult wmm = ComputeWMM2015(input);
    // The declination in the field takes the place of the model's, so the azimuth below and the
    // header lines use the same figure. The rest of the result stays as the model computed it.
    wmm.Mdec = float(edMdec->value());
    {
        QMutexLocker lock(&StateLock());
        State().WMMInput = input;
        State().WMMResult = wmm;
    }
    // The device gets the azimuth less the declination: 90.0 with a declination of 7.5 is sent as
    // 82.5. The difference is not brought into 0 to 360, so 5.0 with 7.5 is sent as -2.5.
    payload.RefAzimuth = float(edRefAzimuth->value() - double(wmm.Mdec));
    const int seconds = QTime(0, 0, 0).secsTo(seAccumulationTime->time());
    // The field ends at 18:12:15, which is 65535 seconds; the bound keeps the cast to 16 bits from
    // wrapping should that range ever change.
    payload.AccumulationTime = quint16(qBound(0, seconds, 65535));
    payload.Coordinates[0] = input.Latitude;
    payload.Coordinates[1] = input.Longitude;
    payload.Coordinates[2] = input.Altitude;
    // The same date goes out in two forms: a decimal year for the device here, a day count for the
    // field model above.
    payload.Coordinates[3] = DateToDecimalYear(dtpDate->date());

    const bool running = Session() != nullptr;
    if (sender == tbGet || sender == tbClear) {
        if (!running)
            StartSession(sender == tbGet ? KindGet : KindClear, payload);
        return;
    }
    if (sender == tbRead) {
        if (!running)
            StartSession(KindRead, payload);
        // Asked afresh instead of using running, because StartSession may have made the session a
        // moment ago. A new session and one already running get the request the same way.
        if (Session())
            Session()->RequestRead();
        return;
    }
    if (sender != tbStart || running)
        return;
    // 3D is what remains when none of the four tests below matches.
    quint8 kind = Kind3D;
    if (Is2DSelected())
        kind = Kind2D;
    else if (Is2D2TSelected())
        kind = Kind2D2T;
    else if (IsZone3DSelected())
        kind = KindZone3D;
    else if (IsVG3DSelected())
        kind = KindVG3D;
    // The callback runs after the read, so everything it needs from the fields is captured now.
    // Header and payload thus describe the inputs at the click; only the device parameters are
    // fresh.
    const QDate date = dtpDate->date();
    ReadParameters([this, kind, payload, input, wmm, date](bool read) {
        // ReadParameters left only Exit available, so the idle controls have to be given back
        // here; on success the session follows instead.
        if (!read) {
            SetButtons({BtnGet, BtnClear, BtnRead, BtnStart, BtnInputs});
            SetStatusText(UiText(TxtCannotReadParameters));
            RefreshWindow();
            return;
        }
        TPrmData prm;
        {
            QMutexLocker lock(&StateLock());
            prm = State().PrmData;
        }
        // The header is written before the session starts, so it stands above whatever that
        // session reports.
        for (const QString& line : StartHeaderLines(input.Latitude, input.Longitude, input.Altitude, date, wmm, prm))
            AddResponseLine(line);
        StartSession(kind, payload);
    });
}

void TMainWindow::FinishButtonClicked(QAction* sender)
{
    TFieldCalibrationThread* session = Session();
    if (!session) {
        // With no session only Exit has a meaning, and only during a parameter read. The
        // interruption makes the thread leave its wait, while the flag discards a read that
        // succeeds just before noticing it; the read's callback then restores the controls.
        if (sender == tbExit && ReadingParameters()) {
            SetButtons({});
            FParamReadExited = true;
            FParamReader->requestInterruption();
        }
        return;
    }
    // One press, one request: the controls are withdrawn in the shared state before the session is
    // told. The widgets themselves follow at the next RefreshWindow.
    SetButtons({});
    // A box without a choice has index -1, which would become 65535 in 16 bits; qMax turns it into
    // 0.
    if (sender == tbNext)
        session->RequestNext(float(edBias->value()), quint16(qMax(0, cbRelativePositionsIn->currentIndex())));
    else if (sender == tbStopRun)
        session->RequestStop();
    else if (sender == tbFinish)
        session->RequestFinish();
    else if (sender == tbAccept)
        session->RequestAccept();
    else if (sender == tbExit)
        session->RequestExit();
}

void TMainWindow::AutoDeclination()
{
    TWMMInput input{};
    input.Latitude = float(edLatitude->value());
    input.Longitude = float(edLongitude->value());
    input.Altitude = float(edAltitude->value());
    input.Date = DateToDayCount(dtpDate->date());
    const TWMMResult wmm = ComputeWMM2015(input);
    {
        QMutexLocker lock(&StateLock());
        State().WMMInput = input;
        State().WMMResult = wmm;
    }
    // The result reaches a calibration only through this field, rounded to its 2 decimals:
    // RunButtonClicked takes the declination from here and not from the stored WMMResult.
    edMdec->setValue(wmm.Mdec);
}

// Works from one copy of the shared state, so all widgets show the same moment and no lock is held
// while they are painted or filled. It must run in the window's thread.
void TMainWindow::RefreshWindow()
{
    const TRefreshCopy c = TakeRefreshCopy();
    const auto& b = c.ButtonStates;
    const bool zone = IsZone3DSelected();
    tbGet->setEnabled(b[BtnGet]);
    tbClear->setEnabled(b[BtnClear]);
    tbRead->setEnabled(b[BtnRead]);
    tbStart->setEnabled(b[BtnStart]);
    tbNext->setEnabled(b[BtnNext]);
    tbStopRun->setEnabled(b[BtnStopRun]);
    tbAccept->setEnabled(b[BtnAccept]);
    tbExit->setEnabled(b[BtnExit]);
    cbCOMPort->setEnabled(b[BtnInputs]);
    cbCalibrationType->setEnabled(b[BtnInputs]);
    seAccumulationTime->setEnabled(b[BtnInputs]);
    // The azimuth, bias and position fields need two things: the state must allow them and Zone 3D
    // must be the selected type.
    edRefAzimuth->setEnabled(b[BtnInputs] && zone);
    cbRelativePositionsIn->setEnabled(b[BtnBias] && zone);
    edBias->setEnabled(b[BtnBias] && zone);
    tbFinish->setEnabled(b[BtnFinish]);

    sbText->setText(c.StatusText);
    // The maximum goes in first because a progress bar ignores values outside its range. Position
    // 150 of 100 shows 100, and a negative maximum becomes 0 with position 0.
    const int max = qMax(0, c.ProgressMax);
    sbProgress->setMaximum(max);
    sbProgress->setValue(qBound(0, qMin(c.ProgressPosition, max), max));

    // Each of these flags must be true in one copy only, since every refresh that sees it appends
    // the lines again.
    if (c.ShowClbResult) {
        for (const QString& line : ClbResultLines(c.ClbResult, c.UsedPtsMode))
            AddResponseLine(line);
    }
    if (c.ShowClbData) {
        const QStringList lines = RawDataLines(c.ClbRawData, IsVG3DSelected());
        // The raw data goes in with a single append, because AddResponseLine moves the cursor and
        // the focus for every line. The call after it brings the view to the end once.
        mResponse->appendPlainText(lines.join(QLatin1Char('\n')));
        AddResponseLine();
    }
    if (c.ShowPositionResult) {
        for (const QString& line : PositionResultLines(c.PositionResult, Is2D2TSelected()))
            AddResponseLine(line);
    }
}

void TMainWindow::AddResponseLine(const QString& text)
{
    mResponse->appendPlainText(text);
    mResponse->moveCursor(QTextCursor::End);
    mResponse->setFocus();
}

void TMainWindow::ClearResponse()
{
    mResponse->clear();
}

// Repeats the dialog until the user cancels or a write has been tried. A refused name comes back
// as the next suggestion.
void TMainWindow::SaveResponse()
{
    QDir().mkpath(DataFolder);
    QString offered = devicelib::Now().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    for (;;) {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("sdResponse"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The dialog would ask about the name it returns, not always the file written (below).
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDirectory(DataFolder);
        dialog.setNameFilter(QStringLiteral("Response log file (*.log)"));
        dialog.setDefaultSuffix(QStringLiteral("log"));
        dialog.selectFile(offered);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString chosen = dialog.selectedFiles().constFirst();
        // The dialog adds the suffix only to a name without a dot: "resp.v2" gets it here. The one
        // question before replacing names the file really written; No shows the dialog again.
        QString name = chosen;
        // "resp.v2" becomes "resp.v2.log", "resp." becomes "resp.log", and "RESP.LOG" stays as it
        // is. The checks and the write below all use the completed name.
        if (!name.endsWith(QLatin1String(".log"), Qt::CaseInsensitive))
            name += name.endsWith(QLatin1Char('.')) ? QStringLiteral("log") : QStringLiteral(".log");
        // A file that can be seen not to take the log is said before any question.
        if (const QString obstacle = fileWriteObstacle(name); !obstacle.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
            setMessageNamingFiles(box, CannotWriteText(name, obstacle));
            box.exec();
            // Offers what was chosen, without the suffix added above; the next pass completes it
            // again.
            offered = chosen;
            continue;
        }
        // Anything but Yes, closing the box included, leads back to the dialog. The text is looked
        // up in Qt's own QFileDialog context, so an installed Qt translation applies to it.
        if (QFileInfo::exists(name)
            && QMessageBox::warning(this, windowTitle(),
                                    QCoreApplication::translate("QFileDialog",
                                                                "%1 already exists.\nDo you want to replace it?")
                                        .arg(QFileInfo(name).fileName()),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes) {
            offered = chosen;
            continue;
        }
        FileWriteFailure failure;
        // A failure at this stage is told in the status bar and ends the save; the response stays
        // in the window and can be saved again.
        if (!devicelib::SaveTextFile(name, mResponse->toPlainText().split(QLatin1Char('\n')), &failure))
            SetStatusText(CannotWriteText(name, failure.reason));
        return;
    }
}

// Accepting, rejecting and closing a dialog all arrive here. The threads are ended before the base
// class hides the window and lets exec() return.
void TMainWindow::done(int result)
{
    FormClose();
    QDialog::done(result);
}

// Takes effect once, and only for a window that was shown. The order counts: first the threads
// that write the shared state, then the timer, then a last refresh, and the text table at the end.
void TMainWindow::FormClose()
{
    if (FClosed || !FShown)
        return;
    FClosed = true;
    // A parameter read in progress ends at its next wait (its port belongs to its thread).
    if (FParamReader) {
        // Keeps the finished handler out of a closing window. A call already queued is turned away
        // by its own comparison, since FParamReader no longer equals the reader after the reset.
        FParamReader->disconnect(this);
        FParamReader->requestInterruption();
        FParamReader->wait();
        FParamReader.reset();
    }
    // The session sends the stop command and, for Zone 3D, writes its log on the way out. The
    // refresh timer runs in this thread, so no step of it can be waiting meanwhile.
    if (FieldCalibrationThread) {
        FieldCalibrationThread->requestInterruption();
        // Blocks the window's thread until the session has wound up. Deleting it afterwards also
        // clears the guard in StartSession, so a late finished handler returns at once.
        FieldCalibrationThread->wait();
        delete FieldCalibrationThread.data();
    }
    FRefreshTimer->stop();
    // Shows what the session left in the state on its way out, which the stopped timer would no
    // longer fetch. The text table is still set for the lines this may write.
    RefreshWindow();
    SetTextTable(nullptr);
    FTexts.reset();
}

int ExecWindow()
{
    // Widgets need a QApplication; with none, or only a QCoreApplication, the call returns 0
    // without opening a window. Once a window has run the result is 2, however it was closed.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    TMainWindow window;
    {
        // The lock ends with this block, before exec(): the window takes the same lock itself and
        // would otherwise wait for it forever.
        QMutexLocker lock(&StateLock());
        const TStartValues& v = StartValues();
        window.ProgramType = v.ProgramType;
        window.SerialName = v.SerialName;
        window.SerialRate = v.SerialRate;
        window.AccumulationTime = v.AccumulationTime;
        window.Latitude = v.Latitude;
        window.Longitude = v.Longitude;
        window.Altitude = v.Altitude;
        window.MdecDate = v.MdecDate;
    }
    // Centres the window on the free area of the primary screen: at 914 by 471 its top left corner
    // lies 456 left of and 235 above the middle. Without a screen the position is left to the
    // system.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.exec();
    return 2;
}

} // namespace embedded
