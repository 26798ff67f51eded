// The music shop (10): the shop page of the web host with the songs the
// player lacks, the VIP page beside it, and under them the song cart the
// page fills (7102), five rows a page, at most ten songs. Buying or giving
// asks the server once (5015); its answer takes the order to the payment
// screen.
#include "Interface/Screens/StateWebScreen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Controls/Control.h"
#include "Controls/RowPanels.h"
#include "Display/Animation.h"
#include "Display/SurfaceRegistry.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Interface/Screens/WebPages.h"
#include "Network/Opcodes.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/StringTable.h"

using namespace webscreens;

namespace {

// Sub ID of the cart's message boxes.
constexpr int32_t kCartBox = 0xBBE;

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void Box(int32_t type, int32_t subId, const char* text)
{
    if (g_StateManager) g_StateManager->OpenPopup(type, subId, text ? text : "", 0);
}

const char* Text(int32_t id)
{
    const char* s = LookupString(id);
    return s ? s : "";
}

// Moves the control's animation onto its rect and shows the given frame; digits use value + 1, so
// frame 1 stands for 0.
void PlaceFrame(Control* c, int32_t frame)
{
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    a->SetPosition(c->Rect().left, c->Rect().top);
    a->SetFrame(frame);
    a->SetVisible(1);
}

} // namespace

int StateMusicShop::Enter(uint32_t stateId, int32_t param)
{
    if (!StateBase::Enter(stateId, param)) return 0;
    StartScreen(0x30C, 13);
    StartAmountHook();
    // Runs through every code from kPageTens to kCountUnits, so it relies on those codes being
    // consecutive; each digit shows 0 until the cart is refreshed.
    for (uint32_t code = kPageTens; code <= kCountUnits; ++code) PlaceFrame(GetControl(code), 1);
    if (g_SurfaceRegistry) g_SurfaceRegistry->FindOrLoadSurface(&overSheet, "MShop_MMY_Over.kvs", PACK_INTERFACE, 0);
    RefreshCart();
    // Without pages the cart still works.
    if (!CanShowPages()) return 1;
    const std::string host = Field(g_SessionData.webHost, sizeof g_SessionData.webHost);
    // The main page is posted a form built from g_MusicList; the VIP page gets no form.
    const std::string form = MusicShopForm(g_MusicList);
    // Either window may fail alone: the screen stays without it.
    OpenPage(0, kMainRect, WebAddress(host, "/gamemusic/gamemusic.asp"), &form, new WebMusicShopPage);
    OpenPage(1, kVipRect, WebAddress(host, "/vip/index_1.asp"), nullptr, new WebVipPage);
    return 1;
}

int StateMusicShop::Leave()
{
    DisableInput();
    ClosePages();
    const int r = StateBase::Leave();
    // The hook is released only after the base leave.
    ReleaseHook();
    overSheet = nullptr;
    return r;
}

void StateMusicShop::DrawAmounts()
{
    DrawAmount(g_SessionData.coins, kCoinsRect);
    DrawAmount(g_SessionData.cash, kCashRect);
    // Cart totals are drawn only once the cart has been shown.
    if (!cartShown || !g_PurchaseCart) return;
    DrawAmount(g_PurchaseCart->GetCoinTotal(), kCartCoinsRect);
    DrawAmount(g_PurchaseCart->GetCashTotal(), kCartCashRect);
}

int StateMusicShop::Update()
{
    const bool popup = g_StateManager && g_StateManager->GetPopup();
    // Any popup hides both pages and its closing shows them again; pagesHidden keeps the last
    // state so HidePages runs only on a change.
    if (popup != (pagesHidden != 0)) {
        pagesHidden = popup ? 1 : 0;
        HidePages(popup);
    }
    return 0;
}

int32_t StateMusicShop::PageCount() const
{
    const int32_t n = g_PurchaseCart ? g_PurchaseCart->GetCount() : 0;
    // Rounds up: if kRows is 5, then 7 entries give (7 + 4) / 5 = 2 pages, and an empty cart gives
    // 0.
    return (n + kRows - 1) / kRows;
}

