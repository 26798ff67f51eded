// The server screen (9) and the older channel list (2) on the demo interface
// pack, a headless window and a fake clock, with the test game server
// recording what the screens send. Expected pictures: bless a deliberate
// change with
//   V7NET_BLESS_PICTURES=1 ctest -R ChannelScreen
#include "support/ScreenTest.h"

#include "Controls/RowPanels.h"
#include "Display/Animation.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Screens/StateChannel.h"
#include "Interface/Screens/StateLobby.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "platform/browser/Browser.h"
#include "platform/window/Window.h"
#include "support/PictureSupport.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace uitest;

namespace {

using testsupport::SourceText;

uint32_t BoxOf(int32_t type, int32_t subId) { return static_cast<uint32_t>(type) << 16 | static_cast<uint32_t>(subId); }

class ChannelScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        UsePack(SourceText("tools/demokit/interface.txt") + "\n" + SourceText("tools/demokit/channel.txt"));
        RegisterDialogPopups();
        RegisterChannelScreens();
        StateManager::RegisterState(SCREEN_LOBBY, [] { return new PlainScreen; });
        StateManager::RegisterState(SCREEN_SHOP, [] { return new PlainScreen; });
        StateChannel::ResetRunState();
        g_ServerIndex = 8;
    }
    void TearDown() override
    {
        CloseScreens();
        StateChannel::ResetRunState();
        g_ServerIndex = 8;
        ScreenTest::TearDown();
    }

    // The server with a script: group 0 has two hosts (both this server),
    // the others one, group 5 none.
    void StartServer(const std::string& script)
    {
        ScreenTest::StartServer(script);
        system->hostLists[0] = {"127.0.0.1", "127.0.0.1"};
        system->portLists[0] = {server->Port(), server->Port()};
        system->hostLists[5].clear();
        system->portLists[5].clear();
    }
    // Connected to the server as a chosen group, logged in, the list there.
    void Connect(int32_t group)
    {
        g_ServerIndex = group;
        ConnectClient(&system->hostLists[group], &system->portLists[group]);
        g_SessionData.serverLoginFlag = 1;
        g_ConnectState = 0;
    }
    // Records i of the group: channel number i, open, 10 users.
    static void FillGroup(int32_t group)
    {
        for (int i = 0; i < StateChannel::kGroupRecords; ++i) {
            ChannelEntry& e = g_SessionData.groupChannels[group][i];
            e = ChannelEntry{};
            e.channelNumber = static_cast<uint16_t>(i);
            e.userCount = 10;
            e.open = 1;
        }
    }
    StateChannel* EnterChannel() { return EnterAs<StateChannel>(SCREEN_CHANNEL); }
    // Steps until the slide is over (the channel area is shown).
    void FinishSlide(StateChannel* s)
    {
        for (int i = 0; i < 200 && s->slidePending; ++i) Step(10);
        ASSERT_EQ(s->slidePending, 0);
    }
    // The last request of an opcode the server received, read from its start.
    Packet LastRequest(uint16_t opcode)
    {
        EXPECT_TRUE(server->WaitForRequest(opcode, 5000)) << opcode;
        Packet found;
        for (const testserver::Request& r : server->Requests())
            if (r.packet.GetOpcode() == opcode) found = r.hasPlain ? r.plain : r.packet;
        found.Reset();
        return found;
    }
    // Logged in to group 0 (two hosts), its list in, the slide over.
    StateChannel* ListedScreen()
    {
        StartServer("");
        Connect(0);
        FillGroup(0);
        StateChannel* s = EnterChannel();
        if (!s) return nullptr;
        FinishSlide(s);
        s->OnMessage(17, OP_CHANNEL_LIST_REPLY, 0, 0);
        return s;
    }
    ChannelEntryPanel* Entry(StateChannel* s, int32_t slot)
    {
        return dynamic_cast<ChannelEntryPanel*>(s->GetControl(StateChannel::kEntry + static_cast<uint32_t>(slot)));
    }
    Animation* Picture(StateChannel* s, uint32_t code)
    {
        Control* c = s->GetControl(code);
        return c ? c->GetAnimation() : nullptr;
    }
    uint32_t BoxId() { return states->GetRequestedPopupId(); }
    std::string BoxText() { return states->GetRequestedPopupText(); }
};

} // namespace

