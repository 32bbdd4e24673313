// Orbisk's windows on a fractional scale (QT_SCALE_FACTOR from CTest: 1.1, 1.33, 1.75; 1.1 when
// unset), as the program starts them: every pixel of their last device row and column is what the
// widget that owns it paints, or the window's background where no widget paints (725 x 325 and
// 755 x 343 at 1.1 left the last column and row black), also when one widget repaints beside
// another.

#include "orbisk/mainwindow.h"
#include "orbisk/startup.h"

#include "tests/support/windowedgecheck.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestWindowEdges : public QObject
{
    Q_OBJECT

private slots:
    void mainWindowPaintsItsLastRowAndColumn()
    {
        QTemporaryDir folder;
        std::unique_ptr<MainWindow> window = startProgram(*qApp, folder.path());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QList<QSize> sizes = {QSize(725, 325), QSize(755, 343), QSize(742, 307)};
        sizes << edgecheck::sizesToCheck(window.get(), QSize(560, 70), 12);
        const edgecheck::Result r = edgecheck::check(window.get(), sizes);
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.faults.mid(0, 12).join('\n')));
        QCOMPARE(r.sizes, int(sizes.size()));
        QVERIFY(r.repaints > 0);
    }

    // The folder chooser that "Save To" opens.
    void folderChooserPaintsItsLastRowAndColumn()
    {
        QTemporaryDir folder;
        std::unique_ptr<MainWindow> window = startProgram(*qApp, folder.path());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        edgecheck::Result r;
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            seen = true;
            r = edgecheck::check(dialog, edgecheck::sizesToCheck(dialog, QSize(521, 377), 6), 10);
            dialog->reject();
        });
        poll.start();
        window->findChild<QPushButton*>(QStringLiteral("selectExistingDirectory_Button"))->click();
        QVERIFY(seen);
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.faults.mid(0, 12).join('\n')));
        QVERIFY(r.repaints > 0);
    }
};

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "1.1");
    QApplication app(argc, argv);
    TestWindowEdges test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowedges.moc"
