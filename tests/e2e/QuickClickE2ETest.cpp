// Quick clicks on the real window: the client on SDL's x11 driver under an
// X server of the test's own, every click sent through XTest as a touchpad's
// tap gives it (the press and its release at once, so both fall between two
// frames), on each kind of control of the demo screens: buttons, the server
// screen's icon buttons, popup buttons, radio and tab buttons, step buttons,
// list rows (channels, rooms, songs, players, shop cells), a scroll bar's
// arrow and edit boxes. A table of cases along the player's road; each is
// one click (or one double click) and what it must do, never a second try.
#include "e2e/WebRoad.h"

#include "Network/Opcodes.h"
#include "support/PictureSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using e2e::web::WebRun;
using testsupport::ClientDriver;

// Centres of the demo layout's controls.
constexpr int kPasswordFieldX = 405, kPasswordFieldY = 390, kLoginX = 365, kLoginY = 444;
constexpr int kServer0X = 120, kServer0Y = 120;
constexpr int kEntryX = 670;
constexpr int EntryY(int slot) { return 111 + 23 * slot; }
constexpr int kEnterX = 602, kEnterY = 582, kNextPageX = 765, kNextPageY = 582;
constexpr int kBoxOkX = 400, kBoxOkY = 333, kOfferNoX = 445, kOfferNoY = 333;
constexpr int kFilterX = 65, kFilterY = 41;
constexpr int kRowX = 210;
constexpr int RowY(int row) { return 81 + 52 * row; }
constexpr int kPasswordOkX = 355, kPasswordOkY = 337;
constexpr int kChatDownX = 421, kChatDownY = 530;
constexpr int kCreateX = 151, kCreateY = 384;
constexpr int kTitleFieldX = 440, kTitleFieldY = 192, kNormalModeX = 362, kModeY = 293;
constexpr int kCreateOkX = 355, kCreateOkY = 423;
constexpr int kSongX = 730, kSongY = 89, kSongRowX = 287, kSongRow0Y = 60, kEasyX = 585, kEasyY = 231;
constexpr int kStageForwardX = 767, kStageForwardY = 226, kLeaveRoomX = 740, kLeaveRoomY = 520;
constexpr int kYesX = 355, kYesY = 333;
constexpr int RoomSlotX(int s) { return 77 + 140 * (s % 4); }
constexpr int RoomSlotY(int s) { return 126 + 150 * (s / 4); }
constexpr int kUnready = 3, kLastSlot = 7;
constexpr int kShopX = 482, kShopY = 302, kKeysX = 482, kKeysY = 330;
constexpr int kClothesTabX = 128, kClothesTabY = 21, kCellTryX = 233, kCellCartX = 185, kCellRow0Y = 236;
constexpr int kShopBuyX = 683, kShopBuyY = 484, kNoX = 445, kNoY = 333;
constexpr int kInventoryX = 645, kInventoryY = 579, kInventoryBackX = 65, kInventoryBackY = 574;
constexpr int kGiftTabX = 174, kGiftTabY = 73, kBagTabX = 70, kBagTabY = 73;
constexpr int kSoundTabX = 325, kSoundTabY = 143, kMasterMinusX = 185, kMasterMinusY = 242;
constexpr int kSettingsCloseX = 570, kSettingsButtonY = 433;
constexpr uint32_t kBackspace = 0x0E, kReturn = 0x1C;

struct Case {
    const char* kind;  // what sort of control
    const char* what;  // which one, on which screen
    int x, y;
    bool twice;        // a double click: two quick clicks at once
    std::function<bool()> before; // what the case needs first (may be null)
    std::function<bool()> done;   // what the click must have done
};

class QuickClickE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two pages of channels, for the page button.
        run.group0Hosts = 2;
        E2E_START_OR_SKIP(run.Start(), run.skip, run.client.Stderr());
    }
    // A rectangle of the back buffer, from a shot.
    std::vector<uint8_t> Region(const std::string& name, int left, int top, int w, int h)
    {
        std::vector<uint8_t> rgb, out;
        int32_t width = 0, height = 0;
        const std::string path = run.output / name;
        if (!run.driver->Frames(3) || !run.driver->Shot(path) || !testsupport::ReadPng(path, &rgb, &width, &height) ||
            left + w > width || top + h > height)
            return out;
        for (int y = top; y < top + h; ++y)
            out.insert(out.end(), rgb.begin() + (size_t(y) * width + left) * 3,
                       rgb.begin() + (size_t(y) * width + left + w) * 3);
        return out;
    }
    // Frames until the region differs from what it was.
    bool Changes(const std::string& name, const std::vector<uint8_t>& before, int left, int top, int w, int h)
    {
        return !before.empty() && run.Until([&] { return Region(name, left, top, w, h) != before; }, 30000);
    }
    Packet Last(uint16_t opcode)
    {
        Packet found;
        for (const testserver::Request& r : run.server.Requests())
            if (r.packet.GetOpcode() == opcode) found = r.hasPlain ? r.plain : r.packet;
        found.Reset();
        return found;
    }
    bool Requests(uint16_t opcode, size_t n) { return run.Until([&] { return run.server.CountRequests(opcode) >= n; }); }

    WebRun run;
};

