/*
 * An animation ties one image (a surface, a sprite or a textured quad) to a position, a blend mode
 * and a frame counter that its mode advances on a timer. Frames count from 1: frame 0 draws
 * nothing, and animation frame f selects image frame f - 1. The Set variants only take the image,
 * while the Attach variants also list the animation in a display layer, and the destructor removes
 * it from every layer. Play, Stop and Pause prepare state that each Update call advances before it
 * draws the current frame or runs a callback in its place. The text helpers work only when the
 * image is a surface.
 */
#include "Display/Animation.h"

#include "Display/DXSprite.h"
#include "Display/DXSurface.h"
#include "Display/DXTexture.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Utility/TimerBase.h"

#include <cstring>

namespace {

// Used after Reset and whenever Play is given a delay of 0.
constexpr uint32_t kDefaultFrameDelay = 30;

bool InLayer(const DisplayManager& m, const Animation* animation, int32_t layer)
{
    for (int32_t i = 0; i < m.GetAnimationCount(layer); ++i)
        if (m.GetAnimation(i, layer) == animation) return true;
    return false;
}

// Without a display manager (tools, some tests) the animation stays with its
// owner. An animation attached again stands in one layer once: the layer
// deletes what it holds, so a second entry would delete it twice.
void AddToDisplayLayer(Animation* animation, int32_t layer)
{
    DisplayManager* m = g_DisplayManager;
    if (!m || layer < 0 || layer >= DisplayManager::kLayers) return;
    if (InLayer(*m, animation, layer)) return;
    // Leaving any other layer first means re-attaching to a new layer moves the animation instead
    // of listing it in two layers.
    for (int32_t other = 0; other < DisplayManager::kLayers; ++other)
        if (other != layer && InLayer(*m, animation, other)) m->DetachAnimation(animation, other);
    m->AddAnimation(animation, layer);
}

// Without a tick timer no time passes.
bool Elapsed(uint32_t* stamp, uint32_t ms) { return g_TickTimer && g_TickTimer->HasElapsed(stamp, ms, 1); }

} // namespace

Animation::Animation() { Reset(); }

Animation::~Animation()
{
    // An owner that deletes an animation a display layer still lists (a
    // control letting go of its picture) takes it out of the layer, so the
    // next pass, or a later trim of the layer, never reaches freed memory.
    if (DisplayManager* m = g_DisplayManager)
        for (int32_t layer = 0; layer < DisplayManager::kLayers; ++layer) m->DetachAnimation(this, layer);
}

// Clears the image and target pointers without freeing them; only the source rectangle is freed.
// Rest and current frame both become 0, so nothing is drawn until a frame is chosen.
void Animation::Reset()
{
    surface = nullptr;
    sprite = nullptr;
    texture = nullptr;
    target = nullptr;
    kind = KIND_NONE;
    blendMode = 1;
    x = y = 0;
    sourceRect.reset();
    defaultFont = nullptr;
    std::memset(name, 0, sizeof name);
    drawCallback = nullptr;
    userValue = 0;
    stamp = 0;
    frameDelay = kDefaultFrameDelay;
    startDelay = 0;
    frameCount = 0;
    repeatCounter = repeatTarget = 0;
    mode = 0;
    upPhase = 1;
    playing = 0;
    visible = 1;
    frame = 0;
    restFrame = 0;
}

// --- the image -------------------------------------------------------------

void Animation::TakeImage(int16_t newKind, ImageBase* image, int32_t px, int32_t py, int32_t blend, DXSurface* drawTarget)
{
    // The kind and the image pointers are set before SetBlendMode, because it reads them to decide
    // which image receives the mode.
    surface = newKind == KIND_SURFACE ? static_cast<DXSurface*>(image) : nullptr;
    sprite = newKind == KIND_SPRITE ? static_cast<DXSprite*>(image) : nullptr;
    texture = nullptr;
    kind = newKind;
    target = drawTarget;
    x = px;
    y = py;
    frameCount = image ? image->GetFrameCount() : 0;
    SetBlendMode(blend);
}

void Animation::AttachSurface(DXSurface* image, int32_t px, int32_t py, int32_t layer, int32_t blend, DXSurface* drawTarget)
{
    TakeImage(KIND_SURFACE, image, px, py, blend, drawTarget);
    AddToDisplayLayer(this, layer);
}

