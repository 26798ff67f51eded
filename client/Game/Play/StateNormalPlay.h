#pragma once
// Screen 11, the play screen of room modes 0, 1 and 4: shows the level
// mission, loads the song, tells the server this player is ready, starts
// together with the room, reports life and Kez chains while playing, follows
// the room's other players, sends the result and leaves. The course is a state
// machine on the local player's play state, run once a frame by Update.
#include "Game/Play/StatePlay.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

#include <cstdint>

class ChartPlayer;
class GdiFont;
struct MusicEntry;

class StateNormalPlay : public StatePlay {
public:
    static constexpr int32_t kScreenId = SCREEN_NORMAL_PLAY;
    static constexpr uint32_t kLoadTimeoutMs = 35000;
    static constexpr uint32_t kStartTimeoutMs = 30000;
    static constexpr uint32_t kReportMs = 1000;

    StateNormalPlay();
    ~StateNormalPlay() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;

    // The load step of state 2. 1 or 0.
    virtual int LoadStep();
    // Takes one use of each item the game uses up from the bag.
    void ConsumeItems();
    // Draws the level mission when it is due.
    void ShowLevelMission();

    // The song's index in g_MusicList, -1 when the room's song is unknown.
    int32_t GetSongIndex() const { return m_SongIndex; }
    bool IsHolding(int32_t lane) const { return lane >= 0 && lane < 7 && m_Holding[lane]; }
    uint32_t GetEnterTime() const { return m_EnterTime; }
    // The texts the mission drew last (empty when none was drawn).
    const char* GetMissionLine(int32_t i) const { return i >= 0 && i < 4 ? m_MissionLines[i] : ""; }

    // The life percent of a result: ceil((life * 100 - 0.5) * 0.001).
    static uint8_t LifePercent(uint16_t life);

protected:
    // The chart player the screen plays with (tests load charts from memory).
    virtual ChartPlayer* CreateChartPlayer();
    virtual bool IsWindowActive() const;
    const MusicEntry* Song() const;

    // The course's steps, shared by the play screens that run it; each
    // screen changes the steps it does differently.
    // Step 1 of Enter: fonts, chart player, chat lines.
    void PreparePlay();
    // The song of m_SongIndex: the room's note count and level, the title,
    // the load and life-report timers.
    void TakeSong();
    static int32_t FindSongIndex(int32_t songId);
    // Message 103 while the window is inactive during a game.
    void LeaveWhenInactive();
    // Takes the room chat the state manager queued.
    void TakeRoomChat();
    virtual bool ShowsRoomChat() const { return true; }
    // State 2 after a good load: ready (4012).
    virtual void OnLoaded();
    // State 1: the mission, then loading.
    virtual void OnOrdered();
    virtual const char* LoadTimeoutText() const;
    // While the chart plays, local state 5 and above.
    virtual void UpdatePlaying(uint32_t now);
    // The chart ended with the local state 5 or 6: the result (4016).
    virtual void OnChartEnded();
    virtual bool CopiesResultAtEnd() const;
    // Whether the mission's line for levels 10 and above is shown (solo
    // rooms, where such missions cannot be done).
    virtual bool SoloMissionLimit() const { return g_SessionData.currentRoom.mode == 0; }
    // The score that 4014 reports.
    virtual int32_t ReportedScore() const { return g_LocalPlayer.score; }
    bool AnyOtherSlotPlaying() const;

    static void StopKeySounds();
    static void OpenBox(uint32_t subId, const char* text, int32_t timeoutMs);
    static int32_t LocalSlot();

    int32_t m_SongIndex = -1;
    char m_Title[64] = {};
    GdiFont* m_pTitleFont = nullptr;
    GdiFont* m_pSmallFont = nullptr;
    uint32_t m_EnterTime = 0;
    uint32_t m_ReportTime = 0;
    bool m_Holding[7] = {};
    char m_MissionLines[4][128] = {};

private:
    void SendChat();
};

