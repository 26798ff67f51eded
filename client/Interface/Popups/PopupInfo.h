#pragma once
// The two read-only information popups: type 11 shows its layout's picture
// and texts with a close button; type 19 shows the item of the bag slot
// chosen before it opens (picture, name, count, skill effect and five lines
// of description). Neither reports a result; Esc or the close button closes.
#include "Interface/Framework/PopupDialog.h"

#include <cstdint>

class PopupInfo : public PopupDialog {
public:
    static constexpr uint32_t kFrame = 0x2b100001, kClose = 0x2b20000a;
    PopupInfo() : PopupDialog(POPUP_INFO) {}
    ~PopupInfo() override;
    // Close: interface sound 1 and the close request.
    int OnControlRelease(uint32_t controlId) override;

protected:
    void OnEscape() override { OnControlRelease(kClose); }
};

class PopupItemInfo : public PopupDialog {
public:
    static constexpr uint32_t kFrame = 0x84100001, kClose = 0x84200002, kPicture = 0x84500006, kName = 0x84400003,
                              kCount = 0x84400004, kEffect = 0x84400005, kFirstLine = 0x84400007;
    static constexpr int32_t kLines = 5;
    static constexpr int32_t kLineBytes = 26;
    // The picture's place within the picture control's rectangle.
    static constexpr int32_t kPictureDx = 22, kPictureDy = 10;

    // Takes the id and count of the bag's selected slot (the empty pair for
    // an index outside the bag).
    PopupItemInfo();
    ~PopupItemInfo() override;
    int OnControlRelease(uint32_t controlId) override;
    uint32_t GetItemId() const { return itemId; }
    uint32_t GetCount() const { return count; }
    // The name of a skill effect byte 0-7; an empty text for any other.
    static const char* EffectName(int32_t effect);

protected:
    // Picture and texts; an item the catalogue does not hold shows no
    // picture and empty name, effect and description.
    void OpenContents() override;
    void OnEscape() override { OnControlRelease(kClose); }

private:
    uint32_t itemId = 0;
    uint32_t count = 0;
};

// Registers types 11 and 19 with the state manager.
void RegisterInfoPopups();
