// The inventory (screen 5) on the demo folder's layout, a headless window and
// a fake clock, with the test game server recording what the screen sends.
// Expected pictures: bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R InventoryScreen
#include "support/ScreenTest.h"
#include "../../tools/catalogtool/CatalogWriter.h"
#include "InfoPopups.h"
#include "InventoryScreen.h"

#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Controls/RowPanels.h"
#include "Controls/SimpleControls.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Interface/Popups/PopupInfo.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Screens/StateInventory.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/Inventory.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "platform/system/Paths.h"
#include "platform/system/Profile.h"
#include "platform/window/Window.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace uitest;

namespace {

using testsupport::SourceText;

// Item pictures read from the interface pack, where the test puts them.
class PackPictures : public ItemPictureSource {
public:
    // Opens the interface pack only around the lookup and closes it again before returning. The
    // result is whatever FindOrLoadSurface left in s, which stays nullptr if it stored nothing.
    DXSurface* Create(const std::string& name) override
    {
        DXSurface* s = nullptr;
        g_StateManager->OpenPack(PACK_INTERFACE);
        g_SurfaceRegistry->FindOrLoadSurface(&s, name.c_str(), PACK_INTERFACE, 1);
        g_StateManager->ClosePack(PACK_INTERFACE);
        return s;
    }
    // The three release hooks are left empty, so the source itself frees no surface.
    void ReleaseSurfaces(DXSurface*) override {}
    void Unload(DXSurface*) override {}
    void Destroy(DXSurface*) override {}
};

// The test's catalogue, ids 0-35; 30-34 are the default body.
enum : int32_t {
    kHatA = 10,     // kind 6, part 3, 400 G
    kHatB = 11,     // kind 6, part 3, 30 M
    kKeyboard = 12, // instrument
    kGuitar = 13,   // instrument
    kFace = 14,     // kind 5: part 11
    kPotion = 15,   // used up: list 2, 5 a gift
    kOddPart = 16,  // part byte 16: no slot
    kFree = 17,     // no price at all
    kShirt = 20,    // kind 19, part 1
    // The last id in the catalogue. SetUp builds records for ids 0 to kBasicFace, which is 36
    // entries, so any id from 36 upward has no record.
    kBasicFace = 35,
};

// Builds a bare catalogue record. Only a non-empty name sets the part-1 picture flag. The part-1
// file name is built for every id; for example, id 12 gives "Item12_Bag.kvi".
ItemRecord Item(int32_t id, uint8_t kind, uint8_t part, const char* name)
{
    ItemRecord r;
    r.id = id;
    r.kind = kind;
    r.wearPart = part;
    r.name = name;
    // The named ones have a bag picture (part 1).
    r.hasPart[1] = name[0] != 0;
    r.partNames[1] = "Item" + std::to_string(id) + "_Bag.kvi";
    return r;
}

// Builds one pack entry line per named item from the table below. For example, kHatA gives: entry
// Item10_Bag.kvs 60 44 #C08020 "HAT A". These lines are appended to the pack text in SetUp.
std::string Pictures()
{
    std::string out;
    const struct {
        int32_t id;
        const char* rgb;
        const char* label;
    } items[] = {{kHatA, "#C08020", "HAT A"}, {kHatB, "#A06020", "HAT B"}, {kKeyboard, "#2080C0", "KEYS"},
                 {kGuitar, "#20A060", "GUITAR"}, {kFace, "#C0A080", "FACE"}, {kPotion, "#A020A0", "POTION"},
                 {kOddPart, "#606060", "ODD"}, {kFree, "#808020", "FREE"}, {kShirt, "#C04040", "SHIRT"},
                 {kBasicFace, "#B09070", "BASIC"}};
    for (const auto& i : items)
        out += "entry Item" + std::to_string(i.id) + "_Bag.kvs 60 44 " + i.rgb + " \"" + i.label + "\"\n";
    return out;
}

// The header is zeroed first, and strncpy copies at most size - 1 bytes, so the title stays
// terminated even when it is cut. flagWord starts at 8, and the song-gift case later expects 8 | 7
// after taking song 101.
MusicEntry Song(int32_t id, const char* title, int32_t owned)
{
    MusicEntry e;
    std::memset(&e.header, 0, sizeof e.header);
    e.header.songId = id;
    std::strncpy(e.header.title, title, sizeof e.header.title - 1);
    e.ownedFlag = owned;
    e.flagWord = 8;
    return e;
}

// value2 carries the item or song id that the gift checks and replies compare against. value1 only
// shows up in the request body: for Gift(0, 8, kFree), the body expected is a type byte 0, i32 8,
// i32 kFree, then one more byte.
GiftRecord Gift(int32_t type, int32_t value1, int32_t id)
{
    GiftRecord g;
    g.type = type;
    g.value1 = value1;
    g.value2 = id;
    std::snprintf(g.text, sizeof g.text, "%s", "Friend");
    return g;
}

// Fixture for the screen tests. SetUp loads the pack, popups, item catalogue and songs, and
// TearDown puts every global the tests change back to empty, because the inventory, player,
// session data and gift-box mode are shared across tests.
class InventoryScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The pack is the demo interface text, then the inventory and info-popup layouts, then the
        // item picture entries, together with the generated picture bytes.
        std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
        demolayout::AddInventoryScreenPictures(&pictures);
        UsePack(SourceText("tools/demokit/interface.txt") + demolayout::InventoryScreenLayout() +
                    demolayout::InfoPopupLayouts() + Pictures(),
                pictures);
        // Any pack opens as the avatar pack: the item pictures are in the
        // interface pack.
        states->SetPackPath(PACK_AVATAR, (folders.game() + "/Interface1.vpi").c_str());
        RegisterDialogPopups();
        RegisterInfoPopups();
        // Every screen id gets a plain screen, so requests to the lobby (3) or shop (4) have
        // something to enter. The inventory screen is registered after this loop.
        for (int32_t s = 1; s <= StateManager::kScreenCount; ++s)
            StateManager::RegisterState(s, [] { return new PlainScreen; });
        RegisterInventoryScreen();
        // giftBoxMode is static and survives leaving the screen (the paging test checks this), so
        // each test starts from the bag view.
        StateInventory::giftBoxMode = 0;
        // Each byte is 6 px wide, and a length of 0 means the whole C string. For example, "Short"
        // measures 30 px. The nickname cut in the information panel test depends on this width.
        SetTextMeasurer([](const char* text, int32_t length) { return (length ? length : int32_t(std::strlen(text))) * 6; });

