// The display manager's two layers: ownership, removal, trimming, and the
// frame's pass over them while animations join or leave.
#include "ManagerFixture.h"

#include "Display/Animation.h"
#include "Display/ImageEntryWriter.h"

using namespace dmtest;

namespace {

// Captureless draw callbacks can reach only globals, so the order in which they run is recorded in
// this function-local static; LayerTest::SetUp clears it before each test.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}
// The number of Counted animations destroyed so far, reset by LayerTest::SetUp, so a test can tell
// a deleted animation from one only detached.
int& Deleted()
{
    static int n = 0;
    return n;
}

// An animation that counts its deletion.
class Counted : public Animation {
public:
    // Counts every destruction, whether the layer, the test or another callback does the deleting.
    ~Counted() override { ++Deleted(); }
};

class LayerTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        Log().clear();
        Deleted() = 0;
    }
    void TearDown() override
    {
        manager.reset(); // the layers go with it
        ManagerTest::TearDown();
    }
};

// The first callback adds a second animation to layer 0 while the pass runs.
Animation* g_joiner = nullptr;
// The joiner is made only while g_joiner is null, so the second frame runs the same three
// callbacks without adding a third animation to layer 0.
int32_t FirstDraws()
{
    Log().push_back("first");
    if (!g_joiner) {
        g_joiner = new Counted;
        g_joiner->SetDrawCallback([]() -> int32_t {
            Log().push_back("joiner");
            return 0;
        });
        g_DisplayManager->AddAnimation(g_joiner, 0);
    }
    return 0;
}

TEST_F(LayerTest, AnAnimationAddedDuringThePassIsUpdatedInTheSameFrame)
{
    // g_joiner is a global that outlives the test, so it is cleared first or FirstDraws would
    // never add the joiner.
    g_joiner = nullptr;
    auto* first = new Counted;
    first->SetDrawCallback(&FirstDraws);
    manager->AddAnimation(first, 0);
    auto* top = new Counted;
    top->SetDrawCallback([]() -> int32_t {
        Log().push_back("top");
        return 0;
    });
    manager->AddAnimation(top, 1);
    manager->Update();
    // The joiner, appended to layer 0 during the pass, runs in the same frame after first and
    // before layer 1's top.
    EXPECT_EQ(Log(), (std::vector<std::string>{"first", "joiner", "top"}));
    EXPECT_EQ(manager->GetAnimationCount(0), 2);
    Log().clear();
    manager->Update();
    EXPECT_EQ(Log(), (std::vector<std::string>{"first", "joiner", "top"}));
}

// With visibility 0 the draw callback is never called, so the log stays empty.
TEST_F(LayerTest, InvisibleAnimationsAreNotUpdated)
{
    auto* a = new Counted;
    a->SetDrawCallback([]() -> int32_t {
        Log().push_back("a");
        return 0;
    });
    a->SetVisible(0);
    manager->AddAnimation(a, 0);
    manager->Update();
    EXPECT_TRUE(Log().empty());
}

TEST_F(LayerTest, RemoveFindsOnlyInItsLayer)
{
    Animation* a = new Counted;
    Animation* b = new Counted;
    manager->AddAnimation(a, 0);
    manager->AddAnimation(b, 1);
    // A null animation and a layer number past 1 are both refused: layer 0 still holds one
    // animation and layer 2 none.
    manager->AddAnimation(nullptr, 0);
    manager->AddAnimation(a, 2);
    EXPECT_EQ(manager->GetAnimationCount(0), 1);
    EXPECT_EQ(manager->GetAnimationCount(2), 0);

    Animation* wrong = b;
    // Removal looks only in the layer it is given; b lives in layer 1, so the caller's pointer is
    // not cleared and nothing is deleted.
    manager->RemoveAnimation(&wrong, 0);
    EXPECT_EQ(wrong, b) << "not in layer 0: left alone";
    EXPECT_EQ(Deleted(), 0);
    EXPECT_EQ(manager->GetAnimationCount(1), 1);

    a->SetSourceRect(0, 0, 4, 4);
    // A removal that finds its animation deletes it and nulls the caller's pointer.
    manager->RemoveAnimation(&a, 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Deleted(), 1);
    EXPECT_EQ(manager->GetAnimationCount(0), 0);

    // Detaching takes b out of layer 1 without deleting it, which leaves its deletion to the test.
    manager->DetachAnimation(b, 1);
    EXPECT_EQ(manager->GetAnimationCount(1), 0);
    EXPECT_EQ(Deleted(), 1) << "detached, not deleted";
    delete b;
}

