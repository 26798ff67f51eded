/*
 * Builds the addresses and form bodies for the web host's pages and runs the screens that show
 * them in browser windows over the game: community, music service and pass payment here, on a
 * shared base that all five registered screens derive from. Enter opens a hidden page window
 * through OpenPage. The page's WEB_PAGE_LOADED message makes ShowPage reveal it, tabs re-point it
 * with NavigatePage, and Leave closes both window slots and turns page flipping back on. Update
 * watches popups: the common boxes hide the pages, and other popups send the screen away through
 * LeaveFor, whose leaving flag lets the exit happen once. Amounts are drawn from one static draw
 * callback that finds the current screen through s_hookOwner.
 */
#include "Interface/Screens/StateWebScreen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Game/MusicList.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/WebCtrl.h"
#include "Interface/Screens/WebPages.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "platform/browser/Browser.h"
#include "platform/system/Paths.h"
#include "platform/system/Profile.h"
#include "platform/window/Window.h"

// The draw callback is a plain static function with no context, so this pointer is how it reaches
// the screen; the destructor and ReleaseHook clear it so the callback never reaches a screen that
// is gone.
StateWebScreen* StateWebScreen::s_hookOwner = nullptr;

namespace webscreens {

namespace {

// The song the music shop never offers.
constexpr int32_t kHiddenSong = 235;

const char* const kBoards[6] = {
    "/bbs/gameboard_memo_list.do?",   "/bbs/gameboard_note_list.do?",         "/bbs/gameboard_screen_list.do?",
    "/bbs/gameboard_free_list.do?",   "/gameboard/gameboard_kezjjang.asp?",   "/gameboard/gameboard_musicranking_day.asp?",
};

} // namespace

std::string WebAddress(const std::string& webHost, const char* path)
{
    // A null path yields the bare host, which is what an out-of-range CommunityBoardPath produces.
    return "http://" + webHost + (path ? path : "");
}

std::string OtherHost(const char* key, const std::string& webHost)
{
    // Trailing slashes are trimmed because every caller appends a path that starts with '/'; a
    // setting ending in "/" would otherwise give "//" in the address.
    std::string host = plat::GetProfileString(plat::SettingsDir() + "/settings.ini", "Web", key, "");
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host.empty() ? "http://" + webHost : host;
}

std::string FormField(const char* name, const std::string& value)
{
    // Only the value is encoded; the name is written as given, so names must already be form-safe.
    return std::string(name) + "=" + plat::browser::UrlEncodeField(value);
}

std::string CommunityForm(const std::string& id, const std::string& nickname)
{
    return FormField("memberID", id) + "&" + FormField("memberNick", nickname);
}

// Tabs 0 to 5 map to kBoards in order; any other tab gives null.
const char* CommunityBoardPath(int32_t tab) { return tab >= 0 && tab < 6 ? kBoards[tab] : nullptr; }

// Ranking is kBoards[4] and the free board kBoards[3], matching the tab numbers that
// StateCommunity::Enter stores in currentTab.
const char* CommunityFirstPath(bool ranking) { return ranking ? kBoards[4] : kBoards[3]; }

std::string MusicShopForm(const std::vector<MusicEntry>& songs)
{
    // Every song the player lacks goes on the list, however many there are.
    std::vector<int32_t> ids;
    ids.reserve(songs.size());
    for (const MusicEntry& m : songs)
        if (m.ownedFlag == 0 && m.header.songId != kHiddenSong) ids.push_back(m.header.songId);
    // Example: unowned ids 3, 7 and 235 plus owned id 5 give the list 7, 3, so the text is
    // mids="7","3". With no unowned songs the result is just "mids=".
    std::sort(ids.begin(), ids.end(), [](int32_t a, int32_t b) { return a > b; });
    std::string out = "mids=";
    // Five for "mids=" and about eight characters per quoted id and comma; this only sizes the
    // buffer, and longer ids still fit.
    out.reserve(5 + ids.size() * 8);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += '"';
        out += std::to_string(ids[i]);
        out += '"';
    }
    return out;
}

