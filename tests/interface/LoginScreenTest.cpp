// The splash and login screens on the demo interface pack, a headless window
// and a fake clock, with the test game server recording what the login
// screen sends. Expected pictures: bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R LoginScreen
#include "support/ScreenTest.h"

#include "Controls/EditBox.h"
#include "Display/Animation.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Screens/StateLogin.h"
#include "Interface/Screens/StateSplash.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "platform/system/Registry.h"
#include "platform/window/Window.h"
#include "support/PictureSupport.h"
#include "testserver/TestServer.h"

#include <SDL.h>
#include <unistd.h>

#include <cmath>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace uitest;

namespace {

using testsupport::SourceText;

// Both SetUp (as the system's registry key) and the Version3 tests (which write and delete values
// directly) use this key, so the login screen reads back exactly what a test stored.
constexpr char kRegistryKey[] = "Software\\Velmora\\Test";

// Each test starts on the demo interface pack with the dialog, splash and login screens
// registered. The helpers push synthetic SDL events through the platform and drain the window
// after each one, so a test can check the result on the very next line.
class LoginScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        // The base SetUp must run first, because it creates the window, system, display and state
        // objects used below.
        ScreenTest::SetUp();
        // Every injected event carries this id so the window takes it as its own; an event with
        // another id would not reach the login screen.
        windowId = SDL_GetWindowID(window->GetSdlWindow());
        system->registryKey = kRegistryKey;
        UsePack(SourceText("tools/demokit/interface.txt"));
        RegisterDialogPopups();
        RegisterSplashScreen();
        RegisterLoginScreen();
        // Somewhere to go between rounds, and the server screen.
        StateManager::RegisterState(SCREEN_CHANNEL_LIST, [] { return new PlainScreen; });
        StateManager::RegisterState(SCREEN_CHANNEL, [] { return new PlainScreen; });
        // Eight groups: accepted logins must pick a group in [0, 8), and the no-connection test
        // fills the host and port lists of all eight.
        g_SessionData.serverGroupCount = 8;
    }

    StateLogin* EnterLogin() { return EnterAs<StateLogin>(SCREEN_LOGIN); }
    void Inject(SDL_Event e)
    {
        // Draining after every event means typed text, focus moves and key handling have all taken
        // effect by the time the helper returns.
        plat::InjectSdlEvent(&e);
        Drain();
    }
    void Type(const std::string& utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowId;
        // SDL_strlcpy cuts the text to the event's fixed buffer and always ends it with a nul, so
        // longer input is truncated rather than overrunning.
        SDL_strlcpy(e.text.text, utf8.c_str(), sizeof e.text.text);
        Inject(e);
    }
    void KeyPress(SDL_Scancode sc, uint16_t mod = 0)
    {
        // A key press is a down event followed by an up event, each injected and drained on its
        // own.
        for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.windowID = windowId;
            e.key.keysym.scancode = sc;
            e.key.keysym.mod = mod;
            Inject(e);
        }
    }
    void Compose(const std::string& utf8, int32_t cursor)
    {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = windowId;
        SDL_strlcpy(e.edit.text, utf8.c_str(), sizeof e.edit.text);
        // `start` is the cursor position inside the composition, not inside the box's text.
        e.edit.start = cursor;
        Inject(e);
    }
    // A screen key as the router queues it.
    void ScreenKey(StateLogin* login, int32_t key)
    {
        // An ASSERT in a void helper only returns from the helper, so the caller carries on; the
        // queue is checked before it is used.
        ASSERT_NE(login->GetKeyQueue(), nullptr);
        // The key goes straight into the screen's queue and is processed at once, without passing
        // through SDL or the window.
        login->GetKeyQueue()->Push(Ev(1, key));
        login->ProcessKeyEvents();
    }
    void Fill(StateLogin* login, const char* id, const char* password)
    {
        // The texts are set directly with no typing events, so these tests exercise only the login
        // button's checks and the connection.
        login->GetIdBox()->SetText(id);
        login->GetPasswordBox()->SetText(password);
    }
    // The tests read 0 here as "no box requested"; other values are compared whole against the ids
    // each test expects.
    uint32_t BoxId() { return states->GetRequestedPopupId(); }
    std::string BoxText() { return states->GetRequestedPopupText(); }
    // The connecting animation plays.
    bool Connecting(StateLogin* login)
    {
        Control* c = login->GetControl(StateLogin::kConnecting);
        // A missing control or animation counts as not connecting, rather than failing the test.
        return c && c->GetAnimation() && c->GetAnimation()->IsPlaying();
    }
    // The picture after the window's messages.
    void Expect(const char* name)
    {
        // Draining first lets window messages still pending be painted into the picture that is
        // compared.
        Drain();
        ScreenTest::Expect(name);
    }

    uint32_t windowId = 0;
};

