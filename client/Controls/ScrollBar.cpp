/*
 * Builds a scroll bar of four parts from a control record, keeping an item position between 0 and
 * range minus page, with a thumb that follows it. Create reads orientation, page and range from
 * the record text through ParseScrollBarText. SetChildren then fetches the parts' rectangles from
 * the input manager and derives pixels per step, which every later move uses. Arrow clicks, drags
 * and the owner's SetRange and SetPosition all end in Clamp and MoveThumb, which place the thumb
 * and report the change. A drag makes the bar the input manager's modal target until the drag ends
 * or the bar is released.
 */
#include "Controls/ScrollBar.h"

#include "Display/Animation.h"
#include "Input/InputManager.h"
#include "Utility/ScreenRequests.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The same six characters isspace accepts in the C locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A decimal number starting at p (blanks skipped); 0 when there is none.
// A value outside int32 is held at its limit.
int32_t ReadNumber(const std::string& s, size_t* p)
{
    while (*p < s.size() && IsBlank(s[*p])) ++*p;
    // Blanks are skipped first, so p moves past them even when no number follows.
    const char* start = s.c_str() + *p;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(start, &end, 10);
    if (end == start) return 0;
    *p += static_cast<size_t>(end - start);
    // Example: "99999999999" reads as INT32_MAX.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t Width(const RECT& r) { return r.right - r.left; }
int32_t Height(const RECT& r) { return r.bottom - r.top; }

} // namespace

ScrollBarText ParseScrollBarText(const char* text, size_t size)
{
    ScrollBarText out;
    if (!text) return out;
    // The field need not be terminated within its bytes.
    const std::string s(text, strnlen(text, size));
    size_t p = 0;
    while (p < s.size() && IsBlank(s[p])) ++p;
    const size_t wordStart = p;
    while (p < s.size() && !IsBlank(s[p])) ++p;
    const std::string word = s.substr(wordStart, p - wordStart);
    // Any other first word leaves the default orientation.
    if (word == "V7_SBS_VERT") out.orientation = ScrollBar::kVertical;
    else if (word == "V7_SBS_HORZ") out.orientation = ScrollBar::kHorizontal;
    // A page or range below 0 would put the position outside the list.
    out.page = std::max(0, ReadNumber(s, &p));
    // Example: "V7_SBS_VERT 8 40" gives vertical, page 8, range 40; a missing number reads as 0.
    out.range = std::max(0, ReadNumber(s, &p));
    return out;
}

int ScrollBar::Create(uint32_t code, const ControlRecord* record)
{
    EnableInput(0, 1);
    Control::Create(code, record);
    SetCursorTracking(1);
    barRect = RECT{};
    // The bar's rectangle is the one the input manager holds for this code, not the record's; with
    // no manager it stays empty.
    if (g_InputManager) g_InputManager->GetRect(&barRect, code);
    position = 0;
    const ScrollBarText t = record ? ParseScrollBarText(record->text, sizeof record->text) : ScrollBarText{};
    orientation = t.orientation;
    page = t.page;
    range = t.range;
    // Horizontal bars grow 1 px at each end before the control takes the rectangle.
    if (orientation == kHorizontal) {
        barRect.left -= 1;
        barRect.right += 1;
    }
    SetRect(barRect.left, barRect.top, barRect.right, barRect.bottom);
    return 1;
}

int ScrollBar::Release()
{
    // The modal target is cleared only while it is still this bar, so another control's capture is
    // left alone.
    if (dragging && g_InputManager && g_InputManager->GetModalTarget() == this) g_InputManager->SetModalTarget(nullptr);
    dragging = 0;
    pressedArrow = nullptr;
    return Control::Release();
}

void ScrollBar::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    Control::SetChildren(newChildren, newChildLayout);
    // Animation modes for parts 0-3 by index; every part picture starts at the bar's top-left
    // corner.
    static const int32_t kModes[4] = {6, 6, 2, 1};
    for (int32_t i = 0; i < 4; ++i) {
        partRects[i] = RECT{};
        Control* c = Part(i);
        if (!c) continue;
        if (Animation* a = c->GetAnimation()) {
            a->SetPosition(rect.left, rect.top);
            a->SetMode(kModes[i]);
        }
        // The factory moved the children's entries with the bar already.
        if (g_InputManager) g_InputManager->GetRect(&partRects[i], c->GetCode());
    }
    // Kept so MoveThumb can update the thumb's input rectangle by code.
    thumbCode = Part(kThumb) ? Part(kThumb)->GetCode() : 0;
    // Needs the part rectangles just read, so it must follow the loop.
    ComputePixelsPerStep();
    PutThumbPicture();
}

