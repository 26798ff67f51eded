#pragma once
// The two frame timers: TickTimer samples the millisecond clock once a frame
// and is the time base of the whole client; SystemTimer samples the
// high-resolution counter.
#include "Utility/ComponentBase.h"

class TimerBase : public ComponentBase {
public:
    int Release() override { return 0; }
    int Init(uint32_t newId, int32_t param) override
    {
        id = newId;
        return 1;
    }
    int Update() override = 0;
    // Slot 8: restarts the timer from its clock.
    virtual uint32_t Reset() = 0;

    uint32_t GetTime() const { return now; }
    uint32_t GetDelta() const { return delta; }
    // True when now - *stamp (unsigned) exceeds ms; reset == 1 then restamps.
    bool HasElapsed(uint32_t* stamp, uint32_t ms, int32_t reset)
    {
        if (static_cast<uint32_t>(now - *stamp) > ms) {
            if (reset == 1) *stamp = now;
            return true;
        }
        return false;
    }

    uint32_t now = 0;
    uint32_t last = 0;
    uint32_t delta = 0;
};

class TickTimer : public TimerBase {
public:
    TickTimer();
    ~TickTimer() override;
    int Update() override;
    uint32_t Reset() override;
};

class SystemTimer : public TimerBase {
public:
    SystemTimer();
    ~SystemTimer() override;
    int Update() override;
    uint32_t Reset() override;
    double GetSeconds();

    int64_t counterStart = 0;
    int64_t frequency = 0;
    double secondsPerCount = 0;
    double elapsedSeconds = 0;
    double previousElapsedSeconds = 0;
};

extern TickTimer* g_TickTimer;
extern SystemTimer* g_SystemTimer;

// The tick timer's time, for code that may run while there is no tick timer:
// then 0, or the millisecond clock.
uint32_t TickTimeOrZero();
uint32_t TickTimeOrClock();
