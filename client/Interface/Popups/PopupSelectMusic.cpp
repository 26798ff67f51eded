/*
 * Lets a room pick its song, difficulty and scroll speed, or ask for a random song from one or
 * more difficulty bands. It works on a copy of g_MusicList. The vector order holds copy indexes in
 * sorted order, and shown holds the places in order that the current genre lets through, so row r
 * of page p shows listCopy[order[shown[p * 15 + r]]]. Rebuild fills these from the room's song
 * word, whose top four bits are band flags and whose low 28 bits are the song id. While any band
 * flag is set, a random candidate replaces the list and most list input is ignored.
 */
#include "Interface/Popups/PopupSelectMusic.h"

#include "Controls/Button.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/BmpSurface.h"
#include "Display/DXSurface.h"
#include "Display/SurfaceRegistry.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Popups/ChooserBar.h"
#include "Interface/Popups/PopupOwners.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/StringTable.h"

#include <cstdio>
#include <cstring>
#include <string>

// The sort key and direction live at file scope rather than in the popup, so they carry over from
// one popup to the next.
int32_t g_MusicSortType = 0;
int32_t g_MusicSortAscending = 0;

namespace {

using namespace musicchoice;

// These are values of the key queue's type-1 events, not virtual keys; OnKeyDown gets virtual
// keys.
constexpr int32_t kKeyEsc = 8, kKeyEnter = 9, kKeyLeft = 11, kKeyRight = 12, kKeyUp = 13, kKeyDown = 14;
constexpr uint32_t kWhite = 0xfafafa, kOthersLack = 0x08cbff, kUnplayable = 0xd2b559;
constexpr uint32_t kEmptyGenre = 0x32c832, kRandomHead = 0x9696fa, kPageColour = 0x0a96fa, kOutline = 0x323232;

// One name per genre tab, by tab offset from kFirstGenre; offset 11 is the tab that shows every
// genre.
const char* const kGenreNames[PopupSelectMusic::kGenres] = {"情歌", "摇滚", "舞曲", "电子乐", "嘻哈", "R&B",
                                                         "爵士乐", "放克", "古典音乐", "传统音乐", "其他", "全部"};
// Bit b of bandFlags is band b, and it uses entry b of both tables.
const char* const kBandRanges[PopupSelectMusic::kBands] = {" 1 -  5", " 5 -  9", " 9 - 13", " 13 以上"};
const char* const kBandTips[PopupSelectMusic::kBands] = {"选择难度为1-5级的歌曲", "选择难度为5-9级的歌曲",
                                                      "选择难度为9-13级的歌曲", "选择难度为13级以上的歌曲"};

// A missing string becomes empty so it can go straight into the formatted text.
const char* Str(int32_t id)
{
    const char* s = LookupString(id);
    return s ? s : "";
}

// Header fields are fixed-size arrays that need not end in a zero, so at most size bytes are read.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void ShowMessage(const char* text) { g_MessagePopup.Show(text, 0, 0xffff); }

} // namespace

PopupSelectMusic::PopupSelectMusic() { BuildFromLayout(POPUP_SELECT_MUSIC); }

PopupSelectMusic::~PopupSelectMusic() { DropCover(); }

void PopupSelectMusic::DropCover()
{
    // The cover control's animation lets go of the thumbnail first.
    Control* c = GetControl(kCover);
    if (Animation* a = c ? c->GetAnimation() : nullptr)
        if (cover && a->GetSurface() == cover) a->SetSurface(nullptr, 0, 0, 0, 1, nullptr);
    // The popup owns the thumbnail that ShowCover loads. Close and the destructor both come here,
    // and the null makes the second call free nothing.
    delete cover;
    cover = nullptr;
    coverShown = false;
}

int PopupSelectMusic::Open(uint32_t popupId, int32_t)
{
    id = popupId;
    SetChooserInputMode(0x30C);
    EnableInput(1, 0);
    const CurrentRoom& room = g_SessionData.currentRoom;
    // A speed or difficulty from outside the buttons' range is never used
    // as a button code or an index.
    speed = room.speed <= 9 ? room.speed : 9;
    difficulty = room.difficulty <= 2 ? room.difficulty : 0;
    bar.Load("SelectMusic_Bar.kvi", 87, 49);
    // Speed buttons run 0-9 from kFirstSpeed, so the clamped speed is the button's offset.
    PressButton(kFirstSpeed + static_cast<uint32_t>(speed));
    Rebuild(1);
    // highSkill is set after Rebuild(1), which clears it. While it is set, band presses are
    // refused.
    if (SongChooserOwner* owner = HandRowsToOwner(this, kFirstRow, kRows))
        highSkill = owner->IsSongShareActive() ? 1 : 0;
    return 1;
}

