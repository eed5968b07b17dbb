// System values of the engine state.
#include "script/machine/system_value_readers.h"

#include <cstring>
#include <string>

#include "base/arith.h"
#include "base/cp932.h"
#include "core/display_state.h"
#include "core/engine_lock.h"
#include "core/engine_options.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/input_state.h"
#include "core/object_tree.h"
#include "core/process_state.h"
#include "core/shared_settings.h"
#include "core/system_info.h"
#include "core/window_events.h"
#include "core/window_records.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/text.h"
#include "script/machine/command_table.h"
#include "script/machine/flow_control.h"
#include "script/message_text.h"
#include "script/object_records.h"
#include "script/project_settings.h"
#include "script/commands/small_commands.h"
#include "script/machine/system_values.h"
#include "script/machine/variables.h"

// ---- helpers ------------------------------------------------------------------------------

static void CopyOut(char *out, const char *text) { BoundedCopyCp932(out, kTextBufferSize, text ? text : ""); }

// The running task's current call frame (its own level), or null.
static CallFrame *CurrentFrame(void)
{
    // Uses callDepth itself as the index, so the frame returned is the running level's own. The
    // bounds test keeps that index inside callFrames, and with no running task the result is null.
    TaskObject *t = gCurrentTask;
    if (!t || t->callDepth < 0 || t->callDepth >= kFlowStackDepth)
        return nullptr;
    return t->callFrames[t->callDepth];
}

// Value e of a call value group: 1..count (count at most 16), else 0.
static int ValueIndex(const CallFrame *f, int group, int64_t e)
{
    // Returns a 1-based index so that 0 can mean none; callers subtract 1 before indexing.
    // Example: with a count of 3, e=2 gives 2 and reads slot 1, while e=4 gives 0. A null frame
    // also gives 0, so callers never dereference it.
    if (!f || e < 1 || e > f->flags[group].count || e > kCallValueCount)
        return 0;
    return (int)e;
}

// Unlike ValueIndex, this does not test the frame's count. It only keeps e within
// 1..kCallValueCount and asks CallValueGiven. The result is 0 or 1, so callers can OR groups
// together.
static int Given(const CallFrame *f, int group, int64_t e)
{
    return f && e >= 1 && e <= kCallValueCount && CallValueGiven(f, group, (int)e) ? 1 : 0;
}

// Gives 0 when no task is running, so callers that test the index never touch a null gCurrentTask.
static int LocalIndex(int64_t e) { return e >= 1 && e <= 16 && gCurrentTask ? (int)e : 0; }

// Fields 0..7 run from year to millisecond, and any other field reads 0. ReadInt's value 0 uses
// e=0..7 on the current time and e=8..15 on the start time. For example, e=12 gives field 4, the
// start hour.
static int64_t TimeField(const PlatLocalTime &t, int64_t f)
{
    switch (f) {
    case 0: return t.year;
    case 1: return t.month;
    case 2: return t.day;
    case 3: return t.weekday;
    case 4: return t.hour;
    case 5: return t.minute;
    case 6: return t.second;
    case 7: return t.millisecond;
    default: return 0;
    }
}

// The key index a key value names (-1: none).
static int64_t MappedKey(uint32_t number, uint32_t first) { return gKeyVariableMap[(number - first) & 0xFF]; }

// Splits e into 32 buttons per stick: e=70 gives stick 2, button 6. A negative e yields -1, which
// is handed on to the key counters as it is.
static int64_t JoystickButtonOf(int64_t e)
{
    if (e < 0)
        return -1;
    return JoystickButtonKey(e / 32, e % 32);
}

// Physical memory in bytes (5 all of it, 7 what is available) and the
// memory load in percent (6), from one query of the system.
static int64_t MemoryValue(uint32_t n)
{
    // Total and available memory come from a single query. Example: a total of 8000 with 2000
    // available gives (6000*100)/8000 = 75. Available is clamped to total so the subtraction
    // cannot wrap, and a total of 0 reads as 0.
    uint64_t total = 0, available = 0;
    PlatMemoryStatus(&total, &available);
    if (n == 5)
        return (int64_t)total;
    if (n == 7)
        return (int64_t)available;
    return total ? (int64_t)((total - (available < total ? available : total)) * 100 / total) : 0;
}

