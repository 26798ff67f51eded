#pragma once
// The plain leaf controls: a picture (SpriteControl), an invisible key
// receiver (KeyControl), a picture chosen by file type (ImageControl), a
// mouse area drawing an image its owner assigns (IconControl) and a mouse
// area without picture (FrameControl). Button and TextLabel have files of
// their own.
#include "Controls/Control.h"

class ImageBase;

// Which control loads the picture: the extension table differs a little.
enum class PictureUser { Sprite, Button, Image };

// Loads the picture named by the record's text from the current pack and
// sets it on the control's animation (no display layer: the control draws
// it). "kvs" a surface (blend 1); "kvt" a textured quad listed with the
// display manager (Button, Image); "kva" a sprite with blend 5 (Image);
// "kvi" or any other a sprite with blend 2. Screens' pictures sit at (0, 0),
// popups' at the corner of the frame's rectangle (1) but a SpriteControl's at
// (0, 0) too; a code of neither window attaches nothing. False when nothing
// was attached.
bool LoadControlPicture(Animation* animation, uint32_t code, const ControlRecord* record, PictureUser user);

class SpriteControl : public Control {
public:
    // 0 while no pack is open: nothing is loaded then. A screen's picture
    // is also copied into the blend buffer, the backdrop of the alpha-blended
    // pictures drawn later over it.
    int Create(uint32_t code, const ControlRecord* record) override;
};

class KeyControl : public Control {
public:
    int Create(uint32_t code, const ControlRecord* record) override;
};

class ImageControl : public Control {
public:
    int Create(uint32_t code, const ControlRecord* record) override;
};

class IconControl : public Control {
public:
    int Create(uint32_t code, const ControlRecord* record) override;
    // The image's current frame, centred in the control's rectangle.
    int Render(DXSurface* target) override;
    void SetImage(ImageBase* newImage) { image = newImage; }
    ImageBase* GetImage() const { return image; }

private:
    ImageBase* image = nullptr; // not owned
};

class FrameControl : public Control {
public:
    int Create(uint32_t code, const ControlRecord* record) override;
};
