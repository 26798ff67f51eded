// The waiting room (screen 6) on the demo interface pack, a headless window
// and a fake clock, with the test game server recording what the screen
// sends. Expected pictures: bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R WaitingRoom
#include "support/ScreenTest.h"

#include "DemoAvatar.h"
#include "../../tools/catalogtool/CatalogWriter.h"

#include "Avatar/ItemMgr.h"
#include "Controls/Button.h"
#include "Controls/ChatLog.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Screens/StateWaiting.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace uitest;

namespace {

using testsupport::SourceText;

// A catalogue song: id, levels of the three difficulties, flag word.
MusicEntry Song(int32_t id, uint16_t l0, uint16_t l1, uint16_t l2, int32_t flags = 0xF, const char* title = "Song")
{
    MusicEntry e;
    std::memset(&e.header, 0, sizeof e.header);
    e.header.songId = id;
    e.header.level[0] = l0;
    e.header.level[1] = l1;
    e.header.level[2] = l2;
    e.header.bpm = 120.0f;
    std::snprintf(e.header.title, sizeof e.header.title, "%s %d", title, id);
    e.flagWord = flags;
    e.roomFlagWord = flags;
    return e;
}

// Player s of the room holding songs (id, flags).
void Seat(int32_t s, const char* name, std::vector<std::pair<int32_t, int32_t>> songs, uint8_t team = 0, uint8_t ready = 0)
{
    PlayerRecord& p = s == g_LocalPlayer.slotIndex ? g_LocalPlayer : g_RoomSlots[s];
    std::snprintf(p.nickname, sizeof p.nickname, "%s", name);
    p.level = 10 + s;
    p.team = team;
    p.ready = ready;
    p.SetSongCount(static_cast<int32_t>(songs.size()));
    for (size_t i = 0; i < songs.size(); ++i)
        p.SetSongEntry(static_cast<int32_t>(i), static_cast<uint32_t>(songs[i].first) | static_cast<uint32_t>(songs[i].second) << 12);
    g_SessionData.currentRoom.slotStates[s] = 1;
}

class WaitingRoomTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        UsePack(SourceText("tools/demokit/interface.txt") + "\n" + SourceText("tools/demokit/chat.txt") + "\n" +
                SourceText("tools/demokit/waiting.txt"));
        // The slots' avatars read the avatar pack.
        ASSERT_TRUE(demoavatar::BuildAvatarPack(testsupport::SourcePath("tools/demokit/items.txt"), folders.game()));
        states->SetPackPath(PACK_AVATAR, (folders.game() + "/Avatar.vpa").c_str());
        RegisterDialogPopups();
        for (int32_t s : {SCREEN_LOBBY, SCREEN_NORMAL_PLAY, SCREEN_ALBUM_PLAY, SCREEN_COUPLE_PLAY}) StateManager::RegisterState(s, [] { return new PlainScreen; });
        StateManager::RegisterState(SCREEN_WAITING, [] { return new StateWaiting; });
        g_ServerIndex = 6;
        StateWaiting::SeedRandom(7);
        StateWaiting::s_countdownSeconds = 5;
        g_MusicList = {Song(1, 3, 7, 11), Song(2, 5, 9, 13), Song(3, 9, 12, 14)};
        CurrentRoom& room = g_SessionData.currentRoom;
        room.roomNumber = 42;
        std::snprintf(room.title, sizeof room.title, "%s", "demo room");
        room.mode = 1;
        room.songWord = 1;
        room.background = 3;
        g_LocalPlayer.slotIndex = 0;
        g_LocalPlayer.master = 1;
        Seat(0, "me", {{1, 0xF}, {2, 0xF}, {3, 0xF}}, 1, 1);
        room.playerCount = 1;

        StartServer("");
        ConnectClient();
    }
    void TearDown() override
    {
        CloseScreens();
        g_MusicList.clear();
        for (auto& l : g_AlbumLists) l.clear();
        for (PlayerRecord& p : g_PlayerRecords) p.ResetAll();
        g_ServerIndex = 8;
        g_ItemMgr.Clear();
        ScreenTest::TearDown();
    }

    StateWaiting* EnterRoom() { return EnterAs<StateWaiting>(SCREEN_WAITING); }
    // An album room (mode 2) of album 5, "First album" in category 7, of
    // the kind given: song 1 at difficulty 0, song 2 at the one given.
    CurrentRoom& AlbumRoomOfTwoSongs(uint8_t kind, int32_t secondDifficulty)
    {
        AlbumRecord a{};
        a.category = 7;
        a.albumId = 5;
        std::snprintf(a.name, sizeof a.name, "%s", "First album");
        a.kind = kind;
        a.songCount = 2;
        a.songs[0] = {1, 0};
        a.songs[1] = {2, secondDifficulty};
        g_AlbumLists[6] = {a};
        CurrentRoom& room = g_SessionData.currentRoom;
        room.mode = 2;
        room.albumId = 5;
        return room;
    }
    // Every request of an opcode the server received so far, once count
    // of them are in.
    std::vector<Packet> Sent(uint16_t opcode, size_t count = 1)
    {
        EXPECT_TRUE(server->WaitForRequests(opcode, count, 5000)) << opcode;
        std::vector<Packet> out;
        for (const testserver::Request& r : server->Requests())
            if (r.packet.GetOpcode() == opcode) {
                out.push_back(r.packet);
                out.back().Reset();
            }
        return out;
    }
    // Whether the client booked a request (its reply or its throttle).
    bool Booked(uint16_t opcode)
    {
        for (const AwaitedReply& e : client->Book())
            if (static_cast<uint16_t>(e.opcode) == opcode || static_cast<uint16_t>(e.opcode) == opcode + 1) return true;
        return false;
    }
    static std::vector<uint8_t> Body(const Packet& p)
    {
        return std::vector<uint8_t>(p.Body() + 4, p.Body() + p.GetLength());
    }
    int32_t FrameOf(StateWaiting* w, uint32_t id)
    {
        Control* c = w->GetControl(id);
        return c && c->GetAnimation() ? static_cast<int32_t>(c->GetAnimation()->GetFrame()) : -1;
    }
    PlayerSlotPanel* SlotOf(StateWaiting* w, int32_t s)
    {
        return dynamic_cast<PlayerSlotPanel*>(w->GetControl(StateWaiting::kSlotFirst + static_cast<uint32_t>(s)));
    }
    Button* ButtonOf(StateWaiting* w, uint32_t id) { return dynamic_cast<Button*>(w->GetControl(id)); }
    std::string LabelOf(StateWaiting* w, uint32_t id)
    {
        auto* l = dynamic_cast<TextLabel*>(w->GetControl(id));
        return l ? l->GetText() : "";
    }
    std::vector<std::string> ChatLines(StateWaiting* w)
    {
        std::vector<std::string> out;
        auto* log = dynamic_cast<ChatLogBox*>(w->GetControl(0x1680002b));
        if (!log) return out;
        for (int32_t i = 0; i < log->GetLineCount(); ++i)
            if (const char* l = log->GetLine(i)) out.push_back(l);
        return out;
    }
};

