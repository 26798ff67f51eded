/*
 * Puts finished 16-bit frames on an SDL window. Attach picks the renderer (the window's own, else
 * software for x11 without direct rendering, else accelerated, else software), then records
 * whether frames must be widened to 32 bits and whether presents are paced by the RetraceClock,
 * whose period comes from the display mode. Present keeps a streaming texture the size of the
 * frame, fills it through one of three copies (widened through the ramp, a plain row copy, or
 * ApplyGamma), then clears, copies and presents. Attach calls Detach first, so attaching again
 * starts from no texture and unknown vsync.
 */
#include "platform/video/Presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>
#include <thread>

namespace plat {

namespace {

// Only each entry's high byte is compared, as only it is used below; GammaRamp::Identity's i * 257
// gives i there.
bool IsIdentity(const GammaRamp& r)
{
    for (int i = 0; i < 256; ++i)
        if ((r.red[i] >> 8) != i || (r.green[i] >> 8) != i || (r.blue[i] >> 8) != i) return false;
    return true;
}

// Whether the X server of a window renders GL directly on a GPU: the DRI
// extensions of the open drivers, or the proprietary driver's own.
bool X11HasDirectRendering(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Returning true means no software renderer is forced.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return true; // unknown: leave the choice to SDL
    int op = 0, event = 0, error = 0;
    // Any one of the three extensions is enough; the op, event and error outputs are not used.
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(info.info.x11.display, name, &op, &event, &error)) return true;
    return false;
#else
    (void)window;
    return true;
#endif
}

} // namespace

bool ChooseSoftwarePresent(const char* videoDriver, bool displayHasDirectRendering, const char* rendererNamed)
{
    // An empty name counts as none named.
    if (rendererNamed && *rendererNamed) return false;
    return videoDriver && std::strcmp(videoDriver, "x11") == 0 && !displayHasDirectRendering;
}

void ApplyGamma(const uint16_t* src, int32_t srcPitchBytes, uint16_t* dst, int32_t dstPitchBytes,
                int32_t w, int32_t h, PixelLayout layout, const GammaRamp& ramp)
{
    // Per-channel tables from the ramp: 5- or 6-bit channel in, 565 bits out.
    uint16_t rT[32], gT[64], bT[32];
    for (int v = 0; v < 32; ++v) {
        // A 5-bit channel widened by repeating its high bits: 31 gives 248 | 7 = 255, 16 gives 128
        // | 4 = 132.
        int c8 = (v << 3) | (v >> 2);
        // The ramp's high byte narrowed to 5 bits and moved to bits 11 to 15.
        rT[v] = static_cast<uint16_t>(((ramp.red[c8] >> 8) >> 3) << 11);
        bT[v] = static_cast<uint16_t>((ramp.blue[c8] >> 8) >> 3);
    }
    for (int v = 0; v < 64; ++v) {
        // Green has 6 bits: 63 gives 252 | 3 = 255.
        int c8 = (v << 2) | (v >> 4);
        gT[v] = static_cast<uint16_t>(((ramp.green[c8] >> 8) >> 2) << 5);
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(src) + static_cast<size_t>(y) * srcPitchBytes);
        uint16_t* d = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<size_t>(y) * dstPitchBytes);
        if (layout == PixelLayout::RGB565) {
            for (int32_t x = 0; x < w; ++x) {
                uint16_t p = s[x];
                d[x] = rT[p >> 11] | gT[(p >> 5) & 0x3F] | bT[p & 0x1F];
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                uint16_t p = s[x];
                // In 555 green has 5 bits; it is widened to the 6-bit index by repeating its top
                // bit (31 gives 63), and red sits at bit 10.
                int g5 = (p >> 5) & 0x1F;
                d[x] = rT[(p >> 10) & 0x1F] | gT[(g5 << 1) | (g5 >> 4)] | bT[p & 0x1F];
            }
        }
    }
}

void WidenThroughRamp(const uint16_t* src, int32_t srcPitchBytes, uint32_t* dst, int32_t dstPitchBytes,
                      int32_t w, int32_t h, PixelLayout layout, const GammaRamp& ramp)
{
    if (layout == PixelLayout::RGB565 && IsIdentity(ramp)) {
        // The usual frame: plain arithmetic the compiler vectorises, where
        // the tables below cost a third of an idle menu's processor time.
        for (int32_t y = 0; y < h; ++y) {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(src) + static_cast<size_t>(y) * srcPitchBytes);
            uint32_t* d = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<size_t>(y) * dstPitchBytes);
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t p = s[x];
                const uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
                // The same widening the tables would give for an identity ramp, so both paths give
                // equal pixels.
                d[x] = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
            }
        }
        return;
    }
    // Per-channel tables: a 5- or 6-bit channel in, its 8-bit place out.
    uint32_t rT[32], gT[64], bT[32];
    for (int v = 0; v < 32; ++v) {
        const int c8 = (v << 3) | (v >> 2);
        rT[v] = static_cast<uint32_t>(ramp.red[c8] >> 8) << 16;
        bT[v] = static_cast<uint32_t>(ramp.blue[c8] >> 8);
    }
    for (int v = 0; v < 64; ++v) {
        const int c8 = (v << 2) | (v >> 4);
        gT[v] = static_cast<uint32_t>(ramp.green[c8] >> 8) << 8;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(src) + static_cast<size_t>(y) * srcPitchBytes);
        uint32_t* d = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<size_t>(y) * dstPitchBytes);
        if (layout == PixelLayout::RGB565) {
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t p = s[x];
                d[x] = rT[p >> 11] | gT[(p >> 5) & 0x3F] | bT[p & 0x1F];
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t p = s[x];
                const int g5 = (p >> 5) & 0x1F;
                d[x] = rT[(p >> 10) & 0x1F] | gT[(g5 << 1) | (g5 >> 4)] | bT[p & 0x1F];
            }
        }
    }
}

