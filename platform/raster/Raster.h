#pragma once
// Our own 3D device: a software rasteriser that draws textured triangles onto
// a 16-bit buffer (the back buffer), in place of the system's 3D interface.
//
// What it does, and the conventions it keeps:
// - Scenes: drawing happens between BeginScene and EndScene.
// - Transforms: world, view and projection matrices of 16 floats, row-major,
//   used with row vectors (p' = p × world × view × projection). The viewport
//   is the whole render target: x = (x/w + 1)·W/2, y = (1 − y/w)·H/2.
// - Vertices: untransformed (position) and transformed (screen x, y, z, 1/w),
//   with an optional diffuse colour and up to eight texture coordinate pairs;
//   the vertex layout is described by the usual flag word (XYZ = 0x002,
//   XYZRHW = 0x004, NORMAL = 0x010, DIFFUSE = 0x040, SPECULAR = 0x080,
//   TEXn = n << 8).
// - Pixel centres lie on integer coordinates, texel centres on half texels,
//   and coverage follows the top-left fill rule, so a quad whose edges sit on
//   half pixels maps its texels 1:1 and two triangles sharing an edge never
//   touch a pixel twice.
// - Sampling is nearest, with wrapping addresses.
// - Culling (none, clockwise, counter-clockwise, as seen on screen).
// - Clipping: triangles are always clipped against the plane w = ε and a
//   guard band, and every span is cut to the render target, so nothing is
//   written outside it whatever the input; with the CLIPPING state on they
//   are also clipped to 0 ≤ z ≤ w.
// - Texture stages: DISABLE, SELECTARG1, SELECTARG2, MODULATE, ADD, SUBTRACT
//   (clamped at 0), BLENDDIFFUSEALPHA and BLENDTEXTUREALPHA on the colour
//   arguments TEXTURE, DIFFUSE and CURRENT. Textures are 16-bit and carry no
//   alpha, so their alpha is 1; colour-key transparency drops texels equal to
//   the texture's key while COLORKEYENABLE is on.
// - Blending: source and destination factors ZERO, ONE and SRCCOLOR per
//   channel, saturating; ONE/ONE is an additive blend, ZERO/SRCCOLOR
//   multiplies the screen by the source colour.
// - Not done: dithering (DITHERENABLE is accepted and has no effect, so the
//   same scene always gives the same pixels), depth testing (nothing draws
//   with a depth test; z is carried only for clipping), lighting and fog
//   (LIGHTING and AMBIENT are accepted; vertex colours are used as given),
//   alpha operations (ALPHAOP is accepted; nothing reads a stage's alpha).
//
// The caps report exactly what is implemented. Tests can take operations,
// caps or whole devices away (RasterFaults) so callers' fallback paths stay
// reachable.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

using HRESULT = int32_t;

constexpr HRESULT MakeRasterResult(uint32_t n) { return static_cast<HRESULT>(0x88760000u + n); }
constexpr HRESULT RASTER_OK = 0;
constexpr HRESULT RASTERERR_FAIL = static_cast<HRESULT>(0x80004005u);        // same value as E_FAIL
constexpr HRESULT RASTERERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu); // same value as E_OUTOFMEMORY
constexpr HRESULT RASTERERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u); // same value as E_INVALIDARG
constexpr HRESULT RASTERERR_NOTAVAILABLE = MakeRasterResult(170);  // no such device ("no 3D hardware")
constexpr HRESULT RASTERERR_SCENE_IN_SCENE = MakeRasterResult(730);
constexpr HRESULT RASTERERR_SCENE_NOT_IN_SCENE = MakeRasterResult(731);
constexpr HRESULT RASTERERR_SCENE_BEGIN_FAILED = MakeRasterResult(732);
constexpr HRESULT RASTERERR_UNSUPPORTEDOP = MakeRasterResult(740);  // a stage or blend setting not implemented
constexpr HRESULT RASTERERR_VERTEXBUFFERLOCKED = MakeRasterResult(750);

// 16-bit pixel layouts of render targets and textures.
enum class RasterFormat : uint8_t { RGB565, RGB555 };

// A 16-bit pixel buffer the rasteriser reads or writes: the caller keeps
// the pixels alive while they are set on the device. Pitch is in bytes.
struct PixelView {
    uint16_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    RasterFormat format = RasterFormat::RGB565;
    bool hasColorKey = false; // textures: the source colour key
    uint16_t colorKey = 0;

    bool IsValid() const
    {
        return pixels && width > 0 && height > 0 && pitch >= width * 2 && (pitch % 2) == 0;
    }
};

