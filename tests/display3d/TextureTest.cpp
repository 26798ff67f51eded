// Textured quads: the matrix operations, placement on the screen, texels
// landing 1:1 on the back buffer, the alpha-modulated stage and the scale rules.
#include "display/DisplayFixture.h"

#include "Display/DXTexture.h"
#include "Display/ImageEntryWriter.h"
#include "Display/MatrixHelper.h"
#include "platform/raster/Raster.h"

#include <cmath>

using namespace plat;

namespace {

// Row-major 4×4 product out = a × b, where out[r][c] sums a[r][k]·b[k][c] over k; out is written
// while a and b are still read, so it must not alias either, which is why the callers below
// alternate tmp and tmp2.
void Mul(const float* a, const float* b, float* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = s;
        }
}

// With only a Z angle of 90, cos is 0 and sin is 1, so the rotation fills indices 0, 1, 4 and 5
// with cos, sin, −sin, cos, and row 0 becomes (0, 1, 0, 0): a row vector's x comes out as y.
TEST(MatrixHelperTest, OperationsEqualTheFullProductsInTheQuadsOrder)
{
    // Rotate3 with only a Z angle turns x into y; the X and Y rows of the
    // rotation stay as they were.
    float m[16];
    MatrixHelper::Identity(m);
    MatrixHelper::Rotate3(m, 0, 0, 90);
    const float wantZ[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], wantZ[i], 1e-6) << i;

    // rotate, scale, translate from the identity = R × S × T.
    float built[16];
    MatrixHelper::Identity(built);
    MatrixHelper::Rotate3(built, 30, 45, 60);
    MatrixHelper::Scale(built, 2, 3, 4);
    MatrixHelper::Translate(built, 5, 6, 7);
    float rx[16], ry[16], rz[16], s[16], t[16], tmp[16], tmp2[16], want[16];
    // Each reference matrix starts as the identity, so only the entries set below differ from it.
    for (float* x : {rx, ry, rz, s, t}) MatrixHelper::Identity(x);
    // Degrees to radians (π/180), so the test expects Rotate3 to take its angles in degrees.
    const float a = 30 * 0.017453292f, b = 45 * 0.017453292f, c = 60 * 0.017453292f;
    // The X rotation occupies rows 1 and 2 (indices 5, 6, 9, 10); Y uses 0, 2, 8, 10; Z uses 0, 1,
    // 4, 5.
    rx[5] = std::cos(a), rx[6] = std::sin(a), rx[9] = -std::sin(a), rx[10] = std::cos(a);
    ry[0] = std::cos(b), ry[2] = -std::sin(b), ry[8] = std::sin(b), ry[10] = std::cos(b);
    rz[0] = std::cos(c), rz[1] = std::sin(c), rz[4] = -std::sin(c), rz[5] = std::cos(c);
    s[0] = 2, s[5] = 3, s[10] = 4;
    t[12] = 5, t[13] = 6, t[14] = 7;
    // The reference is Rx·Ry·Rz·S·T, so each MatrixHelper call is expected to multiply on the
    // right and the first call's matrix ends up leftmost.
    Mul(rx, ry, tmp);
    Mul(tmp, rz, tmp2);
    Mul(tmp2, s, tmp);
    Mul(tmp, t, want);
    // The tolerance is looser than the pure-rotation check because products with scales up to 4
    // and translations up to 7 gather more rounding.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(built[i], want[i], 1e-5) << i;
}

