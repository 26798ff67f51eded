// Surfaces: creation sizes, entries and their conversions, refused entries,
// the registry's layers, release and reload, every draw mode with clipping,
// nested locks and the text routines.
#include "DisplayFixture.h"

#include "Display/DXSprite.h"
#include "Display/ImageEntryWriter.h"
#include "Display/PictureSurface.h"

#include <typeinfo>

using namespace plat;
using displaytest::DisplayTest;

namespace {

// A 555 frame whose pixel (x, y) is 0x0400 * (y & 7) + x + 1 (never 0).
SurfaceFrameData Frame(uint16_t w, uint16_t h, int16_t fx = 0, int16_t fy = 0)
{
    SurfaceFrameData f;
    // The offset is added to the draw position: the release case draws this frame at (1, 2) with
    // offset (10, 20) and finds its first pixel at (11, 22).
    f.x = fx;
    f.y = fy;
    f.width = w;
    f.height = h;
    // Rows repeat every eight: (y & 7) goes into bits 10-12 and x + 1 into the low bits, so pixel
    // (2, 1) holds 0x0400 + 3 and (3, 3) holds 0x0C00 + 4.
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < w; ++x) f.pixels.push_back(static_cast<uint16_t>(0x0400 * (y & 7) + x + 1));
    return f;
}

// Adds one helper to the display fixture, which supplies the packs, the registry, the display, the
// report log and the back buffer used below.
class SurfaceTest : public DisplayTest {
protected:
    DXSurface* LoadEntry(const char* name, std::vector<uint8_t> bytes, int32_t layer = 0, int32_t slot = 1)
    {
        packs[slot][name] = std::move(bytes);
        DXSurface* s = nullptr;
        // The registry writes its result through the out pointer. A refused entry still yields a
        // surface that the layer does not hold, which the caller must delete, as the damaged-entry
        // case does.
        registry->FindOrLoadSurface(&s, name, slot, layer);
        return s;
    }
};

TEST_F(SurfaceTest, CreateRoundsTheSurfaceButKeepsTheAskedSize)
{
    DXSurface s;
    ASSERT_EQ(s.Create(30, 17, 0, 0), 0);
    EXPECT_EQ(s.GetDDS()->Width(), 32);
    EXPECT_EQ(s.GetDDS()->Height(), 20);
    EXPECT_EQ(s.GetWidth(), 30);
    EXPECT_EQ(s.GetClipRect(), (Rect{0, 0, 30, 17}));
    // With the first caps flag alone, each side rounds up to a power of two (300 to 512, 100 to
    // 128) and the clip covers the whole rounded surface, unlike Create's. With both flags the
    // height follows the width up to 512.
    display->SetTextureCaps(TextureCaps{true, false});
    DXSurface t;
    ASSERT_EQ(t.CreateTexture(300, 100), 0);
    EXPECT_EQ(t.GetDDS()->Width(), 512);
    EXPECT_EQ(t.GetDDS()->Height(), 128);
    EXPECT_EQ(t.GetClipRect(), (Rect{0, 0, 512, 128}));
    EXPECT_EQ(t.GetWidth(), 300);
    display->SetTextureCaps(TextureCaps{true, true});
    DXSurface q;
    ASSERT_EQ(q.CreateTexture(300, 100), 0);
    EXPECT_EQ(q.GetDDS()->Height(), 512);
}

