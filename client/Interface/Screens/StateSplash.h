#pragma once
// The splash screen (screen 8): the picture fades in and out through the
// display gamma, then the login screen is asked for.
#include "Interface/Framework/StateBase.h"

#include <cstdint>

class StateSplash : public StateBase {
public:
    static constexpr uint32_t kStepMs = 30;
    static constexpr int32_t kFadeInStep = 3;
    static constexpr int32_t kFadeOutStep = 4;

    StateSplash();
    int Enter(uint32_t stateId, int32_t param) override;
    int Update() override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnMessage(int32_t, int32_t, intptr_t, int32_t) override { return 0; }
    int SendRequest(int32_t, int32_t) override { return 0; }

    uint32_t stamp = 0; // tick-timer time of the last fade step
    uint8_t phase = 0;  // 0 fading in, 1 fading out, 2 done
    int32_t level = 0;  // gamma step, 0 to 256
};

// Registers screen 8 with the state manager.
void RegisterSplashScreen();
