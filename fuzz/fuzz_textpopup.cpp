// Text from the server (notices, messages, names) through the text windows,
// the cutter, a label and the five-line confirmation: the first bytes choose
// the cut length, the cursor and the box's top and bottom; the rest is the
// text. SplitTextDbcs, the help window's text and tooltip boxes, the message,
// the notice and a label are shown and drawn onto the back buffer.
#include "Display/Animation.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Controls/TextLabel.h"
#include "Input/InputManager.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Framework/TextPopup.h"
#include "platform/system/MessageBox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct World {
    Display* display = nullptr;
    InputManager* input = nullptr;
    HelpPopup* help = nullptr;
};

World& Make()
{
    static World w = [] {
        setenv("V7NET_HEADLESS", "1", 0);
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        World m;
        m.display = new Display();
        m.display->InitWindowed(nullptr, 800, 600, 16, 0);
        g_Display = m.display;
        m.input = new InputManager();
        m.help = new HelpPopup();
        m.help->Init(0x80000000u, 0);
        g_MessagePopup.Init(0x90000000u, 0);
        g_NoticePopup.Init(0xa0000000u, 0);
        // Released before the font library that was set up after the windows
        // goes away, as the program's shutdown does.
        std::atexit([] {
            g_MessagePopup.Release();
            g_NoticePopup.Release();
        });
        return m;
    }();
    return w;
}

void Draw(TextPopup& p)
{
    if (Animation* a = p.GetAnimation()) a->Update(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = Make();
    if (size < 6) return 0;
    const int32_t maxBytes = static_cast<int8_t>(data[0]);
    w.input->cursor.x = data[1] * 4;
    w.input->cursor.y = data[2] * 3;
    const int32_t top = static_cast<int8_t>(data[3]) * 4;
    const int32_t bottom = data[4] * 4;
    const uint8_t which = data[5];
    const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
    const char* s = text.c_str(); // up to the first NUL, as the windows read it

    std::vector<std::string> pieces;
    SplitTextDbcs(s, &pieces, maxBytes);
    size_t total = 0;
    for (const std::string& p : pieces) total += p.size();
    if (total != std::string(s).size()) std::abort(); // the pieces are the text

    if (which & 1) w.help->ShowText(s, data[1], top, bottom, 0xFFFFFF, 0x001F);
    if (which & 2) w.help->ShowTooltip(s, 0, 0xFFE0);
    if (which & 4) g_MessagePopup.Show(s, 0xFFFFFF, 0x0010);
    if (which & 8) g_NoticePopup.Show(s, 0xFFFFFF, 0xFA9F);
    if (which & 16) w.help->Hide(1);
    Draw(*w.help);
    Draw(g_MessagePopup);
    Draw(g_NoticePopup);

    TextLabel label;
    label.Create(0x21400003u, nullptr);
    label.SetRect(data[1], top, data[1] + data[2], top + bottom);
    if (label.SetText(s) && std::strlen(label.GetText()) > 255) std::abort();
    label.Render(nullptr);
    label.Release();

    PopupConfirm6 confirm;
    confirm.SetText(s);
    for (int32_t i = 0; i < 5; ++i)
        if (std::strlen(confirm.GetLine(i)) > 259) std::abort();
    confirm.Close();
    return 0;
}
