// The demo layout machinery: rectangles as the .bnd holds them, frame
// offsets by each control's placement rule, looks per frame, rest looks in
// the backdrop, and every picture kind.
#include "DemoLayout.h"

#include "Display/ImageEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const char* kLayouts = R"(pack Test.vpi Test.txt
screens 2 first 1
popups 1
screen 1 S.bnd
  ctrl 11100001 S_Back.kvs 0 0 800 600 #102030 "BACK"
  ctrl 11200002 S_Push.kvs 100 50 40 20 #3070B0 "P|P+|P*"
  ctrl 11204003 S_Toggle.kvi 200 50 40 20 #3070B0 "T|T*"
  ctrl 1101a004 - 300 300 200 40
  ctrl 11020005 - 600 100 20 200
  ctrl 11500006 S_Image.kva 10 10 30 30 #F0C040 "I"
  ctrl 11900010 - 20 500 300 60
  set 1a000
    ctrl 11100007 S_Row.kvs 5 6 100 20 #405060 "ROW"
  endset
  set 20000
    ctrl 11200008 S_Up.kvs 0 0 20 20 #405060 "U|U+|U*"
    ctrl 11200009 S_Down.kvs 0 180 20 20 #405060 "D|D+|D*"
    ctrl 1110000a S_Thumb.kvs 0 20 20 16 #607080 "="
    ctrl 1110000b S_Track.kvt 0 20 20 160 #202020 ""
  endset
  set 00000
    ctrl 1110000c S_Toast.kvs 0 0 300 20 #405060 "TOAST"
  endset
end
popup 1 P.bnd
  ctrl 21100001 P_Frame.kvs 200 150 300 160 #304060 ""
  ctrl 21200002 P_Ok.kvs 20 30 60 20 #3070B0 "OK|OK+|OK*"
  ctrl 21100003 P_Deco.kvs 210 160 10 10 #FFFFFF ""
  ctrl 21400004 - 20 60 200 40
end
)";

struct Built {
    demolayout::Description d;
    std::vector<PackSource> entries;
    const PackSource* Find(const std::string& name) const
    {
        for (const PackSource& e : entries)
            if (e.name == name) return &e;
        return nullptr;
    }
};

Built Build()
{
    Built b;
    std::string error;
    EXPECT_TRUE(demolayout::ParseDescription(kLayouts, "test", &b.d, &error)) << error;
    EXPECT_TRUE(demolayout::BuildPackEntries(b.d, &b.entries, &error)) << error;
    return b;
}

TEST(DemoLayout, FrameOffsetsFollowEachControlsPlacementRule)
{
    Built b = Build();
    const std::vector<demolayout::Placement> screen = demolayout::PlaceRecords(b.d.screens.at(1));
    const std::vector<demolayout::Placement> popup = demolayout::PlaceRecords(b.d.popups.at(1));
    struct Case {
        const std::vector<demolayout::Placement>* places;
        size_t index;
        int left, top, offsetX, offsetY;
        bool rest;
    } cases[] = {
        {&screen, 1, 100, 50, 100, 50, true},   // a screen's button: screen coordinates
        {&screen, 2, 200, 50, 200, 50, false},  // toggle 0x4000 rests at frame 1
        {&screen, 7, 305, 306, 0, 0, false},    // a panel's child: the panel places it
        {&screen, 8, 600, 100, 0, 0, true},     // an arrow: from the bar
        {&screen, 9, 600, 280, 0, 180, true},
        {&screen, 10, 600, 120, 0, 0, false},   // the thumb: the bar places it
        {&screen, 11, 600, 120, 0, 20, true},   // the track: from the bar
        {&screen, 12, 20, 500, 20, 500, false}, // a toast frame: screen coordinates, shown by the list
        {&popup, 0, 200, 150, 200, 150, false}, // the frame: screen coordinates
        {&popup, 1, 220, 180, 20, 30, true},    // a button: from the frame
        {&popup, 2, 210, 160, 210, 160, false}, // a popup's picture: screen coordinates
        {&popup, 3, 220, 210, 20, 60, true},    // a label: its look belongs to the frame
    };
    for (const Case& c : cases) {
        const demolayout::Placement& p = (*c.places)[c.index];
        SCOPED_TRACE(c.index);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.offsetX, c.offsetX);
        EXPECT_EQ(p.offsetY, c.offsetY);
        EXPECT_EQ(p.restsAtZero, c.rest);
    }
}