        // Every id below the catalogue's size has an entry; the ones the test
        // does not use go on no part.
        std::vector<ItemRecord> items;
        // Fills ids 0 to 35 with blank records: kind 0, part 255, no name and no picture. The loop
        // below then overwrites the ids the tests use, by indexing with the id, which must stay
        // below 36.
        for (int32_t id = 0; id <= kBasicFace; ++id) items.push_back(Item(id, 0, 255, ""));
        ItemRecord hatA = Item(kHatA, 6, 3, "HatA");
        hatA.coinPrice = 400;
        ItemRecord hatB = Item(kHatB, 6, 3, "HatB");
        hatB.cashPrice = 30;
        // The potion is the used-up item: useKind 2 and useList 2 put it in consumables list 2,
        // and unitAmount 5 is the count a new gift of it gets.
        ItemRecord potion = Item(kPotion, 24, 20, "Potion");
        potion.useKind = 2;
        potion.useList = 2;
        potion.unitAmount = 5;
        potion.coinPrice = 100;
        for (const ItemRecord& r : {hatA, hatB, Item(kKeyboard, 15, 0, "Keys"), Item(kGuitar, 16, 0, "Guitar"),
                                   Item(kFace, 5, 9, "Face"), potion, Item(kOddPart, 7, 16, "Odd"),
                                   Item(kFree, 8, 4, "Free"), Item(kShirt, 19, 1, "Shirt"),
                                   Item(kBasicFace, 5, 9, "Basic")})
            items[static_cast<size_t>(r.id)] = r;
        g_ItemMgr.SetPictureSource(&itemPictures);
        // The records are serialised into the catalogue's binary form and loaded back. If loading
        // fails, the ASSERT ends the test inside SetUp.
        auto table = catalog::BuildItemTable(static_cast<uint32_t>(items.size()), items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
        // Song 100 is already owned and song 101 is not. The gift tests rely on index 1 being the
        // unowned song.
        g_MusicList = {Song(100, "Owned", 1), Song(101, "New", 0)};

        std::snprintf(g_LocalPlayer.nickname, sizeof g_LocalPlayer.nickname, "%s", "Tester");
        g_LocalPlayer.level = 15;
    }
    void TearDown() override
    {
        // An open popup is closed and a frame is run first, so the popup is gone before the
        // screens are torn down.
        if (states) {
            states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
            Frame();
        }
        CloseScreens();
        // Every bag slot and the selection are cleared, because the tests fill g_Inventory
        // directly.
        for (int32_t i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_Inventory.selectedSlot = -1;
        SetTextMeasurer(nullptr);
        g_ItemMgr.Clear();
        g_ItemMgr.SetPictureSource(nullptr);
        g_MusicList.clear();
        g_LocalPlayer.ResetAll();
        // The instrument is set back to 0 as a step of its own, after ResetAll.
        g_LocalPlayer.SetInstrument(0, 0);
        StateInventory::giftBoxMode = 0;
        ScreenTest::TearDown();
    }

    // Connected to a server that answers each request with a reply that
    // changes nothing, so that no booking stays.
    void Connect()
    {
        // Three request opcodes each get a fixed one-integer reply. Tests that call Connect wait
        // on these replies with Settle before sending the next request.
        StartServer("on 5002 reply 5003 i32:-1\non 5004 reply 5005 i32:-1\non 5023 reply 5024 i32:7\n");
        ConnectClient();
    }
    // Requests the inventory screen and runs one Update so it becomes current. It returns nullptr,
    // with a failed expectation, if some other state is current.
    StateInventory* Enter()
    {
        states->RequestState(SCREEN_INVENTORY);
        states->Update();
        auto* s = dynamic_cast<StateInventory*>(states->GetCurrentState());
        EXPECT_NE(s, nullptr);
        // Entering reports nothing.
        EXPECT_NE(states->GetRequestedPopupId() & 0xffff0000u, 1u << 16) << states->GetRequestedPopupText();
        return s;
    }
    // Frames until no reply is awaited.
    void Settle()
    {
        // Steps and sleeps 2 ms at a time. The counter rises by 2, so this makes at most 2500
        // passes, about 5 s, before the final expectation reports a reply still pending.
        for (int waited = 0; waited < 5000 && g_GameClient->IsPending(0); waited += 2) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(g_GameClient->IsPending(0));
    }
    // The bodies of the requests of that opcode that arrived, after waiting
    // for n of them (and a little for any further one).
    std::vector<std::vector<uint8_t>> Sent(uint16_t opcode, size_t n)
    {
        // Waits up to 3000 for n requests, then sleeps briefly. The sleep is 150 ms when n is 0,
        // so a request that should not be sent has time to arrive and be counted.
        server->WaitForRequests(opcode, n, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(n ? 20 : 150));
        std::vector<std::vector<uint8_t>> out;
        // Collects every request of this opcode the server has seen since it started, not only new
        // ones. Callers therefore pass a running total, such as sent in the double-click test.
        for (const testserver::Request& r : server->Requests()) {
            if (r.packet.GetOpcode() != opcode) continue;
            const uint8_t* b = r.packet.Body();
            // The first four body bytes are dropped, so each vector holds only the fields that the
            // tests build with I32s or byte lists.
            out.emplace_back(b + 4, b + r.packet.GetLength());
        }
        return out;
    }
    // Packs each value as four little-endian bytes. For example, {11, 1} becomes 0B 00 00 00 01 00
    // 00 00.
    static std::vector<uint8_t> I32s(std::initializer_list<int32_t> values)
    {
        std::vector<uint8_t> out;
        for (int32_t v : values)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return out;
    }
    // A reply message as its handler posts it, delivered at the next frame.
    void Reply(int32_t code, intptr_t value, int32_t param = 0)
    {
        // code is the reply opcode, and value and param are its two results. For a wear reply
        // these are the part and the bag slot. Frame then lets the screen handle the message.
        states->PostManagerMessage(17, code, value, param);
        Frame();
    }
    // The message box asked for, "" when none.
    std::string Box()
    {
        // Only a popup id of exactly kind 1 with sub-id 0 counts as a message box, so a
        // confirmation popup such as (2 << 16) | 4 reads as "".
        return states->GetRequestedPopupId() == (1u << 16) ? states->GetRequestedPopupText() : "";
    }
    std::string Label(StateInventory* s, uint32_t code)
    {
        auto* l = dynamic_cast<TextLabel*>(s->GetControl(code));
        return l && l->GetText() ? l->GetText() : "<none>";
    }
    // The item ids the ten shown slots draw (0 for none).
    std::vector<int32_t> ShownBag(StateInventory* s)
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < 10; ++i) {
            auto* icon = dynamic_cast<IconControl*>(s->GetControl(StateInventory::kBagSlot + i));
            int32_t id = 0;
            for (int32_t slot = 0; icon && icon->GetImage() && slot < Inventory::kSlots; ++slot)
                if (g_Inventory.GetPicture(slot) == icon->GetImage()) id = g_Inventory.slots[slot].itemId;
            out.push_back(id);
        }
        return out;
    }
    static uint32_t FrameOf(StateInventory* s, uint32_t code)
    {
        Control* c = s->GetControl(code);
        // 0xffffffff stands for a missing control or animation, so it never matches a real frame
        // index.
        return c && c->GetAnimation() ? c->GetAnimation()->GetFrame() : 0xffffffffu;
    }
    GiftRowPanel* Row(StateInventory* s, int32_t k)
    {
        // Gift rows use consecutive control codes from kGiftRow, so k counts rows on the current
        // page, not gifts in the box.
        return dynamic_cast<GiftRowPanel*>(s->GetControl(StateInventory::kGiftRow + static_cast<uint32_t>(k)));
    }

    // Handed to g_ItemMgr in SetUp and detached in TearDown, before the fixture and this member
    // are destroyed.
    PackPictures itemPictures;
};

} // namespace

