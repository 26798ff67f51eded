// The list-row panels: the room row's decisions, the channel entries' load
// steps and digits, the player slot's name cut, the cart and gift rows,
// the item-set card, the song rows, the random-song label, rows over short
// groups, and the panel gallery picture.
#include "InterfaceFixture.h"

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

#include <cstring>
#include <string>
#include <vector>

using namespace uitest;

namespace {

using testsupport::SourceText;

// Item pictures that are never drawn.
class NoPictures : public ItemPictureSource {
public:
    // Create returns no surface, so items are loaded without pictures; the release calls do
    // nothing.
    DXSurface* Create(const std::string&) override { return nullptr; }
    void ReleaseSurfaces(DXSurface*) override {}
    void Unload(DXSurface*) override {}
    void Destroy(DXSurface*) override {}
};

ItemRecord Item(int32_t id, uint8_t kind, uint8_t useKind, const char* name)
{
    // Only id, kind, use kind and name are set; the rest keeps the ItemRecord defaults.
    ItemRecord r;
    r.id = id;
    r.kind = kind;
    r.useKind = useKind;
    r.name = name;
    return r;
}

MusicEntry Song(int32_t id, const char* title, int32_t flagWord, uint16_t level0, uint16_t level1, uint16_t level2)
{
    MusicEntry e;
    // The header is zeroed so fields not set here, such as the play times, start at 0.
    std::memset(&e.header, 0, sizeof e.header);
    e.header.songId = id;
    std::strncpy(e.header.title, title, sizeof e.header.title);
    e.header.level[0] = level0;
    e.header.level[1] = level1;
    e.header.level[2] = level2;
    // Across the fixture's songs, the usable ones carry 8 in flagWord, and songs lacking a
    // difficulty bit fail rooms that ask for that difficulty.
    e.flagWord = flagWord;
    return e;
}

class PanelTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // Screen 2 of panels.txt holds one panel of each class under the codes the tests look up.
        UsePack(SourceText("tests/interface/panels.txt"));
        screen = EnterScreen(2);
        ASSERT_NE(screen, nullptr);

        g_ItemMgr.SetPictureSource(&pictures);
        std::vector<ItemRecord> items = {Item(0, 0, 0, ""), Item(1, 6, 0, "草帽"), Item(2, 30, 0, "Odd"),
                                         Item(3, 13, 1, "Pass"), Item(4, 16, 0, "Guitar"), Item(5, 14, 0, "Shoes"),
                                         Item(6, 19, 0, "Coat")};
        // Seven records, ids 0 to 6; the room and gift tests rely on item 3 (use kind 1) and item
        // 2 (kind 30).
        auto table = catalog::BuildItemTable(7, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
        // Song 100 offers all difficulties, 101 only the first, 102 lacks the 8, 103 is usable and
        // sits on the side list.
        g_MusicList = {Song(100, "Usable everywhere", 8 | 7, 4, 5, 13), Song(101, "Easy only", 8 | 1, 8, 9, 12),
                       Song(102, "Not usable", 7, 1, 1, 1), Song(103, "On the side list", 8 | 7, 12, 12, 12)};
        g_FirstSideListIds = {103};
        g_ServerIndex = 0;
        // 100 coins make the 500-coin album too dear in the room test.
        g_SessionData.coins = 100;
    }
    void TearDown() override
    {
        // The tests install text measurers, so the default is restored before the next test.
        SetTextMeasurer(nullptr);
        g_ItemMgr.Clear();
        g_ItemMgr.SetPictureSource(nullptr);
        g_MusicList.clear();
        g_FirstSideListIds.clear();
        for (auto& list : g_AlbumLists) list.clear();
        ResetSession();
        // Server index 8 is put back; SetUp had set 0.
        g_ServerIndex = 8;
        InterfaceTest::TearDown();
    }
    template <class T> T* Panel(uint32_t code)
    {
        auto* p = dynamic_cast<T*>(screen->GetControl(code));
        // EXPECT_NE is not fatal: the panel pointer can still be null, and the tests ASSERT on it
        // when they need it.
        EXPECT_NE(p, nullptr) << std::hex << code;
        return p;
    }
    static uint32_t FrameOf(Control* panel, uint32_t child)
    {
        Control* c = panel->GetChild(child);
        // 0xffffffff marks a missing child or animation, so it never matches a real frame, 0
        // included.
        return c && c->GetAnimation() ? c->GetAnimation()->GetFrame() : 0xffffffffu;
    }
    static bool Visible(Control* panel, uint32_t child)
    {
        Control* c = panel->GetChild(child);
        // A child showing frame 0 counts as hidden as well.
        return c && c->GetAnimation() && c->GetAnimation()->IsVisible() && c->GetAnimation()->GetFrame() != 0;
    }
    static std::string Text(Control* panel, uint32_t child)
    {
        auto* l = dynamic_cast<TextLabel*>(panel->GetChild(child));
        // "<no label>" keeps a missing label from passing a check for an empty text.
        return l ? l->GetText() : "<no label>";
    }
    static void AddAlbum(int32_t category, int32_t id, const char* name, uint8_t kind, uint16_t price,
                         std::vector<AlbumSong> songs)
    {
        AlbumRecord a{};
        a.category = static_cast<uint16_t>(category);
        a.albumId = id;
        std::strncpy(a.name, name, sizeof a.name);
        a.kind = kind;
        a.price = price;
        a.songCount = static_cast<uint8_t>(songs.size());
        // At most ten songs are copied, while songCount keeps the full count given.
        for (size_t i = 0; i < songs.size() && i < 10; ++i) a.songs[i] = songs[i];
        // Categories start at 1; category 1 lands in g_AlbumLists[0].
        g_AlbumLists[category - 1].push_back(a);
    }