void Animation::AttachSprite(DXSprite* image, int32_t px, int32_t py, int32_t layer, int32_t blend, DXSurface* drawTarget)
{
    TakeImage(KIND_SPRITE, image, px, py, blend, drawTarget);
    AddToDisplayLayer(this, layer);
}

void Animation::SetSurface(DXSurface* image, int32_t px, int32_t py, int32_t, int32_t blend, DXSurface* drawTarget)
{
    // The layer argument is unused: the animation joins no display layer, so its owner must draw
    // it.
    TakeImage(KIND_SURFACE, image, px, py, blend, drawTarget);
}

void Animation::SetSprite(DXSprite* image, int32_t px, int32_t py, int32_t, int32_t blend, DXSurface* drawTarget)
{
    TakeImage(KIND_SPRITE, image, px, py, blend, drawTarget);
}

void Animation::SetTexture(DXTexture* quad, int32_t px, int32_t py)
{
    surface = nullptr;
    sprite = nullptr;
    texture = quad;
    kind = KIND_TEXTURE;
    x = px;
    y = py;
    // A texture always gets blend 5 without going through SetBlendMode, and its frame count comes
    // from the quad's surface.
    blendMode = 5;
    DXSurface* s = quad ? quad->GetSurface() : nullptr;
    frameCount = s ? s->GetFrameCount() : 0;
}

int32_t Animation::CreateSurface(int32_t width, int32_t height, int32_t memoryKind, uint32_t colour)
{
    auto* s = new DXSurface();
    const plat::HRESULT hr = s->Create(width, height, memoryKind, colour);
    // A failed Create and a null GetDDS are both treated as failure.
    if (hr != plat::S_OK || !s->GetDDS()) {
        // Never registered: nobody else would free it.
        delete s;
        return 0;
    }
    // Added to registry layer 0, and only when a registry exists.
    if (g_SurfaceRegistry) g_SurfaceRegistry->Add(s, 0);
    surface = s;
    sprite = nullptr;
    texture = nullptr;
    kind = KIND_SURFACE;
    frameCount = s->GetFrameCount();
    if (colour != 0) {
        // Filled with its own key and drawn keyed, so it starts transparent.
        s->Fill(colour, nullptr);
        // A nonzero colour leaves the surface at draw mode 2, and blendMode follows it, whatever
        // mode the surface reported before. A colour of 0 copies the surface's own draw mode
        // instead.
        SetBlendMode(2);
    } else {
        blendMode = static_cast<int16_t>(s->GetDrawMode());
    }
    return 1;
}

ImageBase* Animation::GetImage() const
{
    switch (kind) {
    case KIND_SURFACE: return surface;
    case KIND_SPRITE: return sprite;
    // A texture's image is its quad's surface, so frame counts and records come from there.
    case KIND_TEXTURE: return texture ? texture->GetSurface() : nullptr;
    default: return nullptr;
    }
}

// --- playback ---------------------------------------------------------------

void Animation::Play(uint32_t repeatCount, uint32_t delayMs, uint32_t startDelayMs, int32_t value)
{
    repeatCounter = 0;
    // Play restarts from the rest frame. With no start delay, it moves on to the next frame unless
    // that passes the count: rest 1 and count 4 gives frame 2, while rest 4 and count 4 stays at
    // 4.
    frame = restFrame;
    repeatTarget = repeatCount;
    userValue = value;
    // The stamp is set now, so both the first step and a start delay are timed from this call.
    stamp = TickTimeOrZero();
    frameDelay = delayMs ? delayMs : kDefaultFrameDelay;
    // A play that was stopped on the way down starts counting up again.
    upPhase = 1;
    if (startDelayMs) {
        // Waits at the rest frame until Update sees the delay pass.
        startDelay = startDelayMs;
        playing = 0;
        return;
    }
    startDelay = 0;
    playing = 1;
    frame = restFrame + 1 > frameCount ? restFrame : restFrame + 1;
}

void Animation::Stop()
{
    playing = 0;
    // A stop also cancels a start that is still waiting.
    startDelay = 0;
    // A stopped mode-3 animation goes to frame 0 and draws nothing; every other mode shows its
    // rest frame.
    frame = mode == 3 ? 0 : restFrame;
    SyncTexture();
}

void Animation::Pause()
{
    playing = 0;
    // Modes 5 and 6 show frameCount + 1, the last frame SetMode kept aside: an image with 6 frames
    // plays 1-5 and pauses on 6.
    if (mode == 5 || mode == 6) frame = frameCount + 1;
}

void Animation::Rewind()
{
    frame = restFrame;
    SyncTexture();
}

