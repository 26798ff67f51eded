#pragma once
// The road of the driven lobby and room tests: the real client, headless and
// traced, on the demo folder against the test server's demo answers (the
// demo script, its accounts, one lobby and the room's other players), from
// the login through the server and channel screens into the lobby.
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/DemoLogin.h"
#include "support/FrameWait.h"
#include "support/PictureSupport.h"
#include "support/TestSupport.h"
#include "support/TraceCursor.h"
#include "testserver/DemoAccounts.h"
#include "testserver/DemoLobby.h"
#include "testserver/DemoStore.h"
#include "testserver/TestServer.h"

#include "e2e/DrivenDemoClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Centres of the demo layout's lobby controls.
namespace lobby {
constexpr int kServer0X = 120, kServer0Y = 120;
constexpr int kEntryX = 670, kEntry0Y = 111;
constexpr int kRowX = 210;
constexpr int RowY(int row) { return 81 + 52 * row; }
constexpr int kNextPageX = 390, kPrevPageX = 340, kPageY = 384;
constexpr int kQuickX = 55, kQuickY = 384;
constexpr int kCreateX = 151, kCreateY = 384;
constexpr int kBackX = 482, kBackY = 274;
constexpr int kShopX = 482, kShopY = 302;
constexpr int kKeysX = 482, kKeysY = 330;
constexpr int kTutorialX = 572, kTutorialY = 330;
constexpr int kOfferNoX = 445, kOfferNoY = 333;
constexpr int kPasswordCancelX = 445, kPasswordCancelY = 337;
constexpr int kPasswordOkX = 355, kPasswordOkY = 337;
} // namespace lobby

// Centres of the demo layout's waiting-room controls, its song popup and its
// boxes, and the result screen's leave button.
namespace room {
constexpr int kNormalModeX = 362, kModeY = 293, kCreateOkX = 355, kCreateOkY = 423;
constexpr int kStartX = 630, kStartY = 520, kLeaveRoomX = 740, kLeaveRoomY = 520;
constexpr int kSongX = 730, kSongY = 89, kStageForwardX = 767, kStageForwardY = 226;
constexpr int kSongRowX = 287, kSongRow0Y = 60;
constexpr int kEasyX = 585, kEasyY = 231;
constexpr int kYesX = 355, kYesY = 333, kBoxOkX = 400, kBoxOkY = 333;
constexpr int SlotX(int s) { return 77 + 140 * (s % 4); }
constexpr int SlotY(int s) { return 126 + 150 * (s / 4); }
// The demo room's player who never gets ready.
constexpr int kUnready = 3;
constexpr int kResultLeaveX = 735, kResultLeaveY = 574;
} // namespace room

constexpr uint32_t kReturn = 0x1C;

// The client's trace is read after its mark (WaitFor, Seen, mark), a frame
// between two reads.
struct LobbyRun : testsupport::TraceCursor {
    testsupport::TempDir game, settings, output;
    std::unique_ptr<testsupport::ClientDriver> driver;
    std::unique_ptr<testsupport::ChildProcess> client;
    testserver::GameServerDouble server;
    std::shared_ptr<testserver::DemoLobby> lobby;
    // The account store the server answers from, where a test reads it; set
    // before Start (the lobby takes the store it finds there).
    std::shared_ptr<testserver::DemoStore> store;
    std::string extraScript;
    // Called once the demo folder is written, before the server starts: a
    // test's own answers (a store, other accounts, no tutorial offer).
    std::function<bool(LobbyRun&)> beforeServer;
    int runs = 0;

    explicit LobbyRun(bool withGifts = false)
        : TraceCursor([this] { return Err(); }, [this] { return client->Running() && driver->Frames(1); }, 30000),
          lobby(std::make_shared<testserver::DemoLobby>(withGifts))
    {
    }

