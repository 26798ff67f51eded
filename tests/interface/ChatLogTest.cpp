// The chat log with its scroll bar (the ring of 100 lines, the view that
// follows the end or stays where it was scrolled to, the bar kept in step
// without events) and the toast list on the test clock.
#include "InterfaceFixture.h"

#include "Controls/ChatLog.h"
#include "Controls/ScrollBar.h"
#include "Display/Animation.h"

#include <string>
#include <vector>

using namespace uitest;

namespace {

// A log of 8 rows (136 px) with its bar (page 8, no lines yet), a toast list
// with its six children, and a toast list whose group holds only three.
const char* kChat = R"(pack Interface1.vpi Interface1.txt
screens 18 first 1
popups 22
screen 3 Chat.bnd
  ctrl 13100001 Chat_Back.kvs 0 0 800 600 #202830 "CHAT"
  ctrl 13800002 - 20 300 380 136
  ctrl 13021003 "V7_SBS_VERT 8 0" 400 300 20 136
  ctrl 13901004 - 450 20 300 100
  ctrl 13902005 - 450 200 300 100
  set 21000
    ctrl 13200006 Chat_Up.kvs 0 0 20 16 #3070B0 "^|^+|^*"
    ctrl 13200007 Chat_Down.kvs 0 120 20 16 #3070B0 "v|v+|v*"
    ctrl 13100008 Chat_Thumb.kvs 0 16 20 14 #C0A020 "="
    ctrl 13100009 Chat_Track.kvs 0 16 20 104 #404850 "|T"
  endset
  set 01000
    ctrl 1350000a Toast_Box1.kvs 0 0 300 28 #304860 "BOX"
    ctrl 1350000b Toast_Light1.kvs 0 0 300 4 #E0E040 "a|b|c"
    ctrl 1350000c Toast_Box2.kvs 0 32 300 28 #304860 "BOX"
    ctrl 1350000d Toast_Light2.kvs 0 32 300 4 #E0E040 "a|b|c"
    ctrl 1350000e Toast_Box3.kvs 0 64 300 28 #304860 "BOX"
    ctrl 1350000f Toast_Light3.kvs 0 64 300 4 #E0E040 "a|b|c"
  endset
  set 02000
    ctrl 13500010 Toast_Box4.kvs 0 0 300 28 #304860 "BOX"
    ctrl 13000011 - 0 0 300 4
    ctrl 13500012 Toast_Box5.kvs 0 32 300 28 #304860 "BOX"
  endset
end
)";

// The chat screen: the bar's events scroll the log, as the chat screens do.
class ChatScreen : public PlainScreen {
public:
    int OnScrollForward(uint32_t id, int32_t, int32_t steps) override { return Scrolled(id, steps); }
    int OnScrollBack(uint32_t id, int32_t, int32_t steps) override { return Scrolled(id, steps); }
    int Scrolled(uint32_t id, int32_t steps)
    {
        events.push_back(steps);
        if (id == 0x13021003)
            if (auto* log = dynamic_cast<ChatLogBox*>(GetControl(0x13800002))) log->Scroll(steps);
        return 0;
    }
    std::vector<int32_t> events;
};

class ChatLogTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        UsePack(kChat);
        StateManager::RegisterState(3, [] { return new ChatScreen; });
        states->RequestState(SCREEN_LOBBY);
        states->Update();
        screen = dynamic_cast<ChatScreen*>(states->GetCurrentState());
        ASSERT_NE(screen, nullptr);
        log = dynamic_cast<ChatLogBox*>(screen->GetControl(0x13800002));
        bar = dynamic_cast<ScrollBar*>(screen->GetControl(0x13021003));
        toasts = dynamic_cast<ToastList*>(screen->GetControl(0x13901004));
        ASSERT_TRUE(log && bar && toasts);
        log->SetScrollBar(bar);
    }
    void Add(int32_t from, int32_t to)
    {
        for (int32_t n = from; n < to; ++n) log->AddLine(("line " + std::to_string(n)).c_str(), 0xffffff);
    }
    // The bar and the view agree: position = range - (lines - first visible).
    void ExpectInStep()
    {
        EXPECT_EQ(bar->GetPosition(), bar->GetRange() - (log->GetLineCount() - log->GetScrollPos()));
    }

    ChatScreen* screen = nullptr;
    ChatLogBox* log = nullptr;
    ScrollBar* bar = nullptr;
    ToastList* toasts = nullptr;
};

