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

plat::HRESULT DXNTexture::RenderMultiply()
{
    using namespace plat;
    if (frame == 0) return S_OK;
    if (!m_pd3dDevice || !m_pSurface) return S_OK;
    EnsureUploaded(m_pSurface);
    m_pSurface->SetFrame(static_cast<uint32_t>(frame - 1));
    RasterDevice* dev = m_pd3dDevice;
    dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev->SetTextureStageState(0, StageState::TexCoordIndex, 0);
    dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
    dev->SetTextureStageState(0, StageState::ColorOp, TOP_SELECTARG1);
    // The view must outlive the drawing: bind and draw in one scope.
    PixelView view = ViewOfSurface(m_pSurface->GetDDS());
    HRESULT hr = dev->SetTexture(0, view.IsValid() ? &view : nullptr);
    if (Failed(hr)) {
        ReportHResult(hr, "m_pd3dDevice->SetTexture( 0, m_pSurface->GetDDS() )", -1, kSource);
        dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
        return hr;
    }
    dev->SetTextureStageState(1, StageState::ColorOp, TOP_DISABLE);
    dev->SetTextureStageState(1, StageState::AlphaOp, TOP_DISABLE);
    hr = DrawTriangles(kSource);
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
    return hr;
}

plat::HRESULT DXNTexture::RenderAdditive()
{
    using namespace plat;
    if (frame == 0) return S_OK;
    if (!m_pd3dDevice || !m_pSurface || !mask) return S_OK;
    EnsureUploaded(m_pSurface);
    EnsureUploaded(mask);
    m_pSurface->SetFrame(static_cast<uint32_t>(frame - 1));
    RasterDevice* dev = m_pd3dDevice;
    dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev->SetTextureStageState(0, StageState::TexCoordIndex, 0);
    dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
    dev->SetTextureStageState(0, StageState::ColorOp, TOP_SELECTARG1);
    PixelView maskView = ViewOfSurface(mask->GetDDS());
    PixelView pageView = ViewOfSurface(m_pSurface->GetDDS());
    HRESULT hr = dev->SetTexture(0, maskView.IsValid() ? &maskView : nullptr);
    if (!Failed(hr)) {
        dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
        dev->SetTextureStageState(1, StageState::ColorArg1, TA_TEXTURE);
        dev->SetTextureStageState(1, StageState::ColorArg2, TA_CURRENT);
        dev->SetTextureStageState(1, StageState::ColorOp, TOP_SUBTRACT);
        hr = dev->SetTexture(1, pageView.IsValid() ? &pageView : nullptr);
    }
    if (Failed(hr)) {
        ReportHResult(hr, "m_pd3dDevice->SetTexture( 0, m_pSurface->GetDDS() )", -1, kSource);
        dev->SetTexture(0, nullptr);
        dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
        return hr;
    }
    dev->SetTextureStageState(2, StageState::ColorOp, TOP_DISABLE);
    dev->SetTextureStageState(2, StageState::AlphaOp, TOP_DISABLE);
    hr = DrawTriangles(kSource);
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
    return hr;
}
