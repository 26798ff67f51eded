/*
 * Converts code page 936 text to and from SDL's UTF-8 clipboard at each crossing. When SDL video
 * is not initialised, the static string in ProcessClipboard holds the UTF-8 text instead, so a set
 * and a later get still pair up.
 */
#include "platform/window/Clipboard.h"

#include "platform/system/Encoding.h"

#include <SDL.h>

namespace plat {
namespace {
std::string& ProcessClipboard()
{
    static std::string text;
    return text;
}
} // namespace

bool SetClipboardText(std::string_view cp936)
{
    // Text ends at its first NUL, as the system's text format does.
    const std::string_view text = cp936.substr(0, cp936.find('\0'));
    const std::string utf8 = Cp936ToUtf8(text);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        ProcessClipboard() = utf8;
        return true;
    }
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

std::string GetClipboardText()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return Utf8ToGbk(ProcessClipboard());
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) return {};
    std::string out = Utf8ToGbk(utf8);
    // SDL allocated this string; it is freed only after Utf8ToGbk has produced the copy that is
    // returned.
    SDL_free(utf8);
    return out;
}

} // namespace plat
