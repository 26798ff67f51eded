// The software video device: pitch, blits, keys, stretching, refused
// rectangles, lost surfaces, the front buffer, caps, memory and gamma.
#include "platform/video/Presenter.h"
#include "platform/video/VideoDevice.h"
#include "platform/window/Window.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace plat;

namespace {

class VideoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetVideoFaults().Reset();
        ASSERT_EQ(VideoDevice::Create(&dev), S_OK);
    }
    void TearDown() override
    {
        for (Surface* s : made) s->Release();
        dev->Release();
        GetVideoFaults().Reset();
    }
    Surface* Make(int32_t w, int32_t h, uint32_t caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY)
    {
        SurfaceDesc d;
        d.width = w;
        d.height = h;
        d.caps = caps;
        Surface* s = nullptr;
        EXPECT_EQ(dev->CreateSurface(d, &s), S_OK);
        if (s) made.push_back(s);
        return s;
    }
    static void Paint(Surface* s)
    {
        for (int32_t y = 0; y < s->Height(); ++y)
            for (int32_t x = 0; x < s->Width(); ++x) s->Row(y)[x] = static_cast<uint16_t>(y * 16 + x + 1);
    }
    VideoDevice* dev = nullptr;
    std::vector<Surface*> made;
};

TEST_F(VideoDeviceTest, PitchIsNotTwiceTheWidthAndLockPointsAtTheRect)
{
    Surface* s = Make(10, 6);
    EXPECT_NE(s->Pitch(), 20);
    Paint(s);
    SurfaceDesc d;
    Rect r{3, 2, 8, 5};
    ASSERT_EQ(s->Lock(&r, &d), S_OK);
    EXPECT_EQ(d.pitch, s->Pitch());
    EXPECT_EQ(*static_cast<uint16_t*>(d.bits), s->PixelAt(3, 2));
    const uint16_t* nextRow = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(d.bits) + d.pitch);
    EXPECT_EQ(*nextRow, s->PixelAt(3, 3));
    EXPECT_EQ(s->Lock(nullptr, &d), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Unlock(), S_OK);
    EXPECT_EQ(s->Unlock(), DDERR_NOTLOCKED);
}

TEST_F(VideoDeviceTest, RectanglesReachingOutsideAreRefused)
{
    Surface* a = Make(8, 8);
    Surface* b = Make(8, 8);
    SurfaceDesc d;
    const Rect bad[] = {{-1, 0, 4, 4}, {0, -1, 4, 4}, {5, 0, 9, 4}, {0, 5, 4, 9}, {4, 4, 2, 2}};
    for (const Rect& r : bad) {
        EXPECT_EQ(a->Lock(&r, &d), DDERR_INVALIDRECT);
        EXPECT_EQ(a->Blt(&r, b, nullptr, 0), DDERR_INVALIDRECT);
        EXPECT_EQ(a->Blt(nullptr, b, &r, 0), DDERR_INVALIDRECT);
        EXPECT_EQ(a->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, 1), DDERR_INVALIDRECT);
    }
    EXPECT_EQ(a->BltFast(5, 0, b, nullptr, 0), DDERR_INVALIDRECT);
    EXPECT_EQ(a->BltFast(0, -1, b, nullptr, 0), DDERR_INVALIDRECT);
    Rect part{0, 0, 4, 4};
    EXPECT_EQ(a->BltFast(4, 4, b, &part, 0), S_OK);
}

