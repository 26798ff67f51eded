/*
 * Runs one play of a chart for the local player. It loads the note chart the room chose, starts it
 * and steps it each frame, and turns the chart's callbacks into judgements, score, life, combo and
 * chain changes on g_LocalPlayer, and into key sounds. The order is Reset (from the constructor),
 * LoadChart, Begin, then Draw once a frame. The chart calls JudgementCallback with this player as
 * owner, which dispatches to OnJudged, PlaySample and the view handlers. OnJudged applies the
 * cool-streak and guard rules and then OnJudgement, which uses the difficulty's life table and
 * tells whether the chain rose.
 */
#include "Game/ChartPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Avatar/ItemMgr.h"
#include "Input/Input.h"
#include "Game/MusicList.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/ControlListener.h"
#include "Utility/ScreenRequests.h"
#include "platform/system/Clock.h"
#include "platform/system/Profile.h"

namespace {

// Life change per grade (COOL, GOOD, BAD, MISS) by difficulty.
constexpr int32_t kLifeTable[3][4] = {
    {3, 2, -10, -50},
    {2, 1, -7, -40},
    {1, 0, -5, -30},
};

// Scroll speed by the room's speed index.
constexpr float kSpeedTable[10] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 0.5f};

constexpr int32_t kMaxLife = 1000;
constexpr int32_t kMaxCoolGuard = 5;
constexpr int32_t kCoolStreakForGuard = 14;
constexpr uint8_t kPlayStateUnscored = 6;
constexpr uint8_t kRoomModeSolo = 0;
constexpr uint8_t kRoomModeNormal = 1;
constexpr uint8_t kRoomModeAlbum = 2;
constexpr uint8_t kRoomModeCouple = 3;
constexpr int32_t kKezRequest = 4014;

// The first room item whose catalogue record belongs to use list `useList`.
const RoomItemEntry* FirstRoomItemOfList(uint8_t useList)
{
    // Scanned in room order; the first matching item decides, even if a later one would also
    // match.
    for (const RoomItemEntry& e : g_SessionData.currentRoom.items) {
        // Items the catalogue does not know cannot say what they do.
        const ItemRecord* item = g_ItemMgr.GetItem(static_cast<int32_t>(e.itemWord & 0x0FFFFFFFu));
        if (item && item->useList == useList)
            return &e;
    }
    return nullptr;
}

// The kind byte of the room's album in the album list of category server
// group + 1; -1 when the list or the album is not there.
int CurrentAlbumKind()
{
    const std::vector<AlbumRecord>* list = CurrentAlbumList();
    if (!list) return -1;
    for (const AlbumRecord& a : *list)
        if (static_cast<uint32_t>(a.albumId) == g_SessionData.currentRoom.albumId) return a.kind;
    return -1;
}

// The chart file of a song: "MUSIC\" + the name with its last three
// characters replaced by "kvn". The name comes from the song data, so only a
// plain file name is taken; anything that could leave the music folder is
// refused.
bool ChartPath(const char* name, char* out, size_t size)
{
    if (!name)
        return false;
    size_t len = std::strlen(name);
    // The 3 to 200 character bounds keep the result within a 256-byte buffer: "MUSIC\" plus at
    // most 197 kept characters plus "kvn" is 206 bytes. For example, "song01.ogg" (10 characters)
    // keeps "song01." and becomes "MUSIC\song01.kvn".
    if (len < 3 || len > 200)
        return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':') || std::strstr(name, ".."))
        return false;
    std::snprintf(out, size, "MUSIC\\%.*skvn", static_cast<int>(len - 3), name);
    return true;
}

} // namespace

