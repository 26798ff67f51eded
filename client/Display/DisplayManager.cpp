/*
 * Owns the one Display and drives each frame: layer 0 animations update, transforms are set, a 3D
 * pass draws the overlays and textured quads, layer 1 animations update, and the back buffer is
 * presented. Changing display mode tears the display down and builds a new one in a fixed order:
 * registered restore hooks release, registry layer 1 surfaces and the gamma control go, then after
 * the rebuild existing quads and layer 0 images are repointed and the hooks remake. Module state
 * in the anonymous namespace (restore hooks, low-memory callback, edit surface) is plain data
 * shared by every instance. Init must run before Update draws anything, and Release also runs from
 * the destructor.
 */
#include "Display/DisplayManager.h"

#include "Display/Animation.h"
#include "Display/DXNTexture.h"
#include "Display/DXSurface.h"
#include "Display/DXTexture.h"
#include "Display/Display.h"
#include "Display/ImageBase.h"
#include "Display/Screenshot.h"
#include "Display/SurfaceRegistry.h"
#include "Utility/ErrorReport.h"
#include "Utility/ScreenRequests.h"
#include "Utility/SystemBase.h"
#include "platform/system/Clock.h"
#include "platform/system/Paths.h"
#include "platform/video/VideoDevice.h"


#include <algorithm>
#include <type_traits>

// Set by the constructor and cleared by the destructor only while it still points at the instance
// being destroyed.
DisplayManager* g_DisplayManager = nullptr;

namespace {

const char* const kSource = "Display\\DisplayManager";

// A function-local static is built on first use, so the hook exists even when called during static
// initialisation; it is empty until SetSleepFunction installs one.
DisplayManager::SleepFunction& SleepHook()
{
    static DisplayManager::SleepFunction hook;
    return hook;
}

// An installed hook replaces the platform sleep entirely; it is not called in addition to it.
void PauseBeforePresent(uint32_t ms)
{
    if (SleepHook()) SleepHook()(ms);
    else plat::Sleep(ms);
}

DisplayManager::StepObserver& StepHook()
{
    static DisplayManager::StepObserver hook;
    return hook;
}

// Hooks may leave their step names null: nothing is reported for them, but their callbacks still
// run.
void Step(const char* name)
{
    if (name && StepHook()) StepHook()(name);
}

// Without a system base this gives 0, which Init reads as windowed because bit 4 is clear.
int32_t SystemModeBits() { return g_SystemBase ? g_SystemBase->GetModeBits() : 0; }

int32_t CurrentScreen() { return screens::CurrentScreen(); }

// The play screens present as often as they can, without the retrace wait.
bool PresentsWithoutWait(int32_t screen) { return screens::IsRoomPlayScreen(screen); }

void OpenPopup(int32_t type, int32_t subId, const char* text)
{
    screens::OpenScreenPopup(type, subId, text, 0);
}

// The owners of what lives on the display (the play-number sheets, the help,
// message and notice windows in start-up's order), the low-memory hook and
// the edit boxes' surface: plain data, constant-initialised and never
// destroyed, so owners that are static objects may register before main and
// leave after it.
constexpr int32_t kMaxRestoreHooks = 8;
DisplayRestoreHook g_restoreHooks[kMaxRestoreHooks];
// Number of filled leading entries; slots at and past it hold value-initialised hooks.
int32_t g_restoreHookCount = 0;
// Called by CheckVideoMemory when asked to flush and free video memory is below kLowVideoMemory.
void (*g_lowVideoMemoryHook)() = nullptr;
// Points at the current display's back buffer; PublishBackBuffer sets it, and Release clears it
// before that display is deleted.
DXSurface* g_editSurface = nullptr;

// A trivial destructor means nothing runs for the table at exit, so static owners can still
// unregister after main returns.
static_assert(std::is_trivially_destructible_v<DisplayRestoreHook>);

} // namespace

