// The shop's cart, the purchase for oneself or as a gift, the bag with the
// sale of a bag item, and the drawing of balances and prices.
#include "Interface/Screens/StateShop.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Avatar/ItemMgr.h"
#include "Controls/RowPanels.h"
#include "Controls/SimpleControls.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/StringTable.h"

namespace {

const char kTextAlreadyInCart[] = "购物袋中已有同样的道具.";
const char kTextPruned[] = "不能购买已购买过或性别错误的道具.";
const char kTextSellOffer[] = "道具 : 出售道具%s\n\r\n获得\n\n%dGEM.";
const char kTextSkillInfo[] = "Skill Info";

// True only while a client exists and it reports IsPending(0); buying, gifting, confirming and
// selling all return early while it holds, so a new request never goes out before the last one is
// answered.
bool ReplyAwaited() { return g_GameClient && g_GameClient->IsPending(0); }

void Box(const char* text)
{
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, text, 0);
}

void BoxFormatted(int32_t stringId, int32_t value)
{
    // The looked-up string serves as the format for the one int; text longer than 255 bytes is cut
    // by snprintf.
    char text[256];
    std::snprintf(text, sizeof text, LookupString(stringId), value);
    Box(text);
}

bool IsBasicFace(int32_t id) { return id == 35 || id == 36; }

bool SetHoldsItem(const CartEntry& e, int32_t itemId)
{
    if (e.type != PurchaseCart::kSet) return false;
    const ItemSetRecord* set = g_ItemMgr.GetSet(e.id);
    if (!set) return false;
    // The bound is the smaller of itemCount and kSetItemCount, so a record claiming more items
    // than its array holds is read only up to the array.
    for (int32_t i = 0; i < std::min<int32_t>(set->itemCount, kSetItemCount); ++i)
        if (set->itemIds[i] == itemId) return true;
    return false;
}

void ShowDigit(Control* c, int32_t digit)
{
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    a->SetPosition(c->Rect().left, c->Rect().top);
    // Frames are offset by one, so digit 0 shows frame 1.
    a->SetFrame(digit + 1);
    a->SetVisible(1);
}

// A price from its lowest digit leftwards, 8 px a digit; the place of the
// lowest digit is x. Returns the place after the highest digit.
int32_t DrawNumber(DXSurface* font, DXSurface* back, int32_t value, int32_t x, int32_t y)
{
    // Negatives clamp to 0, and the do-while draws at least one digit. Example: 305 at x=100 draws
    // 5 at 100, 0 at 92 and 3 at 84, and returns 76.
    if (value < 0) value = 0;
    int32_t place = x;
    do {
        const int32_t d = value % 10;
        value /= 10;
        if (font && back) {
            font->SetFrame(static_cast<uint32_t>(d));
            font->Draw(back, place, y, nullptr);
        }
        place -= 8;
    } while (value > 0);
    return place;
}

void DrawMark(DXSurface* font, DXSurface* back, int32_t place, int32_t y)
{
    // Frame 11 is drawn only when the font has more than 11 frames, 3 px left of the place
    // DrawNumber returned, so it sits left of the highest digit.
    if (!font || !back || font->GetFrameCount() <= 11) return;
    font->SetFrame(11);
    font->Draw(back, place - 3, y, nullptr);
}

} // namespace

// --- the cart ---------------------------------------------------------------------

void StateShop::PutItemInCart(int32_t itemId)
{
    if (itemId == 0 || !g_PurchaseCart) return;
    if (IsBasicFace(itemId)) {
        Box(LookupString(134));
        return;
    }
    const ItemRecord* item = g_ItemMgr.GetItem(itemId);
    if (!item) return;
    PurchaseCart& cart = *g_PurchaseCart;
    // The check includes this item's own coin price, so an item the balance cannot cover with the
    // cart is refused before anything changes.
    if (!cart.CoinsCover(g_SessionData.coins, item->coinPrice)) {
        Box(LookupString(137));
        return;
    }
    // A cart already holding ten items refuses the eleventh; the tenth still goes in.
    if (cart.CountItems() > kMaxCartItems - 1) {
        BoxFormatted(160, kMaxCartItems);
        return;
    }
    ShowCart(1);
    bool inSet = false;
    // An item already held by a set in the cart is not added again, yet the cart opens and the
    // page still advances; Add fails only on a duplicate item.
    for (const CartEntry& e : cart.entries) inSet = inSet || SetHoldsItem(e, itemId);
    if (!inSet && !cart.Add(PurchaseCart::kItem, itemId)) {
        Box(kTextAlreadyInCart);
        return;
    }
    ++cartPage;
    // RefreshCart pulls cartPage back to the last page when the step above passes it.
    RefreshCart();
}

