// The process entry: instance locks, paths, appended data, and the run of
// start-up, main loop and shutdown.
#include "app/process_entry.h"

#include <csignal>
#include <cstring>
#include <string>

#include "app/frame_loop.h"
#include "app/screensaver.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "base/cp932.h"
#include "core/engine_lock.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "platform/backend.h"
#include "platform/events.h"
#include "platform/fonts.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/report.h"
#include "platform/sync.h"
#include "platform/text.h"

PlatInstanceLock *gInstanceMutexes[3];
PlatInstanceLock *gWindowClassLock;

// The program's KT_RES 201 value. The append tool patches the value in a copy
// of the program file; volatile keeps the compiler from folding it.
extern "C" __attribute__((used)) const volatile AppendedOffsetRecord gAppendedOffsetRecord = {
    {'K', 'T', '_', 'R', 'E', 'S', ' ', '2', '0', '1', 0xA5, 0x5A},
    4,
};

namespace {

// Native path -> code page 932 with "\" separators.
void NativeToEngine(const std::string &native, char *out, int cap)
{
    std::string cp932;
    PlatUtf8ToCp932(native.c_str(), &cp932);
    BoundedCopyCp932(out, (size_t)cap, cp932.c_str());
    ReplaceCharCp932(out, '/', '\\');
}

void SpecialFolder(int csidl, char *out)
{
    std::string native;
    out[0] = 0;
    if (PlatSpecialFolderPath(csidl, &native) == 0) {
        NativeToEngine(native, out, kPathCap);
    }
}

int ReadU32At(PlatFile *f, uint64_t offset, uint32_t *out)
{
    uint8_t b[4];
    if (PlatFileSeek(f, (int64_t)offset, PLAT_SEEK_SET) != (int64_t)offset || PlatFileRead(f, b, 4) != 4) {
        return -1;
    }
    *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return 0;
}

// "他のゲームの起動処理が終わらないため、起動できませんでした。"
const char kStartupBusyText[] =
    "\x91\xBC\x82\xCC\x83Q\x81[\x83\x80\x82\xCC\x8BN\x93\xAE\x8F\x88\x97\x9D\x82\xAA"
    "\x8FI\x82\xED\x82\xE7\x82\xC8\x82\xA2\x82\xBD\x82\xDF\x81"
    "A\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// "プログラムのパスが長すぎます。\n%d バイト未満の場所に置いてください。"
const char kPathTooLongText[] =
    "\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCC\x83p\x83X\x82\xAA\x92\xB7\x82\xB7\x82\xAC"
    "\x82\xDC\x82\xB7\x81"
    "B\n%d \x83o\x83"
    "C\x83g\x96\xA2\x96\x9E\x82\xCC\x8F\xEA\x8F\x8A\x82\xC9\x92u\x82\xA2\x82\xC4\x82\xAD"
    "\x82\xBE\x82\xB3\x82\xA2\x81"
    "B";

// The whole run between the platform's start and end. Every way it ends
// before start-up either hands over to the running instance of the same
// game (silently, as that one comes to the front) or says why.
void RunProcess(int argc, char **argv)
{
    // Several games may start at the same moment: the start-up lock only
    // keeps their path set-up apart, so each waits its turn.
    int lock = TakeInstanceMutex(0, "kotave1", kStartupLockWaitMs);
    if (lock != kLockTaken) {
        RefuseToStart(lock == kLockHeld ? kStartupBusyText : kLockUnusableText, 0);
        return;
    }
    if (InitPaths(nullptr) != 0) {
        ReleaseMutexes();
        RefuseToStart(kPathTooLongText, kPathCap);
        return;
    }
    lock = TakeInstanceMutex(1, gExePathKey, 0);
    if (lock != kLockTaken) {
        if (lock == kLockHeld)
            ActivateRunningInstance(gExePathKey);
        ReleaseMutexes();
        if (lock != kLockHeld)
            RefuseToStart(kLockUnusableText, 0);
        return;
    }
    ReleaseMutexAt(0);
    gShowCommand = 1;
    PlatSetCurrentDirectory(gExeDirNative);
    if (CheckAppendedData() < 0) {
        ReleaseMutexes();
        gExitCode = 1;
        return;
    }
    // A screen saver answers its command line; only a full run goes on.
    if (gScreensaverMode && RunScreensaverCommandLine(argc, argv) != 0)
        return;
    gEngineLock = PlatLockCreate();
    gEngineArgc = argc;
    gEngineArgv = argv;
    // A run that fails to start, or ends through a fatal error, is no
    // success: the process says so with status 1.
    int started = StartEngine();
    if (started == kStartupGoOn) {
        RunMainLoop();
    } else if (started != kStartupEndsHere) {
        gExitCode = 1;
    }
    if (gFatalErrorPending) {
        gExitCode = 1;
    }
    Shutdown();
    PlatLockDestroy(gEngineLock);
    gEngineLock = nullptr;
    ReleaseMutexes();
    if (gWindowClassLock) {
        PlatInstanceLockRelease(gWindowClassLock);
        gWindowClassLock = nullptr;
    }
    if (gRestartRequested) {
        RestartProgram(gExePathNative);
    }
}

}  // namespace