    PlainScreen* screen = nullptr;
    NoPictures pictures;
};

TEST(RandomMusicLabel, EachBandInOrder)
{
    struct Case {
        uint32_t word;
        const char* label;
    } cases[] = {
        {0x10000000u | 123, "随机 1-5"},
        {0x50000000u, "随机 1-5 9-13"},
        {0xF0000000u, "随机 1-5 5-9 9-13 13-"},
        {0x80000000u, "随机 13-"},
        {0x00000123u, "随机"},
    };
    // From the cases: the top four bits pick the bands, 0x1 for 1-5, 0x2 for 5-9, 0x4 for 9-13 and
    // 0x8 for 13-. Example: 0x5 gives 1-5 and 9-13; the low bits (123) play no part.
    for (const Case& c : cases) EXPECT_EQ(FormatRandomMusicLabel(c.word), c.label) << std::hex << c.word;
}

TEST_F(PanelTest, RoomRowDecisions)
{
    // Album 7 is playable, album 8 holds song 999 which the list lacks, album 9 asks for
    // difficulty 2 of songs that do not offer it, and album 10 costs 500 against the 100 coins.
    AddAlbum(1, 7, "Album seven", 1, 0, {{100, 0}, {101, 0}, {103, 2}});
    AddAlbum(1, 8, "Third missing", 0, 0, {{100, 0}, {101, 0}, {999, 0}});
    AddAlbum(1, 9, "Hard part", 0, 0, {{100, 2}, {101, 2}});
    AddAlbum(1, 10, "Dear album", 2, 500, {{100, 0}});
    const std::string unregistered = "此房间使用未注册的歌曲.";
    // band, icon and pass are the expected frames of children 8, 6 and 16; a band or icon of 0 is
    // not checked. Item word 3 names the pass item (use kind 1), and the case with high bits set
    // in that word is not free.
    struct Case {
        const char* name;
        uint8_t state, kind, difficulty;
        uint32_t songWord, albumId;
        std::vector<uint32_t> items;
        int32_t serverIndex;
        bool shown, playable;
        std::string song, sideSong;
        bool badMark;
        uint32_t band, icon, pass;
    } cases[] = {
        // Rows hidden: a free room, a song word below 100, an album room without album.
        {"free room", 0, 1, 0, 100, 0, {}, 0, false, false, "", "", false, 0, 0, 0},
        {"song word 99", 1, 1, 0, 99, 0, {}, 0, false, false, "", "", false, 0, 0, 0},
        {"album room, no album", 1, 2, 0, 100, 0, {}, 0, false, false, "", "", false, 0, 0, 0},
        // Album rooms.
        {"album ok", 1, 2, 0, 0, 7, {}, 0, true, true, "Album seven", "", false, 2, 3 + 10 + 1, 0},
        {"album not in the list", 1, 2, 0, 0, 77, {}, 0, true, false, "该房间使用非法手段进行游戏.", "", false, 0, 0, 0},
        {"album, no group chosen", 1, 2, 0, 0, 7, {}, 8, true, false, "该房间使用非法手段进行游戏.", "", false, 0, 0, 0},
        {"album, third song missing", 1, 2, 0, 0, 8, {}, 0, true, false, "专辑中的部分歌曲您还没有呢!", "", true, 1, 4, 0},
        {"album, difficulty bit missing", 1, 2, 0, 0, 9, {}, 0, true, false, "专辑中的部分歌曲您还没有呢!", "", true, 1, 4, 0},
        {"album too dear", 1, 2, 0, 0, 10, {}, 0, true, false, "您身上的G币不够用来演奏专辑哦!", "", true, 3, 3 + 20 + 1, 0},
        // Song rooms.
        {"song ok", 2, 1, 1, 100, 0, {}, 0, true, true, "Usable everywhere", "", false, 2, 3 + 10 + 1, 0},
        {"unknown song", 1, 1, 0, 555, 0, {}, 0, true, false, unregistered, "", false, 0, 3 + 1, 0},
        {"song without the difficulty", 1, 1, 2, 101, 0, {}, 0, true, false, "Easy only", "", true, 3, 3 + 20 + 1, 0},
        {"song not usable", 1, 1, 0, 102, 0, {}, 0, true, false, "Not usable", "", true, 1, 3 + 1, 0},
        {"free pass lifts the difficulty", 1, 1, 2, 101, 0, {5, 3}, 0, true, true, "Easy only", "", false, 3, 3 + 20 + 1, 1},
        {"a pass with flag bits is not free", 1, 1, 2, 101, 0, {0x10000003u}, 0, true, false, "Easy only", "", true, 3, 24, 0},
        {"difficulty 3", 1, 1, 3, 100, 0, {3}, 0, true, false, "Usable everywhere", "", true, 1, 3 + 30 + 1, 1},
        {"random song", 1, 1, 0, 0x50000000u | 100, 0, {}, 0, true, true, "随机 1-5 9-13", "", false, 0, 3 + 31, 0},
        {"side-list song", 1, 0, 0, 103, 0, {}, 0, true, true, "", "On the side list", false, 3, 3 + 1, 0},
    };
    RoomRowPanel* row = Panel<RoomRowPanel>(0x12012007);
    ASSERT_NE(row, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomInfo room;
        room.state = c.state;
        room.roomKind = c.kind;
        room.difficulty = c.difficulty;
        room.songWord = c.songWord;
        room.albumId = c.albumId;
        room.itemWords = c.items;
        room.roomOption = 3;
        room.roomNumber = 123;
        room.players = 2;
        room.maxPlayers = 8;
        std::strcpy(room.title, "A room");
        g_ServerIndex = c.serverIndex;
        // Clearing first makes each case start from an empty row instead of the previous case's
        // state.
        row->SetRoom(nullptr);
        row->SetRoom(&room);
        EXPECT_EQ(row->IsActive() != 0, c.shown);
        EXPECT_EQ(row->GetRoom(), &room);
        if (!c.shown) {
            // A hidden row is never playable.
            EXPECT_EQ(row->IsPlayable(), 0);
            continue;
        }
        EXPECT_EQ(row->IsPlayable() != 0, c.playable);
        EXPECT_EQ(Text(row, 2), c.song);
        EXPECT_EQ(Text(row, 3), c.sideSong);
        // The side-list marker shows exactly when the side-song label has text.
        EXPECT_EQ(Visible(row, 4), !c.sideSong.empty());
        EXPECT_EQ(Visible(row, 5), c.badMark);
        if (c.band) {
            EXPECT_EQ(FrameOf(row, 8), c.band);
        }
        if (c.icon) {
            EXPECT_EQ(FrameOf(row, 6), c.icon);
        }
        EXPECT_EQ(FrameOf(row, 16), c.pass);
        EXPECT_EQ(Text(row, 0), "A room");
        EXPECT_EQ(Text(row, 1), "(2/8)");
        // Child 7's frame is the room kind plus one.
        EXPECT_EQ(FrameOf(row, 7), c.kind + 1u);
        EXPECT_EQ(FrameOf(row, 13), 4u);
        EXPECT_EQ(FrameOf(row, 14), 3u);
        EXPECT_EQ(FrameOf(row, 15), 2u);
        EXPECT_EQ(FrameOf(row, 12), c.state);
    }
}