// The key reply's one hex byte plus 47 zero bytes gives the same 48 bytes the failure cases send
// as zero:48. The test reads that hex byte back as serverKey[0], and the login reply's second i32
// as userNumber.
const char kAnswerAll[] = "on 1009 reply 1010 u16:0 u8:0 hex:5a zero:47\n"
                          "on 1007 reply 1008 i32:0 i32:10001\n";

} // namespace

TEST_F(LoginScreenTest, SplashFadesInAndOutThenAsksForTheLoginScreen)
{
    // The run is repeated with and without gamma control; the splash must reach the same end state
    // either way.
    for (bool gamma : {true, false}) {
        SCOPED_TRACE(gamma);
        display->SetGammaAvailable(gamma ? 1 : 0);
        display->SetGamma(128);
        states->RequestState(SCREEN_SPLASH);
        states->Update();
        auto* splash = dynamic_cast<StateSplash*>(states->GetCurrentState());
        ASSERT_NE(splash, nullptr);
        // 86 steps up (to 256), 64 down, each after more than 30 ms.
        int32_t peak = 0;
        // 150 steps = 86 up + 64 down. Checking after every step catches a fade that ends, or asks
        // for the next screen, too early.
        for (int step = 1; step <= 150; ++step) {
            clock.Advance(StateSplash::kStepMs);
            Step(1); // exactly 30 ms is not yet a step: the next ms is
            peak = std::max(peak, splash->level);
            if (step == 86) {
                EXPECT_EQ(splash->level, 256);
            }
            if (step < 150) {
                // The request for state 1 may appear only on the last step; an earlier one would
                // cut the fade-out short.
                ASSERT_NE(states->GetRequestedStateId(), 1) << step;
            }
        }
        EXPECT_EQ(peak, 256);
        EXPECT_EQ(splash->phase, 2);
        EXPECT_EQ(states->GetRequestedStateId(), 1);
        // With gamma control the fade ends at step 0 (black). Without it, the value set before the
        // run (128) is left untouched.
        EXPECT_EQ(display->GetGammaStep(), gamma ? 0 : 128);
        states->RequestState(SCREEN_CHANNEL_LIST); // away, so the next round enters afresh
        states->Update();
    }
}

TEST_F(LoginScreenTest, TheLoginScreenFadesInByFourEveryTenMsAndLeavesFullGamma)
{
    display->SetGammaAvailable(1);
    display->SetGamma(128);
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(display->GetGammaStep(), 0); // black from the constructor
    // The constructor sets step 0. The first gamma step needs more than 10 ms, so 10 ms leaves it
    // at 0, and the next 1 ms (11 ms in all) gives step 4.
    Step(10);                              // exactly 10 ms is not yet a step
    EXPECT_EQ(display->GetGammaStep(), 0);
    for (int step = 1; step <= 64; ++step) {
        // After the first step each further step takes 11 ms. After 64 steps the gamma step is 4 ×
        // 64 = 256.
        Step(step == 1 ? 1 : 11);
        ASSERT_EQ(display->GetGammaStep(), 4 * step) << step;
    }
    // A further step past 64 must stay at 256, so the fade stops at full gamma rather than going
    // beyond it.
    Step(11);
    EXPECT_EQ(display->GetGammaStep(), 256);
    // Left half-way, the screen gives the full gamma back.
    states->RequestState(SCREEN_CHANNEL_LIST);
    states->Update();
    EnterLogin();
    Step(11);
    Step(11);
    // Two steps give 8, so this time the screen is left part-way through its fade.
    EXPECT_EQ(display->GetGammaStep(), 8);
    states->RequestState(SCREEN_CHANNEL_LIST);
    states->Update();
    // Leaving mid-fade must restore full gamma, or the next screen would stay dark.
    EXPECT_EQ(display->GetGammaStep(), 256);

    // Without the gamma control nothing is touched.
    display->SetGammaAvailable(0);
    display->SetGamma(128);
    EnterLogin();
    Step(11);
    // Without gamma control the login screen does not even set its starting black, so 128 survives
    // a step.
    EXPECT_EQ(display->GetGammaStep(), 128);
}

