// Expected pictures of the chat: the lobby's log with a line of each colour,
// also scrolled back; the notice strip new and faded; the whisper popup with
// a name from the history; the megaphone popup with kind 2 chosen.
#include "ChatFixture.h"

#include "Interface/Popups/PopupWhisperTarget.h"

using namespace chattest;

namespace {

class ChatPicturesTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        lobby = Enter<StateLobby>(3);
        ASSERT_NE(lobby, nullptr);
    }
    StateLobby* lobby = nullptr;
};

TEST_F(ChatPicturesTest, LobbyLinesOfEachColour)
{
    const uint32_t colours[] = {0x129fc9, 0xdedede, 0xffc800, 0x00ffff};
    for (int i = 0; i < 12; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "[%12s] 第%d行 line %d", "tester", i, i);
        lobby->AddChatLine(line, colours[i % 4]);
    }
    lobby->chat.GetEditBox()->SetText("typing 中文");
    Expect("chat_lobby_lines");
    lobby->OnKeyDown(33); // Page Up: one line back
    lobby->OnKeyDown(38);
    lobby->OnKeyDown(38);
    Expect("chat_lobby_scrolled");
}

TEST_F(ChatPicturesTest, ToastsNewAndFaded)
{
    lobby->AddNoticeToast("[          GM] 第一条公告", 0);
    Frame(4000);
    lobby->AddNoticeToast("[          GM] second notice", 2);
    lobby->AddNoticeToast("[          GM] third notice", 3);
    Expect("chat_toasts");
}

TEST_F(ChatPicturesTest, WhisperPopupWithAHistoryEntry)
{
    AddWhisperName("Mimi", 1);
    lobby->OnControlPress(0x13201017);
    Frame();
    ASSERT_NE(dynamic_cast<PopupWhisperTarget*>(states->GetPopup()), nullptr);
    Expect("chat_whisper_popup");
}

TEST_F(ChatPicturesTest, MegaphonePopupWithKind2)
{
    g_Inventory.SetSlot(0, kMegaphoneItem, 4);
    lobby->OnControlPress(0x13201016);
    Frame();
    auto* popup = dynamic_cast<PopupMegaphone*>(states->GetPopup());
    ASSERT_NE(popup, nullptr);
    popup->OnControlRelease(PopupMegaphone::kKindButton + 1);
    Expect("chat_megaphone_popup");
}

} // namespace
