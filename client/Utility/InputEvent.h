#pragma once
// One key or mouse event as the input router hands it to a component.
#include <cstdint>

struct InputEvent {
    int32_t value = 0;    // key code, button or packed cursor position
    int32_t type = 0;     // 1 press, 2 release, 3 double click, 4 hover hold, 5 move / hold end, 11 enter, 12 leave
    int32_t code = 0;
    // 0 in the components' queues; in the router's raw mouse ring, the
    // cursor where the event happened (Input::PackCursor).
    int32_t reserved = 0;
    double timeStamp = 0; // device time stamp (ms) of lane keys
};
static_assert(sizeof(InputEvent) == 24, "InputEvent is a 24-byte record");
