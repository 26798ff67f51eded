// The waiting room's song, stage and skill rules: which songs every player
// of the room can play, the random song, the slots' song marks, the stage
// and its effects, and the master's room skills.
#include "Interface/Screens/StateWaiting.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Avatar/ItemMgr.h"
#include "Controls/Button.h"
#include "Controls/Control.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/SurfaceRegistry.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Screens/StateWaitingHelpers.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

using namespace waitingroom;

namespace {

// Stage names indexed by stage number. ShowStage reads it only below kStageNames.
const char* const kStageNameTable[StateWaiting::kStageNames] = {
    "随机舞台", "地下室", "快乐街", "录音棚", "直播现场", "喇叭屋", "海底宫殿",
    "水母之家", "深蓝谷", "古来城", "比基尼沙滩", "除夕之夜", "瑞雪丰年", "温馨圣诞"};
const char kTextRandomStage[] = "随机";
// Picture shown in a skill slot with no item.
const char kNoSkillPicture[] = "Wait_No_skill_Image.kvs";
const char kTextServerBusy[] = "服务器正在处理，请稍后再按!";
const char kTextNoShareRandom[] = "随机选择歌曲时不能使用此功能.";
const char kTextNoShareAlone[] = "一个人不能使用此功能.";
const char kTextNoShareCouple[] = "合作模式中不能使用此功能.";
// Frame delay in ms of the two stage effect animations.
constexpr uint32_t kEffectDelayMs = 60;

// Whether a slot other than the local one holds a player whose song list
// counts for the room.
bool CountsForRoom(int32_t s)
{
    // A seat with songCount 0 sends no list and so does not narrow the room's songs.
    return s != LocalSlot() && Room().slotStates[s] == 1 && g_RoomSlots[s].songCount > 0;
}

// Song id -> flags of a player's song list; -1 where the list lacks it.
void IndexSongList(const PlayerRecord& p, std::vector<int16_t>* index)
{
    // One entry per 12-bit song id, matching the id field of songWord.
    index->assign(0x1000, -1);
    // The count is clamped so songIds and songFlags are never read past kMaxSongEntries.
    const int32_t n = p.songCount < kMaxSongEntries ? p.songCount : kMaxSongEntries;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = p.songIds[i];
        // Only the low four bits are kept: the three difficulty bits and the bit 8 that UsableAt
        // requires. A repeated id keeps the later entry's flags.
        if (id >= 0 && id < 0x1000) (*index)[id] = static_cast<int16_t>(p.songFlags[i] & 0xF);
    }
}

// Linear search that returns the first album with the id. It returns null when there is no album
// list or no match.
const AlbumRecord* FindAlbum(uint32_t albumId)
{
    const std::vector<AlbumRecord>* list = CurrentAlbumList();
    if (!list) return nullptr;
    for (const AlbumRecord& a : *list)
        if (static_cast<uint32_t>(a.albumId) == albumId) return &a;
    return nullptr;
}

// Categories 1-3 index g_SessionData.consumables. Any bad category or index gives null, so callers
// treat it as no item.
ConsumableEntry* SelectedItem(int32_t category, int32_t index)
{
    if (category < 1 || category > 3) return nullptr;
    std::vector<ConsumableEntry>& list = g_SessionData.consumables[category];
    if (index < 0 || index >= static_cast<int32_t>(list.size())) return nullptr;
    return &list[index];
}

// A picture of its own on an image control, at the control's corner.
void ShowPicture(Control* c, DXSurface* picture)
{
    // A null picture leaves the animation at frame 0 and hidden.
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    a->SetSurface(picture, c->Rect().left, c->Rect().top, 0, 2, nullptr);
    a->SetFrame(picture ? 1 : 0);
    a->SetVisible(picture ? 1 : 0);
}

// A stage name centred in 15 characters with leading blanks.
std::string CentredName(const char* name)
{
    // strlen counts bytes. A 6-byte name gets (15-6)/2 = 4 leading blanks, and a name of 15 or
    // more bytes gets none.
    const size_t n = std::strlen(name);
    return std::string(n < 15 ? (15 - n) / 2 : 0, ' ') + name;
}

} // namespace