// Each test gets an 800×600 16-bit 3D device; the raster fault switches are reset before and
// after, so a failure injected by one test cannot leak into the next.
class TextureTest : public displaytest::DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        GetRasterFaults().Reset();
        ASSERT_EQ(display->Init3DDevice(nullptr, 800, 600, 16), 0);
    }
    void TearDown() override
    {
        DisplayTest::TearDown();
        GetRasterFaults().Reset();
    }
    // A .kvt entry of one w × h frame; pixel (x, y) is 0x0421 · ((x + 3y) % 31 + 1) in 555.
    void AddEntry(const char* name, uint16_t w, uint16_t h, bool alpha = false)
    {
        SurfaceFrameData f;
        f.width = w;
        f.height = h;
        for (uint16_t y = 0; y < h; ++y)
            for (uint16_t x = 0; x < w; ++x) {
                // Each 5-bit channel gets the same n = (x + 3y) % 31 + 1, in 1..31, because 0x0421
                // sets bits 0, 5 and 10; the largest value is 31·0x0421 = 0x7FFF, and since n is
                // never 0, every drawn texel differs from the black background.
                f.pixels.push_back(static_cast<uint16_t>(0x0421 * ((x + 3 * y) % 31 + 1)));
                // For w = 32, columns 0..15 get alpha 0 and columns 16..31 get 255.
                if (alpha) f.alpha.push_back(x < w / 2 ? 0 : 255);
            }
        packs[1][name] = WriteSurfaceEntry(alpha ? kImageMagicAlpha : kImageMagicPixels, 0, {f});
    }
    static uint16_t Expected565(int x, int y)
    {
        // Moves the 5-bit red and green fields up one bit and keeps blue: for n = 1, p = 0x0421,
        // (p >> 5) << 6 = 0x0840, so the result is 0x0841, and green's 6-bit value is 2n.
        const uint16_t p = static_cast<uint16_t>(0x0421 * ((x + 3 * y) % 31 + 1));
        return static_cast<uint16_t>(((p >> 5) << 6) | (p & 0x1F));
    }
    // The display manager's 3D pass around one quad.
    void RenderAdditive(DXTexture& q)
    {
        RasterDevice* dev = display->GetD3DDevice();
        display->SetupTransforms(nullptr);
        ASSERT_EQ(dev->BeginScene(), 0);
        // With additive ONE/ONE blending onto a back buffer cleared to black, each covered pixel
        // ends up exactly equal to its texel, which is what the pixel checks rely on.
        dev->SetRenderState(RenderState::CullMode, CULL_CCW);
        dev->SetRenderState(RenderState::Clipping, 0);
        dev->SetRenderState(RenderState::Lighting, 0);
        dev->SetRenderState(RenderState::SrcBlend, BLEND_ONE);
        dev->SetRenderState(RenderState::DestBlend, BLEND_ONE);
        // The quad's world matrix is applied just for this draw and SetWorld(nullptr) follows it,
        // matching the manager's pass.
        q.ApplyWorld();
        EXPECT_EQ(q.Render(), 0);
        q.SetWorld(nullptr);
        dev->EndScene();
    }
};

TEST_F(TextureTest, PowerOfTwoTextureScaleAndScreenPosition)
{
    // With power-of-two textures, 200×100 is padded to 256×128, and the scale is the padded size ×
    // 0.00125: 256 gives 0.32, 128 gives 0.16.
    display->SetTextureCaps(TextureCaps{true, false});
    AddEntry("t.kvt", 200, 100);
    DXTexture q;
    ASSERT_EQ(q.Create(1, "t.kvt", 0), 0);
    EXPECT_FLOAT_EQ(q.scale[0], 256 * 0.00125f);
    EXPECT_FLOAT_EQ(q.scale[1], 128 * 0.00125f);
    EXPECT_FLOAT_EQ(q.scale[2], 1.0f);
    q.SetFrame(1);
    q.SetScreenPosition(400, 300);
    // x shifts right by half the padding, (256 − 200) / 2 = 28, less half a pixel: 27.5 × 0.0025 =
    // 0.06875; y shifts by −(128 − 100) / 2 = −14, less half a pixel: −14.5 × 0.0025 = −0.03625.
    EXPECT_FLOAT_EQ(q.position[0], (400 + 28 - 400 - 0.5f) * 0.0025f);
    EXPECT_FLOAT_EQ(q.position[1], (300 - 14 - 300 - 0.5f) * 0.0025f);
    EXPECT_FLOAT_EQ(q.position[2], 0.0f);
}

TEST_F(TextureTest, PictureLandsOneToOneCentredOnThePosition)
{
    // Runs once with and once without padding; the padding must not show, so both passes expect
    // the same pixels.
    for (bool pow2 : {false, true}) {
        display->SetTextureCaps(TextureCaps{pow2, false});
        const char* name = pow2 ? "p2.kvt" : "np.kvt";
        AddEntry(name, 200, 100);
        Back()->Fill(0, nullptr);
        DXTexture q;
        ASSERT_EQ(q.Create(1, name, 0), 0);
        q.SetFrame(1);
        // Centred on (300, 250): columns from 200; the half pixel of the
        // placement moves the rows down by one, so rows from 201.
        q.SetScreenPosition(300, 250);
        RenderAdditive(q);
        // Counts mismatches over the whole screen: texels inside columns 200..399 and rows
        // 201..300, zero everywhere else.
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const bool in = x >= 200 && x < 400 && y >= 201 && y < 301;
                wrong += BackPixel(x, y) != (in ? Expected565(x - 200, y - 201) : 0);
            }
        EXPECT_EQ(wrong, 0) << "pow2 " << pow2;
        // A quad without alpha is expected to leave alpha blending off after its draw.
        EXPECT_EQ(display->GetD3DDevice()->GetRenderState(RenderState::AlphaBlendEnable), 0u);
    }
}