TEST_F(LoginScreenTest, ThePointerOnTheExitButtonShowsString6AsATooltip)
{
    HelpPopup help;
    // The popup is built locally and must be initialized (Init returns 1) before the login screen
    // can send text to it.
    ASSERT_EQ(help.Init(MANAGER_ID_HELPPOPUP, 0), 1);
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    // Event 4 on the exit button is the pointer case named in the test; the tooltip text must be
    // string 6.
    login->OnControlEvent(4, StateLogin::kExitButton, 0, 0);
    EXPECT_STREQ(help.GetText(), LookupString(6));
    EXPECT_TRUE(help.IsVisible());
    // Any other control: an empty text, which shows no box.
    help.Hide(1);
    login->OnControlEvent(4, StateLogin::kLoginButton, 0, 0);
    EXPECT_STREQ(help.GetText(), "");
    EXPECT_FALSE(help.IsVisible());
}

TEST_F(LoginScreenTest, SplashPicture) {
    // Gamma is turned off so the picture shows the splash without any fade darkening it.
    display->SetGammaAvailable(0);
    states->RequestState(SCREEN_SPLASH);
    states->Update();
    Expect("login_splash");
}

TEST_F(LoginScreenTest, IdAndPasswordAreCheckedBeforeAnyConnection)
{
    StartServer("");
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    struct Case {
        const char* id;
        const char* password;
        // Blank ids ("" and all spaces) give string 10, and an empty password gives string 11. An
        // id with leading or inner blanks is accepted and sent unchanged.
        int32_t refusal; // string id of the box, 0 = accepted
    } cases[] = {
        {"", "pw", 10}, {"   ", "pw", 10}, {" a", "", 11}, {" a", "pw", 0}, {"a b", "pw", 0},
    };
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.id + "]/[" + c.password + "]");
        // Each case starts idle: any box closed, no connection, connect state 0 and the button not
        // busy. Otherwise a leftover connection or busy flag from the previous case would change
        // the outcome.
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        client->Disconnect();
        g_ConnectState = 0;
        login->SetLoginBusy(0);
        Fill(login, c.id, c.password);
        login->OnControlRelease(StateLogin::kLoginButton);
        if (c.refusal) {
            // A refused login asks for a box and does not connect.
            EXPECT_EQ(BoxId(), 1u << 16);
            EXPECT_EQ(BoxText(), LookupString(c.refusal));
            EXPECT_EQ(login->IsLoginBusy(), 0);
            EXPECT_FALSE(client->IsConnected());
            continue;
        }
        ++accepted;
        EXPECT_EQ(BoxId(), 0u);
        EXPECT_EQ(login->IsLoginBusy(), 1);
        EXPECT_TRUE(Connecting(login));
        EXPECT_GE(login->GetGroup(), 0);
        EXPECT_LT(login->GetGroup(), 8);
        // Connect state 2 is what an accepted click leaves behind; the next tests use it as the
        // sign that a connection was started.
        EXPECT_EQ(g_ConnectState.load(), 2);
        EXPECT_STREQ(g_SessionData.loginId, c.id); // as typed, blanks and all
        EXPECT_STREQ(g_SessionData.password, c.password);
        // The server lives across cases, so its accepted count is cumulative; after the second
        // accepted case it must reach 2.
        EXPECT_TRUE(server->WaitUntil([&] { return server->Accepted() >= accepted; }, 5000));
    }

    // A second click while busy does nothing: the connection it had stands
    // (a new one would be accepted before the mark that follows it).
    const int before = server->Accepted();
    login->OnControlRelease(StateLogin::kLoginButton);
    EXPECT_EQ(g_ConnectState.load(), 2);
    // Waiting until the server has received everything sent so far means a stray second connection
    // would already be counted by the next line.
    ASSERT_TRUE(ServerHasAllSent());
    EXPECT_EQ(server->Accepted(), before);
    EXPECT_EQ(server->CountRequests(OP_FAREWELL), 0u);
    EXPECT_EQ(BoxId(), 0u);
}

