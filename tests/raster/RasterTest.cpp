/*
 * Checks the rasterizer through its device interface by drawing into 16-bit canvases and comparing
 * each pixel with values computed independently in this file. Canvas owns a guarded pixel buffer,
 * and its View feeds both render targets and textures. Fixture creates the system and a device on
 * a target canvas. Tests then set the camera and world transforms with SetCamera and PlaceQuad,
 * choose stage operations and blending, and call Draw, which wraps DrawPrimitive in BeginScene and
 * EndScene. SetCamera and PlaceQuad together map TemplateQuad onto an exact pixel rectangle of an
 * 800 × 600 target, so expected pixels come from texel lookups or from Combine565 and the channel
 * helpers. The device tests reset the fault switches of GetRasterFaults before and after changing
 * them.
 */
#include "platform/raster/Raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace plat;

namespace {

// A 16-bit buffer with guard rows and columns around the visible part, so a
// write outside the view shows up as a changed guard pixel.
struct Canvas {
    // Guard width on every side; the stride adds three more guard columns on the right.
    static constexpr int kGuard = 8;
    // Every pixel outside the visible area keeps this value unless something writes there, and
    // GuardsIntact compares against it.
    static constexpr uint16_t kGuardValue = 0xA5A5;
    // stride = w + 2 · kGuard + 3, so an 800-wide canvas has a stride of 819.
    int w, h, stride; // stride in pixels
    std::vector<uint16_t> mem;
    RasterFormat format;

    // The whole buffer starts at the guard value, and then only the w × h visible pixels are
    // overwritten with fill, so textures and targets start uniform.
    Canvas(int w_, int h_, RasterFormat f = RasterFormat::RGB565, uint16_t fill = 0)
        : w(w_), h(h_), stride(w_ + 2 * kGuard + 3), mem(static_cast<size_t>(stride) * (h_ + 2 * kGuard), kGuardValue),
          format(f)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) At(x, y) = fill;
    }
    // Skips kGuard rows and columns, so (0, 0) is the first visible pixel; callers keep x in
    // 0..w−1 and y in 0..h−1.
    uint16_t& At(int x, int y) { return mem[static_cast<size_t>(y + kGuard) * stride + x + kGuard]; }
    // pitch is in bytes at two per pixel (1638 for an 800-wide canvas), and pixels points past the
    // guard, so the device sees only the width × height area.
    PixelView View(bool key = false, uint16_t keyValue = 0)
    {
        PixelView v;
        v.pixels = &At(0, 0);
        v.pitch = stride * 2;
        v.width = w;
        v.height = h;
        v.format = format;
        v.hasColorKey = key;
        v.colorKey = keyValue;
        return v;
    }
    // Scans the entire buffer, including the three extra right-hand columns, and returns false at
    // the first non-guard value outside the visible rectangle.
    bool GuardsIntact() const
    {
        for (int y = 0; y < h + 2 * kGuard; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool inside = y >= kGuard && y < h + kGuard && x >= kGuard && x < w + kGuard;
                if (!inside && mem[static_cast<size_t>(y) * stride + x] != kGuardValue) return false;
            }
        return true;
    }
};

// The vertex layout of the game's quads: position, diffuse, two uv pairs.
struct QuadVertex {
    float x, y, z;
    uint32_t diffuse;
    float u0, v0, u1, v1;
};
// One position, one diffuse colour and two texture-coordinate sets, in the field order of
// QuadVertex; the static_assert keeps the 32-byte vertex that the vertex-buffer size check (6 ×
// 32) also relies on.
constexpr uint32_t kQuadFVF = FVF_XYZ | FVF_DIFFUSE | (2u << FVF_TEXCOUNT_SHIFT);
static_assert(sizeof(QuadVertex) == 32);

// Two triangles of the square (−1, −1)–(1, 1) at z −1, clockwise on screen.
std::vector<QuadVertex> TemplateQuad(uint32_t diffuse = 0xFFFFFFFF)
{
    // Both uv pairs get the same coordinates, so a stage using TexCoordIndex 1 samples the same
    // texel as stage 0; u runs 0→1 left to right and v runs 0→1 top to bottom.
    auto v = [&](float x, float y, float u, float t) { return QuadVertex{x, y, -1, diffuse, u, t, u, t}; };
    // The order is top-left, top-right, bottom-right, then top-left, bottom-right, bottom-left, so
    // the two triangles share the top-left–bottom-right diagonal.
    return {v(-1, 1, 0, 0), v(1, 1, 1, 0), v(1, -1, 1, 1), v(-1, 1, 0, 0), v(1, -1, 1, 1), v(-1, -1, 0, 1)};
}

// Matrices are 16 floats in row-major order with the translation in elements 12–14, as used with
// row vectors.
void Identity(float* m)
{
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1;
}

