// Keyboard, mouse, cursor and joysticks as the engine polls them.
#pragma once
#include <cstdint>
#include "platform/window.h"

// 256 bytes indexed by Windows virtual-key number; the high bit (0x80) is set
// for a key held down. The mouse buttons are keys 1 (left), 2 (right) and
// 4 (middle) as on Windows.
int PlatKeyboardSnapshot(uint8_t keys[256]);

enum { PLAT_MOUSE_LEFT = 1, PLAT_MOUSE_RIGHT = 2, PLAT_MOUSE_MIDDLE = 4 };
uint32_t PlatMouseButtons(void);  // PLAT_MOUSE_* bits held down
int PlatCursorScreenPos(int *x, int *y);
int PlatCursorClientPos(int index, int *x, int *y);  // may lie outside the client area
int PlatCursorWarpClient(int index, int x, int y);
int PlatCursorShow(int on);
// System cursor shapes, by the Windows IDC_* numbers (32512 arrow, 32513
// I-beam, 32514 wait, 32515 cross, 32649 hand, ...). -1 when unknown.
int PlatCursorSetSystem(int index, int shape);
// A cursor from a BGRA picture (alpha gives transparency) with a hotspot.
int PlatCursorSetPicture(int index, const PlatPicture *pic, int hotX, int hotY);

// Joysticks, up to 16. Axes read like the Windows joystick API: 0..65535
// with 32767 at rest; buttons as a bit mask (bit i = button i + 1).
enum { PLAT_JOYSTICK_MAX = 16, PLAT_JOYSTICK_AXES = 6 };
struct PlatJoystickState {
    uint32_t axes[PLAT_JOYSTICK_AXES];  // X, Y, Z, R, U, V
    uint32_t buttons;
    uint32_t pov;  // hundredths of a degree, 0xFFFF centred
};
int PlatJoystickCount(void);                          // 0..16
int PlatJoystickRead(int i, PlatJoystickState *out);  // negative when it cannot be read
