// The web screens on the demo folder's layouts, a headless window, a fake
// browser and a fake clock, with the test game server recording what the
// screens send. Expected pictures: bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R WebScreens
#include "support/ScreenTest.h"
#include "../web/FakeBrowser.h"
#include "Network/Replies/HandlerTable.h"
#include "WebScreens.h"

#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Screens/StateWebScreen.h"
#include "Interface/Framework/WebCtrl.h"
#include "Interface/Screens/WebPages.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "platform/window/Window.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace uitest;

namespace {

using testsupport::SourceText;

// Packs a popup's type into the upper 16 bits and the low 12 bits of its sub-id into the bottom.
// For example, PopupOf(1, 0xBBE) is 0x10BBE and PopupOf(1, 4095) is 0x10FFF. A sub-id above 0xfff
// loses its high bits, so 4096 packs like 0.
uint32_t PopupOf(int32_t type, int32_t subId) { return static_cast<uint32_t>(type) << 16 | (static_cast<uint32_t>(subId) & 0xfff); }

// Builds a catalogue song with the given id, a "Song <id>" title, a coin price and an owned flag.
// The owned flag defaults to 0.
MusicEntry Song(int32_t id, int32_t coins, int32_t owned = 0)
{
    MusicEntry e;
    // The header is zeroed first so that every field this helper does not set, and the tail of the
    // title buffer, hold zero. snprintf cuts the title to the buffer's size.
    std::memset(&e.header, 0, sizeof e.header);
    e.header.songId = id;
    std::snprintf(e.header.title, sizeof e.header.title, "Song %d", id);
    e.coinPrice = coins;
    e.ownedFlag = owned;
    return e;
}

// Builds a cart entry of one type and id. In the payment form, type 0 becomes an aid field, type 1
// a sid field and type 2 a tid field, as the expected addresses in PageAndFormByMode show.
CartEntry Entry(int32_t type, int32_t id, int32_t coins = 0)
{
    CartEntry e;
    e.type = type;
    e.id = id;
    e.coinPrice = coins;
    return e;
}

// Each test starts with the demo layouts loaded, every web screen registered, fixed session values
// set, the fixture's cart installed as the global cart, a scripted server running and a client
// connected to it. TearDown resets the same globals so that one test's state does not reach the
// next.
class WebScreensTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
        demolayout::AddWebScreenPictures(&pictures);
        // The two layout texts are joined into one pack, together with the pictures that
        // demolayout generates for the web screens.
        UsePack(SourceText("tools/demokit/interface.txt") + SourceText("tools/demokit/webscreens.txt"), pictures);
        RegisterDialogPopups();
        // The lobby, shop and channel ids get plain screens, so leaving a web screen lands
        // somewhere with no behaviour of its own, and tests can check the id that was reached.
        for (int32_t id : {SCREEN_LOBBY, SCREEN_SHOP, SCREEN_CHANNEL}) StateManager::RegisterState(id, [] { return new PlainScreen; });
        RegisterWebScreens();
        std::strcpy(g_SessionData.webHost, "127.0.0.1:8080");
        std::strcpy(g_SessionData.loginId, "kim");
        std::strcpy(g_LocalPlayer.nickname, "Tester");
        // With 500 coins, two songs at 100 each fit, but two at 400 each (800) are a shortage.
        g_SessionData.coins = 500;
        // The global points at the fixture's member, so TearDown must null it before the member is
        // destroyed.
        g_PurchaseCart = &cart;
        // The order context is set to the same value here and in TearDown, so every test starts in
        // mode 1 unless it sets its own.
        PurchaseCart::SetOrderContext(1, 4);
        // The server script answers a 5015 request with 5016 and answers nothing else. That is why
        // only the purchase confirmation can Settle, and why the payment requests must be worn out
        // with Expire.
        StartServer("on 5015 reply 5016\n");
        ConnectClient();
    }
    void TearDown() override
    {
        // The screens close first, while the globals they use still point at live objects; only
        // then are those globals cleared.
        CloseScreens();
        g_PurchaseCart = nullptr;
        g_MusicList.clear();
        g_LocalPlayer.ResetAll();
        PurchaseCart::SetOrderContext(1, 4);
        // Both web-window globals are reset, so the next test's null checks on them start from
        // null.
        g_WebWindow = g_WebWindow2 = nullptr;
        ScreenTest::TearDown();
    }

    // Requests the state and steps once so that the switch happens. The result is null when the
    // current state is not a T, which is why callers ASSERT_NE on it.
    template <class T>
    T* Enter(int32_t id)
    {
        states->RequestState(id);
        Step();
        return dynamic_cast<T*>(states->GetCurrentState());
    }
    // The page of browser view i loads its requested address.
    void Load(size_t i)
    {
        // factory.made keeps the browser views in the order they were created. at() throws if view
        // i was never made.
        webtest::FakeBrowser* b = factory.made.at(i);
        const std::string url = b->log.front().substr(9, b->log.front().find('|') - 9);
        b->Start("t");
        b->Load("t", url);
        // The first step delivers the browser's load report; the second carries out what the
        // screen asked for in answer to it.
        Step();
        Step();
    }
    // A screen message, handled, and what it asked for carried out.
    void Message(int32_t code)
    {
        // The code is posted with no payload, as if the page or the network had reported it. Two
        // steps are needed, one to handle the message and one to act on the result.
        states->PostManagerMessage(17, code, intptr_t(0), 0);
        Step();
        Step();
    }
    void Pick(const char* text)
    {
        // Posts the text the way the page reports a clicked song, so the shop parses it exactly as
        // it would parse a real pick.
        states->PostManagerText(17, WEB_PAGE_PICKED, text, 0);
        Step();
        Step();
    }
    // The silent server's booked reply runs out (its time-out box closed).
    void Expire()
    {
        // Advances the clock by 1000 at a time, at most 30 times, until the reply booked on
        // channel 0 is no longer pending. One more step lets the time-out box open, and
        // POPUP_CLOSE then removes it so that the next case starts with no box.
        for (int i = 0; i < 30 && g_GameClient->IsPending(0); ++i) Step(1000);
        Step();
        states->OpenPopup(POPUP_CLOSE, 0, "", 0);
        Step();
    }
    void Click(uint32_t code)
    {
        // Calls the release handler directly, with no real input, so a click works even while a
        // box is open.
        states->GetCurrentState()->OnControlRelease(code);
        Step();
    }
    // Until no reply is awaited (the server answered).
    bool Settle()
    {
        // The server runs on its own thread, so each round also sleeps 2 ms. That gives up to 2500
        // rounds, roughly five seconds of wall time, before giving up. The return value tells
        // whether the answer arrived.
        for (int i = 0; i < 2500 && g_GameClient->IsPending(0); ++i) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !g_GameClient->IsPending(0);
    }

    // Creates a browser for each web view the screens open. made lists them in creation order, and
    // Last() is the newest.
    webtest::FakeBrowserFactory factory;
    PurchaseCart cart;
};

