// The program's own libraries, "libkotave_*.so" beside the program: the parts
// that pull in large system libraries (the SDL backend, FFmpeg for compressed
// WAVE, GIO for opening documents). Each is opened the first time it is
// needed, so a run that never needs one never loads it nor what it brings.
#pragma once
#include <string>

struct PlatDynLib;

// Every build stamps the program and each of its libraries with one mark of
// its own, which a library gives from a function of this name. A library that carries
// another mark (or none) was built from other sources: the tables the program
// and the library hand each other may no longer match, so it is refused
// rather than called.
#define PLAT_PROGRAM_LIBRARY_STAMP_NAME "kotave_program_library_stamp"

// Opens file from the program's folder, kept open to the end of the process.
// nullptr when it cannot be loaded or carries another build's stamp, with
// *error saying why (the loader's reason, which names the library).
PlatDynLib *PlatOpenProgramLibrary(const char *file, std::string *error);