void Animation::ShowFrameAfterRest() { frame = restFrame + 1; }

void Animation::SetMode(int32_t newMode)
{
    // For modes 5 and 6 this must follow loading the image, because it trims the frame count the
    // image supplied.
    mode = newMode;
    switch (newMode) {
    case 1:
    case 4:
        restFrame = 0;
        frame = 0;
        break;
    case 2:
        restFrame = 1;
        frame = 1;
        break;
    case 3:
        restFrame = 1;
        frame = 0;
        break;
    case 5:
    case 6:
        // The image's last frame is kept for after the played range.
        restFrame = 0;
        frame = 0;
        if (frameCount) --frameCount;
        break;
    default: break;
    }
}

void Animation::SetFrameCount(uint32_t n)
{
    // A count of 0 is ignored; ClearFrames is what empties the count.
    if (n) frameCount = n;
}

// -1 means the last frame, and larger values are clamped to the count; a nonzero count also makes
// the frame the rest frame. SetFrame(9, 4) sets the count, the rest frame and the current frame
// all to 4, and selects image frame 3.
void Animation::SetFrame(int32_t f, uint32_t count)
{
    if (count) frameCount = count;
    uint32_t v = f == -1 ? frameCount : static_cast<uint32_t>(f);
    if (v > frameCount) v = frameCount;
    if (count) restFrame = v;
    frame = v;
    SelectImageFrame(v);
}

// -1 stands for the current frame count; no other value is clamped.
void Animation::SetRestFrame(int32_t f) { restFrame = f == -1 ? frameCount : static_cast<uint32_t>(f); }

void Animation::ClearFrames()
{
    restFrame = 0;
    frameCount = 0;
    frame = 0;
}

// Going past the count wraps to the rest frame, and going below the rest frame wraps to the count.
// With rest 1, count 4 and frame 1, a delta of -1 gives 0 < 1, so the frame becomes 4.
uint32_t Animation::StepFrame(int32_t delta)
{
    if (frameCount == 0) return frame;
    // Signed, so a step below frame 0 wraps to the frame count.
    int64_t f = static_cast<int64_t>(frame) + delta;
    if (f > static_cast<int64_t>(frameCount)) f = restFrame;
    else if (f < static_cast<int64_t>(restFrame)) f = frameCount;
    frame = static_cast<uint32_t>(f);
    SelectImageFrame(frame);
    return frame;
}

// Advances one frame per due tick. Mode 3 loops back to the rest frame once frame reaches the
// count, mode 5 once it passes the count, and mode 6 stops at the count. Mode 4 restarts from 1
// until repeatTarget rounds have run, then stops at the rest frame.
void Animation::StepMode()
{
    switch (mode) {
    case 3:
        ++frame;
        if (frame >= frameCount) frame = restFrame;
        break;
    case 4:
        ++frame;
        if (frame >= frameCount) {
            ++repeatCounter;
            // Without frames there is nothing to repeat.
            if (repeatCounter < repeatTarget && frameCount > 0) frame = 1;
            else {
                playing = 0;
                frame = restFrame;
            }
        }
        break;
    case 5:
        ++frame;
        if (frame > frameCount) frame = restFrame;
        break;
    case 6:
        ++frame;
        if (frame >= frameCount) {
            frame = frameCount;
            playing = 0;
        }
        break;
    case 7:
        // Mode 7 counts up to the frame count, then down. Reaching 0 stops at the rest frame and
        // re-arms upPhase: with count 3 from frame 1 it steps 2, 3, 2, 1, then rest.
        if (upPhase && frame < frameCount) {
            ++frame;
            break;
        }
        upPhase = 0;
        if (frame > 0) --frame;
        if (frame == 0) {
            playing = 0;
            frame = restFrame;
            upPhase = 1;
        }
        break;
    default: // 1 and 2 hold their frame
        return;
    }
    SyncTexture();
}

void Animation::SyncTexture()
{
    if (kind == KIND_TEXTURE && texture) texture->SetFrame(static_cast<int32_t>(frame));
}

// Frame 0 leaves the image's frame as it was. A texture is given the animation frame number
// itself.
void Animation::SelectImageFrame(uint32_t f)
{
    if (kind == KIND_TEXTURE) {
        SyncTexture();
        return;
    }
    ImageBase* image = GetImage();
    if (image && f >= 1) image->SetFrame(f - 1);
}

// --- drawing and placement ----------------------------------------------------

