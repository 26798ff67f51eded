/*
 * Runs a song for single play and is the base that album and couple play override. Enter prepares
 * fonts and the chart player, finds the catalogue song from the room's song word, shows its cover
 * and copies its note count, level and title. Update drives the local play state each frame: 1
 * goes through OnOrdered to 2, which loads and reaches 4 through OnLoaded. State 4 starts when
 * every ready reply (4013) is in or the start timeout passes; from 5 on, UpdatePlaying runs while
 * the chart plays, and the chart's end sends 4016 and sets 7. Server messages arrive through
 * OnMessage, and every outgoing request goes through the virtual SendRequest, which the chart
 * player also calls.
 */
#include "Game/Play/StateNormalPlay.h"

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/DisplayManager.h"
#include "Game/ChartPlayer.h"
#include "Game/LevelMission.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/AbuseFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kRoomSolo = 0;
constexpr uint8_t kRoomNormal = 1;
constexpr uint8_t kRoomPractice = 4;

const char* const kTextLoadTimeout = "超过加载时间，结束游戏.";
const char* const kTextChartFailed = "%s 读取音符文件失败，请删除音乐文件夹里的%s文件后重新下载.";
const char* const kTextCheat = "您因为使用非法程序,而被强制退出游戏.";
const char* const kTextNoSwearing = "[禁止说脏话]";
const char* const kTextSoloLimit = "10级以上任务不能在单人模式中完成";
const char* const kTextNotMet = "您选择的歌曲不能满足任务要求";

} // namespace

void StateNormalPlay::StopKeySounds()
{
    if (g_SoundManager) g_SoundManager->StopAllKeySounds();
}

void StateNormalPlay::OpenBox(uint32_t subId, const char* text, int32_t timeoutMs)
{
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, static_cast<int32_t>(subId), text, timeoutMs);
}

int32_t StateNormalPlay::LocalSlot()
{
    // An out-of-range slot falls back to 0, so indexing the eight room slots stays in bounds.
    const int32_t s = g_LocalPlayer.slotIndex;
    return s >= 0 && s < 8 ? s : 0;
}

StateNormalPlay::StateNormalPlay() = default;

StateNormalPlay::~StateNormalPlay()
{
    if (g_DisplayManager) {
        g_DisplayManager->DeleteFont(&m_pTitleFont);
        g_DisplayManager->DeleteFont(&m_pSmallFont);
    }
}

ChartPlayer* StateNormalPlay::CreateChartPlayer() { return new ChartPlayer; }

// Without a system object the window counts as active, so LeaveWhenInactive never fires.
bool StateNormalPlay::IsWindowActive() const { return g_System ? g_System->IsActive() != 0 : true; }

const MusicEntry* StateNormalPlay::Song() const
{
    if (m_SongIndex < 0 || static_cast<size_t>(m_SongIndex) >= g_MusicList.size()) return nullptr;
    return &g_MusicList[static_cast<size_t>(m_SongIndex)];
}

uint8_t StateNormalPlay::LifePercent(uint16_t life)
{
    // ceil((life × 100 − 0.5) / 1000): 1000 gives 100, 10 gives 1 (ceil of 0.9995), and 0 gives 0.
    const double v = std::ceil((life * 100.0 - 0.5) * 0.001);
    return static_cast<uint8_t>(v < 0 ? 0 : v);
}

int StateNormalPlay::Enter(uint32_t stateId, int32_t param)
{
    StatePlay::Enter(stateId, param);
    // 1.
    PreparePlay();
    // 2.
    CurrentRoom& room = g_SessionData.currentRoom;
    // The low 24 bits of the room's song word are matched against catalogue song ids.
    m_SongIndex = FindSongIndex(static_cast<int32_t>(room.songWord & 0xFFFFFF));
    if (m_SongIndex < 0) {
        // Enter still returns 1 after the leave is sent.
        OnMessage(MSG_SCREEN, kMsgLeave, 0, 0);
        return 1;
    }
    MusicEntry& song = g_MusicList[static_cast<size_t>(m_SongIndex)];
    song.randomPickMark = 1;
    ShowCover(LoadCover(song.header.sampleFile));
    // 3.
    TakeSong();
    return 1;
}

