#pragma once
// Base class of the popup windows: a modal window over the current screen.
// While it is open the screen's controls are switched off and the router's
// second layer takes the input. The base builds the popup's controls from
// its layout and hangs them under the frame picture (control 1), draws them,
// forwards control events to the derived class, keeps the auto-close time
// and the owner that hears the result, and on Close puts the screen's input,
// hit rectangles, images and display list back exactly as they were.
#include "Controls/Control.h"
#include "Utility/ComponentBase.h"
#include "Utility/ControlListener.h"
#include "Utility/LayoutNode.h"
#include "Utility/ScreenRequests.h"
#include "platform/system/Rect.h"

#include <cstdint>
#include <vector>

class Control;

class PopupWindow : public ComponentBase, public ControlListener {
public:
    PopupWindow();
    // A popup deleted without Close still frees what it owns.
    ~PopupWindow() override;

    // Slot 1 is Close, slot 4 Open.
    int Release() override { return Close(); }
    int Init(uint32_t newId, int32_t param) override { return Open(newId, param); }
    // Router reset, controls released and deleted, the images and
    // animations the popup added on layer 0 released, the screen's layer,
    // hit table, input flags and input mode back. Derived classes call it
    // last.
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
    // While the game window is active, the frame (control 1), which draws
    // every other control as its child.
    virtual int Render();
    // Only the message box closes silently (when the screen changes under
    // it); other popups ignore it.
    virtual void SetSilentClose(int32_t flag) {}

    int OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra) override;

    // Saves the screen's state, mutes its input, selects input layer 1 and
    // builds the controls of popup layout type.
    void BuildFromLayout(int32_t type);
    // The popup factory: a control for the record, placed by the popup's hit
    // table (relative to the frame), with the children of its group.
    Control* CreateControl(const ControlRecord* record, Control* parent);
    void SetOwner(ControlListener* listener) { owner = listener; }
    ControlListener* GetOwner() const { return owner; }
    void SetTimeout(int32_t ms);
    int32_t GetTimeout() const { return timeout; }
    // The first control with that code; null when none.
    Control* GetControl(uint32_t controlId);
    // That control as a T; null when there is none or it is of another kind.
    template <class T>
    T* GetControl(uint32_t controlId)
    {
        return dynamic_cast<T*>(GetControl(controlId));
    }
    // Control n (1-based, the frame is 1); null when there is none.
    Control* GetControlAt(uint32_t position) const
    {
        return position >= 1 && position <= controls.size() ? controls[position - 1] : nullptr;
    }
    LayoutNode* GetLayout() const { return layout; }
    // Buttons firstId .. firstId + count - 1 other than selectedId that are
    // pressed are released.
    void ReleaseButtonsExcept(uint32_t selectedId, uint32_t firstId, int32_t count);
    void PressButton(uint32_t controlId);
    void SetControlVisible(uint32_t controlId, int32_t flag);

protected:
    // Reports a result to the owner: (15, popup id, result, value).
    void ReportResult(int32_t result, int32_t value);
    // Moves a control's rectangle, its picture and its hit rectangle.
    void MoveControl(uint32_t controlId, int32_t dx, int32_t dy);
    // The time-out has run out (a time-out of 0 never does).
    bool TimedOut();

    int32_t savedImageCount = 0;
    int32_t savedAnimationCount = 0;
    int32_t savedTextureCount = 0;
    int32_t savedInputMode = 0;
    RECT* savedHitRects = nullptr;
    uint32_t savedHitRectCount = 0;
    std::vector<Control*> controls;
    LayoutNode* layout = nullptr;
    LayoutNode childLayout;
    RECT* hitRects = nullptr;
    uint32_t hitRectCount = 0;
    uint32_t hitRectCapacity = 0;
    // Controls the layout may still build (kMaxLayoutControls at each build).
    int32_t controlBudget = kMaxLayoutControls;
    int32_t timeout = 0;
    uint32_t timeoutStart = 0;
    ControlListener* owner = nullptr;

private:
    void FreeControls();
    bool built = false;
};
