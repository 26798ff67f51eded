#pragma once
// The client's start-up and end, as one function, so that the program's main
// and the tests run the same sequence.
#include <cstdint>
#include <functional>

// Refuses a second instance, zeroes the session, creates System, installs
// waiting program files, reads the command line (an empty one asks for the
// launcher), installs waiting pack patches, runs System::Init and the main
// loop, installs program files that arrived meanwhile, shuts down and opens
// the exit web page. Returns 0 on every path.
int32_t WinMain(void* instance, void* previous, const char* commandLine, int32_t showCommand);

// Called once System::Init has succeeded, before the main loop (the play
// test entry sets up its room here). None by default.
void SetAfterInitHook(std::function<void()> hook);
