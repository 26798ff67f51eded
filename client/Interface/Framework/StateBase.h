#pragma once
// Base class of every screen. It builds the screen's controls from the
// screen's layout when the screen is entered and tears everything down when
// it is left, finds controls by position or code, draws them, turns control
// events into calls of the screen's own operations, forwards popup results
// and screen messages, and answers the popup subIds 4091-4095, which mean the
// same on every screen.
#include "Controls/Control.h"
#include "Utility/ComponentBase.h"
#include "Utility/ControlListener.h"
#include "Utility/ScreenRequests.h"
#include "platform/system/Rect.h"

#include <cstdint>
#include <vector>

class Animation;
class Control;
class DXSurface;
class LayoutNode;
struct ControlRecord;

class StateBase : public ComponentBase, public ControlListener {
public:
    StateBase() = default;
    // A screen deleted without Leave still frees what it owns.
    ~StateBase() override;

    // Slot 1 is Leave, slot 4 Enter.
    int Release() override { return Leave(); }
    int Init(uint32_t newId, int32_t param) override { return Enter(newId, param); }
    // Hit rectangles freed, router reset, the screen's images, layer-0
    // animations and textures released, every control released and deleted,
    // music and interface sounds stopped.
    virtual int Leave();
    // Builds the controls of layout id from the interface pack. 0 for id 0.
    virtual int Enter(uint32_t stateId, int32_t param);
    int Update() override { return 0; }
    // The common results; nothing unless result is 1.
    virtual int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param);
    // While the game window is active, every control onto the back buffer.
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

    // What the framework and the reply handlers may ask of whichever screen
    // is current, so that none of them names a screen. Only the screen that
    // has the thing answers; the others keep these defaults.
    //
    // The server session was dropped while this screen is the login screen:
    // its login button is usable again.
    virtual void OnLoginDropped() {}
    // The local player's slot shows the room's song as missing.
    virtual bool IsOwnSongMissing() const { return false; }
    // The item ids chosen in consumable lists 1-3 (0 where none) and the
    // number of lists with an item chosen; none where nothing is chosen.
    virtual void GetChosenConsumables(int32_t itemIds[3], int32_t* chosenCount) const
    {
        for (int32_t i = 0; i < 3; ++i) itemIds[i] = 0;
        if (chosenCount) *chosenCount = 0;
    }

    int OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra) override;
    int OnChildNotify(int32_t code, uint32_t id, int32_t data, int32_t value) override;

    // The screen factory: a control for the record, placed by the screen's
    // hit table, with the children of its group.
    Control* CreateControl(const ControlRecord* record, Control* parent);
    // Below 4096 a 1-based position in the control array (0 or past the end
    // gives null); otherwise the first control with that code.
    Control* GetControl(uint32_t controlId);
    // That control as a T; null when there is none or it is of another kind.
    template <class T>
    T* GetControl(uint32_t controlId)
    {
        return dynamic_cast<T*>(GetControl(controlId));
    }
    int32_t GetControlCount() const { return static_cast<int32_t>(controls.size()); }
    // Every push button (sub-style 0) shows its normal picture.
    void ResetPushButtons();
    // Buttons firstId .. firstId + count - 1: the selected one pressed, the
    // others released, each only when its flag differs.
    void SelectRadioButton(uint32_t selectedId, uint32_t firstId, int32_t count);
    void SetButtonPressed(uint32_t controlId, int32_t pressed);
    // Makes *animation when it is null and attaches the surface to display
    // layer 0 (which then owns, updates and draws it).
    void CreateAnimation(Animation** animation, DXSurface* surface, int32_t x, int32_t y, int32_t blendMode,
                         DXSurface* target);
    // Re-creates the avatar view control id for the player in the player word
    // of params (AvatarView::SetRecordPlayer): params gets the code of layout
    // record (id & 0xfff) - 1 and an empty name, the view is created from it
    // and its origin set to its rectangle's left - 90, top - 60. The view's
    // Create result, 0 when there is no such view.
    int32_t CreateAvatarView(uint32_t controlId, ControlRecord* params);
    // One digit of a G or cash figure on the money sheet (Shop_GemFont.kvs):
    // where it is drawn and which frame of the sheet.
    struct MoneyDigit {
        int32_t x = 0, y = 0, digit = 0;
        bool operator==(const MoneyDigit&) const = default;
    };
    // The digits of value from the units slot at unitsX leftwards, each
    // higher digit 9 px further left, at most ten digits, each drawn 2 px
    // right of its slot (the digit 1: 4). A negative figure reads 0.
    static std::vector<MoneyDigit> MoneyDigits(int32_t value, int32_t unitsX, int32_t y);
    // Draws those digits of sheet onto back; nothing without either.
    static void DrawMoney(DXSurface* sheet, DXSurface* back, int32_t value, int32_t unitsX, int32_t y);
    LayoutNode* GetLayout() const { return layout; }
    const RECT* GetHitRects(uint32_t* count) const
    {
        if (count) *count = hitRectCount;
        return hitRects;
    }

protected:
    std::vector<Control*> controls;
    LayoutNode* layout = nullptr;
    RECT* hitRects = nullptr;
    uint32_t hitRectCount = 0;
    uint32_t hitRectCapacity = 0;
    // Controls the layout may still build (kMaxLayoutControls at each build).
    int32_t controlBudget = kMaxLayoutControls;

private:
    void FreeControls();
};
