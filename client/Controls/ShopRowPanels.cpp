// The rows of the purchase cart and the gift box, and the shop's item-set cards.
#include "Controls/RowPanels.h"

#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Network/PlayerRecord.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The names of the item kinds 0-24.
const char* const kItemKindNames[kItemKindCount] = {
    "身体", "左胳膊", "右胳膊", "左手", "鼓槌", "脸", "帽子", "眼镜", "耳环", "项链", "服装饰品", "装饰品", "手套",
    "裤子", "鞋", "键盘", "吉他", "鼓", "贝斯", "上衣", "翅膀", "乐器饰品", "宠物", "装饰品2", "技能道具"};

// A 16-byte buffer holds any int32_t in decimal, since the longest, -2147483648, needs 11
// characters plus the terminator.
std::string NumberText(int32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    return text;
}

} // namespace

// ---- the cart and gift rows ----

void ListEntryRowPanel::LayOut(bool gift)
{
    // Only children 0-4 that have an animation are adjusted. Edge moves add up: a gift row's child
    // 3 gets (0, 2, 0, 0) and then (5, 0, 20, 0), and its child 2 gets (0, 2, 0, 0) and then (0,
    // 0, 10, 0). Each child is placed after its moves.
    for (uint32_t i = 0; i < 5; ++i) {
        Control* c = GetChild(i);
        if (!c || !c->GetAnimation()) continue;
        if (i == 0 || i == 2 || i == 3) MoveChildEdges(i, 0, 2, 0, 0);
        if (i == 3) MoveChildEdges(i, gift ? 5 : 0, 0, 20, 0);
        if (i == 2 && gift) MoveChildEdges(i, 0, 0, 10, 0);
        PlaceChild(i, 0, 0, 2);
    }
}

// Drains the whole mouse queue on each call. A press counts only inside child 4's area. A release
// always clears pressed but reaches the owner only when it happens inside that area, so pressing,
// sliding off and releasing sends no release.
int ListEntryRowPanel::ProcessMouseEvents(int32_t cursorX, int32_t cursorY)
{
    InputEvent e;
    while (mouseQueue && mouseQueue->Pop(&e)) {
        const bool inStrip = PointIn(4, cursorX, cursorY);
        if (e.type == CONTROL_PRESS) {
            if (!inStrip) continue;
            pressed = 1;
            Report(e.type, e.value, 0);
        } else if (e.type == CONTROL_RELEASE) {
            pressed = 0;
            if (inStrip) Report(e.type, e.value, 0);
        }
    }
    return 0;
}

int ListEntryRowPanel::Render(DXSurface* target)
{
    Control::Render(target);
    // The hover strip is drawn after the base render, and only for an active row that holds an
    // entry.
    if (active && shown) ShowHoverStrip(4);
    return 0;
}

// Blanks the icon frame, the strip frame and labels 0, 2 and 3, and sets shown to 0 so Render
// skips the strip. The stored entry or gift data is left as it was.
void ListEntryRowPanel::Clear()
{
    shown = 0;
    SetChildFrame(1, 0);
    SetChildFrame(4, 0);
    for (uint32_t i : {0u, 2u, 3u}) SetLabel(i, nullptr);
}

void CartRowPanel::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    Control::SetChildren(newChildren, newChildLayout);
    LayOut(false);
}

// Items and songs show the cash price with M, or, when there is none, the coin price with G. A set
// shows cash first, else coin, and ids 5-8 use G. For example, an item with cashPrice 0 and
// coinPrice 300 gives "     300G" (width 8, then the unit).
std::string CartRowPanel::PriceText(const CartEntry& e)
{
    int32_t price = 0;
    char unit = 'M';
    if (e.type == PurchaseCart::kItem || e.type == PurchaseCart::kSong) {
        if (e.cashPrice) price = e.cashPrice;
        else if (e.coinPrice) {
            price = e.coinPrice;
            unit = 'G';
        }
    } else if (e.type == PurchaseCart::kSet) {
        price = e.cashPrice ? e.cashPrice : e.coinPrice;
        if (e.id >= 5 && e.id <= 8) unit = 'G';
    }
    // A zero price, or any other entry type, gives an empty price label.
    if (!price) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%8d%c", price, unit);
    return text;
}

void CartRowPanel::SetEntry(const CartEntry* newEntry, int32_t number)
{
    if (!newEntry) {
        Clear();
        return;
    }
    entry = *newEntry;
    // Forcing a terminator into the copied name keeps SetLabel from reading past the array,
    // whatever the source held.
    entry.name[sizeof entry.name - 1] = '\0';
    shown = 1;
    SetLabel(0, NumberText(number).c_str());
    // Types 0-2 show frames 1-3; any other type shows frame 0.
    SetChildFrame(1, entry.type >= 0 && entry.type <= 2 ? entry.type + 1 : 0);
    SetLabel(2, entry.name);
    SetLabel(3, PriceText(entry).c_str());
}

void GiftRowPanel::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    Control::SetChildren(newChildren, newChildLayout);
    LayOut(true);
}

// Type 1 is a song found by value2, and its title is bounded by strnlen because the field need not
// end in NUL. Any other type is an item found by value2, with its kind's name in brackets. An
// unknown song or item gives an empty name.
std::string GiftRowPanel::GiftName(const GiftRecord& g)
{
    if (g.type == 1) {
        const MusicEntry* song = FindMusicEntry(g.value2);
        return song ? std::string(song->header.title, strnlen(song->header.title, sizeof song->header.title))
                    : std::string();
    }
    const ItemRecord* item = g_ItemMgr.GetItem(g.value2);
    if (!item) return std::string();
    // A kind the table has no name for leaves the name alone.
    if (item->kind >= kItemKindCount) return item->name;
    return item->name + "(" + kItemKindNames[item->kind] + ")";
}

