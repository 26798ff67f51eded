// The lobby (screen 3) on the demo folder's layout, a headless window and a
// fake clock, with the test game server recording what the screen sends.
// Expected pictures: bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R LobbyScreen
#include "support/ScreenTest.h"
#include "../../tools/catalogtool/CatalogWriter.h"
#include "LobbyScreen.h"

#include "Avatar/ItemMgr.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Screens/StateLobby.h"
#include "Interface/Framework/WebCtrl.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "platform/window/Window.h"
#include "platform/window/WindowClass.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace uitest;

namespace {

using testsupport::SourceText;

uint32_t PopupOf(int32_t type, int32_t subId)
{
    return static_cast<uint32_t>(type) << 16 | (static_cast<uint32_t>(subId) & 0xfff);
}

MusicEntry Song(int32_t id, const char* title, int32_t flagWord)
{
    MusicEntry e;
    std::memset(&e.header, 0, sizeof e.header);
    e.header.songId = id;
    std::strncpy(e.header.title, title, sizeof e.header.title - 1);
    e.flagWord = flagWord;
    return e;
}

ItemRecord Item(int32_t id, uint8_t useKind)
{
    ItemRecord r;
    r.id = id;
    r.kind = 13;
    r.useKind = useKind;
    r.name = "item";
    return r;
}

// Item pictures that are never drawn.
class NoPictures : public ItemPictureSource {
public:
    DXSurface* Create(const std::string&) override { return nullptr; }
    void ReleaseSurfaces(DXSurface*) override {}
    void Unload(DXSurface*) override {}
    void Destroy(DXSurface*) override {}
};

struct RoomSpec {
    uint8_t kind = 1;
    uint8_t state = 1;
    uint32_t song = 100;
    uint8_t players = 1, maxPlayers = 8;
    uint8_t low = 0, high = 0;
    uint8_t password = 0;
    uint16_t highlight = 0;
    uint8_t difficulty = 0;
    std::vector<uint32_t> items;
};

// Room r of the table, at its own number.
void PutRoom(uint32_t r, const RoomSpec& s)
{
    RoomInfo& room = g_SessionData.rooms[r];
    room = RoomInfo{};
    room.roomNumber = static_cast<int32_t>(r);
    room.state = s.state;
    std::snprintf(room.title, sizeof room.title, "Room %u", r);
    room.passwordFlag = s.password;
    room.roomKind = s.kind;
    if (s.kind == 2) room.albumId = s.song;
    else room.songWord = s.song;
    room.difficulty = s.difficulty;
    room.maxPlayers = s.maxPlayers;
    room.players = s.players;
    room.lowestLevel = s.low;
    room.highestLevel = s.high;
    room.levelLimit = s.high > 0 ? 1 : 0;
    room.itemWords = s.items;
    room.highlight = s.highlight;
    g_SessionData.roomCount = std::max(g_SessionData.roomCount, r + 1);
}

class LobbyScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
        demolayout::AddLobbyScreenPictures(&pictures);
        UsePack(SourceText("tools/demokit/interface.txt") + SourceText("tools/demokit/chat.txt"), pictures);
        // Any pack opens as the avatar pack: the test's items have no pictures.
        states->SetPackPath(PACK_AVATAR, (folders.game() + "/Interface1.vpi").c_str());
        RegisterDialogPopups();
        RegisterLobbyScreen();
        g_ServerIndex = 0;
        g_SongRightsSent = 0;
        SetTextMeasurer([](const char* text, int32_t length) { return (length ? length : int32_t(std::strlen(text))) * 6; });

        // Item 7 is a song-share item.
        std::vector<ItemRecord> items;
        for (int32_t id = 0; id < 9; ++id) items.push_back(Item(id, id == 7 ? 1 : 0));
        g_ItemMgr.SetPictureSource(&itemPictures);
        auto table = catalog::BuildItemTable(9, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
        g_MusicList = {Song(100, "Usable", 8 | 7), Song(101, "Easy only", 8 | 1), Song(102, "Not here", 7)};
        AlbumRecord a{};
        a.category = 1;
        a.albumId = 300;
        std::strcpy(a.name, "Album");
        a.songCount = 2;
        a.songs[0] = {100, 2};
        a.songs[1] = {101, 0};
        g_AlbumLists[0] = {a};
        a.albumId = 301;
        a.songs[1] = {102, 0};
        g_AlbumLists[0].push_back(a);

        std::snprintf(g_LocalPlayer.nickname, sizeof g_LocalPlayer.nickname, "%s", "Tester");
        g_LocalPlayer.level = 15;
    }
    void TearDown() override
    {
        CloseScreens();
        SetTextMeasurer(nullptr);
        g_ItemMgr.Clear();
        g_ItemMgr.SetPictureSource(nullptr);
        g_MusicList.clear();
        for (auto& list : g_AlbumLists) list.clear();
        g_LocalPlayer.ResetAll();
        g_ServerIndex = 8;
        g_SongRightsSent = 0;
        ScreenTest::TearDown();
    }

