/*
 * Runs the shop screen. It lists items or item sets, filtered by shop tab (shopType), kind button,
 * category (1-11, with 12 meaning all) and gender view, in item cells or set panels. It dresses a
 * preview copy of the local player for try-ons, slides a category drawer and a shopkeeper in timed
 * steps, and turns control, scroll, popup and network events into cart, sale and navigation
 * actions. Enter must run first: it builds the preview, loads pictures, caches control rects and
 * fills the list. Update then steps the drawer, keeper and hovered cell pictures each frame, and
 * Leave restores the player's instrument and releases item pictures. Every list fill reads the
 * shared fields category, shopType, kindButton, setMode, genderView and drawerRequest.
 */
#include "Interface/Screens/StateShop.h"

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
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/StringTable.h"
#include "Utility/TimerBase.h"

// Points to the shop that last entered successfully; Leave and the destructor clear it only when
// it still points at that object.
StateShop* StateShop::s_current = nullptr;

// Row is shopType 0-4 and column is kind button 0-5. A value of 0 or more is the item kind that
// FillItemList asks the item manager for. -1 marks a button that ShowKindButtons hides and
// SelectKind ignores.
const int32_t StateShop::kKindTable[5][6] = {
    {26, 20, 22, 24, -1, -1},
    {19, 13, 10, 14, -1, -1},
    {11, 8, 9, 7, 12, -1},
    {6, 23, 5, -1, -1, -1},
    {16, 18, 15, 17, 21, -1},
};

namespace {

constexpr int32_t kShopMusic = 17;
// Category value that stands for every category; it is the first category button and the extra row
// of setCounts.
constexpr int32_t kCategoryAllValue = 12;
// Worn-item slot that falls back to a basic face, not to 0, when a try-on is taken off.
constexpr int32_t kFaceKind = 5;
constexpr int32_t kBasicFaceA = 35; // a non-zero gender
constexpr int32_t kBasicFaceB = 36;
// Hovered cell pictures advance one frame per interval; Update draws no more often than this.
constexpr uint32_t kCellPictureMs = 66;
constexpr uint32_t kDrawerStepMs = 10;
constexpr uint32_t kKeeperStepMs = 10;
// Number of slide steps before the keeper is settled; at 10 ms a step this is about 120 ms.
constexpr int32_t kKeeperSlideSteps = 12;

// The keeper's three pictures (main, eyes closed, talking) by category 1-12.
const char* const kKeeperNames[5][3] = {
    {"Shop_master_v7p_main.kvs", "Shop_master_v7p_CloseEye.kvs", "Shop_master_v7p_Say.kvs"},
    {"shop_master_Aqua_main.kvs", "shop_master_Aqua_Closeeye.kvs", "shop_master_Aqua_Say.kvs"},
    {"Shop_Master_main.kvs", "Shop_Master_CloseEye.kvs", "Shop_Master_Say.kvs"},
    {"Shop_master_graf_main.kvs", "Shop_master_graf_CloseEye.kvs", "Shop_master_graf_Say.kvs"},
    {"shop_master_Event_main.kvs", "shop_master_Event_Closeeye.kvs", "shop_master_Event_Say.kvs"},
};
// Which of the five keepers each category 1-12 shows.
const int32_t kKeeperOfCategory[13] = {2, 0, 1, 2, 3, 2, 3, 1, 0, 2, 3, 4, 2};

// Shifts a control by dx, dy and keeps its size; a null control is ignored.
void MoveRect(Control* c, int32_t dx, int32_t dy)
{
    if (!c) return;
    const RECT& r = c->Rect();
    c->SetRect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

// A missing control yields an all-zero rect, so the rect caches filled in Enter hold no stale
// values.
RECT RectOf(Control* c) { return c ? c->Rect() : RECT{0, 0, 0, 0}; }

// The gender sits in bits 7-10 of shopFlags; e.g. 0x100 >> 7 = 2, which ItemSuitsGender treats as
// fitting either view.
int32_t ItemGender(const ItemRecord& item) { return (item.shopFlags >> 7) & 0xf; }

} // namespace

StateShop::StateShop() = default;

// Clears s_current only if it still names this object, then frees the preview copy that Enter
// allocated.
StateShop::~StateShop()
{
    if (s_current == this) s_current = nullptr;
    delete preview;
    preview = nullptr;
}

// Passes an item whose gender equals the view (0 or 1) or is 2, which fits both views.
bool StateShop::ItemSuitsGender(const ItemRecord& item, int32_t gender)
{
    const int32_t g = ItemGender(item);
    return g == gender || g == 2;
}

// A set's gender is setClass shifted right by 6; e.g. 0x80 gives 2, which FillSetList counts in
// both views.
int32_t StateShop::SetGender(const ItemSetRecord& set) { return set.setClass >> 6; }

// Returns the text unchanged when it measures under 155 px. Otherwise it drops whole characters
// from the end and appends "....", until the result measures under 149 px. A null text is treated
// as empty.
std::string StateShop::FitLevelName(const char* text)
{
    std::string s = text ? text : "";
    if (MeasureTextWidth(s.c_str(), 0) < 155) return s;
    // Character starts, so that a cut never halves a double-byte character.
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size();) {
        starts.push_back(i);
        const auto b = static_cast<unsigned char>(s[i]);
        // A byte of 0x81 or more leads a two-byte character. A lead byte in the last position
        // counts as one byte, so the walk never passes the end.
        i += (b >= 0x81 && i + 1 < s.size()) ? 2 : 1;
    }
    // Tries the longest cut first, starting at the last character start and moving back; at n == 0
    // only "...." remains, and it is returned whatever its width.
    for (size_t n = starts.size(); n-- > 0;) {
        std::string cut = s.substr(0, starts[n]) + "....";
        if (MeasureTextWidth(cut.c_str(), 0) < 149 || n == 0) return cut;
    }
    // Reached only when the string has no characters, so there are no starts to cut at.
    return "....";
}

// --- controls ---------------------------------------------------------------

void StateShop::SetShown(uint32_t code, int32_t shown)
{
    // Sets the visible flag and input together; a code with no control does nothing.
    Control* c = GetControl(code);
    if (!c) return;
    c->active = shown;
    c->SetInputEnabled(shown);
}

// Changes input only and leaves the control visible, so a covered cell still draws.
void StateShop::SetLive(uint32_t code, int32_t live)
{
    if (Control* c = GetControl(code)) c->SetInputEnabled(live);
}

