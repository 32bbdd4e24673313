// The built accuracy library through the test host: its dynamic symbols, the stored values,
// the timer window run against the simulated device, and both plug-ins in one process.

#include "tests/support/onmodal.h"
#include "tests/support/pluginhost.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"
#include "tests/support/threadsanitizer.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <cstring>
#include <functional>

namespace {

using SetInt = int (*)(int);
using SetName = int (*)(const char*);
using ExecFn = int (*)();

// The library's exported functions, from its dynamic symbol table.
QStringList exportedFunctions(const QString& file)
{
    // The symbols come from the external nm tool. If it cannot start or does not finish within ten
    // seconds, the list holds just "nm failed", so a comparison shows the cause instead of an
    // empty list.
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", file});
    if (!nm.waitForFinished(10000))
        return {"nm failed"};
    QStringList names;
    // A defined symbol has three fields, its address, type and name: "0000000000001139 T
    // ExecTimer" gives parts[1] "T" and the name in parts[2]. T is code, W a weak symbol and i an
    // indirect function; exported data has other letters and is left out.
    for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (parts.size() == 3 && (parts[1] == "T" || parts[1] == "W" || parts[1] == "i"))
            names << parts[2];
    }
    // Sorted, so that callers can compare with a fixed list written in alphabetical order.
    names.sort();
    return names;
}

