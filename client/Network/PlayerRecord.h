#pragma once
// One player as the client shows and plays it: identity and room role, the
// song list, the instrument and the 25 worn items drawn on the avatar, and
// the counters of a game. Nine records live for the whole run: the eight room
// slots followed directly by the local player, one contiguous array.
#include <cstdint>

class Packet;

constexpr int kWornItemKinds = 25;
constexpr int kMaxSongEntries = 1024;
constexpr int kNicknameSize = 24;

struct WornItem {
    int32_t id = 0;
    int32_t value = 0;
};

class PlayerRecord {
public:
    PlayerRecord();
    virtual ~PlayerRecord() = default;

    // Resets. ResetAll keeps kezCount, songCount and playCounter.
    void ResetAll();
    void ResetWithSongs();
    void Reset();
    void ResetPlayStats(int32_t resetLife);

    void SetSlotIndex(uint8_t v) { slotIndex = v; }
    void SetMaster(uint8_t v) { master = v; }
    void SetTeam(uint8_t v) { team = v; }
    void SetReady(uint8_t v) { ready = v; }
    void SetPlayState(uint8_t v) { playState = v; }
    // Clamped to the 1024 entries the song arrays hold.
    void SetSongCount(int32_t v);
    void SetInstrumentId(int32_t v) { instrumentId = v; }
    void SetCombo(uint16_t v) { combo = v; }
    void SetKezPoints(uint16_t v) { kezPoints = v; }
    void SetKezChain(uint16_t v) { kezChain = v; }
    void SetLife(uint16_t v) { life = v; }
    void SetMaxCombo(uint16_t v) { maxCombo = v; }
    void SetMaxKezChain(uint16_t v) { maxKezChain = v; }
    void SetScore(int32_t v) { score = v; }
    void SetCoolStreak(int32_t v) { coolStreak = v; }
    void SetRoomFlag(uint8_t v) { roomFlag = v; }
    void SetLastByte(uint8_t v) { liveRank = v; }
    void SetPlayCounter(int32_t v) { playCounter = v; }
    void IncPlayCounter() { ++playCounter; }

    // Adders; the 16-bit counters wrap.
    void AddKezCount(int32_t n) { kezCount = static_cast<uint16_t>(kezCount + n); }
    void AddCoolCount(int32_t n) { coolCount = static_cast<uint16_t>(coolCount + n); }
    void AddGoodCount(int32_t n) { goodCount = static_cast<uint16_t>(goodCount + n); }
    void AddBadCount(int32_t n) { badCount = static_cast<uint16_t>(badCount + n); }
    void AddMissCount(int32_t n) { missCount = static_cast<uint16_t>(missCount + n); }
    void AddCombo(int32_t n) { combo = static_cast<uint16_t>(combo + n); }
    void AddKezPoints(int32_t n) { kezPoints = static_cast<uint16_t>(kezPoints + n); }
    void AddKezChain(int32_t n) { kezChain = static_cast<uint16_t>(kezChain + n); }
    void AddScore(int32_t n) { score += n; }
    void AddCoolGuard(int32_t n) { coolGuard += n; }
    void AddCoolStreak(int32_t n) { coolStreak += n; }
    // Life stays within 0-1000: a rise past 1000 gives 1000, a fall below 0
    // (which wraps the 16-bit field) gives 0.
    void AddLife(int32_t n);

    // Gender and its default face (35 for a non-zero gender, else 36).
    void SetGender(uint8_t g);
    // songIds[i] = word & 0xFFF, songFlags[i] = (word >> 12) & 0xF; an index
    // outside the arrays is ignored.
    void SetSongEntry(int32_t i, uint32_t word);
    // Removes id from a list of at least two songs; the later songs (with
    // their flags) move up one place.
    void RemoveSong(int32_t id);
    void SetInstrument(int32_t id, int32_t value);
    void SetWornItem(int32_t kind, int32_t id, int32_t value);
    void SetWornItemValue(int32_t kind, int32_t id);
    // The eleven counters kezCount..maxKezChain and the score.
    void CopyResult(const PlayerRecord& other);

    // Readers, each at the packet's read cursor. Strings and counts never
    // pass the record's fields: a longer nickname is cut, songs past 1024 are
    // read and dropped.
    void ReadSlotIndex(Packet& p);
    void ReadNickname(Packet& p);
    void ReadLevel(Packet& p);
    void ReadGender(Packet& p);
    void ReadMaster(Packet& p);
    void ReadTeam(Packet& p); // the wire carries the team 0-based
    void ReadReady(Packet& p);
    void ReadRoomFlag(Packet& p);
    void ReadSongList(Packet& p);
    // 1 when the face names a face item of the catalogue; otherwise the face
    // falls back to the gender's default and the result is 0.
    int32_t ReadItems(Packet& p);
    void ReadKezChain(Packet& p);
    void ReadLifeField(Packet& p);
    void ReadResult(Packet& p);
    void ReadCounter(Packet& p);

    uint8_t slotIndex = 0;
    char nickname[kNicknameSize] = {};
    int32_t level = 0;
    int32_t experience = 0;
    uint8_t gender = 0;
    uint8_t master = 0;
    uint8_t team = 0; // 1-based, 0 none
    uint8_t ready = 0;
    uint8_t playState = 0;
    int32_t songCount = 0;
    int32_t songIds[kMaxSongEntries] = {};
    int32_t songFlags[kMaxSongEntries] = {};
    int32_t instrumentId = 0;
    int32_t instrumentValue = 0;
    WornItem wornItems[kWornItemKinds] = {};
    uint16_t kezCount = 0;
    uint16_t coolCount = 0;
    uint16_t goodCount = 0;
    uint16_t badCount = 0;
    uint16_t missCount = 0;
    uint16_t combo = 0;
    uint16_t kezPoints = 0;
    uint16_t kezChain = 0;
    uint16_t life = 0;
    uint16_t maxCombo = 0;
    uint16_t maxKezChain = 0;
    int32_t score = 0;
    uint16_t coinsEarned = 0;
    uint8_t resultFlag = 0;
    int32_t coolGuard = 0;
    int32_t coolStreak = 0;
    int32_t resultExtra = 0;
    int32_t gameCounter = 0;
    uint8_t roomFlag = 0;
    uint8_t liveRank = 0;
    int32_t playCounter = 0;

private:
    // Body parts for the face: 544-547 for the special faces a and b, the
    // default body otherwise.
    void ApplyFaceBody(int32_t specialA, int32_t specialB);
    // Item kind of a catalogue item, or -1 when the catalogue has no record
    // of it or its kind has no worn slot.
    static int32_t WornKindOf(int32_t itemId);
};

// The eight room slots, then the local player: g_RoomSlots[8] is g_LocalPlayer.
extern PlayerRecord g_PlayerRecords[9];
extern PlayerRecord* const g_RoomSlots;
extern PlayerRecord& g_LocalPlayer;
