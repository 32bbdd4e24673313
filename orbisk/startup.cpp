/*
 * Prepares the application in a fixed order, then builds and shows the main window, whose
 * ownership passes to the caller. File handling is set up first, and the look is applied before
 * any window is created here.
 */
#include "orbisk/startup.h"

#include "kernel/link/earlierbytes.h"
#include "kernel/link/wholefile.h"
#include "orbisk/mainwindow.h"
#include "views/windowedges.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>

QString styleSheetPath(const QString &programDir)
{
    return programDir + QLatin1String("/configs/orbisk_skin.qss");
}

QString loadStyleSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray content = file.readAll();
    // Without the cut, a zero byte and whatever follows it would reach the style sheet parser.
    const qsizetype zero = content.indexOf('\0');
    if (zero >= 0)
        content.truncate(zero);
    return QString::fromLatin1(content);
}

QString programTitle(const QString &formTitle)
{
    return QStringLiteral("%1 v.%2.%3.%4.%5").arg(formTitle).arg(2).arg(0).arg(4).arg(7);
}

std::unique_ptr<MainWindow> startProgram(QApplication &app, const QString &programDir)
{
    failWritesPastTheFileSizeLimit();
    putBackCutShortFilesAtStart();
    const QString sheet = loadStyleSheet(styleSheetPath(programDir));
    if (!sheet.isEmpty())
        app.setStyleSheet(sheet);
    // create() returns null for an unknown style name, and the current style then stays.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("plastique")))
        QApplication::setStyle(style);
    // The windows' last device row and column on a fractional scale.
    WindowEdges::install();

    auto window = std::make_unique<MainWindow>();
    window->setWindowTitle(programTitle(window->windowTitle()));
    window->show();
    // The window lives only as long as this pointer, so the caller has to hold it while the event
    // loop runs.
    return window;
}