void GiftRowPanel::SetGift(const GiftRecord* newGift, int32_t number)
{
    if (!newGift) {
        Clear();
        return;
    }
    gift = *newGift;
    // The name is built once and kept in giftName alongside the gift, and label 2 shows it.
    giftName = GiftName(gift);
    index = number;
    shown = 1;
    SetLabel(0, NumberText(number).c_str());
    // Frame 2 marks a song gift (type 1); every other gift shows frame 1.
    SetChildFrame(1, gift.type == 1 ? 2 : 1);
    SetLabel(2, giftName.c_str());
    // The sender text is cut at its first NUL or at the end of the field, whichever comes first.
    const std::string sender(gift.text, strnlen(gift.text, sizeof gift.text));
    SetLabel(3, sender.c_str());
}

// ---- ItemSetPanel ----

void ItemSetPanel::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    Control::SetChildren(newChildren, newChildLayout);
    // Children 0-12 are placed. Below, the code uses 0 (card frame), 1 (preview), 2-7 (labels), 8
    // (hint) and 9-10 (buttons).
    for (uint32_t i = 0; i < 13; ++i) PlaceChild(i, 0, 0, 2);
}

// Null when child 1 is missing or is not an AvatarView.
AvatarView* ItemSetPanel::Preview() const { return dynamic_cast<AvatarView*>(GetChild(1)); }

RECT ItemSetPanel::GetHintRect() const
{
    Control* hint = GetChild(8);
    return hint ? hint->Rect() : RECT{};
}

void ItemSetPanel::SetItemSet(const ItemSetRecord* set, uint8_t gender)
{
    // The card is reset before anything else, so a set with fewer items, or no set, leaves no
    // names or id from the previous one.
    setId = 0;
    SetChildFrame(0, 1);
    for (uint32_t i = 2; i <= 7; ++i) SetLabel(i, nullptr);
    AvatarView* view = Preview();
    if (!set) {
        shown = 0;
        if (view) {
            view->SetPlayer(nullptr);
            // On both paths the preview's origin is its rectangle's corner less (90, 60).
            view->originX = view->Rect().left - 90;
            view->originY = view->Rect().top - 60;
        }
        SetChildFrame(0, 0);
        return;
    }
    shown = 1;
    setId = set->id;
    // The set's items on a player of that gender: at most the five a set holds.
    auto wearer = std::make_unique<PlayerRecord>();
    wearer->SetGender(gender);
    // Clamping to kSetItemCount keeps itemIds in bounds: an itemCount of 7 reads five ids.
    const int32_t n = set->itemCount < kSetItemCount ? set->itemCount : kSetItemCount;
    for (int32_t k = 0; k < n; ++k) {
        const ItemRecord* item = g_ItemMgr.GetItem(set->itemIds[k]);
        if (!item) continue;
        // Items of kinds 15-18 also set the wearer's instrument id; every item found is worn in
        // its own kind's slot.
        if (item->kind >= 15 && item->kind <= 18) wearer->SetInstrumentId(set->itemIds[k]);
        wearer->SetWornItemValue(item->kind, set->itemIds[k]);
    }
    SetLabel(2, set->name.c_str());
    if (view) {
        view->SetPlayer(wearer.get());
        view->clipRect = RECT{89, 60, 213, 210};
        view->originX = view->Rect().left - 90;
        view->originY = view->Rect().top - 60;
    }
    for (int32_t k = 0; k < n; ++k) {
        const ItemRecord* item = g_ItemMgr.GetItem(set->itemIds[k]);
        // Labels 3 onward list the items in order. An id the item manager does not know leaves its
        // label empty.
        SetLabel(static_cast<uint32_t>(3 + k), item ? item->name.c_str() : nullptr);
    }
}

int ItemSetPanel::ProcessMouseEvents(int32_t cursorX, int32_t cursorY)
{
    InputEvent e;
    while (mouseQueue && mouseQueue->Pop(&e)) {
        // Child 9 is button 1 and child 10 is button 2; when both contain the cursor, child 9
        // wins.
        const int32_t button = PointIn(9, cursorX, cursorY) ? 1 : PointIn(10, cursorX, cursorY) ? 2 : 0;
        switch (e.type) {
        case CONTROL_PRESS:
            if (!button) break;
            pressed = 1;
            pressedButton = button;
            Report(e.type, e.value, 0);
            break;
        // A release over either button is reported, even if the other one was pressed, and the
        // press is always cleared.
        case CONTROL_RELEASE:
            if (button) Report(e.type, e.value, 0);
            pressed = 0;
            pressedButton = 0;
            break;
        case CONTROL_HOLD:
            // Holds are reported only over the preview (child 1), while a hold end is always
            // reported.
            if (PointIn(1, cursorX, cursorY)) Report(e.type, e.value, 0);
            break;
        case CONTROL_HOLDEND: Report(e.type, e.value, 0); break;
        default: break;
        }
    }
    return 0;
}

int ItemSetPanel::Render(DXSurface* target)
{
    Control::Render(target);
    if (!active || !shown) return 0;
    // A button's frame is 0 with the cursor outside it, 1 when hovered and 2 when hovered and
    // pressed. For example, pressing button 1 and moving onto button 2 shows child 10 at frame 1.
    for (int32_t b = 1; b <= 2; ++b) {
        const uint32_t child = b == 1 ? 9 : 10;
        if (!CursorIn(child)) SetChildFrame(child, 0);
        else SetChildFrame(child, pressedButton == b ? 2 : 1);
    }
    return 0;
}
