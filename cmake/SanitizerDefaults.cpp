// Defaults the sanitizer runtimes ask for at start-up. Only linked into the
// sanitized build, into every program of it, so a program needs no
// environment to run clean (the e2e tests start the client as a child).
// The leak suppressions are those of tests/lsan.supp: leaks inside the system
// libraries themselves, never the program's own allocations.
extern "C" {

const char* __lsan_default_suppressions()
{
    return
#include "LsanSuppressions.inc"
        "";
}

// The page module and WebKit's libraries come in through dlopen, so their
// thread-locals live in dynamic TLS blocks, whose ranges this runtime's
// tracking of __tls_get_addr gets wrong under this C library: the leak
// check's tracer then faults at exit. Without that tracking the leak check
// runs (those blocks are not scanned for pointers).
//
// A program may give its own options instead (v7_asan_program_options,
// these among them).
__attribute__((weak)) const char* v7_asan_program_options();

const char* __asan_default_options()
{
    return v7_asan_program_options ? v7_asan_program_options() : "intercept_tls_get_addr=0";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

} // extern "C"
