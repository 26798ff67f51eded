/*
 * Counts and spends the megaphone items in g_Inventory and runs the megaphone popup. The popup
 * shows a multi-line edit box drawn by a backdrop animation, plus three kind buttons. On OK it
 * strips carriage returns, runs the abuse filter, sends the kind and text as request 2026, and
 * reports to its owner how many items the text needs along with the kind. The owner is left to
 * spend the items.
 */
#include "Interface/Popups/PopupMegaphone.h"

#include <cstdio>
#include <string>

#include "Controls/Control.h"
#include "Controls/MultiLineEditBox.h"
#include "Display/Animation.h"
#include "Display/DisplayManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/PopupWhisperTarget.h"
#include "Network/Inventory.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "System.h"
#include "Utility/AbuseFilter.h"

namespace {

constexpr uint16_t kOpMegaphone = 2026;
const char kTextCount[] = "目前小喇叭的数量为 %d";
const char kTextBanned[] = "[禁止说脏话]";

} // namespace

// Only the first slot holding the item is counted; other slots with the same item are not added.
// Item 0 never matches.
int32_t CountItem(int32_t itemId)
{
    for (int32_t i = 0; i < Inventory::kSlots; ++i) {
        InventorySlot s;
        g_Inventory.GetSlot(&s, i);
        if (s.itemId == itemId && itemId != 0) return s.count;
    }
    return 0;
}

// The sum of the first slot of each of the two megaphone items.
int32_t CountMegaphones() { return CountItem(kMegaphoneItem) + CountItem(kMegaphoneItem2); }

namespace {

// Takes up to n from slot i; what is left there.
int32_t TakeFromSlot(int32_t i, const InventorySlot& s, int32_t n)
{
    // For example, a slot of 5 with n 3 keeps 2. With n 5 or more the slot is cleared and 0 is
    // returned.
    const int32_t left = n >= s.count ? 0 : s.count - n;
    if (left == 0) g_Inventory.ClearSlot(i);
    else g_Inventory.SetSlot(i, s.itemId, left);
    return left;
}

} // namespace

int32_t ConsumeItem(int32_t itemId, int32_t n)
{
    // An n below 0 or item 0 returns 0 without touching the bag.
    if (itemId == 0 || n < 0) return 0;
    for (int32_t i = 0; i < Inventory::kSlots; ++i) {
        InventorySlot s;
        g_Inventory.GetSlot(&s, i);
        if (s.itemId == itemId) return TakeFromSlot(i, s, n);
    }
    return 0;
}

void TakeMegaphones(int32_t n)
{
    for (int32_t i = 0; i < Inventory::kSlots && n > 0; ++i) {
        InventorySlot s;
        g_Inventory.GetSlot(&s, i);
        if (s.itemId != kMegaphoneItem && s.itemId != kMegaphoneItem2) continue;
        // For example, n 5 over slots holding 3 and 4 clears the first slot and leaves 2 in the
        // second. The loop ends once n reaches 0 or the slots run out.
        const int32_t taken = n < s.count ? n : s.count;
        TakeFromSlot(i, s, taken);
        n -= taken;
    }
}

PopupMegaphone::PopupMegaphone() : PopupDialog(kType) {}

PopupMegaphone::~PopupMegaphone()
{
    // Frees the box and backdrop here too, for a popup destroyed without Close. Close nulls
    // textBox, so the delete here does not repeat it.
    delete textBox;
    if (backdrop && g_DisplayManager) g_DisplayManager->RemoveAnimation(&backdrop, 0);
}

void PopupMegaphone::OpenContents()
{
    Control* area = GetControl(kTextBox);
    textBox = new MultiLineEditBox;
    // The box takes the kTextBox control's rectangle, or an empty one when that control is
    // missing.
    textBox->Create(g_System ? g_System->GetHwnd() : nullptr, area ? area->Rect() : RECT{0, 0, 0, 0}, 0, 0,
                    EditBox::kNoBackColour, 12, 0, 400);
    textBox->SetCaretColour(0);
    textBox->SetMaxLength(kMaxBytes);
    textBox->SetMaxLines(3);
    textBox->SetFocus();
    backdrop = new Animation;
    // Through this callback the backdrop draws the edit boxes from display layer 0.
    backdrop->SetDrawCallback(&EditBox::DrawAll);
    if (g_DisplayManager) g_DisplayManager->AddAnimation(backdrop, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        Control* c = GetControl(kKindButton + k);
        // The picture already lies at its button's place.
        if (Animation* a = c ? c->GetAnimation() : nullptr) {
            a->SetFrame(1);
            a->SetVisible(0);
        }
    }
    // Kind stays 0 until a button is chosen, and OK sends whatever kind is current.
    kind = 0;
    char text[64];
    // The box opens with the current megaphone count, fully selected, so the first typing replaces
    // it.
    std::snprintf(text, sizeof text, kTextCount, CountMegaphones());
    textBox->SetText(text);
    textBox->SelectAll();
}

int PopupMegaphone::Close()
{
    if (backdrop && g_DisplayManager) g_DisplayManager->RemoveAnimation(&backdrop, 0);
    delete textBox;
    textBox = nullptr;
    return PopupDialog::Close();
}

void PopupMegaphone::ChooseKind(int32_t n)
{
    // Only the picture of kind n is shown. n is the button's offset from kKindButton plus one.
    for (int32_t k = 1; k <= 3; ++k) {
        Control* c = GetControl(kKindButton + static_cast<uint32_t>(k - 1));
        if (Animation* a = c ? c->GetAnimation() : nullptr) a->SetVisible(k == n ? 1 : 0);
    }
    kind = static_cast<uint8_t>(n);
}

int PopupMegaphone::OnControlRelease(uint32_t controlId)
{
    if (controlId >= kKindButton && controlId < kKindButton + 3) {
        ChooseKind(static_cast<int32_t>(controlId - kKindButton) + 1);
    } else if (controlId == kOk) {
        OnOk();
    } else if (controlId == kCancel) {
        ReportResult(0, 0);
        RequestClose();
    }
    return 0;
}

void PopupMegaphone::OnOk()
{
    if (!textBox) return;
    const char* raw = textBox->GetText();
    std::string text;
    // Carriage returns are dropped before counting and filtering. A text made only of them sends
    // nothing and leaves the popup open.
    for (const char* c = raw ? raw : ""; *c; ++c)
        if (*c != '\r') text += *c;
    if (text.empty()) return;
    // One item per kBytesPerItem bytes, rounded up, so a 100-byte text needs 3.
    const int32_t needed = static_cast<int32_t>((text.size() + kBytesPerItem - 1) / kBytesPerItem);
    // The words are looked for in the text as it goes out: a carriage
    // return inside a word must not hide it.
    if (g_AbuseFilter && g_AbuseFilter->Contains(text.c_str())) {
        // Filtered text is replaced in the box and the popup stays open.
        textBox->SetText(kTextBanned);
        return;
    }
    Packet p(kOpMegaphone);
    p.WriteU8(kind);
    p.WriteString(text.c_str());
    const bool sent = g_GameClient && g_GameClient->SendPacket(p, 1, 1000);
    RequestClose();
    // A refused send has no reply to settle the use: it is reported as a cancel.
    if (sent) ReportResult(1, needed << 8 | kind);
    else ReportResult(0, 0);
}

void RegisterChatPopups()
{
    StateManager::RegisterPopup(PopupMegaphone::kType, [] { return new PopupMegaphone; });
    StateManager::RegisterPopup(PopupWhisperTarget::kType, [] { return new PopupWhisperTarget; });
}
