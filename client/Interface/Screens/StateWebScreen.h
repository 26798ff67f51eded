#pragma once
// The web screens: pages of the web host in the browser window over a frame
// picture of their own layout.
//   14 StateCommunity     the community boards and their six tabs
//   10 StateMusicShop     the music shop page, the VIP page beside it and
//                         the song cart under it
//   18 StateMusicService  the music service page
//   13 StatePayment       the payment, gift and cash pages of an order
//   15 StatePassPayment   the pass payment pages (nothing asks for it)
// Each screen is left for the lobby or for the screen it came from; the
// browser windows go with the screen.
//
// The pure parts (addresses, form texts, the song list, the pick, the done
// request and the amount digits) are free functions, so that they can be
// checked without a browser.
#include "Interface/Framework/StateBase.h"
#include "platform/system/Rect.h"

#include <cstdint>
#include <string>
#include <vector>

class Animation;
class DXSurface;
class WebCtrl;
struct MusicEntry;

namespace webscreens {

// "http://" + the web host + path.
std::string WebAddress(const std::string& webHost, const char* path);
// The scheme and host of a page on another host: the setting (section "Web"
// of the system settings, key BillingHost, CardHost or CouponHost) when it
// is set, else the web host over HTTP.
std::string OtherHost(const char* key, const std::string& webHost);
// name=value with the value percent-encoded, so that no byte of it adds a
// field.
std::string FormField(const char* name, const std::string& value);
// "memberID=..&memberNick=..".
std::string CommunityForm(const std::string& id, const std::string& nickname);
// The board of tab k (0-5); null outside.
const char* CommunityBoardPath(int32_t tab);
// The first board: the ranking when the lobby asked for it, else the free board.
const char* CommunityFirstPath(bool ranking);
// "mids=" and the ids of the songs the player does not own, song 235 left
// out, in descending order, each in double quotes, separated by commas.
std::string MusicShopForm(const std::vector<MusicEntry>& songs);
// The song id of a pick (the page's "mid" value): decimal digits, blanks
// around them allowed, 1 to 999999999; false for anything else.
bool ParsePickedSong(const char* text, int32_t* songId);
// The done request of the payment screen for the mode (0 purchase, 1 cash,
// 2 gift) and the cart kind (0 items, 1 songs, 3 mixed).
int32_t PaymentDoneRequest(int32_t mode, int32_t cartKind);
// The page and form of the payment screen for the mode; query is the
// cart's (PurchaseCart::BuildQuery).
std::string PaymentAddress(int32_t mode, const std::string& webHost);
std::string PaymentForm(int32_t mode, const std::string& id, const std::string& query);
// The payment window: the frame's rectangle moved one pixel (the right edge
// stays in mode 1).
RECT PaymentWindowRect(const RECT& frame, int32_t mode);
// Pass payment: the card-payment page (tab 0) and the card-coupon page (1).
std::string PassPaymentAddress(int32_t tab, const std::string& webHost);

// One digit of an amount: where it is drawn and which frame of the sheet.
using AmountDigit = StateBase::MoneyDigit;
// The digits of value right-aligned in rect: the units slot at right - 19
// (StateBase::MoneyDigits).
std::vector<AmountDigit> AmountDigits(int32_t value, const RECT& rect);

} // namespace webscreens

// What the web screens share: their browser windows, one pending-show flag
// for each, the amount hook and the common keys.
class StateWebScreen : public StateBase {
public:
    ~StateWebScreen() override;
    int OnControlPress(uint32_t) override { return 0; }
    // Enter or Esc gives the keys back to the game window.
    int OnKeyDown(int32_t virtualKey) override;
    // Input off, the pages closed, page flipping again, the screen's own
    // leave, the amount hook gone: the community, music service and pass
    // payment screens leave so.
    int Leave() override;

    // Window slot 0 is g_WebWindow, 1 g_WebWindow2.
    int32_t IsShowPending(int32_t slot) const { return pendingShow[slot & 1]; }
    int32_t PageShown() const { return pageShown; }

protected:
    // Starts a page window hidden; false (the page deleted) when it could not.
    bool OpenPage(int32_t slot, const RECT& rect, const std::string& url, const std::string* postData, WebCtrl* page);
    // 7101/7103 of the window: shows it once, only while the game window is
    // active; the keys go to the page or back to the game window.
    void ShowPage(int32_t slot, bool focusPage);
    // Navigates the window (message 37011).
    void NavigatePage(int32_t slot, const std::string& url, const std::string& postData);
    void ClosePages();
    // Hides the shown windows, or shows them again.
    void HidePages(bool hide);
    // Input mode and music of the screen.
    void StartScreen(int32_t inputMode, int32_t musicTrack);
    // The amount hook in layer 0; Draw() is called from it.
    void StartAmountHook();
    virtual void DrawAmounts() {}
    void DrawAmount(int32_t value, uint32_t rectId);
    // An open popup that every screen answers the same (4091-4095): the page
    // windows hide so it can be seen, and it stays open for the player.
    bool CommonBoxOpen();
    // Leave for screen id once; 5007 too when asked.
    void LeaveFor(int32_t screenId, bool sendBackToLobby);
    // True when the request went out.
    bool Send(int32_t opcode, bool waitReply);
    void ReleaseHook();
    // Pages need windowed rendering; page flipping stops while one is open.
    static bool CanShowPages();
    static void SetWindowedPageFlip(int32_t flag);
    static bool ReplyAwaited();