TEST(DemoLayout, LooksBecomeFramesAndTheRestLookIsInTheBackdrop)
{
    Built b = Build();
    ImageEntry ok, frame, toggle, image, track;
    const PackSource* e = b.Find("P_Ok.kvs");
    ASSERT_TRUE(e);
    ASSERT_EQ(ParseSurfaceEntry(e->data.data(), e->data.size(), &ok), EntryError::None);
    ASSERT_EQ(ok.frames.size(), 2u); // hover and pressed; the rest look is the frame's
    EXPECT_EQ(ok.frames[0].x, 20);
    EXPECT_EQ(ok.frames[0].y, 30);
    EXPECT_EQ(ok.frames[1].width, 60);
    // The hover and pressed looks differ, and the frame shows the rest look
    // where the button lies: its border colour, not the frame's fill.
    const uint16_t* hover = reinterpret_cast<const uint16_t*>(e->data.data() + ok.spans[0].pixels);
    const uint16_t* pressed = reinterpret_cast<const uint16_t*>(e->data.data() + ok.spans[1].pixels);
    EXPECT_NE(hover[60 * 10 + 2], pressed[60 * 10 + 2]);
    e = b.Find("P_Frame.kvs");
    ASSERT_EQ(ParseSurfaceEntry(e->data.data(), e->data.size(), &frame), EntryError::None);
    ASSERT_EQ(frame.frames.size(), 1u);
    EXPECT_EQ(frame.frames[0].x, 200);
    const uint16_t* fp = reinterpret_cast<const uint16_t*>(e->data.data() + frame.spans[0].pixels);
    EXPECT_NE(fp[300 * 40 + 22], fp[300 * 100 + 150]) << "the rest look of OK is painted at (20, 30) of the frame";
    EXPECT_NE(fp[300 * 40 + 22], hover[60 * 10 + 2]) << "the rest look is not the hover look";

    e = b.Find("S_Toggle.kvi");
    ASSERT_EQ(ParseSpriteEntry(e->data.data(), e->data.size(), &toggle), EntryError::None);
    EXPECT_EQ(toggle.frames.size(), 2u); // T and T*, both frames
    EXPECT_EQ(toggle.header.magic, kImageMagicPixels);
    e = b.Find("S_Image.kva");
    ASSERT_EQ(ParseSpriteEntry(e->data.data(), e->data.size(), &image), EntryError::None);
    EXPECT_EQ(image.header.magic, kImageMagicAlpha);
    EXPECT_EQ(image.frames.size(), 1u);
    e = b.Find("S_Track.kvt");
    ASSERT_EQ(ParseSurfaceEntry(e->data.data(), e->data.size(), &track), EntryError::None);
    EXPECT_EQ(track.frames[0].y, 20);
    ASSERT_EQ(b.entries.back().name, "Test.txt");
}

// A screen shows frame 1 of its push buttons after each popup change: that
// frame is the rest look the backdrop holds, the pressed look the next.
TEST(DemoLayout, AScreensPushButtonShowsItsRestLookAtFrameOne)
{
    Built b = Build();
    ImageEntry push, back;
    const PackSource* e = b.Find("S_Push.kvs");
    ASSERT_TRUE(e);
    ASSERT_EQ(ParseSurfaceEntry(e->data.data(), e->data.size(), &push), EntryError::None);
    ASSERT_EQ(push.frames.size(), 2u);
    const PackSource* be = b.Find("S_Back.kvs");
    ASSERT_TRUE(be);
    ASSERT_EQ(ParseSurfaceEntry(be->data.data(), be->data.size(), &back), EntryError::None);
    const uint16_t* rest = reinterpret_cast<const uint16_t*>(e->data.data() + push.spans[0].pixels);
    const uint16_t* pressed = reinterpret_cast<const uint16_t*>(e->data.data() + push.spans[1].pixels);
    const uint16_t* backdrop = reinterpret_cast<const uint16_t*>(be->data.data() + back.spans[0].pixels);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(rest[y * 40 + x], backdrop[(50 + y) * 800 + 100 + x]) << x << "," << y;
    EXPECT_NE(rest[40 * 10 + 2], pressed[40 * 10 + 2]);
    // The scroll bar's arrows, a set's children, keep their hover look.
    ImageEntry up;
    e = b.Find("S_Up.kvs");
    ASSERT_EQ(ParseSurfaceEntry(e->data.data(), e->data.size(), &up), EntryError::None);
    EXPECT_EQ(up.frames.size(), 2u);
    const uint16_t* upHover = reinterpret_cast<const uint16_t*>(e->data.data() + up.spans[0].pixels);
    EXPECT_NE(upHover[20 * 10 + 2], backdrop[(110) * 800 + 602]);
}