void ScrollBar::ComputePixelsPerStep()
{
    pixelsPerStep = 0;
    // A list that fits in one page cannot scroll: pixels per step stays 0, which the scroll
    // methods treat as nothing to scroll.
    if (range <= page) return;
    const RECT& track = partRects[kTrack];
    const RECT& thumb = partRects[kThumb];
    const int64_t travel = Vertical() ? int64_t(Height(track)) - Height(thumb) : int64_t(Width(track)) - Width(thumb);
    // A thumb as long as the track (or longer) cannot move.
    if (travel <= 0) return;
    // Example: track 200 px high, thumb 40, range 40, page 8: 160 / 32 = 5 pixels per step.
    pixelsPerStep = static_cast<double>(travel) / (static_cast<double>(range) - page);
}

void ScrollBar::PutThumbPicture()
{
    Control* thumb = Part(kThumb);
    if (Animation* a = thumb ? thumb->GetAnimation() : nullptr)
        a->SetPosition(partRects[kThumb].left, partRects[kThumb].top);
}

int32_t ScrollBar::Clamp(int64_t p) const
{
    if (p < 0) p = 0;
    if (p > range) p = range;
    // The last page must be full. Example: range 40, page 8: 50 becomes 40, then 32. With range 5
    // and page 8, 3 becomes -3, then 0.
    if (p + page > range) p = int64_t(range) - page;
    if (p < 0) p = 0;
    return static_cast<int32_t>(p);
}

void ScrollBar::SetRange(int32_t count, int32_t newPosition)
{
    // A negative count is ignored, leaving range and position unchanged.
    if (count < 0) return;
    range = count;
    ComputePixelsPerStep();
    PutThumbPicture();
    // Reapplies the requested position under the new range and reports any change.
    SetPosition(newPosition, 1);
}

void ScrollBar::SetPosition(int32_t newPosition, int32_t notify)
{
    const int32_t old = position;
    position = Clamp(newPosition);
    MoveThumb(position - old, notify);
}

void ScrollBar::ScrollSteps(int32_t steps)
{
    // Whole steps move by exactly that many items, whatever the rounding
    // of steps x pixels per step would give.
    if (pixelsPerStep <= 0) {
        ScrollByPixels(0);
        return;
    }
    const int32_t old = position;
    // Widened so position + steps cannot overflow before Clamp.
    position = Clamp(int64_t(position) + steps);
    MoveThumb(position - old, 1);
}

void ScrollBar::ScrollByPixels(double pixels)
{
    const int32_t old = position;
    if (pixelsPerStep <= 0) {
        // Nothing to scroll: the position is 0 and nobody hears of it.
        position = 0;
        MoveThumb(0, 0);
        return;
    }
    // A move shorter than one step keeps the position but still replaces the thumb. Example: 12 px
    // at 5 pixels per step gives trunc(2.4) = 2 steps.
    if (std::fabs(pixels) >= pixelsPerStep) {
        const double steps = std::trunc(pixels / pixelsPerStep);
        // Held just outside 0 to range so the cast to int64 cannot overflow; Clamp then applies
        // the real bounds.
        const double target = std::clamp(double(position) + steps, -1.0, double(range) + 1.0);
        position = Clamp(static_cast<int64_t>(target));
    }
    MoveThumb(position - old, 1);
}

void ScrollBar::SetPositionFromPixel(int32_t offset, int32_t notify)
{
    const int32_t old = position;
    if (pixelsPerStep <= 0) {
        position = 0;
        MoveThumb(0, 0);
        return;
    }
    // Example: offset 83 at 5 pixels per step gives step 16, which Clamp holds to at most range
    // minus page.
    const double steps = std::clamp(std::trunc(offset / pixelsPerStep), -1.0, double(range) + 1.0);
    position = Clamp(static_cast<int64_t>(steps));
    MoveThumb(position - old, notify);
}

bool ScrollBar::MayTouchPictures() const
{
    // With a popup open, only bars whose id ControlCode::IsPopups accepts may move pictures and
    // input rectangles.
    return screens::CurrentPopupId() == 0 || ControlCode::IsPopups(id);
}

