#include "orbisk/comportdatareader.h"
#include "orbisk/mainwindow.h"
#include "orbisk/novatelmessagefilewriter.h"
#include "orbisk/startup.h"

#include "novatelfixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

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
    // The folder shown: whole in the tool tip, the label's text may be elided.
    QString shownFolder() const { return dirLabel->toolTip(); }
    QList<QMessageBox *> shownBoxes() const
    {
        QList<QMessageBox *> shown;
        for (QMessageBox *box : w.findChildren<QMessageBox *>())
            if (box->isVisible())
                shown.append(box);
        return shown;
    }
    QStringList ports() const
    {
        QStringList names;
        for (int i = 0; i < port->count(); ++i)
            names << port->itemText(i);
        return names;
    }
};

// Recording switched on into a folder "doomed" under `parent`, which then vanishes: every message
// fails until it is back. Empty when the folder could not be set up.
QString recordIntoVanishingFolder(Window &win, const QTemporaryDir &parent)
{
    const QString doomed = parent.filePath("doomed");
    if (!QDir().mkdir(doomed))
        return QString();
    win.w.setDirectoryChooser([doomed](QWidget *, const QString &, const QString &) { return doomed; });
    win.saveTo->click();
    win.write->click();
    return QDir(doomed).removeRecursively() ? doomed : QString();
}

// The window's writer on a stopwatch the test moves.
struct ManualClock
{
    qint64 ms = 100000;
    void attach(NovatelMessageFileWriter *writer)
    {
        writer->setClock({[this] { return ms; }, {}});
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsDisconnectedWithItsDefaults();
    void iconsAreCompiledIn();
    void connectWithoutAPortFailsQuietly();
    void connectCannotBePressedAgainWhileOpening();
    void writeCreatesTheFolderAndRecordsWhatArrives();
    void disconnectSwitchesRecordingOff();
    void chosenFolderIsShownAndUsedFromTheNextRecording();
    void cancelledChoiceChangesNothing();
    void pressingThePortListRefreshesIt();
    void openingThePortListByKeyboardRefreshesIt_data();
    void openingThePortListByKeyboardRefreshesIt();
    void longFolderIsElidedInTheMiddle();
    void folderThatCannotBeMadeIsReportedAndTheFilesGoWhereShown();
    void failedLogWritesAreReportedOnceAndRecordingGoesOn();
    void failuresThatGoOnAreReportedAgainAfterDismissal();
    void fullDiskIsReportedWithTheFileThatLostData();

    void styleSheetIsReadUpToTheFirstZeroByte();
    void titleCarriesTheVersion();
    void programStartShowsTheTitledWindowWithItsStyleSheet();
};

void TestMainWindow::init()
{
    QDir(MainWindow::defaultDirectory()).removeRecursively();
}

void TestMainWindow::cleanup()
{
    qApp->setStyleSheet(QString());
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
    QCOMPARE(win.shownFolder(), QCoreApplication::applicationDirPath() + "/data");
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
    QCOMPARE(win.shownFolder(), chosen.path());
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
    QCOMPARE(win.shownFolder(), MainWindow::defaultDirectory());
    QCOMPARE(win.w.directory(), MainWindow::defaultDirectory());
}

void TestMainWindow::pressingThePortListRefreshesIt()
{
    Window win;
    QStringList present{"ttyS0", "ttyUSB0", "ttyUSB1"};
    win.w.setPortLister([&] { return present; });
    win.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win.w));

    // The press fills the list and still reaches the box, which opens it.
    QTest::mousePress(win.port, Qt::LeftButton);
    QVERIFY(win.port->view()->isVisible());
    QCOMPARE(win.ports(), present);
    QCOMPARE(win.port->currentIndex(), -1); // nothing was chosen before
    win.port->hidePopup();
    win.port->setCurrentIndex(2);

    present = {"ttyusb1", "ttyUSB1", "ttyS0"};
    QTest::mousePress(win.port, Qt::LeftButton);
    QVERIFY(win.port->view()->isVisible());
    win.port->hidePopup();
    QCOMPARE(win.ports(), present);
    QCOMPARE(win.port->currentText(), QString("ttyUSB1")); // exact, case-sensitive match

    present = {"ttyS0"};
    QTest::mousePress(win.port, Qt::LeftButton);
    QVERIFY(win.port->view()->isVisible());
    win.port->hidePopup();
    QCOMPARE(win.ports(), present);
    QCOMPARE(win.port->currentIndex(), -1); // the chosen port has vanished
}

