#pragma once
// The application object: owns the game window, the managers that have no
// other owner, the server groups of the command line and the exit code; runs
// the start-up of the managers, the message loop with one frame of work
// whenever no message waits, and the shutdown.
#include "Utility/SystemBase.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GameWindow;
class InputManager;
class SoundManager;
class DisplayManager;
class GameClient;
class StateManager;
class NumberSprites;
class HelpPopup;
class UiScriptLoader;

class System : public SystemBase {
public:
    System();
    ~System() override;

    // Creates the managers in their fixed order; 1 on success, 0 when the
    // program cannot run (the managers made so far stay for Shutdown).
    int32_t Init(void* instance, int32_t showCommand, int32_t modeBits);
    // Runs until WM_QUIT and returns its exit code.
    int32_t MainLoop();
    // One frame of work.
    void Frame();
    // Exit message, farewell to the server, deletion of the managers.
    void Shutdown();

    // Stores the exit code; with the window and the state manager there, asks
    // for the quit screen, which closes the window at its next update.
    void SetExitCode(uint32_t code) override;
    // In-game message box 4094 when the state manager exists (returns 1);
    // otherwise closes the game window, waits a second and returns 0, and the
    // caller shows a system message box.
    int32_t ShowError(const char* text) override;
    // Copies string `id` of the program's string table into buffer (256
    // bytes, always terminated); returns its length, 0 for an unknown id.
    int32_t LoadText(int32_t id, char* buffer);

    int32_t ConnectServer(int32_t group);
    int32_t SayGoodbye();
    int32_t IsConnected();
    int32_t CreateGameClient();
    int32_t CheckPhysicalMemory(int32_t purge) override;
    void ShowBrowserWindows();
    void SetInputReacquire(int32_t flag) { reacquireState = flag; }

    // Window side.
    void SetCursorShape(int32_t kind) override;
    void SetCursorMode(int32_t hardware);
    int32_t GetCursorMode() const;
    void MoveSoftwareCursor(int32_t x, int32_t y) override;
    uint32_t ReadMouseCursorSetting();
    uint32_t ReadEqualizerSetting();
    void ToggleMouseCursorMode(int32_t announce);
    void ToggleEqualizer();
    plat::LRESULT WindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    // The window class's procedure: forwards to g_System.
    static plat::LRESULT StaticWindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

    GameWindow* GetWindow() const { return window; }
    int32_t IsActive() const { return active; }
    // The lobby and waiting room test and clear it when they are entered.
    int32_t WasDeactivated() const { return wasDeactivated; }
    void ClearDeactivated() { wasDeactivated = 0; }
    int32_t GetCursorKind() const { return cursorKind; }
    std::vector<std::string>& GetHostList(int32_t group) { return hostLists[group & 7]; }
    std::vector<int32_t>& GetPortList(int32_t group) { return portLists[group & 7]; }

    void* hInstance = nullptr;
    int32_t reacquireState = 0; // 1 acquire again, 0 acquired, -1 released by the loop
    GameWindow* window = nullptr;
    int32_t active = 0;
    int32_t wasDeactivated = 0;
    // Set: the lobby or waiting room entered next makes no input line of
    // its own (and clears the flag).
    int32_t editBoxSkip = 0;
    int32_t cursorKind = 0;
    std::vector<std::string> hostLists[8];
    std::vector<int32_t> portLists[8];
    InputManager* inputManager = nullptr;
    SoundManager* soundManager = nullptr;
    DisplayManager* displayManager = nullptr;
    GameClient* gameClient = nullptr;
    StateManager* stateManager = nullptr;
    NumberSprites* numberSprites = nullptr;
    HelpPopup* helpPopup = nullptr;
    // The description-script loader made first by Init and deleted last but
    // one by Shutdown (held here too, since its global may be taken over by
    // a loader made for a moment elsewhere).
    UiScriptLoader* uiScriptLoader = nullptr;

    // Frames run so far (tests and the trace).
    uint64_t frameCount = 0;
};

extern System* g_System;

// Test and trace hook: called with ("create", name) as Init makes each
// manager and ("delete", name) as Shutdown deletes it. Null: none.
using LifecycleObserver = std::function<void(const char* event, const char* name)>;
void SetLifecycleObserver(LifecycleObserver observer);

// Settings of the system (settings.ini in the settings folder, section
// [System]): the registry key path and the exit web page (the contact
// address is SystemBase's). The defaults are the built-in values; an empty
// exit page opens nothing.
std::string SystemRegistryKeySetting();
std::string ExitPageSetting();
// The contact e-mail address, the default download password; empty when unset.
