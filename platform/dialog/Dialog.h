#pragma once
// Dialog windows built from a template of controls placed in dialog units,
// in place of the Windows dialog manager: push buttons, static text, a
// progress bar, a report-view list, a browser control, message boxes.
//
// Controls are named by id. Every control call runs on the main thread; a
// worker thread hands its work to the main loop with Post and never touches a
// widget itself. Texts are UTF-8. Two back ends: GTK 3 (GtkDialog.h) and a
// fake that records every call and answers the boxes (FakeDialog.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class ControlKind { PushButton, DefPushButton, Static, Progress, ListView, Browser, Icon };

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    bool disabled = false;
};

struct ListColumn {
    std::string title;
    int widthPx = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0, height = 0; // dialog units
    std::string fontFace;      // the dialog font (its base units convert the units)
    int fontPx = 12;
    std::vector<ControlTemplate> controls;
};

// What the window reports to its owner, on the main thread.
struct DialogHandlers {
    std::function<void(int id)> onCommand;    // a button was clicked
    std::function<void(int id)> onSysCommand; // a system command (16: the About item)
    std::function<void()> onPaint;            // before the window is drawn
    std::function<void()> onClose;            // the user asks to close
};

// Message-box answers and buttons, as the Windows constants.
enum : unsigned { kBoxOk = 0, kBoxOkCancel = 1 };
enum : int { kIdOk = 1, kIdCancel = 2 };

// Dialog units to pixels the way the Windows dialog manager does: the base
// units are the font's average width of "A-Za-z" (rounded as it rounds) and
// its height; x = units * baseX / 4, y = units * baseY / 8.
struct DialogBaseUnits {
    int x = 6, y = 12;
    int ToPixelsX(int units) const { return (units * x + 2) / 4; }
    int ToPixelsY(int units) const { return (units * y + 4) / 8; }
};
// The base units of a face at a pixel size (FreeType through fontconfig);
// the 6 x 12 of a 12-pixel CJK face when the face cannot be found.
DialogBaseUnits BaseUnitsOf(const std::string& face, int px);

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // Builds the window from the template, hidden until Run.
    virtual void Create(const DialogTemplate& tmpl, DialogHandlers handlers) = 0;
    // Shows the window and serves its events until EndDialog; the result.
    virtual int Run() = 0;
    virtual void EndDialog(int result) = 0;
    virtual bool Ended() const = 0;
    // A second template shown modally over the window until closed (the About box).
    virtual void RunModal(const DialogTemplate& tmpl) = 0;

    virtual void SetText(int id, const std::string& text) = 0;
    virtual std::string Text(int id) = 0;
    virtual void Enable(int id, bool on) = 0;
    virtual bool Enabled(int id) = 0;
    virtual void SetProgressRange(int id, uint32_t max) = 0; // 0 .. max
    virtual void SetProgressPos(int id, uint32_t pos) = 0;

    virtual void ListSetColumns(int id, const std::vector<ListColumn>& columns) = 0;
    virtual int ListRowCount(int id) = 0;
    virtual void ListDeleteAll(int id) = 0;
    virtual int ListAppend(int id, const std::vector<std::string>& cells) = 0;
    virtual std::string ListText(int id, int row, int column) = 0;
    virtual void ListSetText(int id, int row, int column, const std::string& text) = 0;

    virtual void Navigate(int id, const std::string& url) = 0;

    // Outer width of the window in pixels; a new width keeps position and height.
    virtual int Width() = 0;
    virtual void SetWidth(int px) = 0;

    // A modal box over the window; caption empty: the application's name.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;

    // Any thread: runs fn on the main loop.
    virtual void Post(std::function<void()> fn) = 0;
    // Main thread: serves events and posted work until done() is true (looked
    // at after each) or the window has ended.
    virtual void PumpUntil(const std::function<bool()>& done) = 0;
    // Main thread: serves what is waiting, then returns.
    virtual void PumpMessages() = 0;
};

// The GTK back end; null when there is no display.
std::unique_ptr<DialogHost> CreateGtkDialogHost(const std::string& appName);

} // namespace plat
