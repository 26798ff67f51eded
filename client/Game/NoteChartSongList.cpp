// The song-list check of NoteChart::Load: the chart must be the song the
// current room plays, as the song catalogue knows it. Song 8888 is played
// without the catalogue.
#include "Game/MusicList.h"
#include "Game/NoteChart.h"
#include "Network/SessionData.h"

constexpr uint32_t kUncataloguedSong = 8888;

bool ChartPassesSongList(const ChartHeader& header, int difficulty)
{
    const uint32_t roomSong = g_SessionData.currentRoom.songWord & 0x0FFFFFFFu;
    if (roomSong == kUncataloguedSong)
        return true;
    for (const MusicEntry& e : g_MusicList) {
        if ((static_cast<uint32_t>(e.header.songId) & 0x0FFFFFFFu) != roomSong)
            continue;
        return header.songId == e.header.songId &&
               chart::FieldEqualsNoCase(header.title, sizeof header.title, e.header.title, sizeof e.header.title) &&
               header.noteCount[difficulty] == e.header.noteCount[difficulty];
    }
    return false;
}
