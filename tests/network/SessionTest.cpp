// The session and the network client against the test game server.
#include <cstring>

#include "NetFixture.h"

namespace {
// The opcodes the handlers saw, in dispatch order; the fixture clears it before each test.
std::vector<uint16_t> g_dispatched;
void Record(Packet& p)
{
    g_dispatched.push_back(p.GetOpcode());
    // Advances the read cursor the way a real handler would; the value is not used.
    p.ReadU32(); // handlers read from offset 4
}
} // namespace

class Session : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        g_dispatched.clear();
    }
};

// The script answers one 1009 with two packets. Both are queued before the first tick, and each
// tick dispatches exactly one of them.
TEST_F(Session, SendsFramesAndDispatchesOneReplyPerTick)
{
    StartAndConnect("on 1009 reply 1010 i32:7\n"
                    "on 1009 reply 1013 i32:8\n");
    client->SetHandler(1010, &Record);
    client->SetHandler(1013, &Record);
    ASSERT_TRUE(Send(1009, 1));
    ASSERT_TRUE(server.WaitForRequest(1009, 5000));
    ASSERT_TRUE(WaitReceived(2));
    // IsPending(0) reports whether any reply entry is booked; Send(1009, 1) booked one for 1010.
    EXPECT_EQ(client->IsPending(0), 1);
    client->Tick();
    EXPECT_EQ(g_dispatched, (std::vector<uint16_t>{1010})); // one a frame
    EXPECT_EQ(client->IsPending(0), 0);                       // the reply unbooks
    client->Tick();
    EXPECT_EQ(g_dispatched, (std::vector<uint16_t>{1010, 1013})); // a broadcast is dispatched too
    EXPECT_TRUE(server.Errors().empty());
}

// Within one connection the scramble position carries on from frame to frame, moving by (frameSize
// − 2) % 744; a 50-byte first frame leaves it at 48. A new connection starts again at 0.
TEST_F(Session, ScramblePositionRunsOnAndRestartsWithAConnection)
{
    StartAndConnect();
    ASSERT_TRUE(Send(2002, 0, 0, 10));
    ASSERT_TRUE(Send(2002, 0, 0, 900));
    ASSERT_TRUE(server.WaitForRequests(2002, 2, 5000));
    ASSERT_TRUE(client->Disconnect());
    ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
    ASSERT_TRUE(Send(2002, 0, 0, 1));
    ASSERT_TRUE(server.WaitForRequests(2002, 3, 5000));
    auto r = server.Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].scramblePosBefore, 0);
    EXPECT_EQ(r[1].scramblePosBefore, static_cast<int32_t>((r[0].frameSize - 2) % 744));
    EXPECT_EQ(r[2].connection, 2);
    EXPECT_EQ(r[2].scramblePosBefore, 0);
    EXPECT_EQ(r[0].frameSize, 50u); // N = 16: no padding block
    EXPECT_TRUE(server.Errors().empty());
}

// Byte 0 of the session key is XORed over the body after the 4-byte header for 1007 and 1000,
// while 1002 goes out plain; e.g. 'i' (0x69) ^ 0x5A = 0x33.
TEST_F(Session, LoginRequestsAreXoredWithTheSessionKey)
{
    StartAndConnect();
    g_SessionData.serverKey[0] = 0x5A;
    g_SessionData.serverKey[1] = 0x11; // only byte 0 is used
    for (uint16_t op : {1007, 1002, 1000}) {
        Packet p(op);
        p.WriteString("id");
        p.WriteString("pw");
        ASSERT_EQ(client->SendPacket(p, 0, 0), 1);
    }
    ASSERT_TRUE(server.WaitForRequests(1000, 1, 5000));
    auto r = server.Requests();
    ASSERT_EQ(r.size(), 3u);
    const uint8_t plain[] = {'i', 'd', 0, 'p', 'w', 0};
    for (const auto& q : r) {
        // 4 header bytes + "id\0" + "pw\0" = 10.
        ASSERT_EQ(q.packet.GetLength(), 10);
        bool xored = q.packet.GetOpcode() != 1002;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(q.packet.Body()[4 + i], xored ? (plain[i] ^ 0x5A) : plain[i]) << q.packet.GetOpcode();
    }
}

