/*
 * Holds what every control shares: an animation it owns, its rectangle, input queues drained into
 * owner reports, and a child array counted from its layout group. The file also builds whole
 * control trees from layout records. ControlFactory::BuildOnPath makes a control of the record's
 * kind and gives it its hit-table rectangle. It then moves the control by its parent, sets the
 * owner, calls Create, and builds the children from the matching layout group. The composite kinds
 * free their children on Release; other kinds only forget them.
 */
#include "Controls/Control.h"

#include "Avatar/AvatarView.h"
#include "Controls/Button.h"
#include "Controls/ChatLog.h"
#include "Controls/RowPanels.h"
#include "Controls/ScrollBar.h"
#include "Controls/SimpleControls.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DisplayManager.h"
#include "Input/InputManager.h"
#include "Utility/ControlListener.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// A damaged pack's coordinates may lie anywhere: a place moved by its
// parent's is held to the int32 range rather than wrapped.
int32_t Moved(int32_t v, int32_t by)
{
    // Example: 2147483600 moved by 100 gives 2147483647 instead of wrapping to a negative value.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + by, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

Control::Control() = default;

// Calls this class's Release directly; Release empties the control, so a later call finds nothing
// left to free.
Control::~Control() { Control::Release(); }

bool Control::OwnsChildren() const
{
    const uint32_t kind = GetKind();
    // These are the composite kinds, whose child controls this control deletes.
    return kind >= KIND_ROWPANEL && kind <= KIND_FRAME;
}

void Control::FreeChildren()
{
    if (!children) return;
    const uint32_t n = GetChildCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (Control* c = children[i]) {
            // Each child is released, then deleted; null slots (children that were not built) are
            // skipped. The layout is not owned and is only forgotten.
            c->Release();
            delete c;
        }
    }
    delete[] children;
    children = nullptr;
    childLayout = nullptr;
    childCount = 0;
}

int Control::Release()
{
    if (animation) {
        Animation* a = animation;
        // The field is cleared before the delete, so a second Release finds no animation.
        animation = nullptr;
        // Listed in a display layer it is taken out first, so neither the
        // layer's next pass nor a later clear of the layer reaches it again.
        if (g_DisplayManager) {
            g_DisplayManager->DetachAnimation(a, 1);
            g_DisplayManager->DetachAnimation(a, 0);
        }
        delete a;
    }
    DisableInput();
    if (OwnsChildren()) {
        FreeChildren();
    } else {
        // Kinds that do not own their children only forget the array.
        children = nullptr;
        childLayout = nullptr;
        childCount = 0;
    }
    return 0;
}

int Control::Create(uint32_t code, const ControlRecord*)
{
    id = code;
    // A repeated Create keeps the animation that already exists.
    if (!animation) animation = new Animation();
    return 1;
}

int32_t Control::Report(int32_t event, int32_t a, int32_t b)
{
    // Without an owner the event is dropped and 0 is returned.
    return owner ? owner->OnControlEvent(event, id, a, b) : 0;
}

int Control::ProcessKeyEvents()
{
    // Each queued event goes to the owner as (type, value, 0) until the queue is empty.
    InputEvent e;
    while (keyQueue && keyQueue->Pop(&e)) Report(e.type, e.value, 0);
    return 0;
}

int Control::ProcessMouseEvents(int32_t, int32_t)
{
    InputEvent e;
    while (mouseQueue && mouseQueue->Pop(&e)) Report(e.type, e.value, 0);
    return 0;
}

void Control::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    children = newChildren;
    childLayout = newChildLayout;
    // Counted now: the layouts may go before the controls do.
    childCount = children && childLayout ? childLayout->recordCount : 0;
}

uint32_t Control::GetChildCount() const { return children ? childCount : 0; }

Control* Control::GetChild(uint32_t index) const { return index < GetChildCount() ? children[index] : nullptr; }

int Control::Render(DXSurface* target)
{
    if (!active) return 0;
    // The control's own picture is drawn under its children; an inactive control hides its whole
    // subtree.
    if (animation && animation->IsVisible()) animation->Update(target);
    const uint32_t n = GetChildCount();
    for (uint32_t i = 0; i < n; ++i)
        if (Control* c = children[i]) c->Render(target);
    return 0;
}

int Control::RenderPart(DXSurface* target, int32_t ownOnly)
{
    if (!active) return 0;
    // ownOnly draws just this control's animation; otherwise only the children are drawn, each
    // with its full Render.
    if (ownOnly) {
        if (animation && animation->IsVisible()) animation->Update(target);
        return 0;
    }
    const uint32_t n = GetChildCount();
    for (uint32_t i = 0; i < n; ++i)
        if (Control* c = children[i]) c->Render(target);
    return 0;
}

void Control::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) { rect = RECT{left, top, right, bottom}; }

void Control::SetParent(Control* newParent)
{
    // Shifts the rectangle by the parent's top-left corner, so it must run once and after SetRect,
    // since a second call would shift it again. Example: (10, 5, 60, 25) under a parent at (100,
    // 200) becomes (110, 205, 160, 225).
    parent = newParent;
    if (!parent) return;
    const RECT& p = parent->Rect();
    rect.left = Moved(rect.left, p.left);
    rect.right = Moved(rect.right, p.left);
    rect.top = Moved(rect.top, p.top);
    rect.bottom = Moved(rect.bottom, p.top);
}

void Control::DeleteAnimation()
{
    // The display manager is given the address of the field, not the animation itself.
    if (g_DisplayManager) g_DisplayManager->RemoveAnimation(&animation, 0);
}

