#pragma once
// A Win32-style event on a mutex and a condition variable: manual or
// automatic reset, waited on with a time-out.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

class Event {
public:
    explicit Event(bool manualReset = false, bool initial = false) : m_manual(manualReset), m_set(initial) {}
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(m_mu);
            m_set = true;
        }
        if (m_manual) m_cv.notify_all(); else m_cv.notify_one();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_set = false;
    }
    // True when signalled within timeoutMs (UINT32_MAX waits for ever).
    bool Wait(uint32_t timeoutMs = UINT32_MAX)
    {
        std::unique_lock<std::mutex> lock(m_mu);
        auto ready = [this] { return m_set; };
        if (timeoutMs == UINT32_MAX) m_cv.wait(lock, ready);
        else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) return false;
        if (!m_manual) m_set = false;
        return true;
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_manual;
    bool m_set;
};

} // namespace plat