TEST_F(LoginScreenTest, EnterLogsInAndEscAsksToQuit)
{
    StartServer("");
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Fill(login, "abc", "pw");
    // Key 9 is the Enter case from the test name: with an id and password filled in, it starts a
    // login just as the button does.
    ScreenKey(login, 9);
    EXPECT_EQ(login->IsLoginBusy(), 1);
    EXPECT_EQ(g_ConnectState.load(), 2);

    ScreenKey(login, 8);
    // Key 8 (Esc) asks the quit question with string 6.
    EXPECT_EQ(BoxId(), (2u << 16) | 3);
    EXPECT_EQ(BoxText(), LookupString(6));
    // Answer 0 to box 3 of kind 2 keeps the screen; answer 1 requests screen 19.
    login->OnPopupResult(2, 3, 0, 0); // no
    EXPECT_NE(states->GetRequestedStateId(), 19);
    login->OnPopupResult(2, 3, 1, 0); // yes
    EXPECT_EQ(states->GetRequestedStateId(), 19);
}

TEST_F(LoginScreenTest, NoConnectionShowsString31AndTheNextClickTriesAgain)
{
    // A port nobody listens on, in every group.
    uint16_t port = 0;
    // Port 0 lets the system choose a free port. Closing it straight away leaves a port that
    // nothing listens on, for all eight groups.
    const int fd = testserver::ListenOnLoopback(0, &port);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (int g = 0; g < 8; ++g) {
        system->hostLists[g] = {"127.0.0.1"};
        system->portLists[g] = {port};
    }
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Fill(login, "abc", "pw");
    for (int attempt = 0; attempt < 2; ++attempt) {
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        login->OnControlRelease(StateLogin::kLoginButton);
        // The connect fails on the session thread: string 31, and its OK
        // frees the button.
        ASSERT_TRUE(StepUntil([&] { return BoxId() != 0; }, 3000));
        EXPECT_EQ(BoxId(), (1u << 16) | 2);
        EXPECT_EQ(BoxText(), LookupString(31)) << attempt;
        EXPECT_EQ(g_ConnectState.load(), 0);
        // Answering OK clears the busy flag and stops the animation, so the second attempt in the
        // loop can start again.
        login->OnPopupResult(1, 2, 1, 0);
        EXPECT_EQ(login->IsLoginBusy(), 0);
        EXPECT_FALSE(Connecting(login));
    }
}

TEST_F(LoginScreenTest, KeyRequestOnlyWhileIdleAndEveryTwoSeconds)
{
    StartServer(""); // 1009 goes unanswered
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Fill(login, "abc", "pw");
    login->OnControlRelease(StateLogin::kLoginButton);
    ASSERT_EQ(g_ConnectState.load(), 2);
    ASSERT_TRUE(StepUntil([&] { return client->IsConnected() && client->Session().IsRunning(); }));

    // This stays just short of 2000 ms on the clock, so no key request (1009) may have gone out
    // yet.
    Step(1990 - 16);
    ASSERT_TRUE(ServerHasAllSent());
    EXPECT_EQ(server->CountRequests(1009), 0u);
    // 100 ms more crosses the 2000 ms mark, and exactly one 1009 follows.
    Step(100);
    ASSERT_TRUE(server->WaitForRequests(1009, 1, 5000));
    // Booked: nothing more, however long it takes (short of the time-out).
    for (int i = 0; i < 6; ++i) Step(1000);
    ASSERT_TRUE(ServerHasAllSent());
    EXPECT_EQ(server->CountRequests(1009), 1u);
    // Free again: the next one only after 2000 ms more.
    client->ClearPending();
    g_ConnectStateTime = tick->GetTime();
    Step(1000);
    ASSERT_TRUE(ServerHasAllSent());
    EXPECT_EQ(server->CountRequests(1009), 1u);
    Step(1100);
    EXPECT_TRUE(server->WaitForRequests(1009, 2, 5000));
}