TEST_F(SurfaceTest, EntriesConvertInBothLayouts)
{
    for (auto layout : {PixelLayout::RGB565, PixelLayout::RGB555}) {
        // The display is restarted in each layout so that the loaded pixels, the key and the alpha
        // grey are converted for that depth.
        Stop();
        Start(layout);
        SurfaceFrameData f = Frame(10, 4, 5, 6);
        f.pixels[0] = 0x7FFF;
        f.pixels[1] = 0x7C1F;
        for (int i = 0; i < 40; ++i) f.alpha.push_back(static_cast<uint8_t>(i * 6));
        SurfaceFrameData g = Frame(3, 2);
        g.alpha.assign(6, 255);
        std::vector<uint8_t> bytes = WriteSurfaceEntry(kImageMagicAlpha, 0x7C1F, {f, g});
        // An 8-byte header, a 20-byte record per frame, then each frame's pixels at two bytes and
        // alpha at one: 10 x 4 gives 80 + 40, and 3 x 2 gives 12 + 6.
        ASSERT_EQ(bytes.size(), 8u + 2 * 20 + (80 + 40) + (12 + 6));
        display->SetTextureCaps(TextureCaps{});
        DXSurface* s = LoadEntry("a.KVT", bytes);
        ASSERT_TRUE(s && registry->Contains(s, 0));
        const bool is565 = layout == PixelLayout::RGB565;
        EXPECT_EQ(s->IsTexture(), 1);
        EXPECT_EQ(s->GetDrawMode(), 2);
        // The 555 key 0x7C1F (red 31, green 0, blue 31) becomes 0xF81F in 565.
        EXPECT_EQ(s->GetColorKey(), is565 ? 0xF81Fu : 0x7C1Fu);
        EXPECT_EQ(s->GetLoadState(), 3);
        EXPECT_EQ(s->GetFrameCount(), 2);
        Surface* dds = s->GetDDS();
        // 555 white has 31 in each channel. In 565 the five green bits move up one place and the
        // new low green bit stays 0, so the result is 0xFFDF, not 0xFFFF.
        EXPECT_EQ(dds->PixelAt(0, 0), is565 ? 0xFFDF : 0x7FFF);
        EXPECT_EQ(dds->PixelAt(1, 0), is565 ? 0xF81F : 0x7C1F);
        EXPECT_EQ(dds->PixelAt(2, 1), ConvertFilePixel(0x0400 + 3, Depth()));
        // The last alpha byte (39 * 6 = 234) as grey.
        const uint8_t a = 39 * 6;
        // In 565, a / 4 = 58 fills the six green bits (times 32), and a / 8 = 29 goes to red and
        // blue through 0x0801. In 555, 29 * 0x0421 puts 29 in all three channels.
        const uint16_t grey = is565 ? static_cast<uint16_t>((a / 4) * 32 + (a / 8) * 0x0801) : static_cast<uint16_t>((a / 8) * 0x0421);
        EXPECT_EQ(s->GetDDSAlpha()->PixelAt(9, 3), grey);
        EXPECT_EQ(AlphaToGrey(255, 16), 0xFFFF);
        EXPECT_EQ(AlphaToGrey(255, 15), 0x7FFF);
        s->SetFrame(1);
        EXPECT_EQ(s->GetWidth(), 3);
        // SetFrame changes only the current frame: record 0 still describes the first frame at x
        // 5, and index 2 is past the two frames, so it gives null.
        FrameRecord* r = s->GetFrameRecord(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->x, 5);
        EXPECT_EQ(s->GetFrameRecord(2), nullptr);
    }
}