void StateNormalPlay::PreparePlay()
{
    if (g_DisplayManager) {
        m_pTitleFont = g_DisplayManager->CreateFont("Trebuchet MS", 27, 65, 400);
        m_pSmallFont = g_DisplayManager->CreateFont("Arial", 7, 14, 400);
    }
    // The chart player is created and reset only once and then reused on every entry; its owner
    // and sender are set again each time.
    if (!m_pChartPlayer) {
        m_pChartPlayer = CreateChartPlayer();
        m_pChartPlayer->Reset();
    }
    m_pChartPlayer->SetOwner(this);
    // Because the call goes through the virtual SendRequest, a subclass's opcode filtering also
    // applies to the chart player's requests.
    m_pChartPlayer->SetRequestSender([this](int32_t opcode, int32_t argument) { return SendRequest(opcode, argument); });
    for (int i = 0; i < kChatLines; ++i) m_ChatLines[i][0] = '\0';
}

int32_t StateNormalPlay::FindSongIndex(int32_t songId)
{
    for (size_t i = 0; i < g_MusicList.size(); ++i)
        if (g_MusicList[i].header.songId == songId) return static_cast<int32_t>(i);
    return -1;
}

void StateNormalPlay::TakeSong()
{
    CurrentRoom& room = g_SessionData.currentRoom;
    const MusicEntry& song = g_MusicList[static_cast<size_t>(m_SongIndex)];
    // A difficulty of 3 or more reads the counts of difficulty 0.
    const int d = room.difficulty < 3 ? room.difficulty : 0;
    room.noteCount = song.header.noteCount[d];
    room.songLevel = static_cast<uint8_t>(song.header.level[d]);
    CopyTextBounded(m_Title, sizeof m_Title, song.header.title);
    // Both the load and start timeouts and the live-report timer count from here.
    m_EnterTime = Now();
    m_ReportTime = m_EnterTime;
}

int StateNormalPlay::Leave()
{
    if (g_DisplayManager) {
        g_DisplayManager->DeleteFont(&m_pTitleFont);
        g_DisplayManager->DeleteFont(&m_pSmallFont);
    }
    return StatePlay::Leave();
}

int StateNormalPlay::LoadStep()
{
    const MusicEntry* song = Song();
    if (!song || !m_pChartPlayer) return 0;
    LoadResources(kModeSingle);
    if (!m_pChartPlayer->LoadChart(song->header.sampleFile)) {
        char chart[64];
        const size_t len = strnlen(song->header.sampleFile, sizeof song->header.sampleFile);
        // The sample file name with its last three characters replaced by "kvn": "abc.xyz" becomes
        // "abc.kvn". A name shorter than three characters gives just "kvn", and strnlen keeps the
        // read within the array.
        std::snprintf(chart, sizeof chart, "%.*skvn", static_cast<int>(len >= 3 ? len - 3 : 0), song->header.sampleFile);
        char text[256];
        std::snprintf(text, sizeof text, kTextChartFailed, chart, chart);
        OpenBox(0, text, 0);
        return 0;
    }
    // Avatars and the chat box are built only after the chart has loaded.
    BuildAvatars(0);
    SetUpChatBox();
    return 1;
}

