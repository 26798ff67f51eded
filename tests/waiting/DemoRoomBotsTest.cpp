// The demo server's room: its players' packets, read by the client's own
// reply handlers into the waiting room, the lobby's join answers, and the
// script's room user block.
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "testserver/DemoGame.h"
#include "testserver/DemoLobby.h"
#include "testserver/DemoRoomBots.h"
#include "testserver/Script.h"
#include "support/TestSupport.h"
#include "testserver/DemoStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using testserver::DemoRoomBots;
using testserver::TimedPacket;

// Strips the replies down to delay and opcode, so order and timing can be checked without their
// bodies.
std::vector<std::pair<uint32_t, uint16_t>> Timeline(const std::vector<TimedPacket>& out)
{
    std::vector<std::pair<uint32_t, uint16_t>> t;
    for (const TimedPacket& p : out) t.emplace_back(p.delayMs, p.packet.GetOpcode());
    return t;
}

// The comparison adds 1 for each reply with the opcode and 0 otherwise.
size_t Count(const std::vector<TimedPacket>& out, uint16_t op)
{
    size_t n = 0;
    for (const TimedPacket& p : out) n += p.packet.GetOpcode() == op;
    return n;
}

// The body is the given bytes written one at a time, so a wider field such as a 32-bit number is
// spelled out as four bytes.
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
    // In a fresh room the song request returns true and queues the whole fill: seven joins, seven
    // team colours and six readies, which leaves one player unready, plus one chat line.
    ASSERT_TRUE(room.Answer(Request(OP_ROOM_SONG, {1, 0, 0, 0}), &out));
    EXPECT_EQ(Count(out, OP_PLAYER_JOINED), 7u);
    EXPECT_EQ(Count(out, OP_TEAM_COLOUR_REPLY), 7u);
    EXPECT_EQ(Count(out, OP_READY_REPLY), 6u);
    EXPECT_EQ(Count(out, OP_ROOM_CHAT_LINE), 1u);
    EXPECT_EQ(Count(out, OP_PLAYER_LEFT), 0u); // the client is the master
    std::vector<uint32_t> joins;
    for (const auto& [at, op] : Timeline(out))
        if (op == OP_PLAYER_JOINED) joins.push_back(at);
    // Each join's delay is one second later than the one before, the first at 1000 ms.
    EXPECT_EQ(joins, (std::vector<uint32_t>{1000, 2000, 3000, 4000, 5000, 6000, 7000}));
    // The song's own answer.
    EXPECT_EQ(out.back().packet.GetOpcode(), OP_ROOM_SONG_REPLY);

    // Not all are ready: the start is refused; forced out, the start goes.
    out.clear();
    ASSERT_TRUE(room.Answer(Request(OP_START), &out));
    Packet start = out.back().packet;
    start.Reset();
    // The start's first int is 1 while a player is unready.
    EXPECT_EQ(start.ReadI32(), 1);
    out.clear();
    // Forcing out slot 3 answers with the slot and then state 3.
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
    // With the unready player gone, the start answers 0 followed by 1.
    EXPECT_EQ(start.ReadI32(), 1);
    // An empty slot closes, then opens again.
    out.clear();
    room.Answer(Request(OP_SLOT_STATE, {3}), &out);
    slot = out.back().packet;
    slot.Reset();
    slot.ReadU8();
    // On the now-empty slot the same request gives state 2 rather than 3.
    EXPECT_EQ(slot.ReadU8(), 2);
}