    // Connected to a server that answers the lobby's entry requests.
    void Connect(const std::string& more = "")
    {
        StartServer("on 2002 reply 2003 u32:0\non 5028 reply 5029 i32:700\n" + more);
        ConnectClient();
    }
    StateLobby* EnterLobby() { return EnterAs<StateLobby>(SCREEN_LOBBY); }
    // In the lobby with the entry replies in: no reply is awaited.
    StateLobby* Settled()
    {
        Connect();
        StateLobby* s = EnterLobby();
        if (!s) return nullptr;
        EXPECT_TRUE(StepUntil([] { return !g_GameClient->IsPending(0); }));
        return s;
    }
    std::vector<uint16_t> Opcodes()
    {
        std::vector<uint16_t> out;
        for (const testserver::Request& r : server->Requests()) out.push_back(r.packet.GetOpcode());
        return out;
    }
    Packet Last(uint16_t opcode)
    {
        EXPECT_TRUE(server->WaitForRequest(opcode, 5000)) << opcode;
        Packet found;
        for (const testserver::Request& r : server->Requests())
            if (r.packet.GetOpcode() == opcode) found = r.packet;
        found.Reset();
        return found;
    }
    RoomRowPanel* Row(StateLobby* s, int32_t i)
    {
        return dynamic_cast<RoomRowPanel*>(s->GetControl(StateLobby::kRoomRow + static_cast<uint32_t>(i)));
    }
    // The room numbers the six rows show; -1 for an empty row.
    std::vector<int32_t> Shown(StateLobby* s)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < StateLobby::kRows; ++i) {
            RoomRowPanel* r = Row(s, i);
            out.push_back(r && r->active && r->GetRoom() ? r->GetRoom()->roomNumber : -1);
        }
        return out;
    }
    static uint32_t Frame(StateLobby* s, uint32_t code)
    {
        Control* c = s->GetControl(code);
        return c && c->GetAnimation() ? c->GetAnimation()->GetFrame() : 0xffffffffu;
    }
    std::string Label(StateLobby* s, uint32_t code)
    {
        auto* l = dynamic_cast<TextLabel*>(s->GetControl(code));
        return l && l->GetText() ? l->GetText() : "";
    }

    NoPictures itemPictures;
};

} // namespace

TEST_F(LobbyScreenTest, EnterAsksForTheRoomsFirstAndTheCoinsLast)
{
    Connect();
    StateLobby* s = EnterLobby();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(server->WaitForRequest(OP_COIN_BALANCE, 5000));
    EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{OP_ROOM_LIST, OP_COIN_BALANCE}));
    EXPECT_TRUE(StepUntil([] { return !g_GameClient->IsPending(0); }));
    // The filter shows every room; the rank label sits beside the name.
    EXPECT_EQ(s->GetControl(StateLobby::kFilterAll)->active, 1);
    EXPECT_EQ(s->GetControl(StateLobby::kFilterJoinable)->active, 0);
    const RECT name = s->GetControl(StateLobby::kNameLabel)->Rect();
    const RECT rank = s->GetControl(StateLobby::kRankLabel)->Rect();
    EXPECT_EQ(rank.left, name.left + 62);
    EXPECT_EQ(rank.top, name.top - 19);
    EXPECT_EQ(rank.right, name.right);
    EXPECT_EQ(rank.bottom, name.bottom);
    EXPECT_EQ(Label(s, StateLobby::kNameLabel), "Lv.15:Tester");
    EXPECT_EQ(s->rowRects[5].top, 316);
}

TEST_F(LobbyScreenTest, AccountDataIsAskedEveryThreeSecondsThenTheConnectionBox)
{
    g_LocalPlayer.nickname[0] = '\0';
    Connect();
    StateLobby* s = EnterLobby();
    ASSERT_NE(s, nullptr);
    // The first try goes with the first update.
    Step();
    ASSERT_TRUE(server->WaitForRequests(OP_ACCOUNT_DATA, 1, 5000));
    EXPECT_EQ(g_SessionData.accountRequestCount, 1);
    Step(2900);
    EXPECT_EQ(g_SessionData.accountRequestCount, 1);
    Step(100);
    EXPECT_EQ(g_SessionData.accountRequestCount, 2);
    EXPECT_EQ(states->GetRequestedPopupId(), 0u);
    Step(3000);
    EXPECT_EQ(states->GetRequestedPopupId(), PopupOf(1, 0xfff));
    EXPECT_EQ(states->GetRequestedPopupText(), LookupString(32));
    EXPECT_EQ(g_SessionData.accountRequestCount, 2);
    // With a nickname nothing more is asked.
    std::strcpy(g_LocalPlayer.nickname, "Back");
    g_SessionData.accountRequestCount = 0;
    Step(3000);
    EXPECT_EQ(g_SessionData.accountRequestCount, 0);
}

