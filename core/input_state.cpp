// The input table, the device poll, cursor auto-hide and the pause clock.
#include "core/input_state.h"

#include <cstring>

#include "core/cursor.h"
#include "core/display_state.h"
#include "core/engine_lock.h"
#include "core/frame_state.h"
#include "core/process_state.h"
#include "core/shared_settings.h"
#include "core/window_events.h"
#include "core/window_records.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/window.h"

uint8_t gKeyDown[kKeyCount];
uint8_t gKeyState[kKeyCount];
int64_t gKeyHoldCounts[kKeyCount];
uint64_t gKeyPressCounts[kKeyCount];
uint8_t gKeyPressSeen[kKeyCount];
KeyCallback gKeyCallbacks[4] = {nullptr, nullptr, nullptr, nullptr};

const uint8_t gKeyList[kKeyListCount] = {
    0x08, 0x09, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x41, 0x42, 0x43,
    0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A,
    0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
    0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x90, 0x91, 0xA0, 0xA1, 0xA2,
    0xA3, 0xA4, 0xA5, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xE2,
};

int32_t gActiveWindow = -1;
std::atomic<uint8_t> gMouseMoved{0};
std::atomic<int16_t> gWheelDelta{0};
uint8_t gMouseInputEnabled = 1;
uint8_t gKeyboardInputEnabled = 1;
uint8_t gJoystickInputEnabled = 0;

JoystickTable gJoysticks;
uint8_t gJoysticksPresent = 0;

EventFlag gInactivePause;
uint64_t gPauseStart = 0;
uint8_t gRunWhileInactive = 1;
uint8_t gCaptionPauseEnabled = 0;
ScriptTimer gScriptTimers[kScriptTimerCount] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};

static const uint32_t kJoystickRest = 32767;
static const uint32_t kJoystickInfoFlags = 0x01 | 0x02 | 0x80;  // x, y, buttons

// ---- The key table ------------------------------------------------------------

void KeyCounterDecrement(int key) { gKeyHoldCounts[key]--; }

// Starts a press: the hold count restarts at 1, the latch reads pressed, and the press count goes
// up by one.
void KeyStatePressed(int key)
{
    gKeyHoldCounts[key] = 1;
    gKeyState[key] = KEY_PRESSED;
    gKeyPressCounts[key]++;
}

// Starts a release: the hold count restarts at -1 and the latch reads released; the press count is
// kept.
void KeyStateReleased(int key)
{
    gKeyHoldCounts[key] = -1;
    gKeyState[key] = KEY_RELEASED;
}

void KeyCounterIncrement(int key) { gKeyHoldCounts[key]++; }

// The slot order must match the index RunKeyCallback builds: 0 latch released and key up, 1
// released and down, 2 pressed and up, 3 pressed and down. So a key held over frames gives 1, 2,
// 3, and after release -1, -2, -3.
void InstallKeyStateCallbacks(void)
{
    gKeyCallbacks[0] = KeyCounterDecrement;
    gKeyCallbacks[1] = KeyStatePressed;
    gKeyCallbacks[2] = KeyStateReleased;
    gKeyCallbacks[3] = KeyCounterIncrement;
}

// Down for this frame: held now, or pressed since the last frame while the
// latch still read released.
static int KeyDownThisFrame(int key)
{
    if (gKeyDown[key] & 0x80)
        return 1;
    // A tap that went down and up between two frames still counts as down, but only while the
    // latch reads released. Once the latch reads pressed, a latched press with the key now up
    // reads as up.
    return gKeyState[key] == KEY_RELEASED && gKeyPressSeen[key] ? 1 : 0;
}

void RunKeyCallback(int key)
{
    if (key < 0 || key >= kKeyCount)
        return;
    // The latch values 0 and 2 give the 0 or 2 part of the index. Example: latch KEY_PRESSED and
    // key up gives 2 + 0 = 2, which runs KeyStateReleased.
    int index = (gKeyState[key] ? 2 : 0) + KeyDownThisFrame(key);
    // A table left null, as before any install, is filled on first use, so the call below always
    // has a target.
    if (!gKeyCallbacks[index])
        InstallKeyStateCallbacks();
    gKeyCallbacks[index](key);
}

// Called between frames for key or button messages; UpdateInputState clears every latch once all
// families have read them.
void NoteKeyPressed(int key)
{
    if (key >= 0 && key < kKeyCount)
        gKeyPressSeen[key] = 1;
}

// ---- The poll -------------------------------------------------------------------

