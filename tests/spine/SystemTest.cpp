// The System object: the order in which Init makes the managers and Shutdown
// deletes them, the window procedure, error reports, strings and the
// session data at start.
#include "CommandLine.h"
#include "GameWindow.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/StateBase.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "ScreenList.h"
#include "System.h"
#include "Utility/ErrorReport.h"
#include "Utility/TimerBase.h"

#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Registry.h"
#include "platform/window/Window.h"
#include "support/TestSupport.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using plat::WM_ACTIVATEAPP;

// One message box caught by the fixture's hook, kept in the order the boxes were asked for so
// tests can index them.
struct Box {
    std::string caption, text;
};

// The managers in the order Init makes them, and in the order Shutdown
// deletes them; names are the classes'.
const std::vector<std::string> kCreateOrder = {
    "UiScriptLoader", "TickTimer", "SystemTimer", "SurfaceRegistry", "GameWindow", "InputManager",
    "SoundManager", "DisplayManager", "StateManager", "NumberSprites", "HelpPopup", "DownloadSession",
    "PurchaseCart", "AbuseFilter", "BillboardFetcher", "GameClient"};
// Both lists are compared through Filter with the set of managers that were actually made, so the
// same lists also check a partial Init. GameClient is last in both orders.
const std::vector<std::string> kDeleteOrder = {
    "NumberSprites", "HelpPopup", "DownloadSession", "BillboardFetcher", "PurchaseCart", "AbuseFilter",
    "StateManager", "SoundManager", "GameWindow", "InputManager", "DisplayManager", "SurfaceRegistry",
    "SystemTimer", "TickTimer", "UiScriptLoader", "GameClient"};

// Keeps the names of order that appear in keep, in order's sequence; names only in keep are
// dropped. For example, order {A, B, C} with keep {C, A} gives {A, C}. A test comparing created
// against this result therefore also fails if a manager missing from the list was made, because
// the sizes differ.
std::vector<std::string> Filter(const std::vector<std::string>& order, const std::set<std::string>& keep)
{
    std::vector<std::string> out;
    for (const auto& n : order)
        if (keep.count(n)) out.push_back(n);
    return out;
}

// Each test gets a System that is constructed but not yet initialised. Message boxes and manager
// lifecycle events are captured into the vectors below, and TearDown undoes SetUp in reverse.
class SystemFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Answering IDOK at once means no real dialog ever blocks a test, and every box reads as
        // acknowledged.
        plat::SetMessageBoxHook([this](const std::string& caption, const std::string& text, unsigned) {
            boxes.push_back({caption, text});
            return plat::IDOK;
        });
        // Any event string other than "create" counts as a deletion.
        SetLifecycleObserver([this](const char* event, const char* name) {
            (std::string(event) == "create" ? created : deleted).push_back(name);
        });
        // Session globals are cleared before the System exists, so values left by an earlier test
        // cannot reach Init.
        ResetSession();
        plat::ResetMessageQueue();
        // Screens are registered before the System is made so the state manager can build any
        // screen a test or Init asks for.
        RegisterScreens();
        system = new System;
    }
    void TearDown() override
    {
        // A test may already have deleted the System and set this to null. Otherwise Shutdown runs
        // here even after a test's own Shutdown, so a second call must be harmless.
        if (system) {
            system->Shutdown();
            delete system;
        }
        plat::ShutdownWindowing();
        plat::ResetMessageQueue();
        SetLifecycleObserver(nullptr);
        plat::SetMessageBoxHook(nullptr);
        // Removes the screens and popups tests registered themselves, so the next test's
        // RegisterScreens starts from an empty table.
        StateManager::ClearFactories();
        ResetSession();
    }

    // Runs the window's messages as the main loop does; false when WM_QUIT came.
    bool Drain()
    {
        // PeekMessage only tells whether a message waits. GetMessage takes it and returns false on
        // WM_QUIT, which stops the drain and leaves any later messages queued. An empty queue
        // returns true.
        plat::MSG msg;
        while (plat::PeekMessage(&msg)) {
            if (!plat::GetMessage(&msg)) return false;
            plat::DispatchMessage(&msg);
        }
        return true;
    }

    // Scoped game folders for the test; folders.game() is where a test writes the packs that Init
    // reads.
    testsupport::ScopedGameFolders folders;
    System* system = nullptr;
    std::vector<Box> boxes;
    std::vector<std::string> created, deleted;
};

