// Engine start-up: the ordered step table, the system probe and the one-time
// engine tables.
#include "app/startup.h"

#include <cstring>
#include <ctime>
#include <string>

#include "app/display_settings_cmd.h"
#include "app/compiler_link.h"
#include "app/cursor_command.h"
#include "app/frame_loop.h"
#include "app/input_box.h"
#include "app/menu_commands.h"
#include "app/menus.h"
#include "app/object_roots.h"
#include "app/options.h"
#include "app/process_entry.h"
#include "app/tray_icon.h"
#include "app/window_create.h"
#include "app/system_utility_cmd.h"
#include "app/window_commands.h"
#include "app/window_proc.h"
#include "base/cp932.h"
#include "core/display_state.h"
#include "core/engine_lock.h"
#include "core/errors.h"
#include "core/input_state.h"
#include "core/object_tree.h"
#include "core/random.h"
#include "core/shared_settings.h"
#include "core/system_info.h"
#include "core/system_report.h"
#include "core/window_records.h"
#include "core/worker_pool.h"
#include "graphics/back_buffer.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/compositor.h"
#include "graphics/text/font_slots.h"
#include "graphics/pictures/frame_file_cmd.h"
#include "graphics/image_object_cmd.h"
#include "graphics/ops/image_resample.h"
#include "graphics/pictures/image_webp.h"
#include "graphics/pictures/layer_save.h"
#include "graphics/layer_save_record.h"
#include "graphics/present.h"
#include "media/emote/emote_host.h"
#include "media/movie/layer_movie.h"
#include "media/movie/layer_movie_cmd.h"
#include "media/movie/flash.h"
#include "media/movie/window_movie.h"
#include "media/sound/sound_commands.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_thread.h"
#include "graphics/scalers.h"
#include "graphics/blend/span_kernels.h"
#include "graphics/text/text_commands.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/gpu.h"
#include "platform/process.h"
#include "platform/report.h"
#include "platform/sync.h"
#include "render/device.h"
#include "render/emote_draw.h"
#include "render/renderer.h"
#include "resources/compression.h"
#include "resources/descramble.h"
#include "resources/pack_index.h"
#include "script/commands/small_commands.h"
#include "script/machine/arg_decoder.h"
#include "script/data_set.h"
#include "script/machine/expr_machine.h"
#include "script/message_text.h"
#include "script/project_settings.h"
#include "script/machine/runner.h"
#include "script/save/save_commands.h"
#include "script/machine/variables.h"

uint8_t gEngineInitDone;
char gScratchText[1024];
uint8_t gTimerPeriodSet;
TouchDll gTouchDll;
int gEngineArgc;
char **gEngineArgv;

// "エラー"
const char kCaptionError[] = "\x83G\x83\x89\x81[";
// "多重起動の確認に使うロックを作成できませんでした。"
const char kLockUnusableText[] =
    "\x91\xBD\x8F"
    "d\x8BN\x93\xAE\x82\xCC\x8Am\x94"
    "F\x82\xC9\x8Eg\x82\xA4\x83\x8D\x83"
    "b\x83N\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81"
    "B";

int RefuseToStart(const char *text, int value)
{
    ShowMessageF(kCaptionError, text, value);
    gExitCode = 1;
    return kStartupFailed;
}