TEST_F(LobbyScreenTest, NameRankAndChannel)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);

    // 6 px a byte: "Lv.15:" and 60 two-byte characters are far above 150 px.
    std::string nickname;
    for (int i = 0; i < 60; ++i) nickname += "字";
    const std::string cut = StateLobby::FitNameText(("Lv.15:" + nickname).c_str());
    ASSERT_GE(cut.size(), 4u);
    EXPECT_EQ(cut.substr(cut.size() - 4), "....");
    EXPECT_LE(MeasureTextWidth(cut.c_str(), 0), 136);
    EXPECT_GT(MeasureTextWidth(cut.c_str(), 0), 136 - 12);
    // Never half a character: the part before "...." is "Lv.15:" and whole characters.
    EXPECT_EQ((cut.size() - 4 - 6) % 2, 0u);
    EXPECT_EQ(StateLobby::FitNameText("Lv.1:short"), "Lv.1:short");

    struct RankCase {
        int32_t rank;
        std::string text;
    } ranks[] = {{0, " 排行榜外"}, {1, "   第1位"}, {300000, "第300000位"}, {300001, " 排行榜外"}, {-5, " 排行榜外"}};
    for (const RankCase& c : ranks) EXPECT_EQ(StateLobby::RankText(c.rank), c.text) << c.rank;

    g_SessionData.rankingPosition = 42;
    s->ShowPlayerInfo(g_LocalPlayer);
    EXPECT_EQ(Label(s, StateLobby::kRankLabel), "  第42位");

    struct ChannelCase {
        int32_t group, channel;
        uint32_t groupFrame, ones, tens;
    } channels[] = {{0, 0, 1, 2, 1}, {2, 9, 3, 1, 2}, {7, 98, 8, 10, 10},
                    // No group and a channel of three digits: frames the pictures lack show nothing.
                    {8, 99, 0, 1, 0}};
    for (const ChannelCase& c : channels) {
        SCOPED_TRACE(c.channel);
        g_ServerIndex = c.group;
        g_SessionData.channelIndex = c.channel;
        s->ShowServerChannel();
        EXPECT_EQ(Frame(s, StateLobby::kGroupImage), c.groupFrame);
        EXPECT_EQ(Frame(s, StateLobby::kChannelOnes), c.ones);
        EXPECT_EQ(Frame(s, StateLobby::kChannelTens), c.tens);
    }
}

TEST_F(LobbyScreenTest, FinderAddressCarriesTheIdEncoded)
{
    EXPECT_EQ(StateLobby::FinderAddress("web.local:8080", "abc"),
              "http://web.local:8080/gamefind/gamefine_main.asp?myid=abc");
    EXPECT_EQ(StateLobby::FinderAddress("h", "a&b=c d"), "http://h/gamefind/gamefine_main.asp?myid=a%26b%3Dc%20d");
}

TEST_F(LobbyScreenTest, ButtonsLeaveWithTheirScreenAndOnlyWhenNoReplyIsAwaited)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    struct Case {
        uint32_t button;
        int32_t screen;
    } cases[] = {{StateLobby::kMusicShopButton, 10},  {StateLobby::kShopButton, 4},       {StateLobby::kInventoryButton, 5},
                 {StateLobby::kCommunityButton, 14}, {StateLobby::kMusicServiceButton, 18}, {StateLobby::kRankingButton, 14}};
    size_t leaves = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        s->OnControlRelease(c.button);
        EXPECT_EQ(states->GetRequestedStateId(), c.screen);
        EXPECT_TRUE(server->WaitForRequests(OP_LEAVE_LOBBY, ++leaves, 5000));
    }
    EXPECT_EQ(g_SessionData.rankingBoardFlag, 1);

    // While 2021 awaits its reply the leave buttons do nothing; the
    // tutorial still goes.
    states->RequestState(SCREEN_AGAIN);
    s->OnControlRelease(StateLobby::kBackButton);
    ASSERT_TRUE(server->WaitForRequest(OP_BACK_TO_CHANNELS, 5000));
    ASSERT_TRUE(g_GameClient->IsPending(0));
    s->OnControlRelease(StateLobby::kShopButton);
    s->OnControlRelease(StateLobby::kBackButton);
    EXPECT_EQ(states->GetRequestedStateId(), 3);
    EXPECT_EQ(Count(OP_BACK_TO_CHANNELS, 1u), 1u);
    EXPECT_EQ(Count(OP_LEAVE_LOBBY, leaves), leaves);
    s->OnControlRelease(StateLobby::kTutorialButton);
    EXPECT_EQ(states->GetRequestedStateId(), 12);
    EXPECT_TRUE(server->WaitForRequests(OP_LEAVE_LOBBY, leaves + 1, 5000));
}

