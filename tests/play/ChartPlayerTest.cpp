// The chart player: a whole chart played by key presses at known times, the
// scoring rules one judgement at a time, the BAD->COOL stock, long-note and
// life messages, sounds, speeds, volumes, the note type and the item options.
// At 125 BPM a tick lasts exactly 10 ms.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Game/ChartPlayer.h"
#include "Game/ChartWriter.h"
#include "Interface/Framework/StateBase.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "platform/system/Clock.h"
#include "platform/system/Profile.h"
#include "support/TestSupport.h"

namespace {

struct SoundCall {
    std::string what;
    int slot, a, b, channel;
    bool operator==(const SoundCall& o) const
    {
        return what == o.what && slot == o.slot && a == o.a && b == o.b && channel == o.channel;
    }
};

std::ostream& operator<<(std::ostream& os, const SoundCall& c)
{
    return os << c.what << "(" << c.slot << "," << c.a << "," << c.b << "," << c.channel << ")";
}

class RecordingSound : public ChartSoundSink {
public:
    bool PlayKeySound(int slot, int volume, int pan, int channel) override
    {
        calls.push_back({"play", slot, volume, pan, channel});
        return true;
    }
    bool StopKeySound(int slot, int channel) override
    {
        calls.push_back({"stop", slot, 0, 0, channel});
        return true;
    }
    void PauseKeySounds() override { calls.push_back({"pause", 0, 0, 0, 0}); }
    void ResumeKeySounds() override { calls.push_back({"resume", 0, 0, 0, 0}); }
    void FreeKeySounds() override { calls.push_back({"free", 0, 0, 0, 0}); }
    void SetNoteKeyVolume(int v, bool apply) override { calls.push_back({"keyvol", v, apply, 0, 0}); }
    void SetNoteBGVolume(int v, bool apply) override { calls.push_back({"bgvol", v, apply, 0, 0}); }
    int GetNoteKeyVolume() override { return keyVolume; }
    int GetNoteBGVolume() override { return bgVolume; }

    std::vector<SoundCall> Of(const std::string& what) const
    {
        std::vector<SoundCall> out;
        for (const SoundCall& c : calls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }

    std::vector<SoundCall> calls;
    int keyVolume = 200;
    int bgVolume = 120;
};

// The play screen as the chart player sees it.
class RecordingScreen : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t) override
    {
        messages.push_back({type, code, static_cast<int32_t>(pointer)});
        return 0;
    }
    int SendRequest(int32_t opcode, int32_t argument) override
    {
        requests.push_back({opcode, argument});
        return 0;
    }
    int Count(int32_t code) const
    {
        int n = 0;
        for (const auto& m : messages) n += m[1] == code;
        return n;
    }

    std::vector<std::array<int32_t, 3>> messages;
    std::vector<std::pair<int32_t, int32_t>> requests;
};

// A chart player that loads its chart from memory and records what it was
// asked to load.
class TestPlayer : public ChartPlayer {
public:
    int LoadNotes(const char* path, int32_t songId, int difficulty, int orderType, int seed) override
    {
        lastPath = path;
        lastSongId = songId;
        lastOrder = orderType;
        lastSeed = seed;
        if (chartBytes.empty())
            return 0;
        ChartLoadOptions o;
        o.songListCheck = false;
        o.loadSamples = false;
        return GetChart().LoadFromMemory(chartBytes.data(), chartBytes.size(), path, songId, difficulty, orderType,
                                         seed, o);
    }

    std::vector<uint8_t> chartBytes;
    std::string lastPath;
    int32_t lastSongId = -1;
    int lastOrder = -1;
    int lastSeed = -1;
};

std::vector<uint8_t> BuildChart(const std::string& text)
{
    ChartSource src;
    std::string error;
    EXPECT_TRUE(ParseChartText(text, &src, &error)) << error;
    return WriteChart(src);
}

