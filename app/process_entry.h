// The process entry: one instance per program file (and per program folder,
// see app/startup.h), the program's paths, the data a single-file game carries
// appended to the program, and the run of start-up, main loop and shutdown.
// What it finds out lives in core/process_state.h; the engine lock it makes,
// in core/engine_lock.h.
#pragma once
#include <cstdint>

#include "core/process_state.h"

struct PlatInstanceLock;
extern PlatInstanceLock *gInstanceMutexes[3];  // [0] "kotave1", [1] per path, [2] per folder
// Held from the creation of window 0 to the end of the run: it stands for the
// main window's class, so a second instance can find and activate this one.
extern PlatInstanceLock *gWindowClassLock;

// "KTER" as the little-endian u32 read at O.
const uint32_t kAppendedMagic = 0x5245544Bu;

// The patchable record in the program that holds O (the program's KT_RES 201
// value). Its 12-byte mark lets the append tool find it in the program file;
// the value is O, 4 when nothing is appended. The mark is the bytes
// "KT_RES 201" followed by 0xA5 0x5A; it must appear once in the program.
struct AppendedOffsetRecord {
    unsigned char mark[12];
    uint32_t value;
};
enum { kAppendedRecordSize = 16, kAppendedHeaderSize = 16 };

int KotaveMain(int argc, char **argv);
int InitPaths(const char *programPath);
int CheckAppendedData(void);
int CheckAppendedDataOf(const char *programPath, uint32_t offset);
uint32_t ReadAppendedOffsetResource(void);
uint64_t ReadAppendedHeader(const char *programPath, uint32_t offset);
int HasAppendedMagic(const char *programPath, uint32_t offset);
void ActivateRunningInstance(const char *classKey);
void ReleaseMutexes(void);
void ReleaseMutexAt(int slot);
// Takes the instance lock of a slot, waiting up to waitMs (real time) for
// another holder to let go: kLockTaken, kLockHeld (another instance holds it)
// or kLockUnusable (no lock can be made here).
enum { kLockTaken = 0, kLockHeld = -1, kLockUnusable = -2 };
int TakeInstanceMutex(int slot, const char *name, uint32_t waitMs);
// How long a game waits for another one's path set-up (the start-up lock
// "kotave1" guards only that) before it says it cannot start.
enum { kStartupLockWaitMs = 5000 };
// The lock name of a window class (see gWindowClassLock).
void MakeWindowClassLockName(const char *classKey, char *out, int cap);
// The lower-cased key of a code page 932 path: "/" and "\" become ":".
void MakePathKey(const char *cp932Path, char *out, int cap);
int RestartProgram(const char *programPath);
void Shutdown(void);