void TestMainWindow::openingThePortListByKeyboardRefreshesIt_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void TestMainWindow::openingThePortListByKeyboardRefreshesIt()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Window win;
    QStringList present{"ttyS0", "ttyUSB0"};
    win.w.setPortLister([&] { return present; });
    win.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win.w));
    win.port->setFocus();

    QTest::keyClick(win.port, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(win.port->view()->isVisible());
    QCOMPARE(win.ports(), present);
    win.port->hidePopup();
    win.port->setCurrentIndex(1);

    // A port plugged in meanwhile shows the next time the list opens; the choice stays.
    present = {"ttyACM0", "ttyS0", "ttyUSB0"};
    QTest::keyClick(win.port, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(win.port->view()->isVisible());
    QCOMPARE(win.ports(), present);
    QCOMPARE(win.port->currentText(), QString("ttyUSB0"));
    win.port->hidePopup();
}

// A 195-character folder leaves the window as wide as it was, every button on it; the label
// shows the path's beginning and end with the middle elided, and the whole path as tool tip.
void TestMainWindow::longFolderIsElidedInTheMiddle()
{
    Window win;
    const QString head = "/media/operator/field-survey-2026-spring";
    const QString tail = "/receiver-logs/antenna-north";
    QString longPath = head;
    while (longPath.size() + tail.size() < 195)
        longPath += "/run-" + QString::number(longPath.size());
    longPath = longPath.left(195 - tail.size()) + tail;
    QCOMPARE(longPath.size(), 195);
    QString chosen = longPath;
    win.w.setDirectoryChooser([&](QWidget *, const QString &, const QString &) { return chosen; });
    win.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win.w));
    const int width = win.w.width();
    const int screenWidth = win.w.screen()->availableGeometry().width();
    QVERIFY(width <= screenWidth);

    win.saveTo->click();
    QCOMPARE(win.shownFolder(), longPath);
    QTRY_VERIFY(win.dirLabel->text().contains(QChar(0x2026)));
    QApplication::sendPostedEvents(); // any layout request the new text made
    QCOMPARE(win.w.width(), width);
    QVERIFY(win.write->geometry().right() < win.w.centralWidget()->width());
    const QString shown = win.dirLabel->text();
    const qsizetype dots = shown.indexOf(QChar(0x2026));
    QVERIFY2(dots > 0 && dots < shown.size() - 1, qPrintable(shown));
    QVERIFY(longPath.startsWith(shown.left(dots)));
    QVERIFY(longPath.endsWith(shown.mid(dots + 1)));
    QVERIFY(win.dirLabel->fontMetrics().horizontalAdvance(shown) <= win.dirLabel->contentsRect().width());

    // Made wider, the window shows more of the path.
    win.w.resize(screenWidth, win.w.height());
    QTRY_VERIFY(win.dirLabel->text().size() > shown.size());

    // A short folder is shown whole.
    chosen = "/data/gnss";
    win.saveTo->click();
    QCOMPARE(win.dirLabel->text(), chosen);
    QCOMPARE(win.shownFolder(), chosen);
}

// The data folder cannot be made (its parent is missing): Write says so, naming that folder, and
// stays off; no file goes to any other folder.
void TestMainWindow::folderThatCannotBeMadeIsReportedAndTheFilesGoWhereShown()
{
    Window win;
    QTemporaryDir parent;
    QTemporaryDir previous;
    // The writer's folder until now: the one recorded into before.
    QVERIFY(win.w.writer()->setDirectory(previous.path()));
    const QString unreachable = parent.filePath("unplugged/logs");
    win.w.setDirectoryChooser([&](QWidget *, const QString &, const QString &) { return unreachable; });
    win.saveTo->click();
    QCOMPARE(win.shownFolder(), unreachable);

    win.write->click();
    QVERIFY(win.write->isChecked());
    QVERIFY(win.w.writer()->isRecording());
    const QList<QMessageBox *> boxes = win.shownBoxes();
    QCOMPARE(boxes.size(), 1);
    // The paths are shown whole (joined against a break inside them), as written.
    const QString text = boxes.first()->text().remove(QChar(0x2060));
    QVERIFY2(text.contains(QDir::toNativeSeparators(unreachable)), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(previous.path())), qPrintable(text));
    QCOMPARE(win.shownFolder(), previous.path());

    win.w.reader()->testSend();
    QCOMPARE(QDir(previous.path()).entryList({"*.gps"}, QDir::Files).size(), 1);
    QVERIFY(!QFileInfo::exists(unreachable));
    QVERIFY(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestMainWindow::failedLogWritesAreReportedOnceAndRecordingGoesOn()
{
    Window win;
    QTemporaryDir parent;
    const QString doomed = recordIntoVanishingFolder(win, parent);
    QVERIFY(!doomed.isEmpty());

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

// With the box dismissed and every message still failing, the user is told again, with the count
// of the whole run, once the pause after the dismissal is over; not at every message.
void TestMainWindow::failuresThatGoOnAreReportedAgainAfterDismissal()
{
    Window win;
    ManualClock clock;
    clock.attach(win.w.writer());
    QTemporaryDir parent;
    const QString doomed = recordIntoVanishingFolder(win, parent);
    QVERIFY(!doomed.isEmpty());

    win.w.reader()->testSend();
    QCOMPARE(win.shownBoxes().size(), 1);
    win.shownBoxes().first()->accept(); // OK
    QVERIFY(win.shownBoxes().isEmpty());

    clock.ms += 1000;
    win.w.reader()->testSend();
    clock.ms += MainWindow::ReportAgainMs - 1001;
    win.w.reader()->testSend(); // still within the pause
    QVERIFY(win.shownBoxes().isEmpty());

    clock.ms += 1;
    win.w.reader()->testSend();
    QList<QMessageBox *> boxes = win.shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first()->text().contains("4 messages lost"), qPrintable(boxes.first()->text()));
    QVERIFY(boxes.first()->text().contains("doomed"));
    win.w.reader()->testSend(); // the same box, brought up to date
    QCOMPARE(win.shownBoxes(), boxes);
    QVERIFY2(boxes.first()->text().contains("5 messages lost"), qPrintable(boxes.first()->text()));
    boxes.first()->accept();

    // Recording switched off and on again starts a new run: its first failure is told at once.
    win.write->click();
    win.write->click(); // makes the folder again
    QVERIFY(QDir(doomed).removeRecursively());
    clock.ms += 10;
    win.w.reader()->testSend();
    boxes = win.shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first()->text().contains("1 message lost"), qPrintable(boxes.first()->text()));
}

