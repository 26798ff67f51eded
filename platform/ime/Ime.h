#pragma once
// The input method, in place of the system's input-method manager, on SDL's
// text editing:
//  - SDL_TEXTEDITING / SDL_TEXTEDITING_EXT (the window asks SDL for the long
//    form, or compositions would be cut at 32 bytes) give the composition
//    string and its cursor; a non-empty composition that starts posts
//    WM_IME_STARTCOMPOSITION, every change WM_IME_COMPOSITION with
//    GCS_COMPSTR | GCS_CURSORPOS, an empty one ends it (WM_IME_ENDCOMPOSITION);
//  - a non-ASCII SDL_TEXTINPUT is the result string: WM_IME_STARTCOMPOSITION
//    when no composition runs, WM_IME_COMPOSITION with GCS_RESULTSTR, and
//    WM_IME_ENDCOMPOSITION. (ASCII text input comes as WM_CHAR.)
// Strings are converted from UTF-8 to code page 936; characters GBK cannot
// hold are dropped, and the cursor counts bytes of what is kept.
//
// Each WM_IME_COMPOSITION carries in wParam the number of the state it was
// posted with, and the window layer selects that state while the message is
// dispatched, so a message handled late reads what it announced.
#include "platform/window/Window.h"

#include <cstdint>
#include <string>

namespace plat {

struct InputContext;
using HIMC = InputContext*;

// The window's input context (one for the program); null for a window that
// does not exist.
HIMC ImmGetContext(HWND hwnd);
bool ImmReleaseContext(HWND hwnd, HIMC context);
// GCS_COMPSTR, GCS_RESULTSTR: copies at most `length` bytes of the string,
// whole characters only, without a terminator, and returns the bytes copied;
// with length 0 the string's size. GCS_CURSORPOS: the composition cursor in
// bytes. -1 for a null context or another index.
int32_t ImmGetCompositionString(HIMC context, uint32_t index, void* buffer, uint32_t length);
enum : uint32_t { NI_COMPOSITIONSTR = 0x15, CPS_CANCEL = 0x4 };
// NI_COMPOSITIONSTR with CPS_CANCEL: the running composition is thrown away
// (SDL_ClearComposition); when one ran, WM_IME_COMPOSITION with an empty
// string and WM_IME_ENDCOMPOSITION follow.
bool ImmNotifyIME(HIMC context, uint32_t action, uint32_t index, uint32_t value);

namespace ime {

// Starts SDL text input (the desktop's input method may then compose).
void StartTextInput();
// Throws the running composition away (as ImmNotifyIME with CPS_CANCEL).
void CancelComposition();
// True while a composition runs.
bool Composing();
// Where the caret stands, in game coordinates (800 x 600): the input
// method's candidate window opens below it. Passed to SDL only on a change.
void SetCaretRect(int32_t x, int32_t y, int32_t width, int32_t height);
// The last rectangle given.
void GetCaretRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// The window layer: the text events of SDL (an SDL_Event as void*), posting
// to hwnd; true when the event was one of them. An SDL_TEXTEDITING_EXT's
// text is freed here.
bool TranslateTextEvent(const void* sdlEvent, HWND hwnd);
// The window layer, before WM_IME_COMPOSITION reaches a procedure.
void SelectState(WPARAM serial);

// Tests: forget every composition and state.
void ResetForTests();

} // namespace ime
} // namespace plat
