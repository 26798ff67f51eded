#pragma once
// What the engine asks of the application object: its window, the mode bits
// of the command line, the registry key of the program's values and the exit
// code, and the few services the application gives (storing an exit code,
// showing an error, freeing pictures when memory runs low, the cursor). The
// application object derives from it; the engine reaches it through
// g_SystemBase and so needs nothing of the screens.
#include "platform/window/Window.h"

#include <cstdint>
#include <string>

// Manager ids, handed to each manager's Init.
enum : uint32_t {
    MANAGER_ID_TICKTIMER = 0x10000000,
    MANAGER_ID_SYSTEMTIMER = 0x20000000,
    MANAGER_ID_SURFACEREGISTRY = 0x30000000,
    MANAGER_ID_INPUTMANAGER = 0x40000000,
    MANAGER_ID_DISPLAYMANAGER = 0x50000000,
    MANAGER_ID_SOUNDMANAGER = 0x60000000,
    MANAGER_ID_STATEMANAGER = 0x70000000,
    MANAGER_ID_HELPPOPUP = 0x80000000,
    MANAGER_ID_MESSAGEPOPUP = 0x90000000,
    MANAGER_ID_NOTICEPOPUP = 0xa0000000,
    MANAGER_ID_NUMBERSPRITES = 0xb0000000,
};

// Exit codes: 1 a patch was installed (start again), 2-4 a picture pack is
// missing (avatar, interface, play).
enum : uint32_t {
    EXIT_PATCH_INSTALLED = 1,
    EXIT_NO_AVATAR_PACK = 2,
    EXIT_NO_INTERFACE_PACK = 3,
    EXIT_NO_PLAYING_PACK = 4,
};

class SystemBase {
public:
    // The object made last is the one g_SystemBase names; its destruction
    // clears g_SystemBase.
    SystemBase();
    virtual ~SystemBase();
    SystemBase(const SystemBase&) = delete;
    SystemBase& operator=(const SystemBase&) = delete;

    // The defaults answer as an absent application object would: the code
    // is only stored; nothing is shown, freed or moved. The application
    // object gives the real services.
    virtual void SetExitCode(uint32_t code);
    // 1 when the error was shown in the game; 0 when the caller shows it.
    virtual int32_t ShowError(const char* text);
    // 1 when memory ran low and unused pictures were freed (purge set).
    virtual int32_t CheckPhysicalMemory(int32_t purge);
    virtual void SetCursorShape(int32_t kind);
    virtual void MoveSoftwareCursor(int32_t x, int32_t y);

    uint32_t GetExitCode() const { return exitCode; }
    // The registry key path of the program's values (a setting; empty when
    // unset).
    const char* GetRegistryKey() const { return registryKey.c_str(); }
    plat::HWND GetHwnd() const { return hwnd; }
    int32_t GetModeBits() const { return modeBits; }
    void SetModeBits(int32_t bits) { modeBits = bits; }

    plat::HWND hwnd = nullptr;
    int32_t modeBits = 0;
    std::string registryKey;
    uint32_t exitCode = 0;
};

// The application object while it exists (the same object as g_System);
// null before and after.
extern SystemBase* g_SystemBase;

// The program's own settings file (settings.ini in the settings folder).
std::string SystemSettingsPath();
// [System] ContactMail of it: the download login's default password.
std::string ContactMailSetting();
