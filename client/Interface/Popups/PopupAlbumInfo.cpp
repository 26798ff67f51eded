/*
 * Keeps the album id parsed from a text and shows that album from the current list when it has
 * songs.
 */
#include "Interface/Popups/PopupAlbumInfo.h"

#include <cstdlib>

namespace {

int32_t ParseId(const char* text)
{
    if (!text) return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // "12x" gives 12. No digits, zero, a negative number or a value above 0x7fffffff all give 0,
    // which means no album.
    return end != text && v > 0 && v <= 0x7fffffff ? static_cast<int32_t>(v) : 0;
}

} // namespace

void PopupAlbumInfo::SetText(const char* text) { albumId = ParseId(text); }

void PopupAlbumInfo::SetAlbum(const char* text)
{
    albumId = ParseId(text);
    Show();
}

void PopupAlbumInfo::OpenContents()
{
    if (albumId != 0) Show();
}

void PopupAlbumInfo::Show()
{
    const std::vector<AlbumRecord>* list = CurrentAlbumList();
    if (!list || albumId == 0) return;
    for (const AlbumRecord& album : *list) {
        // Only the first album with the id counts; if it has no songs, nothing is shown.
        if (album.albumId != albumId) continue;
        if (album.songCount != 0) ShowAlbum(album);
        return;
    }
}
