#include "System.h"

#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Game/NumberSprites.h"
#include "GameWindow.h"
#include "Avatar/ItemMgr.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Framework/WebCtrl.h"
#include "Network/BoardFetcher.h"
#include "Network/DownloadSession.h"
#include "Network/NetClient.h"
#include "Network/PlayerRecord.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/StringTable.h"
#include "Utility/AbuseFilter.h"
#include "Utility/ErrorReport.h"
#include "Utility/ScreenRequests.h"
#include "Utility/TimerBase.h"
#include "Utility/UiScriptLoader.h"

#include "platform/system/Clock.h"
#include "platform/system/GtkInit.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Profile.h"
#include "platform/system/Registry.h"
#include "platform/system/Trace.h"
#include "platform/window/TestDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

System* g_System = nullptr;

namespace {

LifecycleObserver g_observer;

void Created(const char* name)
{
    if (g_observer) g_observer("create", name);
}

// Deletes a manager the System owns, when it exists, and clears the pointer.
template <class T> void DeleteManager(const char* name, T*& p)
{
    if (!p) return;
    if (g_observer) g_observer("delete", name);
    delete p;
    p = nullptr;
}

// Clears the local player's room fields and play state, and resets the room
// slots marked occupied in the current room.
void AbandonRoomRecords()
{
    PlayerRecord& me = g_LocalPlayer;
    me.SetSlotIndex(0);
    me.SetMaster(0);
    me.SetTeam(0);
    me.SetReady(0);
    me.SetRoomFlag(0);
    if (me.playState != 0) {
        me.SetPlayState(0);
        me.ResetPlayStats(1);
    }
    for (int i = 0; i < 8; ++i)
        if (g_SessionData.currentRoom.slotStates[i] == 1)
            g_RoomSlots[i].Reset();
}

// An embedded browser window, shown and given the focus.
void ShowBrowserWindow(plat::HWND page)
{
    if (!plat::IsWindow(page)) return;
    // A page that a popup lies under stays aside until the popup has gone.
    ShowPageWindow(page);
    if (plat::IsWindowVisible(page)) plat::SetFocus(page);
}

} // namespace

System::System() { g_System = this; }

System::~System()
{
    if (g_System == this) g_System = nullptr;
}

void SetLifecycleObserver(LifecycleObserver observer) { g_observer = std::move(observer); }

std::string SystemRegistryKeySetting()
{
    return plat::GetProfileString(SystemSettingsPath(), "System", "RegistryKey", "Software\\Velmora\\V7Net");
}

std::string ExitPageSetting() { return plat::GetProfileString(SystemSettingsPath(), "System", "ExitPage", ""); }