TEST_F(VideoDeviceTest, BltCopiesStretchesKeysAndFills)
{
    Surface* src = Make(4, 2);
    Surface* dst = Make(8, 4);
    Paint(src);
    src->Row(0)[1] = 0xF81F;
    src->SetColorKey(0xF81F);
    dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0x1234);
    // 4x2 doubled into 8x4, nearest neighbour, key skipped.
    ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_KEYSRC), S_OK);
    EXPECT_EQ(dst->PixelAt(0, 0), src->PixelAt(0, 0));
    EXPECT_EQ(dst->PixelAt(1, 1), src->PixelAt(0, 0));
    EXPECT_EQ(dst->PixelAt(2, 0), 0x1234); // keyed pixel (1,0) doubled
    EXPECT_EQ(dst->PixelAt(3, 1), 0x1234);
    EXPECT_EQ(dst->PixelAt(7, 3), src->PixelAt(3, 1));
    // Without the key flag the key colour is copied.
    dst->Blt(nullptr, src, nullptr, 0);
    EXPECT_EQ(dst->PixelAt(2, 0), 0xF81F);
    Rect fill{1, 1, 3, 2};
    dst->Blt(&fill, nullptr, nullptr, DDBLT_COLORFILL, 0x0F0F);
    EXPECT_EQ(dst->PixelAt(1, 1), 0x0F0F);
    EXPECT_EQ(dst->PixelAt(2, 1), 0x0F0F);
    EXPECT_NE(dst->PixelAt(3, 1), 0x0F0F);
    EXPECT_NE(dst->PixelAt(1, 2), 0x0F0F);
}

TEST_F(VideoDeviceTest, BltFastKeyMatchesExactly)
{
    Surface* src = Make(3, 1);
    Surface* dst = Make(3, 1);
    src->Row(0)[0] = 0xF81F;
    src->Row(0)[1] = 0xF81E; // one off the key: drawn
    src->Row(0)[2] = 0x0001;
    src->SetColorKey(0xF81F);
    dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0x7777);
    ASSERT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY), S_OK);
    EXPECT_EQ(dst->PixelAt(0, 0), 0x7777);
    EXPECT_EQ(dst->PixelAt(1, 0), 0xF81E);
    EXPECT_EQ(dst->PixelAt(2, 0), 0x0001);
}

// The keyed copy takes four pixels at a time: every width around a word,
// every start column, keys whose neighbours differ in the top or bottom bit
// only, onto another surface and onto itself.
TEST_F(VideoDeviceTest, KeyedCopiesOfEveryWidthAndStartDrawAllButTheKeysPixels)
{
    constexpr int32_t kWide = 40;
    for (uint16_t key : {uint16_t(0x0000), uint16_t(0xF81F), uint16_t(0xFFFF), uint16_t(0x8000)}) {
        const uint16_t near[] = {key, uint16_t(key ^ 0x8000), uint16_t(key ^ 1), key, 0x0000, 0xFFFF, 0x7FFF, key};
        // Keys and near misses mixed in every run of eight pixels; or runs
        // of eight that are all key, then none, then mixed.
        for (bool runs : {false, true}) {
            Surface* src = Make(kWide, 1);
            for (int32_t x = 0; x < kWide; ++x) {
                const int32_t run = (x / 8) % 3;
                src->Row(0)[x] = !runs ? near[(x * 5 + 3) % 8]
                                 : run == 0 ? key
                                 : run == 1 ? uint16_t(key ^ (1u << (x % 16)))
                                            : near[x % 8];
            }
            src->SetColorKey(key);
            for (int32_t left = 0; left < 4; ++left)
                for (int32_t w = 1; w <= kWide - 5; ++w)
                    for (bool fast : {true, false}) {
                        SCOPED_TRACE(testing::Message() << "key " << key << (runs ? " runs" : " mixed") << " left "
                                                        << left << " width " << w << (fast ? " BltFast" : " Blt"));
                        Surface* dst = Make(kWide, 1);
                        Paint(dst);
                        std::vector<uint16_t> want(kWide);
                        for (int32_t x = 0; x < kWide; ++x) want[x] = dst->PixelAt(x, 0);
                        for (int32_t x = 0; x < w; ++x) {
                            const uint16_t p = src->PixelAt(left + x, 0);
                            if (p != key) want[1 + x] = p;
                        }
                        const Rect from{left, 0, left + w, 1};
                        const Rect to{1, 0, 1 + w, 1};
                        ASSERT_EQ(fast ? dst->BltFast(1, 0, src, &from, DDBLTFAST_SRCCOLORKEY)
                                       : dst->Blt(&to, src, &from, DDBLT_KEYSRC),
                                  S_OK);
                        for (int32_t x = 0; x < kWide; ++x) ASSERT_EQ(dst->PixelAt(x, 0), want[x]) << "column " << x;
                    }
            // Onto itself, overlapping: read as it was before the copy.
            std::vector<uint16_t> before(kWide), want(kWide);
            for (int32_t x = 0; x < kWide; ++x) before[x] = want[x] = src->PixelAt(x, 0);
            for (int32_t x = 0; x < 30; ++x)
                if (before[x] != key) want[3 + x] = before[x];
            const Rect from{0, 0, 30, 1};
            ASSERT_EQ(src->BltFast(3, 0, src, &from, DDBLTFAST_SRCCOLORKEY), S_OK);
            for (int32_t x = 0; x < kWide; ++x)
                EXPECT_EQ(src->PixelAt(x, 0), want[x]) << "key " << key << " column " << x;
        }
    }
}