// ---- int64 values ---------------------------------------------------------------------------

static int64_t ReadInt(uint32_t n, int64_t e)
{
    // n is the system value number and e its element. Numbers not listed here fall through to the
    // range tests below, and anything left over reads 0.
    switch (n) {
    case 0: {
        if (e >= 0 && e <= 7) {
            PlatLocalTime now;
            PlatLocalTimeNow(&now);
            return TimeField(now, e);
        }
        if (e >= 8 && e <= 15)
            return TimeField(gSystemInfo.startTime, e - 8);
        return 0;
    }
    case 1:
        // Element 0 is the raw millisecond clock; elements 1..4 read script timers 0..3.
        if (e == 0)
            return PlatClockMs();
        if (e >= 1 && e <= 4)
            return ScriptTimerElapsed(e - 1);
        return 0;
    case 2: return gSystemInfo.osCode;
    case 3: return gDirectXVersion;
    case 4: return gSoundMode > 0 ? 1 : 0;
    case 5:
    case 6:
    case 7: return MemoryValue(n);
    case 9: return gWorkFolderReadOnly;
    case 13: return gCommandLine.count;
    case 15: return gDroppedFiles.count;
    // Reads 1 when the e-th parameter was given in any of the three types, by ORing the per-group
    // answers.
    case 56: {
        CallFrame *f = CurrentFrame();
        return Given(f, CALL_INT_PARAMS, e) | Given(f, CALL_FLOAT_PARAMS, e) | Given(f, CALL_TEXT_PARAMS, e);
    }
    case 57: return Given(CurrentFrame(), CALL_INT_PARAMS, e);
    case 58: return Given(CurrentFrame(), CALL_FLOAT_PARAMS, e);
    case 59: return Given(CurrentFrame(), CALL_TEXT_PARAMS, e);
    case 63: {
        CallFrame *f = CurrentFrame();
        return Given(f, CALL_INT_RETURNS, e) | Given(f, CALL_FLOAT_RETURNS, e) |
            Given(f, CALL_TEXT_RETURNS, e);
    }
    case 64: return Given(CurrentFrame(), CALL_INT_RETURNS, e);
    case 65: return Given(CurrentFrame(), CALL_FLOAT_RETURNS, e);
    case 66: return Given(CurrentFrame(), CALL_TEXT_RETURNS, e);
    // The int locals are read at indexes 1..16, exactly as LocalIndex returns them, with no shift.
    case 67: {
        int i = LocalIndex(e);
        return i ? gCurrentTask->intLocals[i] : 0;
    }
    case 109: return (int64_t)gFrameCount;
    case 110: return (int64_t)gScriptCycle;
    case 111: return ScriptTimerElapsed(0);
    case 112: return gSaveFolderMode;
    case 113: return gGpuDrawing;
    case 114: return gDesktopBitsPerPixel;
    case 115: return gScreenSize.w;
    case 116: return gScreenSize.h;
    case 117: return gWindowEvents.maximizeRequest;
    case 118: return gWindowEvents.minimizeRequest;
    case 119: return gWindowEvents.closeRequest;
    case 120: return gWindowEvents.captionDoubleClick;
    case 121: return gOption10;
    case 126: return gTaskRoot ? gTaskRoot->childCount : 0;
    case 132: return (int64_t)gWindowEvents.lastCommandId;
    case 133: return gWindows[0] ? gWindows[0]->mouseX : 0;
    case 138: return gWindows[0] ? gWindows[0]->mouseY : 0;
    // An element below 1 reads 0 without calling into the key counters.
    case 144: return e >= 1 ? KeyHoldCountAt(e) : 0;
    case 145: return gWindowEvents.lastKey;
    case 146: return gWindowEvents.lastMouseButton;
    case 280: return KeyHoldCountAt(JoystickButtonOf(e));
    case 414: return (int64_t)KeyPressCountAt(JoystickButtonOf(e));
    // Example: e=40 gives 388 + 36*1 + 8 = 432, and e=5 gives 393. A negative e reads 0.
    case 547: return e >= 0 ? 388 + 36 * (e / 32) + e % 32 : 0;
    default: break;
    }
    // The offset from the first number picks the window: 134 reads gWindows[0] and 137 reads
    // gWindows[3]. A missing window reads 0, and 139..142 do the same for y.
    if (n >= 134 && n <= 137)
        return gWindows[n - 134] ? gWindows[n - 134]->mouseX : 0;
    if (n >= 139 && n <= 142)
        return gWindows[n - 139] ? gWindows[n - 139]->mouseY : 0;
    // Each key range indexes gKeyVariableMap by its offset from its first number, masked to
    // 0..255. For example, n=150 reads map entry 3. Values 415..542 return that map entry itself
    // rather than a count.
    if (n >= 147 && n <= 275)
        return KeyHoldCountAt(MappedKey(n, 147));
    if (n >= 276 && n <= 279)
        return KeyHoldCountAt(JoystickDirectionKey(e, n - 276));
    if (n >= 281 && n <= 408)
        return (int64_t)KeyPressCountAt(MappedKey(n, 281));
    if (n >= 410 && n <= 413)
        return (int64_t)KeyPressCountAt(JoystickDirectionKey(e, n - 410));
    if (n >= 415 && n <= 542)
        return MappedKey(n, 415);
    // Example: n=545 with e=2 gives 384 + 72 + 2 = 458.
    if (n >= 543 && n <= 546)
        return e >= 0 ? 384 + 36 * e + (n - 543) : 0;
    return 0;
}