// Item cells and set panels are never live at the same time; set mode shows only the panels.
void StateShop::SwitchModeControls()
{
    const int32_t items = setMode ? 0 : 1;
    for (uint32_t i = 0; i < kCells; ++i) {
        SetShown(kItemIcon + i, items);
        SetShown(kItemName + i, items);
        SetShown(kCartButton + i, items);
        SetShown(kSecondButton + i, items);
        SetShown(kTryOnButton + i, items);
        SetShown(kCellFrame + i, items);
    }
    for (uint32_t i = 0; i < kSetPanels; ++i) SetShown(kSetPanel + i, setMode);
}

// Cells 0 and 1 lie under the open drawer (ShowCells starts at cell 2 then), so their cart,
// second, name and icon controls stop taking input.
void StateShop::CoverDrawerCells(int32_t covered)
{
    for (uint32_t i = 0; i < 2; ++i) {
        SetLive(kCartButton + i, !covered);
        SetLive(kSecondButton + i, !covered);
        SetLive(kItemName + i, !covered);
        SetLive(kItemIcon + i, !covered);
    }
}

void StateShop::SetCategoryButtonsLive(int32_t live)
{
    for (uint32_t i = 0; i < 12; ++i) SetLive(kCategoryAll + i, live);
}

// Shows the frame whose index is the category number, or frame 0 when the category exceeds the
// picture's frame count.
void StateShop::ShowCategory()
{
    Control* c = GetControl(kCategoryImage);
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    a->SetPosition(c->Rect().left, c->Rect().top);
    a->SetFrame(static_cast<uint32_t>(category) <= a->GetFrameCount() ? category : 0);
    a->SetVisible(1);
}

void StateShop::ShowKindButtons()
{
    for (uint32_t k = 0; k < 6; ++k) {
        Control* c = GetControl(kKindButton + k);
        if (!c) continue;
        Animation* a = c->GetAnimation();
        // A -1 table entry hides the button and turns off its input.
        const bool offered = kKindTable[shopType][k] >= 0;
        c->active = offered ? 1 : 0;
        c->SetInputEnabled(offered ? 1 : 0);
        if (!a) continue;
        if (!offered) {
            a->SetVisible(0);
            continue;
        }
        // Frames 2t + 1 (at rest) and 2t + 2 (pressed) belong to shop type t.
        a->SetRestFrame(2 * shopType + 1);
        auto* b = dynamic_cast<Button*>(c);
        // e.g. shopType 2 rests on frame 5 and uses frame 6 while the button is pressed.
        a->SetFrame(2 * shopType + (b && b->IsPressed() ? 2 : 1));
        a->SetVisible(1);
    }
}

// Frame 1 of the box animation is the open box; a null text shows as an empty label.
void StateShop::ShowInfo(const char* text)
{
    if (Control* box = GetControl(kInfoBox); box && box->GetAnimation()) {
        box->GetAnimation()->SetPosition(box->Rect().left, box->Rect().top);
        box->GetAnimation()->SetFrame(1);
        box->GetAnimation()->SetVisible(1);
    }
    SetShown(kInfoText, 1);
    if (auto* l = GetControl<TextLabel>(kInfoText)) l->SetText(text ? text : "");
}

// Returns the box to frame 0 and empties the text, but leaves the label shown.
void StateShop::HideInfo()
{
    if (Control* box = GetControl(kInfoBox); box && box->GetAnimation()) box->GetAnimation()->SetFrame(0);
    if (auto* l = GetControl<TextLabel>(kInfoText)) l->SetText("");
}

// Callers open PACK_AVATAR around this so that the view can load the worn items' pictures.
void StateShop::RefreshPreview()
{
    if (auto* view = GetControl<AvatarView>(kPreview)) view->SetPlayer(preview);
}

// --- enter and leave -------------------------------------------------------