TEST_F(SurfaceTest, DamagedEntriesAreRefusedWithTheHeaderText)
{
    const std::string headerText = std::string("\r") + "bad.kvs" + " 파일 해더 정보를 로딩하지 못했습니다. 게임을 다시 설치하십시오.";
    std::vector<uint8_t> good = WriteSurfaceEntry(kImageMagicPixels, 0, {Frame(8, 8)});
    std::vector<uint8_t> badMagic = good;
    // Each copy spoils one part of a valid 8 x 8 entry: the magic, the frame count, the last pixel
    // (two bytes cut off), the record table (20 bytes is the header and only part of the first
    // record), and the size.
    badMagic[2] = 0x56;
    std::vector<uint8_t> noFrames = good;
    noFrames[4] = 0;
    std::vector<uint8_t> shortFrame(good.begin(), good.end() - 2);
    std::vector<uint8_t> shortTable(good.begin(), good.begin() + 20);
    std::vector<uint8_t> huge = WriteSurfaceEntry(kImageMagicPixels, 0, {Frame(1, 1)});
    // The record starts after the 8-byte header, and these four bytes are its width and height.
    huge[8 + 4] = huge[8 + 5] = huge[8 + 6] = huge[8 + 7] = 0xFF; // 65535 x 65535
    // Every kind of damage ends the same way: one report with the header text, and a surface that
    // is not in the layer.
    for (const auto* bytes : {&badMagic, &noFrames, &shortFrame, &shortTable, &huge}) {
        reports.texts.clear();
        DXSurface* s = LoadEntry("bad.kvs", *bytes);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(registry->Contains(s, 0));
        ASSERT_EQ(reports.texts.size(), 1u);
        EXPECT_EQ(reports.texts[0], headerText);
        delete s;
    }
    // A missing entry shows the text of its pack.
    const char* missing[3] = {"\r아바타 정보를 로딩하지 못했습니다. \r     게임을 다시 설치하십시오.",
                              "\r인터페이스 정보를 로딩하지 못했습니다. 게임을 다시 설치하십시오.",
                              "\r게임 정보를 로딩하지 못했습니다. 게임을 다시 설치하십시오."};
    // The pack slot alone picks the missing-entry text, and Load returns 0 for the failure.
    for (int32_t slot = 0; slot < 3; ++slot) {
        reports.texts.clear();
        DXSurface s;
        EXPECT_EQ(s.Load("none.kvs", slot, 0), 0);
        ASSERT_EQ(reports.texts.size(), 1u);
        EXPECT_EQ(reports.texts[0], missing[slot]);
    }
}

