// How a lost connection is reported, by connect state.
#include "NetFixture.h"

namespace {
// These are the box texts the tests compare with, byte for byte.
const char* const kLost = "和服务器的连接被断开.";
const char* const kFull = "由于服务器所容纳的人数已满,无法进入游戏,请使用其他服务器或请稍后再试.";
const char* const kChannelFull = "频道已满，请选择其他服务器进行游戏.";
} // namespace

// Runs tests against a connected client whose boxes are recorded in the fixture's boxes list.
class Loss : public NetFixture {
protected:
    // Ticks until the client noticed the loss.
    void ExpectLossReported()
    {
        // Ticks until the client reports itself disconnected. The five extra ticks give a second
        // report a chance to appear, so a size check on boxes catches duplicates.
        ASSERT_TRUE(TickUntil([this] { return !client->IsConnected(); }));
        for (int i = 0; i < 5; ++i) client->Tick(); // reported once only
    }
    // The loss is told by one box, the lost-connection text.
    void ExpectOneLostBox()
    {
        ExpectLossReported();
        // Exactly one box is expected, and it carries the lost-connection text.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kLost);
    }
};

TEST_F(Loss, ServerCloseByConnectState)
{
    struct Case {
        const char* what;
        int32_t state;
        int32_t loginFlag;
        uint32_t standingMs; // game time between connect and close
        bool farewell;
        const char* text; // null: no box
    };
    const Case cases[] = {
        {"early close before the server login: server full", 3, 0, 100, false, kFull},
        {"late close during the server login", 3, 0, 20001, false, kLost},
        {"close after the server login", 3, 1, 100, false, kLost},
        {"connected, state 2", 2, 0, 100, false, kChannelFull},
        {"reconnect pending, state 1", 1, 0, 100, false, kChannelFull},
        {"lobby, room or play (state 0)", 0, 1, 100, false, kLost},
        {"after the farewell", 0, 1, 100, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        // A fresh server per case makes Accepted() == 1 count only this case's connection.
        testserver::GameServerDouble srv;
        ASSERT_TRUE(srv.Start());
        hosts = {"127.0.0.1"};
        ports = {srv.Port()};
        g_ConnectState = c.state;
        g_SessionData.serverLoginFlag = c.loginFlag;
        ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
        // Closing only after the session is ready and the server has accepted makes the close hit
        // an established connection.
        ASSERT_TRUE(srv.WaitUntil([&] { return client->Session().IsReady() && srv.Accepted() == 1; }, 5000));
        if (c.farewell) {
            Packet bye(0xFFF0);
            ASSERT_EQ(client->SendPacket(bye, 1, 0), 1);
            ASSERT_TRUE(srv.WaitForRequest(0xFFF0, 5000));
        }
        // The fixture's clock is advanced by hand, so "standing time" is game time, not wall time.
        clock.Advance(c.standingMs);
        srv.CloseAll();
        ExpectLossReported();
        if (!c.text) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].subId, 4095u);
            EXPECT_EQ(boxes[0].text, c.text);
        }
    }
}

TEST_F(Loss, RequestedDisconnectIsSilent)
{
    g_ConnectState = 0;
    StartAndConnect();
    EXPECT_EQ(client->Disconnect(), 1);
    for (int i = 0; i < 5; ++i) client->Tick();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Loss, BadLengthFromTheServerClosesTheConnection)
{
    // Lengths 0 and 3 are shorter than the 4-byte head, and 8193 is also refused. Each one ends
    // the connection with the lost box and queues nothing.
    for (uint16_t len : {0, 3, 8193}) {
        SCOPED_TRACE(len);
        boxes.clear();
        testserver::GameServerDouble srv;
        std::string err;
        ASSERT_TRUE(srv.LoadScript("bad-length " + std::to_string(len) + "\n", &err));
        ASSERT_TRUE(srv.Start());
        hosts = {"127.0.0.1"};
        ports = {srv.Port()};
        g_ConnectState = 0;
        ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
        ExpectOneLostBox();
        EXPECT_EQ(client->Session().ReceiveQueueCount(), 0u);
    }
}

