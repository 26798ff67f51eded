/*
 * The inventory screen, with four parts: the worn items shown part by part, a scrollable window of
 * bag slots, an information panel (nickname, level, experience, rank and pass), and a gift box
 * listed a page of rows at a time. Clicks and double clicks send wear, sell and take-gift packets.
 * The local player, the inventory and the session data change only when the matching reply reaches
 * OnMessage, and that handler reads the saleSlot/saleItem or giftKind/giftId recorded when the
 * request went out. wornByPart mirrors the player's worn items indexed by part, and the views read
 * it. The static giftBoxMode keeps the chosen tab across screen objects. s_drawOwner lets the
 * static DrawAmounts draw callback reach the live screen.
 */
#include "Interface/Screens/StateInventory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Controls/Button.h"
#include "Controls/RowPanels.h"
#include "Controls/ScrollBar.h"
#include "Controls/SimpleControls.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/LayoutNode.h"
#include "Utility/StringTable.h"
#include "platform/system/Profile.h"
#include "platform/system/Paths.h"

// 0 shows the bag, 1 the gift list. Being static, it survives leaving the screen, so Enter reopens
// the last tab and refreshes the gift list when it is 1.
int32_t StateInventory::giftBoxMode = 0;
// DrawAmounts is a static callback with no object, so it reads the digit sheet through this
// pointer. Enter sets it; the destructor and Leave clear it only while it still points at that
// object.
StateInventory* StateInventory::s_drawOwner = nullptr;

namespace {

const char kTextBagFull[] = "至少需要一个空格子.";
const char kTextSaleOffer[] = "道具 : 出售道具%s\n\r\n获得\n\n%dGEM.";
const char kTextSongOwned[] = "您已购买过此歌曲.";
const char kTextNoFreeSlot[] = "没有空记录.";
const char kTextInBag[] = "我的包中巳经存在此道具.";
const char kTextWorn[] = "您已配带过此道具.";
const char kTextAskSupport[] = "[请咨询客服]";
const char kTextItemLost[] = "[请咨询客服] 收到的礼物（道具）转移失败.";
const char kTextSongLost[] = "[请咨询客服] 收到的礼物（歌曲）转移失败.";
// The sub-id that OnSell gives the sale confirmation, so that OnPopupResult can tell that answer
// from other popups.
constexpr int32_t kSellConfirmId = 4;
constexpr int32_t kAlbumListId = 99;
// Items of kinds 15 to 18 are instruments: TargetPart sends them to part 0 whatever their wearPart
// says, and ApplyWear stores them as the player's instrument.
constexpr int32_t kInstrumentKindFirst = 15, kInstrumentKindLast = 18;
// Items of this kind always go to part 11, whatever their wearPart.
constexpr int32_t kFaceKind = 5, kFacePart = 11;
// Two item ids that OnSell refuses to sell, showing string 134 instead.
constexpr int32_t kBasicFaceA = 35, kBasicFaceB = 36;

// One row of the pass table: the pass kind as stored in the session data, the title shown in the
// pass label, and the text that WrapBytes splits into the pass lines.
struct PassText {
    int32_t kind;
    const char* name;
    const char* description;
};
const PassText kPasses[] = {
    {2, "이지 전곡", "Kavri 모든 곡의 이지노트를 자유롭게 연주 할 수 있습니다."},
    {4, "한달 신곡", "플레이 날짜를 기준으로 최신 4주 신곡이 연속제공됩니다."},
    {8, "1일 전곡", "1일동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다."},
    {16, "1주 전곡", "1주동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다."},
    {32, "한달 전곡", "1개월 동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다."},
    {64, "무료 쿠폰", "3일동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다."},
    {128, "무료 쿠폰", "1주동안 이지노트 전곡을 자유롭게 연주 할 수 있습니다."},
    {256, "3일 전곡", "3일동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다."},
    {512, "2주 전곡", "2주동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다."},
    {1024, "주말 전곡", "주말(토, 일요일) 동안 모든 곡을 연주 할 수 있습니다."},
    {1056, "주말 전곡", "주말(토, 일요일) 동안 모든 곡을 연주 할 수 있습니다."},
};

// Linear search that returns the first row with the kind. An unknown kind gives null, and
// ShowInformation then leaves the pass labels empty.
const PassText* FindPass(int32_t kind)
{
    for (const PassText& p : kPasses)
        if (p.kind == kind) return &p;
    return nullptr;
}

// OnGiftRow ignores clicks while this holds, so a click cannot send a second take-gift request
// while g_GameClient still reports IsPending(0).
bool ReplyAwaited() { return g_GameClient && g_GameClient->IsPending(0); }

void Box(const char* text)
{
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, text, 0);
}

bool IsInstrument(int32_t kind) { return kind >= kInstrumentKindFirst && kind <= kInstrumentKindLast; }

// Shown and taking input, or neither.
void ShowControl(Control* c, bool on)
{
    if (!c) return;
    c->active = on ? 1 : 0;
    c->inputEnabled = on ? 1 : 0;
}

// A frame the picture does not have shows nothing.
void ShowImageFrame(Control* c, int32_t frame)
{
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    a->SetPosition(c->Rect().left, c->Rect().top);
    // A frame outside 1..frame count falls back to frame 0. For example, a request for frame 11 of
    // a 10-frame picture shows frame 0.
    a->SetFrame(frame >= 1 && static_cast<uint32_t>(frame) <= a->GetFrameCount() ? frame : 0);
    a->SetVisible(1);
}