TEST_F(SurfaceTest, RegistryLayersNamesAndTrimming)
{
    std::vector<uint8_t> bytes = WriteSurfaceEntry(kImageMagicPixels, 0, {Frame(4, 4)});
    packs[1]["Notice_Base.kvs"] = bytes;
    packs[1]["notice_base.kvs"] = bytes;
    DXSurface* a = nullptr;
    DXSurface* b = nullptr;
    DXSurface* c = nullptr;
    DXSurface* d = nullptr;
    // Lookup is by exact name and by layer: b finds a, the lower-case name is a separate image,
    // and the same name in layer 0 loads again, giving layer 1 two images and layer 0 one.
    registry->FindOrLoadSurface(&a, "Notice_Base.kvs", 1, 1);
    registry->FindOrLoadSurface(&b, "Notice_Base.kvs", 1, 1);
    registry->FindOrLoadSurface(&c, "notice_base.kvs", 1, 1);
    registry->FindOrLoadSurface(&d, "Notice_Base.kvs", 1, 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(registry->GetCount(1), 2);
    EXPECT_EQ(registry->GetCount(0), 1);

    // Nameless images are numbered by the running count of every Add.
    const int32_t before = registry->key;
    auto* n1 = new DXSurface();
    auto* n2 = new DXSurface();
    registry->Add(n1, 0);
    registry->Add(n2, 0);
    EXPECT_EQ(std::string(n1->GetName()), "NoFileName_" + std::to_string(before + 1));
    EXPECT_EQ(std::string(n2->GetName()), "NoFileName_" + std::to_string(before + 2));
    auto* n3 = new DXSurface();
    n3->SetName("named");
    registry->Add(n3, 0);
    EXPECT_EQ(registry->key, before + 3);

    // Remove of an image not in the layer leaves both alone.
    ImageBase* outsider = a;
    // a lives in layer 1, so removing it from layer 0 neither clears the pointer nor changes the
    // count.
    registry->Remove(&outsider, 0);
    EXPECT_EQ(outsider, a);
    EXPECT_EQ(registry->GetCount(0), 4);
    // Layer 0 holds d, n1, n2, n3 and one more: trim 10 keeps all, 3 keeps the first three.
    registry->Add(new DXSurface(), 0);
    // Trimming keeps the first n in the order they were added, so d, n1 and n2 remain. A limit
    // above the count changes nothing.
    registry->TrimLayer(10, 0);
    EXPECT_EQ(registry->GetCount(0), 5);
    registry->TrimLayer(3, 0);
    EXPECT_EQ(registry->GetCount(0), 3);
    EXPECT_TRUE(registry->Contains(d, 0));
    EXPECT_TRUE(registry->Contains(n2, 0));
    ImageBase* gone = n2;
    // A successful Remove clears the caller's pointer.
    registry->Remove(&gone, 0);
    EXPECT_EQ(gone, nullptr);
    // Clearing one layer leaves the other's two images alone.
    registry->ClearLayer(0);
    EXPECT_EQ(registry->GetCount(0), 0);
    EXPECT_EQ(registry->GetCount(1), 2);

    // A nameless sprite is made and registered.
    DXSprite* sprite = nullptr;
    // With no name, a new sprite is still made and registered in the asked layer.
    registry->FindOrLoadSprite(&sprite, nullptr, 1, 1);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(registry->Contains(sprite, 1));
}

TEST_F(SurfaceTest, AnImageOfAnotherKindIsNotFound)
{
    packs[1]["same.kvs"] = WriteSurfaceEntry(kImageMagicPixels, 0, {Frame(4, 4)});
    auto* sprite = new DXSprite();
    sprite->SetName("same.kvs");
    registry->Add(sprite, 0);
    auto* picture = new PictureSurface();
    picture->SetName("same.kvs");
    registry->Add(picture, 0);
    DXSurface* s = nullptr;
    // The sprite and the picture of the same name are passed over because they are other kinds, so
    // a plain surface is loaded from pack 1, making three images in the layer.
    registry->FindOrLoadSurface(&s, "same.kvs", 1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), typeid(DXSurface));
    EXPECT_TRUE(registry->Contains(s, 0));
    EXPECT_EQ(registry->GetCount(0), 3);
    // Asked again, each kind finds its own.
    DXSurface* again = nullptr;
    registry->FindOrLoadSurface(&again, "same.kvs", 1, 0);
    EXPECT_EQ(again, s);
    PictureSurface* p = nullptr;
    registry->FindOrLoadPicture(&p, "same.kvs", 1, 0);
    EXPECT_EQ(p, picture);
    DXSprite* sp = nullptr;
    registry->FindOrLoadSprite(&sp, "same.kvs", 1, 0);
    EXPECT_EQ(sp, sprite);
}

TEST_F(SurfaceTest, ReleaseReloadAndUnloadReload)
{
    DXSurface* s = LoadEntry("r.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, {Frame(4, 4, 10, 20)}));
    ASSERT_NE(s, nullptr);
    // Releasing drops the device surface but keeps the pixel copy: load state 2. Unload empties
    // the copy as well: state 1. A full load is state 3.
    registry->ReleaseLayerSurfaces(0);
    EXPECT_EQ(s->GetLoadState(), 2);
    EXPECT_EQ(s->GetDDS(), nullptr);
    // Drawing with a null target reloads first, then draws at the record's offset.
    EXPECT_EQ(s->Draw(nullptr, 1, 2, nullptr), 0);
    EXPECT_EQ(s->GetLoadState(), 3);
    EXPECT_EQ(BackPixel(11, 22), ConvertFilePixel(1, Depth()));
    // After an unload the pixels come from the pack again.
    s->Unload();
    EXPECT_EQ(s->GetLoadState(), 1);
    EXPECT_TRUE(s->pixels.empty());
    Back()->Fill(0, nullptr);
    EXPECT_EQ(s->Draw(nullptr, 0, 0, nullptr), 0);
    // Drawn at (0, 0), frame pixel (3, 3) lands at (13, 23) and holds 0x0C00 + 4.
    EXPECT_EQ(BackPixel(13, 23), ConvertFilePixel(0x0C00 + 4, Depth()));
    // The entry gone from the pack: the reload fails and says so.
    s->Unload();
    packs[1].clear();
    reports.texts.clear();
    // Draw returns 1 when the reload from the pack fails, while Reload below returns 1 on success.
    EXPECT_EQ(s->Draw(nullptr, 0, 0, nullptr), 1);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "파일 열기에 실패 하였습니다. : r.kvs");
    // A lost surface is restored from the pixel copy at the next lock.
    packs[1]["r.kvs"] = WriteSurfaceEntry(kImageMagicPixels, 0, {Frame(4, 4, 10, 20)});
    ASSERT_EQ(s->Reload(), 1);
    display->GetDirectDraw()->LoseAllSurfaces();
    display->RestoreSurfaces();
    // Restore refills the lost device surface from the pixel copy and returns 0.
    EXPECT_EQ(s->Restore(), 0);
    EXPECT_EQ(s->GetDDS()->PixelAt(0, 0), ConvertFilePixel(1, Depth()));
}

