#pragma once

#include "kernel/link/pserial.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class BinaryMessageDispatcher;
class ComPortDataReader;
class NovatelBinaryMessageParser;
class NovatelMessageFileWriter;
class NovatelMessageParserPresenter;

namespace Ui {
class MainWindow;
}

// The logger's window: pick a port and a speed, connect, choose the folder, record.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // After the report of failed log writes is dismissed, failures that go on are reported
    // again once this long has passed.
    static constexpr qint64 ReportAgainMs = 10000;

    // The program's folder followed by "/data".
    static QString defaultDirectory();
    QString directory() const { return m_directory; }

    // Where the port list and the folder choice come from; tests replace them.
    using PortLister = std::function<QStringList()>;
    using DirectoryChooser =
        std::function<QString(QWidget *parent, const QString &caption, const QString &start)>;
    void setPortLister(PortLister lister);
    void setDirectoryChooser(DirectoryChooser chooser);

    PSerial *serial() const { return m_serial; }
    ComPortDataReader *reader() const { return m_reader; }
    NovatelMessageFileWriter *writer() const { return m_writer; }

public slots:
    void connectSerialPort(bool resolve);
    void writeNovatelBinaryMessage(bool resolve);
    void setExistingDirectory();

private slots:
    void serialWorkerEnded();
    void reportWriteFailure(const QString &fileName, qint64 lost, const QString &reason);

private:
    void connectSignals();
    bool openSerialPort();
    void closeSerialPort();
    void takeInWhatWasRead();
    void showDisconnected();
    void refreshPortList(QComboBox *box);
    void changeDirectory(const QString &dir);
    void showDirectory();
    QMessageBox *warn(const QString &text);

    Ui::MainWindow *ui;
    PSerial *m_serial = nullptr;
    P_SerialSettings m_settings;
    ComPortDataReader *m_reader = nullptr;
    BinaryMessageDispatcher *m_dispatcher = nullptr;
    NovatelBinaryMessageParser *m_parser = nullptr;
    NovatelMessageParserPresenter *m_presenter = nullptr;
    NovatelMessageFileWriter *m_writer = nullptr;
    QString m_directory;
    bool m_connected = false;
    bool m_opening = false;
    PortLister m_portLister;
    DirectoryChooser m_directoryChooser;
    QPointer<QMessageBox> m_writeFailureBox; // the one report of a run of failed writes
    qint64 m_writeFailureDismissedMs = -1;   // when it was last dismissed (writer's clock)
};