void StateShop::PutSetInCart(int32_t setId)
{
    if (!g_PurchaseCart) return;
    PurchaseCart& cart = *g_PurchaseCart;
    if (cart.CountSets() > kMaxCartSets - 1) {
        BoxFormatted(167, kMaxCartSets);
        return;
    }
    ShowCart(1);
    // The set's items are taken out of the cart before the set goes in, so none is paid for twice.
    if (const ItemSetRecord* set = g_ItemMgr.GetSet(setId))
        for (int32_t i = 0; i < std::min<int32_t>(set->itemCount, kSetItemCount); ++i)
            cart.Remove(PurchaseCart::kItem, set->itemIds[i]);
    cart.Add(PurchaseCart::kSet, setId);
    RefreshCart();
}

void StateShop::RemoveFromCart(uint32_t rowCode)
{
    auto* row = GetControl<CartRowPanel>(rowCode);
    // Only a shown row acts; its entry type and id were set by RefreshCart.
    if (!row || !row->IsShown() || !g_PurchaseCart) return;
    g_PurchaseCart->Remove(row->GetEntryType(), row->GetEntryId());
    RefreshCart();
}

void StateShop::RefreshCart()
{
    const int32_t count = g_PurchaseCart ? g_PurchaseCart->GetCount() : 0;
    // Ceiling division: 7 entries make 2 pages, 0 entries make 0 pages with cartPage held at 0.
    cartPageCount = (count + kCartRows - 1) / kCartRows;
    if (cartPage >= cartPageCount) cartPage = std::max(0, cartPageCount - 1);
    for (int32_t r = 0; r < kCartRows; ++r) {
        auto* row = GetControl<CartRowPanel>(kCartRow + static_cast<uint32_t>(r));
        if (!row) continue;
        // Row r of page p shows entry p*5+r and numbers it from 1; rows past the count are
        // cleared.
        const int32_t index = cartPage * kCartRows + r;
        const CartEntry* e = g_PurchaseCart && index < count ? g_PurchaseCart->GetEntry(index) : nullptr;
        if (e) row->SetEntry(e, index + 1);
        else row->Clear();
    }
    // The page is shown 1-based and as 0 when the cart is empty; two digits each, so page 3 of 12
    // shows 0,3 and 1,2.
    const int32_t page = cartPageCount ? cartPage + 1 : 0;
    ShowDigit(GetControl(kPageDigit), page / 10 % 10);
    ShowDigit(GetControl(kPageDigit + 1), page % 10);
    ShowDigit(GetControl(kPageDigit + 2), cartPageCount / 10 % 10);
    ShowDigit(GetControl(kPageDigit + 3), cartPageCount % 10);
}

void StateShop::StepCartPage(int32_t forward)
{
    // Paging works only while the cart is shown.
    if (!cartMode) return;
    if (forward) {
        if (cartPageCount == 0 || cartPage >= cartPageCount - 1) return;
        ++cartPage;
    } else {
        if (cartPage <= 0) return;
        --cartPage;
    }
    RefreshCart();
}

void StateShop::ShowCart(int32_t shown)
{
    cartMode = shown ? 1 : 0;
    // Cart and bag share one area: every bag control takes the opposite visibility of the cart
    // controls.
    const int32_t bag = cartMode ? 0 : 1;
    SetShown(kSellButton, bag);
    SetShown(kBagBar, bag);
    // The selection frame shows only when the selected slot lies in the ten-icon window starting
    // at bagOffset.
    SetShown(kBagFrame, bag && g_Inventory.selectedSlot >= bagOffset && g_Inventory.selectedSlot < bagOffset + kBagIcons);
    for (uint32_t i = 0; i < kBagIcons; ++i) {
        SetShown(kBagIcon + i, bag);
        SetShown(kBagCount + i, bag);
    }
    for (uint32_t i = 0; i < kCartRows; ++i) SetShown(kCartRow + i, cartMode);
    for (uint32_t i = 0; i < 4; ++i) SetShown(kPageDigit + i, cartMode);
    for (uint32_t code : {kCartBack, kCartForward, kBuyButton, kGiftButton, kCoinTotalLabel, kCashTotalLabel})
        SetShown(code, cartMode);
    SetShown(kShowCart, !cartMode);
    SetShown(kHideCart, cartMode);
    RefreshCart();
}

