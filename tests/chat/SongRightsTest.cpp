// The song rights: the flag word of a song under each pass, its expiry, the
// channel's mode and the song's kind; the 2024 report and the trimmed song
// list.
#include "ChatFixture.h"

#include "Game/MusicList.h"
#include "Interface/Screens/SongRights.h"
#include "platform/system/Clock.h"

using namespace chattest;

namespace {

// Song turns each kind into one music entry. The id is 100 + kind, except for kSong235, which gets
// 235. Only kPricedNoChart has localFlag 0, every kind but kFree is priced at 500, kTunefolder
// sets its artist, and kNewSong sets sideValues[0].
enum Kind { kFree, kPriced, kPricedNoChart, kOwned, kSong235, kTunefolder, kNewSong };

MusicEntry Song(Kind kind)
{
    MusicEntry e;
    e.header.songId = kind == kSong235 ? 235 : 100 + kind;
    e.localFlag = kind == kPricedNoChart ? 0 : 1;
    e.cashPrice = kind == kFree ? 0 : 500;
    if (kind == kTunefolder) std::strcpy(e.header.artist, "Tunefolder");
    if (kind == kNewSong) e.sideValues[0] = 1;
    return e;
}

// One FlagWord case: the session's pass kind, its seconds, the channel mode, the song set-up and
// the flag word expected.
struct RightsCase {
    const char* name;
    int32_t passKind;
    int32_t passSeconds; // left on the pass, or -1: run out
    int32_t channelMode;
    Kind kind;
    int32_t flags;
};

// Every priced song without a usable pass expects 0x8. The passes that open it expect 0x9 or 0xf.
// The no-chart song expects 0x7 even under a day pass.
const RightsCase kRights[] = {
    {"FreeSongWithoutPass", 0, 0, 0, kFree, 0xf},
    {"PricedSongWithoutPass", 0, 0, 0, kPriced, 0x8},
    {"NoChartNeverUsable", 8, 100, 0, kPricedNoChart, 0x7},
    {"OwnedSong", 0, 0, 0, kOwned, 0xf},
    {"EasyPassOpensDifficulty0", 2, 100, 0, kPriced, 0x9},
    {"EasyPassNotSong235", 2, 100, 0, kSong235, 0x8},
    {"EasyPassInAFreeChannel", 2, 100, 2, kPriced, 0x8},
    {"FreeSongInAFreeChannel", 2, 100, 2, kFree, 0xf},
    {"DayPass", 8, 100, 0, kPriced, 0xf},
    {"DayPassRunOut", 8, -1, 0, kPriced, 0x8},
    {"DayPassInAnEasyChannel", 8, 100, 1, kPriced, 0x9},
    {"NewSongsPassOnANewSong", 4, 100, 0, kNewSong, 0xf},
    {"NewSongsPassOnAnOldSong", 4, 100, 0, kPriced, 0x8},
    {"Bit6WithoutTime", 64 | 1024, -1, 0, kPriced, 0x8},
    {"Pass1HasNoTimeLimit", 1, 0, 0, kPriced, 0xf},
    {"Pass1NotTunefolder", 1, 0, 0, kTunefolder, 0x8},
    {"WeekendPass1056", 1056, 100, 0, kSong235, 0x8},
    {"UnknownTimedPass", 1024, 100, 0, kPriced, 0x8},
};

class SongRightsTest : public ChatTest, public ::testing::WithParamInterface<RightsCase> {
protected:
    void TearDown() override
    {
        g_MusicList.clear();
        ChatTest::TearDown();
    }
};

TEST_P(SongRightsTest, FlagWord)
{
    const RightsCase& c = GetParam();
    auto* lobby = Enter<StateLobby>(3);
    ASSERT_NE(lobby, nullptr);
    g_MusicList = {Song(c.kind)};
    // kOwned's id is 103, which this list marks as owned.
    g_SessionData.ownedSongIds = {100 + kOwned};
    g_SessionData.passKind = c.passKind;
    g_SessionData.channelMode = c.channelMode;
    // The pass seconds were stamped 50 s ago.
    g_SessionData.passTime = plat::TimeGetTime() - 50000;
    g_SessionData.passValue = c.passSeconds < 0 ? 50 : c.passSeconds;
    if (c.passSeconds == 0) g_SessionData.passValue = 0;
    lobby->UpdateSongRights();
    EXPECT_EQ(g_MusicList[0].flagWord, c.flags);
    if (c.kind == kFree || c.kind == kOwned) {
        EXPECT_EQ(g_MusicList[0].ownedFlag, 1);
    }
    // A run-out pass is expected to lose every bit under 0x7fe from passKind.
    if (c.passSeconds < 0) {
        EXPECT_EQ(g_SessionData.passKind & 0x7fe, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rights, SongRightsTest, ::testing::ValuesIn(kRights),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SongRightsReport, TheBodyBytes)
{
    Packet p(2024);
    WriteSongRights(p, {17, 0x1000, 300}, {0xf, 0xf, 0x9});
    // The body is a 4-byte count, then 2 bytes per kept song. The count is 2 because the 0x1000 id
    // is dropped.
    const std::vector<uint8_t> body(p.Body() + 4, p.Body() + p.GetLength());
    // The id above 12 bits is left out.
    EXPECT_EQ(body, (std::vector<uint8_t>{2, 0, 0, 0, 0x11, 0xF0, 0x2C, 0x91}));

    Packet big(2024);
    std::vector<int32_t> ids(5000, 1), flags(5000, 9);
    WriteSongRights(big, ids, flags);
    EXPECT_FALSE(big.IsBad());
    // 5000 entries are capped at kMaxSongRights without marking the packet bad: 4 bytes of header,
    // 4 of count and 2 for each entry.
    EXPECT_EQ(big.GetLength(), 4u + 4u + 2u * kMaxSongRights);
}

class SongRightsSendTest : public ChatTest {};

TEST_F(SongRightsSendTest, OnceAChannelReportedAndTheListTrimmed)
{
    auto* lobby = Enter<StateLobby>(3);
    ASSERT_NE(lobby, nullptr);
    g_SongRightsSent = 0;
    g_MusicList = {Song(kFree), Song(kPriced), Song(kPricedNoChart)};
    g_LocalPlayer.songCount = 3;
    g_LocalPlayer.songIds[0] = 100 + kFree;
    g_LocalPlayer.songIds[1] = 100 + kPriced;
    g_LocalPlayer.songIds[2] = 100 + kPricedNoChart;
    // Only the first of two 2011 messages reports. The report keeps only the free song, whose
    // flags are 0xf, and songIds is trimmed to it.
    lobby->OnMessage(17, 2011, 0, 0);
    lobby->OnMessage(17, 2011, 0, 0);
    EXPECT_EQ(g_SongRightsSent, 1);
    EXPECT_EQ(Flush(), (std::vector<Sent>{{2024, {1, 0, 0, 0, 100 + kFree, 0xF0}}}));
    EXPECT_EQ(g_LocalPlayer.songCount, 1);
    EXPECT_EQ(g_LocalPlayer.songIds[0], 100 + kFree);
    // This fixture has no TearDown of its own, so the globals are reset here before later tests
    // run.
    g_MusicList.clear();
    g_SongRightsSent = 0;
}

} // namespace
