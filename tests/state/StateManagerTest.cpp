#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "System.h"
#include "Utility/UiScriptLoader.h"
#include "support/PackFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

std::vector<std::string> g_log;

void Log(const std::string& s) { g_log.push_back(s); }

class StubScreen : public StateBase {
public:
    explicit StubScreen(int32_t n) : number(n) { Log("new S" + std::to_string(n)); }
    ~StubScreen() override { Log("delete S" + std::to_string(number)); }
    int Enter(uint32_t stateId, int32_t param) override
    {
        Log("enter S" + std::to_string(stateId));
        return StateBase::Enter(stateId, param);
    }
    int Leave() override
    {
        Log("leave S" + std::to_string(number));
        return StateBase::Leave();
    }
    int Update() override
    {
        Log("update S" + std::to_string(number));
        return 0;
    }
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnPopupResult(int32_t type, int32_t subId, intptr_t result, int32_t param) override
    {
        Log("result " + std::to_string(type) + "/" + std::to_string(subId) + "=" + std::to_string(result) + "," +
            std::to_string(param));
        return 0;
    }
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override
    {
        Log("msg " + std::to_string(code));
        // A message posted while the drain runs is delivered in the same one.
        if (code == 1 && g_StateManager) g_StateManager->PostManagerMessage(17, 2, intptr_t{0}, 0);
        return 0;
    }
    int OnKeyDown(int32_t vk) override
    {
        Log("key S " + std::to_string(vk));
        return 0;
    }
    int32_t number;
};

class StubPopup : public PopupWindow {
public:
    explicit StubPopup(int32_t t) : type(t)
    {
        Log("new P" + std::to_string(t));
        BuildFromLayout(t);
    }
    ~StubPopup() override { Log("delete P" + std::to_string(type)); }
    int Open(uint32_t popupId, int32_t param) override
    {
        id = popupId;
        Log("open P" + std::to_string(popupId >> 16) + "/" + std::to_string(popupId & 0xffff) + " text=" + text +
            " timeout=" + std::to_string(0));
        return 1;
    }
    int Close() override
    {
        Log(std::string(silent ? "silent " : "") + "close P" + std::to_string(type));
        return PopupWindow::Close();
    }
    int Update() override { return 0; }
    int Build() override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlRelease(uint32_t) override { return 0; }
    void SetText(const char* t) override { text = t; }
    void SetSilentClose(int32_t flag) override { silent = flag != 0; }
    int OnKeyDown(int32_t vk) override
    {
        Log("key P " + std::to_string(vk));
        return 0;
    }
    int32_t type;
    std::string text;
    bool silent = false;
};

class StateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system.active = 1;
        g_log.clear();
        for (int id = 1; id <= 18; ++id)
            if (id != 13) StateManager::RegisterState(id, [id] { return new StubScreen(id); });
        for (int t = 1; t <= 22; ++t)
            if (t != 21) StateManager::RegisterPopup(t, [t] { return new StubPopup(t); });
    }
    void TearDown() override { StateManager::ClearFactories(); }

    // Runs one update and returns what happened in it.
    std::vector<std::string> Frame()
    {
        g_log.clear();
        manager.Update();
        return g_log;
    }

    System system;
    StateManager manager;
};

using Events = std::vector<std::string>;

} // namespace

TEST_F(StateManagerTest, LastRequestWinsAndRequestZeroRecreates)
{
    manager.RequestState(SCREEN_SPLASH);
    manager.RequestState(SCREEN_INVENTORY);
    EXPECT_EQ(manager.GetCurrentStateId(), 0);
    EXPECT_EQ(Frame(), (Events{"new S5", "enter S5", "update S5"}));
    EXPECT_EQ(manager.GetCurrentStateId(), 5);
    manager.RequestState(SCREEN_AGAIN);
    EXPECT_EQ(Frame(), (Events{"leave S5", "delete S5", "new S5", "enter S5", "update S5"}));
    // An id without a class, and one outside 1-18, create nothing.
    manager.RequestState(SCREEN_PAYMENT);
    EXPECT_EQ(Frame(), (Events{"leave S5", "delete S5"}));
    EXPECT_EQ(manager.GetCurrentStateId(), 0);
    EXPECT_EQ(manager.GetCurrentState(), nullptr);
    manager.RequestState(40);
    EXPECT_EQ(Frame(), Events{});
}