TEST_F(ChatLogTest, TheViewFollowsTheEnd)
{
    EXPECT_EQ(log->GetVisibleLines(), 8);
    Add(0, 8);
    EXPECT_EQ(log->GetScrollPos(), 0); // eight lines fit
    EXPECT_TRUE(screen->events.empty());
    Add(8, 20);
    EXPECT_EQ(log->GetScrollPos(), 12); // the newest line is the last row
    EXPECT_EQ(bar->GetRange(), 20);
    ExpectInStep();
    EXPECT_EQ(screen->events, std::vector<int32_t>(12, 1));
    // Past 100 lines the bar's range stays and the view follows by itself.
    Add(20, 130);
    EXPECT_EQ(bar->GetRange(), 100);
    EXPECT_EQ(log->GetScrollPos(), 122);
    ExpectInStep();
}

TEST_F(ChatLogTest, AScrolledViewStays)
{
    Add(0, 30);
    log->Scroll(-20);
    EXPECT_EQ(log->GetScrollPos(), 2);
    ExpectInStep();
    screen->events.clear();
    Add(30, 31);
    EXPECT_EQ(log->GetScrollPos(), 2);
    ExpectInStep();
    // Once the ring is full, the bar is moved back without an event.
    Add(31, 120);
    EXPECT_EQ(log->GetScrollPos(), 20); // raised to the oldest line held
    log->Scroll(-1000);
    EXPECT_EQ(log->GetScrollPos(), 20);
    log->Scroll(70);
    screen->events.clear();
    Add(120, 121);
    EXPECT_EQ(log->GetScrollPos(), 90);
    EXPECT_EQ(bar->GetPosition(), 100 - (121 - 90));
    EXPECT_TRUE(screen->events.empty());
}

TEST_F(ChatLogTest, OneHundredFiftyLinesKeepTheLastHundred)
{
    Add(0, 150);
    EXPECT_EQ(log->GetLineCount(), 150);
    EXPECT_EQ(log->GetLine(49), nullptr);
    EXPECT_STREQ(log->GetLine(50), "line 50");
    EXPECT_STREQ(log->GetLine(149), "line 149");
    EXPECT_EQ(log->GetLine(150), nullptr);
    log->Scroll(-1000);
    EXPECT_EQ(log->GetScrollPos(), 50); // scrolling back stops at line 50
    EXPECT_EQ(bar->GetPosition(), 0);
    log->Scroll(1000);
    EXPECT_EQ(log->GetScrollPos(), 142);
    ExpectInStep();
    // The bar's arrows scroll the log through the owner.
    log->Scroll(-10);
    Control* up = bar->GetChild(ScrollBar::kBackArrow);
    ASSERT_NE(up, nullptr);
    bar->GetMouseQueue()->Push(Ev(1, 10));
    bar->ProcessMouseEvents(405, 305);
    EXPECT_EQ(log->GetScrollPos(), 131);
    ExpectInStep();
    // Even a first line set from outside draws only the lines held.
    log->SetScrollPos(145);
    log->Render(Back());
    EXPECT_FALSE(log->AddLine(nullptr, 0));
}

