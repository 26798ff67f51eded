#include "platform/system/MessageBox.h"

#include "platform/system/Encoding.h"

#include "platform/system/GtkInit.h"
#include "platform/text/Font.h"
#include "platform/window/Window.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {
namespace {
std::mutex g_hookMu;
MessageBoxHook g_hook;

// Every box shows its text in the face the game draws its own text with, so
// the Chinese and Korean texts read the same as in the game.
void InstallBoxStyle()
{
    static bool done = false;
    if (done) return;
    done = true;
    const std::string& family = GetPinnedFace().family;
    if (family.empty()) return;
    std::string css = "messagedialog.v7box, messagedialog.v7box * { font-family: \"" + family + "\"; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr))
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// A close signal arriving while the box waits closes it as its close button
// would; the signal stays pending, so the message loop then ends the program
// through its shutdown.
gboolean WatchCloseSignal(gpointer dialog)
{
    if (CloseSignalPending()) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_CONTINUE;
}

int ShowGtkBox(const std::string& text, const std::string& caption, unsigned flags, int closed)
{
    InstallBoxStyle();
    const bool warning = (flags & 0xF0) == MB_ICONWARNING;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(dialog), "v7box");
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    // The game window stays on top of the desktop; its boxes go above it.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    switch (flags & 0xF) {
    case MB_YESNO:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Yes", IDYES, "No", IDNO, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDYES);
        break;
    case MB_OKCANCEL:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "OK", IDOK, "Cancel", IDCANCEL, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
        break;
    default:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "OK", IDOK, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
        break;
    }
    const guint watch = g_timeout_add(50, WatchCloseSignal, dialog);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_source_remove(watch);
    gtk_widget_destroy(dialog);
    // Let the window go from the screen before the program carries on.
    while (gtk_events_pending()) gtk_main_iteration();
    return response == IDOK || response == IDCANCEL || response == IDYES || response == IDNO ? response : closed;
}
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
    const int closed = yesNo ? IDNO : (flags & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
    // After Ctrl+C or a TERM the program is on its way out: a box would only
    // hold the shutdown up.
    if (CloseSignalPending() || !EnsureGtk()) {
        std::fprintf(stderr, "[message box] %s: %s\n", uc.c_str(), ut.c_str());
        std::fflush(stderr);
        return CloseSignalPending() ? closed : yesNo ? IDYES : IDOK;
    }
    return ShowGtkBox(ut, uc, flags, closed);
}

} // namespace plat