// The game's sink: the sound manager, when there is one.
bool ChartSoundSink::PlayKeySound(int slot, int volume, int pan, int channel)
{
    // Each forwarder does nothing, or reports false, when there is no sound manager.
    return g_SoundManager && g_SoundManager->PlayKeySound(slot, volume, pan, channel);
}
bool ChartSoundSink::StopKeySound(int slot, int channel)
{
    return g_SoundManager && g_SoundManager->StopKeySound(slot, channel);
}
void ChartSoundSink::PauseKeySounds()
{
    if (g_SoundManager)
        g_SoundManager->PauseKeySounds();
}
void ChartSoundSink::ResumeKeySounds()
{
    if (g_SoundManager)
        g_SoundManager->ResumeKeySounds();
}
void ChartSoundSink::FreeKeySounds()
{
    if (g_SoundManager)
        g_SoundManager->FreeKeySounds();
}
void ChartSoundSink::SetNoteKeyVolume(int volume, bool apply)
{
    if (g_SoundManager)
        g_SoundManager->SetNoteKeyVolume(volume, apply);
}
void ChartSoundSink::SetNoteBGVolume(int volume, bool apply)
{
    if (g_SoundManager)
        g_SoundManager->SetNoteBGVolume(volume, apply);
}
// 255 stands in for the volume when no manager is there.
int ChartSoundSink::GetNoteKeyVolume() { return g_SoundManager ? g_SoundManager->GetNoteKeyVolume() : 255; }
int ChartSoundSink::GetNoteBGVolume() { return g_SoundManager ? g_SoundManager->GetNoteBGVolume() : 255; }

ChartPlayer::ChartPlayer() { Reset(); }

ChartPlayer::~ChartPlayer()
{
    ReleasePlayfield();
    m_Chart.Clear();
}

ChartSoundSink& ChartPlayer::Sound()
{
    // Shared by every player that has no sink of its own set in m_pSound.
    static ChartSoundSink managerSink;
    return m_pSound ? *m_pSound : managerSink;
}

void ChartPlayer::Reset()
{
    m_ElapsedMs = 0;
    m_pOwner = nullptr;
    m_SendRequest = nullptr;
    m_Difficulty = 0;
    m_PlayState = STATE_IDLE;
    m_AnimPhase = 0;
    m_AnimStamp = 0;
    m_ComboMark = 0;
    m_ChainShown = 0;
    m_ChainRaised = 0;
    for (int i = 0; i < kLaneCount; ++i) m_LaneX[i] = LaneX{kSingleLaneX[i], 0};
    std::fill(std::begin(m_LaneJudgement), std::end(m_LaneJudgement), 0);
    std::fill(std::begin(m_KezThreshold), std::end(m_KezThreshold), 0);
    // The manager's current volumes become both the working and the saved values, so
    // RestoreSoundSettings returns to what was in force at Reset.
    m_KeyVolume = m_SavedKeyVolume = Sound().GetNoteKeyVolume();
    m_BackgroundVolume = m_SavedBackgroundVolume = Sound().GetNoteBGVolume();
    m_NoteType = 0;
    // Reads the current room's items, so a player built before the room is set gets mode 0.
    m_ViewMode = ViewModeFromItems();
    m_OverlayMode = 0;
    ResetPlayfield();
}

int ChartPlayer::ViewModeFromItems()
{
    // Only an owned item of use list 3 counts; use kinds 5, 6 and 7 give view modes 1, 2 and 3.
    const RoomItemEntry* e = FirstRoomItemOfList(3);
    if (!e || e->ownFlag == 0)
        return 0;
    switch (e->useKind) {
    case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    default: return 0;
    }
}

int ChartPlayer::LaneOrderFromItems()
{
    // Use list 2 picks the lane order: kind 2 mirror, 3 random, 4 random per measure; anything
    // else is normal.
    const RoomItemEntry* e = FirstRoomItemOfList(2);
    if (!e || e->ownFlag == 0)
        return NoteChart::ORDER_NORMAL;
    switch (e->useKind) {
    case 2: return NoteChart::ORDER_MIRROR;
    case 3: return NoteChart::ORDER_RANDOM;
    case 4: return NoteChart::ORDER_RANDOM_MEASURE;
    default: return NoteChart::ORDER_NORMAL;
    }
}

uint32_t ChartPlayer::KezThreshold(uint32_t chain) const
{
    // Past the table the thresholds go on in the same steps of 50.
    if (chain < kKezTableSize)
        return m_KezThreshold[chain];
    // With the table LoadChart fills (50, 100, 150, ...), chain 40 past the table gets 50 × 41 =
    // 2050, the same series. A zero first entry, as before any load, makes every threshold 0.
    return m_KezThreshold[0] ? 50u * (chain + 1) : 0u;
}