namespace {
// "Windows95/NT3.5/NT4 では起動できません。"
const char kOldSystemText[] =
    "Windows95/NT3.5/NT4 \x82\xC5\x82\xCD\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\x81"
    "B";
// "ウィンドウが生成できませんでした。"
const char kWindowFailedText[] = "\x83"
                                 "E\x83"
                                 "B\x83\x93\x83h\x83"
                                 "E\x82\xAA\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82"
                                 "\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
                                 "B";
// "プロジェクト設定(ktcfg.kbn)を含むパックファイルがありません。\n
//  スクリプトコンパイラ(system\KTCom\KTCom)が見つかりません。"
const char kNoReleaseDataText[] =
    "\x83v\x83\x8D\x83W\x83"
    "F\x83N\x83g\x90\xDD\x92\xE8(ktcfg.kbn)\x82\xF0\x8A\xDC\x82\xDE\x83p\x83"
    "b\x83N\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\n\x83X\x83N\x83\x8A\x83v\x83g\x83R\x83\x93\x83p\x83"
    "C\x83\x89(system\\KTCom\\KTCom)\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";

uint8_t sSnappyLoaded;

void BuildScratchText(void) { BoundedCopyCp932(gScratchText, sizeof gScratchText, "revevatok"); }

void SeedGenerators(void)
{
    SeedRandom(PlatClockMs());
    CrtSeedRandom((uint32_t)PlatUnixSeconds());
}

void BuildBlendTables(void) { InitBlendTables(); }

void BuildMessageTextState(void) { CreateMessageTextState(); }

void FillCommandOptions(void) { memset(gCommandOptions, 1, sizeof gCommandOptions); }

void DetectDirectX(void)
{
    uint32_t major = 0, minor = 0;
    char letter = 0;
    DetectDirectXVersion(&major, &minor, &letter);
    gDirectXVersion = major;
}

// ---- the steps --------------------------------------------------------------

int StepOptions(void)
{
    CopyCommandLine(gEngineArgc, gEngineArgv);
    ReadEngineOptions();
    ChooseSaveFolder();
    return 0;
}

int StepSpanKernels(void)
{
    InstallSpanKernels(gUseSse, gUseSse2);
    return 0;
}

int StepProbeSystem(void)
{
    ProbeSystem();
    return 0;
}

int StepRefuseOldSystems(void)
{
    if (gSystemInfo.osCode >= 1 && gSystemInfo.osCode <= 19) {
        ShowMessageF(kCaptionError, kOldSystemText);
        return -1;
    }
    return 0;
}

int StepDescrambleTables(void)
{
    InitDescrambleTables();
    return 0;
}

int StepCommandLineActions(void) { return RunCommandLineAction() ? kStartupEndsHere : kStartupGoOn; }

// The companion libraries are opened on their first use; start-up only
// makes sure they are there, and loads a missing one at once for its box.
int StepZlib(void)
{
    PrepareZlibDll();
    return 0;
}

int StepPng(void)
{
    PreparePngDll();
    return 0;
}

int StepSnappy(void)
{
    sSnappyLoaded = PrepareSnappyDll() == 0 ? 1 : 0;
    return 0;
}

int StepPackIndex(void) { return BuildPackIndex() != 0 ? -1 : 0; }

int StepRequireSnappy(void) { return sSnappyLoaded ? 0 : -1; }

int StepFolderLock(void)
{
    if (gAppendedData.present) {
        return 0;
    }
    int lock = TakeInstanceMutex(2, gExeDirKey, 0);
    if (lock != kLockTaken) {
        // Another game runs from this folder: it is brought to the front and
        // this one ends without a word. A lock that cannot be made is said.
        if (lock == kLockHeld)
            ActivateRunningInstance(gExePathKey);
        ReleaseMutexes();
        return lock == kLockHeld ? kStartupEndsHere : RefuseToStart(kLockUnusableText, 0);
    }
    ReleaseMutexAt(1);
    return 0;
}

// A debug run (no pack holds the project settings) takes its compiled files
// from the script compiler. Without one the run cannot go on, and says so.
int StepCompilerLink(void)
{
    if (!gReleaseData) {
        if (CheckCompilerPresent() != 0) {
            ShowMessageF(kCaptionError, kNoReleaseDataText);
            return -1;
        }
        return RunScriptCompiler() != 0 ? -1 : 0;
    }
    BoundedCopyCp932(gWorkFolder, sizeof gWorkFolder, gExeDir);
    return 0;
}

int StepEngineGlobals(void)
{
    InitEngineGlobals();
    return 0;
}

int StepWorkFolderWritable(void)
{
    ProbeWorkFolderWritable();
    return 0;
}

int StepCommonControls(void)
{
    return 0;  // nothing to initialise on this system
}

int StepWindowRecords(void) { return CreateWindowRecords() != 0 ? -1 : 0; }

// Window 0's game size, show flag and title, the sound, logic-thread and
// debug modes, the window-frame options and the file-source order.
int StepProjectSettings(void) { return LoadProjectSettings() != 0 ? -1 : 0; }

int StepDesktopComposition(void)
{
    if (gDisableDesktopComposition && gSystemInfo.osCode >= 65) {
        DisableDesktopComposition();
    }
    return 0;
}

int StepBackBuffer(void)
{
    if (!gWindows[0]) {
        return 0;
    }
    if (gScreensaverMode) {
        gWindows[0]->width = gScreenSize.w;
        gWindows[0]->height = gScreenSize.h;
    }
    int32_t w = gWindows[0]->width, h = gWindows[0]->height;
    gClientSize.w = w;
    gClientSize.h = h;
    BackBufferSizeFor(w, h, gScreenSize.w, gScreenSize.h, &gBackBufferSize.w, &gBackBufferSize.h);
    // Reports a bad size (its box and kErrOutOfMemory) or no memory (kErrFileNoMemory), both
    // fatal: start-up goes on with the quit request set.
    ReallocBackBuffer(gBackBufferSize.w, gBackBufferSize.h);
    return 0;
}

int StepInitWindow0(void)
{
    if (gWindows[0]) {
        InitWindowRecord(gWindows[0], gWindowTitle);
    }
    gWindowStates[0] = WINDOW_STATE_CREATED;
    return 0;
}

int StepCreateWindow0(void)
{
    if (!gWindows[0] || !CreateEngineWindow(gWindows[0], gWindowTitle)) {
        ShowMessageF(kCaptionError, kWindowFailedText);
        return -1;
    }
    char name[kPathCap + 32];
    MakeWindowClassLockName(gExePathKey, name, (int)sizeof name);
    if (!gWindowClassLock) {
        gWindowClassLock = PlatInstanceLockTryAcquire(name, nullptr);
    }
    return 0;
}

int StepScreensaverInput(void)
{
    return 0;  // no input method is attached to the window on this system
}

int StepTimerResolution(void)
{
    InitTimerResolution();
    return 0;
}

int StepDesktopDepth(void)
{
    gDesktopBitsPerPixel = gSystemInfo.screenBitsPerPixel;
    return 0;
}

int StepMenuStrip(void) { return CreateMenuBarWindow(); }

int StepObjectRoots(void)
{
    CreateObjectRoots(gClientSize.w, gClientSize.h);
    return 0;
}

// Sound on (1) or required (2): the device must open. Without it the run goes
// on silent, unless sound is required.
int StepSoundDevice(void)
{
    if (gSoundMode == 0) {
        return 0;
    }
    if (InitDirectSound()) {
        gSoundMode = 1;
        return 0;
    }
    int required = gSoundMode == 2;
    gSoundMode = 0;
    // The box (when there was one) says why, not what follows: the player
    // hears it here.
    SayToAuthor(required
                    ? "no sound device could be opened, and the game requires sound (sound 2): the run ends"
                    : "no sound device could be opened: the game goes on without sound");
    return required ? -1 : 0;
}

int StepJoysticks(void)
{
    gJoysticksPresent = InitJoysticks() ? 1 : 0;
    return 0;
}

int StepFrameClock(void)
{
    gFrameClock.now = 0;
    return 0;
}

int StepStartTime(void)
{
    PlatLocalTimeNow(&gSystemInfo.startTime);
    return 0;
}

// The E-mote player library, on every system this engine runs on (its OS
// code is above the line). With it the layers are drawn on the card, and
// fullscreen keeps the desktop's mode; EGL starts now on a thread of its
// own, and step 42 makes the device once it is ready.
int StepEmoteProbe(void)
{
    if (gSystemInfo.osCode >= 65)
        LoadEmoteDriver();
    if (gEmoteAvailable) {
        gGpuDrawing = 1;
        gFullscreenChangesMode = 0;
        StartCardEarly();
    }
    return 0;
}

int StepTouch(void)
{
    if (gSystemInfo.osCode >= 80) {
        LoadTouchDll();
    }
    return 0;
}

int StepWebp(void)
{
    PrepareWebpDll();
    return 0;
}

// The report, and the mode list the card's device traces when it is made.
int StepSystemReport(void)
{
    gListDisplayModesHook = ListDisplayModes;
    if (gGpuDrawing)
        DumpSystemInfo();
    return 0;
}

// The compiled data set and the task "SYSTEM" at "SYSTEM_START".
int StepCompiledData(void)
{
    RegisterScriptCommands();
    RegisterImageCommands();
    RegisterTextCommands();
    RegisterSoundCommands();
    RegisterMovieCommands();
    RegisterFlashCommands();
    RegisterFrameFileCommands();
    RegisterLayerMovieCommands();
    RegisterEmoteCommands();
    RegisterDisplaySettingsCommand();
    RegisterWindowCommands();
    RegisterMenuCommands();
    RegisterCursorCommand();
    RegisterTrayCommands();
    RegisterInputBoxCommand();
    RegisterSystemUtilityCommand();
    InstallLayerSaveHook();
    InstallLayerRecordHooks();
    if (LoadScriptDataSet() != 0) {
        RequestQuit();
        return kStartupDataSetFailed;
    }
    return 0;
}

int StepWorkers(void)
{
    StartWorkerThreads();
    return 0;
}

// The request ring, the sound thread, and with sound on the ROOT sound.
int StepSoundSystem(void) { return InitSoundSystem() != 0 ? kStartupFailed : kStartupGoOn; }

// The logic thread starts after the last step that builds something it uses
// (Direct3D, the timers, the save tables): see the final step.
int StepLogicThreadDeferred(void) { return 0; }

int StepScriptTimers(void)
{
    StartScriptTimers(PlatClockMs());
    return 0;
}

// The record streams and the 500 memory saves, empty.
int StepMemorySaveTables(void) { return ResetSaveData(); }

// The card's device, when the layers are drawn on the card (KOTAVE_GPU=force
// asks for it without the E-mote library). Its failure falls back to
// software drawing, or ends the run when a render target cannot be made.
int StepDirect3D(void)
{
    InstallRendererHooks();
    gEmoteRenderHooks.initDevice = InitEmoteDevice;
    if (PlatGpuSettings()->force)
        gGpuDrawing = 1;
    if (StartRenderer() < 0) {
        RequestQuit();
        return kStartupFailed;
    }
    return 0;
}

// The frame step's calls into the subsystems that exist.
void InstallFrameHooks(void)
{
    gFrameHooks.updateInput = UpdateInputState;
    gFrameHooks.pollInput = PollKeyboardAndMouse;
    gFrameHooks.runTaskTree = RunScriptTaskTree;
    gFrameHooks.stepLayerMovie = StepLayerMovie;
    gFrameHooks.drawDuringMovie = DrawDuringMovie;
    gWindowProcHooks.deleteRegionBitmap = FreeRegionBitmap;
    gFrameHooks.windowMoviePlaying = WindowMoviePlaying;
    gWindowProcHooks.repositionMovie = RepositionWindowMovie;
    gWindowProcHooks.onMciNotify = OnMciNotify;
    gWindowProcHooks.onMovieGraphEvent = OnMovieGraphEvent;
    gWindowProcHooks.repositionFlash = RepositionFlashHostWindow;
    gFrameHooks.animateEmote = AnimateEmotePlayers;
    gFrameHooks.advanceEmoteClock = AdvanceEmoteClock;
    gWindowProcHooks.resetEmoteTransforms = ResetEmoteTransforms;
    InstallGraphicsFrameHooks();
    InstallMenuHooks();
}

int StepFinish(void)
{
    InstallFrameHooks();
    if (StartLogicThread() != 0) {
        return -1;
    }
    return 0;
}

}  // namespace

