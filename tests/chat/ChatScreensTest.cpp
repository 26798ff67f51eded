// The chat of both screens beyond typed lines: the notice pieces, the queued
// chat lines and their colours, the megaphone result on the bag, the emoticon
// keys, the targets and the popup results.
#include "ChatFixture.h"

#include "Controls/Button.h"
#include "Interface/Popups/PopupWhisperTarget.h"
#include "Utility/InputEvent.h"
#include "Utility/StringTable.h"

using namespace chattest;

namespace {

constexpr int32_t kEnter = 13;

// The expectations count each character as two bytes, so 75 characters make 150 bytes.
std::string Chinese(size_t characters)
{
    std::string s;
    for (size_t i = 0; i < characters; ++i) s += "中";
    return s;
}

TEST(NoticePieces, CutAt62BytesNeverInsideACharacter)
{
    // 150 bytes split as 62 + 62 + 26.
    const std::vector<std::string> pieces = SplitNoticePieces(Chinese(75).c_str());
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 62u);
    EXPECT_EQ(pieces[1].size(), 62u);
    EXPECT_EQ(pieces[2].size(), 26u);
    // One byte first: the 62nd byte begins a character, which the piece takes whole.
    const std::vector<std::string> mixed = SplitNoticePieces(('a' + Chinese(40)).c_str());
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].size(), 63u);
    EXPECT_EQ(mixed[1], Chinese(9));
    EXPECT_TRUE(SplitNoticePieces("").empty());
    // A lead byte at the very end stays a piece of its own byte.
    EXPECT_EQ(SplitNoticePieces("ab\xD6").front(), "ab\xD6");
}

TEST(PassLines, TheWeekendPassSpeaksInTheLobbyOnly)
{
    // The second argument is true for the waiting room, as the queued-lines test uses it. Kind
    // 1024 gives a "- " line in the lobby only, kinds 256 and 64 give the same room line, and kind
    // 1 gives none.
    EXPECT_EQ(ChatPassLine(1024, false).substr(0, 2), "- ");
    EXPECT_EQ(ChatPassLine(1024, true), "");
    EXPECT_EQ(ChatPassLine(256, true), ChatPassLine(64, true));
    EXPECT_EQ(ChatPassLine(1, false), "");
}

// There is no SetUp of its own: each test enters the screen it needs through Lobby (id 3) or Room
// (id 6).
class ChatScreensTest : public ChatTest {
protected:
    StateLobby* Lobby()
    {
        auto* lobby = Enter<StateLobby>(3);
        EXPECT_NE(lobby, nullptr);
        return lobby;
    }
    StateWaiting* Room()
    {
        auto* room = Enter<StateWaiting>(6);
        EXPECT_NE(room, nullptr);
        return room;
    }
    struct Shown {
        std::string text;
        uint32_t colour;
        bool operator==(const Shown&) const = default;
    };
    // Reads every line of the log from the first, not only the rows in view, each paired with its
    // colour.
    static std::vector<Shown> Log(ScreenChat& chat)
    {
        std::vector<Shown> out;
        ChatLogBox* log = chat.GetLog();
        for (int32_t n = 0; n < log->GetLineCount(); ++n) out.push_back({log->GetLine(n), log->GetLineColour(n)});
        return out;
    }
};

