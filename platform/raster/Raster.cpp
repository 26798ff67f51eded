// The device objects of the rasteriser: creation, caps, states, scenes and
// vertex buffers. The drawing itself is in Rasterize.cpp.
#include "platform/raster/Raster.h"

#include <algorithm>
#include <cstring>

namespace plat {

// Returns one process-wide fault record, built on the first call. Every check in the system,
// device and buffer code reads this same object, so a test's setting also reaches objects made
// before it, until Reset.
RasterFaults& GetRasterFaults()
{
    static RasterFaults faults;
    return faults;
}

uint32_t VertexSize(uint32_t fvf)
{
    // Any bit outside these flags gives 0, so an unknown layout is refused rather than sized
    // wrongly. Example: XYZ|DIFFUSE|TEX1 = 0x142 gives 12 + 4 + 1·8 = 24 bytes.
    constexpr uint32_t known = FVF_POSITION_MASK | FVF_NORMAL | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEXCOUNT_MASK;
    if (fvf & ~known) return 0;
    uint32_t size = 0;
    // Exactly one position kind must be set: 0x006 (XYZ and XYZRHW together) matches no case and
    // gives 0.
    switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ: size = 12; break;
    case FVF_XYZRHW: size = 16; break;
    default: return 0;
    }
    if (fvf & FVF_NORMAL) size += 12;
    if (fvf & FVF_DIFFUSE) size += 4;
    if (fvf & FVF_SPECULAR) size += 4;
    // The 4-bit count field can hold up to 15, but more than eight sets makes the layout invalid.
    const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    if (sets > 8) return 0;
    return size + sets * 8;
}

// ---------------------------------------------------------------- VertexBuffer

VertexBuffer::VertexBuffer(uint32_t fvf, uint32_t count) : m_fvf(fvf), m_count(count)
{
    // The size is computed in size_t so size × count cannot wrap 32 bits. The bytes start zeroed.
    // CreateVertexBuffer has already refused a zero size and more than 2^20 vertices.
    m_data.assign(static_cast<size_t>(VertexSize(fvf)) * count, 0);
}

// The count starts at 1 and the object deletes itself when it reaches 0, so a caller must not
// touch the buffer after Release returns 0. RasterSystem and RasterDevice release the same way.
int VertexBuffer::Release()
{
    int left = --m_refs;
    if (left <= 0) delete this;
    return left;
}

HRESULT VertexBuffer::Lock(void** data, uint32_t* sizeBytes)
{
    // A null data pointer fails before the lock is taken, so it cannot leave the buffer locked.
    if (!data) return RASTERERR_INVALIDPARAMS;
    if (m_locked) return RASTERERR_VERTEXBUFFERLOCKED;
    m_locked = true;
    *data = m_data.data();
    // The size reported is the whole buffer, VertexSize(fvf) × count: for example 24 × 100 = 2400
    // bytes.
    if (sizeBytes) *sizeBytes = static_cast<uint32_t>(m_data.size());
    return RASTER_OK;
}

HRESULT VertexBuffer::Unlock()
{
    // An Unlock without a matching Lock is refused rather than ignored.
    if (!m_locked) return RASTERERR_INVALIDPARAMS;
    m_locked = false;
    return RASTER_OK;
}

// ---------------------------------------------------------------- RasterSystem

HRESULT RasterSystem::Create(RasterSystem** out)
{
    // *out is cleared before any failure, so a failed call never leaves a stale pointer; the
    // Create methods below follow the same order.
    if (!out) return RASTERERR_INVALIDPARAMS;
    *out = nullptr;
    if (GetRasterFaults().failCreateSystem) return RASTERERR_FAIL;
    *out = new RasterSystem();
    return RASTER_OK;
}

int RasterSystem::Release()
{
    int left = --m_refs;
    if (left <= 0) delete this;
    return left;
}