// A null owner is refused. Any earlier entry for the same owner is removed first, so registering
// again replaces it and moves it to the end of the order. Because that removal frees a slot,
// re-registering never fails for lack of room; only a ninth distinct owner returns false.
bool DisplayManager::AddRestoreHook(const DisplayRestoreHook& hook)
{
    if (!hook.owner) return false;
    RemoveRestoreHook(hook.owner);
    if (g_restoreHookCount >= kMaxRestoreHooks) return false;
    g_restoreHooks[g_restoreHookCount++] = hook;
    return true;
}

// Stable compaction keeps the registration order. For example, removing B from [A,B,C] leaves
// [A,C], clears slot 2 and sets the count to 2. An unknown owner leaves the table as it was.
void DisplayManager::RemoveRestoreHook(void* owner)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < g_restoreHookCount; ++i)
        if (g_restoreHooks[i].owner != owner) g_restoreHooks[kept++] = g_restoreHooks[i];
    for (int32_t i = kept; i < g_restoreHookCount; ++i) g_restoreHooks[i] = DisplayRestoreHook{};
    g_restoreHookCount = kept;
}

void DisplayManager::SetLowVideoMemoryHook(void (*hook)()) { g_lowVideoMemoryHook = hook; }

DXSurface* DisplayManager::GetEditSurface() { return g_editSurface; }

// Runs in registration order, reporting each step name before its release callback; a hook without
// a release callback still has its step reported.
void DisplayManager::ReleaseHookOwners()
{
    for (int32_t i = 0; i < g_restoreHookCount; ++i) {
        const DisplayRestoreHook& hook = g_restoreHooks[i];
        Step(hook.releaseStep);
        if (hook.release) hook.release(hook.owner);
    }
}

// Same order as the release pass, so owners are rebuilt in start-up order.
void DisplayManager::RemakeHookOwners()
{
    for (int32_t i = 0; i < g_restoreHookCount; ++i) {
        const DisplayRestoreHook& hook = g_restoreHooks[i];
        Step(hook.remakeStep);
        if (hook.remake) hook.remake(hook.owner);
    }
}

// Only hooks with a restoreSurfaces callback take part, and only their step names are reported.
void DisplayManager::RestoreHookSurfaces()
{
    for (int32_t i = 0; i < g_restoreHookCount; ++i) {
        const DisplayRestoreHook& hook = g_restoreHooks[i];
        if (!hook.restoreSurfaces) continue;
        Step(hook.restoreStep);
        hook.restoreSurfaces(hook.owner);
    }
}

// A later instance takes over the global pointer from an earlier one.
DisplayManager::DisplayManager() { g_DisplayManager = this; }

DisplayManager::~DisplayManager()
{
    Release();
    if (g_DisplayManager == this) g_DisplayManager = nullptr;
}

void DisplayManager::SetSleepFunction(SleepFunction sleep) { SleepHook() = std::move(sleep); }

void DisplayManager::SetStepObserver(StepObserver observer) { StepHook() = std::move(observer); }

// Teardown order: layer 1 animations, layer 0 animations, textured quads (each Released then
// deleted), gamma control, edit surface, then the display. A second call finds empty lists and a
// null display and does no more. It returns 0 in every case.
int DisplayManager::Release()
{
    ClearAnimations(1);
    ClearAnimations(0);
    ClearTextures();
    ReleaseGammaControl();
    // The edit boxes draw on the back buffer: not after it is gone.
    if (m_display && g_editSurface == m_display->GetBackBuffer()) g_editSurface = nullptr;
    if (m_display) {
        m_display->Release();
        delete m_display;
        m_display = nullptr;
    }
    return 0;
}

// The mode is fixed at 800x600, 16 bits, and bit 4 of the system mode bits picks full screen. A
// missing video device or a negative init result returns 0 and keeps the Display object for
// Release to delete. A failed 3D device is not fatal: it is reported, 3D mode 0 is written, and
// start-up continues to return 1.
int DisplayManager::Init(uint32_t newId, int32_t)
{
    id = newId;
    m_hwnd = g_SystemBase ? g_SystemBase->GetHwnd() : nullptr;
    if (!m_display) m_display = new Display();
    if (!m_display->GetDirectDraw()) return 0;
    int32_t r = (SystemModeBits() & 4) ? m_display->InitFullScreen(m_hwnd, 800, 600, 16, 0)
                                       : m_display->InitWindowed(m_hwnd, 800, 600, 16, 0);
    if (r < 0) return 0;
    if (plat::Failed(m_display->Init3DDevice(m_hwnd, 800, 600, 16))) {
        ReportError(1, "주의", "3D 가속을 지원하지 않습니다.", -1, kSource);
        m_display->Write3DMode(0);
    }
    // These steps come after the display is built: the edit surface needs the back buffer, and
    // gamma control needs the primary surface.
    PublishBackBuffer();
    AcquireGammaControl();
    ScanScreenshots();
    return 1;
}

