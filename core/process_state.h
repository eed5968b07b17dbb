// What the process entry (app/process_entry.cpp) finds out before start-up
// and every subsystem reads: the program's paths, the data a single-file game
// carries appended to the program, and the run's exit and restart state.
//
// Paths are code page 932 text. The native forms (gExePath, gExeDir) keep the
// real letter case because the file system is case-sensitive; the keys are the
// lower-cased forms that name the instance locks and the main window class.
#pragma once
#include <cstdint>

// Path buffers hold every path the system opens (PATH_MAX bytes with the
// terminator); a program whose path is longer cannot start and says so.
enum { kPathCap = 4096 };

extern char gExePath[kPathCap];     // the program file
extern char gExeDir[kPathCap];      // the program folder, ending with "\"
extern char gExePathKey[kPathCap];  // lower-cased gExePath, every "\" (and "/") -> ":"
extern char gExeDirKey[kPathCap];   // lower-cased gExeDir, every "\" (and "/") -> ":"
extern char gAppDataDir[kPathCap];
extern char gDocumentsDir[kPathCap];
extern char gWorkFolder[kPathCap];  // the working folder (start-up fills it)
// Native forms (UTF-8, "/"-separated, real case) for the operating system.
extern char gExePathNative[kPathCap];
extern char gExeDirNative[kPathCap];  // without a trailing "/"

struct AppendedDataInfo {
    uint8_t present;      // the program carries appended data
    uint32_t offset;      // O
    uint64_t fileLength;  // L
    uint32_t packOffset;  // relative to O
    uint32_t pictureSize;
};
extern AppendedDataInfo gAppendedData;
extern uint8_t gReleaseData;
extern uint8_t gScreensaverMode;
extern uint8_t gRestartRequested;
extern int gExitCode;  // 0, or 1 when the run failed to start or ended through a fatal error
extern int gShowCommand;
