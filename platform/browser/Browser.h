#pragma once
// The browser pages over the game window, in place of the system's web
// browser control and its script bridge, on WebKitGTK 4.1.
//
// A page (BrowserView) belongs to a window of a registered class
// (WindowClass.h): it is a borderless GTK popup over the game window,
// transient for SDL's X11 window, placed at the window's game rectangle
// mapped through the game window's position and scale, shown and hidden
// with the window, taking the keyboard only through SetFocus. The layer
// starts on the main thread at the first page, and only when the game
// window runs on SDL's x11 video driver with an X display (Available()).
//
// Texts cross this interface in code page 936, as the game keeps them.
//
// What a page reports (BrowserListener, always on the main thread, from the
// loop's pumping of GTK's main context):
//  - each document that finished loading, frames included, with its URL;
//  - after such a report, "page loaded" when that document is the first one
//    that started since the last "page loaded" (LoadBurst): one for a page
//    with its frames, and one for a navigation of a frame alone;
//  - a click on an element that carries a click bridge.
// A form post goes through a page of our own that submits itself; that page
// reports nothing.
//
// What the game can do to a page: navigate (GET, or POST of a
// form-urlencoded text), call a page function by its fixed name, read an
// element's value by id or name, set a script element's text and run that
// script in the page's own world, and attach a click bridge to an element.
// The answers come back later, on the main thread; none comes after the
// page is gone.
#include "platform/window/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::browser {

class BrowserListener {
public:
    virtual ~BrowserListener() = default;
    virtual void OnBrowserDocumentLoaded(const std::string& url) = 0;
    virtual void OnBrowserPageLoaded() = 0;
    virtual void OnBrowserClick(int32_t bridge) = 0;
};

class BrowserView {
public:
    virtual ~BrowserView() = default;
    // An empty postData navigates with GET.
    virtual void Navigate(const std::string& url, const std::string& postData) = 0;
    // The top-level document's URL; empty before the first one.
    virtual std::string LocationUrl() = 0;
    virtual void CallFunction(const std::string& name) = 0;
    // The value of the element with that id, or else the first of that
    // name; done(false, "") when there is none.
    virtual void ReadValue(const std::string& idOrName, std::function<void(bool, std::string)> done) = 0;
    // Sets the text of the script element with that id and runs the text in
    // the page's world; done(false) when there is no such element.
    virtual void SetScriptText(const std::string& id, const std::string& script, std::function<void(bool)> done) = 0;
    // Clicks on the element with that id report bridge; one bridge per
    // element and document (a second attach changes nothing).
    virtual void AttachClickBridge(const std::string& id, int32_t bridge, std::function<void(bool)> done) = 0;
};

// Keeps the GL driver out of this process, which its pages would otherwise
// bring in: called first in main, before any thread is made, since it sets
// the environment for a moment (nothing changes it later). The trace tells
// whether it applied, and why not.
void KeepGlDriverOut();

// True when pages can be shown over the game window: SDL's x11 driver, an
// X display, GTK started (once for the process; main thread).
bool Available(HWND gameWindow);
// A page is soon to be asked for: what it needs is loaded beforehand, beside
// the frames, so that the first page's start holds the main thread less.
// Nothing where pages cannot be shown or it was loaded already (main thread).
void PreparePages(HWND gameWindow);
// True while that load runs: a page asked for meanwhile waits for its end
// (Available and CreateView hold the main thread until then).
bool PagesPreparing();
// Makes the page of a class window (its owner is the game window); null
// when unavailable. The view places, shows and focuses itself with the
// window (it is the window's peer) and leaves it when deleted.
std::unique_ptr<BrowserView> CreateView(HWND window, BrowserListener* listener);

// Tests: the views CreateView makes and what Available answers (a fake
// browser); an empty factory restores the real ones.
using ViewFactory = std::function<std::unique_ptr<BrowserView>(HWND, BrowserListener*)>;
void SetViewFactory(ViewFactory factory);
// Tests: whether the fake browser's page module still counts as loading
// (PagesPreparing) while a factory is set.
void SetFakePagesPreparing(bool preparing);

// The burst rule of "page loaded" (frame keys name a frame, the same across
// its documents).
class LoadBurst {
public:
    void Started(const std::string& frame);
    // True when this load ends the burst: report "page loaded" after it.
    bool Loaded(const std::string& frame);
    void Reset();

private:
    std::string m_top;
    bool m_have = false;
};

// Percent-encodes a value's bytes (code page 936) for a form or a query:
// letters, digits and "-_.*" stay, a blank becomes "%20", everything else
// "%XX", so '&', '=' or '+' in a value add no field.
std::string UrlEncodeField(std::string_view value);

struct FormField {
    std::string name, value; // decoded bytes
};
// The fields of a form-urlencoded text ('+' a blank, "%XX" a byte; a part
// without '=' is a name with an empty value; empty parts are skipped).
std::vector<FormField> ParseFormData(std::string_view text);
// The page of our own that posts the fields to url (UTF-8 HTML; the form
// sends in GBK). Every outside text in it is escaped as attribute text.
std::string BuildPostPage(const std::string& url, const std::vector<FormField>& fields);

} // namespace plat::browser
