#pragma once
// Our own video device in place of the system's 2D device: 16-bit software
// surfaces (565, or 555 for tests) with lock and unlock by pitch, blits with
// stretching, source colour key and colour fill, fast blits with an exact key,
// a front buffer for the primary surface, presenting with or without the
// retrace wait, caps, a software gamma ramp and injectable failures.
//
// Every rectangle is checked: one that reaches outside a surface is refused
// with DDERR_INVALIDRECT, so nothing ever writes or reads outside a buffer.
#include "platform/video/VideoTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class VideoDevice;
class Presenter;
class DeviceContext;
class GammaControl;

// Reference-counted like the surfaces it stands in for: Release drops one
// reference and deletes the surface with the last one.
class Surface {
public:
    int AddRef() { return ++m_refs; }
    int Release();

    HRESULT Lock(const Rect* rect, SurfaceDesc* out);
    HRESULT Unlock();
    bool IsLocked() const { return m_locked; }

    // Stretching blit (nearest neighbour) of src's srcRect (null = whole)
    // into dstRect (null = whole). DDBLT_KEYSRC skips source pixels equal to
    // the source's key; DDBLT_COLORFILL fills dstRect with fillColour.
    HRESULT Blt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags, uint32_t fillColour = 0);
    // Unscaled copy to (x, y); DDBLTFAST_SRCCOLORKEY skips the key exactly.
    HRESULT BltFast(int32_t x, int32_t y, Surface* src, const Rect* srcRect, uint32_t flags);
    // Primary of a flip chain: the back buffer becomes the shown picture.
    HRESULT Flip(uint32_t flags);
    HRESULT GetAttachedSurface(Surface** out);

    HRESULT SetColorKey(uint32_t key);
    HRESULT ClearColorKey();
    bool HasColorKey() const { return m_hasKey; }
    uint16_t ColorKey() const { return m_key; }

    bool IsLost() const { return m_lost; }
    HRESULT Restore();
    HRESULT GetSurfaceDesc(SurfaceDesc* out) const;
    // The description itself, which a lock gives too.
    void Describe(SurfaceDesc* out) const;
    // The gamma control of a primary surface (E_NOINTERFACE for any other
    // surface, or on injection); the caller releases it.
    HRESULT QueryGammaControl(GammaControl** out);

    // A text context on the whole surface; nests like the lock.
    HRESULT GetDC(DeviceContext** out);
    HRESULT ReleaseDC(DeviceContext* dc);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Pitch() const { return m_pitch; } // bytes
    PixelLayout Layout() const { return m_layout; }
    uint32_t Caps() const { return m_caps; }
    // Direct access for tests, the presenter and the 3D device (row y starts
    // at Row(y)). Writing through the pointer is allowed until the surface
    // is next used in any other way; reading is allowed until it is next
    // written or flipped.
    uint16_t* Row(int32_t y)
    {
        BeforeWrite(Whole(), false);
        return RawRow(y);
    }
    const uint16_t* Row(int32_t y) const
    {
        BeforeRead(0, m_height);
        return RawRow(y);
    }
    uint16_t PixelAt(int32_t x, int32_t y) const { return Row(y)[x]; }
    // Row 0 for a device that draws into the pixels whenever it likes (the
    // 3D device's target), until the surface is flipped: from now on the
    // surface keeps no knowledge of what its pixels hold.
    uint16_t* DrawingTargetRow0();

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

