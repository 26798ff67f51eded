/*
 * Builds and draws a full-page grey-level quad. Create takes the device from the global display,
 * makes a page of the asked kind plus a black mask page, builds the vertex buffers and places the
 * quad. Each render call then draws one pass through RenderPass, which rebuilds lost pages and
 * binds one or two texture stages. Release frees both pages before the base release, and the
 * destructor calls it.
 */
#include "Display/DXNTexture.h"

#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Utility/ErrorReport.h"
#include "platform/raster/SurfaceView.h"

namespace {
const char* const kSource = "Display\\DXNTexture";

DXSurface* MakePage(int32_t mode)
{
    auto* page = new DXSurface();
    switch (mode) {
    case 1: page->MakeFadeOutPage(); break;
    case 2: page->MakeFadeInPage(); break;
    case 3: page->MakeBumpPage(); break;
    default: page->MakeBlackPage(); break;
    }
    return page;
}

// The pointer is taken by reference so the owner's field is nulled, letting Create and Release run
// more than once without a second delete.
void DeletePage(DXSurface*& page)
{
    if (!page) return;
    page->Release();
    delete page;
    page = nullptr;
}
} // namespace

DXNTexture::~DXNTexture() { Release(); }

void DXNTexture::Release()
{
    DeletePage(m_pSurface);
    DeletePage(mask);
    DXTexture::Release();
}

plat::HRESULT DXNTexture::Create(int32_t mode)
{
    // Without a global display E_FAIL is returned and the old pages are kept.
    display = g_Display;
    if (!display) return plat::E_FAIL;
    m_pD3D = display->GetDirect3D();
    m_pd3dDevice = display->GetD3DDevice();
    triangleCount = 2;
    DeletePage(m_pSurface);
    DeletePage(mask);
    m_pSurface = MakePage(mode);
    mask = MakePage(99);
    const plat::HRESULT hr = BuildBuffers(kSource);
    if (plat::Failed(hr)) return hr;
    // The quad's top-left texel on the screen's top-left pixel (the rows of
    // a placement sit half a pixel low, as for every quad).
    const plat::Rect clip = m_pSurface->GetClipRect();
    // Example: an 800 × 600 clip gives x = (0 − 0.5) × 0.0025 = −0.00125 and y = (0 + 0.5) ×
    // 0.0025 = 0.00125; a clip 1024 wide moves x by 112 × 0.0025 = 0.28.
    position[0] = (static_cast<float>(clip.Width() / 2 - 400) - 0.5f) * 0.0025f;
    position[1] = (static_cast<float>(300 - clip.Height() / 2) + 0.5f) * 0.0025f;
    position[2] = 0;
    return plat::S_OK;
}

void DXNTexture::EnsureUploaded(DXSurface* page)
{
    if (!page || page->pixels.empty()) return;
    plat::Surface* s = page->GetDDS();
    if (!s) {
        page->Reload();
    } else if (s->IsLost() && !plat::Failed(s->Restore())) {
        page->Reload();
    }
    page->SetFrame(0);
}

plat::HRESULT DXNTexture::RenderMultiply() { return RenderPass(m_pSurface, nullptr); }

// The added colour is the page minus the mask, per channel, not below 0.
plat::HRESULT DXNTexture::RenderAdditive() { return mask ? RenderPass(mask, m_pSurface) : plat::S_OK; }

plat::HRESULT DXNTexture::RenderPass(DXSurface* first, DXSurface* subtracted)
{
    using namespace plat;
    // Frame 0, or a missing device or page, returns S_OK without drawing; frame f selects page
    // frame f − 1.
    if (frame == 0) return S_OK;
    if (!m_pd3dDevice || !m_pSurface) return S_OK;
    EnsureUploaded(first);
    EnsureUploaded(subtracted);
    m_pSurface->SetFrame(static_cast<uint32_t>(frame - 1));
    RasterDevice* dev = m_pd3dDevice;
    dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev->SetTextureStageState(0, StageState::TexCoordIndex, 0);
    dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
    dev->SetTextureStageState(0, StageState::ColorOp, TOP_SELECTARG1);
    // The views must outlive the drawing: bind and draw in one scope.
    PixelView firstView = ViewOfSurface(first->GetDDS());
    PixelView secondView = ViewOfSurface(subtracted ? subtracted->GetDDS() : nullptr);
    HRESULT hr = dev->SetTexture(0, firstView.IsValid() ? &firstView : nullptr);
    // The stage after the last one used is disabled to end the stage cascade: stage 1 with one
    // picture, stage 2 with two.
    const uint32_t lastStage = subtracted ? 2 : 1;
    if (!Failed(hr) && subtracted) {
        dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
        dev->SetTextureStageState(1, StageState::ColorArg1, TA_TEXTURE);
        dev->SetTextureStageState(1, StageState::ColorArg2, TA_CURRENT);
        dev->SetTextureStageState(1, StageState::ColorOp, TOP_SUBTRACT);
        hr = dev->SetTexture(1, secondView.IsValid() ? &secondView : nullptr);
    }
    // A failed bind is reported and nothing is drawn; either way both stages are unbound and
    // blending is switched off before hr is returned.
    if (Failed(hr)) {
        ReportHResult(hr, "m_pd3dDevice->SetTexture( 0, m_pSurface->GetDDS() )", -1, kSource);
    } else {
        dev->SetTextureStageState(lastStage, StageState::ColorOp, TOP_DISABLE);
        dev->SetTextureStageState(lastStage, StageState::AlphaOp, TOP_DISABLE);
        hr = DrawTriangles(kSource);
    }
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
    return hr;
}
