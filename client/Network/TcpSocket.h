#pragma once
// The socket of one game connection. Socket holds the handle and the server
// address (dotted IPv4 only; no name is resolved); TcpSocket adds the
// connect, the frame of each outgoing packet and the scramble position,
// which is 0 at every connect and runs on across frames.
#include <cstddef>
#include <cstdint>

#include "platform/net/Socket.h"

class Packet;

class Socket {
public:
    static constexpr size_t kHostSize = 512;

    virtual ~Socket();
    // Stores host and port. False when the host is not a dotted IPv4 address.
    virtual bool Init(const char* host, uint16_t port);
    // Stops receiving and closes the handle. graceful = false drops what the
    // kernel still holds (linger 0).
    virtual void Shutdown(bool graceful = true);
    virtual plat::IoResult Send(const uint8_t* bytes, size_t n) = 0;
    virtual plat::IoResult Recv(uint8_t* buffer, size_t n) = 0;

    int Handle() const { return m_handle; }
    const char* Host() const { return m_host; }
    uint16_t Port() const { return m_port; }

protected:
    int m_handle = -1;
    uint32_t m_addr = 0; // network order
    char m_host[kHostSize] = {};
    uint16_t m_port = 0;
};

class TcpSocket : public Socket {
public:
    static constexpr uint32_t kConnectTimeoutMs = 10000;

    // Init, then a fresh non-blocking stream socket (an earlier one is closed).
    bool Create(const char* host, uint16_t port);
    // Connects within kConnectTimeoutMs; wakeFd cuts the wait short. The
    // scramble position restarts at 0.
    bool Connect(int wakeFd);
    // Builds the frame of the packet into frame (kMaxFrameSize bytes) and
    // scrambles it; returns F, or -1.
    int Frame(const Packet& packet, uint8_t* frame);
    plat::IoResult Send(const uint8_t* bytes, size_t n) override;
    plat::IoResult Recv(uint8_t* buffer, size_t n) override;
    void SetLinger(bool on, int seconds);
    int32_t ScramblePos() const { return m_scramblePos; }

private:
    int32_t m_scramblePos = 0;
};
