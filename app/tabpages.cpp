#include "app/tabpages.h"

#include "app/tabs.h"

#include "views/runtrevantfiretab.h"

#include <QWidget>

QWidget* createTabPage(int kind, MainWindow* mainWindow)
{
    switch (kind) {
    case Tabs::RunTrevantFire:
        return new RunTrevantFireTab(mainWindow);
    case Tabs::FileDataViewer:  // FileDataViewerTab
    case Tabs::RunTrevant:      // RunTrevantTab
    case Tabs::RunAdcData:      // RunAdcDataTab
    default:
        return nullptr;
    }
}

void loadFileIntoPage(QWidget* page, const QString& path)
{
    Q_UNUSED(page);
    Q_UNUSED(path);
}

void addFireToPage(QWidget* page)
{
    if (auto* fires = qobject_cast<RunTrevantFireTab*>(page))
        fires->addFire();
}