TEST_F(StateManagerTest, InactiveWindowHoldsChangesBack)
{
    manager.RequestState(SCREEN_LOBBY);
    Frame();
    system.active = 0;
    manager.OpenPopup(POPUP_MESSAGE_BOX, 0, "later", 0);
    manager.RequestState(SCREEN_WAITING);
    manager.PostManagerMessage(17, 5, intptr_t{0}, 0);
    // The screen still runs and gets its messages; nothing is switched.
    EXPECT_EQ(Frame(), (Events{"msg 5", "update S3"}));
    EXPECT_EQ(Frame(), (Events{"update S3"}));
    system.active = 1;
    EXPECT_EQ(Frame(), (Events{"new P1", "open P1/0 text=later timeout=0", "silent close P1", "delete P1", "leave S3",
                               "delete S3", "new S6", "enter S6", "update S6"}));
    EXPECT_EQ(Frame(), (Events{"new P1", "open P1/0 text=later timeout=0", "update S6"}));
}

TEST_F(StateManagerTest, PopupChangeComesBeforeScreenChange)
{
    manager.RequestState(SCREEN_LOBBY);
    Frame();
    manager.OpenPopup(POPUP_CREATE_ROOM, 0x1234, "ignored", 0);  // subId keeps its low 12 bits
    manager.RequestState(SCREEN_WAITING);
    EXPECT_EQ(Frame(), (Events{"new P5", "open P5/564 text= timeout=0", "close P5", "delete P5", "leave S3",
                               "delete S3", "new S6", "enter S6", "update S6"}));
    EXPECT_EQ(manager.GetPopupId(), 0u);
    EXPECT_EQ(Frame(), (Events{"update S6"}));
}

TEST_F(StateManagerTest, MessageBoxSurvivesScreenChangeWithItsText)
{
    manager.RequestState(SCREEN_LOBBY);
    Frame();
    manager.OpenPopup(POPUP_MESSAGE_BOX, 4093, "lost", 2000);
    EXPECT_EQ(Frame(), (Events{"new P1", "open P1/4093 text=lost timeout=0", "update S3"}));
    EXPECT_EQ(static_cast<PopupWindow*>(manager.GetPopup())->GetTimeout(), 2000);
    manager.RequestState(SCREEN_CHANNEL);
    EXPECT_EQ(Frame(), (Events{"silent close P1", "delete P1", "leave S3", "delete S3", "new S9", "enter S9",
                               "update S9"}));
    EXPECT_EQ(manager.GetPopupId(), 0u);
    // One update later the same box, with the same text, over the new screen.
    EXPECT_EQ(Frame(), (Events{"new P1", "open P1/4093 text=lost timeout=0", "update S9"}));
    EXPECT_EQ(manager.GetPopup()->GetOwner(), static_cast<ControlListener*>(manager.GetCurrentState()));
    // A null text keeps the old one.
    manager.OpenPopup(POPUP_CONFIRM2, 7, nullptr, 0);
    EXPECT_EQ(Frame(), (Events{"close P1", "delete P1", "new P2", "open P2/7 text=lost timeout=0", "update S9"}));
}

