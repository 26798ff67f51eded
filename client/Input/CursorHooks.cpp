#include "Input/CursorHooks.h"

// INTERIM: the System object and its game window are not built yet, so there
// is no cursor to shape or move; these become System::SetCursorShape and
// System::MoveSoftwareCursor when they exist.
namespace inputhooks {
void SetCursorShape(int32_t) {}
void MoveSoftwareCursor(int32_t, int32_t) {}
} // namespace inputhooks
