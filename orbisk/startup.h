#pragma once

#include <QString>

// The style sheet next to the program: "/configs/orbisk_skin.qss" under its folder.
QString styleSheetPath(const QString &programDir);

// The whole file as Latin-1 text up to its first zero byte; empty when it cannot be read.
QString loadStyleSheet(const QString &path);

// "<form title> v.2.0.4.7"
QString programTitle(const QString &formTitle);