TEST_F(LoginScreenTest, ReconnectPendingConnectsAgainAfter500Ms)
{
    StartServer("");
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Fill(login, "abc", "pw");
    login->OnControlRelease(StateLogin::kLoginButton);
    ASSERT_TRUE(server->WaitUntil([&] { return server->Accepted() >= 1; }, 5000));
    // A connect while connected drops the connection first (state 1).
    ASSERT_EQ(system->ConnectServer(login->GetGroup()), 1);
    ASSERT_EQ(g_ConnectState.load(), 1);
    Step(400);
    EXPECT_EQ(g_ConnectState.load(), 1);
    // 400 ms keeps state 1; a total of 510 ms passes the 500 ms wait, so the state becomes 2 and
    // the server accepts a second connection.
    Step(110);
    EXPECT_EQ(g_ConnectState.load(), 2);
    EXPECT_TRUE(server->WaitUntil([&] { return server->Accepted() >= 2; }, 5000));
}

TEST_F(LoginScreenTest, KeyReplyGivesTheLoginRequestAndResultZeroTheServerScreen)
{
    StartServer(kAnswerAll);
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Fill(login, "a b", "secret");
    login->OnControlRelease(StateLogin::kLoginButton);
    // 2100 ms passes the 2000 ms wait, so the key request goes out and kAnswerAll answers both it
    // and the login.
    Step(2100);
    // The login screen is left for screen 9.
    ASSERT_TRUE(StepUntil([&] { return states->GetCurrentStateId() == 9; }))
        << server->CountRequests(1007) << " " << g_SessionData.userNumber << " " << states->GetRequestedStateId() << " " << BoxId() << BoxText();
    EXPECT_EQ(g_SessionData.userNumber, 10001);
    EXPECT_EQ(g_SessionData.serverKey[0], 0x5a);
    auto reqs = server->Requests();
    const testserver::Request* login1007 = nullptr;
    for (const auto& r : reqs)
        if (r.packet.GetOpcode() == 1007) login1007 = &r;
    ASSERT_NE(login1007, nullptr);
    ASSERT_TRUE(login1007->hasPlain);
    // The 4 bytes ahead of the text are skipped. "a b" (3 bytes) + nul + "secret" (6 bytes) + nul
    // = 11 bytes, each string ending in its own nul.
    const std::string body(reinterpret_cast<const char*>(login1007->plain.Body() + 4), login1007->plain.GetLength() - 4);
    EXPECT_EQ(body, std::string("a b\0secret\0", 11));
    // The wire held it XORed with the key's first byte.
    EXPECT_EQ(login1007->packet.Body()[4], 'a' ^ 0x5a);
    EXPECT_TRUE(server->WaitForRequest(0xFFF0, 5000)); // the farewell
}

