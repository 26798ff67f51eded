// The play test entry: the game client's own start-up, main loop and
// shutdown, with a room already started. After System::Init it reads the
// room file named by V7NET_ROOM (see RoomFile.h), connects to the servers of
// group 0, sets the session as the room's start leaves it and asks for the
// mode's play screen. The game client itself has no such entry.
#include "CommandLine.h"
#include "RoomFile.h"
#include "System.h"
#include "WinMain.h"

#include "Interface/Framework/State.h"
#include "Network/SessionData.h"
#include "platform/system/Trace.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

void EnterRoom()
{
    const char* path = std::getenv("V7NET_ROOM");
    std::string text, error;
    if (path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    RoomFile room;
    if (!path || !room.Parse(text, &error)) {
        std::fprintf(stderr, "v7play: %s\n", path ? error.c_str() : "V7NET_ROOM names no room file");
        if (g_StateManager) g_StateManager->RequestState(StateManager::kQuitScreen);
        return;
    }
    g_ServerIndex = 0;
    if (!g_System || !g_System->ConnectServer(0)) std::fprintf(stderr, "v7play: cannot connect to group 0\n");
    room.Apply();
    if (g_StateManager) g_StateManager->RequestState(room.PlayScreen());
    plat::Trace("room mode %d song %d", room.mode, room.song);
}

} // namespace

int main(int argc, char** argv)
{
    plat::InstallCloseSignals();
    if (plat::TraceOn()) {
        SetLifecycleObserver([](const char* event, const char* name) {
            std::fprintf(stderr, "[trace] %s %s\n", event, name);
            std::fflush(stderr);
        });
    }
    SetAfterInitHook(&EnterRoom);
    std::string line = JoinArguments(argc, argv);
    return WinMain(nullptr, nullptr, line.c_str(), 1);
}
