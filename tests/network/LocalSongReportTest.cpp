// The report of a local chart: one 5012 with the song id | 0x8000, no reply booked.
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "NetFixture.h"

TEST_F(NetFixture, ReportLocalSongSendsOne5012AndBooksNothing)
{
    StartAndConnect();
    g_MusicList.assign(1, MusicEntry{});
    g_MusicList[0].header.songId = 123;
    g_MusicList[0].flagWord = 1;
    StateManager manager;
    EXPECT_EQ(manager.ReportLocalSong(123), 1);
    EXPECT_EQ(g_MusicList[0].localFlag, 1);
    EXPECT_EQ(g_MusicList[0].flagWord, 9);
    EXPECT_TRUE(client->Book().empty());
    EXPECT_EQ(manager.ReportLocalSong(77), 0); // not in the catalogue
    ASSERT_TRUE(server.WaitForRequests(5012, 2, 5000));
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    Packet& p = reqs[0].packet;
    EXPECT_EQ(p.GetLength(), 6u); // the 4-byte head and the u16
    p.Reset();
    EXPECT_EQ(p.ReadU16(), 123 | 0x8000);
    g_MusicList.clear();
}
