// What a user pays for the densest stream a line carries: the full-output format at the highest
// rate 921600 bit/s allows (1990 packages of 42 bytes a second), sent by a feeder thread into a
// pseudo-terminal at the line's pace (the packages due every millisecond, as a USB serial adapter
// hands them over), read by the real serial worker PSerial and handed to the GUI thread, which
// frames, decodes, averages and emits every sample and, with recording on, writes the ".bin".
//
// One iteration is one second of stream. "percent_of_one_core" is the CPU time of the program's
// own threads (GUI thread and serial worker, each read from its own thread clock) per second of
// stream; "gui_percent" and "serial_percent" split it; "reads_per_second" counts the worker's
// chunks. Target: at most 3 % with recording. Run in a Release tree without sanitizers; the
// figures include the scheduling of a shared machine.

#include "decoding/pdata.h"
#include "kernel/link/packagereader.h"
#include "kernel/link/pserial.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRate = 1990;      // packages per second at 921600 bit/s (11 bits per byte)
constexpr int kBaud = 921600;
constexpr qint64 kSliceNs = 1000000; // the feeder hands over what is due every millisecond

quint16 sum16(const QByteArray &p)
{
    quint32 s = 0;
    for (qsizetype i = 2; i + 2 < p.size(); ++i)
        s += quint8(p[i]);
    return quint16(s);
}

QByteArray package(quint8 code, const QByteArray &payload)
{
    const int length = int(payload.size()) + 6;
    QByteArray p;
    p.append(char(0xAA)).append(char(0x55)).append(char(1)).append(char(code));
    p.append(char(length & 0xFF)).append(char(length >> 8)).append(payload).append(2, '\0');
    const quint16 s = sum16(p);
    p[p.size() - 2] = char(s & 0xFF);
    p[p.size() - 1] = char(s >> 8);
    return p;
}

// A format-0 sample: attitude, raw sensor words, and the status word's sub-frame index cycling.
QByteArray fullOutputSample(int i)
{
    QByteArray pl(34, '\0');
    auto put = [&](int at, quint16 v) {
        pl[at] = char(v & 0xFF);
        pl[at + 1] = char(v >> 8);
    };
    put(0, quint16(9000 + i % 100));
    put(2, quint16(-150));
    put(4, 230);
    for (int k = 0; k < 9; ++k)
        put(6 + 2 * k, quint16(100 * (k + 1) + i % 7));
    put(28, 0);
    put(30, 1200);
    put(32, quint16(0x0640 | (i % 7)));
    return package(0x80, pl);
}

