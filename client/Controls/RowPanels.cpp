/*
 * Builds the list rows that the factory at the end makes by sub-style, plus a text-width helper
 * and the random-song label. Every row derives from RowPanel, whose helpers reach children by
 * index and do nothing when a child, label or animation is absent, so setters and Render can
 * address fixed child slots freely. Owners push data in through the setters, which either store
 * fields or write labels at once. Render first draws the children through Control::Render and then
 * picks strip frames from the stored fields. ProcessMouseEvents drains the mouse queue on each
 * call and passes chosen event types to the owner through Report.
 */
#include "Controls/RowPanels.h"

#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/ImageBase.h"
#include "Game/MusicList.h"
#include "Input/InputManager.h"
#include "Network/DownloadSession.h"
#include "Utility/ScreenRequests.h"
#include "Utility/TextBuffer.h"
#include "platform/text/DeviceContext.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Empty until SetTextMeasurer installs one; while it is empty, widths come from the back buffer.
TextMeasurer g_measurer;

// Takes the back buffer's DC for the one measurement and releases it after; any missing link from
// display manager to DC, or a failed measurement, gives 0.
int32_t MeasureInBackBuffer(const char* text, int32_t length)
{
    if (!text || !g_DisplayManager || !g_DisplayManager->GetDisplay()) return 0;
    DXSurface* back = g_DisplayManager->GetDisplay()->GetBackBuffer();
    plat::DeviceContext* dc = back ? back->GetDC() : nullptr;
    if (!dc) return 0;
    // A positive length measures at most that many bytes, stopping early at a terminator; 0 or
    // below measures up to the terminator.
    const size_t n = length > 0 ? strnlen(text, static_cast<size_t>(length)) : std::strlen(text);
    plat::TextSize size{};
    const bool ok = dc->GetTextExtentPoint32(std::string_view(text, n), &size);
    back->ReleaseDC();
    return ok ? size.cx : 0;
}

// The digit of a number at a place (1, 10, 100), + 1: the frame of a digit
// strip. A negative number shows its digits without the sign.
int32_t DigitFrame(int32_t value, int32_t place)
{
    // Widened to 64 bits so negating INT32_MIN cannot overflow. Example: value -472, place 10: 472
    // / 10 = 47, 47 % 10 = 7, frame 8.
    const int64_t v = value < 0 ? -int64_t(value) : int64_t(value);
    return static_cast<int32_t>((v / place) % 10) + 1;
}

} // namespace

int32_t MeasureTextWidth(const char* text, int32_t length)
{
    // An empty std::function tests false, so SetTextMeasurer(nullptr) falls back to the back
    // buffer.
    if (g_measurer) return g_measurer(text, length);
    return MeasureInBackBuffer(text, length);
}

void SetTextMeasurer(TextMeasurer measurer) { g_measurer = std::move(measurer); }

std::string FormatRandomMusicLabel(uint32_t songWord)
{
    // Tested in table order, so bands always appear lowest first. Example: 0x50000000 sets
    // 0x10000000 and 0x40000000, giving the prefix, then " 1-5", then " 9-13". Bits outside these
    // four add nothing.
    static const struct {
        uint32_t bit;
        const char* band;
    } kBands[] = {{0x10000000u, "1-5"}, {0x20000000u, "5-9"}, {0x40000000u, "9-13"}, {0x80000000u, "13-"}};
    std::string out = "随机";
    for (const auto& b : kBands)
        if (songWord & b.bit) out += std::string(" ") + b.band;
    return out;
}

// ---- the common part ----

int RowPanel::Create(uint32_t code, const ControlRecord* record)
{
    EnableInput(0, 1);
    return Control::Create(code, record);
}

void RowPanel::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    Control::SetChildren(newChildren, newChildLayout);
    // Mode 0 for labels makes PlaceChild leave their animation's mode alone; every other child
    // gets mode 1.
    for (uint32_t i = 0; i < GetChildCount(); ++i) PlaceChild(i, 0, 0, Label(i) ? 0 : 1);
}

Animation* RowPanel::ChildAnimation(uint32_t i) const
{
    Control* c = GetChild(i);
    return c ? c->GetAnimation() : nullptr;
}

// Null both for a missing child and for a child of another class, so the label setters skip slots
// that hold strips.
TextLabel* RowPanel::Label(uint32_t i) const { return dynamic_cast<TextLabel*>(GetChild(i)); }

void RowPanel::SetChildFrame(uint32_t i, int32_t frame) const
{
    if (Animation* a = ChildAnimation(i)) a->SetFrame(frame);
}

void RowPanel::ShowChild(uint32_t i, bool shown) const
{
    if (Animation* a = ChildAnimation(i)) {
        a->SetVisible(shown ? 1 : 0);
        // The frame follows visibility: 1 when shown, 0 when hidden.
        a->SetFrame(shown ? 1 : 0);
    }
}

