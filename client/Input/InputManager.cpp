/*
 * Routes the raw key and mouse events that Input collects into the queues of subscribed
 * components, once a frame through Update. Components sit in two layer lists, and only the current
 * layer gets events. Keys go to every enabled component of that layer. A mouse event goes to the
 * modal target if one is set, or else to the component whose hit rectangle, indexed by the low 12
 * bits of its id, holds the event's cursor. currentTarget, pressed and holdTarget carry press,
 * hover and hold state from frame to frame, and Snapshot with Forget keeps loops valid when a
 * callback removes a component.
 */
#include "Input/InputManager.h"

#include "Input/CursorHooks.h"
#include "Input/HitRectSource.h"
#include "Utility/ErrorReport.h"

#include <algorithm>
#include <cstring>

InputManager* g_InputManager = nullptr;

namespace {

constexpr const char* kSourceFile = "Input\\InputManager";
// A hit rectangle entry is a 4-byte little-endian magic of -1 and a 2-byte count, then count
// rectangles of four little-endian 32-bit values each.
constexpr int32_t kBndMagic = -1;
constexpr size_t kBndHeader = 6;
constexpr size_t kBndRect = 16;

InputEvent MakeEvent(int32_t value, int32_t type, int32_t code)
{
    InputEvent e;
    e.value = value;
    e.type = type;
    e.code = code;
    return e;
}

// Pushed to a component that loses the pointer; enter events (type 11) are built from the incoming
// move in RouteHit instead.
const InputEvent kLeave = MakeEvent(0, 12, 0);

void PushMouse(ComponentBase* c, const InputEvent& e)
{
    if (c && c->mouseQueue) c->mouseQueue->Push(e);
}

// Builds the value byte by byte, so the result does not depend on host byte order or alignment:
// bytes FF FF FF FF give -1, the magic.
int32_t ReadI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

// A copy of the current layer's list that Forget can strike names from while
// the router calls into the components.
class InputManager::Snapshot {
public:
    // Registers its copy so Forget can null out entries; loops over items() must skip nulls.
    explicit Snapshot(InputManager* m) : m_owner(m)
    {
        for (ObjectBase* n = m->lists[m->currentLayer].first; n; n = n->next)
            m_items.push_back(static_cast<ComponentBase*>(n));
        m->m_snapshots.push_back(&m_items);
    }
    ~Snapshot()
    {
        // Removes only its own vector, so nested snapshots (Update calling into SetCursorPos)
        // unregister independently.
        auto& v = m_owner->m_snapshots;
        v.erase(std::remove(v.begin(), v.end(), &m_items), v.end());
    }
    const std::vector<ComponentBase*>& items() const { return m_items; }

private:
    InputManager* m_owner;
    std::vector<ComponentBase*> m_items;
};

InputManager::InputManager() { g_InputManager = this; }

InputManager::~InputManager()
{
    Release();
    // The global is cleared only if it still points here, so a newer manager's registration
    // survives.
    if (g_InputManager == this) g_InputManager = nullptr;
}

int InputManager::Release()
{
    savedFlags.clear();
    // The components are not ours: they only leave the lists.
    for (ComponentList& l : lists)
        while (l.PopFront()) {
        }
    currentTarget = modalTarget = holdTarget = nullptr;
    pressed = 0;
    // Input holds pointers to both rings, so it is released and deleted before they are.
    if (input) {
        input->Release();
        delete input;
        input = nullptr;
    }
    delete keyRing;
    keyRing = nullptr;
    delete mouseRing;
    mouseRing = nullptr;
    // The table is only borrowed: it belongs to the caller that handed it to a Load or
    // SetHitRects.
    hitRects = nullptr;
    hitRectCount = 0;
    return 0;
}

int InputManager::Init(uint32_t newId, int32_t)
{
    id = newId;
    // On a repeated Init, the existing rings and Input are kept and only the id changes.
    if (!keyRing) keyRing = new SyncCQueue(kRingNodes);
    if (!mouseRing) mouseRing = new DL_CQueue(kRingNodes);
    if (!input) {
        input = new Input(INPUT_DEV_KEYBOARDTHREAD | INPUT_DEV_POLLMOUSE);
        if (!input->Create(keyRing, mouseRing, &cursor)) return 0;
    }
    return 1;
}

// ---- subscription ----

void InputManager::Subscribe(ComponentBase* component)
{
    if (!component) return;
    // A component already in either layer is not added again, so it is never in two lists.
    if (lists[0].Contains(component) || lists[1].Contains(component)) return;
    lists[currentLayer].Add(component);
}

void InputManager::Unsubscribe(ComponentBase* component)
{
    if (!component) return;
    // The list that holds it, whichever layer is current.
    for (ComponentList& l : lists) l.Remove(component);
    // pressed belongs to currentTarget, so it goes with it.
    if (currentTarget == component) {
        currentTarget = nullptr;
        pressed = 0;
    }
    if (modalTarget == component) modalTarget = nullptr;
    if (holdTarget == component) holdTarget = nullptr;
}

void InputManager::Forget(ComponentBase* component)
{
    if (!component) return;
    // Beyond Unsubscribe, its saved flag is dropped and live snapshots null it out, so a component
    // removed during ProcessKeyEvents or ProcessMouseEvents gets no further calls in that loop.
    Unsubscribe(component);
    savedFlags.erase(std::remove_if(savedFlags.begin(), savedFlags.end(),
                                    [component](const auto& p) { return p.first == component; }),
                     savedFlags.end());
    for (auto* snap : m_snapshots)
        std::replace(snap->begin(), snap->end(), component, static_cast<ComponentBase*>(nullptr));
}

// Any index other than 1 selects layer 0.
void InputManager::SelectLayer(int32_t index) { currentLayer = (index == 1) ? 1 : 0; }

void InputManager::DisableAll()
{
    savedFlags.clear();
    // Only the current layer is touched; RestoreAll finds these components only if the same layer
    // is still selected.
    for (ObjectBase* n = lists[currentLayer].first; n; n = n->next) {
        auto* c = static_cast<ComponentBase*>(n);
        savedFlags.emplace_back(c, c->inputEnabled);
        c->inputEnabled = 0;
    }
}

void InputManager::RestoreAll()
{
    // Each component gets its own flag back; one that joined after DisableAll
    // keeps its flag, one that left is not touched.
    for (ObjectBase* n = lists[currentLayer].first; n; n = n->next) {
        auto* c = static_cast<ComponentBase*>(n);
        for (const auto& p : savedFlags)
            if (p.first == c) {
                c->inputEnabled = p.second;
                break;
            }
    }
    savedFlags.clear();
}

bool InputManager::SetModalTarget(ComponentBase* component)
{
    modalTarget = component;
    return true;
}

void InputManager::Reset()
{
    hitRects = nullptr;
    hitRectCount = 0;
    modalTarget = nullptr;
    // The hold end (type 5, code 500, as RouteHit treats it) is delivered and processed at once,
    // not left for the next Update.
    if (holdTarget) {
        ComponentBase* h = holdTarget;
        holdTarget = nullptr;
        PushMouse(h, MakeEvent(0, 5, 500));
        h->ProcessMouseEvents(cursor.x, cursor.y);
    }
    // The component that held the pointer loses it here as it would to a
    // move away: a hovered button does not keep its hover look behind a
    // popup, nor over the screen a popup leaves. (Read again after the hold
    // end: a component gone meanwhile has been forgotten.)
    if (ComponentBase* t = currentTarget) {
        currentTarget = nullptr;
        PushMouse(t, kLeave);
        t->ProcessMouseEvents(cursor.x, cursor.y);
    }
    // With no mode bits set, Input produces nothing until the next screen sets its mode; draining
    // both rings keeps events from before the reset away from the new layout.
    if (input) input->SetMode(0);
    if (keyRing) keyRing->Clear();
    if (mouseRing) {
        InputEvent e;
        while (mouseRing->Pop(&e)) {
        }
    }
}

// ---- rectangles ----

bool InputManager::LoadHitRectsFromMemory(const uint8_t* data, size_t size, RECT** table, uint32_t* count,
                                          uint32_t* capacity)
{
    if (!data || !table || !count || size < kBndHeader) return false;
    if (ReadI32(data) != kBndMagic) return false;
    // The count is 16 bits, so at most 65535 rectangles.
    const uint32_t n = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8;
    // The rectangles must all be in the entry.
    if (kBndHeader + static_cast<size_t>(n) * kBndRect > size) return false;
    RECT* dst = *table;
    // A caller's table is reused only when capacity shows it fits; otherwise the call fails and
    // the table is left untouched.
    if (dst) {
        if (!capacity || *capacity < n) return false;
    } else {
        // At least one element, so a count of 0 still gives a non-null table.
        dst = new RECT[n > 0 ? n : 1];
        *table = dst;
        if (capacity) *capacity = n;
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* p = data + kBndHeader + static_cast<size_t>(k) * kBndRect;
        dst[k].left = ReadI32(p);
        dst[k].top = ReadI32(p + 4);
        dst[k].right = ReadI32(p + 8);
        dst[k].bottom = ReadI32(p + 12);
    }
    *count = n;
    // A successful load also makes the table the active hit table.
    hitRects = dst;
    hitRectCount = n;
    return true;
}

bool InputManager::LoadHitRects(int32_t packSlot, const char* name, RECT** table, uint32_t* count,
                                uint32_t* capacity)
{
    std::vector<uint8_t> bytes;
    if (!name || !inputhooks::ReadPackEntry(packSlot, name, &bytes)) {
        ReportError(1, "경고", "파일 열기에 실패 하였습니다.", -1, kSourceFile);
        return false;
    }
    return LoadHitRectsFromMemory(bytes.data(), bytes.size(), table, count, capacity);
}

bool InputManager::GetRect(RECT* out, uint32_t componentId)
{
    if (!out) return false;
    // The low 12 bits are a 1-based index: id 0x2005 reads hitRects[4]; index 0 or past the count
    // gives an empty rectangle and false. Bits 12-15 (here 2) are the sub-style that RouteMiss
    // checks.
    const uint32_t k = componentId & 0xfff;
    if (!hitRects || k < 1 || k > hitRectCount) {
        *out = RECT{};
        return false;
    }
    *out = hitRects[k - 1];
    return true;
}

void InputManager::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t componentId)
{
    const uint32_t k = componentId & 0xfff;
    if (!hitRects || k < 1 || k > hitRectCount) return;
    hitRects[k - 1] = RECT{left, top, right, bottom};
}

