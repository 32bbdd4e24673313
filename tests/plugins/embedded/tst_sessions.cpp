// Calibration sessions against the simulated device, with the waits shortened.

#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/timings.h"
#include "plugins/embedded/session.h"
#include "plugins/embedded/state.h"
#include "plugins/embedded/texts.h"
#include "tests/support/fulldisk.h"
#include "tests/support/simdevice.h"
#include "tests/support/simfieldclb.h"
#include "tests/support/simpacker.h"
#include "tests/support/testparts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using namespace embedded;
using devicelib::Timings;

Q_DECLARE_METATYPE(SimFieldCalibration::Faults)

namespace {

TButtonStates buttons(std::initializer_list<int> on)
{
    TButtonStates b{};
    for (int i : on)
        b[size_t(i)] = true;
    return b;
}

const TButtonStates Idle = buttons({0, 1, 2, 3, 8});

// How long a wait for what the session or the device does may take on a loaded machine; each
// ends as soon as its condition holds.
constexpr int Patience = 20000;

TVEMStartClbPayload payload(quint16 seconds)
{
    TVEMStartClbPayload p{};
    p.RefAzimuth = 5.0f;
    p.AccumulationTime = seconds;
    p.Coordinates[0] = 50.45f;
    p.Coordinates[1] = 30.52f;
    p.Coordinates[2] = 120.0f;
    p.Coordinates[3] = 2015.084f;
    return p;
}

QString status()
{
    QMutexLocker lock(&StateLock());
    return State().StatusText;
}

TButtonStates currentButtons()
{
    QMutexLocker lock(&StateLock());
    return State().ButtonStates;
}

template<typename T>
T field(const QByteArray& b, int offset)
{
    T v;
    std::memcpy(&v, b.constData() + offset, sizeof v);
    return v;
}

} // namespace

class TestSessions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void accumulationCoefficient_data();
    void accumulationCoefficient();
    void getReadsTheStoredResult_data();
    void getReadsTheStoredResult();
    void clearIsAcknowledged_data();
    void clearIsAcknowledged();
    void rawDataRead_data();
    void rawDataRead();
    void rawDataReadFollowsTheDevice_data();
    void rawDataReadFollowsTheDevice();
    void portThatDoesNotOpen();
    void runToAccept_data();
    void runToAccept();
    void accumulationTimeOverShowsCalculating();
    void stopRunSendsStopOnceAndTakesTheResult_data();
    void stopRunSendsStopOnceAndTakesTheResult();
    void exitDuringAccumulationIsConfirmed();
    void unansweredAcceptIsSaidAndOfferedAgain();
    void everyLongWaitOffersExit_data();
    void everyLongWaitOffersExit();
    void unansweredRequestIsSaidAndOfferedAgain_data();
    void unansweredRequestIsSaidAndOfferedAgain();
    void unconfirmedExitIsSaid_data();
    void unconfirmedExitIsSaid();
    void zoneLogThatCannotBeWrittenIsSaid();
    void zoneLogOnAFullDiskSaysWhyAndLeavesNothing();
    void runFailuresAreNeverSilent_data();
    void runFailuresAreNeverSilent();
    void twoPositionsReadFinishAccept();
    void twoPositionsAcceptNotAcknowledged();
    void zonePositions_data();
    void zonePositions();
    void zoneLogUnderLocale_data();
    void zoneLogUnderLocale();
    void zoneLogHeadingReadsWithinATurn_data();
    void zoneLogHeadingReadsWithinATurn();
    void zoneLogOfTheSameSecondIsKept();
    void zonePositionOutOfTime();
    void zoneStopRunCountsWithoutLogLine();
    void closingMidPositionSendsStopAndWritesLog();
    void concurrentReaderNeverSeesATornRecord();
    void vanishedDeviceEndsTheSession_data();
    void vanishedDeviceEndsTheSession();
    void bytesAfterAReplyAreTheNextMessage_data();
    void bytesAfterAReplyAreTheNextMessage();
    void resultIsNeverTakenForAStartRecord();
    void unansweredResultWaitEndsAndSaysSo_data();
    void unansweredResultWaitEndsAndSaysSo();
    void zoneExitActsAfterAnUnansweredStopRun();
    void headerShapedBurstBeforeAResult_data();
    void headerShapedBurstBeforeAResult();
    void eachNextShowsThePositionTheDeviceDid_data();
    void eachNextShowsThePositionTheDeviceDid();
    void deviceAcknowledgingEveryStop_data();
    void deviceAcknowledgingEveryStop();
    void zoneExitActsInEveryWait_data();
    void zoneExitActsInEveryWait();
    void zoneStopRunOfAnUnansweredNextStopsNothingLater();
    void lostLineSaysWhatItCut_data();
    void lostLineSaysWhatItCut();

private:
    // Accumulations last 10 s unless a test needs the bar full sooner: results come long before.
    TFieldCalibrationThread* start(quint8 kind, quint16 seconds = 10);
    bool waitButtons(const TButtonStates& b, int ms = Patience);
    bool finish(int ms = Patience);
    QStringList logLines();

    std::unique_ptr<SimDevice> m_dev;
    std::unique_ptr<SimFieldCalibration> m_clb;
    std::unique_ptr<TFieldCalibrationThread> m_session;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<TButtonStates> m_trace;
};

void TestSessions::init()
{
    Timings() = devicelib::TTimings{};
    // Shortened, yet well above what a loaded two-core machine needs for a reply or a start
    // record that comes (a second was seen to be too short there).
    Timings().ReplyWaitFastMs = 3000;
    Timings().ReplyWaitSlowMs = 3000;
    Timings().LongReplyWaitMs = 5000;
    Timings().SessionStartPauseMs = 10;
    Timings().RequestPollMs = 10;
    Timings().AlignMarginCalibrationS = 5;
    Timings().Attempts = 3;
    ResetState();
    {
        QMutexLocker lock(&StateLock());
        State().PrmData.Params.ptnv = 0;
        const float al[3] = {1.5f, -2.25f, 3.0f};
        std::memcpy(&State().PrmData.Params.AlAngles, al, sizeof al);
        State().WMMInput = {50.45f, 30.52f, 120.0f, DateToDayCount(QDate(2015, 2, 1))};
        State().WMMResult = {5.0f, 66.0f, 50000.0f, 20000.5f, 19900.25f, 1740.125f, 45000.75f};
    }
    m_trace.clear();
    TraceButtons(&m_trace);
    m_dev = std::make_unique<SimDevice>();
    m_dev->setPaced(false);
    m_clb = std::make_unique<SimFieldCalibration>(*m_dev);
    m_dir = std::make_unique<QTemporaryDir>();
    devicelib::SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
}

void TestSessions::cleanup()
{
    m_session.reset();
    TraceButtons(nullptr);
    m_clb.reset();
    m_dev.reset();
    devicelib::SetClock({});
    QLocale::setDefault(QLocale::c());
    Timings() = devicelib::TTimings{};
}

TFieldCalibrationThread* TestSessions::start(quint8 kind, quint16 seconds)
{
    m_session = std::make_unique<TFieldCalibrationThread>(kind, payload(seconds), 115200, m_dev->portName(),
                                                          m_dir->path() + QStringLiteral("/data/"));
    m_session->start(QThread::LowestPriority); // as the window starts it
    return m_session.get();
}

bool TestSessions::waitButtons(const TButtonStates& b, int ms)
{
    if (QTest::qWaitFor([&] { return currentButtons() == b; }, ms))
        return true;
    qWarning("buttons not reached; status \"%s\"", qPrintable(status()));
    return false;
}

bool TestSessions::finish(int ms)
{
    return m_session->wait(QDeadlineTimer(ms)) && !m_session->Init();
}

QStringList TestSessions::logLines()
{
    QStringList lines;
    if (!devicelib::LoadTextFile(m_session->LogFileName(), &lines))
        return {QStringLiteral("<no log>")};
    return lines;
}

void TestSessions::accumulationCoefficient_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("coefficient");
    QTest::addColumn<int>("maximum");
    QTest::newRow("5 s") << 5 << 80 << 400;
    QTest::newRow("6 s") << 6 << 90 << 540;
    QTest::newRow("10 s") << 10 << 90 << 900;
    QTest::newRow("30 s") << 30 << 90 << 2700;
    QTest::newRow("31 s") << 31 << 95 << 2945;
    QTest::newRow("60 s") << 60 << 95 << 5700;
    QTest::newRow("61 s") << 61 << 98 << 5978;
    QTest::newRow("65535 s") << 65535 << 98 << 6422430;
}

void TestSessions::accumulationCoefficient()
{
    QFETCH(int, seconds);
    QFETCH(int, coefficient);
    QFETCH(int, maximum);
    QCOMPARE(int(GetAccumTimeCoeff(quint16(seconds))), coefficient);
    QCOMPARE(seconds * int(GetAccumTimeCoeff(quint16(seconds))), maximum);
}

void TestSessions::getReadsTheStoredResult_data()
{
    QTest::addColumn<bool>("wrongSum");
    QTest::addColumn<QByteArray>("reply"); // what the device answers to 0x2A; empty: its stored result
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    const QByteArray zero = SimFieldCalibration::resultFrame(QByteArray(52, '\0'));
    QTest::newRow("result") << false << QByteArray() << true << QString();
    QTest::newRow("wrong sum") << true << QByteArray() << false << QStringLiteral("Cannot read from COM-port!");
    // A cleared device's result is all zero, and so is its sum: whole, it is shown.
    QTest::newRow("all-zero result") << false << zero << true << QString();
    // Cut replies would sum to the zero sum of the zeroed buffer.
    QTest::newRow("cut after AA 55") << false << zero.left(2) << false << QStringLiteral("Cannot read from COM-port!");
    QTest::newRow("cut one byte short") << false << zero.chopped(1) << false
                                        << QStringLiteral("Cannot read from COM-port!");
}

