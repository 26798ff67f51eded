#pragma once
// Bounded circular queue of preallocated nodes; a push into a full queue
// drops the oldest entry silently.
#include "Utility/InputEvent.h"
#include "Utility/ObjectBase.h"

class DL_CQueueNode : public ObjectBase {
public:
    int Release() override
    {
        payload = InputEvent{};
        return 0;
    }
    InputEvent payload;
};

class DL_CQueue : public ObjectBase {
public:
    explicit DL_CQueue(int32_t nodes);
    ~DL_CQueue() override;
    int Release() override;

    void Push(const InputEvent& event);
    // Returns false (and leaves out untouched) when the queue is empty.
    bool Pop(InputEvent* out);
    int32_t Count() const { return count; }

    DL_CQueueNode* head = nullptr;
    DL_CQueueNode* tail = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
