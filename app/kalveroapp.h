#pragma once

// The start of Kalvero, step by step, so that the entry point is one call and each step can be
// tried on its own.

#include <QString>

class QApplication;

// The program's version as the window title shows it.
constexpr int KalveroVersion[4] = {2, 0, 40, 192};

// The style sheet in force when "configs/skin.qss" cannot be read.
QString builtInStyleSheet();
// The content of `folder` + "/configs/skin.qss" read as Latin-1 when it opens (an empty file
// gives an empty sheet), else the built-in sheet.
QString loadStyleSheet(const QString& folder);
// "%1 v.2.0.40.192" with the form's (translated) title.
QString versionedTitle(const QString& formTitle);

// Everything after the application object: writes past a file-size limit made to fail rather than
// end the program, logger, catalogue, style, style sheet, the program
// type, the main window, the event loop. Returns the event loop's code, or -1 when the program
// type dialog ends without OK (then no main window is made and no settings are written).
int runKalvero(QApplication& app);
