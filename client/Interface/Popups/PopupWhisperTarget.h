#pragma once
// The whisper-target popup (type 12): the nickname of the player to whisper
// to, with the names used before a key press away (Up and Down).
#include "Interface/Framework/PopupDialog.h"

#include <cstdint>

class Animation;
class EditBox;

class PopupWhisperTarget : public PopupDialog {
public:
    static constexpr int32_t kType = POPUP_WHISPER_TARGET;
    static constexpr uint32_t kLabel = 0x2c400002;
    static constexpr uint32_t kNameBox = 0x2c300003;
    static constexpr uint32_t kOk = 0x2c200004;
    static constexpr uint32_t kCancel = 0x2c200005;
    static constexpr int32_t kMaxName = 20;

    PopupWhisperTarget();
    ~PopupWhisperTarget() override;
    int Close() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnKeyDown(int32_t virtualKey) override;

    EditBox* GetNameBox() const { return nameBox; }

protected:
    void OpenContents() override;
    void OnEnter() override { OnControlRelease(kOk); }
    void OnEscape() override { OnControlRelease(kCancel); }

private:
    void ShowCurrent();

    EditBox* nameBox = nullptr;
    Animation* backdrop = nullptr;
    uint16_t indexAtOpen = 0;
};
