#pragma once
// The room-password popup (type 10), opened by the lobby when the chosen
// room has a password: one password box, sent with the room number as 3002.
#include "Interface/Framework/PopupDialog.h"

class Animation;
class EditBox;

class PopupRoomPassword : public PopupDialog {
public:
    static constexpr uint32_t kLabel = 0x2a400002, kPasswordRect = 0x2a300003;
    static constexpr uint32_t kOk = 0x2a200004, kCancel = 0x2a200005;
    static constexpr int32_t kPasswordBytes = 12;

    PopupRoomPassword() : PopupDialog(POPUP_ROOM_PASSWORD) {}
    ~PopupRoomPassword() override;
    int Close() override;
    int OnControlRelease(uint32_t controlId) override;
    EditBox* GetPasswordBox() const { return passwordBox; }

protected:
    void OpenContents() override;
    void OnEnter() override { OnControlRelease(kOk); }
    void OnEscape() override { OnControlRelease(kCancel); }

private:
    EditBox* passwordBox = nullptr;
    Animation* backdrop = nullptr;
};
