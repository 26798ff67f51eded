/*
 * Keeps a component's input queues and its input-manager subscription in step: EnableInput makes
 * or frees each queue to match its flag and subscribes when either flag is on, DisableInput
 * unsubscribes and frees both, and the destructor has the manager forget the component before
 * freeing them. Reset restores the defaults and frees the queues without unsubscribing.
 */
#include "Utility/ComponentBase.h"

#include "Input/InputManager.h"

namespace {
constexpr int32_t kComponentQueueNodes = 20;

void FreeQueue(DL_CQueue*& q)
{
    if (q) {
        q->Release();
        delete q;
        q = nullptr;
    }
}
}

ComponentBase::~ComponentBase()
{
    if (g_InputManager) g_InputManager->Forget(this);
    FreeQueue(keyQueue);
    FreeQueue(mouseQueue);
}

void ComponentBase::Reset()
{
    id = 0;
    word1 = word2 = word3 = 0;
    active = 1;
    inputEnabled = 1;
    trackCursor = 0;
    keyInputOn = 0;
    mouseInputOn = 0;
    FreeQueue(keyQueue);
    FreeQueue(mouseQueue);
}

int32_t ComponentBase::EnableInput(int32_t keys, int32_t mouse, int32_t keyNodes)
{
    keyInputOn = keys;
    mouseInputOn = mouse;
    if (keys) {
        const int32_t nodes = keyNodes > 0 ? keyNodes : kComponentQueueNodes;
        // A queue's size is fixed when it is made, so a different node count replaces it and drops
        // any keys still waiting; keyNodes 0 after a 40-node queue gives a new 20-node one.
        if (keyQueue && keyQueue->capacity != nodes) FreeQueue(keyQueue);
        if (!keyQueue) keyQueue = new DL_CQueue(nodes);
    } else {
        FreeQueue(keyQueue);
    }
    if (mouse) {
        if (!mouseQueue) mouseQueue = new DL_CQueue(kComponentQueueNodes);
    } else {
        FreeQueue(mouseQueue);
    }
    // Subscribing a component that is registered already leaves it in place.
    if ((keys || mouse) && g_InputManager) g_InputManager->Subscribe(this);
    return keys | mouse;
}

void ComponentBase::DisableInput()
{
    if (keyInputOn || mouseInputOn) {
        keyInputOn = 0;
        mouseInputOn = 0;
        if (g_InputManager) g_InputManager->Unsubscribe(this);
    }
    FreeQueue(keyQueue);
    FreeQueue(mouseQueue);
}