// Kind 5 always targets part 11 whatever its part byte. Kinds 15 to 18 target part 0, the
// instrument. Every other kind targets its own part byte, even 16 or 200.
TEST(InventoryTables, TheTargetPartOfAnItemAndTheWornSlots)
{
    const struct {
        uint8_t kind, part;
        int32_t target;
    } cases[] = {{5, 9, 11}, {15, 7, 0}, {16, 0, 0}, {17, 3, 0}, {18, 3, 0}, {14, 3, 3}, {19, 1, 1}, {6, 16, 16}, {4, 200, 200}};
    for (const auto& c : cases) {
        ItemRecord r;
        r.kind = c.kind;
        r.wearPart = c.part;
        EXPECT_EQ(StateInventory::TargetPart(r), c.target) << int(c.kind);
    }
    // Part 11 has no slot; the other fifteen map there and back.
    EXPECT_EQ(StateInventory::WornSlotCode(11), 0u);
    EXPECT_EQ(StateInventory::WornSlotCode(16), 0u);
    EXPECT_EQ(StateInventory::WornSlotCode(0), 0x15600013u);
    EXPECT_EQ(StateInventory::WornSlotCode(10), 0x1560001Du);
    EXPECT_EQ(StateInventory::WornSlotCode(12), 0x1560001Eu);
    EXPECT_EQ(StateInventory::WornSlotCode(15), 0x15600021u);
    // Part 11 is skipped because it has no worn slot, so it cannot make the round trip.
    for (int32_t p = 0; p < 16; ++p)
        if (p != 11) {
        EXPECT_EQ(StateInventory::PartOfWornSlot(StateInventory::WornSlotCode(p)), p);
    }
    EXPECT_EQ(StateInventory::PartOfWornSlot(0x15600022), -1); // the first bag slot
}

// A coin price pays a quarter and a cash price pays double. For example, 400 coins give 100 and 30
// cash give 60. When both are set the coin price is used, so 7 / 4 gives 1. With no price the text
// is empty. A non-zero useKind gives the no-refund text instead.
TEST(InventoryTables, SaleOffers)
{
    const struct {
        uint8_t useKind;
        int32_t coins, cash;
        std::string text;
    } cases[] = {
        {0, 400, 0, "道具 : 出售道具Hat\n\r\n获得\n\n100GEM."},
        {0, 0, 30, "道具 : 出售道具Hat\n\r\n获得\n\n60GEM."},
        {0, 7, 30, "道具 : 出售道具Hat\n\r\n获得\n\n1GEM."}, // the coin price wins; integer division
        {0, 0, 0, ""},
        {1, 400, 0, "道具：Hat\n\r\n丢掉后就不能再补偿."},
        // Twice a cash price past half the range is held at the largest figure.
        {0, 0, 1500000000, "道具 : 出售道具Hat\n\r\n获得\n\n2147483647GEM."},
    };
    for (const auto& c : cases) {
        ItemRecord r;
        r.name = "Hat";
        r.useKind = c.useKind;
        r.coinPrice = c.coins;
        r.cashPrice = c.cash;
        EXPECT_EQ(StateInventory::SaleOffer(r), c.text) << c.coins << " " << c.cash;
    }
}

TEST(InventoryTables, WrapKeepsCharactersWholeAndPassesHaveTheirTexts)
{
    // The limit counts bytes: 8 bytes at 3 per line give 3, 3 and 2.
    EXPECT_EQ(StateInventory::WrapBytes("abcdefgh", 3), (std::vector<std::string>{"abc", "def", "gh"}));
    // A two-byte character that would straddle the limit opens the next line.
    EXPECT_EQ(StateInventory::WrapBytes("ab\xD6\xD0" "c", 3), (std::vector<std::string>{"ab", "\xD6\xD0" "c"}));
    // Four-byte sequences (the Korean texts) stay whole and count two bytes,
    // as wide as in the game's own code page.
    const std::string hangul = "\x82\x35\x8F\x33";
    // With 1 + 2 + 2 = 5 counted bytes, two of the four-byte sequences fit after "a". The third
    // sequence starts a new line.
    EXPECT_EQ(StateInventory::WrapBytes(("a" + hangul + hangul + hangul).c_str(), 5),
              (std::vector<std::string>{"a" + hangul + hangul, hangul}));
    EXPECT_TRUE(StateInventory::WrapBytes("", 31).empty());
    // Each single bit from 2 to 1024 has a pass name, and so does 1056, which is 1024 | 32. But
    // 1025 has none, and 1056 shares its name with 1024.
    for (int32_t kind : {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1056}) {
        ASSERT_NE(StateInventory::PassName(kind), nullptr) << kind;
        // Every description fits the panel's three lines.
        EXPECT_LE(StateInventory::WrapBytes(StateInventory::PassDescription(kind), 31).size(), 3u) << kind;
    }
    for (int32_t kind : {0, 1, 3, 6, 1025}) EXPECT_EQ(StateInventory::PassName(kind), nullptr) << kind;
    EXPECT_STREQ(StateInventory::PassName(1024), StateInventory::PassName(1056));
}