void StateNormalPlay::ShowLevelMission()
{
    // Cleared first, so every early return leaves the mission marked as not shown.
    g_SessionData.missionShown = 0;
    for (auto& line : m_MissionLines) line[0] = '\0';
    const int32_t level = g_LocalPlayer.level;
    if (!LevelMissionDue(level, g_SessionData.experience)) return;
    const LevelMission* mission = FindLevelMission(level);
    // A level without a mission shows nothing.
    if (!mission) return;
    const CurrentRoom& room = g_SessionData.currentRoom;
    // Shows the next level: at level 9 the line reads "LEVEL 10 MISSION".
    std::snprintf(m_MissionLines[0], sizeof m_MissionLines[0], "LEVEL %d MISSION", level + 1);
    CopyTextBounded(m_MissionLines[1], sizeof m_MissionLines[1], mission->firstText);
    CopyTextBounded(m_MissionLines[2], sizeof m_MissionLines[2], mission->secondText);
    MissionChoice choice;
    choice.songLevel = room.songLevel;
    choice.speedIndex = room.speed;
    for (const RoomItemEntry& item : room.items)
        if (item.useKind < 32) choice.itemUseKinds |= 1u << item.useKind;
    // Where the subclass limits missions, levels 10 and up show kTextSoloLimit instead of checking
    // the mission's conditions.
    const bool soloLimit = SoloMissionLimit() && level >= 10;
    if (soloLimit)
        CopyTextBounded(m_MissionLines[3], sizeof m_MissionLines[3], kTextSoloLimit);
    else if (!LevelMissionMet(level, choice))
        CopyTextBounded(m_MissionLines[3], sizeof m_MissionLines[3], kTextNotMet);
    if (g_DisplayManager) {
        g_DisplayManager->TextOut(m_MissionLines[0], 420, 480, 0x1919FF, m_pTitleFont);
        g_DisplayManager->TextOut(m_MissionLines[1], 360, 500, 0xFFFFFF, m_pSmallFont);
        g_DisplayManager->TextOut(m_MissionLines[2], 380, 530, 0xFFFFFF, m_pSmallFont);
        // The fourth line appears only when it was set, at x 420 for the level limit and 450
        // otherwise.
        if (m_MissionLines[3][0])
            g_DisplayManager->TextOut(m_MissionLines[3], soloLimit ? 420 : 450, 550,
                                      0xFFFFFF, m_pSmallFont);
    }
    g_SessionData.missionShown = 1;
}

void StateNormalPlay::ConsumeItems()
{
    CurrentRoom& room = g_SessionData.currentRoom;
    const MusicEntry* song = Song();
    const bool paidSong = song && song->cashPrice != 0;
    for (const RoomItemEntry& item : room.items) {
        if (!item.ownFlag) continue;
        // Use-kind 1 items are consumed only on a song with a cash price.
        if (item.useKind == 1 && !paidSong) continue;
        // An item outside the four lists, or one the bag does not hold, is skipped.
        if (item.useList > 3) continue;
        // The item id is the low 28 bits of the item word.
        const int32_t itemId = static_cast<int32_t>(item.itemWord & 0x0FFFFFFF);
        const int32_t bagSlot = g_Inventory.FindItem(itemId);
        if (bagSlot < 0) continue;
        std::vector<ConsumableEntry>& list = g_SessionData.consumables[item.useList];
        auto it = std::find_if(list.begin(), list.end(), [&](const ConsumableEntry& e) { return e.itemId == itemId; });
        if (it == list.end()) continue;
        // The count is read before use: when the last one is used, the entry is erased; otherwise
        // its count is refreshed from the bag.
        const int32_t before = g_Inventory.GetCount(itemId);
        g_Inventory.UseOne(bagSlot, itemId);
        if (before == 1)
            list.erase(it);
        else
            it->count = static_cast<uint16_t>(g_Inventory.GetCount(itemId));
    }
}

void StateNormalPlay::SendChat()
{
    const char* line = GetChatLine();
    if (line[0] == '\0') return;
    // Lines starting with "/e " are cleared without being sent.
    if (std::strncmp(line, "/e ", 3) == 0) {
        SetChatLine("");
        return;
    }
    if (g_AbuseFilter && g_AbuseFilter->Contains(line)) {
        SetChatLine("");
        AddChatLine(kTextNoSwearing);
        return;
    }
    Packet p(3011);
    p.WriteString(line);
    // The line is cleared only when the send succeeds, so a failed send keeps its text.
    if (SendPacket(p, 1, 1000)) SetChatLine("");
}