    // The demo folder, the server and the first client.
    bool Start()
    {
        if (!WriteDemoFolder(game.path())) return false;
        std::vector<testserver::DemoSong> songs;
        std::string error;
        if (!testserver::ReadDemoSongs(game.path() + "/Server/demo.txt", &songs, &error)) return false;
        std::map<int32_t, int32_t> albums;
        if (!testserver::ReadDemoAlbums(game.path() + "/Server/demo.txt", &albums, &error)) return false;
        server.SetDemoAlbums(std::move(albums));
        if (!server.LoadScript(testserver::DemoScript(), &error)) return false;
        if (!extraScript.empty() && !server.LoadScript(extraScript, &error)) return false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(songs, true));
        if (store) server.SetDemoStore(store);
        server.SetDemoLobby(lobby);
        server.SetDemoGroup(0);
        if (beforeServer && !beforeServer(*this)) return false;
        return server.Start() && StartClient();
    }
    // A client on the same settings folder (a restart keeps its files).
    bool StartClient()
    {
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> args = {"0", "-", "127.0.0.1:9", "1", "1", "1", "1", "1", "1", "1", "1"};
        for (int g = 0; g < 8; ++g) {
            args.push_back("127.0.0.1");
            args.push_back(port);
        }
        driver = std::make_unique<testsupport::ClientDriver>(output / ("driver" + std::to_string(runs) + ".sock"));
        client = std::make_unique<testsupport::ChildProcess>();
        ++runs;
        mark = 0;
        return StartDrivenClient(*client, *driver, args, game.path(), settings.path(), output.path()) &&
               driver->Frames(2);
    }
    bool StopClient()
    {
        if (!client || !client->Running()) return true;
        client->Signal(SIGTERM);
        return client->Wait(30000) && !client->Running();
    }
    std::string Err() const { return client ? client->Stderr() : std::string(); }
    testsupport::ClientDriver& D() { return *driver; }

    // The last request of an opcode, its cursor at the body.
    Packet Last(uint16_t opcode)
    {
        Packet found;
        for (const testserver::Request& r : server.Requests())
            if (r.packet.GetOpcode() == opcode) found = r.packet;
        found.Reset();
        return found;
    }
    // Waits, running frames, until n requests of an opcode came.
    bool WaitRequests(uint16_t opcode, size_t n, int timeoutMs = 60000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            if (server.CountRequests(opcode) >= n) return true;
            if (!driver->Frames(1)) return false;
        }
        return server.CountRequests(opcode) >= n;
    }
    // Runs frames until done() holds; a failure says which wait ended them.
    ::testing::AssertionResult Until(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return testsupport::FramesUntil(*driver, *client, done, timeoutMs);
    }
    // A rectangle of a fresh shot (kept in the output folder as `name`), row
    // by row as RGB; empty when the shot failed. The pointer, which the shot
    // shows, is moved out of the way first.
    std::vector<uint8_t> Region(const std::string& name, int left, int top, int w, int h)
    {
        const std::string path = output / name;
        std::vector<uint8_t> rgb, out;
        int32_t width = 0, height = 0;
        if (!driver->Move(790, 595) || !driver->Frames(3) || !driver->Shot(path) ||
            !testsupport::ReadPng(path, &rgb, &width, &height) || left + w > width || top + h > height)
            return out;
        for (int y = top; y < top + h; ++y)
            out.insert(out.end(), rgb.begin() + (size_t(y) * width + left) * 3,
                       rgb.begin() + (size_t(y) * width + left + w) * 3);
        return out;
    }
    // Once no reply is awaited (the screens take their buttons only then),
    // one click at (x, y), then frames until done holds.
    bool ClickThen(int x, int y, const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return driver->Idle() && driver->Click(x, y) && Until(done, timeoutMs);
    }
    // A click (once no reply is awaited) that opens a popup or asks for a
    // screen, and the trace that says so.
    bool ClickFor(int x, int y, const std::string& line)
    {
        return driver->Idle() && driver->Click(x, y) && WaitFor(line, 60000);
    }
    // Runs frames for about ms of real time.
    bool Wait(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
            if (!driver->Frames(1)) return false;
        return true;
    }
    // The login screen's ID and password: the server screen.
    ::testing::AssertionResult LogIn() { return testsupport::LogInOnDemoLayout(*driver, *this, 60000); }
    // Login, the first server group, its first channel: the lobby.
    ::testing::AssertionResult ToTheLobby()
    {
        testsupport::ClientDriver& d = *driver;
        const size_t channels = server.CountRequests(1002);
        if (::testing::AssertionResult in = LogIn(); !in) return in;
        if (!d.Frames(30)) return ::testing::AssertionFailure() << "frames after the login: " << d.LastAnswer();
        // Group 0: its channel list comes after the server login, which
        // waits 2 s for the session key.
        if (!d.Click(lobby::kServer0X, lobby::kServer0Y) || !WaitRequests(1002, channels + 1))
            return ::testing::AssertionFailure() << "the channel list (1002) after the server-group click";
        return EnterChannel();
    }
    ::testing::AssertionResult EnterChannel()
    {
        if (::testing::AssertionResult entered = e2e::EnterChannelRow(*this, lobby::kEntryX, lobby::kEntry0Y); !entered)
            return entered;
        return WaitFor("[trace] screen 3\n");
    }
    // The lobby on a first login: the tutorial offer, declined. The offer
    // may close before the room list's and the coins' replies are in, and
    // the lobby's buttons and rows wait for those: this ends once no reply
    // is awaited.
    ::testing::AssertionResult ToTheLobbyDecliningTheOffer()
    {
        if (::testing::AssertionResult in = ToTheLobby(); !in) return in;
        if (::testing::AssertionResult offer = WaitFor("[trace] popup 0x207d1\n"); !offer) return offer;
        if (!driver->Click(lobby::kOfferNoX, lobby::kOfferNoY))
            return ::testing::AssertionFailure() << "the offer's no: " << driver->LastAnswer();
        if (::testing::AssertionResult closed = WaitFor("[trace] popup 0x0\n"); !closed) return closed;
        if (!driver->Idle()) return ::testing::AssertionFailure() << "idle after the offer: " << driver->LastAnswer();
        return ::testing::AssertionSuccess();
    }
    ~LobbyRun()
    {
        StopClient();
        server.Stop();
        KeepShots();
    }
    // V7NET_KEEP_SHOTS=DIR keeps the run's pictures there, named after the
    // test, to look at a failure.
    void KeepShots() const
    {
        const char* keep = std::getenv("V7NET_KEEP_SHOTS");
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!keep || !*keep || !test) return;
        std::error_code ec;
        std::filesystem::create_directories(keep, ec);
        for (const auto& f : std::filesystem::directory_iterator(output.path(), ec))
            if (f.path().extension() == ".png")
                std::filesystem::copy_file(f.path(), std::string(keep) + "/" + test->name() + "_" + f.path().filename().string(),
                                           std::filesystem::copy_options::overwrite_existing, ec);
    }
};

} // namespace e2e