bool StateWaiting::UsableAt(int32_t flags, int32_t difficulty)
{
    // A difficulty above 2 is no difficulty a song has.
    if (difficulty < 0 || difficulty > 2) return false;
    // Example: flags 0xD (8|4|1) is usable at difficulty 2 and 0 but not 1. Flags 0x7 is usable at
    // none.
    return (flags & 8) != 0 && (flags & (1 << difficulty)) != 0;
}

// ---- room song flags ----

void StateWaiting::ComputeRoomSongFlags(int32_t keepPopup)
{
    // Starts from the local player's own flags; each counted player below can only take bits away.
    for (MusicEntry& e : g_MusicList) {
        e.roomFlagWord = e.flagWord;
        std::memset(e.slotFlags, 0, sizeof e.slotFlags);
    }
    std::vector<int16_t> index;
    for (int32_t s = 0; s < 8; ++s) {
        if (!CountsForRoom(s)) continue;
        IndexSongList(g_RoomSlots[s], &index);
        for (MusicEntry& e : g_MusicList) {
            const int32_t id = e.header.songId;
            const int16_t flags = id >= 0 && id < 0x1000 ? index[id] : -1;
            // A song missing from any other player's list becomes unplayable for the room.
            if (flags < 0) {
                e.roomFlagWord = 0;
            } else {
                // The room keeps only the difficulties everyone has. Example: own 0xF and another
                // player's 0x9 give 0x9, usable only at difficulty 0. slotFlags keeps each
                // player's own flags for the slot marks.
                e.roomFlagWord &= flags;
                e.slotFlags[s] = static_cast<uint8_t>(flags);
            }
        }
    }
    (void)keepPopup;
    RefreshOpenPopups();
}

void StateWaiting::ShareOwnerSongFlags(int32_t keepPopup)
{
    for (MusicEntry& e : g_MusicList) {
        // With song sharing, each counted player is given the owner's flags, so the room's songs
        // equal the local player's.
        e.roomFlagWord = e.flagWord;
        for (int32_t s = 0; s < 8; ++s)
            e.slotFlags[s] = CountsForRoom(s) ? static_cast<uint8_t>(e.flagWord) : 0;
    }
    (void)keepPopup;
    RefreshOpenPopups();
}

// ---- random song ----

void StateWaiting::SeedRandom(uint32_t seed) { s_random.seed(seed); }

int32_t StateWaiting::BuildRandomSongList(std::vector<RandomMusicInfo>* out)
{
    // With no out list the member list is filled directly; a given list is copied into the member
    // afterwards, since PickRandomSong reads only vRanMusicInfo.
    std::vector<RandomMusicInfo>& list = out ? *out : vRanMusicInfo;
    list.clear();
    const uint32_t word = Room().songWord;
    // Server index 0-2 offers only difficulty 0, indexes 3 and 5 offer 0-1, and any other offers
    // all three.
    int32_t difficulties = 3;
    if (g_ServerIndex >= 0 && g_ServerIndex <= 2)
        difficulties = 1;
    else if (g_ServerIndex == 3 || g_ServerIndex == 5)
        difficulties = 2;
    // The top four bits of songWord select level bands 1-5, 5-9, 9-13 and 13 up.
    const bool band1 = word & 0x10000000u, band2 = word & 0x20000000u, band3 = word & 0x40000000u,
               band4 = word & 0x80000000u;
    for (int32_t d = 0; d < difficulties; ++d) {
        for (const MusicEntry& e : g_MusicList) {
            // A candidate must be usable both by the room and by the local player. One song can
            // enter once per difficulty.
            if (!UsableAt(e.roomFlagWord, d) || !UsableAt(e.flagWord, d)) continue;
            const uint16_t level = e.header.level[d];
            auto add = [&] { list.push_back({e.header.songId, level, static_cast<uint8_t>(d)}); };
            if (band1 && level >= 1 && level <= 5) add();
            // Levels 5, 9 and 13 sit in two bands and are added once. Example: with bands 1 and 2,
            // level 5 is added by band 1 and band 2 skips it.
            if (band2 && level >= 5 && level <= 9 && !(level == 5 && band1)) add();
            if (band3 && level >= 9 && level <= 13 && !(level == 9 && band2)) add();
            if (band4 && level >= 13 && !(level == 13 && band3)) add();
        }
    }
    if (&list != &vRanMusicInfo) vRanMusicInfo = list;
    return PickRandomSong();
}

