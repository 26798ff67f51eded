// The state manager's part of the song and album catalogues: reading both
// files at start-up, and the report of a local chart.
#include "Interface/Framework/State.h"

#include "Game/MusicList.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Utility/FileStream.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

void StateManager::LoadChartHeaderCache()
{
    FileStream file;
    if (!file.OpenRead(plat::GamePath("Image\\FULLRUN.dat").c_str())) {
        OpenPopup(POPUP_MESSAGE_BOX, BOX_FATAL, "FULLRUN.dat 파일 열기 실패..", 0);
        return;
    }
    const uint32_t size = file.GetSize();
    std::vector<uint8_t> bytes(size);
    const int32_t got = size ? file.Read(bytes.data(), size) : 0;
    file.Close();
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0); // a short read keeps what came
    ReadChartHeaderCache(bytes.data(), bytes.size(), &g_MusicList, &g_FirstSideListIds);

    SortMusicList(&g_MusicList);
    if (!g_MusicList.empty()) {
        int32_t lo = g_MusicList.front().header.songId, hi = lo;
        for (const MusicEntry& e : g_MusicList) {
            lo = std::min(lo, e.header.songId);
            hi = std::max(hi, e.header.songId);
        }
        ScanMusicFolder(lo, hi);
    } else {
        // An empty catalogue has no range: nothing of the folder is stored.
        ScanMusicFolder(1, 0);
    }
    ComputeLocalFlags(&g_MusicList);
}

bool StateManager::LoadAlbumList()
{
    FileStream stream = LoadPackFile(PACK_INTERFACE, "AlbumList.kvs");
    if (!stream.IsOpen()) return false; // reported, and the pack closed, by LoadPackFile
    PackEntry entry{};
    std::vector<uint8_t> bytes;
    if (FindPackEntry(PACK_INTERFACE, "AlbumList.kvs", &entry)) {
        // 64 MiB holds far more albums than the lists could show.
        const uint32_t want = std::min<uint32_t>(entry.size, 64u << 20);
        bytes.resize(want);
        stream.Seek(static_cast<int32_t>(entry.offset), 0);
        const int32_t got = want ? stream.Read(bytes.data(), want) : 0;
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    stream.Reset(); // the handle is the pack's
    std::vector<AlbumRecord> records;
    ReadAlbumRecords(bytes.data(), bytes.size(), &records);
    int32_t count = 0;
    if (bytes.size() >= 4) std::memcpy(&count, bytes.data(), 4);
    if (count <= 0) {
        ClosePack(PACK_INTERFACE);
        return false; // the lists stay as they are
    }
    FileAlbums(records, g_AlbumLists);
    ClosePack(PACK_INTERFACE);
    return true;
}

int32_t StateManager::ReportLocalSong(int32_t songId)
{
    MusicEntry* e = FindMusicEntry(songId);
    if (e) {
        e->localFlag = 1;
        e->flagWord |= 8;
    }
    Packet report(OP_LOCAL_SONG);
    report.WriteU16(static_cast<uint16_t>(songId | 0x8000));
    if (g_GameClient) g_GameClient->SendPacket(report, 0, 0);
    return e ? 1 : 0;
}