int PopupSelectMusic::RestoreInputMode()
{
    SetChooserInputMode(0);
    return 0;
}

int PopupSelectMusic::Close()
{
    DisableInput();
    bar.Remove();
    RestoreInputMode();
    DropCover();
    return PopupWindow::Close();
}

void PopupSelectMusic::RequestClose()
{
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
}

// ---- the list ---------------------------------------------------------------

MusicRowPanel* PopupSelectMusic::Row(int32_t r) { return GetControl<MusicRowPanel>(kFirstRow + static_cast<uint32_t>(r)); }

const MusicEntry* PopupSelectMusic::EntryAt(uint32_t position) const
{
    // Both the position and the copy index it maps to are range-checked; either one out of range
    // gives null.
    if (position >= order.size() || order[position] >= listCopy.size()) return nullptr;
    return &listCopy[order[position]];
}

const MusicEntry* PopupSelectMusic::GetSelectedEntry() const { return EntryAt(selectedEntry); }

// i is a place in the view; shown maps it to a position in order.
const MusicEntry* PopupSelectMusic::GetShownEntry(size_t i) const { return i < shown.size() ? EntryAt(shown[i]) : nullptr; }

void PopupSelectMusic::SetButton(uint32_t code, int32_t pressed)
{
    auto* b = GetControl<Button>(code);
    // A button is set only when its state differs from the one asked for.
    if (b && b->IsPressed() != pressed) b->SetPressed(pressed);
}

void PopupSelectMusic::Sort(bool pick)
{
    SortShown(listCopy, &order, shown, g_MusicSortType, g_MusicSortAscending, difficulty);
    // With pick set and sort key 0, the first entry in view order that the local player can play
    // at the current difficulty becomes selected and remembered. With no such entry the selection
    // stays.
    if (!pick || g_MusicSortType != 0) return;
    for (uint32_t position : shown) {
        const MusicEntry* e = EntryAt(position);
        if (e && LocalOk(*e, difficulty)) {
            rememberedId = static_cast<uint32_t>(e->header.songId);
            selectedEntry = position;
            return;
        }
    }
}

// Gives the place in the view, not in order, or -1 when the song is not in view, e.g. filtered out
// by the genre.
int32_t PopupSelectMusic::FindShown(uint32_t songId) const
{
    for (size_t i = 0; i < shown.size(); ++i) {
        const MusicEntry* e = EntryAt(shown[i]);
        if (e && static_cast<uint32_t>(e->header.songId) == songId) return static_cast<int32_t>(i);
    }
    return -1;
}