// ---- the song rules, without the screen's controls ----

TEST_F(WaitingRoomTest, RandomListTakesEachBandOnceAtTheSharedLevels)
{
    struct Case {
        const char* name;
        uint32_t bands;
        int32_t group;
        std::vector<std::pair<int32_t, int32_t>> expected; // (song, difficulty)
    };
    // Song 1: levels 3 7 11; song 2: 5 9 13; song 3: 9 12 14.
    const Case cases[] = {
        {"bands 1 and 2: level 5 once", 0x30000000u, 6, {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}}},
        {"bands 2 and 3: level 9 once", 0x60000000u, 6, {{2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}}},
        {"bands 3 and 4: level 13 once", 0xC0000000u, 6, {{3, 0}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
        {"band 3 alone takes 9 and 13", 0x40000000u, 6, {{3, 0}, {2, 1}, {3, 1}, {1, 2}, {2, 2}}},
        {"group 1: difficulty 0 only", 0xF0000000u, 1, {{1, 0}, {2, 0}, {3, 0}}},
        {"group 3: difficulties 0 and 1", 0x40000000u, 3, {{3, 0}, {2, 1}, {3, 1}}},
        {"group 5: difficulties 0 and 1", 0x10000000u, 5, {{1, 0}, {2, 0}}},
    };
    StateWaiting w;
    for (const Case& c : cases) {
        g_ServerIndex = c.group;
        g_SessionData.currentRoom.songWord = c.bands | 1;
        std::vector<RandomMusicInfo> list;
        w.BuildRandomSongList(&list);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const RandomMusicInfo& r : list) got.emplace_back(r.songId, r.difficulty);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(WaitingRoomTest, RandomPickSkipsPickedSongsAndStartsOverWhenAllArePicked)
{
    StateWaiting w;
    g_SessionData.currentRoom.songWord = 0x10000000u;
    g_MusicList = {Song(1, 1, 0, 0), Song(2, 2, 0, 0), Song(3, 3, 0, 0), Song(4, 20, 0, 0, 0x7)};
    ASSERT_GE(w.BuildRandomSongList(nullptr), 0);
    ASSERT_EQ(w.vRanMusicInfo.size(), 3u); // song 4: too hard, and its chart is not usable
    // Two of three picked: only the third can come up.
    FindMusicEntry(1)->randomPickMark = 1;
    FindMusicEntry(3)->randomPickMark = 1;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(w.vRanMusicInfo[w.PickRandomSong()].songId, 2);
    // All picked: the marks go and any may come up; the pick always ends.
    FindMusicEntry(2)->randomPickMark = 1;
    const int32_t i = w.PickRandomSong();
    ASSERT_GE(i, 0);
    EXPECT_EQ(FindMusicEntry(1)->randomPickMark + FindMusicEntry(2)->randomPickMark + FindMusicEntry(3)->randomPickMark, 0);
    // Nothing fits: no pick.
    g_SessionData.currentRoom.songWord = 0x80000000u | 0x40000000u;
    g_MusicList = {Song(1, 1, 2, 3)};
    EXPECT_EQ(w.BuildRandomSongList(nullptr), -1);
}

TEST_F(WaitingRoomTest, RoomFlagsAreTheIntersectionOfThePlayersLists)
{
    StateWaiting w;
    // Slot 2 lacks song 3 and may not play difficulty 2 of song 1; slot 5
    // holds an empty list and does not count.
    Seat(2, "two", {{1, 0xB}, {2, 0xF}});
    Seat(5, "five", {});
    w.ComputeRoomSongFlags(0);
    EXPECT_EQ(FindMusicEntry(1)->roomFlagWord, 0xB);
    EXPECT_EQ(FindMusicEntry(2)->roomFlagWord, 0xF);
    EXPECT_EQ(FindMusicEntry(3)->roomFlagWord, 0);
    EXPECT_EQ(FindMusicEntry(1)->slotFlags[2], 0xB);
    EXPECT_EQ(FindMusicEntry(1)->slotFlags[5], 0);
    // The owner's share: every counted slot takes the owner's flags.
    w.ShareOwnerSongFlags(0);
    EXPECT_EQ(FindMusicEntry(3)->roomFlagWord, 0xF);
    EXPECT_EQ(FindMusicEntry(3)->slotFlags[2], 0xF);
    EXPECT_EQ(FindMusicEntry(3)->slotFlags[5], 0);
}

// ---- Enter ----

TEST_F(WaitingRoomTest, MasterEnterSendsTheRoomsChoicePerMode)
{
    // A plain song: 4000 with id, difficulty and speed.
    g_SessionData.currentRoom.difficulty = 1;
    g_SessionData.currentRoom.speed = 4;
    ASSERT_NE(EnterRoom(), nullptr);
    EXPECT_EQ(Body(Sent(OP_ROOM_SONG)[0]), (std::vector<uint8_t>{0x01, 0x00, 1, 4}));
    EXPECT_EQ(Body(Sent(OP_ROOM_SKILLS)[0]), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(states->GetRequestedPopupId(), 0u) << states->GetRequestedPopupText();
}

TEST_F(WaitingRoomTest, MasterEnterDrawsARandomSongOrSaysThereIsNone)
{
    // Band 2 (levels 5-9) at group 6: song 2 level 5 and 9, song 1 level 7.
    g_SessionData.currentRoom.songWord = 0x20000000u;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    const std::vector<uint8_t> body = Body(Sent(OP_ROOM_SONG)[0]);
    ASSERT_EQ(body.size(), 4u);
    const uint16_t word = static_cast<uint16_t>(body[0] | body[1] << 8);
    EXPECT_EQ(word >> 12, 0x2);
    const int32_t id = word & 0xFFF;
    const uint8_t d = body[2];
    EXPECT_TRUE((id == 2 && (d == 0 || d == 1)) || (id == 1 && d == 1)) << id << " " << int(d);
    EXPECT_EQ(g_SessionData.currentRoom.songWord, 0x20000000u | static_cast<uint32_t>(id));
    EXPECT_EQ(LabelOf(w, StateWaiting::kSongLabel), FormatRandomMusicLabel(0x20000000u));
    EXPECT_EQ(FrameOf(w, StateWaiting::kIconPicture), 31);
}

TEST_F(WaitingRoomTest, RandomSongWithoutCandidatesShowsTheBoxAndSendsNothing)
{
    g_SessionData.currentRoom.songWord = 0x80000000u;
    g_MusicList = {Song(1, 3, 4, 5)};
    ASSERT_NE(EnterRoom(), nullptr);
    EXPECT_EQ(states->GetRequestedPopupText(), "没有可弹奏的歌曲，请选择歌曲");
    EXPECT_FALSE(Booked(OP_ROOM_SONG));
}

TEST_F(WaitingRoomTest, AlbumRoomMasterSendsTheAlbumAndShowsItsName)
{
    CurrentRoom& room = AlbumRoomOfTwoSongs(1, 1);
    room.speed = 2;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Body(Sent(OP_ROOM_ALBUM)[0]), (std::vector<uint8_t>{5, 0, 0, 0, 2}));
    EXPECT_EQ(LabelOf(w, StateWaiting::kSongLabel), "First album");
    EXPECT_EQ(FrameOf(w, StateWaiting::kIconPicture), 2 + 10 + 1);
    EXPECT_FALSE(Booked(OP_ROOM_SONG));
    // Its album is playable: the room flag 4025 says 0.
    w->SendRequest(OP_ROOM_FLAG, 0);
    EXPECT_EQ(Body(Sent(OP_ROOM_FLAG)[0]), (std::vector<uint8_t>{0}));
}

// An album room's empty seats are blank as a normal room's, from the entry
// on and after a player who showed a mark has left.
TEST_F(WaitingRoomTest, AlbumRoomEmptySeatsShowNoMarks)
{
    CurrentRoom& room = AlbumRoomOfTwoSongs(0, 0);
    Seat(1, "Alice", {{1, 0xF}, {2, 0xF}}, 2, 1);
    g_RoomSlots[1].roomFlag = 2; // short of G: the second mark
    room.playerCount = 2;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    // The strips of a slot: 0 team, 3 master, 4 state, 5 missing, 6 the second mark.
    auto frames = [&](int32_t s) {
        std::vector<int32_t> out;
        PlayerSlotPanel* p = SlotOf(w, s);
        for (uint32_t k : {0u, 3u, 4u, 5u, 6u})
            out.push_back(p && p->GetChild(k) && p->GetChild(k)->GetAnimation()
                              ? static_cast<int32_t>(p->GetChild(k)->GetAnimation()->GetFrame())
                              : -1);
        return out;
    };
    const std::vector<int32_t> blank{0, 0, 0, 0, 0};
    for (int32_t s = 2; s < 8; ++s) EXPECT_EQ(frames(s), blank) << s;
    EXPECT_EQ(frames(1), (std::vector<int32_t>{2, 0, 1, 0, 1}));
    Expect("waiting_album_room");

    g_RoomSlots[1].Reset();
    room.slotStates[1] = 0;
    room.playerCount = 1;
    w->OnMessage(17, OP_PLAYER_LEFT, 1, 0);
    EXPECT_EQ(frames(1), blank);
}

TEST_F(WaitingRoomTest, RoomDigitsAndChannelDigits)
{
    struct Case {
        int32_t room, channel;
        int32_t frames[5]; // channel tens, ones; room hundreds, tens, ones
    };
    const Case cases[] = {
        {9, 9, {2, 1, 1, 1, 10}},
        {42, 0, {1, 2, 1, 5, 3}},
        {119, 11, {2, 3, 2, 2, 10}},
    };
    for (const Case& c : cases) {
        g_SessionData.currentRoom.roomNumber = c.room;
        g_SessionData.channelIndex = c.channel;
        StateWaiting* w = EnterRoom();
        ASSERT_NE(w, nullptr);
        const uint32_t ids[5] = {StateWaiting::kChannelTens, StateWaiting::kChannelOnes, StateWaiting::kRoomHundreds,
                                 StateWaiting::kRoomTens, StateWaiting::kRoomOnes};
        for (int k = 0; k < 5; ++k) EXPECT_EQ(FrameOf(w, ids[k]), c.frames[k]) << c.room << " digit " << k;
        EXPECT_EQ(FrameOf(w, StateWaiting::kServerDigit), 7);
        states->RequestState(SCREEN_LOBBY);
        states->Update();
    }
}

// ---- controls ----

TEST_F(WaitingRoomTest, TeamButtonsSnapBackForAReadyPlayer)
{
    g_LocalPlayer.master = 0;
    g_LocalPlayer.team = 3;
    g_LocalPlayer.ready = 1;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    client->ClearPending();
    w->OnControlPress(StateWaiting::kTeamFirst + 5);
    EXPECT_FALSE(Booked(OP_TEAM_COLOUR));
    EXPECT_EQ(ButtonOf(w, StateWaiting::kTeamFirst + 2)->IsPressed(), 1);
    EXPECT_EQ(ButtonOf(w, StateWaiting::kTeamFirst + 5)->IsPressed(), 0);
    // Not ready: the team goes out as its index.
    g_LocalPlayer.ready = 0;
    w->OnControlPress(StateWaiting::kTeamFirst + 5);
    EXPECT_EQ(Body(Sent(OP_TEAM_COLOUR)[0]), (std::vector<uint8_t>{5, 0, 0, 0}));
    EXPECT_EQ(ButtonOf(w, StateWaiting::kTeamFirst + 5)->IsPressed(), 1);
    // Within its throttle the next one snaps back too.
    w->OnControlPress(StateWaiting::kTeamFirst + 1);
    EXPECT_EQ(ButtonOf(w, StateWaiting::kTeamFirst + 2)->IsPressed(), 1);
}

TEST_F(WaitingRoomTest, DoubleClickOnSlots)
{
    Seat(3, "three", {{1, 0xF}}, 2, 0);
    g_SessionData.currentRoom.slotStates[5] = 2;
    g_SessionData.currentRoom.playerCount = 2;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    struct Case {
        int32_t slot;
        bool sends;      // 3008 at once
        uint32_t popup;  // or this popup request
    };
    const Case cases[] = {
        {0, false, 0},                     // the own slot
        {1, true, 0},                      // an empty open slot
        {5, true, 0},                      // a closed slot opens
        {3, false, 3u << 16 | (34 + 3)},   // a player: confirmation first
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        client->ClearPending();
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        states->Update();
        w->OnControlDoubleClick(StateWaiting::kSlotFirst + static_cast<uint32_t>(c.slot));
        if (c.sends) {
            ++sent;
            const std::vector<Packet> p = Sent(OP_SLOT_STATE, sent);
            EXPECT_EQ(Body(p.back()), std::vector<uint8_t>{static_cast<uint8_t>(c.slot)}) << c.slot;
        } else {
            EXPECT_FALSE(Booked(OP_SLOT_STATE)) << c.slot;
        }
        EXPECT_EQ(states->GetRequestedPopupId(), c.popup) << c.slot;
    }
    // The confirmation's yes sends the slot; a non-master does nothing.
    client->ClearPending();
    w->OnPopupResult(3, 34 + 3, 1, 0);
    EXPECT_EQ(Body(Sent(OP_SLOT_STATE, sent + 1).back()), std::vector<uint8_t>{3});
    client->ClearPending();
    g_LocalPlayer.master = 0;
    w->OnControlDoubleClick(StateWaiting::kSlotFirst + 1);
    EXPECT_FALSE(Booked(OP_SLOT_STATE));
}

TEST_F(WaitingRoomTest, PopupResults)
{
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    Sent(OP_ROOM_SONG);
    struct Case {
        int32_t type, id, result, param;
        uint16_t sends; // 0 none
    };
    const Case cases[] = {
        {9, 3, 1, 0, OP_ROOM_SONG},
        {9, 3, 0, 0, 0},
        {14, 93, 1, 0, OP_ROOM_ALBUM},
        {22, 102, 1, 7, 0},
        {22, 102, 1, 42, 0},
    };
    for (const Case& c : cases) {
        client->ClearPending();
        const size_t before = server->CountRequests(c.sends ? c.sends : 1);
        w->OnPopupResult(c.type, c.id, c.result, c.param);
        if (c.sends) {
            EXPECT_TRUE(server->WaitForRequests(c.sends, before + 1, 5000)) << c.id;
        } else {
            EXPECT_FALSE(Booked(OP_ROOM_SONG) || Booked(OP_ROOM_ALBUM)) << c.id;
        }
    }
    // The speed choice: 7, then a value past 9 held at 9.
    EXPECT_EQ(g_SessionData.currentRoom.speed, 9);
    // Boxes 18 and 19 release start and ready.
    ButtonOf(w, StateWaiting::kStartButton)->SetPressed(1);
    w->OnPopupResult(1, 18, 1, 0);
    EXPECT_EQ(ButtonOf(w, StateWaiting::kStartButton)->IsPressed(), 0);
}

TEST_F(WaitingRoomTest, StartIsRefusedWhileASlotLacksTheSong)
{
    Seat(2, "two", {{2, 0xF}}, 2, 1); // lacks song 1
    g_SessionData.currentRoom.playerCount = 2;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SlotOf(w, 2)->IsSongMissing(), 1);
    EXPECT_EQ(SlotOf(w, 0)->IsSongMissing(), 0);
    client->ClearPending();
    // Pressed with the mouse: the refused start does not stay pressed
    // behind the box.
    Button* start = ButtonOf(w, StateWaiting::kStartButton);
    ASSERT_NE(start, nullptr);
    const uint32_t rest = start->GetAnimation()->GetFrame();
    start->GetMouseQueue()->Push(Ev(1, 10));
    start->ProcessMouseEvents(0, 0);
    EXPECT_EQ(states->GetRequestedPopupText(), "部分玩家没有该歌曲");
    EXPECT_EQ(states->GetRequestedPopupId(), 1u << 16 | 0x12);
    EXPECT_FALSE(Booked(OP_START));
    EXPECT_EQ(start->IsPressed(), 0);
    EXPECT_EQ(start->GetAnimation()->GetFrame(), rest);
    // The player gets the song: the start goes out.
    Seat(2, "two", {{1, 0xF}}, 2, 1);
    w->OnMessage(17, OP_SONG_LIST, 2, 0);
    w->RefreshRoom();
    EXPECT_EQ(SlotOf(w, 2)->IsSongMissing(), 0);
    w->OnControlPress(StateWaiting::kStartButton);
    Sent(OP_START);
}

TEST_F(WaitingRoomTest, ReadyButtonFlipsBackWhileItsRequestCannotGo)
{
    g_LocalPlayer.master = 0;
    g_LocalPlayer.ready = 0;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    Button* ready = ButtonOf(w, StateWaiting::kReadyButton);
    ASSERT_NE(ready, nullptr);
    client->ClearPending();
    ready->SetPressed(1);
    w->OnControlRelease(StateWaiting::kReadyButton);
    Sent(OP_READY);
    EXPECT_EQ(ready->IsPressed(), 1);
    // Throttled: the click's press is undone.
    ready->SetPressed(0);
    w->OnControlRelease(StateWaiting::kReadyButton);
    EXPECT_EQ(ready->IsPressed(), 1);
    EXPECT_EQ(server->CountRequests(OP_READY), 1u);
}

// ---- stage and skills ----

TEST_F(WaitingRoomTest, StageStepsWrapThroughTheRandomStage)
{
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    g_SessionData.currentRoom.mode = 0; // shown at once
    struct Case {
        int32_t from, direction;
        int32_t to; // -1: a random stage
    };
    const Case cases[] = {
        {13, 1, -1}, {1, -1, -1}, {static_cast<int32_t>(0x80000004u), 1, 1},
        {static_cast<int32_t>(0x80000004u), -1, 13}, {5, 1, 6}, {5, -1, 4},
    };
    for (const Case& c : cases) {
        g_SessionData.currentRoom.background = c.from;
        w->StepStage(c.direction);
        const int32_t v = g_SessionData.currentRoom.background;
        if (c.to < 0) {
            EXPECT_TRUE(static_cast<uint32_t>(v) & 0x80000000u) << c.from;
            EXPECT_GE(v & 0xFFFF, 1);
            EXPECT_LE(v & 0xFFFF, 13);
            EXPECT_EQ(FrameOf(w, StateWaiting::kRandomStageMark), 1);
            EXPECT_EQ(FrameOf(w, StateWaiting::kStagePicture), 0);
        } else {
            EXPECT_EQ(v, c.to) << c.from;
            EXPECT_EQ(FrameOf(w, StateWaiting::kStagePicture), c.to);
        }
    }
    // In a normal room the stage goes to the server; the display follows 4003.
    g_SessionData.currentRoom.mode = 1;
    g_SessionData.currentRoom.background = 5;
    w->StepStage(1);
    EXPECT_EQ(Body(Sent(OP_STAGE).back()), (std::vector<uint8_t>{6, 0, 0, 0}));
    EXPECT_EQ(g_SessionData.currentRoom.background, 5);
    w->OnMessage(17, OP_STAGE_REPLY, 6, 0);
    EXPECT_EQ(g_SessionData.currentRoom.background, 6);
    EXPECT_EQ(LabelOf(w, StateWaiting::kStageLabel), "   海底宫殿");
}

TEST_F(WaitingRoomTest, SkillsButtonRefusalsAndThe4023Bytes)
{
    // List 1: a song-share item (useKind 1, not in the catalogue here);
    // list 2: a plain one.
    g_SessionData.consumables[1].push_back({301, 2, 0, 1});
    g_SessionData.consumables[2].push_back({402, 5, 0, 2});
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    Sent(OP_ROOM_SKILLS);
    Button* skills = ButtonOf(w, StateWaiting::kSkillsButton);
    ASSERT_NE(skills, nullptr);
    auto press = [&] {
        client->ClearPending();
        skills->SetPressed(1);
        w->OnControlRelease(StateWaiting::kSkillsButton);
    };
    // Nothing chosen: released, nothing sent.
    press();
    EXPECT_EQ(skills->IsPressed(), 0);
    EXPECT_FALSE(Booked(OP_ROOM_SKILLS));

    // Song share in a normal room with one player: refused, category 1 reset.
    w->StepSkill(1, 1);
    w->StepSkill(2, 1);
    EXPECT_EQ(LabelOf(w, StateWaiting::kSkillCountFirst + 1), "    5");
    press();
    EXPECT_EQ(skills->IsPressed(), 0);
    EXPECT_EQ(w->skillSelections[0], 0);
    EXPECT_EQ(w->skillSelections[1], 1);
    EXPECT_FALSE(Booked(OP_ROOM_SKILLS));

    // The plain item alone goes out as the room's skill list.
    press();
    EXPECT_EQ(skills->IsPressed(), 1);
    EXPECT_EQ(w->skillsPressed, 1);
    EXPECT_EQ(Body(Sent(OP_ROOM_SKILLS, 2).back()), (std::vector<uint8_t>{1, 0, 0, 0, 0x92, 0x01, 0, 0}));
    // Off again: the list goes out withdrawn.
    client->ClearPending();
    skills->SetPressed(0);
    w->OnControlRelease(StateWaiting::kSkillsButton);
    EXPECT_EQ(Body(Sent(OP_ROOM_SKILLS, 3).back()), (std::vector<uint8_t>{1, 0, 0, 0, 0x92, 0x01, 0, 0x80}));
    // What the screen tells the room-items reply.
    int32_t ids[3], n = 0;
    w->GetChosenConsumables(ids, &n);
    EXPECT_EQ(ids[1], 402);
    EXPECT_EQ(n, 1);
}

// The server answers the master's 4023 with the room's items (4024); the
// master takes of them only what he has chosen, so the chosen item stays the
// room's and stays chosen.
TEST_F(WaitingRoomTest, RoomItemsReplyKeepsTheMastersChosenItem)
{
    // A catalogue of items 0-402, 402 a plain consumable of list 2.
    std::vector<ItemRecord> catalogue(403);
    for (int32_t i = 0; i < 403; ++i) catalogue[i].id = i;
    catalogue[402].useKind = 2;
    catalogue[402].useList = 2;
    const std::vector<uint8_t> table = catalog::BuildItemTable(403, catalogue);
    ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
    g_SessionData.consumables[2].push_back({402, 5, 0, 2});
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    Sent(OP_ROOM_SKILLS);
    w->StepSkill(2, 1);
    client->ClearPending();
    ButtonOf(w, StateWaiting::kSkillsButton)->SetPressed(1);
    w->OnControlRelease(StateWaiting::kSkillsButton);
    EXPECT_EQ(Body(Sent(OP_ROOM_SKILLS, 2).back()), (std::vector<uint8_t>{1, 0, 0, 0, 0x92, 0x01, 0, 0}));

    Packet items(OP_ROOM_SKILLS_REPLY);
    items.WriteU8(1);
    items.WriteI32(1);
    items.WriteU32(402);
    server->Push(items);
    // A title after it: the client handles one packet a frame, in order.
    Packet title(OP_ROOM_TITLE_REPLY);
    title.WriteString("after the items");
    server->Push(title);
    ASSERT_TRUE(StepUntil([] { return std::strcmp(g_SessionData.currentRoom.title, "after the items") == 0; }, 20000));

    const std::vector<RoomItemEntry>& room = g_SessionData.currentRoom.items;
    ASSERT_EQ(room.size(), 1u);
    EXPECT_EQ(room[0].itemWord, 402u);
    EXPECT_EQ(room[0].ownFlag, 1);
    EXPECT_EQ(room[0].useKind, 2);
    EXPECT_EQ(w->skillSelections[1], 1);
    EXPECT_EQ(LabelOf(w, StateWaiting::kSkillCountFirst + 1), "    5");
}

// Kicked out while the waiting room is current: the box gives the missing
// song as the reason when the own slot shows it missing. A room that is gone
// says only that.
TEST_F(WaitingRoomTest, KickBoxSaysWhenTheOwnSlotLacksTheSong)
{
    g_LocalPlayer.master = 0;
    g_LocalPlayer.ready = 0;
    g_RoomSlots[1].master = 1;
    Seat(1, "master", {{1, 0xF}}, 1, 1);
    g_SessionData.currentRoom.playerCount = 2;
    const CurrentRoom room = g_SessionData.currentRoom;
    const PlayerRecord local = g_LocalPlayer;
    const PlayerRecord master = g_RoomSlots[1];
    struct Case {
        bool songMissing;
        uint16_t opcode;
        const char* text;
    } cases[] = {
        {true, OP_KICKED, "由于未具有歌曲，因此被退出房间."},
        {false, OP_KICKED, "您被退出房间."},
        {true, OP_ROOM_GONE, "对战房间消失."},
    };
    for (const Case& c : cases) {
        // The kick empties the room and its slots: each case seats them anew.
        g_SessionData.currentRoom = room;
        g_LocalPlayer = local;
        g_RoomSlots[1] = master;
        if (c.songMissing) g_LocalPlayer.SetSongCount(0);
        FindMusicEntry(1)->flagWord = c.songMissing ? 0 : 0xF;
        StateWaiting* w = EnterRoom();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->IsOwnSongMissing(), c.songMissing);
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0); // the box about the missing song
        Step();
        ASSERT_EQ(states->GetPopupId(), 0u);

        server->Push(Packet(c.opcode));
        const uint32_t box = PopupId(POPUP_MESSAGE_BOX, 0);
        ASSERT_TRUE(StepUntil([&] { return states->GetPopupId() == box; }, 20000)) << c.opcode;
        EXPECT_EQ(states->GetCurrentStateId(), SCREEN_LOBBY);
        auto* label = states->GetPopup()->GetControl<TextLabel>(PopupMessageBox::kLabel);
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->GetText(), c.text) << c.opcode << (c.songMissing ? " without the song" : " with the song");
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        Step();
    }
}

