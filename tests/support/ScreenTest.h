#pragma once
// The world of a screen suite: the interface framework on a headless display
// and a fake clock (uitest::InterfaceTest), a game window, the reply handlers,
// the network client, and the test game server that plays the game server
// and records what the screen sends. The suites add their layout, their
// screens and what their screen reads.
#include "interface/InterfaceFixture.h"

#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/SessionData.h"
#include "platform/window/Window.h"
#include "platform/window/WindowClass.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

class ScreenTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        plat::ResetMessageQueue();
        plat::WindowDesc d;
        d.title = "screen";
        d.proc = &plat::DefWindowProc;
        window = plat::Window::Create(d);
        ASSERT_NE(window, nullptr);
        system->hwnd = window;
        ResetSession();
        g_ConnectState = 0;
        RegisterReplyHandlers();
        client = std::make_unique<GameClient>();
    }
    void TearDown() override
    {
        CloseScreens();
        ResetSession();
        g_ConnectState = 0;
        InterfaceTest::TearDown();
        delete window;
        window = nullptr;
        plat::ShutdownWindowing();
        plat::ResetMessageQueue();
    }
    // The screen and its popup, then the client and the server: a suite that
    // has more to undo calls this first.
    void CloseScreens()
    {
        states.reset();
        client.reset();
        server.reset();
    }

    // The server with a script, started; every group of the command line
    // points at it, and so do hosts and ports.
    void StartServer(const std::string& script)
    {
        server = std::make_unique<testserver::GameServerDouble>();
        std::string error;
        ASSERT_TRUE(server->LoadScript(script, &error)) << error;
        ASSERT_TRUE(server->Start());
        hosts = {"127.0.0.1"};
        ports = {server->Port()};
        for (int g = 0; g < 8; ++g) {
            system->hostLists[g] = hosts;
            system->portLists[g] = ports;
        }
    }
    // The client connected to the server through that list, once the
    // server has taken the connection.
    void ConnectClient(std::vector<std::string>* hostList, std::vector<int32_t>* portList)
    {
        ASSERT_EQ(client->Connect(0, 0, hostList, portList), 1);
        ASSERT_TRUE(server->WaitUntil([this] { return server->Accepted() >= 1; }, 5000));
    }
    void ConnectClient() { ConnectClient(&hosts, &ports); }

    // The screen of that id carried out, as a T (null, and a failure, when
    // it is none).
    template <class T>
    T* EnterAs(int32_t id)
    {
        states->RequestState(id);
        states->Update();
        auto* s = dynamic_cast<T*>(states->GetCurrentState());
        EXPECT_NE(s, nullptr) << "screen " << id;
        return s;
    }

    static void Drain()
    {
        plat::MSG m;
        while (plat::PeekMessage(&m)) {
            if (!plat::GetMessage(&m)) break;
            plat::DispatchMessage(&m);
        }
    }
    // One frame of the main loop: window messages, the clock, the network
    // client and the state manager.
    void Step(double ms = 16)
    {
        Drain();
        clock.Advance(ms);
        tick->Update();
        client->Tick();
        states->Update();
    }
    // Frames until done(), in real time: the server answers in real time.
    template <class F>
    bool StepUntil(F done, int timeoutMs = 5000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 2) {
            Step();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // The requests of that opcode the server has had: at least want of them
    // are waited for (a loaded machine's network thread can take long to
    // send), then everything the client has sent so far (ServerHasAllSent),
    // so that a count of exactly want has seen any beyond them. Without a
    // connection nothing more can come.
    size_t Count(uint16_t opcode, size_t want = 0)
    {
        if (want > 0) server->WaitForRequests(opcode, want, 20000);
        if (client && client->IsConnected()) {
            EXPECT_TRUE(ServerHasAllSent()) << "the mark after the requests did not come";
        }
        return server->CountRequests(opcode);
    }

    // An opcode no screen sends: the mark of ServerHasAllSent.
    static constexpr uint16_t kMarkOpcode = 0x7E57;
    // Everything the client had handed to its connection before now has
    // reached the server: a mark sent after it on the same connection, which
    // keeps the order, is waited for. False when the client has no
    // connection to send it on, or the mark did not come. A check that the
    // server got nothing more means something only after this.
    bool ServerHasAllSent(uint32_t timeoutMs = 20000)
    {
        const size_t marks = server->CountRequests(kMarkOpcode);
        Packet mark(kMarkOpcode);
        if (client->SendPacket(mark, 0, 0) != 1) return false;
        return server->WaitForRequests(kMarkOpcode, marks + 1, timeoutMs);
    }

    plat::Window* window = nullptr;
    std::unique_ptr<GameClient> client;
    std::unique_ptr<testserver::GameServerDouble> server;
    std::vector<std::string> hosts;
    std::vector<int32_t> ports;
};

} // namespace uitest
