#pragma once
// The input router: turns the raw key and mouse events of Input into events
// for the components that asked for them. Components subscribe to one of two
// layers (screens 0, popups 1); only the current layer receives events. Keys
// go to every enabled subscriber with key input; mouse events go to the one
// component whose hit rectangle lies under the cursor.
#include "Input/Input.h"
#include "Input/SyncCQueue.h"
#include "Utility/ComponentBase.h"
#include "Utility/DL_CQueue.h"
#include "platform/system/Rect.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class InputManager : public ComponentBase {
public:
    static constexpr int32_t kRingNodes = 100;

    InputManager();
    ~InputManager() override;
    int Release() override;
    int Init(uint32_t newId, int32_t param) override;
    int Update() override;

    // Appends the component to the current layer's list; a component that
    // is in either list already stays where it is.
    void Subscribe(ComponentBase* component);
    // Takes the component out of the list that holds it, and out of every
    // target that names it.
    void Unsubscribe(ComponentBase* component);
    // Called by a component that is being deleted: nothing in the router
    // keeps a pointer to it afterwards.
    void Forget(ComponentBase* component);

    void SelectLayer(int32_t index);
    int32_t GetLayer() const { return currentLayer; }
    void SetLayer(int32_t l) { SelectLayer(l); }
    ComponentList* GetList(int32_t l) { return &lists[l == 1 ? 1 : 0]; }

    // Mutes every component of the current layer, remembering each one's
    // flag; RestoreAll gives them back to the components still there.
    void DisableAll();
    void RestoreAll();
    bool SetModalTarget(ComponentBase* component);
    // Forgets the hit rectangles and the targets, ends a hover hold, sets
    // input mode 0 and empties both raw rings.
    void Reset();

    // Reads the rectangle file `name` from the pack of packSlot and makes it
    // the current table. With *table null a table of the file's count is
    // allocated (new[], freed by the caller with delete[]) and *capacity set
    // to it; otherwise the file must fit into *capacity entries. False (and
    // the old table kept) when the entry is missing, is not a rectangle file,
    // is truncated or does not fit.
    bool LoadHitRects(int32_t packSlot, const char* name, RECT** table, uint32_t* count, uint32_t* capacity);
    // The same over the bytes of a rectangle file.
    bool LoadHitRectsFromMemory(const uint8_t* data, size_t size, RECT** table, uint32_t* count,
                                uint32_t* capacity);
    bool GetRect(RECT* out, uint32_t id);
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t id);
    RECT* GetHitRects(uint32_t* count);
    void SetHitRects(RECT* table, uint32_t count);

    POINT* GetCursorPos(POINT* out, int32_t* x, int32_t* y);
    void SetCursorPos(int32_t x, int32_t y);

    bool SaveKeyMap(const uint8_t* codes);
    const uint8_t* GetKeyMap();
    Input* GetInput() { return input; }
    SyncCQueue* GetKeyRing() { return keyRing; }
    DL_CQueue* GetMouseRing() { return mouseRing; }
    ComponentBase* GetCurrentTarget() const { return currentTarget; }
    ComponentBase* GetModalTarget() const { return modalTarget; }
    ComponentBase* GetHoldTarget() const { return holdTarget; }
    int32_t IsPressed() const { return pressed; }

    ComponentList lists[2];
    int32_t currentLayer = 0;
    Input* input = nullptr;
    RECT* hitRects = nullptr;
    uint32_t hitRectCount = 0;
    ComponentBase* currentTarget = nullptr;
    int32_t pressed = 0;
    ComponentBase* modalTarget = nullptr;
    ComponentBase* holdTarget = nullptr;
    std::vector<std::pair<ComponentBase*, int32_t>> savedFlags;
    SyncCQueue* keyRing = nullptr;
    DL_CQueue* mouseRing = nullptr;
    POINT cursor;

private:
    void DispatchKeys();
    void DispatchMouse();
    void RouteHit(ComponentBase* h, const InputEvent& e);
    void RouteMiss(const InputEvent& e);
    ComponentBase* HitTest(const POINT& at);
    // The current layer's components, taken before calling into them, so a
    // component deleted by another's handler is skipped, not followed.
    class Snapshot;
    std::vector<std::vector<ComponentBase*>*> m_snapshots;
};

extern InputManager* g_InputManager;