TEST_F(Session, BookRefusesWhilePendingAndThrottles)
{
    StartAndConnect("on 2002 reply 2003 u32:0\n");
    client->SetHandler(2003, &Record);
    EXPECT_TRUE(Send(2000, 1));
    // Refused because the 2001 entry booked by the first send is still pending.
    EXPECT_FALSE(Send(2000, 1)); // its reply 2001 is booked
    // A throttle books an entry for 1009 itself, lasting 3000 ms, so a second send inside that
    // window is refused.
    EXPECT_TRUE(Send(1009, 0, 3000));
    EXPECT_FALSE(Send(1009, 0, 3000));
    EXPECT_EQ(client->IsPending(1009), 1);
    clock.Advance(2000);
    // At 2000 ms into the 3000 ms window the send is still refused, and the shorter 500 ms
    // interval does not replace the booked one.
    EXPECT_FALSE(Send(1009, 0, 500)); // the first interval is kept
    clock.Advance(1001);
    // 3001 ms after the first throttled send its entry has lapsed, so this send goes out and books
    // a fresh 3000 ms window.
    EXPECT_TRUE(Send(1009, 0, 3000)); // renewed
    EXPECT_FALSE(Send(1009, 0, 3000));
    EXPECT_EQ(client->IsPending(1009), 1);
    clock.Advance(3001);
    // IsPending drops the entry once its 3000 ms have passed, leaving only the 2001 entry that
    // wait=1 booked.
    EXPECT_EQ(client->IsPending(1009), 0); // expired: removed
    EXPECT_EQ(client->Book().size(), 1u);  // the 2001 reply entry stays
    EXPECT_EQ(client->IsPending(0), 1);
    // Only the two accepted 1009 sends and the single accepted 2000 send reached the server;
    // refused sends never leave the client.
    ASSERT_TRUE(server.WaitForRequests(1009, 2, 5000));
    EXPECT_EQ(server.CountRequests(2000), 1u);

    // An opcode without a handler still unbooks its reply entry.
    Packet unknown(2001);
    client->Dispatch(unknown);
    EXPECT_EQ(client->IsPending(0), 0);
    EXPECT_TRUE(Send(2000, 1));
}

// Two entries are booked with wait=1. A reply becomes overdue at 20 s, checks run at most every 5
// s, and each check opens one box even though both entries are overdue. After the second box
// nothing is booked.
TEST_F(Session, OverdueRepliesOpenOneBoxPerCheck)
{
    StartAndConnect();
    ASSERT_TRUE(Send(2002, 1));
    ASSERT_TRUE(Send(2004, 1));
    // The first check runs at 19 s, before anything is overdue. At 21 s the entries are overdue,
    // but the next check is not due until 24 s. At 24.001 s the first box opens.
    clock.Advance(19000);
    client->Tick();
    EXPECT_TRUE(boxes.empty()); // checked, but not yet 20 s old
    clock.Advance(2000);
    client->Tick();
    EXPECT_TRUE(boxes.empty()); // overdue, but the next check is not due
    clock.Advance(3001);
    client->Tick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].subId, 4093u);
    EXPECT_EQ(boxes[0].text, "服务器没有响应.");
    client->Tick();
    EXPECT_EQ(boxes.size(), 1u); // the next check is 5 s away
    clock.Advance(5001);
    client->Tick();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(client->IsPending(0), 0);
}

// Replies that came in time but wait in the receive queue behind others are
// not overdue however slowly the frames take them.
TEST_F(Session, RepliesWaitingInTheQueueAreNotOverdue)
{
    // Three replies to one request, so the awaited 2003 sits third in the receive queue.
    StartAndConnect("on 2002 reply 2011 u32:0\n"
                    "on 2002 reply 2012 u32:0\n"
                    "on 2002 reply 2003 u32:0\n");
    client->SetHandler(2003, &Record);
    ASSERT_TRUE(Send(2002, 1));
    ASSERT_TRUE(WaitReceived(3));
    // Well past the 20 s limit, but the reply already arrived, so it must not count as overdue.
    clock.Advance(25001);
    client->Tick(); // 2011; 2003 is still queued
    client->Tick(); // 2012
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(client->IsPending(0), 1);
    client->Tick(); // 2003 unbooks its entry
    EXPECT_EQ(client->IsPending(0), 0);
    clock.Advance(5001);
    client->Tick();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(g_dispatched, (std::vector<uint16_t>{2003}));
}

// On screens 1, 8 and 9 no keep-alive is sent even after 16 s of silence. Back on screen 3, the
// next tick sends 6001.
TEST_F(Session, KeepAliveAfterSilenceExceptOnQuietScreens)
{
    StartAndConnect();
    for (int32_t quiet : {1, 8, 9}) {
        screen = quiet;
        clock.Advance(16000);
        client->Tick();
    }
    screen = 3;
    client->Tick();
    ASSERT_TRUE(server.WaitForRequest(6001, 5000));
    EXPECT_EQ(server.CountRequests(6001), 1u);
    // The clock moves 16 s in all after the first keep-alive before the second one is waited for.
    clock.Advance(10000);
    client->Tick();
    clock.Advance(6000);
    client->Tick();
    ASSERT_TRUE(server.WaitForRequests(6001, 2, 5000));
    EXPECT_EQ(client->IsPending(0), 0); // no reply is awaited for it
    EXPECT_TRUE(boxes.empty());
}