TEST_F(StateManagerTest, PopupResultsReachTheScreenOnlyWhenThePopupCloses)
{
    manager.RequestState(SCREEN_LOBBY);
    Frame();
    manager.OpenPopup(POPUP_CONFIRM2, 100, "sure?", 0);
    Frame();
    // The popup reports through its owner and asks to be closed.
    manager.GetPopup()->GetOwner()->OnChildNotify(15, (2 << 16) | 100, 1, 42);
    manager.OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    EXPECT_EQ(Frame(), (Events{"close P2", "delete P2", "result 2/100=1,42", "update S3"}));

    // A confirmation open when the screen changes: its queued result goes to
    // the outgoing screen before it leaves; none is made up.
    manager.OpenPopup(POPUP_CONFIRM3, 5, "x", 0);
    Frame();
    manager.RequestState(SCREEN_SHOP);
    EXPECT_EQ(Frame(), (Events{"close P3", "delete P3", "leave S3", "delete S3", "new S4", "enter S4", "update S4"}));
    manager.OpenPopup(POPUP_CONFIRM3, 6, "x", 0);
    Frame();
    manager.PostManagerMessage(15, (3 << 16) | 6, intptr_t{0}, 9);
    manager.RequestState(SCREEN_INVENTORY);
    EXPECT_EQ(Frame(), (Events{"close P3", "delete P3", "result 3/6=0,9", "leave S4", "delete S4", "new S5", "enter S5",
                               "update S5"}));

    // A stray result with no popup change is dropped by the drain.
    manager.PostManagerMessage(15, 1, intptr_t{1}, 1);
    EXPECT_EQ(Frame(), (Events{"update S5"}));
    EXPECT_EQ(manager.GetMessageCount(), 0);
}

TEST_F(StateManagerTest, ABoxOfTheSameIdAfterACloseIsANewBox)
{
    manager.RequestState(SCREEN_LOGIN);
    Frame();
    manager.OpenPopup(POPUP_MESSAGE_BOX, 4095, "wrong password", 0);
    Frame();
    // A repeat of the open box changes nothing.
    manager.OpenPopup(POPUP_MESSAGE_BOX, 4095, "wrong password", 0);
    EXPECT_EQ(Frame(), (Events{"update S1"}));
    // The player's OK closes it and, in the same frame, the session thread
    // asks for the connection-lost box of the same id: the first box goes
    // with its result and the second comes up with its own text.
    manager.GetPopup()->GetOwner()->OnChildNotify(15, (1 << 16) | 4095, 1, 0);
    manager.OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    manager.OpenPopup(POPUP_MESSAGE_BOX, 4095, "connection lost", 0);
    EXPECT_EQ(Frame(), (Events{"close P1", "delete P1", "result 1/4095=1,0", "new P1",
                               "open P1/4095 text=connection lost timeout=0", "update S1"}));
    EXPECT_EQ(manager.GetPopupId(), 0x10fffu);
    // The close was used up: the next repeat is a repeat again.
    manager.OpenPopup(POPUP_MESSAGE_BOX, 4095, "connection lost", 0);
    EXPECT_EQ(Frame(), (Events{"update S1"}));
    // The same id with another text is another box: the newer text shows.
    manager.OpenPopup(POPUP_MESSAGE_BOX, 4095, "server gone", 0);
    EXPECT_EQ(Frame(), (Events{"close P1", "delete P1", "new P1", "open P1/4095 text=server gone timeout=0",
                               "update S1"}));
    // A confirmation of the same id and text again, or no text, is a repeat.
    manager.OpenPopup(POPUP_CONFIRM2, 9, "sure?", 0);
    Frame();
    manager.OpenPopup(POPUP_CONFIRM2, 9, "sure?", 0);
    EXPECT_EQ(Frame(), (Events{"update S1"}));
    manager.OpenPopup(POPUP_CONFIRM2, 9, nullptr, 0);
    EXPECT_EQ(Frame(), (Events{"update S1"}));
    manager.OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    EXPECT_EQ(Frame(), (Events{"close P2", "delete P2", "update S1"}));
    EXPECT_EQ(manager.GetPopupId(), 0u);
}

