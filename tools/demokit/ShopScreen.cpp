#include "ShopScreen.h"

#include "DemoLayout.h"

namespace demolayout {

namespace {

// A digit font: frames 0-9 the digits, 10 a blank, 11 the currency mark
// (cash fonts only).
std::vector<SurfaceFrameData> DigitFont(int w, int h, uint32_t rgb, const char* mark)
{
    std::vector<SurfaceFrameData> frames = DigitFrames(w, h, rgb, false);
    if (mark) {
        frames.push_back(KeyedFrame(w, h));
        frames.push_back(DrawGlyphs(w, h, rgb, mark));
    }
    return frames;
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
    SurfaceFrameData f = KeyedFrame(kKeeperW, kKeeperH);
    FillBox(&f, 35, 80, 100, 110, k.rgb);
    PasteLook(&f, DrawGlyphs(100, 20, 0xFFFFFF, k.label), 35, 150);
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
        AddPicture(extra, k.main, body);
        SurfaceFrameData eyes = KeyedFrame(kKeeperW, kKeeperH);
        FillBox(&eyes, 63, 33, 12, 12, kSkin);
        FillBox(&eyes, 95, 33, 12, 12, kSkin);
        FillBox(&eyes, 64, 39, 10, 2, 0x202020);
        FillBox(&eyes, 96, 39, 10, 2, 0x202020);
        AddPicture(extra, k.eyes, {eyes});
        // The greeting: the keeper with a speech bubble.
        SurfaceFrameData talk = KeeperFrame(k, 3);
        FillBox(&talk, 0, 0, 48, 22, 0xFFFFFF);
        PasteLook(&talk, DrawGlyphs(48, 22, 0x000000, "HELLO"), 0, 0);
        AddPicture(extra, k.talk, {talk});
    }
    AddGemFont(extra, {9, 16, 0xF0E060, false, kKeyColour});
    AddPicture(extra, "Shop_Font_ItemGem.kvs", DigitFont(8, 14, 0xE0C040, nullptr));
    AddPicture(extra, "Shop_Font_ItemWon.kvs", DigitFont(8, 14, 0x80E0FF, "M"));
    SurfaceFrameData mark = KeyedFrame(26, 12);
    FillBox(&mark, 0, 0, 26, 12, 0xE03030);
    PasteLook(&mark, DrawGlyphs(26, 12, 0xFFFFFF, "NEW"), 0, 0);
    AddPicture(extra, "NewMark.kvs", {KeyedFrame(26, 12), mark});

    // The drawer: the twelve categories the buttons over it choose.
    SurfaceFrameData drawer = DrawLook(145, 300, 0x3A3A20, "");
    for (int c = 0; c < 12; ++c) {
        const std::string name = c == 0 ? "ALL" : "CATEGORY " + std::to_string(c);
        PasteLook(&drawer, DrawLook(125, 20, 0x5A5A30, name), 10, 12 + c * 23);
    }
    AddPicture(extra, "Shop_Drawer.kvs", {drawer});

    // The set card with the captions of its two strips.
    SurfaceFrameData card = DrawLook(145, 300, 0x2A2A3A, "");
    PasteLook(&card, DrawLook(60, 22, 0x307040, "CART"), 8, 270);
    PasteLook(&card, DrawLook(60, 22, 0x605020, "TRY ON"), 77, 270);
    AddPicture(extra, "Shop_SetCard.kvs", {card});

    // The bag's selection: a hollow yellow square.
    AddPicture(extra, "Shop_BagSelect.kvs", {HollowBox(60, 60, 3, 0xF0E040)});
}

} // namespace demolayout
