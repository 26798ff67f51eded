/*
 * Keeps a player record per connection and turns chat requests into replies addressed to the
 * sender, another connection, or 0 for every connection. Of creates a record on first use, so any
 * request registers its connection with an empty nickname and the default megaphones; the login
 * opcodes then fill in the nickname. Whispers find their target by scanning nicknames.
 */
#include "testserver/DemoChat.h"

#include <cstdio>

#include "Network/Opcodes.h"

namespace testserver {

namespace {

constexpr uint32_t kNoticeDelayMs = 300;
const char kNoticeSender[] = "GM";
const char kNoticeText[] = "欢迎来到演示服务器! 请文明聊天.";

std::string ReadText(Packet& p)
{
    char text[512];
    p.ReadString(text);
    // A failed read yields an empty string.
    return p.IsBad() ? std::string() : std::string(text);
}

Packet TwoTexts(uint16_t opcode, const std::string& a, const std::string& b)
{
    Packet p(opcode);
    p.WriteString(a.c_str());
    p.WriteString(b.c_str());
    return p;
}

} // namespace

DemoChat::Player& DemoChat::Of(int connection) { return m_players[connection]; }

int DemoChat::ConnectionOf(const std::string& nickname) const
{
    // With duplicate nicknames the lowest connection number wins; -1 when nobody has the name.
    for (const auto& [id, player] : m_players)
        if (player.nickname == nickname) return id;
    return -1;
}

void DemoChat::Answer(int connection, const Packet& request, std::vector<DemoChatReply>* replies)
{
    Packet in = request;
    in.Reset();
    // Creates the sender's record if it is new.
    Player& me = Of(connection);
    // Replies default to no delay.
    auto to = [&](int target, Packet p, uint32_t delayMs = 0) { replies->push_back({target, std::move(p), delayMs}); };
    switch (in.GetOpcode()) {
    case OP_LOGIN:
    case OP_SERVER_LOGIN:
        me.nickname = ReadText(in);
        return;
    case 4030: {
        // The lobby data's handler asks for the account data itself (2000).
        // The notice follows the lobby data, which the script may answer.
        Packet notice(1013);
        notice.WriteString(kNoticeSender);
        notice.WriteU8(2);
        notice.WriteString(kNoticeText);
        // Delayed so the notice arrives after the lobby data.
        to(connection, notice, kNoticeDelayMs);
        return;
    }
    case 2012: to(0, TwoTexts(2013, me.nickname, ReadText(in))); return;
    case 2015: {
        Packet p(2016);
        p.WriteString(("[" + me.nickname + "] " + ReadText(in)).c_str());
        to(0, p);
        return;
    }
    case 2017: {
        const std::string target = ReadText(in);
        const std::string text = ReadText(in);
        // A target named like a bot gets the bot's reply even when a connection has that nickname.
        const bool bot = target == kBots[0] || target == kBots[1];
        const int other = ConnectionOf(target);
        Packet result(2018);
        // Unknown target: result 1 with the name and nothing is sent on.
        if (!bot && other < 0) {
            result.WriteI32(1);
            result.WriteString(target.c_str());
            to(connection, result);
            return;
        }
        result.WriteI32(0);
        result.WriteString(target.c_str());
        result.WriteString(text.c_str());
        to(connection, result);
        if (bot) to(connection, TwoTexts(2019, target, "我收到了: " + text));
        else to(other, TwoTexts(2019, me.nickname, text));
        return;
    }
    case 3011: to(0, TwoTexts(3012, me.nickname, ReadText(in))); return;
    case 3000: {
        Packet p(3001);
        p.WriteString(ReadText(in).c_str());
        to(connection, p);
        return;
    }
    case 2026: {
        // A leading byte is read past.
        in.ReadU8();
        const std::string text = ReadText(in);
        // One megaphone per 46 bytes, rounded up: 46 bytes need 1, 47 need 2, and empty text needs
        // 0, which is refused.
        const int32_t needed = static_cast<int32_t>((text.size() + 45) / 46);
        Packet result(2027);
        if (needed < 1 || me.megaphones < needed) {
            result.WriteI32(-1);
            to(connection, result);
            return;
        }
        // Megaphones are spent only when the call goes out.
        me.megaphones -= needed;
        result.WriteI32(0);
        to(connection, result);
        Packet call(2016);
        call.WriteString(("[" + me.nickname + "] " + text).c_str());
        to(0, call);
        return;
    }
    default: return;
    }
}

} // namespace testserver
