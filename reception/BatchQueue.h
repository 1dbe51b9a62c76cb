#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <deque>
#include <type_traits>
#include <utility>

// The hand-over queue between a live source and the main window's poll timer: the source pushes
// from its own thread (or the GUI thread), the poll timer takes the oldest batch. Batches whose
// text is a heap string own it; the queue deletes what nobody took.
template <typename Batch> class BatchQueue final
{
public:
    BatchQueue() = default;
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;
    ~BatchQueue()
    {
        if constexpr (std::is_pointer_v<decltype(Batch::text)>) {
            for (const Batch& b : m_batches)
                delete b.text;
        }
    }

    void push(Batch batch)
    {
        const QMutexLocker lock(&m_mutex);
        m_batches.push_back(std::move(batch));
    }

    // Moves the oldest batch into `out` and returns how many are still queued; -1 and `out`
    // untouched when the queue is empty.
    int take(Batch& out)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_batches.empty())
            return -1;
        out = std::move(m_batches.front());
        m_batches.pop_front();
        return int(m_batches.size());
    }

    int size() const
    {
        const QMutexLocker lock(&m_mutex);
        return int(m_batches.size());
    }

private:
    mutable QMutex m_mutex;
    std::deque<Batch> m_batches;
};
