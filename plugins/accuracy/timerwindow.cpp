#include "plugins/accuracy/timerwindow.h"

#include "plugins/accuracy/devicesdialog.h"
#include "plugins/accuracy/shtatthread.h"
#include "plugins/accuracy/soundthread.h"
#include "plugins/accuracy/state.h"
#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/mui.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace accuracy {

namespace {

const QString NoRate = QStringLiteral("\u2014");

QString twoDigits(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString hmsText(qint64 h, qint64 m, qint64 s, qint64 ms)
{
    return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s) + QLatin1Char('.')
           + QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0'));
}

} // namespace

TTimerWindow::TTimerWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TimerWindow"));

    gbPreferences = new QGroupBox(QStringLiteral("Preferences"));
    gbPreferences->setObjectName(QStringLiteral("gbPreferences"));
    lbCOMPort = new QLabel(QStringLiteral("COM Port"));
    lbCOMPort->setObjectName(QStringLiteral("lbCOMPort"));
    cbCOMPort = new QComboBox;
    cbCOMPort->setObjectName(QStringLiteral("cbCOMPort"));
    cbCOMPort->setMinimumContentsLength(12);
    lbAccumulationTime = new QLabel;
    lbAccumulationTime->setObjectName(QStringLiteral("lbAccumulationTime"));
    seAccumulationTime = new QTimeEdit(QTime(0, 0, 10));
    seAccumulationTime->setObjectName(QStringLiteral("seAccumulationTime"));
    seAccumulationTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* prefs = new QFormLayout(gbPreferences);
    prefs->addRow(lbCOMPort, cbCOMPort);
    prefs->addRow(lbAccumulationTime, seAccumulationTime);

    auto label = [](const char* name, const QString& text = QString()) {
        auto* l = new QLabel(text);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Label3 = label("Label3");
    Label1 = label("Label1", QStringLiteral("00:00:00.000"));
    Label4 = label("Label4");
    Label2 = label("Label2", QStringLiteral("00:00:00.000"));
    Label9 = label("Label9");
    Label7 = label("Label7", QStringLiteral("000.00"));
    Label10 = label("Label10");
    Label8 = label("Label8", QStringLiteral("000.00"));
    QFont big = Label1->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    for (QLabel* value : {Label1, Label2, Label7, Label8})
        value->setFont(big);
    auto* results = new QGridLayout;
    results->addWidget(Label3, 0, 0);
    results->addWidget(Label4, 0, 1);
    results->addWidget(Label1, 1, 0);
    results->addWidget(Label2, 1, 1);
    results->addWidget(Label9, 2, 0);
    results->addWidget(Label10, 2, 1);
    results->addWidget(Label7, 3, 0);
    results->addWidget(Label8, 3, 1);

    Label6 = label("Label6");
    Label6->setVisible(false);
    BtnStart = new QPushButton;
    BtnStart->setObjectName(QStringLiteral("BtnStart"));
    pbMain = new QProgressBar;
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setRange(0, 100);
    pbMain->setValue(0);
    pbMain->setFormat(QStringLiteral("%p%"));

    auto* main = new QVBoxLayout(this);
    main->addWidget(gbPreferences);
    main->addLayout(results);
    main->addWidget(Label6);
    main->addWidget(BtnStart);
    main->addStretch(1);
    main->addWidget(pbMain);

    connect(BtnStart, &QPushButton::clicked, this, &TTimerWindow::BtnStartClick);
}

TTimerWindow::~TTimerWindow()
{
    StopThreadAndWait();
    if (FSoundThread)
        FSoundThread->TerminateAndWait();
}

QString TTimerWindow::t(int n) const
{
    return FMUI ? FMUI->text(n) : QString();
}

