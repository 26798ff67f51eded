#pragma once
// What the play-screen suites share: charts made from text and played from
// memory, a silent sound sink, a play screen of any kind whose requests,
// clock, window focus, lane keys and screenshots the test holds, and the
// setup of such a screen over a room of one song.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Controls/EditBox.h"
#include "Game/ChartPlayer.h"
#include "Game/ChartWriter.h"
#include "Game/MusicList.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/InputEvent.h"
#include "platform/system/Clock.h"

inline std::vector<uint8_t> BuildChart(const std::string& text)
{
    ChartSource src;
    std::string error;
    EXPECT_TRUE(ParseChartText(text, &src, &error)) << error;
    return WriteChart(src);
}

// At 125 BPM a tick lasts 10 ms: the notes stand 480 ms apart.
inline std::string ChartText(int notes)
{
    std::string text = "bpm 125\ntitle Test\nsample t.kvm\nseconds 20 20 20\n";
    for (int d = 0; d < 3; ++d) {
        text += "difficulty " + std::to_string(d) + "\n";
        for (int k = 0; k < notes; ++k)
            text += "pkg " + std::to_string(k / 4 + 1) + " " + std::to_string(2 + k % 7) + " s1 . . .\n";
    }
    return text;
}

class MemoryPlayer : public ChartPlayer {
public:
    int LoadNotes(const char* path, int32_t songId, int difficulty, int orderType, int seed) override
    {
        if (fail) return 0;
        ChartLoadOptions o;
        o.songListCheck = false;
        o.loadSamples = false;
        return GetChart().LoadFromMemory(bytes.data(), bytes.size(), path, songId, difficulty, orderType, seed, o);
    }
    std::vector<uint8_t> bytes;
    bool fail = false;
};

class SilentSound : public ChartSoundSink {
public:
    bool PlayKeySound(int, int, int, int) override { return true; }
    bool StopKeySound(int, int) override { return true; }
    void PauseKeySounds() override {}
    void ResumeKeySounds() override {}
    void FreeKeySounds() override {}
    void SetNoteKeyVolume(int, bool) override {}
    void SetNoteBGVolume(int, bool) override {}
    int GetNoteKeyVolume() override { return 200; }
    int GetNoteBGVolume() override { return 150; }
};

// Outlives every screen: the chart player restores its volumes through it.
inline SilentSound g_SilentSound;

struct Sent {
    uint16_t opcode;
    std::vector<uint8_t> body; // after the four header bytes
    uint8_t wait;
    uint16_t throttle;
};

struct Lane {
    int lane, pressed;
    uint32_t stamp;
    bool operator==(const Lane& o) const { return lane == o.lane && pressed == o.pressed && stamp == o.stamp; }
};

template <class Base>
class RecordingScreen : public Base {
public:
    uint8_t SendPacket(Packet& p, uint8_t wait, uint16_t throttle) override
    {
        const uint8_t* b = p.Body();
        sent.push_back({p.GetOpcode(), std::vector<uint8_t>(b + 4, b + p.GetLength()), wait, throttle});
        return 1;
    }
    uint32_t Now() const override { return liveClock ? Base::Now() : now; }
    bool IsWindowActive() const override { return active; }
    uint32_t CurrentPopup() const override { return popup; }
    ChartPlayer* CreateChartPlayer() override
    {
        auto* p = new MemoryPlayer;
        p->bytes = chart;
        p->fail = chartFails;
        p->SetSoundSink(&g_SilentSound);
        return p;
    }
    int32_t TakeScreenshot() override
    {
        ++shots;
        if (clock) clock->Advance(250);
        return 1;
    }
    int PushLaneKey(int lane, int pressed, uint32_t stamp) override
    {
        lanes.push_back({lane, pressed, stamp});
        return Base::PushLaneKey(lane, pressed, stamp);
    }
    // Characters as the game window hands them to the focused edit box.
    void Type(const std::string& text)
    {
        for (unsigned char c : text) EditBox::WindowProc(nullptr, plat::WM_CHAR, c, 0);
    }
    void Key(int value, int type, double stamp = 0)
    {
        InputEvent e;
        e.value = value;
        e.type = type;
        e.timeStamp = stamp;
        this->keyQueue->Push(e);
    }
    std::vector<uint16_t> Opcodes() const
    {
        std::vector<uint16_t> out;
        for (const Sent& s : sent) out.push_back(s.opcode);
        return out;
    }
    const Sent* Last(uint16_t op) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->opcode == op) return &*it;
        return nullptr;
    }
    ChartPlayer* Player() { return this->GetChartPlayer(); }

    std::vector<Sent> sent;
    std::vector<Lane> lanes;
    uint32_t now = 1000;
    bool liveClock = false; // the tick timer's time instead of now
    bool active = true;
    uint32_t popup = 0; // the popup CurrentPopup reports
    int shots = 0;
    plat::FakeClock* clock = nullptr;
    std::vector<uint8_t> chart;
    bool chartFails = false;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> v)
{
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// A play screen on a fake clock over a room of one song: the session and
// the room records reset, the song in the catalogue and in the room, the
// local player's game ordered (play state 1), and the screen made on a chart
// of twelve notes. A suite names the song and seats the room.
template <class Screen>
class PlayScreenTest : public ::testing::Test {
protected:
    static constexpr int32_t kSongId = 8888;

    void SetUp() override
    {
        plat::SetClockSource(&clock);
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        g_MusicList.clear();
        MusicEntry song;
        song.header.songId = kSongId;
        std::strcpy(song.header.signature, "kvn");
        std::strcpy(song.header.sampleFile, "t.kvm");
        Describe(song.header);
        g_MusicList.push_back(song);
        g_SessionData.currentRoom.songWord = kSongId;
        Seat(g_SessionData.currentRoom);
        g_LocalPlayer.ResetPlayStats(1);
        g_LocalPlayer.SetPlayState(1);
        screen = new Screen;
        screen->clock = &clock;
        screen->chart = BuildChart(ChartText(12));
    }
    void TearDown() override
    {
        if (screen) {
            screen->Leave();
            delete screen;
            screen = nullptr;
        }
        g_MusicList.clear();
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        plat::SetClockSource(nullptr);
    }
    // The song's title, levels and note counts.
    virtual void Describe(ChartHeader& header) = 0;
    // The room's mode and seats, and the local player in one of them.
    virtual void Seat(CurrentRoom& room) = 0;

    plat::FakeClock clock{5000};
    Screen* screen = nullptr;
};
