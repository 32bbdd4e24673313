#pragma once

// The one widget of the main window's status bar: the optic-data, warnings and failures icons,
// a status text and a progress bar. A press on a visible warnings or failures icon asks for its
// pop-up panel, enabled or not.

#include <QWidget>

class MainWindow;
class QHBoxLayout;
class QLabel;
class QProgressBar;

class StatusPanel : public QWidget
{
    Q_OBJECT
public:
    explicit StatusPanel(MainWindow* parent);
    ~StatusPanel() override;

    struct Form
    {
        QHBoxLayout* StatusPanelHBoxLayout = nullptr;
        QLabel* opticDataLabel = nullptr;
        QLabel* warningsLabel = nullptr;
        QLabel* failuresLabel = nullptr;
        QLabel* statusLabel = nullptr;
        QProgressBar* progressBar = nullptr;
        void setupUi(QWidget* panel);
        void retranslateUi(QWidget* panel);
    };

public slots:
    void showWarningsIcon(bool show);
    void showFailuresIcon(bool show);
    void enableWarningsIcon(bool enable);
    void enableFailuresIcon(bool enable);
    void setStatus(const QString& text);
    // Hidden when either value is 0 or less; else shown at `position` of 0..`maximum`.
    void setProgress(int position, int maximum);

signals:
    void showWarnings();
    void showFailures();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Form* m_ui;
    MainWindow* m_mainWindow;
};
