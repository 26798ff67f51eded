/*
 * Implements the socket of one game connection. Init stores the host text and its parsed IPv4
 * address, and Create closes any earlier handle before opening a new one. Connect resets the
 * scramble position, and Frame hands that position to BuildFrame, so it runs on across every
 * packet sent on the connection.
 */
#include "Network/TcpSocket.h"

#include <cstring>

#include "Network/Packet.h"
#include "Network/WireFrame.h"

// The default argument makes destruction a graceful close of any open handle.
Socket::~Socket() { Shutdown(); }

bool Socket::Init(const char* host, uint16_t port)
{
    // The whole buffer is cleared and at most kHostSize - 1 bytes are copied, so m_host stays
    // terminated even when the host is longer than the buffer.
    std::memset(m_host, 0, sizeof m_host);
    if (!host) host = "";
    std::strncpy(m_host, host, sizeof m_host - 1);
    m_port = port;
    m_addr = 0;
    return plat::ParseIpv4(m_host, &m_addr);
}

void Socket::Shutdown(bool graceful)
{
    // A handle of -1 means nothing is open, so calling Shutdown again does nothing.
    if (m_handle < 0) return;
    if (!graceful) plat::SocketSetLinger(m_handle, true, 0);
    else plat::SocketShutdownSend(m_handle);
    plat::SocketShutdownReceive(m_handle);
    plat::SocketClose(m_handle);
    m_handle = -1;
}

bool TcpSocket::Create(const char* host, uint16_t port)
{
    // Closes any earlier handle before m_handle is overwritten.
    Shutdown();
    if (!Init(host, port)) return false;
    m_handle = plat::SocketCreate();
    return m_handle >= 0;
}

bool TcpSocket::Connect(int wakeFd)
{
    if (m_handle < 0) return false;
    if (!plat::SocketConnect(m_handle, m_addr, m_port, kConnectTimeoutMs, wakeFd)) return false;
    // The position is reset only after a successful connect, so the first frame of each connection
    // starts at table byte 0, where a peer's decoder starts.
    m_scramblePos = 0;
    return true;
}

int TcpSocket::Frame(const Packet& packet, uint8_t* frame)
{
    // BuildFrame advances m_scramblePos past the scrambled bytes of this frame.
    return BuildFrame(packet.Body(), packet.GetLength(), frame, &m_scramblePos, ScrambleTable());
}

plat::IoResult TcpSocket::Send(const uint8_t* bytes, size_t n)
{
    if (m_handle < 0) return {plat::IoStatus::Error, 0};
    return plat::SocketSend(m_handle, bytes, n);
}

plat::IoResult TcpSocket::Recv(uint8_t* buffer, size_t n)
{
    if (m_handle < 0) return {plat::IoStatus::Error, 0};
    return plat::SocketRecv(m_handle, buffer, n);
}

void TcpSocket::SetLinger(bool on, int seconds)
{
    if (m_handle >= 0) plat::SocketSetLinger(m_handle, on, seconds);
}
