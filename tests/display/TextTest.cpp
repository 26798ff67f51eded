// Text on 16-bit buffers: the pinned face's cells, bold, layouts, clipping,
// backgrounds, rectangles and lines.
#include "platform/text/DeviceContext.h"
#include "platform/text/Font.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace plat;

namespace {

struct Canvas {
    int32_t w, h, pitch;
    std::vector<uint16_t> px;
    DeviceContext dc;
    Canvas(int32_t width, int32_t height, uint16_t fill = 0)
        : w(width), h(height), pitch(width * 2 + 6), px(static_cast<size_t>(pitch / 2) * height + 4, fill),
          dc(px.data(), pitch, width, height, PixelLayout::RGB565)
    {
    }
    uint16_t At(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * (pitch / 2) + x]; }
    // Columns [x0, x1) x rows [y0, y1) holding the given pixel.
    int Count(uint16_t p, int32_t x0 = 0, int32_t y0 = 0, int32_t x1 = -1, int32_t y1 = -1) const
    {
        if (x1 < 0) x1 = w;
        if (y1 < 0) y1 = h;
        int n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) n += At(x, y) == p;
        return n;
    }
    // Padding past each row and past the buffer stays untouched.
    bool PaddingClean(uint16_t fill) const
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = w; x < pitch / 2; ++x)
                if (px[static_cast<size_t>(y) * (pitch / 2) + x] != fill) return false;
        for (size_t i = static_cast<size_t>(pitch / 2) * h; i < px.size(); ++i)
            if (px[i] != fill) return false;
        return true;
    }
};

const uint16_t kWhite = 0xFFFF;

class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (GetPinnedFace().file.empty()) GTEST_SKIP() << "fonts-wqy-zenhei is not installed";
        font.reset(Font::Create(12, 6, 400, "宋体"));
        bold.reset(Font::Create(12, 6, 700, nullptr));
        ASSERT_TRUE(font && bold);
    }
    std::unique_ptr<Font> font, bold;
};

TEST_F(TextTest, CellsAreSixPixelsLatinAndTwelveCjkAndHangul)
{
    Canvas c(64, 16);
    c.dc.SelectFont(font.get());
    struct Row {
        const char* text;
        int32_t width;
    };
    const Row rows[] = {{"A", 6}, {"i", 6}, {"W&", 12}, {"中", 12}, {"中文ab", 36}, {"가", 12}, {"", 0}};
    for (const Row& r : rows) {
        TextSize s;
        ASSERT_TRUE(c.dc.GetTextExtentPoint32(r.text, &s));
        EXPECT_EQ(s.cx, r.width) << r.text;
        EXPECT_EQ(s.cy, 12);
    }
    c.dc.SelectFont(bold.get());
    TextSize s;
    c.dc.GetTextExtentPoint32("A中", &s);
    EXPECT_EQ(s.cx, 7 + 13); // one pixel wider each
    TextMetrics tm;
    ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, 12);
    EXPECT_EQ(tm.tmAveCharWidth, 6);
}

TEST_F(TextTest, GlyphsAreMonochromeAndHangulHasInk)
{
    Canvas c(40, 14);
    c.dc.SelectFont(font.get());
    c.dc.SetBkMode(TRANSPARENT);
    c.dc.SetTextColor(0xFFFFFF);
    c.dc.TextOut(0, 0, "가A");
    int ink = c.Count(kWhite), paper = c.Count(0);
    EXPECT_GT(c.Count(kWhite, 0, 0, 12, 14), 10); // the Hangul syllable drew
    EXPECT_GT(c.Count(kWhite, 12, 0, 18, 14), 5);
    EXPECT_EQ(ink + paper, 40 * 14); // no grey fringes
}

TEST_F(TextTest, AmpersandIsDrawnLiterally)
{
    // "a&b" through DrawText is exactly its three characters drawn one by
    // one: no prefix is taken out and no underline appears.
    Canvas amp(24, 14), plain(24, 14);
    for (Canvas* c : {&amp, &plain}) {
        c->dc.SelectFont(font.get());
        c->dc.SetBkMode(TRANSPARENT);
        c->dc.SetTextColor(0xFFFFFF);
    }
    Rect r{0, 0, 24, 14};
    EXPECT_EQ(amp.dc.DrawText("a&b", &r, DT_SINGLELINE), 12);
    TextSize s;
    amp.dc.GetTextExtentPoint32("a&b", &s);
    EXPECT_EQ(s.cx, 18);
    plain.dc.TextOut(0, 0, "a");
    plain.dc.TextOut(6, 0, "&");
    plain.dc.TextOut(12, 0, "b");
    EXPECT_GT(plain.Count(kWhite, 6, 0, 12, 14), 5);
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 24; ++x) EXPECT_EQ(amp.At(x, y), plain.At(x, y)) << x << "," << y;
}

TEST_F(TextTest, OpaqueBackgroundFillsTheCellTransparentLeavesIt)
{
    Canvas c(30, 14, 0x1111);
    c.dc.SelectFont(font.get());
    c.dc.SetBkColor(0x0000FF); // red
    c.dc.SetTextColor(0xFFFFFF);
    c.dc.SetBkMode(OPAQUE);
    c.dc.TextOut(0, 0, "ab");
    const uint16_t red = ColorRefToPixel(0x0000FF, PixelLayout::RGB565);
    EXPECT_EQ(red, 0xF800);
    EXPECT_EQ(c.Count(red, 0, 0, 12, 12) + c.Count(kWhite, 0, 0, 12, 12), 144);
    EXPECT_EQ(c.Count(0x1111, 12, 0, 30, 14), 18 * 14);
    c.dc.SetBkMode(TRANSPARENT);
    c.dc.TextOut(18, 0, "a");
    EXPECT_EQ(c.Count(red, 18, 0, 30, 14), 0);
}