TEST_F(LobbyScreenTest, TutorialRoomAndTheOfferAtLevelZero)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    g_LocalPlayer.level = 3;
    s->OnMessage(17, OP_ACCOUNT_DATA_REPLY, 0, 0);
    EXPECT_EQ(states->GetRequestedPopupId(), 0u);
    g_LocalPlayer.level = 0;
    s->OnMessage(17, OP_ACCOUNT_DATA_REPLY, 0, 0);
    EXPECT_EQ(states->GetRequestedPopupId(), PopupOf(2, StateLobby::kTutorialOfferId));
    EXPECT_NE(states->GetRequestedPopupText().find("欢迎您来到Kavri."), std::string::npos);
    EXPECT_EQ(Label(s, StateLobby::kNameLabel), "Lv.0:Tester");

    // A no leaves the player in the lobby; a yes starts the tutorial.
    s->OnPopupResult(2, StateLobby::kTutorialOfferId, 0, 0);
    EXPECT_EQ(states->GetRequestedStateId(), 0);
    g_LocalPlayer.slotIndex = 5;
    s->OnPopupResult(2, StateLobby::kTutorialOfferId, 1, 0);
    EXPECT_EQ(states->GetRequestedStateId(), 12);
    const CurrentRoom& room = g_SessionData.currentRoom;
    EXPECT_STREQ(room.title, "新手教程");
    EXPECT_EQ(room.songWord, 8888u);
    EXPECT_EQ(room.background, 1);
    EXPECT_EQ(room.variant, 1);
    EXPECT_EQ(room.mode, 0);
    EXPECT_EQ(room.slotStates[0], 1);
    EXPECT_EQ(room.playerCount, 1);
    EXPECT_EQ(room.countedSlots, 1);
    EXPECT_EQ(g_LocalPlayer.slotIndex, 0);
    EXPECT_EQ(g_LocalPlayer.team, 1);
    EXPECT_EQ(g_LocalPlayer.ready, 1);
    EXPECT_EQ(g_LocalPlayer.playState, 1);
    EXPECT_TRUE(server->WaitForRequest(OP_LEAVE_LOBBY, 5000));
}

TEST_F(LobbyScreenTest, EachMarkedGiftIsAcceptedOnce)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    for (int32_t id : {11, 12, 13}) {
        GiftOffer g;
        g.giftId = id;
        g_SessionData.pendingGifts.push_back(g);
    }
    s->OnMessage(17, OP_PENDING_GIFTS_REPLY, 0, 0);
    EXPECT_EQ(states->GetRequestedPopupId(), PopupOf(18, 0));
    // The pager reports the gifts it shows, the first one twice.
    s->OnMessage(17, 18, StateLobby::kPagerShown, 11);
    s->OnMessage(17, 18, StateLobby::kPagerShownToo, 11);
    s->OnMessage(17, 18, StateLobby::kPagerShown, 13);
    s->OnMessage(17, 18, StateLobby::kPagerClose, 0);
    ASSERT_TRUE(server->WaitForRequests(OP_ACCEPT_GIFT, 2, 5000));
    std::vector<int32_t> sent;
    for (const testserver::Request& r : server->Requests())
        if (r.packet.GetOpcode() == OP_ACCEPT_GIFT) {
            Packet p = r.packet;
            p.Reset();
            sent.push_back(p.ReadI32());
        }
    EXPECT_EQ(sent, (std::vector<int32_t>{11, 13}));
    ASSERT_EQ(g_SessionData.pendingGifts.size(), 1u);
    EXPECT_EQ(g_SessionData.pendingGifts[0].giftId, 12);
    EXPECT_EQ(g_SessionData.giftCount, 1);
    // Closing again sends nothing more; the inventory button takes the rest.
    s->OnMessage(17, 18, StateLobby::kPagerClose, 0);
    EXPECT_EQ(Count(OP_ACCEPT_GIFT, 2u), 2u);
    s->OnMessage(17, 18, StateLobby::kPagerShown, 12);
    s->OnMessage(17, 18, StateLobby::kPagerToInventory, 0);
    EXPECT_TRUE(server->WaitForRequests(OP_ACCEPT_GIFT, 3, 5000));
    EXPECT_EQ(g_SessionData.giftCount, 0);
    EXPECT_EQ(g_SessionData.giftTabFlag, 1);
    EXPECT_EQ(states->GetRequestedStateId(), 5);
    // No gifts: no pager.
    states->OpenPopup(POPUP_CLOSE, 0, "", 0);
    s->OnMessage(17, OP_PENDING_GIFTS_REPLY, 0, 0);
    EXPECT_EQ(states->GetRequestedPopupId(), 0u);
}