// --- buying ---------------------------------------------------------------------------

void StateShop::BuyForSelf()
{
    if (ReplyAwaited() || orderSent || !g_PurchaseCart) return;
    PurchaseCart& cart = *g_PurchaseCart;
    const int32_t before = cart.GetCount();
    // When Prune drops any entry, the purchase stops so the player sees the shortened cart before
    // confirming.
    if (cart.Prune() < before) {
        RefreshCart();
        Box(kTextPruned);
        return;
    }
    if (cart.GetCount() == 0) return;
    const int32_t items = cart.CountItems();
    if (items > 0) {
        int32_t free = 0;
        for (int32_t i = 0; i < Inventory::kSlots; ++i) {
            InventorySlot s;
            g_Inventory.GetSlot(&s, i);
            // A slot counts as free only when both its id and count are zero.
            if (s.itemId == 0 && s.count == 0) ++free;
        }
        if (free == 0) {
            Box(LookupString(138));
            return;
        }
        // One free slot is needed per item entry; sets are not counted. Example: 3 items and 1
        // free slot report 2.
        if (free < items) {
            BoxFormatted(162, items - free);
            return;
        }
    }
    if (!cart.CoinsCover(g_SessionData.coins)) {
        Box(LookupString(163));
        // A cart the coins cannot cover is emptied whole.
        cart.Clear();
        RefreshCart();
        return;
    }
    // Nothing is sent here; the request goes out through ConfirmOrder.
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CONFIRM2, kBuyConfirmId, LookupString(164), 0);
}

void StateShop::BuyAsGift()
{
    if (ReplyAwaited() || orderSent || !g_PurchaseCart || g_PurchaseCart->GetCount() == 0) return;
    const int32_t kind = g_PurchaseCart->GetKind();
    // Kinds 0 and 3 ask about the recipient first; kind 1 skips the question once, while the sent
    // flag is unset; other kinds do nothing.
    if (kind == 0 || kind == 3) {
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_CONFIRM3, kGiftConfirmId, LookupString(165), 0);
    } else if (kind == 1 && !g_PurchaseCart->GetSent()) {
        OnGiftAnswer(-1);
    }
}

// femaleRecipient: 1 yes, 0 no, -1 not asked (a cart of songs only).
void StateShop::OnGiftAnswer(int32_t femaleRecipient)
{
    if (!g_PurchaseCart) return;
    PurchaseCart& cart = *g_PurchaseCart;
    if (femaleRecipient >= 0) {
        // The argument is true when the recipient is not female.
        cart.RemoveByClass(femaleRecipient != 1);
        RefreshCart();
        // Nothing of the cart suits the recipient: there is nothing to give.
        if (cart.GetCount() == 0) return;
    }
    if (!cart.CoinsCover(g_SessionData.coins)) {
        Box(LookupString(163));
        cart.Clear();
        RefreshCart();
        return;
    }
    // The sent flag is raised before the confirmation, so a second gift press on a kind 1 cart
    // does nothing.
    cart.SetSent(1);
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CONFIRM2, kGiftConfirmId, LookupString(164), 0);
}

void StateShop::ConfirmOrder(int32_t kind)
{
    // One confirmed order is one request: a second confirmation, or one
    // while the first is answered, sends nothing.
    if (orderSent || ReplyAwaited()) return;
    orderKind = kind;
    // orderSent rises only when SendRequest reports success, so a failed send can be confirmed
    // again.
    if (SendRequest(OP_PURCHASE_CONFIRMED, 0)) orderSent = 1;
}

void StateShop::OnOrderAccepted()
{
    // Order kind 1 maps to context 0 and kind 2 to context 2, both tagged with this screen; any
    // other kind stays on the shop.
    if (orderKind == 1) PurchaseCart::SetOrderContext(0, kScreenId);
    else if (orderKind == 2) PurchaseCart::SetOrderContext(2, kScreenId);
    else return;
    if (g_StateManager) g_StateManager->RequestState(SCREEN_PAYMENT);
}

