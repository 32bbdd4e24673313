#include "app/kalveroapp.h"

#include "app/mainstyle.h"
#include "app/mainwindow.h"
#include "app/messagelogger.h"
#include "app/programfolder.h"
#include "app/programtypeselector.h"
#include "kernel/link/earlierbytes.h"
#include "kernel/link/wholefile.h"
#include "views/windowedges.h"

#include <QApplication>
#include <QFile>
#include <QTranslator>

#include <memory>

QString builtInStyleSheet()
{
    return QStringLiteral("QTextEdit {font: 10pt \"Courier New\";}");
}

QString loadStyleSheet(const QString& folder)
{
    QFile file(folder + QLatin1String("/configs/skin.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return builtInStyleSheet();
    return QString::fromLatin1(file.readAll());
}

QString versionedTitle(const QString& formTitle)
{
    return QStringLiteral("%1 v.%2.%3.%4.%5")
        .arg(formTitle)
        .arg(KalveroVersion[0])
        .arg(KalveroVersion[1])
        .arg(KalveroVersion[2])
        .arg(KalveroVersion[3]);
}

int runKalvero(QApplication& app)
{
    failWritesPastTheFileSizeLimit();
    MessageLogger logger;
    logger.install();
    putBackCutShortFilesAtStart();

    const QString folder = programFolder();
    QTranslator translator;
    (void)translator.load(folder + QLatin1String("/configs/language.qm"));
    app.installTranslator(&translator);

    app.setStyle(new MainStyle);
    app.setStyleSheet(loadStyleSheet(folder));
    WindowEdges::install();

    int programType = 0;
    {
        ProgramTypeSelector selector;
        if (selector.exec() != QDialog::Accepted) {
            app.removeTranslator(&translator);
            return -1;
        }
        programType = selector.programType();
    }

    auto window = std::make_unique<MainWindow>(programType);
    // Closing the main window ends the event loop even where a nested loop (a box, a plug-in's
    // wait) has taken away the quit that Qt posts for the last window; the queued call dies
    // with the window, so it never reaches a later event loop.
    QObject::connect(window.get(), &MainWindow::closed, window.get(), [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    window->setWindowTitle(versionedTitle(window->windowTitle()));
    window->show();
    const int code = app.exec();
    window.reset();
    app.removeTranslator(&translator);
    return code;
}