void InstallGraphicsFrameHooks(void)
{
    RegisterCompositorJobs();
    RegisterScalerJobs();
    RegisterResampleJobs();
    gFrameHooks.renderWindow = RenderWindowAt;
    gFrameHooks.presentWindow = PresentWindowAt;
    gFrameHooks.resetDirtyRects = ResetAllDirtyRects;
    gWindowProcHooks.redrawWindow = RedrawWindowPicture;
    gWindowProcHooks.isWindowedPresent = IsWindowedPresent;
}

const StartupStep gStartupSteps[kStartupStepCount] = {
    {1, "command line and option files", StepOptions, 0},
    {2, "span kernels", StepSpanKernels, 0},
    {3, "system probe", StepProbeSystem, 0},
    {4, "refuse old systems", StepRefuseOldSystems, 0},
    {5, "descramble tables", StepDescrambleTables, 0},
    {6, "command-line actions", StepCommandLineActions, 0},
    {7, "compression library", StepZlib, 0},
    {8, "PNG library", StepPng, 0},
    {9, "Snappy library", StepSnappy, 0},
    {10, "pack index", StepPackIndex, 0},
    {11, "Snappy required", StepRequireSnappy, 0},
    {12, "per-folder instance lock", StepFolderLock, 0},
    {13, "script compiler link", StepCompilerLink, 0},
    {14, "engine tables", StepEngineGlobals, 0},
    {15, "working folder writable", StepWorkFolderWritable, 0},
    {16, "common controls", StepCommonControls, 0},
    {17, "window records", StepWindowRecords, 0},
    {18, "project settings", StepProjectSettings, 0},
    {19, "desktop composition", StepDesktopComposition, 0},
    {20, "back buffer", StepBackBuffer, 0},
    {21, "window record 0", StepInitWindow0, 0},
    {22, "window 0", StepCreateWindow0, 0},
    {23, "screensaver input method", StepScreensaverInput, 0},
    {24, "timer resolution", StepTimerResolution, 0},
    {25, "desktop colour depth", StepDesktopDepth, 0},
    {26, "menu strip window", StepMenuStrip, 0},
    {27, "object-tree roots", StepObjectRoots, 0},
    {28, "sound device", StepSoundDevice, 0},
    {29, "joysticks", StepJoysticks, 0},
    {30, "frame clock", StepFrameClock, 0},
    {31, "start time", StepStartTime, 0},
    {32, "E-mote probe", StepEmoteProbe, 0},
    {33, "touch library", StepTouch, 0},
    {34, "WebP library", StepWebp, 0},
    {35, "system report", StepSystemReport, 0},
    {36, "compiled data set and task SYSTEM", StepCompiledData, 0},
    {37, "worker threads", StepWorkers, 0},
    {38, "sound system", StepSoundSystem, 0},
    {39, "logic thread (started by the last step)", StepLogicThreadDeferred, 0},
    {40, "script timers", StepScriptTimers, 0},
    {41, "memory save tables", StepMemorySaveTables, 0},
    {42, "Direct3D", StepDirect3D, 0},
    {43, "logic thread and end of start-up", StepFinish, 0},
};

