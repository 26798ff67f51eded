#pragma once
// Fonts for text on 16-bit surfaces, in place of the system's font objects.
// Every face name (the system's Song face, a null face, any other name)
// maps to one pinned face: the Mono face of the installed WenQuanYi Zen Hei
// collection, chosen by file and face index and never by fontconfig's
// preference, so pictures of text stay the same from machine to machine. At
// height 12 it gives 6-pixel Latin and 12-pixel CJK (and Hangul) cells; the
// CJK and Hangul shapes come from the same collection's Sharp face bitmaps
// where it has them at the size asked for.
//
// Glyphs are monochrome on purpose: text is drawn on surfaces filled with a
// key colour and outlined by drawing copies, and antialiased fringes would
// show in the key colour.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct Glyph {
    int32_t advance = 0;        // pen advance in pixels
    int32_t left = 0, top = 0;  // bitmap origin: left of the pen, rows above the baseline
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;  // width * height bytes, 1 = ink
};

class Font {
public:
    // height: cell height in pixels (a negative height is taken as its
    // size); width: average character width, 0 = natural (height / 2);
    // weight 600 and above is drawn one pixel wider.
    static Font* Create(int32_t height, int32_t width, int32_t weight, const char* face);
    ~Font();

    int32_t Height() const { return m_height; }
    int32_t Ascent() const { return m_ascent; }
    int32_t Descent() const { return m_height - m_ascent; }
    int32_t AverageWidth() const { return m_avgWidth; }
    int32_t MaxWidth() const { return m_avgWidth * 2 + (m_bold ? 1 : 0); }
    int32_t Weight() const { return m_weight; }
    bool IsBold() const { return m_bold; }
    const std::string& FaceName() const { return m_face; }

    // The glyph of a code point, rendered once and kept.
    const Glyph& GetGlyph(uint32_t codePoint);

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

private:
    Font() = default;
    void CopyBitmap(void* glyphSlot, Glyph* out) const;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int32_t m_height = 12, m_ascent = 10, m_avgWidth = 6, m_weight = 400;
    bool m_bold = false;
    std::string m_face;
};

// The pinned font file, face index and family name; empty when the font is
// not installed.
struct PinnedFace {
    std::string file;
    int32_t index = -1;
    std::string family;
};
const PinnedFace& GetPinnedFace();

// One character of program text (code page 936, read as GB18030): its byte
// length (1, 2 or 4; never more than remain) and code point (U+FFFD when the
// bytes are not a character).
struct TextChar {
    uint32_t codePoint;
    int32_t length;
};
TextChar NextChar(std::string_view text, size_t pos);

} // namespace plat
