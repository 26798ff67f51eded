// The screen base: control lookup, event mapping, radio buttons, the common
// popup results, the teardown's ownership rules (run under ASan) and the
// software cursor made through the state manager.
#include "InterfaceFixture.h"

#include "Controls/Button.h"
#include "Display/Animation.h"
#include "Display/DXTexture.h"
#include "GameWindow.h"
#include "Interface/Screens/StateLobby.h"
#include "Interface/Screens/StateLogin.h"
#include "Network/SessionData.h"
#include "platform/system/Registry.h"

#include <cstring>
#include <string>

using namespace uitest;

namespace {

// Loads a pack with a login screen and a nine-control lobby before each test, then drives screens
// either with EnterScreen or with the state manager's RequestState followed by Update or Frame,
// which must run before GetCurrentState returns the new screen. The tests share fixture objects
// (states, display, registry, input, the system key) and globals such as g_SessionData,
// g_ServerIndex, g_ConnectState and g_SongRightsSent. Lobby controls are looked up by one-based
// position and by full code, and the pack's entry line supplies the software cursor's picture.
const char* kScreens = R"(pack Interface1.vpi Interface1.txt
screens 18 first 1
popups 22
screen 1 Login.bnd
  ctrl 11100001 Login_Back.kvs 0 0 800 600 #183050 "LOGIN"
end
screen 3 Lobby.bnd
  ctrl 13100001 Lobby_Back.kvs 0 0 800 600 #102030 "LOBBY"
  ctrl 13200002 Lobby_A.kvs 10 10 40 20 #3070B0 "A|A+|A*"
  ctrl 13204003 Lobby_B.kvs 60 10 40 20 #3070B0 "B|B*"
  ctrl 13204004 Lobby_C.kvs 110 10 40 20 #3070B0 "C|C*"
  ctrl 13204005 Lobby_D.kvs 160 10 40 20 #3070B0 "D|D*"
  ctrl 13204006 Lobby_E.kvs 210 10 40 20 #3070B0 "E|E*"
  ctrl 13200007 Lobby_Tex.kvt 300 300 32 32 #F0C040 "T|T+|T*"
  ctrl 13400008 - 10 100 200 20
  ctrl 13100009 Lobby_Deco.kvs 500 500 20 20 #405060 "X"
end
entry Window_Cursor.kvs 12 18 #F0F0F0 "|" arrow
)";

class Login : public StateLogin {
public:
    // Starts busy; CommonResults also sets busy again before each popup result so every case
    // begins the same way.
    Login() { busy = 1; }
    // Press and release return 0 and do nothing, so a popup result on this screen is judged
    // without its button handling.
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
};

class ScreenBaseTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // Every test reads the same pack, so control codes and counts below come from kScreens.
        UsePack(kScreens);
    }
};

TEST_F(ScreenBaseTest, ControlsByPositionAndCode)
{
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    // The nine ctrl lines of screen 3 give nine controls, and the fifth of them carries code
    // 0x13204005, so position 5 and that code reach the same control.
    EXPECT_EQ(s->GetControlCount(), 9);
    EXPECT_EQ(s->GetControl(2)->GetCode(), 0x13200002u);
    EXPECT_EQ(s->GetControl(0x13204005), s->GetControl(5));
    // Position 0 and position 10 lie outside 1 to 9, and neither 4095 nor the unknown code names a
    // control, so each lookup gives null.
    EXPECT_EQ(s->GetControl(0), nullptr);
    EXPECT_EQ(s->GetControl(10), nullptr);
    EXPECT_EQ(s->GetControl(4095), nullptr);
    EXPECT_EQ(s->GetControl(0x13200099), nullptr);
}

TEST_F(ScreenBaseTest, TypedLookupGivesTheControlOnlyOfItsKind)
{
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->GetControl<Button>(0x13200002), nullptr);
    EXPECT_EQ(s->GetControl<Button>(0x13200002), s->GetControl(0x13200002));
    EXPECT_EQ(s->GetControl<Button>(2), s->GetControl(2));
    EXPECT_EQ(s->GetControl<Button>(0x13200099), nullptr);
    // The background control exists, but it is not a Button, so the typed lookup of the same code
    // gives null.
    ASSERT_NE(s->GetControl(0x13100001), nullptr);
    EXPECT_EQ(s->GetControl<Button>(0x13100001), nullptr);
}