TEST_F(Loss, CloseInTheMiddleOfAPacketIsALoss)
{
    g_ConnectState = 0;
    // The server closes partway through the 2003 reply, so the client holds part of a packet when
    // the socket ends.
    StartAndConnect("close-mid\non 2002 reply 2003 zero:100\n");
    ASSERT_TRUE(Send(2002));
    ExpectOneLostBox();
}

TEST_F(Loss, DroppedConnectionIsReported)
{
    g_ConnectState = 0;
    StartAndConnect();
    // With the Drop fault the next socket send fails, and the client treats that as a loss.
    plat::SetNetFault(plat::NetFault::Drop);
    EXPECT_TRUE(Send(2002)); // the send fails on the socket
    ExpectOneLostBox();
}

TEST_F(Loss, FailedConnectReconnectsToAnotherServerOfTheGroup)
{
    ASSERT_TRUE(server.Start());
    // A port nobody listens on: bind one, then close it.
    testserver::GameServerDouble gone;
    ASSERT_TRUE(gone.Start());
    int32_t deadPort = gone.Port();
    gone.Stop();

    g_ConnectState = 3; // the server login is under way
    hosts = {"127.0.0.1", "127.0.0.1"};
    ports = {deadPort, server.Port()};
    ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
    // The 15000 ms wait covers the failed connect to the dead port plus the retry to the second
    // entry.
    ASSERT_TRUE(server.WaitUntil([this] { return server.Accepted() == 1; }, 15000));
    ASSERT_TRUE(TickUntil([this] { return client->Session().ServerIndex() == 1; }));
    // One reconnect moved the client to server index 1, and no box was shown for the failed
    // attempt.
    EXPECT_EQ(g_ReconnectCount, 1);
    ASSERT_TRUE(Send(1000, 0, 0, 4));
    ASSERT_TRUE(server.WaitForRequest(1000, 5000));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(Loss, NoMoreThanThreeReconnectsPerRun)
{
    g_ConnectState = 3;
    // The count starts at 3. The next failure raises it to 4, and instead of a further retry the
    // loss is reported.
    g_ReconnectCount = 3;
    // Refuse makes every connect fail, so the port numbers are never reached.
    plat::SetNetFault(plat::NetFault::Refuse);
    hosts = {"127.0.0.1", "127.0.0.1"};
    ports = {1, 2};
    ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
    ExpectLossReported();
    EXPECT_EQ(g_ReconnectCount, 4);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kLost);
}

TEST_F(Loss, RefusedConnectWhileConnecting)
{
    g_ConnectState = 2;
    plat::SetNetFault(plat::NetFault::Refuse);
    hosts = {"127.0.0.1"};
    ports = {1};
    ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1); // the thread runs; the connect fails on it
    ExpectLossReported();
    ASSERT_EQ(boxes.size(), 1u);
    // In connect state 2 a refused connect shows the channel-full text, not the lost-connection
    // text.
    EXPECT_EQ(boxes[0].text, kChannelFull);
}

TEST_F(Loss, ConnectNeedsADottedAddress)
{
    hosts = {"game.example"};
    ports = {29000};
    // A host name that is not a dotted address is refused, and so is a null port list, each
    // returning 0 without connecting.
    EXPECT_EQ(client->Connect(0, 0, &hosts, &ports), 0);
    EXPECT_EQ(client->Connect(0, 0, &hosts, nullptr), 0);
    EXPECT_FALSE(client->IsConnected());
}

