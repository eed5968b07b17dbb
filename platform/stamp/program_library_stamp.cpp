// The stamp of a program library: compiled into each of the program's own
// libraries with the build's KOTAVE_PROGRAM_STAMP, and checked by
// PlatOpenProgramLibrary (platform/program_library.h) before the library is
// used. Not part of the engine itself, whose copy of the stamp is in
// platform/program_library.cpp.
#include "platform/program_library.h"

#ifndef KOTAVE_PROGRAM_STAMP
#error "KOTAVE_PROGRAM_STAMP is set by the build"
#endif

// A function rather than an array: a program may hold several of its
// libraries at once (a test program links the SDL one), and each answers for
// itself, where exported data objects of one name in two libraries would be
// one object twice.
extern "C" __attribute__((visibility("default"))) const char *kotave_program_library_stamp(void)
{
    return KOTAVE_PROGRAM_STAMP;
}