// The camera of the game: view moves the scene one unit back, projection
// stretches y by the aspect ratio and puts z into w.
void SetCamera(RasterDevice* dev, float aspect = 4.0f / 3.0f)
{
    // With row vectors, view[14] adds 1 to z, so TemplateQuad's z −1 becomes view z 0. proj[11]
    // then adds view z into w, giving w = view z + 1 = 1 for the template and no perspective
    // shrink, while a world z of −3 gives w −1, behind the camera.
    float view[16], proj[16];
    Identity(view);
    view[14] = 1; // row 4 = (0, 0, 1, 1)
    Identity(proj);
    // At the default 4/3, one unit of y spans 400 pixels like one unit of x, since 600 pixels span
    // two units of 300.
    proj[5] = aspect;
    proj[11] = 1;
    dev->SetTransform(TransformType::View, view);
    dev->SetTransform(TransformType::Projection, proj);
}

// World matrix placing a texW × texH texture 1:1 with its top-left texel at
// screen pixel (px, py) of an 800 × 600 target.
void PlaceQuad(RasterDevice* dev, int texW, int texH, int px, int py)
{
    float world[16];
    Identity(world);
    // The template is 2 units wide and one unit of x is 400 pixels, so a scale of texW/800 makes
    // it texW pixels wide. y uses the same factor because the 4/3 aspect turns texH/400 into
    // texH/300 units of 300 pixels.
    world[0] = texW * 0.00125f;
    world[5] = texH * 0.00125f;
    // cx, cy is the quad centre in pixels shifted half a pixel up and left, so the edges fall at
    // px − 0.5 and py − 0.5. Example: 256 × 128 at (101, 57) gives cx 228.5 and world[12] = (228.5
    // − 400) · 0.0025 = −0.42875.
    const float cx = px + texW / 2.0f - 0.5f, cy = py + texH / 2.0f - 0.5f;
    world[12] = (cx - 400.0f) * 0.0025f;
    // Screen y grows downward and clip y grows upward, hence 300 − cy. The projection then
    // multiplies this by the aspect, making 0.0025 · 4/3 = 1/300 per pixel.
    world[13] = (300.0f - cy) * 0.0025f;
    dev->SetTransform(TransformType::World, world);
}

// Owns one RasterSystem and one device drawing into the given canvas; the destructor releases them
// in reverse order of creation.
struct Fixture {
    RasterSystem* sys = nullptr;
    RasterDevice* dev = nullptr;
    Fixture(Canvas& target, RasterDeviceKind kind = RasterDeviceKind::Hardware)
    {
        EXPECT_EQ(RasterSystem::Create(&sys), RASTER_OK);
        EXPECT_EQ(sys->CreateDevice(kind, target.View(), &dev), RASTER_OK);
        // TemplateQuad winds clockwise on screen, so culling counter-clockwise faces keeps it.
        // Clipping and lighting start off, and tests that need clipping switch it back on.
        dev->SetRenderState(RenderState::CullMode, CULL_CCW);
        dev->SetRenderState(RenderState::Clipping, 0);
        dev->SetRenderState(RenderState::Lighting, 0);
    }
    ~Fixture()
    {
        if (dev) dev->Release();
        if (sys) sys->Release();
    }
    void SelectTexture(PixelView* tex)
    {
        // Stage 0 outputs the texel unchanged and stage 1 ends the chain; the blend test switches
        // stage 0 to MODULATE to take the other path.
        dev->SetTextureStageState(0, StageState::ColorOp, TOP_SELECTARG1);
        dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
        dev->SetTextureStageState(1, StageState::ColorOp, TOP_DISABLE);
        dev->SetTexture(0, tex);
    }
    void Blend(uint32_t src, uint32_t dst)
    {
        dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
        dev->SetRenderState(RenderState::SrcBlend, src);
        dev->SetRenderState(RenderState::DestBlend, dst);
    }
    HRESULT Draw(const std::vector<QuadVertex>& v, uint32_t fvf = kQuadFVF)
    {
        // A failed BeginScene returns at once without EndScene. Otherwise EndScene always follows
        // and its result is dropped, so the caller sees DrawPrimitive's code.
        HRESULT hr = dev->BeginScene();
        if (hr < 0) return hr;
        hr = dev->DrawPrimitive(PrimitiveType::TriangleList, fvf, v.data(), static_cast<uint32_t>(v.size()), 0);
        dev->EndScene();
        return hr;
    }
};

// Gives neighbouring texels different values in both directions, so a shifted or flipped mapping
// changes the pixel: Pattern(0, 0) = 1, Pattern(1, 0) = 38, Pattern(0, 1) = 1014.
uint16_t Pattern(int x, int y) { return static_cast<uint16_t>((x * 37 + y * 1013 + 1) & 0xFFFF); }

