// The File menu's commands on recordings: open one in the recorded-file viewer, replay one in
// place of the device, and name the next recording.

#include "app/mainwindow.h"

#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pemulator.h"
#include "kernel/pfilenames.h"
#include "kernel/poutputformats.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/runadcdatatab.h"
#include "views/runtrevanttab.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// Up to 8 characters of a fixed text field, to its first zero byte.
QString fieldText(const char* field, int size)
{
    int n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return QString::fromLatin1(field, n);
}

} // namespace

QString MainWindow::chooseFile(bool save, const QString& title, const QString& proposed, const QString& filter,
                               const QString& suffix, const WrittenFiles& written)
{
    QDir().mkpath(m_dataFolder);
    if (!save)
        return m_fileChooser ? m_fileChooser(false, title, proposed, filter)
                             : QFileDialog::getOpenFileName(this, title, proposed, filter);
    if (!m_fileChooser)
        return askSaveFile(title, proposed, filter, suffix, written);
    return askSaveName(
        title, proposed, suffix, [&](const QString& offered) { return m_fileChooser(true, title, offered, filter); },
        written);
}

void MainWindow::on_actionFileOpen_triggered()
{
    enableActions(false);
    const QString path = chooseFile(false, tr("Open file"), m_dataFolder, tr("Data file (*.bin *.dat)"));
    if (!path.isEmpty())
        m_tabs->showFileDataViewerTab(path);
    enableActions(true);
}

void MainWindow::on_actionFileEmulate_triggered()
{
    enableActions(false);
    const QString path = chooseFile(false, tr("Open file"), m_dataFolder, tr("Data file (*.bin *.dat)"));
    enableActions(true);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("bin")) {
        m_tabs->showRunTrevantTab();
        // The page is made ready here, in this thread, before the replay starts: the replay's
        // preparation then finds it listening and nothing resets the data model after it.
        auto* page = qobject_cast<RunTrevantTab*>(m_tabs->pageOfKind(Tabs::RunTrevant));
        if (!page)
            return;
        page->armReplay();
    } else if (suffix == QLatin1String("dat")) {
        // The ADC-data page takes the replay from the replay thread's start; armed first, it also
        // reports a replay that cannot start.
        m_tabs->showRunAdcDataTab();
        auto* page = qobject_cast<RunAdcDataTab*>(m_tabs->pageOfKind(Tabs::RunAdcData));
        if (!page)
            return;
        page->armReplay();
    } else {
        return;
    }
    m_kernel->emulator()->startEmulation(path);
}

void MainWindow::on_actionFileSaveAs_triggered()
{
    enableActions(false);
    const TVEMParamPayload& p = m_kernel->workingParam()->image.Params;
    QString prefix = fieldText(p.IDN, int(sizeof p.IDN));
    if (prefix.isEmpty())
        prefix = fieldText(p.Device_Name, int(sizeof p.Device_Name));
    const QString proposed = m_dataFolder + fileNameSafe(prefix)
        + QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd-hh-mm-ss"));
    // The recording writes its files under the chosen name without its suffix ("A.BIN" writes
    // "A.bin" and "A.prm"): the question before replacing names those files, and only those. An
    // ADC-data run, whose page must be open for it, writes ".dat" in place of ".bin".
    const char* rawText = outputFormat(m_kernel->workingParam()->image.OutputDataFormat).rawTextExtension;
    const bool adcPage = m_tabs->pageOfKind(Tabs::RunAdcData) != nullptr;
    const bool samplePage = m_tabs->pageOfKind(Tabs::RunTrevant) != nullptr;
    const PData::RecordFiles records = !adcPage ? PData::SampleRecords
                                     : samplePage ? PData::SampleOrAdcRecords
                                                  : PData::AdcRecords;
    const auto written = [rawText, records](const QString& named) {
        return PData::recordingFileNames(PData::recordingBaseName(named), records, rawText);
    };
    const QString path = chooseFile(true, tr("Save file"), proposed, tr("Data file (*.bin)"), QStringLiteral("bin"), written);
    if (!path.isEmpty()) {
        QMutexLocker lock(m_kernel->data()->mutex());
        m_kernel->data()->setBaseName(PData::recordingBaseName(path));
    }
    enableActions(true);
}