TEST_F(VideoDeviceTest, LostSurfacesRefuseUntilRestored)
{
    Surface* s = Make(4, 4);
    Surface* t = Make(4, 4);
    dev->LoseAllSurfaces();
    SurfaceDesc d;
    EXPECT_EQ(s->Lock(nullptr, &d), DDERR_SURFACELOST);
    EXPECT_EQ(t->Blt(nullptr, s, nullptr, 0), DDERR_SURFACELOST);
    EXPECT_EQ(s->Restore(), S_OK);
    EXPECT_EQ(t->Restore(), S_OK);
    EXPECT_EQ(t->Blt(nullptr, s, nullptr, 0), S_OK);
}

TEST_F(VideoDeviceTest, FlipChainShowsTheBackBufferInTheFrontBuffer)
{
    SurfaceDesc d;
    d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    d.backBufferCount = 1;
    Surface* front = nullptr;
    ASSERT_EQ(dev->CreateSurface(d, &front), S_OK);
    made.push_back(front);
    Surface* back = nullptr;
    ASSERT_EQ(front->GetAttachedSurface(&back), S_OK);
    made.push_back(back);
    EXPECT_EQ(front->Width(), 800);
    back->Row(599)[799] = 0xABCD;
    ASSERT_EQ(front->Flip(DDFLIP_WAIT), S_OK);
    EXPECT_EQ(front->PixelAt(799, 599), 0xABCD);
    EXPECT_TRUE(dev->LastPresentWaited());
    front->Flip(DDFLIP_NOVSYNC);
    EXPECT_FALSE(dev->LastPresentWaited());
    // A blit to the primary presents too; a vblank wait applies to it once.
    dev->WaitForVerticalBlank();
    front->Blt(nullptr, back, nullptr, DDBLT_WAIT);
    EXPECT_TRUE(dev->LastPresentWaited());
    front->Blt(nullptr, back, nullptr, DDBLT_WAIT);
    EXPECT_FALSE(dev->LastPresentWaited());
}

