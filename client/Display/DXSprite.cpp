#include "Display/DXSprite.h"

// INTERIM: see DXSprite.h.
DXSprite::DXSprite() { SetDrawMode(2); }
int DXSprite::Release()
{
    ResetImage();
    return 0;
}
int DXSprite::DrawOpaque(DXSurface*, int32_t, int32_t, const plat::Rect*) { return 1; }
int DXSprite::DrawBlended(DXSurface*, int32_t, int32_t, const plat::Rect*) { return 0; }
int DXSprite::Load(const char*, int32_t, int32_t) { return 0; }
void DXSprite::SetDrawMode(uint16_t mode)
{
    drawMode = mode;
    drawCallback = mode == 1 ? &ImageBase::DrawOpaque : &ImageBase::DrawBlended;
}