bool ParsePickedSong(const char* text, int32_t* songId)
{
    if (!text || !songId) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    int64_t value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        // The nine-digit cap keeps the value at most 999999999, below the int32 maximum, so the
        // cast below cannot overflow. A tenth digit fails at once.
        if (++digits > 9) return false;
        value = value * 10 + (*p - '0');
        ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    // Example: " 42\t" gives 42; "0", "", "4a" and "-3" all fail. A failure leaves *songId
    // untouched.
    if (*p != '\0' || digits == 0 || value <= 0) return false;
    *songId = static_cast<int32_t>(value);
    return true;
}

int32_t PaymentDoneRequest(int32_t mode, int32_t cartKind)
{
    switch (mode) {
    // In purchase mode a songs-only cart (kind 1) pays as songs; kind 0 and the mixed kind 3 both
    // take the items request.
    case 0: return cartKind == 1 ? OP_PAY_SONGS : OP_PAY_ITEMS;
    case 1: return OP_PAY_CASH;
    case 2: return OP_PAY_SONGS;
    // Zero for an unknown mode, so callers can tell that no request applies.
    default: return 0;
    }
}

std::string PaymentAddress(int32_t mode, const std::string& webHost)
{
    switch (mode) {
    case 0: return WebAddress(webHost, "/payment/payment_input.asp?");
    // Cash is the only mode served from the configured billing host rather than the web host.
    case 1: return OtherHost("BillingHost", webHost) + "/Kavri_mall/cash_hp.asp";
    case 2: return WebAddress(webHost, "/gift/gift_input.asp?");
    // An unknown mode gives an empty address.
    default: return {};
    }
}

std::string PaymentForm(int32_t mode, const std::string& id, const std::string& query)
{
    if (mode == 1) return FormField("UserID", id);
    // The cart query is appended right after the encoded id, so it has to bring its own
    // separators.
    return FormField("gameid", id) + query;
}

RECT PaymentWindowRect(const RECT& frame, int32_t mode)
{
    // Example with frame {10, 20, 300, 400}: mode 0 or 2 gives {11, 21, 301, 401}, and mode 1
    // gives {11, 21, 300, 401}.
    RECT r = frame;
    r.left += 1;
    r.top += 1;
    r.bottom += 1;
    if (mode != 1) r.right += 1;
    return r;
}

std::string PassPaymentAddress(int32_t tab, const std::string& webHost)
{
    if (tab == 1) return OtherHost("CouponHost", webHost) + "/gameboard/coupon/gameboard_kezcard_coupon.asp?";
    // Any tab other than 1 falls through to the card-payment page.
    return OtherHost("CardHost", webHost) + "/kezzine/settle/kezcard_game/payment_input.asp?";
}

std::vector<AmountDigit> AmountDigits(int32_t value, const RECT& rect)
{
    // The units digit sits 19 pixels left of the rectangle's right edge, the same offset
    // DrawAmount uses.
    return StateBase::MoneyDigits(value, rect.right - 19, rect.top);
}

} // namespace webscreens

using namespace webscreens;

namespace {

bool CanRenderWindowed() { return g_DisplayManager && g_DisplayManager->CanRenderWindowed(); }

void SetPageFlip(int32_t flag)
{
    // The display is touched only when windowed rendering is possible, so fullscreen setups never
    // change their flip mode here.
    if (CanRenderWindowed() && g_DisplayManager->GetDisplay()) g_DisplayManager->GetDisplay()->SetPageFlip(flag);
}

bool ReplyAwaited() { return g_GameClient && g_GameClient->IsPending(0); }

// Returns a reference so callers can store or clear the global handle of the slot; any nonzero
// slot means the second window.
plat::HWND& WindowOf(int32_t slot) { return slot ? g_WebWindow2 : g_WebWindow; }

// strnlen stops at the array size, so a fixed buffer that fills completely and has no terminator
// is still read within bounds.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string WebHost() { return Field(g_SessionData.webHost, sizeof g_SessionData.webHost); }
std::string LoginId() { return Field(g_SessionData.loginId, sizeof g_SessionData.loginId); }

RECT RectOf(StateBase* screen, uint32_t code)
{
    RECT r{0, 0, 0, 0};
    // A missing control leaves an all-zero rectangle, and the page window is then asked for with
    // that.
    if (Control* c = screen->GetControl(code)) r = c->Rect();
    return r;
}

void Box(int32_t type, int32_t subId, const char* text)
{
    if (g_StateManager) g_StateManager->OpenPopup(type, subId, text, 0);
}

void RequestScreen(int32_t id)
{
    if (g_StateManager) g_StateManager->RequestState(id);
}

} // namespace