void TestSessions::getReadsTheStoredResult()
{
    QFETCH(bool, wrongSum);
    QFETCH(QByteArray, reply);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    SimFieldCalibration::Faults f;
    f.wrongResultSum = wrongSum;
    m_clb->setFaults(f);
    if (!reply.isEmpty()) {
        m_dev->setHandler([reply](const SimPackage& p, QList<QByteArray>* answer) {
            if (p.commandCode() != 0x2A)
                return false;
            answer->append(reply);
            return true;
        });
    }
    start(KindGet);
    QVERIFY(finish());
    QTRY_COMPARE(status(), text);
    QMutexLocker lock(&StateLock());
    QCOMPARE(State().ShowClbResult, shown);
    QCOMPARE(State().UsedPtsMode, false);
    if (shown)
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&State().ClbResult), 52),
                 reply.isEmpty() ? SimFieldCalibration::defaultResult() : reply.mid(6, 52));
    QCOMPARE(State().ButtonStates, Idle);
    lock.unlock();
    QTRY_COMPARE(m_dev->receivedCommands(), (QList<quint8>{0xFE, 0xFE, 0x2A, 0xFE}));
    QCOMPARE(m_trace.first(), TButtonStates{});
}

void TestSessions::clearIsAcknowledged_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("text");
    QTest::newRow("acknowledged") << false << QStringLiteral("Parameters have been cleared succsessfully!");
    QTest::newRow("silent") << true << QStringLiteral("Cannot read from COM-port!");
}

void TestSessions::clearIsAcknowledged()
{
    QFETCH(bool, silent);
    QFETCH(QString, text);
    SimFieldCalibration::Faults f;
    f.silentClear = silent;
    m_clb->setFaults(f);
    start(KindClear);
    QVERIFY(finish());
    QTRY_COMPARE(status(), text);
    QTRY_COMPARE(m_dev->receivedCommands(), (QList<quint8>{0xFE, 0xFE, 0x2F, 0xFE}));
}

void TestSessions::rawDataRead_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("wrongSum");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("shown");
    QTest::newRow("whole, small chunks") << 997 << false << false << -1 << true;
    QTest::newRow("whole, large chunks") << 100000 << false << false << -1 << true;
    QTest::newRow("wrong sum") << 32768 << true << false << -1 << false;
    QTest::newRow("silence") << 32768 << false << true << -1 << false;
    QTest::newRow("stops halfway") << 32768 << false << false << 176004 << false;
}

void TestSessions::rawDataRead()
{
    QFETCH(int, chunk);
    QFETCH(bool, wrongSum);
    QFETCH(bool, silent);
    QFETCH(int, bytes);
    QFETCH(bool, shown);
    SimFieldCalibration::Faults f;
    f.wrongRawSum = wrongSum;
    f.noRawData = silent;
    f.rawBytes = bytes;
    m_clb->setFaults(f);
    m_clb->setRawChunk(chunk);
    start(KindRead);
    QVERIFY(QTest::qWaitFor([] {
        QMutexLocker lock(&StateLock());
        return State().ProgressMax == RawDataSize;
    }, Patience));
    QVERIFY(finish());
    QTRY_COMPARE(status(), shown ? QString() : QStringLiteral("Cannot read from COM-port!"));
    QMutexLocker lock(&StateLock());
    QCOMPARE(State().ShowClbData, shown);
    QCOMPARE(State().ProgressPosition, 0);
    if (shown)
        QVERIFY(State().ClbRawData == m_clb->rawData());
}

// "Read" follows the device: a raw-data frame that keeps arriving is read whole, slowly (a third
// of the line's rate: 11.5 s for the frame at 921600 bit/s, far beyond its 3.8 s on the line and
// the long reply wait of 3 s here), in parts with pauses (also bursts of 8 KB whose pauses leave
// them far below a tenth of the line's rate), or after other output of the device
// that lasts longer than the long reply wait. Bytes that cannot be the frame hold nothing: a
// device that sends noise, a header of the frame's size followed by noise far slower than a tenth
// of the line's rate, or nothing at all ends the read once nothing has brought the frame nearer
// for the long reply wait; other output without end ends it once the whole frame could no
// longer come (at the pace given, here the line's rate, beyond the long reply wait). Exit is
// offered all the time. With KALVERO_FULL_SWEEP set, the device's own timings as well: 30 KB/s in
// quarters with pauses of 9 s (39 s) and in eighths (73 s), 12 s of other output before the frame,
// both (51 s), and the header followed by noise at the top rate and at 115200.
void TestSessions::rawDataReadFollowsTheDevice_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("deviceTimings");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");
    QTest::newRow("a third of the line's rate") << "slow" << 921600 << false << true << 8000 << 60000;
    QTest::newRow("quarters with pauses") << "quarters" << 921600 << false << true << 8000 << 60000;
    QTest::newRow("other output first") << "other first" << 921600 << false << true << 4500 << 60000;
    QTest::newRow("bursts with pauses, then the rest") << "bursts" << 921600 << false << true << 10000 << 60000;
    QTest::newRow("endless noise") << "noise" << 921600 << false << false << 3000 << 40000;
    QTest::newRow("silence") << "silent" << 921600 << false << false << 3000 << 40000;
    QTest::newRow("a header, then slow noise") << "header noise" << 921600 << false << false << 3000 << 20000;
    QTest::newRow("a header, then slow noise, 115200") << "header noise" << 115200 << false << false << 3000 << 30000;
    QTest::newRow("other output without end") << "other" << 921600 << false << false << 6500 << 40000;
    if (qEnvironmentVariableIsSet("KALVERO_FULL_SWEEP")) {
        QTest::newRow("device: 30 KB/s, quarters, 9 s pauses") << "device quarters" << 921600 << true << true << 35000
                                                                << 90000;
        QTest::newRow("device: 30 KB/s, eighths, 9 s pauses") << "device eighths" << 921600 << true << true << 70000
                                                              << 150000;
        QTest::newRow("device: 12 s of other output first") << "other first" << 921600 << true << true << 12000
                                                             << 60000;
        // Both: the frame begins 12 s into the wait and takes 38.7 s, beyond the 48.2 s in which
        // a frame coming at a tenth of the line's rate would be whole; begun, it keeps its pace.
        QTest::newRow("device: 12 s of other output, then quarters with 9 s pauses")
            << "other first, quarters" << 921600 << true << true << 48000 << 90000;
        QTest::newRow("device: a header, then slow noise") << "header noise" << 921600 << true << false << 10000
                                                            << 30000;
        QTest::newRow("device: a header, then slow noise, 115200") << "header noise" << 115200 << true << false
                                                                    << 10000 << 60000;
    }
}

void TestSessions::rawDataReadFollowsTheDevice()
{
    QFETCH(QString, device);
    QFETCH(int, rate);
    QFETCH(bool, deviceTimings);
    QFETCH(bool, shown);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);
    // Far above the pauses of the slow devices, even on a loaded machine.
    Timings().LongReplyWaitMs = deviceTimings ? 10000 : 3000;
    // Other output without end: the frame must be able to come at the line's rate.
    if (device == QStringLiteral("other"))
        Timings().RawFramePace = 1;
    m_dev->setBaudRate(rate);
    m_dev->setPaced(true);
    SimFieldCalibration::Faults f;
    f.noRawData = device == QStringLiteral("noise") || device == QStringLiteral("silent");
    f.babble = device == QStringLiteral("noise") || device == QStringLiteral("header noise");
    if (device == QStringLiteral("header noise"))
        f.rawBytes = 6; // AA 55 01 00 06 5F: the raw frame's header
    if (device.startsWith(QStringLiteral("other first")))
        f.otherOutputMs = deviceTimings ? 12000 : 4500;
    if (device == QStringLiteral("other"))
        f.otherOutputMs = -1;
    m_clb->setFaults(f);
    SimFaults pace;
    if (device == QStringLiteral("slow")) {
        // 4096 bytes take 44 ms on the line; a pause of twice that after each.
        pace.chunkSizes = {4096};
        pace.chunkGapMs = 89;
    } else if (device == QStringLiteral("quarters")) {
        // Each quarter at the line's rate, then a pause just below the long reply wait.
        pace.chunkSizes = {RawFrameSize / 4};
        pace.chunkGapMs = 2700;
    } else if (device == QStringLiteral("bursts")) {
        // 8 KB at the line's rate, then a pause below the long reply wait, four times: far
        // slower than a tenth of the line's rate until then; then the rest at the line's rate.
        for (int i = 0; i < 4; ++i) {
            pace.chunkSizes.append(8192);
            pace.chunkGapsMs.append(2500);
        }
        pace.chunkSizes.append(RawFrameSize - 4 * 8192);
        pace.chunkGapsMs.append(2);
    } else if (device == QStringLiteral("other first, quarters")) {
        // The other output (1200 packages of 42 bytes) at the line's rate, then the frame at
        // 30 KB/s with a pause of 9 s after each of its first three quarters.
        pace.chunkSizes.append(1200 * 42);
        pace.chunkGapsMs.append(2);
        for (int q = 0; q < 4; ++q) {
            for (int i = 0; i < 21; ++i) {
                pace.chunkSizes.append(4096);
                pace.chunkGapsMs.append(89);
            }
            pace.chunkSizes.append(RawFrameSize / 4 - 21 * 4096);
            pace.chunkGapsMs.append(q < 3 ? 9000 : 2);
        }
    } else if (device == QStringLiteral("device eighths")) {
        // 30 KB/s (4096 bytes every 133 ms), and a pause of 9 s after each eighth.
        for (int e = 0; e < 8; ++e) {
            const int part = e < 7 ? RawFrameSize / 8 : RawFrameSize - 7 * (RawFrameSize / 8);
            for (int i = 0; i < part / 4096; ++i) {
                pace.chunkSizes.append(4096);
                pace.chunkGapsMs.append(89);
            }
            pace.chunkSizes.append(part % 4096);
            pace.chunkGapsMs.append(e < 7 ? 9000 : 2);
        }
    } else if (device == QStringLiteral("device quarters")) {
        // 30 KB/s (4096 bytes every 133 ms), and a pause of 9 s after each quarter.
        for (int i = 0; i < 21; ++i) {
            pace.chunkSizes.append(4096);
            pace.chunkGapsMs.append(89);
        }
        pace.chunkSizes.append(RawFrameSize / 4 - 21 * 4096);
        pace.chunkGapsMs.append(9000);
    }
    m_dev->setFaults(pace);
    QElapsedTimer clock;
    clock.start();
    m_session = std::make_unique<TFieldCalibrationThread>(KindRead, payload(10), quint32(rate), m_dev->portName(),
                                                          m_dir->path() + QStringLiteral("/data/"));
    m_session->start(QThread::LowestPriority);
    QVERIFY(finish(atMostMs + 30000));
    const qint64 took = clock.elapsed();
    QCOMPARE(status(), shown ? QString() : QStringLiteral("Cannot read from COM-port!"));
    // Exit was offered while the data were read, and nothing else.
    QCOMPARE(m_trace.mid(0, 2), (QList<TButtonStates>{TButtonStates{}, buttons({7})}));
    QMutexLocker lock(&StateLock());
    QCOMPARE(State().ShowClbData, shown);
    QCOMPARE(State().ProgressPosition, 0);
    if (shown)
        QVERIFY(State().ClbRawData == m_clb->rawData());
    QVERIFY2(took >= atLeastMs && took < atMostMs, qPrintable(QString::number(took)));
    if (device.contains(QStringLiteral("noise")))
        QVERIFY(m_dev->sentBytes() > 6);
}

