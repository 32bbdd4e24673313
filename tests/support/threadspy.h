#pragma once
// A signal spy for signals emitted in another thread (a replay's, a serial worker's): the
// emissions reach it queued, and are recorded in the thread that made it, so that what a test
// reads is never written beside it. It reads as a QSignalSpy does: a list of the emissions, each
// the list of its arguments; wait() processes events until one more has come.
//
//   ThreadSpy records(&kernel, qOverload<P_Data>(&PKernel::completeRunTrevant));
//   QVERIFY(records.wait(5000));
//
// The arguments' types must be registered for queued connections.

#include <QList>
#include <QObject>
#include <QTest>
#include <QVariant>

#include <type_traits>

class ThreadSpy : public QObject, public QList<QList<QVariant>>
{
public:
    template <typename Sender, typename... Args>
    ThreadSpy(const Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(
            sender, signal, this,
            [this](Args... args) { append(QList<QVariant>{QVariant::fromValue(std::decay_t<Args>(args))...}); },
            Qt::QueuedConnection);
    }

    // True once an emission more than now has come within timeoutMs.
    bool wait(int timeoutMs = 5000)
    {
        const qsizetype before = size();
        return QTest::qWaitFor([&] { return size() > before; }, timeoutMs);
    }
};