TEST_F(PanelTest, RoomRowLevelLimitsAndBands)
{
    RoomRowPanel* row = Panel<RoomRowPanel>(0x12012007);
    RoomInfo room;
    room.state = 1;
    room.songWord = 100;
    room.lowestLevel = 3;
    room.highestLevel = 20;
    room.passwordFlag = 1;
    // Levels 3 to 20 show the level child and the range text; the password flag shows frame 1 on
    // child 11.
    row->SetRoom(&room);
    EXPECT_TRUE(Visible(row, 9));
    EXPECT_EQ(Text(row, 10), " (3 ~ 20)");
    EXPECT_EQ(FrameOf(row, 11), 1u);
    // With both levels 0 the range is hidden and its text emptied.
    room.lowestLevel = room.highestLevel = 0;
    row->SetRoom(&room);
    EXPECT_FALSE(Visible(row, 9));
    EXPECT_EQ(Text(row, 10), "");
    // Child 10 moved as a whole, the players' label by its left edge only.
    EXPECT_EQ(row->GetChild(10)->Rect().left, 20 + 200 + 15);
    EXPECT_EQ(row->GetChild(10)->Rect().right, 20 + 270 + 15);
    EXPECT_EQ(row->GetChild(1)->Rect().left, 20 + 150 + 18);
    EXPECT_EQ(row->GetChild(1)->Rect().right, 20 + 200);

    const MusicEntry s = Song(1, "", 8, 4, 5, 8);
    const MusicEntry t = Song(1, "", 8, 9, 12, 13);
    // From these values: level 4 gives band 1, 5 and 8 give 2, 9 and 12 give 3, 13 gives 4;
    // difficulties 3 and -1 fall outside the three levels and give 1.
    EXPECT_EQ(RoomRowPanel::LevelBand(s, 0), 1);
    EXPECT_EQ(RoomRowPanel::LevelBand(s, 1), 2);
    EXPECT_EQ(RoomRowPanel::LevelBand(s, 2), 2);
    EXPECT_EQ(RoomRowPanel::LevelBand(t, 0), 3);
    EXPECT_EQ(RoomRowPanel::LevelBand(t, 1), 3);
    EXPECT_EQ(RoomRowPanel::LevelBand(t, 2), 4);
    EXPECT_EQ(RoomRowPanel::LevelBand(t, 3), 1);
    EXPECT_EQ(RoomRowPanel::LevelBand(t, -1), 1);
}