void TestSessions::portThatDoesNotOpen()
{
    m_session = std::make_unique<TFieldCalibrationThread>(KindGet, payload(1), 115200, QStringLiteral("/dev/no-such-port"),
                                                          m_dir->path());
    m_session->start();
    QVERIFY(finish());
    QTRY_COMPARE(status(), QStringLiteral("Cannot open COM-port!"));
    QCOMPARE(currentButtons(), Idle);
}

void TestSessions::runToAccept_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("2D") << int(Kind2D);
    QTest::newRow("3D") << int(Kind3D);
    QTest::newRow("VG3D") << int(KindVG3D);
}

void TestSessions::runToAccept()
{
    QFETCH(int, kind);
    start(quint8(kind));
    QVERIFY(waitButtons(buttons({6, 7})));
    QTRY_COMPARE(status(), QStringLiteral("Please, accept or deny calibration results!"));
    {
        QMutexLocker lock(&StateLock());
        QVERIFY(State().ShowClbResult);
        QVERIFY(State().UsedPtsMode);
    }
    m_session->RequestAccept();
    QVERIFY(finish());
    // The confirmation stays in the status bar.
    QTRY_COMPARE(status(), QStringLiteral("Calibration results have been accepted!"));
    QCOMPARE(m_clb->accepts(), 1);
    // Exit alone while the device takes the start, aligns and confirms the acceptance.
    QCOMPARE(m_trace, (QList<TButtonStates>{TButtonStates{}, buttons({7}), buttons({5, 7}), buttons({6, 7}),
                                            buttons({7}), Idle}));

    const QList<QByteArray> frames = m_clb->startFrames();
    QCOMPARE(frames.size(), 1);
    const QByteArray f = frames.first();
    QCOMPARE(f.left(6), sim::hex("AA 55 01 00 1C 00"));
    QCOMPARE(field<float>(f, 6), 5.0f);
    QCOMPARE(field<quint16>(f, 10), quint16(10));
    QCOMPARE(field<float>(f, 12), 50.45f);
    QCOMPARE(field<float>(f, 16), 30.52f);
    QCOMPARE(field<float>(f, 20), 120.0f);
    QCOMPARE(field<float>(f, 24), 2015.084f);
    QCOMPARE(field<quint16>(f, 28), sim::sum16(f));
    QTRY_COMPARE(m_dev->receivedCommands(), (QList<quint8>{0xFE, 0xFE, quint8(kind), 0x2E, 0xFE}));
}

void TestSessions::accumulationTimeOverShowsCalculating()
{
    SimFieldCalibration::Faults f;
    f.noResult = true;
    m_clb->setFaults(f);
    start(Kind3D, 1); // the bar is full after 0.8 s
    QVERIFY(waitButtons(buttons({7})));
    QTRY_COMPARE(status(), QStringLiteral("Data are calculating!"));
    m_clb->sendResult();
    QVERIFY(waitButtons(buttons({6, 7})));
    m_session->RequestExit();
    QVERIFY(finish());
    QTRY_COMPARE(status(), QStringLiteral("Calibration results have been denyed!"));
    QCOMPARE(m_trace, (QList<TButtonStates>{TButtonStates{}, buttons({7}), buttons({5, 7}), buttons({7}),
                                            buttons({6, 7}), buttons({7}), Idle}));
    QCOMPARE(m_clb->stopsAcked(), 1);
}

void TestSessions::stopRunSendsStopOnceAndTakesTheResult_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("maximum");
    QTest::newRow("10 s") << 10 << 900;
    QTest::newRow("61 s") << 61 << 5978;
}

void TestSessions::stopRunSendsStopOnceAndTakesTheResult()
{
    QFETCH(int, seconds);
    QFETCH(int, maximum);
    SimFieldCalibration::Faults f;
    f.noResult = true;
    m_clb->setFaults(f);
    start(Kind3D, quint16(seconds));
    QVERIFY(waitButtons(buttons({5, 7})));
    QTRY_COMPARE(status(), QStringLiteral("Data are accumulating!"));
    {
        QMutexLocker lock(&StateLock());
        QCOMPARE(State().ProgressMax, maximum);
    }
    m_session->RequestStop();
    QVERIFY(waitButtons(buttons({6, 7})));
    QCOMPARE(m_dev->receivedCommands().count(0x20), 1);
    QTRY_COMPARE(status(), QStringLiteral("Please, accept or deny calibration results!"));
    m_session->RequestAccept();
    QVERIFY(finish());
    QTRY_COMPARE(status(), QStringLiteral("Calibration results have been accepted!"));
}

void TestSessions::exitDuringAccumulationIsConfirmed()
{
    SimFieldCalibration::Faults f;
    f.noResult = true;
    m_clb->setFaults(f);
    start(KindVG3D, 10);
    QVERIFY(waitButtons(buttons({5, 7})));
    m_session->RequestExit();
    QVERIFY(finish());
    QTRY_COMPARE(status(), QStringLiteral("Calibration results have been denyed!"));
    QCOMPARE(m_clb->stopsAcked(), 1);
    QCOMPARE(currentButtons(), Idle);
}

void TestSessions::unansweredAcceptIsSaidAndOfferedAgain()
{
    SimFieldCalibration::Faults f;
    f.silentAccept = true;
    m_clb->setFaults(f);
    start(Kind3D);
    QVERIFY(waitButtons(buttons({6, 7})));
    SetButtons({}); // as the window does on a request
    m_session->RequestAccept();
    QVERIFY(waitButtons(buttons({6, 7})));
    QTRY_COMPARE(status(), QStringLiteral("Cannot read from COM-port!"));
    QCOMPARE(m_dev->receivedCommands().count(0x2E), 3);
    QVERIFY(m_session->isRunning());
    m_session->RequestExit();
    QVERIFY(finish());
    QTRY_COMPARE(status(), QStringLiteral("Calibration results have been denyed!"));
}

// Every wait for the device shows what it waits for and offers Exit alone, and Exit ends it at
// once, also where the port's reply wait and the attempts would last a minute: the session ends
// as Exit ends it there (a stop confirmed where a calibration runs).
void TestSessions::everyLongWaitOffersExit_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<SimFieldCalibration::Faults>("faults");
    QTest::addColumn<QString>("request"); // what the user asked for before the wait
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("after");
    SimFieldCalibration::Faults f;
    QTest::newRow("Get") << int(KindGet) << f << "silent" << "Get. Please wait!" << "";
    f.silentClear = true;
    QTest::newRow("Clear") << int(KindClear) << f << "" << "Clear. Please wait!" << "";
    f = {};
    f.noRawData = true;
    QTest::newRow("Read") << int(KindRead) << f << "" << "Data are reading" << "";
    f = {};
    f.silentStarts = -1;
    QTest::newRow("start") << int(Kind3D) << f << "" << "Start. Please wait!" << "";
    QTest::newRow("start of Zone 3D") << int(KindZone3D) << f << "" << "Start. Please wait!" << "";
    f = {};
    f.noStartRecord = true;
    QTest::newRow("alignment") << int(Kind3D) << f << "" << "Initial alignment"
                               << "Calibration results have been denyed!";
    QTest::newRow("2D - 2T alignment") << int(Kind2D2T) << f << "next" << "Initial alignment"
                                       << "Initial alignment";
    f = {};
    f.silentNexts = -1;
    QTest::newRow("2D - 2T next position") << int(Kind2D2T) << f << "next" << "Initial alignment" << "";
    f = {};
    f.silentFinishes = -1;
    QTest::newRow("2D - 2T finish") << int(Kind2D2T) << f << "finish" << "Data are calculating!" << "";
    f = {};
    f.silentAccept = true;
    QTest::newRow("accept") << int(Kind3D) << f << "accept" << "Accept. Please wait!"
                            << "Calibration results have been denyed!";
}

void TestSessions::everyLongWaitOffersExit()
{
    QFETCH(int, kind);
    QFETCH(SimFieldCalibration::Faults, faults);
    QFETCH(QString, request);
    QFETCH(QString, waiting);
    QFETCH(QString, after);
    // Far beyond what the test allows Exit to take: only a wait that watches Exit ends in time.
    Timings().ReplyWaitFastMs = 60000;
    Timings().ReplyWaitSlowMs = 60000;
    Timings().AlignMarginCalibrationS = 60;
    m_clb->setFaults(faults);
    if (request == QStringLiteral("silent"))
        m_dev->setSilent(true);
    start(quint8(kind));
    if (request == QStringLiteral("next") || request == QStringLiteral("finish")) {
        QVERIFY(waitButtons(buttons({2, 4, 10, 7})));
        SetButtons({});
        if (request == QStringLiteral("next"))
            m_session->RequestNext(0.0f, 0);
        else
            m_session->RequestFinish();
    } else if (request == QStringLiteral("accept")) {
        QVERIFY(waitButtons(buttons({6, 7})));
        SetButtons({});
        m_session->RequestAccept();
    }
    QVERIFY(waitButtons(buttons({7})));
    QTRY_COMPARE(status(), waiting);
    QTest::qWait(300); // well inside the wait
    QVERIFY(m_session->isRunning());
    SetButtons({});
    QElapsedTimer clock;
    clock.start();
    m_session->RequestExit();
    QVERIFY2(finish(Patience), qPrintable(status()));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status(), after);
    QCOMPARE(currentButtons(), Idle);
    m_dev->setSilent(false);
    QTRY_COMPARE(m_dev->receivedCommands().last(), quint8(0xFE));
}

