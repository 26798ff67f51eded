#include "Input/CursorHooks.h"

#include "System.h"

namespace inputhooks {

void SetCursorShape(int32_t kind)
{
    if (g_System) g_System->SetCursorShape(kind);
}

void MoveSoftwareCursor(int32_t x, int32_t y)
{
    if (g_System) g_System->MoveSoftwareCursor(x, y);
}

} // namespace inputhooks