// The session thread answers 6000 by itself, so only 1013 reaches a handler. The one request the
// server sees is a header-only packet of length 4.
TEST_F(Session, PingIsAnsweredOnTheSessionThreadAndNeverQueued)
{
    StartAndConnect();
    client->SetHandler(6000, &Record);
    client->SetHandler(1013, &Record);
    Packet ping(6000);
    Packet notice(1013);
    server.Push(ping);
    server.Push(notice);
    ASSERT_TRUE(server.WaitForRequest(6000, 5000));
    ASSERT_TRUE(TickUntil([] { return !g_dispatched.empty(); }));
    EXPECT_EQ(g_dispatched, (std::vector<uint16_t>{1013}));
    auto r = server.Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].packet.GetLength(), 4);
}

// With the script's split setting the server's writes do not line up with packets, so the client
// must join and cut packets across reads. One of the replies is the largest packet.
TEST_F(Session, SplitAndMergedServerWritesAreCutIntoPackets)
{
    StartAndConnect("split 3\n"
                    "on 2002 reply 2003 hex:0102030405\n"
                    "on 2002 reply 2005 zero:8184\n" // the largest packet
                    "on 2002 reply 2007\n");
    client->SetHandler(2003, &Record);
    client->SetHandler(2005, &Record);
    client->SetHandler(2007, &Record);
    ASSERT_TRUE(Send(2002));
    ASSERT_TRUE(TickUntil([] { return g_dispatched.size() == 3; }, 20000));
    EXPECT_EQ(g_dispatched, (std::vector<uint16_t>{2003, 2005, 2007}));
}

// With the send limit in place, frames leave in many partial writes. The server decoding all four
// frames without errors shows that each frame is finished from bytes already enciphered.
TEST_F(Session, PartialWritesFinishTheFrameWithoutEncipheringAgain)
{
    StartAndConnect();
    plat::SetNetSendLimit(7);
    for (size_t payload : {0, 8188, 33, 1})
        ASSERT_TRUE(Send(3000, 0, 0, payload));
    ASSERT_TRUE(server.WaitForRequests(3000, 4, 10000));
    auto r = server.Requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].packet.GetLength(), 8192);
    // 8192-byte packet: N = 8190, P = 8192, so 34 + 8192 = 8226, the same layout WireFrameTest
    // checks.
    EXPECT_EQ(r[1].frameSize, 8226u);
    // An opcode-only packet gives the smallest frame: a 34-byte head plus one 8-byte cipher block.
    EXPECT_EQ(r[0].frameSize, 42u);
    EXPECT_TRUE(server.Errors().empty());
}

// Each packet carries 8004 payload bytes. With the server not reading, SendPacket still returns 1
// and frames pile up in the send queue; once the server reads again they must arrive complete and
// in order.
TEST_F(Session, StalledPeerGetsEveryFrameInOrderOnceItReadsAgain)
{
    StartAndConnect();
    server.SetStall(true);
    const int kFrames = 1000; // ~8 MB: far more than the socket buffers hold
    for (int i = 0; i < kFrames; ++i) {
        Packet p(3011);
        p.WriteU32(static_cast<uint32_t>(i));
        for (int k = 0; k < 8000; ++k) p.WriteU8(static_cast<uint8_t>(k));
        ASSERT_EQ(client->SendPacket(p, 0, 0), 1);
    }
    EXPECT_GT(client->Session().SendQueueCount(), 0u); // would-block left them queued
    server.SetStall(false);
    ASSERT_TRUE(server.WaitForRequests(3011, kFrames, 30000));
    auto r = server.Requests();
    for (int i = 0; i < kFrames; ++i) {
        // A copy, read from offset 4, yields the index the frame was sent with.
        Packet p = r[static_cast<size_t>(i)].packet;
        EXPECT_EQ(p.ReadU32(), static_cast<uint32_t>(i));
    }
    EXPECT_TRUE(server.Errors().empty());
}

// The 0xFFF0 packet is delivered before Disconnect closes the socket, and nothing stays queued
// afterwards. Sending while disconnected fails, and a second Disconnect returns 0.
TEST_F(Session, FarewellReachesTheServerBeforeTheClose)
{
    StartAndConnect();
    ASSERT_TRUE(Send(2002, 0, 0, 3));
    Packet bye(0xFFF0);
    ASSERT_EQ(client->SendPacket(bye, 1, 0), 1);
    EXPECT_TRUE(client->Disconnect());
    EXPECT_FALSE(client->IsConnected());
    ASSERT_TRUE(server.WaitForRequest(0xFFF0, 5000));
    EXPECT_EQ(client->Session().SendQueueCount(), 0u);
    EXPECT_FALSE(Send(2002)); // nothing is queued for a later connection
    EXPECT_EQ(client->Disconnect(), 0);
}
