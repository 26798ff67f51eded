#pragma once
// Run-length sprites (.kvi, .kva entries): frames kept in memory as runs of
// visible pixels in the display's layout and drawn in software onto a locked
// surface, which is what makes the blending modes possible: 2 copy, 3 half
// mix with the screen, 5 per-pixel alpha plane, 6 solid tint.
//
// Frame data in memory, per frame: runs {n, x, y, n pixels} and a 0 ending
// them; with magic 0x555A one alpha byte per run pixel, in run order. Every
// frame is checked at load (runs inside the entry's pixel bytes, a 0 at the
// end, enough alpha bytes); a frame that fails is kept as an empty frame, so
// a damaged pack draws nothing there instead of reading past its data.
#include "Display/ImageBase.h"

#include <cstddef>
#include <cstdint>

class DXSprite : public ImageBase {
public:
    DXSprite();
    ~DXSprite() override = default;

    // Frees the frame records, every frame's runs and alpha plane.
    int Release() override;
    // A sprite has no opaque form: returns 1 and draws nothing.
    int DrawOpaque(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src) override;
    // Draws the current frame by the draw mode; 0 (also when nothing shows).
    int DrawBlended(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src) override;
    // 1 when the entry was read; a missing entry is reported, a bad header
    // refused silently. A null name only sets the sprite up.
    int Load(const char* entryName, int32_t slot, int32_t layerIndex) override;
    void SetDrawMode(uint16_t mode) override;
    // A sprite has no surfaces, but the display it was drawn on is about to
    // be replaced when these are called (a display-mode change): it lets go
    // of it, keeping its runs, and takes the new one when next drawn.
    void ReleaseSurfaces() override;
    int32_t Reload() override;

    // Reads an entry already in memory (the pack read is Load's).
    int LoadFromMemory(const char* entryName, const uint8_t* data, size_t size, int32_t slot, int32_t layerIndex);

    // One solid frame of colour (display layout) at percent strength, drawn
    // in mode 6 with a source rectangle giving its size. Weights run over
    // 0..256, so 100 % covers the screen fully; above 100 counts as 100.
    void MakeSolid(uint16_t colour, uint16_t percent);

    // Run data of frame index (0-based), null when the frame has none.
    const uint16_t* GetFramePixels(uint32_t index) const;
    // Length of that data in uint16 words (the ending 0 included).
    size_t GetFramePixelCount(uint32_t index) const;
};

// Checks one frame's run data: every run has n >= 1 and lies inside the
// words given, a 0 ends the runs, and (alphaBytes >= 0) the frame has an
// alpha byte for every run pixel. Returns the words up to and with the 0,
// or 0 when the frame is malformed.
size_t CheckSpriteRuns(const uint16_t* words, size_t count, int64_t alphaBytes);