void PopupSelectMusic::Rebuild(int32_t reset)
{
    // The old genre tab is released before a reset can point genreTab at the all-genres tab.
    SetButton(genreTab, 0);
    const CurrentRoom& room = g_SessionData.currentRoom;
    // A reset restores the defaults and takes the band flags from the top four bits of the room's
    // song word. E.g. a word of 0x3000002A gives flags 3 (bands 0 and 1) and song 42.
    if (reset) {
        genreTab = kAllGenres;
        difficultyButton = kFirstDifficulty;
        locked = 0;
        page = 0;
        lastPage = 0;
        lastClickedRow = kNoRow;
        selectedRow = kFirstRow;
        selectedEntry = 0;
        highSkill = 0;
        bandFlags = room.songWord >> 28;
    }
    // The copy is taken again on every rebuild and every index is reset to itself, so any genre
    // filter is dropped until ApplyGenre runs.
    listCopy = g_MusicList;
    order.resize(listCopy.size());
    shown.resize(listCopy.size());
    for (uint32_t i = 0; i < listCopy.size(); ++i) order[i] = shown[i] = i;
    Sort(false);
    // The room's song is looked up by id in sorted order. When it is missing, the selection stays
    // where it was, which is 0 after a reset.
    const uint32_t roomSong = room.songWord & 0x0FFFFFFFu;
    for (uint32_t p = 0; p < order.size(); ++p)
        if (static_cast<uint32_t>(listCopy[order[p]].header.songId) == roomSong) {
            selectedEntry = p;
            break;
        }
    difficultyButton = kFirstDifficulty + static_cast<uint32_t>(difficulty);
    // With band flags set, the random candidates replace the list and the difficulty button is
    // shown released.
    if (bandFlags) {
        BuildCandidates();
        SetButton(difficultyButton, 0);
        return;
    }
    SetButton(difficultyButton, 1);
    SetButton(genreTab, 1);
    ClearLabels(true);
    // E.g. the room's song at position 37 opens page 2 with kFirstRow + 7 selected.
    if (reset) {
        // Every entry is shown here, so the copy's position is the view's.
        page = shown.empty() ? 0 : static_cast<int32_t>(selectedEntry / kRows);
        ShowPage(page);
        SelectRow(kFirstRow + (shown.empty() ? 0 : selectedEntry % kRows));
    } else {
        // Without a reset, the kept page is redrawn and the last clicked row is selected, or the
        // first row when none was clicked.
        SetButton(genreTab, 0);
        ShowPage(page);
        SelectRow(lastClickedRow != kNoRow ? lastClickedRow : kFirstRow);
    }
}

void PopupSelectMusic::ShowPage(int32_t p)
{
    // The page is clamped to the view's last page, so a page past the end shows the last one.
    lastPage = LastPage(shown.size());
    if (p < 0) p = 0;
    if (p > lastPage) p = lastPage;
    page = p;
    // The interface pack is opened once for all the row marks, and closed only if this call opened
    // it.
    const bool packOpened = g_StateManager && g_StateManager->OpenPack(PACK_INTERFACE);
    int32_t unplayable = 0;
    const bool crowd = g_SessionData.currentRoom.playerCount > 1;
    for (int32_t r = 0; r < kRows; ++r) {
        const size_t i = static_cast<size_t>(p) * kRows + static_cast<size_t>(r);
        MusicRowPanel* row = Row(r);
        const MusicEntry* e = GetShownEntry(i);
        if (!e) {
            if (row) row->ShowText("");
            ShowMark(r, nullptr);
            ++unplayable;
            continue;
        }
        const bool local = LocalOk(*e, difficulty), roomOk = RoomOk(*e, difficulty);
        // A row is kWhite when both the local player and the room can play it. It is kOthersLack
        // when only the local player can and the room holds more than one player, and kUnplayable
        // otherwise. Unplayable rows and empty slots are counted.
        uint32_t colour = kUnplayable;
        if (local && roomOk) colour = kWhite;
        else if (local && crowd) colour = kOthersLack;
        else ++unplayable;
        if (row) {
            row->SetTextColour(colour);
            row->SetMusic(e, difficulty);
        }
        const char* mark = nullptr;
        // sideValues[1] of 1, then of 2 or more, then a non-zero sideValues[2] choose the row's
        // mark; the first match wins.
        if (e->sideValues[1] == 1) mark = "SelectMusic_thisweek.kvs";
        else if (e->sideValues[1] >= 2) mark = "SelectMusic_Best50.kvs";
        else if (e->sideValues[2] != 0) mark = "SelectMusic_lastweek.kvs";
        ShowMark(r, mark);
    }
    if (packOpened) g_StateManager->ClosePack(PACK_INTERFACE);
    if (auto* label = GetControl<TextLabel>(kPageLabel)) {
        char text[32];
        std::snprintf(text, sizeof text, "[%.2d/%.2d]", page + 1, lastPage + 1);
        label->SetText(text);
        label->SetColour(kPageColour);
        label->SetOutline(kOutline, 3, 4);
    }
    // locked is set when all fifteen rows are empty or unplayable. It blocks row clicks, OK, sorts
    // and difficulty presses until a later draw or genre change clears it.
    locked = unplayable == kRows ? 1 : 0;
}