// A plain model of a flip chain and its pictures: every copy made at once,
// every key tested pixel by pixel. The device exchanges the chain's pixels
// at a flip, gives a back buffer's rows the shown picture only when needed,
// copies a steady keyed picture by its opaque runs and a picture filled with
// its key by what was drawn since; none of that may show. Random draws,
// keyed stretches, fills, locks that write all or some of their pixels,
// writes through Row, flips, copies to the front and changes of the
// pictures, in seeded orders; the pictures are compared now and then (a read
// settles what it reads) and at every flip and the end. Draws that leave
// pixels of rows across the chain as they were (a keyed stretch, a lock
// written in part) must keep the shown picture there, not the one before.
TEST_F(VideoDeviceTest, AFlipChainAndItsPicturesMatchPlainCopiesWhateverTheOrder)
{
    constexpr int32_t W = 48, H = 20;
    ASSERT_EQ(dev->SetDisplayMode(W, H, 16), S_OK);
    struct Picture {
        Surface* surface = nullptr;
        std::vector<uint16_t> model;
        int32_t w = 0, h = 0;
        uint16_t key = 0;
    };
    auto compare = [](const Surface* s, const std::vector<uint16_t>& model, int32_t w, int32_t h, const char* what) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (s->PixelAt(x, y) != model[static_cast<size_t>(y) * w + x]) {
                    ADD_FAILURE() << what << " differs at " << x << "," << y;
                    return false;
                }
        return true;
    };
    for (uint32_t seed = 1; seed <= 64; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        uint32_t state = seed * 2654435761u;
        auto next = [&](uint32_t n) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        };
        SurfaceDesc d;
        d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        d.backBufferCount = 1;
        Surface* front = nullptr;
        ASSERT_EQ(dev->CreateSurface(d, &front), S_OK);
        Surface* back = nullptr;
        ASSERT_EQ(front->GetAttachedSurface(&back), S_OK);
        std::vector<uint16_t> frontModel(W * H, 0), backModel(W * H, 0);
        // Pictures: a whole opaque backdrop, keyed sprites with runs and
        // holes (large enough to be copied by their runs), one as wide as the
        // chain, and a field filled with its key. Their opaque values lie
        // below the key, so that the backdrop holds none whatever the seed.
        std::vector<Picture> pictures;
        for (auto [w, h] : {std::pair{W, H}, std::pair{16, 18}, std::pair{40, 8}, std::pair{W, 8}, std::pair{30, H}}) {
            Picture p;
            p.w = w;
            p.h = h;
            p.key = static_cast<uint16_t>(0xF81F);
            p.surface = Make(w, h);
            p.surface->SetColorKey(p.key);
            p.model.assign(static_cast<size_t>(w) * h, 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const bool hole = pictures.size() > 0 && ((x / 3 + y) % 4 == 0 || (x * 7 + y * 3) % 11 == 0);
                    const uint16_t v = hole ? p.key : static_cast<uint16_t>((seed * 977 + pictures.size() * 131 + y * W + x) % p.key);
                    p.surface->Row(y)[x] = v;
                    p.model[static_cast<size_t>(y) * w + x] = v;
                }
            pictures.push_back(p);
        }
        auto randomRect = [&](int32_t w, int32_t h) {
            const int32_t l = static_cast<int32_t>(next(w)), t = static_cast<int32_t>(next(h));
            return Rect{l, t, l + 1 + static_cast<int32_t>(next(w - l)), t + 1 + static_cast<int32_t>(next(h - t))};
        };
        // Whole rows of the chain, or any rectangle of it.
        auto chainRect = [&]() {
            if (next(2)) return randomRect(W, H);
            const int32_t t = static_cast<int32_t>(next(H));
            return Rect{0, t, W, t + 1 + static_cast<int32_t>(next(H - t))};
        };
        auto keyedInto = [](std::vector<uint16_t>& to, int32_t toW, int32_t x, int32_t y, const Picture& from,
                            const Rect& r) {
            for (int32_t row = r.top; row < r.bottom; ++row)
                for (int32_t col = r.left; col < r.right; ++col) {
                    const uint16_t v = from.model[static_cast<size_t>(row) * from.w + col];
                    if (v != from.key) to[static_cast<size_t>(y + row - r.top) * toW + x + col - r.left] = v;
                }
        };
        for (int step = 0; step < 1500 && !HasFailure(); ++step) {
            const uint32_t op = next(100);
            if (op < 24) {
                // A keyed draw of a picture (the same few again and again,
                // so that steady pictures are copied by their runs).
                const Picture& p = pictures[next(pictures.size())];
                const Rect r = next(3) ? Rect{0, 0, p.w, p.h} : randomRect(p.w, p.h);
                const int32_t x = static_cast<int32_t>(next(W - r.Width() + 1)), y = static_cast<int32_t>(next(H - r.Height() + 1));
                ASSERT_EQ(back->BltFast(x, y, p.surface, &r, DDBLTFAST_SRCCOLORKEY), S_OK);
                keyedInto(backModel, W, x, y, p, r);
            } else if (op < 30) {
                // A keyed stretch: each pixel of d takes the source pixel its
                // place in d falls on, unless that is the key.
                const Picture& p = pictures[next(pictures.size())];
                const Rect s = randomRect(p.w, p.h), d = chainRect();
                ASSERT_EQ(back->Blt(&d, p.surface, &s, DDBLT_KEYSRC), S_OK);
                for (int32_t y = 0; y < d.Height(); ++y)
                    for (int32_t x = 0; x < d.Width(); ++x) {
                        const int32_t sx = s.left + x * s.Width() / d.Width(), sy = s.top + y * s.Height() / d.Height();
                        const uint16_t v = p.model[static_cast<size_t>(sy) * p.w + sx];
                        if (v != p.key) backModel[static_cast<size_t>(d.top + y) * W + d.left + x] = v;
                    }
            } else if (op < 40) {
                // The backdrop, drawn whole without its key, or with it.
                const Picture& p = pictures[0];
                ASSERT_EQ(back->BltFast(0, 0, p.surface, nullptr, next(2) ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_WAIT), S_OK);
                backModel = p.model;
            } else if (op < 50) {
                const Rect r = next(4) ? randomRect(W, H) : Rect{0, 0, W, H};
                const uint16_t c = static_cast<uint16_t>(next(65536));
                ASSERT_EQ(back->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, c), S_OK);
                for (int32_t y = r.top; y < r.bottom; ++y)
                    for (int32_t x = r.left; x < r.right; ++x) backModel[static_cast<size_t>(y) * W + x] = c;
            } else if (op < 56) {
                // Written through a lock of a rectangle: every pixel, or some
                // (a sprite drawn through a lock leaves its clear pixels).
                const Rect r = chainRect();
                const bool some = next(3) != 0;
                SurfaceDesc l;
                ASSERT_EQ(back->Lock(&r, &l), S_OK);
                for (int32_t y = 0; y < r.Height(); ++y)
                    for (int32_t x = 0; x < r.Width(); ++x) {
                        if (some && next(2)) continue;
                        const uint16_t v = static_cast<uint16_t>(step * 31 + y * 7 + x);
                        reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(l.bits) + static_cast<size_t>(y) * l.pitch)[x] = v;
                        backModel[static_cast<size_t>(r.top + y) * W + r.left + x] = v;
                    }
                ASSERT_EQ(back->Unlock(), S_OK);
            } else if (op < 59) {
                const int32_t x = static_cast<int32_t>(next(W)), y = static_cast<int32_t>(next(H));
                back->Row(y)[x] = static_cast<uint16_t>(step);
                backModel[static_cast<size_t>(y) * W + x] = static_cast<uint16_t>(step);
            } else if (op < 75) {
                ASSERT_EQ(front->Flip(DDFLIP_NOVSYNC), S_OK);
                frontModel = backModel;
                compare(front, frontModel, W, H, "front after a flip");
            } else if (op < 78) {
                // Drawn onto the front between flips (a windowed present).
                const Picture& p = pictures[1];
                const int32_t x = static_cast<int32_t>(next(W - p.w + 1)), y = static_cast<int32_t>(next(H - p.h + 1));
                ASSERT_EQ(front->BltFast(x, y, p.surface, nullptr, DDBLTFAST_SRCCOLORKEY), S_OK);
                keyedInto(frontModel, W, x, y, p, Rect{0, 0, p.w, p.h});
            } else if (op < 86) {
                // The field: filled whole with its key, then drawn into.
                Picture& f = pictures[4];
                if (next(2)) {
                    ASSERT_EQ(f.surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, f.key), S_OK);
                    std::fill(f.model.begin(), f.model.end(), f.key);
                } else {
                    const Picture& p = pictures[1];
                    const Rect r = randomRect(p.w, p.h);
                    const int32_t x = static_cast<int32_t>(next(f.w - r.Width() + 1)), y = static_cast<int32_t>(next(f.h - r.Height() + 1));
                    ASSERT_EQ(f.surface->BltFast(x, y, p.surface, &r, DDBLTFAST_SRCCOLORKEY), S_OK);
                    keyedInto(f.model, f.w, x, y, p, r);
                }
            } else if (op < 92) {
                // A picture changes: a pixel written through Row or a lock,
                // a colour filled in part, or another key.
                Picture& p = pictures[1 + next(pictures.size() - 1)];
                const int32_t x = static_cast<int32_t>(next(p.w)), y = static_cast<int32_t>(next(p.h));
                const uint16_t v = next(2) ? p.key : static_cast<uint16_t>(step * 13);
                switch (next(4)) {
                case 0: p.surface->Row(y)[x] = v; break;
                case 1: {
                    const Rect r{x, y, x + 1, y + 1};
                    SurfaceDesc l;
                    ASSERT_EQ(p.surface->Lock(&r, &l), S_OK);
                    *static_cast<uint16_t*>(l.bits) = v;
                    ASSERT_EQ(p.surface->Unlock(), S_OK);
                    break;
                }
                case 2: {
                    const Rect r{x, y, x + 1, y + 1};
                    ASSERT_EQ(p.surface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, v), S_OK);
                    break;
                }
                default: {
                    // Another key: an opaque pixel becomes the key.
                    p.key = p.model[static_cast<size_t>(y) * p.w + x];
                    p.surface->SetColorKey(p.key);
                    continue;
                }
                }
                p.model[static_cast<size_t>(y) * p.w + x] = v;
            } else {
                // Looked at now and then: the reads take the shown picture
                // into what they read, the draws after them go on as before.
                compare(back, backModel, W, H, "back buffer");
                for (const Picture& p : pictures) compare(p.surface, p.model, p.w, p.h, "picture");
            }
        }
        compare(front, frontModel, W, H, "front at the end");
        compare(back, backModel, W, H, "back buffer at the end");
        for (const Picture& p : pictures) compare(p.surface, p.model, p.w, p.h, "picture at the end");
        back->Release();
        front->Release();
    }
}