static void SetMouseOutsideFlags(WindowRecord *rec, int64_t x, int64_t y, int64_t mx, int64_t my)
{
    // The outside flag covers any point off the 0..width-1 by 0..height-1 picture. The margin flag
    // needs the point to be more than mx or my beyond it. Example: width 640 and mx 40: x = -30
    // gives outside 1 and margin 0, while x = -50 gives margin 1.
    int64_t gw = rec->width, gh = rec->height;
    if (x < 0 || y < 0 || x >= gw || y >= gh) {
        rec->mouseOutside = 1;
        rec->mouseOutsideMargin = (x < -mx || y < -my || x >= mx + gw || y >= my + gh) ? 1 : 0;
    } else {
        rec->mouseOutside = 0;
        rec->mouseOutsideMargin = 0;
    }
}

static void PollWindowMouse(WindowRecord *rec)
{
    int win = WindowHandleIndex(rec);
    int cx = 0, cy = 0;
    // With no window handle or no cursor position, the record reads as far outside at 0,0. This
    // also stops mouse presses in UpdateMouseKeys.
    if (win < 0 || PlatCursorClientPos(win, &cx, &cy) < 0) {
        rec->mouseX = 0;
        rec->mouseY = 0;
        rec->mouseOutside = 1;
        rec->mouseOutsideMargin = 1;
        return;
    }
    int64_t x = cx, y = cy, mx = 0, my = 0;
    // Only window 0 is moved by the client offset and rescaled to game pixels. Other windows keep
    // raw client coordinates and a zero margin.
    if (rec->index == 0) {
        x -= gClientOffset.x;
        y -= gClientOffset.y;
        // Rescaling happens when either back buffer dimension is nonzero, and then both axes are
        // rescaled.
        if (gBackBufferSize.w != 0 || gBackBufferSize.h != 0) {
            x = MulDivOr(x, rec->width, gBackBufferSize.w, x);
            y = MulDivOr(y, rec->height, gBackBufferSize.h, y);
        }
        // The margin is the client offset in the same game-pixel scale. A cursor in the border
        // around the picture is then outside but within the margin.
        mx = MulDivOr(gClientOffset.x, rec->width, gBackBufferSize.w, gClientOffset.x);
        my = MulDivOr(gClientOffset.y, rec->height, gBackBufferSize.h, gClientOffset.y);
    }
    rec->mouseX = (int32_t)x;
    rec->mouseY = (int32_t)y;
    SetMouseOutsideFlags(rec, x, y, mx, my);
}

void PollKeyboardAndMouse(void)
{
    // The active window is the first record whose active flag is set, by index order.
    gActiveWindow = -1;
    for (int n = 0; n < kWindowCount; n++) {
        if (gWindows[n] && gWindows[n]->active) {
            gActiveWindow = n;
            break;
        }
    }
    if (gActiveWindow < 0) {
        // Nothing of ours has the focus: every key reads up.
        memset(gKeyDown, 0, sizeof(gKeyDown));
        // The latches go too, so a press seen before focus left does not show up later.
        memset(gKeyPressSeen, 0, sizeof(gKeyPressSeen));
        return;
    }
    // The buffer is zeroed first, so any entry the platform call leaves unwritten reads as up.
    // Only keys 0..255 come from the snapshot; joystick keys are set by PollJoysticks.
    uint8_t snapshot[256];
    memset(snapshot, 0, sizeof(snapshot));
    PlatKeyboardSnapshot(snapshot);
    for (int k = 0; k < 256; k++) {
        // Only the top bit is kept. A key down at poll time also sets its latch, so it counts even
        // if released before the frame step.
        gKeyDown[k] = snapshot[k] & 0x80;
        if (gKeyDown[k])
            gKeyPressSeen[k] = 1;
    }
    // Every existing window gets its mouse position and outside flags, not just the active one.
    for (int n = 0; n < kWindowCount; n++) {
        if (gWindows[n])
            PollWindowMouse(gWindows[n]);
    }
}

// ---- Joysticks ----------------------------------------------------------------

static void SetJoystickRest(JoystickInfo *info)
{
    // Zero buttons and centred x and y make both comparisons against kJoystickRest fail in
    // PollJoysticks. So no direction or button key reads down.
    memset(info, 0, sizeof(*info));
    info->size = sizeof(JoystickInfo);
    info->flags = kJoystickInfoFlags;
    info->x = kJoystickRest;
    info->y = kJoystickRest;
}

