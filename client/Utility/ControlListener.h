#pragma once
// Interface through which controls report to the window that owns them.
#include <cstdint>

class ControlListener {
public:
    virtual ~ControlListener() = default;
    virtual int OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra) = 0;
    virtual int OnChildNotify(int32_t code, uint32_t id, int32_t data, int32_t value) { return 0; }
};