Canvas PatternTexture(int w, int h, RasterFormat f = RasterFormat::RGB565)
{
    Canvas t(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.At(x, y) = f == RasterFormat::RGB555 ? (Pattern(x, y) & 0x7FFF) : Pattern(x, y);
    return t;
}

// Channel rules of the pipeline, written out independently.
int E5(int v) { return (v << 3) | (v >> 2); }
// Widens 5- and 6-bit channels to 8 bits by repeating their top bits: E5(31) = 255, E5(16) = 132,
// E6(63) = 255, E6(32) = 130.
int E6(int v) { return (v << 2) | (v >> 4); }
// Multiplies two 8-bit values and scales back to 0–255 with rounding: M(255, 0x40) = 64, and
// M(255, x) = x.
int M(int a, int b) { return static_cast<int>(std::lround(a * b / 255.0)); }
// Applies op to the expanded channels of destination d and source s in that order, then truncates
// each result back to 5, 6 and 5 bits. Example, 0x8410 + 0x8410 with AddOp: red 132 + 132
// saturates to 255 → 31, green 130 + 130 → 63, blue → 31, giving 0xFFFF.
uint16_t Combine565(uint16_t d, uint16_t s, int (*op)(int, int))
{
    int r = op(E5(d >> 11), E5(s >> 11)), g = op(E6((d >> 5) & 63), E6((s >> 5) & 63)), b = op(E5(d & 31), E5(s & 31));
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
int AddOp(int a, int b) { return std::min(a + b, 255); }
int MulOp(int a, int b) { return M(a, b); }
// d − s clamped at zero, so the order of Combine565's arguments decides which colour is
// subtracted.
int SubOp(int a, int b) { return std::max(a - b, 0); }

} // namespace

TEST(RasterQuad, TexelsLandOneToOneInBothLayouts)
{
    // Both 16-bit layouts run the same draw, and the texture uses the same layout as the target.
    for (RasterFormat f : {RasterFormat::RGB565, RasterFormat::RGB555}) {
        // A non-zero fill gives pixels outside the quad a known value to compare against.
        Canvas target(800, 600, f, 0x0001);
        Canvas tex = PatternTexture(256, 128, f);
        PixelView tv = tex.View();
        Fixture fx(target);
        SetCamera(fx.dev);
        PlaceQuad(fx.dev, 256, 128, 101, 57);
        fx.SelectTexture(&tv);
        ASSERT_EQ(fx.Draw(TemplateQuad()), RASTER_OK);
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                // A 256 × 128 quad at (101, 57) must cover exactly columns 101–356 and rows
                // 57–184, with each pixel holding texel (x − 101, y − 57).
                const bool in = x >= 101 && x < 357 && y >= 57 && y < 185;
                const uint16_t want = in ? tex.At(x - 101, y - 57) : 0x0001;
                wrong += target.At(x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << "layout " << static_cast<int>(f);
        EXPECT_EQ(fx.dev->PixelsCovered(), 256u * 128u); // the shared diagonal is covered once
        EXPECT_TRUE(target.GuardsIntact());
    }
}

TEST(RasterQuad, TransformsComposeAsRowVectors)
{
    // A translation in the world's fourth row moves the quad; scaling by 0.5
    // in x halves its width; projection's aspect stretches y. A 2 × 2 quad at
    // the origin covers 400 × 400 · aspect pixels around the centre.
    Canvas target(800, 600);
    // A white texture on the zero-filled target makes every covered pixel non-zero, so the
    // bounding box of non-zero pixels is the covered area.
    Canvas tex(4, 4, RasterFormat::RGB565, 0xFFFF);
    PixelView tv = tex.View();
    Fixture fx(target);
    SetCamera(fx.dev, 0.5f);
    float world[16];
    Identity(world);
    world[0] = 0.5f;         // x scale
    world[12] = 0.25f;       // x translate: 100 px right
    world[13] = -0.5f;       // y translate: 150 px down at aspect 0.5
    fx.dev->SetTransform(TransformType::World, world);
    fx.SelectTexture(&tv);
    ASSERT_EQ(fx.Draw(TemplateQuad()), RASTER_OK);
    // x: 400 + 100 ± 200 → [300, 700); y: 300 + 150·... : y' = (y + t)·0.5 → centre 300 + 0.25·300 = 375, half 150.
    int minX = 800, maxX = -1, minY = 600, maxY = -1;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (target.At(x, y)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_EQ(minX, 300);
    EXPECT_EQ(maxX, 699);
    EXPECT_EQ(minY, 225);
    EXPECT_EQ(maxY, 524);
    float back[16];
    // GetTransform must return the stored world matrix bit for bit.
    fx.dev->GetTransform(TransformType::World, back);
    EXPECT_EQ(std::memcmp(back, world, sizeof world), 0);
}

// The fast span loops and the general pipeline must agree: the general one is
// reached by MODULATE with a white diffuse, which leaves the texel as it is.
TEST(RasterBlend, AddAndMultiplyMatchTheChannelRules)
{
    // Each case pairs blend factors with the rule Combine565 applies: ONE/ONE adds, and
    // ZERO/SRCCOLOR multiplies the destination by the source.
    struct Case {
        uint32_t src, dst;
        int (*op)(int, int);
    } cases[] = {{BLEND_ONE, BLEND_ONE, AddOp}, {BLEND_ZERO, BLEND_SRCCOLOR, MulOp}};
    // Fixed seeds make the random texture and target identical on every run and in both passes.
    std::mt19937 rng(7);
    Canvas tex(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) tex.At(x, y) = static_cast<uint16_t>(rng());
    // Fixed texels at the start of row 0 meet the fixed target pixels at (100..103, 100), because
    // the quad's top-left texel lands on (100, 100), so the same extreme pairs are tested whatever
    // the random data.
    tex.At(0, 0) = 0, tex.At(1, 0) = 0xFFFF, tex.At(2, 0) = 0x8410, tex.At(3, 0) = 0x0841;
    PixelView tv = tex.View();
    for (const Case& c : cases)
        for (int general = 0; general < 2; ++general) {
            Canvas target(800, 600);
            std::mt19937 drng(11);
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x) target.At(x, y) = static_cast<uint16_t>(drng());
            target.At(100, 100) = 0xF800, target.At(101, 100) = 0xFFFF, target.At(102, 100) = 0x8410;
            target.At(103, 100) = 0x0841;
            // A copy taken before drawing supplies each pixel's destination value to Combine565.
            Canvas before = target;
            Fixture fx(target);
            SetCamera(fx.dev);
            PlaceQuad(fx.dev, 64, 64, 100, 100);
            fx.SelectTexture(&tv);
            // With the white diffuse of TemplateQuad, MODULATE returns the texel, since M(x, 255)
            // = x, so the expected pixels are the same as in the first pass.
            if (general) {
                fx.dev->SetTextureStageState(0, StageState::ColorOp, TOP_MODULATE);
                fx.dev->SetTextureStageState(0, StageState::ColorArg2, TA_DIFFUSE);
            }
            fx.Blend(c.src, c.dst);
            ASSERT_EQ(fx.Draw(TemplateQuad()), RASTER_OK);
            int wrong = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    wrong += target.At(100 + x, 100 + y) != Combine565(before.At(100 + x, 100 + y), tex.At(x, y), c.op);
            EXPECT_EQ(wrong, 0) << "src " << c.src << " general " << general;
            // The pixel just left of the quad must keep its value.
            EXPECT_EQ(target.At(99, 100), before.At(99, 100));
        }
}

TEST(RasterBlend, KnownValues)
{
    // 565 pixels: black + x = x; saturation per channel; white × x = x; black × x = 0.
    struct Case {
        uint32_t src, dst;
        uint16_t d, s, want;
    } cases[] = {
        {BLEND_ONE, BLEND_ONE, 0x0000, 0x1234, 0x1234},
        {BLEND_ONE, BLEND_ONE, 0x8410, 0x8410, 0xFFFF},
        {BLEND_ONE, BLEND_ONE, 0x0841, 0x0841, 0x1082},
        {BLEND_ONE, BLEND_ONE, 0xF800, 0x0801, 0xF801},
        {BLEND_ONE, BLEND_ONE, 0x07E0, 0x0020, 0x07E0},
        {BLEND_ZERO, BLEND_SRCCOLOR, 0x1234, 0xFFFF, 0x1234},
        {BLEND_ZERO, BLEND_SRCCOLOR, 0x1234, 0x0000, 0x0000},
        {BLEND_ZERO, BLEND_SRCCOLOR, 0xFFFF, 0x8410, 0x8410},
        {BLEND_ONE, BLEND_ZERO, 0xFFFF, 0x1234, 0x1234},
    };
    // Example: 0x0841 + 0x0841 expands each channel to 8, sums to 16 and truncates to 2, 4 and 2,
    // giving 0x1082.
    for (const Case& c : cases) {
        // Target and texture are uniform, so pixel (11, 11), inside the 4 × 4 quad at (10, 10),
        // shows d combined with s.
        Canvas target(800, 600, RasterFormat::RGB565, c.d);
        Canvas tex(4, 4, RasterFormat::RGB565, c.s);
        PixelView tv = tex.View();
        Fixture fx(target);
        SetCamera(fx.dev);
        PlaceQuad(fx.dev, 4, 4, 10, 10);
        fx.SelectTexture(&tv);
        fx.Blend(c.src, c.dst);
        ASSERT_EQ(fx.Draw(TemplateQuad()), RASTER_OK);
        EXPECT_EQ(target.At(11, 11), c.want) << std::hex << c.d << " " << c.s;
    }
}

TEST(RasterStages, ModulateSubtractAndTheOtherOperations)
{
    // Stage 0 picks texture A, stage 1 combines texture B with it, as the
    // game's alpha-modulated quads (MODULATE) and additive overlays (page
    // minus mask, SUBTRACT) do.
    const uint16_t a = 0x8410; // grey 132
    const uint16_t b = 0xF81F; // magenta
    // Expected values come from Combine565 with destination b and source a, that is texture B
    // first and the current colour second. For MODULATE, red and blue give M(255, 132) = 132 → 16
    // and green gives 0, so the result is 0x8010.
    struct Case {
        uint32_t op;
        uint16_t want;
    } cases[] = {
        {TOP_MODULATE, Combine565(b, a, MulOp)},
        {TOP_SUBTRACT, Combine565(b, a, SubOp)}, // TEXTURE (b) − CURRENT (a)
        {TOP_ADD, Combine565(b, a, AddOp)},
        {TOP_SELECTARG1, b},
        {TOP_SELECTARG2, a},
        {TOP_BLENDTEXTUREALPHA, b}, // 16-bit textures are opaque
    };
    Canvas ta(8, 8, RasterFormat::RGB565, a), tb(8, 8, RasterFormat::RGB565, b);
    PixelView va = ta.View(), vb = tb.View();
    for (const Case& c : cases) {
        Canvas target(800, 600);
        Fixture fx(target);
        SetCamera(fx.dev);
        PlaceQuad(fx.dev, 8, 8, 0, 0);
        fx.SelectTexture(&va);
        fx.dev->SetTextureStageState(1, StageState::ColorOp, c.op);
        fx.dev->SetTextureStageState(1, StageState::ColorArg1, TA_TEXTURE);
        fx.dev->SetTextureStageState(1, StageState::ColorArg2, TA_CURRENT);
        // Stage 1 reads the second uv pair, which equals the first in TemplateQuad, so the texel
        // chosen does not change.
        fx.dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
        fx.dev->SetTexture(1, &vb);
        ASSERT_EQ(fx.Draw(TemplateQuad()), RASTER_OK);
        // (3, 3) lies inside the 8 × 8 quad placed at the origin.
        EXPECT_EQ(target.At(3, 3), c.want) << "op " << c.op;
    }
    // Diffuse alpha 0x40 blends a quarter of the texture over the diffuse colour.
    Canvas target(800, 600);
    Fixture fx(target);
    SetCamera(fx.dev);
    PlaceQuad(fx.dev, 8, 8, 0, 0);
    Canvas white(8, 8, RasterFormat::RGB565, 0xFFFF);
    PixelView vw = white.View();
    fx.dev->SetTexture(0, &vw);
    fx.dev->SetTextureStageState(0, StageState::ColorOp, TOP_BLENDDIFFUSEALPHA);
    fx.dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
    fx.dev->SetTextureStageState(0, StageState::ColorArg2, TA_DIFFUSE);
    // Diffuse 0x40000000 has alpha 0x40 and a black colour, so each channel is 255 · 64/255 + 0 =
    // 64, stored as 0x4208.
    ASSERT_EQ(fx.Draw(TemplateQuad(0x40000000)), RASTER_OK);
    const int v = M(255, 0x40);
    EXPECT_EQ(target.At(3, 3), static_cast<uint16_t>(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3)));
}

TEST(RasterStages, ColourKeyDropsKeyedTexelsOnlyWhenEnabled)
{
    // Only texel (1, 1) holds the key colour; with the quad at (20, 20) it lands on pixel (21,
    // 21), and texel (0, 0) lands on (20, 20).
    Canvas tex(4, 4, RasterFormat::RGB565, 0x1111);
    tex.At(1, 1) = 0xF81F;
    PixelView tv = tex.View(true, 0xF81F);
    for (int enable = 0; enable < 2; ++enable) {
        Canvas target(800, 600, RasterFormat::RGB565, 0x0042);
        Fixture fx(target);
        SetCamera(fx.dev);
        PlaceQuad(fx.dev, 4, 4, 20, 20);
        fx.SelectTexture(&tv);
        fx.dev->SetRenderState(RenderState::ColorKeyEnable, enable);
        ASSERT_EQ(fx.Draw(TemplateQuad()), RASTER_OK);
        // When enabled, the keyed texel is dropped and the target's 0x0042 shows; when disabled,
        // the key colour is drawn like any other texel.
        EXPECT_EQ(target.At(21, 21), enable ? 0x0042 : 0xF81F);
        EXPECT_EQ(target.At(20, 20), 0x1111);
    }
}

TEST(RasterClip, QuadsOverEveryEdgeKeepTheirMappingAndStayInside)
{
    Canvas tex = PatternTexture(64, 48);
    PixelView tv = tex.View();
    // The quad overhangs the left, right, top and bottom edges and two corners, and one position
    // is fully off-screen at x −1000. Every visible pixel must hold texel (x − px, y − py).
    const int positions[][2] = {{-20, 100}, {780, 100}, {300, -30}, {300, 570}, {-40, -40}, {770, 580}, {-1000, 300}};
    for (auto& p : positions) {
        Canvas target(800, 600);
        Fixture fx(target);
        SetCamera(fx.dev);
        PlaceQuad(fx.dev, 64, 48, p[0], p[1]);
        fx.SelectTexture(&tv);
        ASSERT_EQ(fx.Draw(TemplateQuad()), RASTER_OK);
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const int tx = x - p[0], ty = y - p[1];
                const bool in = tx >= 0 && tx < 64 && ty >= 0 && ty < 48;
                wrong += target.At(x, y) != (in ? tex.At(tx, ty) : 0);
            }
        EXPECT_EQ(wrong, 0) << p[0] << "," << p[1];
        // Nothing may be written outside the 800 × 600 view, which a changed guard pixel would
        // reveal.
        EXPECT_TRUE(target.GuardsIntact());
    }
}

