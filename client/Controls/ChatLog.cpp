/*
 * Keeps the chat log's lines in a ring of 100 slots, where line n sits in slot n % 100. The lock
 * guards lineCount and firstVisible, and an optional scroll bar's range and position are kept in
 * step with them. The lock is let go before any SetRange, ScrollSteps or SetPosition call. The
 * toast list keeps up to three timestamped entries; on each render it ages them and drives the
 * frame and highlight animations of the six children taken in SetChildren.
 */
#include "Controls/ChatLog.h"

#include "Controls/ScrollBar.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Utility/TextBuffer.h"
#include "Utility/TimerBase.h"
#include "platform/text/DeviceContext.h"

#include <algorithm>
#include <mutex>

namespace {

// Swaps red and blue for DrawText: 0x00RRGGBB 0x112233 becomes 0x332211.
plat::COLORREF ToColorRef(uint32_t rgb) { return ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff); }

} // namespace

// ---- ChatLogBox ----

int ChatLogBox::Create(uint32_t code, const ControlRecord* record)
{
    TextLabel::Create(code, record);
    // A rectangle 170 px high gives 10 visible lines; a negative height gives 0.
    visibleLines = std::max(0, (rect.bottom - rect.top) / kRowHeight);
    return 1;
}

bool ChatLogBox::AddLine(const char* text, uint32_t colour)
{
    if (!text) return false;
    int32_t n = 0, first = 0;
    {
        std::lock_guard<CriticalSectionLock> hold(lock);
        const int32_t slot = lineCount % kLines;
        char copy[256];
        // The bounded copy into 256 bytes is what caps a line at 255 bytes.
        CopyTextBounded(copy, sizeof copy, text);
        lines[slot].Set(copy);
        colours[slot] = colour;
        ++lineCount;
        n = lineCount;
        first = firstVisible;
    }
    if (!scrollBar) return true;

    // The bar is told with the lines let go of: its event brings the owner
    // back into Scroll.
    const bool atEnd = first > n - visibleLines - 2;
    // atEnd is true only when the view was on the last page before this line. With 20 lines now
    // and 10 visible, a first line of 9 is at the end (9 > 8) and 8 is not. While the bar's range
    // is under 100, it grows by one; at the end of a full page it also steps once, and that event
    // scrolls the view.
    if (scrollBar->GetRange() < kLines) {
        scrollBar->SetRange(scrollBar->GetRange() + 1, scrollBar->GetPosition());
        if (n >= visibleLines && atEnd) scrollBar->ScrollSteps(1);
        return true;
    }
    // With the range at 100 the ring is full and the oldest line is lost. A view at the end moves
    // on by one without telling the bar, whose position already shows the end. A view scrolled
    // back is pushed up to the oldest line still held.
    int32_t barPosition = 0;
    {
        std::lock_guard<CriticalSectionLock> hold(lock);
        if (atEnd) {
            ++firstVisible;
        } else {
            firstVisible = std::max(firstVisible, lineCount - kLines);
        }
        // Example: 150 lines with the first visible at 60 (at or after the oldest held, 50) gives
        // bar position 100 - 90 = 10.
        barPosition = std::max(0, kLines - (lineCount - firstVisible));
    }
    if (!atEnd) scrollBar->SetPosition(barPosition, 0);
    return true;
}

bool ChatLogBox::Scroll(int32_t delta)
{
    int32_t barPosition = -1;
    {
        std::lock_guard<CriticalSectionLock> hold(lock);
        // Worked in 64 bits so that a large delta cannot overflow.
        int64_t first = int64_t(firstVisible) + delta;
        // The limits apply in order and the later ones win. With fewer lines than rows, the first
        // line ends as 0. The bar's range then moves the view forward, so no more than that range
        // of lines lies from it to the end.
        first = std::min<int64_t>(first, lineCount - visibleLines);
        // Never before the oldest line still held.
        first = std::max<int64_t>(first, lineCount - kLines);
        first = std::max<int64_t>(first, 0);
        if (scrollBar && lineCount - first > scrollBar->GetRange()) first = lineCount - scrollBar->GetRange();
        firstVisible = static_cast<int32_t>(first);
        if (scrollBar) barPosition = scrollBar->GetRange() - (lineCount - firstVisible);
    }
    if (scrollBar) scrollBar->SetPosition(barPosition, 0);
    return true;
}

void ChatLogBox::SetScrollPos(int32_t first)
{
    std::lock_guard<CriticalSectionLock> hold(lock);
    // Not clamped: the value is stored as given.
    firstVisible = first;
}

// Holds limits n to the last 100 lines added, so the slot read is never a stale one.
const char* ChatLogBox::GetLine(int32_t n) const { return Holds(n) ? lines[n % kLines].Get() : nullptr; }

uint32_t ChatLogBox::GetLineColour(int32_t n) const { return Holds(n) ? colours[n % kLines] : 0; }

