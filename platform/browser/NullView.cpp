// A build without WebKit: no page is ever available.
#include "platform/browser/Browser.h"

namespace plat::browser {

bool AvailableReal(HWND) { return false; }

void PrepareRealPages(HWND) {}

bool RealPagesPreparing() { return false; }

std::unique_ptr<BrowserView> CreateRealView(HWND, BrowserListener*) { return nullptr; }

} // namespace plat::browser