// Vertex layout flags.
enum : uint32_t {
    FVF_XYZ = 0x002,
    FVF_XYZRHW = 0x004,
    FVF_POSITION_MASK = 0x00E,
    FVF_NORMAL = 0x010,
    FVF_DIFFUSE = 0x040,
    FVF_SPECULAR = 0x080,
    FVF_TEXCOUNT_MASK = 0xF00,
    FVF_TEXCOUNT_SHIFT = 8,
};
// Bytes of one vertex of the layout; 0 for a layout the device cannot draw.
uint32_t VertexSize(uint32_t fvf);

enum class PrimitiveType : uint32_t { TriangleList = 4 };

enum class TransformType : uint32_t { World = 1, View = 2, Projection = 3 };

enum class RenderState : uint32_t {
    CullMode,
    Clipping,
    Lighting,
    Ambient,
    DitherEnable,
    AlphaBlendEnable,
    SrcBlend,
    DestBlend,
    ColorKeyEnable,
    ZEnable,
    Count
};

enum : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };

// Blend factors; the caps bit of factor f is 1 << (f − 1).
enum : uint32_t { BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3 };
enum : uint32_t { BLENDCAPS_ZERO = 0x1, BLENDCAPS_ONE = 0x2, BLENDCAPS_SRCCOLOR = 0x4 };

enum class StageState : uint32_t { ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2, TexCoordIndex, Count };

// Texture operations; the caps bit of operation o is 1 << (o − 1).
enum : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_ADD = 7,
    TOP_SUBTRACT = 10,
    TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13,
};
constexpr uint32_t TexOpCap(uint32_t op) { return 1u << (op - 1); }
enum : uint32_t {
    TEXOPCAPS_DISABLE = 0x1,
    TEXOPCAPS_SELECTARG1 = 0x2,
    TEXOPCAPS_SELECTARG2 = 0x4,
    TEXOPCAPS_MODULATE = 0x8,
    TEXOPCAPS_ADD = 0x40,
    TEXOPCAPS_SUBTRACT = 0x200,
    TEXOPCAPS_BLENDDIFFUSEALPHA = 0x800,
    TEXOPCAPS_BLENDTEXTUREALPHA = 0x1000,
};

// Stage arguments.
enum : uint32_t { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2 };

// Device caps words.
enum : uint32_t {
    DEVCAPS_DRAWPRIMTLVERTEX = 0x400,
    DEVCAPS_HWRASTERIZATION = 0x80000, // the "hardware" device reports it
};
enum : uint32_t {
    PTEXTURECAPS_PERSPECTIVE = 0x1,
    PTEXTURECAPS_POW2 = 0x2,
    PTEXTURECAPS_TRANSPARENCY = 0x8,
    PTEXTURECAPS_SQUAREONLY = 0x20,
};

struct RasterDeviceDesc {
    uint32_t devCaps = 0;
    uint32_t textureCaps = 0;      // of triangles
    uint32_t srcBlendCaps = 0;     // of triangles
    uint32_t destBlendCaps = 0;    // of triangles
    uint32_t textureOpCaps = 0;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxSimultaneousTextures = 0;
};

enum class RasterDeviceKind : uint8_t { Hardware, Software };

// A depth-buffer format offered for a device kind.
struct ZBufferFormat {
    uint32_t size = 32;            // the size of a valid format record
    uint32_t flags = 0;            // ZFORMAT_ZBUFFER for a plain depth buffer
    uint32_t bitDepth = 0;
    uint32_t zMask = 0;
};
enum : uint32_t { ZFORMAT_ZBUFFER = 0x400, ZFORMAT_STENCILBUFFER = 0x4000 };

// Failures and missing features a test can ask for. Reset() puts everything back.
struct RasterFaults {
    bool failCreateSystem = false;
    bool failEnumZHardware = false;   // the enumeration call itself fails
    bool failEnumZSoftware = false;
    bool noZFormats = false;          // the enumeration offers nothing usable
    bool failCreateHardware = false;
    bool failCreateSoftware = false;
    bool failBeginScene = false;
    bool failCreateVertexBuffer = false;
    bool failSetTexture = false;
    bool failDrawPrimitive = false;
    uint32_t clearDevCaps = 0;        // bits taken out of the reported caps
    uint32_t clearTextureCaps = 0;
    uint32_t clearSrcBlendCaps = 0;
    uint32_t clearDestBlendCaps = 0;
    uint32_t clearTextureOpCaps = 0;
    uint32_t maxTextureSize = 0;      // nonzero: report this instead
    bool scalarRows = false;          // fast rows without vector instructions, as where there are none
    bool noRowLoops = false;          // fast spans pixel by pixel instead of whole rows
    void Reset() { *this = RasterFaults{}; }
};
RasterFaults& GetRasterFaults();