TEST_F(ChannelScreenTest, PanelSlidesInByItsOffsetsAndIntervals)
{
    g_ServerIndex = 0;
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    Animation* panel = Picture(s, StateChannel::kPanel);
    ASSERT_NE(panel, nullptr);
    const int32_t x0 = panel->GetX();
    EXPECT_EQ(s->slidePending, 1);
    EXPECT_EQ(s->GetControl(StateChannel::kEnterButton)->IsActive(), 0);

    // One millisecond a frame: each placement's time since the previous
    // one and the offset it took.
    // The slide started with the screen's first update.
    EXPECT_EQ(s->slideStart, 0);
    std::vector<std::pair<int, int>> moves;
    int since = 0;
    const plat::Rect* src = nullptr;
    for (int ms = 0; ms < 2000 && s->slidePending; ++ms) {
        const int32_t before = StateChannel::s_slideStep;
        Step(1);
        ++since;
        if (StateChannel::s_slideStep != before) {
            moves.emplace_back(since, panel->GetX() - x0);
            src = panel->GetSourceRect();
            ASSERT_NE(src, nullptr);
            EXPECT_EQ(src->right, 220 - (panel->GetX() - x0));
            EXPECT_EQ(src->bottom, 524);
            since = 0;
        }
    }
    std::vector<std::pair<int, int>> expected;
    for (int k = 0; k < StateChannel::kSlideSteps; ++k)
        expected.emplace_back(k < 14 ? 10 : k == 14 ? 30 : 50, StateChannel::kSlideOffsets[k]);
    EXPECT_EQ(moves, expected);
    // The last interval shows the channel area at the panel's own place.
    EXPECT_EQ(s->slidePending, 0);
    EXPECT_EQ(since, 50);
    EXPECT_EQ(panel->GetX(), x0);
    EXPECT_EQ(panel->GetSourceRect()->right, 220);
    EXPECT_EQ(s->GetControl(StateChannel::kEnterButton)->IsActive(), 1);
    EXPECT_EQ(Entry(s, 0)->IsActive(), 1);
    EXPECT_EQ(Picture(s, StateChannel::kGroupName)->GetFrame(), 1u);
    EXPECT_EQ(Picture(s, StateChannel::kGroupName)->IsVisible(), 1);
}

TEST_F(ChannelScreenTest, PagesWrapAndTheServerNumberIsTheIndexOverThirty)
{
    StateChannel* s = ListedScreen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StateChannel::s_pageCount, 2);
    EXPECT_EQ(g_SessionData.channelListReceived[0], 1);

    // Previous from the first page goes to the last.
    s->OnControlRelease(StateChannel::kPrevPage);
    EXPECT_EQ(StateChannel::s_page, 1);
    EXPECT_EQ(Picture(s, StateChannel::kIndicator)->GetFrame(), 3u);     // page + 2
    EXPECT_EQ(Picture(s, StateChannel::kIndicator + 2)->GetFrame(), 3u); // count + 1
    EXPECT_EQ(Entry(s, 0)->GetNumber(), 21);
    s->OnControlRelease(StateChannel::kNextPage);
    EXPECT_EQ(StateChannel::s_page, 0);
    s->OnControlRelease(StateChannel::kNextPage);
    EXPECT_EQ(StateChannel::s_page, 1);

    struct Case {
        int32_t slot;
        uint16_t server, channel;
    } cases[] = {{5, 0, 25}, {10, 1, 30}};
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        s->OnControlRelease(StateChannel::kEntry + static_cast<uint32_t>(c.slot));
        EXPECT_EQ(StateChannel::s_selectedSlot, c.slot);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(Entry(s, i)->selected, i == c.slot ? 1 : 0);
        s->OnControlRelease(StateChannel::kEnterButton);
        ASSERT_TRUE(server->WaitForRequests(OP_ENTER_CHANNEL, ++sent, 5000));
        Packet p = LastRequest(OP_ENTER_CHANNEL);
        EXPECT_EQ(p.ReadU16(), c.server);
        EXPECT_EQ(p.ReadU16(), c.channel);
        EXPECT_EQ(p.GetLength(), Packet::kHeaderSize + 4u);
        EXPECT_EQ(g_SessionData.channelIndex, 20 + c.slot);
        client->ClearPending();
    }
}