RECT* InputManager::GetHitRects(uint32_t* count)
{
    if (count) *count = hitRectCount;
    return hitRects;
}

void InputManager::SetHitRects(RECT* table, uint32_t count)
{
    hitRects = table;
    // A null table forces the count to 0.
    hitRectCount = table ? count : 0;
}

// ---- cursor ----

POINT* InputManager::GetCursorPos(POINT* out, int32_t* x, int32_t* y)
{
    if (out) *out = cursor;
    // x and y are written only when both are given.
    if (x && y) {
        *x = cursor.x;
        *y = cursor.y;
    }
    return out;
}

void InputManager::SetCursorPos(int32_t x, int32_t y)
{
    cursor.x = x;
    cursor.y = y;
    // Components with trackCursor are told through Update, walked over a snapshot because Update
    // may unsubscribe or forget.
    Snapshot snap(this);
    for (ComponentBase* c : snap.items())
        if (c && c->trackCursor) c->Update();
}

bool InputManager::SaveKeyMap(const uint8_t* codes) { return input ? input->SaveKeyMap(codes) : false; }

const uint8_t* InputManager::GetKeyMap() { return input ? input->GetKeyMap() : nullptr; }

// ---- the frame ----

int InputManager::Update()
{
    // The poll fills the rings, keys are then fanned out before mouse events, and each queue is
    // processed only when it holds something.
    if (input) input->Poll();
    DispatchKeys();
    DispatchMouse();
    Snapshot snap(this);
    for (ComponentBase* c : snap.items()) {
        if (c && c->keyInputOn && c->keyQueue && c->keyQueue->Count() > 0) c->ProcessKeyEvents();
        if (c && c->mouseInputOn && c->mouseQueue && c->mouseQueue->Count() > 0)
            c->ProcessMouseEvents(cursor.x, cursor.y);
    }
    return 0;
}