TEST(InventoryTables, TheLevelTableIsASetting)
{
    // Game folders are scoped, so the settings file written below belongs to this test's folder.
    testsupport::ScopedGameFolders folders;
    const std::string file = plat::SettingsDir() + "/settings.ini";
    StateInventory::ReloadLevelTable();
    const std::vector<int32_t> standard = StateInventory::LevelTable();
    // The table has 101 entries indexed by level, 0 to 100. Levels 101 and -1 fall outside it and
    // give -1.
    ASSERT_EQ(standard.size(), 101u);
    EXPECT_EQ(std::vector<int32_t>(standard.begin(), standard.begin() + 4), (std::vector<int32_t>{0, 884, 1819, 2839}));
    EXPECT_TRUE(std::is_sorted(standard.begin(), standard.end()));
    EXPECT_EQ(StateInventory::LevelExperience(101), -1);
    EXPECT_EQ(StateInventory::LevelExperience(-1), -1);

    // A valid list replaces entries from the front only. Here levels 0 to 2 become 0, 10 and 20,
    // and level 3 still reads the default 2839.
    ASSERT_TRUE(plat::WriteProfileString(file, "Inventory", "LevelTable", "0,10,20"));
    StateInventory::ReloadLevelTable();
    EXPECT_EQ(StateInventory::LevelExperience(2), 20);
    EXPECT_EQ(StateInventory::LevelExperience(3), standard[3]); // the rest keeps the default
    // A setting that does not read whole changes nothing.
    for (const char* bad : {"0,10,x", "0,,20", "-5", "0,10,"}) {
        ASSERT_TRUE(plat::WriteProfileString(file, "Inventory", "LevelTable", bad));
        StateInventory::ReloadLevelTable();
        EXPECT_EQ(StateInventory::LevelTable(), standard) << bad;
    }
    // The setting is cleared and the table reloaded at the end, so the override does not stay in
    // the static table.
    ASSERT_TRUE(plat::WriteProfileString(file, "Inventory", "LevelTable", ""));
    StateInventory::ReloadLevelTable();
}

// Thirty slots cycle through the ten ids, and only slot 25 has a count (42). Ten places are shown,
// so the furthest offset is 30 - 10 = 20.
TEST_F(InventoryScreenTest, AFullBagScrollsTwoSlotsAStepAndStopsAtTwenty)
{
    const int32_t ids[] = {kHatA, kHatB, kKeyboard, kGuitar, kFace, kPotion, kOddPart, kFree, kShirt, kBasicFace};
    for (int32_t i = 0; i < 30; ++i) g_Inventory.SetSlot(i, ids[i % 10], i == 25 ? 42 : 0);
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ShownBag(s), (std::vector<int32_t>(std::begin(ids), std::end(ids))));
    // The count labels sit 12 px left of their layout place.
    EXPECT_EQ(s->GetControl(StateInventory::kCountLabel)->Rect().left, 30 + 56 - 12);

    // Each scroll step moves two slots: 3 steps give offset 6, and 7 more would give 20. A further
    // step stays at 20.
    s->OnScrollForward(StateInventory::kScrollBar, 18, 3);
    EXPECT_EQ(s->bagOffset, 6);
    s->OnScrollForward(StateInventory::kScrollBar, 18, 7);
    EXPECT_EQ(s->bagOffset, 20);
    s->OnScrollForward(StateInventory::kScrollBar, 18, 1);
    EXPECT_EQ(s->bagOffset, 20);
    EXPECT_EQ(ShownBag(s)[0], ids[0]); // slot 20
    // At offset 20, place 5 shows slot 25, so its count label shows 42, padded to five characters.
    // Place 4 shows slot 24, whose count of 0 shows as empty.
    EXPECT_EQ(Label(s, StateInventory::kCountLabel + 5), "   42");
    EXPECT_EQ(Label(s, StateInventory::kCountLabel + 4), "");
    // Fifteen steps back would pass 0, so the offset is held at 0. Place 5 then shows slot 5,
    // which has no count.
    s->OnScrollBack(StateInventory::kScrollBar, 19, -15);
    EXPECT_EQ(s->bagOffset, 0);
    EXPECT_EQ(Label(s, StateInventory::kCountLabel + 5), "");
}

// Slot 0 holds a hat with count 0, and slot 13 holds the potion with count 7. Only the potion
// opens the item information popup when clicked.
TEST_F(InventoryScreenTest, ASlotClickSelectsAndOpensTheItemInformation)
{
    g_Inventory.SetSlot(0, kHatA, 0);
    g_Inventory.SetSlot(13, kPotion, 7);
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    Control* frame = s->GetControl(StateInventory::kSelectionFrame);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->GetAnimation()->IsVisible());

    // An empty slot does nothing; a worn-kind item with count 0 is selected
    // without the popup.
    s->OnControlRelease(StateInventory::kBagSlot + 1);
    EXPECT_EQ(g_Inventory.selectedSlot, -1);
    s->OnControlRelease(StateInventory::kBagSlot + 0);
    EXPECT_EQ(g_Inventory.selectedSlot, 0);
    EXPECT_TRUE(frame->GetAnimation()->IsVisible());
    // The selection frame sits 6 px up and left of the first place, which is at (30, 100).
    EXPECT_EQ(frame->GetAnimation()->GetX(), 30 - 6);
    EXPECT_EQ(frame->GetAnimation()->GetY(), 100 - 6);
    Frame();
    EXPECT_EQ(states->GetPopup(), nullptr);

    // Slot 13 shows at the fourth place once the bag has moved on by ten.
    s->OnScrollForward(StateInventory::kScrollBar, 18, 5);
    EXPECT_FALSE(frame->GetAnimation()->IsVisible()); // slot 0 is out of view
    s->OnControlRelease(StateInventory::kBagSlot + 3);
    EXPECT_EQ(g_Inventory.selectedSlot, 13);
    Frame();
    auto* info = dynamic_cast<PopupItemInfo*>(states->GetPopup());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetItemId(), static_cast<uint32_t>(kPotion));
    EXPECT_EQ(info->GetCount(), 7u);

    // Leaving clears the selection.
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Frame();
    states->RequestState(SCREEN_LOBBY);
    states->Update();
    EXPECT_EQ(g_Inventory.selectedSlot, -1);
}