int StateShop::Enter(uint32_t stateId, int32_t param)
{
    // Checked before the base Enter. If the base Enter fails, nothing below runs and s_current
    // keeps its old value.
    if (g_DisplayManager) g_DisplayManager->CheckVideoMemory(1);
    if (!StateBase::Enter(stateId, param)) return 0;
    s_current = this;
    // No order has gone out yet; saleSlot -1 marks that no sell request has been sent during this
    // stay.
    orderSent = 0;
    saleSlot = -1;
    if (g_InputManager && g_InputManager->GetInput()) {
        // Leave sets the input mode back to 0.
        g_InputManager->GetInput()->SetMode(0x30E);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    // Created only when the pointer is null. Leave nulls it after the base leave, so each stay
    // gets its own animation and callback.
    if (!priceAnimation) {
        priceAnimation = new Animation;
        if (g_DisplayManager) g_DisplayManager->AddAnimation(priceAnimation, 0);
    }
    priceAnimation->SetDrawCallback(&StateShop::DrawPrices);

    // Every stay starts from a fresh copy of the local player. The instrument is saved so that
    // Leave can write it back and try-ons can restore the preview's own instrument.
    delete preview;
    preview = new PlayerRecord(g_LocalPlayer);
    savedInstrument = g_LocalPlayer.instrumentId;
    savedInstrumentValue = g_LocalPlayer.instrumentValue;
    ControlRecord params{};
    AvatarView::SetRecordPlayer(&params, preview);
    // The preview wears whole items, not just their shop pictures.
    g_ItemMgr.SetFullPictureLoad(true);
    if (g_StateManager) g_StateManager->OpenPack(PACK_AVATAR);
    CreateAvatarView(kPreview, &params);
    if (g_StateManager) g_StateManager->ClosePack(PACK_AVATAR);

    // Only one of the two gender buttons is shown at a time; the shown one names the current view.
    genderView = g_LocalPlayer.gender ? 1 : 0;
    SetShown(kGenderView0, genderView == 0);
    SetShown(kGenderView1, genderView == 1);

    if (g_StateManager) g_StateManager->OpenPack(PACK_INTERFACE);
    LoadScreenPicture(&fontWon, "Shop_Font_ItemWon.kvs", PACK_INTERFACE);
    LoadScreenPicture(&fontGem, "Shop_Font_ItemGem.kvs", PACK_INTERFACE);
    LoadScreenPicture(&fontBalance, "Shop_GemFont.kvs", PACK_INTERFACE);
    LoadScreenPicture(&newMark, "NewMark.kvs", PACK_INTERFACE);
    if (g_StateManager) g_StateManager->ClosePack(PACK_INTERFACE);

    // setMode and shopType are not reset here, so a second entry keeps the tab and mode of the
    // last visit while the category returns to all.
    category = kCategoryAllValue;
    SwitchModeControls();
    if (setMode) {
        g_ItemMgr.SetFullPictureLoad(true);
        FillSetList(1);
    } else {
        FillItemList(1);
    }
    ShowBag();
    if (g_SoundManager) g_SoundManager->PlayMusic(kShopMusic, 1);
    SetUpKeeper();

    // The layout.
    for (uint32_t i = 0; i < kBagIcons; ++i) {
        Control* c = GetControl(kBagCount + i);
        MoveRect(c, -3, -5);
        if (auto* l = dynamic_cast<TextLabel*>(c)) l->SetOutline(0, 3, 4);
    }
    if (auto* name = GetControl<TextLabel>(kNameLabel)) {
        name->SetOutline(0x191919, 3, 4);
        MoveRect(name, 1, 1);
        char nickname[kNicknameSize + 1];
        // The nickname field may fill all kNicknameSize bytes without a terminator, so at most
        // that many bytes are copied into a buffer one byte larger.
        std::snprintf(nickname, sizeof nickname, "%.*s",
                      static_cast<int>(strnlen(g_LocalPlayer.nickname, kNicknameSize)), g_LocalPlayer.nickname);
        char text[64];
        // e.g. level 7 and nickname "Abc" give " Lv.7:Abc", which FitLevelName then trims to fit.
        std::snprintf(text, sizeof text, " Lv.%d:%s", g_LocalPlayer.level, nickname);
        name->SetText(FitLevelName(text).c_str());
    }
    // The pictures carry their places; the try-on buttons' lie 2 px further right.
    for (uint32_t i = 0; i < kCells; ++i)
        if (Control* c = GetControl(kTryOnButton + i); c && c->GetAnimation()) c->GetAnimation()->MoveBy(2, 0);
    ShowKindButtons();
    // Cached after the label moves above, so the stored rects hold the final positions; each set
    // rect's left edge is pushed 40 px right.
    balanceRects[0] = RectOf(GetControl(kCoinLabel));
    balanceRects[1] = RectOf(GetControl(kCashLabel));
    totalRects[0] = RectOf(GetControl(kCoinTotalLabel));
    totalRects[1] = RectOf(GetControl(kCashTotalLabel));
    for (uint32_t i = 0; i < kSetPanels; ++i) {
        setRects[i] = RectOf(GetControl(kSetPanel + i));
        setRects[i].left += 40;
    }
    // The category buttons stay off until the drawer finishes opening; StepDrawer turns them on.
    SetCategoryButtonsLive(0);
    // Selects the all-button to match category 12 set above.
    SelectRadioButton(kCategoryAll, kCategoryAll, 12);
    ShowCategory();

    // The first kind button is pressed after the first ShowKindButtons, so ShowKindButtons runs
    // again to draw its pressed frame.
    ShowCart(1);
    SetButtonPressed(kKindButton, 1);
    ShowKindButtons();
    // DrawCellPictures hit-tests the pointer against these icon rects, so they must be filled
    // before the first Update.
    for (uint32_t i = 0; i < kCells; ++i) {
        cellRects[i] = RectOf(GetControl(kCellFrame + i));
        iconRects[i] = RectOf(GetControl(kItemIcon + i));
    }
    for (uint32_t i = 0; i < kBagIcons; ++i) MoveRect(GetControl(kBagCount + i), -12, 0);
    HideInfo();
    // The drawer starts closed: frame 0 at the control's position.
    if (Control* drawer = GetControl(kDrawer); drawer && drawer->GetAnimation()) {
        drawer->GetAnimation()->SetPosition(drawer->Rect().left, drawer->Rect().top);
        drawer->GetAnimation()->SetFrame(0);
    }
    return 1;
}

int StateShop::Leave()
{
    // Writes back the instrument saved in Enter, undoing any change made to g_LocalPlayer's
    // instrument while in the shop.
    g_LocalPlayer.instrumentId = savedInstrument;
    g_LocalPlayer.instrumentValue = savedInstrumentValue;
    g_ItemMgr.SetFullPictureLoad(false);
    // Releases each picture that FillItemList acquired, once per listed id, so acquires and
    // releases stay balanced.
    for (int32_t id : itemIds) g_ItemMgr.ReleasePictures(id);
    itemIds.clear();
    itemCount = 0;
    // Empty cells make DrawCellPictures skip every cell until the list is filled again.
    for (Cell& c : cells) c = Cell{};
    if (g_InputManager && g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(0);
    DisableInput();
    g_Inventory.selectedSlot = -1;
    const int r = StateBase::Leave();
    // Layer 0 and the screen's pictures went with the base leave.
    priceAnimation = nullptr;
    for (auto& a : keeperAnimations) a = nullptr;
    for (auto& p : keeperPictures) p = nullptr;
    fontWon = fontGem = fontBalance = newMark = nullptr;
    if (s_current == this) s_current = nullptr;
    return r;
}

// --- the frame ---------------------------------------------------------------

int StateShop::Update()
{
    // Differences of unsigned tick values below stay correct when the counter wraps.
    const uint32_t now = TickTimeOrZero();
    StepDrawer(now);
    AnimateKeeper(now);
    const bool popupOpen = g_StateManager && g_StateManager->GetPopup();
    // Cell pictures stay still while a popup is open; the stamp moves only when they are drawn.
    if (!popupOpen && now - cellStamp >= kCellPictureMs) {
        cellStamp = now;
        DrawCellPictures();
    }
    return 0;
}

void StateShop::DrawCellPictures()
{
    // Set panels have no cell pictures, so set mode does nothing here.
    if (setMode || !g_InputManager) return;
    POINT pointer{0, 0};
    g_InputManager->GetCursorPos(&pointer, nullptr, nullptr);
    for (int32_t i = 0; i < kCells; ++i) {
        Cell& cell = cells[i];
        if (!cell.itemId) continue;
        DXSurface* picture = g_ItemMgr.GetPicture(cell.itemId, 1);
        const RECT& r = iconRects[i];
        const bool inside = pointer.x >= r.left && pointer.x < r.right && pointer.y >= r.top && pointer.y < r.bottom;
        if (inside) {
            // While hovered, a picture with more than one frame cycles through frames 0-11,
            // wrapping after 11; moving the pointer off resets it to 0.
            if (picture && picture->GetFrameCount() > 1) cell.frame = cell.frame >= 11 ? 0 : cell.frame + 1;
        } else {
            cell.frame = 0;
        }
        // A frame beyond the picture's count is not set; e.g. a 5-frame picture at frame 7 keeps
        // the frame it last showed.
        if (picture && static_cast<uint32_t>(cell.frame) < picture->GetFrameCount()) picture->SetFrame(cell.frame);
    }
}

// --- the category drawer -------------------------------------------------------

void StateShop::ToggleDrawer()
{
    // Clicks are ignored while the drawer moves; drawerSettled stays 0 until StepDrawer finishes.
    if (!drawerSettled) return;
    drawerSettled = 0;
    // drawerRequest flips at once and the list layout follows it right away, while StepDrawer
    // animates toward the new state.
    drawerRequest = drawerRequest ? 0 : 1;
    drawerStamp = TickTimeOrZero();
    if (drawerRequest) {
        drawerStep = 0;
        if (setMode) {
            // Panels are cleared and the first one is turned off, because ShowSets leaves panel 0
            // empty while the drawer is open; the bar range gains one slot for it.
            for (uint32_t i = 0; i < kSetPanels; ++i)
                if (auto* p = GetControl<ItemSetPanel>(kSetPanel + i)) p->SetItemSet(nullptr, genderView);
            SetLive(kSetPanel, 0);
            if (auto* bar = GetControl<ScrollBar>(kListBar))
                bar->SetRange(setCounts[category][genderView] + 1, 0);
            firstSet = 0;
            ShowSets();
        } else {
            // Covers cells 0 and 1 and refills, so the list now starts at cell 2.
            CoverDrawerCells(1);
            FillItemList(category == kCategoryAllValue);
        }
    } else {
        // On closing, the category buttons go dead and reset to frame 0 at once. In set mode the
        // panels are refilled only when StepDrawer finishes closing.
        SetCategoryButtonsLive(0);
        for (uint32_t i = 0; i < 12; ++i)
            if (Control* c = GetControl(kCategoryAll + i); c && c->GetAnimation()) c->GetAnimation()->SetFrame(0);
        if (!setMode) {
            CoverDrawerCells(0);
            FillItemList(category == kCategoryAllValue);
        }
    }
}

void StateShop::StepDrawer(uint32_t now)
{
    Control* c = GetControl(kDrawer);
    Animation* a = c ? c->GetAnimation() : nullptr;
    // Opening: every 10 ms the left edge of the source rect moves 3 px left. Step 0 shows columns
    // 142-145, step 47 starts at 1 and step 48 at 0. The step count then reaches 49, which ends
    // the opening and turns on the category buttons.
    if (drawerRequest && !drawerOpen) {
        if (now - drawerStamp < kDrawerStepMs) return;
        drawerStamp = now;
        const int32_t s = drawerStep;
        if (a) {
            a->SetFrame(1);
            a->SetSourceRect(std::max(0, 142 - 3 * s), 0, 145, 300);
            a->SetVisible(1);
        }
        ++drawerStep;
        if (drawerStep > 48) {
            drawerOpen = 1;
            drawerSettled = 1;
            SetCategoryButtonsLive(1);
        }
    } else if (!drawerRequest && drawerOpen) {
        if (now - drawerStamp < kDrawerStepMs) return;
        drawerStamp = now;
        const int32_t s = drawerStep;
        if (a) a->SetSourceRect(std::max(0, std::min(145, 148 - 3 * s)), 0, 145, 300);
        --drawerStep;
        if (drawerStep <= 0) {
            drawerStep = 0;
            drawerOpen = 0;
            drawerSettled = 1;
            if (a) {
                // Clearing the source rect lets frame 0, the closed drawer, show in full.
                a->ClearSourceRect();
                a->SetFrame(0);
            }
            if (setMode) {
                // The bar range loses the extra slot added while the drawer was open.
                if (auto* bar = GetControl<ScrollBar>(kListBar))
                    bar->SetRange(setCounts[category][genderView], 0);
                SetLive(kSetPanel, 1);
                firstSet = 0;
                ShowSets();
            }
        }
    }
}

// --- the keeper ------------------------------------------------------------------

int32_t StateShop::KeeperBase(int32_t forCategory) const
{
    // Category is clamped to 1-12; each category owns three consecutive keeper slots, e.g.
    // category 12 starts at slot 33.
    return (std::clamp(forCategory, 1, 12) - 1) * 3;
}

void StateShop::StopKeeperSounds()
{
    if (!g_SoundManager) return;
    // Covers the greeting (40) and the three talk sounds (44-46) that TalkToKeeper cycles through.
    for (int s = 40; s <= 46; ++s) g_SoundManager->StopInterfaceSound(s);
}

void StateShop::SetUpKeeper()
{
    Control* k = GetControl(kKeeper);
    const int32_t x = k ? k->Rect().left : 0, y = k ? k->Rect().top : 0;
    if (g_StateManager) g_StateManager->OpenPack(PACK_INTERFACE);
    // Loads 36 pictures, three for each category, through kKeeperOfCategory; categories sharing a
    // keeper load the same names again into their own slots.
    for (int32_t c = 1; c <= 12; ++c)
        for (int32_t p = 0; p < 3; ++p) {
            const int32_t i = (c - 1) * 3 + p;
            LoadScreenPicture(&keeperPictures[i], kKeeperNames[kKeeperOfCategory[c]][p], PACK_INTERFACE);
            // A picture that fails to load leaves its animation slot null; all later keeper code
            // checks for null.
            if (!keeperPictures[i]) continue;
            CreateAnimation(&keeperAnimations[i], keeperPictures[i], x, y, 2, nullptr);
            keeperAnimations[i]->SetVisible(0);
        }
    if (g_StateManager) g_StateManager->ClosePack(PACK_INTERFACE);
    // Begins the slide-in for the current category, then selects the first of the five shop tabs
    // and plays the greeting.
    StartKeeper(category);
    SelectRadioButton(kShopTab, kShopTab, 5);
    StopKeeperSounds();
    PlayInterfaceSound(40);
}

void StateShop::StartKeeper(int32_t forCategory)
{
    // Every keeper animation is stopped and hidden, so only the chosen category's three pictures
    // show.
    for (Animation* a : keeperAnimations)
        if (a) {
            a->Stop();
            a->SetVisible(0);
        }
    // The greeting (the third picture) slides in; the keeper itself and its
    // eyes take over once it is in place.
    const int32_t base = KeeperBase(forCategory);
    for (int32_t p = 0; p < 3; ++p)
        if (Animation* a = keeperAnimations[base + p]) {
            // The talk picture starts on frame 1 and the body and eyes on frame 0; AnimateKeeper
            // sets talk back to 0 when the slide ends.
            a->SetFrame(p == 2 ? 1 : 0);
            a->SetVisible(1);
        }
    // Restarts the slide from step 0 and forgets any talk already played.
    keeperSlide = 0;
    keeperSettled = 0;
    talkPlayed = 0;
    keeperStamp = blinkStamp = TickTimeOrZero();
}

void StateShop::AnimateKeeper(uint32_t now)
{
    Control* k = GetControl(kKeeper);
    const int32_t x = k ? k->Rect().left : 0, y = k ? k->Rect().top : 0;
    const int32_t base = KeeperBase(category);
    if (!keeperSettled) {
        if (now - keeperStamp < kKeeperStepMs) return;
        keeperStamp = now;
        ++keeperSlide;
        const int32_t a = keeperSlide;
        // Steps 1-3 give -55, -60 and -65 px, backing off to the left. From step 4 the offset is
        // 6a - 70: -46 at step 4 and 2 px right of the control at step 12.
        const int32_t dx = a > 3 ? a * 6 - 70 : -5 * a - 50;
        for (int32_t p = 0; p < 3; ++p)
            if (Animation* anim = keeperAnimations[base + p]) anim->SetPosition(x + dx, y);
        // Once settled, the body rests on frame 1, and the first talk waits a random 100-349 ms.
        if (keeperSlide >= kKeeperSlideSteps) {
            keeperSettled = 1;
            if (Animation* talk = keeperAnimations[base + 2]) talk->SetFrame(0);
            if (Animation* body = keeperAnimations[base]) {
                body->SetRestFrame(1);
                body->SetFrame(1);
            }
            talkStamp = now;
            talkDelay = 100 + static_cast<uint32_t>(std::rand() % 250);
        }
        return;
    }
    Animation* eyes = keeperAnimations[base + 1];
    Animation* body = keeperAnimations[base];
    // When not talking, the eyes picture is set at random to frame 0 or 1 every 100 ms.
    if (!keeperTalking) {
        talkPlayed = 0;
        if (now - blinkStamp >= 100) {
            blinkStamp = now;
            if (eyes) eyes->SetFrame(std::rand() % 2);
        }
    } else if (!talkPlayed && now - talkStamp >= talkDelay) {
        talkPlayed = 1;
        if (eyes) eyes->SetFrame(0);
        if (body) {
            // The body rests on frame 2 or 3 at random, and Play gets a random 30-59 as its second
            // argument.
            body->SetRestFrame(2 + std::rand() % 2);
            body->Play(1, 30 + static_cast<uint32_t>(std::rand() % 30), 0, 0);
        }
    }
}

void StateShop::TalkToKeeper()
{
    StopKeeperSounds();
    // Cycles the voice 4, 5, 6, 4 and so on; any other value, such as the starting one, restarts
    // at 4, so the sounds are 44-46.
    keeperVoice = keeperVoice >= 4 && keeperVoice < 6 ? keeperVoice + 1 : 4;
    PlayInterfaceSound(40 + keeperVoice);
    keeperTalking = 1;
    talkPlayed = 0;
    talkStamp = TickTimeOrZero();
    talkDelay = 100 + static_cast<uint32_t>(std::rand() % 250);
}

// --- lists -----------------------------------------------------------------------

void StateShop::FillItemList(int32_t all)
{
    // A -1 kind leaves the list empty.
    const int32_t kind = kKindTable[shopType][kindButton];
    std::vector<int32_t> found;
    if (kind >= 0) {
        // The all flag or category 12 uses the sorted lookup of every category; otherwise only the
        // current category is searched.
        if (all || category == kCategoryAllValue) g_ItemMgr.GetItemsOfKindSorted(kind, found);
        else g_ItemMgr.GetItemsOfKind(kind, category, found);
    }
    // Old pictures are released before the new ones are acquired, and the avatar pack is open only
    // while acquiring.
    for (int32_t id : itemIds) g_ItemMgr.ReleasePictures(id);
    itemIds.clear();
    if (g_StateManager) g_StateManager->OpenPack(PACK_AVATAR);
    for (int32_t id : found) {
        const ItemRecord* item = g_ItemMgr.GetItem(id);
        if (!item || !ItemSuitsGender(*item, genderView)) continue;
        itemIds.push_back(id);
        g_ItemMgr.AcquirePictures(id);
    }
    if (g_StateManager) g_StateManager->ClosePack(PACK_AVATAR);
    itemCount = static_cast<int32_t>(itemIds.size());
    firstItem = 0;
    // Two items per row. e.g. 9 items with the drawer closed give 9/2 + 0 + 1 = 5 steps, or 6 with
    // the drawer open.
    if (auto* bar = GetControl<ScrollBar>(kListBar)) bar->SetRange(itemCount / 2 + drawerRequest + 1, 0);
    ShowCells();
}

void StateShop::ShowCells()
{
    // With the drawer open, cells 0 and 1 are blank, so at firstItem 0 cell 2 shows item 0.
    const int32_t start = drawerRequest ? 2 : 0;
    for (int32_t c = 0; c < kCells; ++c) {
        int32_t id = 0;
        const int32_t index = firstItem + c - start;
        if (c >= start && index >= 0 && index < itemCount) id = itemIds[static_cast<size_t>(index)];
        // A cell whose item changed starts its hover animation over at frame 0.
        if (cells[c].itemId != id) cells[c].frame = 0;
        cells[c].itemId = id;
        const ItemRecord* item = id ? g_ItemMgr.GetItem(id) : nullptr;
        const auto code = static_cast<uint32_t>(c);
        if (auto* l = GetControl<TextLabel>(kItemName + code)) {
            l->SetOutline(0x191919, 3, 4);
            l->SetText(item ? item->name.c_str() : "");
        }
        if (auto* icon = GetControl<IconControl>(kItemIcon + code))
            icon->SetImage(item ? g_ItemMgr.GetPicture(id, 1) : nullptr);
        // The buttons of covered cells keep the state CoverDrawerCells gave them; other cells turn
        // their buttons on only when they hold an item.
        if (!setMode && (c >= 2 || !drawerRequest)) {
            SetLive(kCartButton + code, id != 0);
            SetLive(kSecondButton + code, id != 0);
            SetLive(kTryOnButton + code, id != 0);
        }
    }
}

void StateShop::FillSetList(int32_t all)
{
    // Counted once per shop object for categories 1-11; each set also counts toward category 12,
    // and a set of gender 2 counts in both views.
    if (!setsCounted) {
        setsCounted = 1;
        std::memset(setCounts, 0, sizeof setCounts);
        for (int32_t c = 1; c <= 11; ++c) {
            std::vector<int32_t> ids;
            g_ItemMgr.GetSetsOfCategory(c, ids);
            for (int32_t id : ids) {
                const ItemSetRecord* set = g_ItemMgr.GetSet(id);
                if (!set) continue;
                const int32_t g = SetGender(*set);
                for (int32_t view = 0; view < 2; ++view)
                    if (g == view || g == 2) {
                        ++setCounts[c][view];
                        ++setCounts[kCategoryAllValue][view];
                    }
            }
        }
    }
    std::vector<int32_t> found;
    // The all flag or category 12 lists every set in sorted order; the result is then filtered by
    // gender view.
    if (all || category == kCategoryAllValue) g_ItemMgr.GetAllSetsSorted(found);
    else g_ItemMgr.GetSetsOfCategory(category, found);
    setIds.clear();
    for (int32_t id : found) {
        const ItemSetRecord* set = g_ItemMgr.GetSet(id);
        if (!set) continue;
        const int32_t g = SetGender(*set);
        if (g == genderView || g == 2) setIds.push_back(id);
    }
    firstSet = 0;
    // The range gains one slot while the drawer is open, matching the panel ShowSets leaves empty.
    if (auto* bar = GetControl<ScrollBar>(kListBar))
        bar->SetRange(static_cast<int32_t>(setIds.size()) + drawerRequest, 0);
    ShowSets();
}

void StateShop::ShowSets()
{
    // With the drawer open, panel 0 stays empty. Outside set mode every panel is cleared.
    const int32_t start = drawerRequest ? 1 : 0;
    if (g_StateManager) g_StateManager->OpenPack(PACK_AVATAR);
    for (int32_t p = 0; p < kSetPanels; ++p) {
        auto* panel = GetControl<ItemSetPanel>(kSetPanel + static_cast<uint32_t>(p));
        if (!panel) continue;
        const int32_t index = firstSet + p - start;
        const ItemSetRecord* set = nullptr;
        if (setMode && p >= start && index >= 0 && index < static_cast<int32_t>(setIds.size()))
            set = g_ItemMgr.GetSet(setIds[static_cast<size_t>(index)]);
        panel->SetItemSet(set, genderView);
    }
    if (g_StateManager) g_StateManager->ClosePack(PACK_AVATAR);
}

void StateShop::RefillList()
{
    // Each fill resets the scroll position to the top.
    if (setMode) FillSetList(category == kCategoryAllValue);
    else FillItemList(category == kCategoryAllValue);
}

// --- tabs and filters -------------------------------------------------------------------

void StateShop::SelectShopType(int32_t type)
{
    StopKeeperSounds();
    // Type is clamped to 0-4, so the selected tab and shopType always agree.
    SelectRadioButton(kShopTab + static_cast<uint32_t>(std::clamp(type, 0, 4)), kShopTab, 5);
    for (uint32_t k = 0; k < 6; ++k) SetButtonPressed(kKindButton + k, 0);
    PlayInterfaceSound(10);
    shopType = static_cast<uint8_t>(std::clamp(type, 0, 4));
    kindButton = 0;
    const int32_t oldMode = setMode;
    // Tab 0 starts in set mode, because its first kind button lists sets; the other tabs list
    // items.
    if (shopType == 0) {
        setMode = 1;
        g_ItemMgr.SetFullPictureLoad(true);
    } else {
        setMode = 0;
        g_ItemMgr.SetFullPictureLoad(false);
    }
    if (kKindTable[shopType][0] >= 0) SetButtonPressed(kKindButton, 1);
    ShowKindButtons();
    // Controls switch only when the mode changes, since SwitchModeControls shows and turns on
    // every cell or panel.
    if (oldMode != setMode) SwitchModeControls();
    RefillList();
    // After a refill the drawer may still be open, so its cells or panel are covered again.
    if (drawerRequest) {
        if (setMode) SetLive(kSetPanel, 0);
        else CoverDrawerCells(1);
    }
}

void StateShop::SelectKind(int32_t button)
{
    // An out-of-range or unoffered button is ignored without a sound.
    if (button < 0 || button > 5 || kKindTable[shopType][button] < 0) return;
    PlayInterfaceSound(10);
    SelectRadioButton(kKindButton + static_cast<uint32_t>(button), kKindButton, 6);
    kindButton = static_cast<uint8_t>(button);
    ShowKindButtons();
    const int32_t oldMode = setMode;
    // Only tab 0 mixes modes: its button 0 lists sets and its other buttons list items.
    if (shopType == 0) {
        setMode = button == 0 ? 1 : 0;
        g_ItemMgr.SetFullPictureLoad(setMode != 0);
    }
    if (oldMode != setMode) SwitchModeControls();
    RefillList();
    if (drawerRequest) {
        if (setMode) SetLive(kSetPanel, 0);
        else CoverDrawerCells(1);
    }
}

void StateShop::SelectCategory(int32_t newCategory)
{
    PlayInterfaceSound(28);
    // Out-of-range values are clamped to 1-12.
    category = std::clamp(newCategory, 1, 12);
    // Category 12 maps to the all-button at offset 0, and categories 1-11 to the same offset; e.g.
    // category 3 selects kCategoryAll + 3.
    const uint32_t button = category == kCategoryAllValue ? kCategoryAll : kCategoryAll + static_cast<uint32_t>(category);
    SelectRadioButton(button, kCategoryAll, 12);
    ShowCategory();
    // The keeper slides in again for the new category.
    StartKeeper(category);
    RefillList();
}

void StateShop::SetGenderView(int32_t view)
{
    PlayInterfaceSound(27);
    // Any non-zero view becomes 1.
    genderView = view ? 1 : 0;
    SetShown(kGenderView0, genderView == 0);
    SetShown(kGenderView1, genderView == 1);
    RefillList();
}

// --- try-on -------------------------------------------------------------------------------

int32_t StateShop::TryOnItem(int32_t itemId)
{
    const ItemRecord* item = itemId ? g_ItemMgr.GetItem(itemId) : nullptr;
    if (!item || !preview) return 0;
    // Checks the local player's gender, not the list's gender view, so an item listed under the
    // other view is refused with a message.
    if (!ItemSuitsGender(*item, g_LocalPlayer.gender ? 1 : 0)) {
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, LookupString(136), 0);
        return 0;
    }
    const int32_t kind = item->kind;
    // Kinds 15-18 are instruments and go in the instrument slot; other kinds below kWornItemKinds
    // go in the worn-item slot of the same index.
    if (kind >= 15 && kind <= 18) {
        // A second try of the same instrument gives back the player's own.
        if (preview->instrumentId == itemId) preview->SetInstrument(savedInstrument, savedInstrumentValue);
        else preview->SetInstrument(itemId, 0);
    } else if (kind < kWornItemKinds) {
        // Trying on the item already worn takes it off: the face falls back to a basic face chosen
        // by the preview's gender, and any other slot becomes 0.
        if (preview->wornItems[kind].id == itemId) {
            const int32_t basic = kind == kFaceKind ? (preview->gender ? kBasicFaceA : kBasicFaceB) : 0;
            preview->SetWornItemValue(kind, basic);
        } else {
            preview->SetWornItemValue(kind, itemId);
        }
    }
    // Full pictures must be on before the redraw so the preview draws whole items.
    g_ItemMgr.SetFullPictureLoad(true);
    if (g_StateManager) g_StateManager->OpenPack(PACK_AVATAR);
    RefreshPreview();
    if (g_StateManager) g_StateManager->ClosePack(PACK_AVATAR);
    return 1;
}

int32_t StateShop::TryOnSet(int32_t setId)
{
    const ItemSetRecord* set = g_ItemMgr.GetSet(setId);
    if (!set || !preview) return 0;
    const int32_t g = SetGender(*set);
    if (g != (g_LocalPlayer.gender ? 1 : 0) && g != 2) {
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, LookupString(168), 0);
        return 0;
    }
    *preview = g_LocalPlayer;
    preview->SetInstrument(savedInstrument, savedInstrumentValue);
    // At most kSetItemCount entries are read; zero ids and unknown items are skipped.
    for (int32_t i = 0; i < std::min<int32_t>(set->itemCount, kSetItemCount); ++i) {
        const ItemRecord* item = g_ItemMgr.GetItem(set->itemIds[i]);
        if (!item || !set->itemIds[i]) continue;
        if (item->kind >= 15 && item->kind <= 18) preview->SetInstrument(item->id, 0);
        else if (item->kind < kWornItemKinds) preview->SetWornItemValue(item->kind, item->id);
    }
    if (g_StateManager) g_StateManager->OpenPack(PACK_AVATAR);
    RefreshPreview();
    if (g_StateManager) g_StateManager->ClosePack(PACK_AVATAR);
    return 1;
}

