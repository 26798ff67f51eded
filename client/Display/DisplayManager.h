#pragma once
// The manager that owns the Display and draws every frame: two layers of
// animations with the 3D pass (textured quads and overlays) between them,
// presenting with or without the retrace wait, display-mode switching by
// rebuilding the display, the 3D-effect switch, gamma, the video-memory
// check, text on the back buffer, and screenshots.
#include "Utility/ComponentBase.h"
#include "platform/text/DeviceContext.h"
#include "platform/video/VideoTypes.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <functional>
#include <vector>

class Animation;
class Display;
class DXNTexture;
class DXSprite;
class DXSurface;
class DXTexture;
class GdiFont;

namespace plat {
class GammaControl;
}

// What lives on the display but is made elsewhere says how it is taken down
// before a new display and made again on it. A rebuild releases every
// registered owner in the order of registration, then remakes them in the
// same order, reporting each step's name; start-up makes the owners in the
// order their rebuild keeps. Plain data, so the table needs no destruction
// and static owners may leave it after main.
struct DisplayRestoreHook {
    void* owner = nullptr;
    const char* releaseStep = nullptr;
    const char* remakeStep = nullptr;
    void (*release)(void* owner) = nullptr;
    void (*remake)(void* owner) = nullptr;
    // The 3D effects switched off without asking: the owner's surfaces are
    // restored. Both may be null.
    const char* restoreStep = nullptr;
    void (*restoreSurfaces)(void* owner) = nullptr;
};

class DisplayManager : public ComponentBase {
public:
    static constexpr int32_t kLayers = 2;
    static constexpr uint32_t kLowVideoMemory = 0x280000; // 2.5 MB free

    DisplayManager();
    ~DisplayManager() override;

    // Animations of both layers and the textures deleted, the display
    // released and deleted.
    int Release() override;
    const char* GetName() override { return nullptr; }
    int Init(uint32_t newId, int32_t param) override;
    // Renders and presents one frame.
    int Update() override;

    // 0 when the bits are the current ones (nothing changes); 0 means "the
    // current bits" and rebuilds the display in them. 1 when rebuilt, or the
    // failure of giving up the exclusive level.
    plat::HRESULT SetDisplayMode(int32_t modeBits);

    // Layers (0 under the 3D pass, 1 over it). The layers own their
    // animations.
    void AddAnimation(Animation* animation, int32_t layer);
    // Deletes the animation and nulls *animation when it is in the layer;
    // otherwise leaves both alone.
    void RemoveAnimation(Animation** animation, int32_t layer);
    // Takes it out without deleting it.
    void DetachAnimation(Animation* animation, int32_t layer);
    void ClearAnimations(int32_t layer);
    void TrimAnimations(int32_t keep, int32_t layer);
    int32_t GetAnimationCount(int32_t layer) const;
    Animation* GetAnimation(int32_t index, int32_t layer) const;

    // Quads: the textures are owned, the overlays are not.
    void AddTexture(DXTexture* texture);
    void AddNTexture(DXNTexture* overlay);
    void ClearTextures();
    // Deletes the textures listed after the first keep (a closing popup's).
    void TrimTextures(int32_t keep);
    void DetachNTextures();
    int32_t GetTextureCount() const { return static_cast<int32_t>(m_textures.size()); }
    int32_t GetNTextureCount() const { return static_cast<int32_t>(m_overlays.size()); }

    // 3D pass.
    plat::HRESULT BeginScene();
    plat::HRESULT EndScene();
    void Render3D();
    void RenderTextures();
    // inScene 1: the additive overlay (index 1) inside Render3D's scene;
    // 0: the darkening overlay (index 0) in a multiplying scene of its own.
    void RenderNTextures(int32_t inScene);

    int32_t Is3DEffectsOn() const;
    void Toggle3DEffects(int32_t ask);

    // Blend buffer.
    void CopyImageToBlendBuffer(DXSurface* surface, const plat::Rect* rect);
    void CopySpriteToBlendBuffer(DXSprite* sprite);
    void CopyAnimationToBlendBuffer(Animation* animation, const plat::Rect* rect);

    // Text on the back buffer.
    GdiFont* CreateFont(const char* face, int32_t width, int32_t height, int32_t weight);
    void DeleteFont(GdiFont** font);
    int32_t TextOut(const char* text, int32_t x, int32_t y, plat::COLORREF colour, GdiFont* font);

    // Gamma.
    int32_t IsGammaAvailable() const { return m_gammaAvailable; }
    void SetGammaAvailable(int32_t flag) { m_gammaAvailable = flag; }
    int32_t HasGammaCaps() const;
    plat::HRESULT SetGamma(int32_t step);
    int32_t GetGammaStep() const { return m_gammaStep; }

    int32_t CanRenderWindowed() const;
    // Total video memory in megabytes; with flush set and little free, the
    // low-memory hook runs first (the item pictures nobody uses let go of
    // their surfaces).
    int32_t CheckVideoMemory(int32_t flush);

    // Screenshots.
    int32_t TakeScreenshot();
    void SetScreenshotQuota(int32_t count) { m_screenshotQuota = count; }
    void SetScreenshotNumber(int32_t n) { m_screenshotNumber = n; }
    int32_t GetScreenshotQuota() const { return m_screenshotQuota; }
    int32_t GetScreenshotNumber() const { return m_screenshotNumber; }
    void ScanScreenshots();

    Display* GetDisplay() const { return m_display; }
    plat::HWND GetWindow() const { return m_hwnd; }

    // The pause before presenting outside the play screens goes through this
    // function (tests watch it); null restores the real sleep.
    using SleepFunction = std::function<void(uint32_t ms)>;
    static void SetSleepFunction(SleepFunction sleep);
    // Test and trace hook: called with the name of each step a display
    // rebuild takes, in order. Null: none.
    using StepObserver = std::function<void(const char* step)>;
    static void SetStepObserver(StepObserver observer);

    // An owner registered again moves to the end (a second start-up makes
    // its owners in its own order). False when the table is full.
    static bool AddRestoreHook(const DisplayRestoreHook& hook);
    static void RemoveRestoreHook(void* owner);
    // Called by CheckVideoMemory(1) when little video memory is free. Null:
    // nothing is let go.
    static void SetLowVideoMemoryHook(void (*hook)());
    // The back buffer the edit boxes draw on, published by the display of
    // the manager; null while there is none.
    static DXSurface* GetEditSurface();

    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

private:
    static bool ValidLayer(int32_t layer) { return layer >= 0 && layer < kLayers; }
    void UpdateLayer(int32_t layer);
    void AcquireGammaControl();
    void ReleaseGammaControl();
    void PublishBackBuffer();
    static void ReleaseHookOwners();
    static void RemakeHookOwners();
    static void RestoreHookSurfaces();
    void PointAtDisplay(DXTexture* quad) const;

    std::vector<Animation*> m_layers[kLayers];
    std::vector<DXTexture*> m_textures;
    std::vector<DXNTexture*> m_overlays;
    plat::HWND m_hwnd = nullptr;
    Display* m_display = nullptr;
    plat::GammaControl* m_gammaControl = nullptr;
    int32_t m_gammaStep = 256;
    int32_t m_gammaAvailable = 1;
    int32_t m_screenshotNumber = 0;
    int32_t m_screenshotQuota = 100;
};

extern DisplayManager* g_DisplayManager;