TEST_F(VideoDeviceTest, VideoMemoryBudgetAndInjectedRefusals)
{
    GetVideoFaults().videoMemoryBudget = 1000;
    SurfaceDesc d;
    d.width = d.height = 20; // 800 bytes
    d.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    Surface* a = nullptr;
    ASSERT_EQ(dev->CreateSurface(d, &a), S_OK);
    made.push_back(a);
    uint32_t total = 0, free = 0;
    dev->GetAvailableVidMem(0, &total, &free);
    EXPECT_EQ(free, 200u);
    Surface* b = nullptr;
    EXPECT_EQ(dev->CreateSurface(d, &b), DDERR_OUTOFVIDEOMEMORY);
    d.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    ASSERT_EQ(dev->CreateSurface(d, &b), S_OK);
    made.push_back(b);
    a->Release();
    made.erase(made.begin());
    dev->GetAvailableVidMem(0, &total, &free);
    EXPECT_EQ(free, 1000u);

    GetVideoFaults().failCreateAfter = 0;
    Surface* c = nullptr;
    EXPECT_LT(dev->CreateSurface(d, &c), 0);
    GetVideoFaults().failCreateAfter = -1;
    GetVideoFaults().clearCaps = DDCAPS_3D;
    VideoCaps caps;
    ASSERT_EQ(dev->GetCaps(&caps), S_OK);
    EXPECT_EQ(caps.caps & DDCAPS_3D, 0u);
    EXPECT_NE(caps.caps2 & DDCAPS2_PRIMARYGAMMA, 0u);
}

