// The program's own libraries, "libkotave_*.so" beside the program: the parts
// that pull in large system libraries (the SDL backend, FFmpeg for compressed
// WAVE, GIO for opening documents). Each is opened the first time it is
// needed, so a run that never needs one never loads it nor what it brings.
#pragma once
#include <string>

struct PlatDynLib;

// Opens file from the program's folder, kept open to the end of the process.
// nullptr when it cannot be loaded, with *error saying why (the loader's
// reason, which names the library).
PlatDynLib *PlatOpenProgramLibrary(const char *file, std::string *error);