// ---------------------------------------------------------------------------
// The common part
// ---------------------------------------------------------------------------

StateWebScreen::~StateWebScreen()
{
    if (s_hookOwner == this) s_hookOwner = nullptr;
}

void StateWebScreen::StartScreen(int32_t inputMode, int32_t musicTrack)
{
    // The mode is set before Acquire, so input is captured in the screen's own mode.
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(inputMode);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    if (g_SoundManager) g_SoundManager->PlayMusic(musicTrack, 1);
}

void StateWebScreen::StartAmountHook()
{
    // The sheet and the hook animation are each made only once, so calling this again just
    // re-points the callback and its owner.
    if (g_SurfaceRegistry && !digitSheet) g_SurfaceRegistry->FindOrLoadSurface(&digitSheet, "Shop_GemFont.kvs", PACK_INTERFACE, 0);
    if (!drawHook) {
        drawHook = new Animation;
        if (g_DisplayManager) g_DisplayManager->AddAnimation(drawHook, 0);
    }
    drawHook->SetDrawCallback(&StateWebScreen::AmountHook);
    s_hookOwner = this;
}

int32_t StateWebScreen::AmountHook()
{
    StateWebScreen* self = s_hookOwner;
    if (!self || !self->digitSheet) return 0;
    // Nothing is drawn while any popup is open, so the digits never paint over a box.
    if (g_StateManager && g_StateManager->GetPopup()) return 0;
    self->DrawAmounts();
    return 0;
}

void StateWebScreen::DrawAmount(int32_t value, uint32_t rectId)
{
    if (!digitSheet || !g_InputManager || !g_Display) return;
    RECT r{0, 0, 0, 0};
    // Rectangle ids unknown to the input manager draw nothing.
    if (!g_InputManager->GetRect(&r, rectId)) return;
    DrawMoney(digitSheet, g_Display->GetBackBuffer(), value, r.right - 19, r.top);
}

bool StateWebScreen::CanShowPages() { return CanRenderWindowed(); }
void StateWebScreen::SetWindowedPageFlip(int32_t flag) { SetPageFlip(flag); }

int StateWebScreen::Leave()
{
    // Input is disabled and the windows are closed before the base leave runs, and the hook is
    // released only after it.
    DisableInput();
    ClosePages();
    SetPageFlip(1);
    const int r = StateBase::Leave();
    ReleaseHook();
    return r;
}
bool StateWebScreen::ReplyAwaited() { return ::ReplyAwaited(); }

void StateWebScreen::ReleaseHook()
{
    // Layer 0 goes with the base leave, and the hook and the sheets with it.
    drawHook = nullptr;
    digitSheet = nullptr;
    if (s_hookOwner == this) s_hookOwner = nullptr;
}

bool StateWebScreen::OpenPage(int32_t slot, const RECT& rect, const std::string& url, const std::string* postData,
                              WebCtrl* page)
{
    // Without windowed rendering no window is made, and the page is deleted just as for a failed
    // creation.
    plat::HWND window = CanRenderWindowed() ? CreateWebWindow(rect, url.c_str(), postData ? postData->c_str() : nullptr, page)
                                            : nullptr;
    if (!window) {
        delete page;
        return false;
    }
    WindowOf(slot) = window;
    // The window stays hidden until ShowPage clears this flag. Page flipping stops while a page is
    // open, and Leave turns it back on.
    pendingShow[slot & 1] = 1;
    SetPageFlip(0);
    return true;
}