void StateMusicShop::RefreshCart()
{
    const int32_t count = g_PurchaseCart ? g_PurchaseCart->GetCount() : 0;
    const int32_t pages = PageCount();
    // Pulls the page back after removals: with 2 pages left, page 2 becomes 1.
    if (page >= pages && page > 0) page = pages > 0 ? pages - 1 : 0;
    for (int32_t i = 0; i < kRows; ++i) {
        auto* row = GetControl<CartRowPanel>(kCartRow + static_cast<uint32_t>(i));
        if (!row) continue;
        const int32_t k = page * kRows + i;
        // Slots past the count are cleared, and nothing is shown until cartShown is set.
        const CartEntry* e = cartShown && g_PurchaseCart && k < count ? g_PurchaseCart->GetEntry(k) : nullptr;
        if (e) row->SetEntry(e, k + 1);
        else row->Clear();
    }
    // The shown page is 1-based, and 0 for an empty cart; each number keeps only its last two
    // digits.
    const int32_t shownPage = count > 0 ? page + 1 : 0;
    PlaceFrame(GetControl(kPageTens), shownPage / 10 % 10 + 1);
    PlaceFrame(GetControl(kPageUnits), shownPage % 10 + 1);
    PlaceFrame(GetControl(kCountTens), pages / 10 % 10 + 1);
    PlaceFrame(GetControl(kCountUnits), pages % 10 + 1);
}

void StateMusicShop::OnSongPicked(const char* text)
{
    int32_t songId = 0;
    if (!g_PurchaseCart || !ParsePickedSong(text, &songId)) return;
    // At kMaxSongs the song is refused with a box stating the limit.
    if (g_PurchaseCart->CountSongs() >= kMaxSongs) {
        char box[64];
        std::snprintf(box, sizeof box, "最多能装%d个道具.", kMaxSongs);
        Box(POPUP_MESSAGE_BOX, kCartBox, box);
        return;
    }
    cartShown = 1;
    if (g_PurchaseCart->Add(PurchaseCart::kSong, songId)) {
        RefreshCart();
        // After a successful add, the list moves one page forward, but only if a later page
        // exists.
        OnControlRelease(kNextPage);
    } else {
        RefreshCart();
        Box(POPUP_MESSAGE_BOX, kCartBox, "购物袋中已有相同的歌曲.");
    }
}

bool StateMusicShop::CoinsSuffice(int32_t subId)
{
    // When the coins don't cover the cart, the whole cart is emptied, not trimmed. g_PurchaseCart
    // must be non-null; both callers check it.
    if (g_PurchaseCart->CoinsCover(g_SessionData.coins)) return true;
    Box(POPUP_MESSAGE_BOX, subId, Text(163));
    g_PurchaseCart->Clear();
    RefreshCart();
    return false;
}

void StateMusicShop::ConfirmOrder(int32_t subId) { Box(POPUP_CONFIRM2, subId, Text(164)); }

void StateMusicShop::SendOrder(int32_t kind)
{
    // One order a visit: a second confirmation sends nothing.
    if (order) return;
    // order is recorded only when the send succeeds, so a failed send allows another try: 1 is a
    // purchase and 2 a gift.
    if (Send(OP_PURCHASE_CONFIRMED, true)) order = kind;
}

void StateMusicShop::OnBuy()
{
    if (ReplyAwaited() || !g_PurchaseCart) return;
    const int32_t before = g_PurchaseCart->GetCount();
    g_PurchaseCart->Prune();
    // If Prune removed anything, the player is told and must click again.
    if (g_PurchaseCart->GetCount() < before) {
        RefreshCart();
        Box(POPUP_MESSAGE_BOX, 0x007, "不能购买已购买过或性别错误的道具.");
        return;
    }
    if (g_PurchaseCart->GetCount() == 0) return;
    if (CoinsSuffice(0x007)) ConfirmOrder(0x007);
}