TEST_F(ChatScreensTest, QueuedLinesByKindAndScreen)
{
    StateLobby* lobby = Lobby();
    // PushChatLine takes the text, a kind and a screen id. The lobby shows the kind-0 and
    // 2013/2014 lines only for screens 0 and 3, but 2018 and 2019 lines whatever their screen. A
    // 3012 line is left out even when marked for screen 3.
    states->PushChatLine("system", 0, 0);
    states->PushChatLine("for the room", 0, 6);
    states->PushChatLine("channel", 2013, 3);
    states->PushChatLine("channel of the room", 2013, 6);
    states->PushChatLine("server", 2014, 3);
    states->PushChatLine("to bob", 2018, 6);
    states->PushChatLine("from bob", 2019, 0);
    states->PushChatLine("room chat", 3012, 3);
    // One frame drains the whole queue into the log.
    Frame();
    EXPECT_EQ(Log(lobby->chat), (std::vector<Shown>{{"system", 0x129fc9},
                                                    {"channel", 0xdedede},
                                                    {"server", 0x129fc9},
                                                    {"to bob", 0xffc800},
                                                    {"from bob", 0x00ffff}}));

    // The room adds the pass line once the queue is empty after a kind-0 line.
    g_SessionData.passKind = 8;
    // The pass kind is set before entering the room, and the expected last line is ChatPassLine(8,
    // true).
    StateWaiting* room = Room();
    states->PushChatLine("joined", 0, 6);
    states->PushChatLine("hi", 3012, 6);
    // A 2013 line marked for the room is still not shown there.
    states->PushChatLine("lobby's", 2013, 6);
    states->PushChatLine("note", 3013, 6);
    Frame();
    EXPECT_EQ(Log(room->chat), (std::vector<Shown>{{"joined", 0x129fc9},
                                                   {"hi", 0xdedede},
                                                   {"note", 0x129fc9},
                                                   {ChatPassLine(8, true), 0x129fc9}}));
}

TEST_F(ChatScreensTest, NoticeBecomesToastsInItsColour)
{
    StateLobby* lobby = Lobby();
    g_SessionData.noticeText = Chinese(75);
    g_SessionData.noticeKind = 2;
    // Message 1013 cuts noticeText into pieces: 150 bytes make three toasts, the last 26 bytes
    // being 13 characters. All of them take the colour expected for noticeKind 2.
    lobby->OnMessage(17, 1013, 0, 0);
    ToastList* toasts = lobby->chat.GetToasts();
    ASSERT_NE(toasts, nullptr);
    ASSERT_EQ(toasts->GetCount(), 3);
    EXPECT_EQ(std::strlen(toasts->GetEntry(0).text), 62u);
    EXPECT_EQ(toasts->GetEntry(2).text, Chinese(13));
    EXPECT_EQ(toasts->GetEntry(0).colour, 0x00ffffu);
    // A colour index past the four adds nothing.
    g_SessionData.noticeKind = 4;
    // Entry 2 is still the last piece afterwards, so nothing was appended.
    lobby->AddNoticeToast("x", 4);
    EXPECT_EQ(toasts->GetEntry(2).text, Chinese(13));
}

TEST_F(ChatScreensTest, MegaphoneResultTakesStacksSlotBySlot)
{
    StateLobby* lobby = Lobby();
    g_Inventory.SetSlot(0, kMegaphoneItem, 2);
    g_Inventory.SetSlot(2, kMegaphoneItem2, 4);
    // Item 862 is not counted as a megaphone; only the 2 + 4 stacks make the 6.
    g_Inventory.SetSlot(5, 862, 1);
    EXPECT_EQ(CountMegaphones(), 6);
    // 3 items of kind 1. Result 0 takes both of slot 0 and one of slot 2, leaving 3 megaphones,
    // and kind 1 also removes the 862 in slot 5.
    lobby->chat.megaphoneUse = 3 << 8 | 1;
    lobby->OnMessage(17, 2027, 0, 0);
    InventorySlot s;
    g_Inventory.GetSlot(&s, 0);
    EXPECT_EQ(s.itemId, 0); // the first stack used up
    g_Inventory.GetSlot(&s, 2);
    EXPECT_EQ(s.count, 3);
    g_Inventory.GetSlot(&s, 5);
    EXPECT_EQ(s.itemId, 0); // kind 1 in the lobby is item 862
    EXPECT_EQ(lobby->chat.megaphoneUse, 0);
    // With 3 megaphones left, a warning line comes before the count line.
    EXPECT_EQ(Log(lobby->chat), (std::vector<Shown>{{"[您的小喇叭即将用完.请到游戏内的物品商店购买]", 0x129fc9},
                                                    {"您的小喇叭数量为3", 0x129fc9}}));

    // Results -1 and -2 open popup 1 with control 3, each with its own text, and change no bag
    // slot.
    lobby->OnMessage(17, 2027, -1, 0);
    EXPECT_EQ(states->GetRequestedPopupId(), (1u << 16) | 3u);
    EXPECT_EQ(states->GetRequestedPopupText(), "道具不足");
    lobby->OnMessage(17, 2027, -2, 0);
    EXPECT_EQ(states->GetRequestedPopupText(), "服务器队列满");
}