// The tutorial offer and the gift pager share the one popup slot: the later
// one waits until the earlier one closes, whichever came first; an offer
// still waiting when the lobby is left opens in the next lobby.
TEST_F(LobbyScreenTest, TheTutorialOfferAndTheGiftPagerWaitForEachOther)
{
    const uint32_t offer = PopupOf(2, StateLobby::kTutorialOfferId), pager = PopupOf(18, 0);
    struct Case {
        const char* name;
        std::vector<int32_t> replies; // in the order they come
        uint32_t first, second;
    } cases[] = {
        {"the account data first", {OP_ACCOUNT_DATA_REPLY, OP_PENDING_GIFTS_REPLY}, offer, pager},
        {"the gifts first", {OP_PENDING_GIFTS_REPLY, OP_ACCOUNT_DATA_REPLY}, pager, offer},
    };
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    g_LocalPlayer.level = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_SessionData.pendingGifts.assign(3, GiftOffer{});
        for (int32_t code : c.replies) states->PostManagerMessage(17, code, intptr_t{0}, 0);
        Step();
        EXPECT_EQ(states->GetRequestedPopupId(), c.first);
        Step();
        EXPECT_EQ(states->GetPopupId(), c.first);
        EXPECT_EQ(states->GetRequestedPopupId(), c.first); // the other one waits
        // The first closes (the offer declined, the pager closed): the other
        // one opens.
        if (c.first == offer) {
            states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        } else {
            // The pager's close reaches the lobby as a message, which asks
            // for the close in its turn.
            states->PostManagerMessage(17, 18, intptr_t{StateLobby::kPagerClose}, 0);
            Step();
        }
        Step();
        EXPECT_EQ(states->GetRequestedPopupId(), c.second);
        Step();
        EXPECT_EQ(states->GetPopupId(), c.second);
        // Nothing more comes after it.
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        Step();
        Step();
        EXPECT_EQ(states->GetRequestedPopupId(), 0u);
        EXPECT_TRUE(g_SessionData.lobbyPopupsDue.empty());
    }

    // The offer taken: the tutorial starts, and the pager waits for the next
    // lobby. One that no longer applies is dropped: the gifts taken meanwhile.
    g_SessionData.pendingGifts.assign(3, GiftOffer{});
    s->OnMessage(17, OP_ACCOUNT_DATA_REPLY, 0, 0);
    s->OnMessage(17, OP_PENDING_GIFTS_REPLY, 0, 0);
    Step();
    s->OnPopupResult(2, StateLobby::kTutorialOfferId, 1, 0);
    EXPECT_EQ(states->GetRequestedStateId(), 12);
    EXPECT_EQ(g_SessionData.lobbyPopupsDue, std::vector<int32_t>{18});
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    states->RequestState(SCREEN_AGAIN);
    Step();
    Step();
    EXPECT_EQ(states->GetRequestedPopupId(), pager);
    g_SessionData.lobbyPopupsDue = {18};
    g_SessionData.pendingGifts.clear();
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Step();
    Step();
    EXPECT_EQ(states->GetRequestedPopupId(), 0u);
    EXPECT_TRUE(g_SessionData.lobbyPopupsDue.empty());
}

// The friend finder's page stands at (626, 63)-(796, 565) over the game:
// no control of the demo lobby but its backdrop lies under it, so the page
// hides none (the notice strip lies above the room list).
TEST_F(LobbyScreenTest, NothingOfTheLobbyLiesUnderTheFinderPage)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    const RECT page{626, 63, 796, 565};
    std::vector<std::string> under;
    std::function<void(Control*)> visit = [&](Control* c) {
        if (!c) return;
        const RECT r = c->Rect();
        if (c->GetCode() != 0x13100001 && r.right > r.left && r.bottom > r.top && r.left < page.right &&
            page.left < r.right && r.top < page.bottom && page.top < r.bottom) {
            char code[16];
            std::snprintf(code, sizeof code, "%08x", c->GetCode());
            under.push_back(code);
        }
        for (uint32_t i = 0; i < c->GetChildCount(); ++i) visit(c->GetChild(i));
    };
    for (int32_t i = 1; i <= s->GetControlCount(); ++i) visit(s->GetControl(i));
    EXPECT_TRUE(under.empty()) << ::testing::PrintToString(under);
    EXPECT_NE(s->GetControl(0x1390104f), nullptr);
}

