/*
 * Reads the 3D mode, effect level and display capability, the equaliser setting, and NoteType and
 * NoteTail from the option file when the popup opens. These values are kept in fields that the
 * option buttons change. Within each group only the button of the current choice is shown. Refresh
 * redraws every group from the fields. Save writes the display values, then the EQ registry dword,
 * then the two note digits. Defaults resets the fields and saves at once, and the tabs switch to
 * the other settings popups.
 */
#include "Interface/Popups/PopupGameOptions.h"

#include <cstdio>

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/Display.h"
#include "Interface/Popups/PopupParts.h"
#include "System.h"
#include "platform/system/Profile.h"
#include "platform/system/Registry.h"

namespace {

const char kTextSaved[] = "设置完成.";
const char kTextDefaults[] = "游戏配置设定为默认值.";

void WriteDigit(const char* key, int32_t value)
{
    // Writes a single digit, so callers pass only values in range: 2 becomes "2".
    char digit[2] = {static_cast<char>('0' + value), '\0'};
    plat::WriteProfileString(plat::OptionFilePath(), "NOTE", key, digit);
}

} // namespace

void PopupGameOptions::OpenContents()
{
    // Every option control is placed at its hit rectangle, set to frame 1 and hidden; Refresh then
    // shows the current ones.
    for (uint32_t code = kEffectHigh; code <= kNoteTail0; ++code) PlaceAtHitRect(this, code);
    for (uint32_t code : {kNoteLowCapability, kNoteNo3D}) PlaceAtHitRect(this, code);
    for (uint32_t code = kEffectHigh; code <= kNoteTail0; ++code) {
        Control* c = GetControl(code);
        if (c && c->GetAnimation()) c->GetAnimation()->SetFrame(1);
        SetControlVisible(code, 0);
    }
    for (uint32_t code : {kNoteLowCapability, kNoteNo3D}) {
        Control* c = GetControl(code);
        if (c && c->GetAnimation()) c->GetAnimation()->SetFrame(1);
        SetControlVisible(code, 0);
    }
    if (g_Display) {
        mode3D = static_cast<int32_t>(g_Display->Read3DMode());
        effectLevel = static_cast<int32_t>(g_Display->Read3DEffectLevel());
        capability = g_Display->GetEffectLevel();
    }
    // A stored level of 0 is replaced by the display's capability: with capability 2, effectLevel
    // becomes 2.
    if (effectLevel == 0) effectLevel = capability;
    eq = g_System && g_System->ReadEqualizerSetting() ? 1 : 0;
    const std::string option = plat::OptionFilePath();
    noteType = plat::GetProfileInt(option, "NOTE", "NoteType", 0);
    // Values outside their range in the file fall back to the defaults 0 and 2.
    if (noteType < 0 || noteType > 1) noteType = 0;
    noteTail = plat::GetProfileInt(option, "NOTE", "NoteTail", 2);
    if (noteTail < 0 || noteTail > 3) noteTail = 2;
    Refresh();
}

void PopupGameOptions::ShowOnly(uint32_t first, uint32_t last, uint32_t shown)
{
    for (uint32_t code = first; code <= last; ++code) SetControlVisible(code, code == shown ? 1 : 0);
}

void PopupGameOptions::Refresh()
{
    for (uint32_t code = kEffectHigh; code <= kNoteTail0; ++code) SetControlVisible(code, 0);
    SetControlVisible(kNoteLowCapability, 0);
    SetControlVisible(kNoteNo3D, 0);
    // Mode 0 shows the no-3D note and Off. Mode 1 shows Off and, at capability 1, the
    // low-capability note. Mode 3 shows the button for its level. Any other mode shows no effect
    // button.
    if (mode3D == 0) {
        SetControlVisible(kNoteNo3D, 1);
        SetControlVisible(kEffectOff, 1);
    } else if (mode3D == 1) {
        SetControlVisible(kEffectOff, 1);
        if (capability == 1) SetControlVisible(kNoteLowCapability, 1);
    } else if (mode3D == 3) {
        if (capability == 1) SetControlVisible(kNoteLowCapability, 1);
        // Level 1 shows Low, 2 shows High and any other value shows Off.
        SetControlVisible(effectLevel == 1 ? kEffectLow : effectLevel == 2 ? kEffectHigh : kEffectOff, 1);
    }
    SetControlVisible(eq ? kEqOn : kEqOff, 1);
    SetControlVisible(noteType == 1 ? kNoteType1 : kNoteType0, 1);
    // The tail buttons run in reverse: noteTail 2 shows 0x85209009 + 1, and noteTail 0 shows
    // kNoteTail0.
    SetControlVisible(kNoteTail3 + static_cast<uint32_t>(3 - noteTail), 1);
}

