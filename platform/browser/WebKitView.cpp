// The pages on WebKitGTK 4.1: a GTK popup over SDL's X11 window, one
// WebKitWebView in it. This file is the page module (libv7pages.so), which
// the program loads when its first page opens (PageModule.cpp): WebKit and
// its libraries stay out of every process that shows no page. The module
// uses the program's own platform layer (Window, GTK start-up, encoding) and
// shows only its two entry points.
//
// Our own scripts run in a world of their own ("v7bridge"), where the page's
// scripts cannot reach the message handler: the report script (every frame,
// at document start), the element reads and writes, the click bridges. Only
// two things run in the page's own world: a page function called by its
// fixed name, and the script text the game hands to SetScriptText.
#include "platform/browser/Browser.h"

#include "platform/system/Encoding.h"
#include "platform/system/GtkInit.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plat::browser {

namespace {

// The isolated world used for the message handler, the report script and every Call made with a
// world; a script posting to v7page from any other world finds no handler.
constexpr const char* kWorld = "v7bridge";
// The handler name: the scripts reach it as window.webkit.messageHandlers.v7page, and the signal
// detail in the constructor repeats it, so all three must change together.
constexpr const char* kHandler = "v7page";

// Each document reports its start and its load with its frame's key: the
// path of frame indexes from the top ("t", "t/0", "t/1/2"), the same for
// every document the frame shows.
const char* kReportScript = R"JS((function () {
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.v7page;
  if (!h) return;
  var key = 't';
  try {
    var path = '', w = window;
    while (w !== w.top) {
      var p = w.parent, i = 0;
      for (; i < p.frames.length; i++) if (p.frames[i] === w) break;
      path = '/' + i + path;
      w = p;
    }
    key = 't' + path;
  } catch (e) {
    key = 't/?' + Math.random();
  }
  h.postMessage({kind: 'start', frame: key, url: String(location.href)});
  window.addEventListener('load', function () {
    h.postMessage({kind: 'load', frame: key, url: String(location.href)});
  });
})();)JS";

// The pages show no scroll bars.
const char* kStyleSheet = "::-webkit-scrollbar{display:none!important;width:0!important;height:0!important}"
                          "html,body{scrollbar-width:none!important}";

// These bodies run through webkit_web_view_call_async_javascript_function, which turns each key of
// the argument dictionary into a variable (n, id, s, bridge). This one looks up an id first, then
// the first element with that name; no element or no value answers null, which ReadValue reports
// as failure.
const char* kReadValue = "var e = document.getElementById(n) || document.getElementsByName(n)[0];"
                         "if (!e || e.value === undefined || e.value === null) return null;"
                         "return String(e.value);";
// Answers false when no element has the id, so SetScriptText never evaluates text for a missing
// script element.
const char* kSetText = "var e = document.getElementById(id);"
                       "if (!e) return false;"
                       "e.text = s;"
                       "return true;";
// The WeakSet lives on the isolated world's window and records elements that already have a
// listener, so a second call for the same element adds nothing and still answers true; a new
// element with the same id gets its own listener.
const char* kAttachClick = "var e = document.getElementById(id);"
                           "if (!e) return false;"
                           "var seen = window.__v7clicks || (window.__v7clicks = new WeakSet());"
                           "if (seen.has(e)) return true;"
                           "seen.add(e);"
                           "e.addEventListener('click', function () {"
                           "  window.webkit.messageHandlers.v7page.postMessage({kind: 'click', bridge: bridge});"
                           "});"
                           "return true;";
// Called in the page's own world, so window[n] is the page's global; a name that is not a function
// does nothing, and no result is read.
const char* kCallFunction = "var f = window[n]; if (typeof f === 'function') f();";

// Missing, undefined and null properties all give an empty string, so a message without a kind
// falls through every test in Report. The property value is a new reference, released before
// returning.
std::string Property(JSCValue* object, const char* name)
{
    JSCValue* p = jsc_value_object_get_property(object, name);
    if (!p) return {};
    std::string out;
    if (!jsc_value_is_undefined(p) && !jsc_value_is_null(p)) {
        char* s = jsc_value_to_string(p);
        if (s) out = s;
        g_free(s);
    }
    g_object_unref(p);
    return out;
}