void PopupSelectMusic::ShowMark(int32_t r, const char* name)
{
    Control* c = GetControl(kFirstMark + static_cast<uint32_t>(r));
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    // The animation is stopped first, so the previous mark stops even when the row gets none.
    a->Stop();
    DXSurface* picture = nullptr;
    if (name && g_SurfaceRegistry) g_SurfaceRegistry->FindOrLoadSurface(&picture, name, PACK_INTERFACE, 0);
    // A surface the registry does not hold is freed at once, and the row then shows no mark.
    if (picture && !g_SurfaceRegistry->Contains(picture, 0)) {
        picture->Release();
        delete picture;
        picture = nullptr;
    }
    if (!picture) {
        a->SetFrame(0);
        a->SetVisible(0);
        return;
    }
    a->SetSurface(picture, c->Rect().left, c->Rect().top, 0, 1, nullptr);
    a->SetMode(3);
    a->SetVisible(1);
    a->Play(0, 300, 0, 0);
}

int32_t PopupSelectMusic::SelectRow(uint32_t rowCode)
{
    if (rowCode < kFirstRow || rowCode >= kFirstRow + kRows) return -1;
    const int32_t r = static_cast<int32_t>(rowCode - kFirstRow);
    const size_t i = static_cast<size_t>(r) + static_cast<size_t>(page) * kRows;
    const MusicEntry* e = GetShownEntry(i);
    // Empty rows, and rows the local player cannot play at the current difficulty, are refused
    // with -1. MoveSelection uses this to skip them.
    if (!e || !LocalOk(*e, difficulty)) return -1;
    selectedRow = rowCode;
    bar.Show(r + 1);
    selectedEntry = shown[i];
    const ChartHeader& h = e->header;
    std::string title = Field(h.title, sizeof h.title);
    // Titles of 29 bytes or more go through a buffer three bytes shorter than the title before two
    // dots are added, e.g. a 30-byte title uses a 27-byte buffer.
    if (title.size() >= 29) {
        std::vector<char> cut(title.size() - 4 + 1);
        CopyTextBounded(cut.data(), cut.size(), title.c_str());
        title = std::string(cut.data()) + "..";
    }
    char text[160];
    // Labels 0-2 show the title, artist and noter after strings 109-111. Label 3 shows the note
    // count at the current difficulty, and label 4 the bpm with two decimals.
    const struct {
        int32_t string;
        std::string value;
    } lines[3] = {{109, title}, {110, Field(h.artist, sizeof h.artist)}, {111, Field(h.noter, sizeof h.noter)}};
    for (int32_t k = 0; k < 5; ++k) {
        auto* label = GetControl<TextLabel>(kFirstLabel + static_cast<uint32_t>(k));
        if (!label) continue;
        if (k < 3) std::snprintf(text, sizeof text, " %s : %s", Str(lines[k].string), lines[k].value.c_str());
        else if (k == 3) std::snprintf(text, sizeof text, " %s : %d", Str(112), h.noteCount[difficulty]);
        else std::snprintf(text, sizeof text, " %s : %.2f", Str(113), static_cast<double>(h.bpm));
        label->SetText(text);
    }
    ShowCover(*e);
    return 0;
}

// Searches the view, from the given row onward, for an entry that both the local player and the
// room can play. A match on a later page, or no match, gives 0. E.g. from row 3 of page 1 the
// search starts at view place 18.
uint32_t PopupSelectMusic::FindPlayableRow(uint32_t rowCode) const
{
    if (rowCode < kFirstRow || rowCode >= kFirstRow + kRows) return 0;
    const size_t from = static_cast<size_t>(rowCode - kFirstRow) + static_cast<size_t>(page) * kRows;
    for (size_t i = from; i < shown.size(); ++i) {
        const MusicEntry* e = GetShownEntry(i);
        if (!e || !LocalOk(*e, difficulty) || !RoomOk(*e, difficulty)) continue;
        if (static_cast<int32_t>(i / kRows) != page) return 0;
        return kFirstRow + static_cast<uint32_t>(i % kRows);
    }
    return 0;
}

// fallback is tried when no playable row remains on this page, and SelectRow may still refuse it.
void PopupSelectMusic::SelectFirstPlayable(uint32_t fromRow, uint32_t fallback)
{
    const uint32_t row = FindPlayableRow(fromRow);
    SelectRow(row ? row : fallback);
}

