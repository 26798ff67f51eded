#pragma once
// The network client: one connection to a server of a group, the book of
// awaited replies and throttled requests, one received packet dispatched a
// frame to the handler of its opcode, keep-alive and reply time-outs, and the
// report of a lost connection.
//
// Everything here runs on the main thread. The session thread only records
// that its connection ended; Tick reports it once, in the next frame.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/TcpSession.h"
#include "Network/TcpSocket.h"

// A booked reply (throttle 0; opcode = request + 1) or a throttled request
// (opcode = the request's, throttle = its interval in ms).
struct AwaitedReply {
    int16_t opcode;
    uint16_t throttle;
    uint32_t stamp;
};

using PacketHandler = void (*)(Packet& packet);

// One line of a reply handler table: the opcode the server sends, its handler.
struct PacketHandlerEntry {
    uint16_t opcode;
    PacketHandler handler;
};

class NetClient {
public:
    static constexpr uint32_t kReplyTimeoutMs = 20000;
    static constexpr uint32_t kTimeoutCheckMs = 5000;
    static constexpr uint32_t kKeepAliveMs = 15000;
    static constexpr uint16_t kOpKeepAlive = OP_KEEP_ALIVE;
    static constexpr uint16_t kOpFarewell = OP_FAREWELL;

    NetClient();
    virtual ~NetClient();

    virtual uint8_t Connect(intptr_t userValue, int32_t serverIndex, const std::vector<std::string>* addresses,
                            const std::vector<int32_t>* ports) = 0;
    virtual void Tick() {}
    virtual void Dispatch(Packet& packet) = 0;

    // 1 when the packet was handed to the session, 0 when the book refused
    // it (its reply is awaited, or its throttle interval runs) or no
    // connection is there to take it.
    uint8_t SendPacket(Packet& packet, uint8_t waitReply, uint16_t throttle);
    // opcode 0: any reply awaited. Otherwise: the opcode's throttle interval
    // still runs (an expired entry is removed).
    uint8_t IsPending(uint16_t opcode);
    void ClearPending();
    // A requested end of the connection: silent. 1 when there was one.
    uint8_t Disconnect();
    void SetConnected();
    // Ends the connection and tells the user, by how it was lost.
    void OnConnectionLost();

    bool IsConnected() const { return m_connected.load(); }
    const std::vector<AwaitedReply>& Book() const { return m_book; }
    int32_t ServerIndex() const { return m_serverIndex; }
    TcpSession& Session() { return m_session; }

    // Where boxes go and where the current screen comes from; the state
    // manager by default, a recorder in tests.
    struct UiHooks {
        std::function<void(uint32_t subId, const char* text)> openBox;
        std::function<int32_t()> currentScreen;
    };
    void SetUiHooks(UiHooks hooks) { m_ui = std::move(hooks); }

    // Through the hooks: a message box (popup type 1) and the current screen.
    void OpenBox(uint32_t subId, const char* text);
    int32_t CurrentScreen() const;

protected:
    uint32_t Now() const;

    // The socket outlives the session that uses it.
    TcpSocket m_socket;
    TcpSession m_session;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lossPending{false};
    uint8_t m_keepAliveSent = 0;
    uint32_t m_timeoutCheckStamp = 0;
    // kReplyTimeoutMs and kTimeoutCheckMs, unless a driven test run shortens them.
    uint32_t m_replyTimeoutMs = kReplyTimeoutMs;
    uint32_t m_timeoutCheckMs = kTimeoutCheckMs;
    uint32_t m_keepAliveStamp = 0;
    uint32_t m_lastReceived = 0;
    const std::vector<std::string>* m_addresses = nullptr;
    const std::vector<int32_t>* m_ports = nullptr;
    int32_t m_serverIndex = 0;
    std::vector<AwaitedReply> m_book;
    // The farewell went out on this connection: its end is expected.
    bool m_farewellSent = false;
    UiHooks m_ui;
};

class GameClient : public NetClient {
public:
    GameClient();
    ~GameClient() override;

    uint8_t Connect(intptr_t userValue, int32_t serverIndex, const std::vector<std::string>* addresses,
                    const std::vector<int32_t>* ports) override;
    void Tick() override;
    void Dispatch(Packet& packet) override;
    // Session events arrive on the session thread: they only set flags.
    void OnSessionEvent(int32_t event, intptr_t arg);

    // Replaces the handler of an opcode (null removes it).
    void SetHandler(uint16_t opcode, PacketHandler handler);

    // The table a client made afterwards takes its handlers from (the table
    // stays the caller's; null or count 0: no handlers).
    static void RegisterHandlerTable(const PacketHandlerEntry* table, size_t count);

private:
    std::unordered_map<uint16_t, PacketHandler> m_handlers;
};

extern GameClient* g_GameClient;