// ---- community ----

TEST_F(WebScreensTest, CommunityOpensTheFreeBoardOrTheRankingWithTheMemberForm)
{
    // Runs once with each value of the ranking flag. The nickname "A&B=C" checks that '&' and '='
    // reach the form as %26 and %3D.
    for (int ranking = 0; ranking < 2; ++ranking) {
        g_SessionData.rankingBoardFlag = ranking;
        std::strcpy(g_LocalPlayer.nickname, "A&B=C");
        auto* s = Enter<StateCommunity>(StateCommunity::kScreenId);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(g_WebWindow, nullptr);
        const std::string path = ranking ? "/gameboard/gameboard_kezjjang.asp?" : "/bbs/gameboard_free_list.do?";
        EXPECT_EQ(factory.Last()->log.front(), "navigate http://127.0.0.1:8080" + path + "|memberID=kim&memberNick=A%26B%3DC");
        // The screen reads the flag to pick its first board and then clears it, so a later visit
        // opens the free board.
        EXPECT_EQ(g_SessionData.rankingBoardFlag, 0);
        EXPECT_EQ(s->IsShowPending(0), 1);
        // Leaving for a plain screen must destroy the view, which the next loop round relies on
        // when it checks the new address.
        Enter<PlainScreen>(3);
        EXPECT_EQ(g_WebWindow, nullptr) << "the page goes with the screen";
    }
}

