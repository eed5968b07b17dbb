// Keyboard and mouse state, the cursor and the joysticks.
//
// The keyboard snapshot is kept from the key events this backend handles
// (so it always agrees with the key messages), in Windows virtual-key
// numbers: both the side-specific and the plain numbers of Shift, Ctrl and
// Alt, and the mouse buttons as keys 1, 2 and 4. Everything is released when
// the application loses the focus.
#include "platform/sdl/sdl_internal.h"

#include <cstring>

namespace {

std::mutex sInputMutex;
uint8_t sKeys[256];
uint32_t sButtons;
int sCursorRequest = -1;  // a show (1) or hide (0) asked for by another thread

std::mutex sJoystickMutex;
SDL_Joystick *sJoysticks[PLAT_JOYSTICK_MAX];
int sJoystickCount;
int sJoystickReady;

}  // namespace

void SdlInputKey(int vk, int down)
{
    if (vk <= 0 || vk > 255)
        return;
    std::lock_guard<std::mutex> g(sInputMutex);
    sKeys[vk] = down ? 0x80 : 0;
    sKeys[0x10] = (uint8_t)((sKeys[0xA0] | sKeys[0xA1]) & 0x80);
    sKeys[0x11] = (uint8_t)((sKeys[0xA2] | sKeys[0xA3]) & 0x80);
    sKeys[0x12] = (uint8_t)((sKeys[0xA4] | sKeys[0xA5]) & 0x80);
}

void SdlInputMouseButton(uint32_t bit, int down)
{
    std::lock_guard<std::mutex> g(sInputMutex);
    if (down)
        sButtons |= bit;
    else
        sButtons &= ~bit;
}

void SdlInputReleaseAll(void)
{
    std::lock_guard<std::mutex> g(sInputMutex);
    memset(sKeys, 0, sizeof sKeys);
    sButtons = 0;
}

uint32_t SdlInputButtons(void)
{
    std::lock_guard<std::mutex> g(sInputMutex);
    return sButtons;
}

int SdlKeyboardSnapshot(uint8_t keys[256])
{
    std::lock_guard<std::mutex> g(sInputMutex);
    memcpy(keys, sKeys, 256);
    keys[1] = (sButtons & PLAT_MOUSE_LEFT) ? 0x80 : 0;
    keys[2] = (sButtons & PLAT_MOUSE_RIGHT) ? 0x80 : 0;
    keys[4] = (sButtons & PLAT_MOUSE_MIDDLE) ? 0x80 : 0;
    return 0;
}

uint32_t SdlMouseButtons(void) { return SdlInputButtons(); }

int SdlCursorScreenPos(int *x, int *y)
{
    SdlOnMain([&] { SDL_GetGlobalMouseState(x, y); });
    return 0;
}

int SdlCursorWarpScreen(int x, int y)
{
    int rc = 0;
    SdlOnMain([&] { rc = SDL_WarpMouseGlobal(x, y) < 0 ? PLAT_ERR_UNSUPPORTED : 0; });
    return rc;
}

// Shown or hidden at once on the main thread; another thread (the frame
// step's cursor auto-hide) does not wait: the main thread carries out the
// last request the next time it collects events.
int SdlCursorShow(int on)
{
    if (SdlIsMainThread())
        return SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE) < 0 ? PLAT_ERR : 0;
    {
        std::lock_guard<std::mutex> g(sInputMutex);
        sCursorRequest = on ? 1 : 0;
    }
    SdlWakeMain();
    return 0;
}

void SdlRunPendingCursor(void)
{
    int request;
    {
        std::lock_guard<std::mutex> g(sInputMutex);
        request = sCursorRequest;
        sCursorRequest = -1;
    }
    if (request >= 0)
        SDL_ShowCursor(request ? SDL_ENABLE : SDL_DISABLE);
}

// Windows cursor numbers (IDC_*) to SDL's system cursors.
static int SystemCursorFor(int shape, SDL_SystemCursor *out)
{
    static const struct {
        int idc;
        SDL_SystemCursor sdl;
    } kCursors[] = {
        {32512, SDL_SYSTEM_CURSOR_ARROW},     {32513, SDL_SYSTEM_CURSOR_IBEAM},
        {32514, SDL_SYSTEM_CURSOR_WAIT},      {32515, SDL_SYSTEM_CURSOR_CROSSHAIR},
        {32516, SDL_SYSTEM_CURSOR_ARROW},     {32642, SDL_SYSTEM_CURSOR_SIZENWSE},
        {32643, SDL_SYSTEM_CURSOR_SIZENESW},  {32644, SDL_SYSTEM_CURSOR_SIZEWE},
        {32645, SDL_SYSTEM_CURSOR_SIZENS},    {32646, SDL_SYSTEM_CURSOR_SIZEALL},
        {32648, SDL_SYSTEM_CURSOR_NO},        {32649, SDL_SYSTEM_CURSOR_HAND},
        {32650, SDL_SYSTEM_CURSOR_WAITARROW}, {32651, SDL_SYSTEM_CURSOR_ARROW},
    };
    for (const auto &c : kCursors)
        if (c.idc == shape) {
            *out = c.sdl;
            return 0;
        }
    return PLAT_ERR_ARG;
}

// SDL has one cursor for the whole program: a window's cursor is put up
// when the mouse enters it, or at once when the mouse is over it.
static void SetWindowCursor(int index, SDL_Cursor *cursor)
{
    SdlWindow &w = gSdlWindows[index];
    SDL_Cursor *old = w.cursor;
    w.cursor = cursor;
    if (SDL_GetMouseFocus() == w.window)
        SDL_SetCursor(cursor ? cursor : SDL_GetDefaultCursor());
    if (old) {
        if (SDL_GetCursor() == old)
            SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(old);
    }
}