void PopupSelectMusic::ClearLabels(bool pageLabelToo)
{
    for (int32_t k = 0; k < 5; ++k)
        if (auto* label = GetControl<TextLabel>(kFirstLabel + static_cast<uint32_t>(k))) label->SetText(nullptr);
    if (pageLabelToo)
        if (auto* label = GetControl<TextLabel>(kPageLabel)) label->SetText(nullptr);
    // Clearing the labels also puts the no-image picture on the cover.
    ShowNoImage();
}

void PopupSelectMusic::ShowNoImage()
{
    coverShown = false;
    Control* c = GetControl(kCover);
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    DXSurface* picture = nullptr;
    // The pack is opened and closed here only when both the registry and the state manager exist.
    if (g_SurfaceRegistry && g_StateManager && g_StateManager->OpenPack(PACK_INTERFACE)) {
        g_SurfaceRegistry->FindOrLoadSurface(&picture, "SMI_NoImage.kvs", PACK_INTERFACE, 0);
        g_StateManager->ClosePack(PACK_INTERFACE);
    }
    if (picture && !g_SurfaceRegistry->Contains(picture, 0)) {
        picture->Release();
        delete picture;
        picture = nullptr;
    }
    if (picture) {
        a->SetSurface(picture, c->Rect().left, c->Rect().top, 0, 1, nullptr);
        a->SetFrame(1);
        a->SetVisible(1);
    } else {
        // Nothing of the old thumbnail may stay on the animation.
        a->SetSurface(nullptr, c->Rect().left, c->Rect().top, 0, 1, nullptr);
        a->SetFrame(0);
    }
}

void PopupSelectMusic::ShowCover(const MusicEntry& e)
{
    std::vector<uint8_t> bytes;
    // The new thumbnail is handed to the animation before the old one is deleted, so the animation
    // is not left holding the freed surface.
    auto* fresh = new BmpSurface;
    if (!ReadThumbnail(ChartPathOf(static_cast<uint32_t>(e.header.songId)), &bytes) ||
        !fresh->LoadBitmap(bytes.data(), bytes.size())) {
        delete fresh;
        ShowNoImage();
        return;
    }
    Control* c = GetControl(kCover);
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) {
        delete fresh;
        return;
    }
    a->SetSurface(fresh, c->Rect().left, c->Rect().top, 0, 1, nullptr);
    a->SetFrame(1);
    a->SetVisible(1);
    delete cover;
    cover = fresh;
    coverShown = true;
}

// ---- genres, sorts and difficulties --------------------------------------------

void PopupSelectMusic::ApplyGenre(uint32_t tabCode)
{
    page = 0;
    // Offset 11 keeps every entry; any other offset keeps only entries whose GenreOf equals it.
    // The view is rebuilt from order, so it follows the current sort.
    const uint32_t tab = tabCode - kFirstGenre;
    shown.clear();
    for (uint32_t p = 0; p < order.size(); ++p) {
        const MusicEntry* e = EntryAt(p);
        if (tab == 11 || (e && GenreOf(*e) == tab)) shown.push_back(p);
    }
    if (!shown.empty()) {
        locked = 0;
        ShowPage(0);
        return;
    }
    // An empty genre locks the popup and shows a single line on the first row: the genre's name
    // and string 114, in kEmptyGenre.
    locked = 1;
    lastPage = 0;
    for (int32_t r = 0; r < kRows; ++r) {
        if (MusicRowPanel* row = Row(r)) {
            if (r == 0) {
                char text[96];
                // An offset of 12 or more gets no name.
                std::snprintf(text, sizeof text, "%s %s", tab < kGenres ? kGenreNames[tab] : "", Str(114));
                row->SetTextColour(kEmptyGenre);
                row->ShowText(text);
            } else {
                row->ShowText("");
            }
        }
        ShowMark(r, nullptr);
    }
    ClearLabels(true);
}

void PopupSelectMusic::ShowPositionOf(uint32_t songId)
{
    // A song not in view keeps the current page and row.
    const int32_t i = FindShown(songId);
    if (i >= 0) {
        page = i / kRows;
        selectedRow = kFirstRow + static_cast<uint32_t>(i % kRows);
    }
    ShowPage(page);
}