TEST(PacketQueueBound, CountsThePacketsOwnBytes)
{
    PacketQueue q;
    // The bound counts the 4-byte head of each packet. Ten empty packets make 40 bytes, so an
    // eleventh does not fit.
    q.SetBound(40);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(q.Push(Packet(static_cast<uint16_t>(100 + i)))) << i;
    EXPECT_EQ(q.Bytes(), 40u);
    EXPECT_FALSE(q.Push(Packet(200))) << "a 4-byte packet past the bound";
    EXPECT_EQ(q.Count(), 10u);
    Packet out;
    ASSERT_TRUE(q.Pop(&out));
    EXPECT_EQ(out.GetOpcode(), 100);
    // Popping returns the first packet pushed, opcode 100, and frees its 4 bytes, leaving 36.
    EXPECT_EQ(q.Bytes(), 36u);
    Packet big(300);
    big.WriteU32(0xA1B2C3D4);
    EXPECT_FALSE(q.Push(big)) << "8 bytes do not fit in 4";
    // An empty packet needs 4 bytes, exactly what is left, so it fits where the 8-byte one did
    // not.
    EXPECT_TRUE(q.Push(Packet(301)));
    // A packet comes back as it went in, read from the start of its payload.
    q.Clear();
    EXPECT_EQ(q.Bytes(), 0u);
    EXPECT_TRUE(q.Push(big));
    ASSERT_TRUE(q.Pop(&out));
    EXPECT_EQ(out.GetLength(), 8);
    EXPECT_EQ(out.ReadU32(), 0xA1B2C3D4u);
    EXPECT_FALSE(out.IsBad());
}

TEST_F(Loss, AStalledServerEndsTheConnectionAtTheSendQueueBound)
{
    g_ConnectState = 0;
    StartAndConnect();
    // With a 64 KiB bound and the server reading nothing, the 8000-byte sends fill the socket
    // buffers and then the queue.
    client->Session().SetQueueBound(64 * 1024);
    server.SetStall(true);
    // The socket buffers take their fill, then the queue its bound.
    for (int i = 0; i < 8000 && client->Session().IsRunning(); ++i) Send(3011, 0, 0, 8000);
    EXPECT_FALSE(client->Session().IsRunning()) << "the connection outlived the bound";
    // The end record names the send queue as the reason, and the queue is emptied when the
    // connection ends.
    EXPECT_NE(client->Session().GetEndRecord().reason.find("send queue"), std::string::npos);
    ExpectOneLostBox();
    EXPECT_EQ(client->Session().SendQueueCount(), 0u);
}

TEST_F(Loss, AServerSendingFasterThanTheGameReadsEndsAtTheReceiveQueueBound)
{
    g_ConnectState = 0;
    StartAndConnect();
    client->Session().SetQueueBound(4096);
    // Nothing ticks: the packets stay queued. 4096 / 104 bytes: 39 fit.
    Packet p(2003);
    for (int k = 0; k < 100; ++k) p.WriteU8(static_cast<uint8_t>(k));
    // 40 packets would need 40 × 104 = 4160 bytes, over the 4096 bound, so the 40th push below
    // ends the connection.
    for (int i = 0; i < 39; ++i) server.Push(p);
    ASSERT_TRUE(WaitReceived(39));
    EXPECT_TRUE(client->Session().IsRunning());
    server.Push(p);
    ASSERT_TRUE(server.WaitUntil([this] { return !client->Session().IsRunning(); }, 5000));
    EXPECT_NE(client->Session().GetEndRecord().reason.find("receive queue"), std::string::npos);
    ExpectOneLostBox();
}

TEST_F(Loss, ARequestedDisconnectNeverWaitsOnAStalledServer)
{
    g_ConnectState = 0;
    StartAndConnect();
    server.SetStall(true);
    // Sends continue until something waits in the send queue, so Disconnect has queued data the
    // stalled server will not take.
    for (int i = 0; i < 2000 && client->Session().SendQueueCount() == 0; ++i) Send(3011, 0, 0, 8000);
    ASSERT_GT(client->Session().SendQueueCount(), 0u) << "the socket buffers never filled";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->Disconnect(), 1);
    const auto spent = std::chrono::steady_clock::now() - start;
    // It used to wait a second for the peer on the game's own thread.
    EXPECT_LT(spent, std::chrono::milliseconds(500));
    // Disconnect empties the send queue and, being requested, shows no box.
    EXPECT_EQ(client->Session().SendQueueCount(), 0u);
    for (int i = 0; i < 5; ++i) client->Tick();
    EXPECT_TRUE(boxes.empty());
}