TEST_F(WaitingRoomTest, SlotMarksWithAndWithoutSongShare)
{
    g_LocalPlayer.master = 0;
    g_RoomSlots[1].master = 1;
    Seat(1, "master", {{1, 0xF}}, 1, 1);
    Seat(2, "two", {{2, 0xF}}, 2, 1); // lacks song 1
    Seat(3, "three", {{1, 0x9}}, 3, 0); // song 1 at difficulty 0 only
    g_SessionData.currentRoom.playerCount = 4;
    g_SessionData.currentRoom.difficulty = 1;
    g_LocalPlayer.ready = 0;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SlotOf(w, 0)->IsSongMissing(), 0);
    EXPECT_EQ(SlotOf(w, 1)->IsSongMissing(), 0);
    EXPECT_EQ(SlotOf(w, 2)->IsSongMissing(), 1);
    EXPECT_EQ(SlotOf(w, 3)->IsSongMissing(), 1);
    // With a song share only each player's room flag counts.
    w->songShareActive = 1;
    g_RoomSlots[2].roomFlag = 0;
    g_RoomSlots[3].roomFlag = 1;
    w->ShowSlotSongMarks();
    EXPECT_EQ(SlotOf(w, 2)->IsSongMissing(), 0);
    EXPECT_EQ(SlotOf(w, 3)->IsSongMissing(), 1);
    // The own slot missing the song: a ready player turns not ready.
    w->songShareActive = 0;
    g_LocalPlayer.SetSongCount(0);
    g_LocalPlayer.ready = 1;
    FindMusicEntry(1)->flagWord = 0x1;
    client->ClearPending();
    w->ShowSlotSongMarks();
    EXPECT_TRUE(w->IsOwnSongMissing());
    Sent(OP_READY);
}