// ---- double values --------------------------------------------------------------------------

static double ReadDouble(uint32_t n, int64_t e)
{
    // The frame is fetched before the switch. A null frame makes ValueIndex return 0, so the frame
    // arrays are only read when it exists.
    CallFrame *f = CurrentFrame();
    int i;
    switch (n) {
    case 54: i = ValueIndex(f, CALL_FLOAT_PARAMS, e); return i ? f->floatParams[i - 1] : 0.0;
    case 61: i = ValueIndex(f, CALL_FLOAT_RETURNS, e); return i ? f->floatReturns[i - 1] : 0.0;
    case 68: i = LocalIndex(e); return i ? gCurrentTask->floatLocals[i] : 0.0;
    default: return 0.0;
    }
}

// ---- text values ----------------------------------------------------------------------------

static void SpecialFolder(int csidl, char *out)
{
    // Clears out first, so a failed folder lookup or a failed UTF-8 to CP932 conversion leaves
    // empty text.
    std::string path;
    out[0] = 0;
    if (PlatSpecialFolderPath(csidl, &path) != 0)
        return;
    std::string cp932;
    if (PlatUtf8ToCp932(path.c_str(), &cp932) != 0)
        return;
    CopyOut(out, cp932.c_str());
}

static void ReadText(uint32_t n, char *out, int64_t e)
{
    // Cleared first, so unknown numbers, out-of-range elements and missing records all read as
    // empty text.
    out[0] = 0;
    CallFrame *f = CurrentFrame();
    int i;
    switch (n) {
    case 12:
        // Allows e up to the count itself, and also below kCommandLineSlots, so the slot index
        // stays inside the array.
        if (e >= 0 && e <= gCommandLine.count && e < kCommandLineSlots)
            CopyOut(out, gCommandLine.slot[e]);
        return;
    case 14: {
        // The bounds test and the copy run under the engine lock, which Write also takes for the
        // same list. The error is reported only after the guard's scope has closed.
        int ok;
        {
            EngineLockGuard lock;
            ok = e >= 0 && (uint64_t)e < gDroppedFiles.count && gDroppedFiles.names;
            if (ok)
                CopyOut(out, gDroppedFiles.names[e]);
        }
        if (!ok)
            ReportScriptError(kErrIndexRange, kFatal, e);
        return;
    }
    case 55:
        i = ValueIndex(f, CALL_TEXT_PARAMS, e);
        if (i)
            CopyOut(out, f->textParams[i - 1]);
        return;
    case 62:
        i = ValueIndex(f, CALL_TEXT_RETURNS, e);
        if (i)
            CopyOut(out, f->textReturns[i - 1]);
        return;
    case 69:
        i = LocalIndex(e);
        if (i)
            CopyOut(out, gCurrentTask->stringLocals[i]);
        return;
    case 103: CopyOut(out, gExeDir); return;
    case 104: CopyOut(out, gWorkFolder); return;
    case 105: CopyOut(out, gSaveFolder); return;
    case 106: SpecialFolder(PLAT_CSIDL_APPDATA, out); return;
    case 107: SpecialFolder(PLAT_CSIDL_PERSONAL, out); return;
    case 122:
        if (gMessageText)
            CopyOut(out, gMessageText->text);
        return;
    case 123:
        if (gMessageText)
            CopyOut(out, gMessageText->widthMarks);
        return;
    case 125:
        if (gCurrentTaskNode)
            CopyOut(out, gCurrentTaskNode->name);
        return;
    case 128: CopyOut(out, gLayerContext); return;
    case 129: CopyOut(out, gSoundContext); return;
    case 130: CopyOut(out, gTaskContext); return;
    case 131: CopyOut(out, gMenuContext); return;
    default: return;
    }
}

