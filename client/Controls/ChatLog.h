#pragma once
// The chat screens' two text controls: the chat log (kind 0x80), the last
// 100 lines with a colour each, scrolled with a scroll bar; and the toast
// list (kind 0x90), up to three short-lived lines in framed boxes that fade
// after 3 s and go after 10 s. Both draw in the label's font.
#include "Controls/TextLabel.h"
#include "Utility/CriticalSectionLock.h"
#include "Utility/TextBuffer.h"

#include <cstdint>

class ScrollBar;

class ChatLogBox : public TextLabel {
public:
    static constexpr int32_t kLines = 100;
    static constexpr int32_t kRowHeight = 17;

    // As the label; the visible lines are the rows of 17 px the rectangle holds.
    int Create(uint32_t code, const ControlRecord* record) override;
    // The log's scroll bar (the owner sets it once the controls are built;
    // null for none). Its events reach the owner, which calls Scroll.
    void SetScrollBar(ScrollBar* bar) { scrollBar = bar; }
    ScrollBar* GetScrollBar() const { return scrollBar; }
    // Adds a line (at most 255 bytes, cut at a character boundary) in its
    // colour. A view at the end follows it; a view scrolled back stays. The
    // scroll bar is told after the lines are let go of, so the owner's
    // Scroll from its event finds them free. False for a null text.
    bool AddLine(const char* text, uint32_t colour);
    // Moves the first visible line by delta, kept within the lines held and
    // the scroll bar's range, and sets the bar to match without an event.
    bool Scroll(int32_t delta);
    int32_t GetLineCount() const { return lineCount; }
    int32_t GetScrollPos() const { return firstVisible; }
    void SetScrollPos(int32_t first);
    int32_t GetVisibleLines() const { return visibleLines; }
    // Line n (counted from the first ever added); null for a line not held.
    const char* GetLine(int32_t n) const;
    uint32_t GetLineColour(int32_t n) const;
    // The visible lines on 17-px rows, the right 25 px left to the scroll
    // bar. Nothing without a target.
    int Render(DXSurface* target) override;

private:
    bool Holds(int32_t n) const { return n >= 0 && n < lineCount && n >= lineCount - kLines; }

    TextBuffer lines[kLines];
    uint32_t colours[kLines] = {};
    ScrollBar* scrollBar = nullptr;
    int32_t lineCount = 0;
    int32_t firstVisible = 0;
    int32_t visibleLines = 0;
    CriticalSectionLock lock;
};

class ToastList : public TextLabel {
public:
    static constexpr int32_t kEntries = 3;
    static constexpr uint32_t kFadeMs = 3000;
    static constexpr uint32_t kGoneMs = 10000;

    struct Entry {
        char text[256];
        uint32_t stamp;  // tick-timer ms
        int32_t state;   // 0 none, 1 new, 2 faded
        uint32_t colour; // 0x00RRGGBB
    };

    // Frames from children 0, 2 and 4, highlights from 1, 3 and 5; a child
    // the group lacks leaves its box out.
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;
    // The oldest line goes when three are shown. False for a null text.
    bool AddLine(const char* text, uint32_t colour);
    // Lines older than 10 s go (the later ones move up), older than 3 s fade;
    // then each box, its highlight and its text are drawn.
    int Render(DXSurface* target) override;
    // The six children are this list's to free.
    ~ToastList() override;
    int Release() override;

    int32_t GetCount() const { return count; }
    const Entry& GetEntry(int32_t k) const { return entries[k < 0 ? 0 : k >= kEntries ? kEntries - 1 : k]; }

private:
    void Expire();

    Control* frames[kEntries] = {};
    Control* highlights[kEntries] = {};
    int32_t count = 0;
    Entry entries[kEntries] = {};
    RECT textRects[kEntries] = {};
    CriticalSectionLock lock;
};