// A cursor whose frame names its place: "step" moves each frame on.
TEST(DemoLayout, AStepPlacesEachFrameFurtherThanTheOneBefore)
{
    demolayout::Description d;
    std::vector<PackSource> entries;
    std::string error;
    ASSERT_TRUE(demolayout::ParseDescription("pack A.vpi A.txt\nscreens 1 first 1\nscreen 1 S.bnd\n"
                                             "  ctrl 11100001 S_Back.kvs 0 0 800 600 #102030 \"\"\n"
                                             "  ctrl 11100002 S_Cur.kvs 10 20 8 4 #F0C040 \"||\" step 62 -3\nend\n",
                                             "test", &d, &error))
        << error;
    ASSERT_TRUE(demolayout::BuildPackEntries(d, &entries, &error)) << error;
    ImageEntry cursor;
    const PackSource* e = nullptr;
    for (const PackSource& p : entries)
        if (p.name == "S_Cur.kvs") e = &p;
    ASSERT_TRUE(e);
    ASSERT_EQ(ParseSurfaceEntry(e->data.data(), e->data.size(), &cursor), EntryError::None);
    ASSERT_EQ(cursor.frames.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cursor.frames[size_t(k)].x, 10 + 62 * k);
        EXPECT_EQ(cursor.frames[size_t(k)].y, 20 - 3 * k);
    }
    demolayout::Description bad;
    EXPECT_FALSE(demolayout::ParseDescription("pack A.vpi A.txt\nscreens 1 first 1\nscreen 1 S.bnd\n"
                                              "  ctrl 11100001 S_Back.kvs 0 0 8 6 #102030 \"\" step x 0\nend\n",
                                              "test", &bad, &error));
    EXPECT_NE(error.find("step"), std::string::npos) << error;
}

TEST(DemoLayout, FaultsAreReportedWithTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"pack A.vpi A.txt\nscreens 1 first 1\nscreen 1 S.bnd\n  ctrl 11100001 - 0 0 800 600\n"
         "  ctrl 11200002 C.kvs 0 0 10 10 #102030 \"A|B\"\nend\n",
         "backdrop"},
        {"pack A.vpi A.txt\nscreens 1 first 1\nscreen 1 S.bnd\n  ctrl 11100001 B.bmp 0 0 10 10 #102030\nend\n",
         "test:4:"},
        {"pack A.vpi A.txt\nscreens 1 first 1\nscreen 1 S.bnd\nend\n", "at least one record"},
        {"pack A.vpi A.txt\nscreens 1 first 1\nscreen 2 S.bnd\n  ctrl 12100001 - 0 0 1 1\nend\n", "outside"},
    };
    for (const Case& c : cases) {
        demolayout::Description d;
        std::vector<PackSource> entries;
        std::string error;
        const bool ok = demolayout::ParseDescription(c.text, "test", &d, &error) &&
                        demolayout::BuildPackEntries(d, &entries, &error);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// A paint lands at its screen place in every frame of the pictures it
// names, whatever their frames' offsets; a '*' stands for any run of
// characters, and a paint that names no picture is a fault.
TEST(DemoLayout, APaintGoesOnTheNamedPicturesAtItsScreenPlace)
{
    const std::string text = "pack A.vpi A.txt\nscreens 1 first 1\nscreen 1 S.bnd\n"
                             "  ctrl 11100001 S_Back.kvs 0 0 800 600 #102030\n"
                             "  ctrl 11100002 S_Panel.kvs 200 540 600 60 #283848 \"HUD\"\n"
                             "end\n"
                             "entry Skin1.kvs 800 600 #182030 \"\"\n"
                             "entry Skin2.kvs 800 600 #301820 \"|\"\n"
                             "entry Other.kvs 800 600 #301820 \"\"\n"
                             "paint Skin*.kvs 720 8 70 24 #A04040 \"EXIT\"\n"
                             "paint S_Panel.kvs 600 575 20 10 #40C0F0 \"COOL\" text\n";
    demolayout::Description d;
    std::vector<PackSource> entries;
    std::string error;
    ASSERT_TRUE(demolayout::ParseDescription(text, "test", &d, &error)) << error;
    ASSERT_TRUE(demolayout::BuildPackEntries(d, &entries, &error)) << error;
    auto frames = [&](const std::string& name) {
        std::vector<std::vector<uint16_t>> out;
        for (const PackSource& e : entries) {
            if (e.name != name) continue;
            ImageEntry image;
            EXPECT_EQ(ParseSurfaceEntry(e.data.data(), e.data.size(), &image), EntryError::None);
            for (size_t f = 0; f < image.frames.size(); ++f) {
                const auto* px = reinterpret_cast<const uint16_t*>(e.data.data() + image.spans[f].pixels);
                out.emplace_back(px, px + size_t(image.frames[f].width) * image.frames[f].height);
            }
        }
        return out;
    };
    const SurfaceFrameData exitLook = demolayout::DrawLook(70, 24, 0xA04040, "EXIT");
    const auto skin2 = frames("Skin2.kvs");
    ASSERT_EQ(skin2.size(), 2u);
    for (const auto& name : {"Skin1.kvs", "Skin2.kvs"})
        for (const std::vector<uint16_t>& f : frames(name))
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 70; ++x)
                    ASSERT_EQ(f[size_t(8 + y) * 800 + 720 + x], exitLook.pixels[size_t(y) * 70 + x]) << name;
    EXPECT_EQ(frames("Other.kvs")[0][20 * 800 + 755], frames("Other.kvs")[0][300 * 800 + 400]);
    // The caption: only its glyphs, in its colour, at (600, 575) of the
    // screen, which is (400, 35) of the panel's frame.
    const std::vector<uint16_t> panel = frames("S_Panel.kvs").at(0);
    const SurfaceFrameData caption = demolayout::DrawGlyphs(20, 10, 0x40C0F0, "COOL", 10);
    int ink = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint16_t p = caption.pixels[size_t(y) * 20 + x];
            const uint16_t got = panel[size_t(35 + y) * 600 + 400 + x];
            if (p == demolayout::kKeyColour) {
                ASSERT_EQ(got, panel[30 * 600 + 100]) << x << "," << y << ": the panel's fill";
            } else {
                ASSERT_EQ(got, p) << x << "," << y;
                ++ink;
            }
        }
    EXPECT_GT(ink, 10);

    ASSERT_TRUE(demolayout::ParseDescription(text + "paint Nothing.kvs 0 0 4 4 #FFFFFF \"X\"\n", "test", &d, &error));
    EXPECT_FALSE(demolayout::BuildPackEntries(d, &entries, &error));
    EXPECT_NE(error.find("Nothing.kvs"), std::string::npos) << error;
}