// Each case double-clicks once and checks the running count of wear requests, plus the body of the
// newest one. Settle then consumes the server's do-nothing reply before the next click.
TEST_F(InventoryScreenTest, DoubleClicksAskToPutOnAndTakeOff)
{
    Connect();
    g_LocalPlayer.SetInstrument(kKeyboard, 0);
    g_LocalPlayer.SetWornItem(6, kHatA, 0);
    g_Inventory.SetSlot(0, kGuitar, 0);
    g_Inventory.SetSlot(1, kFace, 0);
    g_Inventory.SetSlot(2, kShirt, 0);
    g_Inventory.SetSlot(3, kOddPart, 0);
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    // The worn hat (wornItems index 6) lands on part 3, and the keyboard on part 0.
    EXPECT_EQ(s->wornByPart[3], kHatA);
    EXPECT_EQ(s->wornByPart[0], kKeyboard);

    // Bag slots: the instrument to part 0, the face to 11, the shirt to its
    // part byte; part 16 is no part.
    const struct {
        uint32_t control;
        std::vector<uint8_t> body;
    } cases[] = {
        {StateInventory::kBagSlot + 0, I32s({0, 0})},
        {StateInventory::kBagSlot + 1, I32s({11, 1})},
        {StateInventory::kBagSlot + 2, I32s({1, 2})},
        {StateInventory::kBagSlot + 3, {}},
        {StateInventory::kBagSlot + 5, {}}, // empty
        // Worn slots: the hat and the instrument into the first free slot.
        {StateInventory::WornSlotCode(3), I32s({3, 4})},
        {StateInventory::WornSlotCode(0), I32s({0, 4})},
        {StateInventory::WornSlotCode(5), {}}, // nothing worn there
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        s->OnControlDoubleClick(c.control);
        if (!c.body.empty()) ++sent;
        const auto bodies = Sent(OP_WEAR_ITEM, sent);
        ASSERT_EQ(bodies.size(), sent) << std::hex << c.control;
        if (!c.body.empty()) {
            EXPECT_EQ(bodies.back(), c.body) << std::hex << c.control;
        }
        Settle();
    }

    // In information mode double clicks do nothing.
    s->OnControlRelease(StateInventory::kInfoToggle);
    s->OnControlDoubleClick(StateInventory::kBagSlot + 0);
    // Called with n 0, Sent waits 150 ms, so a late request would still show up in the count.
    EXPECT_EQ(Sent(OP_WEAR_ITEM, 0).size(), sent);
}

TEST_F(InventoryScreenTest, TakingOffWithAFullBagAsksForASpaceAndSendsNothing)
{
    Connect();
    g_LocalPlayer.SetWornItem(6, kHatA, 0);
    // All thirty slots are filled, so there is no slot to take the hat off into.
    for (int32_t i = 0; i < 30; ++i) g_Inventory.SetSlot(i, kFree, 0);
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    s->OnControlDoubleClick(StateInventory::WornSlotCode(3));
    EXPECT_EQ(Box(), "至少需要一个空格子.");
    EXPECT_TRUE(Sent(OP_WEAR_ITEM, 0).empty());
}

// No server is used here. Reply posts the wear result directly, with part as the value and the bag
// slot as the param, and each case builds on the state left by the one before.
TEST_F(InventoryScreenTest, WearRepliesSwapBagAndAvatar)
{
    g_LocalPlayer.SetInstrument(kKeyboard, 0);
    g_LocalPlayer.SetWornItem(6, kHatA, 0);
    g_Inventory.SetSlot(0, kGuitar, 0);
    g_Inventory.SetSlot(1, kHatB, 0);
    g_Inventory.SetSlot(2, kShirt, 0);
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    auto* avatar = dynamic_cast<AvatarView*>(s->GetControl(StateInventory::kAvatar));
    ASSERT_NE(avatar, nullptr);

    const struct {
        const char* what;
        int32_t part, slot;
        int32_t bagAfter; // the slot's item after the reply
        int32_t instrument, hat, shirt;
    } cases[] = {
        {"the guitar swaps with the keyboard", 0, 0, kKeyboard, kGuitar, kHatA, 0},
        {"hat B swaps with hat A", 3, 1, kHatA, kGuitar, kHatB, 0},
        {"the shirt goes on a bare part", 1, 2, 0, kGuitar, kHatB, kShirt},
        {"the hat comes off into slot 5", 3, 5, kHatB, kGuitar, 0, kShirt},
        {"the instrument comes off into slot 6", 0, 6, kGuitar, 0, 0, kShirt},
        // Values of the server outside the parts or the bag change nothing.
        {"part 16", 16, 2, 0, 0, 0, kShirt},
        {"slot 30", 1, 30, 0, 0, 0, kShirt},
        {"slot -1", 1, -1, 0, 0, 0, kShirt},
    };
    for (const auto& c : cases) {
        Reply(OP_WEAR_ITEM_REPLY, c.part, c.slot);
        if (c.slot >= 0 && c.slot < 30) {
            EXPECT_EQ(g_Inventory.slots[c.slot].itemId, c.bagAfter) << c.what;
        }
        EXPECT_EQ(g_LocalPlayer.instrumentId, c.instrument) << c.what;
        EXPECT_EQ(g_LocalPlayer.wornItems[6].id, c.hat) << c.what;
        EXPECT_EQ(g_LocalPlayer.wornItems[19].id, c.shirt) << c.what;
        EXPECT_EQ(s->wornByPart[3], c.hat) << c.what;
        EXPECT_EQ(s->wornByPart[1], c.shirt) << c.what;
        // The avatar shows what is worn now.
        avatar = dynamic_cast<AvatarView*>(s->GetControl(StateInventory::kAvatar));
        ASSERT_NE(avatar, nullptr);
        EXPECT_EQ(avatar->instrumentId, c.instrument) << c.what;
    }
}

TEST_F(InventoryScreenTest, WornIdsWithoutARecordAreLeftOut)
{
    // Id 36 is just past the 36 records, and 5000 is far past them. Neither shows on any part.
    g_LocalPlayer.SetWornItem(7, kBasicFace + 1, 0); // past the catalogue
    g_LocalPlayer.SetWornItem(8, 5000, 0);
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    for (int32_t p = 0; p < 16; ++p) EXPECT_EQ(s->wornByPart[p], 0) << p;
}

