#pragma once
// Base class of the popup windows: a modal window over the current screen,
// built from its layout, reporting its result to its owner.
// INTERIM: what the state manager needs of a popup, with the final names.
// Building from the layout, the input layer and the restoring Close come with
// the popup base proper.
#include "Utility/ComponentBase.h"
#include "Utility/ControlListener.h"

#include <cstdint>

class Control;
class LayoutNode;

class PopupWindow : public ComponentBase, public ControlListener {
public:
    PopupWindow() = default;
    ~PopupWindow() override = default;

    // Slot 1 is Close, slot 4 Open.
    int Release() override { return Close(); }
    int Init(uint32_t newId, int32_t param) override { return Open(newId, param); }
    virtual int Close();
    virtual int Open(uint32_t popupId, int32_t param) = 0;
    int Update() override = 0;
    virtual int Build() = 0;
    virtual int OnControlPress(uint32_t controlId) = 0;
    virtual int OnControlRelease(uint32_t controlId) = 0;
    virtual int OnControlHold(uint32_t controlId) { return 0; }
    virtual int OnControlHoldEnd(uint32_t controlId) { return 0; }
    virtual int OnControlDoubleClick(uint32_t controlId) { return 0; }
    virtual int OnScrollForward(uint32_t controlId, int32_t a, int32_t b) { return 0; }
    virtual int OnScrollBack(uint32_t controlId, int32_t a, int32_t b) { return 0; }
    virtual int OnKeyDown(int32_t virtualKey) { return 0; }
    virtual int RestoreInputMode() { return 0; }
    virtual int Hook(int32_t a, int32_t b) { return 0; }
    virtual void SetText(const char* text) {}
    virtual int Render();
    // Only the message box closes silently (when the screen changes under
    // it); other popups ignore it.
    virtual void SetSilentClose(int32_t flag) {}

    int OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra) override;

    void BuildFromLayout(int32_t type);
    void SetOwner(ControlListener* listener) { owner = listener; }
    ControlListener* GetOwner() const { return owner; }
    void SetTimeout(int32_t ms);
    int32_t GetTimeout() const { return timeout; }
    Control* GetControl(uint32_t controlId);
    LayoutNode* GetLayout() const { return layout; }

protected:
    LayoutNode* layout = nullptr;
    int32_t timeout = 0;
    uint32_t timeoutStart = 0;
    ControlListener* owner = nullptr;
};