// ---- events and countdown ----

// The lines keep to the seconds from the start reply also when frames are
// slow: a line that came a frame late does not make the next one later, and
// a frame of more than a second still says every line before the switch.
TEST_F(WaitingRoomTest, CountdownLinesThenThePlayScreenOfTheMode)
{
    struct Case {
        uint8_t mode;
        int32_t screen;
        uint32_t frameMs;
    };
    for (const Case& c : {Case{0, 11, 16}, Case{1, 11, 16}, Case{2, 16, 16}, Case{3, 17, 16}, Case{0, 11, 450},
                          Case{1, 11, 700}, Case{0, 11, 1300}}) {
        g_SessionData.currentRoom.mode = c.mode;
        StateWaiting* w = EnterRoom();
        ASSERT_NE(w, nullptr);
        const size_t lines0 = ChatLines(w).size();
        const uint32_t start = tick->GetTime();
        w->OnMessage(17, OP_START_REPLY, start, 0);
        std::vector<std::pair<uint32_t, std::string>> lines;
        auto take = [&] {
            const std::vector<std::string> now = ChatLines(w);
            for (size_t i = lines0 + lines.size(); i < now.size(); ++i) lines.emplace_back(tick->GetTime() - start, now[i]);
        };
        while (states->GetRequestedStateId() == 0 && tick->GetTime() - start < 7000) {
            take();
            Frame(c.frameMs);
        }
        take();
        const uint32_t ended = tick->GetTime() - start;
        ASSERT_EQ(lines.size(), 5u) << int(c.mode) << " at " << c.frameMs << " ms a frame";
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(lines[k].second, "还有" + std::to_string(5 - k) + "秒开始游戏... ");
            EXPECT_GE(lines[k].first, 1000u * k) << c.frameMs;
            // One line a frame: frames longer than a second fall behind,
            // and the switch says what is still owed.
            if (c.frameMs < 1000) EXPECT_LT(lines[k].first, 1000u * k + c.frameMs + 1) << c.frameMs;
            else EXPECT_LE(lines[k].first, ended) << c.frameMs;
        }
        EXPECT_GE(ended, 5000u);
        EXPECT_LE(ended, 5000u + c.frameMs);
        EXPECT_EQ(states->GetRequestedStateId(), c.screen);
        EXPECT_EQ(StateWaiting::s_countdownSeconds, 5);
        states->Update(); // carries the change out
    }
}