TEST(GammaTest, RampIsAppliedThroughTheLookupTable)
{
    // White, a mid grey and black in 565, through ramps of step 0, 128, 256.
    const uint16_t in[3] = {0xFFFF, 0x8410, 0x0000};
    struct Row {
        int step;
        uint16_t white, grey;
    };
    const Row rows[] = {{256, 0xFFFF, 0x8410}, {128, 0x7BEF, 0x4208}, {0, 0x0000, 0x0000}};
    for (const Row& r : rows) {
        GammaRamp ramp;
        for (int i = 0; i < 256; ++i)
            ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(std::min(65535, i * r.step));
        uint16_t out[3];
        ApplyGamma(in, 6, out, 6, 3, 1, PixelLayout::RGB565, ramp);
        EXPECT_EQ(out[0], r.white) << r.step;
        EXPECT_EQ(out[1], r.grey) << r.step;
        EXPECT_EQ(out[2], 0) << r.step;
    }
    // A 555 picture comes out as 565.
    const uint16_t white555 = 0x7FFF;
    uint16_t out = 0;
    ApplyGamma(&white555, 2, &out, 2, 1, 1, PixelLayout::RGB555, GammaRamp::Identity());
    EXPECT_EQ(out, 0xFFFF);
}

// The software renderer's frames: 565 and 555 widened to 8 bits a channel
// by repeating the high bits, through the ramp.
TEST(WidenThroughRamp, WidensEveryChannelToItsFullRangeAndFollowsTheRamp)
{
    const uint16_t in[4] = {0xFFFF, 0x07E0, 0x8410, 0x0000};
    uint32_t out[4] = {};
    WidenThroughRamp(in, 8, out, 16, 4, 1, PixelLayout::RGB565, GammaRamp::Identity());
    EXPECT_EQ(out[0], 0xFFFFFFu);
    EXPECT_EQ(out[1], 0x00FF00u);
    EXPECT_EQ(out[2], 0x848284u);
    EXPECT_EQ(out[3], 0u);
    GammaRamp half;
    for (int i = 0; i < 256; ++i) half.red[i] = half.green[i] = half.blue[i] = static_cast<uint16_t>(i * 128);
    WidenThroughRamp(in, 8, out, 16, 1, 1, PixelLayout::RGB565, half);
    EXPECT_EQ(out[0], 0x7F7F7Fu);
    const uint16_t white555 = 0x7FFF, green555 = 0x03E0;
    WidenThroughRamp(&white555, 2, out, 4, 1, 1, PixelLayout::RGB555, GammaRamp::Identity());
    WidenThroughRamp(&green555, 2, out + 1, 4, 1, 1, PixelLayout::RGB555, GammaRamp::Identity());
    EXPECT_EQ(out[0], 0xFFFFFFu);
    EXPECT_EQ(out[1], 0x00FF00u);
    // Every 565 pixel through the identity ramp, in one row.
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i);
    std::vector<uint32_t> wide(all.size());
    WidenThroughRamp(all.data(), 65536 * 2, wide.data(), 65536 * 4, 65536, 1, PixelLayout::RGB565, GammaRamp::Identity());
    for (uint32_t p = 0; p < 65536; ++p) {
        const uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
        ASSERT_EQ(wide[p], (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2)) << std::hex << p;
    }
}

