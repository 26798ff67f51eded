// The play screen's album parts: the album's cover from the interface pack
// and the loading panel shown between an album's songs.
#include "Game/Play/StatePlay.h"

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/BmpSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Game/ChartHeader.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/SessionData.h"
#include "Utility/FileStream.h"
#include "platform/system/Paths.h"
#include "platform/system/Trace.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kCodePanel = 0x1b500105;
constexpr uint32_t kCodeNumber = 0x1b500106;
constexpr uint32_t kCodePicture = 0x1b500107;
constexpr uint32_t kCodeWaiting = 0x1b500108;
constexpr int32_t kLastSongFrame = 11;
constexpr plat::COLORREF kPanelText = 0xFFFFFF;
constexpr plat::COLORREF kPanelOutline = 0x323232;

} // namespace

// Builds the chart's path under music/. An id of 0x10000 or more is written as its low 16 bits, an
// underscore and its high 16 bits, so 0x20005 gives "music/v7ma5_2.kvn", while 42 gives
// "music/v7ma42.kvn".
std::string StatePlay::AlbumChartPath(int32_t songId)
{
    char path[64];
    // A negative id becomes a large unsigned value, so it always takes the two-part form.
    const uint32_t id = static_cast<uint32_t>(songId);
    if (id >= 0x10000)
        std::snprintf(path, sizeof path, "music/%s%u_%u%s", "v7ma", id & 0xFFFF, id >> 16, ".kvn");
    else
        std::snprintf(path, sizeof path, "music/%s%u%s", "v7ma", id, ".kvn");
    // The char buffer is copied into the returned std::string.
    return path;
}

// The thumbnail starts right after the cover (cover offset plus cover size) and runs for the
// header's thumbnail size. On success the out pointers point into the caller's buffer, so they are
// valid only while that buffer lives.
bool StatePlay::ReadThumbBytes(const uint8_t* file, size_t size, const uint8_t** thumb, size_t* thumbSize)
{
    if (!file || size < sizeof(ChartHeader)) return false;
    ChartHeader h;
    // memcpy rather than a cast, so the header is read whatever the buffer's alignment.
    std::memcpy(&h, file, sizeof h);
    // A downloaded file: the thumbnail must lie wholly inside it.
    if (h.thumbSize <= 0 || h.coverOffset < 0 || h.coverSize < 0) return false;
    const uint64_t start = static_cast<uint64_t>(h.coverOffset) + static_cast<uint64_t>(h.coverSize);
    // The sum and the remaining length are taken in 64 bits, so large header values cannot wrap.
    // Example: offset 100, cover 400 and thumbnail 200 in a 650-byte file give start 500 with only
    // 150 bytes left, so the call returns false.
    if (start > size || static_cast<uint64_t>(h.thumbSize) > size - start) return false;
    *thumb = file + start;
    *thumbSize = static_cast<size_t>(h.thumbSize);
    return true;
}

// Swaps the name's last three characters for "kvs" ("Song.kvm" keeps "Song." and becomes
// "Song.kvs") and looks that picture up in the interface pack. After a lookup, m_pPackCover holds
// the result, null when the picture is missing.
int StatePlay::LoadPackCover(const char* name)
{
    if (!g_StateManager || !g_SurfaceRegistry) return 0;
    const size_t len = std::strlen(name);
    char entry[256];
    std::snprintf(entry, sizeof entry, "%.*skvs", static_cast<int>(len - 3), name);
    if (!g_StateManager->OpenPack(PACK_INTERFACE)) return 0;
    DXSurface* surface = nullptr;
    g_SurfaceRegistry->FindOrLoadSurface(&surface, entry, PACK_INTERFACE, 0);
    // The pack is closed only after it opened, once the lookup is done.
    g_StateManager->ClosePack(PACK_INTERFACE);
    m_pPackCover = surface;
    return surface ? 1 : 0;
}

