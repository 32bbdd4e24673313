// The built plug-in through the test host, on a fractional scale (QT_SCALE_FACTOR from CTest:
// 1.1, 1.33, 1.75; 1.1 when unset), in a host that fills no window edges of its own: the
// plug-in's window paints its last device row and column while it runs, also when one widget
// repaints beside another, and the plug-in takes its fill out again when the window closes.

#include "views/windowedges.h"

#include "tests/support/onmodal.h"
#include "tests/support/pluginhost.h"
#include "tests/support/windowedgecheck.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using ExecFn = int (*)();

} // namespace

class TestWindowEdges : public QObject
{
    Q_OBJECT

private slots:
    void windowPaintsItsLastRowAndColumn()
    {
        PluginHost host(EMBEDDED_PLUGIN_FILE);
        QVERIFY(host.load("plugins/Embedded"));
        QVERIFY(!WindowEdges::isInstalled());
        edgecheck::Result r;
        bool filling = false;
        onModal([&](QDialog* d) {
            filling = WindowEdges::isInstalled();
            QList<QSize> sizes = {QSize(725, 325), QSize(755, 343)};
            sizes << edgecheck::sizesToCheck(d, d->size(), 8);
            r = edgecheck::check(d, sizes, 12);
        });
        host.resolve<ExecFn>("Exec")();
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.faults.mid(0, 12).join('\n')));
        QVERIFY(filling);
        QVERIFY(r.sizes >= 8);
        QVERIFY2(r.straddling > 0, "no repaint beside a pixel shared with a neighbour");
        // The fill went with the window: nothing of the library is left in the host's events.
        QVERIFY(!WindowEdges::isInstalled());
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
