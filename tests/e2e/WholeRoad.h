#pragma once
// The player's whole road from the launcher: an X server of the test's own,
// the demo folder with the launcher's files (demokit --web --launcher), the
// demo game server and its HTTP side with the demo store, the real launcher
// started on it, and the client the launcher starts, driven through its test
// driver. The test process takes in the client as its own child once the
// launcher has ended (a child subreaper), so it can read the client's
// memory and its exit code.
#include "support/ChildProcess.h"
#include "support/FrameWait.h"
#include "support/ClientDriver.h"
#include "support/E2EStart.h"
#include "support/PictureSupport.h"
#include "support/TestSupport.h"
#include "support/TraceCursor.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"
#include "testserver/DemoAccounts.h"
#include "testserver/DemoLobby.h"
#include "testserver/DemoStore.h"
#include "testserver/HttpServer.h"
#include "testserver/TestServer.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e::road {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ClientDriver;
using testsupport::TempDir;

// The game port that demokit writes into the launcher's files until the
// real one is known (the server needs the folder's songs before it starts).
constexpr const char* kPortPlaceholder = "1";

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The client program the launcher is to start: V7NET_ROAD_CLIENT names
// another build of it (a Release build, for its memory figure).
inline std::string RoadClientProgram()
{
    const char* other = std::getenv("V7NET_ROAD_CLIENT");
    return other && *other ? other : testsupport::ClientExe();
}