int ChartPlayer::LoadChart(const char* name)
{
    int order = LaneOrderFromItems();
    char path[256];
    const CurrentRoom& room = g_SessionData.currentRoom;
    int loaded = 0;
    // A difficulty of 3 or more is refused, which keeps the life-table index in range.
    if (ChartPath(name, path, sizeof path) && room.difficulty < 3) {
        m_Difficulty = room.difficulty;
        for (int i = 0; i < kKezTableSize; ++i) m_KezThreshold[i] = static_cast<uint16_t>(50 * (i + 1));
        m_LifeCool = kLifeTable[m_Difficulty][0];
        m_LifeGood = kLifeTable[m_Difficulty][1];
        m_LifeBad = kLifeTable[m_Difficulty][2];
        m_LifeMiss = kLifeTable[m_Difficulty][3];
        // The shuffles' seed is the game-start reply's counter: every player
        // of the room has it from the same reply, so a shuffled order is the
        // same on every screen of the room.
        loaded = LoadNotes(path, static_cast<int32_t>(room.songWord & 0x0FFFFFFFu), m_Difficulty, order,
                           g_LocalPlayer.gameCounter & 0xFFF);
    }
    // A bad name, a refused difficulty and a failed chart load all end in the same message box and
    // a 0 return.
    if (!loaded) {
        screens::OpenScreenPopup(POPUP_MESSAGE_BOX, 0, "파일이 손상되었거나, 등록되지 않은 곡입니다.");
        return 0;
    }
    return 1;
}

int ChartPlayer::LoadNotes(const char* path, int32_t songId, int difficulty, int orderType, int seed)
{
    return m_Chart.Load(path, songId, difficulty, orderType, seed);
}

void ChartPlayer::SetScrollSpeed(int index)
{
    // An index outside the table leaves the previous speed in place.
    if (index < 0 || index >= static_cast<int>(std::size(kSpeedTable)))
        return;
    m_Speed = kSpeedTable[index];
    // Truncated to whole pixels: speed 2.5 gives 5, speed 0.5 gives 1.
    m_PixelsPerTick = static_cast<int32_t>(2.0f * m_Speed);
}

void ChartPlayer::Begin()
{
    SetScrollSpeed(g_SessionData.currentRoom.speed);
    m_ElapsedMs = 0;
    m_PlayState = STATE_PLAYING;
    // Copied so that OnTempo gets a pointer, the same form the chart's tempo callback passes.
    float bpm = m_Chart.Header().bpm;
    OnTempo(&bpm);
    // Set before Start, so the chart's first events already reach this player.
    m_Chart.SetCallback(&ChartPlayer::JudgementCallback, this);
    // Must follow SetScrollSpeed: speed 1 gives a window of 240, speed 3 gives 80, speed 0.5 gives
    // 480.
    m_Chart.SetWindow(static_cast<int32_t>(std::ceil(240.0f / m_Speed)), 0);
    m_Chart.Start();
}

void ChartPlayer::Pause()
{
    // Sounds pause before the chart does; Resume undoes it in the reverse order.
    Sound().PauseKeySounds();
    m_Chart.Pause();
}

void ChartPlayer::Resume(int32_t ms)
{
    m_Chart.Resume(ms);
    Sound().ResumeKeySounds();
}

void ChartPlayer::Draw()
{
    PreparePlayfield();
    uint32_t now = plat::TimeGetTime();
    // The lane effects cycle through phases 1 to 3, one every 100 ms.
    if (m_AnimPhase == 0 || now - m_AnimStamp >= 100) {
        // The phase goes 1, 2, 3 and then back to 1.
        m_AnimPhase = m_AnimPhase % 3 + 1;
        m_AnimStamp = now;
    }
    m_NoteTails.Step(now);
    m_NoteTails.ClearMarks();
    // Judged only as far as the frame's input step has every key: a key
    // that came after it waits in the input for the next frame, and its
    // note must not be missed meanwhile.
    const double keysUpTo = g_Input ? g_Input->KeysCollectedUpTo(plat::ClockMs()) : plat::ClockMs();
    // The key time is truncated to a whole millisecond for the chart's step.
    m_Chart.Step(now, static_cast<uint32_t>(static_cast<int64_t>(keysUpTo)));
    DrawLaneEffects();
}