// SetFrame is never called, so the quad stays on frame 0.
TEST_F(TextureTest, FrameZeroDrawsNothingAndSetsNoState)
{
    AddEntry("z.kvt", 16, 16);
    DXTexture q;
    ASSERT_EQ(q.Create(1, "z.kvt", 0), 0);
    RasterDevice* dev = display->GetD3DDevice();
    // Sentinel values: if Render wrote any state, these would change.
    dev->SetRenderState(RenderState::AlphaBlendEnable, 7);
    dev->SetTextureStageState(0, StageState::ColorOp, TOP_ADD);
    ASSERT_EQ(dev->BeginScene(), 0);
    EXPECT_EQ(q.Render(), 0);
    dev->EndScene();
    EXPECT_EQ(dev->GetRenderState(RenderState::AlphaBlendEnable), 7u);
    EXPECT_EQ(dev->GetTextureStageState(0, StageState::ColorOp), static_cast<uint32_t>(TOP_ADD));
    EXPECT_EQ(dev->PixelsCovered(), 0u);
}

TEST_F(TextureTest, AlphaFlagModulatesWithTheAlphaPicture)
{
    // The alpha picture is expected to be used only when the quad carries flag 2.
    AddEntry("a.kvt", 32, 8, true); // left half alpha 0, right half 255
    for (int flag : {0, 2}) {
        Back()->Fill(0, nullptr);
        DXTexture q;
        ASSERT_EQ(q.Create(1, "a.kvt", 0), 0);
        q.AddFlags(flag);
        q.SetFrame(1);
        // 116 − 32/2 = 100 for the columns; 104 − 8/2 = 100, plus the one-row half-pixel shift,
        // gives row 101, so screen row 103 is texel row 2.
        q.SetScreenPosition(116, 104); // top-left (100, 101)
        RenderAdditive(q);
        // Column 3 lies in the alpha-0 half, so modulation turns it black; column 20 has alpha 255
        // and is unchanged in both passes.
        EXPECT_EQ(BackPixel(100 + 3, 103), flag ? 0 : Expected565(3, 2));
        EXPECT_EQ(BackPixel(100 + 20, 103), Expected565(20, 2));
    }
}

TEST_F(TextureTest, SetScaleReplacesTheFactorAndMultiplyScaleCompounds)
{
    AddEntry("s.kvt", 40, 20);
    DXTexture q;
    ASSERT_EQ(q.Create(1, "s.kvt", 0), 0);
    // The base scale is derived from the texture size during Create and captured here for
    // comparison.
    const float x = q.scale[0], y = q.scale[1];
    q.SetScale(2);
    // Repeating SetScale(2) must still give 2× the base, not 4×.
    q.SetScale(2);
    EXPECT_FLOAT_EQ(q.scale[0], 2 * x);
    EXPECT_FLOAT_EQ(q.scale[1], 2 * y);
    EXPECT_FLOAT_EQ(q.GetScale(), 2.0f);
    q.SetScale(1);
    EXPECT_FLOAT_EQ(q.scale[0], x);
    q.MultiplyScale(2);
    // MultiplyScale compounds: 2 · 2 = 4 times the base, while z stays 1.
    q.MultiplyScale(2);
    EXPECT_FLOAT_EQ(q.scale[0], 4 * x);
    EXPECT_FLOAT_EQ(q.scale[1], 4 * y);
    EXPECT_FLOAT_EQ(q.scale[2], 1.0f);
}

TEST_F(TextureTest, FailedBuffersAreReportedAndTheQuadIsNotDrawn)
{
    AddEntry("f.kvt", 16, 16);
    // Only vertex buffer creation fails; Create is expected to return a negative value and post a
    // report.
    GetRasterFaults().failCreateVertexBuffer = true;
    DXTexture q;
    EXPECT_LT(q.Create(1, "f.kvt", 0), 0);
    // Faults are cleared at once so the device calls below work normally.
    GetRasterFaults().Reset();
    EXPECT_FALSE(reports.texts.empty());
    q.SetFrame(1);
    RasterDevice* dev = display->GetD3DDevice();
    ASSERT_EQ(dev->BeginScene(), 0);
    // Render still returns 0 but must cover no pixels, since the quad has no buffers.
    EXPECT_EQ(q.Render(), 0);
    dev->EndScene();
    EXPECT_EQ(dev->PixelsCovered(), 0u);

    // A missing entry leaves the quad without a picture: it draws nothing.
    DXTexture none;
    // Create's result is ignored here; only the missing surface and a harmless Render are checked.
    none.Create(1, "missing.kvt", 0);
    EXPECT_EQ(none.GetSurface(), nullptr);
    none.SetFrame(1);
    EXPECT_EQ(none.Render(), 0);
}

} // namespace
