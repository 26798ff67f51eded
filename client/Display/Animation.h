#pragma once
// One multi-frame picture on screen: a surface, a sprite or a textured quad,
// a position, an optional source rectangle and target, and a frame counter
// that the tick timer advances by a play mode. Either attached to one of the
// display manager's two layers (which update and draw it every frame) or
// kept by its owner, who calls Update itself.
//
// Frames count from 1; frame 0 draws nothing.
#include "platform/system/Rect.h"
#include "platform/text/DeviceContext.h"
#include "platform/video/VideoTypes.h"

#include <cstdint>
#include <memory>

class DXSurface;
class DXSprite;
class DXTexture;
class GdiFont;
class ImageBase;

class Animation {
public:
    enum Kind : int16_t { KIND_NONE = 0, KIND_SURFACE = 1, KIND_SPRITE = 2, KIND_TEXTURE = 3 };
    // Called by Update in place of drawing; its result is Update's.
    using DrawCallback = int32_t (*)();

    Animation();
    virtual ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // --- the image -------------------------------------------------------
    // Each sets the image, kind, position, target and blend mode and takes
    // the image's frame count. Attach* also add the animation to display
    // layer 0 or 1, which then owns, updates and draws it.
    void AttachSurface(DXSurface* image, int32_t px, int32_t py, int32_t layer, int32_t blend, DXSurface* drawTarget);
    void AttachSprite(DXSprite* image, int32_t px, int32_t py, int32_t layer, int32_t blend, DXSurface* drawTarget);
    void SetSurface(DXSurface* image, int32_t px, int32_t py, int32_t ignored, int32_t blend, DXSurface* drawTarget);
    void SetSprite(DXSprite* image, int32_t px, int32_t py, int32_t ignored, int32_t blend, DXSurface* drawTarget);
    // Kind 3, blend mode 5; the frame count is the texture surface's.
    void SetTexture(DXTexture* quad, int32_t px, int32_t py);
    // A blank surface of this animation's own (kind 1), registered in
    // registry layer 0, with colour as its colour key and filled with it
    // when nonzero (so it starts transparent). 1 when made, 0 otherwise.
    int32_t CreateSurface(int32_t width, int32_t height, int32_t memoryKind, uint32_t colour);
    // The image of the current kind (a texture's surface for kind 3).
    ImageBase* GetImage() const;
    DXSurface* GetSurface() const { return surface; }
    DXSprite* GetSprite() const { return sprite; }
    DXTexture* GetTexture() const { return texture; }
    int16_t GetKind() const { return kind; }

    // --- playback --------------------------------------------------------
    // frameDelay 0 means 30 ms. With a start delay playback begins in
    // Update once it has passed, at the rest frame.
    void Play(uint32_t repeatCount, uint32_t delayMs, uint32_t startDelayMs, int32_t value);
    void Stop();
    // Modes 5 and 6 show the frame after the played range.
    void Pause();
    void Rewind();
    void ShowFrameAfterRest();
    void SetMode(int32_t newMode);
    int32_t GetMode() const { return mode; }
    // 0 is ignored.
    void SetFrameCount(uint32_t n);
    uint32_t GetFrameCount() const { return frameCount; }
    // −1 = the frame count. A nonzero count sets the frame count and makes
    // the frame the rest frame. Clamped to the frame count; 0 shows nothing.
    void SetFrame(int32_t f, uint32_t count = 0);
    // −1 = the frame count.
    void SetRestFrame(int32_t f);
    uint32_t GetRestFrame() const { return restFrame; }
    void ClearFrames();
    uint32_t GetFrame() const { return frame; }
    // Moves by delta, wrapping past the frame count to the rest frame and
    // below the rest frame to the frame count; returns the new frame.
    uint32_t StepFrame(int32_t delta);
    int32_t IsPlaying() const { return playing; }
    int32_t GetUserValue() const { return userValue; }
    uint32_t GetFrameDelay() const { return frameDelay; }
    uint32_t GetStartDelay() const { return startDelay; }

