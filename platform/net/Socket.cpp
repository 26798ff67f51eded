/*
 * Wraps nonblocking IPv4 TCP sockets in POSIX calls: name lookup, creation, connect with a
 * time-out, send, receive, shutdown and polling, plus an eventfd-based WakeEvent that a waiter
 * polls beside its socket so another thread can interrupt it. Process-wide fault settings (a
 * one-shot drop, a refusal, a stall, a send cap and per-name lookup answers) are checked by
 * connect, send, receive, poll and lookup, so tests can shape failures without a network. Sockets
 * from SocketCreate are nonblocking, so callers wait in PollSocket and retry on WouldBlock.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace plat {

namespace {
std::atomic<NetFault> g_fault{NetFault::None};
// Zero means no cap; otherwise each send offers at most this many bytes, so callers must handle
// partial sends.
std::atomic<size_t> g_sendLimit{0};

// A one-shot drop fires once and clears itself.
bool TakeDrop()
{
    // The compare-exchange lets only one caller, send or receive on any thread, see a Drop; any
    // other fault is left as it is.
    NetFault expected = NetFault::Drop;
    return g_fault.compare_exchange_strong(expected, NetFault::None);
}

bool IsWouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }
} // namespace

void SetNetFault(NetFault fault) { g_fault.store(fault); }
NetFault GetNetFault() { return g_fault.load(); }
void SetNetSendLimit(size_t bytes) { g_sendLimit.store(bytes); }

bool ParseIpv4(const char* text, uint32_t* addrNetworkOrder)
{
    // Null or empty text fails before inet_pton, which accepts only the dotted-quad form, so a
    // host name also returns false.
    if (!text || !*text) return false;
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    *addrNetworkOrder = a.s_addr;
    return true;
}

namespace {
struct ResolveFault {
    ResolveStatus status;
    std::string address;
};
std::mutex g_resolveMu;
std::map<std::string, ResolveFault> g_resolveFaults;
} // namespace

void SetResolveFault(const std::string& name, ResolveStatus status, const std::string& address)
{
    std::lock_guard<std::mutex> lock(g_resolveMu);
    // A later entry for the same name replaces the earlier one; its address is used only when the
    // status is Ok.
    g_resolveFaults[name] = {status, address};
}

void ClearResolveFaults()
{
    std::lock_guard<std::mutex> lock(g_resolveMu);
    g_resolveFaults.clear();
}

ResolveStatus ResolveHost(const std::string& name, std::string* address)
{
    // Cleared first, so every return other than Ok leaves the address empty.
    address->clear();
    {
        std::lock_guard<std::mutex> lock(g_resolveMu);
        auto it = g_resolveFaults.find(name);
        if (it != g_resolveFaults.end()) {
            if (it->second.status == ResolveStatus::Ok) *address = it->second.address;
            return it->second.status;
        }
    }
    if (name.empty()) return ResolveStatus::NoSuchName;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
        if (res) ::freeaddrinfo(res);
        // Codes for an unknown name, and a success with no results, become NoSuchName; other
        // errors, such as a temporary lookup failure, become Failed.
        return rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_ADDRFAMILY || rc == 0 ? ResolveStatus::NoSuchName
                                                                                    : ResolveStatus::Failed;
    }
    char buf[INET_ADDRSTRLEN] = {};
    auto* in = reinterpret_cast<sockaddr_in*>(res->ai_addr);
    // Only the first result is used.
    if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) *address = buf;
    ::freeaddrinfo(res);
    return address->empty() ? ResolveStatus::Failed : ResolveStatus::Ok;
}

std::string ResolveHostIPv4(const std::string& name)
{
    std::string out;
    // The status is dropped: any failure yields an empty string, since ResolveHost clears it.
    ResolveHost(name, &out);
    return out;
}

int SocketCreate()
{
    // Nonblocking, so connect returns EINPROGRESS and SocketConnect waits for it with poll.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Frames are written whole; small requests should not wait for acks.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool SocketConnect(int fd, uint32_t addrNetworkOrder, uint16_t port, uint32_t timeoutMs, int wakeFd)
{
    if (fd < 0) return false;
    if (g_fault.load() == NetFault::Refuse) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addrNetworkOrder;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
    if (errno != EINPROGRESS) return false;

    // Real time: the connect time-out is the kernel's business, not game time.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Recomputed on each pass, so an interrupted or empty poll does not stretch the total
        // wait: with timeoutMs 3000 and 1200 spent, poll waits 1800.
        uint32_t spent = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (spent >= timeoutMs) return false;
        pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(p, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeoutMs - spent));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) continue; // the loop head decides about the time-out
        // A wake signal wins over a completed connect in the same poll.
        if (wakeFd >= 0 && (p[1].revents & POLLIN)) return false;
        if (p[0].revents) {
            int err = 0;
            socklen_t len = sizeof err;
            // SO_ERROR tells whether the finished connect succeeded; 0 means connected.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
            return err == 0;
        }
    }
}

IoResult SocketSend(int fd, const void* bytes, size_t n)
{
    if (TakeDrop()) return {IoStatus::Error, 0};
    if (g_fault.load() == NetFault::Stall) return {IoStatus::WouldBlock, 0};
    size_t limit = g_sendLimit.load();
    // With a cap of 100 and n of 250, at most 100 bytes go out, and the returned count says how
    // many.
    if (limit && n > limit) n = limit;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
        ssize_t r = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (r >= 0) return {IoStatus::Ok, static_cast<size_t>(r)};
        if (errno == EINTR) continue;
        if (IsWouldBlock(errno)) return {IoStatus::WouldBlock, 0};
        return {IoStatus::Error, 0};
    }
}

IoResult SocketRecv(int fd, void* buffer, size_t n)
{
    if (TakeDrop()) return {IoStatus::Error, 0};
    for (;;) {
        ssize_t r = ::recv(fd, buffer, n, 0);
        if (r > 0) return {IoStatus::Ok, static_cast<size_t>(r)};
        // Zero bytes for a nonempty request is the peer's orderly close; a zero-length request
        // gives Ok with 0.
        if (r == 0) return {n ? IoStatus::Closed : IoStatus::Ok, 0};
        if (errno == EINTR) continue;
        if (IsWouldBlock(errno)) return {IoStatus::WouldBlock, 0};
        return {IoStatus::Error, 0};
    }
}

bool SocketSetLinger(int fd, bool on, int seconds)
{
    if (fd < 0) return false;
    linger l{on ? 1 : 0, seconds};
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

void SocketShutdownReceive(int fd)
{
    if (fd >= 0) ::shutdown(fd, SHUT_RD);
}

void SocketShutdownSend(int fd)
{
    if (fd < 0) return;
    ::shutdown(fd, SHUT_WR);
    uint8_t buffer[4096];
    // After the write side is shut, data already arrived is read and discarded without waiting, up
    // to 1 MiB, stopping at the first empty, closed or failed read.
    for (size_t total = 0; total < (1u << 20);) {
        const ssize_t r = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (r <= 0) break;
        total += static_cast<size_t>(r);
    }
}

void SocketClose(int fd)
{
    if (fd >= 0) ::close(fd);
}

bool PollSocket(int fd, bool wantWrite, int wakeFd, int timeoutMs, PollResult* out)
{
    *out = PollResult{};
    // A stalled socket never reports writable, or the waiter would spin.
    if (g_fault.load() == NetFault::Stall) wantWrite = false;
    pollfd p[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        // A negative wakeFd entry is ignored by poll and gets no events, so woken stays false.
        int r = ::poll(p, 2, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        break;
    }
    out->readable = (p[0].revents & POLLIN) != 0;
    out->writable = (p[0].revents & POLLOUT) != 0;
    out->failed = (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    out->woken = (p[1].revents & POLLIN) != 0;
    return true;
}

// If eventfd fails, m_fd is -1 and Signal and Drain do nothing.
WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent()
{
    if (m_fd >= 0) ::close(m_fd);
}

void WakeEvent::Signal()
{
    uint64_t one = 1;
    if (m_fd >= 0) {
        // Adds 1 to the counter, which stays readable until drained; several signals before a
        // drain add up.
        ssize_t r = ::write(m_fd, &one, sizeof one);
        (void)r;
    }
}

void WakeEvent::Drain()
{
    uint64_t v;
    if (m_fd >= 0) {
        // One read resets the counter to 0, so one Drain clears any number of signals; on a zero
        // counter the nonblocking read fails instead of blocking.
        ssize_t r = ::read(m_fd, &v, sizeof v);
        (void)r;
    }
}

} // namespace plat