// What a pending script call answers to; the view may be gone by then.
struct Pending {
    // A weak copy of the view's m_alive; it expires when the destructor resets m_alive, and the
    // callbacks then skip done so they never touch a destroyed view.
    std::weak_ptr<int> alive;
    std::function<void(JSCValue*)> done; // null value: failed
};

// Fails when the window has no SDL window or SDL is not on X11. The popup's transient parent and
// Place's screen origin both come from here.
bool GameX11Window(HWND game, ::Display** dpy, ::Window* xid)
{
    if (!IsWindow(game) || !game->GetSdlWindow()) return false;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the version field filled in before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(game->GetSdlWindow(), &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *dpy = info.info.x11.display;
    *xid = info.info.x11.window;
    return *dpy && *xid;
}

// Keeps a WebKitWebView in a GTK popup laid over the class window's rectangle on the game window.
// BrowserView calls load pages and run scripts; results come back later through Pending callbacks,
// and page events arrive through the message handler into Report. WindowPeer calls follow the
// class window's show, focus, raise and moves.
class WebKitView final : public BrowserView, public WindowPeer {
public:
    // The content manager gets its handler, report script and style sheet before the view is
    // created with it, so the first document already reports.
    WebKitView(HWND window, BrowserListener* listener) : m_hwnd(window), m_listener(listener)
    {
        m_cancel = g_cancellable_new();
        m_content = webkit_user_content_manager_new();
        g_signal_connect(m_content, "script-message-received::v7page", G_CALLBACK(OnMessage), this);
        webkit_user_content_manager_register_script_message_handler_in_world(m_content, kHandler, kWorld);
        WebKitUserScript* script = webkit_user_script_new_for_world(
            kReportScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
            nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, script);
        webkit_user_script_unref(script);
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kStyleSheet, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(m_content, sheet);
        webkit_user_style_sheet_unref(sheet);

        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(m_content));
        WebKitSettings* settings = webkit_web_view_get_settings(m_view);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_developer_extras(settings, FALSE);

        // A popup window is not managed by the window manager, which is why this class places and
        // focuses it itself.
        m_popup = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_decorated(GTK_WINDOW(m_popup), FALSE);
        gtk_window_set_focus_on_map(GTK_WINDOW(m_popup), FALSE);
        gtk_container_add(GTK_CONTAINER(m_popup), GTK_WIDGET(m_view));
        gtk_widget_show(GTK_WIDGET(m_view));
        // Realizing creates the GdkWindow, which set_transient_for needs; before that
        // gtk_widget_get_window gives null.
        gtk_widget_realize(m_popup);
        ::Display* dpy = nullptr;
        ::Window xid = 0;
        // On anything but an X11 display the popup simply has no transient parent.
        if (GameX11Window(GetWindowOwner(m_hwnd), &dpy, &xid)) {
            GdkDisplay* gd = gtk_widget_get_display(m_popup);
            if (GDK_IS_X11_DISPLAY(gd)) {
                GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gd, xid);
                if (foreign) {
                    gdk_window_set_transient_for(gtk_widget_get_window(m_popup), foreign);
                    g_object_unref(foreign);
                }
            }
        }
        Place();
        // From here on the class window's show, focus and move calls reach this view, so the popup
        // must already exist and be placed.
        SetWindowPeer(m_hwnd, this);
    }

    // The peer is cleared first, and only if it is still this view. m_alive is reset before the
    // cancel, so cancelled calls still free their Pending in the callback but skip done. The
    // signal is disconnected so OnMessage never gets a freed this, and destroying the popup also
    // destroys the view it contains.
    ~WebKitView() override
    {
        if (GetWindowPeer(m_hwnd) == this) SetWindowPeer(m_hwnd, nullptr);
        m_alive.reset();
        g_cancellable_cancel(m_cancel);
        g_signal_handlers_disconnect_by_data(m_content, this);
        webkit_user_content_manager_unregister_script_message_handler_in_world(m_content, kHandler, kWorld);
        webkit_web_view_stop_loading(m_view);
        gtk_widget_destroy(m_popup);
        g_object_unref(m_content);
        g_object_unref(m_cancel);
    }

    // With post data, a page built from the URL and the parsed form data is loaded as HTML.
    // m_formPending makes Report ignore that page's own about: reports in the top frame.
    void Navigate(const std::string& url, const std::string& postData) override
    {
        if (postData.empty()) {
            m_formPending = false;
            // The game's strings are Cp936 and WebKit's are UTF-8; every string crossing between
            // them is converted, both ways.
            webkit_web_view_load_uri(m_view, Cp936ToUtf8(url).c_str());
            return;
        }
        m_formPending = true;
        const std::string page = BuildPostPage(url, ParseFormData(postData));
        webkit_web_view_load_html(m_view, page.c_str(), nullptr);
    }

    std::string LocationUrl() override
    {
        const char* uri = webkit_web_view_get_uri(m_view);
        // Before the first load WebKit has no URI and the answer is empty.
        return uri ? Utf8ToCp936(uri) : std::string();
    }

    void CallFunction(const std::string& name) override
    {
        // A null world runs the body in the page's world, and with no callback the result is
        // dropped.
        Call(kCallFunction, Args({{"n", Cp936ToUtf8(name)}}), nullptr, nullptr);
    }

    void ReadValue(const std::string& idOrName, std::function<void(bool, std::string)> done) override
    {
        // done is not called at all if the view is destroyed first. A failed call, a missing
        // element or a null value give false and an empty string.
        Call(kReadValue, Args({{"n", Cp936ToUtf8(idOrName)}}), kWorld, [done](JSCValue* v) {
            if (!v || jsc_value_is_null(v) || jsc_value_is_undefined(v)) {
                done(false, {});
                return;
            }
            char* s = jsc_value_to_string(v);
            std::string value = s ? Utf8ToCp936(s) : std::string();
            g_free(s);
            done(true, value);
        });
    }

    void SetScriptText(const std::string& id, const std::string& script, std::function<void(bool)> done) override
    {
        const std::string text = Cp936ToUtf8(script);
        // The element is looked up in the isolated world and the text evaluated in the page's
        // world only after that succeeds. this is captured safely because the lambda runs only
        // while m_alive lives.
        Call(kSetText, Args({{"id", Cp936ToUtf8(id)}, {"s", text}}), kWorld, [this, text, done](JSCValue* v) {
            const bool ok = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
            // A script element that already ran does not run again for a
            // new text: the text runs in the page's world here.
            if (ok) Evaluate(text);
            done(ok);
        });
    }

    void AttachClickBridge(const std::string& id, int32_t bridge, std::function<void(bool)> done) override
    {
        // Built by hand because bridge must arrive as a number and Args makes only strings. A
        // click on the element later comes back to Report as kind click with this bridge number.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "id", g_variant_new_string(Cp936ToUtf8(id).c_str()));
        g_variant_builder_add(&b, "{sv}", "bridge", g_variant_new_int32(bridge));
        Call(kAttachClick, g_variant_builder_end(&b), kWorld, [done](JSCValue* v) {
            if (done) done(v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v));
        });
    }

    // WindowPeer
    void PeerShow(bool visible) override
    {
        if (visible) {
            // Placed before showing so the popup appears at the current rectangle, then raised
            // over the game window.
            Place();
            gtk_widget_show(m_popup);
            if (GdkWindow* gw = gtk_widget_get_window(m_popup)) gdk_window_raise(gw);
        } else {
            gtk_widget_hide(m_popup);
        }
    }

    void PeerFocus() override
    {
        GdkWindow* gw = gtk_widget_get_window(m_popup);
        // A popup that is not realized or not shown cannot take focus.
        if (!gw || !gtk_widget_get_visible(m_popup)) return;
        // No window manager gives a popup the keyboard: it is taken here.
        GdkDisplay* gd = gdk_window_get_display(gw);
        if (GDK_IS_X11_DISPLAY(gd)) {
            ::Display* dpy = GDK_DISPLAY_XDISPLAY(gd);
            // XSetInputFocus on a window that is not viewable raises an X error; the trap keeps
            // that from reaching GDK's handler. XFlush sends the request at once.
            gdk_x11_display_error_trap_push(gd);
            XSetInputFocus(dpy, GDK_WINDOW_XID(gw), RevertToParent, CurrentTime);
            XFlush(dpy);
            gdk_x11_display_error_trap_pop_ignored(gd);
        }
        // After the X focus, GTK focus moves to the web view inside the popup.
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
    }

    void PeerRaise() override
    {
        if (!gtk_widget_get_visible(m_popup)) return;
        if (GdkWindow* gw = gtk_widget_get_window(m_popup)) {
            gdk_window_raise(gw);
            // The flush sends the raise now instead of at GTK's next flush.
            gdk_display_flush(gdk_window_get_display(gw));
        }
    }

    // The rectangle is ignored; Place reads the class window's rectangle itself.
    void PeerPlace(const RECT&) override { Place(); }