TEST_F(ScreenBaseTest, EventsReachTheirOperations)
{
    // Each override appends "name:id,a,b " to text and returns 0, so the order and the arguments
    // of calls can be checked in one string.
    struct Probe : PlainScreen {
        int OnControlDoubleClick(uint32_t id) override { return log("3", id, 0, 0); }
        int OnControlHold(uint32_t id) override { return log("4", id, 0, 0); }
        int OnControlHoldEnd(uint32_t id) override { return log("5", id, 0, 0); }
        int OnScrollForward(uint32_t id, int32_t a, int32_t b) override { return log("13", id, a, b); }
        int OnScrollBack(uint32_t id, int32_t a, int32_t b) override { return log("14", id, a, b); }
        int OnMessage(int32_t type, int32_t code, intptr_t p, int32_t param) override
        {
            return log("msg" + std::to_string(type), static_cast<uint32_t>(code), static_cast<int32_t>(p), param);
        }
        int log(const std::string& what, uint32_t id, int32_t a, int32_t b)
        {
            text += what + ":" + std::to_string(id) + "," + std::to_string(a) + "," + std::to_string(b) + " ";
            return 0;
        }
        std::string text;
    } p;
    // Types 1 and 2 reach the base press and release records, while 3, 4, 5, 13 and 14 reach the
    // overrides, the scroll ones with the extra 18 and 5. Types 6, 11 and 12 leave no trace in
    // either.
    for (int32_t e : {1, 2, 3, 4, 5, 6, 11, 12, 13, 14}) p.OnControlEvent(e, 7, 18, 5);
    EXPECT_EQ(p.pressed, std::vector<uint32_t>{7});
    EXPECT_EQ(p.released, std::vector<uint32_t>{7});
    EXPECT_EQ(p.text, "3:7,0,0 4:7,0,0 5:7,0,0 13:7,18,5 14:7,18,5 ");
    // Type 17 goes to the screen at once; 15 is queued as a popup result.
    p.text.clear();
    p.OnChildNotify(17, 4001, 9, 3);
    EXPECT_EQ(p.text, "msg17:4001,9,3 ");
    p.OnChildNotify(15, 0x10005, 1, 2);
    // Type 16 is neither passed to OnMessage nor queued, so the count stays at one.
    p.OnChildNotify(16, 1, 1, 1);
    EXPECT_EQ(states->GetMessageCount(), 1);
    // The queued message comes back under type 15, its code, pointer and param as value, pointer
    // and param.
    ManagerMessage m = states->PopManagerMessage(15);
    EXPECT_EQ(m.value, 0x10005);
    EXPECT_EQ(m.pointer, 1);
    EXPECT_EQ(m.param, 2);
}

TEST_F(ScreenBaseTest, RadioButtonsTouchOnlyWhatDiffers)
{
    PlainScreen* s = EnterScreen(3);
    auto* b = dynamic_cast<Button*>(s->GetControl(0x13204003));
    auto* c = dynamic_cast<Button*>(s->GetControl(0x13204004));
    auto* d = dynamic_cast<Button*>(s->GetControl(0x13204005));
    auto* e = dynamic_cast<Button*>(s->GetControl(0x13204006));
    ASSERT_TRUE(b && c && d && e);
    // C starts pressed so the group change has one control to release.
    c->SetPressed(1);
    const uint32_t cFrame = c->GetAnimation()->GetFrame();
    // The third of four: D pressed, the others released; C was pressed and
    // is released; B and E were not and stay as they are.
    const uint32_t bFrame = b->GetAnimation()->GetFrame();
    // B is given as the first of four codes, so B, C, D and E form the group and D is chosen.
    s->SelectRadioButton(0x13204005, 0x13204003, 4);
    EXPECT_EQ(b->IsPressed(), 0);
    EXPECT_EQ(c->IsPressed(), 0);
    EXPECT_EQ(d->IsPressed(), 1);
    EXPECT_EQ(e->IsPressed(), 0);
    // An unchanged frame shows B was not rewritten, while C's frame moved because it went from
    // pressed to released.
    EXPECT_EQ(b->GetAnimation()->GetFrame(), bFrame);
    EXPECT_NE(c->GetAnimation()->GetFrame(), cFrame);
    s->SetButtonPressed(0x13204006, 1);
    EXPECT_EQ(e->IsPressed(), 1);
    // Push buttons show their normal picture again after a popup change.
    auto* a = dynamic_cast<Button*>(s->GetControl(0x13200002));
    a->SetPressed(1);
    s->ResetPushButtons();
    EXPECT_EQ(a->GetAnimation()->GetFrame(), a->GetAnimation()->GetRestFrame() + 1);
}