TEST_F(SurfaceTest, OpaqueAndKeyedBlitsClipAtEveryEdge)
{
    SurfaceFrameData f = Frame(4, 4);
    // Index 5 of a 4-wide frame is pixel (1, 1).
    f.pixels[5] = 0x7C1F; // (1,1) is the key
    DXSurface* s = LoadEntry("k.kvs", WriteSurfaceEntry(kImageMagicPixels, 0x7C1F, {f}));
    ASSERT_NE(s, nullptr);
    const uint16_t key = static_cast<uint16_t>(s->GetColorKey());
    auto src = [&](int32_t x, int32_t y) { return ConvertFilePixel(static_cast<uint16_t>(0x0400 * y + x + 1), Depth()); };
    struct Row {
        int32_t x, y;
        int32_t sx, sy; // a source pixel that must land...
        int32_t dx, dy; // ...here
        int written;
    };
    const Row rows[] = {
        {-2, 100, 2, 0, 0, 100, 8},   // left: columns 2-3 land at 0-1
        {798, 100, 1, 0, 799, 100, 8}, // right: columns 0-1 (one of them keyed)
        {100, -3, 0, 3, 100, 0, 4},   // top: row 3 only
        {100, 597, 0, 2, 100, 599, 12}, // bottom: rows 0-2
        {-4, 0, 0, 0, 0, 0, 0},       // wholly outside
    };
    // Mode 1 copies every pixel, including the key. Mode 2 skips the key.
    for (auto mode : {1, 2}) {
        s->SetDrawMode(static_cast<uint16_t>(mode));
        for (const Row& r : rows) {
            Back()->Fill(0x0042, nullptr);
            s->Draw(Back(), r.x, r.y, nullptr);
            int written = 0;
            for (int32_t y = 0; y < 600; ++y)
                for (int32_t x = 0; x < 800; ++x) written += BackPixel(x, y) != 0x0042;
            // Source pixel (1, 1) lands at (x + 1, y + 1). When that falls on the 800 x 600
            // target, mode 2 writes one pixel fewer: 7 for the right-edge row.
            const bool keyInside = r.x + 1 >= 0 && r.x + 1 < 800 && r.y + 1 >= 0 && r.y + 1 < 600 && r.written;
            EXPECT_EQ(written, r.written - (mode == 2 && keyInside ? 1 : 0)) << mode << " " << r.x << "," << r.y;
            if (r.written) {
                EXPECT_EQ(BackPixel(r.dx, r.dy), src(r.sx, r.sy)) << r.x << "," << r.y;
            }
            if (mode == 1 && keyInside) {
                EXPECT_EQ(BackPixel(r.x + 1, r.y + 1), key);
            }
        }
    }
    // A source rectangle and a target whose clip covers its left half.
    Back()->Fill(0, nullptr);
    s->SetDrawMode(1);
    // Clipping at right 102 leaves only target columns 100 and 101 for the source rectangle's
    // columns 1-3 and rows 2-3.
    Back()->SetClipRect(Rect{0, 0, 102, 600});
    Rect part{1, 2, 4, 4};
    s->Draw(Back(), 100, 50, &part);
    EXPECT_EQ(BackPixel(100, 50), src(1, 2));
    EXPECT_EQ(BackPixel(101, 51), src(2, 3));
    EXPECT_EQ(BackPixel(102, 50), 0);
}

