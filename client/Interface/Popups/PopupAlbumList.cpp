/*
 * Keeps its own copy of the server group's albums, taken when built, and shows one of them at a
 * time through the shared ShowAlbum. Opening widens the count label 10 units to the left and goes
 * back to the first album.
 */
#include "Interface/Popups/PopupAlbumList.h"

#include "Controls/Control.h"

PopupAlbumList::PopupAlbumList() : PopupAlbumView(POPUP_ALBUM_LIST, 0x24)
{
    if (const std::vector<AlbumRecord>* list = CurrentAlbumList()) albums = *list;
}

void PopupAlbumList::OpenContents()
{
    if (Control* count = GetControl(kCountLabel)) {
        const RECT r = count->Rect();
        count->SetRect(r.left - 10, r.top, r.right, r.bottom);
    }
    index = 0;
    if (!albums.empty()) ShowAlbum(albums[0]);
}

int PopupAlbumList::OnControlRelease(uint32_t controlId)
{
    if (controlId == kNext || controlId == kPrevious) {
        // Without albums there is nothing to page through.
        if (albums.empty()) return 0;
        const int32_t n = static_cast<int32_t>(albums.size());
        // Paging wraps at both ends: with 3 albums, next from index 2 gives 0 and previous from 0
        // gives 2.
        index = controlId == kNext ? (index + 1 >= n ? 0 : index + 1) : (index <= 0 ? n - 1 : index - 1);
        ShowAlbum(albums[static_cast<size_t>(index)]);
        return 0;
    }
    return PopupAlbumView::OnControlRelease(controlId);
}
