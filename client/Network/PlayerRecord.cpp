/*
 * Implements the nine global player records, their mutators and their wire readers. Resets are
 * layered: ResetAll clears identity, room role, game counters and worn items and puts back the
 * default body and the gender-0 face; ResetWithSongs also empties the song count; Reset is what
 * the constructor runs. Worn items are keyed by item kind looked up in the item catalogue, and
 * changing the face slot re-derives body kinds 0-3. The Read* methods consume fields in wire order
 * from a Packet and rely on its rule that an overrun yields zeros and sets IsBad.
 */
#include "Network/PlayerRecord.h"

#include <algorithm>
#include <cstring>

#include "Avatar/ItemMgr.h"
#include "Network/Packet.h"
#include "Network/SessionData.h"

PlayerRecord g_PlayerRecords[9];
PlayerRecord* const g_RoomSlots = g_PlayerRecords;
PlayerRecord& g_LocalPlayer = g_PlayerRecords[8];

namespace {

constexpr int kFaceKind = 5;
constexpr int32_t kFaceDefaultGender1 = 35;
constexpr int32_t kFaceDefaultOther = 36;
// Default body parts of kinds 0-4.
constexpr int32_t kDefaultBody[5] = {30, 31, 33, 32, 34};
// Body parts of the special faces, kinds 0-3.
constexpr int32_t kSpecialBody[4] = {544, 545, 547, 546};
// Worn kinds of the 15 item ids of an item block, in wire order.
constexpr int kItemBlockKinds[15] = {6, 11, 12, 9, 19, 13, 7, 8, 10, 14, 5, 20, 21, 22, 23};

} // namespace

PlayerRecord::PlayerRecord()
{
    // Members start zeroed; the reset sets the defaults.
    Reset();
}

void PlayerRecord::ResetAll()
{
    slotIndex = 0;
    level = 0;
    experience = 0;
    master = 0;
    team = 0;
    ready = 0;
    playState = 0;
    coolCount = goodCount = badCount = missCount = 0;
    combo = 0;
    kezPoints = 0;
    kezChain = 0;
    maxCombo = 0;
    maxKezChain = 0;
    score = 0;
    coinsEarned = 0;
    resultFlag = 0;
    resultExtra = 0;
    coolGuard = 0;
    coolStreak = 0;
    gameCounter = 0;
    roomFlag = 0;
    // Life starts at 1000, the cap AddLife keeps.
    life = 1000;
    liveRank = 255;
    std::memset(nickname, 0, sizeof nickname);
    instrumentId = 0;
    instrumentValue = 0;
    for (WornItem& w : wornItems) w = WornItem{};
    // Kinds 0-4 get the default body ids; SetGender(0) then sets the face (kind 5) to 36.
    for (int k = 0; k < 5; ++k) wornItems[k].id = kDefaultBody[k];
    SetGender(0);
}

void PlayerRecord::ResetWithSongs()
{
    songCount = 0;
    ResetAll();
}

void PlayerRecord::Reset()
{
    ResetWithSongs();
    ready = 0;
}

void PlayerRecord::ResetPlayStats(int32_t resetLife)
{
    kezCount = 0;
    coolCount = goodCount = badCount = missCount = 0;
    combo = 0;
    kezPoints = 0;
    kezChain = 0;
    maxCombo = 0;
    maxKezChain = 0;
    score = 0;
    coinsEarned = 0;
    resultFlag = 0;
    resultExtra = 0;
    coolGuard = 0;
    coolStreak = 0;
    if (resetLife)
        life = 1000;
}

void PlayerRecord::SetSongCount(int32_t v) { songCount = std::clamp(v, 0, kMaxSongEntries); }

void PlayerRecord::AddLife(int32_t n)
{
    // Life 990 with n = 20 gives 1010, above 1000 with n > 0, so 1000; life 5 with n = -10 wraps
    // to 65531, above 1000 with n < 0, so 0.
    life = static_cast<uint16_t>(life + n);
    if (life > 1000)
        life = n > 0 ? 1000 : (n < 0 ? 0 : life);
}

