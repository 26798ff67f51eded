// Play-number sheets: the digits right-aligned from the units with the
// shifted 1, values too long for the slots, frames beyond a sheet, and the
// sheets' life in the lasting registry layer.
#include "display/DisplayFixture.h"

#include "Display/ImageEntryWriter.h"
#include "Game/NumberSprites.h"

#include <utility>
#include <vector>

namespace {

// Digit d (frame d) is a 2 × 2 block of 555 pixel 0x0421 · (d + 1).
uint16_t DigitPixel555(int d) { return static_cast<uint16_t>(0x0421 * (d + 1)); }

// Builds six fake number sheets in the fixture's pack, loads a NumberSprites from them, and reads
// drawn digits back from the back buffer by colour; every test starts with the sprites loaded.
class NumberSpritesTest : public displaytest::DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // Each of the six sheet names gets the same ten frames, so whichever sheet a drawer uses,
        // frame d shows as digit d; the layer test counts exactly these six.
        for (const char* name : {"PointNum.kvs", "NotePointNum.kvs", "Note_KezNum.kvs", "PlayTimeNum.kvs",
                                 "equalizer_ani.kvs", "Buffer.kvs"}) {
            std::vector<SurfaceFrameData> frames;
            for (int d = 0; d < 10; ++d) {
                SurfaceFrameData f;
                f.width = 2;
                f.height = 2;
                // 0x0421 puts a one in each 5-bit channel, so frame d has every channel at d + 1:
                // frame 2 is 0x0C63 (3, 3, 3), and no frame is black, which Drawn treats as empty.
                f.pixels.assign(4, DigitPixel555(d));
                frames.push_back(f);
            }
            packs[2][name] = WriteSurfaceEntry(kImageMagicPixels, 0, frames);
        }
        sprites = std::make_unique<NumberSprites>();
        // Load returns 1 even when no sheet is found (see the last test), so this checks only the
        // return value.
        ASSERT_EQ(sprites->Load(), 1);
    }
    void TearDown() override
    {
        sprites.reset();
        DisplayTest::TearDown();
    }
    uint16_t Shown(int d)
    {
        const uint16_t p = DigitPixel555(d);
        // At 16-bit depth the display holds 565, so red and green move up one bit: frame 0's
        // 0x0421 becomes 0x0841, with green becoming 2 out of 63.
        return Depth() == 16 ? static_cast<uint16_t>(((p >> 5) << 6) | (p & 0x1F)) : p;
    }
    // (x, digit) of each block drawn on row y, left to right.
    std::vector<std::pair<int, int>> Drawn(int y)
    {
        std::vector<std::pair<int, int>> out;
        for (int x = 0; x < 800; ++x) {
            const uint16_t p = BackPixel(x, y);
            // A block is reported only at its left edge: black pixels and pixels equal to their
            // left neighbour are skipped. Each 2-pixel digit then yields one entry, as long as two
            // equal digits never touch.
            if (p == 0 || (x > 0 && BackPixel(x - 1, y) == p)) continue;
            int digit = -1;
            for (int d = 0; d < 10; ++d)
                if (Shown(d) == p) digit = d;
            out.emplace_back(x, digit);
        }
        return out;
    }
    std::unique_ptr<NumberSprites> sprites;
};

using Blocks = std::vector<std::pair<int, int>>;

