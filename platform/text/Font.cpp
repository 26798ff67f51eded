/*
 * Loads glyphs from one font collection through FreeType and decodes the client's GB18030 byte
 * text into code points. Library builds one shared FontLibrary on first use. It opens the pinned
 * face and, when present, a bitmap-strike face from the same file. Font::Create gives each Font
 * its own FT_Size objects on those shared faces. GetGlyph activates the font's size before every
 * load, so fonts of different sizes do not disturb each other, and caches rendered glyphs per font
 * by code point. NextChar splits text into one-, two- and four-byte characters, decoding through
 * iconv with a lazily filled table for two-byte forms.
 */
#include "platform/text/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <iconv.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace plat {

namespace {

const char* const kPinnedFile = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const char* const kPinnedFamily = "WenQuanYi Zen Hei Mono";
const int32_t kPinnedIndex = 1;
// The same collection's Sharp face carries hand-made bitmaps of the CJK and
// Hangul characters at small sizes; its outlines are not used.
const char* const kBitmapFamily = "WenQuanYi Zen Hei Sharp";
const int32_t kBitmapIndex = 2;

struct FontLibrary {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    FT_Face bitmapFace = nullptr;
    PinnedFace pinned;
    FontLibrary()
    {
        if (FT_Init_FreeType(&lib) != 0) {
            lib = nullptr;
            return;
        }
        std::string file = kPinnedFile;
        // When the fixed path is missing, fontconfig is asked for the family. An empty result
        // leaves face null, and every Font::Create then returns null.
        if (!std::filesystem::exists(file)) file = FindWithFontconfig();
        if (file.empty()) return;
        // Take the face by its index when it is the pinned family; otherwise
        // look through the collection for that family by name.
        for (int32_t i : {kPinnedIndex, 0, 2, 3}) {
            FT_Face f = nullptr;
            if (FT_New_Face(lib, file.c_str(), i, &f) != 0) continue;
            if (f->family_name && std::strcmp(f->family_name, kPinnedFamily) == 0) {
                face = f;
                pinned.file = file;
                pinned.index = i;
                pinned.family = kPinnedFamily;
                break;
            }
            FT_Done_Face(f);
        }
        if (!face) return;
        FT_Face b = nullptr;
        if (FT_New_Face(lib, file.c_str(), kBitmapIndex, &b) == 0) {
            // The bitmap face is kept only when its family matches and it carries fixed-size
            // strikes. Otherwise it is closed and outlines are used alone.
            if (b->family_name && std::strcmp(b->family_name, kBitmapFamily) == 0 && FT_HAS_FIXED_SIZES(b)) bitmapFace = b;
            else FT_Done_Face(b);
        }
    }
    ~FontLibrary()
    {
        if (bitmapFace) FT_Done_Face(bitmapFace);
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
    static std::string FindWithFontconfig()
    {
        std::string out;
        if (!FcInit()) return out;
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(kPinnedFamily));
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
        FcFontSet* fs = FcFontList(nullptr, pat, os);
        if (fs) {
            for (int i = 0; i < fs->nfont && out.empty(); ++i) {
                FcChar8* f = nullptr;
                if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &f) == FcResultMatch && f) out = reinterpret_cast<char*>(f);
            }
            FcFontSetDestroy(fs);
        }
        FcObjectSetDestroy(os);
        FcPatternDestroy(pat);
        return out;
    }
};

FontLibrary& Library()
{
    // Constructed once, on first call, and released at program exit.
    static FontLibrary lib;
    return lib;
}

