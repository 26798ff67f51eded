/*
 * Handles the replies of the login road, from the session keys through the server and channel
 * logins to the lobby data that opens the lobby. Each handler reads its fields, then checks IsBad
 * before it changes the session data, the music list or the screens. What a handler learns goes
 * into g_SessionData, and the waiting screen is told by ReplyPost, a popup, a state change or a
 * follow-up request. The requests chain: a successful server login asks for the channel list
 * unless the group's list is already held, a successful channel entry asks for the lobby data, and
 * the lobby data asks for the account data when the local nickname is empty.
 */
#include "Network/Replies/LoginReplies.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/BoardFetcher.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/Replies/ReplyHelpers.h"
#include "Network/SessionData.h"
#include "System.h"
#include "Utility/StringTable.h"

namespace {

const char* const kTextServerError = "-101 Error. Please inquire of Administrator.";
const char* const kTextChannelFull = "此频道巳经超过指定人数，请另选择其它频道进入游戏.";
const char* const kTextPaidServer = "这里是收费歌曲大战服务器，如果没有收费歌曲就不能进入.请选择其它服务器.";
const char* const kTextSongDataBroken = "歌曲数据文件被破坏.";

const char* const kHelpLines[] = {
    "/w 收件人 内容 : 私聊",
    "F7             : 切换音符显示模式2D / 3D",
    "F8             : 切换鼠标模式window/image",
    "F9             : 均衡器转换模式 开 / 关",
};

// Entry sizes on the wire: a channel entry is 2 + 2 + 4 + 4 + 1 = 13 bytes and a song entry is 2 +
// 3 * 2 + 4 = 12 bytes, matching the reads in the two list handlers.
constexpr size_t kChannelEntrySize = 13;
constexpr size_t kSongEntrySize = 12;
constexpr int32_t kChannelTableSize = 300;
// A result no server sends, for a reply too short to hold its own.
constexpr int32_t kUnreadableResult = INT32_MIN;

// Opens the message box at once, with subId choosing the box; does nothing while no state manager
// exists.
void Box(int32_t subId, const char* text)
{
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, subId, text, 0);
}

// Pushes a line into the lobby's chat, whatever screen is current.
void ChatLine(const char* text)
{
    if (g_StateManager) g_StateManager->PushChatLine(text, 0, SCREEN_LOBBY);
}

// Groups 0-7 own a slot in the per-group channel tables; any other index, such as 8 for no group
// chosen, must not index them.
bool ValidGroup(int32_t group) { return group >= 0 && group < 8; }

// 1010 and 1012 carry the same two fields in opposite orders.
void ReadKeys(Packet& packet, bool keyFirst, int32_t code)
{
    // The first three body bytes are skipped unread. The session keys change only when all 3 + 16
    // + 32 bytes were read, and code is the reply's own opcode, posted to the screen that asked.
    uint8_t key[32], extra[16];
    packet.ReadU16();
    packet.ReadU8();
    if (keyFirst) {
        packet.Read(key, sizeof key);
        packet.Read(extra, sizeof extra);
    } else {
        packet.Read(extra, sizeof extra);
        packet.Read(key, sizeof key);
    }
    if (packet.IsBad()) return;
    std::memcpy(g_SessionData.serverKey, key, sizeof key);
    std::memcpy(g_SessionData.serverKeyExtra, extra, sizeof extra);
    ReplyPost(code, 0);
}

} // namespace

// Pass kinds are single bits and a table lookup, not a bit test: 64 and 256 share one text, and a
// kind with two bits set, such as 3, or a kind not listed, such as 0 or 1, gets null.
const char* PassLineText(int32_t passKind)
{
    switch (passKind) {
    case 2: return "Kavri 모든 곡의 이지노트를 자유롭게 연주 할 수 있습니다.";
    case 4: return "플레이 날짜를 기준으로 최신 4주 신곡이 연속제공됩니다.";
    case 8: return "1일동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다.";
    case 16: return "1주동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다.";
    case 32: return "1개월 동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다.";
    case 64:
    case 256: return "3일동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다.";
    case 128: return "1주동안 이지노트 전곡을 자유롭게 연주 할 수 있습니다.";
    case 512: return "2주동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다.";
    default: return nullptr;
    }
}

// The "- " prefix plus the text is cut to fit 255 characters by snprintf, so a long text is
// truncated rather than overflowing.
void PushPassLine(int32_t passKind)
{
    const char* text = PassLineText(passKind);
    if (!text) return;
    char line[256];
    std::snprintf(line, sizeof line, "- %s", text);
    ChatLine(line);
}