void RowPanel::SetLabel(uint32_t i, const char* text) const
{
    if (TextLabel* l = Label(i)) l->SetText(text);
}

void RowPanel::SetLabel(uint32_t i, const char* text, uint32_t colour) const
{
    if (TextLabel* l = Label(i)) {
        l->SetColour(colour);
        l->SetText(text);
    }
}

void RowPanel::SetOutlinedLabel(uint32_t i, const char* text, uint32_t colour, uint32_t outline) const
{
    if (TextLabel* l = Label(i)) {
        l->SetColour(colour);
        l->SetOutline(outline, 3, 4);
        l->SetText(text);
    }
}

void RowPanel::PlaceChild(uint32_t i, int32_t dx, int32_t dy, int32_t mode) const
{
    Control* c = GetChild(i);
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    // Reads the child's rectangle at call time, so MoveChildEdges must run before PlaceChild for
    // the picture to follow the new edges.
    a->SetPosition(c->Rect().left + dx, c->Rect().top + dy);
    if (mode) a->SetMode(mode);
}

void RowPanel::MoveChildEdges(uint32_t i, int32_t dLeft, int32_t dTop, int32_t dRight, int32_t dBottom) const
{
    Control* c = GetChild(i);
    if (!c) return;
    const RECT r = c->Rect();
    c->SetRect(r.left + dLeft, r.top + dTop, r.right + dRight, r.bottom + dBottom);
}

bool RowPanel::PointIn(uint32_t i, int32_t x, int32_t y) const
{
    Control* c = GetChild(i);
    // PtInRect counts the left and top edges as inside, the right and bottom as outside.
    return c && PtInRect(&c->Rect(), POINT{x, y});
}

bool RowPanel::CursorIn(uint32_t i) const
{
    // Without an input manager the cursor is over no child.
    if (!g_InputManager) return false;
    POINT p{};
    g_InputManager->GetCursorPos(&p, nullptr, nullptr);
    return PointIn(i, p.x, p.y);
}

void RowPanel::ReportTypes(std::initializer_list<int32_t> types)
{
    InputEvent e;
    // Every queued event is popped; unlisted types are dropped, and each event is reported at most
    // once even if its type is listed twice.
    while (mouseQueue && mouseQueue->Pop(&e))
        for (int32_t t : types)
            if (e.type == t) {
                Report(e.type, e.value, 0);
                break;
            }
}

void RowPanel::ShowHoverStrip(uint32_t i) const
{
    // Example: cursor over child i with pressed set gives frame 3; cursor elsewhere gives 1
    // whatever pressed holds.
    if (!CursorIn(i)) SetChildFrame(i, 1);
    else SetChildFrame(i, pressed ? 3 : 2);
}

// ---- ChannelButtonPanel ----

void ChannelButtonPanel::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    // Calls Control::SetChildren directly, skipping RowPanel's placement; instead the first ten
    // children sit 1 px above their rectangles in mode 4.
    Control::SetChildren(newChildren, newChildLayout);
    for (uint32_t i = 0; i < 10; ++i) PlaceChild(i, 0, -1, 4);
}

int ChannelButtonPanel::ProcessMouseEvents(int32_t, int32_t)
{
    ReportTypes({CONTROL_RELEASE});
    return 0;
}

void ChannelButtonPanel::SetChannel(int32_t number, int32_t users, int32_t capacityValue)
{
    // Only stored; the digits change at the next Render.
    channelNumber = number;
    userCount = users;
    capacity = capacityValue;
}

int ChannelButtonPanel::Render(DXSurface* target)
{
    Control::Render(target);
    if (!active) return 0;
    Animation* strip = ChildAnimation(0);
    // While child 0's animation plays, the nine digit and mark children are blanked to frame 0 and
    // the strip is left to run.
    if (strip && strip->IsPlaying()) {
        for (uint32_t i = 1; i < 10; ++i) SetChildFrame(i, 0);
        return 0;
    }
    // With any popup showing, the hover strip stays on frame 0 even under the cursor.
    if (screens::CurrentPopupId() != 0) SetChildFrame(0, 0);
    else SetChildFrame(0, CursorIn(0) ? 1 : 0);
    // Children 1-3 take the channel number's ones, tens and hundreds, children 4-6 the user
    // count's. Example: channel 47 gives frames 8, 5, 1.
    static const int32_t kPlaces[3] = {1, 10, 100};
    for (uint32_t d = 0; d < 3; ++d) {
        SetChildFrame(1 + d, DigitFrame(channelNumber, kPlaces[d]));
        SetChildFrame(4 + d, DigitFrame(userCount, kPlaces[d]));
    }
    SetChildFrame(7, 1);
    SetChildFrame(8, 1);
    // Only the capacity's hundreds digit shows: capacity 100 gives frame 2, capacity 99 frame 1.
    SetChildFrame(9, DigitFrame(capacity, 100));
    return 0;
}

