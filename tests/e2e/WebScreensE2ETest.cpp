// The real client on SDL's x11 driver under an X server of the test's own,
// driven, against the demo server's answers and its web side (the demo
// folder's pages and the demo store's payment pages): a song picked on the
// music shop's page goes into the cart, is bought (5015 -> 5016), and paid
// on the payment page whose pay button is clicked twice through the X
// server: charged once. Done, clicked on the game window while the page
// has the keyboard, pays the songs once and brings the music shop back.
#include "WebRoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e::web;
namespace fs = std::filesystem;

TEST(WebScreensE2E, SongPickedInTheMusicShopIsBoughtAndChargedOnce)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    WebRun run;
    E2E_START_OR_SKIP(run.Start(), run.skip, run.driver->LastAnswer() + "\n" + run.client.Stderr());
    ClientDriver& d = *run.driver;
    ASSERT_TRUE(run.ToTheLobby()) << run.client.Stderr();

    // The music shop: its page is asked for with the songs not owned, calls
    // jsBuyMusic once loaded, and shows over the game window.
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(run.ClickFor(kMusicShopX, kMusicShopY, "[trace] request screen 10\n")) << run.client.Stderr();
    ASSERT_TRUE(run.WaitFor("[trace] screen 10\n")) << run.client.Stderr();
    ASSERT_TRUE(run.Until([&] { return run.http.CountRequests("/gamemusic/report.asp") >= 1; })) << run.client.Stderr();
    ASSERT_TRUE(run.Until([&] { return run.screen.PixelAt(200, 300) == kMusicPageColour; }))
        << std::hex << run.screen.PixelAt(200, 300);

    // Song 3 picked on the page (7102), bought, confirmed: 5015, and 5016
    // takes the order to the payment screen.
    // Clicks on the pages go through the X server. The page reports the
    // pick it heard; the client shows the song it took in the cart's rows.
    std::vector<uint8_t> emptyCart;
    ASSERT_TRUE(run.CartRows(&emptyCart)) << d.LastAnswer();
    run.screen.Click(kSong3X, kSong3Y);
    ASSERT_TRUE(run.Until([&] { return run.PageReported("/gamemusic/report.asp", "pick"); }))
        << "the page heard no click on its song row\n" << run.client.Stderr();
    std::vector<uint8_t> cart;
    ASSERT_TRUE(run.Until([&] { return run.CartRows(&cart) && cart != emptyCart; }))
        << "the page heard the pick, the cart never showed it\n" << run.client.Stderr();
    // Buy asks nothing with the cart empty (a pick still on its way) nor
    // while a reply is awaited: it is clicked once both are past.
    ASSERT_TRUE(d.Idle() && d.Click(kBuyX, kBuyY)) << d.LastAnswer();
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x20007\n")) << run.client.Stderr();
    // The pages step aside for the box.
    const bool aside = run.Until([&] { return run.screen.PixelAt(200, 300) != kMusicPageColour; }, 15000);
    ASSERT_TRUE(d.Frames(10));
    EXPECT_TRUE(aside);
    ASSERT_TRUE(d.Click(kYesX, kYesY));
    ASSERT_TRUE(run.WaitFor("[trace] screen 13\n")) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(5015), 1u);

    // The payment page of the order, with the song, shows; its pay button
    // clicked twice through the X server charges once.
    ASSERT_TRUE(run.Until([&] { return run.http.CountRequests("/payment/payment_input.asp") >= 1; }));
    ASSERT_TRUE(run.Until([&] { return run.screen.PixelAt(300, 500) == kPayPageColour; }))
        << std::hex << run.screen.PixelAt(300, 500);
    std::vector<std::pair<std::string, std::string>> form;
    for (const testserver::HttpRequest& r : run.http.Requests())
        if (r.path == "/payment/payment_input.asp") form = r.fields;
    EXPECT_EQ(form, (std::vector<std::pair<std::string, std::string>>{{"gameid", "tester"}, {"sid1", "3"}}));
    int payX = 0, payY = 0;
    ASSERT_TRUE(run.FindPayButton(&payX, &payY));
    run.screen.Click(payX, payY);
    run.screen.Click(payX, payY);
    ASSERT_TRUE(run.Until([&] { return run.store->Charges().size() >= 1; })) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(60));
    // A late second click on the page (the answer page by now) too.
    run.screen.Click(payX, payY);
    ASSERT_TRUE(d.Frames(60));
    EXPECT_EQ(run.Charged(), 1u);

    // Nothing of the game side was paid twice either: one order asked for.
    EXPECT_EQ(run.server.CountRequests(5015), 1u);
    EXPECT_EQ(run.server.CountRequests(5000) + run.server.CountRequests(5010), 0u) << "done was not pressed";

    // Done, clicked through the X server on the game window while the page
    // holds the keyboard: the click takes the keyboard back and is not
    // lost. A cart of songs only is paid with 5010, once however often done
    // is pressed; 5011 makes the song owned, its chart in the music folder
    // is reported (5012), the cart is emptied and the music shop comes back.
    run.screen.Click(kDoneX, kDoneY);
    ASSERT_TRUE(run.Until([&] { return run.server.CountRequests(5010) >= 1; })) << run.client.Stderr();
    run.screen.Click(kDoneX, kDoneY);
    ASSERT_TRUE(run.WaitFor("[trace] screen 10\n")) << run.client.Stderr();
    ASSERT_TRUE(run.Until([&] { return run.server.CountRequests(5012) >= 1; })) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(60));
    EXPECT_EQ(run.server.CountRequests(5010), 1u);
    EXPECT_EQ(run.server.CountRequests(5000), 0u);
    EXPECT_EQ(run.server.CountRequests(5012), 1u);
    // The cart is empty: buy asks nothing.
    ASSERT_TRUE(run.Until([&] { return run.screen.PixelAt(200, 300) == kMusicPageColour; }));
    ASSERT_TRUE(d.Click(kBuyX, kBuyY));
    ASSERT_TRUE(d.Frames(60));
    const std::string after = run.client.Stderr().substr(run.mark);
    EXPECT_EQ(after.find("[trace] popup 0x20007\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("[trace] popup 0x10007\n"), std::string::npos) << after;
    EXPECT_EQ(run.Charged(), 1u);
}

// The lobby's friend-finder page stands at (626, 63)-(796, 565), over the
// game window. A popup of the game that reaches under it (the key and sound
// settings, 150-650 wide) puts the page aside while it is open; the page
// comes back when the popup closes. A popup clear of it leaves it be.
TEST(WebScreensE2E, TheFinderPageStepsAsideWhileAPopupWouldLieUnderIt)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    constexpr int64_t kFinderColour = 0xf0f0e0; // the page below its list frame
    constexpr int kPageX = 700, kPageY = 500;
    constexpr int kKeysX = 482, kKeysY = 330, kSoundTabX = 325, kSoundTabY = 142, kCloseX = 570, kCloseY = 433;
    WebRun run;
    E2E_START_OR_SKIP(run.Start(), run.skip, run.driver->LastAnswer() + "\n" + run.client.Stderr());
    ClientDriver& d = *run.driver;
    auto pageShown = [&] { return run.screen.PixelAt(kPageX, kPageY) == kFinderColour; };
    // The first login's tutorial offer (250-550 wide) lies clear of the page.
    ASSERT_TRUE(run.LogIn() && run.ChooseGroupAndChannel()) << run.client.Stderr();
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x207d1\n")) << run.client.Stderr();
    ASSERT_TRUE(run.Until(pageShown)) << std::hex << run.screen.PixelAt(kPageX, kPageY);
    ASSERT_TRUE(d.Click(kOfferNoX, kOfferNoY) && run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(20));
    EXPECT_TRUE(pageShown());

    // The key settings, then their sound tab: the page stays aside.
    ASSERT_TRUE(d.Click(kKeysX, kKeysY) && run.WaitFor("[trace] popup 0x7000a\n")) << run.client.Stderr();
    ASSERT_TRUE(run.Until([&] { return !pageShown(); })) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(d.Click(kSoundTabX, kSoundTabY) && run.WaitFor("[trace] popup 0x8000a\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(30));
    EXPECT_FALSE(pageShown());
    // Closed: the page again.
    ASSERT_TRUE(d.Click(kCloseX, kCloseY) && run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    ASSERT_TRUE(run.Until(pageShown)) << std::hex << run.screen.PixelAt(kPageX, kPageY);
}