void RetraceClock::SetRefreshRate(int hz)
{
    // Integer nanoseconds: 60 Hz gives 16666666. Clearing m_started makes the next Next start a
    // new grid.
    m_period = std::chrono::nanoseconds(1000000000 / (hz > 0 ? hz : 60));
    m_started = false;
}

RetraceClock::Clock::time_point RetraceClock::Next(Clock::time_point now)
{
    // A time before the base (only possible with a caller's own now) restarts the grid there.
    if (!m_started || now < m_base) {
        m_base = now;
        m_started = true;
    }
    // Always strictly after now: period 16, base 0, now 20 gives (1 + 1) * 16 = 32; now 16 also
    // gives 32.
    return m_base + ((now - m_base) / m_period + 1) * m_period;
}

void RetraceClock::Wait() { std::this_thread::sleep_until(Next(Clock::now())); }

Presenter::~Presenter() { Detach(); }

bool Presenter::Attach(WindowHandle window, int32_t logicalWidth, int32_t logicalHeight)
{
    // A failed attach therefore leaves the presenter headless.
    Detach();
    if (!window) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "dummy") == 0) return false;
    // A renderer already on the window is reused as it is.
    m_renderer = SDL_GetRenderer(window);
    if (!m_renderer && ChooseSoftwarePresent(driver, X11HasDirectRendering(window), SDL_GetHint(SDL_HINT_RENDER_DRIVER))) {
        // The window's own surface, not one SDL would back with GL.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        m_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!m_renderer) m_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!m_renderer) m_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_renderer) return false;
    // Decided by the renderer's name, so it also holds when the software renderer came from the
    // last fallback, an existing renderer or SDL_RENDER_DRIVER.
    m_widen = std::strcmp(RendererName(), "software") == 0;
    // SDL's software renderer presents at once, vsync asked or not.
    m_pace = m_widen;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    // A refresh rate of 0 (unknown) or a failed query falls back to 60 Hz.
    m_retrace.SetRefreshRate(display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0);
    SDL_RenderSetLogicalSize(m_renderer, logicalWidth, logicalHeight);
    return true;
}

const char* Presenter::RendererName() const
{
    SDL_RendererInfo info;
    // "" when headless or when SDL cannot describe the renderer.
    if (!m_renderer || SDL_GetRendererInfo(m_renderer, &info) != 0 || !info.name) return "";
    return info.name;
}

void Presenter::Detach()
{
    if (m_texture) SDL_DestroyTexture(m_texture);
    m_texture = nullptr;
    // The renderer belongs to the window; it goes with it.
    m_renderer = nullptr;
    m_texW = m_texH = 0;
    // -1 matches no wanted value, so the next Present sets vsync.
    m_vsync = -1;
    m_widen = false;
    m_pace = false;
}

void Presenter::Present(const uint16_t* pixels, int32_t pitchBytes, int32_t w, int32_t h, PixelLayout layout,
                        bool vsync, const GammaRamp& ramp)
{
    if (!m_renderer || !pixels || w <= 0 || h <= 0) return;
    // A new size or a failed earlier creation makes the texture again; a failure here skips the
    // frame and retries next time.
    if (!m_texture || m_texW != w || m_texH != h) {
        if (m_texture) SDL_DestroyTexture(m_texture);
        m_texture = SDL_CreateTexture(m_renderer, m_widen ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565,
                                      SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!m_texture) return;
        m_texW = w;
        m_texH = h;
    }
    // The software renderer is never asked for vsync; it is paced instead.
    const int want = vsync && !m_widen ? 1 : 0;
    if (want != m_vsync) {
        // A renderer that cannot wait for the retrace is paced here.
        if (SDL_RenderSetVSync(m_renderer, want) != 0 && want) m_pace = true;
        m_vsync = want;
    }
    void* dst = nullptr;
    int dstPitch = 0;
    // A texture that cannot be locked skips the frame.
    if (SDL_LockTexture(m_texture, nullptr, &dst, &dstPitch) != 0) return;
    if (m_widen) {
        WidenThroughRamp(pixels, pitchBytes, static_cast<uint32_t*>(dst), dstPitch, w, h, layout, ramp);
    } else if (layout == PixelLayout::RGB565 && IsIdentity(ramp)) {
        // Row by row, since the surface's padded pitch and the texture's pitch differ.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(y) * dstPitch,
                        reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitchBytes, static_cast<size_t>(w) * 2);
    } else {
        ApplyGamma(pixels, pitchBytes, static_cast<uint16_t*>(dst), dstPitch, w, h, layout, ramp);
    }
    SDL_UnlockTexture(m_texture);
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    // The wait comes before the present so the picture appears at the retrace time.
    if (vsync && m_pace) m_retrace.Wait();
    SDL_RenderPresent(m_renderer);
}

} // namespace plat
