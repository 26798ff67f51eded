#include "WinMain.h"

#include "CommandLine.h"
#include "PatchInstall.h"
#include "ScreenList.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "System.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Process.h"
#include "platform/system/Profile.h"
#include "platform/system/Registry.h"
#include "platform/window/Window.h"

namespace {

std::function<void()> g_afterInit;

int32_t InstallPendingFilesStep(int32_t removeFolder) { return InstallPendingFiles(removeFolder); }
void InstallImagePatchesStep() { InstallImagePatches(); }

void ShowText(int32_t id)
{
    const char* text = LookupString(id);
    plat::MessageBox(text ? text : "", "Info", plat::MB_OK);
}

} // namespace

void SetAfterInitHook(std::function<void()> hook) { g_afterInit = std::move(hook); }

int32_t WinMain(void* instance, void*, const char* commandLine, int32_t showCommand)
{
    // 1.
    plat::NamedMutex once;
    if (!once.Create("OnceMutex")) {
        ShowText(21);
        return 0;
    }
    // A save cut short by a kill leaves its temporary file beside the
    // settings; with the folder ours alone, take those back.
    plat::RemoveStaleTemporaries(plat::OptionFilePath());
    plat::RemoveStaleTemporaries(plat::RegistryFilePath());

    // 2.
    ResetSession();

    // 3.
    System* system = new System;

    // 4. Up to three tries, half a second apart.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (InstallPendingFilesStep(1)) break;
        plat::Sleep(500);
    }

    // 5.
    if (system->GetExitCode() == EXIT_PATCH_INSTALLED) {
        char text[256];
        system->LoadText(22, text);
        delete system;
        once.Close();
        plat::MessageBox(text, "Info", plat::MB_OK);
        return 0;
    }

    // 6.
    if (!HasCommandLine(commandLine)) {
        ShowText(23);
        delete system;
        return 0;
    }

    // 7.
    InstallImagePatchesStep();

    // 8. The screens this build has, then the managers.
    RegisterScreens();
    if (system->Init(instance, showCommand, 6)) {
        if (g_afterInit) g_afterInit();
        system->MainLoop();
    }
    else if (system->GetHwnd()) plat::SendMessage(system->GetHwnd(), plat::WM_CLOSE, 0, 0);

    // 9. Program files that arrived while the game ran.
    InstallPendingFilesStep(0);

    // 10.
    system->Shutdown();
    delete system;
    plat::ShutdownWindowing();
    once.Close();
    plat::ShellOpen(ExitPageSetting());
    return 0;
}