void InputManager::DispatchKeys()
{
    if (!keyRing) return;
    InputEvent e;
    while (keyRing->Pop(&e)) {
        // Each key is copied into every enabled key component of the current layer; with none, it
        // is dropped.
        for (ObjectBase* n = lists[currentLayer].first; n; n = n->next) {
            auto* c = static_cast<ComponentBase*>(n);
            if (c->inputEnabled && c->keyInputOn && c->keyQueue) c->keyQueue->Push(e);
        }
    }
}

ComponentBase* InputManager::HitTest(const POINT& at)
{
    if (!hitRects) return nullptr;
    // Rectangles are tried in index order, so where they overlap the lower index wins, unless its
    // owner is absent or disabled; then the next containing rectangle is tried.
    for (uint32_t k = 1; k <= hitRectCount; ++k) {
        if (!PtInRect(&hitRects[k - 1], at)) continue;
        // The first component of the layer that owns rectangle k decides.
        for (ObjectBase* n = lists[currentLayer].first; n; n = n->next) {
            auto* c = static_cast<ComponentBase*>(n);
            if ((c->id & 0xfff) != k) continue;
            if (c->inputEnabled && c->mouseInputOn) return c;
            // Only the first component with this index counts; a disabled one hides later ones
            // that share it.
            break;
        }
    }
    return nullptr;
}