// The disk fills up after two logs: the box names the file being written, which holds those
// two, and the logs lost after them are counted against it; no other file appears.
void TestMainWindow::fullDiskIsReportedWithTheFileThatLostData()
{
    Window win;
    QTemporaryDir folder;
    win.w.setDirectoryChooser([&folder](QWidget *, const QString &, const QString &) { return folder.path(); });
    win.saveTo->click();
    win.write->click();
    const QByteArray log = ComPortDataReader::testMessage();
    {
        novatelfixture::FileSizeLimit limit(rlim_t(2 * log.size() + 50));
        for (int i = 0; i < 6; ++i)
            win.w.reader()->testSend();
    }
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile f(QDir(folder.path()).filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), log + log);
    const QList<QMessageBox *> boxes = win.shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first()->text().contains(QDir::toNativeSeparators(f.fileName())), qPrintable(boxes.first()->text()));
    QVERIFY2(boxes.first()->text().contains("4 messages lost"), qPrintable(boxes.first()->text()));
    QVERIFY2(boxes.first()->text().contains(QDir::toNativeSeparators(f.fileName()) + " (File too large)"),
             qPrintable(boxes.first()->text()));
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

// What main does before its event loop, without a style sheet next to the program and with one.
void TestMainWindow::programStartShowsTheTitledWindowWithItsStyleSheet()
{
    const QString styleBefore = QApplication::style()->name().toLower();
    const bool hasPlastique =
        QStyleFactory::keys().contains(QStringLiteral("plastique"), Qt::CaseInsensitive);

    QTemporaryDir bare;
    const auto defaultAction = std::signal(SIGXFSZ, SIG_DFL);
    std::unique_ptr<MainWindow> window = startProgram(*qApp, bare.path());
    QVERIFY(window);
    // Started under a file-size limit, the program is not ended by the system at a write past it.
    QVERIFY(std::signal(SIGXFSZ, defaultAction) == SIG_IGN);
    QCOMPARE(window->windowTitle(), QString("Orbisk v.2.0.4.7"));
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(QApplication::style()->name().toLower(), hasPlastique ? QString("plastique") : styleBefore);
    auto *connect = window->findChild<QPushButton *>("connect_Button");
    const QColor plainText = connect->palette().color(QPalette::ButtonText);
    window.reset();

    QTemporaryDir programDir;
    QVERIFY(QDir(programDir.path()).mkdir("configs"));
    QFile sheet(programDir.filePath("configs/orbisk_skin.qss"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("QPushButton { color: #a01010; }");
    sheet.close();
    window = startProgram(*qApp, programDir.path());
    QCOMPARE(window->windowTitle(), QString("Orbisk v.2.0.4.7"));
    QVERIFY(window->isVisible());
    QCOMPARE(qApp->styleSheet(), QString("QPushButton { color: #a01010; }"));
    connect = window->findChild<QPushButton *>("connect_Button");
    QVERIFY(plainText != QColor(0xa0, 0x10, 0x10));
    QCOMPARE(connect->palette().color(QPalette::ButtonText), QColor(0xa0, 0x10, 0x10));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
