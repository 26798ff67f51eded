#pragma once
// System message boxes. Headless (SDL_VIDEODRIVER dummy or offscreen, or
// V7NET_HEADLESS set) the caption and text go to standard error in UTF-8 and
// the box returns at once, as if OK was pressed.
#include <functional>
#include <string>

namespace plat {

enum : unsigned { MB_OK = 0, MB_OKCANCEL = 1, MB_YESNO = 4, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40 };
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// text and caption are code page 936.
int MessageBox(const char* text, const char* caption, unsigned flags = MB_OK);

bool IsHeadless();

// Tests observe the boxes: the hook sees (caption, text) in code page 936 and
// returns the answer. Null restores the default.
using MessageBoxHook = std::function<int(const std::string& caption, const std::string& text, unsigned flags)>;
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace plat