TEST_F(PanelTest, ChannelEntryLoadsAndDigits)
{
    ChannelEntryPanel* entry = Panel<ChannelEntryPanel>(0x1201a004);
    ASSERT_NE(entry, nullptr);
    struct Case {
        int32_t users;
        int32_t lit; // -1: full
    } cases[] = {{0, 0}, {1, 1}, {19, 1}, {20, 2}, {79, 4}, {80, 5}, {99, 5}, {100, -1}, {250, -1}, {-5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.users);
        ChannelEntry e;
        e.userCount = c.users;
        e.capacity = 7;
        e.open = 1;
        // SetChannel writes the channel record itself: the capacity of 7 becomes 100.
        entry->SetChannel(&e);
        EXPECT_EQ(e.capacity, 100); // every channel holds 100
        // A full channel reports step 2 on all five; otherwise lit steps report 1 and dark ones 0.
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(entry->GetLoadStep(i), c.lit < 0 ? 2 : (i < c.lit ? 1 : 0)) << i;
        entry->Render(Back());
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(FrameOf(entry, 4 + i), c.lit < 0 ? 0u : (int32_t(i) < c.lit ? 1u : 0u));
        // Child 9 shows frame 1 only when the channel is full, while the five step pictures show
        // frame 0.
        EXPECT_EQ(FrameOf(entry, 9), c.lit < 0 ? 1u : 0u);
    }

    // Channel 6 of server 1 is number 37, in group 3: selection frame 5.
    g_ServerIndex = 3;
    ChannelEntry e;
    e.serverNumber = 1;
    e.channelNumber = 6;
    e.open = 1;
    e.userCount = 30;
    entry->SetChannel(&e);
    // Number 37 comes from server 1, channel 6.
    EXPECT_EQ(entry->GetNumber(), 37);
    input->SetCursorPos(0, 0);
    entry->Render(Back());
    EXPECT_EQ(FrameOf(entry, 0), 1u);
    EXPECT_EQ(FrameOf(entry, 1), 4u);
    EXPECT_EQ(FrameOf(entry, 2), 8u);
    EXPECT_EQ(FrameOf(entry, 3), 4u);
    // (215, 25) lies over the entry, so the hover frame 2 replaces the resting frame 1.
    input->SetCursorPos(215, 25);
    entry->Render(Back());
    EXPECT_EQ(FrameOf(entry, 0), 2u);
    entry->SetSelected(1);
    entry->Render(Back());
    EXPECT_EQ(FrameOf(entry, 0), 5u);
    // The selected frame depends on the server group read at SetChannel: groups 0 and 1 give 3,
    // group 2 gives 4, group 3 gave 5 above.
    for (auto [group, frame] : {std::pair{0, 3u}, std::pair{1, 3u}, std::pair{2, 4u}}) {
        g_ServerIndex = group;
        entry->SetChannel(&e);
        entry->Render(Back());
        EXPECT_EQ(FrameOf(entry, 0), frame) << group;
    }
    // A closed channel shows no digits; a cleared entry shows nothing and reports nothing.
    e.open = 0;
    entry->SetChannel(&e);
    entry->Render(Back());
    EXPECT_EQ(FrameOf(entry, 1), 0u);
    EXPECT_EQ(FrameOf(entry, 3), 0u);
    entry->Clear();
    entry->Render(Back());
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(FrameOf(entry, i), 0u) << i;
    // A release with no press on a cleared entry reports nothing.
    entry->GetMouseQueue()->Push(Ev(2, 10));
    entry->ProcessMouseEvents(215, 25);
    EXPECT_TRUE(screen->released.empty());
    entry->SetChannel(&e);
    entry->GetMouseQueue()->Push(Ev(1, 10));
    entry->GetMouseQueue()->Push(Ev(2, 10));
    entry->ProcessMouseEvents(215, 25);
    // A full click reports the release only, never the press.
    EXPECT_TRUE(screen->pressed.empty());
    EXPECT_EQ(screen->released, std::vector<uint32_t>{0x1201a004});
}

TEST_F(PanelTest, ChannelButtonDigits)
{
    ChannelButtonPanel* button = Panel<ChannelButtonPanel>(0x12011002);
    ASSERT_NE(button, nullptr);
    // The frames below are the digits of the three numbers given.
    button->SetChannel(7, 245, 380);
    button->Render(Back());
    EXPECT_EQ(FrameOf(button, 1), 8u);
    EXPECT_EQ(FrameOf(button, 2), 1u);
    EXPECT_EQ(FrameOf(button, 3), 1u);
    EXPECT_EQ(FrameOf(button, 4), 6u);
    EXPECT_EQ(FrameOf(button, 5), 5u);
    EXPECT_EQ(FrameOf(button, 6), 3u);
    EXPECT_EQ(FrameOf(button, 7), 1u);
    EXPECT_EQ(FrameOf(button, 9), 4u);
    EXPECT_EQ(FrameOf(button, 0), 0u); // the cursor is elsewhere
    // Pictures sit a pixel above their rectangles.
    EXPECT_EQ(button->GetChild(1)->GetAnimation()->GetY(), 20 + 8 - 1);
}