TEST_F(LoginScreenTest, FailedLoginResultsFreeTheButton)
{
    struct Case {
        int32_t result;
        uint32_t box;
        std::string text;
    } cases[] = {
        {-1, (1u << 16) | 4095, LookupString(65)},
        {-101, 1u << 16, "-101 Error. Please inquire of Administrator."},
        {-3, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Each case gets a new server that answers the login with that case's result.
        StartServer("on 1009 reply 1010 u16:0 u8:0 zero:48\non 1007 reply 1008 i32:" + std::to_string(c.result) + "\n");
        // Leaving and re-entering gives each case a freshly built login screen.
        states->RequestState(SCREEN_CHANNEL_LIST);
        states->Update();
        StateLogin* login = EnterLogin();
        ASSERT_NE(login, nullptr);
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        client->Disconnect();
        g_ConnectState = 0;
        Fill(login, "abc", "pw");
        login->OnControlRelease(StateLogin::kLoginButton);
        ASSERT_EQ(login->IsLoginBusy(), 1);
        Step(2100);
        // The result arrives through the session, so the test steps until the busy flag clears.
        ASSERT_TRUE(StepUntil([&] { return login->IsLoginBusy() == 0; }));
        EXPECT_FALSE(Connecting(login));
        EXPECT_EQ(g_ConnectState.load(), 0);
        EXPECT_EQ(states->GetRequestedPopupId(), c.box);
        if (c.box) {
            EXPECT_EQ(BoxText(), c.text);
        }
        EXPECT_NE(states->GetRequestedStateId(), 9);
    }
}

TEST_F(LoginScreenTest, TimeOutBoxAnsweredOnTheLoginScreenFreesTheButton)
{
    StartServer("");
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Fill(login, "abc", "pw");
    login->OnControlRelease(StateLogin::kLoginButton);
    ASSERT_EQ(login->IsLoginBusy(), 1);
    // Answering box 4093 with 1 while busy frees the button, resets the connect state and stops
    // the animation.
    login->OnPopupResult(1, 4093, 1, 0);
    EXPECT_EQ(login->IsLoginBusy(), 0);
    EXPECT_EQ(g_ConnectState.load(), 0);
    EXPECT_FALSE(Connecting(login));
}

TEST_F(LoginScreenTest, VersionLabelFromVersion3)
{
    // Version3 stored as 1.25 appears as "Ver.1.25". When the value is missing, the text is empty
    // and no label is made.
    ASSERT_TRUE(plat::RegSetFloat(kRegistryKey, "Version3", 1.25f));
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    EXPECT_STREQ(login->GetVersionText(), "Ver.1.25");
    EXPECT_NE(login->versionLabel, nullptr);

    ASSERT_TRUE(plat::RegDeleteValue(kRegistryKey, "Version3"));
    states->RequestState(SCREEN_CHANNEL_LIST);
    states->Update();
    login = EnterLogin();
    ASSERT_NE(login, nullptr);
    EXPECT_STREQ(login->GetVersionText(), "");
    EXPECT_EQ(login->versionLabel, nullptr);
}

TEST_F(LoginScreenTest, PictureTypedIdAndMaskedPassword)
{
    // A fixed Version3 keeps the version label the same in the compared picture.
    ASSERT_TRUE(plat::RegSetFloat(kRegistryKey, "Version3", 1.0f));
    display->SetGammaAvailable(0);
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Type("player1");
    // Tab moves the focus from the id box to the password box, so the second text goes into the
    // password.
    KeyPress(SDL_SCANCODE_TAB);
    Type("secret");
    EXPECT_STREQ(login->GetIdBox()->GetText(), "player1");
    EXPECT_STREQ(login->GetPasswordBox()->GetText(), "secret");
    Expect("login_typed");
}

TEST_F(LoginScreenTest, PictureWithAComposition)
{
    display->SetGammaAvailable(0);
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Type("ab");
    Compose(reinterpret_cast<const char*>(u8"中文"), 2);
    // The composition shows in its highlighted half-second.
    const double now = clock.NowMs();
    // The clock moves to 100 ms past the next whole second. For example, now = 2350 gives
    // ceil(2.35) × 1000 + 100 − 2350 = 750, landing at 3100. At exactly 2000 it moves by 100, to
    // 2100.
    clock.Advance(std::ceil(now / 1000) * 1000 + 100 - now);
    Expect("login_composition");
}

TEST_F(LoginScreenTest, PictureWithASelection)
{
    display->SetGammaAvailable(0);
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Type("player1");
    // Three shift-left presses select the last three characters of "player1".
    KeyPress(SDL_SCANCODE_LEFT, KMOD_LSHIFT);
    KeyPress(SDL_SCANCODE_LEFT, KMOD_LSHIFT);
    KeyPress(SDL_SCANCODE_LEFT, KMOD_LSHIFT);
    Expect("login_selection");
}

TEST_F(LoginScreenTest, PictureBox65OverIt)
{
    display->SetGammaAvailable(0);
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    Type("player1");
    // Box 4095 with string 65 is opened over the typed id, the same box a -1 login result asks
    // for.
    states->OpenPopup(POPUP_MESSAGE_BOX, 4095, LookupString(65), 0);
    Expect("login_box65");
}

TEST_F(LoginScreenTest, PictureExitConfirmation)
{
    display->SetGammaAvailable(0);
    StateLogin* login = EnterLogin();
    ASSERT_NE(login, nullptr);
    // Releasing the exit button opens the quit question, which the picture captures.
    login->OnControlRelease(StateLogin::kExitButton);
    Expect("login_exit");
}
