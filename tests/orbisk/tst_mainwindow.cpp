#include "orbisk/comportdatareader.h"
#include "orbisk/mainwindow.h"
#include "orbisk/novatelmessagefilewriter.h"
#include "orbisk/startup.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The window with its widgets found by name.
struct Window
{
    MainWindow w;
    QComboBox *port = w.findChild<QComboBox *>("gnssSerial_ComboBox");
    QComboBox *speed = w.findChild<QComboBox *>("gnssSerialSpeed_ComboBox");
    QPushButton *connect = w.findChild<QPushButton *>("connect_Button");
    QPushButton *saveTo = w.findChild<QPushButton *>("selectExistingDirectory_Button");
    QPushButton *write = w.findChild<QPushButton *>("write_Button");
    QLabel *dirLabel = w.findChild<QLabel *>("writeDirectory_label");

    bool disconnectedLook() const
    {
        return port->isEnabled() && speed->isEnabled() && !connect->isChecked()
               && connect->text() == "Connect";
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void startsDisconnectedWithItsDefaults();
    void iconsAreCompiledIn();
    void connectWithoutAPortFailsQuietly();
    void connectCannotBePressedAgainWhileOpening();
    void writeCreatesTheFolderAndRecordsWhatArrives();
    void disconnectSwitchesRecordingOff();
    void chosenFolderIsShownAndUsedFromTheNextRecording();
    void cancelledChoiceChangesNothing();
    void pressingThePortListRefreshesIt();
    void failedLogWritesAreReportedOnceAndRecordingGoesOn();

    void styleSheetIsReadUpToTheFirstZeroByte();
    void titleCarriesTheVersion();
};

void TestMainWindow::init()
{
    QDir(MainWindow::defaultDirectory()).removeRecursively();
}

void TestMainWindow::startsDisconnectedWithItsDefaults()
{
    Window win;
    QVERIFY(win.port && win.speed && win.connect && win.saveTo && win.write && win.dirLabel);
    QCOMPARE(win.w.windowTitle(), QString("Orbisk"));
    QCOMPARE(win.port->count(), 0);
    QStringList speeds;
    for (int i = 0; i < win.speed->count(); ++i)
        speeds << win.speed->itemText(i);
    QCOMPARE(speeds, (QStringList{"115200", "230400", "460800", "921600"}));
    QCOMPARE(win.speed->currentText(), QString("115200"));
    QVERIFY(win.disconnectedLook());
    QVERIFY(win.connect->isCheckable() && win.write->isCheckable() && !win.write->isChecked());
    QCOMPARE(win.dirLabel->text(), QCoreApplication::applicationDirPath() + "/data");
    QVERIFY(!QFileInfo::exists(MainWindow::defaultDirectory()));
}

void TestMainWindow::iconsAreCompiledIn()
{
    Window win;
    for (const char *name : {"start-icon.png", "folder-icon.png", "record-icon.png"}) {
        const QString path = QString(":/images/others/32x32/images/others/32x32/") + name;
        QVERIFY2(!QIcon(path).pixmap(16, 16).isNull(), qPrintable(path));
    }
    QVERIFY(!win.connect->icon().isNull());
    QVERIFY(!win.saveTo->icon().isNull());
    QVERIFY(!win.write->icon().isNull());
    QCOMPARE(win.connect->iconSize(), QSize(16, 16));
}

void TestMainWindow::connectWithoutAPortFailsQuietly()
{
    Window win;
    win.connect->click();
    QVERIFY(win.disconnectedLook());
    QVERIFY(!win.w.serial()->isPortOpen());
    QVERIFY(win.w.findChildren<QMessageBox *>().isEmpty());
}

// Opening waits with events flowing; a second press meanwhile must not start a nested attempt.
void TestMainWindow::connectCannotBePressedAgainWhileOpening()
{
    Window win;
    win.port->addItem("/dev/orbisk-no-such-port");
    win.port->setCurrentIndex(0);
    bool sawDisabled = false;
    bool sawComboDisabled = false;
    int nestedOpens = 0;
    QTimer::singleShot(20, &win.w, [&] {
        sawDisabled = !win.connect->isEnabled();
        sawComboDisabled = !win.port->isEnabled() && !win.speed->isEnabled();
        QSignalSpy opened(win.w.serial(), &PSerial::serialPortOpened);
        win.connect->click();          // ignored: the button is disabled
        win.w.connectSerialPort(true); // ignored: an attempt is under way
        nestedOpens = int(opened.count());
    });
    win.connect->click();
    QVERIFY(sawDisabled);
    QVERIFY(sawComboDisabled);
    QCOMPARE(nestedOpens, 0);
    QVERIFY(win.connect->isEnabled());
    QVERIFY(win.disconnectedLook());
}

void TestMainWindow::writeCreatesTheFolderAndRecordsWhatArrives()
{
    Window win;
    const QString dir = MainWindow::defaultDirectory();
    win.write->click();
    QVERIFY(QFileInfo(dir).isDir());
    QVERIFY(win.w.writer()->isRecording());
    QCOMPARE(win.w.writer()->directory(), dir);

    // A message through the whole chain lands in a new file in that folder.
    win.w.reader()->testSend();
    const QStringList files = QDir(dir).entryList({"*.gps"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile f(QDir(dir).filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), ComPortDataReader::testMessage());

    win.write->click();
    QVERIFY(!win.w.writer()->isRecording());
}

void TestMainWindow::disconnectSwitchesRecordingOff()
{
    Window win;
    win.write->click();
    QVERIFY(win.w.writer()->isRecording());
    // The Disconnect path, as the button would take it once connected.
    win.w.connectSerialPort(false);
    QVERIFY(!win.write->isChecked());
    QVERIFY(!win.w.writer()->isRecording());
    QVERIFY(win.disconnectedLook());
}

void TestMainWindow::chosenFolderIsShownAndUsedFromTheNextRecording()
{
    Window win;
    QTemporaryDir chosen;
    QString caption, start;
    win.w.setDirectoryChooser([&](QWidget *, const QString &c, const QString &s) {
        caption = c;
        start = s;
        return chosen.path();
    });
    win.write->click(); // recording into the default folder
    win.saveTo->click();
    QCOMPARE(caption, QString("Open Directory"));
    QCOMPARE(start, MainWindow::defaultDirectory());
    QCOMPARE(win.dirLabel->text(), chosen.path());
    QCOMPARE(win.w.directory(), chosen.path());
    QCOMPARE(win.w.writer()->directory(), MainWindow::defaultDirectory());

    win.write->click();
    win.write->click();
    QCOMPARE(win.w.writer()->directory(), chosen.path());
}

void TestMainWindow::cancelledChoiceChangesNothing()
{
    Window win;
    win.w.setDirectoryChooser([](QWidget *, const QString &, const QString &) { return QString(); });
    win.saveTo->click();
    QCOMPARE(win.dirLabel->text(), MainWindow::defaultDirectory());
    QCOMPARE(win.w.directory(), MainWindow::defaultDirectory());
}

void TestMainWindow::pressingThePortListRefreshesIt()
{
    Window win;
    QStringList present{"ttyS0", "ttyUSB0", "ttyUSB1"};
    win.w.setPortLister([&] { return present; });
    win.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win.w));