HRESULT RasterSystem::EnumZBufferFormats(RasterDeviceKind kind, ZFormatCallback callback, void* context)
{
    if (!callback) return RASTERERR_INVALIDPARAMS;
    const RasterFaults& f = GetRasterFaults();
    // The fault for the asked kind fails the whole call. noZFormats instead reports success
    // without calling back once, so callers must cope with "succeeded, found nothing".
    if (kind == RasterDeviceKind::Hardware ? f.failEnumZHardware : f.failEnumZSoftware) return RASTERERR_NOTAVAILABLE;
    if (f.noZFormats) return RASTER_OK;
    // Offered first a format with a stencil part, as drivers do, so callers
    // that want a plain depth buffer have to pick.
    ZBufferFormat withStencil{32, ZFORMAT_ZBUFFER | ZFORMAT_STENCILBUFFER, 32, 0xFFFFFF00};
    if (!callback(withStencil, context)) return RASTER_OK;
    // The 16-bit plain depth format is reached only when the callback returned true for the
    // stencil format.
    ZBufferFormat plain{32, ZFORMAT_ZBUFFER, 16, 0xFFFF};
    callback(plain, context);
    return RASTER_OK;
}

HRESULT RasterSystem::CreateDevice(RasterDeviceKind kind, const PixelView& target, RasterDevice** out)
{
    if (!out) return RASTERERR_INVALIDPARAMS;
    *out = nullptr;
    // An invalid target is checked before the device fault, so it yields INVALIDPARAMS even when
    // creation is also set to fail. The device keeps a copy of the view, not of the pixels.
    if (!target.IsValid()) return RASTERERR_INVALIDPARAMS;
    const RasterFaults& f = GetRasterFaults();
    if (kind == RasterDeviceKind::Hardware ? f.failCreateHardware : f.failCreateSoftware) return RASTERERR_NOTAVAILABLE;
    *out = new RasterDevice(kind, target);
    return RASTER_OK;
}

HRESULT RasterSystem::CreateVertexBuffer(uint32_t fvf, uint32_t vertexCount, VertexBuffer** out)
{
    if (!out) return RASTERERR_INVALIDPARAMS;
    *out = nullptr;
    // The layout must have a nonzero vertex size, and the count must be 1 to 2^20. A bad request
    // reports INVALIDPARAMS even while the out-of-memory fault is set.
    if (VertexSize(fvf) == 0 || vertexCount == 0 || vertexCount > (1u << 20)) return RASTERERR_INVALIDPARAMS;
    if (GetRasterFaults().failCreateVertexBuffer) return RASTERERR_OUTOFMEMORY;
    *out = new VertexBuffer(fvf, vertexCount);
    return RASTER_OK;
}

// ---------------------------------------------------------------- RasterDevice

namespace {
// Builds the 4×4 identity in the row-major layout, where the diagonal sits at 0, 5, 10 and 15.
void SetIdentity(float* m)
{
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}
} // namespace

RasterDevice::RasterDevice(RasterDeviceKind kind, const PixelView& target) : m_kind(kind), m_target(target)
{
    ResetStates();
}