TEST_F(WebScreensTest, CommunityShowsItsPageOnceAndTabsReloadTheirBoard)
{
    auto* s = Enter<StateCommunity>(StateCommunity::kScreenId);
    ASSERT_NE(s, nullptr);
    // Not while the game window is inactive.
    system->active = 0;
    // While the game window is inactive, a load report leaves the page waiting to be shown.
    Message(WEB_PAGE_LOADED);
    EXPECT_EQ(s->IsShowPending(0), 1);
    system->active = 1;
    // Once the window is active again, a real load report from view 0 shows the page exactly once.
    Load(0);
    EXPECT_EQ(s->IsShowPending(0), 0);
    EXPECT_EQ(s->PageShown(), 1);
    webtest::FakeBrowser* b = factory.Last();
    const size_t before = b->log.size();
    // Tab kTab+k navigates to board k of the community board list, so tab 0 is the memo list and
    // tab 5 the daily music ranking. Clicking the current tab again still navigates, so three
    // clicks make three log entries.
    Click(StateCommunity::kTab + 0);
    Click(StateCommunity::kTab + 0);
    Click(StateCommunity::kTab + 5);
    ASSERT_EQ(b->log.size(), before + 3);
    const std::string form = "|memberID=kim&memberNick=Tester";
    EXPECT_EQ(b->log[before], "navigate http://127.0.0.1:8080/bbs/gameboard_memo_list.do?" + form);
    EXPECT_EQ(b->log[before + 1], b->log[before]) << "a second click reloads the board";
    EXPECT_EQ(b->log[before + 2], "navigate http://127.0.0.1:8080/gameboard/gameboard_musicranking_day.asp?" + form);
    EXPECT_EQ(s->currentTab, 5);
}

TEST_F(WebScreensTest, CommunityLeavesOnceForAnyBoxButTheCommonOnes)
{
    // A box the screen cannot show under its page: to the lobby, one 5007.
    auto* s = Enter<StateCommunity>(StateCommunity::kScreenId);
    ASSERT_NE(s, nullptr);
    // A sub-id 0 box is one that this screen cannot keep over its page. After a few steps the
    // screen has left for 3 and sent exactly one back-to-lobby request.
    states->OpenPopup(POPUP_MESSAGE_BOX, 0, "x", 0);
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(states->GetCurrentStateId(), 3);
    EXPECT_EQ(Count(OP_BACK_TO_LOBBY, 1u), 1u);

    // A lost connection's box stays for the player, and its OK does what it
    // does everywhere: back to the server screen.
    s = Enter<StateCommunity>(StateCommunity::kScreenId);
    ASSERT_NE(s, nullptr);
    // A sub-id 4095 box stays over the page. No second back-to-lobby request follows: the count is
    // still the one from the first half.
    states->OpenPopup(POPUP_MESSAGE_BOX, 4095, "lost", 0);
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(states->GetCurrentStateId(), StateCommunity::kScreenId);
    EXPECT_EQ(states->GetPopupId(), PopupOf(1, 4095));
    EXPECT_EQ(Count(OP_BACK_TO_LOBBY, 1u), 1u);
    // Result 1 on that box is passed to the screen directly, as if OK were pressed, and leads to
    // screen 9.
    s->OnPopupResult(1, 4095, 1, 0);
    Step();
    EXPECT_EQ(states->GetCurrentStateId(), 9);
}

// ---- music service and pass payment ----

