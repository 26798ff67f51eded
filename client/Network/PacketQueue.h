#pragma once
// The session's send and receive queues of packet copies.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "Network/Packet.h"
#include "Utility/CriticalSectionLock.h"

// A first-in first-out queue of packet copies under its own lock. Each copy
// keeps only the packet's own bytes (its length field's worth), and the
// queue holds at most a bound of them: a 4-byte packet counts 4 bytes, not
// its whole body.
class PacketQueue {
public:
    static constexpr size_t kDefaultBound = 8u << 20;

    // Refused (false, nothing queued) when the packet would take the queue
    // past its bound.
    bool Push(const Packet& packet)
    {
        size_t n = packet.GetLength();
        if (n < Packet::kHeaderSize) n = Packet::kHeaderSize;
        if (n > Packet::kMaxSize) n = Packet::kMaxSize;
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        if (m_bytes + n > m_bound) return false;
        m_items.emplace_back(packet.Body(), packet.Body() + n);
        m_bytes += n;
        return true;
    }
    // The packet as it was queued, its cursors at the start of the payload.
    bool Pop(Packet* out)
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        if (m_items.empty()) return false;
        const std::vector<uint8_t>& bytes = m_items.front();
        std::memcpy(out->Body(), bytes.data(), bytes.size());
        out->Reset();
        m_bytes -= bytes.size();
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
        m_bytes = 0;
    }
    size_t Count()
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        return m_items.size();
    }
    // The bytes of the packets queued.
    size_t Bytes()
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        return m_bytes;
    }
    void SetBound(size_t bytes)
    {
        std::lock_guard<CriticalSectionLock> hold(m_lock);
        m_bound = bytes;
    }

private:
    std::deque<std::vector<uint8_t>> m_items;
    size_t m_bytes = 0;
    size_t m_bound = kDefaultBound;
    CriticalSectionLock m_lock;
};