// The length of the character at p in code page 936 text; Korean texts are
// GB18030 four-byte sequences.
size_t CharLength(const unsigned char* p, size_t left)
{
    // One byte for ASCII or for the last byte of the text. A lead byte whose next byte is a digit
    // (0x30 to 0x39), with at least four bytes left, starts a four-byte sequence. Any other lead
    // byte starts a two-byte character.
    if (p[0] < 0x80 || left < 2) return 1;
    if (left >= 4 && p[1] >= 0x30 && p[1] <= 0x39) return 4;
    return 2;
}

// The worn item of a part: the instrument for part 0.
int32_t WornIdOfPart(const int32_t* wornByPart, int32_t part)
{
    // Part 0 is read from the player's instrument, not from the array, so wornByPart[0] never
    // decides what the part 0 slot shows.
    if (part == 0) return g_LocalPlayer.instrumentId;
    return wornByPart[part];
}

// Id 0 means an empty place and never counts as worn. Otherwise the instrument and then each worn
// item are compared.
bool IsWorn(int32_t id)
{
    if (id == 0) return false;
    if (g_LocalPlayer.instrumentId == id) return true;
    for (const WornItem& w : g_LocalPlayer.wornItems)
        if (w.id == id) return true;
    return false;
}

// The G and cash figure: right-aligned, the units slot 19 px left of the
// rectangle's right edge.
void DrawAmount(DXSurface* sheet, DXSurface* back, const RECT& r, int32_t value)
{
    StateBase::DrawMoney(sheet, back, value, r.right - 19, r.top);
}

} // namespace

StateInventory::StateInventory() = default;

StateInventory::~StateInventory()
{
    // Only the pointer is dropped here. Enter keeps a digit sheet only when the surface registry
    // contains it.
    if (s_drawOwner == this) s_drawOwner = nullptr;
    digitSheet = nullptr;
}

// ---------------------------------------------------------------------------
// Tables and texts

int32_t StateInventory::TargetPart(const ItemRecord& item)
{
    // The part an item is worn on. Double-click wear requests use it, and so does ApplyWear when
    // it moves ids in wornByPart.
    if (item.kind == kFaceKind) return kFacePart;
    if (IsInstrument(item.kind)) return 0;
    return item.wearPart;
}

uint32_t StateInventory::WornSlotCode(int32_t part)
{
    // Parts 0 to 10 map onto the low codes and parts 12 and up onto the high codes; part 13, for
    // instance, gives kWornSlotHigh + 1. Part 11 and out-of-range parts get 0, meaning no slot.
    if (part >= 0 && part <= 10) return kWornSlotLow + static_cast<uint32_t>(part);
    if (part >= 12 && part < kParts) return kWornSlotHigh + static_cast<uint32_t>(part - 12);
    return 0;
}

int32_t StateInventory::PartOfWornSlot(uint32_t code)
{
    // The inverse of WornSlotCode: the four high codes give parts 12 to 15. Any other code gives
    // -1, and the double-click handler treats -1 as not a worn slot.
    if (code >= kWornSlotLow && code <= kWornSlotLow + 10) return static_cast<int32_t>(code - kWornSlotLow);
    if (code >= kWornSlotHigh && code < kWornSlotHigh + 4) return static_cast<int32_t>(code - kWornSlotHigh) + 12;
    return -1;
}

std::string StateInventory::SaleOffer(const ItemRecord& item)
{
    char text[512] = {};
    // Items with a use kind are offered with string 161 and only the name. Priced items without
    // one use the GEM offer with SaleValue. An unpriced item gets empty text, and the confirmation
    // then shows nothing.
    if (item.useKind != 0) {
        std::snprintf(text, sizeof text, LookupString(161), item.name.c_str());
    } else if (item.coinPrice != 0 || item.cashPrice != 0) {
        std::snprintf(text, sizeof text, kTextSaleOffer, item.name.c_str(), SaleValue(item));
    }
    return text;
}

std::string StateInventory::GiftRefusal(const GiftRecord& gift)
{
    // Gift type 1 is a song, refused only when its music entry is already owned. Every other gift
    // needs a free bag slot, and is refused when the item is already in the bag or worn; the first
    // failing test picks the message. An empty result means the gift can be taken.
    if (gift.type == 1) {
        const MusicEntry* song = FindMusicEntry(gift.value2);
        return song && song->ownedFlag == 1 ? kTextSongOwned : "";
    }
    if (g_Inventory.FindFreeSlot() < 0) return kTextNoFreeSlot;
    if (g_Inventory.FindItem(gift.value2) >= 0) return kTextInBag;
    if (IsWorn(gift.value2)) return kTextWorn;
    return "";
}

std::string StateInventory::FitNickname(const char* nickname)
{
    std::string text(nickname ? nickname : "");
    // A nickname that fits within kNicknameWidth is returned whole. Otherwise the loop below drops
    // one character at a time from the end and appends "...." until the result fits.
    if (MeasureTextWidth(text.c_str(), 0) <= kNicknameWidth) return text;
    // Character starts, so that a cut never splits one.
    std::vector<size_t> starts;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // The loop steps by CharLength, so starts holds the first byte of each character. For "ab"
    // followed by one two-byte character it holds 0, 1 and 2.
    for (size_t i = 0; i < text.size(); i += CharLength(bytes + i, text.size() - i)) starts.push_back(i);
    while (!starts.empty()) {
        // The text is cut back to the start of its last remaining character. When only start 0 is
        // left the candidate is "....", which is also the result if nothing fits.
        text.resize(starts.back());
        starts.pop_back();
        const std::string candidate = text + "....";
        if (MeasureTextWidth(candidate.c_str(), 0) <= kNicknameWidth) return candidate;
    }
    return "....";
}

