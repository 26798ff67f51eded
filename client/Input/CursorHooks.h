#pragma once
// The calls of the input layer into the game window: the window itself, the
// cursor shape (1 normal, 2 pressed) and the software cursor's position.
#include "platform/window/Window.h"

#include <cstdint>

namespace inputhooks {
// The game window (System's; without a System, the program's main window),
// or null.
plat::HWND GameWindow();
void SetCursorShape(int32_t kind);
void MoveSoftwareCursor(int32_t x, int32_t y);
} // namespace inputhooks
