/*
 * Shows the albums of a local copy of the current album list fifteen to a page, with the chosen
 * album's cover, songs, count, price and kind beside them. The constructor copies the list and
 * clamps the current room's speed and difficulty. Open loads the bar and sorts by key 0. It then
 * uses FindAlbum, which sets page, selectedIndex and selectedRow from albumId, and draws that page
 * and row. SelectRow moves the selection and sets okAllowed, which PressOk checks together with
 * the price before writing the album into the current room. Paging, sorting and key events all end
 * in ShowPage and SelectRow.
 */
#include "Interface/Popups/PopupSelectAlbum.h"

#include "Controls/Button.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/SurfaceRegistry.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Popups/ChooserBar.h"
#include "Interface/Popups/MusicChoice.h"
#include "Interface/Popups/PopupAlbumInfo.h"
#include "Interface/Popups/PopupAlbumList.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/PackingFile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kWhite = 0xfafafa, kUnplayable = 0xd2b559, kOutline = 0x323232, kPageColour = 0x0a96fa;

// Speed 9 has its own button, kSpeedNine, one code before kSpeedZero; speeds 0-8 are kSpeedZero
// plus the speed, e.g. speed 3 gives kSpeedZero + 3.
uint32_t SpeedButton(int32_t speed)
{
    return speed == 9 ? PopupSelectAlbum::kSpeedNine : PopupSelectAlbum::kSpeedZero + static_cast<uint32_t>(speed);
}

} // namespace

PopupSelectAlbum::PopupSelectAlbum()
{
    BuildFromLayout(POPUP_SELECT_ALBUM);
    if (const std::vector<AlbumRecord>* list = CurrentAlbumList()) albums = *list;
    const CurrentRoom& room = g_SessionData.currentRoom;
    albumId = static_cast<int32_t>(room.albumId);
    // Speeds above 9 become 9 and difficulties above 2 become 0.
    speed = room.speed <= 9 ? room.speed : 9;
    difficulty = room.difficulty <= 2 ? room.difficulty : 0;
}

int PopupSelectAlbum::Open(uint32_t popupId, int32_t)
{
    id = popupId;
    SetChooserInputMode(0x304);
    EnableInput(1, 0);
    bar.Load("SelectAlbum_Bar.kvi", 133, 54);
    if (Control* group = GetControl(kServerGroup))
        if (Animation* a = group->GetAnimation()) a->SetFrame(g_ServerIndex + 1);
    // Sorting by key 0 here flips sortAscending[0] from 0 to 1, so the first press of the first
    // sort button sorts the other way.
    SortBy(0);
    if (FindAlbum()) {
        ShowPage();
        SelectRow(selectedRow);
    }
    PressButton(SpeedButton(speed));
    HandRowsToOwner(this, kFirstRow, kRows);
    return 1;
}

int PopupSelectAlbum::RestoreInputMode()
{
    SetChooserInputMode(0);
    return 0;
}

int PopupSelectAlbum::Close()
{
    RestoreInputMode();
    DisableInput();
    bar.Remove();
    return PopupWindow::Close();
}

void PopupSelectAlbum::RequestClose()
{
    // Closing goes through the state manager as a POPUP_CLOSE request; without a state manager
    // nothing happens.
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
}

MusicRowPanel* PopupSelectAlbum::Row(int32_t r) { return GetControl<MusicRowPanel>(kFirstRow + static_cast<uint32_t>(r)); }

const AlbumRecord* PopupSelectAlbum::GetSelectedAlbum() const
{
    // An index past the end, e.g. with an empty list, gives null.
    return selectedIndex < albums.size() ? &albums[selectedIndex] : nullptr;
}

bool PopupSelectAlbum::FindAlbum()
{
    for (size_t i = 0; i < albums.size(); ++i)
        if (albums[i].albumId == albumId) {
            selectedIndex = static_cast<uint32_t>(i);
            break;
        }
    // An empty list makes this fail, leaving page and selectedRow as they were.
    if (selectedIndex >= albums.size()) return false;
    // E.g. selectedIndex 37 gives page 2 (37 / 15) and row kFirstRow + 7 (37 % 15).
    page = static_cast<int32_t>(selectedIndex / kRows);
    selectedRow = kFirstRow + selectedIndex % kRows;
    return true;
}

