// Engine shutdown in its fixed order.
#include "app/shutdown.h"

#include "app/display_mode.h"
#include "app/frame_loop.h"
#include "app/menus.h"
#include "app/options.h"
#include "app/process_entry.h"
#include "app/startup.h"
#include "app/window_create.h"
#include "core/display_state.h"
#include "core/engine_lock.h"
#include "core/window_records.h"
#include "core/worker_pool.h"
#include "script/commands/small_commands.h"
#include "graphics/text/glyphs.h"
#include "graphics/image_buffer.h"
#include "graphics/pictures/image_webp.h"
#include "media/emote/emote_host.h"
#include "media/movie/flash.h"
#include "media/movie/window_movie.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_thread.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/report.h"
#include "platform/window.h"
#include "render/emote_draw.h"
#include "render/renderer.h"
#include "resources/compression.h"
#include "resources/pack_index.h"
#include "script/save/save_commands.h"

namespace {

// Reads a thread state byte under the engine lock.
uint8_t ReadStateLocked(const uint8_t *state)
{
    // The guard lasts only for this one read, so the 1 ms polls below never sleep while holding
    // the engine lock.
    EngineLockGuard lock;
    return *state;
}

void StepSetQuit(void) { gQuitRequested = 1; }

void StepWaitSoundThread(void)
{
    // A state of 0xFF skips both the wait and the join.
    if (ReadStateLocked(&gSoundThreadState) == 0xFF) {
        return;
    }
    // Polls every millisecond while the state reads 0, then joins.
    while (ReadStateLocked(&gSoundThreadState) == 0) {
        PlatSleepMs(1);
    }
    JoinSoundThread();
}

uint8_t LogicState(void)
{
    EngineLockGuard lock;
    return gLogicThreadState;
}

void StepWaitLogicThread(void)
{
    if (LogicState() == 0xFF) {
        return;
    }
    // Only a state of exactly 9 ends the wait; any other value keeps it polling.
    while (LogicState() != 9) {
        PlatSleepMs(1);
    }
    JoinLogicThread();
}

void StepWorkers(void) { StopWorkerThreads(); }

void StepSoundDevice(void) { ReleaseSoundDevice(); }

void StepInMemorySaves(void) { ResetSaveData(); }

void StepLeaveFullscreen(void)
{
    // Leaving fullscreen also clears the maximized flag.
    if (gFullscreen) {
        SwitchToWindowed(gWindows[0]);
        gFullscreen = 0;
        gWindowMaximized = 0;
    }
}

void StepShowCursor(void) { PlatCursorShow(1); }

void StepTimerPeriod(void) { EndTimerPeriod(); }

void StepEmotePlayers(void)
{
    if (gEmoteAvailable)
        ReleaseAllEmotePlayers();
}

void StepCompanionLibraries(void)
{
    FreeTouchDll();
    FreeCompanionLibraries();
    FreeEmoteDriver();
    FreeWebpDll();
}

}  // namespace

// ShutdownEngine runs the steps in array order and ignores the number and placeholder fields. The
// quit request is set before the sound and logic thread waits, and the worker, player and renderer
// releases come after both threads are joined.
const ShutdownStep gShutdownSteps[kShutdownStepCount] = {
    {1, "quit request", StepSetQuit, 0},
    {2, "sound thread", StepWaitSoundThread, 0},
    {3, "logic thread", StepWaitLogicThread, 0},
    {4, "worker threads", StepWorkers, 0},
    {5, "E-mote players", StepEmotePlayers, 0},
    {6, "Direct3D resources", StopRenderer, 0},
    {7, "movie players", ReleaseWindowMovie, 0},
    {8, "sound device", StepSoundDevice, 0},
    {9, "menus", DestroyAllMenuSets, 0},
    {10, "fullscreen", StepLeaveFullscreen, 0},
    {11, "cursor", StepShowCursor, 0},
    {12, "timer period", StepTimerPeriod, 0},
    {13, "font slots", ReleaseGlyphSlotObjects, 0},
    {14, "in-memory saves", StepInMemorySaves, 0},
    {15, "Flash control", ReleaseFlashWindow, 0},
    {16, "companion libraries", StepCompanionLibraries, 0},
};

void ShutdownEngine(void)
{
    // Each name is logged after its step returns, so the last logged name is the last step that
    // finished.
    for (const ShutdownStep &s : gShutdownSteps) {
        s.run();
        PlatReleaseLogAdd(s.name);
    }
    // Runs only after all sixteen steps, once the threads that could use these records have been
    // joined.
    FreeStartupAllocations();
}

void FreeStartupAllocations(void)
{
    DestroyWindowRecords();
    FreePictureBuffer(gBackBuffer);
    // Nulling the pointer keeps gBackBuffer from pointing at freed memory if this function runs a
    // second time.
    gBackBuffer = nullptr;
    FreePackIndex();
    FreeCommandLine();
}
