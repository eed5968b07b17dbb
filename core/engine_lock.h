// The engine lock: the one recursive lock that guards state shared between
// the thread that runs the frame step, the main thread's window procedures,
// the workers and the sound thread. The process entry makes it before
// start-up and destroys it after shutdown; outside a run (tests) it is null
// and taking it does nothing.
#pragma once

struct PlatLock;

extern PlatLock *gEngineLock;
