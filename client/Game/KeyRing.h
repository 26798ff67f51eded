#pragma once
// Lane key presses and releases waiting for the chart's next step, with the
// up/down state of every lane so that a key repeat or a release without a
// press is refused at the door.
#include <cstdint>

struct KeyEvent {
    uint16_t lane;   // 0..6
    uint16_t up;     // 0 press, 1 release
    uint32_t time;   // milliseconds of the chart clock
};

class KeyRing {
public:
    static constexpr uint32_t kSize = 128;
    static constexpr int kLanes = 7;

    KeyRing() { Reset(); }
    // 1 stored, 0 refused (bad lane or flag, ring full, repeat of the lane's state).
    int Push(uint32_t lane, uint32_t up, uint32_t time);
    // 0 when empty, else copies the oldest event and returns 1.
    int Pop(KeyEvent* out);
    void Reset();
    bool IsLaneUp(int lane) const { return lane >= 0 && lane < kLanes && m_laneUp[lane] == 1; }

private:
    KeyEvent m_events[kSize];
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint16_t m_laneUp[kLanes];
};
