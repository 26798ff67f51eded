#pragma once
// The waiting room (screen 6, window 0x16): the room's players before a
// game, its song, stage and skills, and the chat of the room.
#include <cstdint>

#include "Interface/ScreenChat.h"
#include "Interface/StateBase.h"

class StateWaiting : public StateBase {
public:
    static constexpr int32_t kScreenId = 6;

    StateWaiting();
    ~StateWaiting() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int Render() override;
    int ProcessKeyEvents() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t controlId) override;
    int OnControlHold(uint32_t controlId) override;
    int OnControlHoldEnd(uint32_t controlId) override;
    int OnScrollForward(uint32_t controlId, int32_t a, int32_t b) override;
    int OnScrollBack(uint32_t controlId, int32_t a, int32_t b) override;
    int OnKeyDown(int32_t virtualKey) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;

    // The consumables chosen for the next game: the item id chosen in each of
    // consumable lists 1, 2 and 3 (0 where none is chosen) and the number of
    // items chosen.
    void GetChosenConsumables(int32_t itemIds[3], int32_t* chosenCount) const;
    // Whether the local player's slot shows the song-missing mark.
    bool IsOwnSongMissing() const;

    // Chat
    void CreateChatEditBox() { chat.CreateEditBox(); }
    void DestroyChatEditBox() { chat.DestroyEditBox(); }
    void AddChatLine(const char* text, uint32_t colour) { chat.AddLine(text, colour); }
    void AddNoticeToast(const char* text, int32_t colourIndex) { chat.AddNoticeToast(text, colourIndex); }
    void ShowPassLine() { chat.ShowPassLine(); }
    ScreenChat chat{this, kRoomChat};
};

// Registers screen 6 with the state manager.
void RegisterWaitingScreen();
