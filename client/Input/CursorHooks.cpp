/*
 * Passes the cursor calls to g_SystemBase when it is set, and otherwise does nothing with them;
 * the window falls back to the main window.
 */
#include "Input/CursorHooks.h"

#include "Utility/SystemBase.h"

namespace inputhooks {

plat::HWND GameWindow()
{
    if (g_SystemBase && g_SystemBase->GetHwnd()) return g_SystemBase->GetHwnd();
    return plat::GetMainWindow();
}

void SetCursorShape(int32_t kind)
{
    if (g_SystemBase) g_SystemBase->SetCursorShape(kind);
}

void MoveSoftwareCursor(int32_t x, int32_t y)
{
    if (g_SystemBase) g_SystemBase->MoveSoftwareCursor(x, y);
}

} // namespace inputhooks
