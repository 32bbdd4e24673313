// Runs of the angle-accuracy window against simulated devices (shortened waits, a fixed clock):
// the raw files, the reference check, the current-angle chart, Stop, closing during a run, the
// coil controller's automatic sequence of positions, devices that fail or vanish, devices of one
// name, a run after loaded results, and Escape.

#include "anglesfixture.h"
#include "plugins/accuracy/anglestats.h"
#include "tests/support/simcoilcontroller.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"
#include "tests/support/testparts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using accuracy::TAnglesWindow;
using fixture::child;

namespace {

using Words = std::array<qint16, 17>;

// Sample words: heading, pitch, roll (hundredths of a degree), gyroscopes, accelerometers,
// magnetometers, four further words and the temperature word.
Words sample(int heading, int pitch = 0, int roll = 0, int accX = 0, int temperatureWord = 0)
{
    Words w{};
    w[0] = qint16(quint16(heading));
    w[1] = qint16(pitch);
    w[2] = qint16(roll);
    w[6] = qint16(accX);
    w[16] = qint16(temperatureWord);
    return w;
}

// Output data format 0 as the device streams it after its start command.
SimStream stream(const std::vector<Words>& samples, int rateHz)
{
    SimStream s;
    s.first = sim::begsetPackage(quint8(rateHz));
    for (const Words& w : samples) {
        QByteArray payload(34, '\0');
        std::memcpy(payload.data(), w.data(), 34);
        s.units.append(sim::pack(1, 0x80, payload));
    }
    s.rateHz = rateHz;
    s.firstDelayMs = 60;
    s.firstAfterRead = true; // after the program has taken the acknowledgement
    return s;
}

struct Device
{
    QByteArray idn;
    std::vector<Words> samples;
    int rateHz = 200;
    int period = 0; // 0: the rig's
    int ptnv = 0;   // alignment time, seconds
};

// Simulated devices scanned into a shown window, in order; a coil controller on its own line.
struct Rig
{
    fixture::AngleEnvironment env;
    fixture::Boxes boxes;
    std::vector<std::unique_ptr<SimDevice>> devs;
    SimCoilController coils;
    std::unique_ptr<fixture::Ports> ports;
    std::unique_ptr<TAnglesWindow> window;