int32_t StateWaiting::PickRandomSong()
{
    if (vRanMusicInfo.empty()) return -1;
    // Candidates whose song has not been picked yet; when every one has,
    // picking starts over. The draw is among those, so it always ends.
    std::vector<int32_t> open;
    for (int pass = 0; pass < 2 && open.empty(); ++pass) {
        for (int32_t i = 0; i < static_cast<int32_t>(vRanMusicInfo.size()); ++i) {
            const MusicEntry* e = FindMusicEntry(vRanMusicInfo[i].songId);
            // An entry whose song is no longer in the music list counts as open, since it has no
            // mark.
            if (!e || !e->randomPickMark) open.push_back(i);
        }
        if (open.empty())
            for (const RandomMusicInfo& r : vRanMusicInfo)
                if (MusicEntry* e = FindMusicEntry(r.songId)) e->randomPickMark = 0;
    }
    if (open.empty()) return -1;
    // Uniform draw with the shared engine. The result is an index into vRanMusicInfo, not a song
    // id.
    std::uniform_int_distribution<size_t> pick(0, open.size() - 1);
    return open[pick(s_random)];
}

void StateWaiting::ResolveRandomSong()
{
    CurrentRoom& room = Room();
    // Recomputed first so the candidates reflect the players now seated.
    ComputeRoomSongFlags(0);
    const int32_t i = BuildRandomSongList(nullptr);
    if (i < 0) {
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, "没有可弹奏的歌曲，请选择歌曲", 0);
        return;
    }
    const RandomMusicInfo& r = vRanMusicInfo[i];
    // Marked so later draws skip it until every candidate has been picked.
    if (MusicEntry* e = FindMusicEntry(r.songId)) e->randomPickMark = 1;
    // The band bits stay, so the room stays in random mode, and only the 12-bit id changes.
    room.songWord = (room.songWord & kBandMask) | (static_cast<uint32_t>(r.songId) & 0xFFF);
    room.difficulty = r.difficulty;
    SendRequest(OP_ROOM_SONG, 0);
}

// ---- slot marks and the room flag ----

void StateWaiting::ClearEmptySlot(int32_t slot)
{
    if (PlayerSlotPanel* panel = Slot(slot)) {
        panel->SetSongMissing(0);
        panel->SetSongMark(0);
        panel->Clear();
    }
}