TEST_F(WebScreensTest, MusicServiceAndPassPaymentPagesAndCloseButtons)
{
    // A login id with a space checks encoding, since the space must reach cuid and gameid as %20.
    std::strcpy(g_SessionData.loginId, "a b");
    auto* svc = Enter<StateMusicService>(StateMusicService::kScreenId);
    ASSERT_NE(svc, nullptr);
    EXPECT_EQ(factory.Last()->log.front(), "navigate http://127.0.0.1:8080/TuneVault/main/entrance.asp?|cuid=a%20b");
    Click(StateMusicService::kCloseButton);
    // The music service's close button sends OP_PASS_PAYMENT without booking a reply. Its reply,
    // posted by hand, then takes the player to 3.
    EXPECT_EQ(Count(OP_PASS_PAYMENT, 1u), 1u);
    EXPECT_FALSE(g_GameClient->IsPending(0)) << "the music service awaits no reply";
    Message(OP_PASS_PAYMENT_REPLY);
    EXPECT_EQ(states->GetCurrentStateId(), 3);

    // The flag is set so the test can see that the pass payment clears it once its reply arrives.
    g_SessionData.lobbyFirstVisit = 1;
    auto* pass = Enter<StatePassPayment>(StatePassPayment::kScreenId);
    ASSERT_NE(pass, nullptr);
    webtest::FakeBrowser* b = factory.Last();
    EXPECT_EQ(b->log.front(), "navigate http://127.0.0.1:8080/kezzine/settle/kezcard_game/payment_input.asp?|gameid=a%20b");
    // The coupon tab navigates to the coupon page and disables its own input, re-enabling the card
    // tab.
    Click(StatePassPayment::kCouponTab);
    EXPECT_EQ(b->log.back(), "navigate http://127.0.0.1:8080/gameboard/coupon/gameboard_kezcard_coupon.asp?|gameid=a%20b");
    EXPECT_EQ(pass->GetControl(StatePassPayment::kCouponTab)->IsInputEnabled(), 0);
    EXPECT_EQ(pass->GetControl(StatePassPayment::kCardTab)->IsInputEnabled(), 1);
    Click(StatePassPayment::kCloseButton);
    EXPECT_EQ(Count(OP_PASS_PAYMENT, 2u), 2u);
    // Unlike the music service, the pass payment's close button books a reply, so a request stays
    // pending until the reply is posted.
    EXPECT_TRUE(g_GameClient->IsPending(0)) << "the pass payment awaits 5026";
    Message(OP_PASS_PAYMENT_REPLY);
    EXPECT_EQ(states->GetCurrentStateId(), 3);
    EXPECT_EQ(g_SessionData.lobbyFirstVisit, 0);
}

TEST_F(WebScreensTest, MusicServiceClosesOrdinaryBoxesAndKeepsTheCommonOnes)
{
    ASSERT_NE(Enter<StateMusicService>(StateMusicService::kScreenId), nullptr);
    // A sub-id 4093 box (time-out) is kept over the page, and answering it leads to 9.
    states->OpenPopup(POPUP_MESSAGE_BOX, 4093, "time-out", 0);
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(states->GetCurrentStateId(), StateMusicService::kScreenId);
    EXPECT_EQ(states->GetPopupId(), PopupOf(1, 4093));
    states->GetCurrentState()->OnPopupResult(1, 4093, 1, 0);
    Step();
    EXPECT_EQ(states->GetCurrentStateId(), 9) << "the time-out box is answered as on every screen";

    ASSERT_NE(Enter<StateMusicService>(StateMusicService::kScreenId), nullptr);
    // A sub-id 0 box is closed, and the screen leaves for 3 with no box left open.
    states->OpenPopup(POPUP_MESSAGE_BOX, 0, "x", 0);
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(states->GetCurrentStateId(), 3);
    EXPECT_EQ(states->GetPopup(), nullptr);
}

// ---- music shop ----

