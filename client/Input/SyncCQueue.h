#pragma once
// The key ring: a DL_CQueue that the keyboard thread fills and the router
// drains on the main thread. Every operation takes the ring's lock, so the
// count, head and tail stay consistent between the two threads; a push into
// a full ring still drops the oldest event.
#include "Utility/DL_CQueue.h"

#include <mutex>

class SyncCQueue {
public:
    explicit SyncCQueue(int32_t nodes) : m_queue(nodes) {}

    void Push(const InputEvent& event)
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_queue.Push(event);
    }
    bool Pop(InputEvent* out)
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_queue.Pop(out);
    }
    int32_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_queue.Count();
    }
    int32_t Capacity()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_queue.capacity;
    }
    // Pops and clears every entry; the nodes stay.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        InputEvent e;
        while (m_queue.Pop(&e)) {
        }
    }

private:
    std::mutex m_mu;
    DL_CQueue m_queue;
};
