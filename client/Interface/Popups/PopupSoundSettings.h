#pragma once
// The sound settings popup (type 8): the interface (BG), master,
// note-background and note-key volumes, stepped by 4 with a hold repeat
// every 100 ms, each step applied and stored at once; close puts the saved
// volumes back. Whatever closes it (its close, a tab, another popup), the
// volumes it did not save are undone.
#include "Interface/Popups/PopupSettings.h"

#include <cstdint>

class PopupSoundSettings : public PopupSettings {
public:
    static constexpr uint32_t kBgDown = 0x28200002, kBgUp = 0x28200003, kMasterDown = 0x28200004,
                              kMasterUp = 0x28200005, kNoteBgDown = 0x28200006, kNoteBgUp = 0x28200007,
                              kNoteKeyDown = 0x28200008, kNoteKeyUp = 0x28200009;
    static constexpr uint32_t kDefaults = 0x28200010, kSave = 0x28200011, kClose = 0x28200012;
    static constexpr uint32_t kFirstKnob = 0x2850000a, kFirstBar = 0x28500013;
    static constexpr uint32_t kTabKeys = 0x2860000e, kTabOptions = 0x2860000f;
    static constexpr int32_t kStep = 4, kNoteBgFloor = 51, kRepeatMs = 100;

    PopupSoundSettings();
    int Close() override;
    int Update() override;
    int OnControlPress(uint32_t controlId) override;
    int OnControlRelease(uint32_t controlId) override;
    int OnKeyDown(int32_t virtualKey) override;

    int32_t GetBg() const { return bg; }
    int32_t GetMaster() const { return master; }
    int32_t GetNoteBg() const { return noteBg; }
    int32_t GetNoteKey() const { return noteKey; }
    bool IsHolding() const { return holding != 0; }

protected:
    void OpenContents() override;
    int ProcessKeyEvents() override { return 0; }

private:
    static bool IsStepControl(uint32_t code) { return code >= kBgDown && code <= kNoteKeyUp; }
    // One step of the held control; false at the bound (the hold ends).
    bool Step(uint32_t code);
    bool StepBar(uint32_t code);
    void ApplySaved();
    void RestartMusicIfStopped();
    void StopMusic();
    void DrawBar(int32_t n);
    void DrawBars();

    int32_t noteKey = 255, savedNoteKey = 255;
    int32_t noteBg = 255, savedNoteBg = 255;
    int32_t master = 255;
    int32_t bg = 255, savedBg = 255;
    int32_t musicPlaying = 0;
    int32_t anchorX = 0, anchorY = 0;
    uint32_t holdStamp = 0;
    uint32_t heldCode = 0;
    int32_t holding = 0;
    bool restored = false;
};
