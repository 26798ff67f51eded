#pragma once
// The real client on SDL's x11 driver under an X server of the test's own,
// driven, against the demo server's answers, its demo store and the web side
// (the demo folder's pages and the store's payment pages): up to the lobby,
// with what the web-screen and shop-road tests read on the way (the server's
// requests, the pages' pixels through the X server, the store's charges).
#include "DemoWebPages.h"
#include "DrivenDemoClient.h"
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/E2EStart.h"
#include "support/FrameWait.h"
#include "support/PictureSupport.h"
#include "support/DemoLogin.h"
#include "support/TestSupport.h"
#include "support/TraceCursor.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"
#include "testserver/DemoAccounts.h"
#include "testserver/DemoLobby.h"
#include "testserver/DemoStore.h"
#include "testserver/HttpServer.h"
#include "testserver/TestServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace e2e::web {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ClientDriver;
using testsupport::TempDir;

// Centres of the demo layout's controls, and the demo pages' colours.
constexpr int kServer0X = 120, kServer0Y = 120;
constexpr int kEntryX = 670, kEntry0Y = 111;
constexpr int kOfferNoX = 445, kOfferNoY = 333;
constexpr int kMusicShopX = 572, kMusicShopY = 274;
constexpr int kBuyX = 757, kBuyY = 577;
// The confirmation opens beside the buy button.
constexpr int kYesX = 543, kYesY = 507;
// The music page at (4, 0): 20 px song rows from its top; song 3 is the third.
constexpr int kSong3X = 60, kSong3Y = 50;
// The payment screen's done button, beside the page.
constexpr int kDoneX = 700, kDoneY = 552;
constexpr int64_t kMusicPageColour = 0xf8f0f0;
constexpr int64_t kPayPageColour = 0x1c2a3a;
constexpr int64_t kPayButtonColour = 0x3a7a3a;

// The client's trace is read after its mark (WaitFor, mark), a frame between
// two reads.
struct WebRun : testsupport::TraceCursor {
    testsupport::Xvfb xvfb;
    testsupport::XKeySender screen;
    TempDir game, web, settings, output;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;
    testserver::GameServerDouble server;
    testserver::HttpServerDouble http;
    std::shared_ptr<testserver::DemoStore> store = std::make_shared<testserver::DemoStore>();
    std::shared_ptr<testserver::DemoLobby> lobby = std::make_shared<testserver::DemoLobby>(false);
    std::string skip;
    // Script lines loaded after the demo script (faults, for one).
    std::string extraScript;
    // Hosts of group 0, each a page of 20 channels (every host is the
    // demo server).
    int group0Hosts = 1;

    WebRun()
        : TraceCursor([this] { return client.Stderr(); }, [this] { return client.Running() && driver->Frames(1); }, 60000)
    {
    }