TEST_F(ScreenBaseTest, CommonResults)
{
    // The cursor setting is read and written under this test key, so the real registry is not
    // touched.
    system->registryKey = "Software\\Test\\Screens";
    // Every screen id gets a factory, so RequestState can build any state the popup results ask
    // for.
    StateManager::RegisterState(1, [] { return new Login; });
    for (int32_t id = 2; id <= StateManager::kScreenCount; ++id)
        StateManager::RegisterState(id, [] { return new PlainScreen; });
    for (int32_t screen : {1, 3}) {
        states->RequestState(screen);
        states->Update();
        StateBase* s = states->GetCurrentState();
        ASSERT_NE(s, nullptr);
        // Two screens, five sub ids, two results, two login flags and two groups make 80 cases.
        for (int32_t subId : {4091, 4093, 4094, 4095, 17}) {
            for (int32_t result : {0, 1}) {
                for (int32_t loggedIn : {0, 1}) {
                    for (int32_t group : {2, 8}) {
                        SCOPED_TRACE(std::to_string(screen) + " " + std::to_string(subId) + " " +
                                     std::to_string(result) + " " + std::to_string(loggedIn) + " " +
                                     std::to_string(group));
                        // The state before.
                        plat::RegSetDword(system->registryKey, "Mouse_Cursor", 7);
                        // The second request finds nothing pending and re-enters the same screen;
                        // pending records the request a result that asks for nothing must leave in
                        // place.
                        states->RequestState(SCREEN_AGAIN);
                        states->RequestState(SCREEN_AGAIN); // nothing pending: re-enter the same screen
                        const int32_t pending = states->GetRequestedStateId();
                        g_SessionData.serverLoginFlag = loggedIn;
                        g_ServerIndex = group;
                        // All eight groups are filled so that only the one matching g_ServerIndex
                        // can be cleared; group 8 matches none of 0 to 7.
                        for (int32_t g = 0; g < 8; ++g) {
                            g_SessionData.channelListReceived[g] = 1;
                            g_SessionData.groupChannels[g][0].capacity = 5;
                            g_SessionData.groupChannels[g][299].userCount = 6;
                        }
                        g_SongRightsSent = 1;
                        g_ConnectState = 2;
                        if (auto* login = dynamic_cast<Login*>(s)) login->SetLoginBusy(1);

                        s->OnPopupResult(1, subId, result, 0);

                        // Example: screen 3, sub id 4095, result 1, logged in, group 2 gives state
                        // 9, connect state still 2, rights 0, login flag 0 and group 2's channel
                        // data zeroed; with group 8 no group is zeroed.
                        const bool lost = result == 1 && (subId == 4093 || subId == 4095);
                        const bool cleared = lost && loggedIn;
                        int32_t wantState = pending;
                        // A yes to 4094 asks for state 19, but a lost connection off the login
                        // screen asks for 9 instead.
                        if (result == 1 && subId == 4094) wantState = 19;
                        if (lost && screen != 1) wantState = 9;
                        EXPECT_EQ(states->GetRequestedStateId(), wantState);
                        // The connect state drops to 0 only when the connection is lost on the
                        // login screen.
                        EXPECT_EQ(g_ConnectState.load(), lost && screen == 1 ? 0 : 2);
                        if (auto* login = dynamic_cast<Login*>(s)) {
                            EXPECT_EQ(login->IsLoginBusy(), lost ? 0 : 1);
                        }
                        EXPECT_EQ(g_SongRightsSent, cleared ? 0 : 1);
                        // A dropped session is no longer logged in.
                        EXPECT_EQ(g_SessionData.serverLoginFlag, cleared ? 0 : loggedIn);
                        for (int32_t g = 0; g < 8; ++g) {
                            const bool gone = cleared && g == group;
                            EXPECT_EQ(g_SessionData.channelListReceived[g], gone ? 0 : 1) << g;
                            EXPECT_EQ(g_SessionData.groupChannels[g][0].capacity, gone ? 0 : 5) << g;
                            EXPECT_EQ(g_SessionData.groupChannels[g][299].userCount, gone ? 0 : 6) << g;
                        }
                        uint32_t cursorMode = 0;
                        plat::RegGetDword(system->registryKey, "Mouse_Cursor", &cursorMode);
                        // The system cursor in use: a yes to 4091 switches to the software one.
                        EXPECT_EQ(cursorMode, result == 1 && subId == 4091 ? 0u : 7u);
                    }
                }
            }
        }
        states->RequestState(screen);
        states->Update();
    }
    // Restores the globals changed above so later tests begin from zero flags and group 8.
    g_SessionData.serverLoginFlag = 0;
    g_ServerIndex = 8;
    g_ConnectState = 0;
    g_SongRightsSent = 0;
    for (int32_t g = 0; g < 8; ++g) g_SessionData.channelListReceived[g] = 0;
}

