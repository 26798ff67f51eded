#pragma once
// The lobby and the waiting room on the demo folder's chat layouts, with a
// network client against the test game server: what a typed line sends, what
// the box keeps and which lines the log shows.
#include "Network/Replies/HandlerTable.h"
#include "interface/InterfaceFixture.h"

#include "Controls/ChatLog.h"
#include "Controls/EditBox.h"
#include "Interface/Popups/PopupMegaphone.h"
#include "Interface/Screens/StateLobby.h"
#include "Interface/Screens/StateWaiting.h"
#include "Network/Inventory.h"
#include "Network/NetClient.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Network/WhisperNames.h"
#include "Utility/AbuseFilter.h"
#include "testserver/TestServer.h"

#include <cstring>
#include <string>
#include <vector>

namespace chattest {

// One request as the server read it: the opcode and the body's bytes.
struct Sent {
    uint16_t opcode = 0;
    std::vector<uint8_t> body;
    bool operator==(const Sent&) const = default;
};

// The body of strings, each with its terminator.
inline std::vector<uint8_t> Strings(std::initializer_list<std::string> texts)
{
    std::vector<uint8_t> out;
    for (const std::string& t : texts) {
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    }
    return out;
}

// The interface pack of the demo folder's chat layouts and word list ("bad"
// and the two-character word of abuse.txt).
inline std::string ChatDescription()
{
    return "pack Interface1.vpi Interface1.txt\nscreens 18 first 1\npopups 22\n" +
           testsupport::SourceText("tools/demokit/chat.txt") + "\n" + testsupport::SourceText("tools/demokit/waiting.txt");
}

class ChatTest : public uitest::InterfaceTest {
protected:
    static constexpr uint16_t kMarker = 6001;

    void SetUp() override
    {
        InterfaceTest::SetUp();
        const std::string words = testsupport::SourceText("tools/demokit/abuse.txt");
        UsePack(ChatDescription(),
                {{"abusedata.kvs", std::vector<uint8_t>(words.begin(), words.end())}});
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.ResetAll();
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        std::strcpy(g_LocalPlayer.nickname, "abc");
        filter = new AbuseFilter;
        g_AbuseFilter = filter;
        ASSERT_EQ(filter->loaded, 1);
        RegisterLobbyScreen();
        RegisterWaitingScreen();
        RegisterChatPopups();
        ASSERT_TRUE(server.LoadScript("", nullptr));
        ASSERT_TRUE(server.Start());
        hosts = {"127.0.0.1"};
        ports = {server.Port()};
        RegisterReplyHandlers();
        client = std::make_unique<GameClient>();
        client->SetUiHooks({[](uint32_t, const char*) {}, [] { return 3; }});
        ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
        ASSERT_TRUE(server.WaitUntil([this] { return server.Accepted() >= 1; }, 5000));
    }
    void TearDown() override
    {
        states.reset();
        client.reset();
        server.Stop();
        g_AbuseFilter = nullptr;
        delete filter;
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        ResetSession();
        InterfaceTest::TearDown();
    }

    template <class Screen>
    Screen* Enter(int32_t id)
    {
        states->RequestState(id);
        states->Update();
        // What the screen sends on entering (the waiting room's song,
        // team and skills) is not the chat's, and its replies never come.
        Flush();
        client->ClearPending();
        return dynamic_cast<Screen*>(states->GetCurrentState());
    }

    // The requests that reached the server since the last call: a marker
    // request is sent after them and waited for.
    std::vector<Sent> Flush()
    {
        Packet marker(kMarker);
        EXPECT_EQ(client->SendPacket(marker, 0, 0), 1);
        ++markers;
        EXPECT_TRUE(server.WaitForRequests(kMarker, markers, 5000));
        std::vector<Sent> out;
        const std::vector<testserver::Request> all = server.Requests();
        for (size_t i = seen; i < all.size(); ++i) {
            const Packet& p = all[i].packet;
            // The marker, and what the lobby asks for of its own when it
            // is entered (rooms, coins, account data).
            if (p.GetOpcode() == kMarker || p.GetOpcode() == 2002 || p.GetOpcode() == 5028 || p.GetOpcode() == 2000)
                continue;
            const uint8_t* b = p.Body() + 4;
            out.push_back({p.GetOpcode(), std::vector<uint8_t>(b, b + (p.GetLength() - 4))});
        }
        seen = all.size();
        return out;
    }

    // The lines of the log from line `from` on.
    static std::vector<std::string> LinesFrom(ChatLogBox* log, int32_t from)
    {
        std::vector<std::string> out;
        for (int32_t n = from; n < log->GetLineCount(); ++n) out.push_back(log->GetLine(n) ? log->GetLine(n) : "");
        return out;
    }

    AbuseFilter* filter = nullptr;
    testserver::GameServerDouble server;
    std::unique_ptr<GameClient> client;
    std::vector<std::string> hosts;
    std::vector<int32_t> ports;
    size_t seen = 0;
    size_t markers = 0;
};

} // namespace chattest