TEST_F(SystemFixture, InitAndShutdownKeepTheManagerOrder)
{
    // The mode bits passed as 6 must come back unchanged from GetModeBits.
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    // 8 is the value ConnectServer treats as no group chosen, so Init leaves no server group
    // selected.
    EXPECT_EQ(g_ServerIndex, 8);
    EXPECT_EQ(system->GetModeBits(), 6);
    ASSERT_NE(system->GetHwnd(), nullptr);
    EXPECT_EQ(system->GetWindow()->width, 800);
    EXPECT_EQ(system->GetWindow()->height, 600);
    EXPECT_EQ(system->GetHwnd()->GetIcon(), plat::ICON_PROGRAM);
    EXPECT_EQ(g_TickTimer->GetId(), MANAGER_ID_TICKTIMER);
    EXPECT_EQ(g_SystemTimer->GetId(), MANAGER_ID_SYSTEMTIMER);

    // A set of the names exposes a manager made twice, because the set then holds fewer entries
    // than created.
    std::set<std::string> made(created.begin(), created.end());
    EXPECT_EQ(made.size(), created.size()) << "a manager was made twice";
    EXPECT_EQ(created, Filter(kCreateOrder, made));

    system->Shutdown();
    // Every made manager must be deleted exactly once, in the delete order. The globals and the
    // window must be null afterwards.
    EXPECT_EQ(deleted, Filter(kDeleteOrder, made));
    EXPECT_EQ(g_TickTimer, nullptr);
    EXPECT_EQ(g_SystemTimer, nullptr);
    EXPECT_EQ(g_StateManager, nullptr);
    EXPECT_EQ(system->GetWindow(), nullptr);
}

TEST_F(SystemFixture, FailedInitLeavesWhatShutdownDeletes)
{
    // No video driver that works: the window cannot be created.
    const char* old = std::getenv("SDL_VIDEODRIVER");
    std::string saved = old ? old : "";
    // A video driver that does not exist makes window creation fail inside Init.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    int32_t ok = system->Init(nullptr, 1, 6);
    // The variable is restored before the ASSERT, so a failing check cannot leave the bad driver
    // set for later tests.
    if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(ok, 0);

    std::set<std::string> made(created.begin(), created.end());
    // GameWindow made but InputManager not shows that Init stops at the window step. Shutdown must
    // then delete only what was made.
    EXPECT_TRUE(made.count("GameWindow"));
    EXPECT_FALSE(made.count("InputManager"));
    system->Shutdown();
    EXPECT_EQ(deleted, Filter(kDeleteOrder, made));
}

TEST_F(SystemFixture, ActivationMarksTheDevicesForAcquiring)
{
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    plat::HWND h = system->GetHwnd();
    EXPECT_EQ(system->IsActive(), 1) << "a new shown window is the active one";

    struct Step {
        plat::WPARAM w;
        int32_t active;
    } steps[] = {{0, 0}, {1, 1}, {0, 0}, {2, 1}, {3, 0}};
    for (const Step& s : steps) {
        // Cleared before each message so the 1 checked afterwards can only come from that message.
        system->reacquireState = 0;
        plat::SendMessage(h, WM_ACTIVATEAPP, s.w, 0);
        EXPECT_EQ(system->IsActive(), s.active) << "wParam " << s.w;
        EXPECT_EQ(system->reacquireState, 1) << "wParam " << s.w;
    }
    // The keyboard back from a page marks them too, and leaves the window
    // as active as it was.
    plat::SendMessage(h, WM_ACTIVATEAPP, 1, 0);
    system->reacquireState = 0;
    plat::SendMessage(h, plat::WM_SETFOCUS, 0, 0);
    EXPECT_EQ(system->reacquireState, 1);
    EXPECT_EQ(system->IsActive(), 1);
}

TEST_F(SystemFixture, UserCloseDoesNotCloseButProgramCloseQuits)
{
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    plat::HWND h = system->GetHwnd();

    // The close button only asks (and without a screen, nothing happens).
    EXPECT_EQ(plat::SendMessage(h, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0), 1);
    // The window survives the close button, and Drain returning true shows that no WM_QUIT was
    // queued.
    EXPECT_TRUE(plat::IsWindow(h));
    EXPECT_TRUE(Drain());

    // The program's own close destroys the window and ends the loop.
    plat::PostMessage(h, plat::WM_CLOSE, 0, 0);
    // MainLoop returns 0 once the posted WM_CLOSE has destroyed the window and the quit arrives.
    EXPECT_EQ(system->MainLoop(), 0);
    EXPECT_FALSE(plat::IsWindow(h));
    EXPECT_EQ(system->IsActive(), 0);
}