int InitJoysticks(void)
{
    int count = PlatJoystickCount();
    // Every slot starts at rest, so a slot that is counted but cannot be read
    // reads as released.
    for (int j = 0; j < kJoystickSlots; j++)
        SetJoystickRest(&gJoysticks.info[j]);
    // Button masks are rebuilt here; after ResetInputState they are zero until this runs.
    for (int i = 0; i < 32; i++)
        gJoysticks.buttonMasks[i] = 1u << i;
    if (count < 1) {
        gJoysticks.count = 0;
        return 0;
    }
    // Counts above 15 are clamped to the 16 slots. Example: 20 sticks give 16, and 3 give 3.
    gJoysticks.count = count > 15 ? kJoystickSlots : count;
    return 1;
}

void PollJoysticks(void)
{
    if (!gJoysticksPresent)
        return;
    // Clamped again because gJoysticks.count can be written elsewhere.
    int count = gJoysticks.count < kJoystickSlots ? gJoysticks.count : kJoystickSlots;
    for (int j = 0; j < count; j++) {
        JoystickInfo *info = &gJoysticks.info[j];
        PlatJoystickState st;
        if (PlatJoystickRead(j, &st) >= 0) {
            info->x = st.axes[0];
            info->y = st.axes[1];
            info->z = st.axes[2];
            info->r = st.axes[3];
            info->u = st.axes[4];
            info->v = st.axes[5];
            info->buttons = st.buttons;
            info->pov = st.pov;
        } else {
            // A stick that cannot be read (unplugged, or never there) is at rest.
            SetJoystickRest(info);
        }
        // Each stick has 36 keys: 4 directions and 32 buttons. Example: stick 2 gives base 384 +
        // 72 = 456, so up 456, down 457, left 458, right 459, and buttons 460..491.
        int base = kJoystickKeyBase + kJoystickKeyStride * j;
        // The comparisons are strict with no dead zone, so any value off rest reads as a
        // direction. A smaller y reads as up.
        gKeyDown[base + 0] = info->y < kJoystickRest ? 0x80 : 0;
        gKeyDown[base + 1] = info->y > kJoystickRest ? 0x80 : 0;
        gKeyDown[base + 2] = info->x < kJoystickRest ? 0x80 : 0;
        gKeyDown[base + 3] = info->x > kJoystickRest ? 0x80 : 0;
        for (int i = 0; i < 32; i++)
            gKeyDown[base + 4 + i] = (info->buttons & gJoysticks.buttonMasks[i]) ? 0x80 : 0;
        // Callbacks run only for sticks below the count; keys of higher slots keep their counters.
        for (int d = 0; d < kJoystickKeyStride; d++)
            RunKeyCallback(base + d);
    }
}

// ---- The frame's input step --------------------------------------------------

static void UpdateMouseKeys(void)
{
    // These are the mouse keys that the margin rule clears; key 3 is not among them.
    static const int kMouseKeys[6] = {1, 2, 4, 5, 6, 7};
    if (gActiveWindow >= 0 && gActiveWindow < kWindowCount && gWindows[gActiveWindow]) {
        if (gWindows[gActiveWindow]->mouseOutsideMargin) {
            // A press outside the picture and its margin is ignored; a button
            // already held stays held.
            for (int key : kMouseKeys) {
                // A hold count of zero or below means the button was not down last frame. Clearing
                // its down bit and latch keeps a new press from starting while the cursor is
                // beyond the margin.
                if (gKeyHoldCounts[key] <= 0) {
                    gKeyDown[key] = 0;
                    gKeyPressSeen[key] = 0;
                }
            }
        } else {
            // Wheel and motion come from the atomics written by window procedures, and only while
            // the cursor is within the margin. The move value is used as the down bit as it
            // stands.
            int16_t wheel = gWheelDelta.load();
            gKeyDown[KEY_WHEEL_AWAY] = wheel > 0 ? 0x80 : 0;
            gKeyDown[KEY_WHEEL_TOWARDS] = wheel < 0 ? 0x80 : 0;
            gKeyDown[KEY_MOUSE_MOVED] = gMouseMoved.load();
        }
    }
    // All of keys 1..7 step every frame, including 3, even with no active window.
    for (int key = 1; key <= 7; key++)
        RunKeyCallback(key);
}