void StateWebScreen::ShowPage(int32_t slot, bool focusPage)
{
    // While the game window is inactive the flag is kept, so a later load message can still show
    // the page; once shown, further loads do nothing.
    if (!g_System || !g_System->IsActive() || !pendingShow[slot & 1]) return;
    plat::HWND window = WindowOf(slot);
    if (!window) return;
    pendingShow[slot & 1] = 0;
    pageShown = 1;
    ShowPageWindow(window);
    plat::SetFocus(focusPage ? window : g_System->GetHwnd());
    // Input reacquire is requested because focus may now have left the game window.
    g_System->SetInputReacquire(1);
}

void StateWebScreen::NavigatePage(int32_t slot, const std::string& url, const std::string& postData)
{
    plat::HWND window = WindowOf(slot);
    if (!window) return;
    WebCreateBlock block;
    block.url = url;
    block.postData = postData;
    // The block lives on this stack frame and is passed by address, so the window may use it only
    // while the send is being handled.
    plat::SendMessage(window, WM_WEB_NAVIGATE, 0, reinterpret_cast<plat::LPARAM>(&block));
}

void StateWebScreen::ClosePages()
{
    for (int32_t slot = 0; slot < 2; ++slot) {
        plat::HWND& window = WindowOf(slot);
        if (window) plat::SendMessage(window, plat::WM_CLOSE, 0, 0);
        // Both handles are cleared even when they were already null, so a later ShowPage or
        // HidePages sees no window.
        window = nullptr;
    }
}

void StateWebScreen::HidePages(bool hide)
{
    for (int32_t slot = 0; slot < 2; ++slot) {
        plat::HWND window = WindowOf(slot);
        // Windows not yet shown are skipped, so un-hiding cannot reveal a page before it has
        // loaded.
        if (!window || pendingShow[slot]) continue;
        if (hide) HidePageWindow(window);
        else ShowPageWindow(window);
    }
}

int StateWebScreen::OnKeyDown(int32_t virtualKey)
{
    // Other keys are ignored; the result is 0 either way.
    if (virtualKey != plat::VK_RETURN && virtualKey != plat::VK_ESCAPE) return 0;
    if (g_System) {
        plat::SetFocus(g_System->GetHwnd());
        g_System->SetInputReacquire(1);
    }
    return 0;
}

bool StateWebScreen::CommonBoxOpen()
{
    if (!g_StateManager || !g_StateManager->GetPopup()) return false;
    // Only the low 16 bits of the popup id are compared with the common box range.
    const int32_t subId = static_cast<int32_t>(g_StateManager->GetPopupId() & 0xffff);
    if (subId < BOX_CURSOR_MODE || subId > BOX_CONNECTION_LOST) return false;
    HidePages(true);
    return true;
}

void StateWebScreen::LeaveFor(int32_t screenId, bool sendBackToLobby)
{
    // Repeat calls, such as a back click followed by a reply, become no-ops, so the screen is
    // requested and 5007 sent at most once.
    if (leaving) return;
    leaving = 1;
    RequestScreen(screenId);
    if (sendBackToLobby) Send(OP_BACK_TO_LOBBY, false);
}

bool StateWebScreen::Send(int32_t opcode, bool waitReply)
{
    if (!g_GameClient) return false;
    // The packet carries only the opcode, cut to 16 bits, with no payload.
    Packet request(static_cast<uint16_t>(opcode));
    return g_GameClient->SendPacket(request, waitReply ? 1 : 0, 0) != 0;
}

// ---------------------------------------------------------------------------
// Community (14)
// ---------------------------------------------------------------------------

