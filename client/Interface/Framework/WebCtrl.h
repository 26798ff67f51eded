#pragma once
// One web page of the web host inside the game: a hidden popup window of the
// class "WebCtrl32" over the game window, holding a browser page
// (platform/browser) that navigates, optionally with form POST data, and
// whose reports come back as window messages to the object's virtual
// operations. The page classes (WebPages.h) decide what a loaded page means.
//
// Messages of a "WebCtrl32" window:
//   37011 navigate            SendMessage, lParam a WebCreateBlock
//   37012 top level completed posted after the burst's last document
//   37013 user-finder click   posted by the page's click bridge
//   37014 music-shop click    posted by the page's click bridge
//   37016 document completed  posted for every document, frames included
// A 37016's URL waits in the object until its message is handled; what
// waits goes with the window.
#include "platform/browser/Browser.h"
#include "platform/system/Rect.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

enum : uint32_t {
    WM_WEB_NAVIGATE = 37011,
    WM_WEB_PAGE_COMPLETE = 37012,
    WM_WEB_FINDER_CLICK = 37013,
    WM_WEB_SHOP_CLICK = 37014,
    WM_WEB_DOCUMENT_COMPLETE = 37016,
};

class WebCtrl;

// The creation block of a "WebCtrl32" window and, with a null object, the
// block of message 37011. The texts grow as needed (a music-shop POST lists
// every song that is not owned).
struct WebCreateBlock {
    WebCtrl* object = nullptr;
    std::string url;
    std::string postData; // empty: none
};

class WebCtrl : public plat::browser::BrowserListener {
public:
    static constexpr const char* kClassName = "WebCtrl32";

    WebCtrl() = default;
    ~WebCtrl() override;
    WebCtrl(const WebCtrl&) = delete;
    WebCtrl& operator=(const WebCtrl&) = delete;

    virtual plat::LRESULT HandleMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    // A document finished loading (a frame's or the top level's).
    virtual void OnDocumentLoaded(const char* url) {}
    // The top-level document finished loading; locationUrl is read.
    virtual void OnPageLoaded() {}

    // A null or empty URL does nothing.
    void Navigate(const char* url, const char* postData);

    plat::HWND GetWindow() const { return window; }
    const std::string& GetRequestedUrl() const { return requestedUrl; }
    const std::string& GetLocationUrl() const { return locationUrl; }
    // The top-level page is the requested one: locationUrl begins with
    // requestedUrl, compared without regard to case.
    bool IsRequestedPage() const;

    // The procedure of the "WebCtrl32" windows.
    static plat::LRESULT WindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

protected:
    plat::browser::BrowserView* Browser() const { return browser.get(); }

    plat::HWND window = nullptr;
    // The system's scroll-bar arrow sizes + 2, kept for the page size; the
    // pages here hide their scroll bars instead.
    int32_t extraWidth = 18;
    int32_t extraHeight = 18;
    std::unique_ptr<plat::browser::BrowserView> browser;
    std::string requestedUrl;
    std::string locationUrl;

private:
    void OnBrowserDocumentLoaded(const std::string& url) override;
    void OnBrowserPageLoaded() override;
    void OnBrowserClick(int32_t bridge) override;

    std::deque<std::string> completedUrls; // the URLs of the 37016s queued
};

// Case-insensitive "text begins with prefix" (ASCII letters).
bool BeginsWithNoCase(const std::string& text, const std::string& prefix);

// Creates the hidden page window at rect (game coordinates), owned by the
// game window, navigating to url (with postData when not null or empty).
// Null for a null URL, or when pages cannot be shown (not on an X11 game
// window); the caller then deletes the object.
plat::HWND CreateWebWindow(const RECT& rect, const char* url, const char* postData, WebCtrl* object);
// A browser window is soon to be made: what the pages need loads meanwhile,
// beside the frames.
void PrepareWebWindows();
// True while that load runs (a window made meanwhile waits for its end).
bool WebWindowsPreparing();

// The at most two open browser windows.
extern plat::HWND g_WebWindow;
extern plat::HWND g_WebWindow2;

// A popup of the game is never hidden under a page. Shows a loaded page,
// unless the open popup's frame meets it: the page is then set aside, and
// SetPagesAsideForPopup shows it once no popup meets it.
void ShowPageWindow(plat::HWND page);
// Hides a page for its screen: it stays hidden after a popup that had set
// it aside has gone.
void HidePageWindow(plat::HWND page);
// Once a frame (the state manager's update): each shown page that the open
// popup's frame meets is hidden and set aside; each page set aside that no
// popup meets any more is shown again.
void SetPagesAsideForPopup();
