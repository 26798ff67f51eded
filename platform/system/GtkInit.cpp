#include "platform/system/GtkInit.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace plat {

bool EnsureGtk()
{
    // 0 not tried yet, 1 started, -1 unavailable. Main thread only, so a
    // plain static serves.
    static int state = 0;
    if (state != 0) return state > 0;
    state = -1;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    gdk_set_allowed_backends("x11");
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    state = 1;
    return true;
}

} // namespace plat
