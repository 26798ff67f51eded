// The whisper-target popup (12) and the megaphone popup (21) over the lobby.
#include "ChatFixture.h"

#include "Controls/MultiLineEditBox.h"
#include "Interface/Popups/PopupWhisperTarget.h"

using namespace chattest;

namespace {

// Before each test the fixture enters the lobby (screen 3), so every popup here opens over it and
// its results land in the lobby's chat.
class ChatPopupsTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        lobby = Enter<StateLobby>(3);
        ASSERT_NE(lobby, nullptr);
    }
    // Presses a lobby control, runs one frame so that the requested popup is actually shown, then
    // casts it; the result is null when no popup or another kind of popup is up.
    template <class Popup>
    Popup* Open(uint32_t target)
    {
        lobby->OnControlPress(target);
        Frame();
        return dynamic_cast<Popup*>(states->GetPopup());
    }
    PopupWhisperTarget* Whisper() { return Open<PopupWhisperTarget>(0x13201017); }
    PopupMegaphone* Megaphone() { return Open<PopupMegaphone>(0x13201016); }
    StateLobby* lobby = nullptr;
};

TEST_F(ChatPopupsTest, WhisperHistoryKeepsOneEntryAName)
{
    // AddWhisperName returns the entry's index: bob gets 0, carol 1, and bob again 0 without
    // making a third entry, as the size check proves.
    EXPECT_EQ(AddWhisperName("bob", 1), 0);
    EXPECT_EQ(AddWhisperName("carol", 0), 1);
    EXPECT_EQ(AddWhisperName("bob", 1), 0);
    ASSERT_EQ(g_SessionData.whisperNames.size(), 2u);

    // The popup opens on the first history entry, so the box starts with bob.
    PopupWhisperTarget* popup = Whisper();
    ASSERT_NE(popup, nullptr);
    EXPECT_STREQ(popup->GetNameBox()->GetText(), "bob");
    popup->OnKeyDown(38); // Up at the first entry stays
    EXPECT_STREQ(popup->GetNameBox()->GetText(), "bob");
    // Two Down presses with only two entries: the first reaches carol, and the second stays on
    // her.
    popup->OnKeyDown(40);
    popup->OnKeyDown(40); // Down at the last stays
    EXPECT_STREQ(popup->GetNameBox()->GetText(), "carol");
    // Cancel puts the current entry back.
    popup->OnControlRelease(PopupWhisperTarget::kCancel);
    Frame();
    // After the cancel the index is back at 0, and the lobby returns to mode 0 with its edit box
    // rebuilt.
    EXPECT_EQ(g_SessionData.whisperIndex, 0);
    EXPECT_EQ(lobby->chat.chatMode, 0);
    EXPECT_NE(lobby->chat.GetEditBox(), nullptr);
}

TEST_F(ChatPopupsTest, WhisperNamesOfTwentyBytesAtMost)
{
    PopupWhisperTarget* popup = Whisper();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(g_SessionData.whisperNames.empty());
    // The box holds 20 bytes; a longer name put there is refused.
    EXPECT_EQ(popup->GetNameBox()->GetMaxLength(), 20);
    // Ok with an empty name keeps the popup: the requested popup id stays the one shown.
    popup->GetNameBox()->SetText("");
    popup->OnControlRelease(PopupWhisperTarget::kOk);
    EXPECT_EQ(states->GetRequestedPopupId(), states->GetPopupId());
    // Exactly twenty bytes is accepted: the popup closes, the name becomes the current target and
    // the lobby switches to chat mode 3.
    const std::string twenty(20, 'n');
    popup->GetNameBox()->SetText(twenty.c_str());
    popup->OnControlRelease(PopupWhisperTarget::kOk);
    Frame();
    EXPECT_EQ(states->GetPopup(), nullptr);
    EXPECT_EQ(std::string(CurrentWhisperName()), twenty);
    EXPECT_EQ(lobby->chat.chatMode, 3);
}