// A control deletes its picture itself, during the pass or before its
// popup trims the layer: the layer lets go of it and deletes it only once.
Animation* g_victim = nullptr;
// Deletes the victim from inside the pass; the victim was added after the killer, so its own
// callback never gets to run.
int32_t DeletesTheVictim()
{
    Log().push_back("killer");
    delete g_victim;
    g_victim = nullptr;
    return 0;
}

TEST_F(LayerTest, AnAnimationItsOwnerDeletesLeavesItsLayer)
{
    auto* killer = new Counted;
    killer->SetDrawCallback(&DeletesTheVictim);
    g_victim = new Counted;
    g_victim->SetDrawCallback([]() -> int32_t {
        Log().push_back("victim");
        return 0;
    });
    manager->AddAnimation(killer, 0);
    manager->AddAnimation(g_victim, 0);
    manager->Update();
    manager->Update();
    // Only the killer draws, once in each of the two frames: the deleted victim has left layer 0,
    // and Deleted stays 1, so the layer never deletes it a second time.
    EXPECT_EQ(Log(), (std::vector<std::string>{"killer", "killer"}));
    EXPECT_EQ(manager->GetAnimationCount(0), 1);
    EXPECT_EQ(Deleted(), 1);

    // A popup's control deletes its own, then the popup trims what it added.
    Animation* own = new Counted;
    // Attaching an animation also adds it to the layer it names, here layer 0; with the killer and
    // the unnamed Counted that makes three.
    own->AttachSurface(nullptr, 0, 0, 0, 1, nullptr);
    manager->AddAnimation(new Counted, 0);
    EXPECT_EQ(manager->GetAnimationCount(0), 3);
    delete own;
    // With own already gone, trimming to one keeps the killer and deletes the unnamed Counted:
    // victim, own and that one make three deletions.
    manager->TrimAnimations(1, 0);
    EXPECT_EQ(manager->GetAnimationCount(0), 1);
    EXPECT_EQ(Deleted(), 3);
}

TEST_F(LayerTest, TrimKeepsTheFirstAndClearDeletesAll)
{
    std::vector<Animation*> made;
    for (int i = 0; i < 5; ++i) {
        made.push_back(new Counted);
        manager->AddAnimation(made.back(), 0);
    }
    manager->AddAnimation(new Counted, 1);
    // Trimming to 2 keeps the two oldest and deletes the other three; a count above the layer's
    // size leaves it as it is.
    manager->TrimAnimations(2, 0);
    EXPECT_EQ(manager->GetAnimationCount(0), 2);
    EXPECT_EQ(Deleted(), 3);
    EXPECT_EQ(manager->GetAnimation(0, 0), made[0]);
    EXPECT_EQ(manager->GetAnimation(1, 0), made[1]);
    manager->TrimAnimations(7, 0);
    EXPECT_EQ(manager->GetAnimationCount(0), 2);
    // Clearing deletes layer 0's last two (five in all) and leaves layer 1 alone, while Release
    // deletes layer 1's animation too and drops the display.
    manager->ClearAnimations(0);
    EXPECT_EQ(manager->GetAnimationCount(0), 0);
    EXPECT_EQ(Deleted(), 5);
    EXPECT_EQ(manager->GetAnimationCount(1), 1);
    manager->Release();
    EXPECT_EQ(Deleted(), 6);
    EXPECT_EQ(manager->GetDisplay(), nullptr);
}

