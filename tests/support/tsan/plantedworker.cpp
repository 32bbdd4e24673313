// The program the thread check's own test runs under the sanitizer, with the serial worker copied
// and races planted in the copy (tests/support/tsan/CMakeLists.txt).
//
//   tsan_plantedworker planted   the worker streams while the window thread asks isPortOpen():
//                                the planted races, and nothing else, must be reported
//   tsan_plantedworker ordered   what Qt orders for the program, and nothing raced: no report of
//                                the program's may come (a pooled thread that has ended, its
//                                object deleted by its pool, among it)
//   tsan_plantedworker sequenced two races beside emissions, their steps held in one order (by
//                                atomics the sanitizer takes no order from): a write beside an
//                                emission nobody receives, read after this thread has handled
//                                an event of its own; a write after an emission this thread
//                                receives queued, read by that call once the thread has emitted
//                                again; a write beside a connection made to one of an
//                                object's signals, read after another of its signals was
//                                emitted; an object another thread emitted on, deleted
//                                after that emission. Each must be reported every time.
// It prints "done" when it has run its whole course.

#include "kernel/link/pserial.h"

#include "tests/support/simdevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <dlfcn.h>

extern bool plantedRaces;
extern qint64 plantedAfterEmission;

// A value of the program's own type, copied by the program's code when a call carrying it is
// queued (after Qt has made the call's event).
struct Carried
{
    std::array<qint64, 6> values;
};
Q_DECLARE_METATYPE(Carried)

class Carrier : public QObject
{
    Q_OBJECT
signals:
    void carried(Carried value);
};