TEST_F(SurfaceTest, HalfMixKeepsInsideTheTargetAndTheSource)
{
    for (auto layout : {PixelLayout::RGB565, PixelLayout::RGB555}) {
        Stop();
        Start(layout);
        const bool is565 = layout == PixelLayout::RGB565;
        DXSurface white;
        ASSERT_EQ(white.Create(4, 4, 0, 0), 0);
        white.Fill(is565 ? 0xFFFF : 0x7FFF, nullptr);
        // Mode 3 averages source and target, so white over black gives each channel half: 0x7BEF
        // in 565 (15, 31, 15) and 0x3DEF in 555.
        white.SetDrawMode(3);
        // A small target: the display-sized clip alone would let the mix
        // run past it.
        DXSurface small;
        ASSERT_EQ(small.Create(8, 8, 0, 0), 0);
        small.Fill(0, nullptr);
        // At (6, 6) only a 2 x 2 corner of the 4 x 4 source fits in the 8 x 8 target.
        white.Draw(&small, 6, 6, nullptr);
        Surface* t = small.GetDDS();
        const uint16_t half = is565 ? 0x7BEF : 0x3DEF;
        EXPECT_EQ(t->PixelAt(6, 6), half);
        EXPECT_EQ(t->PixelAt(7, 7), half);
        EXPECT_EQ(t->PixelAt(5, 5), 0);
        // Each surface's own pitch is used: the target's rows are 8 wide, the source's 4.
        white.Draw(&small, -2, 0, nullptr);
        EXPECT_EQ(t->PixelAt(0, 0), half);
        EXPECT_EQ(t->PixelAt(1, 3), half);
        EXPECT_EQ(t->PixelAt(2, 0), 0);
        // A source rectangle past the source is cut to it.
        Rect big{2, 2, 40, 40};
        // The source rectangle is cut to (2, 2)-(4, 4), so a 2 x 2 block lands at columns 0-1,
        // rows 4-5.
        white.Draw(&small, 0, 4, &big);
        EXPECT_EQ(t->PixelAt(1, 5), half);
        EXPECT_EQ(t->PixelAt(2, 4), 0);
    }
}

TEST_F(SurfaceTest, NestedLocksKeepTheOuterPointer)
{
    DXSurface s;
    ASSERT_EQ(s.Create(8, 8, 0, 0), 0);
    Rect outer{2, 2, 6, 6};
    // Lock returns the nesting depth. An inner lock of the whole surface keeps the outer pointer,
    // which points at (2, 2).
    ASSERT_EQ(s.Lock(&outer), 1);
    void* bits = s.LockDesc().bits;
    EXPECT_EQ(s.Lock(nullptr), 2);
    EXPECT_EQ(s.LockDesc().bits, bits);
    s.Unlock();
    EXPECT_TRUE(s.GetDDS()->IsLocked());
    s.Unlock();
    EXPECT_FALSE(s.GetDDS()->IsLocked());
    // Unlocking past the outermost level returns 0.
    EXPECT_EQ(s.Unlock(), 0);
    // Device contexts nest alike.
    DeviceContext* dc = s.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(s.GetDC(), dc);
    // A DC holds the lock. Each ReleaseDC undoes one GetDC, and a release with none held gives -1.
    EXPECT_EQ(s.ReleaseDC(), 0);
    EXPECT_TRUE(s.GetDDS()->IsLocked());
    EXPECT_EQ(s.ReleaseDC(), 0);
    EXPECT_EQ(s.ReleaseDC(), -1);
    // A lock refused by the device is reported and returned.
    GetVideoFaults().failLock = true;
    reports.texts.clear();
    EXPECT_LT(s.Lock(nullptr), 0);
    EXPECT_EQ(reports.texts.size(), 1u);
    GetVideoFaults().failLock = false;
}

