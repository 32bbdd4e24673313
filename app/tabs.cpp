/*
 * Keeps the open pages in two lists, the widgets and their kinds, whose positions match the tab
 * indices. The show methods find or make their page through openPage or showTextTab, hand it any
 * data and bring it to the front. Page switches arrive in changeTab, which compares the new kind
 * with the remembered one and reports when the visualization or ADC page gains or loses the front.
 * Closing goes through closeTab, which keeps those two pages open while the device runs.
 */
#include "app/tabs.h"

#include "app/cues.h"
#include "app/mainwindow.h"
#include "app/tabpages.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QTextCursor>
#include <QTextEdit>

namespace {

struct KindTitle
{
    int kind;
    const char* title;
};

// Titles are stored untranslated and looked up in titleOfKind on each call, so a new kind needs
// its row here or its tab gets an empty title.
constexpr KindTitle kindTitles[] = {
    {Tabs::FileDataViewer, QT_TRANSLATE_NOOP("Tabs", "Data viewer")},
    {Tabs::RunTrevant, QT_TRANSLATE_NOOP("Tabs", "TALVO visualization")},
    {Tabs::RunTrevantFire, QT_TRANSLATE_NOOP("Tabs", "Snapshots")},
    {Tabs::RunAdcData, QT_TRANSLATE_NOOP("Tabs", "ADC data")},
    {Tabs::FirmwareVersion, QT_TRANSLATE_NOOP("Tabs", "Firmware version")},
    {Tabs::GetBitResults, QT_TRANSLATE_NOOP("Tabs", "Get bit results")},
    {Tabs::DeviceInformation, QT_TRANSLATE_NOOP("Tabs", "Device information")},
    {Tabs::Parameters, QT_TRANSLATE_NOOP("Tabs", "Parameters")},
    {Tabs::FullParameters, QT_TRANSLATE_NOOP("Tabs", "Full parameters")},
    {Tabs::BlockParameters, QT_TRANSLATE_NOOP("Tabs", "Block parameters")},
};

} // namespace

Tabs::Tabs(MainWindow* mainWindow)
    : QTabWidget(mainWindow), m_mainWindow(mainWindow), m_factory(&createTabPage)
{
    setTabsClosable(true);
    connect(this, &QTabWidget::currentChanged, this, &Tabs::changeTab);
    connect(this, &QTabWidget::tabCloseRequested, this, &Tabs::closeTab);
    // Reads the theme colour through the main window, whose kernel and working parameters must
    // therefore exist before the tabs are constructed.
    updateStyleSheet();
    m_currentKind = NoPage;
}

Tabs::~Tabs()
{
    // The pages go first, without reports: nothing listens to a closing window's tabs.
    disconnect(this, nullptr, this, nullptr);
    blockSignals(true);
    // The lists are emptied before the pages are deleted, so that code run by a page's removal
    // finds no entry pointing to a deleted widget.
    const QList<QWidget*> pages = m_pages;
    m_pages.clear();
    m_kinds.clear();
    qDeleteAll(pages);
}

QString Tabs::titleOfKind(int kind)
{
    for (const KindTitle& k : kindTitles)
        if (k.kind == kind)
            return QCoreApplication::translate("Tabs", k.title);
    return QString();
}

int Tabs::indexOfKind(int kind) const
{
    return int(m_kinds.indexOf(kind));
}

QWidget* Tabs::pageOfKind(int kind) const
{
    const int i = indexOfKind(kind);
    return i < 0 ? nullptr : m_pages.at(i);
}

int Tabs::addPage(QWidget* page, int kind, const QString& title)
{
    // The lists grow before the tab: adding the first tab makes it current at once, and
    // changeTab then reads its kind.
    m_pages.append(page);
    // Both lists must grow together and in tab order. addTab appends at the end, so the new
    // entry's position equals the index it returns; making the tabs movable would break this
    // match.
    m_kinds.append(kind);
    return addTab(page, title);
}

int Tabs::openPage(int kind)
{
    // An open page is returned before the factory is asked, which keeps each run-time kind to one
    // page. The factory may be unset or return null, and both give -1.
    int i = indexOfKind(kind);
    if (i >= 0)
        return i;
    QWidget* page = m_factory ? m_factory(kind, m_mainWindow) : nullptr;
    if (!page)
        return -1;
    return addPage(page, kind, titleOfKind(kind));
}

void Tabs::showFileDataViewerTab(const QString& path)
{
    const int i = openPage(FileDataViewer);
    if (i < 0)
        return;
    loadFileIntoPage(m_pages.at(i), path);
    setCurrentIndex(i);
}

void Tabs::showRunTrevantTab()
{
    const int i = openPage(RunTrevant);
    if (i >= 0)
        setCurrentIndex(i);
}

void Tabs::showRunTrevantFireTab()
{
    const int i = openPage(RunTrevantFire);
    if (i < 0)
        return;
    addFireToPage(m_pages.at(i));
    setCurrentIndex(i);
}

