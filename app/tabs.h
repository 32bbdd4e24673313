#pragma once

// The main window's central widget: a tab widget with at most one page of each kind. Opening a
// kind that is open brings its page to the front. While no page is open the background is a
// gradient from black to the program type's theme colour.

#include <QList>
#include <QStringList>
#include <QTabWidget>

#include <functional>

class MainWindow;

class Tabs : public QTabWidget
{
    Q_OBJECT
public:
    enum Kind {
        NoPage = 0,
        FileDataViewer = 1,
        RunTrevant = 17,
        RunTrevantFire = 18,
        RunAdcData = 19,
        FirmwareVersion = 20,
        GetBitResults = 21,
        DeviceInformation = 22,
        Parameters = 33,
        FullParameters = 34,
        BlockParameters = 35,
    };

    // Makes the page of a run-time kind; createTabPage unless a test sets another.
    using PageFactory = std::function<QWidget*(int kind, MainWindow* mainWindow)>;

    explicit Tabs(MainWindow* mainWindow);
    ~Tabs() override;

    // The translated tab title of a kind (empty for an unknown kind).
    static QString titleOfKind(int kind);

    int indexOfKind(int kind) const;
    QWidget* pageOfKind(int kind) const;
    QList<int> kinds() const { return m_kinds; }
    int currentKind() const { return m_currentKind; }

    void showFileDataViewerTab(const QString& path);
    void showRunTrevantTab();
    void showRunTrevantFireTab();
    void showRunAdcDataTab();

    // Opens or reuses the read-only text page of `kind`, shows `lines` from the first line and
    // plays the success cue.
    void showTextTab(int kind, const QString& title, const QStringList& lines);
    void showFirmwareVersion(const QStringList& lines);
    void showGetBitResults(const QStringList& lines);
    void showDeviceInformation(const QStringList& lines);
    void showParameters(const QStringList& lines);
    void showFullParameters(const QStringList& lines);
    void showBlockParameters(const QStringList& lines);

    // Closes the snapshots page before a new run, wherever it stands.
    void closeRunTrevantFireTab();

    void updateStyleSheet();
    void setPageFactory(PageFactory factory) { m_factory = std::move(factory); }

public slots:
    void changeTab(int index);
    void closeTab(int index);

signals:
    void tabRunTrevantActive(bool active);
    void tabRunAdcDataActive(bool active);

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    // Opens or reuses the page of a run-time kind; -1 when no page of that kind can be made.
    int openPage(int kind);
    int addPage(QWidget* page, int kind, const QString& title);
    bool deviceRuns() const;

    MainWindow* m_mainWindow;
    QList<QWidget*> m_pages;
    QList<int> m_kinds;
    int m_currentKind = NoPage;
    PageFactory m_factory;
};
