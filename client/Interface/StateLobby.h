#pragma once
// The lobby (screen 3) and its program-wide state that other screens touch.
// INTERIM (lobby issue): only what the replies ask of the screen, under the
// final names; the screen itself comes with that issue.
#include <cstdint>

#include "Interface/StateBase.h"

class StateLobby : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }

    // Non-zero while a join request (3002) is outstanding.
    int32_t joinPending = 0;

    // Chat
    void CreateChatEditBox();
    void DestroyChatEditBox();
};

// 1 once the song rights (2024) went out for this channel entry; cleared when
// a channel is entered and on disconnect.
extern int32_t g_SongRightsSent;