int ChartPlayer::PushLaneKey(int lane, int pressed, uint32_t timeMs)
{
    // The chart takes 0 for a press and 1 for a release.
    return m_Chart.PushKey(static_cast<uint32_t>(lane), pressed ? 0u : 1u, timeMs);
}

void ChartPlayer::Notify(int32_t code, int32_t value)
{
    if (m_pOwner)
        m_pOwner->OnChildNotify(MSG_SCREEN, static_cast<uint32_t>(code), value, 0);
}

int ChartPlayer::OnJudgement(int lane, int type)
{
    PlayerRecord& rec = g_LocalPlayer;
    // Life is sampled before any change. At life 0, hits still count and build the combo, but give
    // no life, score, points or chain.
    const uint16_t life0 = rec.life;
    const bool lane0k = lane >= 0 && lane < kLaneCount;
    if (lane0k)
        m_LaneJudgement[lane] = static_cast<uint16_t>(type);
    // An album of kind 0 ends a player's scoring with the life.
    if (g_SessionData.currentRoom.mode == kRoomModeAlbum && CurrentAlbumKind() == 0 && life0 == 0)
        return 0;

    if (type == GRADE_COOL || type == GRADE_GOOD) {
        const bool cool = type == GRADE_COOL;
        if (cool)
            rec.AddCoolCount(1);
        else
            rec.AddGoodCount(1);
        if (life0 > 0) {
            rec.AddLife(cool ? m_LifeCool : m_LifeGood);
            // A COOL at chain 3 scores (3 + 20) × 10 = 230; a GOOD scores half of that, 115.
            rec.AddScore((rec.kezChain + 20) * (cool ? 10 : 5));
            rec.AddKezPoints(cool ? 2 : 1);
        }
        rec.AddCombo(1);
        // The mark runs one behind the combo: a combo of 5 records a max of at least 4.
        m_ComboMark = static_cast<uint16_t>(rec.combo - 1);
        if (rec.maxCombo < m_ComboMark)
            rec.maxCombo = m_ComboMark;
        if (life0 == 0)
            return 0;
        // A chain rise returns at once and skips this hit's life clamp and life-change notice.
        if (rec.kezPoints > KezThreshold(rec.kezChain)) {
            rec.AddKezChain(1);
            rec.AddKezCount(1);
            m_ChainRaised = 1;
            m_ChainShown = rec.kezChain;
            return 1;
        }
        if (rec.life > kMaxLife)
            rec.life = kMaxLife;
        if (rec.life != life0)
            Notify(kMsgLifeChanged, 0);
        return 0;
    }

    if (type == GRADE_BAD) {
        rec.AddBadCount(1);
        if (life0 > 0) {
            rec.AddLife(m_LifeBad);
            rec.AddScore(4);
        }
    } else if (type == GRADE_MISS) {
        // A MISS at life 0 is not counted at all, while a BAD always adds to the bad count.
        if (life0 > 0) {
            rec.AddMissCount(1);
            rec.coolStreak = 0;
            rec.AddLife(m_LifeMiss);
            // Floored at 0 rather than letting the subtraction wrap.
            rec.score = rec.score <= 10 ? 0 : rec.score - 10;
        }
    }
    rec.combo = 0;
    m_ComboMark = 0;
    // At life 0 the lane's shown judgement is cleared as well.
    if (life0 == 0) {
        if (lane0k)
            m_LaneJudgement[lane] = 0;
        return 0;
    }
    // A break drops the points and the chain, recording the chain as the maximum first if it is
    // larger.
    rec.kezPoints = 0;
    if (rec.maxKezChain < rec.kezChain)
        rec.maxKezChain = rec.kezChain;
    rec.kezChain = 0;
    // Capped at 1000; the notice goes out only when the capped life differs from the starting one.
    if (rec.life > kMaxLife)
        rec.life = kMaxLife;
    if (rec.life != life0)
        Notify(kMsgLifeChanged, 0);
    return 0;
}