// A null quad or a missing display changes nothing.
void DisplayManager::PointAtDisplay(DXTexture* quad) const
{
    if (!quad || !m_display) return;
    quad->display = m_display;
    quad->m_pD3D = m_display->GetDirect3D();
    quad->m_pd3dDevice = m_display->GetD3DDevice();
}

void DisplayManager::PublishBackBuffer()
{
    Step("PublishEditSurface");
    g_editSurface = m_display ? m_display->GetBackBuffer() : nullptr;
}

void DisplayManager::ReleaseGammaControl()
{
    if (m_gammaControl) m_gammaControl->Release();
    m_gammaControl = nullptr;
}

// Any previous control is let go first. No gamma caps, no primary surface or a failed query each
// leave the control null and clear m_gammaAvailable.
void DisplayManager::AcquireGammaControl()
{
    ReleaseGammaControl();
    DXSurface* primary = m_display ? m_display->GetPrimarySurface() : nullptr;
    plat::Surface* dds = primary ? primary->GetDDS() : nullptr;
    if (!HasGammaCaps() || !dds || plat::Failed(dds->QueryGammaControl(&m_gammaControl))) {
        m_gammaControl = nullptr;
        m_gammaAvailable = 0;
    }
}

// Returns 0 without a system base or when the bits are unchanged. A modeBits of 0 keeps the
// current bits but still rebuilds: for example, 0 with old bits 4 rebuilds full screen. It returns
// 1 after a rebuild, or the failed HRESULT when the cooperative level cannot be set.
plat::HRESULT DisplayManager::SetDisplayMode(int32_t modeBits)
{
    if (!g_SystemBase) return 0;
    const int32_t oldBits = g_SystemBase->GetModeBits();
    if (modeBits == oldBits) return 0;
    if (modeBits != 0) g_SystemBase->SetModeBits(modeBits);
    const int32_t bits = g_SystemBase->GetModeBits();

    // The old device is returned to normal cooperation before anything is torn down, so a failure
    // here leaves the old display working.
    if (m_display && m_display->GetDirectDraw()) {
        Step("SetCooperativeLevel");
        plat::HRESULT hr = m_display->GetDirectDraw()->SetCooperativeLevel(m_hwnd ? m_hwnd->GetSdlWindow() : nullptr,
                                                                           plat::DDSCL_NORMAL);
        if (plat::Failed(hr)) {
            ReportHResult(1, "경고", hr, -1, kSource);
            // The old display stays: so do its bits, and a later request for
            // the new mode still rebuilds.
            g_SystemBase->SetModeBits(oldBits);
            return hr;
        }
    }

    // Hook owners let go before the registry and the display, so no owner still holds a surface of
    // the display being deleted.
    ReleaseHookOwners();
    Step("ReleaseLayerSurfaces(1)");
    if (g_SurfaceRegistry) g_SurfaceRegistry->ReleaseLayerSurfaces(1);

    ReleaseGammaControl();
    Step("Display::Release");
    if (m_display) {
        m_display->Release();
        delete m_display;
    }
    m_display = new Display();

    if (bits & 4) {
        Step("InitFullScreen");
        m_display->InitFullScreen(m_hwnd, 800, 600, 16, 0);
    } else {
        // The window is placed and shown at 800x600 both before and after the windowed init.
        plat::SetWindowPos(m_hwnd, nullptr, 0, 0, 800, 600, plat::SWP_SHOWWINDOW);
        Step("InitWindowed");
        m_display->InitWindowed(m_hwnd, 800, 600, 16, 0);
        plat::SetWindowPos(m_hwnd, nullptr, 0, 0, 800, 600, plat::SWP_SHOWWINDOW);
    }
    Step("Init3DDevice");
    // Unlike Init, a failure here is not reported: 3D mode 0 is written and the rebuild goes on.
    if (plat::Failed(m_display->Init3DDevice(m_hwnd, 800, 600, 16))) m_display->Write3DMode(0);

    // Quads still listed were made on the old display: they draw with the
    // new device from now on (their vertex buffers are plain memory).
    for (DXTexture* t : m_textures) PointAtDisplay(t);
    for (DXNTexture* o : m_overlays) PointAtDisplay(o);
    // So do the screen's images (registry layer 0): their pictures stay
    // valid memory, but the display they knew is gone, and drawing to the
    // back buffer reads it. Layer 1 let go of its display above.
    if (g_SurfaceRegistry)
        for (int32_t i = 0; i < g_SurfaceRegistry->GetCount(0); ++i)
            if (ImageBase* image = g_SurfaceRegistry->GetImage(i, 0); image && image->GetDisplay()) image->SetDisplay(m_display);

    PublishBackBuffer();
    Step("GammaControl");
    AcquireGammaControl();
    // The new device starts with the identity ramp; the player's step stays.
    if (m_gammaControl && m_gammaStep != 256) SetGamma(m_gammaStep);

    // Runs last, so owners remake against the new back buffer, device and gamma control.
    RemakeHookOwners();
    return 1;
}

