#pragma once

// The one place where the pages of the run-time kinds of the central tab widget are made and
// handed their work. A kind whose page this build does not have yet gives no page, and Tabs then
// opens no tab for it.

#include <QString>

class MainWindow;
class QWidget;

// A new page of kind 1 (recorded-file viewer), 17 (visualization), 18 (snapshots) or
// 19 (ADC data), constructed with the main window; nullptr for any other kind or a kind whose
// page is not built yet. The tab widget reparents it to itself.
QWidget* createTabPage(int kind, MainWindow* mainWindow);

// The recorded-file viewer page loads `path` (a reused viewer loads it in place of the old file).
void loadFileIntoPage(QWidget* page, const QString& path);

// The snapshots page adds the newest snapshot.
void addFireToPage(QWidget* page);
