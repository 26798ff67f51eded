#pragma once
// The waiting room's song chooser (popup type 9): the song catalogue fifteen
// rows a page, filtered by genre and sorted in one of four orders, with the
// chosen song's details and thumbnail; the difficulty (within the server
// group's and channel's limits), the scroll speed, or a random song drawn
// from level bands. OK writes the choice into the current room and reports
// 1; the waiting room tells the server. Nothing is sent from here.
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Popups/ChooserBar.h"
#include "Interface/Popups/MusicChoice.h"

#include <cstdint>
#include <vector>

class Animation;
class BmpSurface;
class DXSprite;
class MusicRowPanel;

// The song order and its direction, kept for the whole run.
extern int32_t g_MusicSortType;      // 0-3
extern int32_t g_MusicSortAscending; // 0/1

class PopupSelectMusic : public PopupWindow {
public:
    static constexpr uint32_t kFirstRow = 0x29017012;
    static constexpr uint32_t kOk = 0x29200002, kCancel = 0x29200003;
    static constexpr uint32_t kPreviousPage = 0x29200004, kNextPage = 0x29200005;
    static constexpr uint32_t kFirstGenre = 0x29201006, kAllGenres = 0x29201011;
    static constexpr uint32_t kFirstDifficulty = 0x29201024;
    static constexpr uint32_t kFirstSpeed = 0x29201027;
    static constexpr uint32_t kFirstBand = 0x29200031;
    static constexpr uint32_t kFirstSort = 0x29200041;
    static constexpr uint32_t kFirstLabel = 0x29400035, kPageLabel = 0x2940003f;
    static constexpr uint32_t kCover = 0x29500040, kFirstMark = 0x29500045;
    static constexpr int32_t kRows = musicchoice::kRowsPerPage, kGenres = 12, kSpeeds = 10, kBands = 4;
    static constexpr uint32_t kNoRow = 0xFFFFFFFFu;

    PopupSelectMusic();
    ~PopupSelectMusic() override;
    int Close() override;
    int Open(uint32_t popupId, int32_t param) override;
    int Update() override { return 0; }
    int ProcessKeyEvents() override;
    int Build() override { return 0; }
    int OnControlPress(uint32_t controlId) override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlHold(uint32_t controlId) override;
    int OnControlHoldEnd(uint32_t controlId) override;
    int OnKeyDown(int32_t virtualKey) override;
    int RestoreInputMode() override;

    // Builds the list again from the catalogue (the waiting room calls it
    // whenever the room's song words change); reset 0 keeps the page and
    // the clicked row.
    void Rebuild(int32_t reset);

    // The state, for the waiting room's overlay and for tests.
    int32_t GetPage() const { return page; }
    int32_t GetLastPage() const { return lastPage; }
    int32_t IsLocked() const { return locked; }
    uint32_t GetBandFlags() const { return bandFlags; }
    int32_t GetDifficulty() const { return difficulty; }
    int32_t GetSpeed() const { return speed; }
    uint32_t GetSelectedRow() const { return selectedRow; }
    // The entry at the selected position; null when there is none.
    const MusicEntry* GetSelectedEntry() const;
    // The entry shown at list position i of the view; null beyond it.
    const MusicEntry* GetShownEntry(size_t i) const;
    size_t GetShownCount() const { return shown.size(); }
    const std::vector<musicchoice::RandomSongCandidate>& GetCandidates() const { return candidates; }
    int32_t GetCandidateSongCount() const { return candidateSongs; }
    int32_t GetChosenCandidate() const { return chosenCandidate; }
    // Whether the thumbnail shown is the song's own (else the no-image one).
    bool ShowsSongCover() const { return coverShown; }
    // The room's high-grade skill (a shared song) forbids random songs.
    void SetHighSkillFlag(int32_t flag) { highSkill = flag; }

private:
    MusicRowPanel* Row(int32_t r);
    const MusicEntry* EntryAt(uint32_t position) const;
    void ShowPage(int32_t p);
    // -1 when the row holds nothing the player may choose.
    int32_t SelectRow(uint32_t rowCode);
    uint32_t FindPlayableRow(uint32_t rowCode) const;
    void SelectFirstPlayable(uint32_t fromRow, uint32_t fallback);
    void ClearLabels(bool pageLabelToo);
    void ShowCover(const MusicEntry& e);
    void ShowNoImage();
    void DropCover();
    void ShowMark(int32_t r, const char* name);
    void ApplyGenre(uint32_t tabCode);
    void Sort(bool pick);
    // The shown position of the first entry with the id; -1 when none.
    int32_t FindShown(uint32_t songId) const;
    void ShowPositionOf(uint32_t songId);
    void BuildCandidates();
    void ShowRandomRows();
    void ChangePage(int32_t delta);
    void PressDifficulty(uint32_t code);
    void ReleaseBand(uint32_t code);
    void ReleaseSort(uint32_t code);
    void MoveSelection(int32_t step);
    void SetButton(uint32_t code, int32_t pressed);
    void RequestClose();

    ChooserBar bar;
    BmpSurface* cover = nullptr;
    bool coverShown = false;
    uint32_t lastClickedRow = kNoRow;
    int32_t speed = 0;
    int32_t difficulty = 0;
    uint32_t genreTab = kAllGenres;
    uint32_t difficultyButton = kFirstDifficulty;
    std::vector<MusicEntry> listCopy;
    std::vector<uint32_t> order; // position of the copy -> entry of listCopy
    std::vector<uint32_t> shown; // positions on view
    int32_t page = 0;
    int32_t lastPage = 0;
    uint32_t selectedRow = kFirstRow;
    uint32_t selectedEntry = 0; // a position of the copy
    uint32_t bandFlags = 0;
    std::vector<musicchoice::RandomSongCandidate> candidates;
    int32_t candidateSongs = 0;
    int32_t chosenCandidate = -1;
    int32_t locked = 0;
    uint32_t rememberedId = 0;
    int32_t highSkill = 0;
};

// Registers the class for popup type 9.
void RegisterSongPopup();
