#pragma once
// Base class of every screen. The state manager creates a screen with new,
// enters it, updates and draws it every frame while it is active, hands it
// queued messages and popup results, and leaves and deletes it when another
// screen is carried out.
// INTERIM: what the state manager needs of a screen, with the final names.
// Building the controls from the layout (Enter), tearing them down (Leave),
// the control lookup, the push-button reset and the common popup results
// come with the screen base proper.
#include "Utility/ComponentBase.h"
#include "Utility/ControlListener.h"

#include <cstdint>

class Control;
class LayoutNode;

class StateBase : public ComponentBase, public ControlListener {
public:
    StateBase() = default;
    ~StateBase() override = default;

    // Slot 1 is Leave, slot 4 Enter.
    int Release() override { return Leave(); }
    int Init(uint32_t newId, int32_t param) override { return Enter(newId, param); }
    virtual int Leave();
    virtual int Enter(uint32_t stateId, int32_t param);
    int Update() override { return 0; }
    virtual int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param);
    virtual int Render();
    virtual int OnControlRelease(uint32_t controlId) = 0;
    virtual int OnControlPress(uint32_t controlId) = 0;
    virtual int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) { return 0; }
    virtual int OnControlHold(uint32_t controlId) { return 0; }
    virtual int OnControlHoldEnd(uint32_t controlId) { return 0; }
    virtual int OnControlDoubleClick(uint32_t controlId) { return 0; }
    virtual int OnKeyDown(int32_t virtualKey) { return 0; }
    virtual int OnScrollForward(uint32_t controlId, int32_t a, int32_t b) { return 0; }
    virtual int OnScrollBack(uint32_t controlId, int32_t a, int32_t b) { return 0; }
    virtual int SendRequest(int32_t opcode, int32_t argument) { return 0; }

    int OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra) override;
    int OnChildNotify(int32_t code, uint32_t id, int32_t data, int32_t value) override;

    Control* GetControl(uint32_t controlId);
    void ResetPushButtons();
    LayoutNode* GetLayout() const { return layout; }

protected:
    LayoutNode* layout = nullptr;
};
