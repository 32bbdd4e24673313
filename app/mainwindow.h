#pragma once

// The one main window of Kalvero. It owns the device kernel (and through it both parameter sets
// and the data model), builds its menus and tool bars, shows the actions of the program type,
// holds the central tab widget and the status panel, keeps the working set in
// "configs/default.prm" from one run to the next and runs the automatic start at launch.

#include <QMainWindow>
#include <QMetaObject>
#include <QString>

#include <functional>

class PKernel;
class StatusPanel;
class Tabs;
class FontScaler;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(int programType, QWidget* parent = nullptr);
    ~MainWindow() override;

    PKernel* kernel() const { return m_kernel; }
    Tabs* tabs() const { return m_tabs; }
    StatusPanel* statusPanel() const { return m_statusPanel; }
    FontScaler* fontScaler() const { return m_fontScaler; }
    // The program folder with a trailing "/", its "data/" folder and the settings file.
    QString programFolderPath() const { return m_programFolder; }
    QString dataFolder() const { return m_dataFolder; }
    QString settingsFile() const { return m_settingsFile; }
    bool writingStatusSuppressed() const { return m_suppressWritingStatus; }

    // Asks for a file name: (save, title, proposed path or folder, filter) -> chosen path or
    // empty. A file dialog unless a test sets another (mainwindow_recording.cpp).
    using FileChooser = std::function<QString(bool save, const QString& title, const QString& proposed,
                                              const QString& filter)>;
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

public slots:
    // Enables or disables the entries of all six menus; in request mode "Get bit" stays enabled.
    // Processes pending events before it returns.
    void enableActions(bool enable);
    // The recording time and its progress in the status panel.
    void displayWritingStatus();
    void setWritingStatusShowingBehavior(bool suppress);
    void completeAutoStart(bool ok);
    void completeAutoStartBaudRateCheck(bool ok);
    void on_actionRunTrevant_triggered();
    void on_actionRunAdcData_triggered();
    // Shows or hides every action by program type and the plug-in files present.
    void initActions();
    // File menu: a recording into the viewer, the replay of a recording, the next recording's name.
    void on_actionFileOpen_triggered();
    void on_actionFileEmulate_triggered();
    void on_actionFileSaveAs_triggered();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void beginAutoStart();
    void restoreGeometryFromSettings();
    void storeGeometryIntoSettings();
    void dropAutoStartConnections();
    QString chooseFile(bool save, const QString& title, const QString& proposed, const QString& filter);

    PKernel* m_kernel = nullptr;
    Tabs* m_tabs = nullptr;
    StatusPanel* m_statusPanel = nullptr;
    QString m_programFolder;
    QString m_dataFolder;
    QString m_settingsFile;
    Ui::MainWindow* m_ui = nullptr;
    FontScaler* m_fontScaler = nullptr;
    bool m_suppressWritingStatus = false;
    QMetaObject::Connection m_autoStartCheckConnection;
    QMetaObject::Connection m_autoStartConnection;
    FileChooser m_fileChooser;
};
