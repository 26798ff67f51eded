/*
 * Hosts embedded browser pages in pop-up windows owned by the game window. CreateWebWindow
 * registers the window class once and passes a WebCreateBlock through the creation parameters.
 * WindowProc ties the WebCtrl object to its window as a property, forwards messages to
 * HandleMessage and deletes the object when the window is destroyed. Browser callbacks only post
 * custom messages, so page handling runs later in the window procedure, and document URLs wait in
 * completedUrls at one per posted message. The show, hide and aside functions hide pages that
 * overlap the state manager's popup and mark them, so they reappear once it no longer overlaps.
 */
#include "Interface/Framework/WebCtrl.h"

#include "Interface/Framework/State.h"

#include <cctype>

// The two page windows that SetPagesAsideForPopup checks.
plat::HWND g_WebWindow = nullptr;
plat::HWND g_WebWindow2 = nullptr;

namespace {

constexpr const char* kObjectProperty = "WebCtrl";
// Marks a page hidden while a popup lies under it.
constexpr const char* kAsideProperty = "WebCtrlAside";

bool PopupMeets(plat::HWND page)
{
    RECT popup, rect;
    if (!g_StateManager || !g_StateManager->GetPopupFrame(&popup) || !plat::GetWindowRect(page, &rect)) return false;
    // Strict overlap: edges that only touch do not count, so a popup with right=300 and a page
    // with left=300 do not meet. There is no overlap when there is no state manager or no popup
    // frame.
    return popup.left < rect.right && rect.left < popup.right && popup.top < rect.bottom && rect.top < popup.bottom;
}

// Registered once, at the first page (the client is a static library, so no
// static initialiser registers it).
void RegisterWebClass()
{
    if (plat::IsClassRegistered(WebCtrl::kClassName)) return;
    plat::WNDCLASS wc;
    wc.style = plat::CS_GLOBALCLASS | plat::CS_NOCLOSE | plat::CS_DBLCLKS;
    wc.proc = &WebCtrl::WindowProc;
    wc.className = WebCtrl::kClassName;
    plat::RegisterClass(wc);
}

} // namespace