TEST_F(StateManagerTest, MessageQueue)
{
    manager.PostManagerMessage(17, 1, intptr_t{0}, 0);
    manager.PostManagerMessage(17, 7, intptr_t{0}, 0);
    ManagerMessage none = manager.PopManagerMessage(15);
    EXPECT_EQ(none.type | none.value | none.param, 0);
    EXPECT_EQ(none.pointer, 0);
    EXPECT_EQ(manager.GetMessageCount(), 2);

    // Two queued type-16 messages keep their own texts.
    char text[300];
    std::strcpy(text, "first");
    manager.PostManagerMessage(16, 1, text, 0);
    std::strcpy(text, "second");
    manager.PostManagerMessage(16, 2, text, 0);
    std::memset(text, 'x', sizeof text - 1);
    text[sizeof text - 1] = '\0';
    manager.PostManagerMessage(16, 3, text, 0);
    manager.OpenPopup(POPUP_ALBUM_LIST, 0, "overwrites nothing queued", 0);
    ManagerMessage m = manager.PopManagerMessage(16);
    EXPECT_EQ(m.value, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(m.pointer), "first");
    m = manager.PopManagerMessage(16);
    EXPECT_STREQ(reinterpret_cast<const char*>(m.pointer), "second");

    // The drain: 17 to the screen in order (with one posted meanwhile), 16
    // opens its popup at the next update.
    manager.RequestState(SCREEN_LOBBY);
    Events first = Frame();
    EXPECT_EQ(first, (Events{"new P4", "open P4/0 text= timeout=0", "close P4", "delete P4", "new S3", "enter S3",
                             "msg 1", "msg 7", "msg 2", "update S3"}));
    Events second = Frame();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1], "open P3/0 text=" + std::string(255, 'x') + " timeout=0");
}

TEST_F(StateManagerTest, ChatLines)
{
    char out[256] = "untouched";
    EXPECT_EQ(manager.PopChatLine(out), 0);
    EXPECT_STREQ(out, "untouched");
    manager.PushChatLine("hello", 2013, 3);
    // A long line from a peer: cut to 255 bytes, never splitting a character.
    std::string longLine = "ab" + std::string(400, '\xb0');
    manager.PushChatLine(longLine.c_str(), 0, 0);
    EXPECT_EQ(manager.GetChatLineCount(), 2);
    EXPECT_EQ(manager.PopChatLine(out), 2013 | 3 << 16);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(manager.PopChatLine(out), 0);
    EXPECT_EQ(std::strlen(out), 254u);
    EXPECT_EQ(manager.GetChatLineCount(), 0);
}

TEST_F(StateManagerTest, KeysAndQuit)
{
    manager.RequestState(SCREEN_LOGIN);
    Frame();
    manager.OpenPopup(POPUP_KEY_SETTINGS, 1, nullptr, 0);
    Frame();
    g_log.clear();
    manager.OnKeyDown(0x77);
    EXPECT_EQ(g_log, (Events{"key S 119", "key P 119"}));

    manager.RequestState(SCREEN_QUIT);
    EXPECT_EQ(Frame(), (Events{"close P7", "delete P7", "leave S1", "delete S1"}));
    EXPECT_EQ(manager.GetCurrentState(), nullptr);
    EXPECT_EQ(manager.GetCurrentStateId(), 0);
}

TEST_F(StateManagerTest, OpenPopupFromAnotherThreadArrivesWhole)
{
    manager.RequestState(SCREEN_LOBBY);
    Frame();
    std::atomic<bool> stop{false};
    std::thread net([&] {
        int i = 0;
        while (!stop) {
            std::string t = std::string(200, static_cast<char>('a' + (i % 26)));
            manager.OpenPopup(POPUP_MESSAGE_BOX, 4095, t.c_str(), 0);
            ++i;
        }
    });
    // Each request is carried out as it was made: a type-2 box with its own
    // text, or a type-1 box with one of the thread's uniform texts.
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        if (i % 2 == 0) manager.OpenPopup(POPUP_CONFIRM2, 1, "zz", 0);
        Frame();
        auto* popup = static_cast<StubPopup*>(manager.GetPopup());
        if (!popup) continue;
        ++checked;
        if (popup->type == 2) {
            EXPECT_EQ(popup->text, "zz");
        } else {
            EXPECT_EQ(popup->text.size(), 200u);
            EXPECT_EQ(popup->text.find_first_not_of(popup->text[0]), std::string::npos);
        }
    }
    stop = true;
    net.join();
    EXPECT_GT(checked, 0);
}