int32_t Animation::Update(DXSurface* drawTarget)
{
    // Stepping comes before drawing, so a frame reached on this tick is drawn on this tick. A
    // delayed start becomes playing without stepping in the same call.
    if (playing) {
        if (Elapsed(&stamp, frameDelay)) StepMode();
    } else if (startDelay && Elapsed(&stamp, startDelay)) {
        startDelay = 0;
        playing = 1;
    }
    // A callback replaces the drawing entirely, and its result is returned.
    if (drawCallback) return drawCallback();
    if (visible && frame) return DrawFrame(frame, x, y, sourceRect.get(), drawTarget);
    return 0;
}

int32_t Animation::DrawFrame(uint32_t f, int32_t px, int32_t py, const plat::Rect* src, DXSurface* drawTarget)
{
    // f = 0 means the current frame, and a null target means the stored target.
    if (f == 0) f = frame;
    if (!drawTarget) drawTarget = target;
    switch (kind) {
    case KIND_SURFACE:
    case KIND_SPRITE: {
        ImageBase* image = GetImage();
        // Frame 0 and frames the image does not have draw nothing.
        if (!image || f == 0 || f > image->GetFrameCount()) return 0;
        image->SetFrame(f - 1);
        return image->Draw(drawTarget, px, py, src);
    }
    // A texture is not drawn here: only its frame and screen position are set, and 0 is returned.
    case KIND_TEXTURE:
        if (!texture) return 0;
        texture->SetFrame(static_cast<int32_t>(f));
        // The placement reads the frame's record, so that frame is selected.
        if (DXSurface* s = texture->GetSurface(); s && f >= 1) s->SetFrame(f - 1);
        texture->SetScreenPosition(px, py);
        return 0;
    default: return 0;
    }
}

void Animation::GetPosition(POINT* out) const
{
    if (!out) return;
    out->x = x;
    out->y = y;
}

void Animation::SetSourceRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!sourceRect) sourceRect = std::make_unique<plat::Rect>();
    *sourceRect = plat::Rect{left, top, right, bottom};
}

void Animation::ClearSourceRect() { sourceRect.reset(); }

void Animation::SetBlendMode(int32_t newMode)
{
    // A surface whose draw mode is already 2 keeps it, so the requested mode is dropped and
    // blendMode stays 2.
    if (kind == KIND_SURFACE && surface && surface->GetDrawMode() == 2) {
        blendMode = 2;
        return;
    }
    blendMode = static_cast<int16_t>(newMode);
    if (kind == KIND_SURFACE && surface) surface->SetDrawMode(static_cast<uint16_t>(newMode));
    else if (kind == KIND_SPRITE && sprite) sprite->SetDrawMode(static_cast<uint16_t>(newMode));
}

// --- text on the own surface ------------------------------------------------------

GdiFont* Animation::CreateFont(const char* face, int32_t width, int32_t height, int32_t weight)
{
    // Fonts come from the surface, so sprite and texture animations get none. The new font also
    // becomes the default for the text calls.
    if (kind != KIND_SURFACE || !surface) return nullptr;
    defaultFont = surface->CreateFont(face, width, height, weight);
    return defaultFont;
}

void Animation::DeleteFont(GdiFont** font)
{
    if (kind != KIND_SURFACE || !surface || !font || !*font) return;
    GdiFont* old = *font;
    surface->DeleteFont(font);
    // defaultFont is cleared only when the deleted font was the default and the surface nulled the
    // caller's pointer.
    if (!*font && defaultFont == old) defaultFont = nullptr;
}

int32_t Animation::DrawText(const char* text, plat::Rect* rect, plat::COLORREF colour, GdiFont* font)
{
    if (kind != KIND_SURFACE || !surface) return -1;
    // Returns -1 when there is no surface. A null font falls back to the default, and the text
    // wraps at word breaks.
    return surface->DrawText(text, rect, colour, font ? font : defaultFont, plat::DT_WORDBREAK);
}

int32_t Animation::DrawOutlinedText(const char* text, int32_t px, int32_t py, plat::COLORREF colour,
                                    plat::COLORREF outlineColour, int32_t width, int32_t height, GdiFont* font)
{
    if (kind != KIND_SURFACE || !surface) return -1;
    return surface->TextOutOutlined(text, px, py, colour, outlineColour, width, height, font ? font : defaultFont);
}

void Animation::DrawRectOutline(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (kind != KIND_SURFACE || !surface) return;
    surface->DrawRectOutline(left, top, right, bottom);
}