void ChartPlayer::StoreMaxCombo(PlayerRecord& record) const
{
    // Keeps the larger of the stored max combo and the current mark.
    if (record.maxCombo < m_ComboMark)
        record.maxCombo = m_ComboMark;
}

uint16_t ChartPlayer::ComputeProgress()
{
    int32_t seconds = m_Chart.Header().seconds[std::clamp(m_Difficulty, 0, 2)];
    // Elapsed ms over seconds × 0.1 is a percentage: 30000 ms of a 60-second chart gives 50. It is
    // capped at 100.
    double percent = seconds > 0 ? m_ElapsedMs / static_cast<double>(seconds) * 0.1 : 0.0;
    m_Progress = static_cast<uint16_t>(std::clamp(percent, 0.0, 100.0));
    return m_Progress;
}

void ChartPlayer::AdjustKeyVolume(int delta)
{
    // Key volume may reach 0; background volume stops at 51.
    m_KeyVolume = std::clamp(m_KeyVolume + delta, 0, 255);
    Sound().SetNoteKeyVolume(m_KeyVolume, true);
}

void ChartPlayer::AdjustBackgroundVolume(int delta)
{
    m_BackgroundVolume = std::clamp(m_BackgroundVolume + delta, 51, 255);
    Sound().SetNoteBGVolume(m_BackgroundVolume, true);
}

void ChartPlayer::RestoreSoundSettings()
{
    // Restored without applying, and the key sounds are freed afterwards.
    Sound().SetNoteKeyVolume(m_SavedKeyVolume, false);
    Sound().SetNoteBGVolume(m_SavedBackgroundVolume, false);
    Sound().FreeKeySounds();
}

int ChartPlayer::LoadNoteType()
{
    int v = plat::GetProfileInt(plat::OptionFilePath(), "NOTE", "NoteType", 0);
    // Any stored value other than 1 reads as 0.
    m_NoteType = (v == 1) ? 1 : 0;
    return m_NoteType;
}

bool ChartPlayer::SaveNoteType(int value)
{
    if (value != 0 && value != 1)
        return false;
    m_NoteType = value;
    return plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteType", value ? "1" : "0");
}

void ChartPlayer::ToggleNoteType() { SaveNoteType(m_NoteType ? 0 : 1); }

void ChartPlayer::PlaySample(uint32_t event, int channel)
{
    int slot = static_cast<int>(event & chart::kSampleMask) - 1;
    const bool bank = (event & chart::kBankBit) != 0;
    if (slot < 0)
        return; // sample number 0 names no sound
    // Bank samples take the slots from 1000 upwards, after the chart's own.
    if (bank)
        slot += 1000;
    if (event & chart::kNoSoundBit) {
        Sound().StopKeySound(slot, channel);
        return;
    }
    int volume = 16, pan = 8;
    if (!bank) {
        // Bits 20 to 23 hold the volume and 16 to 19 the pan, with 0 meaning 16 and 8. Bank
        // samples always play at 16 and 8.
        volume = static_cast<int>((event >> 20) & 0xF);
        pan = static_cast<int>((event >> 16) & 0xF);
        if (volume == 0)
            volume = 16;
        if (pan == 0)
            pan = 8;
    }
    Sound().PlayKeySound(slot, volume, pan, channel);
}