void StateShop::Undress()
{
    if (!preview) return;
    *preview = g_LocalPlayer;
    preview->SetInstrument(savedInstrument, savedInstrumentValue);
    if (g_StateManager) g_StateManager->OpenPack(PACK_AVATAR);
    RefreshPreview();
    if (g_StateManager) g_StateManager->ClosePack(PACK_AVATAR);
}

// --- events -------------------------------------------------------------------------------

int StateShop::OnControlPress(uint32_t controlId)
{
    if (controlId >= kShopTab && controlId < kShopTab + 5) {
        SelectShopType(static_cast<int32_t>(controlId - kShopTab));
    } else if (controlId >= kKindButton && controlId < kKindButton + 6) {
        SelectKind(static_cast<int32_t>(controlId - kKindButton));
    } else if (controlId >= kCategoryAll && controlId < kCategoryAll + 12) {
        // The button at offset 0 stands for category 12; the others use their offset as the
        // category.
        const int32_t c = controlId == kCategoryAll ? kCategoryAllValue : static_cast<int32_t>(controlId - kCategoryAll);
        SelectCategory(c);
    } else if (controlId == kKeeper) {
        TalkToKeeper();
    }
    return 0;
}

int StateShop::OnControlRelease(uint32_t controlId)
{
    if (controlId >= kCartButton && controlId < kCartButton + kCells) {
        // Passes the item id shown in the released cell, which is 0 for an empty cell.
        PutItemInCart(cells[controlId - kCartButton].itemId);
        return 0;
    }
    if (controlId >= kTryOnButton && controlId < kTryOnButton + kCells) {
        TryOnItem(cells[controlId - kTryOnButton].itemId);
        return 0;
    }
    if (controlId >= kSetPanel && controlId < kSetPanel + kSetPanels) {
        auto* panel = GetControl<ItemSetPanel>(controlId);
        if (!panel || !panel->HasSet()) return 0;
        // Panel button 1 puts the set in the cart and button 2 tries it on; panels without a set
        // do nothing.
        if (panel->GetPressedButton() == 1) PutSetInCart(panel->GetSetId());
        else if (panel->GetPressedButton() == 2) TryOnSet(panel->GetSetId());
        return 0;
    }
    if (controlId >= kCartRow && controlId < kCartRow + kCartRows) {
        // Takes the full control id, not the row offset.
        RemoveFromCart(controlId);
        return 0;
    }
    if (controlId >= kBagIcon && controlId < kBagIcon + kBagIcons) {
        SelectBagSlot(static_cast<int32_t>(controlId - kBagIcon));
        return 0;
    }
    switch (controlId) {
    case kBackButton:
        PlayInterfaceSound(35);
        // Asks for the lobby screen and also tells the server.
        if (g_StateManager) g_StateManager->RequestState(SCREEN_LOBBY);
        SendRequest(OP_BACK_TO_LOBBY, 0);
        break;
    case kInventoryButton:
        if (g_StateManager) g_StateManager->RequestState(SCREEN_INVENTORY);
        break;
    case kSellButton: SellSelected(); break;
    case kPrevCategory:
    case kNextCategory: {
        // Wraps around: next from 12 gives 1, and back from 1 gives 12.
        int32_t c = category + (controlId == kNextCategory ? 1 : -1);
        if (c < 1) c = 12;
        if (c > 12) c = 1;
        SelectCategory(c);
        break;
    }
    // Only the button of the current view is shown, so pressing it switches to the other view.
    case kGenderView0: SetGenderView(1); break;
    case kGenderView1: SetGenderView(0); break;
    case kDrawerButton: ToggleDrawer(); break;
    case kUndressButton: Undress(); break;
    case kShowCart: ShowCart(1); break;
    case kHideCart: ShowCart(0); break;
    case kCartBack: StepCartPage(0); break;
    case kCartForward: StepCartPage(1); break;
    case kBuyButton: BuyForSelf(); break;
    case kGiftButton: BuyAsGift(); break;
    default: break;
    }
    return 0;
}