TEST_F(ChannelScreenTest, GroupsWithoutHostsOrWithTooManyStayInTheirRecords)
{
    StartServer("");
    // Twenty hosts would make 400 entries: the group holds 300, 15 pages.
    system->hostLists[1].assign(20, "127.0.0.1");
    system->portLists[1].assign(20, server->Port());
    FillGroup(1);
    FillGroup(2);
    g_ServerIndex = 1;
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    FinishSlide(s);
    s->OnMessage(17, OP_CHANNEL_LIST_REPLY, 0, 0);
    EXPECT_EQ(StateChannel::s_pageCount, 15);
    s->OnControlRelease(StateChannel::kPrevPage);
    EXPECT_EQ(StateChannel::s_page, 14);
    EXPECT_EQ(Entry(s, 19)->GetNumber(), 299 + 1);
    EXPECT_TRUE(Entry(s, 19)->ShowsChannel());

    // A group without hosts has no pages: the buttons do nothing.
    g_ServerIndex = 5;
    s->OnMessage(17, OP_CHANNEL_LIST_REPLY, 0, 0);
    EXPECT_EQ(StateChannel::s_pageCount, 0);
    for (uint32_t button : {StateChannel::kPrevPage, StateChannel::kNextPage}) {
        s->OnControlRelease(button);
        EXPECT_EQ(StateChannel::s_page, 0);
    }
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(Entry(s, i)->ShowsChannel()) << i;
}

TEST_F(ChannelScreenTest, EnterButtonChecksBeforeSending)
{
    StateChannel* s = ListedScreen();
    ASSERT_NE(s, nullptr);

    struct Case {
        const char* what;
        uint8_t open;
        int32_t users;
        int32_t boxString; // 0: 1004 goes out
    } cases[] = {
        {"closed", 0, 10, 31}, {"full", 1, 100, 71}, {"crowded", 1, 120, 71}, {"room for one", 1, 99, 0},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        g_SessionData.groupChannels[0][3].open = c.open;
        g_SessionData.groupChannels[0][3].userCount = c.users;
        s->OnControlRelease(StateChannel::kEntry + 3);
        s->OnControlRelease(StateChannel::kEnterButton);
        if (c.boxString) {
            EXPECT_EQ(BoxId(), BoxOf(1, 0x052));
            EXPECT_EQ(BoxText(), LookupString(c.boxString));
        } else {
            EXPECT_EQ(BoxId(), 0u);
            ASSERT_TRUE(server->WaitForRequests(OP_ENTER_CHANNEL, ++sent, 5000));
        }
        ASSERT_TRUE(ServerHasAllSent());
        EXPECT_EQ(server->CountRequests(OP_ENTER_CHANNEL), sent);
    }

    // With 1004 awaited, or while a server login runs, nothing goes out.
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    s->OnControlRelease(StateChannel::kEnterButton);
    g_ConnectState = 3;
    client->ClearPending();
    s->OnControlRelease(StateChannel::kEnterButton);
    g_ConnectState = 0;
    ASSERT_TRUE(ServerHasAllSent());
    EXPECT_EQ(server->CountRequests(OP_ENTER_CHANNEL), sent);
    EXPECT_EQ(BoxId(), 0u);

    // Not logged in to the server: the button starts the server login again.
    g_SessionData.serverLoginFlag = 0;
    g_SongRightsSent = 1;
    s->OnControlRelease(StateChannel::kEnterButton);
    EXPECT_TRUE(server->WaitForRequest(OP_SERVER_KEY, 5000));
    EXPECT_EQ(g_SongRightsSent, 0);
    EXPECT_EQ(server->CountRequests(OP_ENTER_CHANNEL), sent);
}