static void UpdateKeyboardKeys(void)
{
    int any = 0;
    for (int i = 0; i < kKeyListCount; i++) {
        int key = gKeyList[i];
        // This must be read before the key's callback runs: the callback sets the latch to
        // pressed, after which a tap would read as up.
        any |= KeyDownThisFrame(key);
        RunKeyCallback(key);
    }
    // KEY_ANY gets its own down bit and callbacks, so its hold count grows while any listed key
    // stays down.
    gKeyDown[KEY_ANY] = any ? 0x80 : 0;
    RunKeyCallback(KEY_ANY);
}

static void UpdateCursorAutoHide(void)
{
    // Auto-hide follows window 0 only.
    WindowRecord *w0 = gWindows[0];
    if (!w0)
        return;
    // The hide timer starts on a frame where any listed key is down, if auto-hide is enabled and
    // no timer runs yet.
    if (gCursorAutoHide.enabled && !w0->cursorHideRunning && gKeyHoldCounts[KEY_ANY] > 0) {
        w0->cursorHideRunning = 1;
        w0->cursorHideStart = PlatClockMs();
    }
    if (!w0->cursorHideRunning)
        return;
    // The sum is compared in 32 bits against the frame clock. Example: start 10000 and delay 3000
    // hide the cursor once now passes 13000. The change is left pending in gCursorState.
    if ((uint32_t)(w0->cursorHideStart + gCursorAutoHide.delayMs) < gFrameClock.now && gCursorState.shown) {
        gCursorState.pendingChange = CURSOR_CHANGE_HIDE;
        gCursorState.shown = 0;
    }
    // The reasons to show the cursor again are checked only while auto-hide is enabled.
    if (!gCursorAutoHide.enabled)
        return;
    // Any one of these reasons stops the timer and forces the cursor visible; later branches are
    // not checked once one matches.
    int show = 0;
    if (w0->mouseOutsideMargin)
        show = 1;
    else if (gMenuStripOpen)
        show = 1;
    else if (gKeyHoldCounts[KEY_MOUSE_MOVED] > 0 && w0->cursorShowOnMove)
        show = 1;
    else if ((gKeyHoldCounts[KEY_MOUSE_LEFT] > 0 || gKeyHoldCounts[KEY_MOUSE_RIGHT] > 0 ||
              gKeyHoldCounts[KEY_MOUSE_MIDDLE] > 0) &&
             w0->cursorShowOnButton)
        show = 1;
    else if ((gKeyHoldCounts[KEY_WHEEL_AWAY] > 0 || gKeyHoldCounts[KEY_WHEEL_TOWARDS] > 0) &&
             w0->cursorShowOnWheel)
        show = 1;
    if (show) {
        w0->cursorHideRunning = 0;
        ForceCursorVisible();
    }
}

void UpdateInputState(void)
{
    if (gMouseInputEnabled)
        UpdateMouseKeys();
    // The atomics are cleared even when mouse input is off, so motion and wheel turns do not pile
    // up into a later frame.
    gMouseMoved = 0;
    gWheelDelta = 0;
    if (gKeyboardInputEnabled)
        UpdateKeyboardKeys();
    if (gJoystickInputEnabled)
        PollJoysticks();
    // Latches are cleared only after mouse, keyboard and joystick keys have all read them.
    memset(gKeyPressSeen, 0, sizeof(gKeyPressSeen));

    UpdateCursorAutoHide();
    ApplyCursorVisibility();

    // A minimised window loses its active flag before the pause clock runs, so a minimised window
    // 0 can start a pause.
    for (int n = 0; n < kWindowCount; n++) {
        WindowRecord *rec = gWindows[n];
        int win = WindowHandleIndex(rec);
        if (win >= 0)
            rec->active = rec->active && !PlatWindowIsMinimized(win);
    }
    UpdatePauseClock();

    // The drag window number is one-based, with 0 meaning no request. A valid request posts a
    // caption button-down to window number - 1.
    if (gDragRequest.window > 0 && gDragRequest.window <= kWindowCount) {
        PlatPostMessage(gDragRequest.window - 1, PLAT_MSG_NCLBUTTONDOWN, PLAT_HT_CAPTION,
                        gDragRequest.position);
    }
    // Cleared every frame, so a request is acted on at most once.
    gDragRequest.window = 0;
}

// ---- Pause clock and script timers ----------------------------------------------

void UpdatePauseClock(void)
{
    // The flag is dropped without EndPauseInterval, so the script timers are not shifted.
    if (gRunWhileInactive) {
        gInactivePause = 0;
        return;
    }
    int active = gWindows[0] && gWindows[0]->active;
    if (!active && !gInactivePause)
        BeginPauseInterval();
    else if (active && gInactivePause)
        EndPauseInterval();
}

