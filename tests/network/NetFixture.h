#pragma once
// A network client against the test game server, with a faked game clock and
// a recorder in place of the message boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/SessionData.h"
#include "platform/net/Socket.h"
#include "platform/system/Clock.h"
#include "testserver/TestServer.h"

struct Box {
    uint32_t subId;
    std::string text;
};

class NetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClockSource(&clock);
        plat::SetNetFault(plat::NetFault::None);
        plat::SetNetSendLimit(0);
        g_ConnectState = 2;
        g_ReconnectCount = 0;
        g_SessionData.serverLoginFlag = 0;
        std::memset(g_SessionData.serverKey, 0, sizeof g_SessionData.serverKey);
        RegisterReplyHandlers();
        client = std::make_unique<GameClient>();
        client->SetUiHooks({[this](uint32_t id, const char* t) { boxes.push_back({id, t}); },
                            [this] { return screen; }});
    }
    void TearDown() override
    {
        client.reset();
        server.Stop();
        plat::SetNetFault(plat::NetFault::None);
        plat::SetNetSendLimit(0);
        plat::SetClockSource(nullptr);
        g_ConnectState = 0;
    }

    // Starts the server with a script and connects the client to it.
    void StartAndConnect(const std::string& script = "")
    {
        std::string error;
        ASSERT_TRUE(server.LoadScript(script, &error)) << error;
        if (getenv("V7_SERVER_VERBOSE")) server.SetVerbose(true);
        ASSERT_TRUE(server.Start());
        hosts = {"127.0.0.1"};
        ports = {server.Port()};
        ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
        // The server's accept can come before the session thread's connect
        // returns; a stop in between ends the connect, and what was queued
        // for it goes with it.
        ASSERT_TRUE(server.WaitUntil([this] { return client->Session().IsReady() && server.Accepted() >= 1; }, 5000));
    }

    // Ticks the client (real time between ticks) until done() or the time-out.
    template <class F>
    bool TickUntil(F done, uint32_t timeoutMs = 5000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            client->Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // Waits until the session thread has handed over a received packet.
    bool WaitReceived(size_t n = 1, uint32_t timeoutMs = 5000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (client->Session().ReceiveQueueCount() < n) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool Send(uint16_t op, uint8_t wait = 0, uint16_t throttle = 0, size_t payload = 0)
    {
        Packet p(op);
        for (size_t i = 0; i < payload; ++i) p.WriteU8(static_cast<uint8_t>(i * 13 + op));
        return client->SendPacket(p, wait, throttle) == 1;
    }

    plat::FakeClock clock{100000.0};
    testserver::GameServerDouble server;
    std::unique_ptr<GameClient> client;
    std::vector<std::string> hosts;
    std::vector<int32_t> ports;
    std::vector<Box> boxes;
    int32_t screen = 3;
};