void PlayerRecord::SetGender(uint8_t g)
{
    gender = g;
    wornItems[kFaceKind].id = g ? kFaceDefaultGender1 : kFaceDefaultOther;
}

void PlayerRecord::SetSongEntry(int32_t i, uint32_t word)
{
    if (i < 0 || i >= kMaxSongEntries)
        return;
    // Word 0x3123 gives id 0x123 (291) and flag 3.
    songIds[i] = static_cast<int32_t>(word & 0x0FFF);
    songFlags[i] = static_cast<int32_t>((word >> 12) & 0xF);
}

void PlayerRecord::RemoveSong(int32_t id)
{
    // songCount is clamped before use, so an out-of-range count cannot walk past the arrays.
    int32_t n = std::clamp(songCount, 0, kMaxSongEntries);
    if (n < 2)
        return;
    int32_t* end = songIds + n;
    int32_t* hit = std::find(songIds, end, id);
    if (hit == end)
        return;
    int32_t at = static_cast<int32_t>(hit - songIds);
    // The flags belong to their songs, so they move with the ids.
    std::copy(songIds + at + 1, end, songIds + at);
    std::copy(songFlags + at + 1, songFlags + n, songFlags + at);
    // The vacated last place is zeroed: ids {7, 9, 4} with 9 removed become {7, 4, 0} and the
    // count 2.
    songIds[n - 1] = 0;
    songFlags[n - 1] = 0;
    songCount = n - 1;
}

int32_t PlayerRecord::WornKindOf(int32_t itemId)
{
    const ItemRecord* item = g_ItemMgr.GetItem(itemId);
    if (!item || item->kind >= kWornItemKinds)
        return -1;
    return item->kind;
}

void PlayerRecord::SetInstrument(int32_t id, int32_t value)
{
    // The previous instrument's worn slot is emptied first, so switching does not leave it in
    // wornItems; an id whose kind is unknown leaves the slots untouched.
    if (instrumentId != 0 || instrumentValue != 0) {
        int32_t kind = WornKindOf(instrumentId);
        if (kind >= 0)
            wornItems[kind] = WornItem{};
        instrumentId = 0;
        instrumentValue = 0;
    }
    // Id 0 with value 0 means no instrument: the old one is removed and nothing is put on.
    if (id == 0 && value == 0)
        return;
    int32_t kind = WornKindOf(id);
    if (kind >= 0)
        wornItems[kind] = WornItem{id, value};
    instrumentId = id;
    instrumentValue = value;
    // Only setting an instrument updates g_SelectedInstrument; clearing one leaves it as it was.
    g_SelectedInstrument = id;
}

void PlayerRecord::ApplyFaceBody(int32_t specialA, int32_t specialB)
{
    int32_t face = wornItems[kFaceKind].id;
    bool special = face == specialA || face == specialB;
    // Only kinds 0-3 change; kind 4 keeps whatever id it holds.
    for (int k = 0; k < 4; ++k) wornItems[k].id = special ? kSpecialBody[k] : kDefaultBody[k];
}

void PlayerRecord::SetWornItem(int32_t kind, int32_t id, int32_t value)
{
    if (kind < 0 || kind >= kWornItemKinds)
        return;
    wornItems[kind] = WornItem{id, value};
    if (kind == kFaceKind)
        ApplyFaceBody(548, 579);
}

void PlayerRecord::SetWornItemValue(int32_t kind, int32_t id)
{
    if (kind < 0 || kind >= kWornItemKinds)
        return;
    wornItems[kind].id = id;
    if (kind == kFaceKind)
        ApplyFaceBody(548, 549);
}

void PlayerRecord::CopyResult(const PlayerRecord& o)
{
    kezCount = o.kezCount;
    coolCount = o.coolCount;
    goodCount = o.goodCount;
    badCount = o.badCount;
    missCount = o.missCount;
    combo = o.combo;
    kezPoints = o.kezPoints;
    kezChain = o.kezChain;
    life = o.life;
    maxCombo = o.maxCombo;
    maxKezChain = o.maxKezChain;
    score = o.score;
}