TEST_F(WaitingRoomTest, InterruptedCountdownStartsFromFiveAgain)
{
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    w->OnMessage(17, OP_START_REPLY, tick->GetTime(), 0);
    for (int i = 0; i < 25; ++i) Frame(100); // three lines
    EXPECT_EQ(StateWaiting::s_countdownSeconds, 2);
    states->RequestState(SCREEN_LOBBY); // kicked out
    states->Update();
    w = EnterRoom();
    ASSERT_NE(w, nullptr);
    w->OnMessage(17, OP_START_REPLY, tick->GetTime(), 0);
    Frame(16);
    const std::vector<std::string> lines = ChatLines(w);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "还有5秒开始游戏... ");
    // The buttons the start takes away.
    EXPECT_EQ(w->GetControl(StateWaiting::kLeaveButton)->IsInputEnabled(), 0);
    EXPECT_EQ(w->GetControl(StateWaiting::kStartButton)->IsInputEnabled(), 0);
    EXPECT_EQ(w->GetControl(StateWaiting::kTeamFirst)->IsInputEnabled(), 0);
}

TEST_F(WaitingRoomTest, BackFromAGameRemovesThoseWhoLeftDuringIt)
{
    Seat(2, "stayed", {{1, 0xF}}, 2, 1);
    Seat(4, "left", {{1, 0xF}}, 3, 1);
    g_SessionData.currentRoom.playerCount = 3;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    g_RoomSlots[4].playState = 8;
    g_RoomSlots[2].score = 900;
    g_LocalPlayer.score = 1200;
    g_LocalPlayer.ready = 0;
    w->OnMessage(17, OP_LEAVE_GAME_REPLY, 0, 0);
    EXPECT_EQ(g_SessionData.currentRoom.slotStates[4], 0);
    EXPECT_EQ(g_SessionData.currentRoom.playerCount, 2);
    EXPECT_EQ(SlotOf(w, 4)->GetName(), nullptr);
    EXPECT_EQ(g_RoomSlots[2].score, 0);
    EXPECT_EQ(g_LocalPlayer.score, 0);
    EXPECT_EQ(g_LocalPlayer.ready, 1); // the master is ready
    EXPECT_STREQ(SlotOf(w, 2)->GetName(), "stayed");
}