TEST(DemoRoomBots, AJoinedRoomsMasterLeavesAndTheClientTakesOver)
{
    DemoRoomBots room;
    // The client takes slot 4, so no other player may be put there.
    room.SetLocalSlot(4);
    std::vector<TimedPacket> out;
    // The join returns false, yet it fills out with the other players' packets.
    EXPECT_FALSE(room.Answer(Request(OP_JOIN_ROOM, {1, 0, 0, 0, 0, 0, 0, 0, 0}), &out));
    // The master stays until the client is ready, however long that takes.
    EXPECT_EQ(Count(out, OP_PLAYER_LEFT), 0u);
    // The latest delay among the join's packets, to check that the master's leave comes after all
    // of them.
    uint32_t lastJoin = 0;
    for (const TimedPacket& p : out) lastJoin = std::max(lastJoin, p.delayMs);
    // The first ready returns true and puts the master's leave last.
    EXPECT_TRUE(room.Answer(Request(OP_READY, {}), &out));
    ASSERT_EQ(Count(out, OP_PLAYER_LEFT), 1u);
    // Ready at once: it leaves only after the last of the others is in.
    EXPECT_GT(out.back().delayMs, lastJoin);
    Packet left = out.back().packet;
    left.Reset();
    EXPECT_EQ(left.ReadU8(), 0); // the first player, slot 0
    EXPECT_EQ(left.ReadU8(), 4); // the new master
    // No player who joins is given the client's slot 4.
    for (const TimedPacket& p : out)
        if (p.packet.GetOpcode() == OP_PLAYER_JOINED) {
            Packet q = p.packet;
            q.Reset();
            EXPECT_NE(q.ReadU8(), 4);
        }
    EXPECT_EQ(room.BotCount(), 6u);
    // The master was listed by the join's answer: only the others join.
    EXPECT_EQ(Count(out, OP_PLAYER_JOINED), 6u);
    // Unready and ready again: nobody else leaves.
    room.Answer(Request(OP_READY, {}), &out);
    room.Answer(Request(OP_READY, {}), &out);
    EXPECT_EQ(Count(out, OP_PLAYER_LEFT), 1u);
    EXPECT_EQ(room.BotCount(), 6u);
}

TEST(DemoRoomBots, SoloAndCoupleRoomsStayTheClientsAlone)
{
    // Rooms made in modes 0 and 3 get no players even after the song request, and the start is
    // accepted (0) straight away.
    for (uint8_t mode : {0, 3}) {
        DemoRoomBots room;
        std::vector<TimedPacket> out;
        Packet create(OP_CREATE_ROOM);
        create.WriteString("mine");
        create.WriteU8(mode);
        EXPECT_FALSE(room.Answer(create, &out));
        ASSERT_TRUE(room.Answer(Request(OP_ROOM_SONG, {1, 0, 0, 0}), &out));
        EXPECT_EQ(Count(out, OP_PLAYER_JOINED), 0u) << int(mode);
        EXPECT_EQ(room.BotCount(), 0u);
        out.clear();
        ASSERT_TRUE(room.Answer(Request(OP_START), &out));
        Packet start = out.back().packet;
        start.Reset();
        EXPECT_EQ(start.ReadI32(), 0) << int(mode);
    }
}

Packet CreateRoom(uint8_t mode)
{
    Packet create(OP_CREATE_ROOM);
    create.WriteString("mine");
    create.WriteU8(mode);
    return create;
}

Packet RoomAlbum(int32_t albumId)
{
    Packet p(OP_ROOM_ALBUM);
    p.WriteI32(albumId);
    return p;
}

// An album room of one's own: one player, who has every song of the demo
// and gets ready, so the start goes; the game side then counts that player
// and knows the album's length.
TEST(DemoRoomBots, AnAlbumRoomSeatsOneReadyPlayerWithTheSongs)
{
    DemoRoomBots room;
    // Album ids paired with their song counts: album 1 has 2 songs, album 4 has 3.
    room.SetAlbumSongs({{1, 2}, {4, 3}});
    std::vector<TimedPacket> out;
    EXPECT_FALSE(room.Answer(CreateRoom(2), &out));
    ASSERT_TRUE(room.Answer(RoomAlbum(4), &out));
    ASSERT_EQ(Count(out, OP_PLAYER_JOINED), 1u);
    EXPECT_EQ(Count(out, OP_READY_REPLY), 1u);
    EXPECT_EQ(room.BotCount(), 1u);
    for (const TimedPacket& p : out) {
        if (p.packet.GetOpcode() != OP_PLAYER_JOINED) continue;
        Packet q = p.packet;
        q.Reset();
        // The one player is in slot 1; its record is read in the order the join packet gives it,
        // with no master field, and its song list must hold each id from 1 to 6.
        EXPECT_EQ(q.ReadU8(), 1);
        PlayerRecord r;
        r.ReadNickname(q);
        r.ReadLevel(q);
        r.ReadGender(q);
        r.ReadTeam(q);
        r.ReadReady(q);
        r.ReadRoomFlag(q);
        r.ReadItems(q);
        r.ReadSongList(q);
        EXPECT_FALSE(q.IsBad());
        std::vector<int32_t> songs(r.songIds, r.songIds + r.songCount);
        for (int32_t id : {1, 2, 3, 4, 5, 6}) EXPECT_NE(std::find(songs.begin(), songs.end(), id), songs.end()) << id;
    }
    out.clear();
    ASSERT_TRUE(room.Answer(Request(OP_START), &out));
    Packet start = out.back().packet;
    start.Reset();
    EXPECT_EQ(start.ReadI32(), 0);

    // GameRoom copies the room to the game side: mode 2, only slot 1 seated, and album 4's three
    // songs.
    testserver::DemoRoom game;
    room.GameRoom(&game);
    EXPECT_EQ(game.mode, 2);
    EXPECT_EQ(game.seated, (std::vector<uint8_t>{1}));
    EXPECT_EQ(game.albumSongs, 3);
    // Another album of the room: its own length; one the list lacks keeps
    // the script's.
    ASSERT_TRUE(room.Answer(RoomAlbum(1), &out));
    room.GameRoom(&game);
    EXPECT_EQ(game.albumSongs, 2);
    ASSERT_TRUE(room.Answer(RoomAlbum(9), &out));
    // Album 9 is not in the list, so the 5 set here stays in place.
    game.albumSongs = 5;
    room.GameRoom(&game);
    EXPECT_EQ(game.albumSongs, 5);
}