// The server's fault switches fire on their request only, and once: the
// request before it is answered, the faulted one is not.
TEST_F(Loss, FaultSwitchesFireOnceOnTheirRequest)
{
    struct Case {
        const char* fault;
        bool lost; // the connection ends (else it stays, silent)
    };
    // close and bad-length end the connection with the lost box. stall keeps the connection but
    // answers nothing more.
    for (const Case& c : {Case{"close", true}, Case{"bad-length", true}, Case{"stall", false}}) {
        SCOPED_TRACE(c.fault);
        boxes.clear();
        testserver::GameServerDouble srv;
        std::string err;
        // The fault is tied to request 2004, so the 2002 before it still gets its 2003 reply.
        ASSERT_TRUE(srv.LoadScript(std::string("fault ") + c.fault +
                                       " at 2004\non 2002 reply 2003 u32:0\non 2004 reply 2006 i32:0\n",
                                   &err))
            << err;
        ASSERT_TRUE(srv.Start());
        hosts = {"127.0.0.1"};
        ports = {srv.Port()};
        g_ConnectState = 0;
        ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
        ASSERT_TRUE(srv.WaitUntil([&] { return client->Session().IsReady() && srv.Accepted() == 1; }, 5000));
        ASSERT_TRUE(Send(2002, 1));
        ASSERT_TRUE(WaitReceived());
        client->Tick();
        // IsPending(0) reads 0 once the 2003 reply has been handled.
        EXPECT_EQ(client->IsPending(0), 0); // 2003 came
        ASSERT_TRUE(Send(2004, 1));
        ASSERT_TRUE(srv.WaitForRequest(2004, 5000));
        if (c.lost) {
            ExpectOneLostBox();
            EXPECT_EQ(boxes[0].subId, 4095u);
            continue;
        }
        // Silent: nothing comes, the reply falls due, and the server reads
        // nothing more on that connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client->Tick();
        EXPECT_EQ(client->Session().ReceiveQueueCount(), 0u);
        ASSERT_TRUE(Send(2002, 0));
        // Advancing the clock 1 ms past the reply timeout plus the check interval makes the next
        // tick fire the timeout.
        clock.Advance(NetClient::kReplyTimeoutMs + NetClient::kTimeoutCheckMs + 1);
        client->Tick();
        ASSERT_EQ(boxes.size(), 1u);
        // Sub id 4093 marks the timeout box, distinct from the 4095 box of a lost connection.
        EXPECT_EQ(boxes[0].subId, 4093u);
        // The server counted only the first 2002; after the stall it read nothing more, yet the
        // client stays connected.
        EXPECT_EQ(srv.CountRequests(2002), 1u);
        EXPECT_TRUE(client->IsConnected());
        client->Disconnect();
    }
}

TEST(ScriptFaults, BadDirectivesAreRefusedWithTheirLine)
{
    for (const char* bad : {"fault close 2002", "fault crash at 2002", "fault stall at", "fault stall at x"}) {
        testserver::Script s;
        std::string err;
        EXPECT_FALSE(testserver::ParseScript(std::string("merge\n") + bad + "\n", &s, &err)) << bad;
        EXPECT_EQ(err.rfind("line 2: ", 0), 0u) << err;
    }
    testserver::Script s;
    std::string err;
    // The request may be written in hex: 0x1389 is parsed as 5001.
    ASSERT_TRUE(testserver::ParseScript("fault bad-length at 0x1389\n", &s, &err)) << err;
    ASSERT_EQ(s.faults.size(), 1u);
    EXPECT_EQ(s.faults[0].request, 5001);
    EXPECT_EQ(s.faults[0].kind, testserver::ScriptFault::Kind::BadLength);
}
