/*
 * Turns SDL's text events into the messages of an input-method manager: TranslateTextEvent hands
 * edits to OnEditing and committed text to OnTextInput, which convert it to code page 936 and post
 * through BeginComposition, PostState and EndComposition. Each posted state is queued under a
 * serial that rides in wParam, and SelectState makes the matching one current before its message
 * is handled, so ImmGetCompositionString reads what that message announced. A single ImeState,
 * reached through S(), holds all of it.
 */
#include "platform/ime/Ime.h"

#include "platform/system/Encoding.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace plat {

// Its address is the only context ImmGetContext hands out; the field only gives the struct a
// member.
struct InputContext {
    int32_t unused = 0;
};

namespace {

// What a WM_IME_COMPOSITION announces.
struct CompositionState {
    WPARAM serial = 0;
    std::string composition;  // code page 936
    int32_t cursor = 0;       // bytes
    std::string result;       // code page 936
};

// All of it belongs to the main thread, as the message loop does.
struct ImeState {
    InputContext context;
    bool composing = false;
    // Serials start at 1 and only grow, so pending stays in increasing serial order, which
    // SelectState relies on when it drops older entries.
    WPARAM nextSerial = 1;
    // The states posted and not yet dispatched, oldest first; `current` is
    // what the handler of the message being dispatched reads.
    std::deque<CompositionState> pending;
    CompositionState current;
    // False until the first SetCaretRect, so that call always reaches SDL, even for an all-zero
    // rectangle.
    bool haveRect = false;
    int32_t rx = 0, ry = 0, rw = 0, rh = 0;
};

ImeState& S()
{
    static ImeState s;
    return s;
}

// A handful of messages never dispatched (a window destroyed with its
// queue) must not make the list grow without end.
constexpr size_t kMaxPending = 64;

void PostState(HWND hwnd, uint32_t flags, std::string composition, int32_t cursor, std::string result)
{
    ImeState& s = S();
    CompositionState st;
    st.serial = s.nextSerial++;
    st.composition = std::move(composition);
    st.cursor = cursor;
    st.result = std::move(result);
    // The newest state is also what a reader outside any message sees.
    s.current = st;
    s.pending.push_back(st);
    while (s.pending.size() > kMaxPending) s.pending.pop_front();
    PostMessage(hwnd, WM_IME_COMPOSITION, st.serial, static_cast<LPARAM>(flags));
}

void BeginComposition(HWND hwnd)
{
    ImeState& s = S();
    if (s.composing) return;
    s.composing = true;
    PostMessage(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
}

void EndComposition(HWND hwnd, bool announceEmpty)
{
    ImeState& s = S();
    if (!s.composing) return;
    // The empty composition posted before the end lets a handler clear what it shows; OnTextInput
    // passes false after a result, which needs no clearing.
    if (announceEmpty) PostState(hwnd, GCS_COMPSTR | GCS_CURSORPOS, {}, 0, {});
    s.composing = false;
    PostMessage(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
}

void OnEditing(HWND hwnd, const char* utf8, int32_t startChars)
{
    size_t cursor = 0;
    // A negative start counts as 0; the cursor comes back as a byte offset into the converted
    // text.
    std::string text = Utf8ToGbk(utf8 ? utf8 : "", startChars > 0 ? static_cast<size_t>(startChars) : 0, &cursor);
    if (text.empty()) {
        // An empty composition (everything deleted, or the input method
        // closed it): the composition ends.
        EndComposition(hwnd, true);
        return;
    }
    BeginComposition(hwnd);
    PostState(hwnd, GCS_COMPSTR | GCS_CURSORPOS, std::move(text), static_cast<int32_t>(cursor), {});
}

void OnTextInput(HWND hwnd, const char* utf8)
{
    const size_t n = std::strlen(utf8);
    // An empty string passes this test too, so it only ends a running composition and posts no
    // WM_CHAR.
    const bool ascii = std::all_of(utf8, utf8 + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // Typed characters; a composition that committed ASCII has ended.
        EndComposition(hwnd, true);
        // One WM_CHAR per byte, with a repeat count of 1 in lParam.
        for (size_t i = 0; i < n; ++i) PostMessage(hwnd, WM_CHAR, static_cast<unsigned char>(utf8[i]), 1);
        return;
    }
    std::string result = Utf8ToGbk(utf8);
    if (result.empty()) {
        EndComposition(hwnd, true);
        return;
    }
    // A commit outside any composition still gets the full start, result and end sequence; inside
    // one, only the result and the end are posted.
    BeginComposition(hwnd);
    PostState(hwnd, GCS_RESULTSTR, {}, 0, std::move(result));
    EndComposition(hwnd, false);
}

int32_t CopyWhole(const std::string& text, void* buffer, uint32_t length)
{
    // A null buffer or zero length is the size query: the full byte count comes back and nothing
    // is copied.
    if (length == 0 || !buffer) return static_cast<int32_t>(text.size());
    // Whole characters only: a cut never leaves a lone lead byte.
    size_t n = 0;
    while (n < text.size()) {
        const char* p = text.c_str() + n;
        // Example: length 3 and two 2-byte characters: n becomes 2, then 2 + 2 > 3 stops the loop,
        // and 2 bytes are copied.
        const size_t step = static_cast<size_t>(CharNextCp936(p) - p);
        if (n + step > length) break;
        n += step;
    }
    std::memcpy(buffer, text.data(), n);
    return static_cast<int32_t>(n);
}

} // namespace

HIMC ImmGetContext(HWND hwnd) { return IsWindow(hwnd) ? &S().context : nullptr; }

bool ImmReleaseContext(HWND, HIMC context) { return context != nullptr; }

int32_t ImmGetCompositionString(HIMC context, uint32_t index, void* buffer, uint32_t length)
{
    if (!context) return -1;
    const CompositionState& st = S().current;
    switch (index) {
    case GCS_COMPSTR: return CopyWhole(st.composition, buffer, length);
    case GCS_RESULTSTR: return CopyWhole(st.result, buffer, length);
    case GCS_CURSORPOS: return st.cursor;
    default: return -1;
    }
}

bool ImmNotifyIME(HIMC context, uint32_t action, uint32_t index, uint32_t)
{
    if (!context || action != NI_COMPOSITIONSTR || index != CPS_CANCEL) return false;
    ime::CancelComposition();
    return true;
}

namespace ime {

void StartTextInput()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
}

void CancelComposition()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ClearComposition();
    EndComposition(GetMainWindow(), true);
}

bool Composing() { return S().composing; }

void SetCaretRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    ImeState& s = S();
    if (s.haveRect && s.rx == x && s.ry == y && s.rw == width && s.rh == height) return;
    s.haveRect = true;
    s.rx = x;
    s.ry = y;
    s.rw = width;
    s.rh = height;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    // The picture is scaled to the window.
    int ww = 800, wh = 600;
    HWND main = GetMainWindow();
    if (main && main->GetSdlWindow()) SDL_GetWindowSize(main->GetSdlWindow(), &ww, &wh);
    SDL_Rect r;
    r.x = x * ww / 800;
    r.y = y * wh / 600;
    r.w = std::max(1, width * ww / 800);
    r.h = std::max(1, height * wh / 600);
    SDL_SetTextInputRect(&r);
}

void GetCaretRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    const ImeState& s = S();
    if (x) *x = s.rx;
    if (y) *y = s.ry;
    if (width) *width = s.rw;
    if (height) *height = s.rh;
}

bool TranslateTextEvent(const void* sdlEvent, HWND hwnd)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    switch (e.type) {
    case SDL_TEXTEDITING: {
        // The array is one byte larger and zero-filled, so the text stays terminated even when SDL
        // fills the whole field.
        char text[SDL_TEXTEDITINGEVENT_TEXT_SIZE + 1] = {};
        std::memcpy(text, e.edit.text, SDL_TEXTEDITINGEVENT_TEXT_SIZE);
        if (hwnd) OnEditing(hwnd, text, e.edit.start);
        return true;
    }
    case SDL_TEXTEDITING_EXT:
        if (hwnd) OnEditing(hwnd, e.editExt.text, e.editExt.start);
        // The text is freed even when there is no window to post to.
        SDL_free(e.editExt.text);
        return true;
    case SDL_TEXTINPUT: {
        char text[SDL_TEXTINPUTEVENT_TEXT_SIZE + 1] = {};
        std::memcpy(text, e.text.text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
        if (hwnd) OnTextInput(hwnd, text);
        return true;
    }
    default: return false;
    }
}

void SelectState(WPARAM serial)
{
    ImeState& s = S();
    while (!s.pending.empty() && s.pending.front().serial < serial) s.pending.pop_front();
    if (!s.pending.empty() && s.pending.front().serial == serial) {
        s.current = s.pending.front();
        s.pending.pop_front();
    }
}

// nextSerial is left as it is, so serials keep growing across resets.
void ResetForTests()
{
    ImeState& s = S();
    s.composing = false;
    s.pending.clear();
    s.current = CompositionState{};
    s.haveRect = false;
    s.rx = s.ry = s.rw = s.rh = 0;
}

} // namespace ime
} // namespace plat
