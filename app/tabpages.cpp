#include "app/tabpages.h"

#include "app/tabs.h"

#include <QWidget>

QWidget* createTabPage(int kind, MainWindow* mainWindow)
{
    Q_UNUSED(mainWindow);
    switch (kind) {
    case Tabs::FileDataViewer:  // FileDataViewerTab
    case Tabs::RunTrevant:      // RunTrevantTab
    case Tabs::RunTrevantFire:  // RunTrevantFireTab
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
    Q_UNUSED(page);
}