namespace {

QByteArray streamUnit()
{
    return QByteArray(64, '\x5A');
}

bool openOnStreamingDevice(PSerial& serial, SimDevice& dev)
{
    SimStream stream;
    stream.units = {streamUnit()};
    stream.rateHz = 400;
    dev.startStreaming(stream);
    P_SerialSettings s{115200, 8, 0, 1, 0};
    serial.setSettings(&s);
    return serial.open(dev.portName());
}

// Whether a thread has ended, asked of Qt itself: the test programs' own isFinished() tells the
// sanitizer of the thread's end, and what is tested here is an end nothing in the program saw.
bool endedUnseen(const QThread* thread)
{
    using IsFinished = bool (*)(const QThread*);
    static const auto qt = reinterpret_cast<IsFinished>(::dlsym(RTLD_NEXT, "_ZNK7QThread10isFinishedEv"));
    return qt(thread);
}

// The window thread keeps asking while the worker reads the stream.
int planted()
{
    plantedRaces = true;
    SimDevice dev;
    PSerial serial;
    // The chunks come to this thread queued; the worker writes on after handing each on.
    QObject receiver;
    qint64 afterEmission = 0;
    QObject::connect(&serial, &PSerial::serialReceived, &receiver, [&afterEmission](const QByteArray&, qint64) {
        afterEmission += plantedAfterEmission; // planted read: after an emission received in another thread
    });
    if (!openOnStreamingDevice(serial, dev))
        return 3;
    QElapsedTimer clock;
    clock.start();
    int open = 0;
    while (clock.elapsed() < 1500) {
        open += serial.isPortOpen();
        QCoreApplication::processEvents();
        QThread::usleep(300);
    }
    serial.close();
    return open > 0 && afterEmission != 0 ? 0 : 4;
}

// A thread that leaves a result in its own object, read after its end and then deleted, as a
// window does with its session.
class Session : public QThread
{
public:
    std::array<qint64, 8> result{};

protected:
    void run() override
    {
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = qint64(i) * 7 + 1;
    }
};

int ordered()
{
    qint64 seen = 0;
    // Its end seen by wait() after it has ended, by isFinished() and by isRunning().
    for (int i = 0; i < 3; ++i) {
        auto session = std::make_unique<Session>();
        session->start();
        QThread::msleep(50);
        if (i == 0) {
            session->wait();
        } else if (i == 1) {
            while (!session->isFinished())
                QThread::msleep(2);
        } else {
            while (session->isRunning())
                QThread::msleep(2);
        }
        seen += session->result[i + 1];
    }

    // A pooled thread whose time without work has run out: it ends (emitting its end) and its
    // pool, deleted afterwards, deletes its object after a wait inside Qt.
    {
        auto pool = std::make_unique<QThreadPool>();
        pool->setExpiryTimeout(1);
        // Not on this thread's stack (whose memory the next calls take again): relaxed only, no
        // order for the sanitizer.
        static std::atomic<QThread*> pooled{nullptr};
        pool->start([] { pooled.store(QThread::currentThread(), std::memory_order_relaxed); });
        while (!pooled.load(std::memory_order_relaxed) || !endedUnseen(pooled.load(std::memory_order_relaxed)))
            QThread::msleep(1);
        pool.reset();
    }

    // Queued calls both ways, each reading what its poster wrote before posting: a signal emitted
    // in a thread and received in this one (a blocking one too, whose slot's writes the thread
    // reads once the call returns), a queued invokeMethod into a thread's event loop, and a
    // deleteLater of an object of that thread.
    {
        QObject receiver;
        QObject queued;
        QObject blocking;
        std::array<qint64, 4> posted{};
        qint64 answered = 0;
        qint64 sum = 0;
        QObject::connect(&queued, &QObject::objectNameChanged, &receiver, [&](const QString&) {
            sum += posted[0]; // read by a queued call
        });
        QObject::connect(&blocking, &QObject::objectNameChanged, &receiver,
                         [&](const QString&) { answered = posted[1] + 1; }, Qt::BlockingQueuedConnection);
        std::unique_ptr<QThread> poster(QThread::create([&] {
            posted[0] = 13;
            queued.setObjectName(QStringLiteral("posted"));
            posted[1] = 17;
            blocking.setObjectName(QStringLiteral("blocking"));
            posted[2] = answered * 2; // read after a blocking call returned
        }));
        poster->start();
        while (!poster->isFinished()) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        if (sum != 13 || posted[2] != 36)
            return 6;

        QThread loop; // runs an event loop
        loop.start();
        auto* inLoop = new QObject;
        inLoop->moveToThread(&loop);
        posted[3] = 19;
        qint64 taken = 0;
        QMetaObject::invokeMethod(inLoop, [&] { taken = posted[3]; }, Qt::QueuedConnection);
        struct Gone : QObject
        {
            const qint64* posted = nullptr;
            qint64* seen = nullptr;
            ~Gone() override { *seen = *posted; }
        };
        qint64 beforeDeletion = 0;
        qint64 seenAtDeletion = 0;
        auto* gone = new Gone;
        gone->posted = &beforeDeletion;
        gone->seen = &seenAtDeletion;
        gone->moveToThread(&loop);
        beforeDeletion = 23;
        gone->deleteLater();
        QMetaObject::invokeMethod(inLoop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        loop.wait();
        delete inLoop;
        if (taken != 19 || seenAtDeletion != 23)
            return 7;
        seen += taken;
    }

    // Calls carrying a value of the program's own type, queued to this thread while it is busy
    // (awake, handling no events) and run afterwards: what the call carries is the program's
    // copy, made in the posting thread after the call's event was made.
    {
        Carrier carrier;
        QObject receiver;
        std::atomic<bool> posted{false}; // relaxed only: no order for the sanitizer
        qint64 sum = 0;
        QObject::connect(&carrier, &Carrier::carried, &receiver, [&sum](const Carried& value) {
            for (qint64 v : value.values)
                sum += v; // read by a queued call carrying the program's own type
        });
        std::unique_ptr<QThread> poster(QThread::create([&] {
            for (int i = 0; i < 3; ++i) {
                Carried value;
                for (int k = 0; k < int(value.values.size()); ++k)
                    value.values[k] = 100 * i + k + 1;
                emit carrier.carried(value);
            }
            posted.store(true, std::memory_order_relaxed);
        }));
        poster->start();
        while (!posted.load(std::memory_order_relaxed))
            QThread::yieldCurrentThread();
        QCoreApplication::sendPostedEvents(&receiver);
        poster->wait();
        if (sum != 3 * 21 + 6 * 300) // 1..6 three times, and 100 and 200 added to six values each
            return 8;
        seen += sum;
    }

    // One signal queued to two threads; the call in the second thread posts on from inside its
    // slot to this one; a blocking signal with receivers in two threads, whose slots' writes the
    // emitting thread reads once the calls return.
    {
        QThread loop;
        loop.start();
        QObject fan;
        QObject here;
        auto* there = new QObject;
        there->moveToThread(&loop);
        QObject relay; // emitted in the loop's thread, received here
        qint64 written = 0;
        qint64 inSlot = 0;
        qint64 readHere = 0;
        qint64 readThere = 0;
        qint64 relayed = 0;
        std::array<qint64, 2> answers{};
        QObject::connect(&fan, &QObject::objectNameChanged, &here, [&](const QString&) { readHere = written; });
        QObject::connect(&fan, &QObject::objectNameChanged, there, [&](const QString&) {
            readThere = written;
            inSlot = written + 1; // written in a slot, then posted on from it
            relay.setObjectName(QStringLiteral("relayed"));
        });
        QObject::connect(&relay, &QObject::objectNameChanged, &here, [&](const QString&) { relayed = inSlot; });
        QObject both;
        QObject::connect(&both, &QObject::objectNameChanged, &here,
                         [&](const QString&) { answers[0] = written * 2; }, Qt::BlockingQueuedConnection);
        QObject::connect(&both, &QObject::objectNameChanged, there,
                         [&](const QString&) { answers[1] = written * 3; }, Qt::BlockingQueuedConnection);
        qint64 answered = 0;
        std::unique_ptr<QThread> poster(QThread::create([&] {
            written = 29;
            fan.setObjectName(QStringLiteral("fan"));
            both.setObjectName(QStringLiteral("both"));
            answered = answers[0] + answers[1]; // read after two blocking calls returned
        }));
        poster->start();
        while (!poster->isFinished()) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        while (relayed == 0 && loop.isRunning()) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        QMetaObject::invokeMethod(there, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        loop.wait();
        delete there;
        if (readHere != 29 || readThere != 29 || relayed != 30 || answered != 29 * 5)
            return 9;
        seen += answered;
    }

    // A direct connection made while the worker runs: Qt publishes its slot object, and what it
    // holds, to the worker. What the slot counted is read once the worker has ended.
    SimDevice dev;
    PSerial serial;
    if (!openOnStreamingDevice(serial, dev))
        return 3;
    qint64 counted = 0;
    const std::array<qint64, 4> weights{3, 5, 7, 11};
    QObject::connect(
        &serial, &PSerial::serialReceived, &serial,
        [&counted, weights](const QByteArray& chunk, qint64) { counted += chunk.size() * weights[1]; },
        Qt::DirectConnection);
    // The chunks themselves come to this thread queued.
    qint64 received = 0;
    QObject receiver;
    QObject::connect(&serial, &PSerial::serialReceived, &receiver,
                     [&received](const QByteArray& chunk, qint64) { received += chunk.count('\x5A'); });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 800) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    serial.close();
    if (serial.isRunning())
        return 5;
    return seen > 0 && counted > 0 && received > 0 ? 0 : 4;
}

qint64 sequencedQuiet = 0;
qint64 sequencedAfter = 0;
qint64 sequencedBesideConnection = 0;

int sequenced()
{
    std::atomic<int> step{0}; // relaxed only: no order for the sanitizer
    const auto waitFor = [&step](int wanted) {
        while (step.load(std::memory_order_relaxed) < wanted)
            QThread::yieldCurrentThread();
    };
    QObject quiet; // nobody is connected to it
    QObject loud;
    QObject receiver;
    auto* doomed = new QObject; // emitted on in the worker, deleted in this thread
    // A port has many signals: a connection made to one of them orders nothing for another.
    QSerialPort port;
    qint64 readInCall = 0;
    bool first = true;
    QObject::connect(&loud, &QObject::objectNameChanged, &receiver, [&](const QString&) {
        if (std::exchange(first, false))
            readInCall = sequencedAfter; // planted read: after an emission received in another thread, in sequence
    });
    std::unique_ptr<QThread> worker(QThread::create([&] {
        sequencedQuiet = 1; // planted write: beside an emission nobody receives, in sequence
        quiet.setObjectName(QStringLiteral("quiet"));
        step.store(1, std::memory_order_relaxed);
        waitFor(2);
        loud.setObjectName(QStringLiteral("first"));
        sequencedAfter = 2; // planted write: after an emission received in another thread, in sequence
        loud.setObjectName(QStringLiteral("second"));
        step.store(3, std::memory_order_relaxed);
        waitFor(4);
        sequencedBesideConnection = 3; // planted write: beside a connection to another signal, in sequence
        QObject::connect(&port, &QSerialPort::dataTerminalReadyChanged, &port, [](bool) {});
        step.store(5, std::memory_order_relaxed);
        doomed->setObjectName(QStringLiteral("doomed"));
        step.store(6, std::memory_order_relaxed);
    }));
    worker->start();
    waitFor(1);
    // An event of this thread's own, handled after the quiet emission.
    QObject self;
    QMetaObject::invokeMethod(&self, [] {}, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents(&self);
    const qint64 quietSeen = sequencedQuiet; // planted read: beside an emission nobody receives, in sequence
    step.store(2, std::memory_order_relaxed);
    waitFor(3);
    // Both calls posted: the first is run after the second emission.
    QCoreApplication::sendPostedEvents(&receiver);
    step.store(4, std::memory_order_relaxed);
    waitFor(5);
    port.setObjectName(QStringLiteral("port"));
    const qint64 besideConnection = sequencedBesideConnection; // planted read: beside a connection to another signal, in sequence
    waitFor(6);
    delete doomed; // planted free: an emitting object deleted by another thread, in sequence
    worker->wait();
    return quietSeen == 1 && readInCall == 2 && besideConnection == 3 ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* what = argc > 1 ? argv[1] : "";
    int status = 2;
    if (std::strcmp(what, "planted") == 0)
        status = planted();
    else if (std::strcmp(what, "ordered") == 0)
        status = ordered();
    else if (std::strcmp(what, "sequenced") == 0)
        status = sequenced();
    if (status == 0)
        std::printf("done\n");
    return status;
}

#include "plantedworker.moc"
