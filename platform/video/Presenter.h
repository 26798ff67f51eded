#pragma once
// Shows the front buffer in the game window: an SDL renderer on the window
// the spine made, with an 800x600 logical size (SDL scales it to the window,
// also in full screen), and an RGB565 streaming texture the picture is copied
// into. The gamma ramp is applied here in software, through a lookup table:
// display gamma is global to the desktop and not available everywhere.
// Headless (no window, or the dummy video driver) presenting does nothing;
// tests read the surfaces instead.
//
// The game composes every frame itself, so the renderer only puts one
// finished picture on the window. A GPU does that best; without one (an X
// server that offers no direct rendering, such as a virtual frame buffer)
// a GL renderer would run on a software rasterizer that compiles shaders
// with a whole compiler in our process: tens of megabytes for a blit. Then
// SDL's software renderer is used, which copies the picture to the window
// through shared memory (the frame widened to 8 bits a channel here). A
// renderer named in SDL_RENDER_DRIVER still wins.
//
// A present that asks for the retrace waits for it: through the renderer's
// vsync where it has one, else (the software renderer) until the next
// retrace time of the display's refresh rate, so the menus do not spin.
#include "platform/video/VideoTypes.h"

#include <chrono>
#include <cstdint>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace plat {

// Copies a w x h picture of the given layout to a 565 buffer through the
// ramp (out = ramp[channel widened to 8 bits] >> 8, narrowed again).
void ApplyGamma(const uint16_t* src, int32_t srcPitchBytes, uint16_t* dst, int32_t dstPitchBytes,
                int32_t w, int32_t h, PixelLayout layout, const GammaRamp& ramp);

// Copies a w x h picture of the given layout to an XRGB8888 buffer through
// the ramp: each channel widened to 8 bits by repeating its high bits (31 or
// 63 become 255), then out = ramp[channel] >> 8.
void WidenThroughRamp(const uint16_t* src, int32_t srcPitchBytes, uint32_t* dst, int32_t dstPitchBytes,
                      int32_t w, int32_t h, PixelLayout layout, const GammaRamp& ramp);

// Whether to present through SDL's software renderer: the x11 video driver
// on a display without direct rendering, and no renderer named by the user.
bool ChooseSoftwarePresent(const char* videoDriver, bool displayHasDirectRendering, const char* rendererNamed);

// The retrace times of a display: a grid of its refresh period (60 Hz when
// the rate is unknown) from one steady start, so that a wait for each next
// one does not drift with the frames' own lengths.
class RetraceClock {
public:
    using Clock = std::chrono::steady_clock;
    // hz <= 0: unknown. Starts the grid again at the next call of Next.
    void SetRefreshRate(int hz);
    Clock::duration Period() const { return m_period; }
    // The first retrace time after now; the first call starts the grid.
    Clock::time_point Next(Clock::time_point now);
    // Sleeps until the next retrace time.
    void Wait();

private:
    Clock::duration m_period = std::chrono::nanoseconds(1000000000 / 60);
    Clock::time_point m_base{};
    bool m_started = false;
};

class Presenter {
public:
    Presenter() = default;
    ~Presenter();
    // Makes the renderer on window; false (and headless) when there is none.
    bool Attach(WindowHandle window, int32_t logicalWidth = 800, int32_t logicalHeight = 600);
    void Detach();
    bool IsHeadless() const { return m_renderer == nullptr; }
    // The renderer SDL made ("opengl", "software", ...), "" when headless.
    const char* RendererName() const;
    // Whether a present that asks for the retrace waits for the retrace
    // clock (the renderer has no vsync of its own); its period.
    bool PacesItself() const { return m_renderer && m_pace; }
    RetraceClock::Clock::duration RetracePeriod() const { return m_retrace.Period(); }

    void Present(const uint16_t* pixels, int32_t pitchBytes, int32_t w, int32_t h, PixelLayout layout,
                 bool vsync, const GammaRamp& ramp);

    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

private:
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int32_t m_texW = 0, m_texH = 0;
    int m_vsync = -1;
    bool m_pace = false;
    RetraceClock m_retrace;
    // The software renderer takes XRGB8888 frames, widened here: its own
    // 565 conversion rounds some channels down (63 green gives 254).
    bool m_widen = false;
};

} // namespace plat