TEST_F(ChannelScreenTest, ServerButtonWalksTheServerRoad)
{
    StartServer("on 1011 reply 1012 u16:0 u8:0 zero:16 hex:5a zero:31\n"
                "on 1000 reply 1001 i32:0\n"
                "on 1002 reply 1003 i32:2 u16:0 u16:4 i32:100 i32:30 u8:1 u16:0 u16:5 i32:100 i32:0 u8:0\n");
    std::strcpy(g_SessionData.loginId, "tester");
    std::strcpy(g_SessionData.password, "secret");
    g_SessionData.userNumber = 10077;
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->slidePending, 0); // no group yet

    s->OnControlRelease(StateChannel::kServerButton + 3);
    EXPECT_EQ(g_ServerIndex, 3);
    EXPECT_EQ(g_ConnectState.load(), 2);
    EXPECT_EQ(s->slidePending, 1);
    ASSERT_TRUE(server->WaitUntil([this] { return server->Accepted() >= 1; }, 5000));
    // 1011 after 2 s, then 1000 on the key, 1002 by the login's handler.
    ASSERT_TRUE(StepUntil([this] { return server->CountRequests(OP_CHANNEL_LIST) >= 1; }, 8000));
    EXPECT_EQ(server->CountRequests(OP_SERVER_KEY), 1u);
    Packet login = LastRequest(OP_SERVER_LOGIN);
    char id[64], password[64];
    login.ReadString(id);
    login.ReadString(password);
    EXPECT_STREQ(id, "tester");
    EXPECT_STREQ(password, "secret");
    EXPECT_EQ(login.ReadI32(), 10077);
    EXPECT_FALSE(login.IsBad());
    ASSERT_TRUE(StepUntil([] { return g_SessionData.channelListReceived[3] == 1; }));
    EXPECT_EQ(g_ConnectState.load(), 0);
    EXPECT_EQ(g_SessionData.serverLoginFlag, 1);
    EXPECT_EQ(StateChannel::s_pageCount, 1);
    FinishSlide(s);
    EXPECT_EQ(Entry(s, 0)->GetNumber(), 5);
    EXPECT_EQ(Entry(s, 1)->open, 0);
    // One host: twenty entries, the unlisted ones empty records.
    EXPECT_TRUE(Entry(s, 19)->ShowsChannel());

    // The same group again while logged in does nothing.
    const int accepted = server->Accepted();
    s->OnControlRelease(StateChannel::kServerButton + 3);
    EXPECT_EQ(g_ConnectState.load(), 0);
    // A new connection would be accepted before the mark that follows it.
    ASSERT_TRUE(ServerHasAllSent());
    EXPECT_EQ(server->Accepted(), accepted);
    EXPECT_EQ(server->CountRequests(OP_SERVER_KEY), 1u);
}

TEST_F(ChannelScreenTest, ServerLoginWithoutConnectionShowsString31)
{
    g_ServerIndex = 0;
    StateChannel::s_page = 1;
    StateChannel::s_selectedSlot = 4;
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    g_ConnectState = 2;
    s->OnMessage(17, OP_SERVER_KEY_REPLY, 0, 0);
    EXPECT_EQ(BoxId(), BoxOf(1, 0xFFF));
    EXPECT_EQ(BoxText(), LookupString(31));
    EXPECT_EQ(g_ConnectState.load(), 0);
    EXPECT_EQ(StateChannel::s_page, 0);
    EXPECT_EQ(StateChannel::s_selectedSlot, 0);
}

TEST_F(ChannelScreenTest, RefusedEntryMarksTheChannelFull)
{
    StateChannel* s = ListedScreen();
    ASSERT_NE(s, nullptr);
    s->OnControlRelease(StateChannel::kEntry + 2);
    s->OnControlRelease(StateChannel::kEnterButton);
    ASSERT_TRUE(server->WaitForRequest(OP_ENTER_CHANNEL, 5000));
    EXPECT_EQ(Entry(s, 2)->GetLoadStep(0), 1);
    s->OnMessage(17, OP_ENTER_CHANNEL_REPLY, 0, 0);
    EXPECT_EQ(g_SessionData.groupChannels[0][2].userCount, 100);
    EXPECT_EQ(Entry(s, 2)->GetLoadStep(0), 2);
    EXPECT_EQ(Entry(s, 3)->GetLoadStep(0), 1);
    // The next try is refused before anything is sent.
    client->ClearPending();
    s->OnControlRelease(StateChannel::kEnterButton);
    EXPECT_EQ(BoxId(), BoxOf(1, 0x052));
    EXPECT_EQ(BoxText(), LookupString(71));
}

TEST_F(ChannelScreenTest, LostConnectionForgetsOnlyAChosenGroup)
{
    FillGroup(3);
    FillGroup(7);
    g_SessionData.channelListReceived[3] = g_SessionData.channelListReceived[7] = 1;
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    for (int32_t subId : {4093, 4095}) {
        SCOPED_TRACE(subId);
        // No group chosen (8): nothing past the table is touched.
        g_ServerIndex = 8;
        g_ConnectState = 2;
        g_SongRightsSent = 1;
        g_SessionData.serverLoginFlag = 1;
        s->OnPopupResult(1, subId, 1, 0);
        EXPECT_EQ(g_ConnectState.load(), 0);
        // The session is gone: the same group may be chosen again.
        EXPECT_EQ(g_SessionData.serverLoginFlag, 0);
        EXPECT_EQ(g_SongRightsSent, 0);
        EXPECT_EQ(g_SessionData.channelListReceived[7], 1);
        EXPECT_EQ(g_SessionData.groupChannels[7][299].open, 1);
        // The screen handles it itself: no server screen is asked for again.
        EXPECT_EQ(states->GetRequestedStateId(), 0);
    }
    g_ServerIndex = 3;
    StateChannel::s_page = 1;
    s->OnPopupResult(1, 4093, 0, 0); // any answer
    EXPECT_EQ(g_SessionData.channelListReceived[3], 0);
    EXPECT_EQ(g_SessionData.groupChannels[3][0].open, 0);
    EXPECT_EQ(g_SessionData.groupChannels[3][299].userCount, 0);
    EXPECT_EQ(g_SessionData.groupChannels[7][0].open, 1);
    EXPECT_EQ(StateChannel::s_page, 0);
}