// The flag is checked again under the lock because window procedures also start intervals. A
// second begin keeps the first start time.
void BeginPauseInterval(void)
{
    EngineLockGuard lock;
    if (!gInactivePause) {
        gInactivePause = 1;
        gPauseStart = PlatClockMs();
    }
}

void EndPauseInterval(void)
{
    EngineLockGuard lock;
    if (gInactivePause) {
        gInactivePause = 0;
        // The subtraction is done in 32 bits, so it stays right across a clock wrap. Example: a
        // start of 0xFFFFFF00 and a clock of 0x100 give 0x200, which is 512 ms.
        uint32_t paused = PlatClockMs() - (uint32_t)gPauseStart;
        for (int i = 0; i < kScriptTimerCount; i++) {
            // Only running timers move their base forward; stopped timers read their stop stamp
            // and so were not advancing anyway.
            if (gScriptTimers[i].running)
                gScriptTimers[i].baseTime += paused;
        }
        gPauseStart = 0;
    }
}

void StartScriptTimers(uint32_t baseTime)
{
    for (int i = 0; i < kScriptTimerCount; i++) {
        gScriptTimers[i].running = 1;
        gScriptTimers[i].baseTime = baseTime;
        gScriptTimers[i].stopStamp = 0;
    }
}

uint32_t ScriptTimerElapsed(int64_t i)
{
    if (i < 0 || i >= kScriptTimerCount)
        return 0;
    const ScriptTimer *t = &gScriptTimers[i];
    // Example: base 5000 and a clock of 12000 give 7000 while running. Stopped with a stamp of
    // 9000, the timer gives 4000.
    uint32_t now = t->running ? PlatClockMs() : (uint32_t)t->stopStamp;
    return now - t->baseTime;
}

// ---- Checked access ---------------------------------------------------------------

int64_t KeyHoldCountAt(int64_t key) { return key >= 0 && key < kKeyCount ? gKeyHoldCounts[key] : 0; }

uint64_t KeyPressCountAt(int64_t key) { return key >= 0 && key < kKeyCount ? gKeyPressCounts[key] : 0; }

int SetKeyHoldCountAt(int64_t key, int64_t value)
{
    if (key < 0 || key >= kKeyCount)
        return -1;
    gKeyHoldCounts[key] = value;
    return 0;
}

int SetKeyPressCountAt(int64_t key, uint64_t value)
{
    if (key < 0 || key >= kKeyCount)
        return -1;
    gKeyPressCounts[key] = value;
    return 0;
}

int64_t JoystickDirectionKey(int64_t joystick, int64_t direction)
{
    if (joystick < 0 || joystick >= kJoystickSlots || direction < 0 || direction > 3)
        return -1;
    // Example: stick 1, direction 3 gives 384 + 36 + 3 = 423.
    return kJoystickKeyBase + kJoystickKeyStride * joystick + direction;
}

int64_t JoystickButtonKey(int64_t joystick, int64_t button)
{
    if (joystick < 0 || joystick >= kJoystickSlots || button < 0 || button > 31)
        return -1;
    // Example: stick 0, button 31 gives 384 + 4 + 31 = 419. The highest is stick 15, button 31 at
    // 959, inside kKeyCount.
    return kJoystickKeyBase + kJoystickKeyStride * joystick + 4 + button;
}

// Callbacks are reinstalled after the tables are zeroed. gJoysticks is zeroed whole, masks
// included, so no button reads down until InitJoysticks rebuilds them.
void ResetInputState(void)
{
    memset(gKeyDown, 0, sizeof(gKeyDown));
    memset(gKeyState, 0, sizeof(gKeyState));
    memset(gKeyHoldCounts, 0, sizeof(gKeyHoldCounts));
    memset(gKeyPressCounts, 0, sizeof(gKeyPressCounts));
    memset(gKeyPressSeen, 0, sizeof(gKeyPressSeen));
    InstallKeyStateCallbacks();
    gActiveWindow = -1;
    gMouseMoved = 0;
    gWheelDelta = 0;
    gMouseInputEnabled = 1;
    gKeyboardInputEnabled = 1;
    gJoystickInputEnabled = 0;
    memset(&gJoysticks, 0, sizeof(gJoysticks));
    gJoysticksPresent = 0;
    gInactivePause = 0;
    gPauseStart = 0;
    gRunWhileInactive = 1;
    gCaptionPauseEnabled = 0;
    for (int i = 0; i < kScriptTimerCount; i++)
        gScriptTimers[i] = {1, 0, 0};
}