void PopupSelectAlbum::Refresh()
{
    if (!FindAlbum()) return;
    ShowPage();
    SelectRow(selectedRow);
}

void PopupSelectAlbum::ShowPage()
{
    auto* pageLabel = GetControl<TextLabel>(kPageLabel);
    if (pageLabel) pageLabel->SetText(nullptr);
    for (int32_t r = 0; r < kRows; ++r) {
        MusicRowPanel* row = Row(r);
        if (!row) continue;
        // Row r of page p shows albums[p * 15 + r]; rows past the list's end get empty text, e.g.
        // with 40 albums rows 10-14 of page 2 are blank.
        const size_t i = static_cast<size_t>(page) * kRows + static_cast<size_t>(r);
        if (i >= albums.size()) {
            row->ShowAlbumText("");
            continue;
        }
        // An album that IsAlbumUnplayable reports is drawn in kUnplayable, any other in kWhite.
        row->SetAlbumColour(musicchoice::IsAlbumUnplayable(albums[i]) ? kUnplayable : kWhite);
        row->SetAlbum(&albums[i]);
    }
    // lastPage is recomputed from the list size on each draw, and ChangePage clamps against this
    // value.
    lastPage = musicchoice::LastPage(albums.size());
    if (pageLabel) {
        char text[32];
        // The label is one-based and padded to two digits, e.g. page 1 of a three-page list reads
        // [02/03].
        std::snprintf(text, sizeof text, "[%.2d/%.2d]", page + 1, lastPage + 1);
        pageLabel->SetText(text);
        pageLabel->SetOutline(kOutline, 3, 4);
        pageLabel->SetColour(kPageColour);
    }
}

void PopupSelectAlbum::ShowCover(int32_t id)
{
    Control* c = GetControl(kCover);
    Animation* a = c ? c->GetAnimation() : nullptr;
    // Without the cover's animation, the state manager, the surface registry or an opened
    // interface pack, the old cover stays as it was.
    if (!a || !g_StateManager || !g_SurfaceRegistry || !g_StateManager->OpenPack(PACK_INTERFACE)) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s%d%s", "ASI_", id, ".kvs");
    PackEntry entry;
    const char* chosen = nullptr;
    // The album's own picture is named ASI_<id>.kvs, e.g. ASI_12.kvs for album 12. If the pack
    // lacks it, the no-image picture is used instead; if that is missing too, no surface is
    // loaded.
    if (g_StateManager->FindPackEntry(PACK_INTERFACE, name, &entry)) chosen = name;
    else if (g_StateManager->FindPackEntry(PACK_INTERFACE, "SMI_NoImage.kvs", &entry)) chosen = "SMI_NoImage.kvs";
    DXSurface* picture = nullptr;
    if (chosen) g_SurfaceRegistry->FindOrLoadSurface(&picture, chosen, PACK_INTERFACE, 0);
    // The pack is closed before the surface is checked, on every path that opened it.
    g_StateManager->ClosePack(PACK_INTERFACE);
    // A surface the registry does not hold is freed here, and the cover then stays as it was.
    if (picture && !g_SurfaceRegistry->Contains(picture, 0)) {
        picture->Release();
        delete picture;
        picture = nullptr;
    }
    if (!picture) return;
    a->SetSurface(picture, c->Rect().left, c->Rect().top, 0, 1, nullptr);
    a->SetFrame(1);
    a->SetVisible(1);
}

