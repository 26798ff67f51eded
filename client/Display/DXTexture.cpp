/*
 * Builds and draws a textured quad for one frame of a surface that the surface registry owns.
 * Create takes the display's raster system and device, finds or loads the picture through the
 * registry, and then calls BuildBuffers. BuildBuffers writes the six-vertex template into the
 * shape buffer, copies it into the view buffer, and derives the scale from the surface's clip
 * rectangle. Render binds the frame's picture, and optionally its alpha picture in stage 1, then
 * draws the view buffer one 96-byte triangle at a time. The setters only store position, rotation
 * and scale; nothing reaches the device until ApplyWorld or SetWorld runs.
 */
#include "Display/DXTexture.h"

#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/SurfaceRegistry.h"
#include "Utility/ErrorReport.h"
#include "platform/raster/SurfaceView.h"

#include <algorithm>
#include <cstring>

namespace {
const char* const kSource = "Display\\DXTexture";
} // namespace

// out must hold six vertices (192 bytes, the size of the shape buffer); every vertex is white and
// its two uv pairs are equal.
void DXTexture::WriteTemplate(Vertex* out)
{
    // Corners of the cube with coordinates ±1 (0..3 at z −1), index list
    // 0, 1, 2, 0, 2, 3, then the texture coordinates of each corner.
    static const float corners[4][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const int index[6] = {0, 1, 2, 0, 2, 3};
    // Expands the index list into a plain triangle list: the first triangle is corners 0, 1, 2 and
    // the second is 0, 2, 3.
    for (int i = 0; i < 6; ++i) {
        const int c = index[i];
        out[i] = Vertex{corners[c][0], corners[c][1], corners[c][2], 0xFFFFFFFFu, uv[c][0], uv[c][1], uv[c][0], uv[c][1]};
    }
}

// Only the vertex buffers are let go; the surface stays with the registry.
DXTexture::~DXTexture() { Release(); }

void DXTexture::Release()
{
    if (m_pvbShape) {
        m_pvbShape->Release();
        m_pvbShape = nullptr;
    }
    if (m_pvbView) {
        m_pvbView->Release();
        m_pvbView = nullptr;
    }
}

// triangleCount is set before BuildBuffers because the view buffer's size comes from it: 2 × 96 =
// 192 bytes.
plat::HRESULT DXTexture::Create(int32_t packSlot, const char* name, int32_t)
{
    display = g_Display;
    // Without a display nothing else is set, and the quad keeps no device.
    if (!display) return plat::E_FAIL;
    m_pD3D = display->GetDirect3D();
    m_pd3dDevice = display->GetD3DDevice();
    triangleCount = 2;
    if (g_SurfaceRegistry) {
        g_SurfaceRegistry->FindOrLoadSurface(&m_pSurface, name, packSlot, 0);
        // A failed load leaves an unregistered object that nobody would
        // delete; the quad then has no picture and draws nothing.
        if (m_pSurface && !g_SurfaceRegistry->Contains(m_pSurface, 0)) {
            m_pSurface->Release();
            delete m_pSurface;
            m_pSurface = nullptr;
        }
    }
    // Buffers are built even without a picture; the scale then comes out 0 × 0.
    return BuildBuffers(kSource);
}

plat::HRESULT DXTexture::BuildBuffers(const char* sourceFile)
{
    using namespace plat;
    // Without a 3D device (the set-up reported it) there is nothing to build.
    if (!m_pD3D || !m_pd3dDevice) return E_FAIL;
    // Drops any earlier buffers first, so a rebuild holds only the new pair.
    Release();
    // 192 bytes is six 32-byte vertices, the whole template.
    HRESULT hr = m_pD3D->CreateVertexBuffer(kFVF, 192, &m_pvbShape);
    if (Failed(hr)) {
        ReportHResult(hr, "m_pd3dDevice->CreateVertexBuffer Failed", -1, sourceFile);
        return hr;
    }
    void* data = nullptr;
    hr = m_pvbShape->Lock(&data, nullptr);
    if (Failed(hr)) {
        ReportHResult(hr, "m_pvbShape->Lock", -1, sourceFile);
        return hr;
    }
    WriteTemplate(static_cast<Vertex*>(data));
    m_pvbShape->Unlock();

    // Example: a clip of 800 × 600 gives scale (1.0, 0.75), so the ±1 square spans 2 × 1.5 units,
    // which is 800 × 600 pixels at 400 pixels per unit.
    const Rect clip = m_pSurface ? m_pSurface->GetClipRect() : Rect{};
    scale[0] = static_cast<float>(clip.Width()) * 0.00125f;
    scale[1] = static_cast<float>(clip.Height()) * 0.00125f;
    scale[2] = 1.0f;
    position[0] = position[1] = position[2] = 0;
    rotation[0] = rotation[1] = rotation[2] = 0;

    // 96 bytes is one triangle of three 32-byte vertices.
    const uint32_t bytes = static_cast<uint32_t>(triangleCount) * 96u;
    hr = m_pD3D->CreateVertexBuffer(kFVF, static_cast<uint32_t>(triangleCount) * 96u, &m_pvbView);
    if (Failed(hr)) {
        m_pvbView = nullptr;
        ReportHResult(hr, "m_pD3D->CreateVertexBuffer Failed", -1, sourceFile);
        return hr;
    }
    void* view = nullptr;
    uint32_t viewSize = 0, shapeSize = 0;
    hr = m_pvbView->Lock(&view, &viewSize);
    if (Failed(hr)) {
        ReportHResult(hr, "m_pvbView->Lock", -1, sourceFile);
        return hr;
    }
    // Both buffers are locked at once for the copy; if this second lock fails, the view is
    // unlocked so it is not left locked.
    hr = m_pvbShape->Lock(&data, &shapeSize);
    if (Failed(hr)) {
        m_pvbView->Unlock();
        ReportHResult(hr, "m_pvbShape->Lock", -1, sourceFile);
        return hr;
    }
    // The shape holds two triangles' worth of template; copy no more than
    // either buffer has.
    std::memcpy(view, data, std::min({bytes, viewSize, shapeSize}));
    m_pvbView->Unlock();
    hr = m_pvbShape->Unlock();
    if (Failed(hr)) {
        ReportHResult(hr, "m_pvbShape->Unlock", -1, sourceFile);
        return hr;
    }
    return S_OK;
}

plat::HRESULT DXTexture::DrawTriangles(const char* sourceFile)
{
    using namespace plat;
    // Returns success rather than an error, so a quad without buffers is silently skipped.
    if (!m_pvbView) return S_OK; // its buffers failed at creation: not drawn
    void* data = nullptr;
    uint32_t size = 0;
    HRESULT hr = m_pvbView->Lock(&data, &size);
    if (Failed(hr)) return hr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Counts only the whole triangles in the locked size. A negative triangleCount draws nothing,
    // and a triangleCount of 3 on a 192-byte buffer draws 2.
    const uint32_t available = size / 96u;
    for (uint32_t i = 0; i < static_cast<uint32_t>(triangleCount > 0 ? triangleCount : 0) && i < available; ++i) {
        // Each triangle is a separate three-vertex call starting at its own 96-byte offset.
        hr = m_pd3dDevice->DrawPrimitive(PrimitiveType::TriangleList, kFVF, bytes + i * 96u, 3, 0);
        if (Failed(hr)) {
            ReportHResult(hr, "m_pd3dDevice->DrawPrimitive Fail", -1, sourceFile);
            m_pvbView->Unlock();
            return hr;
        }
    }
    m_pvbView->Unlock();
    return S_OK;
}

plat::HRESULT DXTexture::Render()
{
    using namespace plat;
    // Frames are 1-based here, so the surface is given frame − 1.
    if (frame == 0) return S_OK;
    if (!m_pd3dDevice || !m_pSurface) return S_OK;
    m_pSurface->SetFrame(static_cast<uint32_t>(frame - 1));
    // A picture whose surfaces were let go comes back before it is drawn.
    if (!m_pSurface->GetDDS() && (m_pSurface->GetLoadState() == 1 || m_pSurface->GetLoadState() == 2)) {
        // The frame is selected again on the reloaded image before it is drawn.
        m_pSurface->Reload();
        m_pSurface->SetFrame(static_cast<uint32_t>(frame - 1));
    }
    RasterDevice* dev = m_pd3dDevice;
    // Stage 0 outputs the texture colour alone (SELECTARG1); the diffuse argument is not used.
    dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev->SetTextureStageState(0, StageState::TexCoordIndex, 0);
    dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
    dev->SetTextureStageState(0, StageState::ColorArg2, TA_DIFFUSE);
    dev->SetTextureStageState(0, StageState::ColorOp, TOP_SELECTARG1);
    PixelView picture = ViewOfSurface(m_pSurface->GetDDS());
    HRESULT hr = dev->SetTexture(0, picture.IsValid() ? &picture : nullptr);
    if (Failed(hr)) {
        ReportHResult(hr, "m_pd3dDevice->SetTexture( 0, m_pSurface->GetDDS() )", -1, kSource);
        // Each failure turns alpha blending back off before returning, as the normal path does.
        dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
        return hr;
    }
    PixelView alpha = ViewOfSurface(m_pSurface->GetDDSAlpha());
    // With flag 2 and a valid alpha picture, stage 1 multiplies that picture by stage 0's result
    // through the second uv pair.
    if ((flags & 2) && alpha.IsValid()) {
        dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
        dev->SetTextureStageState(1, StageState::ColorArg1, TA_TEXTURE);
        dev->SetTextureStageState(1, StageState::ColorArg2, TA_CURRENT);
        dev->SetTextureStageState(1, StageState::ColorOp, TOP_MODULATE);
        hr = dev->SetTexture(1, &alpha);
        if (Failed(hr)) {
            ReportHResult(hr, "m_pd3dDevice->SetTexture( 1, m_pSurface->GetDDSAlpha() )", -1, kSource);
            dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
            return hr;
        }
    } else {
        // Otherwise stage 1 is switched off, so stage-1 settings from an earlier draw do not apply
        // to this quad.
        dev->SetTextureStageState(1, StageState::ColorOp, TOP_DISABLE);
        dev->SetTextureStageState(1, StageState::AlphaOp, TOP_DISABLE);
    }
    // The draw result is returned only after the textures and the blend state have been cleared.
    hr = DrawTriangles(kSource);
    // The device keeps no view of the picture once it is drawn.
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
    return hr;
}

// Builds the matrix from the stored rotation, scale and position, in that order, and hands it to
// SetWorld.
void DXTexture::ApplyWorld()
{
    float m[16];
    Identity(m);
    Rotate3(m, rotation[0], rotation[1], rotation[2]);
    Scale(m, scale[0], scale[1], scale[2]);
    Translate(m, position[0], position[1], position[2]);
    SetWorld(m);
}

void DXTexture::SetWorld(const float* matrix)
{
    // Without a device this does nothing; a null matrix means identity.
    if (!m_pd3dDevice) return;
    float identity[16];
    if (!matrix) {
        Identity(identity);
        matrix = identity;
    }
    m_pd3dDevice->SetTransform(plat::TransformType::World, matrix);
}

void DXTexture::SetPosition(float x, float y, float z)
{
    position[0] = x;
    position[1] = y;
    position[2] = z;
}

void DXTexture::SetScreenPosition(int32_t x, int32_t y)
{
    if (!m_pSurface) return;
    const FrameRecord* r = m_pSurface->GetFrameRecord(-1);
    const FrameRecord none{};
    if (!r) r = &none;
    const plat::Rect c = m_pSurface->GetClipRect();
    const int32_t rw = r->width, rh = r->height;
    // Pixel (400, 300) maps to 0, and 0.0025 is one pixel in units; y is flipped. Example: record
    // (0, 0, 100 × 50), clip right 800, bottom 600, x 350, y 275 gives x (350 + 350 − 400 − 0.5) ×
    // 0.0025 = 0.74875 and y (300 − 275 − 275 − 0.5) × 0.0025 = −0.62625. The halving truncates.
    position[0] = (static_cast<float>(r->x + x + (c.right - rw) / 2 - 400) - 0.5f) * 0.0025f;
    position[1] = (static_cast<float>(300 - (c.bottom - rh) / 2 - r->y - y) - 0.5f) * 0.0025f;
    position[2] = 0;
}

void DXTexture::SetScale3(float sx, float sy, float sz)
{
    scale[0] = sx;
    scale[1] = sy;
    scale[2] = sz;
}

void DXTexture::SetRotation(float degreesX, float degreesY, float degreesZ)
{
    rotation[0] = degreesX;
    rotation[1] = degreesY;
    rotation[2] = degreesZ;
}

void DXTexture::MultiplyScale(float f)
{
    // scaleFactor tracks the combined factor applied to x and y; z is never scaled here.
    scaleFactor *= f;
    scale[0] *= f;
    scale[1] *= f;
}

void DXTexture::SetScale(float f)
{
    // Divides out the earlier factor so the factors do not stack. Example: a base of 1.0,
    // SetScale(2) gives 2.0, and then SetScale(3) gives 3.0, not 6.0.
    if (scaleFactor != 1.0f) {
        scale[0] /= scaleFactor;
        scale[1] /= scaleFactor;
        scaleFactor = 1.0f;
    }
    if (f != 1.0f) MultiplyScale(f);
}