TEST_F(PanelTest, PlayerNameIsCutBelow137Pixels)
{
    // Every byte 8 px wide.
    SetTextMeasurer([](const char* text, int32_t length) {
        return 8 * static_cast<int32_t>(length > 0 ? strnlen(text, size_t(length)) : std::strlen(text));
    });
    // The level prefix ("Lv: 5 " or "Lv:12 ", six bytes, 48 px) is part of the measured width in
    // the cases below.
    PlayerSlotPanel* slot = Panel<PlayerSlotPanel>(0x12015009);
    ASSERT_NE(slot, nullptr);
    struct Case {
        const char* name;
        int32_t level;
        const char* shown;
    } cases[] = {
        {"short", 5, "Lv: 5 short"},
        {"abcdefghijklmn", 5, "Lv: 5 abcdefg...."},    // 160 px: 13 bytes and the dots, 136 px
        {"abcdefghijkl", 12, "Lv:12 abcdefghijkl"},    // 144 px: not above 150
        {"测试名字很长的", 10, "Lv:10 测试名...."},        // never half a character
    };
    for (const Case& c : cases) {
        slot->SetNameLevel(c.name, c.level);
        EXPECT_EQ(Text(slot, 1), c.shown) << c.name;
        EXPECT_STREQ(slot->GetName(), c.name);
    }
    // A measurer that finds everything too wide ends with the dots alone.
    SetTextMeasurer([](const char*, int32_t) { return 1000; });
    slot->SetNameLevel("name", 1);
    EXPECT_EQ(Text(slot, 1), "....");

    slot->SetMaster(1);
    slot->SetSongMissing(1);
    slot->SetTeamColour(2);
    slot->SetStateFrame(1);
    EXPECT_EQ(FrameOf(slot, 3), 1u);
    EXPECT_EQ(FrameOf(slot, 5), 1u);
    EXPECT_EQ(FrameOf(slot, 0), 2u);
    EXPECT_EQ(FrameOf(slot, 4), 1u);
    // Clear empties the name, its label and the master frame.
    slot->Clear();
    EXPECT_EQ(slot->GetName(), nullptr);
    EXPECT_EQ(Text(slot, 1), "");
    EXPECT_EQ(FrameOf(slot, 3), 0u);
    EXPECT_EQ(slot->IsSongMissing(), 1); // the song flags stay
}

TEST_F(PanelTest, CartRowPrices)
{
    struct Case {
        int32_t type, id, cash, coin;
        const char* price;
    } cases[] = {
        {PurchaseCart::kSet, 6, 300, 0, "     300G"},
        {PurchaseCart::kSet, 6, 0, 300, "     300G"},
        {PurchaseCart::kSet, 3, 0, 70, "      70M"},
        {PurchaseCart::kSet, 9, 40, 70, "      40M"},
        {PurchaseCart::kItem, 1, 50, 20, "      50M"},
        {PurchaseCart::kSong, 1, 0, 20, "      20G"},
        {PurchaseCart::kItem, 1, 0, 0, ""},
        {PurchaseCart::kSet, 5, 0, 0, ""},
        {7, 1, 50, 50, ""},
    };
    CartRowPanel* row = Panel<CartRowPanel>(0x1201b00c);
    ASSERT_NE(row, nullptr);
    for (const Case& c : cases) {
        CartEntry e;
        e.type = c.type;
        e.id = c.id;
        e.cashPrice = c.cash;
        e.coinPrice = c.coin;
        std::strcpy(e.name, "Thing");
        // The second argument is the row number shown in child 0.
        row->SetEntry(&e, 3);
        EXPECT_EQ(Text(row, 3), c.price) << c.type << " " << c.id;
        EXPECT_EQ(Text(row, 0), "3");
        EXPECT_EQ(Text(row, 2), "Thing");
        // Types 0 to 2 show their icon as type + 1; any other type shows frame 0.
        EXPECT_EQ(FrameOf(row, 1), c.type >= 0 && c.type <= 2 ? uint32_t(c.type) + 1 : 0u);
        EXPECT_EQ(row->GetEntryId(), c.id);
        EXPECT_EQ(row->GetEntryType(), c.type);
    }
    // The price label reaches 20 px further, the labels sit 2 px lower.
    EXPECT_EQ(row->GetChild(3)->Rect().right, 20 + 300 + 20);
    EXPECT_EQ(row->GetChild(2)->Rect().top, 344 + 3 + 2);
    EXPECT_EQ(row->GetChild(1)->Rect().top, 344 + 4);

    // The action strip: at rest, hovered, held; only presses on it count.
    input->SetCursorPos(0, 0);
    row->Render(Back());
    EXPECT_EQ(FrameOf(row, 4), 1u);
    input->SetCursorPos(20 + 340, 355);
    row->Render(Back());
    // Hovering the strip shows frame 2, and a press on it frame 3.
    EXPECT_EQ(FrameOf(row, 4), 2u);
    row->GetMouseQueue()->Push(Ev(1, 10));
    row->ProcessMouseEvents(20 + 340, 355);
    row->Render(Back());
    EXPECT_EQ(FrameOf(row, 4), 3u);
    row->GetMouseQueue()->Push(Ev(2, 10));
    row->GetMouseQueue()->Push(Ev(1, 10));
    // The release and the second press come outside the strip: neither is reported, so only the
    // first press, made on the strip, counts.
    row->ProcessMouseEvents(30, 355); // outside the strip
    EXPECT_EQ(screen->pressed, std::vector<uint32_t>{0x1201b00c});
    EXPECT_TRUE(screen->released.empty());
    row->Clear();
    EXPECT_EQ(FrameOf(row, 4), 0u);
    EXPECT_EQ(Text(row, 3), "");
    // Clear also hides the row and blanks the strip and the price.
    EXPECT_EQ(row->IsShown(), 0);
}