void PopupSelectAlbum::SelectRow(uint32_t rowCode)
{
    // Codes outside the fifteen rows, and rows past the list's end, change nothing.
    if (rowCode < kFirstRow || rowCode >= kFirstRow + kRows) return;
    const uint32_t r = rowCode - kFirstRow;
    const size_t i = static_cast<size_t>(page) * kRows + r;
    if (i >= albums.size()) return;
    selectedIndex = static_cast<uint32_t>(i);
    const AlbumRecord& album = albums[i];
    // The bar is hidden and okAllowed reset before the song count is checked. An album with no
    // songs therefore only gets its cover, with OK allowed and the name, count, price and song
    // lines left untouched.
    bar.Show(0);
    okAllowed = 1;
    albumId = album.albumId;
    ShowCover(album.albumId);
    if (album.songCount == 0) return;
    // The bar takes r + 1, so row 0 of the page uses position 1.
    bar.Show(static_cast<int32_t>(r) + 1);
    char text[128];
    if (auto* label = GetControl<TextLabel>(kName))
        label->SetText(std::string(album.name, strnlen(album.name, sizeof album.name)).c_str());
    if (auto* label = GetControl<TextLabel>(kCount)) {
        std::snprintf(text, sizeof text, "[%2d歌曲]", album.songCount);
        label->SetText(text);
    }
    if (auto* label = GetControl<TextLabel>(kPrice)) {
        std::snprintf(text, sizeof text, "[%dG]", album.price);
        // A price of 0 gets no price text.
        label->SetText(album.price ? text : nullptr);
    }
    if (Control* kind = GetControl(kKind))
        if (Animation* a = kind->GetAnimation()) a->SetFrame(album.kind + 1);
    // Each song slot fills one line and one difficulty picture. A slot whose song is not found
    // clears its line, and blanks its picture only when its song id is 0.
    for (int32_t k = 0; k < kAlbumSongSlots; ++k) {
        const AlbumSong& pair = album.songs[k];
        auto* label = GetControl<TextLabel>(kFirstLine + static_cast<uint32_t>(k));
        Control* picture = GetControl(kFirstDifficulty + static_cast<uint32_t>(k));
        Animation* a = picture ? picture->GetAnimation() : nullptr;
        const MusicEntry* e = musicchoice::AlbumSongEntry(pair);
        if (!e) {
            if (label) label->SetText(nullptr);
            if (pair.songId == 0 && a) a->SetFrame(0);
            continue;
        }
        if (label) {
            label->SetText(musicchoice::AlbumSongLine(album, k).c_str());
            label->SetColour(musicchoice::RoomOk(*e, pair.difficulty) ? kWhite : kUnplayable);
            label->SetOutline(kOutline, 3, 4);
        }
        // A difficulty outside 0-2 shows no picture.
        if (a) a->SetFrame(musicchoice::DifficultyMask(pair.difficulty) ? pair.difficulty + 1 : 0);
        // A found song that LocalOk refuses at its difficulty clears okAllowed, and PressOk then
        // refuses the album. The line's colour reflects only RoomOk.
        if (!musicchoice::LocalOk(*e, pair.difficulty)) okAllowed = 0;
    }
}

void PopupSelectAlbum::SortBy(int32_t key)
{
    // Keys 0-3 match the four sort buttons from kFirstSort. Each call sorts by the key's current
    // flag and then flips it, so repeated presses of one button alternate direction.
    if (key < 0 || key > 3) return;
    musicchoice::SortAlbums(&albums, key, sortAscending[key] != 0);
    sortAscending[key] ^= 1;
}

void PopupSelectAlbum::PressOk()
{
    // Nothing is chosen while there is no album.
    const AlbumRecord* album = GetSelectedAlbum();
    if (!album) return;
    // E.g. a price of 300 with 250 coins is refused with a message and the popup stays open.
    if (static_cast<int32_t>(album->price) > g_SessionData.coins) {
        g_MessagePopup.Show("您身上的G币不够用来演奏专辑哦.", 0, 0xffff);
        return;
    }
    if (!okAllowed) {
        g_MessagePopup.Show("您不能选择此专辑进行游戏.", 0, 0xffff);
        return;
    }
    // The close is requested before the room is written. Result 1 is reported last, after the room
    // holds the speed, the album's kind as its difficulty and the album's id.
    PlayInterfaceSound(1);
    RequestClose();
    CurrentRoom& room = g_SessionData.currentRoom;
    room.speed = static_cast<uint8_t>(speed);
    room.difficulty = album->kind;
    room.albumId = static_cast<uint32_t>(album->albumId);
    ReportResult(1, 0);
}

