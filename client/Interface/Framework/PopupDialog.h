#pragma once
// The base of the dialogs, most popups of the popup slot (the song and album
// choosers and the album views derive from PopupWindow directly). What they
// share: building at construction, the keyboard-and-mouse input mode while
// open, the popup's key queue, and a close that gives the input back. A
// close after an answer is a request to the state manager.
#include "Interface/Framework/PopupWindow.h"

#include <cstdint>

class PopupDialog : public PopupWindow {
public:
    explicit PopupDialog(int32_t type);
    ~PopupDialog() override;
    int Close() override;
    int Open(uint32_t popupId, int32_t param) override;
    int Update() override { return 0; }
    int Build() override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlRelease(uint32_t) override { return 0; }
    // DirectInput mode 0.
    int RestoreInputMode() override;
    // Types 1, 2, 3 and 15 keep the pointer (the state manager's copy).
    void SetText(const char* newText) override { text = newText; }
    const char* GetText() const { return text; }

protected:
    // The type's own part of Open.
    virtual void OpenContents() {}
    // Key-table presses of Enter (9) and Esc (8).
    virtual void OnEnter() {}
    virtual void OnEscape() {}
    int ProcessKeyEvents() override;
    void RequestClose();
    // SetText on a label of this popup when both exist.
    void ShowOnLabel(uint32_t labelCode, const char* labelText);
    // The music shop (screen 10) shows the box elsewhere.
    static bool OverMusicShop();

    const char* text = nullptr;
};
