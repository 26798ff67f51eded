// The pagers (17, 18): the index chooser's two pages both ways round; the
// gift pager's positions, wrap and stop, a list that shrinks under it, the
// two-digit counters up to 120 gifts, the texts in pieces, and the messages
// it posts to the lobby (shown, accept only while nothing is awaited, close).
#include "LobbyPopupFixture.h"

#include "Display/Animation.h"
#include "Interface/Popups/PopupIndexChooser.h"
#include "Interface/Popups/PopupListPager.h"

#include <cstring>
#include <string>

using namespace lobbytest;

namespace {

using Msg = MessageScreen::Message;

// Copies each text with strcpy into the offer's own char arrays, so every argument has to fit the
// array it lands in.
GiftOffer Gift(int32_t id, const char* t1, const char* t2, const char* t3, const char* message)
{
    GiftOffer g;
    g.giftId = id;
    std::strcpy(g.text1, t1);
    std::strcpy(g.text2, t2);
    std::strcpy(g.text3, t3);
    std::strcpy(g.message, message);
    return g;
}

// Replaces the session's pending gifts with n entries numbered from 1. Gift i has id 100 + i and
// the texts "from i" and "item i", so SetGifts(3) gives ids 101, 102 and 103, and SetGifts(0)
// leaves the list empty.
void SetGifts(int n)
{
    g_SessionData.pendingGifts.clear();
    for (int i = 1; i <= n; ++i) {
        const std::string s = std::to_string(i);
        g_SessionData.pendingGifts.push_back(Gift(100 + i, ("from " + s).c_str(), ("item " + s).c_str(), "", ""));
    }
}

class PagerPopupsTest : public LobbyPopupTest {
protected:
    // The open popup's control animation frame, or -1 when there is no popup, no such control or
    // no animation.
    int32_t FrameOf(uint32_t code)
    {
        Control* c = states->GetPopup() ? states->GetPopup()->GetControl(code) : nullptr;
        return c && c->GetAnimation() ? c->GetAnimation()->GetFrame() : -1;
    }
    // Position and count as the four digit pictures show them.
    std::pair<int, int> Digits()
    {
        // A digit picture shows its digit one frame higher, so frame 1 is 0. A position of 12
        // reads as tens frame 2 and ones frame 3; a missing picture gives -2.
        auto digit = [&](uint32_t code) { return FrameOf(code) - 1; };
        return {digit(PopupListPager::kPositionTens) * 10 + digit(PopupListPager::kPositionOnes),
                digit(PopupListPager::kCountTens) * 10 + digit(PopupListPager::kCountOnes)};
    }
    // A missing label or one without text reads as "?", so it is never mistaken for an empty
    // label.
    std::string Label(uint32_t code)
    {
        auto* l = Ctl<TextLabel>(code);
        return l && l->GetText() ? l->GetText() : "?";
    }
    // The messages the lobby got in the last frame.
    std::vector<Msg> Delivered()
    {
        // The frame runs first so the messages the popup posted reach the screen. The swap then
        // takes them out and leaves the list empty for the next call.
        Frame();
        std::vector<Msg> out;
        out.swap(screen->messages);
        return out;
    }
    // The message the pager posts when it shows a gift: code 18, the Previous button's code as
    // pointer, and the gift's id as param.
    Msg Shown(int32_t id) { return {18, PopupListPager::kPrevious, id}; }
};

} // namespace