TEST(DemoLayout, TheMoneySheetIsAddedOnceInTheLookFirstAskedFor)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;
    demolayout::AddGemFont(&extra, {9, 16, 0xF0E060, false, demolayout::kKeyColour});
    demolayout::AddGemFont(&extra, {7, 14, 0x102030, true, demolayout::kKeyColour});
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].first, "Shop_GemFont.kvs");
    ImageEntry sheet;
    ASSERT_EQ(ParseSurfaceEntry(extra[0].second.data(), extra[0].second.size(), &sheet), EntryError::None);
    ASSERT_EQ(sheet.frames.size(), 10u);
    EXPECT_EQ(sheet.frames[0].width, 9);
    EXPECT_EQ(sheet.frames[9].height, 16);
    // The screens draw a 1 two pixels further right than the other digits:
    // its glyph stands that much left of the middle where the others stand.
    auto middle = [&](size_t d) {
        const uint16_t* px = reinterpret_cast<const uint16_t*>(extra[0].second.data() + sheet.spans[d].pixels);
        int sum = 0, n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 9; ++x)
                if (px[y * 9 + x] != demolayout::kKeyColour) sum += x, ++n;
        return n ? double(sum) / n : -1.0;
    };
    EXPECT_NEAR(middle(4), 4.0, 1.0);
    EXPECT_NEAR(middle(1), middle(4) - 2.0, 1.0);
}

TEST(DemoLayout, APastedLookLeavesItsKeyedPixelsOutAndStaysInTheFrame)
{
    using demolayout::kKeyColour;
    SurfaceFrameData into = demolayout::DrawLook(10, 10, 0x204060, "");
    const std::vector<uint16_t> before = into.pixels;
    // A 4 px square border, keyed inside, half over the right edge.
    demolayout::PasteLook(&into, demolayout::HollowBox(4, 4, 1, 0xF8E000), 8, 2);
    EXPECT_EQ(into.pixels[2 * 10 + 8], 0x7F80);
    EXPECT_EQ(into.pixels[3 * 10 + 9], before[3 * 10 + 9]) << "the box's keyed inside";
    EXPECT_EQ(into.pixels[3 * 10 + 8], 0x7F80);
    EXPECT_EQ(into.pixels.size(), 100u);
}

} // namespace