TEST_F(PanelTest, GiftRowNames)
{
    GiftRowPanel* row = Panel<GiftRowPanel>(0x1201c00d);
    ASSERT_NE(row, nullptr);
    struct Case {
        int32_t type, id;
        const char* name;
        uint32_t icon;
    } cases[] = {
        {0, 1, "草帽(帽子)", 1},
        {0, 2, "Odd", 1},         // a kind without a name
        {1, 101, "Easy only", 2},
        {1, 999, "", 2},          // a song the list lacks, also after another gift
        {0, 77, "", 1},           // an item the catalogue lacks
    };
    for (const Case& c : cases) {
        GiftRecord g;
        g.type = c.type;
        g.value2 = c.id;
        std::strcpy(g.text, "From a friend");
        row->SetGift(&g, 4);
        EXPECT_EQ(Text(row, 2), c.name) << c.id;
        EXPECT_EQ(FrameOf(row, 1), c.icon);
        EXPECT_EQ(Text(row, 3), "From a friend");
        // The index is one below the number given to SetGift: 4 gives 3.
        EXPECT_EQ(row->GetIndex(), 3);
    }
    EXPECT_EQ(row->GetChild(2)->Rect().right, 20 + 214 + 10);
    EXPECT_EQ(row->GetChild(3)->Rect().left, 20 + 220 + 5);
}

TEST_F(PanelTest, ItemSetCardTakesAtMostFiveItems)
{
    ItemSetPanel* card = Panel<ItemSetPanel>(0x1201d00e);
    ASSERT_NE(card, nullptr);
    ItemSetRecord set;
    set.id = 12;
    set.name = "Summer";
    // Only five ids are read, however large the count claims to be.
    set.itemCount = 9; // more than a set holds
    const int32_t ids[5] = {1, 4, 77, 5, 6};
    std::memcpy(set.itemIds, ids, sizeof ids);
    card->SetItemSet(&set, 1);
    EXPECT_TRUE(card->HasSet());
    EXPECT_EQ(card->GetSetId(), 12);
    EXPECT_EQ(Text(card, 2), "Summer");
    EXPECT_EQ(Text(card, 3), "草帽");
    EXPECT_EQ(Text(card, 4), "Guitar");
    // Id 77 is not in the catalogue, so its label stays empty.
    EXPECT_EQ(Text(card, 5), "");
    EXPECT_EQ(Text(card, 6), "Shoes");
    EXPECT_EQ(Text(card, 7), "Coat");
    auto* view = dynamic_cast<AvatarView*>(card->GetChild(1));
    ASSERT_NE(view, nullptr);
    // The guitar (kind 16) goes to the instrument and to worn slot 16, the hat (kind 6) to slot 6:
    // slots follow the item kind.
    EXPECT_EQ(view->instrumentId, 4);
    EXPECT_EQ(view->wornItems[16].id, 4);
    EXPECT_EQ(view->wornItems[6].id, 1);
    EXPECT_EQ(view->clipRect.right, 213);
    EXPECT_EQ(view->originX, 590 + 10 - 90);
    EXPECT_EQ(view->originY, 20 + 20 - 60);
    EXPECT_EQ(FrameOf(card, 0), 1u);
    RECT hint = card->GetHintRect();
    EXPECT_EQ(hint.left, 590 + 140);

    // The buttons: a press on the second is remembered until the release.
    card->GetMouseQueue()->Push(Ev(1, 10));
    // (740, 130) lies on the second button; the press is remembered until the release.
    card->ProcessMouseEvents(590 + 150, 20 + 110);
    EXPECT_EQ(card->GetPressedButton(), 2);
    input->SetCursorPos(590 + 150, 20 + 110);
    card->Render(Back());
    EXPECT_EQ(FrameOf(card, 10), 2u);
    EXPECT_EQ(FrameOf(card, 9), 0u);
    card->GetMouseQueue()->Push(Ev(2, 10));
    card->ProcessMouseEvents(590 + 150, 20 + 110);
    // The release clears the pressed button and is reported, as the press was.
    EXPECT_EQ(card->GetPressedButton(), 0);
    EXPECT_EQ(screen->pressed, std::vector<uint32_t>{0x1201d00e});
    EXPECT_EQ(screen->released, std::vector<uint32_t>{0x1201d00e});

    card->SetItemSet(nullptr, 0);
    EXPECT_FALSE(card->HasSet());
    EXPECT_EQ(card->GetSetId(), 0);
    EXPECT_EQ(Text(card, 3), "");
    EXPECT_EQ(FrameOf(card, 0), 0u);
    // Clearing the set also takes the worn items off the view.
    EXPECT_EQ(view->wornItems[6].id, 0);
}