// Code points of the double-byte characters, filled on first use.
uint32_t DecodeBytes(const char* bytes, size_t n)
{
    static iconv_t cd = ::iconv_open("UTF-32LE", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
    uint8_t outBuf[8];
    char* src = const_cast<char*>(bytes);
    size_t left = n;
    char* dst = reinterpret_cast<char*>(outBuf);
    size_t room = sizeof outBuf;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = ::iconv(cd, &src, &left, &dst, &room);
    // Anything but a complete conversion into exactly one 4-byte code point yields U+FFFD. A
    // converter that failed to open yields U+FFFD too.
    if (r == static_cast<size_t>(-1) || left != 0 || room != 4) return 0xFFFD;
    return static_cast<uint32_t>(outBuf[0]) | (static_cast<uint32_t>(outBuf[1]) << 8) |
           (static_cast<uint32_t>(outBuf[2]) << 16) | (static_cast<uint32_t>(outBuf[3]) << 24);
}

uint32_t DoubleByte(uint8_t lead, uint8_t trail)
{
    // Indexed by lead byte times 256 plus trail byte, so (0x81, 0x40) gives slot 0x8140. A 0 slot
    // is not yet decoded. A failed decode stores U+FFFD, so each slot is converted at most once.
    static std::vector<uint32_t> table(65536, 0);
    uint32_t& slot = table[(static_cast<uint32_t>(lead) << 8) | trail];
    if (slot == 0) {
        const char b[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        slot = DecodeBytes(b, 2);
    }
    return slot;
}

} // namespace

const PinnedFace& GetPinnedFace() { return Library().pinned; }

TextChar NextChar(std::string_view text, size_t pos)
{
    // pos must be below text.size(). An invalid or truncated sequence yields U+FFFD with length 1,
    // so the caller steps one byte and resynchronises on the next.
    const size_t remain = text.size() - pos;
    const uint8_t b0 = static_cast<uint8_t>(text[pos]);
    if (b0 < 0x80) return {b0, 1};
    if (b0 == 0x80 || b0 == 0xFF || remain < 2) return {0xFFFD, 1};
    const uint8_t b1 = static_cast<uint8_t>(text[pos + 1]);
    if (b1 >= 0x30 && b1 <= 0x39) {
        // Four-byte form (the Hangul of the engine's own texts lives here).
        if (remain >= 4) {
            const uint8_t b2 = static_cast<uint8_t>(text[pos + 2]);
            const uint8_t b3 = static_cast<uint8_t>(text[pos + 3]);
            if (b2 >= 0x81 && b2 <= 0xFE && b3 >= 0x30 && b3 <= 0x39) return {DecodeBytes(text.data() + pos, 4), 4};
        }
        return {0xFFFD, 1};
    }
    if (b1 >= 0x40 && b1 <= 0xFE && b1 != 0x7F) return {DoubleByte(b0, b1), 2};
    return {0xFFFD, 1};
}

struct Font::Impl {
    FT_Size size = nullptr;
    FT_Size bitmapSize = nullptr; // set when the Sharp face has a strike of this size
    int32_t emX = 12;
    std::unordered_map<uint32_t, Glyph> cache;
};

Font* Font::Create(int32_t height, int32_t width, int32_t weight, const char* face)
{
    FontLibrary& lib = Library();
    if (!lib.face) return nullptr;
    // A negative height is taken as its magnitude and 0 as 12. Heights above 256 or widths outside
    // 0-256 fail.
    if (height < 0) height = -height;
    if (height == 0) height = 12;
    if (height > 256 || width < 0 || width > 256) return nullptr;
    Font* f = new Font();
    f->m_impl = std::make_unique<Impl>();
    if (FT_New_Size(lib.face, &f->m_impl->size) != 0) {
        delete f;
        return nullptr;
    }
    // Activating the new size first makes FT_Set_Pixel_Sizes set this font's size object, not
    // another font's.
    FT_Activate_Size(f->m_impl->size);
    // The Mono face's Latin advance is half the em: a width asked for
    // stretches the em horizontally to twice that width.
    const int32_t emX = width > 0 ? width * 2 : height;
    if (FT_Set_Pixel_Sizes(lib.face, static_cast<FT_UInt>(emX), static_cast<FT_UInt>(height)) != 0) {
        delete f;
        return nullptr;
    }
    f->m_impl->emX = emX;
    // Hand-made CJK bitmaps exist only at unstretched small sizes.
    if (FT_Face b = lib.bitmapFace; b && emX == height) {
        for (int i = 0; i < b->num_fixed_sizes; ++i) {
            // y_ppem is 26.6 fixed point, so shifting by 6 gives whole pixels. Only the first
            // strike of the right height is tried. If selecting it fails, bitmapSize is freed and
            // outlines are used.
            if ((b->available_sizes[i].y_ppem >> 6) != height) continue;
            if (FT_New_Size(b, &f->m_impl->bitmapSize) == 0) {
                FT_Activate_Size(f->m_impl->bitmapSize);
                if (FT_Select_Size(b, i) != 0) {
                    FT_Done_Size(f->m_impl->bitmapSize);
                    f->m_impl->bitmapSize = nullptr;
                }
            }
            break;
        }
    }
    f->m_height = height;
    // At height 12 this gives ascent 10 and average width 6, since emX 12 halves to the Latin
    // cell.
    f->m_ascent = height - height / 6;
    f->m_avgWidth = emX / 2;
    f->m_weight = weight <= 0 ? 400 : weight;
    // Weights of 600 and up get synthetic bold in CopyBitmap.
    f->m_bold = f->m_weight >= 600;
    f->m_face = face ? face : "";
    return f;
}

Font::~Font()
{
    if (m_impl && m_impl->size) FT_Done_Size(m_impl->size);
    if (m_impl && m_impl->bitmapSize) FT_Done_Size(m_impl->bitmapSize);
}

void Font::CopyBitmap(void* glyphSlot, Glyph* out) const
{
    FT_GlyphSlot slot = static_cast<FT_GlyphSlot>(glyphSlot);
    Glyph& g = *out;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    const int32_t extra = m_bold ? 1 : 0;
    // Bold adds one column to a non-empty bitmap, so the extra right-hand pixel of the last column
    // stays inside the glyph.
    g.width = static_cast<int32_t>(bm.width) + (bm.width ? extra : 0);
    g.height = static_cast<int32_t>(bm.rows);
    g.bits.assign(static_cast<size_t>(g.width) * g.height, 0);
    for (int32_t y = 0; y < g.height; ++y) {
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (int32_t x = 0; x < static_cast<int32_t>(bm.width); ++x) {
            // Mono bitmaps pack eight pixels a byte, most significant bit first. Grey bitmaps
            // count as ink at 128 or above.
            const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
            if (!on) continue;
            g.bits[static_cast<size_t>(y) * g.width + x] = 1;
            // Synthetic bold: every stroke one pixel wider to the right.
            if (extra) g.bits[static_cast<size_t>(y) * g.width + x + 1] = 1;
        }
    }
    g.advance += extra;
}

const Glyph& Font::GetGlyph(uint32_t codePoint)
{
    auto it = m_impl->cache.find(codePoint);
    // Cached glyphs are returned by reference. unordered_map keeps references valid across later
    // insertions.
    if (it != m_impl->cache.end()) return it->second;
    Glyph g;
    FontLibrary& lib = Library();
    FT_Activate_Size(m_impl->size);
    FT_UInt index = FT_Get_Char_Index(lib.face, codePoint);
    // A character the face lacks, other than a blank, is drawn as '?'.
    if (index == 0 && codePoint != ' ') index = FT_Get_Char_Index(lib.face, '?');
    // The face's own hinting breaks strokes at these sizes in monochrome;
    // the auto-hinter keeps them.
    if (FT_Load_Glyph(lib.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_FORCE_AUTOHINT) == 0) {
        FT_GlyphSlot slot = lib.face->glyph;
        // The design advance, not the hinted one: cells stay 6 and 12 wide.
        g.advance = static_cast<int32_t>((slot->linearHoriAdvance + 0x8000) >> 16);
        // At emX 12, an advance of 12 counts as wide and an advance of 6 does not. Only wide
        // glyphs try the bitmap strike.
        const bool wide = g.advance >= m_impl->emX;
        if (wide && m_impl->bitmapSize) {
            FT_Activate_Size(m_impl->bitmapSize);
            const FT_UInt bi = FT_Get_Char_Index(lib.bitmapFace, codePoint);
            // When the strike lacks the character or holds no bitmap for it, the outline already
            // rendered in the main face's slot is used.
            if (bi && FT_Load_Glyph(lib.bitmapFace, bi, FT_LOAD_DEFAULT) == 0 && lib.bitmapFace->glyph->format == FT_GLYPH_FORMAT_BITMAP)
                slot = lib.bitmapFace->glyph;
            else
                slot = lib.face->glyph;
        }
        CopyBitmap(slot, &g);
        // Control characters are cached as an empty default glyph.
        if (codePoint < 0x20) g = Glyph{};
    }
    // A glyph that fails to load is also cached as a default Glyph, so the load is not retried.
    return m_impl->cache.emplace(codePoint, std::move(g)).first->second;
}

} // namespace plat
