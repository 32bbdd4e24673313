// The built plug-in through the test host, on a fractional scale (QT_SCALE_FACTOR from CTest:
// 1.1, 1.33, 1.75; 1.1 when unset), in a host that fills no window edges of its own: the timer
// and angle windows paint their last device row and column while they run, also when one widget
// repaints beside another, and the plug-in takes its fill out again when a window closes.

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
    void windowsPaintTheirLastRowAndColumn_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("timer window") << "ExecTimer";
        QTest::newRow("angle window") << "ExecAngles";
    }

    void windowsPaintTheirLastRowAndColumn()
    {
        QFETCH(QString, entry);
        PluginHost host(ACCURACY_PLUGIN_FILE);
        QVERIFY(host.load("plugins/Accuracy"));
        QVERIFY(!WindowEdges::isInstalled());
        edgecheck::Result r;
        bool filling = false;
        onModal([&](QDialog* d) {
            filling = WindowEdges::isInstalled();
            QList<QSize> sizes = {QSize(725, 325), QSize(755, 343)};
            sizes << edgecheck::sizesToCheck(d, d->size(), 8);
            r = edgecheck::check(d, sizes, 12);
        });
        host.resolve<ExecFn>(entry.toLatin1().constData())();
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.faults.mid(0, 12).join('\n')));
        QVERIFY(filling);
        QVERIFY(r.sizes >= 8);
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