TEST_F(WaitingRoomTest, MasterLeavingMakesUsMasterAndPicksAPlayableSong)
{
    g_LocalPlayer.master = 0;
    g_LocalPlayer.team = 2;
    g_LocalPlayer.ready = 0;
    g_RoomSlots[1].master = 1;
    Seat(1, "master", {{3, 0xF}}, 1, 1);
    g_SessionData.currentRoom.songWord = 3;
    g_SessionData.currentRoom.playerCount = 2;
    FindMusicEntry(3)->flagWord = 0x1; // we cannot play the room's song
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetControl(StateWaiting::kStartButton)->IsActive(), 0);
    client->ClearPending();
    // The master left; the handler made us master.
    g_LocalPlayer.master = 1;
    g_RoomSlots[1].Reset();
    g_SessionData.currentRoom.slotStates[1] = 0;
    g_SessionData.currentRoom.playerCount = 1;
    w->OnMessage(17, OP_PLAYER_LEFT, 1, 0);
    EXPECT_EQ(w->GetControl(StateWaiting::kStartButton)->IsActive(), 1);
    EXPECT_EQ(w->GetControl(StateWaiting::kReadyButton)->IsActive(), 0);
    EXPECT_EQ(g_LocalPlayer.ready, 1);
    EXPECT_EQ(Body(Sent(OP_ROOM_SONG).back())[0], 1); // song 1, the first we can play
    EXPECT_EQ(g_SessionData.currentRoom.songWord, 1u);
}