int StateShop::OnControlDoubleClick(uint32_t controlId)
{
    // A double-click on an item icon tries the item on, as its try-on button does.
    if (controlId >= kItemIcon && controlId < kItemIcon + kCells) TryOnItem(cells[controlId - kItemIcon].itemId);
    return 0;
}

int StateShop::OnControlHold(uint32_t controlId)
{
    if (controlId >= kSetPanel && controlId < kSetPanel + kSetPanels) {
        auto* panel = GetControl<ItemSetPanel>(controlId);
        const ItemSetRecord* set = panel && panel->HasSet() ? g_ItemMgr.GetSet(panel->GetSetId()) : nullptr;
        // Holding a set panel shows the set's name; holding an item icon shows the item's
        // description.
        if (set) ShowInfo(set->name.c_str());
    } else if (controlId >= kItemIcon && controlId < kItemIcon + kCells) {
        const int32_t id = cells[controlId - kItemIcon].itemId;
        const ItemRecord* item = id ? g_ItemMgr.GetItem(id) : nullptr;
        if (item) ShowInfo(item->description.c_str());
    }
    return 0;
}

int StateShop::OnControlHoldEnd(uint32_t)
{
    // Ending any hold hides the info box and ends the keeper's talk.
    HideInfo();
    keeperTalking = 0;
    return 0;
}

