// Calibration runs through the real kernel and the simulated device streaming format 0 along a
// trajectory whose magnetometer words come from the tests' own model.

#include "magfield.h"

#include "decoding/pdata.h"
#include "kernel/link/pmatrix.h"
#include "kernel/pkernel.h"
#include "kernel/link/numeric.h"
#include "kernel/link/pgeomagmodel.h"
#include "magcal/pmagfieldclb.h"
#include "params/pparam.h"

#include "support/simdevice.h"
#include "support/simmagstream.h"
#include "support/threadsanitizer.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <functional>

using namespace magtest;

namespace {

// What a wait for a run allows: only a failing test waits it out; the thread check runs the runs
// that much slower.
constexpr int Slow = threadsanitizer::SlowerBy;

// Reads one 32-bit float stored low byte first in a copy of the device's parameter memory. Going
// through qFromLittleEndian and memcpy makes it independent of the host's byte order and of
// alignment: offsets used below, such as 510 and 582, are not multiples of four. Nothing checks
// the range, so the caller must keep at + 4 within the array.
float getFloat(const QByteArray& b, int at)
{
    const quint32 bits = qFromLittleEndian<quint32>(b.constData() + at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// One simulated device, a kernel set up to talk to it, a temporary data directory and the
// magnetometer model the stream is made from. The order of the members matters: e is taken from k,
// so k must come first, and dev is declared before k so that it outlives the kernel.
struct RunRig
{
    SimDevice dev;
    PKernel k;
    PMagFieldClb* e = k.magFieldClb();
    QTemporaryDir tmp;
    QString dataDir;
    Model model;

    // The period goes into the device's memory, from where the run has to learn it; 0 gives the
    // set that periodZeroRefusesTheStart() needs.
    explicit RunRig(quint16 period = 100)
    {
        dev.setBaudRate(921600);
        dev.setParamMemory(deviceMemory(period));
        const QByteArray name = dev.portName().toLatin1();
        // The whole field is cleared first because the copy below brings no terminator and a
        // shorter name would leave old bytes behind it. The name must fit the field; its length is
        // not checked here.
        std::memset(k.workingParam()->image.portName, 0, sizeof k.workingParam()->image.portName);
        std::memcpy(k.workingParam()->image.portName, name.constData(), size_t(name.size()));
        k.workingParam()->image.baudCode = 10;
        k.workingParam()->image.averagingCount = 1;
        // Deliberately not the format 0 that the runs stream, so that finding 2 again after a run
        // shows that the engine put the setting back. The request mode starts at 1 for a similar
        // reason: the 3D test expects it to be 0 afterwards.
        k.workingParam()->image.OutputDataFormat = 2;
        k.workingParam()->image.requestMode = 1;
        k.setRecordEnabled(true);
        dataDir = tmp.path() + "/data/";
        k.data()->setDataDir(dataDir);

        // The local field the device set will compute from the memory's place and date.
        PParam field;
        // The same bytes the device holds are decoded here, so the simulated field and the field
        // the calibration works with come from one source. With another H or Z the fit would come
        // out scaled or tilted against the model, and the comparisons with M and b would fail.
        TVEMParamPayload p;
        const QByteArray mem = deviceMemory(period);
        std::memcpy(&p, mem.constData(), sizeof p);
        field.setParams(p);
        model.H = field.geoH;
        model.Z = field.geoZ;
        // Far enough from the identity and from zero that an engine which fitted nothing would be
        // noticed: the first element is 0.04 off 1 where the tests allow 2e-3, and the smallest
        // offset is 600 where they allow 10.
        model.M = M3{{{1.04, 0.02, -0.03}, {0.015, 0.96, 0.025}, {-0.02, 0.03, 1.03}}};
        model.b = V3{1500.0, -900.0, 600.0};
    }
    // The body runs before any member is destroyed, so the port is closed while the simulated
    // device and the data directory still exist.
    ~RunRig() { k.closePort(); }

    // The stream of the poses with the words of the model; unit `faultAt` carries `fault`.
    void stream(const std::vector<Pose>& poses, int period, int faultAt = -1, quint16 fault = 0)
    {
        // The samples are worked out here and now from the current model. A test that changes the
        // model must do so before calling stream(), and must call stream() before the start() or
        // next() that is to use it. The default faultAt of -1 matches no index, so no unit carries
        // a fault.
        QList<sim::FullOutputSample> samples;
        for (int i = 0; i < int(poses.size()); ++i) {
            const Pose& p = poses[size_t(i)];
            sim::FullOutputSample s;
            // Angles travel in hundredths of a degree: a heading of 100 becomes 10000 and a pitch
            // of -30 becomes -3000. The heading is unsigned, so poses must not have a negative
            // one.
            s.heading = quint16(std::lround(p.heading * 100));
            s.pitch = qint16(std::lround(p.pitch * 100));
            s.roll = qint16(std::lround(p.roll * 100));
            const V3 m = model.sensor(p);
            for (int a = 0; a < 3; ++a)
                s.mag[a] = qint16(std::lround(m[a] / kNtPerCount + kZero[a]));
            // The model's nT are turned into raw counts around the zero of the axis. Rounding
            // loses up to half a count, which is why the fits are compared with tolerances and not
            // exactly. The sum must stay within 16 signed bits.
            s.usw = i == faultAt ? fault : 0;
            samples.append(s);
        }
        dev.setStream(0x80, sim::fullOutputStream(samples, period, 1000.0));
    }
};

// The largest absolute difference of any element, not a relative one. The matrix under test is
// passed as a function of row and column so that the helper need not know its type.
double matrixError(const M3& want, const std::function<double(int, int)>& got)
{
    double worst = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            worst = std::max(worst, std::fabs(got(i, j) - want[i][j]));
    return worst;
}

} // namespace

// Each test builds its own RunRig, so no device memory, files or engine state pass from one to the
// next. Qt Test calls a slot ending in _data first and then runs the slot it is named after once
// for each row.
class TestMagCalRuns : public QObject
{
    Q_OBJECT
private slots:
    void threeDRunFitsAndAcceptLoadsTheDevice();
    void faultWordEndsThePosition_data();
    void faultWordEndsThePosition();
    void exitWhileAccumulatingStopsAndRestores();
    void periodZeroRefusesTheStart();
    void twoD2TRejectedRunsLeaveTheEarlierResult();
    void zone3DRunLoadsTheZoneSet();
    void vg3dRunFitsInTheModelField();
};

// The plain path of a one-position run: start, accumulate, calculate, accept, load. It follows the
// result from the engine into the recorded files and then into the device's memory.
void TestMagCalRuns::threeDRunFitsAndAcceptLoadsTheDevice()
{
    RunRig rig;
    rig.stream(broadTilts(600, 0), 100);
    PMagFieldClb* e = rig.e;
    QVERIFY(e->setAccumulationTime(6));
    // Both spies are connected before start(), so no signal of the run can slip past them.
    QSignalSpy calc(e, &PMagFieldClb::calculated);
    // The engine removes only its own connections: others to the kernel keep working.
    QSignalSpy stops(&rig.k, &PKernel::completeRunStop);
    QVERIFY(e->start(MagFieldClb3D));
    QVERIFY(calc.wait(20000 * Slow));
    QCOMPARE(calc.first().first().toBool(), true);
    QVERIFY(!stops.isEmpty());

    // 6 s at 100 measurements a second make 600. The counter, the stored series and the list of
    // positions must agree on it.
    QCOMPARE(e->sampleCount, 600);
    QCOMPARE(e->runMagX.size(), qsizetype(600));
    QCOMPARE(e->positionSampleCounts, QList<int>{600});
    // The whole word is compared, so a leftover accumulating or stop bit would fail too.
    // NEXT_REQUESTED is absent because a 3D run consists of a single position.
    QCOMPARE(e->statusWord, quint16(IS_STARTED | SUCCESS | ACCEPT_REQUESTED | EXIT_REQUESTED));
    // The working set streams its own format again; the request mode stays off.
    QCOMPARE(rig.k.workingParam()->image.OutputDataFormat, quint8(2));
    QCOMPARE(rig.k.workingParam()->image.requestMode, quint8(0));
    // The run is recorded as a session named after the device and the type.
    const QStringList files = QDir(rig.dataDir).entryList({"SIM00042_MagField_*_3D.*"}, QDir::Files, QDir::Name);
    // Sorting by name puts .bin before .prm, which the next check relies on. The .amd report is
    // not there yet; it is looked for after accept().
    QCOMPARE(files.size(), 2);
    QVERIFY(files[0].endsWith(".bin") && files[1].endsWith(".prm"));
    QVERIFY(QRegularExpression("^SIM00042_MagField_\\d{6}_3D\\.bin$").match(files[0]).hasMatch());

    // Quantised words (1 nT) leave the fit close to the model.
    const M3 M = rig.model.M;
    QVERIFY2(matrixError(M, [&](int i, int j) { return e->Tm_c(i, j); }) < 2e-3,
             qPrintable(QString::number(matrixError(M, [&](int i, int j) { return e->Tm_c(i, j); }))));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::fabs(e->Hm0(i, 0) - rig.model.b[i]) < 10.0, qPrintable(QString::number(e->Hm0(i, 0))));
    // Copied before accept(), so that the comparison with the device's memory does not depend on
    // what accept() leaves in the engine.
    const PMatrix fitted = e->Tm_c;
    const PMatrix fittedH = e->Hm0;
    const quint8 code = e->accuracyCode;

    QSignalSpy loaded(&rig.k, &PKernel::completeParamLoad);
    QSignalSpy failed(e, &PMagFieldClb::paramLoadFailed);
    // accept() only begins the load: the status word is cleared at once, while the parameters
    // arrive later and are announced by completeParamLoad. The memory may be read only after that
    // signal.
    QVERIFY(e->accept());
    QCOMPARE(e->statusWord, quint16(0));
    QVERIFY(loaded.wait(5000 * Slow));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(failed.count(), 0);
    const QByteArray mem = rig.dev.paramMemory();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The matrix lies row by row as nine floats: element (1, 2) is at 510 + 4 * 5 = 530.
            // The three offsets follow directly, at 510 + 36 = 546. A second copy starts at 1680
            // with the same layout, its offsets at 1716.
            QCOMPARE(getFloat(mem, 510 + 4 * (3 * i + j)), float(fitted(i, j)));
            QCOMPARE(getFloat(mem, 1680 + 4 * (3 * i + j)), float(fitted(i, j)));
            QVERIFY(std::fabs(getFloat(mem, 510 + 4 * (3 * i + j)) - M[i][j]) < 2e-3);
        }
        QCOMPARE(getFloat(mem, 546 + 4 * i), float(fittedH(i, 0)));
        QCOMPARE(getFloat(mem, 1716 + 4 * i), float(fittedH(i, 0)));
    }
    // These bytes tell the kinds of run apart. Byte 718 is 0x83 here, 0x82 after the 2D 2T run,
    // 0x84 after the zone run and 0x85 after VG3D. Byte 719 equals the number of positions in the
    // result, and 720 takes the accuracy code.
    QCOMPARE(quint8(mem[1617]), quint8(2));
    QCOMPARE(quint8(mem[718]), quint8(0x83));
    QCOMPARE(quint8(mem[719]), quint8(1));
    QCOMPARE(quint8(mem[720]), code);
    // Report and parameter image beside it.
    QCOMPARE(QDir(rig.dataDir).entryList({"SIM00042_MagField_*_3D.amd"}, QDir::Files).size(), 1);
}