    int32_t pendingShow[2] = {1, 1};
    int32_t pageShown = 0;
    int32_t leaving = 0;
    Animation* drawHook = nullptr;
    DXSurface* digitSheet = nullptr;

private:
    static int32_t AmountHook();
    static StateWebScreen* s_hookOwner;
};

class StateCommunity : public StateWebScreen {
public:
    static constexpr int32_t kScreenId = SCREEN_COMMUNITY;
    static constexpr uint32_t kBackButton = 0x1E200002;
    static constexpr uint32_t kTab = 0x1E200003; // + 0-5
    static constexpr uint32_t kPageFrame = 0x1E500009;

    int Enter(uint32_t stateId, int32_t param) override;
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;

    int32_t currentTab = 3;
    std::string postData;
};

class StateMusicService : public StateWebScreen {
public:
    static constexpr int32_t kScreenId = SCREEN_MUSIC_SERVICE;
    static constexpr uint32_t kPageFrame = 0x51500002;
    static constexpr uint32_t kCloseButton = 0x51200003;

    int Enter(uint32_t stateId, int32_t param) override;
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
};

class StatePassPayment : public StateWebScreen {
public:
    static constexpr int32_t kScreenId = SCREEN_PASS_PAYMENT;
    static constexpr uint32_t kCloseButton = 0x1F200004;
    static constexpr uint32_t kPageFrame = 0x1F500005;
    static constexpr uint32_t kCardTab = 0x1F20200A;
    static constexpr uint32_t kCouponTab = 0x1F20200B;
    static constexpr uint32_t kAmountRects[5] = {2, 3, 7, 8, 9};

    int Enter(uint32_t stateId, int32_t param) override;
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;

    int32_t currentTab = 0;
    std::string postData;

private:
    void ShowTab(int32_t tab);
    void DrawAmounts() override;
};

class StatePayment : public StateWebScreen {
public:
    static constexpr int32_t kScreenId = SCREEN_PAYMENT;
    static constexpr uint32_t kTitle = 0x1D100001;
    static constexpr uint32_t kCoinsRect = 0x1D400002;
    static constexpr uint32_t kCashRect = 0x1D400003;
    static constexpr uint32_t kDoneButton = 0x1D200004;
    static constexpr uint32_t kPageFrame = 0x1D500005;
    static constexpr uint32_t kDoneLook = 0x1D500006;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;

    int32_t mode = 0;
    // The done request went out this visit (one charge a visit, whatever is
    // clicked); the mixed cart's song part after 5001 likewise.
    int32_t doneSent = 0;
    int32_t songPartSent = 0;

private:
    void Finish();
    void DrawAmounts() override;
};

class StateMusicShop : public StateWebScreen {
public:
    static constexpr int32_t kScreenId = SCREEN_MUSIC_SHOP;
    static constexpr uint32_t kBackButton = 0x1A200002;
    static constexpr uint32_t kCoinsRect = 0x1A400003;
    static constexpr uint32_t kCashRect = 0x1A400004;
    static constexpr uint32_t kCartCoinsRect = 0x1A400005;
    static constexpr uint32_t kCartCashRect = 0x1A400006;
    static constexpr uint32_t kBuyButton = 0x1A200007;
    static constexpr uint32_t kPrevPage = 0x1A200008;
    static constexpr uint32_t kNextPage = 0x1A200009;
    static constexpr uint32_t kGiftButton = 0x1A20000A;
    static constexpr uint32_t kCartRow = 0x1A01B00B; // + 0-4
    static constexpr uint32_t kPageTens = 0x1A500015;
    static constexpr uint32_t kPageUnits = 0x1A500016;
    static constexpr uint32_t kCountTens = 0x1A500017;
    static constexpr uint32_t kCountUnits = 0x1A500018;
    static constexpr int32_t kRows = 5;
    static constexpr int32_t kMaxSongs = 10;
    static constexpr RECT kMainRect{4, 0, 384, 541};
    static constexpr RECT kVipRect{389, 0, 800, 344};

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    // The pages step aside while a box of the screen is open over them.
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;

    // The song picked on the page (7102).
    void OnSongPicked(const char* text);
    void RefreshCart();
    int32_t PageCount() const;

    int32_t cartShown = 0;
    int32_t page = 0;
    int32_t orderPending = 0; // the gift confirmation is open
    int32_t order = 0;        // 1 purchase, 2 gift: what the 5015 sent was for
    int32_t pagesHidden = 0;
    DXSurface* overSheet = nullptr;

private:
    void OnBuy();
    void OnGift();
    // False (box subId, cart cleared) when the cart's G exceeds the player's.
    bool CoinsSuffice(int32_t subId);
    void ConfirmOrder(int32_t subId);
    void SendOrder(int32_t kind);
    void DrawAmounts() override;
};

// Registers screens 10, 13, 14, 15 and 18 with the state manager.
void RegisterWebScreens();