// ---------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------

void DisplayManager::AddAnimation(Animation* animation, int32_t layer)
{
    // Pointers are not checked for duplicates: one added twice is listed, and updated, twice.
    if (!animation || !ValidLayer(layer)) return;
    m_layers[layer].push_back(animation);
}

// Deletes only when the animation is found in the given layer, and only then nulls the caller's
// pointer; otherwise both are left untouched.
void DisplayManager::RemoveAnimation(Animation** animation, int32_t layer)
{
    if (!animation || !*animation || !ValidLayer(layer)) return;
    std::vector<Animation*>& list = m_layers[layer];
    auto it = std::find(list.begin(), list.end(), *animation);
    if (it == list.end()) return;
    list.erase(it);
    (*animation)->ClearSourceRect();
    delete *animation;
    *animation = nullptr;
}

// Removes only the first occurrence and does not delete it, so the caller owns it afterwards.
void DisplayManager::DetachAnimation(Animation* animation, int32_t layer)
{
    if (!animation || !ValidLayer(layer)) return;
    std::vector<Animation*>& list = m_layers[layer];
    auto it = std::find(list.begin(), list.end(), animation);
    if (it != list.end()) list.erase(it);
}

void DisplayManager::ClearAnimations(int32_t layer) { TrimAnimations(0, layer); }

// Deletes from the back, so the first keep entries stay. For example, 5 entries with keep 2 delete
// the last 3; a negative keep clears the layer.
void DisplayManager::TrimAnimations(int32_t keep, int32_t layer)
{
    if (!ValidLayer(layer)) return;
    std::vector<Animation*>& list = m_layers[layer];
    if (keep < 0) keep = 0;
    // Taken out before they are deleted, so a destructor that looks at the
    // layer sees it consistent.
    while (static_cast<int32_t>(list.size()) > keep) {
        Animation* a = list.back();
        list.pop_back();
        delete a;
    }
}

int32_t DisplayManager::GetAnimationCount(int32_t layer) const
{
    return ValidLayer(layer) ? static_cast<int32_t>(m_layers[layer].size()) : 0;
}

Animation* DisplayManager::GetAnimation(int32_t index, int32_t layer) const
{
    if (!ValidLayer(layer) || index < 0 || index >= static_cast<int32_t>(m_layers[layer].size())) return nullptr;
    return m_layers[layer][static_cast<size_t>(index)];
}

