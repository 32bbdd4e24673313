#include "plugins/accuracy/devicewait.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

namespace accuracy {

bool TDeviceWait::Run(const std::function<int(devicelib::TProgress*)>& request, const std::function<void(int)>& show,
                      int* result)
{
    devicelib::TProgress progress{0};
    int returned = 1;
    std::unique_ptr<QThread> thread(QThread::create([&] { returned = request(&progress); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    int shown = -1;
    const auto look = [&] {
        const int attempt = progress.load();
        if (attempt != shown) {
            shown = attempt;
            if (show)
                show(attempt);
        }
    };
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &loop, look);
    FLeft = false;
    FThread = thread.get();
    thread->start();
    look();
    tick.start();
    // Ends when the thread has finished (a finish before this point is delivered to the loop),
    // or when the application quits (every loop of this thread ends then): the request is left.
    loop.exec();
    tick.stop();
    if (!thread->isFinished())
        Leave();
    thread->wait();
    FThread = nullptr;
    if (result)
        *result = returned;
    return !FLeft;
}

void TDeviceWait::Leave()
{
    if (!FThread)
        return;
    FLeft = true;
    FThread->requestInterruption();
}

} // namespace accuracy
