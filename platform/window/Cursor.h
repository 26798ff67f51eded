#pragma once
// System mouse cursors, in place of cursor resources: the program's two
// shapes (an arrow, normal and pressed) are drawn here, so no picture is
// taken from anywhere else.
#include <cstdint>

namespace plat {

struct Cursor;

enum : int32_t { CURSOR_NORMAL = 7020, CURSOR_PRESSED = 7021 };

// The cursor of a resource id (CURSOR_NORMAL or CURSOR_PRESSED); null for
// another id or when there is no video. The caller destroys it.
Cursor* LoadCursorResource(int32_t id);
// Makes the cursor current and shows it; null hides the system cursor.
void SetCursor(Cursor* cursor);
void DestroyCursor(Cursor* cursor);

} // namespace plat
