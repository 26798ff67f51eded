#pragma once
// A game-server double for the tests and the demo: it listens on 127.0.0.1
// only, accepts the client's frames, unscrambles and deciphers them with the
// same table (checking F, N, P, the chaining value and the padding), answers
// from a script and misbehaves on request. One thread serves every
// connection; the test thread watches and steers it through the methods
// below, all of which are thread-safe.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Network/Packet.h"
#include "testserver/DemoAccounts.h"
#include "testserver/DemoChat.h"
#include "testserver/DemoLobby.h"
#include "testserver/DemoRoomBots.h"
#include "testserver/DemoShop.h"
#include "testserver/DemoStore.h"
#include "testserver/Script.h"

namespace testserver {

// A non-blocking listening socket on 127.0.0.1:port (0 = any free port), the
// port taken in *boundPort; -1 on failure.
int ListenOnLoopback(uint16_t port, uint16_t* boundPort);

struct Request {
    int connection = 0;           // 1 for the first accepted connection
    Packet packet;                // as deciphered (1000/1007 still XORed)
    // 1000 and 1007 only: the body un-XORed with byte 0 of the session key
    // the server sent on this connection (so tests read ID and password).
    Packet plain;
    bool hasPlain = false;
    size_t frameSize = 0;
    int32_t scramblePosBefore = 0; // where this frame's scramble started
};

class GameServerDouble {
public:
    GameServerDouble();
    ~GameServerDouble();

    // Adds script text (before Start); false with the reason.
    bool LoadScript(const std::string& text, std::string* error);
    // Listens on 127.0.0.1:port (0 = any free port) and starts serving.
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return m_port; }
    // One line a request to stdout (opcode and size; never a payload).
    void SetVerbose(bool on) { m_verbose = on; }

    std::vector<Request> Requests();
    size_t CountRequests(uint16_t opcode);
    // Waits until `count` requests of the opcode arrived (any connection).
    bool WaitForRequests(uint16_t opcode, size_t count, uint32_t timeoutMs);
    bool WaitForRequest(uint16_t opcode, uint32_t timeoutMs) { return WaitForRequests(opcode, 1, timeoutMs); }
    // Waits for a condition on the counters below.
    bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs);
    int Accepted();
    int OpenConnections();
    // Frames that failed to decode, with the reason.
    std::vector<std::string> Errors();

    // Sends a packet (or raw bytes) to every open connection.
    void Push(const Packet& packet);
    void PushRaw(const std::vector<uint8_t>& bytes);
    // The demo's login answers (before Start); they go before the script's.
    void SetDemoAccounts(std::shared_ptr<DemoAccounts> demo)
    {
        m_demo = std::move(demo);
        // The demo's chat answers room chat; the room's players must not
        // answer it a second time.
        m_demoRoomBots.SetChatAnswered(m_demo != nullptr);
    }
    // The demo's shop side on its account store (DemoShop.h, DemoStore.h).
    DemoShop& Shop() { return m_demoShop; }
    DemoStore& Store() { return m_demoShop.Store(); }
    // Servers of one run share a store (before Start and SetDemoLobby).
    void SetDemoStore(std::shared_ptr<DemoStore> store) { m_demoShop.SetStore(std::move(store)); }
    // The demo's lobby answers (before Start), after the login answers; its
    // accounts are the store's, starting at level 0 and with its gifts.
    void SetDemoLobby(std::shared_ptr<DemoLobby> lobby);
    // The song count of each album id, for the album rooms of the demo's
    // room players (before Start).
    void SetDemoAlbums(std::map<int32_t, int32_t> songs) { m_demoRoomBots.SetAlbumSongs(std::move(songs)); }
    // The server group this server stands for in the demo (-1: none).
    void SetDemoGroup(int32_t group) { m_demoGroup = group; }

    // Stops or resumes reading from the clients.
    void SetStall(bool stall);
    // While held, what the demo room's players do on their own time (joins,
    // teams, readies, greetings, a master's leave, their loads of a song) waits; let go, it follows
    // at its delays from then. For a test that must see the room before
    // anyone comes, however slowly the client gets there.
    void SetRoomPlayersHeld(bool held);
    void CloseAll();

private:
    struct Connection;
    void Serve();
    void Wake();
    // The demo game's answers to a request (Serve's thread), each with the
    // delay it is sent after.
    void AnswerDemoGame(int connection, const Packet& request,
                        const std::function<void(const Packet&, uint32_t)>& send);
    // The G balance (5029) to the connections of every account a payment
    // page charged since the last look: the game learns of a page's payment
    // as the account's server would tell it.
    std::vector<std::pair<std::string, Packet>> DemoBalancesAfterCharges();
    void AnswerDemoChat(int connection, const Request& req,
                        const std::function<void(int, uint32_t, const std::vector<uint8_t>&)>& send);

    DemoGame m_demoGame;
    DemoShop m_demoShop;
    DemoChat m_demoChat;
    DemoRoomBots m_demoRoomBots; // the --demo room's other players
    // Login road: the key byte of what a connection is sent, the plain body
    // of 1000 and 1007, and the demo's answers (empty: the script answers).
    static void NoteSent(Connection& c, const std::vector<uint8_t>& bytes);
    static void KeepPlainBody(const Connection& c, Request* req);
    std::vector<std::vector<uint8_t>> DemoAnswers(const Request& req);

    Script m_script;
    std::shared_ptr<DemoAccounts> m_demo;
    std::shared_ptr<DemoLobby> m_lobby;
    int32_t m_demoGroup = -1;
    size_t m_chargesSeen = 0; // Serve's thread only
    int m_listen = -1;
    int m_wake = -1;
    uint16_t m_port = 0;
    bool m_verbose = false;
    std::thread m_thread;
    bool m_stop = false;

    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<Request> m_requests;
    std::vector<std::string> m_errors;
    int m_accepted = 0;
    int m_open = 0;
    bool m_stall = false;
    bool m_roomPlayersHeld = false;
    bool m_closeAll = false;
    std::vector<std::vector<uint8_t>> m_outbox; // to every connection
};

} // namespace testserver
