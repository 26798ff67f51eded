#pragma once
// TCP over IPv4 for the game connection, in place of WinSock with event
// selection: sockets are non-blocking from creation, a connect waits at most
// a time-out and can be cut short by a wake event, and a session thread waits
// on its socket and a wake event together. Sends never raise SIGPIPE.
//
// For tests the layer can be told to misbehave: refuse every connect, drop
// the connection at the next send or receive, stall sends (would-block), or
// accept only a few bytes a send.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

enum class IoStatus {
    Ok,         // n bytes moved
    WouldBlock, // nothing moved; try again when the socket is ready
    Closed,     // the peer closed the connection (receive of 0 bytes)
    Error,      // any other failure
};

struct IoResult {
    IoStatus status;
    size_t n;
};

// Parses a dotted IPv4 address; no host name is resolved. False for anything else.
bool ParseIpv4(const char* text, uint32_t* addrNetworkOrder);

// Looks a host name up (a dotted address passes through): the dotted IPv4
// address of the resolver's first answer, empty when there is none.
std::string ResolveHostIPv4(const std::string& name);

enum class ResolveStatus {
    Ok,         // *address holds the dotted IPv4 address
    NoSuchName, // the resolver knows no IPv4 address for the name
    Failed,     // the resolver could not answer (no server, a time-out)
};
ResolveStatus ResolveHost(const std::string& name, std::string* address);
// Fault injection for tests: lookups of name answer `status` (with address
// for Ok) without asking the system, until cleared.
void SetResolveFault(const std::string& name, ResolveStatus status, const std::string& address = "");
void ClearResolveFaults();

// A non-blocking, close-on-exec IPv4 stream socket; -1 on failure.
int SocketCreate();
// Connects fd to addr:port (address in network order, port in host order),
// waiting at most timeoutMs. Returns false on refusal, time-out, or when
// wakeFd (if >= 0) becomes readable first.
bool SocketConnect(int fd, uint32_t addrNetworkOrder, uint16_t port, uint32_t timeoutMs, int wakeFd);
IoResult SocketSend(int fd, const void* bytes, size_t n);
IoResult SocketRecv(int fd, void* buffer, size_t n);
// SO_LINGER with the given values.
bool SocketSetLinger(int fd, bool on, int seconds);
// Stops the receiving direction.
void SocketShutdownReceive(int fd);
// Ends the sending direction after what is queued, and reads away what has
// already arrived without waiting, so that the close that follows ends the
// connection with a FIN behind the queued data: a close over unread data
// resets the connection, and the peer can lose what it has not read yet
// (a farewell, say).
void SocketShutdownSend(int fd);
void SocketClose(int fd);

// What one wait saw.
struct PollResult {
    bool readable = false;  // data or a close waits on the socket
    bool writable = false;
    bool failed = false;    // error or hang-up on the socket
    bool woken = false;     // the wake event was signalled
};
// Waits on the socket (for reading, and for writing when wantWrite) and on
// wakeFd. timeoutMs < 0 waits for ever. False when poll itself fails.
bool PollSocket(int fd, bool wantWrite, int wakeFd, int timeoutMs, PollResult* out);

// An eventfd that wakes a waiting thread. Signal() from any thread.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    bool IsValid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Signal();
    // Clears the signal.
    void Drain();

    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

private:
    int m_fd;
};

// Fault injection for tests; every setting applies to all sockets of the
// process until cleared.
enum class NetFault {
    None,
    Refuse, // every connect fails
    Drop,   // the next send or receive fails as if the connection was reset
    Stall,  // every send reports would-block
};
void SetNetFault(NetFault fault);
NetFault GetNetFault();
// At most this many bytes a send (0 = no limit), to force partial writes.
void SetNetSendLimit(size_t bytes);

} // namespace plat