// The retrace times are a grid from the first wait at the display's rate:
// a frame's own length moves the next wait to the next grid point, never
// the grid itself, and a frame longer than a period skips a retrace.
TEST(RetraceClock, NextRetraceStaysOnTheGridOfTheRefreshRate)
{
    using namespace std::chrono;
    struct Row {
        int hz;
        nanoseconds period;
    };
    for (const Row& r : {Row{60, nanoseconds(16666666)}, Row{75, nanoseconds(13333333)}, Row{0, nanoseconds(16666666)},
                         Row{-1, nanoseconds(16666666)}}) {
        RetraceClock clock;
        clock.SetRefreshRate(r.hz);
        EXPECT_EQ(clock.Period(), r.period) << r.hz << " Hz";
        const RetraceClock::Clock::time_point t0{seconds(100)};
        EXPECT_EQ(clock.Next(t0), t0 + r.period) << r.hz << " Hz";
        // Frames that end early, late in a period, on a retrace and two
        // periods and a half on.
        EXPECT_EQ(clock.Next(t0 + r.period + microseconds(300)), t0 + 2 * r.period);
        EXPECT_EQ(clock.Next(t0 + 2 * r.period - microseconds(1)), t0 + 2 * r.period);
        EXPECT_EQ(clock.Next(t0 + 2 * r.period), t0 + 3 * r.period);
        EXPECT_EQ(clock.Next(t0 + 5 * r.period + r.period / 2), t0 + 6 * r.period);
        // A new rate starts a new grid.
        clock.SetRefreshRate(r.hz);
        EXPECT_EQ(clock.Next(t0 + milliseconds(7)), t0 + milliseconds(7) + r.period);
    }
}

