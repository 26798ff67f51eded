#pragma once
// The album list of the inventory (popup type 4): the albums of the server
// group one at a time, with next and previous wrapping round. No result.
#include "Interface/Popups/PopupAlbumView.h"

#include <vector>

class PopupAlbumList : public PopupAlbumView {
public:
    static constexpr uint32_t kClose = 0x24200002, kNext = 0x24200010, kPrevious = 0x24200011;
    static constexpr uint32_t kCountLabel = 0x24400004;
    // Takes its copy of the group's albums.
    PopupAlbumList();
    int OnControlRelease(uint32_t controlId) override;
    int32_t GetIndex() const { return index; }
    size_t GetAlbumCount() const { return albums.size(); }

protected:
    void OpenContents() override;

private:
    std::vector<AlbumRecord> albums;
    int32_t index = 0;
};