TEST_F(LayerTest, LayerZeroDrawsUnderLayerOne)
{
    SurfaceFrameData red, blue;
    red.width = blue.width = 8;
    red.height = blue.height = 8;
    // 0x7C00 is red in the 555 file format; it reaches the 565 display as 0xF800, while blue
    // 0x001F is the same in both.
    red.pixels.assign(64, 0x7C00);
    blue.pixels.assign(64, 0x001F);
    packs[1]["red.kvs"] = WriteSurfaceEntry(kImageMagicPixels, 0, {red});
    packs[1]["blue.kvs"] = WriteSurfaceEntry(kImageMagicPixels, 0, {blue});
    DXSurface* r = nullptr;
    DXSurface* b = nullptr;
    registry->FindOrLoadSurface(&r, "red.kvs", 1, 0);
    registry->FindOrLoadSurface(&b, "blue.kvs", 1, 0);
    ASSERT_TRUE(r && b);
    // Layer 1 is attached first, yet drawn last.
    auto* over = new Animation;
    over->AttachSurface(b, 4, 4, 1, 1, nullptr);
    over->SetFrame(1);
    auto* under = new Animation;
    under->AttachSurface(r, 0, 0, 0, 1, nullptr);
    under->SetFrame(1);
    EXPECT_EQ(manager->GetAnimationCount(0), 1);
    EXPECT_EQ(manager->GetAnimationCount(1), 1);
    Back()->Fill(0, nullptr);
    manager->Update();
    // (1,1) is only under the red square at 0..7, (5,5) is where blue at 4..11 overlaps it, and
    // (10,10) is blue alone.
    EXPECT_EQ(Back()->GetDDS()->PixelAt(1, 1), 0xF800);
    EXPECT_EQ(Back()->GetDDS()->PixelAt(5, 5), 0x001F);
    EXPECT_EQ(Back()->GetDDS()->PixelAt(10, 10), 0x001F);
    // Presented: the front shows the same.
    EXPECT_EQ(GetDisplay()->GetPrimarySurface()->GetDDS()->PixelAt(5, 5), 0x001F);
}

TEST_F(LayerTest, ABackdropAnimationFillsTheBlendBuffer)
{
    SurfaceFrameData f1, f2;
    f1.width = f2.width = 4;
    f1.height = f2.height = 4;
    f1.pixels.assign(16, 0x7C00);
    f2.pixels.assign(16, 0x001F);
    packs[1]["two.kvs"] = WriteSurfaceEntry(kImageMagicPixels, 0, {f1, f2});
    DXSurface* s = nullptr;
    registry->FindOrLoadSurface(&s, "two.kvs", 1, 0);
    ASSERT_TRUE(s);
    Animation a;
    a.SetSurface(s, 0, 0, 0, 1, nullptr);
    // The animation's frame 2 is the entry's second, blue frame, whereas the surface's frame 0
    // below selects its first, red frame.
    a.SetFrame(2);
    manager->CopyAnimationToBlendBuffer(&a, nullptr);
    EXPECT_EQ(GetDisplay()->GetBlendBuffer()[0], 0x001F) << "the animation's frame 2";
    s->SetFrame(0);
    manager->CopyImageToBlendBuffer(s, nullptr);
    EXPECT_EQ(GetDisplay()->GetBlendBuffer()[0], 0xF800) << "the surface's current frame";
    // Neither an animation with no image nor a null one has an assertion: both calls must simply
    // return.
    Animation none;
    manager->CopyAnimationToBlendBuffer(&none, nullptr);
    manager->CopyAnimationToBlendBuffer(nullptr, nullptr);
}

} // namespace

namespace {

TEST_F(LayerTest, AFailedBeginSceneStillDrawsBothLayers)
{
    auto* under = new Counted;
    under->SetDrawCallback([]() -> int32_t {
        Log().push_back("under");
        return 0;
    });
    auto* over = new Counted;
    over->SetDrawCallback([]() -> int32_t {
        Log().push_back("over");
        return 0;
    });
    manager->AddAnimation(under, 0);
    manager->AddAnimation(over, 1);
    // Even with the scene's begin failing, both layers' callbacks run in order and the frame is
    // still presented exactly once.
    plat::GetRasterFaults().failBeginScene = true;
    const int before = Device()->PresentCount();
    manager->Update();
    EXPECT_EQ(Log(), (std::vector<std::string>{"under", "over"}));
    EXPECT_EQ(Device()->PresentCount(), before + 1);
}

} // namespace