TEST_F(ChatLogTest, LongLinesAreCutOnACharacterBoundary)
{
    std::string text = "a";
    for (int i = 0; i < 200; ++i) text += "字";
    log->AddLine(text.c_str(), 0xff0000);
    EXPECT_EQ(std::string(log->GetLine(0)), text.substr(0, 255));
    text = text.substr(1);
    log->AddLine(text.c_str(), 0xff0000);
    EXPECT_EQ(std::string(log->GetLine(1)), text.substr(0, 254));
    EXPECT_EQ(log->GetLineColour(1), 0xff0000u);
    toasts->AddLine(text.c_str(), 0);
    EXPECT_EQ(std::string(toasts->GetEntry(0).text), text.substr(0, 254));
}

TEST_F(ChatLogTest, ToastsFadeAfterThreeSecondsAndGoAfterTen)
{
    auto frame = [&](int32_t k) { return toasts->GetChild(uint32_t(2 * k))->GetAnimation(); };
    auto light = [&](int32_t k) { return toasts->GetChild(uint32_t(2 * k + 1))->GetAnimation(); };
    EXPECT_FALSE(toasts->AddLine(nullptr, 0));
    toasts->AddLine("first", 0xffffff);
    Frame(1000);
    toasts->AddLine("second", 0xffffff);
    Frame(1000);
    toasts->AddLine("third", 0xffffff);
    toasts->AddLine("fourth", 0xffffff); // pushes out the oldest at once
    ASSERT_EQ(toasts->GetCount(), 3);
    EXPECT_STREQ(toasts->GetEntry(0).text, "second");
    EXPECT_STREQ(toasts->GetEntry(2).text, "fourth");
    Frame(0);
    EXPECT_EQ(toasts->GetEntry(0).state, 1);
    EXPECT_EQ(frame(0)->IsVisible(), 1);
    EXPECT_EQ(light(0)->GetMode(), 3); // animated

    // "second" came at 1000 ms: 3000 ms later still new, a moment after faded.
    Frame(2000);
    EXPECT_EQ(toasts->GetEntry(0).state, 1);
    Frame(1);
    EXPECT_EQ(toasts->GetEntry(0).state, 2);
    EXPECT_EQ(light(0)->GetMode(), 2); // held
    EXPECT_EQ(toasts->GetEntry(1).state, 1);
    // At 10000 ms it is still there; after that it goes and the others move up.
    Frame(6999);
    EXPECT_EQ(toasts->GetCount(), 3);
    Frame(1);
    ASSERT_EQ(toasts->GetCount(), 2);
    EXPECT_STREQ(toasts->GetEntry(0).text, "third");
    EXPECT_EQ(toasts->GetEntry(2).state, 0);
    EXPECT_EQ(frame(2)->IsVisible(), 0);
    EXPECT_EQ(light(2)->IsVisible(), 0);
    Frame(3000);
    EXPECT_EQ(toasts->GetCount(), 0);
    EXPECT_EQ(frame(0)->IsVisible(), 0);
}

TEST_F(ChatLogTest, MissingToastChildrenLeaveTheirBoxesOut)
{
    auto* shortList = dynamic_cast<ToastList*>(screen->GetControl(0x13902005));
    ASSERT_NE(shortList, nullptr);
    EXPECT_EQ(shortList->GetChild(1), nullptr);
    for (const char* t : {"one", "two", "three"}) shortList->AddLine(t, 0xffffff);
    Frame();
    EXPECT_EQ(shortList->GetChild(0)->GetAnimation()->IsVisible(), 1);
    EXPECT_EQ(shortList->GetCount(), 3);
}

// The log with lines of three colours and toasts new and faded.
TEST_F(ChatLogTest, Picture)
{
    const uint32_t colours[3] = {0xffffff, 0xffc800, 0x00ffff};
    for (int32_t n = 0; n < 12; ++n) log->AddLine(("[someone] chat line " + std::to_string(n)).c_str(), colours[n % 3]);
    log->AddLine("中文的聊天", 0x00ff00);
    toasts->AddLine("an old notice", 0xffffff);
    Frame(4000);
    toasts->AddLine("a new notice", 0xffe373);
    Expect("chatlog_toasts");
}

} // namespace