TEST_F(PanelTest, SongAndAlbumRows)
{
    MusicRowPanel* row = Panel<MusicRowPanel>(0x1201700a);
    ASSERT_NE(row, nullptr);
    MusicEntry long_ = Song(5, "A title of thirty-two bytes long", 8, 3, 6, 9);
    long_.header.seconds[1] = 125;
    row->SetMusic(&long_, 1);
    // The 32-byte title keeps 27 bytes followed by "..".
    EXPECT_EQ(Text(row, 0), "A title of thirty-two bytes..");
    EXPECT_EQ(Text(row, 1), "6");
    // 125 seconds are 2 minutes and 5, shown as [2:05]; the level is taken from difficulty 1.
    EXPECT_EQ(Text(row, 2), "[2:05]");
    MusicEntry chinese = Song(6, "一二三四五六七八九十一二三四五", 8, 1, 1, 1); // 30 bytes
    row->SetMusic(&chinese, 0);
    // The 30 bytes are fifteen two-byte characters; a 27-byte cut would split one, so 26 bytes,
    // thirteen characters, are kept.
    EXPECT_EQ(Text(row, 0), "一二三四五六七八九十一二三..");
    row->SetMusic(&chinese, 7);
    // Difficulty 7 has no level, so the label is empty.
    EXPECT_EQ(Text(row, 1), "");
    row->SetMusic(nullptr, 0);
    EXPECT_EQ(Text(row, 0), "");

    AlbumRecord a{};
    std::strcpy(a.name, "Ten hits");
    a.price = 300;
    a.number = 4;
    a.songCount = 10;
    a.marked = 1;
    row->SetAlbumColour(0xd2b559);
    row->SetAlbum(&a);
    EXPECT_EQ(Text(row, 0), "Ten hits [300G]");
    // The number is padded to two characters.
    EXPECT_EQ(Text(row, 2), " 4");
    EXPECT_EQ(Text(row, 3), "10 歌曲");
    EXPECT_EQ(dynamic_cast<TextLabel*>(row->GetChild(0))->GetColour(), 0xd2b559u);
    a.price = 0;
    row->SetAlbum(&a);
    // A price of 0 adds no price to the name.
    EXPECT_EQ(Text(row, 0), "Ten hits");
    row->ShowAlbumText("none");
    EXPECT_EQ(Text(row, 3), "none");
}

// Rows whose groups are too short, or hold pictures or nothing where the
// row wants labels and views: every setter and drawing passes them by.
TEST_F(PanelTest, RowsOverShortGroups)
{
    // Screen 3 of panels.txt holds the same panel classes over groups that lack children or hold
    // the wrong kinds; the test only has to run through without failing.
    screen = EnterScreen(3);
    ASSERT_NE(screen, nullptr);
    RoomInfo room;
    room.state = 1;
    room.songWord = 100;
    room.lowestLevel = 1;
    Panel<RoomRowPanel>(0x13012002)->SetRoom(&room);
    room.roomKind = 2;
    room.albumId = 3;
    Panel<RoomRowPanel>(0x13012002)->SetRoom(&room);
    auto* slot = Panel<PlayerSlotPanel>(0x13015003);
    slot->SetNameLevel("name", 3);
    slot->SetAvatar(&g_LocalPlayer);
    slot->SetMaster(1);
    slot->Clear();
    auto* music = Panel<MusicRowPanel>(0x13017004);
    music->SetMusic(&g_MusicList[0], 0);
    AlbumRecord a{};
    music->SetAlbum(&a);
    ChannelEntry e;
    e.open = 1;
    Panel<ChannelEntryPanel>(0x1301a005)->SetChannel(&e);
    Panel<ChannelButtonPanel>(0x13011001)->SetChannel(1, 2, 3);
    CartEntry c;
    Panel<CartRowPanel>(0x1301b006)->SetEntry(&c, 1);
    GiftRecord g;
    Panel<GiftRowPanel>(0x1301c007)->SetGift(&g, 1);
    ItemSetRecord set;
    set.itemCount = 5;
    auto* card = Panel<ItemSetPanel>(0x1301d008);
    card->SetItemSet(&set, 0);
    // The card finds no hint rectangle in its short group and returns an empty one.
    EXPECT_EQ(card->GetHintRect().right, 0);
    auto* repeat = Panel<RepeatPicturePanel>(0x13018009);
    repeat->showFlag = 1;
    repeat->count = 3;
    Panel<StateRowPanel>(0x1301900a)->showFlag = 1;
    for (uint32_t code : {0x13011001u, 0x1301b006u, 0x1301d008u, 0x13018009u, 0x1301900au}) {
        Control* p = screen->GetControl(code);
        p->GetMouseQueue()->Push(Ev(1, 10));
        // Event 4 with a third value goes between the press and the release.
        p->GetMouseQueue()->Push(Ev(4, 10, 500));
        p->GetMouseQueue()->Push(Ev(2, 10));
        p->ProcessMouseEvents(5, 5);
    }
    // Two frames draw every panel over its short group.
    Frame();
    Frame();
}