int StateNormalPlay::SendRequest(int32_t opcode, int32_t argument)
{
    PlayerRecord& me = g_LocalPlayer;
    const CurrentRoom& room = g_SessionData.currentRoom;
    switch (opcode) {
    case 4012: {
        int32_t value = 0;
        // Only the room master on a free song (or with no song found) sends the id of the first
        // use-kind 1 item; everyone else sends 0.
        if (me.master) {
            const MusicEntry* song = Song();
            if (!song || song->cashPrice == 0)
                for (const RoomItemEntry& item : room.items)
                    if (item.useKind == 1) {
                        value = static_cast<int32_t>(item.itemWord & 0x0FFFFFFF);
                        break;
                    }
        }
        Packet p(4012);
        p.WriteI32(value);
        return SendPacket(p, 0, 0);
    }
    case 4014: {
        // The counter is raised before it is written, and only when more than one player started.
        if (room.startedCount > 1) me.IncPlayCounter();
        Packet p(4014);
        p.WriteU16(static_cast<uint16_t>(argument));
        // Argument 1 reports the Kez chain; any other argument reports the life.
        p.WriteU16(argument == 1 ? me.kezChain : me.life);
        p.WriteI32(me.playCounter);
        p.WriteI32(ReportedScore());
        return SendPacket(p, 0, 0);
    }
    case 4016: {
        // This reads the local room slot rather than g_LocalPlayer, so callers must fill the slot
        // first, as OnChartEnded does.
        const PlayerRecord& r = g_RoomSlots[LocalSlot()];
        Packet p(4016);
        p.WriteU16(r.coolCount);
        p.WriteU16(r.goodCount);
        p.WriteU16(r.badCount);
        p.WriteU16(r.missCount);
        p.WriteU16(r.maxCombo);
        p.WriteU16(r.kezCount);
        p.WriteU16(r.maxKezChain);
        p.WriteI32(r.score);
        p.WriteU8(LifePercent(r.life));
        return SendPacket(p, 0, 0);
    }
    case 4021: {
        Packet p(4021);
        return SendPacket(p, 0, 5000);
    }
    case 3005: {
        Packet p(3005);
        return SendPacket(p, 1, 0);
    }
    case 3011:
        SendChat();
        return 1;
    case 2017: {
        const char* text = GetChatLine();
        // The line after "/w name ".
        if (std::strncmp(text, "/w ", 3) == 0) {
            text += 3;
            text += std::strcspn(text, " ");
            if (*text == ' ') ++text;
        }
        Packet p(2017);
        p.WriteString(m_WhisperTarget);
        p.WriteString(text);
        return SendPacket(p, 1, 1000);
    }
    default:
        return 0;
    }
}

int StateNormalPlay::Update()
{
    ProcessKeyEvents();
    PlayerRecord& me = g_LocalPlayer;
    const uint32_t now = Now();

    // 1.
    LeaveWhenInactive();
    // 2.
    TakeRoomChat();
    // 3.
    if (me.playState == 2 && !CurrentPopup()) {
        if (!LoadStep())
            OnMessage(MSG_SCREEN, kMsgLeave, 0, 0);
        else
            OnLoaded();
    }
    // 4.
    if (me.playState == 1) OnOrdered();
    // 5.
    if (me.playState <= 3 && now - m_EnterTime > kLoadTimeoutMs) {
        OpenBox(0, LoadTimeoutText(), 0);
        OnMessage(MSG_SCREEN, kMsgLeave, 0, 0);
    }
    // 6.
    if (me.playState == 4 && now - m_EnterTime > kStartTimeoutMs) StartGame();

    if (!m_pChartPlayer) return 0;
    const int chartState = m_pChartPlayer->GetState();
    // 7.
    if (me.playState >= 5 && chartState == ChartPlayer::STATE_PLAYING) UpdatePlaying(now);
    // 8.
    if (chartState == ChartPlayer::STATE_ENDED && me.playState >= 5 && me.playState <= 6) OnChartEnded();
    return 0;
}

void StateNormalPlay::LeaveWhenInactive()
{
    const uint8_t state = g_LocalPlayer.playState;
    // States 0 and 8 are skipped; 8 is what kMsgLeave sets outside solo rooms, so the leave is not
    // sent again.
    if (!IsWindowActive() && state != 0 && state != 8) OnMessage(MSG_SCREEN, kMsgLeave, 0, 0);
}

