/*
 * Runs the key settings popup, where each of the seven lanes is bound to a scan code from
 * kAllowed. Binding follows a 1-based lane cursor: each allowed key press fills the current lane
 * and moves the cursor on. Clicking a cap moves the cursor to that lane. Test mode turns off
 * binding. Instead, key presses and releases set held for lanes whose code matches, and Render
 * draws a light under each held lane's cap. Save checks the seven codes before handing them to the
 * input manager.
 */
#include "Interface/Popups/PopupKeySettings.h"

#include "Controls/Button.h"
#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/Display.h"
#include "Input/InputManager.h"
#include "Interface/Popups/PopupParts.h"
#include "System.h"
#include "Utility/StringTable.h"

const uint8_t PopupKeySettings::kAllowed[kAllowedCount] = {
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, // Q row
    0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,       // A row
    0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,       // Z row, right Shift
    0x2A, 0x39,                                                             // left Shift, Space
};

namespace {

constexpr int32_t kLightGap = 4;

// Shows string table entry stringId in the shared popup message.
void Message(int32_t stringId) { ShowPopupMessage(LookupString(stringId)); }

} // namespace

// A linear search that returns the code's position in kAllowed, or -1 for a key no lane may take.
// Callers show position plus one as the cap frame, so the first entry gives 0 and frame 1.
int32_t PopupKeySettings::AllowedIndex(uint8_t code)
{
    for (int32_t k = 0; k < kAllowedCount; ++k)
        if (kAllowed[k] == code) return k;
    return -1;
}

void PopupKeySettings::OpenContents()
{
    for (int32_t i = 0; i < kLanes; ++i) CentreOnHitRect(this, kFirstCap + i, kFirstCap + i);
    SetControlVisible(kLight, 0);
    if (auto* toggle = GetControl<Button>(kTestToggle); toggle && toggle->IsPressed()) toggle->SetPressed(0);
    testMode = 0;
    // Every opening starts outside test mode from the stored map. With no input manager, LoadMap
    // only resets the cursor.
    LoadMap(g_InputManager ? g_InputManager->GetKeyMap() : nullptr);
}

void PopupKeySettings::ShowCap(int32_t laneIndex, int32_t allowedIndex)
{
    const uint32_t code = kFirstCap + static_cast<uint32_t>(laneIndex);
    CentreOnHitRect(this, code, code);
    Control* c = GetControl(code);
    if (c && c->GetAnimation()) c->GetAnimation()->SetFrame(allowedIndex + 1);
}

void PopupKeySettings::ShowCursor()
{
    Control* c = GetControl(kCursor);
    if (c && c->GetAnimation()) c->GetAnimation()->SetFrame(lane);
}

void PopupKeySettings::LoadMap(const uint8_t* map)
{
    // lane is 1-based and is also the cursor's animation frame.
    lane = 1;
    ShowCursor();
    if (!map) return;
    for (int32_t i = 0; i < kLanes; ++i) {
        const int32_t k = AllowedIndex(map[i]);
        // A stored code outside kAllowed is skipped, and that lane keeps its previous code and
        // cap.
        if (k < 0) continue;
        ShowCap(i, k);
        codes[i] = map[i];
    }
}

void PopupKeySettings::Assign(uint8_t code)
{
    const int32_t k = AllowedIndex(code);
    if (k < 0 || lane < 1 || lane > kLanes) return;
    ShowCap(lane - 1, k);
    codes[lane - 1] = code;
    // After lane 7 comes lane 1, so seven presses in a row fill every lane in order.
    lane = lane == kLanes ? 1 : lane + 1;
    ShowCursor();
}

int PopupKeySettings::ProcessKeyEvents()
{
    InputEvent e;
    // Event type 1 counts as a press and any other type as a release. Unbound lanes hold code 0
    // and so never match in test mode.
    while (keyQueue && keyQueue->Pop(&e)) {
        const uint8_t code = static_cast<uint8_t>(e.value);
        if (!testMode) {
            if (e.type == 1) Assign(code);
            continue;
        }
        for (int32_t i = 0; i < kLanes; ++i)
            if (codes[i] != 0 && codes[i] == code) held[i] = e.type == 1 ? 1 : 0;
    }
    return 0;
}

void PopupKeySettings::Save()
{
    // The first unbound lane stops the save with message 85. A code repeating an earlier lane's,
    // e.g. lanes 2 and 5 on one key, stops it with 86. Only seven distinct bound codes reach
    // SaveKeyMap.
    for (int32_t i = 0; i < kLanes; ++i) {
        if (codes[i] == 0) return Message(85);
        for (int32_t j = 0; j < i; ++j)
            if (codes[j] == codes[i]) return Message(86);
    }
    if (g_InputManager) g_InputManager->SaveKeyMap(codes);
    Message(84);
}

int PopupKeySettings::OnControlRelease(uint32_t controlId)
{
    if (controlId >= kFirstCap && controlId < kFirstCap + kLanes) {
        if (!testMode) {
            lane = static_cast<int32_t>(controlId - kFirstCap) + 1;
            ShowCursor();
        }
        return 0;
    }
    switch (controlId) {
    case kTestToggle: {
        auto* toggle = GetControl<Button>(kTestToggle);
        testMode = toggle && toggle->IsPressed() ? 1 : 0;
        for (uint8_t& h : held) h = 0;
        // Entering test mode reloads the stored map, so the lights follow the saved keys. Unsaved
        // bindings are overwritten wherever the stored map has an allowed key.
        if (testMode) LoadMap(g_InputManager ? g_InputManager->GetKeyMap() : nullptr);
        SetControlVisible(kCursor, testMode ? 0 : 1);
        break;
    }
    case kDefaults:
        // Saves with no map, then shows whatever map the input manager reports afterwards.
        if (g_InputManager) g_InputManager->SaveKeyMap(nullptr);
        LoadMap(g_InputManager ? g_InputManager->GetKeyMap() : nullptr);
        Message(83);
        break;
    case kSave: Save(); break;
    case kClose: CloseByControl(); break;
    case kTabSound: SwitchTo(POPUP_SOUND_SETTINGS); break;
    case kTabOptions: SwitchTo(POPUP_GAME_OPTIONS); break;
    default: break;
    }
    return 0;
}

int PopupKeySettings::OnKeyDown(int32_t virtualKey)
{
    if (virtualKey == 27) OnControlRelease(kClose);
    return 0;
}

int PopupKeySettings::Render()
{
    if (!g_System || !g_System->IsActive()) return 0;
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    Control* frame = GetControlAt(1);
    if (!frame) return PopupWindow::Render();
    // Frame part 1 is drawn first and part 0 last, so the lights drawn in between sit above the
    // one and below the other.
    frame->RenderPart(back, 1);
    Control* light = GetControl(kLight);
    Animation* a = light ? light->GetAnimation() : nullptr;
    if (testMode && a) {
        // One light under each held lane's key cap.
        a->SetVisible(1);
        for (int32_t i = 0; i < kLanes; ++i) {
            RECT r;
            if (!held[i] || !g_InputManager || !g_InputManager->GetRect(&r, kFirstCap + i)) continue;
            a->SetFrame(i + 1);
            a->SetPosition(r.left, r.bottom + kLightGap);
            a->Update(back);
        }
        a->SetVisible(0);
    }
    frame->RenderPart(back, 0);
    return 0;
}

int PopupKeySettings::Close()
{
    // Input mode is restored and input disabled before the common close.
    RestoreInputMode();
    DisableInput();
    return PopupWindow::Close();
}