TEST_F(TextTest, WordBreakAtBlanksAndBetweenDoubleByteCharacters)
{
    struct Row {
        const char* text;
        int32_t width;
        int32_t lines;
    };
    const Row rows[] = {
        {"ab cd", 30, 1},            // fits
        {"ab cd", 24, 2},            // breaks at the blank
        {"中文中文", 30, 2},         // 24 px then 24 px: between characters
        {"中文中文", 20, 4},         // one character a line, never half of one
        {"abcdefgh", 24, 2},         // no blank: cut at a character
        {"ab\r\ncd\ref\ngh", 200, 4}, // CR/LF, CR and LF each end a line
        {"ab\r\n\r\ncd", 200, 3},    // an empty line stays
        {"ab 中文", 24, 2},
    };
    for (const Row& r : rows) {
        Canvas c(200, 80);
        c.dc.SelectFont(font.get());
        Rect rect{0, 0, r.width, 80};
        Rect calc = rect;
        EXPECT_EQ(c.dc.DrawText(r.text, &calc, DT_WORDBREAK | DT_CALCRECT), r.lines * 12) << r.text;
        EXPECT_EQ(c.dc.DrawText(r.text, &rect, DT_WORDBREAK), r.lines * 12) << r.text;
    }
    // The lines of a GBK break land one under the other, whole characters.
    Canvas c(40, 40);
    c.dc.SelectFont(font.get());
    c.dc.SetBkMode(TRANSPARENT);
    c.dc.SetTextColor(0xFFFFFF);
    Rect rect{0, 0, 20, 40};
    c.dc.DrawText("中文", &rect, DT_WORDBREAK);
    EXPECT_GT(c.Count(kWhite, 0, 0, 12, 12), 5);
    EXPECT_GT(c.Count(kWhite, 0, 12, 12, 24), 5);
    EXPECT_EQ(c.Count(kWhite, 12, 0, 40, 40), 0);
}

TEST_F(TextTest, SingleLineVerticalCentreAndClipping)
{
    Canvas c(60, 40);
    c.dc.SelectFont(font.get());
    c.dc.SetTextColor(0xFFFFFF);
    c.dc.SetBkMode(OPAQUE);
    c.dc.SetBkColor(0x00FF00);
    const uint16_t green = ColorRefToPixel(0x00FF00, PixelLayout::RGB565);
    // A 10-px box: the 12-px line centres one pixel above it and is clipped.
    Rect r{10, 20, 40, 30};
    c.dc.DrawText("abcdefghij", &r, DT_SINGLELINE | DT_VCENTER);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            const bool inside = x >= 10 && x < 40 && y >= 20 && y < 30;
            if (!inside) {
                EXPECT_EQ(c.At(x, y), 0) << x << "," << y;
            }
        }
    EXPECT_GT(c.Count(green, 10, 20, 40, 30), 100);
    // Text past every edge of the buffer writes nothing outside it.
    Canvas e(20, 10, 0x2222);
    e.dc.SelectFont(bold.get());
    e.dc.SetTextColor(0xFFFFFF);
    for (auto [x, y] : {std::pair{-7, 0}, {15, 0}, {0, -6}, {0, 6}, {-100, -100}, {100, 100}}) e.dc.TextOut(x, y, "中W");
    EXPECT_TRUE(e.PaddingClean(0x2222));
}

TEST_F(TextTest, RectanglesAndLines)
{
    Canvas c(10, 10);
    const uint16_t pen = ColorRefToPixel(0xFFFFFF, PixelLayout::RGB565);
    const uint16_t brush = ColorRefToPixel(0x9CBADE, PixelLayout::RGB565);
    c.dc.SetPen(0xFFFFFF);
    c.dc.SetBrush(0x9CBADE);
    c.dc.Rectangle(1, 1, 6, 5); // right and bottom edges excluded
    EXPECT_EQ(c.Count(pen), 2 * 5 + 2 * 2);
    EXPECT_EQ(c.Count(brush), 3 * 2);
    EXPECT_EQ(c.At(6, 1), 0);
    EXPECT_EQ(c.At(1, 5), 0);
    Canvas l(10, 10);
    l.dc.SetPen(0xFFFFFF);
    l.dc.MoveTo(0, 0);
    l.dc.LineTo(4, 0);
    EXPECT_EQ(l.Count(pen), 4); // the end point is left out
    EXPECT_EQ(l.At(4, 0), 0);
    l.dc.LineTo(4, 30); // clipped, no writes past the buffer
    EXPECT_EQ(l.Count(pen), 4 + 10);
}

TEST(TextCharTest, SplitsProgramTextIntoCharacters)
{
    struct Row {
        const char* bytes;
        uint32_t cp;
        int32_t len;
    };
    const Row rows[] = {
        {"A", 'A', 1},
        {"中", 0x4E2D, 2},
        {"가", 0xAC00, 4},
        {"\x81", 0xFFFD, 1},     // a lead byte alone
        {"\xB0\x20", 0xFFFD, 1}, // a lead byte before a blank
        {"\x81\x30\x81", 0xFFFD, 1},
    };
    for (const Row& r : rows) {
        TextChar c = NextChar(r.bytes, 0);
        EXPECT_EQ(c.codePoint, r.cp) << r.bytes;
        EXPECT_EQ(c.length, r.len) << r.bytes;
    }
}

} // namespace