// A popup of the game is never hidden under a page: a page that the open
// popup's frame meets is set aside while it is open, and shows again after;
// a page loaded meanwhile waits; a page clear of the popup stays. (Stand-in
// page windows; the confirmation's frame is (250, 200)-(550, 360).)
TEST_F(LobbyScreenTest, APopupOverAPageSetsThePageAsideUntilItCloses)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    plat::WNDCLASS wc;
    wc.proc = &plat::DefWindowProc;
    wc.className = "PageStandIn";
    plat::RegisterClass(wc);
    plat::HWND under = plat::CreateWindowEx(0, "PageStandIn", "", plat::WS_POPUP, 500, 300, 100, 100, window, nullptr);
    plat::HWND clear = plat::CreateWindowEx(0, "PageStandIn", "", plat::WS_POPUP, 626, 63, 170, 502, window, nullptr);
    ASSERT_NE(under, nullptr);
    ASSERT_NE(clear, nullptr);
    g_WebWindow = under;
    g_WebWindow2 = clear;
    ShowPageWindow(under);
    ShowPageWindow(clear);
    EXPECT_TRUE(plat::IsWindowVisible(under));
    EXPECT_TRUE(plat::IsWindowVisible(clear));

    states->OpenPopup(POPUP_CONFIRM2, 7, "over the page", 0);
    Step();
    ASSERT_NE(states->GetPopup(), nullptr);
    EXPECT_FALSE(plat::IsWindowVisible(under));
    EXPECT_TRUE(plat::IsWindowVisible(clear));
    // Shown again while the popup is open (its page loaded): it waits.
    ShowPageWindow(under);
    EXPECT_FALSE(plat::IsWindowVisible(under));
    Step();
    EXPECT_FALSE(plat::IsWindowVisible(under));

    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Step();
    EXPECT_EQ(states->GetPopup(), nullptr);
    EXPECT_TRUE(plat::IsWindowVisible(under));
    EXPECT_TRUE(plat::IsWindowVisible(clear));

    // A page hidden by its screen stays hidden after the popup.
    plat::ShowWindow(under, plat::SW_HIDE);
    states->OpenPopup(POPUP_CONFIRM2, 7, "over the page", 0);
    Step();
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Step();
    EXPECT_FALSE(plat::IsWindowVisible(under));
    // Hidden by its screen while set aside: the same.
    ShowPageWindow(under);
    ASSERT_TRUE(plat::IsWindowVisible(under));
    states->OpenPopup(POPUP_CONFIRM2, 7, "over the page", 0);
    Step();
    EXPECT_FALSE(plat::IsWindowVisible(under));
    HidePageWindow(under);
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Step();
    EXPECT_FALSE(plat::IsWindowVisible(under));
    g_WebWindow = g_WebWindow2 = nullptr;
    plat::DestroyWindow(under);
    plat::DestroyWindow(clear);
}

TEST_F(LobbyScreenTest, UserListIsSortedByLevelAndTheRightsGoOutOnce)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    auto user = [](const char* name, int32_t level) {
        UserListEntry u;
        std::strcpy(u.nickname, name);
        u.level = level;
        return u;
    };
    g_SessionData.userList = {user("a", 3), user("b", 30), user("c", 7), user("d", 30)};
    s->OnMessage(17, OP_USER_LIST, 0, 0);
    std::string order;
    for (const UserListEntry& u : g_SessionData.userList) order += u.nickname;
    EXPECT_EQ(order, "bdca");
    EXPECT_EQ(g_SongRightsSent, 1);
}

