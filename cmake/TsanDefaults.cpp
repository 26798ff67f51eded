// Defaults the thread sanitizer's runtime asks for at start-up. Only linked
// into the V7_TSAN build, so a program needs no environment to run checked.
// The suppressions are those of tests/tsan.supp: races inside the system
// libraries themselves, never the program's own data.
extern "C" {

const char* __tsan_default_options() { return "second_deadlock_stack=1:history_size=4"; }

const char* __tsan_default_suppressions()
{
    return
#include "TsanSuppressions.inc"
        "";
}

} // extern "C"
