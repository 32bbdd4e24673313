#include "orbisk/mainwindow.h"

#include "kernel/link/messageboxpaths.h"
#include "orbisk/binarymessagedispatcher.h"
#include "orbisk/comportdatareader.h"
#include "orbisk/novatelbinarymessageparser.h"
#include "orbisk/novatelmessagefilewriter.h"
#include "orbisk/novatelmessageparserpresenter.h"
#include "orbisk/portcombobox.h"

#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>

static void initOrbiskResources()
{
    // The icons live in a static library; make sure its resources are registered.
    Q_INIT_RESOURCE(orbisk);
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_portLister(&availablePortNames)
    , m_directoryChooser([](QWidget *p, const QString &caption, const QString &start) {
        return QFileDialog::getExistingDirectory(
            p, caption, start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    })
{
    initOrbiskResources();
    ui->setupUi(this);

    m_serial = new PSerial(this);
    m_settings.baudRate = 115200;
    m_settings.dataBits = 8;
    m_settings.parity = 0;
    m_settings.stopBits = 1;
    m_settings.flowControl = 0;
    m_serial->setSettings(&m_settings);

    m_reader = new ComPortDataReader(m_serial, this);
    m_dispatcher = new BinaryMessageDispatcher(m_reader);
    m_parser = new NovatelBinaryMessageParser(this);
    m_dispatcher->addParser(m_parser);
    m_writer = new NovatelMessageFileWriter();
    m_presenter = new NovatelMessageParserPresenter(m_parser, this);
    m_presenter->addView(m_writer);

    ui->gnssSerial_ComboBox->installEventFilter(this);
    // However long the folder, its label never widens the window: it shows what fits, with the
    // middle of the path elided, again at every resize.
    ui->writeDirectory_label->setMinimumWidth(1);
    ui->writeDirectory_label->installEventFilter(this);
    connectSignals();

    m_directory = defaultDirectory();
    showDirectory();
}

MainWindow::~MainWindow()
{
    // The worker stops first, so that what it read before goes through the chain like the rest.
    closeSerialPort();
    delete m_dispatcher;
    delete m_reader;
    delete m_parser;
    delete m_presenter;
    delete m_writer;
    delete m_serial;
    delete ui;
}

QString MainWindow::defaultDirectory()
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/data");
}

void MainWindow::setPortLister(PortLister lister)
{
    m_portLister = lister ? std::move(lister) : PortLister(&availablePortNames);
}

void MainWindow::setDirectoryChooser(DirectoryChooser chooser)
{
    if (chooser)
        m_directoryChooser = std::move(chooser);
}

void MainWindow::connectSignals()
{
    connect(ui->connect_Button, &QPushButton::clicked, this, &MainWindow::connectSerialPort);
    connect(ui->write_Button, &QPushButton::toggled, this, &MainWindow::writeNovatelBinaryMessage);
    connect(ui->selectExistingDirectory_Button, &QPushButton::clicked, this,
            &MainWindow::setExistingDirectory);
    connect(m_serial, &QThread::finished, this, &MainWindow::serialWorkerEnded);
    connect(m_writer, &NovatelMessageFileWriter::writeFailed, this, &MainWindow::reportWriteFailure);
    connect(ui->gnssSerial_ComboBox, &PortComboBox::listAboutToOpen, this,
            [this] { refreshPortList(ui->gnssSerial_ComboBox); });
}

void MainWindow::connectSerialPort(bool resolve)
{
    if (m_opening)
        return;
    if (resolve) {
        bool ok = false;
        const uint baud = ui->gnssSerialSpeed_ComboBox->currentText().toUInt(&ok, 10);
        m_settings.baudRate = ok ? qint32(baud) : 0;
        m_serial->setSettings(&m_settings);

        // Events keep being processed while the port opens: hold the controls still meanwhile,
        // so that a second press cannot start another attempt inside this one.
        m_opening = true;
        ui->connect_Button->setEnabled(false);
        ui->gnssSerial_ComboBox->setEnabled(false);
        ui->gnssSerialSpeed_ComboBox->setEnabled(false);
        const bool opened = openSerialPort();
        m_opening = false;
        ui->connect_Button->setEnabled(true);

        if (!opened) {
            ui->connect_Button->setChecked(false);
            ui->gnssSerial_ComboBox->setEnabled(true);
            ui->gnssSerialSpeed_ComboBox->setEnabled(true);
            return;
        }
        m_connected = true;
        ui->connect_Button->setChecked(true);
        ui->connect_Button->setText(tr("Disconnect"));
    } else {
        m_connected = false;
        closeSerialPort(); // before recording stops with the Write button
        showDisconnected();
        m_writer->stopRecordingAfter(); // nothing more comes for the file
    }
}

bool MainWindow::openSerialPort()
{
    m_serial->close();
    return m_serial->open(ui->gnssSerial_ComboBox->currentText());
}

void MainWindow::closeSerialPort()
{
    m_serial->close();
    takeInWhatWasRead();
}

// Chunks the worker has read may still wait in the queue to the reader: they are handed over
// now, and what is held inside frames still open is let out, so that every whole message
// received so far reaches the writer before recording stops or the file closes.
void MainWindow::takeInWhatWasRead()
{
    QCoreApplication::sendPostedEvents(m_reader, QEvent::MetaCall);
    m_reader->releaseHeld();
}

void MainWindow::showDisconnected()
{
    ui->gnssSerial_ComboBox->setEnabled(true);
    ui->gnssSerialSpeed_ComboBox->setEnabled(true);
    ui->write_Button->setChecked(false);
    ui->connect_Button->setChecked(false);
    ui->connect_Button->setText(tr("Connect"));
}

// The worker ends on its own only when the port is lost (device unplugged): show the window
// disconnected, as after Disconnect, and say why.
void MainWindow::serialWorkerEnded()
{
    if (!m_connected || m_opening || m_serial->isPortOpen())
        return;
    m_connected = false;
    takeInWhatWasRead(); // while recording is still on: nothing more will settle them
    showDisconnected();
    m_writer->stopRecordingAfter();
    warn(tr("The connection to %1 was lost.").arg(m_serial->portName()));
}

void MainWindow::writeNovatelBinaryMessage(bool resolve)
{
    if (resolve) {
        QDir().mkdir(m_directory);
        // A folder that cannot be made is refused by the writer, which keeps its previous one:
        // the label then shows that folder, and the user is told where the files go.
        if (!m_writer->setDirectory(m_directory)) {
            const QString refused = m_directory;
            changeDirectory(m_writer->directory());
            warn(tr("Cannot create the folder %1.\nFiles are written to %2.")
                     .arg(QDir::toNativeSeparators(refused), QDir::toNativeSeparators(m_directory)));
        }
        // Messages the reader holds now arrived before the switch, whatever becomes of the
        // frames that hold them: recording starts behind them.
        QCoreApplication::sendPostedEvents(m_reader, QEvent::MetaCall);
        m_reader->atStreamPosition(m_reader->streamPosition(), [this] { m_writer->startRecording(); });
    } else {
        // What was received before the switch is recorded, once the frames holding it have
        // settled: a relay's log under way is written whole or not at all, never as the log it
        // carries. The line goes on and settles them (a false claim within its line time); an
        // ending of the connection lets them out at once.
        QCoreApplication::sendPostedEvents(m_reader, QEvent::MetaCall);
        const qint64 at = m_writer->clock().monotonicMs();
        m_reader->atStreamPosition(m_reader->streamPosition(), [this, at] { m_writer->stopRecording(at); });
    }
}

// One report per run of failed writes: the first failure opens it, the later ones of the run
// bring its count up to date while it is shown. Once dismissed, a run that goes on is reported
// again when ReportAgainMs have passed, not at every message. Recording goes on; the next
// message tries again.
void MainWindow::reportWriteFailure(const QString &fileName, qint64 lost, const QString &reason)
{
    const QString count = lost == 1 ? tr("1 message") : tr("%1 messages").arg(lost);
    const QString text = tr("Cannot write the log file %1 (%2).\n%3 lost. Recording goes on.")
                             .arg(QDir::toNativeSeparators(fileName), reason, count);
    if (m_writeFailureBox && m_writeFailureBox->isVisible()) {
        m_writeFailureBox->setText(text);
        return;
    }
    const auto now = m_writer->clock().monotonicMs;
    if (lost > 1 && m_writeFailureDismissedMs >= 0 && now() - m_writeFailureDismissedMs < ReportAgainMs)
        return;
    m_writeFailureBox = warn(text);
    connect(m_writeFailureBox, &QDialog::finished, this,
            [this, now] { m_writeFailureDismissedMs = now(); });
}

QMessageBox *MainWindow::warn(const QString &text)
{
    // Not modal to the event loop: messages keep flowing while the box is shown.
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
    setMessageNamingFiles(*box, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

void MainWindow::setExistingDirectory()
{
    const QString chosen = m_directoryChooser(this, tr("Open Directory"), m_directory);
    if (!chosen.isEmpty())
        changeDirectory(chosen);
}

void MainWindow::changeDirectory(const QString &dir)
{
    m_directory = dir;
    showDirectory();
}

void MainWindow::showDirectory()
{
    QLabel *label = ui->writeDirectory_label;
    label->setToolTip(m_directory);
    // A framed label indents its text by half an "x"; half an "x" more keeps it clear of the end.
    const QFontMetrics metrics = label->fontMetrics();
    const int room = label->contentsRect().width() - metrics.horizontalAdvance(QLatin1Char('x'));
    label->setText(metrics.elidedText(m_directory, Qt::ElideMiddle, qMax(room, 0)));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->writeDirectory_label && event->type() == QEvent::Resize)
        showDirectory();
    // A press on the port list fills it before the box handles the press and opens it. The list
    // is filled once more as it opens (listAboutToOpen), which is what serves the keyboard.
    if (event->type() == QEvent::MouseButtonPress
        && watched->objectName() == QLatin1String("gnssSerial_ComboBox")) {
        if (auto *box = qobject_cast<QComboBox *>(watched))
            refreshPortList(box);
    }
    return false;
}

void MainWindow::refreshPortList(QComboBox *box)
{
    const QString remembered = box->currentText();
    box->clear();
    box->addItems(m_portLister());
    box->setCurrentIndex(box->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive));
}
