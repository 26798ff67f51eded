#pragma once
// The lobby's popups over a plain lobby screen: the interface pack of the
// demo folder's layouts (interface.txt and lobbypopups.txt), the message
// window, and a network client connected to the test game server so that
// what a popup sends can be read back.
#include "../interface/InterfaceFixture.h"

#include "Controls/Button.h"
#include "Controls/EditBox.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Input/Input.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Popups/LobbyPopups.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "Network/SessionData.h"
#include "testserver/TestServer.h"

#include <string>
#include <vector>

namespace lobbytest {

inline std::string ReadDescription(const char* file)
{
    return testsupport::SourceText(std::string("tools/demokit/") + file);
}

// The lobby's stand-in: a plain screen that keeps the screen messages.
class MessageScreen : public uitest::PlainScreen {
public:
    struct Message {
        int32_t code;
        intptr_t pointer;
        int32_t param;
        bool operator==(const Message&) const = default;
    };
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override
    {
        if (type == 17) messages.push_back({code, pointer, param});
        return 0;
    }
    std::vector<Message> messages;
};

class LobbyPopupTest : public uitest::InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        std::string text = ReadDescription("interface.txt") + "\n" + ReadDescription("lobbypopups.txt");
        text += R"(
screen 3 Lobby.bnd
  ctrl 13100001 Lobby_Back.kvs 0 0 800 600 #203848 "LOBBY"
end
)";
        UsePack(text);
        RegisterLobbyPopups();
        ASSERT_EQ(g_MessagePopup.Init(MANAGER_ID_MESSAGEPOPUP, 0), 1);
        ResetSession();
        for (int32_t id = 1; id <= StateManager::kScreenCount; ++id)
            StateManager::RegisterState(id, [] { return new uitest::PlainScreen; });
        StateManager::RegisterState(3, [] { return new MessageScreen; });
        states->RequestState(SCREEN_LOBBY);
        states->Update();
        screen = dynamic_cast<MessageScreen*>(states->GetCurrentState());
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override
    {
        if (states) {
            states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
            Frame();
        }
        g_MessagePopup.Release();
        client.reset();
        server.Stop();
        ResetSession();
        g_ConnectState = 0;
        InterfaceTest::TearDown();
    }

    // The network client on the test game server (connection state 2).
    void Connect()
    {
        std::string error;
        ASSERT_TRUE(server.LoadScript("", &error)) << error;
        ASSERT_TRUE(server.Start());
        RegisterReplyHandlers();
        client = std::make_unique<GameClient>();
        client->SetUiHooks({[](uint32_t, const char*) {}, [] { return 3; }});
        g_ConnectState = 2;
        hosts = {"127.0.0.1"};
        ports = {server.Port()};
        ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
        ASSERT_TRUE(server.WaitUntil([this] { return server.Accepted() >= 1; }, 5000));
    }
    // The bodies of the requests of that opcode the server received, after
    // waiting for n of them.
    std::vector<std::vector<uint8_t>> Sent(uint16_t opcode, size_t n)
    {
        server.WaitForRequests(opcode, n, 3000);
        std::vector<std::vector<uint8_t>> out;
        for (const testserver::Request& r : server.Requests()) {
            if (r.packet.GetOpcode() != opcode) continue;
            const uint8_t* b = r.packet.Body();
            out.emplace_back(b + 4, b + r.packet.GetLength());
        }
        return out;
    }

    // Opens the popup and carries the opening out.
    PopupWindow* Open(int32_t type, const char* text = nullptr)
    {
        states->OpenPopup(type, 0, text, 0);
        Frame();
        return states->GetPopup();
    }
    template <class T>
    T* Ctl(uint32_t code)
    {
        PopupWindow* p = states->GetPopup();
        return p ? dynamic_cast<T*>(p->GetControl(code)) : nullptr;
    }
    // A press and a release of a popup's button, as its mouse queue would
    // bring them.
    void Click(uint32_t code)
    {
        PopupWindow* p = states->GetPopup();
        ASSERT_NE(p, nullptr);
        Control* c = p->GetControl(code);
        ASSERT_NE(c, nullptr) << std::hex << code;
        ASSERT_NE(c->GetMouseQueue(), nullptr);
        c->GetMouseQueue()->Push(uitest::Ev(1, 10));
        c->GetMouseQueue()->Push(uitest::Ev(2, 10));
        c->ProcessMouseEvents(0, 0);
    }
    // The pointer through the input router, as the game window brings it:
    // a move (seen within two frames) and a click where it stands.
    void RouterFrame()
    {
        clock.Advance(16);
        tick->Update();
        input->Update();
        states->Update();
    }
    void PointerTo(int32_t x, int32_t y)
    {
        if (input->GetInput()->GetMode() == 0) {
            input->GetInput()->SetMode(0x30c);
            ASSERT_TRUE(input->GetInput()->Acquire());
        }
        int32_t ox = 0, oy = 0;
        plat::input::GetCursorPos(&ox, &oy);
        plat::input::InjectMouseMotion(x, y, x - ox, y - oy);
        RouterFrame();
        RouterFrame();
    }
    void PointerClick()
    {
        plat::input::InjectMouseButton(0, true);
        plat::input::InjectMouseButton(0, false);
        RouterFrame();
    }
    // The frame a popup control's picture shows (-1 without one).
    int32_t PictureFrame(uint32_t code)
    {
        Control* c = states->GetPopup() ? states->GetPopup()->GetControl(code) : nullptr;
        return c && c->GetAnimation() ? static_cast<int32_t>(c->GetAnimation()->GetFrame()) : -1;
    }
    // A key-table press (and release) in the popup's key queue.
    void Key(int32_t index, int32_t type = 1)
    {
        PopupWindow* p = states->GetPopup();
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->GetKeyQueue(), nullptr);
        p->GetKeyQueue()->Push(uitest::Ev(type, index));
        p->ProcessKeyEvents();
    }
    // The message window's text; Forget makes the next one stand out.
    std::string Message() { return g_MessagePopup.GetText() ? g_MessagePopup.GetText() : ""; }
    void Forget() { g_MessagePopup.Show("-", 0, 0); }
    // The message box the popup asked for, "" when none.
    std::string RequestedBox()
    {
        return states->GetRequestedPopupId() == (1u << 16 | 2) ? states->GetRequestedPopupText() : "";
    }
    bool CloseRequested() { return states->GetRequestedPopupId() == 0; }

    MessageScreen* screen = nullptr;
    testserver::GameServerDouble server;
    std::unique_ptr<GameClient> client;
    std::vector<std::string> hosts;
    std::vector<int32_t> ports;
};

} // namespace lobbytest
