// Run-length sprites from pack entries (downloaded patches): the first byte
// picks the display layout (bit 0: 555), the rest is the entry. It is loaded
// as a sprite and every frame is drawn in every mode at a few positions onto
// a small surface and the back buffer, and copied into the blend buffer.
#include "Display/DXSprite.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "platform/system/MessageBox.h"
#include "platform/video/VideoDevice.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Screen {
    Display* display = nullptr;
    DXSurface* target = nullptr;
};

Screen MakeScreen(plat::PixelLayout layout)
{
    plat::GetVideoFaults().layout = layout;
    Screen s;
    s.display = new Display();
    s.display->InitWindowed(nullptr, 800, 600, 16, 0);
    s.target = new DXSurface();
    s.target->Create(64, 48, 0, 0);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Screen* screens = [] {
        setenv("V7NET_HEADLESS", "1", 0);
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        static Screen both[2] = {MakeScreen(plat::PixelLayout::RGB565), MakeScreen(plat::PixelLayout::RGB555)};
        return both;
    }();
    if (size < 1) return 0;
    const Screen& screen = screens[data[0] & 1];
    g_Display = screen.display;

    DXSprite sprite;
    if (!sprite.LoadFromMemory("fuzz.kva", data + 1, size - 1, 1, 0)) return 0;
    const int32_t positions[][2] = {{0, 0}, {-7, -3}, {50, 40}, {-70000, 5}, {790, 595}};
    const plat::Rect src{2, 1, 9, 6};
    const uint32_t frames = sprite.GetFrameCount() < 64 ? sprite.GetFrameCount() : 64;
    for (uint32_t f = 0; f < frames; ++f) {
        sprite.SetFrame(f);
        for (uint16_t mode : {2, 3, 5, 6}) {
            sprite.SetDrawMode(mode);
            sprite.solidColour = 0x1234;
            sprite.opacity = 200;
            for (const auto& p : positions) {
                sprite.Draw(screen.target, p[0], p[1], nullptr);
                sprite.Draw(screen.target, p[0], p[1], &src);
                sprite.Draw(nullptr, p[0], p[1], nullptr);
            }
        }
        screen.display->CopySpriteToBlendBuffer(&sprite, 0);
        screen.display->CopySpriteToBlendBuffer(&sprite, static_cast<int32_t>(f + 1));
    }
    sprite.MakeSolid(0xFFFF, 100);
    sprite.SetDrawMode(6);
    sprite.Draw(screen.target, -1, -1, &src);
    sprite.Release();
    return 0;
}