int StateCommunity::Enter(uint32_t stateId, int32_t param)
{
    if (!StateBase::Enter(stateId, param)) return 0;
    StartScreen(0x306, 3);
    postData = CommunityForm(LoginId(), Field(g_LocalPlayer.nickname, sizeof g_LocalPlayer.nickname));
    const bool ranking = g_SessionData.rankingBoardFlag != 0;
    // The flag is used up here, so the next visit starts on the free board unless the lobby sets
    // it again.
    g_SessionData.rankingBoardFlag = 0;
    currentTab = ranking ? 4 : 3;
    if (!CanRenderWindowed()) return 1;
    if (!OpenPage(0, RectOf(this, kPageFrame), WebAddress(WebHost(), CommunityFirstPath(ranking)), &postData, new WebPage)) {
        RequestScreen(SCREEN_LOBBY);
        Box(POPUP_MESSAGE_BOX, 0, "转到社区.");
        // Setting leaving keeps Update and later exits from acting while the lobby request is
        // pending.
        leaving = 1;
    }
    return 1;
}

int StateCommunity::Update()
{
    if (leaving || CommonBoxOpen()) return 0;
    // Any popup outside the common range takes the player back to the lobby and tells the server
    // so.
    if (g_StateManager && g_StateManager->GetPopup()) LeaveFor(SCREEN_LOBBY, true);
    return 0;
}

int StateCommunity::OnControlRelease(uint32_t controlId)
{
    // Tab controls are consecutive ids, so kTab + k opens board k, as CommunityBoardPath maps it.
    if (controlId >= kTab && controlId < kTab + 6) {
        const int32_t k = static_cast<int32_t>(controlId - kTab);
        NavigatePage(0, WebAddress(WebHost(), CommunityBoardPath(k)), postData);
        currentTab = k;
        return 0;
    }
    // The back button does nothing while a reply is pending.
    if (controlId == kBackButton && !ReplyAwaited()) {
        PlayInterfaceSound(35);
        LeaveFor(SCREEN_LOBBY, true);
    }
    return 0;
}

int StateCommunity::OnMessage(int32_t, int32_t code, intptr_t, int32_t)
{
    if (code == WEB_PAGE_LOADED) ShowPage(0, true);
    return 0;
}

// ---------------------------------------------------------------------------
// Music service (18)
// ---------------------------------------------------------------------------

int StateMusicService::Enter(uint32_t stateId, int32_t param)
{
    if (!StateBase::Enter(stateId, param)) return 0;
    StartScreen(0x304, 3);
    if (!CanRenderWindowed()) return 1;
    const std::string form = FormField("cuid", LoginId());
    if (!OpenPage(0, RectOf(this, kPageFrame), WebAddress(WebHost(), "/TuneVault/main/entrance.asp?"), &form, new WebPage)) {
        RequestScreen(SCREEN_LOBBY);
        leaving = 1;
    }
    return 1;
}

int StateMusicService::Update()
{
    if (leaving || CommonBoxOpen()) return 0;
    if (g_StateManager && g_StateManager->GetPopup()) {
        // The open popup is closed before leaving, and unlike the community screen no
        // back-to-lobby request is sent.
        g_StateManager->OpenPopup(POPUP_CLOSE, 0, "", 0);
        LeaveFor(SCREEN_LOBBY, false);
    }
    return 0;
}

int StateMusicService::OnControlRelease(uint32_t controlId)
{
    if (controlId == kCloseButton && !ReplyAwaited()) {
        PlayInterfaceSound(35);
        // Closing only sends the request; the screen leaves when OP_PASS_PAYMENT_REPLY arrives in
        // OnMessage.
        Send(OP_PASS_PAYMENT, false);
    }
    return 0;
}

int StateMusicService::OnMessage(int32_t, int32_t code, intptr_t, int32_t)
{
    if (code == WEB_PAGE_LOADED) ShowPage(0, true);
    else if (code == OP_PASS_PAYMENT_REPLY) LeaveFor(SCREEN_LOBBY, false);
    return 0;
}

int StateMusicService::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // Only the boxes every screen answers the same are heard here.
    if (subId >= BOX_CURSOR_MODE && subId <= BOX_CONNECTION_LOST) return StateBase::OnPopupResult(popupType, subId, result, param);
    return 0;
}

// ---------------------------------------------------------------------------
// Pass payment (15)
// ---------------------------------------------------------------------------