// The chooser opens at index 0 with content frame 2 and count frame 3. In the steps, Next and
// Previous each flip the index between 0 and 1, the content frame following as index + 2 and the
// index picture as index + 1.
TEST_F(PagerPopupsTest, IndexChooserAlternatesBothWays)
{
    auto* p = dynamic_cast<PopupIndexChooser*>(Open(17));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FrameOf(PopupIndexChooser::kContent), 2);
    EXPECT_EQ(FrameOf(PopupIndexChooser::kCount), 3);
    Expect("popup17_index");
    const struct {
        uint32_t button;
        int32_t index;
    } steps[] = {{PopupIndexChooser::kNext, 1}, {PopupIndexChooser::kNext, 0}, {PopupIndexChooser::kPrevious, 1},
                 {PopupIndexChooser::kPrevious, 0}};
    for (const auto& s : steps) {
        Click(s.button);
        EXPECT_EQ(p->GetIndex(), s.index);
        EXPECT_EQ(FrameOf(PopupIndexChooser::kContent), s.index + 2);
        EXPECT_EQ(FrameOf(PopupIndexChooser::kIndex), s.index + 1);
    }
    // Key-table entry 8 requests the close. The result reaches the lobby screen only after the
    // following frame.
    Key(8);
    EXPECT_TRUE(CloseRequested());
    Frame();
    ASSERT_EQ(screen->results.size(), 1u);
    EXPECT_EQ(screen->results[0], (uitest::PlainScreen::Result{17, 0, 1, 0}));
}

// From the third gift Next wraps to the first, while Previous on the first stays there and still
// posts the shown message for gift 101.
TEST_F(PagerPopupsTest, GiftPagerWrapsForwardAndStopsAtTheFirst)
{
    SetGifts(3);
    auto* p = dynamic_cast<PopupListPager*>(Open(18));
    ASSERT_NE(p, nullptr);
    // Open's own frame already delivers the first gift's message, so it is checked and cleared
    // before the steps.
    EXPECT_EQ(screen->messages, std::vector<Msg>{Shown(101)});
    screen->messages.clear();
    EXPECT_EQ(Digits(), std::make_pair(1, 3));
    EXPECT_EQ(Label(PopupListPager::kFirstText), "from 1");
    EXPECT_EQ(Label(PopupListPager::kSecondText), "item 1");

    const struct {
        uint32_t button;
        int position;
    } steps[] = {{PopupListPager::kNext, 2}, {PopupListPager::kNext, 3}, {PopupListPager::kNext, 1},
                 {PopupListPager::kPrevious, 1}};
    for (const auto& s : steps) {
        Click(s.button);
        EXPECT_EQ(Digits(), std::make_pair(s.position, 3));
        EXPECT_EQ(Delivered(), std::vector<Msg>{Shown(100 + s.position)});
    }
}

TEST_F(PagerPopupsTest, AShrunkListShowsItsLastGift)
{
    SetGifts(3);
    ASSERT_NE(Open(18), nullptr);
    Click(PopupListPager::kNext);
    Click(PopupListPager::kNext);
    // The lobby took two gifts away meanwhile.
    g_SessionData.pendingGifts.resize(1);
    // From position 3 with one gift left, Previous lands on that last gift, shown as 1 of 1,
    // rather than on position 2.
    Click(PopupListPager::kPrevious);
    EXPECT_EQ(Digits(), std::make_pair(1, 1));
    EXPECT_EQ(Label(PopupListPager::kFirstText), "from 1");
    // With none left nothing is shown or posted.
    g_SessionData.pendingGifts.clear();
    // Drains what earlier clicks posted so the check after Next sees only that click's messages.
    Delivered();
    Click(PopupListPager::kNext);
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(PagerPopupsTest, CountersShowTwoDigitsAndNoMoreThan99)
{
    const struct {
        int gifts, nexts, position, count;
    } cases[] = {{12, 0, 1, 12}, {12, 9, 10, 12}, {12, 11, 12, 12}, {120, 0, 1, 99}, {120, 119, 99, 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.gifts) + "/" + std::to_string(c.nexts));
        SetGifts(c.gifts);
        ASSERT_NE(Open(18), nullptr);
        for (int i = 0; i < c.nexts; ++i) Click(PopupListPager::kNext);
        EXPECT_EQ(Digits(), std::make_pair(c.position, c.count));
        // Closing and running a frame lets the next case open a fresh pager.
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        Frame();
    }
}