// The gallery: a row of every class filled, hovered and held here and there.
TEST_F(PanelTest, Gallery)
{
    Panel<ChannelButtonPanel>(0x12011002)->SetChannel(7, 245, 380);
    Panel<ChannelButtonPanel>(0x12011003)->SetChannel(112, 3, 100);
    ChannelEntry lit, full, closed;
    lit.channelNumber = 6;
    lit.open = 1;
    lit.userCount = 45;
    full = lit;
    full.channelNumber = 7;
    full.userCount = 100;
    closed.channelNumber = 8;
    // Server index 2 is in force while the entries are set, since the selection frame follows the
    // group read at SetChannel; it is reset to 0 afterwards.
    g_ServerIndex = 2;
    Panel<ChannelEntryPanel>(0x1201a004)->SetChannel(&lit);
    Panel<ChannelEntryPanel>(0x1201a004)->SetSelected(1);
    Panel<ChannelEntryPanel>(0x1201a005)->SetChannel(&full);
    Panel<ChannelEntryPanel>(0x1201a006)->SetChannel(&closed);
    g_ServerIndex = 0;

    // The row keeps the room pointer (as GetRoom shows in the decisions test), so the rooms must
    // stay alive while the rows draw.
    static RoomInfo song, random;
    song.state = 2;
    song.roomKind = 1;
    song.songWord = 103;
    song.roomNumber = 42;
    song.players = 3;
    song.maxPlayers = 8;
    song.lowestLevel = 5;
    song.highestLevel = 30;
    song.passwordFlag = 1;
    song.itemWords = {3};
    std::strcpy(song.title, "Come and play");
    random = song;
    random.state = 1;
    // The random room sets bits 0x1 and 0x2, so its label lists bands 1-5 and 5-9.
    random.songWord = 0x30000000u | 100;
    random.roomNumber = 7;
    random.lowestLevel = random.highestLevel = 0;
    random.passwordFlag = 0;
    std::strcpy(random.title, "随机房间");
    Panel<RoomRowPanel>(0x12012007)->SetRoom(&song);
    Panel<RoomRowPanel>(0x12012008)->SetRoom(&random);

    // The same 8-px-per-byte measurer as the name test, so the long name is cut the same way.
    SetTextMeasurer([](const char* text, int32_t length) {
        return 8 * static_cast<int32_t>(length > 0 ? strnlen(text, size_t(length)) : std::strlen(text));
    });
    auto* slot = Panel<PlayerSlotPanel>(0x12015009);
    slot->SetNameLevel("a rather long player name", 42);
    slot->SetTeamColour(2);
    slot->SetStateFrame(1);
    slot->SetMaster(1);
    slot->SetSongMark(1);

    MusicEntry m = Song(5, "A title of thirty-two bytes long", 8, 3, 6, 9);
    m.header.seconds[1] = 125;
    Panel<MusicRowPanel>(0x1201700a)->SetMusic(&m, 1);
    Panel<MusicRowPanel>(0x1201700b)->SetTextColour(0x08cbff);
    Panel<MusicRowPanel>(0x1201700b)->ShowText("没有此类型歌曲.");

    CartEntry c;
    c.type = PurchaseCart::kSet;
    c.id = 6;
    c.cashPrice = 300;
    std::strcpy(c.name, "Summer set");
    Panel<CartRowPanel>(0x1201b00c)->SetEntry(&c, 1);
    GiftRecord g;
    g.type = 0;
    g.value2 = 1;
    std::strcpy(g.text, "friend");
    Panel<GiftRowPanel>(0x1201c00d)->SetGift(&g, 2);

    ItemSetRecord set;
    set.id = 3;
    set.name = "Summer";
    set.itemCount = 3;
    const int32_t ids[3] = {1, 5, 6};
    std::memcpy(set.itemIds, ids, sizeof ids);
    Panel<ItemSetPanel>(0x1201d00e)->SetItemSet(&set, 0);

    // The cursor on the cart row's action strip and the card's first button.
    input->SetCursorPos(20 + 340, 355);
    // Rows pick their frames as they draw: the second frame shows them.
    Frame();
    // The drawn screen is compared with the stored picture named panel_gallery.
    Expect("panel_gallery");
}

} // namespace