void ChartPlayer::OnJudged(uint32_t event, uint32_t grade, int lane)
{
    PlayerRecord& rec = g_LocalPlayer;
    const bool noSound = chart::HasNoSound(event);
    const int channel = lane + 2;
    switch (grade) {
    case chart::kJudgeCool:
    case chart::kJudgeGood: {
        int rose;
        if (grade == chart::kJudgeCool) {
            // The streak grows only while the guard stock is below 5. A streak above 14 (the 15th
            // COOL in a row) adds one guard and starts the streak again, except in the unscored
            // play state.
            if (rec.coolGuard < kMaxCoolGuard) {
                rec.AddCoolStreak(1);
                if (rec.coolStreak > kCoolStreakForGuard && rec.coolGuard < kMaxCoolGuard &&
                    rec.playState != kPlayStateUnscored) {
                    rec.AddCoolGuard(1);
                    rec.coolStreak = 0;
                }
            }
            rose = OnJudgement(lane, GRADE_COOL);
        } else {
            rec.coolStreak = 0;
            rose = OnJudgement(lane, GRADE_GOOD);
        }
        if (!noSound)
            PlaySample(event, channel);
        if (chart::IsLongStart(event))
            Notify(kMsgLongHeld, lane);
        // A no-sound event reports the end of a long note in place of a sound.
        if (noSound)
            Notify(kMsgLongReleased, lane);
        if (rose) {
            uint8_t mode = g_SessionData.currentRoom.mode;
            // Rooms played against the server report the rise to it; the
            // single and couple rooms show it at once. Any other mode (4 plays
            // on the normal play screen too) gets neither: its chain still
            // counts in the record and reaches the result.
            if (mode == kRoomModeNormal || mode == kRoomModeAlbum) {
                if (m_SendRequest) m_SendRequest(kKezRequest, 1);
            } else if (mode == kRoomModeSolo || mode == kRoomModeCouple) {
                Notify(kMsgKezChain, g_LocalPlayer.slotIndex);
            }
        }
        break;
    }
    case chart::kJudgeBad:
        rec.coolStreak = 0;
        // In the unscored state a BAD with guards in stock is judged as nothing: only the streak
        // is reset and the sound plays.
        if (rec.coolGuard <= 0) {
            OnJudgement(lane, GRADE_BAD);
        } else if (rec.playState != kPlayStateUnscored) {
            // The stock turns the BAD into a COOL, without the chain's reaction.
            rec.AddCoolGuard(-1);
            OnJudgement(lane, GRADE_COOL);
        }
        if (!noSound)
            PlaySample(event, channel);
        else
            Notify(kMsgLongReleased, lane);
        break;
    case chart::kJudgeMiss:
        OnJudgement(lane, GRADE_MISS);
        if (noSound)
            Notify(kMsgLongReleased, lane);
        break;
    case chart::kJudgeDropped:
        // A dropped note counts as a MISS, with no sound and no release notice.
        OnJudgement(lane, GRADE_MISS);
        break;
    default:
        break;
    }
}

int ChartPlayer::JudgementCallback(int code, intptr_t a, intptr_t b, intptr_t c, void* owner)
{
    auto* self = static_cast<ChartPlayer*>(owner);
    // A call without an owner is ignored.
    if (!self)
        return 0;
    switch (code) {
    case CHART_JUDGED:
        self->OnJudged(static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<int>(c));
        break;
    case CHART_BACKGROUND:
        if (!chart::HasNoSound(static_cast<uint32_t>(a)))
            self->PlaySample(static_cast<uint32_t>(a), static_cast<int>(b));
        break;
    case CHART_NOTE_IN_VIEW:
        self->OnNoteInView(static_cast<int>(a), reinterpret_cast<const NoteRecord*>(b));
        break;
    case CHART_LONG_IN_VIEW:
        self->OnLongInView(static_cast<int>(a), reinterpret_cast<const NoteRecord*>(b),
                           reinterpret_cast<const NoteRecord*>(c));
        break;
    case CHART_MEASURE_IN_VIEW:
        self->OnMeasureInView(reinterpret_cast<const MeasureRecord*>(a));
        break;
    case CHART_POSITION:
        // Stored before OnPosition runs, so ComputeProgress called from there sees the new time.
        self->m_ElapsedMs = static_cast<int32_t>(b);
        self->OnPosition(reinterpret_cast<const float*>(a));
        break;
    case CHART_EMPTY_PRESS:
        self->PlaySample(static_cast<uint32_t>(a), static_cast<int>(c) + 2);
        break;
    case CHART_ENDED:
        // Marks the play ended; nothing else is released here.
        self->m_PlayState = STATE_ENDED;
        break;
    case CHART_TEMPO:
        self->OnTempo(reinterpret_cast<const float*>(a));
        break;
    default:
        break;
    }
    return 0;
}
