#pragma once
// Base of every element of a screen or popup. A control is built from one
// layout record: its 32-bit code says which window it belongs to, its class
// (kind and sub-style) and its index, which is also the 1-based number of its
// rectangle in the window's rectangle file.
//
// Code bits: 24-31 window, 16-23 kind, 12-15 sub-style, 0-11 index.
#include "Utility/ComponentBase.h"
#include "Utility/LayoutNode.h"
#include "platform/system/Rect.h"

#include <cstdint>

class Animation;
class ControlListener;
class DXSurface;

namespace ControlCode {
constexpr uint32_t Window(uint32_t code) { return code >> 24; }
constexpr uint32_t Kind(uint32_t code) { return (code >> 16) & 0xff; }
constexpr uint32_t SubStyle(uint32_t code) { return code & 0xf000; }
constexpr uint32_t Index(uint32_t code) { return code & 0xfff; }
// The id of the group that holds the children of a composite control.
constexpr uint32_t Group(uint32_t code) { return code & 0xff000; }
// The window tests, made in this order: a code matching both is a screen's.
constexpr bool IsScreens(uint32_t code) { return (code & 0x50000000u) != 0; }
constexpr bool IsPopups(uint32_t code) { return !IsScreens(code) && (code & 0xa0000000u) != 0; }
// Window bytes: screens 1-15 0x10 + id, screen 18 0x51; popups 1-15
// 0x20 + type, 16-22 0x80 + type - 15.
constexpr uint32_t ScreenWindow(int32_t screen) { return screen == 18 ? 0x51u : 0x10u + static_cast<uint32_t>(screen); }
constexpr uint32_t PopupWindowByte(int32_t type)
{
    return type <= 15 ? 0x20u + static_cast<uint32_t>(type) : 0x80u + static_cast<uint32_t>(type - 15);
}
constexpr uint32_t Make(uint32_t window, uint32_t kind, uint32_t subStyle, uint32_t index)
{
    return window << 24 | (kind & 0xff) << 16 | (subStyle & 0xf000) | (index & 0xfff);
}
} // namespace ControlCode

// The kind byte.
enum : uint32_t {
    KIND_NONE = 0x00,      // names a hit rectangle only
    KIND_ROWPANEL = 0x01,  // list-row panel, class by sub-style
    KIND_SCROLLBAR = 0x02,
    KIND_FRAME = 0x03,     // FrameControl, sub-styles 0x1000 and 0x2000
    KIND_SPRITE = 0x10,
    KIND_BUTTON = 0x20,
    KIND_KEY = 0x30,
    KIND_LABEL = 0x40,
    KIND_IMAGE = 0x50,
    KIND_ICON = 0x60,
    KIND_AVATAR = 0x70,
    KIND_CHATLOG = 0x80,   // screens only
    KIND_TOASTS = 0x90,    // screens only
};

// Control events reported to the owner: 1 pressed, 2 released, 3 double
// click, 4 held, 5 hold ended, 13 scrolled forward (a 18, b +steps), 14
// scrolled back (a 19, b -steps).
enum : int32_t {
    CONTROL_PRESS = 1,
    CONTROL_RELEASE = 2,
    CONTROL_DOUBLECLICK = 3,
    CONTROL_HOLD = 4,
    CONTROL_HOLDEND = 5,
    CONTROL_FORWARD = 13,
    CONTROL_BACK = 14,
};

class Control : public ComponentBase {
public:
    Control();
    // Whatever Release has not freed yet is freed here.
    ~Control() override;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Slot 1: the animation deleted (taken out of a display layer first),
    // the input queues released, and for composite kinds every child
    // released and deleted and the child array freed.
    int Release() override;
    // Slot 4 is Create.
    int Init(uint32_t newId, int32_t) override { return Create(newId, nullptr); }
    // Stores the code as the id and makes the animation when there is none.
    virtual int Create(uint32_t code, const ControlRecord* record);
    int Update() override { return 0; }
    // Each queued event goes to the owner as (type, code, value, 0).
    int ProcessKeyEvents() override;
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    // Keeps both; the child count is the layout's record count.
    virtual void SetChildren(Control** newChildren, LayoutNode* newChildLayout);
    // Only while active: the own picture (when visible), then each child.
    virtual int Render(DXSurface* target);
    virtual int RenderPart(DXSurface* target, int32_t ownOnly);

    void GetRect(RECT* out) const
    {
        if (out) *out = rect;
    }
    const RECT& Rect() const { return rect; }
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Keeps the parent and moves the own rectangle by the parent's corner:
    // the layout's rectangles of children are relative to their parent.
    void SetParent(Control* newParent);
    Control* GetParent() const { return parent; }
    void SetOwner(ControlListener* listener) { owner = listener; }
    ControlListener* GetOwner() const { return owner; }
    Animation* GetAnimation() const { return animation; }
    // The child at a 0-based index; null past the child count or where the
    // group gave no control.
    Control* GetChild(uint32_t index) const;
    uint32_t GetChildCount() const;
    // Takes the animation out of display layer 0 and deletes it when it is
    // listed there; otherwise nothing changes.
    void DeleteAnimation();
    uint32_t GetCode() const { return id; }
    uint32_t GetKind() const { return ControlCode::Kind(id); }
    uint32_t GetSubStyle() const { return ControlCode::SubStyle(id); }
    // Composite kinds (0x01-0x03) own the children of their group.
    bool OwnsChildren() const;
    // A kind-3 animation lets go of its textured quad, which the display
    // manager owns and is about to delete.
    void DropTexture();

protected:
    int32_t Report(int32_t event, int32_t a, int32_t b);
    void FreeChildren();

    RECT rect;
    Control* parent = nullptr;
    Control** children = nullptr;
    LayoutNode* childLayout = nullptr;
    uint32_t childCount = 0;
    Animation* animation = nullptr;
    ControlListener* owner = nullptr;
};

// Which window a factory builds for.
enum class ControlWindow { Screen, Popup, FreeStanding };

// The class of a code for that window, made with new; null when the kind or
// sub-style names no control class there.
Control* NewControlOfKind(uint32_t code, ControlWindow window);

// The most controls one screen or popup builds from its layout: far above
// what any of them shows (a few hundred), and small enough that a damaged
// pack whose groups all name one next group cannot make millions.
constexpr int32_t kMaxLayoutControls = 4096;

// The control factory: rectangle from the current hit table,
// children from the layout's top-level groups (only for the kinds that take
// them; a group already on the build path is never taken again), the
// parent's placement, owner and Create. Once the window's budget is spent,
// a record builds nothing (its parent keeps a null child).
struct ControlFactory {
    ControlWindow window = ControlWindow::Screen;
    LayoutNode* layout = nullptr;    // groups and rectangle-file name
    ControlListener* owner = nullptr;
    int32_t* budget = nullptr;       // controls the window may still build

    Control* Build(const ControlRecord* record, Control* parent);

private:
    Control* BuildOnPath(const ControlRecord* record, Control* parent, const LayoutNode** path, int32_t depth);
};
