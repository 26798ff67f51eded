#pragma once
// A full-page quad with a generated grey-level page: the chart player's
// darkening overlay (multiplied with the screen) and its additive note page.
// Page pixel (c, r) covers screen pixel (c, r), so the side columns of the
// page fall on the playfields.
#include "Display/DXTexture.h"

class DXNTexture : public DXTexture {
public:
    DXNTexture() { frame = 1; }
    ~DXNTexture() override;

    // mode 1 fade-out, 2 fade-in, 3 bump, 99 black; 0 on success.
    plat::HRESULT Create(int32_t mode);
    plat::HRESULT RenderMultiply();
    plat::HRESULT RenderAdditive();
    // Releases and deletes the page and the mask, and both vertex buffers.
    void Release();
    DXSurface* GetMask() const { return mask; }

    DXSurface* mask = nullptr;

private:
    // The page's surface, rebuilt from its pixel copy when it was let go or lost.
    static void EnsureUploaded(DXSurface* page);
    // Stage 0 selects the first picture; with a second one, stage 1 takes
    // the first from it.
    plat::HRESULT RenderPass(DXSurface* first, DXSurface* subtracted);
};
