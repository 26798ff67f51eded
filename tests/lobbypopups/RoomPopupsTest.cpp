// The room popups (5, 10, 16) over the lobby: the create-room popup's
// opening, modes and checks in order with the level overflow, the albums and
// songs it takes, the bytes of 2004, 3002 and 3000, and what the password
// and title popups refuse.
#include "LobbyPopupFixture.h"

#include "Game/MusicList.h"
#include "Interface/Popups/PopupCreateRoom.h"
#include "Interface/Popups/PopupRoomPassword.h"
#include "Interface/Popups/PopupRoomTitle.h"
#include "Network/PlayerRecord.h"
#include "Utility/AbuseFilter.h"
#include "Utility/StringTable.h"

#include <cstring>
#include <string>

using namespace lobbytest;

namespace {

using Bytes = std::vector<uint8_t>;

// The string's bytes plus its terminating zero, the form strings take in the request bodies
// compared below.
Bytes Str(const std::string& s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
// Appends b to the copy of a, so expected bodies can be written as sums of pieces.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A song entry with its id, the note count in the first noteCount slot and flag word 0xF.
// UsableSong(7, 0) is one with no notes.
MusicEntry UsableSong(int32_t id, int32_t notes = 100)
{
    MusicEntry m{};
    m.header.songId = id;
    m.header.noteCount[0] = notes;
    m.flagWord = 0xF;
    return m;
}

// An album of category 1 holding a single song at the given difficulty.
AlbumRecord Album(int32_t id, uint16_t price, int32_t songId, int32_t difficulty = 0)
{
    AlbumRecord a{};
    a.category = 1;
    a.albumId = id;
    a.price = price;
    a.songCount = 1;
    a.songs[0] = {songId, difficulty};
    return a;
}

class RoomPopupsTest : public LobbyPopupTest {
protected:
    void SetUp() override
    {
        LobbyPopupTest::SetUp();
        std::strcpy(g_LocalPlayer.nickname, "abc");
        // Song 7 has no notes and song 12 has 100, so the first usable song with notes is 12.
        g_MusicList = {UsableSong(7, 0), UsableSong(12)};
        g_ServerIndex = 0;
    }
    void TearDown() override
    {
        g_MusicList.clear();
        for (auto& list : g_AlbumLists) list.clear();
        // Tests point the filter at a local, so the pointer is cleared before that local is gone.
        g_AbuseFilter = nullptr;
        LobbyPopupTest::TearDown();
    }
    PopupCreateRoom* OpenCreate() { return dynamic_cast<PopupCreateRoom*>(Open(5)); }
    // Mode buttons count from kFirstMode: +0 gives mode 2 (album), +1 mode 1 (normal), +2 mode 0
    // (solo), as the tests below show.
    Button* ModeButton(int i) { return Ctl<Button>(PopupCreateRoom::kFirstMode + i); }
};

} // namespace

TEST_F(RoomPopupsTest, CreateRoomOpensInNormalModeWithTheDefaultTitle)
{
    PopupCreateRoom* p = OpenCreate();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetTitleBox()->GetText(), "abc弹奏房间");
    EXPECT_TRUE(p->GetTitleBox()->IsFocused());
    EXPECT_EQ(p->GetMode(), 1);
    EXPECT_EQ(ModeButton(1)->IsPressed(), 1);
    EXPECT_EQ(p->GetPasswordBox()->IsShown(), 1);
    EXPECT_EQ(p->GetPasswordBox()->GetMaxLength(), 12);
    EXPECT_EQ(p->GetLowBox()->IsShown(), 0);
    EXPECT_EQ(p->GetHighBox()->IsShown(), 0);
    Expect("popup5_create_abc");
}

TEST_F(RoomPopupsTest, DefaultTitleCutsTheNicknameOnACharacterBoundary)
{
    struct Case {
        std::string nick, title;
    };
    const std::string twelve(12, 'n');
    // The title keeps at most 13 bytes of the nickname, so 20 'n's become 13. Twelve 'n's followed
    // by a two-byte character drop that whole character rather than half of it.
    const Case cases[] = {
        {"abc", "abc弹奏房间"},
        {std::string(13, 'n'), std::string(13, 'n') + "弹奏房间"},
        {std::string(20, 'n'), std::string(13, 'n') + "弹奏房间"},
        // A two-byte character across byte 13 goes whole.
        {twelve + "玩家", twelve + "弹奏房间"},
        {"", "弹奏房间"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nick);
        // kTitleBytes + 1 leaves room for the terminator.
        char out[PopupCreateRoom::kTitleBytes + 1];
        PopupCreateRoom::DefaultTitle(c.nick.c_str(), out);
        EXPECT_EQ(std::string(out), c.title);
        EXPECT_LE(std::strlen(out), 21u);
    }
}

