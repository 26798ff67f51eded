#include "platform/system/MessageBox.h"

#include "platform/system/Encoding.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {
namespace {
std::mutex g_hookMu;
MessageBoxHook g_hook;
}

bool IsHeadless()
{
    const char* h = std::getenv("V7NET_HEADLESS");
    if (h && *h && std::strcmp(h, "0") != 0) return true;
    const char* v = std::getenv("SDL_VIDEODRIVER");
    if (v && (std::strcmp(v, "dummy") == 0 || std::strcmp(v, "offscreen") == 0)) return true;
    return false;
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMu);
    g_hook = std::move(hook);
}

int MessageBox(const char* text, const char* caption, unsigned flags)
{
    std::string t = text ? text : "";
    std::string c = caption ? caption : "";
    {
        std::lock_guard<std::mutex> lock(g_hookMu);
        if (g_hook) return g_hook(c, t, flags);
    }
    bool yesNo = (flags & 0xF) == MB_YESNO;
    std::string ut = Cp936ToUtf8(t), uc = Cp936ToUtf8(c);
    if (IsHeadless()) {
        std::fprintf(stderr, "[message box] %s: %s\n", uc.c_str(), ut.c_str());
        std::fflush(stderr);
        return yesNo ? IDYES : IDOK;
    }
    SDL_MessageBoxButtonData buttons[2];
    int count = 1;
    if (yesNo) {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        count = 2;
    } else if ((flags & 0xF) == MB_OKCANCEL) {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
        count = 2;
    } else {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
    }
    SDL_MessageBoxData data{};
    data.flags = (flags & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.title = uc.c_str();
    data.message = ut.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = IDOK;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "[message box] %s: %s\n", uc.c_str(), ut.c_str());
        return yesNo ? IDYES : IDOK;
    }
    return pressed;
}

} // namespace plat