void InputManager::DispatchMouse()
{
    if (!mouseRing) return;
    InputEvent e;
    while (mouseRing->Pop(&e)) {
        // Each event is hit where the cursor stood when it happened: a press
        // and a release in one frame may lie apart.
        POINT at = cursor;
        // UnpackCursor leaves at alone when the event carries no cursor, so the current cursor
        // stands in; reserved is cleared so components never see the packed bits.
        Input::UnpackCursor(e.reserved, &at);
        e.reserved = 0;
        if (modalTarget) {
            PushMouse(modalTarget, e);
            continue;
        }
        if (ComponentBase* h = HitTest(at)) RouteHit(h, e);
        else RouteMiss(e);
    }
}

void InputManager::RouteHit(ComponentBase* h, const InputEvent& e)
{
    switch (e.type) {
    // A press makes h the target and marks it pressed.
    case 1:
        inputhooks::SetCursorShape(2);
        pressed = 1;
        currentTarget = h;
        PushMouse(h, e);
        break;
    case 3:
        PushMouse(h, e);
        break;
    case 2:
        inputhooks::SetCursorShape(1);
        pressed = 0;
        if (h == currentTarget) {
            // Let go over the component that was pressed: the pointer still
            // rests on it, so it keeps the mouse and gets its leave when the
            // pointer goes (a button shows its hover look after a click).
            PushMouse(h, e);
            break;
        }
        // Released over a different component: the pressed one gets the release and its leave, and
        // h gets nothing.
        if (currentTarget) {
            PushMouse(currentTarget, e);
            PushMouse(currentTarget, kLeave);
        }
        currentTarget = nullptr;
        break;
    case 4:
        // Only the 500 ms hover hold is routed; holdTarget remembers the component so the hold end
        // reaches it wherever the pointer is.
        if (e.code != 500) break;
        holdTarget = h;
        if (h->mouseInputOn) PushMouse(h, e);
        break;
    case 5:
        if (e.code == 500 && holdTarget && holdTarget->mouseInputOn) {
            PushMouse(holdTarget, e);
            holdTarget = nullptr;
        } else if (e.value == 10) {
            // A drag changes nothing.
        } else if (h != currentTarget) {
            if (currentTarget) PushMouse(currentTarget, kLeave);
            InputEvent enter = e;
            enter.type = 11;
            PushMouse(h, enter);
            currentTarget = h;
        }
        break;
    default:
        break;
    }
}

void InputManager::RouteMiss(const InputEvent& e)
{
    // Outside every rectangle, only a release or a move (types 2 and 5) can matter, and only while
    // there is a target.
    if (!currentTarget) return;
    if (e.type == 2) {
        // A release with no press keeps the target; one ending a press sends release then leave
        // and drops the target.
        if (!pressed) return;
        inputhooks::SetCursorShape(1);
        PushMouse(currentTarget, e);
        PushMouse(currentTarget, kLeave);
        pressed = 0;
        currentTarget = nullptr;
    } else if (e.type == 5) {
        // A pressed component with a sub-style keeps the mouse while its
        // button is held outside every rectangle.
        if (!pressed || ((currentTarget->id >> 12) & 0xf) == 0) {
            inputhooks::SetCursorShape(1);
            PushMouse(currentTarget, kLeave);
            pressed = 0;
            currentTarget = nullptr;
        }
    }
}