void MakePathKey(const char *cp932Path, char *out, int cap)
{
    BoundedCopyCp932(out, (size_t)cap, cp932Path);
    LowercaseAscii(out);
    ReplaceCharCp932(out, '\\', ':');
    ReplaceCharCp932(out, '/', ':');
}

void MakeWindowClassLockName(const char *classKey, char *out, int cap)
{
    FormatText(out, (size_t)cap, "window-class:%s", classKey);
}

int InitPaths(const char *programPath)
{
    std::string native;
    if (programPath) {
        native = programPath;
    } else if (PlatExecutablePath(&native) != 0) {
        return -1;
    }
    if (native.size() >= kPathCap) {
        return -1;
    }
    memcpy(gExePathNative, native.c_str(), native.size() + 1);
    size_t slash = native.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".")
        : slash == 0                             ? std::string("/")
                                                 : native.substr(0, slash);
    memcpy(gExeDirNative, dir.c_str(), dir.size() + 1);

    NativeToEngine(native, gExePath, kPathCap);
    NativeToEngine(dir, gExeDir, kPathCap - 1);
    size_t n = strlen(gExeDir);
    const char *last = Cp932FindLastChar(gExeDir, '\\');
    if (n == 0 || !last || last[1] != 0) {
        gExeDir[n] = '\\';
        gExeDir[n + 1] = 0;
    }
    MakePathKey(gExePath, gExePathKey, kPathCap);
    MakePathKey(gExeDir, gExeDirKey, kPathCap);
    SpecialFolder(PLAT_CSIDL_APPDATA, gAppDataDir);
    SpecialFolder(PLAT_CSIDL_PERSONAL, gDocumentsDir);
    return 0;
}

int TakeInstanceMutex(int slot, const char *name, uint32_t waitMs)
{
    if (slot < 0 || slot > 2 || gInstanceMutexes[slot]) {
        return kLockHeld;
    }
    int status = 0;
    gInstanceMutexes[slot] =
        waitMs ? PlatInstanceLockAcquire(name, waitMs, &status) : PlatInstanceLockTryAcquire(name, &status);
    if (gInstanceMutexes[slot]) {
        return kLockTaken;
    }
    return status == PLAT_PROC_ERR_HELD ? kLockHeld : kLockUnusable;
}

void ReleaseMutexAt(int slot)
{
    if (slot < 0 || slot > 2 || !gInstanceMutexes[slot]) {
        return;
    }
    PlatInstanceLockRelease(gInstanceMutexes[slot]);
    gInstanceMutexes[slot] = nullptr;
}

void ReleaseMutexes(void)
{
    ReleaseMutexAt(0);
    ReleaseMutexAt(1);
    ReleaseMutexAt(2);
}

void ActivateRunningInstance(const char *classKey)
{
    char name[kPathCap + 32];
    MakeWindowClassLockName(classKey, name, (int)sizeof name);
    PlatInstanceActivate(name);
}

