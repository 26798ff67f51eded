/*
 * Draws text, rectangles and lines in software straight into a caller-owned buffer of 16-bit
 * pixels whose rows lie pitchBytes apart. Setters only record state: font, colours, background
 * mode, pen, brush, clip and current position. Each drawing call then takes Bounds, the buffer
 * narrowed by any clip, and writes through FillClipped, Plot or DrawRun, which test every pixel
 * against it. Text is decoded with NextChar and measured with the font's glyph advances, so
 * RunWidth and DrawRun agree on positions. DrawText splits and wraps lines before placing each one
 * with DrawRun.
 */
#include "platform/text/DeviceContext.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace plat {

// For 0x00FF8040 (r 0x40, g 0x80, b 0xFF), RGB565 gives 0x441F and the other layout gives 0x221F.
// The low bits of each channel are dropped, not rounded.
uint16_t ColorRefToPixel(COLORREF c, PixelLayout layout)
{
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    if (layout == PixelLayout::RGB565) return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

Font* GetSystemFont()
{
    // Created once on first call and shared by every context. If it is null, the text calls fail
    // until SelectFont is given a font.
    static Font* font = Font::Create(12, 0, 400, nullptr);
    return font;
}

DeviceContext::DeviceContext(uint16_t* bits, int32_t pitchBytes, int32_t width, int32_t height, PixelLayout layout)
    : m_bits(bits), m_pitch(pitchBytes), m_width(width), m_heightPx(height), m_layout(layout), m_font(GetSystemFont())
{
}

Font* DeviceContext::SelectFont(Font* font)
{
    Font* old = m_font;
    if (font) m_font = font;
    return old;
}

int32_t DeviceContext::SetBkMode(int32_t mode)
{
    int32_t old = m_bkMode;
    // Any other mode is ignored, but the previous mode is still returned.
    if (mode == TRANSPARENT || mode == OPAQUE) m_bkMode = mode;
    return old;
}

COLORREF DeviceContext::SetBkColor(COLORREF c) { return std::exchange(m_bkColor, c); }
COLORREF DeviceContext::SetTextColor(COLORREF c) { return std::exchange(m_textColor, c); }

void DeviceContext::SetPen(COLORREF c, bool visible)
{
    m_penColor = c;
    m_penVisible = visible;
}

void DeviceContext::SetBrush(COLORREF c, bool visible)
{
    m_brushColor = c;
    m_brushVisible = visible;
}

void DeviceContext::SetClipRect(const Rect* rect)
{
    m_hasClip = rect != nullptr;
    if (rect) m_clip = *rect;
}

Rect DeviceContext::Bounds() const
{
    Rect b{0, 0, m_width, m_heightPx};
    if (m_hasClip) IntersectRect(&b, b, m_clip);
    return b;
}

void DeviceContext::Plot(int32_t x, int32_t y, uint16_t pixel, const Rect& clip)
{
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    // Pitch is in bytes, so the row is found on a byte pointer before indexing pixels.
    reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(m_bits) + static_cast<size_t>(y) * m_pitch)[x] = pixel;
}

void DeviceContext::FillClipped(const Rect& r, uint16_t pixel, const Rect& clip)
{
    Rect d;
    if (!IntersectRect(&d, r, clip)) return;
    for (int32_t y = d.top; y < d.bottom; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(m_bits) + static_cast<size_t>(y) * m_pitch);
        std::fill(row + d.left, row + d.right, pixel);
    }
}

int32_t DeviceContext::RunWidth(std::string_view text)
{
    int32_t w = 0;
    for (size_t i = 0; i < text.size();) {
        TextChar c = NextChar(text, i);
        w += m_font->GetGlyph(c.codePoint).advance;
        i += static_cast<size_t>(c.length);
    }
    return w;
}

