#pragma once
// The window thread busy, as a big file opened, a slow disk or a long paint keeps it: a timer in
// the thread it is made in whose slot sleeps, at moments drawn from a seed, for each of the
// given lengths in turn. Everything else of that thread (queued chunks, timers, paints) waits
// meanwhile; other threads (the serial worker) go on.

#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <chrono>
#include <thread>

class WindowBlocker
{
public:
    // Gaps between two blocks, drawn in [gapMinMs, gapMaxMs].
    WindowBlocker(QList<int> blocksMs, quint32 seed, int gapMinMs = 100, int gapMaxMs = 700)
        : m_blocks(std::move(blocksMs))
        , m_random(seed)
        , m_gapMin(gapMinMs)
        , m_gapMax(qMax(gapMinMs, gapMaxMs))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { block(); });
    }

    void start() { scheduleNext(); }
    int blocksDone() const { return m_done; }
    bool finished() const { return m_done >= m_blocks.size(); }
    // The least time the blocks take with their gaps.
    int totalMs() const
    {
        int total = 0;
        for (int ms : m_blocks)
            total += ms + m_gapMax;
        return total;
    }

private:
    void scheduleNext()
    {
        if (!finished())
            m_timer.start(m_gapMin + int(m_random.bounded(quint32(m_gapMax - m_gapMin + 1))));
    }
    void block()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_blocks.at(m_done)));
        ++m_done;
        scheduleNext();
    }

    QList<int> m_blocks;
    QRandomGenerator m_random;
    int m_gapMin;
    int m_gapMax;
    int m_done = 0;
    QTimer m_timer;
};