TEST_F(NumberSpritesTest, DigitsAreRightAlignedWithTheOneShifted)
{
    struct Case {
        const char* what;
        int drawer; // 0 score, 1 count, 2 Kez, 3 time
        uint32_t value;
        int xRight;
        Blocks want;
    };
    // The expected x values show each drawer's slots (count every 10, score every 24, Kez and time
    // unevenly) and the 1 landing right of its slot: count 1111 ends at 101 for xRight 100, and
    // Kez 31 puts its 1 at 203. Values too long for the slots clamp to all nines.
    const Case cases[] = {
        {"zero is one 0", 0, 0, 400, {{400, 0}}},
        {"1111 count", 1, 1111, 100, {{71, 1}, {81, 1}, {91, 1}, {101, 1}}},
        {"time 7: units only", 3, 7, 300, {{300, 7}}},
        {"time 123", 3, 123, 300, {{243, 1}, {273, 2}, {300, 3}}},
        {"score 25", 0, 25, 400, {{376, 2}, {400, 5}}},
        {"score 100,000,000 is the largest 8 digits", 0, 100000000, 400,
         {{232, 9}, {256, 9}, {280, 9}, {304, 9}, {328, 9}, {352, 9}, {376, 9}, {400, 9}}},
        {"count 10,000 is 9999", 1, 10000, 100, {{70, 9}, {80, 9}, {90, 9}, {100, 9}}},
        {"Kez 100 is 99", 2, 100, 200, {{174, 9}, {200, 9}}},
        {"Kez 31", 2, 31, 200, {{174, 3}, {203, 1}}},
        {"time 1000 is 999", 3, 1000, 300, {{240, 9}, {273, 9}, {300, 9}}},
    };
    for (const Case& c : cases) {
        // Clear to black so only this case's blocks are found.
        Back()->Fill(0, nullptr);
        switch (c.drawer) {
        case 0: sprites->DrawScore(c.value, c.xRight, 50, nullptr); break;
        case 1: sprites->DrawCount(c.value, c.xRight, 50); break;
        case 2: sprites->DrawKezChain(c.value, c.xRight, 50); break;
        default: sprites->DrawPlayTime(c.value, c.xRight, 50); break;
        }
        EXPECT_EQ(Drawn(50), c.want) << c.what;
    }
}

TEST_F(NumberSpritesTest, FrameDrawersAndFramesBeyondASheet)
{
    Back()->Fill(0, nullptr);
    sprites->DrawEqualizer(4, 10, 20);
    sprites->DrawStockIcon(9, 30, 20);
    sprites->DrawEqualizer(10, 50, 20);  // beyond the 10 frames: nothing
    sprites->DrawStockIcon(-1, 70, 20);  // nothing
    // Only the two in-range frames appear, each at the x it was given.
    EXPECT_EQ(Drawn(20), (Blocks{{10, 4}, {30, 9}}));
}

TEST_F(NumberSpritesTest, SheetsLiveInTheLastingLayerAndComeBackAfterARelease)
{
    EXPECT_EQ(g_NumberSprites, sprites.get());
    // Layer 1 holds one entry per loaded sheet, the six from SetUp.
    EXPECT_EQ(registry->GetCount(1), 6);
    ASSERT_NE(sprites->scoreSheet, nullptr);
    EXPECT_TRUE(registry->Contains(sprites->scoreSheet, 1));
    // Release empties layer 1 and nulls the sheet pointers, timeSheet among them.
    sprites->Release();
    EXPECT_EQ(registry->GetCount(1), 0);
    EXPECT_EQ(sprites->timeSheet, nullptr);
    Back()->Fill(0, nullptr);
    sprites->DrawScore(5, 100, 10, nullptr); // no sheet: nothing, no crash
    EXPECT_TRUE(Drawn(10).empty());
    // A reload followed by RestoreSurfaces brings drawing back: the 5 appears at its slot, 100.
    ASSERT_EQ(sprites->Load(), 1);
    sprites->RestoreSurfaces();
    sprites->DrawScore(5, 100, 10, nullptr);
    EXPECT_EQ(Drawn(10), (Blocks{{100, 5}}));
    sprites.reset();
    // Destroying the object clears g_NumberSprites, which pointed at it when this test began.
    EXPECT_EQ(g_NumberSprites, nullptr);
}

TEST_F(NumberSpritesTest, MissingSheetsLeaveNoneAndDrawNothing)
{
    // The fixture's object goes first so its sheets leave layer 1, and the emptied pack leaves no
    // sheet to find.
    sprites.reset();
    packs[2].clear();
    NumberSprites bare;
    // A load with nothing to read still returns 1, keeps every sheet null and registers nothing.
    EXPECT_EQ(bare.Load(), 1);
    EXPECT_EQ(bare.scoreSheet, nullptr);
    EXPECT_EQ(registry->GetCount(1), 0);
    Back()->Fill(0, nullptr);
    bare.DrawCount(12, 100, 10);
    EXPECT_TRUE(Drawn(10).empty());
}

} // namespace