int StatePassPayment::Enter(uint32_t stateId, int32_t param)
{
    if (!StateBase::Enter(stateId, param)) return 0;
    StartScreen(0x304, 3);
    StartAmountHook();
    ShowTab(0);
    postData = FormField("gameid", LoginId());
    if (!CanRenderWindowed()) return 1;
    RECT r = RectOf(this, kPageFrame);
    // All four edges move by one pixel, as PaymentWindowRect does for modes other than 1.
    r.left += 1;
    r.top += 1;
    r.right += 1;
    r.bottom += 1;
    if (!OpenPage(0, r, PassPaymentAddress(0, WebHost()), &postData, new WebPage)) {
        RequestScreen(SCREEN_LOBBY);
        Box(POPUP_MESSAGE_BOX, 0, "자유이용제 결제 페이지로 이동 실패");
        leaving = 1;
    }
    return 1;
}

void StatePassPayment::ShowTab(int32_t tab)
{
    currentTab = tab;
    for (int32_t k = 0; k < 2; ++k) {
        Control* c = GetControl(k ? kCouponTab : kCardTab);
        if (!c) continue;
        const bool shown = k == tab;
        // The selected tab is disabled and shows frame 0, while the other stays clickable on frame
        // 1.
        c->SetInputEnabled(shown ? 0 : 1);
        if (Animation* a = c->GetAnimation()) a->SetFrame(shown ? 0 : 1);
    }
}

void StatePassPayment::DrawAmounts()
{
    const int32_t values[5] = {g_SessionData.coins, g_SessionData.cash, g_SessionData.extraBalances[0],
                               g_SessionData.extraBalances[1], g_SessionData.extraBalances[2]};
    // The five balances go in order to the rectangle ids in kAmountRects: coins to 2, cash to 3,
    // and the extra balances to 7, 8 and 9.
    for (int i = 0; i < 5; ++i) DrawAmount(values[i], kAmountRects[i]);
}

int StatePassPayment::Update()
{
    if (leaving || CommonBoxOpen()) return 0;
    if (g_StateManager && g_StateManager->GetPopup()) {
        g_StateManager->OpenPopup(POPUP_CLOSE, 0, "", 0);
        LeaveFor(SCREEN_LOBBY, false);
    }
    return 0;
}

int StatePassPayment::OnControlRelease(uint32_t controlId)
{
    if (controlId == kCardTab || controlId == kCouponTab) {
        const int32_t tab = controlId == kCouponTab ? 1 : 0;
        NavigatePage(0, PassPaymentAddress(tab, WebHost()), postData);
        ShowTab(tab);
    } else if (controlId == kCloseButton) {
        // Unlike the music service screen, this request waits for its reply.
        Send(OP_PASS_PAYMENT, true);
    }
    return 0;
}

int StatePassPayment::OnMessage(int32_t, int32_t code, intptr_t, int32_t)
{
    if (code == WEB_PAGE_LOADED) ShowPage(0, true);
    else if (code == OP_PASS_PAYMENT_REPLY) {
        // The first-visit flag is cleared before the lobby is entered.
        g_SessionData.lobbyFirstVisit = 0;
        LeaveFor(SCREEN_LOBBY, false);
    }
    return 0;
}

int StatePassPayment::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    if (subId >= BOX_CURSOR_MODE && subId <= BOX_CONNECTION_LOST) return StateBase::OnPopupResult(popupType, subId, result, param);
    return 0;
}

void RegisterWebScreens()
{
    // Each factory makes a new screen object every time its id is requested.
    StateManager::RegisterState(StateMusicShop::kScreenId, [] { return new StateMusicShop; });
    StateManager::RegisterState(StatePayment::kScreenId, [] { return new StatePayment; });
    StateManager::RegisterState(StateCommunity::kScreenId, [] { return new StateCommunity; });
    StateManager::RegisterState(StatePassPayment::kScreenId, [] { return new StatePassPayment; });
    StateManager::RegisterState(StateMusicService::kScreenId, [] { return new StateMusicService; });
}