void StateMusicShop::OnGift()
{
    if (ReplyAwaited() || !g_PurchaseCart || g_PurchaseCart->GetCount() == 0) return;
    const int32_t kind = g_PurchaseCart->GetKind();
    // Kinds 0 and 3 first ask a three-way question; kind 1 goes straight to the confirmation;
    // other kinds do nothing. orderPending marks an open gift confirmation.
    if (kind == 0 || kind == 3) {
        Box(POPUP_CONFIRM3, 0x00A, Text(165));
    } else if (kind == 1 && !orderPending && CoinsSuffice(0x00A)) {
        orderPending = 1;
        ConfirmOrder(0x00A);
    }
}

int StateMusicShop::OnControlRelease(uint32_t controlId)
{
    if (controlId >= kCartRow && controlId < kCartRow + kRows) {
        const int32_t k = page * kRows + static_cast<int32_t>(controlId - kCartRow);
        const CartEntry* e = cartShown && g_PurchaseCart ? g_PurchaseCart->GetEntry(k) : nullptr;
        if (e) {
            // Copied so that Remove gets its type and ID from a copy rather than from the entry
            // being removed.
            const CartEntry picked = *e;
            g_PurchaseCart->Remove(picked.type, picked.id);
            RefreshCart();
        }
        return 0;
    }
    const int32_t pages = PageCount();
    switch (controlId) {
    case kBackButton:
        PlayInterfaceSound(35);
        LeaveFor(SCREEN_LOBBY, true);
        break;
    case kPrevPage:
        if (pages > 0 && cartShown) {
            // Going back wraps around: page 0 of 3 becomes 2. Going forward never wraps.
            page = (page + pages - 1) % pages;
            RefreshCart();
        }
        break;
    case kNextPage:
        if (g_PurchaseCart && g_PurchaseCart->GetCount() > 0 && cartShown && page + 1 < pages) {
            ++page;
            RefreshCart();
        }
        break;
    case kBuyButton: OnBuy(); break;
    case kGiftButton: OnGift(); break;
    default: break;
    }
    return 0;
}

int StateMusicShop::OnMessage(int32_t, int32_t code, intptr_t pointer, int32_t)
{
    switch (code) {
    case WEB_PAGE_LOADED: ShowPage(0, false); break;
    case WEB_SECOND_PAGE_LOADED: ShowPage(1, false); break;
    case WEB_PAGE_PICKED: OnSongPicked(reinterpret_cast<const char*>(pointer)); break;
    case OP_PURCHASE_CONFIRMED_REPLY:
        // Ignored unless an order was sent and the screen is not already leaving; a gift passes 2
        // as the order context and a purchase 0.
        if (order == 0 || leaving) break;
        PurchaseCart::SetOrderContext(order == 2 ? 2 : 0, kScreenId);
        leaving = 1;
        if (g_StateManager) g_StateManager->RequestState(SCREEN_PAYMENT);
        break;
    default: break;
    }
    return 0;
}

int StateMusicShop::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    PlayInterfaceSound(1);
    if (g_PurchaseCart) {
        if (popupType == POPUP_CONFIRM3 && subId == 0x00A && !orderPending) {
            // Answer 1 removes class 0 from the cart, any other answer class 1; a non-empty
            // remainder that the coins cover goes on to the gift confirmation.
            g_PurchaseCart->RemoveByClass(result == 1 ? 0 : 1);
            RefreshCart();
            if (g_PurchaseCart->GetCount() > 0 && CoinsSuffice(0x003)) {
                orderPending = 1;
                ConfirmOrder(0x00A);
            }
        } else if (popupType == POPUP_CONFIRM2 && subId == 0x007 && result == 1) {
            SendOrder(1);
        } else if (popupType == POPUP_CONFIRM2 && subId == 0x00A && orderPending) {
            // Any answer closes the gift confirmation; only 1 sends the gift.
            orderPending = 0;
            if (result == 1) SendOrder(2);
        }
    }
    return StateBase::OnPopupResult(popupType, subId, result, param);
}