constexpr uint32_t kNoSound = 0x01000000;
constexpr uint32_t kLongStart = 0x02000000;
constexpr uint32_t kLongEnd = 0x03000000;

class ChartPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClockSource(&clock);
        g_SessionData.currentRoom = CurrentRoom{};
        g_SessionData.currentRoom.songWord = 8888; // the charts' default song id
        g_LocalPlayer.Reset();
        g_LocalPlayer.ResetPlayStats(1);
        player.SetSoundSink(&sound);
        player.Reset();
        player.SetOwner(&screen);
        player.SetRequestSender([this](int32_t opcode, int32_t argument) { return screen.SendRequest(opcode, argument); });
    }
    void TearDown() override
    {
        plat::SetClockSource(nullptr);
        g_SessionData.currentRoom = CurrentRoom{};
        g_LocalPlayer.Reset();
        g_ItemMgr.Clear();
    }
    // Loads a chart of one note so the difficulty's life table is set.
    void LoadAt(int difficulty)
    {
        g_SessionData.currentRoom.difficulty = static_cast<uint8_t>(difficulty);
        player.chartBytes = BuildChart("bpm 125\nsample t.kvm\ndifficulty " + std::to_string(difficulty) +
                                       "\npkg 0 2 s1\n");
        ASSERT_EQ(player.LoadChart("t.kvm"), 1);
    }
    int Judge(uint32_t grade, uint32_t event = 0x5, int lane = 0)
    {
        return ChartPlayer::JudgementCallback(CHART_JUDGED, event, grade, lane, &player);
    }

    plat::FakeClock clock{0};
    RecordingSound sound;
    RecordingScreen screen;
    TestPlayer player;
};

// 35 notes: 30 COOL, a GOOD, a BAD (the stock makes it a COOL), a MISS, a
// BAD (stock again), a BAD. Notes stand every 48 ticks, note k on lane k % 7,
// with sample k + 1, plus a background-bank sample at the start.
enum class Hit { Cool, Good, Bad, Miss };

std::vector<Hit> Sequence()
{
    std::vector<Hit> s(30, Hit::Cool);
    s.insert(s.end(), {Hit::Good, Hit::Bad, Hit::Miss, Hit::Bad, Hit::Bad});
    return s;
}

std::string WholeChartText(int difficulty, size_t notes)
{
    std::string text = "bpm 125\ntitle Whole\nsample whole.kvm\nseconds 20 20 20\ndifficulty " +
                       std::to_string(difficulty) + "\npkg 0 9 b3\n";
    for (size_t k = 0; k < notes; ++k) {
        std::string slots[4] = {".", ".", ".", "."};
        slots[k % 4] = "s" + std::to_string(k + 1);
        text += "pkg " + std::to_string(k / 4) + " " + std::to_string(2 + k % 7) + " " + slots[0] + " " + slots[1] +
                " " + slots[2] + " " + slots[3] + "\n";
    }
    return text;
}

struct Expect {
    int difficulty;
    uint16_t life;
    uint8_t mode;
};

void PrintTo(const Expect& e, std::ostream* os) { *os << "difficulty " << e.difficulty << ", mode " << int(e.mode); }

class WholeChart : public ChartPlayerTest, public ::testing::WithParamInterface<Expect> {};

