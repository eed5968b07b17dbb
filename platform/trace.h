// The trace file: where the engine's diagnostic lines (DebugTrace, the system
// report) go. KOTAVE_TRACE=file names it; without it the lines go nowhere and
// cost one test of a flag.
#pragma once

// 1 when KOTAVE_TRACE names a file that could be opened for appending. The
// setting is read at the first call (and again after PlatTraceReopen).
int PlatTraceEnabled(void);
// Appends the UTF-8 text and a line feed as one write, so lines of several
// threads never interleave. Does nothing when tracing is off.
void PlatTraceWriteLine(const char *utf8);
// Tests: closes the file and reads KOTAVE_TRACE again at the next call.
void PlatTraceReopen(void);
