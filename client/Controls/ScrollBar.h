#pragma once
// The scroll bar of lists and of the chat log (kind 0x02). It holds the first
// visible item of a list, 0 .. range - page, draws its four children (the
// back and forward arrows, the thumb and the track), handles arrow clicks
// and drags in the track or on the thumb itself, and reports every change
// of position to its owner: event 13 (a 18, b the steps, positive) forward,
// 14 (a 19, b the steps, negative) back.
//
// The record's text is "V7_SBS_VERT PAGE RANGE" or "V7_SBS_HORZ PAGE RANGE".
#include "Controls/Control.h"

#include <cstddef>

class ScrollBar : public Control {
public:
    enum : int32_t { kOther = 0, kVertical = 1, kHorizontal = 2 };
    enum : int32_t { kBackArrow = 0, kForwardArrow = 1, kThumb = 2, kTrack = 3 };

    // Mouse input and cursor tracking on; the bar's rectangle from the hit
    // table (a horizontal bar's grows by 1 px at each side); the text parsed.
    int Create(uint32_t code, const ControlRecord* record) override;
    int Release() override;
    // While dragging: the cursor within the track's extent sets the position.
    int Update() override;
    // Press on the track (the thumb jumps under the cursor) or the thumb
    // starts a drag; on an arrow it steps once. Release ends the drag.
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    // Places the children's pictures at the bar, takes their hit rectangles
    // as the part rectangles and works out the pixels per step.
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;

    // A negative count changes nothing.
    void SetRange(int32_t count, int32_t newPosition);
    void SetPosition(int32_t newPosition, int32_t notify);
    void ScrollSteps(int32_t steps);
    void ScrollByPixels(double pixels);
    void SetPositionFromPixel(int32_t offset, int32_t notify);

    int32_t GetPosition() const { return position; }
    int32_t GetRange() const { return range; }
    int32_t GetPage() const { return page; }
    int32_t GetOrientation() const { return orientation; }
    int32_t IsDragging() const { return dragging; }
    double GetPixelsPerStep() const { return pixelsPerStep; }
    const RECT& GetBarRect() const { return barRect; }
    // 0 back arrow, 1 forward arrow, 2 thumb, 3 track; empty for a missing child.
    const RECT& GetPartRect(int32_t part) const { return partRects[part & 3]; }

private:
    bool Vertical() const { return orientation == kVertical; }
    // Position p clamped to 0 .. range - page.
    int32_t Clamp(int64_t p) const;
    void ComputePixelsPerStep();
    void PutThumbPicture();
    // The thumb follows the position; the owner hears of a change delta.
    void MoveThumb(int32_t delta, int32_t notify);
    // Pictures of a screen's bar stay while a popup covers the screen.
    bool MayTouchPictures() const;
    Control* Part(int32_t part) const { return GetChild(static_cast<uint32_t>(part)); }

    Control* pressedArrow = nullptr;
    int32_t orientation = kOther;
    RECT barRect{};
    RECT partRects[4]{};
    int32_t position = 0;
    int32_t range = 0;
    int32_t page = 0;
    int32_t dragging = 0;
    double pixelsPerStep = 0;
    uint32_t thumbCode = 0; // the thumb's hit-table entry
};

// The bar's text: the orientation word and the page and range that follow
// it, read within the record's field. Missing or malformed numbers are 0;
// negative ones are 0 as well.
struct ScrollBarText {
    int32_t orientation = ScrollBar::kOther;
    int32_t page = 0;
    int32_t range = 0;
};
ScrollBarText ParseScrollBarText(const char* text, size_t size);
