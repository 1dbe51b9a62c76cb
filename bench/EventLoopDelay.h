#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <vector>

// How late the GUI thread's event loop runs: a precise 10 ms timer notes by how much each of its
// ticks comes after its time. The benches of the live window read the 99th percentile.
class EventLoopDelay final
{
public:
    EventLoopDelay()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTick);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_delays.push_back(std::max(0.0, m_tick.nsecsElapsed() / 1e6 - kTick));
            m_tick.restart();
        });
    }

    void start()
    {
        m_tick.start();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        std::sort(m_delays.begin(), m_delays.end());
    }

    // In milliseconds, after stop().
    double p99() const
    {
        return m_delays.empty() ? 0.0 : m_delays[std::min(m_delays.size() - 1, size_t(m_delays.size() * 0.99))];
    }
    double max() const { return m_delays.empty() ? 0.0 : m_delays.back(); }

private:
    static constexpr int kTick = 10;
    QTimer m_timer;
    QElapsedTimer m_tick;
    std::vector<double> m_delays;
};