TEST_F(ChannelScreenTest, IntroRunsOnceAndOpensThePatchPageOnce)
{
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StateChannel::s_patchPending, 0);
    EXPECT_EQ(Picture(s, StateChannel::kIntroLoop)->IsVisible(), 0);
    int opened = 0;
    for (int i = 0; i < 200; ++i) {
        const int32_t before = s->patchShown;
        Step(25);
        if (s->patchShown && !before) ++opened;
    }
    EXPECT_EQ(StateChannel::s_introPending, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Picture(s, StateChannel::kIntroLoop + 7)->IsVisible(), 1);
    EXPECT_EQ(Picture(s, StateChannel::kIntroStill + 7)->IsVisible(), 1);
    EXPECT_EQ(Picture(s, StateChannel::kPatchFrame)->IsVisible(), 1);

    // A server button closes it; coming back later opens nothing.
    s->OnControlRelease(StateChannel::kServerButton + 5);
    EXPECT_EQ(s->patchShown, 0);
    states->RequestState(SCREEN_LOBBY);
    states->Update();
    s = EnterChannel();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Picture(s, StateChannel::kIntroLoop)->IsVisible(), 1);
    for (int i = 0; i < 100; ++i) {
        Step(25);
        EXPECT_EQ(s->patchShown, 0);
    }
}

// The page's engine may still be loading when the intro ends; once the
// chosen group's list has come, the page no longer opens over it, and a
// double click on a row enters the channel.
TEST_F(ChannelScreenTest, APageStillLoadingWhenTheListComesNeverCoversIt)
{
    plat::browser::SetViewFactory([](plat::HWND, plat::browser::BrowserListener*) {
        return std::unique_ptr<plat::browser::BrowserView>();
    });
    plat::browser::SetFakePagesPreparing(true);
    struct Restore {
        ~Restore()
        {
            plat::browser::SetFakePagesPreparing(false);
            plat::browser::SetViewFactory({});
        }
    } restore;

    StartServer("");
    Connect(0);
    FillGroup(0);
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 200; ++i) Step(25);
    ASSERT_EQ(StateChannel::s_introPending, 0);
    EXPECT_EQ(s->patchShown, 0); // waiting for its engine
    FinishSlide(s);
    s->OnMessage(17, OP_CHANNEL_LIST_REPLY, 0, 0);

    plat::browser::SetFakePagesPreparing(false);
    for (int i = 0; i < 50; ++i) {
        Step(25);
        ASSERT_EQ(s->patchShown, 0) << "step " << i;
    }
    EXPECT_EQ(Picture(s, StateChannel::kPatchFrame)->IsVisible(), 0);
    s->OnControlDoubleClick(StateChannel::kEntry + 2);
    ASSERT_TRUE(server->WaitForRequests(OP_ENTER_CHANNEL, 1, 5000));
    EXPECT_EQ(StateChannel::s_selectedSlot, 2);
}

TEST_F(ChannelScreenTest, ExitAsksFirst)
{
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    s->OnControlRelease(StateChannel::kExitButton);
    EXPECT_EQ(BoxId(), BoxOf(2, 0xFFE));
    EXPECT_EQ(BoxText(), LookupString(6));
    s->OnPopupResult(2, 0xFFE, 0, 0);
    EXPECT_NE(states->GetRequestedStateId(), 19);
    s->OnPopupResult(2, 0xFFE, 1, 0);
    EXPECT_EQ(states->GetRequestedStateId(), 19);
}

