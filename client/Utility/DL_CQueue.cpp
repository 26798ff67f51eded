/*
 * Holds input events in a fixed ring of nodes made once by the constructor: Push writes at tail
 * and moves it on, Pop reads at head and moves it on, and count tells a full ring from an empty
 * one, since head equals tail in both.
 */
#include "Utility/DL_CQueue.h"

DL_CQueue::DL_CQueue(int32_t nodes)
{
    // With no nodes, head and tail stay null, so Push and Pop do nothing.
    if (nodes <= 0) return;
    DL_CQueueNode* firstNode = nullptr;
    DL_CQueueNode* prevNode = nullptr;
    for (int32_t i = 0; i < nodes; ++i) {
        auto* n = new DL_CQueueNode;
        n->key = i;
        if (!firstNode) firstNode = n;
        if (prevNode) {
            prevNode->next = n;
            n->prev = prevNode;
        }
        prevNode = n;
    }
    prevNode->next = firstNode;
    firstNode->prev = prevNode;
    head = tail = firstNode;
    capacity = nodes;
}

DL_CQueue::~DL_CQueue() { Release(); }

int DL_CQueue::Release()
{
    InputEvent dummy;
    while (count > 0) Pop(&dummy);
    if (head) {
        // Break the ring, then delete node by node.
        ObjectBase* n = head;
        n->prev->next = nullptr;
        while (n) {
            ObjectBase* nx = n->next;
            n->prev = n->next = nullptr;
            delete n;
            n = nx;
        }
    }
    head = tail = nullptr;
    count = 0;
    capacity = 0;
    return 0;
}

void DL_CQueue::Push(const InputEvent& event)
{
    if (!tail) return;
    if (count < capacity) {
        ++count;
    } else {
        // When the ring is full, tail has caught up with head, so the oldest event is cleared and
        // head steps past it; with 3 nodes holding A, B and C, pushing D leaves B, C and D.
        tail->Release();
        head = static_cast<DL_CQueueNode*>(head->next);
    }
    tail->payload = event;
    tail = static_cast<DL_CQueueNode*>(tail->next);
}

bool DL_CQueue::Pop(InputEvent* out)
{
    if (count == 0 || !head) return false;
    *out = head->payload;
    head->Release();
    head = static_cast<DL_CQueueNode*>(head->next);
    --count;
    return true;
}