int StateShop::OnScrollForward(uint32_t controlId, int32_t, int32_t b)
{
    // Scroll at least one step, even when b is 0.
    const int32_t steps = std::max(1, std::abs(b));
    if (controlId == kListBar) {
        if (setMode) {
            // Set panels move one set per step. The last first-index leaves the shown panels full,
            // one fewer while the drawer is open.
            const int32_t shown = drawerRequest ? kSetPanels - 1 : kSetPanels;
            const int32_t last = std::max(0, static_cast<int32_t>(setIds.size()) - shown);
            firstSet = std::min(firstSet + steps, last);
            ShowSets();
        } else {
            const int32_t shown = drawerRequest ? kCells - 2 : kCells;
            // Items move a row of two per step. The count is rounded up to even, e.g. 9 becomes
            // 10, before the shown cells are subtracted.
            const int32_t last = std::max(0, (itemCount + 1) / 2 * 2 - shown);
            firstItem = std::min(firstItem + 2 * steps, last);
            ShowCells();
        }
    } else if (controlId == kBagBar) {
        // The bag moves two slots per step and stops at offset 20.
        bagOffset = std::min(bagOffset + 2 * steps, 20);
        ShowBag();
    } else {
        // Other controls return before the sound, so only handled scrolls play it.
        return 0;
    }
    PlayInterfaceSound(20);
    return 0;
}