// Solo empties and hides all three boxes and disables the level toggle. Going to album shows the
// password box again, still empty.
TEST_F(RoomPopupsTest, SoloAndCoupleModesEmptyAndHidePasswordAndLevels)
{
    PopupCreateRoom* p = OpenCreate();
    ASSERT_NE(p, nullptr);
    Click(PopupCreateRoom::kLevelToggle);
    ASSERT_EQ(p->GetLowBox()->IsShown(), 1);
    EXPECT_EQ(p->GetLowBox()->GetMaxLength(), 3);
    p->GetPasswordBox()->SetText("pw");
    p->GetLowBox()->SetText("10");
    p->GetHighBox()->SetText("20");

    Click(PopupCreateRoom::kFirstMode + 2); // solo
    EXPECT_EQ(p->GetMode(), 0);
    EXPECT_EQ(ModeButton(1)->IsPressed(), 0);
    for (EditBox* box : {p->GetPasswordBox(), p->GetLowBox(), p->GetHighBox()}) {
        EXPECT_EQ(box->IsShown(), 0);
        EXPECT_EQ(box->GetTextLength(), 0);
    }
    EXPECT_EQ(Ctl<Button>(PopupCreateRoom::kLevelToggle)->IsPressed(), 0);
    EXPECT_EQ(Ctl<Button>(PopupCreateRoom::kLevelToggle)->IsInputEnabled(), 0);

    Click(PopupCreateRoom::kFirstMode); // album
    EXPECT_EQ(p->GetMode(), 2);
    EXPECT_EQ(p->GetPasswordBox()->IsShown(), 1);
    EXPECT_EQ(p->GetPasswordBox()->GetTextLength(), 0);
    EXPECT_EQ(Ctl<Button>(PopupCreateRoom::kLevelToggle)->IsInputEnabled(), 1);
}

TEST_F(RoomPopupsTest, CreateChecksRefuseInOrderAndKeepThePopupOpen)
{
    struct Case {
        const char* title;
        bool limit;
        const char* low;
        const char* high;
        int32_t message; // resource string, 0: none
    };
    // The expected strings fix the order: a blank or empty title (78) first, then both levels zero
    // or empty (81). Next comes any level outside 1 to 100 (79), even when low is above high, and
    // only then low above high (80).
    const Case cases[] = {
        {"   ", false, "", "", 78},
        {"", false, "", "", 78},
        {"room", true, "20", "10", 80},
        {"room", true, "0", "0", 81},
        {"room", true, "", "", 81},
        {"room", true, "101", "5", 79},
        {"room", true, "5", "101", 79},
        {"room", true, "0", "10", 79},
        // Levels that do not fit a byte are refused, not wrapped to 0 and 44.
        {"room", true, "256", "300", 79},
        {"room", true, "300", "300", 79},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.low + "-" + c.high);
        PopupCreateRoom* p = OpenCreate();
        ASSERT_NE(p, nullptr);
        p->GetTitleBox()->SetText(c.title);
        if (c.limit) Click(PopupCreateRoom::kLevelToggle);
        p->GetLowBox()->SetText(c.low);
        p->GetHighBox()->SetText(c.high);
        // The placeholder makes sure the text read after OK is the one this click produced.
        Forget();
        Click(PopupCreateRoom::kOk);
        EXPECT_EQ(Message(), LookupString(c.message));
        EXPECT_EQ(states->GetPopup(), p);
        EXPECT_EQ(states->GetRequestedPopupId(), 5u << 16);
        // An empty book means nothing was sent.
        EXPECT_TRUE(client->Book().empty());
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        Frame();
    }
}