void OnLoginKeyReply(Packet& packet) { ReadKeys(packet, true, OP_LOGIN_KEY_REPLY); }

void OnServerKeyReply(Packet& packet) { ReadKeys(packet, false, OP_SERVER_KEY_REPLY); }

void OnLoginReply(Packet& packet)
{
    // The user number exists only in a successful reply, so it is read only when the result is 0.
    int32_t result = packet.ReadI32();
    const int32_t userNumber = result == 0 ? packet.ReadI32() : 0;
    // A body too short for its fields is a reply all the same: the attempt
    // ends as a failed one, as for a result the client does not know.
    if (packet.IsBad()) result = kUnreadableResult;
    // Success changes screens instead of posting. Every other result, known or not, posts the
    // reply so the waiting screen ends its attempt. Only -101 and -1 add a box; kUnreadableResult
    // matches neither, so it ends silently.
    if (result == 0) {
        g_SessionData.userNumber = userNumber;
        if (g_System) g_System->SayGoodbye();
        if (g_StateManager) g_StateManager->RequestState(SCREEN_CHANNEL);
    } else if (result == -101) {
        Box(0, kTextServerError);
    } else if (result == -1) {
        Box(BOX_CONNECTION_LOST, LookupString(65));
    }
    // The connect state is cleared on every path, success or failure.
    g_ConnectState = 0;
    if (result != 0) ReplyPost(OP_LOGIN_REPLY, 0);
}

void OnServerLoginReply(Packet& packet)
{
    int32_t result = packet.ReadI32();
    // Without its result the server login has failed: the server screen ends
    // the attempt as for a result it does not know.
    if (packet.IsBad()) result = kUnreadableResult;
    // On success the channel screen gets its list either at once, from the list cached for the
    // group, or later, when the requested 1003 arrives. No 1001 is posted then.
    if (result == 0) {
        // No group chosen (8) has no list of its own: ask for it.
        if (ValidGroup(g_ServerIndex) && g_SessionData.channelListReceived[g_ServerIndex] != 0)
            ReplyPost(OP_CHANNEL_LIST_REPLY, 0);
        else
            ReplySend(OP_CHANNEL_LIST);
        g_SessionData.serverLoginFlag = 1;
        return;
    }
    // Results other than -101, -2 and -1 show no box, but the post below still ends the wait.
    if (result == -101) Box(0, kTextServerError);
    else if (result == -2) Box(BOX_CONNECTION_LOST, LookupString(66));
    else if (result == -1) Box(BOX_CONNECTION_LOST, LookupString(65));
    ReplyPost(OP_SERVER_LOGIN_REPLY, 0);
}

void OnChannelListReply(Packet& packet)
{
    // A body without its count holds no entries; the list still counts as
    // answered, so the server screen ends its wait.
    int32_t count = packet.ReadI32();
    // Example: a count of 500 with 26 bytes left gives min(500, 300) = 300 and then min(300, 26 /
    // 13) = 2 entries. A negative count reads none.
    if (packet.IsBad()) count = 0;
    // No more entries than the table holds, nor than the body carries.
    const size_t inBody = ReplyBytesLeft(packet) / kChannelEntrySize;
    int32_t n = count < 0 ? 0 : std::min(count, kChannelTableSize);
    n = static_cast<int32_t>(std::min(static_cast<size_t>(n), inBody));
    for (int32_t i = 0; i < n; ++i) {
        ChannelEntry& e = g_SessionData.channelList[i];
        e.serverNumber = packet.ReadU16();
        e.channelNumber = packet.ReadU16();
        e.capacity = packet.ReadI32();
        e.userCount = packet.ReadI32();
        e.open = packet.ReadU8();
    }
    // Entries from n onward keep whatever an earlier list left; channelCount is what marks how
    // many are current. The whole 300-entry table is then copied into the group's cache, which
    // OnServerLoginReply checks before asking again.
    g_SessionData.channelCount = n;
    if (ValidGroup(g_ServerIndex))
        std::copy(std::begin(g_SessionData.channelList), std::end(g_SessionData.channelList),
                  std::begin(g_SessionData.groupChannels[g_ServerIndex]));
    ReplyPost(OP_CHANNEL_LIST_REPLY, 0);
}