// Normal and joined rooms keep their seven players; the game side seats the
// players still in the room (not one forced out) and keeps the script's mode
// and album length.
TEST(DemoRoomBots, OtherRoomsSeatTheirPlayersInTheGameSide)
{
    struct Case {
        bool join;
        uint8_t mode;
        std::vector<uint8_t> seated;
    };
    // Created room: slots 1 to 7 less the forced-out 3. Joined room: slot 1 too is gone, because
    // the master left when the client got ready.
    for (const Case& c : {Case{false, 1, {1, 2, 4, 5, 6, 7}}, Case{true, 2, {2, 4, 5, 6, 7}}}) {
        DemoRoomBots room;
        room.SetAlbumSongs({{4, 3}});
        std::vector<TimedPacket> out;
        room.Answer(CreateRoom(c.mode), &out);
        if (c.join) {
            room.Answer(Request(OP_JOIN_ROOM, {2, 0, 0, 0, 0, 0, 0, 0, 0}), &out);
            room.Answer(Request(OP_READY, {}), &out); // the master leaves
        } else {
            room.Answer(Request(OP_ROOM_SONG, {1, 0, 0, 0}), &out);
        }
        room.Answer(RoomAlbum(4), &out);
        EXPECT_EQ(Count(out, OP_PLAYER_JOINED), c.join ? 6u : 7u);
        room.Answer(Request(OP_SLOT_STATE, {3}), &out);
        testserver::DemoRoom game;
        // A stale seat list, to show that GameRoom replaces it rather than adding to it.
        game.seated = {5};
        room.GameRoom(&game);
        EXPECT_EQ(game.mode, 1) << c.join;
        EXPECT_EQ(game.seated, c.seated) << c.join;
        EXPECT_EQ(game.albumSongs, 0) << c.join;
    }
}