TEST_F(WebScreensTest, MusicShopOpensBothPagesAndShowsEachOnItsOwnReport)
{
    // Songs 3, 235 and 9 are not owned, and song 4 is. The song page's form lists the unowned ids
    // highest first and leaves out 235, which gives "9","3".
    g_MusicList = {Song(3, 10), Song(235, 10), Song(9, 10), Song(4, 10, 1)};
    auto* s = Enter<StateMusicShop>(StateMusicShop::kScreenId);
    ASSERT_NE(s, nullptr);
    // Two views: the song page and a second page whose form is empty.
    ASSERT_EQ(factory.made.size(), 2u);
    EXPECT_EQ(factory.made[0]->log.front(), "navigate http://127.0.0.1:8080/gamemusic/gamemusic.asp|mids=\"9\",\"3\"");
    EXPECT_EQ(factory.made[1]->log.front(), "navigate http://127.0.0.1:8080/vip/index_1.asp|");
    ASSERT_NE(g_WebWindow, nullptr);
    ASSERT_NE(g_WebWindow2, nullptr);
    // The second page first: only its own window shows.
    Message(WEB_SECOND_PAGE_LOADED);
    // The second page's report shows only its own window; the first page still waits for its own
    // report.
    EXPECT_EQ(s->IsShowPending(1), 0);
    EXPECT_EQ(s->IsShowPending(0), 1);
    Message(WEB_PAGE_LOADED);
    EXPECT_EQ(s->IsShowPending(0), 0);
    // Back leaves for 3 with one back-to-lobby request and takes both web windows with it.
    Click(StateMusicShop::kBackButton);
    EXPECT_EQ(states->GetCurrentStateId(), 3);
    EXPECT_EQ(Count(OP_BACK_TO_LOBBY, 1u), 1u);
    EXPECT_EQ(g_WebWindow, nullptr);
    EXPECT_EQ(g_WebWindow2, nullptr);
}

TEST_F(WebScreensTest, MusicShopSongCartFromThePage)
{
    // Twelve songs at 10 coins each, so coins never limit the picks below.
    for (int32_t id = 1; id <= 12; ++id) g_MusicList.push_back(Song(id, 10));
    auto* s = Enter<StateMusicShop>(StateMusicShop::kScreenId);
    ASSERT_NE(s, nullptr);
    // Each pick is checked against the songs in the cart, the box it opened and the cart page
    // shown. A page holds five songs, and the cart holds at most ten.
    const struct {
        const char* text;
        int32_t count;    // songs in the cart after the pick
        uint32_t box;     // popup opened (0: none)
        int32_t page;     // the cart page after the pick
    } picks[] = {
        {"abc", 0, 0, 0},         // not a song id: nothing
        {"1", 1, 0, 0},
        {"1", 1, PopupOf(1, 0xBBE), 0}, // already in the cart
        {"99", 1, PopupOf(1, 0xBBE), 0}, // not in the catalogue
        {"2", 2, 0, 0}, {"3", 3, 0, 0}, {"4", 4, 0, 0}, {"5", 5, 0, 0},
        {"6", 6, 0, 1},           // a new page, and the list goes to it
        {"7", 7, 0, 1}, {"8", 8, 0, 1}, {"9", 9, 0, 1}, {"10", 10, 0, 1},
        {"11", 10, PopupOf(1, 0xBBE), 1}, // the eleventh is refused
    };
    for (const auto& p : picks) {
        // Any box is closed before each pick, so the box checked afterwards is this pick's own.
        states->OpenPopup(POPUP_CLOSE, 0, "", 0);
        Step();
        Pick(p.text);
        EXPECT_EQ(cart.CountSongs(), p.count) << p.text;
        EXPECT_EQ(states->GetPopupId(), p.box) << p.text;
        EXPECT_EQ(s->page, p.page) << p.text;
    }
    // After ten songs, the cart is shown across two pages.
    EXPECT_EQ(s->cartShown, 1);
    EXPECT_EQ(s->PageCount(), 2);
    // A row click removes its entry; the last page empties and the list goes back.
    for (int i = 0; i < 5; ++i) Click(StateMusicShop::kCartRow);
    EXPECT_EQ(cart.GetCount(), 5);
    EXPECT_EQ(s->page, 0);
    EXPECT_EQ(s->PageCount(), 1);
    EXPECT_EQ(cart.GetEntry(0)->id, 1);
}

