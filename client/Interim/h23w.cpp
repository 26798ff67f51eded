// INTERIM bodies for what the waiting room calls before its owners land.
#include "Interface/PopupAlbumInfo.h"
#include "Interface/PopupSelectAlbum.h"
#include "Interface/PopupSelectMusic.h"

// INTERIM (issue 23, song selection popup 9): no such popup opens yet.
void PopupSelectMusic::Rebuild() {}
// INTERIM (issue 23, album popup 14): no such popup opens yet.
void PopupSelectAlbum::Refresh() {}
// INTERIM (issue 23, album popup 13): no such popup opens yet.
void PopupAlbumInfo::SetAlbum(int32_t) {}