TEST(RasterClip, GeometryBehindTheCameraOrHugeOrBrokenIsSafe)
{
    Canvas target(800, 600);
    Canvas tex = PatternTexture(16, 16);
    PixelView tv = tex.View();
    Fixture fx(target);
    SetCamera(fx.dev);
    fx.SelectTexture(&tv);
    // CULL_NONE draws triangles of either winding.
    fx.dev->SetRenderState(RenderState::CullMode, CULL_NONE);
    // Every vertex samples (0.5, 0.5), so only coverage matters here, not texel placement.
    auto v = [](float x, float y, float z) { return QuadVertex{x, y, z, 0xFFFFFFFF, 0.5f, 0.5f, 0, 0}; };
    // Crosses w = 0: one corner in front of the camera, two behind.
    std::vector<QuadVertex> crossing = {v(-0.2f, -0.2f, -1), v(5, 0, -3), v(0, 5, -3)};
    // With this camera, z −1 gives w 1 and z −3 gives w −1, so the triangle crosses w = 0 and its
    // front part must still cover pixels.
    EXPECT_EQ(fx.Draw(crossing), RASTER_OK);
    EXPECT_GT(fx.dev->PixelsCovered(), 0u);
    // For the huge and the NaN/infinity triangles, only the return codes and, at the end, the
    // guard band are checked.
    std::vector<QuadVertex> huge = {v(-1e30f, -1e30f, -1), v(1e30f, -1e30f, -1), v(0, 1e30f, -1)};
    EXPECT_EQ(fx.Draw(huge), RASTER_OK);
    std::vector<QuadVertex> broken = {v(NAN, 0, -1), v(1, INFINITY, -1), v(0, 1, -1)};
    EXPECT_EQ(fx.Draw(broken), RASTER_OK);
    // All behind the camera: nothing.
    const uint64_t before = fx.dev->PixelsCovered();
    // At z −3 all three corners have w −1, so the count must equal the one taken before the draw.
    std::vector<QuadVertex> behind = {v(0, 0, -3), v(1, 0, -3), v(0, 1, -3)};
    EXPECT_EQ(fx.Draw(behind), RASTER_OK);
    EXPECT_EQ(fx.dev->PixelsCovered(), before);
    EXPECT_TRUE(target.GuardsIntact());
}