TEST_F(InventoryScreenTest, SellingAsksFirstAndTheReplyEmptiesTheSoldSlot)
{
    Connect();
    g_Inventory.SetSlot(0, kHatA, 0);
    g_Inventory.SetSlot(1, kBasicFace, 0);
    g_Inventory.SetSlot(2, kPotion, 3);
    ConsumableEntry potion;
    potion.itemId = kPotion;
    potion.count = 3;
    potion.bagSlot = 2;
    // The bag slot in the consumables entry ties the potion to slot 2, which the sale of that slot
    // later removes.
    g_SessionData.consumables[2].push_back(potion);
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);

    // With no selection, and then with the basic face selected, the screen shows its own string
    // table messages and asks no confirmation.
    s->OnControlRelease(StateInventory::kSellButton);
    EXPECT_EQ(Box(), LookupString(131));
    s->OnControlRelease(StateInventory::kBagSlot + 1);
    s->OnControlRelease(StateInventory::kSellButton);
    EXPECT_EQ(Box(), LookupString(134));

    s->OnControlRelease(StateInventory::kBagSlot + 0);
    s->OnControlRelease(StateInventory::kSellButton);
    // Kind 2 with sub-id 4 is the sale confirmation. OnPopupResult answers it with 0 for no and 1
    // for yes. Only yes sends the slot and the item id.
    EXPECT_EQ(states->GetRequestedPopupId(), (2u << 16) | 4u);
    EXPECT_EQ(states->GetRequestedPopupText(), "道具 : 出售道具HatA\n\r\n获得\n\n100GEM.");
    s->OnPopupResult(2, 4, 0, 0); // no
    EXPECT_TRUE(Sent(OP_SELL_ITEM, 0).empty());
    s->OnPopupResult(2, 4, 1, 0);
    auto bodies = Sent(OP_SELL_ITEM, 1);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], I32s({0, kHatA}));

    // The selection moves on before the reply: the reply still empties the
    // slot that was sold.
    s->OnControlRelease(StateInventory::kBagSlot + 2);
    // The sold slot is remembered from when the request was sent, so selecting slot 2 in the
    // meantime does not move the sale onto the potion.
    Reply(OP_SELL_ITEM_REPLY, 0);
    EXPECT_EQ(g_Inventory.slots[0].itemId, 0);
    EXPECT_EQ(g_Inventory.slots[2].itemId, kPotion);
    EXPECT_EQ(g_Inventory.selectedSlot, -1);
    // A second reply with nothing sold changes nothing.
    Reply(OP_SELL_ITEM_REPLY, 0);
    EXPECT_EQ(g_Inventory.slots[2].itemId, kPotion);

    // A used-up item leaves its list too.
    Settle();
    s->OnControlRelease(StateInventory::kBagSlot + 2);
    s->OnControlRelease(StateInventory::kSellButton);
    // The potion has a non-zero useKind, so the confirmation uses the no-refund text without a
    // price.
    EXPECT_EQ(states->GetRequestedPopupText(), "道具：Potion\n\r\n丢掉后就不能再补偿.");
    s->OnPopupResult(2, 4, 1, 0);
    ASSERT_EQ(Sent(OP_SELL_ITEM, 2).size(), 2u);
    Reply(OP_SELL_ITEM_REPLY, 0);
    EXPECT_EQ(g_Inventory.slots[2].itemId, 0);
    ASSERT_EQ(g_SessionData.consumables[2].size(), 1u); // the empty first entry
    EXPECT_EQ(g_SessionData.consumables[2][0].itemId, 0);

    // The sold slot holds another item by the time the reply comes (the bag
    // was rewritten meanwhile): that item stays.
    g_Inventory.SetSlot(4, kHatB, 0);
    Settle();
    s->OnControlRelease(StateInventory::kBagSlot + 4);
    s->OnControlRelease(StateInventory::kSellButton);
    s->OnPopupResult(2, 4, 1, 0);
    ASSERT_EQ(Sent(OP_SELL_ITEM, 3).size(), 3u);
    // The slot is rewritten between the request and the reply. The reply leaves kShirt in place
    // because it no longer matches the sold item.
    g_Inventory.SetSlot(4, kShirt, 0);
    Reply(OP_SELL_ITEM_REPLY, 0);
    EXPECT_EQ(g_Inventory.slots[4].itemId, kShirt);
    EXPECT_EQ(g_Inventory.selectedSlot, -1);
}

TEST_F(InventoryScreenTest, GiftChecksBeforeTaking)
{
    Connect();
    g_LocalPlayer.SetWornItem(6, kHatA, 0);
    g_Inventory.SetSlot(0, kShirt, 0);
    // Row order: song 100 (owned), the shirt (in the bag), hat A (worn), kFree (takeable), and
    // song 101 (not owned).
    g_SessionData.giftBox = {Gift(1, 5, 100), Gift(0, 6, kShirt), Gift(0, 7, kHatA), Gift(0, 8, kFree), Gift(1, 9, 101)};
    StateInventory::giftBoxMode = 1;
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);

    const struct {
        int32_t row;
        std::string box;
        std::vector<uint8_t> body;
    } cases[] = {
        {0, "您已购买过此歌曲.", {}},
        {1, "我的包中巳经存在此道具.", {}},
        {2, "您已配带过此道具.", {}},
        {3, "", {0, 8, 0, 0, 0, kFree, 0, 0, 0, 1}},
        {4, "", {1, 9, 0, 0, 0, 101, 0, 0, 0, 0}},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        // Any popup is closed before each click, so Box shows only what this click asked for.
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        s->OnControlRelease(StateInventory::kGiftRow + static_cast<uint32_t>(c.row));
        EXPECT_EQ(Box(), c.box) << c.row;
        if (!c.body.empty()) ++sent;
        auto bodies = Sent(OP_TAKE_GIFT, sent);
        ASSERT_EQ(bodies.size(), sent) << c.row;
        if (!c.body.empty()) {
            EXPECT_EQ(bodies.back(), c.body) << c.row;
        }
        Settle();
    }
    // A full bag refuses every item gift.
    for (int32_t i = 1; i < 30; ++i) g_Inventory.SetSlot(i, kFace, 0);
    s->OnControlRelease(StateInventory::kGiftRow + 3);
    EXPECT_EQ(Box(), "没有空记录.");
}

