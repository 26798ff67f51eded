// The real pages come from the page module (libv7pages.so, WebKitView.cpp),
// loaded once, when the first page is asked for on an X display: a game that
// shows no page never maps WebKit, its engine and their libraries. A screen
// that knows a page is coming has it loaded beforehand on a thread of its
// own (PreparePages): loading WebKit takes seconds on a busy machine, which
// the frames would otherwise wait. The module is looked for beside the
// program (its real path), then where the build wrote it. It stays loaded
// for the rest of the process (WebKit cannot be unloaded).
#include "platform/browser/Browser.h"

#include "platform/system/Trace.h"

#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace plat::browser {

namespace {

using AvailableFn = bool (*)(HWND);
using CreateFn = BrowserView* (*)(HWND, BrowserListener*);

struct PageModule {
    bool tried = false;
    AvailableFn available = nullptr;
    CreateFn create = nullptr;
    // The load beside the frames, when one was started: it alone writes the
    // fields above until it is joined; loading until it has ended.
    std::thread loader;
    std::atomic<bool> loading{false};

    ~PageModule()
    {
        if (loader.joinable()) loader.join();
    }
};

PageModule& Module()
{
    static PageModule m;
    return m;
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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

// Looks for the module and loads it: once, on the main thread or on the
// loader's.
bool LoadNow()
{
    PageModule& m = Module();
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

// Main thread only, as every page call: the module, once its load beside
// the frames has ended (waited for while it still runs), or loaded here.
bool Load()
{
    PageModule& m = Module();
    if (m.loader.joinable()) m.loader.join();
    if (m.tried) return m.available && m.create;
    m.tried = true;
    return LoadNow();
}

// The checks that need no module: a headless game or another video driver
// never loads it.
bool CouldShowPages(HWND gameWindow)
{
    if (!IsWindow(gameWindow) || !gameWindow->GetSdlWindow()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

// The threads of this process (its tasks), 0 when /proc cannot tell.
int ThreadCount()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    int n = 0;
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.') ++n;
    closedir(tasks);
    return n;
}

// Why the GL driver cannot be kept out; empty when it was.
std::string KeepGlDriverOutNow()
{
    // getenv takes no lock: the environment changes only while no other
    // thread can read it.
    if (const int threads = ThreadCount(); threads != 1)
        return threads ? std::to_string(threads) + " threads run already" : "the threads cannot be counted";
    constexpr const char* kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
    constexpr const char* kVendorDirs = "__EGL_VENDOR_LIBRARY_DIRS";
    for (const char* name : {kVendorFiles, kVendorDirs}) {
        if (const char* value = std::getenv(name))
            return std::string(name) + " is set (\"" + value + "\"), and what the user set stands";
    }
    // Kept loaded for the rest of the process: the module's WebKit links the
    // same library, and finds its vendors read.
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl) {
        const char* why = dlerror();
        return std::string("libEGL.so.1 not loaded: ") + (why ? why : "unknown");
    }
    using QueryString = const char* (*)(void*, int32_t);
    auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
    if (!query) return "libEGL.so.1 has no eglQueryString";
    constexpr int32_t kEglExtensions = 0x3055;
    setenv(kVendorFiles, "/nonexistent/v7-no-gl-vendor.json", 1);
    query(nullptr, kEglExtensions); // EGL_NO_DISPLAY: the client extensions
    unsetenv(kVendorFiles);
    return {};
}

} // namespace

// WebKit opens an EGL display on the X connection in this process (when the
// first view is made, or its first page loads), although the pages are
// drawn in the pages' own process with acceleration off: on a display
// without a GPU that maps Mesa's software driver and its LLVM (some 50 MB)
// into the game. The GL vendor library reads its list of vendors once, at
// its first call: loaded and asked here, at the start, while the list names
// none, it keeps none, so WebKit's display fails in this process, the pages
// come from shared memory, and no driver is loaded. The name is taken out of
// the environment again at once, before any thread is made, so the pages'
// process, started later, finds the environment as it was. Values the user
// set stand.
void KeepGlDriverOut()
{
    static bool done = false;
    if (done) return;
    done = true;
    const std::string why = KeepGlDriverOutNow();
    if (why.empty()) plat::Trace("gl driver kept out: the GL vendor library read no vendor");
    else plat::Trace("gl driver not kept out: %s", why.c_str());
}

void PrepareRealPages(HWND gameWindow)
{
    PageModule& m = Module();
    if (m.tried || !CouldShowPages(gameWindow)) return;
    m.tried = true;
    m.loading = true;
    try {
        m.loader = std::thread([] {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = LoadNow();
            plat::Trace("page module %s beside the frames in %.0f ms", ok ? "loaded" : "not loaded", MsSince(start));
            Module().loading = false;
        });
    } catch (const std::system_error&) {
        m.loading = m.tried = false; // the first page loads it then
    }
}

bool RealPagesPreparing() { return Module().loading.load(); }

bool AvailableReal(HWND gameWindow)
{
    if (!CouldShowPages(gameWindow)) return false;
    static bool traced = false;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Load() && Module().available(gameWindow);
    // The main thread's time for the module (what was left of its load, when
    // it was loaded beside the frames) and GTK's start: the frames wait that
    // long once.
    if (!traced) plat::Trace("page module %s in %.0f ms", ok ? "ready" : "unavailable", MsSince(start));
    traced = true;
    return ok;
}

std::unique_ptr<BrowserView> CreateRealView(HWND window, BrowserListener* listener)
{
    if (!listener || !IsWindow(window) || !AvailableReal(GetWindowOwner(window))) return nullptr;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<BrowserView> view(Module().create(window, listener));
    plat::Trace("page view %s in %.0f ms", view ? "made" : "not made", MsSince(start));
    return view;
}

} // namespace plat::browser