// Returns false at once when the room has no album. Otherwise the panel, number and waiting
// controls are built for the session's current song, and the result is true only when the chart's
// thumbnail was decoded and set.
bool StatePlay::LoadAlbumPanel()
{
    // Drops the previous song's controls, thumbnail and texts first, so each call starts empty.
    ReleaseAlbumPanels();
    const AlbumRecord* album = RoomAlbum();
    if (!album) return false;
    const int32_t songCount = AlbumSongCount(*album);
    const int32_t index = g_SessionData.albumSongIndex;
    if (g_DisplayManager) g_DisplayManager->CheckVideoMemory(0);
    // PACK_PLAYING is closed at the end only if this call opened it.
    const bool packOpen = g_StateManager && g_StateManager->OpenPack(PACK_PLAYING);

    // 1. The panel; its texts are drawn over it with each draw, so the
    // pack's shared picture stays clean for the next song.
    auto make = [this](uint32_t code, const char* picture) {
        ControlRecord record{};
        record.code = code;
        CopyTextBounded(record.text, sizeof record.text, picture);
        return CreateControl(&record, nullptr);
    };
    m_AlbumPanel[0] = make(kCodePanel, "AlbumLoading_Panel.kvs");
    if (m_AlbumPanel[0] && m_AlbumPanel[0]->GetAnimation()) m_AlbumPanel[0]->GetAnimation()->SetFrame(1);
    CopyTextBounded(m_PanelTexts[0], sizeof m_PanelTexts[0], album->name);
    CopyTextBounded(m_PanelTexts[1], sizeof m_PanelTexts[1], AlbumSongTitle(*album, index));

    // 2. The song number; the last song has a frame of its own.
    m_AlbumPanel[1] = make(kCodeNumber, "AlbumMusic_Num.kvs");
    if (m_AlbumPanel[1] && m_AlbumPanel[1]->GetAnimation()) {
        m_AlbumPanel[1]->GetAnimation()->SetPosition(410, 210);
        // Songs before the last show frame index + 1, and the last shows frame 11. With 3 songs,
        // index 0 gives 1, index 1 gives 2 and index 2 gives 11.
        const int32_t frame = index < songCount - 1 ? index + 1 : kLastSongFrame;
        m_AlbumPanel[1]->GetAnimation()->SetFrame(frame);
        plat::Trace("album panel %d", frame);
    }
    // 3.
    m_AlbumPanel[2] = make(kCodeWaiting, "AlbumMusic_Waiting.kvs");
    if (m_AlbumPanel[2] && m_AlbumPanel[2]->GetAnimation()) m_AlbumPanel[2]->GetAnimation()->SetFrame(1);
    // 4. The chart's thumbnail.
    m_AlbumPanel[3] = make(kCodePicture, "");
    bool loaded = false;
    // An index outside the album leaves the picture control without a surface and the result
    // false.
    if (index >= 0 && index < songCount) {
        const std::string path = AlbumChartPath(album->songs[index].songId);
        uint8_t* data = nullptr;
        const uint32_t size = ReadWholeFile(plat::GamePath(path).c_str(), &data);
        const uint8_t* thumb = nullptr;
        size_t thumbSize = 0;
        if (data && ReadThumbBytes(data, size, &thumb, &thumbSize)) {
            // m_pAlbumThumb owns the surface until ReleaseAlbumPanels deletes it; a failed decode
            // deletes it here.
            auto* surface = new BmpSurface;
            if (surface->LoadBitmap(thumb, thumbSize)) {
                m_pAlbumThumb = surface;
                loaded = true;
            } else {
                delete surface;
            }
        }
        // The file's bytes are freed whether or not the thumbnail loaded.
        delete[] data;
    }
    if (loaded && m_AlbumPanel[3] && m_AlbumPanel[3]->GetAnimation()) {
        m_AlbumPanel[3]->GetAnimation()->SetSurface(m_pAlbumThumb, 512, 254, 0, 1, nullptr);
        m_AlbumPanel[3]->GetAnimation()->SetFrame(1);
    }
    if (packOpen) g_StateManager->ClosePack(PACK_PLAYING);
    return loaded;
}

// Updates the panel, then draws the album name and song title over it at fixed offsets from its
// position. It then updates the song number, and the thumbnail only when withPicture is set.
void StatePlay::DrawAlbumPanels(bool withPicture)
{
    Animation* panel = m_AlbumPanel[0] ? m_AlbumPanel[0]->GetAnimation() : nullptr;
    if (panel) {
        panel->Update(nullptr);
        DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
        // The texts are drawn only when there is a back buffer and the panel is visible after its
        // update.
        if (back && panel->IsVisible()) {
            const int32_t x = panel->GetX(), y = panel->GetY();
            back->TextOutOutlined(m_PanelTexts[0], x + 30, y + 14, kPanelText, kPanelOutline, 1, 1, m_pPanelFont);
            back->TextOutOutlined(m_PanelTexts[1], x + 14, y + 130, kPanelText, kPanelOutline, 1, 1, m_pPanelFont);
        }
    }
    if (m_AlbumPanel[1] && m_AlbumPanel[1]->GetAnimation()) m_AlbumPanel[1]->GetAnimation()->Update(nullptr);
    if (withPicture && m_AlbumPanel[3] && m_AlbumPanel[3]->GetAnimation())
        m_AlbumPanel[3]->GetAnimation()->Update(nullptr);
}

// Deletes the four controls and the thumbnail and empties both texts. A second call does nothing
// more, since every pointer is set to null.
void StatePlay::ReleaseAlbumPanels()
{
    for (Control*& c : m_AlbumPanel) {
        delete c;
        c = nullptr;
    }
    delete m_pAlbumThumb;
    m_pAlbumThumb = nullptr;
    m_PanelTexts[0][0] = m_PanelTexts[1][0] = '\0';
}