// Sets counter-clockwise culling, clipping and lighting on, and blending off with ONE/ZERO, so the
// source replaces the screen. Stage 0 modulates the texture by the current colour and takes the
// texture's alpha. Later stages are disabled. Stage s reads texture coordinate set s, and every
// stage's texture is cleared.
void RasterDevice::ResetStates()
{
    auto rs = [this](RenderState s, uint32_t v) { m_renderStates[static_cast<size_t>(s)] = v; };
    rs(RenderState::CullMode, CULL_CCW);
    rs(RenderState::Clipping, 1);
    rs(RenderState::Lighting, 1);
    rs(RenderState::Ambient, 0);
    rs(RenderState::DitherEnable, 0);
    rs(RenderState::AlphaBlendEnable, 0);
    rs(RenderState::SrcBlend, BLEND_ONE);
    rs(RenderState::DestBlend, BLEND_ZERO);
    rs(RenderState::ColorKeyEnable, 0);
    rs(RenderState::ZEnable, 0);
    for (uint32_t s = 0; s < kStages; ++s) {
        uint32_t* st = m_stageStates[s];
        st[static_cast<size_t>(StageState::ColorOp)] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        st[static_cast<size_t>(StageState::ColorArg1)] = TA_TEXTURE;
        st[static_cast<size_t>(StageState::ColorArg2)] = TA_CURRENT;
        st[static_cast<size_t>(StageState::AlphaOp)] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        st[static_cast<size_t>(StageState::AlphaArg1)] = TA_TEXTURE;
        st[static_cast<size_t>(StageState::AlphaArg2)] = TA_CURRENT;
        st[static_cast<size_t>(StageState::TexCoordIndex)] = s;
        m_textures[s] = PixelView{};
        m_hasTexture[s] = false;
    }
    SetIdentity(m_world);
    SetIdentity(m_view);
    SetIdentity(m_projection);
}

int RasterDevice::Release()
{
    int left = --m_refs;
    if (left <= 0) delete this;
    return left;
}

HRESULT RasterDevice::GetCaps(RasterDeviceDesc* out) const
{
    if (!out) return RASTERERR_INVALIDPARAMS;
    const RasterFaults& f = GetRasterFaults();
    RasterDeviceDesc d;
    // Only the hardware kind adds HWRASTERIZATION. The fault masks applied at the end can still
    // remove it, along with any other bit.
    d.devCaps = DEVCAPS_DRAWPRIMTLVERTEX | (m_kind == RasterDeviceKind::Hardware ? static_cast<uint32_t>(DEVCAPS_HWRASTERIZATION) : 0u);
    d.textureCaps = PTEXTURECAPS_PERSPECTIVE | PTEXTURECAPS_TRANSPARENCY;
    d.srcBlendCaps = BLENDCAPS_ZERO | BLENDCAPS_ONE | BLENDCAPS_SRCCOLOR;
    d.destBlendCaps = BLENDCAPS_ZERO | BLENDCAPS_ONE | BLENDCAPS_SRCCOLOR;
    d.textureOpCaps = TEXOPCAPS_DISABLE | TEXOPCAPS_SELECTARG1 | TEXOPCAPS_SELECTARG2 | TEXOPCAPS_MODULATE |
                      TEXOPCAPS_ADD | TEXOPCAPS_SUBTRACT | TEXOPCAPS_BLENDDIFFUSEALPHA | TEXOPCAPS_BLENDTEXTUREALPHA;
    // A nonzero maxTextureSize fault replaces the 4096 limit for both width and height. SetTexture
    // enforces the reported limit.
    d.maxTextureWidth = d.maxTextureHeight = f.maxTextureSize ? f.maxTextureSize : 4096u;
    d.maxTextureBlendStages = kStages;
    d.maxSimultaneousTextures = kStages;
    d.devCaps &= ~f.clearDevCaps;
    d.textureCaps &= ~f.clearTextureCaps;
    d.srcBlendCaps &= ~f.clearSrcBlendCaps;
    d.destBlendCaps &= ~f.clearDestBlendCaps;
    d.textureOpCaps &= ~f.clearTextureOpCaps;
    *out = d;
    return RASTER_OK;
}

HRESULT RasterDevice::SetRenderTarget(const PixelView& target)
{
    // An invalid view is refused and the previous target stays set.
    if (!target.IsValid()) return RASTERERR_INVALIDPARAMS;
    m_target = target;
    return RASTER_OK;
}

HRESULT RasterDevice::BeginScene()
{
    // A nested BeginScene is rejected before the fault check. An injected failure leaves m_inScene
    // false, so a following EndScene reports NOT_IN_SCENE.
    if (m_inScene) return RASTERERR_SCENE_IN_SCENE;
    if (GetRasterFaults().failBeginScene) return RASTERERR_SCENE_BEGIN_FAILED;
    m_inScene = true;
    return RASTER_OK;
}