bool PopupGameOptions::Save()
{
    if (g_Display) {
        g_Display->Write3DEffectLevel(static_cast<uint32_t>(effectLevel));
        g_Display->Write3DMode(static_cast<uint32_t>(mode3D));
    }
    const std::string key = g_System ? g_System->GetRegistryKey() : "";
    // If the EQ write fails, the note digits stay unwritten but the display values have already
    // been written.
    if (!plat::RegSetDword(key, "EQ", static_cast<uint32_t>(eq))) return false;
    if (noteType >= 0 && noteType <= 1) WriteDigit("NoteType", noteType);
    if (noteTail >= 0 && noteTail <= 3) WriteDigit("NoteTail", noteTail);
    return true;
}

int PopupGameOptions::OnControlRelease(uint32_t controlId)
{
    // Support is asked for the level held before this press.
    const bool supports = g_Display && g_Display->SupportsEffectLevel(effectLevel);
    switch (controlId) {
    case kEffectHigh:
        // High is refused in mode 0, at capability 1 or without support; Low needs only a 3D mode
        // and support.
        if (mode3D == 0 || capability == 1 || !supports) break;
        // Choosing a level in mode 1 moves to mode 3, and Off moves mode 3 back to 1. Mode 0 never
        // changes here.
        if (mode3D == 1) mode3D = 3;
        effectLevel = 2;
        ShowOnly(kEffectHigh, kEffectOff, kEffectHigh);
        break;
    case kEffectLow:
        if (mode3D == 0 || !supports) break;
        if (mode3D == 1) mode3D = 3;
        effectLevel = 1;
        ShowOnly(kEffectHigh, kEffectOff, kEffectLow);
        break;
    case kEffectOff:
        if (mode3D == 0) break;
        if (mode3D == 3) mode3D = 1;
        effectLevel = 0;
        ShowOnly(kEffectHigh, kEffectOff, kEffectOff);
        break;
    case kEqOn:
    case kEqOff:
        eq = controlId == kEqOn ? 1 : 0;
        ShowOnly(kEqOn, kEqOff, controlId);
        break;
    case kNoteType1:
    case kNoteType0:
        noteType = controlId == kNoteType1 ? 1 : 0;
        ShowOnly(kNoteType1, kNoteType0, controlId);
        break;
    case kSave:
        if (Save()) ShowPopupMessage(kTextSaved);
        break;
    case kDefaults:
        // Mode 0 stays as it is; modes 1 and 3 become 3 at the capability's level.
        if (mode3D == 1 || mode3D == 3) {
            mode3D = 3;
            effectLevel = capability;
        }
        noteTail = 2;
        eq = 0;
        noteType = 0;
        // Save's result is not checked, so the defaults message shows even if the EQ write failed.
        Save();
        Refresh();
        ShowPopupMessage(kTextDefaults);
        break;
    case kClose: CloseByControl(); break;
    case kTabKeys: SwitchTo(POPUP_KEY_SETTINGS); break;
    case kTabSound: SwitchTo(POPUP_SOUND_SETTINGS); break;
    default:
        if (controlId >= kNoteTail3 && controlId <= kNoteTail0) {
            // For example, 0x8520900b gives 3 - 2 = 1.
            noteTail = static_cast<int32_t>(3 - (controlId - kNoteTail3));
            ShowOnly(kNoteTail3, kNoteTail0, controlId);
        }
        break;
    }
    return 0;
}

int PopupGameOptions::Close()
{
    DisableInput();
    RestoreInputMode();
    return PopupWindow::Close();
}