private:
    friend class VideoDevice;
    Surface(VideoDevice* device, int32_t w, int32_t h, PixelLayout layout, uint32_t caps);
    ~Surface();
    bool RectInside(const Rect& r) const { return r.left >= 0 && r.top >= 0 && r.right <= m_width && r.bottom <= m_height && r.left <= r.right && r.top <= r.bottom; }
    void Show(bool vsync);
    Rect Whole() const { return Rect{0, 0, m_width, m_height}; }
    bool IsWhole(const Rect& r) const { return r.left == 0 && r.top == 0 && r.right == m_width && r.bottom == m_height; }
    // Whether the surface may keep what it knows of its pixels (opaque runs,
    // a fill): not the buffers of a flip chain, drawn into every frame, nor
    // a device's drawing target, which it writes through a view of its own.
    bool KeepsKnowledge() const
    {
        return !m_attached && !m_chainOwner && !(m_caps & DDSCAPS_PRIMARYSURFACE) && !m_drawingTarget;
    }
    uint16_t* RawRow(int32_t y) { return m_pixels.data() + static_cast<size_t>(y) * (m_pitch / 2); }
    const uint16_t* RawRow(int32_t y) const { return m_pixels.data() + static_cast<size_t>(y) * (m_pitch / 2); }

    // Every change of the pixels goes through these, with the area changed
    // (inside the surface). A flip leaves the back buffer's rows holding the
    // picture before last: a row takes the shown picture's row from the
    // front before it is read or drawn in part; a row drawn whole with
    // opaque pixels needs no copy. A front buffer hands its rows to such a
    // back buffer before they change.
    void BeforeWrite(const Rect& area, bool opaque)
    {
        // Most writes find nothing to settle or forget.
        if (m_staleCount || m_attached || m_runs || FillKnown())
            SettleForWrite(area, opaque);
        else
            ++m_version;
    }
    void SettleForWrite(const Rect& area, bool opaque);
    // The same, for a change that is not drawing (a fill of the whole).
    void BeforeChange(const Rect& area, bool opaque);
    void BeforeRead(int32_t top, int32_t bottom) const
    {
        if (m_staleCount) const_cast<Surface*>(this)->TakeFrontRows(top, bottom);
    }
    void TakeFrontRows(int32_t top, int32_t bottom);
    // The opaque runs of a colour-keyed source, once its pixels have stayed
    // the same over a few keyed copies (null otherwise).
    struct OpaqueRuns;
    const OpaqueRuns* RunsForKeyedCopy();
    // What is known of a surface filled whole with one colour: the area of
    // each row drawn since (columns [left, right), none when right <= left).
    bool FillKnown() const { return !m_drawnLeft.empty(); }
    void ForgetFill();
    void FillWhole(uint16_t colour);
    // A colour-keyed copy of src's rectangle s to (x, y).
    void CopyKeyed(int32_t x, int32_t y, Surface* src, const uint16_t* sBase, const Rect& s, const OpaqueRuns* runs);

    VideoDevice* m_device;
    int m_refs = 1;
    int32_t m_width, m_height, m_pitch;
    PixelLayout m_layout;
    uint32_t m_caps;
    uint32_t m_videoBytes = 0;
    std::vector<uint16_t> m_pixels;
    bool m_locked = false;
    bool m_lost = false;
    bool m_hasKey = false;
    uint16_t m_key = 0;
    Surface* m_attached = nullptr; // back buffer of a flip chain
    Surface* m_chainOwner = nullptr;
    DeviceContext* m_dc = nullptr;
    // A back buffer's rows that hold the picture before last: the front's
    // rows are the ones they stand for.
    std::vector<uint8_t> m_staleRows;
    int32_t m_staleCount = 0;
    uint64_t m_version = 0; // changes with every change of the pixels
    uint64_t m_keyedVersion = ~uint64_t(0);
    uint16_t m_keyedKey = 0;
    int m_keyedUses = 0; // keyed copies in a row with the same pixels and key
    std::unique_ptr<OpaqueRuns> m_runs;
    uint16_t m_fillColour = 0;
    std::vector<int32_t> m_drawnLeft, m_drawnRight; // empty: no fill known
    bool m_drawingTarget = false;
};

