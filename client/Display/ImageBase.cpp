/*
 * Implements the shared parts of a named picture: resetting it to the new-image state, drawing the
 * current frame, selecting and looking up frames, and frame bounds. Draw shifts the position by
 * the current frame's record and turns a null target into the live display's back buffer. It then
 * calls drawCallback, and returns 1 while that is null.
 */
#include "Display/ImageBase.h"

#include "Display/DXSurface.h"
#include "Display/Display.h"

#include <cstring>

ImageBase::ImageBase() = default;

void ImageBase::ResetImage()
{
    display = nullptr;
    std::memset(name, 0, sizeof name);
    header = ImageFileHeader{};
    frames.clear();
    pixels.clear();
    alphas.clear();
    frameWidths.clear();
    frameHeights.clear();
    currentFrame = 0;
    clipRect = plat::Rect{};
    drawMode = 0;
    layer = 0;
    // Slot 3 matches the member's default, so a reset image equals a new one.
    packSlot = 3;
    loadState = 0;
    solidColour = 0;
    opacity = 0;
    drawCallback = nullptr;
}

int ImageBase::Draw(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src)
{
    if (!target) {
        // With no display and load state 1 or 2, the virtual Reload runs first. If the display is
        // still null, LiveDisplay returns null and Draw ends with 1.
        if (!display && (loadState == 1 || loadState == 2)) Reload();
        if (!LiveDisplay()) return 1;
        target = display->GetBackBuffer();
        if (!target) return 1;
    }
    // For example, a record with x 5 and y -2 turns a call at (100, 50) into a draw at (105, 48).
    if (currentFrame < frames.size()) {
        x += frames[currentFrame].x;
        y += frames[currentFrame].y;
    }
    if (!drawCallback) return 1;
    return (this->*drawCallback)(target, x, y, src);
}

Display* ImageBase::LiveDisplay()
{
    // Only a non-null display is refreshed, so a released image stays without one.
    if (display) display = g_Display;
    return display;
}

uint32_t ImageBase::SetFrame(uint32_t index)
{
    if (index < header.frameCount) currentFrame = index;
    return header.frameCount;
}

FrameRecord* ImageBase::GetFrameRecord(int32_t index)
{
    const uint32_t i = index == -1 ? currentFrame : static_cast<uint32_t>(index);
    // An index of -1 maps to currentFrame and any other negative is refused. i is checked against
    // both the header count and the record vector, since the two can disagree.
    if (index < -1 || i >= header.frameCount || i >= frames.size()) return nullptr;
    return &frames[i];
}

void ImageBase::SetName(const char* text)
{
    std::memset(name, 0, sizeof name);
    // At most 255 characters are copied, so the memset above leaves a terminating zero.
    if (text) std::strncpy(name, text, sizeof name - 1);
}

void ImageBase::GetFrameBounds(plat::Rect* out, int32_t frameNumber) const
{
    if (!out) return;
    if (frameNumber < 1 || static_cast<size_t>(frameNumber) > frames.size() || frameNumber > header.frameCount) {
        *out = plat::Rect{-100, -100, -100, -100};
        return;
    }
    // The number is 1-based. A record at (10, 20) of size 30×40 gives {10, 20, 40, 60}.
    const FrameRecord& r = frames[static_cast<size_t>(frameNumber - 1)];
    *out = plat::Rect{r.x, r.y, r.x + r.width, r.y + r.height};
}

void ImageBase::GetBounds(plat::Rect* out) const { GetFrameBounds(out, 1); }

int32_t ImageBase::GetWidth() const { return frames.empty() ? 0 : frames[0].width; }