uint32_t ReadAppendedOffsetResource(void) { return gAppendedOffsetRecord.value; }

uint64_t ReadAppendedHeader(const char *programPath, uint32_t offset)
{
    PlatFile *f = nullptr;
    if (PlatFileOpen(programPath, PLAT_OPEN_READ, &f) != 0) {
        return 0;
    }
    int64_t size = PlatFileSize(f);
    uint32_t magic = 0;
    if (offset != 0 && size >= 0 && (uint64_t)offset + kAppendedHeaderSize <= (uint64_t)size &&
        ReadU32At(f, offset, &magic) == 0 && magic == kAppendedMagic) {
        uint32_t packOffset = 0, pictureSize = 0;
        if (ReadU32At(f, (uint64_t)offset + 4, &packOffset) == 0 &&
            ReadU32At(f, (uint64_t)offset + 8, &pictureSize) == 0) {
            gAppendedData.packOffset = packOffset;
            gAppendedData.pictureSize = pictureSize;
            if (pictureSize != 0) {
                gScreensaverMode = 1;
            }
        }
    }
    PlatFileClose(f);
    return size > 0 ? (uint64_t)size : 0;
}

int HasAppendedMagic(const char *programPath, uint32_t offset)
{
    if (offset == 0) {
        return 0;
    }
    PlatFile *f = nullptr;
    if (PlatFileOpen(programPath, PLAT_OPEN_READ, &f) != 0) {
        return 0;
    }
    int64_t size = PlatFileSize(f);
    uint32_t magic = 0;
    int ok = size >= 0 && (uint64_t)offset + kAppendedHeaderSize <= (uint64_t)size &&
        ReadU32At(f, offset, &magic) == 0 && magic == kAppendedMagic;
    PlatFileClose(f);
    return ok ? 1 : 0;
}

int CheckAppendedDataOf(const char *programPath, uint32_t offset)
{
    uint64_t length = ReadAppendedHeader(programPath, offset);
    if (offset == 0) {
        ShowMessageF(nullptr, "FS");
        return -1;
    }
    if (offset == 4 || length == 0 || length == offset) {
        return 0;
    }
    if (!HasAppendedMagic(programPath, offset)) {
        return 0;
    }
    gAppendedData.present = 1;
    gAppendedData.offset = offset;
    gAppendedData.fileLength = length;
    gReleaseData = 1;
    return 1;
}

int CheckAppendedData(void) { return CheckAppendedDataOf(gExePathNative, ReadAppendedOffsetResource()); }

// Starts the program again with no arguments but its own path, through an
// explicit program path (no command line is parsed).
int RestartProgram(const char *programPath) { return PlatRestartProgram(programPath, nullptr); }

void Shutdown(void) { ShutdownEngine(); }

extern "C" void OnTerminateSignal(int)
{
    PlatNoteTerminationSignal();
    gTerminationRequested = 1;
    RequestSystemClose();
}

int KotaveMain(int argc, char **argv)
{
    // The system's request to end (a terminal, a session ending, kill) closes
    // the game as the user's close command does.
    std::signal(SIGTERM, OnTerminateSignal);
    std::signal(SIGINT, OnTerminateSignal);
    std::signal(SIGHUP, OnTerminateSignal);
    // Before any thread starts: the pictures, layers and surfaces of the
    // first scenes come from a heap whose first 24 MiB are huge pages. Where
    // a fresh page costs tens of microseconds (virtual machines), faulting
    // them in a page at a time took a third of the first frame.
    PlatPrepareHeap((size_t)24 << 20);
    // A platform that cannot be had as asked (said on standard error) ends
    // the run before anything starts.
    if (PlatInit() < 0) {
        gExitCode = 1;
    } else {
        // The font list (start-up step 14) is read from fontconfig while the
        // steps before it run.
        PlatFontPrefetch();
        RunProcess(argc, argv);
    }
    PlatReportSetFrames(gFrameCount);
    PlatReportSetExitCode(gExitCode);
    PlatShutdown();
    return gExitCode;
}