TEST_F(ChatScreensTest, RoomMegaphoneKindsAndTheBagFloor)
{
    StateWaiting* room = Room();
    g_Inventory.SetSlot(1, 159, 2);
    g_Inventory.SetSlot(3, kMegaphoneItem, 9);
    // In the room, kind 1 takes one item 159 along with one megaphone, leaving 1 and 8.
    room->chat.megaphoneUse = 1 << 8 | 1;
    room->OnMessage(17, 2027, 0, 0);
    EXPECT_EQ(CountItem(159), 1); // kind 1 in the room is item 159
    EXPECT_EQ(CountMegaphones(), 8);
    EXPECT_TRUE(Log(room->chat).empty()); // more than 3 left: no warning
    // Asking for 20 of the 8 held returns 0 and empties the stacks; an item the bag does not hold
    // also returns 0.
    EXPECT_EQ(ConsumeItem(kMegaphoneItem, 20), 0);
    EXPECT_EQ(CountItem(kMegaphoneItem), 0);
    EXPECT_EQ(ConsumeItem(12345, 1), 0);
}

TEST_F(ChatScreensTest, EmoticonKeysSendRoomChat)
{
    StateWaiting* room = Room();
    // Ctrl and Alt come from the key queue.
    ASSERT_NE(room->GetKeyQueue(), nullptr);
    // An event of type 1 with value 28 in the key queue makes '1' send "/!", and value 29 makes
    // '0' send "/...". An event of type 2 with value 28 leaves '1' sending nothing.
    InputEvent e;
    e.type = 1;
    e.value = 28;
    room->GetKeyQueue()->Push(e);
    room->ProcessKeyEvents();
    room->OnKeyDown('1');
    EXPECT_EQ(Flush(), (std::vector<Sent>{{3011, Strings({"/!"})}}));
    client->ClearPending(); // as the server's 3012 would
    clock.Advance(1500);
    e.value = 29;
    room->GetKeyQueue()->Push(e);
    room->ProcessKeyEvents();
    room->OnKeyDown('0');
    EXPECT_EQ(Flush(), (std::vector<Sent>{{3011, Strings({"/..."})}}));
    client->ClearPending();
    clock.Advance(1500);
    e.type = 2;
    e.value = 28;
    room->GetKeyQueue()->Push(e);
    room->ProcessKeyEvents();
    room->OnKeyDown('1');
    EXPECT_TRUE(Flush().empty());
}

TEST_F(ChatScreensTest, EmoticonsFromTheServer)
{
    StateWaiting* room = Room();
    g_LocalPlayer.slotIndex = 2;
    // The parameter packs the emoticon in the high 16 bits and the slot in the low 16 bits. 0xffff
    // with the player's own slot 2 adds one log line; with slot 5 it adds none.
    room->OnMessage(17, 3012, static_cast<intptr_t>(0xffff0002u), 0);
    ASSERT_EQ(Log(room->chat).size(), 1u);
    room->OnMessage(17, 3012, static_cast<intptr_t>(0xffff0005u), 0); // another's refusal: nothing
    EXPECT_EQ(Log(room->chat).size(), 1u);
    // Emoticon 19 for slot 4 is stored as pending. Emoticon 20 and slot 9 are both rejected below,
    // leaving -1.
    room->OnMessage(17, 3012, 19 << 16 | 4, 0);
    EXPECT_EQ(room->chat.emoticonPending, 19);
    EXPECT_EQ(room->chat.emoticonSlot, 4);
    room->chat.emoticonPending = -1;
    room->OnMessage(17, 3012, 20 << 16 | 4, 0); // no such emoticon
    room->OnMessage(17, 3012, 3 << 16 | 9, 0);  // no such slot
    EXPECT_EQ(room->chat.emoticonPending, -1);
}

