// The timer-accuracy window: a run against the simulated device from Start to its end, the
// device-time and real-time texts, the rates, Stop, a device that goes, Escape, the runs it must
// not start, and the parameter read before a run (its wait shown and left, its box over the
// window, a line lost inside it).

#include "accuracyfixture.h"
#include "plugins/accuracy/timerwindow.h"
#include "plugins/devicelib/helpers.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimeEdit>
#include <QTimer>

using accuracy::TTimerWindow;

namespace {

SimStream format0(int rate)
{
    SimStream s = sim::formatStream(0, rate);
    s.firstDelayMs = 60;
    s.firstAfterRead = true; // after the program has taken the acknowledgement
    return s;
}

template<typename T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

QString text(QWidget* w, const char* label)
{
    return child<QLabel>(w, label)->text();
}

// A window opened for the simulated device.
struct Window
{
    SimDevice dev;
    fixture::Boxes boxes;
    fixture::Ports ports;
    TTimerWindow window;
    explicit Window(const fixture::Memory& memory = {}, const QStringList& extra = {})
        : ports(extra + QStringList{dev.portName()})
    {
        dev.setParamMemory(fixture::paramMemory(memory));
        window.SerialName = dev.portName();
        window.SerialRate = 115200;
        window.show();
    }
    QPushButton* start() { return child<QPushButton>(&window, "BtnStart"); }
    void setSeconds(int s) { child<QTimeEdit>(&window, "seAccumulationTime")->setTime(QTime(0, 0).addSecs(s)); }
    bool waitEnded(int ms = fixture::ConditionWaitMs)
    {
        return QTest::qWaitFor([&] { return !window.IsStarted() && start()->text() == "Start"; }, ms);
    }
};

// The plug-in's clock, moving `stepMs` at every reading; the real one again at the end.
struct SteppingClock
{
    QDateTime now{QDate(2026, 1, 1), QTime(12, 0)};
    explicit SteppingClock(int stepMs)
    {
        devicelib::SetClock([this, stepMs] {
            now = now.addMSecs(stepMs);
            return now;
        });
    }
    ~SteppingClock() { devicelib::SetClock({}); }
};

} // namespace

class TestTimerWindow : public QObject
{
    Q_OBJECT
private slots:
    void init() { fixture::shortWaits(); }
    void cleanupTestCase() { devicelib::Timings() = devicelib::TTimings{}; }