TEST(RasterClip, ClippingStateCutsAtTheDepthRange)
{
    // A quad tilted through z: with clipping on, the part nearer than z = 0
    // is cut away; with clipping off it is drawn.
    Canvas tex(4, 4, RasterFormat::RGB565, 0xFFFF);
    PixelView tv = tex.View();
    uint64_t covered[2];
    // covered[0] is counted with clipping off and covered[1] with it on; clipping must reduce
    // coverage without removing it entirely.
    for (int clip = 0; clip < 2; ++clip) {
        Canvas target(800, 600);
        Fixture fx(target);
        SetCamera(fx.dev);
        fx.SelectTexture(&tv);
        fx.dev->SetRenderState(RenderState::Clipping, clip);
        // The left vertex at z −1.5 gives view z −0.5 and w 0.5, in front of the camera but below
        // z 0; the right ones at −0.5 give view z 0.5.
        auto v = [](float x, float y, float z) { return QuadVertex{x, y, z, 0xFFFFFFFF, 0, 0, 0, 0}; };
        // Left half at z −1.5 (view z −0.5, cut), right half at −0.5 (kept).
        std::vector<QuadVertex> q = {v(-0.5f, 0.5f, -1.5f), v(0.5f, 0.5f, -0.5f), v(0.5f, -0.5f, -0.5f)};
        ASSERT_EQ(fx.Draw(q), RASTER_OK);
        covered[clip] = fx.dev->PixelsCovered();
    }
    EXPECT_GT(covered[1], 0u);
    EXPECT_LT(covered[1], covered[0]);
}

