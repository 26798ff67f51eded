/*
 * Holds the default application services, which only store the exit code or answer 0, the global
 * pointer to the current application object, and the lookup of ContactMail in the program's
 * settings file.
 */
#include "Utility/SystemBase.h"

#include "platform/system/Paths.h"
#include "platform/system/Profile.h"

SystemBase* g_SystemBase = nullptr;

SystemBase::SystemBase() { g_SystemBase = this; }

SystemBase::~SystemBase()
{
    // The pointer is cleared only while it still names this object, so an object made later stays
    // registered.
    if (g_SystemBase == this) g_SystemBase = nullptr;
}

void SystemBase::SetExitCode(uint32_t code) { exitCode = code; }

int32_t SystemBase::ShowError(const char*) { return 0; }

int32_t SystemBase::CheckPhysicalMemory(int32_t) { return 0; }

void SystemBase::SetCursorShape(int32_t) {}

void SystemBase::MoveSoftwareCursor(int32_t, int32_t) {}

std::string SystemSettingsPath() { return plat::SettingsDir() + "/settings.ini"; }

std::string ContactMailSetting() { return plat::GetProfileString(SystemSettingsPath(), "System", "ContactMail", ""); }
