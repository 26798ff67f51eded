/*
 * Fades the splash picture in and out by stepping the display gamma, then asks for the login
 * screen. Enter switches and acquires input, starts music and sets gamma to 0. Update, whenever
 * more than kStepMs has passed, raises level by 3 up to 256, then lowers it by 4 to 0, moving
 * phase from 0 to 1 to 2. A popup answered with subId 0 closes it and requests the quit screen.
 */
#include "Interface/Screens/StateSplash.h"

#include "Display/DisplayManager.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Sound/SoundManager.h"
#include "Utility/TimerBase.h"

#include <cstdlib>
#include <cstring>

namespace {

bool GammaAvailable() { return g_DisplayManager && g_DisplayManager->IsGammaAvailable(); }

// Only a run under the test driver may leave out the fade, so the tests that
// are not about the splash do not sit through it; players always see it.
bool SkipFadeForTests()
{
    const char* driver = std::getenv("V7NET_TEST_DRIVER");
    const char* skip = std::getenv("V7NET_TEST_SKIP_SPLASH");
    // The fade is skipped only when the driver variable is non-empty and the skip variable is
    // exactly "1".
    return driver && *driver && skip && std::strcmp(skip, "1") == 0;
}

} // namespace

StateSplash::StateSplash() { stamp = TickTimeOrZero(); }

int StateSplash::Enter(uint32_t stateId, int32_t param)
{
    if (!StateBase::Enter(stateId, param)) return 0;
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(0x30C);
        g_InputManager->GetInput()->Acquire();
    }
    if (g_SoundManager) g_SoundManager->PlayMusic(20, 0);
    level = 0;
    if (GammaAvailable()) g_DisplayManager->SetGamma(0);
    return 1;
}

int StateSplash::Update()
{
    const uint32_t now = TickTimeOrZero();
    // Checked only before the first step; once phase is 2, Update returns at once.
    if (phase == 0 && SkipFadeForTests()) {
        phase = 2;
        if (g_StateManager) g_StateManager->RequestState(SCREEN_LOGIN);
        return 0;
    }
    if (phase == 2 || now - stamp <= kStepMs) return 0;
    stamp = now;
    if (phase == 0) {
        // The fade in takes 86 steps, since 85*3=255 and the next step clamps to 256; the fade out
        // takes 64 steps.
        level += kFadeInStep;
        if (level > 256) level = 256;
        if (GammaAvailable()) g_DisplayManager->SetGamma(level);
        if (level == 256) phase = 1;
    } else {
        level -= kFadeOutStep;
        if (level < 0) level = 0;
        if (GammaAvailable()) g_DisplayManager->SetGamma(level);
        if (level == 0) {
            phase = 2;
            if (g_StateManager) g_StateManager->RequestState(SCREEN_LOGIN);
        }
    }
    return 0;
}

int StateSplash::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    PlayInterfaceSound(1);
    if (subId == 0 && g_StateManager) {
        g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        g_StateManager->RequestState(SCREEN_QUIT);
    }
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

void RegisterSplashScreen()
{
    StateManager::RegisterState(SCREEN_SPLASH, [] { return new StateSplash; });
}