    explicit Rig(const QList<Device>& devices, int period = 50, int seconds = 1)
    {
        QStringList names;
        for (const Device& d : devices) {
            devs.push_back(std::make_unique<SimDevice>());
            fixture::Memory m;
            m.period = quint16(d.period > 0 ? d.period : period);
            m.ptnv = quint16(d.ptnv);
            m.idn = d.idn;
            devs.back()->setParamMemory(fixture::paramMemory(m));
            devs.back()->setStream(0x80, stream(d.samples, d.rateHz));
            names << devs.back()->portName();
        }
        ports = std::make_unique<fixture::Ports>(names + QStringList{coils.portName()});
        window = std::make_unique<TAnglesWindow>();
        window->SetDataPath(env.path());
        window->show();
        window->AnglesDialog()->timekalibr->setValue(seconds);
        accuracy::TFDeviceProperties* dialog = window->DeviceProperties();
        fixture::answerModal(
            dialog,
            [&] {
                dialog->DeviceNum->setValue(int(names.size()));
                for (int k = 0; k < names.size(); ++k)
                    child<QComboBox>(dialog, QStringLiteral("VEMCOM%1").arg(k + 1, 2, 10, QLatin1Char('0')))
                        ->setCurrentText(names.at(k));
                dialog->VEMScanClick();
                dialog->VEMOKClick();
            },
            [&] { window->VEMPropertiesClick(); });
    }
    TAnglesWindow& w() { return *window; }
    // Waits until the run (or the sequence of runs) has been evaluated.
    bool waitIdle(int ms = fixture::ConditionWaitMs)
    {
        return QTest::qWaitFor([&] { return !w().IsRunning() && !w().SequenceStarted() && w().btnAcc->isEnabled(); },
                               ms);
    }
    bool startAndWait()
    {
        w().btnAcc->click();
        return w().IsRunning() && waitIdle();
    }
    float row(int r, int device, int position = 0) { return w().Tables().TrevantData[r][position][0][device]; }
    // Coil mode, with these checking points (the rest not in use).
    void useCoils(std::initializer_list<float> points)
    {
        float* chosen = w().AnglesDialog()->BasicAccurAngles[0];
        std::fill(chosen, chosen + 15, 999.0f);
        std::copy(points.begin(), points.end(), chosen);
        w().AccuracyTypeChange();
        w().DeviceProperties()->cbHCC->setChecked(true);
        w().DeviceProperties()->ComHCC->setCurrentText(coils.portName());
    }
    // Device d has measured its count: the run has stopped its output after starting it.
    bool waitOutputStopped(int d)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<quint8> commands = devs[std::size_t(d)]->receivedCommands();
                const qsizetype started = commands.indexOf(quint8(0x80));
                return started >= 0 && commands.lastIndexOf(quint8(0xFE)) > started;
            },
            fixture::ConditionWaitMs);
    }
    QStringList files() { return QDir(env.path()).entryList(QDir::Files, QDir::Name); }
    QByteArray file(const QString& name)
    {
        QFile f(env.path() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The payload bytes of a sample, as the ".bin" file holds them.
QByteArray payloadOf(const Words& w)
{
    return QByteArray(reinterpret_cast<const char*>(w.data()), 34);
}

std::vector<Words> constant(const Words& w)
{
    return {w};
}

} // namespace

class TestAnglesRuns : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // A run judges each device by the time its replies and frames take, which the thread
        // check stretches (every frame waits for the window, which the sanitizer slows most).
        fixture::shortWaits(threadsanitizer::SlowerBy);
        devicelib::Timings().CoilSettlePauseMs = 20;
    }
    void cleanupTestCase() { devicelib::Timings() = devicelib::TTimings{}; }

    void runRecordsEveryDeviceAndEvaluatesThePosition_data()
    {
        QTest::addColumn<QList<QByteArray>>("idns");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("two devices") << QList<QByteArray>{"A1", "B/2"} << "+27"
                                     << QStringList{"A1-H(0.00)_T(+27)_142305", "B_2-H(0.00)_T(+27)_142305"};
        QTest::newRow("three devices, odd temperature caption")
            << QList<QByteArray>{"A1", "T.V 2", "C3"} << "+2/7\t"
            << QStringList{"A1-H(0.00)_T(+2_7_)_142305", "T_V_2-H(0.00)_T(+2_7_)_142305", "C3-H(0.00)_T(+2_7_)_142305"};
        // Characters FAT and exFAT refuse in a name (the run failed there with "Invalid argument").
        QTest::newRow("a temperature caption with characters sticks refuse")
            << QList<QByteArray>{"A1"} << "+27<?:*\"|>" << QStringList{"A1-H(0.00)_T(+27_______)_142305"};
        QTest::newRow("a negative temperature with a decimal point")
            << QList<QByteArray>{"A1"} << "-30.5" << QStringList{"A1-H(0.00)_T(-30_5)_142305"};
    }
    void runRecordsEveryDeviceAndEvaluatesThePosition()
    {
        QFETCH(QList<QByteArray>, idns);
        QFETCH(QString, temperature);
        QFETCH(QStringList, files);
        QList<Device> devices;
        for (int k = 0; k < idns.size(); ++k)
            devices << Device{idns[k], constant(sample(1000 + 100 * k, 50 * k, -25, 4000 + k, 0x1234)), 200};
        Rig rig(devices);
        rig.w().Mas_TermoSB[0]->setText(temperature);
        QVERIFY(rig.startAndWait());
        QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
        QCOMPARE(rig.w().SampleCount(), 50u);

        QStringList expected;
        for (const QString& f : files)
            expected << f + ".bin" << f + ".prm";
        expected << "Accuracy_202605041423.txt";
        expected.sort();
        QCOMPARE(rig.files(), expected);
        for (int k = 0; k < files.size(); ++k) {
            // The start record, then 34 bytes per sample.
            QFile bin(rig.env.path() + files[k] + ".bin");
            QVERIFY(bin.open(QIODevice::ReadOnly));
            const QByteArray recorded = bin.readAll();
            QCOMPARE(recorded.size(), 50 + 34 * 50);
            const Words words = sample(1000 + 100 * k, 50 * k, -25, 4000 + k, 0x1234);
            const QByteArray payload(reinterpret_cast<const char*>(words.data()), 34);
            QCOMPARE(recorded.mid(50 + 34 * 49, 34), payload);
            const QByteArray start = sim::begsetPackage(200);
            QCOMPARE(recorded.left(50), start.mid(start.size() - 2 - 50, 50));
            QCOMPARE(QFileInfo(rig.env.path() + files[k] + ".prm").size(), 3072);
            QCOMPARE(rig.row(0, k), (1000 + 100 * k) / 100.0f);
            QCOMPARE(rig.row(1, k), 0.5f * k);
            QCOMPARE(rig.row(2, k), -0.25f);
            QCOMPARE(rig.row(9, k), float(4000 + k));
            QCOMPARE(rig.row(19, k), 4656.0f); // channel 4
            QVERIFY(rig.w().ResultLines().at(k).startsWith(QString(idns[k]).rightJustified(10)
                                                           + QStringLiteral("  0  0  %1  10101").arg(k)));
        }
        QCOMPARE(rig.w().ResultLines().size(), files.size());
        QVERIFY(rig.w().Tables().AnglesDone[0][0]);
        QCOMPARE(rig.w().I_Pos, quint16(1));
        QCOMPARE(rig.w().PCAccuracy->currentIndex(), 0);
        QVERIFY(!rig.w().btnStopAcc->isEnabled());
        QVERIFY(!rig.w().AccPropert->isEnabled());
    }

    void equalAutomaticReferencesAreRefused_data()
    {
        QTest::addColumn<bool>("secondManual");
        QTest::addColumn<bool>("runs");
        QTest::newRow("both automatic at tilter 6 position 2") << false << false;
        QTest::newRow("second manual") << true << true;
    }
    void equalAutomaticReferencesAreRefused()
    {
        QFETCH(bool, secondManual);
        QFETCH(bool, runs);
        Rig rig({Device{"A1", constant(sample(100))}, Device{"A2", constant(sample(200))}});
        TAnglesWindow& w = rig.w();
        w.mas_name_VEM[0]->click();
        w.rbC01->click();
        w.se01->setValue(6);
        w.se02->setValue(2);
        w.mas_name_VEM[1]->click();
        (secondManual ? w.rbC02 : w.rbC01)->click();
        w.se02->setValue(2);
        w.btnAcc->click();
        if (!runs) {
            QCOMPARE(rig.boxes.texts, QStringList{"Incorrect VEM Positions in Tilter!"});
            QVERIFY(!w.IsRunning());
            QVERIFY(w.btnAcc->isEnabled());
            QVERIFY(rig.files().isEmpty());
            for (auto& dev : rig.devs)
                QVERIFY(!dev->receivedCommands().contains(quint8(0x80)));
            return;
        }
        QVERIFY(w.IsRunning());
        QVERIFY(rig.waitIdle());
        QVERIFY(rig.boxes.texts.isEmpty());
        QCOMPARE(w.ResultLines().size(), 2);
    }

    // Chart3 follows the device that sent its start record first (the second sends its own once
    // the first measures): its tested angle, heading read unsigned.
    void currentAngleFollowsTheFirstDevice_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("value");
        QTest::newRow("heading 359.99") << 0 << 359.99;
        QTest::newRow("pitch") << 1 << -45.0;
        QTest::newRow("roll") << 2 << -179.5;
    }
    void currentAngleFollowsTheFirstDevice()
    {
        QFETCH(int, index);
        QFETCH(double, value);
        Device second{"A2", constant(sample(1))};
        second.ptnv = 2; // its limit lies well beyond its start
        Rig rig({Device{"A1", constant(sample(35999, -4500, -17950))}, second});
        rig.devs[1]->setHandler([](const SimPackage& p, QList<QByteArray>* answer) {
            if (p.commandCode() != 0x80)
                return false;
            answer->append(sim::ack(0x80, sim::sum16(p.bytes)));
            return true;
        });
        rig.w().AccuracyType->setCurrentIndex(index);
        rig.w().AccuracyTypeChange();
        rig.w().btnAcc->click();
        QVERIFY(rig.w().IsRunning());
        QVERIFY(QTest::qWaitFor([&] { return rig.w().pbMain->value() >= 4; }, fixture::ConditionWaitMs));
        rig.devs[1]->startStreaming(stream(constant(sample(1)), 200));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.w().FollowedDevice(), 0);
        QLineSeries* series = TAnglesWindow::Series(rig.w().Chart3, 0);
        QCOMPARE(series->count(), 50);
        for (const QPointF& p : series->points())
            QVERIFY2(std::abs(p.y() - value) < 1e-9, qPrintable(QString::number(p.y())));
        QCOMPARE(series->points().last().x(), 49.0);
        QVERIFY(std::abs(rig.row(index, 0) - value) < 1e-3);
    }

    // Stop ends every thread. A device cut short records nothing: no line, no means, and the
    // position is not marked measured from its part. A device that had measured its planned
    // count before the Stop keeps its result, evaluated over all of it.
    void stopRecordsOnlyTheDevicesThatFinished_data()
    {
        QTest::addColumn<int>("secondPeriod");
        QTest::addColumn<bool>("secondFinishes");
        QTest::newRow("both cut short") << 50 << false;
        QTest::newRow("second finished before the Stop") << 5 << true;
    }
    void stopRecordsOnlyTheDevicesThatFinished()
    {
        QFETCH(int, secondPeriod);
        QFETCH(bool, secondFinishes);
        std::vector<Words> ramp;
        for (int i = 0; i < 400; ++i)
            ramp.push_back(sample(1000 + i, 0, 0, 10 * i));
        std::vector<Words> second;
        for (int i = 0; i < 40; ++i)
            second.push_back(sample(500 + 2 * i, 0, 0, 700));
        Rig rig({Device{"A1", ramp, 100}, Device{"A2", second, 100, secondPeriod}}, 50, 8);
        TAnglesWindow& w = rig.w();
        w.masPosAngles[2]->click();
        const float heading = rig.row(0, 0, 2);
        const float accX = rig.row(9, 0, 2);
        w.btnAcc->click();
        QCOMPARE(w.pbMain->maximum(), 8 * secondPeriod); // the last device's count
        // The progress bar follows the first device's samples.
        QVERIFY(QTest::qWaitFor([&] { return w.pbMain->value() >= 30; }, fixture::ConditionWaitMs));
        if (secondFinishes) {
            // 8 s at Period 5: 40 samples, then the run stops the device's output.
            QVERIFY(rig.waitOutputStopped(1));
        }
        w.btnStopAcc->click();
        QVERIFY(rig.waitIdle());
        if (secondFinishes) {
            // The position counts as measured, though not for the device cut short: it is named.
            QCOMPARE(rig.boxes.texts.size(), 1);
            const QString box = rig.boxes.texts.first();
            QVERIFY2(box.startsWith(QStringLiteral("A1 (%1): Stopped after ").arg(rig.devs[0]->portName()))
                         && box.endsWith(" of 400 samples"),
                     qPrintable(box));
        } else {
            QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
        }
        QVERIFY(w.SampleCount() < 400);
        QCOMPARE(rig.row(0, 0, 2), heading);
        QCOMPARE(rig.row(9, 0, 2), accX);
        QVERIFY(!w.Tables().DeviceDone[2][0][0]);
        QCOMPARE(w.pbMain->value(), 0);
        QVERIFY(w.btnAcc->isEnabled());
        if (!secondFinishes) {
            QVERIFY(w.ResultLines().isEmpty());
            QVERIFY(!w.Tables().AnglesDone[2][0]);
            QCOMPARE(w.I_Pos, quint16(2));
            QCOMPARE(w.Tables().PositionCounter[0], quint16(0));
            return;
        }
        // Headings 5.00, 5.02 ... 5.78: mean 5.39.
        QCOMPARE(w.ResultLines().size(), 1);
        QVERIFY(w.ResultLines().first().startsWith("        A2  2  0  1"));
        QVERIFY(std::abs(rig.row(0, 1, 2) - 5.39f) < 1e-3);
        QCOMPARE(rig.row(9, 1, 2), 700.0f);
        QVERIFY(w.Tables().DeviceDone[2][0][1]);
        QVERIFY(w.Tables().AnglesDone[2][0]);
    }

    // Closing during a run ends every thread before the window goes; the interrupted position
    // is not evaluated.
    void closingDuringARunEndsEveryThread()
    {
        Rig rig({Device{"A1", constant(sample(100)), 50}, Device{"A2", constant(sample(200)), 50},
                 Device{"A3", constant(sample(300)), 50}},
                50, 20);
        TAnglesWindow& w = rig.w();
        w.btnAcc->click();
        QVERIFY(QTest::qWaitFor([&] { return w.pbMain->value() >= 3; }, fixture::ConditionWaitMs));
        w.reject();
        QVERIFY(!w.isVisible());
        QVERIFY(!w.IsRunning());
        QVERIFY(w.ResultLines().isEmpty());
        QVERIFY(!w.Tables().AnglesDone[0][0]);
        QVERIFY(!QFile::exists(w.ResultFileName()));
        for (auto& dev : rig.devs)
            QVERIFY(QTest::qWaitFor([&] { return dev->receivedCommands().contains(quint8(0xFE)); }, fixture::ConditionWaitMs));
        QCoreApplication::processEvents();
        QVERIFY(w.ResultLines().isEmpty());
        rig.window.reset();
    }

    // In coil mode each finished position starts the next one with the coils turned to it, up
    // to the last point; then the sequence stops at the first position.
    void coilSequenceRunsEveryPoint()
    {
        Rig rig({Device{"A1", constant(sample(100))}, Device{"A2", constant(sample(200))}});
        TAnglesWindow& w = rig.w();
        rig.useCoils({0, 30, 90, 180, 270});
        w.masPosAngles[2]->click();
        w.btnAcc->click();
        QVERIFY(w.SequenceStarted() || w.IsRunning());
        QVERIFY(rig.waitIdle());
        QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
        QCOMPARE(rig.coils.received(), QByteArray("X20000\rY0\rZ46000\r"
                                                  "X17321\rY-10000\rZ46000\r"
                                                  "X0\rY-20000\rZ46000\r"
                                                  "X-20000\rY0\rZ46000\r"
                                                  "X0\rY20000\rZ46000\r"));
        QCOMPARE(w.I_Pos, quint16(0));
        QVERIFY(w.masPosAngles[0]->isChecked());
        for (int p = 0; p < 5; ++p)
            QVERIFY(w.Tables().AnglesDone[p][0]);
        QCOMPARE(w.ResultLines().size(), 10);
        QCOMPARE(w.Tables().PositionCounter[0], quint16(10));
        QStringList positions;
        for (const QString& line : w.ResultLines())
            positions << line.mid(10, 3).trimmed();
        QCOMPARE(positions, (QStringList{"0", "0", "1", "1", "2", "2", "3", "3", "4", "4"}));
    }

    // Stop in coil mode ends the sequence, whoever had finished: the device that had finished
    // keeps its line, the one cut short is named and has no result there, the coils stay where
    // they are and no next run starts. Accumulate then goes on from the next position.
    void coilStopEndsTheSequence()
    {
        std::vector<Words> second;
        for (int i = 0; i < 40; ++i)
            second.push_back(sample(500 + 2 * i, 0, 0, 700));
        Rig rig({Device{"A1", constant(sample(1000)), 50}, Device{"A2", second, 100, 5}}, 50, 8);
        TAnglesWindow& w = rig.w();
        rig.useCoils({0, 30, 90});
        w.btnAcc->click();
        QVERIFY(w.IsRunning());
        // A2: 8 s at Period 5, 40 samples, then the run stops the device's output.
        QVERIFY(rig.waitOutputStopped(1));
        w.btnStopAcc->click();
        QVERIFY(rig.waitIdle());
        QVERIFY(!w.SequenceStarted());
        QCOMPARE(rig.coils.received(), QByteArray("X20000\rY0\rZ46000\r"));
        QCOMPARE(rig.boxes.texts.size(), 1);
        QVERIFY2(rig.boxes.texts.first().startsWith(QStringLiteral("A1 (%1): Stopped after ").arg(rig.devs[0]->portName())),
                 qPrintable(rig.boxes.texts.first()));
        QCOMPARE(w.ResultLines().size(), 1);
        QVERIFY(w.ResultLines().first().startsWith("        A2  0  0  1"));
        QVERIFY(w.Tables().DeviceDone[0][0][1]);
        QVERIFY(!w.Tables().DeviceDone[0][0][0]);
        QCOMPARE(w.I_Pos, quint16(1));
        // No run starts by itself, even after a while.
        QTest::qWait(300);
        QVERIFY(!w.IsRunning());
        QCOMPARE(rig.coils.received(), QByteArray("X20000\rY0\rZ46000\r"));
    }

    // After a run that ended a coil sequence (a device failed at the second point), Accumulate
    // goes on from the position where the sequence stopped: the points measured already are not
    // measured and written again.
    void coilSequenceGoesOnWhereItStopped()
    {
        Rig rig({Device{"A1", constant(sample(100))}, Device{"A2", constant(sample(200))}});
        TAnglesWindow& w = rig.w();
        // A2 acknowledges its second start and sends nothing more.
        auto starts = std::make_shared<std::atomic<int>>(0);
        rig.devs[1]->setHandler([starts](const SimPackage& p, QList<QByteArray>* answer) {
            if (p.commandCode() != 0x80 || ++*starts != 2)
                return false;
            answer->append(sim::ack(0x80, sim::sum16(p.bytes)));
            return true;
        });
        rig.useCoils({0, 30, 90});
        w.btnAcc->click();
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.boxes.texts, QStringList{QStringLiteral("A2 (%1): Cannot read from COM-port!").arg(rig.devs[1]->portName())});
        QCOMPARE(w.I_Pos, quint16(2));
        QCOMPARE(rig.coils.received(), QByteArray("X20000\rY0\rZ46000\r"
                                                  "X17321\rY-10000\rZ46000\r"));

        rig.boxes.texts.clear();
        w.btnAcc->click();
        QVERIFY(rig.waitIdle());
        QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
        QCOMPARE(rig.coils.received(), QByteArray("X20000\rY0\rZ46000\r"
                                                  "X17321\rY-10000\rZ46000\r"
                                                  "X0\rY-20000\rZ46000\r"));
        QStringList positions;
        for (const QString& line : w.ResultLines())
            positions << line.mid(10, 6).simplified();
        QCOMPARE(positions, (QStringList{"0 0", "0 0", "1 0", "2 0", "2 0"}));
        QVERIFY(!w.Tables().DeviceDone[1][0][1]);
        QVERIFY(w.Tables().DeviceDone[2][0][1]);
        // The sequence has run to its end: the next one starts at the first point again.
        QCOMPARE(w.I_Pos, quint16(0));
        QVERIFY(!w.SequenceStarted());
    }

    // Device 0, which the display follows, fails while the others run on: the progress bar, the
    // current-angle chart and the alignment label go on with the device that sent its start
    // record next, and the failure is said as it happens, not only when the run has ended.
    void displayFollowsTheDevicesStillRunning()
    {
        const Words words[3] = {sample(1000), sample(2000), sample(3000)};
        QList<Device> devices;
        for (int d = 0; d < 3; ++d)
            devices << Device{QByteArray("A") + QByteArray::number(d + 1), constant(words[d]), 50};
        // Their limits lie well beyond their starts; under the thread check, where the start of a
        // run has taken over 30 s on a loaded machine, their alignment time stretches with it.
        devices[1].ptnv = devices[2].ptnv = 3 * threadsanitizer::SlowerBy;
        // 8 s at Period 50: 400 samples each at 50 a second; the first device stops after 40 and
        // is found silent once the silence limit has passed. The thread check stretches that limit
        // to 15 s, past the others' 8 s (they would have finished, and the failure would end the
        // run): there they measure 25 s, to be still running when it is found.
        const int seconds = threadsanitizer::Active ? 25 : 8;
        QVERIFY(seconds * 1000 >= int(devicelib::Timings().SilenceMinMs) + 6000);
        Rig rig(devices, 50, seconds);
        TAnglesWindow& w = rig.w();
        SimStream s = stream(constant(words[0]), 50);
        s.count = 40;
        rig.devs[0]->setStream(0x80, s);
        // The second and third devices send their start records once the first measures, the
        // third after the second.
        for (int d : {1, 2})
            rig.devs[std::size_t(d)]->setHandler([](const SimPackage& p, QList<QByteArray>* answer) {
                if (p.commandCode() != 0x80)
                    return false;
                answer->append(sim::ack(0x80, sim::sum16(p.bytes)));
                return true;
            });
        w.btnAcc->click();
        QVERIFY(w.IsRunning());
        QVERIFY(QTest::qWaitFor([&] { return w.pbMain->value() >= 4; }, fixture::ConditionWaitMs));
        QCOMPARE(w.FollowedDevice(), 0);
        rig.devs[1]->startStreaming(stream(constant(words[1]), 50));
        QVERIFY(QTest::qWaitFor([&] { return w.pbMain->value() >= 10; }, fixture::ConditionWaitMs));
        rig.devs[2]->startStreaming(stream(constant(words[2]), 50));
        QVERIFY(QTest::qWaitFor([&] { return w.lbFailed->isVisible(); }, fixture::ConditionWaitMs));
        QVERIFY(w.IsRunning());
        QCOMPARE(w.lbFailed->text(),
                 QStringLiteral("A1 (%1): Cannot read from COM-port!").arg(rig.devs[0]->portName()));
        QCOMPARE(w.FollowedDevice(), 1);
        QVERIFY(w.PCAccuracy->tabText(3).endsWith("(A2)"));
        // The display moves on past where the first device stopped.
        QVERIFY(QTest::qWaitFor([&] { return w.pbMain->value() >= 60; }, fixture::ConditionWaitMs));
        QVERIFY(w.IsRunning());
        QVERIFY(!w.lbInitAlign->isVisible());
        QLineSeries* series = TAnglesWindow::Series(w.Chart3, 0);
        QVERIFY(series->count() >= 60);
        for (const QPointF& p : series->points())
            QCOMPARE(p.y(), 20.0); // the second device's heading
        QCOMPARE(series->points().first().x(), 0.0);
        w.btnStopAcc->click();
        QVERIFY(rig.waitIdle());
        QVERIFY(!w.lbFailed->isVisible());
        // Nothing was measured in full: the failure alone is in the box.
        QCOMPARE(rig.boxes.texts, QStringList{w.lbFailed->text()});
    }

    // A device that acknowledges its start and never sends its start record holds nothing of the
    // display: the bar, the alignment label and the current-angle chart follow the devices that
    // measure, also after they have finished while it still aligns; it is named when its limit
    // (its alignment time and the margin) passes, and the others' results stand.
    void deviceThatNeverAlignsHoldsNothing()
    {
        const Words words[3] = {sample(1000), sample(2000), sample(3000)};
        QList<Device> devices;
        for (int d = 0; d < 3; ++d)
            devices << Device{QByteArray("A") + QByteArray::number(d + 1), constant(words[d]), 50};
        // The first device aligns for 6 s (and the 3 s margin); the others measure 2 s at 50 a
        // second, 100 samples, with nothing to align.
        devices[0].ptnv = 6;
        Rig rig(devices, 50, 2);
        TAnglesWindow& w = rig.w();
        rig.devs[0]->setHandler([](const SimPackage& p, QList<QByteArray>* answer) {
            if (p.commandCode() != 0x80)
                return false;
            answer->append(sim::ack(0x80, sim::sum16(p.bytes)));
            return true;
        });
        QElapsedTimer clock;
        clock.start();
        w.btnAcc->click();
        QVERIFY(w.IsRunning());
        QVERIFY(QTest::qWaitFor([&] { return w.pbMain->value() >= 40; }, fixture::ConditionWaitMs));
        QVERIFY(!w.lbInitAlign->isVisible());
        // The device that sent its start record first of the two.
        const int followed = w.FollowedDevice();
        QVERIFY2(followed == 1 || followed == 2, qPrintable(QString::number(followed)));
        QVERIFY(w.PCAccuracy->tabText(3).endsWith(QStringLiteral("(A%1)").arg(followed + 1)));
        QLineSeries* series = TAnglesWindow::Series(w.Chart3, 0);
        QVERIFY(series->count() >= 40);
        for (const QPointF& p : series->points())
            QCOMPARE(p.y(), 10.0 * (followed + 1));
        // The others finish while the first still aligns: the bar stays full, no alignment
        // label comes back.
        QVERIFY(rig.waitOutputStopped(1));
        QVERIFY(rig.waitOutputStopped(2));
        QVERIFY(QTest::qWaitFor([&] { return w.pbMain->value() == 99; }, fixture::ConditionWaitMs));
        QTest::qWait(300);
        QVERIFY(w.IsRunning());
        QVERIFY(!w.lbInitAlign->isVisible());
        QCOMPARE(w.pbMain->value(), 99);
        QVERIFY(rig.waitIdle());
        QVERIFY2(clock.elapsed() >= 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(rig.boxes.texts, QStringList{QStringLiteral("A1 (%1): Cannot read from COM-port!")
                                                  .arg(rig.devs[0]->portName())});
        QCOMPARE(w.ResultLines().size(), 2);
        QVERIFY(!w.Tables().DeviceDone[0][0][0]);
        QVERIFY(w.Tables().DeviceDone[0][0][1]);
        QVERIFY(w.Tables().DeviceDone[0][0][2]);
    }

    // Start records that come late, twice or never change nothing that is shown: the chart keeps
    // the device that sent its start record first and its curve, the progress bar only rises, and
    // the alignment label does not come back. The late devices are held by the test until the
    // display has moved to a given sample of 150 (3 s at 50 a second), then start; each later
    // device measures its whole count, and one that never aligns is named when its limit passes.
    void displayKeepsTheFirstDeviceToAlign_data()
    {
        QTest::addColumn<QList<int>>("lateDevices");
        QTest::addColumn<QList<int>>("releasedAt"); // the sample shown when each late one starts
        QTest::addColumn<int>("againAt");           // the followed device's start record again
        QTest::newRow("late") << QList<int>{0} << QList<int>{70} << -1;
        QTest::newRow("two late, apart") << QList<int>{0, 2} << QList<int>{40, 90} << -1;
        QTest::newRow("start record twice") << QList<int>{0} << QList<int>{70} << 50;
        QTest::newRow("never") << QList<int>{0} << QList<int>{-1} << -1;
    }
    void displayKeepsTheFirstDeviceToAlign()
    {
        QFETCH(QList<int>, lateDevices);
        QFETCH(QList<int>, releasedAt);
        QFETCH(int, againAt);
        QList<Device> devices;
        for (int d = 0; d < 3; ++d)
            devices << Device{QByteArray("A") + QByteArray::number(d + 1), constant(sample(1000 * (d + 1))), 50};
        // A late device's limit (its alignment time and the margin) lies beyond its start.
        for (int d : lateDevices)
            devices[d].ptnv = 4;
        Rig rig(devices, 50, 3);
        TAnglesWindow& w = rig.w();
        // A late device acknowledges its start and sends nothing until the test lets it.
        for (int d : lateDevices)
            rig.devs[std::size_t(d)]->setHandler([](const SimPackage& p, QList<QByteArray>* answer) {
                if (p.commandCode() != 0x80)
                    return false;
                answer->append(sim::ack(0x80, sim::sum16(p.bytes)));
                return true;
            });
        QProgressBar* bar = w.pbMain;
        QLineSeries* series = TAnglesWindow::Series(w.Chart3, 0);
        // What the display showed, looked at whenever the bar or the chart changed.
        QList<int> values;
        int followed = -1;
        QStringList faults;
        const auto look = [&](const char* what) {
            if (series->count() == 0 && values.isEmpty())
                return;
            if (followed < 0)
                followed = w.FollowedDevice();
            if (w.FollowedDevice() != followed)
                faults << QStringLiteral("%1: followed %2, then %3").arg(what).arg(followed).arg(w.FollowedDevice());
            if (!values.isEmpty() && w.lbInitAlign->isVisible())
                faults << QStringLiteral("%1: alignment label shown again").arg(what);
        };
        // The run's own display, up to its end (the evaluation then clears the bar).
        QObject context;
        connect(bar, &QProgressBar::valueChanged, &context, [&](int v) {
            if (!w.IsRunning())
                return;
            if (!values.isEmpty() && v < values.last())
                faults << QStringLiteral("bar %1 -> %2").arg(values.last()).arg(v);
            values << v;
            look("bar");
        });
        const auto reset = [&] {
            if (!values.isEmpty() && w.IsRunning())
                faults << QStringLiteral("chart reset at bar %1, %2 points").arg(values.last()).arg(series->count());
        };
        connect(series, &QXYSeries::pointsRemoved, &context, reset);
        connect(series, &QXYSeries::pointRemoved, &context, reset);
        connect(series, &QXYSeries::pointsReplaced, &context, reset);
        connect(series, &QXYSeries::pointAdded, &context, [&] { look("chart"); });

        w.btnAcc->click();
        QVERIFY(w.IsRunning());
        values.clear(); // the run's own start
        for (int k = 0; k < lateDevices.size(); ++k) {
            if (againAt >= 0 && k == 0) {
                QVERIFY(QTest::qWaitFor([&] { return bar->value() >= againAt; }, fixture::ConditionWaitMs));
                rig.devs[std::size_t(followed)]->sendRaw(sim::begsetPackage(50));
            }
            if (releasedAt[k] < 0)
                continue;
            QVERIFY(QTest::qWaitFor([&] { return bar->value() >= releasedAt[k]; }, fixture::ConditionWaitMs));
            QVERIFY2(w.IsRunning(), "the run ended before the late device started");
            rig.devs[std::size_t(lateDevices[k])]->startStreaming(stream(constant(sample(1000 * (lateDevices[k] + 1))), 50));
        }
        QVERIFY(rig.waitIdle());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QVERIFY(!lateDevices.contains(followed));
        QCOMPARE(values.last(), 149);
        // The chart held the followed device's curve from its first sample on.
        QCOMPARE(series->count(), 150);
        for (const QPointF& p : series->points())
            QCOMPARE(p.y(), 10.0 * (followed + 1));
        if (releasedAt.contains(-1)) {
            QCOMPARE(rig.boxes.texts, QStringList{QStringLiteral("A1 (%1): Cannot read from COM-port!")
                                                      .arg(rig.devs[0]->portName())});
            QCOMPARE(w.ResultLines().size(), 2);
        } else {
            // Every late device measured its whole count.
            QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join(QLatin1Char('|'))));
            QCOMPARE(w.ResultLines().size(), 3);
        }
    }

    // The followed device lost in the middle of a run (its line gone, or silent) hands the display
    // over to a device still running, which has stored fewer samples: one that aligned before the
    // loss (about 40 behind), one that aligns only after it (none yet), or both. The bar never
    // goes back, the chart shows the new device's curve from its first sample, and the loss is
    // said once, naming the device.
    void handOverNeverTakesTheBarBack_data()
    {
        QTest::addColumn<bool>("silent");      // the followed device falls silent instead of going
        QTest::addColumn<QList<int>>("before"); // devices that align before the loss
        QTest::addColumn<QList<int>>("after");  // devices that align only after it
        QTest::newRow("lost, another aligned before") << false << QList<int>{1} << QList<int>{};
        QTest::newRow("lost, another aligned only after") << false << QList<int>{} << QList<int>{1};
        QTest::newRow("lost, one aligned before and one after") << false << QList<int>{1} << QList<int>{2};
        QTest::newRow("silent, another aligned only after") << true << QList<int>{} << QList<int>{1};
    }
    void handOverNeverTakesTheBarBack()
    {
        QFETCH(bool, silent);
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        const int n = 1 + int(before.size() + after.size());
        QList<Device> devices;
        for (int d = 0; d < n; ++d)
            devices << Device{QByteArray("A") + QByteArray::number(d + 1), constant(sample(1000 * (d + 1))), 50};
        // Their limits (alignment time and margin) lie well beyond their starts, also beyond the
        // silent device's samples and silence limit, which the thread check stretches to 15 s
        // past a start there that takes it 10-30 s: their alignment time stretches with them.
        for (int d = 1; d < n; ++d)
            devices[d].ptnv = 6 * threadsanitizer::SlowerBy;
        // 3 s at Period 50: 150 samples each at 50 a second.
        Rig rig(devices, 50, 3);
        TAnglesWindow& w = rig.w();
        // The followed device sends 60 of its 150 samples, then nothing more: it goes silent, or
        // its line is lost once the window has shown them. Left streaming, it had sent hundreds
        // of samples by then under the thread check on a loaded machine (the window far behind),
        // the program could have had all 150, and a device lost after its run is no failure.
        {
            SimStream s = stream(constant(sample(1000)), 50);
            s.count = 60;
            rig.devs[0]->setStream(0x80, s);
        }
        // The others acknowledge their start and send nothing until the test lets them.
        for (int d = 1; d < n; ++d)
            rig.devs[std::size_t(d)]->setHandler([](const SimPackage& p, QList<QByteArray>* answer) {
                if (p.commandCode() != 0x80)
                    return false;
                answer->append(sim::ack(0x80, sim::sum16(p.bytes)));
                return true;
            });
        QProgressBar* bar = w.pbMain;
        QList<int> values;
        QObject context;
        connect(bar, &QProgressBar::valueChanged, &context, [&](int v) {
            if (w.IsRunning())
                values << v;
        });
        const auto release = [&](int d) {
            rig.devs[std::size_t(d)]->startStreaming(stream(constant(sample(1000 * (d + 1))), 50));
        };
        w.btnAcc->click();
        QVERIFY(w.IsRunning());
        values.clear(); // the run's own start
        QVERIFY(QTest::qWaitFor([&] { return bar->value() >= 20; }, fixture::ConditionWaitMs));
        QCOMPARE(w.FollowedDevice(), 0);
        for (int d : before)
            release(d);
        QVERIFY(QTest::qWaitFor([&] { return bar->value() >= 59; }, fixture::ConditionWaitMs));
        if (!silent)
            rig.devs[0]->vanish();
        QVERIFY2(QTest::qWaitFor([&] { return w.lbFailed->isVisible(); }, fixture::ConditionWaitMs),
                 qPrintable(QStringLiteral("no failure shown; the device had sent %1 samples")
                                .arg(rig.devs[0]->streamedUnits())));
        const int atLoss = bar->value();
        for (int d : after)
            release(d);
        QVERIFY(rig.waitIdle());
        // The bar only rose, through the hand-over to the end of the run.
        for (int i = 1; i < values.size(); ++i)
            QVERIFY2(values[i] >= values[i - 1], qPrintable(QStringLiteral("bar %1 -> %2 (at the loss %3)")
                                                               .arg(values[i - 1])
                                                               .arg(values[i])
                                                               .arg(atLoss)));
        QVERIFY2(atLoss >= 59, qPrintable(QString::number(atLoss)));
        QCOMPARE(values.last(), 149);
        // The chart shows the device that took over, from its first sample.
        const int followed = w.FollowedDevice();
        QCOMPARE(followed, before.isEmpty() ? after.first() : before.first());
        QLineSeries* series = TAnglesWindow::Series(w.Chart3, 0);
        QCOMPARE(series->count(), 150);
        QCOMPARE(series->points().first().x(), 0.0);
        for (const QPointF& p : series->points())
            QCOMPARE(p.y(), 10.0 * (followed + 1));
        const QString failure = QStringLiteral("A1 (%1): %2")
                                    .arg(rig.devs[0]->portName(), silent ? QStringLiteral("Cannot read from COM-port!")
                                                                         : QStringLiteral("Connection to the device was lost!"));
        QCOMPARE(rig.boxes.texts, QStringList{failure});
        QCOMPARE(w.ResultLines().size(), n - 1);
    }

    // A Stop in the middle of a coil sequence before any device measured the position: nothing is
    // written for it, and Accumulate goes on from that position, so that the positions measured
    // already are not measured and written again.
    void coilRestartAfterAStopThatMeasuredNothing()
    {
        Rig rig({Device{"A1", constant(sample(100)), 50}, Device{"A2", constant(sample(200)), 50}}, 50, 4);
        TAnglesWindow& w = rig.w();
        rig.useCoils({0, 30, 90});
        w.btnAcc->click();
        // The second position's run has begun: stopped at once, long before its 200 samples.
        QVERIFY(QTest::qWaitFor([&] { return rig.coils.received().contains("X17321") && w.IsRunning(); },
                                fixture::ConditionWaitMs));
        w.btnStopAcc->click();
        QVERIFY(rig.waitIdle());
        QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
        QCOMPARE(w.I_Pos, quint16(1));
        QCOMPARE(w.ResultLines().size(), 2);

        w.btnAcc->click();
        QVERIFY(rig.waitIdle());
        QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
        QCOMPARE(rig.coils.received(), QByteArray("X20000\rY0\rZ46000\r"
                                                  "X17321\rY-10000\rZ46000\r"
                                                  "X17321\rY-10000\rZ46000\r"
                                                  "X0\rY-20000\rZ46000\r"));
        QStringList positions;
        for (const QString& line : w.ResultLines())
            positions << line.mid(10, 6).simplified();
        QCOMPARE(positions, (QStringList{"0 0", "0 0", "1 0", "1 0", "2 0", "2 0"}));
    }

    // A result file that cannot be written is reported once; its lines are kept and written
    // with the next line once the file can be written again.
    void resultFileFailureIsReportedOnceAndRetried()
    {
        Rig rig({Device{"A1", constant(sample(100))}, Device{"A2", constant(sample(200))}});
        TAnglesWindow& w = rig.w();
        QVERIFY(QDir().mkpath(w.ResultFileName())); // a folder in the file's place
        QVERIFY(rig.startAndWait());
        QVERIFY2(rig.boxes.texts.size() == 1, qPrintable(rig.boxes.texts.join(QStringLiteral(" | "))));
        QVERIFY(rig.boxes.texts.first().contains("Accuracy_202605041423.txt"));
        QCOMPARE(w.ResultLines().size(), 2);
        QVERIFY(QDir(w.ResultFileName()).removeRecursively());
        QVERIFY(rig.startAndWait());
        QVERIFY2(rig.boxes.texts.size() == 1, qPrintable(rig.boxes.texts.join(QStringLiteral(" | "))));
        QStringList written;
        QVERIFY(devicelib::LoadTextFile(w.ResultFileName(), &written));
        QCOMPARE(written, w.ResultLines());
        QCOMPARE(written.size(), 4);
        QCOMPARE(written.at(2).mid(10, 3), QString("  1"));
    }

    // Devices of different rates: every device is evaluated over the first device's sample
    // count, but only within its own matrix.
    void devicesOfDifferentRatesAreReadWithinTheirOwnSamples()
    {
        Rig rig({Device{"A1", constant(sample(1000, 0, 0, 300)), 200, 50},
                 Device{"A2", constant(sample(2000, 0, 0, 700)), 200, 20}});
        QVERIFY(rig.startAndWait());
        QCOMPARE(rig.w().SampleCount(), 50u);
        QCOMPARE(rig.row(0, 1), 20.0f);
        QCOMPARE(rig.row(9, 1), 700.0f);
        QCOMPARE(rig.row(0, 0), 10.0f);
        QCOMPARE(rig.w().Tables().STDAccur[0][0][0][1], 0.0f);
        QCOMPARE(QFileInfo(rig.env.path() + "A2-H(0.00)_T(+27)_142305.bin").size(), 50 + 34 * 20);
    }

    // A device that fails in a run (vanishes, falls silent, never answers) ends only its own
    // part: the others measure their planned count and their results stand. The failed one gets
    // no result line, its samples never averaged, and the box names it with its port, which
    // tells twins apart.
    void failedDeviceGetsNoResultTheOthersStand_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<QByteArray>>("names");
        const QList<QByteArray> distinct{"A1", "A2", "A3"};
        QTest::newRow("second device vanishes") << 1 << "vanish" << distinct;
        QTest::newRow("first device vanishes") << 0 << "vanish" << distinct;
        QTest::newRow("second device falls silent") << 1 << "silent" << distinct;
        QTest::newRow("first device falls silent") << 0 << "silent" << distinct;
        QTest::newRow("second device never answers") << 1 << "mute" << distinct;
        QTest::newRow("twin of the first falls silent") << 1 << "silent" << QList<QByteArray>{"A1", "A1", "A3"};
    }
    void failedDeviceGetsNoResultTheOthersStand()
    {
        QFETCH(int, failing);
        QFETCH(QString, fault);
        QFETCH(QList<QByteArray>, names);
        // 4 s at Period 50: 200 samples each, streamed at 200 per second. The failing device
        // stops sending after 40 samples; a vanishing one then goes, and is not taken for a
        // silent one first.
        if (fault == "vanish")
            devicelib::Timings().SilenceMinMs = 120000;
        const Words words[3] = {sample(2990, 120, -50), sample(3100), sample(3200, -40)};
        QList<Device> devices;
        for (int d = 0; d < 3; ++d)
            devices << Device{names[d], constant(words[d]), 200};
        Rig rig(devices, 50, 4);
        TAnglesWindow& w = rig.w();
        SimDevice& bad = *rig.devs[std::size_t(failing)];
        if (fault == "mute") {
            bad.setSilent(true);
        } else {
            SimStream s = stream(constant(words[failing]), 200);
            s.count = 40;
            bad.setStream(0x80, s);
        }
        w.btnAcc->click();
        QVERIFY(w.IsRunning());
        if (fault == "vanish") {
            QVERIFY(QTest::qWaitFor([&] { return bad.streamedUnits() >= 40 && !bad.isStreaming(); },
                                    fixture::ConditionWaitMs));
            bad.vanish();
        }
        QVERIFY(rig.waitIdle());

        // A device that went is said as such; one that fell silent or never answered as a port
        // that gives nothing.
        QCOMPARE(rig.boxes.texts, QStringList{QStringLiteral("%1 (%2): %3")
                                                  .arg(QString(names[failing]), bad.portName(),
                                                       fault == "vanish" ? QStringLiteral("Connection to the device was lost!")
                                                                         : QStringLiteral("Cannot read from COM-port!"))});
        QVERIFY(w.btnAcc->isEnabled());
        QVERIFY(w.btnLoad->isEnabled());
        QVERIFY(!w.btnStopAcc->isEnabled());
        QCOMPARE(w.pbMain->value(), 0);
        QVERIFY(!w.SequenceStarted());

        QCOMPARE(w.ResultLines().size(), 2);
        for (const QString& line : w.ResultLines())
            QVERIFY2(line.mid(16, 3) != QStringLiteral("  %1").arg(failing), qPrintable(line));
        QVERIFY(w.Tables().AnglesDone[0][0]);
        QVERIFY(!w.Tables().DeviceDone[0][0][failing]);
        QCOMPARE(rig.row(0, failing), 0.0f); // the nominal heading of point 0, as before the run
        QCOMPARE(w.Tables().PositionCounter[0], quint16(2));
        // The others measured their whole count; their means are their own samples.
        const float headings[3] = {29.9f, 31.0f, 32.0f};
        const QString stamp = QStringLiteral("-H(0.00)_T(+27)_142305.bin");
        for (int d = 0; d < 3; ++d) {
            if (d == failing)
                continue;
            QVERIFY(w.Tables().DeviceDone[0][0][d]);
            QCOMPARE(rig.row(0, d), headings[d]);
            QCOMPARE(QFileInfo(rig.env.path() + QString(names[d]) + stamp).size(), 50 + 34 * 200);
        }
        // The failed device shows nothing at the position; another shows its error.
        w.mas_name_VEM[std::size_t(failing)]->click();
        QVERIFY(TAnglesWindow::Series(w.Chart1, 0)->points().isEmpty());
        QCOMPARE(w.TrevantRMS->text(), QStringLiteral(" 0.00"));
        const int other = failing == 0 ? 1 : 0;
        w.mas_name_VEM[std::size_t(other)]->click();
        QCOMPARE(TAnglesWindow::Series(w.Chart1, 0)->points().size(), 1);
    }

    // A run that measured nothing (no device opened, or the data folder cannot be written) is
    // not marked, plotted or written: the position stays, to be measured again.
    void runThatMeasuredNothingLeavesThePositionAlone_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("no port opens") << "ports"
                                       << QStringList{"A1 (%1no-such-port1): Cannot open COM-port!",
                                                      "A2 (%1no-such-port2): Cannot open COM-port!"};
        QTest::newRow("data folder not writable") << "folder" << QStringList{};
    }
    void runThatMeasuredNothingLeavesThePositionAlone()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, boxes);
        Rig rig({Device{"A1", constant(sample(100))}, Device{"A2", constant(sample(200))}});
        TAnglesWindow& w = rig.w();
        w.masPosAngles[2]->click();
        QString blocked;
        if (fault == "ports") {
            for (int k = 0; k < 2; ++k)
                w.DeviceProperties()->mas_ComPort_all[std::size_t(k)].Port =
                    rig.env.path() + QStringLiteral("no-such-port%1").arg(k + 1);
        } else {
            // A folder below a plain file can be neither made nor written.
            QFile blocker(rig.env.path() + "file");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            blocked = blocker.fileName() + "/data/";
            w.SetDataPath(blocked);
        }
        QVERIFY(rig.startAndWait());

        if (fault == "folder") {
            QCOMPARE(rig.boxes.texts.size(), 2); // each device's recording
            for (const QString& text : rig.boxes.texts)
                // Its data file, the first it would write, is named (seen before the device starts).
                QVERIFY2(text.startsWith("Cannot write the file") && text.contains(".bin")
                             && text.contains("does not exist"),
                         qPrintable(text));
        } else {
            QCOMPARE(rig.boxes.texts, QStringList{boxes.join('\n').arg(rig.env.path())});
        }
        QVERIFY(w.ResultLines().isEmpty());
        QVERIFY(!QFile::exists(w.ResultFileName()));
        QCOMPARE(w.I_Pos, quint16(2));
        QVERIFY(w.masPosAngles[2]->isChecked());
        for (int p = 0; p < 16; ++p)
            QVERIFY(!w.Tables().AnglesDone[p][0]);
        QCOMPARE(w.Tables().PositionCounter[0], quint16(0));
        for (int d = 0; d < 2; ++d) {
            w.mas_name_VEM[std::size_t(d)]->click();
            QVERIFY(TAnglesWindow::Series(w.Chart1, 0)->points().isEmpty());
            QCOMPARE(w.TrevantRMS->text(), QStringLiteral(" 0.00"));
        }
        QVERIFY(w.btnAcc->isEnabled());
        if (fault == "folder") {
            // Once the folder can be written, the next run writes its own lines, nothing else.
            rig.boxes.texts.clear();
            w.SetDataPath(rig.env.path());
            QVERIFY(rig.startAndWait());
            QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
            QStringList written;
            QVERIFY(devicelib::LoadTextFile(w.ResultFileName(), &written));
            QCOMPARE(written.size(), 2);
            for (const QString& line : written)
                QCOMPARE(line.mid(10, 3), QString("  2"));
        }
    }

    // Two devices of one name record into files of their own, each only its own samples.
    void devicesOfOneNameRecordApart()
    {
        const Words first = sample(1111, 11, 1);
        const Words second = sample(2222, 22, 2);
        Rig rig({Device{"A1", constant(first)}, Device{"A1", constant(second)}});
        QVERIFY(rig.startAndWait());
        QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
        QCOMPARE(rig.files(), (QStringList{"A1-H(0.00)_T(+27)_142305.bin", "A1-H(0.00)_T(+27)_142305.prm",
                                            "A1_2-H(0.00)_T(+27)_142305.bin", "A1_2-H(0.00)_T(+27)_142305.prm",
                                            "Accuracy_202605041423.txt"}));
        const QByteArray a = rig.file("A1-H(0.00)_T(+27)_142305.bin");
        const QByteArray b = rig.file("A1_2-H(0.00)_T(+27)_142305.bin");
        QCOMPARE(a.size(), 50 + 34 * 50);
        QCOMPARE(b.size(), 50 + 34 * 50);
        for (int k = 0; k < 50; ++k) {
            QCOMPARE(a.mid(50 + 34 * k, 34), payloadOf(first));
            QCOMPARE(b.mid(50 + 34 * k, 34), payloadOf(second));
        }
        // The result lines keep the name; the device index tells them apart.
        QCOMPARE(rig.w().ResultLines().size(), 2);
        QVERIFY(rig.w().ResultLines().at(0).startsWith("        A1  0  0  0"));
        QVERIFY(rig.w().ResultLines().at(1).startsWith("        A1  0  0  1"));
    }

    // After results of other devices were loaded, a run measures the connected device under its
    // own name: no phantom devices, no borrowed name.
    void runAfterLoadMeasuresTheConnectedDevices()
    {
        Rig rig({Device{"B7", constant(sample(4500))}});
        TAnglesWindow& w = rig.w();
        // Lines of devices 0 and 9 of an earlier test.
        accuracy::TAnglesTables earlier;
        earlier.TrevantData[0][1][0][0] = 30.5f;
        earlier.TrevantData[0][1][0][9] = 29.5f;
        const QStringList lines{accuracy::FormatResultLine(earlier, "A1", 1, 0, 0),
                                accuracy::FormatResultLine(earlier, "A10", 1, 0, 9)};
        const QString file = rig.env.path() + "earlier.txt";
        QVERIFY(devicelib::SaveTextFile(file, lines));
        w.SetOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return file; });
        w.btnLoadClick();
        QCOMPARE(w.mas_name_VEM[0]->text(), QString("A1"));
        QVERIFY(!w.mas_name_VEM[9]->isHidden());

        QVERIFY(rig.startAndWait());
        QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));
        QCOMPARE(w.mas_name_VEM[0]->text(), QString("B7"));
        for (int k = 1; k < 16; ++k)
            QVERIFY(w.mas_name_VEM[std::size_t(k)]->isHidden());
        QCOMPARE(w.DeviceProperties()->DeviceNum->value(), 1);
        QCOMPARE(w.ResultLines().size(), 3);
        QVERIFY(w.ResultLines().at(2).startsWith("        B7  0  0  0"));
        QCOMPARE(rig.row(0, 0), 45.0f);
        QStringList bins = QDir(rig.env.path()).entryList({"*.bin"}, QDir::Files);
        QCOMPARE(bins, QStringList{"B7-H(0.00)_T(+27)_142305.bin"});
    }

    // Escape leaves a run alone; once it has ended, Escape closes the window.
    void escapeDoesNothingDuringARun()
    {
        Rig rig({Device{"A1", constant(sample(100)), 50}}, 50, 20);
        TAnglesWindow& w = rig.w();
        w.btnAcc->click();
        QTest::keyClick(w.btnStopAcc, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return w.pbMain->value() >= 3; }, fixture::ConditionWaitMs));
        QTest::keyClick(w.btnStopAcc, Qt::Key_Escape);
        QVERIFY(w.isVisible());
        QVERIFY(w.IsRunning());
        w.btnStopAcc->click();
        QVERIFY(rig.waitIdle());
        QVERIFY(w.ResultLines().isEmpty()); // cut short: nothing recorded
        QTest::keyClick(w.btnAcc, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    void unopenedCoilPortStartsNothing()
    {
        Rig rig({Device{"A1", constant(sample(100))}});
        TAnglesWindow& w = rig.w();
        w.DeviceProperties()->cbHCC->setChecked(true);
        w.DeviceProperties()->ComHCC->clear();
        w.DeviceProperties()->ComHCC->addItem("/dev/no-such-coil-port");
        w.btnAcc->click();
        QCOMPARE(rig.boxes.texts, QStringList{"Cannot open COM-port!"});
        QVERIFY(!w.IsRunning());
        QVERIFY(rig.files().isEmpty());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestAnglesRuns test;
    QTEST_SET_MAIN_SOURCE_PATH
    return testsupport::execTestPart(&test, argc, argv);
}
#include "tst_anglesruns.moc"