TEST_F(StateManagerTest, InitReadsBothPacksAndRequestsTheSplash)
{
    ScopedGameFolders folders;
    const std::string image = folders.game() + "/Image";
    ASSERT_TRUE(WritePack(image + "/Interface1.vpi", {Entry("Window.bnd", "b"), Entry("i.txt", ExampleScript())}));
    const std::string play = ScriptText({"NUMBER_OF_STATE 1", "S 1 0", "{", "BND play.bnd", "ID B", "CTRL 1b100001",
                                         "}", "tail 0"});
    ASSERT_TRUE(WritePack(image + "/Playing1.vpi", {Entry("p.txt", play)}));
    StateManager::ClearFactories();
    {
        // The system's shared loader stays in place across Init.
        UiScriptLoader shared;
        StateManager other;
        other.Init(0x70000000, 0);
        EXPECT_EQ(g_UiScriptLoader, &shared);
        EXPECT_EQ(other.GetScreenLayout(1)->recordCount, 3u);
        EXPECT_STREQ(other.GetScreenLayout(11)->bndName, "play.bnd");
        EXPECT_EQ(other.GetScreenLayout(19), nullptr);
        EXPECT_NE(other.GetPopupLayout(22), nullptr);
        EXPECT_EQ(other.GetRequestedStateId(), 8);
        // The avatar pack is missing, so the catalogue cannot be read: box
        // 4094, whose OK ends the game, is asked for and opens at the next
        // update.
        EXPECT_EQ(other.GetRequestedPopupId(), (1u << 16) | 4094u);
        EXPECT_EQ(other.GetPopupId(), 0u);
    }
    std::filesystem::remove(image + "/Interface1.vpi");
    StateManager missing;
    missing.Init(0x70000000, 0);
    EXPECT_EQ(missing.GetRequestedStateId(), 19);
    EXPECT_EQ(system.GetExitCode(), 3u);
}

TEST_F(StateManagerTest, ReleaseLeavesAndClosesBeforeTheLayoutsGo)
{
    // What the screen and the popup still see of their layouts as they go.
    static uint32_t screenRecords, popupRecords;
    screenRecords = popupRecords = 99;
    struct Screen : StubScreen {
        Screen() : StubScreen(3) {}
        int Leave() override
        {
            screenRecords = g_StateManager->GetScreenLayout(3)->recordCount;
            return StubScreen::Leave();
        }
    };
    struct Popup : StubPopup {
        Popup() : StubPopup(2) {}
        int Close() override
        {
            popupRecords = g_StateManager->GetPopupLayout(2)->recordCount;
            return StubPopup::Close();
        }
    };
    StateManager::RegisterState(3, [] { return new Screen; });
    StateManager::RegisterPopup(2, [] { return new Popup; });
    manager.RequestState(SCREEN_LOBBY);
    Frame();
    manager.OpenPopup(POPUP_CONFIRM2, 5, "", 0);
    Frame();
    ASSERT_EQ(manager.GetPopupId() >> 16, 2u);
    for (LayoutNode* node : {manager.GetScreenLayout(3), manager.GetPopupLayout(2)}) {
        node->records = new ControlRecord[2]{};
        node->recordCount = 2;
    }
    g_log.clear();
    manager.Release();
    EXPECT_EQ(popupRecords, 2u);
    EXPECT_EQ(screenRecords, 2u);
    EXPECT_EQ(g_log, (Events{"close P2", "delete P2", "leave S3", "delete S3"}));
    EXPECT_EQ(manager.GetScreenLayout(3)->recordCount, 0u);
    EXPECT_EQ(manager.GetPopupLayout(2)->recordCount, 0u);
}
