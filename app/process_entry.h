// The process entry: one instance per program file (and per program folder,
// see app/startup.h), the program's paths, the data a single-file game carries
// appended to the program, and the run of start-up, main loop and shutdown.
//
// Paths are code page 932 text. The native forms (gExePath, gExeDir) keep the
// real letter case because the file system is case-sensitive; the keys are the
// lower-cased forms that name the instance locks and the main window class.
#pragma once
#include <cstdint>

struct PlatLock;

enum { kPathCap = 1024 };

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

struct PlatInstanceLock;
extern PlatInstanceLock *gInstanceMutexes[3];  // [0] "kotave1", [1] per path, [2] per folder
// Held from the creation of window 0 to the end of the run: it stands for the
// main window's class, so a second instance can find and activate this one.
extern PlatInstanceLock *gWindowClassLock;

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
extern int gExitCode;
extern int gShowCommand;
extern PlatLock *gEngineLock;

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
int TakeInstanceMutex(int slot, const char *name);  // 0 taken, -1 held elsewhere / failed
// The lock name of a window class (see gWindowClassLock).
void MakeWindowClassLockName(const char *classKey, char *out, int cap);
// The lower-cased key of a code page 932 path: "/" and "\" become ":".
void MakePathKey(const char *cp932Path, char *out, int cap);
int RestartProgram(const char *programPath);
void Shutdown(void);