TEST_F(LobbyScreenTest, RoomListPagesAndFilters)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    // An empty list: nothing pages.
    EXPECT_EQ(s->PageRoomList(1), 0);
    EXPECT_EQ(s->PageRoomList(0), 0);

    for (uint32_t r = 0; r < 8; ++r) PutRoom(r, RoomSpec{});
    s->OnMessage(17, OP_ROOM_LIST_REPLY, 0, 0);
    EXPECT_EQ(Shown(s), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    s->OnControlRelease(StateLobby::kNextPageButton);
    EXPECT_EQ(s->firstRoom, 6);
    EXPECT_EQ(Shown(s), (std::vector<int32_t>{6, 7, -1, -1, -1, -1}));
    // 6 + 6 reaches the count: the last rooms but one.
    s->OnControlRelease(StateLobby::kNextPageButton);
    EXPECT_EQ(s->firstRoom, 6);
    s->OnControlRelease(StateLobby::kPrevPageButton);
    EXPECT_EQ(s->firstRoom, 0);

    // Joinable rooms only: kinds 1 and 2 waiting.
    PutRoom(1, RoomSpec{.kind = 0});
    PutRoom(2, RoomSpec{.state = 2});
    PutRoom(3, RoomSpec{.kind = 3});
    PutRoom(4, RoomSpec{.kind = 2, .song = 300});
    s->OnControlRelease(StateLobby::kFilterAll);
    EXPECT_EQ(s->listFilter, 1);
    EXPECT_EQ(s->GetControl(StateLobby::kFilterJoinable)->active, 1);
    EXPECT_EQ(s->GetControl(StateLobby::kFilterAll)->active, 0);
    EXPECT_EQ(Frame(s, StateLobby::kFilterJoinable), 1u);
    EXPECT_EQ(Shown(s), (std::vector<int32_t>{0, 4, 5, 6, 7, -1}));
    // Forward walks over up to six joinable rooms but never onto the last.
    EXPECT_EQ(s->PageRoomList(1), 1);
    EXPECT_EQ(s->firstRoom, 6);
    EXPECT_EQ(s->PageRoomList(0), 1);
    EXPECT_EQ(s->firstRoom, 0);
    // No joinable room at all: six empty rows.
    for (uint32_t r = 0; r < 8; ++r) PutRoom(r, RoomSpec{.state = 2});
    s->RefreshRoomList(0, 0);
    EXPECT_EQ(Shown(s), std::vector<int32_t>(6, -1));
    // Back to every room.
    s->OnControlRelease(StateLobby::kFilterJoinable);
    EXPECT_EQ(s->listFilter, 0);
    EXPECT_EQ(Shown(s), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    // A room count beyond the table never takes a row past it.
    g_SessionData.roomCount = 500;
    s->firstRoom = 119;
    EXPECT_EQ(s->PageRoomList(1), 0);
}

TEST_F(LobbyScreenTest, RoomEntryChecksInOrder)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* what;
        RoomSpec room;
        int32_t level;
        int32_t result;
        std::string text; // the box's text; empty: no box
    };
    // A room on song 102 whose items carry these words.
    const auto sharing = [](std::vector<uint32_t> items) {
        RoomSpec room{.song = 102};
        room.items = std::move(items);
        return room;
    };
    const Case cases[] = {
        {"open", {}, 15, 0, ""},
        {"solo", {.kind = 0}, 15, -1, "单人模式，外人不能进入.\n\n(Usable)"},
        {"solo playing", {.kind = 0, .state = 2}, 15, -1, "正在进行游戏.\n\n(Usable)"},
        {"couple", {.kind = 3}, 15, -1, "您不能进入别人的合奏模式房间. \n\n(Usable)"},
        {"playing", {.state = 2}, 15, -1, "正在进行游戏.\n\n(Usable)"},
        {"full", {.players = 8}, 15, -1, "房间巳经满人.Usable"},
        {"song missing", {.song = 102}, 15, -1, "请下载下一首歌曲. << Not here >>"},
        {"unregistered", {.song = 999}, 15, -1, "此房间使用未注册的歌曲."},
        {"level above", {.low = 10, .high = 20}, 21, -1, "[信息]您的等级不符合房主所设置的条件，所以无法进入此房间."},
        {"level inside", {.low = 10, .high = 20}, 20, 0, ""},
        {"only a highest level", {.low = 0, .high = 20}, 21, 0, ""},
        {"shared song", sharing({8, 7}), 15, 0, ""},
        {"share with flags", sharing({0x10000007}), 15, -1, "请下载下一首歌曲. << Not here >>"},
        {"album", {.kind = 2, .song = 300}, 15, 0, ""},
        {"album unknown", {.kind = 2, .song = 399}, 15, -1, "该房间使用非法手段进行游戏."},
        {"album full", {.kind = 2, .song = 300, .players = 8}, 15, -1, "房间巳经满人.Album"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        states->OpenPopup(POPUP_CLOSE, 0, "", 0);
        g_LocalPlayer.level = c.level;
        g_LocalPlayer.roomFlag = 9;
        g_SessionData.currentRoom.roomNumber = -1;
        PutRoom(0, c.room);
        s->RefreshRoomList(0, 0);
        EXPECT_EQ(s->CheckRoomEntry(StateLobby::kRoomRow), c.result);
        if (c.text.empty()) {
            EXPECT_EQ(states->GetRequestedPopupId(), 0u);
        } else {
            EXPECT_EQ(states->GetRequestedPopupId(), PopupOf(1, 0));
            EXPECT_EQ(states->GetRequestedPopupText(), c.text);
        }
        if (c.text.rfind("此房间", 0) != 0 && c.text.rfind("该房间", 0) != 0) {
            EXPECT_EQ(g_SessionData.currentRoom.roomNumber, 0);
        }
    }
    // The shared song set the room flag from the own rights.
    PutRoom(0, RoomSpec{.song = 102, .items = {7}});
    s->RefreshRoomList(0, 0);
    EXPECT_EQ(s->CheckRoomEntry(StateLobby::kRoomRow), 0);
    // 102's chart is not here (flag bit 3 clear): the player plays on the room's song.
    EXPECT_EQ(g_LocalPlayer.roomFlag, 1);
    PutRoom(0, RoomSpec{.song = 101, .items = {7}});
    s->RefreshRoomList(0, 0);
    EXPECT_EQ(s->CheckRoomEntry(StateLobby::kRoomRow), 0);
    EXPECT_EQ(g_LocalPlayer.roomFlag, 0);
    // An album with a song the player cannot play: the album's information.
    PutRoom(0, RoomSpec{.kind = 2, .song = 301});
    s->RefreshRoomList(0, 0);
    EXPECT_EQ(s->CheckRoomEntry(StateLobby::kRoomRow), -1);
    EXPECT_EQ(states->GetRequestedPopupId(), PopupOf(13, 0));
    EXPECT_EQ(states->GetRequestedPopupText(), "301");
    // An empty row says nothing.
    states->OpenPopup(POPUP_CLOSE, 0, "", 0);
    EXPECT_EQ(s->CheckRoomEntry(StateLobby::kRoomRow + 3), -1);
    EXPECT_EQ(states->GetRequestedPopupId(), 0u);
}