std::vector<std::string> StateInventory::WrapBytes(const char* text, int32_t maxBytes)
{
    std::vector<std::string> lines;
    if (!text || !*text) return lines;
    const size_t length = std::strlen(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // A four-byte sequence (a Korean character) is as wide as the two bytes
    // it takes in the game's own code pages: the limit counts that width.
    std::string line;
    size_t width = 0;
    for (size_t i = 0; i < length;) {
        const size_t n = std::min(CharLength(bytes + i, length - i), length - i);
        const size_t w = std::min<size_t>(n, 2);
        // A line breaks before the character that would push its width past maxBytes, with a limit
        // of at least 1. A line is never left empty, so a character wider than the limit still
        // gets a line of its own. With a limit of 4, "ab" and two two-byte characters give widths
        // 1, 2, 4 and then 6, so the second two-byte character starts a new line.
        if (!line.empty() && width + w > static_cast<size_t>(std::max(maxBytes, 1))) {
            lines.push_back(line);
            line.clear();
            width = 0;
        }
        line.append(text + i, n);
        width += w;
        i += n;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

namespace {

// Past the four fixed entries the step grows by 100 before each one is added: 2839 + 1120 = 3959,
// then 3959 + 1220 = 5179, and so on until the table holds kLevelEntries values.
std::vector<int32_t> DefaultLevelTable()
{
    // The first steps are the game's own; past them each step grows by 100.
    std::vector<int32_t> t{0, 884, 1819, 2839};
    int32_t step = 1020;
    while (t.size() < static_cast<size_t>(StateInventory::kLevelEntries)) {
        step += 100;
        t.push_back(t.back() + step);
    }
    return t;
}

std::vector<int32_t>& LevelTableStore()
{
    // Empty until the first ReloadLevelTable, which LevelTable triggers lazily.
    static std::vector<int32_t> table;
    return table;
}

} // namespace

// Rebuilds the table from the defaults and then lays the LevelTable setting from settings.ini over
// it.
void StateInventory::ReloadLevelTable()
{
    std::vector<int32_t> table = DefaultLevelTable();
    const std::string text = plat::GetProfileString(plat::SettingsDir() + "/settings.ini", "Inventory", "LevelTable", "");
    // A setting that does not read whole leaves the default in place.
    std::vector<int32_t> given;
    bool good = !text.empty();
    // The setting is a comma-separated list. Each word must be a whole non-negative decimal that
    // fits in int32, and there may be at most kLevelEntries words. An empty word, as in "1,,2" or
    // after a trailing comma, fails the whole setting. After the last word the comma position is
    // the text's end, so i passes the end and the loop stops.
    for (size_t i = 0; good && i <= text.size();) {
        const size_t comma = std::min(text.find(',', i), text.size());
        const std::string word = text.substr(i, comma - i);
        char* end = nullptr;
        const long v = std::strtol(word.c_str(), &end, 10);
        if (word.empty() || !end || *end != '\0' || v < 0 || v > 0x7fffffffL ||
            given.size() >= static_cast<size_t>(kLevelEntries))
            good = false;
        else
            given.push_back(static_cast<int32_t>(v));
        i = comma + 1;
    }
    // Only the first given.size() entries are replaced. "0,900,2000" sets entries 0 to 2, and the
    // rest keep their defaults.
    if (good)
        for (size_t i = 0; i < given.size(); ++i) table[i] = given[i];
    LevelTableStore() = table;
}

const std::vector<int32_t>& StateInventory::LevelTable()
{
    // The default table always has entries, so one reload fills the store for the rest of the run.
    if (LevelTableStore().empty()) ReloadLevelTable();
    return LevelTableStore();
}

int32_t StateInventory::LevelExperience(int32_t level)
{
    const std::vector<int32_t>& t = LevelTable();
    // -1 for a level outside the table; ShowInformation then leaves the next-level label empty.
    if (level < 0 || level >= static_cast<int32_t>(t.size())) return -1;
    return t[static_cast<size_t>(level)];
}

const char* StateInventory::PassName(int32_t passKind)
{
    const PassText* p = FindPass(passKind);
    return p ? p->name : nullptr;
}

const char* StateInventory::PassDescription(int32_t passKind)
{
    const PassText* p = FindPass(passKind);
    return p ? p->description : nullptr;
}

// ---------------------------------------------------------------------------
// Enter and leave

int StateInventory::Enter(uint32_t stateId, int32_t param)
{
    // Nothing else is set up when the base Enter fails, and the screen reports failure.
    if (!StateBase::Enter(stateId, param)) return 0;
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(0x30E);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    // The draw hook is made once and added to layer 0 of the display manager. Its callback and the
    // static owner are set again on each Enter, so DrawAmounts reads this screen's digit sheet.
    if (!drawHook) {
        drawHook = new Animation;
        if (g_DisplayManager) g_DisplayManager->AddAnimation(drawHook, 0);
    }
    drawHook->SetDrawCallback(&StateInventory::DrawAmounts);
    s_drawOwner = this;

    ControlRecord params{};
    AvatarView::SetRecordPlayer(&params, &g_LocalPlayer);
    CreateAvatarView(kAvatar, &params);

    // The GEM digit sheet is looked up while the interface pack is open. A surface the registry
    // does not contain is released and deleted; digitSheet is then null, and DrawAmounts draws no
    // amounts.
    if (g_StateManager) g_StateManager->OpenPack(PACK_INTERFACE);
    if (g_SurfaceRegistry) {
        g_SurfaceRegistry->FindOrLoadSurface(&digitSheet, "Shop_GemFont.kvs", PACK_INTERFACE, 0);
        if (digitSheet && !g_SurfaceRegistry->Contains(digitSheet, 0)) {
            digitSheet->Release();
            delete digitSheet;
            digitSheet = nullptr;
        }
    }
    if (g_StateManager) g_StateManager->ClosePack(PACK_INTERFACE);
    if (g_SoundManager) g_SoundManager->PlayMusic(18, 1);

    // wornByPart is rebuilt from the player's worn items, each one put at its catalogue wearPart.
    // Ids with no catalogue entry, or with a wearPart of kParts or more, are skipped.
    std::fill(std::begin(wornByPart), std::end(wornByPart), 0);
    for (const WornItem& w : g_LocalPlayer.wornItems) {
        if (w.id == 0) continue;
        // An id the catalogue does not know has no part to go to.
        const ItemRecord* item = g_ItemMgr.GetItem(w.id);
        if (item && item->wearPart < kParts) wornByPart[item->wearPart] = w.id;
    }
    for (int32_t i = 0; i < kShownSlots; ++i) {
        // Each count label's rectangle is moved 12 px left, with its width unchanged.
        if (Control* c = GetControl(kCountLabel + static_cast<uint32_t>(i))) {
            const RECT& r = c->Rect();
            c->SetRect(r.left - 12, r.top, r.right - 12, r.bottom);
        }
    }
    // The worn slots and the bag are filled before the mode controls, so that ApplyModeControls
    // places the selection frame over slots that already show their pictures.
    RefreshWorn();
    RefreshBag();
    ShowInformation(infoMode);
    ApplyModeControls();
    if (giftBoxMode == 1) RefreshGiftList();
    return 1;
}

int StateInventory::Leave()
{
    DisableInput();
    if (g_InputManager && g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(0);
    // Clearing the selection makes the next visit start with no slot selected and no frame shown.
    g_Inventory.selectedSlot = -1;
    const int r = StateBase::Leave();
    // Layer 0 and the screen layer's pictures went with the base leave.
    drawHook = nullptr;
    digitSheet = nullptr;
    if (s_drawOwner == this) s_drawOwner = nullptr;
    return r;
}

// The static draw callback of the hook, run by the display manager. It draws coins and cash into
// the rectangles the input manager has for kCoinsRect and kCashRect, and it does nothing without
// an owner, a digit sheet or a back buffer.
int32_t StateInventory::DrawAmounts()
{
    StateInventory* self = s_drawOwner;
    if (!self || !self->digitSheet || !g_InputManager) return 0;
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    if (!back) return 0;
    RECT r{};
    if (g_InputManager->GetRect(&r, kCoinsRect)) DrawAmount(self->digitSheet, back, r, g_SessionData.coins);
    if (g_InputManager->GetRect(&r, kCashRect)) DrawAmount(self->digitSheet, back, r, g_SessionData.cash);
    return 0;
}

// ---------------------------------------------------------------------------
// Views

void StateInventory::SetLabel(uint32_t code, const char* text)
{
    if (auto* label = GetControl<TextLabel>(code)) label->SetText(text);
}

void StateInventory::RefreshWorn()
{
    // Each part gets picture variant 2 of its worn id, or no image when the part is empty. A part
    // whose slot code finds no control is skipped.
    for (int32_t part = 0; part < kParts; ++part) {
        auto* slot = GetControl<IconControl>(WornSlotCode(part));
        if (!slot) continue;
        const int32_t id = WornIdOfPart(wornByPart, part);
        slot->SetImage(id ? g_ItemMgr.GetPicture(id, 2) : nullptr);
    }
}

void StateInventory::RefreshBag()
{
    // The window start is clamped to 0..kLastOffset before it is used, so callers may move it past
    // either end.
    bagOffset = std::clamp(bagOffset, 0, kLastOffset);
    for (int32_t i = 0; i < kShownSlots; ++i) {
        const int32_t index = bagOffset + i;
        if (auto* slot = GetControl<IconControl>(kBagSlot + static_cast<uint32_t>(i)))
            slot->SetImage(g_Inventory.GetPicture(index));
        InventorySlot s;
        g_Inventory.GetSlot(&s, index);
        char text[16] = {};
        // Counts appear only in bag mode and only when nonzero, right-aligned five wide. An empty
        // string clears the label a slot showed before.
        if (s.count != 0 && giftBoxMode == 0) std::snprintf(text, sizeof text, "%5d", s.count);
        SetLabel(kCountLabel + static_cast<uint32_t>(i), text);
    }
    PlaceSelectionFrame();
}

void StateInventory::PlaceSelectionFrame()
{
    Control* frame = GetControl(kSelectionFrame);
    Animation* a = frame ? frame->GetAnimation() : nullptr;
    if (!a) return;
    // The frame shows only in bag mode, and only while the selected slot lies inside the shown
    // window. With selectedSlot 7 and bagOffset 4 it sits on shown slot 3; with bagOffset 8 it is
    // hidden.
    const int32_t shown = g_Inventory.selectedSlot - bagOffset;
    Control* slot = g_Inventory.selectedSlot >= 0 && shown >= 0 && shown < kShownSlots && giftBoxMode == 0
                        ? GetControl(kBagSlot + static_cast<uint32_t>(shown))
                        : nullptr;
    if (!slot) {
        a->SetVisible(0);
        return;
    }
    // The frame sits 6 px above and to the left of the slot, on frame 1 when the picture has one
    // and frame 0 otherwise.
    a->SetPosition(slot->Rect().left - 6, slot->Rect().top - 6);
    a->SetFrame(1 <= static_cast<int32_t>(a->GetFrameCount()) ? 1 : 0);
    a->SetVisible(1);
}

void StateInventory::ApplyModeControls()
{
    // Bag mode shows the slots and the scroll bar. Gift mode shows the gift frame, the rows, the
    // page buttons and the four digit pictures.
    const bool bag = giftBoxMode == 0;
    for (int32_t i = 0; i < kShownSlots; ++i) ShowControl(GetControl(kBagSlot + static_cast<uint32_t>(i)), bag);
    ShowControl(GetControl(kScrollBar), bag);
    ShowControl(GetControl(kGiftFrame), !bag);
    for (int32_t k = 0; k < kGiftRows; ++k) ShowControl(GetControl(kGiftRow + static_cast<uint32_t>(k)), !bag);
    ShowControl(GetControl(kGiftPrev), !bag);
    ShowControl(GetControl(kGiftNext), !bag);
    for (uint32_t code : {kPageUnits, kPageTens, kCountUnits, kCountTens}) ShowControl(GetControl(code), !bag);
    if (!bag) ShowImageFrame(GetControl(kGiftFrame), 1);
    PlaceSelectionFrame();
}

void StateInventory::ShowDigits()
{
    const int32_t count = static_cast<int32_t>(g_SessionData.giftBox.size());
    auto put = [this](uint32_t tensCode, uint32_t unitsCode, int32_t value) {
        // Values are clamped to 0..99, and digit d shows frame d + 1. For 12, the tens picture
        // shows frame 2 and the units picture frame 3.
        value = std::clamp(value, 0, 99);
        // A leading tens digit shows frame 1; so does an empty list's units.
        ShowImageFrame(GetControl(tensCode), value / 10 + 1);
        ShowImageFrame(GetControl(unitsCode), value % 10 + 1);
    };
    put(kCountTens, kCountUnits, giftPageCount);
    // The page figure is 1-based, and 0 when the box is empty.
    put(kPageTens, kPageUnits, count == 0 ? 0 : giftPage + 1);
}

void StateInventory::RefreshGiftList()
{
    const int32_t count = static_cast<int32_t>(g_SessionData.giftBox.size());
    // The page count is rounded up: 7 gifts with kGiftRows 5 make 2 pages. A page past the end,
    // left after gifts were taken, moves to the last page, or to 0 when no page is left.
    giftPageCount = (count + kGiftRows - 1) / kGiftRows;
    if (giftPage >= giftPageCount && giftPage > 0) giftPage = std::max(giftPageCount - 1, 0);
    for (int32_t k = 0; k < kGiftRows; ++k) {
        auto* row = GetControl<GiftRowPanel>(kGiftRow + static_cast<uint32_t>(k));
        if (!row) continue;
        const int32_t index = giftPage * kGiftRows + k;
        // Rows get their gift and its 1-based position in the whole box. Rows past the last gift
        // are cleared.
        if (index < count) row->SetGift(&g_SessionData.giftBox[static_cast<size_t>(index)], index + 1);
        else row->Clear();
    }
    for (int32_t i = 0; i < kShownSlots; ++i) SetLabel(kCountLabel + static_cast<uint32_t>(i), "");
    ShowDigits();
}

void StateInventory::ShowInformation(int32_t on)
{
    // The picture shows frame 1 with the panel off and frame 2 with it on. The hidden worn slot
    // takes input only with the panel off, and the album list button only with it on.
    infoMode = on ? 1 : 0;
    if (auto* picture = GetControl(kInfoPicture)) ShowImageFrame(picture, infoMode + 1);
    ShowControl(GetControl(kHiddenWornSlot), !infoMode);
    ShowControl(GetControl(kAlbumListButton), infoMode != 0);
    // Every info label is emptied first, so that a value left out below shows empty rather than an
    // old value.
    for (int32_t i = 0; i < kInfoLabels; ++i) SetLabel(kFirstInfoLabel + static_cast<uint32_t>(i), "");
    if (!infoMode) return;

    char nickname[kNicknameSize + 1];
    // The stored nickname may fill all kNicknameSize bytes with no terminator, so it is copied
    // with strnlen into a buffer one byte longer.
    std::snprintf(nickname, sizeof nickname, "%.*s", static_cast<int>(strnlen(g_LocalPlayer.nickname, kNicknameSize)),
                  g_LocalPlayer.nickname);
    SetLabel(kNickname, FitNickname(nickname).c_str());
    char text[96];
    std::snprintf(text, sizeof text, " %d", g_LocalPlayer.level);
    SetLabel(kLevel, text);
    std::snprintf(text, sizeof text, " %d", g_SessionData.experience);
    SetLabel(kExperience, text);
    // The next-level figure is shown only below level 99, and only when the table has the next
    // level.
    if (g_LocalPlayer.level < 99) {
        const int32_t next = LevelExperience(g_LocalPlayer.level + 1);
        if (next >= 0) {
            std::snprintf(text, sizeof text, " %d", next);
            SetLabel(kNextLevel, text);
        }
    }
    if (g_SessionData.rankingPosition != 0) {
        std::snprintf(text, sizeof text, "第%d位", g_SessionData.rankingPosition);
        SetLabel(kRank, text);
    }
    // The pass is shown only for a kind that is in the pass table. The pass text is copied with
    // its length bounded, in the same way as the nickname. The description is wrapped at
    // kPassLineBytes, and at most kPassLines lines are shown.
    if (const char* name = PassName(g_SessionData.passKind)) {
        char pass[sizeof g_SessionData.passText + 1];
        std::snprintf(pass, sizeof pass, "%.*s",
                      static_cast<int>(strnlen(g_SessionData.passText, sizeof g_SessionData.passText)),
                      g_SessionData.passText);
        std::snprintf(text, sizeof text, "%s (%s)", name, pass);
        SetLabel(kPassTitle, text);
        if (auto* title = GetControl<TextLabel>(kPassTitle)) title->SetColour(kPassColour);
        const std::vector<std::string> lines = WrapBytes(PassDescription(g_SessionData.passKind), kPassLineBytes);
        for (size_t j = 0; j < lines.size() && j < static_cast<size_t>(kPassLines); ++j)
            SetLabel(kPassLine + static_cast<uint32_t>(j), lines[j].c_str());
    }
}

// ---------------------------------------------------------------------------
// Controls

int StateInventory::OnScrollForward(uint32_t controlId, int32_t, int32_t b)
{
    if (controlId != kScrollBar) return 0;
    PlayInterfaceSound(20);
    // Each scroll step moves the window by two slots per unit of b. Only the upper end is clamped
    // here; RefreshBag clamps again.
    bagOffset = std::min(bagOffset + 2 * b, kLastOffset);
    RefreshBag();
    return 0;
}

int StateInventory::OnScrollBack(uint32_t controlId, int32_t, int32_t b)
{
    if (controlId != kScrollBar) return 0;
    PlayInterfaceSound(19);
    // The same sum as the forward scroll, clamped at 0 here.
    bagOffset = std::max(bagOffset + 2 * b, 0);
    RefreshBag();
    return 0;
}

void StateInventory::OnBagSlot(int32_t shown)
{
    // Ignored while the info panel is open or in gift mode, and for a slot with no item and no
    // count. The item info popup opens only when the selected slot has a count.
    if (infoMode || giftBoxMode != 0) return;
    const int32_t index = bagOffset + shown;
    InventorySlot s;
    g_Inventory.GetSlot(&s, index);
    if (s.itemId == 0 && s.count == 0) return;
    g_Inventory.selectedSlot = index;
    PlayInterfaceSound(24);
    PlaceSelectionFrame();
    if (s.count != 0 && g_StateManager) g_StateManager->OpenPopup(POPUP_ITEM_INFO, 0, "Skill Info", 0);
}

void StateInventory::OnSell()
{
    if (giftBoxMode != 0) return;
    InventorySlot s;
    g_Inventory.GetSlot(&s, g_Inventory.selectedSlot);
    // No selection or an empty slot gives string 131. The sale itself is sent only when the
    // confirmation answers 1.
    if (g_Inventory.selectedSlot < 0 || s.itemId == 0) {
        Box(LookupString(131));
        return;
    }
    if (s.itemId == kBasicFaceA || s.itemId == kBasicFaceB) {
        Box(LookupString(134));
        return;
    }
    const ItemRecord* item = g_ItemMgr.GetItem(s.itemId);
    // An id missing from the catalogue still opens the confirmation, with empty text.
    const std::string text = item ? SaleOffer(*item) : std::string();
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CONFIRM2, kSellConfirmId, text.c_str(), 0);
}

void StateInventory::SendSale()
{
    InventorySlot s;
    // The selected slot is read again at confirmation time, since the selection may have changed
    // while the popup was open.
    g_Inventory.GetSlot(&s, g_Inventory.selectedSlot);
    if (g_Inventory.selectedSlot < 0 || s.itemId == 0 || !g_GameClient) return;
    Packet request(OP_SELL_ITEM);
    request.WriteI32(g_Inventory.selectedSlot);
    request.WriteI32(s.itemId);
    // saleSlot and saleItem are recorded only when the packet went out. ApplySale treats saleSlot
    // -1 as meaning that no sale is outstanding.
    if (g_GameClient->SendPacket(request, 1, 0)) {
        saleSlot = g_Inventory.selectedSlot;
        saleItem = s.itemId;
    }
}

void StateInventory::OnGiftRow(int32_t row)
{
    if (giftBoxMode != 1 || ReplyAwaited()) return;
    // The row is turned into an index into the whole box. acceptedGift is set before the refusal
    // checks, so it also names a refused gift.
    const int32_t index = giftPage * kGiftRows + row;
    if (index < 0 || index >= static_cast<int32_t>(g_SessionData.giftBox.size())) return;
    acceptedGift = index;
    // The gift is copied because the box may change before the reply arrives.
    const GiftRecord gift = g_SessionData.giftBox[static_cast<size_t>(index)];
    const std::string refusal = GiftRefusal(gift);
    if (!refusal.empty()) {
        Box(refusal.c_str());
        return;
    }
    if (!g_GameClient) return;
    Packet request(OP_TAKE_GIFT);
    request.WriteU8(static_cast<uint8_t>(gift.type));
    request.WriteI32(gift.value1);
    request.WriteI32(gift.value2);
    // Item gifts (type 0) carry the free bag slot as one byte. GiftRefusal has already made sure
    // such a slot exists; other types send 0.
    request.WriteU8(gift.type == 0 ? static_cast<uint8_t>(g_Inventory.FindFreeSlot()) : 0);
    // giftKind and giftId mark the request as outstanding, and ApplyGiftTaken matches its gift to
    // remove by them.
    if (g_GameClient->SendPacket(request, 1, 0)) {
        giftKind = gift.type;
        giftId = gift.value2;
    }
}

int StateInventory::OnControlRelease(uint32_t controlId)
{
    // The bag slots and gift rows are ranges of codes, so they are tested before the switch.
    if (controlId >= kBagSlot && controlId < kBagSlot + kShownSlots) {
        OnBagSlot(static_cast<int32_t>(controlId - kBagSlot));
        return 0;
    }
    if (controlId >= kGiftRow && controlId < kGiftRow + kGiftRows) {
        OnGiftRow(static_cast<int32_t>(controlId - kGiftRow));
        return 0;
    }
    switch (controlId) {
    case kBackButton:
        PlayInterfaceSound(35);
        // The lobby is requested and the server is told as well; the server packet does not wait
        // for a reply.
        if (g_StateManager) g_StateManager->RequestState(SCREEN_LOBBY);
        if (g_GameClient) {
            Packet request(OP_BACK_TO_LOBBY);
            g_GameClient->SendPacket(request, 0, 0);
        }
        break;
    case kShopButton:
        if (g_StateManager) g_StateManager->RequestState(SCREEN_SHOP);
        break;
    case kSellButton: OnSell(); break;
    case kInfoToggle: ShowInformation(!infoMode); break;
    case kAlbumListButton:
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_ALBUM_LIST, kAlbumListId, "", 0);
        break;
    case kBagTab:
        giftBoxMode = 0;
        ApplyModeControls();
        RefreshBag();
        break;
    case kGiftTab:
        giftBoxMode = 1;
        ApplyModeControls();
        RefreshGiftList();
        break;
    case kGiftPrev:
        if (giftBoxMode == 1 && giftPageCount > 0) {
            // Going back wraps around: on page 0 of 3 it goes to page 2. Going forward stops at
            // the last page.
            giftPage = (giftPage + giftPageCount - 1) % giftPageCount;
            RefreshGiftList();
        }
        break;
    case kGiftNext:
        if (giftBoxMode == 1 && !g_SessionData.giftBox.empty() && giftPage + 1 < giftPageCount) {
            giftPage += 1;
            RefreshGiftList();
        }
        break;
    default: break;
    }
    return 0;
}

int StateInventory::OnControlDoubleClick(uint32_t controlId)
{
    // Double clicks do nothing while the info panel is open or with no game client.
    if (infoMode || !g_GameClient) return 0;
    if (controlId >= kBagSlot && controlId < kBagSlot + kShownSlots) {
        if (giftBoxMode != 0) return 0;
        const int32_t index = bagOffset + static_cast<int32_t>(controlId - kBagSlot);
        InventorySlot s;
        g_Inventory.GetSlot(&s, index);
        const ItemRecord* item = s.itemId ? g_ItemMgr.GetItem(s.itemId) : nullptr;
        if (!item) return 0;
        // A double-clicked bag item asks the server to wear it on its target part. Parts above 15
        // are dropped.
        const int32_t part = TargetPart(*item);
        if (part > 15) return 0;
        Packet request(OP_WEAR_ITEM);
        request.WriteI32(part);
        request.WriteI32(index);
        g_GameClient->SendPacket(request, 1, 0);
        return 0;
    }
    // A double-clicked worn slot takes its item off into the first free bag slot. Both requests
    // use the same opcode; ApplyWear tells them apart by whether the bag slot in the reply holds
    // an item.
    const int32_t part = PartOfWornSlot(controlId);
    if (part < 0 || WornIdOfPart(wornByPart, part) == 0) return 0;
    PlayInterfaceSound(31);
    const int32_t free = g_Inventory.FindFreeSlot();
    if (free < 0) {
        Box(kTextBagFull);
        return 0;
    }
    Packet request(OP_WEAR_ITEM);
    request.WriteI32(part);
    request.WriteI32(free);
    g_GameClient->SendPacket(request, 1, 0);
    return 0;
}

int StateInventory::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // Only the sale confirmation is handled here; every other popup goes to the base.
    if (popupType == POPUP_CONFIRM2 && subId == kSellConfirmId) {
        if (result == 1) SendSale();
        return 0;
    }
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

// ---------------------------------------------------------------------------
// Replies

void StateInventory::ApplyWear(int32_t part, int32_t bagSlot)
{
    // The server's values index the parts and the bag.
    if (part < 0 || part >= kParts || bagSlot < 0 || bagSlot >= Inventory::kSlots) return;
    // A bag slot holding an item means that item was worn. An empty bag slot means the item on the
    // part was taken off into it.
    InventorySlot s;
    g_Inventory.GetSlot(&s, bagSlot);
    if (s.itemId != 0) {
        const ItemRecord* item = g_ItemMgr.GetItem(s.itemId);
        if (!item) return;
        // The instrument swaps with the bag slot: the old instrument and its value go into the
        // slot, or the slot is cleared when none was worn.
        if (IsInstrument(item->kind)) {
            const int32_t oldId = g_LocalPlayer.instrumentId;
            const int32_t oldValue = g_LocalPlayer.instrumentValue;
            g_LocalPlayer.SetInstrument(s.itemId, s.count);
            wornByPart[0] = s.itemId;
            if (oldId) g_Inventory.SetSlot(bagSlot, oldId, oldValue);
            else g_Inventory.ClearSlot(bagSlot);
        } else {
            // Worn items are stored by item kind. An item whose kind is kWornItemKinds or more
            // leaves everything unchanged.
            if (item->kind >= kWornItemKinds) return;
            const WornItem old = g_LocalPlayer.wornItems[item->kind];
            const ItemRecord* oldItem = old.id ? g_ItemMgr.GetItem(old.id) : nullptr;
            g_LocalPlayer.SetWornItem(item->kind, s.itemId, s.count);
            // The old item's part is emptied only while it still shows the old id, so that a
            // different item sharing that part stays in place.
            if (oldItem && TargetPart(*oldItem) < kParts && wornByPart[TargetPart(*oldItem)] == old.id)
                wornByPart[TargetPart(*oldItem)] = 0;
            const int32_t newPart = TargetPart(*item);
            if (newPart < kParts) wornByPart[newPart] = s.itemId;
            if (old.id) g_Inventory.SetSlot(bagSlot, old.id, old.value);
            else g_Inventory.ClearSlot(bagSlot);
        }
    } else {
        // Taking off: the part's id goes into the bag slot with the value the player held for it.
        // An id the catalogue cannot place goes in with value 0.
        const int32_t id = WornIdOfPart(wornByPart, part);
        if (id == 0) return;
        if (part == 0) {
            const int32_t value = g_LocalPlayer.instrumentValue;
            g_LocalPlayer.SetInstrument(0, 0);
            g_Inventory.SetSlot(bagSlot, id, value);
        } else {
            const ItemRecord* item = g_ItemMgr.GetItem(id);
            if (item && item->kind < kWornItemKinds) {
                const int32_t value = g_LocalPlayer.wornItems[item->kind].value;
                g_LocalPlayer.SetWornItem(item->kind, 0, 0);
                g_Inventory.SetSlot(bagSlot, id, value);
            } else {
                g_Inventory.SetSlot(bagSlot, id, 0);
            }
        }
        wornByPart[part] = 0;
    }
    // The avatar is rebuilt from the player record, so the figure shows the new items.
    RefreshWorn();
    ControlRecord params{};
    AvatarView::SetRecordPlayer(&params, &g_LocalPlayer);
    CreateAvatarView(kAvatar, &params);
    RefreshBag();
}

void StateInventory::ApplySale()
{
    if (saleSlot < 0) return; // no sale went out
    InventorySlot s;
    g_Inventory.GetSlot(&s, saleSlot);
    // The slot is cleared only when it still holds the item that was sold. A consumable is also
    // removed from its use list, when the list index is below 4.
    if (s.itemId == saleItem) {
        const ItemRecord* item = g_ItemMgr.GetItem(saleItem);
        if (item && item->useKind != 0 && item->useList < 4) {
            std::vector<ConsumableEntry>& list = g_SessionData.consumables[item->useList];
            auto it = std::find_if(list.begin(), list.end(), [&](const ConsumableEntry& e) { return e.itemId == saleItem; });
            if (it != list.end()) list.erase(it);
        }
        g_Inventory.ClearSlot(saleSlot);
    }
    // The outstanding sale and the selection are reset even when the slot had changed.
    saleSlot = -1;
    saleItem = 0;
    g_Inventory.selectedSlot = -1;
    RefreshBag();
}

void StateInventory::ApplyGiftTaken(int32_t result)
{
    // The outstanding-gift state is cleared before anything else, so a second reply to the same
    // request is ignored.
    if (giftKind < 0) return; // no gift went out
    const int32_t kind = giftKind, id = giftId;
    giftKind = -1;
    giftId = 0;
    acceptedGift = -1;
    // When the result is nonzero, the gift stays in the box and only the support message shows.
    if (result != 0) {
        Box(kTextAskSupport);
        return;
    }
    std::vector<GiftRecord>& box = g_SessionData.giftBox;
    // Only the first gift matching the type and id is removed.
    auto it = std::find_if(box.begin(), box.end(), [&](const GiftRecord& g) { return g.type == kind && g.value2 == id; });
    if (it != box.end()) box.erase(it);
    if (kind == 0) {
        const ItemRecord* item = g_ItemMgr.GetItem(id);
        // A consumable gift stacks onto the slot already holding that id, or goes into a new slot,
        // and the slot's count grows by unitAmount. If neither slot can be found, the item is
        // reported lost.
        if (item && item->useKind != 0) {
            int32_t slot = g_Inventory.FindItem(id);
            if (slot < 0 && g_Inventory.AddItem(id, 0)) slot = g_Inventory.FindItem(id);
            if (slot < 0) {
                Box(kTextItemLost);
            } else {
                g_Inventory.AddCount(slot, item->unitAmount);
                InventorySlot s;
                g_Inventory.GetSlot(&s, slot);
                if (item->useList < 4) {
                    std::vector<ConsumableEntry>& list = g_SessionData.consumables[item->useList];
                    auto e = std::find_if(list.begin(), list.end(), [&](const ConsumableEntry& c) { return c.itemId == id; });
                    if (e != list.end()) {
                        // An entry already in the use list grows by unitAmount, capped at
                        // Inventory::kMaxCount. A new entry takes the slot's whole count (low 16
                        // bits) and the slot index.
                        e->count = static_cast<uint16_t>(std::min<int32_t>(e->count + item->unitAmount, Inventory::kMaxCount));
                    } else {
                        ConsumableEntry c;
                        c.itemId = id;
                        c.count = static_cast<uint16_t>(s.count & 0xffff);
                        c.bagSlot = static_cast<uint8_t>(slot);
                        c.useKind = item->useKind;
                        list.push_back(c);
                    }
                }
            }
        } else if (!g_Inventory.AddItem(id, 0)) {
            Box(kTextItemLost);
        }
    } else {
        // Any gift kind other than 0 is handled as a song: it is marked owned and the low three
        // bits of its flag word are set.
        if (MusicEntry* song = FindMusicEntry(id)) {
            song->ownedFlag = 1;
            song->flagWord |= 7;
        } else {
            Box(kTextSongLost);
        }
    }
    RefreshBag();
    RefreshGiftList();
}

int StateInventory::OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param)
{
    // Only screen messages are read. The reply's pointer argument carries the part or the result,
    // and param carries the bag slot.
    if (type != MSG_SCREEN) return 0;
    switch (code) {
    case OP_WEAR_ITEM_REPLY: ApplyWear(static_cast<int32_t>(pointer), param); break;
    case OP_SELL_ITEM_REPLY: ApplySale(); break;
    case OP_TAKE_GIFT_REPLY: ApplyGiftTaken(static_cast<int32_t>(pointer)); break;
    default: break;
    }
    return 0;
}

void RegisterInventoryScreen()
{
    // The factory makes a new screen object each time the state manager asks for kScreenId.
    StateManager::RegisterState(StateInventory::kScreenId, [] { return new StateInventory; });
}
