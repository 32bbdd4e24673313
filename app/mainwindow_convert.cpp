// The main window's Convert menu: recorded sessions to text reports, calibration reports and raw
// inertial data, and raw serial logs back to sessions, each batch in a background converter
// whose status and progress show in the status panel; the recorder's calibration and parameter
// files to text at once, in this thread.

#include "app/mainwindow.h"
#include "app/statuspanel.h"
#include "convert/pconverter.h"
#include "convert/precorderfiles.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QCoreApplication>
#include <QEvent>

// ---------------------------------------------------------------------------------------------
// Background conversions

void MainWindow::on_actionConvertReport_triggered()
{
    m_commandActive = true;
    enableActions(false);
    const QStringList files =
        openFileNames(tr("Open files"), ensureDataFolder(), tr("Data files (*.bin *.dat *.rdt)"));
    startConversion(QString(), files, PConverter::ConvertReport, &MainWindow::completeConvertReport);
}

void MainWindow::on_actionConvertFullToClbReport_triggered()
{
    m_commandActive = true;
    enableActions(false);
    const QStringList files = openFileNames(tr("Open files"), ensureDataFolder(), tr("Data files (*.bin)"));
    startConversion(QString(), files, PConverter::ConvertFullToClbReport, &MainWindow::completeConvertReport);
}

void MainWindow::on_actionConvertToRawIMUData_triggered()
{
    m_commandActive = true;
    enableActions(false);
    const QStringList files = openFileNames(tr("Open files"), ensureDataFolder(), tr("Data files (*.bin)"));
    startConversion(QString(), files, PConverter::ConvertToRawIMUData, &MainWindow::completeConvertToRawIMUData);
}

void MainWindow::on_actionConvertLogDataToBinFile_triggered()
{
    m_commandActive = true;
    enableActions(false);
    // First the parameters of the logged device, then the logs.
    const QString paramFile = openFileName(tr("Open files"), ensureDataFolder(), tr("Prm file (*.prm)"));
    if (paramFile.isEmpty()) {
        finishCommand();
        return;
    }
    const QStringList files = openFileNames(tr("Open files"), ensureDataFolder(), tr("Log data (*.*)"));
    startConversion(paramFile, files, PConverter::ConvertLogDataToBinFile,
                    &MainWindow::completeConvertLogDataToBinFile);
}

void MainWindow::startConversion(const QString& paramFile, const QStringList& files, int type,
                                 void (MainWindow::*completion)(bool))
{
    // One conversion at a time: the actions stay disabled until its completion.
    if (files.isEmpty() || m_converter) {
        finishCommand();
        return;
    }
    m_converter = new PConverter(this);
    connect(m_converter, &PConverter::statusChanged, m_statusPanel, &StatusPanel::setStatus, Qt::QueuedConnection);
    connect(m_converter, &PConverter::positionChanged, m_statusPanel, &StatusPanel::setProgress,
            Qt::QueuedConnection);
    connect(m_converter, &PConverter::finished, this, completion, Qt::QueuedConnection);
    const quint8 programType = m_kernel->workingParam()->image.ProgramType;
    if (type == PConverter::ConvertLogDataToBinFile)
        m_converter->convertWithParamFile(paramFile, files, programType, type);
    else
        m_converter->convert(files, programType, type);
}

// The outputs of the batch that could not be written, one line each after a line end.
QString MainWindow::converterWriteFailures() const
{
    QString text;
    if (m_converter) {
        for (const FileWriteFailure& failure : m_converter->writeFailures())
            text += QLatin1Char('\n') + failure.text();
    }
    return text;
}

void MainWindow::releaseConverter()
{
    if (!m_converter)
        return;
    disconnect(m_converter, nullptr, nullptr, nullptr);
    // The destructor stops the worker if it still runs and returns once its thread has ended.
    delete m_converter;
    m_converter = nullptr;
    m_statusPanel->setStatus(QString());
    m_statusPanel->setProgress(0, 0);
}

void MainWindow::abandonConversion()
{
    if (!m_converter)
        return;
    m_converter->requestStop();
    releaseConverter();
    // What the worker posted before it ended lands now, so that the panel stays cleared; its
    // finished(bool), if posted, finds no converter and is ignored.
    QCoreApplication::sendPostedEvents(m_statusPanel, QEvent::MetaCall);
    m_statusPanel->setStatus(QString());
    m_statusPanel->setProgress(0, 0);
    m_commandActive = false;
}

bool MainWindow::isCurrentConverter(const QObject* sender) const
{
    return m_converter && sender == m_converter;
}

void MainWindow::completeConvertReport(bool ok)
{
    if (!isCurrentConverter(sender()))
        return;
    const QString notWritten = converterWriteFailures();
    releaseConverter();
    showInfo(ok, ok ? tr("Binary data files were successfully converted into *.txt!")
                    : tr("Cannot convert binary data files into *.txt!") + notWritten);
    finishCommand();
}

void MainWindow::completeConvertToRawIMUData(bool ok)
{
    if (!isCurrentConverter(sender()))
        return;
    const QString notWritten = converterWriteFailures();
    releaseConverter();
    showInfo(ok, ok ? tr("Binary data files were successfully converted into *.imu!")
                    : tr("Cannot convert binary data files into *.imu!") + notWritten);
    finishCommand();
}

void MainWindow::completeConvertLogDataToBinFile(bool ok)
{
    if (!isCurrentConverter(sender()))
        return;
    const QString notWritten = converterWriteFailures();
    releaseConverter();
    showInfo(ok, ok ? tr("Log data files were successfully converted into *.bin!")
                    : tr("Cannot convert log data files into *.bin!") + notWritten);
    finishCommand();
}

// ---------------------------------------------------------------------------------------------
// Recorder files, one after the other in this thread

void MainWindow::on_actionConvertRecorderCdxToTxt_triggered()
{
    convertParamFiles(tr("Recorder calibration files (*.cd*)"),
                      [](const QString& file, FileWriteFailure* failure) { return convertRecorderCdxToTxt(file, failure); },
                      tr("Files *.cd* were successfully converted into *.txt!"), tr("Cannot convert *.cd* into *.txt!"));
}

void MainWindow::on_actionConvertRecorderCpxToTxt_triggered()
{
    convertParamFiles(tr("Recorder parameters files (*.cp*)"),
                      [](const QString& file, FileWriteFailure* failure) { return convertRecorderCpxToTxt(file, failure); },
                      tr("Files *.cp* were successfully converted into *.txt!"), tr("Cannot convert *.cp* into *.txt!"));
}