TEST_F(WebScreensTest, MusicShopEleventhSongBoxShowsTheLimit)
{
    for (int32_t id = 1; id <= 11; ++id) g_MusicList.push_back(Song(id, 10));
    ASSERT_NE(Enter<StateMusicShop>(StateMusicShop::kScreenId), nullptr);
    // The cart is filled directly with ten songs, without going through picks.
    for (int32_t id = 1; id <= 10; ++id) cart.Add(PurchaseCart::kSong, id);
    states->PostManagerText(17, WEB_PAGE_PICKED, "11", 0);
    // The steps are done by hand, stopping right after the state manager's update, so the
    // requested text is read when the screen asks for the box, not after the box is built.
    Drain();
    clock.Advance(16);
    tick->Update();
    states->Update(); // the pick is handled; the box is asked for
    EXPECT_EQ(states->GetRequestedPopupText(), "最多能装10个道具.");
}

TEST_F(WebScreensTest, MusicShopBuyAndGiftOrderOnceAndGoToPayment)
{
    // Both songs cost 100, well within the 500 coins, so the order goes on to payment.
    g_MusicList = {Song(1, 100), Song(2, 100)};
    for (int gift = 0; gift < 2; ++gift) {
        cart.Clear();
        auto* s = Enter<StateMusicShop>(StateMusicShop::kScreenId);
        ASSERT_NE(s, nullptr);
        Pick("1");
        Click(gift ? StateMusicShop::kGiftButton : StateMusicShop::kBuyButton);
        // The confirm box is type 2, with sub-id 0x007 for buying and 0x00A for a gift. Its text
        // is entry 164 of the string table.
        const int32_t subId = gift ? 0x00A : 0x007;
        EXPECT_EQ(states->GetPopupId(), PopupOf(2, subId));
        EXPECT_EQ(states->GetRequestedPopupText(), LookupString(164));
        // Confirmed twice (a second box answered): one 5015.
        s->OnPopupResult(2, subId, 1, 0);
        s->OnPopupResult(2, subId, 1, 0);
        // The request count carries over between rounds, so it is expected to be 1 after the buy
        // round and 2 after the gift round.
        EXPECT_EQ(Count(OP_PURCHASE_CONFIRMED, size_t(gift + 1)), size_t(gift + 1));
        // The script answers the 5015 request with 5016, and that answer moves the shop on to the
        // payment screen.
        ASSERT_TRUE(Settle());
        for (int i = 0; i < 3; ++i) Step();
        EXPECT_EQ(states->GetCurrentStateId(), StatePayment::kScreenId);
        // Payment page 0 is for buying and 2 for a gift, and the payment returns to screen 10 in
        // both cases.
        EXPECT_EQ(g_PaymentPage, gift ? 2 : 0);
        EXPECT_EQ(g_PaymentReturnScreen, 10);
    }
}

TEST_F(WebScreensTest, MusicShopRefusesAShortageAndWhatCannotBeBought)
{
    // Two songs at 400 cost 800, more than the 500 coins.
    g_MusicList = {Song(1, 400), Song(2, 400)};
    auto* s = Enter<StateMusicShop>(StateMusicShop::kScreenId);
    ASSERT_NE(s, nullptr);
    Pick("1");
    Pick("2");
    Click(StateMusicShop::kBuyButton);
    // A shortage opens a type 1 box with sub-id 0x007 instead of the type 2 confirm box, and
    // nothing is ordered.
    EXPECT_EQ(states->GetPopupId(), PopupOf(1, 0x007));
    EXPECT_EQ(cart.GetCount(), 0) << "the G shortage empties the cart";
    EXPECT_EQ(Count(OP_PURCHASE_CONFIRMED), 0u);
    // An empty cart asks nothing.
    states->OpenPopup(POPUP_CLOSE, 0, "", 0);
    Step();
    Click(StateMusicShop::kBuyButton);
    Click(StateMusicShop::kGiftButton);
    EXPECT_EQ(states->GetPopup(), nullptr);
}

// ---- payment ----

class PaymentTest : public WebScreensTest {
protected:
    // Sets the cart's entries directly, recalculates its totals and sets the order mode, all
    // before entering, because the screen builds its address and form from these on entry. Mode 0
    // opens the payment input page, mode 1 the cash page and mode 2 the gift page.
    StatePayment* EnterPayment(int32_t mode, std::vector<CartEntry> entries)
    {
        cart.entries = std::move(entries);
        cart.RecalcTotals();
        PurchaseCart::SetOrderContext(mode, 4);
        return Enter<StatePayment>(StatePayment::kScreenId);
    }
};

