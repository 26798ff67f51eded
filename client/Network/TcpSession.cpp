/*
 * Runs one game connection on its own thread and gives the main thread queues to talk to it.
 * StartThread spawns ThreadMain, which calls Run; if a connect fails after the server login,
 * Reconnect picks another server of the group and Run starts again. Run connects, sends what was
 * already queued, then polls: OnRead cuts bytes into the receive queue, and OnWrite turns
 * send-queue packets into frames under m_sendLock. SendPacket is the main thread's way in: it
 * queues, writes what it can and wakes the thread. Stop joins the thread and then calls Close,
 * which flushes and empties both queues.
 */
#include "Network/TcpSession.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Network/Opcodes.h"
#include "Network/SessionData.h"
#include "platform/system/Clock.h"

NetSession::NetSession() = default;

// The TcpSession destructor has normally joined by now. Close is not called here because the
// derived part is already destroyed.
NetSession::~NetSession()
{
    // The derived class stops the thread; this is the last safety net.
    m_stop = true;
    m_stopWake.Signal();
    m_wake.Signal();
    if (m_thread.joinable()) m_thread.join();
}

// Only the pointers to the address and port lists are kept, so those lists must outlive any
// Reconnect on the session thread. Always returns true.
bool NetSession::Setup(TcpSocket* socket, intptr_t userValue, const std::vector<std::string>* addresses,
                       const std::vector<int32_t>* ports, int32_t serverIndex, EventCallback callback)
{
    m_socket = socket;
    m_userValue = userValue;
    m_addresses = addresses;
    m_ports = ports;
    m_serverIndex = serverIndex;
    m_callback = std::move(callback);
    return true;
}

// The stop flag and both wake events are cleared before the spawn, so a stale stop or wake cannot
// end the new thread at once. m_running is set first so IsRunning is true right away, and it is
// set back if the thread cannot be created.
bool NetSession::StartThread()
{
    if (m_running.load()) return false;
    if (m_thread.joinable()) m_thread.join();
    m_stop = false;
    m_stopWake.Drain();
    m_wake.Drain();
    {
        std::lock_guard<std::mutex> hold(m_endMutex);
        m_end = EndRecord{};
    }
    m_running = true;
    try {
        m_thread = std::thread(&NetSession::ThreadMain, this);
    } catch (...) {
        m_running = false;
        return false;
    }
    return true;
}

// Called on the session thread itself, this returns false with the stop flag still set, because a
// thread cannot join itself.
bool NetSession::Stop()
{
    m_stop = true;
    m_stopWake.Signal();
    m_wake.Signal();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) return false; // never from its own thread
        m_thread.join();
    }
    Close();
    m_stop = false;
    m_stopWake.Drain();
    m_wake.Drain();
    return true;
}

bool NetSession::QueueSend(const Packet& packet)
{
    uint16_t len = packet.GetLength();
    if (len < Packet::kHeaderSize || len > Packet::kMaxSize) return false;
    m_sendQueue.Push(packet);
    return true;
}

bool NetSession::PopReceived(Packet* out) { return m_receiveQueue.Pop(out); }

NetSession::EndRecord NetSession::GetEndRecord()
{
    std::lock_guard<std::mutex> hold(m_endMutex);
    return m_end;
}

// With three addresses and current 1, it draws rand()%3 until it gets 0 or 2. With one address or
// none it returns current unchanged.
int32_t NetSession::DrawOtherIndex(int32_t current)
{
    size_t n = m_addresses ? m_addresses->size() : 0;
    if (n <= 1) return current;
    int32_t idx = current;
    while (idx == current) idx = static_cast<int32_t>(static_cast<size_t>(std::rand()) % n);
    return idx;
}

// g_ReconnectCount counts calls across the run, and ResetSession sets it back to zero, so a fourth
// call fails without trying. Each call tries up to three draws, each different from the draw
// before. An index outside the lists gives host "" and port 0, and a port of 70000 becomes 4464.
bool NetSession::Reconnect()
{
    if (++g_ReconnectCount > 3) return false;
    int32_t idx = DrawOtherIndex(m_serverIndex.load());
    for (int attempt = 0; attempt < 3; ++attempt) {
        const char* host = "";
        uint16_t port = 0;
        if (m_addresses && idx >= 0 && static_cast<size_t>(idx) < m_addresses->size())
            host = (*m_addresses)[static_cast<size_t>(idx)].c_str();
        if (m_ports && idx >= 0 && static_cast<size_t>(idx) < m_ports->size())
            port = static_cast<uint16_t>((*m_ports)[static_cast<size_t>(idx)] & 0xFFFF);
        bool made;
        {
            // The socket is remade under the send lock, which the send step also holds while it
            // writes to the socket.
            std::lock_guard<CriticalSectionLock> hold(m_sendLock);
            made = m_socket && m_socket->Create(host, port);
        }
        if (made) {
            m_serverIndex = idx;
            return true;
        }
        idx = DrawOtherIndex(idx);
    }
    return false;
}

