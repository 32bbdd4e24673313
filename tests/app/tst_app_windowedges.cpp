// Kalvero's windows on a fractional scale (QT_SCALE_FACTOR from CTest: 1.1, 1.33, 1.75; 1.1 when
// unset), with the program's style and edge fill: every pixel of their last device row and column
// is what the widget that owns it paints, or the window's background where no widget paints, also
// when one widget repaints beside another (the status bar beside its size grip: 742 x 307 at 1.1,
// device pixel (797, 337)).

#include "app/kalveroapp.h"
#include "app/mainstyle.h"
#include "app/mainwindow.h"
#include "app/programtypeselector.h"
#include "magcal/pluginscalibrationmagfield.h"
#include "options/optionsdevices.h"
#include "options/optionssensors.h"
#include "options/optionstest.h"
#include "views/windowedges.h"

#include "appfixture.h"
#include "support/recordingdialoghost.h"
#include "tests/support/windowedgecheck.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

using namespace apptest;

class TestWindowEdges : public QObject
{
    Q_OBJECT

    // Shows the window and checks it at `sizes`.
    static void checkWindow(QWidget* window, const QList<QSize>& sizes, bool straddles = true)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const edgecheck::Result r = edgecheck::check(window, sizes, 12);
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.faults.mid(0, 12).join('\n')));
        QCOMPARE(r.sizes, int(sizes.size()));
        if (straddles)
            QVERIFY2(r.straddling > 0, "no repaint beside a pixel shared with a neighbour");
    }

private slots:
    void initTestCase()
    {
        qApp->setStyle(new MainStyle);
        qApp->setStyleSheet(loadStyleSheet(QStringLiteral(KALVERO_SOURCE_DIR "/resources")));
        WindowEdges::install();
    }

    void programTypeSelector()
    {
        ProgramTypeSelector selector;
        checkWindow(&selector, edgecheck::sizesToCheck(&selector, selector.sizeHint(), 6), false);
    }

    void mainWindow()
    {
        ProgramFolder folder;
        MainWindow window(117);
        QList<QSize> sizes = {QSize(900, 550), QSize(742 + 200, 307 + 250)};
        sizes << edgecheck::sizesToCheck(&window, QSize(903, 553), 6);
        checkWindow(&window, sizes);
    }

    void calibrationDialog()
    {
        RecordingDialogHost host;
        PluginsCalibrationMagField dialog(&host);
        checkWindow(&dialog, edgecheck::sizesToCheck(&dialog, QSize(800, 550), 6), false);
    }

    void optionDialogs()
    {
        RecordingDialogHost host;
        {
            OptionsDevices dialog(host.kernel(), &host);
            checkWindow(&dialog, edgecheck::sizesToCheck(&dialog, dialog.size(), 4), false);
        }
        {
            OptionsSensors dialog(host.kernel()->workingParam(), &host);
            checkWindow(&dialog, edgecheck::sizesToCheck(&dialog, dialog.size(), 4), false);
        }
        {
            OptionsTest dialog(&host);
            checkWindow(&dialog, edgecheck::sizesToCheck(&dialog, dialog.size(), 4), false);
        }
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

#include "tst_app_windowedges.moc"
