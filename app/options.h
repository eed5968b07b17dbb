// The copy of the command line that scripts read, the engine option file
// "ktcfg.dat" written by the settings tool, the save-folder file "ktsfs.dat",
// and the command-line actions "/ktcfg" and "/info".
//
// The engine only reads the two files. A missing file leaves the defaults.
#pragma once
#include <cstdint>

#include "core/engine_options.h"

// Fills gCommandLine from the process arguments (code page 932).
int CopyCommandLine(int argc, char **argv);
void FreeCommandLine(void);
// Reads "ktcfg.dat" in the program folder; 0 also when it is missing.
int ReadEngineOptions(void);
// Applies option values (the file's 32 values, zero-filled) to the settings.
void ApplyEngineOptions(const uint32_t *values);
// Reads "ktsfs.dat" and builds gSaveFolder; 0.
int ChooseSaveFolder(void);
// Reads up to 32 little-endian values of a file in the program folder into
// values (zero-filled). 0 when read, -1 when the file cannot be opened.
int ReadOptionValues(const char *fileName, uint32_t *values);
// Default values of every option setting (tests).
void ResetEngineOptions(void);

// The first argument's action: 1 when it is "/ktcfg" or "/info" (any case)
// and the action was carried out (start-up then ends), else 0.
int RunCommandLineAction(void);
// "/ktcfg": starts the settings tool beside the program.
int StartSettingsTool(void);
// "/info": the licence notice of the libraries the engine uses.
extern const char kLicenceText[];
