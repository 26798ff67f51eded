#pragma once
// The create-room popup (type 5), opened by the lobby: title, password, room
// mode and an optional level limit, checked in order and sent as 2004.
#include "Interface/Framework/PopupDialog.h"

#include <cstdint>

class Animation;
class EditBox;

class PopupCreateRoom : public PopupDialog {
public:
    static constexpr uint32_t kOk = 0x25200002, kCancel = 0x25200003, kLevelToggle = 0x25203004;
    static constexpr uint32_t kFirstMode = 0x25205005; // album, normal, solo, couple
    static constexpr uint32_t kTitleRect = 0x25300009, kPasswordRect = 0x2530000a;
    static constexpr uint32_t kLowRect = 0x2530000b, kHighRect = 0x2530000c;
    static constexpr int32_t kTitleBytes = 21, kPasswordBytes = 12, kLevelDigits = 3;

    PopupCreateRoom() : PopupDialog(POPUP_CREATE_ROOM) {}
    ~PopupCreateRoom() override;
    int Close() override;
    int OnControlPress(uint32_t controlId) override;
    int OnControlRelease(uint32_t controlId) override;
    int OnKeyDown(int32_t virtualKey) override;

    // The nickname cut to at most 13 bytes on a character boundary and
    // "弹奏房间" after it: never more than the title box holds.
    static void DefaultTitle(const char* nickname, char out[kTitleBytes + 1]);

    EditBox* GetTitleBox() const { return titleBox; }
    EditBox* GetPasswordBox() const { return passwordBox; }
    EditBox* GetLowBox() const { return lowBox; }
    EditBox* GetHighBox() const { return highBox; }
    uint8_t GetMode() const { return mode; }

protected:
    void OpenContents() override;
    int ProcessKeyEvents() override { return 0; }

private:
    void SelectMode(uint32_t controlId);
    void ShowLevelBoxes(bool shown);
    bool LevelLimitOn();
    void Cancel();
    void Confirm();
    // Mode 2: the first playable album the player can pay for.
    bool ChooseAlbum();
    // Other modes: the first usable song with notes at difficulty 0.
    bool ChooseSong();
    void DeleteBoxes();

    char title[kTitleBytes + 1] = {};
    char password[kPasswordBytes + 1] = {};
    uint8_t hasPassword = 0;
    uint8_t mode = 1;
    uint8_t lowestLevel = 0;
    uint8_t highestLevel = 0;
    EditBox* titleBox = nullptr;
    EditBox* passwordBox = nullptr;
    EditBox* lowBox = nullptr;
    EditBox* highBox = nullptr;
    Animation* backdrop = nullptr;
};
