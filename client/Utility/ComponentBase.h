#pragma once
// Base of every manager, screen, popup and control: id, active and
// input-enabled flags, and the optional key and mouse event queues through
// which the input router hands events to the component.
#include "Utility/DL_CQueue.h"
#include "Utility/ObjectBase.h"

class ComponentBase : public ObjectBase {
public:
    ComponentBase() = default;
    // A component that is deleted leaves the router's lists (ObjectBase) and
    // frees its queues.
    ~ComponentBase() override;
    int Release() override = 0;
    const char* GetName() override { return nullptr; }
    uint32_t GetId() override { return id; }
    virtual int Init(uint32_t newId, int32_t param) = 0;
    virtual int Update() = 0;
    virtual int ProcessKeyEvents() { return 0; }
    virtual int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) { return 0; }

    void Reset();

    DL_CQueue* GetKeyQueue() const { return keyQueue; }
    DL_CQueue* GetMouseQueue() const { return mouseQueue; }
    int32_t IsKeyInputOn() const { return keyInputOn; }
    int32_t IsMouseInputOn() const { return mouseInputOn; }
    int32_t IsActive() const { return active; }
    int32_t IsInputEnabled() const { return inputEnabled; }
    void SetInputEnabled(int32_t flag) { inputEnabled = flag; }
    void SetCursorTracking(int32_t flag) { trackCursor = flag; }
    int32_t IsCursorTracking() const { return trackCursor; }

    // keyNodes: how many keys the queue holds between two frames (0: the
    // usual 20; a full queue drops its oldest key).
    int32_t EnableInput(int32_t keys, int32_t mouse, int32_t keyNodes = 0);
    void DisableInput();

    uint32_t id = 0;
    int32_t word1 = 0, word2 = 0, word3 = 0;
    int32_t active = 1;
    int32_t inputEnabled = 1;
    int32_t trackCursor = 0;
    int32_t keyInputOn = 0;
    int32_t mouseInputOn = 0;
    DL_CQueue* keyQueue = nullptr;
    DL_CQueue* mouseQueue = nullptr;
};