int StateShop::OnScrollBack(uint32_t controlId, int32_t, int32_t b)
{
    const int32_t steps = std::max(1, std::abs(b));
    if (controlId == kListBar) {
        if (setMode) {
            // Scrolling back stops at the first set, first item or bag offset 0.
            firstSet = std::max(0, firstSet - steps);
            ShowSets();
        } else {
            firstItem = std::max(0, firstItem - 2 * steps);
            ShowCells();
        }
    } else if (controlId == kBagBar) {
        bagOffset = std::max(0, bagOffset - 2 * steps);
        ShowBag();
    } else {
        return 0;
    }
    PlayInterfaceSound(19);
    return 0;
}

int StateShop::OnMessage(int32_t, int32_t code, intptr_t, int32_t)
{
    switch (code) {
    case OP_SELL_ITEM_REPLY: OnSaleDone(); break;
    case OP_PURCHASE_CONFIRMED_REPLY: OnOrderAccepted(); break;
    case OP_PAY_ITEMS_REPLY: ShowBag(); break;
    default: break;
    }
    return 0;
}

int StateShop::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // Only the low 12 bits of subId name the confirmation.
    const int32_t id = subId & 0xFFF;
    if (popupType == POPUP_CONFIRM2 && id == kBuyConfirmId) {
        // Answer 1 to the buy confirmation confirms order type 1.
        if (result == 1) ConfirmOrder(1);
    } else if (popupType == POPUP_CONFIRM3 && id == kGiftConfirmId) {
        // The three-button gift question hands its yes or no to OnGiftAnswer.
        OnGiftAnswer(result == 1);
    } else if (popupType == POPUP_CONFIRM2 && id == kGiftConfirmId) {
        // The two-button gift confirmation acts only while the cart is marked sent, and clears the
        // mark first so a repeated answer does nothing.
        if (result == 1 && g_PurchaseCart && g_PurchaseCart->GetSent()) {
            g_PurchaseCart->SetSent(0);
            ConfirmOrder(2);
        }
    } else if (popupType == POPUP_CONFIRM2 && id == kSellConfirmId) {
        if (result == 1) SendRequest(OP_SELL_ITEM, 0);
    }
    // The base handler runs for every popup, handled or not.
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