void StateWaiting::ShowSlotSongMarks()
{
    const CurrentRoom& room = Room();
    const int32_t own = LocalSlot();
    if (IsAlbumRoom()) {
        // Empty seats hold no player to mark, also in an album room.
        for (int32_t s = 0; s < 8; ++s)
            if (room.slotStates[s] != 1) ClearEmptySlot(s);
        const AlbumRecord* album = FindAlbum(room.albumId);
        bool anySong = false;
        if (album)
            for (const AlbumSong& s : album->songs) anySong = anySong || s.songId != 0;
        // An album with no songs leaves the occupied slots unmarked.
        if (!anySong) return;
        for (int32_t s = 0; s < 8; ++s) {
            PlayerSlotPanel* panel = Slot(s);
            if (!panel || room.slotStates[s] != 1) continue;
            const PlayerRecord& p = s == own ? g_LocalPlayer : g_RoomSlots[s];
            const uint8_t flag = p.roomFlag;
            if (s == own) {
                // The local master gets no mark. Another player's flag 2 shows the song mark, and
                // any other non-zero flag shows the missing mark.
                if (p.master) continue;
                panel->SetSongMark(flag == 2);
                panel->SetSongMissing(flag != 0 && flag != 2);
                // A ready local player with any non-zero flag sends OP_READY.
                if (flag != 0 && g_LocalPlayer.ready) SendRequest(OP_READY, 0);
            } else {
                panel->SetSongMark(flag == 2);
                panel->SetSongMissing(flag != 0 && flag != 2);
            }
        }
        return;
    }
    // In random mode no fixed song exists, so no player is marked missing.
    const bool random = (room.songWord & kBandMask) != 0;
    const MusicEntry* e = FindMusicEntry(static_cast<int32_t>(room.songWord & 0xFFF));
    for (int32_t s = 0; s < 8; ++s) {
        PlayerSlotPanel* panel = Slot(s);
        if (!panel) continue;
        if (room.slotStates[s] != 1) {
            ClearEmptySlot(s);
            continue;
        }
        const PlayerRecord& p = s == own ? g_LocalPlayer : g_RoomSlots[s];
        // The master's panel always shows the master and ready frames and never the missing mark.
        if (p.master) {
            panel->SetMaster(1);
            panel->SetStateFrame(1);
            panel->SetSongMissing(0);
            continue;
        }
        if (random) {
            panel->SetSongMissing(0);
            continue;
        }
        bool missing;
        // The local player needs only the owned bit when sharing, otherwise the room difficulty
        // too. Other players are judged by their room flag when sharing, otherwise by the per-slot
        // flags from ComputeRoomSongFlags.
        if (s == own)
            missing = songShareActive ? !(e && (e->flagWord & 8)) : !(e && UsableAt(e->flagWord, room.difficulty));
        else
            missing = songShareActive ? p.roomFlag != 0 : !(e && UsableAt(e->slotFlags[s], room.difficulty));
        panel->SetSongMissing(missing);
        if (!missing) continue;
        // A missing song drops the panel to the not-ready frame, and a ready local player sends
        // OP_READY.
        panel->SetStateFrame(0);
        if (s == own && g_LocalPlayer.ready) SendRequest(OP_READY, 0);
    }
}

int32_t StateWaiting::IsAlbumPlayable() const
{
    const AlbumRecord* album = FindAlbum(Room().albumId);
    // Returns 0 when playable, 1 when a song is unusable at its difficulty, and 0xffff when the
    // album or a song is not found. An album whose songCount is 0 counts as playable.
    if (!album) return 0xffff;
    if (album->songCount == 0) return 0;
    for (const AlbumSong& s : album->songs) {
        if (s.songId == 0) continue;
        const MusicEntry* e = FindMusicEntry(s.songId);
        if (!e) return 0xffff;
        if (!UsableAt(e->flagWord, s.difficulty)) return 1;
    }
    return 0;
}

uint8_t StateWaiting::ComputeRoomFlag()
{
    uint8_t flag;
    if (IsAlbumRoom()) {
        // 0xffff becomes 0xff in the 8-bit flag.
        flag = static_cast<uint8_t>(IsAlbumPlayable());
    } else {
        const MusicEntry* e = FindMusicEntry(static_cast<int32_t>(Room().songWord & 0xFFF));
        // Outside albums only the owned bit counts, not the difficulty: 0 when owned, 1 otherwise.
        flag = e && (e->flagWord & 8) ? 0 : 1;
    }
    g_LocalPlayer.SetRoomFlag(flag);
    return flag;
}

// ---- stage ----

void StateWaiting::LoadEffect(Animation** effect, uint32_t controlId, const char* name)
{
    Control* c = GetControl(controlId);
    // When the control or its animation is missing, *effect keeps its old value.
    if (!c) return;
    DXSurface* picture = LoadScreenPicture(name);
    Animation* a = c->GetAnimation();
    if (!a) return;
    a->SetSurface(picture, c->Rect().left, c->Rect().top, 0, 2, nullptr);
    a->SetMode(3);
    a->Play(2, kEffectDelayMs, 0, 0);
    *effect = a;
}

