// The system values computed from the engine's state (time, clocks and
// timers, command line, dropped files, call frames and task locals, loop
// counter, folders, frame counters, window events, mouse positions, the key
// and joystick tables, the message text, the object contexts), registered in
// the system value table of script/machine/system_values.h.
#pragma once
#include <cstdint>

// Registers the readers and writers of every value this module computes.
void InstallEngineSystemValues(void);
