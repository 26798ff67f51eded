#pragma once
// The room-title popup (type 16), opened by the waiting room: the room's
// title to change, sent as 3000 when it is new, clean and not blank.
#include "Interface/Framework/PopupDialog.h"

class Animation;
class EditBox;

class PopupRoomTitle : public PopupDialog {
public:
    static constexpr uint32_t kLabel = 0x81400002, kTitleRect = 0x81300003;
    static constexpr uint32_t kOk = 0x81200004, kCancel = 0x81200005;
    static constexpr int32_t kTitleBytes = 21;

    PopupRoomTitle() : PopupDialog(POPUP_ROOM_TITLE) {}
    ~PopupRoomTitle() override;
    int Close() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnKeyDown(int32_t virtualKey) override;
    EditBox* GetTitleBox() const { return titleBox; }

protected:
    void OpenContents() override;
    int ProcessKeyEvents() override { return 0; }

private:
    void Confirm();
    void Cancel();

    char oldTitle[256] = {};
    EditBox* titleBox = nullptr;
    Animation* backdrop = nullptr;
};
