// The 3D set-up of the display on the rasteriser: which device, which bits,
// what is written back and which effect level, by what is stored and what
// the device offers.
#include "display/DisplayFixture.h"

#include "platform/raster/Raster.h"
#include "platform/system/Registry.h"

using namespace plat;

namespace {

struct Init3DCase {
    const char* name;
    int64_t stored;          // −1 = no value
    bool failHardware;
    bool failHardwareZ;
    uint32_t missingOps;
    uint32_t clearVideoCaps;
    int32_t bits;            // 3D bits afterwards
    uint32_t registry;       // the value stored afterwards
    int32_t level;           // effect capability level
};

// Cases print by name, so ctest's test names carry no pointer bytes.
void PrintTo(const Init3DCase& c, std::ostream* os) { *os << c.name; }

class Init3DTest : public displaytest::DisplayTest, public ::testing::WithParamInterface<Init3DCase> {
protected:
    void SetUp() override {}
    void TearDown() override
    {
        Stop();
        GetRasterFaults().Reset();
    }
};

TEST_P(Init3DTest, BitsRegistryAndLevel)
{
    const Init3DCase& c = GetParam();
    GetVideoFaults().Reset();
    GetVideoFaults().clearCaps = c.clearVideoCaps;
    registry = std::make_unique<SurfaceRegistry>();
    display = std::make_unique<Display>();
    ASSERT_EQ(display->InitWindowed(nullptr, 800, 600, 16, 0), 0);
    if (c.stored >= 0) display->Write3DMode(static_cast<uint32_t>(c.stored)); // bits are 0 yet: only the value
    RasterFaults& f = GetRasterFaults();
    f.failCreateHardware = c.failHardware;
    f.failEnumZHardware = c.failHardwareZ;
    f.clearTextureOpCaps = c.missingOps;

    ASSERT_EQ(display->Init3DDevice(nullptr, 800, 600, 16), 0);
    ASSERT_NE(display->GetD3DDevice(), nullptr);
    ASSERT_NE(display->GetZBuffer(), nullptr);
    EXPECT_EQ(display->Get3DBits(), c.bits);
    EXPECT_EQ(display->Read3DMode(), c.registry);
    EXPECT_EQ(display->GetEffectLevel(), c.level);
    EXPECT_EQ(display->Is3DEffectsOn(), (c.bits & 2) ? 1 : 0);
    EXPECT_EQ(display->HasHardware3D(), c.bits & 1);
    EXPECT_EQ(display->GetD3DDevice()->Kind(), c.failHardware ? RasterDeviceKind::Software : RasterDeviceKind::Hardware);
}

const Init3DCase kCases[] = {
    // First run: the full caps turn the effects on; the level waits for the next run.
    {"FirstRunFullCaps", -1, false, false, 0, 0, 3, 3, 0},
    {"StoredZeroIsAFirstRun", 0, false, false, 0, 0, 3, 3, 0},
    {"FirstRunMissingOperation", -1, false, false, TEXOPCAPS_BLENDTEXTUREALPHA, 0, 1, 1, 0},
    {"FirstRunMissingModulate", -1, false, false, TEXOPCAPS_MODULATE, 0, 1, 1, 0},
    // Without the hardware device bit 1 is gone; the software device's caps decide.
    {"FirstRunSoftwareDevice", -1, true, false, 0, 0, 2, 2, 0},
    {"FirstRunHardwareDepthFormatsFail", -1, false, true, 0, 0, 2, 2, 0},
    // Stored values are used and not rewritten.
    {"StoredEffectsOn", 3, false, false, 0, 0, 3, 3, 2},
    {"StoredEffectsOff", 1, false, false, 0, 0, 1, 1, 2},
    {"StoredButSoftwareDevice", 3, true, false, 0, 0, 0, 3, 2},
    {"StoredWithoutSelectArg1", 3, false, false, TEXOPCAPS_SELECTARG1, 0, 3, 3, 0},
    {"StoredWithoutVideo3DCaps", 3, false, false, 0, DDCAPS_3D, 3, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, Init3DTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Init3DCase>& i) { return std::string(i.param.name); });

class Display3DTest : public displaytest::DisplayTest {
protected:
    void TearDown() override
    {
        DisplayTest::TearDown();
        GetRasterFaults().Reset();
    }
};

TEST_F(Display3DTest, Init3DFailuresReturnNegative)
{
    GetRasterFaults().Reset();
    GetRasterFaults().noZFormats = true;
    EXPECT_EQ(display->Init3DDevice(nullptr, 800, 600, 16), E_FAIL);
    GetRasterFaults().Reset();

    GetRasterFaults().failCreateHardware = true;
    GetRasterFaults().failCreateSoftware = true;
    EXPECT_LT(display->Init3DDevice(nullptr, 800, 600, 16), 0);
    EXPECT_EQ(display->GetD3DDevice(), nullptr);
    EXPECT_EQ(display->Get3DBits(), 0);
    GetRasterFaults().Reset();

    // A retry after the failure builds the device.
    EXPECT_EQ(display->Init3DDevice(nullptr, 800, 600, 16), 0);
    EXPECT_NE(display->GetD3DDevice(), nullptr);
}

TEST_F(Display3DTest, SetupTransformsPutsTheCameraOneUnitBack)
{
    ASSERT_EQ(display->Init3DDevice(nullptr, 800, 600, 16), 0);
    display->SetupTransforms(nullptr);
    float view[16], proj[16], world[16];
    RasterDevice* dev = display->GetD3DDevice();
    dev->GetTransform(TransformType::View, view);
    dev->GetTransform(TransformType::Projection, proj);
    dev->GetTransform(TransformType::World, world);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float wantView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    const float wantProj[16] = {1, 0, 0, 0, 0, 4.0f / 3.0f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(world[i], identity[i]) << i;
        EXPECT_FLOAT_EQ(view[i], wantView[i]) << i;
        EXPECT_FLOAT_EQ(proj[i], wantProj[i]) << i;
    }
}

} // namespace