// ============================================================================
// The manager order. Init creates the managers in this order, each with its
// id; Shutdown deletes them in its own fixed order.
// ============================================================================
int32_t System::Init(void* instance, int32_t showCommand, int32_t bits)
{
    // 1. The mode bits, the random seed, no cursor yet, the registry key.
    modeBits = bits;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    plat::SetCursor(nullptr);
    registryKey = SystemRegistryKeySetting();

    // 2. The description-script loader.
    uiScriptLoader = new UiScriptLoader;
    Created("UiScriptLoader");

    // 3. The two timers and the surface registry.
    (new TickTimer)->Init(MANAGER_ID_TICKTIMER, 0);
    Created("TickTimer");
    (new SystemTimer)->Init(MANAGER_ID_SYSTEMTIMER, 0);
    Created("SystemTimer");
    (new SurfaceRegistry)->Init(MANAGER_ID_SURFACEREGISTRY, 0);
    Created("SurfaceRegistry");

    // 4. The game window, 800x600.
    if (!window) {
        window = new GameWindow;
        Created("GameWindow");
        if (!window->Create(&System::StaticWindowProc, instance, showCommand, 800, 600)) return 0;
        hwnd = window->GetHwnd();
        hInstance = window->GetInstance();
    }

    // 5. The input router and its devices.
    if (!inputManager) {
        inputManager = new InputManager;
        Created("InputManager");
        if (!inputManager->Init(MANAGER_ID_INPUTMANAGER, 0)) return 0;
    }

    // 6. The sound manager; without a sound device the game does not start.
    if (!soundManager) {
        soundManager = new SoundManager;
        Created("SoundManager");
        if (!soundManager->Init(MANAGER_ID_SOUNDMANAGER, hwnd) || soundManager->Start() < 0) {
            plat::MessageBox("没有找到声卡设置，请重新设置声卡驱动器.", "警告", plat::MB_OK);
            return 0;
        }
    }

    // 7. The cursors.
    window->LoadCursors();

    // 8. The display manager and its device.
    if (!displayManager) {
        displayManager = new DisplayManager;
        Created("DisplayManager");
        if (!displayManager->Init(MANAGER_ID_DISPLAYMANAGER, 0)) return 0;
    }

    // 9. The state manager opens the packs, reads the layouts and requests
    //    the splash screen.
    if (!stateManager) {
        stateManager = new StateManager;
        Created("StateManager");
        if (!stateManager->Init(MANAGER_ID_STATEMANAGER, 0)) return 0;
    }

    // 10. The play-number sprites.
    if (!numberSprites) {
        numberSprites = new NumberSprites;
        Created("NumberSprites");
        numberSprites->Load();
    }
    // 11. The help popup.
    if (!helpPopup) {
        helpPopup = new HelpPopup;
        Created("HelpPopup");
        helpPopup->Init(MANAGER_ID_HELPPOPUP, 0);
    }
    // 12. The download session, the purchase cart, the word filter (which
    //     reads its list from the interface pack now).
    if (!g_DownloadSession) {
        g_DownloadSession = new DownloadSession;
        Created("DownloadSession");
    }
    if (!g_PurchaseCart) {
        g_PurchaseCart = new PurchaseCart;
        Created("PurchaseCart");
    }
    if (!g_AbuseFilter) {
        g_AbuseFilter = new AbuseFilter;
        Created("AbuseFilter");
    }

    // 13. The billboard fetcher when there is none; its thread starts in every case.
    if (!g_BoardFetcher) {
        g_BoardFetcher = new BoardFetcher;
        Created("BillboardFetcher");
    }
    g_BoardFetcher->StartThread();
    // 14. The message and notice popups.
    g_MessagePopup.Init(MANAGER_ID_MESSAGEPOPUP, 0);
    g_NoticePopup.Init(MANAGER_ID_NOTICEPOPUP, 0);

    // 15. The cursor mode the player chose last time.
    SetCursorMode(ReadMouseCursorSetting() != 0 ? 1 : 0);

    // 16. The network client, which does not connect yet.
    CreateGameClient();

    // 17. The chart-header cache, then the album list.
    bool albums = false;
    if (g_StateManager) {
        g_StateManager->LoadChartHeaderCache();
        albums = g_StateManager->LoadAlbumList();
    }
    if (!albums) ReportError(1, "경고", "没有读取到专辑信息.", -1, "System");

    // 18. No server group chosen yet.
    g_ServerIndex = 8;
    return 1;
}

void System::Shutdown()
{
    // 1. The message of the exit code, if one is set.
    if (exitCode) {
        plat::Sleep(1000);
        static const struct {
            uint32_t code;
            const char* text;
            const char* caption;
        } kExitMessages[] = {
            {EXIT_PATCH_INSTALLED, "补丁已经安装完成，请启动游戏.", "介绍"},
            {EXIT_NO_AVATAR_PACK, "无法找到道具相关图片.", "警告"},
            {EXIT_NO_INTERFACE_PACK, "无法找到界面相关图片.", "警告"},
            {EXIT_NO_PLAYING_PACK, "无法找到进行游戏所需的相关图片.", "警告"},
        };
        for (const auto& m : kExitMessages)
            if (m.code == exitCode) plat::MessageBox(m.text, m.caption, plat::MB_OK);
    }

    // 2. The password was kept for the server login; the farewell is its
    //    last use.
    SayGoodbye();
    WipeSessionPassword();

    // 3. NumberSprites, HelpPopup, the download session, the billboard
    //    fetcher, the purchase cart, AbuseFilter -- deleted in this order, each
    //    when it exists. The fetcher's deletion cancels and joins its worker.
    DeleteManager("NumberSprites", numberSprites);
    DeleteManager("HelpPopup", helpPopup);
    DeleteManager("DownloadSession", g_DownloadSession);
    DeleteManager("BillboardFetcher", g_BoardFetcher);
    DeleteManager("PurchaseCart", g_PurchaseCart);
    DeleteManager("AbuseFilter", g_AbuseFilter);
    DeleteManager("StateManager", stateManager);
    DeleteManager("SoundManager", soundManager);

    // 4. The message and notice popups.
    g_MessagePopup.Release();
    g_NoticePopup.Release();

    // 5. The game window.
    if (window) {
        window->Destroy();
        DeleteManager("GameWindow", window);
        hwnd = nullptr;
    }

    // 6. Input, display, surfaces, timers and the script loader.
    DeleteManager("InputManager", inputManager);
    DeleteManager("DisplayManager", displayManager);
    DeleteManager("SurfaceRegistry", g_SurfaceRegistry);
    DeleteManager("SystemTimer", g_SystemTimer);
    DeleteManager("TickTimer", g_TickTimer);
    DeleteManager("UiScriptLoader", uiScriptLoader);

    // 7. Last, the network client.
    if (g_GameClient) g_GameClient->ClearPending();
    DeleteManager("GameClient", gameClient);
}