TEST_F(ChatPopupsTest, MegaphoneSendsKindAndTextAndReportsTheItemsNeeded)
{
    g_Inventory.SetSlot(0, kMegaphoneItem, 3);
    g_Inventory.SetSlot(1, kMegaphoneItem2, 2);
    PopupMegaphone* popup = Megaphone();
    ASSERT_NE(popup, nullptr);
    // Three items in slot 0 and two of the second megaphone kind in slot 1 are counted together as
    // 5.
    EXPECT_STREQ(popup->GetTextBox()->GetText(), "目前小喇叭的数量为 5");
    EXPECT_EQ(popup->GetKind(), 0);
    popup->OnControlRelease(PopupMegaphone::kKindButton + 1);
    EXPECT_EQ(popup->GetKind(), 2);
    const std::string text = std::string(40, 'a').append("\r").append(7, 'b'); // 47 bytes without the CR
    popup->GetTextBox()->SetText(text.c_str());
    popup->OnControlRelease(PopupMegaphone::kOk);
    // The body is the kind byte followed by the text with its CR dropped and its terminator added.
    std::vector<uint8_t> body{2};
    const std::vector<uint8_t> s = Strings({std::string(40, 'a') + std::string(7, 'b')});
    body.insert(body.end(), s.begin(), s.end());
    EXPECT_EQ(Flush(), (std::vector<Sent>{{2026, body}}));
    Frame();
    EXPECT_EQ(states->GetPopup(), nullptr);
    // The reported use packs the items needed above the low byte and the kind in it: 47 bytes need
    // 2 items, kind 2, giving 2 << 8 | 2.
    EXPECT_EQ(lobby->chat.megaphoneUse, 2 << 8 | 2);
    EXPECT_NE(lobby->chat.GetEditBox(), nullptr);
}

TEST_F(ChatPopupsTest, MegaphoneTextsThatSendNothing)
{
    PopupMegaphone* popup = Megaphone();
    ASSERT_NE(popup, nullptr);
    // A text made only of CRs sends nothing.
    popup->GetTextBox()->SetText("\r\r");
    popup->OnControlRelease(PopupMegaphone::kOk);
    popup->GetTextBox()->SetText("a badword");
    popup->OnControlRelease(PopupMegaphone::kOk);
    EXPECT_STREQ(popup->GetTextBox()->GetText(), "[禁止说脏话]");
    // The word is looked for in the text as it would go out.
    popup->GetTextBox()->SetText("a bad\rword");
    popup->OnControlRelease(PopupMegaphone::kOk);
    EXPECT_STREQ(popup->GetTextBox()->GetText(), "[禁止说脏话]");
    EXPECT_TRUE(Flush().empty());
    Frame();
    EXPECT_EQ(states->GetPopup(), popup); // still open to be corrected
}

// The first request is sent while no reply is awaited. The second goes out while that reply is
// still outstanding, because the test server never answers it.
TEST_F(ChatPopupsTest, ARefusedMegaphoneReportsNothingToSettle)
{
    PopupMegaphone* popup = Megaphone();
    ASSERT_NE(popup, nullptr);
    popup->GetTextBox()->SetText(std::string(46, 'a').c_str());
    popup->OnControlRelease(PopupMegaphone::kOk);
    Frame();
    EXPECT_EQ(lobby->chat.megaphoneUse, 1 << 8); // one item for 46 bytes, kind 0
    // A second while the first is answered is refused by the client: it is
    // reported as a cancel.
    lobby->chat.megaphoneUse = 0;
    popup = Megaphone();
    ASSERT_NE(popup, nullptr);
    popup->GetTextBox()->SetText("again");
    popup->OnControlRelease(PopupMegaphone::kOk);
    Frame();
    EXPECT_EQ(states->GetPopup(), nullptr);
    EXPECT_EQ(lobby->chat.megaphoneUse, 0);
    std::vector<Sent> sent = Flush();
    ASSERT_EQ(sent.size(), 1u);
    // Only the first request arrived: the kind byte, the 46 bytes and the terminator.
    EXPECT_EQ(sent[0].body.size(), 1u + 47u);
}

} // namespace