void Tabs::showRunAdcDataTab()
{
    const int i = openPage(RunAdcData);
    if (i >= 0)
        setCurrentIndex(i);
}

void Tabs::showTextTab(int kind, const QString& title, const QStringList& lines)
{
    int i = indexOfKind(kind);
    // The title is used when the page is first made; a reused page keeps its tab title and has its
    // text replaced.
    if (i < 0) {
        auto* text = new QTextEdit(this);
        text->setReadOnly(true);
        text->setLineWrapMode(QTextEdit::NoWrap);
        i = addPage(text, kind, title);
    }
    setCurrentIndex(i);
    auto* text = qobject_cast<QTextEdit*>(m_pages.at(i));
    if (text) {
        text->clear();
        for (const QString& line : lines)
            text->append(line);
        // Appending can leave the view at the last line, so the cursor goes back to the top.
        text->moveCursor(QTextCursor::Start);
    }
    playCompleteSound(true);
}

void Tabs::showFirmwareVersion(const QStringList& lines)
{
    showTextTab(FirmwareVersion, titleOfKind(FirmwareVersion), lines);
}

void Tabs::showGetBitResults(const QStringList& lines)
{
    showTextTab(GetBitResults, titleOfKind(GetBitResults), lines);
}

void Tabs::showDeviceInformation(const QStringList& lines)
{
    showTextTab(DeviceInformation, titleOfKind(DeviceInformation), lines);
}

void Tabs::showParameters(const QStringList& lines)
{
    showTextTab(Parameters, titleOfKind(Parameters), lines);
}

void Tabs::showFullParameters(const QStringList& lines)
{
    showTextTab(FullParameters, titleOfKind(FullParameters), lines);
}

void Tabs::showBlockParameters(const QStringList& lines)
{
    showTextTab(BlockParameters, titleOfKind(BlockParameters), lines);
}

void Tabs::closeRunTrevantFireTab()
{
    const int i = indexOfKind(RunTrevantFire);
    if (i >= 0)
        closeTab(i);
}

void Tabs::updateStyleSheet()
{
    // tabInserted and tabRemoved both call this after the count has changed, so the first page
    // clears the gradient and closing the last one brings it back.
    if (count() > 0) {
        setStyleSheet(QString());
        return;
    }
    // The colour bytes fill the last stop: 0, 80 and 160 give "stop:1 rgba(0, 80, 160, 255)". The
    // arg calls apply to that last literal alone.
    const quint8* rgb = m_mainWindow->kernel()->workingParam()->image.themeColor;
    setStyleSheet(QStringLiteral("background-color: qlineargradient(")
                  + QStringLiteral("spread:pad, x1:0, y1:0, x2:0, y2:1, ")
                  + QStringLiteral("stop:0 rgba(0, 0, 0, 255), ")
                  + QStringLiteral("stop:1 rgba(%1, %2, %3, 255));").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]));
}

// An index without an entry, such as -1 for an empty widget, counts as NoPage. Going from the
// visualization to the ADC page emits false for the first and then true for the second; the other
// way round, true for the visualization comes before false for the ADC page. A repeated call for a
// page already in front emits its true again.
void Tabs::changeTab(int index)
{
    const int k = (index >= 0 && index < m_kinds.size()) ? m_kinds.at(index) : NoPage;
    const int p = m_currentKind;
    if (k == RunTrevant) {
        emit tabRunTrevantActive(true);
    } else {
        if (p == RunTrevant)
            emit tabRunTrevantActive(false);
        if (k == RunAdcData) {
            emit tabRunAdcDataActive(true);
            m_currentKind = RunAdcData;
            // Returning here skips the check below, which would otherwise follow the true with a
            // false when the ADC page was already the current kind.
            return;
        }
    }
    if (p == RunAdcData)
        emit tabRunAdcDataActive(false);
    m_currentKind = k;
}

bool Tabs::deviceRuns() const
{
    PData* data = m_mainWindow->kernel()->data();
    // The lock is held until the running flag has been read and is released on return, before
    // closeTab touches any page.
    QMutexLocker lock(data->mutex());
    return data->current.running != 0;
}

void Tabs::closeTab(int index)
{
    if (index < 0 || index >= m_kinds.size())
        return;
    const int kind = m_kinds.at(index);
    // The request is dropped silently; the other kinds can be closed during a run.
    if ((kind == RunTrevant || kind == RunAdcData) && deviceRuns())
        return;
    // The lists shrink before the tab goes, so that the page switch the removal reports reads
    // the kinds of the tabs that remain.
    QWidget* page = m_pages.takeAt(index);
    m_kinds.removeAt(index);
    removeTab(index);
    // removeTab takes the page out of the widget without deleting it, so this is where its memory
    // is freed.
    delete page;
    // Brings m_currentKind in line with the page now in front, even if the removal reported no
    // switch. After the last page is closed this is changeTab(-1), which sends the false for a
    // closed visualization or ADC page.
    changeTab(currentIndex());
}

void Tabs::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    updateStyleSheet();
}

void Tabs::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    updateStyleSheet();
}
