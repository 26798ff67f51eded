#pragma once
// The lock of the packet queues (and of the chat log and toast list): a plain
// mutex that std::lock_guard can take. Nothing calls out while holding it.
#include <cstddef>
#include <deque>
#include <mutex>

#include "Network/Packet.h"

class CriticalSectionLock {
public:
    virtual ~CriticalSectionLock() = default;
    void Lock() { m_mu.lock(); }
    void Unlock() { m_mu.unlock(); }
    // BasicLockable, so std::lock_guard<CriticalSectionLock> works.
    void lock() { m_mu.lock(); }
    void unlock() { m_mu.unlock(); }

private:
    std::mutex m_mu;
};

// A first-in first-out queue of packet copies under its own lock.
class PacketQueue {
public:
    void Push(const Packet& packet)
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        m_items.push_back(packet);
    }
    bool Pop(Packet* out)
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        if (m_items.empty()) return false;
        *out = m_items.front();
        m_items.pop_front();
        return true;
    }
    bool IsEmpty()
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        return m_items.empty();
    }
    void Clear()
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        m_items.clear();
    }
    size_t Count()
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        return m_items.size();
    }

private:
    std::deque<Packet> m_items;
    CriticalSectionLock m_lock;
};