    void deviceTime_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("text");
        QTest::newRow("last of 10 s at 100, cut not rounded") << 999 << 100 << "00:00:09.989";
        QTest::newRow("first") << 0 << 100 << "00:00:00.000";
        QTest::newRow("an hour") << 360000 << 100 << "01:00:00.000";
        QTest::newRow("minutes stay below 60") << 3725 * 10 << 10 << "01:02:05.000";
        QTest::newRow("5 ms") << 11 << 2000 << "00:00:00.005";
        QTest::newRow("50 ms") << 1 << 20 << "00:00:00.050";
        QTest::newRow("Period 0 divides nothing") << 5 << 0 << "00:00:00.000";
    }
    void deviceTime()
    {
        QFETCH(int, index);
        QFETCH(int, period);
        QFETCH(QString, text);
        QCOMPARE(TTimerWindow::DeviceTimeText(index, period), text);
    }

    void timeTextsReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("seconds");
        QTest::newRow("5 ms") << "00:00:00.005" << 0.005f;
        QTest::newRow("50 ms") << "00:00:00.050" << 0.05f;
        QTest::newRow("all fields") << "01:02:03.456" << 3723.456f;
    }
    void timeTextsReadBack()
    {
        QFETCH(QString, text);
        QFETCH(float, seconds);
        QCOMPARE(TTimerWindow::SecondsOfText(text), seconds);
    }

    void sampleCount_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("period");
        QTest::addColumn<qint64>("count");
        QTest::newRow("10 s at 100") << 10 << 100 << qint64(1000);
        QTest::newRow("an hour at 100") << 3600 << 100 << qint64(360000);
        QTest::newRow("0 s") << 0 << 100 << qint64(0);
        QTest::newRow("Period 0") << 10 << 0 << qint64(0);
    }
    void sampleCount()
    {
        QFETCH(int, seconds);
        QFETCH(int, period);
        QFETCH(qint64, count);
        QCOMPARE(TTimerWindow::SampleCount(seconds, period), count);
    }

    void opensWithTheHostsPortOrTheFirst_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("listed") << true;
        QTest::newRow("not listed: first port") << false;
    }
    void opensWithTheHostsPortOrTheFirst()
    {
        QFETCH(bool, known);
        fixture::Ports ports({"ttyS0", "ttyS1", "ttyUSB0"});
        TTimerWindow window;
        window.SerialName = known ? "ttyS1" : "COM3";
        window.show();
        QCOMPARE(child<QComboBox>(&window, "cbCOMPort")->currentText(), known ? "ttyS1" : "ttyS0");
        QCOMPARE(window.windowTitle(), QStringLiteral("Timer accuracy"));
        QCOMPARE(child<QTimeEdit>(&window, "seAccumulationTime")->time(), QTime(0, 0, 10));
        QVERIFY(!child<QLabel>(&window, "Label6")->isVisible());
        QCOMPARE(text(&window, "Label6"), QStringLiteral("Initial alignment. Please wait!"));
    }

    // 10 s at Period 100: 1000 samples (the device streams faster, so the run is short).
    void tenSecondsAtPeriod100StoreAThousandSamples()
    {
        Window w;
        w.dev.setStream(0x80, format0(2000));
        w.start()->click();
        // Aligning: the first sample needs the event loop, so none has been handled yet.
        QVERIFY(w.window.IsStarted());
        QVERIFY(child<QLabel>(&w.window, "Label6")->isVisible());
        QVERIFY(!w.start()->isEnabled());
        QCOMPARE(w.start()->text(), QStringLiteral("Stop"));
        QCOMPARE(child<QProgressBar>(&w.window, "pbMain")->maximum(), 1000);
        QVERIFY(w.waitEnded());
        QCOMPARE(text(&w.window, "Label2"), QStringLiteral("00:00:09.989"));
        QVERIFY(text(&w.window, "Label1") != QStringLiteral("00:00:00.000"));
        QCOMPARE(text(&w.window, "Label8"), QStringLiteral("100.00"));
        QVERIFY(w.start()->isEnabled());
        QCOMPARE(child<QProgressBar>(&w.window, "pbMain")->value(), 0);
        QVERIFY(w.boxes.texts.isEmpty());
        QCOMPARE(w.dev.receivedCommands().last(), quint8(0xFE));
    }

    // Real rate = Period x device time / real time. The plug-in's clock moves 5 ms at every
    // reading, and it is read once per sample, as the sample comes in: the first sample starts
    // the real time, the 200th comes 199 x 5 ms = 0.995 s later, at index 199 / Period 100 =
    // 1.990 s of device time: 100 x 1.990 / 0.995 = 200.00 samples per second (one every 5 ms).
    void realRateIsPeriodTimesDeviceTimeOverRealTime()
    {
        Window w;
        w.dev.setStream(0x80, format0(200));
        w.setSeconds(2);
        SteppingClock clock(5);
        w.start()->click();
        QVERIFY(w.waitEnded());
        QCOMPARE(text(&w.window, "Label1"), QStringLiteral("00:00:00.995"));
        QCOMPARE(text(&w.window, "Label2"), QStringLiteral("00:00:01.990"));
        QCOMPARE(text(&w.window, "Label7"), QStringLiteral("200.00"));
        QCOMPARE(text(&w.window, "Label8"), QStringLiteral("100.00"));
    }

    // The real time is that of the samples' arrival, not of the window's taking them: a window
    // busy for 1.5 s three quarters into a run of 3 s (it takes the samples late, all at once)
    // still shows the device's rate. Timed where the window takes the samples, or with a run
    // that waits for the window, it would show about 160.
    void realRateIsTimedWhereTheSamplesArrive()
    {
        bool busy = false;
        fixture::Memory m;
        m.period = 200;
        Window w(m);
        w.dev.setStream(0x80, format0(200));
        w.setSeconds(3);
        QProgressBar* progress = child<QProgressBar>(&w.window, "pbMain");
        connect(progress, &QProgressBar::valueChanged, progress, [&](int value) {
            if (value >= 450 && !busy) {
                busy = true;
                QThread::msleep(1500); // the window's thread does something else meanwhile
            }
        });
        w.start()->click();
        QVERIFY(w.waitEnded());
        QVERIFY(busy);
        QCOMPARE(text(&w.window, "Label2"), TTimerWindow::DeviceTimeText(599, 200));
        bool ok = false;
        const double rate = text(&w.window, "Label7").toDouble(&ok);
        QVERIFY2(ok && rate > 185.0 && rate < 215.0, qPrintable(text(&w.window, "Label7")));
    }

    void secondRunFollowsTheFirst()
    {
        Window w;
        // Within what the line carries, so nothing is still on its way when the run ends.
        w.dev.setStream(0x80, format0(200));
        w.setSeconds(1);
        for (int run = 0; run < 2; ++run) {
            w.start()->click();
            QVERIFY2(w.window.IsStarted(), qPrintable(w.boxes.texts.join('|')));
            QVERIFY(w.waitEnded());
            QCOMPARE(text(&w.window, "Label2"), QStringLiteral("00:00:00.990"));
        }
        QVERIFY(w.boxes.texts.isEmpty());
    }

    void stopEndsTheRunEarly()
    {
        Window w;
        w.dev.setStream(0x80, format0(200));
        w.setSeconds(3600);
        w.start()->click();
        QCOMPARE(w.start()->text(), QStringLiteral("Stop"));
        QVERIFY(QTest::qWaitFor([&] { return w.start()->isEnabled(); }, fixture::ConditionWaitMs));
        QTest::qWait(200);
        w.start()->click();
        QVERIFY(w.waitEnded(5000));
        const QString device = text(&w.window, "Label2");
        QVERIFY(device.startsWith("00:00:0"));
        QVERIFY(device != "00:00:00.000");
        QVERIFY(text(&w.window, "Label7") != QStringLiteral("\u2014"));
        QCOMPARE(w.dev.receivedCommands().last(), quint8(0xFE));
    }

    // A device that never sends its start record: the run ends with no sample, Start can be
    // pressed again and the real rate is no division by zero.
    void runWithoutSamplesLeavesStartUsable()
    {
        Window w;
        w.dev.setReply(0x80, {sim::ack(0x80, sim::sum16(sim::command(0x80)))});
        w.start()->click();
        QVERIFY(!w.start()->isEnabled());
        QVERIFY(w.waitEnded());
        QVERIFY(w.start()->isEnabled());
        QCOMPARE(text(&w.window, "Label7"), QStringLiteral("\u2014"));
        QVERIFY(!child<QLabel>(&w.window, "Label6")->isVisible());
        QCOMPARE(w.boxes.texts, QStringList{"Cannot read from COM-port!"});
    }

    // A device that goes, or falls silent, during a run of an hour: the run ends by itself, far
    // within the reply wait (120 s here), says so, gives Start back and shows no real rate for
    // what it counted before it failed.
    void failedDeviceEndsTheRunAndSaysSo_data()
    {
        QTest::addColumn<bool>("vanishes");
        QTest::newRow("device vanishes") << true;
        QTest::newRow("device falls silent") << false;
    }
    void failedDeviceEndsTheRunAndSaysSo()
    {
        QFETCH(bool, vanishes);
        Window w;
        devicelib::Timings().LongReplyWaitMs = 120000;
        SimStream s = format0(200);
        if (!vanishes)
            s.count = 40;
        w.dev.setStream(0x80, s);
        w.setSeconds(3600);
        w.start()->click();
        QProgressBar* progress = child<QProgressBar>(&w.window, "pbMain");
        QVERIFY(QTest::qWaitFor([&] { return progress->value() >= 20; }, fixture::ConditionWaitMs));
        if (vanishes)
            w.dev.vanish();
        QVERIFY(w.waitEnded());
        QCOMPARE(w.boxes.texts, QStringList{vanishes ? "Connection to the device was lost! The measurement was cut short."
                                                     : "Cannot read from COM-port!"});
        QVERIFY(w.start()->isEnabled());
        QCOMPARE(progress->value(), 0);
        QVERIFY(!child<QLabel>(&w.window, "Label6")->isVisible());
        QVERIFY(text(&w.window, "Label2") != QStringLiteral("00:00:00.000"));
        QCOMPARE(text(&w.window, "Label7"), QStringLiteral("\u2014"));
        QCOMPARE(text(&w.window, "Label8"), QStringLiteral("100.00"));
    }

    // A device with nothing to align sends its start record in the same burst as the start
    // acknowledgement: the run takes the record and measures to the end.
    void startRecordWithTheAcknowledgementIsTaken()
    {
        Window w;
        SimStream s = sim::formatStream(0, 200);
        s.firstWithAcknowledgement = true;
        w.dev.setStream(0x80, s);
        w.setSeconds(1);
        w.start()->click();
        QVERIFY(w.waitEnded());
        QVERIFY2(w.boxes.texts.isEmpty(), qPrintable(w.boxes.texts.join('|')));
        QCOMPARE(text(&w.window, "Label2"), QStringLiteral("00:00:00.990"));
        QVERIFY(text(&w.window, "Label7") != QStringLiteral("\u2014"));
        QCOMPARE(w.dev.receivedCommands().count(quint8(0x80)), 1);
    }

    // Escape leaves a run alone; once it has ended, Escape closes the window.
    void escapeDoesNothingDuringARun()
    {
        Window w;
        w.dev.setStream(0x80, format0(200));
        w.setSeconds(3600);
        w.start()->click();
        QTest::keyClick(w.start(), Qt::Key_Escape); // while aligning
        QVERIFY(w.window.isVisible());
        QVERIFY(QTest::qWaitFor([&] { return w.start()->isEnabled(); }, fixture::ConditionWaitMs));
        QTest::keyClick(w.start(), Qt::Key_Escape); // while measuring
        QVERIFY(w.window.isVisible());
        QVERIFY(w.window.IsStarted());
        w.start()->click();
        QVERIFY(w.waitEnded());
        QTest::keyClick(w.start(), Qt::Key_Escape);
        QVERIFY(!w.window.isVisible());
    }

    void noRunOfNoSamples_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("period");
        QTest::newRow("accumulation time 0") << 0 << 100;
        QTest::newRow("Period 0") << 10 << 0;
    }
    void noRunOfNoSamples()
    {
        QFETCH(int, seconds);
        QFETCH(int, period);
        fixture::Memory m;
        m.period = quint16(period);
        Window w(m);
        w.dev.setStream(0x80, format0(200));
        w.setSeconds(seconds);
        w.start()->click();
        QVERIFY(!w.window.IsStarted());
        QCOMPARE(w.start()->text(), QStringLiteral("Start"));
        QCOMPARE(text(&w.window, "Label7"), QStringLiteral("\u2014"));
        QVERIFY(!w.dev.receivedCommands().contains(0x80));
    }

    void failedParameterReadKeepsTheWindowIdle()
    {
        fixture::Boxes boxes;
        fixture::Ports ports({"/dev/nonexistent-port"});
        TTimerWindow window;
        window.SerialRate = 115200;
        window.show();
        child<QPushButton>(&window, "BtnStart")->click();
        QCOMPARE(boxes.texts, QStringList{"Cannot open COM-port!"});
        QVERIFY(!window.IsStarted());
        QVERIFY(child<QPushButton>(&window, "BtnStart")->isEnabled());
    }

    // The parameter read before a run waits for a device that does not answer (ten attempts of a
    // second here, 31 s with the device's own waits): the window says what it waits for and the
    // attempt it has reached, stays responsive, and Stop leaves the read at once, saying nothing
    // and starting nothing.
    void parameterReadShowsItsWaitAndStopLeavesIt()
    {
        devicelib::Timings().ReplyWaitFastMs = 1000;
        devicelib::Timings().Attempts = 10;
        Window w;
        w.dev.setSilent(true);
        QLabel* label = child<QLabel>(&w.window, "Label6");
        QStringList shown;
        QElapsedTimer clock;
        qint64 stoppedAt = -1;
        QTimer look;
        connect(&look, &QTimer::timeout, &look, [&] {
            if (label->isVisible() && (shown.isEmpty() || shown.last() != label->text()))
                shown << label->text();
            if (stoppedAt < 0 && label->text().contains("(attempt 2 of 10)") && w.start()->isEnabled()
                && w.start()->text() == QStringLiteral("Stop")) {
                stoppedAt = clock.elapsed();
                w.start()->click();
            }
        });
        look.start(20);
        clock.start();
        w.start()->click(); // returns once the read has ended
        look.stop();
        QVERIFY2(stoppedAt >= 0, qPrintable(shown.join(" | ")));
        QVERIFY2(clock.elapsed() - stoppedAt < 1500, qPrintable(QString::number(clock.elapsed() - stoppedAt)));
        QCOMPARE(shown.value(0), QStringLiteral("Reading device information. Please wait!"));
        QVERIFY(shown.contains(QStringLiteral("Reading device information (attempt 2 of 10). Please wait!")));
        QVERIFY(w.boxes.texts.isEmpty());
        QVERIFY(!w.window.IsStarted());
        QVERIFY(!w.window.IsReading());
        QVERIFY(!label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Initial alignment. Please wait!"));
        QCOMPARE(w.start()->text(), QStringLiteral("Start"));
        QVERIFY(w.start()->isEnabled());
        QVERIFY(!w.dev.receivedCommands().contains(quint8(0x80)));
        // The port is free again: the next Start reads and runs.
        w.dev.setSilent(false);
        w.dev.setStream(0x80, format0(200));
        w.setSeconds(1);
        w.start()->click();
        QVERIFY2(w.window.IsStarted(), qPrintable(w.boxes.texts.join('|')));
        QVERIFY(w.waitEnded());
        QCOMPARE(text(&w.window, "Label2"), QStringLiteral("00:00:00.990"));
    }

    // The application told to quit while the parameter read waits for a silent device (every
    // event loop of the window's thread is ended then): the read is left within a wait slice,
    // not waited for to its last attempt; no box, no run.
    void quitWhileReadingLeavesTheRead()
    {
        devicelib::Timings().ReplyWaitFastMs = 1000;
        devicelib::Timings().Attempts = 10;
        Window w;
        w.dev.setSilent(true);
        QLabel* label = child<QLabel>(&w.window, "Label6");
        QElapsedTimer clock;
        qint64 quitAt = -1;
        QTimer look;
        connect(&look, &QTimer::timeout, &look, [&] {
            if (quitAt < 0 && label->text().contains("(attempt 2 of 10)")) {
                quitAt = clock.elapsed();
                QCoreApplication::exit(0);
            }
        });
        look.start(20);
        clock.start();
        w.start()->click(); // returns once the read has ended
        look.stop();
        const qint64 endedAt = clock.elapsed();
        // The quit is taken back, so that the tests after this one have event loops again.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        QVERIFY(quitAt >= 0);
        QVERIFY2(endedAt - quitAt < 1500, qPrintable(QString::number(endedAt - quitAt)));
        QVERIFY2(w.boxes.texts.isEmpty(), qPrintable(w.boxes.texts.join('|')));
        QVERIFY(!w.window.IsStarted());
        QVERIFY(!w.window.IsReading());
        QCOMPARE(w.start()->text(), QStringLiteral("Start"));
    }

    // The failure box of a parameter read that found no device stands over the timer window,
    // not over the device dialog the window never shows (at the screen's corner).
    void failedReadBoxStandsOverTheWindow()
    {
        devicelib::Timings().ReplyWaitFastMs = 300;
        SimDevice dev;
        dev.setSilent(true);
        fixture::Ports ports({dev.portName()});
        TTimerWindow window;
        window.SerialName = dev.portName();
        window.SerialRate = 115200;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // In the screen's far corner from the origin, whole on it.
        const QRect screen = window.screen()->availableGeometry();
        window.move(screen.right() - window.frameGeometry().width() - 10,
                    screen.bottom() - window.frameGeometry().height() - 10);
        QTRY_VERIFY(screen.contains(window.frameGeometry()));
        QStringList texts;
        QWidget* parent = nullptr;
        QRect box;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!shown || !shown->isVisible())
                return;
            texts << shown->text();
            parent = shown->parentWidget();
            box = shown->frameGeometry();
            shown->accept();
        });
        poll.start(20);
        child<QPushButton>(&window, "BtnStart")->click();
        poll.stop();
        QCOMPARE(texts, QStringList{"Cannot read from COM-port!"});
        QVERIFY2(window.frameGeometry().contains(box.center()),
                 qPrintable(QStringLiteral("box at %1,%2, window %3,%4 %5x%6")
                                .arg(box.center().x())
                                .arg(box.center().y())
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
        QVERIFY(parent == &window);
        QVERIFY(!window.IsStarted());
    }

    // The line lost in the middle of the parameter read (the reply cut at its first byte, half-way
    // or before its last byte): one box, saying the line was lost and what was not read; nothing
    // starts.
    void lineLostDuringTheParameterReadIsSaidOnce_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("text");
        const QString info = QStringLiteral("Connection to the device was lost! The device information was not read.");
        const QString params = QStringLiteral("Connection to the device was lost! The device parameters were not read.");
        QTest::newRow("device information, its first byte") << 0x12 << 1 << info;
        QTest::newRow("device information, half") << 0x12 << 87 << info;
        QTest::newRow("parameters, all but the last byte") << 0x0B << 2055 << params;
    }
    void lineLostDuringTheParameterReadIsSaidOnce()
    {
        QFETCH(int, command);
        QFETCH(int, bytes);
        QFETCH(QString, text);
        Window w;
        const QByteArray reply = command == 0x12 ? sim::devicePackage(0x12, sim::noise(166, 5))
                                                 : sim::devicePackage(0x0B, fixture::paramMemory({}));
        w.dev.setReply(quint8(command), {reply.left(bytes)});
        SimFaults f;
        f.vanishAfterUnits = command == 0x12 ? 1 : 2; // after the cut reply (the whole one before it)
        w.dev.setFaults(f);
        w.start()->click();
        QCOMPARE(w.boxes.texts, QStringList{text});
        QVERIFY(!w.window.IsStarted());
        QCOMPARE(w.start()->text(), QStringLiteral("Start"));
        QVERIFY(w.start()->isEnabled());
    }

    // Closing during a run ends the thread, which may be waiting for its sample report.
    void closingDuringARunEndsIt()
    {
        Window w;
        w.dev.setStream(0x80, format0(500));
        w.setSeconds(3600);
        w.start()->click();
        QVERIFY(QTest::qWaitFor([&] { return w.start()->isEnabled(); }, fixture::ConditionWaitMs));
        w.window.reject();
        QVERIFY(!w.window.IsStarted());
        QVERIFY(!w.window.isVisible());
        QVERIFY(w.dev.waitForCommands(1));
        QCOMPARE(w.dev.receivedCommands().last(), quint8(0xFE));
    }
};

QTEST_MAIN(TestTimerWindow)
#include "tst_timerwindow.moc"
