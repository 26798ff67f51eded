#pragma once
// A full-page quad with a generated grey-level page: the chart player's
// darkening overlay (multiplied with the screen) and its additive note page.
#include "Display/DXTexture.h"

// INTERIM (overlays): the pages and both ways of drawing come with the
// overlay work; until then an overlay has no page and draws nothing.
class DXNTexture : public DXTexture {
public:
    DXNTexture() = default;
    ~DXNTexture() override = default;
    plat::HRESULT Create(int32_t) { return plat::E_FAIL; }
    plat::HRESULT RenderMultiply() { return 0; }
    plat::HRESULT RenderAdditive() { return 0; }
};