void ScrollBar::MoveThumb(int32_t delta, int32_t notify)
{
    const RECT& track = partRects[kTrack];
    RECT& thumb = partRects[kThumb];
    // The offset is computed from the position each time rather than added up. Example: position
    // 16 at 5.0 pixels per step puts the thumb 80 px from the track's start.
    const int32_t offset = static_cast<int32_t>(std::trunc(position * pixelsPerStep));
    int32_t left = track.left, top = track.top;
    if (Vertical()) top += offset;
    else left += offset;

    Control* thumbChild = Part(kThumb);
    // When pictures may not be touched, the thumb rectangle, picture and input rectangle keep
    // their old place although position has changed.
    if (thumbChild && MayTouchPictures()) {
        const int32_t w = Width(thumb), h = Height(thumb);
        thumb = RECT{left, top, left + w, top + h};
        if (Animation* a = thumbChild->GetAnimation()) a->SetPosition(left, top);
        if (g_InputManager) g_InputManager->SetRect(thumb.left, thumb.top, thumb.right, thumb.bottom, thumbCode);
    }

    // Forward reports carry code 18 and a positive delta, back reports code 19 and a negative one;
    // a zero delta or notify 0 reports nothing.
    if (!notify || delta == 0) return;
    if (delta > 0) Report(CONTROL_FORWARD, 18, delta);
    else Report(CONTROL_BACK, 19, delta);
}

int ScrollBar::Update()
{
    if (!dragging || !g_InputManager) return 0;
    POINT cursor{};
    g_InputManager->GetCursorPos(&cursor, nullptr, nullptr);
    const RECT& track = partRects[kTrack];
    if (Vertical()) {
        // Only a cursor within the track along the bar's axis moves the position; outside it the
        // position holds.
        if (cursor.y >= track.top && cursor.y <= track.bottom) SetPositionFromPixel(cursor.y - track.top, 1);
    } else {
        if (cursor.x >= track.left && cursor.x <= track.right) SetPositionFromPixel(cursor.x - track.left, 1);
    }
    return 0;
}

int ScrollBar::ProcessMouseEvents(int32_t cursorX, int32_t cursorY)
{
    const POINT at{cursorX, cursorY};
    InputEvent e;
    while (mouseQueue && mouseQueue->Pop(&e)) {
        switch (e.type) {
        case 1: {
            // For event type 1 the track is tested before the thumb, so a point inside both starts
            // a drag that moves the thumb to the cursor.
            if (dragging) break;
            if (PtInRect(&partRects[kTrack], at)) {
                dragging = 1;
                if (g_InputManager) {
                    g_InputManager->SetModalTarget(this);
                    // Runs Update at once: the thumb jumps under the cursor.
                    g_InputManager->SetCursorPos(cursorX + 1, cursorY);
                }
            } else if (PtInRect(&partRects[kThumb], at)) {
                // Grabbing the thumb starts a drag without changing the position at once.
                dragging = 1;
                if (g_InputManager) g_InputManager->SetModalTarget(this);
            } else {
                // An arrow hit pauses its picture and moves one item; only the first arrow hit
                // counts.
                for (int32_t arrow : {kBackArrow, kForwardArrow}) {
                    Control* c = Part(arrow);
                    if (!c || !PtInRect(&partRects[arrow], at)) continue;
                    pressedArrow = c;
                    if (Animation* a = c->GetAnimation(); a && MayTouchPictures()) a->Pause();
                    ScrollSteps(arrow == kBackArrow ? -1 : 1);
                    break;
                }
            }
            break;
        }
        case 2:
            // Type 2 ends a drag and frees the modal target; without a drag it falls through to
            // release a held arrow, as type 12 does.
            if (dragging) {
                dragging = 0;
                if (g_InputManager && g_InputManager->GetModalTarget() == this) g_InputManager->SetModalTarget(nullptr);
                break;
            }
            [[fallthrough]];
        case 12:
            if (pressedArrow) {
                // The picture is rewound only where pictures may be touched, but pressedArrow is
                // cleared either way.
                if (Animation* a = pressedArrow->GetAnimation(); a && MayTouchPictures()) a->Rewind();
                pressedArrow = nullptr;
            }
            break;
        // Type 5 lets the thumb follow the cursor while dragging.
        case 5: Update(); break;
        default: break;
        }
    }
    return 0;
}