TEST(RasterFill, TransformedVerticesFollowTheTopLeftRuleAndCulling)
{
    // Screen-space vertices on integer coordinates: the rectangle
    // (2, 3)–(6, 5) covers columns 2–5 and rows 3–4; untextured pixels take
    // the diffuse colour.
    struct TLVertex {
        float x, y, z, rhw;
        uint32_t diffuse;
    };
    // Pre-transformed vertices bypass the transforms, so no camera is set; x and y are pixel
    // coordinates and rhw is 1.
    constexpr uint32_t fvf = FVF_XYZRHW | FVF_DIFFUSE;
    auto quad = [](float l, float t, float r, float b, bool clockwise) {
        // Diffuse 0xFF00FF00 is opaque green, which the 565 target stores as 0x07E0.
        std::vector<TLVertex> v = {{l, t, 0, 1, 0xFF00FF00}, {r, t, 0, 1, 0xFF00FF00}, {r, b, 0, 1, 0xFF00FF00},
                                   {l, t, 0, 1, 0xFF00FF00}, {r, b, 0, 1, 0xFF00FF00}, {l, b, 0, 1, 0xFF00FF00}};
        // Swapping the second and third vertex of each triangle makes it counter-clockwise on
        // screen.
        if (!clockwise) std::swap(v[1], v[2]), std::swap(v[4], v[5]);
        return v;
    };
    struct Case {
        uint32_t cull;
        bool clockwise;
        bool drawn;
    } cases[] = {{CULL_CCW, true, true}, {CULL_CCW, false, false}, {CULL_CW, true, false}, {CULL_CW, false, true},
                 {CULL_NONE, false, true}};
    for (const Case& c : cases) {
        Canvas target(16, 16);
        Fixture fx(target);
        fx.dev->SetRenderState(RenderState::CullMode, c.cull);
        // With stage 0 disabled, pixels take the diffuse colour.
        fx.dev->SetTextureStageState(0, StageState::ColorOp, TOP_DISABLE);
        auto v = quad(2, 3, 6, 5, c.clockwise);
        ASSERT_EQ(fx.dev->BeginScene(), RASTER_OK);
        ASSERT_EQ(fx.dev->DrawPrimitive(PrimitiveType::TriangleList, fvf, v.data(), 6, 0), RASTER_OK);
        fx.dev->EndScene();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Edges at x 2 and y 3 include their pixels and edges at x 6 and y 5 do not,
                // giving columns 2–5 and rows 3–4.
                const bool in = c.drawn && x >= 2 && x < 6 && y >= 3 && y < 5;
                ASSERT_EQ(target.At(x, y), in ? 0x07E0 : 0) << x << "," << y << " cull " << c.cull;
            }
    }
}