// A stop overrides any result with 2, and then nothing is recorded and no callback runs. m_running
// is cleared before kSessionClosed is raised, so the handler already sees IsRunning false.
void NetSession::ThreadMain()
{
    int32_t r;
    for (;;) {
        r = Run();
        if (m_stop.load()) {
            r = 2;
            break;
        }
        // A connect that fails after the server login was sent tries another
        // server of the group.
        if (r == -1 && g_ConnectState.load() > 2 && Reconnect()) continue;
        break;
    }
    if (r != 2) {
        std::lock_guard<std::mutex> hold(m_endMutex);
        m_end.result = r;
        if (r == -1) {
            m_end.wasConnected = false;
            if (m_end.reason.empty()) m_end.reason = "connect failed";
        }
    }
    m_running = false;
    if (r != 2 && m_callback) m_callback(kSessionClosed, reinterpret_cast<intptr_t>(this));
}

TcpSession::TcpSession() = default;

TcpSession::~TcpSession()
{
    m_stop = true;
    m_stopWake.Signal();
    m_wake.Signal();
    if (m_thread.joinable()) m_thread.join();
    Close();
}

// Every byte is XORed with the same first key byte, because the key pointer never moves. With a
// key byte of 0x5A, 0x41 becomes 0x1B.
int TcpSession::XorBody(uint8_t* bytes, size_t n, const uint8_t* key)
{
    for (size_t i = 0; i < n; ++i) bytes[i] ^= *key;
    return 1;
}

// Tells Run whether to poll for writability at all.
bool TcpSession::HasPendingWrite()
{
    std::lock_guard<CriticalSectionLock> hold(m_sendLock);
    return m_frameOffset < m_frameSize || !m_sendQueue.IsEmpty();
}

// Returns -1 when the connect fails (m_stopWake can cut the connect short), 2 on a stop, and 0
// when the connection ends. The cutter and the flags are reset for each attempt.
int32_t TcpSession::Run()
{
    m_ready = false;
    m_failed = false;
    m_cutter.Clear();
    if (!m_socket || !m_socket->Connect(m_stopWake.Fd())) return -1;
    m_connectTime = plat::TimeGetTime();
    {
        std::lock_guard<std::mutex> hold(m_endMutex);
        m_end.wasConnected = true;
        m_end.reason.clear();
    }
    m_ready = true;
    if (m_callback) m_callback(kSessionConnected, reinterpret_cast<intptr_t>(this));

    int32_t result = 0;
    // Packets queued while the connect was under way go out first.
    if (OnWrite() == 0) {
        for (;;) {
            if (m_stop.load()) {
                result = 2;
                break;
            }
            if (m_failed.load()) break;
            plat::PollResult pr;
            // A timeout of -1 waits until the socket or m_wake becomes ready.
            if (!plat::PollSocket(m_socket->Handle(), HasPendingWrite(), m_wake.Fd(), -1, &pr)) {
                std::lock_guard<CriticalSectionLock> hold(m_sendLock);
                m_failReason = "poll failed";
                break;
            }
            if (pr.woken) m_wake.Drain();
            if (m_stop.load()) {
                result = 2;
                break;
            }
            // An error or hangup goes to OnRead, so that Recv reports Closed or Error and the
            // reason is recorded.
            if ((pr.readable || pr.failed) && OnRead() != 0) break;
            if (pr.writable && OnWrite() != 0) break;
        }
    }
    // A requested stop keeps the socket writable so Close can flush the queue.
    if (result != 2) OnClosed();
    // m_endMutex is taken before m_sendLock here.
    std::lock_guard<std::mutex> hold(m_endMutex);
    m_end.connectedMs = plat::TimeGetTime() - m_connectTime;
    {
        std::lock_guard<CriticalSectionLock> hold2(m_sendLock);
        m_end.reason = m_failReason;
    }
    return result;
}

void TcpSession::OnClosed()
{
    std::lock_guard<CriticalSectionLock> hold(m_sendLock);
    m_ready = false;
}