void TestMagCalRuns::faultWordEndsThePosition_data()
{
    QTest::addColumn<quint16>("word");
    QTest::addColumn<bool>("early");
    QTest::newRow("bit 0 stops at once") << quint16(0x0001) << true;
    QTest::newRow("bit 13 alone keeps accumulating") << quint16(0x2000) << false;
}

void TestMagCalRuns::faultWordEndsThePosition()
{
    QFETCH(quint16, word);
    QFETCH(bool, early);
    RunRig rig;
    // Unit 50 is the 44th counted record (the first seven fill the status parts).
    rig.stream(broadTilts(400, 0), 100, 50, word);
    PMagFieldClb* e = rig.e;
    QVERIFY(e->setAccumulationTime(4));
    QSignalSpy calc(e, &PMagFieldClb::calculated);
    QVERIFY(e->start(MagFieldClb3D));
    QVERIFY(calc.wait(20000 * Slow));
    // The faulty record is itself counted: units 7 to 49 give 43 records and unit 50 the 44th.
    // Without an ending fault the run reaches its full 4 s, which is 400 records.
    QCOMPARE(e->runMagX.size(), early ? qsizetype(44) : qsizetype(400));
    QCOMPARE(e->statusWordFault, quint8(early ? 1 : 0));
    // In the row that keeps accumulating, hundreds of units with a zero word follow unit 50, so
    // the engine must hold on to the word and not overwrite it with the newest.
    QCOMPARE(e->lastStatusWord, word);
    QCOMPARE(calc.first().first().toBool(), !early);
    // A position cut short adds no entry to the lists, and without ACCEPT_REQUESTED accept() has
    // to refuse.
    if (early) {
        QVERIFY(e->positionSampleCounts.isEmpty());
        QVERIFY(!(e->statusWord & ACCEPT_REQUESTED));
        QVERIFY(!e->accept());
    }
}

