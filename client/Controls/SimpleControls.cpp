/*
 * Creates the plain leaf controls and loads their pictures from the current pack.
 * LoadControlPicture copies the record's fixed-size text into a terminated name and picks a
 * position from the control code's window kind. It then picks a registry layer and, by the name's
 * extension, loads a surface, a textured quad or a sprite into the control's animation. Each
 * Create sets its input flags before the base Create, and the picture controls set an animation
 * mode after loading. IconControl loads nothing and draws whatever image its owner assigns.
 */
#include "Controls/SimpleControls.h"

#include "Display/Animation.h"
#include "Display/DXSprite.h"
#include "Display/DXSurface.h"
#include "Display/DXTexture.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/InputManager.h"
#include "Utility/PackSlots.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The extension of a picture name, without the dot ("" when none).
const char* ExtensionOf(const char* name)
{
    // strrchr finds the last dot, so "a.b.kvs" gives "kvs" and a name ending in a dot gives "".
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : "";
}

// A load that failed leaves an unregistered object for the caller to
// discard; one the registry holds stays.
template <class T>
T* Loaded(T* image, int32_t layer)
{
    if (!image) return nullptr;
    if (g_SurfaceRegistry && g_SurfaceRegistry->Contains(image, layer)) return image;
    image->Release();
    delete image;
    return nullptr;
}

} // namespace

bool LoadControlPicture(Animation* animation, uint32_t code, const ControlRecord* record, PictureUser user)
{
    if (!animation || !record || !g_SurfaceRegistry) return false;
    // One byte more than the field, so a text that fills the field completely still ends in a
    // terminator.
    char name[sizeof record->text + 1];
    std::memcpy(name, record->text, sizeof record->text);
    name[sizeof record->text] = '\0';
    if (name[0] == '\0') return false;

    int32_t x = 0, y = 0;
    if (ControlCode::IsScreens(code)) {
        // Picture files carry screen coordinates in their frame records.
    } else if (ControlCode::IsPopups(code)) {
        if (user != PictureUser::Sprite) {
            RECT frame{};
            if (g_InputManager) g_InputManager->GetRect(&frame, 1);
            x = frame.left;
            y = frame.top;
        }
    } else {
        return false;
    }

    // Layout records load into layer 0; an ImageControl reads its layer from
    // the last four bytes of the text.
    int32_t layer = 0;
    if (user == PictureUser::Image) {
        // memcpy reads the four tail bytes at any alignment. Every value other than 1 falls back
        // to layer 0.
        std::memcpy(&layer, record->text + sizeof record->text - 4, 4);
        if (layer != 1) layer = 0;
    }

    const int32_t pack = GetCurrentPack();
    const char* ext = ExtensionOf(name);
    // strcasecmp makes the extension test case-blind: "KVS" matches as well.
    if (strcasecmp(ext, "kvs") == 0) {
        DXSurface* surface = nullptr;
        g_SurfaceRegistry->FindOrLoadSurface(&surface, name, pack, layer);
        surface = Loaded(surface, layer);
        if (!surface) return false;
        animation->SetSurface(surface, x, y, 0, 1, nullptr);
        return true;
    }
    // A SpriteControl naming a kvt file falls through to the sprite load below.
    if (strcasecmp(ext, "kvt") == 0 && user != PictureUser::Sprite) {
        auto* quad = new DXTexture();
        quad->Create(pack, name, 0);
        // Without a display manager nothing holds the quad, so it is deleted here.
        if (g_DisplayManager) {
            g_DisplayManager->AddTexture(quad);
        } else {
            delete quad;
            return false;
        }
        animation->SetTexture(quad, x, y);
        return true;
    }
    DXSprite* sprite = nullptr;
    g_SurfaceRegistry->FindOrLoadSprite(&sprite, name, pack, layer);
    sprite = Loaded(sprite, layer);
    if (!sprite) return false;
    // Only an ImageControl's kva gets blend 5. Every other sprite, a SpriteControl's kva included,
    // gets 2.
    const int32_t blend = user == PictureUser::Image && strcasecmp(ext, "kva") == 0 ? 5 : 2;
    animation->SetSprite(sprite, x, y, 0, blend, nullptr);
    return true;
}

int SpriteControl::Create(uint32_t code, const ControlRecord* record)
{
    EnableInput(0, 0);
    Control::Create(code, record);
    // No open pack returns 0 before any load. A failed load returns 1 without setting the mode.
    if (GetCurrentPack() == PACK_NONE) return 0;
    if (!LoadControlPicture(animation, code, record, PictureUser::Sprite)) return 1;
    if (ControlCode::IsScreens(code) && g_DisplayManager) {
        if (animation->GetKind() == Animation::KIND_SURFACE)
            g_DisplayManager->CopyImageToBlendBuffer(animation->GetSurface(), nullptr);
        else if (animation->GetKind() == Animation::KIND_SPRITE)
            g_DisplayManager->CopySpriteToBlendBuffer(animation->GetSprite());
    }
    // Mode 2 rests on frame 1, the image's first frame; frame 0 is never drawn.
    animation->SetMode(2);
    return 1;
}

int KeyControl::Create(uint32_t code, const ControlRecord* record)
{
    EnableInput(1, 0);
    return Control::Create(code, record);
}

int ImageControl::Create(uint32_t code, const ControlRecord* record)
{
    EnableInput(0, 0);
    Control::Create(code, record);
    // The load result is ignored. Mode 1 leaves the animation at frame 0, which Animation::Update
    // does not draw until some frame is set.
    LoadControlPicture(animation, code, record, PictureUser::Image);
    animation->SetMode(1);
    return 1;
}

int IconControl::Create(uint32_t code, const ControlRecord* record)
{
    EnableInput(0, 1);
    return Control::Create(code, record);
}

int IconControl::Render(DXSurface* target)
{
    if (!active || !image) return 0;
    const FrameRecord* f = image->GetFrameRecord(-1);
    if (!f) return 0;
    // abs keeps an inverted rectangle's size positive. A rect spanning 100..200 with a 40-px frame
    // gives x = 100 + 50 - 20 = 130.
    const int32_t x = rect.left + std::abs(rect.right - rect.left) / 2 - f->width / 2;
    const int32_t y = rect.top + std::abs(rect.bottom - rect.top) / 2 - f->height / 2;
    image->Draw(target, x, y, nullptr);
    return 0;
}

int FrameControl::Create(uint32_t code, const ControlRecord* record)
{
    EnableInput(0, 1);
    return Control::Create(code, record);
}