void StateNormalPlay::TakeRoomChat()
{
    if (!g_StateManager) return;
    char line[256];
    // The queue is drained even when room chat is not shown; the lines are then dropped.
    while (g_StateManager->GetChatLineCount() > 0 && g_StateManager->PopChatLine(line))
        if (ShowsRoomChat()) AddChatLine(line);
}

void StateNormalPlay::OnLoaded()
{
    g_LocalPlayer.SetPlayState(4);
    // Both the local record and its room slot go to 4 before 4012 is sent.
    g_RoomSlots[LocalSlot()].SetPlayState(4);
    SendRequest(4012, 0);
}

void StateNormalPlay::OnOrdered()
{
    g_LocalPlayer.SetPlayState(2);
    ShowLevelMission();
}

const char* StateNormalPlay::LoadTimeoutText() const { return kTextLoadTimeout; }

void StateNormalPlay::UpdatePlaying(uint32_t now)
{
    PlayerRecord& me = g_LocalPlayer;
    const CurrentRoom& room = g_SessionData.currentRoom;
    // A practice room sends no reports and ends nothing when life runs out.
    if (room.mode == kRoomPractice) return;
    if (me.life > 0) {
        if (room.mode != kRoomSolo && now - m_ReportTime > kReportMs) {
            m_ReportTime = now;
            SendRequest(4014, 0);
        }
    } else if (me.playState == 5) {
        // Out of life: a solo room from difficulty 1 up ends with 4021. Difficulty 0, or a normal
        // room, copies the result, reports, and waits in state 6 as the song goes on. Any other
        // case leaves the state at 5.
        if (room.mode == kRoomSolo && room.difficulty > 0) {
            StopKeySounds();
            me.SetPlayState(7);
            SendRequest(4021, 0);
        } else if (room.difficulty == 0 || room.mode == kRoomNormal) {
            g_RoomSlots[LocalSlot()].CopyResult(me);
            SendRequest(4014, 0);
            me.SetPlayState(6);
            m_ReportTime = now;
        }
    }
    if (me.playState == 6 && room.mode == kRoomNormal && now - m_ReportTime > kReportMs) {
        m_ReportTime = now;
        // For example, a single starter at difficulty 0 is not counted and stays in state 6 until
        // the chart ends.
        const bool counted = room.startedCount > 1 || (room.startedCount == 1 && room.difficulty > 0);
        if (!AnyOtherSlotPlaying() && counted) {
            SendRequest(4016, 0);
            me.SetPlayState(7);
        }
    }
}

bool StateNormalPlay::AnyOtherSlotPlaying() const
{
    const CurrentRoom& room = g_SessionData.currentRoom;
    for (int i = 0; i < 8; ++i)
        if (i != LocalSlot() && room.slotStates[i] == 1 && g_RoomSlots[i].playState == 5) return true;
    return false;
}

bool StateNormalPlay::CopiesResultAtEnd() const
{
    return g_LocalPlayer.playState == 5 || g_SessionData.currentRoom.mode == kRoomSolo;
}

void StateNormalPlay::OnChartEnded()
{
    PlayerRecord& slot = g_RoomSlots[LocalSlot()];
    // Copied only when still alive or in a solo room; otherwise the slot already holds the copy
    // taken at life 0.
    if (CopiesResultAtEnd()) {
        slot.CopyResult(g_LocalPlayer);
        m_pChartPlayer->StoreMaxCombo(slot);
        if (slot.maxKezChain < slot.kezChain) slot.maxKezChain = slot.kezChain;
    }
    SendRequest(4016, 0);
    g_LocalPlayer.SetPlayState(7);
}