void StateWaiting::ShowStage(int32_t value)
{
    // The stage is not redrawn while any popup is open.
    if (g_StateManager && g_StateManager->GetPopupId() != 0) return;
    const uint32_t v = static_cast<uint32_t>(value);
    // Only the low 16 bits index the names, so a random value passes when its low part is a valid
    // index.
    if ((v & 0xFFFF) >= static_cast<uint32_t>(kStageNames)) return;
    std::string name;
    char effectA[64], effectB[64];
    // A value below 0x10000 is a fixed stage. For example, 3 loads Wait_Effect3_1.kvs and
    // Wait_Effect3_2.kvs. Higher bits select the random mark and the shared random effects.
    if (v < 0x10000) {
        SetFrame(kRandomStageMark, 0);
        SetFrame(kStagePicture, static_cast<int32_t>(v));
        name = CentredName(kStageNameTable[v]);
        std::snprintf(effectA, sizeof effectA, "%s%d%c%d%s", "Wait_Effect", static_cast<int>(v), '_', 1, ".kvs");
        std::snprintf(effectB, sizeof effectB, "%s%d%c%d%s", "Wait_Effect", static_cast<int>(v), '_', 2, ".kvs");
    } else {
        SetFrame(kRandomStageMark, 1);
        SetFrame(kStagePicture, 0);
        name = CentredName(kTextRandomStage);
        std::snprintf(effectA, sizeof effectA, "Wait_Effect_Rand1.kvs");
        std::snprintf(effectB, sizeof effectB, "Wait_Effect_Rand2.kvs");
    }
    // The raw value is stored, high bits included, so StepStage can recognise a random stage.
    Room().background = value;
    SetLabelText(kStageLabel, name.c_str(), 0xffffff);
    LoadEffect(&effects[0], kEffectA, effectA);
    LoadEffect(&effects[1], kEffectB, effectB);
}

int32_t StateWaiting::RandomStage()
{
    Animation* a = AnimationOf(kStagePicture);
    const uint32_t n = a ? a->GetFrameCount() : 0;
    // Without picture frames the random stage is stage 1.
    if (n == 0) return static_cast<int32_t>(kRandomStageBit | 1u);
    std::uniform_int_distribution<uint32_t> pick(0, n - 1);
    // Stage numbers run 1..n, with the random bit set.
    return static_cast<int32_t>(kRandomStageBit | (pick(s_random) + 1));
}

void StateWaiting::StepStage(int32_t direction)
{
    if (!IsMaster()) return;
    Animation* a = AnimationOf(kStagePicture);
    // Without the picture the stage names bound the stages.
    const int32_t n = a && a->GetFrameCount() > 0 ? static_cast<int32_t>(a->GetFrameCount()) : kStageNames - 1;
    const int32_t current = Room().background;
    int32_t next;
    // Stepping from none or random goes to the first stage forward or the last backward. Stepping
    // past either end lands on a random stage. Example with n=13: forward from 13 is random, and
    // back from random is 13.
    if (current <= 0 || (static_cast<uint32_t>(current) & kRandomStageBit))
        next = direction > 0 ? 1 : n;
    else if ((direction > 0 && current >= n) || (direction <= 0 && current <= 1))
        next = RandomStage();
    else
        next = current + (direction > 0 ? 1 : -1);
    // In modes 1 and 2 the server decides, and its OP_STAGE_REPLY calls ShowStage. Other modes
    // show the stage at once.
    if (Room().mode == 1 || Room().mode == 2)
        SendRequest(OP_STAGE, next);
    else
        ShowStage(next);
}

// ---- skills ----

void StateWaiting::LoadSkillSelections()
{
    for (int32_t& s : skillSelections) s = 0;
    bool anyInUse = false;
    for (const RoomItemEntry& e : Room().items) {
        const int32_t id = static_cast<int32_t>(e.itemWord & 0x0FFFFFFFu);
        // Each item's category list is searched for its id. No match leaves selection index 0.
        if (e.useList >= 1 && e.useList <= 3) {
            const std::vector<ConsumableEntry>& list = g_SessionData.consumables[e.useList];
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].itemId == id) {
                    skillSelections[e.useList - 1] = static_cast<int32_t>(i);
                    break;
                }
        }
        if (e.useKind == 1) songShareActive = 1;
        if (e.ownFlag != 0) anyInUse = true;
    }
    if (anyInUse) {
        if (auto* b = GetControl<Button>(kSkillsButton)) b->SetPressed(1);
        skillsPressed = 1;
    }
    // Rebuilds the items from the selections just found. songShareActive and the item list then
    // follow the selections, not the received items.
    BuildRoomSkills();
}