// A request the device does not answer within its attempts is said with a text of the system's
// own, and the user gets the controls of the wait back: 2D - 2T and Zone 3D go on waiting for
// the user, and the next request is answered as usual.
void TestSessions::unansweredRequestIsSaidAndOfferedAgain_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<SimFieldCalibration::Faults>("faults");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("positionsFirst"); // Zone 3D: positions done before the request
    QTest::addColumn<QString>("said");
    QTest::addColumn<QList<int>>("offered");
    SimFieldCalibration::Faults f;
    f.silentNexts = -1;
    QTest::newRow("2D - 2T next, never acknowledged")
        << int(Kind2D2T) << f << "next" << 0 << "Cannot read from COM-port!" << QList<int>{2, 4, 10, 7};
    QTest::newRow("Zone 3D next, never acknowledged")
        << int(KindZone3D) << f << "next" << 0 << "Cannot read from COM-port!" << QList<int>{4, 7, 9};
    f = {};
    f.wrongNextEcho = true;
    QTest::newRow("2D - 2T next, wrong echo") << int(Kind2D2T) << f << "next" << 0
                                              << "The parameters are transferred with a mistake!!!"
                                              << QList<int>{2, 4, 10, 7};
    QTest::newRow("Zone 3D next, wrong echo") << int(KindZone3D) << f << "next" << 0
                                              << "The parameters are transferred with a mistake!!!"
                                              << QList<int>{4, 7, 9};
    f = {};
    f.silentFinishes = -1;
    QTest::newRow("2D - 2T finish, no result")
        << int(Kind2D2T) << f << "finish" << 0 << "Cannot read from COM-port!" << QList<int>{2, 4, 10, 7};
    QTest::newRow("Zone 3D finish, no result")
        << int(KindZone3D) << f << "finish" << 4 << "Cannot read from COM-port!" << QList<int>{4, 7, 9, 10};
}

void TestSessions::unansweredRequestIsSaidAndOfferedAgain()
{
    QFETCH(int, kind);
    QFETCH(SimFieldCalibration::Faults, faults);
    QFETCH(QString, request);
    QFETCH(int, positionsFirst);
    QFETCH(QString, said);
    QFETCH(QList<int>, offered);
    Timings().Attempts = 2;
    TButtonStates waitingForUser{};
    for (int b : offered)
        waitingForUser[size_t(b)] = true;
    m_clb->setPositionDelayMs(20);
    start(quint8(kind));
    const TButtonStates first = kind == KindZone3D ? buttons({4, 7, 9}) : buttons({2, 4, 10, 7});
    for (int i = 1; i <= positionsFirst; ++i) {
        QVERIFY(QTest::qWaitFor([] { return currentButtons()[4]; }, Patience));
        SetButtons({});
        m_session->RequestNext(0.0f, 0);
        QVERIFY(QTest::qWaitFor([&] { return m_clb->positionsDone() == i; }, Patience));
    }
    QVERIFY(waitButtons(positionsFirst >= 4 ? buttons({4, 7, 9, 10}) : first));
    m_clb->setFaults(faults);
    SetButtons({});
    if (request == QStringLiteral("next"))
        m_session->RequestNext(0.0f, 0);
    else
        m_session->RequestFinish();
    QVERIFY(waitButtons(waitingForUser));
    QTRY_COMPARE(status(), said);
    QVERIFY(m_session->isRunning());
    QTest::qWait(200); // the text stays while the user decides
    QCOMPARE(status(), said);
    // The device answers again: the next request goes through.
    m_clb->setFaults({});
    SetButtons({});
    if (request == QStringLiteral("next")) {
        m_session->RequestNext(0.0f, 0);
        QVERIFY(QTest::qWaitFor([&] { return m_clb->positionsDone() == positionsFirst + 1; }, Patience));
        QVERIFY(waitButtons(first));
        QTRY_COMPARE(status(), QStringLiteral("Select next relative position!"));
        SetButtons({});
        m_session->RequestExit();
    } else {
        m_session->RequestFinish();
        QVERIFY(waitButtons(buttons({6, 7})));
        SetButtons({});
        m_session->RequestAccept();
    }
    QVERIFY(finish());
    if (request == QStringLiteral("finish"))
        QCOMPARE(m_clb->accepts(), 1);
}

// Exit's stop that the device does not confirm is said, not taken for a denial; a second Exit
// gives the confirmation up at once.
void TestSessions::unconfirmedExitIsSaid_data()
{
    QTest::addColumn<bool>("secondExit");
    QTest::newRow("waited out") << false;
    QTest::newRow("given up by a second Exit") << true;
}

void TestSessions::unconfirmedExitIsSaid()
{
    QFETCH(bool, secondExit);
    Timings().Attempts = 2;
    if (secondExit) {
        Timings().ReplyWaitFastMs = 60000;
        Timings().ReplyWaitSlowMs = 60000;
    }
    SimFieldCalibration::Faults f;
    f.noResult = true;
    m_clb->setFaults(f);
    start(Kind3D, 10);
    QVERIFY(waitButtons(buttons({5, 7})));
    f.silentStop = true;
    m_clb->setFaults(f);
    SetButtons({});
    m_session->RequestExit();
    QVERIFY(waitButtons(buttons({7})));
    QTRY_COMPARE(status(), QStringLiteral("Exit. Please wait!"));
    if (secondExit) {
        QTest::qWait(300);
        SetButtons({});
        m_session->RequestExit();
    }
    QVERIFY(finish());
    QCOMPARE(status(), QStringLiteral("Cannot read from COM-port!"));
    QCOMPARE(currentButtons(), Idle);
    QCOMPARE(m_clb->stopsAcked(), 0);
}

