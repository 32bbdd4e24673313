/*
 * Runs the event loop, then destroys the window while the QApplication its widgets need still
 * exists.
 */
#include "orbisk/mainwindow.h"
#include "orbisk/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::unique_ptr<MainWindow> window = startProgram(app, QCoreApplication::applicationDirPath());
    const int code = app.exec();
    window.reset();
    return code;
}
