#pragma once
// The key settings popup (type 7): the seven lane keys bound by pressing
// keys in lane order, a test mode that lights the lanes as their keys are
// held, defaults and save. Keys arrive as raw scan codes.
#include "Interface/Popups/PopupSettings.h"

#include <cstdint>

class PopupKeySettings : public PopupSettings {
public:
    static constexpr uint32_t kTestToggle = 0x2720a002, kCursor = 0x27500003, kFirstCap = 0x27209004;
    static constexpr uint32_t kLight = 0x2750000b, kDefaults = 0x2720000c, kSave = 0x2720000d, kClose = 0x2720000e;
    static constexpr uint32_t kTabSound = 0x2760000f, kTabOptions = 0x27600010;
    static constexpr int32_t kLanes = 7;
    static constexpr int32_t kAllowedCount = 36;
    // The keys a lane may take: the Q, A and Z rows, right Shift, left
    // Shift and Space.
    static const uint8_t kAllowed[kAllowedCount];

    PopupKeySettings() : PopupSettings(POPUP_KEY_SETTINGS) {}
    int Close() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnKeyDown(int32_t virtualKey) override;
    int Render() override;

    int32_t GetLane() const { return lane; }
    uint8_t GetCode(int32_t laneIndex) const { return codes[laneIndex]; }
    bool IsHeld(int32_t laneIndex) const { return held[laneIndex] != 0; }
    bool InTestMode() const { return testMode != 0; }

protected:
    void OpenContents() override;
    int ProcessKeyEvents() override;

private:
    static int32_t AllowedIndex(uint8_t code);
    void LoadMap(const uint8_t* map);
    void ShowCap(int32_t laneIndex, int32_t allowedIndex);
    void ShowCursor();
    void Assign(uint8_t code);
    void Save();

    uint8_t held[kLanes] = {};
    uint8_t codes[kLanes] = {};
    int32_t lane = 1;
    int32_t testMode = 0;
};