// Each case re-enters a fresh screen with a two-gift box. It sets giftKind and giftId as if the
// second gift's request had gone out, then posts the reply. A result of 1 is a refusal that keeps
// both gifts.
TEST_F(InventoryScreenTest, TakenGiftsByKind)
{
    ConsumableEntry held;
    held.itemId = kPotion;
    held.count = 9997;
    const struct {
        const char* what;
        GiftRecord gift;
        int32_t result;
        bool potionInBag, potionListed;
        std::string box;
        bool stays;
    } cases[] = {
        {"refused", Gift(0, 1, kFree), 1, false, false, "[请咨询客服]", true},
        {"a worn-kind item", Gift(0, 1, kFree), 0, false, false, "", false},
        {"a used-up item, new", Gift(0, 1, kPotion), 0, false, false, "", false},
        {"a used-up item, held", Gift(0, 1, kPotion), 0, true, true, "", false},
        {"a song", Gift(1, 1, 101), 0, false, false, "", false},
        {"a song not in the catalogue", Gift(1, 1, 555), 0, false, false, "[请咨询客服] 收到的礼物（歌曲）转移失败.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        states->RequestState(SCREEN_LOBBY);
        states->Update();
        // Bag and consumables are emptied per case. After ResetConsumables, list 2 holds one empty
        // entry, so an added potion entry is at index 1.
        for (int32_t i = 0; i < 30; ++i) g_Inventory.ClearSlot(i);
        g_SessionData.ResetConsumables();
        if (c.potionInBag) g_Inventory.SetSlot(4, kPotion, 9997);
        if (c.potionListed) g_SessionData.consumables[2].push_back(held);
        g_MusicList[1].ownedFlag = 0;
        g_MusicList[1].flagWord = 8;
        g_SessionData.giftBox = {Gift(0, 9, kShirt), c.gift};
        StateInventory::giftBoxMode = 1;
        StateInventory* s = Enter();
        ASSERT_NE(s, nullptr);
        // What went out: the reply applies to it.
        s->giftKind = c.gift.type;
        s->giftId = c.gift.value2;
        Reply(OP_TAKE_GIFT_REPLY, c.result);
        EXPECT_EQ(Box(), c.box);
        EXPECT_EQ(g_SessionData.giftBox.size(), c.stays ? 2u : 1u);
        EXPECT_EQ(g_SessionData.giftBox[0].value2, kShirt);
        if (c.result != 0) continue;
        if (c.gift.type == 0 && c.gift.value2 == kFree) {
            EXPECT_EQ(g_Inventory.FindItem(kFree), 0);
        }
        if (c.gift.value2 == kPotion) {
            const int32_t slot = g_Inventory.FindItem(kPotion);
            ASSERT_EQ(slot, c.potionInBag ? 4 : 0);
            // The held potion starts at 9997, and 9997 + 5 = 10002 is held at 9999. A new potion
            // takes the first free slot, 0, with the unit amount of 5.
            EXPECT_EQ(g_Inventory.slots[slot].count, c.potionInBag ? 9999 : 5); // capped
            ASSERT_EQ(g_SessionData.consumables[2].size(), 2u);
            EXPECT_EQ(g_SessionData.consumables[2][1].itemId, kPotion);
            EXPECT_EQ(g_SessionData.consumables[2][1].count, c.potionListed ? 9999 : 5);
            if (!c.potionListed) {
                EXPECT_EQ(g_SessionData.consumables[2][1].bagSlot, 0);
                EXPECT_EQ(g_SessionData.consumables[2][1].useKind, 2);
            }
        }
        if (c.gift.value2 == 101) {
            // The song is marked owned and 7 is or-ed into its flag word: 8 | 7 = 15.
            EXPECT_EQ(g_MusicList[1].ownedFlag, 1);
            EXPECT_EQ(g_MusicList[1].flagWord, 8 | 7);
        }
        // The accepted gift is reset to -1 after the reply, which is why the second reply below
        // finds nothing sent and removes no gift.
        EXPECT_EQ(s->acceptedGift, -1);
        // A reply with nothing sent is ignored.
        const size_t left = g_SessionData.giftBox.size();
        Reply(OP_TAKE_GIFT_REPLY, 0);
        EXPECT_EQ(g_SessionData.giftBox.size(), left);
    }
}

TEST_F(InventoryScreenTest, SixGiftsPageAndTheLastOneTakenTurnsBack)
{
    Connect();
    // Six gifts at five rows a page make two pages. The sixth gift is kFree, so taking it can be
    // traced into the bag.
    for (int32_t i = 0; i < 6; ++i) g_SessionData.giftBox.push_back(Gift(0, i, i < 5 ? kShirt : kFree));
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    // The bag first: the gift box's controls are off.
    EXPECT_EQ(s->GetControl(StateInventory::kGiftFrame)->active, 0);
    EXPECT_EQ(Row(s, 0)->active, 0);
    s->OnControlRelease(StateInventory::kGiftTab);
    EXPECT_EQ(StateInventory::giftBoxMode, 1);
    EXPECT_EQ(s->GetControl(StateInventory::kBagSlot)->active, 0);
    EXPECT_EQ(s->GetControl(StateInventory::kScrollBar)->active, 0);
    EXPECT_EQ(Row(s, 4)->GetIndex(), 4);
    EXPECT_EQ(s->giftPageCount, 2);
    // Count 2 and page 1: tens frame 1 (leading zero), units frame digit + 1.
    EXPECT_EQ(FrameOf(s, StateInventory::kCountTens), 1u);
    EXPECT_EQ(FrameOf(s, StateInventory::kCountUnits), 3u);
    EXPECT_EQ(FrameOf(s, StateInventory::kPageUnits), 2u);

    s->OnControlRelease(StateInventory::kGiftNext);
    EXPECT_EQ(s->giftPage, 1);
    EXPECT_TRUE(Row(s, 0)->IsShown());
    // The second page holds only gift index 5, so rows 1 to 4 are hidden.
    EXPECT_EQ(Row(s, 0)->GetIndex(), 5);
    EXPECT_FALSE(Row(s, 1)->IsShown());
    s->OnControlRelease(StateInventory::kGiftNext); // no third page
    EXPECT_EQ(s->giftPage, 1);
    s->OnControlRelease(StateInventory::kGiftPrev);
    EXPECT_EQ(s->giftPage, 0);
    // Stepping back from page 0 wraps to the last page. Stepping forward past the last page does
    // not wrap.
    s->OnControlRelease(StateInventory::kGiftPrev); // wraps
    EXPECT_EQ(s->giftPage, 1);

    // Row 0 of page 1 is gift 5. Its request is answered by posting the reply, which removes it
    // and leaves five gifts on one page.
    s->OnControlRelease(StateInventory::kGiftRow + 0);
    EXPECT_EQ(s->acceptedGift, 5);
    ASSERT_EQ(Sent(OP_TAKE_GIFT, 1).size(), 1u);
    Reply(OP_TAKE_GIFT_REPLY, 0);
    EXPECT_EQ(g_SessionData.giftBox.size(), 5u);
    EXPECT_EQ(s->giftPageCount, 1);
    // The page the screen was on no longer exists, so it turns back to page 0 and row 0 shows gift
    // 0 again.
    EXPECT_EQ(s->giftPage, 0);
    EXPECT_EQ(Row(s, 0)->GetIndex(), 0);
    EXPECT_EQ(FrameOf(s, StateInventory::kPageUnits), 2u);
    // The kFree gift lands in the first free slot, 0, because the bag is empty.
    EXPECT_EQ(g_Inventory.FindItem(kFree), 0);

    // The gift box stays chosen for the next visit.
    states->RequestState(SCREEN_LOBBY);
    states->Update();
    s = Enter();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetControl(StateInventory::kGiftFrame)->active, 1);
}

