#pragma once
// The login screen (screen 1).
// INTERIM (login screen issue): only what the screen base calls, under its
// final name; the screen itself comes with the login issue.
#include "Interface/StateBase.h"

class StateLogin : public StateBase {
public:
    // busy = flag; the connecting animation stops.
    void SetLoginBusy(int32_t flag) { busy = flag; }
    int32_t IsLoginBusy() const { return busy; }

protected:
    int32_t busy = 0;
};