TEST_P(WholeChart, PlayedByKeyPresses)
{
    const Expect e = GetParam();
    const std::vector<Hit> hits = Sequence();
    g_SessionData.currentRoom.mode = e.mode;
    g_SessionData.currentRoom.difficulty = static_cast<uint8_t>(e.difficulty);
    g_SessionData.currentRoom.speed = 3;
    g_LocalPlayer.slotIndex = 4;
    player.chartBytes = BuildChart(WholeChartText(e.difficulty, hits.size()));
    ASSERT_EQ(player.LoadChart("whole.kvm"), 1);

    const uint32_t t0 = 50000;
    clock.Set(t0);
    player.Begin();
    EXPECT_EQ(player.GetState(), ChartPlayer::STATE_PLAYING);
    EXPECT_EQ(player.GetPixelsPerTick(), 5);
    const uint32_t songStart = t0 + NoteChart::kLeadInMs;

    // Key events at device times: a press and, 1 ms later, its release.
    std::multimap<uint32_t, std::pair<int, int>> keys;
    for (size_t k = 0; k < hits.size(); ++k) {
        int offsetTicks = hits[k] == Hit::Cool ? 0 : hits[k] == Hit::Good ? 10 : 22;
        if (hits[k] == Hit::Miss)
            continue;
        uint32_t t = songStart + 10 * (48 * static_cast<uint32_t>(k) + offsetTicks) + 5;
        keys.emplace(t, std::make_pair(static_cast<int>(k % 7), 1));
        keys.emplace(t + 1, std::make_pair(static_cast<int>(k % 7), 0));
    }
    // Frames every 7 ms; each frame first hands over the keys stamped before it.
    uint32_t now = t0;
    for (int frame = 0; frame < 20000 && player.GetState() != ChartPlayer::STATE_ENDED; ++frame) {
        now += 7;
        clock.Set(now);
        while (!keys.empty() && keys.begin()->first <= now) {
            auto [lane, pressed] = keys.begin()->second;
            EXPECT_EQ(player.PushLaneKey(lane, pressed, keys.begin()->first), 1);
            keys.erase(keys.begin());
        }
        player.Draw();
    }
    ASSERT_EQ(player.GetState(), ChartPlayer::STATE_ENDED);

    const PlayerRecord& r = g_LocalPlayer;
    EXPECT_EQ(r.coolCount, 32);
    EXPECT_EQ(r.goodCount, 1);
    EXPECT_EQ(r.badCount, 1);
    EXPECT_EQ(r.missCount, 1);
    EXPECT_EQ(r.combo, 0);
    EXPECT_EQ(r.maxCombo, 31);
    // 26 COOLs at chain 0, then chain 1: 4 COOLs, the GOOD and the stocked
    // BAD; the MISS breaks the chain; a stocked BAD at chain 0; a BAD.
    EXPECT_EQ(r.score, 26 * 200 + 4 * 210 + 105 + 210 - 10 + 200 + 4);
    EXPECT_EQ(r.life, e.life);
    EXPECT_EQ(r.kezPoints, 0);
    EXPECT_EQ(r.kezChain, 0);
    EXPECT_EQ(r.maxKezChain, 1);
    EXPECT_EQ(r.kezCount, 1);
    EXPECT_EQ(r.coolGuard, 0);
    EXPECT_EQ(r.coolStreak, 0);

    // The chain rose once: a request in room modes 1 and 2, a message in 0
    // and 3, neither in any other mode.
    if (e.mode == 1 || e.mode == 2) {
        EXPECT_EQ(screen.requests, (std::vector<std::pair<int32_t, int32_t>>{{4014, 1}}));
        EXPECT_EQ(screen.Count(ChartPlayer::kMsgKezChain), 0);
    } else if (e.mode == 4) {
        EXPECT_TRUE(screen.requests.empty());
        EXPECT_EQ(screen.Count(ChartPlayer::kMsgKezChain), 0);
    } else {
        EXPECT_TRUE(screen.requests.empty());
        ASSERT_EQ(screen.Count(ChartPlayer::kMsgKezChain), 1);
        for (const auto& m : screen.messages) {
            if (m[1] == ChartPlayer::kMsgKezChain) {
                EXPECT_EQ(m[2], 4);
            }
        }
    }
    // Life moved at the MISS and at the two BADs after it.
    EXPECT_EQ(screen.Count(ChartPlayer::kMsgLifeChanged), 3);

    // Every judged note but the MISS sounded on its lane's channel; the
    // background sample sounded from the bank at full volume, centred.
    std::vector<SoundCall> plays = sound.Of("play");
    ASSERT_EQ(plays.size(), hits.size());
    EXPECT_EQ(plays[0], (SoundCall{"play", 1002, 16, 8, 9}));
    size_t p = 1;
    for (size_t k = 0; k < hits.size(); ++k) {
        if (hits[k] == Hit::Miss)
            continue;
        EXPECT_EQ(plays[p], (SoundCall{"play", static_cast<int>(k), 16, 8, static_cast<int>(k % 7) + 2})) << k;
        ++p;
    }
    EXPECT_GT(player.GetElapsedSeconds(), 48 * 34 * 0.01);
    EXPECT_EQ(player.ComputeProgress(), static_cast<uint16_t>(player.GetElapsedSeconds() * 100 / 20));
}