TEST_F(InventoryScreenTest, TheInformationPanel)
{
    std::snprintf(g_LocalPlayer.nickname, sizeof g_LocalPlayer.nickname, "%s", "AVeryLongNickname1234");
    g_LocalPlayer.level = 2;
    g_SessionData.experience = 1500;
    g_SessionData.rankingPosition = 77;
    g_SessionData.passKind = 32;
    std::snprintf(g_SessionData.passText, sizeof g_SessionData.passText, "%s", "12/31");
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    // The album list button is active only while the information panel is shown.
    EXPECT_EQ(s->GetControl(StateInventory::kAlbumListButton)->active, 0);
    s->OnControlRelease(StateInventory::kInfoToggle);
    EXPECT_EQ(s->infoMode, 1);
    EXPECT_EQ(FrameOf(s, StateInventory::kInfoPicture), 2u);
    // 21 characters of 6 px: cut until it fits 120 px with the four dots.
    EXPECT_EQ(Label(s, StateInventory::kNickname), "AVeryLongNicknam....");
    EXPECT_EQ(Label(s, StateInventory::kLevel), " 2");
    EXPECT_EQ(Label(s, StateInventory::kExperience), " 1500");
    // Level 2's next figure is the table entry for level 3, which by default is 2839.
    EXPECT_EQ(Label(s, StateInventory::kNextLevel), " 2839");
    EXPECT_EQ(Label(s, StateInventory::kRank), "第77位");
    EXPECT_EQ(Label(s, StateInventory::kPassTitle), std::string(StateInventory::PassName(32)) + " (12/31)");
    EXPECT_EQ(dynamic_cast<TextLabel*>(s->GetControl(StateInventory::kPassTitle))->GetColour(), 0xD2B559u);
    // The description is wrapped at 31 bytes, and the first two wrapped lines fill the two pass
    // line labels.
    const auto lines = StateInventory::WrapBytes(StateInventory::PassDescription(32), 31);
    EXPECT_EQ(Label(s, StateInventory::kPassLine), lines[0]);
    EXPECT_EQ(Label(s, StateInventory::kPassLine + 1), lines[1]);
    EXPECT_EQ(s->GetControl(StateInventory::kHiddenWornSlot)->active, 0);
    EXPECT_EQ(s->GetControl(StateInventory::kAlbumListButton)->active, 1);

    // The album list from its button.
    s->OnControlRelease(StateInventory::kAlbumListButton);
    // The album list is requested as popup kind 4 with sub-id 99.
    EXPECT_EQ(states->GetRequestedPopupId(), (4u << 16) | 99u);
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);

    // Level 99 has no next level, rank 0 and an unknown pass show nothing.
    g_LocalPlayer.level = 99;
    g_SessionData.rankingPosition = 0;
    g_SessionData.passKind = 6;
    s->ShowInformation(1);
    EXPECT_EQ(Label(s, StateInventory::kNextLevel), "");
    EXPECT_EQ(Label(s, StateInventory::kRank), "");
    EXPECT_EQ(Label(s, StateInventory::kPassTitle), "");
    std::snprintf(g_LocalPlayer.nickname, sizeof g_LocalPlayer.nickname, "%s", "Short");
    s->ShowInformation(1);
    EXPECT_EQ(Label(s, StateInventory::kNickname), "Short");

    s->OnControlRelease(StateInventory::kInfoToggle);
    EXPECT_EQ(s->infoMode, 0);
    // Leaving the panel empties each of the fourteen labels from kFirstInfoLabel that is a
    // TextLabel, and makes the hidden worn slot active again.
    for (uint32_t i = 0; i < 14; ++i) {
        auto* l = dynamic_cast<TextLabel*>(s->GetControl(StateInventory::kFirstInfoLabel + i));
        if (l) {
            EXPECT_STREQ(l->GetText(), "") << i;
        }
    }
    EXPECT_EQ(s->GetControl(StateInventory::kHiddenWornSlot)->active, 1);
}

TEST_F(InventoryScreenTest, BackToTheLobbyAndOnToTheShop)
{
    Connect();
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    s->OnControlRelease(StateInventory::kShopButton);
    // The shop button requests screen 4. The back button requests screen 3 and sends one
    // back-to-lobby request without awaiting a reply.
    EXPECT_EQ(states->GetRequestedStateId(), 4);
    s->OnControlRelease(StateInventory::kBackButton);
    EXPECT_EQ(states->GetRequestedStateId(), 3);
    ASSERT_EQ(Sent(OP_BACK_TO_LOBBY, 1).size(), 1u);
    EXPECT_FALSE(g_GameClient->IsPending(0)); // no reply awaited
}

TEST_F(InventoryScreenTest, PictureOfTheBag)
{
    g_SessionData.coins = 12345;
    g_SessionData.cash = 678;
    g_LocalPlayer.SetInstrument(kKeyboard, 0);
    g_LocalPlayer.SetWornItem(6, kHatA, 0);
    g_Inventory.SetSlot(0, kGuitar, 0);
    g_Inventory.SetSlot(1, kHatB, 0);
    g_Inventory.SetSlot(2, kPotion, 12);
    g_Inventory.SetSlot(5, kShirt, 0);
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    // Slot 1 is selected before the capture, so the selection frame is drawn in the expected
    // picture.
    s->OnControlRelease(StateInventory::kBagSlot + 1);
    Expect("inventory_bag");
}

TEST_F(InventoryScreenTest, PictureOfTheGiftBox)
{
    // Three gifts (two items and an unowned song) fill the first three rows of one page.
    g_SessionData.giftBox = {Gift(0, 1, kShirt), Gift(1, 2, 101), Gift(0, 3, kPotion)};
    StateInventory::giftBoxMode = 1;
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    Expect("inventory_giftbox");
}

TEST_F(InventoryScreenTest, PictureOfTheInformationPanel)
{
    g_LocalPlayer.level = 2;
    g_SessionData.experience = 1500;
    g_SessionData.rankingPosition = 77;
    g_SessionData.passKind = 16;
    std::snprintf(g_SessionData.passText, sizeof g_SessionData.passText, "%s", "12/31");
    StateInventory* s = Enter();
    ASSERT_NE(s, nullptr);
    // The panel is switched on before the capture, with pass kind 16 and its "12/31" text.
    s->OnControlRelease(StateInventory::kInfoToggle);
    Expect("inventory_info");
}

TEST_F(InventoryScreenTest, ANegativeBalanceReadsZero)
{
    // A coin balance of -7 must draw exactly as the cash balance of 0 does. The two figures are
    // compared pixel by pixel in rows 22 px apart.
    g_SessionData.coins = -7; // G at rectangle 0x3C, (620, 20)
    g_SessionData.cash = 0;   // cash at rectangle 0x3D, 22 px lower
    ASSERT_NE(Enter(), nullptr);
    Frame();
    display->Update();
    int32_t drawn = 0;
    // Scans a 150 x 18 px area from x 620. drawn counts the pixels that differ from column 619 in
    // the same row, which proves that a digit was drawn and not two blank areas.
    for (int32_t y = 0; y < 18; ++y)
        for (int32_t x = 620; x < 770; ++x) {
            ASSERT_EQ(Pixel(x, 20 + y), Pixel(x, 42 + y)) << x << "," << y;
            drawn += Pixel(x, 20 + y) != Pixel(619, 20 + y);
        }
    EXPECT_GT(drawn, 0); // the digit is there
}