TEST_F(PaymentTest, PageAndFormByMode)
{
    // One entry of each type gives aid1=7, sid1=3 and tid1=5 in the purchase and gift forms. The
    // cash form carries only UserID.
    const std::vector<CartEntry> mixed = {Entry(0, 7), Entry(1, 3), Entry(2, 5)};
    const struct {
        int32_t mode;
        const char* nav;
    } cases[] = {
        {0, "navigate http://127.0.0.1:8080/payment/payment_input.asp?|gameid=kim&aid1=7&sid1=3&tid1=5"},
        {1, "navigate http://127.0.0.1:8080/Kavri_mall/cash_hp.asp|UserID=kim"},
        {2, "navigate http://127.0.0.1:8080/gift/gift_input.asp?|gameid=kim&aid1=7&sid1=3&tid1=5"},
    };
    for (const auto& c : cases) {
        auto* s = EnterPayment(c.mode, mixed);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(factory.Last()->log.front(), c.nav);
        // The title shows frame 2 for the cash mode and frame 1 otherwise.
        EXPECT_EQ(s->GetControl(StatePayment::kTitle)->GetAnimation()->GetFrame(), c.mode == 1 ? 2u : 1u);
        // Leaving before the page has loaded keeps the cart, so the next round starts with the
        // same three entries.
        Enter<PlainScreen>(4);
        EXPECT_EQ(cart.GetCount(), 3) << "the page never showed: the cart stays";
    }
}

TEST_F(PaymentTest, DoneSendsOneRequestByModeAndCart)
{
    // A purchase sends OP_PAY_ITEMS for an item cart and OP_PAY_SONGS for a song cart, cash always
    // sends OP_PAY_CASH, and a gift sends OP_PAY_SONGS.
    const struct {
        int32_t mode;
        std::vector<CartEntry> entries;
        uint16_t request, reply;
    } cases[] = {
        {0, {Entry(0, 7)}, OP_PAY_ITEMS, OP_PAY_ITEMS_REPLY},
        {0, {Entry(1, 3)}, OP_PAY_SONGS, OP_PAY_SONGS_REPLY},
        {1, {}, OP_PAY_CASH, OP_PAY_CASH_REPLY},
        {2, {Entry(1, 3)}, OP_PAY_SONGS, OP_PAY_SONGS_REPLY},
    };
    for (const auto& c : cases) {
        auto* s = EnterPayment(c.mode, c.entries);
        ASSERT_NE(s, nullptr);
        Load(factory.made.size() - 1);
        // The three payment requests are counted together, so any extra request of another kind
        // would also show.
        const size_t before = Count(OP_PAY_ITEMS) + Count(OP_PAY_SONGS) + Count(OP_PAY_CASH);
        const size_t mine = Count(c.request);
        // Two clicks in a row must send exactly one request.
        Click(StatePayment::kDoneButton);
        Click(StatePayment::kDoneButton);
        EXPECT_EQ(Count(c.request, mine + 1), mine + 1) << c.mode;
        EXPECT_EQ(Count(OP_PAY_ITEMS) + Count(OP_PAY_SONGS) + Count(OP_PAY_CASH), before + 1) << "nothing else";
        // After the reply too, a further click sends nothing.
        Message(c.reply);
        Click(StatePayment::kDoneButton);
        EXPECT_EQ(Count(c.request, mine + 1), mine + 1) << c.mode;
        // The reply leaves for 4 and empties the cart.
        EXPECT_EQ(states->GetCurrentStateId(), 4) << c.mode;
        EXPECT_EQ(cart.GetCount(), 0);
        // The server never answers these requests, so the booked reply must run out before the
        // next case books its own.
        Expire();
    }
}