    QTest::mousePress(win.port, Qt::LeftButton);
    win.port->hidePopup();
    QCOMPARE(win.port->count(), 3);
    QCOMPARE(win.port->currentIndex(), -1); // nothing was chosen before
    win.port->setCurrentIndex(2);

    present = {"ttyusb1", "ttyUSB1", "ttyS0"};
    QTest::mousePress(win.port, Qt::LeftButton);
    win.port->hidePopup();
    QCOMPARE(win.port->count(), 3);
    QCOMPARE(win.port->currentText(), QString("ttyUSB1")); // exact, case-sensitive match

    present = {"ttyS0"};
    QTest::mousePress(win.port, Qt::LeftButton);
    win.port->hidePopup();
    QCOMPARE(win.port->count(), 1);
    QCOMPARE(win.port->currentIndex(), -1); // the chosen port has vanished
}

void TestMainWindow::failedLogWritesAreReportedOnceAndRecordingGoesOn()
{
    Window win;
    QTemporaryDir parent;
    const QString doomed = parent.filePath("doomed");
    QVERIFY(QDir().mkdir(doomed));
    win.w.setDirectoryChooser([&](QWidget *, const QString &, const QString &) { return doomed; });
    win.saveTo->click();
    win.write->click();
    QVERIFY(QDir(doomed).removeRecursively());

    win.w.reader()->testSend();
    QVERIFY(win.write->isChecked());
    QVERIFY(win.w.writer()->isRecording());
    QList<QMessageBox *> boxes = win.w.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first()->text().contains("doomed"));
    QVERIFY2(boxes.first()->text().contains("1 message lost"), qPrintable(boxes.first()->text()));

    win.w.reader()->testSend(); // the same report, its count brought up to date
    win.w.reader()->testSend();
    boxes = win.w.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first()->text().contains("3 messages lost"), qPrintable(boxes.first()->text()));

    // The folder is back: the next message is written.
    QVERIFY(QDir().mkdir(doomed));
    win.w.reader()->testSend();
    QCOMPARE(QDir(doomed).entryList(QDir::Files).size(), 1);
    QCOMPARE(win.w.findChildren<QMessageBox *>().size(), 1);
}

void TestMainWindow::styleSheetIsReadUpToTheFirstZeroByte()
{
    QTemporaryDir dir;
    QCOMPARE(loadStyleSheet(styleSheetPath(dir.path())), QString()); // missing: default look
    QVERIFY(QDir(dir.path()).mkdir("configs"));
    QFile f(styleSheetPath(dir.path()));
    QCOMPARE(f.fileName(), dir.path() + "/configs/orbisk_skin.qss");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("QLabel { color: #\xe9\xe9\xe9; }\0QPushButton {}", 38));
    f.close();
    QCOMPARE(loadStyleSheet(f.fileName()), QString::fromLatin1("QLabel { color: #\xe9\xe9\xe9; }"));
}

void TestMainWindow::titleCarriesTheVersion()
{
    Window win;
    QCOMPARE(programTitle(win.w.windowTitle()), QString("Orbisk v.2.0.4.7"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