double clockSeconds(clockid_t id)
{
    timespec t{};
    clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Writes packages into the master side of the terminal at kRate, each slice's due packages at once.
class Feeder
{
public:
    explicit Feeder(int master) : m_master(master)
    {
        for (int i = 0; i < kRate; ++i)
            m_second += fullOutputSample(i);
    }
    ~Feeder() { stop(); }

    void start()
    {
        m_run = true;
        m_thread = std::thread([this] { loop(); });
    }
    void stop()
    {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 packagesSent() const { return m_sent; }

private:
    void loop()
    {
        const qint64 start = monotonicNs();
        qint64 next = start;
        qint64 sent = 0;
        const qsizetype size = m_second.size() / kRate;
        while (m_run) {
            next += kSliceNs;
            timespec at{time_t(next / 1000000000), long(next % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            const qint64 due = (next - start) * kRate / 1000000000;
            QByteArray bytes;
            for (; sent < due; ++sent)
                bytes.append(m_second.constData() + (sent % kRate) * size, size);
            for (qsizetype off = 0; off < bytes.size();) {
                const ssize_t w = ::write(m_master, bytes.constData() + off, size_t(bytes.size() - off));
                if (w <= 0)
                    break;
                off += w;
            }
            m_sent = sent;
        }
    }

    int m_master;
    QByteArray m_second;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::atomic<qint64> m_sent{0};
};

void streamOverTerminal(benchmark::State &state, bool recording)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    QTemporaryDir dir;
    PKernel kernel;
    TPrmData &dev = kernel.deviceParam()->image;
    dev.OutputDataFormat = FullOutput;
    dev.Params.Period = kRate;
    dev.averagingCount = 1;
    dev.gyroScale = 100;
    dev.accScale = 10000;
    dev.magScale = 10;
    kernel.setRecordEnabled(true);
    kernel.setRecording(recording);
    PData *data = kernel.data();
    data->setDataDir(dir.path() + "/");
    data->reset();
    {
        QMutexLocker lock(data->mutex());
        data->current.running = 1;
    }
    // As a run leaves it: the worker feeds the reader, the reader feeds the streaming step.
    QObject::connect(kernel.reader(), &PCommandsDataReader::selectedNextPackage, &kernel, &PKernel::runTrevantStep8);
    kernel.receiveRawData(package(0, QByteArray(50, '\0')));

    PSerial *serial = kernel.serial();
    P_SerialSettings settings{kBaud, 8, 0, 1, 0};
    serial->setSettings(&settings);
    // Thread clock ids are negative numbers on Linux: a flag says when it is known.
    std::atomic<clockid_t> workerClock{0};
    std::atomic<bool> workerClockKnown{false};
    std::atomic<qint64> reads{0};
    QObject::connect(serial, &PSerial::serialReceived, serial, [&](const QByteArray &) {
        if (!workerClockKnown.load()) {
            clockid_t id;
            if (pthread_getcpuclockid(pthread_self(), &id) == 0) {
                workerClock = id;
                workerClockKnown = true;
            }
        }
        ++reads;
    }, Qt::DirectConnection);
    QObject::connect(serial, &PSerial::serialReceived, kernel.reader(), &PCommandsDataReader::receiveData);
    if (!serial->open(QString::fromLatin1(name))) {
        state.SkipWithError("the serial worker did not open the terminal");
        ::close(master);
        ::close(slave);
        return;
    }

    int emitted = 0;
    QObject::connect(&kernel, qOverload<P_Data>(&PKernel::completeRunTrevant), &kernel, [&](const P_Data &) { ++emitted; });

    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };

    Feeder feeder(master);
    feeder.start();
    runFor(300); // settle: the worker has read, its clock is known
    const clockid_t worker = workerClock.load();
    if (!workerClockKnown.load()) {
        feeder.stop();
        serial->close();
        state.SkipWithError(qPrintable(QStringLiteral("no data reached the worker (%1 packages sent, %2 reads)").arg(feeder.packagesSent()).arg(reads.load())));
        return;
    }

    double gui = 0;
    double serialCpu = 0;
    qint64 readCount = 0;
    for (auto _ : state) {
        const double gui0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double ser0 = clockSeconds(worker);
        const qint64 reads0 = reads;
        runFor(1000);
        gui += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
        serialCpu += clockSeconds(worker) - ser0;
        readCount += reads - reads0;
    }
    feeder.stop();
    runFor(200); // the last bytes through
    serial->close();

    const double n = double(state.iterations());
    state.counters["percent_of_one_core"] = 100.0 * (gui + serialCpu) / n;
    state.counters["gui_percent"] = 100.0 * gui / n;
    state.counters["serial_percent"] = 100.0 * serialCpu / n;
    state.counters["reads_per_second"] = double(readCount) / n;
    state.SetItemsProcessed(state.iterations() * kRate);
    if (emitted != feeder.packagesSent() || data->currentRecord().skipCount != 0)
        state.SkipWithError("packages were lost");
    {
        QMutexLocker lock(data->mutex());
        data->current.running = 0;
    }
    ::close(master);
    ::close(slave);
}

void BM_FullOutputOverTerminalRecorded(benchmark::State &state)
{
    streamOverTerminal(state, true);
}

void BM_FullOutputOverTerminalNotRecorded(benchmark::State &state)
{
    streamOverTerminal(state, false);
}

} // namespace

BENCHMARK(BM_FullOutputOverTerminalRecorded)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FullOutputOverTerminalNotRecorded)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
