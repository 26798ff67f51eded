#pragma once
// Run-length sprites: frames stored as runs of visible pixels and drawn in
// software onto a locked surface.
#include "Display/ImageBase.h"

// INTERIM: the run-length sprite comes with the sprite work; until then a
// sprite loads nothing and draws nothing.
class DXSprite : public ImageBase {
public:
    DXSprite();
    ~DXSprite() override = default;
    int Release() override;
    int DrawOpaque(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src) override;
    int DrawBlended(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src) override;
    int Load(const char* entryName, int32_t slot, int32_t layerIndex) override;
    void SetDrawMode(uint16_t mode) override;
};