TEST(RasterDevice, CapsReportWhatIsImplementedAndFaultsTakeItAway)
{
    // The fault switches are shared, so they are cleared before and after use.
    GetRasterFaults().Reset();
    Canvas target(8, 8);
    RasterSystem* sys = nullptr;
    ASSERT_EQ(RasterSystem::Create(&sys), RASTER_OK);
    RasterDevice* dev = nullptr;
    ASSERT_EQ(sys->CreateDevice(RasterDeviceKind::Software, target.View(), &dev), RASTER_OK);
    RasterDeviceDesc d;
    ASSERT_EQ(dev->GetCaps(&d), RASTER_OK);
    EXPECT_TRUE(d.devCaps & DEVCAPS_DRAWPRIMTLVERTEX);
    EXPECT_TRUE(d.textureCaps & PTEXTURECAPS_TRANSPARENCY);
    // Textures need not be powers of two or square.
    EXPECT_FALSE(d.textureCaps & (PTEXTURECAPS_POW2 | PTEXTURECAPS_SQUAREONLY));
    EXPECT_GE(d.maxTextureWidth, 256u);
    EXPECT_GE(d.maxTextureHeight, 256u);
    EXPECT_EQ(d.srcBlendCaps & (BLENDCAPS_ZERO | BLENDCAPS_ONE), BLENDCAPS_ZERO | BLENDCAPS_ONE);
    EXPECT_TRUE(d.destBlendCaps & BLENDCAPS_SRCCOLOR);
    // Every bit of the mask must be set; the loop below also checks each listed operation through
    // TexOpCap.
    EXPECT_EQ(d.textureOpCaps & 0x184F, 0x184Fu);
    EXPECT_TRUE(d.textureOpCaps & TEXOPCAPS_SUBTRACT);
    for (uint32_t op : {TOP_DISABLE, TOP_SELECTARG1, TOP_SELECTARG2, TOP_MODULATE, TOP_ADD, TOP_SUBTRACT,
                        TOP_BLENDDIFFUSEALPHA, TOP_BLENDTEXTUREALPHA})
        EXPECT_TRUE(d.textureOpCaps & TexOpCap(op)) << op;

    // Removing one operation and lowering the texture limit must show up in the next GetCaps, and
    // SetTexture must then refuse a texture 200 pixels wide.
    GetRasterFaults().clearTextureOpCaps = TEXOPCAPS_BLENDTEXTUREALPHA;
    GetRasterFaults().maxTextureSize = 128;
    ASSERT_EQ(dev->GetCaps(&d), RASTER_OK);
    EXPECT_NE(d.textureOpCaps & 0x184F, 0x184Fu);
    EXPECT_EQ(d.maxTextureWidth, 128u);
    Canvas big(200, 8);
    PixelView bv = big.View();
    EXPECT_LT(dev->SetTexture(0, &bv), 0);
    GetRasterFaults().Reset();
    dev->Release();

    // Device kinds fail alone.
    GetRasterFaults().failCreateHardware = true;
    // When hardware creation fails, the out pointer is cleared, and a software device can still be
    // created without the hardware rasterization bit.
    EXPECT_EQ(sys->CreateDevice(RasterDeviceKind::Hardware, target.View(), &dev), RASTERERR_NOTAVAILABLE);
    EXPECT_EQ(dev, nullptr);
    ASSERT_EQ(sys->CreateDevice(RasterDeviceKind::Software, target.View(), &dev), RASTER_OK);
    ASSERT_EQ(dev->GetCaps(&d), RASTER_OK);
    EXPECT_FALSE(d.devCaps & DEVCAPS_HWRASTERIZATION);
    dev->Release();
    GetRasterFaults().Reset();
    sys->Release();
}

