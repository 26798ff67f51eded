// The note field: rows from the chart position, heads and bodies cut by the
// view modes and at the judgement line, the couple stretch, the tails with
// their target lengths, steps and midpoints, the gradients, the beat timer,
// the pictures of resource BINARY 153 and the overlays of the 3D view modes.
#include "PlayfieldFixture.h"

#include "platform/system/Profile.h"
#include "platform/system/Resource.h"

#include <cmath>

using fieldtest::FieldTest;

namespace {

constexpr uint32_t kPlain = 0x5;
constexpr uint32_t kLongStart = 0x02000005;
constexpr uint32_t kLongEnd = 0x03000005;

// Rows of column x on the note surface that hold a pixel.
std::vector<bool> DrawnRows(FieldTest* t, uint16_t (FieldTest::*pixel)(int32_t, int32_t), int32_t x)
{
    std::vector<bool> rows(ChartPlayer::kFieldHeight);
    for (int32_t y = 0; y < ChartPlayer::kFieldHeight; ++y) rows[y] = (t->*pixel)(x, y) != 0;
    return rows;
}

int Count(const std::vector<bool>& rows)
{
    int n = 0;
    for (bool b : rows) n += b;
    return n;
}

using Field = FieldTest;
using fieldtest::FieldPlayer;

struct RowCase {
    int speedIndex;
    float position;
    int32_t tick;
    int32_t noteRow;
    int32_t measureRow;
};

TEST_F(Field, RowsFollowThePositionAndTheSpeed)
{
    const RowCase cases[] = {
        // Speed 1.0: 240 ticks ahead a head enters at the field's top; at its
        // tick it rests on the judgement line.
        {0, 100.0f, 340, -6, 0},
        {0, 100.0f, 100, 474, 480},
        // Half a tick on at 2 pixels a tick is one pixel down.
        {0, 100.5f, 100, 475, 481},
        {0, 100.25f, 101, 473, 479},
        // Speed 0.5 (1 pixel a tick) looks 480 ticks ahead; 2.5 has 5.
        {9, 100.0f, 580, -6, 0},
        {3, 10.3f, 20, 426, 432},
    };
    NewPlayer();
    for (const RowCase& c : cases) {
        Position(c.position, c.speedIndex);
        EXPECT_EQ(player->NoteRow(c.tick), c.noteRow) << c.position << " " << c.tick;
        EXPECT_EQ(player->MeasureRow(c.tick), c.measureRow) << c.position << " " << c.tick;
    }
    // A chart's far-off tick stays far off rather than wrapping round.
    Position(0.0f, 8);
    EXPECT_LT(player->NoteRow(2000000000), -1000);
}

struct HeadCase {
    int viewMode;
    int32_t y;
    int rows; // rows of the head that show
};

TEST_F(Field, HeadsByViewModeAndAtTheJudgementLine)
{
    const HeadCase cases[] = {
        {0, 100, 7}, {1, 240, 7}, {1, 241, 0}, {2, 239, 0}, {2, 240, 7}, {3, 203, 0}, {3, 204, 7}, {3, 275, 7},
        {3, 276, 0},
        // Cut to 480 - y below the line, nothing once wholly past it.
        {0, 476, 4}, {0, 479, 1}, {0, 480, 0}, {0, 490, 0},
        // Above the top only the lower rows show.
        {0, -3, 4}, {0, -7, 0},
    };
    for (const HeadCase& c : cases) {
        NewPlayer(c.viewMode);
        player->DrawNote(kPlain, 0, c.y);
        EXPECT_EQ(Count(DrawnRows(this, &FieldTest::NotePixel, 5 + 14)), c.rows) << "mode " << c.viewMode << " y " << c.y;
    }
    // The head's rows 3 to 6 land on rows 0 to 3 at y = -3.
    NewPlayer();
    player->DrawNote(kPlain, 0, -3);
    const RgbSurface& head = player->GetHeads(0, 0).frames[0];
    for (int r = 0; r < 4; ++r) EXPECT_EQ(NotePixel(5 + 14, r), head.pixels[(r + 3) * 28 + 14]) << r;
    // Notes judged COOL or GOOD are gone; BAD and MISS ones fall on.
    Position(0.0f);
    for (uint16_t judged : {uint16_t{0x10}, uint16_t{0x20}, uint16_t{0x40}, uint16_t{0x80}}) {
        player->GetNoteSurface().Fill(0, nullptr);
        NoteRecord note{kPlain, 0, 100, 1, judged, 0, 0, 0};
        ChartPlayer::JudgementCallback(CHART_NOTE_IN_VIEW, 1, reinterpret_cast<intptr_t>(&note), 0, player.get());
        EXPECT_EQ(NotePixel(33 + 11, 274 + 3) != 0, judged >= 0x40) << judged;
    }
}

struct BodyCase {
    const char* name;
    int viewMode;
    int32_t startTick, endTick; // rows 474 - 2 t at position 0
    int32_t bodyTop, bodyBottom; // rows of the body that show, [top, bottom)
    bool startHead, endHead;
};

TEST_F(Field, LongBodiesCutToTheBand)
{
    const BodyCase cases[] = {
        // The end above the field's top: the body still shows from row 0.
        {"whole", 0, 10, 300, 0, 454, true, true},
        {"upper", 1, 10, 300, 0, 241, false, true},
        {"upper, end below 240", 1, 10, 87, 0, 0, false, false},
        {"lower", 2, 10, 300, 240, 454, true, false},
        {"lower, wholly above 240", 2, 137, 187, 0, 0, false, false},
        {"middle", 3, 10, 300, 204, 276, false, false},
    };
    for (const BodyCase& c : cases) {
        NewPlayer(c.viewMode);
        Position(0.0f);
        NoteRecord start{kLongStart, 0, c.startTick, 1, 0, 0, 0, 0};
        NoteRecord end{kLongEnd, 0, c.endTick, 1, 0, 0, 0, 0};
        ChartPlayer::JudgementCallback(CHART_LONG_IN_VIEW, 0, reinterpret_cast<intptr_t>(&start),
                                       reinterpret_cast<intptr_t>(&end), player.get());
        const int32_t startRow = 474 - 2 * c.startTick, endRow = 474 - 2 * c.endTick;
        std::vector<bool> want(ChartPlayer::kFieldHeight);
        for (int32_t y = 0; y < ChartPlayer::kFieldHeight; ++y)
            want[y] = (y >= c.bodyTop && y < c.bodyBottom) || (c.startHead && y >= startRow && y < startRow + 7) ||
                      (c.endHead && y >= endRow && y < endRow + 7);
        EXPECT_EQ(DrawnRows(this, &FieldTest::NotePixel, 5 + 14), want) << c.name;
    }
}

TEST_F(Field, CouplePlayStretchesEveryLane)
{
    struct LaneCase {
        bool couple;
        int lane;
        int32_t left, width;
    } cases[] = {
        {false, 4, 115, 28}, {false, 3, 83, 32}, {false, 1, 33, 22},
        // Lane 4 of couple play at 607, 21 pixels wider; the others by their stretch.
        {true, 4, 607, 49}, {true, 3, 141, 52}, {true, 1, 55, 35}, {true, 6, 693, 49},
    };
    for (const LaneCase& c : cases) {
        NewPlayer(0, c.couple);
        EXPECT_EQ(player->IsCouple(), c.couple);
        EXPECT_EQ(player->GetNoteSurface().GetWidth(), c.couple ? 800 : 196);
        player->DrawNote(kPlain, c.lane, 100);
        EXPECT_EQ(NotePixel(c.left - 1, 103), 0) << c.lane;
        EXPECT_NE(NotePixel(c.left, 103), 0) << c.lane;
        EXPECT_NE(NotePixel(c.left + c.width - 1, 103), 0) << c.lane;
        EXPECT_EQ(NotePixel(c.left + c.width, 103), 0) << c.lane;
    }
}

TEST_F(Field, MeasureLinesTakeTheBeatFrame)
{
    NewPlayer();
    Position(0.0f);
    beat.frame = 1;
    for (int32_t tick : {10, 237, 240, 300}) { // rows 460, 6, 0, -120
        MeasureRecord m{1, 0, tick, 0};
        ChartPlayer::JudgementCallback(CHART_MEASURE_IN_VIEW, reinterpret_cast<intptr_t>(&m), 0, 0, player.get());
    }
    const RgbSurface& line = lines.frames[1];
    const int32_t rows[][2] = {{460, 0}, {461, 1}, {462, 2}, {6, 0}, {7, 1}, {8, 2}, {0, 0}, {1, 1}, {2, 2}};
    for (const auto& r : rows) EXPECT_EQ(MeasurePixel(5 + 20, r[0]), line.pixels[r[1] * 188 + 20]) << r[0];
    EXPECT_EQ(MeasurePixel(4, 460), 0);
    EXPECT_EQ(MeasurePixel(5 + 188, 460), 0);
    EXPECT_EQ(Count(DrawnRows(this, &FieldTest::MeasurePixel, 5 + 20)), 9);
}

// ---------------------------------------------------------------- tails

struct TargetCase {
    int option;
    float bpm, speed;
    int32_t target;
};

TEST_F(Field, TailTargetsByOptionTempoAndSpeed)
{
    const TargetCase cases[] = {
        {3, 150.0f, 2.0f, 97}, {0, 150.0f, 2.0f, 0}, {2, 125.0f, 1.0f, 23}, {1, 120.0f, 1.0f, 12},
        {2, 120.0f, 0.5f, 13}, {3, 100000.0f, 8.0f, 120}, {0, 3.0e38f, 8.0f, 0}, {3, 3.0e38f, 8.0f, 120},
    };
    NoteTails tails;
    for (const TargetCase& c : cases) {
        ASSERT_TRUE(tails.SaveOption(c.option));
        tails.SetTempo(c.bpm, c.speed);
        EXPECT_EQ(tails.GetTarget(), c.target) << c.option << " " << c.bpm << " " << c.speed;
    }
    // Below 1 BPM the tempo is ignored.
    tails.SaveOption(3);
    tails.SetTempo(150.0f, 2.0f);
    tails.SetTempo(0.5f, 2.0f);
    tails.SetTempo(std::nanf(""), 2.0f);
    EXPECT_EQ(tails.GetTarget(), 97);
    // Saving recomputes with the kept tempo; the option goes round.
    tails.SaveOption(1);
    EXPECT_EQ(tails.GetTarget(), 28);
    EXPECT_EQ(plat::GetProfileInt(plat::OptionFilePath(), "NOTE", "NoteTail", -1), 1);
    EXPECT_FALSE(tails.SaveOption(4));
    EXPECT_EQ(tails.GetOption(), 1);
    tails.SaveOption(3);
    tails.NextOption();
    EXPECT_EQ(tails.GetOption(), 0);
    EXPECT_EQ(plat::GetProfileInt(plat::OptionFilePath(), "NOTE", "NoteTail", -1), 0);
    // Missing or out of range reads 2.
    for (const char* stored : {"7", "-1"}) {
        plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteTail", stored);
        EXPECT_EQ(tails.LoadOption(), 2) << stored;
    }
}

TEST_F(Field, TailsGrowAPixelEvery20ms)
{
    NoteTails tails;
    tails.SaveOption(2);
    tails.SetTempo(125.0f, 1.0f); // target 23
    const struct {
        uint32_t now;
        int32_t length;
    } steps[] = {{1000, 0}, {1019, 0}, {1020, 1}, {1039, 1}, {1040, 2}, {1100, 3},
                 // A second's gap starts the timing again without a move.
                 {2101, 3}, {2120, 3}, {2121, 4}};
    for (const auto& s : steps) {
        tails.Step(s.now);
        EXPECT_EQ(tails.GetLength(), s.length) << s.now;
    }
    // And back down toward a lower target.
    tails.SaveOption(0);
    tails.Step(2141);
    EXPECT_EQ(tails.GetLength(), 3);
}

TEST_F(Field, TailsStopHalfwayBetweenMarks)
{
    NewPlayer();
    NoteTails& tails = player->GetNoteTails();
    tails.SaveOption(3);
    tails.SetTempo(200.0f, 1.0f); // target 67
    uint32_t now = 5000;
    tails.Step(now);
    for (int i = 0; i < 10; ++i) tails.Step(now += 20);
    ASSERT_EQ(tails.GetLength(), 10);
    // Two plain notes of lane 2 with their middles at rows 191 and 203,
    // and one of lane 3 alone at 100.
    tails.AddMark(NoteTails::MARK_RISING, 2, 203);
    tails.AddMark(NoteTails::MARK_FALLING, 2, 203);
    tails.AddMark(NoteTails::MARK_RISING, 2, 191);
    tails.AddMark(NoteTails::MARK_FALLING, 2, 191);
    tails.AddMark(NoteTails::MARK_RISING, 3, 100);
    tails.AddMark(NoteTails::MARK_FALLING, 3, 100);
    DXSurface& s = player->GetNoteSurface();
    tails.DrawLane(&s, 2, 55, 0, 27);
    tails.DrawLane(&s, 3, 83, 0, 31);
    const RgbSurface& g0 = tails.GetGradient(0);
    const RgbSurface& g2 = tails.GetGradient(2);
    auto at = [](const RgbSurface& g, int row, int col) { return g.pixels[row * 120 + col]; };
    // Lane 3 alone: 10 rows down from 100 out of column 9, 9 rows up out of
    // column 110 (rows 111 to 119), at both edges of the lane.
    for (int32_t x : {83, 114}) {
        for (int k = 0; k < 10; ++k) EXPECT_EQ(NotePixel(x, 100 + k), at(g2, k, 9)) << k;
        for (int k = 0; k < 9; ++k) EXPECT_EQ(NotePixel(x, 91 + k), at(g2, 111 + k, 110)) << k;
        EXPECT_EQ(NotePixel(x, 110), 0);
        EXPECT_EQ(NotePixel(x, 90), 0);
    }
    // Lane 2: the upper note's rising tail and the lower note's falling
    // tail are whole; between the notes each stops at row 197.
    for (int32_t x : {55, 82}) {
        for (int k = 0; k < 9; ++k) EXPECT_EQ(NotePixel(x, 182 + k), at(g0, 111 + k, 110)) << k;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(NotePixel(x, 191 + k), at(g0, k, 9)) << k;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(NotePixel(x, 197 + k), at(g0, 114 + k, 110)) << k;
        for (int k = 0; k < 10; ++k) EXPECT_EQ(NotePixel(x, 203 + k), at(g0, k, 9)) << k;
        EXPECT_EQ(NotePixel(x, 213), 0);
    }
    EXPECT_EQ(NotePixel(56, 200), 0);
    // NoteTail 0 draws no tails.
    s.Fill(0, nullptr);
    tails.SaveOption(0);
    for (int i = 0; i < 20; ++i) tails.Step(now += 20);
    EXPECT_EQ(tails.GetLength(), 0);
    tails.DrawLane(&s, 3, 83, 0, 31);
    EXPECT_EQ(NotePixel(83, 100), 0);
}

struct GradientCase {
    int index, row, col;
    uint8_t r, g, b;
};

TEST_F(Field, GradientPixels)
{
    const GradientCase cases[] = {
        // Column 119 is the 120-pixel fall: 0.6 of the colour at its top.
        {0, 0, 119, 138, 136, 138},
        {0, 60, 119, 69, 68, 69},
        {0, 0, 0, 138, 136, 138},
        {0, 1, 1, 69, 68, 69},
        {0, 2, 1, 1, 1, 1},
        // The rising half mirrors it: row 120 - k of column 120 - c.
        {1, 120, 0, 103, 126, 153},
        {2, 119, 1, 151, 139, 112},
        {2, 120, 119, 153, 141, 113},
        {2, 119, 119, 1, 1, 0},
    };
    NewPlayer();
    for (const GradientCase& c : cases) {
        const std::vector<uint8_t> rgb = NoteTails::GradientRgb(c.index);
        const size_t at = (static_cast<size_t>(c.row) * 120 + c.col) * 3;
        EXPECT_EQ(rgb[at], c.r) << c.index << " " << c.row << " " << c.col;
        EXPECT_EQ(rgb[at + 1], c.g) << c.index << " " << c.row << " " << c.col;
        EXPECT_EQ(rgb[at + 2], c.b) << c.index << " " << c.row << " " << c.col;
        const RgbSurface& g = player->GetNoteTails().GetGradient(c.index);
        EXPECT_EQ(g.pixels[c.row * 120 + c.col], g.Pixel16(c.r, c.g, c.b));
    }
    EXPECT_EQ(NoteTails::GradientOfLane(0), 0);
    EXPECT_EQ(NoteTails::GradientOfLane(5), 1);
    EXPECT_EQ(NoteTails::GradientOfLane(3), 2);
}

// ---------------------------------------------------------------- beat timer

TEST_F(Field, BeatTimerAtOneAnd100000Bpm)
{
    EXPECT_EQ(BeatTimer::PeriodOf(1.0f), 30720);
    EXPECT_EQ(BeatTimer::PeriodOf(125.0f), 245);
    EXPECT_EQ(BeatTimer::PeriodOf(100000.0f), 1);  // trunc gives 0
    EXPECT_EQ(BeatTimer::PeriodOf(-120.0f), 1);
    EXPECT_EQ(BeatTimer::PeriodOf(1.0e-30f), 2147483647);

    struct Step {
        double advance;
        int32_t frame;
    };
    const struct {
        float bpm;
        std::vector<Step> steps;
    } cases[] = {
        {1.0f, {{30719, 0}, {1, 1}, {30719, 1}, {1, 0}, {1000000, 1}, {0, 1}}},
        // One flip a step however long the gap, none within the same ms.
        {100000.0f, {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {5000, 1}, {1, 0}}},
        {125.0f, {{244, 0}, {1, 1}, {244, 1}, {1, 0}, {1000, 1}, {225, 0}}},
    };
    for (const auto& c : cases) {
        BeatTimer t;
        t.Start(c.bpm);
        EXPECT_EQ(t.GetFrame(), 0);
        int i = 0;
        for (const Step& s : c.steps) {
            clock.Advance(s.advance);
            t.Step();
            EXPECT_EQ(t.GetFrame(), s.frame) << c.bpm << " step " << i;
            ++i;
        }
    }
    // A zero tempo leaves the timer as it was.
    BeatTimer idle;
    idle.frame = 1;
    idle.Start(0.0f);
    idle.Step();
    EXPECT_EQ(idle.GetPeriod(), 0);
    EXPECT_EQ(idle.GetFrame(), 1);
}

// ---------------------------------------------------------------- pictures, overlays

TEST_F(Field, PicturesOfTheResource)
{
    plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteTail", "3");
    plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteType", "1");
    NewPlayer();
    EXPECT_EQ(icon.currentFrame, 7);
    EXPECT_EQ(player->GetNoteOptionFrame(), 7);
    size_t size = 0;
    const uint8_t* res = plat::FindResource("BINARY", 153, &size);
    ASSERT_EQ(size, ChartPlayer::kResourceSize);
    auto same = [&](const RgbFrameStrip& strip, int count, int w, int h, size_t offset, bool keyed, bool rows) {
        ASSERT_EQ(strip.frameCount, count);
        for (int f = 0; f < count; ++f) {
            const RgbSurface& s = strip.frames[f];
            ASSERT_EQ(s.sizeRect.Width(), w);
            ASSERT_EQ(s.sizeRect.Height(), h);
            EXPECT_EQ((s.flags & 1) != 0, keyed);
            const uint8_t* at = res + offset + static_cast<size_t>(f) * w * 3 * (rows ? 1 : h);
            for (int y : {0, h - 1})
                for (int x : {0, w / 2, w - 1}) {
                    const uint8_t* p = at + (static_cast<size_t>(rows ? 0 : y) * w + x) * 3;
                    EXPECT_EQ(s.pixels[y * w + x], s.Pixel16(p[0], p[1], p[2])) << offset << " f" << f;
                }
        }
    };
    same(panel, 3, 190, 73, 0, false, false);
    same(icon, 8, 17, 25, 124830, true, false);
    same(lines, 3, 188, 3, 135030, false, false);
    const int widths[3] = {28, 22, 32};
    for (int set = 0; set < 2; ++set) {
        size_t at = 140106 + 5904u * set;
        for (int k = 0; k < 3; ++k) {
            same(player->GetHeads(set, k), 3, widths[k], 7, at, true, false);
            at += widths[k] * 7 * 9u;
        }
        for (int k = 0; k < 3; ++k) {
            same(player->GetBodies(set, k), 3, widths[k], 480, at, true, true);
            at += widths[k] * 9u;
        }
        EXPECT_EQ(at, 140106 + 5904u * (set + 1));
    }
    // The note set follows NoteType.
    player->DrawNote(kPlain, 3, 100);
    EXPECT_EQ(NotePixel(83 + 16, 103), player->GetHeads(1, 2).frames[0].pixels[3 * 32 + 16]);
    player->ToggleNoteType();
    player->DrawNote(kPlain, 3, 100);
    EXPECT_EQ(NotePixel(83 + 16, 103), player->GetHeads(0, 2).frames[0].pixels[3 * 32 + 16]);
}

TEST_F(Field, ViewModesWith3DEffectsUseTheOverlays)
{
    // Without effects no overlay: the view mode hides.
    NewPlayer(1);
    EXPECT_EQ(player->GetOverlayMode(), 0);
    EXPECT_FALSE(player->HasOverlay(0));
    player->AddOverlays();
    EXPECT_EQ(manager->GetNTextureCount(), 0);

    Stop();
    Start(true);
    const int32_t level = manager->GetDisplay()->GetEffectLevel();
    ASSERT_EQ(level, 2);
    NewPlayer(0);
    EXPECT_EQ(player->GetOverlayMode(), 0);
    for (int mode : {1, 2, 3}) {
        NewPlayer(mode);
        EXPECT_EQ(player->GetOverlayMode(), level);
        ASSERT_TRUE(player->HasOverlay(0));
        ASSERT_TRUE(player->HasOverlay(1));
        // The first page is the view mode's, the second the black one.
        const DXSurface* page = player->GetOverlay(0).GetSurface();
        EXPECT_EQ(page->pixels[0][300 * 512 + 10], mode == 2 ? 0xFFFF : 0x0000) << mode;
        EXPECT_EQ(player->GetOverlay(1).GetSurface()->pixels[0][100 * 512 + 100], 0);
        // Heads are masked, not hidden.
        player->DrawNote(kPlain, 0, 400);
        EXPECT_NE(NotePixel(5 + 14, 403), 0) << mode;
        player->AddOverlays();
        player->AddOverlays();
        EXPECT_EQ(manager->GetNTextureCount(), 2);
        player->RemoveOverlays();
        EXPECT_EQ(manager->GetNTextureCount(), 0);
        player->AddOverlays();
    }
    // Leaving takes them out of the display's list.
    player->ReleasePlayfield();
    EXPECT_EQ(manager->GetNTextureCount(), 0);
    EXPECT_EQ(player->GetNoteSurface().GetDDS(), nullptr);
}

TEST_F(Field, WithoutADisplayNothingIsDrawn)
{
    Stop();
    FieldPlayer bare;
    bare.LoadPlayfieldPictures(nullptr, nullptr, nullptr, nullptr);
    bare.DrawNote(kPlain, 0, 100);
    bare.ComposeField(nullptr);
    bare.MaskNotes();
    EXPECT_EQ(bare.GetNoteSurface().GetDDS(), nullptr);
    Start(false);
}

} // namespace