void DeviceContext::DrawRun(int32_t x, int32_t y, std::string_view text, const Rect& clip)
{
    const uint16_t ink = ColorRefToPixel(m_textColor, m_layout);
    // The background box is the run's advance width by the font height, starting at (x, y). It is
    // clipped like the ink.
    if (m_bkMode == OPAQUE)
        FillClipped(Rect{x, y, x + RunWidth(text), y + m_font->Height()}, ColorRefToPixel(m_bkColor, m_layout), clip);
    const int32_t base = y + m_font->Ascent();
    int32_t pen = x;
    for (size_t i = 0; i < text.size();) {
        TextChar c = NextChar(text, i);
        i += static_cast<size_t>(c.length);
        const Glyph& g = m_font->GetGlyph(c.codePoint);
        // Glyph offsets are relative to the pen on the baseline, which lies Ascent pixels below y.
        const int32_t gx = pen + g.left, gy = base - g.top;
        // The pen moves before the clip test, so glyphs skipped outside the clip still take up
        // their width.
        pen += g.advance;
        if (gx >= clip.right || gx + g.width <= clip.left || gy >= clip.bottom || gy + g.height <= clip.top) continue;
        for (int32_t row = 0; row < g.height; ++row) {
            const int32_t py = gy + row;
            if (py < clip.top || py >= clip.bottom) continue;
            uint16_t* dst = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(m_bits) + static_cast<size_t>(py) * m_pitch);
            const uint8_t* src = g.bits.data() + static_cast<size_t>(row) * g.width;
            const int32_t from = std::max(0, clip.left - gx), to = std::min(g.width, clip.right - gx);
            for (int32_t col = from; col < to; ++col)
                if (src[col]) dst[gx + col] = ink;
        }
    }
}

bool DeviceContext::TextOut(int32_t x, int32_t y, std::string_view text)
{
    if (!m_font) return false;
    DrawRun(x, y, text, Bounds());
    return true;
}

bool DeviceContext::GetTextExtentPoint32(std::string_view text, TextSize* out)
{
    if (!m_font || !out) return false;
    out->cx = RunWidth(text);
    out->cy = m_font->Height();
    return true;
}

bool DeviceContext::GetTextMetrics(TextMetrics* out) const
{
    if (!m_font || !out) return false;
    *out = TextMetrics{};
    out->tmHeight = m_font->Height();
    out->tmAscent = m_font->Ascent();
    out->tmDescent = m_font->Descent();
    out->tmAveCharWidth = m_font->AverageWidth();
    out->tmMaxCharWidth = m_font->MaxWidth();
    out->tmWeight = m_font->Weight();
    return true;
}

namespace {

bool IsBlank(uint32_t cp) { return cp == ' ' || cp == '\t'; }

struct Line {
    std::string_view text;
    int32_t width;
};

} // namespace