    bool Start()
    {
        if (!xvfb.Start(800, 600, 24)) {
            // Skipped without Xvfb; failed, with the reason, when it is there.
            if (!testsupport::Xvfb::Installed()) skip = xvfb.Error();
            else std::fprintf(stderr, "%s\n", xvfb.Error().c_str());
            return false;
        }
        if (!screen.Open(xvfb.Display().c_str())) {
            skip = "no connection to the X server";
            return false;
        }
        if (!WriteDemoFolder(game.path(), web.path())) return false;
        std::string error;
        std::vector<testserver::DemoSong> songs;
        testserver::DemoCatalogue catalogue;
        const std::string data = game.path() + "/Server/demo.txt";
        if (!testserver::ReadDemoSongs(data, &songs, &error) || !testserver::ReadDemoCatalogue(data, &catalogue, &error))
            return false;
        store->SetCatalogue(std::move(catalogue));
        http.SetRoot(web.path());
        http.SetDemoStore(store);
        if (!http.Start()) return false;
        if (!server.LoadScript(testserver::DemoScript(), &error)) return false;
        if (!extraScript.empty() && !server.LoadScript(extraScript, &error)) return false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(songs, true));
        server.SetDemoStore(store);
        server.SetDemoLobby(lobby);
        server.SetDemoGroup(0);
        if (!server.Start()) return false;
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> args = {"0", "-", http.Address()};
        for (int g = 0; g < 8; ++g) args.push_back(std::to_string(g == 0 ? group0Hosts : 1));
        for (int g = 0; g < 7 + group0Hosts; ++g) {
            args.push_back("127.0.0.1");
            args.push_back(port);
        }
        const fs::path cache = output / "cache";
        return driver->Listening() &&
               client.Start(testsupport::ClientExe(), args,
                            testsupport::PageClientEnv(game.path(), settings.path(), xvfb.Display(), cache.string(),
                                                       driver->Env()),
                            output.path()) &&
               driver->Accept(60000) && driver->Frames(2);
    }
    // Frames until done() holds; a failure says which wait ended them.
    ::testing::AssertionResult Until(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return testsupport::FramesUntil(*driver, client, done, timeoutMs);
    }
    // A click (once no reply is awaited) that opens a popup or asks for a
    // screen, and the trace that says so.
    bool ClickFor(int x, int y, const std::string& line)
    {
        return driver->Idle() && driver->Click(x, y) && WaitFor(line);
    }
    // The login screen's id and password: the server screen.
    ::testing::AssertionResult LogIn() { return testsupport::LogInOnDemoLayout(*driver, *this, 60000); }
    ::testing::AssertionResult ToTheLobby()
    {
        if (::testing::AssertionResult in = LogIn(); !in) return in;
        if (::testing::AssertionResult lobby = ChooseGroupAndChannel(); !lobby) return lobby;
        // The tutorial offer of a first visit, refused.
        if (::testing::AssertionResult offer = WaitFor("[trace] popup 0x207d1\n"); !offer) return offer;
        if (!driver->Click(kOfferNoX, kOfferNoY))
            return ::testing::AssertionFailure() << "the offer's no: " << driver->LastAnswer();
        return WaitFor("[trace] popup 0x0\n");
    }
    // From the server screen, once a lost session sent the player there: the
    // same group again, its first channel, the lobby. The tutorial is
    // offered at the first login of a run only.
    ::testing::AssertionResult LoginAgain() { return ChooseGroupAndChannel(); }
    // On the server screen: group 0, whose channel list comes after the
    // server login (it waits 2 s for the session key, and the first visit's
    // patch page can hold the screen up while it opens), then its first
    // channel, into the lobby.
    ::testing::AssertionResult ChooseGroupAndChannel()
    {
        ClientDriver& d = *driver;
        const size_t lists = server.CountRequests(1002);
        if (!d.Click(kServer0X, kServer0Y))
            return ::testing::AssertionFailure() << "the server-group click: " << d.LastAnswer();
        if (::testing::AssertionResult listed = Until([&] { return server.CountRequests(1002) > lists; }); !listed)
            return ::testing::AssertionFailure() << "the channel list (1002): " << listed.message();
        if (::testing::AssertionResult entered = e2e::EnterChannelRow(*this, kEntryX, kEntry0Y); !entered)
            return entered;
        return WaitFor("[trace] screen 3\n");
    }
    // Whether a page of the folder reported the call (its report.asp).
    bool PageReported(const std::string& reportPath, const std::string& call)
    {
        for (const testserver::HttpRequest& r : http.Requests())
            if (r.path == reportPath)
                for (const auto& f : r.fields)
                    if (f.first == "call" && f.second == call) return true;
        return false;
    }
    // The music shop's five cart rows in the client's back buffer.
    bool CartRows(std::vector<uint8_t>* rgb)
    {
        constexpr int kLeft = 393, kTop = 372, kW = 400, kH = 150;
        const std::string path = output / "cart.png";
        std::vector<uint8_t> all;
        int32_t w = 0, h = 0;
        if (!driver->Shot(path) || !testsupport::ReadPng(path, &all, &w, &h) || w != 800 || h != 600) return false;
        rgb->clear();
        for (int y = kTop; y < kTop + kH; ++y)
            rgb->insert(rgb->end(), all.begin() + (size_t(y) * 800 + kLeft) * 3, all.begin() + (size_t(y) * 800 + kLeft + kW) * 3);
        return true;
    }
    size_t Charged()
    {
        const auto charges = store->Charges();
        return size_t(std::count_if(charges.begin(), charges.end(), [](const testserver::DemoCharge& c) {
            return c.result == testserver::DemoChargeResult::Charged;
        }));
    }
    // The pay button of the payment page: its colour on a column of the page.
    bool FindPayButton(int* x, int* y)
    {
        for (int cx : {40, 60, 30}) {
            for (int cy = 12; cy < 560; cy += 3) {
                if (screen.PixelAt(cx, cy) == kPayButtonColour) {
                    *x = cx;
                    *y = cy + 3;
                    return true;
                }
            }
        }
        return false;
    }
    ~WebRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
        server.Stop();
        http.Stop();
    }
};

} // namespace e2e::web
