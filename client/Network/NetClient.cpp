#include "Network/NetClient.h"

#include <cstdlib>

#include "Network/SessionData.h"
#include "Utility/ScreenRequests.h"
#include "Utility/StringTable.h"
#include "Utility/TimerBase.h"

GameClient* g_GameClient = nullptr;

namespace {

// The registered reply handler table; read when a client is made.
const PacketHandlerEntry* s_handlerTable = nullptr;
size_t s_handlerCount = 0;

constexpr uint32_t kSubIdNoServer = 0x002;
constexpr uint32_t kServerFullWindowMs = 20000;

const char* const kTextNoResponse = "服务器没有响应.";
const char* const kTextChannelFull = "频道已满，请选择其他服务器进行游戏.";
const char* const kTextLost = "和服务器的连接被断开.";
const char* const kTextServerFull = "由于服务器所容纳的人数已满,无法进入游戏,请使用其他服务器或请稍后再试.";

// The screens without keep-alive: splash, login and server selection.
bool IsQuietScreen(int32_t screen) { return screen == SCREEN_LOGIN || screen == SCREEN_SPLASH || screen == SCREEN_CHANNEL; }

// Message boxes and the current screen come from the state manager.
void DefaultOpenBox(uint32_t subId, const char* text)
{
    screens::OpenScreenPopup(POPUP_MESSAGE_BOX, static_cast<int32_t>(subId), text);
}

} // namespace

NetClient::NetClient()
{
    m_ui.openBox = &DefaultOpenBox;
    m_ui.currentScreen = &screens::CurrentScreen;
    m_lastReceived = Now();
    m_timeoutCheckStamp = m_lastReceived;
    // Only a run under the test driver may shorten the wait for replies, so
    // the fault runs do not wait 20 s each; players always get the full wait.
    const char* driver = std::getenv("V7NET_TEST_DRIVER");
    const char* timeout = std::getenv("V7NET_TEST_REPLY_TIMEOUT_MS");
    if (driver && *driver && timeout && *timeout) {
        const long ms = std::strtol(timeout, nullptr, 10);
        if (ms >= 100 && ms < static_cast<long>(kReplyTimeoutMs)) {
            m_replyTimeoutMs = static_cast<uint32_t>(ms);
            m_timeoutCheckMs = m_replyTimeoutMs / 4;
        }
    }
}

NetClient::~NetClient()
{
    m_book.clear();
    // Stop the session thread before the socket it uses goes away.
    m_session.Stop();
    m_connected = false;
}

uint32_t NetClient::Now() const { return TickTimeOrClock(); }

void NetClient::OpenBox(uint32_t subId, const char* text)
{
    if (m_ui.openBox) m_ui.openBox(subId, text);
}

int32_t NetClient::CurrentScreen() const { return m_ui.currentScreen ? m_ui.currentScreen() : 0; }

uint8_t NetClient::SendPacket(Packet& packet, uint8_t waitReply, uint16_t throttle)
{
    // Nothing is booked for a packet no connection can take.
    if (!m_connected.load() || !m_session.IsRunning()) return 0;
    const uint16_t op = packet.GetOpcode();
    const uint32_t now = Now();
    if (throttle != 0) {
        AwaitedReply* found = nullptr;
        for (AwaitedReply& e : m_book)
            if (static_cast<uint16_t>(e.opcode) == op) {
                found = &e;
                break;
            }
        if (!found) {
            m_book.push_back({static_cast<int16_t>(op), throttle, now});
        } else if (static_cast<uint32_t>(now - found->stamp) > found->throttle) {
            found->stamp = now; // the entry keeps its first interval
        } else {
            return 0;
        }
    } else if (waitReply != 0) {
        const uint16_t reply = static_cast<uint16_t>(op + 1);
        for (const AwaitedReply& e : m_book)
            if (static_cast<uint16_t>(e.opcode) == reply) return 0;
        m_book.push_back({static_cast<int16_t>(reply), 0, now});
    }
    if (op == kOpFarewell) m_farewellSent = true;
    m_session.SendPacket(packet);
    return 1;
}

uint8_t NetClient::IsPending(uint16_t opcode)
{
    if (opcode == 0) {
        for (const AwaitedReply& e : m_book)
            if (e.throttle == 0) return 1;
        return 0;
    }
    for (auto it = m_book.begin(); it != m_book.end(); ++it) {
        if (it->throttle == 0 || static_cast<uint16_t>(it->opcode) != opcode) continue;
        if (static_cast<uint32_t>(Now() - it->stamp) > it->throttle) {
            m_book.erase(it);
            return 0;
        }
        return 1;
    }
    return 0;
}

void NetClient::ClearPending() { m_book.clear(); }

uint8_t NetClient::Disconnect()
{
    if (!m_connected.load()) return 0;
    m_session.Stop();
    m_connected = false;
    // A loss the session thread recorded before this request is not reported.
    m_lossPending = false;
    return 1;
}

void NetClient::SetConnected() { m_connected = true; }

