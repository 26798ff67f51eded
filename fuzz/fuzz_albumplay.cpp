// Album play over outside bytes: an album record (as the album list gives
// it) chooses the room's song for a song index, and the chosen song's chart
// file feeds the loading panel's thumbnail.
// Input: the 160-byte album record, one byte of song index, the chart bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Game/Play/StateAlbumPlay.h"
#include "Network/SessionData.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"

namespace {

const std::string& Folder()
{
    static const std::string dir = [] {
        const std::string d = (std::filesystem::temp_directory_path() / "fuzz_albumplay").string();
        std::filesystem::create_directories(d + "/music");
        plat::SetGameDir(d);
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(AlbumRecord) + 1) return 0;
    const std::string& dir = Folder();
    // The record as the album list's reader takes it (the name ended, the
    // song count capped), not as raw bytes the client never holds.
    uint8_t file[4 + sizeof(AlbumRecord)] = {1, 0, 0, 0};
    std::memcpy(file + 4, data, sizeof(AlbumRecord));
    std::vector<AlbumRecord> records;
    ReadAlbumRecords(file, sizeof file, &records);
    if (records.size() != 1) __builtin_trap();
    const AlbumRecord album = records[0];
    const int32_t index = data[sizeof album] % 12;
    const uint8_t* chart = data + sizeof album + 1;
    const size_t chartSize = size - sizeof album - 1;

    g_ServerIndex = 0;
    g_AlbumLists[0].assign(1, album);
    g_SessionData.albumIndex = 0;
    g_SessionData.albumSongIndex = index;
    const bool chosen = StateAlbumPlay::ChooseSong(album, index);
    if (chosen && (index >= StateAlbumPlay::SongCount(album) || g_SessionData.currentRoom.difficulty > 2)) __builtin_trap();
    if (StateAlbumPlay::SongCount(album) > StateAlbumPlay::kMaxSongs || StateAlbumPlay::Kind(album) > 2) __builtin_trap();

    const int32_t songId = index < StateAlbumPlay::SongCount(album) ? album.songs[index].songId : 0;
    const std::string path = dir + "/" + StatePlay::AlbumChartPath(songId);
    plat::WriteFileAtomic(path, chart, chartSize);
    {
        StateAlbumPlay screen;
        screen.LoadAlbumPanel();
        if (Control* number = screen.GetAlbumPanel(1))
            if (number->GetAnimation() && number->GetAnimation()->GetFrame() > 11) __builtin_trap();
    }
    std::remove(path.c_str());
    return 0;
}