// --- the bag and selling ---------------------------------------------------------------

void StateShop::ShowBag()
{
    for (int32_t i = 0; i < kBagIcons; ++i) {
        const int32_t slot = bagOffset + i;
        InventorySlot s;
        g_Inventory.GetSlot(&s, slot);
        if (auto* icon = GetControl<IconControl>(kBagIcon + static_cast<uint32_t>(i)))
            icon->SetImage(g_Inventory.GetPicture(slot));
        if (auto* l = GetControl<TextLabel>(kBagCount + static_cast<uint32_t>(i))) {
            char text[16] = "";
            // Counts are right-aligned in five characters; an empty count leaves the label blank.
            if (s.count) std::snprintf(text, sizeof text, "%5d", s.count);
            l->SetText(text);
        }
    }
    const int32_t sel = g_Inventory.selectedSlot;
    const bool shown = !cartMode && sel >= bagOffset && sel < bagOffset + kBagIcons;
    SetShown(kBagFrame, shown);
    if (shown) {
        Control* icon = GetControl(kBagIcon + static_cast<uint32_t>(sel - bagOffset));
        Control* frame = GetControl(kBagFrame);
        if (icon && frame && frame->GetAnimation()) {
            // The frame is placed 6 px up and left of the selected icon.
            frame->GetAnimation()->SetPosition(icon->Rect().left - 6, icon->Rect().top - 6);
            frame->GetAnimation()->SetFrame(1);
            frame->GetAnimation()->SetVisible(1);
        }
    }
}

void StateShop::SelectBagSlot(int32_t icon)
{
    // Selection works only in bag mode; the info popup opens only for a slot with a count.
    if (cartMode) return;
    const int32_t slot = bagOffset + icon;
    g_Inventory.selectedSlot = slot;
    PlayInterfaceSound(24);
    ShowBag();
    InventorySlot s;
    g_Inventory.GetSlot(&s, slot);
    if (s.count != 0 && g_StateManager) g_StateManager->OpenPopup(POPUP_ITEM_INFO, 0, kTextSkillInfo, 0);
}

void StateShop::SellSelected()
{
    if (cartMode || ReplyAwaited()) return;
    const int32_t sel = g_Inventory.selectedSlot;
    InventorySlot s;
    g_Inventory.GetSlot(&s, sel);
    // Refusals come in this order: no or out-of-range selection, a basic face, an unknown item.
    if (sel < 0 || sel >= Inventory::kSlots || (s.itemId == 0 && s.count == 0)) {
        Box(LookupString(131));
        return;
    }
    if (IsBasicFace(s.itemId)) {
        Box(LookupString(134));
        return;
    }
    const ItemRecord* item = g_ItemMgr.GetItem(s.itemId);
    if (!item) return;
    char text[512];
    // Items with a nonzero useKind get string 161 with the name only; the others get the offer
    // with name and SaleValue. The sale itself is not sent from here.
    if (item->useKind != 0) std::snprintf(text, sizeof text, LookupString(161), item->name.c_str());
    else std::snprintf(text, sizeof text, kTextSellOffer, item->name.c_str(), SaleValue(*item));
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CONFIRM2, kSellConfirmId, text, 0);
}

void StateShop::OnSaleDone()
{
    // The slot of the sale that was sent, not whatever is selected now.
    const int32_t slot = saleSlot;
    const int32_t id = saleItem;
    // The pending sale is cleared first, so a repeated reply finds slot -1 and clears nothing.
    saleSlot = -1;
    saleItem = 0;
    InventorySlot s;
    g_Inventory.GetSlot(&s, slot);
    // The slot is emptied only if it still holds the sold id.
    if (slot >= 0 && slot < Inventory::kSlots && s.itemId == id && id != 0) {
        const ItemRecord* item = g_ItemMgr.GetItem(id);
        // For a usable item, only the first matching entry in its consumable list is erased.
        if (item && item->useKind != 0 && item->useList < 4) {
            auto& list = g_SessionData.consumables[item->useList];
            auto it = std::find_if(list.begin(), list.end(), [id](const ConsumableEntry& e) { return e.itemId == id; });
            if (it != list.end()) list.erase(it);
        }
        g_Inventory.ClearSlot(slot);
    }
    g_Inventory.selectedSlot = -1;
    ShowBag();
    // The selection resets, and the bag and the current list are redrawn.
    if (setMode) ShowSets();
    else ShowCells();
}