TEST_F(ChannelScreenTest, OlderListSendsItsEntryAndRefusesFullOrClosed)
{
    StartServer("");
    Connect(0);
    for (int i = 0; i < 20; ++i) {
        ChannelEntry& e = g_SessionData.channelList[i];
        e.serverNumber = static_cast<uint16_t>(i / 10);
        e.channelNumber = static_cast<uint16_t>(100 + i);
        e.capacity = 100;
        e.userCount = i == 3 ? 100 : 5;
        e.open = i == 4 ? 0 : 1;
    }
    states->RequestState(SCREEN_CHANNEL_LIST);
    states->Update();
    auto* s = dynamic_cast<StateChannelList*>(states->GetCurrentState());
    ASSERT_NE(s, nullptr);
    auto* first = dynamic_cast<ChannelButtonPanel*>(s->GetControl(StateChannelList::kEntry));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->userCount, 5);

    s->OnControlRelease(StateChannelList::kEntry + 3);
    EXPECT_NE(BoxText().find("채널 허용 인원"), std::string::npos);
    s->OnControlRelease(StateChannelList::kEntry + 4);
    EXPECT_NE(BoxText().find("서버에 접속할 수 없습니다"), std::string::npos);
    // Group 0 has two hosts: two pages of ten.
    s->OnControlRelease(StateChannelList::kNextPage);
    s->OnControlRelease(StateChannelList::kNextPage);
    EXPECT_EQ(g_SessionData.channelListPage, 1);
    s->OnControlRelease(StateChannelList::kEntry + 2);
    Packet p = LastRequest(OP_ENTER_CHANNEL);
    EXPECT_EQ(p.ReadU16(), 1);
    EXPECT_EQ(p.ReadU16(), 112);
}

TEST_F(ChannelScreenTest, ThePointerLightsTheServerButtonUnderItAndTheExitButton)
{
    StateChannel::s_introPending = 0;
    StateChannel::s_patchPending = 0;
    g_ServerIndex = 0;
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    FinishSlide(s);
    const auto shown = [&](uint32_t code) {
        Animation* a = Picture(s, code);
        return a && a->IsVisible();
    };
    // The hover pass runs as the display draws its layers.
    const auto pointAt = [&](int32_t x, int32_t y) {
        input->SetCursorPos(x, y);
        Step();
        display->Update();
    };
    pointAt(120, 220); // group 3
    EXPECT_TRUE(shown(StateChannel::kHover + 2));
    EXPECT_FALSE(shown(StateChannel::kSelectedLook + 2));
    // The chosen group keeps its selected look and never lights up.
    EXPECT_TRUE(shown(StateChannel::kSelectedLook + 0));
    EXPECT_FALSE(shown(StateChannel::kHover + 0));
    EXPECT_EQ(s->hovered, 2);
    Expect("channel_server_hover");

    pointAt(120, 120); // the chosen group itself
    EXPECT_FALSE(shown(StateChannel::kHover + 0));
    EXPECT_FALSE(shown(StateChannel::kHover + 2));
    EXPECT_EQ(s->hovered, 2);
    pointAt(90, 535); // exit
    EXPECT_TRUE(shown(StateChannel::kHover + 8));
    EXPECT_EQ(s->hovered, StateChannel::kHoverExit);
    pointAt(700, 20); // nothing
    for (uint32_t i = 0; i < 9; ++i) EXPECT_FALSE(shown(StateChannel::kHover + i)) << i;
    EXPECT_TRUE(shown(StateChannel::kSelectedLook + 0));
}

TEST_F(ChannelScreenTest, PicturesInTheIntroAndAfterTheSlide)
{
    system->hostLists[0] = {"127.0.0.1", "127.0.0.1"};
    StateChannel* s = EnterChannel();
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 4; ++i) Step(25);
    Expect("channel_intro");

    // Later in the run: group 0 chosen, its list in, channel 4 selected.
    states->RequestState(SCREEN_LOBBY);
    states->Update();
    StateChannel::s_introPending = 0;
    StateChannel::s_patchPending = 0;
    FillGroup(0);
    const int32_t users[] = {0, 10, 100, 1, 19, 20, 79, 80, 99, 50};
    for (int i = 0; i < 10; ++i) g_SessionData.groupChannels[0][i].userCount = users[i];
    g_SessionData.groupChannels[0][1].open = 0;
    g_ServerIndex = 0;
    s = EnterChannel();
    ASSERT_NE(s, nullptr);
    FinishSlide(s);
    s->OnMessage(17, OP_CHANNEL_LIST_REPLY, 0, 0);
    s->OnControlRelease(StateChannel::kEntry + 3);
    // Rows take their frames as they draw, and the hover pass runs with the
    // display's layers: one frame more shows both.
    Step();
    display->Update();
    Expect("channel_after_slide");
}