HRESULT RasterDevice::EndScene()
{
    if (!m_inScene) return RASTERERR_SCENE_NOT_IN_SCENE;
    m_inScene = false;
    return RASTER_OK;
}

HRESULT RasterDevice::SetRenderState(RenderState state, uint32_t value)
{
    // Only the state index is checked. Any value is stored as given, so an unsupported blend or
    // cull value is accepted here.
    if (state >= RenderState::Count) return RASTERERR_INVALIDPARAMS;
    m_renderStates[static_cast<size_t>(state)] = value;
    return RASTER_OK;
}

uint32_t RasterDevice::GetRenderState(RenderState state) const
{
    // An out-of-range state reads as 0 rather than failing.
    return state < RenderState::Count ? m_renderStates[static_cast<size_t>(state)] : 0;
}

HRESULT RasterDevice::SetTextureStageState(uint32_t stage, StageState state, uint32_t value)
{
    if (stage >= kStages || state >= StageState::Count) return RASTERERR_INVALIDPARAMS;
    m_stageStates[stage][static_cast<size_t>(state)] = value;
    return RASTER_OK;
}

uint32_t RasterDevice::GetTextureStageState(uint32_t stage, StageState state) const
{
    if (stage >= kStages || state >= StageState::Count) return 0;
    return m_stageStates[stage][static_cast<size_t>(state)];
}

HRESULT RasterDevice::SetTexture(uint32_t stage, const PixelView* texture)
{
    if (stage >= kStages) return RASTERERR_INVALIDPARAMS;
    // The fault comes before the null check, so under failSetTexture even clearing a stage fails
    // and the old texture stays set.
    if (GetRasterFaults().failSetTexture) return RASTERERR_FAIL;
    if (!texture) {
        m_textures[stage] = PixelView{};
        m_hasTexture[stage] = false;
        return RASTER_OK;
    }
    if (!texture->IsValid()) return RASTERERR_INVALIDPARAMS;
    RasterDeviceDesc caps;
    GetCaps(&caps);
    // The limits come from GetCaps, so a maxTextureSize fault of 256 refuses a 512×256 texture,
    // and that stage keeps its previous texture.
    if (static_cast<uint32_t>(texture->width) > caps.maxTextureWidth ||
        static_cast<uint32_t>(texture->height) > caps.maxTextureHeight)
        return RASTERERR_INVALIDPARAMS;
    m_textures[stage] = *texture;
    m_hasTexture[stage] = true;
    return RASTER_OK;
}

HRESULT RasterDevice::SetTransform(TransformType type, const float matrix[16])
{
    if (!matrix) return RASTERERR_INVALIDPARAMS;
    float* m = nullptr;
    switch (type) {
    case TransformType::World: m = m_world; break;
    case TransformType::View: m = m_view; break;
    case TransformType::Projection: m = m_projection; break;
    // An unknown type is rejected before the copy, so no matrix changes.
    default: return RASTERERR_INVALIDPARAMS;
    }
    std::memcpy(m, matrix, sizeof(float) * 16);
    return RASTER_OK;
}

HRESULT RasterDevice::GetTransform(TransformType type, float matrix[16]) const
{
    if (!matrix) return RASTERERR_INVALIDPARAMS;
    const float* m = nullptr;
    switch (type) {
    case TransformType::World: m = m_world; break;
    case TransformType::View: m = m_view; break;
    case TransformType::Projection: m = m_projection; break;
    default: return RASTERERR_INVALIDPARAMS;
    }
    // Copies all 16 floats out in the same row-major layout SetTransform stored.
    std::memcpy(matrix, m, sizeof(float) * 16);
    return RASTER_OK;
}

} // namespace plat