void TestSessions::zoneLogThatCannotBeWrittenIsSaid()
{
    // The data folder's place is taken by a file.
    QFile blocker(m_dir->path() + QStringLiteral("/data"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    start(KindZone3D);
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    m_session->RequestExit();
    QVERIFY(finish());
    QVERIFY(m_session->LogFileName().isEmpty());
    QVERIFY2(status().startsWith(QStringLiteral("Cannot write ")), qPrintable(status()));
    QVERIFY(status().contains(QStringLiteral("EmbZoneClb-2026-03-04-05-06-07.csv (")));
    QVERIFY2(status().contains(QStringLiteral("does not exist")), qPrintable(status()));
}

// The log does not fit (a file-size limit below it): no file is left, and the status says which
// file and why.
void TestSessions::zoneLogOnAFullDiskSaysWhyAndLeavesNothing()
{
    const QString data = m_dir->path() + QStringLiteral("/data/");
    QVERIFY(QDir().mkpath(data));
    start(KindZone3D);
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    {
        const FileSizeLimit limit(40);
        m_session->RequestExit();
        QVERIFY(finish());
    }
    QVERIFY(m_session->LogFileName().isEmpty());
    QCOMPARE(status(), QStringLiteral("Cannot write ") + data
                           + QStringLiteral("EmbZoneClb-2026-03-04-05-06-07.csv (File too large)!"));
    QVERIFY(QDir(data).entryList(QDir::Files).isEmpty());
}

void TestSessions::runFailuresAreNeverSilent_data()
{
    QTest::addColumn<SimFieldCalibration::Faults>("faults");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("starts");
    SimFieldCalibration::Faults f;
    f.noStartRecord = true;
    QTest::newRow("no start record") << f << QStringLiteral("Cannot read from COM-port!") << 1;
    f = {};
    f.wrongResultSum = true;
    QTest::newRow("result with a wrong sum") << f << QStringLiteral("Cannot read from COM-port!") << 1;
    f = {};
    f.wrongStartEcho = true;
    QTest::newRow("wrong echo") << f << QStringLiteral("The parameters are transferred with a mistake!!!") << 1;
    f = {};
    f.silentStarts = -1;
    QTest::newRow("start never acknowledged") << f << QStringLiteral("Cannot read from COM-port!") << 3;
    f = {};
    f.silentStarts = 2;
    QTest::newRow("acknowledged at the third try") << f << QStringLiteral("Please, accept or deny calibration results!") << 3;
}

void TestSessions::runFailuresAreNeverSilent()
{
    QFETCH(SimFieldCalibration::Faults, faults);
    QFETCH(QString, text);
    QFETCH(int, starts);
    m_clb->setFaults(faults);
    // One second's accumulation: a result with a wrong sum is passed over, and the wait for a
    // right one lasts the accumulation and the long reply wait.
    start(Kind2D, 1);
    if (text == QStringLiteral("Please, accept or deny calibration results!")) {
        QVERIFY(waitButtons(buttons({6, 7})));
        QTRY_COMPARE(status(), text);
        m_session->RequestAccept();
    }
    QVERIFY(finish());
    if (text != QStringLiteral("Please, accept or deny calibration results!"))
        QTRY_COMPARE(status(), text);
    QCOMPARE(int(m_clb->startFrames().size()), starts);
    QTRY_COMPARE(m_dev->receivedCommands().last(), quint8(0xFE));
    QCOMPARE(currentButtons(), Idle);
}

void TestSessions::twoPositionsReadFinishAccept()
{
    start(Kind2D2T);
    const TButtonStates waiting = buttons({2, 4, 10, 7});
    QVERIFY(waitButtons(waiting));
    QTRY_COMPARE(status(), QStringLiteral("Select next relative position!"));

    // Read inside the run: all disabled meanwhile, raw data announced, back to waiting.
    m_session->RequestRead();
    QVERIFY(QTest::qWaitFor([] {
        QMutexLocker lock(&StateLock());
        return State().ShowClbData;
    }, Patience));
    QVERIFY(waitButtons(waiting));

    for (int position = 1; position <= 2; ++position) {
        m_session->RequestNext(12.5f, 1); // bias and unit are not sent in this type
        QVERIFY(QTest::qWaitFor([&] { return m_clb->nextFrames().size() == position; }, Patience));
        QVERIFY(QTest::qWaitFor([] {
            QMutexLocker lock(&StateLock());
            return State().ShowPositionResult;
        }, Patience));
        {
            QMutexLocker lock(&StateLock());
            QCOMPARE(int(State().PositionResult.CurrPos), position);
            State().ShowPositionResult = false;
        }
        QVERIFY(waitButtons(waiting));
    }
    const QByteArray next = m_clb->nextFrames().first();
    QCOMPARE(next, sim::hex("AA 55 01 00 0C 00 00000000 0000 0D 00"));

    m_session->RequestFinish();
    QVERIFY(waitButtons(buttons({6, 7})));
    QTRY_COMPARE(status(), QStringLiteral("Please, accept or deny calibration results!"));
    m_session->RequestAccept();
    QVERIFY(finish());
    QTRY_COMPARE(status(), QStringLiteral("Calibration results have been accepted!"));
    QCOMPARE(m_clb->accepts(), 1);
    QVERIFY(m_trace.contains(TButtonStates{}));
    QVERIFY(m_trace.contains(buttons({5, 7})));
}

void TestSessions::twoPositionsAcceptNotAcknowledged()
{
    SimFieldCalibration::Faults f;
    f.silentAccept = true;
    m_clb->setFaults(f);
    start(Kind2D2T);
    QVERIFY(waitButtons(buttons({2, 4, 10, 7})));
    m_session->RequestFinish();
    QVERIFY(waitButtons(buttons({6, 7})));
    m_session->RequestAccept();
    QVERIFY(finish());
    QTRY_COMPARE(status(), QStringLiteral("Cannot read from COM-port!"));
    QTRY_COMPARE(m_dev->receivedCommands().count(0x2E), 3);
}

void TestSessions::zonePositions_data()
{
    QTest::addColumn<int>("positions");
    QTest::addColumn<QList<int>>("afterLast");
    QTest::addColumn<QString>("text");
    QTest::newRow("4") << 4 << QList<int>{4, 7, 9, 10} << QStringLiteral("Select next relative position!");
    QTest::newRow("9") << 9 << QList<int>{7, 9, 10} << QStringLiteral("Please, finish calibration!");
    QTest::newRow("10") << 10 << QList<int>{7, 9} << QStringLiteral("Please, finish calibration!");
}

void TestSessions::zonePositions()
{
    QFETCH(int, positions);
    QFETCH(QList<int>, afterLast);
    QFETCH(QString, text);
    m_clb->setPositionDelayMs(20);
    start(KindZone3D);
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    QTRY_COMPARE(status(), QStringLiteral("Select next relative position!"));
    for (int i = 1; i <= positions; ++i) {
        if (i == 10) {
            // Next is no longer offered after 9 positions; a request still reaches the session.
            QVERIFY(waitButtons(buttons({7, 9, 10})));
        } else {
            QVERIFY2(QTest::qWaitFor([] { return currentButtons()[4]; }, Patience),
                     qPrintable(QStringLiteral("%1: %2, %3 done, running %4").arg(i).arg(status()).arg(m_clb->positionsDone()).arg(m_session->isRunning())));
        }
        QCOMPARE(currentButtons()[10], i > 4);
        m_session->RequestNext(float(i) * 10.0f, quint16(i % 2));
        QVERIFY2(QTest::qWaitFor([&] { return m_clb->positionsDone() == i; }, Patience),
                 qPrintable(QStringLiteral("%1 done, %2 frames, %3").arg(m_clb->positionsDone()).arg(m_clb->nextFrames().size()).arg(status())));
        QVERIFY(QTest::qWaitFor([&] { return !currentButtons()[5]; }, Patience));
    }
    TButtonStates expected{};
    for (int b : afterLast)
        expected[size_t(b)] = true;
    QVERIFY(waitButtons(expected));
    if (positions != 10)
        QTRY_COMPARE(status(), text);
    const QByteArray next = m_clb->nextFrames().at(2);
    QCOMPARE(field<float>(next, 6), 30.0f);
    QCOMPARE(field<quint16>(next, 10), quint16(1));

    if (expected[10]) {
        m_session->RequestFinish();
        QVERIFY(waitButtons(buttons({6, 7})));
        // The result waits for the user's answer before it reaches the device.
        QCOMPARE(m_clb->accepts(), 0);
        m_session->RequestAccept();
        QVERIFY(finish());
        QTRY_COMPARE(status(), QStringLiteral("Calibration results have been accepted!"));
        QCOMPARE(m_clb->accepts(), 1);
    } else {
        m_session->RequestExit();
        QVERIFY(finish());
        QTRY_COMPARE(status(), QString());
    }
    const QStringList log = logLines();
    const int resultLines = expected[10] ? 9 : 0;
    QCOMPARE(log.size(), 14 + positions + resultLines);
    QVERIFY(QFileInfo(m_session->LogFileName()).fileName() == QStringLiteral("EmbZoneClb-2026-03-04-05-06-07.csv"));
}

void TestSessions::zoneLogUnderLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("expected");
    const QString date = QStringLiteral("%1");
    QTest::newRow("C") << QStringLiteral("C")
                       << QStringList{
                              QStringLiteral("Coordinates"),
                              QStringLiteral("50.45;30.52;120.00;") + date,
                              QString(),
                              QStringLiteral("WMM"),
                              QStringLiteral("20000.50;-45000.75"),
                              QString(),
                              QStringLiteral("Magnetic declination"),
                              QStringLiteral("5.00"),
                              QString(),
                              QStringLiteral("AlAngles"),
                              QStringLiteral("1.50;-2.25;3.00"),
                              QString(),
                              QStringLiteral("Outputs"),
                              QStringLiteral("Heading;Pitch;Roll;MagX;MagY;MagZ;Success"),
                              QStringLiteral("50.500;-1.250;2.500;0.1250000;-0.5000000;0.7500000;1"),
                              QString(),
                              QString(QChar(0x2116)) + QStringLiteral("4"),
                              QStringLiteral("Tm_c"),
                              QStringLiteral("1.0100000;0.0200000;-0.0300000"),
                              QStringLiteral("0.0400000;0.9800000;0.0500000"),
                              QStringLiteral("-0.0600000;0.0700000;1.0200000"),
                              QString(),
                              QStringLiteral("Hm0"),
                              QStringLiteral("12.500;-7.250;3.125")};
    const QStringList comma{
        QStringLiteral("Coordinates"),
        QStringLiteral("50,45;30,52;120,00;") + date,
        QString(),
        QStringLiteral("WMM"),
        QStringLiteral("20000,50;-45000,75"),
        QString(),
        QStringLiteral("Magnetic declination"),
        QStringLiteral("5,00"),
        QString(),
        QStringLiteral("AlAngles"),
        QStringLiteral("1,50;-2,25;3,00"),
        QString(),
        QStringLiteral("Outputs"),
        QStringLiteral("Heading;Pitch;Roll;MagX;MagY;MagZ;Success"),
        QStringLiteral("50,500;-1,250;2,500;0,1250000;-0,5000000;0,7500000;1"),
        QString(),
        QString(QChar(0x2116)) + QStringLiteral("4"),
        QStringLiteral("Tm_c"),
        QStringLiteral("1,0100000;0,0200000;-0,0300000"),
        QStringLiteral("0,0400000;0,9800000;0,0500000"),
        QStringLiteral("-0,0600000;0,0700000;1,0200000"),
        QString(),
        QStringLiteral("Hm0"),
        QStringLiteral("12,500;-7,250;3,125")};
    QTest::newRow("comma") << QStringLiteral("de_DE") << comma;
    // These locales' own minus sign is U+2212: the log keeps the ASCII one.
    QTest::newRow("Swedish") << QStringLiteral("sv_SE") << comma;
    QTest::newRow("Finnish") << QStringLiteral("fi_FI") << comma;
    QTest::newRow("Norwegian") << QStringLiteral("nb_NO") << comma;
}

void TestSessions::zoneLogHeadingReadsWithinATurn_data()
{
    QTest::addColumn<float>("heading");
    QTest::addColumn<float>("mdec");
    QTest::addColumn<QString>("text");   // the line's heading field, with a point
    // The heading plus the declination, rounded to thousandths, then within 0.000..359.999.
    QTest::newRow("357 + 3") << 357.0f << 3.0f << "0.000";
    QTest::newRow("355 + 10") << 355.0f << 10.0f << "5.000";
    QTest::newRow("2 - 5") << 2.0f << -5.0f << "357.000";
    QTest::newRow("359.9996") << 359.9996f << 0.0f << "0.000";
    QTest::newRow("-0.0004") << -0.0004f << 0.0f << "0.000";
    QTest::newRow("-0.0006") << -0.0006f << 0.0f << "359.999";
    QTest::newRow("50.5") << 50.5f << 0.0f << "50.500";
}

// The zone log's heading (the device's heading plus the declination) reads within the turn, with
// the locale's decimal separator; the pitch beside it keeps its sign.
void TestSessions::zoneLogHeadingReadsWithinATurn()
{
    QFETCH(float, heading);
    QFETCH(float, mdec);
    QFETCH(QString, text);
    TPositionResult r{};
    r.Angles[0] = heading;
    r.Angles[1] = -0.0006f;
    r.Angles[2] = 2.5f;
    r.Success = 1;
    for (const char* name : {"C", "de_DE"}) {
        QLocale::setDefault(QLocale(QLatin1String(name)));
        const QChar point = QLocale().decimalPoint().at(0);
        QString want = text + ";-0.001;2.500;0.0000000;0.0000000;0.0000000;1";
        if (point != QLatin1Char('.'))
            want.replace(QLatin1Char('.'), point);
        QCOMPARE(embedded::ZoneLogPosition(r, mdec), want);
    }
    QLocale::setDefault(QLocale::c());
}

void TestSessions::zoneLogUnderLocale()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, expected);
    QLocale::setDefault(QLocale(locale));
    expected[1] = expected[1].arg(QLocale().toString(QDate(2015, 2, 1), QLocale::ShortFormat));
    m_clb->setPositionDelayMs(20);
    start(KindZone3D);
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    m_session->RequestNext(0.0f, 0);
    QVERIFY(QTest::qWaitFor([&] { return m_clb->positionsDone() == 1; }, Patience));
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    m_session->RequestFinish(); // the device answers a finish whatever the count
    QVERIFY(waitButtons(buttons({6, 7})));
    m_session->RequestExit();
    QVERIFY(finish());
    QTRY_COMPARE(status(), QStringLiteral("Calibration results have been denyed!"));
    QCOMPARE(logLines(), expected);
    // Lines end with CR LF.
    QFile file(m_session->LogFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("Coordinates\r\n"));
}