    // --- drawing and placement ---------------------------------------------
    // Once a frame: at most one frame step, then the draw callback or the
    // current frame (when visible and nonzero). Null target = the own target.
    int32_t Update(DXSurface* drawTarget);
    // f 0 = the current frame; null target = the own target (null there =
    // the back buffer). A texture only takes the frame and screen position.
    int32_t DrawFrame(uint32_t f, int32_t px, int32_t py, const plat::Rect* src, DXSurface* drawTarget);
    void SetVisible(int32_t flag) { visible = flag; }
    int32_t IsVisible() const { return visible; }
    void SetPosition(int32_t px, int32_t py)
    {
        x = px;
        y = py;
    }
    void MoveBy(int32_t dx, int32_t dy)
    {
        x += dx;
        y += dy;
    }
    void GetPosition(POINT* out) const;
    int32_t GetX() const { return x; }
    int32_t GetY() const { return y; }
    void SetSourceRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Frees the source rectangle: the whole frame is drawn again.
    void ClearSourceRect();
    const plat::Rect* GetSourceRect() const { return sourceRect.get(); }
    void SetTarget(DXSurface* image) { target = image; }
    DXSurface* GetTarget() const { return target; }
    void SetDrawCallback(DrawCallback fn) { drawCallback = fn; }
    // Stores the mode and gives it to the sprite's or surface's draw mode;
    // a surface already drawn with its colour key (mode 2) keeps mode 2.
    void SetBlendMode(int32_t newMode);
    int16_t GetBlendMode() const { return blendMode; }

    // --- text on the own surface (nothing without one) ----------------------
    // The new font, owned by the surface, becomes the default font.
    GdiFont* CreateFont(const char* face, int32_t width, int32_t height, int32_t weight);
    // Deletes a font of the surface and nulls the caller's pointer.
    void DeleteFont(GdiFont** font);
    GdiFont* GetDefaultFont() const { return defaultFont; }
    // Word-wrapped into rect; a null font = the default font. 0 or −1.
    int32_t DrawText(const char* text, plat::Rect* rect, plat::COLORREF colour, GdiFont* font);
    // Outlined text, the outline width × height pixels around one inner copy.
    int32_t DrawOutlinedText(const char* text, int32_t px, int32_t py, plat::COLORREF colour,
                             plat::COLORREF outlineColour, int32_t width, int32_t height, GdiFont* font);
    void DrawRectOutline(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // Back to the state of a new animation (no image, visible, blend mode 1,
    // 30 ms frames, no frames, mode 0).
    void Reset();

    // Fields.
    DXSurface* surface = nullptr;
    DXSprite* sprite = nullptr;
    DXTexture* texture = nullptr;
    DXSurface* target = nullptr; // null = the back buffer
    int16_t kind = KIND_NONE;
    int16_t blendMode = 1;
    int32_t x = 0, y = 0;
    std::unique_ptr<plat::Rect> sourceRect; // null = the whole frame
    GdiFont* defaultFont = nullptr;
    char name[256] = {};
    DrawCallback drawCallback = nullptr;
    int32_t userValue = 0;
    uint32_t stamp = 0;
    uint32_t frameDelay = 30;
    uint32_t startDelay = 0; // a pending delayed start, 0 = none
    uint32_t frameCount = 0;
    uint32_t repeatCounter = 0, repeatTarget = 0;
    int32_t mode = 0;
    int32_t upPhase = 1; // mode 7: 1 counting up
    int32_t playing = 0;
    int32_t visible = 1;
    uint32_t frame = 0;
    uint32_t restFrame = 0;

private:
    void TakeImage(int16_t newKind, ImageBase* image, int32_t px, int32_t py, int32_t blend, DXSurface* drawTarget);
    // One frame step of the current mode.
    void StepMode();
    // The quad shows the animation's frame (0 = nothing).
    void SyncTexture();
    // Selects image frame f − 1 (nothing for frame 0).
    void SelectImageFrame(uint32_t f);
};