int32_t DeviceContext::DrawText(std::string_view text, Rect* rect, uint32_t format)
{
    if (!m_font || !rect) return 0;
    const int32_t lineH = m_font->Height();
    const int32_t maxW = rect->Width();
    std::vector<Line> lines;

    auto addLine = [&](std::string_view s) { lines.push_back({s, RunWidth(s)}); };
    auto wrap = [&](std::string_view para) {
        if (!(format & DT_WORDBREAK)) {
            addLine(para);
            return;
        }
        size_t start = 0;
        const size_t before = lines.size();
        while (true) {
            // Blanks that a break left at the head of a line are dropped.
            while (start < para.size() && IsBlank(static_cast<uint8_t>(para[start]))) ++start;
            if (start >= para.size()) {
                // An empty paragraph, or one of nothing but blanks, still yields one empty line,
                // so it counts toward the height. Blanks left after a break add no line.
                if (lines.size() == before) addLine(para.substr(para.size()));
                return;
            }
            int32_t w = 0;
            size_t pos = start, lastBreak = std::string_view::npos;
            bool prevWide = false, prevBlank = false, broke = false;
            while (pos < para.size()) {
                TextChar c = NextChar(para, pos);
                const bool wide = c.length > 1;
                // A break may fall at a non-blank character that follows a blank. It may also fall
                // before or after any multi-byte character, so double-width text wraps between
                // characters.
                if (pos > start && (prevBlank || wide || prevWide) && !IsBlank(c.codePoint)) lastBreak = pos;
                const int32_t adv = m_font->GetGlyph(c.codePoint).advance;
                // A line overflows only on a non-blank character past its first, so trailing
                // blanks may hang past maxW and every line takes at least one character. Example
                // with 6-pixel cells and maxW 30: "ab cd" reaches 30, the blank reaches 36, and
                // "e" overflows. The cut falls before "e" and the blank is trimmed, giving "ab cd"
                // then "ef".
                if (w + adv > maxW && pos > start && !IsBlank(c.codePoint)) {
                    // With no break point in the line, the word is split at the overflowing
                    // character.
                    size_t cut = (lastBreak != std::string_view::npos) ? lastBreak : pos;
                    size_t end = cut;
                    while (end > start && IsBlank(static_cast<uint8_t>(para[end - 1]))) --end;
                    addLine(para.substr(start, end - start));
                    start = cut;
                    broke = true;
                    break;
                }
                w += adv;
                prevWide = wide;
                prevBlank = IsBlank(c.codePoint);
                pos += static_cast<size_t>(c.length);
            }
            if (!broke) {
                addLine(para.substr(start));
                return;
            }
        }
    };

    if (format & DT_SINGLELINE) {
        addLine(text);
    } else {
        size_t start = 0;
        // Running to i == size handles the last paragraph, so a trailing newline adds an empty
        // final line: "a" plus a newline lays out as two lines. CR LF counts as one break.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size()) {
                wrap(text.substr(start));
                break;
            }
            const char ch = text[i];
            if (ch == '\r' || ch == '\n') {
                wrap(text.substr(start, i - start));
                if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                start = i + 1;
            }
        }
    }

    const int32_t total = static_cast<int32_t>(lines.size()) * lineH;
    if (format & DT_CALCRECT) {
        int32_t widest = 0;
        for (const Line& l : lines) widest = std::max(widest, l.width);
        // Without word breaks the width becomes the widest line's. With them the given width is
        // kept unless a line is wider than it.
        if (!(format & DT_WORDBREAK) || widest > maxW) rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        // Empty text still lays out one empty line, so rect gets one line of height while 0 is
        // returned.
        return text.empty() ? 0 : total;
    }
    if (text.empty()) return 0;

    int32_t y = rect->top;
    // Vertical centring and bottom alignment apply to single-line layout only. Multi-line text
    // always starts at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rect->top + (rect->Height() - lineH) / 2;
        else if (format & DT_BOTTOM) y = rect->bottom - lineH;
    }
    Rect clip = Bounds();
    if (!(format & DT_NOCLIP)) IntersectRect(&clip, clip, *rect);
    if (!clip.IsEmpty()) {
        for (const Line& l : lines) {
            int32_t x = rect->left;
            // A line wider than the rectangle centres to a negative offset and overhangs both
            // sides before clipping.
            if (format & DT_CENTER) x = rect->left + (maxW - l.width) / 2;
            else if (format & DT_RIGHT) x = rect->right - l.width;
            DrawRun(x, y, l.text, clip);
            y += lineH;
        }
    }
    return total;
}

bool DeviceContext::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const Rect clip = Bounds();
    if (m_brushVisible) {
        // With a pen, the brush fills only inside the one-pixel outline. Rectangle(0, 0, 4, 3)
        // fills (1, 1)-(3, 2) and outlines columns 0 and 3 and rows 0 and 2, with right and bottom
        // exclusive.
        Rect inner = m_penVisible ? Rect{left + 1, top + 1, right - 1, bottom - 1} : Rect{left, top, right, bottom};
        FillClipped(inner, ColorRefToPixel(m_brushColor, m_layout), clip);
    }
    // A zero-width or zero-height rectangle gets no outline.
    if (m_penVisible && right > left && bottom > top) {
        const uint16_t p = ColorRefToPixel(m_penColor, m_layout);
        FillClipped(Rect{left, top, right, top + 1}, p, clip);
        FillClipped(Rect{left, bottom - 1, right, bottom}, p, clip);
        FillClipped(Rect{left, top, left + 1, bottom}, p, clip);
        FillClipped(Rect{right - 1, top, right, bottom}, p, clip);
    }
    return true;
}

bool DeviceContext::MoveTo(int32_t x, int32_t y)
{
    m_curX = x;
    m_curY = y;
    return true;
}

bool DeviceContext::LineTo(int32_t x, int32_t y)
{
    if (m_penVisible) {
        const uint16_t p = ColorRefToPixel(m_penColor, m_layout);
        const Rect clip = Bounds();
        int32_t x0 = m_curX, y0 = m_curY;
        // Bresenham stepping in integers: err tracks the distance to the ideal line, and each step
        // moves in x, y or both. From (0, 0) to (3, 1) it plots (0, 0), (1, 0) and (2, 1), then
        // stops at the end.
        const int32_t dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
        const int32_t dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
        int32_t err = dx + dy;
        // The end point itself is left out, as lines chain end to start.
        while (!(x0 == x && y0 == y)) {
            Plot(x0, y0, p, clip);
            const int32_t e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    // The current position moves even with a null pen, so the next LineTo starts here.
    m_curX = x;
    m_curY = y;
    return true;
}

} // namespace plat