TEST_F(PagerPopupsTest, TextsAreCutIntoTheirLabels)
{
    // 43 bytes: two 20-byte pieces for the two labels, and the last three bytes have no label.
    const std::string third = std::string(20, 'a') + std::string(20, 'b') + "ccc";
    // The expected labels show the split: the head takes the 20 'm's, the first rest label the
    // multi-byte character and 28 'n's, the next the 2 remaining 'n's and "tail", and the third
    // rest label stays empty.
    const std::string message = std::string(20, 'm') + "一" + std::string(30, 'n') + "tail";
    g_SessionData.pendingGifts = {Gift(7, "first", "second", third.c_str(), message.c_str())};
    ASSERT_NE(Open(18), nullptr);
    // Two labels for the third text: its third piece is not shown.
    EXPECT_EQ(Label(PopupListPager::kThirdText), std::string(20, 'a'));
    EXPECT_EQ(Label(PopupListPager::kThirdText + 1), std::string(20, 'b'));
    EXPECT_EQ(Label(PopupListPager::kMessageHead), std::string(20, 'm'));
    EXPECT_EQ(Label(PopupListPager::kMessageRest), "一" + std::string(28, 'n'));
    EXPECT_EQ(Label(PopupListPager::kMessageRest + 1), "nntail");
    EXPECT_EQ(Label(PopupListPager::kMessageRest + 2), "");
}

TEST_F(PagerPopupsTest, AcceptOnlyWhileNothingIsAwaitedAndCloseByButtonOrKey)
{
    Connect();
    SetGifts(2);
    ASSERT_NE(Open(18), nullptr);
    Delivered();
    // Sent this way, the create-room packet leaves the client awaiting a reply. While it waits,
    // Accept posts nothing; ClearPending lifts the wait.
    Packet pending(OP_CREATE_ROOM);
    ASSERT_EQ(client->SendPacket(pending, 1, 0), 1);
    Click(PopupListPager::kAct);
    EXPECT_TRUE(Delivered().empty());
    client->ClearPending();
    Click(PopupListPager::kAct);
    EXPECT_EQ(Delivered(), std::vector<Msg>({{18, PopupListPager::kAct, 0}}));
    // After Accept the requested popup id holds 18 in its upper 16 bits and 0 below.
    EXPECT_EQ(states->GetRequestedPopupId(), 18u << 16);

    // how 0 closes with the Close button, and 1 and 2 with key-table entries 8 and 9. Each way
    // posts the Close message and leaves no popup.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        ASSERT_NE(Open(18), nullptr);
        Delivered();
        if (how == 0) Click(PopupListPager::kClose);
        else Key(how == 1 ? 8 : 9);
        EXPECT_TRUE(CloseRequested());
        EXPECT_EQ(Delivered(), std::vector<Msg>({{18, PopupListPager::kClose, 0}}));
        EXPECT_EQ(states->GetPopup(), nullptr);
    }
    // It reports no popup result.
    EXPECT_TRUE(screen->results.empty());
}

// A pager button clicked shows its hover look while the pointer stays on it
// and its rest look once the pointer has gone, like a button only hovered.
TEST_F(PagerPopupsTest, ClickedPagerButtonsRestWhenThePointerGoes)
{
    SetGifts(3);
    ASSERT_NE(Open(18), nullptr);
    const struct {
        uint32_t code;
        int32_t x, y;
    } buttons[] = {{PopupListPager::kPrevious, 240, 452}, {PopupListPager::kNext, 290, 452}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.code);
        PointerTo(b.x, b.y);
        PointerClick();
        EXPECT_EQ(PictureFrame(b.code), 1); // hovered
        PointerTo(600, 300);
        EXPECT_EQ(PictureFrame(b.code), 0);
    }
    Expect("popup18_next_after_click");
}

// A fixed three-gift list moved on to the second gift, compared with the stored picture.
TEST_F(PagerPopupsTest, SecondOfThreeGifts)
{
    g_SessionData.pendingGifts = {Gift(1, "Alice", "Rose", "", ""),
                                  Gift(2, "Bob", "Guitar", "a red guitar for the stage",
                                       "Happy birthday! Play something loud for me tonight."),
                                  Gift(3, "Carol", "Hat", "", "")};
    ASSERT_NE(Open(18), nullptr);
    Click(PopupListPager::kNext);
    Expect("popup18_gift2of3");
}
