// The public input functions.
#include "platform/input.h"

#include "platform/backend.h"
#include "platform/report.h"

#include <cstring>

// Forwards each input call to the current backend's function table, where every entry is optional.
// A missing entry gives PLAT_ERR_UNSUPPORTED, or 0 for the button mask and the joystick count.
// Client coordinates are converted to and from screen coordinates through the client rectangle
// from PlatWindowGetInfo. Successful cursor visibility and shape changes are also reported, shape
// changes only for window 0. The key buffer is zeroed before the backend fills it, so an
// unsupported backend reports every key up.
int PlatKeyboardSnapshot(uint8_t keys[256])
{
    if (!keys)
        return PLAT_ERR_ARG;
    memset(keys, 0, 256);
    const PlatBackend *b = PlatCurrentBackend();
    return b->keyboardSnapshot ? b->keyboardSnapshot(keys) : PLAT_ERR_UNSUPPORTED;
}

uint32_t PlatMouseButtons(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    return b->mouseButtons ? b->mouseButtons() : 0;
}

int PlatCursorScreenPos(int *x, int *y)
{
    // Zero defaults mean the outputs read 0 when the backend fails or is missing.
    int sx = 0, sy = 0;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->cursorScreenPos ? b->cursorScreenPos(&sx, &sy) : PLAT_ERR_UNSUPPORTED;
    if (x)
        *x = sx;
    if (y)
        *y = sy;
    return rc;
}

int PlatCursorClientPos(int index, int *x, int *y)
{
    // The outputs are zeroed first, so a failed lookup leaves them at 0.
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    PlatWindowInfo info;
    int rc = PlatWindowGetInfo(index, &info);
    if (rc < 0)
        return rc;
    int sx, sy;
    rc = PlatCursorScreenPos(&sx, &sy);
    if (rc < 0)
        return rc;
    // Example: screen x 500 with client.x 108 gives 392; it is negative left of the client area.
    if (x)
        *x = sx - info.client.x;
    if (y)
        *y = sy - info.client.y;
    return 0;
}

int PlatCursorWarpClient(int index, int x, int y)
{
    PlatWindowInfo info;
    int rc = PlatWindowGetInfo(index, &info);
    if (rc < 0)
        return rc;
    const PlatBackend *b = PlatCurrentBackend();
    // Client coordinates are offset by the client origin to give screen coordinates.
    return b->cursorWarpScreen ? b->cursorWarpScreen(info.client.x + x, info.client.y + y)
                               : PLAT_ERR_UNSUPPORTED;
}

int PlatCursorShow(int on)
{
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->cursorShow ? b->cursorShow(on ? 1 : 0) : PLAT_ERR_UNSUPPORTED;
    // Reported only when the backend succeeded.
    if (rc == 0)
        PlatReportCursorShown(on);
    return rc;
}

int PlatCursorSetSystem(int index, int shape)
{
    if (index < 0 || index >= PLAT_WINDOW_COUNT)
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->cursorSetSystem ? b->cursorSetSystem(index, shape) : PLAT_ERR_UNSUPPORTED;
    // Only window 0's shape is reported.
    if (rc == 0 && index == 0)
        PlatReportCursorShape(shape);
    return rc;
}

int PlatCursorSetPicture(int index, const PlatPicture *pic, int hotX, int hotY)
{
    if (index < 0 || index >= PLAT_WINDOW_COUNT)
        return PLAT_ERR_NO_WINDOW;
    // Each row must hold at least width * 4 bytes.
    if (!pic || pic->width <= 0 || pic->height <= 0 || !pic->pixels || pic->stride < pic->width * 4)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->cursorSetPicture ? b->cursorSetPicture(index, pic, hotX, hotY) : PLAT_ERR_UNSUPPORTED;
    if (rc == 0 && index == 0)
        PlatReportCursorShape(-2);
    return rc;
}

int PlatJoystickCount(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    int n = b->joystickCount ? b->joystickCount() : 0;
    // The backend's count is clamped to 0..16.
    if (n < 0)
        n = 0;
    return n > PLAT_JOYSTICK_MAX ? PLAT_JOYSTICK_MAX : n;
}

int PlatJoystickRead(int i, PlatJoystickState *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    // Checked against the clamped count, so every read also asks the backend for the count.
    if (i < 0 || i >= PlatJoystickCount())
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    // Reads into a zeroed local, and the result is copied out only on success.
    PlatJoystickState s{};
    int rc = b->joystickRead ? b->joystickRead(i, &s) : PLAT_ERR_UNSUPPORTED;
    if (rc == 0)
        *out = s;  // a failed read leaves the caller's values
    return rc;
}