// Which renderer puts the picture on the window.
TEST(PresenterChoice, SoftwareOnlyOnAnX11DisplayWithoutDirectRenderingWhenNoneIsNamed)
{
    struct Row {
        const char* driver;
        bool direct;
        const char* named;
        bool software;
    };
    const Row rows[] = {
        {"x11", false, nullptr, true}, {"x11", false, "", true},   {"x11", true, nullptr, false},
        {"x11", false, "opengl", false}, {"wayland", false, nullptr, false}, {nullptr, false, nullptr, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ChooseSoftwarePresent(r.driver, r.direct, r.named), r.software)
            << (r.driver ? r.driver : "(none)") << " direct " << r.direct << " named " << (r.named ? r.named : "(none)");
}

// On an X server without a GPU (an Xvfb of the test's own) the frame goes to
// the window through SDL's software renderer, every colour as the 565 pixel
// widens to 8 bits a channel (full green is 255, not SDL's own 254), and no
// GL driver comes into the process.
TEST(PresenterOnX, AFrameReachesTheWindowPixelForPixelWithoutAGlDriver)
{
    testsupport::Xvfb xvfb;
    XVFB_START_OR_SKIP(xvfb);
    xvfb.Export();
    const char* was = std::getenv("SDL_VIDEODRIVER");
    const std::string oldDriver = was ? was : "";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    ASSERT_TRUE(!hint || !*hint) << "a renderer is named: " << hint;

    WindowDesc desc;
    desc.title = "present";
    Window* window = Window::Create(desc);
    ASSERT_NE(window, nullptr);
    Presenter presenter;
    ASSERT_TRUE(presenter.Attach(window->GetSdlWindow()));
    EXPECT_STREQ(presenter.RendererName(), "software");

    // Four bands of colours in 565.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x8410, 0xFFFF};
    std::vector<uint16_t> frame(800 * 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) frame[static_cast<size_t>(y) * 800 + x] = colours[x / 200];
    testsupport::XKeySender screen;
    ASSERT_TRUE(screen.Open(xvfb.Display().c_str()));
    int wx = 0, wy = 0;
    auto widen = [](uint16_t p) {
        const int r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
        return int64_t((r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
    };
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        presenter.Present(frame.data(), 800 * 2, 800, 600, PixelLayout::RGB565, false, GammaRamp::Identity());
        SDL_PumpEvents();
        SDL_GetWindowPosition(window->GetSdlWindow(), &wx, &wy);
        shown = screen.PixelAt(wx + 100, wy + 300) == widen(colours[0]);
        if (!shown) SDL_Delay(10);
    }
    ASSERT_TRUE(shown) << "the first band never reached the screen";
    for (int band = 0; band < 4; ++band)
        for (int y : {0, 299, 599})
            EXPECT_EQ(screen.PixelAt(wx + band * 200 + 7, wy + y), widen(colours[band])) << "band " << band << " row " << y;

    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    EXPECT_EQ(text.str().find("_dri.so"), std::string::npos) << "a GL driver was loaded";

    // The software renderer has no vsync: a present that asks for the
    // retrace waits for the next time of the presenter's own retrace clock,
    // so each of a row of presents ends on a later retrace than the one
    // before (the clock's grid starts at the first).
    EXPECT_TRUE(presenter.PacesItself());
    const auto period = presenter.RetracePeriod();
    constexpr int kPaced = 6;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPaced; ++i)
        presenter.Present(frame.data(), 800 * 2, 800, 600, PixelLayout::RGB565, true, GammaRamp::Identity());
    EXPECT_GE(std::chrono::steady_clock::now() - start, kPaced * period);

    presenter.Detach();
    DestroyWindow(window);
    delete window;
    ShutdownWindowing();
    setenv("SDL_VIDEODRIVER", oldDriver.c_str(), 1);
}

} // namespace