void TestMagCalRuns::exitWhileAccumulatingStopsAndRestores()
{
    RunRig rig;
    rig.stream(broadTilts(400, 0), 100);
    PMagFieldClb* e = rig.e;
    // A value put there just to be recognised: the run may use its own recording time, but after
    // exit() the 77 must be back.
    rig.k.deviceParam()->image.recordDuration = 77;
    // 60 s would take 6000 samples, so the run is certain to be still accumulating when exit()
    // comes after a little more than 20.
    QVERIFY(e->setAccumulationTime(60));
    const QString savedBase = e->savedBaseName();
    QSignalSpy calc(e, &PMagFieldClb::calculated);
    QVERIFY(e->start(MagFieldClb3D));
    QTRY_VERIFY_WITH_TIMEOUT(e->statusWord & DATA_ACCUMULATING, 10000 * Slow);
    QTRY_VERIFY_WITH_TIMEOUT(e->sampleCount > 20, 5000 * Slow);
    // A second start while the device streams is refused and changes nothing.
    const quint16 before = e->statusWord;
    QVERIFY(!e->start(MagFieldClb3D));
    QCOMPARE(e->statusWord, before);

    QVERIFY(rig.dev.isStreaming());
    // Starting a run may already have sent stop commands, so they are counted beforehand and
    // exit() must add exactly one.
    const qsizetype stopsBefore = rig.dev.receivedCommands().count(quint8(0xFE));
    QVERIFY(e->exit());
    // The engine's state is cleared within the call, but the command still has to reach the
    // device, hence the polling in the next two checks.
    QCOMPARE(e->statusWord, quint16(0));
    QTRY_COMPARE_WITH_TIMEOUT(rig.dev.receivedCommands().count(quint8(0xFE)), stopsBefore + 1, 3000 * Slow);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dev.isStreaming(), 3000 * Slow);
    QCOMPARE(rig.k.workingParam()->image.OutputDataFormat, quint8(2));
    QCOMPARE(rig.k.deviceParam()->image.recordDuration, 77);
    QCOMPARE(rig.k.data()->baseName(), savedBase);
    // A normal stop is followed by a calculation. After exit() none may come, and nothing late may
    // set bits in the status word again.
    QVERIFY(!calc.wait(400));
    QCOMPARE(e->statusWord, quint16(0));
}