int32_t System::MainLoop()
{
    plat::MSG msg;
    for (;;) {
        plat::PumpGtk();
        if (plat::PeekMessage(&msg)) {
            if (!plat::GetMessage(&msg)) return static_cast<int32_t>(msg.wParam);
            plat::TranslateMessage(&msg);
            plat::DispatchMessage(&msg);
            continue;
        }
        if (!active) {
            if (reacquireState == 0) {
                if (g_Input) g_Input->Unacquire();
                reacquireState = -1;
            }
            // The pages' events are served while the loop sleeps too.
            plat::SleepPumpingGtk(100);
        } else if (reacquireState != 0 && g_Input && g_Input->HasKeyboard()) {
            g_Input->Acquire();
            reacquireState = 0;
        }
        Frame();
    }
}

namespace {

// Stalled frames for the tests of slow frames: under the test driver,
// V7NET_TEST_STALL=MS/EVERY holds a frame MS ms between its input step and
// the rest of it whenever EVERY ms have passed since the last such frame.
class FrameStall {
public:
    FrameStall()
    {
        const char* driver = std::getenv("V7NET_TEST_DRIVER");
        const char* stall = std::getenv("V7NET_TEST_STALL");
        if (!driver || !*driver || !stall || !*stall) return;
        unsigned ms = 0, every = 0;
        if (std::sscanf(stall, "%u/%u", &ms, &every) == 2 && ms > 0 && ms <= 10000 && every > 0) {
            m_ms = ms;
            m_every = every;
            m_last = plat::TimeGetTime();
        }
    }
    void Step()
    {
        if (m_ms == 0) return;
        const uint32_t now = plat::TimeGetTime();
        if (now - m_last < m_every) return;
        plat::Trace("stall %u", m_ms);
        plat::Sleep(m_ms);
        m_last = plat::TimeGetTime();
    }

private:
    uint32_t m_ms = 0, m_every = 0, m_last = 0;
};

} // namespace

void System::Frame()
{
    ++frameCount;
    // 1. Timers, surfaces and input.
    if (g_SystemTimer) g_SystemTimer->Update();
    if (g_TickTimer) g_TickTimer->Update();
    if (g_SurfaceRegistry) g_SurfaceRegistry->Update();
    if (inputManager) inputManager->Update();
    static FrameStall stall;
    stall.Step();
    // 2. At most one received packet, keep-alive and reply time-outs.
    if (g_GameClient) g_GameClient->Tick();
    // 3. Screen and popup changes, messages, the screen and the popup.
    if (g_StateManager) g_StateManager->Update();
    // 4. The notice and message popups' timers.
    TextPopupsUpdate();
    // 5. Rendering, only while the window is active.
    if (active && g_DisplayManager) g_DisplayManager->Update();
}

void System::SetExitCode(uint32_t code)
{
    exitCode = code;
    if (window && g_StateManager) g_StateManager->RequestState(SCREEN_QUIT);
}

int32_t System::ShowError(const char* text)
{
    if (g_StateManager) {
        g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, BOX_FATAL, text, 0);
        return 1;
    }
    if (window) {
        plat::SendMessage(hwnd, plat::WM_CLOSE, 0, 0);
        plat::Sleep(1000);
    }
    return 0;
}