TEST_F(ChatScreensTest, TargetsOpenTheirPopupsAndTheResultsSetTheMode)
{
    StateLobby* lobby = Lobby();
    lobby->OnControlPress(0x13201017);
    EXPECT_EQ(lobby->chat.GetEditBox(), nullptr);
    // The requested id packs popup 12 in the high 16 bits and the control's low byte 0x17 in the
    // low bits. The edit box is gone while the popup is up.
    EXPECT_EQ(states->GetRequestedPopupId(), (12u << 16) | 0x17u);
    EXPECT_EQ(states->GetRequestedPopupText(), "请输入私聊对像昵称之后按[好]按钮即可进行私聊.");
    Frame();
    auto* popup = dynamic_cast<PopupWhisperTarget*>(states->GetPopup());
    ASSERT_NE(popup, nullptr);
    popup->GetNameBox()->SetText("bob");
    popup->OnControlRelease(PopupWhisperTarget::kOk);
    Frame();
    EXPECT_EQ(states->GetPopup(), nullptr);
    EXPECT_EQ(lobby->chat.chatMode, 3);
    EXPECT_NE(lobby->chat.GetEditBox(), nullptr);
    EXPECT_EQ(std::string(CurrentWhisperName()), "bob");
    lobby->chat.GetEditBox()->SetText("psst");
    lobby->OnKeyDown(kEnter);
    // In mode 3, Enter sends the current target's name before the typed text.
    EXPECT_EQ(Flush(), (std::vector<Sent>{{2017, Strings({"bob", "psst"})}}));

    // The friends target is the all target; F5 presses the megaphone.
    lobby->OnControlPress(0x13201015);
    EXPECT_EQ(lobby->chat.chatMode, 0);
    auto* all = dynamic_cast<Button*>(lobby->GetControl(0x13201014));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->IsPressed(), 1);
    lobby->OnKeyDown(0x74);
    EXPECT_EQ(states->GetRequestedPopupId(), (21u << 16) | 0x16u);
    // The popup result's last argument is stored unchanged as megaphoneUse, and the chat mode
    // stays 0.
    lobby->OnPopupResult(21, 0x16, 1, 2 << 8 | 3);
    EXPECT_EQ(lobby->chat.megaphoneUse, 2 << 8 | 3);
    EXPECT_EQ(lobby->chat.chatMode, 0);

    // A nickname picked on the friend-finder page.
    lobby->OnMessage(17, 7102, reinterpret_cast<intptr_t>("carol"), 0);
    EXPECT_EQ(lobby->chat.chatMode, 3);
    EXPECT_EQ(std::string(CurrentWhisperName()), "carol");
}

TEST_F(ChatScreensTest, EnterKeepsTheLastRowsInView)
{
    StateLobby* lobby = Lobby();
    ChatLogBox* log = lobby->chat.GetLog();
    for (int i = 0; i < 30; ++i) lobby->AddChatLine(("line " + std::to_string(i)).c_str(), 0xffffff);
    // With 30 lines and eight rows, the end of the log is at position 22, so scrolling back 20
    // gives 2.
    log->Scroll(-20);
    ASSERT_EQ(log->GetScrollPos(), 2);
    lobby->OnKeyDown(38); // Up: one line back
    EXPECT_EQ(log->GetScrollPos(), 1);
    // Nothing typed, and still the view goes back to the end: as far as the
    // eight rows go, which shows the last 7 lines.
    lobby->OnKeyDown(kEnter);
    EXPECT_EQ(log->GetScrollPos(), 22);
}

} // namespace

// The four chat-target buttons show strings 147-150 as their tooltips.
TEST(ChatTargets, EveryTargetButtonHasItsTooltipString)
{
    const char* texts[] = {"给所有人发送信息", "给好友发送信息", "给我的队友发送信息", "发送悄悄话"};
    for (int32_t k = 0; k < 4; ++k) {
        const char* s = LookupString(147 + k);
        // The failing string id is streamed into the message.
        ASSERT_NE(s, nullptr) << 147 + k;
        EXPECT_STREQ(s, texts[k]);
    }
}