TEST_F(QuickClickE2E, EveryKindOfControlTakesAQuickClick)
{
    ClientDriver& d = *run.driver;
    std::vector<uint8_t> look, emptySlot;
    size_t stages = 0;
    auto lookAt = [&](const char* name, int l, int t, int w, int h) {
        look = Region(name, l, t, w, h);
        return !look.empty();
    };
    const std::vector<Case> cases = {
        // The login screen: the ID box has the focus; the password box is
        // clicked, then LOGIN.
        {"edit box", "login: the password box", kPasswordFieldX, kPasswordFieldY, false,
         [&] { return run.WaitFor("[trace] screen 1\n") && d.Text("tester"); }, [&] { return d.Text("pw"); }},
        {"button", "login: LOGIN (the password typed after the click went to its box)", kLoginX, kLoginY, false,
         nullptr,
         [&] {
             if (!Requests(1007, 1) || !run.WaitFor("[trace] screen 9\n")) return false;
             const Packet login = Last(1007);
             return std::string(reinterpret_cast<const char*>(login.Body()) + 4, login.GetLength() - 4) ==
                    std::string("tester\0pw\0", 10);
         }},
        // The server screen.
        {"icon button", "server: group 0", kServer0X, kServer0Y, false, nullptr,
         [&] { return Requests(1002, 1) && run.WaitFor(e2e::kChannelsReady); }},
        {"list row", "server: the third channel", kEntryX, EntryY(2), false, nullptr, [&] { return d.Frames(3); }},
        {"button", "server: enter (the third channel, refused)", kEnterX, kEnterY, false, nullptr,
         [&] {
             if (!Requests(1004, 1) || !run.WaitFor("[trace] popup 0x10000\n")) return false;
             Packet enter = Last(1004);
             return enter.ReadU16() == 0 && enter.ReadU16() == 2;
         }},
        {"popup button", "box: OK", kBoxOkX, kBoxOkY, false, [&] { return d.Frames(3); },
         [&] { return run.WaitFor("[trace] popup 0x0\n"); }},
        {"button", "server: next page", kNextPageX, kNextPageY, false, nullptr, [&] { return d.Frames(3); }},
        // Page 2's eleventh channel is the 31st of the group: server 1
        // (page 1's eleventh would be server 0).
        {"list row", "server: a double click on page 2's eleventh channel", kEntryX, EntryY(10), true, nullptr,
         [&] {
             if (!Requests(1004, 2)) return false;
             Packet enter = Last(1004);
             return enter.ReadU16() == 1 && enter.ReadU16() == 10 && run.WaitFor("[trace] screen 3\n");
         }},
        // The lobby.
        {"popup button", "lobby: the tutorial offer's no", kOfferNoX, kOfferNoY, false,
         [&] { return run.WaitFor("[trace] popup 0x207d1\n") && d.Frames(3); },
         [&] { return run.WaitFor("[trace] popup 0x0\n"); }},
        {"tab button", "lobby: the room filter", kFilterX, kFilterY, false,
         [&] { return d.Idle() && lookAt("filter_before.png", 10, 30, 400, 340); },
         [&] { return Changes("filter_after.png", look, 10, 30, 400, 340); }},
        {"tab button", "lobby: the room filter again", kFilterX, kFilterY, false,
         [&] { return d.Idle() && lookAt("filter_again_before.png", 10, 30, 400, 340); },
         [&] { return Changes("filter_again_after.png", look, 10, 30, 400, 340); }},
        {"scroll bar", "lobby: the chat's down arrow", kChatDownX, kChatDownY, false,
         [&] { return lookAt("chat_bar_before.png", 412, 402, 18, 136); },
         [&] { return Changes("chat_bar_after.png", look, 412, 402, 18, 136); }},
        {"list row", "lobby: the password room", kRowX, RowY(1), false, [&] { return d.Idle(); },
         [&] { return run.WaitFor("[trace] popup 0xa0022\n"); }},
        {"popup button", "password popup: OK", kPasswordOkX, kPasswordOkY, false,
         [&] { return d.Frames(3) && d.Text(testserver::kDemoRoomPassword); },
         [&] { return Requests(3002, 1) && run.WaitFor("[trace] screen 6\n"); }},
        // A joined room, left; a room of the client's own.
        {"button", "room: leave", kLeaveRoomX, kLeaveRoomY, false, [&] { return d.Frames(10) && d.Idle(); },
         [&] { return Requests(3005, 1) && run.WaitFor("[trace] screen 3\n"); }},
        {"button", "lobby: create a room", kCreateX, kCreateY, false, [&] { return d.Frames(10) && d.Idle(); },
         [&] { return run.WaitFor("[trace] popup 0x50006\n"); }},
        {"edit box", "create popup: the title", kTitleFieldX, kTitleFieldY, false, [&] { return d.Frames(3); },
         [&] {
             for (int i = 0; i < 20; ++i)
                 if (!d.Press(kBackspace)) return false;
             return d.Text("Tap");
         }},
        {"radio button", "create popup: normal mode", kNormalModeX, kModeY, false, nullptr,
         [&] { return d.Frames(3); }},
        // The room's players are held back until the picture of its last slot
        // empty is taken: they come a second apart from the room's song, and
        // a loaded client can take longer than that to get to the picture.
        {"popup button", "create popup: OK (the title typed after the click, the normal mode)", kCreateOkX,
         kCreateOkY, false, [&] { run.server.SetRoomPlayersHeld(true); return true; },
         [&] {
             if (!Requests(OP_CREATE_ROOM, 1)) return false;
             Packet create = Last(OP_CREATE_ROOM);
             char title[64] = {};
             create.ReadString(title);
             if (std::string(title) != "Tap" || create.ReadU8() != 1 || !run.WaitFor("[trace] screen 6\n")) return false;
             // The last slot, before its player comes.
             emptySlot = Region("slot_empty.png", RoomSlotX(kLastSlot) - 50, RoomSlotY(kLastSlot) - 50, 100, 100);
             run.server.SetRoomPlayersHeld(false);
             return !emptySlot.empty();
         }},
        {"button", "room: the song", kSongX, kSongY, false, [&] { return d.Frames(10) && d.Idle(); },
         [&] { return run.WaitFor("[trace] popup 0x90003\n"); }},
        {"list row", "song popup: the first song", kSongRowX, kSongRow0Y, false, [&] { return d.Frames(3); },
         [&] { return d.Frames(3); }},
        {"radio button", "song popup: EASY (the song and EASY taken with Enter)", kEasyX, kEasyY, false, nullptr,
         [&] {
             const size_t songs = run.server.CountRequests(OP_ROOM_SONG);
             if (!d.Frames(3) || !d.Press(kReturn) || !Requests(OP_ROOM_SONG, songs + 1)) return false;
             Packet song = Last(OP_ROOM_SONG);
             return (song.ReadU16() & 0xFFF) == 6 && song.ReadU8() == 0 && run.WaitFor("[trace] popup 0x0\n");
         }},
        // The room's master sends its random stage on entering; a stage goes
        // out at most once a second (4002's throttle), so the click waits.
        {"step button", "room: the stage forward", kStageForwardX, kStageForwardY, false,
         [&] {
             if (!Requests(OP_STAGE, 1)) return false;
             stages = run.server.CountRequests(OP_STAGE);
             const auto since = std::chrono::steady_clock::now();
             return run.Until([&] { return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(1100); }) &&
                    d.Idle();
         },
         [&] { return Requests(OP_STAGE, stages + 1) && Last(OP_STAGE).ReadI32() == 1; }},
        {"list row", "room: a double click on the player who never gets ready", RoomSlotX(kUnready),
         RoomSlotY(kUnready), true,
         [&] {
             // Every player is in once the last slot looks taken.
             return run.Until(
                        [&] {
                            const std::vector<uint8_t> seen =
                                Region("slot.png", RoomSlotX(kLastSlot) - 50, RoomSlotY(kLastSlot) - 50, 100, 100);
                            return !seen.empty() && seen != emptySlot;
                        },
                        90000) &&
                    d.Idle();
         },
         [&] { return run.WaitFor("[trace] popup 0x30025\n"); }},
        {"popup button", "force-out question: yes", kYesX, kYesY, false, [&] { return d.Frames(3); },
         [&] { return Requests(3008, 1) && Last(3008).ReadU8() == kUnready; }},
        // A double click as an impatient player gives it: the first click
        // leaves, the second finds the leave awaited and asks nothing more.
        {"button", "room: a double click on leave", kLeaveRoomX, kLeaveRoomY, true,
         [&] { return run.WaitFor("[trace] popup 0x0\n") && d.Frames(10) && d.Idle(); },
         [&] {
             return Requests(3005, 2) && run.WaitFor("[trace] screen 3\n") && d.Frames(10) &&
                    run.server.CountRequests(3005) == 2;
         }},
        // The shop.
        {"button", "lobby: the shop", kShopX, kShopY, false, [&] { return d.Frames(10) && d.Idle(); },
         [&] { return run.WaitFor("[trace] screen 4\n"); }},
        {"tab button", "shop: clothes", kClothesTabX, kClothesTabY, false,
         [&] { return d.Frames(20) && lookAt("shop_before.png", 0, 60, 300, 360); },
         [&] { return Changes("shop_clothes.png", look, 0, 60, 300, 360); }},
        {"list row", "shop: the first cell's try-on", kCellTryX, kCellRow0Y, false,
         [&] { return lookAt("avatar_before.png", 640, 236, 124, 150); },
         [&] { return Changes("avatar_tried.png", look, 640, 236, 124, 150); }},
        {"button", "shop: the first cell's cart", kCellCartX, kCellRow0Y, false, nullptr, [&] { return d.Frames(3); }},
        {"button", "shop: buy (the cart holds the cell)", kShopBuyX, kShopBuyY, false, [&] { return d.Idle(); },
         [&] { return run.WaitFor("[trace] popup 0x2006f\n"); }},
        {"popup button", "the purchase question: no", kNoX, kNoY, false, [&] { return d.Frames(3); },
         [&] { return run.WaitFor("[trace] popup 0x0\n"); }},
        {"button", "shop: the inventory", kInventoryX, kInventoryY, false, [&] { return d.Idle(); },
         [&] { return run.WaitFor("[trace] screen 5\n"); }},
        // The inventory.
        {"tab button", "inventory: the gift box", kGiftTabX, kGiftTabY, false,
         [&] { return d.Frames(20) && lookAt("bag.png", 10, 60, 250, 441); },
         [&] { return Changes("gifts.png", look, 10, 60, 250, 441); }},
        {"tab button", "inventory: the bag", kBagTabX, kBagTabY, false,
         [&] { return lookAt("gifts_again.png", 10, 60, 250, 441); },
         [&] { return Changes("bag_again.png", look, 10, 60, 250, 441); }},
        {"button", "inventory: back", kInventoryBackX, kInventoryBackY, false, [&] { return d.Idle(); },
         [&] { return run.WaitFor("[trace] screen 3\n"); }},
        // The settings popup.
        {"button", "lobby: the keys", kKeysX, kKeysY, false, [&] { return d.Frames(20) && d.Idle(); },
         [&] { return run.WaitFor("[trace] popup 0x7000a\n"); }},
        {"tab button", "settings: sound", kSoundTabX, kSoundTabY, false, [&] { return d.Frames(3); },
         [&] { return run.WaitFor("[trace] popup 0x8000a\n"); }},
        {"step button", "settings: the master volume down", kMasterMinusX, kMasterMinusY, false,
         [&] { return d.Frames(3) && lookAt("volume_before.png", 190, 230, 420, 30); },
         [&] { return Changes("volume_after.png", look, 190, 230, 420, 30); }},
        {"button", "settings: close", kSettingsCloseX, kSettingsButtonY, false, nullptr,
         [&] { return run.WaitFor("[trace] popup 0x0\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ": " + c.what);
        if (c.before) {
            ASSERT_TRUE(c.before()) << d.LastAnswer() << "\n" << run.client.Stderr();
        }
        if (c.twice) run.screen.DoubleClick(c.x, c.y);
        else run.screen.Click(c.x, c.y);
        // The click is in the X server's queue for the client; the driver's
        // own events (typing) come first in a frame, so the click is taken
        // before what follows it.
        ASSERT_TRUE(d.Frames(2));
        ASSERT_TRUE(c.done()) << d.LastAnswer() << "\n" << run.client.Stderr();
    }
}

} // namespace