void TestSessions::zoneLogOfTheSameSecondIsKept()
{
    QStringList names;
    for (int run = 0; run < 3; ++run) {
        start(KindZone3D);
        QVERIFY(waitButtons(buttons({4, 7, 9})));
        m_session->RequestExit();
        QVERIFY(finish());
        names << QFileInfo(m_session->LogFileName()).fileName();
    }
    QCOMPARE(names, (QStringList{QStringLiteral("EmbZoneClb-2026-03-04-05-06-07.csv"),
                                 QStringLiteral("EmbZoneClb-2026-03-04-05-06-07-2.csv"),
                                 QStringLiteral("EmbZoneClb-2026-03-04-05-06-07-3.csv")}));
}

void TestSessions::zonePositionOutOfTime()
{
    SimFieldCalibration::Faults f;
    f.noPosition = true;
    m_clb->setFaults(f);
    start(KindZone3D, 1); // gives up after (1 + 2) x 80 centiseconds
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    QElapsedTimer clock;
    clock.start();
    m_session->RequestNext(0.0f, 0);
    QVERIFY(finish());
    QVERIFY2(clock.elapsed() >= 2300, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(status(), QStringLiteral("Cannot read from COM-port!"));
    QCOMPARE(logLines().size(), 14);
}

void TestSessions::zoneStopRunCountsWithoutLogLine()
{
    SimFieldCalibration::Faults f;
    f.noPosition = true;
    m_clb->setFaults(f);
    start(KindZone3D, 10);
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(waitButtons(i <= 4 ? buttons({4, 7, 9}) : buttons({4, 7, 9, 10})));
        m_session->RequestNext(0.0f, 0);
        QVERIFY(waitButtons(buttons({5, 7})));
        m_session->RequestStop();
        QVERIFY(QTest::qWaitFor([&] { return m_clb->positionsDone() == i; }, Patience));
    }
    // Stopped positions count: Finish is offered after four of them.
    QVERIFY(waitButtons(buttons({4, 7, 9, 10})));
    m_session->RequestExit();
    QVERIFY(finish());
    QCOMPARE(logLines().size(), 14);
    QTRY_COMPARE(m_dev->receivedCommands().count(0x20), 4);
}

void TestSessions::closingMidPositionSendsStopAndWritesLog()
{
    SimFieldCalibration::Faults f;
    f.noPosition = true;
    m_clb->setFaults(f);
    m_clb->setPositionDelayMs(20);
    start(KindZone3D, 30);
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    m_session->RequestNext(0.0f, 0);
    QVERIFY(waitButtons(buttons({5, 7})));
    m_dev->clearReceived();
    m_session->requestInterruption();
    QVERIFY(finish());
    QVERIFY(m_dev->waitForCommands(1));
    QCOMPARE(m_dev->receivedCommands().last(), quint8(0xFE));
    QCOMPARE(logLines().size(), 14);
    QCOMPARE(currentButtons(), Idle);
}

void TestSessions::concurrentReaderNeverSeesATornRecord()
{
    m_clb->setPositionDelayMs(1);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> seen{0};
    const QByteArray fixture = SimFieldCalibration::defaultPosition();
    std::thread reader;
    const auto joinReader = qScopeGuard([&] {
        stop = true;
        if (reader.joinable())
            reader.join();
    });
    reader = std::thread([&] {
        while (!stop) {
            TPositionResult copy;
            {
                QMutexLocker lock(&StateLock());
                copy = State().PositionResult;
            }
            QByteArray bytes(reinterpret_cast<const char*>(&copy), sizeof copy);
            std::this_thread::sleep_for(std::chrono::microseconds(20)); // leave the lock to the writer now and then
            if (bytes == QByteArray(30, '\0'))
                continue;
            ++seen;
            bytes[1] = fixture[1];
            if (bytes != fixture)
                ++torn;
        }
    });
    start(KindZone3D);
    for (int i = 1; i <= 10; ++i) {
        QVERIFY2(QTest::qWaitFor([] { return currentButtons()[9] && !currentButtons()[5]; }, Patience),
                 qPrintable(QStringLiteral("%1: %2").arg(i).arg(status())));
        m_session->RequestNext(0.0f, 0);
        QVERIFY(QTest::qWaitFor([&] { return m_clb->positionsDone() == i; }, Patience));
    }
    QVERIFY(waitButtons(buttons({7, 9})));
    m_session->RequestExit();
    QVERIFY(finish());
    stop = true;
    reader.join();
    QVERIFY(seen > 0);
    QCOMPARE(torn.load(), 0);
}

void TestSessions::vanishedDeviceEndsTheSession_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("moment");
    // Each waits far longer than the test allows for the session to end, were it not for the
    // lost line: the accumulation without end, the start record for 60 s, a Zone 3D position
    // for (60 + 2) s.
    QTest::newRow("3D accumulating") << int(Kind3D) << 60 << QStringLiteral("accumulating");
    QTest::newRow("3D calculating") << int(Kind3D) << 1 << QStringLiteral("calculating");
    QTest::newRow("2D - 2T awaiting the start record") << int(Kind2D2T) << 60 << QStringLiteral("aligning");
    QTest::newRow("2D - 2T position") << int(Kind2D2T) << 60 << QStringLiteral("accumulating");
    QTest::newRow("Zone 3D position") << int(KindZone3D) << 60 << QStringLiteral("accumulating");
    // Waiting for the user ("Select next relative position!"), which has no end of its own.
    QTest::newRow("Zone 3D waiting for the user") << int(KindZone3D) << 60 << QStringLiteral("waiting");
    QTest::newRow("2D - 2T waiting for the user") << int(Kind2D2T) << 60 << QStringLiteral("waiting");
    // A result offered, Accept or Exit awaited: no end of its own either.
    QTest::newRow("3D waiting for Accept or Exit") << int(Kind3D) << 10 << QStringLiteral("offered");
    QTest::newRow("2D - 2T waiting for Accept or Exit") << int(Kind2D2T) << 10 << QStringLiteral("offered");
    QTest::newRow("Zone 3D waiting for Accept or Exit") << int(KindZone3D) << 10 << QStringLiteral("offered");
}

void TestSessions::vanishedDeviceEndsTheSession()
{
    QFETCH(int, kind);
    QFETCH(int, seconds);
    QFETCH(QString, moment);
    Timings().AlignMarginCalibrationS = 60;
    const bool offered = moment == QStringLiteral("offered");
    SimFieldCalibration::Faults f;
    f.noResult = !offered;
    f.noPosition = true;
    f.noStartRecord = moment == QStringLiteral("aligning");
    m_clb->setFaults(f);
    start(quint8(kind), quint16(seconds));
    if (kind == Kind2D2T || kind == KindZone3D) {
        QVERIFY(waitButtons(kind == Kind2D2T ? buttons({2, 4, 10, 7}) : buttons({4, 7, 9})));
        if (offered) {
            SetButtons({});
            m_session->RequestFinish(); // the device answers a finish whatever the count
        } else if (moment != QStringLiteral("waiting")) {
            SetButtons({});
            m_session->RequestNext(0.0f, 0);
        }
    }
    if (offered)
        QVERIFY(waitButtons(buttons({6, 7})));
    if (moment == QStringLiteral("accumulating"))
        QVERIFY(waitButtons(buttons({5, 7})));
    else if (moment == QStringLiteral("calculating"))
        QVERIFY(waitButtons(buttons({7})));
    else if (moment == QStringLiteral("aligning"))
        QVERIFY(QTest::qWaitFor([&] { return m_clb->nextFrames().size() == 1; }, Patience));
    if (moment == QStringLiteral("waiting"))
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Select next relative position!"), Patience);
    m_dev->vanish();
    // No request comes: the session finds out by itself.
    QVERIFY2(finish(10000), qPrintable(status()));
    QCOMPARE(status(), QStringLiteral("Connection to the device was lost! The calibration was cut."));
    QCOMPARE(currentButtons(), Idle);
    {
        QMutexLocker lock(&StateLock());
        QCOMPARE(State().ShowClbResult, offered);
        QVERIFY(!State().ShowPositionResult);
        QCOMPARE(State().ProgressPosition, 0);
    }
    if (kind == KindZone3D)
        QCOMPARE(logLines().size(), offered ? 14 + 9 : 14);
    QCOMPARE(m_clb->accepts(), 0);
}

void TestSessions::bytesAfterAReplyAreTheNextMessage_data()
{
    using Follow = SimFieldCalibration::Faults::Follow;
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("follow");
    QTest::addColumn<int>("junk"); // bytes (0xEE) right after each acknowledgement
    const std::pair<int, const char*> kinds[] = {{Kind3D, "3D"}, {Kind2D2T, "2D - 2T"}, {KindZone3D, "Zone 3D"}};
    for (const auto& [kind, name] : kinds) {
        // The frame after the acknowledgement: the start record (3D, and 2D - 2T at a position),
        // the position result (Zone 3D).
        QTest::addRow("%s, next frame in the acknowledgement's write", name) << kind << int(Follow::SameWrite) << 0;
        QTest::addRow("%s, next frame right after the acknowledgement", name) << kind << int(Follow::RightAfter) << 0;
        QTest::addRow("%s, junk and the next frame in one write", name) << kind << int(Follow::SameWrite) << 3;
        QTest::addRow("%s, junk after the acknowledgement", name) << kind << int(Follow::AfterRead) << 2;
    }
}

