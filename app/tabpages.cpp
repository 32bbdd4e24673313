/*
 * Makes the page widget for a tab kind and passes later work to it. Pages that report back have
 * their signals wired to the main window here, before the tab widget sees them. The two hand-over
 * functions take a plain QWidget and find the real page type by a cast, so the tab code needs no
 * page headers.
 */
#include "app/tabpages.h"

#include "app/mainwindow.h"
#include "app/tabs.h"
#include "views/filedataviewertab.h"
#include "views/runadcdatatab.h"
#include "views/runtrevantfiretab.h"
#include "views/runtrevanttab.h"

#include <QWidget>

namespace {

QWidget* createRunAdcDataTab(MainWindow* mainWindow)
{
    // The page gets the kernel rather than the main window, so these three connections are what
    // tie its reports to the main window.
    auto* tab = new RunAdcDataTab(mainWindow->kernel());
    QObject::connect(tab, &RunAdcDataTab::enableMainActions, mainWindow, &MainWindow::enableActions);
    QObject::connect(tab, &RunAdcDataTab::displayWritingStatus, mainWindow, &MainWindow::displayWritingStatus);
    QObject::connect(tab, &RunAdcDataTab::showInfo, mainWindow, &MainWindow::showInfo);
    return tab;
}

// The visualization page; its 3-D model and cockpit come from createTrevantLiveView
// (views/runtrevanttab.cpp).
QWidget* createRunTrevantTab(MainWindow* mainWindow)
{
    auto* tab = new RunTrevantTab(mainWindow);
    QObject::connect(tab, &RunTrevantTab::showInfo, mainWindow, &MainWindow::showInfo);
    return tab;
}

} // namespace

QWidget* createTabPage(int kind, MainWindow* mainWindow)
{
    // Checked before the switch because the viewer and ADC branches call kernel() on it.
    if (!mainWindow)
        return nullptr;
    switch (kind) {
    case Tabs::FileDataViewer:
        return new FileDataViewerTab(mainWindow->kernel());
    case Tabs::RunAdcData:
        return createRunAdcDataTab(mainWindow);
    case Tabs::RunTrevant:
        return createRunTrevantTab(mainWindow);
    case Tabs::RunTrevantFire:
        return new RunTrevantFireTab(mainWindow);
    default:
        return nullptr;
    }
}

void loadFileIntoPage(QWidget* page, const QString& path)
{
    // The cast gives null for another page type and for a null page, and the call then does
    // nothing.
    if (auto* viewer = qobject_cast<FileDataViewerTab*>(page))
        viewer->loadFile(path);
}

void addFireToPage(QWidget* page)
{
    if (auto* fires = qobject_cast<RunTrevantFireTab*>(page))
        fires->addFire();
}
