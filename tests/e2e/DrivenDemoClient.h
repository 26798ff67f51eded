#pragma once
// What the driven end-to-end tests share: the demo game folder written by
// demokit, and the start of a headless, traced client on it with the test
// driver's socket.
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/DemoFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace e2e {

// The trace line of the channels ready: the rows take clicks once the panel
// has slid in, and a channel is entered only once the server login has
// brought the list and while no patch page covers it (else the screen
// ignores them).
constexpr const char* kChannelsReady = "[trace] channels ready\n";

// On a road (its driver, server, WaitFor and Until), once the channels are
// ready: one double click on a channel row, then frames until the client
// asks for the channel (1004). A failure says which step ended it.
template <class Road>
::testing::AssertionResult EnterChannelRow(Road& road, int x, int y)
{
    const size_t before = road.server.CountRequests(1004);
    if (::testing::AssertionResult ready = road.WaitFor(kChannelsReady); !ready)
        return ::testing::AssertionFailure() << "the channels were not ready: " << ready.message();
    if (!road.driver->DoubleClick(x, y))
        return ::testing::AssertionFailure() << "the double click: " << road.driver->LastAnswer();
    if (::testing::AssertionResult asked = road.Until([&] { return road.server.CountRequests(1004) > before; }, 60000);
        !asked)
        return ::testing::AssertionFailure() << "no channel entry asked for after the double click: "
                                             << asked.message();
    return ::testing::AssertionSuccess();
}

// The demo folder into game, and with web its web pages there.
inline bool WriteDemoFolder(const std::string& game, const std::string& web = std::string())
{
    return testsupport::WriteDemoFolder(game, web);
}

// Starts the client with args and waits for its driver to connect.
inline bool StartDrivenClient(testsupport::ChildProcess& client, testsupport::ClientDriver& driver,
                              const std::vector<std::string>& args, const std::string& game,
                              const std::string& settings, const std::string& output)
{
    return driver.Listening() &&
           client.Start(testsupport::ClientExe(), args,
                        {{"V7NET_GAME_DIR", game},
                         {"V7NET_CONFIG_DIR", settings},
                         {"V7NET_TRACE", "1"},
                         {"SDL_VIDEODRIVER", "dummy"},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"V7NET_HEADLESS", "1"},
                         driver.Env()},
                        output) &&
           driver.Accept(60000);
}

} // namespace e2e