// ---- assignment ----------------------------------------------------------------------------

static int64_t ApplyIntOp(int op, int64_t x, int64_t v)
{
    // Op 0 assigns, and ops 1..3 wrap on overflow. For 4 and 5 the result is whatever TryDiv64 or
    // TryRem64 leave in x, which starts as the old value. Unknown ops keep the old value.
    switch (op) {
    case 0: return v;
    case 1: return AddWrap64(x, v);
    case 2: return SubWrap64(x, v);
    case 3: return MulWrap64(x, v);
    case 4: TryDiv64(x, v, &x); return x;
    case 5: TryRem64(x, v, &x); return x;
    case 6: return x & v;
    case 7: return x | v;
    case 8: return x ^ v;
    default: return x;
    }
}

// Skips a null destination, such as an absent message record, and writes a null source as empty
// text.
static void CopyBounded(char *dst, size_t cap, const char *src)
{
    if (dst)
        BoundedCopyCp932(dst, cap, src ? src : "");
}

// Returns 0 for numbers handled here, or -1 after a fatal read-only report for all others. Int
// values take iv, the float parameters take dv, and text values take text.
static int Write(uint32_t n, int64_t e, int op, int64_t iv, double dv, const char *text)
{
    switch (n) {
    case 15: {
        // The count may only shrink: the names beyond the list do not exist.
        EngineLockGuard lock;
        // Example: with a count of 5, iv=3 sets 3, while iv=7 or iv=-1 leave the count at 5.
        if (iv >= 0 && (uint64_t)iv <= gDroppedFiles.count)
            gDroppedFiles.count = (uint32_t)iv;
        return 0;
    }
    case 53: {
        CallFrame *f = CurrentFrame();
        int i = ValueIndex(f, CALL_INT_PARAMS, e);
        if (i)
            f->intParams[i - 1] = ApplyIntOp(op, f->intParams[i - 1], iv);
        return 0;
    }
    case 54: {
        CallFrame *f = CurrentFrame();
        int i = ValueIndex(f, CALL_FLOAT_PARAMS, e);
        if (!i)
            return 0;
        // Updates the parameter in place through a reference. Ops above 4 leave it unchanged.
        double &x = f->floatParams[i - 1];
        switch (op) {
        case 0: x = dv; break;
        case 1: x += dv; break;
        case 2: x -= dv; break;
        case 3: x *= dv; break;
        case 4: x /= dv; break;
        default: break;
        }
        return 0;
    }
    // These flags are narrowed to uint8_t, so a write of 256 stores 0.
    case 117: gWindowEvents.maximizeRequest = (uint8_t)iv; return 0;
    case 118: gWindowEvents.minimizeRequest = (uint8_t)iv; return 0;
    case 119: gWindowEvents.closeRequest = (uint8_t)iv; return 0;
    case 120: gWindowEvents.captionDoubleClick = (uint8_t)iv; return 0;
    case 122:
        if (gMessageText)
            CopyBounded(gMessageText->text, kMessageTextSize, text);
        return 0;
    case 123:
        if (gMessageText)
            CopyBounded(gMessageText->widthMarks, kMessageTextSize, text);
        return 0;
    case 128: CopyBounded(gLayerContext, kContextPathSize, text); return 0;
    case 131: CopyBounded(gMenuContext, kContextPathSize, text); return 0;
    case 132: gWindowEvents.lastCommandId = (uint64_t)iv; return 0;
    case 144:
        if (e >= 1)
            SetKeyHoldCount(e, iv);
        return 0;
    case 145: gWindowEvents.lastKey = (uint32_t)iv; return 0;
    case 146: gWindowEvents.lastMouseButton = (uint32_t)iv; return 0;
    case 280: SetKeyHoldCountAt(JoystickButtonOf(e), iv); return 0;
    case 414: SetKeyPressCountAt(JoystickButtonOf(e), (uint64_t)iv); return 0;
    default: break;
    }
    // These range branches map n through gKeyVariableMap or JoystickDirectionKey in the same way
    // ReadInt does.
    if (n >= 147 && n <= 275) {
        SetKeyHoldCount(MappedKey(n, 147), iv);
        return 0;
    }
    if (n >= 276 && n <= 279) {
        SetKeyHoldCountAt(JoystickDirectionKey(e, n - 276), iv);
        return 0;
    }
    if (n >= 281 && n <= 409) {
        SetKeyPressCountAt(MappedKey(n, 281), (uint64_t)iv);
        return 0;
    }
    if (n >= 410 && n <= 413) {
        SetKeyPressCountAt(JoystickDirectionKey(e, n - 410), (uint64_t)iv);
        return 0;
    }
    ReportScriptErrorNoArgs(kErrSystemValueReadOnly, kFatal);
    return -1;
}

