// The songs a player may play: worked out in the lobby once per channel entry
// from the prices, the songs owned, the charts on disk, the pass and the
// channel's mode, then reported to the server (2024).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Game/MusicList.h"
#include "Interface/Screens/SongRights.h"
#include "Interface/Screens/StateLobby.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "platform/system/Clock.h"

namespace {

// Left out of both pass switches and of the bit-64 rule below.
constexpr int32_t kPassSong = 235; // not opened by the timed passes
// Pass-kind bits that last only while passValue is above zero; UpdateSongRights clears them once
// passValue reaches zero.
constexpr uint32_t kTimedPasses = 0x7fe;

} // namespace

// Builds the word bit by bit: a song with neither price starts at 7 and is marked owned, the pass,
// the artist check and the owned list can only add bits, and the channel mode at the end can only
// remove them.
int32_t SongFlagWord(MusicEntry& e, int32_t passKind, int32_t passValue, int32_t channelMode)
{
    const int32_t id = e.header.songId;
    int32_t f = 0;
    const bool priced = e.cashPrice != 0 || e.coinPrice != 0;
    if (!priced) {
        e.ownedFlag = 1;
        f = 7;
    }
    if (passValue > 0) {
        // The switch matches passKind as a whole value, so a combination not listed adds nothing
        // here; bits 64 and 1 are tested on their own below, whatever passValue is.
        switch (passKind) {
        case 2:
        case 128:
            if (id != kPassSong) f |= 1;
            break;
        case 4:
            if (e.sideValues[0] != 0) f |= 7;
            break;
        case 8:
        case 16:
        case 32:
        case 64:
        case 256:
        case 512:
        case 1056:
            if (id != kPassSong) f |= 7;
            break;
        default: break;
        }
    }
    if ((passKind & 64) && id != kPassSong) f |= 7;
    if ((passKind & 1) && std::strncmp(e.header.artist, "Tunefolder", sizeof e.header.artist) != 0) f |= 7;
    const std::vector<int32_t>& owned = g_SessionData.ownedSongIds;
    if (std::find(owned.begin(), owned.end(), id) != owned.end()) {
        e.ownedFlag = 1;
        f |= 7;
    }
    if (e.localFlag) f |= 8;
    // Example: a priced, owned song with the local flag gives 7 | 8 = 15; mode 1 leaves 9, and
    // mode 2 leaves 8, which UpdateSongRights does not send.
    if (channelMode == 1) f &= ~6;
    else if (channelMode == 2 && priced) f &= ~7;
    return f;
}

void WriteSongRights(Packet& p, const std::vector<int32_t>& ids, const std::vector<int32_t>& flags)
{
    // The id has 12 bits on the wire: a larger one would name another song.
    // The body holds at most 4,092 entries.
    std::vector<uint16_t> entries;
    // Ids outside 0..4095 are dropped without being counted, so the written count is the number of
    // entries kept. Example: flag 9 with id 235 packs to 0x90EB.
    for (size_t i = 0; i < ids.size() && i < flags.size() && entries.size() < kMaxSongRights; ++i) {
        if (ids[i] < 0 || ids[i] > 0xFFF) continue;
        entries.push_back(static_cast<uint16_t>((flags[i] & 0xf) << 12 | ids[i]));
    }
    p.WriteI32(static_cast<int32_t>(entries.size()));
    for (uint16_t e : entries) p.WriteU16(e);
}

void StateLobby::UpdateSongRights()
{
    SessionData& s = g_SessionData;
    // Seconds since the pass was taken; the unsigned subtraction stays right across a wrap of the
    // clock.
    if (s.passValue > 0 && (plat::TimeGetTime() - s.passTime) / 1000 >= static_cast<uint32_t>(s.passValue))
        s.passValue = 0;
    if ((s.passKind & kTimedPasses) && s.passValue == 0) s.passKind &= ~static_cast<int32_t>(kTimedPasses);

    std::vector<int32_t> ids, flags;
    for (MusicEntry& e : g_MusicList) {
        e.flagWord = SongFlagWord(e, s.passKind, s.passValue, s.channelMode);
        // Only songs with bit 3 and at least one of bits 0-2 are reported.
        if ((e.flagWord & 8) && (e.flagWord & 7)) {
            ids.push_back(e.header.songId);
            flags.push_back(e.flagWord);
        }
    }

    // Player songs missing from the report are collected first and removed afterwards, so
    // RemoveSong never changes the array while it is being scanned.
    if (g_LocalPlayer.songCount > static_cast<int32_t>(ids.size())) {
        std::vector<int32_t> gone;
        for (int32_t i = 0; i < g_LocalPlayer.songCount && i < kMaxSongEntries; ++i)
            if (std::find(ids.begin(), ids.end(), g_LocalPlayer.songIds[i]) == ids.end())
                gone.push_back(g_LocalPlayer.songIds[i]);
        for (int32_t id : gone) g_LocalPlayer.RemoveSong(id);
    }

    Packet p(2024);
    WriteSongRights(p, ids, flags);
    if (g_GameClient) g_GameClient->SendPacket(p, 0, 0);
}