// ---- MusicRowPanel ----

int MusicRowPanel::ProcessMouseEvents(int32_t, int32_t)
{
    ReportTypes({CONTROL_RELEASE});
    return 0;
}

void MusicRowPanel::SetMusic(const MusicEntry* music, int32_t difficulty)
{
    if (!music) {
        for (uint32_t i = 0; i < 3; ++i) SetLabel(i, nullptr);
        return;
    }
    const ChartHeader& h = music->header;
    // The title field need not be terminated within its bytes.
    std::string title(h.title, strnlen(h.title, sizeof h.title));
    // Titles of 29 bytes or more keep the first piece SplitTextDbcs returns for a limit of their
    // size minus 5, followed by "..". Example: a 30-byte title is split with limit 25.
    if (title.size() >= 29) {
        std::vector<std::string> pieces;
        SplitTextDbcs(title.c_str(), &pieces, static_cast<int32_t>(title.size()) - 5);
        title = (pieces.empty() ? std::string() : pieces.front()) + "..";
    }
    SetOutlinedLabel(0, title.c_str(), rowColour, 0x323232);
    // A difficulty the header has no level or time for shows neither.
    if (difficulty < 0 || difficulty > 2) {
        SetLabel(1, nullptr);
        SetLabel(2, nullptr);
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%d", h.level[difficulty]);
    SetOutlinedLabel(1, text, rowColour, 0x323232);
    // Negative times show as [0:00]. Example: 125 seconds formats as [2:05].
    const int32_t seconds = h.seconds[difficulty] < 0 ? 0 : h.seconds[difficulty];
    std::snprintf(text, sizeof text, "[%d:%.2d]", seconds / 60, seconds % 60);
    SetOutlinedLabel(2, text, rowColour, 0x323232);
}

void MusicRowPanel::SetAlbum(const AlbumRecord* album)
{
    // A null album leaves the row as it was.
    if (!album) return;
    const std::string name(album->name, strnlen(album->name, sizeof album->name));
    char text[128];
    // A nonzero price is added in brackets, so price 500 gives the name followed by " [500G]"; the
    // 128-byte buffer bounds the result.
    if (album->price) std::snprintf(text, sizeof text, "%s [%dG]", name.c_str(), album->price);
    else std::snprintf(text, sizeof text, "%s", name.c_str());
    SetOutlinedLabel(0, text, albumColour, 0x323232);
    std::snprintf(text, sizeof text, "%2d", album->number);
    SetOutlinedLabel(2, text, albumColour, 0x323232);
    std::snprintf(text, sizeof text, "%2d 歌曲", album->songCount);
    SetOutlinedLabel(3, text, albumColour, 0x323232);
    // Child 1 is the mark strip: frame 1 only when marked is exactly 1.
    SetChildFrame(1, album->marked == 1 ? 1 : 0);
}

void MusicRowPanel::ShowText(const char* text)
{
    SetOutlinedLabel(0, text, rowColour, 0x323232);
    SetLabel(1, nullptr);
    SetLabel(2, nullptr);
}

void MusicRowPanel::ShowAlbumText(const char* text)
{
    // Label 1 is skipped because child 1 is the mark strip, which is reset to frame 0.
    for (uint32_t i : {0u, 2u, 3u}) SetOutlinedLabel(i, text, albumColour, 0x323232);
    SetChildFrame(1, 0);
}

// ---- RepeatPicturePanel and StateRowPanel ----

int RepeatPicturePanel::ProcessMouseEvents(int32_t cursorX, int32_t cursorY)
{
    InputEvent e;
    while (mouseQueue && mouseQueue->Pop(&e)) {
        // The cursor passed in, not anything in the event, decides whether a press or release
        // counts; a double click is reported wherever the cursor is.
        const bool inStrip = PointIn(12, cursorX, cursorY);
        if (((e.type == CONTROL_PRESS || e.type == CONTROL_RELEASE) && inStrip) || e.type == CONTROL_DOUBLECLICK)
            Report(e.type, e.value, 0);
    }
    return 0;
}

int RepeatPicturePanel::Render(DXSurface* target)
{
    Control::Render(target);
    if (!active || !showFlag) return 0;
    Control* place = GetChild(9);
    if (picture && place) {
        // The width of frame record -1 is the step between copies; without a record every copy
        // lands on child 9's corner.
        const FrameRecord* f = picture->GetFrameRecord(-1);
        const int32_t step = f ? f->width : 0;
        // Copies run left to right from child 9's top-left corner, never more than 64 whatever
        // count holds.
        for (int32_t k = 0; k < count && k < 64; ++k)
            picture->Draw(target, place->Rect().left + k * step, place->Rect().top, nullptr);
    }
    ShowHoverStrip(12);
    return 0;
}

int StateRowPanel::ProcessMouseEvents(int32_t, int32_t)
{
    ReportTypes({CONTROL_RELEASE, CONTROL_DOUBLECLICK});
    return 0;
}

int StateRowPanel::Render(DXSurface* target)
{
    Control::Render(target);
    if (!active || !showFlag) return 0;
    // While a download runs the strip rests.
    if (g_DownloadSession && g_DownloadSession->activityFlag) SetChildFrame(0, 1);
    else ShowHoverStrip(0);
    // count picks child 5's frame directly: count 0 shows frame 1.
    SetChildFrame(5, count + 1);
    return 0;
}

// ---- ChannelEntryPanel ----

ChannelEntryPanel::ChannelEntryPanel() = default;

int ChannelEntryPanel::ProcessMouseEvents(int32_t, int32_t)
{
    // A closed row empties its queue without reporting, so the owner hears nothing from it.
    if (closed) {
        InputEvent e;
        while (mouseQueue && mouseQueue->Pop(&e)) {
        }
        return 0;
    }
    ReportTypes({CONTROL_RELEASE, CONTROL_DOUBLECLICK});
    return 0;
}

void ChannelEntryPanel::SetChannel(ChannelEntry* entry)
{
    if (!entry) {
        Clear();
        return;
    }
    closed = 0;
    open = entry->open;
    users = entry->userCount;
    // Writes into the caller's entry as well as the row.
    entry->capacity = 100;
    capacity = 100;
    // Channels are numbered 30 per server, from 1. Example: channel 4 on server 1 gives 4 + 30 + 1
    // = 35.
    number = entry->channelNumber + entry->serverNumber * 30 + 1;
    // g_ServerIndex 0 or 1 gives frame 3, 2 gives 4, anything higher 5.
    selectionFrame = g_ServerIndex <= 1 ? 3 : g_ServerIndex == 2 ? 4 : 5;
    // Each step is a fifth of the capacity.
    const int64_t u = users, c = capacity;
    int32_t lit = 0;
    // 64-bit products keep users * 5 from overflowing. Example: 45 users of 100: 225 is below 300
    // but not below 200, so 3 steps light; 100 users or more is full.
    if (u <= 0) lit = 0;
    else if (u * 5 < c) lit = 1;
    else if (u * 5 < 2 * c) lit = 2;
    else if (u * 5 < 3 * c) lit = 3;
    else if (u * 5 < 4 * c) lit = 4;
    else if (u < c) lit = 5;
    else lit = 6;
    // Full sets all five steps to 2; otherwise steps below lit are 1. Example: lit 3 gives {1, 1,
    // 1, 0, 0}.
    for (int32_t i = 0; i < 5; ++i) loadSteps[i] = lit == 6 ? 2 : (i < lit ? 1 : 0);
}

int ChannelEntryPanel::Render(DXSurface* target)
{
    Control::Render(target);
    if (!active) return 0;
    if (closed) {
        for (uint32_t i = 0; i < 10; ++i) SetChildFrame(i, 0);
        return 0;
    }
    if (selected) SetChildFrame(0, selectionFrame);
    else SetChildFrame(0, CursorIn(0) ? 2 : 1);
    if (open) {
        // Two digits only: number 135 shows frames for digits 3 and 5.
        SetChildFrame(1, DigitFrame(number, 10));
        SetChildFrame(2, DigitFrame(number, 1));
        SetChildFrame(3, g_ServerIndex + 1);
    } else {
        for (uint32_t i = 1; i <= 3; ++i) SetChildFrame(i, 0);
    }
    // loadSteps[0] is 2 only for a channel SetChannel found full; then the steps go blank and
    // child 9 shows the full mark.
    const bool full = loadSteps[0] == 2;
    for (uint32_t i = 0; i < 5; ++i) SetChildFrame(4 + i, full ? 0 : loadSteps[i]);
    SetChildFrame(9, full ? 1 : 0);
    return 0;
}

// ---- the factory ----

Control* NewRowPanel(uint32_t subStyle)
{
    // Sub-styles not listed, including 0x3000, 0x4000 and 0x6000, yield null.
    switch (subStyle) {
    case 0x1000: return new ChannelButtonPanel();
    case 0x2000: return new RoomRowPanel();
    case 0x5000: return new PlayerSlotPanel();
    case 0x7000: return new MusicRowPanel();
    case 0x8000: return new RepeatPicturePanel();
    case 0x9000: return new StateRowPanel();
    case 0xa000: return new ChannelEntryPanel();
    case 0xb000: return new CartRowPanel();
    case 0xc000: return new GiftRowPanel();
    case 0xd000: return new ItemSetPanel();
    default: return nullptr;
    }
}
