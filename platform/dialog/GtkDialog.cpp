// The GTK 3 back end of the dialogs: a window holding a GtkLayout, every
// control placed at its template position converted from dialog units, the
// browser control a WebKitGTK view. Work of other threads arrives as idle
// sources of the default main context.
#include "platform/dialog/Dialog.h"

#include "platform/system/GtkInit.h"
#include "platform/system/Trace.h"
#include "platform/text/Font.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

namespace plat {

// Computes the dialog base units for a face and pixel size. The horizontal unit is the rounded
// mean advance of the 52 ASCII letters, and the vertical unit is the font height. If the font
// cannot be created, the default-constructed DialogBaseUnits is returned.
DialogBaseUnits BaseUnitsOf(const std::string& face, int px)
{
    // As the dialog manager: the average advance of "A".."Z" and "a".."z",
    // rounded, and the font's cell height.
    DialogBaseUnits u;
    std::unique_ptr<Font> font(Font::Create(px, 0, 400, face.c_str()));
    if (!font) return u;
    int sum = 0;
    for (char c = 'A'; c <= 'Z'; ++c) sum += font->GetGlyph(static_cast<uint32_t>(c)).advance;
    for (char c = 'a'; c <= 'z'; ++c) sum += font->GetGlyph(static_cast<uint32_t>(c)).advance;
    // sum / 26 is twice the mean over 52 letters, so adding 1 before halving rounds half up. For
    // example, a sum of 390 gives 390/26 = 15, then (15+1)/2 = 8, for a mean of 7.5.
    u.x = (sum / 26 + 1) / 2;
    u.y = font->Height();
    // A zero or negative unit from the font is dropped for the defaults, so later conversions
    // never scale positions to nothing.
    if (u.x <= 0 || u.y <= 0) u = DialogBaseUnits{};
    return u;
}

namespace {

// Installed on the default screen at application priority by the constructor, so it styles the
// main window, modal dialogs and message boxes alike.
const char* const kCss =
    "window, layout, dialog, messagedialog, messagedialog box, dialog box {"
    "  background-color: rgb(140, 198, 255); color: black; }"
    "* { font-family: \"WenQuanYi Zen Hei Mono\"; font-size: 12px; }"
    "progressbar trough, progressbar progress { min-height: 16px; }";

// The window icon: a white "V" on the dialog's blue, drawn here.
GdkPixbuf* MakeIcon()
{
    // Builds a 32×32 RGBA pixbuf. The caller owns the returned reference, and the host releases it
    // in its destructor.
    const int n = 32;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, n, n);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Four bytes per pixel because the pixbuf was created with alpha. The row stride comes
            // from the pixbuf because rows may be padded.
            guchar* p = px + y * stride + x * 4;
            // Two strokes meeting at the bottom centre.
            int half = n / 2;
            // Distance of each stroke from the centre, shrinking linearly from 16 at y=0 (4 +
            // 12·31/31) to 4 at y=31.
            int reach = 4 + (half - 4) * (n - 1 - y) / (n - 1);
            // Only rows 4 to 28 are drawn. Pixels within 2 of either stroke centre form a
            // 5-pixel-wide line.
            bool stroke = y > 3 && y < n - 3 && (std::abs(x - (half - reach)) < 3 || std::abs(x - (half + reach)) < 3);
            p[0] = stroke ? 255 : 40;
            p[1] = stroke ? 255 : 90;
            p[2] = stroke ? 255 : 200;
            p[3] = 255;
        }
    return pb;
}

class GtkDialogHost : public DialogHost {
public:
    // The screen keeps the provider once it is added, so dropping this reference leaves the style
    // in force for the whole process.
    explicit GtkDialogHost(std::string appName) : m_appName(std::move(appName))
    {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        m_icon = MakeIcon();
    }
    // Pumping after the destroy lets pending events and posted work run before the icon, which the
    // window and icon controls show, is released.
    ~GtkDialogHost() override
    {
        if (m_window) gtk_widget_destroy(m_window);
        PumpMessages();
        g_object_unref(m_icon);
    }