void PopupSelectMusic::PressDifficulty(uint32_t code)
{
    // While bands are on or the view is locked, the pressed button springs back.
    if (bandFlags || locked) {
        SetButton(code, 0);
        return;
    }
    const int32_t d = static_cast<int32_t>(code - kFirstDifficulty);
    // DifficultyRefusal may give a message for this difficulty, server and channel mode. In that
    // case the message is shown and the press is undone.
    if (const char* refusal = DifficultyRefusal(d, g_ServerIndex, g_SessionData.channelMode)) {
        ShowMessage(refusal);
        SetButton(code, 0);
        return;
    }
    ReleaseButtonsExcept(code, kFirstDifficulty, 3);
    difficulty = d;
    difficultyButton = code;
    // The selected song is remembered by id before the sort so it can be found at its new place.
    // E.g. a song that moves to view place 3 puts page 0 up with row 3 as the start of the search.
    if (const MusicEntry* e = GetSelectedEntry()) rememberedId = static_cast<uint32_t>(e->header.songId);
    Sort(false);
    const int32_t i = FindShown(rememberedId);
    uint32_t row = kFirstRow;
    if (i >= 0) {
        page = i / kRows;
        row = kFirstRow + static_cast<uint32_t>(i % kRows);
    }
    ShowPage(page);
    ClearLabels(false);
    // If no playable row lies from there on this page, the last clicked row is tried, or the first
    // row when none was clicked.
    uint32_t target = FindPlayableRow(row);
    if (!target) target = lastClickedRow != kNoRow ? lastClickedRow : kFirstRow;
    SelectRow(target);
}

void PopupSelectMusic::ReleaseSort(uint32_t code)
{
    if (bandFlags || locked) return;
    g_MusicSortType = static_cast<int32_t>(code - kFirstSort);
    // Each press flips the shared direction, whichever key is pressed, so switching to another
    // sort button also reverses the direction.
    g_MusicSortAscending = g_MusicSortAscending ? 0 : 1;
    if (const MusicEntry* e = GetSelectedEntry()) rememberedId = static_cast<uint32_t>(e->header.songId);
    // Key 0 uses Sort(true), which moves the selection to the first locally playable entry. The
    // page then follows that entry's place in the view, or place 0 if it is not in view.
    if (g_MusicSortType == 0) {
        Sort(true);
        // The picked entry's place in the view (the copy's, when every
        // entry is shown).
        int32_t i = -1;
        for (size_t k = 0; k < shown.size(); ++k)
            if (shown[k] == selectedEntry) i = static_cast<int32_t>(k);
        if (i < 0) i = 0;
        page = i / kRows;
        ShowPage(page);
        SelectRow(kFirstRow + static_cast<uint32_t>(i % kRows));
        return;
    }
    Sort(false);
    ShowPositionOf(rememberedId);
    SelectRow(selectedRow);
}

// ---- random songs ---------------------------------------------------------------

void PopupSelectMusic::BuildCandidates()
{
    std::vector<MusicEntry> inOrder;
    inOrder.reserve(order.size());
    for (uint32_t p = 0; p < order.size(); ++p)
        if (const MusicEntry* e = EntryAt(p)) inOrder.push_back(*e);
    // Entries go in sorted order, with the band flags, server and channel mode. The call fills
    // candidates and returns the song count shown in the first row.
    candidateSongs = BuildRandomCandidates(inOrder, bandFlags, g_ServerIndex, g_SessionData.channelMode, &candidates);
    ShowRandomRows();
    // The popup stays locked unless PickUnmarkedCandidate gives a candidate index of 0 or more,
    // which OK then sends.
    locked = 1;
    chosenCandidate = PickUnmarkedCandidate(candidates);
    if (chosenCandidate >= 0) locked = 0;
}

