// Frames of the note field compared with the expected pictures kept in
// tests/expected: one chart played on a fake clock to song time 1905 ms at
// 125 BPM and speed 1.0 (position 190.5 ticks), then composed as the play
// screen does it: the field panel and the note-option icon, then the measure
// surface and the note surface keyed onto the back buffer. In view: heads of
// all three widths, two close heads whose tails meet halfway, a long note
// from row 327 up past the field's top, measure lines at rows 477 and 93,
// tails of NoteTail 2 grown to 23 pixels. When the look changes on purpose,
// bless them again:
//   V7NET_BLESS_PICTURES=1 ctest -R FieldPicture
#include "PlayfieldFixture.h"

#include "platform/system/Profile.h"
#include "support/PictureSupport.h"

using fieldtest::FieldTest;

namespace {

constexpr uint32_t kSongMs = 1905;

// Sixteen slots a measure, 12 ticks each.
std::string Slots(int lane, int measure, std::initializer_list<int> slots, const char* kind = "s")
{
    std::vector<std::string> v(16, ".");
    int n = 1;
    for (int s : slots) v[s] = std::string(kind) + std::to_string(n++);
    std::string line = "pkg " + std::to_string(measure) + " " + std::to_string(2 + lane);
    for (const auto& s : v) line += " " + s;
    return line + "\n";
}

std::string FieldChart()
{
    std::string text = "bpm 125\ntitle Field\nsample field.kvm\nseconds 30 30 30\ndifficulty 0\n";
    // Packages in measure order, as the chart format has them.
    text += Slots(0, 1, {4, 12});        // ticks 240, 336
    text += Slots(1, 1, {8});            // 288
    text += Slots(2, 1, {2, 3});         // 216, 228: tails meet halfway
    text += Slots(3, 1, {6}, "ls");      // long note from 264 ...
    text += Slots(4, 1, {0});            // 192, near the line
    text += Slots(5, 1, {10});           // 312
    text += Slots(6, 2, {0, 2});         // 384, 408
    text += Slots(3, 3, {0}, "le");      // ... to 576, above the top
    return text;
}

class FieldPicture : public FieldTest {
public:
    // Plays the chart to the song time and composes the frame.
    void Compose(int viewMode, bool couple, bool effects)
    {
        if (effects) {
            Stop();
            Start(true);
        }
        plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteTail", "2");
        plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteType", "0");
        if (couple) g_SessionData.currentRoom.mode = 3;
        NewPlayer(viewMode, couple);
        player->chartBytes = fieldtest::BuildChart(FieldChart());
        player->AddOverlays();
        PlayTo(kSongMs);
        ASSERT_EQ(player->GetPositionTick(), 190);
        ASSERT_EQ(player->GetNoteTails().GetLength(), 23);
        DXSurface* back = Back();
        back->FillColorRef(0x00302018, nullptr);
        panel.currentFrame = beat.GetFrame();
        panel.Draw(back, 3, 408, nullptr, 0, 0);
        icon.currentFrame = player->GetNoteOptionFrame();
        icon.Draw(back, couple ? 260 : 298, couple ? 567 : 566, nullptr, 0, 0);
        if (effects) {
            player->MaskNotes();
            // Masked: below row 288 nothing is left of the notes.
            EXPECT_EQ(NotePixel(128, 474), 0);
            EXPECT_EQ(NotePixel(18, 378), 0);
        }
        player->ComposeField(back);
        if (effects) {
            manager->GetDisplay()->SetupTransforms(nullptr);
            manager->Render3D();
        }
    }
    void Check(const char* name, int32_t w, int32_t h)
    {
        const std::vector<uint8_t> rgb = testsupport::SurfaceToRgb(*Back()->GetDDS(), w, h);
        bool blessed = false;
        std::string message;
        const bool same = testsupport::MatchesExpectedPicture(std::string("tests/expected/") + name + ".png",
                                                              std::string(name) + ".actual.png", rgb, w, h, &blessed,
                                                              &message);
        if (blessed) GTEST_SKIP() << message;
        EXPECT_TRUE(same) << message;
    }
};

TEST_F(FieldPicture, SingleField)
{
    Compose(0, false, false);
    Check("playfield_single", 320, 600);
}

TEST_F(FieldPicture, CouplePlay)
{
    Compose(0, true, false);
    Check("playfield_couple", 800, 600);
}

TEST_F(FieldPicture, ViewMode2Without3DEffects)
{
    Compose(2, false, false);
    EXPECT_EQ(player->GetOverlayMode(), 0);
    Check("playfield_view2", 320, 600);
}

TEST_F(FieldPicture, ViewMode1PageMultipliedOverTheField)
{
    Compose(1, false, true);
    ASSERT_TRUE(player->HasOverlay(0));
    EXPECT_EQ(manager->GetNTextureCount(), 2);
    Check("playfield_view1_3d", 320, 600);
}

} // namespace