// The result of a game (4018) gives each of the room's players back the
// level the room showed when they joined, whichever slot the client has.
TEST(DemoRoomBots, TheResultKeepsEveryPlayersLevel)
{
    // The client sits in slot 0 and then in slot 3; only the other players' levels are compared.
    for (uint8_t local : {0, 3}) {
        DemoRoomBots room;
        room.SetLocalSlot(local);
        std::vector<TimedPacket> out;
        room.Answer(CreateRoom(1), &out);
        room.Answer(Request(OP_ROOM_SONG, {1, 0, 0, 0}), &out);
        std::map<uint8_t, int32_t> joined;
        for (const TimedPacket& t : out) {
            if (t.packet.GetOpcode() != OP_PLAYER_JOINED) continue;
            Packet p = t.packet;
            p.Reset();
            const uint8_t slot = p.ReadU8();
            // A join packet gives slot, nickname, then the level as an int32.
            p.SkipString();
            joined[slot] = p.ReadI32();
        }
        ASSERT_EQ(joined.size(), 7u);
        testserver::DemoRoom seats;
        seats.localSlot = local;
        room.GameRoom(&seats);
        testserver::DemoGame game;
        game.SetRoom(seats);
        Packet result(OP_RESULT);
        // Seven 16-bit values, an int32 and a byte make the request; the reply must list eight
        // players.
        for (uint16_t v : {100, 4, 0, 1, 90, 12, 9}) result.WriteU16(v);
        result.WriteI32(150000);
        result.WriteU8(100);
        std::vector<Packet> replies;
        game.Answer(result, &replies);
        ASSERT_EQ(replies.size(), 1u);
        Packet r = replies[0];
        r.Reset();
        ASSERT_EQ(r.ReadI32(), 8);
        std::map<uint8_t, int32_t> levels;
        // Each entry holds the slot, an int32, six 16-bit values, then score, coins, level,
        // experience and two bytes; the client's own entry is left out of the comparison.
        for (int i = 0; i < 8; ++i) {
            const uint8_t slot = r.ReadU8();
            r.ReadI32();
            for (int k = 0; k < 6; ++k) r.ReadU16();
            r.ReadI32(); // score
            r.ReadU16(); // coins
            const int32_t level = r.ReadI32();
            r.ReadI32(); // experience
            r.ReadU8();  // flag
            r.ReadU8();  // mission
            if (slot != local) levels[slot] = level;
        }
        EXPECT_FALSE(r.IsBad());
        EXPECT_EQ(levels, joined) << "client in slot " << int(local);
    }
}