TEST_F(SurfaceTest, FillsAndColourReferences)
{
    DXSurface s;
    ASSERT_EQ(s.Create(8, 8, 0, 0), 0);
    s.SetClipRect(Rect{-5, 2, 100, 6});
    // The clip is clamped to the 8 x 8 surface.
    EXPECT_EQ(s.GetClipRect(), (Rect{0, 2, 8, 6}));
    s.Fill(0, nullptr);
    // The arguments are left, top, right and bottom, cut to the clip's columns 0-8 and rows 2-6.
    s.FillRect(-10, 0, 3, 10, 0x1111); // clipped to columns 0-2, rows 2-5
    EXPECT_EQ(s.GetDDS()->PixelAt(0, 2), 0x1111);
    EXPECT_EQ(s.GetDDS()->PixelAt(2, 5), 0x1111);
    EXPECT_EQ(s.GetDDS()->PixelAt(0, 1), 0);
    EXPECT_EQ(s.GetDDS()->PixelAt(3, 2), 0);
    Rect all{0, 0, 8, 8};
    // The fill reaches (7, 7), outside the clip's rows, so FillColorRef goes by its rectangle and
    // not by the clip.
    s.FillColorRef(0x00C08040, &all); // R 0x40, G 0x80, B 0xC0
    // 0x40 >> 3 = 8 for red, 0x80 >> 2 = 32 for green, 0xC0 >> 3 = 24 for blue, giving 0x4418.
    EXPECT_EQ(s.GetDDS()->PixelAt(7, 7), (0x40 >> 3) << 11 | (0x80 >> 2) << 5 | (0xC0 >> 3));
    EXPECT_EQ(ColorRefToPixel(0x00C08040, PixelLayout::RGB555), (0x40 >> 3) << 10 | (0x80 >> 3) << 5 | (0xC0 >> 3));
}