INSTANTIATE_TEST_SUITE_P(EachDifficulty, WholeChart,
                         ::testing::Values(Expect{0, 943, 0}, Expect{1, 955, 1}, Expect{2, 966, 3},
                                           Expect{0, 943, 2}, Expect{1, 955, 4}),
                         [](const ::testing::TestParamInfo<Expect>& info) {
                             return "Difficulty" + std::to_string(info.param.difficulty) + "Mode" +
                                    std::to_string(info.param.mode);
                         });

TEST_F(ChartPlayerTest, LifeTableByDifficulty)
{
    const int32_t table[3][4] = {{3, 2, -10, -50}, {2, 1, -7, -40}, {1, 0, -5, -30}};
    const int types[4] = {ChartPlayer::GRADE_COOL, ChartPlayer::GRADE_GOOD, ChartPlayer::GRADE_BAD,
                          ChartPlayer::GRADE_MISS};
    for (int d = 0; d < 3; ++d) {
        LoadAt(d);
        for (int g = 0; g < 4; ++g) {
            g_LocalPlayer.life = 500;
            screen.messages.clear();
            player.OnJudgement(0, types[g]);
            EXPECT_EQ(g_LocalPlayer.life, 500 + table[d][g]) << d << " " << g;
            // In difficulty 2 a GOOD leaves life alone and says nothing.
            EXPECT_EQ(screen.Count(ChartPlayer::kMsgLifeChanged), table[d][g] != 0 ? 1 : 0) << d << " " << g;
        }
    }
    // Life stays within 0..1000.
    g_LocalPlayer.life = 999;
    player.OnJudgement(0, ChartPlayer::GRADE_COOL);
    EXPECT_EQ(g_LocalPlayer.life, 1000);
    g_LocalPlayer.life = 20;
    player.OnJudgement(0, ChartPlayer::GRADE_MISS);
    EXPECT_EQ(g_LocalPlayer.life, 0);
}

TEST_F(ChartPlayerTest, AtLifeZero)
{
    LoadAt(0);
    PlayerRecord& r = g_LocalPlayer;
    r.life = 0;
    r.score = 100;
    r.kezChain = 3;
    EXPECT_EQ(player.OnJudgement(2, ChartPlayer::GRADE_COOL), 0);
    EXPECT_EQ(r.coolCount, 1);
    EXPECT_EQ(r.combo, 1);
    EXPECT_EQ(r.score, 100);
    EXPECT_EQ(r.life, 0);
    EXPECT_EQ(r.kezPoints, 0);
    player.OnJudgement(2, ChartPlayer::GRADE_MISS);
    EXPECT_EQ(r.missCount, 0); // not counted
    EXPECT_EQ(r.combo, 0);
    EXPECT_EQ(r.kezChain, 3);  // the chain is not touched
    EXPECT_EQ(player.GetLaneJudgement(2), 0);
    player.OnJudgement(2, ChartPlayer::GRADE_BAD);
    EXPECT_EQ(r.badCount, 1);
    EXPECT_EQ(r.score, 100);
    EXPECT_TRUE(screen.messages.empty());
}