void Control::DropTexture()
{
    // Only a texture animation is reset. The texture link is dropped without freeing the texture
    // here, and the animation falls back to no kind at frame 0.
    if (animation && animation->GetKind() == Animation::KIND_TEXTURE) {
        animation->texture = nullptr;
        animation->kind = Animation::KIND_NONE;
        animation->frame = 0;
    }
}

Control* NewControlOfKind(uint32_t code, ControlWindow window)
{
    const uint32_t kind = ControlCode::Kind(code);
    const uint32_t sub = ControlCode::SubStyle(code);
    // Free-standing windows accept only the kinds from sprite to chat log.
    if (window == ControlWindow::FreeStanding && (kind < KIND_SPRITE || kind > KIND_CHATLOG)) return nullptr;
    switch (kind) {
    case KIND_FRAME:
        // Frames exist only in sub-styles 0x1000 and 0x2000; any other gives no control.
        if (sub == 0x1000 || sub == 0x2000) return new FrameControl();
        return nullptr;
    case KIND_SPRITE: return new SpriteControl();
    case KIND_BUTTON: return new Button();
    case KIND_KEY: return new KeyControl();
    case KIND_LABEL: return new TextLabel();
    case KIND_IMAGE: return new ImageControl();
    case KIND_ICON: return new IconControl();
    case KIND_ROWPANEL: return NewRowPanel(sub);
    case KIND_SCROLLBAR: return new ScrollBar();
    case KIND_AVATAR: return new AvatarView();
    // Screens only: the popup factory leaves both out.
    case KIND_CHATLOG: return new ChatLogBox();
    // The toast list is never built free-standing.
    case KIND_TOASTS: return window == ControlWindow::FreeStanding ? nullptr : new ToastList();
    default: return nullptr;
    }
}

namespace {

// The kinds that take the records of their group as children: the
// composites, and the toast list, which releases its six itself.
bool TakesGroup(uint32_t kind) { return (kind >= KIND_ROWPANEL && kind <= KIND_FRAME) || kind == KIND_TOASTS; }

// The deepest nesting followed, and also the size of the path array.
constexpr int32_t kMaxPath = 256;

} // namespace

Control* ControlFactory::Build(const ControlRecord* record, Control* parent)
{
    // The path of groups being built lives in this stack frame for the whole recursion.
    const LayoutNode* path[kMaxPath];
    return BuildOnPath(record, parent, path, 0);
}

Control* ControlFactory::BuildOnPath(const ControlRecord* record, Control* parent, const LayoutNode** path,
                                     int32_t depth)
{
    if (!record) return nullptr;
    const uint32_t code = record->code;
    // Refused before anything is allocated, so the budget is not spent on them.
    if (window == ControlWindow::Popup && (ControlCode::Kind(code) == KIND_CHATLOG || ControlCode::Kind(code) == KIND_TOASTS))
        return nullptr;
    // A shared budget caps how many controls one build makes; once it reaches 0 no more are made,
    // and the parent keeps a null child.
    if (budget && *budget <= 0) return nullptr;
    Control* control = NewControlOfKind(code, window);
    if (!control) return nullptr;
    if (budget) --*budget;

    // The rectangle from the current hit table; an index the table does not
    // hold gives (0, 0, 1, 1).
    RECT r{};
    // Without a bound-names table the rectangle stays (0, 0, 0, 0).
    if (layout && layout->bndName[0] != '\0') {
        if (!g_InputManager || !g_InputManager->GetRect(&r, code)) r = RECT{0, 0, 1, 1};
    }
    control->SetRect(r.left, r.top, r.right, r.bottom);

    // The group of the children: among the layout's top-level groups, never
    // one already on the build path (a malformed pack would recurse forever).
    LayoutNode* group = nullptr;
    if (layout && TakesGroup(ControlCode::Kind(code))) {
        group = layout->FindGroup(ControlCode::Group(code));
        for (int32_t i = 0; group && i < depth; ++i)
            if (path[i] == group) group = nullptr;
        // At depth 256 no group is taken, so path[depth] below is never written past its end.
        if (depth >= kMaxPath) group = nullptr;
    }

    if (parent) {
        // The parent is set before Create, which may read it: a button picks its mouse input from
        // its parent.
        control->SetParent(parent);
        // Hit testing follows a scroll bar's children everywhere, and in a
        // popup the children of a plain picture (the frame) as well.
        const uint32_t parentCode = parent->GetCode();
        const bool moveEntry = (parentCode & 0xf0000) == 0x20000 ||
                               (window == ControlWindow::Popup && (parentCode & 0xf00000) == 0x100000);
        RECT entry;
        if (moveEntry && g_InputManager && g_InputManager->GetRect(&entry, code)) {
            const RECT& p = parent->Rect();
            // The hit entry is shifted like the rectangle and clamped the same way.
            g_InputManager->SetRect(Moved(entry.left, p.left), Moved(entry.top, p.top), Moved(entry.right, p.left),
                                    Moved(entry.bottom, p.top), code);
        }
    }

    // The owner is set before Create; the children are built after it, each with this control as
    // parent.
    control->SetOwner(owner);
    control->Create(code, record);

    Control** kids = nullptr;
    if (group && group->recordCount > 0 && group->records) {
        path[depth] = group;
        // The array is value-initialised, so a record that builds no control leaves a null slot,
        // which Render and FreeChildren skip.
        kids = new Control*[group->recordCount]();
        for (uint32_t i = 0; i < group->recordCount; ++i)
            kids[i] = BuildOnPath(&group->records[i], control, path, depth + 1);
    }
    // When there are no children the group is not passed, so the child count is 0.
    control->SetChildren(kids, kids ? group : nullptr);
    return control;
}
