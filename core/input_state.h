// The input table scripts read: keyboard, mouse and sixteen joysticks as 1024
// numbered keys with a down bit, a pressed/released latch, a signed hold
// counter and a press counter, updated once per frame. Also each window's
// mouse position in game pixels, the cursor auto-hide timer, and the pause
// clock that stands the four script timers still while window 0 is inactive.
//
// Key numbers: 0 any keyboard key, 1 left, 2 right, 4 middle button, 5 wheel
// away, 6 wheel towards the user, 7 mouse moved, 8..255 virtual keys,
// 384 + 36 * j + d joystick j (d: 0 up, 1 down, 2 left, 3 right, 4 + i button).
//
// Guards: the main thread's poll and window procedures write the down bits,
// the press latches and the mouse positions; the frame step reads them. In
// logic-thread mode the frame gate (app/frame_loop.h) keeps the two apart.
// The values marked otherwise below say what guards them.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/frame_state.h"

enum {
    kKeyCount = 1024,
    kKeyListCount = 117,
    kJoystickKeyBase = 384,
    kJoystickKeyStride = 36,
    kJoystickSlots = 16,
    kScriptTimerCount = 4,
};
enum {
    KEY_ANY = 0,
    KEY_MOUSE_LEFT = 1,
    KEY_MOUSE_RIGHT = 2,
    KEY_MOUSE_MIDDLE = 4,
    KEY_WHEEL_AWAY = 5,
    KEY_WHEEL_TOWARDS = 6,
    KEY_MOUSE_MOVED = 7
};
enum { KEY_RELEASED = 0, KEY_PRESSED = 2 };

extern uint8_t gKeyDown[kKeyCount];        // 0x80 while down
extern uint8_t gKeyState[kKeyCount];       // KEY_RELEASED or KEY_PRESSED
extern int64_t gKeyHoldCounts[kKeyCount];  // > 0 frames down, < 0 frames up
extern uint64_t gKeyPressCounts[kKeyCount];
// Presses seen since the last frame (by a poll or a key or button message):
// a key pressed and released between two frames still latches its press.
extern uint8_t gKeyPressSeen[kKeyCount];

typedef void (*KeyCallback)(int key);
extern KeyCallback gKeyCallbacks[4];  // by gKeyState + down bit
extern const uint8_t gKeyList[kKeyListCount];

extern int32_t gActiveWindow;             // first active window, or -1
extern std::atomic<uint8_t> gMouseMoved;  // atomic: 0x80 after a mouse move message
extern std::atomic<int16_t> gWheelDelta;  // atomic: last wheel delta
extern uint8_t gMouseInputEnabled;        // 1
extern uint8_t gKeyboardInputEnabled;     // 1
extern uint8_t gJoystickInputEnabled;     // 0

// One joystick's position, laid out as the system's extended joystick record.
struct JoystickInfo {
    uint32_t size;   // 52
    uint32_t flags;  // return x, y and buttons
    uint32_t x, y, z, r, u, v;
    uint32_t buttons;
    uint32_t buttonNumber;
    uint32_t pov;
    uint32_t reserved1, reserved2;
};
struct JoystickTable {
    int32_t count;  // 0..16
    JoystickInfo info[kJoystickSlots];
    uint32_t buttonMasks[32];  // 1 << i
};
extern JoystickTable gJoysticks;
extern uint8_t gJoysticksPresent;

// Pause clock and script timers.
struct ScriptTimer {
    uint8_t running;     // 1
    uint32_t baseTime;   // ms
    uint64_t stopStamp;  // ms, while stopped by a script
};
// A pause interval begins and ends under gEngineLock (window procedures and
// the input step both start and end one); the flag is also read without it.
extern EventFlag gInactivePause;      // atomic: 1 while a pause interval runs (raises gEventPending)
extern uint64_t gPauseStart;          // gEngineLock: low 32 bits: start in ms
extern uint8_t gRunWhileInactive;     // 1: no pause while window 0 is inactive
extern uint8_t gCaptionPauseEnabled;  // holding the caption pauses
extern ScriptTimer gScriptTimers[kScriptTimerCount];  // gEngineLock while a pause ends

void InstallKeyStateCallbacks(void);
void KeyCounterDecrement(int key);
void KeyStatePressed(int key);
void KeyStateReleased(int key);
void KeyCounterIncrement(int key);
// Runs the key's operation for its latch and down bit.
void RunKeyCallback(int key);
// Records a press of a key (0..1023) seen between frames.
void NoteKeyPressed(int key);

// Each pass of the main loop, before the frame step: keyboard snapshot,
// active window and mouse positions.
void PollKeyboardAndMouse(void);
// Once per frame, from the frame step.
void UpdateInputState(void);
// 1 when at least one joystick slot exists, else 0.
int InitJoysticks(void);
void PollJoysticks(void);

void UpdatePauseClock(void);
void BeginPauseInterval(void);
void EndPauseInterval(void);
// All timers running with the given base (start-up).
void StartScriptTimers(uint32_t baseTime);

// Checked access for the system values: a key index outside 0..1023 reads as
// 0 and is not written (the set forms then return -1).
int64_t KeyHoldCountAt(int64_t key);
uint64_t KeyPressCountAt(int64_t key);
int SetKeyHoldCountAt(int64_t key, int64_t value);
int SetKeyPressCountAt(int64_t key, uint64_t value);
// Key index of joystick j's direction d (0..3) or button b (0..31); -1 when
// j, d or b is out of range.
int64_t JoystickDirectionKey(int64_t joystick, int64_t direction);
int64_t JoystickButtonKey(int64_t joystick, int64_t button);
// Running time of script timer i (0..3) in ms: the clock (or its stop stamp
// while a script has stopped it) minus its base; 0 for another i.
uint32_t ScriptTimerElapsed(int64_t i);

// Start-of-run values of everything above (start-up and tests).
void ResetInputState(void);
