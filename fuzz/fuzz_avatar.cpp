// Avatars drawn from any item pictures (the avatar pack's part pictures come
// with downloaded patches) and any clip rectangles. The input:
//   byte 0        bit 0: the display in 555
//   bytes 1-12    clipRect left, top, right, bottom, originX, originY (int16)
//   byte 13       the animation frame (mod 12)
//   byte 14       gender
//   byte 15       instrument: 0 none, 1-4 kinds 15-18, 5 an id the catalogue lacks
//   then up to four pictures, each a uint16 length and that many bytes of an
//   image entry: the body (every part), the shirt, the scarf, the instrument.
// The view is drawn in every pose its instrument gives, clipped, onto the
// back buffer.
#include "../tools/catalogtool/CatalogWriter.h"
#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/PackReader.h"
#include "Display/SurfaceRegistry.h"
#include "platform/system/MessageBox.h"
#include "platform/video/VideoDevice.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Screen {
    Display* display = nullptr;
};

Screen MakeScreen(plat::PixelLayout layout)
{
    plat::GetVideoFaults().layout = layout;
    Screen s;
    s.display = new Display();
    s.display->InitWindowed(nullptr, 800, 600, 16, 0);
    return s;
}

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

std::map<std::string, std::vector<uint8_t>>& Pictures()
{
    static std::map<std::string, std::vector<uint8_t>> pictures;
    return pictures;
}

// Item 1 body (kind 0), 2 shirt (6), 3 scarf (19), 4-7 instruments of kinds
// 15-18; every part of item n is the picture "p<n>.kvs", the instruments'
// all the fourth one.
const std::vector<uint8_t>& ItemTable()
{
    static const std::vector<uint8_t> table = [] {
        std::vector<ItemRecord> items(8);
        const uint8_t kinds[8] = {0, 0, 6, 19, 15, 16, 17, 18};
        for (int id = 0; id < 8; ++id) {
            items[id].id = id;
            items[id].kind = kinds[id];
            if (id == 0) continue;
            std::string name = "p";
            name += std::to_string(id < 4 ? id : 4) + ".kvi";
            for (int p = 0; p < kItemPartCount; ++p) {
                items[id].hasPart[p] = true;
                items[id].partNames[p] = name;
            }
        }
        return catalog::BuildItemTable(8, items);
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Screen* screens = [] {
        setenv("V7NET_HEADLESS", "1", 0);
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        static SurfaceRegistry registry;
        static Screen both[2] = {MakeScreen(plat::PixelLayout::RGB565), MakeScreen(plat::PixelLayout::RGB555)};
        SetPackEntrySource([](int32_t, const char* name, std::vector<uint8_t>* out) {
            auto it = Pictures().find(name);
            if (it == Pictures().end()) return false;
            *out = it->second;
            return true;
        });
        return both;
    }();
    if (size < 16) return 0;
    g_Display = screens[data[0] & 1].display;

    Pictures().clear();
    size_t at = 16;
    for (int n = 1; n <= 4 && at + 2 <= size; ++n) {
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at] | data[at + 1] << 8), size - at - 2);
        std::string name = "p";
        name += std::to_string(n) + ".kvs";
        Pictures()[name].assign(data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }
    const std::vector<uint8_t>& table = ItemTable();
    if (!g_ItemMgr.LoadItemTable(table.data(), table.size())) std::abort();

    PlayerRecord player;
    player.SetGender(data[14]);
    for (WornItem& w : player.wornItems) w = {};
    player.wornItems[0] = {1, 0};
    player.wornItems[6] = {2, 0};
    player.wornItems[19] = {3, 0};
    const uint8_t instrument = data[15] % 6;
    if (instrument >= 1 && instrument <= 4) {
        player.instrumentId = 3 + instrument;
        player.instrumentValue = 1;
        player.wornItems[14 + instrument] = {3 + instrument, 1};
    } else if (instrument == 5) {
        player.instrumentId = 999;
        player.instrumentValue = 1;
    }

    {
        AvatarView view;
        view.SetPlayer(&player);
        view.clipRect = RECT{I16(data + 1), I16(data + 3), I16(data + 5), I16(data + 7)};
        view.originX = I16(data + 9);
        view.originY = I16(data + 11);
        view.frame = data[13] % 12;
        view.Render(nullptr);
        // A second frame: the pictures keep the frame they were left at.
        view.frame = (view.frame + 5) % 12;
        view.Render(nullptr);
        view.SetPlayer(&player);
        view.SetPlayer(nullptr);
        view.Render(nullptr);
    }
    g_ItemMgr.Clear();
    return 0;
}
