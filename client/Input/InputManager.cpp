#include "Input/InputManager.h"

InputManager* g_InputManager = nullptr;

InputManager::InputManager() { g_InputManager = this; }

InputManager::~InputManager()
{
    if (g_InputManager == this) g_InputManager = nullptr;
}

int InputManager::Release() { return 0; }

int InputManager::Init(uint32_t newId, int32_t)
{
    id = newId;
    return 1;
}

// INTERIM: no devices yet, so there is nothing to route.
int InputManager::Update() { return 0; }

void InputManager::Subscribe(ComponentBase* component)
{
    if (!component) return;
    if (component->ownerList == &lists[0] || component->ownerList == &lists[1]) return;
    lists[layer].Add(component);
}

void InputManager::Unsubscribe(ComponentBase* component)
{
    if (!component) return;
    lists[0].Remove(component);
    lists[1].Remove(component);
}

void InputManager::Forget(ComponentBase* component) { Unsubscribe(component); }
