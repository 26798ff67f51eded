#include "Avatar/AvatarView.h"

#include "Avatar/ItemMgr.h"
#include "Display/DXSurface.h"
#include "Utility/LayoutNode.h"
#include "Utility/PackSlots.h"
#include "Utility/ScreenRequests.h"
#include "Utility/TimerBase.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kEnd = 255;

// Layers in drawing order for each pose; later layers cover earlier ones.
constexpr uint8_t kDrawOrder[kAvatarPoseCount][kAvatarLayerCount] = {
    {29, 11, 20, 24, 28, 0, 14, 13, 10, 1, 3, 2, 19, 26, 27, 9, 12, 5, 8, 7, 6, 23, 21, 22, 25,
     kEnd, kEnd, kEnd, kEnd, kEnd},
    {29, 11, 20, 24, 28, 0, 14, 13, 10, 1, 26, 19, 16, 25, 3, 2, 27, 9, 12, 5, 8, 7, 6, 23, 21, 22,
     kEnd, kEnd, kEnd, kEnd},
    {29, 11, 20, 24, 28, 0, 14, 13, 10, 1, 26, 19, 18, 25, 3, 2, 27, 9, 12, 5, 8, 7, 6, 23, 21, 22,
     kEnd, kEnd, kEnd, kEnd},
    {29, 11, 20, 24, 28, 0, 14, 13, 10, 1, 3, 2, 19, 26, 27, 9, 12, 5, 8, 7, 6, 23, 4, 17, 21, 25, 22,
     kEnd, kEnd, kEnd},
    {29, 11, 20, 24, 28, 0, 14, 13, 10, 19, 15, 25, 1, 3, 2, 26, 27, 9, 12, 5, 8, 7, 6, 23, 21, 22,
     kEnd, kEnd, kEnd, kEnd},
};

// Worn kinds that hold instruments, and the layer of the held one's front.
constexpr int kFirstInstrumentKind = 15;
constexpr int kLastInstrumentKind = 18;
constexpr int kInstrumentLayer = 25;

// The catalogue kind of an instrument, or -1 when there is none or the
// catalogue does not know it.
int32_t InstrumentKind(int32_t instrumentId)
{
    if (instrumentId == 0) return -1;
    const ItemRecord* item = g_ItemMgr.GetItem(instrumentId);
    return item ? item->kind : -1;
}

constexpr size_t kPlayerWordOffset = 272;
static_assert(kPlayerWordOffset + sizeof(void*) <= sizeof(ControlRecord::text), "the player word fits the name");

} // namespace

AvatarView::AvatarView()
{
    if (g_TickTimer) frameStamp = g_TickTimer->GetTime();
}

AvatarView::~AvatarView() { AvatarView::Release(); }

void AvatarView::SetRecordPlayer(ControlRecord* record, const PlayerRecord* player)
{
    if (record) std::memcpy(record->text + kPlayerWordOffset, &player, sizeof player);
}

const PlayerRecord* AvatarView::RecordPlayer(const ControlRecord* record)
{
    const PlayerRecord* player = nullptr;
    if (record) std::memcpy(&player, record->text + kPlayerWordOffset, sizeof player);
    return player;
}

void AvatarView::ReleaseWornItems()
{
    for (WornItem& w : wornItems) {
        g_ItemMgr.ReleasePictures(w.id);
        w = WornItem{};
    }
    for (DXSurface*& layer : layers) layer = nullptr;
}

int AvatarView::Release()
{
    ReleaseWornItems();
    return Control::Release();
}

int AvatarView::Create(uint32_t code, const ControlRecord* record)
{
    const PlayerRecord* player = RecordPlayer(record);
    if (!player) {
        id = code;
        return 0;
    }
    Control::Create(code, record);
    EnableInput(0, 0);
    SetPlayer(player);
    return 1;
}

void AvatarView::BindSlot(const ControlRecord* record)
{
    if (!record) return;
    id = record->code;
    SetPlayer(RecordPlayer(record));
}

uint32_t AvatarView::PoseFlags(uint8_t gender, int32_t instrument)
{
    uint32_t flags = gender != 0 ? 0x80 : 0x40;
    switch (InstrumentKind(instrument)) {
    case 15: flags += 0x18; break;
    case 16: flags += 0x08; break;
    case 17: flags += 0x20; break;
    case 18: flags += 0x10; break;
    default: break;
    }
    return flags;
}

int32_t AvatarView::GetPose() const
{
    if (instrumentId == 0 && instrumentValue == 0) return 0;
    switch (InstrumentKind(instrumentId)) {
    case 15: return 4;
    case 16: return 1;
    case 17: return 3;
    case 18: return 2;
    default: return 0;
    }
}

const uint8_t* AvatarView::DrawOrder(int32_t pose)
{
    return pose >= 0 && pose < kAvatarPoseCount ? kDrawOrder[pose] : kDrawOrder[0];
}