TEST_F(SurfaceTest, OutlinedTextAndRectOutline)
{
    if (GetPinnedFace().file.empty()) GTEST_SKIP() << "fonts-wqy-zenhei is not installed";
    DXSurface s;
    ASSERT_EQ(s.Create(40, 20, 0, 0), 0);
    GdiFont* f = s.CreateFont(nullptr, 6, 12, 400);
    ASSERT_NE(f->handle, nullptr);
    EXPECT_STREQ(f->face, "宋体");
    auto count = [&](uint16_t p) {
        int n = 0;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 40; ++x) n += s.GetDDS()->PixelAt(x, y) == p;
        return n;
    };
    // The COLORREF 0x0000FF has red 0xFF, which is 0xF800 in 565.
    const uint16_t white = 0xFFFF, red = 0xF800;
    // 3x3: only the outline colour. 3x4: one inner copy in the fill colour.
    s.Fill(0, nullptr);
    EXPECT_EQ(s.TextOutOutlined("I", 2, 2, 0xFFFFFF, 0x0000FF, 3, 3, f), 0);
    EXPECT_EQ(count(white), 0);
    EXPECT_GT(count(red), 0);
    s.Fill(0, nullptr);
    s.TextOutOutlined("I", 2, 2, 0xFFFFFF, 0x0000FF, 3, 4, f);
    EXPECT_GT(count(white), 0);
    // Fewer than 3 columns: plain text in the fill colour.
    s.Fill(0, nullptr);
    s.TextOutOutlined("I", 2, 2, 0xFFFFFF, 0x0000FF, 2, 4, f);
    EXPECT_EQ(count(red), 0);
    EXPECT_GT(count(white), 0);
    // Outline of (1,1)-(5,4): both corners at the far end are drawn.
    s.Fill(0, nullptr);
    DeviceContext* dc = s.GetDC();
    dc->SetPen(0xFFFFFF);
    s.DrawRectOutline(1, 1, 5, 4);
    s.ReleaseDC();
    // Both far corners are included, so 5 columns by 4 rows give a border of 2 * 5 + 2 * 4 - 4 =
    // 14 pixels.
    EXPECT_EQ(count(white), 2 * 5 + 2 * 4 - 4);
    EXPECT_EQ(s.GetDDS()->PixelAt(5, 4), white);
    EXPECT_EQ(s.GetDDS()->PixelAt(6, 4), 0);
    // DrawTextFit: one line when it fits, wrapped below when it does not.
    s.Fill(0, nullptr);
    Rect wide{0, 0, 40, 20};
    // Five 6-pixel cells make 30 pixels, which fit in 40, so nothing is drawn below row 12. In 20
    // pixels the text wraps onto a second 12-pixel line.
    EXPECT_EQ(s.DrawTextFit("ab cd", &wide, 0xFFFFFF, f), 0);
    int lower = 0;
    for (int32_t y = 12; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) lower += s.GetDDS()->PixelAt(x, y) == white;
    EXPECT_EQ(lower, 0);
    Rect narrow{0, 0, 20, 24};
    s.DrawTextFit("ab cd", &narrow, 0xFFFFFF, f);
    for (int32_t y = 12; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) lower += s.GetDDS()->PixelAt(x, y) == white;
    EXPECT_GT(lower, 0);
    EXPECT_EQ(s.TextOut(nullptr, 0, 0, 0, f), -1);
    GdiFont* g = f;
    // DeleteFont clears the caller's pointer and drops the font from the surface's count.
    s.DeleteFont(&g);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(s.GetFontCount(), 0);
}

TEST_F(SurfaceTest, DeletedAndReleasedFontsLeaveNothingBehind)
{
    if (GetPinnedFace().file.empty()) GTEST_SKIP() << "fonts-wqy-zenhei is not installed";
    DXSurface s;
    ASSERT_EQ(s.Create(40, 20, 0, 0), 0);
    GdiFont* a = s.CreateFont(nullptr, 6, 12, 400);
    GdiFont* b = s.CreateFont(nullptr, 8, 16, 400);
    s.SelectFont(a);
    // Selecting a second font saves the first, which is what RestoreFont would return to.
    s.SelectFont(b); // a is the saved font now
    s.DeleteFont(&a);
    s.RestoreFont(); // would select the deleted font
    DeviceContext* dc = s.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->CurrentFont(), GetSystemFont());
    s.ReleaseDC();
    // Released with a font selected and one saved, then used again.
    s.SelectFont(b);
    GdiFont* c = s.CreateFont(nullptr, 6, 12, 400);
    s.SelectFont(c);
    // Releasing with fonts selected and saved leaves the recreated surface's DC on the system
    // font, and a later RestoreFont plus a draw with no font still succeed.
    s.Release();
    ASSERT_EQ(s.Create(40, 20, 0, 0), 0);
    dc = s.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->CurrentFont(), GetSystemFont());
    s.ReleaseDC();
    s.RestoreFont();
    EXPECT_EQ(s.TextOut("a", 0, 0, 0xFFFFFF, nullptr), 0);
}

TEST_F(SurfaceTest, BlankPageIsBlackAndKeyed)
{
    DXSurface page;
    // CreateBlankPage reports success as 1, where Create reports it as 0.
    ASSERT_EQ(page.CreateBlankPage(), 1);
    EXPECT_EQ(page.GetWidth(), 512);
    EXPECT_EQ(page.GetHeight(), 512);
    EXPECT_EQ(page.GetDrawMode(), 2);
    EXPECT_EQ(page.GetDDS()->PixelAt(511, 511), 0);
}

} // namespace
