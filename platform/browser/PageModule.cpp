// The real pages come from the page module (libv7pages.so, WebKitView.cpp),
// loaded once, when the first page is asked for on an X display: a game that
// shows no page never maps WebKit, its engine and their libraries. The module
// is looked for beside the program (its real path), then where the build
// wrote it. It stays loaded for the rest of the process (WebKit cannot be
// unloaded).
#include "platform/browser/Browser.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace plat::browser {

namespace {

using AvailableFn = bool (*)(HWND);
using CreateFn = BrowserView* (*)(HWND, BrowserListener*);

struct PageModule {
    bool tried = false;
    AvailableFn available = nullptr;
    CreateFn create = nullptr;
};

PageModule& Module()
{
    static PageModule m;
    return m;
}

std::string BesideTheProgram()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string dir(path, static_cast<size_t>(n));
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return {};
    return dir.substr(0, slash + 1) + "libv7pages.so";
}

// Main thread only, as every page call.
bool Load()
{
    PageModule& m = Module();
    if (m.tried) return m.available && m.create;
    m.tried = true;
    std::vector<std::string> paths{BesideTheProgram()};
#ifdef V7_PAGES_MODULE
    paths.push_back(V7_PAGES_MODULE);
#endif
    std::string errors;
    for (const std::string& path : paths) {
        if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            errors += std::string("\n  ") + path + ": " + (why ? why : "cannot load");
            continue;
        }
        m.available = reinterpret_cast<AvailableFn>(dlsym(handle, "v7pages_available"));
        m.create = reinterpret_cast<CreateFn>(dlsym(handle, "v7pages_create"));
        if (m.available && m.create) return true;
        errors += "\n  " + path + ": not the page module";
        m.available = nullptr;
        m.create = nullptr;
    }
    std::fprintf(stderr, "browser pages: no page module (libv7pages.so) could be loaded%s\n",
                 errors.empty() ? " (none found)" : errors.c_str());
    return false;
}

} // namespace

bool AvailableReal(HWND gameWindow)
{
    // The checks that need no module first: a headless game or another video
    // driver never loads it.
    if (!IsWindow(gameWindow) || !gameWindow->GetSdlWindow()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
    return Load() && Module().available(gameWindow);
}

std::unique_ptr<BrowserView> CreateRealView(HWND window, BrowserListener* listener)
{
    if (!listener || !IsWindow(window) || !AvailableReal(GetWindowOwner(window))) return nullptr;
    return std::unique_ptr<BrowserView>(Module().create(window, listener));
}

} // namespace plat::browser