void SdlCursorEnterWindow(int index)
{
    SdlWindow &w = gSdlWindows[index];
    SDL_SetCursor(w.cursor ? w.cursor : SDL_GetDefaultCursor());
}

void SdlCursorWindowGone(int index) { SetWindowCursor(index, nullptr); }

int SdlCursorSetSystem(int index, int shape)
{
    SDL_SystemCursor id;
    if (SystemCursorFor(shape, &id) < 0)
        return PLAT_ERR_ARG;
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        if (!gSdlWindows[index].window)
            return;
        SDL_Cursor *c = SDL_CreateSystemCursor(id);
        if (!c) {
            rc = PLAT_ERR_UNSUPPORTED;
            return;
        }
        SetWindowCursor(index, c);
        rc = 0;
    });
    return rc;
}

int SdlCursorSetPicture(int index, const PlatPicture *pic, int hotX, int hotY)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        if (!gSdlWindows[index].window)
            return;
        SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom((void *)pic->pixels, pic->width, pic->height, 32,
                                                            pic->stride, SDL_PIXELFORMAT_BGRA32);
        if (!s) {
            rc = PLAT_ERR;
            return;
        }
        SDL_Cursor *c = SDL_CreateColorCursor(s, hotX, hotY);
        SDL_FreeSurface(s);
        if (!c) {
            rc = PLAT_ERR_UNSUPPORTED;
            return;
        }
        SetWindowCursor(index, c);
        rc = 0;
    });
    return rc;
}

// Joysticks: only opened devices count, in the order they were found; one
// that goes away leaves no gap. The list changes on the main thread and is
// read on the thread that runs frames, under sJoystickMutex; SDL's values
// are refreshed by the main thread's event collection (and by a read on the
// main thread).
void SdlJoystickAdded(int deviceIndex)
{
    std::lock_guard<std::mutex> g(sJoystickMutex);
    if (!sJoystickReady || sJoystickCount >= PLAT_JOYSTICK_MAX)
        return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (int i = 0; i < sJoystickCount; i++)
        if (SDL_JoystickInstanceID(sJoysticks[i]) == id)
            return;
    SDL_Joystick *j = SDL_JoystickOpen(deviceIndex);
    if (j)
        sJoysticks[sJoystickCount++] = j;
}

void SdlJoystickRemoved(SDL_JoystickID id)
{
    std::lock_guard<std::mutex> g(sJoystickMutex);
    for (int i = 0; i < sJoystickCount; i++) {
        if (SDL_JoystickInstanceID(sJoysticks[i]) != id)
            continue;
        SDL_JoystickClose(sJoysticks[i]);
        for (int k = i + 1; k < sJoystickCount; k++)
            sJoysticks[k - 1] = sJoysticks[k];
        sJoysticks[--sJoystickCount] = nullptr;
        return;
    }
}

void SdlInputInit(void)
{
    SdlInputReleaseAll();
    {
        std::lock_guard<std::mutex> g(sInputMutex);
        sCursorRequest = -1;
    }
    int ready = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    {
        std::lock_guard<std::mutex> g(sJoystickMutex);
        sJoystickCount = 0;
        sJoystickReady = ready;
    }
    if (!ready)
        return;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; i++)
        SdlJoystickAdded(i);
}

void SdlInputShutdown(void)
{
    std::lock_guard<std::mutex> g(sJoystickMutex);
    for (int i = 0; i < sJoystickCount; i++)
        SDL_JoystickClose(sJoysticks[i]);
    sJoystickCount = 0;
    if (sJoystickReady)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    sJoystickReady = 0;
}

int SdlJoystickCount(void)
{
    std::lock_guard<std::mutex> g(sJoystickMutex);
    return sJoystickCount;
}

// SDL's axes run from -32768 to 32767 with 0 at rest; the engine's from 0 to
// 65535 with 32767 at rest.
static uint32_t AxisValue(int16_t v)
{
    int u = (int)v + 32767;
    return (uint32_t)(u < 0 ? 0 : u);
}

static uint32_t HatValue(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFF;
    }
}

int SdlJoystickRead(int i, PlatJoystickState *out)
{
    std::lock_guard<std::mutex> g(sJoystickMutex);
    if (i < 0 || i >= sJoystickCount)
        return PLAT_ERR_ARG;
    SDL_Joystick *j = sJoysticks[i];
    if (SdlIsMainThread())
        SDL_JoystickUpdate();
    SDL_LockJoysticks();
    int rc = PLAT_ERR;
    if (SDL_JoystickGetAttached(j)) {
        int axes = SDL_JoystickNumAxes(j);
        for (int a = 0; a < PLAT_JOYSTICK_AXES; a++)
            out->axes[a] = a < axes ? AxisValue(SDL_JoystickGetAxis(j, a)) : 32767u;
        out->buttons = 0;
        int buttons = SDL_JoystickNumButtons(j);
        for (int b = 0; b < buttons && b < 32; b++)
            if (SDL_JoystickGetButton(j, b))
                out->buttons |= 1u << b;
        out->pov = SDL_JoystickNumHats(j) > 0 ? HatValue(SDL_JoystickGetHat(j, 0)) : 0xFFFFu;
        rc = 0;
    }
    SDL_UnlockJoysticks();
    return rc;
}
