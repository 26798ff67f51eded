#pragma once
// Base of every named 2D picture: the entry's header and frame records, the
// per-frame pixel copies, the current frame, the clip rectangle, the draw
// mode and the draw routine the mode selects.
#include "Display/ImageEntry.h"
#include "Utility/ObjectBase.h"
#include "platform/video/VideoTypes.h"

#include <cstdint>
#include <vector>

class Display;
class DXSurface;

class ImageBase : public ObjectBase {
public:
    using DrawRoutine = int (ImageBase::*)(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src);

    ImageBase();
    ~ImageBase() override = default;

    int Release() override = 0;
    const char* GetName() override { return name; }
    uint32_t GetId() override { return 0; }
    virtual int DrawOpaque(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src) = 0;
    virtual int DrawBlended(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src) = 0;
    virtual int Load(const char* entryName, int32_t slot, int32_t layerIndex) = 0;
    virtual void SetDrawMode(uint16_t mode) = 0;
    virtual void ReleaseSurfaces() {}
    virtual int32_t Reload() { return 0; }

    // Draws the current frame; a null target means the back buffer (and
    // reloads a released image first). No display: returns 1, draws nothing.
    int Draw(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src);

    void SetDisplay(Display* d) { display = d; }
    Display* GetDisplay() const { return display; }
    // The display a loaded image draws through: the one there is now. A
    // display-mode change replaces the display, and an image the registry
    // does not hold (a chart thumbnail) is not told; null when released.
    Display* LiveDisplay();
    // Selects frame index (0-based) when it exists; returns the frame count.
    uint32_t SetFrame(uint32_t index);
    uint32_t GetFrame() const { return currentFrame; }
    uint16_t GetFrameCount() const { return header.frameCount; }
    // −1 = the current frame; an index out of range gives null.
    FrameRecord* GetFrameRecord(int32_t index);
    void SetName(const char* text);
    // Frame 0's record as a rectangle; −100 in all four places without one.
    void GetBounds(plat::Rect* out) const;
    // The same for the 1-based frameNumber; −100 ×4 when out of range.
    void GetFrameBounds(plat::Rect* out, int32_t frameNumber) const;
    // Width of frame 0's record (0 without records).
    int32_t GetWidth() const;
    uint16_t GetDrawMode() const { return drawMode; }
    int32_t GetLayer() const { return layer; }
    int32_t GetPackSlot() const { return packSlot; }
    int32_t GetLoadState() const { return loadState; }

    // Back to the state of a new image.
    void ResetImage();

    Display* display = nullptr;
    char name[256] = {};
    ImageFileHeader header;
    std::vector<FrameRecord> frames;
    std::vector<std::vector<uint16_t>> pixels; // per frame, file (555) pixels or runs
    std::vector<std::vector<uint8_t>> alphas;  // per frame, with magic 0x555A
    std::vector<uint32_t> frameWidths, frameHeights;
    uint32_t currentFrame = 0;
    plat::Rect clipRect;
    uint16_t drawMode = 0;
    int32_t layer = 0;
    int32_t packSlot = 3;
    int32_t loadState = 0;
    uint16_t solidColour = 0;
    uint16_t opacity = 0;
    DrawRoutine drawCallback = nullptr;
};
