// A build without WebKit: no page is ever available.
#include "platform/browser/Browser.h"

#include "platform/system/Trace.h"

namespace plat::browser {

void KeepGlDriverOut() { plat::Trace("gl driver not kept out: this build shows no page"); }

bool AvailableReal(HWND) { return false; }

void PrepareRealPages(HWND) {}

bool RealPagesPreparing() { return false; }

std::unique_ptr<BrowserView> CreateRealView(HWND, BrowserListener*) { return nullptr; }

} // namespace plat::browser