void TestMagCalRuns::periodZeroRefusesTheStart()
{
    RunRig rig(0);
    rig.stream(broadTilts(100, 0), 0);
    PMagFieldClb* e = rig.e;
    QSignalSpy refused(e, &PMagFieldClb::falseStart);
    // start() still returns true here: the refusal comes later, as the falseStart signal. By then
    // the settings must be restored, and the device is given time to stop streaming.
    QVERIFY(e->start(MagFieldClb3D));
    QVERIFY(refused.wait(10000 * Slow));
    QCOMPARE(e->statusWord, quint16(0));
    QCOMPARE(rig.k.workingParam()->image.OutputDataFormat, quint8(2));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dev.isStreaming(), 3000 * Slow);
}

// In this mode start() only opens the session. Each next() takes one position, which is then kept
// with markRunAccepted() or dropped with rejectRun(), and accept() ends it all. The test keeps two
// positions, then loses three in different ways and expects the result of the two to survive.
void TestMagCalRuns::twoD2TRejectedRunsLeaveTheEarlierResult()
{
    RunRig rig;
    PMagFieldClb* e = rig.e;
    QVERIFY(e->setAccumulationTime(3));
    QVERIFY(e->start(MagFieldClb2D2T));
    QCOMPARE(e->statusWord, quint16(0x0122));

    // The stream must be in place before next(), and the spy connected before it. True means that
    // the calculation took place, not that it gave a result.
    auto position = [&](double pitch, double roll) {
        rig.stream(turn(330, pitch, roll), 100);
        QSignalSpy calc(e, &PMagFieldClb::calculated);
        if (!e->next())
            return false;
        return calc.wait(20000 * Slow);
    };
    // Two positions accepted: a full result.
    rig.stream(turn(330, 7.0, 0.0), 100);
    {
        QSignalSpy calc(e, &PMagFieldClb::calculated);
        QVERIFY(e->next());
        // Not again before the position was calculated.
        QVERIFY(!e->next());
        QVERIFY(calc.wait(20000 * Slow));
    }
    QCOMPARE(e->positionNumber, quint8(1));
    QVERIFY(QFile::exists(e->baseName + ".bin"));
    QVERIFY(e->baseName.endsWith("_2D_2T_1"));
    e->markRunAccepted();
    QVERIFY(position(0.0, -8.0));
    QVERIFY(e->statusWord & ACCEPT_REQUESTED);
    e->markRunAccepted();
    // The state after two accepted positions. Everything below is measured against these copies.
    const PMatrix kept = e->Tm_c;
    const PMatrix keptH = e->Hm0;
    const qsizetype ellipse = e->ellipseSeries[0].size();
    const qsizetype merged = e->allPositionsSeries[0].size();
    const QList<int> counts = e->positionSampleCounts;

    // A third position: the result of the first two is not offered while it accumulates.
    rig.stream(turn(330, -5.0, 6.0), 100);
    {
        QSignalSpy calc(e, &PMagFieldClb::calculated);
        QVERIFY(e->next());
        QVERIFY(!(e->statusWord & ACCEPT_REQUESTED));
        QVERIFY(calc.wait(20000 * Slow));
    }
    // Refused: its files go, the lists and the result are as before.
    QCOMPARE(e->positionNumber, quint8(3));
    // The name is noted before rejectRun(), since the checks need the files of the dropped run
    // whatever name the engine holds afterwards.
    const QString third = e->baseName;
    e->rejectRun();
    QVERIFY(!QFile::exists(third + ".bin"));
    QVERIFY(!QFile::exists(third + ".prm"));
    QCOMPARE(e->positionNumber, quint8(2));
    QCOMPARE(e->positionSampleCounts, counts);
    QCOMPARE(e->ellipseSeries[0].size(), ellipse);
    QCOMPARE(e->allPositionsSeries[0].size(), merged);
    QCOMPARE(e->allPositionsSeries[5].size(), e->ellipseSeries[0].size());
    QCOMPARE(e->runGrades.size(), qsizetype(2));
    QVERIFY(e->statusWord & ACCEPT_REQUESTED);
    // Compared exactly: the refusal must bring back the earlier result itself, not one close to
    // it.
    QVERIFY(e->Tm_c == kept);
    QVERIFY(e->Hm0 == keptH);
    // Refusing again takes nothing more.
    e->rejectRun();
    QCOMPARE(e->positionNumber, quint8(2));
    QCOMPARE(e->positionSampleCounts, counts);

    // A position that fails at once (fault word) and is refused: only the number goes back.
    rig.stream(turn(330, 3.0, 3.0), 100);
    {
        // Every unit carries the fault, so the first counted record ends the position and 20 units
        // are plenty.
        QList<sim::FullOutputSample> bad;
        sim::FullOutputSample s;
        s.usw = 0x0004;
        for (int i = 0; i < 20; ++i)
            bad.append(s);
        rig.dev.setStream(0x80, sim::fullOutputStream(bad, 100, 1000.0));
    }
    QSignalSpy calc(e, &PMagFieldClb::calculated);
    QVERIFY(e->next());
    QVERIFY(calc.wait(20000 * Slow));
    QCOMPARE(calc.first().first().toBool(), false);
    QCOMPARE(e->positionNumber, quint8(3));
    e->rejectRun();
    QCOMPARE(e->positionNumber, quint8(2));
    QCOMPARE(e->positionSampleCounts, counts);
    QCOMPARE(e->positionStatusWords.size(), qsizetype(2));

    // A position stopped before its alignment record arrived: the number goes back, the
    // accepted positions stay, and refusing the empty run changes nothing more. (The device
    // aligns for 5 of its 6 s of alignment time.)
    {
        // The late first unit holds the alignment phase open long enough for stop() to fall into
        // it. Stream and memory must both be set before next().
        SimStream slow = sim::fullOutputStream({sim::FullOutputSample{}}, 100, 1000.0);
        slow.firstDelayMs = 5000;
        rig.dev.setStream(0x80, slow);
        QByteArray aligning = rig.dev.paramMemory();
        aligning[20] = 6;
        rig.dev.setParamMemory(aligning);
        QSignalSpy calc(e, &PMagFieldClb::calculated);
        QVERIFY(e->next());
        QCOMPARE(e->positionNumber, quint8(3));
        QTRY_VERIFY_WITH_TIMEOUT(e->statusWord & INIT_ALIGNMENT, 10000 * Slow);
        // Unlike exit(), stop() keeps the session. The number goes back within the call, while
        // calculated(false) still follows and has to be waited for.
        QVERIFY(e->stop());
        QCOMPARE(e->positionNumber, quint8(2));
        QVERIFY(calc.wait(5000 * Slow));
        QCOMPARE(calc.first().first().toBool(), false);
        e->rejectRun();
        QCOMPARE(e->positionNumber, quint8(2));
        QCOMPARE(e->positionSampleCounts, counts);
    }

    // accept() saves the result of the accepted positions.
    QSignalSpy loaded(&rig.k, &PKernel::completeParamLoad);
    QVERIFY(e->accept());
    QVERIFY(loaded.wait(5000 * Slow));
    const QByteArray mem = rig.dev.paramMemory();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            QCOMPARE(getFloat(mem, 510 + 4 * (3 * i + j)), float(kept(i, j)));
    // Five positions were begun, but two were kept, and the device must be told 2.
    QCOMPARE(quint8(mem[719]), quint8(2));
    QCOMPARE(quint8(mem[718]), quint8(0x82));
}

