// System message boxes on a real X display: the text is drawn in the pinned
// face with no missing glyph, and a TERM closes an open box.
#include "platform/system/Encoding.h"
#include "platform/system/GtkInit.h"
#include "platform/system/MessageBox.h"
#include "platform/text/Font.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_report = -1;

void Report(const std::string& line)
{
    std::string l = line + "\n";
    if (write(g_report, l.data(), l.size()) < 0) _exit(3);
}

// What the open box shows: its title, the family of its message label and
// how many characters of the message the face has no glyph for.
gboolean Inspect(gpointer)
{
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it; it = it->next) {
        if (!GTK_IS_MESSAGE_DIALOG(it->data) || !gtk_widget_get_mapped(GTK_WIDGET(it->data))) continue;
        GtkWidget* dialog = GTK_WIDGET(it->data);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        GList* kids = gtk_container_get_children(GTK_CONTAINER(area));
        for (GList* k = kids; k; k = k->next) {
            if (!GTK_IS_LABEL(k->data) || !gtk_widget_get_visible(GTK_WIDGET(k->data))) continue;
            PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(k->data));
            PangoContext* ctx = pango_layout_get_context(layout);
            const char* family = pango_font_description_get_family(pango_context_get_font_description(ctx));
            Report(std::string("title=") + gtk_window_get_title(GTK_WINDOW(dialog)));
            Report(std::string("text=") + gtk_label_get_text(GTK_LABEL(k->data)));
            Report(std::string("family=") + (family ? family : ""));
            Report("unknown=" + std::to_string(pango_layout_get_unknown_glyphs_count(layout)));
            Report("shown");
            g_list_free(kids);
            g_list_free(tops);
            return G_SOURCE_REMOVE;
        }
        g_list_free(kids);
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
}

// The box in a process of its own, so the close signal stays there.
[[noreturn]] void RunChild(int fd, const std::string& text, const std::string& caption)
{
    g_report = fd;
    unsetenv("V7NET_HEADLESS");
    unsetenv("SDL_VIDEODRIVER");
    plat::SetGtkEnvironment();
    if (!plat::EnsureGtk()) {
        Report("nogtk");
        _exit(0);
    }
    plat::InstallCloseSignals();
    g_timeout_add(50, Inspect, nullptr);
    const int answer = plat::MessageBox(text.c_str(), caption.c_str(), plat::MB_YESNO);
    Report("answer=" + std::to_string(answer));
    Report(std::string("pending=") + (plat::CloseSignalPending() ? "1" : "0"));
    // Once the program is closing, a further box holds nothing up.
    const int again = plat::MessageBox(text.c_str(), caption.c_str(), plat::MB_OK);
    Report("again=" + std::to_string(again));
    _exit(0);
}

// Reads lines until "shown" or the end; false on a time-out.
bool ReadLines(int fd, std::string& all, const std::string& until, int timeoutMs)
{
    char buf[512];
    while (all.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return all.find(until) != std::string::npos;
        all.append(buf, static_cast<size_t>(n));
    }
    return true;
}

std::string Field(const std::string& all, const std::string& key)
{
    const size_t at = all.find(key + "=");
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size() + 1;
    return all.substr(from, all.find('\n', from) - from);
}

} // namespace

TEST(GtkMessageBox, ShowsTheTextInThePinnedFaceAndATermClosesIt)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (scripts/test starts one)";
    const std::string family = plat::GetPinnedFace().family;
    ASSERT_FALSE(family.empty()) << "fonts-wqy-zenhei is not installed";
    const std::string text = "没有找到声卡设置，请重新设置声卡驱动器.";
    const std::string caption = "警告";

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        RunChild(fds[1], text, caption);
    }
    close(fds[1]);
    std::string lines;
    const bool shown = ReadLines(fds[0], lines, "shown", 20000) || lines.find("nogtk") != std::string::npos;
    if (lines.find("nogtk") != std::string::npos) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        GTEST_SKIP() << "the X display refuses GTK";
    }
    EXPECT_TRUE(shown) << lines;
    kill(child, SIGTERM);
    EXPECT_TRUE(ReadLines(fds[0], lines, "again=", 10000)) << lines;
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);

    EXPECT_EQ(Field(lines, "title"), plat::Cp936ToUtf8(caption));
    EXPECT_EQ(Field(lines, "text"), plat::Cp936ToUtf8(text));
    EXPECT_EQ(Field(lines, "family"), family);
    EXPECT_EQ(Field(lines, "unknown"), "0");
    // Closed by the signal, a yes/no box answers no; the signal stays for the
    // message loop, which ends the program through its shutdown.
    EXPECT_EQ(Field(lines, "answer"), std::to_string(plat::IDNO));
    EXPECT_EQ(Field(lines, "pending"), "1");
    EXPECT_EQ(Field(lines, "again"), std::to_string(plat::IDOK));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