// Failures a test can ask for. Reset() puts everything back.
struct VideoFaults {
    bool failCreateDevice = false;
    bool failCooperativeLevel = false;
    bool failGetDisplayMode = false;
    bool failSetDisplayMode = false;
    HRESULT failGetCaps = S_OK;
    uint32_t failCreateCapsMask = 0;  // a surface asking any of these caps is refused
    int32_t failCreateAfter = -1;     // this many more creations succeed, then all fail
    bool failLock = false;
    bool failSurfaceDesc = false;     // GetSurfaceDesc fails (a lock still describes its surface)
    bool failAttachedSurface = false;
    uint32_t clearCaps = 0;           // bits taken out of VideoCaps::caps
    uint32_t clearCaps2 = 0;
    uint32_t videoMemoryBudget = 64u << 20;
    uint32_t videoMemoryUsedExtra = 0; // counted as used on top of the surfaces
    bool failGammaControl = false;
    bool failGetGammaRamp = false;
    bool failSetGammaRamp = false;
    PixelLayout layout = PixelLayout::RGB565;
    void Reset() { *this = VideoFaults{}; }
};
VideoFaults& GetVideoFaults();

// The primary surface's gamma ramp. It keeps the device alive; the ramp
// is the device's, applied to every presented picture.
class GammaControl {
public:
    int AddRef() { return ++m_refs; }
    int Release();
    HRESULT GetGammaRamp(uint32_t flags, GammaRamp* out) const;
    HRESULT SetGammaRamp(uint32_t flags, const GammaRamp& ramp);

    GammaControl(const GammaControl&) = delete;
    GammaControl& operator=(const GammaControl&) = delete;

private:
    friend class Surface;
    explicit GammaControl(VideoDevice* device);
    ~GammaControl();
    VideoDevice* m_device;
    int m_refs = 1;
};

class VideoDevice {
public:
    // In place of the device's creation function: fails on injection.
    static HRESULT Create(VideoDevice** out);
    int AddRef() { return ++m_refs; }
    int Release();

    HRESULT SetCooperativeLevel(SDL_Window* window, uint32_t flags);
    HRESULT GetDisplayMode(SurfaceDesc* out) const;
    HRESULT SetDisplayMode(int32_t width, int32_t height, int32_t bitDepth);
    HRESULT RestoreDisplayMode();
    HRESULT GetCaps(VideoCaps* out) const;
    HRESULT CreateSurface(const SurfaceDesc& desc, Surface** out);
    // Makes the next present of the primary wait for the retrace.
    HRESULT WaitForVerticalBlank();
    HRESULT GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) const;
    // Makes the desktop's own surface the visible one, so other windows
    // show over the game. The game's window shows only what is presented,
    // so here it only counts.
    HRESULT FlipToGDISurface()
    {
        ++m_gdiFlips;
        return S_OK;
    }
    int GdiFlipCount() const { return m_gdiFlips; }

    HRESULT SetGammaRamp(const GammaRamp& ramp);
    const GammaRamp& GetGammaRamp() const { return m_gamma; }

    // Marks every live surface lost, as a mode switch by another program would.
    void LoseAllSurfaces();

    WindowHandle Window() const { return m_window; }
    Presenter* GetPresenter() const { return m_presenter.get(); }
    int32_t ModeWidth() const { return m_modeWidth; }
    int32_t ModeHeight() const { return m_modeHeight; }
    bool ModeSet() const { return m_modeSet; }
    int RestoreDisplayModeCalls() const { return m_restoreCalls; }
    int PresentCount() const { return m_presents; }
    bool LastPresentWaited() const { return m_lastPresentVsync; }

    VideoDevice(const VideoDevice&) = delete;
    VideoDevice& operator=(const VideoDevice&) = delete;

private:
    friend class Surface;
    VideoDevice();
    ~VideoDevice();
    void Present(const Surface& front, bool vsync);

    int m_refs = 1;
    WindowHandle m_window = nullptr;
    std::unique_ptr<Presenter> m_presenter;
    int32_t m_modeWidth = 800, m_modeHeight = 600;
    bool m_modeSet = false;
    PixelLayout m_layout;
    uint32_t m_videoUsed = 0;
    GammaRamp m_gamma;
    bool m_vblankPending = false;
    int m_restoreCalls = 0;
    int m_presents = 0;
    int m_gdiFlips = 0;
    bool m_lastPresentVsync = false;
    std::vector<Surface*> m_surfaces;
};

} // namespace plat