// A missing box gives a text such as "(no cbCOMPort)" rather than a null dereference, so a failing
// comparison names the box.
QString comboText(QWidget* w, const char* name)
{
    auto* box = w->findChild<QComboBox*>(QLatin1String(name));
    return box ? box->currentText() : QStringLiteral("(no %1)").arg(QLatin1String(name));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and
// timerWindowWithoutSettersUsesTheDefaults depends on that: a test that calls a setter must stay
// behind it.
class TestHost : public QObject
{
    Q_OBJECT
private slots:
    void exportsOnlyItsFiveFunctions()
    {
        SKIP_UNDER_THREAD_SANITIZER(threadsanitizer::ProcessStarted); // nm
        QCOMPARE(exportedFunctions(ACCURACY_PLUGIN_FILE),
                 QStringList({"ExecAngles", "ExecTimer", "SetProgramType", "SetSerialBaudRate", "SetSerialName"}));
    }

    // Runs before any setter of this process: the window opens for "COM1" at 0 bits/s, so the
    // parameter read cannot open a port.
    void timerWindowWithoutSettersUsesTheDefaults()
    {
        PluginHost host(ACCURACY_PLUGIN_FILE);
        QVERIFY(host.load("plugins/Accuracy"));
        QString title;
        QString port;
        // The handler has to be registered before ExecTimer, because that call blocks while its
        // modal window runs. What the handler captured is compared only after the call has
        // returned.
        onModal([&](QDialog* d) {
            title = d->windowTitle();
            port = comboText(d, "cbCOMPort");
        });
        QCOMPARE(host.resolve<ExecFn>("ExecTimer")(), 2);
        QCOMPARE(title, QStringLiteral("Timer accuracy"));
        QVERIFY(port != QStringLiteral("COM1")); // not a port of this system
    }

    // The angle window runs modally with the stored program type (60 has no heading test) and
    // gives the cancel result when it is closed.
    void anglesWindowRunsWithTheStoredProgramType_data()
    {
        QTest::addColumn<int>("programType");
        QTest::addColumn<QString>("firstAngle");
        QTest::newRow("60") << 60 << "Pitch";
        QTest::newRow("117") << 117 << "Heading";
    }
    void anglesWindowRunsWithTheStoredProgramType()
    {
        QFETCH(int, programType);
        QFETCH(QString, firstAngle);
        PluginHost host(ACCURACY_PLUGIN_FILE);
        QVERIFY(host.load("plugins/Accuracy"));
        // Set in each row, as the library would otherwise still hold the type of the row before.
        QCOMPARE(host.resolve<SetInt>("SetProgramType")(programType), 0);
        QString title;
        QString angle;
        onModal([&](QDialog* d) {
            title = d->windowTitle();
            angle = comboText(d, "AccuracyType");
        });
        QCOMPARE(host.resolve<ExecFn>("ExecAngles")(), 2);
        QCOMPARE(title, QStringLiteral("Angles accuracy"));
        QCOMPARE(angle, firstAngle);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void timerRunAgainstTheDevice()
    {
        SimDevice dev;
        QByteArray memory(2048, '\0');
        // Period counts samples per second, so 100 means 10 ms from one sample to the next. It is
        // copied as raw bytes to offset 18 of the parameter memory the device will hand out.
        const quint16 period = 100;
        std::memcpy(memory.data() + 18, &period, 2);
        dev.setParamMemory(memory);
        SimStream s = sim::formatStream(0, 400);
        s.firstDelayMs = 60;
        s.firstAfterRead = true; // after the program has taken the acknowledgement
        dev.setStream(0x80, s);

        PluginHost host(ACCURACY_PLUGIN_FILE);
        QVERIFY(host.load("plugins/Accuracy"));
        const QByteArray name = dev.portName().toLocal8Bit();
        QCOMPARE(host.resolve<SetName>("SetSerialName")(name.constData()), 0);
        QCOMPARE(host.resolve<SetInt>("SetSerialBaudRate")(115200), 0);
        QString port;
        QString deviceTime;
        // Results leave the handler through captured variables: a QVERIFY inside the lambda would
        // return from the lambda alone and the test would go on.
        bool ended = false;
        onModal([&](QDialog* d) {
            port = comboText(d, "cbCOMPort");
            d->findChild<QTimeEdit*>("seAccumulationTime")->setTime(QTime(0, 0, 1));
            auto* start = d->findChild<QPushButton*>("BtnStart");
            start->click();
            // qWaitFor keeps events running, so the window goes on measuring meanwhile. The
            // condition relies on click() having already changed or disabled the button; otherwise
            // it would hold at once.
            ended = QTest::qWaitFor([&] { return start->text() == "Start" && start->isEnabled(); }, 60000);
            deviceTime = d->findChild<QLabel*>("Label2")->text();
        });
        QCOMPARE(host.resolve<ExecFn>("ExecTimer")(), 2);
        QCOMPARE(port, dev.portName());
        QVERIFY(ended);
        // At Period 100, 990 ms is 99 gaps of 10 ms, the span of the 100 samples in one second.
        // The device streams at 400 a second, so this time follows the Period and not the clock.
        QCOMPARE(deviceTime, QStringLiteral("00:00:00.990"));
        QVERIFY(dev.receivedCommands().contains(0x80));
        // 0xFE is the stop command: the run must not leave the device streaming.
        QCOMPARE(dev.receivedCommands().last(), quint8(0xFE));
    }

    // Both plug-ins in one process: each keeps the values handed to it.
    void eachLibraryKeepsItsOwnState()
    {
        SimDevice forAccuracy;
        SimDevice forEmbedded;
        PluginHost accuracy(ACCURACY_PLUGIN_FILE);
        PluginHost embedded(EMBEDDED_PLUGIN_FILE);
        QVERIFY(accuracy.load("plugins/Accuracy"));
        QVERIFY(embedded.load("plugins/Embedded"));
        QVERIFY(accuracy.resolve<ExecFn>("Exec") == nullptr);
        QVERIFY(embedded.resolve<ExecFn>("ExecTimer") == nullptr);
        const QByteArray a = forAccuracy.portName().toLocal8Bit();
        const QByteArray e = forEmbedded.portName().toLocal8Bit();
        // Both names are set before either window opens, so a variable shared by the two libraries
        // would show the Embedded port in the Accuracy window.
        accuracy.resolve<SetName>("SetSerialName")(a.constData());
        embedded.resolve<SetName>("SetSerialName")(e.constData());

        QString seen;
        onModal([&](QDialog* d) { seen = comboText(d, "cbCOMPort"); });
        accuracy.resolve<ExecFn>("ExecTimer")();
        QCOMPARE(seen, forAccuracy.portName());
        onModal([&](QDialog* d) { seen = comboText(d, "cbCOMPort"); });
        embedded.resolve<ExecFn>("Exec")();
        QCOMPARE(seen, forEmbedded.portName());

        if (threadsanitizer::Active)
            QSKIP(threadsanitizer::ProcessStarted); // nm, the window part done
        // Read from the file and not from the loaded library, so these checks do not depend on the
        // calls above.
        QCOMPARE(exportedFunctions(EMBEDDED_PLUGIN_FILE).size(), 10);
        QVERIFY(!exportedFunctions(EMBEDDED_PLUGIN_FILE).contains("ExecTimer"));
    }
};

QTEST_MAIN(TestHost)
#include "tst_host.moc"
