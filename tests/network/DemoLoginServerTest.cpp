// The test server's login road: the plain bodies of 1007 (un-XORed with the
// key byte it sent on that connection) and the demo's accounts and songs.
#include <cstring>
#include <fstream>

#include "Interface/Framework/State.h"
#include "NetFixture.h"
#include "support/TestSupport.h"
#include "testserver/DemoAccounts.h"

namespace {

// Drives the client's key exchange and login against the test server's demo accounts and reads
// back the user numbers it assigns.
class DemoLoginServerTest : public NetFixture {
protected:
    // Logs in with id and password over the client's real send path; the
    // user number of the 1008 that comes back.
    int32_t LogIn(const char* id, const char* password)
    {
        // Counting earlier 1007 requests first lets the wait work when LogIn runs more than once
        // on the same connection.
        const size_t before = server.CountRequests(1007);
        Packet key(1009);
        EXPECT_EQ(client->SendPacket(key, 1, 0), 1);
        EXPECT_TRUE(WaitReceived());
        // The 1009 reply reaches the state manager as a message, which is popped before the login
        // is sent.
        EXPECT_TRUE(TickUntil([&] { return manager.GetMessageCount() > 0; }));
        manager.PopManagerMessage(0); // 1010: the key is stored
        Packet login(1007);
        login.WriteString(id);
        login.WriteString(password);
        EXPECT_EQ(client->SendPacket(login, 0, 0), 1);
        EXPECT_TRUE(server.WaitForRequests(1007, before + 1, 5000));
        EXPECT_TRUE(WaitReceived());
        Packet reply;
        EXPECT_TRUE(client->Session().PopReceived(&reply));
        reply.Reset();
        EXPECT_EQ(reply.GetOpcode(), 1008);
        // The first field of 1008 is 0 here and the second is the user number.
        EXPECT_EQ(reply.ReadI32(), 0);
        return reply.ReadI32();
    }
    StateManager manager;
};

} // namespace

TEST_F(DemoLoginServerTest, PlainBodyHoldsIdAndPasswordAndAccountsKeepTheirNumbers)
{
    server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(std::vector<testserver::DemoSong>{}, false));
    StartAndConnect();
    // Numbers are handed out from 10001 in order of first login. A known id keeps its number even
    // with a different password, as the third call shows.
    EXPECT_EQ(LogIn("alice", "pw1"), 10001);
    EXPECT_EQ(LogIn("bob", "pw2"), 10002);
    EXPECT_EQ(LogIn("alice", "other"), 10001);

    auto reqs = server.Requests();
    std::vector<std::string> plain;
    for (const auto& r : reqs) {
        if (r.packet.GetOpcode() != 1007) continue;
        ASSERT_TRUE(r.hasPlain);
        // The two strings start after the first four bytes of the plain body, the password right
        // after the id's terminator.
        const char* body = reinterpret_cast<const char*>(r.plain.Body() + 4);
        plain.push_back(std::string(body) + "/" + std::string(body + std::strlen(body) + 1));
        // The plain body is the strings with their terminators, nothing more.
        EXPECT_EQ(r.plain.GetLength(), 4 + std::strlen(body) + 1 + std::strlen(body + std::strlen(body) + 1) + 1);
    }
    EXPECT_EQ(plain, (std::vector<std::string>{"alice/pw1", "bob/pw2", "alice/other"}));
}

TEST_F(DemoLoginServerTest, LobbyDataListsTheDataFileSongs)
{
    testsupport::TempDir dir;
    const std::string file = dir / "demo.txt";
    // Lines starting with '#' are skipped, so only the two song lines count.
    std::ofstream(file) << "# demo\nsong 1 9 0 0 0\nsong 4 11 2 3 268435656\n";
    std::vector<testserver::DemoSong> songs;
    std::string error;
    ASSERT_TRUE(testserver::ReadDemoSongs(file, &songs, &error)) << error;
    ASSERT_EQ(songs.size(), 2u);
    // The last field of the second song line must decode to the same word DemoPriceWord builds
    // from these arguments.
    EXPECT_EQ(songs[1].priceWord, testserver::DemoPriceWord(200, 0));
    server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(songs, true));
    // The script also answers 4030, but only one reply arrives after the extra 50 ms, and it is
    // the demo's list.
    StartAndConnect("on 4030 reply 4031 u16:0\n"); // the demo answers first
    Packet ask(4030);
    ASSERT_EQ(client->SendPacket(ask, 1, 0), 1);
    ASSERT_TRUE(WaitReceived());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client->Session().ReceiveQueueCount(), 1u);
    Packet reply;
    ASSERT_TRUE(client->Session().PopReceived(&reply));
    reply.Reset();
    EXPECT_EQ(reply.GetOpcode(), 4031);
    // The list starts with a count of 2, then song 1's fields, then song 4's. The three unnamed
    // u16 fields of the first song are skipped.
    EXPECT_EQ(reply.ReadU16(), 2);
    EXPECT_EQ(reply.ReadU16(), 1);
    reply.ReadU16();
    reply.ReadU16();
    reply.ReadU16();
    EXPECT_EQ(reply.ReadU32(), 0u);
    EXPECT_EQ(reply.ReadU16(), 4);
    EXPECT_EQ(reply.ReadU16(), 11);

    // A song line with too few fields fails the read, and the error names the line.
    std::ofstream(file) << "song 1 2\n";
    songs.clear();
    EXPECT_FALSE(testserver::ReadDemoSongs(file, &songs, &error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
}
