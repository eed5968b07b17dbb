// Engine start-up: the fixed, ordered table of start-up steps, the system
// probe and the one-time engine tables.
//
// Every step of the table runs in order; a step returns kStartupGoOn, or the
// result StartEngine ends with. A step whose subsystem is not built yet
// stands in with the result start-up needs to go on and is listed in the run
// report's placeholder steps.
#pragma once
#include <cstdint>

struct PlatDynLib;

// Results of a start-up step and of StartEngine. Only a failure makes the
// process exit with status 1.
enum {
    kStartupGoOn = 0,
    kStartupFailed = -1,        // a step failed: the run ends
    kStartupDataSetFailed = 1,  // the compiled data set failed to load; the quit request is set
    kStartupEndsHere = 2,       // the run ends as it should: a command-line action, another instance
};

enum { kStartupStepCount = 43 };

struct StartupStep {
    int number;  // 1..43
    const char *name;
    int (*run)(void);
    uint8_t placeholder;  // stands in for a subsystem not built yet
};
extern const StartupStep gStartupSteps[kStartupStepCount];

extern uint8_t gEngineInitDone;
extern char gScratchText[1024];
extern uint8_t gTimerPeriodSet;

struct TouchDll {
    PlatDynLib *module;
    void *KTTCH_DLLVersion;
    void *KTTCH_DecodeGesture;
    void *KTTCH_RegisterTouchWindow;
    void *KTTCH_UnregisterTouchWindow;
    void *KTTCH_TouchInfo;
};
extern TouchDll gTouchDll;

// The process arguments, for the copy of the command line (step 1).
extern int gEngineArgc;
extern char **gEngineArgv;

// One of the one-time engine tables built by InitEngineGlobals, in order.
struct EngineTableBuilder {
    const char *name;
    void (*build)(void);  // null: the table's subsystem is not built yet
};
extern const EngineTableBuilder gEngineTableBuilders[];
extern const int gEngineTableBuilderCount;

int StartEngine(void);

// "エラー": the caption of the start-up message boxes.
extern const char kCaptionError[];
// A start-up check that cannot let the run begin says why in a box with
// kCaptionError (text a format, value its one number) and makes the process
// end with exit status 1. kStartupFailed.
int RefuseToStart(const char *text, int value);
// "多重起動の確認に使うロックを作成できませんでした。": no instance lock can be made.
extern const char kLockUnusableText[];
// Registers the row jobs of the compositor, the scalers and the resampling
// and fills the frame step's hooks (renderWindow, presentWindow,
// resetDirtyRects) and the window procedure's (redrawWindow,
// isWindowedPresent) with graphics/'s functions (the last start-up step;
// tests of the layers).
void InstallGraphicsFrameHooks(void);
// Runs steps first..last of the table (tests); same results as StartEngine.
int RunStartupSteps(int first, int last);
int InitEngineGlobals(void);
int ProbeSystem(void);
int GetWindowsVersionCode(uint32_t buildNumber);
int DetectDirectXVersion(uint32_t *major, uint32_t *minor, char *letter);
uint64_t MakeFileVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
int CompareFileVersions(uint64_t x, uint64_t y);
// The fixed file version of a system file; -1 when it cannot be read.
int GetFileVersion(const char *fileName, uint64_t *version);
int ProbeWorkFolderWritable(void);
int InitTimerResolution(void);
void EndTimerPeriod(void);
int DisableDesktopComposition(void);
int LoadTouchDll(void);
void FreeTouchDll(void);
// The back-buffer size for a game size on a screen: the game size, or half
// the screen (each side) when the game is wider or taller than the screen.
void BackBufferSizeFor(int32_t gameW, int32_t gameH, int32_t screenW, int32_t screenH, int32_t *outW,
                       int32_t *outH);
