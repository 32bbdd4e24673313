// The program the thread check's own test runs under the sanitizer, with the serial worker copied
// and races planted in the copy (tests/support/tsan/CMakeLists.txt).
//
//   tsan_plantedworker planted   the worker streams while the window thread asks isPortOpen():
//                                the planted races, and nothing else, must be reported
//   tsan_plantedworker ordered   what Qt orders for the program, and nothing raced: no report of
//                                the program's may come
// It prints "done" when it has run its whole course.

#include "kernel/link/pserial.h"

#include "tests/support/simdevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

extern bool plantedRaces;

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

// The window thread keeps asking while the worker reads the stream.
int planted()
{
    plantedRaces = true;
    SimDevice dev;
    PSerial serial;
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
    return open > 0 ? 0 : 4;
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
    if (status == 0)
        std::printf("done\n");
    return status;
}