TEST_F(LobbyScreenTest, JoinGoesOnceInTwoSecondsAndAPasswordRoomAsksFirst)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    PutRoom(0, RoomSpec{});
    PutRoom(1, RoomSpec{.password = 1});
    s->RefreshRoomList(0, 0);
    g_LocalPlayer.roomFlag = 1;
    s->OnControlRelease(StateLobby::kRoomRow);
    Packet join = Last(OP_JOIN_ROOM);
    EXPECT_EQ(join.ReadU32(), 0u);
    EXPECT_EQ(join.ReadU8(), 1);
    EXPECT_EQ(join.ReadI32(), 0);
    EXPECT_EQ(join.GetLength(), 4u + 9u);
    EXPECT_EQ(s->joinPending, 1);
    // The server answers nothing: the join is awaited, then the hold runs
    // out with the 2000 ms.
    s->OnControlRelease(StateLobby::kRoomRow);
    EXPECT_EQ(Count(OP_JOIN_ROOM, 1u), 1u);
    Step(1990);
    EXPECT_EQ(s->joinPending, 1);
    Step(20);
    EXPECT_EQ(s->joinPending, 0);
    // A wrong password holds the join and gives the chat its input back.
    s->OnMessage(17, OP_JOIN_ROOM_REPLY, OP_JOIN_ROOM_REPLY, 0);
    EXPECT_EQ(s->joinPending, OP_JOIN_ROOM_REPLY);
    s->OnMessage(17, OP_JOIN_ROOM_REPLY, 0, 0);
    EXPECT_EQ(s->joinPending, 0);
    // The password room opens its popup with the row's code.
    EXPECT_EQ(s->CheckRoomEntry(StateLobby::kRoomRow + 1), -2);
    EXPECT_EQ(states->GetRequestedPopupId(), PopupOf(10, static_cast<int32_t>(StateLobby::kRoomRow + 1)));
    EXPECT_EQ(states->GetRequestedPopupText(), "请输入密码");
}

TEST_F(LobbyScreenTest, QuickJoinPicksOnlyRoomsItCanEnter)
{
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(g_MessagePopup.Init(MANAGER_ID_MESSAGEPOPUP, 0), 1);
    // No room at all.
    s->OnControlRelease(StateLobby::kQuickJoinButton);
    EXPECT_STREQ(g_MessagePopup.GetText(), "没有可进入的等候室");
    EXPECT_EQ(g_MessagePopup.GetDisplayTime(), 2000);

    struct Case {
        const char* what;
        RoomSpec room;
        bool candidate;
    } cases[] = {
        {"normal", {}, true},
        {"couple", {.kind = 3}, false},
        {"solo", {.kind = 0}, false},
        {"playing", {.state = 2}, false},
        {"password", {.password = 1}, false},
        {"full", {.players = 8}, false},
        {"level limit outside", {.low = 20, .high = 30}, false},
        {"level limit inside", {.low = 10, .high = 20}, true},
        {"song not usable", {.song = 102}, false},
        {"hard song only easy", {.song = 101, .difficulty = 1}, false},
        {"difficulty out of range", {.difficulty = 7}, false},
        {"album", {.kind = 2, .song = 300}, true},
        {"album with a song not usable", {.kind = 2, .song = 301}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutRoom(0, c.room);
        EXPECT_EQ(StateLobby::IsQuickJoinCandidate(g_SessionData.rooms[0], 15), c.candidate);
    }
    // Only room 5 can be entered: it is the one asked for.
    for (uint32_t r = 0; r < 8; ++r) PutRoom(r, RoomSpec{.kind = 3});
    PutRoom(5, RoomSpec{});
    s->OnControlRelease(StateLobby::kQuickJoinButton);
    EXPECT_EQ(g_SessionData.currentRoom.roomNumber, 5);
    EXPECT_EQ(s->joinPending, 1);
    EXPECT_EQ(Last(OP_JOIN_ROOM).ReadU32(), 5u);
    g_MessagePopup.Release();
}

TEST_F(LobbyScreenTest, PictureOfTheLobbyWithAnAccount)
{
    g_SessionData.rankingPosition = 128;
    g_SessionData.channelIndex = 11;
    g_LocalPlayer.level = 27;
    SetTextMeasurer(nullptr);
    StateLobby* s = Settled();
    ASSERT_NE(s, nullptr);
    PutRoom(0, RoomSpec{});
    PutRoom(1, RoomSpec{.password = 1, .highlight = 1});
    PutRoom(2, RoomSpec{.kind = 2, .song = 300, .players = 3});
    PutRoom(3, RoomSpec{.state = 2, .low = 10, .high = 20});
    PutRoom(4, RoomSpec{.song = 102});
    s->OnMessage(17, OP_ROOM_LIST_REPLY, 0, 0);
    s->ShowPlayerInfo(g_LocalPlayer);
    s->AddChatLine("[      Tester] hello, anyone for a song?", 0xdedede);
    s->AddChatLine("欢迎来到大厅", 0x129fc9);
    // A box opened and closed first: the screen then shows its push
    // buttons' frame 1, which must be their rest looks.
    states->OpenPopup(1, 0, "a box", 0);
    Step();
    states->OpenPopup(0, 0, nullptr, 0);
    Step();
    input->SetCursorPos(0, 0);
    Expect("lobby_account");
    // The pointer over the second row: the hover frame around it.
    input->SetCursorPos(200, 130);
    Expect("lobby_row_hover");
}
