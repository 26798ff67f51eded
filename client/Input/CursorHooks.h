#pragma once
// The two calls of the input layer into the game window's cursor: the
// cursor shape (1 normal, 2 pressed) and the software cursor's position.
#include <cstdint>

namespace inputhooks {
void SetCursorShape(int32_t kind);
void MoveSoftwareCursor(int32_t x, int32_t y);
} // namespace inputhooks