TEST_F(SystemFixture, CloseButtonAsksWithStringSixOnceTheStateManagerExists)
{
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    ASSERT_NE(g_StateManager, nullptr);
    // Requesting SCREEN_AGAIN replaces the requests Init queued, so the Update below applies only
    // the close button's popup.
    g_StateManager->RequestState(SCREEN_AGAIN); // forget the splash and quit requests of the empty folder
    plat::SendMessage(system->GetHwnd(), plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
    g_StateManager->Update();
    // Popup ids pack a type in the upper 16 bits and a number in the lower: (2 << 16) | 4094 is
    // 135166.
    EXPECT_EQ(g_StateManager->GetPopupId(), (2u << 16) | 4094u);
    EXPECT_TRUE(plat::IsWindow(system->GetHwnd()));
}

// A screen that only records the keys it sees.
class KeyScreen : public StateBase {
public:
    // Controls are ignored. The keys are static because the state manager owns the screen
    // instance, and the test reads them after the screen is built.
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnKeyDown(int32_t key) override
    {
        keys.push_back(key);
        return 0;
    }
    // Shared by every KeyScreen; each test clears it before its screen is requested.
    static std::vector<int32_t> keys;
};
std::vector<int32_t> KeyScreen::keys;

struct KeyCase {
    const char* name;
    int32_t screen;
    // With popupType 0, the OpenPopup call passes 0 as its second argument too.
    int32_t popupType; // 0 none
    uint32_t key;
    bool startHardware;
    // Expected: the popup opened (0 none), the cursor mode after, the EQ value after.
    uint32_t popupId;
    int32_t hardwareAfter;
    uint32_t eqAfter;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyHandler : public SystemFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyHandler, F8AndF9FollowScreenAndPopup)
{
    const KeyCase& c = GetParam();
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    const std::string key = system->GetRegistryKey();
    // EQ and Mouse_Cursor are written before SetCursorMode so the registry and the cursor mode
    // agree when the key arrives.
    ASSERT_TRUE(plat::RegSetDword(key, "EQ", 0));
    ASSERT_TRUE(plat::RegSetDword(key, "Mouse_Cursor", c.startHardware ? 1 : 0));
    system->SetCursorMode(c.startHardware ? 1 : 0);

    StateManager::RegisterState(c.screen, [] { return new KeyScreen; });
    KeyScreen::keys.clear();
    // The request only takes effect on Update, which builds the KeyScreen registered just above.
    g_StateManager->RequestState(c.screen);
    g_StateManager->Update();
    // The popup over the screen (a screen change would close it).
    g_StateManager->OpenPopup(c.popupType, c.popupType ? 1 : 0, "", 0);
    g_StateManager->Update();
    ASSERT_EQ(g_StateManager->GetCurrentStateId(), c.screen);
    const uint32_t before = g_StateManager->GetPopupId();

    // The key goes through the window procedure. The following Update applies any popup the
    // handler asked for.
    plat::SendMessage(system->GetHwnd(), plat::WM_KEYDOWN, c.key, 0);
    g_StateManager->Update();

    EXPECT_EQ(KeyScreen::keys, std::vector<int32_t>{static_cast<int32_t>(c.key)}) << "the screen sees every key";
    uint32_t expectedPopup = c.popupId ? c.popupId : before;
    EXPECT_EQ(g_StateManager->GetPopupId(), expectedPopup);
    EXPECT_EQ(system->GetCursorMode(), c.hardwareAfter);
    // Both start at 99, so a read that writes nothing cannot pass as 0 or 1.
    uint32_t cursorValue = 99, eq = 99;
    ASSERT_TRUE(plat::RegGetDword(key, "Mouse_Cursor", &cursorValue));
    EXPECT_EQ(cursorValue, static_cast<uint32_t>(c.hardwareAfter));
    ASSERT_TRUE(plat::RegGetDword(key, "EQ", &eq));
    EXPECT_EQ(eq, c.eqAfter);
}

constexpr uint32_t F8 = plat::VK_F8, F9 = plat::VK_F9;
// Type 1 with number 0, that is 65536.
constexpr uint32_t Box1 = 1u << 16;

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyHandler,
    ::testing::Values(
        // System cursor: tells the player and switches at once.
        KeyCase{"F8LobbyHardware", 3, 0, F8, true, Box1, 0, 0},
        // Software cursor: only asks (type 2, id 4091), nothing changes yet.
        KeyCase{"F8LobbySoftwareAsks", 3, 0, F8, false, (2u << 16) | 4091u, 0, 0},
        KeyCase{"F8ResultScreen", 7, 0, F8, true, 0, 1, 0},
        KeyCase{"F8PlayScreen", 11, 0, F8, true, 0, 1, 0},
        KeyCase{"F8KeySettingsOpen", 3, 7, F8, true, 0, 1, 0},
        KeyCase{"F8SoundSettingsOpen", 3, 8, F8, true, 0, 1, 0},
        KeyCase{"F8GameOptionsOpen", 3, 20, F8, true, 0, 1, 0},
        KeyCase{"F9Lobby", 3, 0, F9, true, Box1, 1, 1},
        KeyCase{"F9ResultScreen", 7, 0, F9, true, Box1, 1, 1},
        KeyCase{"F9PlayScreen", 11, 0, F9, true, 0, 1, 0},
        KeyCase{"F9KeySettingsOpen", 3, 7, F9, true, 0, 1, 0},
        KeyCase{"OtherKey", 3, 0, 'A', true, 0, 1, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A screen that ends the main loop from its first update, as a screen that
// asks to quit would, and counts its drawing.
class ClosingScreen : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    // Counts every update and, once armed, posts WM_CLOSE to the System's window. The main loop
    // then ends at its next message pump, after exactly one frame.
    int Update() override
    {
        ++updates;
        if (armed && g_System) plat::PostMessage(g_System->GetHwnd(), plat::WM_CLOSE, 0, 0);
        return 0;
    }
    int Render() override
    {
        ++renders;
        return 0;
    }
    static int updates, renders;
    // Kept false while the screen is first entered, so the setup Update does not close the window.
    static bool armed;
};
bool ClosingScreen::armed = false;
int ClosingScreen::updates = 0;
int ClosingScreen::renders = 0;

TEST_F(SystemFixture, InactiveLoopReleasesDevicesOnceAndRunsFramesWithoutDrawing)
{
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    StateManager::RegisterState(3, [] { return new ClosingScreen; });
    g_StateManager->RequestState(SCREEN_LOBBY);
    ClosingScreen::updates = ClosingScreen::renders = 0;
    ClosingScreen::armed = false;
    // This Update builds ClosingScreen from the lobby request and counts one update, which the
    // reset below discards.
    g_StateManager->Update(); // carried out while the window is active
    ASSERT_EQ(g_StateManager->GetCurrentStateId(), 3);
    // Empties the queue of anything Init posted, so MainLoop starts with only the deactivation's
    // effects.
    ASSERT_TRUE(Drain());
    ClosingScreen::updates = ClosingScreen::renders = 0;
    ClosingScreen::armed = true;

    plat::SendMessage(system->GetHwnd(), WM_ACTIVATEAPP, 0, 0);
    // Setting 0 here lets the check below see -1, which only the loop's own release writes.
    system->reacquireState = 0; // as if the devices had been acquired meanwhile
    uint64_t frames = system->frameCount;
    EXPECT_EQ(system->MainLoop(), 0);
    EXPECT_EQ(system->reacquireState, -1) << "released once by the loop";
    // One frame passes: the screen updates once, posts WM_CLOSE, and the loop stops before a
    // second frame.
    EXPECT_EQ(system->frameCount, frames + 1);
    EXPECT_EQ(ClosingScreen::updates, 1);
    EXPECT_EQ(ClosingScreen::renders, 0) << "nothing is drawn while inactive";
}

// A message box that keeps the text it was opened with.
class TextBox : public PopupWindow {
public:
    // Open always succeeds. SetText stores null as an empty string. The static text lets the test
    // read what the popup was given after the state manager took ownership.
    int Open(uint32_t, int32_t) override { return 1; }
    int Build() override { return 0; }
    int Update() override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlRelease(uint32_t) override { return 0; }
    void SetText(const char* t) override { text = t ? t : ""; }
    static std::string text;
};
std::string TextBox::text;

struct AbandonCase {
    const char* name;
    int32_t screen;
    bool titled;
    uint8_t mode;
    // 6 is the waiting room, 3 the lobby, and 0 means activation asks for no screen.
    int32_t screenAfter; // the screen asked for; 0: none
    const char* text;    // the box's text; null: no box
};
void PrintTo(const AbandonCase& c, std::ostream* os) { *os << c.name; }

class Activation : public SystemFixture, public ::testing::WithParamInterface<AbandonCase> {};

// These texts are compared byte for byte with the text the TextBox receives.
const char* const kBackToRoom = "出错了,游戏进行时请不要切换回桌面哦!!";
const char* const kBackToLobby = "由于游戏的同期化问题被退到游戏大厅.";

// Coming back to a play screen abandons the game: a titled single or couple
// room goes back to the waiting room; any other goes to the lobby with the
// room and its records cleared. Screens 3, 9 and 10 take the focus back.
TEST_P(Activation, AbandonsThePlayAndTakesTheFocusBack)
{
    const AbandonCase& c = GetParam();
    // With its packs, so that no missing one asks for the end of the game.
    ASSERT_TRUE(testsupport::WriteMinimalPacks(folders.game()));
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    // The system's cursor: the minimal packs hold no cursor picture to show.
    system->SetCursorMode(1);
    // Every screen an activation can ask for is a KeyScreen, so Update can build it.
    for (int32_t id : {3, 4, 6, 9, 11, 12, 16, 17}) StateManager::RegisterState(id, [] { return new KeyScreen; });
    StateManager::RegisterPopup(1, [] { return new TextBox; });
    g_StateManager->RequestState(c.screen);
    // Sent together with the screen request, so the single Update below applies both.
    g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    g_StateManager->Update();
    ASSERT_EQ(g_StateManager->GetCurrentStateId(), c.screen);

    CurrentRoom& room = g_SessionData.currentRoom;
    if (c.titled) std::strcpy(room.title, "room");
    room.mode = c.mode;
    room.roomNumber = 12;
    // Slot 2 is occupied by the local player and slot 5 holds state 2. The lobby branch expects a
    // reset only for the occupied slot.
    room.slotStates[2] = 1;
    room.slotStates[5] = 2;
    g_RoomSlots[2].score = 300;
    g_RoomSlots[5].score = 500;
    g_LocalPlayer.SetSlotIndex(2);
    g_LocalPlayer.SetPlayState(5);

    plat::SendMessage(system->GetHwnd(), WM_ACTIVATEAPP, 0, 0);
    // Focus is dropped first, so the focus check later passes only if reactivation took it back.
    plat::SetFocus(nullptr);
    TextBox::text = "<none>";
    plat::SendMessage(system->GetHwnd(), WM_ACTIVATEAPP, 1, 0);
    // Checked before Update, which consumes the request.
    EXPECT_EQ(g_StateManager->GetRequestedStateId(), c.screenAfter);
    g_StateManager->Update();
    EXPECT_EQ(TextBox::text, c.text ? c.text : "<none>");

    const bool focus = c.screen == 3 || c.screen == 9 || c.screen == 10;
    EXPECT_EQ(plat::GetFocus(), focus ? system->GetHwnd() : nullptr);
    // Titled rooms in mode 0 or 3 go back to the room with only the play ended. Untitled rooms and
    // modes 1 or 2 go to the lobby with room, slot and player cleared. Screens 3, 4 and 9 change
    // nothing.
    if (c.screenAfter == 6) {
        // Back to the room, which stays as it was; only the play ends.
        EXPECT_EQ(g_LocalPlayer.playState, 0);
        EXPECT_EQ(g_LocalPlayer.slotIndex, 2);
        EXPECT_STREQ(room.title, "room");
        EXPECT_EQ(g_RoomSlots[2].score, 300);
    } else if (c.screenAfter == 3) {
        EXPECT_EQ(g_LocalPlayer.playState, 0);
        EXPECT_EQ(g_LocalPlayer.slotIndex, 0);
        EXPECT_EQ(room.roomNumber, 0);
        EXPECT_EQ(room.title[0], 0);
        EXPECT_EQ(room.slotStates[2], 0);
        EXPECT_EQ(g_RoomSlots[2].score, 0) << "an occupied slot is reset";
        EXPECT_EQ(g_RoomSlots[5].score, 500) << "a closed slot is not";
    } else {
        EXPECT_EQ(g_LocalPlayer.playState, 5);
        EXPECT_EQ(room.roomNumber, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Activation,
    ::testing::Values(AbandonCase{"SingleRoom", 11, true, 0, 6, kBackToRoom},
                      AbandonCase{"CoupleRoom", 17, true, 3, 6, kBackToRoom},
                      AbandonCase{"UntitledSingle", 11, false, 0, 3, kBackToLobby},
                      AbandonCase{"AlbumPlay", 16, true, 2, 3, kBackToLobby},
                      AbandonCase{"NormalRoomScreen12", 12, true, 1, 3, kBackToLobby},
                      AbandonCase{"Lobby", 3, true, 1, 0, nullptr},
                      AbandonCase{"ShopTakesNoFocus", 4, true, 1, 0, nullptr},
                      AbandonCase{"Screen9", 9, true, 1, 0, nullptr}),
    [](const ::testing::TestParamInfo<AbandonCase>& info) { return std::string(info.param.name); });

TEST_F(SystemFixture, FailedRegistryWriteKeepsTheCursorMode)
{
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    system->SetCursorMode(1);
    // With the write failing, the toggle must keep mode 1. The same call after the failure is
    // lifted switches to 0.
    plat::SetRegistryWriteFailure(true);
    system->ToggleMouseCursorMode(0);
    plat::SetRegistryWriteFailure(false);
    EXPECT_EQ(system->GetCursorMode(), 1);
    system->ToggleMouseCursorMode(0);
    EXPECT_EQ(system->GetCursorMode(), 0);
}

TEST_F(SystemFixture, ReportBeforeTheStateManagerClosesTheWindowAndShowsASystemBox)
{
    ASSERT_TRUE(system->Init(nullptr, 1, 6));
    // Take the state manager away, as before step 9 of Init.
    delete system->stateManager;
    system->stateManager = nullptr;
    plat::HWND h = system->GetHwnd();

    // With no state manager, a report closes the window and shows a system box, and still returns
    // true.
    EXPECT_TRUE(ReportError(1, "caption", "broken", -1, "file"));
    EXPECT_FALSE(plat::IsWindow(h));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "caption");
    EXPECT_EQ(boxes[0].text, "broken");
    // Closing the window queued WM_QUIT, so Drain stops with false.
    EXPECT_FALSE(Drain()) << "the closed window ends the loop";
}

TEST_F(SystemFixture, ReportWithTheStateManagerOpensBox4094)
{
    ASSERT_TRUE(system->Init(nullptr, 1, 6));
    g_StateManager->RequestState(SCREEN_AGAIN);
    // With a state manager, the report becomes popup (1 << 16) | 4094 instead of a system box, and
    // the window stays open.
    EXPECT_TRUE(ReportHResult(static_cast<int32_t>(0x887601C2u), "c", -1, "f"));
    g_StateManager->Update();
    EXPECT_EQ(g_StateManager->GetPopupId(), (1u << 16) | 4094u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(plat::IsWindow(system->GetHwnd()));
}

TEST_F(SystemFixture, ReportFormatting)
{
    // No System window: every report goes straight to a system box.
    EXPECT_FALSE(ReportError(0, "c", "silent", 12, "f"));
    EXPECT_FALSE(ReportHResult(0, "c", -1, "f"));
    EXPECT_FALSE(ReportHResult(0, "c", static_cast<int32_t>(0x80004005u), -1, "f")) << "show flag 0";
    EXPECT_TRUE(boxes.empty());

    EXPECT_TRUE(ReportError(1, "c", "text", -1, "f"));
    EXPECT_TRUE(ReportError(1, "c", "text", 12, "Utility\\File"));
    EXPECT_TRUE(ReportHResult(static_cast<int32_t>(0x12345678), "c", -1, "f"));
    EXPECT_TRUE(ReportHResult(static_cast<int32_t>(0x80004005u), "c", 3, "f"));
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "text");
    // Line -1 gives the bare text. A line number appends " : line, file", so 12 with
    // "Utility\\File" gives "text : 12, Utility\\File".
    EXPECT_EQ(boxes[1].text, "text : 12, Utility\\File");
    EXPECT_EQ(boxes[2].text, "Unrecognized error value.");
    EXPECT_EQ(boxes[3].text, "Generic failure. : 3, f");

    // A message longer than the buffer is cut within it, at a character
    // boundary (never half of a double-byte character).
    std::string longText = "xx" + std::string(300, '\xB0');
    EXPECT_TRUE(ReportError(1, "c", longText.c_str(), -1, "f"));
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[4].text.size(), 254u);
}

// Start-up registers a class for every screen id a request can name: the
// state manager makes a screen for the ids 1 to kScreenCount, which are all
// the ids below the quit. The unit suites register their own screens, so
// only this sees one left out of the list.
TEST(ScreenList, EveryScreenIdHasItsClass)
{
    // Screen ids run from SCREEN_AGAIN + 1 to SCREEN_QUIT - 1, and that count must equal
    // kScreenCount.
    static_assert(StateManager::kScreenCount == SCREEN_QUIT - 1, "every id between again and quit is a screen");
    StateManager::ClearFactories();
    RegisterScreens();
    // Checks every id strictly between SCREEN_AGAIN and SCREEN_QUIT.
    for (int32_t id = SCREEN_AGAIN + 1; id < SCREEN_QUIT; ++id)
        EXPECT_TRUE(StateManager::HasState(id)) << "screen " << id;
    StateManager::ClearFactories();
}

TEST(ResultTable, KnownAndSharedTexts)
{
    EXPECT_STREQ(ResultText(static_cast<int32_t>(0x88760005u)), "This object is already initialized.");
    // Two different codes share one text, so the check compares the returned strings, not fixed
    // wording.
    EXPECT_STREQ(ResultText(static_cast<int32_t>(0x8007000Eu)), ResultText(static_cast<int32_t>(0x8876017Cu)));
    EXPECT_STREQ(ResultText(static_cast<int32_t>(0x887601C2u)),
                 "Access to this surface is being refused because the surface memory is gone. The "
                 "DirectDrawSurface object representing this surface should have Restore called on it.");
    EXPECT_STREQ(ResultText(static_cast<int32_t>(0x88760006u)), "Unrecognized error value.");
    // Codes 0xC8770000 + 3000 through + 3035 each have a text, while + 3036 falls back to the
    // unrecognized text.
    for (uint32_t n = 3000; n <= 3035; ++n)
        EXPECT_STRNE(ResultText(static_cast<int32_t>(0xC8770000u + n)), "Unrecognized error value.") << n;
    EXPECT_STREQ(ResultText(static_cast<int32_t>(0xC8770000u + 3036)), "Unrecognized error value.");
}

TEST(StringTable, LoadText)
{
    System system;
    char buf[256];
    // LoadText returns the byte length of the text it copied into buf.
    EXPECT_EQ(system.LoadText(23, buf), static_cast<int32_t>(std::strlen("请运行Kavri.exe!")));
    EXPECT_STREQ(buf, "请运行Kavri.exe!");
    ASSERT_GT(system.LoadText(161, buf), 0);
    EXPECT_NE(std::string(buf).find("%s\n\r\n"), std::string::npos);
    // An id without a text returns 0 and leaves buf empty.
    EXPECT_EQ(system.LoadText(24, buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(SessionDataTest, StartsZeroedApartFromItsLists)
{
    SessionData& s = g_SessionData;
    s.userNumber = 5;
    s.webHost[0] = 'x';
    s.rooms[3].itemWords.push_back(1);
    s.consumables[2].push_back(ConsumableEntry{7, 1, 0, 0});
    s.currentRoom.items.push_back(RoomItemEntry{});
    // Every value is first set away from its reset value (g_PaymentPage resets to 1), so each
    // check below proves the reset wrote it.
    g_PaymentPage = 0;
    g_ServerIndex = 3;
    ResetSession();
    EXPECT_EQ(s.userNumber, 0);
    EXPECT_EQ(s.webHost[0], '\0');
    EXPECT_TRUE(s.rooms[3].itemWords.empty());
    EXPECT_TRUE(s.currentRoom.items.empty());
    // Each consumables list comes back with exactly one entry, holding item 0 and bag slot 0xFF.
    for (auto& list : s.consumables) {
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].itemId, 0);
        EXPECT_EQ(list[0].bagSlot, 0xFF);
    }
    EXPECT_EQ(g_PaymentPage, 1);
    EXPECT_EQ(g_ServerIndex, 0);
    EXPECT_EQ(g_ConnectState.load(), 0);
}

TEST_F(SystemFixture, ConnectServerRefusesEmptyAndUnchosenGroups)
{
    // Only group 0 has a server. Group 1 is empty, 8 means no choice, and -1 is out of range, so
    // all three are refused without touching the connect state.
    ASSERT_EQ(HasCommandLine("0 patch web 1 0 0 0 0 0 0 0 127.0.0.1 9"), 1);
    EXPECT_EQ(system->ConnectServer(1), 0);
    EXPECT_EQ(system->ConnectServer(8), 0) << "8 means no group chosen";
    EXPECT_EQ(system->ConnectServer(-1), 0);
    EXPECT_EQ(g_ConnectState.load(), 0);
    EXPECT_EQ(system->SayGoodbye(), 0) << "no network client";
}

TEST_F(SystemFixture, ConnectServerAndSayGoodbyeWhileConnected)
{
    // A fake clock starting at 50000 ms drives the tick timer. Each advance moves the clock, then
    // updates the timer so GetTime sees the new time.
    plat::FakeClock clock{50000.0};
    plat::SetClockSource(&clock);
    auto tick = std::make_unique<TickTimer>();
    tick->Init(MANAGER_ID_TICKTIMER, 0);
    auto advance = [&](double ms) {
        clock.Advance(ms);
        tick->Update();
    };
    advance(0);
    testserver::GameServerDouble server;
    ASSERT_TRUE(server.Start());
    const std::string line = "0 patch web 1 0 0 0 0 0 0 0 127.0.0.1 " + std::to_string(server.Port());
    ASSERT_EQ(HasCommandLine(line.c_str()), 1);
    ASSERT_EQ(system->CreateGameClient(), 1);
    std::vector<uint32_t> shown;
    g_GameClient->SetUiHooks({[&](uint32_t id, const char*) { shown.push_back(id); }, [] { return 3; }});
    auto ready = [&](int accepted) {
        // Waits up to 5000 for a ready session and the given accept count. The count tells the
        // reconnection apart from the first connection.
        return server.WaitUntil([&] { return g_GameClient->Session().IsReady() && server.Accepted() == accepted; }, 5000);
    };

    ASSERT_EQ(system->ConnectServer(0), 1);
    EXPECT_EQ(g_ConnectState.load(), 2);
    ASSERT_TRUE(ready(1));
    EXPECT_EQ(system->IsConnected(), 1);
    // Asked again while connected: it disconnects and does not connect.
    advance(250);
    const uint32_t asked = tick->GetTime();
    // A request while connected disconnects: state 1 is stored with the current tick time, and no
    // new connection is made.
    ASSERT_EQ(system->ConnectServer(0), 1);
    EXPECT_EQ(g_ConnectState.load(), 1);
    EXPECT_EQ(g_ConnectStateTime, asked);
    EXPECT_EQ(system->IsConnected(), 0);

    ASSERT_EQ(system->ConnectServer(0), 1);
    ASSERT_TRUE(ready(2));
    advance(100);
    // The farewell records its own time, 100 after the disconnect, and sends request 0xFFF0 with a
    // 4-byte packet.
    EXPECT_EQ(system->SayGoodbye(), 1);
    EXPECT_EQ(g_ConnectStateTime, asked + 100);
    ASSERT_TRUE(server.WaitForRequest(0xFFF0, 5000));
    EXPECT_EQ(server.Requests().back().packet.GetLength(), 4);
    // The server keeps the socket open and never answers the farewell: 25 s
    // of the game go by without a box.
    for (int i = 0; i < 250; ++i) {
        advance(100);
        g_GameClient->Tick();
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(g_GameClient->IsPending(0), 0);
    server.Stop();
    tick.reset();
    plat::SetClockSource(nullptr);
}

TEST_F(SystemFixture, EveryExitCodeShowsItsTextAtShutdown)
{
    struct Case {
        uint32_t code;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {EXIT_PATCH_INSTALLED, "介绍", "补丁已经安装完成，请启动游戏."},
        {EXIT_NO_AVATAR_PACK, "警告", "无法找到道具相关图片."},
        {EXIT_NO_PLAYING_PACK, "警告", "无法找到进行游戏所需的相关图片."},
        {0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        boxes.clear();
        // A fresh System without Init: Shutdown alone shows the exit code's box, and code 0 shows
        // none.
        System s;
        s.SetExitCode(c.code);
        s.Shutdown();
        if (!c.text) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].text, c.text);
    }
}

TEST_F(SystemFixture, SetExitCodeAsksForTheQuitScreen)
{
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    g_StateManager->RequestState(SCREEN_LOBBY);
    system->SetExitCode(EXIT_NO_INTERFACE_PACK);
    EXPECT_EQ(system->GetExitCode(), EXIT_NO_INTERFACE_PACK);
    // Setting an exit code asks for screen 19 in place of the pending lobby request.
    EXPECT_EQ(g_StateManager->GetRequestedStateId(), 19);

    system->Shutdown();
    delete system;
    // Deleted here and nulled so TearDown skips it, which lets the test count the boxes Shutdown
    // showed.
    system = nullptr;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "警告");
    EXPECT_EQ(boxes[0].text, "无法找到界面相关图片.");
}

} // namespace
