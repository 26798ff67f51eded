#pragma once
// The lock of the packet queues, the chat log and the toast list: a plain
// mutex that std::lock_guard can take. Nothing calls out while holding it.
#include <mutex>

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