// A child of this process by its program name (the launcher's client, taken
// in once the launcher has ended); -1 when there is none.
inline int ChildNamed(const std::string& comm)
{
    int found = -1;
    DIR* proc = ::opendir("/proc");
    if (!proc) return -1;
    while (dirent* e = ::readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        if (stat.substr(open + 1, close - open - 1) != comm) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid()) {
            found = pid;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// The peak resident set of a process in kB (VmHWM), -1 when unreadable.
inline long PeakResidentKb(int pid)
{
    std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

inline void ReplaceAll(std::string* text, const std::string& from, const std::string& to)
{
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// The client's trace is read after its mark (WaitFor, WaitForAny, Seen,
// mark), a frame between two reads.
struct RoadRun : testsupport::TraceCursor {
    testsupport::Xvfb xvfb;
    testsupport::XKeySender screen;
    TempDir root;
    std::string game = root / "game", web = root / "web", settings = root / "settings", output = root / "output";
    std::unique_ptr<ClientDriver> driver;
    ChildProcess launcher;
    // The client after a restart, started by the test (the first one is
    // the launcher's).
    std::unique_ptr<ChildProcess> restarted;
    testserver::GameServerDouble server;
    testserver::HttpServerDouble http;
    std::shared_ptr<testserver::DemoStore> store = std::make_shared<testserver::DemoStore>();
    std::shared_ptr<testserver::DemoLobby> lobby = std::make_shared<testserver::DemoLobby>(false);
    // The launcher's client: its process id and, once it ended, its status.
    int clientPid = -1;
    int clientExit = -1000;
    std::vector<std::string> clientArgs;
    std::string skip;
    int drivers = 0;

    RoadRun() : TraceCursor([this] { return Err(); }, [this] { return ClientRunning() && driver->Frames(1); }, 60000)
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    // The environment of the launcher and of the client it passes it on to.
    std::vector<std::pair<std::string, std::string>> Env() const
    {
        return {{"DISPLAY", xvfb.Display()},
                {"V7NET_GAME_DIR", game},
                {"V7NET_CONFIG_DIR", settings},
                {"V7NET_TRACE", "1"},
                {"V7NET_HEADLESS", "1"},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_AUDIODRIVER", "dummy"},
                {"GTK_THEME", "Adwaita"},
                {"GDK_SCALE", "1"},
                {"NO_AT_BRIDGE", "1"},
                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                {"XDG_CACHE_HOME", output + "/xdg"},
                {"XDG_DATA_HOME", output + "/data"},
                driver->Env()};
    }

    // The X server, the folders, both servers; false with skip set when
    // there is no X server to be had.
    bool Prepare(std::string* why)
    {
        for (const std::string& d : {game, web, settings, output}) fs::create_directories(d);
        if (!xvfb.Start(800, 600, 24)) {
            // Skipped without Xvfb; failed, with the reason, when it is there.
            if (!testsupport::Xvfb::Installed()) skip = xvfb.Error();
            else *why = xvfb.Error();
            return false;
        }
        if (!screen.Open(xvfb.Display().c_str())) {
            skip = "no connection to the X server";
            return false;
        }
        http.SetRoot(web);
        http.SetDemoStore(store);
        if (!http.Start()) return *why = "http", false;
        const std::string cmd = testsupport::BuildPath("tools/demokit/demokit") + " " +
                                testsupport::SourcePath("tools/demokit") + " " + game + " --web " + web + " --launcher " + http.Address() + " " +
                                kPortPlaceholder + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) return *why = "demokit", false;
        std::string error;
        std::vector<testserver::DemoSong> songs;
        testserver::DemoCatalogue catalogue;
        const std::string data = game + "/Server/demo.txt";
        if (!testserver::ReadDemoSongs(data, &songs, &error) || !testserver::ReadDemoCatalogue(data, &catalogue, &error))
            return *why = error, false;
        store->SetCatalogue(std::move(catalogue));
        if (!server.LoadScript(testserver::DemoScript(), &error)) return *why = error, false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(songs, true));
        server.SetDemoStore(store);
        server.SetDemoLobby(lobby);
        server.SetDemoGroup(0);
        if (!server.Start()) return *why = "server", false;
        // The game server's port into the launcher's three configurations.
        for (const std::string& f : {game + "/VMconfig.ini", web + "/M/VMconfig.txt", web + "/launcher/VMconfig.txt"}) {
            std::string text = ReadText(f);
            const std::string from = std::string("SrvPort=") + kPortPlaceholder + "\r\n";
            if (text.find(from) == std::string::npos) return *why = "no port in " + f, false;
            ReplaceAll(&text, from, "SrvPort=" + std::to_string(server.Port()) + "\r\n");
            testsupport::WriteFile(f, text);
        }
        // The client and the unpacker beside the launcher, as installed.
        fs::create_symlink(RoadClientProgram(), game + "/V7Net32");
        fs::create_symlink(testsupport::BuildPath("tools/unpacker/zip"), game + "/zip");
        testsupport::WriteFile(settings + "/settings.ini", "[Launcher]\r\nConfigHost=" + http.Address() +
                                                               "\r\nNewsHost=" + http.Address() + "\r\n");
        return true;
    }

    bool StartLauncher()
    {
        driver = std::make_unique<ClientDriver>(output + "/driver" + std::to_string(drivers++) + ".sock");
        return driver->Listening() &&
               launcher.Start(testsupport::BuildPath("launcher/VelmoraLauncher"), {}, Env(), output);
    }

    // Once the launcher has started the client and ended: the client taken
    // in, its driver connected.
    bool AdoptClient(int timeoutMs = 60000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (clientPid < 0 && std::chrono::steady_clock::now() < until) {
            clientPid = ChildNamed("V7Net32");
            if (clientPid < 0) ::usleep(20000);
        }
        return clientPid > 0 && driver->Accept(timeoutMs) && driver->Frames(2);
    }

    // A restart of the client alone, on the same folders and with the
    // command line the launcher gave it.
    bool RestartClient()
    {
        driver = std::make_unique<ClientDriver>(output + "/driver" + std::to_string(drivers++) + ".sock");
        restarted = std::make_unique<ChildProcess>();
        mark = 0;
        return driver->Listening() && restarted->Start(RoadClientProgram(), clientArgs, Env(), output) &&
               driver->Accept(60000) && driver->Frames(2);
    }

    // The running client's process id.
    int ClientPid() const { return restarted ? restarted->Pid() : clientPid; }

    bool ClientRunning()
    {
        if (restarted) return restarted->Running();
        if (clientPid <= 0) return false;
        int status = 0;
        const pid_t r = ::waitpid(clientPid, &status, WNOHANG);
        if (r == 0) return true;
        if (r == clientPid) clientExit = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        clientPid = -1;
        return false;
    }

    // Waits for the client to end; its exit code (or -signal), -1000 on a
    // time-out.
    int WaitClientExit(int timeoutMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ClientRunning()) {
            if (std::chrono::steady_clock::now() >= until) return -1000;
            ::usleep(20000);
        }
        return restarted ? restarted->ExitCode() : clientExit;
    }

    // The client's trace: the launcher's standard error, which the client
    // it started inherits, or the restarted client's own.
    std::string Err() const { return restarted ? restarted->Stderr() : launcher.Stderr(); }

    // Frames until done() holds; a failure says how the wait ended.
    ::testing::AssertionResult Until(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return testsupport::FramesUntil(
            *driver, [this] { return ClientRunning(); },
            [this] { return restarted ? restarted->ExitCode() : clientExit; }, done, timeoutMs);
    }
    bool WaitRequests(uint16_t opcode, size_t n, int timeoutMs = 60000)
    {
        return Until([&] { return server.CountRequests(opcode) >= n; }, timeoutMs);
    }
    // The last request of an opcode, its cursor at the body.
    Packet Last(uint16_t opcode)
    {
        Packet found;
        for (const testserver::Request& r : server.Requests())
            if (r.packet.GetOpcode() == opcode) found = r.packet;
        found.Reset();
        return found;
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
        return driver->Idle() && driver->Click(x, y) && WaitFor(line);
    }
    // Runs frames until about ms of real time went by (for a look to settle,
    // never to wait for an answer).
    bool Settle(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
            if (!driver->Frames(1)) return false;
        return true;
    }

    // The back buffer with the pointer parked in the bottom-right corner.
    bool Shot(const std::string& name, std::vector<uint8_t>* rgb)
    {
        int32_t w = 0, h = 0;
        const std::string path = output + "/" + name;
        return driver->Move(799, 599) && driver->Frames(3) && driver->Shot(path) &&
               testsupport::ReadPng(path, rgb, &w, &h) && w == 800 && h == 600;
    }
    static std::vector<uint8_t> Region(const std::vector<uint8_t>& rgb, int left, int top, int w, int h)
    {
        std::vector<uint8_t> out;
        for (int y = top; y < top + h && y < 600; ++y)
            out.insert(out.end(), rgb.begin() + (size_t(y) * 800 + left) * 3, rgb.begin() + (size_t(y) * 800 + left + w) * 3);
        return out;
    }

    // The screen against tests/expected/road/NAME.png. Blessing keeps the
    // first shot that a shot `restMs` later repeats (the look at rest);
    // comparing takes shots until one matches, so a caret's blink or a late
    // frame costs time, not the result.
    struct Mask {
        int left, top, w, h;
    };
    // Masks black out what moves on its own (a looping effect), in blessing
    // and comparing alike.
    bool ExpectPicture(const std::string& name, std::string* message, int restMs = 700, int timeoutMs = 30000,
                       const std::vector<Mask>& masks = {})
    {
        const std::string expected = "tests/expected/road/" + name + ".png";
        const bool blessing = std::getenv("V7NET_BLESS_PICTURES") != nullptr;
        std::vector<uint8_t> rgb, previous;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (!Shot("road_" + name + ".png", &rgb)) return *message = "no shot: " + driver->LastAnswer(), false;
            for (const Mask& m : masks)
                for (int y = std::max(0, m.top); y < std::min(600, m.top + m.h); ++y)
                    for (int x = std::max(0, m.left); x < std::min(800, m.left + m.w); ++x)
                        std::fill_n(rgb.begin() + (size_t(y) * 800 + x) * 3, 3, uint8_t(0));
            if (blessing && rgb != previous) {
                previous = rgb;
                if (!Settle(restMs)) return *message = "the client went", false;
                continue;
            }
            bool blessed = false;
            message->clear();
            if (testsupport::MatchesExpectedPicture(expected, "road_" + name + ".actual.png", rgb, 800, 600, &blessed,
                                                    message))
                return true;
            if (!Settle(300)) return *message = "the client went", false;
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    ~RoadRun()
    {
        if (restarted && restarted->Running()) {
            restarted->Signal(SIGTERM);
            restarted->Wait(30000);
        }
        if (ClientRunning()) {
            ::kill(clientPid, SIGTERM);
            WaitClientExit(30000);
            if (ClientRunning()) {
                ::kill(clientPid, SIGKILL);
                WaitClientExit(10000);
            }
        }
        server.Stop();
        http.Stop();
        KeepShots();
    }
    // V7NET_KEEP_SHOTS=DIR keeps the run's pictures there, to look at a failure.
    void KeepShots() const
    {
        const char* keep = std::getenv("V7NET_KEEP_SHOTS");
        if (!keep || !*keep) return;
        std::error_code ec;
        fs::create_directories(keep, ec);
        for (const auto& f : fs::directory_iterator(output, ec))
            if (f.path().extension() == ".png")
                fs::copy_file(f.path(), fs::path(keep) / ("WholeRoad_" + f.path().filename().string()),
                              fs::copy_options::overwrite_existing, ec);
    }
};

} // namespace e2e::road
