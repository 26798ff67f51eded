#pragma once
// GTK 3 start-up, once a process, for the parts of the layer that show GTK
// windows (message boxes, the launcher's dialogs, the browser windows).
//
// GTK runs on the thread that started it: call EnsureGtk and every GTK
// function from the main thread only. GTK is started on X11 (the game
// window is an X11 window) and keeps the process's C locale, so number
// parsing and formatting stay as they were.
namespace plat {

// What GTK reads from the environment, set first thing in main, before any
// thread is made (getenv takes no lock: the environment must not change
// while another thread may read it). Programs that start GTK call it; GTK
// starts without it too, only heavier.
void SetGtkEnvironment();

// Starts GTK the first time it is called; later calls return the first
// answer. False when there is no X display to open (no DISPLAY, or the
// server refuses), and then no GTK function may be called.
bool EnsureGtk();

} // namespace plat

namespace plat {

// Runs what waits in GTK's main context (the browser pages' events), without
// blocking; nothing before GTK was started. The main loop calls it every pass.
void PumpGtk();
// Sleeps ms milliseconds, running GTK's main context meanwhile.
void SleepPumpingGtk(unsigned ms);

} // namespace plat
