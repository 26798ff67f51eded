#pragma once
// Screen 17, the play screen of couple rooms: two people at one keyboard play
// one chart, the left field's lanes 1-4 on the lane keys and the right
// field's lanes 5-7 on the keypad, sharing one score, one life and one set
// of counters. The course is single play's, with the couple's differences:
// no chat and no live report, the game starts on the first ready reply, and
// the messages are Korean.
#include "Game/Play/StateNormalPlay.h"

#include <cstdint>

class StateCouplePlay : public StateNormalPlay {
public:
    static constexpr int32_t kScreenId = SCREEN_COUPLE_PLAY;
    // The avatar rectangle of the couple's place.
    static constexpr int32_t kAvatarRect = 4;

    int Enter(uint32_t stateId, int32_t param) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;
    int LoadStep() override;

protected:
    bool ShowsRoomChat() const override { return false; }
    bool HasChatBox() const override { return false; }
    const char* LoadTimeoutText() const override;
    void UpdatePlaying(uint32_t now) override;
    bool CopiesResultAtEnd() const override;
    // Couples play no mission above level 10 either.
    bool SoloMissionLimit() const override { return true; }
};
