#include "Interface/Screens/StateSplash.h"

#include "Display/DisplayManager.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Screens/StateLogin.h"
#include "Sound/SoundManager.h"
#include "Utility/TimerBase.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t TickNow() { return g_TickTimer ? g_TickTimer->GetTime() : 0; }

bool GammaAvailable() { return g_DisplayManager && g_DisplayManager->IsGammaAvailable(); }

// Only a run under the test driver may leave out the fade, so the tests that
// are not about the splash do not sit through it; players always see it.
bool SkipFadeForTests()
{
    const char* driver = std::getenv("V7NET_TEST_DRIVER");
    const char* skip = std::getenv("V7NET_TEST_SKIP_SPLASH");
    return driver && *driver && skip && std::strcmp(skip, "1") == 0;
}

} // namespace

StateSplash::StateSplash() { stamp = TickNow(); }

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
    const uint32_t now = TickNow();
    if (phase == 0 && SkipFadeForTests()) {
        phase = 2;
        if (g_StateManager) g_StateManager->RequestState(1);
        return 0;
    }
    if (phase == 2 || now - stamp <= kStepMs) return 0;
    stamp = now;
    if (phase == 0) {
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
            if (g_StateManager) g_StateManager->RequestState(1);
        }
    }
    return 0;
}

int StateSplash::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    if (g_SoundManager) g_SoundManager->PlayInterfaceSound(1, 0);
    if (subId == 0 && g_StateManager) {
        g_StateManager->OpenPopup(0, 0, nullptr, 0);
        g_StateManager->RequestState(19);
    }
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

void RegisterLoginScreens()
{
    StateManager::RegisterState(8, [] { return new StateSplash; });
    StateManager::RegisterState(1, [] { return new StateLogin; });
}
