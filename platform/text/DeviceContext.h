#pragma once
// A text and line context on a 16-bit pixel buffer, in place of the system's
// device context: fonts, text colour, opaque or transparent background,
// TextOut, DrawText with single-line, vertically centred and word-break
// layouts, text extents and metrics, pen and brush rectangles, lines and a
// clip rectangle. Nothing is drawn outside the buffer or the clip.
//
// Text is drawn literally: '&' is an ordinary character, never turned into
// an underline, so chat lines and names show what the player typed.
#include "platform/text/Font.h"
#include "platform/video/VideoTypes.h"

#include <cstdint>
#include <string_view>

namespace plat {

using COLORREF = uint32_t; // 0x00BBGGRR

enum : int32_t { TRANSPARENT = 1, OPAQUE = 2 };

enum : uint32_t {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};

struct TextSize {
    int32_t cx = 0, cy = 0;
};

struct TextMetrics {
    int32_t tmHeight = 0, tmAscent = 0, tmDescent = 0;
    int32_t tmInternalLeading = 0, tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0;
};

// COLORREF to a pixel of the layout: 565 (R>>3)<<11 | (G>>2)<<5 | B>>3,
// 555 (R>>3)<<10 | (G>>3)<<5 | B>>3.
uint16_t ColorRefToPixel(COLORREF c, PixelLayout layout);

// The font a context starts with (height 12, weight 400); null when the
// pinned face is not installed.
Font* GetSystemFont();

class DeviceContext {
public:
    DeviceContext(uint16_t* bits, int32_t pitchBytes, int32_t width, int32_t height, PixelLayout layout);

    Font* SelectFont(Font* font); // returns the previous font; null keeps it
    Font* CurrentFont() const { return m_font; }
    int32_t SetBkMode(int32_t mode);
    COLORREF SetBkColor(COLORREF c);
    COLORREF SetTextColor(COLORREF c);
    int32_t GetBkMode() const { return m_bkMode; }

    // The pen draws outlines and lines; the brush fills rectangles. A null
    // pen or brush draws nothing.
    void SetPen(COLORREF c, bool visible = true);
    void SetBrush(COLORREF c, bool visible = true);

    // Clip in buffer coordinates, on top of the buffer's bounds; null = none.
    void SetClipRect(const Rect* rect);

    bool TextOut(int32_t x, int32_t y, std::string_view text);
    // Returns the height of the text laid out (0 on failure); with
    // DT_CALCRECT only measures and widens or shortens rect.
    int32_t DrawText(std::string_view text, Rect* rect, uint32_t format);
    bool GetTextExtentPoint32(std::string_view text, TextSize* out);
    bool GetTextMetrics(TextMetrics* out) const;

    bool Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    bool MoveTo(int32_t x, int32_t y);
    // Draws from the current position to (x, y), leaving out the end point.
    bool LineTo(int32_t x, int32_t y);

    PixelLayout Layout() const { return m_layout; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_heightPx; }

private:
    void DrawRun(int32_t x, int32_t y, std::string_view text, const Rect& clip);
    int32_t RunWidth(std::string_view text);
    void FillClipped(const Rect& r, uint16_t pixel, const Rect& clip);
    void Plot(int32_t x, int32_t y, uint16_t pixel, const Rect& clip);
    Rect Bounds() const;

    uint16_t* m_bits;
    int32_t m_pitch, m_width, m_heightPx;
    PixelLayout m_layout;
    Font* m_font;
    int32_t m_bkMode = OPAQUE;
    COLORREF m_bkColor = 0xFFFFFF, m_textColor = 0;
    COLORREF m_penColor = 0, m_brushColor = 0xFFFFFF;
    bool m_penVisible = true, m_brushVisible = true;
    bool m_hasClip = false;
    Rect m_clip;
    int32_t m_curX = 0, m_curY = 0;
};

} // namespace plat