void PopupSelectAlbum::ChangePage(int32_t delta)
{
    // An empty list leaves the page alone. Otherwise the page is clamped to 0..lastPage, so paging
    // past either end redraws the same page and selects its first row again.
    if (albums.empty()) return;
    int32_t p = page + delta;
    if (p < 0) p = 0;
    if (p > lastPage) p = lastPage;
    page = p;
    ShowPage();
    selectedRow = kFirstRow;
    SelectRow(kFirstRow);
}

int PopupSelectAlbum::OnControlPress(uint32_t code)
{
    // The ten speed buttons run from kSpeedNine: that code is speed 9, and the next nine codes are
    // speeds 0-8.
    if (code >= kSpeedNine && code < kSpeedNine + kSpeeds) {
        ReleaseButtonsExcept(code, kSpeedNine, kSpeeds);
        speed = code == kSpeedNine ? 9 : static_cast<int32_t>(code - kSpeedZero);
    }
    return 0;
}

int PopupSelectAlbum::OnControlRelease(uint32_t code)
{
    if (code >= kFirstRow && code < kFirstRow + kRows) {
        // A press on an empty row is ignored, so selectedRow is not moved onto it.
        if (static_cast<size_t>(page) * kRows + (code - kFirstRow) >= albums.size()) return 0;
        selectedRow = code;
        SelectRow(code);
    } else if (code == kOk) {
        PressOk();
    } else if (code == kCancel) {
        PlayInterfaceSound(2);
        RequestClose();
        ReportResult(0, 0);
    } else if (code >= kFirstSort && code < kFirstSort + 4) {
        SortBy(static_cast<int32_t>(code - kFirstSort));
        // After the sort, FindAlbum looks up albumId again, so the same album stays selected at
        // its new page and row.
        if (FindAlbum()) {
            ShowPage();
            SelectRow(selectedRow);
        }
    } else if (code == kPreviousPage) {
        ChangePage(-1);
    } else if (code == kNextPage) {
        ChangePage(1);
    }
    return 0;
}

int PopupSelectAlbum::ProcessKeyEvents()
{
    InputEvent e;
    while (keyQueue && keyQueue->Pop(&e)) {
        // Only type-1 events are acted on: 8 and 9 act as Cancel and OK, 11 and 12 turn the page,
        // and 13 and 14 move the selection one row.
        if (e.type != 1) continue;
        const int32_t r = static_cast<int32_t>(selectedRow - kFirstRow);
        switch (e.value) {
        case 8: OnControlRelease(kCancel); break;
        case 9: OnControlRelease(kOk); break;
        case 11: ChangePage(-1); break;
        case 12: ChangePage(1); break;
        case 13:
            // Moving up from the top row of a later page goes to the previous page's bottom row;
            // from the first page's top row nothing happens.
            if (r > 0) OnControlRelease(selectedRow - 1);
            else if (page > 0) {
                ChangePage(-1);
                OnControlRelease(kFirstRow + kRows - 1);
            }
            break;
        case 14:
            // Moving down from the bottom row turns the page, where ChangePage selects the first
            // row; on the last page nothing happens. Past the list's end on a short page, the row
            // press is ignored.
            if (r < kRows - 1) OnControlRelease(selectedRow + 1);
            else if (page < lastPage) ChangePage(1);
            break;
        default: break;
        }
    }
    return 0;
}

void RegisterAlbumPopups()
{
    // Each registration maps a popup type to a factory that builds a new popup of that class.
    StateManager::RegisterPopup(POPUP_ALBUM_LIST, [] { return new PopupAlbumList; });
    StateManager::RegisterPopup(POPUP_ALBUM_INFO, [] { return new PopupAlbumInfo; });
    StateManager::RegisterPopup(POPUP_SELECT_ALBUM, [] { return new PopupSelectAlbum; });
}
