/*
 * Reads a line-based room description into plain fields, then writes it into the global session
 * data, the per-slot player records and the local player record. Parse must run, and succeed,
 * before Apply: Apply indexes the eight slot tables by each Slot's number and trusts Parse's
 * ranges and its check that the local slot is present. PlayScreen chooses the play screen number
 * from the tutorial flag and the mode. Nothing is shared between the methods except the parsed
 * fields.
 */
#include "RoomFile.h"

#include "Avatar/ItemMgr.h"
#include "Interface/Framework/State.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

#include <cstdlib>
#include <sstream>

namespace {

// Base 0 allows decimal, 0x hex and leading-0 octal. The whole word must be a number, so "12x" or
// an empty word is refused.
bool Number(const std::string& s, int64_t* out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (!end || *end != '\0') return false;
    *out = v;
    return true;
}

} // namespace

bool RoomFile::Parse(const std::string& text, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        if (error) *error = "room file line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // Everything from the first '#' on is dropped before the line is split on whitespace; a
        // line left empty is skipped.
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        std::vector<int64_t> v;
        for (size_t i = 1; i < w.size(); ++i) {
            int64_t n = 0;
            // A word that is not a number becomes INT64_MIN, which every range check below
            // refuses. "slot 2 Ann 10 3" gives v = {2, INT64_MIN, 10, 3}, and the nickname is read
            // from w[2] instead.
            v.push_back(Number(w[i], &n) ? n : INT64_MIN);
        }
        // The statement must have exactly one value, inside lo..hi; otherwise it fails naming the
        // statement.
        auto one = [&](int64_t lo, int64_t hi, int32_t* out) {
            if (v.size() != 1 || v[0] < lo || v[0] > hi) return fail("bad " + w[0]);
            *out = static_cast<int32_t>(v[0]);
            return true;
        };
        bool ok = true;
        // A statement given twice is accepted, and the later value wins.
        if (w[0] == "mode") ok = one(0, 4, &mode);
        else if (w[0] == "song") ok = one(1, 0xFFFFFF, &song);
        else if (w[0] == "difficulty") ok = one(0, 2, &difficulty);
        else if (w[0] == "speed") ok = one(0, 255, &speed);
        else if (w[0] == "background") ok = one(0, 0x7FFFFFFF, &background);
        else if (w[0] == "variant") ok = one(0, 0x7FFFFFFF, &variant);
        else if (w[0] == "local") ok = one(0, 7, &local);
        else if (w[0] == "master") ok = one(0, 7, &master);
        else if (w[0] == "album") ok = one(1, 0x7FFFFFFF, &album);
        else if (w[0] == "tutorial" && v.empty()) tutorial = true;
        else if (w[0] == "item") {
            if (v.size() != 1 || v[0] < 0 || v[0] > 0xFFFFFFFFLL) return fail("bad item");
            items.push_back(static_cast<uint32_t>(v[0]));
        } else if (w[0] == "slot") {
            // Slot 0-7 and team 0-8 are checked, but the level only has to be non-negative. The
            // nickname must be shorter than kNicknameSize.
            if (w.size() != 5 || v[0] < 0 || v[0] > 7 || v[2] < 0 || v[3] < 0 || v[3] > 8 || w[2].size() >= kNicknameSize)
                return fail("usage: slot S NICKNAME LEVEL TEAM");
            for (const Slot& s : slots)
                if (s.slot == v[0]) return fail("slot given twice");
            slots.push_back({static_cast<int32_t>(v[0]), w[2], static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])});
        } else {
            return fail("unknown statement " + w[0]);
        }
        if (!ok) return false;
    }
    bool localFound = false;
    // local starts at -1, which matches no slot, so a file without a local statement fails here.
    for (const Slot& s : slots) localFound |= s.slot == local;
    if (!localFound) {
        number = 0;
        return fail("the local slot names none of the slots");
    }
    // A song of 0 is allowed only when an album or the tutorial gives the play something to run.
    if (song == 0 && album == 0 && !tutorial) {
        number = 0;
        return fail("no song");
    }
    return true;
}

void RoomFile::Apply() const
{
    CurrentRoom& room = g_SessionData.currentRoom;
    room = CurrentRoom{};
    room.roomNumber = 1;
    CopyTextBounded(room.title, sizeof room.title, "test room");
    room.songWord = static_cast<uint32_t>(song);
    room.background = background;
    room.variant = variant;
    room.mode = static_cast<uint8_t>(mode);
    room.difficulty = static_cast<uint8_t>(difficulty);
    room.speed = static_cast<uint8_t>(speed);
    room.playerCount = static_cast<int32_t>(slots.size());
    // With no master statement, the first slot in file order becomes master; for "slot 3" then
    // "slot 1", that is slot 3.
    const int32_t masterSlot = master >= 0 ? master : (slots.empty() ? 0 : slots.front().slot);
    room.masterSlot = static_cast<uint8_t>(masterSlot);
    // All eight states are cleared first, so only the listed slots are marked occupied.
    for (int i = 0; i < 8; ++i) room.slotStates[i] = 0;
    for (const Slot& s : slots) {
        room.slotStates[s.slot] = 1;
        PlayerRecord& r = g_RoomSlots[s.slot];
        r.Reset();
        r.SetSlotIndex(static_cast<uint8_t>(s.slot));
        CopyTextBounded(r.nickname, sizeof r.nickname, s.nickname.c_str());
        r.level = s.level;
        r.SetTeam(static_cast<uint8_t>(s.team));
        r.SetMaster(s.slot == masterSlot ? 1 : 0);
        r.SetReady(1);
        r.ResetPlayStats(1);
        r.SetPlayState(1);
        if (s.slot == local) {
            PlayerRecord& me = g_LocalPlayer;
            me.Reset();
            me.SetSlotIndex(static_cast<uint8_t>(s.slot));
            CopyTextBounded(me.nickname, sizeof me.nickname, s.nickname.c_str());
            me.level = s.level;
            me.SetTeam(static_cast<uint8_t>(s.team));
            // Copies the master flag that the room record has just received, so the two records
            // agree.
            me.SetMaster(r.master);
            me.SetReady(1);
            me.ResetPlayStats(1);
            me.SetPlayState(1);
        }
    }
    room.countedSlots = room.playerCount;
    // An album game starts from its first song, as the waiting room leaves it.
    room.albumId = static_cast<uint32_t>(album);
    // The album's running state is reset so that play starts at its first song with no score
    // carried over.
    g_SessionData.albumEndState = 0;
    g_SessionData.albumTotalScore = 0;
    g_SessionData.albumSongIndex = 0;
    room.items.clear();
    for (uint32_t word : items) {
        RoomItemEntry e;
        e.itemWord = word;
        e.ownFlag = 1;
        // The lookup uses only the low 28 bits: 0x10000123 looks up item 0x123. When no item is
        // found, useKind and useList keep their defaults.
        if (const ItemRecord* item = g_ItemMgr.GetItem(static_cast<int32_t>(word & 0x0FFFFFFF))) {
            e.useKind = item->useKind;
            e.useList = item->useList;
        }
        room.items.push_back(e);
    }
}

int32_t RoomFile::PlayScreen() const
{
    // The tutorial flag overrides the mode. Modes 2 and 3 have their own screens, and every other
    // mode uses 11.
    if (tutorial) return 12;
    switch (mode) {
    case 2: return 16;
    case 3: return 17;
    default: return 11;
    }
}