// A zone run fits from a few still positions with known azimuths instead of a full turn. Each
// azimuth is entered by hand before its next().
void TestMagCalRuns::zone3DRunLoadsTheZoneSet()
{
    RunRig rig;
    PMagFieldClb* e = rig.e;
    QVERIFY(e->setAccumulationTime(3));
    QVERIFY(e->start(MagFieldClbZone3D));
    QCOMPARE(e->statusWord, quint16(IS_STARTED | NEXT_REQUESTED | EXIT_REQUESTED));
    // Corners of a zone and its centre; the first position's azimuth is given as 90 degrees
    // and a bias of 10.
    struct Setup
    {
        double reference, bias, pitch, roll;
    };
    // Reference plus bias is the true heading: 90 + 10 = 100 for the first. That gives corners at
    // 100 and 140 degrees, each at pitch -30 and 30, and the centre at 120 and pitch 0.
    const Setup setups[] = {{90, 10, -30, 5}, {100, 0, 30, -10}, {140, 0, -30, 12}, {140, 0, 30, 0}, {120, 0, 0, -4}};
    int taken = 0;
    for (const Setup& s : setups) {
        QVERIFY(e->setReferenceAzimuth(float(s.reference)));
        QVERIFY(e->setBias(0, float(s.bias)));
        // The same pose 330 times: the device is held still, and 3 s need 300 records.
        rig.stream(std::vector<Pose>(330, Pose{s.reference + s.bias, s.pitch, s.roll}), 100);
        QSignalSpy calc(e, &PMagFieldClb::calculated);
        QVERIFY(e->next());
        QVERIFY(calc.wait(20000 * Slow));
        ++taken;
        // Four positions fit exactly: nothing tells how far their references are off until a fifth.
        QCOMPARE(calc.first().first().toBool(), taken >= 5);
        QVERIFY(e->baseName.endsWith(QStringLiteral("_Zone_3D_%1").arg(taken)));
        QVERIFY(e->statusWord & NEXT_REQUESTED);
        QCOMPARE(bool(e->statusWord & ACCEPT_REQUESTED), taken >= 5);
        e->markRunAccepted();
    }
    // The engine must store the sum of reference and bias, so the first entry is 100 and not 90.
    QCOMPARE(e->positionReferenceAzimuths, (QList<double>{100, 100, 140, 140, 120}));
    QCOMPARE(e->zoneDetected, quint8(1));
    // Whole-count words (2 nT) leave the fit close to the model and the azimuths within 0.1.
    const M3 M = rig.model.M;
    QVERIFY2(matrixError(M, [&](int i, int j) { return e->Tm_c(i, j); }) < 2e-3,
             qPrintable(QString::number(matrixError(M, [&](int i, int j) { return e->Tm_c(i, j); }))));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::fabs(e->Hm0(i, 0) - rig.model.b[i]) < 10.0, qPrintable(QString::number(e->Hm0(i, 0))));
    QCOMPARE(e->grade, quint8(1));
    const PMatrix fitted = e->Tm_c;
    const PMatrix fittedH = e->Hm0;

    QSignalSpy loaded(&rig.k, &PKernel::completeParamLoad);
    QVERIFY(e->accept());
    QVERIFY(loaded.wait(5000 * Slow));
    QCOMPARE(loaded.first().first().toBool(), true);
    const QByteArray mem = rig.dev.paramMemory();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            QCOMPARE(getFloat(mem, 510 + 4 * (3 * i + j)), float(fitted(i, j)));
            // The second copy goes to 1728 here, right behind the 48 bytes that the 3D run fills
            // from 1680, and byte 1617 below is 3 instead of 2. The copy at 510 is written by both
            // kinds of run.
            QCOMPARE(getFloat(mem, 1728 + 4 * (3 * i + j)), float(fitted(i, j)));
        }
        QCOMPARE(getFloat(mem, 546 + 4 * i), float(fittedH(i, 0)));
        QCOMPARE(getFloat(mem, 1764 + 4 * i), float(fittedH(i, 0)));
    }
    QCOMPARE(quint8(mem[1617]), quint8(3));
    QCOMPARE(quint8(mem[718]), quint8(0x84));
    QCOMPARE(quint8(mem[719]), quint8(5));
    QCOMPARE(quint8(mem[720]), quint8(1));
    // One report for the session, whose name has no position number, but one recording for each of
    // the five positions.
    QCOMPARE(QDir(rig.dataDir).entryList({"SIM00042_MagField_*_Zone_3D.amd"}, QDir::Files).size(), 1);
    QCOMPARE(QDir(rig.dataDir).entryList({"SIM00042_MagField_*_Zone_3D_*.bin"}, QDir::Files).size(), 5);
}