TEST_F(ChartPlayerTest, ScoreKezChainAndItsTable)
{
    LoadAt(0);
    PlayerRecord& r = g_LocalPlayer;
    // A MISS at score 7 leaves 0.
    r.score = 7;
    player.OnJudgement(0, ChartPlayer::GRADE_MISS);
    EXPECT_EQ(r.score, 0);
    // With COOLs only the chain rises after 26 and then every 25 more.
    r.life = 1000;
    std::vector<int> rises;
    for (int i = 1; i <= 76; ++i)
        if (player.OnJudgement(0, ChartPlayer::GRADE_COOL))
            rises.push_back(i);
    EXPECT_EQ(rises, (std::vector<int>{26, 51, 76}));
    EXPECT_EQ(player.GetChainShown(), 3);
    EXPECT_EQ(player.GetChainRaised(), 1);
    // Past the 400 thresholds the chain goes on in steps of 50.
    r.kezChain = 400;
    r.kezPoints = 20049;
    EXPECT_EQ(player.OnJudgement(0, ChartPlayer::GRADE_COOL), 1);
    EXPECT_EQ(r.kezChain, 401);
    EXPECT_EQ(player.KezThreshold(401), 20100u);
    // A BAD keeps the best chain and resets points and chain.
    player.OnJudgement(0, ChartPlayer::GRADE_BAD);
    EXPECT_EQ(r.maxKezChain, 401);
    EXPECT_EQ(r.kezChain, 0);
    EXPECT_EQ(r.kezPoints, 0);
}

TEST_F(ChartPlayerTest, BadToCoolStock)
{
    LoadAt(0);
    PlayerRecord& r = g_LocalPlayer;
    for (int i = 0; i < 15; ++i) Judge(0x10);
    EXPECT_EQ(r.coolGuard, 1);
    EXPECT_EQ(r.coolStreak, 0);
    Judge(0x40);
    EXPECT_EQ(r.coolGuard, 0);
    EXPECT_EQ(r.coolCount, 16);
    EXPECT_EQ(r.badCount, 0);
    EXPECT_EQ(r.combo, 16);

    // The stock never passes 5; while full, the streak stands still.
    for (int i = 0; i < 15 * 7; ++i) Judge(0x10);
    EXPECT_EQ(r.coolGuard, 5);
    int streak = r.coolStreak;
    Judge(0x10);
    EXPECT_EQ(r.coolStreak, streak);

    // Unscored play (state 6) neither fills nor spends the stock.
    r.playState = 6;
    int bad = r.badCount, cool = r.coolCount;
    Judge(0x40);
    EXPECT_EQ(r.coolGuard, 5);
    EXPECT_EQ(r.badCount, bad);
    EXPECT_EQ(r.coolCount, cool);
    r.coolGuard = 0;
    r.coolStreak = 14;
    Judge(0x10);
    EXPECT_EQ(r.coolGuard, 0);
    EXPECT_EQ(r.coolStreak, 15);
}

TEST_F(ChartPlayerTest, LongNoteMessagesAndSounds)
{
    LoadAt(0);
    // Hit COOL: the start is held (100), its end released (101, no sound).
    Judge(0x10, kLongStart | 7, 3);
    Judge(0x20, kLongEnd | 7, 3);
    ASSERT_EQ(screen.messages.size(), 2u);
    EXPECT_EQ(screen.messages[0], (std::array<int32_t, 3>{17, ChartPlayer::kMsgLongHeld, 3}));
    EXPECT_EQ(screen.messages[1], (std::array<int32_t, 3>{17, ChartPlayer::kMsgLongReleased, 3}));
    EXPECT_EQ(sound.Of("play"), (std::vector<SoundCall>{{"play", 6, 16, 8, 5}}));

    // A start hit BAD drops its end as a MISS without any message.
    screen.messages.clear();
    Judge(0x40, kLongStart | 7, 1);
    Judge(0x180, kLongEnd | 7, 1);
    EXPECT_TRUE(screen.Count(ChartPlayer::kMsgLongHeld) + screen.Count(ChartPlayer::kMsgLongReleased) == 0);
    EXPECT_EQ(g_LocalPlayer.missCount, 1);
    // A missed end says it was let go.
    screen.messages.clear();
    Judge(0x80, kLongEnd | 7, 6);
    EXPECT_EQ(screen.Count(ChartPlayer::kMsgLongReleased), 1);
}