class RasterDevice;

// Vertex memory; Lock hands out a pointer to all of it.
class VertexBuffer {
public:
    int AddRef() { return ++m_refs; }
    int Release();
    HRESULT Lock(void** data, uint32_t* sizeBytes);
    HRESULT Unlock();
    uint32_t GetFVF() const { return m_fvf; }
    uint32_t GetVertexCount() const { return m_count; }
    bool IsLocked() const { return m_locked; }

    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

private:
    friend class RasterSystem;
    VertexBuffer(uint32_t fvf, uint32_t count);
    ~VertexBuffer() = default;
    int m_refs = 1;
    uint32_t m_fvf;
    uint32_t m_count;
    bool m_locked = false;
    std::vector<uint8_t> m_data;
};

// Makes devices and vertex buffers and tells which depth formats exist.
class RasterSystem {
public:
    static HRESULT Create(RasterSystem** out);
    int AddRef() { return ++m_refs; }
    int Release();

    // Calls back with each format until the callback returns false.
    using ZFormatCallback = bool (*)(const ZBufferFormat& format, void* context);
    HRESULT EnumZBufferFormats(RasterDeviceKind kind, ZFormatCallback callback, void* context);
    // The device draws onto target, which must stay alive with it.
    HRESULT CreateDevice(RasterDeviceKind kind, const PixelView& target, RasterDevice** out);
    HRESULT CreateVertexBuffer(uint32_t fvf, uint32_t vertexCount, VertexBuffer** out);

    RasterSystem(const RasterSystem&) = delete;
    RasterSystem& operator=(const RasterSystem&) = delete;

private:
    RasterSystem() = default;
    ~RasterSystem() = default;
    int m_refs = 1;
};

class RasterDevice {
public:
    int AddRef() { return ++m_refs; }
    int Release();

    HRESULT GetCaps(RasterDeviceDesc* out) const;
    RasterDeviceKind Kind() const { return m_kind; }
    // A new render target (the back buffer was rebuilt in place).
    HRESULT SetRenderTarget(const PixelView& target);
    const PixelView& GetRenderTarget() const { return m_target; }

    HRESULT BeginScene();
    HRESULT EndScene();
    bool InScene() const { return m_inScene; }

    HRESULT SetRenderState(RenderState state, uint32_t value);
    uint32_t GetRenderState(RenderState state) const;
    HRESULT SetTextureStageState(uint32_t stage, StageState state, uint32_t value);
    uint32_t GetTextureStageState(uint32_t stage, StageState state) const;
    // A null texture clears the stage's texture. The view is copied; its
    // pixels must stay alive while it is set.
    HRESULT SetTexture(uint32_t stage, const PixelView* texture);
    HRESULT SetTransform(TransformType type, const float matrix[16]);
    HRESULT GetTransform(TransformType type, float matrix[16]) const;

    // Draws count vertices of the given layout as a triangle list.
    HRESULT DrawPrimitive(PrimitiveType type, uint32_t fvf, const void* vertices, uint32_t count, uint32_t flags);

    // Counters for tests.
    uint64_t PixelsCovered() const { return m_pixelsCovered; } // pixels inside drawn triangles
    uint32_t TrianglesDrawn() const { return m_trianglesDrawn; }
    uint64_t RowPixels() const { return m_rowPixels; }         // pixels drawn by the whole-row loops

    static constexpr uint32_t kStages = 8;

    RasterDevice(const RasterDevice&) = delete;
    RasterDevice& operator=(const RasterDevice&) = delete;

private:
    friend class RasterSystem;
    friend struct RasterPipeline;
    RasterDevice(RasterDeviceKind kind, const PixelView& target);
    ~RasterDevice() = default;
    void ResetStates();

    int m_refs = 1;
    RasterDeviceKind m_kind;
    PixelView m_target;
    bool m_inScene = false;
    uint32_t m_renderStates[static_cast<size_t>(RenderState::Count)] = {};
    uint32_t m_stageStates[kStages][static_cast<size_t>(StageState::Count)] = {};
    PixelView m_textures[kStages];
    bool m_hasTexture[kStages] = {};
    float m_world[16], m_view[16], m_projection[16];
    uint64_t m_pixelsCovered = 0;
    uint32_t m_trianglesDrawn = 0;
    uint64_t m_rowPixels = 0;
};

} // namespace plat
