/*
 * Implements both information popups and registers their factories. The item popup reads the bag's
 * selected slot when it is constructed, so the slot must be chosen before the popup is built.
 * OpenContents then looks up the catalogue record and fills the picture, labels and description
 * lines. Both popups close only through CloseWithSound, from the button or Esc.
 */
#include "Interface/Popups/PopupInfo.h"

#include "Avatar/ItemMgr.h"
#include "Controls/Control.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Network/Inventory.h"
#include "Sound/SoundManager.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void CloseWithSound()
{
    PlayInterfaceSound(1);
    // Closing is a POPUP_CLOSE request through the state manager; the sound plays even when there
    // is none.
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
}

} // namespace

// --- type 11 -----------------------------------------------------------------

PopupInfo::~PopupInfo() = default;

int PopupInfo::OnControlRelease(uint32_t controlId)
{
    if (controlId == kClose) CloseWithSound();
    return 0;
}

// --- type 19 -----------------------------------------------------------------

PopupItemInfo::PopupItemInfo() : PopupDialog(POPUP_ITEM_INFO)
{
    InventorySlot slot;
    // The selection is read once here, so later changes to it do not reach this popup.
    g_Inventory.GetSlot(&slot, g_Inventory.selectedSlot);
    itemId = static_cast<uint32_t>(slot.itemId);
    count = static_cast<uint32_t>(slot.count);
}

PopupItemInfo::~PopupItemInfo() = default;

const char* PopupItemInfo::EffectName(int32_t effect)
{
    static const char* const kNames[] = {"无", "额外奖金", "镜象", "随机", "混乱", "隐藏", "突现", "黑暗"};
    return effect >= 0 && effect < 8 ? kNames[effect] : "";
}

void PopupItemInfo::OpenContents()
{
    const int32_t id = static_cast<int32_t>(itemId);
    // Ids above INT32_MAX turn negative and look up nothing: 0x80000000 shows no item.
    const ItemRecord* item = id >= 0 ? g_ItemMgr.GetItem(id) : nullptr;

    if (DXSurface* picture = item ? g_ItemMgr.GetPicture(id, 2) : nullptr) {
        Control* c = GetControl(kPicture);
        if (Animation* a = c ? c->GetAnimation() : nullptr) {
            const RECT& r = c->Rect();
            // The picture is drawn at the control's top-left corner moved by 22 and 10.
            a->SetSurface(picture, r.left + kPictureDx, r.top + kPictureDy, 0, 2, nullptr);
            a->SetMode(2);
            a->SetFrame(1);
            a->SetVisible(1);
        }
    }

    char number[16];
    // The count shows as unsigned decimal: 7 gives "7".
    std::snprintf(number, sizeof number, "%u", count);
    std::vector<std::string> pieces;
    // The description is split into pieces with kLineBytes (26) as the width.
    if (item) SplitTextDbcs(item->description.c_str(), &pieces, kLineBytes);
    const auto show = [this](uint32_t code, const char* text) {
        auto* label = GetControl<TextLabel>(code);
        if (!label) return;
        // Each label gets its outline set before its text.
        label->SetOutline(0, 3, 4);
        label->SetText(text);
    };
    show(kName, item ? item->name.c_str() : "");
    show(kCount, number);
    // The item's reserved byte is used as the effect index, so a value outside 0-7 shows an empty
    // text.
    show(kEffect, item ? EffectName(item->reserved) : "");
    // A description of more than five pieces shows the first five; lines
    // past a shorter one stay as laid out.
    for (int32_t i = 0; i < kLines && i < static_cast<int32_t>(pieces.size()); ++i)
        show(kFirstLine + static_cast<uint32_t>(i), pieces[static_cast<size_t>(i)].c_str());
}

int PopupItemInfo::OnControlRelease(uint32_t controlId)
{
    if (controlId == kClose) CloseWithSound();
    return 0;
}

void RegisterInfoPopups()
{
    // Each factory builds a new popup every time one is opened.
    StateManager::RegisterPopup(POPUP_INFO, [] { return new PopupInfo; });
    StateManager::RegisterPopup(POPUP_ITEM_INFO, [] { return new PopupItemInfo; });
}