void OnEnterChannelReply(Packet& packet)
{
    // Both fields are read before the result is judged, so a body too short for either changes
    // nothing and posts nothing.
    const int32_t result = packet.ReadI32();
    const int32_t value = packet.ReadI32();
    if (packet.IsBad()) return;
    if (result == 0) {
        const int32_t ranking = packet.ReadI32();
        if (packet.IsBad()) return;
        // Only modes 1 and 2 are kept; any other value becomes 0. The next step is the request
        // that OnLobbyDataReply answers.
        g_SessionData.channelMode = (value == 1 || value == 2) ? value : 0;
        g_SessionData.rankingPosition = ranking;
        ReplySend(OP_LOBBY_DATA);
        return;
    }
    // Result 1 with value 1 means the paid-server refusal. Any result other than 1, or value 0,
    // gets the channel-full box. Each box comes after the post that frees the waiting screen.
    if (result == 1 && value == 1) {
        ReplyPost(OP_ENTER_CHANNEL_REPLY, 0);
        Box(0, kTextPaidServer);
    } else if (result != 1 || value == 0) {
        ReplyPost(OP_ENTER_CHANNEL_REPLY, 0);
        Box(0, kTextChannelFull);
    }
}

void OnNotice(Packet& packet)
{
    // sender and text are fixed buffers handed to ReadString, which fills them from the body.
    char sender[24];
    char text[256];
    packet.ReadString(sender);
    const uint8_t kind = packet.ReadU8();
    packet.ReadString(text);
    if (packet.IsBad()) return;
    char line[300];
    // The sender is right-aligned in a 12-character field. The 300-byte line holds the brackets
    // and the longest text, and snprintf cuts anything beyond.
    std::snprintf(line, sizeof line, "[%12s] %s", sender, text);
    g_SessionData.noticeKind = kind;
    g_SessionData.noticeText = line;
    ReplyPost(OP_NOTICE, 0);
}

void OnLobbyDataReply(Packet& packet)
{
    struct SongLine {
        uint16_t songId;
        uint16_t notes[3];
        uint32_t priceWord;
    };
    // Only the count is checked before the entries; each entry read after it fits in the bytes
    // left, because n is capped by them.
    const uint16_t count = packet.ReadU16();
    if (packet.IsBad()) return;
    // Only the entries the body holds whole.
    const size_t n = std::min(static_cast<size_t>(count), ReplyBytesLeft(packet) / kSongEntrySize);
    std::vector<SongLine> lines(n);
    for (SongLine& s : lines) {
        s.songId = packet.ReadU16();
        for (uint16_t& c : s.notes) c = packet.ReadU16();
        s.priceWord = packet.ReadU32();
    }

    // 1. Note counts and prices of the listed songs; the others leave.
    auto listed = [&](const MusicEntry& m) -> const SongLine* {
        for (const SongLine& s : lines)
            if (m.header.songId == s.songId) return &s;
        return nullptr;
    };
    // Songs the server did not list leave g_MusicList for good, so every entry left below has a
    // matching line and s is never null.
    std::erase_if(g_MusicList, [&](const MusicEntry& m) { return listed(m) == nullptr; });
    for (MusicEntry& m : g_MusicList) {
        const SongLine* s = listed(m);
        for (int d = 0; d < 3; ++d) m.header.noteCount[d] = s->notes[d];
        // The price word picks one currency. 0 clears both prices. Below 0x10000000 it is a coin
        // price and the cash price is left as it was. Otherwise the low 28 bits are the cash
        // price: 0x10000064 gives a cash price of 100 and leaves coins alone.
        if (s->priceWord == 0) {
            m.cashPrice = 0;
            m.coinPrice = 0;
        } else if (s->priceWord < 0x10000000u) {
            m.coinPrice = static_cast<int32_t>(s->priceWord);
        } else {
            m.cashPrice = static_cast<int32_t>(s->priceWord & 0x0FFFFFFFu);
        }
    }
    // 2.
    if (lines.size() < g_MusicList.size()) Box(BOX_CONNECTION_LOST, kTextSongDataBroken);
    // 3.
    if (g_StateManager) g_StateManager->RequestState(SCREEN_LOBBY);
    // 4.
    if (g_LocalPlayer.nickname[0] == '\0') ReplySend(OP_ACCOUNT_DATA);
    // 5. The opening lines of the lobby.
    std::vector<std::string> texts;
    // The pass line follows the board's texts only; when the board cannot refresh, the fixed help
    // lines stand in and no pass line is pushed.
    if (g_BoardFetcher && g_BoardFetcher->Refresh()) {
        g_BoardFetcher->GetTexts(1, &texts);
        for (const std::string& t : texts) ChatLine(t.c_str());
        PushPassLine(g_SessionData.passKind);
    } else {
        for (const char* line : kHelpLines) ChatLine(line);
    }
}
