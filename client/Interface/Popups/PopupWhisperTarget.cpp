/*
 * Asks for a whisper target name in an edit box. The box can be typed into, or filled from the
 * session's list of earlier names with the up and down keys, which move the shared index in place.
 * OpenContents creates the edit box over the name-box control and a backdrop animation whose draw
 * callback is EditBox::DrawAll. Close and the destructor both release them. OK records a valid
 * name, and Cancel puts the index back to its value at open.
 */
#include "Interface/Popups/PopupWhisperTarget.h"

#include <cstring>

#include "Controls/Control.h"
#include "Controls/EditBox.h"
#include "Display/Animation.h"
#include "Display/DisplayManager.h"
#include "Network/SessionData.h"
#include "Network/WhisperNames.h"
#include "System.h"

namespace {

// Windows virtual-key codes for the up and down arrows.
constexpr int32_t kVkUp = 38;
constexpr int32_t kVkDown = 40;

} // namespace

PopupWhisperTarget::PopupWhisperTarget() : PopupDialog(kType) {}

PopupWhisperTarget::~PopupWhisperTarget()
{
    // After Close this deletes a null pointer, which does nothing, because Close clears nameBox.
    delete nameBox;
    if (backdrop && g_DisplayManager) g_DisplayManager->RemoveAnimation(&backdrop, 0);
}

void PopupWhisperTarget::OpenContents()
{
    ShowOnLabel(kLabel, text);
    Control* area = GetControl(kNameBox);
    nameBox = new EditBox;
    // Falls back to an empty rectangle and a null window when the control or the system object is
    // missing.
    nameBox->Create(g_System ? g_System->GetHwnd() : nullptr, area ? area->Rect() : RECT{0, 0, 0, 0}, 0, 0,
                    EditBox::kNoBackColour, 12, 0, 400);
    nameBox->SetCaretColour(0);
    // Matches the length check made on OK.
    nameBox->SetMaxLength(kMaxName);
    nameBox->SetFocus();
    backdrop = new Animation;
    backdrop->SetDrawCallback(&EditBox::DrawAll);
    if (g_DisplayManager) g_DisplayManager->AddAnimation(backdrop, 0);
    // Only a non-empty list fills the box and records the index to restore on Cancel.
    if (!g_SessionData.whisperNames.empty()) {
        ShowCurrent();
        indexAtOpen = static_cast<uint16_t>(g_SessionData.whisperIndex);
    }
}

int PopupWhisperTarget::Close()
{
    if (backdrop && g_DisplayManager) g_DisplayManager->RemoveAnimation(&backdrop, 0);
    delete nameBox;
    nameBox = nullptr;
    return PopupDialog::Close();
}

void PopupWhisperTarget::ShowCurrent()
{
    if (nameBox) nameBox->SetText(CurrentWhisperName());
}

int PopupWhisperTarget::OnKeyDown(int32_t virtualKey)
{
    const int32_t count = static_cast<int32_t>(g_SessionData.whisperNames.size());
    if (count == 0) return 0;
    // A reference, so each move is written straight into the session data.
    int32_t& index = g_SessionData.whisperIndex;
    if (virtualKey == kVkUp) {
        if (index > 0) --index;
    } else if (virtualKey == kVkDown) {
        if (index < count - 1) ++index;
    } else {
        return 0;
    }
    // Pulls back an index already past the end. With 3 names and index 5, Down leaves 5, which is
    // clamped to 2; Up gives 4, also clamped to 2.
    if (index >= count) index = count - 1;
    ShowCurrent();
    return 0;
}

int PopupWhisperTarget::OnControlRelease(uint32_t controlId)
{
    if (controlId == kOk) {
        const char* name = nameBox ? nameBox->GetText() : nullptr;
        const size_t n = name ? std::strlen(name) : 0;
        // An empty or overlong name is ignored and the popup stays open.
        if (n == 0 || n > static_cast<size_t>(kMaxName)) return 0;
        RequestClose();
        AddWhisperName(name, 1);
        ReportResult(1, 0);
    } else if (controlId == kCancel) {
        RequestClose();
        // Undoes any arrow browsing done while the popup was open.
        g_SessionData.whisperIndex = indexAtOpen;
        ReportResult(0, 0);
    }
    return 0;
}
