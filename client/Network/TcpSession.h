#pragma once
// The session of one game connection: a session thread that connects the
// socket, waits on it and cuts the received bytes into packets; a send queue
// and a receive queue between that thread and the main thread; and the send
// step, which turns queued packets into frames and writes them.
//
// Each frame is built and scrambled once. A frame the socket takes only in
// part is finished when the socket is writable again, never enciphered
// anew, and the queue drains until it is empty or the socket would block.
//
// The session thread never reports to the screens itself: when its
// connection ends unasked it records how (EndRecord) and raises event 4; the
// network client reports it on the main thread. The thread is stopped by a
// flag and a wake event and joined by whoever stops it; no callback runs
// under a lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Network/PacketQueue.h"
#include "Network/TcpSocket.h"
#include "Network/WireFrame.h"

// Session events passed to the callback.
enum SessionEvent : int32_t {
    kSessionConnected = 1, // the connection is established
    kSessionRead = 2,
    kSessionWrite = 3,
    kSessionClosed = 4,    // the connection ended or could not be made (see EndRecord)
    kSessionStepFailed = 5,
};

class NetSession {
public:
    using EventCallback = std::function<void(int32_t event, intptr_t arg)>;

    // How the connection ended, as the session thread saw it.
    struct EndRecord {
        // -1: the connect failed (after the reconnects there were); 0: the
        // connection closed or failed; 2: stopped on request.
        int32_t result = 0;
        // The connection had been made, and how long it had stood (ms).
        bool wasConnected = false;
        uint32_t connectedMs = 0;
        // Why, for the log ("peer closed", "bad length 3", ...).
        std::string reason;
    };

    NetSession();
    virtual ~NetSession();

    virtual int32_t Run() = 0;
    virtual int32_t OnWrite() = 0;
    virtual int32_t OnRead() = 0;
    virtual void Close() = 0;

    // Stores the socket, the user value, the server lists, the index and the callback.
    bool Setup(TcpSocket* socket, intptr_t userValue, const std::vector<std::string>* addresses,
               const std::vector<int32_t>* ports, int32_t serverIndex, EventCallback callback);
    // Starts the session thread (a finished earlier one is joined first).
    bool StartThread();
    // Stops the session thread (flag, wake, join), then closes: what is
    // queued goes out as far as the socket takes it without waiting, then
    // both queues are emptied. Main thread only.
    bool Stop();
    // Queues a copy; packets shorter than 4 or longer than 8,192 bytes are
    // refused. A packet that would take the send queue past its bound is
    // refused too, and ends the connection as a loss.
    bool QueueSend(const Packet& packet);
    bool PopReceived(Packet* out);
    // True while the session thread runs.
    bool IsRunning() const { return m_running.load(); }
    int32_t ServerIndex() const { return m_serverIndex.load(); }
    EndRecord GetEndRecord();
    size_t SendQueueCount() { return m_sendQueue.Count(); }
    size_t ReceiveQueueCount() { return m_receiveQueue.Count(); }
    // The bound of each queue, in the queued packets' own bytes: option.ini
    // [Network] QueueBytes, 8 MiB when unset. A peer that stops reading, or
    // sends faster than the game takes, ends its connection at the bound.
    void SetQueueBound(size_t bytes);
    size_t QueueBound() const { return m_queueBound; }

protected:
    void ThreadMain();
    // On the session thread after a failed connect: picks another server of
    // the group (at most three reconnects per run) and makes its socket.
    bool Reconnect();
    int32_t DrawOtherIndex(int32_t current);
    // A queue reached its bound: the connection ends as a loss.
    virtual void OnQueueBound(const char* why) = 0;

    EventCallback m_callback;
    intptr_t m_userValue = 0;
    TcpSocket* m_socket = nullptr;
    const std::vector<std::string>* m_addresses = nullptr;
    const std::vector<int32_t>* m_ports = nullptr;
    std::atomic<int32_t> m_serverIndex{0};

    PacketQueue m_sendQueue;
    PacketQueue m_receiveQueue;
    size_t m_queueBound = PacketQueue::kDefaultBound;
    CriticalSectionLock m_sendLock; // the send step: queue head, frame, socket writes

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    plat::WakeEvent m_wake;     // work waits: a frame to send, a failed write, a stop
    plat::WakeEvent m_stopWake; // stop only: cuts a connect short

    std::mutex m_endMutex;
    EndRecord m_end;

    uint32_t m_connectTime = 0; // session thread only
};

class TcpSession : public NetSession {
public:
    TcpSession();
    ~TcpSession() override;

    int32_t Run() override;
    // The send step; runs on the caller's thread after each SendPacket and
    // on the session thread when the socket is writable. 0, or non-zero
    // when the connection failed.
    int32_t OnWrite() override;
    int32_t OnRead() override;
    void Close() override;
    // Login XOR of 1000 and 1007, queue, then the send step. False when no
    // session runs (nothing is queued then, so nothing reaches a later server).
    bool SendPacket(Packet& packet);
    // XORs n bytes with *key; returns 1.
    static int XorBody(uint8_t* bytes, size_t n, const uint8_t* key);

    // The connection is made and the send step may write.
    bool IsReady() const { return m_ready.load(); }
    // Frames sent whole so far on this connection (tests).
    uint32_t FramesSent() const { return m_framesSent.load(); }

protected:
    void OnQueueBound(const char* why) override;

private:
    // The connection ended on the session thread: no more writes.
    void OnClosed();
    bool HasPendingWrite();

    PacketCutter m_cutter;            // session thread only
    std::atomic<bool> m_ready{false}; // connected: the send step may write
    std::atomic<bool> m_failed{false};
    std::atomic<uint32_t> m_framesSent{0};
    std::string m_failReason;         // under m_sendLock

    // The frame being written, under m_sendLock.
    uint8_t m_frame[kMaxFrameSize];
    size_t m_frameSize = 0;
    size_t m_frameOffset = 0;
};