int StateNormalPlay::OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param)
{
    if (type != MSG_SCREEN) return 0;
    const int32_t data = static_cast<int32_t>(pointer);
    const bool validSlot = data >= 0 && data < 8;
    PlayerRecord& me = g_LocalPlayer;
    CurrentRoom& room = g_SessionData.currentRoom;
    switch (code) {
    case kMsgLifeZero:
        // The slot is marked as state 6 only if its recorded life really is 0.
        if (validSlot && g_RoomSlots[data].life == 0) g_RoomSlots[data].SetPlayState(6);
        break;
    case ChartPlayer::kMsgKezChain:
        if (validSlot) ShowAvatarNumber(data == LocalSlot() ? me.kezChain : g_RoomSlots[data].kezChain, data);
        break;
    case ChartPlayer::kMsgLongHeld:
    case ChartPlayer::kMsgLongReleased:
        // Only lanes 0 to 6 are tracked; other values are ignored.
        if (data >= 0 && data < 7) m_Holding[data] = code == ChartPlayer::kMsgLongHeld;
        break;
    case ChartPlayer::kMsgLifeChanged:
        break;
    case kMsgLeave:
        StopKeySounds();
        // Outside solo rooms the player goes to state 8 with 3005; a solo player's stats are reset
        // and 4021 ends the game.
        if (room.mode != kRoomSolo) {
            me.SetPlayState(8);
            SendRequest(3005, 0);
        } else {
            me.ResetPlayStats(1);
            me.SetPlayState(7);
            SendRequest(4021, 0);
        }
        break;
    case 3007:
        if (validSlot) {
            // A departed slot gets state 8 and life 0, and its avatar and slot parts are hidden.
            g_RoomSlots[data].SetPlayState(8);
            g_RoomSlots[data].SetLife(0);
            if (m_Avatar[data] && m_Avatar[data]->GetAnimation()) m_Avatar[data]->GetAnimation()->SetVisible(0);
            for (Control* c : m_SlotParts[data])
                if (c && c->GetAnimation()) c->GetAnimation()->SetVisible(0);
        }
        break;
    case 4013:
        if (validSlot && data != LocalSlot()) {
            g_RoomSlots[data].SetPlayState(5);
            if (Control* mark = m_SlotParts[data][0]; mark && mark->GetAnimation()) mark->GetAnimation()->SetFrame(3);
        }
        // Items are used up only here, just before the start.
        if (room.readyCount >= room.playerCount && me.playState == 4) {
            ConsumeItems();
            StartGame();
        }
        break;
    case 4017:
        if (!validSlot) break;
        // A nonzero param for the local slot opens a fatal box. For another slot, a player at
        // state 5 or later is set to 7.
        if (param && data == LocalSlot()) {
            OpenBox(BOX_FATAL, kTextCheat, 0);
        } else if (data != LocalSlot() && g_RoomSlots[data].playState >= 5) {
            g_RoomSlots[data].SetPlayState(7);
        }
        break;
    case 4018: {
        std::fill(std::begin(m_Holding), std::end(m_Holding), false);
        const int32_t level = me.level;
        const LevelMission* mission = FindLevelMission(level);
        char text[512];
        text[0] = '\0';
        // Data 1 shows the current level's mission with kTextCheat's sibling texts for failure.
        // Data 2 shows the mission of the level below, since the level has already risen: at level
        // 12 it reads "LEVEL 12" with level 11's mission.
        if (data == 1 && mission) {
            std::snprintf(text, sizeof text, "%8sLEVEL %d MISSION\n\n%s%s\n%s\n%s", "", level + 1, mission->firstText,
                          mission->secondText, "任务失败...", "任务完成之前,您的等级和经验都不会再增加.");
        } else if (data == 2) {
            // The level has risen already: the mission passed was the one below.
            const LevelMission* done = FindLevelMission(level - 1);
            if (done)
                std::snprintf(text, sizeof text, "%8sLEVEL %d MISSION\n\n%s%s\n%s\n%s %s%d%s", "", level,
                              done->firstText, done->secondText, "任务完成", "恭喜", "等级", level, "上升");
        }
        // The box closes after 5000 and is opened before the switch to the result screen is
        // requested.
        if (text[0]) OpenBox(0, text, 5000);
        if (g_StateManager) g_StateManager->RequestState(SCREEN_RESULT);
        break;
    }
    default:
        break;
    }
    return 0;
}