bool BeginsWithNoCase(const std::string& text, const std::string& prefix)
{
    // Case-insensitive prefix test; an empty prefix always matches.
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

WebCtrl::~WebCtrl() = default;

// A location that merely extends the requested URL, such as one with an added query, still counts
// as the requested page.
bool WebCtrl::IsRequestedPage() const { return BeginsWithNoCase(locationUrl, requestedUrl); }

void WebCtrl::Navigate(const char* url, const char* postData)
{
    // An empty URL is ignored and keeps the previous request.
    if (!url || !*url) return;
    // Stored even when no browser exists, so IsRequestedPage still compares against it.
    requestedUrl = url;
    if (browser) browser->Navigate(requestedUrl, postData ? postData : "");
}

plat::LRESULT WebCtrl::HandleMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam)
{
    switch (message) {
    case plat::WM_CREATE: {
        // Set before the view is made, so callbacks that post to the window have a target.
        window = hwnd;
        // The page; without it the window stays empty and reports nothing.
        browser = plat::browser::CreateView(hwnd, this);
        const auto* cs = reinterpret_cast<const plat::CREATESTRUCT*>(lParam);
        if (cs && cs->lpCreateParams) {
            const auto* block = static_cast<const WebCreateBlock*>(cs->lpCreateParams);
            Navigate(block->url.c_str(), block->postData.c_str());
        }
        return 0;
    }
    case plat::WM_DESTROY:
        // Pending URLs are dropped with the view, so any document message still queued finds an
        // empty queue and returns.
        browser.reset();
        completedUrls.clear();
        return 0;
    case plat::WM_SIZE:
        // The page follows its window; its scroll bars are hidden.
        return 0;
    case WM_WEB_NAVIGATE:
        if (lParam) {
            const auto* block = reinterpret_cast<const WebCreateBlock*>(lParam);
            Navigate(block->url.c_str(), block->postData.c_str());
        }
        return 0;
    case WM_WEB_PAGE_COMPLETE:
        if (!browser) return 0;
        locationUrl = browser->LocationUrl();
        OnPageLoaded();
        return 0;
    case WM_WEB_DOCUMENT_COMPLETE: {
        if (completedUrls.empty()) return 0;
        // The URL is taken off the queue before the handler runs, so the handler may queue more.
        const std::string url = std::move(completedUrls.front());
        completedUrls.pop_front();
        OnDocumentLoaded(url.c_str());
        return 0;
    }
    default: return plat::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void WebCtrl::OnBrowserDocumentLoaded(const std::string& url)
{
    completedUrls.push_back(url);
    // A failed post takes the URL back off, keeping the queue in step with the posted messages.
    if (!plat::PostMessage(window, WM_WEB_DOCUMENT_COMPLETE, 0, 0)) completedUrls.pop_back();
}

void WebCtrl::OnBrowserPageLoaded() { plat::PostMessage(window, WM_WEB_PAGE_COMPLETE, 0, 0); }

void WebCtrl::OnBrowserClick(int32_t bridge)
{
    // Only these two bridge codes are forwarded; any other is dropped.
    if (bridge == WM_WEB_FINDER_CLICK || bridge == WM_WEB_SHOP_CLICK)
        plat::PostMessage(window, static_cast<uint32_t>(bridge), 0, 0);
}

plat::LRESULT WebCtrl::WindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam)
{
    // The property is set before forwarding, so WM_CREATE itself reaches the object. Messages that
    // arrive before it go to DefWindowProc.
    if (message == plat::WM_CREATE && lParam) {
        const auto* cs = reinterpret_cast<const plat::CREATESTRUCT*>(lParam);
        const auto* block = static_cast<const WebCreateBlock*>(cs->lpCreateParams);
        if (block && block->object) plat::SetProp(hwnd, kObjectProperty, block->object);
    }
    auto* object = static_cast<WebCtrl*>(plat::GetProp(hwnd, kObjectProperty));
    if (!object) return plat::DefWindowProc(hwnd, message, wParam, lParam);
    const plat::LRESULT result = object->HandleMessage(hwnd, message, wParam, lParam);
    // The window owns its WebCtrl: the object is deleted after it has handled its own WM_DESTROY.
    if (message == plat::WM_DESTROY) {
        plat::RemoveProp(hwnd, kObjectProperty);
        delete object;
    }
    return result;
}

plat::HWND CreateWebWindow(const RECT& rect, const char* url, const char* postData, WebCtrl* object)
{
    // A null URL, or no browser for the game window, returns nullptr before the class is
    // registered.
    if (!url) return nullptr;
    plat::HWND game = plat::GetMainWindow();
    if (!plat::browser::Available(game)) return nullptr;
    RegisterWebClass();
    WebCreateBlock block;
    block.object = object;
    block.url = url;
    block.postData = postData ? postData : "";
    return plat::CreateWindowEx(0, WebCtrl::kClassName, "", plat::WS_POPUP, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, game, &block);
}

void PrepareWebWindows() { plat::browser::PreparePages(plat::GetMainWindow()); }

bool WebWindowsPreparing() { return plat::browser::PagesPreparing(); }

void ShowPageWindow(plat::HWND page)
{
    if (!plat::IsWindow(page)) return;
    // A page that a popup overlaps is hidden and marked instead, so SetPagesAsideForPopup can show
    // it later.
    if (PopupMeets(page)) {
        plat::ShowWindow(page, plat::SW_HIDE);
        plat::SetProp(page, kAsideProperty, page);
        return;
    }
    plat::RemoveProp(page, kAsideProperty);
    plat::ShowWindow(page, plat::SW_SHOW);
    plat::UpdateWindow(page);
}

void HidePageWindow(plat::HWND page)
{
    if (!plat::IsWindow(page)) return;
    // Clearing the mark keeps SetPagesAsideForPopup from showing this page again.
    plat::RemoveProp(page, kAsideProperty);
    plat::ShowWindow(page, plat::SW_HIDE);
}

void SetPagesAsideForPopup()
{
    for (plat::HWND page : {g_WebWindow, g_WebWindow2}) {
        if (!plat::IsWindow(page)) continue;
        const bool aside = plat::GetProp(page, kAsideProperty) != nullptr;
        if (PopupMeets(page)) {
            // Only a page that is visible and unmarked is set aside, and only a marked page is
            // shown again, so pages hidden through HidePageWindow stay hidden.
            if (!aside && plat::IsWindowVisible(page)) {
                plat::ShowWindow(page, plat::SW_HIDE);
                plat::SetProp(page, kAsideProperty, page);
            }
        } else if (aside) {
            plat::RemoveProp(page, kAsideProperty);
            plat::ShowWindow(page, plat::SW_SHOW);
            plat::UpdateWindow(page);
        }
    }
}