TEST(RasterDevice, DepthFormatsScenesAndBuffers)
{
    GetRasterFaults().Reset();
    RasterSystem* sys = nullptr;
    ASSERT_EQ(RasterSystem::Create(&sys), RASTER_OK);
    std::vector<ZBufferFormat> seen;
    // The callback appends each format and returns true; two formats arrive from the hardware
    // enumeration.
    auto collect = [](const ZBufferFormat& f, void* ctx) {
        static_cast<std::vector<ZBufferFormat>*>(ctx)->push_back(f);
        return true;
    };
    ASSERT_EQ(sys->EnumZBufferFormats(RasterDeviceKind::Hardware, collect, &seen), RASTER_OK);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].flags, ZFORMAT_ZBUFFER); // a caller must pick the plain one
    EXPECT_EQ(seen[1].flags, ZFORMAT_ZBUFFER);
    EXPECT_EQ(seen[1].size, 32u);
    GetRasterFaults().failEnumZHardware = true;
    // When hardware enumeration fails, software enumeration still works; seen is not cleared here
    // because only the return codes are checked.
    EXPECT_LT(sys->EnumZBufferFormats(RasterDeviceKind::Hardware, collect, &seen), 0);
    EXPECT_EQ(sys->EnumZBufferFormats(RasterDeviceKind::Software, collect, &seen), RASTER_OK);
    GetRasterFaults().Reset();
    GetRasterFaults().noZFormats = true;
    seen.clear();
    // With no formats the call still succeeds and the callback is never invoked.
    EXPECT_EQ(sys->EnumZBufferFormats(RasterDeviceKind::Software, collect, &seen), RASTER_OK);
    EXPECT_TRUE(seen.empty());
    GetRasterFaults().Reset();

    Canvas target(8, 8);
    RasterDevice* dev = nullptr;
    ASSERT_EQ(sys->CreateDevice(RasterDeviceKind::Hardware, target.View(), &dev), RASTER_OK);
    auto quad = TemplateQuad();
    // Drawing or ending outside BeginScene, and beginning twice, are each rejected with their own
    // code.
    EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, kQuadFVF, quad.data(), 6, 0), RASTERERR_SCENE_NOT_IN_SCENE);
    EXPECT_EQ(dev->EndScene(), RASTERERR_SCENE_NOT_IN_SCENE);
    ASSERT_EQ(dev->BeginScene(), RASTER_OK);
    EXPECT_EQ(dev->BeginScene(), RASTERERR_SCENE_IN_SCENE);
    // An unknown FVF and an unsupported source blend are rejected inside the scene; the scene
    // stays open, so the later EndScene succeeds.
    EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 0x1234000, quad.data(), 6, 0), RASTERERR_INVALIDPARAMS);
    dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev->SetRenderState(RenderState::SrcBlend, 9);
    EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, kQuadFVF, quad.data(), 6, 0), RASTERERR_UNSUPPORTEDOP);
    ASSERT_EQ(dev->EndScene(), RASTER_OK);
    GetRasterFaults().failBeginScene = true;
    // A failed BeginScene leaves the device out of scene.
    EXPECT_LT(dev->BeginScene(), 0);
    EXPECT_FALSE(dev->InScene());
    GetRasterFaults().Reset();

    VertexBuffer* vb = nullptr;
    ASSERT_EQ(sys->CreateVertexBuffer(kQuadFVF, 6, &vb), RASTER_OK);
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(vb->Lock(&data, &size), RASTER_OK);
    // Lock reports the whole buffer: 6 vertices × 32 bytes = 192.
    EXPECT_EQ(size, 6u * 32u);
    // A second Lock before Unlock fails.
    EXPECT_EQ(vb->Lock(&data, &size), RASTERERR_VERTEXBUFFERLOCKED);
    EXPECT_EQ(vb->Unlock(), RASTER_OK);
    vb->Release();
    GetRasterFaults().failCreateVertexBuffer = true;
    // A failed creation clears the out pointer.
    EXPECT_LT(sys->CreateVertexBuffer(kQuadFVF, 6, &vb), 0);
    EXPECT_EQ(vb, nullptr);
    GetRasterFaults().Reset();
    dev->Release();
    sys->Release();
}