    // Must run before Run, RunModal and every control call. The units are computed first because
    // BuildControls and the window size both convert through them.
    void Create(const DialogTemplate& tmpl, DialogHandlers handlers) override
    {
        m_handlers = std::move(handlers);
        m_units = BaseUnitsOf(tmpl.fontFace, tmpl.fontPx);
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_window), tmpl.caption.c_str());
        gtk_window_set_icon(GTK_WINDOW(m_window), m_icon);
        // Not resizable by the user: a non-resizable window takes the size
        // its content asks for, so the program sets the width through the
        // layout's size request (gtk_window_resize is not applied to such a
        // window).
        gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
        m_layout = gtk_layout_new(nullptr, nullptr);
        BuildControls(tmpl, GTK_LAYOUT(m_layout), &m_controls);
        // The template size is converted once and kept, because SetWidth reuses m_height and Width
        // reports m_width.
        int w = m_units.ToPixelsX(tmpl.width), h = m_units.ToPixelsY(tmpl.height);
        gtk_widget_set_size_request(m_layout, w, h);
        gtk_layout_set_size(GTK_LAYOUT(m_layout), w, h);
        gtk_container_add(GTK_CONTAINER(m_window), m_layout);
        m_width = w;
        m_height = h;
        // These masks let the right-click menu and the Alt+A key handlers receive their events.
        gtk_widget_add_events(m_window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
        g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(m_window, "draw", G_CALLBACK(OnDraw), this);
        g_signal_connect(m_window, "button-press-event", G_CALLBACK(OnButtonPress), this);
        g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKeyPress), this);

        // The window's own menu: GTK has none, so the About item opens on a
        // right click and on Alt+A.
        m_menu = gtk_menu_new();
        GtkWidget* item = gtk_menu_item_new_with_mnemonic("关于 launcher(_A)...");
        g_signal_connect(item, "activate", G_CALLBACK(OnAboutItem), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), item);
        gtk_widget_show_all(m_menu);
        // Attaching ties the menu's lifetime and screen to the window.
        gtk_menu_attach_to_widget(GTK_MENU(m_menu), m_window, nullptr);
    }

    // Blocks until EndDialog. The done predicate is always false, so only m_ended ends the loop.
    // The result is whatever EndDialog stored.
    int Run() override
    {
        gtk_window_move(GTK_WINDOW(m_window), 0, 0);
        gtk_widget_show_all(m_window);
        PumpUntil([] { return false; });
        return m_result;
    }

    // Hides rather than destroys, so controls can still be read after the dialog ends. The wakeup
    // makes a blocked g_main_context_iteration return so PumpUntil rechecks m_ended. m_ended is
    // never cleared, so after this every PumpUntil returns at once.
    void EndDialog(int result) override
    {
        m_result = result;
        m_ended = true;
        if (m_window) gtk_widget_hide(m_window);
        g_main_context_wakeup(nullptr);
    }
    bool Ended() const override { return m_ended; }

    // Builds a separate modal dialog over the main window using the same units. Its buttons answer
    // gtk_dialog_run with their template id, and the answer is discarded. Its controls live only
    // in a local map, so Text, SetText and the other id calls never reach them.
    void RunModal(const DialogTemplate& tmpl) override
    {
        GtkWidget* dialog = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(dialog), tmpl.caption.c_str());
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(m_window));
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_window_set_icon(GTK_WINDOW(dialog), m_icon);
        GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
        std::map<int, Ctl> controls;
        BuildControls(tmpl, GTK_LAYOUT(layout), &controls, GTK_DIALOG(dialog));
        int w = m_units.ToPixelsX(tmpl.width), h = m_units.ToPixelsY(tmpl.height);
        gtk_widget_set_size_request(layout, w, h);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), layout, TRUE, TRUE, 0);
        gtk_widget_show_all(dialog);
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }

    // Text is cached in the Ctl, so Text() returns the last value set, not what the widget shows.
    // For kinds other than button and label, only the cache changes.
    void SetText(int id, const std::string& text) override
    {
        Ctl* c = Find(id);
        if (!c) return;
        c->text = text;
        if (GTK_IS_BUTTON(c->widget)) gtk_button_set_label(GTK_BUTTON(c->widget), text.c_str());
        else if (GTK_IS_LABEL(c->widget)) gtk_label_set_text(GTK_LABEL(c->widget), text.c_str());
    }
    std::string Text(int id) override
    {
        Ctl* c = Find(id);
        return c ? c->text : std::string();
    }
    void Enable(int id, bool on) override
    {
        if (Ctl* c = Find(id)) gtk_widget_set_sensitive(c->widget, on);
    }
    // Unknown ids read as disabled.
    bool Enabled(int id) override
    {
        Ctl* c = Find(id);
        return c && gtk_widget_get_sensitive(c->widget);
    }
    // The value is stored even for a control that is not a progress bar; UpdateFraction then does
    // nothing.
    void SetProgressRange(int id, uint32_t max) override
    {
        if (Ctl* c = Find(id)) {
            c->rangeMax = max;
            UpdateFraction(*c);
        }
    }
    void SetProgressPos(int id, uint32_t pos) override
    {
        if (Ctl* c = Find(id)) {
            c->pos = pos;
            UpdateFraction(*c);
        }
    }

    // At most three columns, matching the three string columns of the store, with column i showing
    // model column i. Widths are fixed pixels, not dialog units. A second call appends more
    // columns instead of replacing them.
    void ListSetColumns(int id, const std::vector<ListColumn>& columns) override
    {
        Ctl* c = Find(id);
        if (!c || !c->tree) return;
        for (size_t i = 0; i < columns.size() && i < 3; ++i) {
            GtkCellRenderer* r = gtk_cell_renderer_text_new();
            GtkTreeViewColumn* col = gtk_tree_view_column_new_with_attributes(columns[i].title.c_str(), r, "text",
                                                                              static_cast<int>(i), nullptr);
            gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_fixed_width(col, columns[i].widthPx);
            gtk_tree_view_append_column(GTK_TREE_VIEW(c->tree), col);
        }
    }
    int ListRowCount(int id) override
    {
        Ctl* c = Find(id);
        // Counts top-level rows, which are all the rows of a flat list store.
        return c && c->store ? gtk_tree_model_iter_n_children(GTK_TREE_MODEL(c->store), nullptr) : 0;
    }
    void ListDeleteAll(int id) override
    {
        if (Ctl* c = Find(id); c && c->store) gtk_list_store_clear(c->store);
    }
    // Cells past the third are dropped, and missing ones stay unset, reading back as "". The new
    // row is appended last, so its index is the count minus one. Returns -1 for an unknown id or a
    // control that is not a list.
    int ListAppend(int id, const std::vector<std::string>& cells) override
    {
        Ctl* c = Find(id);
        if (!c || !c->store) return -1;
        GtkTreeIter it;
        gtk_list_store_append(c->store, &it);
        for (size_t i = 0; i < cells.size() && i < 3; ++i)
            gtk_list_store_set(c->store, &it, static_cast<int>(i), cells[i].c_str(), -1);
        return ListRowCount(id) - 1;
    }
    // A row out of range, including a negative one, fails iter_nth_child and yields "". The model
    // hands back a copy that is freed here.
    std::string ListText(int id, int row, int column) override
    {
        Ctl* c = Find(id);
        GtkTreeIter it;
        if (!c || !c->store || column < 0 || column > 2 ||
            !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c->store), &it, nullptr, row))
            return {};
        gchar* s = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(c->store), &it, column, &s, -1);
        std::string out = s ? s : "";
        g_free(s);
        return out;
    }
    // A bad id, row or column is ignored without any report.
    void ListSetText(int id, int row, int column, const std::string& text) override
    {
        Ctl* c = Find(id);
        GtkTreeIter it;
        if (!c || !c->store || column < 0 || column > 2 ||
            !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c->store), &it, nullptr, row))
            return;
        gtk_list_store_set(c->store, &it, column, text.c_str(), -1);
    }

    // Only a browser control loads the URL; any other id does nothing.
    void Navigate(int id, const std::string& url) override
    {
        Ctl* c = Find(id);
        if (c && WEBKIT_IS_WEB_VIEW(c->widget)) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(c->widget), url.c_str());
    }

    int Width() override { return m_width; }
    // Width() reports this requested value at once. The width actually drawn is traced by OnDraw
    // when the layout gets it.
    void SetWidth(int px) override
    {
        m_width = px;
        // Controls beyond the new width are cut off by the layout.
        gtk_widget_set_size_request(m_layout, px, m_height);
    }

    // Offers OK and, with kBoxOkCancel, Cancel, whose responses are kIdOk and kIdCancel. An empty
    // caption falls back to the application name. The text goes through "%s", so percent signs
    // show literally.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        GtkWidget* box = gtk_message_dialog_new(m_window ? GTK_WINDOW(m_window) : nullptr, GTK_DIALOG_MODAL,
                                                GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(box), caption.empty() ? m_appName.c_str() : caption.c_str());
        gtk_window_set_icon(GTK_WINDOW(box), m_icon);
        gtk_dialog_add_button(GTK_DIALOG(box), "OK", kIdOk);
        if (flags & kBoxOkCancel) gtk_dialog_add_button(GTK_DIALOG(box), "Cancel", kIdCancel);
        gtk_dialog_set_default_response(GTK_DIALOG(box), kIdOk);
        int r = gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        // Closing the box counts as Cancel when Cancel was offered and as OK otherwise, so a plain
        // box always returns kIdOk.
        if (r == GTK_RESPONSE_DELETE_EVENT) r = (flags & kBoxOkCancel) ? kIdCancel : kIdOk;
        return r;
    }

    // The function is moved to the heap because the idle source carries only a pointer. It runs on
    // whichever thread iterates the default context, and RunPosted deletes it after one run.
    void Post(std::function<void()> fn) override
    {
        auto* f = new std::function<void()>(std::move(fn));
        g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, f, nullptr);
    }
    // done() is checked only between dispatches. A condition changed from another thread is
    // noticed once some event, a Post or a wakeup, lets the blocking iteration return.
    void PumpUntil(const std::function<bool()>& done) override
    {
        while (!m_ended && !done()) g_main_context_iteration(nullptr, TRUE);
    }
    // Dispatches only what is already pending and never blocks.
    void PumpMessages() override
    {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }

private:
    // widget is what is placed in the layout. For a list it is the scrolled window, while tree and
    // store are the inner view and its model.
    struct Ctl {
        GtkWidget* widget = nullptr;
        GtkWidget* tree = nullptr;
        GtkListStore* store = nullptr;
        std::string text;
        uint32_t rangeMax = 100, pos = 0;
    };

    Ctl* Find(int id)
    {
        auto it = m_controls.find(id);
        return it == m_controls.end() ? nullptr : &it->second;
    }

    // The position is clamped to the range, and a zero range gives 0. For example, pos 25 of 100
    // gives 0.25 and pos 150 of 100 gives 1.0.
    static void UpdateFraction(Ctl& c)
    {
        if (!GTK_IS_PROGRESS_BAR(c.widget)) return;
        double f = c.rangeMax ? static_cast<double>(std::min(c.pos, c.rangeMax)) / c.rangeMax : 0.0;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(c.widget), f);
    }

    // With a dialog, buttons send their id as that dialog's response; otherwise they call
    // onCommand. Each control's id travels on its widget as object data. A repeated id places both
    // widgets, but only the later one stays reachable through the map.
    void BuildControls(const DialogTemplate& tmpl, GtkLayout* layout, std::map<int, Ctl>* out, GtkDialog* dialog = nullptr)
    {
        for (const ControlTemplate& t : tmpl.controls) {
            Ctl c;
            c.text = t.text;
            switch (t.kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                c.widget = gtk_button_new_with_label(t.text.c_str());
                if (dialog) {
                    int id = t.id;
                    g_object_set_data(G_OBJECT(c.widget), "v7-id", GINT_TO_POINTER(id));
                    g_signal_connect(c.widget, "clicked", G_CALLBACK(OnDialogButton), dialog);
                } else {
                    g_object_set_data(G_OBJECT(c.widget), "v7-id", GINT_TO_POINTER(t.id));
                    g_signal_connect(c.widget, "clicked", G_CALLBACK(OnButton), this);
                }
                break;
            }
            case ControlKind::Static:
                c.widget = gtk_label_new(t.text.c_str());
                gtk_label_set_xalign(GTK_LABEL(c.widget), 0.0f);
                gtk_label_set_yalign(GTK_LABEL(c.widget), 0.0f);
                gtk_label_set_use_underline(GTK_LABEL(c.widget), FALSE);
                break;
            case ControlKind::Progress:
                c.widget = gtk_progress_bar_new();
                break;
            case ControlKind::ListView: {
                c.store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
                c.tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(c.store));
                // The tree view holds its own reference to the model, so after this unref the view
                // owns the store and the pointer stays valid while the view lives.
                g_object_unref(c.store);
                // Tooltips show the second cell of the row under the pointer.
                gtk_tree_view_set_tooltip_column(GTK_TREE_VIEW(c.tree), 1);
                c.widget = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c.widget), GTK_SHADOW_IN);
                gtk_container_add(GTK_CONTAINER(c.widget), c.tree);
                break;
            }
            case ControlKind::Browser:
                c.widget = webkit_web_view_new();
                break;
            case ControlKind::Icon:
                // Icon controls show the same pixbuf as the window icon.
                c.widget = gtk_image_new_from_pixbuf(m_icon);
                break;
            }
            // Every control is placed and sized from dialog units, and a disabled template control
            // starts insensitive.
            int x = m_units.ToPixelsX(t.x), y = m_units.ToPixelsY(t.y);
            gtk_widget_set_size_request(c.widget, m_units.ToPixelsX(t.width), m_units.ToPixelsY(t.height));
            gtk_widget_set_sensitive(c.widget, !t.disabled);
            gtk_layout_put(layout, c.widget, x, y);
            (*out)[t.id] = c;
        }
    }

    // Returning G_SOURCE_REMOVE makes each posted function run exactly once.
    static gboolean RunPosted(gpointer data)
    {
        auto* f = static_cast<std::function<void()>*>(data);
        (*f)();
        delete f;
        return G_SOURCE_REMOVE;
    }
    static void OnButton(GtkWidget* w, gpointer self)
    {
        auto* h = static_cast<GtkDialogHost*>(self);
        int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "v7-id"));
        if (h->m_handlers.onCommand) h->m_handlers.onCommand(id);
    }
    static void OnDialogButton(GtkWidget* w, gpointer dialog)
    {
        gtk_dialog_response(GTK_DIALOG(dialog), GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "v7-id")));
    }
    // Returning TRUE keeps GTK from destroying the window. Closing it goes to onClose when set,
    // otherwise it ends the dialog with kIdCancel.
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self)
    {
        auto* h = static_cast<GtkDialogHost*>(self);
        if (h->m_handlers.onClose) h->m_handlers.onClose();
        else h->EndDialog(kIdCancel);
        return TRUE; // the window ends through EndDialog only
    }
    // Returns FALSE so GTK still draws the children after onPaint.
    static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer self)
    {
        auto* h = static_cast<GtkDialogHost*>(self);
        // The width the window is drawn at once it changed: from then on a
        // click lands on what it shows (the X window may have its new size
        // before its content has been laid out at it).
        const int drawn = h->m_layout ? gtk_widget_get_allocated_width(h->m_layout) : 0;
        if (drawn != h->m_drawnWidth) {
            h->m_drawnWidth = drawn;
            plat::Trace("dialog drawn %d wide", drawn);
        }
        if (h->m_handlers.onPaint) h->m_handlers.onPaint();
        return FALSE;
    }
    // Only a single press of button 3 opens the menu. Double presses and other buttons pass on.
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* e, gpointer self)
    {
        auto* h = static_cast<GtkDialogHost*>(self);
        if (e->type == GDK_BUTTON_PRESS && e->button == 3) {
            gtk_menu_popup_at_pointer(GTK_MENU(h->m_menu), reinterpret_cast<GdkEvent*>(e));
            return TRUE;
        }
        return FALSE;
    }
    // MOD1 is Alt, and either case of A sends the same system command as the menu item.
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer self)
    {
        auto* h = static_cast<GtkDialogHost*>(self);
        if ((e->state & GDK_MOD1_MASK) && (e->keyval == GDK_KEY_a || e->keyval == GDK_KEY_A)) {
            if (h->m_handlers.onSysCommand) h->m_handlers.onSysCommand(16);
            return TRUE;
        }
        return FALSE;
    }
    static void OnAboutItem(GtkMenuItem*, gpointer self)
    {
        auto* h = static_cast<GtkDialogHost*>(self);
        if (h->m_handlers.onSysCommand) h->m_handlers.onSysCommand(16);
    }

    std::string m_appName;
    DialogHandlers m_handlers;
    DialogBaseUnits m_units;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_layout = nullptr;
    GtkWidget* m_menu = nullptr;
    GdkPixbuf* m_icon = nullptr;
    std::map<int, Ctl> m_controls;
    int m_width = 0, m_height = 0;
    int m_drawnWidth = 0;
    int m_result = 0;
    bool m_ended = false;
};

} // namespace

// Returns null when GTK cannot be initialised, so callers must check before use.
std::unique_ptr<DialogHost> CreateGtkDialogHost(const std::string& appName)
{
    if (!EnsureGtk()) return nullptr;
    return std::make_unique<GtkDialogHost>(appName);
}

} // namespace plat
