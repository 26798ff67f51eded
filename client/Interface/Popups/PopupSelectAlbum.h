#pragma once
// The album chooser of an album room's master (popup type 14): the albums of
// the server group fifteen rows a page in four orders, the chosen album's
// songs, price and cover, and the scroll speed. OK writes the album, its
// difficulty and the speed into the current room and reports 1.
#include "Game/MusicList.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Popups/ChooserBar.h"

#include <cstdint>
#include <vector>

class Animation;
class DXSprite;
class MusicRowPanel;

class PopupSelectAlbum : public PopupWindow {
public:
    static constexpr uint32_t kFirstRow = 0x2e017017;
    static constexpr uint32_t kOk = 0x2e200002, kCancel = 0x2e200003, kFirstSort = 0x2e200004;
    static constexpr uint32_t kPreviousPage = 0x2e200008, kNextPage = 0x2e200009;
    static constexpr uint32_t kSpeedNine = 0x2e20100b, kSpeedZero = 0x2e20100c;
    static constexpr uint32_t kPageLabel = 0x2e400015, kName = 0x2e40002a, kCount = 0x2e40002c, kPrice = 0x2e40002d;
    static constexpr uint32_t kFirstLine = 0x2e40002e, kFirstDifficulty = 0x2e500038;
    static constexpr uint32_t kKind = 0x2e50002b, kCover = 0x2e50000a, kServerGroup = 0x2e500016;
    static constexpr int32_t kRows = 15, kSpeeds = 10;

    PopupSelectAlbum();
    int Close() override;
    int Open(uint32_t popupId, int32_t param) override;
    int Update() override { return 0; }
    int ProcessKeyEvents() override;
    int Build() override { return 0; }
    int OnControlPress(uint32_t controlId) override;
    int OnControlRelease(uint32_t controlId) override;
    int RestoreInputMode() override;

    // Finds the popup's album again and draws its page (the waiting room
    // calls it whenever the room's song words change).
    void Refresh();

    int32_t GetPage() const { return page; }
    int32_t GetLastPage() const { return lastPage; }
    uint32_t GetSelectedRow() const { return selectedRow; }
    int32_t GetSpeed() const { return speed; }
    int32_t IsOkAllowed() const { return okAllowed; }
    const std::vector<AlbumRecord>& GetAlbums() const { return albums; }
    // The selected album; null when there is none.
    const AlbumRecord* GetSelectedAlbum() const;

private:
    bool FindAlbum();
    void ShowPage();
    void SelectRow(uint32_t rowCode);
    void ShowCover(int32_t albumId);
    void SortBy(int32_t key);
    void PressOk();
    void ChangePage(int32_t delta);
    MusicRowPanel* Row(int32_t r);
    void RequestClose();

    std::vector<AlbumRecord> albums;
    ChooserBar bar;
    int32_t page = 0;
    int32_t lastPage = 0;
    uint32_t selectedRow = kFirstRow;
    uint32_t selectedIndex = 0;
    int32_t albumId = 0;
    int32_t speed = 0;
    int32_t difficulty = 0;
    int32_t okAllowed = 1;
    int32_t sortAscending[4] = {};
};

// Registers the three album popups for types 4, 13 and 14.
void RegisterAlbumPopups();