void PopupSelectMusic::ShowRandomRows()
{
    for (int32_t r = 0; r < kRows; ++r) {
        if (MusicRowPanel* row = Row(r)) row->ShowText("");
        ShowMark(r, nullptr);
    }
    char text[160];
    if (MusicRowPanel* row = Row(0)) {
        // The first row shows string 106 when there are no candidates; otherwise it shows string
        // 107 with the candidate song count over the copy's size.
        if (candidates.empty())
            std::snprintf(text, sizeof text, "%s", Str(106));
        else
            std::snprintf(text, sizeof text, "%s (Total%d/%d)", Str(107), candidateSongs, static_cast<int32_t>(listCopy.size()));
        row->SetTextColour(kRandomHead);
        row->ShowText(text);
    }
    // Rows 1-4 and labels 0-3 show the range of each band that is on and stay empty for the
    // others. Label 4, the page label, the bar and the cover are cleared.
    for (int32_t b = 0; b < kBands; ++b) {
        const bool on = (bandFlags >> b) & 1;
        if (MusicRowPanel* row = Row(b + 1)) {
            std::snprintf(text, sizeof text, "     LEVEL %s    ", kBandRanges[b]);
            row->SetTextColour(kRandomHead);
            row->ShowText(on ? text : "");
        }
        if (auto* label = GetControl<TextLabel>(kFirstLabel + static_cast<uint32_t>(b))) {
            std::snprintf(text, sizeof text, " LEVEL %s", kBandRanges[b]);
            label->SetText(on ? text : nullptr);
        }
    }
    if (auto* label = GetControl<TextLabel>(kFirstLabel + 4)) label->SetText(nullptr);
    if (auto* label = GetControl<TextLabel>(kPageLabel)) label->SetText(nullptr);
    bar.Show(0);
    ShowNoImage();
}

void PopupSelectMusic::ReleaseBand(uint32_t code)
{
    // Band b is bit b, e.g. the third band button is bit 4.
    const uint32_t bit = 1u << (code - kFirstBand);
    // While highSkill is set, any band change is refused with a message.
    if (highSkill) {
        ShowMessage("使用高档技能时不能选择任意歌曲.");
        return;
    }
    // E.g. with bands 0 and 1 on (3), pressing band 3 gives 11, which is cut back to 8, band 3
    // alone.
    bandFlags ^= bit;
    // Bands that do not touch are not combined: the one pressed stays.
    if (bandFlags == 5 || bandFlags == 9 || bandFlags == 10 || bandFlags == 11 || bandFlags == 13) bandFlags = bit;
    // Turning the last band off returns to the list: the buttons are shown pressed again and the
    // genre view is rebuilt.
    if (bandFlags == 0) {
        locked = 0;
        SetButton(difficultyButton, 1);
        SetButton(genreTab, 1);
        ClearLabels(true);
        ApplyGenre(genreTab);
        if (!shown.empty()) SelectFirstPlayable(kFirstRow, kFirstRow);
        return;
    }
    BuildCandidates();
    for (int32_t r = 0; r < kRows; ++r) ShowMark(r, nullptr);
    SetButton(genreTab, 0);
    SetButton(difficultyButton, 0);
}

// ---- input ------------------------------------------------------------------------

void PopupSelectMusic::ChangePage(int32_t delta)
{
    // Paging forgets the last clicked row, and does nothing more while bands are on.
    lastClickedRow = kNoRow;
    if (bandFlags) return;
    int32_t p = page + delta;
    if (p < 0) p = 0;
    if (p > lastPage) p = lastPage;
    page = p;
    if (shown.empty()) return; // the empty genre's text stays
    ShowPage(page);
    ClearLabels(false);
    // The first playable row on the new page is selected; when there is none, the first row is
    // tried.
    SelectFirstPlayable(kFirstRow, kFirstRow);
}

int PopupSelectMusic::OnControlPress(uint32_t code)
{
    if (code == kPreviousPage) ChangePage(-1);
    else if (code == kNextPage) ChangePage(1);
    else if (code >= kFirstGenre && code < kFirstGenre + kGenres) {
        // While bands are on, a genre press springs back.
        if (bandFlags) {
            SetButton(code, 0);
            return 0;
        }
        ReleaseButtonsExcept(code, kFirstGenre, kGenres);
        genreTab = code;
        ClearLabels(true);
        ApplyGenre(code);
        // A genre with songs is sorted again, redrawn and given its first playable row.
        if (!shown.empty()) {
            Sort(false);
            ShowPage(page);
            SelectFirstPlayable(kFirstRow, kFirstRow);
        }
    } else if (code >= kFirstDifficulty && code < kFirstDifficulty + 3) {
        PressDifficulty(code);
    } else if (code >= kFirstSpeed && code < kFirstSpeed + kSpeeds) {
        ReleaseButtonsExcept(code, kFirstSpeed, kSpeeds);
        speed = static_cast<int32_t>(code - kFirstSpeed);
    }
    return 0;
}