private:
    // The keys become variable names inside the called body, and every value is a string.
    static GVariant* Args(std::initializer_list<std::pair<const char*, std::string>> values)
    {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        for (const auto& v : values) g_variant_builder_add(&b, "{sv}", v.first, g_variant_new_string(v.second.c_str()));
        return g_variant_builder_end(&b);
    }

    void Call(const char* body, GVariant* args, const char* world, std::function<void(JSCValue*)> done)
    {
        // The Pending is freed by OnCalled, which runs for success, failure and cancellation
        // alike. m_cancel lets the destructor cancel all calls at once.
        auto* p = new Pending{m_alive, std::move(done)};
        webkit_web_view_call_async_javascript_function(m_view, body, -1, args, world, nullptr, m_cancel, OnCalled, p);
    }

    void Evaluate(const std::string& script)
    {
        // The text runs in the page's world and its result is dropped; the Pending only keeps the
        // same ownership as Call.
        auto* p = new Pending{m_alive, nullptr};
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, m_cancel, OnEvaluated, p);
    }

    static void OnCalled(GObject* source, GAsyncResult* result, gpointer data)
    {
        // The unique_ptr frees the Pending on every path. A failed or cancelled call gives a null
        // value, which each done reads as failure; the error itself is discarded.
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!p->alive.expired() && p->done) p->done(v);
        if (v) g_object_unref(v);
    }

    static void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (v) g_object_unref(v);
    }

    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
    {
        static_cast<WebKitView*>(self)->Report(webkit_javascript_result_get_js_value(result));
    }

    // A click passes its bridge number on, 0 when missing or not a number. Only start and load
    // continue; they carry frame keys such as t for the top frame and t/0 for its first child.
    void Report(JSCValue* v)
    {
        if (!v || !jsc_value_is_object(v)) return;
        const std::string kind = Property(v, "kind");
        if (kind == "click") {
            JSCValue* b = jsc_value_object_get_property(v, "bridge");
            const int32_t bridge = b && jsc_value_is_number(b) ? jsc_value_to_int32(b) : 0;
            if (b) g_object_unref(b);
            m_listener->OnBrowserClick(bridge);
            return;
        }
        if (kind != "start" && kind != "load") return;
        const std::string frame = Property(v, "frame");
        const std::string url = Property(v, "url");
        // While a form page is pending, top-frame about: reports are dropped; the first other
        // top-frame report clears the flag and is handled.
        if (m_formPending && frame == "t") {
            // Our own posting page is nobody's document.
            if (url.rfind("about:", 0) == 0) return;
            m_formPending = false;
        }
        if (kind == "start") {
            m_burst.Started(frame);
            return;
        }
        // Loaded tells whether this load ends the burst; page loaded is reported only after
        // document loaded, and only then.
        const bool ends = m_burst.Loaded(frame);
        // The listener may destroy this view, so alive is copied first and checked before
        // m_listener is touched again.
        std::weak_ptr<int> alive = m_alive;
        m_listener->OnBrowserDocumentLoaded(Utf8ToCp936(url));
        if (ends && !alive.expired()) m_listener->OnBrowserPageLoaded();
    }

    // The window's game rectangle on the screen: through the game window's
    // position, and its scale with the picture centred in it.
    void Place()
    {
        // The class window's rectangle is taken in game coordinates, scaled the way the game
        // picture is scaled and offset by the game window's root position. Example: logical 800 x
        // 600 in a 1000 x 600 window gives scale min(1.25, 1.0) = 1.0 and ox = 100, so a left of
        // 10 lands at rootX + 110; in 1600 x 1200 the scale is 2 and a width of 300 becomes 600.
        // Without X11 the scale is 1 and the rectangle is used as screen coordinates.
        HWND game = GetWindowOwner(m_hwnd);
        RECT r;
        if (!GetWindowRect(m_hwnd, &r)) return;
        double scale = 1.0, ox = 0, oy = 0;
        int rootX = 0, rootY = 0;
        ::Display* dpy = nullptr;
        ::Window xid = 0;
        if (GameX11Window(game, &dpy, &xid)) {
            ::Window child = 0;
            XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &rootX, &rootY, &child);
            int w = 0, h = 0;
            SDL_GetWindowSize(game->GetSdlWindow(), &w, &h);
            // A game with no size of its own counts as 800 x 600.
            const int lw = game->Width() > 0 ? game->Width() : 800, lh = game->Height() > 0 ? game->Height() : 600;
            if (w > 0 && h > 0) {
                scale = std::min(double(w) / lw, double(h) / lh);
                ox = (w - lw * scale) / 2;
                oy = (h - lh * scale) / 2;
            }
        }
        const int x = rootX + int(std::lround(ox + r.left * scale));
        const int y = rootY + int(std::lround(oy + r.top * scale));
        // At least 1 pixel each way, so an empty rectangle still gives a valid window size.
        const int width = std::max(1, int(std::lround((r.right - r.left) * scale)));
        const int height = std::max(1, int(std::lround((r.bottom - r.top) * scale)));
        gtk_window_move(GTK_WINDOW(m_popup), x, y);
        gtk_widget_set_size_request(m_popup, width, height);
        gtk_window_resize(GTK_WINDOW(m_popup), width, height);
        // The zoom follows the scale, so the page's content grows with its window.
        webkit_web_view_set_zoom_level(m_view, scale);
    }

    HWND m_hwnd;
    // Never null, as v7pages_create checks; every report goes here.
    BrowserListener* m_listener;
    // Holds the web view as its only child, so destroying it destroys the view too.
    GtkWidget* m_popup = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    // Shared by every pending call so the destructor cancels them together.
    GCancellable* m_cancel = nullptr;
    // Only its weak copies matter; the stored value is never read.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    LoadBurst m_burst;
    bool m_formPending = false;
};

// Needs SDL's x11 video driver and an X11 window for the game, then GTK start-up; EnsureGtk's
// result is the answer.
bool ModuleAvailable(HWND gameWindow)
{
    if (!IsWindow(gameWindow) || !gameWindow->GetSdlWindow()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
    ::Display* dpy = nullptr;
    ::Window xid = 0;
    if (!GameX11Window(gameWindow, &dpy, &xid)) return false;
    return EnsureGtk();
}

} // namespace

} // namespace plat::browser

extern "C" {

// Exported with default visibility so the program can find it by name after loading the module.
__attribute__((visibility("default"))) bool v7pages_available(plat::HWND gameWindow)
{
    return plat::browser::ModuleAvailable(gameWindow);
}

// The view of a class window, owned by the caller; null when unavailable.
__attribute__((visibility("default"))) plat::browser::BrowserView* v7pages_create(plat::HWND window,
                                                                                   plat::browser::BrowserListener* listener)
{
    using namespace plat;
    // The module check is made against the owner, the game window, not the class window itself.
    if (!listener || !IsWindow(window) || !browser::ModuleAvailable(GetWindowOwner(window))) return nullptr;
    return new browser::WebKitView(window, listener);
}

} // extern "C"
