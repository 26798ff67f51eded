/*
 * Runs a couple room's song on top of single play. Resources and avatars are loaded before the
 * chart, and no chat box is built. UpdatePlaying handles only the moment life reaches zero.
 * SendRequest passes just 4016, 4012 and 4021 on to the base; every other opcode is dropped,
 * including the live report, leave and chat requests. OnMessage handles Kez-chain display,
 * long-note holds, leaving, the ready reply and the end of the game, and ignores everything else.
 */
#include "Game/Play/StateCouplePlay.h"

#include "Game/ChartPlayer.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "platform/input/Devices.h"
#include "platform/system/Trace.h"

#include <cstdio>

namespace {

const char* const kTextLoadTimeout = "로딩 시간이 초과되어서 게임을 종료합니다.";
// Takes the song title twice.
const char* const kTextChartFailed =
    "%s 곡 불러오기 실패.\n\n뮤직샵에서 %s 곡을 삭제 후\n다시 다운로드 받아 보시기 바랍니다.";

} // namespace

int StateCouplePlay::Enter(uint32_t stateId, int32_t param)
{
    // The keypad's lanes are read by their scan codes, which the keyboard
    // reports whatever NumLock says: nothing needs switching on.
    plat::Trace("couple numlock %d", plat::input::NumLockOn() ? 1 : 0);
    return StateNormalPlay::Enter(stateId, param);
}

int StateCouplePlay::LoadStep()
{
    const MusicEntry* song = Song();
    if (!song || !m_pChartPlayer) return 0;
    // Here the couple's resources, avatars and field come before the chart load; single play
    // builds its avatars only after the chart has loaded.
    LoadResources(kModeCouple);
    BuildAvatars(kAvatarRect);
    UpdateField();
    if (!m_pChartPlayer->LoadChart(song->header.sampleFile)) {
        char text[512];
        std::snprintf(text, sizeof text, kTextChartFailed, m_Title, m_Title);
        OpenBox(0, text, 0);
        // A 0 return makes Update send kMsgLeave.
        return 0;
    }
    return 1;
}

const char* StateCouplePlay::LoadTimeoutText() const { return kTextLoadTimeout; }

void StateCouplePlay::UpdatePlaying(uint32_t now)
{
    PlayerRecord& me = g_LocalPlayer;
    if (me.life != 0 || me.playState != 5) return;
    // From difficulty 1 up, running out of life ends the game and sends 4021.
    if (g_SessionData.currentRoom.difficulty > 0) {
        StopKeySounds();
        me.SetPlayState(7);
        SendRequest(4021, 0);
    } else {
        // Difficulty 0 plays on unscored with the counters of life 0.
        g_RoomSlots[LocalSlot()].CopyResult(me);
        me.SetPlayState(6);
        m_EnterTime = now;
    }
}

bool StateCouplePlay::CopiesResultAtEnd() const { return g_LocalPlayer.playState == 5; }

int StateCouplePlay::SendRequest(int32_t opcode, int32_t argument)
{
    switch (opcode) {
    case 4016: {
        PlayerRecord& slot = g_RoomSlots[LocalSlot()];
        // The base 4016 request reads max combo and max Kez chain from the local slot, so they are
        // brought up to date here first.
        if (m_pChartPlayer) m_pChartPlayer->StoreMaxCombo(slot);
        if (slot.maxKezChain < slot.kezChain) slot.maxKezChain = slot.kezChain;
        return StateNormalPlay::SendRequest(opcode, argument);
    }
    case 4012:
    case 4021:
        return StateNormalPlay::SendRequest(opcode, argument);
    default:
        // Opcodes such as 4014, 3005, 3011 and 2017 return 0 without sending anything.
        return 0;
    }
}

int StateCouplePlay::OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param)
{
    if (type != MSG_SCREEN) return 0;
    PlayerRecord& me = g_LocalPlayer;
    switch (code) {
    case ChartPlayer::kMsgKezChain:
        // Always shows the shared kezChain, at the avatar of the slot the message names.
        ShowAvatarNumber(me.kezChain, static_cast<int32_t>(pointer));
        return 0;
    case ChartPlayer::kMsgLongHeld:
    case ChartPlayer::kMsgLongReleased:
        // The base records the hold state in m_Holding.
        return StateNormalPlay::OnMessage(type, code, pointer, param);
    case kMsgLeave:
        StopKeySounds();
        me.ResetPlayStats(1);
        me.SetPlayState(7);
        // 4021 passes this class's opcode filter, while 3005 would not.
        SendRequest(4021, 0);
        return 0;
    case 4013:
        // The couple is the room: the first ready reply starts the game.
        if (me.playState == 4) {
            ConsumeItems();
            StartGame();
        }
        return 0;
    case 4018:
        // Goes straight to the result screen, with no mission box.
        if (g_StateManager) g_StateManager->RequestState(SCREEN_RESULT);
        return 0;
    default:
        // Codes such as 3007, 4017 and kMsgLifeZero are swallowed.
        return 0;
    }
}