int32_t System::LoadText(int32_t id, char* buffer)
{
    if (!buffer) return 0;
    const char* text = LookupString(id);
    if (!text) {
        buffer[0] = '\0';
        return 0;
    }
    size_t n = std::strlen(text);
    if (n > 255) n = 255;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

int32_t System::ConnectServer(int32_t group)
{
    if (g_GameClient && g_GameClient->IsConnected()) {
        g_GameClient->Disconnect();
        g_ConnectState = 1;
        g_ConnectStateTime = TickTimeOrZero();
        return 1;
    }
    // Group 8 means none chosen: there is no such list.
    if (group < 0 || group > 7) return 0;
    std::vector<std::string>& hosts = hostLists[group];
    std::vector<int32_t>& ports = portLists[group];
    if (hosts.empty() || ports.empty()) return 0;
    std::srand(plat::TimeGetTime() & 0x3ff);
    size_t count = hosts.size() < ports.size() ? hosts.size() : ports.size();
    int32_t index = static_cast<int32_t>(static_cast<size_t>(std::rand()) % count);
    if (!g_GameClient || !g_GameClient->Connect(reinterpret_cast<intptr_t>(hwnd), index, &hosts, &ports)) return 0;
    g_ConnectState = 2;
    g_ConnectStateTime = TickTimeOrZero();
    return 1;
}

int32_t System::SayGoodbye()
{
    if (!g_GameClient) return 0;
    if (g_GameClient->IsConnected()) {
        g_GameClient->ClearPending();
        // The farewell: 4 bytes, opcode 0xFFF0. No reply comes, so none is
        // booked: a booked one would time out as the reply-timeout box on a
        // server that keeps the socket.
        Packet bye(NetClient::kOpFarewell);
        g_GameClient->SendPacket(bye, 0, 0);
        g_ConnectStateTime = TickTimeOrZero();
    }
    return 1;
}

int32_t System::IsConnected() { return g_GameClient && g_GameClient->IsConnected() ? 1 : 0; }

int32_t System::CreateGameClient()
{
    if (!gameClient) {
        gameClient = new GameClient; // does not connect yet
        Created("GameClient");
        // A test driver's "idle": the screens take many clicks only while no
        // reply is awaited.
        plat::testdriver::SetIdleTest([] { return !g_GameClient || !g_GameClient->IsPending(0); });
    }
    return 1;
}

int32_t System::CheckPhysicalMemory(int32_t purge)
{
    if (!purge) return 0;
    if (plat::AvailablePhysicalMemory() >= 0x280000) return 0;
    g_ItemMgr.PurgeUnusedPictures();
    return 1;
}

void System::ShowBrowserWindows()
{
    ShowBrowserWindow(g_WebWindow);
    ShowBrowserWindow(g_WebWindow2);
}

// ---------------------------------------------------------------------------
// Window side
// ---------------------------------------------------------------------------

void System::SetCursorShape(int32_t kind)
{
    cursorKind = kind;
    if (window) window->SetCursorKind(kind);
}

void System::SetCursorMode(int32_t hardware)
{
    if (window) window->SetHardwareCursor(hardware);
}

int32_t System::GetCursorMode() const { return window ? window->GetHardwareCursor() : 1; }

void System::MoveSoftwareCursor(int32_t x, int32_t y)
{
    if (window) window->MoveSoftwareCursor(x, y);
}

uint32_t System::ReadMouseCursorSetting()
{
    uint32_t v = 0;
    if (!plat::RegGetDword(registryKey, "Mouse_Cursor", &v)) return 0;
    return v;
}

uint32_t System::ReadEqualizerSetting()
{
    uint32_t v = 0;
    if (!plat::RegGetDword(registryKey, "EQ", &v)) return 0;
    return v;
}

void System::ToggleMouseCursorMode(int32_t announce)
{
    if (!g_StateManager) return;
    int32_t hardware = GetCursorMode();
    if (announce) {
        if (!hardware) {
            // Only ask; a yes comes back here without the announcement.
            g_StateManager->OpenPopup(POPUP_CONFIRM2, BOX_CURSOR_MODE, "要换为视窗模式吗? 看不到鼠标的时候请按'F8'", 0);
            return;
        }
        g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, "已换为鼠标模式,要换为窗口模式时请按'F8'", 0);
    }
    uint32_t next = hardware ? 0 : 1;
    if (plat::RegSetDword(registryKey, "Mouse_Cursor", next)) SetCursorMode(static_cast<int32_t>(next));
}

void System::ToggleEqualizer()
{
    if (!g_StateManager) return;
    uint32_t on = ReadEqualizerSetting();
    g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, on ? "非激活平衡器,要激活请按'F9'. ) " : "激活平衡器. ) ", 0);
    plat::RegSetDword(registryKey, "EQ", on ? 0 : 1);
}

plat::LRESULT System::StaticWindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam)
{
    if (!g_System) return plat::DefWindowProc(hwnd, message, wParam, lParam);
    return g_System->WindowProc(hwnd, message, wParam, lParam);
}

