// Shared libraries loaded at run time (the companion libraries beside the
// program, and the fixtures of the tests).
//
// Libraries are opened by absolute path only, so that the program never picks
// up a library of the same name from the search path or the current folder.
//
// Ordinals. Some companions are called by number rather than by name. ELF has
// no ordinals, so such a library exports one table:
//
//     extern "C" const PlatOrdinalEntry kotave_ordinals[] = {
//         {1, "KTZLB_Decompress"},
//         {2, "KTZLB_Compress"},
//         {0, nullptr},               // ordinal 0 ends the table
//     };
//
// and exports each named function as well. PlatDynLibSymbolByOrdinal finds
// the entry with the ordinal and looks its name up like PlatDynLibSymbol, so
// an entry whose function is missing gives an error, not a bad pointer. A
// library without the table has no ordinals. At most 65535 entries are read.
#pragma once
#include <cstdint>

struct PlatOrdinalEntry {
    uint16_t ordinal;
    const char *name;
};

#define PLAT_ORDINAL_TABLE_NAME "kotave_ordinals"

struct PlatDynLib;

// Error numbers in the manner of the system the engine was made for, for the
// "error number" shown in the load-failure message box.
enum {
    PLAT_DYNLIB_ERR_NOT_FOUND = 126,  // the library could not be loaded
    PLAT_DYNLIB_ERR_NO_SYMBOL = 127,  // the library has no such entry
    PLAT_DYNLIB_ERR_BAD_PATH = 161,   // the path is not absolute
};

// nullptr on failure (see PlatDynLibLastError); a relative path is refused.
PlatDynLib *PlatDynLibOpen(const char *absolutePath);
void *PlatDynLibSymbol(PlatDynLib *lib, const char *name);           // nullptr when missing
void *PlatDynLibSymbolByOrdinal(PlatDynLib *lib, uint16_t ordinal);  // nullptr when missing
void PlatDynLibClose(PlatDynLib *lib);                               // null does nothing
// A symbol of the program or of a library it was linked with; nullptr when
// none has it.
void *PlatProcessSymbol(const char *name);

// The last failure of the calling thread: its number (0 when none yet) and a
// text that says what failed (UTF-8, "" when none yet).
int PlatDynLibLastErrorCode(void);
const char *PlatDynLibLastError(void);
