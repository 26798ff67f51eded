// The demo server's room: its players' packets, read by the client's own
// reply handlers into the waiting room, and the script's room user block.
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "testserver/DemoRoomBots.h"
#include "testserver/Script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testserver::DemoRoomBots;
using testserver::TimedPacket;

std::vector<std::pair<uint32_t, uint16_t>> Timeline(const std::vector<TimedPacket>& out)
{
    std::vector<std::pair<uint32_t, uint16_t>> t;
    for (const TimedPacket& p : out) t.emplace_back(p.delayMs, p.packet.GetOpcode());
    return t;
}

size_t Count(const std::vector<TimedPacket>& out, uint16_t op)
{
    size_t n = 0;
    for (const TimedPacket& p : out) n += p.packet.GetOpcode() == op;
    return n;
}

Packet Request(uint16_t op, std::vector<uint8_t> body = {})
{
    Packet p(op);
    for (uint8_t b : body) p.WriteU8(b);
    return p;
}

TEST(DemoRoomBots, ACreatedRoomFillsASecondApartAndOneNeverGetsReady)
{
    DemoRoomBots room;
    std::vector<TimedPacket> out;
    ASSERT_TRUE(room.Answer(Request(OP_ROOM_SONG, {1, 0, 0, 0}), &out));
    EXPECT_EQ(Count(out, OP_PLAYER_JOINED), 7u);
    EXPECT_EQ(Count(out, OP_TEAM_COLOUR_REPLY), 7u);
    EXPECT_EQ(Count(out, OP_READY_REPLY), 6u);
    EXPECT_EQ(Count(out, OP_ROOM_CHAT_LINE), 1u);
    EXPECT_EQ(Count(out, OP_PLAYER_LEFT), 0u); // the client is the master
    std::vector<uint32_t> joins;
    for (const auto& [at, op] : Timeline(out))
        if (op == OP_PLAYER_JOINED) joins.push_back(at);
    EXPECT_EQ(joins, (std::vector<uint32_t>{1000, 2000, 3000, 4000, 5000, 6000, 7000}));
    // The song's own answer.
    EXPECT_EQ(out.back().packet.GetOpcode(), OP_ROOM_SONG_REPLY);

    // Not all are ready: the start is refused; forced out, the start goes.
    out.clear();
    ASSERT_TRUE(room.Answer(Request(OP_START), &out));
    Packet start = out.back().packet;
    start.Reset();
    EXPECT_EQ(start.ReadI32(), 1);
    out.clear();
    ASSERT_TRUE(room.Answer(Request(OP_SLOT_STATE, {3}), &out));
    Packet slot = out.back().packet;
    slot.Reset();
    EXPECT_EQ(slot.ReadU8(), 3);
    EXPECT_EQ(slot.ReadU8(), 3); // removed
    out.clear();
    ASSERT_TRUE(room.Answer(Request(OP_START), &out));
    start = out.back().packet;
    start.Reset();
    EXPECT_EQ(start.ReadI32(), 0);
    EXPECT_EQ(start.ReadI32(), 1);
    // An empty slot closes, then opens again.
    out.clear();
    room.Answer(Request(OP_SLOT_STATE, {3}), &out);
    slot = out.back().packet;
    slot.Reset();
    slot.ReadU8();
    EXPECT_EQ(slot.ReadU8(), 2);
}

TEST(DemoRoomBots, AJoinedRoomsMasterLeavesAndTheClientTakesOver)
{
    DemoRoomBots room;
    room.SetLocalSlot(4);
    std::vector<TimedPacket> out;
    EXPECT_FALSE(room.Answer(Request(OP_JOIN_ROOM, {1, 0, 0, 0, 0, 0, 0, 0, 0}), &out));
    ASSERT_EQ(Count(out, OP_PLAYER_LEFT), 1u);
    Packet left = out.back().packet;
    left.Reset();
    EXPECT_EQ(left.ReadU8(), 0); // the first player, slot 0
    EXPECT_EQ(left.ReadU8(), 4); // the new master
    for (const TimedPacket& p : out)
        if (p.packet.GetOpcode() == OP_PLAYER_JOINED) {
            Packet q = p.packet;
            q.Reset();
            EXPECT_NE(q.ReadU8(), 4);
        }
    EXPECT_EQ(room.BotCount(), 6u);
}

TEST(DemoRoomBots, TheScriptsRoomUserBlockReadsBackThroughThePlayerRecord)
{
    struct Case {
        const char* field;
        bool withMaster;
    };
    for (const Case& c : {Case{"user:Alice/12/1/1/3/1/2/1+2+5", true}, Case{"joiner:Alice/12/1/3/1/2/1+2+5", false}}) {
        Packet p;
        std::string error;
        ASSERT_TRUE(testserver::ParsePacket("3004", {c.field}, &p, &error)) << error;
        p.Reset();
        PlayerRecord r;
        r.ReadNickname(p);
        r.ReadLevel(p);
        r.ReadGender(p);
        if (c.withMaster) r.ReadMaster(p);
        r.ReadTeam(p);
        r.ReadReady(p);
        r.ReadRoomFlag(p);
        r.ReadItems(p);
        r.ReadSongList(p);
        EXPECT_FALSE(p.IsBad()) << c.field;
        EXPECT_EQ(p.ReadOffset(), p.GetLength()) << c.field;
        EXPECT_STREQ(r.nickname, "Alice");
        EXPECT_EQ(r.level, 12);
        EXPECT_EQ(r.master, c.withMaster ? 1 : 0);
        EXPECT_EQ(r.team, 3);
        EXPECT_EQ(r.ready, 1);
        EXPECT_EQ(r.roomFlag, 2);
        ASSERT_EQ(r.songCount, 3);
        EXPECT_EQ(r.songIds[2], 5);
        EXPECT_EQ(r.songFlags[2], 0xF);
    }
    Packet p;
    std::string error;
    EXPECT_FALSE(testserver::ParsePacket("3004", {"user:Alice/12/1/1/9/1/2/1"}, &p, &error)); // team 9
    EXPECT_FALSE(testserver::ParsePacket("3004", {"joiner:Alice/12"}, &p, &error));
}

} // namespace
