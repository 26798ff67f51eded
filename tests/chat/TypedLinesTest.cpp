// Lines typed into the lobby's and the waiting room's chat: what goes to the
// server, what the box keeps and which lines the log shows.
#include "ChatFixture.h"

#include "Controls/Button.h"
#include "Utility/StringTable.h"

using namespace chattest;

namespace {

constexpr int32_t kEnter = 13;
// 25 bytes is too long a name, so "/w " is stripped and the rest goes out as plain chat (2012).
const std::string kLong25 = "abcdefghijklmnopqrstuvwxy";

// The fields after lines are set by position in Cases: chatRestricted, master, chatMode, awaiting.
struct TypedLine {
    const char* name;
    int32_t screen;         // 3 lobby, 6 waiting room
    std::string text;       // typed
    std::vector<Sent> sent; // requests, in order
    std::string box;        // left in the box
    std::vector<std::string> lines;
    int32_t chatRestricted = 0;
    int32_t master = 0;
    int32_t chatMode = 0;
    bool awaiting = false;  // a reply is awaited when Enter is pressed
};

// The lobby and the room replace a listed word with different texts.
const char kBannedLobby[] = "[禁止说脏话]";
const char kBannedRoom[] = "[禁止说脏话.]";

std::vector<TypedLine> Cases()
{
    const std::vector<std::string> lobbyHelp = {
        "/w 收件人　内容 : 私聊", "F7              : 切换音符显示模式2D / 3D",
        "F8              : 切换鼠标模式window/image", "F9              : 均衡器转换模式 开 / 关"};
    std::vector<std::string> roomHelp = {"/w 收件人　内容 : 私聊",
                                         "/r 房间名称     : 更改房间名称",
                                         "F7              : 切换音符显示模式2D / 3D",
                                         "F8              : 切换鼠标模式window/image",
                                         "F2              : 自动更换颜色",
                                         "F3              : 快速准备 / 解除(如果是房主则表示开始).",
                                         "F6              : 游戏途中调整音符帮助.",
                                         "F9              : 均衡器转换模式 开 / 关"};
    // String 169 is the line the lobby shows for a title command.
    const std::string s169 = LookupString(169);
    // Notices only go out as 2015 when chatRestricted is 1; without it "/n hello" is plain chat.
    // The room refuses titles from a non-master, titles over 21 bytes and titles holding a listed
    // word, and the last of these shows no line.
    return {
        {"LobbyChat", 3, "hello", {{2012, Strings({"hello"})}}, "", {}},
        {"Whisper", 3, "/w bob hi there", {{2017, Strings({"bob", "hi there"})}}, "", {}},
        {"WhisperPrefixInCapitals", 3, "/W bob hi", {{2017, Strings({"bob", "hi"})}}, "", {}},
        {"WhisperToOneself", 3, "/w abc hi", {}, "", {}},
        // A name that only begins the own nickname is someone else.
        {"WhisperToAPrefixOfOneself", 3, "/w ab hi", {{2017, Strings({"ab", "hi"})}}, "", {}},
        {"WhisperWithoutAName", 3, "/w  hi", {}, "", {}},
        {"WhisperNameTooLong", 3, "/w " + kLong25 + " hi", {{2012, Strings({kLong25 + " hi"})}}, "", {}},
        {"WhisperModeToTheTarget", 3, "hi", {{2017, Strings({"bob", "hi"})}}, "", {}, 0, 0, 3},
        {"NoticeUnrestricted", 3, "/n hello", {{2012, Strings({"/n hello"})}}, "", {}},
        {"Notice", 3, "/N hello", {{2015, Strings({"hello"})}}, "", {}, 1},
        {"NoticeKoreanPrefix", 3, "/\xA4\xCC hello", {{2015, Strings({"hello"})}}, "", {}, 1},
        {"NoticeIsNotFiltered", 3, "/n badword", {{2015, Strings({"badword"})}}, "", {}, 1},
        {"TitleInTheLobby", 3, "/R new title", {}, "", {s169}},
        {"HelpInTheLobbyStays", 3, "/help", {}, "/help", lobbyHelp},
        {"ListedWordInTheLobby", 3, "you badword", {}, "", {kBannedLobby}},
        {"ListedChineseWord", 3, "你笨蛋", {}, "", {kBannedLobby}},
        {"ListedWordInAWhisper", 3, "/w bob badword", {}, "", {kBannedLobby}},
        {"LobbyChatWhileAwaiting", 3, "hello", {{2012, Strings({"hello"})}}, "", {}, 0, 0, 0, true},
        {"RoomChat", 6, "hi all", {{3011, Strings({"hi all"})}}, "", {}},
        {"RoomWhisper", 6, "/w bob psst", {{2017, Strings({"bob", "psst"})}}, "", {}},
        {"RoomTitle", 6, "/r New Room", {{3000, Strings({"New Room"})}}, "", {}, 0, 1},
        {"RoomTitleOf21Bytes", 6, "/r " + std::string(21, 'x'), {{3000, Strings({std::string(21, 'x')})}}, "", {}, 0, 1},
        {"RoomTitleTooLong", 6, "/r " + std::string(22, 'x'), {}, "",
         {"[信息]房间名称长度限为英文21个字符，中文不得超过10个字符."}, 0, 1},
        {"RoomTitleListedWord", 6, "/r badword", {}, "", {}, 0, 1},
        {"RoomTitleNotMaster", 6, "/r New Room", {}, "", {"不是房间主人，无法更改房间名称."}},
        {"HelpInTheRoomEmpties", 6, "/H", {}, "", roomHelp},
        {"ListedWordInTheRoom", 6, "badword", {}, "", {kBannedRoom}},
        // The room's chat waits for every booked reply; the line stays typed.
        {"RoomChatWhileAwaiting", 6, "hi all", {}, "hi all", {}, 0, 0, 0, true},
    };
}

class TypedLinesTest : public ChatTest, public ::testing::WithParamInterface<TypedLine> {};

TEST_P(TypedLinesTest, SendsKeepsAndShows)
{
    const TypedLine& c = GetParam();
    g_SessionData.chatRestricted = static_cast<uint8_t>(c.chatRestricted);
    g_LocalPlayer.master = static_cast<uint8_t>(c.master);
    StateBase* screen = c.screen == 3 ? static_cast<StateBase*>(Enter<StateLobby>(3))
                                      : static_cast<StateBase*>(Enter<StateWaiting>(6));
    ASSERT_NE(screen, nullptr);
    ScreenChat& chat = c.screen == 3 ? static_cast<StateLobby*>(screen)->chat : static_cast<StateWaiting*>(screen)->chat;
    ASSERT_NE(chat.GetEditBox(), nullptr);
    ChatLogBox* log = chat.GetLog();
    ASSERT_NE(log, nullptr);
    // The whisper-mode case seeds the history with bob so that he is the current target.
    if (c.chatMode == 3) {
        AddWhisperName("bob", 1);
        chat.chatMode = 3;
    }
    // A 2000 request that awaits a reply is sent first. The test server never answers it, so Enter
    // is pressed while the reply is outstanding.
    if (c.awaiting) {
        Packet p(2000);
        ASSERT_EQ(client->SendPacket(p, 1, 0), 1);
    }
    // Lines already in the log are counted so that only those added by Enter are compared.
    const int32_t before = log->GetLineCount();
    chat.GetEditBox()->SetText(c.text.c_str());
    screen->OnKeyDown(kEnter);

    std::vector<Sent> sent = Flush();
    if (c.awaiting && !sent.empty() && sent.front().opcode == 2000) sent.erase(sent.begin());
    EXPECT_EQ(sent, c.sent);
    EXPECT_STREQ(chat.GetEditBox()->GetText(), c.box.c_str());
    EXPECT_EQ(LinesFrom(log, before), c.lines);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Chat, TypedLinesTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
