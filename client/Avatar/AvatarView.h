#pragma once
// The control that draws one player's avatar: a body in one of five poses,
// dressed with the pictures of the player's 25 worn items and held
// instrument, animated in a 12-frame cycle. It keeps copies of what it shows
// (never a pointer to the player), holds one picture user in the item
// catalogue for every worn item, and draws the item pictures straight onto
// the back buffer, layer by layer in the order of its pose.
#include "Controls/Control.h"
#include "Network/PlayerRecord.h"
#include "platform/system/Rect.h"
#include "platform/video/VideoTypes.h"

#include <cstdint>

class DXSurface;
struct ControlRecord;

constexpr int kAvatarLayerCount = 30;
constexpr int kAvatarPoseCount = 5;
constexpr int kAvatarFrameCount = 12;

class AvatarView : public Control {
public:
    AvatarView();
    // Whatever Release has not let go yet goes here.
    ~AvatarView() override;

    // Slot 1: the worn items' picture users given back, the worn pairs and
    // the layers cleared (the instrument copy stays), then the base release.
    int Release() override;
    // Slot 4: record is a control record whose player word (name bytes
    // 272-279) carries the player to show. Without a player only the code is
    // kept (no animation, no input) and 0 returned; otherwise the control is
    // made, takes no input, shows the player, and 1 is returned.
    int Create(uint32_t code, const ControlRecord* record) override;
    int Update() override { return 0; }
    // Slot 9: draws the avatar whatever the active state; the target is not
    // used (the pictures go to the back buffer). Returns 1.
    int Render(DXSurface* target) override;

    // The control id from the record's first word, and the player of its
    // player word shown (the play screens bind their slots this way).
    void BindSlot(const ControlRecord* record);
    // Copies the player's instrument and worn items and rebuilds the layers;
    // only pairs that changed give back and take picture users. Null shows
    // nobody.
    void SetPlayer(const PlayerRecord* player);
    // The clipping of one layer's picture against clipRect: where to draw it
    // (before the one-pixel shift) and which part of its current frame. False
    // when nothing of the frame lies inside clipRect.
    bool ClipLayer(DXSurface* picture, int32_t layer, POINT* position, plat::Rect* source) const;

    // The pose (0-4) of the instrument shown now.
    int32_t GetPose() const;
    // Pose flags of a player of that gender holding that instrument.
    static uint32_t PoseFlags(uint8_t gender, int32_t instrumentId);
    // The draw order of a pose: layer numbers, 255 after the last.
    static const uint8_t* DrawOrder(int32_t pose);

    // The player word of a creation record. A pointer does not fit the four
    // name bytes 272-275, so it takes bytes 272-279; a layout's own records
    // hold zeros there.
    static void SetRecordPlayer(ControlRecord* record, const PlayerRecord* player);
    static const PlayerRecord* RecordPlayer(const ControlRecord* record);

    int32_t instrumentId = 0;
    int32_t instrumentValue = 0;
    WornItem wornItems[kWornItemKinds] = {};
    DXSurface* layers[kAvatarLayerCount] = {}; // not owned: the catalogue's pictures
    int32_t animate = 1;
    int32_t originX = 0, originY = 0; // screen place of the canvas point (0, 0)
    int32_t frame = 0;
    int32_t frameInterval = 66;
    uint32_t frameStamp = 0;
    float frameCarry = 0.0f;
    RECT clipRect{89, 60, 212, 210}; // the part of the canvas shown

private:
    void StepFrame();
    void ReleaseWornItems();
};