void TestSessions::bytesAfterAReplyAreTheNextMessage()
{
    QFETCH(int, kind);
    QFETCH(int, follow);
    QFETCH(int, junk);
    // What comes after an acknowledgement, in its read or right after it, is the next message:
    // the frame that follows is read whole, junk before it passed over.
    SimFieldCalibration::Faults f;
    f.follow = SimFieldCalibration::Faults::Follow(follow);
    f.ackSurplus = junk;
    m_clb->setFaults(f);
    m_clb->setStartRecordDelayMs(0); // an alignment time of 0
    m_clb->setPositionDelayMs(20);
    start(quint8(kind));
    if (kind != Kind3D) {
        QVERIFY(waitButtons(kind == Kind2D2T ? buttons({2, 4, 10, 7}) : buttons({4, 7, 9})));
        SetButtons({});
        m_session->RequestNext(25.0f, 1);
        QVERIFY2(QTest::qWaitFor([] {
            QMutexLocker lock(&StateLock());
            return State().ShowPositionResult;
        }, Patience), qPrintable(status()));
        {
            QMutexLocker lock(&StateLock());
            QByteArray position(reinterpret_cast<const char*>(&State().PositionResult), 30);
            QCOMPARE(position, SimFieldCalibration::defaultPosition());
        }
        QVERIFY(waitButtons(kind == Kind2D2T ? buttons({2, 4, 10, 7}) : buttons({4, 7, 9})));
        SetButtons({});
        m_session->RequestFinish();
    }
    QVERIFY2(waitButtons(buttons({6, 7})), qPrintable(status()));
    {
        QMutexLocker lock(&StateLock());
        QVERIFY(State().ShowClbResult);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&State().ClbResult), 52), SimFieldCalibration::defaultResult());
    }
    SetButtons({});
    m_session->RequestAccept();
    QVERIFY(finish());
    QCOMPARE(status(), QStringLiteral("Calibration results have been accepted!"));
    QCOMPARE(m_clb->accepts(), 1);
    QCOMPARE(m_clb->startFrames().size(), 1);
    if (kind != Kind3D)
        QCOMPARE(m_clb->nextFrames().size(), 1);
    if (kind == KindZone3D) {
        const QStringList log = logLines();
        QCOMPARE(log.size(), 14 + 1 + 9);
        QCOMPARE(log.at(14), QStringLiteral("50.500;-1.250;2.500;0.1250000;-0.5000000;0.7500000;1"));
    }
}

// A device whose start record went missing still sends its result: a 60-byte result is no
// 58-byte start record, so the session waits for the record until its time is up and says so;
// the result is neither taken nor shown.
void TestSessions::resultIsNeverTakenForAStartRecord()
{
    Timings().AlignMarginCalibrationS = 2;
    SimFieldCalibration::Faults f;
    f.startRecordLost = true;
    m_clb->setFaults(f);
    m_clb->setResultDelayMs(0);
    start(Kind3D);
    QVERIFY2(finish(), qPrintable(status()));
    QCOMPARE(status(), QStringLiteral("Cannot read from COM-port!"));
    QVERIFY(!m_trace.contains(buttons({5, 7})));
    QCOMPARE(currentButtons(), Idle);
    QMutexLocker lock(&StateLock());
    QVERIFY(!State().ShowClbResult);
}

void TestSessions::unansweredResultWaitEndsAndSaysSo_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("atLeastMs"); // the accumulation time and the long reply wait after it
    // The long reply wait is 1.5 s here.
    QTest::newRow("3D, no result") << int(Kind3D) << 1 << "silent" << 2500;
    QTest::newRow("3D, noise and no result") << int(Kind3D) << 1 << "babble" << 2500;
    QTest::newRow("VG3D, StopRun unanswered") << int(KindVG3D) << 60 << "stop" << 1500;
    QTest::newRow("2D - 2T position, no result") << int(Kind2D2T) << 1 << "silent" << 2500;
    QTest::newRow("Zone 3D, StopRun unanswered") << int(KindZone3D) << 60 << "stop" << 1500;
}

void TestSessions::unansweredResultWaitEndsAndSaysSo()
{
    QFETCH(int, kind);
    QFETCH(int, seconds);
    QFETCH(QString, fault);
    QFETCH(int, atLeastMs);
    Timings().LongReplyWaitMs = 1500;
    SimFieldCalibration::Faults f;
    f.noResult = true;
    f.noPosition = true;
    f.babble = fault == QStringLiteral("babble");
    f.silentStopRun = fault == QStringLiteral("stop");
    m_clb->setFaults(f);
    // Started before the wait, so the wait cannot have begun earlier.
    QElapsedTimer clock;
    clock.start();
    start(quint8(kind), quint16(seconds));
    if (kind != Kind3D && kind != KindVG3D) {
        QVERIFY(waitButtons(kind == Kind2D2T ? buttons({2, 4, 10, 7}) : buttons({4, 7, 9})));
        SetButtons({});
        clock.restart();
        m_session->RequestNext(0.0f, 0);
    }
    QVERIFY(waitButtons(buttons({5, 7})));
    if (fault == QStringLiteral("stop")) {
        SetButtons({});
        clock.restart();
        m_session->RequestStop();
    }
    // Far less than the 60-s accumulations: the wait ends by itself, not before its time.
    QVERIFY2(finish(), qPrintable(status()));
    QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status(), QStringLiteral("Cannot read from COM-port!"));
    QCOMPARE(currentButtons(), Idle);
    QMutexLocker lock(&StateLock());
    QVERIFY(!State().ShowClbResult);
    QVERIFY(!State().ShowPositionResult);
    QCOMPARE(State().ProgressPosition, 0);
}

void TestSessions::zoneExitActsAfterAnUnansweredStopRun()
{
    SimFieldCalibration::Faults f;
    f.noPosition = true;
    f.silentStopRun = true;
    m_clb->setFaults(f);
    start(KindZone3D, 1); // the bar is full after 0.8 s
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    SetButtons({});
    m_session->RequestNext(0.0f, 0);
    QVERIFY(waitButtons(buttons({5, 7})));
    SetButtons({});
    m_session->RequestStop();
    // Only Exit is offered while the stopped position's result is awaited ...
    QVERIFY(waitButtons(buttons({7})));
    QTRY_COMPARE(status(), QStringLiteral("Data are calculating!"));
    QTRY_VERIFY(m_dev->receivedCommands().contains(0x20));
    // ... and it acts.
    SetButtons({});
    m_session->RequestExit();
    QVERIFY2(finish(), qPrintable(status()));
    QCOMPARE(status(), QString());
    QCOMPARE(currentButtons(), Idle);
    QCOMPARE(logLines().size(), 14);
    QTRY_COMPARE(m_dev->receivedCommands().last(), quint8(0xFE));
}

// A device that sends a header-shaped burst (AA 55, a result's length field, then noise) before
// its result: the burst is passed over one byte at a time and the result behind it is taken,
// wherever it begins, inside the length the burst claims or after it.
void TestSessions::headerShapedBurstBeforeAResult_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("noise"); // bytes of noise after the burst's six header bytes
    QTest::newRow("3D, 50 bytes") << int(Kind3D) << 50;
    QTest::newRow("3D, 56 bytes") << int(Kind3D) << 56;
    QTest::newRow("3D, 70 bytes") << int(Kind3D) << 70;
    QTest::newRow("3D, 300 bytes") << int(Kind3D) << 300;
    QTest::newRow("Get, 56 bytes") << int(KindGet) << 56;
}

void TestSessions::headerShapedBurstBeforeAResult()
{
    QFETCH(int, kind);
    QFETCH(int, noise);
    SimFieldCalibration::Faults f;
    f.burstBeforeResult = noise;
    m_clb->setFaults(f);
    start(quint8(kind));
    if (kind == Kind3D) {
        QVERIFY2(waitButtons(buttons({6, 7})), qPrintable(status()));
        QCOMPARE(status(), QStringLiteral("Please, accept or deny calibration results!"));
        SetButtons({});
        m_session->RequestAccept();
    }
    QVERIFY(finish());
    QCOMPARE(status(), kind == Kind3D ? QStringLiteral("Calibration results have been accepted!") : QString());
    QMutexLocker lock(&StateLock());
    QVERIFY(State().ShowClbResult);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&State().ClbResult), 52), SimFieldCalibration::defaultResult());
}

// 2D - 2T with acknowledgements in the stream that answer something else: the start frame's,
// sent a second time and waiting when Next is pressed, and each next-position frame's, sent a
// second time after the position's result. Each press shows the position the device has just
// done.
void TestSessions::eachNextShowsThePositionTheDeviceDid_data()
{
    QTest::addColumn<bool>("staleStart");
    QTest::addColumn<bool>("duplicatedNext");
    QTest::addColumn<int>("ignoredPress"); // the press whose first frame the device does not take
    QTest::newRow("start acknowledged twice") << true << false << 0;
    QTest::newRow("each position acknowledged twice") << false << true << 0;
    QTest::newRow("both") << true << true << 0;
    // The frame is sent again, as for any Next the device does not answer: the stale
    // acknowledgement waiting in the stream (the start's, or the last position's, which echoes
    // the same word) is not taken for its answer.
    QTest::newRow("first Next not taken, the start's acknowledgement waiting") << true << false << 1;
    QTest::newRow("second Next not taken, the first's acknowledgement waiting") << false << true << 2;
}