// A screen with a control's picture in each display layer and a control
// with a textured quad: leaving it frees each thing once (ASan watches).
TEST_F(ScreenBaseTest, LeavingFreesWhatEachOwnsOnce)
{
    struct Layered : PlainScreen {
        int Enter(uint32_t stateId, int32_t param) override
        {
            // The base Enter runs first so the pack's controls exist before GetControl is used on
            // them.
            StateBase::Enter(stateId, param);
            // Two controls' animations handed to the display layers.
            for (auto [code, layer] : {std::pair{0x13100009u, 0}, std::pair{0x13200002u, 1}}) {
                Animation* a = GetControl(code)->GetAnimation();
                // The background goes to layer 0 and button A to layer 1, each keeping its own
                // surface.
                a->AttachSurface(a->GetSurface(), 0, 0, layer, 1, nullptr);
            }
            // And one of the screen's own.
            CreateAnimation(&own, GetControl(1)->GetAnimation()->GetSurface(), 0, 0, 1, nullptr);
            return 1;
        }
        Animation* own = nullptr;
    };
    // The lobby uses Layered and screen 4 a plain screen, so the switch below tears Layered down.
    StateManager::RegisterState(3, [] { return new Layered; });
    StateManager::RegisterState(4, [] { return new PlainScreen; });
    states->RequestState(SCREEN_LOBBY);
    states->Update();
    auto* s = dynamic_cast<Layered*>(states->GetCurrentState());
    ASSERT_NE(s, nullptr);
    Control* tex = s->GetControl(0x13200007);
    ASSERT_EQ(tex->GetAnimation()->GetKind(), Animation::KIND_TEXTURE);
    // The single texture comes from the .kvt control.
    EXPECT_EQ(display->GetTextureCount(), 1);
    EXPECT_EQ(display->GetAnimationCount(0), 2);
    EXPECT_EQ(display->GetAnimationCount(1), 1);
    // A few frames draw the layers before the screen is left.
    for (int i = 0; i < 3; ++i) Frame();

    states->RequestState(SCREEN_SHOP);
    Frame();
    // After one frame the switch has run, and every texture, layer entry and registry count is
    // back to zero.
    EXPECT_EQ(display->GetTextureCount(), 0);
    EXPECT_EQ(display->GetAnimationCount(0), 0);
    EXPECT_EQ(display->GetAnimationCount(1), 0);
    EXPECT_EQ(registry->GetCount(0), 0);
    // A further frame draws with nothing of the old screen left to touch.
    Frame();
}

TEST_F(ScreenBaseTest, SoftwareCursorIsAControlOnTheTopLayer)
{
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    GameWindow window;
    // Turning the hardware cursor off creates the software one from the pack's cursor entry.
    window.SetHardwareCursor(0);
    window.MoveSoftwareCursor(100, 120);
    ASSERT_NE(window.softwareCursor, nullptr);
    EXPECT_EQ(window.softwareCursor->GetCode(), 0xff500001u);
    Animation* a = window.softwareCursor->GetAnimation();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(display->GetAnimationCount(1), 1);
    // The cursor is the only animation in layer 1, at index 0.
    EXPECT_EQ(display->GetAnimation(0, 1), a);
    EXPECT_EQ(a->GetX(), 100);
    EXPECT_EQ(a->GetY(), 120);
    EXPECT_EQ(a->GetMode(), 1);
    // The cursor kind selects the frame directly: kind 2 shows frame 2, kind 1 frame 1.
    window.SetCursorKind(2);
    EXPECT_EQ(a->GetFrame(), 2u);
    window.SetCursorKind(1);
    EXPECT_EQ(a->GetFrame(), 1u);
    // Its picture outlives a screen change.
    states->RequestState(SCREEN_LOBBY);
    Frame();
    ASSERT_NE(a->GetSurface(), nullptr);
    // The surface stays registered in layer 1 after the lobby is entered again.
    EXPECT_TRUE(registry->Contains(a->GetSurface(), 1));
    window.MoveSoftwareCursor(5, 6);
    Frame();
    EXPECT_EQ(a->GetX(), 5);
    window.SetHardwareCursor(1);
    // Going back to the hardware cursor rests the software one on frame 0.
    EXPECT_EQ(a->GetFrame(), 0u);
    window.Destroy();
    // Destroy clears the pointer and removes the animation from layer 1.
    EXPECT_EQ(window.softwareCursor, nullptr);
    EXPECT_EQ(display->GetAnimationCount(1), 0);
}

} // namespace
