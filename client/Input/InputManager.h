#pragma once
// The input router: components subscribe to one of two layers (screens 0,
// popups 1); only the current layer receives events.
// INTERIM: only the subscription lists exist here; event routing, hit
// rectangles and the devices come with the input router proper.
#include "Utility/ComponentBase.h"

class InputManager : public ComponentBase {
public:
    InputManager();
    ~InputManager() override;
    int Release() override;
    int Init(uint32_t newId, int32_t param) override;
    int Update() override;

    // Appends the component to the current layer's list (a component that is
    // there already stays where it is).
    void Subscribe(ComponentBase* component);
    // Removes the component from the list that holds it.
    void Unsubscribe(ComponentBase* component);
    // Called by a component that is being deleted: it leaves every list and
    // every target that names it.
    void Forget(ComponentBase* component);

    int32_t GetLayer() const { return layer; }
    void SetLayer(int32_t l) { layer = (l == 1) ? 1 : 0; }
    ComponentList* GetList(int32_t l) { return &lists[l == 1 ? 1 : 0]; }

    ComponentList lists[2];
    int32_t layer = 0;
};

extern InputManager* g_InputManager;