int PopupSelectMusic::OnControlRelease(uint32_t code)
{
    CurrentRoom& room = g_SessionData.currentRoom;
    if (code >= kFirstRow && code < kFirstRow + kRows) {
        if (bandFlags || locked) return 0;
        SelectRow(code);
        // lastClickedRow is kept even when SelectRow refuses the row.
        lastClickedRow = code;
    } else if (code == kOk) {
        if (locked) return 0;
        // With bands on, OK sends the chosen candidate: its song id with the band flags in the top
        // four bits, plus the candidate's difficulty. E.g. song 42 with flags 3 gives 0x3000002A.
        if (bandFlags) {
            if (chosenCandidate < 0 || static_cast<size_t>(chosenCandidate) >= candidates.size()) return 0;
            const musicchoice::RandomSongCandidate& c = candidates[static_cast<size_t>(chosenCandidate)];
            room.songWord = c.songId | bandFlags << 28;
            room.difficulty = c.difficulty;
        } else {
            const MusicEntry* e = GetSelectedEntry();
            if (!e) return 0;
            // A plain choice sends only the song id, so the band bits are zero.
            room.songWord = static_cast<uint32_t>(e->header.songId);
            room.difficulty = static_cast<uint8_t>(difficulty);
        }
        // The speed is written in both cases. The close is requested before result 1 is reported.
        room.speed = static_cast<uint8_t>(speed);
        PlayInterfaceSound(1);
        RequestClose();
        ReportResult(1, 0);
    } else if (code == kCancel) {
        PlayInterfaceSound(2);
        RequestClose();
        ReportResult(0, 0);
    } else if (code >= kFirstBand && code < kFirstBand + kBands) {
        ReleaseBand(code);
    } else if (code >= kFirstSort && code < kFirstSort + 4) {
        ReleaseSort(code);
    }
    return 0;
}

int PopupSelectMusic::OnControlHold(uint32_t code)
{
    // Holding a band button shows its tooltip, and ending the hold hides it.
    if (code >= kFirstBand && code < kFirstBand + kBands && g_HelpPopup)
        g_HelpPopup->ShowTooltip(kBandTips[code - kFirstBand], 0, 0xfff9);
    return 0;
}

int PopupSelectMusic::OnControlHoldEnd(uint32_t code)
{
    if (code >= kFirstBand && code < kFirstBand + kBands && g_HelpPopup) g_HelpPopup->Hide(0);
    return 0;
}

void PopupSelectMusic::MoveSelection(int32_t step)
{
    if (bandFlags) return;
    const int32_t current = static_cast<int32_t>(selectedRow - kFirstRow);
    // Rows are tried one at a time in the step's direction, skipping any that SelectRow refuses.
    for (int32_t r = current + step; r >= 0 && r < kRows; r += step)
        if (SelectRow(kFirstRow + static_cast<uint32_t>(r)) == 0) return;
    // Past the top of a later page, it goes to the previous page and tries that page's rows from
    // the bottom up to row 1. Row 0 is left to ChangePage's own pick.
    if (step < 0 && page > 0) {
        ChangePage(-1);
        for (int32_t r = kRows - 1; r >= 1; --r)
            if (SelectRow(kFirstRow + static_cast<uint32_t>(r)) == 0) return;
    } else if (step > 0 && page < lastPage) {
        // Past the bottom, it turns the page, where ChangePage picks the first playable row.
        ChangePage(1);
    }
}

int PopupSelectMusic::ProcessKeyEvents()
{
    InputEvent e;
    while (keyQueue && keyQueue->Pop(&e)) {
        if (e.type != 1) continue;
        switch (e.value) {
        case kKeyEsc: OnControlRelease(kCancel); break;
        case kKeyEnter: OnControlRelease(kOk); break;
        case kKeyLeft: OnControlPress(kPreviousPage); break;
        case kKeyRight: OnControlPress(kNextPage); break;
        case kKeyUp: MoveSelection(-1); break;
        case kKeyDown: MoveSelection(1); break;
        default: break;
        }
    }
    return 0;
}

int PopupSelectMusic::OnKeyDown(int32_t virtualKey)
{
    // Virtual key 27 (Escape) asks for a close without reporting any result.
    if (virtualKey == 27) RequestClose();
    return 0;
}

void RegisterSongPopup()
{
    StateManager::RegisterPopup(POPUP_SELECT_MUSIC, [] { return new PopupSelectMusic; });
}
