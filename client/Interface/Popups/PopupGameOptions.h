#pragma once
// The game options popup (type 20): the 3D effect level (as far as the
// display allows), the equaliser, the note skin (NoteType) and the note tail
// (NoteTail); saved to the registry and the option file.
#include "Interface/Popups/PopupSettings.h"

#include <cstdint>

class PopupGameOptions : public PopupSettings {
public:
    static constexpr uint32_t kEffectHigh = 0x85209002, kEffectLow = 0x85209003, kEffectOff = 0x85209004;
    static constexpr uint32_t kEqOn = 0x85209005, kEqOff = 0x85209006;
    static constexpr uint32_t kNoteType1 = 0x85209007, kNoteType0 = 0x85209008;
    static constexpr uint32_t kNoteTail3 = 0x85209009, kNoteTail0 = 0x8520900c;
    static constexpr uint32_t kNoteLowCapability = 0x85500012, kNoteNo3D = 0x85500013;
    static constexpr uint32_t kDefaults = 0x8520000d, kSave = 0x8520000e, kClose = 0x8520000f;
    static constexpr uint32_t kTabKeys = 0x85600010, kTabSound = 0x85600011;

    PopupGameOptions() : PopupSettings(POPUP_GAME_OPTIONS) {}
    int Close() override;
    int OnControlRelease(uint32_t controlId) override;

    int32_t GetNoteType() const { return noteType; }
    int32_t GetNoteTail() const { return noteTail; }
    int32_t GetEq() const { return eq; }
    int32_t GetEffectLevel() const { return effectLevel; }
    int32_t Get3DMode() const { return mode3D; }

protected:
    void OpenContents() override;
    int ProcessKeyEvents() override { return 0; }

private:
    void Refresh();
    void ShowOnly(uint32_t first, uint32_t last, uint32_t shown);
    // False when the equaliser value could not be written (the rest is
    // then left unwritten).
    bool Save();

    int32_t noteType = 0;
    int32_t noteTail = 2;
    int32_t eq = 0;
    int32_t effectLevel = 0;
    int32_t capability = 0;
    int32_t mode3D = 0;
};