TEST_F(WaitingRoomTest, AlbumRoomHandOverPicksTheFirstPlayableAlbum)
{
    AlbumRecord locked{}, open{};
    locked.category = open.category = 7;
    locked.albumId = 5;
    locked.songCount = 1;
    locked.songs[0] = {3, 2};
    open.albumId = 6;
    open.songCount = 1;
    open.songs[0] = {1, 0};
    g_AlbumLists[6] = {locked, open};
    FindMusicEntry(3)->flagWord = 0x9;
    CurrentRoom& room = g_SessionData.currentRoom;
    room.mode = 2;
    room.albumId = 5;
    g_LocalPlayer.master = 0;
    g_RoomSlots[1].master = 1;
    Seat(1, "master", {{3, 0xF}}, 1, 1);
    room.playerCount = 2;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    w->SendRequest(OP_ROOM_FLAG, 0);
    EXPECT_EQ(Body(Sent(OP_ROOM_FLAG).back()), std::vector<uint8_t>{1});
    client->ClearPending();
    g_LocalPlayer.master = 1;
    g_RoomSlots[1].Reset();
    room.slotStates[1] = 0;
    room.playerCount = 1;
    // The leave inside the room refresh waits on no reply here: the flag
    // reply is not booked any more.
    w->OnMessage(17, OP_PLAYER_LEFT, 1, 0);
    (void)open;
    EXPECT_TRUE(server->WaitForRequests(OP_ROOM_FLAG, 2, 5000));
}

