// How a lost connection is reported, by connect state.
#include "NetFixture.h"

namespace {
const char* const kLost = "和服务器的连接被断开.";
const char* const kFull = "由于服务器所容纳的人数已满,无法进入游戏,请使用其他服务器或请稍后再试.";
const char* const kChannelFull = "频道已满，请选择其他服务器进行游戏.";
} // namespace

class Loss : public NetFixture {
protected:
    // Ticks until the client noticed the loss.
    void ExpectLossReported()
    {
        ASSERT_TRUE(TickUntil([this] { return !client->IsConnected(); }));
        for (int i = 0; i < 5; ++i) client->Tick(); // reported once only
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
        testserver::GameServerDouble srv;
        ASSERT_TRUE(srv.Start());
        hosts = {"127.0.0.1"};
        ports = {srv.Port()};
        g_ConnectState = c.state;
        g_SessionData.serverLoginFlag = c.loginFlag;
        ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
        ASSERT_TRUE(srv.WaitUntil([&] { return client->Session().IsReady() && srv.Accepted() == 1; }, 5000));
        if (c.farewell) {
            Packet bye(0xFFF0);
            ASSERT_EQ(client->SendPacket(bye, 1, 0), 1);
            ASSERT_TRUE(srv.WaitForRequest(0xFFF0, 5000));
        }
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
        ExpectLossReported();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kLost);
        EXPECT_EQ(client->Session().ReceiveQueueCount(), 0u);
    }
}

TEST_F(Loss, CloseInTheMiddleOfAPacketIsALoss)
{
    g_ConnectState = 0;
    StartAndConnect("close-mid\non 2002 reply 2003 zero:100\n");
    ASSERT_TRUE(Send(2002));
    ExpectLossReported();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kLost);
}

TEST_F(Loss, DroppedConnectionIsReported)
{
    g_ConnectState = 0;
    StartAndConnect();
    plat::SetNetFault(plat::NetFault::Drop);
    EXPECT_TRUE(Send(2002)); // the send fails on the socket
    ExpectLossReported();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kLost);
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
    ASSERT_TRUE(server.WaitUntil([this] { return server.Accepted() == 1; }, 15000));
    ASSERT_TRUE(TickUntil([this] { return client->Session().ServerIndex() == 1; }));
    EXPECT_EQ(g_ReconnectCount, 1);
    ASSERT_TRUE(Send(1000, 0, 0, 4));
    ASSERT_TRUE(server.WaitForRequest(1000, 5000));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(Loss, NoMoreThanThreeReconnectsPerRun)
{
    g_ConnectState = 3;
    g_ReconnectCount = 3;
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
    EXPECT_EQ(boxes[0].text, kChannelFull);
}

TEST_F(Loss, ConnectNeedsADottedAddress)
{
    hosts = {"game.example"};
    ports = {29000};
    EXPECT_EQ(client->Connect(0, 0, &hosts, &ports), 0);
    EXPECT_EQ(client->Connect(0, 0, &hosts, nullptr), 0);
    EXPECT_FALSE(client->IsConnected());
}