// --- prices ------------------------------------------------------------------------------

int32_t StateShop::DrawPrices()
{
    // The static callback reaches the screen through s_current and always returns 0.
    StateShop* self = s_current;
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    if (!self || !back) return 0;
    self->DrawBalances(back);
    const bool popupOpen = g_StateManager && g_StateManager->GetPopup();
    // Cell prices are hidden while a popup is open; balances and cart totals still draw.
    if (!popupOpen) {
        if (self->setMode) self->DrawSetPrices(back);
        else self->DrawItemPrices(back);
    }
    if (self->cartMode) self->DrawCartTotals(back);
    return 0;
}

void StateShop::DrawBalances(DXSurface* back)
{
    DrawMoney(fontBalance, back, g_SessionData.coins, balanceRects[0].right - 10, balanceRects[0].top);
    DrawMoney(fontBalance, back, g_SessionData.cash, balanceRects[1].right - 10, balanceRects[1].top);
}

void StateShop::DrawItemPrices(DXSurface* back)
{
    const bool drawerBusy = drawerRequest || drawerOpen || !drawerSettled;
    for (int32_t i = 0; i < kCells; ++i) {
        // The first two cells are skipped while the drawer is requested, open or still moving.
        if (i < 2 && drawerBusy) continue;
        const ItemRecord* item = cells[i].itemId ? g_ItemMgr.GetItem(cells[i].itemId) : nullptr;
        if (!item) continue;
        const int32_t x = cellRects[i].left + 15, y = cellRects[i].top;
        if (item->coinPrice) DrawNumber(fontGem, back, item->coinPrice, x, y);
        if (item->cashPrice) DrawMark(fontWon, back, DrawNumber(fontWon, back, item->cashPrice, x, y), y);
        if (item->shopFlags >= 2048 && newMark) {
            newMark->SetFrame(1);
            // The new mark is drawn 1 px up and left of the cell's icon.
            newMark->Draw(back, iconRects[i].left - 1, iconRects[i].top - 1, nullptr);
        }
    }
}

void StateShop::DrawSetPrices(DXSurface* back)
{
    for (int32_t p = 0; p < kSetPanels; ++p) {
        auto* panel = GetControl<ItemSetPanel>(kSetPanel + static_cast<uint32_t>(p));
        if (!panel || !panel->HasSet()) continue;
        const ItemSetRecord* set = g_ItemMgr.GetSet(panel->GetSetId());
        if (!set) continue;
        const int32_t first = SetPriceSum(*set, false), second = SetPriceSum(*set, true);
        // Sets 5-8 are priced in G, the others in M.
        const bool coins = set->id >= 5 && set->id <= 8;
        DXSurface* font = coins ? fontGem : fontWon;
        const int32_t x = setRects[p].left, y = setRects[p].top;
        // Sets without a price group show only the first sum, with no mark.
        if (!set->priceGroup) {
            DrawNumber(font, back, first, x, y);
            continue;
        }
        DrawMark(font, back, DrawNumber(font, back, first, x, y), y);
        // The second sum is drawn 75 px right of the first; the two one-pixel lines below run from
        // x-40 to x+10 at y+3 and y+8, across the first sum.
        DrawMark(font, back, DrawNumber(font, back, second, x + 75, y), y);
        for (int32_t dy : {3, 8}) {
            const plat::Rect line{x - 40, y + dy, x + 10, y + dy + 1};
            back->FillColorRef(0x1ec800, &line);
        }
    }
}

void StateShop::DrawCartTotals(DXSurface* back)
{
    if (!g_PurchaseCart) return;
    // Totals are right-aligned 10 px inside their rects: index 1 holds cash, index 0 coins, as in
    // DrawBalances.
    DrawMoney(fontBalance, back, g_PurchaseCart->GetCashTotal(), totalRects[1].right - 10, totalRects[1].top);
    DrawMoney(fontBalance, back, g_PurchaseCart->GetCoinTotal(), totalRects[0].right - 10, totalRects[0].top);
}
