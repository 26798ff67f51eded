#pragma once
// System message boxes, as GTK dialogs with the text in the game's own pinned
// face. Headless (SDL_VIDEODRIVER dummy or offscreen, or V7NET_HEADLESS set),
// without an X display, or once a close signal has arrived, the caption and
// text go to standard error in UTF-8 and the box returns at once: as if OK or
// Yes was pressed, or after a signal as if it was closed (No, Cancel).
// A SIGINT or SIGTERM (plat::InstallCloseSignals) closes an open box so; the
// signal stays pending and the message loop ends the program through its
// shutdown. Main thread only, as every GTK call.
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