void TestSessions::eachNextShowsThePositionTheDeviceDid()
{
    QFETCH(bool, staleStart);
    QFETCH(bool, duplicatedNext);
    QFETCH(int, ignoredPress);
    SimFieldCalibration::Faults f;
    f.duplicateStartAck = staleStart;
    f.duplicateNextAck = duplicatedNext;
    m_clb->setFaults(f);
    start(Kind2D2T);
    const TButtonStates waiting = buttons({2, 4, 10, 7});
    QVERIFY(waitButtons(waiting));
    // The acknowledgements as the device sends them.
    const QByteArray start = m_clb->startFrames().value(0);
    QCOMPARE(start.size(), 30);
    const QByteArray startAck = sim::ack(Kind2D2T, sim::sum16(start));
    const QByteArray nextAck = sim::ack(0x2B, sim::sum16(NextPositionFrame(0.0f, 0)));
    for (int press = 1; press <= 3; ++press) {
        // The duplicate has gone out before Next is pressed.
        if (press == 1 && staleStart)
            QVERIFY(QTest::qWaitFor([&] { return m_dev->sentData().count(startAck) == 2; }, Patience));
        if (press > 1 && duplicatedNext)
            QVERIFY(QTest::qWaitFor([&] { return m_dev->sentData().count(nextAck) == 2 * (press - 1); }, Patience));
        if (press == ignoredPress) {
            SimFieldCalibration::Faults ignoring = f;
            ignoring.silentNexts = 1;
            m_clb->setFaults(ignoring);
        }
        SetButtons({});
        m_session->RequestNext(0.0f, 0);
        QVERIFY2(QTest::qWaitFor([] {
            QMutexLocker lock(&StateLock());
            return State().ShowPositionResult;
        }, Patience), qPrintable(QStringLiteral("press %1: %2").arg(press).arg(status())));
        {
            QMutexLocker lock(&StateLock());
            QCOMPARE(int(State().PositionResult.CurrPos), press);
            State().ShowPositionResult = false;
        }
        QCOMPARE(m_clb->positionsDone(), press);
        QVERIFY(waitButtons(waiting));
        QCOMPARE(status(), QStringLiteral("Select next relative position!"));
    }
    QCOMPARE(m_clb->nextFrames().size(), ignoredPress > 0 ? 4 : 3);
    SetButtons({});
    m_session->RequestExit();
    QVERIFY(finish());
}

// A device that acknowledges every stop command, also those sent before a start frame: the stop's
// acknowledgement is not the frame's, and the run goes on.
void TestSessions::deviceAcknowledgingEveryStop_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("3D") << int(Kind3D);
    QTest::newRow("Zone 3D") << int(KindZone3D);
}

void TestSessions::deviceAcknowledgingEveryStop()
{
    QFETCH(int, kind);
    SimFieldCalibration::Faults f;
    f.ackEveryStop = true;
    m_clb->setFaults(f);
    start(quint8(kind));
    if (kind == KindZone3D) {
        QVERIFY2(waitButtons(buttons({4, 7, 9})), qPrintable(status()));
        SetButtons({});
        m_session->RequestNext(10.0f, 0);
        QVERIFY2(QTest::qWaitFor([] {
            QMutexLocker lock(&StateLock());
            return State().ShowPositionResult;
        }, Patience), qPrintable(status()));
        QVERIFY(waitButtons(buttons({4, 7, 9})));
        SetButtons({});
        m_session->RequestExit();
        QVERIFY(finish());
        QCOMPARE(status(), QString());
        QCOMPARE(logLines().size(), 15);
        return;
    }
    QVERIFY2(waitButtons(buttons({6, 7})), qPrintable(status()));
    SetButtons({});
    m_session->RequestAccept();
    QVERIFY(finish());
    QCOMPARE(status(), QStringLiteral("Calibration results have been accepted!"));
    QCOMPARE(m_clb->startFrames().size(), 1);
}

// Zone 3D offers Exit from the moment Next is pressed: while the next-position frame's
// acknowledgement is awaited (a device that never gives it) and while the position's result is
// awaited. Exit acts at once in each, however long the port's reply wait is.
void TestSessions::zoneExitActsInEveryWait_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("acknowledgement of Next") << "acknowledgement";
    QTest::newRow("position result") << "position";
}

void TestSessions::zoneExitActsInEveryWait()
{
    QFETCH(QString, wait);
    // Far beyond what the test allows Exit to take: only a wait that watches Exit ends in time.
    Timings().ReplyWaitFastMs = 60000;
    Timings().ReplyWaitSlowMs = 60000;
    SimFieldCalibration::Faults f;
    f.silentNexts = wait == QStringLiteral("acknowledgement") ? -1 : 0;
    f.noPosition = true;
    m_clb->setFaults(f);
    start(KindZone3D, 60);
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    SetButtons({});
    m_session->RequestNext(0.0f, 0);
    QVERIFY(waitButtons(buttons({5, 7})));
    // The device has the frame (and, for the result, has acknowledged it): the wait has begun.
    QVERIFY(QTest::qWaitFor([&] { return m_clb->nextFrames().size() == 1; }, Patience));
    if (wait == QStringLiteral("position"))
        QVERIFY(QTest::qWaitFor([&] { return m_dev->sentData().contains(sim::ack(0x2B, sim::sum16(m_clb->nextFrames().first()))); }, Patience));
    QTest::qWait(200);
    SetButtons({});
    QElapsedTimer clock;
    clock.start();
    m_session->RequestExit();
    QVERIFY2(finish(Patience), qPrintable(status()));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status(), QString());
    QCOMPARE(currentButtons(), Idle);
    QCOMPARE(logLines().size(), 14);
    QTRY_COMPARE(m_dev->receivedCommands().last(), quint8(0xFE));
}

// StopRun is offered from the moment Next is pressed. Pressed while a next-position frame goes
// unanswered, it has nothing to stop: the next position the user asks for is measured, not
// stopped the moment it begins.
void TestSessions::zoneStopRunOfAnUnansweredNextStopsNothingLater()
{
    Timings().Attempts = 1;
    SimFieldCalibration::Faults f;
    f.silentNexts = 1;
    m_clb->setFaults(f);
    // A position that takes its time: a stop request still standing would be seen meanwhile.
    m_clb->setPositionDelayMs(3500);
    start(KindZone3D, 60);
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    SetButtons({});
    m_session->RequestNext(0.0f, 0);
    QVERIFY(waitButtons(buttons({5, 7})));
    SetButtons({});
    m_session->RequestStop();
    // The frame's wait runs out: Next is offered again.
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    QCOMPARE(m_clb->nextFrames().size(), 1);
    SetButtons({});
    m_session->RequestNext(0.0f, 0);
    QVERIFY(QTest::qWaitFor([&] { return m_clb->positionsDone() == 1; }, Patience));
    QVERIFY(waitButtons(buttons({4, 7, 9})));
    SetButtons({});
    m_session->RequestExit();
    QVERIFY(finish());
    QVERIFY(!m_dev->receivedCommands().contains(0x20));
    const QStringList log = logLines();
    QCOMPARE(log.size(), 15);
    QCOMPARE(log.at(14), QStringLiteral("50.500;-1.250;2.500;0.1250000;-0.5000000;0.7500000;1"));
}

// The cable pulled in the middle of each device operation (the device's reply cut at its first
// byte, half-way or before its last): the session ends at once and its status says the line was
// lost and what it cut; where the device may have acted on a request cut (Clear, Accept), it says
// how to find out what the device holds.
void TestSessions::lostLineSaysWhatItCut_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<QString>("text");
    const QString lost = QStringLiteral("Connection to the device was lost! ");
    const QString get = lost + QStringLiteral("The stored calibration was not read.");
    const QString clear = lost + QStringLiteral("Clear was cut: Get shows what the device holds.");
    const QString read = lost + QStringLiteral("The raw data were not read.");
    const QString run = lost + QStringLiteral("The calibration was cut.");
    const QString accept = lost + QStringLiteral("Accept was cut: Get shows what the device holds.");
    QTest::newRow("Get, at its start") << int(KindGet) << "" << 0 << get;
    QTest::newRow("Get, half-way") << int(KindGet) << "" << 30 << get;
    QTest::newRow("Get, before its last byte") << int(KindGet) << "" << 59 << get;
    QTest::newRow("Clear, at its start") << int(KindClear) << "" << 0 << clear;
    QTest::newRow("Clear, half-way") << int(KindClear) << "" << 5 << clear;
    QTest::newRow("Read, at its start") << int(KindRead) << "" << 0 << read;
    QTest::newRow("Read, half-way") << int(KindRead) << "" << RawFrameSize / 2 << read;
    QTest::newRow("Read, before its last byte") << int(KindRead) << "" << RawFrameSize - 1 << read;
    QTest::newRow("3D start, at its acknowledgement") << int(Kind3D) << "" << 0 << run;
    QTest::newRow("3D start, half-way") << int(Kind3D) << "" << 5 << run;
    QTest::newRow("3D Accept, at its start") << int(Kind3D) << "accept" << 0 << accept;
    QTest::newRow("3D Accept, before its last byte") << int(Kind3D) << "accept" << 9 << accept;
    QTest::newRow("2D - 2T Accept, half-way") << int(Kind2D2T) << "accept" << 5 << accept;
}

void TestSessions::lostLineSaysWhatItCut()
{
    QFETCH(int, kind);
    QFETCH(QString, step);
    QFETCH(int, cutAt);
    QFETCH(QString, text);
    m_clb->setRawChunk(RawFrameSize);
    SimFaults cut;
    cut.cutNextUnitAt = cutAt;
    if (step.isEmpty())
        m_dev->setFaults(cut);
    start(quint8(kind));
    if (step == QStringLiteral("accept")) {
        if (kind == Kind2D2T) {
            QVERIFY(waitButtons(buttons({2, 4, 10, 7})));
            SetButtons({});
            m_session->RequestFinish();
        }
        QVERIFY(waitButtons(buttons({6, 7})));
        m_dev->setFaults(cut);
        SetButtons({});
        m_session->RequestAccept();
    }
    QVERIFY2(finish(10000), qPrintable(status()));
    QCOMPARE(status(), text);
    QCOMPARE(currentButtons(), Idle);
    // An Accept whose acknowledgement was cut reached the device: it holds the new result, which
    // the session cannot know (hence the advice to Get it).
    QCOMPARE(m_clb->accepts(), step == QStringLiteral("accept") ? 1 : 0);
    QMutexLocker lock(&StateLock());
    QCOMPARE(State().ProgressPosition, 0);
    QVERIFY(!State().ShowClbData);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestSessions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return testsupport::execTestPart(&test, argc, argv);
}
#include "tst_sessions.moc"