void StateWaiting::BuildRoomSkills()
{
    std::vector<RoomItemEntry>& items = Room().items;
    items.clear();
    songShareActive = 0;
    for (int32_t c = 1; c <= 3; ++c) {
        const ConsumableEntry* chosen = SelectedItem(c, skillSelections[c - 1]);
        // Categories whose selected entry has itemId 0 or is out of range add no item.
        if (!chosen || chosen->itemId == 0) continue;
        const ItemRecord* item = g_ItemMgr.GetItem(chosen->itemId);
        RoomItemEntry e;
        e.itemWord = static_cast<uint32_t>(chosen->itemId) & 0x0FFFFFFFu;
        e.ownFlag = 1;
        // The item manager's record decides kind and category. Without it, the consumable's kind
        // and the loop's category are used.
        e.useKind = item ? item->useKind : chosen->useKind;
        e.useList = item ? item->useList : static_cast<uint8_t>(c);
        if (e.useKind == 1) songShareActive = 1;
        items.push_back(e);
    }
}

void StateWaiting::ShowSkillSlot(int32_t category)
{
    if (category < 1 || category > 3) return;
    const ConsumableEntry* chosen = SelectedItem(category, skillSelections[category - 1]);
    const int32_t id = chosen ? chosen->itemId : 0;
    if (Control* c = GetControl(kSkillPictureFirst + static_cast<uint32_t>(category - 1))) {
        DXSurface* picture = nullptr;
        if (id != 0) {
            g_ItemMgr.AcquirePictures(id);
            picture = g_ItemMgr.GetPicture(id, 2);
        } else {
            picture = LoadScreenPicture(kNoSkillPicture);
        }
        ShowPicture(c, picture);
    }
    char count[16] = "";
    // A count of 0 leaves the label empty. Others are right-aligned in five characters.
    if (chosen && chosen->count != 0) std::snprintf(count, sizeof count, "%5d", chosen->count);
    SetLabelText(kSkillCountFirst + static_cast<uint32_t>(category - 1), count, 0xffffff);
}

void StateWaiting::StepSkill(int32_t category, int32_t direction)
{
    // Selections are locked while the skills button is pressed.
    if (skillsPressed || category < 1 || category > 3) return;
    const int32_t n = static_cast<int32_t>(g_SessionData.consumables[category].size());
    if (n <= 0) return;
    int32_t& sel = skillSelections[category - 1];
    // Wraps in both directions. Example with n=4: stepping back from 0 gives ((-1)%4+4)%4 = 3.
    sel = ((sel + (direction > 0 ? 1 : -1)) % n + n) % n;
    ShowSkillSlot(category);
}

void StateWaiting::WithdrawRoomSkills()
{
    for (RoomItemEntry& e : Room().items) {
        // The high bit marks the item withdrawn. The 0x0FFFFFFF masks used when reading ids still
        // give the same id, and ShowRoomSkills skips these items because ownFlag is 0.
        e.itemWord |= 0x80000000u;
        e.ownFlag = 0;
    }
}

void StateWaiting::ShowRoomSkills()
{
    // All three slots first show the empty picture, then each owned item covers its category. A
    // slot whose item has no picture stays empty.
    for (int32_t c = 0; c < 3; ++c) {
        Control* control = GetControl(kSkillPictureFirst + static_cast<uint32_t>(c));
        Animation* a = control ? control->GetAnimation() : nullptr;
        if (!a) continue;
        ShowPicture(control, LoadScreenPicture(kNoSkillPicture));
    }
    for (const RoomItemEntry& e : Room().items) {
        if (e.ownFlag == 0 || e.useList < 1 || e.useList > 3) continue;
        Control* control = GetControl(kSkillPictureFirst + e.useList - 1u);
        Animation* a = control ? control->GetAnimation() : nullptr;
        if (!a) continue;
        const int32_t id = static_cast<int32_t>(e.itemWord & 0x0FFFFFFFu);
        g_ItemMgr.AcquirePictures(id);
        if (DXSurface* picture = g_ItemMgr.GetPicture(id, 2)) ShowPicture(control, picture);
    }
}

