// Small commands.
#include "script/commands/small_commands.h"

#include "core/cursor.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/input_state.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/object_records.h"
#include "script/machine/variables.h"

uint8_t gEmoteAvailable;

enum {
    SLOT_EXIT = 13,
    SLOT_FRAME_RATE = 28,
    SLOT_INPUT_SETTINGS = 49,
    SLOT_ARGS_ONLY88 = 88,
    SLOT_SCRIPT_FILE_INFO = 94,
    SLOT_ARGS_ONLY99 = 99,
    SLOT_WAIT = 104
};

int8_t CmdExit(void)
{
    if (DecodeCommandArgs(SLOT_EXIT) != 0)
        return -1;
    // ArgPos returns 0 for an absent argument, otherwise its position in gDecodedArgs. An omitted
    // restart argument leaves gRestartRequested as it was, and quitting is requested either way.
    int p = ArgPos(0);
    if (p)
        gRestartRequested = (uint8_t)gDecodedArgs.gArgValue[p];
    gQuitRequested = 1;
    return 0;
}

int SetFrameRate(int64_t fps)
{
    // Example: 0 or 2^32 returns -1 before anything changes. A valid rate also restarts the frame
    // clock and zeroes the accumulator, so pacing measures the new rate from now.
    if (fps < 1 || fps > (int64_t)UINT32_MAX)
        return -1;
    gFramesPerSecond = (uint32_t)fps;
    gFrameClock.frameStart = PlatClockMs();
    gFrameClock.accumulator = 0;
    return 0;
}

int8_t CmdFrameRate(void)
{
    if (DecodeCommandArgs(SLOT_FRAME_RATE) != 0)
        return -1;
    // SetFrameRate's -1 is not checked, so an invalid rate keeps the old one and the command still
    // succeeds.
    if (ArgPos(0))
        SetFrameRate(ArgInt(0, 0));
    if (ArgPos(1))
        gFrameSkipEnabled = (uint32_t)ArgInt(1, 0);
    return 0;
}

int8_t CmdInputSettings(void)
{
    if (DecodeCommandArgs(SLOT_INPUT_SETTINGS) != 0)
        return -1;
    if (ArgPos(0))
        gKeyboardInputEnabled = (uint8_t)ArgInt(0, 1);
    if (ArgPos(1))
        gJoystickInputEnabled = (uint8_t)ArgInt(1, 0);
    if (ArgPos(2)) {
        uint8_t v = (uint8_t)ArgInt(2, 1);
        // The cursor changes only on a switch from exactly 1 to 0 or from 0 to 1. A repeated value
        // or any other value, such as 2, is stored without touching the cursor.
        if (gMouseInputEnabled == 1 && v == 0) {
            gCursorState.pendingChange = CURSOR_CHANGE_HIDE;
            gCursorState.shown = 0;
        } else if (gMouseInputEnabled == 0 && v == 1) {
            gCursorState.pendingChange = CURSOR_CHANGE_SHOW;
            gCursorState.shown = 1;
        }
        gMouseInputEnabled = v;
    }
    return 0;
}

int8_t CmdNoOperation51(void) { return 0; }

int8_t CmdArgsOnly88(void) { return DecodeCommandArgs(SLOT_ARGS_ONLY88) != 0 ? -1 : 0; }

int8_t CmdArgsOnly99(void) { return DecodeCommandArgs(SLOT_ARGS_ONLY99) != 0 ? -1 : 0; }

int8_t CmdScriptFileInfo(void)
{
    if (DecodeCommandArgs(SLOT_SCRIPT_FILE_INFO) != 0)
        return -1;
    // Argument 5 is the destination. Without it, or with a variable below kFirstScriptVariable or
    // one without a record, nothing is stored and the command still succeeds.
    int dest = ArgPos(5);
    if (!dest)
        return 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[dest];
    int64_t element = gDecodedArgs.gArgElementIndex[dest];
    if (var < kFirstScriptVariable || !GetVariableRecord(var))
        return 0;
    // Script n (1-based) is script number n - 1 and the n-th entry of the list.
    int64_t n = ArgInt(4, 0);
    // Example: with 3 scripts, n = 3 reads entry 2, while n = 0 or 4 is outside the list and gives
    // 0 or an empty name.
    int inList = n >= 1 && (uint64_t)n <= gScriptCount;
    int64_t number = 0;
    // The selections are tested in the order 1, 2, 0, 3, and the first one given wins. With none
    // given, 0 is stored.
    if (ArgPos(1)) {
        number = gScriptCount;
    } else if (ArgPos(2)) {
        number = inList && gScriptValues ? gScriptValues[n - 1] : 0;
    } else if (ArgPos(0)) {
        const char *name = inList && gScriptNames && gScriptNames[n - 1] ? gScriptNames[n - 1] : "";
        // A failed store fails the command only when quitting has also been requested; otherwise
        // it is ignored.
        return SetStringVarElement(var, element, name) == 0 || !gQuitRequested ? 0 : -1;
    } else if (ArgPos(3)) {
        number = gEmoteAvailable ? 1 : 0;
    }
    return SetNumberVarElement(var, element, number) == 0 || !gQuitRequested ? 0 : -1;
}

int8_t CmdWait(void)
{
    if (DecodeCommandArgs(SLOT_WAIT) != 0)
        return -1;
    TaskObject *t = gCurrentTask;
    int64_t frames = ArgInt(0, 0);
    // A frame wait takes precedence over a millisecond wait. The -1 here ends the command after a
    // wait has been set, not after an error.
    if (frames != 0) {
        t->waitFrames = (uint32_t)frames;
        return -1;
    }
    int64_t ms = ArgInt(1, 0);
    if (ms != 0) {
        // The sum wraps modulo 2^32. A wake time landing exactly on 0 is moved to 1.
        uint32_t wake = PlatClockMs() + (uint32_t)ms;
        t->wakeTime = wake ? wake : 1;  // 0 means no wait
        return -1;
    }
    return 0;
}

int SetKeyHoldCount(int64_t key, int64_t value)
{
    if (key < 0 || key >= kKeyCount)
        return -1;
    // Bit 0x80 of the key's entry marks it down. Example: value 5 is kept for a down key but
    // becomes 0 for an up key, while -3 is kept only for an up key.
    int down = (gKeyDown[key] & 0x80) != 0;
    if (down)
        gKeyHoldCounts[key] = value > 0 ? value : 0;
    else
        gKeyHoldCounts[key] = value < 0 ? value : 0;
    return 0;
}