plat::LRESULT System::WindowProc(plat::HWND h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam)
{
    switch (message) {
    case plat::WM_DESTROY:
        active = 0;
        plat::PostQuitMessage(0);
        return 0;

    case plat::WM_ACTIVATEAPP: {
        bool nowActive = wParam == 1 || wParam == 2;
        active = nowActive ? 1 : 0;
        reacquireState = 1;
        if (!g_StateManager) return 0;
        if (!nowActive) {
            if (g_SoundManager) g_SoundManager->StopMusic(0);
            wasDeactivated = 1;
            return 0;
        }
        int32_t screen = g_StateManager->GetCurrentStateId();
        if (screen != SCREEN_NORMAL_PLAY && screen != SCREEN_ALBUM_PLAY && screen != SCREEN_COUPLE_PLAY) {
            if (g_DisplayManager && g_DisplayManager->CanRenderWindowed() && g_DisplayManager->GetDisplay())
                g_DisplayManager->GetDisplay()->SetPageFlip(0);
            ShowBrowserWindows();
            if (g_SoundManager) g_SoundManager->PlayMusic(-1, 1);
        }
        if (screens::IsPlayScreen(screen)) {
            // The game in progress cannot go on after a switch to the desktop.
            CurrentRoom& room = g_SessionData.currentRoom;
            if (room.title[0] && (room.mode == 0 || room.mode == 3)) {
                g_LocalPlayer.SetPlayState(0);
                g_StateManager->RequestState(SCREEN_WAITING);
                g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, "出错了,游戏进行时请不要切换回桌面哦!!", 0);
            } else {
                AbandonRoomRecords();
                room = CurrentRoom{};
                g_StateManager->RequestState(SCREEN_LOBBY);
                g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, "由于游戏的同期化问题被退到游戏大厅.", 0);
            }
        }
        if (screen == SCREEN_MUSIC_SHOP && hwnd) {
            if (g_DisplayManager && g_DisplayManager->CheckVideoMemory(0) <= 8) {
                g_DisplayManager->SetDisplayMode(0);
                g_StateManager->RequestState(SCREEN_AGAIN);
            }
            if (g_SoundManager) g_SoundManager->PlayMusic(-1, 1);
        }
        if (screen == SCREEN_LOBBY || screen == SCREEN_CHANNEL || screen == SCREEN_MUSIC_SHOP) {
            // The window takes the keyboard focus back; the devices follow.
            if (hwnd) plat::SetFocus(hwnd);
            SetInputReacquire(1);
        }
        return 0;
    }

    case plat::WM_SETFOCUS:
        // The keyboard is back from a page: the devices it took are taken
        // again by the loop.
        SetInputReacquire(1);
        return 0;

    case plat::WM_SETCURSOR:
        if (window) window->SetCursorKind(cursorKind);
        return 1;

    case plat::WM_KEYDOWN: {
        if (!g_StateManager) return 0;
        uint32_t key = static_cast<uint32_t>(wParam);
        g_StateManager->OnKeyDown(static_cast<int32_t>(key));
        int32_t screen = g_StateManager->GetCurrentStateId();
        int32_t popup = static_cast<int32_t>(g_StateManager->GetPopupId() >> 16);
        if (screen <= SCREEN_MUSIC_SHOP && popup != POPUP_KEY_SETTINGS && popup != POPUP_SOUND_SETTINGS &&
            popup != POPUP_GAME_OPTIONS) {
            if (key == plat::VK_F8 && screen != SCREEN_RESULT) ToggleMouseCursorMode(1);
            else if (key == plat::VK_F9) ToggleEqualizer();
        }
        return 0;
    }

    case plat::WM_KEYUP:
        if (wParam == plat::VK_SNAPSHOT &&
            !screens::IsPlayScreen(g_StateManager ? g_StateManager->GetCurrentStateId() : 0)) {
            if (g_DisplayManager) g_DisplayManager->TakeScreenshot();
            return 1;
        }
        return plat::DefWindowProc(h, message, wParam, lParam);

    case plat::WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == plat::SC_CLOSE) {
            if (g_StateManager) {
                char text[256];
                // The download session's state 1: a song download runs.
                LoadText(g_DownloadSession && g_DownloadSession->GetState() == 1 ? 5 : 6, text);
                g_StateManager->OpenPopup(POPUP_CONFIRM2, BOX_FATAL, text, 0);
            }
            return 1;
        }
        return plat::DefWindowProc(h, message, wParam, lParam);

    default: return plat::DefWindowProc(h, message, wParam, lParam);
    }
}