int StateShop::SendRequest(int32_t opcode, int32_t)
{
    // Without a client nothing is sent and 0 is returned.
    if (!g_GameClient) return 0;
    switch (opcode) {
    case OP_SELL_ITEM: {
        // Sells the selected inventory slot by writing its slot index and item id; they are kept
        // in saleSlot and saleItem only if the send succeeds.
        const int32_t slot = g_Inventory.selectedSlot;
        InventorySlot s;
        g_Inventory.GetSlot(&s, slot);
        Packet request(OP_SELL_ITEM);
        request.WriteI32(slot);
        request.WriteI32(s.itemId);
        const int sent = g_GameClient->SendPacket(request, 1, 0);
        if (sent) {
            saleSlot = slot;
            saleItem = s.itemId;
        }
        return sent;
    }
    case OP_BACK_TO_LOBBY: {
        Packet request(OP_BACK_TO_LOBBY);
        return g_GameClient->SendPacket(request, 0, 0);
    }
    case OP_PURCHASE_CONFIRMED: {
        Packet request(OP_PURCHASE_CONFIRMED);
        return g_GameClient->SendPacket(request, 1, 0);
    }
    default: return 0;
    }
}

void RegisterShopScreen()
{
    // Registers a factory that makes a new StateShop each time the screen id is requested.
    StateManager::RegisterState(StateShop::kScreenId, [] { return new StateShop; });
}
