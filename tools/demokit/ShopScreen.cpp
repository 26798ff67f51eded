#include "ShopScreen.h"

#include "DemoLayout.h"
#include "Display/ImageEntryWriter.h"
#include "platform/system/Encoding.h"
#include "platform/text/DeviceContext.h"

#include <algorithm>

namespace demolayout {

namespace {

plat::COLORREF Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

uint16_t Pixel555(uint32_t rgb)
{
    return uint16_t(((rgb >> 19) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F));
}

SurfaceFrameData Blank(int w, int h)
{
    SurfaceFrameData f;
    f.width = uint16_t(w);
    f.height = uint16_t(h);
    f.pixels.assign(size_t(w) * h, kKeyColour);
    return f;
}

void FillBox(SurfaceFrameData* f, int x, int y, int w, int h, uint32_t rgb)
{
    const uint16_t p = Pixel555(rgb);
    for (int j = std::max(0, y); j < std::min<int>(f->height, y + h); ++j)
        for (int i = std::max(0, x); i < std::min<int>(f->width, x + w); ++i) f->pixels[size_t(j) * f->width + i] = p;
}

// Text on a keyed background: only the glyphs are drawn.
SurfaceFrameData Glyphs(int w, int h, uint32_t rgb, const std::string& text)
{
    SurfaceFrameData f = Blank(w, h);
    plat::DeviceContext dc(f.pixels.data(), w * 2, w, h, plat::PixelLayout::RGB555);
    dc.SetBkMode(plat::TRANSPARENT);
    dc.SetTextColor(Ref(rgb));
    plat::Rect r{0, 0, w, h};
    dc.DrawText(plat::Utf8ToCp936(text), &r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
    return f;
}

void Paste(SurfaceFrameData* into, const SurfaceFrameData& look, int x, int y)
{
    for (int j = 0; j < look.height; ++j)
        for (int i = 0; i < look.width; ++i) {
            const int tx = x + i, ty = y + j;
            const uint16_t p = look.pixels[size_t(j) * look.width + i];
            if (p == kKeyColour || tx < 0 || ty < 0 || tx >= into->width || ty >= into->height) continue;
            into->pixels[size_t(ty) * into->width + tx] = p;
        }
}

// A digit font: frames 0-9 the digits, 10 a blank, 11 the currency mark
// (cash fonts only); y moves the frames down from the place they are drawn.
std::vector<uint8_t> DigitFont(int w, int h, uint32_t rgb, const char* mark, int y)
{
    std::vector<SurfaceFrameData> frames;
    for (int d = 0; d <= 9; ++d) frames.push_back(Glyphs(w, h, rgb, std::string(1, char('0' + d))));
    if (mark) {
        frames.push_back(Blank(w, h));
        frames.push_back(Glyphs(w, h, rgb, mark));
    }
    for (SurfaceFrameData& f : frames) f.y = int16_t(y);
    return WriteSurfaceEntry(kImageMagicPixels, kKeyColour, frames);
}

constexpr int kKeeperW = 170, kKeeperH = 190;

struct KeeperLook {
    const char* main;
    const char* eyes;
    const char* talk;
    uint32_t rgb;
    const char* label;
};
const KeeperLook kKeepers[] = {
    {"Shop_master_v7p_main.kvs", "Shop_master_v7p_CloseEye.kvs", "Shop_master_v7p_Say.kvs", 0x3A6EA5, "V7P"},
    {"shop_master_Aqua_main.kvs", "shop_master_Aqua_Closeeye.kvs", "shop_master_Aqua_Say.kvs", 0x2A9A9A, "AQUA"},
    {"Shop_Master_main.kvs", "Shop_Master_CloseEye.kvs", "Shop_Master_Say.kvs", 0x8A5A2A, "MASTER"},
    {"Shop_master_graf_main.kvs", "Shop_master_graf_CloseEye.kvs", "Shop_master_graf_Say.kvs", 0x6A3A8A, "GRAF"},
    {"shop_master_Event_main.kvs", "shop_master_Event_Closeeye.kvs", "shop_master_Event_Say.kvs", 0xA03A3A, "EVENT"},
};
constexpr uint32_t kSkin = 0xF0CCA0;

// The keeper: a body with its name, a face, eyes and a mouth of one of four
// openings (frames 0-3).
SurfaceFrameData KeeperFrame(const KeeperLook& k, int mouth)
{
    SurfaceFrameData f = Blank(kKeeperW, kKeeperH);
    FillBox(&f, 35, 80, 100, 110, k.rgb);
    Paste(&f, Glyphs(100, 20, 0xFFFFFF, k.label), 35, 150);
    FillBox(&f, 50, 10, 70, 70, kSkin);
    FillBox(&f, 65, 35, 8, 8, 0x202020);
    FillBox(&f, 97, 35, 8, 8, 0x202020);
    FillBox(&f, 75, 58 - mouth, 20, 3 + 2 * mouth, 0xC04040);
    return f;
}

} // namespace

void AddShopScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    for (const KeeperLook& k : kKeepers) {
        std::vector<SurfaceFrameData> body;
        for (int m = 0; m < 4; ++m) body.push_back(KeeperFrame(k, m));
        extra->emplace_back(k.main, WriteSurfaceEntry(kImageMagicPixels, kKeyColour, body));
        SurfaceFrameData eyes = Blank(kKeeperW, kKeeperH);
        FillBox(&eyes, 63, 33, 12, 12, kSkin);
        FillBox(&eyes, 95, 33, 12, 12, kSkin);
        FillBox(&eyes, 64, 39, 10, 2, 0x202020);
        FillBox(&eyes, 96, 39, 10, 2, 0x202020);
        extra->emplace_back(k.eyes, WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {eyes}));
        // The greeting: the keeper with a speech bubble.
        SurfaceFrameData talk = KeeperFrame(k, 3);
        FillBox(&talk, 0, 0, 48, 22, 0xFFFFFF);
        Paste(&talk, Glyphs(48, 22, 0x000000, "HELLO"), 0, 0);
        extra->emplace_back(k.talk, WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {talk}));
    }
    extra->emplace_back("Shop_GemFont.kvs", DigitFont(9, 16, 0xF0E060, nullptr, 0));
    extra->emplace_back("Shop_Font_ItemGem.kvs", DigitFont(8, 14, 0xE0C040, nullptr, 0));
    extra->emplace_back("Shop_Font_ItemWon.kvs", DigitFont(8, 14, 0x80E0FF, "M", 0));
    SurfaceFrameData mark = Blank(26, 12);
    FillBox(&mark, 0, 0, 26, 12, 0xE03030);
    Paste(&mark, Glyphs(26, 12, 0xFFFFFF, "NEW"), 0, 0);
    extra->emplace_back("NewMark.kvs", WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {Blank(26, 12), mark}));

    // The drawer: the twelve categories the buttons over it choose.
    SurfaceFrameData drawer = DrawLook(145, 300, 0x3A3A20, "");
    for (int c = 0; c < 12; ++c) {
        const std::string name = c == 0 ? "ALL" : "CATEGORY " + std::to_string(c);
        Paste(&drawer, DrawLook(125, 20, 0x5A5A30, name), 10, 12 + c * 23);
    }
    extra->emplace_back("Shop_Drawer.kvs", WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {drawer}));

    // The set card with the captions of its two strips.
    SurfaceFrameData card = DrawLook(145, 300, 0x2A2A3A, "");
    Paste(&card, DrawLook(60, 22, 0x307040, "CART"), 8, 270);
    Paste(&card, DrawLook(60, 22, 0x605020, "TRY ON"), 77, 270);
    extra->emplace_back("Shop_SetCard.kvs", WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {card}));

    // The bag's selection: a hollow yellow square.
    SurfaceFrameData frame = Blank(60, 60);
    FillBox(&frame, 0, 0, 60, 3, 0xF0E040);
    FillBox(&frame, 0, 57, 60, 3, 0xF0E040);
    FillBox(&frame, 0, 0, 3, 60, 0xF0E040);
    FillBox(&frame, 57, 0, 3, 60, 0xF0E040);
    extra->emplace_back("Shop_BagSelect.kvs", WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {frame}));
}

} // namespace demolayout