// The album lines of the demo data, and their errors.
TEST(DemoRoomBots, TheDemoDataNamesEachAlbumsSongCount)
{
    testsupport::TempDir dir;
    const std::string file = dir / "demo.txt";
    std::ofstream(file) << "song 7 1 2 3 0\nalbum 4 3 # three\nitem 40 6 200 0\nalbum 9 10\n";
    std::map<int32_t, int32_t> albums;
    std::string error;
    ASSERT_TRUE(testserver::ReadDemoAlbums(file, &albums, &error)) << error;
    EXPECT_EQ(albums, (std::map<int32_t, int32_t>{{4, 3}, {9, 10}}));
    std::vector<testserver::DemoSong> songs;
    ASSERT_TRUE(testserver::ReadDemoSongs(file, &songs, &error)) << error;
    EXPECT_EQ(songs.size(), 1u);
    testserver::DemoCatalogue catalogue;
    EXPECT_TRUE(testserver::ReadDemoCatalogue(file, &catalogue, &error)) << error;
    for (const char* bad : {"album 4\n", "album 4 11\n", "album -1 2\n", "album 4 3 5\n", "album x 3\n"}) {
        std::ofstream(file) << "song 7 1 2 3 0\n" << bad;
        std::map<int32_t, int32_t> none;
        EXPECT_FALSE(testserver::ReadDemoAlbums(file, &none, &error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << bad;
    }
}

// The lobby's answer to a join: refused by the room's kind, state, head
// count and password, or the room with its master in slot 1.
TEST(DemoLobby, JoinsAreAnsweredAtOnce)
{
    struct Case {
        uint32_t room;
        const char* password; // nullptr: the plain join's four zero bytes
        int32_t result;
    };
    // Only rooms 0 and 2, and room 1 with the demo password, are admitted. A refusal is one int
    // and nothing more, as the early continue checks.
    const Case cases[] = {{0, nullptr, 0},  {1, nullptr, -3}, {1, "1234", -3}, {1, testserver::kDemoRoomPassword, 0},
                          {2, nullptr, 0},  {3, nullptr, -5}, {4, nullptr, -2}, {5, nullptr, -2},
                          {7, nullptr, -6}, {99, nullptr, -1}};
    for (const Case& c : cases) {
        testserver::DemoLobby lobby(false);
        Packet join(OP_JOIN_ROOM);
        // Join body: room number, one byte, then either the password string or an int32 zero.
        join.WriteU32(c.room);
        join.WriteU8(0);
        if (c.password) join.WriteString(c.password);
        else join.WriteI32(0);
        std::vector<Packet> replies;
        ASSERT_TRUE(lobby.Answer(nullptr, 1, join, &replies));
        ASSERT_EQ(replies.size(), 1u);
        Packet p = replies[0];
        p.Reset();
        EXPECT_EQ(p.GetOpcode(), OP_JOIN_ROOM_REPLY);
        EXPECT_EQ(p.ReadI32(), c.result) << c.room;
        if (c.result != 0) {
            EXPECT_EQ(p.ReadOffset(), p.GetLength()) << c.room;
            continue;
        }
        // On success: own slot 0, a byte, the room title, a 16-bit word (1 for room 2, 0x1001
        // otherwise), an int32, the mode, two bytes and an int32, then slots 1 to 7, each with its
        // state and, when occupied, the full player record; only slot 1 is occupied, by the master
        // Alice.
        EXPECT_EQ(p.ReadU8(), 0); // own slot
        p.ReadU8();
        char title[64];
        p.ReadString(title);
        EXPECT_EQ(std::string(title), testserver::DemoLobbyRooms()[c.room].title);
        const uint16_t word = p.ReadU16();
        p.ReadI32();
        const uint8_t mode = p.ReadU8();
        EXPECT_EQ(mode, c.room == 2 ? 2 : 1);
        EXPECT_EQ(word, c.room == 2 ? 1 : 0x1001);
        p.ReadU8();
        p.ReadU8();
        p.ReadI32();
        for (uint8_t s = 1; s < 8; ++s) {
            EXPECT_EQ(p.ReadU8(), s);
            const int32_t state = p.ReadI32();
            EXPECT_EQ(state, s == 1 ? 1 : 0);
            if (state != 1) continue;
            PlayerRecord r;
            r.ReadNickname(p);
            r.ReadLevel(p);
            r.ReadGender(p);
            r.ReadMaster(p);
            r.ReadTeam(p);
            r.ReadReady(p);
            r.ReadRoomFlag(p);
            r.ReadItems(p);
            r.ReadSongList(p);
            EXPECT_STREQ(r.nickname, "Alice");
            EXPECT_EQ(r.master, 1);
        }
        // A trailing int32 0 and a 16-bit value must end the body exactly.
        EXPECT_EQ(p.ReadI32(), 0);
        p.ReadU16();
        EXPECT_FALSE(p.IsBad());
        EXPECT_EQ(p.ReadOffset(), p.GetLength()) << c.room;
    }
}

// A room made by 2004 keeps its password for the joins that follow.
TEST(DemoLobby, ACreatedRoomsPasswordIsAskedOfJoins)
{
    testserver::DemoLobby lobby(false);
    Packet create(OP_CREATE_ROOM);
    create.WriteString("mine");
    create.WriteU8(1);
    create.WriteU8(1);
    create.WriteString("pw");
    create.WriteU8(0);
    create.WriteU8(0);
    std::vector<Packet> replies;
    ASSERT_TRUE(lobby.Answer(nullptr, 1, create, &replies));
    Packet created = replies.at(0);
    created.Reset();
    ASSERT_EQ(created.ReadI32(), 0);
    // The create reply gives result 0 and then the new room's number, which the joins below use.
    const int32_t number = created.ReadI32();
    for (const char* password : {"", "pw"}) {
        Packet join(OP_JOIN_ROOM);
        join.WriteU32(static_cast<uint32_t>(number));
        join.WriteU8(0);
        join.WriteString(password);
        replies.clear();
        ASSERT_TRUE(lobby.Answer(nullptr, 1, join, &replies));
        Packet p = replies.at(0);
        p.Reset();
        // The empty password is refused with -3 and "pw" is let in.
        EXPECT_EQ(p.ReadI32(), *password ? 0 : -3) << password;
    }
}

TEST(DemoRoomBots, TheScriptsRoomUserBlockReadsBackThroughThePlayerRecord)
{
    struct Case {
        const char* field;
        bool withMaster;
    };
    // The "user:" form carries a master field and "joiner:" does not; fields are split by '/' and
    // the song ids 1, 2 and 5 by '+', each song then getting flags 0xF.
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
    // Both must fail: team 9 in a full user field, and a joiner field that stops after the level.
    EXPECT_FALSE(testserver::ParsePacket("3004", {"user:Alice/12/1/1/9/1/2/1"}, &p, &error)); // team 9
    EXPECT_FALSE(testserver::ParsePacket("3004", {"joiner:Alice/12"}, &p, &error));
}

} // namespace