void AvatarView::SetPlayer(const PlayerRecord* player)
{
    if (!player) {
        ReleaseWornItems();
        instrumentId = 0;
        instrumentValue = 0;
        return;
    }
    // The pictures of newly worn items load from the avatar pack.
    const bool packOpen = OpenPack(PACK_AVATAR) != 0;
    for (int k = 0; k < kWornItemKinds; ++k) {
        const WornItem& want = player->wornItems[k];
        if (want.id == wornItems[k].id && want.value == wornItems[k].value) continue;
        g_ItemMgr.ReleasePictures(wornItems[k].id);
        g_ItemMgr.AcquirePictures(want.id);
        wornItems[k] = want;
    }
    instrumentId = player->instrumentId;
    instrumentValue = player->instrumentValue;

    const uint32_t flags = PoseFlags(player->gender, instrumentId);
    for (DXSurface*& layer : layers) layer = nullptr;
    for (int layer = 0; layer < 24; ++layer) layers[layer] = g_ItemMgr.GetPicture(wornItems[layer].id, flags);
    // The shirt's back, and the three further pictures of kind 19.
    layers[24] = g_ItemMgr.GetPicture(wornItems[6].id, flags + 0x400);
    layers[26] = g_ItemMgr.GetPicture(wornItems[19].id, flags + 0x100);
    layers[27] = g_ItemMgr.GetPicture(wornItems[19].id, flags + 0x200);
    layers[28] = g_ItemMgr.GetPicture(wornItems[19].id, flags + 0x400);
    // The front of the held instrument: the last instrument kind worn.
    for (int k = kLastInstrumentKind; k >= kFirstInstrumentKind; --k) {
        if (wornItems[k].id == 0) continue;
        layers[kInstrumentLayer] = g_ItemMgr.GetPicture(wornItems[k].id, flags + 0x400);
        break;
    }
    if (packOpen) ClosePack(PACK_AVATAR);
}

void AvatarView::StepFrame()
{
    if (!g_TickTimer || frameInterval <= 0) return;
    const uint32_t before = frameStamp;
    if (!g_TickTimer->HasElapsed(&frameStamp, static_cast<uint32_t>(frameInterval), 1)) return;
    // Late drawing skips frames; the fraction left over is carried to the
    // next step, never lost.
    const float h = static_cast<float>(frameStamp - before) / static_cast<float>(frameInterval);
    const float due = h + frameCarry;
    const int64_t n = static_cast<int64_t>(std::ceil(due - 0.5f));
    frameCarry = due - static_cast<float>(n);
    frame = static_cast<int32_t>(((frame + n) % kAvatarFrameCount + kAvatarFrameCount) % kAvatarFrameCount);
}

bool AvatarView::ClipLayer(DXSurface* picture, int32_t, POINT* position, plat::Rect* source) const
{
    if (!picture || !position || !source) return false;
    // The bounds of the frame the picture draws now. For every picture made
    // for its layer that is the frame of the cycle on the animated layers and
    // frame 0 on the others; a picture with fewer frames than the cycle keeps
    // its last frame, and is cut where that frame stands.
    plat::Rect bounds;
    picture->GetFrameBounds(&bounds, static_cast<int32_t>(picture->GetFrame()) + 1);
    if (picture->GetFrameRecord(-1) == nullptr) return false;
    const int32_t width = picture->GetWidth();
    const int32_t height = picture->GetHeight();

    POINT at{originX, originY};
    plat::Rect src{0, 0, width, height};
    if (bounds.left < clipRect.left) {
        src.left = clipRect.left - bounds.left;
        at.x += src.left;
    }
    if (bounds.right > clipRect.right) src.right = clipRect.right + width - bounds.right;
    if (bounds.top < clipRect.top) {
        src.top = clipRect.top - bounds.top;
        at.y += src.top;
    }
    if (bounds.bottom > clipRect.bottom) src.bottom = clipRect.bottom + height - bounds.bottom;
    // A frame wholly outside clipRect, or an empty one, leaves nothing.
    if (src.IsEmpty()) return false;
    *position = at;
    *source = src;
    return true;
}

int AvatarView::Render(DXSurface*)
{
    const uint8_t* order = DrawOrder(GetPose());
    StepFrame();
    // The play screens draw their avatars whole.
    const bool whole = screens::IsPlayScreen(screens::CurrentScreen());
    for (int i = 0; i < kAvatarLayerCount && order[i] != kEnd; ++i) {
        DXSurface* picture = layers[order[i]];
        if (!picture) continue;
        picture->SetFrame(static_cast<uint32_t>(frame));
        if (whole) {
            picture->Draw(nullptr, originX + 1, originY, nullptr);
            continue;
        }
        POINT at;
        plat::Rect source;
        if (ClipLayer(picture, order[i], &at, &source)) picture->Draw(nullptr, at.x + 1, at.y, &source);
    }
    return 1;
}
