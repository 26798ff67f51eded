#pragma once
// The lobby (screen 3, window 0x13): the channel's rooms, the way to the
// shop, the inventory and the web screens, and the chat of the channel.
#include <cstdint>

#include "Interface/ScreenChat.h"
#include "Interface/StateBase.h"

class StateLobby : public StateBase {
public:
    static constexpr int32_t kScreenId = 3;

    StateLobby();
    ~StateLobby() override;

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

    // Non-zero while a join request (3002) is outstanding.
    int32_t joinPending = 0;

    // Chat
    // The input line; also called by the popups that take the keyboard
    // when they close (create room, room password, settings), and deleted
    // by the settings popups when they open.
    void CreateChatEditBox() { chat.CreateEditBox(); }
    void DestroyChatEditBox() { chat.DestroyEditBox(); }
    void AddChatLine(const char* text, uint32_t colour) { chat.AddLine(text, colour); }
    void AddNoticeToast(const char* text, int32_t colourIndex) { chat.AddNoticeToast(text, colourIndex); }
    void ShowPassLine() { chat.ShowPassLine(); }
    // The songs the player may play, at which difficulties, into every
    // song's flag word; the player's song list trimmed to them; 2024 sent.
    void UpdateSongRights();
    ScreenChat chat{this, kLobbyChat};
};

// 1 once the song rights (2024) went out for this channel entry; cleared when
// a channel is entered and on disconnect.
extern int32_t g_SongRightsSent;

// Registers screen 3 with the state manager.
void RegisterLobbyScreen();
