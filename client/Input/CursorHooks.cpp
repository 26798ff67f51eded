#include "Input/CursorHooks.h"

#include "System.h"

namespace inputhooks {

plat::HWND GameWindow()
{
    if (g_System && g_System->GetHwnd()) return g_System->GetHwnd();
    return plat::GetMainWindow();
}

void SetCursorShape(int32_t kind)
{
    if (g_System) g_System->SetCursorShape(kind);
}

void MoveSoftwareCursor(int32_t x, int32_t y)
{
    if (g_System) g_System->MoveSoftwareCursor(x, y);
}

} // namespace inputhooks
