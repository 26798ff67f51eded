#pragma once
// Shows the front buffer in the game window: an SDL renderer on the window
// the spine made, with an 800x600 logical size (SDL scales it to the window,
// also in full screen), and an RGB565 streaming texture the picture is copied
// into. The gamma ramp is applied here in software, through a lookup table:
// display gamma is global to the desktop and not available everywhere.
// Headless (no window, or the dummy video driver) presenting does nothing;
// tests read the surfaces instead.
#include "platform/video/VideoTypes.h"

#include <cstdint>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace plat {

// Copies a w x h picture of the given layout to a 565 buffer through the
// ramp (out = ramp[channel widened to 8 bits] >> 8, narrowed again).
void ApplyGamma(const uint16_t* src, int32_t srcPitchBytes, uint16_t* dst, int32_t dstPitchBytes,
                int32_t w, int32_t h, PixelLayout layout, const GammaRamp& ramp);

class Presenter {
public:
    Presenter() = default;
    ~Presenter();
    // Makes the renderer on window; false (and headless) when there is none.
    bool Attach(WindowHandle window, int32_t logicalWidth = 800, int32_t logicalHeight = 600);
    void Detach();
    bool IsHeadless() const { return m_renderer == nullptr; }

    void Present(const uint16_t* pixels, int32_t pitchBytes, int32_t w, int32_t h, PixelLayout layout,
                 bool vsync, const GammaRamp& ramp);

    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

private:
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int32_t m_texW = 0, m_texH = 0;
    int m_vsync = -1;
};

} // namespace plat