TEST_F(RoomPopupsTest, CreateSendsTheRoomAsTyped)
{
    Connect();
    PopupCreateRoom* p = OpenCreate();
    ASSERT_NE(p, nullptr);
    // Choosing a mode empties the password box: mode first.
    Click(PopupCreateRoom::kFirstMode + 1);
    p->GetPasswordBox()->SetText("secret");
    Click(PopupCreateRoom::kLevelToggle);
    p->GetLowBox()->SetText("10");
    p->GetHighBox()->SetText("20");
    // Key code 13 acts like OK here: the request goes out and close is requested.
    p->OnKeyDown(13);
    EXPECT_TRUE(CloseRequested());
    const auto sent = Sent(OP_CREATE_ROOM, 1);
    ASSERT_EQ(sent.size(), 1u);
    // Body: the title and its terminator, the mode byte and a second byte (1 and 1 here, 0 and 0
    // in the solo case), the password and its terminator, then the low and high levels as single
    // bytes.
    EXPECT_EQ(sent[0], (Str("abc弹奏房间") + Bytes{1, 1} + Str("secret") + Bytes{10, 20}));
    const CurrentRoom& room = g_SessionData.currentRoom;
    EXPECT_EQ(room.mode, 1);
    EXPECT_EQ(room.songWord, 12u); // the first usable song with notes
    EXPECT_STREQ(room.title, "abc弹奏房间");
}

TEST_F(RoomPopupsTest, ARoomWithoutPasswordSendsOneAndNoLevels)
{
    Connect();
    PopupCreateRoom* p = OpenCreate();
    ASSERT_NE(p, nullptr);
    p->GetTitleBox()->SetText("solo");
    Click(PopupCreateRoom::kFirstMode + 2);
    Click(PopupCreateRoom::kOk);
    const auto sent = Sent(OP_CREATE_ROOM, 1);
    ASSERT_EQ(sent.size(), 1u);
    // Without a password the string "1" still takes its place, and both level bytes are 0.
    EXPECT_EQ(sent[0], (Str("solo") + Bytes{0, 0} + Str("1") + Bytes{0, 0}));
}

TEST_F(RoomPopupsTest, AlbumAndSongChoicesBoxWhenNothingFits)
{
    struct Case {
        const char* name;
        std::vector<AlbumRecord> albums;
        int32_t coins;
        int modeButton; // 0 album, 1 normal
        std::vector<MusicEntry> songs;
        std::string box;
        uint32_t albumId;
    };
    // The first three cases each ask for a box: a price above the coins, a song missing from the
    // list, and difficulty 7. When the second album fits, albumId becomes 6 and no box appears.
    // Normal mode with only a noteless song asks for resource string 102.
    const Case cases[] = {
        {"dear", {Album(5, 500, 12)}, 100, 0, {UsableSong(12)}, "您身上的G币不够用来演奏专辑哦!", 0},
        {"unplayable", {Album(5, 0, 99)}, 100, 0, {UsableSong(12)}, "没有可以演奏的专辑.", 0},
        {"bad difficulty", {Album(5, 0, 12, 7)}, 100, 0, {UsableSong(12)}, "没有可以演奏的专辑.", 0},
        {"second fits", {Album(5, 500, 12), Album(6, 50, 12)}, 100, 0, {UsableSong(12)}, "", 6},
        {"no song", {}, 0, 1, {UsableSong(12, 0)}, LookupString(102), 0},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_AlbumLists[0] = c.albums;
        g_MusicList = c.songs;
        g_SessionData.coins = c.coins;
        // Resetting the room makes mode and albumId reflect only this case.
        g_SessionData.currentRoom = CurrentRoom{};
        PopupCreateRoom* p = OpenCreate();
        ASSERT_NE(p, nullptr);
        Click(PopupCreateRoom::kFirstMode + c.modeButton);
        Click(PopupCreateRoom::kOk);
        EXPECT_EQ(RequestedBox(), c.box);
        // The room's mode is set before the album and song checks.
        EXPECT_EQ(g_SessionData.currentRoom.mode, c.modeButton == 0 ? 2 : 1);
        EXPECT_EQ(g_SessionData.currentRoom.albumId, c.albumId);
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        Frame();
        // Drops any request a case left awaited, so it does not hold back the next OK.
        client->ClearPending();
    }
}