// ---- registration ---------------------------------------------------------------------------

void InstallEngineSystemValues(void)
{
    // Each registration fills one of four slots (int, double, text or writer) and leaves the rest
    // null. The numbers listed here all read through ReadInt.
    static const uint16_t kInts[] = {0,   1,   2,   3,   4,   5,   6,   7,   9,   13,  15,
                                     56,  57,  58,  59,  63,  64,  65,  66,  67,  109, 110,
                                     111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121,
                                     126, 132, 133, 138, 144, 145, 146, 280, 414, 547};
    for (uint16_t n : kInts)
        RegisterSystemValue(n, {ReadInt, nullptr, nullptr, nullptr});
    // Values 48, 53 and 60 read through readers defined outside this file.
    RegisterSystemValue(48, {ReadLoopCounter, nullptr, nullptr, nullptr});
    for (uint32_t n : {53u, 60u})
        RegisterSystemValue(n, {ReadCallInt, nullptr, nullptr, nullptr});
    for (uint32_t n = 134; n <= 142; n++)
        RegisterSystemValue(n, {ReadInt, nullptr, nullptr, nullptr});
    // Skips 280 and 414, which are already in kInts, and leaves 409 with no int reader.
    for (uint32_t n = 147; n <= 546; n++) {
        if (n != 280 && n != 409 && n != 414)
            RegisterSystemValue(n, {ReadInt, nullptr, nullptr, nullptr});
    }
    for (uint32_t n : {54u, 61u, 68u})
        RegisterSystemValue(n, {nullptr, ReadDouble, nullptr, nullptr});
    for (uint32_t n :
         {12u, 14u, 55u, 62u, 69u, 103u, 104u, 105u, 106u, 107u, 122u, 123u, 125u, 128u, 129u, 130u, 131u})
        RegisterSystemValue(n, {nullptr, nullptr, ReadText, nullptr});
    // These numbers are registered again with only the writer slot set. What that does to a reader
    // set earlier depends on RegisterSystemValue.
    static const uint16_t kWritable[] = {15,  53,  54,  117, 118, 119, 120, 122, 123,
                                         128, 131, 132, 144, 145, 146, 280, 414};
    for (uint16_t n : kWritable)
        RegisterSystemValue(n, {nullptr, nullptr, nullptr, Write});
    // Registers writers for 147..413; 280 is skipped because kWritable already lists it.
    for (uint32_t n = 147; n <= 413; n++) {
        if (n != 280)
            RegisterSystemValue(n, {nullptr, nullptr, nullptr, Write});
    }
}