void NetClient::OnConnectionLost()
{
    const NetSession::EndRecord end = m_session.GetEndRecord();
    const bool expected = m_farewellSent;
    Disconnect();
    if (expected) return; // the server closes after the farewell

    const int32_t state = g_ConnectState.load();
    // The login screen's connect never got through: the same box as when
    // the connect fails at once (the login screen frees its button on it).
    if (!end.wasConnected && state != 0 && CurrentScreen() == SCREEN_LOGIN) {
        g_ConnectState = 0;
        OpenBox(kSubIdNoServer, LookupString(31));
        return;
    }
    const char* text = nullptr;
    if (state >= 3) {
        // The server login was under way.
        if (end.result == -1) text = kTextLost;
        else if (end.result == 0)
            text = (g_SessionData.serverLoginFlag == 1 || end.connectedMs > kServerFullWindowMs) ? kTextLost
                                                                                                  : kTextServerFull;
    } else if (state != 0) {
        text = kTextChannelFull;
    } else {
        // In the lobby, a room or play: without this the loss went unseen.
        text = kTextLost;
    }
    if (text) OpenBox(BOX_CONNECTION_LOST, text);
}

GameClient::GameClient()
{
    g_GameClient = this;
    const PacketHandlerEntry* table = s_handlerTable;
    // Only what the server sends has a handler.
    for (size_t i = 0; table && i < s_handlerCount; ++i)
        if (FindOpcode(table[i].opcode, OpDirection::ToClient)) m_handlers[table[i].opcode] = table[i].handler;
}

void GameClient::RegisterHandlerTable(const PacketHandlerEntry* table, size_t count)
{
    s_handlerTable = table;
    s_handlerCount = table ? count : 0;
}

GameClient::~GameClient()
{
    m_session.Stop();
    m_connected = false;
    if (g_GameClient == this) g_GameClient = nullptr;
}

void GameClient::SetHandler(uint16_t opcode, PacketHandler handler)
{
    if (handler) m_handlers[opcode] = handler;
    else m_handlers.erase(opcode);
}

uint8_t GameClient::Connect(intptr_t userValue, int32_t serverIndex, const std::vector<std::string>* addresses,
                            const std::vector<int32_t>* ports)
{
    if (!ports) return 0;
    if (addresses) {
        m_addresses = addresses;
        m_ports = ports;
    }
    if (!m_addresses || !m_ports) return 0;
    // A connection still standing is ended first; its end is not reported.
    if (m_connected.load() || m_session.IsRunning()) Disconnect();
    m_session.Stop();
    ClearPending();
    m_lossPending = false;
    m_farewellSent = false;
    m_keepAliveSent = 0;
    m_lastReceived = m_timeoutCheckStamp = Now();

    const size_t n = m_addresses->size();
    int32_t idx = serverIndex;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0 && n > 1) {
            int32_t last = idx;
            while (idx == last) idx = static_cast<int32_t>(static_cast<size_t>(std::rand()) % n);
        }
        const char* host = (idx >= 0 && static_cast<size_t>(idx) < n) ? (*m_addresses)[static_cast<size_t>(idx)].c_str() : "";
        uint16_t port = (idx >= 0 && static_cast<size_t>(idx) < m_ports->size())
                            ? static_cast<uint16_t>((*m_ports)[static_cast<size_t>(idx)] & 0xFFFF)
                            : 0;
        if (!m_socket.Create(host, port)) continue;
        m_session.Setup(&m_socket, userValue, m_addresses, m_ports, idx,
                        [this](int32_t event, intptr_t arg) { OnSessionEvent(event, arg); });
        started = m_session.StartThread();
    }
    m_serverIndex = idx;
    m_connected = started;
    return started ? 1 : 0;
}

void GameClient::OnSessionEvent(int32_t event, intptr_t)
{
    if (event == kSessionConnected) SetConnected();
    else if (event == kSessionClosed) m_lossPending = true;
}

void GameClient::Tick()
{
    if (m_lossPending.exchange(false)) {
        OnConnectionLost();
        return;
    }
    if (!m_connected.load()) return;

    const uint32_t now = Now();
    Packet packet;
    if (m_session.PopReceived(&packet)) {
        m_lastReceived = now;
        m_keepAliveSent = 0;
        Dispatch(packet);
    } else if (!IsQuietScreen(CurrentScreen()) && static_cast<uint32_t>(now - m_lastReceived) > kKeepAliveMs) {
        m_lastReceived = now;
        Packet keepAlive(kOpKeepAlive);
        SendPacket(keepAlive, 0, 0);
        m_keepAliveSent = 1;
        m_keepAliveStamp = now;
    }

    // A reply that has arrived but waits in the receive queue behind other
    // packets (one is handled a frame) is not overdue: the check waits until
    // what has come in is handled.
    if (static_cast<uint32_t>(now - m_timeoutCheckStamp) > m_timeoutCheckMs && m_session.ReceiveQueueCount() == 0) {
        m_timeoutCheckStamp = now;
        for (auto it = m_book.begin(); it != m_book.end(); ++it) {
            if (it->throttle != 0) continue;
            if (static_cast<uint32_t>(now - it->stamp) > m_replyTimeoutMs) {
                m_book.erase(it);
                OpenBox(BOX_REPLY_TIMEOUT, kTextNoResponse);
                break;
            }
        }
    }
}

void GameClient::Dispatch(Packet& packet)
{
    packet.Reset();
    const uint16_t op = packet.GetOpcode();
    for (auto it = m_book.begin(); it != m_book.end(); ++it) {
        if (static_cast<uint16_t>(it->opcode) != op) continue;
        if (it->throttle == 0) m_book.erase(it);
        break;
    }
    auto h = m_handlers.find(op);
    if (h != m_handlers.end() && h->second) h->second(packet);
}