// Makes one Recv into the cutter's free space, then cuts out every complete packet. Only the first
// failure reason is kept.
int32_t TcpSession::OnRead()
{
    plat::IoResult r = m_socket->Recv(m_cutter.FreeSpace(), m_cutter.FreeSize());
    auto fail = [this](std::string why) {
        std::lock_guard<CriticalSectionLock> hold(m_sendLock);
        if (m_failReason.empty()) m_failReason = std::move(why);
        return 1;
    };
    if (r.status == plat::IoStatus::Closed) return fail("the server closed the connection");
    if (r.status == plat::IoStatus::Error) return fail("receive failed");
    if (r.status == plat::IoStatus::WouldBlock) return 0;
    m_cutter.Commit(r.n);

    Packet packet;
    for (;;) {
        PacketCutter::Cut cut = m_cutter.Next(&packet);
        if (cut == PacketCutter::Cut::None) break;
        if (cut == PacketCutter::Cut::BadLength) return fail("the server sent a bad packet length");
        if (packet.GetOpcode() == OP_PING) {
            // Answered at once from here; the ping never reaches the main thread.
            Packet answer(OP_PING);
            SendPacket(answer);
        } else {
            m_receiveQueue.Push(packet);
        }
    }
    return 0;
}

// When the offset has reached the size, no frame is pending and the next packet is framed, and so
// enciphered, exactly once. A partial write keeps that frame for the next writable poll. Returns 0
// without writing until the connection is ready, so packets queued early wait for Run.
int32_t TcpSession::OnWrite()
{
    std::lock_guard<CriticalSectionLock> hold(m_sendLock);
    if (!m_ready.load() || m_failed.load()) return 0;
    for (;;) {
        if (m_frameOffset >= m_frameSize) {
            Packet packet;
            m_frameOffset = m_frameSize = 0;
            if (!m_sendQueue.Pop(&packet)) return 0;
            int f = m_socket->Frame(packet, m_frame);
            if (f < 0) {
                m_failed = true;
                m_failReason = "the packet cipher failed";
                return -1;
            }
            m_frameSize = static_cast<size_t>(f);
        }
        plat::IoResult r = m_socket->Send(m_frame + m_frameOffset, m_frameSize - m_frameOffset);
        if (r.status == plat::IoStatus::Ok && r.n > 0) {
            m_frameOffset += r.n;
            if (m_frameOffset == m_frameSize) ++m_framesSent;
            continue;
        }
        // A send that took zero bytes is treated like WouldBlock.
        if (r.status == plat::IoStatus::WouldBlock || r.status == plat::IoStatus::Ok) return 0;
        m_failed = true;
        m_failReason = "send failed";
        return -1;
    }
}

// The login XOR uses only serverKey[0] and runs before queueing, so the queued copy carries the
// scrambled body. Returns false when the thread is not running.
bool TcpSession::SendPacket(Packet& packet)
{
    if (!m_running.load()) return false;
    uint16_t len = packet.GetLength();
    if (len < Packet::kHeaderSize || len > Packet::kMaxSize) return false;
    uint16_t op = packet.GetOpcode();
    if (op == OP_SERVER_LOGIN || op == OP_LOGIN)
        XorBody(packet.Body() + Packet::kHeaderSize, len - Packet::kHeaderSize, &g_SessionData.serverKey[0]);
    if (!QueueSend(packet)) return false;
    OnWrite();
    // The session thread watches writability only while something waits,
    // and notices a failed write here only when woken.
    m_wake.Signal();
    return true;
}

// If 300 of 1000 ms are spent, the poll waits at most 700 ms more. Flushing stops on a failed
// write, an empty queue, a timeout or a failed or errored poll.
void TcpSession::Flush(uint32_t waitMs)
{
    // Real time, not the game clock: this waits on the kernel.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (OnWrite() != 0 || !HasPendingWrite()) return;
        uint32_t spent = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (spent >= waitMs) return;
        plat::PollResult pr;
        if (!plat::PollSocket(m_socket->Handle(), true, -1, static_cast<int>(waitMs - spent), &pr)) return;
        if (pr.failed) return;
    }
}

// Shutdown gets true only when no write has failed. m_failed itself is left for Run to clear when
// it starts.
void TcpSession::Close()
{
    // Runs with the session thread stopped. What is queued (the farewell,
    // say) goes out first; nothing is kept for the next server.
    if (m_socket && m_ready.load() && !m_failed.load()) Flush(1000);
    {
        std::lock_guard<CriticalSectionLock> hold(m_sendLock);
        m_ready = false;
        if (m_socket) m_socket->Shutdown(!m_failed.load());
        m_frameSize = m_frameOffset = 0;
        m_failReason.clear();
    }
    m_sendQueue.Clear();
    m_receiveQueue.Clear();
    m_cutter.Clear();
}