void PlayerRecord::ReadSlotIndex(Packet& p) { slotIndex = p.ReadU8(); }
// The array overload passes cap 24, so a longer nickname keeps at most 23 bytes plus its
// terminator while the cursor still moves past the whole string.
void PlayerRecord::ReadNickname(Packet& p) { p.ReadString(nickname); }
void PlayerRecord::ReadLevel(Packet& p) { level = p.ReadI32(); }
void PlayerRecord::ReadGender(Packet& p) { SetGender(p.ReadU8()); }
void PlayerRecord::ReadMaster(Packet& p) { master = p.ReadU8(); }
// Wire 0 becomes team 1; wire 255 wraps to 0, which the field reads as none.
void PlayerRecord::ReadTeam(Packet& p) { team = static_cast<uint8_t>(p.ReadU8() + 1); }
void PlayerRecord::ReadReady(Packet& p) { ready = p.ReadU8(); }
void PlayerRecord::ReadRoomFlag(Packet& p) { roomFlag = p.ReadU8(); }
void PlayerRecord::ReadKezChain(Packet& p) { kezChain = p.ReadU16(); }
void PlayerRecord::ReadLifeField(Packet& p) { life = p.ReadU16(); }
void PlayerRecord::ReadCounter(Packet& p) { gameCounter = p.ReadI32(); }

void PlayerRecord::ReadSongList(Packet& p)
{
    int32_t count = p.ReadI32();
    if (count < 0)
        count = 0;
    // Every word on the wire is read, so the fields after the list stay in
    // place; the arrays keep the first 1024. A count the packet cannot hold
    // stops at its end, keeping the words that were there.
    int32_t read = 0;
    for (; read < count; ++read) {
        uint16_t word = p.ReadU16();
        // After an overrun the word is a zero filler, so the loop stops without storing it.
        if (p.IsBad())
            break;
        if (read < kMaxSongEntries)
            SetSongEntry(read, word);
    }
    // A count of 1500 with every word present stores 1024; a count of 10 with only 6 words in the
    // packet stores 6.
    songCount = std::min(read, kMaxSongEntries);
}

int32_t PlayerRecord::ReadItems(Packet& p)
{
    // The instrument goes into its own kind's slot first; one of the 15 ids that follow overwrites
    // it when that kind is in the block.
    instrumentId = p.ReadI32();
    if (instrumentId != 0) {
        int32_t kind = WornKindOf(instrumentId);
        if (kind >= 0)
            wornItems[kind].id = instrumentId;
    }
    // The first id goes to kind 6 and the eleventh, kind 5, is the face.
    for (int kind : kItemBlockKinds) wornItems[kind].id = p.ReadI32();
    // The body is re-derived from the new face, then kind 4 is forced to 34; the items' values are
    // left as they were.
    ApplyFaceBody(548, 549);
    wornItems[4].id = 34;

    int32_t face = wornItems[kFaceKind].id;
    const ItemRecord* item = g_ItemMgr.GetItem(face);
    // A face counts only when it is at least 35, known to the catalogue and of the face kind;
    // otherwise the gender's default face goes back and any gender but 1 becomes 0.
    if (face >= 35 && item && item->kind == kFaceKind)
        return 1;
    if (gender == 1) {
        wornItems[kFaceKind].id = kFaceDefaultGender1;
    } else {
        gender = 0;
        wornItems[kFaceKind].id = kFaceDefaultOther;
    }
    return 0;
}

void PlayerRecord::ReadResult(Packet& p)
{
    coolCount = p.ReadU16();
    goodCount = p.ReadU16();
    badCount = p.ReadU16();
    missCount = p.ReadU16();
    maxCombo = p.ReadU16();
    kezPoints = p.ReadU16();
    // The score is always consumed, even when dropped, so the fields after it stay aligned.
    int32_t wireScore = p.ReadI32();
    // In a solo room the score counted during play stands.
    if (g_SessionData.currentRoom.mode != 0)
        score = wireScore;
    coinsEarned = p.ReadU16();
    level = p.ReadI32();
    experience = p.ReadI32();
    resultFlag = p.ReadU8();
}
