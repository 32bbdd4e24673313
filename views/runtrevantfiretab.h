#pragma once

// The "Snapshots" tab: one page per snapshot of the run, chosen by its number in a combo box.
// Each new page is saved as a JPEG 100 ms after it was added (when file writing is enabled).

#include <QPointer>
#include <QWidget>

class MainWindow;
class PKernel;
class QComboBox;
class QGridLayout;
class QLabel;
class QSpacerItem;
class QStackedWidget;
class RunTrevantFire;

class RunTrevantFireTab : public QWidget
{
    Q_OBJECT
public:
    struct Form
    {
        QGridLayout* RunTrevantFireTabGridLayout = nullptr;
        QLabel* fireNoLabel = nullptr;
        QComboBox* fireNoComboBox = nullptr;
        QSpacerItem* spacer = nullptr;
        QStackedWidget* fires = nullptr;
        void setupUi(QWidget* tab);
        void retranslateUi(QWidget* tab);
    };

    explicit RunTrevantFireTab(MainWindow* parent);
    // The tab on a kernel of its own choosing (the main window's in the program).
    RunTrevantFireTab(PKernel* kernel, QWidget* parent);
    ~RunTrevantFireTab() override;

    // Adds a page for the data model's current snapshot record and shows it.
    void addFire();

    const Form& form() const { return m_ui; }
    RunTrevantFire* newestFire() const;

public slots:
    // Saves the newest page as an image.
    void saveFire();

private:
    void build();
    void save(RunTrevantFire* page);

    Form m_ui;
    MainWindow* m_mainWindow = nullptr;
    PKernel* m_kernel = nullptr;
    QPointer<RunTrevantFire> m_lastFire;
};