// ---- pictures ----

TEST_F(WaitingRoomTest, PictureRoomOfEightSeenByTheMaster)
{
    const char* names[8] = {"me", "Alice", "Bob", "Carol", "Dave", "Erin", "Frank", "Grace"};
    for (int s = 1; s < 8; ++s) Seat(s, names[s], {{1, 0xF}}, static_cast<uint8_t>(s % 4 + 1), s % 2);
    g_SessionData.currentRoom.playerCount = 8;
    g_SessionData.currentRoom.background = 4;
    ASSERT_NE(EnterRoom(), nullptr);
    Expect("waiting_master_eight");
}

TEST_F(WaitingRoomTest, PictureNonMasterWithTheSongMissingMark)
{
    g_LocalPlayer.master = 0;
    g_LocalPlayer.ready = 0;
    g_LocalPlayer.SetSongCount(0);
    FindMusicEntry(1)->flagWord = 0;
    g_RoomSlots[1].master = 1;
    Seat(1, "master", {{1, 0xF}}, 1, 1);
    g_SessionData.currentRoom.playerCount = 2;
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsOwnSongMissing());
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0); // the box about the missing song
    Expect("waiting_song_missing");
}

TEST_F(WaitingRoomTest, PictureCountdownLines)
{
    StateWaiting* w = EnterRoom();
    ASSERT_NE(w, nullptr);
    w->OnMessage(17, OP_START_REPLY, tick->GetTime(), 0);
    for (int i = 0; i < 25; ++i) Frame(100);
    Expect("waiting_countdown");
}

} // namespace
