// The opcode table against the protocol's index, and what dispatch does with
// opcodes in and outside it.
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

// Checks every client-to-server row of the table against the map above. For each row it checks the
// reply, the alternative reply, whether the reply is awaited and the family, and that the reply
// exists as a server-to-client row. Rows in the other direction are skipped. The final count
// catches any request in the map that has no row.
TEST(OpcodeTable, EveryRequestWithItsReply)
{
    // request -> reply (0: none); 2004 answered by 2006, 4016 by 4018 or 4029.
    const std::map<uint16_t, uint16_t> requests = {
        {1000, 1001}, {1002, 1003}, {1004, 1005}, {1007, 1008}, {1009, 1010}, {1011, 1012},
        {2000, 2001}, {2002, 2003}, {2004, 2006}, {2012, 2013}, {2015, 2016}, {2017, 2018},
        {2021, 2022}, {2024, 0},    {2026, 2027}, {3000, 3001}, {3002, 3003}, {3005, 3006},
        {3008, 3009}, {3011, 3012}, {4000, 4001}, {4002, 4003}, {4004, 4005}, {4008, 4009},
        {4010, 4011}, {4012, 4013}, {4014, 4015}, {4016, 4018}, {4021, 4022}, {4023, 4024},
        {4025, 4026}, {4027, 4028}, {4030, 4031}, {5000, 5001}, {5002, 5003}, {5004, 5005},
        {5006, 0},    {5007, 0},    {5010, 5011}, {5012, 0},    {5013, 5014}, {5015, 5016},
        {5017, 5018}, {5019, 0},    {5023, 5024}, {5025, 5026}, {5028, 5029}, {6000, 0},
        {6001, 0},    {0xFFF0, 0},
    };
    size_t n = 0;
    const OpcodeInfo* rows = OpcodeTable(&n);
    size_t toServer = 0;
    for (size_t i = 0; i < n; ++i) {
        const OpcodeInfo& r = rows[i];
        if (r.direction != OpDirection::ToServer) continue;
        ++toServer;
        SCOPED_TRACE(r.opcode);
        // ASSERT rather than EXPECT, so that requests.at on the next line is never reached for an
        // opcode outside the map.
        ASSERT_EQ(requests.count(r.opcode), 1u);
        EXPECT_EQ(r.reply, requests.at(r.opcode));
        EXPECT_EQ(r.replyAlt, r.opcode == 4016 ? 4029 : 0);
        // A reply is awaited only when there is a single known reply: 4016, with two possible
        // replies, is not awaited, and rows with reply 0, such as 2024 or 6001, never are.
        EXPECT_EQ(r.awaited, r.reply != 0 && r.opcode != 4016);
        EXPECT_FALSE(r.broadcast);
        // Every reply is a server-to-client row.
        if (r.reply) {
            EXPECT_NE(FindOpcode(r.reply, OpDirection::ToClient), nullptr);
        }
        // Outside the two exceptions a reply is the next opcode up, e.g. 3005 is answered by 3006.
        if (r.reply && r.opcode != 2004 && r.opcode != 4016) {
            EXPECT_EQ(r.reply, r.opcode + 1);
        }
        // The family is the thousand the opcode falls in, e.g. 4027 / 1000 * 1000 = 4000; 0xFFF0
        // forms a family of its own.
        EXPECT_EQ(r.family, r.opcode == 0xFFF0 ? 0xFFF0 : r.opcode / 1000 * 1000);
    }
    EXPECT_EQ(toServer, requests.size());
}

// Each server-to-client opcode must appear exactly once and carry no reply, and its broadcast flag
// must match the set. An opcode can be both a reply and a broadcast, as 3009 and 3012 are.
TEST(OpcodeTable, EveryServerOpcodeAndTheBroadcasts)
{
    const std::set<uint16_t> toClient = {
        1001, 1003, 1005, 1008, 1010, 1012, 1013,
        2001, 2003, 2005, 2006, 2007, 2008, 2009, 2011, 2013, 2014, 2016, 2018, 2019, 2020, 2022, 2023, 2025, 2027,
        3001, 3003, 3004, 3006, 3007, 3009, 3010, 3012, 3013, 3014,
        4001, 4003, 4005, 4007, 4009, 4011, 4013, 4015, 4017, 4018, 4022, 4024, 4026, 4028, 4029, 4032, 4031,
        5001, 5003, 5005, 5011, 5014, 5016, 5018, 5024, 5026, 5027, 5029,
        6000,
    };
    const std::set<uint16_t> broadcasts = {1013, 2005, 2007, 2008, 2009, 2011, 2013, 2014, 2016, 2019, 2020,
                                           2023, 2025, 3004, 3007, 3009, 3010, 3012, 3013, 3014, 4005, 4007,
                                           4009, 4013, 4015, 4017, 4018, 4029, 4032, 5027, 6000};
    size_t n = 0;
    const OpcodeInfo* rows = OpcodeTable(&n);
    std::set<uint16_t> seen;
    std::set<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        // Names must be unique within a direction; the "<" or ">" suffix lets a request and a
        // server opcode share a name.
        EXPECT_TRUE(names.insert(std::string(rows[i].name) + (rows[i].direction == OpDirection::ToClient ? "<" : ">")).second)
            << rows[i].name;
        if (rows[i].direction != OpDirection::ToClient) continue;
        EXPECT_TRUE(seen.insert(rows[i].opcode).second) << rows[i].opcode;
        EXPECT_EQ(rows[i].broadcast, broadcasts.count(rows[i].opcode) == 1) << rows[i].opcode;
        EXPECT_EQ(rows[i].reply, 0);
    }
    EXPECT_EQ(seen, toClient);
    EXPECT_STREQ(OpcodeName(OP_SERVER_LOGIN), "SERVER_LOGIN");
    EXPECT_STREQ(OpcodeName(2006), "CREATE_ROOM_REPLY");
    EXPECT_STREQ(OpcodeName(6000), "PING");
    // An opcode without a row is named "?".
    EXPECT_STREQ(OpcodeName(1), "?");
    // 1000 has only a client-to-server row, so looking it up in the other direction finds nothing.
    EXPECT_EQ(FindOpcode(1000, OpDirection::ToClient), nullptr);
}

// A handler may be registered only for an opcode that the server sends.
TEST(OpcodeTable, HandlersOnlyForServerOpcodes)
{
    size_t n = 0;
    const PacketHandlerEntry* table = PacketHandlerTable(&n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_NE(FindOpcode(table[i].opcode, OpDirection::ToClient), nullptr) << table[i].opcode;
}

namespace {
int g_seen = 0;
void Count(Packet&) { ++g_seen; }
} // namespace

// Dispatch calls a registered handler even when no reply entry was booked for it. An opcode with
// neither a row nor a handler is dropped without any call.
TEST(OpcodeTable, BroadcastWithoutABookingIsHandledUnknownIsDropped)
{
    GameClient client;
    g_seen = 0;
    client.SetHandler(OP_ROOM_CREATED, &Count);
    Packet broadcast(OP_ROOM_CREATED);
    client.Dispatch(broadcast);
    EXPECT_EQ(g_seen, 1);
    Packet unknown(0x7777);
    client.Dispatch(unknown); // no handler, no word
    EXPECT_EQ(g_seen, 1);
}