void TTimerWindow::showEvent(QShowEvent* event)
{
    FClosed = false;
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void TTimerWindow::keyPressEvent(QKeyEvent* event)
{
    if ((FIsStarted || FReading) && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTimerWindow::FormShow()
{
    FMUI = std::make_unique<devicelib::TMUI>();
    FSoundThread = new TSoundThread(TSoundThread::ProgramSoundDir(), this);
    FDeviceProperties = new TFDeviceProperties(this);
    // The dialog is never shown: its reads show their wait in this window, their boxes over it.
    FDeviceProperties->SetReadView(this, [this](const QString& text) {
        Label6->setText(text.isEmpty() ? t(42) + QStringLiteral(". ") + t(123) : text);
        Label6->setVisible(!text.isEmpty());
    });

    setWindowTitle(t(300));
    lbAccumulationTime->setText(t(246));
    Label3->setText(t(301) + QLatin1Char(':'));
    Label4->setText(t(302) + QLatin1Char(':'));
    Label9->setText(t(303) + QLatin1Char(':'));
    Label10->setText(t(304) + QLatin1Char(':'));
    Label6->setText(t(42) + QStringLiteral(". ") + t(123));
    FIsStarted = false;
    BtnStart->setText(t(6));

    cbCOMPort->clear();
    cbCOMPort->addItems(SystemPorts(SerialName));
    const int index = cbCOMPort->findText(SerialName);
    cbCOMPort->setCurrentIndex(index >= 0 ? index : (cbCOMPort->count() > 0 ? 0 : -1));
}

qint64 TTimerWindow::SampleCount(int seconds, int period)
{
    return seconds > 0 && period > 0 ? qint64(seconds) * period : 0;
}

QString TTimerWindow::DeviceTimeText(int index, int period)
{
    if (period <= 0 || index < 0)
        return hmsText(0, 0, 0, 0);
    const float t = float(index) / float(period);
    const qint64 h = qint64(std::floor(t / 3600.0f));
    const qint64 m = qint64(std::floor((t - 3600.0f * float(h)) / 60.0f));
    const float rest = t - 3600.0f * float(h) - 60.0f * float(m);
    const qint64 s = qint64(std::floor(rest));
    const qint64 ms = qint64(std::floor((rest - float(s)) * 1000.0f));
    return hmsText(h, m, s, ms);
}

float TTimerWindow::SecondsOfText(const QString& text)
{
    auto part = [&](int from, int length) { return text.mid(from, length).toInt(); };
    return 3600.0f * float(part(0, 2)) + 60.0f * float(part(3, 2)) + float(part(6, 2)) + float(part(9, 3)) / 1000.0f;
}

void TTimerWindow::BtnStartClick()
{
    if (FReading) {
        // Stop while the parameters are read leaves the read.
        FDeviceProperties->LeaveRead();
        return;
    }
    if (FIsStarted) {
        if (FThread)
            FThread->Terminate();
        FIsStarted = false;
        return;
    }
    if (!FDeviceProperties || FClosed)
        return;
    // The thread of the last run has reported its end but may not have finished yet; a run
    // that was stopped ends within its current read.
    StopThreadAndWait();

    // The read waits for the device while this window stays responsive: it says what it waits
    // for, and Stop leaves it.
    const QString port = cbCOMPort->currentText();
    FReading = true;
    BtnStart->setText(t(7));
    cbCOMPort->setEnabled(false);
    seAccumulationTime->setEnabled(false);
    const bool read = FDeviceProperties->VEMParamRead(port, SerialRate);
    FReading = false;
    BtnStart->setText(t(6));
    cbCOMPort->setEnabled(true);
    seAccumulationTime->setEnabled(true);
    if (!read || FClosed)
        return;

    FPrmData = FDeviceProperties->CurrPrmData;
    FPeriod = FPrmData.Params.Period;
    const int seconds = QTime(0, 0).secsTo(seAccumulationTime->time());
    const qint64 n = SampleCount(seconds, FPeriod);
    if (n <= 0 || n > INT_MAX) {
        // No run of no samples (an accumulation time of 0 s or a device Period of 0).
        Label7->setText(NoRate);
        Label8->setText(devicelib::FormatFloat(FPeriod, 2));
        FSoundThread->Play(SOUND_ERROR);
        return;
    }

    FData.assign(17, std::vector<qint16>(std::size_t(n), 0));
    FThread = new TTrevantShtatThread;
    FThread->PrmData = &FPrmData;
    FThread->SerialName = port;
    FThread->SerialRate = SerialRate;
    FThread->Data = &FData;
    // The window reads nothing of the matrix: the run does not wait for the window to take each
    // sample, so a busy window never holds back the reading of the port, nor the times of the
    // samples' arrival.
    connect(FThread, &TTrevantShtatThread::ShtatData, this, &TTimerWindow::WMShtatData, Qt::QueuedConnection);
    connect(FThread, &TTrevantShtatThread::ShtatEnd, this, &TTimerWindow::WMShtatEnd, Qt::QueuedConnection);
    QPointer<TTrevantShtatThread> thread(FThread);
    connect(FThread, &QThread::finished, this, [this, thread] {
        if (!thread)
            return;
        if (FThread == thread)
            FThread = nullptr;
        thread->deleteLater();
    });

    pbMain->setRange(0, int(n));
    pbMain->setValue(0);
    Label6->setVisible(true);
    BtnStart->setEnabled(false);
    BtnStart->setText(t(7));
    FIsStarted = true;
    StartTime = QDateTime();
    FThread->start(TTrevantShtatThread::RunPriority);
}

void TTimerWindow::WMShtatData(int, int index, const QDateTime& arrived)
{
    pbMain->setValue(index);
    if (Label6->isVisible()) {
        StartTime = arrived;
        Label6->setVisible(false);
        BtnStart->setEnabled(true);
    }
    Label2->setText(DeviceTimeText(index, FPeriod));
    const qint64 ms = StartTime.isValid() ? qMax<qint64>(0, StartTime.msecsTo(arrived)) : 0;
    Label1->setText(hmsText(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000));
}

void TTimerWindow::WMShtatEnd(int, int count, TTrevantShtatThread::TEnd end)
{
    BtnStart->setText(t(6));
    FIsStarted = false;
    Label6->setVisible(false);
    // A run that never reached its first sample leaves Start usable again.
    if (count == 0 || !BtnStart->isEnabled())
        BtnStart->setEnabled(true);

    const float real = SecondsOfText(Label1->text());
    const float device = SecondsOfText(Label2->text());
    // A run that failed measured no rate: what it counted before it failed is not shown as one.
    const bool failed = end != TTrevantShtatThread::Finished;
    Label7->setText(!failed && real > 0.0f && FPeriod > 0 ? devicelib::FormatFloat(double(float(FPeriod) * device / real), 2)
                                                : NoRate);
    Label8->setText(devicelib::FormatFloat(FPeriod, 2));
    pbMain->setValue(0);
    if (end == TTrevantShtatThread::Finished) {
        FSoundThread->Play(SOUND_DONE);
        return;
    }
    // The port or the device failed: said with the texts of a failing port, a lost line as such.
    FSoundThread->Play(SOUND_ERROR);
    if (end == TTrevantShtatThread::LineLost)
        ShowErrorBox(this, QStringLiteral("Connection to the device was lost! The measurement was cut short."));
    else
        ShowErrorBox(this, t(end == TTrevantShtatThread::NotOpened ? 125 : 133));
}

void TTimerWindow::StopThreadAndWait()
{
    if (!FThread)
        return;
    QPointer<TTrevantShtatThread> thread(FThread);
    thread->Terminate();
    // The thread may be blocked in its sample report until this window handles it: wait with
    // the event loop running.
    while (thread && thread->isRunning()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    FThread = nullptr;
    delete thread.data(); // removes a pending deleteLater too
}

void TTimerWindow::done(int result)
{
    // A parameter read under way is left (it ends within its wait slice, after this returns).
    FClosed = true;
    if (FDeviceProperties)
        FDeviceProperties->LeaveRead();
    StopThreadAndWait();
    FIsStarted = false;
    QDialog::done(result);
}

int ExecTimerWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    TTimerWindow window;
    window.SerialName = ModuleState().SerialName;
    window.SerialRate = quint32(std::max(0, ModuleState().SerialRate));
    window.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.exec();
    return 2;
}

} // namespace accuracy