TEST_F(RoomPopupsTest, AFilteredTitleIsBoxedAndNothingIsSent)
{
    AbuseFilter filter;
    // With a loaded filter holding "bad", a title containing it asks for a box and nothing reaches
    // the client's book.
    filter.LoadText("bad\n");
    filter.loaded = 1;
    g_AbuseFilter = &filter;
    Connect();
    PopupCreateRoom* p = OpenCreate();
    ASSERT_NE(p, nullptr);
    p->GetTitleBox()->SetText("a bad room");
    Click(PopupCreateRoom::kOk);
    EXPECT_EQ(RequestedBox(), "您所输入的房间名中含有非法字符.");
    EXPECT_TRUE(client->Book().empty());
}

TEST_F(RoomPopupsTest, ARefusedCreateStillCloses)
{
    Connect();
    // The first 2004 awaits its reply: the second is refused by the book.
    Packet first(OP_CREATE_ROOM);
    ASSERT_EQ(client->SendPacket(first, 1, 3000), 1);
    ASSERT_NE(OpenCreate(), nullptr);
    Click(PopupCreateRoom::kOk);
    // Close is requested even though the client refuses the second send, so the server holds only
    // the first 2004.
    EXPECT_TRUE(CloseRequested());
    EXPECT_EQ(Sent(OP_CREATE_ROOM, 1).size(), 1u);
}

TEST_F(RoomPopupsTest, PasswordPopupSendsRoomFlagAndPassword)
{
    Connect();
    g_SessionData.currentRoom.roomNumber = 0x01020304;
    g_LocalPlayer.SetRoomFlag(4);
    auto* p = dynamic_cast<PopupRoomPassword*>(Open(10, "请输入密码"));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(Ctl<TextLabel>(PopupRoomPassword::kLabel)->GetText(), "请输入密码");
    EXPECT_TRUE(p->GetPasswordBox()->IsFocused());
    Expect("popup10_password");

    // An empty password does nothing.
    Key(9);
    EXPECT_EQ(states->GetRequestedPopupId(), 10u << 16);
    p->GetPasswordBox()->SetText("pw1");
    Key(9);
    EXPECT_TRUE(CloseRequested());
    const auto sent = Sent(OP_JOIN_ROOM, 1);
    ASSERT_EQ(sent.size(), 1u);
    // Body: the room number in little-endian byte order (04 03 02 01), the room flag byte 4, then
    // the password and its terminator.
    EXPECT_EQ(sent[0], (Bytes{4, 3, 2, 1, 4} + Str("pw1")));
}

TEST_F(RoomPopupsTest, TitlePopupRefusesAndSendsANewTitle)
{
    AbuseFilter filter;
    filter.LoadText("bad\n");
    filter.loaded = 1;
    g_AbuseFilter = &filter;
    Connect();
    std::strcpy(g_SessionData.currentRoom.title, "old room");
    auto* p = dynamic_cast<PopupRoomTitle*>(Open(16, "房间名"));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetTitleBox()->GetText(), "old room");
    Expect("popup16_title");

    struct Case {
        const char* title;
        const char* message;
    };
    // An empty, unchanged, filtered or blank title each shows its message, keeps popup 16 open and
    // reports no result.
    const Case cases[] = {
        {"", "请输入房间题目."},
        {"old room", "请输入您想使用的房间名."},
        {"so bad", "您所输入的房间名中含有非法字符."},
        {"   ", "请输入房间题目."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        p->GetTitleBox()->SetText(c.title);
        Forget();
        Click(PopupRoomTitle::kOk);
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(states->GetRequestedPopupId(), 16u << 16);
    }
    EXPECT_TRUE(screen->results.empty());

    p->GetTitleBox()->SetText("new room");
    p->OnKeyDown(13);
    EXPECT_TRUE(CloseRequested());
    // Sending also empties the title box.
    EXPECT_EQ(p->GetTitleBox()->GetTextLength(), 0);
    const auto sent = Sent(OP_ROOM_TITLE, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Str("new room"));
    // The result reaches the lobby screen only after a frame.
    Frame();
    ASSERT_EQ(screen->results.size(), 1u);
    EXPECT_EQ(screen->results[0], (uitest::PlainScreen::Result{16, 0, 0, 0}));
}

TEST_F(RoomPopupsTest, TitleCancelReportsZero)
{
    ASSERT_NE(Open(16, "房间名"), nullptr);
    // Key code 27 closes the title popup and reports result 0.
    states->GetPopup()->OnKeyDown(27);
    EXPECT_TRUE(CloseRequested());
    Frame();
    ASSERT_EQ(screen->results.size(), 1u);
    EXPECT_EQ(screen->results[0].result, 0);
}