TEST_F(ChartPlayerTest, SamplesBySlotVolumeAndPan)
{
    struct Case {
        uint32_t event;
        int channel;
        SoundCall want;
    } cases[] = {
        {0x00000001, 2, {"play", 0, 16, 8, 2}},
        {0x00A30010, 4, {"play", 15, 10, 3, 4}},
        {0x04A30002, 12, {"play", 1001, 16, 8, 12}}, // the bank ignores volume and pan
        {0x01000005, 3, {"stop", 4, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        sound.calls.clear();
        player.PlaySample(c.event, c.channel);
        ASSERT_EQ(sound.calls.size(), 1u) << std::hex << c.event;
        EXPECT_EQ(sound.calls[0], c.want);
    }
    sound.calls.clear();
    player.PlaySample(0x00F00000, 2); // sample 0 names no sound
    EXPECT_TRUE(sound.calls.empty());
    // A background event with bit 24 is not sounded; an empty press sounds
    // its note on the lane's channel.
    ChartPlayer::JudgementCallback(CHART_BACKGROUND, 0x01000003, 11, 0, &player);
    EXPECT_TRUE(sound.calls.empty());
    ChartPlayer::JudgementCallback(CHART_EMPTY_PRESS, 0x9, 0, 4, &player);
    EXPECT_EQ(sound.calls, (std::vector<SoundCall>{{"play", 8, 16, 8, 6}}));
}

TEST_F(ChartPlayerTest, ScrollSpeeds)
{
    struct Case {
        int index;
        float speed;
        int ppt;
    } cases[] = {{0, 1.0f, 2}, {1, 1.5f, 3}, {3, 2.5f, 5}, {8, 8.0f, 16}, {9, 0.5f, 1}, {10, 0.5f, 1}, {-1, 0.5f, 1}};
    for (const Case& c : cases) {
        player.SetScrollSpeed(c.index);
        EXPECT_FLOAT_EQ(player.GetScrollSpeed(), c.speed) << c.index;
        EXPECT_EQ(player.GetPixelsPerTick(), c.ppt) << c.index;
    }
}

TEST_F(ChartPlayerTest, VolumesAndTheirRestore)
{
    EXPECT_EQ(player.GetKeyVolume(), 200);
    EXPECT_EQ(player.GetBackgroundVolume(), 120);
    player.AdjustKeyVolume(100);
    player.AdjustBackgroundVolume(-100);
    EXPECT_EQ(player.GetKeyVolume(), 255);
    EXPECT_EQ(player.GetBackgroundVolume(), 51);
    player.AdjustKeyVolume(-300);
    EXPECT_EQ(player.GetKeyVolume(), 0);
    sound.calls.clear();
    player.RestoreSoundSettings();
    EXPECT_EQ(sound.calls, (std::vector<SoundCall>{{"keyvol", 200, 0, 0, 0}, {"bgvol", 120, 0, 0, 0}, {"free", 0, 0, 0, 0}}));

    sound.calls.clear();
    player.Pause();
    player.Resume(-500);
    EXPECT_EQ(sound.calls, (std::vector<SoundCall>{{"pause", 0, 0, 0, 0}, {"resume", 0, 0, 0, 0}}));
}

TEST_F(ChartPlayerTest, NoteTypeInTheOptionFile)
{
    testsupport::ScopedGameFolders folders;
    EXPECT_EQ(player.LoadNoteType(), 0);
    EXPECT_FALSE(player.SaveNoteType(2));
    player.ToggleNoteType();
    EXPECT_EQ(player.GetNoteType(), 1);
    EXPECT_EQ(plat::GetProfileString(plat::OptionFilePath(), "NOTE", "NoteType", ""), "1");
    plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteType", "7");
    EXPECT_EQ(player.LoadNoteType(), 0);
    plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteType", "1");
    EXPECT_EQ(player.LoadNoteType(), 1);
    player.ToggleNoteType();
    EXPECT_EQ(plat::GetProfileString(plat::OptionFilePath(), "NOTE", "NoteType", ""), "0");
}

TEST_F(ChartPlayerTest, ProgressOfASongOfLengthZero)
{
    player.chartBytes = BuildChart("bpm 125\nsample t.kvm\nseconds 0 0 0\npkg 0 2 s1\n");
    ASSERT_EQ(player.LoadChart("t.kvm"), 1);
    ChartPlayer::JudgementCallback(CHART_POSITION, 0, 5000, 0, &player);
    EXPECT_EQ(player.ComputeProgress(), 0);
}

TEST_F(ChartPlayerTest, LoadChartArgumentsAndRefusedNames)
{
    // Items: 20 turns the lanes (use list 2), 21 hides the lower half (3),
    // 22 is not in use, and 900 is unknown to the catalogue.
    std::vector<ItemRecord> items(23);
    for (int i = 0; i < 23; ++i) items[i].id = i;
    items[20].useList = 2;
    items[21].useList = 3;
    items[22].useList = 2;
    auto bytes = catalog::BuildItemTable(23, items);
    ASSERT_TRUE(g_ItemMgr.LoadItemTable(bytes.data(), bytes.size()));
    CurrentRoom& room = g_SessionData.currentRoom;
    room.songWord = 0x30000123;
    room.difficulty = 1;
    room.items = {{900, 1, 3, 2}, {20, 1, 3, 2}, {22, 1, 4, 2}, {21, 1, 6, 3}};
    g_LocalPlayer.gameCounter = 0x12345;
    player.chartBytes = BuildChart("songid 291\nbpm 125\nsample t.kvm\ndifficulty 1\npkg 0 2 s1\n");
    ASSERT_EQ(player.LoadChart("song01.ogg"), 1);
    EXPECT_EQ(player.lastPath, "MUSIC\\song01.kvn");
    EXPECT_EQ(player.lastSongId, 0x123);
    EXPECT_EQ(player.lastOrder, NoteChart::ORDER_RANDOM);
    EXPECT_EQ(player.lastSeed, 0x345);
    EXPECT_EQ(player.GetDifficulty(), 1);
    player.Reset();
    EXPECT_EQ(player.GetViewMode(), 2);

    struct Case {
        uint32_t ownFlag;
        uint8_t useKind;
        int order;
    } orders[] = {{1, 2, 1}, {1, 4, 3}, {1, 9, 0}, {0, 3, 0}};
    for (const Case& c : orders) {
        room.items = {{20, static_cast<uint16_t>(c.ownFlag), c.useKind, 2}};
        EXPECT_EQ(ChartPlayer::LaneOrderFromItems(), c.order);
    }
    room.items = {{21, 1, 7, 3}};
    EXPECT_EQ(ChartPlayer::ViewModeFromItems(), 3);
    room.items = {{21, 0, 7, 3}};
    EXPECT_EQ(ChartPlayer::ViewModeFromItems(), 0);

    // Names that are too short or could leave the music folder never reach
    // the chart; neither does a difficulty outside 0-2.
    for (const char* bad : {"ab", "../../etc/x.kvm", "a\\b.kvm", "c:x.kvm"}) {
        player.lastPath.clear();
        EXPECT_EQ(player.LoadChart(bad), 0) << bad;
        EXPECT_TRUE(player.lastPath.empty()) << bad;
    }
    room.difficulty = 3;
    EXPECT_EQ(player.LoadChart("song01.ogg"), 0);
    EXPECT_TRUE(player.lastPath.empty());
    // A chart the loader refuses fails the load.
    room.difficulty = 0;
    player.chartBytes.clear();
    EXPECT_EQ(player.LoadChart("song01.ogg"), 0);
}

} // namespace
