// Saves PNGs of Orbisk's window, started as the program starts it, for a person to look at:
// disconnected, connected to a simulated receiver, recording, and with a long folder chosen.
// Not a test.
//
//   orbisk_window_shot <output folder>

#include "orbisk/mainwindow.h"
#include "orbisk/startup.h"
#include "tests/support/simdevice.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orbisk_window_shot <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir folder;
    if (!QDir().mkpath(out) || !folder.isValid()) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
        return 1;
    }
    // The program's own start: its style sheet and style when present, its title.
    const QString sheet = loadStyleSheet(styleSheetPath(QCoreApplication::applicationDirPath()));
    if (!sheet.isEmpty())
        app.setStyleSheet(sheet);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("plastique")))
        QApplication::setStyle(style);

    SimDevice receiver;
    MainWindow w;
    w.setWindowTitle(programTitle(w.windowTitle()));
    w.setPortLister([&] { return QStringList{receiver.portName()}; });
    QString chosen;
    w.setDirectoryChooser([&](QWidget*, const QString&, const QString&) { return chosen; });
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }

    int failures = 0;
    const auto save = [&](const char* name) {
        QApplication::processEvents();
        const QString path = out + QLatin1Char('/') + QLatin1String(name);
        const bool saved = w.grab().save(path);
        std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
        failures += saved ? 0 : 1;
    };
    auto* port = w.findChild<QComboBox*>(QStringLiteral("gnssSerial_ComboBox"));
    auto* speed = w.findChild<QComboBox*>(QStringLiteral("gnssSerialSpeed_ComboBox"));
    auto* connect = w.findChild<QPushButton*>(QStringLiteral("connect_Button"));
    auto* saveTo = w.findChild<QPushButton*>(QStringLiteral("selectExistingDirectory_Button"));
    auto* write = w.findChild<QPushButton*>(QStringLiteral("write_Button"));

    save("orbisk-main-window-disconnected.png");

    chosen = folder.path();
    saveTo->click();
    port->addItem(receiver.portName());
    port->setCurrentIndex(0);
    speed->setCurrentText(QStringLiteral("460800"));
    receiver.setBaudRate(460800);
    connect->click();
    if (!connect->isChecked()) {
        std::fprintf(stderr, "the window did not connect to %s\n", qPrintable(receiver.portName()));
        ++failures;
    }
    save("orbisk-main-window-connected.png");
    write->click();
    save("orbisk-main-window-connected-recording.png");
    write->click();
    connect->click();

    // A folder deep in a survey's tree, longer than the window is wide.
    chosen = folder.path() + QStringLiteral("/GNSS logs/2024-11 survey/vessel Nadezhda/port side antenna/raw "
                                            "NovAtel binary messages");
    QDir().mkpath(chosen);
    saveTo->click();
    save("orbisk-main-window-long-folder.png");

    // Recording into a folder that cannot be made: the box names it and the folder the files go
    // to, long paths kept whole on their lines.
    chosen = QStringLiteral("/proc/GNSS-logs/2024-11-survey/vessel-Nadezhda/port-side-antenna/raw-binary-messages");
    saveTo->click();
    connect->click();
    write->click();
    auto* box = w.findChild<QMessageBox*>();
    if (box && QTest::qWaitForWindowExposed(box)) {
        QApplication::processEvents();
        const QString path = out + QStringLiteral("/orbisk-message-folder-not-made.png");
        const bool saved = box->grab().save(path);
        std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
        failures += saved ? 0 : 1;
    } else {
        std::fprintf(stderr, "no message box for a folder that cannot be made\n");
        ++failures;
    }
    write->click();
    connect->click();
    return failures == 0 ? 0 : 1;
}
