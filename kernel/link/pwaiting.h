#pragma once
// Lets the calling thread wait for a signal, up to a time limit, while its events keep being
// processed. Connect the awaited signal to completeProcess(bool), then call wait(ms) and read
// result() / completed(). The wait runs no nested QEventLoop (whose start drops a quit the
// application has posted): a program closed before or during a wait still ends.

#include <QElapsedTimer>
#include <QObject>

class PWaiting : public QObject
{
    Q_OBJECT
public:
    explicit PWaiting(QObject* parent = nullptr);

    // waiting := true, result := false, completed := false, start the clock, and drop every
    // connection whose sender is this object.
    void prepare();
    // Processes the calling thread's events until completeProcess() runs or ms milliseconds
    // have passed. The thread sleeps in its event loop meanwhile.
    void wait(int ms);

    bool isWaiting() const { return m_waiting; }
    bool result() const { return m_result; }
    bool completed() const { return m_completed; }
    // Milliseconds since prepare() or the start of the last wait().
    qint64 elapsed() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }

public slots:
    void completeProcess(bool success);

private:
    bool m_waiting = false;
    bool m_result = false;
    bool m_completed = false;
    QElapsedTimer m_clock;
};
