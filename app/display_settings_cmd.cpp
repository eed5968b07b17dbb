// The display-settings command: the screen saver, running while inactive,
// the game size and the four script timers.
#include "app/display_settings_cmd.h"

#include "app/display_mode.h"
#include "core/display_state.h"
#include "core/engine_lock.h"
#include "core/input_state.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "graphics/back_buffer.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/window.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/project_settings.h"

namespace {

const int kSlotDisplaySettings = 93;

// A new game size for window 0. In a window the window takes it as its
// client size; fullscreen or maximised, the picture is fitted again.
void ApplyGameSize(int32_t w, int32_t h)
{
    WindowRecord *rec = gWindows[0];
    SetProjectGameSize(w, h);
    if (!rec)
        return;
    rec->width = w;
    rec->height = h;
    if (gFullscreen || gWindowMaximized) {
        ResizeScreenBuffer(w, h, gClientSize.w, gClientSize.h);
        ClearWindowToBlack(rec);
    } else {
        gClientSize = {w, h};
        gBackBufferSize = {w, h};
        // The picture is drawn into the back buffer at its new size: the
        // buffer must have it.
        ReallocBackBuffer(w, h);
        int win = WindowHandleIndex(rec);
        if (win >= 0)
            PlatWindowSetClientSize(win, w, h);
    }
    if (gGpuDrawing)
        gDeviceResetRequested = 1;
}

// Stopping a running timer notes when; starting it again moves its base on
// by the time it stood.
void SetTimerRunning(int i, int64_t value)
{
    EngineLockGuard lock;
    ScriptTimer &t = gScriptTimers[i];
    uint32_t now = PlatClockMs();
    if (t.running == 1 && value == 0) {
        t.running = 0;
        t.stopStamp = now;
    } else if (t.running == 0 && value == 1) {
        t.running = 1;
        t.baseTime += now - (uint32_t)t.stopStamp;
        t.stopStamp = 0;
    }
}

}  // namespace

int8_t DisplaySettingsFromArgs(void)
{
    if (ArgPos(0)) {
        gBlockScreensaver = (uint8_t)ArgInt(0, 1);
        PlatScreenSaverAllow(gBlockScreensaver == 0);
    }
    if (ArgPos(1) && gWindows[0] && gWindows[0]->active)
        gRunWhileInactive = (uint8_t)ArgInt(1, 0);
    if (ArgPos(2) && ArgPos(3)) {
        int32_t w = (int32_t)ArgInt(2, 0), h = (int32_t)ArgInt(3, 0);
        if (w > 0 && h > 0)
            ApplyGameSize(w, h);
    }
    for (int i = 0; i < kScriptTimerCount; i++)
        if (ArgPos(4 + i))
            SetTimerRunning(i, ArgInt(4 + i, 1));
    return 0;
}

int8_t CmdDisplaySettings(void)
{
    return DecodeCommandArgs(kSlotDisplaySettings) != 0 ? -1 : DisplaySettingsFromArgs();
}

void RegisterDisplaySettingsCommand(void)
{
    RegisterCommandHandler(kSlotDisplaySettings, CmdDisplaySettings);
}