void StateWaiting::ShowSongShareMark()
{
    for (const RoomItemEntry& e : Room().items) {
        const ItemRecord* item = g_ItemMgr.GetItem(static_cast<int32_t>(e.itemWord & 0x0FFFFFFFu));
        // The first item whose kind is 1 decides the mark. With none, sharing is off.
        if (!item || item->useKind != 1) continue;
        songShareActive = e.ownFlag != 0;
        SetFrame(kSongShareMark, songShareActive ? 1 : 0);
        return;
    }
    songShareActive = 0;
    SetFrame(kSongShareMark, 0);
}

void StateWaiting::ToggleRoomSkills()
{
    auto* button = GetControl<Button>(kSkillsButton);
    const bool anyChosen = skillSelections[0] || skillSelections[1] || skillSelections[2];
    // While a room-skills request is pending, the button is set back to match the selections and a
    // busy message is shown. While another reply is awaited, the button's press is undone unless
    // skillsFlipPending is set.
    if (Throttled(OP_ROOM_SKILLS) || ReplyAwaited()) {
        if (Throttled(OP_ROOM_SKILLS)) {
            skillsPressed = anyChosen ? 1 : 0;
            if (button) button->SetPressed(skillsPressed);
            g_MessagePopup.Show(kTextServerBusy, 0xF0F0F0, 0);
        } else if (!skillsFlipPending && button) {
            button->SetPressed(!button->IsPressed());
        }
        return;
    }
    if (!IsMaster()) return;
    auto release = [&] {
        if (button) button->SetPressed(0);
        skillsPressed = 0;
    };
    auto resetAll = [&] {
        for (int32_t& s : skillSelections) s = 0;
        BuildRoomSkills();
        for (int32_t c = 1; c <= 3; ++c) ShowSkillSlot(c);
    };
    BuildRoomSkills();
    const CurrentRoom& room = Room();
    // With no item chosen there is nothing to send, so the button is released and the selections
    // are reset.
    if (room.items.empty()) {
        release();
        resetAll();
        return;
    }
    if (songShareActive) {
        // Song sharing is refused when a random song is set.
        if (room.songWord & kBandMask) {
            g_MessagePopup.Show(kTextNoShareRandom, 0xF0F0F0, 0);
            release();
            resetAll();
            return;
        }
        const bool alone = room.mode == 1 && room.playerCount <= 1;
        if (alone) g_MessagePopup.Show(kTextNoShareAlone, 0xF0F0F0, 0);
        // In mode 0, or alone in mode 1, only the category 1 selection is dropped and the other
        // skills stay.
        if (room.mode == 0 || alone) {
            release();
            skillSelections[0] = 0;
            BuildRoomSkills();
            ShowSkillSlot(1);
            return;
        }
        if (room.mode == 3) {
            g_MessagePopup.Show(kTextNoShareCouple, 0xF0F0F0, 0);
            release();
            resetAll();
            return;
        }
    }
    // Without the button control, the room counts as pressed.
    skillsPressed = button ? button->IsPressed() : 1;
    SendRequest(OP_ROOM_SKILLS, 0);
}

void StateWaiting::GetChosenConsumables(int32_t itemIds[3], int32_t* chosenCount) const
{
    int32_t n = 0;
    for (int32_t c = 1; c <= 3; ++c) {
        const ConsumableEntry* chosen = SelectedItem(c, skillSelections[c - 1]);
        // A slot with no valid selection reports id 0, and only non-zero ids are counted.
        itemIds[c - 1] = chosen ? chosen->itemId : 0;
        if (itemIds[c - 1] != 0) ++n;
    }
    if (chosenCount) *chosenCount = n;
}