// In the order the tables depend on each other: the product tables come
// before the blend tables, which the path characters and the generators do
// not need.
const EngineTableBuilder gEngineTableBuilders[] = {
    {"scratch text", BuildScratchText},
    {"random generators", SeedGenerators},
    {"path special characters", InitPathSpecialChars},
    {"product tables", BuildProductTables},
    {"blend tables", BuildBlendTables},
    {"expression evaluator matrix and opcode table", InitExprMachineTables},
    {"key-state callbacks", InstallKeyStateCallbacks},
    {"assignment operators", InstallAssignOps},
    {"command options", FillCommandOptions},
    {"message text state", BuildMessageTextState},
    {"font list", InitFontListOnFirstUse},
    {"DirectX version", DetectDirectX},
};
const int gEngineTableBuilderCount = (int)(sizeof gEngineTableBuilders / sizeof gEngineTableBuilders[0]);

int RunStartupSteps(int first, int last)
{
    for (const StartupStep &s : gStartupSteps) {
        if (s.number < first || s.number > last) {
            continue;
        }
        if (s.placeholder) {
            PlatReportAddPlaceholderStep(s.number, s.name);
        }
        int r = s.run();
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

int StartEngine(void) { return RunStartupSteps(1, kStartupStepCount); }

int InitEngineGlobals(void)
{
    if (gEngineInitDone) {
        return 0;
    }
    gEngineInitDone = 1;
    for (int i = 0; i < gEngineTableBuilderCount; i++) {
        const EngineTableBuilder &b = gEngineTableBuilders[i];
        if (b.build) {
            b.build();
        } else {
            char name[128];
            FormatText(name, sizeof name, "engine tables: %s", b.name);
            PlatReportAddPlaceholderStep(14, name);
        }
    }
    return 0;
}

int GetWindowsVersionCode(uint32_t build)
{
    struct Row {
        uint32_t build;
        uint8_t code;
    };
    static const Row kRows[] = {
        {950, 1},   {1111, 2},  {1212, 3},  {1214, 4},  {1057, 12}, {1381, 13}, {1998, 20}, {2222, 21},
        {3000, 30}, {2195, 40}, {2211, 45}, {2223, 45}, {2239, 45}, {2247, 45}, {2250, 45}, {2257, 45},
        {2600, 50}, {3790, 60}, {5219, 65}, {5260, 65}, {5270, 65}, {5381, 65}, {5384, 65}, {5536, 65},
        {5568, 65}, {5600, 65}, {5743, 65}, {6000, 70}, {6001, 70}, {6002, 70}, {6801, 80}, {7000, 80},
        {7100, 80}, {7600, 80}, {8158, 90}, {8250, 90}, {8375, 90}, {9200, 90}, {9374, 91}, {9600, 91},
    };
    for (const Row &r : kRows) {
        if (r.build == build) {
            return r.code;
        }
    }
    return 255;
}

int ProbeSystem(void)
{
    // This system reports no Windows build: the platform gives the code
    // directly (255, the newest, unless a test sets another).
    int code = PlatOsCode();
    gSystemInfo.osCode = (uint8_t)(code < 0 || code > 255 ? 255 : code);
    int processors = PlatProcessorCount();
    gSystemInfo.processorCount = (uint32_t)(processors < 1 ? 1 : processors);
    SetWorkerPoolCounts(processors, gMultiThreadedDrawing);
    PlatDisplayMode mode = {};
    int w = 0, h = 0;
    if (PlatDisplayModeCurrent(0, &mode) == 0) {
        w = mode.width;
        h = mode.height;
    } else {
        PlatDesktopSize(&w, &h);
        mode.bitsPerPixel = 32;
    }
    gScreenSize.w = w;
    gScreenSize.h = h;
    gSystemInfo.screenBitsPerPixel = mode.bitsPerPixel;
    gSystemInfo.screenRefreshHz = mode.refreshHz < 60 ? -1 : mode.refreshHz;
    return 0;
}

uint64_t MakeFileVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (uint64_t)(a & 0xFFFFu) << 48 | (uint64_t)(b & 0xFFFFu) << 32 | (uint64_t)(c & 0xFFFFu) << 16 |
        (uint64_t)(d & 0xFFFFu);
}

int CompareFileVersions(uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; }

// This system has none of the DirectX files; the Direct3D 9 device that the
// renderer uses is the platform's own, which counts as a readable d3d9.dll.
int GetFileVersion(const char *fileName, uint64_t *version)
{
    if (fileName && CompareNoCaseCp932(fileName, "d3d9.dll") == 0) {
        *version = MakeFileVersion(9, 0, 0, 0);
        return 0;
    }
    return -1;
}

int DetectDirectXVersion(uint32_t *major, uint32_t *minor, char *letter)
{
    struct Check {
        const char *file;
        uint64_t atLeast4;  // when the first part is 4 (or for any first part when atLeast5 is 0)
        uint64_t atLeast5;  // when the first part is 5; 0: no such rule
        uint32_t major;
        uint8_t anyVersion;
    };
    static const Check kChecks[] = {
        {"ddraw.dll", MakeFileVersion(4, 2, 0, 95), 0, 1, 0},
        {"ddraw.dll", MakeFileVersion(4, 3, 0, 1096), 0, 2, 0},
        {"ddraw.dll", MakeFileVersion(4, 4, 0, 68), 0, 3, 0},
        {"d3drg8x.dll", MakeFileVersion(4, 4, 0, 70), 0, 3, 0},
        {"ddraw.dll", MakeFileVersion(4, 5, 0, 155), 0, 5, 0},
        {"ddraw.dll", MakeFileVersion(4, 6, 0, 318), 0, 6, 0},
        {"ddraw.dll", MakeFileVersion(4, 6, 0, 436), 0, 6, 0},
        {"dplayx.dll", MakeFileVersion(4, 6, 3, 518), 0, 6, 0},
        {"ddraw.dll", MakeFileVersion(4, 7, 0, 700), 0, 7, 0},
        {"dinput.dll", MakeFileVersion(4, 7, 0, 716), 0, 7, 0},
        {"ddraw.dll", MakeFileVersion(4, 8, 0, 400), MakeFileVersion(5, 1, 2258, 400), 8, 0},
        {"d3d8.dll", MakeFileVersion(4, 8, 1, 881), MakeFileVersion(5, 1, 2600, 881), 8, 0},
        {"mpg2splt.ax", MakeFileVersion(6, 3, 1, 885), 0, 8, 0},
        {"dpnet.dll", MakeFileVersion(4, 9, 0, 134), MakeFileVersion(5, 2, 3677, 134), 8, 0},
        {"d3d9.dll", 0, 0, 9, 1},
    };
    uint32_t found = 0;
    for (const Check &c : kChecks) {
        uint64_t v = 0;
        if (GetFileVersion(c.file, &v) != 0) {
            continue;
        }
        int match = 0;
        if (c.anyVersion) {
            match = 1;
        } else if (c.atLeast5) {
            uint32_t first = (uint32_t)(v >> 48);
            if (first == 4) {
                match = CompareFileVersions(v, c.atLeast4) >= 0;
            } else if (first == 5) {
                match = CompareFileVersions(v, c.atLeast5) >= 0;
            }
        } else {
            match = CompareFileVersions(v, c.atLeast4) >= 0;
        }
        if (match) {
            found = c.major;
        }
    }
    if (major) {
        *major = found;
    }
    if (minor) {
        *minor = 0;
    }
    if (letter) {
        *letter = 0;
    }
    return 0;
}

int ProbeWorkFolderWritable(void)
{
    std::string native;
    if (PlatNativePath(gWorkFolder, &native) != 0) {
        native = gExeDirNative;
    }
    std::string temp;
    if (PlatCreateTempFile(native.c_str(), "ini", &temp) != 0) {
        gWorkFolderReadOnly = 1;
        return 0;
    }
    PlatFile *f = nullptr;
    if (PlatFileOpen(temp.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNCATE, &f) != 0) {
        gWorkFolderReadOnly = 1;
    } else {
        PlatFileClose(f);
    }
    PlatDeleteFile(temp.c_str());
    return 0;
}

// The millisecond clock is as fine as it gets here; only the frame counters
// start again.
int InitTimerResolution(void)
{
    gTimerPeriodSet = 1;
    gFrameCount = 0;
    gScriptCycle = 0;
    return 0;
}

void EndTimerPeriod(void) { gTimerPeriodSet = 0; }

// There is no desktop composition to switch off on this system.
int DisableDesktopComposition(void) { return -1; }

int LoadTouchDll(void)
{
    char file[128];
    CompanionFileName("kttch.dll", file, (int)sizeof file);
    std::string path = gCompanionFolder[0] ? gCompanionFolder : gExeDirNative;
    path += "/";
    path += file;
    gTouchDll.module = PlatDynLibOpen(path.c_str());
    if (!gTouchDll.module) {
        return -1;
    }
    gTouchDll.KTTCH_DLLVersion = PlatDynLibSymbol(gTouchDll.module, "KTTCH_DLLVersion");
    gTouchDll.KTTCH_DecodeGesture = PlatDynLibSymbol(gTouchDll.module, "KTTCH_DecodeGesture");
    gTouchDll.KTTCH_RegisterTouchWindow = PlatDynLibSymbol(gTouchDll.module, "KTTCH_RegisterTouchWindow");
    gTouchDll.KTTCH_UnregisterTouchWindow = PlatDynLibSymbol(gTouchDll.module, "KTTCH_UnregisterTouchWindow");
    gTouchDll.KTTCH_TouchInfo = PlatDynLibSymbol(gTouchDll.module, "KTTCH_TouchInfo");
    return 0;
}

void FreeTouchDll(void)
{
    if (gTouchDll.module) {
        PlatDynLibClose(gTouchDll.module);
    }
    gTouchDll = TouchDll{};
}

void BackBufferSizeFor(int32_t gameW, int32_t gameH, int32_t screenW, int32_t screenH, int32_t *outW,
                       int32_t *outH)
{
    if (gameW > screenW || gameH > screenH) {
        *outW = screenW / 2;
        *outH = screenH / 2;
    } else {
        *outW = gameW;
        *outH = gameH;
    }
}