int ChatLogBox::Render(DXSurface* target)
{
    if (!target) return 0;
    plat::Rect row{rect.left, rect.top, rect.right - 25, rect.top + kRowHeight};
    // Rows move down only for lines that are drawn, so skipped lines leave no gap.
    for (int32_t k = 0; k < visibleLines; ++k) {
        // Lines not held (beyond the last, or overwritten) are empty.
        const int32_t n = firstVisible + k;
        if (!Holds(n)) continue;
        const char* text = lines[n % kLines].Get();
        if (!text[0]) continue;
        plat::Rect r = row;
        target->DrawText(text, &r, ToColorRef(colours[n % kLines]), GetFont(), plat::DT_SINGLELINE);
        row.top += kRowHeight;
        row.bottom += kRowHeight;
    }
    return 0;
}

// ---- ToastList ----

ToastList::~ToastList() { ToastList::Release(); }

void ToastList::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    Control::SetChildren(newChildren, newChildLayout);
    // Boxes and highlights stay hidden until an entry fills their slot; each text rectangle is the
    // frame's rectangle at this moment.
    for (int32_t k = 0; k < kEntries; ++k) {
        frames[k] = GetChild(static_cast<uint32_t>(2 * k));
        highlights[k] = GetChild(static_cast<uint32_t>(2 * k + 1));
        textRects[k] = frames[k] ? frames[k]->Rect() : RECT{};
        if (Animation* a = frames[k] ? frames[k]->GetAnimation() : nullptr) {
            a->SetMode(2);
            a->SetRestFrame(1);
            a->SetVisible(0);
        }
        if (Animation* a = highlights[k] ? highlights[k]->GetAnimation() : nullptr) {
            a->SetMode(1);
            a->SetRestFrame(0);
            a->Play(0, 200, 0, 0);
            a->SetVisible(0);
        }
    }
}

bool ToastList::AddLine(const char* text, uint32_t colour)
{
    if (!text) return false;
    std::lock_guard<CriticalSectionLock> hold(lock);
    // When all three are shown, the entries shift down one and the new line takes slot 2.
    if (count == kEntries) {
        entries[0] = entries[1];
        entries[1] = entries[2];
    } else {
        ++count;
    }
    Entry& e = entries[count - 1];
    CopyTextBounded(e.text, sizeof e.text, text);
    e.stamp = TickTimeOrZero();
    e.state = 1;
    e.colour = colour;
    return true;
}

void ToastList::Expire()
{
    std::lock_guard<CriticalSectionLock> hold(lock);
    const uint32_t now = TickTimeOrZero();
    for (int32_t k = 0; k < count;) {
        // Unsigned subtraction keeps the age right across a wrap of the tick timer.
        const uint32_t age = now - entries[k].stamp;
        if (age > kGoneMs) {
            for (int32_t j = k; j + 1 < count; ++j) entries[j] = entries[j + 1];
            --count;
            // k is not advanced, so the entry just moved into slot k is checked next.
            continue;
        }
        if (age > kFadeMs) entries[k].state = 2;
        ++k;
    }
    // Slots past count are marked empty so that Render hides their boxes.
    for (int32_t k = count; k < kEntries; ++k) entries[k].state = 0;
}

int ToastList::Render(DXSurface* target)
{
    Expire();
    for (int32_t k = 0; k < kEntries; ++k) {
        const Entry& e = entries[k];
        Animation* frame = frames[k] ? frames[k]->GetAnimation() : nullptr;
        Animation* light = highlights[k] ? highlights[k]->GetAnimation() : nullptr;
        if (e.state == 0) {
            if (frame) frame->SetVisible(0);
            if (light) light->SetVisible(0);
            continue;
        }
        if (frame) {
            frame->SetVisible(1);
            frame->Update(target);
        }
        if (light) {
            light->SetVisible(1);
            if (e.state == 1) {
                // A new entry's highlight is switched to mode 3 only once, so its play is not
                // restarted every frame; a faded entry's highlight is set to mode 2 on each pass.
                if (light->GetMode() != 3) {
                    light->SetMode(3);
                    light->SetRestFrame(1);
                }
            } else {
                light->SetMode(2);
                light->SetRestFrame(1);
            }
            light->Update(target);
        }
        if (target && e.text[0]) {
            // The text goes in the frame's rectangle saved in SetChildren, centred vertically.
            plat::Rect r{textRects[k].left, textRects[k].top, textRects[k].right, textRects[k].bottom};
            target->DrawText(e.text, &r, ToColorRef(e.colour), GetFont(), plat::DT_SINGLELINE | plat::DT_VCENTER);
        }
    }
    return 0;
}

int ToastList::Release()
{
    // The six children are freed here, and the cached frame and highlight pointers are cleared
    // with them.
    FreeChildren();
    for (int32_t k = 0; k < kEntries; ++k) frames[k] = highlights[k] = nullptr;
    return TextLabel::Release();
}
