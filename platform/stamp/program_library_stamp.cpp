// The stamp of a program library: compiled into each of the program's own
// libraries with the build's KOTAVE_PROGRAM_STAMP, and checked by
// PlatOpenProgramLibrary (platform/program_library.h) before the library is
// used. Not part of the engine itself, whose copy of the stamp is in
// platform/program_library.cpp.
#include "platform/program_library.h"

#ifndef KOTAVE_PROGRAM_STAMP
#error "KOTAVE_PROGRAM_STAMP is set by the build"
#endif

extern "C" __attribute__((visibility("default"))) const char kotave_program_library_stamp[] =
    KOTAVE_PROGRAM_STAMP;
