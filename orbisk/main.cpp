#include "orbisk/mainwindow.h"
#include "orbisk/startup.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    const QString sheet = loadStyleSheet(styleSheetPath(QCoreApplication::applicationDirPath()));
    if (!sheet.isEmpty())
        app.setStyleSheet(sheet);
    if (QStyle *style = QStyleFactory::create(QStringLiteral("plastique")))
        QApplication::setStyle(style);

    auto *window = new MainWindow();
    window->setWindowTitle(programTitle(window->windowTitle()));
    window->show();
    const int code = app.exec();
    delete window;
    return code;
}