TEST_F(PaymentTest, MixedCartPaysItsSongsOnceAfterTheItems)
{
    auto* s = EnterPayment(0, {Entry(0, 7), Entry(1, 3)});
    ASSERT_NE(s, nullptr);
    Load(0);
    Click(StatePayment::kDoneButton);
    // A mixed cart pays its items first; no song request goes out yet.
    EXPECT_EQ(Count(OP_PAY_ITEMS, 1u), 1u);
    EXPECT_EQ(Count(OP_PAY_SONGS), 0u);
    // The items reply triggers the song request, and the screen stays on payment.
    Message(OP_PAY_ITEMS_REPLY);
    EXPECT_EQ(Count(OP_PAY_SONGS, 1u), 1u);
    EXPECT_EQ(states->GetCurrentStateId(), StatePayment::kScreenId) << "still paying the songs";
    // A repeated 5001 sends nothing more.
    Message(OP_PAY_ITEMS_REPLY);
    EXPECT_EQ(Count(OP_PAY_SONGS, 1u), 1u);
    // The repeated reply ends the payment: the screen leaves for 4 and the cart is empty.
    EXPECT_EQ(states->GetCurrentStateId(), 4);
    EXPECT_EQ(cart.GetCount(), 0);
}

TEST_F(PaymentTest, NothingIsSentAgainAfterATimeOutAndLeavingClearsTheCart)
{
    auto* s = EnterPayment(0, {Entry(0, 7)});
    ASSERT_NE(s, nullptr);
    Load(0);
    Click(StatePayment::kDoneButton);
    ASSERT_EQ(Count(OP_PAY_ITEMS, 1u), 1u);
    // The server never answers: the booking runs out with the time-out box.
    for (int i = 0; i < 30 && g_GameClient->IsPending(0); ++i) Step(1000);
    ASSERT_FALSE(g_GameClient->IsPending(0));
    Step();
    // Once the booking runs out, the time-out box (4093) opens over the payment screen, which
    // stays current.
    EXPECT_EQ(states->GetPopupId(), PopupOf(1, 4093));
    EXPECT_EQ(states->GetCurrentStateId(), StatePayment::kScreenId) << "the box is the player's to answer";
    // A click while that box is open sends nothing more.
    Click(StatePayment::kDoneButton);
    EXPECT_EQ(Count(OP_PAY_ITEMS, 1u), 1u);
    // Answering the box leads to 9, and the cart is emptied on the way.
    states->GetCurrentState()->OnPopupResult(1, 4093, 1, 0);
    Step();
    EXPECT_EQ(states->GetCurrentStateId(), 9);
    EXPECT_EQ(cart.GetCount(), 0) << "the cart is not paid twice";
}

TEST_F(PaymentTest, AnOrdinaryBoxEndsThePaymentAndAnUnaskedReplyChargesNothing)
{
    auto* s = EnterPayment(0, {Entry(0, 7), Entry(1, 3)});
    ASSERT_NE(s, nullptr);
    Load(0);
    // A 5001 the screen did not ask for (another refresh) sends no songs.
    Message(OP_PAY_ITEMS_REPLY);
    EXPECT_EQ(Count(OP_PAY_SONGS), 0u);
    // Even an unasked reply ends the payment: the screen leaves for 4 and empties the cart.
    EXPECT_EQ(states->GetCurrentStateId(), 4);
    EXPECT_EQ(cart.GetCount(), 0);

    s = EnterPayment(2, {Entry(1, 3)});
    ASSERT_NE(s, nullptr);
    // On a gift payment, a sub-id 0 box ends the payment, and the box does not stay open.
    states->OpenPopup(POPUP_MESSAGE_BOX, 0, "x", 0);
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(states->GetCurrentStateId(), 4);
    EXPECT_EQ(states->GetPopup(), nullptr);
}

TEST_F(PaymentTest, FrameWithAmounts)
{
    // A ten-digit coin amount and a negative cash amount are drawn. The picture is compared with
    // the stored one, which can be re-blessed as the file's header describes.
    g_SessionData.coins = 1234567890;
    g_SessionData.cash = -5;
    ASSERT_NE(EnterPayment(0, {Entry(0, 7)}), nullptr);
    Expect("webscreens_payment_amounts");
}

} // namespace
