#pragma once

#include <QString>

#include <memory>

class QApplication;
class MainWindow;

// The style sheet next to the program: "/configs/orbisk_skin.qss" under its folder.
QString styleSheetPath(const QString &programDir);

// The whole file as Latin-1 text up to its first zero byte; empty when it cannot be read.
QString loadStyleSheet(const QString &path);

// "<form title> v.2.0.4.7"
QString programTitle(const QString &formTitle);

// What the program does before its event loop: writes past a file-size limit made to fail rather
// than end the program, the style sheet from `programDir` (when there is one) and the "plastique"
// style (when the style factory has it) for `app`, the fill of the windows' last device row and
// column (views/windowedges.h), then the main window with its versioned title, shown.
std::unique_ptr<MainWindow> startProgram(QApplication &app, const QString &programDir);
