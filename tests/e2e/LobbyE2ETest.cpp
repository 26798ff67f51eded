// The real client, headless and driven, on the demo game folder against the
// test server's demo answers, from the login to the lobby: the room list and
// the coins asked for, the tutorial offered at level 0, entries refused by
// kind, level and head count, the password room's popup, quick join's 3002,
// the back and shop buttons (2021, 5006), the gift pager's 5019s, the
// create-room request and the key bindings kept over a restart.
#include "e2e/LobbyRoad.h"
#include "support/PictureSupport.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::kReturn;
using e2e::LobbyRun;
using testsupport::ClientDriver;
using namespace e2e::lobby;

// A room row's refusal: the box, closed again.
bool Refused(LobbyRun& run, int row)
{
    return run.D().Click(kRowX, RowY(row)) && run.WaitFor("[trace] popup 0x10000\n") && run.D().Press(kReturn) &&
           run.WaitFor("[trace] popup 0x0\n");
}

} // namespace

TEST(LobbyE2E, TutorialOfferRefusalsPasswordRoomAndQuickJoin)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
    ClientDriver& d = run.D();
    ASSERT_TRUE(run.ToTheLobby()) << run.Err();

    // The rooms and the coins at once; the account data, at level 0 on the
    // first login, brings the tutorial offer.
    ASSERT_TRUE(run.WaitRequests(2002, 1));
    ASSERT_TRUE(run.WaitRequests(5028, 1));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x207d1\n")) << run.Err();
    ASSERT_TRUE(d.Shot(run.output / "offer.png"));
    ASSERT_TRUE(d.Click(kOfferNoX, kOfferNoY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    // The rows are taken only while no reply is awaited.
    ASSERT_TRUE(d.Idle());

    // Room 4 is a solo room, room 5 a duet; on the next page room 6 wants
    // levels 10-20 and room 7 is full.
    EXPECT_TRUE(Refused(run, 4)) << run.Err();
    EXPECT_TRUE(Refused(run, 5)) << run.Err();
    ASSERT_TRUE(d.Click(kNextPageX, kPageY));
    EXPECT_TRUE(Refused(run, 0)) << run.Err();
    EXPECT_TRUE(Refused(run, 1)) << run.Err();
    ASSERT_TRUE(d.Click(kPrevPageX, kPageY));

    // Room 1 asks for its password first; cancelled, nothing goes out.
    ASSERT_TRUE(d.Click(kRowX, RowY(1)));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0xa0022\n")) << run.Err();
    ASSERT_TRUE(d.Click(kPasswordCancelX, kPasswordCancelY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    EXPECT_EQ(run.server.CountRequests(3002), 0u);

    // Quick join: room 0 or the album room 2, the only ones to enter.
    ASSERT_TRUE(d.Click(kQuickX, kQuickY));
    ASSERT_TRUE(run.WaitRequests(3002, 1)) << run.Err();
    Packet join = run.Last(3002);
    const uint32_t room = join.ReadU32();
    EXPECT_TRUE(room == 0 || room == 2) << room;
    join.ReadU8();
    EXPECT_EQ(join.ReadI32(), 0);
    EXPECT_FALSE(join.IsBad());
}

TEST(LobbyE2E, BackToTheChannelsAndOnToTheShop)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
    ClientDriver& d = run.D();
    ASSERT_TRUE(run.ToTheLobby()) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x207d1\n")) << run.Err();
    ASSERT_TRUE(d.Click(kOfferNoX, kOfferNoY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();

    // Back: 2021, whose 2022 brings the server screen again. The lobby's
    // buttons are ignored while a reply is awaited, and the offer may close
    // before the room list's and the coins' replies are in.
    ASSERT_TRUE(run.ClickThen(kBackX, kBackY, [&] { return run.server.CountRequests(2021) >= 1; })) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 9\n")) << run.Err();

    // The channel again; no offer this time (level 3). The shop: 5006 and
    // screen 4.
    ASSERT_TRUE(run.EnterChannel()) << run.Err();
    ASSERT_TRUE(run.WaitRequests(2002, 2));
    ASSERT_TRUE(run.WaitRequests(5028, 2));
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(run.ClickThen(kShopX, kShopY, [&] { return run.server.CountRequests(5006) >= 1; })) << run.Err();
    EXPECT_TRUE(run.WaitFor("[trace] request screen 4\n")) << run.Err();
    EXPECT_EQ(run.Err().find("popup 0x207d1", run.mark), std::string::npos);
}

// The first login on the demo server (its own three gifts on): the account
// data offer the tutorial and the gifts come for the pager at about the same
// time. Both show, one after the other, whichever came first; the gifts are
// taken once each and nothing comes back after.
TEST(LobbyE2E, TheTutorialOfferAndTheGiftPagerBothShowOnTheFirstLogin)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run(true);
    ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
    ClientDriver& d = run.D();
    ASSERT_TRUE(run.ToTheLobby()) << run.Err();
    const std::string offer = "[trace] popup 0x207d1\n", pager = "[trace] popup 0x120000\n";
    constexpr int kPagerNextX = 290, kPagerCloseX = 535, kPagerY = 453;
    auto declineOffer = [&] {
        return d.Shot(run.output / "offer.png") && d.Click(kOfferNoX, kOfferNoY) && run.WaitFor("[trace] popup 0x0\n");
    };
    auto pageAndClose = [&] {
        return d.Frames(3) && d.Shot(run.output / "pager.png") && d.Click(kPagerNextX, kPagerY) &&
               d.Click(kPagerNextX, kPagerY) && d.Click(kPagerCloseX, kPagerY) && run.WaitFor("[trace] popup 0x0\n");
    };
    ASSERT_TRUE(run.Until([&] { return run.Seen(offer) || run.Seen(pager); })) << run.Err();
    const size_t offerAt = run.Err().find(offer, run.mark), pagerAt = run.Err().find(pager, run.mark);
    if (offerAt < pagerAt) {
        ASSERT_TRUE(run.WaitFor(offer) && declineOffer()) << run.Err();
        ASSERT_TRUE(run.WaitFor(pager) && pageAndClose()) << run.Err();
    } else {
        ASSERT_TRUE(run.WaitFor(pager) && pageAndClose()) << run.Err();
        ASSERT_TRUE(run.WaitFor(offer) && declineOffer()) << run.Err();
    }
    ASSERT_TRUE(run.WaitRequests(5019, 3)) << run.Err();
    ASSERT_TRUE(run.Wait(1500));
    EXPECT_EQ(run.server.CountRequests(5019), 3u);
    EXPECT_FALSE(run.Seen("[trace] popup 0x")) << run.Err().substr(run.mark);
}

// The gift pager of the first login: shown, next, next, closed, each gift
// once accepted (5019). Then a room of one's own: an album room with a
// password for levels 10 to 20 goes out as exactly that 2004; the owned
// song makes the first album playable.
TEST(LobbyE2E, GiftPagerAcceptsEachGiftAndCreateRoomSendsItsRequest)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
    ClientDriver& d = run.D();
    ASSERT_TRUE(run.ToTheLobbyDecliningTheOffer()) << run.Err();
    // Three gifts waiting (the demo's own offer races the tutorial offer).
    Packet offer(5018);
    offer.WriteI32(0);
    offer.WriteU16(3);
    for (int32_t g : {101, 102, 103}) {
        offer.WriteI32(g);
        offer.WriteU8(0);
        offer.WriteString("alice");
        offer.WriteString("Demo Shirt");
        offer.WriteString("a gift");
        offer.WriteString("Have fun!");
    }
    run.server.Push(offer);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x120000\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    constexpr int kPagerNextX = 290, kPagerCloseX = 535, kPagerY = 453;
    ASSERT_TRUE(d.Click(kPagerNextX, kPagerY));
    ASSERT_TRUE(d.Click(kPagerNextX, kPagerY));
    ASSERT_TRUE(d.Click(kPagerCloseX, kPagerY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    ASSERT_TRUE(run.WaitRequests(5019, 3)) << run.Err();
    ASSERT_TRUE(d.Frames(10));
    EXPECT_EQ(run.server.CountRequests(5019), 3u);
    std::vector<int32_t> accepted;
    for (const testserver::Request& r : run.server.Requests())
        if (r.packet.GetOpcode() == 5019) {
            Packet p = r.packet;
            p.Reset();
            accepted.push_back(p.ReadI32());
        }
    std::sort(accepted.begin(), accepted.end());
    EXPECT_EQ(accepted, (std::vector<int32_t>{101, 102, 103}));

    // Album mode, the password, the level limit and its two levels.
    constexpr int kAlbumModeX = 278, kModeY = 293;
    ASSERT_TRUE(d.Click(kCreateX, kCreateY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x50006\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(d.Click(kAlbumModeX, kModeY));
    ASSERT_TRUE(d.Click(400, 232));
    ASSERT_TRUE(d.Text("pw"));
    ASSERT_TRUE(d.Click(295, 342));
    ASSERT_TRUE(d.Click(390, 342));
    ASSERT_TRUE(d.Text("10"));
    ASSERT_TRUE(d.Click(480, 342));
    ASSERT_TRUE(d.Text("20"));
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Shot(run.output / "create_room.png"));
    ASSERT_TRUE(d.Click(355, 423));
    ASSERT_TRUE(run.WaitRequests(2004, 1)) << run.Err();
    Packet create = run.Last(2004);
    char title[64] = {}, password[16] = {};
    create.ReadString(title);
    EXPECT_STREQ(title, "tester弹奏房间");
    EXPECT_EQ(create.ReadU8(), 2);
    EXPECT_EQ(create.ReadU8(), 1);
    create.ReadString(password);
    EXPECT_STREQ(password, "pw");
    EXPECT_EQ(create.ReadU8(), 10);
    EXPECT_EQ(create.ReadU8(), 20);
    EXPECT_FALSE(create.IsBad());
    EXPECT_EQ(create.ReadOffset(), create.GetLength());
    EXPECT_EQ(run.server.CountRequests(2004), 1u);
    EXPECT_TRUE(run.WaitFor("[trace] screen 6\n")) << run.Err();
    // In the room the master keeps the album: it goes out, and no box sends
    // the master back to the lobby.
    ASSERT_TRUE(run.WaitRequests(4027, 1)) << run.Err();
    EXPECT_EQ(run.Last(4027).ReadI32(), 1);
    ASSERT_TRUE(run.Wait(3000));
    EXPECT_EQ(run.Err().find("没有可以演奏的专辑"), std::string::npos) << run.Err();
    EXPECT_EQ(run.server.CountRequests(3005), 0u);
}

// Lane keys set in the key popup and saved hold after a restart: the popup
// of the new run shows the saved caps, not the default ones.
TEST(LobbyE2E, SavedKeyBindingsHoldAfterARestart)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
    ASSERT_TRUE(run.ToTheLobbyDecliningTheOffer()) << run.Err();
    // The key caps of the popup.
    auto caps = [&](const std::string& name, std::vector<uint8_t>* rgb) {
        int32_t w = 0, h = 0;
        if (!run.D().Frames(3) || !run.D().Shot(run.output / name) ||
            !testsupport::ReadPng(run.output / name, rgb, &w, &h) || w < 640 || h < 340)
            return false;
        std::vector<uint8_t> part;
        for (int y = 270; y < 326; ++y)
            part.insert(part.end(), rgb->begin() + (y * w + 190) * 3, rgb->begin() + (y * w + 618) * 3);
        rgb->swap(part);
        return true;
    };
    auto openKeys = [&] {
        return run.D().Click(kKeysX, kKeysY) && run.WaitFor("[trace] popup 0x7000a\n");
    };
    ASSERT_TRUE(openKeys()) << run.Err();
    std::vector<uint8_t> defaults, saved, restarted;
    ASSERT_TRUE(caps("keys_default.png", &defaults));
    // Q W E R T Y U for the seven lanes, saved, closed.
    for (uint32_t code = 0x10; code <= 0x16; ++code) ASSERT_TRUE(run.D().Press(code));
    ASSERT_TRUE(run.D().Click(480, 433));
    ASSERT_TRUE(run.D().Click(570, 433));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    // Open again, once the saved message has gone.
    ASSERT_TRUE(run.Wait(3000));
    ASSERT_TRUE(openKeys()) << run.Err();
    ASSERT_TRUE(caps("keys_saved.png", &saved));
    EXPECT_NE(saved, defaults);

    ASSERT_TRUE(run.StopClient());
    ASSERT_TRUE(run.StartClient()) << run.Err();
    ASSERT_TRUE(run.ToTheLobby()) << run.Err();
    ASSERT_TRUE(run.D().Frames(20));
    ASSERT_TRUE(openKeys()) << run.Err();
    ASSERT_TRUE(caps("keys_restarted.png", &restarted));
    EXPECT_EQ(restarted, saved);
}