// The same motion as the 3D run, but the reference field has an east part, so the fit must work
// with three components and not just the horizontal and vertical ones.
void TestMagCalRuns::vg3dRunFitsInTheModelField()
{
    RunRig rig;
    // The field of the model at the memory's place and date, with its east part.
    const QByteArray memory = deviceMemory(100);
    const QDate date = decimalYearToDate(getFloat(memory, 582));
    PGeoMagModel g(getFloat(memory, 218), getFloat(memory, 562), getFloat(memory, 566), date.year(), date.month(),
                   date.day());
    g.calculate();
    rig.model.E = g.eastComponent();
    // Here H takes the north component alone. The horizontal intensity would count the east part
    // twice, as E already carries it. Z has the opposite sign to the vertical component of the
    // geomagnetic model.
    rig.model.H = g.northComponent();
    rig.model.Z = -g.verticalComponent();
    rig.stream(broadTilts(600, 0), 100);
    PMagFieldClb* e = rig.e;
    QVERIFY(e->setAccumulationTime(6));
    QSignalSpy calc(e, &PMagFieldClb::calculated);
    QVERIFY(e->start(MagFieldClbVG3D));
    QVERIFY(calc.wait(20000 * Slow));
    QCOMPARE(calc.first().first().toBool(), true);
    QCOMPARE(e->statusWord, quint16(IS_STARTED | SUCCESS | ACCEPT_REQUESTED | EXIT_REQUESTED));
    const M3 M = rig.model.M;
    QVERIFY2(matrixError(M, [&](int i, int j) { return e->Tm_c(i, j); }) < 2e-3,
             qPrintable(QString::number(matrixError(M, [&](int i, int j) { return e->Tm_c(i, j); }))));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::fabs(e->Hm0(i, 0) - rig.model.b[i]) < 10.0, qPrintable(QString::number(e->Hm0(i, 0))));
    const quint8 code = e->accuracyCode;

    QSignalSpy loaded(&rig.k, &PKernel::completeParamLoad);
    QVERIFY(e->accept());
    QVERIFY(loaded.wait(5000 * Slow));
    const QByteArray mem = rig.dev.paramMemory();
    QCOMPARE(quint8(mem[1617]), quint8(2));
    QCOMPARE(quint8(mem[718]), quint8(0x85));
    QCOMPARE(quint8(mem[719]), quint8(1));
    QCOMPARE(quint8(mem[720]), code);
    const QStringList reports = QDir(rig.dataDir).entryList({"SIM00042_MagField_*_VG3D.amd"}, QDir::Files);
    QCOMPARE(reports.size(), 1);
    QFile report(rig.dataDir + reports.first());
    QVERIFY(report.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(report.readAll());
    // The report gives the components as the geomagnetic model has them, with four decimals, so
    // the vertical one is not negated as it was for the rig.
    QVERIFY(text.contains(QStringLiteral("    X = %1, Y = %2, Z = %3\n")
                              .arg(QString::number(g.northComponent(), 'f', 4),
                                   QString::number(g.eastComponent(), 'f', 4),
                                   QString::number(g.verticalComponent(), 'f', 4))));
}

// Supplies a core application without a GUI, whose event loop the spies' wait() and the polling
// macros need. The .moc include below is required because the class with Q_OBJECT is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestMagCalRuns)
#include "tst_magcalruns.moc"