// Called only from Update with layers 0 and 1. Null entries and hidden animations are skipped.
void DisplayManager::UpdateLayer(int32_t layer)
{
    // The length is read on every step: an animation may add or remove
    // others (or itself) while it updates.
    std::vector<Animation*>& list = m_layers[layer];
    for (size_t i = 0; i < list.size(); ++i) {
        Animation* a = list[i];
        if (a && a->IsVisible()) a->Update(nullptr);
    }
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

int DisplayManager::Update()
{
    // Layer 0 comes before the 3D pass and layer 1 after it, so layer 1 draws over the quads.
    UpdateLayer(0);
    if (m_display) m_display->SetupTransforms(nullptr);
    Render3D();
    UpdateLayer(1);
    if (!m_display) return 0;
    // Other screens sleep 5 ms, then present with the retrace wait. Update returns 0 in both
    // cases.
    if (PresentsWithoutWait(CurrentScreen())) {
        m_display->Present(0);
    } else {
        PauseBeforePresent(5);
        m_display->Present(1);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Quads and the 3D pass
// ---------------------------------------------------------------------------

void DisplayManager::AddTexture(DXTexture* texture)
{
    // Listed quads are owned here: ClearTextures and TrimTextures release and delete them.
    if (texture) m_textures.push_back(texture);
}

void DisplayManager::AddNTexture(DXNTexture* overlay)
{
    // Overlays are only listed: DetachNTextures drops them without deleting them.
    if (overlay) m_overlays.push_back(overlay);
}

void DisplayManager::ClearTextures()
{
    std::vector<DXTexture*> list;
    // Swapped out first, so m_textures is already empty while the quads are released and deleted.
    list.swap(m_textures);
    for (DXTexture* t : list) {
        t->Release();
        delete t;
    }
}

void DisplayManager::TrimTextures(int32_t keep)
{
    if (keep < 0) keep = 0;
    while (static_cast<int32_t>(m_textures.size()) > keep) {
        DXTexture* t = m_textures.back();
        m_textures.pop_back();
        t->Release();
        delete t;
    }
}

void DisplayManager::DetachNTextures() { m_overlays.clear(); }

plat::HRESULT DisplayManager::BeginScene() { return m_display ? m_display->BeginScene() : plat::E_FAIL; }

plat::HRESULT DisplayManager::EndScene()
{
    plat::RasterDevice* device = m_display ? m_display->GetD3DDevice() : nullptr;
    return device ? device->EndScene() : plat::E_FAIL;
}

namespace {

// A failed scene start: the depth surface may have been lost with the mode.
void RestoreDepthBuffer(Display* display)
{
    if (plat::Surface* z = display ? display->GetZBuffer() : nullptr) z->Restore();
}

// Both passes share these states; only the two blend factors differ.
void SetPassStates(plat::RasterDevice* device, uint32_t srcBlend, uint32_t destBlend)
{
    using plat::RenderState;
    device->SetRenderState(RenderState::CullMode, plat::CULL_CCW);
    device->SetRenderState(RenderState::Clipping, 0);
    device->SetRenderState(RenderState::Lighting, 0);
    device->SetRenderState(RenderState::Ambient, 0);
    device->SetRenderState(RenderState::DitherEnable, 1);
    device->SetRenderState(RenderState::SrcBlend, srcBlend);
    device->SetRenderState(RenderState::DestBlend, destBlend);
}

} // namespace

// If the scene cannot start, the depth surface is restored and this frame's 3D pass is skipped.
// ONE/ONE blending adds source to destination; overlay 1 draws before the quads.
void DisplayManager::Render3D()
{
    plat::RasterDevice* device = m_display ? m_display->GetD3DDevice() : nullptr;
    if (!device) return;
    if (plat::Failed(BeginScene())) {
        RestoreDepthBuffer(m_display);
        return;
    }
    SetPassStates(device, plat::BLEND_ONE, plat::BLEND_ONE);
    RenderNTextures(1);
    RenderTextures();
    EndScene();
}

void DisplayManager::RenderTextures()
{
    for (DXTexture* t : m_textures) {
        if (!t->IsVisible()) continue;
        t->ApplyWorld();
        t->Render();
        t->SetWorld(nullptr);
    }
}

// A nonzero inScene draws overlay 1 additively inside the caller's scene and needs at least two
// overlays. Otherwise overlay 0 gets its own scene with ZERO/SRCCOLOR blending, so each pixel
// becomes destination times source and can only darken.
void DisplayManager::RenderNTextures(int32_t inScene)
{
    if (inScene) {
        if (m_overlays.size() < 2) return;
        DXNTexture* overlay = m_overlays[1];
        if (!overlay || !overlay->IsVisible()) return;
        overlay->ApplyWorld();
        overlay->RenderAdditive();
        overlay->SetWorld(nullptr);
        return;
    }
    // Called by the play screen before its field is set up too: with no
    // overlay there is nothing to darken.
    if (m_overlays.empty() || !m_overlays[0]) return;
    plat::RasterDevice* device = m_display ? m_display->GetD3DDevice() : nullptr;
    if (!device) return;
    if (plat::Failed(BeginScene())) {
        RestoreDepthBuffer(m_display);
        return;
    }
    SetPassStates(device, plat::BLEND_ZERO, plat::BLEND_SRCCOLOR);
    DXNTexture* overlay = m_overlays[0];
    if (overlay->IsVisible()) {
        overlay->ApplyWorld();
        overlay->RenderMultiply();
        overlay->SetWorld(nullptr);
    }
    EndScene();
}

int32_t DisplayManager::Is3DEffectsOn() const { return m_display ? m_display->Is3DEffectsOn() : 0; }

// With effects on, asking opens a confirm popup and returns; the answer is handled elsewhere. Not
// asking writes mode 1 and restores hook surfaces. With effects off, not asking writes mode 3.
// Asking opens a popup whose sub id is BOX_3D_EFFECTS only when hardware 3D is present.
void DisplayManager::Toggle3DEffects(int32_t ask)
{
    if (!m_display) return;
    if (Is3DEffectsOn()) {
        if (ask) {
            OpenPopup(POPUP_CONFIRM2, BOX_3D_EFFECTS,
                      "\n2D 이펙트로 바꾸시겠습니까?\n(3D 이펙트로 바꾸시려면 다시\n'F7'키를 누르시면 됩니다.)");
            return;
        }
        m_display->Write3DMode(1);
        RestoreHookSurfaces();
        return;
    }
    if (!ask) {
        m_display->Write3DMode(3);
        return;
    }
    if (m_display->HasHardware3D())
        OpenPopup(POPUP_CONFIRM2, BOX_3D_EFFECTS,
                  "3D 이펙트를 사용하시겠습니까?\n(게임에서 이펙트가 제대로\n나오지 않을 경우 다시 'F7'\n키를 눌러 주시기 바랍니다.)");
    else
        OpenPopup(POPUP_CONFIRM2, 0, "3D 장치를 지원하지 않습니다.\n(비디오카드 드라이브를 다시\n설치해보시기 바랍니다.)");
}

// ---------------------------------------------------------------------------
// Blend buffer, text, gamma, caps, video memory
// ---------------------------------------------------------------------------

void DisplayManager::CopyImageToBlendBuffer(DXSurface* surface, const plat::Rect* rect)
{
    // Frame 0 is always used.
    if (m_display) m_display->CopyImageToBlendBuffer(surface, rect, 0);
}

void DisplayManager::CopySpriteToBlendBuffer(DXSprite* sprite)
{
    if (m_display) m_display->CopySpriteToBlendBuffer(sprite, 0);
}

// Kind 1 copies a surface frame, kind 2 a sprite frame, and any other kind copies nothing. The
// frame number is converted to int32_t first.
void DisplayManager::CopyAnimationToBlendBuffer(Animation* animation, const plat::Rect* rect)
{
    if (!animation || !m_display) return;
    const int32_t frame = static_cast<int32_t>(animation->GetFrame());
    switch (animation->GetKind()) {
    case 1: m_display->CopyImageToBlendBuffer(animation->GetSurface(), rect, frame); break;
    case 2: m_display->CopySpriteToBlendBuffer(animation->GetSprite(), frame); break;
    default: break;
    }
}

// Fonts and text go through the back buffer; without one these return null or 0.
GdiFont* DisplayManager::CreateFont(const char* face, int32_t width, int32_t height, int32_t weight)
{
    DXSurface* back = m_display ? m_display->GetBackBuffer() : nullptr;
    return back ? back->CreateFont(face, width, height, weight) : nullptr;
}

void DisplayManager::DeleteFont(GdiFont** font)
{
    DXSurface* back = m_display ? m_display->GetBackBuffer() : nullptr;
    if (back) back->DeleteFont(font);
}

int32_t DisplayManager::TextOut(const char* text, int32_t x, int32_t y, plat::COLORREF colour, GdiFont* font)
{
    DXSurface* back = m_display ? m_display->GetBackBuffer() : nullptr;
    return back ? back->TextOut(text, x, y, colour, font) : 0;
}

int32_t DisplayManager::HasGammaCaps() const
{
    return m_display && (m_display->GetCaps()->caps2 & plat::DDCAPS2_PRIMARYGAMMA) ? 1 : 0;
}

// The step is stored even without a gamma control, so SetDisplayMode can reapply it. Each entry is
// i times step, kept to 16 bits. For example, step 256 gives 65280 at entry 255, step 128 gives
// 32640, and step 300 gives 76500, which wraps to 10964. The ramp is read first, and a failed read
// returns before anything is written.
plat::HRESULT DisplayManager::SetGamma(int32_t step)
{
    m_gammaStep = step;
    if (!m_gammaControl) return 0;
    plat::GammaRamp ramp;
    plat::HRESULT hr = m_gammaControl->GetGammaRamp(0, &ramp);
    if (plat::Failed(hr)) return hr;
    for (uint32_t i = 0; i < 256; ++i) {
        // 16-bit entries; steps above 256 wrap as the ramp's words do.
        const uint16_t v = static_cast<uint16_t>(i * static_cast<uint32_t>(step));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
    }
    hr = m_gammaControl->SetGammaRamp(0, ramp);
    if (plat::Failed(hr)) return hr;
    return 0;
}

int32_t DisplayManager::CanRenderWindowed() const
{
    return m_display && (m_display->GetCaps()->caps2 & plat::DDCAPS2_CANRENDERWINDOWED) ? 1 : 0;
}

// Returns total video memory in MiB: 67108864 bytes >> 20 is 64. A failed query leaves total at 0,
// so it returns 0 and the low-memory hook is not called.
int32_t DisplayManager::CheckVideoMemory(int32_t flush)
{
    plat::VideoDevice* dd = m_display ? m_display->GetDirectDraw() : nullptr;
    if (!dd) return 0;
    uint32_t total = 0, free = 0;
    plat::HRESULT hr = dd->GetAvailableVidMem(plat::DDSCAPS_VIDEOMEMORY, &total, &free);
    if (flush && !plat::Failed(hr) && free < kLowVideoMemory && g_lowVideoMemoryHook) g_lowVideoMemoryHook();
    return static_cast<int32_t>(total >> 20);
}

// ---------------------------------------------------------------------------
// Screenshots
// ---------------------------------------------------------------------------

// Number and quota advance whether or not a file could be written; a
// number already taken in the folder is skipped over.
int32_t DisplayManager::TakeScreenshot()
{
    // An exhausted quota posts screen message 103, returns 0, and advances neither the number nor
    // the quota.
    if (m_screenshotQuota <= 0) {
        screens::PostScreenMessage(MSG_SCREEN, 103, intptr_t{0}, 0);
        return 0;
    }
    DXSurface* primary = m_display ? m_display->GetPrimarySurface() : nullptr;
    int32_t written = -1;
    const int32_t result = primary ? primary->SaveScreenShot(m_screenshotNumber, &written) : 0;
    // The next number follows whichever is larger: number 5 with 8 written gives 9, and with
    // written left at -1 it gives 6.
    m_screenshotNumber = (written >= m_screenshotNumber ? written : m_screenshotNumber) + 1;
    --m_screenshotQuota;
    return result;
}

// The next number is one past the highest found, so highest 41 gives 42, and an empty path starts
// at 1. It is capped at 2000000000 so it still fits an int32_t.
void DisplayManager::ScanScreenshots()
{
    const std::string folder = plat::GamePath("Save");
    const int64_t highest = folder.empty() ? 0 : screenshot::HighestNumber(folder);
    m_screenshotNumber = highest >= 2000000000 ? 2000000000 : static_cast<int32_t>(highest + 1);
}
